// Stored confirms: the older format (its buttons by bit, OK always, its
// titles, mnemonics and flags) stores in the current one without the older
// keys; the current format reloads the row with its custom titles; a
// "ConfirmContainer" that is no container is refused; an item is a
// standard button only as a confirm button; copies get rows of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/tests/button/confirm_test.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace confirmtest;

// Takes confirms through store and load, with a scratch resource that the tests edit between the
// two. Input in the older format comes from older(); input in the current one comes from storing a
// live confirm. load() passes its result to keep(), so teardown destroys it, and a test that
// destroys a confirm itself must call forget() first. Results are read two ways: tags() lists
// whatever the row holds, while button() and title() find an item through vconfirmFindButton(),
// and the two differ when another kind of item carries a button's tag.
class ConfirmStore : public ConfirmTest {
 protected:
  // A stored plain dialog named as a confirm, with the older format's
  // "ConfirmFlags".
  static vresource older(wintest::Scratch &file, int32_t flags) {
    vresource stored = file.dict("confirm");
    vdialog *plain = vdialogCreate();
    vobjectStore(vdialogObject(plain), stored);
    vdialogDestroy(plain);
    // The class tag and the flags are laid over what the plain dialog wrote, so they have to
    // follow the store.
    vresourceSetTag(stored, N("Class"), N("vconfirm"));
    vresourceSetInteger(stored, N("ConfirmFlags"), flags);
    return stored;
  }
  // When vconfirmLoad raises, keep() is never reached and teardown has nothing extra to destroy.
  // On success keep() also sizes the confirm to 420 by 160.
  vconfirm *load(vresource stored) { return keep(vconfirmLoad(stored)); }
};

// The rows are read as bits: 0x3E is 0x02, 0x04, 0x08, 0x10 and 0x20, giving Cancel, Apply, Reset,
// Defaults and Help in that order after Ok. Bit 0x01 adds nothing, since Ok is there with 0x00
// too, and 0xC0 neither makes a button nor survives into the loaded flags.
TEST_F(ConfirmStore, TheOlderFormatMakesTheButtonsItsBitsSelectAndAlwaysOk) {
  struct Row {
    int32_t flags;
    std::vector<std::string> tags;
  } const rows[] = {
      {0x00, {"Ok"}},
      {0x02, {"Ok", "Cancel"}},
      {0x3E, {"Ok", "Cancel", "Apply", "Reset", "Defaults", "Help"}},
      {0x01 | 0x20, {"Ok", "Help"}},
      {0x10 | 0xC0, {"Ok", "Defaults"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.flags);
    wintest::Scratch file;
    vconfirm *c = load(older(file, row.flags));
    EXPECT_EQ(tags(c), row.tags);
    EXPECT_EQ(vconfirmGetFlags(c), 0);
  }
}

// Bits 0x02 and 0x08 select Cancel and Reset, while 0x400 and 0x800 are carried over as flags.
// Cancel gets a title without a mnemonic, to show that the two are read independently.
TEST_F(ConfirmStore, TheOlderFormatsTitlesMnemonicsAndFlagsStoreInTheCurrentFormat) {
  wintest::Scratch file;
  vresource stored = older(file, 0x02 | 0x08 | 0x400 | 0x800);
  vresourceSetString(stored, N("OkTitle"), "Go", 2);
  vresourceSetCharacter(stored, N("OKMnemonic"), 'G');
  vresourceSetString(stored, N("CancelTitle"), "Stop", 4);
  vresourceSetString(stored, N("ResetTitle"), "Undo", 4);
  vresourceSetCharacter(stored, N("ResetMnemonic"), 'U');
  // Bit 0x10 is not set, so these Defaults keys have no button to go to and must not create one.
  vresourceSetString(stored, N("DefaultsTitle"), "Never made", 10);
  vresourceSetCharacter(stored, N("DefaultsMnemonic"), 'N');
  vconfirm *c = load(stored);
  EXPECT_EQ(tags(c), (std::vector<std::string>{"Ok", "Cancel", "Reset"}));
  EXPECT_EQ(vconfirmGetFlags(c), vconfirmMOTIF_CUSTOM | vconfirmNULL_DISABLES);
  EXPECT_EQ(title(c, "Ok"), "Go");
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Ok")), 'G');
  EXPECT_EQ(title(c, "Cancel"), "Stop");
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Cancel")), 0);
  EXPECT_EQ(title(c, "Reset"), "Undo");
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Reset")), 'U');

  // Stored again into the same resource: the current format only.
  vobjectStore(vconfirmObject(c), stored);
  // Storing into the resource that was loaded has to take the older keys away, including those
  // that had no effect on the load. A key left behind would show up here by name.
  for (const char *key : {"ConfirmFlags", "OkTitle", "ResetTitle", "CancelTitle", "DefaultsTitle", "OKMnemonic",
                          "ResetMnemonic", "CancelMnemonic", "DefaultsMnemonic"}) {
    vresource unused;
    EXPECT_FALSE(vresourceTestGet(stored, N(key), &unused)) << key;
  }
  // 0x400 | 0x800 is 0xC00: the button bits 0x02 and 0x08 are gone, because the stored row now
  // says which buttons there are.
  EXPECT_EQ(vresourceGetInteger(stored, N("ConfirmationFlags")), 0xC00);
  vresource row;
  ASSERT_TRUE(vresourceTestGet(stored, N("ConfirmContainer"), &row));
  // The dialog's own stored list does not hold the row.
  vresource list = vresourceGet(stored, N("ItemList"));
  EXPECT_EQ(vresourceCount(vresourceGet(list, N("Objects"))), 0u);

  // This load finds no older keys, so the buttons, titles and mnemonics can come from the stored
  // row alone.
  vconfirm *again = load(stored);
  EXPECT_EQ(tags(again), tags(c));
  EXPECT_EQ(vconfirmGetFlags(again), vconfirmMOTIF_CUSTOM | vconfirmNULL_DISABLES);
  EXPECT_EQ(title(again, "Ok"), "Go");
  EXPECT_EQ(vdialogItemGetMnemonic(button(again, "Ok")), 'G');
  EXPECT_EQ(title(again, "Reset"), "Undo");
  EXPECT_STREQ(vconfirmButtonGetCustomTitle(vconfirmFindButton(again, N("Cancel"))), "Stop");
  EXPECT_EQ(vconfirmGetContainer(again) != nullptr, true);
  EXPECT_EQ(vobjectGetTag(vcontainerObject(vconfirmGetContainer(again))), N("Detached"));
}

// The label belongs to the dialog and Print to the row, so a mix-up on reload would show either as
// a wrong tag list or as a wrong item index.
TEST_F(ConfirmStore, TheRowAndTheDialogsItemsReloadApart) {
  wintest::Scratch file;
  vconfirm *c = confirm();
  vdialogItem *label = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  vdialogItemSetTitle(label, vscribeLiteral("Question?"));
  vdialogAddItem(vconfirmDialog(c), label);
  vconfirmShowHelp(c, 1);
  vconfirmShowButton(c, N("Print"), 1);
  vdialogItemSetTitle(button(c, "Print"), vscribeLiteral("Print..."));
  EXPECT_EQ(raised([&] { vconfirmSetApplyTitle(c, nullptr); }), &vexArgClass);  // absent
  vconfirmSetColumn(c, 1);
  vresource stored = file.dict("confirm");
  vobjectStore(vconfirmObject(c), stored);
  EXPECT_EQ(vresourceGetInteger(stored, N("ConfirmationFlags")), vconfirmCOLUMN);
  vconfirm *loaded = load(stored);
  EXPECT_EQ(tags(loaded), tags(c));
  EXPECT_EQ(title(loaded, "Print"), "Print...");
  EXPECT_EQ(vconfirmGetFlags(loaded), vconfirmCOLUMN);
  vdialogItemList *items = vdialogGetItemList(vconfirmDialog(loaded));
  // The row comes last, or last but one when a separator follows it. With the label, the row and a
  // separator the count is 3 and the row is at 3 - 2 = 1.
  ASSERT_EQ(vdialogItemListIndexOf(items, vcontainerItem(vconfirmGetContainer(loaded))),
            vdialogItemListCount(items) - (vconfirmGetSeparator(loaded) ? 2 : 1));
  EXPECT_STREQ(vdialogItemListItemAt(items, 0)->title, "Question?");
  // Its buttons act as the confirm's.
  vwindowOpen(vconfirmWindow(loaded));
  settle();
  vevent *event = veventCreate();
  // Notifying the reloaded Ok must close the window, which shows that loading connects the button
  // to its new confirm and does not merely restore its looks.
  vdialogItemNotify(button(loaded, "Ok"), event);
  veventDestroy(event);
  EXPECT_FALSE(vwindowIsOpen(vconfirmWindow(loaded)));
}

TEST_F(ConfirmStore, AStoredRowMustBeAContainerAndItsFlagsMustBeThere) {
  wintest::Scratch file;
  vresource stored = file.dict("confirm");
  vobjectStore(vconfirmObject(confirm()), stored);
  vresource row = vresourceGet(stored, N("ConfirmContainer"));
  // The row is edited inside the stored confirm, so the next load sees the changed class.
  vresourceSetTag(row, N("Class"), N("vdialogItem"));
  EXPECT_EQ(raised([&] { load(stored); }), &vexArgClass);
  vresourceSetTag(row, N("Class"), N("vcontainer"));
  // Loading with the class put back must work again; otherwise the failure below could be blamed
  // on the row instead of the removed flags.
  load(stored);
  vresourceRemoveIfPresent(stored, N("ConfirmationFlags"));
  // Any exception will do here, whereas the wrong row class has to raise vexArgClass.
  EXPECT_NE(raised([&] { load(stored); }), nullptr);
}

TEST_F(ConfirmStore, AStoredLabelTaggedOkStaysALabel) {
  wintest::Scratch file;
  vconfirm *c = confirm();
  // Removing the real Ok first leaves the label as the one item tagged "Ok", so a lookup by tag
  // alone would find it.
  vconfirmShowOk(c, 0);
  vdialogItem *label = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  vobjectSetTag(vdialogItemObject(label), N("Ok"));
  vdialogItemSetTitle(label, vscribeLiteral("Label"));
  vcontainerAddItem(vconfirmGetContainer(c), label);
  vresource stored = file.dict("confirm");
  vobjectStore(vconfirmObject(c), stored);
  vconfirm *loaded = load(stored);
  EXPECT_EQ(tags(loaded), (std::vector<std::string>{"Cancel", "Ok"}));
  EXPECT_EQ(vconfirmFindButton(loaded, N("Ok")), nullptr);
  EXPECT_EQ(raised([&] { vconfirmSetOkTitle(loaded, vscribeLiteral("Go")); }), &vexArgClass);
  // Arranging must not give the label a standard button's title either.
  arrange(loaded, 420, 160);
  EXPECT_STREQ(vcontainerItemAt(vconfirmGetContainer(loaded), 1)->title, "Label");
}

TEST_F(ConfirmStore, ACopyHasItsOwnRowWithTheSourcesButtonsAndHooks) {
  vconfirm *c = confirm();
  vconfirmShowDefaults(c, 1);
  vconfirmSetDefaultsTitle(c, vscribeString("Factory"));
  vconfirmSetNullDisables(c, 1);
  vconfirmSetColumn(c, 1);
  // The clone is a confirm of its own and needs its own keep().
  vconfirm *copy = keep(reinterpret_cast<vconfirm *>(vobjectClone(vconfirmObject(c))));
  EXPECT_NE(vconfirmGetContainer(copy), vconfirmGetContainer(c));
  EXPECT_EQ(tags(copy), tags(c));
  EXPECT_EQ(title(copy, "Defaults"), "Factory");
  EXPECT_EQ(vconfirmGetFlags(copy), vconfirmGetFlags(c));
  EXPECT_EQ(copy->helpHook, c->helpHook);
  // Copied onto another confirm: its old row goes.
  vconfirm *target = confirm();
  vconfirmShowHelp(target, 1);
  // The target starts with Ok, Cancel and Help and must end with Ok, Cancel and Defaults. Equal
  // item counts in the two dialogs then show that the old row did not stay beside the new one.
  vobjectCopy(vconfirmObject(c), vconfirmObject(target));
  EXPECT_EQ(tags(target), tags(c));
  EXPECT_EQ(vdialogItemListCount(vdialogGetItemList(vconfirmDialog(target))),
            vdialogItemListCount(vdialogGetItemList(vconfirmDialog(c))));
  // forget() keeps teardown from destroying the source a second time. The titles read afterwards
  // show that neither copy leans on the source's buttons.
  forget(c);
  vconfirmDestroy(c);
  EXPECT_EQ(title(copy, "Defaults"), "Factory");
  EXPECT_EQ(title(target, "Defaults"), "Factory");
}

}  // namespace
