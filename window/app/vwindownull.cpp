// The null native window module: the registry's native layer until a real
// one installs itself. Starting it opens the root window at the platform's
// screen size; realising gives a window a small record entered in a table
// (which the application's window walk reads); every other operation only
// appends to a call log that tests read.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/metrics.h"
#include "window/app/vwindow.h"
#include "window/app/vwindow_int.h"
#include "window/app/vwindow_testing.h"

namespace vwindowinternal::null {

namespace {

struct Record {
  vwindow *window;
};

constinit bool started = false;

// Heap objects reached from function-local pointers: nothing to destroy at
// exit, after which exit callbacks may still close windows.
std::vector<Record *> &table() {
  static auto *records = new std::vector<Record *>;
  return *records;
}
std::vector<vwindowNullCall> &calls() {
  static auto *log = new std::vector<vwindowNullCall>;
  return *log;
}

void record(const char *op, vwindow *window, std::vector<int> numbers = {}) {
  const char *title = window ? vwindowGetTitle(window) : nullptr;
  calls().push_back({op, window, std::move(numbers), title ? title : ""});
}

std::vector<int> numbersOf(const vrect *rect) { return {rect->x, rect->y, rect->width, rect->height}; }

}  // namespace

void startup(void) {
  if (started) return;
  vwindow *root = vwindowGetRoot();
  vrect screen;
  getScreenBounds(&screen);
  root->rect = screen;
  root->restoreRect = screen;
  root->state |= vwindowSTATE_OPEN;
  started = true;
}

int isStarted(void) { return started; }

void getScreenBounds(vrect *out) {
  vrectSet(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), out);
}

void realize(vwindow *window) {
  if (window->native) return;
  Record *made = new Record{window};
  table().push_back(made);
  window->native = reinterpret_cast<vwindowMSWRecord *>(made);
  record("realize", window);
}

void unrealize(vwindow *window) {
  // Only records this module made are its to free: a native layer started
  // without installing its operations (a native cursor pulled) leaves its
  // own record on the root, which its shutdown takes back.
  Record *held = reinterpret_cast<Record *>(window->native);
  std::vector<Record *> &records = table();
  auto at = std::find(records.begin(), records.end(), held);
  if (!held || at == records.end()) return;
  window->native = nullptr;
  records.erase(at);
  delete held;
  record("unrealize", window);
}

void show(vwindow *window) { record("show", window); }
void hide(vwindow *window) { record("hide", window); }
void minimize(vwindow *window) { record("minimize", window); }
void maximize(vwindow *window, const vrect *rect) { record("maximize", window, numbersOf(rect)); }
void restore(vwindow *window, const vrect *rect) { record("restore", window, numbersOf(rect)); }
void move(vwindow *window, int flags) { record("move", window, {flags}); }
void raise(vwindow *window) { record("raise", window); }
void lower(vwindow *window) { record("lower", window); }
void notify(vwindow *window, int index) { record("notify", window, {index}); }
void dropFocus(vwindow *window) { record("dropFocus", window); }
void refreshCursor(vwindow *window) { record("refreshCursor", window); }
void clearDamage(vwindow *window) { record("clearDamage", window); }
int isIndependent(vwindow *) { return 0; }
void inval(vwindow *window, const vrect *rect, int flags) {
  std::vector<int> numbers = numbersOf(rect);
  numbers.push_back(flags);
  record("inval", window, std::move(numbers));
}
void scroll(vwindow *window, const vrect *rect, int dx, int dy, int flags) {
  std::vector<int> numbers = numbersOf(rect);
  numbers.insert(numbers.end(), {dx, dy, flags});
  record("scroll", window, std::move(numbers));
}
int expose(vwindow *window, vevent *) {
  record("expose", window);
  return 1;
}
int usesWindowDC(vwindow *) { return 0; }

vwindow *nextWindow(vapplicationWindowIterator *iterator) {
  const std::vector<Record *> &records = table();
  while (static_cast<size_t>(iterator->position) < records.size()) {
    vwindow *window = records[static_cast<size_t>(iterator->position++)]->window;
    if (window != vwindowGetRoot() && vwindowIsOpen(window) && window->application == iterator->application)
      return window;
  }
  return nullptr;
}

}  // namespace vwindowinternal::null

const std::vector<vwindowNullCall> &_vwindowNullLog(void) { return vwindowinternal::null::calls(); }

void _vwindowClearNullLog(void) { vwindowinternal::null::calls().clear(); }

std::vector<vwindow *> _vwindowNullRealized(void) {
  std::vector<vwindow *> windows;
  for (auto *held : vwindowinternal::null::table()) windows.push_back(held->window);
  return windows;
}
