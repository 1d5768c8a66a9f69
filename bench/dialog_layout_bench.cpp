// Laying out a 200-item dialog, 20 rows of 10: the spring solver arranging
// it (rows and columns with springs between the items, measured natural
// sizes) and determining its size, beside Qt 6's QGridLayout::setGeometry on
// 200 hidden widgets of the same minimum and natural sizes (offscreen
// platform). Both sides alternate between two container widths so every
// call lays out afresh; the "sizing" rows also ask each item's sizes again
// (the solver does so on every run, Qt after invalidate()).
#include <QApplication>
#include <QGridLayout>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/qt_peer.h"
#include "dialog/layout/vspring.h"
#include "runtime/vclass.h"

namespace {

constexpr int kRows = 20, kColumns = 10, kItems = kRows * kColumns;
constexpr int kWidths[2] = {1200, 1260};
constexpr int kHeight = 900;

struct Item {
  vrect rect;
  int minWidth, minHeight, naturalWidth, naturalHeight;
};

// Sizes that vary from item to item, the same on both sides.
std::vector<Item> makeItems() {
  std::vector<Item> items(kItems);
  for (int n = 0; n < kItems; ++n) {
    Item &item = items[static_cast<size_t>(n)];
    item.rect = {0, 0, 0, 0};
    item.minWidth = 20 + (n * 7) % 30;
    item.minHeight = 12 + (n * 3) % 8;
    item.naturalWidth = item.minWidth + 10 + (n * 11) % 40;
    item.naturalHeight = item.minHeight + 4 + n % 6;
  }
  return items;
}

Item *itemOf(void *item) { return static_cast<Item *>(item); }

vclass *arranger() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(
      &cls, vspringArrangerGetClass, vspringArrangerRECORD_SIZE, 0, "benchLayoutArranger",
      vclassSlot(vspringArrangerSLOT_ITEM_AT,
                 [](void *client, int index) -> void * {
                   auto *items = static_cast<std::vector<Item> *>(client);
                   return index < static_cast<int>(items->size()) ? &(*items)[static_cast<size_t>(index)] : nullptr;
                 }),
      vclassSlot(vspringArrangerSLOT_SET_RECT, [](void *, void *item, const vrect *rect) { itemOf(item)->rect = *rect; }),
      vclassSlot(vspringArrangerSLOT_GET_RECT, [](void *, void *item, vrect *rect) { *rect = itemOf(item)->rect; }),
      vclassSlot(vspringArrangerSLOT_MIN_SIZE,
                 [](void *, void *item, int *width, int *height) {
                   *width = itemOf(item)->minWidth;
                   *height = itemOf(item)->minHeight;
                 }),
      vclassSlot(vspringArrangerSLOT_NATURAL_SIZE, [](void *, void *item, int *width, int *height) {
        *width = itemOf(item)->naturalWidth;
        *height = itemOf(item)->naturalHeight;
      }));
}

// Rows left to right and columns bottom to top: the container's edge, a
// spring gap of 6, then each item at its natural size followed by a spring
// gap of 6, the last one to the container's far edge.
vspringSolution *makeSolution() {
  std::vector<vspringStepValues> steps;
  auto line = [&steps](int count, int stride, int first, int direction) {
    steps.push_back({-1, 6, direction | vspringSPRING});
    for (int n = 0; n < count; ++n) {
      int item = first + n * stride;
      steps.push_back({item, 0, direction | vspringMEASURED});
      steps.push_back({item, 6, direction | vspringMINUS | vspringSPRING});
    }
    steps.push_back({-1, 0, direction | vspringMINUS | vspringCHAIN_END});
  };
  for (int row = 0; row < kRows; ++row) line(kColumns, 1, row * kColumns, 0);
  for (int column = 0; column < kColumns; ++column) line(kRows, kColumns, column, vspringVERTICAL);

  vspringSolution *solution = vspringSolutionCreate();
  vspringSolutionSetSteps(solution, kItems, static_cast<uint32_t>(steps.size()), steps.data());
  return solution;
}

void BM_SpringArrange200(benchmark::State &state) {
  std::vector<Item> items = makeItems();
  vspringSolution *solution = makeSolution();
  int turn = 0;
  for (auto _ : state) {
    const vrect container{0, 0, static_cast<int16_t>(kWidths[turn ^= 1]), kHeight};
    vspringSolutionArrange(arranger(), &items, solution, &container);
    benchmark::DoNotOptimize(items.data());
  }
  vspringSolutionDestroy(solution);
}
BENCHMARK(BM_SpringArrange200);

void BM_SpringArrangeAndSize200(benchmark::State &state) {
  std::vector<Item> items = makeItems();
  vspringSolution *solution = makeSolution();
  int turn = 0;
  for (auto _ : state) {
    int width, height;
    vspringSolutionDetermineSize(arranger(), &items, solution, &width, &height);
    benchmark::DoNotOptimize(width + height);
    const vrect container{0, 0, static_cast<int16_t>(kWidths[turn ^= 1]), kHeight};
    vspringSolutionArrange(arranger(), &items, solution, &container);
    benchmark::DoNotOptimize(items.data());
  }
  vspringSolutionDestroy(solution);
}
BENCHMARK(BM_SpringArrangeAndSize200);

// ---- Qt ---------------------------------------------------------------------------------------

// A widget with a natural size (its size hint) and a minimum size.
class SizedWidget : public QWidget {
 public:
  SizedWidget(QWidget *parent, const Item &item) : QWidget(parent), natural_(item.naturalWidth, item.naturalHeight) {
    setMinimumSize(item.minWidth, item.minHeight);
  }
  QSize sizeHint() const override { return natural_; }

 private:
  QSize natural_;
};

struct QtGrid {
  QWidget window;
  QGridLayout *grid;
  QtGrid() {
    grid = new QGridLayout(&window);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(6);
    std::vector<Item> items = makeItems();
    for (int n = 0; n < kItems; ++n)
      grid->addWidget(new SizedWidget(&window, items[static_cast<size_t>(n)]), n / kColumns, n % kColumns);
  }
};

void BM_QtGridSetGeometry200(benchmark::State &state) {
  qtApplication();
  QtGrid qt;
  int turn = 0;
  for (auto _ : state) {
    qt.grid->setGeometry(QRect(0, 0, kWidths[turn ^= 1], kHeight));
    benchmark::DoNotOptimize(qt.grid);
  }
}
BENCHMARK(BM_QtGridSetGeometry200);

void BM_QtGridSetGeometryAndSize200(benchmark::State &state) {
  qtApplication();
  QtGrid qt;
  int turn = 0;
  for (auto _ : state) {
    qt.grid->invalidate();
    benchmark::DoNotOptimize(qt.grid->minimumSize());
    qt.grid->setGeometry(QRect(0, 0, kWidths[turn ^= 1], kHeight));
    benchmark::DoNotOptimize(qt.grid);
  }
}
BENCHMARK(BM_QtGridSetGeometryAndSize200);

}  // namespace
