// The help service through a real session in this process, over the local
// transport: the client's "Client Info" and requests reach the handlers,
// their result flags come back, the server's "Close Window" reaches the
// client for its own ids only, a wrong protocol version is an error reply,
// and a session's end destroys its context and closes its windows.
#include <cstdlib>
#include <map>

#include "session/help/vhelpclient.h"
#include "server/tests/service/service_fixture.h"

namespace {

using namespace servicetest;

// What the client hooks have received in the running test. Outcomes and failures are keyed by
// statement id, so a later answer to the same id overwrites the earlier one; closed and tocs keep
// every call in order, so a duplicate echo would show up as an extra element.
struct Heard {
  std::map<int32_t, uint16_t> outcomes;
  std::map<int32_t, vsessionStatementStatus> failures;
  std::vector<int32_t> closed;
  std::vector<int32_t> tocs;
};
// The hooks are plain functions without captures, so their record has to be reachable globally. It
// is allocated once and never deleted, which keeps it valid for a hook called late in the process.
Heard &heard() {
  static auto *all = new Heard;
  return *all;
}

// Each test over the local transport and over tcp (VMARLOK_TRANSPORT).
class Session : public ServiceTest, public testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Set before start() and before the client session is made, so that both sides of the
    // connection see the same choice.
    if (std::string(GetParam()) == "tcp") setenv("VMARLOK_TRANSPORT", "tcp", 1);
    else unsetenv("VMARLOK_TRANSPORT");
    // The record outlives each test; without the reset, ids such as 7, used by several tests,
    // would carry over.
    heard() = Heard{};
    // Static, so the table stays valid after SetUp returns. Each hook stores its value first and
    // calls waitCheck() second, so a condition tested from there already sees the new entry.
    static const vhelpclientHooks hooks = {
        [](int32_t id) { heard().closed.push_back(id), waitCheck(); },
        [](int32_t id, const vsignature *, uint16_t outcome) { heard().outcomes[id] = outcome, waitCheck(); },
        [](int32_t id) { heard().tocs.push_back(id), waitCheck(); },
        [](int32_t id, const vsignature *, vsessionStatementStatus status) {
          heard().failures[id] = status, waitCheck();
        },
    };
    vhelpclientSetHooks(&hooks);
    start();
    ASSERT_NE(helpsrvGetService(), nullptr);
    session = vhelpclientGetSession(0, "reader", here("guide.vhs").c_str());
    ASSERT_NE(session, nullptr);
  }
  // The hooks go before the base class shuts the server down, so windows closed by the shutdown
  // are not recorded.
  void TearDown() override {
    unsetenv("VMARLOK_TRANSPORT");
    vhelpclientSetHooks(nullptr);
    ServiceTest::TearDown();
  }

  // Sends a request that answers flags and waits for them.
  uint16_t ask(int32_t id, vsignature *signature, const std::function<void(vsessionStatement *)> &arguments) {
    // An id may be asked twice in one test: without the erase, the second keyword(7, "one") would
    // find the old 3 at once and return it instead of waiting for the 2.
    heard().outcomes.erase(id);
    heard().failures.erase(id);
    vsessionStatement *statement = vhelpclientCreateStatement(session, signature, id);
    arguments(statement);
    vsessionStatementSend(statement);
    EXPECT_TRUE(waitUntil([&] { return heard().outcomes.count(id) || heard().failures.count(id); }));
    EXPECT_EQ(heard().failures.count(id), 0u);
    // After a failure or a timeout the lookup inserts and returns 0, which is also the answer for
    // no match; the expectations above tell the two apart.
    return heard().outcomes[id];
  }
  uint16_t keyword(int32_t id, const char *word) {
    // The id serves twice: as the statement's id, under which the answer is filed, and as the
    // window id in the arguments.
    return ask(id, vhelpprocessGetSwitchKeywordSignature(), [&](vsessionStatement *s) {
      Str text(word);
      vrect rect{10, 10, 40, 40};
      vsessionStatementSetArguments(s, id, static_cast<const vstr *>(text), &rect);
    });
  }
  // Runs the loop a tenth of a second at a time until the condition holds
  // (what the server does on its side calls back no test hook).
  bool settle(const std::function<bool()> &done) {
    // At most 100 rounds of 100 ms, 10 seconds of the virtual clock; the condition is tested
    // before each round and once more after the last.
    for (int i = 0; i < 100 && !done(); i++) runFor(100);
    return done();
  }
  // The context of the session on the server's side.
  static hclientContext *serverClient() {
    // Contexts without a session, such as the one Open File makes for itself, are skipped. Null
    // when no session's context exists.
    hclientIterator iterator;
    hclientIterate(&iterator);
    while (hclientNext(&iterator))
      if (hclientGetSession(iterator.current)) return iterator.current;
    return nullptr;
  }

  vsession *session = nullptr;
};

TEST_P(Session, RequestsAreAnsweredForTheClientItsClientInfoNamed) {
  EXPECT_EQ(keyword(7, "one"), 3) << "a new window shown";
  hclientContext *client = serverClient();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(text(client->name), "reader");
  EXPECT_EQ(clienttest::documentNames(client), std::vector<std::string>{"Service Guide"});
  EXPECT_EQ(keyword(7, "one"), 2) << "the same window, open already";
  EXPECT_EQ(keyword(9, "nothing"), 0);

  EXPECT_EQ(ask(3, vhelpprocessGetSwitchNestedContextsSignature(),
                [](vsessionStatement *s) {
                  // Innermost name first: the server joins them from the back, giving
                  // "appdialogitem".
                  Str item("item"), dialog("dialog"), app("app");
                  const vstr *names[] = {item, dialog, app};
                  vrect rect{10, 10, 40, 40};
                  vsessionStatementSetArguments(s, 3, 3, names, &rect);
                }),
            3);
  EXPECT_EQ(shownTitle(hclientGetWindow(client, 3)), "App Dialog Item");

  // Here 4 is only the statement's id; the arguments are path, flag and rectangle, with no window
  // id.
  EXPECT_EQ(ask(4, vhelpprocessGetOpenFileSignature(),
                [&](vsessionStatement *s) {
                  Str path(here("both.vhs"));
                  vrect rect{10, 10, 40, 40};
                  vsessionStatementSetArguments(s, static_cast<const vstr *>(path), 0, &rect);
                }),
            2);
  EXPECT_EQ(hclientCount(), 2) << "the session's client and the file's standalone client";
}

TEST_P(Session, ClosingAWindowEchoesCloseWindowOnlyForTheClientsOwnIds) {
  ASSERT_EQ(keyword(7, "one"), 3);
  ASSERT_EQ(keyword(-1, "one"), 3);
  ASSERT_EQ(keyword(0, "one"), 3);
  hclientContext *client = serverClient();
  ASSERT_NE(client, nullptr);
  // Ids 7 and 0 are the client's own windows; the one for -1 is the shared window, fetched
  // separately below.
  ASSERT_EQ(client->windowCount, 2);
  // A copy, since closing a window changes the client's own array during the loop.
  std::vector<browserDialog *> windows(client->windows, client->windows + client->windowCount);
  windows.push_back(hclientGetSharedWindow());
  for (browserDialog *window : windows) vwindowClose(browserWindowOf(window));
  // A request after the closes: its answer comes after any echo.
  EXPECT_EQ(keyword(5, "nothing"), 0);
  EXPECT_EQ(heard().closed, std::vector<int32_t>{7});
}

TEST_P(Session, CloseWindowFromTheClientClosesItAndEchoesTheId) {
  ASSERT_EQ(keyword(6, "one"), 3);
  // Not sent through ask(), which waits for an outcome or a failure; the effect of this request is
  // heard as a closed id.
  vsessionStatement *close = vhelpclientCreateStatement(session, vhelpprocessGetCloseWindowSignature(), 6);
  vsessionStatementSetArguments(close, 6);
  vsessionStatementSend(close);
  EXPECT_TRUE(waitUntil([] { return !heard().closed.empty(); }));
  EXPECT_EQ(heard().closed, std::vector<int32_t>{6});
  EXPECT_EQ(serverClient()->windowCount, 0);
}

TEST_P(Session, ClientInfoOfVersion255IsAnErrorAndKeepsTheSettings) {
  ASSERT_EQ(keyword(7, "one"), 3);
  vsessionStatement *info = vhelpclientCreateStatement(session, vhelpprocessGetClientInfoSignature(), 55);
  Str name("other"), directory("/opt/other"), set(here("both.vhs"));
  // Name, directory and set all differ from those SetUp sent, so a partly applied request would
  // show in the checks below.
  vsessionStatementSetArguments(info, 255, static_cast<const vstr *>(name), static_cast<const vstr *>(directory),
                                static_cast<const vstr *>(set));
  vsessionStatementSend(info);
  EXPECT_TRUE(waitUntil([] { return heard().failures.count(55) != 0; }));
  EXPECT_EQ(heard().failures[55], vsessionSTATUS_ERROR);
  hclientContext *client = serverClient();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(text(client->name), "reader");
  EXPECT_EQ(clienttest::documentNames(client), std::vector<std::string>{"Service Guide"});
}

TEST_P(Session, TheSessionsEndDestroysItsContextAndClosesItsWindows) {
  ASSERT_EQ(keyword(7, "one"), 3);
  ASSERT_EQ(keyword(8, "printing"), 3);
  // The two matches for "printing" also open the navigator, which is not counted here.
  EXPECT_EQ(browserCountWindows(), 2);
  EXPECT_FALSE(idleRunning());
  vsessionClose(session);
  // The server learns of the close only while its loop runs, hence settle() and not an immediate
  // check.
  EXPECT_TRUE(settle([] { return hclientCount() == 0; }));
  EXPECT_EQ(browserCountWindows(), 0);
  EXPECT_TRUE(idleRunning()) << "the last window gone, the countdown starts again";
}

// The generator ends the test names in "dde" or "tcp" instead of an index.
INSTANTIATE_TEST_SUITE_P(Transports, Session, testing::Values("dde", "tcp"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
