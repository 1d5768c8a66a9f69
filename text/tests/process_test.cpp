// Line processing: callbacks rewriting lines in batches (10,000 lines
// doubled), lines whose output exceeds the 8 K buffer, the callback's line
// count clamped, stopping, tab expansion and compression, and the
// rectangular operations built on it (deleting, inserting with padding,
// styling, copying) with the typing flag that decides when a rectangle is
// edited as one.
//
// Texts are measured with the layout font (letters 10 pixels wide, a blank
// 6 or what a case sets) and laid out by the text's own layout, so tabs go
// to the default ruler's stops, then to multiples of its "TabWidth".
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "text/tests/layout_test.h"
#include "window/tests/support/window_test.h"

namespace texttest {
namespace {

using wintest::N;

void setBlank(int pixels) { layoutfont::metrics().advance[' '] = layoutfont::px(pixels); }

int keepEveryTab(vtext *, ...) { return 1; }

vclass *keepingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vtextGetClass, 0, 0, "texttestKeeping", vclassSlot(vtextSLOT_KEEP_TAB_HOOK, keepEveryTab));
}

class ProcessTest : public LayoutTest {
 protected:
  vtext *makeOf(vclass *cls, const std::string &characters) {
    vtext *text = vtextCreate(cls);
    made.push_back(text);
    paste(text, 0, characters);
    return text;
  }
  // A ruler with the stops (pixels) and tab width (pixels, 0: absent)
  // made the text's default.
  static void setRuler(vtext *text, std::vector<int> stops, int width) {
    vtextRuler *ruler = newRuler();
    for (int stop : stops) addStop(ruler, stop);
    if (width) setFixed(ruler, vtextNAME_TAB_WIDTH, width);
    vtextSetDefaultRuler(text, ruler);
  }
  // Typing once anywhere clears the module's typing flag, after which
  // rectangles are edited as rectangles.
  void typeOnce() {
    vtext *scratch = make();
    vtextSelection *caret = vtextCreateSelection(scratch);
    vtextTypeChar(scratch, caret, 'x');
    vtextDestroySelection(scratch, caret);
  }
  // A registered rectangular selection over [start, end).
  static vtextSelection *rectangle(vtext *text, int32_t start, int32_t end) {
    vtextSelection *selection = vtextCreateSelection(text);
    vtextSetSelectionRange(text, selection, start, end);
    vtextSetSelectionMode(text, selection, vtextSELECTION_RECTANGULAR);
    return selection;
  }
};

// The callbacks of the cases, through one function pointer type.
std::function<int(const char *, int32_t, char *, int32_t *, vtextProcessState *)> body;
int callBody(const char *source, int32_t length, char *output, int32_t *count, vtextProcessState *state) {
  return body(source, length, output, count, state);
}

TEST_F(ProcessTest, TenThousandLinesAreDoubledInBatches) {
  std::string characters;
  for (int i = 0; i < 10000; ++i) characters += "line" + std::to_string(10000 + i) + "\n";  // 10 characters
  vtext *text = make(characters);
  int batches = 0;
  std::vector<int32_t> positions;
  body = [&](const char *source, int32_t length, char *output, int32_t *count, vtextProcessState *state) {
    if (*count < 2 * length) return ++batches, 1;
    std::memcpy(output, source, static_cast<size_t>(length));
    std::memcpy(output + length, source, static_cast<size_t>(length));
    *count = 2 * length;
    positions.push_back(state->position);
    return 0;
  };
  vtextProcessLines(text, nullptr, callBody, 0, 0);
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    std::string line = "line" + std::to_string(10000 + i);
    expected += line + line + "\n";
  }
  EXPECT_EQ(contents(text), expected);
  EXPECT_EQ(text->lineCount, 10001);
  // The buffer of 8192 bytes holds 431 doubled lines: a batch each time it fills.
  EXPECT_EQ(batches, 10000 / 431);
  // Each line (and the empty one after the last line end) is handed over
  // at the position its output takes in the result.
  ASSERT_EQ(positions.size(), 10001u);
  for (int i = 0; i < 10000; i += 997) EXPECT_EQ(positions[static_cast<size_t>(i)], 19 * i) << i;
}

// A line whose output alone exceeds the buffer gets a larger buffer instead
// of being offered again for ever.
TEST_F(ProcessTest, LinesOverTheBufferAreProcessedWhole) {
  struct Row {
    const char *name;
    std::string characters;
    int options;
    std::function<int(const char *, int32_t, char *, int32_t *, vtextProcessState *)> callback;
    std::string expected;
  };
  auto upper = [](const char *, int32_t length, char *output, int32_t *count, vtextProcessState *) {
    for (int32_t i = 0; i < length; ++i) output[i] = static_cast<char>(std::toupper(output[i]));
    *count = length;
    return 0;
  };
  auto twice = [](const char *source, int32_t length, char *output, int32_t *count, vtextProcessState *) {
    if (*count < 2 * length) return 1;
    std::memcpy(output, source, static_cast<size_t>(length));
    std::memcpy(output + length, source, static_cast<size_t>(length));
    *count = 2 * length;
    return 0;
  };
  const std::string k9(9000, 'q'), k5(5000, 'r'), k20(20000, 's');
  const Row rows[] = {
      {"9,000 characters edited in place", "ab\n" + k9 + "\ncd", vtextPROCESS_COPY_PART, upper,
       "AB\n" + std::string(9000, 'Q') + "\nCD"},
      {"5,000 characters doubled", k5 + "\nx", 0, twice, k5 + k5 + "\nxx"},
      {"20,000 characters doubled after a short line", "ab\n" + k20, 0, twice, "abab\n" + k20 + k20},
  };
  for (const Row &row : rows) {
    vtext *text = make(row.characters);
    body = row.callback;
    vtextProcessLines(text, nullptr, callBody, row.options, 0);
    EXPECT_EQ(contents(text), row.expected) << row.name;
  }
}

TEST_F(ProcessTest, TheCallbacksLineCountIsClampedToTheText) {
  vtext *text = make("one\ntwo\nthree");
  vtextSelection *selection = vtextCreateSelection(text);
  vtextSetSelectionRange(text, selection, 5, 5);
  struct Row {
    int32_t lines;
    const char *expected;
  };
  const Row rows[] = {{1000, "one\n[two]\n[three]"}, {2, "one\n[two]\n[three]"}, {1, "one\n[two]\nthree"},
                      {0, "one\ntwo\nthree"}, {-5, "one\ntwo\nthree"}};
  for (const Row &row : rows) {
    vtextSetSelectionRange(text, selection, 0, text->length);
    vtextDeleteSelection(text, selection);
    paste(text, 0, "one\ntwo\nthree");
    vtextSetSelectionRange(text, selection, 5, 5);
    body = [&](const char *source, int32_t length, char *output, int32_t *count, vtextProcessState *) {
      if (!source && !output) return *count = row.lines, 0;
      std::string bracketed = "[" + std::string(source, static_cast<size_t>(length)) + "]";
      std::memcpy(output, bracketed.data(), bracketed.size());
      *count = static_cast<int32_t>(bracketed.size());
      return 0;
    };
    vtextProcessLines(text, selection, callBody, vtextPROCESS_COUNT_LINES | vtextPROCESS_WHOLE_LINES, 0);
    EXPECT_EQ(contents(text), row.expected) << row.lines;
  }
  vtextDestroySelection(text, selection);
}

TEST_F(ProcessTest, StoppingDropsTheOutputSinceTheLastBatch) {
  for (int stop : {2, -1}) {
    vtext *text = make("aa\nbb\ncc\n");
    int lines = 0;
    body = [&](const char *, int32_t, char *output, int32_t *count, vtextProcessState *) {
      if (++lines == 2) return stop;
      output[0] = 'X';
      *count = 1;
      return 0;
    };
    vtextProcessLines(text, nullptr, callBody, 0, 0);
    EXPECT_EQ(contents(text), "aa\nbb\ncc\n") << stop;
    EXPECT_EQ(lines, 2) << stop;
  }
}

// A tab becomes (x of the next character - x of the tab) / the blank's
// advance blanks: from 10 to 40 with a 6-pixel blank, 5.
TEST_F(ProcessTest, TabsAreExpandedByTheBlanksAdvance) {
  struct Row {
    const char *name;
    vclass *(*cls)();
    std::string characters;
    int tabOptions;
    int blank;
    std::string expected;
  };
  const Row rows[] = {
      {"from 10 to 40", vtextGetClass, "a\tb", 0, 6, "a     b"},
      {"from 30 to 40", vtextGetClass, "abc\tb", 0, 6, "abc b"},
      {"less than a blank", vtextGetClass, "abc\tb", 0, 12, "abcb"},
      {"past the last stop, to 48", vtextGetClass, "abcd\tb", 0, 6, "abcd b"},
      {"a blank without width", vtextGetClass, "a\tb\tc", 0, 0, "a b c"},
      {"leading only: after a letter", vtextGetClass, "a\tb", vtextTABS_LEADING, 6, "a\tb"},
      {"leading only: at the start", vtextGetClass, "\tb", vtextTABS_LEADING, 6, "      b"},
      {"inside quotes", vtextGetClass, "'\t'\t", 0, 6, "'\t'       "},
      {"quotes taken as they are", vtextGetClass, "'\t'", vtextTABS_NO_QUOTES, 6, "'     '"},
      {"the hook keeps the tab", keepingClass, "a\tb", 0, 6, "a\tb"},
      {"the hook not asked", keepingClass, "a\tb", vtextTABS_NO_HOOK, 6, "a     b"},
  };
  for (const Row &row : rows) {
    setBlank(row.blank);
    vtext *text = makeOf(row.cls(), row.characters + "\n" + row.characters);
    setRuler(text, {40}, 48);
    vtextProcessLines(text, nullptr, nullptr, vtextPROCESS_DETAB, row.tabOptions);
    EXPECT_EQ(contents(text), row.expected + "\n" + row.expected) << row.name;
  }
}

TEST_F(ProcessTest, BlanksAreCompressedIntoTabsAtTheStops) {
  struct Row {
    const char *name;
    std::string characters;
    int tabOptions;
    int width;  // the ruler's "TabWidth", 0 for none
    std::string expected;
  };
  const std::string eight(8, ' ');
  const Row rows[] = {
      {"blanks to 48 and 96", eight + "xyz   w", 0, 48, "\txyz\tw"},
      {"leading only", eight + "xyz   w", vtextTABS_LEADING, 48, "\txyz   w"},
      {"blanks short of a stop", "  x", 0, 48, "  x"},
      {"a tab after blanks", "   \tx", 0, 48, "\tx"},
      {"inside quotes", "'" + eight + "'", 0, 48, "'" + eight + "'"},
      // A stored ruler may give no width: the default 48 holds.
      {"a tab width of 0", eight + "x", 0, 0, "\tx"},
  };
  for (const Row &row : rows) {
    vtext *text = makeOf(vtextGetClass(), row.characters);
    setRuler(text, {}, 0);
    if (!row.width)
      vtextSetAttribute(&text->defaultRuler->object, N("TabWidth"), nullptr, 0);
    vtextProcessLines(text, nullptr, nullptr, vtextPROCESS_ENTAB, row.tabOptions);
    EXPECT_EQ(contents(text), row.expected) << row.name;
  }
}

// Columns 2 to 5 (20 to 50 pixels) of three lines.
TEST_F(ProcessTest, DeletingARectangleRemovesTheSameColumnsOfEachLine) {
  typeOnce();
  vtext *text = make("0123456789\nabcdefghij\nABCDEFGHIJ\n");
  vtextSelection *selection = rectangle(text, 2, 27);
  vtextDeleteSelection(text, selection);
  EXPECT_EQ(contents(text), "0156789\nabfghij\nABFGHIJ\n");
  EXPECT_EQ(selection->start, 2);
  EXPECT_EQ(selection->end, 2);
  vtextDestroySelection(text, selection);
}

// A rectangle replaced before anything was typed in the module is a plain
// range (the typing flag starts set); after typing, a rectangle.
TEST_F(ProcessTest, TheTypingFlagDecidesWhenARectangleIsEditedAsOne) {
  const std::string characters = "0123456789\nabcdefghij\nABCDEFGHIJ\n";
  vtext *before = make(characters);
  vtextSelection *plain = rectangle(before, 2, 27);
  vtextReplaceSelection(before, plain, "X\nY\nZ", 5);
  EXPECT_EQ(contents(before), "01X\nY\nZFGHIJ\n");
  typeOnce();
  vtext *after = make(characters);
  vtextSelection *columns = rectangle(after, 2, 27);
  vtextReplaceSelection(after, columns, "X\nY\nZ", 5);
  EXPECT_EQ(contents(after), "01X56789\nabYfghij\nABZFGHIJ\n");
  vtextDestroySelection(before, plain);
  vtextDestroySelection(after, columns);
}

// A line shorter than the rectangle's left edge is padded with blanks of
// its font's blank (8 pixels when the blank has no width).
TEST_F(ProcessTest, InsertedLinesArePaddedToTheLeftEdge) {
  typeOnce();
  struct Row {
    int blank;
    const char *expected;
  };
  const Row rows[] = {{6, "01234X56789\nab     Y\nABCDEZFGHIJ"}, {0, "01234X56789\nab   Y\nABCDEZFGHIJ"}};
  for (const Row &row : rows) {
    setBlank(row.blank);
    vtext *text = make("0123456789\nab\nABCDEFGHIJ");
    vtextSelection *caret = rectangle(text, 5, 5);
    vtextReplaceSelection(text, caret, "X\nY\nZ\nW", 7);
    EXPECT_EQ(contents(text), row.expected) << row.blank;
    vtextDestroySelection(text, caret);
  }
}

// A line a chunk boundary ends has no line end: the next line is handed
// over at its own start, and a rectangle styles the same columns of both.
TEST_F(ProcessTest, LinesWithoutALineEndAreHandedOverAtTheirStarts) {
  vtext *text = make("0123456789");
  char *block = static_cast<char *>(vmemAlloc(11));
  std::memcpy(block, "abcdefghij", 10);
  vtextAppendBlock(text, block, 10, 11);
  vtextRecalc(text);
  ASSERT_EQ(text->lineCount, 2);
  vtextStyle *style = newStyle(text);
  vtextSelection *selection = rectangle(text, 2, 15);  // columns 2 to 5
  vtextApplyStyleToSelection(text, selection, style);
  vmemGuard<vtextRun *> runs(vtextGetStyleTags(text));
  std::vector<std::pair<int32_t, int32_t>> ranges;
  for (vtextRun **run = runs.get(); *run; ++run)
    ranges.emplace_back(vtextGetTagStart(&(*run)->tag), vtextGetTagEnd(&(*run)->tag));
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::pair<int32_t, int32_t>>{{2, 5}, {12, 15}}));
  vtextDestroySelection(text, selection);
  // Observing, then with the output buffer (the parts copied in unchanged).
  for (int options : {static_cast<int>(vtextPROCESS_OBSERVE), static_cast<int>(vtextPROCESS_COPY_PART)}) {
    std::vector<int32_t> positions;
    body = [&](const char *, int32_t length, char *, int32_t *count, vtextProcessState *state) {
      positions.push_back(state->position);
      *count = length;
      return 0;
    };
    vtextProcessLines(text, nullptr, callBody, options, 0);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 10})) << options;
    EXPECT_EQ(contents(text), "0123456789abcdefghij") << options;
  }
}

// Observing moves on by each line's own characters: expanding its tabs
// for the callback does not shift the lines handed over after it.
TEST_F(ProcessTest, ObservedLinesAreHandedOverAtTheirStartsWhateverTheirTabsExpandTo) {
  vtext *text = make("\tb\ncd\n");
  for (int options : {static_cast<int>(vtextPROCESS_OBSERVE),
                      static_cast<int>(vtextPROCESS_OBSERVE | vtextPROCESS_DETAB)}) {
    std::vector<int32_t> positions;
    body = [&](const char *, int32_t length, char *, int32_t *count, vtextProcessState *state) {
      positions.push_back(state->position);
      *count = length;
      return 0;
    };
    vtextProcessLines(text, nullptr, callBody, options, 0);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 3, 6})) << options;
    EXPECT_EQ(contents(text), "\tb\ncd\n") << options;
  }
}

// Removing a style from a rectangle takes it from the lines that have it
// and passes over a line without it (line 2 here); the lines are laid out
// again and the change announced once, so the table equals a full rebuild.
// A rectangle none of whose lines has the style lacks it, as a range does:
// No Applied Style, nothing announced.
TEST_F(ProcessTest, ARectangleLosesAStyleOnTheLinesThatHaveIt) {
  vtext *text = make("0123456789\nabcdefghij\nABCDEFGHIJ\n");
  vtextStyle *hidden = newStyle(text);
  vtextAttributesSetBoolean(&hidden->object, N("Hidden"), 1);
  vtextApplyStyleToRange(text, 2, 5, hidden);
  vtextApplyStyleToRange(text, 26, 27, hidden);  // "E": the rectangle's right edge moves to 40 pixels
  const double hiddenEnd = vfixedToDouble(text->firstChunk->lines[0].endX);
  vtextSelection *selection = rectangle(text, 2, 27);  // 20 to 40 pixels
  Spy spy(text);
  auto styleChanges = [&] {
    std::vector<std::string> out;
    for (const std::string &line : spy.log)
      if (line.rfind("style ", 0) == 0) out.push_back(line);
    return out;
  };
  EXPECT_EQ(raised([&] { vtextRemoveStyleFromSelection(text, selection, hidden); }), nullptr);
  EXPECT_EQ(styleChanges(), std::vector<std::string>{"style 2 27"}) << "the change is announced once";
  EXPECT_EQ(runRanges(text), std::vector<std::string>{}) << "lines 1 and 3 lost their runs";
  expectTablesRebuilt(text);
  EXPECT_GT(vfixedToDouble(text->firstChunk->lines[0].endX), hiddenEnd);
  spy.log.clear();
  EXPECT_EQ(raised([&] { vtextRemoveStyleFromSelection(text, selection, hidden); }), &vtextNoAppliedStyleClass);
  EXPECT_EQ(styleChanges(), std::vector<std::string>{});
  vtextDestroySelection(text, selection);
}

// A rectangular replace leaves the caret after the inserted characters: at
// the end of the part the last line took, wherever padding and the other
// lines put it (at + count would lie inside another line, or past the
// text's end when the text has fewer lines than the characters).
TEST_F(ProcessTest, ARectangularReplacePutsTheCaretAfterTheLastInsertedPart) {
  typeOnce();
  struct Row {
    const char *name;
    std::string characters;
    int32_t start, end;
    std::string inserted;
    std::string expected;
    char last;  // the last character inserted
  };
  const Row rows[] = {
      {"three lines", "0123456789\nabcdefghij\nABCDEFGHIJ\n", 2, 27, "X\nY\nZ", "01X56789\nabYfghij\nABZFGHIJ\n", 'Z'},
      {"padded", "0123456789\nab\nABCDEFGHIJ", 5, 5, "X\nY\nZ\nW", "01234X56789\nab     Y\nABCDEZFGHIJ", 'Z'},
      {"one line", "ab", 1, 1, "x\ny\nz", "axb", 'x'},
      {"two lines of one", "ab\ncd", 1, 1, "xy\n", "axyb\ncd", 'y'},
  };
  setBlank(6);
  for (const Row &row : rows) {
    vtext *text = make(row.characters);
    vtextSelection *selection = rectangle(text, row.start, row.end);
    vtextReplaceSelection(text, selection, row.inserted.data(), static_cast<int32_t>(row.inserted.size()));
    EXPECT_EQ(contents(text), row.expected) << row.name;
    const int32_t caret = static_cast<int32_t>(row.expected.rfind(row.last)) + 1;
    EXPECT_EQ(selection->start, caret) << row.name;
    EXPECT_EQ(selection->end, caret) << row.name;
    vtextDestroySelection(text, selection);
  }
}

TEST_F(ProcessTest, CopyingARectangleStopsWhenTheBufferIsFull) {
  vtext *text = make("0123456789\nabcdefghij\nABCDEFGHIJ");
  vtextSelection *selection = rectangle(text, 2, 30);  // columns 2 to 8
  struct Row {
    int32_t size;
    std::string expected;
  };
  // The parts need 7, 7 and 6 characters (a line end after all but the
  // last); one that does not fit is copied less one character.
  const Row rows[] = {{100, "234567\ncdefgh\nCDEFGH"}, {20, "234567\ncdefgh\nCDEFGH"}, {19, "234567\ncdefgh\nCDEF"},
                      {5, "2345"},  {1, ""}, {0, ""}};
  for (const Row &row : rows) {
    std::string buffer(120, '#');
    int32_t copied = vtextCopySelectionText(text, selection, buffer.data(), row.size);
    EXPECT_EQ(buffer.substr(0, static_cast<size_t>(copied)), row.expected) << row.size;
    EXPECT_EQ(buffer.substr(static_cast<size_t>(copied)), std::string(120 - static_cast<size_t>(copied), '#'))
        << row.size;
  }
  vtextDestroySelection(text, selection);
}

}  // namespace
}  // namespace texttest
