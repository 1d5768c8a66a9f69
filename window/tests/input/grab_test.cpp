// The grab stack and its capture, the server grab, the automatic grab,
// cursor regions, the pointer and focus windows, warping, placement and
// the key dictionaries.
#include "window/tests/input/input_test.h"

namespace {

using namespace inputtest;

// Runs grabs, cursor regions and pointer calls on open windows and compares the toolkit's answers
// with what Win32 reports. For grabs three views are checked together: the top of the grab stack,
// the native capture and the grab bits in the window's record. They can disagree on purpose, since
// an entry may sit on the stack without holding the pointer. Cursor tests move the scripted mouse
// and pump messages, while the pointer tests set positions and focus directly.
class Grab : public InputTest {
 protected:
  vwindow *a = nullptr, *b = nullptr;
  // Called first by the tests that use a and b, which are null until then. The windows do not
  // overlap: a covers x 100 to 300 and b 400 to 600.
  void open() {
    a = recording(R(100, 100, 200, 150));
    b = recording(R(400, 100, 200, 150));
  }
  // Keeps only the grab bits. 0x2 alone is a stack entry without the pointer, and all three are
  // set during an automatic grab.
  static uint32_t flagsOf(vwindow *window) { return recordOf(window)->flags & 0x86; }
};

TEST_F(Grab, TheCaptureFollowsTheTopmostPointerGrab) {
  open();
  vwindowGrabPointer(a);
  vwindowGrabPointer(b);
  EXPECT_EQ(vwindowGetGrabWindow(), b);
  // Removes an entry from below the top, which must leave the capture where it is.
  vwindowUngrabPointer(a);
  EXPECT_EQ(GetCapture(), hwndOf(b));
  EXPECT_EQ(vwindowGetGrabWindow(), b);
  EXPECT_EQ(flagsOf(a), 0u);
  vwindowUngrabPointer(b);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(vwindowGetGrabWindow(), nullptr);
}

TEST_F(Grab, UngrabbingTheTopGivesTheCaptureBackBelow) {
  open();
  vwindowGrabPointer(a);
  vwindowGrabPointer(b);
  vwindowUngrabPointer(b);
  EXPECT_EQ(GetCapture(), hwndOf(a));
  EXPECT_EQ(vwindowGetGrabWindow(), a);
  vwindowUngrabPointer(a);
}

TEST_F(Grab, NograbOrdersTheStackWithoutEverCapturing) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("nograb"), vscribeLiteral("1"));
  open();
  vwindowGrabPointer(a);
  EXPECT_EQ(GetCapture(), nullptr);
  vwindowGrabPointer(b);
  // The grab window is read from the stack, not from GetCapture, so it is still right when nothing
  // is captured.
  EXPECT_EQ(vwindowGetGrabWindow(), b);
  vwindowUngrabPointer(b);
  EXPECT_EQ(vwindowGetGrabWindow(), a);
  _vwindowMSWBeginAutoGrab(a);
  EXPECT_EQ(GetCapture(), nullptr);
  _vwindowMSWEndAutoGrab(a);
  vwindowUngrabPointer(a);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(vwindowGetGrabWindow(), nullptr);
}

TEST_F(Grab, ModalWindowsTakeAnEntryWithoutThePointerUnlessModalgrab) {
  for (bool modalgrab : {false, true}) {
    SCOPED_TRACE(modalgrab ? "modalgrab" : "without modalgrab");
    if (modalgrab) {
      // The switch is read at start-up.
      _vwindowMSWShutdownNow();
      vprefSetString(vprefGetRoot(), vscribeLiteral("modalgrab"), vscribeLiteral("1"));
    }
    // Opening the modal window is what puts it on the stack; no grab call is made.
    vwindow *modal = recording(R(100, 100, 200, 150), vwindowSTATE_FOCUSABLE | vwindowSTATE_MODAL);
    EXPECT_EQ(vwindowGetGrabWindow(), modal);
    EXPECT_EQ(GetCapture(), modalgrab ? hwndOf(modal) : nullptr);
    // Without the pointer the entry is not a grab the caller may release, so the ungrab is refused
    // and closing the window has to remove it.
    if (!modalgrab) {
      Reached ungrab = reached([&] { vwindowUngrabPointer(modal); });
      EXPECT_EQ(ungrab.cls, &vexArgGrabClass);
      EXPECT_EQ(ungrab.message, "not grabbing");
    }
    vwindowClose(modal);
    EXPECT_EQ(vwindowGetGrabWindow(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(Grab, Refusals) {
  open();
  vwindowGrabPointer(a);
  Reached twice = reached([&] { vwindowGrabPointer(a); });
  EXPECT_EQ(twice.cls, &vexArgGrabClass);
  EXPECT_EQ(twice.message, "already grabbing");
  Reached notGrabbing = reached([&] { vwindowUngrabPointer(b); });
  EXPECT_EQ(notGrabbing.cls, &vexArgGrabClass);
  EXPECT_EQ(notGrabbing.message, "not grabbing");
  // The internal removal raises a different class from the public ungrab for the same missing
  // entry.
  EXPECT_EQ(reached([&] { _vwindowRemoveGrab(b); }).cls, &vexValueClass);
  // Made but not opened, which is checked as an error of its own.
  vwindow *closed = make(vwindowSTYLE_DEFAULT);
  EXPECT_EQ(reached([&] { vwindowGrabPointer(closed); }).cls, &vexArgNotOpenClass);
  vwindowUngrabPointer(a);
  // The stack is as it was before the refusals.
  EXPECT_EQ(vwindowGetGrabWindow(), nullptr);
}

TEST_F(Grab, TheServerGrabCountsAndRefusesBelowZero) {
  Reached below = reached([] { vwindowUngrabServer(); });
  EXPECT_EQ(below.cls, &vexArgGrabClass);
  EXPECT_EQ(below.message, "not grabbing");
  vwindowGrabServer();
  vwindowGrabServer();
  vwindowUngrabServer();
  // Two grabs and one release leave 1; the next release brings it to 0, and one more is refused
  // without going negative.
  EXPECT_EQ(_vwindowMSWServerGrabCount(), 1);
  vwindowUngrabServer();
  EXPECT_EQ(reached([] { vwindowUngrabServer(); }).cls, &vexArgGrabClass);
  EXPECT_EQ(_vwindowMSWServerGrabCount(), 0);
}

TEST_F(Grab, TheAutomaticGrabPutsBackWhatWasThere) {
  open();
  // Not on the stack: grabbed for the duration.
  _vwindowMSWBeginAutoGrab(a);
  EXPECT_EQ(flagsOf(a), 0x86u);
  EXPECT_EQ(GetCapture(), hwndOf(a));
  // Begins do not nest: the single end below undoes both.
  _vwindowMSWBeginAutoGrab(a);  // already active: nothing more
  _vwindowMSWEndAutoGrab(a);
  EXPECT_EQ(flagsOf(a), 0u);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(vwindowGetGrabWindow(), nullptr);

  // On the stack without the pointer (a modal entry): the capture only,
  // then the capture goes back to the window holding the pointer grab.
  vwindowGrabPointer(b);
  _vwindowMSWModalGrab(a);
  _vwindowMSWBeginAutoGrab(a);
  EXPECT_EQ(GetCapture(), hwndOf(a));
  EXPECT_EQ(flagsOf(a), 0x86u);
  _vwindowMSWEndAutoGrab(a);
  EXPECT_EQ(flagsOf(a), 0x2u);
  // The capture skips the top entry a, which has no pointer grab, and goes to b beneath it, while
  // a stays the grab window.
  EXPECT_EQ(GetCapture(), hwndOf(b));
  EXPECT_EQ(vwindowGetGrabWindow(), a);
  _vwindowMSWModalUngrab(a);
  vwindowUngrabPointer(b);
}

class Cursors : public InputTest {
 protected:
  // The cursor after the pointer moved to the window point (the window
  // gets WM_SETCURSOR).
  HCURSOR cursorAt(vwindow *window, int x, int y) {
    POINT point = screenPoint(window, x, y);
    // Cleared first, so a cursor left from an earlier call cannot pass for the answer.
    SetCursor(nullptr);
    platformTestMouseMove(point.x, point.y);
    pump();
    return GetCursor();
  }
};

TEST_F(Cursors, TheRegionAddedLaterWinsAndRemovalKeepsTheOrder) {
  vwindow *window = recording(R(100, 100, 200, 150));
  TestCursors &c = testCursors();
  // Three squares, each shifted by 10: the point (50, 50) lies in all of them and (5, 5) only in
  // the first.
  const vrect first = R(0, 0, 100, 100), second = R(10, 10, 100, 100), third = R(20, 20, 100, 100);
  vwindowAddCursorRect(window, c.cursors[0], &first);
  vwindowAddCursorRect(window, c.cursors[1], &second);
  vwindowAddCursorRect(window, c.cursors[2], &third);
  // Each region added locks its cursor once, and removing the region unlocks it.
  EXPECT_EQ(c.locked[0] + c.locked[1] + c.locked[2], 3);
  EXPECT_EQ(cursorAt(window, 50, 50), c.handles[2]);
  EXPECT_EQ(cursorAt(window, 5, 5), c.handles[0]);
  vwindowRemoveCursorRect(window, c.cursors[0], &first);
  EXPECT_EQ(c.locked[0], 0);
  EXPECT_EQ(cursorAt(window, 50, 50), c.handles[2]);
  // With the first and third gone the second shows, so taking out the bottom region did not
  // disturb the order of the rest.
  vwindowRemoveCursorRect(window, c.cursors[2], &third);
  EXPECT_EQ(cursorAt(window, 50, 50), c.handles[1]);
  // Outside every region: the window's own cursor (the arrow).
  EXPECT_EQ(cursorAt(window, 150, 120), LoadCursorA(nullptr, IDC_ARROW));
  // Blocked: only the window's block cursor.
  vwindowBlock(window);
  // The second region still covers this point, so blocking has to override it.
  EXPECT_EQ(cursorAt(window, 50, 50), LoadCursorA(nullptr, IDC_WAIT));
}

TEST_F(Cursors, MovingAndRefusals) {
  vwindow *window = recording(R(100, 100, 200, 150));
  TestCursors &c = testCursors();
  const vrect at = R(0, 0, 10, 10), moved = R(50, 50, 10, 10);
  vwindowAddCursorRect(window, c.cursors[0], &at);
  // A region is identified by its cursor and rectangle together, so after the move the old
  // rectangle no longer matches, nor does the right rectangle with another cursor.
  vwindowMoveCursorRect(window, c.cursors[0], &at, &moved);
  EXPECT_EQ(cursorAt(window, 55, 55), c.handles[0]);
  EXPECT_NE(cursorAt(window, 5, 5), c.handles[0]);
  EXPECT_EQ(reached([&] { vwindowRemoveCursorRect(window, c.cursors[0], &at); }).cls, &vexArgClass);
  EXPECT_EQ(reached([&] { vwindowMoveCursorRect(window, c.cursors[1], &moved, &at); }).cls, &vexArgClass);
  // More regions than the first room, each unlocked when its window goes.
  const vrect small = R(0, 0, 5, 5);
  // Identical regions are not merged: each of the six holds its own lock, and closing the window
  // has to release all seven.
  for (int i = 0; i < 6; ++i) vwindowAddCursorRect(window, c.cursors[1], &small);
  EXPECT_EQ(c.locked[1], 6);
  vwindowClose(window);
  EXPECT_EQ(c.locked[0] + c.locked[1], 0);
}

class Pointer : public InputTest {};

TEST_F(Pointer, TheWindowUnderThePointerIsTheRootOverAFrame) {
  vwindow *window = recording(R(100, 100, 200, 150));
  POINT inside = screenPoint(window, 10, 10);
  SetCursorPos(inside.x, inside.y);
  EXPECT_EQ(vwindowGetPointerWindow(), window);
  int x = 0, y = 0;
  vwindowGetPointerPosition(window, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 10);
  RECT outer;
  GetWindowRect(hwndOf(window), &outer);
  // Inside the window's outer rectangle but above its client area, so the point belongs to no
  // toolkit window but the root.
  SetCursorPos(outer.left + 20, outer.top + 3);  // the title bar
  EXPECT_EQ(vwindowGetPointerWindow(), vwindowGetRoot());
}

TEST_F(Pointer, WarpingWithAndWithoutAWindow) {
  vwindow *window = recording(R(100, 100, 200, 150));
  SetCursorPos(300, 300);
  // Without a window the offsets are relative and y points up: from (300, 300) to x 300 + 10 = 310
  // and y 300 - 10 = 290.
  vwindowWarpPointer(nullptr, 10, 10);
  POINT at;
  GetCursorPos(&at);
  EXPECT_EQ(at.x, 310);
  EXPECT_EQ(at.y, 290);
  // With a window the point is absolute in its own coordinates: y 30 of height 150 is client row
  // 150 - 30 - 1 = 119.
  vwindowWarpPointer(window, 20, 30);
  GetCursorPos(&at);
  POINT expected = screenPoint(window, 20, 30);
  EXPECT_EQ(at.x, expected.x);
  EXPECT_EQ(at.y, expected.y);
}

TEST_F(Pointer, TheFocusWindow) {
  vwindow *window = recording(R(100, 100, 200, 150));
  SetFocus(hwndOf(window));
  EXPECT_EQ(vwindowGetFocusWindow(), window);
  SetFocus(nullptr);
  EXPECT_EQ(vwindowGetFocusWindow(), nullptr);
}

TEST_F(Pointer, PlacementCentresAndKeepsTheFrameOnTheScreen) {
  vrect screen;
  vwindowGetScreenBounds(&screen);
  vwindow *anchor = recording(R(300, 200, 300, 200));
  vwindow *placed = recording(R(0, 0, 100, 80));
  vwindowPlace(placed, anchor, 6, 6);
  RECT a, p;
  GetWindowRect(hwndOf(anchor), &a);
  GetWindowRect(hwndOf(placed), &p);
  // The outer rectangles are compared, frame included. An odd difference in size cannot be centred
  // exactly, hence the tolerance of one pixel.
  EXPECT_NEAR((p.left + p.right) / 2.0, (a.left + a.right) / 2.0, 1.0);
  EXPECT_NEAR((p.top + p.bottom) / 2.0, (a.top + a.bottom) / 2.0, 1.0);
  // Centred on a window at the screen's corner: moved inside.
  vwindow *corner = recording(R(screen.width - 60, 0, 40, 40));
  // The corner window's middle is at width - 40, so a window 100 wide centred there would end at
  // width + 10, past the right edge even before its frame is added.
  vwindowPlace(placed, corner, 6, 6);
  GetWindowRect(hwndOf(placed), &p);
  EXPECT_LE(p.right, screen.width);
  EXPECT_GE(p.left, 0);
  EXPECT_LE(p.bottom, screen.height);
}

TEST_F(Pointer, KeyDictionariesAreMadeOnFirstUseAndLookedUpByKeyPlusOne) {
  vwindow *window = recording(R(100, 100, 200, 150));
  // Looking up before a dictionary exists answers null.
  EXPECT_EQ(vwindowLookupKeyItem(window, 0), nullptr);
  vdict *items = vwindowGetKeyItemDict(window);
  EXPECT_EQ(vwindowGetKeyItemDict(window), items);
  int item = 0;
  // Key 0 is stored under 1, so it does not become a null pointer as a dictionary key.
  vdictSet(items, reinterpret_cast<const void *>(static_cast<vword>(1)), &item);
  EXPECT_EQ(vwindowLookupKeyItem(window, 0), &item);
  vdict *commands = vwindowGetKeyCommandDict(window);
  ASSERT_NE(commands, nullptr);
  const vname *selector = vnameInternLiteral("Copy");
  uint32_t key = 0xFC630002u;  // Ctrl+Insert
  // The key's top bit is set, so it is negative as an int32_t and widens to 0xFFFFFFFFFC630002,
  // stored as 0xFFFFFFFFFC630003. Widening it unsigned would give a different dictionary key.
  vdictSet(commands, reinterpret_cast<const void *>(static_cast<vword>(static_cast<int64_t>(static_cast<int32_t>(key)) + 1)),
           selector);
  EXPECT_EQ(vwindowLookupKeyCommand(window, key), selector);
  EXPECT_EQ(vwindowLookupKeyCommand(window, 0x610000u), nullptr);
}

TEST_F(Pointer, TheTableWalkVisitsOpenWindows) {
  vwindow *one = recording(R(100, 100, 200, 150));
  vwindow *two = recording(R(400, 100, 200, 150));
  vwindowClose(two);
  uint32_t position = 0;
  // The walk keeps its whole state in position, which has to be initialised before the first step.
  _vwindowInitTableIterator(&position);
  std::vector<vwindow *> seen;
  vwindow *window = nullptr;
  while (_vwindowNextOpenWindow(&position, &window)) seen.push_back(window);
  // Only membership is checked, so the order of the walk is left open; the root counts as an open
  // window.
  EXPECT_NE(std::find(seen.begin(), seen.end(), one), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), two), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), vwindowGetRoot()), seen.end());
  // A walk that has ended stays ended when it is asked again.
  EXPECT_EQ(_vwindowNextOpenWindow(&position, &window), 0);
}

}  // namespace
