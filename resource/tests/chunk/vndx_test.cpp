// Index sets: the free-row search and growth against a model, the stored
// bytes, reading back, and damaged stored data refused.
#include "resource/chunk/vndx_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vguard.h"

namespace {

typedef std::vector<unsigned char> Bytes;

using SetGuard = vguard<vndx, vndxDestroy>;

// Sizes the buffer with vndxSize and fills it through vndxWrite, so sets can be compared by their
// stored form. This is not a pure read: writing clears the set's changed flag, so a test of that
// flag has to look at it before calling this.
Bytes stored(vndx *set) {
  // The 0xEE fill makes a byte that vndxWrite skips show up in a comparison, where a zero fill
  // could pass for a stored zero.
  Bytes bytes(static_cast<size_t>(vndxSize(set)), 0xEE);
  vndxWrite(set, bytes.data());
  return bytes;
}

// Rows are numbered from 1, so vndxNext can return 0 for the end and the loop needs no separate
// test.
std::vector<int32_t> rowsInUse(const vndx *set) {
  std::vector<int32_t> rows;
  vndxIterator it;
  vndxInitIterator(&it, set);
  while (int32_t row = vndxNext(&it)) rows.push_back(row);
  return rows;
}

TEST(IndexSet, FreeRowsAreReusedLowestFirstAndTheSetDoublesWhenFull) {
  SetGuard g{vndxCreate(4, 3)};
  vndx *set = g.get();
  EXPECT_EQ(vndxRowCount(set), 0);
  for (int32_t expected = 1; expected <= 4; ++expected) EXPECT_EQ(vndxAddRow(set), expected);
  EXPECT_EQ(set->capacity, 4);
  // Written before the row is freed, so that the zero read after its reuse proves the row was
  // wiped and not merely never filled.
  vndxSetWord(set, 3, 2, 77);
  vndxFreeRow(set, 3);
  vndxFreeRow(set, 2);
  EXPECT_FALSE(vndxRowExists(set, 2));
  EXPECT_EQ(vndxAddRow(set), 2);  // lowest free row first
  EXPECT_EQ(vndxAddRow(set), 3);
  EXPECT_EQ(vndxGetWord(set, 3, 2), 0u) << "a reused row starts zeroed";
  EXPECT_EQ(vndxAddRow(set), 5);  // full: doubled
  EXPECT_EQ(set->capacity, 8);
  // Row 6 lies within the new capacity of 8 but was never added: existence follows use, not
  // capacity.
  EXPECT_FALSE(vndxRowExists(set, 6));
  EXPECT_TRUE(vndxRowExists(set, 5));
  EXPECT_EQ(vndxRowCount(set), 5);
}

// The row count is a high mark, not the number of rows in use. Freeing row 4 of 5 leaves it at 5,
// and freeing row 5 then gives 4 although only rows 1 to 3 are in use. Code that needs the rows in
// use has to iterate.
TEST(IndexSet, FreeingTheHighestRowLowersTheCountByExactlyOne) {
  SetGuard g{vndxCreateDefault(3)};
  vndx *set = g.get();
  EXPECT_EQ(set->capacity, 256);
  for (int i = 0; i < 5; ++i) vndxAddRow(set);
  vndxFreeRow(set, 4);
  EXPECT_EQ(vndxRowCount(set), 5);
  vndxFreeRow(set, 5);
  EXPECT_EQ(vndxRowCount(set), 4) << "only one step down, row 4 free or not";
  EXPECT_EQ(rowsInUse(set), (std::vector<int32_t>{1, 2, 3}));
  vndxFreeRow(set, 4);  // the highest index again, already free
  EXPECT_EQ(vndxRowCount(set), 3);
  EXPECT_EQ(vndxAddRow(set), 4);
  EXPECT_EQ(vndxRowCount(set), 4);
}

TEST(IndexSet, StoredBytesOfOneRowAndOfAFreeRow) {
  SetGuard g{vndxCreateDefault(3)};
  vndx *set = g.get();
  EXPECT_EQ(stored(set), (Bytes{0x01, 0x01, 0x00, 0x00, 0x01, 0x03}));
  vndxAddRow(set);
  vndxSetWord(set, 1, 0, 1);
  EXPECT_TRUE(set->changed);
  // Each number is stored as a length byte and then that many bytes, with zero as a lone 00. After
  // the first three bytes come 01 01 for one row, 01 03 for three words a row, then the row's
  // words 1, 0, 0 as 01 01, 00, 00.
  EXPECT_EQ(stored(set), (Bytes{0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00}));
  EXPECT_FALSE(set->changed) << "writing clears the changed flag";
  vndxAddRow(set);
  vndxSetWord(set, 2, 2, 0x12345);
  vndxAddRow(set);
  // The 0x12345 in the freed row must not reach the stored bytes: the row shrinks to the free
  // value, 04 80 00 00 00.
  vndxFreeRow(set, 2);
  // Row 2 is free: its first word only; row 3 all zero.
  EXPECT_EQ(stored(set), (Bytes{0x01, 0x01, 0x00, 0x01, 0x03, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x04, 0x80, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(IndexSet, RandomChangesReadBackAsTheModelHasThem) {
  std::mt19937 random(17);
  SetGuard g{vndxCreate(2, 3)};
  vndx *set = g.get();
  std::map<int32_t, std::vector<uint32_t>> model;
  for (int step = 0; step < 2000; ++step) {
    if (model.empty() || random() % 3 != 0) {
      int32_t row = vndxAddRow(set);
      ASSERT_FALSE(model.count(row));
      // The mask keeps the top bit of the first word clear, because 0x80000000 there marks a free
      // row. The other two words may hold any value, and the last stays below 300 so that short
      // encodings occur too.
      std::vector<uint32_t> words{static_cast<uint32_t>(random()) & 0x7FFFFFFF, static_cast<uint32_t>(random()),
                                  static_cast<uint32_t>(random() % 300)};
      for (int32_t w = 0; w < 3; ++w) vndxSetWord(set, row, w, words[static_cast<size_t>(w)]);
      model[row] = words;
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      vndxFreeRow(set, it->first);
      model.erase(it);
    }
  }
  Bytes bytes = stored(set);
  SetGuard r{vndxRead(bytes.data(), static_cast<int32_t>(bytes.size()))};
  // A set that is read back gets just the room its rows need, not the doubled capacity of the set
  // that was written.
  EXPECT_EQ(r->capacity, vndxRowCount(set));
  EXPECT_EQ(vndxRowCount(r.get()), vndxRowCount(set));
  EXPECT_FALSE(r->changed);
  std::vector<int32_t> expected;
  for (auto &[row, words] : model) {
    expected.push_back(row);
    for (int32_t w = 0; w < 3; ++w) EXPECT_EQ(vndxGetWord(r.get(), row, w), words[static_cast<size_t>(w)]);
  }
  EXPECT_EQ(rowsInUse(r.get()), expected);
  EXPECT_EQ(stored(r.get()), bytes) << "reading and writing again gives the same bytes";
}

// Each added row is the one the rule names: the first free row at or after
// the search start (the row after the last one added, or a row freed below
// it), through holes, growth, rows freed by writing the free value into
// their first word, and a set read back from its stored bytes (which
// searches from its first row).
TEST(IndexSet, AddedRowsFollowTheSearchRuleThroughHolesGrowthAndReading) {
  std::mt19937 random(29);
  SetGuard g{vndxCreate(3, 2)};
  std::vector<bool> used(3, false);
  int32_t searchStart = 0;
  // Models the set's own search: used.size() stands for the capacity and searchStart is a
  // zero-based index, while rows count from 1. With three rows in use and the search at index 3,
  // used doubles to 6 and row 4 is returned.
  auto expectedAdd = [&] {
    int32_t index = searchStart;
    while (index < static_cast<int32_t>(used.size()) && used[static_cast<size_t>(index)]) ++index;
    if (index == static_cast<int32_t>(used.size())) used.resize(used.size() * 2, false);
    used[static_cast<size_t>(index)] = true;
    searchStart = index + 1;
    return index + 1;
  };
  for (int step = 0; step < 6000; ++step) {
    const uint32_t op = random() % 10;
    std::vector<int32_t> inUse;
    for (size_t i = 0; i < used.size(); ++i)
      if (used[i]) inUse.push_back(static_cast<int32_t>(i) + 1);
    if (inUse.empty() || op < 6) {
      ASSERT_EQ(vndxAddRow(g.get()), expectedAdd()) << "step " << step;
    } else if (op < 9) {
      const int32_t row = inUse[random() % inUse.size()];
      if (op == 8)
        vndxSetWord(g.get(), row, 0, vndxFREE_ROW_VALUE);
      else
        vndxFreeRow(g.get(), row);
      used[static_cast<size_t>(row - 1)] = false;
      // A row freed by writing the free value does not pull the search back, so it stays a hole
      // behind the start until a lower vndxFreeRow or a reread moves the start down.
      if (op != 8) searchStart = std::min(searchStart, row - 1);
    } else if (step % 50 == 9) {
      Bytes bytes = stored(g.get());
      // The new set outlives bytes, so vndxRead must not keep pointers into the buffer it was
      // given.
      g.reset(vndxRead(bytes.data(), static_cast<int32_t>(bytes.size())));
      used.resize(static_cast<size_t>(g->capacity));
      searchStart = 0;
    }
  }
}

// With no rows the capacity still becomes 1, since doubling a capacity of 0 would never make room.
TEST(IndexSet, AStoredSetOfNoRowsReadsWithRoomToGrow) {
  Bytes bytes{0x01, 0x01, 0x00, 0x00, 0x01, 0x03};
  SetGuard g{vndxRead(bytes.data(), static_cast<int32_t>(bytes.size()))};
  EXPECT_EQ(g->capacity, 1);
  EXPECT_EQ(vndxAddRow(g.get()), 1);
  EXPECT_EQ(vndxAddRow(g.get()), 2);
  EXPECT_EQ(g->capacity, 2);
}

// vndxRowExists answers false for a row number out of range, while reading, writing and freeing
// raise. Words run from 0 to 2 here, so 3 is the first one refused.
TEST(IndexSet, OutOfRangeRowsAndWords) {
  SetGuard g{vndxCreate(4, 3)};
  vndx *set = g.get();
  vndxAddRow(set);
  EXPECT_FALSE(vndxRowExists(set, 0));
  EXPECT_FALSE(vndxRowExists(set, 5));
  EXPECT_FALSE(vndxRowExists(set, -1));
  EXPECT_EQ(raised([&] { vndxGetWord(set, 0, 0); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vndxGetWord(set, 5, 0); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vndxGetWord(set, 1, 3); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vndxSetWord(set, 1, -1, 0); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vndxFreeRow(set, 9); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vndxCreate(0, 3); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vndxCreate(4, 0); }), &vexArgRangeClass);
}

TEST(IndexSet, DamagedStoredSetsAreRefusedByName) {
  struct Case {
    Bytes bytes;
    const char *message;
  } cases[] = {
      {{0x01, 0x01, 0x00, 0x01, 0x01, 0x00}, "Index set row width is out of range."},
      {{0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x41}, "Index set row width is out of range."},
      {{0x01, 0x01, 0x00, 0x01, 0x7F, 0x01, 0x03, 0x00}, "Index set row count is more than its data holds."},
      {{0x01, 0x01, 0x00, 0x01, 0xFF, 0x01, 0x03}, "Index set row count is more than its data holds."},
      {{0x01, 0x01, 0x00, 0x01, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}, "Index set data ends too early."},
      {{0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x03, 0x09, 0x00, 0x00}, "Variable-length integer is longer than 5 bytes."},
      {{0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x03, 0x00, 0x04, 0x00}, "Index set data ends too early."},
  };
  for (const Case &c : cases) {
    // The result goes straight to vndxDestroy so that a set accepted by mistake is not leaked.
    auto got = raisedWithMessage([&] { vndxDestroy(vndxRead(c.bytes.data(), static_cast<int32_t>(c.bytes.size()))); });
    EXPECT_EQ(got.first, &vexArgClass) << c.message;
    EXPECT_EQ(got.second, c.message);
  }
}

TEST(IndexSet, EveryTruncationOfAStoredSetIsRefused) {
  SetGuard g{vndxCreateDefault(3)};
  for (int i = 0; i < 6; ++i) {
    int32_t row = vndxAddRow(g.get());
    // Multiples of 0x10000 take several bytes each, so cuts also fall between a length byte and
    // the end of its number.
    vndxSetWord(g.get(), row, 2, 0x10000 * static_cast<uint32_t>(i));
  }
  vndxFreeRow(g.get(), 3);
  Bytes bytes = stored(g.get());
  for (size_t n = 0; n < bytes.size(); ++n) {
    // A copy of exactly n bytes, so reading past it is caught.
    std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
    // Only the class is checked, because the message depends on where the cut falls.
    EXPECT_EQ(raised([&] { vndxDestroy(vndxRead(prefix.data(), static_cast<int32_t>(n))); }), &vexArgClass) << n;
  }
}

}  // namespace
