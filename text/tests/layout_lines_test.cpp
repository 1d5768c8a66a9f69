// Line tables over laid-out lines: hit-testing around a line end, the
// repair of a wrapped paragraph after typing (which lines it lays out
// again, and the changed-line mark), and a larger font in the middle chunk
// of three.
#include <algorithm>

#include "text/tests/layout_test.h"

namespace texttest {
namespace {

// A text class whose layout writes down the position of every line it is
// asked for.
std::vector<int32_t> &laidOut() {
  static std::vector<int32_t> positions;
  return positions;
}
vclass *loggingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vtextGetClass, 0, 0, "layoutLoggingText",
                         vclassSlot(vtextSLOT_LAYOUT_LINE,
                                    [](vtext *text, void *unused, const char *characters, int32_t *count,
                                       int32_t position, int continuation) {
                                      laidOut().push_back(position);
                                      return _vtextLayoutLineDefault(text, unused, characters, count, position,
                                                                     continuation);
                                    }));
}

class LayoutLinesTest : public LayoutTest {
 protected:
  // Wraps the text's lines at the right indent.
  void wrapAt(vtext *text, double right, double firstIndent = 0) {
    vtextSetDefaultRuler(text, wrapRuler(right, firstIndent));
  }
};

TEST_F(LayoutLinesTest, APositionPastTheMiddleOfTheLineEndIsAfterIt) {
  // "ab\n": a 0..10, b 10..20, the line end 20..23 (its middle 21.5).
  vtext *text = make("ab\ncd");
  const struct {
    int32_t x, position;
  } cases[] = {{-1, 0}, {0, 0}, {5, 0}, {6, 1}, {15, 1}, {16, 2}, {21, 2}, {22, 3}, {23, 3}, {1000, 3}};
  for (const auto &c : cases) EXPECT_EQ(vtextGetPositionAtOffset(text, 1, c.x, nullptr), c.position) << c.x;
  // The last line has no line end: past its middle is its end.
  EXPECT_EQ(vtextGetPositionAtOffset(text, 2, 15, nullptr), 4);
  EXPECT_EQ(vtextGetPositionAtOffset(text, 2, 16, nullptr), 5);
  EXPECT_EQ(vtextGetOffsetOfPosition(text, 2), 20);
  EXPECT_EQ(vtextGetOffsetOfPosition(text, 3), 0);
}

TEST_F(LayoutLinesTest, TypingInAWrappedParagraphRelaysToTheFirstUnchangedBreak) {
  // Ten lines of two words ("aaaa aaaa ", 92 pixels) wrapped at 100.
  std::string paragraph;
  for (int i = 0; i < 20; ++i) paragraph += "aaaa ";
  const struct {
    const char *name;
    int32_t at;
    const char *typed;
    std::vector<int32_t> relaid;  // the starts of the lines laid out again
    int32_t mark, lines;
  } cases[] = {
      {"in the fifth line: the fourth and the fifth", 42, "a", {30, 40}, 5, 10},
      {"in the first line: the first", 2, "a", {0}, 1, 10},
      {"a word too long for the line: every line after it, one more",
       42,
       "aaaaaa",
       {30, 40, 51, 61, 71, 81, 91, 101},
       11,
       11},
      {"a line end: the lines after it to the paragraph's end", 47, "\n", {30, 40, 48, 56, 66, 76, 86, 96}, 11, 11},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vtext *text = vtextCreate(loggingClass());
    made.push_back(text);
    wrapAt(text, 100);
    paste(text, 0, paragraph);
    ASSERT_EQ(text->lineCount, 10);
    laidOut().clear();
    paste(text, c.at, c.typed);
    EXPECT_EQ(laidOut(), c.relaid);
    EXPECT_EQ(vtextChangedLine, c.mark);
    EXPECT_EQ(text->lineCount, c.lines);
    expectTablesRebuilt(text);
  }
}

TEST_F(LayoutLinesTest, DeletingALineEndRelaysTheLineThatNoLongerStartsAParagraph) {
  // Wrapped at 100 with a first-line indent of 10: after the deletion the
  // first line still ends where the second began, but the second now
  // continues a paragraph and starts at the left indent.
  vtext *text = make("aaaa aaaa \nbbbb");
  wrapAt(text, 100, 10);
  ASSERT_EQ(lineStarts(text), (std::vector<int32_t>{0, 11}));
  vtextSelection *selection = vtextCreateSelection(text);
  vtextSetSelectionRange(text, selection, 10, 11);
  vtextDeleteSelection(text, selection);
  vtextDestroySelection(text, selection);
  EXPECT_EQ(lineStarts(text), (std::vector<int32_t>{0, 10}));
  vtextLineInfo info;
  vtextGetLineInfo(text, 2, &info);
  EXPECT_EQ(info.startX, 0);
  expectTablesRebuilt(text);
}

TEST_F(LayoutLinesTest, EditsInsideAStyleRunAreLaidOutWithItsStyle) {
  // The run is anchored again before the lines are repaired: the repaired
  // line keeps the run's 24-point height and widths.
  const struct {
    const char *name;
    int32_t at, deleted;
    const char *typed;
  } cases[] = {{"typing inside the run", 3, 0, "x"}, {"deleting inside the run", 3, 1, ""},
               {"typing at the run's end", 5, 0, "x"}, {"a paste re-chunking the text", 3, 0, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vtext *text = make("ab cdef\ngh");
    vtextStyle *big = newStyle(text);
    vtextStyleSetInteger(big, vtextGetName(vtextNAME_SIZE), 24);
    vtextApplyStyleToRange(text, 2, 5, big);
    std::string typed = c.typed ? c.typed : lines(9000);
    vtextSelection *selection = vtextCreateSelection(text);
    vtextSetSelectionRange(text, selection, c.at, c.at + c.deleted);
    vtextReplaceSelection(text, selection, typed.data(), static_cast<int32_t>(typed.size()));
    vtextDestroySelection(text, selection);
    vtextLineInfo info;
    vtextGetLineInfo(text, 1, &info);
    EXPECT_EQ(info.height, 26);
    expectTablesRebuilt(text);
  }
}

TEST_F(LayoutLinesTest, EditsThatReplanChunksLayOutOnlyTheLinesTheyTouch) {
  // Lines of 1 to 70 characters (some empty; wrapped into several lines
  // in some cases), a 24-point run over lines of the second chunk; edits
  // that re-plan the chunks around them. The paragraphs before the edited
  // one and after the first line end past the edit are taken over (only a
  // paragraph at a new chunk's start and the extra empty line are laid out
  // besides), and the tables equal a full rebuild.
  std::string characters;
  for (int i = 0; characters.size() < 24000; ++i)
    characters += std::string(static_cast<size_t>(i * 37 % 70), static_cast<char>('a' + i % 26)) + "\n";
  const std::string inserted = lines(9000) + "\nend";
  const struct {
    const char *name;
    int32_t at, deleted;
    bool insert, wrap;
  } cases[] = {
      {"an insert in the middle of a line", 8003, 0, true, false},
      {"an insert at a line's start", 0, 0, true, false},
      {"an insert before the text's last line end", 0, 0, true, false},
      {"a deletion across a chunk boundary, mid-line to mid-line", 6000, 3000, false, false},
      {"a deletion of whole lines across a chunk boundary", 0, 0, false, false},
      {"an insert in a wrapped paragraph", 8003, 0, true, true},
      {"a deletion across a chunk boundary in wrapped paragraphs", 6000, 3000, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vtext *text = vtextCreate(loggingClass());
    made.push_back(text);
    if (c.wrap) wrapAt(text, 300);
    paste(text, 0, characters);
    ASSERT_GE(chunkLengths(text).size(), 3u);
    vtextStyle *big = newStyle(text);
    vtextStyleSetInteger(big, vtextGetName(vtextNAME_SIZE), 24);
    vtextApplyStyleToRange(text, 9000, 9600, big);
    int32_t at = c.at, deleted = c.deleted;
    if (std::string(c.name).find("line's start") != std::string::npos) {
      at = vtextGetLineStart(text, vtextGetLineOfPosition(text, 8000) + 1);
    } else if (std::string(c.name).find("last line end") != std::string::npos) {
      at = text->length - 1;
    } else if (std::string(c.name).find("whole lines") != std::string::npos) {
      at = vtextGetLineStart(text, vtextGetLineOfPosition(text, 6000));
      deleted = vtextGetLineStart(text, vtextGetLineOfPosition(text, 9000)) - at;
    }
    const std::string before = contents(text);
    const std::string typed = c.insert ? inserted : "";
    laidOut().clear();
    vtextSelection *selection = vtextCreateSelection(text);
    vtextSetSelectionRange(text, selection, at, at + deleted);
    vtextReplaceSelection(text, selection, typed.data(), static_cast<int32_t>(typed.size()));
    vtextDestroySelection(text, selection);
    const std::vector<int32_t> relaid = laidOut();
    const std::string now = contents(text);
    ASSERT_EQ(now, before.substr(0, static_cast<size_t>(at)) + typed + before.substr(static_cast<size_t>(at + deleted)));
    expectTablesRebuilt(text);
    // What may be laid out again: the edited paragraph to the first line
    // end past the edit, a new chunk's first line, the extra empty line.
    size_t paragraph = before.rfind('\n', static_cast<size_t>(std::max(at - 1, 0)));
    int32_t from = at == 0 || paragraph == std::string::npos ? 0 : static_cast<int32_t>(paragraph) + 1;
    size_t after = now.find('\n', at + typed.size());
    int32_t to = after == std::string::npos ? text->length : static_cast<int32_t>(after) + 1;
    std::vector<int32_t> starts;
    for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) starts.push_back(_vtextChunkStart(text, chunk));
    size_t outside = 0;
    for (int32_t position : relaid) {
      bool allowed = (position >= from && position <= to) || position == text->length ||
                     std::find(starts.begin(), starts.end(), position) != starts.end();
      if (!allowed) ++outside;
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(relaid.size(), 0u);
  }
}

TEST_F(LayoutLinesTest, ALargerFontInTheMiddleChunkMovesTheLinesOfTheThird) {
  // 80-character lines of 790 pixels, wrapped at 1000: at 24 points a line
  // is 1580 pixels and takes two.
  vtext *text = make(lines(20000));
  ASSERT_EQ(chunkLengths(text).size(), 3u);
  wrapAt(text, 1000);
  vtextChunk *middle = text->firstChunk->next, *third = middle->next;
  int32_t lineCount = text->lineCount, thirdFirst = _vtextChunkFirstLine(text, third);
  int32_t at = _vtextChunkStart(text, third) + 400 + 7;
  int32_t caretLine = vtextGetLineOfPosition(text, at), caretLineStart = vtextGetLineStart(text, caretLine);
  // Five whole lines of the middle chunk.
  int32_t first = vtextGetLineOfPosition(text, _vtextChunkStart(text, middle) + 1000) + 1;
  int32_t from = vtextGetLineStart(text, first), to = vtextGetLineStart(text, first + 5);
  ASSERT_EQ(to - from, 400);
  ASSERT_EQ(vtextFindChunk(text, to), middle);
  vtextStyle *big = newStyle(text);
  vtextStyleSetInteger(big, vtextGetName(vtextNAME_SIZE), 24);
  vtextApplyStyleToRange(text, from, to, big);
  EXPECT_EQ(text->lineCount, lineCount + 5);
  EXPECT_EQ(_vtextChunkFirstLine(text, third), thirdFirst + 5);
  expectTablesRebuilt(text);
  // Typing in the third chunk repairs the line that holds the caret.
  EXPECT_EQ(vtextGetLineOfPosition(text, at), caretLine + 5);
  paste(text, at, "x");
  EXPECT_EQ(vtextChangedLine, caretLine + 5);
  EXPECT_EQ(vtextGetLineStart(text, caretLine + 5), caretLineStart);
  expectTablesRebuilt(text);
}

}  // namespace
}  // namespace texttest
