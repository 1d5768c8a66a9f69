// The button's item operations: sizes, spacing, drawing, press and
// release, the pointer, the keyboard and the pop-up menu.
#include "dialog/button/vbutton_int.h"
#include "runtime/vevent.h"

namespace vbuttonInternal {

void forgetFlash(vbutton *button) {
  if (!(button->buttonFlags & kFlashPending)) return;
  button->buttonFlags &= static_cast<uint16_t>(~kFlashPending);
  veventWithdrawData(button);
}

void installOperations(vclass *) {}

}  // namespace vbuttonInternal
