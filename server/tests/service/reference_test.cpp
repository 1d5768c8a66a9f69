// The reference file of the server: a server that answers keeps its file
// and this one runs without a service; the file of one that does not
// answer (a killed one's) is replaced; the file this server published
// goes with it, also when the process ends on an uncaught exception.
#include <cstdio>
#include <filesystem>

#include "runtime/vex.h"
#include "session/help/vhelpprocess.h"
#include "server/tests/service/service_fixture.h"

namespace {

using namespace servicetest;

class Reference : public ServiceTest {
 protected:
  // Another server's service in this process: its sessions keep no client
  // context of this one.
  static vservice *otherServer() {
    static vhelpprocessServerHooks hooks = *helpsrvGetServerHooks();
    hooks.sessionNotify = nullptr;
    return vhelpprocessStartService(&hooks);
  }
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

TEST_F(Reference, AKilledServersFileIsReplaced) {
  vservice *killed = otherServer();
  ASSERT_NE(killed, nullptr);
  vserviceDestroy(killed);  // as a killed server: its file stays
  ASSERT_TRUE(std::filesystem::exists(reference()));
  start();
  ASSERT_NE(helpsrvGetService(), nullptr) << "published over the stale file";
  ASSERT_TRUE(std::filesystem::exists(reference()));
  EXPECT_EQ(std::filesystem::status(reference()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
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
