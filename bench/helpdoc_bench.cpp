// Help documents of 12,500 and 50,000 topics written by the help document
// writer in each format; and the one of 50,000 topics opened to its first
// topic's text as the browser shows it: the file opened, the document
// validated, its node table loaded, the first topic's text built (styles,
// rulers, links) and given a view width; then all of it released.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/text_bench.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdocnode.h"
#include "runtime/vfspath.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"

namespace {

constexpr int kTopics = 50000;

// A top-level topic every 100, the others its children; each topic two
// paragraphs with bold, italic and font runs, a link and a popup link.
std::string source(int topics = kTopics) {
  std::string out = "@document Fifty thousand topics\n@font System-bold\n\n";
  for (int i = 0; i < topics; ++i) {
    std::string n = std::to_string(i), next = std::to_string((i + 1) % topics);
    out += "@topic " + std::string(i % 100 ? "2" : "1") + " topic" + n + " Topic " + n + "\n";
    out += "@keywords word" + std::to_string(i % 500) + "; every topic\n";
    out += "Topic {b " + n + "} tells of {i one thing} in {font 0|its own font}; see {link topic" + next +
           "|the next topic} or {popup topic0|the first}.\n\n";
    out += "{attr 6 20|A second paragraph, indented, with more words in it than the first one has.}\n";
  }
  return out;
}

// The document in the format, written once into the benchmark's home.
std::string documentPath(int format) {
  static std::string paths[2];
  std::string &path = paths[format];
  if (path.empty()) {
    path = std::string(std::getenv("HOME")) + "/topics-" + std::to_string(format) + ".vhd";
    std::string error;
    if (!mkhelpdoc::buildText(source(), path + ".txt", path, format, &error)) {
      path.clear();
      throw std::runtime_error(error);
    }
  }
  return path;
}

void BM_HelpDocumentFirstTopic(benchmark::State &state) {
  textbench::startText();
  vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  const int format = int(state.range(0));
  state.SetLabel(format == vresourceFORMAT_CHUNK ? "chunk" : "b-tree");
  vfsPathGuard path(vfsPathCreateFromHost(documentPath(format).c_str()));
  for (auto _ : state) {
    vresource root = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY);
    helpdocDocument *document = helpdocOpen(root);
    helpdocLoadNodes(document);
    vhelpdocText *text = helpdocGetNodeText(document, &document->nodes[0]);
    helpdocSetTextWidth(text, 400);
    benchmark::DoNotOptimize(text->text.lineCount);
    helpdocDestroyNodeText(text);
    helpdocClose(document);
    vresourceCloseFile(root);
  }
}
BENCHMARK(BM_HelpDocumentFirstTopic)
    ->Arg(vresourceFORMAT_CHUNK)
    ->Arg(vresourceFORMAT_BTREE)
    ->Unit(benchmark::kMillisecond);

// The writer from source text to a closed file, in each format.
void BM_HelpDocumentWrite(benchmark::State &state) {
  const int format = int(state.range(0));
  const int topics = int(state.range(1));
  state.SetLabel(std::string(format == vresourceFORMAT_CHUNK ? "chunk " : "b-tree ") + std::to_string(topics) +
                 " topics");
  const std::string text = source(topics);
  const std::string path = std::string(std::getenv("HOME")) + "/written-" + std::to_string(format) + ".vhd";
  for (auto _ : state) {
    std::string error;
    if (!mkhelpdoc::buildText(text, path + ".txt", path, format, &error)) state.SkipWithError(error.c_str());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_HelpDocumentWrite)
    ->Args({vresourceFORMAT_CHUNK, kTopics / 4})
    ->Args({vresourceFORMAT_CHUNK, kTopics})
    ->Args({vresourceFORMAT_BTREE, kTopics / 4})
    ->Args({vresourceFORMAT_BTREE, kTopics})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
