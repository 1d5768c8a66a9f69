// Realisation: owners and the task window, the parked popup, the window
// being created, client sizes after creation and moves, the root window,
// and what a failed creation leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace nativetest;

// Tests how toolkit windows get, share and lose their platform windows. Each test opens windows
// through the fixture and then asks Windows itself about owner, visibility and client size,
// comparing the answers with the toolkit's record. Popups that save what is under them share one
// parked platform window, so the order in which they open and close decides which handle each one
// gets. The creation tests watch the window procedure or make a platform call fail, and then check
// that no window is left marked as being created.
bool taskVisible() { return IsWindowVisible(vsysGetTaskWindow()) != 0; }

TEST_F(NativeTest, TheFirstFrameWindowHidesTheTaskWindowAndClosingTheLastShowsIt) {
  vwindowStartup();
  EXPECT_TRUE(taskVisible());
  vwindow *plain = opened(vwindowSTYLE_DEFAULT);
  EXPECT_TRUE(taskVisible());
  // A window without the frame style and without a leader falls to the task window, and opening it
  // does not hide that window.
  EXPECT_EQ(GetWindow(hwndOf(plain), GW_OWNER), vsysGetTaskWindow());
  vwindow *first = opened(vwindowSTYLE_FRAME | vwindowSTYLE_DEFAULT);
  EXPECT_FALSE(taskVisible());
  EXPECT_EQ(GetWindow(hwndOf(first), GW_OWNER), nullptr);
  vwindow *second = opened(vwindowSTYLE_FRAME | vwindowSTYLE_DEFAULT);
  // One frame window is still open, so the task window stays hidden until the second closes too.
  vwindowClose(first);
  EXPECT_FALSE(taskVisible());
  vwindowClose(second);
  EXPECT_TRUE(taskVisible());
  vwindowOpen(second);
  EXPECT_FALSE(taskVisible());
}

TEST_F(NativeTest, OwnedWindowsAreOwnedByTheirLeadersNativeWindow) {
  vwindow *leader = opened(vwindowSTYLE_DEFAULT);
  vwindow *framed = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, leader);
  EXPECT_EQ(GetWindow(hwndOf(framed), GW_OWNER), hwndOf(leader));
  EXPECT_TRUE(recordOf(framed)->style & WS_POPUP);
  EXPECT_FALSE(recordOf(framed)->flags & vwindowMSW_INDEPENDENT);
  vwindow *popup = opened(0, vwindowSTATE_SAVE_UNDER, leader);
  EXPECT_EQ(GetWindow(hwndOf(popup), GW_OWNER), hwndOf(leader));
  // The record names the root window as the owner to go back to; the popup gets that owner when it
  // is parked, as the next test shows.
  EXPECT_EQ(recordOf(popup)->restoreOwner, hwndOf(vwindowGetRoot()));
  // A leader without a native window: the root window owns it.
  vwindow *unopened = make(vwindowSTYLE_DEFAULT);
  vwindow *orphan = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, unopened);
  EXPECT_EQ(GetWindow(hwndOf(orphan), GW_OWNER), hwndOf(vwindowGetRoot()));
}

TEST_F(NativeTest, ASaveUnderPopupIsParkedHiddenAndLentToTheNextOwnedPopup) {
  vwindow *leader = opened(vwindowSTYLE_DEFAULT);
  vwindow *other = opened(vwindowSTYLE_DEFAULT);
  vwindow *popup = opened(0, vwindowSTATE_SAVE_UNDER, leader);
  HWND native = hwndOf(popup);
  EXPECT_TRUE(IsWindowVisible(native));
  vwindowClose(popup);
  EXPECT_EQ(_vwindowMSWParked(), native);
  EXPECT_FALSE(_vwindowMSWParkedLent());
  EXPECT_TRUE(IsWindow(native));
  EXPECT_FALSE(IsWindowVisible(native));
  EXPECT_EQ(GetWindow(native, GW_OWNER), hwndOf(vwindowGetRoot()));

  // The next owned popup (save-under or not) takes it, owned anew.
  vwindow *next = opened(0, 0, other, R(300, 200, 40, 30));
  // This popup has another leader than the first one, so reuse must change the owner as well as
  // the place and size.
  EXPECT_EQ(hwndOf(next), native);
  EXPECT_TRUE(_vwindowMSWParkedLent());
  EXPECT_EQ(GetWindow(native, GW_OWNER), hwndOf(other));
  // The handle now has to lead to the new toolkit window, not to the closed popup that had it
  // before.
  EXPECT_EQ(vwindowFindMSWWindow(native), next);
  EXPECT_TRUE(IsWindowVisible(native));

  // A second popup closed while the first is lent out is destroyed; the
  // lent one is parked again when it closes.
  vwindow *second = opened(0, vwindowSTATE_SAVE_UNDER, leader);
  // Kept before the close, so that IsWindow can still be asked about the handle afterwards.
  HWND secondNative = hwndOf(second);
  EXPECT_NE(secondNative, native);
  vwindowClose(second);
  EXPECT_FALSE(IsWindow(secondNative));
  vwindowClose(next);
  EXPECT_EQ(_vwindowMSWParked(), native);
  EXPECT_FALSE(_vwindowMSWParkedLent());
  EXPECT_FALSE(IsWindowVisible(native));
  // Once parked, the handle belongs to no toolkit window, so a lookup must find none.
  EXPECT_EQ(vwindowFindMSWWindow(native), nullptr);

  // While one is parked, another save-under popup that closes is destroyed.
  vwindow *third = opened(0, vwindowSTATE_SAVE_UNDER, leader);
  EXPECT_EQ(hwndOf(third), native);
  // The parked window is lent to the third popup at this point, so the fourth gets a platform
  // window of its own.
  vwindow *fourth = opened(0, vwindowSTATE_SAVE_UNDER, leader);
  HWND fourthNative = hwndOf(fourth);
  // The order matters: the third returns the parked window first, so the place is filled when the
  // fourth closes and that one's window is destroyed.
  vwindowClose(third);
  vwindowClose(fourth);
  EXPECT_EQ(_vwindowMSWParked(), native);
  EXPECT_FALSE(IsWindow(fourthNative));
  // Windows without an owner or not exactly WS_POPUP never take it.
  vwindow *framed = opened(vwindowSTYLE_DEFAULT, 0, leader);
  EXPECT_NE(hwndOf(framed), native);
}

struct Heard {
  vwindow *window;
  HWND hwnd;
  UINT message;
};
std::vector<Heard> &heard() {
  static std::vector<Heard> messages;
  return messages;
}
// Lives outside the test because the observer below captures nothing and could not reach a local
// variable.
vwindow *nested = nullptr;

TEST_F(NativeTest, CreationMessagesReachTheWindowBeingCreatedAndANestedCreationKeepsTheOuterOne) {
  vwindowStartup();
  vwindow *outer = make(vwindowSTYLE_DEFAULT);
  nested = make(vwindowSTYLE_DEFAULT);
  // Each message is noted before the nested window is realised, so the list keeps the order of
  // arrival, with the outer WM_CREATE ahead of the nested messages. The two conditions keep the
  // nested window from realising itself again and the outer one from realising it twice.
  _vwindowMSWObserveProcedure([](vwindow *window, HWND hwnd, UINT message) {
    heard().push_back({window, hwnd, message});
    // The outer window's WM_CREATE realises another window.
    if (message == WM_CREATE && window != nested && !nested->native) vwindowRealize(nested);
  });
  vwindowOpen(outer);
  _vwindowMSWObserveProcedure(nullptr);
  ASSERT_TRUE(nested->native);
  EXPECT_EQ(_vwindowMSWCreating(), nullptr);
  std::vector<UINT> outerMessages, nestedMessages;
  bool nestedDone = false, outerAfterNested = false;
  for (const Heard &h : heard()) {
    if (h.window == nested) {
      // These messages include ones sent before CreateWindowExA has returned, so the procedure
      // must already know which toolkit window the handle belongs to.
      EXPECT_EQ(h.hwnd, hwndOf(nested));
      nestedMessages.push_back(h.message);
      continue;
    }
    EXPECT_EQ(h.window, outer);
    EXPECT_EQ(h.hwnd, hwndOf(outer));
    outerMessages.push_back(h.message);
    // Set by the first outer message that follows a nested one. If that message is WM_SIZE, the
    // next line sees the flag in the same pass.
    if (!nestedMessages.empty()) nestedDone = true;
    if (nestedDone && h.message == WM_SIZE) outerAfterNested = true;
  }
  for (const std::vector<UINT> *messages : {&outerMessages, &nestedMessages}) {
    EXPECT_NE(std::find(messages->begin(), messages->end(), WM_NCCREATE), messages->end());
    EXPECT_NE(std::find(messages->begin(), messages->end(), WM_CREATE), messages->end());
  }
  // An outer WM_SIZE after the nested creation shows that the outer window was again the one being
  // created when the nested one was done.
  EXPECT_TRUE(outerAfterNested);
}

TEST_F(NativeTest, AFailedCreationLeavesNothingBehind) {
  vwindowStartup();
  // Counted after startup, so the root window is part of the baseline and its creation is not the
  // one that fails.
  int windows = platformTestWindowCount();
  vwindow *frame = make(vwindowSTYLE_FRAME | vwindowSTYLE_DEFAULT);
  platformTestFailNext("CreateWindowExA", 1, 0);
  EXPECT_EQ(reached([&] { vwindowOpen(frame); }).cls, &vexReturnNullClass);
  EXPECT_EQ(frame->native, nullptr);
  EXPECT_FALSE(vwindowIsOpen(frame));
  EXPECT_EQ(_vwindowMSWCreating(), nullptr);
  EXPECT_TRUE(taskVisible());
  EXPECT_EQ(platformTestWindowCount(), windows);
  // The single entry is the root window's; the failed frame must not have left one.
  EXPECT_EQ(_vwindowMSWTableFacts().count, 1u);
  // Only one failure was ordered, so the same toolkit window can now be opened, which shows that
  // the failed try did not spoil it.
  vwindowOpen(frame);
  EXPECT_TRUE(IsWindowVisible(hwndOf(frame)));
}

TEST_F(NativeTest, ClientAreasHaveTheWindowsSizeAfterCreationAndMoves) {
  vwindow *leader = opened(vwindowSTYLE_DEFAULT);
  // Opened and closed just to leave a parked window, which the owned case in the table then takes.
  vwindow *parkedFirst = opened(0, vwindowSTATE_SAVE_UNDER, leader);
  vwindowClose(parkedFirst);
  struct Case {
    const char *what;
    int style, state;
    bool owned;
  } cases[] = {
      {"framed", vwindowSTYLE_DEFAULT, 0, false},
      {"reused popup", 0, 0, true},  // takes the parked one
      {"popup", 0, 0, false},
      {"tool window", vwindowSTYLE_TOOL | vwindowSTYLE_DEFAULT, 0, false},
      {"modal dialog frame", vwindowSTYLE_DIALOG_FRAME | vwindowSTYLE_CAPTION, vwindowSTATE_MODAL, false},
  };
  for (const Case &c : cases) {
    vwindow *window = opened(c.style, c.state, c.owned ? leader : nullptr, R(50, 60, 123, 77));
    HWND hwnd = hwndOf(window);
    if (c.owned) {
      // The parked window is still reported while it is lent, so its handle can be compared with
      // the popup's.
      EXPECT_EQ(hwnd, _vwindowMSWParked()) << c.what;
    }
    EXPECT_EQ(clientSize(hwnd), R(0, 0, 123, 77)) << c.what;
    vwindowSetPosition(window, 70, 90);
    EXPECT_EQ(clientSize(hwnd), R(0, 0, 123, 77)) << c.what;
    vrect screen;
    vwindowGetScreenRect(window, &screen);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    EXPECT_EQ(origin.x, 70) << c.what;
    // The toolkit measures y upwards from the bottom of the 600-high screen, Windows downwards
    // from the top. The top edge is therefore at 600 - 90 - 77 = 433.
    EXPECT_EQ(origin.y, 600 - 90 - 77) << c.what;
    vwindowSetSize(window, 160, 120);
    EXPECT_EQ(clientSize(hwnd), R(0, 0, 160, 120)) << c.what;
    vwindowClose(window);
  }
}

TEST_F(NativeTest, TheRootWindowIsAHiddenScreenSizedWindowOwnedByTheTaskWindow) {
  vwindowStartup();
  vwindow *root = vwindowGetRoot();
  HWND hwnd = hwndOf(root);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(vwindowIsOpen(root));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), vsysGetTaskWindow());
  EXPECT_EQ(clientSize(hwnd), R(0, 0, 800, 600));
  EXPECT_EQ(root->rect, R(0, 0, 800, 600));
  vrect bounds;
  vwindowGetScreenBounds(&bounds);
  EXPECT_EQ(bounds, R(0, 0, 800, 600));
  EXPECT_EQ(vwindowGetMSWDepth(), 32);
  EXPECT_EQ(vwindowFindMSWWindow(hwnd), root);
}

TEST_F(NativeTest, ADisplayWithoutDeviceIndependentBitmapsCannotStart) {
  for (int missing : {RC_BITBLT, RC_BITMAP64, RC_DI_BITMAP}) {
    platformTestRemoveRasterCaps(missing);
    // The failed start must leave the toolkit stopped, or the next pass would not test a start at
    // all.
    EXPECT_EQ(reached([] { vwindowStartup(); }).cls, &vexModuleLimitClass) << missing;
    EXPECT_FALSE(vwindowIsStarted());
  }
  // A display without a palette is accepted. That startup succeeds here also means that this call
  // replaces the capabilities removed before and does not add to them.
  platformTestRemoveRasterCaps(RC_PALETTE);
  vwindowStartup();
  EXPECT_TRUE(vwindowIsStarted());
}

}  // namespace
