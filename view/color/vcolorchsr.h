// The colour chooser: a confirm dialog in which the user edits one colour
// in one of four models (HLS, RGB, CMY, Gray), sees it beside the colour
// last applied, and applies it with OK or Apply; the chooser then calls the
// caller's apply function with the shared colour. It is loaded from the
// resource dictionary "vcolorchsr" (the application's, else the toolkit
// file's): the dialog from "vcolorchsrDialog", three exchangeable panels
// from "WheelPanel", "TolerancePanel" and "NamePanel". In the Windows and
// Win95 looks the platform's colour dialog runs instead when the
// preferences allow it.
//
// Files: vcolorchsr.cpp (class, commands, load, refresh, rows, apply,
// revert, store, destroy), vcolorchsritems.cpp and the other vcolorchsr*
// files (the item classes, panels, images, user and named colours),
// vcolorchsrnative.cpp (the platform dialog).
#pragma once

#include <cstdint>

#include "dialog/button/vconfirm.h"
#include "dialog/container/vcontainer.h"
#include "dialog/control/vcontrol.h"
#include "dialog/control/voptionmenu.h"
#include "dialog/item/vdialogitem.h"
#include "runtime/vclass.h"
#include "view/listview/vlistitem.h"
#include "view/textview/vtextitem.h"
#include "window/color/vcolor.h"
#include "window/raster/vimage.h"

typedef struct vcolorchsr vcolorchsr;
typedef struct vcolorchsrNative vcolorchsrNative;

// The function called when the user applies a colour.
typedef void (*vcolorchsrApplyFunc)(vcolorchsr *chooser, vcolorShared *colour);

// Chooser models, numbered as the model option menu's items plus one.
enum vcolorchsrModel : int {
  vcolorchsrHLS = 1,
  vcolorchsrRGB = 2,
  vcolorchsrCMY = 3,
  vcolorchsrGRAY = 4,
};

// Planes of the RGB and CMY models (the command selectors that pick them).
enum : int {
  vcolorchsrPLANE_RG = 19,
  vcolorchsrPLANE_RB = 20,
  vcolorchsrPLANE_BG = 21,
};

// Name sort orders.
enum : int {
  vcolorchsrSORT_NAME = 1,
  vcolorchsrSORT_HUE = 2,
};

// The three panels.
enum : int {
  vcolorchsrPANEL_WHEEL = 0,
  vcolorchsrPANEL_TOLERANCE = 1,
  vcolorchsrPANEL_NAME = 2,
  vcolorchsrPANEL_COUNT = 3,
};

// Chooser flags.
enum : uint32_t {
  vcolorchsrTOLERANCE_ALLOWED = 0x1,  // the tolerance panel may be shown
};

inline constexpr int vcolorchsrWHEEL_COLORS = 72;  // 4 rings of 18 hues
inline constexpr int vcolorchsrUSER_COLORS = 16;

// The tolerance panel's items, by tag.
typedef struct vcolorchsrTolerance {
  vdialogItem *deltaButton;     // "DeltaBtn" (a toggle)
  vdialogItem *distanceButton;  // "DistanceBtn" (a toggle)
  vcontrolOptionMenu *dither;   // "OptionMenu"
  vdialogItem *stat[3];         // "Stat1" to "Stat3"
  vcontrol *slider[3];          // "Slider1" to "Slider3" (component sliders)
  vtextitem *edit[3];           // "Edit1" to "Edit3" (numeric edits)
  vdialogItem *distanceLabel;   // "DistLabel"
  vcontrol *distanceSlider;     // "DistSlider"
  vtextitem *distanceEdit;      // "DistEdit"
} vcolorchsrTolerance;

struct vcolorchsr {
  vconfirm confirm;
  uint32_t chooserFlags;  // vcolorchsrTOLERANCE_ALLOWED

  // The dialog's items, by tag.
  vdialogItem *swatch;             // "vcolorchsrCHOICE"
  vcontainer *container;           // "Container", the panel container
  vcontrolOptionMenu *modelMenu;   // "OptionMenu"
  vcontrol *slider[3];             // "vcolorchsrUSER1" to 3 (component sliders)
  vtextitem *edit[3];              // "vcolorchsrTEXT1" to 3 (numeric edits)
  vdialogItem *nameLabel[3];       // "vcolorchsrNAME1_STAT" to 3 (the first a vcolorchsrLabel)
  vdialogItem *label[3];           // "vcolorchsrLABEL1" to 3 (kept as loaded)
  vdialogItem *strip;              // "SavedColors", the user colours strip

  int model;  // vcolorchsrModel, initially HLS
  vcolor initial, applied, current;
  vcolor wheelColors[vcolorchsrWHEEL_COLORS];  // HLS
  vimage *gradient[3];  // the rows' gradient images, or null
  vimage *wheelImage;   // window-compatible, a square of the wheel item's smaller side
  vimage *planeImage;   // the same size, 256 palette colours
  int reformImages;     // row gradients follow the current colour (initially 1)
  vcolorchsrApplyFunc apply;  // or null

  vcontainer *panels[vcolorchsrPANEL_COUNT];  // the panel instances
  vcontainer *currentPanel;                   // or null
  int plane;      // vcolorchsrPLANE_..., initially BG
  int sortOrder;  // vcolorchsrSORT_..., initially by name

  // The panels' items.
  vdialogItem *wheel;  // "WheelUser" of the wheel panel
  vlistitem *names;    // "ListItem" of the name panel
  vcolorchsrTolerance tolerance;

  int nativeAllowed;          // from the preferences, at load
  vcolorchsrNative *native;   // made on first native run, or null

  // What the wheel image was last drawn for: it is drawn again only when
  // one of these changes (image null: not drawn since made).
  struct {
    vimage *image;
    int side, enabled;
    uint16_t lightness;
    vcolorShared *foreground, *background;
    uint16_t foregroundRGB[3], backgroundRGB[3];
  } wheelDrawn;
};

// ---- the class -----------------------------------------------------------------------------------

// Class words after vconfirm's: none of its own but the command space and
// key dictionary in words 20 and 21, as every dialog class keeps them.

// The class "vcolorchsr" (superclass vconfirm), built on first use.
vclass *vcolorchsrGetClass(void);
// A chooser loaded from "vcolorchsr"; a chooser of a subclass of vcolorchsr.
vcolorchsr *vcolorchsrCreate(void);
vcolorchsr *vcolorchsrCreateOfClass(vclass *cls);
void vcolorchsrDestroy(vcolorchsr *chooser);

// Copies the colour into the initial, applied and current colours and
// refreshes every view.
void vcolorchsrSetColor(vcolorchsr *chooser, const vcolor *colour);
void vcolorchsrSetApplyNotify(vcolorchsr *chooser, vcolorchsrApplyFunc apply);
// Opening (slot 51): the platform dialog in the Windows looks when allowed,
// else vconfirm's open.
void vcolorchsrOpen(vcolorchsr *chooser);

// ---- inner operations ----------------------------------------------------------------------------

void vcolorchsrRefresh(vcolorchsr *chooser);
void vcolorchsrSetModel(vcolorchsr *chooser, int model);
void vcolorchsrShowPanel(vcolorchsr *chooser, vcontainer *panel);
void vcolorchsrSetPlane(vcolorchsr *chooser, int plane);
void vcolorchsrSetSortOrder(vcolorchsr *chooser, int order);
void vcolorchsrSetReformImages(vcolorchsr *chooser, int flag);
// Stores the colour as user colour `index` (0-15): the strip's cell is
// invalidated, all 16 are written to "vcolorchsr"/"userColors" of the
// user's preferences and the file flushed.
void vcolorchsrSetUserColor(vcolorchsr *chooser, int index, const vcolor *colour);
const vcolor *vcolorchsrGetUserColor(vcolorchsr *chooser, int index);

// The preference test: false when "nonativechoosers" or the named
// preference is "On".
int vcolorchsrUseNative(const char *name);
