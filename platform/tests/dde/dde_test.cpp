// The DDE calls within one process: string and data handles, services and
// conversations between two instances, when callbacks run, the test
// switches, and the rendezvous directory.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/dde/rendezvous.h"
#include "platform/dde/wire.h"
#include "platform/localsocket.h"
#include "platform/tests/dde/dde_helpers.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

HDDEDATA yes() { return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(TRUE)); }

// What a callback was called with, the handles turned into texts.
struct Call {
  UINT type;
  HCONV conversation;
  std::string hsz1;
  std::string hsz2;
  std::string data;
};

std::string text(DWORD instance, HSZ hsz) {
  char buffer[256] = {};
  if (hsz) DdeQueryStringA(instance, hsz, buffer, sizeof buffer, CP_WINANSI);
  return buffer;
}

std::string bytes(HDDEDATA data) {
  if (!data) return std::string();
  std::string got(DdeGetData(data, nullptr, 0, 0), '\0');
  DdeGetData(data, reinterpret_cast<BYTE *>(got.data()), static_cast<DWORD>(got.size()), 0);
  return got;
}

// One side of a conversation: an instance whose callback records each call
// and answers through `answer` (by default: accept, FACK, nothing).
struct Side {
  DWORD instance = 0;
  std::vector<Call> calls;
  std::function<HDDEDATA(UINT, HCONV, HSZ, HSZ, HDDEDATA)> answer;
  HDDEDATA called(UINT type, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data) {
    calls.push_back(Call{type, conversation, text(instance, hsz1), text(instance, hsz2), bytes(data)});
    if (answer) return answer(type, conversation, hsz1, hsz2, data);
    switch (type) {
      case XTYP_CONNECT:
      case XTYP_ADVSTART: return yes();
      case XTYP_POKE:
      case XTYP_ADVDATA: return reinterpret_cast<HDDEDATA>(DDE_FACK);
      default: return nullptr;
    }
  }
  std::vector<UINT> types() const {
    std::vector<UINT> all;
    for (const Call &call : calls) all.push_back(call.type);
    return all;
  }
  HSZ handle(const char *name) { return DdeCreateStringHandleA(instance, name, CP_WINANSI); }
};

Side server, client;

HDDEDATA CALLBACK serverCallback(UINT type, UINT, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                                 ULONG_PTR) {
  return server.called(type, conversation, hsz1, hsz2, data);
}

HDDEDATA CALLBACK clientCallback(UINT type, UINT, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                                 ULONG_PTR) {
  return client.called(type, conversation, hsz1, hsz2, data);
}

class Dde : public testing::Test {
 protected:
  void SetUp() override {
    server = Side();
    client = Side();
    ASSERT_EQ(DdeInitializeA(&server.instance, serverCallback, APPCMD_FILTERINITS, 0), DMLERR_NO_ERROR);
    ASSERT_EQ(DdeInitializeA(&client.instance, clientCallback, APPCMD_FILTERINITS, 0), DMLERR_NO_ERROR);
    service = server.handle("Echo");
    ASSERT_NE(DdeNameService(server.instance, service, nullptr, DNS_REGISTER), nullptr);
  }
  void TearDown() override {
    DdeUninitialize(client.instance);
    DdeUninitialize(server.instance);
  }
  // A conversation from the client on topic "vcomm" with an advise loop on
  // "item"; `serverSide` receives the server's handle of it.
  HCONV converse(HCONV *serverSide = nullptr) {
    HCONV conversation = DdeConnect(client.instance, client.handle("echo"), client.handle("vcomm"), nullptr);
    EXPECT_NE(conversation, nullptr);
    EXPECT_NE(DdeClientTransaction(nullptr, 0, conversation, client.handle("item"), CF_TEXT, XTYP_ADVSTART, 5000,
                                   nullptr),
              nullptr);
    for (const Call &call : server.calls)
      if (call.type == XTYP_CONNECT_CONFIRM && serverSide) *serverSide = call.conversation;
    server.calls.clear();
    client.calls.clear();
    return conversation;
  }
  // Advise data from the server: `data` queued for the next XTYP_ADVREQ.
  void advise(const std::string &data) {
    std::string copy = data;
    server.answer = [this, copy](UINT type, HCONV, HSZ, HSZ item, HDDEDATA) -> HDDEDATA {
      if (type != XTYP_ADVREQ) return nullptr;
      return DdeCreateDataHandle(server.instance, reinterpret_cast<BYTE *>(const_cast<char *>(copy.data())),
                                 static_cast<DWORD>(copy.size()), 0, item, CF_TEXT, 0);
    };
    EXPECT_TRUE(DdePostAdvise(server.instance, server.handle("VCOMM"), server.handle("item")));
    server.answer = nullptr;
  }
  HSZ service = nullptr;
};

TEST(DdeStrings, HandlesAreOnePerTextCaseAsideAndCounted) {
  DWORD a = 0, b = 0;
  ASSERT_EQ(DdeInitializeA(&a, serverCallback, APPCMD_FILTERINITS, 0), DMLERR_NO_ERROR);
  ASSERT_EQ(DdeInitializeA(&b, clientCallback, APPCMD_FILTERINITS, 0), DMLERR_NO_ERROR);
  HSZ first = DdeCreateStringHandleA(a, "Topic", CP_WINANSI);
  HSZ second = DdeCreateStringHandleA(b, "TOPIC", CP_WINANSI);
  EXPECT_EQ(first, second);
  EXPECT_EQ(DdeCmpStringHandles(first, second), 0);
  EXPECT_EQ(text(b, second), "Topic");  // the text as first made

  struct Case {
    const char *left;
    const char *right;
    int order;
  } cases[] = {{"apple", "Banana", -1}, {"banana", "APPLE", 1}, {"Same", "sAME", 0}, {"ab", "abc", -1}};
  for (const Case &c : cases)
    EXPECT_EQ(DdeCmpStringHandles(DdeCreateStringHandleA(a, c.left, CP_WINANSI),
                                  DdeCreateStringHandleA(a, c.right, CP_WINANSI)),
              c.order)
        << c.left << " " << c.right;
  EXPECT_EQ(DdeCmpStringHandles(nullptr, first), -1);
  EXPECT_EQ(DdeCmpStringHandles(first, nullptr), 1);

  char buffer[4];
  EXPECT_EQ(DdeQueryStringA(a, first, nullptr, 0, CP_WINANSI), 5u);
  EXPECT_EQ(DdeQueryStringA(a, first, buffer, sizeof buffer, CP_WINANSI), 3u);
  EXPECT_STREQ(buffer, "Top");

  // Each instance frees what it made; the text goes with the last.
  EXPECT_TRUE(DdeFreeStringHandle(a, first));
  EXPECT_FALSE(DdeFreeStringHandle(a, first));
  EXPECT_EQ(DdeGetLastError(a), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
  EXPECT_EQ(text(b, second), "Topic");
  EXPECT_TRUE(DdeFreeStringHandle(b, second));
  EXPECT_EQ(DdeQueryStringA(b, second, nullptr, 0, CP_WINANSI), 0u);
  HSZ again = DdeCreateStringHandleA(a, "topic", CP_WINANSI);
  EXPECT_EQ(text(a, again), "topic");

  for (const std::string &bad : {std::string(), std::string(256, 'x')}) {
    EXPECT_EQ(DdeCreateStringHandleA(a, bad.c_str(), CP_WINANSI), nullptr) << bad.size();
    EXPECT_EQ(DdeGetLastError(a), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
  }
  EXPECT_NE(DdeCreateStringHandleA(a, std::string(255, 'x').c_str(), CP_WINANSI), nullptr);
  EXPECT_EQ(DdeCreateStringHandleA(a, "x", 1200), nullptr);
  EXPECT_EQ(DdeGetLastError(a), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
  EXPECT_EQ(DdeGetLastError(a), static_cast<UINT>(DMLERR_NO_ERROR));  // reading it cleared it
  DdeUninitialize(a);
  DdeUninitialize(b);
  EXPECT_EQ(DdeCreateStringHandleA(a, "x", CP_WINANSI), nullptr);
}

TEST(DdeData, HandlesHoldBytesAndGrowRoundedWhenAsked) {
  DWORD a = 0;
  ASSERT_EQ(DdeInitializeA(&a, serverCallback, APPCMD_FILTERINITS, 0), DMLERR_NO_ERROR);
  BYTE ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  HDDEDATA data = DdeCreateDataHandle(a, ten, sizeof ten, 2, nullptr, CF_TEXT, 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(DdeGetData(data, nullptr, 0, 0), 12u);
  BYTE out[16] = {};
  EXPECT_EQ(DdeGetData(data, out, sizeof out, 0), 12u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(DdeGetData(data, out, 4, 10), 2u);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(DdeGetData(data, out, 4, 13), 0u);
  BYTE tail[2] = {0xEE, 0xFF};
  EXPECT_EQ(DdeAddData(data, tail, 2, 14), data);
  DWORD size = 0;
  BYTE *inside = DdeAccessData(data, &size);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(inside[12], 0);
  EXPECT_EQ(inside[15], 0xFF);
  EXPECT_EQ(DdeAddData(data, tail, 2, 16), nullptr);  // not while accessed
  EXPECT_TRUE(DdeUnaccessData(data));
  EXPECT_TRUE(DdeFreeDataHandle(data));
  EXPECT_EQ(DdeGetData(data, nullptr, 0, 0), 0u);
  EXPECT_FALSE(DdeFreeDataHandle(data));

  // Rounded up to whole blocks of 16, the added bytes zero, growth too.
  platformTestDdeRoundDataSizes(16);
  data = DdeCreateDataHandle(a, ten, sizeof ten, 0, nullptr, CF_TEXT, 0);
  EXPECT_EQ(DdeGetData(data, nullptr, 0, 0), 16u);
  EXPECT_EQ(DdeGetData(data, out, sizeof out, 0), 16u);
  EXPECT_EQ(out[9], 10);
  EXPECT_EQ(out[15], 0);
  BYTE count = 6;
  DdeAddData(data, &count, 1, 16);
  EXPECT_EQ(DdeGetData(data, nullptr, 0, 0), 32u);
  platformTestDdeRoundDataSizes(0);
  EXPECT_EQ(DdeGetData(DdeCreateDataHandle(a, ten, 3, 0, nullptr, CF_TEXT, 0), nullptr, 0, 0), 3u);

  // An empty handle still has an address to read.
  HDDEDATA empty = DdeCreateDataHandle(a, nullptr, 0, 0, nullptr, CF_TEXT, 0);
  EXPECT_NE(DdeAccessData(empty, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(DdeCreateDataHandle(a, nullptr, 0xFFFFFFFFu, 0, nullptr, CF_TEXT, 0), nullptr);
  EXPECT_EQ(DdeGetLastError(a), static_cast<UINT>(DMLERR_MEMORY_ERROR));
  // The instance's handles go with it.
  DdeUninitialize(a);
  EXPECT_EQ(DdeGetData(empty, nullptr, 0, 0), 0u);
}

TEST_F(Dde, ConversationCarriesPokesAndAdvisesWithTheCallbacksInOrder) {
  HCONV conversation = DdeConnect(client.instance, client.handle("ECHO"), client.handle("vcomm"), nullptr);
  ASSERT_NE(conversation, nullptr);
  // The server heard of it inside DdeConnect, which served it.
  ASSERT_EQ(server.types(), (std::vector<UINT>{XTYP_CONNECT, XTYP_CONNECT_CONFIRM}));
  EXPECT_EQ(server.calls[0].hsz1, "vcomm");
  EXPECT_EQ(server.calls[0].hsz2, "Echo");
  HCONV serverSide = server.calls[1].conversation;
  EXPECT_NE(serverSide, nullptr);
  EXPECT_NE(serverSide, conversation);

  // Callbacks see the service handle the server registered, as it is.
  HSZ seen = nullptr;
  server.answer = [&](UINT type, HCONV, HSZ, HSZ hsz2, HDDEDATA) -> HDDEDATA {
    seen = hsz2;
    return type == XTYP_CONNECT ? yes() : nullptr;
  };
  HCONV second = DdeConnect(client.instance, client.handle("echo"), client.handle("other"), nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(seen, service);
  server.answer = nullptr;
  EXPECT_TRUE(DdeDisconnect(second));
  pump();
  EXPECT_EQ(server.calls.back().type, static_cast<UINT>(XTYP_DISCONNECT));
  server.calls.clear();

  DWORD result = 0;
  EXPECT_NE(DdeClientTransaction(nullptr, 0, conversation, client.handle("Item"), CF_TEXT, XTYP_ADVSTART, 5000,
                                 &result),
            nullptr);
  EXPECT_EQ(result, static_cast<DWORD>(DDE_FACK));
  EXPECT_NE(poke(conversation, client.handle("Item"), "first poke"), nullptr);
  EXPECT_NE(poke(conversation, client.handle("Item"), ""), nullptr);
  ASSERT_EQ(server.types(), (std::vector<UINT>{XTYP_ADVSTART, XTYP_POKE, XTYP_POKE}));
  EXPECT_EQ(server.calls[0].hsz2, "Item");
  EXPECT_EQ(server.calls[1].data, "first poke");
  EXPECT_EQ(server.calls[1].conversation, serverSide);
  EXPECT_EQ(server.calls[2].data, "");

  // Advise data reaches the client only when it dispatches.
  advise("one");
  advise("two");
  EXPECT_TRUE(client.calls.empty());
  pump();
  ASSERT_EQ(client.types(), (std::vector<UINT>{XTYP_ADVDATA, XTYP_ADVDATA}));
  EXPECT_EQ(client.calls[0].data, "one");
  EXPECT_EQ(client.calls[1].data, "two");
  EXPECT_EQ(client.calls[0].hsz1, "vcomm");
  EXPECT_EQ(client.calls[0].hsz2, "Item");
  EXPECT_EQ(client.calls[0].conversation, conversation);

  // Ending the loop stops the data.
  EXPECT_NE(DdeClientTransaction(nullptr, 0, conversation, client.handle("item"), CF_TEXT, XTYP_ADVSTOP, 5000,
                                 nullptr),
            nullptr);
  EXPECT_EQ(server.calls.back().type, static_cast<UINT>(XTYP_ADVSTOP));
  client.calls.clear();
  advise("three");
  pump();
  EXPECT_TRUE(client.calls.empty());

  // The partner of a disconnect hears of it from its message loop.
  server.calls.clear();
  EXPECT_TRUE(DdeDisconnect(conversation));
  EXPECT_FALSE(DdeDisconnect(conversation));
  EXPECT_TRUE(server.calls.empty());
  pump();
  ASSERT_EQ(server.types(), (std::vector<UINT>{XTYP_DISCONNECT}));
  EXPECT_EQ(server.calls[0].conversation, serverSide);
  EXPECT_TRUE(client.calls.empty());
  EXPECT_EQ(DdePostAdvise(server.instance, server.handle("vcomm"), server.handle("item")), TRUE);
}

TEST_F(Dde, AnInstanceConversesWithItself) {
  HCONV conversation = DdeConnect(server.instance, server.handle("echo"), server.handle("vcomm"), nullptr);
  ASSERT_NE(conversation, nullptr);
  ASSERT_EQ(server.types(), (std::vector<UINT>{XTYP_CONNECT, XTYP_CONNECT_CONFIRM}));
  HCONV serverSide = server.calls[1].conversation;
  EXPECT_NE(serverSide, conversation);
  ASSERT_NE(DdeClientTransaction(nullptr, 0, conversation, server.handle("item"), CF_TEXT, XTYP_ADVSTART, 5000,
                                 nullptr),
            nullptr);
  EXPECT_NE(poke(conversation, server.handle("item"), "to myself"), nullptr);
  advise("from myself");
  ASSERT_TRUE(pumpUntil([] { return server.calls.back().type == XTYP_ADVDATA; }));
  ASSERT_EQ(server.types(), (std::vector<UINT>{XTYP_CONNECT, XTYP_CONNECT_CONFIRM, XTYP_ADVSTART, XTYP_POKE,
                                               XTYP_ADVREQ, XTYP_ADVDATA}));
  EXPECT_EQ(server.calls[3].conversation, serverSide);
  EXPECT_EQ(server.calls[3].data, "to myself");
  EXPECT_EQ(server.calls[5].conversation, conversation);
  EXPECT_EQ(server.calls[5].data, "from myself");
  // Either end closing tells the other end only.
  EXPECT_TRUE(DdeDisconnect(conversation));
  ASSERT_TRUE(pumpUntil([] { return server.calls.back().type == XTYP_DISCONNECT; }));
  EXPECT_EQ(server.calls.back().conversation, serverSide);
}

TEST_F(Dde, RefusalsReachTheClientAsErrors) {
  HCONV conversation = converse();
  struct Case {
    const char *what;
    UINT type;
    HDDEDATA answer;
    UINT error;
  } cases[] = {
      {"poke not processed", XTYP_POKE, reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED), DMLERR_NOTPROCESSED},
      {"poke while busy", XTYP_POKE, reinterpret_cast<HDDEDATA>(DDE_FBUSY), DMLERR_BUSY},
      {"advise refused", XTYP_ADVSTART, nullptr, DMLERR_NOTPROCESSED},
  };
  for (const Case &c : cases) {
    server.answer = [&](UINT, HCONV, HSZ, HSZ, HDDEDATA) { return c.answer; };
    EXPECT_EQ(DdeClientTransaction(reinterpret_cast<BYTE *>(const_cast<char *>("x")), 1, conversation,
                                   client.handle("other"), CF_TEXT, c.type, 5000, nullptr),
              nullptr)
        << c.what;
    EXPECT_EQ(DdeGetLastError(client.instance), c.error) << c.what;
  }
  server.answer = nullptr;
  struct Bad {
    const char *what;
    HCONV conversation;
    HSZ item;
    UINT type;
  } bad[] = {
      {"unknown conversation", reinterpret_cast<HCONV>(12345), client.handle("x"), XTYP_POKE},
      {"no item", conversation, nullptr, XTYP_POKE},
      {"transaction not carried", conversation, client.handle("x"), XTYP_EXECUTE},
  };
  for (const Bad &b : bad) {
    EXPECT_EQ(DdeClientTransaction(nullptr, 0, b.conversation, b.item, CF_TEXT, b.type, 5000, nullptr), nullptr)
        << b.what;
  }
  EXPECT_EQ(DdeGetLastError(client.instance), static_cast<UINT>(DMLERR_INVALIDPARAMETER));

  // Nobody serves the name, or the server turns the topic down.
  EXPECT_EQ(DdeConnect(client.instance, client.handle("nobody"), client.handle("vcomm"), nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(client.instance), static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED));
  server.answer = [](UINT, HCONV, HSZ, HSZ, HDDEDATA) -> HDDEDATA { return nullptr; };
  EXPECT_EQ(DdeConnect(client.instance, client.handle("echo"), client.handle("vcomm"), nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(client.instance), static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED));
}

TEST_F(Dde, ServiceNamesAreCountedAndWithdrawn) {
  // Registered twice: still served after one withdrawal.
  ASSERT_NE(DdeNameService(server.instance, service, nullptr, DNS_REGISTER), nullptr);
  ASSERT_NE(DdeNameService(server.instance, service, nullptr, DNS_UNREGISTER), nullptr);
  HCONV conversation = DdeConnect(client.instance, client.handle("echo"), client.handle("vcomm"), nullptr);
  EXPECT_NE(conversation, nullptr);
  ASSERT_NE(DdeNameService(server.instance, service, nullptr, DNS_UNREGISTER), nullptr);
  EXPECT_EQ(DdeConnect(client.instance, client.handle("echo"), client.handle("vcomm"), nullptr), nullptr);
  EXPECT_EQ(DdeNameService(server.instance, service, nullptr, DNS_UNREGISTER), nullptr);
  // Conversations outlive the name.
  EXPECT_NE(poke(conversation, client.handle("item"), "still here"), nullptr);
  // A null name withdraws them all.
  DdeNameService(server.instance, server.handle("one"), nullptr, DNS_REGISTER);
  DdeNameService(server.instance, server.handle("two"), nullptr, DNS_REGISTER);
  ASSERT_NE(DdeNameService(server.instance, nullptr, nullptr, DNS_UNREGISTER), nullptr);
  for (const char *name : {"one", "two"})
    EXPECT_EQ(DdeConnect(client.instance, client.handle(name), client.handle("vcomm"), nullptr), nullptr) << name;
  EXPECT_TRUE(std::filesystem::is_empty(std::getenv("NEMBRA_DDE_DIR")));
}

TEST_F(Dde, LargeDataAndLongRunsArriveWholeAndInOrder) {
  HCONV conversation = converse();
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  ASSERT_NE(poke(conversation, client.handle("item"), big), nullptr);
  ASSERT_EQ(server.calls.size(), 1u);
  EXPECT_TRUE(server.calls[0].data == big);
  // More advise data than the connection holds at once: what does not fit
  // waits and follows in order.
  for (int i = 0; i < 40; ++i) advise(std::to_string(i) + std::string(16384, 'a' + i % 26));
  ASSERT_TRUE(pumpUntil([] { return client.calls.size() >= 40; }));
  ASSERT_EQ(client.calls.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(client.calls[i].data, std::to_string(i) + std::string(16384, 'a' + i % 26));
}

// Packets are read several at a time; a callback that waits inside a
// synchronous call meanwhile handles those already read before any read
// after them.
TEST_F(Dde, ACallbackThatWaitsHandlesTheDataAlreadyReadFirst) {
  HCONV conversation = converse();
  constexpr int kAdvises = 30;
  for (int i = 0; i < kAdvises; ++i) advise(std::to_string(i));
  server.calls.clear();
  bool poked = false;
  client.answer = [&](UINT type, HCONV, HSZ, HSZ, HDDEDATA data) -> HDDEDATA {
    if (type == XTYP_ADVDATA && bytes(data) == "2") {
      client.answer = nullptr;  // the nested advises take the default answer
      poked = poke(conversation, client.handle("item"), "inside") != nullptr;
    }
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
  };
  ASSERT_TRUE(pumpUntil([] { return client.calls.size() >= kAdvises; }));
  EXPECT_TRUE(poked);
  ASSERT_EQ(client.calls.size(), static_cast<size_t>(kAdvises));
  for (int i = 0; i < kAdvises; ++i) EXPECT_EQ(client.calls[i].data, std::to_string(i)) << i;
  ASSERT_EQ(server.types(), (std::vector<UINT>{XTYP_POKE}));
  EXPECT_EQ(server.calls[0].data, "inside");
}

TEST_F(Dde, DataSentBeforeADisconnectArrivesBeforeIt) {
  HCONV serverSide = nullptr;
  converse(&serverSide);
  ASSERT_NE(serverSide, nullptr);
  for (int i = 0; i < 40; ++i) advise(std::string(16384, 'a' + i % 26));
  EXPECT_TRUE(DdeDisconnect(serverSide));
  ASSERT_TRUE(pumpUntil([] { return !client.calls.empty() && client.calls.back().type == XTYP_DISCONNECT; }));
  ASSERT_EQ(client.calls.size(), 41u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(client.calls[i].data, std::string(16384, 'a' + i % 26)) << i;
  EXPECT_EQ(client.calls.back().type, static_cast<UINT>(XTYP_DISCONNECT));
}

TEST_F(Dde, ForcedTimeOutFailsAtOnceAndItsLateAnswerIsDropped) {
  HCONV conversation = converse();
  platformTestDdeTimeOutTransactions(1);
  EXPECT_EQ(poke(conversation, client.handle("item"), "late"), nullptr);
  EXPECT_EQ(DdeGetLastError(client.instance), static_cast<UINT>(DMLERR_POKEACKTIMEOUT));
  EXPECT_TRUE(server.calls.empty());  // sent, not yet served
  // The server takes the poke and accepts it; the next poke, refused, must
  // not be answered by that late acceptance.
  int pokes = 0;
  server.answer = [&](UINT type, HCONV, HSZ, HSZ, HDDEDATA) -> HDDEDATA {
    if (type != XTYP_POKE) return nullptr;
    return reinterpret_cast<HDDEDATA>(++pokes == 1 ? DDE_FACK : DDE_FNOTPROCESSED);
  };
  EXPECT_EQ(poke(conversation, client.handle("item"), "next"), nullptr);
  EXPECT_EQ(DdeGetLastError(client.instance), static_cast<UINT>(DMLERR_NOTPROCESSED));
  ASSERT_EQ(server.calls.size(), 2u);
  EXPECT_EQ(server.calls[0].data, "late");
  EXPECT_EQ(server.calls[1].data, "next");

  platformTestDdeTimeOutTransactions(1);
  EXPECT_EQ(DdeClientTransaction(nullptr, 0, conversation, client.handle("more"), CF_TEXT, XTYP_ADVSTART, 5000,
                                 nullptr),
            nullptr);
  EXPECT_EQ(DdeGetLastError(client.instance), static_cast<UINT>(DMLERR_ADVACKTIMEOUT));
}

TEST_F(Dde, DroppedConversationEndsOnBothSidesFromTheMessageLoop) {
  HCONV serverSide = nullptr;
  HCONV conversation = converse(&serverSide);
  ASSERT_TRUE(platformTestDdeDropConversation(conversation));
  EXPECT_TRUE(client.calls.empty());
  pump();
  ASSERT_EQ(client.types(), (std::vector<UINT>{XTYP_DISCONNECT}));
  EXPECT_EQ(client.calls[0].conversation, conversation);
  ASSERT_EQ(server.types(), (std::vector<UINT>{XTYP_DISCONNECT}));
  EXPECT_EQ(server.calls[0].conversation, serverSide);
  EXPECT_EQ(poke(conversation, client.handle("item"), "gone"), nullptr);
  EXPECT_FALSE(platformTestDdeDropConversation(conversation));
}

TEST_F(Dde, SynchronousCallsInsideAWaitAreRefused) {
  HCONV conversation = converse();
  HDDEDATA nested = yes();
  UINT error = 0;
  // The server's callback runs inside the client's poke: a poke of its own
  // from there would wait inside a wait.
  server.answer = [&](UINT type, HCONV, HSZ, HSZ, HDDEDATA) -> HDDEDATA {
    if (type != XTYP_POKE) return nullptr;
    nested = poke(conversation, client.handle("item"), "inner");
    error = DdeGetLastError(client.instance);
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
  };
  EXPECT_NE(poke(conversation, client.handle("item"), "outer"), nullptr);
  EXPECT_EQ(nested, nullptr);
  EXPECT_EQ(error, static_cast<UINT>(DMLERR_REENTRANCY));
}

TEST_F(Dde, ACallbackThatThrowsLeavesTheLayerWorking) {
  HCONV conversation = converse();
  server.answer = [](UINT type, HCONV, HSZ, HSZ, HDDEDATA) -> HDDEDATA {
    if (type == XTYP_POKE) throw std::runtime_error("callback failed");
    return nullptr;
  };
  // The exception leaves through the poke that served the callback; the
  // poke itself was answered "not processed".
  EXPECT_THROW(poke(conversation, client.handle("item"), "boom"), std::runtime_error);
  server.answer = nullptr;
  EXPECT_NE(poke(conversation, client.handle("item"), "after"), nullptr);
  EXPECT_EQ(server.calls.back().data, "after");
  advise("still advising");
  pump();
  ASSERT_FALSE(client.calls.empty());
  EXPECT_EQ(client.calls.back().data, "still advising");
}

// A connection made by hand to the only service endpoint there is, as any
// process of the user could make one.
int rawConnection() {
  std::string directory = std::getenv("NEMBRA_DDE_DIR");
  std::string path;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) path = entry.path().string();
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  EXPECT_EQ(platform::local::connectTo(fd, path), 0);
  return fd;
}

void sendMessage(int fd, const platform::dde::Message &message) {
  for (const std::vector<uint8_t> &packet : platform::dde::encode(message))
    EXPECT_EQ(send(fd, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
}

TEST_F(Dde, StrayAndMisplacedMessagesEndOnlyTheirOwnConnection) {
  HCONV conversation = converse();
  // Bytes that are no message, and a message that does not open a
  // conversation: the connections are dropped without a callback.
  int garbage = rawConnection();
  EXPECT_EQ(send(garbage, "\x09\x00junk", 6, 0), 6);
  int early = rawConnection();
  platform::dde::Message ack;
  ack.type = platform::dde::MessageType::Ack;
  sendMessage(early, ack);
  // A proper start, then a message only a server sends.
  int misplaced = rawConnection();
  platform::dde::Message initiate;
  initiate.type = platform::dde::MessageType::Initiate;
  initiate.service = "ECHO";
  initiate.topic = "vcomm";
  sendMessage(misplaced, initiate);
  platform::dde::Message data;
  data.type = platform::dde::MessageType::AdviseData;
  data.item = "item";
  data.data = {1, 2, 3};
  sendMessage(misplaced, data);
  ASSERT_TRUE(pumpUntil([] { return server.calls.size() >= 3; }));
  EXPECT_EQ(server.types(), (std::vector<UINT>{XTYP_CONNECT, XTYP_CONNECT_CONFIRM, XTYP_DISCONNECT}));
  for (int fd : {garbage, early, misplaced}) {
    char byte;
    ssize_t got;
    // The server is this process: what it sent and its close are there.
    while ((got = recv(fd, &byte, 1, MSG_DONTWAIT)) > 0) {
    }
    EXPECT_EQ(got, 0) << "connection " << fd << " not closed";
    close(fd);
  }
  // The real conversation goes on.
  EXPECT_NE(poke(conversation, client.handle("item"), "fine"), nullptr);
  EXPECT_EQ(server.calls.back().data, "fine");
}

// A connection made by hand to the endpoint of the service (its name in
// lower case); -1 when the endpoint takes none now, `busy` telling whether
// it holds all it can.
int rawConnectionTo(const std::string &service, bool *busy = nullptr) {
  std::vector<std::string> endpoints =
      platform::dde::serviceEndpoints(std::getenv("NEMBRA_DDE_DIR"), platform::dde::serviceKey(service));
  EXPECT_EQ(endpoints.size(), 1u);
  return endpoints.empty() ? -1 : platform::dde::connectEndpoint(endpoints[0], busy);
}

platform::dde::Message initiateOf(const std::string &service) {
  platform::dde::Message initiate;
  initiate.type = platform::dde::MessageType::Initiate;
  initiate.pid = 1;  // another process
  initiate.service = service;
  initiate.topic = "vcomm";
  return initiate;
}

// What the connection's next message is: 1 an accepting InitiateReply, 0 a
// refusing one, -1 nothing yet, -2 the connection ended or broke the format.
int initiateAnswer(int fd) {
  uint8_t packet[platform::dde::kMaxPacket];
  ssize_t got = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
  if (got < 0 && errno == EAGAIN) return -1;
  platform::dde::Reader reader;
  platform::dde::Message reply;
  if (got <= 0 || reader.feed(packet, static_cast<size_t>(got), &reply) != platform::dde::Reader::Result::Complete ||
      reply.type != platform::dde::MessageType::InitiateReply)
    return -2;
  return reply.accepted ? 1 : 0;
}

TEST_F(Dde, AServiceThatHoldsAllTheConnectionsItCanIsConnectedToOnceItTakesOne) {
  platformTestDdeListenBacklog(2);
  HSZ busy = server.handle("Busy");
  ASSERT_NE(DdeNameService(server.instance, busy, nullptr, DNS_REGISTER), nullptr);
  platformTestDdeListenBacklog(0);
  // Connections nobody has accepted yet, until the endpoint takes no more.
  std::vector<int> waiting;
  bool full = false;
  while (!full && waiting.size() < 16) {
    int fd = rawConnectionTo("busy", &full);
    if (fd >= 0) waiting.push_back(fd);
  }
  ASSERT_TRUE(full) << waiting.size() << " connections and still room";
  ASSERT_GE(waiting.size(), 2u);
  // The connect is tried again while this process serves its traffic,
  // which takes the waiting connections in.
  HCONV conversation = DdeConnect(client.instance, client.handle("busy"), client.handle("vcomm"), nullptr);
  EXPECT_NE(conversation, nullptr);
  EXPECT_EQ(DdeGetLastError(client.instance), static_cast<UINT>(DMLERR_NO_ERROR));
  for (int fd : waiting) close(fd);
}

TEST_F(Dde, ConnectionsBeyondThoseAServiceHoldsUninitiatedAreAnsweredWhenRoomIsMade) {
  // More initiating connections at once than a service holds before they
  // initiate: every one is answered, none is dropped.
  constexpr int kAtOnce = 80;
  std::vector<int> initiating;
  for (int i = 0; i < kAtOnce; ++i) {
    int fd = rawConnectionTo("echo");
    ASSERT_GE(fd, 0);
    sendMessage(fd, initiateOf("Echo"));
    initiating.push_back(fd);
  }
  std::vector<int> answers(kAtOnce, -1);
  ASSERT_TRUE(pumpUntil([&] {
    for (int i = 0; i < kAtOnce; ++i)
      if (answers[i] == -1) answers[i] = initiateAnswer(initiating[i]);
    return std::count(answers.begin(), answers.end(), -1) == 0;
  }));
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), kAtOnce);
  for (int fd : initiating) close(fd);

  // Connections that stay silent hold the service's room: a later one
  // waits, unanswered but not dropped, until one of them goes.
  std::vector<int> silent;
  for (int i = 0; i < 64; ++i) {
    int fd = rawConnectionTo("echo");
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  int later = rawConnectionTo("echo");
  ASSERT_GE(later, 0);
  sendMessage(later, initiateOf("Echo"));
  pump();
  EXPECT_EQ(initiateAnswer(later), -1);
  close(silent.back());
  silent.pop_back();
  int answer = -1;
  ASSERT_TRUE(pumpUntil([&] { return (answer = initiateAnswer(later)) != -1; }));
  EXPECT_EQ(answer, 1);
  close(later);
  for (int fd : silent) close(fd);
}

// 0 when the server closed the connection, -1 while it is open with
// nothing to read.
ssize_t closedByServer(int fd) {
  char byte;
  ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
  return got < 0 && errno == EAGAIN ? -1 : got;
}

// Connections that have not initiated within the greeting time (10 s of
// the tick clock from their accept) are closed and make room; one that
// keeps sending the packets of a first message that is no initiate is
// closed with them.
TEST_F(Dde, ConnectionsSilentPastTheGreetingTimeAreClosedAndMakeRoom) {
  std::vector<int> silent;
  for (int i = 0; i < 63; ++i) {
    silent.push_back(rawConnectionTo("echo"));
    ASSERT_GE(silent.back(), 0);
  }
  int slow = rawConnectionTo("echo");
  ASSERT_GE(slow, 0);
  pump();
  DWORD accepted = GetTickCount();
  int later = rawConnectionTo("echo");
  ASSERT_GE(later, 0);
  sendMessage(later, initiateOf("Echo"));
  pump();
  ASSERT_EQ(initiateAnswer(later), -1) << "the 64 connections held no room";

  // Half-way, the trickling one sends the first packet of a message of two.
  platformTestAdvanceClock(5000);
  platform::dde::Message poke;
  poke.type = platform::dde::MessageType::Poke;
  poke.item = "item";
  poke.data.assign(platform::dde::kMaxPacket, 'x');
  std::vector<std::vector<uint8_t>> packets = platform::dde::encode(poke);
  ASSERT_EQ(packets.size(), 2u);
  ASSERT_EQ(send(slow, packets[0].data(), packets[0].size(), MSG_NOSIGNAL), static_cast<ssize_t>(packets[0].size()));
  pump();

  // A millisecond before the time, everyone is held.
  platformTestAdvanceClock(accepted + 9999 - GetTickCount());
  pump();
  EXPECT_EQ(initiateAnswer(later), -1);
  for (int fd : silent) EXPECT_EQ(closedByServer(fd), -1);
  EXPECT_EQ(closedByServer(slow), -1);

  int answer = -1;
  ASSERT_TRUE(pumpUntil([&] { return (answer = initiateAnswer(later)) != -1; }));
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(GetTickCount() - accepted, 10000u) << "answered once the time had passed";
  for (int fd : silent) EXPECT_EQ(closedByServer(fd), 0);
  EXPECT_EQ(closedByServer(slow), 0) << "a packet now and then held its place past the greeting time";
  close(later);
  close(slow);
  for (int fd : silent) close(fd);
}

// An initiate that came while the loop had no time to read it is not
// silence: the end of the greeting time reads it and answers it.
TEST_F(Dde, AnInitiateThatCameUnreadByTheEndOfTheGreetingTimeIsAnswered) {
  int late = rawConnectionTo("echo");
  ASSERT_GE(late, 0);
  pump();
  platformTestAdvanceClock(10000);
  sendMessage(late, initiateOf("Echo"));
  int answer = -1;
  ASSERT_TRUE(pumpUntil([&] { return (answer = initiateAnswer(late)) != -1; }));
  EXPECT_EQ(answer, 1);
  close(late);
}

TEST(DdeRendezvous, UnsafeDirectoriesAreRefusedWithAReason) {
  std::string base = std::filesystem::current_path().string();
  std::string open = base + "/open";
  mkdir(open.c_str(), 0700);
  chmod(open.c_str(), 0777);
  std::string file = base + "/file";
  fclose(fopen(file.c_str(), "w"));
  std::string foreign = geteuid() == 0 ? base + "/foreign" : std::string("/");
  if (geteuid() == 0) {
    mkdir(foreign.c_str(), 0700);
    ASSERT_EQ(chown(foreign.c_str(), 4242, 4242), 0);
  }
  struct Case {
    std::string directory;
    const char *reason;
  } cases[] = {
      {open, "writable by other users"},
      {file, "not a directory"},
      {foreign, "belongs to user"},
  };
  for (const Case &c : cases) {
    platformTestReset(0);
    setenv("NEMBRA_DDE_DIR", c.directory.c_str(), 1);
    DWORD instance = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(DdeInitializeA(&instance, serverCallback, APPCMD_FILTERINITS, 0),
              static_cast<UINT>(DMLERR_SYS_ERROR))
        << c.directory;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_NE(said.find(c.directory), std::string::npos) << said;
  }
  // A missing directory is made, for this user alone.
  platformTestReset(0);
  std::string fresh = base + "/fresh";
  setenv("NEMBRA_DDE_DIR", fresh.c_str(), 1);
  DWORD instance = 0;
  ASSERT_EQ(DdeInitializeA(&instance, serverCallback, APPCMD_FILTERINITS, 0), DMLERR_NO_ERROR);
  struct stat status;
  ASSERT_EQ(stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  platformTestFailNext("DdeInitializeA", 1, DMLERR_SYS_ERROR);
  DWORD failed = 0;
  EXPECT_EQ(DdeInitializeA(&failed, serverCallback, APPCMD_FILTERINITS, 0), static_cast<UINT>(DMLERR_SYS_ERROR));
  EXPECT_EQ(failed, 0u);
}

// A service endpoint nobody listens on, named for `pid`, as a process that
// died would leave it.
std::string leaveStaleEndpoint(const std::string &directory, const std::string &key, pid_t pid) {
  std::string path = directory + "/" + key + "-" + std::to_string(pid) + "-7";
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  EXPECT_EQ(platform::local::bindTo(fd, path), 0);
  close(fd);
  return path;
}

// The rendezvous directory may lie at any depth (a clone of the tree under
// a long path), deeper than a socket's address holds: the same tests run
// with one more than 200 characters long.
class DdeAtAnyDepth : public Dde, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      std::string deep = std::filesystem::current_path().string();
      while (deep.size() < 200) deep += "/" + std::string(50, 'd');
      std::filesystem::create_directories(deep);
      setenv("NEMBRA_DDE_DIR", (deep + "/dde").c_str(), 1);
    }
    Dde::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(Depths, DdeAtAnyDepth, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Deep" : "Shallow"; });

TEST_P(DdeAtAnyDepth, AConversationCarriesPokesAndAdvises) {
  HCONV conversation = converse();
  ASSERT_NE(conversation, nullptr);
  EXPECT_NE(poke(conversation, client.handle("item"), "a poke"), nullptr);
  ASSERT_EQ(server.types(), (std::vector<UINT>{XTYP_POKE}));
  EXPECT_EQ(server.calls[0].data, "a poke");
  advise("an advise");
  ASSERT_TRUE(pumpUntil([] { return !client.calls.empty(); }));
  EXPECT_EQ(client.calls[0].data, "an advise");
  EXPECT_TRUE(DdeDisconnect(conversation));
}

TEST_P(DdeAtAnyDepth, StaleEndpointsAreRemovedWhenMet) {
  std::string directory = std::getenv("NEMBRA_DDE_DIR");
  // The key of "echo", as the server's own endpoint is named.
  std::string key;
  for (const auto &entry : std::filesystem::directory_iterator(directory))
    key = entry.path().filename().string().substr(0, 16);
  ASSERT_EQ(key.size(), 16u);
  // A process that is gone: a child that ended and was reaped.
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  std::string gone = leaveStaleEndpoint(directory, key, child);
  // This process lives, but nobody listens there either.
  std::string deaf = leaveStaleEndpoint(directory, key, getpid());

  // Starting an instance sweeps the endpoints of processes that are gone.
  platformTestReset(0);
  server = Side();
  client = Side();
  DWORD third = 0;
  ASSERT_EQ(DdeInitializeA(&third, clientCallback, APPCMD_FILTERINITS, 0), DMLERR_NO_ERROR);
  client.instance = third;
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(deaf));
  // Connecting meets the other, finds nobody there and removes it.
  EXPECT_EQ(DdeConnect(third, client.handle("echo"), client.handle("vcomm"), nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(third), static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED));
  EXPECT_TRUE(std::filesystem::is_empty(directory));
  DdeUninitialize(third);
}

// A connect that a living service does not answer in its time fails as
// busy, one that nobody listens to as no conversation: the caller can tell
// a slow service from a gone one. (The switch spares the real wait.)
TEST_F(Dde, AServiceThatDoesNotAnswerInTimeFailsTheConnectAsBusy) {
  std::string directory = std::getenv("NEMBRA_DDE_DIR");
  // "echo" holds as many silent connections as it takes before they
  // initiate: a later one is not even taken.
  std::vector<int> silent;
  for (int i = 0; i < 64; ++i) {
    silent.push_back(rawConnectionTo("echo"));
    ASSERT_GE(silent.back(), 0);
  }
  pump();
  // "stuck" listens, but its process never comes to take a connection.
  std::string stuckPath;
  int stuck = platform::dde::listenForService(directory, platform::dde::serviceKey("stuck"), 99, 0, &stuckPath);
  ASSERT_GE(stuck, 0);
  // "deaf" has an endpoint nobody listens on.
  std::string deaf = leaveStaleEndpoint(directory, platform::dde::serviceKey("deaf"), getpid());
  const struct {
    const char *what;
    const char *service;
    UINT error;
  } cases[] = {
      {"a service whose room is full", "echo", DMLERR_BUSY},
      {"a listener that takes nothing", "stuck", DMLERR_BUSY},
      {"an endpoint nobody listens on", "deaf", DMLERR_NO_CONV_ESTABLISHED},
      {"no endpoint at all", "nobody", DMLERR_NO_CONV_ESTABLISHED},
  };
  for (const auto &c : cases) {
    platformTestDdeTimeOutConnects(1);
    EXPECT_EQ(DdeConnect(client.instance, client.handle(c.service), client.handle("vcomm"), nullptr), nullptr)
        << c.what;
    EXPECT_EQ(DdeGetLastError(client.instance), c.error) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(deaf)) << "an endpoint nobody listens on is removed when met";
  close(stuck);
  unlink(stuckPath.c_str());
  // Room made, the same service answers again, with the switch used up.
  for (int fd : silent) close(fd);
  HCONV conversation = DdeConnect(client.instance, client.handle("echo"), client.handle("vcomm"), nullptr);
  EXPECT_NE(conversation, nullptr);
  EXPECT_EQ(DdeGetLastError(client.instance), static_cast<UINT>(DMLERR_NO_ERROR));
}

}  // namespace
