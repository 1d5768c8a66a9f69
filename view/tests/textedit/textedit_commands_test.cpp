// Every edit command and generic selector on a text view: text, selection
// and arguments in; text, selection, handled and the undo group out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/vex.h"
#include "view/tests/textedit/textedit_support.h"
#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewtrack_int.h"

namespace texteditest {
namespace {

// Drives a text view through its edit commands and item selectors and compares what is left with
// what is expected. The main test walks a table: for each row it builds a view from a marked
// string, in which | is the caret and [ ] encloses the selection, issues the command or selector,
// then reads back text, handled result and undo groups. Separate tests cover what a row can't
// express: wrapped lines, the name tables, toggle states, a view without text or selection,
// argument limits and an active composition. The recorded groups outlive a single view, so the
// table loop clears them before each row.
struct Row {
  const char *command;  // a command name, or null for the selector
  // Used when command is null; rows that name a command put 0 here.
  int selector;
  const char *before;   // marked
  // Values may be numbers or strings, so a row can also pass the wrong kind, such as the Amount
  // "Two", which shifts by the same four blanks as Shift Right without arguments.
  std::vector<Arg> args;
  const char *after;    // marked; without marks only the characters are compared
  int handled;
  const char *group;    // "" when no group closes
};

// Labels a row in failure traces. The null check must come first, since a std::string can't be
// built from a null pointer.
std::string describe(const Row &r) {
  return r.command ? std::string(r.command) : "selector " + std::to_string(r.selector);
}

// The table is built on the first call and handed out by reference. Goto Line shows how arguments
// rank: with Linetext "3" and Linenumber 1 the third line is selected, so the text wins. A line
// number of 0, 4 in a text of three lines, or a word leaves the caret in place and still counts as
// handled.
const std::vector<Row> &rows() {
  // An edit with nothing to do may or may not close a group, so the rows pin this for each case:
  // Backspace at the start of the text gives Typing and Delete to End of Line at its end gives
  // Delete, while Delete Character at the end gives none. Limits are cut to what exists: Select
  // Range 3 to 99 in "abcd" selects just the d, and Shift Left on "  ab" removes the two blanks
  // there are, although Shift Right adds four.
  static const std::vector<Row> table = {
      // Word moves: forward from inside a word, select, extend; backward.
      {"Next Word", 0, "ab|c def", {}, "abc |def", 1, ""},
      {"Select Next Word", 0, "ab|c def", {}, "abc [def]", 1, ""},
      {"Extend Select Next Word", 0, "[ab]c def", {}, "[abc ]def", 1, ""},
      {"Previous Word", 0, "abc de|f", {}, "abc |def", 1, ""},
      {"Select Previous Word", 0, "abc def |", {}, "abc [def] ", 1, ""},
      {"Extend Select Previous Word", 0, "abc d[ef]", {}, "abc [def]", 1, ""},
      {"Next Word", 0, "abc|", {}, "abc|", 1, ""},
      {"Previous Word", 0, "|abc", {}, "|abc", 1, ""},
      // Edge moves.
      {"Start of Line", 0, "ab\ncd|e", {}, "ab\n|cde", 1, ""},
      {"Extend Select Start of Line", 0, "ab\ncd|e", {}, "ab\n[cd]e", 1, ""},
      {"End of Line", 0, "a|b\ncd", {}, "ab|\ncd", 1, ""},
      {"End of Line", 0, "ab\nc|d", {}, "ab\ncd|", 1, ""},
      {"Extend Select End of Line", 0, "a|bc\nd", {}, "a[bc]\nd", 1, ""},
      {"Top of View", 0, "a\nb|", {}, "|a\nb", 1, ""},
      {"Top of View", 0, "a|\nb", {}, "a|\nb", 1, ""},
      {"Bottom of View", 0, "|a\nb", {}, "a\n|b", 1, ""},
      {"Bottom of View", 0, "a\n|b", {}, "a\n|b", 1, ""},
      // Selecting.
      {"Select Range", 0, "ab|cd", {{"Start", 1}, {"End", 3}}, "a[bc]d", 1, ""},
      {"Select Range", 0, "ab|cd", {{"Start", 1}}, "ab|cd", 1, ""},
      {"Select Range", 0, "ab|cd", {{"Start", 3}, {"End", 99}}, "abc[d]", 1, ""},
      {"Select Block", 0, "a\nb[c\nd]e\nf", {}, "a\n[bc\nde\n]f", 1, ""},
      {"Select Block", 0, "a\n[bc\n]d", {}, "a\n[bc\n]d", 1, ""},
      {"Select All", 0, "a|b\nc", {}, "[ab\nc]", 1, ""},
      {"Goto Line", 0, "a\nb\nc|", {{"Linetext", "2"}}, "a\n[b\n]c", 1, ""},
      {"Goto Line", 0, "a|\nb\nc", {{"Linenumber", 3}}, "a\nb\n[c]", 1, ""},
      {"Goto Line", 0, "a|\nb\nc", {{"Linetext", "3"}, {"Linenumber", 1}}, "a\nb\n[c]", 1, ""},
      {"Goto Line", 0, "a|\nb\nc", {{"Linetext", "x"}}, "a|\nb\nc", 1, ""},
      {"Goto Line", 0, "a|\nb\nc", {{"Linenumber", 4}}, "a|\nb\nc", 1, ""},
      {"Goto Line", 0, "a|\nb\nc", {{"Linenumber", 0}}, "a|\nb\nc", 1, ""},
      {"Goto Line", 0, "a|\nb\nc", {{"Linenumber", "Two"}}, "a|\nb\nc", 1, ""},
      {"Goto Line", 0, "a|\nb\nc", {}, "a|\nb\nc", 1, ""},
      {"Apply Style", 0, "a[b]c", {}, "a[b]c", 1, ""},
      {"Apply Ruler", 0, "a[b]c", {}, "a[b]c", 1, ""},
      // Transpose: characters, words, lines.
      {"Transpose", 0, "ab|cd", {}, "acbd", 1, "Transpose"},
      {"Transpose", 0, "|ab", {}, "|ab", 1, ""},
      {"Transpose", 0, "ab|", {}, "ab|", 1, ""},
      {"Transpose Words", 0, "abc| def", {}, "def abc", 1, "Transpose"},
      {"Transpose Words", 0, "abc de|f", {}, "abc de|f", 1, ""},
      {"Transpose Lines", 0, "a|b\ncd\nef", {}, "cd\nab\nef", 1, "Transpose"},
      {"Transpose Lines", 0, "a|b\ncd", {}, "cd\nab", 1, "Transpose"},
      {"Transpose Lines", 0, "ab\nc|d", {}, "ab\nc|d", 1, ""},
      // Showing the selection scrolls only.
      {"Display Selection", 0, "a[b]c", {}, "a[b]c", 1, ""},
      {"Display Selection at Top", 0, "a[b]c", {}, "a[b]c", 1, ""},
      {"Display Selection at Bottom", 0, "a[b]c", {}, "a[b]c", 1, ""},
      {"Display Selection at Center", 0, "a[b]c", {}, "a[b]c", 1, ""},
      {"Scroll Up Line", 0, "a|b", {}, "a|b", 1, ""},
      {"Scroll Down Line", 0, "a|b", {}, "a|b", 1, ""},
      // Deleting lines and to the line's end.
      {"Delete Line", 0, "a\nb|c\nd", {}, "a\n|d", 1, "Delete"},
      {"Delete Line", 0, "a\nb|c", {}, "a\n|", 1, "Delete"},
      {"Delete to End of Line", 0, "a|bc\nd", {}, "a|\nd", 1, "Delete"},
      {"Delete to End of Line", 0, "abc|\nd", {}, "abc|d", 1, "Delete"},
      {"Delete to End of Line", 0, "a\nbc|", {}, "a\nbc|", 1, "Delete"},
      // Typed characters.
      {"Delete Character", 0, "a|bc", {}, "a|c", 1, "Typing"},
      {"Delete Character", 0, "ab|", {}, "ab|", 1, ""},
      {"Delete Character", 0, "a[b]", {}, "a|", 1, "Typing"},
      {"Backspace", 0, "ab|c", {}, "a|c", 1, "Typing"},
      {"Backspace", 0, "|abc", {}, "|abc", 1, "Typing"},
      {"New Line", 0, "a|bc\nd", {}, "abc\n|\nd", 1, "Typing"},
      {"Return", 0, "a|b", {}, "a\n|b", 1, "Typing"},
      {"Tab", 0, "a|b", {}, "a\t|b", 1, "Typing"},
      {"Space", 0, "a[x]b", {}, "a |b", 1, "Typing"},
      // Shift and align: whole lines, never more blanks than there are.
      {"Shift Right", 0, "[ab\ncd]", {}, "    ab\n    cd", 1, "Shift"},
      {"Shift Left", 0, "  a|b\n      c", {}, "ab\n      c", 1, "Shift"},
      {"Shift Right 1", 0, "a|b", {}, " ab", 1, "Shift"},
      {"Shift Left 1", 0, "[   x\n y\n]z", {}, "  x\ny\nz", 1, "Shift"},
      {"Shift", 0, "a|b", {{"Direction", "Right"}, {"Amount", 2}}, "  ab", 1, "Shift"},
      {"Shift", 0, "a|b", {{"Direction", "Right"}, {"Amount", "Two"}}, "    ab", 1, "Shift"},
      {"Align", 0, "[      a\n b\nc]", {}, "      a\n      b\n      c", 1, "Align"},
      {"Align", 0, "[a\n   b]", {}, "a\nb", 1, "Align"},
      // Case changes.
      {"Upper Case", 0, "[aBc\xe9\xff\xdf]", {}, "[ABC\xc9\x9f\xdf]", 1, "Case Change"},
      {"Lower Case", 0, "[AbC\xc9\x9f\x8e]", {}, "[abc\xe9\xff\x8e]", 1, "Case Change"},
      {"Capitalize", 0, "[hELLO wORLD]", {}, "[Hello World]", 1, "Case Change"},
      {"Toggle Case", 0, "x[aBc1]", {}, "x[AbC1]", 1, "Case Change"},
      // Sorting: a prefix line with its line end sorts first; the
      // unterminated last line equals every line it begins.
      {"Sort Lines", 0, "[b\na\nc\n]", {}, "a\nb\nc\n", 1, "Sort Lines"},
      {"Sort Lines", 0, "[ab\na\nb\n]", {}, "a\nab\nb\n", 1, "Sort Lines"},
      {"Sort Lines", 0, "b\n[ab\na]", {}, "b\nab\na", 1, "Sort Lines"},
      {"Sort Lines", 0, "[c\nb\na]", {}, "a\nb\nc", 1, "Sort Lines"},
      {"Sort Lines", 0, "z\n[b\na\n]y", {}, "z\na\nb\ny", 1, "Sort Lines"},
      // Duplicate: the copy goes below the lines the selection touches.
      {"Duplicate Block", 0, "a|b\nc", {}, "ab\n[ab\n]c", 1, "Paste"},
      {"Duplicate Block", 0, "a\nb|", {}, "a\nb\n[b]", 1, "Paste"},
      {"Duplicate", 0, "[ab\n]c", {}, "ab\n[ab\n]c", 1, "Paste"},
      // Extending with the arrows.
      {"Extend Select Left", 0, "a[b]c", {}, "[ab]c", 1, ""},
      {"Extend Select Right", 0, "a[b]c", {}, "a[bc]", 1, ""},
      {"Extend Select Up", 0, "ab\nc[d]", {}, "a[b\ncd]", 1, ""},
      {"Extend Select Down", 0, "a[b]\ncd", {}, "a[b\ncd]", 1, ""},
      {"Extend Select", 0, "a[b]c", {}, "a[bc]", 1, ""},
      // Cut and copy, also as their append forms.
      {"Append Cut", 0, "a[b]c", {}, "a|c", 1, "Cut"},
      {"Append Copy", 0, "a[b]c", {}, "a[b]c", 1, ""},
      // The toggles change no characters.
      {"Rectangular Edit", 0, "a|b", {}, "a|b", 1, ""},
      {"Overstrike Edit", 0, "a|b", {}, "a|b", 1, ""},
      {"Auto Indent", 0, "a|b", {}, "a|b", 1, ""},
      {"Show Invisibles", 0, "a|b", {}, "a|b", 1, ""},
      {"Show Key Code", 0, "a|b", {}, "a|b", 1, ""},
      {"Show Hidden Text", 0, "a|b", {}, "a|b", 1, ""},
      {"Drag Drop Edit", 0, "a|b", {}, "a|b", 1, ""},
      // The generic item selectors.
      {nullptr, vdialogItemSELECT, "a|b", {}, "a|b", 1, ""},
      {nullptr, vdialogItemMOVE_FOCUS, "a|b", {{"Direction", 1}}, "a|b", 0, ""},
      {nullptr, vdialogItemBEGIN, "ab|c", {}, "|abc", 1, ""},
      {nullptr, vdialogItemEND, "a|bc", {}, "abc|", 1, ""},
      {nullptr, vdialogItemLEFT, "ab|c", {}, "a|bc", 1, ""},
      {nullptr, vdialogItemLEFT, "|abc", {}, "|abc", 1, ""},
      {nullptr, vdialogItemRIGHT, "ab|c", {}, "abc|", 1, ""},
      {nullptr, vdialogItemRIGHT, "abc|", {}, "abc|", 1, ""},
      {nullptr, vdialogItemUP, "ab\nc|d", {}, "a|b\ncd", 1, ""},
      {nullptr, vdialogItemUP, "a|b\ncd", {}, "a|b\ncd", 1, ""},
      {nullptr, vdialogItemDOWN, "a|b\ncd", {}, "ab\nc|d", 1, ""},
      {nullptr, vdialogItemDOWN, "ab\nc|d", {}, "ab\nc|d", 1, ""},
      {nullptr, vdialogItemPAGE_LEFT, "a|b", {}, "a|b", 1, ""},
      {nullptr, vdialogItemPAGE_RIGHT, "a|b", {}, "a|b", 1, ""},
      {nullptr, vdialogItemPAGE_UP, "a|b", {}, "a|b", 1, ""},
      {nullptr, vdialogItemPAGE_DOWN, "a|b", {}, "a|b", 1, ""},
      {nullptr, vdialogItemCUT, "a[bc]d", {}, "a|d", 1, "Cut"},
      {nullptr, vdialogItemCOPY, "a[bc]d", {}, "a[bc]d", 1, ""},
      {nullptr, vdialogItemCLEAR, "a[bc]d", {}, "a|d", 1, "Clear"},
  };
  return table;
}

class TextEditCommands : public TextEditTest {};

// Lines that wrap end without a line end; sorting them moves them whole and
// adds no line end, and the text's unterminated last line stays so.
TEST_F(TextEditCommands, SortingWrappedLinesKeepsEveryCharacterAndLineEnd) {
  const std::string before = "yyyy xxxx wwww\nb\nvvvv uuuu";
  // The brackets select the whole text, so the sort takes in the first and the last line.
  vtextview *v = editing("[" + before + "]");
  vtext *t = v->text;
  auto *ruler = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
  ruler->flags |= vtextStyleOWNED;
  // A right indent of 40 and wrapping are both set on the ruler before it is applied. The cast
  // through uint32_t makes any widening to vword fill with zeros instead of the sign.
  vtextSetAttribute(&ruler->object, vtextGetName(vtextNAME_RIGHT_INDENT), nullptr,
                    static_cast<vword>(static_cast<uint32_t>(vfixedFromInt(40))));
  vtextAttributesSetBoolean(&ruler->object, vtextGetName(vtextNAME_WRAP), 1);
  vtextApplyRuler(t, ruler, 1, t->lineCount);
  // The line count is read next, so the lines must be laid out under the new ruler first.
  vtextRecalc(t);
  // The text is written as three lines, so a count above three proves that at least one wrapped.
  // Without that the test would pass while sorting ordinary lines, hence the hard stop.
  ASSERT_GT(t->lineCount, 3) << "the long lines wrap";
  EXPECT_EQ(issue(v, "Sort Lines"), 1);
  std::string after = plain(v);
  EXPECT_EQ(after.size(), before.size());
  // Sorting the characters of both texts drops their order and leaves the count of each one. A
  // line end added for a wrapped line, or a lost blank, then shows as a difference, whatever order
  // the lines ended up in.
  std::string sortedBefore = before, sortedAfter = after;
  std::sort(sortedBefore.begin(), sortedBefore.end());
  std::sort(sortedAfter.begin(), sortedAfter.end());
  EXPECT_EQ(sortedAfter, sortedBefore) << after;
  // The comparison above can't see a line end that merely moved to the end of the text, so the
  // last character is checked by itself.
  EXPECT_NE(after.back(), '\n') << after;
}

TEST_F(TextEditCommands, EveryCommandAsTheTableSays) {
  for (const Row &r : rows()) {
    SCOPED_TRACE(describe(r) + " on \"" + r.before + "\"");
    // Groups left from the previous row would otherwise count for this one.
    groups().clear();
    vtextview *v = editing(r.before);
    // Up and down aim at the goal column: here the caret's own.
    v->goalX = static_cast<int16_t>(vtextviewGetContentRect(v)->x - v->scrollX - 1 +
                                    vtextGetOffsetOfPosition(v->text, v->selection->start));
    int handled = r.command ? issue(v, r.command, r.args) : issueSelector(v, r.selector, r.args);
    EXPECT_EQ(handled, r.handled);
    std::string after = r.after;
    // An opening bracket or a caret bar means that the row also fixes the selection. Rows such as
    // Transpose, which expects "acbd", leave it open and compare the bare characters. An expected
    // text therefore can't contain [ or | as ordinary characters.
    if (after.find_first_of("[|") != std::string::npos)
      EXPECT_EQ(marked(v), after);
    else
      EXPECT_EQ(plain(v), after);
    EXPECT_EQ(lastGroup(), r.group);
    // The check on the last group would miss an earlier one closed by the same command. Zero is
    // allowed, since moves and selections close none.
    EXPECT_LE(groups().size(), 1u) << "one group per edit";
  }
}

// The two name tables are checked in different places: the selectors through the command space of
// the view's class, the synthetic commands through the edit command dictionary.
TEST_F(TextEditCommands, EveryNameOfTheTablesIsBoundInTheClassSpace) {
  vtextview *v = editing("a|b");
  for (const vtextviewEditSelector &e : vtextviewEditSelectors) {
    EXPECT_NE(vcommandSpaceLookup(vobjectGetClassCommandSpace(vtextviewGetClass()), N("Command"), N(e.name)),
              nullptr)
        << e.name;
  }
  for (const vtextviewEditSynthetic &e : vtextviewEditSynthetics)
    EXPECT_NE(vdictGet(vtextviewGetEditCommandDict(), N(e.name)), nullptr) << e.name;
  // Looking names up must not run them, so the text is still as it was made.
  EXPECT_EQ(plain(v), "ab");
}

// The seven toggles answer On or Off, and flip with their command.
TEST_F(TextEditCommands, TheTogglesAnswerTheirState) {
  const char *toggles[] = {"Rectangular Edit", "Overstrike Edit", "Auto Indent", "Show Invisibles",
                           "Show Key Code", "Show Hidden Text", "Drag Drop Edit"};
  for (const char *name : toggles) {
    SCOPED_TRACE(name);
    // A new view for each toggle keeps one toggle's state on a view from reaching the next, which
    // matters for the two that share a field of the text.
    vtextview *v = editing("a|b");
    // Asks the view by a query: the dictionary goes in with the view as Operator and comes back
    // with the state under Toggle. The answer is fetched before the dictionary is destroyed.
    auto state = [&] {
      vdict *dict = arguments({});
      vdictSet(dict, N("Operator"), vtextviewObject(v));
      vobjectQueryCommandDict(vtextviewObject(v), N(name), dict);
      // A query that gives no answer yields null, which equals neither On nor Off and so fails the
      // comparison. Names are compared by address, which relies on N returning the same pointer
      // for the same name.
      const void *answer = vdictContains(dict, N("Toggle")) ? vdictGet(dict, N("Toggle")) : nullptr;
      vdictDestroy(dict);
      return answer;
    };
    EXPECT_EQ(state(), N("Off"));
    ASSERT_EQ(issue(v, name), 1);
    EXPECT_EQ(state(), N("On"));
    // The second issue shows that the command flips the state; one that just set it would pass the
    // On check above but not the Off check below.
    ASSERT_EQ(issue(v, name), 1);
    EXPECT_EQ(state(), N("Off"));
  }
  // Invisibles and key codes share the text's View: one turns the other off.
  vtextview *v = editing("a|b");
  issue(v, "Show Invisibles");
  issue(v, "Show Key Code");
  // Key codes were turned on last, so the 2 that remains is their value.
  EXPECT_EQ(v->text->view, 2);
}

TEST_F(TextEditCommands, WithoutATextOrSelectionNothingIsHandled) {
  vtextview *bare = view();
  EXPECT_EQ(issueSelector(bare, vtextviewSELECT_SELECT_ALL), 0);
  // This view has a text but no selection, so it tests the second condition apart from the first.
  vtextview *noSelection = view();
  vtextviewSetText(noSelection, text("ab"));
  EXPECT_EQ(issueSelector(noSelection, vtextviewSELECT_SELECT_ALL), 0);
}

// The accepted range is -1024 to 1024 with both ends included: the first loop tries one step
// beyond each end, the second the ends themselves.
TEST_F(TextEditCommands, AnAmountOutOfRangeRaisesAndChangesNothing) {
  for (int amount : {-1025, 1025}) {
    vtextview *v = editing("a|b");
    // Becomes true only for an argument range exception. Another kind is discarded as well but
    // leaves this false, so the test still fails.
    bool raised = false;
    vexWITH_HANDLING {
      issue(v, "Shift", {{"Direction", "Right"}, {"Amount", amount}});
    } vexON_EXCEPTION {
      raised = vexFindException(&vexArgRangeClass) != nullptr;
      vexDISCARD();
    } vexEND_HANDLING;
    EXPECT_TRUE(raised) << amount;
    EXPECT_EQ(marked(v), "a|b");
    EXPECT_TRUE(groups().empty());
  }
  for (int amount : {-1024, 1024}) {
    vtextview *v = editing("a|b");
    issue(v, "Shift", {{"Direction", "Left"}, {"Amount", amount}});
    // A negative amount reverses the direction: Left by -1024 puts 1024 blanks before "ab". Left
    // by 1024 finds no blanks to remove and leaves "ab" as it is.
    EXPECT_EQ(plain(v), amount < 0 ? std::string(1024, ' ') + "ab" : "ab") << amount;
  }
}

// An input-method composition swallows every selector: handled, nothing
// done.
TEST_F(TextEditCommands, ACompositionSwallowsEverySelector) {
  vtextview *v = editing("ab|c");
  vtextviewSetInputEnabled(v, 1);
  show(v, 240, 160, true);
  // Start and update are called through the slots of the input object's class, so a composition
  // begins without a real input method.
  vclassGetSlot(v->input->input.instance.isa, vtextviewInputSLOT_START)(&v->input->input);
  const uint8_t attributes[] = {1, 2};
  // The text "xy" has two characters, and the attribute array holds a byte for each.
  const vtextviewCompositionUpdate update{0, 0, 2, 0, 0, "xy", 2, attributes};
  vclassGetSlot(v->input->input.instance.isa, vtextviewInputSLOT_UPDATE)(&v->input->input, &update);
  // Without an active composition the selectors would run normally, and the checks below would say
  // nothing about swallowing.
  ASSERT_TRUE(_vtextviewInputIsComposing(v));
  // Taken after the update, so the loop compares with the view as it stands during the
  // composition, not with the text it was made from.
  const std::string composing = marked(v);
  // Drops whatever was recorded while the composition was set up, so the final check covers the
  // selectors alone.
  groups().clear();
  // The list names int as its type so that the selector constants and the plain 99 can stand
  // together. Even 99 must come back as handled, because the composition answers before the
  // selector matters.
  for (int selector : std::initializer_list<int>{vdialogItemBEGIN, vdialogItemLEFT, vdialogItemCLEAR, vtextviewSELECT_SELECT_ALL,
                       vtextviewSELECT_DELETE_LINE, vtextviewSELECT_UPPER_CASE, vtextviewSELECT_SORT_LINES, 99}) {
    EXPECT_EQ(issueSelector(v, selector), 1) << selector;
    EXPECT_EQ(marked(v), composing) << selector;
  }
  EXPECT_TRUE(groups().empty());
}

}  // namespace
}  // namespace texteditest
