// The spring solver's tests: boxes standing in for items (plain rectangles
// with minimum and natural sizes, a size hint and a spacing rule), the
// arranger class over them, and solutions made from step lists through the
// stored form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

#include "dialog/layout/vspring.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vname.h"
#include "runtime/vrect.h"

// Steps compare and print field by field (found beside their type).
inline bool operator==(const vspringStepValues &a, const vspringStepValues &b) {
  return a.index == b.index && a.length == b.length && a.flags == b.flags;
}
inline void PrintTo(const vspringStepValues &step, std::ostream *out) {
  *out << "{" << step.index << ", " << step.length << ", 0x" << std::hex << step.flags << std::dec << "}";
}

namespace springtest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// The step flags under short names.
enum : int {
  REV = vspringREVERSED,
  END = vspringCHAIN_END,
  MEAS = vspringMEASURED,
  SPRING = vspringSPRING,
  FAR = vspringMINUS,
  VERT = vspringVERTICAL,
};

// One step as the tests write it: the item (-1 the container), the length,
// the flags.
using Step = vspringStepValues;

struct Box {
  vrect rect{0, 0, 0, 0};
  int minWidth = 0, minHeight = 0;
  int naturalWidth = 0, naturalHeight = 0;
  int snap = 0;  // the size hint rounds a proposed width up to a multiple of this
  int id = 0;
};

// A spacing rule both the arranger and the checker know: 1..9 pixels from
// the two boxes' ids (100 for the container) and the side code.
inline int spacingRule(int first, int second, int side) { return (first * 7 + second * 3 + side) % 9 + 1; }
inline constexpr int kContainerId = 100;

// The arranger's client: boxes, how many of them it answers for, and a log
// of what the solver asked.
struct Client {
  std::vector<Box> boxes;
  int holds = -1;  // items answered by index; -1: all of them
  int setCalls = 0;
  int naturalCalls = 0;
  std::vector<int> sides;  // side codes passed to spacing, in order

  explicit Client(int count) : boxes(static_cast<size_t>(count)) {
    for (int n = 0; n < count; ++n) boxes[static_cast<size_t>(n)].id = n;
  }
  Box &operator[](int n) { return boxes[static_cast<size_t>(n)]; }
};

inline Client *clientOf(void *client) { return static_cast<Client *>(client); }
inline Box *boxOf(void *item) { return static_cast<Box *>(item); }

inline vclass *arranger() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(
      &cls, vspringArrangerGetClass, vspringArrangerRECORD_SIZE, 0, "springTestArranger",
      vclassSlot(vspringArrangerSLOT_ITEM_AT,
                 [](void *client, int index) -> void * {
                   Client *c = clientOf(client);
                   int holds = c->holds < 0 ? static_cast<int>(c->boxes.size()) : c->holds;
                   return index < holds ? &c->boxes[static_cast<size_t>(index)] : nullptr;
                 }),
      vclassSlot(vspringArrangerSLOT_SET_RECT,
                 [](void *client, void *item, const vrect *rect) {
                   ++clientOf(client)->setCalls;
                   boxOf(item)->rect = *rect;
                 }),
      vclassSlot(vspringArrangerSLOT_GET_RECT, [](void *, void *item, vrect *rect) { *rect = boxOf(item)->rect; }),
      vclassSlot(vspringArrangerSLOT_MIN_SIZE,
                 [](void *, void *item, int *width, int *height) {
                   *width = boxOf(item)->minWidth;
                   *height = boxOf(item)->minHeight;
                 }),
      vclassSlot(vspringArrangerSLOT_NATURAL_SIZE,
                 [](void *client, void *item, int *width, int *height) {
                   ++clientOf(client)->naturalCalls;
                   *width = boxOf(item)->naturalWidth;
                   *height = boxOf(item)->naturalHeight;
                 }),
      vclassSlot(vspringArrangerSLOT_SIZE_HINT,
                 [](void *, void *item, int *width, int *) {
                   int snap = boxOf(item)->snap;
                   if (snap > 0) *width = (*width + snap - 1) / snap * snap;
                 }),
      vclassSlot(vspringArrangerSLOT_SPACING, [](void *client, void *first, void *second, int side) {
        clientOf(client)->sides.push_back(side);
        return spacingRule(first ? boxOf(first)->id : kContainerId, second ? boxOf(second)->id : kContainerId, side);
      }));
}

// Writes a solution's stored form (current form) into `dict`.
inline void writeSteps(vresource dict, int itemCount, const std::vector<Step> &steps) {
  vresourceSetInteger(dict, N("ItemCount"), itemCount);
  vresourceSetInteger(dict, N("Version"), vspringVERSION);
  const uint32_t count = static_cast<uint32_t>(steps.size());
  vresource index = vresourceCreateArray(dict, N("Index"), vresINTEGER, count);
  vresource length = vresourceCreateArray(dict, N("Length"), vresINTEGER, count);
  vresource flags = vresourceCreateArray(dict, N("Flags"), vresINTEGER, count);
  for (uint32_t n = 0; n < count; ++n) {
    vresourceSetElementInteger(index, n, steps[n].index);
    vresourceSetElementInteger(length, n, steps[n].length);
    vresourceSetElementInteger(flags, n, steps[n].flags);
  }
}

// A scratch resource file for the test's dictionaries, closed at the end.
struct Scratch {
  vresource root = vresourceCreateScratch();
  int next = 0;
  ~Scratch() { vresourceCloseFile(root); }
  // A fresh dictionary under the root.
  vresource dict() {
    char tag[32];
    std::snprintf(tag, sizeof tag, "d%d", next++);
    return vresourceCreate(root, N(tag), vresDICTIONARY);
  }
};

// A solution loaded from the stored form of the steps, destroyed with the
// holder.
struct Solution {
  vspringSolution *solution = nullptr;
  Solution(int itemCount, const std::vector<Step> &steps) {
    Scratch scratch;
    load(scratch, itemCount, steps);
  }

  explicit Solution(vspringSolution *owned) : solution(owned) {}
  // Made in code, without the stored form.
  static vspringSolution *made(int itemCount, const std::vector<Step> &steps) {
    vspringSolution *solution = vspringSolutionCreate();
    vspringSolutionSetSteps(solution, itemCount, static_cast<uint32_t>(steps.size()), steps.data());
    return solution;
  }
  ~Solution() {
    if (solution) vspringSolutionDestroy(solution);
  }
  Solution(const Solution &) = delete;
  Solution &operator=(const Solution &) = delete;
  operator vspringSolution *() const { return solution; }

 private:
  void load(Scratch &scratch, int itemCount, const std::vector<Step> &steps) {
    vresource dict = vresourceCreate(scratch.root, N("steps"), vresDICTIONARY);
    writeSteps(dict, itemCount, steps);
    solution = vspringSolutionLoad(dict);
    vresourceRemove(scratch.root, N("steps"));
  }
};

inline void arrange(Client &client, vspringSolution *solution, int width, int height) {
  const vrect container{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  vspringSolutionArrange(arranger(), &client, solution, &container);
}

inline std::pair<int, int> determine(Client &client, vspringSolution *solution) {
  int width = -1, height = -1;
  vspringSolutionDetermineSize(arranger(), &client, solution, &width, &height);
  return {width, height};
}

}  // namespace springtest
