// Minimum (slot 68) and natural (slot 69) sizes in every look, measured
// with the test font: 13 pixels high, "OK" 17 and "Cancel" 38 wide, 50 x
// 14 Win95 dialog units 88 x 23.
#include <gtest/gtest.h>

#include <string>

#include "dialog/tests/button/button_fixture.h"
#include "window/raster/vimage.h"

namespace {

using namespace buttontest;

struct Case {
  const char *look;
  const char *what;
  const char *title;  // null: none
  bool border, menu;
  int imageWidth, imageHeight;  // 0: no image
  int minWidth, minHeight;
  int naturalWidth, naturalHeight;
};

// Windows (both variants): title + 2 (line 1 + bevel 2) + 2 padding 2; the
// menu mark adds 2 x 8; naturally at least 75 x 23 with a title.
// Win95: bevel 1, padding 3; naturally at least 50 x 14 dialog units.
// Motif: the line width (2) + padding 2; menu mark 10; at least 80 x 25.
// CUA: bevel 1, padding 2; at least 70 x 29.
// Open Look with Border: title + 18, at least 20 high (title + 4), a menu
// 14 more, both + 1; without Border title + 2 and title + 2 (at least 20);
// naturally at least 80 x 20.
// None: the title's own size.
const Case kCases[] = {
    {"Windows", "title", "OK", true, false, 0, 0, 27, 23, 75, 23},
    {"Windows", "long title", "Cancel", true, false, 0, 0, 48, 23, 75, 23},
    {"Windows", "title and menu", "OK", true, true, 0, 0, 43, 23, 75, 23},
    {"Windows", "no border", "OK", false, false, 0, 0, 21, 17, 75, 23},
    {"Windows", "image only", nullptr, true, false, 40, 30, 50, 40, 50, 40},
    {"Windows", "nothing", nullptr, true, false, 0, 0, 10, 10, 10, 10},
    {"Windows", "empty title", "", true, false, 0, 0, 10, 10, 10, 10},
    {"Windows3D", "title", "OK", true, false, 0, 0, 27, 23, 75, 23},
    {"Windows3D", "title and menu", "OK", true, true, 0, 0, 43, 23, 75, 23},
    {"Win95", "title", "OK", true, false, 0, 0, 27, 23, 88, 23},
    {"Win95", "title and menu", "OK", true, true, 0, 0, 43, 23, 88, 23},
    {"Win95", "image smaller than the title", "OK", true, false, 10, 8, 27, 23, 88, 23},
    {"Win95", "image only", nullptr, true, false, 40, 30, 50, 40, 50, 40},
    {"Win95", "image and empty title", "", true, false, 40, 30, 50, 40, 50, 40},
    {"Win95", "image only, no border", nullptr, false, false, 40, 30, 46, 36, 46, 36},
    {"Motif", "title", "OK", true, false, 0, 0, 25, 21, 80, 25},
    {"Motif", "long title", "Cancel", true, false, 0, 0, 46, 21, 80, 25},
    {"Motif", "title and menu", "OK", true, true, 0, 0, 45, 21, 80, 25},
    {"Motif", "image only", nullptr, true, false, 90, 30, 98, 38, 98, 38},
    {"CUA", "title", "OK", true, false, 0, 0, 25, 21, 70, 29},
    {"CUA", "title and menu", "OK", true, true, 0, 0, 41, 21, 70, 29},
    {"CUA", "no title", nullptr, true, false, 0, 0, 8, 8, 8, 8},
    {"OpenLook", "title", "OK", true, false, 0, 0, 36, 21, 80, 21},
    {"OpenLook", "long title", "Cancel", true, false, 0, 0, 57, 21, 80, 21},
    {"OpenLook", "title and menu", "OK", true, true, 0, 0, 50, 21, 80, 21},
    {"OpenLook", "no border", "OK", false, false, 0, 0, 19, 20, 80, 20},
    {"OpenLook", "no border, menu", "OK", false, true, 0, 0, 33, 20, 80, 20},
    {"OpenLook", "image wider than the ends leave", nullptr, true, false, 40, 10, 59, 21, 59, 21},
    {"OpenLook", "image taller than the button", nullptr, true, false, 10, 30, 29, 35, 29, 35},
    {"OpenLook", "image, no border", nullptr, false, false, 40, 30, 40, 30, 40, 30},
    {"OpenLook", "nothing", nullptr, true, false, 0, 0, 19, 21, 19, 21},
    {"OpenLook", "empty title", "", true, false, 0, 0, 19, 21, 19, 21},
};

TEST_P(ButtonLooks, MinimumAndNaturalSizes) {
  int rows = 0;
  for (const Case &c : kCases) {
    if (std::string(c.look) != GetParam().name) continue;
    ++rows;
    vbutton *b = button(c.title);
    vdialogItem *item = vbuttonItem(b);
    vdialogItemSetBorder(item, c.border);
    if (c.menu) vdialogItemSetMenu(item, vmenuObject(threeItems()));
    vimage *image = c.imageWidth ? vimageCreate(c.imageWidth, c.imageHeight, 2) : nullptr;
    vdialogItemSetImage(item, image);
    int w = -1, h = -1;
    vdialogItemGetMinSize(item, &w, &h);
    EXPECT_EQ(w, c.minWidth) << c.what;
    EXPECT_EQ(h, c.minHeight) << c.what;
    vdialogItemGetNaturalSize(item, &w, &h);
    EXPECT_EQ(w, c.naturalWidth) << c.what;
    EXPECT_EQ(h, c.naturalHeight) << c.what;
    // The item does not own an image it is given.
    vdialogItemSetImage(item, nullptr);
    if (image) vinstanceDestroy(&image->pixmap.object.instance);
  }
  EXPECT_GT(rows, 0) << "no sizes for this look";
}

// The class's defaults for new items and its default-emphasis margin come
// from the look's table (Open Look: its button metrics).
TEST_P(ButtonLooks, ClassDefaultsFollowTheLook) {
  struct Row {
    const char *look;
    int width, height, ring;
  } const rows[] = {{"Windows", 75, 23, 1},  {"Windows3D", 75, 23, 1}, {"Win95", 75, 23, 0},
                    {"Motif", 80, 25, 4},    {"CUA", 70, 29, 0},       {"OpenLook", 80, 20, 0}};
  for (const Row &r : rows) {
    if (std::string(r.look) != GetParam().name) continue;
    vclass *cls = vbuttonGetClass();
    vword size = vclassGetSlot(cls, vdialogItemWORD_DEFAULT_SIZE);
    EXPECT_EQ(vdialogItemPairHigh(size), r.width);
    EXPECT_EQ(vdialogItemPairLow(size), r.height);
    vword margins = vclassGetSlot(cls, vdialogItemWORD_MARGINS);
    EXPECT_EQ(vdialogItemPairLow(margins), r.ring);
    EXPECT_EQ(vdialogItemPairHigh(margins), 0) << "the focus margin stays 0";
  }
}

// Every test of ButtonLooks in this program runs in every look.
INSTANTIATE_TEST_SUITE_P(Looks, ButtonLooks, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const ::testing::TestParamInfo<dialogtest::Look> &info) {
                           return std::string(info.param.name);
                         });

// The look is read once: changing it after the class is built changes
// neither the table nor the sizes.
TEST_F(ButtonTest, TheTableStaysWhenTheLookChangesAfterTheClassIsBuilt) {
  dialogtest::useLook("windows");
  vbutton *b = button("OK");
  ASSERT_EQ(vbuttonGetLook()->kind, vlafWINDOWS);
  dialogtest::useLook("motif");
  ASSERT_EQ(vlafGetCurrent()->kind, vlafMOTIF);
  EXPECT_EQ(vbuttonGetLook()->kind, vlafWINDOWS);
  // The Windows bevel and padding around the title, with the new look's
  // line width (2): 17 + 2 x (2 + 2) + 4 by 13 + 8 + 4; the Motif table
  // would give 25 x 21, and 80 x 25 naturally.
  int w = 0, h = 0;
  vdialogItemGetMinSize(vbuttonItem(b), &w, &h);
  EXPECT_EQ(w, 29);
  EXPECT_EQ(h, 25);
  vdialogItemGetNaturalSize(vbuttonItem(b), &w, &h);
  EXPECT_EQ(w, 75);
  EXPECT_EQ(h, 25);
  EXPECT_EQ(vdialogItemPairLow(vclassGetSlot(vbuttonGetClass(), vdialogItemWORD_MARGINS)), 1);
}

}  // namespace
