// The drawing utilities through the recording driver: frames inside their
// rectangles (the inset by half the line width with stroke adjustment on
// and off and the driver's placement flags), bevels and etches on both
// roads of the top-left band, frames outside the device clip, colours from
// components, strings in rectangles and underlines, the key-binding
// painter, transparent images and the tiling grids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "window/draw/vdrawutil.h"
#include "window/raster/vimage.h"
#include "window/tests/draw/paint_test.h"

namespace drawtest {
namespace {

// The recording driver with both placement flags: odd widths put the
// larger half inside.
const vdrawDriver placingDriver = [] {
  // Works on a copy, so the shared recording driver keeps its own flags for the other tests.
  vdrawDriver d = recordingDriver;
  d.flags |= 0x4 | 0x8;
  return d;
}();

// The colours of the bevel tests, named in the log when they become the
// driver's colour.
vcolorShared *namedColours[3];
const char *const colourNames[3] = {"red", "blue", "green"};

// Compares colour values, not pointers, so an equal colour held in another shared object still
// gets its name. Empty slots are skipped, and a colour outside the three, such as one a test
// started with, is logged as "other".
std::string colourName(const vcolorShared *c) {
  for (int i = 0; i < 3; ++i)
    if (namedColours[i] && vcolorEqual(&c->color, &namedColours[i]->color)) return colourNames[i];
  return "other";
}

// The recording driver logging "colour <name>" whenever the colour reaches
// it; with the flag 0x20 (as the native driver): thin top-left bands are
// polygons, without it (as the null and PostScript drivers) rectangles.
vdrawDriver colourLogging(vword clearedFlags) {
  vdrawDriver d = recordingDriver;
  // An argument of 0 clears nothing and leaves the copy's flags as they are.
  d.flags &= ~clearedFlags;
  // The lambda captures nothing, so it reads the colour from the global current state. It logs
  // only when the foreground bit is among the changes sent, which lets a test see when a colour
  // reaches the driver, not just when it is set.
  d.syncState = [](void *data, int changed) {
    if (changed & vdrawChangedFOREGROUND) record(data, "colour " + colourName(vdrawCurrentState->foreground));
  };
  return d;
}
const vdrawDriver polygonBandDriver = colourLogging(0);
const vdrawDriver rectangleBandDriver = colourLogging(0x20);

class DrawUtilTest : public PaintTest {
 protected:
  // References into the global array, so a test can write `red` while colourName, which has no
  // access to the fixture, sees the same slot.
  vcolorShared *&red = namedColours[0];
  vcolorShared *&blue = namedColours[1];
  vcolorShared *&green = namedColours[2];

  void SetUp() override {
    PaintTest::SetUp();
    red = shared(0xFFFF, 0, 0);
    blue = shared(0, 0, 0xFFFF);
    green = shared(0, 0xFFFF, 0);
  }
  // The base fixture ends first, and only then are the references taken in SetUp given up. The
  // slots are cleared so that colourName skips them until the next SetUp fills them.
  void TearDown() override {
    PaintTest::TearDown();
    for (vcolorShared *&c : namedColours) {
      vcolorRelease(c);
      c = nullptr;
    }
  }
  // The caller owns one reference to the result; for the three fixture colours TearDown releases
  // it.
  static vcolorShared *shared(uint16_t r, uint16_t g, uint16_t b) {
    vcolor c;
    vcolorInit(&c);
    vcolorSetRGB(&c, r, g, b);
    return vcolorIntern(&c);
  }
  // The target A again on a driver, identity user space, a line width and
  // stroke adjustment, nothing logged.
  void frameOn(const vdrawDriver *driver, double width, bool adjust) {
    use(a, 0, driver);
    setMatrix({1, 0, 0, 1, 0, 0});
    vdrawCurrentOps->setStrokeAdjust(adjust ? vdrawSTROKE_ADJUST : 0);
    vdrawCurrentOps->setLineWidth(width);
    // Sends the pending attributes now and then drops the log, so the first "colour" line a test
    // sees comes from the operation under test and not from this preparation.
    _vdrawSyncState(vdrawChangedALL);
    recorder.take();
  }
  // The colour changes and the painting calls, without the target's name.
  Lines painted() {
    Lines kept;
    for (const std::string &call : recorder.take()) {
      // Cuts through the first space. A call without a space is kept whole, because npos + 1 wraps
      // to 0.
      std::string what = call.substr(call.find(' ') + 1);
      // These are prefixes: "fill" keeps both fillRects and fillPolygons, "setClip" both
      // setClipRects and setClipMask. No prefix begins another, so a call is kept at most once.
      for (const char *kind : {"colour", "fill", "stroke", "draw", "show", "setClip"})
        if (what.rfind(kind, 0) == 0) kept.push_back(what);
    }
    return kept;
  }
};

TEST_F(DrawUtilTest, FramesAreInsetByHalfTheLineWidth) {
  struct Row {
    bool adjust;
    bool placing;
    double width;
    vrect rect;
    const char *stroked;
  };
  // With w the effective line width, the origin moves by the inset and each side shrinks by w, not
  // below 0. Adjusted width 3 gives h = 1 and sides of 10 - 3 = 7; unadjusted 3 becomes 4, so h =
  // 2 and the sides are 6. Adjusted width 0 counts as 1. A side of 1 under width 4 would be -3 and
  // becomes 0, and x = 32766 + 2 stops at 32767.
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
    // Drops what the preparation logged, leaving only the frame call to compare.
    recorder.take();
    vdrawFrameRects(&row.rect, 1);
    EXPECT_EQ(drawn(), Lines{row.stroked}) << "width " << row.width << (row.adjust ? " adjusted" : "")
                                            << (row.placing ? " placing" : "");
  }
}

TEST_F(DrawUtilTest, ArcsRoundedFramesAndOneRectangleFormsShareTheInset) {
  // Width 3 insets by 1 and shrinks by 3, so (20,30,6,8) becomes (21,31,3,5) in each framed form.
  // Angles and corner sizes pass through unchanged.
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
  // A count of 0 is accepted even with a null list, and the driver is still called, with nothing
  // in the list.
  vdrawFrameRects(rects.data(), 0);
  vdrawFrameRects(nullptr, 0);
  EXPECT_EQ(drawn(), (Lines{"A strokeRects ", "A strokeRects "})) << "an empty list strokes nothing";
  // A null list is an error only when the count claims entries; a negative count is a range error
  // even with a valid list.
  EXPECT_EQ(raised([] { vdrawFrameRects(nullptr, 1); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdrawFrameRects(rects.data(), -1); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vdrawFrameArcs(rects.data(), -1, 0, 0); }), &vexArgRangeClass);
  EXPECT_EQ(drawn(), Lines{});
}


// Coordinates grow upwards, so the bottom-right bands start at y = 0 and the top-left ones end at
// the rectangle's top. The right band starts above the bottom one, as in (0,0,10,2) and (8,2,2,8),
// so the two don't overlap.
TEST_F(DrawUtilTest, BevelsPaintTheirBandsInsideTheRectangleOnBothRoads) {
  struct Row {
    const char *what;
    const vdrawDriver *driver;
    double width;
    bool adjust;
    vrect rect;
    // Which of the three colours are passed; a false one goes in as null, and that part is left
    // out.
    bool fill, topLeft, bottomRight;
    Lines painted;
  };
  // On the rectangle road the top-left bands stop short at the two shared corners, and shrinking
  // steps build the diagonal. For width 4 the top band is (0,6,7,4), then (7,7,1,3), (8,8,1,2) and
  // (9,9,1,1) climb to the top-right corner; the left band (0,3,4,7) ends in rows 3, 2 and 1 wide.
  // The polygon road walks the outer corners, returns along the inner ones and closes at its
  // start.
  const Row rows[] = {
      {"width 1 unadjusted: 2-unit bands; polygon road", &polygonBandDriver, 1, false, {0, 0, 10, 10}, true, true,
       true,
       {"colour green", "fillRects (1,1,8,8)", "colour blue", "fillRects (0,0,10,2) (8,2,2,8)", "colour red",
        "fillPolygons (0,0) (0,10) (10,10) (8,8) (2,8) (2,2) (0,0)"}},
      {"the same on the rectangle road: bands and mitring steps", &rectangleBandDriver, 1, false, {0, 0, 10, 10},
       false, true, true,
       {"colour blue", "fillRects (0,0,10,2) (8,2,2,8)", "colour red",
        "fillRects (0,8,9,2) (0,1,2,9) (9,9,1,1) (0,0,1,1)"}},
      {"width 3 unadjusted is 4, the widest rectangle band", &rectangleBandDriver, 3, false, {0, 0, 10, 10}, false,
       true, true,
       {"colour blue", "fillRects (0,0,10,4) (6,4,4,6)", "colour red",
        "fillRects (0,6,7,4) (0,3,4,7) (7,7,1,3) (0,2,3,1) (8,8,1,2) (0,1,2,1) (9,9,1,1) (0,0,1,1)"}},
      {"width 5 unadjusted is 6: a polygon on either driver", &rectangleBandDriver, 5, false, {0, 0, 20, 20}, false,
       true, true,
       {"colour blue", "fillRects (0,0,20,6) (14,6,6,14)", "colour red",
        "fillPolygons (0,0) (0,20) (20,20) (14,14) (6,14) (6,6) (0,0)"}},
      {"adjusted width 1, top-left only", &rectangleBandDriver, 1, true, {0, 0, 10, 10}, false, true, false,
       {"colour red", "fillRects (0,9,10,1) (0,0,1,10)"}},
      {"bottom-right only: one polygon per frame", &polygonBandDriver, 2, true, {0, 0, 10, 10}, false, false, true,
       {"colour blue", "fillPolygons (0,0) (10,0) (10,10) (8,8) (8,2) (2,2) (0,0)"}},
  };
  for (const Row &row : rows) {
    frameOn(row.driver, row.width, row.adjust);
    vcolorShared *before = vdrawCurrentState->foreground;
    vdrawBevelRects(&row.rect, 1, row.fill ? green : nullptr, row.topLeft ? red : nullptr,
                    row.bottomRight ? blue : nullptr);
    EXPECT_EQ(painted(), row.painted) << row.what;
    // Compares pointers, so the state must hold the very same shared colour again. No closing
    // colour line is expected in the log either: the restored colour is not sent to the driver
    // within the call.
    EXPECT_EQ(vdrawCurrentState->foreground, before) << row.what << ": the colour is restored";
  }
}

TEST_F(DrawUtilTest, EtchesCutAGrooveOfTwoFramesWithTheColoursExchanged) {
  struct Row {
    double width;
    vrect rect;
    Lines painted;
  };
  // Width 2 splits into two frames of width 1. The outer one has blue at the bottom right and red
  // at the top left; the inner one, on (1,1,8,8), swaps them, which makes the edge look sunken.
  const Lines groove = {"colour blue", "fillRects (0,0,10,1) (9,1,1,9)", "colour red",
                        "fillRects (0,9,10,1) (0,0,1,10)",
                        "colour red", "fillRects (1,1,8,1) (8,2,1,7)", "colour blue",
                        "fillRects (1,8,8,1) (1,1,1,8)"};
  const Row rows[] = {
      {2, {0, 0, 10, 10}, groove},
      {1, {0, 0, 10, 10}, groove},  // etched at least 2 wide
      // Too narrow for the inner frame: the outer one alone.
      {2, {0, 0, 3, 10}, {"colour blue", "fillRects (0,0,3,1) (2,1,1,9)", "colour red", "fillRects (0,9,3,1) (0,0,1,10)"}},
  };
  for (const Row &row : rows) {
    frameOn(&rectangleBandDriver, row.width, true);
    vdrawEtchRects(&row.rect, 1, red, blue);
    EXPECT_EQ(painted(), row.painted) << row.width << " " << rectText(row.rect);
    // The row of width 1 shows that the minimum of 2 applies only during the etch and does not
    // stay in the state.
    EXPECT_EQ(vdrawCurrentState->lineWidth, row.width) << "the line width is restored";
  }
}

TEST_F(DrawUtilTest, FramesWhoseBandCannotShowInTheDeviceClipBuildNoPath) {
  struct Row {
    vrect rect;
    bool painted;
  };
  // The target covers 0 to 100 on both axes and the bands are 2 wide. The frame of 120 from -10
  // has its inner rectangle from -8 to 108, so no band reaches the target. At 105 wide the right
  // edge lies at 95, and the band from 93 to 95 shows.
  const Row rows[] = {
      {{200, 200, 10, 10}, false},   // outside the target
      {{-10, -10, 120, 120}, false}, // its inner rectangle holds the whole target
      {{-10, -10, 105, 120}, true},  // the right band shows
      {{-10, -10, 120, 105}, true},  // the top band shows
  };
  for (const Row &row : rows) {
    frameOn(&polygonBandDriver, 2, true);
    // Plants a known current point; building a path for a frame that is then not painted would
    // disturb it.
    vdrawCurrentPathOps->moveTo(5, 5);
    vdrawBevelRects(&row.rect, 1, nullptr, red, blue);
    EXPECT_EQ(!painted().empty(), row.painted) << rectText(row.rect);
    if (!row.painted) {
      EXPECT_EQ(currentPointText(), "5 5") << "the current path is left alone";
    }
  }
}

TEST_F(DrawUtilTest, VisibilityIsOverlapWithTheDeviceClip) {
  // Edges are half open: a rectangle starting at x = 100 or ending at 0 only touches the clip and
  // is not visible, while one unit of overlap at a corner is enough.
  const struct {
    vrect rect;
    int visible;
  } rows[] = {{{99, 99, 5, 5}, 1}, {{100, 0, 5, 5}, 0}, {{-5, -5, 5, 5}, 0}, {{-5, -5, 6, 6}, 1}};
  for (const auto &row : rows) EXPECT_EQ(vdrawRectIsVisible(&row.rect), row.visible) << rectText(row.rect);
}

TEST_F(DrawUtilTest, ColoursFromComponentsCarryTheMatchingSpec) {
  vdrawSetColorRGB(0x1234, 0x5678, 0x9ABC);
  const vcolorShared *c = vdrawCurrentState->foreground;
  EXPECT_EQ(c->color.spec->model, &vcolorModelRGB);
  EXPECT_EQ(c->color.component[0], 0x1234);
  EXPECT_EQ(c->color.component[2], 0x9ABC);
  EXPECT_EQ(c->count, 1) << "the temporary colour is the state's alone";
  vdrawSetColorHLS(100, 0x8000, 0xFFFF);
  // Read again, since the state now holds a different shared colour and the earlier pointer was
  // only borrowed from it.
  c = vdrawCurrentState->foreground;
  EXPECT_EQ(c->color.spec->model, &vcolorModelHLS);
  EXPECT_EQ(c->color.component[0], 100);
  for (const vcolorShared *colour : {c}) {
    EXPECT_EQ(colour->color.spec->maxDotDither, 64);
    EXPECT_EQ(colour->color.spec->deltaType, vcolorDELTAS_HLS);
    for (uint16_t d : colour->color.spec->delta) EXPECT_EQ(d, 511);
  }
}

TEST_F(DrawUtilTest, StringsArePlacedInRectanglesAndClippedOnlyWhenTheyDoNotFit) {
  // The test font: ascent 10, descent 3.
  const char *text = "Hi";
  const int s = _vdrawRoundFixed(vfontStringWidth(vdrawCurrentState->attributes->font, text, 2));
  // Keeps the row of width s - 1 a real rectangle, at least 2 wide.
  ASSERT_GT(s, 2);
  struct Row {
    vrect rect;
    int flags;
    int x, y;
    bool clipped;
  };
  // The text is 10 + 3 = 13 high, and the baseline sits the descent above the bottom: 20 + 3 = 23.
  // Vertical centring adds (30 - 13) / 2 = 8. Flags 3 ask for both centrings, but an axis on which
  // the string does not fit stays uncentred: at height 12 only x is centred, at width s - 1 only
  // y.
  const Row rows[] = {
      {{10, 20, 40, 30}, 0, 10, 23, false},
      {{10, 20, 40, 30}, vdrawSTRING_CENTER_X, 10 + (40 - s) / 2, 23, false},
      {{10, 20, 40, 30}, vdrawSTRING_CENTER_Y, 10, 23 + (30 - 13) / 2, false},
      {{10, 20, (int16_t)s, 13}, 3, 10, 23, false},               // exactly fits: no centring, no clip
      {{10, 20, (int16_t)(s - 1), 30}, 3, 10, 23 + 17 / 2, true},  // too narrow
      {{10, 20, 40, 12}, 3, 10 + (40 - s) / 2, 23, true},          // too low
  };
  for (const Row &row : rows) {
    // Each row may leave a clip and a current point behind; the matching gRestore undoes them
    // before the next row.
    vdrawCurrentOps->gSave();
    vdrawMoveToStringInRect(text, 2, &row.rect, row.flags);
    int x, y;
    vdrawGetCurrentPoint(&x, &y);
    EXPECT_EQ(x, row.x) << rectText(row.rect) << " flags " << row.flags;
    EXPECT_EQ(y, row.y) << rectText(row.rect) << " flags " << row.flags;
    const vrect *clip;
    int count;
    vdrawCurrentOps->getClipRects(&clip, &count);
    // An unclipped row still reports the target's own clip, so the size is compared with the row's
    // rectangle and not just the count.
    EXPECT_EQ(count == 1 && clip[0].width == row.rect.width && clip[0].height == row.rect.height, row.clipped)
        << rectText(row.rect) << " clip " << rectsText(clip, count);
    vdrawCurrentOps->gRestore();
  }

  // The shown form clips, shows and puts the clip back.
  const vrect narrow = {10, 20, 3, 30};
  vdrawStringInRect(text, 2, &narrow, 0);
  Lines calls = painted();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "setClipRects (10,20,3,30)");
  EXPECT_EQ(calls[1].rfind("showText \"Hi\"", 0), 0u) << calls[1];
  // The old clip is back in the state after the string, but the driver hears of it only with the
  // next painting call. This fill brings it out.
  vdrawFillRect(0, 0, 1, 1);
  EXPECT_EQ(painted(), (Lines{"setClipRects (0,0,100,100)", "fillRects (0,0,1,1)"}));
}

TEST_F(DrawUtilTest, UnderlinesRunOneLineWidthBelowTheCurrentPoint) {
  const int s = _vdrawRoundFixed(vfontStringWidth(vdrawCurrentState->attributes->font, "Open", 4));
  for (int show : {0, 1}) {
    vdrawCurrentOps->setLineWidth(2);
    // Set again on each pass, because the previous one left the current point at the string's end.
    vdrawCurrentPathOps->moveTo(10, 20);
    vdrawUnderlineString("Open", 4, show);
    Lines calls = painted();
    ASSERT_FALSE(calls.empty());
    // y is the current point less the line width: 20 - 2 = 18.
    EXPECT_EQ(calls[0], "strokePolylines (10,18) (" + std::to_string(10 + s) + ",18)");
    EXPECT_EQ(calls.size(), show ? 2u : 1u);
    int x, y;
    vdrawGetCurrentPoint(&x, &y);
    EXPECT_EQ(x, 10 + s) << "after the underline or the shown string";
    EXPECT_EQ(y, 20);
  }
}

// At namespace scope because the painter in the test captures nothing.
std::vector<uint32_t> shownBindings;

TEST_F(DrawUtilTest, KeyBindingsGoToTheInstalledPainterAndNoneDrawsNothing) {
  shownBindings.clear();
  vdrawShowKeyBinding(0x00530002);
  EXPECT_EQ(painted(), Lines{}) << "nothing is drawn before a painter is installed";
  vdrawSetKeyBindingPainter([](uint32_t binding) { shownBindings.push_back(binding); });
  vdrawShowKeyBinding(0xFCFF0006);
  // Null uninstalls the painter, so the last binding is not recorded and nothing stays installed
  // for later tests.
  vdrawSetKeyBindingPainter(nullptr);
  vdrawShowKeyBinding(0x00530002);
  EXPECT_EQ(shownBindings, std::vector<uint32_t>{0xFCFF0006});
}

TEST_F(DrawUtilTest, TransparentImagesPaintThroughTheirMasks) {
  vimage *image = vimageCreate(6, 5, 256);
  const vrect rect = {10, 20, 12, 10};

  // Without a mask: the image alone, scaled into the rectangle.
  vdrawImageTransparent(image, &rect);
  // The matrix maps device space back to the image: 12 by 10 over 6 by 5 is a scale of 2, hence
  // 0.5, and the origin (10,20) gives -10 * 0.5 = -5 and -20 * 0.5 = -10.
  EXPECT_EQ(painted(), Lines{"drawImage [0.5 0 0 0.5 -5 -10]"});

  // A 1-bit mask clips the image; the clip is put back afterwards.
  vimage *mask = vimageCreate(6, 5, 2);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &mask->pixmap);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) raster.ops.setAt(&raster, x, y, (x + y) & 1);
  vpixmapCloseRaster(&raster);
  vimageSetMaskOwned(image, mask);
  vdrawImageTransparent(image, &rect);
  // The mask becomes the clip before the image is drawn.
  auto clippedThenDrawn = [](const Lines &calls, const std::string &clip, const std::string &image) {
    auto c = std::find(calls.begin(), calls.end(), clip), i = std::find(calls.begin(), calls.end(), image);
    return c != calls.end() && i != calls.end() && c < i;
  };
  Lines calls = painted();
  EXPECT_TRUE(clippedThenDrawn(calls, "setClipMask 10 20", "drawImage [0.5 0 0 0.5 -5 -10]"))
      << ::testing::PrintToString(calls);
  vdrawCurrentPathOps->moveTo(30, 40);
  vdrawImageTransparentAtPoint(image);
  calls = painted();
  EXPECT_TRUE(clippedThenDrawn(calls, "setClipMask 30 40", "drawImage [1 0 0 1 -30 -40]"))
      << ::testing::PrintToString(calls);
  int x, y;
  vdrawGetCurrentPoint(&x, &y);
  // Packs both coordinates into one number: 30 * 1000 + 40.
  EXPECT_EQ(x * 1000 + y, 30040) << "the current point is kept";
  vdrawFillRect(0, 0, 1, 1);
  EXPECT_EQ(painted(), (Lines{"setClipRects (0,0,100,100)", "fillRects (0,0,1,1)"}));

  // A deeper mask cannot be rendered.
  // A mask made deeper after it was attached.
  vpixmapSetDepth(&image->mask->pixmap, 8);
  // The unary plus turns both lambdas into plain function pointers of one type, without which the
  // braced list would have no common element type.
  for (auto paint : {+[](vimage *i) { const vrect r = {0, 0, 6, 5}; vdrawImageTransparent(i, &r); },
                     +[](vimage *i) { vdrawImageTransparentAtPoint(i); }}) {
    auto [exClass, message] = raisedWithMessage([&] { paint(image); });
    EXPECT_EQ(exClass, &vexModuleUnimplementedClass);
    EXPECT_EQ(message, "unable to render deep transparency");
  }
  // The error comes before anything is painted.
  EXPECT_EQ(painted(), Lines{});
  vinstanceDestroy(&image->pixmap.object.instance);
}

std::vector<std::string> tiles;

TEST_F(DrawUtilTest, TilingFollowsTheGridOfTheArea) {
  vimage *image = vimageCreate(8, 8, 2);
  // The painter gets only the image, so it learns the tile's place from the current point, which
  // the tiling moves before each call.
  vdrawImagePainter record = [](vimage *) {
    int x, y;
    vdrawGetCurrentPoint(&x, &y);
    tiles.push_back(std::to_string(x) + "," + std::to_string(y));
  };
  struct Row {
    vrect area;
    std::vector<std::string> tiles;
  };
  // The first tile lies the area's origin modulo 8 before the current point. For x = -3 that is 5,
  // so 30 - 5 = 25, and 5 + 20 = 25 units need 4 columns; 5 + 10 = 15 need 2 rows. Tiles run along
  // a row first. For x = -16 the offset is 8 instead of 0, giving a start of 22 and 4 columns,
  // where x = 16 starts at 30 with 3. A zero or negative side paints nothing.
  const Row rows[] = {
      // ox 5, oy 5, 4 columns, 2 rows.
      {{-3, 5, 20, 10}, {"25,35", "33,35", "41,35", "49,35", "25,43", "33,43", "41,43", "49,43"}},
      // A negative multiple of the width: ox = 8, one more column clipped away.
      {{-16, 0, 20, 8}, {"22,40", "30,40", "38,40", "46,40"}},
      {{16, 0, 20, 8}, {"30,40", "38,40", "46,40"}},
      {{0, 0, 0, 8}, {}},
      {{0, 0, 8, -1}, {}},
  };
  for (const Row &row : rows) {
    tiles.clear();
    vdrawCurrentPathOps->moveTo(30, 40);
    recorder.take();
    vdrawTileImage(image, &row.area, record);
    EXPECT_EQ(tiles, row.tiles) << rectText(row.area);
  }

  std::vector<std::string> transforms;
  // A static pointer can be used in the painter without a capture; the local vector itself could
  // not.
  static std::vector<std::string> *seen;
  seen = &transforms;
  const vrect area = {0, 0, 16, 16}, destination = {10, 10, 32, 32};
  vdrawTileImageScaled(image, &area, &destination, [](vimage *, const vmatrix *m) {
    seen->push_back(number(m->a) + " " + number(m->d) + " " + number(m->tx) + " " + number(m->ty));
  });
  // Doubling the area gives 0.5, and the destination origin 10 becomes -5. A neighbouring tile
  // subtracts one image size, 8, for -13; the x neighbour comes before the next row.
  EXPECT_EQ(transforms, (std::vector<std::string>{"0.5 0.5 -5 -5", "0.5 0.5 -13 -5", "0.5 0.5 -5 -13",
                                                  "0.5 0.5 -13 -13"}));
  const vrect empty = {0, 0, 0, 0};
  vdrawTileImageScaled(image, &area, &empty, [](vimage *, const vmatrix *) { seen->push_back("painted"); });
  // Still the four from before: an empty destination calls the painter no further.
  EXPECT_EQ(transforms.size(), 4u);
  EXPECT_EQ(raised([&] { vdrawTileImage(nullptr, &area, vdrawImageAtPoint); }), &vexArgNullClass);
  vinstanceDestroy(&image->pixmap.object.instance);
}

}  // namespace
}  // namespace drawtest
