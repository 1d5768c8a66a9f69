// Keyboard accelerators and the MDI system keys. No accelerator table or MDI
// client window can be made yet, so nothing is ever translated.
#include "platform/menu.h"

int TranslateAcceleratorA(HWND window, HACCEL table, MSG *message) {
  (void)window;
  (void)table;
  (void)message;
  return 0;
}

BOOL TranslateMDISysAccel(HWND client, MSG *message) {
  (void)client;
  (void)message;
  return FALSE;
}
