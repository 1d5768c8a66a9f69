// What the list view input, observer and list item tests share: a view in
// an open dialog driven by scripted input on the virtual clock, its
// selection callbacks and actions recorded, and the window's pixels
// compared with a fresh drawing of the whole window.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/tests/item/item_test.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"
#include "view/list/vliststr.h"
#include "view/listview/vlistview.h"
#include "window/look/vlaf.h"

namespace listinputtest {

using itemtest::R;

// What the view's callbacks heard, in order: "1", "2", "3" for the
// selection phases, "v" for a validation, "a<click count>" for an action.
inline std::vector<std::string> &heard() {
  static std::vector<std::string> log;
  return log;
}
inline std::string joined() {
  std::string out;
  for (const std::string &s : heard()) out += (out.empty() ? "" : " ") + s;
  return out;
}

// The reorder fields and state the action saw.
struct SeenAtAction {
  uint32_t state = 0;
  int32_t start = -1, current = -1;
};
inline SeenAtAction &seenAtAction() {
  static SeenAtAction seen;
  return seen;
}

inline void heardPhase(vlistview *, int phase) { heard().push_back(std::to_string(phase)); }
inline void heardValidate(vlistview *, vlistSelection *) { heard().push_back("v"); }
inline void heardAction(vdialogItem *item, vevent *) {
  auto *v = reinterpret_cast<vlistview *>(item);
  heard().push_back("a" + std::to_string(vlistviewGetClickCount(v)));
  seenAtAction() = {v->state, v->reorderStart, v->reorderCurrent};
}

// Buttons of scripted presses: 0 left, 1 right, 2 middle; the modifier
// keys held around them choose the binding ("Adjust" Ctrl, "Extend" Shift,
// "Drag" the middle button).
enum Press { kSelect, kAdjust, kExtend, kDrag };

class ListInputTest : public itemtest::ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    heard().clear();
    seenAtAction() = {};
  }
  void TearDown() override {
    if (d) vdialogDestroy(d);
    d = nullptr;
    if (list) vlistDestroy(list);
    list = nullptr;
    settle();
    ItemTest::TearDown();
  }

  // A string list of rows x columns with texts "r<row>c<column>" (or the
  // given texts, one column).
  static vlist *strings(int32_t rows, int32_t columns, const std::vector<const char *> &texts = {}) {
    vliststr *s = vliststrCreate();
    vlist *l = &s->list;
    vlistSetCount(l, columns, vlistCOLUMNS);
    vlistSetCount(l, rows, vlistROWS);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        if (!texts.empty()) {
          vliststrSetCellString(s, r, c, vscribeString(texts[static_cast<size_t>(r)]));
          continue;
        }
        char text[32];
        std::snprintf(text, sizeof text, "r%dc%d", r, c);
        vliststrSetCellString(s, r, c, vscribeString(text));
      }
    return l;
  }

  // An open dialog of 260 x 220 holding the view at `rect`, cells 50 x 16
  // (geometry sizes, inset included), the callbacks recorded, the view
  // focused. `attributes` are set as they are; the selection gets `method`.
  vlistview *make(int32_t rows, int32_t columns, int method = vlistFREE_SELECTION, uint32_t attributes = 0x43D,
                  vrect rect = R(20, 20, 200, 160), vlistview *made = nullptr) {
    d = vdialogCreate();
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vwindowSetTitle(&d->window, vscribeLiteral("Lists"));
    vrect place = R(60, 60, 260, 220);
    vwindowSetRect(&d->window, &place);
    v = made ? made : vlistviewCreate();
    vdialogItemSetRect(&v->item, &rect);
    if (!list) list = strings(rows, columns);
    vlistviewSetList(v, list);
    const int inset = vlistviewGetCellInset(vlistviewClassOf(v));
    vlistviewSetRowHeight(v, -1, 16 - 2 * inset);
    vlistviewSetColumnWidth(v, -2, 50 - 2 * inset);
    vlistSetSelectMethod(list, v->selection, method);
    v->attributes = attributes;
    vlistviewSetSelectionNotify(v, heardPhase);
    vlistviewSetSelectionValidate(v, heardValidate);
    vdialogItemSetNotify(&v->item, heardAction);
    vdialogAddItem(d, &v->item);
    vwindowOpen(&d->window);
    SetFocus(nativetest::hwndOf(&d->window));
    vdialogSetFocus(d, &v->item);
    settle();
    runFor(5);
    heard().clear();
    return v;
  }

  static void settle() {
    nativetest::pump();
    veventProcessPending(0, 0);
    nativetest::pump();
  }
  static void runFor(long ms) {
    dialogtest::runMainFor(ms);
    nativetest::pump();
  }

  // The centre of a cell under the current scroll, in the window's
  // coordinates (y up).
  POINT cellPoint(int32_t row, int32_t column) {
    vrectFixed g;
    vlistsizeGetCellRect(v->geometry, row, column, &g);
    const vrect &c = v->content;
    const int x = c.x - v->scrollX + g.x + g.width / 2;
    const int y = c.y + c.height - (g.y - v->scrollY) - g.height / 2 - 1;
    return POINT{x, y};
  }
  void moveTo(int x, int y) {
    POINT at = dialogtest::windowToScreen(&d->window, x, y);
    platformTestMouseMove(at.x, at.y);
  }
  static UINT modifierOf(Press kind) {
    return kind == kAdjust ? VK_CONTROL : kind == kExtend ? VK_SHIFT : 0;
  }
  static int buttonOf(Press kind) { return kind == kDrag ? 2 : 0; }
  void pressAt(int x, int y, Press kind = kSelect) {
    moveTo(x, y);
    if (UINT key = modifierOf(kind)) platformTestKey(key, true);
    platformTestMouseButton(buttonOf(kind), true);
    runFor(5);
  }
  void releaseAt(int x, int y, Press kind = kSelect) {
    moveTo(x, y);
    runFor(5);
    platformTestMouseButton(buttonOf(kind), false);
    if (UINT key = modifierOf(kind)) platformTestKey(key, false);
    runFor(5);
  }
  void press(int32_t row, int32_t column, Press kind = kSelect) {
    POINT p = cellPoint(row, column);
    pressAt(p.x, p.y, kind);
  }
  void dragTo(int32_t row, int32_t column) {
    POINT p = cellPoint(row, column);
    moveTo(p.x, p.y);
    runFor(5);
  }
  void release(int32_t row, int32_t column, Press kind = kSelect) {
    POINT p = cellPoint(row, column);
    releaseAt(p.x, p.y, kind);
  }
  void click(int32_t row, int32_t column, Press kind = kSelect) {
    press(row, column, kind);
    release(row, column, kind);
  }
  void key(UINT virtualKey, UINT modifier = 0) {
    if (modifier) platformTestKey(modifier, true);
    platformTestKey(virtualKey, true);
    platformTestKey(virtualKey, false);
    if (modifier) platformTestKey(modifier, false);
    runFor(5);
  }

  // The selected cells as "r,c" texts in row, then column order.
  std::string selected(vlistSelection *s = nullptr) {
    s = s ? s : v->selection;
    std::string out;
    for (int32_t r = 0; r < list->rows; ++r)
      for (int32_t c = 0; c < list->columns; ++c)
        if (vlistIsCellSelected(list, s, r, c)) out += (out.empty() ? "" : " ") + std::to_string(r) + "," + std::to_string(c);
    return out;
  }

  // The client area's pixels as the screen shows them.
  std::vector<uint32_t> pixels() { return dialogtest::clientPixels(&d->window); }
  // How many pixels differ from a drawing of the whole window made afresh
  // (pending updates done first).
  int differencesFromFresh() {
    runFor(5);
    const std::vector<uint32_t> shown = pixels();
    vwindowInvalAll(&d->window, 0);
    runFor(5);
    const std::vector<uint32_t> fresh = pixels();
    if (shown.size() != fresh.size()) return -1;
    int n = 0;
    RECT client{};
    GetClientRect(nativetest::hwndOf(&d->window), &client);
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == fresh[i]) continue;
      ++n;
      const int x = static_cast<int>(i % static_cast<size_t>(client.right));
      const int y = client.bottom - 1 - static_cast<int>(i / static_cast<size_t>(client.right));
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (n) ADD_FAILURE() << n << " pixels differ within x " << x0 << ".." << x1 << ", y " << y0 << ".." << y1;
    return n;
  }

  vdialog *d = nullptr;
  vlistview *v = nullptr;
  vlist *list = nullptr;
};

}  // namespace listinputtest
