// Line tables and positions, selections and observers.
#include <functional>

#include "text/tests/text_test.h"

namespace texttest {
namespace {

// These tests drive a text through its line queries, its selections and its observers, and compare
// what comes back with values worked out by hand or recomputed from the characters. An edit first
// sets a selection's range and then replaces or deletes it, so one step exercises the characters,
// the line tables, the other selections and the notifications together. Several tests apply a list
// of edits to a single text, and there each entry builds on the result of the one before it, so
// entries cannot be reordered freely. Line numbers count from 1, positions and selection indexes
// from 0.
TEST_F(TextTest, LineQueriesOnSmallTexts) {
  vtext *text = make("ab\n");
  EXPECT_EQ(text->lineCount, 2);
  vtextLineInfo info;
  vtextGetLineInfo(text, 1, &info);
  EXPECT_EQ(info.start, 0);
  EXPECT_EQ(info.length, 3);
  EXPECT_EQ(info.height, 13);  // the test font's cell
  EXPECT_EQ(info.startsParagraph, 1);
  vtextGetLineInfo(text, 2, &info);
  EXPECT_EQ(info.start, 3);
  EXPECT_EQ(info.length, 0);
  vtextGetLineInfo(text, 3, &info);
  EXPECT_EQ(info.start, 3);
  vtextGetLineInfo(text, -1, &info);
  EXPECT_EQ(info.start, 0);
  EXPECT_EQ(vtextGetLineOfPosition(text, 3), 2);
  EXPECT_EQ(vtextGetLineOfPosition(text, 2), 1);
  EXPECT_EQ(vtextGetColumn(text, 2), 2);
  // The range 0..5 is cut to the two lines there are: 2 * 13 = 26.
  EXPECT_EQ(vtextGetLinesHeight(text, 0, 5), 26);
  EXPECT_EQ(vtextCountLinesInHeight(text, 1, 12), 0);
  EXPECT_EQ(vtextCountLinesInHeight(text, 1, 13), 1);
  EXPECT_EQ(vtextCountLinesInHeight(text, 2, -26), 2);
  int32_t first, last;
  vtextGetParagraphBounds(text, 3, &first, &last);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
}

// Each edit changes what the previous one left, so the tables are repaired again and again without
// a fresh start. The list passes through an empty text on the way.
TEST_F(TextTest, RepairedTablesEqualAFullRebuild) {
  struct Edit {
    int32_t start, end;
    std::string with;
  } edits[] = {
      {3, 3, "x"},     {3, 3, "\n"},   {0, 0, "\n\n"}, {5, 9, ""},     {2, 12, ""},   {11, 11, "a\nb"},
      {0, 22, ""},     {0, 0, "one"},  {3, 3, "\n"},   {4, 4, "tail"}, {3, 4, ""},    {0, 0, "\t\tz\n"},
      // A line end typed into the last line of a text ending in a line end:
      // the extra empty line at the end stays.
      {0, 99, "ab\ncdef\n"}, {5, 5, "\n"}, {9, 9, "g\n"}, {2, 3, ""},
  };
  vtext *text = make("ab\ncd ef\n\ngh\nij kl\nm");
  vtextSelection *selection = vtextCreateSelection(text);
  for (const Edit &e : edits) {
    // The end is cut to the text first and the start to that end, so start <= end holds for every
    // entry. {11, 11} meets a text of 10 characters and appends at 10; the following {0, 22} then
    // empties a text of 13.
    int32_t end = std::min(e.end, text->length), start = std::min(e.start, end);
    std::string before = contents(text);
    vtextSetSelectionRange(text, selection, start, end);
    vtextReplaceSelection(text, selection, e.with.data(), static_cast<int32_t>(e.with.size()));
    // The expected text is spliced from the copy taken before the edit, so the comparison does not
    // depend on how the text stores its characters.
    EXPECT_EQ(contents(text), before.substr(0, start) + e.with + before.substr(end));
    expectTablesRebuilt(text);
  }
}

TEST_F(TextTest, SelectLinesWithHow4LeavesOutOnlyALineEnd) {
  vtext *text = make("one\ntwo\nthree\nlast");
  vtextSelection *s = vtextCreateSelection(text);
  struct Case {
    int32_t first, last;
    int how;
    int32_t start, end;
  } cases[] = {
      {2, 3, 4, 8, 13},   // line 3 without its line end
      {2, 3, 0, 4, 14},   // lines 2 and 3 with it
      {4, 4, 4, 14, 18},  // the last line has no line end: nothing left out
      {2, 3, 2, 4, 8},
      {1, 4, 5, 0, 18},
  };
  for (const Case &c : cases) {
    vtextSelectLines(text, s, c.first, c.last, c.how);
    EXPECT_EQ(s->start, c.start) << c.how;
    EXPECT_EQ(s->end, c.end) << c.how;
  }
  vtext *ended = make("one\ntwo\n");
  vtextSelection *t = vtextCreateSelection(ended);
  vtextSelectLines(ended, t, 2, 2, 4);  // a last line with its line end
  EXPECT_EQ(t->start, 4);
  EXPECT_EQ(t->end, 7);
}

TEST_F(TextTest, SelectionRangesAndModes) {
  vtext *text = make("0123456789abcdefghij");
  vtextSelection *s = vtextCreateSelection(text);
  // Ends given in reverse are put in order, so start <= end holds and the length is 9 - 4 = 5.
  vtextSetSelectionRange(text, s, 9, 4);
  EXPECT_EQ(s->start, 4);
  EXPECT_EQ(s->end, 9);
  EXPECT_EQ(s->length, 5);
  vtextSetSelectionRange(text, s, -5, 99);  // clamped to the text
  EXPECT_EQ(s->start, 0);
  EXPECT_EQ(s->end, 20);
  vtextSetSelectionRange(text, s, 5, 8);
  // The range held when the mode is switched on becomes the part that is kept: 5..8 joined with
  // 2..3 gives 2..8. The range therefore has to be set before the mode.
  vtextSetSelectionMode(text, s, vtextSELECTION_EXTENDING);
  vtextSetSelectionRange(text, s, 2, 3);
  EXPECT_EQ(s->start, 2);
  EXPECT_EQ(s->end, 8);
  // An unknown mode raises and leaves the mode in force as it was.
  EXPECT_EQ(raised([&] { vtextSetSelectionMode(text, s, 2); }), &vexModuleUnimplementedClass);
  EXPECT_EQ(s->mode, vtextSELECTION_EXTENDING);
  // Table entries are reused from the start.
  vtextSelection *a = vtextCreateSelection(text), *b = vtextCreateSelection(text);
  vtextDestroySelection(text, a);
  vtextSelection *c = vtextCreateSelection(text);
  // s holds index 0, a had 1 and b has 2. The new selection fills the gap at 1, and b keeps its
  // index because entries are not moved up.
  EXPECT_EQ(c->index, 1);
  EXPECT_EQ(b->index, 2);
}

TEST_F(TextTest, OtherSelectionsFollowEdits) {
  vtext *text = make(std::string(30, 'x'));
  vtextSelection *edit = vtextCreateSelection(text);
  vtextSelection *range = vtextCreateSelection(text), *caretAt = vtextCreateSelection(text),
                 *caretAfter = vtextCreateSelection(text), *extending = vtextCreateSelection(text);
  vtextSetSelectionRange(text, range, 10, 20);
  vtextSetSelectionRange(text, caretAt, 10, 10);
  vtextSetSelectionRange(text, caretAfter, 11, 11);
  vtextSetSelectionRange(text, extending, 12, 20);
  // The range 12..20 is set first, since a range set in extending mode would be joined to the one
  // already held.
  vtextSetSelectionMode(text, extending, vtextSELECTION_EXTENDING);
  vtextSetSelectionRange(text, edit, 10, 10);
  // Three characters go in at 10. An end lying exactly at 10 stays and anything beyond moves by 3,
  // so 10..20 becomes 10..23 and the caret at 11 goes to 14. The edited selection itself ends up
  // behind the new text, at 13.
  vtextReplaceSelection(text, edit, "abc", 3);
  EXPECT_EQ(range->start, 10);
  EXPECT_EQ(range->end, 23);
  EXPECT_EQ(caretAt->start, 10);
  EXPECT_EQ(caretAt->end, 10);
  EXPECT_EQ(caretAfter->start, 14);
  EXPECT_EQ(edit->start, 13);
  // Deleting 10..15: 10..23 -> 10..18; 15..23 (extending) -> 10..18 exactly.
  vtextSetSelectionRange(text, caretAfter, 11, 14);
  vtextSetSelectionRange(text, edit, 10, 15);
  vtextDeleteSelection(text, edit);
  EXPECT_EQ(range->start, 10);
  EXPECT_EQ(range->end, 18);
  // 11..14 lies wholly inside the deleted 10..15, so both its ends fall to 10 and it becomes a
  // caret.
  EXPECT_EQ(caretAfter->start, 10);
  EXPECT_EQ(caretAfter->end, 10);
  EXPECT_EQ(extending->start, 10);
  EXPECT_EQ(extending->end, 18);
}

TEST_F(TextTest, SpyHearsEditsInOrder) {
  vtext *text = make("abcdef");
  vtextSelection *edited = vtextCreateSelection(text), *moved = vtextCreateSelection(text),
                 *still = vtextCreateSelection(text);
  vtextSetSelectionRange(text, moved, 4, 5);
  vtextSetSelectionRange(text, still, 0, 1);
  vtextSetSelectionRange(text, edited, 2, 2);
  // The spy is attached after the ranges are set, so the setup leaves nothing in its log.
  Spy spy(text);
  // The position in this list gives the number in the log: edited is s0, moved is s1, still is s2.
  spy.names = {edited, moved, still};
  vtextReplaceSelection(text, edited, "XY", 2);
  // Selections are reported with 0 before the change and with 1 after it. The first round names
  // all three; the second leaves out s2, whose range 0..1 the insertion at 2 does not touch.
  std::vector<std::string> inserted = {
      "selection s0 0 2..2", "selection s1 0 4..5", "selection s2 0 0..1", "will insert 2 2",
      "selection s0 1 4..4", "selection s1 1 6..7", "inserted 2 2"};
  EXPECT_EQ(spy.log, inserted);
  spy.log.clear();
  vtextSetSelectionRange(text, edited, 1, 3);
  // Setting the range is itself heard by observers, so the log is emptied again to leave just the
  // deletion.
  spy.log.clear();
  vtextDeleteSelection(text, edited);
  // A deletion carries its count as a negative number: two characters removed at 1 read as 1 -2.
  std::vector<std::string> deleted = {
      "selection s0 0 1..3", "selection s1 0 6..7", "selection s2 0 0..1", "will delete 1 -2",
      "selection s0 1 1..1", "selection s1 1 4..5", "deleted 1 -2"};
  EXPECT_EQ(spy.log, deleted);
  // Overstrike's widening is not heard.
  text->mode |= vtextMODE_OVERSTRIKE;
  vtextSetSelectionRange(text, edited, 0, 0);
  spy.log.clear();
  // Typing over a character runs as a full deletion followed by a full insertion, each with its
  // own before and after rounds. s2 is reported after the deletion, which shrinks it from 0..1 to
  // 0..0, but not after the insertion at 0, which leaves it there.
  vtextTypeChar(text, edited, 'Z');
  std::vector<std::string> overstrike = {
      "selection s0 0 0..1", "selection s1 0 4..5", "selection s2 0 0..1", "will delete 0 -1",
      "selection s0 1 0..0", "selection s1 1 3..4", "selection s2 1 0..0", "deleted 0 -1",
      "selection s0 0 0..0", "selection s1 0 3..4", "selection s2 0 0..0", "will insert 0 1",
      "selection s0 1 1..1", "selection s1 1 4..5", "inserted 0 1"};
  EXPECT_EQ(spy.log, overstrike);
  EXPECT_EQ(contents(text), "ZYcdef");
}

TEST_F(TextTest, ObserverTableAndMuting) {
  vtext *text = make();
  vtextObserver *a = reinterpret_cast<vtextObserver *>(vinstanceCreate(vtextObserverGetClass()));
  vtextObserver *b = reinterpret_cast<vtextObserver *>(vinstanceCreate(vtextObserverGetClass()));
  vtextAddObserver(text, a);
  EXPECT_EQ(text->observers[1], a);
  vtextAddObserver(text, b);
  EXPECT_EQ(text->observers[2], b);
  vtextRemoveObserver(text, a);
  // A second removal is an error that raises, not a call that quietly does nothing.
  EXPECT_EQ(raised([&] { vtextRemoveObserver(text, a); }), &vtextObserverAlreadyRemovedClass);
  {
    Spy spy(text);
    EXPECT_EQ(text->observers[1], spy.observer);  // the free entry nearest the end
    // The flag is tested with two view changes, 1 while muted and back to 0 afterwards, so both
    // calls have something to report and only the flag decides what is heard.
    spy.observer->flags |= vtextObserverMUTED;
    vtextSetView(text, 1);
    EXPECT_TRUE(spy.log.empty());
    spy.observer->flags &= ~vtextObserverMUTED;
    vtextSetView(text, 0);
    EXPECT_EQ(spy.log, (std::vector<std::string>{"recalculated", "style 0 0"}));
  }
  // b leaves the table before it is destroyed, so the text keeps no pointer to a dead observer. a
  // was removed earlier. Neither is flagged as owned, so the test destroys both.
  vtextRemoveObserver(text, b);
  vinstanceDestroy(&a->object.instance);
  vinstanceDestroy(&b->object.instance);
}

// Both tables fill to their limits (a selection keeps its index in a signed
// 16-bit field, so 32768 selections; 65535 observer entries, entry 0 unused);
// one more raises Module/Limit with the table unchanged, and a freed entry
// is taken again.
TEST_F(TextTest, FullTablesRaiseModuleLimit) {
  vtext *text = make("abc");
  std::vector<vtextSelection *> selections;
  for (int32_t i = 0; i < vtextMAX_SELECTIONS; ++i) selections.push_back(vtextCreateSelection(text));
  EXPECT_EQ(text->selectionCount, vtextMAX_SELECTIONS);
  EXPECT_EQ(selections.back()->index, vtextMAX_SELECTIONS - 1);
  // The failed creation must not leave a half-made entry behind, which is why the count is checked
  // again after it.
  EXPECT_EQ(raised([&] { vtextCreateSelection(text); }), &vexModuleLimitClass);
  EXPECT_EQ(text->selectionCount, vtextMAX_SELECTIONS);
  vtextDestroySelection(text, selections[5]);
  vtextSelection *again = vtextCreateSelection(text);
  EXPECT_EQ(again->index, 5);
  EXPECT_EQ(text->selections[5], again);
  // selections[5] still holds the pointer destroyed above and must not be destroyed twice. The
  // selection that took over its entry stays for the edit at the end.
  for (vtextSelection *selection : selections)
    if (selection != selections[5]) vtextDestroySelection(text, selection);

  auto observer = [] {
    vtextObserver *made = reinterpret_cast<vtextObserver *>(vinstanceCreate(vtextObserverGetClass()));
    // An owned observer is destroyed along with the text, so the test need not keep the thousands
    // it makes.
    made->flags = vtextObserverOWNED;
    return made;
  };
  // Counting starts at 1 because entry 0 is unused: 65534 observers are added, and observerCount,
  // which includes entry 0, reads 65535.
  for (int32_t i = 1; i < vtextMAX_TABLE_ENTRIES; ++i) vtextAddObserver(text, observer());
  EXPECT_EQ(text->observerCount, vtextMAX_TABLE_ENTRIES);
  vtextObserver *extra = observer();
  EXPECT_EQ(raised([&] { vtextAddObserver(text, extra); }), &vexModuleLimitClass);
  EXPECT_EQ(text->observerCount, vtextMAX_TABLE_ENTRIES);
  vtextRemoveObserver(text, text->observers[7]);
  // The refused observer is still intact after the failure, and the same object is accepted once
  // entry 7 is free.
  vtextAddObserver(text, extra);
  EXPECT_EQ(text->observers[7], extra);
  vtextReplaceSelection(text, again, "x", 1);  // every observer hears it
  EXPECT_EQ(contents(text), "xabc");
}

// An observer that removes the next observer of the table when it hears
// an insertion: the removed one is skipped.
TEST_F(TextTest, AnObserverRemovedDuringANotificationIsSkipped) {
  vtext *text = make();
  // Both are static because the slot's function has no captures and can reach only statics.
  static vtextObserver *victim;
  static vclass *remover = nullptr;
  vclassBuildOnce(&remover, vtextObserverGetClass, 0, 0, "texttestRemover",
                  vclassSlot(vtextObserverSLOT_INSERTED, [](vobject *self, int32_t, int32_t) {
                    if (victim) vtextRemoveObserver(reinterpret_cast<vtextObserver *>(self)->text, victim);
                    // Cleared so that a later insertion does not remove the same observer again,
                    // which would raise.
                    victim = nullptr;
                  }));
  vtextObserver *first = reinterpret_cast<vtextObserver *>(vinstanceCreate(remover));
  first->flags = vtextObserverOWNED;
  // Added before the spy, so it stands earlier in the table and hears the insertion first.
  vtextAddObserver(text, first);
  Spy spy(text);
  victim = spy.observer;
  paste(text, 0, "a");
  // Only the notice after the insertion must be missing. The spy is still in the table when the
  // insertion is announced, so its log may hold earlier notices.
  for (const std::string &line : spy.log) EXPECT_NE(line, "inserted 0 1");
}

TEST_F(TextTest, DestroyingATextDestroysOwnedObserversAfterTellingThem) {
  vtext *text = vtextCreate(vtextGetClass());
  Spy spy(text);
  vtextObserver *kept = reinterpret_cast<vtextObserver *>(vinstanceCreate(vtextObserverGetClass()));
  // Not flagged as owned, so destroying the text leaves it alive for the test to destroy.
  vtextAddObserver(text, kept);
  vtextDestroy(text);
  EXPECT_EQ(spy.log.back(), "destroyed");
  EXPECT_EQ(kept->text, text);  // a stale text: its owner drops it
  vinstanceDestroy(&kept->object.instance);
}

TEST_F(TextTest, CopyDuplicatesCharactersAndLines) {
  vtext *source = make(lines(20000));
  vtext *copy = make();
  vobjectCopy(&source->object, &copy->object);
  EXPECT_EQ(contents(copy), contents(source));
  EXPECT_EQ(copy->lineCount, source->lineCount);
  EXPECT_EQ(chunkLengths(copy), chunkLengths(source));
  // Each copied chunk must point back to the copy; a pointer carried over from the source would
  // tie the two texts together.
  for (vtextChunk *chunk = copy->firstChunk; chunk; chunk = chunk->next) EXPECT_EQ(chunk->text, copy);
}

// Edits in place inside one chunk leave the later chunks' records behind;
// look-ups, line queries and the accessors see them moved all the same,
// running or suspended.
TEST_F(TextTest, EditsInsideOneChunkMoveTheLaterChunksForEveryQuery) {
  struct Edit {
    int32_t at, deleted;
    std::string with;
    bool suspended;
  } edits[] = {
      {100, 0, "x", false},        {100, 0, "\n", false},        {79, 1, "", false},          // the first chunk
      {8000, 0, "ab\ncd\n", false}, {8002, 3, "", false},                                     // the second
      {200, 0, "\n\n\n", true},    {300, 2, "", true},           {16000, 0, "q\n", false},    // suspended, then a later one
  };
  vtext *text = make(lines(30000));
  ASSERT_EQ(chunkLengths(text).size(), 4u);
  vtextSelection *selection = vtextCreateSelection(text);
  for (const Edit &e : edits) {
    // Suspended edits check only the chunks' starts before recalculation resumes. The line checks
    // are left to the edits made while running, the last of which comes after two suspended ones.
    if (e.suspended) text->mode |= vtextMODE_SUSPENDED;
    std::string before = contents(text);
    vtextSetSelectionRange(text, selection, e.at, e.at + e.deleted);
    vtextReplaceSelection(text, selection, e.with.data(), static_cast<int32_t>(e.with.size()));
    std::string now = contents(text);
    ASSERT_EQ(now, before.substr(0, e.at) + e.with + before.substr(e.at + e.deleted));
    // If an edit split or joined chunks, their records would be written anew and the case this
    // test is about would not arise.
    ASSERT_EQ(chunkLengths(text).size(), 4u) << "the edit was in place";
    int32_t start = 0;
    for (vtextChunk *chunk = text->firstChunk; chunk; start += chunk->length, chunk = chunk->next) {
      // The expected start is the sum of the lengths before the chunk, so it does not rely on any
      // stored start.
      EXPECT_EQ(_vtextChunkStart(text, chunk), start);
      EXPECT_EQ(vtextFindChunk(text, start), chunk);
    }
    if (e.suspended) {
      vtextResumeRecalc(text);
      continue;
    }
    // The line starts are derived from the characters alone: 0, then the position after every line
    // end. "ab\n" would give 0 and 3, the last being the empty line at the end.
    std::vector<int32_t> starts{0};
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i] == '\n') starts.push_back(static_cast<int32_t>(i + 1));
    ASSERT_EQ(text->lineCount, static_cast<int32_t>(starts.size()));
    for (int32_t line = 1; line <= text->lineCount; ++line) {
      int32_t at = starts[static_cast<size_t>(line - 1)];
      EXPECT_EQ(vtextGetLineStart(text, line), at) << line;
      EXPECT_EQ(vtextGetLineOfPosition(text, at), line) << line;
      if (at > 0) {
        EXPECT_EQ(vtextGetLineOfPosition(text, at - 1), line - 1) << line;
      }
    }
    expectTablesRebuilt(text);
  }
}

// A text asked for many line starts answers them from an array of every
// line's start; whatever changes the text, its chunks or its line tables,
// the answers stay those of its tables.
TEST_F(TextTest, LineStartsAskedOftenFollowEveryChange) {
  vtext *text = make(lines(30000));
  // Uses a selection of its own and destroys it, so no selections pile up on the text from one
  // change to the next.
  auto remove = [](vtext *t, int32_t from, int32_t to) {
    vtextSelection *selection = vtextCreateSelection(t);
    vtextSetSelectionRange(t, selection, from, to);
    vtextDeleteSelection(t, selection);
    vtextDestroySelection(t, selection);
  };
  // The changes add up on one text, and their order matters: the last entry resumes what the one
  // before it suspended. The first entry changes nothing and checks the untouched text.
  const struct {
    const char *name;
    std::function<void(vtext *)> change;
  } changes[] = {
      {"nothing", [](vtext *) {}},
      {"a letter typed in place", [](vtext *t) { paste(t, 100, "x"); }},
      {"a line end typed in place", [](vtext *t) { paste(t, 100, "\n"); }},
      {"a deletion inside a chunk", [&](vtext *t) { remove(t, 50, 60); }},
      {"an insertion that plans chunks again", [](vtext *t) { paste(t, 8000, lines(9000, 30)); }},
      {"a deletion across chunks", [&](vtext *t) { remove(t, 7000, 9000); }},
      {"a block appended",
       [](vtext *t) {
         const std::string block = lines(400);
         // The block is allocated with vmemAlloc and is not freed here after it is handed to the
         // text.
         char *buffer = static_cast<char *>(vmemAlloc(block.size()));
         std::memcpy(buffer, block.data(), block.size());
         vtextAppendBlock(t, buffer, static_cast<int32_t>(block.size()), static_cast<int32_t>(block.size()));
         vtextRecalc(t);
       }},
      {"lines wrapped by the ruler",
       [](vtext *t) {
         auto *ruler = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
         ruler->flags |= vtextStyleOWNED;
         vtextSetAttribute(&ruler->object, vtextGetName(vtextNAME_RIGHT_INDENT), nullptr,
                           static_cast<vword>(static_cast<uint32_t>(vfixedFromInt(200))));
         vtextAttributesSetBoolean(&ruler->object, vtextGetName(vtextNAME_WRAP), 1);
         vtextSetDefaultRuler(t, ruler);
         vtextRecalc(t);
       }},
      {"an edit while recalculation is suspended",
       [](vtext *t) {
         // The suspension is left on when this entry ends, so both rounds of queries run on a text
         // whose recalculation is pending.
         t->mode |= vtextMODE_SUSPENDED;
         paste(t, 300, "\n\n\n");
       }},
      {"recalculation resumed", [](vtext *t) { vtextResumeRecalc(t); }},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(c.name);
    c.change(text);
    // Twice over: the second round is answered from the array.
    for (int round = 0; round < 2; ++round) {
      for (int32_t line = 1; line <= text->lineCount; ++line) {
        vtextLineInfo info;
        vtextGetLineInfo(text, line, &info);
        // vtextGetLineInfo serves as the reference for vtextGetLineStart. Both describe the tables
        // as they stand, so the comparison holds even while recalculation is suspended.
        ASSERT_EQ(vtextGetLineStart(text, line), info.start) << "line " << line << ", round " << round;
      }
    }
  }
  // 30000 / 80 * 2 is 750. Without this check a ruler that had no effect would go unnoticed, since
  // the two queries would still agree.
  EXPECT_GT(text->lineCount, 30000 / 80 * 2) << "the lines wrap";
}

}  // namespace
}  // namespace texttest
