// The help browser window (the server's native layers, Win95 look, the
// server's resource file, a 1920 x 1080 screen):
// - BrowserTopic5000Words: a topic of 5,000 words in paragraphs of 100
//   (a bold run and an italic run in each) shown in a browser window whose
//   Help View lays text out 600 pixels wide: the topic's text built
//   (styles, rulers, links), laid out at that width and the window drawn
//   at once (its expose); two such topics shown in turn, so every
//   iteration builds one afresh. PangoTopic5000Words: the same characters
//   with the same bold and italic runs in a Pango layout on cairo
//   (anti-aliasing off, DejaVu Sans 12 px): the layout made and its text
//   and attributes set, laid out at 600 pixels and the lines that fit the
//   Help View's height drawn into an image surface of that size.
// - BrowserNextTopic: "Next Topic" issued through a document of 1,000
//   topics (each a paragraph of 30 words with a link), each step's topic
//   built, laid out and drawn; at the last topic the window goes back to
//   the first (not timed).
// - BrowserPopupSize: the popup window sized to a popup topic of 2,000
//   words (every width tried, the last laid out in full).
// The documents are written by the help document writer into the
// benchmark's scratch home. The screen's size is read once per process:
// run these alone so that no other benchmark sets it first:
//   tools/bench.sh --benchmark_filter='Browser|Pango'
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/native_window.h"
#include "dialog/item/vdialog.h"
#include "helpdoc/vhelpdoc.h"
#include "platform/testing.h"
#include "helpdoc/vhelpdocnode.h"
#include "resource/objects/vobject.h"
#include "runtime/vevent.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "server/browser/browser.h"
#include "server/resource/helpsrv.h"
#include "text/vtext.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "view/textview/vtextview.h"
#include "window/app/vapp.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/tests/expose/expose_event.h"

namespace {

constexpr int kWords = 5000, kWordsPerParagraph = 100;
constexpr int kLayoutWidth = 600;
constexpr int kTopics = 1000;
constexpr int kPopupWords = 2000;

const char *const kVocabulary[] = {"the", "window", "shows", "one", "topic", "of", "a", "help",
                                   "document", "at", "time", "with", "its", "links", "and", "popups",
                                   "section", "history", "browser", "text"};
constexpr int kVocabularySize = sizeof kVocabulary / sizeof kVocabulary[0];

const char *word(int i) { return kVocabulary[(i * 7 + i / 13) % kVocabularySize]; }

// The long topic as the writer's source and as plain characters with the
// byte ranges of its bold and italic runs.
struct LongTopic {
  std::string source, plain;
  std::vector<std::pair<int, int>> bold, italic;  // start, end in `plain`
};

LongTopic longTopic() {
  LongTopic t;
  for (int i = 0; i < kWords; ++i) {
    const int inParagraph = i % kWordsPerParagraph;
    if (i > 0) {
      if (inParagraph == 0) {
        t.source += "\n\n";
        t.plain += "\n";
      } else {
        t.source += " ";
        t.plain += " ";
      }
    }
    const int start = static_cast<int>(t.plain.size());
    t.plain += word(i);
    const int end = static_cast<int>(t.plain.size());
    if (inParagraph == 10) {
      t.source += std::string("{b ") + word(i) + "}";
      t.bold.push_back({start, end});
    } else if (inParagraph == 60) {
      t.source += std::string("{i ") + word(i) + "}";
      t.italic.push_back({start, end});
    } else {
      t.source += word(i);
    }
  }
  return t;
}

const LongTopic &theLongTopic() {
  static const LongTopic *t = new LongTopic(longTopic());
  return *t;
}

// The application started once as the help server would start it.
void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  ::setenv("NEMBRA_SCREEN", "1920x1080", 0);
  benchwindow::startWin95("/tmp/nembra-browser-bench-XXXXXX");
  // The loop moves time on to its next timer instead of waiting for it.
  platformTestUseVirtualClock(0);
  helpsrvInstallNativeLayers();
  vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  vtextInitModule();
  vapplicationSetName(vapplicationGetCurrent(), vscribeLiteral("vmarlok"));
  browserGetDialogClass();
}

// The document written from the source into the home folder and opened,
// its nodes and contexts loaded; kept for the process.
helpdocDocument *openDocument(const std::string &source, const char *name) {
  startOnce();
  std::string path = std::string(std::getenv("HOME")) + "/" + name + ".vhd", error;
  if (!mkhelpdoc::buildText(source, path + ".txt", path, vresourceFORMAT_CHUNK, &error))
    throw std::runtime_error(error);
  vfsPathGuard p(vfsPathCreateFromHost(path.c_str()));
  vresource file = vresourceOpenFile(p.get(), vfsOPEN_READ_ONLY);
  helpdocDocument *d = helpdocOpen(file);
  helpdocLoadNodes(d);
  helpdocLoadContexts(d);
  return d;
}

// A browser window whose Help View lays text out `width` pixels wide: the
// window and the view widened by what the view lacks.
browserDialog *windowOfWidth(helpdocDocument *d, int width) {
  browserDialog *w = browserCreateOfClass(browserGetDialogClass());
  browserShowNodeIndex(w, d, 0, browserSHOW_NO_RECORD);
  veventProcessPending(0, 0);
  vdialogItem *view = vtextviewItem(&w->helpView->view);
  const int more = width - vtextviewGetContentRect(&w->helpView->view)->width;
  const vrect *r = vwindowGetRect(browserWindowOf(w));
  vwindowSetSize(browserWindowOf(w), r->width + more, r->height);
  vrect rect = *vdialogItemGetRect(view);
  rect.width = static_cast<decltype(rect.width)>(rect.width + more);
  vdialogItemSetRect(view, &rect);
  browserShowNodeIndex(w, d, 0, browserSHOW_NO_RECORD);
  veventProcessPending(0, 0);
  return w;
}

void draw(browserDialog *w) {
  veventProcessPending(0, 0);
  benchmark::DoNotOptimize(vwindowTestExposeNow(browserWindowOf(w)));
}

// ---- a long topic ------------------------------------------------------------------------------

void BM_BrowserTopic5000Words(benchmark::State &state) {
  static helpdocDocument *d = openDocument(
      "@document Long Topics\n@topic 1 first First\n" + theLongTopic().source + "\n@topic 1 second Second\n" +
          theLongTopic().source + "\n",
      "long-topics");
  static browserDialog *w = windowOfWidth(d, kLayoutWidth);
  if (vtextviewGetContentRect(&w->helpView->view)->width != kLayoutWidth) {
    state.SkipWithError("the Help View could not be made 600 pixels wide");
    return;
  }
  int32_t next = 1;
  for (auto _ : state) {
    browserShowNodeIndex(w, d, next, browserSHOW_NO_RECORD);
    draw(w);
    next = 1 - next;
  }
  state.counters["lines"] = static_cast<double>(w->helpView->view.text->lineCount);
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(kWords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BrowserTopic5000Words)->Unit(benchmark::kMillisecond);

void BM_PangoTopic5000Words(benchmark::State &state) {
  const LongTopic &t = theLongTopic();
  // The Help View's height in the browser window, as drawn there.
  int height = 360;
  {
    startOnce();
    static helpdocDocument *d = openDocument("@document Short\n@topic 1 one One\nText.\n", "short");
    browserDialog *w = windowOfWidth(d, kLayoutWidth);
    height = vtextviewGetContentRect(&w->helpView->view)->height;
    vdialogDestroy(browserDialogOf(w));
  }
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kLayoutWidth, height);
  cairo_t *cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  PangoFontDescription *font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
  int lines = 0;
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoLayout *layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, kLayoutWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_text(layout, t.plain.data(), static_cast<int>(t.plain.size()));
    PangoAttrList *attributes = pango_attr_list_new();
    for (auto [start, end] : t.bold) {
      PangoAttribute *a = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
      a->start_index = static_cast<guint>(start);
      a->end_index = static_cast<guint>(end);
      pango_attr_list_insert(attributes, a);
    }
    for (auto [start, end] : t.italic) {
      PangoAttribute *a = pango_attr_style_new(PANGO_STYLE_ITALIC);
      a->start_index = static_cast<guint>(start);
      a->end_index = static_cast<guint>(end);
      pango_attr_list_insert(attributes, a);
    }
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    int width = 0, tall = 0;
    pango_layout_get_pixel_size(layout, &width, &tall);
    // The lines that fit the view's height, each at its baseline.
    PangoLayoutIter *it = pango_layout_get_iter(layout);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      if (logical.y / PANGO_SCALE >= height) break;
      cairo_move_to(cr, logical.x / PANGO_SCALE, pango_layout_iter_get_baseline(it) / PANGO_SCALE);
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    lines = pango_layout_get_line_count(layout);
    benchmark::DoNotOptimize(tall);
    g_object_unref(layout);
  }
  cairo_surface_flush(surface);
  state.counters["lines"] = lines;
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(kWords), benchmark::Counter::kIsIterationInvariantRate);
  pango_font_description_free(font);
  cairo_font_options_destroy(options);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PangoTopic5000Words)->Unit(benchmark::kMillisecond);

// ---- Next Topic ----------------------------------------------------------------------------------

std::string manyTopics() {
  std::string out = "@document Thousand Topics\n";
  for (int i = 0; i < kTopics; ++i) {
    std::string n = std::to_string(i);
    out += "@topic " + std::string(i % 20 ? "2" : "1") + " topic" + n + " Topic " + n + "\n";
    for (int k = 0; k < 30; ++k) {
      if (k == 15)
        out += "{link topic" + std::to_string((i + 7) % kTopics) + "|" + word(i + k) + "} ";
      else
        out += std::string(word(i + k)) + " ";
    }
    out += "\n";
  }
  return out;
}

void BM_BrowserNextTopic(benchmark::State &state) {
  static helpdocDocument *d = openDocument(manyTopics(), "thousand");
  static browserDialog *w = windowOfWidth(d, kLayoutWidth);
  const vname *next = vnameInternLiteral("Next Topic");
  browserShowNodeIndex(w, d, 0, browserSHOW_NO_RECORD);
  draw(w);
  for (auto _ : state) {
    if (w->nodeIndex >= kTopics - 1) {
      state.PauseTiming();
      browserShowNodeIndex(w, d, 0, browserSHOW_NO_RECORD);
      draw(w);
      state.ResumeTiming();
    }
    vobjectIssueCommand(browserObjectOf(w), next, nullptr);
    draw(w);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BrowserNextTopic)->Unit(benchmark::kMicrosecond);

// ---- the popup -----------------------------------------------------------------------------------

void BM_BrowserPopupSize(benchmark::State &state) {
  static helpdocDocument *d = [] {
    std::string source = "@document Popups\n@topic 1 owner Owner\nThe owner.\n@topic 1 long Long\n";
    for (int i = 0; i < kPopupWords; ++i) source += std::string(word(i)) + " ";
    return openDocument(source + "\n", "popups");
  }();
  static browserDialog *w = windowOfWidth(d, kLayoutWidth);
  const vrect *screen = vwindowGetRect(vwindowGetRoot());
  if (screen->width != 1920 || screen->height != 1080) {
    state.SkipWithError("the screen is not 1920 x 1080: run the browser benchmarks alone");
    return;
  }
  browserShowPopup(w, d, &d->nodes[1], 960, 540);
  vdialog *popup = browserGetPopup();
  for (auto _ : state) browserSizePopup(popup);
  const vrect *r = vwindowGetRect(&popup->window);
  state.counters["width"] = r->width;
  state.counters["height"] = r->height;
}
BENCHMARK(BM_BrowserPopupSize)->Unit(benchmark::kMicrosecond);

}  // namespace
