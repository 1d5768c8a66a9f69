// Shapes through the native driver: the fill rule, the pixels each shape
// covers, the way ellipse pieces sweep, wide and dashed strokes, and the
// golden pictures of polygons, strokes and ellipse pieces.
#include <climits>
#include <functional>

#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

using Rows = std::vector<std::string>;
constexpr uint32_t kInk = 0xFFFFFF;

vfixed degrees(int d) { return vfixedFromInt(d); }

void fillChords(vrect r, int start, int sweep) {
  _vdrawSyncState(vdrawSYNC_FILL);
  vdrawCurrentDriver->fillChordsDevice(_vdrawEngine.driverData, &r, 1, degrees(start), degrees(sweep));
}
void fillPies(vrect r, int start, int sweep) {
  _vdrawSyncState(vdrawSYNC_FILL);
  vdrawCurrentDriver->fillPiesDevice(_vdrawEngine.driverData, &r, 1, degrees(start), degrees(sweep));
}
void strokeArcs(vrect r, int start, int sweep) {
  _vdrawSyncState(vdrawSYNC_STROKE);
  vdrawCurrentDriver->strokeArcsDevice(_vdrawEngine.driverData, &r, 1, degrees(start), degrees(sweep));
}
void fillRoundRects(vrect r, int radius) {
  _vdrawSyncState(vdrawSYNC_FILL);
  vdrawCurrentDriver->fillRoundRectsDevice(_vdrawEngine.driverData, &r, 1, radius, radius);
}
void strokeRoundRects(vrect r, int radius) {
  _vdrawSyncState(vdrawSYNC_STROKE);
  vdrawCurrentDriver->strokeRoundRectsDevice(_vdrawEngine.driverData, &r, 1, radius, radius);
}
void strokeRects(vrect r) {
  _vdrawSyncState(vdrawSYNC_STROKE);
  vdrawCurrentDriver->strokeRects(_vdrawEngine.driverData, &r, 1);
}

TEST_F(DriverTest, PolygonsFollowTheFillRule) {
  // A square and a square inside it, both clockwise, joined by an edge
  // there and back: the inner one is wound round twice.
  const auto twice = {P(1, 1), P(9, 1), P(9, 9), P(1, 9), P(1, 1), P(3, 3), P(7, 3), P(7, 7), P(3, 7), P(3, 3)};
  const Rows outer = {"..........", ".########.", ".########.", ".########.", ".########.",
                      ".########.", ".########.", ".########.", ".########.", ".........."};
  Rows hole = outer;
  for (int y = 3; y < 7; ++y) hole[y] = ".##....##.";
  for (bool even : {false, true}) {
    SCOPED_TRACE(even ? "even-odd" : "non-zero winding");
    vimage *im = image(10, 10, 32);
    drawInto(im);
    setColour(255, 255, 255);
    evenOdd(even);
    _vdrawSyncState(vdrawSYNC_FILL);
    driver()->fillPolygons(_vdrawEngine.driverData, twice.begin(), int(twice.size()));
    EXPECT_EQ(rows(im, kInk), even ? hole : outer);
  }
}

TEST_F(DriverTest, EachShapeCoversItsRectangle) {
  // Fills cover the rectangle's pixels; outlines run through its edges,
  // one pixel more each way.
  const vrect r = R(2, 3, 7, 5);
  struct Case {
    const char *what;
    std::function<void()> draw;
    vrect box;
  };
  const Case cases[] = {
      {"rectangle", [&] { fillRect(2, 12 - 3 - 5, 7, 5); }, r},
      {"polygon", [&] { fillPolygon({P(2, 3), P(9, 3), P(9, 8), P(2, 8)}); }, r},
      {"chord of the whole oval", [&] { fillChords(r, 0, 360); }, r},
      {"pie of the whole oval", [&] { fillPies(r, 90, -360); }, r},
      {"rounded rectangle", [&] { fillRoundRects(r, 2); }, r},
      {"rectangle outline", [&] { strokeRects(r); }, R(2, 3, 8, 6)},
      {"closed polyline", [&] { strokePolyline({P(2, 3), P(9, 3), P(9, 8), P(2, 8), P(2, 3)}); }, R(2, 3, 8, 6)},
      {"arc of the whole oval", [&] { strokeArcs(r, 0, 360); }, R(2, 3, 8, 6)},
      {"rounded rectangle outline", [&] { strokeRoundRects(r, 2); }, R(2, 3, 8, 6)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(12, 12, 32);
    drawInto(im);
    setColour(255, 255, 255);
    c.draw();
    EXPECT_EQ(text(inkBox(im)), text(c.box));
  }
}

TEST_F(DriverTest, RadiiBeyondTheRectangleRoundItIntoItsOval) {
  // Corners can be no larger than the rectangle: any radius past it, of
  // either sign and up to the ends of an int, draws what half the width
  // and height across would.
  const vrect r = R(2, 3, 7, 5);
  for (bool outline : {false, true}) {
    auto draw = [&](int radius) {
      vimage *im = image(12, 12, 32);
      drawInto(im);
      setColour(255, 255, 255);
      outline ? strokeRoundRects(r, radius) : fillRoundRects(r, radius);
      return rows(im, kInk);
    };
    const Rows oval = draw(8);
    for (int radius : {-8, 1 << 30, INT_MAX, INT_MIN, INT_MIN + 1}) {
      SCOPED_TRACE(::testing::Message() << (outline ? "outline" : "fill") << ", radius " << radius);
      EXPECT_EQ(draw(radius), oval);
    }
  }
}

TEST_F(DriverTest, EllipsePiecesSweepAsTheEngineTurns) {
  // Device angles run from +x towards +y, the rows running down: a
  // negative sweep turns counter-clockwise on the picture.
  struct Case {
    int start, sweep;
    const char *quarters;  // upper left, upper right, lower left, lower right painted
  };
  const Case cases[] = {
      {0, -90, ".#.."},   {360, -90, ".#.."}, {0, 90, "...#"},
      {90, 180, "#.#."},  {270, -180, "#.#."}, {45, 360, "####"},
      {30, 0, "...."},  // no sweep: nothing, not the whole oval
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.sweep));
    vimage *im = image(20, 20, 32);
    drawInto(im);
    setColour(255, 255, 255);
    fillPies(R(0, 0, 20, 20), c.start, c.sweep);
    std::string got;
    for (auto [x, y] : {std::pair{5, 5}, {14, 5}, {5, 14}, {14, 14}}) got += value(im, x, y) == kInk ? '#' : '.';
    EXPECT_EQ(got, c.quarters);
  }
}

TEST_F(DriverTest, WideStrokesJoinClosedOutlinesAndHonourTheMiterLimit) {
  vimage *im = image(21, 21, 32);
  drawInto(im);
  setColour(255, 255, 255);
  ops()->setLineWidth(5);
  ops()->setLineJoin(vdrawJOIN_MITER);
  strokePolyline({P(4, 4), P(16, 4), P(16, 16), P(4, 16), P(4, 4)});
  for (auto [x, y] : {std::pair{2, 2}, {18, 2}, {18, 18}, {2, 18}})
    EXPECT_EQ(value(im, x, y), kInk) << "the corner at " << x << "," << y << " is mitered";

  // Two lines 36.9 degrees apart: the miter reaches 3.16 half-widths out.
  // Each case sends one limit, then strokes under the next; an infinite
  // limit cuts no join.
  const struct {
    double sent, limit;
  } cases[] = {{10, 10}, {10, 3}, {3, INFINITY}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.sent) + " then " + std::to_string(c.limit));
    vimage *sharp = image(40, 44, 32);
    drawInto(sharp);
    setColour(255, 255, 255);
    ops()->setLineWidth(8);
    ops()->setMiterLimit(c.sent);
    _vdrawSyncState(vdrawSYNC_STROKE);
    ops()->setMiterLimit(c.limit);
    strokePolyline({P(12, 40), P(20, 16), P(28, 40)});
    EXPECT_EQ(value(sharp, 20, 6) == kInk, c.limit > 3.16);
  }
}

TEST_F(DriverTest, DashesStartWhereTheOffsetSays) {
  const float lengths[2] = {3, 2};
  struct Case {
    double offset;
    const char *row;
  };
  const Case cases[] = {{0, "###..###..##"}, {1, "##..###..###"}, {4, ".###..###..#"},
                        {5, "###..###..##"}, {-1, ".###..###..#"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    vimage *im = image(12, 1, 32);
    drawInto(im);
    setColour(255, 255, 255);
    ops()->setDash(2, lengths, c.offset);
    strokePolyline({P(0, 0), P(12, 0)});
    EXPECT_EQ(rows(im, kInk)[0], c.row);
  }
}

TEST_F(DriverTest, PensAreAsWideAsTheLineInDevicePixels) {
  struct Case {
    double width;
    bool adjust;
    int rows;  // painted across a horizontal line
  };
  const Case cases[] = {{0, true, 1}, {0.4, true, 1}, {0.4, false, 1}, {2.2, true, 2},
                        {2.2, false, 3}, {2.5, true, 3}, {7, true, 7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.adjust ? " adjusted" : ""));
    vimage *im = image(12, 12, 32);
    drawInto(im);
    setColour(255, 255, 255);
    ops()->setStrokeAdjust(c.adjust ? vdrawSTROKE_ADJUST : 0);
    ops()->setLineWidth(c.width);
    strokePolyline({P(1, 6), P(11, 6)});
    EXPECT_EQ(inkBox(im).height, c.rows);
  }
}

TEST_F(DriverTest, GoldenPolygons) {
  // An 8-bit palette image: a pentagram under each rule, and two
  // overlapping triangles in exclusive-or.
  vimage *im = image(96, 40, 8, {0x202040, 0xF0C040, 0x40A0F0, 0xE04060});
  drawInto(im);
  setColour(0xF0, 0xC0, 0x40);
  const auto star = [](int dx) {
    return std::vector<vdrawPoint>{P(dx + 16, 2), P(dx + 25, 34), P(dx + 1, 14), P(dx + 31, 14), P(dx + 7, 34)};
  };
  for (int i = 0; i < 2; ++i) {
    evenOdd(i == 1);
    std::vector<vdrawPoint> points = star(32 * i);
    _vdrawSyncState(vdrawSYNC_FILL);
    driver()->fillPolygons(_vdrawEngine.driverData, points.data(), int(points.size()));
  }
  setColour(0x40, 0xA0, 0xF0);
  ops()->setTransferMode(vdrawMODE_XOR);
  fillPolygon({P(66, 4), P(94, 10), P(70, 36)});
  fillPolygon({P(92, 36), P(64, 26), P(88, 4)});
  expectGoldenImage("driver_polygons", im);
}

TEST_F(DriverTest, GoldenStrokes) {
  vimage *im = canvas(160, 120, 32, 0x10, 0x20, 0x30);
  setColour(0xF0, 0xF0, 0xE0);
  // Rows of a bent line: widths 1, 4 and 9 under each cap and join.
  const int caps[3] = {vdrawCAP_BUTT, vdrawCAP_ROUND, vdrawCAP_PROJECTING};
  const int joins[3] = {vdrawJOIN_MITER, vdrawJOIN_ROUND, vdrawJOIN_BEVEL};
  const double widths[3] = {1, 4, 9};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      ops()->setLineWidth(widths[row]);
      ops()->setLineCap(caps[col]);
      ops()->setLineJoin(joins[col]);
      int x = 12 + 50 * col, y = 10 + 26 * row;
      strokePolyline({P(x, y + 14), P(x + 14, y), P(x + 28, y + 14), P(x + 36, y + 4)});
    }
  // Dashes: thin and wide, with an offset, and a closed dashed square.
  setColour(0xF0, 0x90, 0x30);
  const float dashes[3] = {6, 3, 1};
  ops()->setLineCap(vdrawCAP_BUTT);
  ops()->setDash(3, dashes, 0);
  ops()->setLineWidth(1);
  strokePolyline({P(8, 88), P(70, 88)});
  ops()->setDash(3, dashes, 4);
  strokePolyline({P(8, 92), P(70, 92)});
  ops()->setLineWidth(3);
  ops()->setLineCap(vdrawCAP_ROUND);
  strokePolyline({P(8, 100), P(70, 112)});
  ops()->setLineJoin(vdrawJOIN_MITER);
  ops()->setLineCap(vdrawCAP_BUTT);
  strokePolyline({P(90, 86), P(150, 86), P(150, 114), P(90, 114), P(90, 86)});
  expectGoldenImage("driver_strokes", im);
}

TEST_F(DriverTest, GoldenEllipsePieces) {
  vimage *im = canvas(160, 100, 24, 0xFF, 0xFF, 0xFF);
  setColour(0x30, 0x60, 0xC0);
  fillChords(R(4, 4, 30, 30), 30, -120);
  fillChords(R(40, 4, 36, 24), 200, 300);
  fillPies(R(82, 4, 30, 30), 0, -270);
  fillPies(R(118, 4, 36, 24), 120, 60);
  setColour(0xC0, 0x30, 0x30);
  strokeArcs(R(4, 40, 30, 30), 0, -200);
  ops()->setLineWidth(5);
  strokeArcs(R(42, 42, 30, 26), 45, -270);
  ops()->setLineWidth(1);
  const float dots[2] = {2, 2};
  ops()->setDash(2, dots, 0);
  strokeArcs(R(80, 40, 30, 30), 90, 270);
  ops()->setDash(0, nullptr, 0);
  setColour(0x20, 0x90, 0x40);
  fillRoundRects(R(118, 40, 36, 24), 6);
  strokeRoundRects(R(4, 76, 60, 20), 8);
  ops()->setLineWidth(4);
  strokeRoundRects(R(72, 76, 80, 18), 9);
  expectGoldenImage("driver_ellipse_pieces", im);
}

}  // namespace
}  // namespace drivertest
