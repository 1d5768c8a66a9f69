// The window procedure's frame messages: size limits, the frame
// calculation's redraw answer, the system menu as the window's style
// allows it, and a press on the caption of a window that may not move.
#include <algorithm>

#include "platform/menu.h"
#include "platform/process.h"
#include "window/tests/expose/proc_test.h"

namespace {

using namespace proctest;

// Adds nothing to ProcTest; the name groups the tests, which send the procedure a message directly
// and check its answer or what it wrote into the message's structure.
class Frame : public ProcTest {};

// Sends the question with ptMaxTrackSize at 100000, far above the limit of 8191, and the minimum
// at zero. A value within the limit afterwards was therefore written by the procedure and not left
// over from the input.
MINMAXINFO askSizes(HWND hwnd, POINT maxSize) {
  MINMAXINFO info{};
  info.ptMaxSize = maxSize;
  info.ptMaxTrackSize = {100000, 100000};
  SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

// The limits are set for the client area, while Windows asks about the outer size, so the frame is
// added before the cap. With a frame of 8 by 27 in total, the first case gives a minimum of 38 by
// 47, a maximum of 508 by 427, and lowers the offered 800 by 600 to that maximum. In the second
// case 9008 and 8217 both become 8191, and the offered size stays.
TEST_F(Frame, SizeLimitsCountTheFrameAndStayWithinWhatWindowsTakes) {
  struct Case {
    int minWidth, minHeight, maxWidth, maxHeight;
    POINT maxSize;      // offered by the platform
  } cases[] = {
      {30, 20, 500, 400, {800, 600}},
      {0, 0, 9000, 8190, {800, 600}},       // above 8191 with the frame: 8191
      {10, 10, 8191, 8191, {20000, 20000}},  // ptMaxSize lowered
      {40, 50, 100, 100, {90, 800}},          // lowered on one side only
  };
  for (const Case &c : cases) {
    vwindow *window = hearing(R(100, 100, 200, 150));
    vwindowSetMinSize(window, c.minWidth, c.minHeight);
    vwindowSetMaxSize(window, c.maxWidth, c.maxHeight);
    vwindowOpen(window);
    vwindowMSWRecord *record = recordOf(window);
    // The frame's thickness is read from the record, so the expected numbers hold for whatever
    // frame the platform gives this style.
    int sides = record->frameLeft + record->frameRight, ends = record->frameTop + record->frameBottom;
    // With a frame of no width, the test could not tell whether the procedure counts it.
    ASSERT_GT(sides, 0);
    MINMAXINFO info = askSizes(hwndOf(window), c.maxSize);
    int maxWidth = std::min(c.maxWidth + sides, 8191), maxHeight = std::min(c.maxHeight + ends, 8191);
    EXPECT_EQ(info.ptMaxTrackSize.x, maxWidth) << c.maxWidth;
    EXPECT_EQ(info.ptMaxTrackSize.y, maxHeight) << c.maxHeight;
    EXPECT_EQ(info.ptMinTrackSize.x, c.minWidth + sides);
    EXPECT_EQ(info.ptMinTrackSize.y, c.minHeight + ends);
    // Each axis is lowered by itself: in the last case a width of 90 stays, being under 100 plus
    // the frame, while the height of 800 drops to 100 plus the frame.
    EXPECT_EQ(info.ptMaxSize.x, std::min<LONG>(c.maxSize.x, maxWidth));
    EXPECT_EQ(info.ptMaxSize.y, std::min<LONG>(c.maxSize.y, maxHeight));
  }
}

TEST_F(Frame, APlatformResizeStopsAtTheMaximumSize) {
  vwindow *window = hearing(R(100, 100, 200, 150));
  vwindowSetMaxSize(window, 250, 160);
  vwindowOpen(window);
  HWND hwnd = hwndOf(window);
  RECT outer;
  GetWindowRect(hwnd, &outer);
  // Adding 300 to the outer size asks for a client area of 500 by 450, since the frame stays the
  // same. Both axes exceed the maximum of 250 by 160, so both must be cut.
  SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left + 300, outer.bottom - outer.top + 300,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(nativetest::clientSize(hwnd), R(0, 0, 250, 160));
  EXPECT_EQ(window->rect.width, 250);
  EXPECT_EQ(window->rect.height, 160);
}

// The whole client area is redrawn when the window moves and sizes at once
// (what stays of it cannot be kept in place).
TEST_F(Frame, TheFrameCalculationAsksForRedrawWhenMovedAndSized) {
  vwindow *window = shown(R(100, 100, 200, 150));
  HWND hwnd = hwndOf(window);
  struct Case {
    UINT flags;
    LRESULT redraw;
  } cases[] = {
      {0, WVR_HREDRAW | WVR_VREDRAW},
      {SWP_NOZORDER, WVR_HREDRAW | WVR_VREDRAW},
      {SWP_NOSIZE, 0},
      {SWP_NOMOVE, 0},
      {SWP_NOSIZE | SWP_NOMOVE, 0},
  };
  // The three rectangles and the position stay the same in every case; only the flags differ. The
  // expected redraw therefore follows from the absence of both SWP_NOSIZE and SWP_NOMOVE, not from
  // a comparison of old and new places.
  for (const Case &c : cases) {
    RECT outer;
    GetWindowRect(hwnd, &outer);
    WINDOWPOS position{hwnd, nullptr, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                       c.flags};
    NCCALCSIZE_PARAMS params{{outer, outer, outer}, &position};
    LRESULT answer = SendMessageA(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    // WVR_VALIDRECTS is in the mask so that an answer claiming valid rectangles fails too, even if
    // its redraw bits are right.
    EXPECT_EQ(answer & (WVR_HREDRAW | WVR_VREDRAW | WVR_VALIDRECTS), c.redraw) << c.flags;
  }
  // Without valid rectangles to compute, only the default answer.
  RECT outer;
  GetWindowRect(hwnd, &outer);
  // With FALSE as wParam, lParam points to a single RECT and not to NCCALCSIZE_PARAMS, so the
  // procedure must not look for a WINDOWPOS here.
  EXPECT_EQ(SendMessageA(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&outer)), 0);
}

// The system menu's entries as the window's style allows them: a string of
// the entries left, each "+" enabled or "-" grayed.
std::string systemMenu(HWND hwnd) {
  // FALSE asks for the window's own copy of the menu as it now stands; TRUE would reset it to the
  // default and lose the changes to be read.
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  std::string out;
  for (int at = 0; at < GetMenuItemCount(menu); ++at) {
    UINT id = GetMenuItemID(menu, at);
    // A separator has the identifier 0 and comes out as a bare "|", without a mark for enabled or
    // grayed.
    const char *name = id == SC_RESTORE ? "restore" : id == SC_MOVE ? "move" : id == SC_SIZE ? "size"
                       : id == SC_MINIMIZE ? "min" : id == SC_MAXIMIZE ? "max" : id == SC_CLOSE ? "close" : "|";
    if (!out.empty()) out += " ";
    out += name;
    if (id) out += GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED ? "-" : "+";
  }
  return out;
}

// A window that is not modal keeps all its entries and has the unusable ones grayed. A modal one
// with the dialog frame loses entries: "size" goes in each such case, and without either box only
// "move" and "close" remain. One box is enough to keep "restore", "min" and "max", with the
// missing box's entry grayed.
TEST_F(Frame, TheSystemMenuIsPreparedAsTheWindowsStyleAllows) {
  constexpr int kModal = vwindowSTATE_MODAL | vwindowSTATE_FOCUSABLE;
  constexpr int kDialog = vwindowSTYLE_CAPTION | vwindowSTYLE_MOVABLE | vwindowSTYLE_DIALOG_FRAME;
  struct Case {
    const char *name;
    int style, state;
    int command;  // ShowWindow before the menu opens, or 0
    const char *menu;
  } cases[] = {
      {"default", vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, 0, "restore- move+ size+ min+ max+ | close+"},
      {"close greyed", vwindowSTYLE_DEFAULT | vwindowSTYLE_CLOSE_GREYED, vwindowSTATE_FOCUSABLE, 0,
       "restore- move+ size+ min+ max+ | close-"},
      {"not movable", vwindowSTYLE_DEFAULT & ~vwindowSTYLE_MOVABLE, vwindowSTATE_FOCUSABLE, 0,
       "restore- move- size+ min+ max+ | close+"},
      {"dialog frame, not modal", kDialog, vwindowSTATE_FOCUSABLE, 0, "restore- move+ size- min- max- | close+"},
      {"modal dialog frame without boxes", kDialog, kModal, 0, "move+ close+"},
      {"modal dialog frame with both boxes", kDialog | vwindowSTYLE_ICONIFY_BOX | vwindowSTYLE_MAXIMIZE_BOX, kModal,
       0, "restore- move+ min+ max+ | close+"},
      {"modal, iconify box only", kDialog | vwindowSTYLE_ICONIFY_BOX, kModal, 0,
       "restore- move+ min+ max- | close+"},
      {"modal, maximised", kDialog | vwindowSTYLE_ICONIFY_BOX | vwindowSTYLE_MAXIMIZE_BOX, kModal,
       SW_SHOWMAXIMIZED, "restore+ move- min+ max- | close+"},
  };
  for (const Case &c : cases) {
    vwindow *window = hearing(R(100, 100, 200, 150), c.style);
    // Only the low byte of the state is replaced and the higher bits are kept. This comes before
    // vwindowOpen so that the window opens already modal where the case asks for it.
    window->state = static_cast<uint16_t>((window->state & ~0xFF) | c.state);
    vwindowOpen(window);
    HWND hwnd = hwndOf(window);
    if (c.command) ShowWindow(hwnd, c.command);
    ASSERT_TRUE(platformTestOpenSystemMenu(hwnd));
    EXPECT_EQ(systemMenu(hwnd), c.menu) << c.name;
    vwindowClose(window);
  }
}

TEST_F(Frame, APressOnTheCaptionMovesOnlyAMovableWindow) {
  for (bool movable : {true, false}) {
    // For a movable window the mask is ~0, which leaves the style whole; otherwise the one bit is
    // taken out.
    int style = vwindowSTYLE_DEFAULT & ~(movable ? 0 : vwindowSTYLE_MOVABLE);
    vwindow *window = shown(R(100, 100, 200, 150), style);
    HWND hwnd = hwndOf(window);
    RECT before;
    GetWindowRect(hwnd, &before);
    // The point lies 40 pixels in from the left edge and near the middle of the caption's height:
    // with a caption of 18 pixels, 11 below the window's top.
    int x = before.left + 40, y = before.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2;
    POINT at{x, y};
    // Proves that the point is on the caption for both windows. Without it, the unmovable window
    // could pass merely because the press missed.
    ASSERT_EQ(SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTCAPTION);
    platformTestMouseMove(x, y);
    platformTestMouseButton(0, true);
    platformTestMouseMove(x + 30, y + 20);
    platformTestMouseButton(0, false);
    pump();
    RECT after;
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.left - before.left, movable ? 30 : 0) << movable;
    EXPECT_EQ(after.top - before.top, movable ? 20 : 0) << movable;
    // Enter, leave and focus events are filtered out by takeChanges. The whole drag must give one
    // configure event, and a window that stayed put must give none.
    EXPECT_EQ(takeChanges(window), movable ? Strings{"configure 5"} : Strings{}) << movable;
    vwindowClose(window);
  }
}

}  // namespace
