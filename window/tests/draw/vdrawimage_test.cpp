// Images: the matrix from device space to image space the driver gets for
// images placed by a matrix and at the current point in every matrix kind,
// masks refused when deeper than 1 bit, and mask paths.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "window/draw/vdraw_testing.h"
#include "window/raster/vimage.h"
#include "window/tests/draw/paint_test.h"

namespace drawtest {
namespace {

// Target A's default matrix and one matrix of each other kind, with what
// the user point (10, 20) becomes in image space under each: the image's
// origin at that point, so the driver's matrix maps the device point there
// to (0, 0).
struct KindRow {
  int kind;
  vmatrix m;
  const char *toImage;
};
const KindRow kKinds[] = {
    {0, {1, 0, 0, 1, 0, 0}, "[1 0 0 1 -10 -20]"},
    {1, {1, 0, 0, 1, 5, 7}, "[1 0 0 1 -15 -27]"},
    {2, {1, 0, 0, -1, 0, 100}, "[1 0 0 -1 -10 80]"},
    {3, {2, 0, 0, -2, 0, 100}, "[0.5 0 0 -0.5 -10 30]"},
    {4, {0, 1, -1, 0, 50, 50}, "[0 -1 1 0 -60 30]"},
};

class ImageTest : public DrawTest {
 protected:
  vimage *colour = nullptr;  // 6 x 5, 8 bits
  vimage *mask = nullptr;    // 4 x 8, 1 bit
  // A device without a flip, so that kinds 0 and 1 run along its axes.
  RecordTarget upright{"U", &recorder, {0, 0, 100, 100}, {0, vfixedONE, 0, 0, vfixedONE, 0, 0}};

  void SetUp() override {
    DrawTest::SetUp();
    colour = vimageCreate(6, 5, 256);
    mask = vimageCreate(4, 8, 2);
  }
  void TearDown() override {
    DrawTest::TearDown();
    vinstanceDestroy(&colour->pixmap.object.instance);
    vinstanceDestroy(&mask->pixmap.object.instance);
  }

  void at(RecordTarget &target, const vmatrix &m, double x, double y) {
    useQuietly(target);
    vdrawCurrentOps->setMatrix(&m);
    vdrawCurrentPathOps->moveToFloat(x, y);
    recorder.take();
  }
};

TEST_F(ImageTest, AnImageIsPlacedByItsMatrixFromUserSpaceInEveryKind) {
  const vmatrix origin = {1, 0, 0, 1, -10, -20};  // user (10, 20) is the image's (0, 0)
  for (const KindRow &row : kKinds) {
    at(a, row.m, 0, 0);
    ASSERT_EQ(_vdrawCurrentKind(), row.kind);
    vdrawCurrentPathOps->image(colour, &origin);
    vdrawCurrentPathOps->imageMask(mask, &origin);
    EXPECT_EQ(recorder.take(), (Lines{"A drawImage " + std::string(row.toImage),
                                      "A drawMaskedImage " + std::string(row.toImage)}))
        << "kind " << row.kind;
  }
}

TEST_F(ImageTest, AnImageAtTheCurrentPointHasItsOriginThereInEveryKind) {
  for (const KindRow &row : kKinds) {
    at(a, row.m, 10, 20);
    vdrawCurrentPathOps->imageAtPoint(colour);
    vdrawCurrentPathOps->imageMaskAtPoint(mask);
    EXPECT_EQ(recorder.take(), (Lines{"A drawImage " + std::string(row.toImage),
                                      "A drawMaskedImage " + std::string(row.toImage)}))
        << "kind " << row.kind;
  }
}

TEST_F(ImageTest, ImagesSendTheClipTransferModeAndColourFirst) {
  useQuietly(a);
  vdrawCurrentOps->setTransferMode(vdrawMODE_XOR);
  vdrawCurrentOps->setLineWidth(4);  // not an image's business
  vdrawCurrentPathOps->moveTo(1, 2);
  vdrawCurrentPathOps->imageAtPoint(colour);
  EXPECT_EQ(recorder.take(), (Lines{"A syncState 0x0020", "A drawImage [1 0 0 -1 -1 98]"}));
}

TEST_F(ImageTest, BadImagesRaiseBeforeAnythingIsDrawn) {
  struct Row {
    const char *what;
    std::function<void()> call;
    const vexClass *cls;
  };
  const vmatrix identity = {1, 0, 0, 1, 0, 0};
  const Row rows[] = {
      {"imageMaskAtPoint of 8 bits", [&] { vdrawCurrentPathOps->imageMaskAtPoint(colour); }, &vexArgClass},
      {"imageMask of 8 bits", [&] { vdrawCurrentPathOps->imageMask(colour, &identity); }, &vexArgClass},
      {"maskPathAtPoint of 8 bits", [&] { vdrawCurrentPathOps->maskPathAtPoint(colour); }, &vexArgClass},
      {"maskPath of 8 bits", [&] { vdrawCurrentPathOps->maskPath(colour, &identity); }, &vexArgClass},
      {"no image", [&] { vdrawCurrentPathOps->imageAtPoint(nullptr); }, &vexArgNullClass},
      {"no matrix", [&] { vdrawCurrentPathOps->image(colour, nullptr); }, &vexArgNullClass},
      {"a matrix without an inverse", [&] {
         const vmatrix flat = {1, 0, 0, 0, 0, 0};
         vdrawCurrentOps->setMatrix(&flat);
         vdrawCurrentPathOps->image(colour, &identity);
       },
       &vexArgClass},
  };
  for (const Row &row : rows) {
    at(a, kKinds[2].m, 10, 20);
    const vdrawPath *path = state()->path;
    EXPECT_EQ(raised(row.call), row.cls) << row.what;
    EXPECT_EQ(recorder.take(), Lines{}) << row.what;
    EXPECT_EQ(state()->path, path) << row.what << ": the current path was replaced";
    vdrawCurrentOps->gRestoreAll();
  }
}

TEST_F(ImageTest, AMaskPathAtThePointOfAPlainMatrixIsTheImageItself) {
  struct Row {
    const char *what;
    RecordTarget *target;
    vmatrix m;
    double x, y;
    vrect bounds;
  };
  const Row rows[] = {
      // Kind 2 on a device that flips y too: device point (10, 50).
      {"flipped", &a, kKinds[2].m, 10, 50, {10, 42, 4, 8}},
      {"identity", &upright, kKinds[0].m, 10.4, 20.5, {10, 21, 4, 8}},
      {"translated", &upright, kKinds[1].m, -2.6, 3, {2, 10, 4, 8}},
  };
  for (const Row &row : rows) {
    at(*row.target, row.m, row.x, row.y);
    vdrawCurrentPathOps->maskPathAtPoint(mask);
    const vdrawPath *path = state()->path;
    EXPECT_EQ(vdrawPathKind(path), vdrawPathMASK) << row.what;
    EXPECT_TRUE(path->flags & vdrawPathFOREIGN_MASK) << row.what << ": the image stays the caller's";
    EXPECT_EQ(vdrawPathMaskImage(path), mask) << row.what;
    EXPECT_EQ(rectText(path->bounds), rectText(row.bounds)) << row.what;
    EXPECT_EQ(vdrawCurrentPathOps, &_vdrawDefaultPathOps[_vdrawCurrentKind()]) << row.what;
    EXPECT_EQ(recorder.take(), Lines{}) << row.what << ": nothing is drawn";
    vdrawCurrentPathOps->newPath();  // releases the path, not the image
  }
}

// ---- mask paths drawn into masks ------------------------------------------------------------------------

class MaskPathTest : public PaintTest {
 protected:
  vimage *mask = nullptr;  // 4 x 8, 1 bit
  void SetUp() override {
    PaintTest::SetUp();
    mask = vimageCreate(4, 8, 2);
  }
  void TearDown() override {
    PaintTest::TearDown();
    vinstanceDestroy(&mask->pixmap.object.instance);
  }
  void at(const vmatrix &m, double x, double y) {
    setMatrix(m);
    ops()->moveToFloat(x, y);
    recorder.take();
  }
  // The mask path the current path became, with what was drawn into it.
  struct Made {
    std::string bounds;
    Lines drawn;
  };
  Made made() {
    const vdrawPath *path = state()->path;
    EXPECT_EQ(vdrawPathKind(path), vdrawPathMASK);
    EXPECT_FALSE(path->flags & vdrawPathFOREIGN_MASK) << "the mask's image belongs to the path";
    EXPECT_EQ(vdrawCurrentPathOps, &_vdrawDefaultPathOps[_vdrawCurrentKind()]);
    EXPECT_EQ(_vdrawEngine.depth, 0) << "the mask's state was restored";
    Lines drawn;
    for (const std::string &call : recorder.take())
      for (const char *verb : {"M fillRects", "M showText", "M drawMaskedImage"})
        if (call.rfind(verb, 0) == 0) drawn.push_back(call);
    return {rectText(path->bounds), drawn};
  }
};

TEST_F(MaskPathTest, TextAndImagesBecomeMasksOverTheirDeviceRectangles) {
  struct Row {
    const char *what;
    vmatrix m;
    std::function<void(vimage *)> make;
    const char *bounds;
    Lines drawn;  // into the mask, whose device space starts at its rectangle
  };
  const vmatrix origin = {1, 0, 0, 1, -10, -20};  // user (10, 20) is the image's (0, 0)
  // "Hi" at 12 points: advance 11, ascent 10, descent 3.
  const Row rows[] = {
      {"charPath flipped", kKinds[2].m, [](vimage *) { ops()->charPath("Hi", 2); }, "(10,70,11,13)",
       {"M fillRects (0,0,11,13)", "M showText \"Hi\" [12 0 0 -12 0 10]"}},
      {"charPath scaled", kKinds[3].m, [](vimage *) { ops()->charPath("Hi", 2); }, "(20,40,22,26)",
       {"M fillRects (0,0,22,26)", "M showText \"Hi\" [24 0 0 -24 0 20]"}},
      {"charPath rotated", kKinds[4].m, [](vimage *) { ops()->charPath("Hi", 2); }, "(20,60,13,11)",
       {"M fillRects (0,0,13,11)", "M showText \"Hi\" [0 12 -12 0 10 0]"}},
      {"maskPath flipped", kKinds[2].m, [&](vimage *image) { ops()->maskPath(image, &origin); }, "(10,72,4,8)",
       {"M fillRects (0,0,4,8)", "M drawMaskedImage [1 0 0 -1 0 8]"}},
      {"maskPath scaled", kKinds[3].m, [&](vimage *image) { ops()->maskPath(image, &origin); }, "(20,44,8,16)",
       {"M fillRects (0,0,8,16)", "M drawMaskedImage [0.5 0 0 -0.5 0 8]"}},
      {"maskPath rotated", kKinds[4].m, [&](vimage *image) { ops()->maskPath(image, &origin); }, "(22,60,8,4)",
       {"M fillRects (0,0,8,4)", "M drawMaskedImage [0 -1 1 0 0 8]"}},
      // At the point, in a kind whose y runs against the device's, and in
      // kind 3: drawn into a mask of its own.
      {"maskPathAtPoint translated", kKinds[1].m, [](vimage *image) { ops()->maskPathAtPoint(image); },
       "(15,27,4,8)", {"M fillRects (0,0,4,8)", "M drawMaskedImage [1 0 0 1 0 0]"}},
      {"maskPathAtPoint scaled", kKinds[3].m, [](vimage *image) { ops()->maskPathAtPoint(image); },
       "(20,44,8,16)", {"M fillRects (0,0,8,16)", "M drawMaskedImage [0.5 0 0 -0.5 0 8]"}},
  };
  for (const Row &row : rows) {
    at(row.m, 10, 20);
    row.make(mask);
    Made got = made();
    EXPECT_EQ(got.bounds, row.bounds) << row.what;
    EXPECT_EQ(got.drawn, row.drawn) << row.what;
    ops()->newPath();
  }
}

// Text under a scale far past the device: the mask holds only the part on
// the device, whatever the text's bounds.
TEST_F(MaskPathTest, TextUnderAHugeScaleMakesAMaskNoLargerThanTheDevice) {
  struct Row {
    const char *what;
    vmatrix m;
    const char *bounds;
    const char *mask;  // the mask's rectangle, in its own device space
  } rows[] = {
      {"on the device", {2, 0, 0, -2, 0, 100}, "(20,40,22,26)", "M fillRects (0,0,22,26)"},
      {"one row past the bottom", {2, 0, 0, -2, 0, 135}, "(20,75,22,26)", "M fillRects (0,0,22,25)"},
      {"400 times larger, across the device", {400, 0, 0, -400, -4060, 11950}, "(-60,-50,4400,5200)",
       "M fillRects (0,0,100,100)"},
      {"400 times larger, off the device", {400, 0, 0, -400, 0, 100}, "(4000,-11900,4400,5200)", nullptr},
  };
  for (const Row &row : rows) {
    vdrawTestResetMaskExtent();
    at(row.m, 10, 20);
    ops()->charPath("Hi", 2);
    Made got = made();
    EXPECT_EQ(got.bounds, row.bounds) << row.what;
    int width, height;
    vdrawTestMaskExtent(&width, &height);
    EXPECT_LE(width, 100) << row.what;
    EXPECT_LE(height, 100) << row.what;
    if (row.mask) {
      ASSERT_FALSE(got.drawn.empty()) << row.what;
      EXPECT_EQ(got.drawn[0], row.mask) << row.what;
    } else {
      EXPECT_EQ(got.drawn, Lines{}) << row.what << ": nothing of it lies on the device";
    }
    ops()->newPath();
  }
}

// A text or image mask path made where only part of it lay on the device,
// then filled on a larger target, draws there what it draws when made
// there: the mask of its whole bounds, then the same masked image.
TEST_F(MaskPathTest, AMaskPathKeptForALargerTargetDrawsWhole) {
  // Device x 40 to 84 for the text, 40 to 56 for the image: B ends at 50.
  const vmatrix scaled = {4, 0, 0, -4, 0, 100};
  const vmatrix origin = {1, 0, 0, 1, -10, -15};
  struct Maker {
    const char *what;
    std::function<void()> make;
  };
  const Maker makers[] = {
      {"text", [] { ops()->charPath("Hi", 2); }},
      {"image", [&] {
         // The caller's image goes before the path is used again.
         vimage *own = vimageCreate(4, 8, 2);
         ops()->maskPath(own, &origin);
         vinstanceDestroy(&own->pixmap.object.instance);
       }},
  };
  for (const Maker &maker : makers) {
    // Made on A (100 x 100), where all of it lies.
    useQuietly(a);
    at(scaled, 10, 15);
    maker.make();
    Lines madeOnA = recorder.take();
    ops()->fill(vdrawFILL_WINDING);
    Lines filledOnA = drawn();
    ops()->newPath();
    // Made on B (50 x 40), which holds only its left part, then filled on A.
    useQuietly(b);
    at(scaled, 10, 15);
    maker.make();
    Lines madeOnB = recorder.take();
    auto maskRect = [](const Lines &calls) {
      for (const std::string &call : calls)
        if (call.rfind("M fillRects", 0) == 0) return call;
      return std::string();
    };
    EXPECT_NE(maskRect(madeOnB), maskRect(madeOnA)) << maker.what << ": B's mask holds only B's part";
    useQuietly(a);
    ops()->fill(vdrawFILL_WINDING);
    Lines all = recorder.take();
    Lines masks, painted;
    for (const std::string &call : all) (call.rfind("M ", 0) == 0 ? masks : painted).push_back(call);
    Lines madeMasks;
    for (const std::string &call : madeOnA)
      if (call.rfind("M ", 0) == 0) madeMasks.push_back(call);
    EXPECT_EQ(masks, madeMasks) << maker.what << ": the whole mask is drawn again";
    Lines paintedOnA;
    for (const std::string &call : painted)
      if (call.rfind("A draw", 0) == 0) paintedOnA.push_back(call);
    EXPECT_EQ(paintedOnA, filledOnA) << maker.what;
    ops()->newPath();
  }
}

TEST_F(MaskPathTest, TextWithoutInkGivesAnEmptyPathAndDrawsNothing) {
  at(kKinds[2].m, 10, 20);
  ops()->charPath("", 0);
  const vdrawPath *path = state()->path;
  EXPECT_EQ(vdrawPathKind(path), vdrawPathRECTS);
  EXPECT_EQ(rectsText(vdrawPathRects(path), path->used), "(10,70,0,13)");
  EXPECT_EQ(recorder.take(), Lines{});
}

TEST_F(MaskPathTest, AMaskThatCannotBeMadeLeavesThePathAndStateAsTheyWere) {
  at(kKinds[2].m, 10, 20);
  const vdrawPath *path = state()->path;
  const vdrawGState *before = state();
  _vdrawEngine.imageDriver = nullptr;  // masks are drawn through the image driver
  EXPECT_EQ(raised([] { ops()->charPath("Hi", 2); }), &vexModuleStartupClass);
  const vmatrix origin = {1, 0, 0, 1, -10, -20};
  EXPECT_EQ(raised([&] { ops()->maskPath(mask, &origin); }), &vexModuleStartupClass);
  EXPECT_EQ(state(), before);
  EXPECT_EQ(state()->path, path);
  EXPECT_EQ(_vdrawEngine.depth, 0);
  EXPECT_EQ(currentPointText(), "10 80");
}

}  // namespace
}  // namespace drawtest
