// Keyboard accelerators. No accelerator table can be made yet, so nothing is
// ever translated.
#include "platform/menu.h"

int TranslateAcceleratorA(HWND window, HACCEL table, MSG *message) {
  (void)window;
  (void)table;
  (void)message;
  return 0;
}
