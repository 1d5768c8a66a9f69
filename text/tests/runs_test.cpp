// Runs anchored in the chunks: how they follow every kind of edit (fixed,
// ruler and style runs, emptied runs), their continuation records across
// chunks, adding twice, and the run iterator's active sets.
#include <algorithm>
#include <string>
#include <vector>

#include "text/tests/text_test.h"

namespace texttest {
namespace {

class RunsTest : public TextTest {
 protected:
  static vtextRun *addRun(vtext *text, const vname *kind, int32_t start, int32_t end, uint32_t flags = 0) {
    vtextRun *run = _vtextNewRun(text, kind);
    run->tag.startWord |= flags;
    run->tag.endWord |= flags;
    vtextSetTagRange(&run->tag, start, end);
    vtextAddTag(text, &run->tag);
    return run;
  }
  static void erase(vtext *text, int32_t start, int32_t end) {
    vtextSelection *selection = vtextCreateSelection(text);
    vtextSetSelectionRange(text, selection, start, end);
    vtextDeleteSelection(text, selection);
    vtextDestroySelection(text, selection);
  }
  // Every run, oldest first: "S[0,5)" for a style run, "R..." for a ruler run.
  static std::vector<std::string> runsOf(vtext *text) {
    std::vector<std::string> out;
    for (const std::string &range : runRanges(text)) out.push_back("S" + range);
    for (const std::string &range : runRanges(text, true)) out.push_back("R" + range);
    return out;
  }
  // Each chunk's references: "s" start, "e" end, "c" continuation, with offsets.
  static std::vector<std::string> listsOf(vtext *text) {
    std::vector<std::string> out;
    for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) {
      std::string list;
      for (int32_t i = 0; i < chunk->tagCount; ++i) {
        uint32_t word = *static_cast<uint32_t *>(chunk->tags[i]);
        list += std::string(list.empty() ? "" : " ") +
                (word & vtextTagCONTINUATION ? "c" : word & vtextTagSTART ? "s" : "e") +
                std::to_string(word & vtextTagOFFSET_MASK);
      }
      out.push_back(list);
    }
    return out;
  }
};

TEST_F(RunsTest, RunsFollowInsertionsAndDeletions) {
  // Lines start at 0, 5 and 10; line ends at 4, 9 and 14.
  const std::string base = "aaaa\nbbbb\ncccc\n";
  enum Kind { kStyle, kRuler };
  struct Row {
    Kind kind;
    uint32_t flags;
    int32_t start, end;
    int32_t at, count;  // count > 0 inserts at `at`; < 0 deletes [at, at - count)
    const char *result;  // "" when the run is gone
  };
  const uint32_t F = vtextTagFIXED, K = vtextTagKEEP_EMPTY;
  const Row rows[] = {
      // Insertion: typing at the end of a run grows it, at its start moves it.
      {kStyle, 0, 0, 5, 5, 1, "S[0,6)"},
      {kStyle, 0, 0, 5, 0, 1, "S[1,6)"},
      {kStyle, 0, 2, 8, 5, 3, "S[2,11)"},
      {kStyle, 0, 5, 8, 2, 1, "S[6,9)"},
      {kStyle, 0, 0, 2, 5, 1, "S[0,2)"},
      // A pending (empty) style grows over what is typed at it.
      {kStyle, 0, 3, 3, 3, 2, "S[3,5)"},
      // A fixed run never grows at its ends.
      {kStyle, F, 2, 3, 3, 1, "S[2,3)"},
      {kStyle, F, 2, 3, 2, 1, "S[3,4)"},
      {kStyle, F, 3, 3, 3, 2, "S[3,3)"},
      // A ruler keeps its start when text is inserted there.
      {kRuler, 0, 0, 5, 0, 2, "R[0,7)"},
      {kRuler, 0, 0, 5, 5, 1, "R[0,6)"},
      {kRuler, 0, 5, 10, 7, 2, "R[5,12)"},
      // Deleting [2, 8).
      {kStyle, 0, 4, 6, 2, -6, ""},
      {kStyle, K, 4, 6, 2, -6, "S[2,2)"},
      {kStyle, 0, 0, 10, 2, -6, "S[0,4)"},
      {kStyle, 0, 5, 12, 2, -6, "S[2,6)"},
      {kStyle, 0, 0, 5, 2, -6, "S[0,2)"},
      {kStyle, 0, 0, 8, 2, -6, "S[0,2)"},
      {kStyle, 0, 2, 12, 2, -6, "S[2,6)"},
      {kStyle, 0, 9, 12, 2, -6, "S[3,6)"},
      {kStyle, 0, 0, 1, 2, -6, "S[0,1)"},
      {kStyle, F, 4, 9, 2, -6, "S[2,3)"},
      {kStyle, F, 0, 5, 2, -6, "S[0,2)"},
      {kStyle, F, 2, 9, 2, -6, "S[2,3)"},
      // A ruler starting at a paragraph, the deletion from the middle of the
      // line before into its first line: it applies from the next line.
      {kRuler, 0, 5, 15, 2, -5, "R[4,10)"},
      // Deleting inside the ruler leaves its start.
      {kRuler, 0, 5, 15, 6, -2, "R[5,13)"},
      // A ruler that the deletion ends in reaches the end of the merged line.
      {kRuler, 0, 0, 5, 3, -4, "R[0,5)"},
      // Deleting a whole run's paragraphs leaves nothing.
      {kRuler, 0, 5, 10, 5, -5, ""},
  };
  for (const Row &row : rows) {
    vtext *text = make(base);
    addRun(text, row.kind == kStyle ? vtextStyleKind() : vtextRulerKind(), row.start, row.end, row.flags);
    if (row.count > 0)
      paste(text, row.at, std::string(static_cast<size_t>(row.count), 'x'));
    else
      erase(text, row.at, row.at - row.count);
    std::vector<std::string> expected;
    if (*row.result) expected.push_back(row.result);
    EXPECT_EQ(runsOf(text), expected) << "[" << row.start << "," << row.end << ") flags " << std::hex << row.flags
                                      << std::dec << ", edit " << row.count << " at " << row.at;
    vtextStyleRuler *record = text->styleRuler;
    EXPECT_EQ(record->styleRunCount + record->rulerRunCount, *row.result ? 1 : 0);
  }
}

TEST_F(RunsTest, ARunOverThreeChunksHasContinuationRecordsInTheFirstTwo) {
  vtext *text = make(lines(20000));
  ASSERT_EQ(chunkLengths(text).size(), 3u);
  const int32_t second = chunkLengths(text)[0], third = second + chunkLengths(text)[1];
  vtextRun *run = addRun(text, vtextStyleKind(), 100, third + 10);
  const std::string beyond0 = std::to_string(third + 10), beyond1 = std::to_string(third + 10 - second);
  EXPECT_EQ(listsOf(text), (std::vector<std::string>{"s100 c" + beyond0, "c" + beyond1, "e10"}));
  // Typing in the middle chunk moves the end; the records stay in place.
  paste(text, second + 5, "xy");
  EXPECT_EQ(vtextGetTagEnd(&run->tag), third + 12);
  EXPECT_EQ(runsOf(text), std::vector<std::string>{"S[100," + std::to_string(third + 12) + ")"});
  vtextRemoveTag(text, &run->tag);
  _vtextFreeRun(text, run);
  EXPECT_EQ(listsOf(text), (std::vector<std::string>{"", "", ""}));
}

TEST_F(RunsTest, RunsAcrossRebuiltChunksAreAnchoredAgain) {
  vtext *text = make(lines(20000));
  const int32_t second = chunkLengths(text)[0];
  addRun(text, vtextStyleKind(), 10, second + 10);
  addRun(text, vtextRulerKind(), second - 5, second + 100);
  // Deleting across the chunk boundary from the middle of a line: the
  // ruler then starts at the merged line's end.
  erase(text, second - 20, second + 20);
  const int32_t lineEnd = static_cast<int32_t>(contents(text).find('\n', static_cast<size_t>(second - 20)));
  ASSERT_GT(lineEnd, second - 20);
  auto expected = [&](int32_t shift) {
    return std::vector<std::string>{
        "S[" + std::to_string(10 + shift) + "," + std::to_string(second - 20 + shift) + ")",
        "R[" + std::to_string(lineEnd + shift) + "," + std::to_string(second + 60 + shift) + ")"};
  };
  EXPECT_EQ(runsOf(text), expected(0));
  // A large insertion before both splits the first chunk.
  paste(text, 5, lines(9000));
  EXPECT_GT(chunkLengths(text).size(), 3u);
  EXPECT_EQ(runsOf(text), expected(9000));
}

TEST_F(RunsTest, AddingATagTwiceRaisesStateAndChangesNothing) {
  vtext *text = make("hello world");
  vtextRun *run = addRun(text, vtextStyleKind(), 0, 5);
  const uint32_t serial = run->tag.serial;
  auto got = raisedWithMessage([&] { vtextAddTag(text, &run->tag); });
  EXPECT_EQ(got.first, &vexModuleStateClass);
  EXPECT_EQ(got.second, "_vtextAddTag -- tag has already been added.\n");
  EXPECT_EQ(run->tag.serial, serial);
  EXPECT_EQ(listsOf(text), std::vector<std::string>{"s0 e5"});
}

TEST_F(RunsTest, TheIteratorGivesTheActiveRunsNewestFirst) {
  vtext *text = make("0123456789abcdef");
  vtextRun *a = addRun(text, vtextStyleKind(), 0, 5);
  vtextRun *b = addRun(text, vtextStyleKind(), 5, 10);
  vtextRun *c = addRun(text, vtextStyleKind(), 2, 12);
  addRun(text, vtextStyleKind(), 7, 7);  // empty: never active
  addRun(text, vtextRulerKind(), 0, 16);  // another kind
  vtextRunIterator iterator;
  vtextRunIteratorInit(&iterator, text, vtextStyleKind(), 5);
  ASSERT_TRUE(vtextRunIteratorNext(&iterator));
  EXPECT_EQ(std::vector<vtextRun *>(iterator.runs, iterator.runs + iterator.count), (std::vector<vtextRun *>{c, b}))
      << "at 5 the run ending there is not active";
  std::vector<std::pair<int32_t, std::vector<vtextRun *>>> walk;
  while (vtextRunIteratorNext(&iterator))
    walk.push_back({iterator.position, std::vector<vtextRun *>(iterator.runs, iterator.runs + iterator.count)});
  vtextRunIteratorFree(&iterator);
  // The empty run's start and end at 7 come as two changes of one position.
  EXPECT_EQ(walk, (std::vector<std::pair<int32_t, std::vector<vtextRun *>>>{{7, {c, b}}, {10, {c}}, {12, {}}}));
  EXPECT_EQ(a->tag.serial, 1u);
}

// Starting iterators place after place, as layout does line by line, moves
// on from the previous start; every start must still give exactly the runs
// covering its place, also after the runs or characters change between two
// starts, past a chunk boundary, and with more runs active than a start
// remembers.
TEST_F(RunsTest, StartsPlaceAfterPlaceGiveTheRunsCoveringEachPlace) {
  vtext *text = make(lines(9000));
  ASSERT_EQ(chunkLengths(text).size(), 2u);
  const int32_t second = chunkLengths(text)[0];
  std::vector<vtextRun *> runs;
  auto add = [&](const vname *kind, int32_t start, int32_t end) { runs.push_back(addRun(text, kind, start, end)); };
  for (int32_t i = 0; i < 40; ++i) add(vtextStyleKind(), 3 * i, 3 * i + 2);  // short, one after another
  for (int32_t i = 0; i < 20; ++i) add(vtextStyleKind(), 50 + i, 90 + i);    // 20 overlapping
  add(vtextStyleKind(), 30, 30);                                             // empty
  add(vtextStyleKind(), 60, 60);                                             // empty, among the overlapping
  add(vtextRulerKind(), 10, 70);
  add(vtextStyleKind(), second - 20, second + 20);  // across the boundary
  add(vtextRulerKind(), 200, second + 5);
  auto covering = [&](const vname *kind, int32_t position) {
    std::vector<vtextRun *> out;
    for (vtextRun *run : runs)
      if (run->tag.kind == kind && vtextGetTagStart(&run->tag) <= position && position < vtextGetTagEnd(&run->tag))
        out.push_back(run);
    std::sort(out.begin(), out.end(), [](vtextRun *a, vtextRun *b) { return a->tag.serial > b->tag.serial; });
    return out;
  };
  auto started = [&](const vname *kind, int32_t position) {
    vtextRunIterator iterator;
    vtextRunIteratorInit(&iterator, text, kind, position);
    vtextRunIteratorNext(&iterator);
    std::vector<vtextRun *> out(iterator.runs, iterator.runs + iterator.count);
    vtextRunIteratorFree(&iterator);
    return out;
  };
  auto sweep = [&](int32_t from, int32_t to, int32_t step) {
    for (int32_t p = from; p != to; p += step)
      for (const vname *kind : {vtextStyleKind(), vtextRulerKind()}) {
        ASSERT_EQ(started(kind, p), covering(kind, p)) << "at " << p;
      }
  };
  sweep(0, 130, 1);
  sweep(129, -1, -1);
  sweep(second - 30, second + 30, 1);
  // Changes between two starts of one chunk, each followed by starts
  // further on.
  sweep(0, 40, 1);
  add(vtextStyleKind(), 45, 55);
  sweep(40, 60, 1);
  vtextRemoveTag(text, &runs[41]->tag);  // the second of the 20
  _vtextFreeRun(text, runs[41]);
  runs.erase(runs.begin() + 41);
  sweep(60, 80, 1);
  paste(text, 81, "xyz");
  sweep(80, 100, 1);
  erase(text, 100, 101);
  add(vtextStyleKind(), 145, 149);
  sweep(100, 151, 1);
  // Typing where no run lies only moves the later references: the run at
  // 145-149 now covers 150. Layout is held, so no start comes between.
  text->mode |= vtextMODE_SUSPENDED;
  paste(text, 125, "xyz");
  sweep(150, 160, 1);
  erase(text, 125, 128);
  sweep(140, 150, 1);
  vtextResumeRecalc(text);
}

TEST_F(RunsTest, ACopyHasTheSameRunsInSerialOrderWithItsOwnStyles) {
  vtext *text = make("aaaa\nbbbb\ncccc\n");
  vtextStyle *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
  style->flags |= vtextStyleOWNED;
  vtextAddStyle(text, style);
  vtextRuler *ruler = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
  ruler->flags |= vtextStyleOWNED;
  vtextAddRuler(text, ruler);
  vtextApplyStyleToRange(text, 6, 12, style);
  vtextApplyStyleToRange(text, 1, 3, style);
  vtextRun *fixed = _vtextModule()->lastStyleRun;
  fixed->tag.startWord |= vtextTagFIXED;
  fixed->tag.endWord |= vtextTagFIXED;
  vtextApplyRulerToLines(text, 2, 2, ruler);
  vtext *copy = reinterpret_cast<vtext *>(vobjectClone(&text->object));
  made.push_back(copy);
  EXPECT_EQ(runsOf(copy), runsOf(text));
  vtextRun **runs = vtextGetStyleTags(copy);
  EXPECT_EQ(vtextGetTagStart(&runs[0]->tag), 6) << "serial order kept";
  EXPECT_EQ(runs[0]->data, copy->styleRuler->styles[0]);
  EXPECT_NE(runs[0]->data, style);
  EXPECT_TRUE(runs[1]->tag.startWord & vtextTagFIXED);
  vmemFree(runs);
  // The copy's runs follow its own edits; the source's stay.
  paste(copy, 3, "x");  // at the fixed run's end: it does not grow
  EXPECT_EQ(runsOf(copy), (std::vector<std::string>{"S[7,13)", "S[1,3)", "R[6,10)"}));
  EXPECT_EQ(runsOf(text), (std::vector<std::string>{"S[6,12)", "S[1,3)", "R[5,9)"}));
}

// Runs over three chunks, some starting at a chunk's start, one empty, one
// spanning the chunks, both kinds, two starting at one place. The tag
// iterator visits the starts of the kind at or after a position in
// position order (at one place the newest first), across chunks.
TEST_F(RunsTest, TheTagIteratorVisitsStartsInPositionOrderAcrossChunks) {
  vtext *text = make(lines(20000));
  ASSERT_EQ(chunkLengths(text).size(), 3u);
  const int32_t second = chunkLengths(text)[0], third = second + chunkLengths(text)[1];
  const vname *style = vtextStyleKind(), *ruler = vtextRulerKind();
  struct Made {
    const vname *kind;
    int32_t start, end;
  };
  const Made runs[] = {{style, 0, 5},          {ruler, 3, third + 1}, {style, 40, 40},
                       {style, second, second + 9}, {style, second, second + 2}, {ruler, second + 1, third},
                       {style, third, 20000},  {style, 19999, 20000}};
  std::vector<vtextRun *> made;
  for (const Made &m : runs) made.push_back(addRun(text, m.kind, m.start, m.end));
  struct Row {
    int32_t position;
    const vname *kind;
    std::vector<int> visited;  // indices into runs
  };
  const Row rows[] = {
      {0, nullptr, {0, 1, 2, 4, 3, 5, 6, 7}},
      {0, style, {0, 2, 4, 3, 6, 7}},
      {0, ruler, {1, 5}},
      {4, nullptr, {2, 4, 3, 5, 6, 7}},  // a run that started before is not visited
      {40, style, {2, 4, 3, 6, 7}},     // the empty run at the position is
      {41, style, {4, 3, 6, 7}},
      {second, nullptr, {4, 3, 5, 6, 7}},
      {second + 1, nullptr, {5, 6, 7}},
      {third, ruler, {}},
      {third, style, {6, 7}},
      {20000, nullptr, {}},
  };
  for (const Row &row : rows) {
    vtextTagIterator iterator;
    vtextTagIteratorInit(&iterator, text, row.kind, row.position);
    std::vector<int> visited;
    while (vtextTagIteratorNext(&iterator)) {
      vtextRun *run = vtextTagIteratorGet(&iterator);
      visited.push_back(static_cast<int>(std::find(made.begin(), made.end(), run) - made.begin()));
    }
    EXPECT_EQ(vtextTagIteratorGet(&iterator), nullptr);
    EXPECT_EQ(visited, row.visited) << "from " << row.position << " " << (row.kind ? row.kind : "any");
  }
}

// Collecting into a fresh array: the runs active just before the position
// (only those ending by the limit with the flag), then those starting in
// [position, limit]; newest first when sorted; null and 0 when none; more
// than the first room of 10 grows the array.
TEST_F(RunsTest, CollectingSortedRunsNewestFirst) {
  vtext *text = make("0123456789abcdefghijklmnopqrstuvwxyz");
  const vname *style = vtextStyleKind();
  std::vector<vtextRun *> made = {addRun(text, style, 0, 10), addRun(text, style, 4, 6), addRun(text, style, 8, 20),
                                  addRun(text, style, 12, 12), addRun(text, vtextRulerKind(), 5, 15)};
  struct Row {
    const vname *kind;
    int32_t position, limit;
    int endsWithin, sort;
    std::vector<int> collected;
  };
  const Row rows[] = {
      // Unsorted: the active runs newest first, then the starts in order.
      {style, 5, 12, 0, 0, {1, 0, 2, 3}},
      {style, 5, 12, 0, 1, {3, 2, 1, 0}},
      {style, 5, 12, 1, 1, {3, 2, 1, 0}},
      {style, 9, 12, 1, 0, {0, 3}},  // [8,20) is active at 8 but ends past the limit
      {style, 9, 12, 0, 0, {2, 0, 3}},
      {nullptr, 5, 5, 0, 1, {4, 1, 0}},
      {style, 0, 3, 0, 1, {0}},
      {style, 21, 30, 0, 1, {}},
      {vtextRulerKind(), 16, 36, 0, 0, {}},
  };
  for (const Row &row : rows) {
    vtextRun **array = reinterpret_cast<vtextRun **>(1);
    int32_t count = vtextCollectTagsSorted(text, row.kind, row.position, row.limit, &array, row.endsWithin, row.sort);
    std::vector<int> collected;
    for (int32_t i = 0; i < count; ++i)
      collected.push_back(static_cast<int>(std::find(made.begin(), made.end(), array[i]) - made.begin()));
    if (!count) {
      EXPECT_EQ(array, nullptr);
    }
    vmemFree(array);
    EXPECT_EQ(collected, row.collected) << row.position << ".." << row.limit << " flag " << row.endsWithin
                                        << " sort " << row.sort;
  }
  // 25 runs: past the first room, all newest first.
  for (int32_t i = 0; i < 20; ++i) made.push_back(addRun(text, style, 30, 31));
  vtextRun **array = nullptr;
  int32_t count = vtextCollectTagsSorted(text, style, 0, 36, &array, 0, 1);
  ASSERT_EQ(count, 24);
  for (int32_t i = 1; i < count; ++i) EXPECT_GT(array[i - 1]->tag.serial, array[i]->tag.serial);
  EXPECT_EQ(array[0], made.back());
  vmemFree(array);
}

}  // namespace
}  // namespace texttest
