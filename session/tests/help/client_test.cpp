// The client's session to a help service in this process, over the local
// transport: "Client Info", the requests and their outcomes, failures,
// "Close Window" from the server, stale and unusable reference files, the
// file of a server that does not answer in time; and the service's
// start-up and shut-down.
#include <cerrno>

#include "platform/dde/dde.h"
#include "platform/sockets/winsock.h"
#include "runtime/vmem.h"
#include "session/tests/help/help_test.h"

namespace {

using namespace helptest;

vstr *counted(const char *text) { return vstrFromScribe(vscribeString(text), nullptr); }

class Client : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    findServerIn(home());  // no program to start
  }
  void TearDown() override {
    vhelpprocessStopService(service_);
    HelpTest::TearDown();
  }
  // On the transport (null: the local one).
  vservice *startService(const char *transport = nullptr) {
    return service_ = vhelpprocessStartServiceOn(&helprecorder::hooks(), transport);
  }
  // Destroys the service as a server that dies does: its file stays.
  void killService() { vserviceDestroy(std::exchange(service_, nullptr)); }
  void stopService() { vhelpprocessStopService(std::exchange(service_, nullptr)); }
  vservice *service() const { return service_; }

  // A session that has told the server who the client is.
  vsession *introduced(const char *documentSet = "") {
    vsession *session = vhelpclientGetSession(0, "reader", documentSet);
    if (!session) return nullptr;
    std::string info = clientInfoLine(documentSet);
    waitUntil([&] { return heardLine(info); });
    return session;
  }

 private:
  vservice *service_ = nullptr;
};

// The client names itself once, then every request reaches its handler
// for that client, and the outcomes, or the table of contents shown, reach
// the hooks under the window's id.
TEST_F(Client, AClientTellsWhoItIsAndItsRequestsAreAnswered) {
  ASSERT_NE(startService(), nullptr);
  vsession *session = introduced("C:\\Help\\set.vhs");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(vhelpclientGetSession(0, "reader", nullptr), session) << "one session per client";
  EXPECT_EQ(lines().front(), "opened");

  struct Request {
    int32_t window;
    vsignature *signature;
    std::function<void(vsessionStatement *)> arguments;
    std::string line;
    int outcome;  // -1: none
  };
  const std::string client = " for reader";
  const Request requests[] = {
      {5, vhelpprocessGetOpenFileSignature(),
       [](vsessionStatement *s) {
         vstrGuard path(counted("guide.vhd"));
         vrect rect{1, 2, 30, 40};
         vsessionStatementSetArguments(s, path.get(), 3, &rect);
       },
       "open file \"guide.vhd\" 3 1 2 30 40 -> 33", 33},
      {7, vhelpprocessGetSwitchKeywordSignature(),
       [](vsessionStatement *s) {
         vstrGuard keyword(counted("index"));
         vrect rect{0, 0, 100, 20};
         vsessionStatementSetArguments(s, 7, keyword.get(), &rect);
       },
       "switch keyword 7 \"index\" 0 0 100 20 -> 107", 107},
      {8, vhelpprocessGetSwitchNestedContextsSignature(),
       [](vsessionStatement *s) {
         vstrGuard a(counted("intro")), b(counted("setup"));
         vstr *names[] = {a.get(), b.get()};
         vrect rect{-3, 4, 10, 10};
         vsessionStatementSetArguments(s, 8, 2, names, &rect);
       },
       "switch nested contexts 8 2 \"intro\" \"setup\" -3 4 10 10 -> 20", 20},
      {9, vhelpprocessGetOpenTOCSignature(),
       [](vsessionStatement *s) {
         vrect rect{5, 6, 7, 8};
         vsessionStatementSetArguments(s, 9, &rect);
       },
       "open toc 9 5 6 7 8", -1},
      {10, vhelpprocessGetCloseWindowSignature(), [](vsessionStatement *s) { vsessionStatementSetArguments(s, 10); },
       "close window 10", -1},
  };
  for (const Request &request : requests) {
    vsessionStatement *statement = vhelpclientCreateStatement(session, request.signature, request.window);
    request.arguments(statement);
    vsessionStatementSend(statement);
  }
  waitUntil([&] { return heard().outcomes.size() == 3 && heard().tocs.size() == 1 && heardLine("close window 10" + client); });
  for (const Request &request : requests) {
    SCOPED_TRACE(request.line);
    EXPECT_TRUE(heardLine(request.line + client));
    if (request.outcome >= 0) {
      EXPECT_EQ(heard().outcomes[request.window], request.outcome);
      EXPECT_EQ(heard().signatures[request.window], request.signature);
    }
  }
  EXPECT_EQ(heard().tocs, std::vector<int32_t>{9});
  EXPECT_TRUE(heard().failures.empty());
  EXPECT_TRUE(heard().closed.empty());
}

// An error reply and a request lost with the session reach the failed
// hook; the session closed is forgotten, and with the server's file gone
// no new one is made.
TEST_F(Client, ErrorRepliesAndLostRequestsReachTheFailedHook) {
  ASSERT_NE(startService(), nullptr);
  vsession *session = introduced();
  ASSERT_NE(session, nullptr);
  vsessionStatement *failing = vhelpclientCreateStatement(session, vhelpprocessGetOpenFileSignature(), 11);
  vstrGuard path(counted("fail"));
  vrect rect{};
  vsessionStatementSetArguments(failing, path.get(), 0, &rect);
  vsessionStatementSend(failing);
  waitUntil([] { return heard().failures.count(11) != 0; });
  EXPECT_EQ(heard().failures[11], vsessionSTATUS_ERROR);
  EXPECT_EQ(heard().signatures[11], vhelpprocessGetOpenFileSignature());

  vsessionStatement *lost = vhelpclientCreateStatement(session, vhelpprocessGetOpenTOCSignature(), 12);
  vsessionStatementSetArguments(lost, 12, &rect);
  vsessionStatementSend(lost);
  stopService();
  waitUntil([] { return heard().failures.count(12) != 0; });
  EXPECT_EQ(heard().failures[12], vsessionSTATUS_LOST);
  EXPECT_EQ(heard().signatures[12], vhelpprocessGetOpenTOCSignature());
  EXPECT_FALSE(exists(reference()));
  EXPECT_EQ(vhelpclientGetSession(0, "reader", nullptr), nullptr);
}

// A server whose "Switch Keyword" answers something else than an
// UnsignedShort: the answer counts as an error reply.
TEST_F(Client, AnAnswerThatIsNoOutcomeCountsAsAnErrorReply) {
  vsignature *wrong = vsignatureCreate();
  vinstanceGuard heldSignature(&wrong->object.instance);
  vsignatureSetName(wrong, N("Switch Keyword"));
  wrong->result = vdatatagGetPrimitive(vdatatagSTRING);
  vguard<vservice, vserviceDestroy> odd(vserviceCreate());
  vserviceSetAttribute(odd.get(), vsessionGetAttributeName(vsessionATTRIBUTE_TRANSPORT),
                       vdatatagGetPrimitive(vdatatagTAG), N("dde"));
  vservicePrimitive *primitive = vservicePrimitiveCreate();
  primitive->signature = wrong;
  primitive->handler = [](vservicePrimitive *p, vsession *s, vinstance *) {
    vstrGuard text(counted("no outcome"));
    return vservicePrimitiveReturnResult(p, s, text.get());
  };
  vserviceAddPrimitive(odd.get(), primitive);
  vserviceEnable(odd.get());
  vinstanceGuard published(vserviceGetReference(odd.get()));
  ASSERT_EQ(vhelpprocessPublishReference(published.get()), 1);

  vsession *session = vhelpclientGetSession(0, "reader", nullptr);
  ASSERT_NE(session, nullptr);
  vsessionStatement *asked = vhelpclientCreateStatement(session, vhelpprocessGetSwitchKeywordSignature(), 14);
  vstrGuard keyword(counted("index"));
  vrect rect{};
  vsessionStatementSetArguments(asked, 14, keyword.get(), &rect);
  vsessionStatementSend(asked);
  waitUntil([] { return heard().failures.count(14) || heard().outcomes.count(14); });
  EXPECT_EQ(heard().failures[14], vsessionSTATUS_ERROR);
  EXPECT_EQ(heard().outcomes.count(14), 0u);
}

// "Close Window" sent by the server reaches the windowClosed hook.
TEST_F(Client, TheServerClosesAClientsWindow) {
  ASSERT_NE(startService(), nullptr);
  ASSERT_NE(introduced(), nullptr);
  ASSERT_EQ(service()->priv->sessionCount, 1u);
  vsessionStatement *close = vsessionStatementCreate();
  close->flags |= vsessionStatementFREE_AFTER_COMPLETION;
  vsessionStatementSetSession(close, service()->priv->sessions[0]);
  vsessionStatementSetSignature(close, vhelpprocessGetCloseWindowSignature());
  vsessionStatementSetArguments(close, 42);
  vsessionStatementSend(close);
  waitUntil([] { return !heard().closed.empty(); });
  EXPECT_EQ(heard().closed, std::vector<int32_t>{42});
}

// The keyword "close <id>" makes the server call the client's "Close
// Window" with the id before it answers the keyword.
TEST_F(Client, TheKeywordCloseClosesTheWindowBeforeTheAnswer) {
  ASSERT_NE(startService(), nullptr);
  vsession *session = introduced();
  ASSERT_NE(session, nullptr);
  vsessionStatement *asked = vhelpclientCreateStatement(session, vhelpprocessGetSwitchKeywordSignature(), 7);
  vstrGuard keyword(counted("close 42"));
  vrect rect{};
  vsessionStatementSetArguments(asked, 7, keyword.get(), &rect);
  vsessionStatementSend(asked);
  waitUntil([] { return heard().outcomes.count(7) != 0; });
  EXPECT_EQ(heard().calls, (std::vector<std::string>{"closed 42", "outcome 7"}));
  EXPECT_EQ(heard().outcomes[7], 7);
  EXPECT_TRUE(heardLine("switch keyword 7 \"close 42\" 0 0 0 0 -> 7 for reader"));
}

// The file of a server that died names a service nobody offers: a session
// to it fails to open (event 1), the file is deleted, and without it no
// new session is made.
TEST_F(Client, AStaleReferenceEndsInEventOneAndIsDeleted) {
  ASSERT_NE(startService(), nullptr);
  killService();
  ASSERT_TRUE(exists(reference()));
  expectStaleEndsInEventOne(reference());

  // The client's own way there ends alike.
  ASSERT_NE(startService(), nullptr);
  killService();
  EXPECT_EQ(vhelpclientGetSession(0, "reader", nullptr), nullptr);
  EXPECT_FALSE(exists(reference()));
  EXPECT_EQ(vhelpclientGetSession(0, "reader", nullptr), nullptr);
  EXPECT_TRUE(lines().empty());
}

// Over either transport, only a server where nobody listens loses its
// file. One that lives but does not answer the connect in time (under
// load) keeps it as it is: the request fails, and the next one reaches
// that server rather than starting a second. Once it is gone (killed), its
// file goes.
TEST_F(Client, OnlyTheFileOfAServerNobodyListensForIsDeleted) {
  for (const char *transport : {"dde", "tcp"}) {
    SCOPED_TRACE(transport);
    lines().clear();
    ASSERT_NE(startService(transport), nullptr);
    std::string published = readBytes(reference());
    if (std::string(transport) == "dde")
      platformTestDdeTimeOutConnects(1);
    else
      platformTestFailNext("connect", 1, WSAETIMEDOUT);
    EXPECT_EQ(vhelpclientGetSession(0, "reader", nullptr), nullptr);
    EXPECT_EQ(readBytes(reference()), published);
    vsession *session = introduced();
    ASSERT_NE(session, nullptr) << "the next request reaches the same server";
    vsessionClose(session);
    waitUntil([] { return vhelpclientCurrentSession() == nullptr; });

    killService();
    EXPECT_EQ(vhelpclientGetSession(0, "reader", nullptr), nullptr);
    EXPECT_FALSE(exists(reference()));
  }
}

// A file whose "Help" entry is no reference a session can follow is
// deleted, and no session is left.
TEST_F(Client, AFileWithAnUnusableReferenceIsDeleted) {
  struct Row {
    const char *name;
    std::function<void(vresource)> fill;
  };
  const Row rows[] = {
      {"an Integer", [](vresource root) { vresourceSetInteger(root, vnameGetPredefined(vnameINDEX_Help), 7); }},
      {"a dictionary without a transport",
       [](vresource root) {
         vresource help = vresourceCreate(root, vnameGetPredefined(vnameINDEX_Help), vresDICTIONARY);
         vresourceSetTag(help, vsessionGetAttributeName(vsessionATTRIBUTE_PORT), N("nowhere"));
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    vfsPathGuard path(vfsPathCreateFromHost(reference().c_str()));
    vresource root = vresourceCreateFile(path.get(), 0600);
    row.fill(root);
    vresourceCloseFile(root);
    EXPECT_EQ(vhelpclientGetSession(0, "reader", nullptr), nullptr);
    EXPECT_FALSE(exists(reference()));
    EXPECT_EQ(vhelpclientGetSession(0, "reader", nullptr), nullptr);
  }
}

// ---- the server's side ------------------------------------------------------------------------------

// Another server's file, or a transport that cannot start, leaves the
// server without a service; the file there stays as it was.
TEST_F(Client, NoServiceStartsBesideAnotherServerOrWithoutItsTransport) {
  vinstanceGuard other(serviceReference());
  ASSERT_EQ(vhelpprocessPublishReference(other.get()), 1);
  std::string before = readBytes(reference());
  EXPECT_EQ(vhelpprocessStartService(&helprecorder::hooks()), nullptr);
  EXPECT_EQ(readBytes(reference()), before);

  // The local transport runs already (the client's module started it):
  // tcp, whose socket library cannot start, stands for a transport that
  // cannot start.
  vhelpprocessRemoveReference();
  platformTestFailNext("WSAStartup", 2, WSASYSNOTREADY);
  EXPECT_EQ(vhelpprocessStartServiceOn(&helprecorder::hooks(), "tcp"), nullptr);
  EXPECT_FALSE(exists(reference()));
}

TEST_F(Client, AServiceThatCannotBePublishedIsNotKept) {
  setenv("HOME", (home() + "/missing").c_str(), 1);
  EXPECT_EQ(vhelpprocessStartService(&helprecorder::hooks()), nullptr);
}

// The shut-down removes the file of the server that published it; a server
// without a service leaves the running server's file alone.
TEST_F(Client, StoppingRemovesTheFileOfTheServerThatPublishedIt) {
  ASSERT_NE(startService(), nullptr);
  vhelpprocessStopService(nullptr);
  EXPECT_TRUE(exists(reference()));
  stopService();
  EXPECT_FALSE(exists(reference()));
}

}  // namespace
