// Test and benchmark hooks of the presenter (platform/present/present.h).
// Only tests and benchmarks include this header.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Shows the screen on the X display named (as DISPLAY names one), through
// shared memory when `sharedMemory` and the display offers it, else through
// plain image requests. The real clock is switched on. A presenter already
// running is stopped first. False when the display cannot be used.
bool platformTestPresentStart(const char *display, bool sharedMemory = true);
// Closes the presenter's window and connection; the screen stays as it is.
void platformTestPresentStop(void);
bool platformTestPresenting(void);
// The X window that shows a top-level window, or its icon when it is
// minimised (0 when none is mapped for it), and whether shared memory
// carries the pixels.
unsigned long platformTestPresentWindowOf(HWND window);
unsigned long platformTestPresentIconOf(HWND window);
bool platformTestPresentUsesSharedMemory(void);
// Brings the X windows in line with the platform's windows, shows every
// damaged area now and waits until the display has carried out every
// request sent so far (and the exposures that brings are served).
void platformTestPresentSync(void);
// What the presenter has done since it started.
struct PlatformTestPresentCounts {
  int64_t puts = 0;     // rectangles sent to the display
  int64_t pixels = 0;   // pixels in them
  int64_t exposes = 0;  // Expose events served
  int64_t inputs = 0;   // input events handed to the platform
};
PlatformTestPresentCounts platformTestPresentCounts(void);
