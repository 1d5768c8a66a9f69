// A client's browser windows: the shared window serving the last client to
// ask, windows found and made by id, closing one of them, destroying a
// client, the operations of the per-client class through the window's
// client, and following links (a missing document or context beeps).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/windows/windows_testing.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/tests/client/client_fixture.h"
#include "runtime/vmodule.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"

namespace {

using namespace clienttest;

struct Notice {
  hclientContext *client;
  int event;
  browserDialog *window;
  bool operator==(const Notice &) const = default;
};
std::vector<Notice> notices;
void record(hclientContext *client, int event, browserDialog *window) { notices.push_back({client, event, window}); }

bool listed(browserDialog *window) {
  browserWindowIterator iterator;
  browserIterateWindows(&iterator);
  while (browserNextWindow(&iterator))
    if (iterator.current == window) return true;
  return false;
}

class ClientWindows : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    notices.clear();
  }
  hclientContext *named(const char *name) {
    hclientContext *client = hclientCreate();
    hclientSetName(client, vscribeLiteral(name));
    hclientSetNotify(client, record);
    return client;
  }
};

TEST_F(ClientWindows, TheSharedWindowServesTheLastClientToAskAndClosesWithIt) {
  hclientContext *a = named("A"), *b = named("B");
  browserDialog *shared = hclientGetWindow(a, -1);
  EXPECT_EQ(browserGetWindowId(shared), -1);
  EXPECT_EQ(hclientOfWindow(shared), a);
  EXPECT_EQ(hclientGetWindow(b, -1), shared);
  EXPECT_EQ(hclientOfWindow(shared), b);
  EXPECT_EQ(text(shared->clientName), "A");  // the name it was made with
  EXPECT_EQ(a->windowCount + b->windowCount, 0);
  // Destroying a client it does not serve leaves it.
  hclientDestroy(a);
  EXPECT_EQ(hclientGetSharedWindow(), shared);
  EXPECT_TRUE(listed(shared));
  hclientDestroy(b);
  EXPECT_EQ(hclientGetSharedWindow(), nullptr);
  EXPECT_FALSE(listed(shared));
  // Destroyed clients were told only of their own end.
  EXPECT_EQ(notices, (std::vector<Notice>{{a, hclientDESTROYED, nullptr}, {b, hclientDESTROYED, nullptr}}));
  // Closing the shared window forgets it and tells the client it serves.
  hclientContext *c = named("C");
  browserDialog *again = hclientGetWindow(c, -1);
  vwindowClose(browserWindowOf(again));
  EXPECT_EQ(hclientGetSharedWindow(), nullptr);
  EXPECT_EQ(notices.back(), (Notice{c, hclientWINDOW_CLOSED, again}));
  hclientDestroy(c);
}

TEST_F(ClientWindows, WindowsAreFoundByIdUntilClosedAndIdZeroAlwaysMakesOne) {
  hclientContext *a = named("A"), *b = named("B");
  browserDialog *seven = hclientGetWindow(a, 7);
  EXPECT_EQ(browserGetWindowId(seven), 7);
  EXPECT_EQ(hclientOfWindow(seven), a);
  EXPECT_EQ(text(seven->clientName), "A");
  EXPECT_EQ(hclientGetWindow(a, 7), seven);
  EXPECT_NE(hclientGetWindow(b, 7), seven);
  browserDialog *zero = hclientGetWindow(a, 0);
  EXPECT_NE(hclientGetWindow(a, 0), zero);
  EXPECT_EQ(a->windowCount, 3);
  vwindowClose(browserWindowOf(seven));
  browserDialog *newSeven = hclientGetWindow(a, 7);
  EXPECT_EQ(browserGetWindowId(newSeven), 7);
  EXPECT_EQ(a->windowCount, 3);
  hclientDestroy(a);
  hclientDestroy(b);
}

TEST_F(ClientWindows, ClosingOneOfThreeLeavesTheOthersAndDestroyingClosesThemQuietly) {
  hclientContext *a = named("A");
  browserDialog *windows[3];
  for (int id = 1; id <= 3; id++) windows[id - 1] = hclientGetWindow(a, id);
  vwindowClose(browserWindowOf(windows[1]));
  EXPECT_EQ(notices, (std::vector<Notice>{{a, hclientWINDOW_CLOSED, windows[1]}}));
  EXPECT_EQ(a->windowCount, 2);
  EXPECT_EQ(hclientGetWindow(a, 1), windows[0]);
  EXPECT_EQ(hclientGetWindow(a, 3), windows[2]);
  notices.clear();
  hclientDestroy(a);
  EXPECT_EQ(notices, (std::vector<Notice>{{a, hclientDESTROYED, nullptr}}));
  EXPECT_FALSE(listed(windows[0]));
  EXPECT_FALSE(listed(windows[2]));
  expectAllClosed();
}

// ---- the operations through the window's client -------------------------------------------------

struct Call {
  std::string what;
  browserDialog *window;
  hclientContext *client;
  int value;
  bool operator==(const Call &) const = default;
};
std::vector<Call> calls;

class ClientOperations : public ClientWindows {
 protected:
  void SetUp() override {
    ClientWindows::SetUp();
    calls.clear();
    browserHooks hooks{};
    hooks.bookmarkAdd = [](browserDialog *w, hclientContext *c) { calls.push_back({"add bookmark", w, c, 0}); };
    hooks.bookmarkGoTo = [](browserDialog *w, hclientContext *c, int i) { calls.push_back({"go to", w, c, i}); };
    hooks.tocShow = [](hclientContext *c, browserDialog *w) { calls.push_back({"contents", w, c, 0}); };
    hooks.searchShow = [](browserDialog *w, hclientContext *c, helpdocDocument **documents, int count) {
      std::string titles;
      for (int i = 0; i < count; i++) titles += text(documents[i]->title) + ";";
      calls.push_back({"search " + titles, w, c, count});
    };
    browserSetHooks(&hooks);
    client = named("App");
    hclientSetDocSetPath(client, Path("both.vhs"));
  }
  void TearDown() override {
    browserSetHooks(nullptr);
    ClientWindows::TearDown();
  }
  // Shows the context of the client's document in the window.
  void show(browserDialog *window, const char *document, const char *context) {
    helpdocDocument *d = hclientFindDocument(client, Str(document));
    helpdocLoadNodes(d);
    helpdocLoadContexts(d);
    browserShowNode(window, d, helpdocFindContext(d, context), 0);
  }
  std::string shown(browserDialog *window) {
    if (!window->document || window->nodeIndex < 0) return "(nothing)";
    return text(window->document->title) + "/" + text(window->document->nodes[window->nodeIndex].title);
  }
  hclientContext *client = nullptr;
};

TEST_F(ClientOperations, EachOperationActsOnTheWindowsClientAndNothingWithoutOne) {
  // A document that does not load is left out of the search.
  vfsPathGuard setPath(vfsPathCreateFromHost("both.vhs"));
  hclientAddDocument(client, Str("Broken"), vresourceOpenFile(setPath.get(), vfsOPEN_READ_ONLY));
  browserDialog *window = hclientGetWindow(client, 0);
  browserTableOfContents(window);
  browserSearch(window);
  browserAddBookmark(window);
  browserGoToBookmark(window, 4);
  EXPECT_EQ(calls, (std::vector<Call>{{"contents", window, client, 0},
                                      {"search Alpha Guide;Beta Notes;", window, client, 2},
                                      {"add bookmark", window, client, 0},
                                      {"go to", window, client, 4}}));
  // A window of no client: nothing at all.
  calls.clear();
  browserDialog *loose = browserCreateOfClass(hclientGetWindowClass());
  browserTableOfContents(loose);
  browserSearch(loose);
  browserAddBookmark(loose);
  browserGoToBookmark(loose, 1);
  browserNewWindow(loose);
  EXPECT_TRUE(calls.empty());
  vwindowClose(browserWindowOf(loose));
}

TEST_F(ClientOperations, ANewWindowOfTheSameClientShowsTheSameTopic) {
  browserDialog *window = hclientGetWindow(client, 3);
  show(window, "Alpha Guide", "setup");
  browserNewWindow(window);
  ASSERT_EQ(client->windowCount, 2);
  browserDialog *made = client->windows[1];
  EXPECT_EQ(browserGetWindowId(made), 0);
  EXPECT_EQ(hclientOfWindow(made), client);
  EXPECT_EQ(shown(made), "Alpha Guide/Setup");
}

// A new window stands one step right of and below the window it came from,
// never exactly over it; in the screen's bottom right corner the step goes
// left and up; its frame stays whole on the screen.
TEST_F(ClientOperations, ANewWindowIsOffsetFromItsParent) {
  browserDialog *window = hclientGetWindow(client, 3);
  show(window, "Alpha Guide", "setup");
  vwindow *parent = browserWindowOf(window);
  const vrect *screen = vwindowGetRect(vwindowGetRoot());
  const int w = parent->rect.width, h = parent->rect.height;
  vrect frame;
  _vwindowFrameRect(parent, &parent->rect, &frame, 0);
  const int left = parent->rect.x - frame.x, bottom = parent->rect.y - frame.y;
  const int right = frame.width - w - left, top = frame.height - h - bottom;
  const struct {
    const char *what;
    int x, y;          // the parent's place
    int dx, dy;        // the new window's offset from it
  } cases[] = {
      {"in the middle", 100, 100, 24, -24},
      {"at the top left", left, screen->height - top - h, 24, -24},
      {"in the bottom right corner", screen->width - right - w, bottom, -24, 24},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const vrect at{static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), static_cast<int16_t>(w),
                   static_cast<int16_t>(h)};
    vwindowSetRect(parent, &at);
    const int before = client->windowCount;
    browserNewWindow(window);
    ASSERT_EQ(client->windowCount, before + 1);
    const vrect *made = vwindowGetRect(browserWindowOf(client->windows[before]));
    EXPECT_EQ(std::vector<int>({made->x - at.x, made->y - at.y}), std::vector<int>({c.dx, c.dy}));
  }
}

// A new set closes every window that read one of the old documents, from
// any of them, and leaves a window that showed nothing.
TEST_F(ClientOperations, ANewSetClosesTheWindowsOfEveryOldDocument) {
  browserDialog *alpha = hclientGetWindow(client, 1);
  browserDialog *beta = hclientGetWindow(client, 2);
  browserDialog *blank = hclientGetWindow(client, 3);
  for (browserDialog *window : {alpha, beta, blank}) vwindowOpen(browserWindowOf(window));
  show(alpha, "Alpha Guide", "setup");
  show(beta, "Beta Notes", "welcome");
  notices.clear();
  hclientSetDocSetPath(client, Path("beta.vhd"));
  EXPECT_FALSE(listed(alpha));
  EXPECT_FALSE(listed(beta));
  EXPECT_TRUE(listed(blank) && vwindowIsOpen(browserWindowOf(blank)));
  ASSERT_EQ(client->windowCount, 1);
  EXPECT_EQ(client->windows[0], blank);
  EXPECT_EQ(notices, (std::vector<Notice>{{client, hclientWINDOW_CLOSED, alpha}, {client, hclientWINDOW_CLOSED, beta}}));
  EXPECT_EQ(documentNames(client), std::vector<std::string>{"Beta Notes"});
}

TEST_F(ClientOperations, FollowingALinkShowsItsTopicOrBeepsOnceWhenItCannot) {
  vfsPathGuard setPath(vfsPathCreateFromHost("both.vhs"));
  hclientAddDocument(client, Str("Broken"), vresourceOpenFile(setPath.get(), vfsOPEN_READ_ONLY));
  struct Case {
    int32_t type;
    const char *document, *context;
    const char *shown;  // the window's topic after
    int beeps;
  } cases[] = {
      {helpdocLINK, nullptr, "setup", "Alpha Guide/Setup", 0},
      {helpdocLINK_DOCUMENT, "Beta Notes", "welcome", "Beta Notes/Welcome", 0},
      {helpdocLINK_DOCUMENT, "Gamma Notes", "welcome", "Alpha Guide/Intro", 1},  // a document the client lacks
      {helpdocLINK_DOCUMENT, "Broken", "welcome", "Alpha Guide/Intro", 1},       // one that does not load
      {helpdocLINK_DOCUMENT, "Beta Notes", "setup", "Alpha Guide/Intro", 1},     // a context it lacks
      {helpdocLINK, nullptr, "nowhere", "Alpha Guide/Intro", 1},
      {helpdocLINK_POPUP, nullptr, "printing", "Alpha Guide/Intro", 0},  // into the popup
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.context);
    browserDialog *window = hclientGetWindow(client, 1);
    show(window, "Alpha Guide", "intro");
    Str context(c.context);
    std::optional<Str> document;
    if (c.document) document.emplace(c.document);
    helpdocLink link{c.type, 0, 1, const_cast<vstr *>(static_cast<const vstr *>(context)),
                     document ? const_cast<vstr *>(static_cast<const vstr *>(*document)) : nullptr};
    int beeps = platformTestBeepCount();
    browserFollowLink(window, &link, 500, 400);
    EXPECT_EQ(platformTestBeepCount() - beeps, c.beeps);
    EXPECT_EQ(shown(window), c.shown);
    if (c.type == helpdocLINK_POPUP) {
      EXPECT_EQ(browserGetPopupOwner(), window);
      ASSERT_NE(browserGetPopup(), nullptr);
    }
    vwindowClose(browserWindowOf(window));
  }
}

}  // namespace

namespace {

using namespace clienttest;

// The end of the program with clients still alive: their windows close
// (the browser module ends after this one), their files close, nothing is
// left to be told.
TEST_F(ClientWindows, TheModuleEndClosesWhatClientsLeft) {
  hclientContext *a = hclientCreate();
  hclientSetNotify(a, record);
  hclientSetDocSetPath(a, Path("both.vhs"));
  hclientGetWindow(a, 4);
  hclientGetWindow(a, -1);
  hclientContext *b = hclientCreate();
  hclientGetWindow(b, 0);
  vmoduleDestroy(vmoduleGetMain());
  moduleEnded = true;
  EXPECT_TRUE(notices.empty());
  EXPECT_LE(vfsFileCountOpen(), openFiles);
}

}  // namespace
