// DDE between this test and a peer process: data both ways, a peer that
// dies, and two processes poking each other at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/tests/dde/dde_helpers.h"
#include "platform/testing.h"
#include "platform/tests/support/peer_process.h"
#include "platform/window.h"

namespace {

DWORD instance = 0;
std::string received;
std::vector<UINT> events;
std::vector<std::string> pokes;

HDDEDATA CALLBACK callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  events.push_back(type);
  switch (type) {
    case XTYP_CONNECT: return reinterpret_cast<HDDEDATA>(TRUE);
    case XTYP_ADVDATA:
    case XTYP_POKE: {
      std::string bytes(DdeGetData(data, nullptr, 0, 0), '\0');
      DdeGetData(data, reinterpret_cast<BYTE *>(bytes.data()), static_cast<DWORD>(bytes.size()), 0);
      (type == XTYP_POKE ? pokes.emplace_back() : received) += bytes;
      return reinterpret_cast<HDDEDATA>(DDE_FACK);
    }
    default: return nullptr;
  }
}

HSZ handle(const char *text) { return DdeCreateStringHandleA(instance, text, CP_WINANSI); }

class DdeProcesses : public testing::Test {
 protected:
  void SetUp() override {
    instance = 0;
    received.clear();
    events.clear();
    pokes.clear();
    ASSERT_EQ(DdeInitializeA(&instance, callback, APPCMD_FILTERINITS, 0), DMLERR_NO_ERROR);
  }
  void TearDown() override { DdeUninitialize(instance); }
  // A conversation with the echo peer serving `service`, the echoes coming
  // back on an advise loop.
  HCONV echoConversation(PeerProcess &peer, const char *service) {
    EXPECT_EQ(peer.line(), "ready");
    HCONV conversation = DdeConnect(instance, handle(service), handle("vcomm"), nullptr);
    EXPECT_NE(conversation, nullptr);
    EXPECT_NE(DdeClientTransaction(nullptr, 0, conversation, handle("back"), CF_TEXT, XTYP_ADVSTART, 5000, nullptr),
              nullptr);
    return conversation;
  }
};

// A partner that sends on a loop as soon as it has acknowledged the loop's
// start: the client takes the loop on as the acknowledgement arrives, so
// data that follows it (often in the same read) is not dropped.
TEST_F(DdeProcesses, DataSentRightAfterALoopStartsArrives) {
  PeerProcess peer({"dde-echo", "GreetPeer", "greet"});
  ASSERT_EQ(peer.line(), "ready");
  for (int i = 0; i < 20; ++i) {
    received.clear();
    HCONV conversation = DdeConnect(instance, handle("greetpeer"), handle("vcomm"), nullptr);
    ASSERT_NE(conversation, nullptr);
    ASSERT_NE(DdeClientTransaction(nullptr, 0, conversation, handle("back"), CF_TEXT, XTYP_ADVSTART, 5000, nullptr),
              nullptr);
    ASSERT_TRUE(pumpUntil([] { return received == "hello"; })) << "round " << i;
    DdeDisconnect(conversation);
  }
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(DdeProcesses, BytesGoAndComeBackThroughAPeer) {
  PeerProcess peer({"dde-echo", "EchoPeer"});
  HCONV conversation = echoConversation(peer, "echopeer");
  // 256 KiB in pieces of random size, the echoes taken as they come.
  std::mt19937 random(18);
  std::string sent;
  while (sent.size() < 256 * 1024) {
    std::string piece(random() % 9000, '\0');
    for (char &c : piece) c = static_cast<char>(random());
    ASSERT_NE(poke(conversation, handle("out"), piece), nullptr);
    sent += piece;
  }
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= sent.size(); }));
  EXPECT_TRUE(received == sent);
  EXPECT_EQ(peer.finish(), 0);
  // Its end closed the conversation; the client hears of it.
  ASSERT_TRUE(pumpUntil([] { return !events.empty() && events.back() == XTYP_DISCONNECT; }));
}

TEST_F(DdeProcesses, APeerThatDiesEndsItsConversationsAndLeavesNoEntry) {
  PeerProcess peer({"dde-echo", "Mortal"});
  HCONV conversation = echoConversation(peer, "mortal");
  std::string text = "before the end";
  ASSERT_NE(poke(conversation, handle("out"), text), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return received == text; }));
  events.clear();
  peer.killNow();
  ASSERT_TRUE(pumpUntil([] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<UINT>{XTYP_DISCONNECT});
  EXPECT_EQ(poke(conversation, handle("out"), text), nullptr);
  // Its endpoint is left behind; the next connection finds it dead and
  // removes it.
  EXPECT_FALSE(std::filesystem::is_empty(std::getenv("NEMBRA_DDE_DIR")));
  EXPECT_EQ(DdeConnect(instance, handle("mortal"), handle("vcomm"), nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(instance), static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED));
  EXPECT_TRUE(std::filesystem::is_empty(std::getenv("NEMBRA_DDE_DIR")));
}

TEST_F(DdeProcesses, TwoProcessesPokingEachOtherNeverDeadlock) {
  constexpr int kCount = 150;
  ASSERT_NE(DdeNameService(instance, handle("TestSide"), nullptr, DNS_REGISTER), nullptr);
  PeerProcess peer({"dde-crossfire", "PeerSide", "TestSide", std::to_string(kCount)});
  ASSERT_EQ(peer.line(), "ready");
  HCONV conversation = DdeConnect(instance, handle("peerside"), handle("vcomm"), nullptr);
  ASSERT_NE(conversation, nullptr);
  int failed = 0;
  for (int i = 0; i < kCount; ++i) {
    if (!poke(conversation, handle("poke"), "test " + std::to_string(i))) ++failed;
  }
  EXPECT_EQ(failed, 0);
  // The peer's pokes came while this side waited for its own answers.
  ASSERT_TRUE(pumpUntil([&] { return pokes.size() >= static_cast<size_t>(kCount); }));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(pokes[i], "peer " + std::to_string(i));
  EXPECT_EQ(peer.line(), "done 0 " + std::to_string(kCount) + " 0");
}

}  // namespace
