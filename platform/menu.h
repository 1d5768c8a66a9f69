// Menus and keyboard accelerators: what the event loop needs of them so far.
//
// Accelerator tables are not built yet: no call makes an HACCEL, and
// TranslateAcceleratorA translates nothing (it answers 0, so the caller goes
// on to translate and dispatch the message itself). There are no MDI
// windows either, so TranslateMDISysAccel translates nothing.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

PLATFORM_DECLARE_HANDLE(HACCEL);

// Looks the message up in the accelerator table for `window`; when a key
// matches, sends the command to the window and answers non-zero. With no
// accelerator support yet it always answers 0.
int TranslateAcceleratorA(HWND window, HACCEL table, MSG *message);

// Turns the MDI child system-menu keys into system commands for the active
// child of the MDI client window `client`, answering non-zero when it did.
// With no MDI support yet it always answers 0.
BOOL TranslateMDISysAccel(HWND client, MSG *message);
