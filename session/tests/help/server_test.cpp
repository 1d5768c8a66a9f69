// The help stub (stub/ here) in processes of its own, started as
// "vmarlok": a client that finds no server starts one, which publishes its
// reference and answers; the shutdown primitive ends it; the file of a
// killed server ends in event 1 and the next request starts a new one; a
// slow server keeps its file and is reached again; a second server beside
// a running one starts no service.
#include <algorithm>
#include <regex>

#include "platform/process.h"
#include "platform/sockets/winsock.h"
#include "session/protocol/vcomponent.h"
#include "session/service/vengine.h"
#include "session/tests/help/help_test.h"

namespace {

using namespace helptest;

// The stub started directly, as this process's child.
pid_t spawnStub() {
  std::string program = std::string(HELP_STUB_DIRECTORY) + "/vmarlok";
  char *argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return 0;
  return pid;
}

int exitStatusOf(pid_t child) {
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks for keyword help in the window and runs the loop until the outcome
// is back.
uint16_t switchKeyword(vsession *session, int32_t window, const char *keyword, int16_t width) {
  vsessionStatement *statement = vhelpclientCreateStatement(session, vhelpprocessGetSwitchKeywordSignature(), window);
  vstrGuard text(vstrFromScribe(vscribeString(keyword), nullptr));
  vrect rect{0, 0, width, 20};
  vsessionStatementSetArguments(statement, window, text.get(), &rect);
  vsessionStatementSend(statement);
  waitUntil([&] { return heard().outcomes.count(window) || heard().failures.count(window); });
  EXPECT_EQ(heard().failures.count(window), 0u);
  return heard().outcomes[window];
}

std::string computerName() {
  char name[256];
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? name : "";
}

class Server : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    useStub();
  }
};

TEST_F(Server, ConnectingWithoutAServerStartsOneThatPublishesAnswersAndShutsDown) {
  holdNextLookUntilPublished(home());
  vsession *session = vhelpclientGetSession(1, "reader", "");
  ASSERT_NE(session, nullptr);
  EXPECT_LE(GetTickCount(), 1000u) << "read after the first wait at the latest";
  std::vector<pid_t> started = stubPids();
  ASSERT_EQ(started.size(), 1u);
  pid_t stub = started[0];

  // The reference file: the owner's alone, with exactly the seven
  // attributes of the server's service.
  struct stat status;
  ASSERT_EQ(lstat(reference().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  vinstance *read = vhelpprocessReadReference();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(entryCount(read), 7);
  Attributes attributes = attributesOf(read);
  vinstanceDestroy(read);
  std::string port = attributes["Port"].second;
  EXPECT_TRUE(std::regex_match(port, std::regex("vcomm[0-9a-f]+"))) << port;
  const Attributes expected = {
      {"Name", {vdatatagTAG, "Anonymous"}},
      {"Title", {vdatatagTAG, "Anonymous"}},
      {"Platform", {vdatatagTAG, "Windows/NT"}},
      {"EngineClass", {vdatatagTAG, vclassGetName(vsessionDefaultEngineGetClass())}},
      {"Transport", {vdatatagTAG, "dde"}},
      {"Location", {vdatatagSTRING, computerName()}},
      {"Port", {vdatatagSTRING, port}},
  };
  EXPECT_EQ(attributes, expected);

  // "Client Info" went first; "Switch Keyword" answers the handler's
  // outcome.
  EXPECT_EQ(switchKeyword(session, 7, "index", 100), 107);
  std::vector<std::string> log = stubLog();
  const std::vector<std::string> served = {"start " + std::to_string(stub), "service " + std::to_string(stub),
                                           "opened", clientInfoLine(""),
                                           "switch keyword 7 \"index\" 0 0 100 20 -> 107 for reader"};
  EXPECT_EQ(log, served);

  // The shutdown primitive ends the server, which removes its file.
  listenToSession(session);
  vsessionSend(session, vhelpclientCreateStatement(session, vkelGetShutdownSignature(), 99));
  waitUntil([] { return !heard().events.empty(); });
  EXPECT_EQ(heard().events, std::vector<int>{vsessionEVENT_CLOSED});
  EXPECT_TRUE(awaitStubLine("exit " + std::to_string(stub)));
  EXPECT_TRUE(awaitExit(stub));
  EXPECT_FALSE(exists(reference()));
}

TEST_F(Server, AKilledServersFileEndsInEventOneAndTheNextRequestStartsAnother) {
  pid_t killed = spawnStub();
  ASSERT_GT(killed, 0);
  ASSERT_TRUE(awaitFolder(home(), [&] { return exists(reference()); }));
  kill(killed, SIGKILL);
  exitStatusOf(killed);
  ASSERT_TRUE(exists(reference()));

  expectStaleEndsInEventOne(reference());

  holdNextLookUntilPublished(home());
  vsession *session = vhelpclientGetSession(1, "reader", "");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(switchKeyword(session, 3, "again", 40), 43);
  EXPECT_EQ(stubPids().size(), 2u);
}

// With VMARLOK_TRANSPORT=tcp the stub's service is on tcp: its
// reference names that transport, and requests are answered over it.
TEST_F(Server, TheStubServesOverTcpWhenTold) {
  setenv("VMARLOK_TRANSPORT", "tcp", 1);
  holdNextLookUntilPublished(home());
  vsession *session = vhelpclientGetSession(1, "reader", "");
  ASSERT_NE(session, nullptr);
  vinstance *read = vhelpprocessReadReference();
  ASSERT_NE(read, nullptr);
  Attributes attributes = attributesOf(read);
  vinstanceDestroy(read);
  EXPECT_EQ(attributes["Transport"], (std::pair<int, std::string>{vdatatagTAG, "tcp"}));
  EXPECT_EQ(switchKeyword(session, 4, "index", 6), 10);
  EXPECT_TRUE(stubLogged("switch keyword 4 \"index\" 0 0 6 20 -> 10 for reader"));
}

// "Open File" of the path "die" ends the stub without a reply: the request
// is lost with the session, which closes (event 2), and the dead server's
// file stays behind.
TEST_F(Server, OpenFileOfDieEndsTheStubWithoutAReply) {
  pid_t stub = spawnStub();
  ASSERT_GT(stub, 0);
  ASSERT_TRUE(awaitFolder(home(), [&] { return exists(reference()); }));
  vsession *session = vhelpclientGetSession(0, "reader", "");
  ASSERT_NE(session, nullptr);
  listenToSession(session);
  vsessionStatement *statement = vhelpclientCreateStatement(session, vhelpprocessGetOpenFileSignature(), 5);
  vstrGuard path(vstrFromScribe(vscribeString("die"), nullptr));
  vrect rect{};
  vsessionStatementSetArguments(statement, path.get(), 1, &rect);
  vsessionStatementSend(statement);
  auto closed = [] {
    return std::count(heard().events.begin(), heard().events.end(), int(vsessionEVENT_CLOSED)) != 0;
  };
  waitUntil([&] { return heard().failures.count(5) != 0 && closed(); });
  EXPECT_EQ(heard().failures[5], vsessionSTATUS_LOST);
  EXPECT_EQ(heard().events.back(), vsessionEVENT_CLOSED) << "lost after opening: closed, not failed";
  EXPECT_EQ(std::count(heard().events.begin(), heard().events.end(), int(vsessionEVENT_OPEN_FAILED)), 0);
  EXPECT_EQ(exitStatusOf(stub), 0);
  EXPECT_TRUE(stubLogged("die " + std::to_string(stub)));
  EXPECT_FALSE(stubLogged("exit " + std::to_string(stub)));
  EXPECT_TRUE(exists(reference()));
}

// A server that lives but does not answer in time (stopped here, as one
// the machine does not come to) keeps its file as it is: the request
// fails, and the next one, once the server answers again, reaches it
// rather than starting a second.
class SlowServer : public Server, public testing::WithParamInterface<const char *> {};

TEST_P(SlowServer, KeepsItsFileAndTheNextRequestReachesIt) {
  setenv("VMARLOK_TRANSPORT", GetParam(), 1);
  pid_t slow = spawnStub();
  ASSERT_GT(slow, 0);
  ASSERT_TRUE(awaitFolder(home(), [&] { return exists(reference()); }));
  std::string published = readBytes(reference());
  kill(slow, SIGSTOP);
  // What its time-out would come to, without the wait.
  if (std::string(GetParam()) == "dde")
    platformTestDdeTimeOutConnects(1);
  else
    platformTestFailNext("connect", 1, WSAETIMEDOUT);
  EXPECT_EQ(vhelpclientGetSession(1, "reader", ""), nullptr);
  EXPECT_EQ(readBytes(reference()), published);

  kill(slow, SIGCONT);
  vsession *session = vhelpclientGetSession(1, "reader", "");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(switchKeyword(session, 2, "again", 3), 5);
  EXPECT_EQ(stubPids(), std::vector<pid_t>{slow}) << "no second server";
  kill(slow, SIGKILL);
  exitStatusOf(slow);
}

INSTANTIATE_TEST_SUITE_P(Transports, SlowServer, testing::Values("dde", "tcp"));

TEST_F(Server, ASecondServerStartsNoServiceWhileOneRuns) {
  pid_t first = spawnStub();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(awaitFolder(home(), [&] { return exists(reference()); }));
  std::string published = readBytes(reference());

  pid_t second = spawnStub();
  ASSERT_GT(second, 0);
  EXPECT_EQ(exitStatusOf(second), 0);
  EXPECT_TRUE(stubLogged("no service " + std::to_string(second)));
  EXPECT_EQ(readBytes(reference()), published);

  vsession *session = vhelpclientGetSession(0, "reader", "");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(switchKeyword(session, 1, "first", 1), 2);
  EXPECT_TRUE(stubLogged("switch keyword 1 \"first\" 0 0 1 20 -> 2 for reader"));
  kill(first, SIGKILL);
  exitStatusOf(first);
}

}  // namespace
