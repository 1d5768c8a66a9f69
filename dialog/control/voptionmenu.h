// The option menu: a control that shows one choice of its pop-up menu (the
// item's "Menu" attribute) and lets the user change it by popping the menu
// up over or below itself. Its value is the index of the chosen menu item:
// Min 0, Max the number of items - 1 (set when a menu is attached; callers
// that change the menu's items set Max themselves).
//
// The class adds no slots and no fields to the control. How it measures,
// draws, tracks and places its menu depends on the look, chosen once when
// the class is built: one constant look record supplies the metrics and
// eleven operations; the Open Look look draws and presses in the class.
//
// A choice in the menu (the pointer, the keys, or an accelerator key, which
// chooses without showing the menu) sets the value and, when it changed,
// reports through the item's notify operation (its notify function, then
// the command bound to its tag), once.
#pragma once

#include <cstdint>

#include "dialog/control/vcontrol.h"
#include "dialog/menu/vmenu.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vrect.h"
#include "window/app/vwindow.h"
#include "window/color/vcolorscheme.h"

typedef struct vcontrolOptionMenu {
  vcontrol control;
} vcontrolOptionMenu;

// The per-look record, constant. The operations, in order: attach and
// detach a menu (the choice handler becomes or stops being its notify
// function); the value changed; the size for the minimum (slot 68) from
// the menu's frame metrics; the frame, the label (the choice's title), the
// indicator (pressed while tracking) and the focus; the track rectangle
// (the indicator rectangle) of an item rectangle; placing the menu for a
// pop-up and setting its pressed rectangle (rectangles in the window).
typedef struct vcontrolOptionMenuLook {
  int16_t minWidth;    // the class's default item width
  int16_t minHeight;   // the class's default item height
  int16_t labelMargin;  // added to the font height for the minimum height
  int16_t menuExtra;    // added to the menu's smallest right column when the size lays it out
  uint32_t colorMask;   // the colour entries the drawing operations get
  const vcontrolPart *part;  // the control's part table, or none
  void (*attachMenu)(vcontrolOptionMenu *option, vmenu *menu);
  void (*detachMenu)(vcontrolOptionMenu *option, vmenu *menu);
  void (*valueChanged)(vcontrolOptionMenu *option, vdict *notification);
  void (*size)(vcontrolOptionMenu *option, vmenu *menu, const vmenuFrameMetrics *metrics, int *width, int *height);
  void (*drawFrame)(vcontrolOptionMenu *option, const vrect *rect, const vcolorScheme *colors);
  void (*drawLabel)(vcontrolOptionMenu *option, const char *title, const vrect *rect);
  void (*drawIndicator)(vcontrolOptionMenu *option, const vrect *rect, const vcolorScheme *colors, int pressed);
  void (*drawFocus)(vcontrolOptionMenu *option, const vrect *rect);
  void (*trackRect)(vcontrolOptionMenu *option, const vrect *rect, vrect *out);
  void (*placeMenu)(vcontrolOptionMenu *option, vmenu *menu, vwindow *window, const vrect *rect);
  void (*setPopupRect)(vcontrolOptionMenu *option, vmenu *menu, vwindow *window, const vrect *rect);
} vcontrolOptionMenuLook;

// The class "vcontrolOptionMenu" (built on first use, its look record
// chosen from the look current then).
vclass *vcontrolOptionMenuGetClass(void);
// The record the class chose (the class is built first).
const vcontrolOptionMenuLook *vcontrolOptionMenuGetLook(void);

// 1 when the object is an option menu (of any option menu class).
int vcontrolOptionMenuIsOptionMenu(const vobject *object);
vcontrolOptionMenu *vcontrolOptionMenuCreate(void);
void vcontrolOptionMenuDestroy(vcontrolOptionMenu *option);
// A stored option menu (vobjectLoadNew) that must be one, else Arg and
// what was made is destroyed.
vcontrolOptionMenu *vcontrolOptionMenuLoad(vresource resource);

inline vcontrol *vcontrolOptionMenuControl(vcontrolOptionMenu *option) { return &option->control; }
inline vdialogItem *vcontrolOptionMenuItem(vcontrolOptionMenu *option) { return &option->control.item; }
inline vobject *vcontrolOptionMenuObject(vcontrolOptionMenu *option) { return &option->control.item.object; }

// The item's menu when it is a menu, else none.
vmenu *vcontrolOptionMenuGetMenu(vcontrolOptionMenu *option);
// The menu item at the value, or none (no menu, or the value past its items).
vmenuItem *vcontrolOptionMenuGetChoice(vcontrolOptionMenu *option);
