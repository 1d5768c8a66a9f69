// Coordinates: the matrix kinds and the path table each selects, the
// conversions of each kind, rectangles into device space and back, the
// matrix operators and the current point.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "window/tests/draw/draw_test.h"

namespace drawtest {
namespace {

// Sets one matrix after another on a target and checks how the drawing code treats coordinates
// under it. The flags of the fixed matrix give a kind from 0 to 4, and that kind, together with
// whether there is a current point, picks the table of path operations that the later calls go
// through. Results are read back from the graphics state, from the path records or from the calls
// the recording driver noted. The state is shared by all these steps, so the tests clear the path,
// the change bits or the recorder before the step they measure.
class TransformTest : public DrawTest {
 protected:
  // Takes the matrix by value so that a test can pass a braced list and the operator still gets an
  // address.
  static void setMatrix(vmatrix m) { vdrawCurrentOps->setMatrix(&m); }
  // The kind comes from the flags of the fixed matrix, not from comparing the float members.
  static int kind() { return _vdrawMatrixKind(attributes().fixed.flags); }
};

// The table array holds two halves: entries 0 to 4 serve a path with a current point, entries 5 to
// 9 the same kinds without one. For a plain y flip, kind 2, that means entry 7 after newPath and
// entry 2 after moveToFloat. Even a tiny off-diagonal member such as 0.0001 gives kind 4.
TEST_F(TransformTest, EachMatrixSelectsTheTableOfItsKind) {
  struct Row {
    vmatrix m;
    int kind;
  };
  const Row rows[] = {
      {{1, 0, 0, 1, 0, 0}, 0},        {{1, 0, 0, 1, 5, 0}, 1},      {{1, 0, 0, 1, 0, -0.5f}, 1},
      {{1, 0, 0, -1, 0, 0}, 2},       {{1, 0, 0, -1, 3, 100}, 2},   {{-1, 0, 0, -1, 0, 0}, 3},
      {{-1, 0, 0, 1, 0, 0}, 3},       {{2, 0, 0, 2, 0, 0}, 3},      {{1, 0, 0, 0.5f, 7, 7}, 3},
      {{1, 0.0001f, 0, 1, 0, 0}, 4},  {{0, 1, -1, 0, 0, 0}, 4},
  };
  use(a);
  for (const Row &row : rows) {
    // The previous row left a current point; without dropping it, the first check would find the
    // other half of the tables.
    vdrawCurrentPathOps->newPath();
    setMatrix(row.m);
    EXPECT_EQ(kind(), row.kind) << vmatrixFormat(&row.m, std::string(vmatrixFORMAT_SIZE, 0).data());
    EXPECT_EQ(path(), &_vdrawDefaultPathOps[row.kind + 5]) << "kind " << row.kind << " without a current point";
    vdrawCurrentPathOps->moveToFloat(1, 1);
    EXPECT_EQ(path(), &_vdrawDefaultPathOps[row.kind]) << "kind " << row.kind << " with a current point";
  }
}

// Moving by 3 and then by -3 must cancel exactly, so that the translation flag goes away again and
// the kind falls back from 1 to 0.
TEST_F(TransformTest, TranslateKeepsKindZeroOnlyForNoTranslation) {
  use(a);
  setMatrix({1, 0, 0, 1, 0, 0});
  vdrawCurrentOps->translate(0, 0);
  EXPECT_EQ(kind(), 0);
  vdrawCurrentOps->translate(3, 0);
  EXPECT_EQ(kind(), 1);
  EXPECT_EQ(attributes().fixed.flags, vmatrixFixedTX);
  vdrawCurrentOps->translate(-3, 0);
  EXPECT_EQ(kind(), 0);
}

TEST_F(TransformTest, EveryMatrixChangeMarksTheMatrixAttributesChanged) {
  use(a);
  struct Row {
    const char *what;
    void (*change)();
  };
  const Row rows[] = {
      {"concat", [] {
         vmatrix m = {2, 0, 0, 2, 0, 0};
         vdrawCurrentOps->concat(&m);
       }},
      {"rotate", [] { vdrawCurrentOps->rotate(10); }},
      {"scale", [] { vdrawCurrentOps->scale(2, 3); }},
      {"translate", [] { vdrawCurrentOps->translate(1, 2); }},
      {"setMatrix", [] {
         vmatrix m = {1, 0, 0, 1, 0, 0};
         vdrawCurrentOps->setMatrix(&m);
       }},
  };
  for (const Row &row : rows) {
    vdrawCurrentOps->initMatrix();
    // gSave leaves the saved and the current state sharing one attributes block. A matrix operator
    // must therefore copy the block before writing, or gRestore would bring back the changed
    // matrix.
    vdrawCurrentOps->gSave();
    // Cleared after the setup, so that the exact comparison below sees just the bits set by the
    // row's own operator.
    state()->changed = 0;
    const vdrawAttributes *shared = state()->attributes;
    row.change();
    EXPECT_EQ(state()->changed, vdrawChangedMATRIX) << row.what;
    EXPECT_NE(state()->attributes, shared) << row.what << ": the saved state's attributes were changed";
    EXPECT_EQ(attributes().flags, vdrawAttributesINVERSE_STALE | vdrawAttributesTEXT_STALE) << row.what;
    EXPECT_FALSE(state()->flags & vdrawStateDEFAULT_MATRIX) << row.what;
    vdrawCurrentOps->gRestore();
  }
}

TEST_F(TransformTest, InitMatrixTwiceDoesNothingTheSecondTime) {
  // Without the resolution flag the default matrix is the driver's full one.
  static vdrawDriver pointsDriver = recordingDriver;
  pointsDriver.flags = 0;
  a.matrix = vmatrixFixed{0x3A, vfixedFromDouble(96 / 72.0), 0, 0, -vfixedFromDouble(96 / 72.0), 0, 100 << 16};
  use(a, 0, &pointsDriver);
  EXPECT_EQ(attributes().fixed.a, vfixedFromDouble(96 / 72.0));
  // Moves away from the default matrix first; otherwise the next initMatrix would already find it
  // in place and would not ask the driver.
  vdrawCurrentOps->translate(5, 5);
  recorder.take();
  vdrawCurrentOps->initMatrix();
  EXPECT_EQ(recorder.take(), Lines{"A getDeviceMatrix"});
  EXPECT_EQ(attributes().fixed.tx, 0);
  // With the bits cleared, the second initMatrix must neither query the driver nor mark anything
  // changed.
  state()->changed = 0;
  vdrawCurrentOps->initMatrix();
  EXPECT_TRUE(recorder.take().empty());
  EXPECT_EQ(state()->changed, 0);
}

TEST_F(TransformTest, ScaleToDeviceTurnsPixelsIntoPointsWhenTheDriverKnowsItsResolution) {
  a.matrix = vmatrixFixed{0x3A, vfixedFromDouble(96 / 72.0), 0, 0, -vfixedFromDouble(96 / 72.0), 0, 100 << 16};
  use(a);
  EXPECT_EQ(attributes().fixed.a, vfixedONE) << "one user unit per pixel";
  // The default matrix has unit scale here, so scaling by the driver's 96/72 gives 1.3333 in x and
  // -1.3333 in y. The scale is no longer one, which turns kind 2 into kind 3.
  vdrawCurrentOps->scaleToDevice();
  EXPECT_NEAR(attributes().matrix.a, 96 / 72.0, 1e-4);
  EXPECT_NEAR(attributes().matrix.d, -96 / 72.0, 1e-4);
  EXPECT_EQ(kind(), 3);

  static vdrawDriver pointsDriver = recordingDriver;
  pointsDriver.flags = 0;
  use(b, 0, &pointsDriver);
  // A copy, not a reference, since the attributes may be changed in place by the call under test.
  vmatrix before = attributes().matrix;
  vdrawCurrentOps->scaleToDevice();
  EXPECT_EQ(vmatrixCompare(&before, &attributes().matrix, nullptr), 0) << "nothing without the resolution flag";
}

TEST_F(TransformTest, EachKindConvertsPointsAndDistances) {
  struct Row {
    vmatrix m;
    const char *toDevice, *toUser, *pointToUser, *pointToDevice;  // of (3, 4)
  };
  const Row rows[] = {
      {{1, 0, 0, 1, 0, 0}, "3 4", "3 4", "3 4", "3 4"},
      {{1, 0, 0, 1, 10, 20}, "3 4", "3 4", "-7 -16", "13 24"},
      {{1, 0, 0, -1, 10, 100}, "3 -4", "3 -4", "-7 96", "13 96"},
      {{2, 0, 0, -4, 10, 100}, "6 -16", "1.5 -1", "-3.5 24", "16 84"},
      {{0, 1, -1, 0, 10, 20}, "-4 3", "4 -3", "-16 7", "6 23"},
  };
  use(a);
  for (const Row &row : rows) {
    setMatrix(row.m);
    const vdrawPathOps *ops = path();
    double x, y;
    // Distances ignore the translation and points include it. For the scaled row, (3, 4) becomes
    // the distance (3*2, 4*-4) = (6, -16), and the point adds (10, 100) to give (16, 84). Back to
    // user space the point is ((3-10)/2, (4-100)/-4) = (-3.5, 24).
    ops->distanceToDevice(3, 4, &x, &y);
    EXPECT_EQ(pair(x, y), row.toDevice) << "kind " << kind();
    ops->distanceToUser(3, 4, &x, &y);
    EXPECT_EQ(pair(x, y), row.toUser) << "kind " << kind();
    ops->pointToUser(3, 4, &x, &y);
    EXPECT_EQ(pair(x, y), row.pointToUser) << "kind " << kind();
    ops->pointToDevice(3, 4, &x, &y);
    EXPECT_EQ(pair(x, y), row.pointToDevice) << "kind " << kind();
  }
}

TEST_F(TransformTest, ConstructionConvertsByKind) {
  struct Row {
    const char *what;
    vmatrix m;
    void (*build)(const vdrawPathOps *);
    Lines records;
  };
  const Row rows[] = {
      {"integers, flipped", {1, 0, 0, -1, 0, 100},
       [](const vdrawPathOps *o) {
         // An M record holds an absolute device point, an L record the step from the point before.
         // The lines end at (16, 68), so the relative move by (3, 4) lands on (19, 64) with y
         // flipped.
         o->moveTo(10, 20);
         vdrawCurrentPathOps->lineTo(15, 30);
         vdrawCurrentPathOps->rLineTo(1, 2);
         vdrawCurrentPathOps->rMoveTo(3, 4);
       },
       {"M 10 80", "L 5 -10", "L 1 -2", "M 19 64"}},
      {"doubles, flipped", {1, 0, 0, -1, 0, 100},
       [](const vdrawPathOps *o) {
         o->moveToFloat(0.5, 0.25);
         vdrawCurrentPathOps->lineToFloat(1.5, 1.25);
         vdrawCurrentPathOps->rLineToFloat(0.5, 0.25);
       },
       {"M 0.5 99.75", "L 1 -1", "L 0.5 -0.25"}},
      // moveTo adds the 16.16 translation after converting; lineTo adds the
      // float translation before.
      {"moveTo and lineTo round apart", {1, 0, 0, 1, 0.3f, 0},
       [](const vdrawPathOps *o) {
         // In 16.16, 0.3 is cut to 19660 units, and twice that is 39320, or 0.599976. lineToFloat
         // converts the sum 0.6 at once to 39321, so a line to the same user point still records a
         // step of one unit, 1.52588e-05.
         o->moveToFloat(0.3, 0);
         vdrawCurrentPathOps->lineToFloat(0.3, 0);
       },
       {"M 0.599976 0", "L 1.52588e-05 0"}},
      {"integers, translated", {1, 0, 0, 1, 7, -3},
       [](const vdrawPathOps *o) {
         o->moveTo(1, 1);
         vdrawCurrentPathOps->lineTo(2, 2);
       },
       {"M 8 -2", "L 1 1"}},
      {"scaled", {2, 0, 0, -3, 10, 100},
       [](const vdrawPathOps *o) {
         o->moveTo(1, 1);
         vdrawCurrentPathOps->lineToFloat(2, 2);
         vdrawCurrentPathOps->rLineTo(1, 1);
       },
       {"M 12 97", "L 2 -3", "L 2 -3"}},
      {"rotated", {0, 1, -1, 0, 0, 0},
       [](const vdrawPathOps *o) {
         o->moveTo(1, 0);
         vdrawCurrentPathOps->rLineTo(0, 2);
       },
       {"M 0 1", "L -2 0"}},
      {"saturated", {1, 0, 0, 1, 0, 0},
       [](const vdrawPathOps *o) {
         // Values beyond the 16.16 range are clamped to its ends; the upper end lies one unit
         // below 32768 and prints as 32768 in six digits.
         o->moveToFloat(1e9, -1e9);
         vdrawCurrentPathOps->lineToFloat(std::numeric_limits<double>::quiet_NaN(), 0);
       },
       {"M 32768 -32768", "L -32768 -32768"}},
  };
  use(a);
  for (const Row &row : rows) {
    setMatrix(row.m);
    vdrawCurrentPathOps->newPath();
    // The table is fetched after newPath, so the first call goes through the one without a current
    // point. That call switches tables, which is why the builders make their later calls through
    // vdrawCurrentPathOps.
    row.build(path());
    EXPECT_EQ(currentRecords(), row.records) << row.what;
  }
}

TEST_F(TransformTest, RectanglesReachTheDriverConvertedByKind) {
  struct Row {
    const char *what;
    vmatrix m;
    bool floats;
    vrectFloat rect;
    const char *device;
  };
  const Row rows[] = {
      {"flipped with translation", {1, 0, 0, -1, 0, 100}, false, {0, 0, 10, 5}, "(0,95,10,5)"},
      {"identity", {1, 0, 0, 1, 0, 0}, false, {3, 4, 10, 5}, "(3,4,10,5)"},
      {"translation rounded", {1, 0, 0, 1, 10.5f, 20.4f}, false, {3, 4, 10, 5}, "(14,24,10,5)"},
      {"x flipped and scaled", {-2, 0, 0, 1, 100, 0}, false, {10, 0, 5, 5}, "(70,0,10,5)"},
      {"saturated", {1, 0, 0, 1, 32000, 0}, false, {1000, 0, 5, 5}, "(32767,0,5,5)"},
      {"floats as scaled", {1, 0, 0, -1, 0, 100}, true, {0.5f, 0.5f, 10, 5}, "(1,95,10,5)"},
  };
  use(a);
  for (const Row &row : rows) {
    setMatrix(row.m);
    // Sends all pending state now and drops those calls, so that just the rectangle calls remain
    // to be compared.
    _vdrawSyncState(vdrawChangedALL);
    recorder.take();
    if (row.floats) {
      // Float rectangles also reach the driver in whole device units: y runs from 100 - 0.5 - 5 =
      // 94.5, which rounds to 95, and x 0.5 rounds to 1.
      vdrawCurrentPathOps->rectFillFloat(&row.rect, 1);
      vdrawCurrentPathOps->rectStrokeFloat(&row.rect, 1);
    } else {
      // The casts lose nothing, because the rows that take this branch hold whole numbers. A
      // flipped axis moves the origin to the other edge: x 10 under scale -2 and offset 100 maps
      // to 80, and the width of 10 puts the left edge at 70.
      vrect r = {(int16_t)row.rect.x, (int16_t)row.rect.y, (int16_t)row.rect.width, (int16_t)row.rect.height};
      vdrawCurrentPathOps->rectFill(&r, 1);
      vdrawCurrentPathOps->rectStroke(&r, 1);
    }
    EXPECT_EQ(recorder.take(), (Lines{std::string("A fillRects ") + row.device,
                                      std::string("A strokeRects ") + row.device}))
        << row.what;
  }
}

// A negative count and a missing list with a positive count raise different classes, in the
// integer and the float operators alike.
TEST_F(TransformTest, BadRectangleListsAreRefused) {
  use(a);
  const vrect r = {0, 0, 1, 1};
  EXPECT_EQ(raised([&] { vdrawCurrentPathOps->rectFill(&r, -1); }), &vexArgRangeClass);
  EXPECT_EQ(raised([] { vdrawCurrentPathOps->rectStroke(nullptr, 2); }), &vexArgNullClass);
  EXPECT_EQ(raised([] { vdrawCurrentPathOps->rectClipFloat(nullptr, 1); }), &vexArgNullClass);
}

TEST_F(TransformTest, DeviceRectanglesComeBackAsUserRectangles) {
  struct Row {
    vmatrix m;
    const char *rects;
    const char *floats;
  };
  // The clip is the device bounds (0, 0, 100, 100).
  const Row rows[] = {
      {{1, 0, 0, -1, 0, 100}, "(0,0,100,100)", "(0,0,100,100)"},
      {{1, 0, 0, -1, 10, 80}, "(-10,-20,100,100)", "(-10,-20,100,100)"},
      {{1, 0, 0, 1, 10.6f, 0}, "(-11,0,100,100)", "(-10.6,0,100,100)"},
      {{2, 0, 0, 3, 0, 0}, "(0,0,50,34)", "(0,0,50,33.3333)"},
  };
  use(a);
  for (const Row &row : rows) {
    setMatrix(row.m);
    const vrect *rects;
    const vrectFloat *floats;
    int count;
    // The integer form rounds origin and size separately: an origin of -10.6 becomes -11 while the
    // width stays 100, and a height of 100/3 is rounded up to 34. The float form keeps the
    // fractions.
    vdrawCurrentOps->getClipRects(&rects, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rectText(rects[0]), row.rects);
    vdrawCurrentOps->getClipRectsFloat(&floats, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ("(" + number(floats->x) + "," + number(floats->y) + "," + number(floats->width) + "," +
                  number(floats->height) + ")",
              row.floats);
  }
}

TEST_F(TransformTest, TheCurrentPointRoundsToTheNearestUserUnit) {
  use(a);
  int x, y;
  EXPECT_EQ(raised([&] { vdrawGetCurrentPoint(&x, &y); }), &vdrawNoCurrentPointClass);
  // Halves round upwards, not away from zero: 2.5 gives 3 but -2.5 gives -2.
  vdrawCurrentPathOps->moveToFloat(2.5, -2.5);
  vdrawGetCurrentPoint(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -2);
  double fx, fy;
  vdrawGetCurrentPointFloat(&fx, &fy);
  EXPECT_EQ(pair(fx, fy), "2.5 -2.5");
  EXPECT_EQ(currentPointText(), "2.5 102.5") << "device space flips y";
}

TEST_F(TransformTest, ASingularMatrixRefusesWhatNeedsItsInverse) {
  use(a);
  // Setting the singular matrix succeeds; the error comes later, from the first operation that
  // needs the inverse.
  setMatrix({0, 0, 0, 0, 0, 0});
  double x, y;
  EXPECT_EQ(reached([&] { vdrawCurrentPathOps->pointToUser(1, 1, &x, &y); }).message,
            "matrix inverse requires non-zero determinant");
  EXPECT_EQ(raised([] { vdrawCurrentOps->savePath(); }), &vexArgClass);
  vdrawCurrentPathOps->moveTo(5, 5);  // building needs no inverse
  EXPECT_EQ(currentRecords(), Lines{"M 0 0"});
}

}  // namespace
}  // namespace drawtest
