// Chunked storage and editing: chunk planning, growth, the range checks and
// limits of the edit operations, typing.
#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "text/tests/text_test.h"

namespace texttest {
namespace {

TEST_F(TextTest, NewTextHasOneEmptyChunkOfCapacity256) {
  vtext *text = make();
  EXPECT_EQ(text->length, 0);
  EXPECT_EQ(text->lineCount, 1);
  ASSERT_NE(text->firstChunk, nullptr);
  EXPECT_EQ(text->firstChunk->next, nullptr);
  EXPECT_EQ(text->firstChunk->capacity, 256);
  EXPECT_EQ(text->styleRuler, nullptr);
  EXPECT_EQ(vtextGetLineStart(text, 1), 0);
  EXPECT_EQ(vtextGetLineStart(text, 2), 0);
}

TEST_F(TextTest, PastesAreChunkedAfterLineEnds) {
  std::string noLineEnds(20000, 'x');
  struct Case {
    std::string characters;
    std::vector<int32_t> chunks;
  } cases[] = {
      {lines(20000), {7840, 7600, 4560}},
      {noLineEnds, {20000}},
      {lines(7680), {7680}},
      {lines(15360), {7760, 7600}},
      {lines(7681), {7680, 1}},
  };
  for (const Case &c : cases) {
    vtext *text = make(c.characters);
    EXPECT_EQ(chunkLengths(text), c.chunks) << c.characters.size();
    EXPECT_EQ(contents(text), c.characters);
    for (vtextChunk *chunk = text->firstChunk; chunk && chunk->next; chunk = chunk->next)
      EXPECT_EQ(chunk->characters[chunk->length - 1], '\n');
  }
}

TEST_F(TextTest, PlanningNeverRecordsABoundaryTwice) {
  // Short remainders and exact multiples of the target.
  for (int32_t total : {1, 2, 3, 4, 7680, 7681, 7683, 15360, 23040}) {
    std::string characters = lines(total, 40);
    vtextPiece piece{characters.data(), total, -1};
    std::vector<int32_t> boundaries(static_cast<size_t>(vtextPlanRoom(total)));
    int32_t count = vtextPlanChunks(make(), &piece, 1, boundaries.data(), static_cast<int32_t>(boundaries.size()));
    ASSERT_GE(count, 2);
    EXPECT_EQ(boundaries[0], total);
    EXPECT_EQ(boundaries[count - 1], 0);
    for (int32_t i = 1; i < count; ++i) EXPECT_LT(boundaries[i], boundaries[i - 1]) << total;
  }
}

TEST_F(TextTest, TypingIntoAFullChunkGrowsItBy512) {
  vtext *text = make(std::string(1, 'a'));
  vtextChunk *chunk = text->firstChunk;
  // 255 free bytes: the growth comes first.
  chunk->characters = static_cast<char *>(vmemRealloc(chunk->characters, 256));
  chunk->capacity = 256;
  std::string more(0, 'b');
  vtextSelection *caret = vtextCreateSelection(text);
  vtextSetSelectionRange(text, caret, 1, 1);
  vtextTypeChar(text, caret, 'b');
  EXPECT_EQ(chunk->capacity, 768);
  EXPECT_EQ(contents(text), "ab");
}

TEST_F(TextTest, EditsOutsideTheTextRaiseAndChangeNothing) {
  vtext *text = make("abc");
  vtextSelection bad;
  vtextInitSelection(text, &bad);
  struct Range {
    int32_t start, end;
  } ranges[] = {{-1, 0}, {2, 1}, {0, 4}, {4, 4}};
  for (const Range &r : ranges) {
    bad.start = r.start, bad.end = r.end, bad.length = r.end - r.start;
    EXPECT_EQ(raised([&] { vtextReplaceSelection(text, &bad, "x", 1); }), &vexArgRangeClass);
    EXPECT_EQ(raised([&] { vtextDeleteSelection(text, &bad); }), &vexArgRangeClass);
    EXPECT_EQ(raised([&] { vtextTypeChar(text, &bad, 'x'); }), &vexArgRangeClass);
    EXPECT_EQ(contents(text), "abc");
  }
  // The last valid range on each side.
  bad.start = 0, bad.end = 3, bad.length = 3;
  vtextReplaceSelection(text, &bad, "xy", 2);
  EXPECT_EQ(contents(text), "xy");
}

TEST_F(TextTest, TheLengthLimitHoldsOnBothSides) {
  _vtextSetLengthLimitForTests(10);
  vtext *text = make("12345678");
  vtextSelection at;
  vtextInitSelection(text, &at);
  at.start = at.end = 8;
  vtextReplaceSelection(text, &at, "90", 2);  // exactly the limit
  EXPECT_EQ(text->length, 10);
  at.start = at.end = 10;
  EXPECT_EQ(raised([&] { vtextReplaceSelection(text, &at, "x", 1); }), &vexModuleLimitClass);
  EXPECT_EQ(contents(text), "1234567890");
  char *block = static_cast<char *>(vmemAlloc(1));
  EXPECT_EQ(raised([&] { vtextAppendBlock(text, block, 1, 1); }), &vexModuleLimitClass);
  EXPECT_EQ(text->length, 10);
}

TEST_F(TextTest, AppendBlockChecksItsCapacity) {
  vtext *text = make();
  char *small = static_cast<char *>(vmemAlloc(2));
  EXPECT_EQ(raised([&] { vtextAppendBlock(text, small, 3, 2); }), &vexArgClass);
  char *block = static_cast<char *>(vmemAlloc(3));
  std::memcpy(block, "ab\n", 3);
  vtextAppendBlock(text, block, 3, 3);  // capacity equal to the count
  vtextRecalc(text);
  EXPECT_EQ(contents(text), "ab\n");
  EXPECT_EQ(text->lineCount, 2);
}

// Appending a block puts its chunk into the chunk index in place (the last
// chunk is found through the index, not by walking the chain), so a loader
// appending n blocks costs O(n log n), not O(n^2); the index stays right
// through the appends and across the rebuilds that give it more room.
TEST_F(TextTest, AppendedBlocksGoIntoTheChunkIndex) {
  vtext *text = make();
  std::string expected;
  for (int32_t k = 0; k < 200; ++k) {
    const std::string line = std::string(static_cast<size_t>(k % 7 + 1), static_cast<char>('a' + k % 26)) + "\n";
    char *block = static_cast<char *>(vmemAlloc(line.size() + 2));
    std::memcpy(block, line.data(), line.size());
    const int32_t at = text->length;
    vtextAppendBlock(text, block, static_cast<int32_t>(line.size()), static_cast<int32_t>(line.size() + 2));
    expected += line;
    ASSERT_NE(text->chunkIndex, nullptr) << "block " << k << ": the index was dropped";
    vtextChunk *chunk = vtextFindChunk(text, at);
    EXPECT_EQ(chunk->start, at) << k;
    EXPECT_EQ(chunk->next, nullptr) << k;
    EXPECT_EQ(chunk->characters, block) << k;
  }
  EXPECT_EQ(contents(text), expected);
  vtextRecalc(text);
  EXPECT_EQ(text->lineCount, 201);
  expectTablesRebuilt(text);
  int32_t position = 0;
  for (int32_t line = 1; line <= 200; ++line) {
    EXPECT_EQ(vtextGetLineStart(text, line), position) << line;
    position += (line - 1) % 7 + 2;
  }
}

// Edits that re-plan chunks (a delete across chunks, an insert that
// splits one) splice the new chunks into the index instead of dropping
// it: after each edit the kept index equals the chain as a rebuild would
// read it, and the text and line tables are right. The edits include the
// batches a line processing run makes, marching through the text.
TEST_F(TextTest, EditsThatReplanChunksKeepTheIndexAsARebuildWouldMakeIt) {
  std::string expected = lines(60000, 37);
  vtext *text = make(expected);
  vtextSelection *s = vtextCreateSelection(text);
  auto edit = [&](int32_t start, int32_t end, const std::string &with) {
    vtextSetSelectionRange(text, s, start, end);
    vtextReplaceSelection(text, s, with.data(), static_cast<int32_t>(with.size()));
    expected.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), with);
  };
  // A delete across the first chunk boundary: the index is kept.
  ASSERT_GT(chunkLengths(text).size(), 4u);
  vtextFindChunk(text, 0);
  const int32_t boundary = text->firstChunk->length;
  edit(boundary - 100, boundary + 100, "");
  ASSERT_NE(text->chunkIndex, nullptr) << "the delete dropped the index";
  EXPECT_TRUE(_vtextChunkIndexAgrees(text));
  // A large insert into the middle, which splits its chunk: kept too.
  edit(30000, 30000, lines(20000, 61));
  ASSERT_NE(text->chunkIndex, nullptr) << "the insert dropped the index";
  EXPECT_TRUE(_vtextChunkIndexAgrees(text));
  expectTablesRebuilt(text);

  uint32_t seed = 12345;
  auto next = [&](int32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(bound));
  };
  for (int round = 0; round < 60; ++round) {
    const int32_t length = text->length;
    const int32_t at = next(length + 1);
    switch (next(5)) {
      case 0: edit(at, std::min(length, at + next(20000)), ""); break;  // across chunks
      case 1: edit(at, at, lines(next(16000) + 1, next(90) + 2)); break;  // splits a chunk
      case 2: edit(at, std::min(length, at + next(8000)), lines(next(9000), 81)); break;
      case 3: edit(at, std::min(length, at + 3), "x\ny"); break;  // in place
      default: {
        // Batches of about 8 KB replaced by slightly longer ones, one after
        // the other, as a processing run puts them back.
        for (int32_t from = at, k = 0; k < 6 && from < text->length; ++k) {
          const int32_t to = std::min(text->length, from + 8192);
          std::string with = "    " + expected.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
          edit(from, to, with);
          from += static_cast<int32_t>(with.size());
          EXPECT_TRUE(_vtextChunkIndexAgrees(text)) << "round " << round << ", batch " << k;
        }
      }
    }
    ASSERT_TRUE(_vtextChunkIndexAgrees(text)) << "round " << round;
    ASSERT_EQ(text->length, static_cast<int32_t>(expected.size())) << "round " << round;
    // Look-ups through the kept index land where the characters are.
    const int32_t probe = next(text->length + 1);
    vtextChunk *chunk = vtextFindChunk(text, probe);
    EXPECT_LE(chunk->start, probe);
    EXPECT_TRUE(probe < chunk->start + chunk->length || !chunk->next) << "round " << round;
    if (round % 10 == 9) {
      EXPECT_EQ(contents(text), expected) << "round " << round;
      expectTablesRebuilt(text);
    }
  }
  EXPECT_EQ(contents(text), expected);
  expectTablesRebuilt(text);
}

TEST_F(TextTest, BackspaceAndDeleteTakeOneCharacter) {
  struct Case {
    int character;
    int32_t caret;
    std::string after;
    int32_t caretAfter;
  } cases[] = {{8, 5, "abcdfgh", 4}, {127, 5, "abcdegh", 5}, {8, 0, "abcdefgh", 0}, {127, 8, "abcdefgh", 8}};
  for (const Case &c : cases) {
    vtext *text = make("abcdefgh");
    vtextSelection *caret = vtextCreateSelection(text);
    vtextSetSelectionRange(text, caret, c.caret, c.caret);
    vtextTypeChar(text, caret, c.character);
    EXPECT_EQ(contents(text), c.after);
    EXPECT_EQ(caret->start, c.caretAfter);
  }
}

TEST_F(TextTest, AutoIndentCopiesTheLeadingBlanks) {
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"    text", "    text\n    "},
      {" \t x", " \t x\n \t "},
      {std::string(10000, ' ') + "x", std::string(10000, ' ') + "x\n" + std::string(10000, ' ')},
      {std::string(8191, ' '), std::string(8191, ' ') + "\n" + std::string(8191, ' ')},
      {std::string(8192, ' '), std::string(8192, ' ') + "\n" + std::string(8192, ' ')},
  };
  for (const Case &c : cases) {
    vtext *text = make(c.line);
    text->mode |= vtextMODE_AUTO_INDENT;
    vtextSelection *caret = vtextCreateSelection(text);
    vtextSetSelectionRange(text, caret, text->length, text->length);
    vtextTypeChar(text, caret, '\n');
    EXPECT_EQ(contents(text), c.expected);
  }
}

TEST_F(TextTest, OverstrikeReplacesExceptBeforeALineEndOrAtTheEnd) {
  struct Case {
    int32_t caret;
    std::string after;
  } cases[] = {{0, "xb\ncd"}, {2, "abx\ncd"}, {5, "ab\ncdx"}};
  for (const Case &c : cases) {
    vtext *text = make("ab\ncd");
    text->mode |= vtextMODE_OVERSTRIKE;
    vtextSelection *caret = vtextCreateSelection(text);
    vtextSetSelectionRange(text, caret, c.caret, c.caret);
    vtextTypeChar(text, caret, 'x');
    EXPECT_EQ(contents(text), c.after);
  }
}

TEST_F(TextTest, DeletingAcrossChunksJoinsAndLeavesNoEmptyChunkBeforeTheLast) {
  vtext *text = make(lines(20000));
  ASSERT_EQ(chunkLengths(text).size(), 3u);
  vtextSelection range;
  vtextInitSelection(text, &range);
  // The whole first chunk, ending at the second one's start.
  range.start = 0, range.end = 7840, range.length = 7840;
  vtextDeleteSelection(text, &range);
  EXPECT_EQ(contents(text), lines(20000).substr(7840));
  for (vtextChunk *chunk = text->firstChunk; chunk && chunk->next; chunk = chunk->next) EXPECT_GT(chunk->length, 0);
  // Across the middle of all chunks.
  range.start = 100, range.end = 12000, range.length = 11900;
  std::string expected = contents(text);
  expected.erase(100, 11900);
  vtextDeleteSelection(text, &range);
  EXPECT_EQ(contents(text), expected);
}

// Edits that re-plan chunks make their new chunks and join their
// characters before they change anything: with each of the edit's
// allocations refused in turn, the edit raises and the text keeps every
// character, its chunks and an index that agrees with them; once none is
// refused, the edit is done.
TEST_F(TextTest, AReplanningEditWithAnAllocationRefusedChangesNothing) {
  struct Case {
    const char *name;
    int32_t start, end;
    std::string with;
  } cases[] = {
      {"a delete across all chunks", 100, 12000, ""},
      {"a delete of the first chunk's end and the second's start", 7000, 9000, ""},
      {"an insert that splits its chunk", 5000, 5000, lines(9000, 61)},
  };
  for (const Case &c : cases) {
    const std::string original = lines(20000);
    std::string expected = original;
    expected.replace(static_cast<size_t>(c.start), static_cast<size_t>(c.end - c.start), c.with);
    bool refused = true;
    for (int skip = 0; refused && skip < 200; ++skip) {
      vtext *text = make(original);
      vtextSelection *s = vtextCreateSelection(text);
      vtextSetSelectionRange(text, s, c.start, c.end);
      vtextFindChunk(text, 0);  // the index is made
      const std::vector<int32_t> chunks = chunkLengths(text);
      platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
      const vexClass *got = raised(
          [&] { vtextReplaceSelection(text, s, c.with.data(), static_cast<int32_t>(c.with.size())); });
      refused = !platformTestFaultPending("HeapAlloc");
      platformTestClearFaults();
      if (refused) {
        EXPECT_NE(got, nullptr) << c.name << ", allocation " << skip;
        EXPECT_EQ(text->length, static_cast<int32_t>(original.size())) << c.name << ", allocation " << skip;
        EXPECT_TRUE(contents(text) == original) << c.name << ", allocation " << skip;
        EXPECT_EQ(chunkLengths(text), chunks) << c.name << ", allocation " << skip;
      } else {
        EXPECT_EQ(got, nullptr) << c.name;
        EXPECT_TRUE(contents(text) == expected) << c.name;
      }
      EXPECT_TRUE(_vtextChunkIndexAgrees(text)) << c.name << ", allocation " << skip;
      expectTablesRebuilt(text);
      vtextDestroySelection(text, s);
    }
    EXPECT_FALSE(refused) << c.name << ": more allocations than the test tries";
  }
}

}  // namespace
}  // namespace texttest
