// Input-method compositions in a text view, driven through the input
// object's slots 13 (start) and 14 (update) as the platform layer would,
// with every call the view makes to the input method recorded through the
// input hooks: composition characters are real edits of the text, styled
// by their attribute bytes, committed or abandoned; edits elsewhere move
// or end the composition; a view with input disabled tells the input
// method nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resource/objects/vundo.h"
#include "view/tests/textview/texttrack_fixture.h"
#include "window/native/vinput.h"

namespace {

using namespace texttracktest;
using Log = std::vector<std::string>;

// The list is allocated on first use and never destroyed, so a hook that fires late in the process
// still has a live log to append to.
Log &calls() {
  static auto *log = new Log;
  return *log;
}
Log &groups() {
  static auto *log = new Log;
  return *log;
}

// The hook takes over the action: it copies the name out, then destroys the action. Closing a
// group uses up the pending list and without one nothing is recorded, so a fresh list is set here;
// otherwise only the first edit of a test would be logged.
void noteGroup(vtextview *view, vundoAction *action) {
  groups().push_back(vundoGetActionName(action));
  vinstanceDestroy(&action->instance);
  view->text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
}

// A text that overstrikes in its overstrike mode: replacing an empty
// selection replaces as many characters after it (within the line).
vclass *overstrikingText() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(
      &cls, vtextGetClass, 0, 0, "textinputOverstriking",
      vclassSlot(vtextSLOT_REPLACE_SELECTION, [](vtext *text, vtextSelection *s, const char *c, int32_t n) {
        // Only an empty selection is widened. With n = 1 at position 3 of "axybcd" it becomes
        // [3,4), so the b goes; a newline or the end of the text stops it earlier, and then fewer
        // than n characters are replaced.
        if ((text->mode & vtextMODE_OVERSTRIKE) && s->start == s->end) {
          int32_t end = s->start;
          while (end < text->length && end - s->start < n && *vtextGetCharPointer(text, end) != '\n') ++end;
          vtextSetSelectionRange(text, s, s->start, end);
        }
        // The slot is taken from the base class, not from the text's own class, which would lead
        // back into this function without end.
        vclassGetSlot(vtextGetClass(), vtextSLOT_REPLACE_SELECTION)(text, s, c, n);
      }));
}

// The ranges the composition styles cover, as "i[a,b)" and "u[a,b)".
Log styledRuns(vtext *text) {
  Log runs;
  vtextTagIterator it;
  vtextTagIteratorInit(&it, text, vtextStyleKind(), 0);
  while (vtextTagIteratorNext(&it)) {
    vtextRun *run = vtextTagIteratorGet(&it);
    // Styles are told apart by pointer: style 1 gives "i", style 0 gives "u", and a run with any
    // other style is skipped. Neighbouring runs are not merged, so one style can show up as two
    // adjoining ranges.
    const char *kind = run->data == _vtextviewGetInputStyle(1)   ? "i"
                       : run->data == _vtextviewGetInputStyle(0) ? "u"
                                                                  : nullptr;
    if (!kind) continue;
    runs.push_back(std::string(kind) + "[" + std::to_string(vtextGetTagStart(&run->tag)) + "," +
                   std::to_string(vtextGetTagEnd(&run->tag)) + ")");
  }
  return runs;
}

class TextInput : public TrackTest {
 protected:
  void SetUp() override {
    TrackTest::SetUp();
    calls().clear();
    groups().clear();
    // The hooks are positional: activate, deactivate, focus in, focus out and reset are the third
    // to the seventh, and the last two report the caret and client areas. They are shared by all
    // input objects, so TearDown has to put the defaults back.
    vinputSetHooks(
        nullptr, nullptr, [](vinput *) { calls().push_back("activate"); },
        [](vinput *) { calls().push_back("deactivate"); }, [](vinput *) { calls().push_back("focus in"); },
        [](vinput *) { calls().push_back("focus out"); }, [](vinput *) { calls().push_back("reset"); }, nullptr,
        nullptr);
  }
  void TearDown() override {
    _vinputInstallDefaultHooks();
    TrackTest::TearDown();
  }
  // No composition is begun here, the test calls start() itself. The pending undo list is seeded
  // so that the first edit already reaches noteGroup, and the log is cleared last so that calls
  // made while the view opens are not counted.
  vtextview *composingIn(const std::string &characters, int32_t caret) {
    vtextview *v = shown(characters, R(10, 10, 200, 100), caret);
    vtextviewSetUndoHook(v, noteGroup);
    v->text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
    calls().clear();
    return v;
  }
  // The slot is looked up in the input object's own class, so an override there would be the one
  // that runs.
  static void start(vtextview *v) { vclassGetSlot(v->input->input.instance.isa, vtextviewInputSLOT_START)(&v->input->input); }
  static void update(vtextview *v, const vtextviewCompositionUpdate &u) {
    vclassGetSlot(v->input->input.instance.isa, vtextviewInputSLOT_UPDATE)(&v->input->input, &u);
  }
};

TEST_F(TextInput, AnUpdateOverASelectedWordDeletesItThenInsertsStyledCharacters) {
  vtextview *v = composingIn("one word two", 4);
  vtextSetSelectionRange(v->text, v->selection, 4, 8);
  start(v);
  const uint8_t attributes[] = {1, 2};
  // The selection [4,8) is "word". It is deleted as a group of its own, then "xy" goes in at 4,
  // hence two undo groups. Attribute 1 selects the "i" style and 2 the "u" style.
  update(v, {0, 0, 2, 0, 0, "xy", 2, attributes});
  EXPECT_EQ(contents(v->text), "one xy two");
  EXPECT_EQ(groups(), (Log{"Delete", "IM Insert"}));
  EXPECT_EQ(styledRuns(v->text), (Log{"i[4,5)", "u[5,6)"}));
  EXPECT_TRUE(_vtextviewInputIsComposing(v));
  // The start is a position in the text, while the clause is counted from that start and covers
  // the characters with attribute 1: here the x alone, offset 0 and length 1.
  EXPECT_EQ(v->input->start, 4);
  EXPECT_EQ(v->input->length, 2);
  EXPECT_EQ(v->input->clauseStart, 0);
  EXPECT_EQ(v->input->clauseLength, 1);
  EXPECT_EQ(v->selection->start, 6);
  EXPECT_EQ(v->selection->end, 6);
  EXPECT_TRUE(calls().empty()) << "nothing for the input method while the update applies";
  // Typing next to the composition does not take its styles.
  vtextSelection *other = selection(v->text, 6, 6);
  vtextReplaceSelection(v->text, other, "!", 1);
  EXPECT_EQ(styledRuns(v->text), (Log{"i[4,5)", "u[5,6)"}));
}

TEST_F(TextInput, ATextThatDoesNotTakeTheCharactersLiterallyAbandonsTheComposition) {
  vtextview *v = shown("", R(10, 10, 200, 100));
  vtext *t = vtextCreate(overstrikingText());
  texts.push_back(t);
  vtextSelection *all = selection(t);
  vtextReplaceSelection(t, all, "abcd", 4);
  vtextviewSetText(v, t);
  vtextviewSetSelection(v, selection(t, 1, 1));
  calls().clear();
  start(v);
  const uint8_t underline[] = {2, 2};
  // Overstrike is still off, so "xy" goes in literally at 1, giving "axybcd" and a live
  // composition over [1,3).
  update(v, {0, 0, 2, 0, 0, "xy", 2, underline});
  ASSERT_TRUE(_vtextviewInputIsComposing(v));
  t->mode |= vtextMODE_OVERSTRIKE;
  // Offset 2 from the start at 1 puts the z at 3, where it replaces the b. The text stays 6
  // characters long instead of growing to 7, which shows that the insertion was not literal, so
  // the view gives up the composition and resets the input method.
  update(v, {2, 0, 1, 0, 0, "z", 3, underline});
  EXPECT_EQ(contents(t), "axyzcd") << "the overstruck b is gone";
  EXPECT_FALSE(_vtextviewInputIsComposing(v));
  EXPECT_TRUE(styledRuns(t).empty());
  EXPECT_EQ(calls(), (Log{"reset"}));
  // The caret: composition start + the growth (0) + the length before (2).
  EXPECT_EQ(v->selection->start, 3);
  EXPECT_EQ(v->selection->end, 3);
}

TEST_F(TextInput, AChangeOffsetBeyondTheTextAbandonsBeforeTheComposition) {
  vtextview *v = composingIn("ab", 2);
  start(v);
  // The composition starts at 2, so offset 5 means position 7 in a text of 2 characters. Nothing
  // is inserted, and the caret ends at 1, one before the start.
  update(v, {5, 0, 1, 0, 0, "z", 1, nullptr});
  EXPECT_EQ(contents(v->text), "ab");
  EXPECT_EQ(calls(), (Log{"reset"}));
  EXPECT_EQ(v->selection->start, 1);
}

TEST_F(TextInput, CommittingThreeCharactersMovesTheStartPastThemAndLeavesNoStyledRuns) {
  vtextview *v = composingIn("<>", 1);
  start(v);
  const uint8_t converting[] = {1, 1, 1};
  update(v, {0, 0, 3, 0, 0, "abc", 3, converting});
  ASSERT_EQ(styledRuns(v->text), (Log{"i[1,4)"}));
  // This replaces all 3 composed characters and commits 3, so the start moves from 1 to 4 and no
  // length is left. The replacement is one "IM Insert" group with no "Delete" beside it, and a
  // commit, unlike an abandoned composition, sends no reset.
  update(v, {0, 3, 3, 3, 0, "ABC", 3, nullptr});
  EXPECT_EQ(contents(v->text), "<ABC>");
  EXPECT_TRUE(styledRuns(v->text).empty());
  EXPECT_FALSE(_vtextviewInputIsComposing(v));
  EXPECT_EQ(v->input->start, 4);
  EXPECT_EQ(v->input->length, 0);
  EXPECT_EQ(v->input->clauseLength, 0);
  EXPECT_EQ(v->selection->start, 4);
  EXPECT_EQ(groups(), (Log{"IM Insert", "IM Insert"}));
  EXPECT_TRUE(calls().empty());
}

TEST_F(TextInput, AnAttributeOnlyUpdateRestylesTheComposition) {
  vtextview *v = composingIn("", 0);
  start(v);
  const uint8_t underline[] = {2, 2, 2};
  update(v, {0, 0, 3, 0, 0, "abc", 3, underline});
  const uint8_t clause[] = {2, 1, 1};
  // The 1 before the null characters marks an update of attributes only, so the text is not
  // touched. The clause becomes the two characters with attribute 1, at offsets 1 and 2.
  update(v, {0, 0, 3, 0, 1, nullptr, 3, clause});
  EXPECT_EQ(contents(v->text), "abc");
  EXPECT_EQ(styledRuns(v->text), (Log{"u[0,1)", "i[1,3)"}));
  EXPECT_EQ(v->input->clauseStart, 1);
  EXPECT_EQ(v->input->clauseLength, 2);
}

TEST_F(TextInput, UpdatesNamingPlacesOutsideTheCompositionStayInsideTheText) {
  vtextview *v = composingIn("0123", 2);
  start(v);
  const uint8_t clause[] = {1, 1, 2};
  update(v, {0, 0, 3, 0, 0, "abc", 3, clause});
  ASSERT_EQ(contents(v->text), "01abc23");
  // Attributes from before the text's start: only what lies in it is styled.
  const uint8_t converting[] = {1, 1, 1, 1, 1};
  // Offset -4 from the start at 2 gives the range [-2,3), cut to [0,3). Positions 3 and 4 keep the
  // styles of the first update, which is why [3,4) is listed as a separate run.
  update(v, {-4, 0, 5, 0, 1, nullptr, 0, converting});
  EXPECT_EQ(styledRuns(v->text), (Log{"i[0,3)", "i[3,4)", "u[4,5)"}));
  EXPECT_GE(v->input->clauseStart, 0);
  // Deleting past the composition's end: it keeps no fewer than 0
  // characters and no more than the text holds.
  update(v, {0, 9, 1, 0, 0, "z", 1, clause});
  EXPECT_EQ(contents(v->text), "01z");
  EXPECT_GE(v->input->length, 0);
  EXPECT_LE(v->input->start + v->input->length, v->text->length);
}

TEST_F(TextInput, EditsElsewhereMoveTheCompositionAndAnOverlappingEditEndsIt) {
  vtextview *v = composingIn("hello world", 6);
  start(v);
  const uint8_t underline[] = {2, 2};
  update(v, {0, 0, 2, 0, 0, "ab", 2, underline});
  ASSERT_EQ(contents(v->text), "hello abworld");
  vtextSelection *other = selection(v->text, 0, 0);
  // The composition is at [6,8). Three characters inserted at 0 move it to 9, and deleting two
  // there moves it back to 7.
  vtextReplaceSelection(v->text, other, "XYZ", 3);
  EXPECT_EQ(v->input->start, 9) << "an insertion before it";
  vtextSetSelectionRange(v->text, other, 0, 2);
  vtextDeleteSelection(v->text, other);
  EXPECT_EQ(v->input->start, 7) << "a deletion before it";
  vtextSetSelectionRange(v->text, other, 11, 11);
  vtextReplaceSelection(v->text, other, "!", 1);
  EXPECT_EQ(v->input->start, 7) << "an insertion after it";
  EXPECT_TRUE(_vtextviewInputIsComposing(v));
  EXPECT_TRUE(calls().empty());
  // Inside it: the composition ends.
  vtextSetSelectionRange(v->text, other, 8, 8);
  vtextReplaceSelection(v->text, other, "-", 1);
  EXPECT_FALSE(_vtextviewInputIsComposing(v));
  EXPECT_TRUE(styledRuns(v->text).empty());
  EXPECT_EQ(calls(), (Log{"reset"}));
}

TEST_F(TextInput, AttachingAnotherTextEndsTheComposition) {
  vtextview *v = composingIn("abc", 0);
  vtext *old = v->text;
  start(v);
  const uint8_t underline[] = {2};
  update(v, {0, 0, 1, 0, 0, "z", 1, underline});
  // The old text was kept in a local because the view's pointer changes here. The composition
  // styles must come off that text, since it outlives its place in the view.
  vtextviewSetText(v, text("other"));
  EXPECT_FALSE(_vtextviewInputIsComposing(v));
  EXPECT_TRUE(styledRuns(old).empty());
  EXPECT_EQ(calls(), (Log{"reset"}));
}

TEST_F(TextInput, FocusReachesTheInputMethodOnlyWhileInputIsEnabled) {
  vtextview *v = composingIn("abc", 0);
  _vtextviewInputFocusChanged(v, 1);
  _vtextviewInputFocusChanged(v, 0);
  EXPECT_EQ(calls(), (Log{"focus in", "focus out"}));
  calls().clear();
  // Switching while focused tells the input method; switching again to the
  // same setting tells it nothing.
  v->focused = 1;
  vtextviewSetInputEnabled(v, 0);
  vtextviewSetInputEnabled(v, 0);
  _vtextviewInputFocusChanged(v, 1);
  _vtextviewInputFocusChanged(v, 0);
  EXPECT_EQ(calls(), (Log{"focus out"}));
  vtextviewSetInputEnabled(v, 1);
  EXPECT_EQ(calls(), (Log{"focus out", "focus in"}));
  v->focused = 0;
}

TEST_F(TextInput, TheInputMethodLearnsWhereTheCaretAndTheTextAre) {
  // Static arrays let the hooks write their results without capturing anything.
  static int caret[4], client[4];
  vinputSetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 [](vinput *c) { std::copy(c->caret, c->caret + 4, caret); },
                 [](vinput *c) { std::copy(c->client, c->client + 4, client); });
  vtextview *v = shown("first\nsecond line");
  vtextSetSelectionRange(v->text, v->selection, 9, 9);
  _vtextviewInputSetCaretArea(v);
  _vtextviewInputSetClientArea(v);
  const vrect content = *vtextviewGetContentRect(v);
  vrect line;
  _vtextviewGetLineRect(v, 2, 2, &line);
  vtextLineInfo info;
  vtextGetLineInfo(v->text, 2, &info);
  EXPECT_EQ(caret[0], content.x + vtextGetOffsetOfPosition(v->text, 9));
  // The y axis points up, so the top of a line is its y plus its height.
  EXPECT_EQ(caret[1], line.y + line.height) << "the top of the caret's line";
  EXPECT_EQ(caret[2], info.height);
  EXPECT_EQ(caret[3], info.height - info.descent);
  EXPECT_EQ((std::vector<int>(client, client + 4)),
            (std::vector<int>{content.x, content.y, content.width, content.height}));
}

TEST_F(TextInput, OpeningActivatesAndClosingDeactivatesTheInputMethod) {
  vtextview *v = shown("abc");
  EXPECT_TRUE(v->input->input.flags & vinputACTIVE);
  // Closing the item leaves the view and its input object in existence, so the flag can still be
  // read afterwards.
  vdialogItemClose(vtextviewItem(v));
  EXPECT_FALSE(v->input->input.flags & vinputACTIVE);
}

}  // namespace
