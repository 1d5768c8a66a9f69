// What the item tests share: the dialog fixture with a look, a window class
// that records the damage its slot 63 receives and the notifications the
// item lists pass up to it, items made and destroyed with the test, and
// lists owned by such a window.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/tests/support/dialog_test.h"
#include "runtime/vdict.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vwindow.h"

namespace itemtest {

using dialogtest::R;

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// One call of a recording window's slot 63.
struct Damage {
  vrect rect;
  int flags;
};

struct Recording {
  static std::vector<Damage> &damage() {
    static std::vector<Damage> log;
    return log;
  }
  static std::vector<std::string> &heard() {
    static std::vector<std::string> log;
    return log;
  }
  static void inval(vwindow *, const vrect *rect, int flags) { damage().push_back({*rect, flags}); }
  static void observe(vobject *, const vname *selector, vdict *) { heard().push_back(selector); }
  // A window class whose slot 63 records instead of invalidating and whose
  // slot 31 records what the item lists pass up.
  static vclass *windowClass() {
    static vclass *cls = nullptr;
    return vclassBuildOnce(&cls, vwindowGetClass, 0, 0, "itemtestRecordingWindow",
                           vclassSlot(vwindowSLOT_INVAL, inval), vclassSlot(vobjectSLOT_OBSERVE_NOTIFY, observe));
  }
};

class ItemTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    dialogtest::useLook(look());
    Recording::damage().clear();
    Recording::heard().clear();
  }
  void TearDown() override {
    for (auto at = lists.rbegin(); at != lists.rend(); ++at) vdialogItemListDestroy(*at);
    lists.clear();
    for (auto at = items.rbegin(); at != items.rend(); ++at) vdialogItemDestroy(*at);
    items.clear();
    for (auto at = windows.rbegin(); at != windows.rend(); ++at) vwindowDestroy(*at);
    windows.clear();
    DialogTest::TearDown();
  }
  virtual const char *look() { return "windows3d"; }

  // An item of the class destroyed after the test (unless it joins a list
  // made with list(), which destroys it).
  vdialogItem *item(vclass *cls = nullptr, vrect rect = R(10, 10, 20, 10)) {
    vdialogItem *made = vdialogItemCreateOfClass(cls ? cls : vdialogItemGetClass());
    vdialogItemSetRect(made, &rect);
    items.push_back(made);
    return made;
  }
  // The list takes the item over.
  void adopt(vdialogItemList *list, vdialogItem *made) {
    std::erase(items, made);
    vdialogItemListAppend(list, made);
  }
  // A list owned by a recording window (not realised), destroyed after the
  // test.
  vdialogItemList *list(bool open = true) {
    vwindow *owner = vwindowCreateOfClass(Recording::windowClass());
    vrect rect = R(0, 0, 200, 100);
    vwindowSetRect(owner, &rect);
    windows.push_back(owner);
    vdialogItemList *made = vdialogItemListCreate();
    lists.push_back(made);
    vdialogItemListSetOwner(made, owner, vdialogItemGetWindowOwnerInterface());
    if (open) vdialogItemListOpen(made);
    return made;
  }
  vdialogItemList *ownerless() {
    vdialogItemList *made = vdialogItemListCreate();
    lists.push_back(made);
    return made;
  }

  std::vector<vdialogItem *> items;
  std::vector<vdialogItemList *> lists;
  std::vector<vwindow *> windows;
};

}  // namespace itemtest
