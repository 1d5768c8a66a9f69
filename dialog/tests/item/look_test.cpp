// What items do per look: the key word a mnemonic registers in its
// window (none in Open Look), and the sizes of labels, lines and boxes
// with the test font.
#include <string>

#include "dialog/tests/item/item_test.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace {

using namespace itemtest;

struct MnemonicRow {
  dialogtest::Look look;
  int32_t key;  // 0: none registered
};

class Mnemonic : public ItemTest, public ::testing::WithParamInterface<MnemonicRow> {
 protected:
  const char *look() override { return GetParam().look.laf; }
};

TEST_P(Mnemonic, TheMnemonicKeyWordOfTheLook) {
  vwindow *w = window(200, 100);
  vdialogItemList *l = vdialogItemListCreate();
  lists.push_back(l);
  vdialogItemListSetOwner(l, w, vdialogItemGetWindowOwnerInterface());
  vdialogItem *i = item(vdialogLabelItemGetClass());
  vdialogItemSetTitle(i, vscribeLiteral("Save"));
  vdialogItemSetMnemonic(i, 'S');
  adopt(l, i);
  vdialogItemListOpen(l);
  const int32_t key = GetParam().key;
  const int32_t probe = 0x730001;  // 's' with Alt
  if (!key) {
    EXPECT_EQ(vwindowLookupKeyItem(w, probe), nullptr);
    EXPECT_EQ(vwindowLookupKeyCommand(w, probe), nullptr);
  } else {
    EXPECT_EQ(vwindowLookupKeyItem(w, key), i);
    EXPECT_EQ(vwindowLookupKeyCommand(w, key), N("Mnemonic"));
    EXPECT_EQ(vwindowLookupKeyItem(w, 0x530001), nullptr);  // upper case is not the key
  }
  // A new mnemonic moves the registration; closing takes it away.
  vdialogItemSetMnemonic(i, 'v');
  if (key) {
    EXPECT_EQ(vwindowLookupKeyItem(w, key), nullptr);
    EXPECT_EQ(vwindowLookupKeyItem(w, 0x760001), i);
  }
  vdialogItemListClose(l);
  EXPECT_EQ(vwindowLookupKeyItem(w, 0x760001), nullptr);
  vdialogItemListSetOwner(l, nullptr, nullptr);
}

const MnemonicRow kMnemonicRows[] = {
    {{"Windows", "windows"}, 0x730001}, {{"Windows3D", "windows3d"}, 0x730001}, {{"Motif", "motif"}, 0x730001},
    {{"OpenLook", "openlook"}, 0},       {{"CUA", "cua"}, 0x730001},             {{"Win95", "win95"}, 0x730001},
};
INSTANTIATE_TEST_SUITE_P(Looks, Mnemonic, ::testing::ValuesIn(kMnemonicRows),
                         [](const ::testing::TestParamInfo<MnemonicRow> &info) {
                           return std::string(info.param.look.name);
                         });

// ---- sizes with the test font ("System" 12 points: a 13-pixel cell) ------------------------------------

class Sizes : public ItemTest {
 protected:
  vfont *testFont() { return vfontFind(vscribeLiteral("family:System-size:12")); }
  vdialogItem *titled(vclass *cls, const char *title) {
    vdialogItem *i = item(cls);
    vdialogItemSetFont(i, testFont());
    vdialogItemSetTitle(i, vscribeLiteral(title));
    return i;
  }
  static std::pair<int, int> natural(vdialogItem *i) {
    int w = -1, h = -1;
    vdialogItemGetNaturalSize(i, &w, &h);
    return {w, h};
  }
  static std::pair<int, int> minimum(vdialogItem *i) {
    int w = -1, h = -1;
    vdialogItemGetMinSize(i, &w, &h);
    return {w, h};
  }
};

TEST_F(Sizes, LabelsLinesAndBoxes) {
  vfont *font = testFont();
  ASSERT_NE(font, nullptr);
  int lineWidth = vdialogItemDetermineLineWidth(item());
  // The label: its title's width and the font's height.
  vdialogItem *label = titled(vdialogLabelItemGetClass(), "Name:");
  vdialogItem *empty = titled(vdialogLabelItemGetClass(), "");
  auto [labelWidth, labelHeight] = natural(label);
  EXPECT_EQ(labelHeight, 13);
  EXPECT_EQ(natural(empty), std::make_pair(0, 13));
  // Five characters of whole-pixel advances.
  EXPECT_GT(labelWidth, 5 * 3);
  EXPECT_LT(labelWidth, 5 * 13);
  vdialogItem *twice = titled(vdialogLabelItemGetClass(), "Name:Name:");
  EXPECT_EQ(natural(twice).first, 2 * labelWidth);
  // A line: the line width both ways, minimum and natural.
  vdialogItem *line = item(vdialogLineItemGetClass());
  EXPECT_EQ(minimum(line), std::make_pair(lineWidth, lineWidth));
  EXPECT_EQ(natural(line), std::make_pair(lineWidth, lineWidth));
  // A box: twice the border, plus the title's width and 24 by a line.
  int b = std::max(lineWidth, 2);  // the border in a 3-D look
  vdialogItem *box = titled(vdialogBoxItemGetClass(), "Name:");
  EXPECT_EQ(minimum(box), std::make_pair(2 * b + labelWidth + 24, 2 * b + 13));
  vdialogItemSetBorder(box, 0);
  EXPECT_EQ(minimum(box), std::make_pair(labelWidth + 24, 13));
  vdialogItem *bare = item(vdialogBoxItemGetClass());
  EXPECT_EQ(minimum(bare), std::make_pair(2 * b, 2 * b));
  // An image widens the natural size to its width and adds its height.
  vimage *image = vimageCreate(120, 30, 2);
  vdialogItemSetImage(box, image);
  EXPECT_EQ(natural(box), std::make_pair(120, 13 + 30));
  vdialogItemSetImage(box, nullptr);
  vinstanceDestroy(&image->pixmap.object.instance);
}

}  // namespace
