// The dialog as an object: its stored form read back (items, indices,
// solution, flags reset, the loaded list owned by the loaded dialog), the
// objects loaded by class name refused when of the wrong class (Arg, with
// what was made destroyed), copies, attributes by name ("Menu" and
// "Solution" neither answer nor take a value), and the focus command class
// forwarding to the focused item.
#include <deque>
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/layout/vspring.h"
#include "dialog/tests/item/item_test.h"
#include "resource/objects/vcommand.h"
#include "runtime/tests/support/runtime_test.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace itemtest;

// One log shared by the recording item, which appends to it, and the focus command test, which
// reads it. It is static and outlives a single test, so it has to be cleared before each use.
std::vector<int> &selectorsHeard() {
  static std::vector<int> log;
  return log;
}

// An item that records the selectors issued on it.
vclass *selectorItemClass() {
  // The static pointer is handed to vclassBuildOnce, so repeated calls share one class.
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vdialogItemGetClass, 0, 0, "dialogtestSelectorItem",
                         vclassSlot(vobjectSLOT_ISSUE_SELECTOR, [](vobject *, int selector, vdict *) {
                           selectorsHeard().push_back(selector);
                           // The first row of the focus command test expects this 1 back from
                           // vcommandIssue.
                           return 1;
                         }));
}

class StoredDialog : public ItemTest {
 protected:
  // The dialogs go before the base fixture is torn down. The titles their items borrow are still
  // there, since members of the fixture outlive TearDown.
  void TearDown() override {
    for (vdialog *d : dialogs) vdialogDestroy(d);
    dialogs.clear();
    ItemTest::TearDown();
  }
  // Hands the dialog to TearDown for destruction and returns the same pointer, so that a create,
  // load or clone call can be wrapped directly. If the wrapped call raises, nothing is added.
  vdialog *kept(vdialog *d) {
    dialogs.push_back(d);
    return d;
  }
  // A dialog of three labels "l0".."l2", the last the confirm item, with a
  // solution for two items.
  vdialog *sample() {
    vdialog *d = kept(vdialogCreate());
    for (int n = 0; n < 3; ++n) {
      vdialogItem *i = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
      // The string goes into the deque before its characters are lent to the item. Appending to a
      // deque leaves the earlier strings where they are; a vector could move them, and with them
      // the characters of short strings such as "l0".
      titles.push_back("l" + std::to_string(n));
      vdialogItemSetTitle(i, vscribeLiteral(titles.back().c_str()));
      vdialogAddItem(d, i);
    }
    vdialogSetConfirm(d, vdialogItemListItemAt(&d->items, 2));
    vspringSolution *solution = vspringSolutionCreate();
    // The steps name items 0 and 1 only, hence the item count of 2 below although the dialog has
    // three labels. The step count of 5 is written by hand and must match this array; the stored
    // form test expects it again after loading.
    const vspringStepValues steps[] = {{-1, 4, 0}, {0, 0, 0}, {0, 4, vspringMINUS}, {1, 0, 0},
                                       {1, 0, vspringMINUS | vspringCHAIN_END}};
    vspringSolutionSetSteps(solution, 2, 5, steps);
    vdialogSetSolution(d, solution);
    // Clears the flags a new dialog starts with, so the stored value is 0 and a load that merely
    // copied it would not give vdialogFLAGS_NEW.
    d->flags = 0;
    return d;
  }
  std::vector<vdialog *> dialogs;
  std::deque<std::string> titles;  // the items borrow them
};

TEST_F(StoredDialog, TheStoredFormReadsBack) {
  wintest::Scratch file;
  vdialog *source = sample();
  vresource stored = file.dict("dialog");
  vobjectStore(vdialogObject(source), stored);
  EXPECT_EQ(vresourceGetInteger(stored, N("vdialogFlags")), 0);
  vresource found;
  EXPECT_FALSE(vresourceTestGet(stored, N("Menu"), &found));
  vdialog *loaded = kept(vdialogLoad(stored));
  vdialogItemList *list = vdialogGetItemList(loaded);
  // Stops the test here on a wrong count, because the checks below index into the list.
  ASSERT_EQ(vdialogItemListCount(list), 3);
  EXPECT_STREQ(vdialogItemListItemAt(list, 1)->title, "l1");
  // The confirm item has to be the loaded list's own third item, found again by position, and not
  // a pointer to the source's label.
  EXPECT_EQ(vdialogItemListGetConfirmItem(list), vdialogItemListItemAt(list, 2));
  ASSERT_NE(list->solution, nullptr);
  EXPECT_EQ(vspringSolutionGetStepCount(list->solution), 5u);
  // Both back pointers must lead to the loaded dialog: the list's owner and the window its items
  // report.
  EXPECT_EQ(list->owner, loaded);
  EXPECT_EQ(vdialogItemGetWindow(vdialogItemListItemAt(list, 0)), &loaded->window);
  EXPECT_EQ(loaded->flags, vdialogFLAGS_NEW);
  EXPECT_EQ(loaded->closeHook, nullptr);
}

TEST_F(StoredDialog, ObjectsLoadedByClassNameMustHaveTheirFieldsClass) {
  wintest::Scratch file;
  vdialog *source = sample();
  struct Row {
    const char *what;
    const char *path;  // "ItemList" or "ItemList/Solution"
    const char *className;
    // The exception class expected from the load; null means the load must succeed.
    const vexClass *raises;
  } rows[] = {
      {"a list of the list class", "ItemList", "vdialogItemList", nullptr},
      {"a list naming an item class", "ItemList", "vdialogItem", &vexArgClass},
      {"a list naming a window class", "ItemList", "vwindow", &vexArgClass},
      {"a solution of the solution class", "ItemList/Solution", "vspringSolution", nullptr},
      {"a solution naming an item class", "ItemList/Solution", "vdialogLabelItem", &vexArgClass},
      {"a solution naming the list class", "ItemList/Solution", "vdialogItemList", &vexArgClass},
  };
  for (const Row &row : rows) {
    // Each row stores the source afresh into its own dictionary, so a class name changed for one
    // row cannot affect the next.
    vresource stored = file.dict(row.what);
    vobjectStore(vdialogObject(source), stored);
    vresource target = vresourceGet(stored, N("ItemList"));
    if (std::string(row.path) == "ItemList/Solution") target = vresourceGet(target, N("Solution"));
    // Only the class name changes and the rest of the stored data stays as written, so a refusal
    // can come only from the class. The rows that write the proper class name show that setting
    // the tag does no harm in itself.
    vresourceSetTag(target, N("Class"), N(row.className));
    // Stays null when the load raises, and then there is no dialog to keep.
    vdialog *loaded = nullptr;
    const vexClass *got = raised([&] { loaded = vdialogLoad(stored); });
    EXPECT_EQ(got, row.raises) << row.what << " raised " << (got ? got->name : "nothing");
    if (loaded) kept(loaded);
  }
  // A list element that is no dialog item.
  vresource stored = file.dict("element");
  vobjectStore(vdialogObject(source), stored);
  vresource element = vresourceGetElement(vresourceGet(vresourceGet(stored, N("ItemList")), N("Objects")), 0);
  vresourceSetTag(element, N("Class"), N("vspringSolution"));
  // Keeping the dialog inside the lambda means that a load which unexpectedly succeeds fails the
  // check but still leaves its dialog to TearDown.
  EXPECT_EQ(raised([&] { kept(vdialogLoad(stored)); }), &vexArgClass);
}

TEST_F(StoredDialog, ACopyHasCopiesOfTheItemsAndItsOwnList) {
  vdialog *source = sample();
  vdialog *copy = kept(reinterpret_cast<vdialog *>(vobjectClone(vdialogObject(source))));
  vdialogItemList *list = vdialogGetItemList(copy);
  ASSERT_EQ(vdialogItemListCount(list), 3);
  // The copy must hold different item objects, while the title below shows that their contents
  // came along.
  EXPECT_NE(vdialogItemListItemAt(list, 0), vdialogItemListItemAt(&source->items, 0));
  EXPECT_STREQ(vdialogItemListItemAt(list, 0)->title, "l0");
  EXPECT_EQ(list->owner, copy);
  EXPECT_EQ(vdialogItemGetWindow(vdialogItemListItemAt(list, 0)), &copy->window);
  EXPECT_EQ(vdialogItemListGetConfirmItem(list), vdialogItemListItemAt(list, 2));
  EXPECT_NE(list->solution, source->items.solution);
}

TEST_F(StoredDialog, AttributesByName) {
  vdialog *d = sample();
  vdialogItemList *list = vdialogGetItemList(d);
  vobject *o = vdialogObject(d);
  vdialogItem *first = vdialogItemListItemAt(list, 0);
  // Adds the focusable flag before the focus is set by name, leaving the label's other flags as
  // they are.
  first->flags |= vdialogItemFOCUSABLE;
  vobjectSetAttribute(o, N("Focus"), first);
  EXPECT_EQ(vobjectGetAttribute(o, N("Focus")), first);
  vobjectSetAttribute(o, N("Abandon"), vdialogItemListItemAt(list, 1));
  EXPECT_EQ(vobjectGetAttribute(o, N("Abandon")), vdialogItemListItemAt(list, 1));
  // Never set by name here: the answer is the confirm item that sample() chose.
  EXPECT_EQ(vobjectGetAttribute(o, N("Confirm")), vdialogItemListItemAt(list, 2));
  vobjectSetAttribute(o, N("DefaultFocus"), first);
  EXPECT_EQ(vobjectGetAttribute(o, N("DefaultFocus")), first);
  // "Menu" and "Solution" answer none and take nothing.
  vspringSolution *solution = list->solution;
  ASSERT_NE(solution, nullptr);
  // The list does hold a solution, as just asserted, so null here means the attribute is not
  // answered rather than that there is nothing to answer.
  EXPECT_EQ(vobjectGetAttribute(o, N("Solution")), nullptr);
  EXPECT_EQ(vobjectGetAttribute(o, N("Menu")), nullptr);
  // Each value differs from what the field holds, null against a solution and an item against a
  // null menu, so a write that got through would show in the two checks below.
  vobjectSetAttribute(o, N("Solution"), nullptr);
  vobjectSetAttribute(o, N("Menu"), first);
  EXPECT_EQ(list->solution, solution);
  EXPECT_EQ(d->menu, nullptr);
  // The window's own attributes still answer.
  EXPECT_EQ(vobjectGetAttribute(o, N("Rect")), &d->window.rect);
  // An item that is not the dialog's is refused.
  vdialogItem *stranger = item();
  EXPECT_EQ(raised([&] { vdialogSetConfirm(d, stranger); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vdialogRemoveItem(d, stranger); }), &vexArgClass);
}

TEST_F(StoredDialog, TheFocusCommandForwardsToTheFocusedItem) {
  vdialog *d = kept(vdialogCreate());
  vdialogItem *target = vdialogItemCreateOfClass(selectorItemClass());
  target->flags |= vdialogItemFOCUSABLE;
  vdialogAddItem(d, target);
  auto *command = reinterpret_cast<vcommand *>(vinstanceCreate(vdialogGetFocusCommandClass()));
  vinstanceGuard held(&command->instance);
  struct Row {
    bool withTag, withDialog, focused;
    // The result is 1 only when the tag, the dialog and a focused item are all present. The third
    // row, for example, has a focused item but no tag, so the command answers 0 and the item hears
    // nothing.
    int result;
    std::vector<int> heard;
  } rows[] = {
      {true, true, true, 1, {vdialogItemSELECT}},
      {true, true, false, 0, {}},
      {false, true, true, 0, {}},
      {true, false, true, 0, {}},
  };
  for (const Row &row : rows) {
    if (row.focused)
      vdialogSetFocus(d, target);
    else
      vdialogItemListSetFocusIndex(&d->items, -1);
    selectorsHeard().clear();
    vdictGuard arguments(vdictCreate(vnameHash));
    if (row.withTag) vdictSet(arguments.get(), N("Tag"), N("Select"));
    if (row.withDialog) vdictSet(arguments.get(), N("Dialog"), vdialogObject(d));
    EXPECT_EQ(vcommandIssue(command, arguments.get()), row.result);
    EXPECT_EQ(selectorsHeard(), row.heard);
    if (row.result) {
      // The row puts at most "Tag" and "Dialog" into the dictionary, so an "Operator" found here
      // was added while the command was issued, and it must name the item that handled the
      // selector.
      EXPECT_EQ(vdictGet(arguments.get(), N("Operator")), vdialogItemObject(target));
    }
  }
}

}  // namespace
