// Caret moves over texts measured with the layout font (every character 10
// pixels wide but the blank, 6): hidden characters are stepped over, the
// goal column holds over short lines, and the edges page.
#include <gtest/gtest.h>

#include <string>

#include "text/tests/layout_font.h"
#include "view/tests/textedit/textedit_support.h"

namespace texteditest {
namespace {

class TextEditCaret : public TextEditTest {
 protected:
  // The layout font's metrics measure the text's own font (scaled by its
  // size from 12 points).
  void SetUp() override {
    TextEditTest::SetUp();
    layoutfont::reset();
    vfontSetMetrics(&layoutfont::table);
  }

  static void hide(vtext *t, int32_t start, int32_t end) {
    vtextSelection *range = vtextCreateSelection(t);
    vtextSetSelectionRange(t, range, start, end);
    vclassGetSlot(vtextClassOf(t), vtextSLOT_HIDE_RANGE)(t, range);
    vtextDestroySelection(t, range);
  }
  static int32_t lineOfCaret(vtextview *v) { return vtextGetLineOfPosition(v->text, v->selection->start); }
};

enum : int { kLeft = 0, kUp = 1, kRight = 2, kDown = 3 };

TEST_F(TextEditCaret, MovesStepOverHiddenCharacters) {
  const struct {
    const char *before;
    int32_t hiddenStart, hiddenEnd;
    bool shown;  // hidden text shown
    int direction;
    const char *after;
  } rows[] = {
      {"ab|cdef", 2, 4, false, kRight, "abcde|f"},
      {"abcd|ef", 2, 4, false, kLeft, "a|bcdef"},
      {"ab|cdef", 2, 4, true, kRight, "abc|def"},
      {"abcd|ef", 2, 4, true, kLeft, "abc|def"},
      {"abc|", 0, 3, false, kLeft, "abc|"},     // nothing visible to the left
      {"|abc", 1, 3, false, kRight, "abc|"},    // over "a", then the hidden rest
      {"abc|", 0, 0, false, kRight, "abc|"},    // past the end: nothing
      {"ab|c\nxyz", 0, 0, false, kRight, "abc|\nxyz"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.before) + " direction " + std::to_string(r.direction));
    std::string before = r.before, after = r.after;
    for (std::string *s : {&before, &after})
      for (size_t at; (at = s->find("\\n")) != std::string::npos;) s->replace(at, 2, "\n");
    vtextview *v = editing(before);
    if (r.hiddenEnd > r.hiddenStart) hide(v->text, r.hiddenStart, r.hiddenEnd);
    if (r.shown) vtextSetShowHiddenText(v->text, 1);
    vtextviewMoveCaret(v, r.direction);
    EXPECT_EQ(marked(v), after);
  }
}

// Down and up aim at the column the caret last took by a sideways move;
// a short line takes its end, and the column holds for the next line.
TEST_F(TextEditCaret, TheGoalColumnHoldsOverShortLines) {
  vtextview *v = editing("abcd|ef\nab\nabcdef\n");
  show(v, 240, 160, true);
  const struct {
    int direction;
    const char *after;
  } steps[] = {
      {kRight, "abcde|f\nab\nabcdef\n"}, {kDown, "abcdef\nab|\nabcdef\n"}, {kDown, "abcdef\nab\nabcde|f\n"},
      {kDown, "abcdef\nab\nabcdef\n|"}, {kUp, "abcdef\nab\nabcde|f\n"}, {kUp, "abcdef\nab|\nabcdef\n"},
      {kUp, "abcde|f\nab\nabcdef\n"},   {kUp, "abcde|f\nab\nabcdef\n"},  {kLeft, "abcd|ef\nab\nabcdef\n"},
      {kDown, "abcdef\nab|\nabcdef\n"}, {kDown, "abcdef\nab\nabcd|ef\n"},
  };
  for (const auto &s : steps) {
    vtextviewMoveCaret(v, s.direction);
    EXPECT_EQ(marked(v), s.after) << "direction " << s.direction;
  }
  // A non-empty selection aims from its start going up, its end going down.
  vtextSetSelectionRange(v->text, v->selection, 11, 13);  // "a[bc]def" of line 3
  vtextviewMoveCaret(v, kUp);
  EXPECT_EQ(marked(v), "abcdef\na|b\nabcdef\n");
  vtextSetSelectionRange(v->text, v->selection, 0, 2);
  vtextviewMoveCaret(v, kDown);
  EXPECT_EQ(marked(v), "abcdef\nab|\nabcdef\n");
}

// At the line's start or end, or on the top or bottom line of the view,
// the edge moves page.
TEST_F(TextEditCaret, EdgeMovesPageAtTheEdges) {
  std::string all;
  for (int i = 1; i <= 60; ++i) all += std::string(40, static_cast<char>('a' + i % 26)) + (i < 60 ? "\n" : "");
  vtextview *v = editing(all);
  show(v, 240, 160, true);
  const int32_t lineLength = 41;
  // Top of view from below it; on the top line it pages up first.
  vtextviewScrollTo(v, 20, 0);
  vtextSetSelectionRange(v->text, v->selection, 24 * lineLength + 3, 24 * lineLength + 3);
  vtextviewMoveCaretToEdge(v, 1);
  EXPECT_EQ(v->scrollY, 20);
  EXPECT_EQ(v->selection->start, 19 * lineLength);
  vtextviewMoveCaretToEdge(v, 1);
  EXPECT_LT(v->scrollY, 20);
  EXPECT_EQ(lineOfCaret(v), v->scrollY);
  // Bottom of view: the last line that fits, then a page further.
  int32_t top = v->scrollY;
  vtextviewMoveCaretToEdge(v, 3);
  int32_t bottom = lineOfCaret(v);
  EXPECT_GT(bottom, top);
  EXPECT_EQ(v->scrollY, top);
  vtextviewMoveCaretToEdge(v, 3);
  EXPECT_GT(v->scrollY, top);
  EXPECT_GT(lineOfCaret(v), bottom);
  // On line 1 top of view does nothing; on the last line bottom of view.
  vtextSetSelectionRange(v->text, v->selection, 2, 2);
  vtextviewMoveCaretToEdge(v, 1);
  EXPECT_EQ(v->selection->start, 2);
  vtextSetSelectionRange(v->text, v->selection, v->text->length, v->text->length);
  vtextviewMoveCaretToEdge(v, 3);
  EXPECT_EQ(v->selection->start, v->text->length);
  // End of line at its end pages right; start of line at its start left.
  vtextSetSelectionRange(v->text, v->selection, 0, 0);
  vtextviewScrollTo(v, 1, 0);
  vtextviewMoveCaretToEdge(v, 2);
  EXPECT_EQ(v->selection->start, 40);
  int32_t x = v->scrollX;
  vtextviewMoveCaretToEdge(v, 2);
  EXPECT_EQ(v->selection->start, 40);
  EXPECT_GT(v->scrollX, x);
  vtextviewMoveCaretToEdge(v, 0);
  EXPECT_EQ(v->selection->start, 0);
  vtextviewScrollTo(v, 1, 150);
  x = v->scrollX;
  ASSERT_GT(x, 0);
  vtextviewMoveCaretToEdge(v, 0);
  EXPECT_EQ(v->selection->start, 0);
  EXPECT_LT(v->scrollX, x);
}

// "Goto Line" selects the line and centres it; "Display Selection" puts
// the selection where its Direction says, and the view keeps its own mode.
TEST_F(TextEditCaret, GotoLineCentresAndDisplaySelectionPlaces) {
  std::string all;
  for (int i = 1; i <= 60; ++i) all += "line " + std::to_string(i) + (i < 60 ? "\n" : "");
  vtextview *v = editing("|" + all);
  show(v, 240, 160, true);
  vtextviewSetScrollToMode(v, vtextviewSCROLL_TOP);
  const int32_t visible = vtextCountLinesInHeight(v->text, 1, vtextviewGetContentRect(v)->height);
  ASSERT_GT(visible, 3);
  ASSERT_EQ(issue(v, "Goto Line", {{"Linetext", "12"}}), 1);
  EXPECT_EQ(lineOfCaret(v), 12);
  EXPECT_EQ(vtextGetLineOfPosition(v->text, v->selection->end), 13) << "the whole line with its end";
  EXPECT_NEAR(v->scrollY, 12 - visible / 2, 1);
  EXPECT_EQ(vtextviewGetScrollToMode(v), vtextviewSCROLL_TOP);
  vtextSetSelectionRange(v->text, v->selection, vtextGetLineStart(v->text, 30), vtextGetLineStart(v->text, 30));
  ASSERT_EQ(issue(v, "Display Selection at Top"), 1);
  EXPECT_EQ(v->scrollY, 30);
  ASSERT_EQ(issue(v, "Display Selection at Bottom"), 1);
  EXPECT_EQ(v->scrollY + visible - 1, 30);
  EXPECT_EQ(vtextviewGetScrollToMode(v), vtextviewSCROLL_TOP);
}

}  // namespace
}  // namespace texteditest
