// Flattening: curves subdivided by the flatness, subpaths into polygons and
// polylines, whole circles, pies and arcs handed to the driver, arcs in
// pieces of a quarter turn, flattenPath.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "window/tests/draw/paint_test.h"

namespace drawtest {
namespace {

class FlatTest : public PaintTest {
 protected:
  // The vertices of a logged polygon or polyline.
  static std::vector<std::pair<int, int>> vertices(const std::string &call) {
    std::vector<std::pair<int, int>> out;
    for (size_t at = call.find('('); at != std::string::npos; at = call.find('(', at + 1)) {
      int x, y;
      if (std::sscanf(call.c_str() + at, "(%d,%d)", &x, &y) == 2) out.emplace_back(x, y);
    }
    return out;
  }
  // The absolute device points a path's records reach.
  static Lines reached() {
    Lines out;
    const vdrawPath *p = state()->path;
    vfixed x = 0, y = 0;
    for (int32_t i = 0; i < p->used; ++i) {
      const vdrawPathRecord &r = vdrawPathRecords(p)[i];
      x = r.type == vdrawElementMOVE_TO ? r.x : x + r.x;
      y = r.type == vdrawElementMOVE_TO ? r.y : y + r.y;
      out.push_back(pair(_vdrawRoundFixed(x), _vdrawRoundFixed(y)));
    }
    return out;
  }
};

TEST_F(FlatTest, ACurveIsSubdividedUntilItsPiecesAreFlat) {
  struct Row {
    double flatness;
    double curve[8];
    Lines polyline;
  };
  const Row rows[] = {
      {100, {50, 0, 50, 27.6, 27.6, 50, 0, 50}, {"A strokePolylines (50,0) (50,28) (28,50) (0,50)"}},
      {1,
       {50, 0, 50, 27.6, 27.6, 50, 0, 50},
       {"A strokePolylines (50,0) (50,7) (49,13) (46,19) (44,25) (40,31) (35,35) (31,40) (25,44) (19,46) (13,49) "
        "(7,50) (0,50)"}},
      // Control points on the chord, evenly spaced: flat at the first test
      // even for the smallest flatness.
      {0.2, {0, 0, 10, 0, 20, 0, 30, 0}, {"A strokePolylines (0,0) (10,0) (20,0) (30,0)"}},
      // Lopsided: at the first test only the left half is flat (L2 lies
      // (-15, 22.5) from P1, R1 (25, -45) from P2), so the curve is halved
      // and each half, flat on its own, gives its control polygon.
      {100,
       {0, 0, 40, 0, 20, 90, 100, 0},
       {"A strokePolylines (0,0) (20,0) (25,23) (35,34) (45,45) (60,45) (100,0)"}},
  };
  for (const Row &row : rows) {
    vdrawCurrentOps->setFlat(row.flatness);
    const double *c = row.curve;
    ops()->moveToFloat(c[0], c[1]);
    ops()->curveTo(c[2], c[3], c[4], c[5], c[6], c[7]);
    ops()->stroke();
    EXPECT_EQ(drawn(), row.polyline) << "flatness " << row.flatness;
  }
}

TEST_F(FlatTest, VerticesBeyondTheDeviceRangeAreSaturatedTo16Bits) {
  struct Row {
    double x;
    const char *polyline;
  };
  const Row rows[] = {
      {32767, "A strokePolylines (10,10) (32767,10)"},
      {32767.4, "A strokePolylines (10,10) (32767,10)"},
      {32767.6, "A strokePolylines (10,10) (32767,10)"},  // rounds to 32768
      {40000, "A strokePolylines (10,10) (32767,10)"},
      {-32768, "A strokePolylines (10,10) (-32768,10)"},
      {-40000, "A strokePolylines (10,10) (-32768,10)"},
  };
  for (const Row &row : rows) {
    ops()->moveTo(10, 10);
    ops()->lineToFloat(row.x, 10);
    ops()->stroke();
    EXPECT_EQ(drawn(), Lines{row.polyline}) << "to x = " << row.x;
  }
}

TEST_F(FlatTest, EachSubpathIsOnePolygonEvenOfOneVertex) {
  ops()->moveTo(10, 10);
  ops()->lineTo(20, 10);
  ops()->lineTo(20, 20);
  ops()->closePath();
  ops()->lineTo(5, 5);  // a subpath from the start of the closed one
  ops()->moveTo(50, 50);
  ops()->lineTo(60, 50);
  ops()->moveTo(70, 70);
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(drawn(), (Lines{"A fillPolygons (10,10) (20,10) (20,20) (10,10)", "A fillPolygons (10,10) (5,5)",
                            "A fillPolygons (50,50) (60,50)", "A fillPolygons (70,70)"}));
  EXPECT_FALSE(state()->path->flags & vdrawPathCURRENT_POINT) << "fill ends with newPath";
}

TEST_F(FlatTest, ACircleIsFilledWholeUnlessTheMatrixRotates) {
  for (int mode : {vdrawARC_MODE_1, vdrawARC_MODE_2, vdrawARC_CHORD}) {
    vdrawCurrentOps->setArcMode(mode);
    ops()->arc(50, 50, 10, 0, 360, 1);
    ops()->fill(vdrawFILL_WINDING);
    EXPECT_EQ(drawn(), Lines{"A fillChordsDevice (40,40,20,20) 0 360"}) << "arc mode " << mode;
  }
  vdrawCurrentOps->rotate(30);
  ops()->arc(0, 80, 10, 0, 360, 1);
  ops()->fill(vdrawFILL_WINDING);
  Lines painted = drawn();
  ASSERT_EQ(painted.size(), 1u);
  ASSERT_EQ(painted[0].rfind("A fillPolygons", 0), 0u) << painted[0];
  auto points = vertices(painted[0]);
  EXPECT_GT(points.size(), 12u);
  EXPECT_EQ(points.front(), points.back()) << "the four curves close the circle";
  // The centre (0, 80) rotated by 30 degrees is (-40, 69.3).
  for (auto [x, y] : points) EXPECT_NEAR(std::hypot(x + 40, y - 69.282), 10, 1.5) << x << "," << y;
}

TEST_F(FlatTest, APieIsFilledWholeWhenItsLineStartsAtTheCentre) {
  ops()->moveTo(50, 50);
  ops()->arc(50, 50, 10, 0, 90, 1);
  ops()->closePath();
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(drawn(), Lines{"A fillPiesDevice (40,40,20,20) 0 90"});

  // Two units off the centre it is a polygon through the arc's vertices.
  vdrawCurrentOps->setFlat(100);
  ops()->moveTo(52, 50);
  ops()->arc(50, 50, 10, 0, 90, 1);
  ops()->closePath();
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(drawn(), Lines{"A fillPolygons (52,50) (60,50) (60,56) (56,60) (50,60) (52,50)"});
}

TEST_F(FlatTest, ARoundedRectangleInChordModeIsFourChordsAndAPolygon) {
  auto build = [] {
    ops()->moveTo(15, 10);
    ops()->arcTo(40, 10, 40, 15, 5, nullptr, nullptr, nullptr, nullptr);
    ops()->arcTo(40, 30, 35, 30, 5, nullptr, nullptr, nullptr, nullptr);
    ops()->arcTo(10, 30, 10, 25, 5, nullptr, nullptr, nullptr, nullptr);
    ops()->arcTo(10, 10, 15, 10, 5, nullptr, nullptr, nullptr, nullptr);
    ops()->closePath();
  };
  vdrawCurrentOps->setArcMode(vdrawARC_CHORD);
  build();
  ops()->fill(vdrawFILL_WINDING);
  // The polygon runs through the start and the eight tangent points and
  // closes back at the start.
  EXPECT_EQ(drawn(), (Lines{"A fillChordsDevice (30,10,10,10) 270 90", "A fillChordsDevice (30,20,10,10) 0 90",
                            "A fillChordsDevice (10,20,10,10) 90 90", "A fillChordsDevice (10,10,10,10) 180 90",
                            "A fillPolygons (15,10) (35,10) (40,15) (40,25) (35,30) (15,30) (10,25) (10,15) "
                            "(15,10) (15,10)"}));

  // Drawn the other way round, each corner turns clockwise.
  ops()->moveTo(10, 15);
  ops()->arcTo(10, 30, 15, 30, 5, nullptr, nullptr, nullptr, nullptr);
  ops()->arcTo(40, 30, 40, 25, 5, nullptr, nullptr, nullptr, nullptr);
  ops()->arcTo(40, 10, 35, 10, 5, nullptr, nullptr, nullptr, nullptr);
  ops()->arcTo(10, 10, 10, 15, 5, nullptr, nullptr, nullptr, nullptr);
  ops()->closePath();
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(drawn(), (Lines{"A fillChordsDevice (10,20,10,10) 180 -90", "A fillChordsDevice (30,20,10,10) 90 -90",
                            "A fillChordsDevice (30,10,10,10) 0 -90", "A fillChordsDevice (10,10,10,10) 270 -90",
                            "A fillPolygons (10,15) (10,25) (15,30) (35,30) (40,25) (40,15) (35,10) (15,10) "
                            "(10,15) (10,15)"}));

  vdrawCurrentOps->setArcMode(vdrawARC_MODE_1);
  vdrawCurrentOps->setFlat(100);
  build();
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(drawn(), Lines{"A fillPolygons (15,10) (35,10) (38,10) (40,12) (40,15) (40,25) (40,28) (38,30) (35,30) "
                           "(15,30) (12,30) (10,28) (10,25) (10,15) (10,12) (12,10) (15,10) (15,10)"});
}

TEST_F(FlatTest, ThinArcsAreStrokedWholeAndThickOnesAsVertices) {
  vdrawCurrentOps->setFlat(100);
  auto build = [] {
    ops()->moveTo(20, 50);
    ops()->lineTo(40, 50);
    ops()->arc(50, 50, 10, 180, 0, 1);
    ops()->lineTo(80, 50);
  };
  build();
  ops()->stroke();
  EXPECT_EQ(drawn(), (Lines{"A strokePolylines (20,50) (40,50)", "A strokeArcsDevice (40,40,20,20) 180 180",
                            "A strokePolylines (60,50) (80,50)"}));
  vdrawCurrentOps->setLineWidth(10);
  build();
  ops()->stroke();
  EXPECT_EQ(drawn(), Lines{"A strokePolylines (20,50) (40,50) (40,44) (44,40) (50,40) (56,40) (60,44) (60,50) "
                           "(80,50)"});
  // A subpath that is one arc goes whole, thin or not.
  ops()->arc(50, 50, 10, 180, 0, 1);
  ops()->stroke();
  EXPECT_EQ(drawn(), Lines{"A strokeArcsDevice (40,40,20,20) 180 180"});
  // Closed, it has a line back to its start besides.
  vdrawCurrentOps->setLineWidth(1);
  ops()->arc(50, 50, 10, 180, 0, 1);
  ops()->closePath();
  ops()->stroke();
  EXPECT_EQ(drawn(), (Lines{"A strokeArcsDevice (40,40,20,20) 180 180", "A strokePolylines (60,50) (40,50)"}));
}

TEST_F(FlatTest, FlatteningSplitsAnArcIntoQuarterTurns) {
  vdrawCurrentOps->setFlat(100);
  ops()->arc(50, 50, 10, 0, 270, 1);
  ops()->lineTo(50, 30);
  ops()->closePath();
  const vdrawPath *before = state()->path;
  vdrawCurrentOps->flattenPath();
  ASSERT_NE(state()->path, before);
  // Three pieces of a curve each at flatness 100: the corners of the control
  // polygons, ending at 90, 180 and 270 degrees.
  EXPECT_EQ(reached(), (Lines{"60 50", "60 56", "56 60", "50 60", "44 60", "40 56", "40 50", "40 44", "44 40", "50 40",
                              "50 30", "60 50"}));
  EXPECT_EQ(state()->path->flags, vdrawPathELEMENTS | vdrawPathCURRENT_POINT | vdrawPathCLOSED);
  EXPECT_EQ(currentPointText(), "60 50");

  // A path of lines only is left alone.
  const vdrawPath *flat = state()->path;
  vdrawCurrentOps->flattenPath();
  EXPECT_EQ(state()->path, flat);
}

TEST_F(FlatTest, TheDirectionOfAVectorIsExactOnTheAxesAndDiagonals) {
  struct Row {
    int dx, dy;
    double degrees;
  };
  const Row rows[] = {
      {0, 5, 90},   {0, -5, 270},  {0, 0, 270},   {5, 0, 0},     {-5, 0, 180},     {3, 3, 45},
      {-3, 3, 135}, {-3, -3, 225}, {3, -3, 315},  {1, 2, 63.4349}, {-2, -1, 206.565}, {2, -1, 333.435},
  };
  for (const Row &row : rows) {
    vfixed angle = _vdrawVectorAngle((int64_t)row.dx << 16, (int64_t)row.dy << 16);
    EXPECT_NEAR(angle / 65536.0, row.degrees, 1e-3) << row.dx << "," << row.dy;
  }
}

// A path of a record of an unknown type, or whose last curve is cut short
// at the path's end, is refused by every use of it.
TEST_F(FlatTest, ACorruptPathIsRefusedByEveryUse) {
  struct Use {
    const char *what;
    void (*use)();
  };
  const Use uses[] = {
      {"fill", [] { ops()->fill(vdrawFILL_WINDING); }},
      {"stroke", [] { ops()->stroke(); }},
      {"flattenPath", [] { vdrawCurrentOps->flattenPath(); }},
      {"clip", [] { ops()->clip(vdrawFILL_WINDING); }},
      {"getPathRects",
       [] {
         const vrect *rects;
         int count;
         vdrawCurrentOps->getPathRects(&rects, &count);
       }},
      {"pathIterNext",
       [] {
         struct Iteration {
           vdrawPathIterator it;
           Iteration() { vdrawCurrentOps->pathIterBegin(&it); }
           ~Iteration() { vdrawCurrentOps->pathIterEnd(&it); }
         } iteration;
         while (vdrawCurrentOps->pathIterNext(&iteration.it)) {
         }
       }},
  };
  struct Fault {
    const char *what;
    int32_t type;  // of the curve's first record
    int missing;   // records cut off the path's end
  };
  const Fault faults[] = {{"a record of type 6", 6, 0},
                          {"a curve without its last record", vdrawElementCURVE_TO, 1},
                          {"a curve without its last two records", vdrawElementCURVE_TO, 2}};
  for (const Use &use : uses) {
    for (const Fault &fault : faults) {
      ops()->moveTo(10, 10);
      ops()->curveTo(20, 0, 30, 0, 40, 10);
      vdrawPath *path = state()->path;
      vdrawPathRecords(path)[1].type = fault.type;
      path->used -= fault.missing;
      EXPECT_EQ(raised(use.use), &vexValueClass) << use.what << ", " << fault.what;
      EXPECT_EQ(drawn(), Lines{}) << use.what << ", " << fault.what;
      path->used += fault.missing;
      vdrawPathRecords(path)[1].type = vdrawElementCURVE_TO;
      ops()->newPath();
    }
  }
}

}  // namespace
}  // namespace drawtest
