// Drawing checked on the screen: removing and restoring the highlight (in
// each style) and the caret restores every pixel, and what a change
// bracket leaves equals a fresh drawing; a 2,000-character line draws its
// first 1,022; off-screen drawing gives the pixels of drawing on the
// screen, and so does a view whose buffer the window system refuses or
// whose frame is larger than the screen; an empty off-screen area draws
// nothing and still notifies 4.
#include "platform/testing.h"
#include "view/tests/textview/textview_test.h"
#include "view/textview/vtextview_int.h"
#include "window/app/vwindow.h"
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
  // The pixels of the view's text area (its bars left out), top row first.
  std::vector<uint32_t> textPixels(vtextview *v) {
    std::vector<uint32_t> all = pixels();
    RECT client{};
    GetClientRect(nativetest::hwndOf(&dialogs.back()->window), &client);
    const vrect &a = *vtextviewGetTextRect(v);
    std::vector<uint32_t> out;
    for (int row = client.bottom - (a.y + a.height); row < client.bottom - a.y; ++row)
      for (int column = a.x; column < a.x + a.width; ++column)
        out.push_back(all[static_cast<size_t>(row) * static_cast<size_t>(client.right) + static_cast<size_t>(column)]);
    return out;
  }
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

// A rectangular selection covers the same pixel columns on each of its
// lines; removed and restored like any other.
TEST_P(Pixels, RectangularHighlightRemovedAndRestored) {
  vtextview *v = shown(false);
  vtextviewSetUnfocusHilite(v, 1);
  vtext *t = vtextviewGetText(v);
  vtextSelection *s = selection(t, 2, 20);
  vtextSetSelectionMode(t, s, vtextSELECTION_RECTANGULAR);
  s->startOffset = 12;
  s->endOffset = 40;
  vtextviewSetSelection(v, s);
  settle();
  std::vector<uint32_t> highlighted = textPixels(v);
  vtextviewChangeBracket(v, vtextviewBRACKET_BEGIN);
  std::vector<uint32_t> removed = textPixels(v);
  EXPECT_NE(removed, highlighted);
  repaint(v);
  EXPECT_EQ(textPixels(v), removed);
  vtextviewChangeBracket(v, vtextviewBRACKET_END);
  EXPECT_EQ(textPixels(v), highlighted);
  repaint(v);
  EXPECT_EQ(textPixels(v), highlighted);
}

// HiliteTo 0 takes the look's option 4 (2 in every look of the toolkit
// file: the highlight over a line end reaches the right edge).
TEST_P(Pixels, HiliteToZeroTakesTheLookOption) {
  std::vector<uint32_t> seen[3];
  for (int hiliteTo : {0, 1, 2}) {
    vtextview *v = shown(false);
    vtextviewSetHiliteTo(v, hiliteTo);
    vtextviewSetUnfocusHilite(v, 1);
    vtextviewSetSelection(v, selection(vtextviewGetText(v), 3, 13));
    settle();
    seen[hiliteTo] = textPixels(v);
    vdialogDestroy(dialogs.back());
    dialogs.pop_back();
  }
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_NE(seen[0], seen[1]);
}

// At a line's start the caret stands one pixel left of the content; it is
// hidden and shown there too, by SetCaretShown and by change brackets.
TEST_P(Pixels, CaretHiddenAndShownAgain) {
  for (int32_t at : {13, 0}) {
    SCOPED_TRACE(at);
    vtextview *v = shown(true);
    vtextviewSetSelection(v, selection(vtextviewGetText(v), at, at));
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
    vtextviewChangeBracket(v, vtextviewBRACKET_BEGIN);
    EXPECT_EQ(pixels(), without);
    vtextviewChangeBracket(v, vtextviewBRACKET_END);
    EXPECT_EQ(pixels(), withCaret);
    vdialogDestroy(dialogs.back());
    dialogs.pop_back();
  }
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

// A buffer the window system refuses (as it refuses a frame of more
// pixels than a bitmap may hold) is no reason to stop: the view draws on
// the screen instead, the same pixels, and the next paint tries again.
TEST_P(Pixels, OffScreenBufferRefusedDrawsOnTheScreen) {
  vtextview *v = shown(false);
  // Without the bars: the Win95 trough is drawn through a mask bitmap of
  // its own, which would take the refusals meant for the buffer.
  vtextviewSetHorizontalBar(v, 0);
  vtextviewSetVerticalBar(v, 0);
  vtextviewSetSelection(v, selection(vtextviewGetText(v), 3, 20));
  settle();
  std::vector<uint32_t> onScreen = pixels();
  vtextviewSetFlags(v, vtextviewGetFlags(v) | vtextviewOFFSCREEN);
  // Both tries of the toolkit's recovery ladder.
  platformTestFailNext("CreateDIBitmap", 2, ERROR_NOT_ENOUGH_MEMORY);
  repaint(v);
  EXPECT_EQ(v->offscreen, nullptr);
  EXPECT_EQ(pixels(), onScreen);
  repaint(v);
  EXPECT_NE(v->offscreen, nullptr);
  EXPECT_EQ(pixels(), onScreen);
}

// No buffer is larger than the screen: a frame one pixel wider or taller
// draws on the screen (a buffer takes memory in proportion to the frame's
// area, which a stored item can make gigabytes), dropping the buffer it
// had; a frame of the screen's width or height is buffered. Either way the
// pixels are those drawn without a buffer.
TEST_P(Pixels, NoOffScreenBufferLargerThanTheScreen) {
  vtextview *v = shown(false);
  vtextviewSetSelection(v, selection(vtextviewGetText(v), 3, 20));
  const uint32_t flags = vtextviewGetFlags(v);
  vtextviewSetFlags(v, flags | vtextviewOFFSCREEN);
  repaint(v);
  ASSERT_NE(v->offscreen, nullptr);
  // The frame's size beyond the item's (bars, border), the same at any size.
  const vrect item = vtextviewItem(v)->rect;
  const int wider = v->offscreen->pixmap.width - item.width, taller = v->offscreen->pixmap.height - item.height;
  vrect screen;
  vwindowGetScreenBounds(&screen);
  struct Case {
    int width, height;
    bool buffered;
  } const cases[] = {
      {screen.width, 100, true}, {screen.width + 1, 100, false},
      {200, screen.height, true}, {200, screen.height + 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const vrect r = R(item.x, item.y, c.width - wider, c.height - taller);
    vdialogItemSetRect(vtextviewItem(v), &r);
    vtextviewSetFlags(v, flags);
    repaint(v);
    const std::vector<uint32_t> onScreen = pixels();
    vtextviewSetFlags(v, flags | vtextviewOFFSCREEN);
    repaint(v);
    if (c.buffered) {
      ASSERT_NE(v->offscreen, nullptr);
      EXPECT_EQ(v->offscreen->pixmap.width, c.width);
      EXPECT_EQ(v->offscreen->pixmap.height, c.height);
    } else {
      EXPECT_EQ(v->offscreen, nullptr);
    }
    EXPECT_EQ(pixels(), onScreen);
  }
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

// The characters each run drawing was given, added up, and the runs
// themselves; the lines drawn.
int32_t &runCharacters() {
  static int32_t count = 0;
  return count;
}
std::vector<std::string> &runs() {
  static std::vector<std::string> all;
  return all;
}
int &linesDrawn() {
  static int count = 0;
  return count;
}

void countRun(vtextview *v, const char *characters, int32_t count, vtextStyle *style) {
  runCharacters() += count;
  runs().emplace_back(characters, static_cast<size_t>(count));
  vclassGetSlot(vtextviewGetClass(), vtextviewSLOT_DRAW_RUN_DECORATION)(v, characters, count, style);
}

void countLine(vtextview *v, vtextLineInfo *line) {
  ++linesDrawn();
  vclassGetSlot(vtextviewGetClass(), vtextviewSLOT_DRAW_LINE)(v, line);
}

vclass *countingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vtextviewGetClass, 0, 0, "textviewtestCounting",
                         vclassSlot(vtextviewSLOT_DRAW_RUN_DECORATION, countRun),
                         vclassSlot(vtextviewSLOT_DRAW_LINE, countLine));
}

vtextview *counting(std::vector<vtextview *> &views, vrect r) {
  vtextview *v = vtextviewCreateOfClass(countingClass());
  views.push_back(v);
  vdialogItemSetRect(vtextviewItem(v), &r);
  return v;
}

TEST_P(Pixels, KeyCodesAreDrawnAsHexadecimalPairs) {
  vtextview *v = counting(views, R(10, 10, 200, 60));
  vtext *t = text("hello");
  vtextSetView(t, 2);
  vtextviewSetText(v, t);
  show(v);
  runs().clear();
  repaint(v);
  EXPECT_EQ(runs(), std::vector<std::string>{"68 65 6C 6C 6F "});
}

// Only the lines whose band meets the damage are drawn again.
TEST_P(Pixels, OnlyDamagedLinesAreDrawn) {
  vtextview *v = counting(views, R(10, 10, 200, 120));
  vtextviewSetText(v, lines(20));
  show(v);
  vrect second;
  _vtextviewGetLineRect(v, 2, 2, &second);
  linesDrawn() = 0;
  vdialogItemInvalRect(vtextviewItem(v), &second, 0);
  settle();
  EXPECT_EQ(linesDrawn(), 1);
  // Off-screen drawing draws every visible line.
  vtextviewSetFlags(v, vtextviewGetFlags(v) | vtextviewOFFSCREEN);
  linesDrawn() = 0;
  vdialogItemInvalRect(vtextviewItem(v), &second, 0);
  settle();
  EXPECT_EQ(linesDrawn(), _vtextviewCountVisibleLines(v));
}

// Scrolling copies what stays in view and draws what comes in: the text
// area then equals a fresh drawing, for steps up and down, short and long,
// and sideways.
TEST_P(Pixels, ScrolledPixelsEqualAFreshDrawing) {
  struct Row {
    int32_t line, x;
  } const rows[] = {{2, 0}, {5, 0}, {4, 0}, {1, 0}, {30, 0}, {29, 0}, {29, 7}, {29, 0}};
  vtextview *v = view(R(10, 10, 200, 120));
  vtextviewSetVerticalBar(v, 1);
  std::string all;
  for (int i = 1; i <= 60; ++i) all += "line " + std::to_string(i) + " of a longer text\n";
  vtext *t = text(all);
  vtextviewSetText(v, t);
  vtextviewSetSelection(v, selection(t, 30, 30));
  show(v, 240, 160, true);
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.line) + " " + std::to_string(row.x));
    vtextviewScrollTo(v, row.line, row.x);
    settle();
    std::vector<uint32_t> scrolled = textPixels(v);
    repaint(v);
    EXPECT_EQ(textPixels(v), scrolled);
  }
}

TEST_P(Pixels, ALongLineDrawsItsFirst1022Characters) {
  struct Row {
    int32_t length;
    int32_t drawn;
  } const rows[] = {{2000, 1022}, {1022, 1022}, {1021, 1021}, {1023, 1022}};
  for (const Row &row : rows) {
    vtextview *v = counting(views, R(10, 10, 200, 60));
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
