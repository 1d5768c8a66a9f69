// The Search dialog's keyword list: 20 help documents of 2,000 keywords
// each (written by the help document writer, embedded in one set file;
// neighbouring documents share a quarter of their keywords, and one name
// in seven starts with a capital), opened with their node and keyword
// tables loaded before timing.
//
// Timed per iteration:
// - SearchKeywordList: a list made, filled with every distinct
//   keyword of the 20 documents and sorted ignoring case and accents
//   (hsearchFillKeywords, a plain list whose cells are the names), then
//   destroyed;
// - SearchKeywordStableSort: the same distinct names, in the order the
//   fill collects them, copied and put through std::stable_sort with the
//   same comparison (vcharCompareFolded).
// Both orders are compared once before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/text_bench.h"
#include "helpdoc/vhelpdoc.h"
#include "runtime/vfspath.h"
#include "runtime/vstr.h"
#include "server/dialogs/hsearch.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "view/list/vlist.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"

namespace {

constexpr int kDocuments = 20;
constexpr int kKeywords = 2000;
constexpr int kTopics = 200;
constexpr int kShift = 1500;  // neighbours share kKeywords - kShift names

std::string keywordName(int n) {
  static const char *const kStems[] = {"printing", "page", "font", "colour", "window", "paper", "setup", "margin"};
  std::string name = std::string(kStems[n % 8]) + " " + std::to_string(n);
  if (n % 7 == 0) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

struct Corpus {
  vresource file = 0;
  helpdsSet *set = nullptr;
  std::vector<helpdocDocument *> documents;
  std::vector<const char *> names;  // distinct, in the fill's order
};

Corpus &corpus() {
  static Corpus *made = nullptr;
  if (made) return *made;
  textbench::startText();
  vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  made = new Corpus;
  std::string source = "@set Search documents\n";
  for (int d = 0; d < kDocuments; d++) {
    source += "@entry document embedded\n@document Document " + std::to_string(d) + "\n";
    for (int t = 0; t < kTopics; t++) {
      source += "@topic 1 - Topic " + std::to_string(t) + "\n@keywords ";
      for (int k = t; k < kKeywords; k += kTopics) {
        source += (k == t ? "" : "; ") + keywordName(d * kShift + k);
      }
      source += "\n";
    }
    source += "@end\n";
  }
  std::string path = std::string(std::getenv("HOME")) + "/search.vhs";
  std::string error;
  if (!mkhelpdoc::buildText(source, path + ".txt", path, vresourceFORMAT_CHUNK, &error))
    throw std::runtime_error(error);
  vfsPathGuard file(vfsPathCreateFromHost(path.c_str()));
  made->file = vresourceOpenFile(file.get(), vfsOPEN_READ_ONLY);
  made->set = helpdsReadSetResource(made->file);
  if (made->set->count != kDocuments) throw std::runtime_error("the set lacks documents");
  for (int d = 0; d < kDocuments; d++) {
    helpdocDocument *document = helpdocOpen(made->set->entries[d]->value.resource);
    helpdocLoadNodes(document);
    helpdocLoadKeywords(document);
    if (document->keywordCount != kKeywords) throw std::runtime_error("a document lacks keywords");
    made->documents.push_back(document);
  }
  std::unordered_set<std::string_view> seen;
  for (helpdocDocument *d : made->documents)
    for (int32_t k = 0; k < d->keywordCount; ++k)
      if (seen.insert(d->keywordRecords[k].name).second) made->names.push_back(d->keywordRecords[k].name);
  return *made;
}

bool before(const char *a, const char *b) { return vcharCompareFolded(a, b) < 0; }

void checkSameOrder(Corpus &c) {
  vlist *list = vlistCreate(nullptr);
  hsearchFillKeywords(list, c.documents.data(), kDocuments);
  std::vector<const char *> sorted = c.names;
  std::stable_sort(sorted.begin(), sorted.end(), before);
  bool same = vlistGetRowCount(list) == static_cast<int32_t>(sorted.size());
  for (size_t i = 0; same && i < sorted.size(); ++i)
    same = vlistGetCellText(list, static_cast<int32_t>(i), 0) == sorted[i];
  vlistDestroy(list);
  if (!same) throw std::runtime_error("the list and std::stable_sort disagree");
}

void SearchKeywordList(benchmark::State &state) {
  Corpus &c = corpus();
  checkSameOrder(c);
  for (auto _ : state) {
    vlist *list = vlistCreate(nullptr);
    hsearchFillKeywords(list, c.documents.data(), kDocuments);
    benchmark::DoNotOptimize(vlistGetCellText(list, 0, 0));
    vlistDestroy(list);
  }
  state.counters["names"] = static_cast<double>(c.names.size());
}
BENCHMARK(SearchKeywordList)->Unit(benchmark::kMillisecond);

void SearchKeywordStableSort(benchmark::State &state) {
  Corpus &c = corpus();
  for (auto _ : state) {
    std::vector<const char *> sorted = c.names;
    std::stable_sort(sorted.begin(), sorted.end(), before);
    benchmark::DoNotOptimize(sorted.data());
  }
  state.counters["names"] = static_cast<double>(c.names.size());
}
BENCHMARK(SearchKeywordStableSort)->Unit(benchmark::kMillisecond);

}  // namespace
