// The list model and its announcements: growth by setting cells, insertion,
// deletion, exchange and move of rows and columns in both orders with what
// observers hear, orientation, external storage, copies, the stored form and
// its bounds, the argument checks, and the observer table.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "view/tests/list/list_test.h"

namespace {

using namespace listtest;
using Rows = std::vector<std::string>;

// Setting cell (2, 3) in an empty list needs 3 rows and 4 columns. Both storage orders run,
// because the announcements must come as rows, columns, cell whichever way the cells are stored.
TEST(ListModel, SettingACellBeyondTheGridGrowsItRowsFirst) {
  for (int byColumn : {1, 0}) {
    Watched w;
    vlistSetOrientation(w.list, byColumn);
    // Drops the line that the orientation call may have logged. Choosing the order the list
    // already has logs nothing, so without this the two passes would start with different logs.
    w.take();
    vlistSetCellValue(w.list, 2, 3, 'x');
    EXPECT_EQ(w.take(), (Log{"count rows 0->3", "count columns 0->4", "cell 2 3"})) << byColumn;
    EXPECT_EQ(cells(w.list), (Rows{"....", "....", "...x"}));
    EXPECT_EQ(w.list->rows, 3);
    EXPECT_EQ(w.list->columns, 4);
  }
}

TEST(ListModel, InsertingPastTheEndLeavesTheGapEmptyAndAnnouncesNoCount) {
  for (int byColumn : {1, 0}) {
    Watched w;
    vlistSetOrientation(w.list, byColumn);
    fill(w.list, {"ab", "cd", "ef"});
    w.take();
    // The list has rows 0 to 2, so inserting two at 5 leaves rows 3 and 4 as an empty gap and
    // makes 7 in all. The growth is covered by the "inserted" line alone, whereas a move or
    // exchange past the end announces a count first.
    vlistInsert(w.list, 5, 2, vlistROWS);
    EXPECT_EQ(w.take(), (Log{"inserted 5 2 rows"}));
    EXPECT_EQ(cells(w.list), (Rows{"ab", "cd", "ef", "..", "..", "..", ".."}));
    vlistInsert(w.list, 1, 1, vlistROWS);
    vlistInsert(w.list, 0, 1, vlistCOLUMNS);
    // The row inserted at 1 pushes "cd" down to row 2 and brings the total to 8. The column
    // inserted at 0 then puts an empty cell in front of each row.
    EXPECT_EQ(cells(w.list), (Rows{".ab", "...", ".cd", ".ef", "...", "...", "...", "..."})) << byColumn;
  }
}

// Rows or columns as letters: the whole operation on both orders and both
// dimensions gives the same letters.
TEST(ListModel, BlockOperationsInBothOrdersAndDimensions) {
  struct Case {
    const char *what;
    // Takes the dimension as its second argument, so one table entry serves rows and columns
    // alike.
    std::function<void(vlist *, int)> run;
    std::string expected;
    Log announced;  // with the dimension's name put in for %
  };
  // A move's target is where the block starts afterwards: moving a and b to 3 closes the gap and
  // gives "cdeab". Past the end nothing closes up: d and e go from 3 and 4 to 5 and 6, the count
  // grows from 5 to 7 first, and 3 and 4 stay empty. Calls that change nothing, such as a move to
  // itself or an exchange of no rows, are expected to announce nothing.
  const Case cases[] = {
      {"move 0-1 to 3", [](vlist *l, int w) { vlistMove(l, 0, 3, 2, w); }, "cdeab", {"moved 0 3 2 %"}},
      {"move 4 to 0", [](vlist *l, int w) { vlistMove(l, 4, 0, 1, w); }, "eabcd", {"moved 4 0 1 %"}},
      {"move 1 to 2", [](vlist *l, int w) { vlistMove(l, 1, 2, 1, w); }, "acbde", {"moved 1 2 1 %"}},
      {"move past the end", [](vlist *l, int w) { vlistMove(l, 3, 5, 2, w); },
       "abc..de", {"count % 5->7", "moved 3 5 2 %"}},
      {"move to itself", [](vlist *l, int w) { vlistMove(l, 2, 2, 3, w); }, "abcde", {}},
      {"exchange 0-1 with 3-4", [](vlist *l, int w) { vlistExchange(l, 0, 3, 2, w); }, "decab",
       {"exchanged 0 3 2 %"}},
      {"exchange 4 with 0", [](vlist *l, int w) { vlistExchange(l, 4, 0, 1, w); }, "ebcda", {"exchanged 4 0 1 %"}},
      {"exchange past the end", [](vlist *l, int w) { vlistExchange(l, 0, 5, 1, w); }, ".bcdea",
       {"count % 5->6", "exchanged 0 5 1 %"}},
      {"exchange none", [](vlist *l, int w) { vlistExchange(l, 0, 3, 0, w); }, "abcde", {}},
      {"delete 1-2", [](vlist *l, int w) { vlistDelete(l, 1, 2, w); }, "ade", {"deleted 1 2 %"}},
      {"delete the last", [](vlist *l, int w) { vlistDelete(l, 4, 1, w); }, "abcd", {"deleted 4 1 %"}},
      {"insert 2 at 1", [](vlist *l, int w) { vlistInsert(l, 1, 2, w); }, "a..bcde", {"inserted 1 2 %"}},
      {"insert at the end", [](vlist *l, int w) { vlistInsert(l, 5, 1, w); }, "abcde.", {"inserted 5 1 %"}},
      {"set count 3", [](vlist *l, int w) { vlistSetCount(l, 3, w); }, "abc", {"count % 5->3"}},
      {"set count 6", [](vlist *l, int w) { vlistSetCount(l, 6, w); }, "abcde.", {"count % 5->6"}},
  };
  for (const Case &c : cases) {
    // Each case runs four times, for both dimensions in both storage orders, on a fresh list each
    // time. The storage order must not show in the letters or in the log.
    for (int which : {vlistROWS, vlistCOLUMNS}) {
      for (int byColumn : {1, 0}) {
        Watched w;
        vlistSetOrientation(w.list, byColumn);
        // Five rows (columns) a..e, two cells across, the second in upper case.
        for (int32_t i = 0; i < 5; ++i)
          for (int32_t k = 0; k < 2; ++k) {
            // The upper-case second line shows that a whole row or column travelled, not just its
            // first cell. Index i runs along the dimension under test and k across it.
            vword letter = static_cast<vword>((k ? 'A' : 'a') + i);
            if (which == vlistROWS)
              vlistSetCellValue(w.list, i, k, letter);
            else
              vlistSetCellValue(w.list, k, i, letter);
          }
        w.take();
        c.run(w.list, which);
        std::string got, upper;
        const int32_t n = which == vlistROWS ? w.list->rows : w.list->columns;
        for (int32_t i = 0; i < n; ++i) {
          vword v = which == vlistROWS ? vlistGetCellValue(w.list, i, 0) : vlistGetCellValue(w.list, 0, i);
          vword u = which == vlistROWS ? vlistGetCellValue(w.list, i, 1) : vlistGetCellValue(w.list, 1, i);
          got += v ? static_cast<char>(v) : '.';
          // Folds the letter back to lower case, 'C' to 'c', so both lines are compared with the
          // same expected string. Empty cells stay '.'.
          upper += u ? static_cast<char>(u - 'A' + 'a') : '.';
        }
        const std::string where = std::string(c.what) + " " + dim(which) + (byColumn ? " column-major" : " row-major");
        EXPECT_EQ(got, c.expected) << where;
        EXPECT_EQ(upper, c.expected) << where;
        Log expected;
        // The line is taken by value, so the table keeps its % for the next run. Each announced
        // line needs a %: without one, find returns npos and replace throws std::out_of_range.
        for (std::string line : c.announced) {
          size_t at = line.find('%');
          expected.push_back(line.replace(at, 1, dim(which)));
        }
        EXPECT_EQ(w.take(), expected) << where;
      }
    }
  }
}

TEST(ListModel, DeletingEveryRowFreesTheStoreAndKeepsTheColumns) {
  Watched w;
  fill(w.list, {"ab", "cd"});
  // With no rows left the store pointer becomes null, but the column count stays at 2. Setting two
  // rows again brings back a store of two empty cells per row, with none of the old letters.
  vlistDelete(w.list, 0, 2, vlistROWS);
  EXPECT_EQ(w.list->cells, nullptr);
  EXPECT_EQ(w.list->rows, 0);
  EXPECT_EQ(w.list->columns, 2);
  vlistSetCount(w.list, 2, vlistROWS);
  ASSERT_NE(w.list->cells, nullptr);
  EXPECT_EQ(cells(w.list), (Rows{"..", ".."}));
}

TEST(ListModel, SwitchingOrderKeepsEveryCellAndAnnouncesOnce) {
  Watched w;
  fill(w.list, {"abc", "def"});
  w.take();
  vlistSetOrientation(w.list, 0);
  EXPECT_EQ(w.take(), (Log{"orientation 0"}));
  // Exactly one of the two order bits may be set, so the mask is compared with the single flag
  // rather than tested for being nonzero.
  EXPECT_EQ(w.list->flags & (vlistFLAG_ROW_MAJOR | vlistFLAG_COLUMN_MAJOR), vlistFLAG_ROW_MAJOR);
  EXPECT_EQ(w.list->cells->count, 2);  // one group per row now
  EXPECT_EQ(cells(w.list), (Rows{"abc", "def"}));
  vlistSetOrientation(w.list, 0);
  EXPECT_EQ(w.take(), Log{});
  vlistSetOrientation(w.list, 1);
  EXPECT_EQ(w.take(), (Log{"orientation 1"}));
  // The store has one group per column in this order, hence 3 for the three columns, where row
  // order had 2 for the two rows.
  EXPECT_EQ(w.list->cells->count, 3);
  EXPECT_EQ(cells(w.list), (Rows{"abc", "def"}));
}

// A caller's store of one column of two cells.
struct ExternalStore {
  // The members point at one another and are initialised in declaration order: the column at its
  // cells, the groups at the column, the top at the groups. A copied ExternalStore would still
  // point into the one it was copied from.
  vword cellsOfColumn[2] = {'p', 'q'};
  vlistCellGroup column{cellsOfColumn, 2, 2};
  vword groups[1] = {reinterpret_cast<vword>(&column)};
  vlistCellGroup top{groups, 1, 1};
};

TEST(ListModel, AnExternalStoreIsKeptWhenReplacedOrDestroyedAndCopiesOwnTheirCells) {
  // Both stores are declared before the list, so they are destroyed after it and stay valid for as
  // long as it may refer to them.
  ExternalStore store, second;
  Watched w;
  // Gives the list two rows and one column first, which is the shape of the store about to replace
  // its cells.
  fill(w.list, {"a", "b"});
  w.take();
  vlistSetStorage(w.list, &store.top);
  EXPECT_EQ(w.take(), (Log{"storage"}));
  EXPECT_EQ(cells(w.list), (Rows{"p", "q"}));
  vlistSetStorage(w.list, &second.top);  // the first store stays the caller's
  EXPECT_EQ(store.top.entries, store.groups);

  vlist *copy = reinterpret_cast<vlist *>(vobjectClone(&w.list->object));
  // A clone gets cells of its own and loses the external flag, so writing 'z' to it leaves the
  // caller's 'p' alone, and destroying it does not touch the store.
  EXPECT_EQ(copy->flags & vlistFLAG_EXTERNAL, 0);
  EXPECT_NE(copy->cells, &second.top);
  EXPECT_EQ(cells(copy), (Rows{"p", "q"}));
  vlistSetCellValue(copy, 0, 0, 'z');
  EXPECT_EQ(second.cellsOfColumn[0], 'p');
  vlistDestroy(copy);
  vlistDestroy(w.list);  // the sanitizer would see a free of the caller's store
  // The list was destroyed by hand so that the store can be read afterwards. The null keeps the
  // destructor of Watched from destroying it a second time; the recorder is still cleaned up
  // there.
  w.list = nullptr;
  EXPECT_EQ(second.cellsOfColumn[1], 'q');
}

TEST(ListModel, ArgumentsOutsideTheirRangeRaiseAndChangeNothing) {
  Watched w;
  fill(w.list, {"ab", "cd", "ef"});
  vlistSelection *selection = vlistCreateSelection(w.list);
  // Selects row 1 across both columns, which rectsText gives as "0,1,2,1". The cases below must
  // leave that text unchanged.
  vlistSelectRange(w.list, selection, 1, 0, 1, 2);
  w.take();
  struct Case {
    const char *what;
    std::function<void()> call;
  };
  // Used for ranges whose end no longer fits in 32 bits. Inserting big - 2 rows into a list of 3
  // would need 2^31 rows, one more than the largest count; moving two rows from big - 1 would end
  // at big + 1.
  const int32_t big = INT32_MAX;
  const Case cases[] = {
      {"set at -1", [&] { vlistSetCellValue(w.list, -1, 0, 'z'); }},
      {"set at column -1", [&] { vlistSetCellValue(w.list, 0, -1, 'z'); }},
      {"get at row 3", [&] { vlistGetCellValue(w.list, 3, 0); }},
      {"get at column 2", [&] { vlistGetCellValue(w.list, 0, 2); }},
      {"get at -1", [&] { vlistGetCellValue(w.list, -1, 0); }},
      {"insert at -1", [&] { vlistInsert(w.list, -1, 1, vlistROWS); }},
      {"insert -1", [&] { vlistInsert(w.list, 0, -1, vlistROWS); }},
      {"insert past 2^31 - 1", [&] { vlistInsert(w.list, big, 1, vlistROWS); }},
      {"insert a count past 2^31 - 1", [&] { vlistInsert(w.list, 0, big - 2, vlistROWS); }},
      {"delete past the end", [&] { vlistDelete(w.list, 2, 2, vlistROWS); }},
      {"delete at 3", [&] { vlistDelete(w.list, 3, 1, vlistROWS); }},
      {"delete -1", [&] { vlistDelete(w.list, 0, -1, vlistCOLUMNS); }},
      {"exchange overlapping", [&] { vlistExchange(w.list, 0, 1, 2, vlistROWS); }},
      {"exchange at -1", [&] { vlistExchange(w.list, -1, 1, 1, vlistROWS); }},
      {"exchange past 2^31 - 1", [&] { vlistExchange(w.list, 0, big, 1, vlistROWS); }},
      {"move -1", [&] { vlistMove(w.list, 0, 1, -1, vlistROWS); }},
      {"move past 2^31 - 1", [&] { vlistMove(w.list, big - 1, 0, 2, vlistROWS); }},
      {"set count -1", [&] { vlistSetCount(w.list, -1, vlistCOLUMNS); }},
      {"select at -1", [&] { vlistSelectRange(w.list, selection, -1, 0, 1, 1); }},
      {"select past 2^31 - 1", [&] { vlistSelectRange(w.list, selection, big, 0, 1, 1); }},
      {"unselect -1 rows", [&] { vlistUnselectRange(w.list, selection, 0, 0, -1, 1); }},
      {"method 5", [&] { vlistSetSelectMethod(w.list, selection, 5); }},
      {"find from -1", [&] {
         int32_t r, c;
         vlistFindString(w.list, "a", &r, &c, -1, 0, 0);
       }},
      {"sort by column 2", [&] { vlistSortByValue(w.list, vlistROWS, 2, nullptr); }},
  };
  // The cases share one list, one selection and one log. Each has to raise the range exception and
  // leave all three as they were, or the cases after it would start from a changed state.
  for (const Case &c : cases) {
    EXPECT_EQ(raised(c.call), &vexArgRangeClass) << c.what;
    EXPECT_EQ(cells(w.list), (Rows{"ab", "cd", "ef"})) << c.what;
    EXPECT_EQ(rectsText(selection), "0,1,2,1") << c.what;
    EXPECT_EQ(w.take(), Log{}) << c.what;
  }
}

TEST(ListModel, SingleStepOperationsAnnounceTheInnerChangeThenTheStep) {
  Watched w;
  fill(w.list, {"a", "b", "c", "d"});
  vlistSelection *selection = vlistCreateSelection(w.list);
  // Selects the cell holding 'c', so the lines below show the selection following its content
  // while rows shift around it.
  vlistSelectRange(w.list, selection, 2, 0, 1, 1);
  w.take();
  vlistInsertOne(w.list, 1, vlistROWS);
  EXPECT_EQ(w.take(), (Log{"inserted 1 1 rows", "s0 phase 0", "s0 phase 1", "insertedOne 1 rows"}));
  // The new row at 1 pushes 'c' from row 2 to row 3, and the selection goes with it. Deleting row
  // 0 brings it back to 2, and the exchange of 0 and 2 then puts it in row 0.
  EXPECT_EQ(picture(w.list, selection), (Rows{".", ".", ".", "#", "."}));
  vlistDeleteOne(w.list, 0, vlistROWS);
  EXPECT_EQ(w.take(), (Log{"deleted 0 1 rows", "s0 phase 0", "s0 phase 1", "deletedOne 0 rows"}));
  vlistExchangeOne(w.list, 0, 2, vlistROWS);
  EXPECT_EQ(w.take(), (Log{"exchanged 0 2 1 rows", "s0 phase 0", "s0 phase 1", "exchangedOne 0 2 rows"}));
  EXPECT_EQ(picture(w.list, selection), (Rows{"#", ".", ".", "."}));
  // The move shifts rows 1 to 3 and the selected row 0 lies outside them, yet both selection
  // phases are announced. The exchange at the end, also clear of row 0, announces none.
  vlistMoveOne(w.list, 3, 1, vlistROWS);
  EXPECT_EQ(w.take(), (Log{"moved 3 1 1 rows", "s0 phase 0", "s0 phase 1", "movedOne 3 1 rows"}));
  EXPECT_EQ(cells(w.list), (Rows{"c", "d", "b", "."}));
  // An exchange that leaves the selection's cells as they were touches it not.
  vlistExchangeOne(w.list, 1, 2, vlistROWS);
  EXPECT_EQ(w.take(), (Log{"exchanged 1 2 1 rows", "exchangedOne 1 2 rows"}));
}

// ---- the stored form ------------------------------------------------------------------

TEST(ListModel, StoresCountsAndOrderAndLoadsThemBack) {
  Scratch file;
  Watched w;
  fill(w.list, {"ab", "cd"});
  // Picks the order that a loaded list does not take by default, so reading it back shows that the
  // stored tag was used.
  vlistSetOrientation(w.list, 0);
  vresource stored = file.entry("list");
  vobjectStore(&w.list->object, stored);
  EXPECT_EQ(vresourceGetInteger(stored, N("RowCount")), 2);
  EXPECT_EQ(vresourceGetInteger(stored, N("ColumnCount")), 2);
  EXPECT_EQ(vresourceGetTag(stored, N("Orientation")), N("RowMajor"));
  EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("vlist"));
  vresource none = 0;
  // The cells themselves are not written, just the counts and the order. The loaded list therefore
  // has the right shape but holds empty cells.
  EXPECT_FALSE(vresourceTestGet(stored, N("ListStorage"), &none));

  vlist *loaded = reinterpret_cast<vlist *>(vobjectLoadNew(stored));
  EXPECT_EQ(loaded->rows, 2);
  EXPECT_EQ(loaded->columns, 2);
  EXPECT_FALSE(vlistIsColumnMajor(loaded));
  EXPECT_EQ(cells(loaded), (Rows{"..", ".."}));
  vlistDestroy(loaded);

  // The older names, and the sibling class name.
  vresource older = file.entry("older");
  vresourceSetTag(older, N("Class"), N("vlist data"));
  // RowCount wins when both row names are present, giving 6 and not 4. MaxColumn stands alone here
  // and is used as the column count. With no Orientation entry the list loads in column order.
  vresourceSetInteger(older, N("MaxRow"), 4);
  vresourceSetInteger(older, N("RowCount"), 6);
  vresourceSetInteger(older, N("MaxColumn"), 3);
  loaded = reinterpret_cast<vlist *>(vobjectLoadNew(older));
  EXPECT_EQ(loaded->rows, 6);
  EXPECT_EQ(loaded->columns, 3);
  EXPECT_TRUE(vlistIsColumnMajor(loaded));
  vlistDestroy(loaded);
}

TEST(ListModel, LoadingRefusesCountsOutsideTheirBoundsAndKeepsNothing) {
  vlistGetClass();  // loading finds the class by its name
  struct Case {
    const char *what;
    int32_t rows, columns;
    const char *named;  // the entry the refusal names, or null when loaded
  };
  // The limit is on the product of the two counts. 4096 by 4096 is exactly 2^24 cells and loads,
  // while 4097 by 4096 is refused. The largest row count loads with no columns, since the product
  // is 0, but not with one.
  const Case cases[] = {
      {"negative rows", -1, 1, "\"RowCount\""},
      {"negative columns", 1, -1, "\"ColumnCount\""},
      {"2^24 cells", 1 << 12, 1 << 12, nullptr},
      {"2^24 + 4096 cells", (1 << 12) + 1, 1 << 12, "\"RowCount\" times"},
      {"2^31 - 1 rows, no columns", INT32_MAX, 0, nullptr},
      {"2^31 - 1 rows, one column", INT32_MAX, 1, "\"RowCount\" times"},
  };
  for (const Case &c : cases) {
    Scratch file;
    vresource stored = file.entry("list");
    vresourceSetTag(stored, N("Class"), N("vlist"));
    vresourceSetInteger(stored, N("RowCount"), c.rows);
    vresourceSetInteger(stored, N("ColumnCount"), c.columns);
    vlist *loaded = nullptr;
    // The pointer is assigned inside the call, so it stays null when loading raises. That is why
    // the accepted branch uses ASSERT on the failure before reading through it.
    auto [failure, message] = raisedWithMessage([&] { loaded = reinterpret_cast<vlist *>(vobjectLoadNew(stored)); });
    if (c.named) {
      EXPECT_EQ(failure, &vexArgRangeClass) << c.what;
      EXPECT_NE(message.find(c.named), std::string::npos) << c.what << ": " << message;
    } else {
      ASSERT_EQ(failure, nullptr) << c.what << ": " << message;
      EXPECT_EQ(loaded->rows, c.rows) << c.what;
      vlistDestroy(loaded);
    }
  }
}

// ---- observers ---------------------------------------------------------------------------

TEST(ListObservers, TheTableKeepsSlotZeroEmptyOnceRemoved) {
  vlist *list = vlistCreate(nullptr);
  vlistSetCellValue(list, 0, 0, 'a');  // no observers: nothing delivered, nothing fails
  Log log;
  Recorder *a = makeRecorder(&log, "a"), *b = makeRecorder(&log, "b"), *c = makeRecorder(&log, "c");
  vlistAddObserver(list, &a->observer);
  vlistAddObserver(list, &b->observer);
  EXPECT_EQ(list->observers[0], &a->observer);
  EXPECT_EQ(list->observers[1], &b->observer);
  // Leaves slot 0 empty for good: the next observer, c, goes to slot 2 and the table grows to 3
  // although a slot is free.
  vlistRemoveObserver(list, &a->observer);
  EXPECT_EQ(a->observer.list, nullptr);
  vlistAddObserver(list, &c->observer);  // not into slot 0
  EXPECT_EQ(list->observerTableSize, 3);
  EXPECT_EQ(list->observers[0], nullptr);
  EXPECT_EQ(list->observers[2], &c->observer);
  vlistRemoveObserver(list, &b->observer);
  vlistAddObserver(list, &b->observer);  // the highest empty slot above 0
  EXPECT_EQ(list->observers[1], &b->observer);
  // An observer that is no longer attached is refused with the general argument exception, not the
  // range one.
  EXPECT_EQ(raised([&] { vlistRemoveObserver(list, &a->observer); }), &vexArgClass);
  vlistSetCellValue(list, 0, 0, 'b');
  // Delivery follows the slots, so b in slot 1 comes before c in slot 2 even though it was added
  // again later. The cell already exists, so no count line appears.
  EXPECT_EQ(log, (Log{"b: cell 0 0", "c: cell 0 0"}));
  vlistDestroy(list);
  // Runs after the list is gone, because b and c are still attached until then and hear its
  // destruction.
  for (Recorder *r : {a, b, c}) vinstanceDestroy(&r->observer.object.instance);
}

// Removes another observer (or adds one) when it hears a cell change.
struct Meddler {
  // First for the same reason as the observer inside Recorder: one address serves as observer,
  // recorder and meddler, and the casts rely on that.
  Recorder recorder;
  vlistObserver *victim;
  vlistObserver *newcomer;
};

TEST(ListObservers, RemovedDuringADeliveryIsSkippedAddedHearsTheNextChange) {
  static vclass *meddlerClass = [] {
    // Spawned from the recorder's class, so it keeps the other recording slots as well as INIT and
    // DESTROY, and replaces just the cell change.
    vclass *cls = vclassSpawnNamed(recorderClass(), vlistObserverRECORD_SIZE, sizeof(Meddler), "listtestMeddler");
    vclassSetSlot(cls, vlistObserverSLOT_CELL_CHANGED, [](vlistObserver *o, int32_t r, int32_t c) {
      auto *m = reinterpret_cast<Meddler *>(o);
      record(o, "cell " + num(r) + " " + num(c));
      // std::exchange clears the field before the call is made, so the removal and the addition
      // each happen once and later cell changes are merely recorded.
      if (m->victim) vlistRemoveObserver(o->list, std::exchange(m->victim, nullptr));
      if (m->newcomer) vlistAddObserver(o->list, std::exchange(m->newcomer, nullptr));
    });
    return cls;
  }();
  Log log;
  vlist *list = vlistCreate(nullptr);
  auto *meddler = reinterpret_cast<Meddler *>(vinstanceCreate(meddlerClass));
  meddler->recorder.log = &log;
  meddler->recorder.name = "m";
  Recorder *victim = makeRecorder(&log, "v"), *newcomer = makeRecorder(&log, "n");
  // The inherited INIT knows nothing of these two fields, so both are set before the list can
  // deliver a cell change, whose handler reads them.
  meddler->victim = &victim->observer;
  meddler->newcomer = &newcomer->observer;
  vlistAddObserver(list, &meddler->recorder.observer);
  vlistAddObserver(list, &victim->observer);
  vlistSetCellValue(list, 0, 0, 'a');
  vlistSetCellValue(list, 0, 0, 'b');
  // The first call announces the new row and column to m and v. On the cell line m removes v,
  // which then misses it, and adds n, which does not hear it either. The second call reaches m and
  // n.
  EXPECT_EQ(log, (Log{"m: count rows 0->1", "v: count rows 0->1", "m: count columns 0->1", "v: count columns 0->1",
                      "m: cell 0 0", "m: cell 0 0", "n: cell 0 0"}));
  vlistDestroy(list);
  for (Recorder *r : {&meddler->recorder, victim, newcomer}) vinstanceDestroy(&r->observer.object.instance);
}

TEST(ListObservers, DestroyingTheListTellsEveryObserverFirstAndDestroysOnlyOwnedOnes) {
  Log log;
  vlist *list = vlistCreate(nullptr);
  fill(list, {"ab"});
  vlistCreateSelection(list);
  Recorder *owned = makeRecorder(&log, "owned"), *other = makeRecorder(&log, "other");
  int ownedGone = 0, otherGone = 0;
  owned->destroyedFlag = &ownedGone;
  other->destroyedFlag = &otherGone;
  // Hands the recorder to the list, which destroys it on its own destruction or when the observer
  // is removed. The caller must then not destroy it as well.
  owned->observer.flags |= vlistObserverFLAG_OWNED;
  vlistAddObserver(list, &owned->observer);
  vlistAddObserver(list, &other->observer);
  vlistDestroy(list);
  // Both recorders hear the end before either could be missed. The log has no count or cell lines
  // because the list was filled before they were attached.
  EXPECT_EQ(log, (Log{"owned: destroyed", "other: destroyed"}));
  EXPECT_EQ(ownedGone, 1);
  EXPECT_EQ(otherGone, 0);
  vinstanceDestroy(&other->observer.object.instance);

  // Removing an owned observer destroys it too.
  list = vlistCreate(nullptr);
  Recorder *again = makeRecorder(&log);
  int gone = 0;
  again->destroyedFlag = &gone;
  again->observer.flags |= vlistObserverFLAG_OWNED;
  vlistAddObserver(list, &again->observer);
  // The recorder is gone after this call, so the pointer must not be used again; the outside int
  // is what can still be read.
  vlistRemoveObserver(list, &again->observer);
  EXPECT_EQ(gone, 1);
  vlistDestroy(list);
}

}  // namespace
