// Keys and selectors of items: a key bound in the item's own command space
// issues its command when the command may be dispatched and is not
// disabled; the Mnemonic selector focuses the item first in the Windows
// looks and then selects it.
#include <string>
#include <vector>

#include "dialog/tests/item/item_test.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "runtime/vdict.h"

namespace {

using namespace itemtest;

std::vector<std::string> &issued() {
  static std::vector<std::string> log;
  return log;
}
const vname *stateAnswer = nullptr;

int issueRecord(vcommand *, vdict *arguments) {
  issued().push_back(static_cast<const char *>(vdictGet(arguments, N("Tag"))));
  return 7;
}
int queryAnswer(vcommand *, vdict *arguments) {
  vdictSet(arguments, N("Dispatch"), N("Enabled"));
  if (stateAnswer) vdictSet(arguments, N("State"), stateAnswer);
  return 1;
}

class Keys : public ItemTest {};

TEST_F(Keys, AKeyOfTheItemsOwnSpaceIssuesItsCommandUnlessDisabled) {
  const int32_t key = static_cast<int32_t>(0xF9040002u);  // a named key with Ctrl: a negative key word
  vcommandSpace *space = vcommandSpaceCreate();
  const vcommandFunctionEntry commands[] = {{"Cut", issueRecord, queryAnswer}};
  vcommandSpaceAddDict(space, N("Command"), vcommandCreateFunctionDict(vcommandGetFunctionClass(), commands, 1));
  vdict *keys = vdictCreate(vnameHash);
  vcommandKeyBinding *binding = vcommandCreateKeyBinding();
  vcommandAddKey(binding, key);
  vdictSet(keys, N("Cut"), binding);
  vcommandSpaceAddDict(space, N("Key"), keys);
  vdialogItemList *l = list();
  vdialogItem *i = item();
  vdialogItemSetSpaceOwned(i, space);
  adopt(l, i);
  ASSERT_EQ(vdialogItemLookupKeyCommand(i, key), N("Cut"));

  struct Row {
    const char *state;  // what the query answers under "State"
    int32_t key;
    int result;
    size_t issuedCount;
  };
  const Row rows[] = {
      {nullptr, key, 7, 1},
      {"Enabled", key, 7, 1},
      {"Disabled", key, 0, 0},
      {nullptr, key & 0x7FFFFFFF, 0, 0},  // the key word built without its sign misses
  };
  for (const Row &row : rows) {
    issued().clear();
    stateAnswer = row.state ? N(row.state) : nullptr;
    vevent *event = veventCreateKeyDown();
    event->u.key.keyWord = row.key;
    EXPECT_EQ(vdialogItemKeyDown(i, event), row.result) << (row.state ? row.state : "no state");
    EXPECT_EQ(issued().size(), row.issuedCount);
    if (row.result) {
      EXPECT_EQ(event->binding, N("Cut"));
    }
    veventDestroy(event);
  }
  stateAnswer = nullptr;
  // Closing forgets the keys: they are collected again at the next open.
  vdialogItemListClose(l);
  vdialogItemListOpen(l);
  EXPECT_EQ(vdialogItemLookupKeyCommand(i, key), N("Cut"));
}

// Items that record the selectors issued to them.
std::vector<int> &selectors() {
  static std::vector<int> log;
  return log;
}
vobjectSelectorFunc inheritedIssue = nullptr;
int recordSelector(vobject *object, int selector, vdict *arguments) {
  selectors().push_back(selector);
  return inheritedIssue(object, selector, arguments);
}
vclass *selectorClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vdialogItemGetClass, 0, 0, "keystestSelectorItem", [](vclass *c) {
    inheritedIssue = vclassGetSlot(vdialogItemGetClass(), vobjectSLOT_ISSUE_SELECTOR);
    vclassSetSlot(c, vobjectSLOT_ISSUE_SELECTOR, recordSelector);
  });
}

struct MnemonicLook {
  const char *laf;
  bool focuses;
};

class MnemonicSelector : public ItemTest, public ::testing::WithParamInterface<MnemonicLook> {
 protected:
  const char *look() override { return GetParam().laf; }
};

TEST_P(MnemonicSelector, SelectsTheItemAndFocusesItInTheWindowsLooks) {
  vdialogItemList *l = list();
  adopt(l, item());
  vdialogItem *i = item(selectorClass());
  i->flags |= vdialogItemFOCUSABLE;
  adopt(l, i);
  vevent *event = veventCreateKeyDown();
  vdict *arguments = vdictCreate(vnameHash);
  vdictSet(arguments, N("Event"), event);
  selectors().clear();
  EXPECT_EQ(vobjectIssueSelector(vdialogItemObject(i), vdialogItemMNEMONIC, arguments), 1);
  EXPECT_EQ(selectors(), (std::vector<int>{vdialogItemMNEMONIC, vdialogItemSELECT}));
  EXPECT_EQ(l->focus, GetParam().focuses ? 1 : -1);
  // Without an event the selector is the superclass's.
  selectors().clear();
  vdictRemove(arguments, N("Event"));
  vobjectIssueSelector(vdialogItemObject(i), vdialogItemMNEMONIC, arguments);
  EXPECT_EQ(selectors(), (std::vector<int>{vdialogItemMNEMONIC}));
  vdictDestroy(arguments);
  veventDestroy(event);
}

const MnemonicLook kMnemonicLooks[] = {
    {"windows", true}, {"win95", true}, {"motif", false}, {"cua", false}, {"openlook", false}};
INSTANTIATE_TEST_SUITE_P(Looks, MnemonicSelector, ::testing::ValuesIn(kMnemonicLooks),
                         [](const ::testing::TestParamInfo<MnemonicLook> &info) {
                           return std::string(info.param.laf);
                         });

}  // namespace
