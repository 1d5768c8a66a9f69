// The server's life as a real process: "-version", "-noserver" alone and
// with a document, the ways it ends (the shutdown primitive, SIGTERM: exit
// 0, its reference file gone, the user file the owner's alone), a second
// server beside a running one, a new server over a killed one's file, where
// the tcp service listens, and a server whose resource file lacks what
// start-up needs.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>

#include "server/tests/service/process/process_fixture.h"

namespace {

using namespace proctest;

using Startup = ProcessTest;

// "-version": the build stamp's six lines on the error output, status 0, no
// service published.
TEST_F(Startup, VersionPrintsTheSixLinesOfTheStampAndEnds) {
  Server &server = startServer({"-version"});
  ASSERT_EQ(server.awaitExit(), 0) << server.err();
  Lines lines;
  std::istringstream text(server.err());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u) << server.err();
  EXPECT_EQ(lines[0], "Nembra Help Services");
  EXPECT_EQ(lines[1].rfind("Copyright", 0), 0u) << lines[1];
  const char *starts[] = {"Version: ", "Built: ", "Platform: ", "Step: "};
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(lines[i + 2].rfind(starts[i], 0), 0u) << lines[i + 2];
  EXPECT_FALSE(helptest::exists(reference()));
}

// "-noserver" with nothing to show ends at once with its message; with a
// document it shows the document's first topic, publishes no service, has
// no idle timer, and SIGTERM ends it with status 0.
TEST_F(Startup, NoserverEndsAloneAtOnceAndWithADocumentServesNothing) {
  Server &alone = startServer({"-noserver"});
  EXPECT_EQ(alone.awaitExit(), 0);
  EXPECT_EQ(alone.err(), "no doc sets opened and no server started, exiting.\n");
  EXPECT_FALSE(helptest::exists(reference()));

  Server &reader = startServer({"-noserver", here("guide.vhs")});
  Lines shown = shownWindows(reader);
  ASSERT_EQ(titles(shown), Lines{"Intro"}) << reader.err();
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_EQ(reader.control().ask("advance 600000"), Lines{"ok"}) << "no idle timer without a service";
  EXPECT_TRUE(reader.alive());
  ASSERT_EQ(kill(reader.pid(), SIGTERM), 0);
  EXPECT_EQ(reader.awaitExit(), 0) << reader.err();
  EXPECT_EQ(reader.err(), "");
}

// "-noserver" with a document ends when its one window is closed (its
// close box clicked): status 0, and no reference file was written at any
// point.
TEST_F(Startup, NoserverWithADocumentEndsWhenItsWindowIsClosed) {
  Server &reader = startServer({"-noserver", here("guide.vhs")});
  ASSERT_EQ(titles(shownWindows(reader)), Lines{"Intro"}) << reader.err();
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_EQ(reader.control().ask("close \"Intro\""), Lines{"ok"});
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_EQ(reader.awaitExit(), 0) << reader.err();
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_FALSE(helptest::exists(reader.socketPath()));
  EXPECT_EQ(reader.err(), "");
}

// The ways a serving server is asked to end (the shutdown primitive,
// SIGTERM): each ends it with status 0, its reference file and control
// socket removed and its user file readable by its owner alone, without
// the held clock moving (the deferred destructions of the window closed at
// shut-down run at once, not a second later).

class Endings : public ProcessTest, public testing::WithParamInterface<std::tuple<std::string, int>> {};

TEST_P(Endings, ExitZeroFileRemovedUserFileTheOwnersAlone) {
  const std::string transport = std::get<0>(GetParam());
  Server &server = startServing(transport);
  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(keyword(session, 1, "one"), 3);
  if (std::get<1>(GetParam()) == 0) {
    shutdown(session);
    // The request is carried out before the clock moves.
    EXPECT_EQ(server.control().ask("idle"), Lines{"ok"});
  } else {
    ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  }
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
  if (std::get<1>(GetParam()) == 0) {
    waitUntil([] { return !helptest::heard().events.empty(); });
    EXPECT_EQ(helptest::heard().events, std::vector<int>{vsessionEVENT_CLOSED});
  }
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_FALSE(helptest::exists(server.socketPath()));
  struct stat status;
  ASSERT_EQ(lstat((home() + "/vnembrausr1.vr").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(server.err(), "");
}

// SIGTERM ends a server that has nothing queued at once, the clock
// unmoved.
TEST_P(OverTransport, SigtermEndsAnIdleServerWithoutMovingTheClock) {
  Server &server = startServing(GetParam());
  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.awaitExit(), 0) << server.err();
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_EQ(server.err(), "");
}

INSTANTIATE_TEST_SUITE_P(ShutdownAndSigterm, Endings,
                         testing::Combine(testing::Values("dde", "tcp"), testing::Values(0, 1)),
                         [](const testing::TestParamInfo<std::tuple<std::string, int>> &info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_Sigterm" : "_Shutdown");
                         });

// A second server finds the first answering at the reference file: it
// leaves the file byte for byte as it was, serves nothing and ends; the
// first still answers.
TEST_P(OverTransport, ASecondServerLeavesTheFileAsItWas) {
  Server &first = startServing(GetParam());
  std::string before = helptest::readBytes(reference());
  ASSERT_FALSE(before.empty());

  Server &second = startServer({}, GetParam());
  EXPECT_EQ(second.awaitExit(), 0) << second.err();
  EXPECT_EQ(second.err(), "no doc sets opened and no server started, exiting.\n");
  EXPECT_EQ(helptest::readBytes(reference()), before);

  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(keyword(session, 1, "one"), 3);
  EXPECT_TRUE(first.alive());
}

// A killed server's file names nobody: its endpoint refuses the
// connection, so the next server replaces the file with its own at once,
// the held clock unmoved, and answers (the killed one cannot).
TEST_P(OverTransport, AKilledServersFileIsReplaced) {
  Server &killed = startServing(GetParam());
  std::string before = helptest::readBytes(reference());
  killed.kill9();
  ASSERT_EQ(helptest::readBytes(reference()), before);

  // (Over the local transport the new file may hold the same bytes.)
  Server &next = startServer({}, GetParam());
  EXPECT_EQ(next.control().ask("idle"), Lines{"ok"});
  ASSERT_TRUE(next.alive()) << next.err();
  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(keyword(session, 1, "one"), 3);
  EXPECT_EQ(titles(shownWindows(next)), Lines{"reader: Intro"});
}

// A server that is there but does not answer (stopped: its connections
// are taken by the system and wait unheard) is waited for by the next
// server's look at its file on the held clock, which the script's advance
// moves: as long as the transport gives a peer (the hello of a session
// over tcp, 5 s; a DDE connect, 45 s), then the file stays as it was and
// the next server serves nothing.
struct SilentPeerCase {
  const char *transport;
  int boundMs;
};

void PrintTo(const SilentPeerCase &c, std::ostream *out) { *out << c.transport; }

class SilentPeer : public ProcessTest, public testing::WithParamInterface<SilentPeerCase> {};

TEST_P(SilentPeer, IsWaitedForOnTheHeldClockThenItsFileStays) {
  const SilentPeerCase &c = GetParam();
  Server &first = startServing(c.transport);
  std::string before = helptest::readBytes(reference());
  ASSERT_EQ(kill(first.pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{first.pid()};

  Server &next = startServer({}, c.transport);
  // Its first look at the control socket is in that wait.
  EXPECT_EQ(next.control().ask("idle"), Lines{"ok"});
  EXPECT_EQ(next.control().ask("advance " + std::to_string(c.boundMs - 1)), Lines{"ok"});
  EXPECT_TRUE(next.alive()) << "gave up before its time";
  next.control().ask("advance 2");  // the process may go before it answers
  EXPECT_EQ(next.awaitExit(), 0) << next.err();
  EXPECT_EQ(next.err(), "no doc sets opened and no server started, exiting.\n");
  EXPECT_EQ(helptest::readBytes(reference()), before);
}

INSTANTIATE_TEST_SUITE_P(Transports, SilentPeer,
                         testing::Values(SilentPeerCase{"dde", 45000}, SilentPeerCase{"tcp", 5000}),
                         [](const testing::TestParamInfo<SilentPeerCase> &info) {
                           return std::string(info.param.transport);
                         });

// The local address of the process's listening tcp socket on the port, as
// /proc shows it ("0100007F" for 127.0.0.1), or "".
std::string listeningAddress(pid_t pid, uint16_t port) {
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
      return local.substr(0, local.size() - 5);
  }
  return "";
}

// Over tcp the service listens on the loopback address, and the reference
// file says so; "-serviceAddress" names another, which the file then
// gives and clients reach.
struct AddressCase {
  const char *name;
  std::vector<std::string> arguments;
  const char *location;
  const char *inProc;  // the address as /proc writes it
};

void PrintTo(const AddressCase &c, std::ostream *out) { *out << c.name; }

class ServiceAddress : public ProcessTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(ServiceAddress, TheTcpServiceListensWhereTheReferenceFileSays) {
  const AddressCase &c = GetParam();
  Server &server = startServer(c.arguments, "tcp");
  ASSERT_TRUE(helptest::awaitFolder(home(), [&] { return helptest::exists(reference()) || !server.alive(); }));
  ASSERT_TRUE(server.alive()) << server.err();
  EXPECT_EQ(referenceAttribute(vsessionATTRIBUTE_LOCATION), c.location);
  uint16_t port = static_cast<uint16_t>(std::atoi(referenceAttribute(vsessionATTRIBUTE_PORT).c_str()));
  EXPECT_EQ(listeningAddress(server.pid(), port), c.inProc);
  vsession *session = openSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(keyword(session, 1, "one"), 3);
  EXPECT_EQ(server.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Addresses, ServiceAddress,
                         testing::Values(AddressCase{"loopback", {}, "127.0.0.1", "0100007F"},
                                         AddressCase{"named", {"-serviceAddress", "127.0.0.2"}, "127.0.0.2",
                                                     "0200007F"}),
                         [](const testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Transports, OverTransport, testing::Values("dde", "tcp"), transportName);

// A copy of the program in a tree of its own, beside a copy of its
// resource file without the entry at the path of tags (none: the copy
// whole); the toolkit's file is the build's. Answers the program's path.
std::string copyProgram(const std::string &tree, const std::vector<std::string> &tags) {
  std::filesystem::create_directories(tree + "/server");
  std::filesystem::create_directories(tree + "/lib");
  std::string build = NEMBRA_TOOLKIT_HOME;
  std::string program = tree + "/server/vmarlok";
  // The program's folder is where it really lies (a symbolic link would
  // lead the lookup back to the build): a hard link, a copy when none can
  // be made.
  if (link(HELP_SERVER_PROGRAM, program.c_str()) != 0) std::filesystem::copy_file(HELP_SERVER_PROGRAM, program);
  std::filesystem::create_symlink(build + "/lib/vnembra5.vr", tree + "/lib/vnembra5.vr");
  std::filesystem::copy_file(build + "/lib/vmarlok.vr", tree + "/lib/vmarlok.vr");
  if (tags.empty()) return program;
  vfsPathGuard path(vfsPathCreateFromHost((tree + "/lib/vmarlok.vr").c_str()));
  vresource root = vresourceOpenFile(path.get(), vfsOPEN_READ_WRITE);
  vresource at = root;
  for (size_t i = 0; i + 1 < tags.size(); i++) at = vresourceGet(at, vnameInternLiteral(tags[i].c_str()));
  vresource entry = 0;
  EXPECT_TRUE(vresourceTestGet(at, vnameInternLiteral(tags.back().c_str()), &entry)) << tags.back();
  vresourceRemove(at, vnameInternLiteral(tags.back().c_str()));
  vresourceCloseFile(root);
  return program;
}

// The copy whole serves: what the cases below take out is all that fails
// them.
TEST_F(Startup, ACopyOfTheProgramFindsTheResourcesBesideIt) {
  Server &server = startServer({}, "dde", copyProgram(here("tree"), {}));
  EXPECT_TRUE(helptest::awaitFolder(home(), [&] { return helptest::exists(reference()) || !server.alive(); }));
  EXPECT_TRUE(server.alive()) << server.err();
}

// Without "Application Space", "Help Server Icon" or "Core Images": status
// 1, no reference file.
class MissingResource : public ProcessTest, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(MissingResource, EndsWithStatusOneAndPublishesNothing) {
  Server &server = startServer({}, "dde", copyProgram(here("tree"), GetParam()));
  EXPECT_EQ(server.awaitExit(), 1) << server.err();
  EXPECT_FALSE(helptest::exists(reference()));
  EXPECT_NE(server.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Resources, MissingResource,
                         testing::Values(std::vector<std::string>{"Command Spaces", "Application Space"},
                                         std::vector<std::string>{"Help Server Icon"},
                                         std::vector<std::string>{"Core Images"}),
                         [](const testing::TestParamInfo<std::vector<std::string>> &info) {
                           std::string name;
                           for (char c : info.param.back())
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

}  // namespace
