// The request workers without a session: Open File, Switch Keyword,
// Switch Nested Contexts, Open TOC, Close Window and Client Info on client
// contexts, with their results, the windows they leave and the files they
// close.
#include "platform/testing.h"
#include "runtime/vevent_testing.h"
#include "server/dialogs/hsearch.h"
#include "server/dialogs/toc.h"
#include "server/resource/helpsrv.h"
#include "server/tests/service/service_fixture.h"

namespace {

using namespace servicetest;

class Workers : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    start();
  }
};

// The first window of a client made after `before` clients existed.
browserDialog *onlyWindowOfNewestClient() {
  hclientIterator iterator;
  hclientIterate(&iterator);
  hclientContext *last = nullptr;
  while (hclientNext(&iterator)) last = iterator.current;
  return last && last->windowCount > 0 ? last->windows[0] : nullptr;
}

TEST_F(Workers, OpenFileAnswersTwoAndShowsTheFirstTopicOnlyForASetWithFlagZero) {
  struct Case {
    const char *name;
    std::string file;
    int32_t flag;
    vrect rect;
    uint16_t result;
    bool opensWindow;
  };
  const Case cases[] = {
      {"a set, flag 0", "both.vhs", 0, {100, 200, 50, 60}, 2, true},
      {"a document, flag 0", "guide.vhd", 0, {0, 0, 0, 0}, 2, true},
      {"a set, flag 1", "both.vhs", 1, {100, 200, 50, 60}, 0, false},
      {"a missing file", "missing.vhs", 0, {100, 200, 50, 60}, 0, false},
      {"a text file", "notes.txt", 0, {100, 200, 50, 60}, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t clientsBefore = hclientCount();
    EXPECT_EQ(helpsrvOpenFile(nullptr, Path(c.file), c.flag, &c.rect), c.result);
    EXPECT_EQ(hclientCount(), clientsBefore + (c.opensWindow ? 1 : 0));
    if (c.opensWindow) {
      browserDialog *window = onlyWindowOfNewestClient();
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(isOpen(window));
      EXPECT_EQ(shownTitle(window), "Intro");
      EXPECT_EQ(browserGetWindowId(window), 0);
    }
  }
  // Only the two standalone clients hold files open: closing their windows
  // ends them and closes every file.
  while (hclientCount() > 0) vwindowClose(browserWindowOf(onlyWindowOfNewestClient()));
  expectAllClosed();
}

// A placement rectangle puts the window beside it, right of it where there
// is room; a rectangle without area places nothing.
TEST_F(Workers, OpenFilePlacesTheWindowRightOfAPlacementRectangleOnly) {
  const vrect flat{100, 200, 50, 0};
  ASSERT_EQ(helpsrvOpenFile(nullptr, Path("guide.vhd"), 0, &flat), 2);
  vrect unplaced = *vwindowGetRect(browserWindowOf(onlyWindowOfNewestClient()));
  vwindowClose(browserWindowOf(onlyWindowOfNewestClient()));

  const vrect anchor{100, 200, 50, 60};
  ASSERT_EQ(helpsrvOpenFile(nullptr, Path("guide.vhd"), 0, &anchor), 2);
  const vrect *placed = vwindowGetRect(browserWindowOf(onlyWindowOfNewestClient()));
  EXPECT_GE(placed->x, anchor.x + anchor.width);
  EXPECT_NE(placed->x, unplaced.x);
}

TEST_F(Workers, SwitchKeywordAnswersThreeThenTwoAndZeroWithoutLeavingAWindow) {
  hclientContext *client = clientOf("guide.vhs");
  const vrect rect{10, 10, 40, 40};
  struct Case {
    const char *name;
    int32_t id;
    const char *keyword;
    uint16_t result;
    bool navigator;  // open after the request (a failing one leaves it as it was)
    const char *shown;
  };
  const Case cases[] = {
      {"one match, new window", 5, "one", 3, false, "Intro"},
      {"one match again", 5, "one", 2, false, "Intro"},
      {"two matches in the open window", 5, "printing", 2, true, "Intro"},
      {"two matches, new window", 6, "printing", 3, true, "Intro"},
      {"no match, new id", 9, "nothing", 0, true, nullptr},
      {"no match, shown window", 5, "nothing", 0, true, "Intro"},
      {"one match closes the navigator", 5, "one", 2, false, "Intro"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(helpsrvSwitchKeyword(client, c.id, c.keyword, &rect), c.result);
    EXPECT_EQ(hsearchGetNavigator() != nullptr, c.navigator);
    if (c.shown) {
      EXPECT_EQ(shownTitle(hclientGetWindow(client, c.id)), c.shown);
    }
  }
  // The failing request for id 9 left no window behind.
  EXPECT_EQ(client->windowCount, 2);
  for (int32_t i = 0; i < client->windowCount; i++) EXPECT_NE(browserGetWindowId(client->windows[i]), 9);
}

TEST_F(Workers, SwitchKeywordWithoutDocumentsAnswersZero) {
  hclientContext *client = clientOf("");
  const vrect rect{10, 10, 40, 40};
  EXPECT_EQ(helpsrvSwitchKeyword(client, 3, "printing", &rect), 0);
  EXPECT_EQ(helpsrvSwitchKeyword(client, -1, "printing", &rect), 0);
  EXPECT_EQ(client->windowCount, 0);
  EXPECT_EQ(hclientGetSharedWindow(), nullptr);
  EXPECT_EQ(browserCountWindows(), 0);
}

TEST_F(Workers, NestedContextsTryTheJoinedNamesFromTheFullKeyDown) {
  hclientContext *client = clientOf("guide.vhs");
  struct Case {
    std::vector<std::string> names;
    const char *found;  // the node's title, or null
  };
  const Case cases[] = {
      {{"item", "dialog", "app"}, "App Dialog Item"},  // "appdialogitem"
      {{"other", "dialog", "app"}, "App Dialog"},      // then "appdialog"
      {{"x", "y", "app"}, "App"},                      // then "app"
      {{"app", "x"}, nullptr},                         // "xapp", then "x"
      {{"intro"}, "Intro"},
      {{}, nullptr},
  };
  for (const Case &c : cases) {
    std::vector<Str> held;
    std::vector<const vstr *> names;
    for (const std::string &name : c.names) held.emplace_back(name);
    for (const Str &name : held) names.push_back(name);
    std::string trace;
    for (const std::string &name : c.names) trace += name + " ";
    SCOPED_TRACE(trace);
    helpdocDocument *document = nullptr;
    helpdocNode *node =
        helpsrvFindNestedContext(client, static_cast<int32_t>(names.size()), names.data(), &document);
    if (!c.found) {
      EXPECT_EQ(node, nullptr);
      EXPECT_EQ(document, nullptr);
      continue;
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(text(node->title), c.found);
    EXPECT_EQ(text(document->title), "Service Guide");
  }
}

TEST_F(Workers, SwitchNestedContextsAnswersThreeTwoAndZero) {
  hclientContext *client = clientOf("guide.vhs");
  Str app("app"), dialog("dialog"), nothing("nothing");
  const vstr *appOnly[] = {app};
  const vstr *dialogApp[] = {dialog, app};
  const vstr *none[] = {nothing};
  const vrect rect{10, 10, 40, 40};
  EXPECT_EQ(helpsrvSwitchNestedContexts(client, 4, 1, appOnly, &rect), 3);
  EXPECT_EQ(shownTitle(hclientGetWindow(client, 4)), "App");
  EXPECT_EQ(helpsrvSwitchNestedContexts(client, 4, 2, dialogApp, &rect), 2);
  EXPECT_EQ(shownTitle(hclientGetWindow(client, 4)), "App Dialog");
  EXPECT_EQ(helpsrvSwitchNestedContexts(client, 8, 1, none, &rect), 0);
  EXPECT_EQ(helpsrvSwitchNestedContexts(client, 8, 0, nullptr, &rect), 0);
  EXPECT_EQ(client->windowCount, 1) << "the failing requests for id 8 left no window";
}

TEST_F(Workers, TheSameIdReusesItsWindowAndIdZeroMakesANewOneEveryTime) {
  hclientContext *client = clientOf("guide.vhs");
  Str app("app");
  const vstr *names[] = {app};
  const vrect rect{10, 10, 40, 40};
  EXPECT_EQ(helpsrvSwitchNestedContexts(client, 7, 1, names, &rect), 3);
  EXPECT_EQ(helpsrvSwitchNestedContexts(client, 7, 1, names, &rect), 2);
  EXPECT_EQ(client->windowCount, 1);
  EXPECT_EQ(helpsrvSwitchNestedContexts(client, 0, 1, names, &rect), 3);
  EXPECT_EQ(helpsrvSwitchNestedContexts(client, 0, 1, names, &rect), 3);
  EXPECT_EQ(client->windowCount, 3);
}

TEST_F(Workers, ClientInfoOfAnotherVersionRaisesAndKeepsTheSettings) {
  hclientContext *client = clientOf("guide.vhs");
  bool raised = !vexSucceeds([&] {
    helpsrvSetClientInfo(client, 255, "other", "/opt/other", here("both.vhs").c_str());
  });
  EXPECT_TRUE(raised);
  EXPECT_EQ(text(client->name), "reader");
  EXPECT_EQ(clienttest::documentNames(client), std::vector<std::string>{"Service Guide"});
}

TEST_F(Workers, ClientInfoWithAnEmptySetPathLeavesAFreshClientWithoutDocuments) {
  hclientContext *client = clientOf("");
  EXPECT_EQ(text(client->name), "reader");
  EXPECT_EQ(hclientGetDocumentCount(client), 0);
  EXPECT_EQ(client->docSetPath, nullptr);
  const vrect rect{10, 10, 40, 40};
  EXPECT_EQ(helpsrvSwitchKeyword(client, 1, "printing", &rect), 0);
}

TEST_F(Workers, OpenTOCOnAnUnshownWindowPlacesItLeftOfTheRectangle) {
  hclientContext *client = clientOf("guide.vhs");
  const vrect rect{400, 300, 50, 80};
  browserDialog *window = hclientGetWindow(client, 2);
  vrect before = *vwindowGetRect(browserWindowOf(window));
  helpsrvOpenTOC(client, 2, &rect);
  EXPECT_NE(tocGetDialog(), nullptr);
  EXPECT_FALSE(isOpen(window)) << "the table of contents opens; its window does not";
  // The window's own rectangle back, placed beside {x - 10, y, 1, height}.
  const vrect anchor{390, 300, 1, 80};
  const vrect expected = servertest::placedBeside(browserWindowOf(window), before, &anchor);
  const vrect *placed = vwindowGetRect(browserWindowOf(window));
  EXPECT_EQ(std::vector<int>({placed->x, placed->y, placed->width, placed->height}),
            std::vector<int>({expected.x, expected.y, expected.width, expected.height}));
}

TEST_F(Workers, CloseWindowOfAnUnknownIdMakesAndClosesOneAndTellsTheClient) {
  hclientContext *client = clientOf("guide.vhs");
  static std::vector<int> closed;
  closed.clear();
  hclientSetNotify(client, [](hclientContext *, int event, browserDialog *window) {
    if (event == hclientWINDOW_CLOSED) closed.push_back(browserGetWindowId(window));
  });
  // Such a window, and one a failing request made, goes at once, not a
  // second later with the windows that were shown: nothing waits in the
  // loop's queues for them.
  const int queued = _veventCountQueued();
  helpsrvCloseWindow(client, 12);
  EXPECT_EQ(closed, std::vector<int>{12});
  EXPECT_EQ(client->windowCount, 0);
  const vrect none{0, 0, 0, 0};
  EXPECT_EQ(helpsrvSwitchKeyword(client, 13, "nothing", &none), 0);
  EXPECT_EQ(_veventCountQueued(), queued);
}

}  // namespace

// Open File of one set, again and again, opens its files once: every
// window it makes reads the same two document files, far more windows than
// the resource files the server may hold open.
TEST_F(Workers, OpenFileOfOneSetAgainAndAgainOpensItsFilesOnce) {
  const vrect rect{100, 200, 50, 60};
  for (int attempt = 0; attempt < 70; ++attempt) {
    int32_t clientsBefore = hclientCount();
    ASSERT_EQ(helpsrvOpenFile(nullptr, Path("both.vhs"), 0, &rect), 2) << "attempt " << attempt;
    ASSERT_EQ(hclientCount(), clientsBefore + 1) << "attempt " << attempt;
  }
  EXPECT_EQ(vfsFileCountOpen(), openFiles + 2);
  while (hclientCount() > 0) vwindowClose(browserWindowOf(onlyWindowOfNewestClient()));
  expectAllClosed();
}

// Many clients of one set (sessions' contexts after their Client Info) are
// each answered: each Switch Keyword shows the topic in a new window, which
// the client then closes.
TEST_F(Workers, ManyClientsOfOneSetAreEachAnswered) {
  const vrect none{0, 0, 0, 0};
  std::vector<hclientContext *> clients;
  for (int i = 0; i < 140; ++i) clients.push_back(clientOf("guide.vhs"));
  EXPECT_EQ(vfsFileCountOpen(), openFiles + 1);
  for (size_t i = 0; i < clients.size(); ++i) {
    ASSERT_EQ(helpsrvSwitchKeyword(clients[i], 1, "one", &none), 3) << "client " << i;
    helpsrvCloseWindow(clients[i], 1);
  }
  for (hclientContext *client : clients) hclientDestroy(client);
  expectAllClosed();
}

// Clients of different files, more of them than the resource files the
// server may hold open: those whose documents could not be opened are told
// so by each request that needs them (Module/Limit, which their session
// answers as a failure, and a line on the error stream), never answered as
// if nothing matched; Open File of one more file fails alike and leaves no
// client. Once other clients are gone, the next request opens the
// documents and is answered.
TEST_F(Workers, PastTheFilesTheServerMayHoldOpenAClientIsToldAndLaterServed) {
  const vrect none{0, 0, 0, 0};
  constexpr int kFiles = 140;
  for (int i = 0; i < kFiles; ++i)
    clienttest::write("@document Own " + std::to_string(i) + "\n@topic 1 intro Intro\n@keywords one\nText.\n",
                      here("own" + std::to_string(i) + ".vhd"));
  clienttest::write("@document Extra\n@topic 1 intro Intro\nText.\n", here("extra.vhd"));
  std::vector<hclientContext *> served, refused;
  platformTestTakeDebuggerOutput();
  for (int i = 0; i < kFiles; ++i) {
    hclientContext *client = clientOf("own" + std::to_string(i) + ".vhd");
    uint16_t answer = 0;
    const vexClass *raised = raisedWithMessage([&] { answer = helpsrvSwitchKeyword(client, 1, "one", &none); }).first;
    if (raised) {
      EXPECT_EQ(raised, &vexModuleLimitClass) << "client " << i;
      EXPECT_EQ(hclientGetDocumentCount(client), 0) << "client " << i;
      refused.push_back(client);
      continue;
    }
    EXPECT_EQ(answer, 3) << "client " << i;
    helpsrvCloseWindow(client, 1);  // its documents, and so its file, stay with the client
    EXPECT_TRUE(refused.empty()) << "client " << i << " served after one was refused";
    served.push_back(client);
  }
  ASSERT_GT(served.size(), 100u);
  ASSERT_FALSE(refused.empty()) << "no limit met with " << kFiles << " files";
  hclientContext *waiting = refused.front();
  const std::string waitingFile = "own" + std::to_string(served.size()) + ".vhd";
  const std::string said = platformTestTakeDebuggerOutput();
  EXPECT_NE(said.find("the documents of client \"reader\" (" + here(waitingFile) +
                      ") could not all be opened: Too many resource files open.\n"),
            std::string::npos)
      << said;
  for (hclientContext *client : refused) {
    EXPECT_EQ(raisedWithMessage([&] { helpsrvSwitchNestedContexts(client, 2, 0, nullptr, &none); }).first,
              &vexModuleLimitClass);
    EXPECT_EQ(raisedWithMessage([&] { helpsrvOpenTOC(client, 3, &none); }).first, &vexModuleLimitClass);
  }
  int32_t clientsBefore = hclientCount();
  EXPECT_EQ(raisedWithMessage([&] { helpsrvOpenFile(nullptr, Path("extra.vhd"), 0, &none); }).first,
            &vexModuleLimitClass);
  EXPECT_EQ(hclientCount(), clientsBefore);

  hclientDestroy(served.back());
  served.pop_back();
  EXPECT_EQ(helpsrvSwitchKeyword(waiting, 1, "one", &none), 3);
  EXPECT_EQ(text(vstrGuard(vfsPathToHostString(waiting->docSetPath)).get()), here(waitingFile));
  EXPECT_EQ(clienttest::documentNames(waiting), std::vector<std::string>{"Own " + waitingFile.substr(3, waitingFile.size() - 7)});
}
