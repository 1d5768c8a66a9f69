// What the confirm tests share: confirms made and destroyed with the test
// in a chosen look, their buttons by name, and scripted actions posted on
// the virtual clock before a processing wait runs.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "dialog/button/vconfirm.h"
#include "dialog/tests/item/item_test.h"
#include "platform/windows/windows_testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vevent.h"
#include "window/tests/native/native_test.h"

namespace confirmtest {

using itemtest::N;
using itemtest::R;

class ConfirmTest : public itemtest::ItemTest {
 protected:
  void TearDown() override {
    for (auto at = confirms.rbegin(); at != confirms.rend(); ++at) vconfirmDestroy(*at);
    confirms.clear();
    scripted().clear();
    ItemTest::TearDown();
  }
  const char *look() override { return "windows3d"; }

  // A confirm of that client size at (60, 60), not open, destroyed after
  // the test.
  vconfirm *confirm(int width = 420, int height = 160) { return keep(vconfirmCreate(), width, height); }
  vconfirm *keep(vconfirm *c, int width = 420, int height = 160) {
    confirms.push_back(c);
    vwindow *w = vconfirmWindow(c);
    w->state = static_cast<uint16_t>(w->state | vwindowSTATE_FOCUSABLE);
    vrect rect = R(60, 60, width, height);
    vwindowSetRect(w, &rect);
    return c;
  }
  // The confirm is destroyed by the test itself.
  void forget(vconfirm *c) { std::erase(confirms, c); }

  static vdialogItem *button(vconfirm *c, const char *name) {
    vconfirmButton *b = vconfirmFindButton(c, N(name));
    return b ? vconfirmButtonItem(b) : nullptr;
  }
  static std::string title(vconfirm *c, const char *name) {
    vdialogItem *item = button(c, name);
    return item && item->title ? item->title : "<none>";
  }
  // The tags of the row's items in list order.
  static std::vector<std::string> tags(vconfirm *c) {
    std::vector<std::string> out;
    vcontainer *row = vconfirmGetContainer(c);
    for (int i = 0; i < vcontainerCount(row); ++i) {
      const vname *tag = vobjectGetTag(vdialogItemObject(vcontainerItemAt(row, i)));
      out.push_back(tag ? tag : "<none>");
    }
    return out;
  }
  static void arrange(vconfirm *c, int width, int height) {
    vrect whole = R(0, 0, width, height);
    vdialogArrange(vconfirmDialog(c), &whole);
  }
  // A button's rectangle in the dialog's coordinates (the row has no
  // border: its content starts at its own origin).
  static vrect inDialog(vconfirm *c, const char *name) {
    const vrect &row = vcontainerItem(vconfirmGetContainer(c))->rect;
    vrect r = button(c, name)->rect;
    r.x = static_cast<int16_t>(r.x + row.x);
    r.y = static_cast<int16_t>(r.y + row.y);
    return r;
  }
  static void settle() {
    nativetest::pump();
    veventProcessPending(0, 0);
  }
  static HWND hwnd(vconfirm *c) { return nativetest::hwndOf(vconfirmWindow(c)); }

  // Scripted actions: each runs when its event comes due on the virtual
  // clock, in posting order.
  struct Step {
    vconfirm *confirm;
    std::string what;  // a button's name: its action; "destroy"; "close": a close request
  };
  static std::deque<Step> &scripted() {
    static std::deque<Step> steps;
    return steps;
  }
  void script(vconfirm *c, const char *what, long ms) {
    scripted().push_back({c, what});
    vevent *event = veventCreate();
    event->callback = [](vevent *e) {
      Step step = scripted().front();
      scripted().pop_front();
      if (step.what == "destroy") {
        vconfirmDestroy(step.confirm);
      } else if (step.what == "close") {
        PostMessageA(nativetest::hwndOf(vconfirmWindow(step.confirm)), WM_CLOSE, 0, 0);
      } else if (vdialogItem *item = button(step.confirm, step.what.c_str())) {
        vdialogItemNotify(item, e);
      }
      return 1;
    };
    veventPostDelayed(event, 0, ms * 1000000);
    if (std::string(what) == "destroy") forget(c);
  }

  std::vector<vconfirm *> confirms;
};

// The looks by name, for tests run in each.
inline std::string lookName(const ::testing::TestParamInfo<dialogtest::Look> &info) { return info.param.name; }

class ConfirmLook : public ConfirmTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
};

}  // namespace confirmtest
