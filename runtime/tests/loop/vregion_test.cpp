// Regions: combinations checked pixel by pixel against a bitmap on random
// lists, the shape of every result (positive sizes, no overlap, ordered by
// left edge, neighbours sharing a full edge merged), the fixed-point twin,
// results at the edge of the 16-bit and the 32-bit plane (against a bitmap
// of what a partition can keep there), and the array allocator.
#include "runtime/vregion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/tests/support/runtime_test.h"

namespace {

constexpr int kGrid = 48;  // random rectangles stay inside kGrid x kGrid

struct Bitmap {
  std::vector<int> cells = std::vector<int>(kGrid * kGrid, 0);
  int &at(int x, int y) { return cells[y * kGrid + x]; }
  int at(int x, int y) const { return cells[y * kGrid + x]; }
};

Bitmap paint(const std::vector<vrect> &rects) {
  Bitmap b;
  for (const vrect &r : rects)
    for (int y = r.y; y < r.y + r.height; y++)
      for (int x = r.x; x < r.x + r.width; x++) b.at(x, y)++;
  return b;
}

// The pixels a combination must cover: those whose OR of covering marks is
// the wanted mark.
Bitmap expected(const std::vector<vrect> &a, const std::vector<vrect> &b, int markA, int markB, int wanted) {
  Bitmap pa = paint(a), pb = paint(b), out;
  for (int i = 0; i < kGrid * kGrid; i++) {
    int mark = (pa.cells[i] ? markA : 0) | (pb.cells[i] ? markB : 0);
    out.cells[i] = (pa.cells[i] || pb.cells[i]) && mark == wanted;
  }
  return out;
}

// A readable list for failure messages.
std::string show(const std::vector<vrect> &rects) {
  std::string text;
  for (const vrect &r : rects)
    text += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
            std::to_string(r.height) + ") ";
  return text;
}

// Checks the shape every result has; answers a complaint or "".
std::string shapeFault(const std::vector<vrect> &rects) {
  for (size_t i = 0; i < rects.size(); i++) {
    const vrect &r = rects[i];
    if (r.width <= 0 || r.height <= 0) return "empty rectangle in result";
    if (i > 0 && rects[i - 1].x > r.x) return "not ordered by left edge";
    for (size_t j = i + 1; j < rects.size(); j++) {
      const vrect &s = rects[j];
      if (vrectIntersects(&r, &s)) return "rectangles overlap";
      bool sameColumn = r.x == s.x && r.width == s.width;
      bool sameRow = r.y == s.y && r.height == s.height;
      if (sameColumn && (r.y + r.height == s.y || s.y + s.height == r.y)) return "vertical neighbours not merged";
      if (sameRow && (r.x + r.width == s.x || s.x + s.width == r.x)) return "horizontal neighbours not merged";
    }
  }
  return "";
}

// Combines and hands back the result as a vector (the array is freed).
std::vector<vrect> combine(const std::vector<vrect> &a, const std::vector<vrect> &b, int markA, int markB,
                           int wanted) {
  int count = -1;
  vrect *rects = vregionCombine(a.data(), b.data(), (int)a.size(), (int)b.size(), markA, markB, wanted, &count);
  EXPECT_GE(count, 0);
  std::vector<vrect> result(rects, rects + count);
  if (count == 0) {
    EXPECT_EQ(rects, vregionAlloc(0)) << "an empty result is the shared empty array";
  }
  vregionFree(rects);
  return result;
}

std::vector<vrect> randomList(std::mt19937 &random, int maxCount) {
  std::uniform_int_distribution<int> count(0, maxCount), origin(0, 31), size(0, 12);
  std::vector<vrect> rects(count(random));
  for (vrect &r : rects) r = vrect{(int16_t)origin(random), (int16_t)origin(random), (int16_t)size(random),
                                   (int16_t)size(random)};
  return rects;
}

struct Operation {
  const char *name;
  int markA, markB, wanted;
  bool withEmptyB;  // combine A alone (cleaning it)
};

const Operation kOperations[] = {
    {"union", 1, 1, 1, false},       {"intersection", 1, 2, 3, false}, {"A minus B", 1, 2, 1, false},
    {"B minus A", 1, 2, 2, false},   {"clean A", 1, 1, 1, true},
    {"union under another bit", 4, 4, 4, false},
    {"zero mark: A minus B", 0, 2, 0, false},
    {"nothing has mark 0", 1, 2, 0, false},
    // Marks sharing a bit: overlaps take a mark equal to one of the lists'.
    {"B, whatever A covers (shared bit)", 1, 3, 3, false},
    {"B minus A (shared bit)", 3, 1, 1, false},
};

void expectMatches(const std::vector<vrect> &result, const Bitmap &want, const std::string &context) {
  ASSERT_EQ(shapeFault(result), "") << context << " -> " << show(result);
  Bitmap got = paint(result);
  ASSERT_EQ(got.cells, want.cells) << context << " -> " << show(result);
  // The point and rectangle queries agree with the bitmap too.
  for (int y = 0; y < kGrid; y += 3)
    for (int x = 0; x < kGrid; x += 3)
      ASSERT_EQ(vregionContainsPoint(result.data(), (int)result.size(), x, y), want.at(x, y)) << context;
}

TEST(VregionCombine, MatchesBitmapOnRandomLists) {
  std::mt19937 random(20261212);
  for (int round = 0; round < 2000; round++) {
    std::vector<vrect> a = randomList(random, 7), b = randomList(random, 7);
    std::string context = "round " + std::to_string(round) + ": A " + show(a) + " B " + show(b);
    for (const Operation &op : kOperations) {
      std::vector<vrect> second = op.withEmptyB ? std::vector<vrect>() : b;
      std::vector<vrect> result = combine(a, second, op.markA, op.markB, op.wanted);
      expectMatches(result, expected(a, second, op.markA, op.markB, op.wanted), context + " " + op.name);
      if (HasFatalFailure()) return;
    }
    // Exclusive or, as the union of both differences.
    std::vector<vrect> xorResult = combine(combine(a, b, 1, 2, 1), combine(a, b, 1, 2, 2), 1, 1, 1);
    Bitmap want = expected(a, b, 1, 2, 1), other = expected(a, b, 1, 2, 2);
    for (int i = 0; i < kGrid * kGrid; i++) want.cells[i] |= other.cells[i];
    expectMatches(xorResult, want, context + " xor");
    if (HasFatalFailure()) return;
  }
}

TEST(VregionCombine, QueriesAndBoundsOfRandomRegions) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> origin(0, 40), size(0, 8);
  for (int round = 0; round < 300; round++) {
    std::vector<vrect> region = combine(randomList(random, 8), {}, 1, 1, 1);
    Bitmap cover = paint(region);
    vrect bounds;
    vregionGetBounds(region.data(), (int)region.size(), &bounds);
    if (region.empty()) {
      const vrect zero = {0, 0, 0, 0};
      EXPECT_TRUE(vrectEqual(&bounds, &zero));
    } else {
      int minX = kGrid, minY = kGrid, maxX = -1, maxY = -1;
      for (int y = 0; y < kGrid; y++)
        for (int x = 0; x < kGrid; x++)
          if (cover.at(x, y)) {
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
          }
      vrect want = {(int16_t)minX, (int16_t)minY, (int16_t)(maxX - minX + 1), (int16_t)(maxY - minY + 1)};
      EXPECT_TRUE(vrectEqual(&bounds, &want)) << show(region) << " bounds " << show({bounds});
    }
    vrect probe = {(int16_t)origin(random), (int16_t)origin(random), (int16_t)size(random), (int16_t)size(random)};
    if (probe.width > 0 && probe.height > 0) {
      int touched = 0;
      for (int y = probe.y; y < probe.y + probe.height && y < kGrid; y++)
        for (int x = probe.x; x < probe.x + probe.width && x < kGrid; x++) touched |= cover.at(x, y);
      EXPECT_EQ(vregionIntersectsRect(&probe, region.data(), (int)region.size()), touched) << show(region);
    }
  }
}

// Overlap means shared area: an empty probe overlaps nothing even inside a
// rectangle, and an edge shared without area is no overlap.
TEST(VregionIntersectsRect, SharedAreaOnBothSidesOfEachEdge) {
  const vrect region[] = {{10, 10, 20, 5}, {40, 0, 5, 5}};
  struct Row {
    const char *what;
    vrect probe;
    int overlaps;
  } rows[] = {
      {"inside", {15, 11, 2, 2}, 1},
      {"no width, inside", {15, 11, 0, 2}, 0},
      {"one wide, inside", {15, 11, 1, 2}, 1},
      {"no height, inside", {15, 11, 2, 0}, 0},
      {"one high, inside", {15, 11, 2, 1}, 1},
      {"negative width", {15, 11, -3, 2}, 0},
      {"touching the right edge", {30, 11, 4, 2}, 0},
      {"one column over the right edge", {29, 11, 4, 2}, 1},
      {"touching the bottom", {15, 15, 2, 2}, 0},
      {"one row over the bottom", {15, 14, 2, 2}, 1},
      {"ending at the left edge", {5, 11, 5, 2}, 0},
      {"one column past the left edge", {5, 11, 6, 2}, 1},
      {"second rectangle only", {44, 4, 3, 3}, 1},
  };
  for (const Row &row : rows) EXPECT_EQ(vregionIntersectsRect(&row.probe, region, 2), row.overlaps) << row.what;
  const vrect probe = {0, 0, 100, 100};
  const vrect emptyMembers[] = {{10, 10, 0, 5}, {20, 20, 5, 0}};
  EXPECT_EQ(vregionIntersectsRect(&probe, emptyMembers, 2), 0) << "empty rectangles in the list";
  EXPECT_EQ(vregionIntersectsRect(&probe, region, 0), 0) << "no rectangles";
}

// The fixed-point twin on the same kind of lists, in half units.
TEST(VregionFixedCombine, MatchesBitmapInHalfUnits) {
  std::mt19937 random(99);
  auto toFixed = [](const std::vector<vrect> &rects) {
    std::vector<vrectFixed> out;
    for (const vrect &r : rects)
      out.push_back({r.x * 0x8000 - 0x100000, r.y * 0x8000, r.width * 0x8000, r.height * 0x8000});
    return out;
  };
  for (int round = 0; round < 500; round++) {
    std::vector<vrect> a = randomList(random, 6), b = randomList(random, 6);
    for (const Operation &op : kOperations) {
      std::vector<vrectFixed> fa = toFixed(a), fb = op.withEmptyB ? std::vector<vrectFixed>() : toFixed(b);
      int count = -1;
      vrectFixed *rects = vregionFixedCombine(fa.data(), fb.data(), (int)fa.size(), (int)fb.size(), op.markA,
                                              op.markB, op.wanted, &count);
      std::vector<vrect> back;
      for (int i = 0; i < count; i++) {
        ASSERT_EQ(rects[i].x % 0x8000, 0);
        back.push_back({(int16_t)((rects[i].x + 0x100000) / 0x8000), (int16_t)(rects[i].y / 0x8000),
                        (int16_t)(rects[i].width / 0x8000), (int16_t)(rects[i].height / 0x8000)});
      }
      if (count > 0) {
        vrectFixed half = {rects[0].x + 0x4000, rects[0].y + 0x4000, 0, 0};
        EXPECT_TRUE(vregionFixedContainsPoint(rects, count, half.x, half.y));
      }
      vregionFixedFree(rects);
      expectMatches(back, expected(a, op.withEmptyB ? std::vector<vrect>() : b, op.markA, op.markB, op.wanted),
                    "round " + std::to_string(round) + " " + op.name);
      if (HasFatalFailure()) return;
    }
  }
}

struct Case {
  const char *name;
  std::vector<vrect> a, b;
  int markA, markB, wanted;
  std::vector<vrect> result;  // exactly, in order
};

TEST(VregionCombine, SmallCasesGiveExactRectangles) {
  const Case cases[] = {
      {"touching union is one rectangle", {{0, 0, 10, 10}}, {{10, 0, 10, 10}}, 1, 1, 1, {{0, 0, 20, 10}}},
      {"stacked union is one rectangle", {{0, 0, 10, 10}}, {{0, 10, 10, 5}}, 1, 1, 1, {{0, 0, 10, 15}}},
      {"intersection", {{0, 0, 10, 10}}, {{5, 5, 10, 10}}, 1, 2, 3, {{5, 5, 5, 5}}},
      {"identical union", {{3, 4, 5, 6}}, {{3, 4, 5, 6}}, 1, 1, 1, {{3, 4, 5, 6}}},
      {"difference to nothing", {{0, 0, 10, 10}}, {{0, 0, 10, 10}}, 1, 2, 1, {}},
      {"zero sizes take no part", {{0, 0, 0, 10}, {2, 2, 5, 0}}, {{0, 0, 4, 4}}, 1, 1, 1, {{0, 0, 4, 4}}},
      {"negative sizes take no part", {{5, 5, -3, 4}}, {}, 1, 1, 1, {}},
      {"disjoint intersection", {{0, 0, 4, 4}}, {{4, 0, 4, 4}}, 1, 2, 3, {}},
      {"nothing at all", {}, {}, 1, 1, 1, {}},
  };
  for (const Case &c : cases) {
    std::vector<vrect> got = combine(c.a, c.b, c.markA, c.markB, c.wanted);
    EXPECT_EQ(show(got), show(c.result)) << c.name;
  }
}

TEST(VregionCombine, DifferenceWithAHole) {
  std::vector<vrect> got = combine({{0, 0, 10, 10}}, {{3, 3, 4, 4}}, 1, 2, 1);
  EXPECT_EQ(shapeFault(got), "");
  int area = 0;
  for (const vrect &r : got) area += r.width * r.height;
  EXPECT_EQ(area, 84);
  EXPECT_EQ(paint(got).cells, expected({{0, 0, 10, 10}}, {{3, 3, 4, 4}}, 1, 2, 1).cells);
}

// Results at the edge of the 16-bit plane stay exact where they can be held.
TEST(VregionCombine, EdgeOfTheShortPlane) {
  // A merge wider than 32767 is written as two rectangles covering the same.
  std::vector<vrect> wide = combine({{-30000, 0, 30000, 10}}, {{0, 0, 30000, 10}}, 1, 1, 1);
  EXPECT_EQ(show(wide), show({{-30000, 0, 32767, 10}, {2767, 0, 27233, 10}}));
  // Three times as wide: cut from the left, the last part would start past
  // 32767, so the short part comes first and the last one ends at 65534.
  EXPECT_EQ(show(combine({{-32000, 0, 32767, 1}, {767, 0, 32767, 1}}, {{32767, 0, 32767, 1}}, 1, 1, 1)),
            show({{-32000, 0, 32000, 1}, {0, 0, 32767, 1}, {32767, 0, 32767, 1}}));
  // A rectangle reaching past 32767 keeps its size when it starts inside.
  EXPECT_EQ(show(combine({{32000, 5, 2000, 10}}, {}, 1, 1, 1)), show({{32000, 5, 2000, 10}}));
  // What is left starts beyond 32767 and cannot be held by an origin.
  EXPECT_EQ(show(combine({{32000, 0, 2000, 10}}, {{31000, 0, 2000, 10}}, 1, 2, 1)), "");
  // The sweep cuts the union at x 35000 in rows 5-9; those pixels are kept
  // by rows that reach back to 32767.
  EXPECT_EQ(show(combine({{30000, 0, 10000, 10}}, {{20000, 5, 15000, 10}}, 1, 1, 1)),
            show({{20000, 5, 12767, 10}, {30000, 0, 2767, 5}, {32767, 0, 7233, 10}, {32767, 10, 2233, 5}}));
}

// Near the largest coordinate on one axis or both: cell (x, y) of the bitmap
// is the point (originX + x, originY + y), rectangles start at the largest
// coordinate at most and reach up to 12 beyond it. A rectangle holding a
// point beyond the largest coordinate C also holds the row or column from C
// to it, so a partition can keep: every point at or before C on both axes;
// beyond C on one axis, the points whose row (column) runs on from C; beyond
// C on both, only the points of one rectangle with its corner at (C, C),
// since every such rectangle holds that corner. The result keeps all of them
// and the largest such rectangle, and nothing else.
struct Edge {
  int cx, cy;  // the largest coordinate in bitmap cells (beyond the bitmap: not near)
};

std::string keepFault(const Bitmap &full, const Bitmap &got, Edge edge) {
  // Points of the region in [0, x) x [0, y), so that a rectangle is asked in
  // one step.
  std::vector<int> before((kGrid + 1) * (kGrid + 1), 0);
  auto sum = [&](int x, int y) -> int & { return before[y * (kGrid + 1) + x]; };
  for (int y = 0; y < kGrid; y++)
    for (int x = 0; x < kGrid; x++) sum(x + 1, y + 1) = sum(x, y + 1) + sum(x + 1, y) - sum(x, y) + full.at(x, y);
  auto inFull = [&](int x0, int y0, int x1, int y1) {
    return sum(x1 + 1, y1 + 1) - sum(x0, y1 + 1) - sum(x1 + 1, y0) + sum(x0, y0) == (x1 - x0 + 1) * (y1 - y0 + 1);
  };
  int bestArea = 0;
  for (int w = 1; edge.cx + w <= kGrid; w++)
    for (int h = 1; edge.cy + h <= kGrid; h++)
      if (inFull(edge.cx, edge.cy, edge.cx + w - 1, edge.cy + h - 1)) bestArea = std::max(bestArea, w * h);
  int cornerArea = 0, cornerRight = 0, cornerBottom = 0;
  for (int y = 0; y < kGrid; y++)
    for (int x = 0; x < kGrid; x++) {
      auto at = [&] { return " at " + std::to_string(x) + "," + std::to_string(y); };
      if (got.at(x, y) && !full.at(x, y)) return "a point outside the region" + at();
      bool corner = x >= edge.cx && y >= edge.cy;
      bool keepable = full.at(x, y) && inFull(std::min(x, edge.cx), std::min(y, edge.cy), x, y);
      if (!corner && keepable && !got.at(x, y)) return "a point lost" + at();
      if (corner && got.at(x, y)) {
        cornerArea++;
        cornerRight = std::max(cornerRight, x + 1);
        cornerBottom = std::max(cornerBottom, y + 1);
      }
    }
  if (cornerArea != bestArea) return "the corner keeps " + std::to_string(cornerArea) + ", not " + std::to_string(bestArea);
  if (cornerArea && cornerArea != (cornerRight - edge.cx) * (cornerBottom - edge.cy))
    return "the corner's points are no rectangle";
  return "";
}

// Combines bitmap-cell lists placed at the origin in rectangles of type R
// and answers the result in bitmap cells.
template <class R>
std::vector<vrect> combineAt(const std::vector<vrect> &a, const std::vector<vrect> &b, const Operation &op,
                             int64_t originX, int64_t originY) {
  auto place = [&](const std::vector<vrect> &cells) {
    std::vector<R> out;
    for (const vrect &c : cells) {
      R r;
      r.x = (decltype(r.x))(originX + c.x);
      r.y = (decltype(r.y))(originY + c.y);
      r.width = c.width;
      r.height = c.height;
      out.push_back(r);
    }
    return out;
  };
  std::vector<R> ra = place(a), rb = place(b);
  int count = -1;
  R *rects;
  if constexpr (std::is_same_v<R, vrect>)
    rects = vregionCombine(ra.data(), rb.data(), (int)ra.size(), (int)rb.size(), op.markA, op.markB, op.wanted, &count);
  else
    rects = vregionFixedCombine(ra.data(), rb.data(), (int)ra.size(), (int)rb.size(), op.markA, op.markB, op.wanted,
                                &count);
  std::vector<vrect> cells;
  for (int i = 0; i < count; i++)
    cells.push_back({(int16_t)(rects[i].x - originX), (int16_t)(rects[i].y - originY), (int16_t)rects[i].width,
                     (int16_t)rects[i].height});
  if constexpr (std::is_same_v<R, vrect>)
    vregionFree(rects);
  else
    vregionFixedFree(rects);
  return cells;
}

template <class R>
void expectKeepsWhatAPartitionCan(int64_t largest, uint32_t seed) {
  const int64_t near = largest - 31;
  const struct {
    const char *name;
    int64_t originX, originY;
  } placements[] = {{"both axes near", near, near}, {"x near", near, 0}, {"y near", 0, near}};
  std::mt19937 random(seed);
  for (const auto &placement : placements) {
    Edge edge{placement.originX ? 31 : kGrid, placement.originY ? 31 : kGrid};
    for (int round = 0; round < 300; round++) {
      std::vector<vrect> a = randomList(random, 7), b = randomList(random, 7);
      for (const Operation &op : kOperations) {
        std::vector<vrect> second = op.withEmptyB ? std::vector<vrect>() : b;
        std::vector<vrect> got = combineAt<R>(a, second, op, placement.originX, placement.originY);
        auto context = [&] {
          return std::string(placement.name) + " round " + std::to_string(round) + " " + op.name + ": A " + show(a) +
                 " B " + show(second) + " -> " + show(got);
        };
        ASSERT_EQ(shapeFault(got), "") << context();
        ASSERT_EQ(keepFault(expected(a, second, op.markA, op.markB, op.wanted), paint(got), edge), "") << context();
      }
    }
  }
}

TEST(VregionCombine, AtTheLargestCoordinateKeepsEveryPointAPartitionCan) {
  expectKeepsWhatAPartitionCan<vrect>(INT16_MAX, 11);
}

TEST(VregionFixedCombine, AtTheLargestCoordinateKeepsEveryPointAPartitionCan) {
  expectKeepsWhatAPartitionCan<vrectFixed>(INT32_MAX, 12);
}

// The same at the edge of the 32-bit plane.
TEST(VregionFixedCombine, EdgeOfTheLongPlane) {
  auto combineFixed = [](std::vector<vrectFixed> a, std::vector<vrectFixed> b, int markA, int markB, int wanted) {
    int count = -1;
    vrectFixed *rects = vregionFixedCombine(a.data(), b.data(), (int)a.size(), (int)b.size(), markA, markB,
                                            wanted, &count);
    std::vector<vrectFixed> result(rects, rects + count);
    vregionFixedFree(rects);
    return result;
  };
  auto same = [](const std::vector<vrectFixed> &got, const std::vector<vrectFixed> &want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); i++)
      if (got[i].x != want[i].x || got[i].y != want[i].y || got[i].width != want[i].width ||
          got[i].height != want[i].height)
        return false;
    return true;
  };
  const vfixed big = 0x70000000;
  EXPECT_TRUE(same(combineFixed({{-big, 0, big, 1}}, {{0, 0, big, 1}}, 1, 1, 1),
                   {{-big, 0, INT32_MAX, 1}, {INT32_MAX - big, 0, big - (INT32_MAX - big), 1}}));
  EXPECT_TRUE(same(combineFixed({{INT32_MAX - 5, 0, 100, 1}}, {}, 1, 1, 1), {{INT32_MAX - 5, 0, 100, 1}}));
  // What is left starts at the largest coordinate and is kept; one further
  // it could not be held.
  EXPECT_TRUE(same(combineFixed({{INT32_MAX - 5, 0, 100, 1}}, {{INT32_MAX - 50, 0, 50, 1}}, 1, 2, 1),
                   {{INT32_MAX, 0, 95, 1}}));
  EXPECT_TRUE(same(combineFixed({{INT32_MAX - 5, 0, 100, 1}}, {{INT32_MAX - 50, 0, 51, 1}}, 1, 2, 1), {}));
}

TEST(VregionArrays, PooledHeapAndSharedEmpty) {
  vrect *empty = vregionAlloc(0);
  EXPECT_EQ(empty, vregionAlloc(0));
  vregionFree(empty);  // ignored
  vregionFree(nullptr);
  const vrect source[6] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0, 0, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  for (int n : {1, 4, 5, 6}) {
    vrect *copy = vregionCopy(source, n);
    for (int i = 0; i < n; i++) EXPECT_TRUE(vrectEqual(&copy[i], &source[i])) << n;
    vregionFree(copy);
  }
  EXPECT_EQ(vregionCopy(source, 0), empty);
  vrectFixed *fixedEmpty = vregionFixedAlloc(0);
  EXPECT_EQ(fixedEmpty, vregionFixedAlloc(0));
  vregionFixedFree(fixedEmpty);
  vregionFixedFree(vregionFixedAlloc(3));
  vregionFixedFree(vregionFixedAlloc(40));
  vrectFixed fixedBounds;
  vregionFixedGetBounds(nullptr, 0, &fixedBounds);
  EXPECT_EQ(fixedBounds.width, 0);
}

// The region manager's data (pools and the edge scratch array) is made on
// first use; a failure part-way leaves none rather than a half-made one.
TEST(VregionArrays, StartUpFailingPartWayIsMadeAfreshByTheNextCall) {
  expectRecoversFromEachFailedAllocation(
      [] {
        const vrect rects[2] = {{0, 0, 10, 10}, {5, 5, 10, 10}};
        int count = 0;
        vrect *result = vregionCombine(rects, rects + 1, 1, 1, 1, 1, 1, &count);
        vrect bounds;
        vregionGetBounds(result, count, &bounds);
        vregionFree(result);
        vrect *copy = vregionCopy(rects, 2);
        bool copied = vrectEqual(&copy[1], &rects[1]);
        vregionFree(copy);
        const vrect want = {0, 0, 15, 15};
        return count > 0 && vrectEqual(&bounds, &want) && copied;
      },
      12);
}

TEST(VregionArrays, BadCountsAndArraysRaise) {
  const vrect one = {0, 0, 1, 1};
  int count = 0;
  EXPECT_EQ(raised([] { vregionAlloc(-1); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vregionCombine(&one, &one, -1, 1, 1, 1, 1, &count); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vregionCombine(nullptr, &one, 2, 1, 1, 1, 1, &count); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vregionCombine(&one, &one, 1, 1, 1, 1, 1, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vregionCopy(nullptr, 3); }), &vexArgNullClass);
}

// Many overlapping rectangles with both marks: the sweep's splitting at
// every kind of overlap, at a larger scale than the bitmap rounds.
TEST(VregionCombine, DenseListsStayExact) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> origin(0, 39), size(1, 8);
  for (int round = 0; round < 40; round++) {
    std::vector<vrect> a(60), b(60);
    for (vrect &r : a) r = {(int16_t)origin(random), (int16_t)origin(random), (int16_t)size(random), (int16_t)size(random)};
    for (vrect &r : b) r = {(int16_t)origin(random), (int16_t)origin(random), (int16_t)size(random), (int16_t)size(random)};
    for (const Operation &op : kOperations) {
      std::vector<vrect> second = op.withEmptyB ? std::vector<vrect>() : b;
      expectMatches(combine(a, second, op.markA, op.markB, op.wanted),
                    expected(a, second, op.markA, op.markB, op.wanted), std::string("dense ") + op.name);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
