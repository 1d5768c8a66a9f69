// PlgBlt: which source pixel each destination pixel takes through the
// parallelogram, the mask, the clip, colour conversion and refusals.
#include <gtest/gtest.h>

#include <functional>

#include "platform/tests/gdi/canvas.h"

namespace {

// The tests paint a small source whose colours encode their own coordinates, send it through
// PlgBlt and compare the target with pixels worked out independently. White marks a target pixel
// that was left alone, which works because no source colour is white and a new canvas is expected
// to be white. The mapping test checks every target pixel; the others cover mask, clip, monochrome
// conversion and refusals on smaller targets.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A 3 x 2 source whose pixel (x, y) is RGB(10 + x, 20 + y, 30).
COLORREF sourceColour(int x, int y) { return RGB(10 + x, 20 + y, 30); }
// Fills one pixel at a time with its own solid brush, so a wrong mapping shows in the colour which
// source pixel was taken instead.
void paintSource(Canvas &source) {
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      HBRUSH brush = CreateSolidBrush(sourceColour(x, y));
      Selected<HBRUSH> selected(source.dc, brush);
      PatBlt(source.dc, x, y, 1, 1, PATCOPY);
    }
}

TEST(PlgBlt, EachPixelTakesTheSourcePixelUnderItsCentre) {
  struct Case {
    const char *what;
    // Where the source's upper-left, upper-right and lower-left corners land; the fourth corner
    // follows from these three.
    POINT corners[3];
    // The source coordinates are written even when the result is false, and then mean nothing.
    std::function<bool(int x, int y, int *sx, int *sy)> expected;  // false: left alone
  };
  const Case cases[] = {
      {"unchanged", {{4, 5}, {7, 5}, {4, 7}},
       [](int x, int y, int *sx, int *sy) {
         *sx = x - 4, *sy = y - 5;
         // Ranges are half open: the right and bottom edges of the parallelogram are not drawn.
         return x >= 4 && x < 7 && y >= 5 && y < 7;
       }},
      {"turned a quarter clockwise", {{6, 2}, {6, 5}, {4, 2}},
       [](int x, int y, int *sx, int *sy) {
         *sx = y - 2, *sy = 5 - x;
         // The source's columns run down and its rows run left: target (5, 2) takes source (0, 0)
         // and target (4, 4) takes (2, 1).
         return x >= 4 && x < 6 && y >= 2 && y < 5;
       }},
      {"mirrored", {{7, 5}, {4, 5}, {7, 7}},
       [](int x, int y, int *sx, int *sy) {
         *sx = 6 - x, *sy = y - 5;
         // Target column 6 takes source column 0 and column 4 takes column 2.
         return x >= 4 && x < 7 && y >= 5 && y < 7;
       }},
      {"twice as large", {{1, 1}, {7, 1}, {1, 5}},
       [](int x, int y, int *sx, int *sy) {
         *sx = (x - 1) / 2, *sy = (y - 1) / 2;
         // The limits are tested on x and y, not on the source coordinates: at x = 0 the division
         // (0 - 1) / 2 gives 0, which would look like a valid column.
         return x >= 1 && x < 7 && y >= 1 && y < 5;
       }},
      {"sheared", {{2, 1}, {5, 1}, {4, 3}},
       [](int x, int y, int *sx, int *sy) {
         // Row r of the source spans x from 2 + r to 5 + r; a centre's
         // offset (x + 0.5 - 2 - (y + 0.5 - 1)) is its column.
         *sy = y - 1, *sx = x - 2 - (y - 1);
         // In target row 2 the source row is 1 and the columns start at x = 3, so target (3, 2)
         // takes source (0, 1).
         return y >= 1 && y < 3 && *sx >= 0 && *sx < 3;
       }},
      {"turned by an odd angle and stretched", {{4, 0}, {9, 3}, {1, 5}},
       [](int x, int y, int *sx, int *sy) {
         // The centre (x + 0.5, y + 0.5) in the parallelogram's own axes,
         // exact in doubled units: source column floor(3 a), row floor(2 b).
         auto cross = [](long ax, long ay, long bx, long by) { return ax * by - ay * bx; };
         // C++ division rounds towards zero, so a centre just outside, such as -3 / 68, would give
         // column 0 and count as inside. Rounding down gives -1, which the range test rejects.
         auto floorDiv = [](long a, long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
         // The edges are (5, 3) and (-3, 5), whose cross product is 34, doubled to 68 to match the
         // doubled centre. For target (5, 4) the centre is (3, 9): column 3 * 42 / 68 gives 1 and
         // row 2 * 36 / 68 gives 1.
         long cx = 2 * x + 1 - 8, cy = 2 * y + 1, area = 2 * cross(5, 3, -3, 5);
         *sx = int(floorDiv(3 * cross(cx, cy, -3, 5), area));
         *sy = int(floorDiv(2 * cross(5, 3, cx, cy), area));
         return *sx >= 0 && *sx < 3 && *sy >= 0 && *sy < 2;
       }},
  };
  Canvas source(3, 2);
  paintSource(source);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh target for each case, so that pixels drawn by the case before cannot pass as this
    // one's.
    Canvas target(10, 8);
    ASSERT_TRUE(PlgBlt(target.dc, c.corners, source.dc, 0, 0, 3, 2, nullptr, 0, 0));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        int sx, sy;
        COLORREF want = c.expected(x, y, &sx, &sy) ? sourceColour(sx, sy) : kWhite;
        EXPECT_EQ(target.at(x, y), want) << "pixel " << x << "," << y;
      }
  }
}

TEST(PlgBlt, TheMaskTheClipAndMonochromeSourcesActAsInBitBlt) {
  Canvas source(3, 2);
  paintSource(source);
  const uint8_t bits[4] = {0xA0, 0, 0x40, 0};  // rows 101 and 010, padded to 16 bits
  HBITMAP mask = CreateBitmap(3, 2, 1, 1, bits);
  const POINT corners[3] = {{0, 0}, {3, 0}, {0, 2}};
  {
    // One column and one row larger than the parallelogram, so drawing past its edge would show.
    Canvas target(4, 3);
    ASSERT_TRUE(PlgBlt(target.dc, corners, source.dc, 0, 0, 3, 2, mask, 0, 0));
    // A '#' stands for a pixel that is no longer white, so the row repeats the mask's bits 101,
    // and the last column is outside the parallelogram.
    EXPECT_EQ(target.row(0, kWhite), "#.#.");
    EXPECT_EQ(target.row(1, kWhite), ".#..");
    EXPECT_EQ(target.at(2, 0), sourceColour(2, 0));
  }
  {
    Canvas target(4, 3);
    HRGN clip = CreateRectRgn(1, 0, 4, 3);
    SelectClipRgn(target.dc, clip);
    // SelectClipRgn works on a copy, so the region can go at once.
    DeleteObject(clip);
    ASSERT_TRUE(PlgBlt(target.dc, corners, source.dc, 0, 0, 3, 2, nullptr, 0, 0));
    // Column 0 is cut off by the clip and column 3 by the parallelogram's edge.
    EXPECT_EQ(target.row(0, kWhite), ".##.");
  }
  {
    // A monochrome source paints 0 in the text colour and 1 in the background colour.
    HDC bitsDc = CreateCompatibleDC(nullptr);
    // The mask bitmap now serves as the source, giving row 0 the bits 101.
    HGDIOBJ previous = SelectObject(bitsDc, mask);
    Canvas target(4, 3);
    SetTextColor(target.dc, RGB(255, 0, 0));
    SetBkColor(target.dc, RGB(0, 0, 255));
    ASSERT_TRUE(PlgBlt(target.dc, corners, bitsDc, 0, 0, 3, 2, nullptr, 0, 0));
    EXPECT_EQ(target.at(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(target.at(1, 0), RGB(255, 0, 0));
    // The bitmap must leave this DC before it can be deleted at the end of the test.
    SelectObject(bitsDc, previous);
    DeleteDC(bitsDc);
  }
  DeleteObject(mask);
}

TEST(PlgBlt, RefusesParallelogramsWithoutAreaAndEmptySources) {
  Canvas source(3, 2), target(4, 4);
  // The edges from the first corner are (2, 2) and (1, 1), whose cross product is 2 * 1 - 2 * 1 =
  // 0, so there is no area to map through.
  const POINT line[3] = {{0, 0}, {2, 2}, {1, 1}};
  const POINT good[3] = {{0, 0}, {3, 0}, {0, 2}};
  struct Case {
    const char *what;
    const POINT *corners;
    int width, height;
  };
  const Case cases[] = {{"corners on one line", line, 3, 2}, {"no corners", nullptr, 3, 2},
                        {"no width", good, 0, 2}, {"negative height", good, 3, -2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case so that the error code of the previous refusal cannot satisfy the
    // check.
    SetLastError(0);
    EXPECT_FALSE(PlgBlt(target.dc, c.corners, source.dc, 0, 0, c.width, c.height, nullptr, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  // All 4 x 4 pixels are still white after the four refusals.
  EXPECT_EQ(target.count(kWhite), 16) << "nothing drawn";
  EXPECT_FALSE(PlgBlt(nullptr, good, source.dc, 0, 0, 3, 2, nullptr, 0, 0));
}

}  // namespace
