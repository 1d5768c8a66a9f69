// Frames drawn by the utilities stay inside their rectangles: the inset by
// half the line width with stroke adjustment on and off and with the
// driver's placement flags, the arc and rounded forms, the one-rectangle
// forms and the checks of the rectangle list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/look/vdrawutil.h"
#include "window/tests/draw/paint_test.h"

namespace drawtest {
namespace {

// The recording driver with both placement flags: odd widths put the
// larger half inside.
const vdrawDriver placingDriver = [] {
  vdrawDriver d = recordingDriver;
  d.flags |= 0x4 | 0x8;
  return d;
}();

class DrawUtilTest : public PaintTest {};

TEST_F(DrawUtilTest, FramesAreInsetByHalfTheLineWidth) {
  struct Row {
    bool adjust;
    bool placing;
    double width;
    vrect rect;
    const char *stroked;
  };
  const Row rows[] = {
      // Stroke adjustment on: h = w / 2 on both sides without the flags.
      {true, false, 1, {0, 0, 10, 10}, "A strokeRects (0,0,9,9)"},
      {true, false, 0, {0, 0, 10, 10}, "A strokeRects (0,0,9,9)"},
      {true, false, 3, {0, 0, 10, 10}, "A strokeRects (1,1,7,7)"},
      {true, false, 4, {5, 5, 10, 20}, "A strokeRects (7,7,6,16)"},
      // The driver's flags put w - h on the x and y side.
      {true, true, 3, {0, 0, 10, 10}, "A strokeRects (2,2,7,7)"},
      {true, true, 4, {0, 0, 10, 10}, "A strokeRects (2,2,6,6)"},
      // Stroke adjustment off: the width rounds up to even, at least 2.
      {false, false, 0, {0, 0, 10, 10}, "A strokeRects (1,1,8,8)"},
      {false, false, 1, {0, 0, 10, 10}, "A strokeRects (1,1,8,8)"},
      {false, false, 3, {0, 0, 10, 10}, "A strokeRects (2,2,6,6)"},
      {false, true, 3, {0, 0, 10, 10}, "A strokeRects (2,2,6,6)"},
      // Narrower or lower than the line width: nothing left inside.
      {false, false, 3, {0, 0, 1, 10}, "A strokeRects (2,2,0,6)"},
      {true, false, 5, {0, 0, 10, 4}, "A strokeRects (2,2,5,0)"},
      // The inset saturates at the 16-bit edge.
      {true, false, 4, {32766, 0, 10, 10}, "A strokeRects (32767,2,6,6)"},
  };
  for (const Row &row : rows) {
    use(a, 0, row.placing ? &placingDriver : &recordingDriver);
    setMatrix({1, 0, 0, 1, 0, 0});
    vdrawCurrentOps->setStrokeAdjust(row.adjust ? vdrawSTROKE_ADJUST : 0);
    vdrawCurrentOps->setLineWidth(row.width);
    recorder.take();
    vdrawFrameRects(&row.rect, 1);
    EXPECT_EQ(drawn(), Lines{row.stroked}) << "width " << row.width << (row.adjust ? " adjusted" : "")
                                            << (row.placing ? " placing" : "");
  }
}

TEST_F(DrawUtilTest, ArcsRoundedFramesAndOneRectangleFormsShareTheInset) {
  vdrawCurrentOps->setLineWidth(3);
  const vrect rects[] = {{0, 0, 10, 10}, {20, 30, 6, 8}};
  vdrawFrameArcs(rects, 2, 0, 90);
  EXPECT_EQ(drawn(), Lines{"A strokeArcsDevice (1,1,7,7) (21,31,3,5) 0 90"});
  vdrawFrameRoundRects(rects, 2, 2);
  EXPECT_EQ(drawn(), Lines{"A strokeRoundRectsDevice (1,1,7,7) (21,31,3,5) 2 2"});
  vdrawFrameRect(20, 30, 6, 8);
  EXPECT_EQ(drawn(), Lines{"A strokeRects (21,31,3,5)"});
  vdrawFillRect(20, 30, 6, 8);
  EXPECT_EQ(drawn(), Lines{"A fillRects (20,30,6,8)"}) << "a fill is not inset";
}

TEST_F(DrawUtilTest, ManyFramesGrowTheScratchListAndBadListsRaise) {
  std::vector<vrect> rects;
  for (int i = 0; i < 9; ++i) rects.push_back({(int16_t)(10 * i), 0, 5, 5});
  // Growing past the first room and using less again.
  for (int count : {1, 9, 2}) {
    std::string expected = "A strokeRects";
    for (int i = 0; i < count; ++i) expected += " (" + std::to_string(10 * i) + ",0,4,4)";
    vdrawFrameRects(rects.data(), count);
    EXPECT_EQ(drawn(), Lines{expected}) << count;
  }
  vdrawFrameRects(rects.data(), 0);
  vdrawFrameRects(nullptr, 0);
  EXPECT_EQ(drawn(), (Lines{"A strokeRects ", "A strokeRects "})) << "an empty list strokes nothing";
  EXPECT_EQ(raised([] { vdrawFrameRects(nullptr, 1); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdrawFrameRects(rects.data(), -1); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vdrawFrameArcs(rects.data(), -1, 0, 0); }), &vexArgRangeClass);
  EXPECT_EQ(drawn(), Lines{});
}

}  // namespace
}  // namespace drawtest
