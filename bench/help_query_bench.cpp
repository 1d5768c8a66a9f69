// Keyword queries over 200 help documents of 2,000 topics each (written by
// the help document writer, embedded in one set file; 500 keywords a
// document, each on 1 to 100 topics, the two queried keywords in every
// document). The documents are
// opened with their node and keyword tables loaded before timing.
//
// Timed per iteration:
// - a help domain over the 200 documents given the keyword tree, counted,
//   every result fetched and released, destroyed (AND, OR, and the
//   unconstrained listing of every topic);
// - SQLite answering the same AND and OR queries from an in-memory
//   (document, node, keyword) table indexed by keyword, every row stepped;
// - a linear scan testing every topic of every document against both
//   keywords' node lists by binary search.
// The three answers are compared once before timing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/text_bench.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdomain.h"
#include "runtime/vfspath.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"

namespace {

constexpr int kDocuments = 200;
constexpr int kTopics = 2000;
constexpr int kKeywords = 500;
const char kFirst[] = "alpha";
const char kSecond[] = "beta";

// Each keyword's sorted topics in document d.
std::vector<std::vector<int>> keywordTopics(int d) {
  std::mt19937 random(uint32_t(1000 + d));
  std::vector<int> all(kTopics);
  for (int i = 0; i < kTopics; i++) all[i] = i;
  std::vector<std::vector<int>> out(kKeywords);
  for (auto &topics : out) {
    int count = 1 + int(random() % 100);
    std::shuffle(all.begin(), all.end(), random);
    topics.assign(all.begin(), all.begin() + count);
    std::sort(topics.begin(), topics.end());
  }
  return out;
}

std::string keywordName(int k) {
  return k == 0 ? kFirst : k == 1 ? kSecond : "k" + std::to_string(k);
}

struct Corpus {
  vresource file = 0;
  helpdsSet *set = nullptr;
  std::vector<helpdocDocument *> documents;
  // The documents sorted by address with their places, for the answers.
  std::vector<std::pair<helpdocDocument *, int>> byAddress;
  sqlite3 *db = nullptr;
  sqlite3_stmt *andQuery = nullptr;
  sqlite3_stmt *orQuery = nullptr;
};

Corpus &corpus() {
  static Corpus *made = nullptr;
  if (made) return *made;
  textbench::startText();
  vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  made = new Corpus;
  sqlite3_open(":memory:", &made->db);
  sqlite3_exec(made->db,
               "CREATE TABLE hits (document INTEGER, node INTEGER, keyword TEXT, "
               "PRIMARY KEY (document, node, keyword)) WITHOUT ROWID",
               nullptr, nullptr, nullptr);
  sqlite3_exec(made->db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(made->db, "INSERT INTO hits VALUES (?, ?, ?)", -1, &insert, nullptr);
  std::string source = "@set Query documents\n";
  for (int d = 0; d < kDocuments; d++) {
    std::vector<std::vector<int>> lists = keywordTopics(d);
    std::vector<std::vector<int>> perTopic(kTopics);
    for (int k = 0; k < kKeywords; k++)
      for (int t : lists[k]) perTopic[t].push_back(k);
    source += "@entry document embedded\n@document Document " + std::to_string(d) + "\n";
    for (int t = 0; t < kTopics; t++) {
      source += "@topic 1 - Topic " + std::to_string(t) + "\n";
      if (perTopic[t].empty()) continue;
      source += "@keywords ";
      for (size_t i = 0; i < perTopic[t].size(); i++) {
        std::string name = keywordName(perTopic[t][i]);
        source += (i ? "; " : "") + name;
        sqlite3_bind_int(insert, 1, d);
        sqlite3_bind_int(insert, 2, t);
        sqlite3_bind_text(insert, 3, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      source += "\n";
    }
    source += "@end\n";
  }
  // One set file holding the documents embedded (a process keeps only so
  // many resource files open).
  std::string path = std::string(std::getenv("HOME")) + "/query.vhs";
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
    made->documents.push_back(document);
  }
  for (int d = 0; d < kDocuments; d++) made->byAddress.push_back({made->documents[size_t(d)], d});
  std::sort(made->byAddress.begin(), made->byAddress.end(), [](const auto &a, const auto &b) {
    return std::less<helpdocDocument *>()(a.first, b.first);
  });
  sqlite3_finalize(insert);
  sqlite3_exec(made->db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_exec(made->db, "CREATE INDEX byKeyword ON hits (keyword, document, node)", nullptr, nullptr, nullptr);
  sqlite3_exec(made->db, "ANALYZE", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(made->db,
                     "SELECT a.document, a.node FROM hits a JOIN hits b ON b.document = a.document AND "
                     "b.node = a.node AND b.keyword = ?2 WHERE a.keyword = ?1 ORDER BY a.document, a.node",
                     -1, &made->andQuery, nullptr);
  sqlite3_prepare_v2(made->db,
                     "SELECT DISTINCT document, node FROM hits WHERE keyword IN (?1, ?2) ORDER BY document, node", -1,
                     &made->orQuery, nullptr);
  return *made;
}

hdomainConstraint *keyword(const char *text) { return hdomainCreateKeywordConstraint(vscribeString(text)); }

enum Query { AND = 0, OR = 1, ALL = 2 };

// (document, node) pairs folded into one number, so that answers compare.
struct Answer {
  int64_t count = 0;
  uint64_t hash = 0;
  void add(int64_t document, int64_t node) {
    count++;
    hash = hash * 1000003u + uint64_t(document * kTopics + node);
  }
};

// The domain's answer. Compared with the others, each result's document is
// numbered as they number it (a search of the documents by address);
// timed, the document's address stands in for it, so the timing holds the
// domain's work alone.
Answer domainQuery(Corpus &c, Query query, bool numbered) {
  hdomainDomain *domain = hdomainCreate();
  hdomainAddDocuments(domain, c.documents.data(), int32_t(c.documents.size()));
  if (query == AND) hdomainSetConstraint(domain, hdomainCreateAndConstraint(keyword(kFirst), keyword(kSecond)));
  if (query == OR) hdomainSetConstraint(domain, hdomainCreateOrConstraint(keyword(kFirst), keyword(kSecond)));
  int32_t count = hdomainCountResults(domain);
  Answer answer;
  for (int32_t i = 0; i < count; i++) {
    hdomainResultEntry *entry = hdomainGetResult(domain, i);
    int64_t d = int64_t(reinterpret_cast<uintptr_t>(entry->document));
    if (numbered) {
      d = std::lower_bound(c.byAddress.begin(), c.byAddress.end(), entry->document,
                           [](const std::pair<helpdocDocument *, int> &a, helpdocDocument *b) {
                             return std::less<helpdocDocument *>()(a.first, b);
                           })
              ->second;
    }
    answer.add(d, entry->node);
    hdomainReleaseResult(domain, entry);
  }
  hdomainDestroy(domain);
  return answer;
}
Answer ourQuery(Corpus &c, Query query) { return domainQuery(c, query, false); }

Answer sqliteQuery(Corpus &c, Query query) {
  sqlite3_stmt *statement = query == AND ? c.andQuery : c.orQuery;
  sqlite3_bind_text(statement, 1, kFirst, -1, SQLITE_STATIC);
  sqlite3_bind_text(statement, 2, kSecond, -1, SQLITE_STATIC);
  Answer answer;
  while (sqlite3_step(statement) == SQLITE_ROW)
    answer.add(sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1));
  sqlite3_reset(statement);
  return answer;
}

Answer scanQuery(Corpus &c, Query query) {
  Answer answer;
  for (int d = 0; d < kDocuments; d++) {
    helpdocDocument *document = c.documents[size_t(d)];
    int32_t firstCount = 0, secondCount = 0;
    const int32_t *first = helpdocFindKeyword(document, kFirst, &firstCount);
    const int32_t *second = helpdocFindKeyword(document, kSecond, &secondCount);
    for (int32_t node = 0; node < document->nodeCount; node++) {
      bool a = std::binary_search(first, first + firstCount, node);
      bool b = std::binary_search(second, second + secondCount, node);
      if (query == AND ? a && b : a || b) answer.add(d, node);
    }
  }
  return answer;
}

// Once per query: the three ways give the same answer.
void checkAnswers(benchmark::State &state, Corpus &c, Query query) {
  static bool checked[2] = {false, false};
  if (checked[query]) return;
  Answer ours = domainQuery(c, query, true), sql = sqliteQuery(c, query), scan = scanQuery(c, query);
  if (ours.count != sql.count || ours.hash != sql.hash || ours.count != scan.count || ours.hash != scan.hash)
    state.SkipWithError("the three answers differ");
  checked[query] = true;
}

// Answers the query of the benchmark's argument the given way, over and over.
void runQuery(benchmark::State &state, Answer (*ask)(Corpus &, Query)) {
  Corpus &c = corpus();
  Query query = Query(state.range(0));
  state.SetLabel(query == AND ? "AND" : query == OR ? "OR" : "every topic");
  if (query != ALL) checkAnswers(state, c, query);
  int64_t results = 0;
  for (auto _ : state) {
    Answer answer = ask(c, query);
    benchmark::DoNotOptimize(answer.hash);
    results = answer.count;
  }
  state.counters["results"] = double(results);
}

void BM_HelpQueryDomain(benchmark::State &state) { runQuery(state, ourQuery); }
BENCHMARK(BM_HelpQueryDomain)->Arg(AND)->Arg(OR)->Arg(ALL)->Unit(benchmark::kMicrosecond);

void BM_HelpQuerySQLite(benchmark::State &state) { runQuery(state, sqliteQuery); }
BENCHMARK(BM_HelpQuerySQLite)->Arg(AND)->Arg(OR)->Unit(benchmark::kMicrosecond);

void BM_HelpQueryScan(benchmark::State &state) { runQuery(state, scanQuery); }
BENCHMARK(BM_HelpQueryScan)->Arg(AND)->Arg(OR)->Unit(benchmark::kMicrosecond);

}  // namespace
