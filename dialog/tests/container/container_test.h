// What the container tests share: containers, groups and toggles in open
// dialogs of a look, driven by scripted input on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/container/vcontainer.h"
#include "dialog/control/vscrollbar.h"
#include "dialog/control/vtoggle.h"
#include "dialog/item/vdialog.h"
#include "dialog/tests/control/control_test.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vscribe.h"
#include "window/look/vlaf.h"

namespace containertest {

using controltest::N;
using controltest::R;

class ContainerTest : public controltest::DialogControlTest {
 protected:
  // The container joins the dialog (or the outer container), which
  // destroys it.
  vcontainer *container(vdialog *d, vrect rect, vclass *cls = nullptr) {
    vcontainer *c = vcontainerCreateOfClass(cls ? cls : vcontainerGetClass());
    vdialogItemSetRect(vcontainerItem(c), &rect);
    vdialogAddItem(d, vcontainerItem(c));
    return c;
  }
  vcontainer *nested(vcontainer *outer, vrect rect, vclass *cls = nullptr) {
    vcontainer *c = vcontainerCreateOfClass(cls ? cls : vcontainerGetClass());
    vdialogItemSetRect(vcontainerItem(c), &rect);
    vcontainerAddItem(outer, vcontainerItem(c));
    return c;
  }
  // A toggle with that title in the container.
  static vcontrol *toggle(vcontainer *c, const char *title, vrect rect, bool radio = false) {
    vcontrol *t = vcontrolToggleCreate();
    vdialogItemSetTitle(vcontrolItem(t), vscribeLiteral(title));
    vdialogItemSetRect(vcontrolItem(t), &rect);
    if (radio) vcontrolSetExclusive(t, 1);
    vcontainerAddItem(c, vcontrolItem(t));
    return t;
  }
  static void key(UINT virtualKey, bool down) {
    platformTestKey(virtualKey, down);
    settle();
  }
  static void stroke(UINT virtualKey) {
    key(virtualKey, true);
    key(virtualKey, false);
  }
  // A click at a point of the dialog's window (y up).
  static void click(vdialog *d, int x, int y) {
    press(d, x, y);
    settle();
    release();
    settle();
  }
  // The point of an item of a container's content in window coordinates.
  static void windowPoint(vdialogItem *item, int x, int y, int *outX, int *outY) {
    vdialogItemListTransformPoint(vdialogItemGetItemList(item), x, y, outX, outY);
  }
  // A click in the middle of an item, wherever its list lies.
  static void clickItem(vdialog *d, vdialogItem *item) {
    const vrect *r = vdialogItemGetRect(item);
    int x, y;
    windowPoint(item, r->x + r->width / 2, r->y + r->height / 2, &x, &y);
    click(d, x, y);
  }
};

// The same in each look.
class ContainerLooks : public ContainerTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  static int kind() { return vlafGetCurrent()->kind; }
};

inline std::string lookName(const ::testing::TestParamInfo<dialogtest::Look> &info) { return info.param.name; }

}  // namespace containertest
