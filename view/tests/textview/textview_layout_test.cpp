// The view's geometry: a new view's defaults, the text area and the bars
// placed by layout with and without bars and Border under three looks,
// the minimum and natural sizes, and the content rectangle's margins.
#include <tuple>

#include "dialog/control/vcontrol.h"
#include "view/tests/textview/textview_test.h"

namespace {

using namespace textviewtest;

class Layout : public TextviewTest, public ::testing::WithParamInterface<const char *> {
 protected:
  const char *look() override { return GetParam(); }
};

// What layout gives a view at (10, 10, 200, 100): the text area, the
// vertical and the horizontal bar (empty without bars) and the minimum
// size.
struct Row {
  const char *look;
  bool bars, border;
  vrect text, vertical, horizontal;
  int minWidth, minHeight;
};

// Motif: 16-pixel bars, 2-pixel gaps, a border inset of 3, the bars
// outside the border. Windows: 13-pixel bars, no gaps, inset 3. Win95:
// inset 2, the bars placed against the inset text area.
const Row kRows[] = {
    {"motif", true, true, R(13, 31, 176, 76), R(194, 28, 16, 82), R(10, 10, 182, 16), 66, 48},
    {"motif", true, false, R(10, 28, 182, 82), R(194, 28, 16, 82), R(10, 10, 182, 16), 66, 48},
    {"motif", false, true, R(13, 13, 194, 94), {}, {}, 16, 9},
    {"motif", false, false, R(10, 10, 200, 100), {}, {}, 10, 3},
    {"windows", true, true, R(13, 26, 181, 81), R(197, 23, 13, 87), R(10, 10, 187, 13), 29, 22},
    {"windows", true, false, R(10, 23, 187, 87), R(197, 23, 13, 87), R(10, 10, 187, 13), 26, 16},
    {"windows", false, true, R(13, 13, 194, 94), {}, {}, 16, 9},
    {"windows", false, false, R(10, 10, 200, 100), {}, {}, 10, 3},
    {"win95", true, true, R(12, 25, 183, 83), R(195, 25, 13, 83), R(12, 12, 183, 13), 27, 21},
    {"win95", true, false, R(10, 23, 187, 87), R(197, 23, 13, 87), R(10, 10, 187, 13), 26, 17},
    {"win95", false, true, R(12, 12, 196, 96), {}, {}, 14, 8},
    {"win95", false, false, R(10, 10, 200, 100), {}, {}, 10, 4},
};

TEST_P(Layout, TextAreaBarsAndMinimumSize) {
  for (const Row &row : kRows) {
    if (std::string(row.look) != GetParam()) continue;
    SCOPED_TRACE(std::string(row.look) + (row.bars ? " bars" : " no bars") + (row.border ? " border" : " no border"));
    vtextview *v = view(R(10, 10, 200, 100));
    vdialogItemSetBorder(vtextviewItem(v), row.border);
    vtextviewSetHorizontalBar(v, row.bars);
    vtextviewSetVerticalBar(v, row.bars);
    EXPECT_EQ(*vtextviewGetTextRect(v), row.text);
    if (row.bars) {
      EXPECT_EQ(*vdialogItemGetRect(&vtextviewGetVerticalBar(v)->item), row.vertical);
      EXPECT_EQ(*vdialogItemGetRect(&vtextviewGetHorizontalBar(v)->item), row.horizontal);
      EXPECT_EQ(vtextviewGetFlags(v) & (vtextviewHORIZONTAL_BAR | vtextviewVERTICAL_BAR),
                vtextviewHORIZONTAL_BAR | vtextviewVERTICAL_BAR);
    } else {
      EXPECT_EQ(vtextviewGetVerticalBar(v), nullptr);
      EXPECT_EQ(vtextviewGetHorizontalBar(v), nullptr);
    }
    int w = 0, h = 0;
    vdialogItemGetMinSize(vtextviewItem(v), &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(row.minWidth, row.minHeight));
    // Without a text the natural size is the margins and the parts too.
    vdialogItemGetNaturalSize(vtextviewItem(v), &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(row.minWidth, row.minHeight));
    // A new rectangle lays the view out again.
    vrect moved = R(20, 30, 200, 100);
    vdialogItemSetRect(vtextviewItem(v), &moved);
    EXPECT_EQ(vtextviewGetTextRect(v)->x, row.text.x + 10);
    EXPECT_EQ(vtextviewGetTextRect(v)->y, row.text.y + 20);
  }
}

TEST_P(Layout, ANewViewsDefaults) {
  vtextview *v = view();
  EXPECT_EQ(vtextviewGetScrollY(v), 1);
  EXPECT_EQ(vtextviewGetScrollX(v), 0);
  EXPECT_EQ(v->leftMargin, 10);
  EXPECT_EQ(v->rightMargin, 3);
  EXPECT_EQ(vtextviewGetFlags(v) & 0x1, 0x1);
  uint16_t f = vdialogItemGetFlags(vtextviewItem(v));
  EXPECT_TRUE(f & vdialogItemBORDER);
  EXPECT_TRUE(f & vdialogItemFOCUSABLE);
  EXPECT_TRUE(f & vdialogItemCLICK_FOCUS);
  EXPECT_TRUE(f & vdialogItemTEXT_FOCUSABLE);
  EXPECT_EQ(v->scrollBarMargin, std::string(GetParam()) == "motif" ? 2 : 0);
  EXPECT_EQ(vtextviewGetCaretRect(v)->y, -100);
  EXPECT_EQ(vtextviewGetText(v), nullptr);
  EXPECT_EQ(v->observerClass, vtextviewObserverGetClass());
  // The look options of the toolkit resource: the Windows looks drag text.
  bool drags = std::string(GetParam()) != "motif";
  EXPECT_EQ((vtextviewGetFlags(v) & vtextviewDRAG_DROP_EDIT) != 0, drags);
  EXPECT_EQ(vtextviewGetFlags(v) & vtextviewAUTO_INSERT, 0);
}

// RightMargin is taken off the top of the text area (one pixel more under
// Win95), LeftMargin off its left; neither narrows the lines' right side.
TEST_P(Layout, ContentRectangleMargins) {
  vtextview *v = view(R(10, 10, 200, 100));
  vdialogItemSetBorder(vtextviewItem(v), 0);
  vtextviewSetMargins(v, 7, 5);
  int extra = std::string(GetParam()) == "win95" ? 1 : 0;
  EXPECT_EQ(*vtextviewGetContentRect(v), R(17, 10, 193, 95 - extra));
}

TEST_P(Layout, NaturalSizeCountsLinesThatHoldCharacters) {
  vtextview *v = view();
  vdialogItemSetBorder(vtextviewItem(v), 0);
  vtext *one = text("abc");
  vtext *trailing = text("abc\n");
  vtextviewSetText(v, one);
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  vdialogItemGetNaturalSize(vtextviewItem(v), &w1, &h1);
  vtextviewSetText(v, trailing);
  vdialogItemGetNaturalSize(vtextviewItem(v), &w2, &h2);
  // The empty line after the line end adds no height.
  EXPECT_EQ(h1, h2);
  int extra = std::string(GetParam()) == "win95" ? 1 : 0;
  EXPECT_EQ(h1, vtextGetLinesHeight(one, 1, 1) + 3 + extra);
  EXPECT_EQ(w1, vtextGetOffsetOfPosition(one, 3) + 10);
  vtextviewSetText(v, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Looks, Layout, ::testing::Values("motif", "windows", "win95"));

}  // namespace
