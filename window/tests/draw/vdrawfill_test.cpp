// Fill, stroke and clip: overlapping subpaths through a mask, clips to
// paths drawn into masks, the effective clip with mask clips, the mask
// bracket and its matrix, clipPath, saved paths painted, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/vclass.h"
#include "window/raster/vimage.h"
#include "window/tests/draw/paint_test.h"

namespace drawtest {
namespace {

// Checks how fills, strokes and clips turn into driver calls, above all when they go through a
// mask. The fixture gives target A an identity matrix, so path coordinates appear unchanged in A's
// lines. Lines of a mask are named M and count from the mask's own corner: with a mask at (10,10),
// the point (20,20) is logged as (10,10). A test builds a current path, paints or clips, and
// compares the log, whole through calls() or just the painting through drawn(). Either look
// empties the recorder, so the order of the looks matters as much as that of the operators.
class FillTest : public PaintTest {
 protected:
  // Puts both rectangles into one path as closed subpaths, so a fill has to deal with their
  // overlap. Each is logged as a polygon of five points, the first repeated at the end.
  static void squares(vrect first, vrect second) {
    const vrect both[] = {first, second};
    _vdrawRectsPath(both, 2);
  }
  // The current path a circle of radius 10 around (x, y).
  static void circle(double x, double y) {
    // Starting afresh keeps the arc alone in its path. A full circle then reaches the driver as
    // one arc call with the rectangle (x - 10, y - 10, 20, 20), not as a polygon.
    ops()->newPath();
    ops()->arc(x, y, 10, 0, 360, 1);
  }
  // Answers the state's clip as text. A mask clip is reported by its bounds, so this does not tell
  // a mask from a rectangle; vdrawPathKind does.
  static std::string clipText() {
    const vrect *rects;
    int count;
    vdrawCurrentOps->getClipRects(&rects, &count);
    return rectsText(rects, count);
  }
};

// The squares together span (10,10) to (40,40), so the mask is 30 x 30 and its polygons are moved
// by -10. The image matrix [1 0 0 -1 -10 40] takes x to x - 10 and y to 40 - y, which brings the
// corner (10,40) to the image's (0,0).
TEST_F(FillTest, OverlappingSubpathsArePaintedOnceThroughAMask) {
  squares({10, 10, 20, 20}, {20, 20, 20, 20});
  ops()->fill(vdrawFILL_WINDING);
  // Each square inverts the mask over both; the colour goes through it once.
  EXPECT_EQ(calls(), (Lines{"A deactivate", "M openTarget 0x2001", "M activate", "M syncState 0x8020",
                            "M setClipRects (0,0,30,30)", "M fillRects (0,0,30,30)", "M syncState 0x0020",
                            "M fillPolygons (0,0) (20,0) (20,20) (0,20) (0,0)",
                            "M fillPolygons (10,10) (30,10) (30,30) (10,30) (10,10)", "M deactivate", "M closeTarget",
                            "A activate", "A setClipRects (0,0,100,100)", "A drawMaskedImage [1 0 0 -1 -10 40]"}));

  // Exclusive or paints each subpath by itself, overlaps included.
  vdrawCurrentOps->setTransferMode(vdrawMODE_XOR);
  squares({10, 10, 20, 20}, {20, 20, 20, 20});
  ops()->fill(vdrawFILL_EVEN_ODD);
  EXPECT_EQ(calls(), (Lines{"A syncState 0x1020", "A fillPolygons (10,10) (30,10) (30,30) (10,30) (10,10)",
                            "A fillPolygons (20,20) (40,20) (40,40) (20,40) (20,20)"}));

  // Subpaths that only touch need no mask.
  vdrawCurrentOps->setTransferMode(vdrawMODE_COPY);
  // The squares share the edge x = 20 but no interior, so no point is painted twice and both can
  // go straight to the driver.
  squares({10, 10, 10, 10}, {20, 10, 10, 10});
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(calls(), (Lines{"A syncState 0x1020", "A fillPolygons (10,10) (20,10) (20,20) (10,20) (10,10)",
                            "A fillPolygons (20,10) (30,10) (30,20) (20,20) (20,10)"}));

  // A closed square followed by lines from its start: a second subpath
  // without a moveTo, which may overlap the first.
  const vrect square = {10, 10, 20, 20};
  // The closed square leaves the current point at its start (10,10), so the two lines form the
  // triangle (10,10) (40,20) (20,40). In the mask that is (0,0) (30,10) (10,30).
  _vdrawRectsPath(&square, 1);
  ops()->lineTo(40, 20);
  ops()->lineTo(20, 40);
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(drawn(), (Lines{"M fillRects (0,0,30,30)", "M fillPolygons (0,0) (20,0) (20,20) (0,20) (0,0)",
                            "M fillPolygons (0,0) (30,10) (10,30)", "A drawMaskedImage [1 0 0 -1 -10 40]"}));
}

TEST_F(FillTest, AMaskForOverlappingSubpathsCoversOnlyWhatTheClipLetsThrough) {
  // Subpaths far larger than the device: the mask is the clip's 100 x 100.
  squares({-10000, -10000, 20000, 20000}, {-5000, -5000, 20000, 20000});
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(calls(), (Lines{"A deactivate", "M openTarget 0x2001", "M activate", "M syncState 0x8020",
                            "M setClipRects (0,0,100,100)", "M fillRects (0,0,100,100)", "M syncState 0x0020",
                            "M fillPolygons (-10000,-10000) (10000,-10000) (10000,10000) (-10000,10000) "
                            "(-10000,-10000)",
                            "M fillPolygons (-5000,-5000) (15000,-5000) (15000,15000) (-5000,15000) (-5000,-5000)",
                            "M deactivate", "M closeTarget", "A activate", "A setClipRects (0,0,100,100)",
                            "A drawMaskedImage [1 0 0 -1 0 100]"}));

  // Overlapping subpaths wholly outside the clip paint nothing.
  const vrect clip = {0, 0, 50, 50};
  // The clip ends at 50 and the squares start at 60, so what is left for a mask is empty, and
  // neither a mask nor A is painted.
  ops()->rectClip(&clip, 1);
  squares({60, 60, 20, 20}, {70, 70, 20, 20});
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(drawn(), Lines{});
}

// A line of 40000 device units does not fit a 16.16 offset: its record
// wraps, and so does every walk of the path back to its end at x = 20000.
// The bounds, and the masks made from them, hold what is painted.
TEST_F(FillTest, BandsWiderThanTheOffsetsReachAreBoundedWhereTheyArePainted) {
  // Adds a closed band 10 high without calling newPath, so that two calls can build one path with
  // two overlapping subpaths.
  auto band = [](double y) {
    ops()->moveToFloat(-20000, y);
    ops()->lineToFloat(20000, y);
    ops()->lineToFloat(20000, y + 10);
    ops()->lineToFloat(-20000, y + 10);
    ops()->closePath();
  };
  band(10);
  const vrect *rects;
  int count;
  _vdrawPathBounds(state()->path, &rects, &count);
  // The true width of 40000 is held at 32767. Starting from -20000 the bounds still reach x =
  // 12767, well past the target's right edge at 100, so cutting them to the clip loses nothing
  // that shows.
  EXPECT_EQ(rectsText(rects, count), "(-20000,10,32767,10)");

  ops()->clip(vdrawFILL_WINDING);
  // The band covers the whole width of the target, so the clip is limited only in height. The mask
  // is 100 x 10 at (0,10), and the band's y of 10 becomes 0 in it.
  EXPECT_EQ(clipText(), "(0,10,100,10)");
  EXPECT_EQ(drawn(), (Lines{"M fillRects (0,0,100,10)",
                            "M fillPolygons (-20000,0) (20000,0) (20000,10) (-20000,10) (-20000,0)"}));

  vdrawCurrentOps->initClip();
  ops()->newPath();
  band(10);
  // The bands run from y = 10 to 20 and from 15 to 25. They overlap, so a mask 25 - 10 = 15 high
  // is made, and its matrix turns y into 25 - y.
  band(15);
  ops()->fill(vdrawFILL_WINDING);
  EXPECT_EQ(drawn(), (Lines{"M fillRects (0,0,100,15)",
                            "M fillPolygons (-20000,0) (20000,0) (20000,10) (-20000,10) (-20000,0)",
                            "M fillPolygons (-20000,5) (20000,5) (20000,15) (-20000,15) (-20000,5)",
                            "A drawMaskedImage [1 0 0 -1 0 25]"}));
}

TEST_F(FillTest, SubpathRectanglesOverlapOnlyWhenTheirInteriorsMeet) {
  struct Row {
    std::vector<vrect> rects;
    int overlap;
  };
  // The third row overlaps only between its last and first rectangles, which share x 50 to 51 and
  // y 0 to 1, so comparing neighbours in the list is not enough. In the fifth row the rectangles
  // without width or height lie within the first one and still do not count.
  const Row rows[] = {
      {{{0, 0, 10, 10}, {10, 0, 10, 10}, {0, 10, 10, 10}}, 0},    // touching edges
      {{{0, 0, 10, 10}, {9, 9, 10, 10}}, 1},                      // one unit in common
      {{{50, 0, 10, 10}, {20, 20, 5, 5}, {0, 0, 51, 1}}, 1},      // the last meets the first
      {{{0, 0, 100, 1}, {40, 5, 10, 10}, {45, 0, 1, 20}}, 1},     // the thin one crosses both
      {{{0, 0, 10, 10}, {5, 0, 0, 10}, {5, 5, 10, 0}}, 0},        // no interior
      {{{3, 3, 4, 4}, {3, 3, 4, 4}}, 1},
      {{{0, 0, 10, 10}}, 0},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(_vdrawRectsOverlap(row.rects.data(), (int)row.rects.size()), row.overlap)
        << rectsText(row.rects.data(), (int)row.rects.size());
  }
}

TEST_F(FillTest, ClipToACircleDrawsItIntoAMaskAndKeepsThePath) {
  circle(50, 50);
  // Kept as text to show below that clip, unlike fill and stroke, does not use up the path.
  Lines path = currentRecords();
  ops()->clip(vdrawFILL_WINDING);
  // The order counts: the new mask is first cleared whole under a clip of its own size, and only
  // then does the old clip apply, moved by minus the mask's corner (40,40). Clearing under the old
  // clip could leave parts of the mask untouched.
  EXPECT_EQ(calls(), (Lines{"A deactivate", "M openTarget 0x2001", "M activate", "M syncState 0x8020",
                            "M setClipRects (0,0,20,20)", "M fillRects (0,0,20,20)",
                            "M setClipRects (-40,-40,100,100)", "M syncState 0x0020",
                            "M fillChordsDevice (0,0,20,20) 0 360", "M deactivate", "M closeTarget", "A activate"}))
      << "the old clip clips the mask";
  ASSERT_EQ(vdrawPathKind(state()->clip), vdrawPathMASK);
  EXPECT_EQ(rectText(state()->clip->bounds), "(40,40,20,20)");
  EXPECT_EQ(currentRecords(), path);

  // Strokes the circle that clip left behind. The mask is sent as the driver's clip once, before
  // the stroke, and rectFill finds it already in place.
  ops()->stroke();
  const vrect r = {0, 0, 100, 100};
  ops()->rectFill(&r, 1);
  EXPECT_EQ(calls(), (Lines{"A setClipMask 40 40", "A strokeArcsDevice (40,40,20,20) 0 360",
                            "A fillRects (0,0,100,100)"}));

  // The mask owns its image: letting the clip go clips the driver to
  // nothing before the image is destroyed.
  vdrawCurrentOps->initClip();
  EXPECT_EQ(calls(), Lines{"A setClipRects (0,0,0,0)"});

  // Overlapping subpaths invert the clip's own mask, one polygon each:
  // no second mask is made for them.
  ops()->newPath();
  squares({10, 10, 20, 20}, {20, 20, 20, 20});
  ops()->clip(vdrawFILL_WINDING);
  // The mask spans (10,10) to (40,40), so the old clip (0,0,100,100) arrives as (-10,-10,100,100).
  EXPECT_EQ(calls(), (Lines{"A deactivate", "M openTarget 0x2001", "M activate", "M syncState 0x8020",
                            "M setClipRects (0,0,30,30)", "M fillRects (0,0,30,30)",
                            "M setClipRects (-10,-10,100,100)", "M syncState 0x0020",
                            "M fillPolygons (0,0) (20,0) (20,20) (0,20) (0,0)",
                            "M fillPolygons (10,10) (30,10) (30,30) (10,30) (10,10)", "M deactivate", "M closeTarget",
                            "A activate"}));
}

TEST_F(FillTest, AClipToAPathOfRectanglesIsSharedOnlyWhereTheOldClipHoldsIt) {
  // The device clip's rectangles made the current path (target A does not
  // apply a device clip: they are only a path here).
  auto rectanglesAsPath = [](vrect r) {
    ops()->rectDeviceClip(&r, 1);
    vdrawCurrentOps->deviceClipPath();
    return state()->path;
  };
  const vdrawPath *inner = rectanglesAsPath({20, 20, 30, 30});
  ops()->clip(vdrawFILL_WINDING);
  EXPECT_EQ(state()->clip, inner) << "inside the old clip: shared";
  const vrect all = {0, 0, 100, 100};
  ops()->rectFill(&all, 1);
  // No line of a mask: the shared rectangles go to the driver as they are.
  EXPECT_EQ(calls(), (Lines{"A setClipRects (20,20,30,30)", "A fillRects (0,0,100,100)"}));

  // Reaching beyond the old clip: a mask over where the two meet.
  rectanglesAsPath({40, 40, 30, 30});
  ops()->clip(vdrawFILL_WINDING);
  ASSERT_EQ(vdrawPathKind(state()->clip), vdrawPathMASK);
  EXPECT_EQ(clipText(), "(40,40,10,10)");
  // The old clip ends at 50 and the new path starts at 40, which leaves a mask of 10 x 10. It is
  // cleared, then the path's whole 30 x 30 rectangle is drawn into it, and the mask's edge cuts
  // off the rest.
  EXPECT_EQ(drawn(), (Lines{"M fillRects (0,0,10,10)", "M fillRects (0,0,30,30)"}));

  // The device clip is not intersected with anything: shared.
  const vdrawPath *outer = rectanglesAsPath({-10, -10, 300, 300});
  ops()->deviceClip(vdrawFILL_WINDING);
  // The path reaches far beyond the target and is shared all the same, where clip would have made
  // a mask of it.
  EXPECT_EQ(_vdrawEngine.deviceClip, outer);
}

TEST_F(FillTest, EndingAMaskLeavesOutTheOwnRestoreOfTheDeviceItReturnsTo) {
  static Recorder *log;
  // Assigned on every run, as the function in the static table can find the recorder only through
  // this pointer.
  log = &recorder;
  static vdrawOps own = vdrawDefaultOps;
  own.gRestore = [] {
    _vdrawGRestore();
    log->log("own gRestore");
  };
  use(a, 0, &recordingDriver, &own);
  // Using the target again with another table brings back its flipping matrix, so the fixture's
  // identity matrix is set once more and the log emptied.
  setMatrix({1, 0, 0, 1, 0, 0});
  _vdrawSyncState(vdrawChangedALL);
  recorder.take();
  squares({10, 10, 20, 20}, {20, 20, 20, 20});
  ops()->fill(vdrawFILL_WINDING);
  Lines made = calls();
  // The fill saves and restores the state around its mask. That inner restore must not reach the
  // table's gRestore, since the caller never asked for one.
  EXPECT_EQ(std::count(made.begin(), made.end(), "own gRestore"), 0);
  EXPECT_EQ(made.back(), "A drawMaskedImage [1 0 0 -1 -10 40]");
  // A save and restore on the device itself does call it.
  vdrawCurrentOps->gSave();
  vdrawCurrentOps->gRestore();
  EXPECT_EQ(calls(), Lines{"own gRestore"});
}

TEST_F(FillTest, EmptyAndDisjointClipsLeaveOneEmptyRectangle) {
  ops()->clip(vdrawFILL_WINDING);  // no current path
  EXPECT_EQ(clipText(), "(0,0,0,0)");
  vdrawCurrentOps->initClip();
  const vrect away = {200, 200, 10, 10};
  ops()->rectClip(&away, 1);
  // The empty result keeps the larger origin of the two, (200,200) against (0,0), with no size.
  // There is still one rectangle, so the driver is told to clip to nothing and not left with its
  // old clip.
  EXPECT_EQ(clipText(), "(200,200,0,0)");
  const vrect r = {0, 0, 5, 5};
  ops()->rectFill(&r, 1);
  EXPECT_EQ(calls(), (Lines{"A setClipRects (200,200,0,0)", "A fillRects (0,0,5,5)"}));
}

TEST_F(FillTest, ClipPathMakesTheClipTheCurrentPath) {
  circle(50, 50);
  ops()->clip(vdrawFILL_WINDING);
  vdrawCurrentOps->clipPath();
  // The clip and the current path are now one shared object, so a change made in place to either
  // would alter both.
  EXPECT_EQ(state()->path, state()->clip);
  EXPECT_EQ(path(), &_vdrawDefaultPathOps[0]) << "a mask has a current point";
  recorder.take();
  Reached got = reached([] { ops()->stroke(); });
  EXPECT_EQ(got.cls, &vexModuleUnimplementedClass);
  EXPECT_EQ(got.message, "unable to stroke mask paths");
  ops()->fill(vdrawFILL_WINDING);
  // The path is a mask already, so it is painted directly and no second one is made. With the mask
  // at (40,40) and 20 high, y becomes 60 - y. The refused stroke before has not used the path up.
  EXPECT_EQ(drawn(), Lines{"A drawMaskedImage [1 0 0 -1 -40 60]"});

  // A clip of rectangles made the path and clipped to again is shared.
  vdrawCurrentOps->initClip();
  // Letting the mask clip go has logged an empty setClipRects, which must not count in the check
  // for no calls below.
  recorder.take();
  const vrect r = {10, 10, 50, 50};
  ops()->rectClip(&r, 1);
  vdrawCurrentOps->clipPath();
  const vdrawPath *rects = state()->path;
  ops()->clip(vdrawFILL_EVEN_ODD);
  EXPECT_EQ(state()->clip, rects);
  EXPECT_EQ(calls(), Lines{}) << "no mask";
}

TEST_F(FillTest, RectClipOnAMaskClipGoesThroughAPath) {
  circle(50, 50);
  ops()->clip(vdrawFILL_WINDING);
  // Leaves no current point, so the last check can tell that rectClip's own path does not stay
  // behind as the current one.
  ops()->newPath();
  recorder.take();
  const vrect r = {45, 45, 5, 5};
  ops()->rectClip(&r, 1);
  Lines made = calls();
  // The first six calls only open and clear the new mask. The old mask at (40,40) then clips the
  // one at (45,45), so its place is 40 - 45 = -5 on both axes.
  EXPECT_EQ(Lines(made.begin() + 6, made.end()),
            (Lines{"M setClipMask -5 -5", "M syncState 0x0020", "M fillPolygons (0,0) (5,0) (5,5) (0,5) (0,0)",
                   "M deactivate", "M closeTarget", "A activate", "A setClipRects (0,0,0,0)"}))
      << "the old mask clips the new one, then lets the driver go of its image";
  ASSERT_EQ(vdrawPathKind(state()->clip), vdrawPathMASK);
  EXPECT_EQ(rectText(state()->clip->bounds), "(45,45,5,5)");
  EXPECT_FALSE(state()->path->flags & vdrawPathCURRENT_POINT);
}

// In each row the clip and the device clip meet in (40,40,10,10), so the rows share the calls that
// open and clear a 10 x 10 scratch mask and differ only in how the two clips are combined in it. A
// rectangle at 10 is moved to 10 - 40 = -30. Of two masks one becomes the clip, at 30 - 40 = -10,
// and the other is drawn.
TEST_F(FillTest, AMaskClipIsCombinedWithTheDeviceClipInAScratchMask) {
  struct Row {
    const char *what;
    void (*clips)();
    Lines sent;
  };
  const Row rows[] = {
      {"a mask clip, a device clip of rectangles",
       [] {
         circle(50, 50);
         ops()->clip(vdrawFILL_WINDING);
         const vrect device = {10, 10, 40, 40};
         ops()->rectDeviceClip(&device, 1);
       },
       {"M setClipRects (-30,-30,40,40)", "M syncState 0x0020", "M drawMaskedImage [1 0 0 -1 0 20]"}},
      {"a clip of rectangles, a device clip mask",
       [] {
         const vrect clip = {10, 10, 40, 40};
         ops()->rectClip(&clip, 1);
         circle(50, 50);
         ops()->deviceClip(vdrawFILL_WINDING);
       },
       {"M setClipRects (-30,-30,40,40)", "M syncState 0x0020", "M drawMaskedImage [1 0 0 -1 0 20]"}},
      {"two masks",
       [] {
         circle(50, 50);
         ops()->clip(vdrawFILL_WINDING);
         circle(40, 40);
         ops()->deviceClip(vdrawFILL_WINDING);
       },
       {"M setClipMask -10 -10", "M syncState 0x0020", "M drawMaskedImage [1 0 0 -1 0 20]"}},
  };
  for (const Row &row : rows) {
    useQuietly(a, vdrawTargetDEVICE_CLIP);
    setMatrix({1, 0, 0, 1, 0, 0});
    row.clips();
    // Sends everything except the clip ahead of time, so the calls of rectFill below are those of
    // building and sending the combined clip.
    _vdrawSyncState(vdrawChangedALL & ~vdrawChangedCLIP);
    recorder.take();
    const vrect r = {0, 0, 100, 100};
    ops()->rectFill(&r, 1);
    // Opening and clearing, then the row's own calls, then closing the mask and handing it to A at
    // (40,40).
    Lines expected = {"A deactivate", "M openTarget 0x2001", "M activate", "M syncState 0x8020",
                      "M setClipRects (0,0,10,10)", "M fillRects (0,0,10,10)"};
    expected.insert(expected.end(), row.sent.begin(), row.sent.end());
    for (const char *line : {"M deactivate", "M closeTarget", "A activate", "A setClipMask 40 40",
                             "A fillRects (0,0,100,100)"})
      expected.push_back(line);
    EXPECT_EQ(calls(), expected) << row.what;
    // Both clips are reset so that the next row starts without masks; otherwise its rectClip would
    // cut against the circle left here.
    vdrawCurrentOps->initClip();
    vdrawCurrentOps->initDeviceClip();
  }

  // A scratch mask of another size is made afresh; the driver, which may
  // clip to the old one, clips to nothing before it goes.
  circle(50, 50);
  ops()->clip(vdrawFILL_WINDING);
  // This device clip ends at 45 and the circle's mask starts at 40, so the scratch mask has to be
  // 5 x 5 where the rows above needed 10 x 10.
  const vrect device = {10, 10, 35, 35};
  ops()->rectDeviceClip(&device, 1);
  recorder.take();
  const vrect r = {0, 0, 1, 1};
  ops()->rectFill(&r, 1);
  Lines sent = calls();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(Lines(sent.begin(), sent.begin() + 3),
            (Lines{"A setClipRects (0,0,0,0)", "A deactivate", "M openTarget 0x2001"}));
  // The clearing fill comes one place later than in the rows above, because of the extra
  // setClipRects in front.
  EXPECT_EQ(sent[6], "M fillRects (0,0,5,5)");
}

TEST_F(FillTest, TheMaskMatrixFollowsTheDevicesAxesAndRefusesRotation) {
  struct Row {
    vmatrixFixed device;
    const char *matrix;
  };
  // For the rectangle (10,20,30,40) an axis that runs forward subtracts the near edge, x - 10 or y
  // - 20. A flipped axis counts back from the far edge, 10 + 30 = 40 or 20 + 40 = 60. The device's
  // own translation, 100 or 50 here, does not show in the result.
  const Row rows[] = {
      {flippedMatrix(100), "[1 0 0 -1 -10 60]"},
      {{0, vfixedONE, 0, 0, vfixedONE, 0, 0}, "[1 0 0 1 -10 -20]"},
      {{vmatrixFixedFLIP_X | vmatrixFixedTX, -vfixedONE, 0, 0, vfixedONE, 50 << 16, 0}, "[-1 0 0 1 40 -20]"},
      {{vmatrixFixedFLIP_X | vmatrixFixedFLIP_Y, -vfixedONE, 0, 0, -vfixedONE, 0, 0}, "[-1 0 0 -1 40 60]"},
  };
  const vrect at = {10, 20, 30, 40};
  for (const Row &row : rows) {
    vdrawUseNullDevice();  // b opens afresh with its new matrix
    b.matrix = row.device;
    use(b);
    vmatrixFixed m;
    _vdrawMaskMatrix(&at, &m);
    EXPECT_EQ(matrixText(&m), row.matrix);
  }

  // A device whose axes are exchanged: a fill that needs a mask refuses
  // before drawing one.
  vdrawUseNullDevice();
  b.matrix = vmatrixFixed{vmatrixFixedROTATE, 0, vfixedONE, vfixedONE, 0, 0, 0};
  use(b);
  squares({10, 10, 20, 20}, {20, 20, 20, 20});
  recorder.take();
  Reached got = reached([] { ops()->fill(vdrawFILL_WINDING); });
  EXPECT_EQ(got.cls, &vexModuleUnimplementedClass);
  EXPECT_EQ(got.message, "unable to compute inverse of device transformation");
  // Neither the mask nor the target has been painted when the refusal comes, so no half drawn fill
  // is left.
  EXPECT_EQ(drawn(), Lines{});
}

TEST_F(FillTest, AMaskBracketLeftByAnExceptionRestoresTheTargetAndState) {
  // The guard owns the image for the whole test: the bracket only borrows it, and the second half
  // uses it again after the exception.
  vinstanceGuard image(reinterpret_cast<vinstance *>(vimageCreate(8, 8, 2)));
  const vrect at = {5, 5, 8, 8};
  vdrawGState *before = state();
  vcolorShared *colour = before->foreground;
  Reached got = reached([&] {
    vdrawMaskBracket mask(reinterpret_cast<vimage *>(image.get()), &at);
    EXPECT_EQ(vdrawCurrentDriver, &recordingImageDriver);
    // Inside the bracket the matrix is moved by minus the corner of the rectangle, so the target's
    // (5,5) falls on the mask's (0,0).
    EXPECT_EQ(state()->attributes->matrix.tx, -5);
    vdrawCurrentOps->setColor(vcolorGetWhite());
    // A negative width is refused with a range exception, which leaves the bracket while the mask
    // is still the target and the colour is white.
    vdrawCurrentOps->setLineWidth(-1);
  });
  EXPECT_EQ(got.cls, &vexArgRangeClass);
  // The same state object is back with its old colour, so what was set inside the bracket went
  // with the bracket's own state. A depth of 0 shows that no saved state is left over.
  EXPECT_EQ(state(), before);
  EXPECT_EQ(state()->foreground, colour);
  EXPECT_EQ(_vdrawEngine.depth, 0);
  EXPECT_EQ(vdrawCurrentDriver, &recordingDriver);
  Lines log = calls();
  EXPECT_EQ(Lines(log.end() - 3, log.end()), (Lines{"M deactivate", "M closeTarget", "A activate"}));

  // Without an image driver the bracket cannot begin and leaves nothing.
  _vdrawEngine.imageDriver = nullptr;
  got = reached([&] { _vdrawBeginMask(reinterpret_cast<vimage *>(image.get()), &at); });
  EXPECT_EQ(got.message, "the image driver has not been registered");
  EXPECT_EQ(state(), before);
  EXPECT_EQ(_vdrawEngine.depth, 0);
  EXPECT_EQ(calls(), Lines{});
}

TEST_F(FillTest, SavedPathsArePaintedInTheCurrentMatrixLeavingThePath) {
  ops()->moveTo(10, 10);
  ops()->lineTo(20, 10);
  ops()->lineTo(20, 20);
  vdrawSavedPath *saved = vdrawCurrentOps->savePath();
  // Empties the current path, so the lines logged below can only come from the saved one.
  ops()->newPath();
  vdrawCurrentOps->translate(5, 0);
  recorder.take();
  vdrawCurrentOps->fillSavedPath(saved, vdrawFILL_WINDING);
  vdrawCurrentOps->strokeSavedPath(saved);
  // The path was saved before the translation and is painted after it, so its x of 10 becomes 15:
  // the points go through the matrix in force when painting.
  EXPECT_EQ(drawn(), (Lines{"A fillPolygons (15,10) (25,10) (25,20)", "A strokePolylines (15,10) (25,10) (25,20)"}));
  EXPECT_FALSE(state()->path->flags & vdrawPathCURRENT_POINT);
  EXPECT_EQ(raised([&] { vdrawCurrentOps->fillSavedPath(saved, 1); }), &vexArgClass);
  // The caller owns a saved path; painting it, or being refused, does not free it.
  vdrawCurrentOps->freeSavedPath(saved);
}

TEST_F(FillTest, TheDeviceClipBecomesAFilledPath) {
  useQuietly(a, vdrawTargetDEVICE_CLIP);
  setMatrix({1, 0, 0, 1, 0, 0});
  // Cleared so that the clip bit found below must have been set by deviceClip. Changing the device
  // clip changes what this target may paint, so the driver has to be sent a clip again.
  state()->changed = 0;
  circle(50, 50);
  ops()->deviceClip(vdrawFILL_EVEN_ODD);
  EXPECT_EQ(vdrawPathKind(_vdrawEngine.deviceClip), vdrawPathMASK);
  EXPECT_EQ(state()->changed & vdrawChangedCLIP, vdrawChangedCLIP);
  EXPECT_FALSE(state()->path->flags & vdrawPathCURRENT_POINT) << "then newPath";
  const vrect *rects;
  int count;
  vdrawCurrentOps->getDeviceClipRects(&rects, &count);
  EXPECT_EQ(rectsText(rects, count), "(40,40,20,20)");
  vdrawCurrentOps->deviceClipPath();
  // The mask is not copied: the path and the engine's device clip are the same object.
  EXPECT_EQ(state()->path, _vdrawEngine.deviceClip);
}

TEST_F(FillTest, BadRulesAndCorruptPathsAreRefused) {
  struct Row {
    const char *what;
    void (*paint)();
    const vexClass *raised;
  };
  const Row rows[] = {
      {"fill rule 1", [] { ops()->fill(1); }, &vexArgClass},
      {"clip rule 0x800", [] { ops()->clip(0x800); }, &vexArgClass},
      {"fill of kind 3", [] { ops()->fill(vdrawFILL_WINDING); }, &vexValueClass},
      {"stroke of kind 3", [] { ops()->stroke(); }, &vexValueClass},
      {"clip to kind 3", [] { ops()->clip(vdrawFILL_WINDING); }, &vexValueClass},
  };
  for (const Row &row : rows) {
    circle(50, 50);
    // The rows that expect a value error are those that need a damaged path; the others fail on
    // the rule alone, with a sound circle.
    bool corrupt = row.raised == &vexValueClass;
    // Sets all kind bits at once, which gives the path kind 3, neither elements, rectangles nor a
    // mask.
    if (corrupt) state()->path->flags |= vdrawPathKIND_MASK;
    EXPECT_EQ(raised(row.paint), row.raised) << row.what;
    // Taking the mask bit out again gives the circle its element kind back. This has to happen
    // before the next row's newPath, which would otherwise deal with a path of no known kind.
    if (corrupt) state()->path->flags &= (uint16_t)~vdrawPathMASK;
    EXPECT_EQ(drawn(), Lines{}) << row.what;
  }
}

// Growing to twice the count leaves room for later requests. The doubling must stop at INT32_MAX,
// as 2 * (1 << 30) no longer fits the int32_t capacity.
TEST_F(FillTest, ScratchArraysGrowToTwiceTheCountReckonedWithoutOverflow) {
  struct Row {
    const char *what;
    void *(*grow)(int count);  // answers the array
    const int32_t *capacity;
    size_t size;
  };
  const Row rows[] = {
      {"rectangles", [](int n) -> void * { return _vdrawScratchRects(n); }, &_vdrawEngine.rectCapacity,
       sizeof(vrect)},
      {"float rectangles", [](int n) -> void * { return _vdrawScratchFloatRects(n); },
       &_vdrawEngine.floatRectCapacity, sizeof(vrectFloat)},
      {"bounds", [](int n) -> void * { return _vdrawScratchBounds(n); }, &_vdrawEngine.boundsCapacity,
       sizeof(vrect)},
  };
  // Counts past half the int range: the room asked of the heap (refused
  // here, which leaves the array as it was).
  const struct {
    int count;
    int64_t room;
  } huge[] = {{(1 << 30) - 1, (int64_t{1} << 31) - 2}, {1 << 30, INT32_MAX}, {INT32_MAX, INT32_MAX}};
  for (const Row &row : rows) {
    // One more than fits forces a reallocation: a capacity of 8, say, would be asked for 9 and
    // become 18.
    int32_t next = *row.capacity + 1;
    row.grow(next);
    EXPECT_EQ(*row.capacity, 2 * next) << row.what;
    for (const auto &h : huge) {
      // A count of 0 fits as it is, so this reads the present array without making it grow.
      void *array = row.grow(0);
      int32_t capacity = *row.capacity;
      // Makes the next reallocation fail, so the huge size is only asked for and never really
      // taken. The exception carries the number of bytes.
      platformTestFailNext("HeapReAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
      // Stays 0 if no reallocation exception arrives, which then fails the comparison below.
      size_t requested = 0;
      vexWITH_HANDLING {
        row.grow(h.count);
      } vexON_EXCEPTION {
        if (auto *e = reinterpret_cast<vexMemoryReallocException *>(vexFindException(&vexMemoryReallocClass)))
          requested = e->requestedSize;
        vexDISCARD();
      } vexEND_HANDLING;
      // The product is formed in size_t, because the bytes for INT32_MAX rectangles are far beyond
      // the int range.
      EXPECT_EQ(requested, size_t(h.room) * row.size) << row.what << " " << h.count;
      // After the refusal both the array and its capacity must be the old ones. A capacity raised
      // too early would let later calls write past the end.
      EXPECT_EQ(row.grow(0), array) << row.what;
      EXPECT_EQ(*row.capacity, capacity) << row.what;
    }
  }
}

}  // namespace
}  // namespace drawtest
