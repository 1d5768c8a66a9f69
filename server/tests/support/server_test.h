// What the server test programs share: the program started as the help
// server "vmarlok", so the application reads the server's resource file the
// build wrote (copied into the test's installation beside the toolkit's),
// with the native layers installed as the server installs them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialog/tests/support/dialog_test.h"
#include "platform/tests/support/build_paths.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "server/resource/helpsrv.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"

namespace servertest {

using nativetest::R;

inline const vname *N(const char *name) { return vnameInternLiteral(name); }

// Where the server places a window of client rectangle `client` beside the
// anchor: its frame placed by helpsrvComputePlacement on the screen, the
// client rectangle inside that frame.
inline vrect placedBeside(vwindow *window, const vrect &client, const vrect *anchor) {
  vrect frame, placed, inside;
  _vwindowFrameRect(window, &client, &frame, 0);
  helpsrvComputePlacement(&frame, anchor, vwindowGetRect(vwindowGetRoot()), &placed);
  _vwindowFrameRect(window, &placed, &inside, 1);
  return inside;
}

class ServerTest : public nativetest::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    if (!std::filesystem::exists(lib + "/vmarlok.vr"))
      std::filesystem::copy_file(std::string(NEMBRA_TOOLKIT_HOME) + "/lib/vmarlok.vr", lib + "/vmarlok.vr");
    startAs("vmarlok.exe");
    helpsrvInstallNativeLayers();
    vwindowGetClass();
    vwindowOpen(vwindowGetRoot());
    vapplicationSetName(vapplicationGetCurrent(), vscribeLiteral("vmarlok"));
  }
};

}  // namespace servertest
