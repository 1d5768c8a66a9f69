// What the text view tests share: the native layers started with a chosen
// look, views made and destroyed with the test, texts of given lines, and
// open dialogs to show views in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/tests/support/dialog_test.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "text/vtext.h"
#include "view/textview/vtextview.h"

namespace textviewtest {

using nativetest::R;

inline const vname *N(const char *name) { return vnameInternLiteral(name); }

class TextviewTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    dialogtest::useLook(look());
    vtextviewGetClass();
  }
  void TearDown() override {
    for (auto at = dialogs.rbegin(); at != dialogs.rend(); ++at) vdialogDestroy(*at);
    dialogs.clear();
    for (auto at = views.rbegin(); at != views.rend(); ++at) vtextviewDestroy(*at);
    views.clear();
    for (auto at = selections.rbegin(); at != selections.rend(); ++at) vtextDestroySelection(at->first, at->second);
    selections.clear();
    for (auto at = texts.rbegin(); at != texts.rend(); ++at) vtextDestroy(*at);
    texts.clear();
    DialogTest::TearDown();
  }
  virtual const char *look() { return "motif"; }

  // A view of that rectangle, destroyed after the test.
  vtextview *view(vrect rect = R(10, 10, 200, 100)) {
    vtextview *made = vtextviewCreate();
    vdialogItemSetRect(vtextviewItem(made), &rect);
    views.push_back(made);
    return made;
  }
  // A text holding the characters, destroyed after the test.
  vtext *text(const std::string &characters = "") {
    vtext *made = vtextCreate(vtextGetClass());
    texts.push_back(made);
    if (!characters.empty()) {
      vtextSelection *all = vtextCreateSelection(made);
      vtextReplaceSelection(made, all, characters.data(), static_cast<int32_t>(characters.size()));
      vtextDestroySelection(made, all);
    }
    return made;
  }
  // A text of `count` lines "line 1" .. "line N" (no line end after the
  // last).
  vtext *lines(int count) {
    std::string all;
    for (int i = 1; i <= count; ++i) all += "line " + std::to_string(i) + (i < count ? "\n" : "");
    return text(all);
  }
  vtextSelection *selection(vtext *t, int32_t start = 0, int32_t end = 0) {
    vtextSelection *made = vtextCreateSelection(t);
    vtextSetSelectionRange(t, made, start, end);
    selections.emplace_back(t, made);
    return made;
  }

  // Runs what is due now and what the platform queued (paints included).
  static void settle() { dialogtest::settle(); }
  // An open dialog of that client size holding the view (which it then
  // owns), painted; focused on the view when asked.
  vdialog *show(vtextview *v, int width = 240, int height = 160, bool focus = false) {
    std::erase(views, v);
    vdialog *d = vdialogCreate();
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect frame = R(60, 200, width, height);
    vwindowSetRect(&d->window, &frame);
    vdialogAddItem(d, vtextviewItem(v));
    vwindowOpen(&d->window);
    settle();
    if (focus) {
      SetFocus(nativetest::hwndOf(&d->window));
      vdialogItemListFocusNested(vdialogGetItemList(d), vtextviewItem(v));
      settle();
    }
    return d;
  }
  // The notify codes the views reported, in order.
  static std::vector<int> &codes() {
    static std::vector<int> heard;
    return heard;
  }
  static void record(vtextview *, vevent *, int code) { codes().push_back(code); }

  std::vector<vdialog *> dialogs;
  std::vector<vtextview *> views;
  std::vector<std::pair<vtext *, vtextSelection *>> selections;
  std::vector<vtext *> texts;
};

}  // namespace textviewtest
