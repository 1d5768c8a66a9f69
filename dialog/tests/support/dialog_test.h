// What every dialog test program shares: the program started as the help
// server will start (the native window layer, its preferences and the
// native drawing driver installed, the test font registered), a named look
// chosen before the look record is built, item points turned into screen
// points for scripted input, and windows to put items on.
//
// ctest runs every test in a process of its own, so a test's look (built
// once per process) never leaks into another.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "platform/window.h"
#include "runtime/vrect.h"
#include "window/app/vwindow.h"
#include "window/tests/native/native_test.h"

namespace dialogtest {

using nativetest::R;

// The looks by their "laf" values, with a short name for test names and
// golden files.
struct Look {
  const char *name;
  const char *laf;
};
inline constexpr Look kLooks[] = {
    {"Windows", "windows"}, {"Windows3D", "windows3d"}, {"Motif", "motif"}, {"OpenLook", "openlook"},
    {"CUA", "cua"},         {"Win95", "win95"},
};

// Starts the native layers as the server does: the window layer and its
// preferences, the native drawing driver's hooks, the test font.
void startNativeLayers(void);

// Sets the preferences "laf" (the look) and each switch ("nonativemenubar"
// ...) to "1", then builds the look record, which reads them.
void useLook(const char *laf, std::initializer_list<const char *> switches = {});

// A point of a window's client area in window coordinates (y up from the
// bottom-left corner) as a screen point (y down) for scripted input.
POINT windowToScreen(vwindow *window, int x, int y);

// Runs the main loop for that many milliseconds of virtual time: timers and
// events due within it are handled.
void runMainFor(long ms);

// A new focusable dialog of that client size at (60, 60), not yet open.
vdialog *newDialog(int width, int height);

// One pass of the main loop (input is stamped with the loop's clock), then
// what is left in the platform's queue and the toolkit's (paints included).
void settle();

// The pixels of a screen rectangle as the screen shows them, 32 bits each,
// top row first.
std::vector<uint32_t> screenPixels(RECT area);

// The pixels of a window's client area as the screen shows them.
std::vector<uint32_t> clientPixels(vwindow *window);

class DialogTest : public nativetest::NativeTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An open, framed window of that client size, its painting done.
  vwindow *window(int width, int height);
};

}  // namespace dialogtest
