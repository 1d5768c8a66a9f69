// The stored "Table Of Contents": loaded through the server's dialog
// loader as an indexDialog, with its two lists of their classes and a
// button for each command; the module's command table in order; a
// document of the client that does not load left out of the topics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/button/vbutton.h"
#include "server/tests/dialogs/toc_fixture.h"

namespace {

using namespace toctest;
using Rows = std::vector<std::string>;

class TocResource : public TocTest {};

TEST_F(TocResource, TheDialogLoadsWithEveryTag) {
  vclass *dialogClass = tocGetDialogClass();
  vdialog *loaded = helpsrvLoadDialog(N("Table Of Contents"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(vclassIsSubclass(vdialogClassOf(loaded), dialogClass));
  auto *d = reinterpret_cast<indexDialog *>(loaded);
  ASSERT_NE(d->docSets, nullptr);
  ASSERT_NE(d->entryList, nullptr);
  EXPECT_TRUE(vclassIsSubclass(vobjectClassOf(vlistviewObject(d->docSets)), tocGetDocListClass()));
  EXPECT_TRUE(vclassIsSubclass(vobjectClassOf(vlistviewObject(d->entryList)), tocGetEntryListClass()));
  // The Entry List takes one topic at a time.
  EXPECT_EQ(vlistviewGetSelection(d->entryList)->method, vlistONE_ONLY_SELECTION);
  // A button for each command, each command found through the dialog.
  vdialogItemList *items = vdialogGetItemList(loaded);
  for (const char *command : {"Close Window", "Open Topic", "Open Topic in New Window", "Preferences", "Search"}) {
    SCOPED_TRACE(command);
    bool found = false;
    for (int i = 0; i < vdialogItemListCount(items); ++i) {
      vdialogItem *item = vdialogItemListItemAt(items, i);
      if (vobjectGetTag(vdialogItemObject(item)) == N(command))
        found = vclassIsSubclass(vobjectClassOf(vdialogItemObject(item)), vbuttonGetClass());
    }
    EXPECT_TRUE(found);
    EXPECT_NE(vcommandSpaceLookup(vwindowGetSpace(vdialogWindow(loaded)), N("Command"), N(command)), nullptr);
  }
  // Nothing chosen: both open commands disabled.
  EXPECT_EQ(state(d, "Open Topic"), "Disabled");
  EXPECT_EQ(state(d, "Open Topic in New Window"), "Disabled");
  vdialogDestroy(loaded);
}

TEST_F(TocResource, TheCommandTableIsInOrder) {
  tocGetDialogClass();
  vinstanceGuard held(&tocMakeCommandSpace()->object.instance);
  auto *space = reinterpret_cast<vcommandSpace *>(held.get());
  ASSERT_EQ(vcommandSpaceEntryCount(space), 1u);
  vdict *commands = space->entries[0].dict;
  EXPECT_EQ(space->entries[0].attribute, N("Command"));
  EXPECT_EQ(vdictCount(commands), 5u);
  for (const char *command : {"Close Window", "Open Topic", "Open Topic in New Window", "Preferences", "Search"})
    EXPECT_NE(vdictGet(commands, N(command)), nullptr) << command;
}

TEST_F(TocResource, ADocumentThatDoesNotLoadIsLeftOut) {
  // A set file is no help document.
  hclientContext *c = client({{"Alpha Guide", write(kAlpha, "alpha")},
                              {"Broken", write("@set Broken\n", "broken")},
                              {"Beta Notes", write(kBeta, "beta")}});
  indexDialog *d = show(c, showing(c, 1, 2, 0));
  EXPECT_EQ(rows(d->docSets), (Rows{"Alpha Guide", "Beta Notes", "Broken"}));
  EXPECT_EQ(selected(d->docSets), (Rows{"Alpha Guide", "Beta Notes"}));
  EXPECT_EQ(rows(d->entryList), (Rows{"1  Intro", "1.1  Setup", "1.2  Printing", "2  Reference", "1  Welcome"}));
  EXPECT_EQ(selected(d->entryList), (Rows{"1  Welcome"}));
  // Choosing it alone gives no topics; Search then has no document.
  clickRow(d, d->docSets, 2);
  EXPECT_EQ(rows(d->entryList), Rows{});
  EXPECT_EQ(issue(d, "Search"), 1);
  ASSERT_EQ(searches().size(), 1u);
  EXPECT_EQ(searches()[0].titles, Rows{});
}

}  // namespace
