// Browser windows: loading from "Browser", stepping through topics at the
// ends of a document, going back through the history (its trim at 300
// entries, what is and is not recorded), titles with and without a client
// name, close hooks, the Section Popup, Copy following the selection, and
// command states kept per window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <string>
#include <vector>

#include "dialog/control/vcontrol.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "runtime/tests/support/runtime_test.h"
#include "server/tests/browser/browser_fixture.h"

namespace {

using namespace browsertest;

using BrowserWindow = BrowserTest;
using servertest::R;

TEST_F(BrowserWindow, ALoadedWindowFindsItsItemsAndShowsNothing) {
  browserDialog *w = window();
  ASSERT_NE(w->helpView, nullptr);
  ASSERT_NE(w->sectionPopup, nullptr);
  ASSERT_NE(w->bookmarkMenu, nullptr);
  EXPECT_EQ(w->nodeIndex, -1);
  EXPECT_EQ(w->document, nullptr);
  EXPECT_EQ(w->historyCount, 0);
  EXPECT_EQ(w->historyCapacity, 10);
  EXPECT_FALSE(vwindowIsOpen(browserWindowOf(w)));
  // The Section Popup's menu knows its window.
  EXPECT_EQ(vmenuWindow(vcontrolOptionMenuGetMenu(w->sectionPopup))->data, w);
  for (const char *name : {"Next Topic", "Previous Topic", "Go Back", "Copy"}) EXPECT_EQ(state(w, name), "Disabled");
}

// A new window keeps the distance from the screen's top edge that the
// stored dialog gives it on 800 x 600, whatever the screen's height (it was
// once as far from the bottom edge, low on a tall screen), but never goes
// below the bottom.
struct ScreenCase {
  const char *screen;
  int16_t height;
  int16_t y;
};
class BrowserOnAScreen : public BrowserTest, public testing::WithParamInterface<ScreenCase> {
 protected:
  void SetUp() override {
    // Read once per process, before the screen is first asked for.
    ::setenv("NEMBRA_SCREEN", GetParam().screen, 1);
    BrowserTest::SetUp();
  }
};

TEST_P(BrowserOnAScreen, ANewWindowKeepsItsPlaceFromTheTop) {
  ASSERT_EQ(vwindowGetRect(vwindowGetRoot())->height, GetParam().height);
  const vrect *r = vwindowGetRect(browserWindowOf(window()));
  EXPECT_EQ(r->x, 120);
  EXPECT_EQ(r->y, GetParam().y);
  EXPECT_EQ(r->height, 440);
}

INSTANTIATE_TEST_SUITE_P(Screens, BrowserOnAScreen,
                         testing::Values(ScreenCase{"800x600", 600, 101}, ScreenCase{"1024x768", 768, 269},
                                         ScreenCase{"1280x1024", 1024, 525}, ScreenCase{"640x480", 480, 0}),
                         [](const testing::TestParamInfo<ScreenCase> &info) { return "h" + std::to_string(info.param.height); });

// The item list's spring solution: the Help View takes all the window's
// growth and shrink (the text re-wrapped to its width), the Section Popup
// keeps its size and its place under the top edge, and the window does not
// shrink below the smallest size the solution allows (the popup's row and
// the column of items above the view).
TEST_F(BrowserWindow, TheHelpViewFollowsTheWindowsSizeDownToItsMinimum) {
  std::string source = "@document Long\n@topic 1 long Long\n";
  for (int i = 0; i < 120; ++i) source += "word" + std::to_string(i % 10) + " ";
  browserDialog *w = showing(document((source + "\n").c_str(), "long"), 0);
  vwindow *window = browserWindowOf(w);
  vdialogItem *view = &w->helpView->view.item;
  vdialogItem *popup = vcontrolOptionMenuItem(w->sectionPopup);
  vtext *text = w->helpView->view.text;
  auto lines = [&] { return vtextGetLineOfPosition(text, text->length) + 1; };
  ASSERT_EQ(view->rect, R(10, 10, 500, 362)) << "the stored layout at the stored size";
  const int16_t minWidth = window->minSize.width, minHeight = window->minSize.height;
  EXPECT_EQ(minWidth, 330) << "the Section Popup's row";
  EXPECT_GT(minHeight, 10 + 8 + 26 + 10 + 24);
  EXPECT_LT(minHeight, 440);
  const int32_t stored = lines();

  const struct {
    const char *what;
    int16_t width, height;  // asked for
  } cases[] = {
      {"larger", 700, 560}, {"smaller", 400, 300}, {"below the minimum", 100, 50}, {"back", 520, 440}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    vrect asked = *vwindowGetRect(window);
    asked.width = c.width;
    asked.height = c.height;
    vwindowSetRect(window, &asked);
    dialogtest::settle();
    const vrect got = *vwindowGetRect(window);
    EXPECT_EQ(got.width, std::max(c.width, minWidth));
    EXPECT_EQ(got.height, std::max(c.height, minHeight));
    EXPECT_EQ(view->rect, R(10, 10, got.width - 20, got.height - 78));
    EXPECT_EQ(popup->rect, R(10, got.height - 60, 320, 26));
    if (got.width > 520) {
      EXPECT_LT(lines(), stored) << "wider: fewer lines";
    } else if (got.width < 520) {
      EXPECT_GT(lines(), stored) << "narrower: re-wrapped into more lines";
    } else {
      EXPECT_EQ(lines(), stored);
    }
  }
}

TEST_F(BrowserWindow, NextAndPreviousStepThroughTheNodesAndStopAtTheEnds) {
  helpdocDocument *d = alpha();
  const struct {
    int from;
    const char *command;
    int to;
    const char *previous, *next;
  } cases[] = {
      {0, "Next Topic", 1, "Enabled", "Enabled"},      {2, "Next Topic", 3, "Enabled", "Disabled"},
      {3, "Next Topic", 3, "Enabled", "Disabled"},     {1, "Previous Topic", 0, "Disabled", "Enabled"},
      {0, "Previous Topic", 0, "Disabled", "Enabled"},
  };
  for (const auto &c : cases) {
    browserDialog *w = showing(d, c.from);
    EXPECT_EQ(issue(w, c.command), 1);
    EXPECT_EQ(w->nodeIndex, c.to) << c.command << " from " << c.from;
    EXPECT_EQ(state(w, "Previous Topic"), c.previous) << c.command << " from " << c.from;
    EXPECT_EQ(state(w, "Next Topic"), c.next) << c.command << " from " << c.from;
  }
}

TEST_F(BrowserWindow, TheTitleJoinsTheClientNameAndTheTopic) {
  helpdocDocument *d = alpha();
  browserDialog *named = showing(d, 0);
  EXPECT_EQ(title(named), "Intro");
  vstrGuard app(vstrFromBytes("App", 3));
  browserSetClientName(named, app.get());
  EXPECT_EQ(title(named), "App: Intro");
  issue(named, "Next Topic");
  EXPECT_EQ(title(named), "App: Setup");
  browserSetClientNameScribe(named, nullptr);
  EXPECT_EQ(title(named), "Setup");
  // A window that shows nothing keeps its title when named.
  browserDialog *empty = window();
  browserSetClientNameScribe(empty, vscribeLiteral("App"));
  EXPECT_EQ(title(empty), "Help");
}

std::vector<int> &hookLog() {
  static auto *log = new std::vector<int>;
  return *log;
}
void hook1(browserDialog *) { hookLog().push_back(1); }
void hook2(browserDialog *) { hookLog().push_back(2); }
void hook3(browserDialog *) { hookLog().push_back(3); }

TEST_F(BrowserWindow, CloseHooksRunInOrderOnceAfterRemovingTheFirst) {
  helpdocDocument *d = alpha();
  browserDialog *w = showing(d, 0);
  hookLog().clear();
  browserAddCloseHook(w, hook1);
  browserAddCloseHook(w, hook2);
  browserAddCloseHook(w, hook3);
  browserAddCloseHook(w, hook1);
  // The first of two installations goes.
  browserRemoveCloseHook(w, hook1);
  EXPECT_EQ(w->closeHookCount, 3);
  auto raised = raisedWithMessage([&] { browserRemoveCloseHook(w, [](browserDialog *) {}); });
  EXPECT_EQ(raised.first, &vexArgClass);
  EXPECT_EQ(raised.second, "the notify wasn't installed");
  EXPECT_EQ(w->closeHookCount, 3);

  EXPECT_EQ(issue(w, "Close"), 1);
  EXPECT_EQ(hookLog(), (std::vector<int>{2, 3, 1}));
  EXPECT_FALSE(vwindowIsOpen(browserWindowOf(w)));
  // Gone from the list at once, destroyed once the event is done.
  EXPECT_FALSE(isLive(w));
  dialogtest::settle();
  EXPECT_EQ(hookLog().size(), 3u);
}

TEST_F(BrowserWindow, AFullHistoryDropsItsTenOldestAndGoBackReturnsNewestFirst) {
  helpdocDocument *d = alpha();
  browserDialog *w = showing(d, 0);
  // 300 recorded changes: each leaves node i % 4 for node (i + 1) % 4.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(browserShowNodeIndex(w, d, (i + 1) % 4, 0), 1);
  EXPECT_EQ(w->historyCount, 300);
  EXPECT_EQ(w->historyCapacity, 300);
  ASSERT_EQ(browserShowNodeIndex(w, d, 1, 0), 1);  // from node 0 (300 % 4)
  EXPECT_EQ(w->historyCount, 291);
  EXPECT_EQ(w->historyCapacity, 300);
  // The oldest kept entry is the 11th recorded: it left node 10 % 4.
  EXPECT_EQ(w->history[0].nodeIndex, 2);
  EXPECT_EQ(w->history[290].nodeIndex, 0);

  // Go Back: the topics in reverse order of viewing, nothing recorded.
  const int expected[] = {0, 3, 2, 1, 0};
  for (int want : expected) {
    EXPECT_EQ(issue(w, "Go Back"), 1);
    EXPECT_EQ(w->nodeIndex, want);
  }
  EXPECT_EQ(w->historyCount, 286);
}

TEST_F(BrowserWindow, WhatTheHistoryRecords) {
  helpdocDocument *d = alpha();
  const struct {
    const char *what;
    int mode;
    int flags;
    int target;
    int recorded;
  } cases[] = {
      {"the topic already shown", 0, browserSHOW_RECORD, 0, 0},
      {"a change, history setting 0", 0, 0, 1, 1},
      {"Go Back's flag", 0, browserSHOW_NO_RECORD, 1, 0},
      {"Next Topic, history setting 1", 1, 0, 1, 0},
      {"a link, history setting 1", 1, browserSHOW_RECORD, 1, 1},
  };
  for (const auto &c : cases) {
    browserSetHistoryMode(c.mode);
    browserDialog *w = showing(d, 0);
    EXPECT_EQ(browserShowNodeIndex(w, d, c.target, c.flags), 1) << c.what;
    EXPECT_EQ(w->historyCount, c.recorded) << c.what;
    EXPECT_EQ(w->nodeIndex, c.target) << c.what;
    EXPECT_TRUE(vwindowIsOpen(browserWindowOf(w))) << c.what;
  }
  browserSetHistoryMode(1);
  browserDialog *w = showing(d, 0);
  issue(w, "Next Topic");
  EXPECT_EQ(w->historyCount, 0);
  EXPECT_EQ(state(w, "Go Back"), "Disabled");
  browserSetHistoryMode(0);
  issue(w, "Next Topic");
  EXPECT_EQ(w->historyCount, 1);
  EXPECT_EQ(state(w, "Go Back"), "Enabled");
  issue(w, "Go Back");
  EXPECT_EQ(w->nodeIndex, 1);
  EXPECT_EQ(w->historyCount, 0);
  // With the history empty Go Back does nothing.
  EXPECT_EQ(issue(w, "Go Back"), 1);
  EXPECT_EQ(w->nodeIndex, 1);
}

TEST_F(BrowserWindow, ShowNodeIndexRefusesIndexesOutsideTheDocument) {
  helpdocDocument *d = alpha();
  browserDialog *w = showing(d, 1);
  for (int index : {-1, 4, 1000}) {
    EXPECT_EQ(browserShowNodeIndex(w, d, index, browserSHOW_RECORD), 0) << index;
    EXPECT_EQ(w->nodeIndex, 1);
  }
  EXPECT_EQ(browserShowNodeIndex(w, d, 3, browserSHOW_RECORD), 1);
}

std::vector<std::string> sections(browserDialog *w, int *value) {
  vmenu *menu = vcontrolOptionMenuGetMenu(w->sectionPopup);
  std::vector<std::string> titles;
  for (int i = 0; i < vmenuGetItemCount(menu); ++i) titles.push_back(vmenuGetItemAt(menu, i)->title);
  *value = vcontrolOptionMenuControl(w->sectionPopup)->value;
  return titles;
}

TEST_F(BrowserWindow, TheSectionPopupListsAncestorsTheNodeAndItsChildren) {
  helpdocDocument *d = alpha();
  const struct {
    int node;
    std::vector<std::string> titles;
    int chosen;
  } cases[] = {
      {0, {"Intro", "Setup", "Printing"}, 0},
      {2, {"Intro", "Printing"}, 1},
      {3, {"Reference"}, 0},
  };
  for (const auto &c : cases) {
    browserDialog *w = showing(d, c.node);
    int value = -1;
    EXPECT_EQ(sections(w, &value), c.titles) << c.node;
    EXPECT_EQ(value, c.chosen) << c.node;
    EXPECT_EQ(vcontrolOptionMenuControl(w->sectionPopup)->max, static_cast<int>(c.titles.size()) - 1);
  }
  // Choosing a child shows it, recorded.
  browserSetHistoryMode(1);
  browserDialog *w = showing(d, 0);
  vmenu *menu = vcontrolOptionMenuGetMenu(w->sectionPopup);
  vmenuItem *printing = vmenuGetItemAt(menu, 2);
  printing->notify(printing, nullptr);
  EXPECT_EQ(nodeTitle(w), "Printing");
  EXPECT_EQ(w->historyCount, 1);
  dialogtest::settle();
  int value = -1;
  EXPECT_EQ(sections(w, &value), (std::vector<std::string>{"Intro", "Printing"}));
  browserSetHistoryMode(0);
}

TEST_F(BrowserWindow, CopyFollowsTheSelection) {
  helpdocDocument *d = alpha();
  browserDialog *w = showing(d, 0);
  vtextview *v = &w->helpView->view;
  EXPECT_EQ(state(w, "Copy"), "Disabled");
  vtextSetSelectionRange(v->text, v->selection, 0, 7);
  dialogtest::settle();
  EXPECT_EQ(state(w, "Copy"), "Enabled");
  vtextSetSelectionRange(v->text, v->selection, 3, 3);
  dialogtest::settle();
  EXPECT_EQ(state(w, "Copy"), "Disabled");
  // A new topic starts with nothing to copy.
  vtextSetSelectionRange(v->text, v->selection, 0, 7);
  issue(w, "Next Topic");
  EXPECT_EQ(state(w, "Copy"), "Disabled");
}

TEST_F(BrowserWindow, TwoWindowsKeepTheirOwnCommandStates) {
  helpdocDocument *d = alpha();
  browserDialog *first = showing(d, 0);
  browserDialog *last = showing(d, 3);
  issue(last, "Previous Topic");
  const struct {
    browserDialog *w;
    const char *previous, *next, *back;
  } cases[] = {{first, "Disabled", "Enabled", "Disabled"}, {last, "Enabled", "Enabled", "Enabled"}};
  for (const auto &c : cases) {
    EXPECT_EQ(state(c.w, "Previous Topic"), c.previous);
    EXPECT_EQ(state(c.w, "Next Topic"), c.next);
    EXPECT_EQ(state(c.w, "Go Back"), c.back);
    // What the window's items see when they look the state up.
    EXPECT_EQ(vobjectLookupCommand(browserObjectOf(c.w), N("State"), N("Previous Topic")), N(c.previous));
    EXPECT_EQ(vobjectLookupCommand(browserObjectOf(c.w), N("State"), N("Go Back")), N(c.back));
  }
}

TEST_F(BrowserWindow, WindowsListedUntilTheyCloseOrAreForgotten) {
  helpdocDocument *d = alpha();
  const int before = browserCountWindows();
  browserDialog *a = showing(d, 0);
  browserDialog *b = showing(d, 1);
  EXPECT_EQ(browserCountWindows(), before + 2);
  browserForgetWindow(a);
  EXPECT_FALSE(isLive(a));
  EXPECT_TRUE(isLive(b));
  vwindowClose(browserWindowOf(b));
  EXPECT_EQ(browserCountWindows(), before);
  dialogtest::settle();
  vdialogDestroy(browserDialogOf(a));
}

}  // namespace

namespace {

using namespace browsertest;

// However a closed window goes (closed twice, or destroyed before its
// destruction comes), it is destroyed once, and nothing else with it.
TEST_F(BrowserTest, AClosedWindowIsDestroyedOnce) {
  helpdocDocument *d = alpha();
  const int before = destroyed();
  browserDialog *twice = showing(d, 0);
  vwindowClose(browserWindowOf(twice));
  vwindowOpen(browserWindowOf(twice));
  vwindowClose(browserWindowOf(twice));
  browserDialog *early = showing(d, 1);
  vwindowClose(browserWindowOf(early));
  vdialogDestroy(browserDialogOf(early));
  // A new window may take the memory of the one destroyed early.
  browserDialog *fresh = window();
  dialogtest::runMainFor(3000);
  EXPECT_EQ(destroyed(), before + 2);
  EXPECT_TRUE(isLive(fresh));
  EXPECT_EQ(browserCountWindows(), 1);
}

}  // namespace
