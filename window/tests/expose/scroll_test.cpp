// Scrolling realised windows: the strips a scroll uncovers, pending damage
// moving with the contents, pixels copied on the screen, and the part a copy
// could not fill because its source was covered; pictures of a scroll over a
// whole window and over one partly covered by another.
#include <string>
#include <vector>

#include "platform/testing.h"
#include "runtime/vregion.h"
#include "window/tests/expose/expose_test.h"

namespace {

using namespace exposetest;
using platform::gdi::Picture;

constexpr int kNoErase = 0x1, kIgnore = 0x8, kRecord = 0x10;
const vrect kWhole = R(0, 0, 200, 150);  // the painting windows' client area

// The points of a window of that size that the rectangles hold, row by row.
std::vector<bool> pointsOf(const std::vector<vrect> &rects, int width, int height) {
  std::vector<bool> in(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (const vrect &r : rects)
        if (vrectContainsPoint(&r, x, y)) in[static_cast<size_t>(y) * width + x] = true;
  return in;
}

class Scroll : public ExposeTest {
 protected:
  // The screen under the window's rectangle (screen coordinates).
  static RECT onScreen(vwindow *window) {
    RECT rect;
    GetWindowRect(hwndOf(window), &rect);
    return rect;
  }
  static Picture screen(const RECT &area) {
    const char *path = "screen.actual.png";
    Picture picture;
    EXPECT_TRUE(platformTestWriteScreenPng(&area, path));
    std::string error;
    EXPECT_TRUE(platform::gdi::pictureReadPng(path, picture, &error)) << error;
    return picture;
  }
  // A painting window 200 x 150 and a second one over its top right
  // corner, hiding client x 150-199, y 0-69 of the first; the screen area
  // under both.
  struct Covered {
    vwindow *window;
    RECT area;
  };
  Covered paintingCovered() {
    vwindow *window = painting(R(100, 100, 200, 150));
    vwindow *cover = painting(R(250, 180, 100, 100));
    RECT under = onScreen(window), over = onScreen(cover);
    return {window, RECT{std::min(under.left, over.left), std::min(under.top, over.top),
                         std::max(under.right, over.right), std::max(under.bottom, over.bottom)}};
  }
  // Exposes the window after a scroll: what the screen shows in the area
  // then (answered) must be what drawing the window whole at its new
  // position shows.
  static Picture exposedAsDrawnWhole(vwindow *window, const RECT &area) {
    EXPECT_EQ(expose(window), 1);
    Picture exposed = screen(area);
    drawWhole(window);
    EXPECT_TRUE(platform::gdi::picturesEqual(screen(area), exposed)) << "the scroll left what a whole draw shows";
    return exposed;
  }
  // Scrolls the window's contents (toolkit directions) and moves its
  // pattern with them, as a scrolled view does.
  static void scrollContents(vwindow *window, const vrect &rect, int dx, int dy, int flags) {
    scrolled()[window].x += dx;
    scrolled()[window].y -= dy;
    vwindowScroll(window, &rect, dx, dy, flags);
  }
};

TEST_F(Scroll, TheUncoveredStripsAreDamagedWithTheCallersFlagsAndNoneIsEmpty) {
  vwindow *window = painting(R(100, 100, 200, 150));
  const vrect area = R(20, 20, 100, 60);
  struct Case {
    const char *name;
    int dx, dy, flags;
    std::vector<vrect> damage, erase;
  } cases[] = {
      {"(0, 0): nothing", 0, 0, 0, {}, {}},
      {"right", 10, 0, 0, {R(20, 20, 10, 60)}, {R(20, 20, 10, 60)}},
      {"left", -10, 0, 0, {R(110, 20, 10, 60)}, {R(110, 20, 10, 60)}},
      {"up: the bottom uncovered", 0, 5, 0, {R(20, 20, 100, 5)}, {R(20, 20, 100, 5)}},
      {"down: the top uncovered", 0, -5, 0, {R(20, 75, 100, 5)}, {R(20, 75, 100, 5)}},
      {"both, no erase", 10, -5, kNoErase, {R(20, 20, 10, 60), R(20, 75, 100, 5)}, {}},
      {"one short of the width", 99, 0, 0, {R(20, 20, 99, 60)}, {R(20, 20, 99, 60)}},
      {"exactly the width", 100, 0, 0, {area}, {area}},
      {"beyond the width", 300, 0, kNoErase, {area}, {}},
      {"beyond both: the whole as two strips", -300, 200, kNoErase, {area, area}, {}},
      {"8: no strips", 10, 5, kIgnore, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    _vwindowMSWClearDamage(window);
    vwindowScroll(window, &area, c.dx, c.dy, c.flags | kRecord);
    EXPECT_EQ(listOf(recordOf(window)->damage), c.damage);
    EXPECT_EQ(listOf(recordOf(window)->erase), c.erase);
  }
}

TEST_F(Scroll, PendingDamageInsideTheRectangleMovesWithTheContentsAndIsClippedToIt) {
  const vrect area = R(0, 0, 100, 100);
  struct Case {
    const char *name;
    std::vector<vrect> before;
    int dx, dy;
    std::vector<vrect> after;
  } cases[] = {
      {"inside: moved", {R(5, 5, 10, 10)}, 10, 0, {R(15, 5, 10, 10)}},
      {"inside, up and left", {R(50, 50, 10, 10)}, -20, 30, {R(30, 80, 10, 10)}},
      {"moved partly out: clipped", {R(90, 10, 10, 10)}, 5, 0, {R(95, 10, 5, 10)}},
      {"across the edge: the inside part moves, the outside part stays", {R(95, 5, 10, 10)}, 10, 0,
       {R(100, 5, 5, 10)}},
      {"outside: untouched", {R(150, 150, 5, 5)}, 10, 10, {R(150, 150, 5, 5)}},
      {"moved wholly out: gone", {R(10, 10, 5, 5)}, 0, -50, {}},
      {"overlapping ones become one area", {R(10, 10, 20, 20), R(20, 20, 20, 20)}, 1, 1,
       {R(11, 11, 20, 20), R(21, 21, 20, 20)}},
      {"none", {}, 10, 10, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vwindowMSWRectList list;
    list.begin = list.end = list.inlineRects;
    list.limit = list.inlineRects + vwindowMSW_INLINE_RECTS;
    for (const vrect &r : c.before) {
      ASSERT_NE(list.end, list.limit);
      *list.end++ = r;
    }
    _vwindowScrollDamage(&list, &area, c.dx, c.dy);
    EXPECT_EQ(pointsOf(listOf(list), 200, 200), pointsOf(c.after, 200, 200));
    if (list.begin != list.inlineRects) vregionFree(list.begin);
  }
}

TEST_F(Scroll, AScrollMovesTheWindowsDamageListsBeforeAddingItsStrips) {
  vwindow *window = painting(R(100, 100, 200, 150));
  const vrect pending = R(40, 40, 10, 10);
  vwindowInval(window, &pending, kRecord);
  vwindowScroll(window, &kWhole, 0, 20, kRecord);
  EXPECT_EQ(listOf(recordOf(window)->damage), (std::vector<vrect>{R(40, 60, 10, 10), R(0, 0, 200, 20)}));
  EXPECT_EQ(listOf(recordOf(window)->erase), (std::vector<vrect>{R(40, 60, 10, 10), R(0, 0, 200, 20)}));
}

TEST_F(Scroll, NothingHappensForNoMoveOrAWindowThatDoesNotShow) {
  vwindow *window = painting(R(100, 100, 200, 150));
  RECT where = onScreen(window);
  Picture before = screen(where);
  const vrect pending = R(40, 40, 10, 10);
  vwindowInval(window, &pending, kRecord);
  vwindowScroll(window, &kWhole, 0, 0, 0);
  EXPECT_EQ(listOf(recordOf(window)->damage), std::vector<vrect>{pending});
  EXPECT_TRUE(updateRects(hwndOf(window)).empty());
  EXPECT_TRUE(platform::gdi::picturesEqual(screen(where), before));
  // Iconified: nothing moves and nothing is damaged.
  vwindowIconify(window);
  vwindowScroll(window, &kWhole, 10, 0, 0);
  EXPECT_EQ(listOf(recordOf(window)->damage), std::vector<vrect>{pending});
}

TEST_F(Scroll, BeyondTheRectangleNothingIsCopied) {
  vwindow *window = painting(R(100, 100, 200, 150));
  RECT where = onScreen(window);
  Picture before = screen(where);
  const vrect area = R(20, 20, 100, 60);
  vwindowScroll(window, &area, 0, -60, kRecord);
  EXPECT_TRUE(platform::gdi::picturesEqual(screen(where), before));
  EXPECT_EQ(listOf(recordOf(window)->damage), std::vector<vrect>{area});
}

TEST_F(Scroll, APartOfTheWindowScrollsAloneAndOnlyItsStripsAreRedrawn) {
  vwindow *window = painting(R(100, 100, 200, 150));
  RECT where = onScreen(window);
  Picture before = screen(where);
  const vrect area = R(20, 30, 120, 90);  // client: left 20, top 30, right 140, bottom 120
  vwindowScroll(window, &area, 7, 4, 0);
  EXPECT_EQ(expose(window), 1);
  Picture after = screen(where);
  // Outside the rectangle nothing changed; inside, the pixels moved by
  // (7, -4) on the screen.
  int changedOutside = 0, wrongInside = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      bool inside = x >= 20 && x < 140 && y >= 30 && y < 120;
      if (!inside) {
        changedOutside += after.at(x, y) != before.at(x, y);
        continue;
      }
      int fromX = x - 7, fromY = y + 4;
      if (fromX >= 20 && fromX < 140 && fromY >= 30 && fromY < 120) wrongInside += after.at(x, y) != before.at(fromX, fromY);
    }
  EXPECT_EQ(changedOutside, 0);
  EXPECT_EQ(wrongInside, 0);
  std::vector<Draw> drawn = drawsOf(window);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(pointsOf(drawn[0].clip, 200, 150), pointsOf({R(20, 30, 7, 90), R(20, 30, 120, 4)}, 200, 150))
      << "only the strips were drawn";
}

TEST_F(Scroll, GoldenAPlainScrollCopiesPixelsAndRedrawsTheStrips) {
  vwindow *window = painting(R(100, 100, 200, 150));
  scrollContents(window, kWhole, -23, 17, 0);
  expectGoldenPicture("scroll_plain", exposedAsDrawnWhole(window, onScreen(window)));
}

TEST_F(Scroll, GoldenAScrollOfAPartlyCoveredWindowRedrawsWhatItsCopyCouldNotFill) {
  Covered covered = paintingCovered();
  vwindow *window = covered.window;
  scrollContents(window, kWhole, -20, -6, 0);
  // Besides the strips (x 180-199 and y 0-5), the copy could not fill the
  // visible places whose source was hidden (x 130-179, y 6-75, less what is
  // hidden itself); it reported them and they are damaged without erase.
  std::vector<vrect> reported = {R(130, 74, 20, 70), R(150, 74, 30, 6)};
  std::vector<vrect> strips = {R(180, 0, 20, 150), R(0, 144, 200, 6)};
  std::vector<vrect> all = strips;
  all.insert(all.end(), reported.begin(), reported.end());
  EXPECT_EQ(pointsOf(listOf(recordOf(window)->damage), 200, 150), pointsOf(all, 200, 150));
  EXPECT_EQ(pointsOf(listOf(recordOf(window)->erase), 200, 150), pointsOf(strips, 200, 150));
  expectGoldenPicture("scroll_partly_covered", exposedAsDrawnWhole(window, covered.area));
}

TEST_F(Scroll, WhenTheReportedRegionCannotBeReadItsBoundingBoxIsRedrawn) {
  Covered covered = paintingCovered();
  vwindow *window = covered.window;
  platformTestFailNext("GetRegionData", 1, ERROR_NOT_ENOUGH_MEMORY);
  scrollContents(window, kWhole, -20, -6, 0);
  EXPECT_FALSE(platformTestFaultPending("GetRegionData"));
  // The reported region's box is the whole window: all of the destination
  // is damaged (without erase) besides the strips.
  std::vector<vrect> strips = {R(180, 0, 20, 150), R(0, 144, 200, 6)};
  EXPECT_EQ(pointsOf(listOf(recordOf(window)->damage), 200, 150), pointsOf({kWhole}, 200, 150));
  EXPECT_EQ(pointsOf(listOf(recordOf(window)->erase), 200, 150), pointsOf(strips, 200, 150));
  exposedAsDrawnWhole(window, covered.area);
}

}  // namespace
