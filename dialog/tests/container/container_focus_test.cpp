// Focus and keys through containers: Tab into an ordinary container lands
// on the item that had the focus there, Tab inside it stays inside, a
// mnemonic of an item inside a container reaches the item, and the
// dialog's innermost focused item and item under a point descend into
// containers.
#include <gtest/gtest.h>

#include "dialog/tests/container/container_test.h"
#include "resource/objects/vcommand.h"
#include "runtime/vdict.h"
#include "runtime/vname.h"

namespace {

using namespace containertest;

class ContainerFocus : public ContainerLooks {
 protected:
  // An item, a container of three items, an item, in an open dialog that
  // has the keyboard focus: focusable labels, or toggles inside.
  void build(bool toggles = false) {
    d = dialog(300, 120);
    before = label("Before", R(10, 80, 80, 20));
    vdialogAddItem(d, before);
    c = container(d, R(10, 10, 200, 60));
    const char *titles[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
      vrect at = R(5 + 60 * i, 20, 50, 20);
      if (toggles) {
        inner[i] = vcontrolItem(toggle(c, titles[i], at));
      } else {
        inner[i] = label(titles[i], at);
        vcontainerAddItem(c, inner[i]);
      }
    }
    after = label("After", R(220, 80, 70, 20));
    vdialogAddItem(d, after);
    open(d);
  }
  static vdialogItem *label(const char *title, vrect rect) {
    vdialogItem *l = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
    vdialogItemSetTitle(l, vscribeLiteral(title));
    vdialogItemSetRect(l, &rect);
    vdialogItemSetFocusable(l, 1);
    return l;
  }
  static void tab(bool shift) {
    if (shift) key(VK_SHIFT, true);
    stroke(VK_TAB);
    if (shift) key(VK_SHIFT, false);
  }
  vdialog *d = nullptr;
  vcontainer *c = nullptr;
  vdialogItem *before = nullptr, *after = nullptr, *inner[3] = {};
};

TEST_P(ContainerFocus, TabbingIntoAContainerRestoresTheItemThatHadTheFocus) {
  build();
  vdialogSetFocus(d, vcontainerItem(c));
  vcontainerSetFocus(c, inner[1]);
  const struct {
    vdialogItem *from;
    bool shift;
  } rows[] = {{nullptr, false}, {nullptr, true}};
  for (const auto &row : rows) {
    vdialogSetFocus(d, row.shift ? after : before);
    settle();
    tab(row.shift);
    EXPECT_EQ(vdialogGetFocus(d), vcontainerItem(c)) << (row.shift ? "Shift+Tab" : "Tab");
    EXPECT_EQ(vcontainerGetFocus(c), inner[1]) << (row.shift ? "Shift+Tab" : "Tab");
    EXPECT_TRUE(vdialogItemIsFocused(inner[1]));
    EXPECT_FALSE(vdialogItemIsFocused(inner[0]));
  }
  // Inside an ordinary container Tab moves among its items.
  tab(false);
  EXPECT_EQ(vdialogGetFocus(d), vcontainerItem(c));
  EXPECT_EQ(vcontainerGetFocus(c), inner[2]);
  EXPECT_TRUE(vdialogItemIsFocused(inner[2]));
  EXPECT_FALSE(vdialogItemIsFocused(inner[1]));
  expectFreshDrawing(d);
}

TEST_P(ContainerFocus, TabLeavesAFlatContainerWhenItsMoveWraps) {
  build();
  vcontainerSetFlat(c, 1);
  vdialogSetFocus(d, before);
  settle();
  // In at the first item, through the others, out past the last; back in
  // at the last.
  const struct {
    bool shift;
    vdialogItem *dialogFocus;
    vdialogItem *innerFocus;
  } steps[] = {{false, nullptr, inner[0]}, {false, nullptr, inner[1]}, {false, nullptr, inner[2]},
               {false, after, nullptr},   {true, nullptr, inner[2]},  {true, nullptr, inner[1]}};
  int n = 0;
  for (const auto &step : steps) {
    tab(step.shift);
    vdialogItem *expected = step.dialogFocus ? step.dialogFocus : vcontainerItem(c);
    EXPECT_EQ(vdialogGetFocus(d), expected) << "step " << n;
    if (step.innerFocus) {
      EXPECT_EQ(vcontainerGetFocus(c), step.innerFocus) << "step " << n;
      EXPECT_TRUE(vdialogItemIsFocused(step.innerFocus)) << "step " << n;
    }
    ++n;
  }
  expectFreshDrawing(d);
}

TEST_P(ContainerFocus, AMnemonicOfAnItemInsideAContainerReachesIt) {
  build(true);
  vdialogItemSetMnemonic(inner[1], 'y');
  // The mnemonics are entered when the container opens.
  vdialogItemClose(vcontainerItem(c));
  vdialogItemOpen(vcontainerItem(c));
  vdialogSetFocus(d, before);
  settle();
  vlafLook *look = vlafGetCurrent();
  int modifiers = look->mnemonicModifiers;
  if (modifiers & 0x1) key(VK_MENU, true);
  if (modifiers & 0x2) key(VK_CONTROL, true);
  stroke('Y');
  if (modifiers & 0x2) key(VK_CONTROL, false);
  if (modifiers & 0x1) key(VK_MENU, false);
  runFor(50);
  bool mnemonics = (look->flags & vlafMNEMONICS) != 0;
  EXPECT_EQ(vcontrolGetValue(reinterpret_cast<vcontrol *>(inner[1])), mnemonics ? 1 : 0);
  EXPECT_EQ(vcontrolGetValue(reinterpret_cast<vcontrol *>(inner[0])), 0);
  if (mnemonics && (look->flags & vlafMNEMONIC_FOCUS)) {
    EXPECT_EQ(vdialogGetFocus(d), vcontainerItem(c));
    EXPECT_EQ(vcontainerGetFocus(c), inner[1]);
  }
  // Closed, the container takes its keys back from the window.
  vdialogItemClose(vcontainerItem(c));
  int32_t key = vdialogItemMnemonicKey('y', modifiers);
  EXPECT_EQ(vwindowLookupKeyItem(&d->window, static_cast<uint32_t>(key)), nullptr);
  vdialogItemOpen(vcontainerItem(c));
  expectFreshDrawing(d);
}

TEST_P(ContainerFocus, TheInnermostFocusAndTheItemUnderAPointDescendIntoContainers) {
  build();
  vdialogItemList *list = &d->items;
  vdialogSetFocus(d, vcontainerItem(c));
  vcontainerSetFocus(c, inner[2]);
  EXPECT_EQ(vdialogItemListGetInnerFocusItem(list), inner[2]);
  vcontainerSetFocus(c, nullptr);
  EXPECT_EQ(vdialogItemListGetInnerFocusItem(list), vcontainerItem(c));
  const vrect *r = vdialogItemGetRect(inner[1]);
  int x, y;
  windowPoint(inner[1], r->x + 2, r->y + 2, &x, &y);
  EXPECT_EQ(vdialogItemListGetInnerItemAt(list, x, y), inner[1]);
  // Inside the container with nothing under the point: the container.
  windowPoint(inner[1], r->x + 2, r->y + r->height + 5, &x, &y);
  EXPECT_EQ(vdialogItemListGetInnerItemAt(list, x, y), vcontainerItem(c));
  EXPECT_EQ(vdialogItemListGetInnerItemAt(list, 250, 85), after);
  EXPECT_EQ(vdialogItemListGetInnerItemAt(list, 250, 5), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Looks, ContainerFocus, ::testing::ValuesIn(dialogtest::kLooks), lookName);

class FocusCommand : public ContainerTest {};

TEST_F(FocusCommand, ReachesTheFocusedItemOfTheInnermostContainer) {
  vdialog *d = dialog(300, 200);
  vcontainer *outer = container(d, R(10, 10, 280, 180));
  vcontainer *inner = nested(outer, R(10, 10, 200, 100));
  vcontrol *t = toggle(inner, "Deep", R(10, 10, 80, 20));
  vcontrol *shallow = toggle(outer, "Shallow", R(10, 130, 80, 20));
  open(d);
  auto *command = reinterpret_cast<vcommand *>(vinstanceCreate(vdialogGetFocusCommandClass()));
  vinstanceGuard held(&command->instance);
  // Focused all the way down: the innermost item; an inner container
  // without a focused item is the target itself.
  vdialogSetFocus(d, vcontainerItem(outer));
  vcontainerSetFocus(outer, vcontainerItem(inner));
  vcontainerSetFocus(inner, vcontrolItem(t));
  const struct {
    bool innerFocus;
    vobject *target;
  } rows[] = {{true, vcontrolObject(t)}, {false, vcontainerObject(inner)}};
  for (const auto &row : rows) {
    vcontainerSetFocus(inner, row.innerFocus ? vcontrolItem(t) : nullptr);
    vdictGuard arguments(vdictCreate(vnameHash));
    vdictSet(arguments.get(), N("Tag"), N("Select"));
    vdictSet(arguments.get(), N("Dialog"), vdialogObject(d));
    vcommandIssue(command, arguments.get());
    EXPECT_EQ(vdictGet(arguments.get(), N("Operator")), row.target);
  }
  EXPECT_EQ(vcontrolGetValue(t), 1);
  EXPECT_EQ(vcontrolGetValue(shallow), 0);
}

}  // namespace
