// The keyword field: the word at the caret, quoting, completion against
// the keyword list, and, by scripted input in the Search dialog, the list
// following the typed word, Cmd+Space completing it and a double-clicked
// keyword going in at the caret.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "resource/prefs/vpref.h"
#include "server/tests/dialogs/search_fixture.h"
#include "view/list/vliststr.h"

namespace {

using namespace searchtest;

struct WordCase {
  const char *name;
  const char *text;
  int32_t position;
  const char *word;
  int32_t start;
  int quoted;
};

class WordAtCaret : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordAtCaret, FindsTheWordAroundThePosition) {
  const WordCase &c = GetParam();
  char word[kwsearchWORD_SIZE];
  std::memset(word, 'x', sizeof word);
  int32_t start = -1;
  int quoted = -1;
  kwsearchWordAt(c.text, static_cast<int32_t>(std::strlen(c.text)), c.position, word, &start, &quoted);
  EXPECT_STREQ(word, c.word);
  EXPECT_EQ(start, c.start);
  EXPECT_EQ(quoted, c.quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WordAtCaret,
    ::testing::Values(WordCase{"BetweenTheTwoOsAfterAParenthesis", "(foo", 3, "foo", 1, 0},
                      WordCase{"AtTheEnd", "print", 5, "print", 0, 0},
                      WordCase{"InTheMiddle", "print", 2, "print", 0, 0},
                      WordCase{"AtTheStart", "print", 0, "print", 0, 0},
                      WordCase{"SecondWord", "a foo", 4, "foo", 2, 0},
                      WordCase{"BeforeTheBlankAfterAWord", "foo bar", 3, "foo", 0, 0},
                      WordCase{"AfterATrailingBlank", "foo ", 4, "", 4, 0},
                      WordCase{"InLeadingBlanks", " x", 0, "", 1, 0},
                      WordCase{"Empty", "", 0, "", 0, 0},
                      // An odd number of quotes before the caret: the word runs
                      // to the next quote, blanks included.
                      WordCase{"AfterAnOpeningDoubleQuote", "\"page setup", 4, "page setup", 1, 1},
                      WordCase{"AfterAnOpeningQuoteLaterOn", "x 'a b", 6, "a b", 3, 1},
                      WordCase{"InsideClosedQuotes", "x \"a b\" c", 5, "a b", 3, 1},
                      WordCase{"AfterClosedQuotes", "x \"a b\" c", 9, "c", 8, 0},
                      WordCase{"PositionBelowTheText", "print", -7, "print", 0, 0},
                      WordCase{"PositionPastTheText", "a foo", 99, "foo", 2, 0}),
    [](const ::testing::TestParamInfo<WordCase> &info) { return info.param.name; });

TEST(WordAtCaretLimit, KeepsFortyNineCharactersAndANul) {
  for (int length : {48, 49, 50, 200}) {
    const std::string text(static_cast<size_t>(length), 'k');
    char word[kwsearchWORD_SIZE + 8];
    std::memset(word, 'x', sizeof word);
    int32_t start = -1;
    EXPECT_EQ(kwsearchWordAt(text.data(), length, length, word, &start, nullptr), length);
    EXPECT_EQ(std::strlen(word), static_cast<size_t>(std::min(length, kwsearchWORD_MAX))) << length;
    EXPECT_EQ(word[kwsearchWORD_SIZE], 'x') << "written past the buffer at " << length;
    EXPECT_EQ(start, 0);
  }
}

// A NUL in the text (typed or pasted; the query ends there) ends a word as
// a blank does, so the word answered is whole as a C string and its length
// is what it holds.
TEST(WordAtCaretNul, ANulEndsTheWordAsABlankDoes) {
  const struct {
    const char *name;
    std::string text;
    int32_t position;
    const char *word;
    int32_t start, full;
  } cases[] = {
      {"AfterTheNul", std::string("pr\0x", 4), 4, "x", 3, 1},
      {"BeforeTheNul", std::string("pr\0x", 4), 2, "pr", 0, 2},
      {"RightAfterTheNul", std::string("pr\0x", 4), 3, "x", 3, 1},
      {"LeadingNul", std::string("\0ab", 3), 3, "ab", 1, 2},
      {"InsideOpenQuotes", std::string("\"a b\0c", 6), 3, "a b", 1, 3},
      {"OnlyNuls", std::string("\0\0", 2), 2, "", 2, 0},
      {"OpenQuotesCaretPastANul", std::string("\"a\0", 3), 3, "a", 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char word[kwsearchWORD_SIZE];
    std::memset(word, 'x', sizeof word);
    int32_t start = -1;
    EXPECT_EQ(kwsearchWordAt(c.text.data(), static_cast<int32_t>(c.text.size()), c.position, word, &start, nullptr),
              c.full);
    EXPECT_STREQ(word, c.word);
    EXPECT_EQ(start, c.start);
  }
}

TEST(QuoteKeyword, QuotesWhatTheQuerySyntaxWouldSplit) {
  const struct {
    const char *keyword, *quoted;
  } cases[] = {
      {"plain", "plain"},
      {"Page Setup", "\"Page Setup\""},
      {"it's", "\"it's\""},
      {"(x)", "\"(x)\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"", ""},
  };
  for (const auto &c : cases) {
    char out[64];
    EXPECT_EQ(kwsearchQuoteKeyword(c.keyword, out, sizeof out), static_cast<int32_t>(std::strlen(c.quoted)));
    EXPECT_STREQ(out, c.quoted) << c.keyword;
  }
  // A short buffer gets what fits and its NUL.
  char small[4];
  EXPECT_EQ(kwsearchQuoteKeyword("Page Setup", small, sizeof small), 12);
  EXPECT_STREQ(small, "\"Pa");
}

class Completion : public SearchTest {
 protected:
  void TearDown() override {
    for (vliststr *l : lists) vlistDestroy(&l->list);
    SearchTest::TearDown();
  }
  vlist *listOf(std::vector<const char *> keywords) {
    vliststr *l = vliststrCreate();
    lists.push_back(l);
    vlistSetCount(&l->list, static_cast<int32_t>(keywords.size()), vlistROWS);
    vlistSetCount(&l->list, 1, vlistCOLUMNS);
    for (size_t i = 0; i < keywords.size(); ++i)
      vliststrSetCellString(l, static_cast<int32_t>(i), 0, vscribeLiteral(keywords[i]));
    return &l->list;
  }
  std::vector<vliststr *> lists;
};

TEST_F(Completion, CompletesOnlyTheOneKeywordTheWordBegins) {
  const struct {
    std::vector<const char *> keywords;
    const char *word;
    int completes;
    int32_t row;
  } cases[] = {
      {{"Printers", "Printing"}, "print", 0, -1},  // ambiguous
      {{"Printing"}, "print", 1, 0},
      {{"fonts", "Printing"}, "pr", 1, 1},
      {{"print", "Printing"}, "print", 0, -1},  // the word itself, a longer one next
      {{"Printing"}, "PRINTING", 1, 0},         // already whole
      {{"Printing"}, "printings", 0, -1},       // the keyword is shorter
      {{"Printing"}, "prx", 0, -1},             // not a prefix of the best match
      {{"Printing"}, "", 0, -1},
      {{}, "print", 0, -1},
  };
  for (const auto &c : cases) {
    int32_t row = -1;
    EXPECT_EQ(kwsearchCompletion(listOf(c.keywords), c.word, &row), c.completes) << c.word;
    EXPECT_EQ(row, c.row) << c.word;
  }
}

// ---- in the Search dialog -------------------------------------------------------------------------

class KeywordField : public SearchTest {
 protected:
  // The Search dialog over one document whose one topic has the keywords.
  vdialog *searchOver(const char *keywords) {
    std::string source = std::string("@document Keywords\n@topic 1 one One\n@keywords ") + keywords + "\nText.\n";
    // The command modifier is Control here, as the server's users set it.
    vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeLiteral("control"));
    const std::string name = "keywords" + std::to_string(++made);
    vdialog *d = openSearch({document(source.c_str(), name.c_str())});
    focusField();
    return d;
  }
  static void complete() { key(VK_SPACE, VK_CONTROL); }
  // Puts the characters in at the field's caret as typing does (the
  // scripted keyboard has no plain blank for text items).
  static void insert(const char *characters) {
    vtextReplaceSelection(vtextitemGetText(field()), vtextviewGetSelection(vtextitemView(field())), characters,
                          static_cast<int32_t>(std::strlen(characters)));
    dialogtest::settle();
  }
  int made = 0;
};

TEST_F(KeywordField, TheListFollowsTheTypedWord) {
  searchOver("fonts; Page Setup; paper; Printing");
  type("pa");
  EXPECT_EQ(fieldText(), "pa");
  EXPECT_EQ(selectedText(keywordView()), "Page Setup");
  type("p");
  EXPECT_EQ(selectedText(keywordView()), "paper");
  // No word at the caret, or a word matching nothing, unselects.
  insert(" ");
  EXPECT_EQ(selectedText(keywordView()), "(none)");
  type("z");
  EXPECT_EQ(selectedText(keywordView()), "(none)");
}

TEST_F(KeywordField, TheSameWordAgainLeavesTheList) {
  searchOver("fonts; Page Setup; paper; Printing");
  type("pap");
  ASSERT_EQ(selectedText(keywordView()), "paper");
  // Someone picks another row; moving the caret inside the same word
  // looks the same word up and leaves the list alone.
  vlist *list = vlistviewGetList(keywordView());
  vlistUnselectRange(list, vlistviewGetSelection(keywordView()), 0, 0, vlistGetRowCount(list), 1);
  vlistSelectRange(list, vlistviewGetSelection(keywordView()), 0, 0, 1, 1);
  key(VK_LEFT);
  EXPECT_EQ(kwsearchGetCaret(), 2);
  EXPECT_EQ(selectedText(keywordView()), "fonts");
  key(VK_END);
  type("e");
  EXPECT_EQ(selectedText(keywordView()), "paper");
}

TEST_F(KeywordField, CommandSpaceCompletesTheWord) {
  searchOver("Printing; fonts");
  type("print");
  const int beeps = platformTestBeepCount();
  complete();
  EXPECT_EQ(platformTestBeepCount(), beeps);
  // The typed part kept, the rest taken from the keyword; the caret after it.
  EXPECT_EQ(fieldText(), "printing");
  EXPECT_EQ(vtextviewGetSelection(vtextitemView(field()))->start, 8);
  insert(" ");
  type("fo");
  complete();
  EXPECT_EQ(fieldText(), "printing fonts");
}

TEST_F(KeywordField, CommandSpaceAfterANulCompletesTheWordAtTheCaret) {
  searchOver("Printing; xylophone");
  vtext *text = vtextitemGetText(field());
  vtextReplaceSelection(text, vtextviewGetSelection(vtextitemView(field())), "pr\0x", 4);
  dialogtest::settle();
  const int beeps = platformTestBeepCount();
  complete();
  EXPECT_EQ(platformTestBeepCount(), beeps);
  // The word at the caret is "x", after the NUL; the text before it stays.
  std::string whole(static_cast<size_t>(text->length), '\0');
  whole.resize(static_cast<size_t>(vtextCopyRange(text, 0, text->length, whole.data(), text->length)));
  EXPECT_EQ(whole, std::string("pr\0xylophone", 12));
  EXPECT_EQ(vtextviewGetSelection(vtextitemView(field()))->start, 12);
}

TEST_F(KeywordField, CommandSpaceBeepsWhenItCannotComplete) {
  const struct {
    const char *keywords, *typed;
  } cases[] = {
      {"Printing; Printers", "print"},  // ambiguous
      {"Printing", "prx"},              // no keyword begins so
      {"Printing", "q"},                // nothing in common
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keywords);
    searchOver(c.keywords);
    type(c.typed);
    const int beeps = platformTestBeepCount();
    complete();
    EXPECT_EQ(platformTestBeepCount(), beeps + 1);
    EXPECT_EQ(fieldText(), c.typed);
    issue(hsearchGetDialog(), "Close");
    dialogtest::settle();
  }
}

TEST_F(KeywordField, ADoubleClickedKeywordReplacesTheTypedPartQuoted) {
  vdialog *d = searchOver("fonts; Page Setup; paper; Printing");
  type("pa");
  vlist *list = vlistviewGetList(keywordView());
  int32_t row = -1;
  for (int32_t r = 0; r < vlistGetRowCount(list); ++r)
    if (std::string(vlistGetCellText(list, r, 0)) == "Page Setup") row = r;
  ASSERT_GE(row, 0);
  clickRow(d, keywordView(), row, 2);
  EXPECT_EQ(fieldText(), "\"Page Setup\" ");
  // The caret after the space; the field has the focus back.
  EXPECT_EQ(vtextviewGetSelection(vtextitemView(field()))->start, 13);
  EXPECT_EQ(vdialogGetFocus(d), vtextitemItem(field()));
  // Typing goes on after it.
  type("fo");
  EXPECT_EQ(fieldText(), "\"Page Setup\" fo");
  EXPECT_EQ(selectedText(keywordView()), "fonts");
}

TEST_F(KeywordField, LosingTheFocusKeepsTheSelectionStartAsTheCaret) {
  vdialog *d = searchOver("fonts; paper");
  type("fo");
  insert(" pa");
  ASSERT_EQ(fieldText(), "fo pa");
  ASSERT_EQ(kwsearchGetCaret(), 5);
  // A selection over "fo", then the caret recorded elsewhere: leaving the
  // field records the selection's start.
  vtext *text = vtextitemGetText(field());
  vtextSetSelectionRange(text, vtextviewGetSelection(vtextitemView(field())), 0, 2);
  dialogtest::settle();
  kwsearchSetCaret(field(), 5);
  vdialogSetFocus(d, vlistviewItem(keywordView()));
  dialogtest::settle();
  EXPECT_EQ(kwsearchGetCaret(), 0);
  // A keyword chosen now replaces the typed part before that caret: none.
  kwsearchInsertKeyword(field(), "fonts", kwsearchGetCaret());
  EXPECT_EQ(fieldText(), "fonts fo pa");
}

TEST_F(KeywordField, AKeywordThatDoesNotMatchGoesInBeforeTheWord) {
  searchOver("fonts; paper");
  type("xy");
  kwsearchInsertKeyword(field(), "fonts", 2);
  EXPECT_EQ(fieldText(), "fonts xy");
  vtextitemSetString(field(), "");
  kwsearchInsertKeyword(field(), "paper", 0);
  EXPECT_EQ(fieldText(), "paper ");
}

}  // namespace
