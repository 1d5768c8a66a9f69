// Paths: records and the current point, arcs and arcTo, construction
// without a current point and on other kinds of path, sharing and growth,
// saved paths realised and appended under other matrices, iteration,
// moving and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "window/tests/draw/draw_test.h"

namespace drawtest {
namespace {

// Fixture for calls made through the current path table. Records are compared as text: an M holds
// an absolute device point, while the records after it hold steps from the point before, so under
// the identity matrix set here the expected numbers can be worked out directly from the arguments.
class PathTest : public DrawTest {
 protected:
  // Device space is user space.
  void SetUp() override {
    // The base fixture comes first, then device a is made current, then the matrix is set, because
    // setMatrix writes to whatever state is current. Without the identity matrix, y would be
    // turned over as in the state tests, where moveTo(1, 1) records M 1 99.
    DrawTest::SetUp();
    use(a);
    setMatrix({1, 0, 0, 1, 0, 0});
  }
  // Taken by value so that a braced list can be passed. The operation gets the address of this
  // parameter, which lives until the call returns.
  static void setMatrix(vmatrix m) { vdrawCurrentOps->setMatrix(&m); }
  // Read anew on each call, because the selected table depends on the current path. A pointer kept
  // across a moveTo or newPath could name the table for the earlier condition.
  static const vdrawPathOps *ops() { return vdrawCurrentPathOps; }
  // The current path replaced by another kind of path.
  static void makeCurrent(vdrawPath *path) {
    // The state is unshared before its path is replaced, so a saved state keeps its own. The
    // caller's reference is given up here and the test must not release the path again. The table
    // is selected last because the choice depends on the path just installed.
    _vdrawReplacePath(&_vdrawUnshareState()->path, path);
    _vdrawReleasePath(path);
    _vdrawSelectPathOps();
  }
};

TEST_F(PathTest, ASecondMoveToReplacesTheFirst) {
  ops()->moveTo(1, 1);
  ops()->moveTo(5, 5);
  ops()->lineTo(8, 9);
  // The first moveTo leaves no record, and the line is stored as a step: (8, 9) less (5, 5) gives
  // 3 4.
  EXPECT_EQ(currentRecords(), (Lines{"M 5 5", "L 3 4"}));
  // An exact comparison: the replaced moveTo must not have set the subpaths flag.
  EXPECT_EQ(state()->path->flags, vdrawPathELEMENTS | vdrawPathCURRENT_POINT);
  ops()->closePath();
  ops()->lineTo(2, 2);
  ops()->closePath();
  ops()->moveTo(0, 0);
  // closePath steps from (8, 9) back to (5, 5), hence Z -3 -4, and the current point is the start
  // again. The next line therefore needs no new M: (2, 2) less (5, 5) is -3 -3. The last moveTo
  // follows a Z, so it adds a record instead of replacing one.
  EXPECT_EQ(currentRecords(), (Lines{"M 5 5", "L 3 4", "Z -3 -4", "L -3 -3", "Z 3 3", "M 0 0"}));
  EXPECT_EQ(state()->path->flags,
            vdrawPathELEMENTS | vdrawPathCURRENT_POINT | vdrawPathCLOSED | vdrawPathSUBPATHS);
  EXPECT_EQ(currentPointText(), "0 0");
}

TEST_F(PathTest, CurvesStoreEachPointFromThePointBefore) {
  ops()->moveTo(10, 10);
  ops()->curveTo(11, 12, 13, 14, 15, 16);
  ops()->rCurveTo(1, 0, 2, 0, 3, 0);
  ops()->rrCurveTo(1, 1, 1, 1, 1, 1);
  // The three calls measure their points differently but store the same form. curveTo takes
  // absolute points: 11 12, 13 14 and 15 16 from (10, 10) become 1 2, 2 2, 2 2. rCurveTo measures
  // all three points from the current point, so 1, 2, 3 become steps of 1. rrCurveTo already gives
  // each point from the one before. The ends are (15, 16), (18, 16) and (21, 19).
  EXPECT_EQ(currentRecords(), (Lines{"M 10 10", "C 1 2", "C 2 2", "C 2 2", "C 1 0", "C 1 0", "C 1 0", "C 1 1",
                                     "C 1 1", "C 1 1"}));
  EXPECT_EQ(currentPointText(), "21 19");
  EXPECT_TRUE(state()->path->flags & vdrawPathCURVES);
}

TEST_F(PathTest, ArcAnglesAreNormalised) {
  struct Row {
    double angle1, angle2;
    int direction;
    const char *angles;  // the arc element's start and sweep
  };
  // The start is brought into 0 to below 360 and the sweep takes the sign of the direction, where
  // 0 counts as negative like -1. Thus 370 to 90 starts at 10 and sweeps 80; -30 to 0 starts at
  // 330 and sweeps 30; 0 to 90 backwards sweeps 90 - 360 = -270. Equal angles give a full turn,
  // not an empty arc.
  const Row rows[] = {
      {0, 0, 1, "A 0 360"},     {0, 0, 0, "A 0 -360"},    {370, 90, 1, "A 10 80"},  {-30, 0, 1, "A 330 30"},
      {90, 0, 1, "A 90 270"},   {90, 0, -1, "A 90 -90"},  {0, 90, -1, "A 0 -270"},  {-400, 0, 1, "A 320 40"},
      {720, 45, 1, "A 0 45"},   {45, 45.5, 1, "A 45 0.5"},
  };
  for (const Row &row : rows) {
    // Without this, the next arc would be added to the last one's records and index 3 would belong
    // to an earlier row.
    ops()->newPath();
    ops()->arc(50, 50, 10, row.angle1, row.angle2, row.direction);
    Lines records = currentRecords();
    // One M and four A records. The assertion stops the test before records[3] could be read past
    // the end.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[3], row.angles) << row.angle1 << " to " << row.angle2 << " direction " << row.direction;
  }
}

TEST_F(PathTest, AnArcStartsAtItsFirstAngleAndEndsAtItsLast) {
  ops()->arc(50, 50, 10, 0, 90, 1);
  // The M is the start point (60, 50). The four A records are the step to the centre, the two
  // radii, the start angle with its sweep, and the step from start to end: (50, 60) less (60, 50)
  // is -10 10.
  EXPECT_EQ(currentRecords(), (Lines{"M 60 50", "A -10 0", "A 10 10", "A 0 90", "A -10 10"}));
  EXPECT_EQ(currentPointText(), "50 60");
  EXPECT_EQ(state()->path->flags, vdrawPathELEMENTS | vdrawPathCURRENT_POINT | vdrawPathARCS);

  // A full circle ends where it started.
  ops()->newPath();
  // Direction 0 sweeps -360, and the end step has to be exactly 0 0, with no remainder from the
  // sine and cosine.
  ops()->arc(0, 0, 5, 30, 30, 0);
  Lines records = currentRecords();
  EXPECT_EQ(records[3], "A 30 -360");
  EXPECT_EQ(records[4], "A 0 0");
}

TEST_F(PathTest, AnArcJoinsTheCurrentPointOnlyWhenItIsMoreThanHalfAUnitAway) {
  // The arc starts at (60, 50). A current point 0.4 away gets no joining line, so record 1 is
  // already the arc's centre step; from (61, 50), one unit away, record 1 is the line L -1 0.
  ops()->moveToFloat(60.4, 50);
  ops()->arc(50, 50, 10, 0, 90, 1);
  EXPECT_EQ(currentRecords()[1], "A -10 0") << "no line";
  ops()->newPath();
  ops()->moveTo(61, 50);
  ops()->arc(50, 50, 10, 0, 90, 1);
  EXPECT_EQ(currentRecords()[1], "L -1 0");
  ops()->newPath();
  ops()->arc(50, 50, 0, 0, 90, 1);
  EXPECT_EQ(currentRecords(), Lines{"M 50 50"}) << "radius 0 only moves to the centre";
}

TEST_F(PathTest, AMirroredMatrixMirrorsTheArcsAngles) {
  struct Row {
    vmatrix m;
    const char *radii, *angles;
  };
  // Turning y over maps an angle to 360 less the angle, so 0 becomes 360, which is not brought
  // back to 0, and the sweep changes sign. Turning x over maps it to 180 less the angle, again
  // with the sign changed. Doing both adds 180 and keeps the sign. Radii are scaled by the size of
  // the factors: -2 and -1 turn 10 into 20 and 10.
  const Row rows[] = {
      {{1, 0, 0, -1, 0, 100}, "A 10 10", "A 360 -90"},
      {{-1, 0, 0, 1, 100, 0}, "A 10 10", "A 180 -90"},
      {{-2, 0, 0, -1, 100, 100}, "A 20 10", "A 180 90"},
      {{1, 0, 0, 1, 0, 0}, "A 10 10", "A 0 90"},
  };
  for (const Row &row : rows) {
    setMatrix(row.m);
    ops()->newPath();
    ops()->arc(50, 50, 10, 0, 90, 1);
    Lines records = currentRecords();
    // The radii and angles below sit at fixed places, which hold as long as no joining line was
    // added.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[2], row.radii);
    EXPECT_EQ(records[3], row.angles);
  }
}

TEST_F(PathTest, UnderRotationArcsBecomeCurves) {
  // This matrix takes (x, y) to (-y, x), so the start (10, 0) lands on (0, 10) and the end (-10,
  // 0) on (0, -10).
  setMatrix({0, 1, -1, 0, 0, 0});
  ops()->arc(0, 0, 10, 0, 180, 1);
  Lines records = currentRecords();
  ASSERT_EQ(records.size(), 7u) << "a moveTo and two quarter curves";
  EXPECT_EQ(records[0], "M 0 10");
  EXPECT_EQ(currentPointText(), "0 -10");
  // Each curve takes three C records, so two quarters and the M make seven; no A record may be
  // among them.
  for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i][0], 'C');
}

TEST_F(PathTest, ArcToJoinsTwoLinesWithAnArcTangentToBoth) {
  double t[4];
  ops()->moveTo(0, 0);
  ops()->arcTo(10, 0, 10, 10, 5, &t[0], &t[1], &t[2], &t[3]);
  EXPECT_EQ(currentRecords(), (Lines{"M 0 0", "L 5 0", "T 0 5", "T 5 5", "T 5 0", "T 0 5"}));
  EXPECT_EQ(pair(t[0], t[1]) + " " + pair(t[2], t[3]), "5 0 10 5");
  EXPECT_EQ(currentPointText(), "10 5");

  // Three points on one line: only the line to the corner.
  ops()->newPath();
  ops()->moveTo(0, 0);
  // Without a turn there is nothing to round: no T record is written, and both tangent points are
  // the corner (10, 0).
  ops()->arcTo(10, 0, 20, 0, 5, &t[0], &t[1], &t[2], &t[3]);
  EXPECT_EQ(currentRecords(), (Lines{"M 0 0", "L 10 0"}));
  EXPECT_EQ(pair(t[0], t[1]) + " " + pair(t[2], t[3]), "10 0 10 0");
}

TEST_F(PathTest, NegativeRadiiAreRefused) {
  // A current point is needed first, or arcTo would be refused for lacking one and its radius
  // would not be tested.
  ops()->moveTo(1, 1);
  EXPECT_EQ(raised([] { ops()->arc(0, 0, -1, 0, 90, 1); }), &vexArgRangeClass);
  EXPECT_EQ(raised([] { ops()->arcTo(1, 0, 1, 1, -1, nullptr, nullptr, nullptr, nullptr); }), &vexArgRangeClass);
  // Both radii are checked before anything is recorded, so the path is as it was.
  EXPECT_EQ(currentRecords(), Lines{"M 1 1"});
}

TEST_F(PathTest, WithoutACurrentPointConstructionIsRefused) {
  struct Row {
    const char *what;
    std::function<void()> call;
  };
  // The image and mask calls pass null, and the error expected is still the missing current point,
  // so that check has to come before the argument is used.
  const Row rows[] = {
      {"lineTo", [] { ops()->lineTo(1, 1); }},
      {"lineTo doubles", [] { ops()->lineToFloat(1, 1); }},
      {"rLineTo", [] { ops()->rLineTo(1, 1); }},
      {"rLineTo doubles", [] { ops()->rLineToFloat(1, 1); }},
      {"rMoveTo", [] { ops()->rMoveTo(1, 1); }},
      {"rMoveTo doubles", [] { ops()->rMoveToFloat(1, 1); }},
      {"curveTo", [] { ops()->curveTo(1, 1, 2, 2, 3, 3); }},
      {"rCurveTo", [] { ops()->rCurveTo(1, 1, 2, 2, 3, 3); }},
      {"rrCurveTo", [] { ops()->rrCurveTo(1, 1, 2, 2, 3, 3); }},
      {"arcTo", [] { ops()->arcTo(1, 0, 1, 1, 1, nullptr, nullptr, nullptr, nullptr); }},
      {"show", [] { ops()->show("a", 1); }},
      {"widthShow", [] { ops()->widthShow(0, 0, 'a', 0, 0, "a", 1); }},
      {"advanceShow", [] { ops()->advanceShow("a", 1, nullptr, 1); }},
      {"charPath", [] { ops()->charPath("a", 1); }},
      {"imageAtPoint", [] { ops()->imageAtPoint(nullptr); }},
      {"imageMaskAtPoint", [] { ops()->imageMaskAtPoint(nullptr); }},
      {"maskPathAtPoint", [] { ops()->maskPathAtPoint(nullptr); }},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(raised(row.call), &vdrawNoCurrentPointClass) << row.what;
    // A refused call must not leave a partial record behind.
    EXPECT_TRUE(currentRecords().empty()) << row.what;
  }
  char path[64];
  vexClassPath(&vdrawNoCurrentPointClass, path, sizeof path);
  EXPECT_STREQ(path, "/Module/State/No Current Point/");

  // closePath, newPath, fill and stroke do nothing; a clip clips everything away.
  useQuietly(a);
  ops()->closePath();
  ops()->newPath();
  ops()->fill(vdrawFILL_EVEN_ODD);
  ops()->stroke();
  ops()->clip(vdrawFILL_WINDING);
  EXPECT_TRUE(currentRecords().empty());
  const vrect r = {0, 0, 10, 10};
  ops()->rectFill(&r, 1);
  // The empty clip is held back until the next painting call and sent ahead of it. The fill is
  // still passed on, at y 100 - 10 = 90 under the device's own matrix; fill and stroke of the
  // empty path left no entry.
  EXPECT_EQ(recorder.take(), (Lines{"A setClipRects (0,0,0,0)", "A fillRects (0,90,10,10)"}));
}

TEST_F(PathTest, OtherKindsOfPathRefuseWhatOnlyElementPathsAllow) {
  const vrect r = {1, 2, 3, 4};
  struct Row {
    const char *what;
    std::function<void()> call;
    const vexClass *cls;
    const char *message;
  };
  // Assigned after the table is built, which is why the rows using it capture by reference.
  vdrawSavedPath *saved = nullptr;
  const Row rows[] = {
      {"moveTo", [] { ops()->moveTo(1, 1); }, &vexModuleUnimplementedClass, "unable to clone non-element paths"},
      {"lineTo", [] { ops()->lineTo(1, 1); }, &vexModuleUnimplementedClass, "unable to clone non-element paths"},
      {"iterate",
       [] {
         vdrawPathIterator it;
         vdrawCurrentOps->pathIterBegin(&it);
       },
       &vexModuleUnimplementedClass, "unable to iterate non-element paths"},
      {"realise", [&] { _vdrawReleasePath(_vdrawRealizeSavedPath(saved)); }, &vexModuleUnimplementedClass,
       "unable to realize non-element paths"},
      {"append", [&] { vdrawCurrentOps->appendSavedPath(saved); }, &vexModuleUnimplementedClass,
       "unable to append non-element paths"},
  };
  makeCurrent(_vdrawNewRectPath(&r, 1));
  // Saving a rectangle path is allowed; realising and appending it are what the rows expect to
  // fail.
  saved = vdrawCurrentOps->savePath();
  for (const Row &row : rows) {
    Reached got = reached(row.call);
    EXPECT_EQ(got.cls, row.cls) << row.what;
    EXPECT_EQ(got.message, row.message) << row.what;
    // A refusal must leave the rectangle path in place, not an element path begun for the call.
    EXPECT_EQ(vdrawPathKind(state()->path), vdrawPathRECTS) << row.what;
  }
  vdrawCurrentOps->freeSavedPath(saved);

  // A path of the invalid fourth kind.
  vdrawPath *bad = _vdrawNewElementPath(0);
  // The kind is held in the low two bits of the flags, so setting both gives the value 3.
  bad->flags |= 3;
  makeCurrent(bad);
  EXPECT_EQ(raised([] { ops()->moveTo(1, 1); }), &vexValueClass);
  EXPECT_EQ(raised([] {
              const vrect *rects;
              int count;
              vdrawCurrentOps->getPathRects(&rects, &count);
            }),
            &vexValueClass);
  // The path is still current, so it gets a valid kind back before later code has to go by it.
  state()->path->flags = vdrawPathELEMENTS;
}

TEST_F(PathTest, PathsGrowByTheNewRecordsAndTwiceTheOldRoom) {
  ops()->moveTo(0, 0);
  // One moveTo and seven lines fill the eight records exactly; the next line is the first that has
  // to grow the path.
  for (int i = 1; i < 8; ++i) ops()->lineTo(i, 0);
  vdrawPath *first = state()->path;
  EXPECT_EQ(first->capacity, 8) << "a pooled path";
  ops()->lineTo(9, 0);
  // From here the old pointer is just compared, not followed, because growing has replaced the
  // path it named.
  EXPECT_NE(state()->path, first);
  EXPECT_EQ(state()->path->capacity, 1 + 2 * 8);
  // A shared path is copied with room for the new records and twice the used ones.
  vdrawCurrentOps->gSave();
  vdrawPath *shared = state()->path;
  ops()->lineTo(10, 0);
  EXPECT_NE(state()->path, shared);
  // The copy is sized from the 9 records in use, not from the 17 there is room for: 1 + 2 * 9 =
  // 19.
  EXPECT_EQ(state()->path->capacity, 1 + 2 * 9);
  EXPECT_EQ(shared->used, 9) << "the saved state's path is untouched";
  vdrawCurrentOps->gRestore();
  // The restored state holds the very same path, and the count of 1 shows that the grown copy kept
  // no reference to it.
  EXPECT_EQ(state()->path, shared);
  EXPECT_EQ(shared->count, 1);
}

TEST_F(PathTest, NewPathLeavesASavedStatesPathIntact) {
  ops()->moveTo(1, 1);
  ops()->lineTo(2, 3);
  vdrawCurrentOps->gSave();
  ops()->newPath();
  EXPECT_TRUE(currentRecords().empty());
  // Emptying a shared path would empty the saved state's too, so the state is switched to the
  // common empty path instead.
  EXPECT_EQ(state()->path, _vdrawStaticEmptyPath);
  EXPECT_EQ(recordsOf(_vdrawEngine.stack[0]->path), (Lines{"M 1 1", "L 1 2"}));
  // The first record after that has to go into another path, since the static one is shared by
  // whoever has nothing to draw.
  ops()->moveTo(7, 7);
  EXPECT_EQ(_vdrawStaticEmptyPath->used, 0) << "the static empty path is never written";
  EXPECT_EQ(_vdrawStaticEmptyPath->count, vdrawPERMANENT_COUNT);
  vdrawCurrentOps->gRestore();
  EXPECT_EQ(currentRecords(), (Lines{"M 1 1", "L 1 2"}));

  // An unshared path is emptied in place.
  vdrawPath *own = state()->path;
  ops()->newPath();
  EXPECT_EQ(state()->path, own);
  EXPECT_EQ(own->used, 0);
  EXPECT_EQ(own->flags, vdrawPathELEMENTS);
}

// ---- saved paths -------------------------------------------------------------------------------

TEST_F(PathTest, SavedPathsAreRealisedInTheCurrentMatrix) {
  ops()->moveTo(10, 10);
  ops()->lineTo(20, 10);
  // The arc starts at (20, 10), where the line ends, so no joining line is recorded. It ends at
  // (30, 20), a step of 10 10.
  ops()->arc(20, 20, 10, 270, 0, 1);
  vdrawSavedPath *saved = vdrawCurrentOps->savePath();
  const Lines asSaved = {"M 10 10", "L 10 0", "A 0 10", "A 10 10", "A 270 90", "A 10 10"};
  EXPECT_EQ(recordsOf(saved->path), asSaved);

  struct Row {
    const char *what;
    vmatrix m;
    Lines records;
    const char *point;
  };
  // Translation changes the M and the current point but none of the steps. Scaling by 2 and 3
  // multiplies steps and radii as well: M 10 10 becomes 20 30, the radii 20 30, and the end (30,
  // 20) becomes (60, 60), while the angles stay.
  const Row rows[] = {
      {"the same matrix", {1, 0, 0, 1, 0, 0}, asSaved, "30 20"},
      {"translated", {1, 0, 0, 1, 5, 7}, {"M 15 17", "L 10 0", "A 0 10", "A 10 10", "A 270 90", "A 10 10"}, "35 27"},
      {"scaled", {2, 0, 0, 3, 0, 0}, {"M 20 30", "L 20 0", "A 0 30", "A 20 30", "A 270 90", "A 20 30"}, "60 60"},
      {"rotated", {0, 1, -1, 0, 0, 0}, {"M -10 10", "L 0 10", "A -10 0", "A -10 10", "A 270 90", "A -10 10"},
       "-20 30"},
  };
  for (const Row &row : rows) {
    setMatrix(row.m);
    vdrawPath *realised = _vdrawRealizeSavedPath(saved);
    EXPECT_EQ(recordsOf(realised), row.records) << row.what;
    EXPECT_EQ(fixedText(realised->x) + " " + fixedText(realised->y), row.point) << row.what;
    EXPECT_EQ(realised->flags, saved->path->flags) << row.what;
    if (row.records == asSaved) {
      EXPECT_EQ(realised, saved->path) << "shared, not copied";
    }
    // Each call hands over a reference, also when it returns the saved path itself. Without this
    // release the count checked below would not come down to 1.
    _vdrawReleasePath(realised);
  }
  ops()->newPath();
  EXPECT_EQ(saved->path->count, 1) << "only the saved path holds it";
  vdrawCurrentOps->freeSavedPath(saved);
}

TEST_F(PathTest, ASavedPathAppendedUnderAnotherMatrixIsDrawnInIt) {
  // Saved in a flipped translation, appended in a scaled matrix: the user
  // path (10, 10) to (20, 10) twice as large, the right way up.
  setMatrix({1, 0, 0, -1, 0, 100});
  ops()->moveTo(10, 10);
  ops()->lineTo(20, 10);
  vdrawSavedPath *saved = vdrawCurrentOps->savePath();
  EXPECT_EQ(recordsOf(saved->path), (Lines{"M 10 90", "L 10 0"}));

  ops()->newPath();
  setMatrix({2, 0, 0, 2, 0, 0});
  ops()->moveTo(1, 1);
  vdrawCurrentOps->appendSavedPath(saved);
  // The saved device point (10, 90) is taken back to (10, 10) and then doubled to (20, 20); the
  // step 10 0 becomes 20 0. Unlike a second moveTo, the appended M does not replace the M 2 2
  // before it.
  EXPECT_EQ(currentRecords(), (Lines{"M 2 2", "M 20 20", "L 20 0"}));
  EXPECT_EQ(currentPointText(), "40 20");
  EXPECT_TRUE(state()->path->flags & vdrawPathSUBPATHS);

  // Appended to an empty path under the same matrix: the saved path itself.
  setMatrix({1, 0, 0, -1, 0, 100});
  ops()->newPath();
  vdrawCurrentOps->appendSavedPath(saved);
  EXPECT_EQ(state()->path, saved->path);
  EXPECT_EQ(path(), &_vdrawDefaultPathOps[2]) << "the tables with a current point";
  // The state has its own hold on the path, so freeing the saved path leaves the records readable.
  vdrawCurrentOps->freeSavedPath(saved);
  EXPECT_EQ(currentRecords(), (Lines{"M 10 90", "L 10 0"}));

  // A path appended to itself.
  saved = vdrawCurrentOps->savePath();
  // Source and target are one path here. The saved reference keeps it shared, so the records go
  // into a copy while the source is read, and they are doubled exactly once.
  vdrawCurrentOps->appendSavedPath(saved);
  EXPECT_EQ(currentRecords(), (Lines{"M 10 90", "L 10 0", "M 10 90", "L 10 0"}));
  vdrawCurrentOps->freeSavedPath(saved);
}

// ---- iteration ----------------------------------------------------------------------------------

TEST_F(PathTest, IterationReturnsUserPointsAndArcsAsQuarterCurves) {
  setMatrix({1, 0, 0, -1, 0, 100});
  ops()->moveTo(10, 20);
  ops()->lineTo(30, 20);
  ops()->rCurveTo(1, 1, 2, 2, 3, 0);
  ops()->closePath();
  ops()->arc(0, 0, 10, 0, 270, 1);
  vdrawPathIterator it;
  vdrawCurrentOps->pathIterBegin(&it);
  EXPECT_EQ(state()->path->count, 2) << "the iterator holds the path";
  Lines got;
  while (vdrawCurrentOps->pathIterNext(&it)) {
    // The end point is in x3 and y3 for every kind; the two control points are read just for
    // curves. A close reports the subpath's start, here (10, 20).
    std::string line = std::to_string(it.kind) + " " + pair(it.x3, it.y3);
    if (it.kind == vdrawIterCURVE_TO) line += " via " + pair(it.x1, it.y1) + " " + pair(it.x2, it.y2);
    got.push_back(line);
  }
  vdrawCurrentOps->pathIterEnd(&it);
  // pathIterEnd has to follow each pathIterBegin, or the path stays shared and the next change
  // copies it.
  EXPECT_EQ(state()->path->count, 1);
  // Move, line, curve, close, the line joining (10, 20) to the arc's start (10, 0), and three
  // curves for 270 degrees.
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(Lines(got.begin(), got.begin() + 5),
            (Lines{"0 10 20", "1 30 20", "2 33 20 via 31 21 32 22", "3 10 20", "1 10 0"}));
  // Three quarters of the circle from (10, 0): through (0, 10) and (-10, 0) to (0, -10).
  auto near = [](double value, double expected) { return std::fabs(value - expected) < 0.01; };
  const double ends[3][2] = {{0, 10}, {-10, 0}, {0, -10}};
  vdrawCurrentOps->pathIterBegin(&it);
  // Steps over the five elements already compared as text. The curve ends come from computed
  // angles and are compared within 0.01.
  for (int i = 0; i < 5; ++i) vdrawCurrentOps->pathIterNext(&it);
  for (const auto &end : ends) {
    ASSERT_TRUE(vdrawCurrentOps->pathIterNext(&it));
    EXPECT_EQ(it.kind, vdrawIterCURVE_TO);
    EXPECT_TRUE(near(it.x3, end[0]) && near(it.y3, end[1])) << pair(it.x3, it.y3);
  }
  EXPECT_FALSE(vdrawCurrentOps->pathIterNext(&it));
  vdrawCurrentOps->pathIterEnd(&it);
}

TEST_F(PathTest, ArcToIteratesAsOneCurve) {
  ops()->moveTo(0, 0);
  ops()->arcTo(10, 0, 10, 10, 5, nullptr, nullptr, nullptr, nullptr);
  vdrawPathIterator it;
  vdrawCurrentOps->pathIterBegin(&it);
  Lines got;
  while (vdrawCurrentOps->pathIterNext(&it)) got.push_back(std::to_string(it.kind) + " " + pair(it.x3, it.y3));
  vdrawCurrentOps->pathIterEnd(&it);
  // The T records yield one curve from (5, 0) to (10, 5), after the move and the line to the first
  // tangent point.
  EXPECT_EQ(got, (Lines{"0 0 0", "1 5 0", "2 10 5"}));
}

// ---- moving and bounds -------------------------------------------------------------------------

TEST_F(PathTest, MovingAPathTouchesOnlyItsAbsoluteRecords) {
  ops()->moveTo(1, 1);
  ops()->lineTo(3, 1);
  ops()->moveTo(5, 5);
  ops()->lineTo(5, 9);
  _vdrawTranslatePath(state()->path, 10, -1);
  // Steps do not depend on position, so adding 10 and -1 to each M moves everything after it.
  EXPECT_EQ(currentRecords(), (Lines{"M 11 0", "L 2 0", "M 15 4", "L 0 4"}));
  EXPECT_EQ(currentPointText(), "5 9") << "the current point stays";

  const vrect rects[] = {{0, 0, 2, 2}, {32760, 5, 1, 1}};
  vdrawPath *list = _vdrawNewRectPath(rects, 2);
  _vdrawTranslatePath(list, 10, 20);
  // 32760 + 10 would pass the largest 16-bit coordinate, so x stops at 32767; the rectangle's size
  // is kept.
  EXPECT_EQ(rectsText(vdrawPathRects(list), 2), "(10,20,2,2) (32767,25,1,1)");
  // The bounds are moved, not worked out again from the limited rectangle: the width stays 32760 +
  // 1 = 32761.
  EXPECT_EQ(rectText(list->bounds), "(10,20,32761,6)");
  _vdrawReleasePath(list);
}

// Lists of rectangles around the size that still fits a pooled path's
// data area: each is freed the way it was made (a pooled one given back to
// the pool, a larger one to the heap), whatever its count.
TEST_F(PathTest, RectangleListsOnBothSidesOfThePooledSizeAreFreedAsTheyWereMade) {
  for (int count : {1, 11, 12, 13, 24}) {
    std::vector<vrect> rects;
    for (int i = 0; i < count; ++i) rects.push_back(vrect{static_cast<int16_t>(3 * i), 0, 2, 2});
    vdrawPath *list = _vdrawNewRectPath(rects.data(), count);
    ASSERT_EQ(list->used, count);
    // The last rectangle starts at 3 * (count - 1) and is 2 wide, so the right edge is 3 * count -
    // 1: for 11 rectangles, 32.
    EXPECT_EQ(rectText(list->bounds), "(0,0," + std::to_string(3 * count - 1) + ",2)") << count;
    _vdrawReleasePath(list);
  }
}

TEST_F(PathTest, PathRectanglesBoundEachSubpath) {
  const vrect *rects;
  int count;
  vdrawCurrentOps->getPathRects(&rects, &count);
  EXPECT_EQ(rectsText(rects, count), "(0,0,0,0)") << "no subpath: one empty rectangle";

  ops()->moveTo(10, 10);
  ops()->lineToFloat(20.5, 10);
  ops()->closePath();
  ops()->rLineTo(-5, -5);  // a new subpath from the start point
  ops()->moveTo(50, 50);
  ops()->rCurveTo(0, 10, 10, 10, 10, 0);
  ops()->moveTo(60, 50);
  ops()->arc(50, 50, 10, 0, 180, 1);
  vdrawCurrentOps->getPathRects(&rects, &count);
  // The edge at 20.5 is rounded outwards to 21, giving width 11. The line after closePath runs
  // from (10, 10) to (5, 5) and gets a box of its own. The curve's box takes in its control
  // points, so it is 10 high although the curve rises just 7.5. The half circle covers x 40 to 60
  // and y 50 to 60.
  EXPECT_EQ(rectsText(rects, count), "(10,10,11,0) (5,5,5,5) (50,50,10,10) (40,50,20,10)");
}

}  // namespace
}  // namespace drawtest
