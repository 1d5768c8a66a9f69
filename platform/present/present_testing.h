// Test and benchmark hooks of the presenter (platform/present/present.h).
// Only tests and benchmarks include this header.
#pragma once

#include <cstdint>

// Shows the screen on the X display named (as DISPLAY names one), through
// shared memory when `sharedMemory` and the display offers it, else through
// plain image requests. The real clock is switched on. A presenter already
// running is stopped first. False when the display cannot be used.
bool platformTestPresentStart(const char *display, bool sharedMemory = true);
// Closes the presenter's window and connection; the screen stays as it is.
void platformTestPresentStop(void);
bool platformTestPresenting(void);
// The X window that shows the screen (0 when none), and whether shared
// memory carries its pixels.
unsigned long platformTestPresentWindow(void);
bool platformTestPresentUsesSharedMemory(void);
// Shows every damaged area now and waits until the display has carried out
// every request sent so far.
void platformTestPresentSync(void);
// What the presenter has done since it started.
struct PlatformTestPresentCounts {
  int64_t puts = 0;     // rectangles sent to the display
  int64_t pixels = 0;   // pixels in them
  int64_t exposes = 0;  // Expose events served
  int64_t inputs = 0;   // input events handed to the platform
};
PlatformTestPresentCounts platformTestPresentCounts(void);
