// The list model:
// - ListSortDirect: vlistSortByText of 1,000,000 random strings in a string
//   list that nothing observes (the direct road), beside StdStableSortFolded:
//   std::stable_sort of the same pointers with vcharCompareFolded;
// - ListSortStepped: the same sort through the list's own exchanges and
//   moves (an observer of the base class, told of every step, makes it take
//   that road; a selection of one row follows them) on 10,000 and 50,000
//   rows, random and reversed; ListSortSelectedAtOnce: the same without the
//   observer, reordering at once with the selection following the order;
// - StringListLoad: loading a stored one-column string list of 1,000,
//   10,000 and 50,000 owned strings (the load marks every cell owned);
// - ListFindString: vlistFindString over 1,000,000 rows for a text only the
//   last row starts with (without the early stop: every row is read);
// - GeometryTableEdits: 100,000 inserts (each given its own height) and
//   deletes at random rows of a 10,000-row geometry in table mode;
// - SelectionFollowsInserts: a selection of 100 rows following 10,000
//   single-row insertions at random places above and inside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vcharset.h"
#include "runtime/vname.h"
#include "runtime/vstr.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"
#include "view/list/vliststr.h"

namespace {

// n random lower- and upper-case words of 4 to 12 letters.
const std::vector<std::string> &words(size_t n) {
  // Kept for the whole run (never destroyed: no global destructor runs).
  static auto *made = new std::vector<std::string>;
  if (made->size() != n) {
    std::mt19937 random(1);
    made->clear();
    for (size_t i = 0; i < n; ++i) {
      std::string word(4 + random() % 9, 'a');
      for (char &c : word) c = static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
      made->push_back(word);
    }
  }
  return *made;
}

// The cells of a one-column list set to the texts (shared, not owned).
void fillColumn(vliststr *strings, const std::vector<const char *> &texts) {
  vlistSetCount(&strings->list, static_cast<int32_t>(texts.size()), vlistROWS);
  for (size_t i = 0; i < texts.size(); ++i)
    vlistSetCellValue(&strings->list, static_cast<int32_t>(i), 0, reinterpret_cast<vword>(texts[i]));
}

std::vector<const char *> pointers(const std::vector<std::string> &texts) {
  std::vector<const char *> out;
  for (const std::string &t : texts) out.push_back(t.c_str());
  return out;
}

void ListSortDirect(benchmark::State &state) {
  const std::vector<const char *> texts = pointers(words(1000000));
  vliststr *strings = vliststrCreate();
  for (auto _ : state) {
    state.PauseTiming();
    fillColumn(strings, texts);
    state.ResumeTiming();
    vlistSortByText(&strings->list, vlistROWS, 0, nullptr);
  }
  vlistDestroy(&strings->list);
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(ListSortDirect)->Unit(benchmark::kMillisecond);

void StdStableSortFolded(benchmark::State &state) {
  const std::vector<const char *> texts = pointers(words(1000000));
  std::vector<const char *> sorted;
  for (auto _ : state) {
    state.PauseTiming();
    sorted = texts;
    state.ResumeTiming();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const char *a, const char *b) { return vcharCompareFolded(a, b) < 0; });
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(StdStableSortFolded)->Unit(benchmark::kMillisecond);

void sortSelected(benchmark::State &state, bool stepped) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<const char *> texts = pointers(words(n));
  if (state.range(1)) {
    std::sort(texts.begin(), texts.end(), [](const char *a, const char *b) { return vcharCompareFolded(a, b) > 0; });
  }
  vliststr *strings = vliststrCreate();
  if (stepped) {
    auto *observer = reinterpret_cast<vlistObserver *>(vinstanceCreate(vlistGetObserverClass()));
    observer->flags |= vlistObserverFLAG_OWNED;
    vlistAddObserver(&strings->list, observer);
  }
  vlistSelection *selection = vlistCreateSelection(&strings->list);
  for (auto _ : state) {
    state.PauseTiming();
    fillColumn(strings, texts);
    vlistUnselectRange(&strings->list, selection, 0, 0, static_cast<int32_t>(n), 1);
    vlistSelectRange(&strings->list, selection, static_cast<int32_t>(n / 2), 0, 1, 1);
    state.ResumeTiming();
    vlistSortByText(&strings->list, vlistROWS, 0, nullptr);
  }
  vlistDestroy(&strings->list);
  state.SetLabel(state.range(1) ? "reversed" : "random");
}

void ListSortStepped(benchmark::State &state) { sortSelected(state, true); }
BENCHMARK(ListSortStepped)->Args({10000, 0})->Args({10000, 1})->Args({50000, 0})->Args({50000, 1})
    ->Unit(benchmark::kMillisecond);

void ListSortSelectedAtOnce(benchmark::State &state) { sortSelected(state, false); }
BENCHMARK(ListSortSelectedAtOnce)->Args({10000, 0})->Args({50000, 0})->Unit(benchmark::kMillisecond);

void ListFindString(benchmark::State &state) {
  std::vector<std::string> texts = words(1000000);
  texts.back() = "zzzzqq";
  const std::vector<const char *> cells = pointers(texts);
  vliststr *strings = vliststrCreate();
  fillColumn(strings, cells);
  for (auto _ : state) {
    int32_t row = 0, column = 0;
    benchmark::DoNotOptimize(vlistFindString(&strings->list, "ZZZZQ", &row, &column, 0, 0, 0));
    if (row != 999999) state.SkipWithError("found the wrong row");
  }
  vlistDestroy(&strings->list);
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(ListFindString)->Unit(benchmark::kMillisecond);

void GeometryTableEdits(benchmark::State &state) {
  std::mt19937 random(2);
  for (auto _ : state) {
    state.PauseTiming();
    vlistsize *size = vlistsizeCreate();
    vlistsizeSetRowHeight(size, vlistsizeALL_ROWS, 16);
    vlistsizeInsert(size, 0, 10000, vlistROWS);
    vlistsizeSetRowHeight(size, 0, 20);  // table mode
    state.ResumeTiming();
    for (int i = 0; i < 50000; ++i) {
      const int32_t at = static_cast<int32_t>(random() % static_cast<uint32_t>(size->rows));
      vlistsizeInsertOne(size, at, vlistROWS);
      vlistsizeSetRowHeight(size, at, 10 + static_cast<int32_t>(random() % 30));
      vlistsizeDeleteOne(size, static_cast<int32_t>(random() % static_cast<uint32_t>(size->rows)), vlistROWS);
    }
    state.PauseTiming();
    vlistsizeDestroy(size);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(GeometryTableEdits)->Unit(benchmark::kMillisecond);

void SelectionFollowsInserts(benchmark::State &state) {
  std::mt19937 random(3);
  for (auto _ : state) {
    state.PauseTiming();
    vlist *list = vlistCreate(nullptr);
    vlistSetCount(list, 1, vlistCOLUMNS);
    vlistSetCount(list, 1000, vlistROWS);
    vlistSelection *selection = vlistCreateSelection(list);
    vlistSelectRange(list, selection, 500, 0, 100, 1);
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      int32_t first = 0, column = 0;
      vlistGetFirstSelected(list, selection, &first, &column);
      vlistInsertOne(list, static_cast<int32_t>(random() % static_cast<uint32_t>(first + 100)), vlistROWS);
    }
    state.PauseTiming();
    vlistDestroy(list);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(SelectionFollowsInserts)->Unit(benchmark::kMillisecond);

void StringListLoad(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<std::string> &texts = words(static_cast<size_t>(n));
  vliststr *strings = vliststrCreate();
  vlistSetCount(&strings->list, n, vlistROWS);
  for (int32_t i = 0; i < n; ++i) vliststrSetCellString(strings, i, 0, vscribeString(texts[static_cast<size_t>(i)].c_str()));
  vresource scratch = vresourceCreateScratch();
  vresource stored = vresourceCreate(scratch, vnameInternLiteral("List"), vresDICTIONARY);
  vobjectStore(reinterpret_cast<vobject *>(strings), stored);
  vinstanceDestroy(&reinterpret_cast<vobject *>(strings)->instance);
  for (auto _ : state) {
    vobject *loaded = vobjectLoadNew(stored);
    state.PauseTiming();
    vinstanceDestroy(&loaded->instance);
    state.ResumeTiming();
  }
  vresourceCloseFile(scratch);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(StringListLoad)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
