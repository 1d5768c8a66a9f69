// Drawing checked on the screen: removing and restoring the highlight (in
// each style) and the caret restores every pixel, and what a change
// bracket leaves equals a fresh drawing; a 2,000-character line draws its
// first 1,022; off-screen drawing gives the pixels of drawing on the
// screen; an empty off-screen area draws nothing and still notifies 4.
#include "view/tests/textview/textview_test.h"
#include "window/draw/vdraw.h"

namespace {

using namespace textviewtest;

class Pixels : public TextviewTest, public ::testing::WithParamInterface<const char *> {
 protected:
  const char *look() override { return GetParam(); }
  void SetUp() override {
    TextviewTest::SetUp();
    codes().clear();
  }
  std::vector<uint32_t> pixels() { return dialogtest::clientPixels(&dialogs.back()->window); }
  // Redraws the whole view as a paint does.
  void repaint(vtextview *v) {
    vdialogItemInval(vtextviewItem(v), 0);
    settle();
  }
  // A view with three lines and both bars in an open dialog.
  vtextview *shown(bool focus) {
    vtext *t = text("first line\nsecond\nthird and last");
    vtextview *v = view(R(10, 10, 200, 100));
    vtextviewSetHorizontalBar(v, 1);
    vtextviewSetVerticalBar(v, 1);
    vtextviewSetText(v, t);
    show(v, 240, 160, focus);
    return v;
  }
};

TEST_P(Pixels, HighlightRemovedAndRestoredInEachStyle) {
  for (int style : {1, 2, 3, 5}) {
    SCOPED_TRACE(style);
    vtextview *v = shown(false);
    vtextviewSetUnfocusHilite(v, style);
    vtextviewSetSelection(v, selection(vtextviewGetText(v), 3, 20));
    settle();
    std::vector<uint32_t> highlighted = pixels();
    vtextviewChangeBracket(v, vtextviewBRACKET_BEGIN);
    std::vector<uint32_t> removed = pixels();
    EXPECT_NE(removed, highlighted);
    // While the bracket is open a fresh drawing shows no highlight either.
    repaint(v);
    EXPECT_EQ(pixels(), removed);
    vtextviewChangeBracket(v, vtextviewBRACKET_END);
    EXPECT_EQ(pixels(), highlighted);
    repaint(v);
    EXPECT_EQ(pixels(), highlighted);
    vdialogDestroy(dialogs.back());
    dialogs.pop_back();
  }
}

TEST_P(Pixels, CaretHiddenAndShownAgain) {
  vtextview *v = shown(true);
  vtextviewSetSelection(v, selection(vtextviewGetText(v), 13, 13));
  settle();
  ASSERT_EQ(vtextviewGetCaretPhase(v), 1);
  std::vector<uint32_t> withCaret = pixels();
  vtextviewSetCaretShown(v, vtextviewCARET_HIDE);
  std::vector<uint32_t> without = pixels();
  EXPECT_NE(without, withCaret);
  repaint(v);
  EXPECT_EQ(pixels(), without);
  vtextviewSetCaretShown(v, vtextviewCARET_SHOW);
  EXPECT_EQ(pixels(), withCaret);
  repaint(v);
  EXPECT_EQ(pixels(), withCaret);
}

TEST_P(Pixels, OffScreenDrawingGivesTheSamePixels) {
  vtextview *v = shown(false);
  vtextviewSetSelection(v, selection(vtextviewGetText(v), 3, 20));
  settle();
  std::vector<uint32_t> onScreen = pixels();
  vtextviewSetFlags(v, vtextviewGetFlags(v) | vtextviewOFFSCREEN);
  repaint(v);
  EXPECT_NE(v->offscreen, nullptr);
  EXPECT_EQ(pixels(), onScreen);
  vdialogItemSetBorder(vtextviewItem(v), 0);
  settle();
  std::vector<uint32_t> offBorderless = pixels();
  vtextviewSetFlags(v, vtextviewGetFlags(v) & ~vtextviewOFFSCREEN);
  repaint(v);
  EXPECT_EQ(pixels(), offBorderless);
}

TEST_P(Pixels, AnEmptyOffScreenAreaStillNotifies) {
  vtextview *v = view(R(10, 10, 0, 0));
  vtextviewSetText(v, text("abc"));
  vtextviewSetFlags(v, vtextviewGetFlags(v) | vtextviewOFFSCREEN);
  if (std::string(GetParam()) == "win95") vdialogItemSetBorder(vtextviewItem(v), 0);
  vtextviewSetNotify(v, record);
  show(v);
  codes().clear();
  {
    vdrawSaveBracket saved;
    vdialogItemBeginDraw(vtextviewItem(v));
    vdialogItemDraw(vtextviewItem(v));
    saved.restore();
  }
  EXPECT_EQ(codes(), std::vector<int>{vtextviewNOTIFY_DRAWN});
  EXPECT_EQ(v->offscreen, nullptr);
}

// The characters each run drawing was given, added up.
int32_t &runCharacters() {
  static int32_t count = 0;
  return count;
}

void countRun(vtextview *v, const char *characters, int32_t count, vtextStyle *style) {
  runCharacters() += count;
  vclassGetSlot(vtextviewGetClass(), vtextviewSLOT_DRAW_RUN_DECORATION)(v, characters, count, style);
}

vclass *countingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vtextviewGetClass, 0, 0, "textviewtestCounting",
                         vclassSlot(vtextviewSLOT_DRAW_RUN_DECORATION, countRun));
}

TEST_P(Pixels, ALongLineDrawsItsFirst1022Characters) {
  struct Row {
    int32_t length;
    int32_t drawn;
  } const rows[] = {{2000, 1022}, {1022, 1022}, {1021, 1021}, {1023, 1022}};
  for (const Row &row : rows) {
    vtextview *v = vtextviewCreateOfClass(countingClass());
    views.push_back(v);
    vrect r = R(10, 10, 200, 60);
    vdialogItemSetRect(vtextviewItem(v), &r);
    vtextviewSetText(v, text(std::string(static_cast<size_t>(row.length), 'x')));
    show(v);
    runCharacters() = 0;
    repaint(v);
    EXPECT_EQ(runCharacters(), row.drawn) << row.length;
    vdialogDestroy(dialogs.back());
    dialogs.pop_back();
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, Pixels, ::testing::Values("motif", "windows", "win95"));

}  // namespace
