// The nearest-colour grid against a brute-force search over random sets of
// candidates: equal distance for every colour asked, the same entry when
// the nearest one is unique, the grid's side by candidate count, and ties
// kept by the earlier entry of a cell's list.
#include <random>

#include "window/tests/colormodel/colormodel_test.h"

namespace {

using colortest::bruteNearest;
using colortest::distance;

struct Grid {
  std::vector<vcolorMSWDeviceColor> colours;
  vcolorMSWCell *cells = nullptr;
  int exponent = 0;
  explicit Grid(std::vector<vcolorMSWDeviceColor> c) : colours(std::move(c)) {
    cells = _vcolorMSWBuildGrid(colours.data(), static_cast<int>(colours.size()), &exponent);
  }
  ~Grid() { _vcolorMSWFreeGrid(cells, exponent, static_cast<int>(colours.size())); }
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;
  uint32_t nearest(uint16_t r, uint16_t g, uint16_t b, int64_t best = -1) const {
    return _vcolorMSWGridNearest(cells, exponent, colours.data(), static_cast<int>(colours.size()), r, g, b, best);
  }
};

// `candidates` colours: random ones, some copies of earlier ones, some on
// cell bounds of both grid sides (k x 4096 and one below); `others` valid
// entries that are not candidates are mixed in.
std::vector<vcolorMSWDeviceColor> randomSet(std::mt19937 &random, int candidates, int others) {
  std::uniform_int_distribution<int> component(0, 65535), kind(0, 9), cell(0, 16);
  std::vector<vcolorMSWDeviceColor> set;
  auto onBound = [&] {
    int k = cell(random);
    int v = k * 4096 - (kind(random) < 5 ? 1 : 0);
    return static_cast<uint16_t>(std::clamp(v, 0, 65535));
  };
  for (int i = 0; i < candidates; ++i) {
    int what = kind(random);
    vcolorMSWDeviceColor colour;
    if (what == 0 && !set.empty()) {
      colour = set[std::uniform_int_distribution<size_t>(0, set.size() - 1)(random)];
    } else if (what <= 2) {
      colour = {onBound(), onBound(), onBound(), 0};
    } else {
      colour = {static_cast<uint16_t>(component(random)), static_cast<uint16_t>(component(random)),
                static_cast<uint16_t>(component(random)), 0};
    }
    colour.flags = vcolorMSWDEVICE_VALID | vcolorMSWDEVICE_CANDIDATE;
    set.push_back(colour);
  }
  for (int i = 0; i < others; ++i) {
    vcolorMSWDeviceColor colour{static_cast<uint16_t>(component(random)), static_cast<uint16_t>(component(random)),
                                static_cast<uint16_t>(component(random)), vcolorMSWDEVICE_VALID};
    set.insert(set.begin() + std::uniform_int_distribution<size_t>(0, set.size())(random), colour);
  }
  return set;
}

// Checks one colour asked of the grid against the brute force (ties to
// the earlier entry).
void expectNearest(const Grid &grid, uint16_t r, uint16_t g, uint16_t b) {
  int64_t least = -1;
  uint32_t expected = 0;
  int ties = 0;
  for (size_t i = 0; i < grid.colours.size(); ++i) {
    if (!(grid.colours[i].flags & vcolorMSWDEVICE_CANDIDATE)) continue;
    int64_t d = distance(grid.colours[i], r, g, b);
    if (least < 0 || d < least)
      least = d, expected = static_cast<uint32_t>(i), ties = 1;
    else if (d == least)
      ++ties;
  }
  uint32_t found = grid.nearest(r, g, b);
  ASSERT_LT(found, grid.colours.size());
  ASSERT_TRUE(grid.colours[found].flags & vcolorMSWDEVICE_CANDIDATE) << found;
  ASSERT_EQ(distance(grid.colours[found], r, g, b), least) << "colour " << r << "," << g << "," << b;
  if (ties == 1) {
    ASSERT_EQ(found, expected) << "colour " << r << "," << g << "," << b;
  }
}

class GridNearest : public colortest::Test {};

// Candidates, other valid entries mixed in, the grid's side exponent, the
// random colours asked (fewer for the largest set: the brute force is what
// costs).
struct SetCase {
  int candidates, others, exponent, queries;
};
class GridAgainstBruteForce : public colortest::Test, public testing::WithParamInterface<SetCase> {};

TEST_P(GridAgainstBruteForce, AnswersAsNearForRandomColoursAndEveryCellCorner) {
  const SetCase c = GetParam();
  std::mt19937 random(static_cast<unsigned>(40 + c.candidates));
  std::uniform_int_distribution<int> component(0, 65535);
  Grid grid(randomSet(random, c.candidates, c.others));
  EXPECT_EQ(grid.exponent, c.exponent);
  for (int i = 0; i < c.queries; ++i) {
    expectNearest(grid, static_cast<uint16_t>(component(random)), static_cast<uint16_t>(component(random)),
                  static_cast<uint16_t>(component(random)));
    if (HasFatalFailure()) return;
  }
  // Every corner of every cell, on both sides of each bound.
  int side = 1 << grid.exponent, s = 16 - grid.exponent;
  std::vector<uint16_t> values;
  for (int k = 0; k <= side; ++k) {
    if (k > 0) values.push_back(static_cast<uint16_t>((k << s) - 1));
    if (k < side) values.push_back(static_cast<uint16_t>(k << s));
  }
  for (uint16_t r : values)
    for (uint16_t g : values)
      for (uint16_t b : values) {
        expectNearest(grid, r, g, b);
        if (HasFatalFailure()) return;
      }
}

INSTANTIATE_TEST_SUITE_P(Sets, GridAgainstBruteForce,
                         testing::Values(SetCase{1, 0, 3, 100000}, SetCase{2, 3, 3, 100000}, SetCase{7, 0, 3, 100000},
                                         SetCase{8, 40, 3, 100000}, SetCase{255, 1, 3, 100000},
                                         SetCase{256, 0, 3, 100000}, SetCase{257, 0, 4, 100000},
                                         SetCase{4096, 0, 4, 20000}),
                         [](const testing::TestParamInfo<SetCase> &info) {
                           return "Candidates" + std::to_string(info.param.candidates);
                         });

TEST_F(GridNearest, CellsHoldByteListsUpTo256DeviceColoursAndWordListsAbove) {
  std::mt19937 random(7);
  for (int count : {256, 257}) {
    Grid grid(randomSet(random, count, 0));
    int cells = 1 << (3 * grid.exponent);
    int longest = 0;
    for (int i = 0; i < cells; ++i) {
      int n = count <= 256 ? grid.cells[i].small[0] + 1 : static_cast<int>(grid.cells[i].count) + 1;
      longest = std::max(longest, n);
      ASSERT_GE(n, 1);
    }
    EXPECT_GT(longest, count <= 256 ? 7 : 1) << "both list forms are used";
  }
}

TEST_F(GridNearest, ATieGoesToTheEarlierEntryOfTheCellsList) {
  // Two candidates 1000 apart on each side of the colour asked (14-bit
  // units): the one nearer to the cell's centre is listed first, though
  // it comes later in the table.
  std::vector<vcolorMSWDeviceColor> colours = {
      {3000 * 4, 0, 0, vcolorMSWDEVICE_VALID | vcolorMSWDEVICE_CANDIDATE},
      {1000 * 4, 0, 0, vcolorMSWDEVICE_VALID | vcolorMSWDEVICE_CANDIDATE},
  };
  Grid grid(colours);
  EXPECT_EQ(grid.cells[0].small[0], 1);
  EXPECT_EQ(grid.cells[0].small[1], 1);
  EXPECT_EQ(grid.nearest(2000 * 4, 0, 0), 1u);
  EXPECT_EQ(bruteNearest(colours, 2000 * 4, 0, 0), 0u);
  // A first guess (the cube model's table result) is kept on a tie and
  // replaced by a strictly nearer candidate only.
  EXPECT_EQ(grid.nearest(2000 * 4, 0, 0, 0), 0u);
  EXPECT_EQ(grid.nearest(1999 * 4, 0, 0, 0), 1u);
}

TEST_F(GridNearest, NoCandidateIsAValueError) {
  std::vector<vcolorMSWDeviceColor> colours = {{0, 0, 0, vcolorMSWDEVICE_VALID}};
  int exponent = 0;
  EXPECT_EQ(raised([&] { _vcolorMSWBuildGrid(colours.data(), 1, &exponent); }), &vexValueClass);
}

}  // namespace

namespace {

// The grid of each display with one, against the brute force over the
// display's own device colours.
class GridOfDisplay : public colortest::Test, public testing::WithParamInterface<PlatformDisplayMode> {};

TEST_P(GridOfDisplay, AnswersAsNearAsTheBruteForceOverItsDeviceColours) {
  display(GetParam());
  vcolorMSWState &s = start();
  ASSERT_NE(s.grid, nullptr);
  std::vector<vcolorMSWDeviceColor> colours(s.device, s.device + s.deviceCount);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> component(0, 65535);
  for (int i = 0; i < 100000; ++i) {
    uint16_t r = static_cast<uint16_t>(component(random)), g = static_cast<uint16_t>(component(random)),
             b = static_cast<uint16_t>(component(random));
    uint32_t found = _vcolorMSWGridNearest(s.grid, s.gridExponent, s.device, s.deviceCount, r, g, b, -1);
    uint32_t expected = bruteNearest(colours, r, g, b);
    ASSERT_EQ(distance(colours[found], r, g, b), distance(colours[expected], r, g, b));
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, GridOfDisplay,
                         testing::Values(PLATFORM_DISPLAY_PALETTE_8, PLATFORM_DISPLAY_FIXED_4),
                         [](const testing::TestParamInfo<PlatformDisplayMode> &info) {
                           return info.param == PLATFORM_DISPLAY_PALETTE_8 ? std::string("Palette")
                                                                             : std::string("Fixed");
                         });

}  // namespace
