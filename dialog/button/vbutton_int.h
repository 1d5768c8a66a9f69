// What the button's source files share: the module record, the superclass
// call, the look tables and the operations the class installs.
#pragma once

#include "dialog/button/vbutton.h"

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

// The class's operations (slots 29-107 that the button overrides).
void installOperations(vclass *cls);
// Withdraws a pending click flash of the button (closing, destroying).
void forgetFlash(vbutton *button);

}  // namespace vbuttonInternal
