// Shutdown of the native window system: run directly, and as the exit
// handler of a program that ends with windows open and a popup parked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "runtime/vmain.h"
#include "window/gdi/vfontmsw.h"
#include "window/gdi/vwindowgdi_testing.h"
#include "window/native/vclpbdsys.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace nativetest;

class Shutdown : public NativeTest {
 protected:
  // Windows of every kind, one popup parked; their native windows.
  std::vector<HWND> openSome() {
    vwindow *frame = opened(vwindowSTYLE_FRAME | vwindowSTYLE_DEFAULT);
    vwindow *plain = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, frame);
    vwindow *saveUnder = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_SAVE_UNDER);
    vwindow *popup = opened(0, vwindowSTATE_SAVE_UNDER, plain);
    std::vector<HWND> natives{hwndOf(vwindowGetRoot()), hwndOf(frame), hwndOf(plain), hwndOf(saveUnder),
                              hwndOf(popup)};
    vwindowClose(popup);
    EXPECT_EQ(_vwindowMSWParked(), natives.back());
    vwindowGetMSWDC(plain, 1);
    return natives;
  }
};

TEST_F(Shutdown, RunDirectlyItLeavesOnlyTheTaskWindowAndNoGraphicsObject) {
  int objectsBefore = platformTestGdiObjectCount();
  std::vector<HWND> natives = openSome();
  std::vector<std::string> classes;
  for (int index : {0, 1, 3}) classes.push_back(_vwindowMSWClassName(index));
  // At exit the modules' shutdowns, the clipboard's with its window, run
  // before the window system's.
  _vclpbdsysShutdown();
  _vwindowMSWShutdownNow();
  for (HWND hwnd : natives) EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(platformTestWindowCount(), 1);
  EXPECT_TRUE(IsWindow(vsysGetTaskWindow()));
  // The pooled DCs go too: none was in use.
  EXPECT_EQ(_vwindowMSWTestPoolState().inUse, 0);
  EXPECT_EQ(_vwindowMSWTestPoolState().exist, 0);
  // The native fonts keep their HFONTs (the system font's copy) until the
  // process exits: their own exit handler deletes them.
  _vfontMSWShutdown();
  EXPECT_EQ(platformTestGdiObjectCount(), objectsBefore);
  for (const std::string &name : classes) EXPECT_FALSE(UnregisterClassA(name.c_str(), nullptr)) << name;
  for (vwindow *window : made) {
    EXPECT_EQ(window->native, nullptr);
    EXPECT_FALSE(vwindowIsOpen(window));
  }
  EXPECT_FALSE(vwindowIsStarted());
  EXPECT_EQ(vwindowGetRoot()->native, nullptr);
}

// The pooled device contexts go at shut-down, in use or idle; one that
// cannot be deleted (deleted behind the pool's back) is reported once the
// others are deleted and the system is shut down all the same.
TEST_F(Shutdown, EveryPooledDeviceContextGoesAndARefusedDeleteRaises) {
  vwindowStartup();
  HDC inUse = vwindowCreateMSWDC(0);
  HDC idle = vwindowCreateMSWDC(1);
  vwindowFreeMSWDC(idle);
  HDC refused = vwindowCreateMSWDC(0);
  ASSERT_TRUE(DeleteDC(refused));
  const auto [cls, message] = raisedWithMessage([] { _vwindowMSWShutdownNow(); });
  EXPECT_EQ(cls, &vexReturnNullClass);
  EXPECT_EQ(message, "DeleteDC failed");
  EXPECT_EQ(_vwindowMSWTestPoolState().exist, 0);
  EXPECT_EQ(_vwindowMSWTestPoolState().inUse, 0);
  EXPECT_FALSE(DeleteDC(inUse)) << "deleted already";
  EXPECT_FALSE(DeleteDC(idle)) << "deleted already";
  EXPECT_FALSE(vwindowIsStarted());
}

TEST_F(Shutdown, AProgramEndingWithWindowsOpenAndAPopupParkedExitsWithStatus0) {
  EXPECT_EXIT(
      {
        openSome();
        vmainExit(0);
      },
      testing::ExitedWithCode(0), "");
}

// The native window system started on its own, without its window
// operations installed (as pulling a native cursor does): at exit the root
// window is closed through the portable operations, which must leave the
// native layer's own root record alone.
class ShutdownWithoutNativeOperations : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    _vwindowResetHooks();
    testfont::install();
    startAs("wintest.exe");
  }
};

TEST_F(ShutdownWithoutNativeOperations, AProgramThatOnlyStartedTheNativeLayerExitsWithStatus0) {
  EXPECT_EXIT(
      {
        vwindowMSWStartup();
        vmainExit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

std::string &moduleCalls() {
  static std::string calls;
  return calls;
}

TEST_F(NativeTest, StartupAndShutdownReachTheLaterModulesInOrderSkippingAbsentOnes) {
  vwindowMSWModules modules{};
  modules.colorStartup = [] { moduleCalls() += "colour "; };
  modules.fontStartup = [] { moduleCalls() += "font "; };
  modules.eventsStartup = [] { moduleCalls() += "events "; };
  modules.freePreferenceTables = [] { moduleCalls() += "tables "; };
  modules.isMonochrome = [] {
    moduleCalls() += "monochrome? ";
    return 0;
  };
  vwindowMSWInstallModules(&modules);
  vwindowStartup();
  EXPECT_EQ(moduleCalls(), "colour font events monochrome? ");
  moduleCalls().clear();
  _vwindowMSWShutdownNow();
  EXPECT_EQ(moduleCalls(), "tables ");
  vwindowMSWInstallModules(nullptr);
}

}  // namespace
