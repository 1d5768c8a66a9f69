// The colour button: its swatch's place, its sizes beside a plain button's,
// its colour's references through copies and destruction, and the item's
// Data that follows the colour.
#include <gtest/gtest.h>

#include "server/tests/dialogs/pref_fixture.h"

namespace {

using namespace preftest;
using servertest::R;

// The helpers cover what the tests share. One makes a counted colour and the other a bare button,
// both are handed to the test as owner, and each test destroys its buttons through their embedded
// vbutton.
class PrefColorSpot : public PrefTest {
 protected:
  // Components are 16 bits wide. The reference returned belongs to the caller, who gives it up
  // with vcolorRelease.
  static vcolorShared *colour(uint16_t r, uint16_t g, uint16_t b) {
    vcolor c;
    vcolorInit(&c);
    vcolorSetRGB(&c, r, g, b);
    return vcolorIntern(&c);
  }
  static prefColorSpot *spot() {
    return reinterpret_cast<prefColorSpot *>(vinstanceCreate(prefColorSpotGetClass()));
  }
};

// The inset is the line width plus 4, and the side is the height less two insets: height 30 at
// width 1 gives 30 - 2 * 5 = 20, while height 8 gives -2, held at 0.
TEST_F(PrefColorSpot, TheSwatchIsASquareInsetByTheLineWidthAndFour) {
  struct Row {
    vrect rect;
    int lineWidth;
    vrect swatch;
  } const rows[] = {
      {R(10, 20, 150, 30), 1, R(15, 25, 20, 20)},
      {R(0, 0, 80, 26), 2, R(6, 6, 14, 14)},
      // Too low for any swatch: side 0, never negative.
      {R(5, 5, 40, 8), 1, R(10, 10, 0, 0)},
  };
  for (const Row &row : rows) EXPECT_EQ(prefColorSpotSwatch(&row.rect, row.lineWidth), row.swatch);
}

TEST_F(PrefColorSpot, ItsSizesAreAPlainButtonsWidenedByTheSwatch) {
  vbutton *plain = vbuttonCreate();
  prefColorSpot *s = spot();
  // Both buttons get the same title and rect, so a difference in size can come from nothing but
  // the swatch.
  for (vdialogItem *item : {vbuttonItem(plain), vbuttonItem(&s->button)}) {
    vdialogItemSetTitle(item, vscribeLiteral("Colour"));
    vrect r = R(0, 0, 150, 30);
    vdialogItemSetRect(item, &r);
  }
  const int side = 30 - 2 * (vdialogItemDetermineLineWidth(vbuttonItem(plain)) + 4);
  int pw = 0, ph = 0, sw = 0, sh = 0;
  vdialogItemGetNaturalSize(vbuttonItem(plain), &pw, &ph);
  vdialogItemGetNaturalSize(vbuttonItem(&s->button), &sw, &sh);
  EXPECT_EQ(sw, pw + side);
  EXPECT_EQ(sh, ph);
  vdialogItemGetMinSize(vbuttonItem(plain), &pw, &ph);
  vdialogItemGetMinSize(vbuttonItem(&s->button), &sw, &sh);
  EXPECT_EQ(sw, pw + side);
  EXPECT_EQ(sh, ph);
  vbuttonDestroy(plain);
  vbuttonDestroy(&s->button);
}

// Data is compared by address: it must point into the shared colour itself, not at an equal copy.
TEST_F(PrefColorSpot, TheColourIsHeldByTheButtonAndItsCopies) {
  vcolorShared *green = colour(0, 0x7777, 0);
  prefColorSpot *s = spot();
  prefColorSpotSetColor(s, green);
  EXPECT_EQ(vdialogItemGetData(vbuttonItem(&s->button)), &green->color);
  auto *copy = reinterpret_cast<prefColorSpot *>(vobjectClone(vbuttonObject(&s->button)));
  EXPECT_EQ(prefColorSpotGetColor(copy), green);
  EXPECT_EQ(vdialogItemGetData(vbuttonItem(&copy->button)), &green->color);
  vbuttonDestroy(&s->button);
  // The copy's reference keeps the colour alive after the original went.
  EXPECT_EQ(rgbOf(prefColorSpotGetColor(copy)), (std::vector<int>{0, 0x7777, 0}));
  prefColorSpotSetColor(copy, nullptr);
  EXPECT_EQ(vdialogItemGetData(vbuttonItem(&copy->button)), nullptr);
  vbuttonDestroy(&copy->button);
  // Both buttons are gone here; the test's own reference from colour() still holds the colour, so
  // it is released last.
  EXPECT_EQ(rgbOf(green), (std::vector<int>{0, 0x7777, 0}));
  vcolorRelease(green);
}

}  // namespace
