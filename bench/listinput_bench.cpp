// List view input over a one-column string list of 100,000 rows with a
// one-only selection in a realised 300 x 400 dialog (Win95 look), beside
// Qt 6's QListWidget of the same rows on Qt's offscreen platform:
// - ListViewPageDownToEnd: from the first row, PageDown until the focus is
//   on the last row, each page drawn (the expose); Qt: PageDown key events
//   until the current row is the last, each followed by a repaint();
// - ListViewTypeAhead: five characters typed as key events (a prefix of a
//   word three quarters down the list), each drawn; Qt: five key events
//   with their text and a repaint after each.
//   tools/bench.sh --benchmark_filter=PageDown\|TypeAhead
// The application's user file goes to a scratch home folder, removed at exit.
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/scratch_home.h"
#include "dialog/item/vdialog.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "view/list/vliststr.h"
#include "view/listview/vlistview.h"
#include "window/app/vapp.h"
#include "window/driver/vdrawmsw.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswprefs.h"
#include "window/tests/expose/expose_event.h"
#include "window/tests/support/test_font.h"

namespace {

constexpr int kRows = 100000;
constexpr int kWidth = 300, kHeight = 400;
constexpr int kTyped = 5;

// n random lower-case words of 6 to 12 letters.
std::vector<std::string> makeWords(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string word(6 + random() % 7, 'a');
    for (char &c : word) c = static_cast<char>('a' + random() % 26);
    out.push_back(word);
  }
  return out;
}

const std::vector<std::string> &words() {
  static const std::vector<std::string> made = makeWords(kRows, 3);
  return made;
}

// The prefix typed: the first characters of the word three quarters down.
std::string typed() { return words()[kRows * 3 / 4].substr(0, kTyped); }

void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  benchhome::use("/tmp/nembra-listinput-bench-XXXXXX");
  vwindowMSWInstall();
  vwindowMSWInstallPreferences();
  vdrawMSWInstallHooks();
  testfont::install();
  vapplicationGetCurrent();
  vprefSetString(vprefGetRoot(), vscribeLiteral("laf"), vscribeLiteral("win95"));
  vwindowGetClass();
  vwindowOpen(vwindowGetRoot());
}

struct Shown {
  vdialog *dialog;
  vlistview *view;
  vliststr *list;
};

// A dialog holding a view of the words (one-only selection, type-ahead
// on), open and drawn once.
Shown showWords() {
  startOnce();
  Shown s{};
  s.list = vliststrCreate();
  vlistSetCount(&s.list->list, 1, vlistCOLUMNS);
  vlistSetCount(&s.list->list, kRows, vlistROWS);
  for (int32_t i = 0; i < kRows; ++i) vliststrSetCellString(s.list, i, 0, vscribeString(words()[static_cast<size_t>(i)].c_str()));
  s.dialog = vdialogCreate();
  vrect frame = {100, 100, kWidth, kHeight};
  vwindowSetRect(&s.dialog->window, &frame);
  s.view = vlistviewCreate();
  vrect rect = {0, 0, kWidth, kHeight};
  vdialogItemSetRect(vlistviewItem(s.view), &rect);
  vlistviewSetVerticalBar(s.view, 1);
  vlistviewSetList(s.view, &s.list->list);
  vlistSetSelectMethod(&s.list->list, s.view->selection, vlistONE_ONLY_SELECTION);
  vdialogAddItem(s.dialog, vlistviewItem(s.view));
  vwindowOpen(&s.dialog->window);
  vdialogSetFocus(s.dialog, vlistviewItem(s.view));
  veventProcessPending(0, 0);
  vwindowTestExposeNow(&s.dialog->window);
  return s;
}

Shown &shown() {
  static Shown s = showWords();
  return s;
}

void expose(const Shown &s) { benchmark::DoNotOptimize(vwindowTestExposeNow(&s.dialog->window)); }

// Back to the first row, scrolled to the top, drawn.
void toTop(const Shown &s) {
  vobjectIssueSelector(vlistviewObject(s.view), vdialogItemBEGIN, nullptr);
  expose(s);
}

QApplication *application() {
  static QApplication *app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "nembra_bench";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

QListWidget *qtList() {
  static QListWidget *list = [] {
    application();
    auto *made = new QListWidget;
    made->resize(kWidth, kHeight);
    made->setUniformItemSizes(true);
    for (const std::string &word : words()) made->addItem(QString::fromLatin1(word.c_str()));
    made->setCurrentRow(0);
    made->show();
    made->setFocus();
    QApplication::processEvents();
    return made;
  }();
  return list;
}

void ListViewPageDownToEnd(benchmark::State &state) {
  Shown &s = shown();
  int64_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    toTop(s);
    state.ResumeTiming();
    while (s.view->focusRow < kRows - 1) {
      vobjectIssueSelector(vlistviewObject(s.view), vdialogItemPAGE_DOWN, nullptr);
      expose(s);
      ++pages;
    }
  }
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
  state.SetLabel("100,000 rows, PageDown to the end, each page drawn");
}
BENCHMARK(ListViewPageDownToEnd)->Unit(benchmark::kMillisecond);

void QtListWidgetPageDownToEnd(benchmark::State &state) {
  QListWidget *list = qtList();
  int64_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    list->setCurrentRow(0);
    list->scrollToTop();
    list->viewport()->repaint();
    state.ResumeTiming();
    while (list->currentRow() < kRows - 1) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
      QApplication::sendEvent(list, &press);
      list->viewport()->repaint();
      ++pages;
    }
  }
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
  state.SetLabel("100,000 rows, PageDown to the end, each page drawn");
}
BENCHMARK(QtListWidgetPageDownToEnd)->Unit(benchmark::kMillisecond);

void ListViewTypeAhead(benchmark::State &state) {
  Shown &s = shown();
  s.view->attributes |= vlistviewTYPE_AHEAD;
  const std::string prefix = typed();
  struct Made {
    vevent *event = veventCreateKeyDown();
    ~Made() { veventDestroy(event); }
  } made;
  made.event->window = &s.dialog->window;
  for (auto _ : state) {
    state.PauseTiming();
    // Issuing a command empties the type-ahead buffer.
    toTop(s);
    state.ResumeTiming();
    for (char c : prefix) {
      made.event->binding = nullptr;
      made.event->u.key.character = static_cast<uint8_t>(c);
      made.event->u.key.keyWord = static_cast<int32_t>(static_cast<uint32_t>(c) << 16);
      vdialogItemKeyDown(vlistviewItem(s.view), made.event);
      expose(s);
    }
  }
  if (s.view->focusRow != kRows * 3 / 4) state.SkipWithError("the typed prefix did not reach its row");
  state.SetLabel("100,000 rows, five characters typed ahead, each drawn");
}
BENCHMARK(ListViewTypeAhead)->Unit(benchmark::kMillisecond);

void QtListWidgetTypeAhead(benchmark::State &state) {
  QListWidget *list = qtList();
  const std::string prefix = typed();
  for (auto _ : state) {
    state.PauseTiming();
    list->keyboardSearch(QString());
    list->setCurrentRow(0);
    list->scrollToTop();
    list->viewport()->repaint();
    state.ResumeTiming();
    for (char c : prefix) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar::fromLatin1(c)));
      QApplication::sendEvent(list, &press);
      list->viewport()->repaint();
    }
  }
  state.SetLabel("100,000 rows, five characters typed ahead, each drawn");
}
BENCHMARK(QtListWidgetTypeAhead)->Unit(benchmark::kMillisecond);

}  // namespace
