// Push buttons: a titled, optionally imaged dialog item that the user
// presses with the pointer or the keyboard and that then delivers the
// item's action (vdialogItemNotify). A button with a pop-up menu (the
// item's Menu attribute) is a menu button: pressing it pops the menu up
// under the button instead of notifying.
//
// The class reads the look once, when it is built, and keeps one of six
// constant look tables (None, Windows, Win95, Motif, Open Look, CUA) of
// metrics and drawing operations; changing the look later changes nothing.
//
// Class record: the dialog item's words and slots 0-104, the button's own
// operations in slots 105-107. A subclass that draws another face overrides
// slot 105 and the size queries 68 and 69, and keeps 72-74 and 106-107.
//
// The keyboard's click flash (Select on a button without a menu) presses
// the button and releases and notifies it 20 ms later; closing or
// destroying the button first withdraws that step.
#pragma once

#include <cstdint>

#include "dialog/item/vdialogitem.h"
#include "resource/vresource.h"
#include "runtime/vevent.h"
#include "runtime/vrect.h"
#include "window/color/vcolorscheme.h"

typedef struct vbutton vbutton;

// ---- button flags ----------------------------------------------------------------------------------

enum : uint16_t {
  vbuttonPRESSED = 0x1,       // shown pressed
  vbuttonMENU_DEFAULT = 0x2,  // Open Look: a Menu press shows the menu's default item
  vbuttonKEPT = 0x4,          // kept, copied, loaded and stored, not interpreted
};
// The bits a stored button keeps ("vbuttonFlags").
inline constexpr uint16_t vbuttonFLAGS_STORED = 0x4;
// The bits a copy takes from its source.
inline constexpr uint16_t vbuttonFLAGS_COPIED = 0x5;

// ---- the instance ----------------------------------------------------------------------------------

struct vbutton {
  vdialogItem item;
  uint16_t buttonFlags;
};

// ---- the look table --------------------------------------------------------------------------------

typedef void (*vbuttonContentRectFunc)(vbutton *button, int inset, const vrect *rect, vrect *out);
typedef void (*vbuttonTitleSizeFunc)(vbutton *button, const char *title, int *width, int *height);
typedef void (*vbuttonObjectSizeFunc)(vbutton *button, const void *object, int *width, int *height);
typedef void (*vbuttonBorderSizeFunc)(vbutton *button, int *width, int *height);
typedef void (*vbuttonColorsFunc)(vbutton *button, vcolorScheme *colours);
typedef void (*vbuttonPlaceMenuFunc)(vbutton *button, vobject *menu, vevent *event);
typedef void (*vbuttonFillFunc)(vbutton *button, const vrect *content, vcolorScheme *colours);
typedef void (*vbuttonDrawImageFunc)(vbutton *button, vimage *image, const vrect *content, vcolorScheme *colours);
typedef void (*vbuttonDrawTitleFunc)(vbutton *button, const char *title, const vrect *rect);
typedef void (*vbuttonDrawMenuMarkFunc)(vbutton *button, vobject *menu, const vrect *rect, vcolorScheme *colours);
typedef void (*vbuttonRectFunc)(vbutton *button, const vrect *rect);
typedef void (*vbuttonRectColorsFunc)(vbutton *button, const vrect *rect, vcolorScheme *colours);
typedef void (*vbuttonLookFunc)(vbutton *button);

// One look's metrics and operations; a constant table per look.
typedef struct vbuttonLook {
  int kind;  // the vlafKind the table belongs to
  int minWidth, minHeight;
  int facePadding;
  int bevelWidth;
  int markSize;  // the menu mark size
  int defaultLineWidth;
  int defaultRingWidth;
  int pressOffset;
  int takesConfirm;
  vbuttonContentRectFunc contentRect;     // 0
  vbuttonTitleSizeFunc titleSize;         // 1
  vbuttonObjectSizeFunc menuMarkSize;     // 2 (the menu)
  vbuttonObjectSizeFunc imageSize;        // 3 (the image)
  vbuttonBorderSizeFunc borderSize;       // 4
  vbuttonColorsFunc drawColors;           // 5
  vbuttonColorsFunc endDraw;              // 6
  vbuttonPlaceMenuFunc placeMenu;         // 7
  vbuttonFillFunc fillBackground;         // 8
  vbuttonDrawImageFunc drawImage;         // 9
  vbuttonColorsFunc drawFrame;            // 10
  vbuttonDrawTitleFunc drawTitle;         // 11
  vbuttonDrawMenuMarkFunc drawMenuMark;   // 12
  vbuttonRectFunc drawFocus;              // 13
  vbuttonRectColorsFunc drawDefault;      // 14
  vbuttonColorsFunc drawPress;            // 15
  vbuttonColorsFunc drawRelease;          // 16
  vbuttonLookFunc invalDefault;           // 17
} vbuttonLook;

// The table the class chose when it was built (building it if need be).
const vbuttonLook *vbuttonGetLook(void);
// The table of a look kind (any unknown kind: the None table).
const vbuttonLook *vbuttonGetLookOfKind(int kind);

// ---- the class -------------------------------------------------------------------------------------

inline constexpr int vbuttonRECORD_SIZE = vclassRecordSizeFor(107);

typedef void (*vbuttonFunc)(vbutton *button);

inline constexpr vclassSlotId<105, vbuttonFunc> vbuttonSLOT_DRAW_FACE{};
inline constexpr vclassSlotId<106, vbuttonFunc> vbuttonSLOT_PRESS{};
inline constexpr vclassSlotId<107, vbuttonFunc> vbuttonSLOT_RELEASE{};

// The class "vbutton" (built on first use; the look table is the look's
// at that moment).
vclass *vbuttonGetClass(void);

vbutton *vbuttonCreate(void);
// A new button of the class (a button class, else Arg).
vbutton *vbuttonCreateOfClass(vclass *cls);
void vbuttonDestroy(vbutton *button);
// A stored button (vobjectLoadNew) that must be a button, else Arg and
// what was made is destroyed.
vbutton *vbuttonLoad(vresource resource);
// 1 when the object is a button (of any button class).
int vbuttonIsButton(const vobject *object);

inline vdialogItem *vbuttonItem(vbutton *button) { return &button->item; }
inline vobject *vbuttonObject(vbutton *button) { return &button->item.object; }
inline vclass *vbuttonClassOf(const vbutton *button) { return button->item.object.instance.isa; }

inline uint16_t vbuttonGetFlags(const vbutton *button) { return button->buttonFlags; }
inline int vbuttonIsPressed(const vbutton *button) { return (button->buttonFlags & vbuttonPRESSED) != 0; }
// The persistent flag 0x4 (nothing is redrawn).
inline int vbuttonGetKept(const vbutton *button) { return (button->buttonFlags & vbuttonKEPT) != 0; }
void vbuttonSetKept(vbutton *button, int on);

// ---- slot dispatchers ------------------------------------------------------------------------------

// Draws the title and menu mark inside the border (inside vdialogItemBeginDraw).
inline void vbuttonDrawFace(vbutton *b) { vclassGetSlot(vbuttonClassOf(b), vbuttonSLOT_DRAW_FACE)(b); }
// Shows the button pressed / released; nothing when it already is.
inline void vbuttonPress(vbutton *b) { vclassGetSlot(vbuttonClassOf(b), vbuttonSLOT_PRESS)(b); }
inline void vbuttonRelease(vbutton *b) { vclassGetSlot(vbuttonClassOf(b), vbuttonSLOT_RELEASE)(b); }
