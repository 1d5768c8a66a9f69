// Pens and shapes: which pixels each call paints, edge by edge.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "platform/testing.h"
#include "platform/tests/gdi/canvas.h"

namespace {

// Draws with GDI pens and shape calls on small canvases and reads the pixels back. Expected
// results are bounding boxes of the ink, rows spelled as strings, pixel counts, or a second canvas
// painted another way. Several tests draw with R2_NOT, which turns a pixel painted twice back to
// its old colour, so overlaps show up as well as gaps. The last test checks pen creation instead:
// which arguments are refused, what GetObjectA reports, and that no GDI object is left behind.
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// The brush only has to live for the call, since ExtCreatePen reads it there and the pen does not
// refer back to it. The default count of 0 with no lengths suits everything but PS_USERSTYLE,
// which needs both. The caller owns the returned pen.
HPEN geometricPen(DWORD style, DWORD width, DWORD count = 0, const DWORD *lengths = nullptr) {
  LOGBRUSH brush{BS_SOLID, kBlack, 0};
  return ExtCreatePen(PS_GEOMETRIC | style, width, &brush, count, lengths);
}

// The width is fixed at 1 because a cosmetic pen of any other width is refused, as the test of pen
// creation below checks with width 2.
HPEN cosmeticPen(DWORD style, DWORD count = 0, const DWORD *lengths = nullptr) {
  LOGBRUSH brush{BS_SOLID, kBlack, 0};
  return ExtCreatePen(PS_COSMETIC | style, 1, &brush, count, lengths);
}

// RECT has no operator== of its own, so the four sides are compared one by one.
bool sameRect(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Spells a box for failure messages, with right and bottom exclusive: {2, 3, 9, 4} becomes
// "[2,3)-(9,4)".
std::string text(const RECT &r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// A line omits its end point, so which end is missing depends on the direction: from x = 2 to 9 it
// paints columns 2 to 8, from 9 to 2 it paints 9 down to 3. Rectangle(2, 3, 12, 9) paints columns
// 2 to 11 and rows 3 to 8 with a pen; with NULL_PEN the inside loses one more column and row,
// which gives {2, 3, 11, 8}.
TEST(Shapes, RightAndBottomEdgesAndLastPixelsAreExcluded) {
  struct Case {
    const char *name;
    HGDIOBJ pen;  // null: the null pen
    std::function<void(HDC)> draw;
    RECT ink;
  };
  // The pens are made while this table is built, before any canvas exists, and stay alive until
  // the loop below has drawn with them.
  const Case cases[] = {
      {"line right", nullptr, [](HDC dc) { MoveToEx(dc, 2, 3, nullptr), LineTo(dc, 9, 3); }, {2, 3, 9, 4}},
      {"line left", nullptr, [](HDC dc) { MoveToEx(dc, 9, 3, nullptr), LineTo(dc, 2, 3); }, {3, 3, 10, 4}},
      {"line down", nullptr, [](HDC dc) { MoveToEx(dc, 4, 2, nullptr), LineTo(dc, 4, 12); }, {4, 2, 5, 12}},
      {"diagonal", nullptr, [](HDC dc) { MoveToEx(dc, 2, 2, nullptr), LineTo(dc, 8, 8); }, {2, 2, 8, 8}},
      {"steep", nullptr, [](HDC dc) { MoveToEx(dc, 5, 1, nullptr), LineTo(dc, 7, 11); }, {5, 1, 8, 11}},
      {"zero length", nullptr, [](HDC dc) { MoveToEx(dc, 5, 5, nullptr), LineTo(dc, 5, 5); }, {0, 0, 0, 0}},
      {"polyline",
       nullptr,
       [](HDC dc) {
         // Column 12 is painted by the second segment, so the box's right is 13. The last point
         // (12, 9) is left out, so the box's bottom is 9 and not 10.
         POINT p[3] = {{2, 2}, {12, 2}, {12, 9}};
         Polyline(dc, p, 3);
       },
       {2, 2, 13, 9}},
      {"rectangle", nullptr, [](HDC dc) { Rectangle(dc, 2, 3, 12, 9); }, {2, 3, 12, 9}},
      {"reversed rectangle", nullptr, [](HDC dc) { Rectangle(dc, 12, 9, 2, 3); }, {2, 3, 12, 9}},
      {"rectangle, null pen", GetStockObject(NULL_PEN), [](HDC dc) { Rectangle(dc, 2, 3, 12, 9); }, {2, 3, 11, 8}},
      {"one-pixel rectangle", nullptr, [](HDC dc) { Rectangle(dc, 4, 4, 5, 5); }, {4, 4, 5, 5}},
      {"ellipse", nullptr, [](HDC dc) { Ellipse(dc, 2, 3, 12, 9); }, {2, 3, 12, 9}},
      {"ellipse, null pen", GetStockObject(NULL_PEN), [](HDC dc) { Ellipse(dc, 2, 3, 12, 9); }, {2, 3, 11, 8}},
      {"round rectangle", nullptr, [](HDC dc) { RoundRect(dc, 2, 3, 14, 11, 6, 4); }, {2, 3, 14, 11}},
      {"polygon",
       nullptr,
       [](HDC dc) {
         // Polygon closes its outline, so the pen paints the vertices at x = 12 and y = 9 too and
         // the box ends at 13 and 10, one further than Rectangle's would with the same numbers.
         POINT p[4] = {{2, 3}, {12, 3}, {12, 9}, {2, 9}};
         Polygon(dc, p, 4);
       },
       {2, 3, 13, 10}},
      {"polygon, null pen",
       GetStockObject(NULL_PEN),
       [](HDC dc) {
         // Without a pen only the inside is painted, and it excludes the right and bottom edges:
         // the same points now end at 12 and 9.
         POINT p[4] = {{2, 3}, {12, 3}, {12, 9}, {2, 9}};
         Polygon(dc, p, 4);
       },
       {2, 3, 12, 9}},
      // Wide lines from (10, 10) to (30, 10), 5 pixels wide.
      {"flat cap", geometricPen(PS_ENDCAP_FLAT, 5),
       [](HDC dc) { MoveToEx(dc, 10, 10, nullptr), LineTo(dc, 30, 10); }, {10, 8, 30, 13}},
      {"square cap", geometricPen(PS_ENDCAP_SQUARE, 5),
       [](HDC dc) { MoveToEx(dc, 10, 10, nullptr), LineTo(dc, 30, 10); }, {8, 8, 33, 13}},
      {"round cap", geometricPen(PS_ENDCAP_ROUND, 5),
       [](HDC dc) { MoveToEx(dc, 10, 10, nullptr), LineTo(dc, 30, 10); }, {8, 8, 33, 13}},
      {"wide rectangle inside its frame", CreatePen(PS_INSIDEFRAME, 5, kBlack),
       [](HDC dc) { Rectangle(dc, 4, 4, 24, 20); }, {4, 4, 24, 20}},
      {"wide ellipse inside its frame", CreatePen(PS_INSIDEFRAME, 4, kBlack),
       [](HDC dc) { Ellipse(dc, 4, 4, 24, 20); }, {4, 4, 24, 20}},
  };
  for (const Case &c : cases) {
    Canvas canvas(40, 24);
    // A null entry draws with the stock BLACK_PEN; the cases without an outline name NULL_PEN
    // themselves.
    HGDIOBJ oldPen = SelectObject(canvas.dc, c.pen ? c.pen : GetStockObject(BLACK_PEN));
    // A black brush makes the inside count as ink along with the outline.
    HGDIOBJ oldBrush = SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
    c.draw(canvas.dc);
    SelectObject(canvas.dc, oldBrush);
    SelectObject(canvas.dc, oldPen);
    // The old pen has to be selected again before this, because GDI does not delete a pen while a
    // DC holds it. The stock NULL_PEN comes through here as well and is needed again by a later
    // case; deleting a stock object leaves it usable.
    if (c.pen) DeleteObject(c.pen);
    RECT ink = canvas.inkBox();
    EXPECT_TRUE(sameRect(ink, c.ink)) << c.name << ": " << text(ink) << " instead of " << text(c.ink);
  }
}

// Each polyline of PolyPolyline is drawn on its own, without its last
// point and without a line to the next one; one short polyline refuses
// the whole call.
TEST(Shapes, PolyPolylineDrawsEachPolylineApart) {
  // The counts below split these points two, two and three: a line to the right, a line down, and
  // a corner.
  const POINT points[7] = {{2, 2}, {9, 2}, {4, 5}, {4, 12}, {10, 9}, {14, 9}, {14, 13}};
  Canvas canvas(16, 14);
  const DWORD counts[3] = {2, 2, 3};
  ASSERT_TRUE(PolyPolyline(canvas.dc, points, counts, 3));
  EXPECT_EQ(canvas.row(2), "..#######.......");
  EXPECT_EQ(canvas.row(5), "....#...........");
  // This row crosses two polylines: column 4 belongs to the second, columns 10 to 14 to the third.
  // A line joining the second's end to the third's start would add ink between them.
  EXPECT_EQ(canvas.row(9), "....#.....#####.");
  EXPECT_EQ(canvas.row(12), "..............#.");
  EXPECT_EQ(canvas.row(13), "................");
  // Columns 2 to 8 make the first 7, rows 5 to 11 the second. The corner gives columns 10 to 13,
  // then rows 9 to 12 of column 14. The three polylines share no pixel, so the sum is exact.
  EXPECT_EQ(canvas.count(kBlack), 7 + 7 + 4 + 4);
  Canvas untouched(16, 14);
  // The polyline of one point stands second, after a valid one. The blank canvas checked below
  // therefore shows that all the counts are tested before anything is drawn.
  const DWORD shortOne[3] = {2, 1, 3};
  // Clears the error code, so that one left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  EXPECT_FALSE(PolyPolyline(untouched.dc, points, shortOne, 3));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(untouched.count(kBlack), 0);
}

TEST(Shapes, OutlineAndInsideAreDisjointAndFillTheFigure) {
  // The pen on the edge, the brush strictly inside; a row across the middle.
  Canvas canvas(20, 12);
  // Pen and brush get different colours so that the row can tell them apart.
  Selected<HPEN> pen(canvas.dc, CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
  Selected<HBRUSH> brush(canvas.dc, CreateSolidBrush(RGB(0, 0, 255)));
  Rectangle(canvas.dc, 2, 2, 12, 10);
  // This only shows that columns 2 to 11 are painted, by either tool. The string built next
  // separates pen from brush: the pen at columns 2 and 11, the brush at the eight between.
  EXPECT_EQ(canvas.row(5, kWhite, '?'), "..??????????........");
  std::string middle;
  for (int x = 0; x < 14; ++x)
    middle += canvas.at(x, 5) == RGB(255, 0, 0) ? 'p' : canvas.at(x, 5) == RGB(0, 0, 255) ? 'b' : '.';
  EXPECT_EQ(middle, "..pbbbbbbbbp..");
}

TEST(Shapes, EllipsesAreSymmetricAndTouchTheirBox) {
  // Every size up to 24 x 24: outline and inside together cover a shape
  // symmetric both ways that reaches all four sides, and the null pen's
  // fill of the next larger box is exactly that shape.
  for (int w = 1; w <= 24; ++w)
    for (int h = 1; h <= 24; ++h) {
      // The largest box ends at x = 27 and y = 28, so 30 by 30 pixels hold every size.
      Canvas outlined(30, 30, true), filled(30, 30, true);
      SelectObject(outlined.dc, GetStockObject(BLACK_BRUSH));
      Ellipse(outlined.dc, 2, 3, 2 + w, 3 + h);
      SelectObject(filled.dc, GetStockObject(BLACK_BRUSH));
      SelectObject(filled.dc, GetStockObject(NULL_PEN));
      // Without a pen the fill stops one column and one row short of the box, so a box larger by
      // one each way gives the same w by h shape. For w = h = 1, the 2 by 2 box fills the single
      // pixel (2, 3).
      Ellipse(filled.dc, 2, 3, 3 + w, 4 + h);
      RECT ink = outlined.inkBox();
      // The assertion ends the test at the first bad size, which the message names; otherwise one
      // fault could report thousands of pixels.
      ASSERT_TRUE(sameRect(ink, RECT{2, 3, 2 + w, 3 + h})) << w << "x" << h << ": " << text(ink);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Column x is mirrored at w - 1 - x and row y at h - 1 - y. In an odd size the middle
          // one is compared with itself.
          COLORREF p = outlined.at(2 + x, 3 + y);
          ASSERT_EQ(p, outlined.at(2 + w - 1 - x, 3 + y)) << w << "x" << h << " at " << x << "," << y;
          ASSERT_EQ(p, outlined.at(2 + x, 3 + h - 1 - y)) << w << "x" << h << " at " << x << "," << y;
          ASSERT_EQ(p, filled.at(2 + x, 3 + y)) << w << "x" << h << " at " << x << "," << y;
        }
    }
}

TEST(Shapes, DashPatternsRunAlongTheLine) {
  const DWORD lengths[3] = {2, 3, 4};
  struct Case {
    const char *name;
    HPEN pen;
    // The background mode matters only for the gaps of cosmetic pens. The geometric cases run with
    // OPAQUE too, yet their rows expect '.' in the gaps.
    int mode;
    std::string row;  // 'b' pen, 'y' background colour, '.' untouched
  } cases[] = {
      // An odd list is used twice over: 2 on, 3 off, 4 on, 2 off, 3 on, 4 off.
      {"user style", cosmeticPen(PS_USERSTYLE, 3, lengths), TRANSPARENT, "bb...bbbb..bbb....bb...bbbb..bbb....bb.."},
      {"alternate", cosmeticPen(PS_ALTERNATE), TRANSPARENT, "b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b."},
      {"dot, opaque", CreatePen(PS_DOT, 1, kBlack), OPAQUE, "bbbyyybbbyyybbbyyybbbyyybbbyyybbbyyybbby"},
      {"dash", CreatePen(PS_DASH, 1, kBlack), TRANSPARENT, "bbbbbbbbbbbbbbbbbb......bbbbbbbbbbbbbbbb"},
      {"geometric user style", geometricPen(PS_USERSTYLE, 1, 3, lengths), OPAQUE,
       "bb...bbbb..bbb....bb...bbbb..bbb....bb.."},
      {"wide dashes", geometricPen(PS_USERSTYLE | PS_ENDCAP_FLAT, 3, 3, lengths), OPAQUE,
       "bb...bbbb..bbb....bb...bbbb..bbb....bb.."},
  };
  for (Case &c : cases) {
    Canvas canvas(40, 8);
    SetBkColor(canvas.dc, RGB(255, 255, 0));
    SetBkMode(canvas.dc, c.mode);
    Selected<HPEN> pen(canvas.dc, c.pen);
    MoveToEx(canvas.dc, 0, 4, nullptr);
    // The end point is not painted, so the line has to run to x = 40 for column 39 to be reached.
    LineTo(canvas.dc, 40, 4);
    std::string row;
    for (int x = 0; x < 40; ++x)
      row += canvas.at(x, 4) == kBlack ? 'b' : canvas.at(x, 4) == RGB(255, 255, 0) ? 'y' : '.';
    EXPECT_EQ(row, c.row) << c.name;
  }
  // The pattern runs on from segment to segment, and starts afresh with
  // every call.
  Canvas canvas(40, 20);
  SetBkMode(canvas.dc, TRANSPARENT);
  Selected<HPEN> pen(canvas.dc, cosmeticPen(PS_USERSTYLE, 3, lengths));
  // The first segment paints seven pixels, numbers 0 to 6 of the pattern, and leaves its end to
  // the second. The corner is thus number 7, in the middle of the run of four, so only two black
  // pixels follow before the next gap.
  POINT corner[3] = {{0, 0}, {7, 0}, {7, 19}};
  Polyline(canvas.dc, corner, 3);
  std::string down;
  for (int y = 0; y < 19; ++y) down += canvas.at(7, y) == kBlack ? 'b' : '.';
  EXPECT_EQ(down, "bb..bbb....bb...bbb") << "the corner pixel is the 8th of the pattern";
  // Two LineTo calls of six pixels give "##...#" twice. Had the pattern run on, the second would
  // begin at pixel 6 of it and read "###..#".
  MoveToEx(canvas.dc, 20, 10, nullptr);
  LineTo(canvas.dc, 26, 10);
  LineTo(canvas.dc, 32, 10);
  EXPECT_EQ(canvas.row(10).substr(20, 12), "##...###...#");
}

// A jittered grid cut into triangles: drawn one by one with R2_NOT, each
// pixel of the whole is inverted exactly once.
TEST(Shapes, AdjacentPolygonsNeitherOverlapNorLeaveGaps) {
  // A fixed seed gives the same grid on every run, and the C++ standard fixes this generator's
  // output, so a failure can be repeated anywhere.
  std::mt19937 random(24);
  constexpr int kCells = 6, kStep = 14;
  // Six cells a side need seven rows and columns of corners.
  POINT grid[kCells + 1][kCells + 1];
  for (int j = 0; j <= kCells; ++j)
    for (int i = 0; i <= kCells; ++i) {
      // Points on the border stay in place, so the triangles together fill an exact square that
      // can be drawn as one polygon.
      bool edge = i == 0 || j == 0 || i == kCells || j == kCells;
      int jitter = edge ? 0 : 5;
      // The remainder is 0 to 10, less 5 gives a shift of -5 to 5. The braces fix the order of the
      // two draws, x before y, which keeps the grid the same under any compiler.
      grid[j][i] = POINT{LONG(4 + i * kStep + (jitter ? int(random() % 11) - jitter : 0)),
                         LONG(4 + j * kStep + (jitter ? int(random() % 11) - jitter : 0))};
    }
  Canvas pieces(100, 100, true), whole(100, 100, true);
  for (HDC dc : {pieces.dc, whole.dc}) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    // Inverting makes both kinds of fault visible: a pixel missed stays as it was and one painted
    // twice returns to it, and either differs from the square drawn in one call. The brush's
    // colour plays no part.
    SetROP2(dc, R2_NOT);
  }
  for (int j = 0; j < kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      // The corners run clockwise from the top left. Both triangles share the diagonal from a to
      // c, and neighbouring cells share their sides, so each inner edge is drawn from both sides.
      POINT a = grid[j][i], b = grid[j][i + 1], c = grid[j + 1][i + 1], d = grid[j + 1][i];
      POINT first[3] = {a, b, c}, second[3] = {a, c, d};
      Polygon(pieces.dc, first, 3);
      Polygon(pieces.dc, second, 3);
    }
  POINT outline[4] = {grid[0][0], grid[0][kCells], grid[kCells][kCells], grid[kCells][0]};
  Polygon(whole.dc, outline, 4);
  int painted = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(pieces.at(x, y), whole.at(x, y)) << "at " << x << "," << y;
      painted += whole.at(x, y) == kBlack;
    }
  // The square is 6 * 14 = 84 units wide and high. As its right and bottom edges are excluded,
  // that is exactly 84 * 84 = 7056 pixels. This also rules out two blank canvases agreeing.
  EXPECT_EQ(painted, kCells * kStep * kCells * kStep);
  // A fan round one point, with slopes of every kind.
  Canvas fan(60, 60, true), disc(60, 60, true);
  for (HDC dc : {fan.dc, disc.dc}) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    SetROP2(dc, R2_NOT);
  }
  // The first point is repeated at the end so that triangle k can take points k and k + 1 without
  // wrapping; the whole polygon uses only the first six.
  const POINT rim[7] = {{30, 2}, {55, 17}, {51, 47}, {29, 58}, {6, 45}, {3, 16}, {30, 2}};
  for (int k = 0; k < 6; ++k) {
    POINT triangle[3] = {{29, 31}, rim[k], rim[k + 1]};
    Polygon(fan.dc, triangle, 3);
  }
  Polygon(disc.dc, rim, 6);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(fan.at(x, y), disc.at(x, y)) << "at " << x << "," << y;
}

// Within one call no pixel is painted twice: inverting (R2_NOT) paints the
// same pixels as painting black (R2_BLACK) does.
TEST(Shapes, NoPixelIsPaintedTwiceInOneCall) {
  const DWORD lengths[2] = {3, 2};
  struct Case {
    const char *name;
    // A function rather than a pen, because the pen is needed twice, once for each canvas.
    std::function<HPEN()> pen;
    std::function<void(HDC)> draw;
  } cases[] = {
      {"self-crossing polyline", [] { return CreatePen(PS_SOLID, 1, kBlack); },
       [](HDC dc) {
         POINT p[5] = {{2, 2}, {40, 30}, {40, 2}, {2, 30}, {30, 2}};
         Polyline(dc, p, 5);
       }},
      {"styled star with gaps", [] { return CreatePen(PS_DASHDOT, 1, kBlack); },
       [](HDC dc) {
         POINT p[5] = {{20, 2}, {32, 36}, {2, 14}, {38, 14}, {8, 36}};
         Polygon(dc, p, 5);
       }},
      {"wide polyline", [] { return geometricPen(PS_JOIN_MITER | PS_ENDCAP_SQUARE, 6); },
       [](HDC dc) {
         // The last segment runs back across the first leg, so wide strokes overlap away from
         // their joins too.
         POINT p[4] = {{6, 30}, {20, 6}, {34, 30}, {6, 20}};
         Polyline(dc, p, 4);
       }},
      {"wide dashed rectangle", [&] { return geometricPen(PS_USERSTYLE, 4, 2, lengths); },
       [](HDC dc) { Rectangle(dc, 6, 6, 40, 30); }},
      {"rounded rectangle", [] { return CreatePen(PS_SOLID, 3, kBlack); },
       [](HDC dc) { RoundRect(dc, 4, 4, 44, 34, 20, 14); }},
      {"dotted ellipse", [] { return cosmeticPen(PS_DOT); }, [](HDC dc) { Ellipse(dc, 3, 3, 45, 33); }},
      {"pie", [] { return CreatePen(PS_SOLID, 1, kBlack); },
       [](HDC dc) { Pie(dc, 3, 3, 45, 35, 45, 3, 3, 30); }},
      {"wide chord", [] { return CreatePen(PS_SOLID, 5, kBlack); },
       [](HDC dc) { Chord(dc, 5, 5, 43, 33, 43, 33, 5, 5); }},
      {"focus rectangle", [] { return CreatePen(PS_NULL, 1, kBlack); },
       [](HDC dc) {
         // A frame one pixel wide, where the left and right sides are the same column.
         // DrawFocusRect inverts on both canvases whatever the raster operation, so comparing them
         // proves nothing here; if the column were inverted once for each side, the count of
         // painted pixels would come out 0.
         RECT r{3, 3, 4, 30};
         DrawFocusRect(dc, &r);
       }},
  };
  for (const Case &c : cases) {
    Canvas inverted(48, 40, true), blackened(48, 40, true);
    SetROP2(inverted.dc, R2_NOT);
    SetROP2(blackened.dc, R2_BLACK);
    for (HDC dc : {inverted.dc, blackened.dc}) {
      // In OPAQUE mode the gaps of styled pens are painted as well, so a gap crossing a dash or
      // another gap is also put to the test.
      SetBkMode(dc, OPAQUE);
      SelectObject(dc, GetStockObject(GRAY_BRUSH));
      Selected<HPEN> pen(dc, c.pen());
      c.draw(dc);
    }
    int painted = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x) {
        ASSERT_EQ(inverted.at(x, y), blackened.at(x, y)) << c.name << " at " << x << "," << y;
        painted += blackened.at(x, y) == kBlack;
      }
    // Two canvases left blank would agree, so something must have been drawn.
    EXPECT_GT(painted, 0) << c.name;
  }
}

TEST(Shapes, FillModesDecideTheInsideOfCrossingOutlines) {
  // The outline winds twice round the centre and once round each point. ALTERNATE therefore leaves
  // a hole in the middle, WINDING fills it, and both fill the points.
  POINT star[5] = {{20, 2}, {32, 36}, {2, 14}, {38, 14}, {8, 36}};
  for (int mode : {ALTERNATE, WINDING}) {
    Canvas canvas(40, 40);
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
    // The call returns the mode it replaces. The canvas is new in each round, so that is the
    // default, ALTERNATE, both times.
    EXPECT_EQ(SetPolyFillMode(canvas.dc, mode), ALTERNATE);
    EXPECT_EQ(GetPolyFillMode(canvas.dc), mode);
    Polygon(canvas.dc, star, 5);
    EXPECT_EQ(canvas.at(20, 20) == kBlack, mode == WINDING) << "the centre of the star";
    EXPECT_EQ(canvas.at(20, 6), kBlack) << "a point of the star";
  }
  Canvas canvas(4, 4);
  EXPECT_EQ(SetPolyFillMode(canvas.dc, 3), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Shapes, ArcsChordsAndPiesKeepToTheirSweep) {
  // The quarter from the right (3 o'clock) counter-clockwise to the top.
  struct Case {
    const char *name;
    std::function<void(HDC)> draw;
    // The box 0 to 41 has its centre at pixel (20, 20). The arc's ink starts at column 21 because
    // the end ray, straight up along column 20, is excluded; it reaches down through row 20
    // because the start ray is included. Pie and chord draw straight lines to or from column 20,
    // so they start there. In the last case both points lie in one direction from the centre,
    // which means the whole ellipse.
    RECT ink;
  } cases[] = {
      {"arc (the end ray excluded)", [](HDC dc) { Arc(dc, 0, 0, 41, 41, 40, 20, 20, 0); }, {21, 0, 41, 21}},
      {"pie", [](HDC dc) { Pie(dc, 0, 0, 41, 41, 40, 20, 20, 0); }, {20, 0, 41, 21}},
      {"chord", [](HDC dc) { Chord(dc, 0, 0, 41, 41, 40, 20, 20, 0); }, {20, 0, 41, 21}},
      {"three quarters", [](HDC dc) { Arc(dc, 0, 0, 41, 41, 20, 0, 40, 20); }, {0, 0, 41, 41}},
      {"one ray: the whole ellipse", [](HDC dc) { Arc(dc, 0, 0, 41, 41, 40, 20, 60, 20); }, {0, 0, 41, 41}},
  };
  for (const Case &c : cases) {
    Canvas canvas(44, 44);
    SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
    c.draw(canvas.dc);
    RECT ink = canvas.inkBox();
    EXPECT_TRUE(sameRect(ink, c.ink)) << c.name << ": " << text(ink);
  }
  // The three-quarter arc leaves the top-right quarter alone.
  Canvas canvas(44, 44);
  // Start and end are swapped against the quarter above, so the sweep runs from the top over the
  // left and the bottom to the right.
  Arc(canvas.dc, 0, 0, 41, 41, 20, 0, 40, 20);
  EXPECT_EQ(canvas.at(34, 6), kWhite);
  EXPECT_EQ(canvas.at(20, 0), kBlack) << "the start ray belongs to the arc";
  EXPECT_EQ(canvas.at(40, 20), kWhite) << "the end ray does not";
  // A pie's inside lies in its sector, a chord's on the arc's side.
  Canvas pie(44, 44), chord(44, 44);
  for (HDC dc : {pie.dc, chord.dc}) SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Pie(pie.dc, 0, 0, 41, 41, 40, 20, 20, 0);
  Chord(chord.dc, 0, 0, 41, 41, 40, 20, 20, 0);
  // The chord runs from (40, 20) to (20, 0), along x - y = 20. At (24, 16) the difference is 8, on
  // the centre's side, so only the pie covers it. At (30, 6) it is 24, on the arc's side, so the
  // chord's inside holds it.
  EXPECT_EQ(pie.at(24, 16), kBlack);
  EXPECT_EQ(chord.at(24, 16), kWhite) << "between the chord and the centre";
  EXPECT_EQ(chord.at(30, 6), kBlack);
}

TEST(Shapes, DrawingKeepsToTheClipAndFollowsTheViewport) {
  Canvas canvas(40, 40);
  SetViewportOrgEx(canvas.dc, 5, 7, nullptr);
  IntersectClipRect(canvas.dc, 0, 0, 20, 10);  // logical: device 5..25 x 7..17
  SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
  // In device pixels the ellipse has its centre near (15, 17) and a radius of 20, so it covers the
  // clip's corners, about 14 away. The ink must then be the clip rectangle itself.
  Ellipse(canvas.dc, -10, -10, 30, 30);
  // The clip was turned into device coordinates when it was set, so moving the origin back does
  // not move it.
  SetViewportOrgEx(canvas.dc, 0, 0, nullptr);  // the canvas reads device pixels
  RECT ink = canvas.inkBox();
  EXPECT_TRUE(sameRect(ink, RECT{5, 7, 25, 17})) << text(ink);
  POINT previous;
  MoveToEx(canvas.dc, 1, 2, nullptr);
  MoveToEx(canvas.dc, 3, 4, &previous);
  EXPECT_EQ(previous.x, 1);
  EXPECT_EQ(previous.y, 2);
}

TEST(Shapes, FiguresFarBeyondTheSurfaceCostOnlyWhatIsSeen) {
  // Coordinates near the limits: only the visible rows are worked out.
  constexpr int kFar = 1 << 26;
  Canvas canvas(32, 32);
  const DWORD lengths[2] = {1, 1};
  Selected<HPEN> pen(canvas.dc, geometricPen(PS_USERSTYLE | PS_ENDCAP_FLAT, 3, 2, lengths));
  // Dashes and gaps are one pixel long, a period of 2. The start lies 2^26 pixels left of column
  // 0, an even distance, so column 0 begins a dash.
  MoveToEx(canvas.dc, -kFar, 16, nullptr);
  LineTo(canvas.dc, kFar, 16);
  EXPECT_EQ(canvas.row(16), "#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.");
  SelectObject(canvas.dc, GetStockObject(DKGRAY_BRUSH));
  Ellipse(canvas.dc, -kFar, -kFar, kFar, kFar);
  EXPECT_EQ(canvas.at(0, 0), RGB(64, 64, 64));
  // A dotted outline whose bottom row crosses the canvas: dots and gaps.
  Selected<HPEN> dotted(canvas.dc, CreatePen(PS_DOT, 1, kBlack));
  // The outline's lowest row is 31, and so near its lowest point it is flat across the whole
  // canvas.
  Ellipse(canvas.dc, -kFar, -kFar, kFar, 32);
  std::string bottom = canvas.row(31, RGB(64, 64, 64), '?');
  // The string from row() only supplies the 32 characters; all of them are replaced, to tell dots,
  // white gaps and the old grey fill apart.
  for (int x = 0; x < 32; ++x) bottom[x] = canvas.at(x, 31) == kBlack ? 'b' : canvas.at(x, 31) == kWhite ? 'w' : '?';
  // Where the dots fall depends on the length of outline drawn before the canvas, so the test
  // looks for one dot and its gap anywhere in the row.
  EXPECT_NE(bottom.find("bbbwww"), std::string::npos) << bottom;
  Selected<HBRUSH> light(canvas.dc, CreateSolidBrush(RGB(192, 192, 192)));
  POINT huge[3] = {{-kFar, -kFar}, {kFar, 0}, {-kFar, kFar}};
  Polygon(canvas.dc, huge, 3);
  EXPECT_EQ(canvas.at(5, 5), RGB(192, 192, 192));

  // Pens far wider than the surface, cut into dashes of a pixel or two
  // along lines that stay within half the pen of it. With round caps every
  // dash covers the surface: it is inverted once, whatever comes after.
  Canvas wide(32, 32);
  const DWORD fine[2] = {2, 1};
  SetROP2(wide.dc, R2_NOT);
  {
    Selected<HPEN> round(wide.dc, geometricPen(PS_USERSTYLE | PS_ENDCAP_ROUND, 1 << 16, 2, fine));
    // Half the pen is 32,768. The farthest corner, (20000, 20000), is about 28,300 from the
    // canvas, so a round dash there still covers all of it.
    POINT zigzag[4] = {{-20000, 16}, {20000, 40}, {-20000, -20000}, {20000, 20000}};
    Polyline(wide.dc, zigzag, 4);
    EXPECT_EQ(wide.count(kBlack), 32 * 32);
  }
  // Flat caps: each dash is a stripe across the surface; those off to
  // either side paint nothing.
  wide.fill(kWhite);
  // Flat caps add nothing to a dash's length, so the gaps of one pixel stay open, while the pen's
  // width carries each dash over all 32 rows.
  Selected<HPEN> flat(wide.dc, geometricPen(PS_USERSTYLE | PS_ENDCAP_FLAT, 1 << 16, 2, fine));
  MoveToEx(wide.dc, -30000, 16, nullptr);
  LineTo(wide.dc, 30000, 16);
  std::string stripes = wide.row(0);
  EXPECT_EQ(stripes, "##.##.##.##.##.##.##.##.##.##.##") << "30,000 is a multiple of the period";
  for (int y = 1; y < 32; ++y) EXPECT_EQ(wide.row(y), stripes) << "row " << y;
}

TEST(Shapes, DrawFocusRectInvertsEveryOtherPixelAndUndoesItself) {
  Canvas canvas(12, 8);
  SetROP2(canvas.dc, R2_NOP);  // the raster operation does not apply
  RECT frame{1, 1, 9, 6};
  // The frame covers columns 1 to 8 and rows 1 to 5. The pixels inverted are those whose x + y is
  // even: columns 1, 3, 5 and 7 in row 1, column 8 in row 2, column 1 in row 3.
  DrawFocusRect(canvas.dc, &frame);
  EXPECT_EQ(canvas.row(1), ".#.#.#.#....");
  EXPECT_EQ(canvas.row(2), "........#...");
  EXPECT_EQ(canvas.row(3), ".#..........");
  EXPECT_EQ(canvas.row(5), ".#.#.#.#....");
  // The same pixels are inverted again, which restores them.
  DrawFocusRect(canvas.dc, &frame);
  EXPECT_EQ(canvas.count(kWhite), 12 * 8);
}

TEST(Pens, GeometricPensPaintWithTheirBrush) {
  // A one-pixel pen of a pattern brush: the pattern's 0 in the text colour,
  // its 1 in the background colour, tiled from the brush origin.
  const uint16_t columns[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  HBITMAP bits = CreateBitmap(8, 8, 1, 1, columns);
  LOGBRUSH pattern{BS_PATTERN, 0, reinterpret_cast<UINT_PTR>(bits)};
  Canvas canvas(16, 8);
  SetTextColor(canvas.dc, RGB(255, 0, 0));
  SetBkColor(canvas.dc, RGB(0, 0, 255));
  {
    Selected<HPEN> pen(canvas.dc, ExtCreatePen(PS_GEOMETRIC, 1, &pattern, 0, nullptr));
    DeleteObject(bits);  // the pen keeps its own copy
    MoveToEx(canvas.dc, 0, 2, nullptr);
    LineTo(canvas.dc, 16, 2);
  }
  std::string row;
  for (int x = 0; x < 16; ++x) row += canvas.at(x, 2) == RGB(255, 0, 0) ? 'r' : canvas.at(x, 2) == RGB(0, 0, 255) ? 'b' : '.';
  EXPECT_EQ(row, "rbrbrbrbrbrbrbrb");
  // A wide pen of a hatched brush, transparent: only the hatch lines.
  LOGBRUSH hatch{BS_HATCHED, kBlack, HS_VERTICAL};
  // In OPAQUE mode the space between the hatch lines would take the blue background colour set
  // above.
  SetBkMode(canvas.dc, TRANSPARENT);
  Selected<HPEN> wide(canvas.dc, ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 3, &hatch, 0, nullptr));
  MoveToEx(canvas.dc, 0, 6, nullptr);
  LineTo(canvas.dc, 16, 6);
  for (int y : {5, 6, 7}) EXPECT_EQ(canvas.row(y, kWhite, 'k'), "k.......k.......") << y;
}

TEST(Pens, AreCheckedWhenMadeAndDescribedAsGiven) {
  LOGBRUSH solid{BS_SOLID, RGB(1, 2, 3), 0}, hatched{BS_HATCHED, RGB(4, 5, 6), HS_CROSS};
  // A single zero length is accepted, but a list of zeros only is refused. The case of 17 lengths
  // also passes the array of two, relying on the count being refused first; if the limit is ever
  // raised, it needs a longer array.
  const DWORD lengths[2] = {5, 0}, zeros[2] = {0, 0};
  struct Case {
    const char *name;
    std::function<HPEN()> make;
    bool valid;
  } cases[] = {
      {"CreatePen inside frame", [] { return CreatePen(PS_INSIDEFRAME, 3, 0); }, true},
      {"CreatePen user style", [] { return CreatePen(PS_USERSTYLE, 1, 0); }, false},
      {"cosmetic, wide", [&] { return ExtCreatePen(PS_COSMETIC | PS_SOLID, 2, &solid, 0, nullptr); }, false},
      {"cosmetic, hatched", [&] { return ExtCreatePen(PS_COSMETIC | PS_SOLID, 1, &hatched, 0, nullptr); }, false},
      {"cosmetic, inside frame", [&] { return ExtCreatePen(PS_INSIDEFRAME, 1, &solid, 0, nullptr); }, false},
      {"geometric, hatched", [&] { return ExtCreatePen(PS_GEOMETRIC, 9, &hatched, 0, nullptr); }, true},
      {"geometric, alternate", [&] { return ExtCreatePen(PS_GEOMETRIC | PS_ALTERNATE, 1, &solid, 0, nullptr); },
       false},
      {"user style", [&] { return ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 2, &solid, 2, lengths); }, true},
      {"user style, no lengths", [&] { return ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 2, &solid, 0, lengths); },
       false},
      {"user style, all zero", [&] { return ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 2, &solid, 2, zeros); },
       false},
      {"user style, 17 lengths", [&] { return ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &solid, 17, lengths); },
       false},
      {"lengths for a dash", [&] { return ExtCreatePen(PS_GEOMETRIC | PS_DASH, 2, &solid, 2, lengths); }, false},
      {"unknown end cap", [&] { return ExtCreatePen(PS_GEOMETRIC | 0x300, 2, &solid, 0, nullptr); }, false},
      {"no brush", [] { return ExtCreatePen(PS_GEOMETRIC, 2, nullptr, 0, nullptr); }, false},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    HPEN pen = c.make();
    EXPECT_EQ(pen != nullptr, c.valid) << c.name;
    if (!pen) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.name;
    }
    DeleteObject(pen);
  }
  // Width 0 is reported back as 0, not as the one pixel such a pen draws.
  HPEN plain = CreatePen(PS_DASH, 0, RGB(9, 8, 7));
  LOGPEN log{};
  EXPECT_EQ(GetObjectA(plain, sizeof log, &log), int(sizeof log));
  EXPECT_EQ(log.lopnStyle, UINT(PS_DASH));
  EXPECT_EQ(log.lopnWidth.x, 0);
  EXPECT_EQ(log.lopnColor, RGB(9, 8, 7));
  HPEN user = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 6, &hatched, 2, lengths);
  int size = GetObjectA(user, 0, nullptr);
  // EXTLOGPEN ends in an array declared with one entry, so the size is the offset of that array
  // plus the entries in use, not sizeof.
  ASSERT_EQ(size, int(offsetof(EXTLOGPEN, elpStyleEntry) + 2 * sizeof(DWORD)));
  std::vector<unsigned char> bytes(size);
  EXPECT_EQ(GetObjectA(user, size, bytes.data()), size);
  EXTLOGPEN head;
  // Only the fixed part is copied into the struct. The entries are read separately below, since
  // the struct has room for just one.
  std::memcpy(&head, bytes.data(), offsetof(EXTLOGPEN, elpStyleEntry));
  DWORD entries[2];
  std::memcpy(entries, bytes.data() + offsetof(EXTLOGPEN, elpStyleEntry), sizeof entries);
  EXPECT_EQ(head.elpPenStyle, DWORD(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT));
  EXPECT_EQ(head.elpWidth, 6u);
  EXPECT_EQ(head.elpBrushStyle, UINT(BS_HATCHED));
  EXPECT_EQ(head.elpHatch, ULONG_PTR(HS_CROSS));
  EXPECT_EQ(head.elpNumEntries, 2u);
  EXPECT_EQ(entries[0], 5u);
  EXPECT_EQ(entries[1], 0u);
  DeleteObject(plain);
  DeleteObject(user);
  // The arguments below are valid, so the null pen and the error code can only come from the
  // failure requested here.
  platformTestFailNext("ExtCreatePen", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(ExtCreatePen(PS_COSMETIC, 1, &solid, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  // No canvas is alive in this test, so nothing may remain: refused pens, the failed one and those
  // deleted above must all be gone.
  EXPECT_EQ(platformTestGdiObjectCount(), 0);
}

}  // namespace
