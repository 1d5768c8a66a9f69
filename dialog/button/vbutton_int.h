// What the button's source files share: the module record, the superclass
// call, the look tables and the operations the class installs.
#pragma once

#include "dialog/button/vbutton.h"
#include "window/font/vfont.h"

typedef struct vmenu vmenu;

namespace vbuttonInternal {

// Not kept, copied or stored: the click flash's release is pending.
inline constexpr uint16_t kFlashPending = 0x8;

struct Module {
  vclass *cls;
  const vbuttonLook *look;  // chosen once, when the class is built
  const vname *flagsTag;    // "vbuttonFlags"
};
Module &module();

inline vbutton *asButton(void *object) { return static_cast<vbutton *>(object); }

template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(vdialogItemGetClass(), slot)(args...);
}

// The look table of the class (the module's).
inline const vbuttonLook &look() { return *module().look; }

// Pixels of a 16.16 value, rounded; a title's width and a font's height
// (0 without a font or title).
int roundedPixels(vfixed value);
int titleWidth(vfont *font, const char *title);
int fontHeight(vfont *font);
vrect rectOf(int x, int y, int width, int height);
// Inset on every side (grown for a negative amount).
vrect insetRect(const vrect &rect, int by);
// The button's menu when it is a menu.
vmenu *menuOf(const vbutton *button);
// The scheme's entry, else the drawing state's foreground.
vcolorShared *colour(const vcolorScheme &scheme, int index);

// The class's operations (slots 29-107 that the button overrides).
void installOperations(vclass *cls);
// Clears the owner function and anchor of the button's menu when they are
// the button's (destroying).
void detachMenu(vbutton *button);
// Withdraws a pending click flash of the button (closing, destroying).
void forgetFlash(vbutton *button);

}  // namespace vbuttonInternal
