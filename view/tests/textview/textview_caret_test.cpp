// The caret: nested change brackets hide it once and show it once, it
// blinks at the "caretblinkinterval" on the virtual clock and not at all
// at 0, losing the focus redraws the selection in the UnfocusHilite
// style, and under Open Look the item list's focus item shows its caret.
#include "resource/prefs/vpref.h"
#include "view/tests/textview/textview_test.h"

namespace {

using namespace textviewtest;

// What the recording class drew: "caret" for each caret drawing, "band N"
// for each highlight band in style N.
std::vector<std::string> &drawn() {
  static std::vector<std::string> log;
  return log;
}

void recordCaret(vtextview *v, const vrect *r) {
  drawn().push_back("caret");
  vclassGetSlot(vtextviewGetClass(), vtextviewSLOT_DRAW_CARET)(v, r);
}

void recordHighlight(vtextview *v, const vrect *r, int style) {
  drawn().push_back("band " + std::to_string(style));
  vclassGetSlot(vtextviewGetClass(), vtextviewSLOT_DRAW_HIGHLIGHT)(v, r, style);
}

vclass *recordingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vtextviewGetClass, 0, 0, "textviewtestRecording",
                         vclassSlot(vtextviewSLOT_DRAW_CARET, recordCaret),
                         vclassSlot(vtextviewSLOT_DRAW_HIGHLIGHT, recordHighlight));
}

class Caret : public TextviewTest {
 protected:
  void SetUp() override {
    TextviewTest::SetUp();
    drawn().clear();
  }
  // A focused recording view in an open dialog with the caret after "ab".
  vtextview *focusedView() {
    vtextview *v = vtextviewCreateOfClass(recordingClass());
    views.push_back(v);
    vrect r = R(10, 10, 200, 100);
    vdialogItemSetRect(vtextviewItem(v), &r);
    vtext *t = text("abc\ndef");
    vtextviewSetText(v, t);
    vtextviewSetSelection(v, selection(t, 2, 2));
    dialog = show(v, 240, 160, true);
    return v;
  }
  int carets() { return static_cast<int>(std::count(drawn().begin(), drawn().end(), "caret")); }
  vdialog *dialog = nullptr;
};

TEST_F(Caret, NestedBracketsHideOnceAndShowOnce) {
  vtextview *v = focusedView();
  ASSERT_EQ(vtextviewGetCaretPhase(v), 1);
  drawn().clear();
  vtextviewChangeBracket(v, vtextviewBRACKET_BEGIN);
  EXPECT_EQ(carets(), 1);
  EXPECT_EQ(vtextviewGetCaretPhase(v), 0);
  vtextviewChangeBracket(v, vtextviewBRACKET_BEGIN);
  vtextviewChangeBracket(v, vtextviewBRACKET_END);
  EXPECT_EQ(carets(), 1);
  EXPECT_EQ(vtextviewGetCaretPhase(v), 0);
  vtextviewChangeBracket(v, vtextviewBRACKET_END);
  EXPECT_EQ(carets(), 2);
  EXPECT_EQ(vtextviewGetCaretPhase(v), 1);
  EXPECT_EQ(v->hideCount, 0);
  EXPECT_EQ(vtextviewGetNesting(v), 0);
  // A quiet bracket counts without drawing.
  vtextviewChangeBracket(v, vtextviewBRACKET_BEGIN | vtextviewBRACKET_QUIET);
  EXPECT_EQ(v->hideCount, 1);
  vtextviewChangeBracket(v, vtextviewBRACKET_END | vtextviewBRACKET_QUIET);
  EXPECT_EQ(carets(), 2);
}

// Blinking in virtual time: a period of 0.5 s flips the caret four times
// in 2.1 s, the default 0.75 s twice, 0 never; a value that is no number,
// negative or 2^31 s or more keeps the default.
TEST_F(Caret, BlinksAtTheInterval) {
  struct Row {
    const char *interval;
    int flips;
  } const rows[] = {{"0.5", 4}, {"0.25", 8}, {nullptr, 2}, {"0", 0}, {"soon", 2}, {"-1", 2}, {"2147483648", 2}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.interval ? row.interval : "(none)");
    vprefSetString(vprefGetRoot(), vscribeLiteral("caretblinkinterval"),
                   vscribeLiteral(row.interval ? row.interval : ""));
    ASSERT_EQ(vtextviewGetCaretPhase(focusedView()), 1);
    drawn().clear();
    dialogtest::runMainFor(2100);
    EXPECT_EQ(carets(), row.flips);
    vdialogDestroy(dialog);
    dialogs.pop_back();
  }
}

TEST_F(Caret, AnUnfocusedSelectionIsDrawnInTheUnfocusStyle) {
  vtextview *v = focusedView();
  vtextviewSetFocusHilite(v, 1);
  vtextviewSetUnfocusHilite(v, 3);
  settle();
  vtextviewSetSelection(v, selection(vtextviewGetText(v), 1, 6));
  drawn().clear();
  vdialogItemUnfocus(vtextviewItem(v));
  // The focused highlight removed, the unfocused one drawn: one band per
  // selected line each.
  EXPECT_EQ(drawn(), (std::vector<std::string>{"band 1", "band 1", "band 3", "band 3"}));
  EXPECT_EQ(v->focused, 0);
  EXPECT_EQ(vtextviewGetCaretPhase(v), 0);
}

TEST_F(Caret, LosingTheFocusStopsTheCaretAndNotifies) {
  vtextview *v = focusedView();
  vtextviewSetNotify(v, record);
  codes().clear();
  vdialogItemUnfocus(vtextviewItem(v));
  EXPECT_EQ(vtextviewGetCaretPhase(v), 0);
  EXPECT_EQ(codes(), std::vector<int>{vtextviewNOTIFY_UNFOCUS});
  drawn().clear();
  dialogtest::runMainFor(2000);
  EXPECT_EQ(carets(), 0);
}

class OpenLookCaret : public Caret {
  const char *look() override { return "openlook"; }
};

// The focus item of the item list shows its caret even without the
// keyboard focus.
TEST_F(OpenLookCaret, TheFocusItemShowsItsCaret) {
  vtextview *v = focusedView();
  ASSERT_EQ(vdialogItemListGetFocusItem(vdialogGetItemList(dialog)), vtextviewItem(v));
  v->focused = 0;
  vtextviewSetCaretShown(v, vtextviewCARET_HIDE);
  drawn().clear();
  vtextviewSetCaretShown(v, vtextviewCARET_SHOW);
  EXPECT_EQ(carets(), 1);
  EXPECT_EQ(vtextviewGetCaretPhase(v), 1);
}

}  // namespace
