// What the chooser asks of its panels, images, user colours and platform
// dialog, seen through their stand-ins (chooser_pending.h): row input
// rebuilds the gradients, plane and wheel it affects and redraws the
// swatch; planes refill the plane image; the presets refresh the tolerance
// panel and redraw the swatch; "AddColor" stores into the strip's selected
// cell; Apply commits the tolerance panel when it is shown; opening leaves
// the window closed when the platform dialog ran. The stand-ins also let
// the chooser's test program link until those operations are in.
#include <gtest/gtest.h>

#include <vector>

#include "view/tests/color/chooser_fixture.h"
#include "view/tests/color/chooser_pending.h"

namespace {

using namespace choosertest;
using chooserpending::seen;

class ChooserPending : public ChooserTest {};

TEST_F(ChooserPending, RowInputRebuildsWhatDependsOnIt) {
  vcolorchsr *c = chooser();
  vcolorchsrSetModel(c, vcolorchsrRGB);
  // Each row change redraws the swatch.
  int redraws = seen().swatchRedraws;
  _vcolorchsrSliderMoved(c, 0, 300);
  vtextitemSetString(c->edit[1], "12");
  _vcolorchsrEditCommitted(c, 1);
  EXPECT_EQ(seen().swatchRedraws, redraws + 2);
  // With reform images the other rows' gradients are rebuilt.
  seen().gradientRows.clear();
  _vcolorchsrSliderMoved(c, 1, 300);
  EXPECT_EQ(seen().gradientRows, (std::vector<int>{0, 2}));
  c->reformImages = 0;
  seen().gradientRows.clear();
  _vcolorchsrSliderMoved(c, 1, 400);
  EXPECT_TRUE(seen().gradientRows.empty());
  // The plane is refilled only when the row it holds fixed changes.
  struct Case {
    int plane, row;
    bool refill;
  } const cases[] = {
      {vcolorchsrPLANE_BG, 0, true},  {vcolorchsrPLANE_BG, 1, false}, {vcolorchsrPLANE_RB, 1, true},
      {vcolorchsrPLANE_RB, 2, false}, {vcolorchsrPLANE_RG, 2, true},  {vcolorchsrPLANE_RG, 0, false},
  };
  for (const Case &k : cases) {
    vcolorchsrSetPlane(c, k.plane);
    int fills = seen().planeFills;
    _vcolorchsrSliderMoved(c, k.row, 1234);
    EXPECT_EQ(seen().planeFills, fills + (k.refill ? 1 : 0)) << k.plane << " " << k.row;
  }
  // In HLS the wheel image is redrawn after every row.
  vcolorchsrSetModel(c, vcolorchsrHLS);
  int draws = seen().wheelDraws;
  _vcolorchsrSliderMoved(c, 2, 100);
  EXPECT_EQ(seen().wheelDraws, draws + 1);
}

TEST_F(ChooserPending, PlanesPresetsAndAddColorGoToTheirOperations) {
  vcolorchsr *c = chooser();
  vcolorchsrSetModel(c, vcolorchsrCMY);
  for (int plane : {vcolorchsrPLANE_RG, vcolorchsrPLANE_RB, vcolorchsrPLANE_BG}) {
    int fills = seen().planeFills;
    issue(c, plane);
    EXPECT_EQ(seen().planeFills, fills + 1) << plane;
  }
  struct Preset {
    int selector;
    uint16_t dither, delta;
  } const presets[] = {{13, 64, 255}, {14, 4, 4095},  {15, 1, 16383},
                       {16, 256, 127}, {17, 16, 1023}, {18, 1, 4095}};
  for (const Preset &p : presets) {
    SCOPED_TRACE(p.selector);
    int refreshes = seen().toleranceRefreshes, redraws = seen().swatchRedraws;
    issue(c, p.selector);
    EXPECT_EQ(seen().presetDither, p.dither);
    EXPECT_EQ(seen().presetDelta, p.delta);
    EXPECT_EQ(seen().toleranceRefreshes, refreshes + 1);
    EXPECT_EQ(seen().swatchRedraws, redraws + 1);
  }
  issue(c, 24);
  EXPECT_EQ(seen().storedIndex, 5) << "the strip's selected cell";
}

TEST_F(ChooserPending, ApplyCommitsTheTolerancePanelOnlyWhenItIsShown) {
  vcolorchsr *c = chooser();
  int commits = seen().toleranceCommits;
  _vcolorchsrApply(&c->confirm, nullptr);
  EXPECT_EQ(seen().toleranceCommits, commits);
  issue(c, 10);
  _vcolorchsrApply(&c->confirm, nullptr);
  EXPECT_EQ(seen().toleranceCommits, commits + 1);
}

TEST_F(ChooserPending, OpeningLeavesTheWindowClosedWhenThePlatformDialogRan) {
  vcolorchsr *c = chooser();
  seen().nativeResult = 1;
  vcolorchsrOpen(c);
  EXPECT_FALSE(vwindowIsOpen(&c->confirm.dialog.window));
  seen().nativeResult = 0;
  vcolorchsrOpen(c);
  EXPECT_TRUE(vwindowIsOpen(&c->confirm.dialog.window));
}

}  // namespace
