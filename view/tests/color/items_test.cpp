// The chooser's items under scripted input: the wheel in each model, the
// swatch's halves, the user colours strip (wrap-around, storing into the
// user file on disk, a double click taking a colour), the slider's
// pointer and the numeric edit's filter, and an item replaced in place.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dialog/item/vdialogitemlist.h"
#include "resource/vresource.h"
#include "runtime/vfspath.h"
#include "view/textview/vtextitem.h"
#include "runtime/tests/support/runtime_test.h"
#include "view/tests/color/items_fixture.h"

namespace {

using namespace itemstest;

// ---- the wheel -------------------------------------------------------------------------------------

class Wheel : public ItemsTest {
 protected:
  // A 120 x 100 wheel item: its square is 100 wide at (30, 20).
  void make(int model, vcolor colour) {
    chooser->model = model;
    chooser->current = colour;
    chooser->wheel = add(module->wheelClass, R(20, 20, 120, 100));
    _vcolorchsrMakeImages(chooser);
    _vcolorchsrBuildWheelColors(chooser);
    _vcolorchsrDrawWheelImage(chooser);
    _vcolorchsrFillPlane(chooser);
    open();
  }
  static constexpr int kCentreX = 80, kCentreY = 70;
};

TEST_F(Wheel, HasTheSquareOfItsSmallerSideCentred) {
  make(vcolorchsrHLS, hls(0, 32767, 0));
  vrect square;
  _vcolorchsrWheelSquare(chooser->wheel, &square);
  EXPECT_EQ(square.x, 30);
  EXPECT_EQ(square.y, 20);
  EXPECT_EQ(square.width, 100);
  EXPECT_EQ(square.height, 100);
  EXPECT_EQ(chooser->wheelImage->pixmap.width, 100);
  EXPECT_EQ(chooser->planeImage->pixmap.height, 100);
  EXPECT_EQ(chooser->planeImage->colorCount, 256u);
}

// In HLS the angle gives the hue and the distance the saturation, capped
// at the rim: a press outside the circle gives 65535; lightness stays.
TEST_F(Wheel, HLSPressesSetHueAndSaturationCappedOutsideTheCircle) {
  const struct {
    const char *label;
    int x, y;
    int hue, saturation;
  } cases[] = {
      {"right of the centre, outside the circle", kCentreX + 58, kCentreY, 0, 65535},
      {"above, outside the circle but inside the item", kCentreX, kCentreY + 49, 16383, 65535},
      {"left, half way", kCentreX - 23, kCentreY, 32767, 32767},
      {"the centre", kCentreX, kCentreY, 0, 0},
  };
  make(vcolorchsrHLS, hls(1000, 20000, 1000));
  for (const auto &c : cases) {
    clickAt(c.x, c.y);
    uint16_t h, l, s;
    vcolorGetHLS(&chooser->current, &h, &l, &s);
    EXPECT_NEAR(h, c.hue, 400) << c.label;
    EXPECT_NEAR(s, c.saturation, 700) << c.label;
    if (c.saturation == 65535) {
      EXPECT_EQ(s, 65535) << c.label;
    }
    EXPECT_NEAR(l, 20000, 2) << c.label;
  }
}

using WheelInLooks = InEveryLook<Wheel>;

TEST_P(WheelInLooks, GrayIgnoresThePointer) {
  make(vcolorchsrGRAY, rgb(30000, 30000, 30000));
  clickAt(kCentreX + 60, kCentreY);
  EXPECT_EQ(rgbOf(chooser->current), (RGB{30000, 30000, 30000}));
}

// In RGB and CMY the offsets from the square's corner set the plane's two
// components (BG: blue across, green up); the third stays.
TEST_F(Wheel, PlanePressesSetThePlanesTwoComponents) {
  make(vcolorchsrRGB, rgb(12345, 0, 0));
  clickAt(30 + 50, 20 + 25);
  EXPECT_EQ(rgbOf(chooser->current), (RGB{12345, 16383, 32767}));
  // Dragged out of the square: each offset clamped to 0 .. side.
  moveTo(80, 45);
  platformTestMouseButton(0, true);
  dialogtest::runMainFor(5);
  moveTo(250, 5);
  dialogtest::runMainFor(5);
  platformTestMouseButton(0, false);
  dialogtest::runMainFor(5);
  EXPECT_EQ(rgbOf(chooser->current), (RGB{12345, 0, 65535}));
}

// What the plane shows under the pointer is the colour a press there
// picks (to the plane's 16 steps): the image and the pointer agree on
// which way each component grows.
TEST_F(Wheel, ThePlaneShowsUnderThePointerTheColourAPressPicks) {
  make(vcolorchsrRGB, rgb(30000, 0, 0));
  const struct {
    int dx, dy;
  } points[] = {{75, 20}, {10, 85}, {50, 50}};
  for (const auto &p : points) {
    clickAt(30 + p.dx, 20 + p.dy);
    _vcolorchsrFillPlane(chooser);
    vdialogItemInval(chooser->wheel, 0);
    dialogtest::settle();
    RECT client{};
    GetClientRect(nativetest::hwndOf(&d->window), &client);
    const std::vector<uint32_t> pixels = dialogtest::clientPixels(&d->window);
    const int row = client.bottom - 1 - (20 + p.dy), column = 30 + p.dx;
    const uint32_t shown = pixels[static_cast<size_t>(row * client.right + column)];
    const RGB picked = rgbOf(chooser->current);
    EXPECT_NEAR(static_cast<int>((shown >> 16) & 0xFF), picked.r >> 8, 2) << p.dx << ", " << p.dy;
    EXPECT_NEAR(static_cast<int>((shown >> 8) & 0xFF), picked.g >> 8, 18) << p.dx << ", " << p.dy;
    EXPECT_NEAR(static_cast<int>(shown & 0xFF), picked.b >> 8, 18) << p.dx << ", " << p.dy;
  }
}

// ---- the swatch ------------------------------------------------------------------------------------

TEST_F(ItemsTest, SwatchUpperHalfRevertsAndLowerHalfDoesNothing) {
  chooser->model = vcolorchsrRGB;  // the refresh keeps RGB colours exactly
  chooser->swatch = add(module->swatchClass, R(20, 20, 60, 40));
  chooser->applied = rgb(100, 200, 300);
  chooser->current = rgb(7, 8, 9);
  open();
  clickAt(50, 30);  // lower half: the current colour
  EXPECT_EQ(rgbOf(chooser->current), (RGB{7, 8, 9}));
  clickAt(50, 50);  // upper half: the applied colour
  EXPECT_EQ(rgbOf(chooser->current), (RGB{100, 200, 300}));
}

// ---- the strip -------------------------------------------------------------------------------------

class Strip : public ItemsTest {
 protected:
  // 16 cells of 10 in a 164 x 20 strip at (10, 10).
  vcolorchsrStrip *make() {
    chooser->strip = add(module->stripClass, R(10, 10, 164, 20));
    open();
    return reinterpret_cast<vcolorchsrStrip *>(chooser->strip);
  }
  static int cellX(int index) { return 10 + 2 + index * 10 + 5; }
  // The "userColors" the file on disk holds, read afresh: how many, and
  // the entries' RGB values.
  std::vector<RGB> onDisk() {
    std::vector<RGB> colours;
    vfsPathGuard at(vfsPathCreateFromHost(userFile().c_str()));
    vresource root = vresourceOpenFile(at.get(), vfsOPEN_READ_ONLY);
    vresource apps = vresourceGet(root, N("ApplicationPreferences"));
    for (uint32_t n = 0; n < vresourceCount(apps); ++n) {
      vresource dict;
      if (!vresourceTestGet(vresourceGetNth(apps, n, nullptr), N("vcolorchsr"), &dict)) continue;
      vresource array = vresourceGet(dict, N("userColors"));
      for (uint32_t i = 0; i < vresourceCount(array); ++i) {
        vcolor c;
        vcolorLoadInit(&c, vresourceGetElement(array, i));
        colours.push_back(rgbOf(c));
      }
    }
    vresourceCloseFile(root);
    return colours;
  }
};

TEST_F(Strip, IsFocusableByTheClickAndStartsAtCellZero) {
  vcolorchsrStrip *strip = make();
  EXPECT_EQ(strip->selected, 0);
  EXPECT_TRUE(strip->item.flags & vdialogItemFOCUSABLE);
  EXPECT_TRUE(strip->item.flags & vdialogItemCLICK_FOCUS);
  EXPECT_EQ(_vcolorchsrSelectedUserColor(chooser), 0);
}

TEST_F(Strip, APressSelectsItsCellAndLeftAndRightWrapAround) {
  vcolorchsrStrip *strip = make();
  clickAt(cellX(3), 20);
  EXPECT_EQ(strip->selected, 3);
  clickAt(cellX(0), 20);
  ASSERT_EQ(strip->selected, 0);
  const struct {
    int from, selector, to;
  } cases[] = {{0, vdialogItemLEFT, 15}, {15, vdialogItemRIGHT, 0}, {0, vdialogItemRIGHT, 1},
               {15, vdialogItemLEFT, 14}, {7, vdialogItemRIGHT, 8}};
  for (const auto &c : cases) {
    strip->selected = c.from;
    EXPECT_EQ(vobjectIssueSelector(&strip->item.object, c.selector, nullptr), 1);
    EXPECT_EQ(strip->selected, c.to) << c.from << " by " << c.selector;
  }
}

TEST_F(Strip, TheArrowKeysOfTheFocusedStripMoveTheSelection) {
  vcolorchsrStrip *strip = make();
  clickAt(cellX(0), 20);
  ASSERT_TRUE(vdialogItemIsFocused(&strip->item));
  key(VK_LEFT);
  EXPECT_EQ(strip->selected, 15);
  key(VK_RIGHT);
  EXPECT_EQ(strip->selected, 0);
}

// A press with modifier 0x8 stores the current colour in the cell, writes
// all 16 into the user file and flushes it: a fresh read of the file on
// disk holds them.
using StripInLooks = InEveryLook<Strip>;

TEST_P(StripInLooks, APressWithTheStoreModifierWritesAllSixteenToTheFileOnDisk) {
  make();
  chooser->current = rgb(0x1111, 0x2222, 0x3333);
  pressItem(chooser->strip, cellX(5), 20, 0x8, 1);
  EXPECT_EQ(rgbOf(chooser->current), (RGB{0x1111, 0x2222, 0x3333})) << "storing leaves the current colour";
  EXPECT_EQ(_vcolorchsrSelectedUserColor(chooser), 5);
  EXPECT_EQ(rgbOf(*vcolorchsrGetUserColor(chooser, 5)), (RGB{0x1111, 0x2222, 0x3333}));
  std::vector<RGB> disk = onDisk();
  ASSERT_EQ(disk.size(), 16u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(disk[static_cast<size_t>(i)], (i == 5 ? RGB{0x1111, 0x2222, 0x3333} : RGB{65535, 65535, 65535})) << i;
}

TEST_P(StripInLooks, ADoubleClickTakesTheUserColourAndASingleOneDoesNot) {
  chooser->model = vcolorchsrRGB;  // the refresh keeps RGB colours exactly
  make();
  vcolor stored = rgb(1, 2, 3);
  vcolorchsrSetUserColor(chooser, 9, &stored);
  chooser->current = rgb(500, 500, 500);
  pressItem(chooser->strip, cellX(9), 20, 0, 1);
  EXPECT_EQ(rgbOf(chooser->current), (RGB{500, 500, 500}));
  pressItem(chooser->strip, cellX(9), 20, 0, 2);
  EXPECT_EQ(rgbOf(chooser->current), (RGB{1, 2, 3}));
}

TEST_F(Strip, UserColourIndexesOutsideZeroToFifteenAreRefused) {
  vcolor c = rgb(0, 0, 0);
  for (int index : {-1, 16}) {
    EXPECT_EQ(raised([&] { vcolorchsrSetUserColor(chooser, index, &c); }), &vexArgRangeClass) << index;
    EXPECT_EQ(raised([&] { vcolorchsrGetUserColor(chooser, index); }), &vexArgRangeClass) << index;
  }
  EXPECT_EQ(raised([&] { vcolorchsrGetUserColor(chooser, 15); }), nullptr);
}

// ---- the slider and the edit -------------------------------------------------------------------------

int gSliderNotes;
void heardSlider(vdialogItem *, vevent *) { ++gSliderNotes; }

TEST_F(ItemsTest, SliderPressesMapTheInnerWidthOntoZeroToTenThousand) {
  // Arrows 7 x 5 without the images: inner rectangle inset by (6, 4).
  auto *slider = reinterpret_cast<vcontrol *>(add(module->sliderClass, R(20, 20, 112, 20)));
  chooser->slider[0] = slider;
  vdialogItemSetNotify(&slider->item, heardSlider);
  open();
  EXPECT_EQ(slider->min, 0);
  EXPECT_EQ(slider->max, 10000);
  const struct {
    int x;
    int32_t value;
  } cases[] = {{26, 0}, {21, 0}, {27, 102}, {75, 5000}, {123, 9897}, {124, 10000}, {131, 10000}};
  for (const auto &c : cases) {
    const int before = gSliderNotes;
    pressItem(&slider->item, c.x, 30, 0, 1);
    EXPECT_EQ(slider->value, c.value) << c.x;
    EXPECT_EQ(gSliderNotes, before + 1) << "notified";
  }
}

TEST_F(ItemsTest, TheNumericEditTakesOnlyNumberCharacters) {
  auto *edit = reinterpret_cast<vtextitem *>(add(module->editClass, R(20, 20, 80, 20)));
  open();
  const struct {
    const char *typed;
    const char *kept;
  } cases[] = {{"12.5", "12.5"}, {"-1e+2", "-1e+2"}, {"1E3", "1E3"}, {"12a", ""}, {"abc", ""}, {" 1", ""}};
  for (const auto &c : cases) {
    vtextitemSetString(edit, "");
    vtextitemSetString(edit, c.typed);
    char out[32];
    vtextitemCopyString(edit, out, sizeof out);
    EXPECT_STREQ(out, c.kept) << c.typed;
  }
  vtextitemSetString(edit, "250");
  EXPECT_DOUBLE_EQ(_vcolorchsrReadEdit(edit, 100), 100);
  vtextitemSetString(edit, "-3");
  EXPECT_DOUBLE_EQ(_vcolorchsrReadEdit(edit, 100), 0);
  vtextitemSetString(edit, "1e");
  EXPECT_DOUBLE_EQ(_vcolorchsrReadEdit(edit, 100), 0) << "not a number reads as 0";
}

// ---- replacing an item -----------------------------------------------------------------------------

TEST_F(ItemsTest, AReplacedItemTakesTheLoadedOnesPlaceTagAndRectangle) {
  d = dialogtest::newDialog(300, 240);
  vdialogItem *before = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  vdialogItem *loaded = vdialogItemCreateOfClass(vdialogItemGetClass());
  vdialogItem *after = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  vrect rect = R(5, 6, 70, 30);
  vdialogItemSetRect(loaded, &rect);
  vobjectSetTag(&loaded->object, N("vcolorchsrCHOICE"));
  for (vdialogItem *item : {before, loaded, after}) vdialogAddItem(d, item);
  vdialogItem *swatch = _vcolorchsrReplaceItem(chooser, loaded, module->swatchClass);
  vdialogItemList *list = vdialogItemGetItemList(swatch);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(vdialogItemListCount(list), 3);
  EXPECT_EQ(vdialogItemListItemAt(list, 1), swatch);
  EXPECT_EQ(vdialogItemListItemAt(list, 0), before);
  EXPECT_EQ(vdialogItemListItemAt(list, 2), after);
  EXPECT_EQ(vdialogItemClassOf(swatch), module->swatchClass);
  EXPECT_EQ(vobjectGetTag(&swatch->object), N("vcolorchsrCHOICE"));
  EXPECT_EQ(swatch->rect.width, 70);
  EXPECT_EQ(swatch->rect.y, 6);
  EXPECT_EQ(vdialogItemGetData(swatch), chooser);

  // An item of another kind than the class replaces is refused, and stays.
  EXPECT_EQ(raised([&] { _vcolorchsrReplaceItem(chooser, after, module->sliderClass); }), &vexArgClass);
  EXPECT_EQ(raised([&] { _vcolorchsrReplaceItem(chooser, after, module->panelContainerClass); }), &vexArgClass);
  EXPECT_EQ(vdialogItemListItemAt(list, 2), after);
  EXPECT_EQ(vdialogItemClassOf(after), vdialogLabelItemGetClass());

  // The class's own state survives the loaded item's: a strip stays
  // focusable by the click, a slider keeps its range.
  vdialogItem *strip = _vcolorchsrReplaceItem(chooser, before, module->stripClass);
  EXPECT_TRUE(strip->flags & vdialogItemFOCUSABLE);
  EXPECT_TRUE(strip->flags & vdialogItemCLICK_FOCUS);
  EXPECT_EQ(reinterpret_cast<vcolorchsrStrip *>(strip)->selected, 0);
  vcontrol *plain = vcontrolCreate();
  vdialogAddItem(d, vcontrolItem(plain));
  auto *slider = reinterpret_cast<vcontrol *>(_vcolorchsrReplaceItem(chooser, vcontrolItem(plain), module->sliderClass));
  EXPECT_EQ(slider->min, 0);
  EXPECT_EQ(slider->max, 10000);
  vcontrolSetValue(slider, 7000);
  EXPECT_EQ(slider->value, 7000);
  EXPECT_FALSE(slider->item.flags & vdialogItemCLICK_FOCUS);
}

// ---- in every look ---------------------------------------------------------------------------------

// Scripted input on the wheel, the swatch and the strip in each look.
using ItemsInLooks = InEveryLook<ItemsTest>;

TEST_P(ItemsInLooks, WheelSwatchAndStripTakeScriptedInput) {
  chooser->model = vcolorchsrHLS;
  chooser->current = hls(1000, 20000, 1000);
  chooser->applied = hls(1000, 20000, 1000);
  chooser->wheel = add(module->wheelClass, R(20, 20, 120, 100));
  chooser->swatch = add(module->swatchClass, R(160, 20, 60, 40));
  chooser->strip = add(module->stripClass, R(10, 200, 164, 20));
  _vcolorchsrMakeImages(chooser);
  _vcolorchsrBuildWheelColors(chooser);
  _vcolorchsrDrawWheelImage(chooser);
  open();
  // Outside the wheel's circle, right of its centre (80, 70): hue 0,
  // saturation 65535.
  clickAt(138, 70);
  uint16_t h, l, s;
  vcolorGetHLS(&chooser->current, &h, &l, &s);
  EXPECT_EQ(s, 65535);
  EXPECT_LT(h, 400);
  EXPECT_NEAR(l, 20000, 2);
  clickAt(190, 30);  // the swatch's lower half: nothing
  vcolorGetHLS(&chooser->current, &h, &l, &s);
  EXPECT_EQ(s, 65535);
  chooser->model = vcolorchsrRGB;
  chooser->applied = rgb(100, 200, 300);
  clickAt(190, 50);  // the upper half: the applied colour again
  EXPECT_EQ(rgbOf(chooser->current), (RGB{100, 200, 300}));
  auto *strip = reinterpret_cast<vcolorchsrStrip *>(chooser->strip);
  clickAt(10 + 2 + 5, 210);
  ASSERT_EQ(strip->selected, 0);
  ASSERT_TRUE(vdialogItemIsFocused(chooser->strip));
  key(VK_LEFT);
  EXPECT_EQ(strip->selected, 15);
  key(VK_RIGHT);
  EXPECT_EQ(strip->selected, 0);
  key(VK_RIGHT);
  EXPECT_EQ(strip->selected, 1);
}

INSTANTIATE_TEST_SUITE_P(Looks, ItemsInLooks, ::testing::ValuesIn(kEveryLook), lookName);
INSTANTIATE_TEST_SUITE_P(Looks, WheelInLooks, ::testing::ValuesIn(kEveryLook), lookName);
INSTANTIATE_TEST_SUITE_P(Looks, StripInLooks, ::testing::ValuesIn(kEveryLook), lookName);

}  // namespace
