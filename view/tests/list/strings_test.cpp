// String lists (run under the address sanitizer: every owned string freed
// once, no shared one freed), their stored form and its refusals, prefix
// find, and the stable sorts on both roads with what observers hear.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vname.h"
#include "runtime/vstr.h"
#include "view/list/vlist_testing.h"
#include "view/list/vliststr.h"
#include "view/tests/list/list_test.h"

namespace {

using namespace listtest;
using Rows = std::vector<std::string>;

vlist *L(vliststr *strings) { return &strings->list; }

std::string text(vliststr *strings, int32_t row, int32_t column) {
  const char *t = vlistGetCellText(L(strings), row, column);
  return t ? t : "<none>";
}

// A string list with the texts in column 0 (plain strings, owned).
vliststr *column(const std::vector<std::string> &texts) {
  vliststr *strings = vliststrCreate();
  for (size_t i = 0; i < texts.size(); ++i)
    vliststrSetCellString(strings, static_cast<int32_t>(i), 0, vscribeString(texts[i].c_str()));
  return strings;
}

TEST(StringList, LiteralsAndNamesAreSharedOtherTextsOwned) {
  static const char literal[] = "literal";
  const vname *name = vnameInternLiteral("an interned name");
  vliststr *strings = vliststrCreate();
  vliststrSetCellString(strings, 0, 0, vscribeLiteral(literal));
  vliststrSetCellString(strings, 1, 0, vnameScribe(name));
  std::string plain = "plain";
  vliststrSetCellString(strings, 2, 0, vscribeString(plain.c_str()));
  vliststrSetCellString(strings, 3, 0, vstrScribe(vstrFromBytes("counted", 7)));
  EXPECT_EQ(reinterpret_cast<const char *>(vlistGetCellValue(L(strings), 0, 0)), literal);
  EXPECT_EQ(reinterpret_cast<const char *>(vlistGetCellValue(L(strings), 1, 0)), name);
  EXPECT_NE(reinterpret_cast<const char *>(vlistGetCellValue(L(strings), 2, 0)), plain.c_str());
  EXPECT_EQ((std::vector<int>{vliststrOwnsCell(strings, 0, 0), vliststrOwnsCell(strings, 1, 0),
                              vliststrOwnsCell(strings, 2, 0), vliststrOwnsCell(strings, 3, 0)}),
            (std::vector<int>{0, 0, 1, 1}));
  plain = "changed";
  EXPECT_EQ(text(strings, 2, 0), "plain");
  EXPECT_EQ(text(strings, 3, 0), "counted");

  // Overwriting an owned cell frees its string (a leak otherwise); a value
  // set directly leaves the cell unowned.
  vliststrSetCellString(strings, 2, 0, vscribeString("again"));
  vlistSetCellValue(L(strings), 3, 0, reinterpret_cast<vword>(literal));
  EXPECT_EQ(vliststrOwnsCell(strings, 3, 0), 0);

  // A cell's string set into another cell: copied from an owned cell,
  // shared from a shared one.
  vliststrSetCellString(strings, 0, 1, vliststrGetCellString(strings, 2, 0));
  vliststrSetCellString(strings, 1, 1, vliststrGetCellString(strings, 0, 0));
  EXPECT_NE(vlistGetCellValue(L(strings), 0, 1), vlistGetCellValue(L(strings), 2, 0));
  EXPECT_EQ(vliststrOwnsCell(strings, 0, 1), 1);
  EXPECT_EQ(text(strings, 0, 1), "again");
  EXPECT_EQ(reinterpret_cast<const char *>(vlistGetCellValue(L(strings), 1, 1)), literal);
  EXPECT_EQ(vliststrOwnsCell(strings, 1, 1), 0);
  // A cell without a string gives an empty text.
  vscribe *empty = vliststrGetCellString(strings, 2, 1);
  EXPECT_EQ(vscribeLength(empty), 0u);
  vscribeDestroy(empty);

  // Deleting rows and cutting columns frees what they owned.
  vlistDelete(L(strings), 2, 1, vlistROWS);
  vlistSetCount(L(strings), 1, vlistCOLUMNS);
  EXPECT_EQ(text(strings, 2, 0), "literal");
  vlistDestroy(L(strings));
  EXPECT_STREQ(literal, "literal");
}

TEST(StringList, CopiesOwnCopiesOfOwnedStringsAndShareTheOthers) {
  vliststr *strings = column({"one", "two"});
  vliststrSetCellString(strings, 2, 0, vscribeLiteral("three"));
  auto *copy = reinterpret_cast<vliststr *>(vobjectClone(&strings->list.object));
  EXPECT_NE(vlistGetCellValue(L(copy), 0, 0), vlistGetCellValue(L(strings), 0, 0));
  EXPECT_EQ(vlistGetCellValue(L(copy), 2, 0), vlistGetCellValue(L(strings), 2, 0));
  EXPECT_EQ(vliststrOwnsCell(copy, 1, 0), 1);
  EXPECT_EQ(vliststrOwnsCell(copy, 2, 0), 0);
  vlistDestroy(L(strings));
  EXPECT_EQ(text(copy, 0, 0), "one");
  EXPECT_EQ(text(copy, 1, 0), "two");
  vlistDestroy(L(copy));
}

TEST(StringList, StoresSixStringsInColumnOrderAndLoadsThemOwned) {
  Scratch file;
  vliststr *strings = vliststrCreate();
  vlistSetOrientation(L(strings), 0);  // the stored order is by column whatever the list's
  const char *texts[2][3] = {{"a", "b", nullptr}, {"d", "e", "f"}};
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c)
      if (texts[r][c]) vliststrSetCellString(strings, r, c, vscribeString(texts[r][c]));
  vresource stored = file.entry("strings");
  vobjectStore(&strings->list.object, stored);
  vresource array = vresourceGet(stored, N("ListStorage"));
  ASSERT_EQ(vresourceCount(array), 6u);
  std::vector<std::string> elements;
  for (uint32_t i = 0; i < 6; ++i) {
    vscribe *element = vresourceGetElementScribe(array, i);
    size_t length = vscribeLength(element);
    std::string out(length, '?');
    vscribeCopyOut(element, out.data());
    elements.push_back(out);
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"a", "d", "b", "e", std::string(1, '\0'), "f"}));

  auto *loaded = reinterpret_cast<vliststr *>(vobjectLoadNew(stored));
  EXPECT_EQ(vclassGetName(loaded->list.object.instance.isa), N("vliststr"));
  EXPECT_EQ(text(loaded, 1, 2), "f");
  EXPECT_EQ(text(loaded, 0, 2), "");  // an empty string, owned and freed with the list
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(vliststrOwnsCell(loaded, r, c), 1) << r << "," << c;
  vlistDestroy(L(loaded));
  vlistDestroy(L(strings));
}

TEST(StringList, LoadingRefusesStorageOfTheWrongShapeAndKeepsNothing) {
  vliststrGetClass();  // loading finds the class by its name
  struct Case {
    const char *what;
    uint32_t elements;
    vresourceType type;
    bool refused;
  };
  const Case cases[] = {
      {"six strings", 6, vresSTRING, false},
      {"five strings", 5, vresSTRING, true},
      {"seven strings", 7, vresSTRING, true},
      {"six integers", 6, vresINTEGER, true},
  };
  for (const Case &c : cases) {
    Scratch file;
    vresource stored = file.entry("strings");
    vresourceSetTag(stored, N("Class"), N("vliststr"));
    vresourceSetInteger(stored, N("RowCount"), 2);
    vresourceSetInteger(stored, N("ColumnCount"), 3);
    vresource array = vresourceCreateArray(stored, N("ListStorage"), c.type, c.elements);
    for (uint32_t i = 0; i < c.elements; ++i) {
      if (c.type == vresSTRING)
        vresourceSetElementString(array, i, "text", 4);
      else
        vresourceSetElementInteger(array, i, 7);
    }
    vobject *loaded = nullptr;
    auto [failure, message] = raisedWithMessage([&] { loaded = vobjectLoadNew(stored); });
    if (c.refused) {
      EXPECT_EQ(failure, &vexArgRangeClass) << c.what;
      EXPECT_NE(message.find("\"ListStorage\""), std::string::npos) << c.what << ": " << message;
    } else {
      ASSERT_EQ(failure, nullptr) << c.what << ": " << message;
      vinstanceDestroy(&loaded->instance);
    }
  }
}

// A string list that counts the storage groups its loads read.
int groupReads = 0;
vresource countingLoadGroup(vlist *list, vresource storage, int32_t group) {
  ++groupReads;
  return vclassGetSlot(vliststrGetClass(), vlistSLOT_GET_LOAD_GROUP)(list, storage, group);
}
vclass *countingStrings() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vliststrGetClass, 0, 0, "liststrCountingGroups",
                         vclassSlot(vlistSLOT_GET_LOAD_GROUP, countingLoadGroup));
}

// Counts of millions beside a zero name no cell: the load reads one storage
// group (which checks the storage), not one per row or column, and the
// loaded list stores, copies and loads again with its counts.
TEST(StringList, ACountOfMillionsBesideAZeroWalksNoCells) {
  countingStrings();
  struct Case {
    const char *what;
    int32_t rows, columns;
    bool byRow;
    int reads;
  };
  const Case cases[] = {
      {"no row, 16 million columns", 0, 16000000, false, 1},
      {"16 million rows, no column, by row", 16000000, 0, true, 1},
      {"no row, 16 million columns, by row", 0, 16000000, true, 0},
      {"two rows, three columns: a group a column", 2, 3, false, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scratch file;
    vresource stored = file.entry("strings");
    vresourceSetTag(stored, N("Class"), N("liststrCountingGroups"));
    vresourceSetInteger(stored, N("RowCount"), c.rows);
    vresourceSetInteger(stored, N("ColumnCount"), c.columns);
    if (c.byRow) vresourceSetTag(stored, N("Orientation"), N("RowMajor"));
    const uint32_t cells = static_cast<uint32_t>(int64_t{c.rows} * c.columns);
    vresource array = vresourceCreateArray(stored, N("ListStorage"), vresSTRING, cells);
    for (uint32_t i = 0; i < cells; ++i) vresourceSetElementString(array, i, "t", 1);
    groupReads = 0;
    auto *loaded = reinterpret_cast<vliststr *>(vobjectLoadNew(stored));
    EXPECT_LE(groupReads, c.reads);
    EXPECT_EQ(L(loaded)->rows, c.rows);
    EXPECT_EQ(L(loaded)->columns, c.columns);
    vliststr *copy = vliststrCreate();
    vobjectCopy(&L(loaded)->object, &L(copy)->object);
    EXPECT_EQ(L(copy)->columns, c.columns);
    vresource again = file.entry("again");
    vobjectStore(&L(copy)->object, again);
    auto *reloaded = reinterpret_cast<vliststr *>(vobjectLoadNew(again));
    EXPECT_EQ(L(reloaded)->rows, c.rows);
    EXPECT_EQ(L(reloaded)->columns, c.columns);
    for (vliststr *list : {reloaded, copy, loaded}) vlistDestroy(L(list));
  }
}

TEST(StringList, ACallersStoreTakesNoOwnershipAndObserversReadTextsUntilDestroyed) {
  vliststr *strings = column({"one", "two"});
  // The caller's store: one column of two literals.
  static const char *const literals[2] = {"p", "q"};
  vword cells[2] = {reinterpret_cast<vword>(literals[0]), reinterpret_cast<vword>(literals[1])};
  vlistCellGroup group{cells, 2, 2};
  vword groups[1] = {reinterpret_cast<vword>(&group)};
  vlistCellGroup top{groups, 1, 1};
  vlistSetStorage(L(strings), &top);  // "one" and "two" freed here (a leak otherwise)
  EXPECT_EQ(vliststrOwnsCell(strings, 0, 0), 0);
  EXPECT_EQ(text(strings, 1, 0), "q");
  vlistDestroy(L(strings));  // frees no literal of the caller's store
  EXPECT_EQ(cells[0], reinterpret_cast<vword>(literals[0]));

  // An observer told of the destruction still reads every text.
  static char heard[16];
  static vclass *reader = [] {
    vclass *cls = vclassSpawnNamed(recorderClass(), vlistObserverRECORD_SIZE, sizeof(Recorder), "listtestReader");
    vclassSetSlot(cls, vlistObserverSLOT_LIST_DESTROYED,
                  [](vlistObserver *o) { std::snprintf(heard, sizeof heard, "%s", vlistGetCellText(o->list, 1, 0)); });
    return cls;
  }();
  strings = column({"first", "second"});
  auto *observer = reinterpret_cast<vlistObserver *>(vinstanceCreate(reader));
  observer->flags |= vlistObserverFLAG_OWNED;
  vlistAddObserver(L(strings), observer);
  vlistDestroy(L(strings));
  EXPECT_STREQ(heard, "second");
}

// ---- find --------------------------------------------------------------------------------

int textCalls = 0;
const char *countingText(vlist *list, int32_t row, int32_t column) {
  ++textCalls;
  return reinterpret_cast<const char *>(vlistGetCellValue(list, row, column));
}

TEST(ListFind, TheLongestPrefixWinsTheEarlierOnTies) {
  vliststr *strings = column({"Apple", "ABACUS", "abc", "ab"});
  vlistSetCellTextFunction(L(strings), countingText);
  struct Case {
    const char *text;
    int flags;
    int32_t startRow;
    int found;
    int32_t row;
    int calls;  // texts read
  };
  const Case cases[] = {
      {"ab", 0, 0, 1, 1, 4},
      {"ab", 0x4, 0, 1, 1, 4},
      {"ab", 0x1, 0, 1, 1, 2},  // stops at row 1, where the whole text matched
      {"AB", 0x1 | 0x2, 0, 1, 1, 2},
      {"zz", 0, 0, 0, 0, 4},    // nothing: the start cell
      {"zz", 0, 2, 0, 2, 2},
      {"zz", 0, 9, 0, 0, 0},    // no cell scanned: (0, 0)
      {"abd", 0x1, 0, 1, 1, 4}, // never the whole text, never a cell matching nothing
      {"", 0, 0, 0, 0, 4},
  };
  for (const Case &c : cases) {
    textCalls = 0;
    int32_t row = -5, col = -5;
    int found = vlistFindString(L(strings), c.text, &row, &col, c.startRow, 0, c.flags);
    EXPECT_EQ(found, c.found) << c.text << " " << c.flags;
    EXPECT_EQ(row, c.row) << c.text << " " << c.flags;
    EXPECT_EQ(col, 0) << c.text;
    EXPECT_EQ(textCalls, c.calls) << c.text << " " << c.flags;
  }
  vlistDestroy(L(strings));
}

TEST(ListFind, RowsOuterOnlyWithTheRowFlagAlone) {
  // ab at (0, 1) and (1, 0): rows outer finds (0, 1) first, columns outer (1, 0).
  vliststr *strings = vliststrCreate();
  vliststrSetCellString(strings, 0, 0, vscribeLiteral("x"));
  vliststrSetCellString(strings, 0, 1, vscribeLiteral("ab"));
  vliststrSetCellString(strings, 1, 0, vscribeLiteral("ab"));
  vliststrSetCellString(strings, 1, 1, vscribeLiteral("x"));
  const std::pair<int, int32_t> cases[] = {{0x2, 0}, {0x4, 1}, {0x6, 1}, {0, 1}, {0x3, 0}};
  for (auto [flags, row] : cases) {
    int32_t r = -1, c = -1;
    EXPECT_EQ(vlistFindString(L(strings), "ab", &r, &c, 0, 0, flags), 1);
    EXPECT_EQ(r, row) << flags;
    EXPECT_EQ(c, 1 - row) << flags;
  }
  vlistDestroy(L(strings));
}

// ---- sort --------------------------------------------------------------------------------

// Rows of (key, tag): the tags show where each row went.
vliststr *keyed(const std::vector<std::string> &keys) {
  vliststr *strings = vliststrCreate();
  for (size_t i = 0; i < keys.size(); ++i) {
    vliststrSetCellString(strings, static_cast<int32_t>(i), 0, vscribeString(keys[i].c_str()));
    vliststrSetCellString(strings, static_cast<int32_t>(i), 1, vscribeString(std::to_string(i + 1).c_str()));
  }
  return strings;
}

std::string order(vliststr *strings) {
  std::string out;
  for (int32_t r = 0; r < strings->list.rows; ++r) out += text(strings, r, 0) + text(strings, r, 1) + " ";
  return out;
}

// Replays announced exchanges and moves of rows on a plain vector.
void replay(const Log &log, std::vector<std::string> &rows) {
  for (const std::string &line : log) {
    int a = 0, b = 0, n = 0;
    if (std::sscanf(line.c_str(), "exchanged %d %d %d rows", &a, &b, &n) == 3) {
      for (int k = 0; k < n; ++k) std::swap(rows[static_cast<size_t>(a + k)], rows[static_cast<size_t>(b + k)]);
    } else if (std::sscanf(line.c_str(), "moved %d %d %d rows", &a, &b, &n) == 3 && n == 1) {
      std::string moving = rows[static_cast<size_t>(a)];
      rows.erase(rows.begin() + a);
      rows.insert(rows.begin() + b, moving);
    }
  }
}

// An observer class of the tests' that takes a sort's order at once and
// writes it down ("order rows 1 3 ..."), beside every call the recorder
// writes.
vclass *orderRecorderClass() {
  static vclass *cls = nullptr;
  if (cls) return cls;
  cls = vclassSpawnNamed(recorderClass(), vlistObserverRECORD_SIZE, sizeof(Recorder), "listtestOrderRecorder");
  _vlistRegisterOrderTaker(
      cls, [](vlistObserver *, int32_t, int) { return 1; },
      [](vlistObserver *o, const int32_t *order, int32_t count, int which) {
        std::string line = std::string("order ") + dim(which);
        for (int32_t i = 0; i < count; ++i) line += " " + num(order[i]);
        record(o, line);
      });
  return cls;
}

TEST(ListSort, EqualKeysKeepTheirOrderOnEveryRoad) {
  const std::vector<std::string> keys = {"b", "a", "B", "a", "c", "A", "b"};
  const std::string sorted = "a2 a4 A6 b1 B3 b7 c5 ";

  // The direct road: nothing registered, every cell owned.
  vliststr *direct = keyed(keys);
  const long directBefore = _vlistDirectSortCount();
  vlistSortByText(L(direct), vlistROWS, 0, nullptr);
  EXPECT_EQ(_vlistDirectSortCount(), directBefore + 1);
  EXPECT_EQ(order(direct), sorted);
  vlistDestroy(L(direct));

  // The stepped road: an observer hears every step, and replaying them
  // gives the same order; a selection follows its row.
  vliststr *stepped = keyed(keys);
  Log log;
  Recorder *recorder = makeRecorder(&log);
  vlistAddObserver(L(stepped), &recorder->observer);
  vlistSelection *selection = vlistCreateSelection(L(stepped));
  vlistSelectRange(L(stepped), selection, 4, 0, 1, 1);  // c5
  log.clear();
  vlistSortByText(L(stepped), vlistROWS, 0, nullptr);
  EXPECT_EQ(_vlistDirectSortCount(), directBefore + 1);
  EXPECT_EQ(order(stepped), sorted);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "sort 0");
  EXPECT_EQ(log.back(), "sort 1");
  std::vector<std::string> replayed;
  for (size_t i = 0; i < keys.size(); ++i) replayed.push_back(keys[i] + std::to_string(i + 1));
  replay(log, replayed);
  std::string replayedText;
  for (const std::string &row : replayed) replayedText += row + " ";
  EXPECT_EQ(replayedText, sorted);
  EXPECT_EQ(picture(L(stepped), selection), (Rows{"..", "..", "..", "..", "..", "..", "#."}));
  vlistDestroy(L(stepped));
  vinstanceDestroy(&recorder->observer.object.instance);

  // The road at once: an observer that takes the order hears the sort's
  // start, the order once, the selection's change once, and the end.
  vliststr *atOnce = keyed(keys);
  Log heard;
  auto *taker = reinterpret_cast<Recorder *>(vinstanceCreate(orderRecorderClass()));
  taker->log = &heard;
  vlistAddObserver(L(atOnce), &taker->observer);
  vlistSelection *followed = vlistCreateSelection(L(atOnce));
  vlistSelectRange(L(atOnce), followed, 4, 0, 1, 1);  // c5
  heard.clear();
  const long orderBefore = _vlistOrderSortCount();
  vlistSortByText(L(atOnce), vlistROWS, 0, nullptr);
  EXPECT_EQ(_vlistOrderSortCount(), orderBefore + 1);
  EXPECT_EQ(order(atOnce), sorted);
  EXPECT_EQ(heard, (Log{"sort 0", "order rows 1 3 5 0 2 6 4", sel(followed) + " phase 0", sel(followed) + " phase 1",
                        "sort 1"}));
  EXPECT_EQ(picture(L(atOnce), followed), (Rows{"..", "..", "..", "..", "..", "..", "#."}));
  // Sorted already: the start and the end, nothing between.
  heard.clear();
  vlistSortByText(L(atOnce), vlistROWS, 0, nullptr);
  EXPECT_EQ(heard, (Log{"sort 0", "sort 1"}));
  vlistDestroy(L(atOnce));
  vinstanceDestroy(&taker->observer.object.instance);
}

TEST(ListSort, ByValueAndByColumnsAndNothingForOneEntry) {
  Watched w;
  fill(w.list, {"bdac"});
  w.take();
  vlistSortByValue(w.list, vlistCOLUMNS, 0, nullptr);
  EXPECT_EQ(cells(w.list), (Rows{"abcd"}));
  Log log = w.take();
  EXPECT_EQ(log.front(), "sort 0");
  w.take();
  vlistSortByValue(w.list, vlistROWS, 0, nullptr);  // one row: nothing at all
  EXPECT_EQ(w.take(), Log{});
  // A compare function of the caller's: descending.
  vlistSortByValue(w.list, vlistCOLUMNS, 0, [](vword a, vword b) { return (b > a) - (b < a); });
  EXPECT_EQ(cells(w.list), (Rows{"dcba"}));
}

TEST(ListSort, MissingTextsSortFirst) {
  vliststr *strings = keyed({"b", "a", "c"});
  vlistSetCellValue(L(strings), 2, 0, 0);  // no text
  vlistSortByText(L(strings), vlistROWS, 0, nullptr);
  EXPECT_EQ(order(strings), "<none>3 a2 b1 ");
  vlistDestroy(L(strings));
}

}  // namespace
