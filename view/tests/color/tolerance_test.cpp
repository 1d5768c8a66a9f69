// The tolerance panel made from a loaded container with its fifteen
// tagged items: its rows replaced by the chooser's slider and edit, the
// refresh from deltas or a distance in each model, the switch between
// them, the dither menu, row input and the presets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialog/container/vcontainer.h"
#include "dialog/control/voptionmenu.h"
#include "dialog/control/vtoggle.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "view/textview/vtextitem.h"
#include "view/textview/vtextview.h"
#include "view/tests/color/items_fixture.h"

namespace {

using namespace itemstest;

// Builds by hand the container that would otherwise be loaded, lets _vcolorchsrMakePanel turn it
// into the tolerance panel and puts that into a dialog. Tests then set a colour with setColour, or
// act through commit and item notifications, and read the result from the controls and from
// chooser->current. The base SetUp has to run first, as the chooser it relies on is used here.
class TolerancePanel : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    d = dialogtest::newDialog(360, 260);
    vcontainer *loaded = vcontainerCreate();
    vrect whole = R(0, 0, 350, 250);
    vdialogItemSetRect(vcontainerItem(loaded), &whole);
    // Rows go down by 30 from here: buttons and menu at 220, the three deltas at 190, 160 and 130,
    // the distance at 100.
    int y = 220;
    // Captures y by reference, so each call uses the row reached so far. The tag matters more than
    // the place, since the panel's items are looked up by it.
    auto put = [&](vdialogItem *item, const char *tagName, int x, int width) {
      vrect r = R(x, y, width, 22);
      vdialogItemSetRect(item, &r);
      vobjectSetTag(&item->object, N(tagName));
      vcontainerAddItem(loaded, item);
    };
    put(vcontrolItem(vcontrolToggleCreate()), "DeltaBtn", 10, 80);
    put(vcontrolItem(vcontrolToggleCreate()), "DistanceBtn", 100, 80);
    vcontrolOptionMenu *option = vcontrolOptionMenuCreate();
    vmenu *menu = vmenuCreate();
    // The position of a title is the menu's value for that limit, so 64 is item 3. The dither test
    // depends on this order.
    for (const char *title : {"1", "4", "16", "64", "256"}) {
      vmenuItem *item = vmenuItemCreateOfClass(vmenuItemGetClass());
      vmenuItemSetTitle(item, vscribeLiteral(title));
      vmenuAddItem(menu, item);
    }
    vdialogItemSetMenu(vcontrolOptionMenuItem(option), vmenuObject(menu));
    put(vcontrolOptionMenuItem(option), "OptionMenu", 200, 100);
    const char *const stats[] = {"Stat1", "Stat2", "Stat3"}, *const sliders[] = {"Slider1", "Slider2", "Slider3"},
                      *const edits[] = {"Edit1", "Edit2", "Edit3"};
    for (int i = 0; i < 3; ++i) {
      y -= 30;
      put(vdialogItemCreateOfClass(vdialogLabelItemGetClass()), stats[i], 10, 30);
      put(vcontrolItem(vcontrolCreate()), sliders[i], 50, 112);
      put(vtextitemItem(vtextitemCreate()), edits[i], 180, 70);
    }
    y -= 30;
    put(vdialogItemCreateOfClass(vdialogLabelItemGetClass()), "DistLabel", 10, 30);
    put(vcontrolItem(vcontrolCreate()), "DistSlider", 50, 112);
    put(vtextitemItem(vtextitemCreate()), "DistEdit", 180, 70);
    panel = _vcolorchsrMakePanel(chooser, vcolorchsrPANEL_TOLERANCE, vcontainerItem(loaded));
    vdialogAddItem(d, vcontainerItem(panel));
    // Points into the chooser, so the tests see the fields as the panel's code updates them.
    t = &chooser->tolerance;
  }
  // Assigning current directly tells the panel nothing, so the refresh is called by hand. The
  // dither is set on the copy first, so that the refresh sees the finished colour.
  void setColour(vcolor c, uint16_t dither = 64) {
    vcolorSetMaxDotDither(&c, dither);
    chooser->current = c;
    _vcolorchsrRefreshTolerance(chooser);
  }
  static std::string text(vtextitem *edit) {
    char out[32];
    vtextitemCopyString(edit, out, sizeof out);
    return out;
  }
  static bool enabled(vdialogItem *item) { return (item->flags & vdialogItemENABLED) != 0; }
  // The cast holds only for items that are controls, with the item at the start of the vcontrol.
  // Don't pass a label or an edit.
  static int32_t value(vdialogItem *item) { return reinterpret_cast<vcontrol *>(item)->value; }
  // Setting the string is not input in itself; the unfocus notification, as when the user leaves
  // the field, makes the panel read it.
  void commit(vtextitem *edit, const char *typed) {
    vtextitemSetString(edit, typed);
    vtextviewNotify(vtextitemView(edit), nullptr, vtextviewNOTIFY_UNFOCUS);
  }

  vcontainer *panel = nullptr;
  vcolorchsrTolerance *t = nullptr;
};

TEST_F(TolerancePanel, FindsItsItemsAndReplacesTheRows) {
  EXPECT_EQ(chooser->panels[vcolorchsrPANEL_TOLERANCE], panel);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(t->slider[i], nullptr);
    // SetUp put in plain controls and text items, so the module's classes here prove that they
    // were replaced.
    EXPECT_EQ(vdialogItemClassOf(vcontrolItem(t->slider[i])), module->sliderClass);
    EXPECT_EQ(vdialogItemClassOf(vtextitemItem(t->edit[i])), module->editClass);
    EXPECT_EQ(vdialogItemGetItemList(vcontrolItem(t->slider[i])), vcontainerGetContent(panel));
    EXPECT_EQ(vdialogItemGetData(vcontrolItem(t->slider[i])), chooser);
    ASSERT_NE(t->stat[i], nullptr);
  }
  EXPECT_EQ(vdialogItemClassOf(vcontrolItem(t->distanceSlider)), module->sliderClass);
  EXPECT_EQ(vdialogItemClassOf(vtextitemItem(t->distanceEdit)), module->editClass);
  EXPECT_NE(t->dither, nullptr);
  EXPECT_NE(t->distanceLabel, nullptr);
  // Two buttons, one menu, three rows of three and the distance row of three make 15. The count is
  // unchanged because each new slider or edit takes the place of an old one.
  EXPECT_EQ(vcontainerCount(panel), 15);
}

TEST_F(TolerancePanel, RefreshShowsTheModelsLabelsAndTheDeltaRows) {
  const struct {
    vcolor colour;
    const char *labels[3];
  } cases[] = {{rgb(1, 2, 3), {"R:", "G:", "B:"}}, {hls(1, 2, 3), {"H:", "L:", "S:"}}};
  for (const auto &c : cases) {
    vcolor colour = c.colour;
    // The deltas are set through the function of the colour's own model; both cases use the same
    // three numbers, so the rows must read alike and only the labels differ.
    if (colour.spec->model == &vcolorModelHLS)
      vcolorSetHLSDeltas(&colour, 6553, 32768, 65535);
    else
      vcolorSetRGBDeltas(&colour, 6553, 32768, 65535);
    setColour(colour);
    for (int i = 0; i < 3; ++i) {
      EXPECT_STREQ(t->stat[i]->title, c.labels[i]);
      EXPECT_TRUE(enabled(vcontrolItem(t->slider[i])));
      EXPECT_TRUE(enabled(vtextitemItem(t->edit[i])));
    }
    EXPECT_FALSE(enabled(vcontrolItem(t->distanceSlider)));
    EXPECT_FALSE(enabled(vtextitemItem(t->distanceEdit)));
    EXPECT_EQ(value(t->deltaButton), 1);
    EXPECT_EQ(value(t->distanceButton), 0);
    // Sliders count in hundredths of a percent and cut off the fraction, while edits round: 6553
    // of 65535 is 99.99 hundredths of ten percent, so the slider shows 999 and the edit "10.00".
    EXPECT_EQ(t->slider[0]->value, 999);
    EXPECT_EQ(t->slider[1]->value, 5000);
    EXPECT_EQ(t->slider[2]->value, 10000);
    EXPECT_EQ(text(t->edit[0]), "10.00");
    EXPECT_EQ(text(t->edit[1]), "50.00");
    EXPECT_EQ(text(t->edit[2]), "100.00");
  }
  // A third model, this time with a single distance: the enabled rows and the pressed button must
  // be the reverse of the cases above.
  vcolor cmy;
  vcolorInitModel(&cmy, &vcolorModelCMY);
  vcolorSetCMYDelta(&cmy, 100);
  setColour(cmy);
  EXPECT_STREQ(t->stat[0]->title, "C:");
  EXPECT_STREQ(t->stat[2]->title, "Y:");
  EXPECT_EQ(value(t->distanceButton), 1);
  EXPECT_TRUE(enabled(vcontrolItem(t->distanceSlider)));
  EXPECT_FALSE(enabled(vcontrolItem(t->slider[0])));
}

// A distance of 50 % becomes three deltas of 28.87 %; back again it is
// their average, 28.87 %.
TEST_F(TolerancePanel, DistanceToDeltasAndBackGivesTheirAverage) {
  vcolor c = rgb(0, 0, 0);
  vcolorSetRGBDelta(&c, 32768);
  setColour(c);
  EXPECT_EQ(text(t->distanceEdit), "50.00");
  // Three equal offsets d lie d times the square root of 3 apart from the start, so 50 / 1.732
  // gives 28.87 for each row.
  vdialogItemNotify(t->deltaButton, nullptr);
  EXPECT_FALSE(chooser->current.spec->deltaType & vcolorDELTA_SINGLE);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text(t->edit[i]), "28.87") << i;
  EXPECT_EQ(value(t->deltaButton), 1);
  EXPECT_EQ(value(t->distanceButton), 0);
  // The way back takes the plain average and doesn't multiply by the root again, so the original
  // 50 % is not restored.
  vdialogItemNotify(t->distanceButton, nullptr);
  EXPECT_TRUE(chooser->current.spec->deltaType & vcolorDELTA_SINGLE);
  EXPECT_EQ(text(t->distanceEdit), "28.87");
  EXPECT_EQ(value(t->distanceButton), 1);
  // Pressing the button of the form the colour has already changes nothing.
  vdialogItemNotify(t->distanceButton, nullptr);
  EXPECT_EQ(text(t->distanceEdit), "28.87");
}

TEST_F(TolerancePanel, TheDitherMenuFollowsTheLimitAndLeavesLargerOnesAlone) {
  vcontrol *menu = vcontrolOptionMenuControl(t->dither);
  const struct {
    uint16_t dither;
    // The order of the cases counts. A limit between two titles takes the next larger, so 2 shows
    // item 1, which is 4. A limit above 256 leaves the menu where it was: 300 keeps item 4 after
    // 256, but item 1 after 2.
    int32_t item;
  } cases[] = {{1, 0}, {4, 1}, {16, 2}, {64, 3}, {256, 4}, {300, 4}, {2, 1}, {300, 1}};
  for (const auto &c : cases) {
    setColour(rgb(0, 0, 0), c.dither);
    EXPECT_EQ(menu->value, c.item) << c.dither;
    EXPECT_EQ(chooser->current.spec->maxDotDither, c.dither) << "the refresh leaves the colour as it is";
  }
  // Setting the value only moves the menu; the notification carries the choice to the colour, item
  // 2 being 16.
  vcontrolSetValue(menu, 2);
  vdialogItemNotify(vcontrolItem(menu), nullptr);
  EXPECT_EQ(chooser->current.spec->maxDotDither, 16);
}

TEST_F(TolerancePanel, RowInputSetsTheDeltasClampedAndRewritesTheEdit) {
  vcolor c = rgb(0, 0, 0);
  vcolorSetRGBDeltas(&c, 0, 0, 0);
  setColour(c);
  commit(t->edit[1], "50");
  EXPECT_EQ(chooser->current.spec->delta[1], 32768);  // round(32767.5)
  EXPECT_EQ(t->slider[1]->value, 5000);
  EXPECT_EQ(text(t->edit[1]), "50.00");
  // Clamped to 100 %, and the edit is rewritten to show the value in use instead of the one typed.
  commit(t->edit[0], "150");
  EXPECT_EQ(chooser->current.spec->delta[0], 65535);
  EXPECT_EQ(text(t->edit[0]), "100.00");
  // 0.01 % of 65535 is 6.55, rounded to 7.
  commit(t->edit[2], "0.01");
  EXPECT_EQ(chooser->current.spec->delta[2], 7);
  commit(t->edit[2], "");
  EXPECT_EQ(chooser->current.spec->delta[2], 0) << "no number reads as 0";
  // The slider: 7 x 5 arrows, inner rectangle from x = 56, 100 wide.
  open();
  // The slider is 112 wide at x = 50, and 6 on each side leave the inner 100. Pressing 49 into
  // that gives the middle value, 5000.
  pressItem(vcontrolItem(t->slider[2]), 56 + 49, t->slider[2]->item.rect.y + 10, 0, 1);
  EXPECT_EQ(t->slider[2]->value, 5000);
  // The slider cuts 32767.5 down to 32767, where the typed "50" above rounded it up to 32768.
  EXPECT_EQ(chooser->current.spec->delta[2], 32767);
  EXPECT_EQ(text(t->edit[2]), "50.00");
  // Row 1 also shows 5000. Had it been computed again from its slider, it would now be 32767.
  EXPECT_EQ(chooser->current.spec->delta[1], 32768) << "the other rows stay";
}

TEST_F(TolerancePanel, ThePresetsSetTheDitherAndThreeEqualDeltas) {
  const struct {
    uint16_t dither, delta;
  } presets[] = {{64, 255}, {4, 4095}, {1, 16383}, {256, 127}, {16, 1023}, {1, 4095}};
  for (const auto &p : presets) {
    vcolor c = rgb(0, 0, 0);
    // Begins with a single distance of 9 and a dither of 300, neither of which any preset uses, so
    // the form, the deltas and the limit must all be seen to change.
    vcolorSetRGBDelta(&c, 9);
    setColour(c, 300);
    _vcolorchsrSetTolerancePreset(chooser, p.dither, p.delta);
    const vcolorSpec *spec = chooser->current.spec;
    EXPECT_EQ(spec->maxDotDither, p.dither);
    EXPECT_FALSE(spec->deltaType & vcolorDELTA_SINGLE);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(spec->delta[i], p.delta);
    EXPECT_EQ(value(t->deltaButton), 1);
    // Every preset's dither is one of the menu's titles, so the menu has an exact item for it to
    // show.
    EXPECT_EQ(vcontrolOptionMenuControl(t->dither)->value, _vcolorchsrDitherItem(p.dither, -1));
  }
}

}  // namespace
