// The reference file of the server: a server that answers, or is there
// but does not answer in time, keeps its file and this one runs without a
// service; the file of one where nobody listens (a killed one's) is
// replaced; the file this server published goes with it, also when the
// process ends on an uncaught exception.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/sockets/winsock.h"
#include "runtime/vex.h"
#include "runtime/vstr.h"
#include "session/channel/vcomm.h"
#include "session/help/vhelpprocess.h"
#include "session/service/vsession.h"
#include "server/tests/service/service_fixture.h"

namespace {

using namespace servicetest;

class Reference : public ServiceTest {
 protected:
  // Another server's service in this process, on the transport (null: the
  // local one): its sessions keep no client context of this one.
  static vservice *otherServer(const char *transport = nullptr) {
    static vhelpprocessServerHooks hooks = *helpsrvGetServerHooks();
    hooks.sessionNotify = nullptr;
    return vhelpprocessStartServiceOn(&hooks, transport);
  }
};

// Over each transport.
class ReferenceOver : public Reference, public testing::WithParamInterface<const char *> {
 protected:
  bool dde() const { return std::string(GetParam()) == "dde"; }
};

TEST_F(Reference, ASecondServerLeavesTheRunningOnesFileAsItIs) {
  vservice *running = otherServer();
  ASSERT_NE(running, nullptr);
  std::string published = readBytesOf(reference());
  start();
  EXPECT_EQ(helpsrvGetService(), nullptr);
  EXPECT_EQ(readBytesOf(reference()), published);
  vhelpprocessStopService(running);
}

TEST_P(ReferenceOver, AKilledServersFileIsReplaced) {
  vservice *killed = otherServer(GetParam());
  ASSERT_NE(killed, nullptr);
  vserviceDestroy(killed);  // as a killed server: its file stays
  ASSERT_TRUE(std::filesystem::exists(reference()));
  start();
  ASSERT_NE(helpsrvGetService(), nullptr) << "published over the stale file";
  ASSERT_TRUE(std::filesystem::exists(reference()));
  EXPECT_EQ(std::filesystem::status(reference()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A server that lives but does not answer the connect in time (its room
// full, under load) keeps its file as it is, and this one starts no
// service beside it.
TEST_P(ReferenceOver, ASlowServersFileIsKeptAndNoServiceStarts) {
  vservice *slow = otherServer(GetParam());
  ASSERT_NE(slow, nullptr);
  std::string published = readBytesOf(reference());
  if (dde())
    platformTestDdeTimeOutConnects(1);
  else
    platformTestFailNext("connect", 1, WSAETIMEDOUT);
  start();
  EXPECT_EQ(helpsrvGetService(), nullptr);
  EXPECT_EQ(readBytesOf(reference()), published);
  vhelpprocessStopService(slow);
}

INSTANTIATE_TEST_SUITE_P(Transports, ReferenceOver, testing::Values("dde", "tcp"));

// A listener that takes the connection but never answers (a server that
// hangs) is not taken for a gone one either: after the start-up's wait
// its file stays as it is and no service starts.
TEST_F(Reference, AServerThatConnectsButNeverAnswersKeepsItsFile) {
  vservice *hung = otherServer("tcp");
  ASSERT_NE(hung, nullptr);
  std::string published = readBytesOf(reference());
  // Its port, taken over by a listener that takes connections and never
  // says a word on them.
  vsession *probe = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
  vsessionSetReference(probe, vhelpprocessReadReference());
  vscribe *port = vsessionGetAttributeText(probe, vsessionGetAttributeName(vsessionATTRIBUTE_PORT));
  ASSERT_NE(port, nullptr);
  vserviceDestroy(hung);
  static std::vector<vcommChannel *> taken;
  taken.clear();
  vcommAddress address;
  vcommInitAddress(&address);
  vcommSetAddressTransport(&address, vnameInternLiteral("tcp"));
  vcommSetAddressPort(&address, port);
  vsessionDestroy(probe);
  vcommChannel *listener = vcommListen(&address, [](vcommChannel *channel, int event) {
    if (event == vcommEVENT_OPENED) taken.push_back(channel);
  });
  vcommClearAddress(&address);
  start();
  EXPECT_EQ(helpsrvGetService(), nullptr);
  EXPECT_EQ(readBytesOf(reference()), published);
  EXPECT_EQ(taken.size(), 1u) << "the start-up's connection was taken";
  for (vcommChannel *channel : taken) vcommDestroyChannel(channel);
  vcommDestroyChannel(listener);
}

TEST_F(Reference, AnUncaughtExceptionEndsTheServerWithoutItsFile) {
  EXPECT_EXIT(
      {
        start();
        if (std::filesystem::exists(reference())) std::fprintf(stderr, "published\n");
        _vexGenerate(&vexArgClass, vexSetMessage, "failing on purpose", vexEND);
      },
      testing::ExitedWithCode(1), "published\nAn error has occurred");
  EXPECT_FALSE(std::filesystem::exists(reference()));
}

}  // namespace
