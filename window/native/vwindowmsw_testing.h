// Test hooks of the native window layer. Included by tests and the
// benchmark; the library's other code never includes it (but for the file
// that defines them).
#pragma once

#include "window/native/vwindowmsw.h"

// Called by the window procedure for every message that finds a toolkit
// window (after the window's message hook); null stops it.
typedef void (*vwindowMSWProcedureObserver)(vwindow *window, HWND hwnd, UINT message);
void _vwindowMSWObserveProcedure(vwindowMSWProcedureObserver observer);

// The window table's size and count, and the parked popup.
struct vwindowMSWTableFacts {
  unsigned size;
  unsigned count;
};
vwindowMSWTableFacts _vwindowMSWTableFacts(void);
HWND _vwindowMSWParked(void);
int _vwindowMSWParkedLent(void);
// The native window system's exit handler, run directly.
void _vwindowMSWShutdownNow(void);
