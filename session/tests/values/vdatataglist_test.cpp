// Datatag lists: room, growth, bounds and copies.
#include "session/values/vdatataglist.h"

#include <gtest/gtest.h>

#include <vector>

#include "session/tests/values/values_test.h"

namespace {

using namespace valtest;

// Capacity in entries, used or not: the distance from start to limit, while the used part stops at
// end.
size_t roomOf(const vdatataglist &list) { return static_cast<size_t>(list.limit - list.start); }

// Copies the used range [start, end), so the result stays usable after the list changes.
std::vector<vdatatag *> entriesOf(const vdatataglist &list) { return {list.start, list.end}; }

// A list of the first n primitive datatags.
struct List {
  vdatataglist list;
  // Entry i is P(i), which the expected vectors below rely on.
  explicit List(int n) {
    vdatataglistInit(&list);
    for (int i = 0; i < n; ++i) vdatataglistAppend(&list, P(i));
  }
  ~List() { vdatataglistFree(&list); }
};

TEST(DatataglistTest, GrowsByDoublingAndKeepsOrder) {
  // Four entries exactly fill the first room of 4, so the fifth append has to grow it.
  List five(4);
  EXPECT_EQ(roomOf(five.list), 4u);
  vdatataglistAppend(&five.list, P(4));
  EXPECT_EQ(roomOf(five.list), 8u);
  EXPECT_EQ(entriesOf(five.list), (std::vector<vdatatag *>{P(0), P(1), P(2), P(3), P(4)}));
  EXPECT_EQ(vdatataglistCount(&five.list), 5u);
  EXPECT_EQ(vdatataglistGet(&five.list, 4), P(4));
}

TEST(DatataglistTest, IndexAtOrPastTheCountIsOutOfRange) {
  List three(3);
  // The cast gives 4294967295, which a signed comparison would take for -1 and let through.
  for (uint32_t bad : {3u, 4u, static_cast<uint32_t>(-1)})
    EXPECT_EQ(raised([&] { vdatataglistGet(&three.list, bad); }), &vexArgRangeClass) << bad;
}

TEST(DatataglistTest, ReserveAndSetCapacity) {
  List three(3);
  vdatataglistReserve(&three.list, 2);
  EXPECT_EQ(roomOf(three.list), 4u);
  // Growth here is to exactly the 9 asked for, not to a doubled 16.
  vdatataglistReserve(&three.list, 9);
  EXPECT_EQ(roomOf(three.list), 9u);
  EXPECT_EQ(entriesOf(three.list), (std::vector<vdatatag *>{P(0), P(1), P(2)}));

  // Unlike reserving, this cuts below the count: room 2 drops the third entry, P(2).
  vdatataglistSetCapacity(&three.list, 2);
  EXPECT_EQ(roomOf(three.list), 2u);
  EXPECT_EQ(entriesOf(three.list), (std::vector<vdatatag *>{P(0), P(1)}));
  vdatataglistAppend(&three.list, P(7));  // a full list of 2 grows to 4
  EXPECT_EQ(roomOf(three.list), 4u);
  EXPECT_EQ(entriesOf(three.list), (std::vector<vdatatag *>{P(0), P(1), P(7)}));
}

// Reserving less room than the list uses keeps every entry.
TEST(DatataglistTest, ReserveNeverDropsUsedEntries) {
  List six(6);
  vdatataglistReserve(&six.list, 5);
  EXPECT_EQ(vdatataglistCount(&six.list), 6u);
  EXPECT_GE(roomOf(six.list), 6u);
  EXPECT_EQ(vdatataglistGet(&six.list, 5), P(5));
}

TEST(DatataglistTest, CopyIntoAndInitCopy) {
  List two(2), five(5);
  // The source comes first; the destination's five entries are replaced, not appended to.
  vdatataglistCopyInto(&two.list, &five.list);
  EXPECT_EQ(entriesOf(five.list), (std::vector<vdatatag *>{P(0), P(1)}));

  List one(1);
  vdatataglistCopyInto(&five.list, &one.list);  // room 4 holds 2
  EXPECT_EQ(entriesOf(one.list), (std::vector<vdatatag *>{P(0), P(1)}));

  List seven(7);
  // Needs no vdatataglistInit, since InitCopy sets it up; no List owns it, so it is freed by hand.
  vdatataglist copy;
  vdatataglistInitCopy(&seven.list, &copy);
  EXPECT_EQ(entriesOf(copy), entriesOf(seven.list));
  vdatataglistFree(&copy);
}

}  // namespace
