// An independent reading of a step list against arranged rectangles: what
// each step promises about the edges it joins, checked from the boxes'
// final rectangles alone.
//
// Step i joins the edge it names to the next step's edge. Across one item
// (both steps name it) the extent is the length, or the item's natural size
// when measured, never below the item's minimum size unless the step is a
// spring (then only at least the minimum). Between two items (or an item and
// the container) a fixed step keeps its length, a measured one the spacing
// (inward from the container, outward from an item, turned round by the
// reversed flag), and a spring one its length plus a share of the chain's
// slack: the shares of one chain differ by at most one pixel and add up to
// the slack.
#pragma once

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/tests/layout/spring_fixture.h"

namespace springtest {

struct CheckResult {
  std::vector<std::string> problems;
  // How far each spring stretched beyond its own length (gaps and items on
  // springs); negative when it had to shrink.
  std::vector<long> springExtras;
};

class Checker {
 public:
  Checker(const std::vector<Step> &steps, Client &client, vrect container)
      : steps_(steps), client_(client), container_(container) {}

  CheckResult run() {
    size_t first = 0;
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (steps_[i].flags & END) {
        chain(first, i);
        first = i + 1;
      }
    }
    return result_;
  }

 private:
  bool far(size_t i) const { return (steps_[i].flags & FAR) != 0; }
  bool vertical(size_t i) const { return (steps_[i].flags & VERT) != 0; }

  vrect rectOf(int index) const { return index < 0 ? container_ : client_[index].rect; }
  long edge(size_t i) const {
    vrect r = rectOf(steps_[i].index);
    long origin = vertical(i) ? r.y : r.x, size = vertical(i) ? r.height : r.width;
    return far(i) ? origin + size : origin;
  }
  int idOf(int index) const { return index < 0 ? kContainerId : client_[index].id; }

  // The distance step i asks for before any share.
  long base(size_t i, bool across) const {
    const Step &s = steps_[i];
    if (!(s.flags & MEAS)) return s.length;
    if (across) {
      const Box &box = client_[s.index];
      long natural = vertical(i) ? box.naturalHeight : box.naturalWidth;
      return far(i) ? -natural : natural;
    }
    int side = (vertical(i) ? 4 : 0) + (far(i) ? 2 : 0) + (far(i + 1) ? 1 : 0);
    long spacing = spacingRule(idOf(s.index), idOf(steps_[i + 1].index), side);
    if (s.index < 0) return far(i) ? -spacing : spacing;
    long outward = far(i) ? spacing : -spacing;
    return (s.flags & REV) ? -outward : outward;
  }

  void problem(size_t i, const std::string &what) {
    std::ostringstream out;
    out << "step " << i << " (item " << steps_[i].index << ", length " << steps_[i].length << ", flags 0x" << std::hex
        << steps_[i].flags << std::dec << "): " << what;
    result_.problems.push_back(out.str());
  }

  void chain(size_t first, size_t end) {
    std::vector<long> gapExtras;
    long slack = edge(end) - edge(first);
    // Without a spring between items nothing takes up the slack, so the walk
    // need not meet the fixed end: the step into it is not checked then.
    bool springGap = false;
    for (size_t i = first; i < end; ++i)
      springGap |= (steps_[i].flags & SPRING) && !(steps_[i].index >= 0 && steps_[i].index == steps_[i + 1].index);
    for (size_t i = first; i < end; ++i) {
      const bool across = steps_[i].index >= 0 && steps_[i].index == steps_[i + 1].index;
      const bool spring = (steps_[i].flags & SPRING) != 0;
      const long actual = edge(i + 1) - edge(i);
      if (!springGap && i + 1 == end) continue;
      const long wanted = base(i, across);
      if (across) {
        const Box &box = client_[steps_[i].index];
        const long minimum = vertical(i) ? box.minHeight : box.minWidth;
        const long extent = far(i) ? -actual : actual;
        const long asked = far(i) ? -wanted : wanted;
        if (extent < minimum) problem(i, "extent " + std::to_string(extent) + " below the minimum");
        if (spring) {
          result_.springExtras.push_back(extent - asked);
        } else {
          long expected = std::max(asked, minimum);
          if (box.snap > 0 && !vertical(i)) expected = (expected + box.snap - 1) / box.snap * box.snap;
          if (extent != expected)
            problem(i, "extent " + std::to_string(extent) + ", expected " + std::to_string(expected));
        }
        slack -= actual;
      } else if (spring) {
        gapExtras.push_back(actual - wanted);
        slack -= wanted;
      } else {
        if (actual != wanted) problem(i, "distance " + std::to_string(actual) + ", expected " + std::to_string(wanted));
        slack -= actual;
      }
    }
    if (gapExtras.empty()) return;
    auto [low, high] = std::minmax_element(gapExtras.begin(), gapExtras.end());
    if (*high - *low > 1)
      problem(first, "spring shares " + std::to_string(*low) + " .. " + std::to_string(*high) + " differ by more than 1");
    long total = std::accumulate(gapExtras.begin(), gapExtras.end(), 0L);
    if (total != slack)
      problem(first, "spring shares add up to " + std::to_string(total) + ", slack " + std::to_string(slack));
    // A chain walking towards smaller coordinates stretches its gaps by
    // negative shares.
    const long orientation = edge(end) < edge(first) ? -1 : 1;
    for (long extra : gapExtras) result_.springExtras.push_back(extra * orientation);
  }

  const std::vector<Step> &steps_;
  Client &client_;
  vrect container_;
  CheckResult result_;
};

inline CheckResult check(const std::vector<Step> &steps, Client &client, int width, int height) {
  return Checker(steps, client, vrect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)}).run();
}

}  // namespace springtest
