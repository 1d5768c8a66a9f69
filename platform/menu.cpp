// The MDI system keys. No MDI client window can be made yet, so nothing is
// ever translated.
#include "platform/menu.h"

BOOL TranslateMDISysAccel(HWND client, MSG *message) {
  (void)client;
  (void)message;
  return FALSE;
}
