// Commands that rewrite many lines through line processing (shift, align,
// the case changes) put their output back in several batches, each moving
// the selection: in an open, focused view with the lines selected the
// highlight is inverted off once and on once for the whole command, not
// for every batch, the window then equals a fresh drawing, and a command
// that raises half-way leaves the highlight shown.
#include <gtest/gtest.h>

#include <string>

#include "dialog/tests/support/dialog_test.h"
#include "text/vtext_int.h"
#include "view/tests/textedit/textedit_support.h"

namespace texteditest {
namespace {

int &highlightBands() {
  static int count = 0;
  return count;
}

// A text view class that counts the highlight bands it draws (slot 112).
vclass *countingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vtextviewGetClass, 0, 0, "texteditHighlightCounting",
                         vclassSlot(vtextviewSLOT_DRAW_HIGHLIGHT, [](vtextview *v, const vrect *r, int style) {
                           ++highlightBands();
                           vclassGetSlot(vtextviewGetClass(), vtextviewSLOT_DRAW_HIGHLIGHT)(v, r, style);
                         }));
}

class TextEditHighlight : public TextEditTest {
 protected:
  void TearDown() override {
    _vtextSetLengthLimitForTests(0);
    TextEditTest::TearDown();
  }

  // 1,000 lines of "  line N" and filler (about 40 KB: several batches of
  // line processing), all selected, in an open focused counting view.
  vtextview *selectedLines() {
    std::string all;
    for (int i = 1; i <= 1000; ++i) all += "  line " + std::to_string(i) + " with some filler words\n";
    vtextview *v = vtextviewCreateOfClass(countingClass());
    vrect rect = nativetest::R(10, 10, 200, 100);
    vdialogItemSetRect(vtextviewItem(v), &rect);
    views.push_back(v);
    vtext *t = text(all);
    vtextviewSetText(v, t);
    vtextviewSetSelection(v, selection(t, 0, t->length));
    d = show(v, 240, 160, true);
    return v;
  }
  // The lines the view shows (partly or wholly).
  static int shownLines(vtextview *v) {
    return vtextCountLinesInHeight(v->text, v->scrollY, vtextviewGetContentRect(v)->height) + 1;
  }
  // Paints what is pending, then compares with a fresh drawing.
  void expectFreshDrawing() {
    settle();
    std::vector<uint32_t> shown = dialogtest::clientPixels(&d->window);
    vrect all = nativetest::R(0, 0, 2000, 2000);
    vwindowInval(&d->window, &all, 0);
    settle();
    EXPECT_EQ(dialogtest::clientPixels(&d->window), shown);
  }

  vdialog *d = nullptr;
};

TEST_F(TextEditHighlight, ProcessedLinesInvertTheHighlightOnceEachWay) {
  const struct {
    const char *command;
    std::vector<Arg> args;
    std::string firstLine;  // after the command
  } rows[] = {
      {"Shift Right", {}, "      line 1 with some filler words"},
      {"Shift Left", {}, "line 1 with some filler words"},
      {"Shift", {{"Direction", "Right"}, {"Amount", 3}}, "     line 1 with some filler words"},
      {"Align", {}, "  line 1 with some filler words"},
      {"Upper Case", {}, "  LINE 1 WITH SOME FILLER WORDS"},
      {"Lower Case", {}, "  line 1 with some filler words"},
      {"Capitalize", {}, "  Line 1 With Some Filler Words"},
      {"Toggle Case", {}, "  LINE 1 WITH SOME FILLER WORDS"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.command);
    vtextview *v = selectedLines();
    const int32_t length = v->text->length;
    highlightBands() = 0;
    ASSERT_EQ(issue(v, row.command, row.args), 1);
    // Off over the shown lines, then on over them again.
    EXPECT_GT(highlightBands(), 0);
    EXPECT_LE(highlightBands(), 2 * shownLines(v));
    EXPECT_EQ(v->hideCount, 0);
    std::string first(row.firstLine.size(), '\0');
    vtextCopyRange(v->text, 0, static_cast<int32_t>(first.size()), first.data(), static_cast<int32_t>(first.size()));
    EXPECT_EQ(first, row.firstLine);
    EXPECT_EQ(v->selection->start, 0);
    EXPECT_EQ(v->selection->end, v->text->length);
    EXPECT_GT(v->text->length, length / 2);
    expectFreshDrawing();
  }
}

// Past the text limit the shift raises after some batches went in; the
// highlight is shown again over what the text then holds.
TEST_F(TextEditHighlight, AShiftThatRaisesHalfWayLeavesTheHighlightShown) {
  vtextview *v = selectedLines();
  _vtextSetLengthLimitForTests(v->text->length + 2000);
  bool raised = false;
  vexWITH_HANDLING {
    issue(v, "Shift Right");
  } vexON_EXCEPTION {
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_TRUE(raised);
  EXPECT_EQ(v->hideCount, 0);
  std::string first(6, '\0');
  vtextCopyRange(v->text, 0, 6, first.data(), 6);
  EXPECT_EQ(first, "      ") << "the first lines were shifted before the raise";
  expectFreshDrawing();
}

}  // namespace
}  // namespace texteditest
