// Scroll bars and scrolling: the vertical bar follows the first line and
// the line count, moving a bar scrolls, ScrollTo keeps the last page in
// view and honours flags 0x2 and 0x4 unless a bar asks, ScrollToSelection
// places the selection's line by the ScrollTo mode, and each scroll is
// notified.
#include "dialog/control/vcontrol.h"
#include "view/tests/textview/textview_test.h"

namespace {

using namespace textviewtest;

class Bars : public TextviewTest {
 protected:
  void SetUp() override {
    TextviewTest::SetUp();
    codes().clear();
  }
  // A view without Border showing 100 lines, of which exactly 10 fit whole
  // (half of an eleventh shows below them), with both bars.
  vtextview *hundred(bool open = false) {
    vtext *t = lines(100);
    int h = vtextGetLinesHeight(t, 1, 1);
    vtextview *v = view(R(10, 10, 200, 10 * h + 3 + h / 2 + 20));
    vdialogItemSetBorder(vtextviewItem(v), 0);
    vtextviewSetHorizontalBar(v, 1);
    vtextviewSetVerticalBar(v, 1);
    vrect fit = R(10, 10, 200, 10 * h + 3 + h / 2 + vdialogItemGetRect(&vtextviewGetHorizontalBar(v)->item)->height +
                                   v->scrollBarMargin);
    vdialogItemSetRect(vtextviewItem(v), &fit);
    vtextviewSetText(v, t);
    vtextviewSetNotify(v, record);
    if (open) show(v, 260, fit.height + 40);
    return v;
  }
  static void moveBar(vcontrol *bar, int32_t value) {
    vcontrolSetValue(bar, value);
    vdialogItemNotify(&bar->item, nullptr);
  }
};

TEST_F(Bars, TheVerticalBarFollowsTheLines) {
  vtextview *v = hundred();
  vcontrol *bar = vtextviewGetVerticalBar(v);
  EXPECT_EQ(vcontrolGetMax(bar), 100);
  EXPECT_EQ(vcontrolGetMin(bar), 1);
  EXPECT_EQ(vcontrolGetView(bar), 9);
  EXPECT_EQ(vcontrolGetPage(bar), 10);
  // Line 1 on top: the value counted from the other end.
  EXPECT_EQ(vcontrolGetValue(bar), 91);
  vtextviewScrollTo(v, 30, 0);
  EXPECT_EQ(vcontrolGetValue(bar), 62);
  EXPECT_EQ(vcontrolGetValueReversed(bar), 30);
}

TEST_F(Bars, MovingTheVerticalBarScrolls) {
  struct Row {
    int32_t value, line;
  } const rows[] = {{1, 91}, {91, 1}, {62, 30}, {90, 2}, {2, 90}};
  vtextview *v = hundred();
  for (const Row &row : rows) {
    moveBar(vtextviewGetVerticalBar(v), row.value);
    EXPECT_EQ(vtextviewGetScrollY(v), row.line) << row.value;
  }
}

TEST_F(Bars, ScrollToKeepsTheLastPageInView) {
  struct Row {
    int32_t line, x;
    int32_t scrollY, scrollX;
  } const rows[] = {{91, 0, 91, 0},  {92, 0, 91, 0},     {1000, 5, 91, 5},       {0, 0, 1, 0},
                    {-5, -1, 1, 0}, {50, 20479, 50, 20479}, {50, 20480, 50, 20479}};
  vtextview *v = hundred();
  for (const Row &row : rows) {
    vtextviewScrollTo(v, row.line, row.x);
    EXPECT_EQ(vtextviewGetScrollY(v), row.scrollY) << row.line;
    EXPECT_EQ(vtextviewGetScrollX(v), row.scrollX) << row.x;
  }
}

TEST_F(Bars, ScrollToAnswersWhetherAnythingMovedAndNotifies) {
  vtextview *v = hundred(true);
  EXPECT_FALSE(vtextviewScrollTo(v, 1, 0));
  EXPECT_TRUE(vtextviewScrollTo(v, 5, 0));
  EXPECT_TRUE(vtextviewScrollTo(v, 5, 40));
  EXPECT_TRUE(vtextviewScrollTo(v, 6, 30));
  std::vector<int> drawn;
  for (int c : codes())
    if (c != vtextviewNOTIFY_DRAWN) drawn.push_back(c);
  EXPECT_EQ(drawn, (std::vector<int>{1, 2, 2}));
  vtextview *empty = view();
  EXPECT_FALSE(vtextviewScrollTo(empty, 5, 5));
}

// 0x4 and 0x2 keep the first line and the offset against the view's own
// scrolling; a bar still moves them.
TEST_F(Bars, FlagsKeepTheOffsetsUnlessABarAsks) {
  vtextview *v = hundred();
  vtextviewSetFlags(v, vtextviewGetFlags(v) | vtextviewNO_AUTO_VSCROLL);
  vtextviewScrollTo(v, 40, 25);
  EXPECT_EQ(vtextviewGetScrollY(v), 1);
  EXPECT_EQ(vtextviewGetScrollX(v), 25);
  moveBar(vtextviewGetVerticalBar(v), 62);
  EXPECT_EQ(vtextviewGetScrollY(v), 30);

  vtextviewSetFlags(v, vtextviewGetFlags(v) | vtextviewNO_AUTO_HSCROLL);
  vtextviewScrollTo(v, 40, 60);
  EXPECT_EQ(vtextviewGetScrollX(v), 25);
  moveBar(vtextviewGetHorizontalBar(v), 100);
  EXPECT_EQ(vtextviewGetScrollX(v), 100);
  EXPECT_EQ(vtextviewGetScrollY(v), 30);
}

TEST_F(Bars, ScrollToSelectionPlacesTheLineByTheMode) {
  struct Row {
    int mode, flags;
    int32_t from, line;
    int32_t scrollY;
  } const rows[] = {
      {1, 24, 1, 50, 50},  // to the top
      {2, 24, 1, 50, 41},  // to the bottom: lines 41-50 fill the view
      {0, 24, 1, 50, 46},  // the middle: four whole lines above it
      {1, 24, 1, 5, 1},    // visible already: no scroll
      {1, 26, 1, 5, 5},    // 0x2: even when visible
      {2, 26, 1, 5, 1},    // no line above line 1
      {1, 24, 1, 11, 11},  // the partly visible eleventh line counts as hidden
      {1, 24, 1, 100, 91}, // no further than the last page
  };
  for (const Row &row : rows) {
    vtextview *v = hundred();
    vtextviewSetScrollToMode(v, row.mode);
    vtextviewScrollTo(v, row.from, 0);
    vtext *t = vtextviewGetText(v);
    int32_t at = vtextGetLineStart(t, row.line);
    vtextviewSetSelection(v, selection(t, at, at));
    vtextviewScrollToSelection(v, row.flags);
    EXPECT_EQ(vtextviewGetScrollY(v), row.scrollY) << "mode " << row.mode << " flags " << row.flags << " line "
                                                    << row.line;
  }
}

TEST_F(Bars, OnlyStoreSetsTheFirstLineAndNotifies) {
  vtextview *v = hundred();
  vtextviewSetScrollToMode(v, 1);
  vtext *t = vtextviewGetText(v);
  vtextviewSetSelection(v, selection(t, vtextGetLineStart(t, 40), vtextGetLineStart(t, 40)));
  codes().clear();
  vtextviewScrollToSelection(v, vtextviewSCROLL_VERTICAL | vtextviewSCROLL_ONLY_STORE);
  EXPECT_EQ(vtextviewGetScrollY(v), 40);
  EXPECT_EQ(codes(), std::vector<int>{1});
}

TEST_F(Bars, HorizontalScrollBringsTheCaretIn) {
  vtext *t = text(std::string(200, 'x') + "\nshort");
  vtextview *v = view(R(10, 10, 200, 80));
  vtextviewSetText(v, t);
  show(v);
  vtextviewSetSelection(v, selection(t, 150, 150));
  vtextviewScrollToSelection(v, vtextviewSCROLL_VERTICAL | vtextviewSCROLL_HORIZONTAL);
  const vrect content = *vtextviewGetContentRect(v);
  EXPECT_GT(vtextviewGetScrollX(v), 0);
  EXPECT_GE(vtextviewGetCaretRect(v)->x, content.x);
  EXPECT_LT(vtextviewGetCaretRect(v)->x, content.x + content.width);
  // Back to the start of the second line: the offset returns to 0.
  vtextviewSetSelection(v, selection(t, 201, 201));
  vtextviewScrollToSelection(v, vtextviewSCROLL_HORIZONTAL);
  EXPECT_EQ(vtextviewGetScrollX(v), 0);
}

}  // namespace
