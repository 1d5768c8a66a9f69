// The user's help preferences and the Preferences dialog: the colour and
// underline style of links and popup links (the help document module's two
// shared link styles), the number of clicks that follows a link and which
// topic changes the history records (the browser module's settings). All
// but the history setting are kept in the application's dictionary of the
// user's preference file: read once at start-up (prefLoad), shown and
// changed in the dialog, and stored there when the dialog closes after an
// Apply or OK; the application writes that dictionary to disk at a clean
// exit.
//
// Keys of the user's dictionary: "Link Underline" and "Popup Underline"
// (0 none, 1 underline, 2 dashed underline), "Click Count" (1 to 3, the
// toggles of the dialog's "ClickCount Container"), "Link Color" and "Popup
// Color" (stored colours), and the older boolean "Underline", only read.
// A value of the wrong type or outside its range, or a colour that does not
// load, is skipped alone: the user file is outside input and never stops
// start-up. The default link colour is "Preferences"/"Link Color" of the
// application's resource file, which must be there.
//
// The dialog ("Confirm of Preferences", class prefConfirm, a vconfirm whose
// close stores the settings) holds two colour buttons of the class
// "ColorSpot Button": push buttons drawing a swatch of their colour left of
// their title. One colour chooser serves both; its title is its own title,
// " - " and the title of the button's label.
#pragma once

#include <cstdint>

#include "dialog/button/vbutton.h"
#include "dialog/button/vconfirm.h"
#include "dialog/container/vcontainer.h"
#include "dialog/control/voptionmenu.h"
#include "dialog/item/vdialog.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "text/vtext.h"
#include "view/color/vcolorchsr.h"
#include "window/color/vcolor.h"

// ---- underline numbers -------------------------------------------------------------------------

enum : int {
  prefUNDERLINE_NONE = 0,
  prefUNDERLINE_SOLID = 1,
  prefUNDERLINE_DASHED = 2,
};
// The highest click count the dialog offers (its click-count toggles).
inline constexpr int prefCLICK_COUNT_MAX = 3;

// 2 when the style's "Dashed Underline" is On, else 1 when its Underline
// is On, else 0.
int prefGetUnderlineStyle(vtextStyle *style);
// Sets both attributes Off, then Underline On for 1 or "Dashed Underline"
// On for 2.
void prefSetUnderlineStyle(vtextStyle *style, int number);

// ---- the colour button ---------------------------------------------------------------------------

// "ColorSpot Button": a vbutton with a colour (one reference held, the
// item's Data pointing at its vcolor), drawn as a swatch left of the title;
// its minimum and natural widths grow by the swatch's side.
typedef struct prefColorSpot {
  vbutton button;
  vcolorShared *color;  // one reference, or null
} prefColorSpot;

vclass *prefColorSpotGetClass(void);
// Takes a reference of its own (null clears it) and redraws the swatch.
void prefColorSpotSetColor(prefColorSpot *spot, vcolorShared *colour);
inline vcolorShared *prefColorSpotGetColor(const prefColorSpot *spot) { return spot->color; }
// The swatch of an item rectangle for a line width (the look's shift
// included).
vrect prefColorSpotSwatch(const vrect *rect, int lineWidth);

// ---- the confirm class ---------------------------------------------------------------------------

// "prefConfirm": a vconfirm whose close (slot 52) closes the colour chooser
// and stores the settings when they were applied.
vclass *prefConfirmGetClass(void);

// ---- the module ----------------------------------------------------------------------------------

// Reads the user's settings (when the application has a user dictionary)
// and applies them to the styles and the browser module; then the default
// link colour for what is still without one.
void prefLoad(void);
// The dialog, made on first use (the browser's preferences hook).
vdialog *prefGetDialog(void);
// Gets the dialog, raises it and opens it.
void prefShowDialog(void);
// The OK/Apply and Reset hooks; each answers 1.
int prefApply(vconfirm *confirm, vevent *event);
int prefRevert(vconfirm *confirm, vevent *event);
// A colour button was pressed: the chooser opens on its colour.
void prefColorSpotNotify(vdialogItem *item, vevent *event);
// The chooser's apply notify: the colour becomes its button's.
void prefColorChosen(vcolorchsr *chooser, vcolorShared *colour);
// Destroys the chooser and the dialog; the settings stay in force.
void prefShutdown(void);

// ---- what tests read -----------------------------------------------------------------------------

typedef struct prefSettings {
  vcolorShared *linkColor;   // null until loaded
  vcolorShared *popupColor;  // null until loaded
  int linkUnderline;
  int popupUnderline;
  int loaded;   // a user setting was read
  int changed;  // applied since the last store
} prefSettings;
const prefSettings *prefGetSettings(void);

// The dialog's items, by tag (null before the dialog is made).
typedef struct prefDialogItems {
  prefColorSpot *linkColor;        // "LinkColor Button"
  prefColorSpot *popupColor;       // "PopupColor Button"
  vcontrolOptionMenu *linkStyle;   // "LinkStyle Popup"
  vcontrolOptionMenu *popupStyle;  // "PopupStyle Popup"
  vcontainer *clickCount;          // "ClickCount Container"
  vcontainer *history;             // "History Container"
  vdialogItem *linkLabel;          // "Regular Link Label"
  vdialogItem *popupLabel;         // "Popup Link Label"
  vcolorchsr *chooser;             // made on the first colour button press
} prefDialogItems;
const prefDialogItems *prefGetDialogItems(void);
