// DDE between this test and a peer process: data both ways, a peer that
// dies, and two processes poking each other at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dde/dde.h"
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

// Dispatches, waiting (WaitMessage) whenever the queue is empty, until
// `done`.
template <typename Done>
void pumpUntil(Done done) {
  MSG msg;
  while (!done()) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (!done()) WaitMessage();
  }
}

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
};

TEST_F(DdeProcesses, BytesGoAndComeBackThroughAPeer) {
  PeerProcess peer({"dde-echo", "EchoPeer"});
  ASSERT_EQ(peer.line(), "ready");
  HCONV conversation = DdeConnect(instance, handle("echopeer"), handle("vcomm"), nullptr);
  ASSERT_NE(conversation, nullptr);
  ASSERT_NE(DdeClientTransaction(nullptr, 0, conversation, handle("back"), CF_TEXT, XTYP_ADVSTART, 5000, nullptr),
            nullptr);
  // 256 KiB in pieces of random size, the echoes taken as they come.
  std::mt19937 random(18);
  std::string sent;
  while (sent.size() < 256 * 1024) {
    std::string piece(random() % 9000, '\0');
    for (char &c : piece) c = static_cast<char>(random());
    ASSERT_NE(DdeClientTransaction(reinterpret_cast<BYTE *>(piece.data()), static_cast<DWORD>(piece.size()),
                                   conversation, handle("out"), CF_TEXT, XTYP_POKE, 5000, nullptr),
              nullptr);
    sent += piece;
  }
  pumpUntil([&] { return received.size() >= sent.size(); });
  EXPECT_TRUE(received == sent);
  EXPECT_EQ(peer.finish(), 0);
  // Its end closed the conversation; the client hears of it.
  pumpUntil([] { return !events.empty() && events.back() == XTYP_DISCONNECT; });
}

TEST_F(DdeProcesses, APeerThatDiesEndsItsConversationsAndLeavesNoEntry) {
  PeerProcess peer({"dde-echo", "Mortal"});
  ASSERT_EQ(peer.line(), "ready");
  HCONV conversation = DdeConnect(instance, handle("mortal"), handle("vcomm"), nullptr);
  ASSERT_NE(conversation, nullptr);
  ASSERT_NE(DdeClientTransaction(nullptr, 0, conversation, handle("back"), CF_TEXT, XTYP_ADVSTART, 5000, nullptr),
            nullptr);
  std::string text = "before the end";
  ASSERT_NE(DdeClientTransaction(reinterpret_cast<BYTE *>(text.data()), static_cast<DWORD>(text.size()),
                                 conversation, handle("out"), CF_TEXT, XTYP_POKE, 5000, nullptr),
            nullptr);
  pumpUntil([&] { return received == text; });
  events.clear();
  peer.killNow();
  pumpUntil([] { return !events.empty(); });
  EXPECT_EQ(events, std::vector<UINT>{XTYP_DISCONNECT});
  EXPECT_EQ(DdeClientTransaction(reinterpret_cast<BYTE *>(text.data()), static_cast<DWORD>(text.size()),
                                 conversation, handle("out"), CF_TEXT, XTYP_POKE, 5000, nullptr),
            nullptr);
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
    std::string text = "test " + std::to_string(i);
    if (!DdeClientTransaction(reinterpret_cast<BYTE *>(text.data()), static_cast<DWORD>(text.size()), conversation,
                              handle("poke"), CF_TEXT, XTYP_POKE, 5000, nullptr))
      ++failed;
  }
  EXPECT_EQ(failed, 0);
  // The peer's pokes came while this side waited for its own answers.
  pumpUntil([&] { return pokes.size() >= static_cast<size_t>(kCount); });
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(pokes[i], "peer " + std::to_string(i));
  EXPECT_EQ(peer.line(), "done 0 " + std::to_string(kCount) + " 0");
}

}  // namespace
