// Programs on the application in processes of their own: each writes its
// user file at exit, whichever way it leaves, and two that end together
// both keep their dictionaries.
#include <sys/wait.h>

#include "platform/tests/support/peer_process.h"
#include "window/tests/app/app_test.h"

namespace {

using namespace apptest;

class Processes : public AppTest {
 protected:
  // The value under "value" in the application's dictionary of the user
  // file on disk, or "(none)".
  std::string valueOf(const char *application) {
    std::string text = "(none)";
    vresource root = 0;
    vexWITH_HANDLING {
      vfsPathGuard at(vfsPathCreateFromHost(userFile().c_str()));
      root = vresourceOpenFile(at.get(), vfsOPEN_READ_ONLY);
      vresource dict = vresourceGet(vresourceGet(root, N("ApplicationPreferences")), N(application));
      vstr *value = nullptr;
      if (vresourceTestGetString(dict, N("value"), &value)) text = value;
      vstrDestroy(value);
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
    if (root) vresourceCloseFile(root);
    return text;
  }
  static bool exitedCleanly(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

class Leaving : public Processes, public ::testing::WithParamInterface<const char *> {};

// The b-tree format's first file is opened after the application started:
// the format's exit callback that closes its files is newer than the
// application module, yet the write-back still runs first.
TEST_P(Leaving, AProgramWritesItsUserFileWhicheverWayItLeaves) {
  for (const char *value : {"first", "second"}) {
    PeerProcess child(APP_START_PROGRAM, {"leaver", value, GetParam(), "btree"});
    ASSERT_EQ(child.line(), "ready");
    EXPECT_TRUE(exitedCleanly(child.finish()));
    EXPECT_EQ(valueOf("leaver"), value);
  }
}
INSTANTIATE_TEST_SUITE_P(Ways, Leaving, ::testing::Values("exit", "stop", "return"),
                         [](const auto &info) { return std::string(info.param); });

TEST_F(Processes, TwoProgramsEndingTogetherBothKeepTheirDictionariesTwentyRounds) {
  for (int round = 0; round < 20; ++round) {
    std::string value = std::to_string(round);
    PeerProcess alpha(APP_START_PROGRAM, {"alpha", value, "return", "-"});
    PeerProcess beta(APP_START_PROGRAM, {"beta", value, "exit", "-"});
    ASSERT_EQ(alpha.line(), "ready") << round;
    ASSERT_EQ(beta.line(), "ready") << round;
    alpha.closeInput();
    beta.closeInput();
    EXPECT_TRUE(exitedCleanly(alpha.wait())) << round;
    EXPECT_TRUE(exitedCleanly(beta.wait())) << round;
    ASSERT_EQ(valueOf("alpha"), value) << round;
    ASSERT_EQ(valueOf("beta"), value) << round;
  }
}

}  // namespace
