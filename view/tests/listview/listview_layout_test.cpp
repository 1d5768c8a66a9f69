// List view layout in every look: the class's insets, the content
// rectangle, the scroll bars' places on either side, the automatic row
// height and column width, natural and minimum sizes, and grids and scroll
// positions past 16 bits.
#include <gtest/gtest.h>

#include <climits>

#include "runtime/vex.h"
#include "view/listview/vlistview.h"
#include "view/tests/listview/listview_test.h"
#include "window/font/vfont.h"
#include "window/look/vlaf.h"

namespace listviewtest {
namespace {

struct LookRow {
  const char *name, *laf;
  int kind, cellInset, borderWidth;
  bool leftBars;
};
const LookRow kLookRows[] = {
    {"Windows", "windows", vlafWINDOWS, 1, 1, false},       {"Windows3D", "windows3d", vlafWINDOWS, 1, 1, false},
    {"Motif", "motif", vlafMOTIF, 1, 2, false},             {"OpenLook", "openlook", vlafOPEN_LOOK, 1, 1, false},
    {"CUA", "cua", vlafCUA, 2, 2, false},                   {"Win95", "win95", vlafWIN95, 1, 2, false},
    {"WindowsLeft", "windows", vlafWINDOWS, 1, 1, true},    {"MotifLeft", "motif", vlafMOTIF, 1, 2, true},
    {"Win95Left", "win95", vlafWIN95, 1, 2, true},          {"CUALeft", "cua", vlafCUA, 2, 2, true},
};

void PrintTo(const LookRow &row, std::ostream *out) { *out << row.name; }

class ListViewLayout : public ListViewTest, public testing::WithParamInterface<LookRow> {
 protected:
  const char *look() override { return GetParam().laf; }
  void SetUp() override {
    ListViewTest::SetUp();
    if (GetParam().leftBars) dialogtest::useLook(GetParam().laf, {"leftscrollbar"});
  }
};

int fontHeight(vlistview *v) {
  return static_cast<int>((int64_t{vfontGetHeight(vdialogItemDetermineFont(vlistviewItem(v)))} + 0x8000) >> 16);
}

vrect naturalOf(vcontrol *bar) {
  int w = 0, h = 0;
  vdialogItemGetNaturalSize(vcontrolItem(bar), &w, &h);
  return R(0, 0, w, h);
}

TEST_P(ListViewLayout, InsetsContentBarsAndAutomaticSizes) {
  const LookRow &row = GetParam();
  ASSERT_EQ(vlafGetCurrent()->kind, row.kind);
  vclass *cls = vlistviewGetClass();
  EXPECT_EQ(vlistviewGetCellInset(cls), row.cellInset);
  EXPECT_EQ(vlistviewGetTextInset(cls), 5);
  EXPECT_EQ(vlistviewGetBorderWidth(cls), row.borderWidth);

  vdialog *d = dialog(220, 160);
  vlistview *v = view(R(20, 30, 150, 100));
  vlistviewSetList(v, strings(40, 2));
  vlistviewSetHorizontalBar(v, 1);
  vlistviewSetVerticalBar(v, 1);
  adopt(d, v);
  open(d);

  const int hh = naturalOf(v->horizontalBar).height, vw = naturalOf(v->verticalBar).width;
  ASSERT_GT(hh, 0);
  ASSERT_GT(vw, 0);
  const bool win95 = row.kind == vlafWIN95;
  const int b = win95 ? 0 : row.borderWidth;  // Win95 leaves its border out of the insets
  int left = -1, top = -1, right = -1, bottom = -1;
  vlistviewGetInsets(v, &left, &top, &right, &bottom);
  EXPECT_EQ(left, b + (row.leftBars ? vw : 0));
  EXPECT_EQ(right, b + (row.leftBars ? 0 : vw));
  EXPECT_EQ(top, b);
  EXPECT_EQ(bottom, b + hh);

  // The content: the item less the insets, under Win95 less its border too.
  const int w95 = win95 ? row.borderWidth : 0;
  const vrect content = R(20 + left + w95, 30 + bottom + w95, 150 - left - right - 2 * w95,
                          100 - top - bottom - 2 * w95);
  EXPECT_EQ(*vlistviewGetContentRect(v), content);

  // The bars along the bottom and the right (or left) edge, inside the
  // Win95 border.
  const int ox = 20 + w95, oy = 30 + w95, ow = 150 - 2 * w95, oh = 100 - 2 * w95;
  EXPECT_EQ(*vdialogItemGetRect(vcontrolItem(v->horizontalBar)), R(ox + (row.leftBars ? vw : 0), oy, ow - vw, hh));
  EXPECT_EQ(*vdialogItemGetRect(vcontrolItem(v->verticalBar)),
            R(row.leftBars ? ox : ox + ow - vw, oy + hh, vw, oh - hh));
  EXPECT_TRUE(vdialogItemIsOpen(vcontrolItem(v->verticalBar)));

  // Rows follow the font, columns fill the content.
  EXPECT_EQ(vlistsizeGetRowHeight(v->geometry, 0), fontHeight(v) + 2 * row.cellInset);
  EXPECT_EQ(vlistsizeGetColumnWidth(v->geometry, 1), content.width);
  EXPECT_TRUE(v->state & vlistviewSTATE_AUTO_HEIGHT);
  EXPECT_TRUE(v->state & vlistviewSTATE_AUTO_WIDTH);

  // Natural size: the grid with room for the insets (and the Win95 border).
  int32_t gw = 0, gh = 0;
  vlistviewGetGridSize(v, &gw, &gh);
  EXPECT_EQ(gw, 2 * content.width);
  EXPECT_EQ(gh, 40 * (fontHeight(v) + 2 * row.cellInset));
  int nw = 0, nh = 0;
  vdialogItemGetNaturalSize(vlistviewItem(v), &nw, &nh);
  EXPECT_EQ(nw, gw + left + right + 2 * w95);
  EXPECT_EQ(nh, gh + top + bottom + 2 * w95);

  // Minimum size: the insets, at least each bar's own minimum length.
  int mw = 0, mh = 0, hbw = 0, hbh = 0, vbw = 0, vbh = 0;
  vdialogItemGetMinSize(vlistviewItem(v), &mw, &mh);
  vdialogItemGetMinSize(vcontrolItem(v->horizontalBar), &hbw, &hbh);
  vdialogItemGetMinSize(vcontrolItem(v->verticalBar), &vbw, &vbh);
  EXPECT_EQ(mw, std::max(left + right, hbw));
  EXPECT_EQ(mh, std::max(top + bottom, vbh));

  // A new rectangle lays out again and keeps the columns filling it.
  vrect wider = R(20, 30, 180, 100);
  vdialogItemSetRect(vlistviewItem(v), &wider);
  EXPECT_EQ(vlistviewGetContentRect(v)->width, content.width + 30);
  EXPECT_EQ(vlistsizeGetColumnWidth(v->geometry, 0), content.width + 30);

  // Sizes set by hand keep their inset on both sides and end the automatic
  // ones.
  vlistviewSetRowHeight(v, -1, 10);
  vlistviewSetColumnWidth(v, 1, 33);
  EXPECT_EQ(vlistsizeGetRowHeight(v->geometry, 5), 10 + 2 * row.cellInset);
  EXPECT_EQ(vlistsizeGetColumnWidth(v->geometry, 1), 33 + 2 * row.cellInset);
  EXPECT_FALSE(v->state & (vlistviewSTATE_AUTO_HEIGHT | vlistviewSTATE_AUTO_WIDTH));
  vlistviewSetRowHeight(v, 3, 0);
  EXPECT_EQ(vlistsizeGetRowHeight(v->geometry, 3), 0);

  // Without a border and without bars the content is the whole item.
  vlistviewSetHorizontalBar(v, 0);
  vlistviewSetVerticalBar(v, 0);
  vdialogItemSetBorder(vlistviewItem(v), 0);
  vdialogItemSetRect(vlistviewItem(v), &wider);
  settle();
  vlistviewGetInsets(v, &left, &top, &right, &bottom);
  EXPECT_EQ(left + top + right + bottom, 0);
  EXPECT_EQ(*vlistviewGetContentRect(v), wider);
  expectFreshDrawing(d);
}

INSTANTIATE_TEST_SUITE_P(Looks, ListViewLayout, testing::ValuesIn(kLookRows),
                         [](const testing::TestParamInfo<LookRow> &info) { return std::string(info.param.name); });

class ListViewWide : public ListViewTest {};

// Grids and scroll positions beyond 16 bits: two thousand million pixels
// down, three million across.
TEST_F(ListViewWide, ScrollValuesAndGridSizesPastSixteenBits) {
  vdialog *d = dialog(220, 160);
  vlistview *v = view(R(10, 10, 160, 120));
  vlistviewSetList(v, strings(100000, 3));
  vlistviewSetHorizontalBar(v, 1);
  vlistviewSetVerticalBar(v, 1);
  vlistviewSetRowHeight(v, -1, 19998);
  vlistviewSetColumnWidth(v, -2, 999998);
  adopt(d, v);
  open(d);
  int32_t gw = 0, gh = 0;
  vlistviewGetGridSize(v, &gw, &gh);
  EXPECT_EQ(gh, 2000000000);
  EXPECT_EQ(gw, 3000000);
  const vrect c = *vlistviewGetContentRect(v);
  vlistviewScrollTo(v, INT32_MAX, INT32_MAX);
  EXPECT_EQ(v->scrollX, 3000000 - c.width);
  EXPECT_EQ(v->scrollY, 2000000000 - c.height);
  EXPECT_EQ(v->lastRow, 99999);
  EXPECT_EQ(v->lastColumn, 2);
  EXPECT_EQ(v->firstRow, (2000000000 - c.height) / 20000);
  EXPECT_EQ(v->topOffset, (2000000000 - c.height) % 20000);
  EXPECT_EQ(vcontrolGetMax(v->verticalBar), 2000000000);
  EXPECT_EQ(vcontrolGetValueReversed(v->verticalBar), v->scrollY);
  EXPECT_EQ(vcontrolGetValue(v->horizontalBar), v->scrollX);
  // Layout sees sizes that fit 16 bits.
  int nw = 0, nh = 0;
  vdialogItemGetNaturalSize(vlistviewItem(v), &nw, &nh);
  EXPECT_EQ(nw, 32767);
  EXPECT_EQ(nh, 32767);
  expectFreshDrawing(d);
  // One more pixel per row would pass 31 bits: refused, nothing changed.
  EXPECT_EQ(raised([&] { vlistviewSetRowHeight(v, -1, 21476); }), &vexArgRangeClass);
  EXPECT_EQ(vlistsizeGetRowHeight(v->geometry, 7), 20000);
}

}  // namespace
}  // namespace listviewtest
