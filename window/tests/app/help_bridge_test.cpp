// The bridge in this process: requests without a server, the shared
// window, window ids, the default window without a default class, notify
// functions that destroy proxies (against a help service in this process),
// the help of windows and of the application reaching the stub, and a
// process that ends with proxies shown.
#include "runtime/vmain.h"
#include "window/app/vwindow.h"
#include "window/tests/app/helpbridge_test.h"

namespace {

using namespace bridgetest;

class HelpBridge : public HelpBridgeTest {
 protected:
  void TearDown() override {
    vhelpprocessStopService(std::exchange(service_, nullptr));
    HelpBridgeTest::TearDown();
  }
  // A help service in this process, published as the running server.
  void startService() { ASSERT_NE(service_ = vhelpprocessStartService(&helprecorder::hooks()), nullptr); }

 private:
  vservice *service_ = nullptr;
};

// Without a server and none to start, every request notifies -11 at once,
// without a wait; shutting the server down with none running sends and
// starts nothing, even with the server to be found.
TEST_F(HelpBridge, WithoutAServerEveryRequestNotifiesNoServerAtOnce) {
  vhelpRoot *window = proxy();
  vstrGuard text(counted("index"));
  const vstr *names[] = {text.get()};
  vhelpOpenFile(window, text.get(), 0, nullptr);
  vhelpClose(window);
  vhelpOpenTOC(window, nullptr);
  vhelpSwitchKeyword(window, text.get(), nullptr);
  vhelpSwitchContexts(window, names, 1, nullptr);
  vhelpSwitchKeywordScribe(window, vscribeLiteral("index"), nullptr);
  vhelpSwitchContextScribe(window, vscribeLiteral("intro"), nullptr);
  EXPECT_EQ(codes()[idOf(window)], std::vector<int>(7, -11));
  EXPECT_EQ(GetTickCount(), 0u) << "no wait was spent";

  useStub();
  vhelpShutdownServer(window);
  EXPECT_EQ(codes()[idOf(window)].size(), 7u);
  EXPECT_FALSE(helptest::exists(home + "/vmarlok.log")) << "no server was started";
  EXPECT_FALSE(helptest::exists(reference()));
}

// The shared window is made once, with id -1, and the default window is
// the default class's shared window; without a default class asking for
// it raises State.
TEST_F(HelpBridge, TheSharedWindowIsMadeOnceWithIdMinusOne) {
  EXPECT_STREQ(vhelpGetClientName(), "wintest") << "the application's init names the client";
  vhelpRoot *shared = vhelpGetDefaultWindow();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(vinstanceClassOf(&shared->instance), vhelpNembraGetClass());
  EXPECT_EQ(idOf(shared), -1);
  EXPECT_EQ(vhelpGetDefaultWindow(), shared);
  EXPECT_EQ(vclassGetSlot(vhelpNembraGetClass(), vhelpSLOT_SHARED_WINDOW)(), shared);
  vhelpRoot *other = proxy();
  EXPECT_EQ(idOf(other), 2) << "the shared window's first id is free again";

  vhelpSetDefaultClass(nullptr);
  auto [caught, message] = raisedWithMessage([] { vhelpGetDefaultWindow(); });
  EXPECT_EQ(caught, &vexModuleStateClass);
  EXPECT_EQ(message, "attempt to get the default global window when the default class wasn't set");
}

// Ids count up from 1, wrap from 0x7FFFFFFF to 1 and skip ids in use.
TEST_F(HelpBridge, WindowIdsWrapAndSkipIdsInUse) {
  std::vector<vhelpRoot *> made;
  for (int i = 0; i < 3; ++i) made.push_back(proxy());
  vhelpDestroy(made[1]);  // id 2 is free again
  made.erase(made.begin() + 1);
  _vhelpNembraSetNextId(0x7FFFFFFE);
  for (int i = 0; i < 4; ++i) made.push_back(proxy());
  std::vector<int32_t> ids;
  for (vhelpRoot *window : made) ids.push_back(idOf(window));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 0x7FFFFFFE, 0x7FFFFFFF, 2, 4}));
  _vhelpNembraSetNextId(3);
  EXPECT_EQ(idOf(proxy()), 5) << "the hook skips ids in use too";
}

vhelpRoot *victim = nullptr;

// A notify function that destroys its own proxy ends what that proxy
// hears; one that destroys another proxy with a request pending leaves
// that request's answer to nobody.
TEST_F(HelpBridge, ANotifyFunctionMayDestroyItsOwnProxyOrAnother) {
  startService();
  vhelpRoot *self = proxy();
  int32_t selfId = idOf(self);
  vhelpSetNotify(self, [](vhelpRoot *window, vhelpNotifyCode code) {
    recordCode(window, code);
    vhelpDestroy(window);
  });
  keywordWithBits(self, 3);

  vhelpRoot *killer = proxy();
  victim = proxy();
  int32_t victimId = idOf(victim);
  vhelpSetNotify(killer, [](vhelpRoot *window, vhelpNotifyCode code) {
    recordCode(window, code);
    if (victim) vhelpDestroy(std::exchange(victim, nullptr));
  });
  keywordWithBits(killer, 3);
  keywordWithBits(victim, 3);

  vhelpRoot *last = proxy();
  keywordWithBits(last, 3);
  awaitCodes(last, 2);
  EXPECT_EQ(codes()[selfId], std::vector<int>{1}) << "the second notify of the reply is skipped";
  EXPECT_EQ(codes()[idOf(killer)], (std::vector<int>{1, 4}));
  EXPECT_EQ(codes()[victimId], std::vector<int>{});
  EXPECT_EQ(helptest::lines().size(), 0u) << "the recorder's lines go nowhere here";
}

// An open window's help with a tag path reaches the server as Switch
// Nested Contexts on the shared window with the window's rectangle; the
// application's with a zero rectangle.
TEST_F(HelpBridge, HelpOfWindowsAndOfTheApplicationReachesTheServer) {
  useStub();
  vwindow *window = make();
  vrect rect{40, 50, 300, 200};
  vwindowSetRect(window, &rect);
  vwindowOpen(window);
  vobjectSetTag(vwindowObject(window), wintest::N("Editor"));
  expectStart();
  vobjectHelp(vwindowObject(window));
  vhelpRoot *shared = vhelpGetDefaultWindow();
  vhelpSetNotify(shared, recordCode);
  vobjectSetTag(&application->object, wintest::N("Main"));
  vobjectHelp(&application->object);
  awaitCodes(shared, 2);
  std::vector<std::string> asked = stubLinesStarting("switch nested contexts");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].substr(0, asked[0].find(" ->")), "switch nested contexts -1 1 \"Editor\" 40 50 300 200");
  EXPECT_EQ(asked[1].substr(0, asked[1].find(" ->")), "switch nested contexts -1 1 \"Main\" 0 0 0 0");
}

// Marks every descriptor past the standard three close-on-exec.
void closeOnExec() {
  if (DIR *fds = opendir("/proc/self/fd")) {
    while (dirent *entry = readdir(fds)) {
      int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != dirfd(fds)) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    closedir(fds);
  }
}

// A client process that ends with shown proxies sends no "Close Window";
// its session closes.
TEST_F(HelpBridge, AProcessEndingWithShownProxiesSendsNoCloseWindow) {
  useStub();
  EXPECT_EXIT(
      {
        // The stub would hold the death test's pipe, and so keep the test
        // waiting, for as long as it runs: it inherits none of the
        // child's descriptors, and ends once the child is gone.
        closeOnExec();
        setenv("VMARLOK_STUB_OWNER", std::to_string(getpid()).c_str(), 1);
        expectStart();
        vhelpRoot *shown = proxy();
        keywordWithBits(shown, 3);
        vhelpRoot *shared = vhelpGetDefaultWindow();
        vhelpSetNotify(shared, recordCode);
        keywordWithBits(shared, 3);
        awaitCodes(shared, 2);
        vmainExit(codes()[idOf(shown)] == std::vector<int>{1, 4} ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(helptest::awaitStubLine(home, "closed"));
  EXPECT_EQ(stubLinesStarting("switch keyword").size(), 2u);
  EXPECT_EQ(stubLinesStarting("close window"), std::vector<std::string>{});
}

}  // namespace
