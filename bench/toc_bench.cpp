// The table of contents (the server's native layers, Win95 look, the
// server's resource file, a 1920 x 1080 screen) over a document of 5,000
// topics six levels deep (each topic four children until the count is
// reached, depth first):
// - TocFill5000: the dialog taken over by the other of two windows of the
//   client, so every iteration builds the domain afresh, evaluates it, fills
//   both lists (5,000 numbered rows), selects the documents and the window's
//   topic, places and raises the dialog.
// - TocReselect5000: the same window asking again while its topic moves
//   through the document: the topic's result found and its row selected
//   and scrolled into view.
// The document is written by the help document writer into the
// benchmark's scratch home. Run these alone, as the browser's benchmarks:
//   tools/bench.sh --benchmark_filter=Toc
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bench/native_window.h"
#include "helpdoc/vhelpdoc.h"
#include "platform/testing.h"
#include "runtime/vevent.h"
#include "runtime/vfspath.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/dialogs/toc.h"
#include "server/resource/helpsrv.h"
#include "text/vtext.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "window/app/vapp.h"
#include "window/driver/vdrawmsw.h"

namespace {

constexpr int kNodes = 5000, kDepth = 6, kChildren = 4;

void addTopics(std::string &source, int level, int &made) {
  for (int i = 0; i < kChildren && made < kNodes; ++i) {
    const int n = made++;
    source += "@topic " + std::to_string(level) + " t" + std::to_string(n) + " Topic " + std::to_string(n) +
              "\nText of topic " + std::to_string(n) + ".\n";
    if (level < kDepth) addTopics(source, level + 1, made);
  }
}

struct Fixture {
  hclientContext *client;
  browserDialog *first, *second;
  helpdocDocument *document;
};

Fixture &fixture() {
  static Fixture *f = [] {
    ::setenv("NEMBRA_SCREEN", "1920x1080", 0);
    benchwindow::startWin95("/tmp/nembra-toc-bench-XXXXXX");
    platformTestUseVirtualClock(0);
    helpsrvInstallNativeLayers();
    vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
    vtextInitModule();
    vapplicationSetName(vapplicationGetCurrent(), vscribeLiteral("vmarlok"));
    browserGetDialogClass();

    std::string source = "@document Big Manual\n";
    int made = 0;
    while (made < kNodes) addTopics(source, 1, made);
    std::string path = std::string(std::getenv("HOME")) + "/big.vhd", error;
    if (!mkhelpdoc::buildText(source, path + ".txt", path, vresourceFORMAT_CHUNK, &error))
      throw std::runtime_error(error);
    vfsPathGuard p(vfsPathCreateFromHost(path.c_str()));
    auto *out = new Fixture{};
    out->client = hclientCreate();
    vstrGuard name(vstrFromBytes("Big Manual", 10));
    hclientAddDocument(out->client, name.get(), vresourceOpenFile(p.get(), vfsOPEN_READ_ONLY));
    out->document = hclientGetDocument(out->client, 0);
    helpdocLoadNodes(out->document);
    out->first = hclientGetWindow(out->client, 1);
    out->second = hclientGetWindow(out->client, 2);
    browserShowNodeIndex(out->first, out->document, 0, browserSHOW_NO_RECORD);
    browserShowNodeIndex(out->second, out->document, kNodes - 1, browserSHOW_NO_RECORD);
    veventProcessPending(0, 0);
    return out;
  }();
  return *f;
}

void BM_TocFill5000(benchmark::State &state) {
  Fixture &f = fixture();
  bool second = false;
  for (auto _ : state) {
    tocShow(f.client, second ? f.second : f.first);
    second = !second;
  }
  indexDialog *d = tocGetDialog();
  state.counters["rows"] = d ? static_cast<double>(vlistGetRowCount(vlistviewGetList(d->entryList))) : 0;
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(kNodes), benchmark::Counter::kIsIterationInvariantRate);
  veventProcessPending(0, 0);
}
BENCHMARK(BM_TocFill5000)->Unit(benchmark::kMillisecond);

void BM_TocReselect5000(benchmark::State &state) {
  Fixture &f = fixture();
  tocShow(f.client, f.first);
  int32_t node = 0;
  for (auto _ : state) {
    // The window's topic moves on as showing it would leave it (showing
    // costs far more than reselecting, and pausing the clock for it would
    // drown the measure).
    node = (node + 997) % kNodes;
    f.first->nodeIndex = node;
    tocShow(f.client, f.first);
  }
  veventProcessPending(0, 0);
}
BENCHMARK(BM_TocReselect5000)->Unit(benchmark::kMicrosecond);

}  // namespace
