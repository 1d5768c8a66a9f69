// Native window services: exposes from update regions, the counted
// erase-pending flag, outer size limits, accessors without a record, the
// message hook, and the window DC slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/vsys.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace nativetest;

// Tests the services the native layer offers on a window's record: exposes, flags, size limits,
// the message hook and device contexts. A window class with its own invalidation slot writes each
// call into a shared list, which the fixture clears once the window is open, so a test sees just
// the calls it causes. The other tests read the record directly and compare it with what the
// accessors say. Windows that were never realised have no record and serve to check the fallback
// answers and the errors.
struct Inval {
  vrect rect;
  int flags;
};
std::vector<Inval> &invals() {
  static std::vector<Inval> heard;
  return heard;
}

// A window class that writes down its invalidations.
vclass *recordingClass() {
  static vclass *cls = nullptr;
  // The class is kept in the static and built on the first call alone. Its slot notes the
  // rectangle and flags and does not pass them on to the base class.
  return vclassBuildOnce(&cls, vwindowGetClass, 0, 0, "nativetestInval",
                         vclassSlot(vwindowSLOT_INVAL, [](vwindow *, const vrect *rect, int flags) {
                           invals().push_back({*rect, flags});
                         }));
}

class Services : public NativeTest {
 protected:
  vwindow *recording(vrect rect) {
    vwindow *window = vwindowCreateOfClass(recordingClass());
    // Entered by hand, since the window does not come from make(), so that TearDown destroys it
    // too.
    made.push_back(window);
    vwindowSetRect(window, &rect);
    vwindowOpen(window);
    invals().clear();
    return window;
  }
};

TEST_F(Services, AnUpdateRegionBecomesInvalidationsInWindowCoordinates) {
  vwindow *window = recording(R(10, 10, 200, 100));
  HWND hwnd = hwndOf(window);
  HRGN region = CreateRectRgn(10, 20, 50, 60);
  RECT bounds{10, 20, 50, 60};
  _vwindowMSWExposeRegion(window, hwnd, region, &bounds, 0);
  ASSERT_EQ(invals().size(), 1u);
  // The region counts y from the top, the window from the bottom: in a window 100 high, the lower
  // edge 60 becomes 100 - 60 = 40. Width and height are 50 - 10 and 60 - 20.
  EXPECT_EQ(invals()[0].rect, R(10, 40, 40, 40));
  EXPECT_EQ(invals()[0].flags, 0x10 | 1);  // recorded only, no erase (native erase)

  // The repaint-whole flag damages the whole client area once.
  invals().clear();
  // With native erase off, the flag 1 seen above must be gone, so the 4 passed in gives 0x10 | 4 =
  // 0x14.
  _vwindowMSWSetNativeErase(window, 0);
  _vwindowMSWSetRepaintWhole(window, 1);
  _vwindowMSWExposeRegion(window, hwnd, region, &bounds, 4);
  // The same call again: the first one used up the repaint-whole flag, so this one reports the
  // region's own rectangle.
  _vwindowMSWExposeRegion(window, hwnd, region, &bounds, 4);
  ASSERT_EQ(invals().size(), 2u);
  EXPECT_EQ(invals()[0].rect, R(0, 0, 200, 100));
  EXPECT_EQ(invals()[0].flags, 0x14);
  EXPECT_EQ(invals()[1].rect, R(10, 40, 40, 40));
  EXPECT_FALSE(_vwindowMSWRepaintWhole(window));
  DeleteObject(region);
}

TEST_F(Services, TheErasePendingFlagCountsEachWindowOnce) {
  vwindow *a = opened(vwindowSTYLE_DEFAULT);
  vwindow *b = opened(vwindowSTYLE_DEFAULT);
  vwindow *unrealised = make(vwindowSTYLE_DEFAULT);
  // Shown, both erased their background natively.
  EXPECT_EQ(_vwindowMSWErasePendingCount(), 2);
  _vwindowMSWSetErasePending(a, 0);
  _vwindowMSWSetErasePending(b, 0);
  EXPECT_EQ(_vwindowMSWErasePendingCount(), 0);
  _vwindowMSWSetErasePending(a, 1);
  // Setting a flag that is already set must not count the window twice.
  _vwindowMSWSetErasePending(a, 1);
  EXPECT_EQ(_vwindowMSWErasePendingCount(), 1);
  // Window b is already clear, so the count must not drop; the unrealised window has no record to
  // hold the flag and must not be counted either.
  _vwindowMSWSetErasePending(b, 0);
  _vwindowMSWSetErasePending(unrealised, 1);
  EXPECT_EQ(_vwindowMSWErasePendingCount(), 1);
  _vwindowMSWSetErasePending(b, 1);
  EXPECT_EQ(_vwindowMSWErasePendingCount(), 2);
  _vwindowMSWSetErasePending(a, 0);
  _vwindowMSWSetErasePending(a, 0);
  EXPECT_EQ(_vwindowMSWErasePendingCount(), 1);
}

// The outer height limits count the menu bar, one row more on Windows
// before version 4.
class OuterSizes : public NativeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OuterSizes, OuterLimitsAddTheFrameAndTheMenuBar) {
  bool win32s = GetParam();
  vsysStartup();
  // The version is changed after the system startup and before any window is made, so the windows
  // are created and measured under it.
  if (win32s) {
    vsysWindowsVersion = 0x80000003u;
    vsysIsWindowsNT = 0;
  }
  vwindow *frame = make(vwindowSTYLE_FRAME | vwindowSTYLE_DEFAULT);
  vwindow *plain = make(vwindowSTYLE_DEFAULT);
  vwindow *unrealised = make(vwindowSTYLE_DEFAULT);
  for (vwindow *window : {frame, plain, unrealised}) {
    vwindowSetMinSize(window, 30, 20);
    vwindowSetMaxSize(window, 500, 400);
  }
  vwindowOpen(frame);
  vwindowOpen(plain);
  const int menu = GetSystemMetrics(SM_CYMENU) + (win32s ? 1 : 0);
  for (vwindow *window : {frame, plain}) {
    vwindowMSWRecord *r = recordOf(window);
    // The frame widths are read from the record and not fixed here, as they depend on the
    // platform's metrics.
    int sides = r->frameLeft + r->frameRight, ends = r->frameTop + r->frameBottom;
    EXPECT_GT(sides, 0);
    // Only the frame window has a menu bar; the plain window's height limits grow by the frame
    // alone.
    int bar = window == frame ? menu : 0;
    EXPECT_EQ(_vwindowMSWMaxOuterWidth(window), 500 + sides);
    EXPECT_EQ(_vwindowMSWMinOuterWidth(window), 30 + sides);
    EXPECT_EQ(_vwindowMSWMaxOuterHeight(window), 400 + ends + bar);
    EXPECT_EQ(_vwindowMSWMinOuterHeight(window), 20 + ends + bar);
  }
  // Without a record there are no frame widths to add, so the limits come back as they were set.
  EXPECT_EQ(_vwindowMSWMaxOuterWidth(unrealised), 500);
  EXPECT_EQ(_vwindowMSWMinOuterHeight(unrealised), 20);
}
INSTANTIATE_TEST_SUITE_P(Versions, OuterSizes, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Win32s" : "NewStyle"; });

TEST_F(Services, AWindowWithoutARecordAnswersTheDefaults) {
  vwindow *window = make(vwindowSTYLE_DEFAULT);
  // The setters run first and must do nothing on a window without a record; the getters below
  // would otherwise show the values 1 or the window itself.
  vwindowSetMSWActive(window, 1);
  vwindowSetMSWWindowDC(window, 1);
  _vwindowMSWSetPaletteRealized(window, 1);
  vwindowSetMSWChildMenuBar(window, window);
  EXPECT_EQ(vwindowGetMSWHandle(window), nullptr);
  EXPECT_EQ(vwindowGetMSWIcon(window), nullptr);
  EXPECT_EQ(vwindowGetMSWClient(window), nullptr);
  EXPECT_EQ(vwindowGetMSWKind(window), vwindowMSW_KIND_ORDINARY);
  EXPECT_EQ(_vwindowMSWWindowDC(window), 0);
  EXPECT_EQ(_vwindowMSWPaletteRealized(window), 0);
  EXPECT_EQ(vwindowGetMSWChildMenuBar(window), nullptr);
  EXPECT_EQ(_vwindowMSWInputContext(window), nullptr);
  vwindow *client = nullptr;
  EXPECT_EQ(_vwindowMSWGetMDIForm(window, &client), 0);
  EXPECT_EQ(client, nullptr);
  // Destroying is not ignored like the setters: without a record it raises an argument error.
  EXPECT_EQ(reached([&] { _vwindowMSWDestroyWindow(window); }).cls, &vexArgClass);
}

TEST_F(Services, FlagAccessorsSetAndClearTheirBitsOnly) {
  vwindow *window = opened(vwindowSTYLE_DEFAULT);
  vwindowSetMSWActive(window, 0);  // it has the focus
  // Taken with the active bit cleared, so the last part of the test can add that bit and take it
  // away again.
  const uint32_t start = recordOf(window)->flags;
  struct Case {
    void (*set)(vwindow *, int);
    int (*get)(vwindow *);
    uint32_t bit;
  } cases[] = {
      {_vwindowMSWSetRepaintWhole, _vwindowMSWRepaintWhole, vwindowMSW_REPAINT_WHOLE},
      {vwindowSetMSWWindowDC, _vwindowMSWWindowDC, vwindowMSW_WINDOW_DC},
      {_vwindowMSWSetPaletteRealized, _vwindowMSWPaletteRealized, vwindowMSW_PALETTE_REALIZED},
      {_vwindowMSWSetNativeErase, _vwindowMSWNativeErase, vwindowMSW_NATIVE_ERASE},
  };
  for (const Case &c : cases) {
    bool was = (start & c.bit) != 0;
    // Each flag is flipped from whatever it was and then put back, so the test holds for bits that
    // start set as well as clear. Comparing the whole word shows that no neighbouring bit moved.
    c.set(window, !was);
    EXPECT_EQ(c.get(window), was ? 0 : 1);
    EXPECT_EQ(recordOf(window)->flags, start ^ c.bit);
    c.set(window, was);
    EXPECT_EQ(recordOf(window)->flags, start);
  }
  vwindowSetMSWActive(window, 1);
  EXPECT_EQ(recordOf(window)->flags, start | vwindowMSW_ACTIVE);
  vwindowSetMSWActive(window, 0);
  EXPECT_EQ(recordOf(window)->flags, start);
}

TEST_F(Services, AMessageHookAnswersFirstWhenItAnswersNonZero) {
  vwindow *window = opened(vwindowSTYLE_DEFAULT);
  HWND hwnd = hwndOf(window);
  vwindowSetMSWMessageHook(window, [](vwindow *, HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    // An answer of 0 lets the message go on to the normal handling, so a hook cannot use 0 to stop
    // a message.
    return message == WM_USER + 40 ? 77 : 0;
  });
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 40, 0, 0), 77);
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 41, 0, 0), 0);
  // The hook answers 0 for the messages this sends, so the text can be stored and read back only
  // if they went on past the hook.
  EXPECT_TRUE(SetWindowTextA(hwnd, "through the default procedure"));
  char text[64];
  GetWindowTextA(hwnd, text, sizeof text);
  EXPECT_STREQ(text, "through the default procedure");
  vwindowSetMSWMessageHook(window, nullptr);
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 40, 0, 0), 0);
}

TEST_F(Services, AWindowHoldsFourDCsAtOnceAndSlotZeroStaysWithIt) {
  vwindow *window = opened(vwindowSTYLE_DEFAULT);
  std::vector<HDC> dcs;
  // The owner values are 0x10, 0x20, 0x30 and 0x40, taken in slot order, so slot 2 belongs to
  // 0x30.
  for (uintptr_t owner = 1; owner <= 4; ++owner) dcs.push_back(vwindowGetMSWDC(window, owner << 4));
  for (HDC dc : dcs) EXPECT_NE(dc, nullptr);
  EXPECT_EQ(recordOf(window)->dcs[0], dcs[0]);
  EXPECT_TRUE(recordOf(window)->flags & vwindowMSW_DC0_TAKEN);
  Reached fifth = reached([&] { vwindowGetMSWDC(window, 0x50); });
  EXPECT_EQ(fifth.cls, &vexModuleStateClass);
  EXPECT_EQ(fifth.message,
            "Out of Windows device contexts (DCs).This is probably caused by an unbalanced GSave/GRestore.");
  // Clears the owner noted for slot 2 but does not release the DC, which is still held and is
  // released further down.
  _vwindowMSWForgetDCOwner(window, 0x30);
  EXPECT_EQ(recordOf(window)->dcOwners[2], 0u);
  EXPECT_EQ(recordOf(window)->dcOwners[3], 0x40u);

  // Slot 0 keeps its DC when released; the next request takes it again.
  vwindowReleaseMSWDC(window, dcs[0]);
  EXPECT_EQ(recordOf(window)->dcs[0], dcs[0]);
  EXPECT_FALSE(recordOf(window)->flags & vwindowMSW_DC0_TAKEN);
  // Slot 0 is the only free one here, and it hands back the very DC it kept.
  EXPECT_EQ(vwindowGetMSWDC(window, 0x60), dcs[0]);
  vwindowReleaseMSWDC(window, dcs[2]);
  // Slots after 0 give up their DC when released, so the same handle is no longer found and a
  // second release raises.
  EXPECT_EQ(recordOf(window)->dcs[2], nullptr);
  EXPECT_EQ(reached([&] { vwindowReleaseMSWDC(window, dcs[2]); }).cls, &vexModuleStateClass);
  // Slot 0 is taken again by 0x60 and slots 1 and 3 were never released, so the request lands in
  // slot 2.
  EXPECT_EQ(vwindowGetMSWDC(window, 0x70), recordOf(window)->dcs[2]);
  vwindow *unrealised = make(vwindowSTYLE_DEFAULT);
  EXPECT_EQ(reached([&] { vwindowGetMSWDC(unrealised, 1); }).cls, &vexArgClass);
  // Whole-window DCs never use slot 0.
  vwindow *whole = opened(vwindowSTYLE_DEFAULT);
  vwindowSetMSWWindowDC(whole, 1);
  // Slot 0 is free but passed over, so the first whole-window DC goes into slot 1.
  HDC dc = vwindowGetMSWDC(whole, 1);
  EXPECT_EQ(recordOf(whole)->dcs[1], dc);
  EXPECT_EQ(recordOf(whole)->dcs[0], nullptr);
  vwindowReleaseMSWDC(whole, dc);
}

}  // namespace
