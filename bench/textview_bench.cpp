// Text views over texts of 80-character lines (79 letters and a line feed)
// in a realised 480 x 360 dialog (Win95 look), the view filling it with a
// vertical bar, beside Qt 6's QPlainTextEdit of the same text (no line
// wrap, same size) on Qt's offscreen platform. Every step is painted: the
// dialog's expose drawn to its device at once; Qt: the viewport's
// repaint().
// - TextViewScrollLine / Page / Jump: 100,000 lines scrolled by one line,
//   by a page (the whole lines that fit) and to lines picked at random
//   (fixed seed), through ScrollTo as the scroll bar drives it; Qt: the
//   vertical bar's value set;
// - TextViewInsertOpen: one character inserted at the caret in the middle
//   of 1 MB through the text model (vtextReplaceSelection of the view's
//   selection) with the view open, its observer, scrolling the caret into
//   view and the expose included;
//   TextInsertNoView: the same insert in a text no view shows (the
//   difference is the view's overhead); Qt: insertPlainText at its cursor;
// - TextViewKeystroke: a key pressed on the focused view (KeyDown: the key
//   map, typing, scrolling the caret into view, the undo group) in the
//   middle of 1 MB; TextTypeCharNoView: the text model's own TypeChar on
//   a text no view shows; Qt: a key event with its text;
//   (the typed characters are 'x' and a line end after every 79, so lines
//   stay 80 characters long as the text grows);
// - TextViewSortLines / TextViewShift: the view's "Sort Lines" and "Shift
//   Right" over 100,000 lines of random letters, all selected, then drawn;
//   TextViewSortLinesClosed / TextViewShiftClosed: the same commands on a
//   view that is not shown (the text model's and the command's part);
//   TextReplaceAllNoView: the text model replacing the 100,000 lines at
//   once (what Sort Lines ends with);
//   StdSortLines: the same lines copied out of a std::string, std::sort and
//   joined into a std::string again; StdShiftLines: four blanks put before
//   each line of a std::string into a new one.
// The counter "drawn" is the views' paints per iteration (notify code 4).
//   tools/bench.sh --benchmark_filter='TextView|TextInsert|TextTypeChar|QtPlainText|StdSort|StdShift'
// The application's user file goes to a scratch home folder, removed at exit.
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/native_window.h"
#include "bench/qt_peer.h"
#include "bench/scratch_home.h"
#include "dialog/item/vdialog.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "text/vtext.h"
#include "view/textview/vtextview.h"
#include "view/textview/vtextviewedit.h"
#include "window/app/vapp.h"
#include "window/app/vkeycode.h"
#include "window/driver/vdrawmsw.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswprefs.h"
#include "window/tests/expose/expose_event.h"
#include "window/tests/support/test_font.h"

namespace {

constexpr int kWidth = 480, kHeight = 360;
constexpr size_t kScrollLines = 100000;
constexpr size_t kEditBytes = 1 << 20;
constexpr size_t kSortLines = 100000;

// n bytes of 80-character lines: 79 letters and a line feed.
std::string plainLines(size_t n) {
  std::string out(n, 'a');
  for (size_t i = 0; i < n; ++i) out[i] = i % 80 == 79 ? '\n' : static_cast<char>('a' + i % 26);
  return out;
}

// n lines of 79 random lower-case letters, each with its line feed.
std::string randomLines(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n * 80, '\n');
  for (size_t i = 0; i < out.size(); ++i)
    if (i % 80 != 79) out[i] = static_cast<char>('a' + random() % 26);
  return out;
}

// The i-th character typed: a line end after every 79 letters.
char typed(int64_t i) { return i % 80 == 79 ? '\n' : 'x'; }

// The native layers as the server starts them, in the Win95 look.
void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  benchwindow::startWin95("/tmp/nembra-textview-bench-XXXXXX");
  vtextInitModule();
  vtextviewGetClass();
}

vtext *textOf(const std::string &characters) {
  startOnce();
  vtext *text = vtextCreate(vtextGetClass());
  vtextSelection *all = vtextCreateSelection(text);
  vtextReplaceSelection(text, all, characters.data(), static_cast<int32_t>(characters.size()));
  vtextDestroySelection(text, all);
  return text;
}

// The paints the views reported (notify code 4).
int64_t drawn = 0;
void countDrawn(vtextview *, vevent *, int code) {
  if (code == vtextviewNOTIFY_DRAWN) ++drawn;
}

struct Shown {
  vdialog *dialog;
  vtextview *view;
  vtext *text;
  vtextSelection *selection;
};

void expose(const Shown &s) { benchmark::DoNotOptimize(vwindowTestExposeNow(&s.dialog->window)); }

// A dialog holding a view of the characters with the caret at `caret`,
// open, focused and drawn once.
Shown showText(const std::string &characters, int32_t caret) {
  startOnce();
  Shown s{};
  s.text = textOf(characters);
  s.selection = vtextCreateSelection(s.text);
  vtextSetSelectionRange(s.text, s.selection, caret, caret);
  s.dialog = vdialogCreate();
  vrect frame = {100, 100, kWidth, kHeight};
  vwindowSetRect(&s.dialog->window, &frame);
  s.view = vtextviewCreate();
  vrect rect = {0, 0, kWidth, kHeight};
  vdialogItemSetRect(vtextviewItem(s.view), &rect);
  vtextviewSetVerticalBar(s.view, 1);
  vtextviewSetText(s.view, s.text);
  vtextviewSetSelection(s.view, s.selection);
  vtextviewSetNotify(s.view, countDrawn);
  vdialogAddItem(s.dialog, vtextviewItem(s.view));
  vwindowOpen(&s.dialog->window);
  veventProcessPending(0, 0);
  vdialogSetFocus(s.dialog, vtextviewItem(s.view));
  vtextviewScrollToSelection(s.view, vtextviewSCROLL_VERTICAL | vtextviewSCROLL_HORIZONTAL);
  veventProcessPending(0, 0);
  expose(s);
  return s;
}

// The paints per iteration since `from`.
void reportDrawn(benchmark::State &state, int64_t from) {
  state.counters["drawn"] = benchmark::Counter(static_cast<double>(drawn - from), benchmark::Counter::kAvgIterations);
}

// The whole lines the view shows.
int32_t pageOf(const Shown &s) {
  return vtextCountLinesInHeight(s.text, s.view->scrollY, vtextviewGetContentRect(s.view)->height);
}

QPlainTextEdit *qtEdit(const std::string &characters, int caret) {
  qtApplication();
  auto *edit = new QPlainTextEdit;
  edit->resize(kWidth, kHeight);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setPlainText(QString::fromLatin1(characters.data(), static_cast<qsizetype>(characters.size())));
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(caret);
  edit->setTextCursor(cursor);
  edit->show();
  edit->setFocus();
  edit->ensureCursorVisible();
  QApplication::processEvents();
  edit->viewport()->repaint();
  return edit;
}

// ---- scrolling ---------------------------------------------------------------------------------

Shown &scrolled() {
  static Shown s = showText(plainLines(kScrollLines * 80), 0);
  return s;
}

QPlainTextEdit *qtScrolled() {
  static QPlainTextEdit *edit = qtEdit(plainLines(kScrollLines * 80), 0);
  return edit;
}

enum class Step { Line, Page, Jump };

// Scrolls the view from line 1 by the step each iteration, painted; back
// to line 1 (not timed) when the last page is reached.
void scrollView(benchmark::State &state, Step step) {
  Shown &s = scrolled();
  vtextviewScrollTo(s.view, 1, 0);
  expose(s);
  const int32_t page = pageOf(s);
  const int32_t last = s.text->lineCount - page + 1;
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> anyLine(1, last);
  int64_t moved = 0;
  const int64_t from = drawn;
  for (auto _ : state) {
    int32_t to = step == Step::Line ? s.view->scrollY + 1 : step == Step::Page ? s.view->scrollY + page : anyLine(random);
    if (step != Step::Jump && to > last) {
      state.PauseTiming();
      vtextviewScrollTo(s.view, 1, 0);
      expose(s);
      state.ResumeTiming();
      to = step == Step::Line ? 2 : 1 + page;
    }
    moved += vtextviewScrollTo(s.view, to, 0);
    expose(s);
  }
  if (moved < static_cast<int64_t>(state.iterations()) * 9 / 10) state.SkipWithError("the view did not scroll");
  state.counters["page"] = page;
  reportDrawn(state, from);
}

void qtScroll(benchmark::State &state, Step step) {
  QPlainTextEdit *edit = qtScrolled();
  QScrollBar *bar = edit->verticalScrollBar();
  bar->setValue(0);
  edit->viewport()->repaint();
  const int page = bar->pageStep();
  const int last = bar->maximum();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> anyLine(0, last);
  for (auto _ : state) {
    int to = step == Step::Line ? bar->value() + 1 : step == Step::Page ? bar->value() + page : anyLine(random);
    if (step != Step::Jump && to > last) {
      state.PauseTiming();
      bar->setValue(0);
      edit->viewport()->repaint();
      state.ResumeTiming();
      to = step == Step::Line ? 1 : page;
    }
    bar->setValue(to);
    edit->viewport()->repaint();
  }
  state.counters["page"] = page;
}

void TextViewScrollLine(benchmark::State &state) {
  scrollView(state, Step::Line);
  state.SetLabel("100,000 lines, a line a step, painted");
}
BENCHMARK(TextViewScrollLine)->Unit(benchmark::kMicrosecond);

void QtPlainTextScrollLine(benchmark::State &state) {
  qtScroll(state, Step::Line);
  state.SetLabel("100,000 lines, a line a step, repainted");
}
BENCHMARK(QtPlainTextScrollLine)->Unit(benchmark::kMicrosecond);

void TextViewScrollPage(benchmark::State &state) {
  scrollView(state, Step::Page);
  state.SetLabel("100,000 lines, a page a step, painted");
}
BENCHMARK(TextViewScrollPage)->Unit(benchmark::kMicrosecond);

void QtPlainTextScrollPage(benchmark::State &state) {
  qtScroll(state, Step::Page);
  state.SetLabel("100,000 lines, a page a step, repainted");
}
BENCHMARK(QtPlainTextScrollPage)->Unit(benchmark::kMicrosecond);

void TextViewScrollJump(benchmark::State &state) {
  scrollView(state, Step::Jump);
  state.SetLabel("100,000 lines, to a random line a step, painted");
}
BENCHMARK(TextViewScrollJump)->Unit(benchmark::kMicrosecond);

void QtPlainTextScrollJump(benchmark::State &state) {
  qtScroll(state, Step::Jump);
  state.SetLabel("100,000 lines, to a random line a step, repainted");
}
BENCHMARK(QtPlainTextScrollJump)->Unit(benchmark::kMicrosecond);

// ---- inserting and typing in the middle of 1 MB --------------------------------------------------

// The caret in the middle of the text, at the start of a line.
constexpr int32_t kMiddle = static_cast<int32_t>(kEditBytes / 2 / 80 * 80);

void TextViewInsertOpen(benchmark::State &state) {
  static Shown s = showText(plainLines(kEditBytes), kMiddle);
  int64_t i = 0;
  const int64_t from = drawn;
  for (auto _ : state) {
    char c = typed(i++);
    vtextReplaceSelection(s.text, s.selection, &c, 1);
    vtextviewScrollToSelection(s.view, vtextviewSCROLL_VERTICAL | vtextviewSCROLL_HORIZONTAL);
    expose(s);
  }
  reportDrawn(state, from);
  state.SetLabel("1 MB, a character inserted at the caret, view open, painted");
}
BENCHMARK(TextViewInsertOpen)->Unit(benchmark::kMicrosecond);

void TextInsertNoView(benchmark::State &state) {
  static vtext *text = textOf(plainLines(kEditBytes));
  static vtextSelection *caret = [] {
    vtextSelection *made = vtextCreateSelection(text);
    vtextSetSelectionRange(text, made, kMiddle, kMiddle);
    return made;
  }();
  int64_t i = 0;
  for (auto _ : state) {
    char c = typed(i++);
    vtextReplaceSelection(text, caret, &c, 1);
  }
  state.SetLabel("1 MB, a character inserted at the caret, no view");
}
BENCHMARK(TextInsertNoView)->Unit(benchmark::kMicrosecond);

void QtPlainTextInsert(benchmark::State &state) {
  static QPlainTextEdit *edit = qtEdit(plainLines(kEditBytes), kMiddle);
  int64_t i = 0;
  for (auto _ : state) {
    edit->insertPlainText(QString(QChar::fromLatin1(typed(i++))));
    edit->viewport()->repaint();
  }
  state.SetLabel("1 MB, a character inserted at the cursor, repainted");
}
BENCHMARK(QtPlainTextInsert)->Unit(benchmark::kMicrosecond);

void TextViewKeystroke(benchmark::State &state) {
  static Shown s = showText(plainLines(kEditBytes), kMiddle);
  struct Made {
    vevent *event = veventCreateKeyDown();
    ~Made() { veventDestroy(event); }
  } made;
  made.event->window = &s.dialog->window;
  const int32_t before = s.text->length;
  const int64_t from = drawn;
  int64_t i = 0;
  for (auto _ : state) {
    char c = typed(i++);
    made.event->binding = nullptr;
    made.event->u.key.character = static_cast<uint8_t>(c);
    made.event->u.key.keyWord = static_cast<int32_t>((c == '\n' ? static_cast<uint32_t>(vkeyRETURN) : uint32_t{'X'}) << 16);
    vdialogItemKeyDown(vtextviewItem(s.view), made.event);
    expose(s);
  }
  if (s.text->length - before != i) state.SkipWithError("the keys did not type");
  reportDrawn(state, from);
  state.SetLabel("1 MB, a key typed at the caret, view open, painted");
}
BENCHMARK(TextViewKeystroke)->Unit(benchmark::kMicrosecond);

void TextTypeCharNoView(benchmark::State &state) {
  static vtext *text = textOf(plainLines(kEditBytes));
  static vtextSelection *caret = [] {
    vtextSelection *made = vtextCreateSelection(text);
    vtextSetSelectionRange(text, made, kMiddle, kMiddle);
    return made;
  }();
  int64_t i = 0;
  for (auto _ : state) vtextTypeChar(text, caret, typed(i++));
  state.SetLabel("1 MB, TypeChar at the caret, no view");
}
BENCHMARK(TextTypeCharNoView)->Unit(benchmark::kMicrosecond);

void QtPlainTextKeystroke(benchmark::State &state) {
  static QPlainTextEdit *edit = qtEdit(plainLines(kEditBytes), kMiddle);
  int64_t i = 0;
  for (auto _ : state) {
    char c = typed(i++);
    QKeyEvent press(QEvent::KeyPress, c == '\n' ? Qt::Key_Return : Qt::Key_X, Qt::NoModifier,
                    c == '\n' ? QStringLiteral("\r") : QStringLiteral("x"));
    QApplication::sendEvent(edit, &press);
    edit->viewport()->repaint();
  }
  state.SetLabel("1 MB, a key typed at the cursor, repainted");
}
BENCHMARK(QtPlainTextKeystroke)->Unit(benchmark::kMicrosecond);

// ---- Sort Lines and Shift of 100,000 lines --------------------------------------------------------

const std::string &sortInput() {
  static const std::string made = randomLines(kSortLines, 11);
  return made;
}

Shown &sortShown() {
  static Shown s = showText(sortInput(), 0);
  return s;
}

// The view's text back to the random lines, all selected, drawn.
void resetSorted(Shown &s) {
  vtextSetSelectionRange(s.text, s.selection, 0, s.text->length);
  const std::string &input = sortInput();
  vtextReplaceSelection(s.text, s.selection, input.data(), static_cast<int32_t>(input.size()));
  vtextviewScrollTo(s.view, 1, 0);
  vtextSetSelectionRange(s.text, s.selection, 0, s.text->length);
  vtextviewSetSelection(s.view, s.selection);
  expose(s);
}

void editAllLines(benchmark::State &state, int selector, const char *direction) {
  Shown &s = sortShown();
  const vname *directionName = vnameInternLiteral("Direction");
  for (auto _ : state) {
    state.PauseTiming();
    resetSorted(s);
    vdict *arguments = vdictCreate(vdictHashPointer);
    if (direction) vdictSet(arguments, directionName, vnameInternLiteral(direction));
    state.ResumeTiming();
    int handled = vobjectIssueSelector(vtextviewObject(s.view), selector, arguments);
    expose(s);
    state.PauseTiming();
    vdictDestroy(arguments);
    if (!handled) state.SkipWithError("the command was not handled");
    state.ResumeTiming();
  }
}

void TextViewSortLines(benchmark::State &state) {
  editAllLines(state, vtextviewSELECT_SORT_LINES, nullptr);
  Shown &s = sortShown();
  std::string first(79, '\0');
  vtextCopyRange(s.text, 0, 79, first.data(), 79);
  std::string expected = sortInput();
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < expected.size(); at += 80) lines.emplace_back(expected.data() + at, 79);
  if (first != *std::min_element(lines.begin(), lines.end())) state.SkipWithError("the lines were not sorted");
  state.SetLabel("100,000 lines, Sort Lines, drawn");
}
BENCHMARK(TextViewSortLines)->Unit(benchmark::kMillisecond);

void TextViewShift(benchmark::State &state) {
  editAllLines(state, vtextviewSELECT_SHIFT, "Right");
  Shown &s = sortShown();
  if (s.text->length == static_cast<int32_t>(sortInput().size())) state.SkipWithError("the lines were not shifted");
  state.SetLabel("100,000 lines, Shift Right, drawn");
}
BENCHMARK(TextViewShift)->Unit(benchmark::kMillisecond);

// The same commands on a view that is not shown (its text and selection
// set, never added to a dialog): the text model's part of the work.
Shown &closedShown() {
  static Shown s = [] {
    Shown made{};
    made.text = textOf(sortInput());
    made.selection = vtextCreateSelection(made.text);
    made.view = vtextviewCreate();
    vrect rect = {0, 0, kWidth, kHeight};
    vdialogItemSetRect(vtextviewItem(made.view), &rect);
    vtextviewSetText(made.view, made.text);
    vtextviewSetSelection(made.view, made.selection);
    return made;
  }();
  return s;
}

void editAllLinesClosed(benchmark::State &state, int selector, const char *direction) {
  Shown &s = closedShown();
  const vname *directionName = vnameInternLiteral("Direction");
  const std::string &input = sortInput();
  for (auto _ : state) {
    state.PauseTiming();
    vtextSetSelectionRange(s.text, s.selection, 0, s.text->length);
    vtextReplaceSelection(s.text, s.selection, input.data(), static_cast<int32_t>(input.size()));
    vtextSetSelectionRange(s.text, s.selection, 0, s.text->length);
    vdict *arguments = vdictCreate(vdictHashPointer);
    if (direction) vdictSet(arguments, directionName, vnameInternLiteral(direction));
    state.ResumeTiming();
    int handled = vobjectIssueSelector(vtextviewObject(s.view), selector, arguments);
    state.PauseTiming();
    vdictDestroy(arguments);
    if (!handled) state.SkipWithError("the command was not handled");
    state.ResumeTiming();
  }
}

void TextViewSortLinesClosed(benchmark::State &state) {
  editAllLinesClosed(state, vtextviewSELECT_SORT_LINES, nullptr);
  state.SetLabel("100,000 lines, Sort Lines, view not shown");
}
BENCHMARK(TextViewSortLinesClosed)->Unit(benchmark::kMillisecond);

void TextViewShiftClosed(benchmark::State &state) {
  editAllLinesClosed(state, vtextviewSELECT_SHIFT, "Right");
  state.SetLabel("100,000 lines, Shift Right, view not shown");
}
BENCHMARK(TextViewShiftClosed)->Unit(benchmark::kMillisecond);

// The text model replacing all 100,000 lines at once (what Sort Lines
// ends with), no view.
void TextReplaceAllNoView(benchmark::State &state) {
  static vtext *text = textOf(sortInput());
  static vtextSelection *all = vtextCreateSelection(text);
  const std::string &input = sortInput();
  for (auto _ : state) {
    vtextSetSelectionRange(text, all, 0, text->length);
    vtextReplaceSelection(text, all, input.data(), static_cast<int32_t>(input.size()));
  }
  state.SetLabel("100,000 lines replaced at once, no view");
}
BENCHMARK(TextReplaceAllNoView)->Unit(benchmark::kMillisecond);

void StdSortLines(benchmark::State &state) {
  const std::string &input = sortInput();
  for (auto _ : state) {
    std::vector<std::string> lines;
    lines.reserve(kSortLines);
    for (size_t at = 0; at < input.size();) {
      size_t end = input.find('\n', at);
      lines.emplace_back(input, at, end - at + 1);
      at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string joined;
    joined.reserve(input.size());
    for (const std::string &line : lines) joined += line;
    benchmark::DoNotOptimize(joined.data());
  }
  state.SetLabel("100,000 lines, std::sort, joined into a std::string");
}
BENCHMARK(StdSortLines)->Unit(benchmark::kMillisecond);

void StdShiftLines(benchmark::State &state) {
  const std::string &input = sortInput();
  for (auto _ : state) {
    std::string shifted;
    shifted.reserve(input.size() + kSortLines * 4);
    for (size_t at = 0; at < input.size();) {
      size_t end = input.find('\n', at);
      shifted.append(4, ' ');
      shifted.append(input, at, end - at + 1);
      at = end + 1;
    }
    benchmark::DoNotOptimize(shifted.data());
  }
  state.SetLabel("100,000 lines, four blanks before each, into a std::string");
}
BENCHMARK(StdShiftLines)->Unit(benchmark::kMillisecond);

}  // namespace
