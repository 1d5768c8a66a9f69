// The bridge against the help stub as a real process, over the local
// transport and over tcp: what each request's answer notifies, the first
// request of a process without a server, a server that dies mid-request,
// and windows the server closes or the client destroys.
#include <filesystem>

#include "window/tests/app/helpbridge_test.h"

namespace {

using namespace bridgetest;

class HelpStub : public HelpBridgeTest, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    HelpBridgeTest::SetUp();
    useStub(GetParam());
  }
};

// The stub's outcomes: Switch Nested Contexts the id plus the count plus
// the width, Open File the flag plus the width.
void askContexts(vhelpRoot *window, int bits) {
  vstrGuard a(counted("intro")), b(counted("setup"));
  const vstr *names[] = {a.get(), b.get()};
  vrect rect{0, 0, static_cast<int16_t>(((bits - idOf(window) - 2) % 4 + 4) % 4), 9};
  vhelpSwitchContexts(window, names, 2, &rect);
}

void askFile(vhelpRoot *window, const char *path, int bits) {
  vstrGuard text(counted(path));
  vhelpOpenFile(window, text.get(), bits, nullptr);
}

// Each request on a proxy of its own, answered with the result bits the
// test chose: the codes it notifies, in order.
TEST_P(HelpStub, EachAnswerNotifiesItsCodes) {
  struct Row {
    const char *name;
    void (*ask)(vhelpRoot *window);
    std::vector<int> codes;
  };
  const Row rows[] = {
      {"keyword, bits 0 and 1", [](vhelpRoot *w) { keywordWithBits(w, 3); }, {1, 4}},
      {"contexts, bits 0 and 1", [](vhelpRoot *w) { askContexts(w, 3); }, {1, 3}},
      {"open file, bits 0 and 1", [](vhelpRoot *w) { askFile(w, "guide.vhd", 3); }, {1, 5}},
      {"open toc", [](vhelpRoot *w) { vhelpOpenTOC(w, nullptr); }, {6}},
      {"keyword, bit 0 alone", [](vhelpRoot *w) { keywordWithBits(w, 1); }, {1, -12}},
      {"keyword, bit 1 alone", [](vhelpRoot *w) { keywordWithBits(w, 2); }, {4}},
      {"keyword, neither", [](vhelpRoot *w) { keywordWithBits(w, 0); }, {-12}},
      {"contexts, neither", [](vhelpRoot *w) { askContexts(w, 0); }, {-12}},
      {"open file of \"fail\"", [](vhelpRoot *w) { askFile(w, "fail", 3); }, {-13}},
  };
  expectStart();
  std::vector<vhelpRoot *> asked;
  for (const Row &row : rows) {
    vhelpRoot *window = proxy();
    asked.push_back(window);
    row.ask(window);
    awaitCodes(window, row.codes.size());
  }
  // One more request answered: every answer before it is in, so none of
  // the rows got more than it should.
  vhelpRoot *last = proxy();
  keywordWithBits(last, 3);
  awaitCodes(last, 2);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(codes()[idOf(asked[i])], rows[i].codes);
  }
  EXPECT_EQ(stubPids().size(), 1u);
}

// The first request of a process without a server starts the stub, waits
// for its file, introduces the client and then asks.
TEST_P(HelpStub, TheFirstRequestStartsTheServerAndIntroducesTheClientFirst) {
  std::filesystem::copy_file(lib + "/vnembra5.vr", lib + "/wintest.vhs");
  expectStart();
  vhelpRoot *shared = vhelpGetDefaultWindow();
  vhelpSetNotify(shared, recordCode);
  EXPECT_EQ(idOf(shared), -1);
  keywordWithBits(shared, 3, "start");
  awaitCodes(shared, 2);
  EXPECT_EQ(codes()[-1], (std::vector<int>{1, 4}));
  std::vector<pid_t> pids = stubPids();
  ASSERT_EQ(pids.size(), 1u);
  std::string pid = std::to_string(pids[0]);
  const std::string client = " for wintest";
  EXPECT_EQ(stubLog(), (std::vector<std::string>{
                           "start " + pid, "service " + pid, "opened",
                           "client info 256 \"wintest\" \"\\opt\\nembra\" \"" + nativeText(lib + "/wintest.vhs") +
                               "\"" + client,
                           "switch keyword -1 \"start\" 0 0 0 20 -> 65535" + client}));
}

// The stub dies at an "Open File" of "die": that request and the one sent
// after it notify -12 once each; the next request starts a new stub.
TEST_P(HelpStub, AServerThatDiesFailsWhatIsPendingAndTheNextRequestStartsAnother) {
  expectStart();
  vhelpRoot *first = proxy();
  keywordWithBits(first, 3);
  awaitCodes(first, 2);

  vhelpRoot *dying = proxy();
  vhelpRoot *after = proxy();
  vstrGuard die(counted("die"));
  vhelpOpenFile(dying, die.get(), 3, nullptr);
  keywordWithBits(after, 3);
  awaitCodes(dying, 1);
  awaitCodes(after, 1);
  std::vector<pid_t> pids = stubPids();
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(helptest::awaitExit(pids[0]));
  EXPECT_TRUE(std::filesystem::exists(reference())) << "a server that dies leaves its file";

  expectStart();
  vhelpRoot *next = proxy();
  keywordWithBits(next, 3);
  awaitCodes(next, 2);
  EXPECT_EQ(codes()[idOf(next)], (std::vector<int>{1, 4}));
  EXPECT_EQ(codes()[idOf(dying)], std::vector<int>{-12});
  EXPECT_EQ(codes()[idOf(after)], std::vector<int>{-12});
  EXPECT_EQ(stubPids().size(), 2u);
}

// "Close Window" from the server notifies 2 and clears the shown flag, so
// destroying that proxy sends nothing; an id without a proxy (0 among
// them) is ignored.
// Destroying a shown proxy sends "Close Window", an unshown one nothing.
TEST_P(HelpStub, WindowsTheServerClosesAndWindowsTheClientDestroys) {
  expectStart();
  vhelpRoot *closed = proxy();
  keywordWithBits(closed, 3);
  awaitCodes(closed, 2);
  EXPECT_NE(reinterpret_cast<vhelpNembraWindow *>(closed)->flags & vhelpNembraWindowFLAG_SHOWN, 0u);

  vhelpRoot *asking = proxy();
  std::string keyword = "close " + std::to_string(idOf(closed));
  keywordWithBits(asking, 0, keyword.c_str());
  awaitCodes(asking, 1);
  EXPECT_EQ(codes()[idOf(closed)], (std::vector<int>{1, 4, 2}));
  EXPECT_EQ(reinterpret_cast<vhelpNembraWindow *>(closed)->flags & vhelpNembraWindowFLAG_SHOWN, 0u);

  vhelpRoot *unknown = proxy();
  keywordWithBits(unknown, 0, "close 123456");
  awaitCodes(unknown, 1);
  vhelpRoot *none = proxy();
  keywordWithBits(none, 0, "close 0");  // no proxy has id 0
  awaitCodes(none, 1);

  vhelpRoot *shown = proxy();
  keywordWithBits(shown, 3);
  awaitCodes(shown, 2);
  vhelpRoot *unshown = proxy();
  keywordWithBits(unshown, 2);
  awaitCodes(unshown, 1);
  int32_t shownId = idOf(shown);
  vhelpDestroy(closed);
  vhelpDestroy(shown);
  vhelpDestroy(unshown);

  vhelpRoot *last = proxy();
  keywordWithBits(last, 3);
  awaitCodes(last, 2);
  EXPECT_EQ(stubLinesStarting("close window"),
            std::vector<std::string>{"close window " + std::to_string(shownId) + " for wintest"});
  EXPECT_EQ(codes()[idOf(unknown)], std::vector<int>{-12});
  EXPECT_EQ(codes()[idOf(none)], std::vector<int>{-12});
  EXPECT_EQ(codes()[idOf(asking)], std::vector<int>{-12});
}

INSTANTIATE_TEST_SUITE_P(Transports, HelpStub, testing::Values("dde", "tcp"),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
