// Images: the matrix from device space to image space the driver gets for
// images placed by a matrix and at the current point in every matrix kind,
// masks refused when deeper than 1 bit, and mask paths.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "window/raster/vimage.h"
#include "window/tests/draw/draw_test.h"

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

}  // namespace
}  // namespace drawtest
