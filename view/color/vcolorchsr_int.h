// What the colour chooser's files share: the module record and the
// operations one file gives the others.
#pragma once

#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "view/color/vcolorchsr.h"
#include "window/color/vcolor.h"
#include "window/raster/vimage.h"

// A named colour of the preferences.
typedef struct vcolorchsrNamed {
  const char *name;  // owned by the module
  vcolor colour;
} vcolorchsrNamed;

// The module record (vcolorchsr.cpp owns it; the classes are made on
// first use of vcolorchsrGetClass).
typedef struct vcolorchsrModule {
  vclass *cls;
  vresource dict;  // "vcolorchsr" of the application's resources, or the toolkit file's
  // The item classes (vcolorchsritems and its neighbours make them).
  vclass *labelClass, *editClass, *sliderClass, *swatchClass, *panelClass,
      *panelContainerClass, *wheelClass, *stripClass;
  vimage *topArrow, *bottomArrow;  // "TopArrow", "BottomArrow"; loaded at the first init
  const char *modelLabels[12];     // "ModelLabels", read on first use
  const char *planeLabels[6];      // "PlaneLabels", read on first use
  int labelsRead;
  vcolor userColors[vcolorchsrUSER_COLORS];
  int userColorsRead;
  vcolorchsrNamed *named;  // in preference order
  int namedCount;
  int namedRead;
} vcolorchsrModule;

vcolorchsrModule *_vcolorchsrModule(void);
// Reads "ModelLabels" and "PlaneLabels" when not yet read.
void _vcolorchsrReadLabels(void);

// ---- arithmetic (vcolorchsr.cpp) ------------------------------------------------------------------

// A row's slider value (0-10000) as a component: value x 0.0001 x 65535, truncated.
uint16_t _vcolorchsrComponentFromSlider(int32_t value);
// A committed edit's number as a component and a slider value, for a
// percent row, the hue row, or the HLS lightness and saturation rows
// (which truncate); the number is clamped first.
enum : int { _vcolorchsrROW_PERCENT = 0, _vcolorchsrROW_HUE = 1, _vcolorchsrROW_HLS_PERCENT = 2 };
uint16_t _vcolorchsrComponentFromEdit(int rowKind, double x, int32_t *sliderValue);
// Gray of an RGB colour: (19595 R + 38469 G + 7471 B) / 65536.
uint16_t _vcolorchsrGray(const vcolor *rgb);
// A component as the edit shows it ("%.2f" of the percent, or of degrees for hue).
void _vcolorchsrFormatComponent(int rowKind, uint16_t component, char *out, int size);

// Row input of the dialog (the component sliders' and edits' notifications
// go here): row 0-2.
void _vcolorchsrSliderMoved(vcolorchsr *chooser, int row, int32_t value);
void _vcolorchsrEditCommitted(vcolorchsr *chooser, int row);
// The OK hook (OK and Apply) and the Reset hook (Reset and Cancel).
int _vcolorchsrApply(vconfirm *confirm, vevent *event);
int _vcolorchsrRevert(vconfirm *confirm, vevent *event);

// ---- item classes, panels, images (vcolorchsritems.cpp and neighbours) ----------------------------

void _vcolorchsrMakeItemClasses(vcolorchsrModule *module);
// Re-makes an object loaded from a panel entry as a panel of the chooser,
// finds its tagged items into the chooser and sets it up.
vcontainer *_vcolorchsrMakePanel(vcolorchsr *chooser, int which, vdialogItem *loaded);
// Replaces an item of the dialog by a new instance of `cls`, in place.
vdialogItem *_vcolorchsrReplaceItem(vcolorchsr *chooser, vdialogItem *item, vclass *cls);
// Makes the wheel and plane images at the wheel item's size.
void _vcolorchsrMakeImages(vcolorchsr *chooser);
void _vcolorchsrFillPlane(vcolorchsr *chooser);
void _vcolorchsrBuildWheelColors(vcolorchsr *chooser);
void _vcolorchsrDrawWheelImage(vcolorchsr *chooser);
// Rebuilds row `row`'s gradient palette (-1: every row).
void _vcolorchsrBuildGradients(vcolorchsr *chooser, int row);
void _vcolorchsrRedrawSwatch(vcolorchsr *chooser);
void _vcolorchsrRedrawWheel(vcolorchsr *chooser);
// The tolerance panel: refresh from the current colour, commit its pending
// edit, and the presets of commands 13-18.
void _vcolorchsrRefreshTolerance(vcolorchsr *chooser);
void _vcolorchsrCommitTolerance(vcolorchsr *chooser);
void _vcolorchsrSetTolerancePreset(vcolorchsr *chooser, uint16_t dither, uint16_t delta);
// User and named colours of the preferences (read once per program).
void _vcolorchsrReadUserColors(vcolorchsrModule *module);
void _vcolorchsrReadNamedColors(vcolorchsrModule *module);
// Stores the colour as user colour `index` (0-15) as vcolorchsrSetUserColor
// does, without writing the user file: for a user action that stores
// several, which then flushes the file once.
void _vcolorchsrStoreUserColor(vcolorchsr *chooser, int index, const vcolor *colour);
// The strip's selected cell.
int _vcolorchsrSelectedUserColor(vcolorchsr *chooser);
// Frees what the module's colours and images hold (at shutdown).
void _vcolorchsrReleaseModuleColors(vcolorchsrModule *module);

// ---- the platform dialog (vcolorchsrnative.cpp) ---------------------------------------------------

// Runs the platform's colour dialog when the look, preferences and class
// allow it; answers 1 when it ran (the window is then not opened).
int _vcolorchsrOpenNative(vcolorchsr *chooser);
// Destroying a chooser: ends a run of its dialog and frees the state.
void _vcolorchsrDestroyNative(vcolorchsr *chooser);
// The platform dialog's hook procedure (the modal hook, centring, the custom-colour buttons).
UINT_PTR CALLBACK vcolorchsrHookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
