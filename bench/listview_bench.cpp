// List views over a one-column string list of 100,000 rows in a realised
// 300 x 400 dialog (Win95 look), beside Qt 6's QListWidget of the same rows
// on Qt's offscreen platform:
// - ListViewDrawScreen: the whole view invalidated and the expose that
//   draws one screen of rows (bars, border, cells, focus); Qt: the list's
//   viewport repainted at once (repaint());
// - ListViewSortAttached: vlistSortByText of 10,000 random words with a
//   view attached and open, a selection of one row kept (the sort's start
//   and end announced, the view's observer taking the new order at once
//   and the selection following it), then the expose; Qt:
//   QListWidget::sortItems on the same words and a repaint.
// - ListViewPageDownToEnd: from the first row, PageDown until the focus is
//   on the last row, each page drawn (the expose); Qt: PageDown key events
//   until the current row is the last, each followed by a repaint();
// - ListViewTypeAhead: five characters typed as key events (a prefix of a
//   word three quarters down the list), each drawn; Qt: five key events
//   with their text and a repaint after each.
//   tools/bench.sh --benchmark_filter='ListView|QtListWidget'
// The application's user file goes to a scratch home folder, removed at exit.
#include <QKeyEvent>
#include <QListWidget>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/native_window.h"
#include "bench/qt_peer.h"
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
constexpr int kSortRows = 10000;
constexpr int kWidth = 300, kHeight = 400;
constexpr int kTyped = 5;

// n random words: of 4 to 12 letters in both cases, or (`lower`) of 6 to
// 12 lower-case letters, which the type-ahead keys can type.
std::vector<std::string> makeWords(size_t n, unsigned seed, bool lower = false) {
  std::mt19937 random(seed);
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (lower) {
      std::string word(6 + random() % 7, 'a');
      for (char &c : word) c = static_cast<char>('a' + random() % 26);
      out.push_back(word);
      continue;
    }
    std::string word(4 + random() % 9, 'a');
    for (char &c : word) c = static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
    out.push_back(word);
  }
  return out;
}

// The native layers as the server starts them, in the Win95 look.
void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  benchwindow::startWin95("/tmp/nembra-listview-bench-XXXXXX");
}

struct Shown {
  vdialog *dialog;
  vlistview *view;
  vliststr *list;
};

// A dialog holding a view of the words, open and drawn once.
Shown showWords(const std::vector<std::string> &words) {
  startOnce();
  Shown s{};
  s.list = vliststrCreate();
  vlistSetCount(&s.list->list, 1, vlistCOLUMNS);
  vlistSetCount(&s.list->list, static_cast<int32_t>(words.size()), vlistROWS);
  for (size_t i = 0; i < words.size(); ++i)
    vliststrSetCellString(s.list, static_cast<int32_t>(i), 0, vscribeString(words[i].c_str()));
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
  veventProcessPending(0, 0);
  vwindowTestExposeNow(&s.dialog->window);
  return s;
}

void drawAll(const Shown &s) {
  vrect all = {0, 0, kWidth, kHeight};
  vwindowInval(&s.dialog->window, &all, 0);
  benchmark::DoNotOptimize(vwindowTestExposeNow(&s.dialog->window));
}

QListWidget *qtList(const std::vector<std::string> &words) {
  qtApplication();
  auto *list = new QListWidget;
  list->resize(kWidth, kHeight);
  list->setUniformItemSizes(true);
  for (const std::string &word : words) list->addItem(QString::fromLatin1(word.c_str()));
  list->setCurrentRow(0);
  list->show();
  QApplication::processEvents();
  return list;
}

void ListViewDrawScreen(benchmark::State &state) {
  static Shown shown = showWords(makeWords(kRows, 1));
  for (auto _ : state) drawAll(shown);
  state.SetLabel("100,000 rows, one screen drawn");
}
BENCHMARK(ListViewDrawScreen)->Unit(benchmark::kMicrosecond);

void QtListWidgetDrawScreen(benchmark::State &state) {
  static QListWidget *list = qtList(makeWords(kRows, 1));
  for (auto _ : state) list->viewport()->repaint();
  state.SetLabel("100,000 rows, one screen drawn");
}
BENCHMARK(QtListWidgetDrawScreen)->Unit(benchmark::kMicrosecond);

void ListViewSortAttached(benchmark::State &state) {
  static const std::vector<std::string> words = makeWords(kSortRows, 2);
  static Shown shown = showWords(words);
  vlist *list = &shown.list->list;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < kSortRows; ++i)
      vliststrSetCellString(shown.list, i, 0, vscribeLiteral(words[static_cast<size_t>(i)].c_str()));
    vlistSelectRange(list, shown.view->selection, 5, 0, 1, 1);
    drawAll(shown);
    state.ResumeTiming();
    vlistSortByText(list, vlistROWS, 0, nullptr);
    drawAll(shown);
  }
  state.SetLabel("10,000 rows sorted with a view attached");
}
BENCHMARK(ListViewSortAttached)->Unit(benchmark::kMillisecond);

void QtListWidgetSort(benchmark::State &state) {
  static const std::vector<std::string> words = makeWords(kSortRows, 2);
  static QListWidget *list = qtList(words);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kSortRows; ++i) list->item(i)->setText(QString::fromLatin1(words[static_cast<size_t>(i)].c_str()));
    list->setCurrentRow(5);
    list->viewport()->repaint();
    state.ResumeTiming();
    list->sortItems();
    list->viewport()->repaint();
  }
  state.SetLabel("10,000 rows sorted with a view attached");
}
BENCHMARK(QtListWidgetSort)->Unit(benchmark::kMillisecond);

const std::vector<std::string> &words() {
  static const std::vector<std::string> made = makeWords(kRows, 3, true);
  return made;
}

// The prefix typed: the first characters of the word three quarters down.
std::string typed() { return words()[kRows * 3 / 4].substr(0, kTyped); }

// The type-ahead words' view (one-only selection), open, drawn once and
// focused for keys.
Shown &shown() {
  static Shown s = [] {
    Shown made = showWords(words());
    vdialogSetFocus(made.dialog, vlistviewItem(made.view));
    return made;
  }();
  return s;
}

void expose(const Shown &s) { benchmark::DoNotOptimize(vwindowTestExposeNow(&s.dialog->window)); }

// Back to the first row, scrolled to the top, drawn.
void toTop(const Shown &s) {
  vobjectIssueSelector(vlistviewObject(s.view), vdialogItemBEGIN, nullptr);
  expose(s);
}

QListWidget *qtFocusedList() {
  static QListWidget *list = [] {
    QListWidget *made = qtList(words());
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
  QListWidget *list = qtFocusedList();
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
  QListWidget *list = qtFocusedList();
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
