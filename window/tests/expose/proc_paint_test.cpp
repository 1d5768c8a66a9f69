// The window procedure's painting and focus: an uncovered window's one
// expose (the bounds of what was uncovered, or exactly it), the deferred
// update painted when its message is dispatched, the native erase of the
// background, the palette flags, and handlers that throw out of the event
// loop without leaving a paint open or the focus silenced.
#include <algorithm>

#include "platform/gdi/gdi_testing.h"
#include "resource/prefs/vpref.h"
#include "window/tests/app/app_test.h"
#include "window/tests/expose/proc_test.h"

namespace {

using namespace proctest;

// Tests of single windows; those that need the three drag settings use Uncover instead.
class Painting : public ProcTest {};

// The toolkit rectangles (y up from the bottom of the client area) of a
// region given in screen coordinates, for a window.
std::vector<vrect> toolkitRects(vwindow *window, HRGN screenRegion) {
  HWND hwnd = hwndOf(window);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  // This shifts the caller's own region, which is in client coordinates from here on and no longer
  // fits the screen.
  OffsetRgn(screenRegion, -origin.x, -origin.y);
  std::vector<vrect> out;
  int height = window->rect.height;
  // The first call, without a buffer, returns the number of bytes needed. On failure it is 0, and
  // the result stays empty.
  DWORD size = GetRegionData(screenRegion, 0, nullptr);
  std::vector<unsigned char> bytes(size);
  auto *data = reinterpret_cast<RGNDATA *>(bytes.data());
  if (size && GetRegionData(screenRegion, size, data)) {
    const RECT *r = reinterpret_cast<const RECT *>(data->Buffer);
    // GDI counts y downwards and the toolkit upwards, so a rectangle's bottom edge gives its y. In
    // a client area 200 high, one from top 30 to bottom 50 gets y 150 and height 20.
    for (DWORD i = 0; i < data->rdh.nCount; ++i)
      out.push_back(R(r[i].left, height - r[i].bottom, r[i].right - r[i].left, r[i].bottom - r[i].top));
  }
  return out;
}

// The starting values lie beyond any coordinate used here, so the first rectangle replaces them
// all. An empty list would give a negative width and height; the caller has made sure of two
// rectangles.
vrect bounds(const std::vector<vrect> &rects) {
  int left = 1 << 20, bottom = 1 << 20, right = -(1 << 20), top = -(1 << 20);
  for (const vrect &r : rects) {
    left = std::min<int>(left, r.x);
    bottom = std::min<int>(bottom, r.y);
    right = std::max(right, r.x + r.width);
    top = std::max(top, r.y + r.height);
  }
  return R(left, bottom, right - left, top - bottom);
}

// Works on a copy and gives a fixed order, so that two lists can be compared without regard to the
// order in which the region code delivered them.
std::vector<vrect> sorted(std::vector<vrect> rects) {
  std::sort(rects.begin(), rects.end(), [](const vrect &a, const vrect &b) {
    return std::tie(a.y, a.x, a.width, a.height) < std::tie(b.y, b.x, b.width, b.height);
  });
  return rects;
}

// Full dragging with the lower window unfocused or focused, and full dragging turned off by the
// preference. Only the first expects the bounds; the other two expect the exact area.
enum class Drag { FullNoFocus, FullWithFocus, NoFullDrag };

class Uncover : public ProcTest, public ::testing::WithParamInterface<Drag> {};

// The top window moves off part of the lower one: the lower one gets one
// expose, and its damage is what was uncovered (full drag without the
// focus: the bounds of it).
TEST_P(Uncover, TheLowerWindowGetsOneExposeOfWhatWasUncovered) {
  Drag drag = GetParam();
  // Set before the test makes its windows, so that both are created with the preference in force.
  if (drag == Drag::NoFullDrag) vprefSetString(vprefGetRoot(), vscribeLiteral("nofulldrag"), vscribeLiteral("1"));
  vwindow *lower = shown(R(100, 200, 300, 200));
  vwindow *top = shown(R(250, 300, 200, 150));
  HWND lowerHwnd = hwndOf(lower), topHwnd = hwndOf(top);
  if (drag == Drag::FullWithFocus) {
    SetFocus(lowerHwnd);
    // Giving the lower window the focus also activates it and brings it to the front. The other
    // window is put back on top without activation, or there would be nothing to uncover.
    SetWindowPos(topHwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  pump();
  ASSERT_EQ(GetFocus() == lowerHwnd, drag == Drag::FullWithFocus);
  // Opening the windows and changing the focus also cause events and drawing; these are forgotten
  // so that the counts below cover the move alone.
  take(lower);
  take(top);
  draws().clear();

  RECT before, client;
  GetWindowRect(topHwnd, &before);
  GetClientRect(lowerHwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(lowerHwnd, &origin);
  // Moves the top window 60 right and 40 up, away from the lower one's upper right corner. Leaving
  // frames aside, this uncovers R(150, 140, 60, 60) and R(150, 100, 150, 40) of the lower window.
  // Their bounds are R(150, 100, 150, 100), which also take in the corner that is still covered.
  SetWindowPos(topHwnd, nullptr, before.left + 60, before.top - 40, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT after;
  GetWindowRect(topHwnd, &after);
  // What was uncovered: the lower client area under the old place, less the new.
  HRGN uncovered = CreateRectRgn(origin.x, origin.y, origin.x + client.right, origin.y + client.bottom);
  HRGN old = CreateRectRgn(before.left, before.top, before.right, before.bottom);
  HRGN now = CreateRectRgn(after.left, after.top, after.right, after.bottom);
  CombineRgn(uncovered, uncovered, old, RGN_AND);
  CombineRgn(uncovered, uncovered, now, RGN_DIFF);
  // Has to come after the regions are combined, because it moves the region off its screen
  // position, and before they are deleted.
  std::vector<vrect> exact = toolkitRects(lower, uncovered);
  for (HRGN region : {uncovered, old, now}) DeleteObject(region);
  // A single rectangle would equal its own bounds, and the exact and the bounding damage could not
  // be told apart.
  ASSERT_EQ(exact.size(), 2u) << "an L-shaped area";
  pump();

  std::vector<std::string> heardLower = take(lower);
  // Other events may be heard as well; only a second expose, such as one for each rectangle, would
  // be wrong.
  EXPECT_EQ(std::count(heardLower.begin(), heardLower.end(), "expose"), 1);
  std::vector<Draw> drawn = drawsOf(lower);
  ASSERT_EQ(drawn.size(), 1u);
  if (drag == Drag::FullNoFocus)
    EXPECT_EQ(drawn[0].clip, std::vector<vrect>{bounds(exact)});
  else
    EXPECT_EQ(sorted(drawn[0].clip), sorted(exact));
  // The lower window's client area, with what the top one covers of it:
  // the same whichever window is active.
  expectScreen("expose_uncover", RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
}

INSTANTIATE_TEST_SUITE_P(Drags, Uncover,
                         ::testing::Values(Drag::FullNoFocus, Drag::FullWithFocus, Drag::NoFullDrag),
                         [](const auto &info) {
                           // GoogleTest puts these into the test names, so they must be unique and
                           // made of letters and digits.
                           return info.param == Drag::FullNoFocus     ? "FullDragWithoutFocus"
                                  : info.param == Drag::FullWithFocus ? "FullDragWithFocus"
                                                                      : "NoFullDrag";
                         });

TEST_F(Painting, ADeferredUpdateIsPaintedWhenItsMessageIsDispatched) {
  vwindow *window = shown(R(100, 100, 200, 150));
  HWND hwnd = hwndOf(window);
  const vrect damaged = R(10, 20, 30, 40);
  vwindowInval(window, &damaged, 2);
  EXPECT_TRUE(drawsOf(window).empty()) << "nothing painted yet";
  MSG message;
  // The filter has the same message at both ends, so nothing else is taken from the queue, and the
  // drawing that follows can only come from this dispatch.
  ASSERT_TRUE(PeekMessageA(&message, hwnd, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  DispatchMessageA(&message);
  std::vector<Draw> drawn = drawsOf(window);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].clip, std::vector<vrect>{damaged});
  // Nothing may stay in the native update region, or Windows would ask for the same area to be
  // painted again.
  EXPECT_TRUE(updateRects(hwnd).empty());
  EXPECT_EQ(take(window), Strings{"expose"});
}

// WM_ERASEBKGND outside a paint: the background colour over the update
// region only, when the window erases natively; then an expose is pending.
TEST_F(Painting, TheNativeEraseFillsTheUpdateRegionWithTheBackground) {
  struct Case {
    const char *name;
    int state;          // of the window
    bool nativeErase;   // the record's flag
    bool erased, pending;
  } cases[] = {
      {"native erase", vwindowSTATE_FOCUSABLE, true, true, true},
      {"the expose erases", vwindowSTATE_FOCUSABLE, false, false, false},
      {"save-under: erased, nothing pending", vwindowSTATE_FOCUSABLE | vwindowSTATE_SAVE_UNDER, true, true, false},
  };
  int x = 100;
  for (const Case &c : cases) {
    vwindow *window = hearing(R(x, 100, 120, 100));
    // The windows stay open from case to case, so each is placed 200 further right. At a width of
    // 120 none covers the pixels of another.
    x += 200;
    window->state = static_cast<uint16_t>((window->state & ~0xFF) | c.state);
    // The components have 16 bits and the screen shows the high byte of each: 0x12FF becomes 0x12,
    // and 0xAB00 becomes 0xAB.
    vwindowSetBackground(window, apptest::rgb(0x12FF, 0xAB00, 0xFFFF));
    vwindowOpen(window);
    pump();
    HWND hwnd = hwndOf(window);
    // Both are set after the window has opened and painted, so that what the opening did to them
    // does not count.
    _vwindowMSWSetNativeErase(window, c.nativeErase);
    _vwindowMSWSetErasePending(window, 0);
    HDC dc = GetDC(hwnd);
    // The pixels are read beforehand because the two negative checks compare with what was there,
    // not with a known colour. With the invalid part at 20 by 20, (5, 5) lies inside it and (50,
    // 50) outside.
    const COLORREF inside = platformTestGetPixel(dc, 5, 5), outside = platformTestGetPixel(dc, 50, 50);
    RECT part{0, 0, 20, 20};
    InvalidateRect(hwnd, &part, TRUE);
    // The answer is 1 even when nothing was filled, which tells Windows that no further erasing is
    // needed.
    EXPECT_EQ(SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1) << c.name;
    EXPECT_EQ(platformTestGetPixel(dc, 5, 5), c.erased ? RGB(0x12, 0xAB, 0xFF) : inside) << c.name;
    EXPECT_EQ(platformTestGetPixel(dc, 50, 50), outside) << c.name << ": outside the update region";
    EXPECT_EQ(_vwindowMSWErasePendingCount(), c.pending ? 1 : 0) << c.name;
    ReleaseDC(hwnd, dc);
    ValidateRect(hwnd, nullptr);
    // The count above covers all windows, so an erase left pending here would be counted in the
    // next case.
    _vwindowMSWSetErasePending(window, 0);
  }
}

TEST_F(Painting, PaletteMessagesSetTheRealisedFlagAndDamageWhenItChanged) {
  vwindow *window = shown(R(100, 100, 200, 150));
  vwindow *other = shown(R(400, 100, 100, 100));
  HWND hwnd = hwndOf(window);
  // Created directly, with no vwindow behind it, although its class name comes from the toolkit.
  // Being foreign therefore cannot be told from the window class alone.
  HWND foreign = CreateWindowExA(0, _vwindowMSWClassName(1), "foreign", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(foreign, nullptr);
  struct Case {
    const char *name;
    UINT message;
    HWND cause;
    bool realizedBefore;
    bool realizedAfter;
    const char *damage;  // "": none; "listed": damage list only; "painted": painted at once
  } cases[] = {
      {"query, not realised", WM_QUERYNEWPALETTE, nullptr, false, true, "listed"},
      {"query, realised", WM_QUERYNEWPALETTE, nullptr, true, true, ""},
      {"changed by itself", WM_PALETTECHANGED, hwnd, false, false, ""},
      {"changed by another toolkit window, realised", WM_PALETTECHANGED, hwndOf(other), true, true, ""},
      {"changed by another toolkit window, not realised", WM_PALETTECHANGED, hwndOf(other), false, true, "listed"},
      {"changed by a foreign window", WM_PALETTECHANGED, foreign, true, false, "painted"},
      {"changed by another toolkit window, keep-realised off", WM_PALETTECHANGED, hwndOf(other), false, false,
       "painted"},
  };
  for (const Case &c : cases) {
    // The damage list, the native update region and the events heard are all emptied, since each
    // could make the previous case's damage look like this one's.
    _vwindowMSWClearDamage(window);
    ValidateRect(hwnd, nullptr);
    take(window);
    _vwindowMSWSetPaletteRealized(window, c.realizedBefore);
    EXPECT_EQ(SendMessageA(hwnd, c.message, reinterpret_cast<WPARAM>(c.cause), 0), 0) << c.name;
    EXPECT_EQ(_vwindowMSWPaletteRealized(window) != 0, c.realizedAfter) << c.name;
    // No message is pumped after the send, so an expose heard here was painted inside it. "listed"
    // requires the whole client area as the only rectangle.
    std::string damage = take(window) == Strings{"expose"} ? "painted"
                         : listOf(recordOf(window)->damage) == std::vector<vrect>{R(0, 0, 200, 150)} ? "listed"
                                                                                                     : "";
    EXPECT_EQ(damage, c.damage) << c.name;
  }
  DestroyWindow(foreign);
}

TEST_F(Painting, AnExposeHandlerThatThrowsLeavesThroughTheEventLoopAndTheNextPaintWorks) {
  vwindow *window = shown(R(100, 100, 200, 150));
  HWND hwnd = hwndOf(window);
  // The handler writes down its event before it raises, so the expose is still heard, but the
  // default handling, and with it the drawing, is not reached.
  throwing() = {veventUPDATE};
  InvalidateRect(hwnd, nullptr, FALSE);
  EXPECT_EQ(raised([] { veventProcessPending(0, 0); }), &vexArgClass);
  EXPECT_EQ(take(window), Strings{"expose"});
  // If the update region were still there, the same paint would come back and raise again each
  // time the queue was served.
  EXPECT_TRUE(updateRects(hwnd).empty()) << "the paint was over before the handler ran";
  throwing().clear();
  draws().clear();
  InvalidateRect(hwnd, nullptr, FALSE);
  veventProcessPending(0, 0);
  EXPECT_EQ(take(window), Strings{"expose"});
  // One drawing shows that the default handling was reached this time.
  EXPECT_EQ(drawsOf(window).size(), 1u);
}

TEST_F(Painting, AFocusHandlerThatThrowsLeavesThroughTheEventLoopAndTheNextFocusChangeWorks) {
  vwindow *a = shown(R(100, 100, 200, 150));
  vwindow *b = shown(R(400, 100, 200, 150));
  // The window opened last has the focus, so the click on the other one causes a real change of
  // focus.
  ASSERT_EQ(GetFocus(), hwndOf(b));
  // Clicks the middle of the client area, (100, 75) for these windows, converted to the screen
  // coordinates that the mouse works in.
  auto click = [](vwindow *window) {
    POINT centre{window->rect.width / 2, window->rect.height / 2};
    ClientToScreen(hwndOf(window), &centre);
    platformTestClick(centre.x, centre.y);
  };
  throwing() = {veventFOCUS_IN};
  click(a);
  EXPECT_EQ(raised([] { veventProcessPending(0, 0); }), &vexArgClass);
  EXPECT_EQ(take(b), (Strings{"focus-out", "leave"}));
  // Here "focus-in" was written down just before the handler raised. The other window had already
  // been told of its loss, so both sides heard the change.
  EXPECT_EQ(take(a), (Strings{"enter", "focus-in"}));
  throwing().clear();
  // The exception left the event loop early; what still waits from the first click is dispatched
  // now, so that it does not mix with the second.
  pump();
  take(a);
  click(b);
  veventProcessPending(0, 0);
  pump();
  EXPECT_EQ(GetFocus(), hwndOf(b));
  // If focus events had stayed silenced after the exception, "focus-out" would be missing here.
  EXPECT_EQ(take(a), (Strings{"focus-out", "leave"}));
  std::vector<std::string> heardB = take(b);
  // Only the first two events are compared, as more may follow them. The minimum keeps the range
  // valid when fewer than two were heard, so the test then fails by comparison.
  EXPECT_EQ(std::vector<std::string>(heardB.begin(), heardB.begin() + std::min<size_t>(2, heardB.size())),
            (Strings{"enter", "focus-in"}));
}

}  // namespace
