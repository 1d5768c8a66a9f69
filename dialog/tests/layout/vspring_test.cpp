// The spring solver on hand-made solutions: shares of the slack, items kept
// at their minimum, measured lengths and spacings with their side codes, the
// size hint, size determination, a client holding fewer items than the
// solution; the stored form: round trips of both forms, every refusal on both
// sides of its bound, objects loaded by class name, copies.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dialog/layout/vspring.h"
#include "dialog/tests/layout/spring_checker.h"
#include "dialog/tests/layout/spring_fixture.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

using namespace springtest;

// Container left, gap, item near, item far, gap, container right.
std::vector<Step> oneItemRow(int firstGapFlags, int secondGapFlags) {
  return {{-1, 10, firstGapFlags}, {0, 0, 0}, {0, 5, FAR | secondGapFlags}, {-1, 0, FAR | END}};
}

// Container left, two items of 20, three spring gaps of 2 around them.
std::vector<Step> threeSpringGaps() {
  return {{-1, 2, SPRING}, {0, 20, 0}, {0, 2, FAR | SPRING}, {1, 20, 0}, {1, 2, FAR | SPRING}, {-1, 0, FAR | END}};
}

void expectChecked(const std::vector<Step> &steps, Client &client, int width, int height) {
  CheckResult result = check(steps, client, width, height);
  for (const std::string &problem : result.problems) ADD_FAILURE() << problem;
}

// ---- arranging ----------------------------------------------------------------------------

TEST(SpringArrange, AnItemKeepsItsMinimumWidthAndTheSpringTakesTheRest) {
  Client client(1);
  client[0].minWidth = 40;
  client[0].rect = {7, 3, 1, 12};
  Solution solution(1, oneItemRow(0, SPRING));
  arrange(client, solution, 300, 50);
  EXPECT_EQ(client[0].rect.x, 10);
  EXPECT_EQ(client[0].rect.width, 40);
  // No vertical chain: y and height stay as they were.
  EXPECT_EQ(client[0].rect.y, 3);
  EXPECT_EQ(client[0].rect.height, 12);
  expectChecked(oneItemRow(0, SPRING), client, 300, 50);
}

TEST(SpringArrange, SpringGapsShareTheSlackWithTheRemainderWhereItAccumulates) {
  struct Case {
    int width;
    std::vector<int> gaps;  // the three spring gaps as arranged
  } cases[] = {
      {46, {2, 2, 2}},     // no slack
      {56, {5, 5, 6}},     // 10 spare pixels: 3, 3, 4
      {36, {-1, -1, -2}},  // a slack of -10: -3, -3, -4
      {57, {5, 6, 6}},     // 11: 3, 4, 4
      {47, {2, 2, 3}},     // 1: 0, 0, 1
      {45, {2, 2, 1}},     // -1: 0, 0, -1
  };
  for (const Case &c : cases) {
    Client client(2);
    Solution solution(2, threeSpringGaps());
    arrange(client, solution, c.width, 10);
    std::vector<int> gaps = {client[0].rect.x, client[1].rect.x - (client[0].rect.x + client[0].rect.width),
                             c.width - (client[1].rect.x + client[1].rect.width)};
    EXPECT_EQ(gaps, c.gaps) << "width " << c.width;
    EXPECT_EQ(client[0].rect.width, 20);
    expectChecked(threeSpringGaps(), client, c.width, 10);
  }
}

TEST(SpringArrange, ItemsOnSpringsTakeTheirShareBeforeTheGaps) {
  // Two items on springs and one gap spring: 30 spare pixels, 10 each.
  // Then item 1's minimum is above its share: the gap gives way.
  std::vector<Step> steps = {{-1, 0, 0},        {0, 10, SPRING}, {0, 0, FAR}, {1, 10, SPRING},
                             {1, 0, FAR | SPRING}, {-1, 0, FAR | END}};
  Client client(2);
  Solution solution(2, steps);
  arrange(client, solution, 50, 10);
  EXPECT_EQ(client[0].rect.width, 20);
  EXPECT_EQ(client[1].rect.x, 20);
  EXPECT_EQ(client[1].rect.width, 20);
  expectChecked(steps, client, 50, 10);
  client[1].minWidth = 35;
  arrange(client, solution, 50, 10);
  EXPECT_EQ(client[0].rect.width, 20);
  EXPECT_EQ(client[1].rect.width, 35);
  EXPECT_EQ(client[1].rect.x, 20);
  expectChecked(steps, client, 50, 10);
}

TEST(SpringArrange, MeasuredStepsTakeNaturalSizesAndSpacingsWithTheirSideCodes) {
  // A horizontal row from the left and a vertical column from the top
  // downwards (far edges first), every distance measured.
  std::vector<Step> steps = {
      {-1, 0, MEAS},      {0, 0, MEAS},        {0, 0, FAR | MEAS | SPRING}, {-1, 0, FAR | END},
      {-1, 0, VERT | FAR | MEAS}, {0, 0, VERT | FAR | MEAS | REV}, {0, 0, VERT | MEAS | SPRING}, {-1, 0, VERT | END}};
  Client client(1);
  client[0].naturalWidth = 33;
  client[0].naturalHeight = 21;
  client[0].minHeight = 25;  // above the natural height: the minimum wins
  Solution solution(1, steps);
  arrange(client, solution, 200, 100);
  // Left gap from the container (inward): spacing(container, item, 0).
  EXPECT_EQ(client[0].rect.x, spacingRule(kContainerId, 0, 0));
  EXPECT_EQ(client[0].rect.width, 33);
  // Top gap from the container's far edge, inward, so downwards.
  EXPECT_EQ(client[0].rect.y + client[0].rect.height, 100 - spacingRule(kContainerId, 0, 4 + 2 + 1));
  EXPECT_EQ(client[0].rect.height, 25);
  // Side codes as asked: horizontal near-near, far-far; vertical far-far,
  // near-near (the item's bottom to the container's bottom).
  EXPECT_EQ(client.sides, (std::vector<int>{0, 3, 7, 4}));
  EXPECT_EQ(client.naturalCalls, 1) << "a natural size is fetched once per run";
  expectChecked(steps, client, 200, 100);
}

TEST(SpringArrange, TheReversedFlagTurnsAnItemsSpacingRound) {
  for (int reversed : {0, static_cast<int>(REV)}) {
    // From item 0's far edge to item 1's near edge, measured: outward is
    // to the right; reversed it overlaps.
    std::vector<Step> steps = {{-1, 5, 0}, {0, 30, 0}, {0, 0, FAR | MEAS | reversed}, {1, 30, 0},
                               {1, 0, FAR | SPRING}, {-1, 0, FAR | END}};
    Client client(2);
    Solution solution(2, steps);
    arrange(client, solution, 200, 10);
    int spacing = spacingRule(0, 1, 2);
    EXPECT_EQ(client[1].rect.x, 35 + (reversed ? -spacing : spacing));
    expectChecked(steps, client, 200, 10);
  }
}

TEST(SpringArrange, TheSizeHintDecidesAnExtentAndTheSlackFollows) {
  Client client(1);
  client[0].snap = 16;  // widths rounded up to 16
  client[0].minWidth = 5;
  Solution solution(1, oneItemRow(0, SPRING));
  arrange(client, solution, 100, 10);
  EXPECT_EQ(client[0].rect.width, 16);  // asked for 0, granted 16
  EXPECT_EQ(client[0].rect.x, 10);
  expectChecked(oneItemRow(0, SPRING), client, 100, 10);
}

TEST(SpringArrange, ASolutionForMoreItemsThanTheClientHoldsArrangesNothing) {
  Client client(2);
  client[0].rect = {1, 2, 3, 4};
  client.holds = 1;
  Solution solution(2, threeSpringGaps());
  arrange(client, solution, 100, 10);
  EXPECT_EQ(client.setCalls, 0);
  EXPECT_EQ(client[0].rect.x, 1);
  EXPECT_EQ(determine(client, solution), std::make_pair(0, 0));
  client.holds = 2;
  arrange(client, solution, 100, 10);
  EXPECT_EQ(client.setCalls, 2);
}

TEST(SpringArrange, RectanglesAreClampedToTheirFields) {
  // A chain that puts the second item past 16 bits.
  std::vector<Step> steps = {{-1, 32767, 0}, {0, 32767, 0}, {0, 32767, FAR}, {1, 10, 0}, {1, 0, FAR | SPRING},
                             {-1, 0, FAR | END}};
  Client client(2);
  Solution solution(2, steps);
  arrange(client, solution, 100, 10);
  EXPECT_EQ(client[0].rect.x, 32767);
  EXPECT_EQ(client[0].rect.width, 32767);
  EXPECT_EQ(client[1].rect.x, 32767);
  EXPECT_EQ(client[1].rect.width, 10);
}

TEST(SpringArrange, NullSolutionsRaiseNull) {
  Client client(0);
  vrect rect{0, 0, 10, 10};
  int w, h;
  EXPECT_EQ(raised([&] { vspringSolutionArrange(arranger(), &client, nullptr, &rect); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vspringSolutionDetermineSize(arranger(), &client, nullptr, &w, &h); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vspringSolutionGetItemCount(nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vspringSolutionDestroy(nullptr); }), &vexArgNullClass);
}

TEST(SpringArrange, TheDefaultArrangerHoldsNoItems) {
  Solution solution(1, oneItemRow(0, SPRING));
  vrect rect{0, 0, 10, 10};
  vspringSolutionArrange(vspringArrangerGetClass(), nullptr, solution, &rect);
  int w = -1, h = -1;
  vspringSolutionDetermineSize(vspringArrangerGetClass(), nullptr, solution, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(0, 0));
  // With no items the container alone is laid out.
  Solution empty(0, {{-1, 7, SPRING}, {-1, 0, FAR | END}});
  vspringSolutionDetermineSize(vspringArrangerGetClass(), nullptr, empty, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(7, 0));
}

// ---- determining the size ---------------------------------------------------------------------

TEST(SpringDetermine, SizesOfChains) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    int minWidth, minHeight;
    std::pair<int, int> size;
  } cases[] = {
      {"no springs: the chain needs nothing", {{-1, 10, 0}, {0, 50, 0}, {0, 10, FAR}, {-1, 0, FAR | END}}, 0, 0, {0, 0}},
      {"a spring gap: the fixed lengths", oneItemRow(0, SPRING), 40, 0, {55, 0}},
      {"an item on a spring reaches its minimum",
       {{-1, 10, 0}, {0, 5, SPRING}, {0, 10, FAR}, {-1, 0, FAR | END}}, 40, 0, {60, 0}},
      {"two springs share the missing size",
       {{-1, 10, SPRING}, {0, 5, SPRING}, {0, 10, FAR}, {-1, 0, FAR | END}}, 40, 0, {95, 0}},
      {"a vertical chain from the top downwards",
       {{-1, -10, VERT | FAR}, {0, -5, VERT | FAR | SPRING}, {0, -10, VERT}, {-1, 0, VERT | END}}, 0, 0, {0, 25}},
      // Its minimum height of 30 needs 25 more than its 5: 10 + 30 + 10.
      {"an item on a spring from the top downwards",
       {{-1, -10, VERT | FAR}, {0, -5, VERT | FAR | SPRING}, {0, -10, VERT}, {-1, 0, VERT | END}}, 0, 30, {0, 50}},
      {"the larger of two chains",
       {{-1, 10, SPRING}, {0, 5, 0}, {0, 10, FAR}, {-1, 0, FAR | END}, {-1, 70, SPRING}, {-1, 0, FAR | END}}, 0, 0,
       {70, 0}},
  };
  for (const Case &c : cases) {
    Client client(1);
    client[0].minWidth = c.minWidth;
    client[0].minHeight = c.minHeight;
    Solution solution(1, c.steps);
    std::pair<int, int> size = determine(client, solution);
    EXPECT_EQ(size, c.size) << c.name;
    // At the size found no spring is below zero and every step holds.
    arrange(client, solution, size.first, size.second);
    CheckResult result = check(c.steps, client, size.first, size.second);
    for (const std::string &problem : result.problems) ADD_FAILURE() << c.name << ": " << problem;
    for (long extra : result.springExtras) EXPECT_GE(extra, 0) << c.name;
  }
}

}  // namespace

namespace {

// Chains each starting at the first item of the one before and spreading
// over a prime number of springs: the exact terms' denominators multiply.
std::vector<Step> cascade(int chains, int *itemCount) {
  static const int primes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71};
  std::vector<Step> steps;
  int next = 0, previous = -1;
  for (int k = 0; k < chains; ++k) {
    steps.push_back({previous, 0, (previous < 0 ? 0 : FAR) | SPRING});
    previous = next;
    for (int n = 0; n < primes[k] - 1; ++n, ++next) {
      steps.push_back({next, 1, 0});
      steps.push_back({next, 0, FAR | SPRING});
    }
    steps.push_back({-1, 0, FAR | END});
  }
  *itemCount = next;
  return steps;
}

// Twelve such chains (primes up to 37) still fit; the thirteenth (41)
// needs a denominator beyond 64 bits.
TEST(SpringDetermine, TermsBeyondSixtyFourBitsRaiseRange) {
  for (int chains : {12, 13}) {
    int items = 0;
    std::vector<Step> steps = cascade(chains, &items);
    Client client(items);
    Solution solution(items, steps);
    std::pair<int, int> size{-1, -1};
    auto [cls, message] = raisedWithMessage([&] { size = determine(client, solution); });
    if (chains == 12) {
      ASSERT_EQ(cls, nullptr) << message;
      EXPECT_EQ(size, std::make_pair(241, 0));
      arrange(client, solution, size.first, size.second);
      CheckResult result = check(steps, client, size.first, size.second);
      for (const std::string &problem : result.problems) ADD_FAILURE() << problem;
      for (long extra : result.springExtras) EXPECT_GE(extra, 0);
    } else {
      EXPECT_EQ(cls, &vexArgRangeClass);
      EXPECT_EQ(message, "a spring layout term does not fit 64 bits");
    }
  }
}

}  // namespace
