// Shapes: ovals, arcs, pies and rounded rectangles reach the driver with
// their angles normalised and mirrored by the matrix, become paths under
// rotation and with tables that have no shape slots, and their paths.
#include <gtest/gtest.h>

#include <string>

#include "window/tests/draw/paint_test.h"

namespace drawtest {
namespace {

// Shapes are painted through the public entries or the current path table and checked by the text
// of the calls that reach the recording driver.
class ShapeTest : public PaintTest {};

TEST_F(ShapeTest, ArcsReachTheDriverWithNormalisedAndMirroredAngles) {
  enum { kChords, kPies, kArcs };
  struct Row {
    vmatrix m;
    int shape;
    vrect rect;
    int angle1, angle2;
    const char *sent;
  };
  // Angles are normalised first and mirrored after. From -90 to 720 starts at 270 and sweeps 90;
  // -720 to 0 is a full turn. With x turned over, 200 becomes 180 - 200 = -20, hence 340, and the
  // sweep 50 becomes -50. Rectangles keep positive sizes: x 10 to 15 under -2 and 100 gives 70 to
  // 80. A rectangle without width is still sent.
  const Row rows[] = {
      {{1, 0, 0, 1, 0, 0}, kChords, {0, 0, 10, 10}, 0, 0, "A fillChordsDevice (0,0,10,10) 0 360"},
      {{1, 0, 0, 1, 0, 0}, kPies, {0, 0, 10, 10}, 90, 0, "A fillPiesDevice (0,0,10,10) 90 270"},
      {{1, 0, 0, 1, 0, 0}, kArcs, {0, 0, 10, 10}, -90, 720, "A strokeArcsDevice (0,0,10,10) 270 90"},
      {{1, 0, 0, 1, 0, 0}, kChords, {0, 0, 10, 10}, -720, 0, "A fillChordsDevice (0,0,10,10) 0 360"},
      {{1, 0, 0, 1, 0, 0}, kChords, {5, 5, 0, 10}, 0, 90, "A fillChordsDevice (5,5,0,10) 0 90"},
      {{1, 0, 0, -1, 0, 100}, kPies, {0, 0, 10, 10}, 0, 90, "A fillPiesDevice (0,90,10,10) 360 -90"},
      {{-2, 0, 0, 1, 100, 0}, kChords, {10, 0, 5, 5}, 0, 90, "A fillChordsDevice (70,0,10,5) 180 -90"},
      {{-1, 0, 0, -1, 100, 100}, kArcs, {0, 0, 10, 10}, 30, 60, "A strokeArcsDevice (90,90,10,10) 210 30"},
      {{-1, 0, 0, 1, 100, 0}, kPies, {0, 0, 10, 10}, 200, 250, "A fillPiesDevice (90,0,10,10) 340 -50"},
  };
  for (const Row &row : rows) {
    setMatrix(row.m);
    switch (row.shape) {
      case kChords: vdrawFillChords(&row.rect, 1, row.angle1, row.angle2); break;
      case kPies: vdrawFillPies(&row.rect, 1, row.angle1, row.angle2); break;
      default: vdrawStrokeArcs(&row.rect, 1, row.angle1, row.angle2); break;
    }
    EXPECT_EQ(drawn(), Lines{row.sent}) << row.angle1 << " to " << row.angle2;
  }
}

TEST_F(ShapeTest, RoundedRectanglesTakeTheRadiusInDeviceUnits) {
  const vrect r = {0, 0, 20, 10};
  // The changed width stays pending through the fill and goes out as 0x0100 before the first
  // stroke.
  vdrawCurrentOps->setLineWidth(3);
  ops()->fillRoundRects(&r, 1, 3);
  EXPECT_EQ(calls(), Lines{"A fillRoundRectsDevice (0,0,20,10) 3 3"}) << "a fill sends no line width";
  // With shape slots, radius 0 still goes to the round rectangle call; it is not turned into a
  // plain rectangle.
  vdrawStrokeRoundRects(&r, 1, 0);
  EXPECT_EQ(calls(), (Lines{"A syncState 0x0100", "A strokeRoundRectsDevice (0,0,20,10) 0 0"}));
  setMatrix({2, 0, 0, -3, 0, 100});
  ops()->fillRoundRects(&r, 1, 3);
  // Each axis scales the radius by the size of its factor: 3 becomes 6 and 9, positive despite the
  // -3. The top edge is 100 - 3 * 10 = 70.
  EXPECT_EQ(drawn(), Lines{"A fillRoundRectsDevice (0,70,40,30) 6 9"});
}

TEST_F(ShapeTest, UnderRotationShapesArePathsPaintedInASavedState) {
  ops()->moveTo(1, 1);
  // The records are in device space, so the rotation that follows leaves them alone and they can
  // be compared after each shape.
  Lines path = currentRecords();
  vdrawCurrentOps->rotate(90);
  const vrect r = {0, 0, 20, 20};
  // Building a chord or pie may change the arc mode, so the mode is noted to show that it is put
  // back with the path.
  int mode = state()->flags & vdrawStateARC_MASK;
  struct Row {
    const char *what;
    void (*paint)(const vrect *);
    const char *call;
  };
  const Row rows[] = {
      {"chords", [](const vrect *r) { ops()->fillChords(r, 1, 0, 90); }, "A fillPolygons"},
      {"pies", [](const vrect *r) { ops()->fillPies(r, 1, 0, 90); }, "A fillPolygons"},
      {"arcs", [](const vrect *r) { ops()->strokeArcs(r, 1, 0, 90); }, "A strokePolylines"},
      {"round rectangles", [](const vrect *r) { ops()->fillRoundRects(r, 1, 4); }, "A fillPolygons"},
      {"round outlines", [](const vrect *r) { ops()->strokeRoundRects(r, 1, 4); }, "A strokePolylines"},
  };
  for (const Row &row : rows) {
    row.paint(&r);
    Lines painted = drawn();
    ASSERT_EQ(painted.size(), 1u) << row.what;
    // rfind from position 0 matches at the start of the text alone. The vertices come from
    // flattened curves and are not compared.
    EXPECT_EQ(painted[0].rfind(row.call, 0), 0u) << painted[0];
    EXPECT_EQ(currentRecords(), path) << row.what;
    EXPECT_EQ(state()->flags & vdrawStateARC_MASK, mode) << row.what;
    EXPECT_EQ(_vdrawEngine.depth, 0) << row.what;
  }
  // A radius at the integer limit builds its path in doubles, not by
  // overflowing an integer sum.
  const vrect moved = {1, 0, 20, 20};
  // x is 1 because 0 + INT32_MAX would still fit in an integer, while 1 + INT32_MAX would not.
  ops()->fillRoundRects(&moved, 1, INT32_MAX);
  EXPECT_EQ(drawn().size(), 1u);
  EXPECT_EQ(currentRecords(), path);
}

// Tables without shape slots, as a printer's: the public entries build
// paths and paint them between gSave and gRestore, through the current tables.
TEST_F(ShapeTest, WithoutShapeSlotsTheEntriesPaintPathsBetweenSaveAndRestore) {
  // The table slots are plain function pointers, so the functions below cannot capture the
  // recorder and reach it through this static pointer. It is assigned separately because a static
  // initialiser runs once, while the recorder belongs to the fixture object.
  static Recorder *log;
  log = &recorder;
  static vdrawOps logged = vdrawDefaultOps;
  // The save is logged before the real call and the restore after it, so whatever the driver
  // receives in between stands inside the pair.
  logged.gSave = [] {
    log->log("gSave");
    _vdrawGSave();
  };
  logged.gRestore = [] {
    _vdrawGRestore();
    log->log("gRestore");
  };
  static vdrawPathOps noShapes = _vdrawDefaultPathOps[0];
  // Clearing the flags marks the table as having no shape slots, though the copied functions are
  // still in it.
  noShapes.flags = 0;
  use(a, 0, &recordingDriver, &logged, &noShapes);
  setMatrix({1, 0, 0, 1, 0, 0});
  // Everything pending is sent now and dropped by the take below, so later lines show what each
  // shape itself causes.
  _vdrawSyncState(vdrawChangedALL);
  ops()->moveTo(1, 1);
  Lines path = currentRecords();
  recorder.take();

  const vrect r = {0, 0, 20, 20};
  vdrawFillChords(&r, 1, 0, 0);
  // 0x0004 is the arc mode bit: chords are filled as a path whose mode has to be set inside the
  // saved state.
  EXPECT_EQ(calls(), (Lines{"gSave", "A syncState 0x0004", "A fillChordsDevice (0,0,20,20) 0 360", "gRestore"}));
  vdrawFillPies(&r, 1, 0, 90);
  EXPECT_EQ(calls(), (Lines{"gSave", "A syncState 0x0004", "A fillPiesDevice (0,0,20,20) 0 90", "gRestore"}))
      << "the arc mode of the chords is sent again for the restored state";
  vdrawStrokeArcs(&r, 1, 90, 180);
  // A stroked arc does not depend on the arc mode, so nothing is sent ahead of it.
  EXPECT_EQ(calls(), (Lines{"gSave", "A strokeArcsDevice (0,0,20,20) 90 90", "gRestore"}));
  vdrawStrokeRoundRects(&r, 1, 0);
  // Radius 0 is a plain rectangle: it needs no path and therefore no save.
  EXPECT_EQ(calls(), Lines{"A strokeRects (0,0,20,20)"});
  vdrawStrokeRoundRects(&r, 1, 10);
  // A radius of half the side: the corners meet, with no line between
  // them; the last polyline closes the path.
  EXPECT_EQ(calls(), (Lines{"gSave", "A strokeArcsDevice (0,0,20,20) 270 90", "A strokeArcsDevice (0,0,20,20) 0 90",
                            "A strokeArcsDevice (0,0,20,20) 90 90", "A strokeArcsDevice (0,0,20,20) 180 90",
                            "A strokePolylines (10,0) (10,0)", "gRestore"}));
  EXPECT_EQ(currentRecords(), path);
}

TEST_F(ShapeTest, ArcPathsAreOpenOrFromTheCentreAndEllipsesAreScaledCircles) {
  struct Row {
    vrect rect;
    int pie;
    Lines records;
  };
  const Row rows[] = {
      {{0, 0, 20, 20}, 0, {"M 20 10", "A -10 0", "A 10 10", "A 0 90", "A -10 10"}},
      {{0, 0, 20, 20}, 1, {"M 10 10", "L 10 0", "A -10 0", "A 10 10", "A 0 90", "A -10 10"}},
      {{0, 0, 20, 10}, 0, {"M 20 5", "A -10 0", "A 10 5", "A 0 90", "A -10 5"}},
      {{0, 0, 0, 10}, 0, {}},
  };
  for (const Row &row : rows) {
    // No newPath is needed between the rows: each call starts from an empty path, and the row
    // without width leaves it empty. A pie begins at the centre, (10, 10), with a line to the
    // arc's start; a chord begins at that start, (20, 10).
    _vdrawArcPaths(&row.rect, 1, 0, 90, row.pie);
    EXPECT_EQ(currentRecords(), row.records) << rectText(row.rect) << (row.pie ? " pie" : " chord");
    // A later drawing call would be squeezed if the scale that makes the circle an ellipse stayed
    // in the matrix.
    EXPECT_EQ(matrixText(&attributes().fixed), "[1 0 0 1 0 0]") << "the ellipse's scale is undone";
  }
  const vrect r = {0, 0, 4, 4};
  _vdrawRoundRectPaths(&r, 1, 0);
  EXPECT_EQ(currentRecords(), (Lines{"M 0 0", "L 4 0", "L 0 4", "L -4 0", "Z 0 -4"})) << "radius 0: a rectangle";
  _vdrawRoundRectPaths(&r, 1, 3);
  // One record to begin, five for each of four corners and one to end make 22. A radius cut down
  // to 2 would let the corners meet and leave out the lines between them.
  EXPECT_EQ(currentRecords().size(), 1u + 4 * 5 + 1) << "a radius beyond half the side is kept";
}

}  // namespace
}  // namespace drawtest
