// The bookmark table and the menus: adding into the slot at the cursor (the
// eleventh replacing the first), every window's menu keyed 1 to 9 and 0,
// reading the user file (ten read, twelve read as ten, malformed elements
// skipped without a raise) and writing it back whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "resource/prefs/vpref.h"
#include "server/tests/dialogs/bookmark_fixture.h"

namespace {

using namespace bookmarktest;

// Adds nothing to the shared fixture. It gives the plain tests a suite of their own, apart from
// the parameterized reading tests below, because googletest wants one fixture class per suite.
class BookmarkTable : public BookmarkTest {};

TEST_F(BookmarkTable, TheEleventhReplacesSlotZeroAndTheMenuKeepsTenItemsKeyedOneToZero) {
  hclientContext *a = client("alpha.vhs");
  browserDialog *w = showing(a, 0);
  const int fixed = bookmarkGetFixedItemCount();
  EXPECT_EQ(fixed, 3) << "Add Bookmark, Edit Bookmarks and the separator";
  // Ten adds fill slots 0 to 9 and bring the cursor round to 0. The nodes are 0 Intro, 1 Setup, 2
  // Printing and 3 Reference, so slot 0 holds Intro at this point.
  addEach(w, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1});
  EXPECT_EQ(bookmarkGetCount(), 10);
  EXPECT_EQ(bookmarkGetCursor(), 0);
  // The eleventh add overwrites slot 0, turning Intro into Reference. The count stays at ten while
  // the cursor moves on to 1, so the order is by slot and no longer by age.
  addEach(w, {3});
  EXPECT_EQ(bookmarkGetCount(), 10);
  EXPECT_EQ(bookmarkGetCursor(), 1);
  EXPECT_EQ(entryNames(), (std::vector<std::string>{"Reference", "Setup", "Printing", "Reference", "Intro", "Setup",
                                                    "Printing", "Reference", "Intro", "Setup"}));
  // The menu: ten items after the fixed ones, in slot order, keyed with
  // the command modifier and 1 ... 9, 0, each naming its window.
  ASSERT_EQ(vmenuGetItemCount(w->bookmarkMenu), fixed + 10);
  EXPECT_EQ(menuTitles(w), entryNames());
  for (int i = 0; i < 10; ++i) {
    vmenuItem *item = vmenuGetItemAt(w->bookmarkMenu, fixed + i);
    // The key's character sits in the upper 16 bits and the modifier in the lower ones: the first
    // item expects 0x310008 ('1' is 0x31), the tenth 0x300008 ('0' is 0x30).
    EXPECT_EQ(vmenuItemGetAccelerator(item), (static_cast<int32_t>("1234567890"[i]) << 16) | 0x8) << i;
    EXPECT_EQ(vmenuItemGetData(item), w);
  }
}

TEST_F(BookmarkTable, AnAddedBookmarkRemembersTheTopicTheDocumentAndTheAbsoluteSetPath) {
  // The client's set named by a relative path with directory parts is
  // stored made absolute; any other path as it is.
  std::filesystem::create_directories("sets");
  // The directory has to exist before the set file is written into it. Both the relative path and
  // here() start from the current directory, so they name the same file.
  write("@set Alpha\n@entry document path " + here("alpha.vhd") + "\n", "sets/alpha.vhs");
  // A null path selects the absolute alpha.vhs in the test's folder, built in the loop with
  // vfsPathCreateFromHost.
  const struct {
    const char *path;
    std::string stored;
  } cases[] = {
      {"sets/alpha.vhs", here("sets/alpha.vhs")},
      {nullptr, here("alpha.vhs")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path ? c.path : "absolute");
    hclientContext *a = hclientCreate();
    vfsPathGuard path(c.path ? vfsPathCreateFromString(c.path) : vfsPathCreateFromHost(here("alpha.vhs").c_str()));
    hclientSetDocSetPath(a, path.get());
    browserDialog *w = showing(a, 2);
    browserAddBookmark(w);
    // The newest bookmark is in the last used slot just as long as the table has not wrapped. Two
    // adds in all give slots 0 and 1; with more than ten this lookup would find the wrong entry.
    const bookmarkEntry *e = bookmarkGetEntry(bookmarkGetCount() - 1);
    EXPECT_EQ(text(e->entryName), "Printing");
    EXPECT_EQ(text(e->documentName), "Alpha Guide");
    EXPECT_EQ(e->nodeNumber, 2);
    vstrGuard host(vfsPathToHostString(e->documentPath));
    EXPECT_EQ(text(host.get()), c.stored);
    hclientDestroy(a);
  }
}

TEST_F(BookmarkTable, AWindowShowingNothingBeepsAndAddsNothing) {
  hclientContext *a = client("alpha.vhs");
  // The window is taken straight from the client instead of through showing(), so no node has been
  // shown in it and there is no topic to bookmark.
  browserDialog *w = hclientGetWindow(a, 0);
  const int beeps = platformTestBeepCount();
  browserAddBookmark(w);
  EXPECT_EQ(platformTestBeepCount(), beeps + 1);
  EXPECT_EQ(bookmarkGetCount(), 0);
}

TEST_F(BookmarkTable, EveryWindowsMenuFollowsAndAMenuItemShowsItsBookmarkInItsWindow) {
  hclientContext *a = client("alpha.vhs");
  browserDialog *first = showing(a, 0);
  browserDialog *second = showing(a, 3);
  // Adding navigates as well: the first window ends on Printing, while the second still shows
  // Reference. The later check on the second window therefore sees a real change.
  addEach(first, {1, 2});
  EXPECT_EQ(menuTitles(first), (std::vector<std::string>{"Setup", "Printing"}));
  EXPECT_EQ(menuTitles(second), menuTitles(first));
  // A window made later starts with the bookmarks in its menu.
  browserDialog *third = showing(a, 0);
  EXPECT_EQ(menuTitles(third), menuTitles(first));
  // Choosing the second item of the second window's menu shows Printing there.
  vmenuItem *item = vmenuGetItemAt(second->bookmarkMenu, bookmarkGetFixedItemCount() + 1);
  // The item is issued directly with a made-up button release, without opening the menu. The test
  // owns the event and destroys it after the call.
  vevent *event = veventCreateButtonUp();
  vmenuItemIssue(item, event);
  veventDestroy(event);
  EXPECT_EQ(nodeTitle(second), "Printing");
  // The third window must keep its topic: an item acts on the window stored as its data, not on
  // the one opened last.
  EXPECT_EQ(nodeTitle(third), "Intro");
}

// The keys are registered anew with every refill of an open window's menu.
TEST_F(BookmarkTable, TheKeysOfAnOpenWindowsMenuShowTheirBookmarks) {
  // The menu keys carry the command modifier, which this preference ties to Ctrl, the key that the
  // loop below presses.
  vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeLiteral("control"));
  hclientContext *a = client("alpha.vhs");
  browserDialog *w = showing(a, 0);
  // Scripted keys go to the window with the keyboard focus, so the browser window needs it before
  // any are sent.
  SetFocus(nativetest::hwndOf(browserWindowOf(w)));
  dialogtest::settle();
  // Slots 0 to 3 become Setup, Printing, Reference and Intro, and slot 9 becomes Reference. The
  // menu is refilled by these adds while the window is open, which is what puts the key
  // registration to the test.
  addEach(w, {1, 2, 3, 0, 1, 2, 3, 0, 1, 3});
  dialogtest::settle();
  const struct {
    UINT key;
    const char *shown;
  } cases[] = {{'2', "Printing"}, {'1', "Setup"}, {'0', "Reference"}, {'4', "Intro"}};
  for (const auto &c : cases) {
    platformTestKey(VK_CONTROL, true);
    platformTestKey(c.key, true);
    platformTestKey(c.key, false);
    platformTestKey(VK_CONTROL, false);
    dialogtest::settle();
    EXPECT_EQ(nodeTitle(w), c.shown) << "Ctrl+" << static_cast<char>(c.key);
  }
}

// ---- reading the user file --------------------------------------------------------------------------

struct ReadCase {
  const char *name;
  // Fills the user dictionary before the load; the names in `read` are what the table must then
  // hold, in slot order.
  std::function<void(vresource dict)> store;
  std::vector<std::string> read;
};
// googletest finds this by argument lookup and prints the case's name on failure, where it would
// otherwise dump the struct's bytes.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

// An array of `count` whole elements named "B<i>".
void storeWhole(vresource dict, int count) {
  vresource array = vresourceCreateArray(dict, N("Bookmarks"), vresDICTIONARY, static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string name = "B" + std::to_string(i);
    // The remainder keeps the node number within the guide's four nodes, 0 to 3.
    storeElement(vresourceGetElement(array, static_cast<uint32_t>(i)), name.c_str(), "Alpha Guide",
                               "alpha.vhs", i % 4);
  }
}

class BookmarkReading : public BookmarkTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(BookmarkReading, ReadsWhatItCanUseIntoTheFirstSlotsAndNeverRaises) {
  GetParam().store(userDict());
  bookmarkLoad();
  EXPECT_EQ(entryNames(), GetParam().read);
  // The next add goes after the last slot read, or to slot 0 when the table is full: three read
  // give 3, ten give 0, none give 0.
  EXPECT_EQ(bookmarkGetCursor(), bookmarkGetCount() % 10);
}

INSTANTIATE_TEST_SUITE_P(
    UserFiles, BookmarkReading,
    ::testing::Values(
        ReadCase{"None", [](vresource) {}, {}},
        ReadCase{"Three", [](vresource d) { storeWhole(d, 3); }, {"B0", "B1", "B2"}},
        ReadCase{"Ten", [](vresource d) { storeWhole(d, 10); },
                 {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9"}},
        ReadCase{"TwelveAsTheirFirstTen", [](vresource d) { storeWhole(d, 12); },
                 {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9"}},
        ReadCase{"BookmarksNoArray",
                 [](vresource d) { vresourceSetString(d, N("Bookmarks"), "B0", 2); },
                 {}},
        ReadCase{"ElementsNoDictionaries",
                 [](vresource d) {
                   // Here the array itself is well formed, but its elements are strings, which
                   // have no keys to look up.
                   vresource array = vresourceCreateArray(d, N("Bookmarks"), vresSTRING, 2);
                   vresourceSetElementString(array, 0, "B0", 2);
                   vresourceSetElementString(array, 1, "B1", 2);
                 },
                 {}},
        // Elements without "Entry Name" fill no slot; the eleventh whole
        // element is still read after them.
        ReadCase{"WithoutEntryNameSkippedAndFillNoSlot",
                 [](vresource d) {
                   vresource array = vresourceCreateArray(d, N("Bookmarks"), vresDICTIONARY, 12);
                   for (uint32_t i = 0; i < 12; ++i) {
                     std::string name = "B" + std::to_string(i);
                     // A null name leaves the key out. Elements 1 and 4 are passed over, so B10
                     // and B11 land in slots 8 and 9: the limit of ten counts filled slots, not
                     // elements looked at.
                     storeElement(vresourceGetElement(array, i), i == 1 || i == 4 ? nullptr : name.c_str(),
                                                "Alpha Guide", "alpha.vhs", 0);
                   }
                 },
                 {"B0", "B2", "B3", "B5", "B6", "B7", "B8", "B9", "B10", "B11"}},
        // With "Entry Name", a missing or mistyped key skips the element
        // alone.
        ReadCase{"MissingOrMistypedKeysSkipTheElement",
                 [](vresource d) {
                   vresource array = vresourceCreateArray(d, N("Bookmarks"), vresDICTIONARY, 8);
                   auto at = [&](uint32_t i) { return vresourceGetElement(array, i); };
                   storeElement(at(0), "B0", "Alpha Guide", "alpha.vhs", 0);
                   storeElement(at(1), "no document", nullptr, "alpha.vhs", 0);
                   storeElement(at(2), "no path", "Alpha Guide", nullptr, 0);
                   // storeElement writes no node number for a negative one, so -1 means the key is
                   // absent. The next element uses the same trick to leave room for a text under
                   // that key.
                   storeElement(at(3), "no node", "Alpha Guide", "alpha.vhs", -1);
                   storeElement(at(4), "node a text", "Alpha Guide", "alpha.vhs", -1);
                   vresourceSetString(at(4), N("Node Number"), "2", 1);
                   storeElement(at(5), "path a text", "Alpha Guide", nullptr, 0);
                   vresourceSetString(at(5), N("Document Path"), "alpha.vhs", 9);
                   storeElement(at(6), "path not a path", "Alpha Guide", nullptr, 0);
                   // The value has the type of a stored path, a dictionary, but contains just a
                   // version number, so no path can be made from it.
                   vresourceSetInteger(vresourceCreate(at(6), N("Document Path"), vresDICTIONARY), N("Version"), 1);
                   vresourceSetInteger(at(7), N("Entry Name"), 7);
                 },
                 {"B0"}}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST_F(BookmarkTable, ASecondReadReplacesTheTableAndTheMenus) {
  storeWhole(userDict(), 4);
  bookmarkLoad();
  hclientContext *a = client("alpha.vhs");
  browserDialog *w = showing(a, 0);
  // The window was opened with four bookmarks in its menu. The shorter array makes leftovers show,
  // both in the table and in that open menu.
  storeWhole(userDict(), 2);
  bookmarkLoad();
  EXPECT_EQ(entryNames(), (std::vector<std::string>{"B0", "B1"}));
  EXPECT_EQ(menuTitles(w), entryNames());
  EXPECT_EQ(bookmarkGetCursor(), 2);
}

TEST_F(BookmarkTable, WithTenReadTheNextBookmarkTakesSlotZero) {
  storeWhole(userDict(), 10);
  bookmarkLoad();
  hclientContext *a = client("alpha.vhs");
  browserDialog *w = showing(a, 3);
  EXPECT_EQ(menuTitles(w).size(), 10u);
  // Ten read leave the cursor at 0, so Reference replaces B0 and B1 stays where it was.
  browserAddBookmark(w);
  EXPECT_EQ(bookmarkGetCount(), 10);
  EXPECT_EQ(entryNames().front(), "Reference");
  EXPECT_EQ(entryNames()[1], "B1");
  EXPECT_EQ(bookmarkGetCursor(), 1);
}

// An added bookmark is on disk at once, not only at a clean exit: a crash
// right after the add keeps it.
TEST_F(BookmarkTable, AnAddedBookmarkReachesTheFileOnDiskAtOnce) {
  hclientContext *a = client("alpha.vhs");
  browserDialog *w = showing(a, 1);
  EXPECT_TRUE(diskNames().empty());
  browserAddBookmark(w);
  // diskNames() opens the file afresh, and nothing runs between the add and this read, so the
  // write must have happened inside browserAddBookmark().
  EXPECT_EQ(diskNames(), std::vector<std::string>{"Setup"});
  addEach(w, {3});
  EXPECT_EQ(diskNames(), (std::vector<std::string>{"Setup", "Reference"}));
}

TEST_F(BookmarkTable, SavingReplacesTheWholeArrayInTheUserDictionary) {
  storeWhole(userDict(), 12);
  bookmarkLoad();
  hclientContext *a = client("alpha.vhs");
  browserDialog *w = showing(a, 1);
  // Twelve are stored but ten are read, so the cursor is at 0 and Setup takes the place of B0. The
  // save that follows has just the table's ten to write.
  browserAddBookmark(w);
  std::vector<std::string> expected = {"Setup", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9"};
  EXPECT_EQ(storedNames(userDict()), expected) << "ten elements: the two past them are gone";
  // What was written reads back the same.
  bookmarkShutdown();
  bookmarkLoad();
  EXPECT_EQ(entryNames(), expected);
  // B0 was stored with node 0 and Setup is node 1, so this tells the new entry's number from the
  // replaced one's.
  EXPECT_EQ(bookmarkGetEntry(0)->nodeNumber, 1);
}

}  // namespace
