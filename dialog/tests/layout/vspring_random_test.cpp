// 10,000 random solutions (fixed seed) arranged at their determined size and
// at random sizes around it, every step checked on the arranged rectangles;
// at the determined size no spring is below zero (one pixel more where a
// chain hangs off an edge another chain placed). Rows and columns run from
// either end of the container, with fixed, measured and spring gaps and
// items, and some chains start or end at an edge an earlier chain placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/layout/vspring.h"
#include "dialog/tests/layout/spring_checker.h"
#include "dialog/tests/layout/spring_fixture.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

using namespace springtest;

struct Generator {
  std::mt19937 rng;
  explicit Generator(uint32_t seed) : rng(seed) {}

  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
  bool chance(int percent) { return between(1, 100) <= percent; }

  int gapFlags() { return (chance(30) ? MEAS : 0) | (chance(50) ? SPRING : 0) | (chance(20) ? REV : 0); }
  int itemFlags() { return (chance(30) ? MEAS : 0) | (chance(20) ? SPRING : 0); }

  // A chain over `items` between the container's two edges; `backward`
  // starts at the far edge and walks towards the near one.
  void chain(std::vector<Step> &steps, const std::vector<int> &items, int direction, bool backward) {
    const int sign = backward ? -1 : 1;
    const int from = backward ? FAR : 0, to = backward ? 0 : FAR;
    steps.push_back({-1, sign * between(0, 20), direction | from | gapFlags()});
    for (int item : items) {
      steps.push_back({item, sign * between(0, 50), direction | from | itemFlags()});
      steps.push_back({item, sign * between(0, 20), direction | to | gapFlags()});
    }
    steps.push_back({-1, 0, direction | to | END});
  }

  // A rightward (upward) chain from an edge a finished chain placed to the
  // container's far edge, or from the container's near edge to such an edge.
  void chainAtPlacedEdge(std::vector<Step> &steps, const std::vector<int> &items, int direction, int placed,
                         bool fromPlaced) {
    if (fromPlaced)
      steps.push_back({placed, between(0, 20), direction | FAR | gapFlags()});
    else
      steps.push_back({-1, between(0, 20), direction | gapFlags()});
    for (int item : items) {
      steps.push_back({item, between(0, 50), direction | itemFlags()});
      steps.push_back({item, between(0, 20), direction | FAR | gapFlags()});
    }
    if (fromPlaced)
      steps.push_back({-1, 0, direction | FAR | END});
    else
      steps.push_back({placed, 0, direction | END});
  }

  // Splits the items into groups of 1..4.
  std::vector<std::vector<int>> groups(std::vector<int> items) {
    std::shuffle(items.begin(), items.end(), rng);
    std::vector<std::vector<int>> out;
    for (size_t at = 0; at < items.size();) {
      size_t size = std::min(items.size() - at, static_cast<size_t>(between(1, 4)));
      out.emplace_back(items.begin() + static_cast<long>(at), items.begin() + static_cast<long>(at + size));
      at += size;
    }
    return out;
  }

  void directions(std::vector<Step> &steps, const std::vector<int> &items, const std::vector<int> &nested,
                  int direction) {
    std::vector<std::vector<int>> lines = groups(items);
    // The first line runs forward; the nested items hang off its first item.
    for (size_t n = 0; n < lines.size(); ++n) chain(steps, lines[n], direction, n > 0 && chance(40));
    if (!nested.empty()) chainAtPlacedEdge(steps, nested, direction, lines[0][0], chance(50));
  }

  struct Case {
    int itemCount;
    bool nested;  // a chain starts or ends at an edge another chain placed
    std::vector<Step> steps;
    Client client{0};
  };

  Case make() {
    Case c;
    const int plain = between(1, 10);
    const int extra = chance(30) ? between(1, 3) : 0;
    c.itemCount = plain + extra;
    c.nested = extra > 0;
    c.client = Client(c.itemCount);
    std::vector<int> items, nested;
    for (int n = 0; n < plain; ++n) items.push_back(n);
    for (int n = plain; n < c.itemCount; ++n) nested.push_back(n);
    for (Box &box : c.client.boxes) {
      box.minWidth = between(0, 40);
      box.minHeight = between(0, 30);
      box.naturalWidth = between(0, 60);
      box.naturalHeight = between(0, 40);
      box.rect = {static_cast<int16_t>(between(-50, 50)), static_cast<int16_t>(between(-50, 50)),
                  static_cast<int16_t>(between(0, 50)), static_cast<int16_t>(between(0, 50))};
    }
    // The nested items take part horizontally off a placed edge; vertically
    // they are ordinary column members.
    directions(c.steps, items, nested, 0);
    std::vector<int> all = items;
    all.insert(all.end(), nested.begin(), nested.end());
    directions(c.steps, all, {}, VERT);
    return c;
  }
};

std::string describe(const std::vector<Step> &steps) {
  std::ostringstream out;
  for (const Step &s : steps) {
    out << "{" << s.index << ", " << s.length << ", 0x" << std::hex << s.flags << std::dec << "}";
    if (s.flags & END) out << "\n";
  }
  return out.str();
}

TEST(SpringRandom, TenThousandSolutionsKeepEveryStep) {
  Generator generator(20261214);
  int failures = 0;
  for (int round = 0; round < 10000 && failures < 5; ++round) {
    Generator::Case c = generator.make();
    Solution solution(Solution::made(c.itemCount, c.steps));
    auto [width, height] = determine(c.client, solution);
    // Between the container's edges a chain's share is (s - lengths) / n
    // and its sizes come out exact. From an edge another chain placed the
    // share's factor of s is not 1 / n, and solving it truncates toward zero
    // (kept as the stored layouts were made with it), which can leave such
    // a chain's springs a pixel short of zero: one pixel more must do.
    std::vector<std::pair<int, int>> sizes = {{width + (c.nested ? 1 : 0), height}};
    for (int n = 0; n < 2; ++n)
      sizes.push_back({std::max(0, width + generator.between(-30, 60)), std::max(0, height + generator.between(-30, 60))});
    auto shrinks = [&](const CheckResult &result) {
      return std::any_of(result.springExtras.begin(), result.springExtras.end(), [](long extra) { return extra < 0; });
    };
    // A chain between two edges that do not move apart as the container
    // grows may need more than any size gives: only when a far larger
    // container has every spring at zero or more must the determined one.
    auto satisfiable = [&] {
      arrange(c.client, solution, width + 2000, height + 2000);
      return !shrinks(check(c.steps, c.client, width + 2000, height + 2000));
    };
    for (size_t n = 0; n < sizes.size(); ++n) {
      arrange(c.client, solution, sizes[n].first, sizes[n].second);
      CheckResult result = check(c.steps, c.client, sizes[n].first, sizes[n].second);
      const bool negative = n == 0 && shrinks(result) && satisfiable();
      if (result.problems.empty() && !negative) continue;
      ++failures;
      std::ostringstream out;
      out << "round " << round << " at " << sizes[n].first << " x " << sizes[n].second << " (determined " << width
          << " x " << height << ")" << (negative ? ", a spring below zero at the determined size" : "") << "\n";
      for (const std::string &problem : result.problems) out << "  " << problem << "\n";
      for (const Box &box : c.client.boxes)
        out << "  box " << box.id << ": " << box.rect.x << ", " << box.rect.y << ", " << box.rect.width << " x "
            << box.rect.height << " min " << box.minWidth << " x " << box.minHeight << " natural " << box.naturalWidth
            << " x " << box.naturalHeight << "\n";
      ADD_FAILURE() << out.str() << describe(c.steps);
      break;
    }
  }
}

}  // namespace
