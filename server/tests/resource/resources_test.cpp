// The server's resource file as the build writes it: its dialogs load with
// every tagged item, its command space, key dictionary and cursor load, and
// the native layers the install function starts print a window; and the
// use counts of the files that hold help documents.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "dialog/control/voptionmenu.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menubar/vmenubar.h"
#include "platform/commdlg/commdlg_testing.h"
#include "platform/gdi/printer_testing.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfspath.h"
#include "server/browser/browser.h"
#include "server/resource/helpsrv.h"
#include "server/tests/support/server_test.h"
#include "view/textview/vtextview.h"
#include "window/app/vkeycode.h"
#include "window/raster/vcursor.h"

namespace {

using servertest::N;

// The server's classes the stored dialogs, space and keys name (the
// browser module builds them with the toolkit classes they derive from).
void startServerClasses() { browserGetDialogClass(); }

// Finds a dialog's item by its tag. Tags are compared as pointers, which works because N gives the
// same name pointer for the same text. The first match in list order wins, and null comes back
// when no item carries the tag, so callers check the result before reading through it.
vdialogItem *itemTagged(vdialog *dialog, const char *tag) {
  vdialogItemList *items = vdialogGetItemList(dialog);
  for (int i = 0; i < vdialogItemListCount(items); ++i)
    if (vdialogItemListItemAt(items, i)->object.tag == N(tag)) return vdialogItemListItemAt(items, i);
  return nullptr;
}

// Takes any toolkit object by untyped pointer and reads its class through the instance header.
// This holds only for structures that begin with a vinstance; null must not be passed.
const char *className(const void *instance) {
  return vclassGetName(static_cast<const vinstance *>(instance)->isa);
}

class ServerResources : public servertest::ServerTest {
 protected:
  void SetUp() override {
    // The base fixture goes first; the look and the server's classes are then in place before a
    // test loads a stored dialog that names them.
    ServerTest::SetUp();
    dialogtest::useLook("windows");
    startServerClasses();
  }
};

TEST_F(ServerResources, TheBrowserLoadsWithItsMenuBarSectionPopupAndHelpView) {
  vdialog *browser = helpsrvLoadDialog(N("Browser"));
  EXPECT_STREQ(className(browser), "browserDialog");

  // The cast relies on a text view starting with its dialog item. The null check and the class
  // name check below it come before the view is used.
  auto *view = reinterpret_cast<vtextview *>(itemTagged(browser, "Help View"));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(className(view), "browserTextview");
  EXPECT_NE(vtextviewGetVerticalBar(view), nullptr);

  vdialogItem *popup = itemTagged(browser, "Section Popup");
  ASSERT_NE(popup, nullptr);
  // A subclass test rather than an exact name, so the stored popup may be of a class derived from
  // the option menu.
  EXPECT_TRUE(vclassIsSubclass(popup->object.instance.isa, vcontrolOptionMenuGetClass()));

  auto *bar = reinterpret_cast<vmenubar *>(itemTagged(browser, "Menu Bar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(vclassIsSubclass(bar->item.object.instance.isa, vmenubarGetClass()));
  vmenu *bookmarks = nullptr;
  // The tag sits on the menu's own window object. The loop does not stop at a match, so with two
  // menus of that tag the last would be taken.
  for (int i = 0; i < vmenubarGetMenuCount(bar); ++i)
    if (vmenubarGetMenuAt(bar, i)->window.object.tag == N("BookmarkMenu")) bookmarks = vmenubarGetMenuAt(bar, i);
  ASSERT_NE(bookmarks, nullptr);
  // Its fixed items, which the bookmarks follow.
  ASSERT_EQ(vmenuGetItemCount(bookmarks), 3);
  EXPECT_EQ(vmenuGetItemAt(bookmarks, 0)->object.tag, N("Add Bookmark"));
  EXPECT_EQ(vmenuGetItemAt(bookmarks, 1)->object.tag, N("Edit Bookmarks"));
  // The separator is recognised by its class, where the two commands before it are recognised by
  // tag.
  EXPECT_TRUE(vclassIsSubclass(vmenuGetItemAt(bookmarks, 2)->object.instance.isa, vmenuSeparatorItemGetClass()));
  vdialogDestroy(browser);
}

TEST_F(ServerResources, ThePopupLinkLoadsWithItsHelpView) {
  vdialog *popup = helpsrvLoadDialog(N("PopupLink"));
  EXPECT_STREQ(className(popup), "popupLinkDialog");
  vdialogItem *view = itemTagged(popup, "Help View");
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(className(view), "popupTextview");
  vdialogDestroy(popup);
}

TEST_F(ServerResources, MissingResourcesRaiseAndLeaveTheFileAsItWas) {
  // The handle is taken before the failing loads, so both counts are read from the same
  // dictionary.
  vresource dialogs = vresourceGet(helpsrvGetApplicationResource(), N("Dialogs"));
  const uint32_t before = vresourceCount(dialogs);
  // The first part of the result is the class of the raised exception, null when nothing was
  // raised. The loaders thus report a missing name by raising, which is why other tests use their
  // results without a null check.
  EXPECT_NE(raisedWithMessage([] { helpsrvLoadDialog(N("No Such Dialog")); }).first, nullptr);
  EXPECT_NE(raisedWithMessage([] { helpsrvLoadCommandSpace(N("No Such Space")); }).first, nullptr);
  EXPECT_NE(raisedWithMessage([] { helpsrvLoadKeyDict(N("No Such Keys")); }).first, nullptr);
  EXPECT_NE(raisedWithMessage([] { helpsrvLoadCursor(N("No Such Cursor")); }).first, nullptr);
  // Nothing is added to the file by a failed look-up.
  EXPECT_EQ(vresourceCount(dialogs), before);
  // Browser and PopupLink are both loaded by name in the tests above. This also keeps the
  // comparison from passing on an empty dictionary.
  EXPECT_GE(before, 2u);
}

TEST_F(ServerResources, TheSharedSpaceBindsEveryCommandToItsSelectorWithDisabledStates) {
  vcommandSpace *space = helpsrvLoadCommandSpace(N("Browser Shared Space"));
  // The numbers are the selectors stored in the file, and they are not consecutive: 9 is absent
  // between Preferences and Search.
  const struct {
    const char *name;
    int selector;
  } commands[] = {{"Close", 0},        {"Next Topic", 1},     {"Previous Topic", 2}, {"Go Back", 3},
                  {"Table Of Contents", 4}, {"New Window", 5}, {"Add Bookmark", 6},   {"Edit Bookmarks", 7},
                  {"Preferences", 8},  {"Search", 10},        {"Copy", 11}};
  for (const auto &c : commands) {
    auto *command = static_cast<const vcommandSelector *>(vcommandSpaceLookup(space, N("Command"), N(c.name)));
    ASSERT_NE(command, nullptr) << c.name;
    EXPECT_STREQ(className(command), "browserCommand") << c.name;
    EXPECT_EQ(command->selector, c.selector) << c.name;
  }
  // A state is stored as a name, so it compares by pointer like a tag. A command with no stored
  // state, such as Close below, gives null.
  for (const char *name : {"Next Topic", "Previous Topic", "Go Back", "Copy"})
    EXPECT_EQ(vcommandSpaceLookup(space, N("State"), N(name)), N("Disabled")) << name;
  EXPECT_EQ(vcommandSpaceLookup(space, N("State"), N("Close")), nullptr);
  vinstanceDestroy(&space->object.instance);
}

TEST_F(ServerResources, TheKeyDictionaryBindsCommandNamesAndTheHandCursorLoads) {
  vdict *keys = helpsrvLoadKeyDict(N("Browser"));
  auto *copy = static_cast<const vcommandKeyBinding *>(vdictGet(keys, N("Copy")));
  ASSERT_NE(copy, nullptr);
  // The stored dictionary goes from command name to key binding; inverting it fills this one for
  // look-ups from key to command name.
  vdict *lookup = vdictCreate(vdictHashPointer);
  vcommandInvertKeyDict(keys, lookup);
  // The key code goes in the upper 16 bits and a second value in the lower ones: 'c' is 0x63, so
  // the number looked up is 0x630008.
  EXPECT_EQ(vcommandLookupKey(lookup, static_cast<int>('c' << 16 | 0x8)), N("Copy"));
  // Shifted as unsigned, so that a key code with its top bit set does not overflow a signed int.
  EXPECT_EQ(vcommandLookupKey(lookup, static_cast<int>(static_cast<uint32_t>(vkeyRIGHT) << 16 | 0x1)), N("Next Topic"));
  vdictDestroy(lookup);
  vcommandDestroyKeyDict(keys);

  vcursor *hand = helpsrvLoadCursor(N("Hand"));
  EXPECT_EQ(hand->image.pixmap.width, 16);
  EXPECT_EQ(hand->image.pixmap.height, 16);
  vinstanceDestroy(&hand->image.pixmap.object.instance);
}

TEST_F(ServerResources, AfterTheInstallFunctionAWindowPrintsThroughItsPrintCommand) {
  vdialog *browser = helpsrvLoadDialog(N("Browser"));
  vwindowOpen(&browser->window);
  dialogtest::settle();
  // The print class is chosen by name through a preference, which has to be set before the print
  // command is issued.
  vprefSetString(vprefGetRoot(), vscribeLiteral("printclass"), vscribeLiteral("vprintsysNative"));
  ::setenv("NEMBRA_PRINT_DIR", ".", 1);
  // One scripted answer for one print dialog; the count below confirms that the command asked
  // exactly once.
  platformTestScriptPrintDlg({{true, 0, 0, 0}});
  vobjectIssueSelector(&browser->window.object, vwindowSELECTOR_PRINT, nullptr);
  // Pending events are run before the dialog and page counts are read.
  veventFlush();
  EXPECT_EQ(platformTestTakePrintDlgCount(), 1);
  EXPECT_EQ(platformTestTakePrintedPages().size(), 1u);
  // No printer device context may outlive the job.
  EXPECT_EQ(platformTestPrinterDcCount(), 0);
  vdialogDestroy(browser);
}

// ---- tracked files ---------------------------------------------------------------------

// A resource file of the test's folder holding two documents' resources.
struct TwoDocuments {
  // The root stands for the file itself; the other two are dictionaries inside it, either of which
  // can stand for the file when tracking.
  vresource root, first, second;
  // There is no destructor: the file stays open until a release, a shut-down or the test closes
  // it. A test needing a second file passes another name.
  explicit TwoDocuments(const char *file = "docs.vr") {
    vfsPathGuard path(vfsPathCreateFromHost(file));
    root = vresourceCreateFile(path.get(), 0600);
    first = vresourceCreate(root, N("First"), vresDICTIONARY);
    second = vresourceCreate(root, N("Second"), vresDICTIONARY);
  }
};

// Openness is probed by reading: counting the entries of a closed file raises, and any raise is
// taken as closed.
bool isOpen(vresource root) {
  return raisedWithMessage([&] { vresourceCount(root); }).first == nullptr;
}

class TrackedFiles : public servertest::ServerTest {};

TEST_F(TrackedFiles, AFileOfTwoDocumentsClosesAfterTheSecondRelease) {
  TwoDocuments docs;
  helpsrvTrackResource(docs.first);
  helpsrvTrackResource(docs.second);
  EXPECT_EQ(helpsrvGetResourceUses(docs.root), 2);
  helpsrvReleaseResource(docs.first);
  // Uses are counted per file, not per document: two tracks make 2, the release through the first
  // leaves 1, and asking through the second sees that same count.
  EXPECT_EQ(helpsrvGetResourceUses(docs.second), 1);
  EXPECT_TRUE(isOpen(docs.root));
  helpsrvReleaseResource(docs.second);
  EXPECT_FALSE(isOpen(docs.root));
}

TEST_F(TrackedFiles, ReleasingAFileNotTrackedRaisesArgAndChangesNothing) {
  TwoDocuments docs;
  auto raised = raisedWithMessage([&] { helpsrvReleaseResource(docs.first); });
  EXPECT_EQ(raised.first, &vexArgClass);
  EXPECT_EQ(raised.second, "wasn't tracking this resource");
  EXPECT_TRUE(isOpen(docs.root));
  // Released once more than tracked: the same, and the file stays closed
  // for no one else.
  helpsrvTrackResource(docs.first);
  helpsrvReleaseResource(docs.first);
  EXPECT_FALSE(isOpen(docs.root));
  TwoDocuments again("again.vr");
  EXPECT_EQ(raisedWithMessage([&] { helpsrvReleaseResource(again.second); }).second, "wasn't tracking this resource");
  // The refused release left this file open, so the test closes it itself.
  vresourceCloseFile(again.root);
}

TEST_F(TrackedFiles, ShutDownClosesEveryTrackedFileWhateverItsCount) {
  TwoDocuments docs;
  vfsPathGuard path(vfsPathCreateFromHost("more.vr"));
  vresource other = vresourceCreateFile(path.get(), 0600);
  helpsrvTrackResource(docs.first);
  helpsrvTrackResource(docs.second);
  helpsrvTrackResource(other);
  // The first file has a count of 2 and the other a count of 1; one call closes both without
  // matching releases.
  helpsrvCloseTrackedResources();
  EXPECT_FALSE(isOpen(docs.root));
  EXPECT_FALSE(isOpen(other));
  // A file closed by someone else meanwhile does not keep the others open.
  TwoDocuments later("later-docs.vr");
  vfsPathGuard laterPath(vfsPathCreateFromHost("later.vr"));
  vresource closedFirst = vresourceCreateFile(laterPath.get(), 0600);
  helpsrvTrackResource(closedFirst);
  helpsrvTrackResource(later.first);
  // Closed directly, so the tracker still lists a file that is no longer open when the shut-down
  // reaches it.
  vresourceCloseFile(closedFirst);
  // The second shut-down in this test, which also shows that tracking works again after the first.
  helpsrvCloseTrackedResources();
  EXPECT_FALSE(isOpen(later.root));
}

}  // namespace
