// The toolkit palette's range list: first-fit blocks at an alignment, the
// runs they join or split, freeing that merges, bad frees refused with the
// list unchanged, and random sequences against a model of the entries.
#include <random>
#include <utility>
#include <vector>

#include "runtime/vmem.h"
#include "window/tests/colormodel/colormodel_test.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

class RangeList : public colortest::Test {
 protected:
  // Puts the list to the given pairs (free, used) from index 0.
  void set(const Pairs &pairs) {
    vcolorMSWState &s = state();
    vmemFree(s.ranges);
    s.rangeCapacity = 4;
    while (s.rangeCapacity < static_cast<int>(pairs.size())) s.rangeCapacity *= 2;
    s.ranges = static_cast<int32_t(*)[2]>(vmemAlloc(sizeof(int32_t[2]) * static_cast<size_t>(s.rangeCapacity)));
    s.rangeLength = static_cast<int>(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      s.ranges[i][0] = pairs[i].first;
      s.ranges[i][1] = pairs[i].second;
    }
  }
  static Pairs list() {
    const vcolorMSWState &s = state();
    Pairs pairs;
    for (int i = 0; i < s.rangeLength; ++i) pairs.emplace_back(s.ranges[i][0], s.ranges[i][1]);
    return pairs;
  }
  void TearDown() override {
    vcolorMSWState &s = state();
    vmemFree(s.ranges);
    s.ranges = nullptr;
    s.rangeLength = s.rangeCapacity = 0;
    colortest::Test::TearDown();
  }
};

// The list as it stands after start-up on a 256-entry palette display: the
// low statics and the 5 x 5 x 5 cube used, 111 free from 135.
const Pairs kStartUp{{0, 135}, {111, 0}};

TEST_F(RangeList, BlocksGoFirstFitAtTheirAlignmentAndJoinTheRunsBesideThem) {
  struct Case {
    const char *what;
    Pairs before;
    int count, alignment;
    int start, gap;  // start -1: no run fits
    Pairs after;
  } cases[] = {
      {"3 aligned 4 leaves a gap of 1", kStartUp, 3, 4, 136, 1, {{0, 135}, {1, 3}, {107, 0}}},
      {"at the start of a run", kStartUp, 1, 1, 135, 0, {{0, 136}, {110, 0}}},
      {"filling a run merges the used runs", {{0, 10}, {4, 6}, {8, 0}}, 4, 2, 10, 0, {{0, 20}, {8, 0}}},
      {"at the end of a run", {{0, 10}, {4, 6}, {8, 0}}, 2, 4, 12, 2, {{0, 10}, {2, 8}, {8, 0}}},
      {"a run too small is passed over", {{0, 10}, {4, 6}, {8, 0}}, 5, 1, 20, 0, {{0, 10}, {4, 11}, {3, 0}}},
      {"free from index 0, at its start", {{6, 2}}, 2, 1, 0, 0, {{0, 2}, {4, 2}}},
      {"free from index 0, filled", {{6, 2}}, 6, 2, 0, 0, {{0, 8}}},
      {"a whole aligned block of the free range", {{0, 128}, {128, 0}}, 128, 128, 128, 0, {{0, 256}}},
      {"the gap leaves too little room", {{0, 135}, {4, 0}}, 4, 4, -1, 0, {{0, 135}, {4, 0}}},
      {"no run fits", kStartUp, 112, 1, -1, 0, kStartUp},
      {"an empty list", {}, 1, 1, -1, 0, {}},
  };
  for (const Case &c : cases) {
    set(c.before);
    int start = -1, gap = -1;
    EXPECT_EQ(_vcolorMSWAllocRange(c.count, c.alignment, &start, &gap), c.start >= 0 ? 1 : 0) << c.what;
    if (c.start >= 0) {
      EXPECT_EQ(start, c.start) << c.what;
      EXPECT_EQ(gap, c.gap) << c.what;
    }
    EXPECT_EQ(list(), c.after) << c.what;
  }
  // Counts and alignments below 1 are not requests.
  set(kStartUp);
  int start = 0, gap = 0;
  EXPECT_EQ(raised([&] { _vcolorMSWAllocRange(0, 1, &start, &gap); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { _vcolorMSWAllocRange(1, 0, &start, &gap); }), &vexArgRangeClass);
  EXPECT_EQ(list(), kStartUp);
}

TEST_F(RangeList, FreedBlocksJoinTheFreeRunsBesideThemAndBadOnesAreRefused) {
  const Pairs three{{0, 135}, {1, 3}, {2, 4}, {101, 0}};  // used 136-138 and 141-144
  struct Case {
    const char *what;
    Pairs before;
    int start, count;
    Pairs after;  // empty: refused, the list unchanged
  } cases[] = {
      {"a whole used run merges its free neighbours", three, 136, 3, {{0, 135}, {6, 4}, {101, 0}}},
      {"the last whole used run", three, 141, 4, {{0, 135}, {1, 3}, {107, 0}}},
      {"the start of a used run", three, 141, 1, {{0, 135}, {1, 3}, {3, 3}, {101, 0}}},
      {"the end of a used run", three, 143, 2, {{0, 135}, {1, 3}, {2, 2}, {103, 0}}},
      {"the middle of a used run", three, 142, 2, {{0, 135}, {1, 3}, {2, 1}, {2, 1}, {101, 0}}},
      {"the end of the last used run", {{0, 10}}, 8, 2, {{0, 8}, {2, 0}}},
      {"the first used run from index 0", three, 0, 10, {{10, 125}, {1, 3}, {2, 4}, {101, 0}}},
      {"the whole first run", {{0, 10}, {5, 0}}, 0, 10, {{15, 0}}},
      {"a free entry", three, 135, 1, {}},
      {"overlapping a free run", three, 134, 2, {}},
      {"across two used runs", three, 138, 4, {}},
      {"reaching past a used run", three, 144, 2, {}},
      {"beyond the list", three, 246, 1, {}},
      {"no entries", three, 136, 0, {}},
      {"a negative start", three, -1, 2, {}},
  };
  for (const Case &c : cases) {
    set(c.before);
    auto [raisedClass, message] = raisedWithMessage([&] { _vcolorMSWFreeRange(c.start, c.count); });
    if (c.after.empty()) {
      EXPECT_EQ(raisedClass, &vexArgClass) << c.what;
      EXPECT_EQ(message, "trying to free bad color range") << c.what;
      EXPECT_EQ(list(), c.before) << c.what;
    } else {
      EXPECT_EQ(raisedClass, nullptr) << c.what;
      EXPECT_EQ(list(), c.after) << c.what;
    }
  }
}

// Random blocks allocated and freed over 4096 entries: the list always
// describes exactly the entries in use, alternating with no empty pair
// but a final free run, and a block comes where first fit puts it.
TEST_F(RangeList, RandomSequencesAgreeWithAModelOfTheEntries) {
  constexpr int kEntries = 4096;
  std::mt19937 random(40);
  for (int round = 0; round < 20; ++round) {
    set({{kEntries, 0}});
    std::vector<bool> used(kEntries, false);
    std::vector<std::pair<int, int>> blocks;
    for (int step = 0; step < 400; ++step) {
      if (blocks.empty() || random() % 3 != 0) {
        const int count = 1 + static_cast<int>(random() % 40);
        const int alignment = 1 << (random() % 6);
        // First fit in the model: the first aligned start whose free run
        // holds the block.
        int expected = -1;
        for (int at = 0; at + count <= kEntries && expected < 0; at += alignment) {
          bool fits = true;
          for (int k = at; k < at + count && fits; ++k) fits = !used[k];
          // The gap before it must lie in the same free run.
          int runStart = at;
          while (runStart > 0 && !used[runStart - 1]) --runStart;
          if (fits && (at - runStart) < alignment) expected = at;
        }
        int start = -1, gap = -1;
        const int got = _vcolorMSWAllocRange(count, alignment, &start, &gap);
        ASSERT_EQ(got, expected >= 0 ? 1 : 0) << round << " " << step;
        if (!got) continue;
        ASSERT_EQ(start, expected);
        ASSERT_EQ(start % alignment, 0);
        for (int k = start; k < start + count; ++k) used[k] = true;
        blocks.emplace_back(start, count);
      } else {
        const size_t which = random() % blocks.size();
        auto [start, count] = blocks[which];
        // A part of the block from its start, its end or its middle.
        const int from = start + static_cast<int>(random() % static_cast<unsigned>(count));
        const int length = 1 + static_cast<int>(random() % static_cast<unsigned>(start + count - from));
        _vcolorMSWFreeRange(from, length);
        for (int k = from; k < from + length; ++k) used[k] = false;
        blocks.erase(blocks.begin() + static_cast<long>(which));
        if (from > start) blocks.emplace_back(start, from - start);
        if (from + length < start + count) blocks.emplace_back(from + length, start + count - from - length);
      }
      // The list against the model.
      const Pairs pairs = list();
      std::vector<bool> described;
      for (size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_TRUE(pairs[i].second > 0 || i + 1 == pairs.size()) << "an empty used run inside the list";
        ASSERT_TRUE(pairs[i].first > 0 || i == 0) << "an empty free run after the first pair";
        described.insert(described.end(), static_cast<size_t>(pairs[i].first), false);
        described.insert(described.end(), static_cast<size_t>(pairs[i].second), true);
      }
      described.resize(kEntries, false);
      ASSERT_EQ(described, used) << round << " " << step;
    }
    // Freeing every block leaves one free run.
    for (auto [start, count] : blocks) _vcolorMSWFreeRange(start, count);
    EXPECT_EQ(list(), (Pairs{{kEntries, 0}}));
  }
}

}  // namespace
