// The table of contents' commands and owner: opening a topic in the owner
// window or in a new window beside the dialog (by command and by double
// click, a modifier choosing the new window), Search over the chosen
// documents or all of them, Preferences placed beside the dialog, Close
// Window hiding the dialog for the next show; one dialog that the last
// window asking takes over, destroyed when its owner closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource/prefs/vpref.h"
#include "runtime/vscribe.h"
#include "server/tests/dialogs/toc_fixture.h"

namespace {

using namespace toctest;
using Rows = std::vector<std::string>;

class TocCommands : public TocTest {
 protected:
  // The client's windows other than these.
  static std::vector<browserDialog *> othersOf(hclientContext *c, std::vector<browserDialog *> known) {
    std::vector<browserDialog *> out;
    for (int32_t i = 0; i < c->windowCount; ++i)
      if (std::find(known.begin(), known.end(), c->windows[i]) == known.end()) out.push_back(c->windows[i]);
    return out;
  }
};

TEST_F(TocCommands, OpenTopicShowsTheChosenTopicInTheOwner) {
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 0, 0);
  indexDialog *d = show(c, w);
  clickRow(d, d->entryList, 3);
  EXPECT_EQ(issue(d, "Open Topic"), 1);
  dialogtest::settle();
  EXPECT_EQ(nodeTitle(w), "Reference");
  EXPECT_EQ(w->historyCount, 1);  // shown with the record flag
  EXPECT_FALSE(vwindowIsBlocked(vdialogWindow(&d->dialog)));
  EXPECT_TRUE(othersOf(c, {w}).empty());
}

TEST_F(TocCommands, OpenTopicInNewWindowOpensBesideTheDialog) {
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 0, 0);
  indexDialog *d = show(c, w);
  clickRow(d, d->entryList, 4);
  EXPECT_EQ(issue(d, "Open Topic in New Window"), 1);
  dialogtest::settle();
  std::vector<browserDialog *> made = othersOf(c, {w});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(nodeTitle(made[0]), "Welcome");
  EXPECT_TRUE(vwindowIsOpen(browserWindowOf(made[0])));
  // Placed beside the dialog as the server places windows.
  const vrect *got = vwindowGetRect(browserWindowOf(made[0]));
  const vrect fresh = *vwindowGetRect(browserWindowOf(hclientGetWindow(c, 0)));  // where a new window starts
  const vrect expected =
      servertest::placedBeside(browserWindowOf(made[0]), fresh, vwindowGetRect(vdialogWindow(&d->dialog)));
  EXPECT_EQ(got->x, expected.x);
  EXPECT_EQ(got->y, expected.y);
  EXPECT_NE(got->x, fresh.x);
  EXPECT_EQ(nodeTitle(w), "Intro");
  EXPECT_EQ(d->owner, w);
}

TEST_F(TocCommands, ADoubleClickOpensTheTopicWhereTheModifierSays) {
  struct Case {
    const char *name;
    UINT key;  // 0: none
    bool newWindow;
  };
  for (Case k : {Case{"plain", 0, false}, Case{"shift", VK_SHIFT, true}, Case{"control", VK_CONTROL, true}}) {
    SCOPED_TRACE(k.name);
    hclientContext *c = standard();
    browserDialog *w = showing(c, 1, 0, 0);
    indexDialog *d = show(c, w);
    clickRow(d, d->entryList, 1);  // chosen first, so the modifier's own meaning leaves it chosen
    EXPECT_EQ(othersOf(c, {w}).size(), 0u);
    EXPECT_EQ(nodeTitle(w), "Intro");
    if (k.key) platformTestKey(k.key, true);
    POINT p = rowPoint(d->entryList, 1);
    POINT s = dialogtest::windowToScreen(vdialogWindow(&d->dialog), p.x, p.y);
    platformTestMouseMove(s.x, s.y);
    for (int i = 0; i < 2; ++i) {
      platformTestMouseButton(0, true);
      platformTestMouseButton(0, false);
    }
    if (k.key) platformTestKey(k.key, false);
    dialogtest::settle();
    std::vector<browserDialog *> made = othersOf(c, {w});
    if (k.newWindow) {
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(nodeTitle(made[0]), "Setup");
      EXPECT_EQ(nodeTitle(w), "Intro");
    } else {
      EXPECT_TRUE(made.empty());
      EXPECT_EQ(nodeTitle(w), "Setup");
    }
    // A single click afterwards opens nothing more.
    clickRow(d, d->entryList, 3);
    EXPECT_EQ(othersOf(c, {w}).size(), made.size());
    tocShutdown();
    hclientDestroy(c);
    dialogtest::settle();
  }
}

TEST_F(TocCommands, SearchCoversTheChosenDocumentsOrAll) {
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 0, 0);
  indexDialog *d = show(c, w);
  // Both chosen (as shown).
  EXPECT_EQ(issue(d, "Search"), 1);
  // One chosen.
  clickRow(d, d->docSets, 1);
  EXPECT_EQ(issue(d, "Search"), 1);
  // None chosen: every document of the client.
  platformTestKey(VK_CONTROL, true);
  clickRow(d, d->docSets, 1);
  platformTestKey(VK_CONTROL, false);
  ASSERT_EQ(selected(d->docSets), Rows{});
  EXPECT_EQ(issue(d, "Search"), 1);
  ASSERT_EQ(searches().size(), 3u);
  EXPECT_EQ(searches()[0].titles, (Rows{"Alpha Guide", "Beta Notes"}));
  EXPECT_EQ(searches()[1].titles, (Rows{"Beta Notes"}));
  EXPECT_EQ(searches()[2].titles, (Rows{"Alpha Guide", "Beta Notes"}));
  for (const SearchCall &call : searches()) {
    EXPECT_EQ(call.window, w);
    EXPECT_EQ(call.client, c);
  }
}

TEST_F(TocCommands, PreferencesArePlacedBesideTheDialogWhenClosed) {
  hclientContext *c = standard();
  indexDialog *d = show(c, showing(c, 1, 0, 0));
  EXPECT_EQ(issue(d, "Preferences"), 1);
  dialogtest::settle();
  vdialog *p = preferencesDialog();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(vwindowIsOpen(vdialogWindow(p)));
  const vrect size{0, 0, 200, 150};
  const vrect expected = servertest::placedBeside(vdialogWindow(p), size, vwindowGetRect(vdialogWindow(&d->dialog)));
  EXPECT_EQ(vwindowGetRect(vdialogWindow(p))->x, expected.x);
  EXPECT_EQ(vwindowGetRect(vdialogWindow(p))->y, expected.y);
  // Open already: left where it is.
  const vrect moved{5, 5, 200, 150};
  vwindowSetRect(vdialogWindow(p), &moved);
  EXPECT_EQ(issue(d, "Preferences"), 1);
  dialogtest::settle();
  EXPECT_EQ(vwindowGetRect(vdialogWindow(p))->x, 5);
}

TEST_F(TocCommands, CloseWindowHidesTheDialogForTheNextShow) {
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 0, 0);
  indexDialog *d = show(c, w);
  EXPECT_EQ(issue(d, "Close Window"), 1);
  dialogtest::settle();
  EXPECT_FALSE(vwindowIsOpen(vdialogWindow(&d->dialog)));
  EXPECT_EQ(tocGetDialog(), d);
  EXPECT_EQ(show(c, w), d);
  EXPECT_TRUE(vwindowIsOpen(vdialogWindow(&d->dialog)));
}

// Closing the dialog hands the activation back to the help window under
// it, whose keys work at once: Ctrl+F opens Search without a click first.
TEST_F(TocCommands, AfterCloseWindowTheHelpWindowTakesTheKeysAgain) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeLiteral("control"));
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 0, 0);
  HWND browser = nativetest::hwndOf(browserWindowOf(w));
  SetFocus(browser);
  indexDialog *d = show(c, w);
  ASSERT_EQ(GetActiveWindow(), nativetest::hwndOf(vdialogWindow(&d->dialog)));
  EXPECT_EQ(issue(d, "Close Window"), 1);
  dialogtest::settle();
  EXPECT_EQ(GetActiveWindow(), browser);
  EXPECT_EQ(GetFocus(), browser);
  platformTestKey(VK_CONTROL, true);
  platformTestKey('F', true);
  platformTestKey('F', false);
  platformTestKey(VK_CONTROL, false);
  dialogtest::settle();
  ASSERT_EQ(searches().size(), 1u);
  EXPECT_EQ(searches()[0].window, w);
}

TEST_F(TocCommands, TheButtonsIssueTheCommandsAndFollowTheirStates) {
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 0, 0);
  indexDialog *d = show(c, w);
  vdialogItemList *items = vdialogGetItemList(&d->dialog);
  vdialogItem *open = nullptr;
  for (int i = 0; i < vdialogItemListCount(items); ++i) {
    vdialogItem *item = vdialogItemListItemAt(items, i);
    if (vobjectGetTag(vdialogItemObject(item)) == N("Open Topic")) open = item;
  }
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(vdialogItemIsEnabled(open));
  clickRow(d, d->entryList, 2);
  const vrect *r = vdialogItemGetRect(open);
  POINT s = dialogtest::windowToScreen(vdialogWindow(&d->dialog), r->x + r->width / 2, r->y + r->height / 2);
  platformTestClick(s.x, s.y);
  dialogtest::settle();
  EXPECT_EQ(nodeTitle(w), "Printing");
  // No topic chosen: the button is disabled.
  clickRow(d, d->docSets, 1);
  EXPECT_FALSE(vdialogItemIsEnabled(open));
}

TEST_F(TocCommands, ASecondWindowTakesTheDialogOver) {
  hclientContext *c = standard();
  browserDialog *first = showing(c, 1, 0, 0);
  browserDialog *second = showing(c, 2, 1, 0);
  indexDialog *d = show(c, first);
  clickRow(d, d->docSets, 0);  // Alpha Guide only
  EXPECT_EQ(show(c, second), d);
  EXPECT_EQ(d->owner, second);
  // The domain made afresh: every document, the second window's topic.
  EXPECT_EQ(selected(d->docSets), (Rows{"Alpha Guide", "Beta Notes"}));
  EXPECT_EQ(selected(d->entryList), (Rows{"1  Welcome"}));
  // The first window's close leaves the dialog alone.
  vwindowClose(browserWindowOf(first));
  dialogtest::settle();
  EXPECT_EQ(tocGetDialog(), d);
  EXPECT_TRUE(vwindowIsOpen(vdialogWindow(&d->dialog)));
  // Another client's window takes it too, with that client's documents.
  hclientContext *other = client({{"Only", write(kBeta, "only")}});
  EXPECT_EQ(show(other, showing(other, 1, 0, 0)), d);
  EXPECT_EQ(d->client, other);
  EXPECT_EQ(rows(d->docSets), (Rows{"Only"}));
}

TEST_F(TocCommands, TheOwnersCloseDestroysTheDialog) {
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 0, 0);
  indexDialog *d = show(c, w);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(hdomainCountDomains(), 1u);
  vwindowClose(browserWindowOf(w));
  dialogtest::settle();
  EXPECT_EQ(tocGetDialog(), nullptr);
  EXPECT_EQ(hdomainCountDomains(), 0u);
  // The next show loads a new one.
  browserDialog *again = showing(c, 2, 0, 1);
  indexDialog *fresh = show(c, again);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->owner, again);
  EXPECT_EQ(selected(fresh->entryList), (Rows{"1.1  Setup"}));
}

TEST_F(TocCommands, TheSharedWindowsFormerClientGoneLeavesTheDialogEmpty) {
  // The shared window shows another client's topic when the contents open
  // for the first one; that client asks for the window again, and the first
  // one goes with its documents: the window, which never showed them, and
  // the dialog stay.
  hclientContext *a = standard();
  hclientContext *b = client({{"Only", write(kBeta, "only")}});
  browserDialog *shared = showing(b, -1, 0, 0);
  indexDialog *d = show(a, shared);
  ASSERT_EQ(hclientGetWindow(b, -1), shared);
  hclientDestroy(a);
  dialogtest::settle();
  ASSERT_EQ(tocGetDialog(), d);
  // Nothing the dialog offers reaches the gone client's documents.
  clickRow(d, d->docSets, 1);
  EXPECT_EQ(rows(d->docSets), Rows{});
  EXPECT_EQ(rows(d->entryList), Rows{});
  for (const char *command : {"Open Topic", "Open Topic in New Window", "Search"}) EXPECT_EQ(issue(d, command), 1);
  EXPECT_TRUE(searches().empty());
  EXPECT_EQ(hdomainCountDomains(), 0u);
  // The window asking again fills it for its client now.
  EXPECT_EQ(show(b, showing(b, -1, 0, 0)), d);
  EXPECT_EQ(rows(d->docSets), (Rows{"Only"}));
  EXPECT_EQ(rows(d->entryList), (Rows{"1  Welcome"}));
}

TEST_F(TocCommands, ShutdownWithTheDestructionStillPendingDestroysOnce) {
  hclientContext *c = standard();
  browserDialog *w = showing(c, 1, 0, 0);
  show(c, w);
  vwindowClose(browserWindowOf(w));  // the dialog's destruction posted, not run
  tocShutdown();
  EXPECT_EQ(hdomainCountDomains(), 0u);
  dialogtest::settle();
  EXPECT_EQ(tocGetDialog(), nullptr);
}

}  // namespace
