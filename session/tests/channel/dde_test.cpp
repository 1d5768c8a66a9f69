// The DDE driver within one process: both ends of a conversation, and
// plain DDE instances standing in for a foreign peer to see the data items
// on the wire. Items carry a filler counted by their last byte, also when
// data handles are rounded up; items whose count does not fit are refused;
// a poke or an advise start that fails ends the conversation; nested waits
// keep the outer wait's time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/testing.h"
#include "runtime/vsys.h"
#include "session/tests/channel/channel_test.h"

namespace {

using namespace chantest;

// A DDE instance of the test's own, answering through `handler`.
class RawDde {
 public:
  using Handler = std::function<HDDEDATA(UINT type, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data)>;
  RawDde() {
    current = this;
    EXPECT_EQ(DdeInitializeA(&instance, callback, APPCMD_FILTERINITS, 0), (UINT)DMLERR_NO_ERROR);
  }
  ~RawDde() {
    for (HSZ name : names) DdeFreeStringHandle(instance, name);
    DdeUninitialize(instance);
    current = nullptr;
  }
  HSZ name(const char *text) {
    HSZ made = DdeCreateStringHandleA(instance, text, CP_WINANSI);
    names.push_back(made);
    return made;
  }
  // A conversation with our listener `service`, its advise loop started.
  HCONV converse(const char *service, const char *item) {
    HCONV conversation = DdeConnect(instance, name(service), name("vcomm"), nullptr);
    EXPECT_NE(conversation, nullptr);
    EXPECT_NE(DdeClientTransaction(nullptr, 0, conversation, name(item), CF_TEXT, XTYP_ADVSTART, 5000, nullptr),
              nullptr);
    return conversation;
  }
  HDDEDATA poke(HCONV conversation, const char *item, const std::string &bytes) {
    HDDEDATA data = DdeCreateDataHandle(instance, (LPBYTE)bytes.data(), (DWORD)bytes.size(), 0, name(item), CF_TEXT, 0);
    return DdeClientTransaction((LPBYTE)data, (DWORD)-1, conversation, name(item), CF_TEXT, XTYP_POKE, 5000,
                                nullptr);
  }

  DWORD instance = 0;
  Handler handler;

 private:
  static HDDEDATA CALLBACK callback(UINT type, UINT, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                    ULONG_PTR, ULONG_PTR) {
    return current && current->handler ? current->handler(type, conversation, hsz1, hsz2, data) : nullptr;
  }
  static RawDde *current;
  std::vector<HSZ> names;
};
RawDde *RawDde::current = nullptr;

std::string bytesOf(HDDEDATA data) {
  DWORD size = DdeGetData(data, nullptr, 0, 0);
  std::string bytes(size, '\0');
  DdeGetData(data, (LPBYTE)bytes.data(), size, 0);
  return bytes;
}

// Hands over the waiting messages, then runs the events already due (the
// driver's notifications among them).
void settle() {
  for (int i = 0; i < 3; ++i) {
    veventProcessPending(0, 0);
    veventProcessPending(1, 0);
  }
}

class DdeDriver : public ChannelTest {
 protected:
  void TearDown() override {
    platformTestDdeRoundDataSizes(0);
    ChannelTest::TearDown();
  }
  // A listener and a client connected to it, the server end reported open.
  void connectPair(const char *service = "svc") {
    listener = keep(listenOn("dde", service));
    client = keep(channelTo("dde", computerName(), service));
    vcommOpen(client);
    ASSERT_TRUE(waitUntil([&] { return accepted() != nullptr; }));
    server = accepted();
  }
  vcommChannel *listener = nullptr;
  vcommChannel *client = nullptr;
  vcommChannel *server = nullptr;
};

// Writes of every size go both ways whole, whatever size the data handles
// are rounded to. A write of no bytes is an item of the count byte alone:
// nothing is reported readable. A server end reports each write taken by
// the client, then writable.
TEST_F(DdeDriver, WritesArriveWholeUnderRoundedHandles) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  for (DWORD granularity : {0u, 16u, 128u}) {
    platformTestDdeRoundDataSizes(granularity);
    for (size_t size : {0u, 1u, 10u, 15u, 16u, 17u, 255u, 1000u}) {
      SCOPED_TRACE("granularity " + std::to_string(granularity) + ", " + std::to_string(size) + " bytes");
      const std::string up = patternBytes(size, (unsigned)size), down = patternBytes(size, (unsigned)size + 7);
      int readableBefore = countOf(server, vcommEVENT_READABLE);
      EXPECT_EQ(vcommWrite(client, up.data(), (long)size), (long)size);
      settle();
      if (size == 0) {
        EXPECT_EQ(countOf(server, vcommEVENT_READABLE), readableBefore);
        continue;
      }
      EXPECT_EQ(countOf(server, vcommEVENT_READABLE), readableBefore + 1);
      ASSERT_EQ(vcommBytesAvailable(server), (long)size);
      std::string got(size, '\0');
      EXPECT_EQ(vcommRead(server, got.data(), (long)size), (long)size);
      EXPECT_TRUE(got == up);

      std::string back(size, '\0');
      EXPECT_EQ(vcommRead(client, back.data(), (long)size), 0);
      int takenBefore = countOf(server, vcommEVENT_WRITE_DONE);
      vcommWrite(server, down.data(), (long)size);
      ASSERT_TRUE(waitUntil([&] { return client->pendingCount == 0; }));
      EXPECT_TRUE(back == down);
      settle();
      EXPECT_EQ(countOf(server, vcommEVENT_WRITE_DONE), takenBefore + 1);
      EXPECT_EQ(eventsOf(server).back(), vcommEVENT_WRITABLE);
    }
  }
}

// What the driver sends: the data, then a filler whose last byte counts it,
// however the handle was rounded.
TEST_F(DdeDriver, SentItemsEndWithTheirFillerCount) {
  RawDde raw;
  std::vector<std::string> poked;
  raw.handler = [&](UINT type, HCONV, HSZ, HSZ, HDDEDATA data) -> HDDEDATA {
    if (type == XTYP_CONNECT || type == XTYP_ADVSTART) return (HDDEDATA)TRUE;
    if (type == XTYP_POKE) {
      poked.push_back(bytesOf(data));
      return (HDDEDATA)DDE_FACK;
    }
    return nullptr;
  };
  ASSERT_NE(DdeNameService(raw.instance, raw.name("raw"), nullptr, DNS_REGISTER), nullptr);
  vcommChannel *client = keep(channelTo("dde", computerName(), "raw"));
  vcommOpen(client);
  struct Row {
    DWORD granularity;
    size_t count;
    size_t itemSize;
    int filler;
  };
  const Row rows[] = {{0, 0, 1, 1},      {0, 10, 11, 1},    {16, 10, 16, 6},
                      {16, 15, 16, 1},   {16, 16, 32, 16},  {128, 200, 256, 56}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.count) + " bytes, granularity " + std::to_string(row.granularity));
    platformTestDdeRoundDataSizes(row.granularity);
    const std::string bytes = patternBytes(row.count);
    poked.clear();
    EXPECT_EQ(vcommWrite(client, bytes.data(), (long)bytes.size()), (long)bytes.size());
    ASSERT_EQ(poked.size(), 1u);
    ASSERT_EQ(poked[0].size(), row.itemSize);
    EXPECT_EQ((unsigned char)poked[0].back(), row.filler);
    EXPECT_TRUE(poked[0].substr(0, row.count) == bytes);
  }
}

// What the driver accepts: an item whose filler count lies inside it, the
// count byte included. Any other item is refused and the conversation ends,
// since the stream cannot be trusted after it.
TEST_F(DdeDriver, ReceivedItemsAreCheckedAgainstTheirFillerCount) {
  vcommChannel *listener = keep(listenOn("dde", "target"));
  struct Row {
    const char *name;
    std::string item;
    bool accepted;
    std::string data;
  };
  const Row rows[] = {
      {"one count byte", std::string("hello\x01", 6), true, "hello"},
      {"longer filler", std::string("hello\0\0\x03", 8), true, "hello"},
      {"rounded to 16", patternBytes(10) + std::string("\0\0\0\0\0\x06", 6), true, patternBytes(10)},
      {"count byte alone", std::string("\x01", 1), true, ""},
      {"count of zero", std::string("hello\0", 6), false, ""},
      {"count beyond the item", std::string("hi\xC8", 3), false, ""},
      {"count of the item plus one", std::string("ab\x04", 3), false, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RawDde raw;
    HCONV conversation = raw.converse("target", "peer");
    settle();
    vcommChannel *server = accepted();
    ASSERT_NE(server, nullptr);
    keep(server);
    HDDEDATA answer = raw.poke(conversation, "peer", row.item);
    settle();
    if (row.accepted) {
      EXPECT_NE(answer, nullptr);
      EXPECT_EQ(countOf(server, vcommEVENT_READABLE), row.data.empty() ? 0 : 1);
      EXPECT_EQ(vcommBytesAvailable(server), (long)row.data.size());
      std::string got(row.data.size(), '\0');
      if (!got.empty()) vcommRead(server, got.data(), (long)got.size());
      EXPECT_TRUE(got == row.data);
      EXPECT_TRUE(server->flags & vcommCHANNEL_OPEN);
    } else {
      EXPECT_EQ(answer, nullptr);
      EXPECT_EQ(DdeGetLastError(raw.instance), (UINT)DMLERR_NOTPROCESSED);
      EXPECT_EQ(countOf(server, vcommEVENT_READABLE), 0);
      EXPECT_EQ(eventsOf(server).back(), vcommEVENT_CLOSED);
    }
  }
  EXPECT_TRUE(listener->flags & vcommCHANNEL_OPEN);
}

// A poke that times out or is refused leaves the peer with part of the
// stream or none of it: the write fails and the channel closes.
TEST_F(DdeDriver, AFailedPokeClosesTheChannel) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "timed out");
    events() = Events{};
    RawDde raw;
    raw.handler = [&](UINT type, HCONV, HSZ, HSZ, HDDEDATA) -> HDDEDATA {
      if (type == XTYP_CONNECT || type == XTYP_ADVSTART) return (HDDEDATA)TRUE;
      if (type == XTYP_POKE) return (HDDEDATA)DDE_FNOTPROCESSED;
      return nullptr;
    };
    vcommChannel *peerEnd = nullptr;
    if (refused) {
      ASSERT_NE(DdeNameService(raw.instance, raw.name("refuser"), nullptr, DNS_REGISTER), nullptr);
    } else {
      peerEnd = keep(listenOn("dde", "slow"));
    }
    vcommChannel *client = keep(channelTo("dde", computerName(), refused ? "refuser" : "slow"));
    vcommOpen(client);
    settle();
    if (!refused) platformTestDdeTimeOutTransactions(1);
    vcommChannel *named = nullptr;
    vexWITH_HANDLING {
      vcommWrite(client, "lost?", 5);
    } vexON_EXCEPTION {
      if (auto *record = reinterpret_cast<vcommChannelException *>(vexFindException(&vcommWriteClass)))
        named = record->channel;
      vexDISCARD();
    } vexEND_HANDLING;
    EXPECT_EQ(named, client);
    ASSERT_TRUE(waitUntil([&] { return countOf(client, vcommEVENT_CLOSED) == 1; }));
    EXPECT_FALSE(client->flags & vcommCHANNEL_OPEN);
    if (peerEnd) {
      vcommChannel *server = accepted();
      ASSERT_NE(server, nullptr);
      keep(server);
      ASSERT_TRUE(waitUntil([&] { return countOf(server, vcommEVENT_CLOSED) == 1; }));
    }
  }
}

// An advise loop that cannot be started ends the conversation on both
// sides: the server end that opened meanwhile closes, and only the
// listener stays open. One that timed out says the server did not answer.
TEST_F(DdeDriver, AFailedAdviseStartLeavesNoConversation) {
  vcommChannel *listener = keep(listenOn("dde", "svc"));
  vcommChannel *client = keep(channelTo("dde", computerName(), "svc"));
  platformTestDdeTimeOutTransactions(1);
  EXPECT_EQ(raised([&] { vcommOpen(client); }), &vcommNoAnswerClass);
  EXPECT_EQ(client->driverData, nullptr);
  settle();
  uint32_t count, capacity;
  _vcommGetOpenList(&count, &capacity);
  EXPECT_EQ(count, 1u) << "only the listener";
  if (vcommChannel *server = accepted()) {
    keep(server);
    EXPECT_EQ(eventsOf(server), (std::vector<int>{vcommEVENT_OPENED, vcommEVENT_CLOSED}));
  }
  EXPECT_TRUE(listener->flags & vcommCHANNEL_OPEN);
}

// A wait dispatches messages; one of them runs a wait of its own that sets
// and kills the same timer on the task window. The outer wait still ends
// when its own time is up.
TEST_F(DdeDriver, ANestedWaitLeavesTheOuterWaitItsTimeLimit) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  static vcommChannel *waitingOn;
  waitingOn = client;
  using Nested = void (*)(void);
  const std::pair<const char *, Nested> nestings[] = {
      {"a channel wait", [] { EXPECT_EQ(vcommWait(waitingOn, 500000000, 0), 0); }},
      {"the event loop's timed wait", [] { veventWaitTimed(0, 500000000); }},
  };
  for (const auto &[name, nested] : nestings) {
    SCOPED_TRACE(name);
    static Nested current;
    current = nested;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message == WM_USER + 1) current();
      return DefWindowProcA(window, message, wParam, lParam);
    };
    windowClass.lpszClassName = "nesting";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "nesting", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_USER + 1, 0, 0);
    DWORD start = GetTickCount();
    EXPECT_EQ(vcommWait(client, 0, 2), 0);
    EXPECT_GE(GetTickCount() - start, 2000u);
    EXPECT_LT(GetTickCount() - start, 2100u);
    DestroyWindow(window);
    UnregisterClassA("nesting", nullptr);
  }
}

// A wait ends early, answering non-zero, when the channel's port is
// reported meanwhile; its notification is run at once.
TEST_F(DdeDriver, AWaitEndsWhenDataArrives) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  char buffer[4];
  EXPECT_EQ(vcommRead(client, buffer, 4), 0);
  vcommWrite(server, "pong", 4);
  DWORD start = GetTickCount();
  EXPECT_NE(vcommWait(client, 0, 5), 0);
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_EQ(countOf(client, vcommEVENT_READ_DONE), 1);
  EXPECT_EQ(std::string(buffer, 4), "pong");
}

// A server end closed and destroyed from inside its own readable event is
// freed once the notification pass ends; the client sees the close.
TEST_F(DdeDriver, AServerEndClosedFromItsReadableEventIsFreedAfterwards) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  events().hook = [&](vcommChannel *channel, int event) {
    if (channel == server && event == vcommEVENT_READABLE) vcommDestroyChannel(channel);
  };
  vcommWrite(client, "bye", 3);
  ASSERT_TRUE(waitUntil([&] { return countOf(client, vcommEVENT_CLOSED) == 1; }));
  EXPECT_FALSE(client->flags & vcommCHANNEL_OPEN);
}

// Two listeners made in one tick get the same name; the second takes the
// connections. Closing the first leaves the second reachable.
TEST_F(DdeDriver, ListenersOfOneTickShareTheirNameAndTheNewestAnswers) {
  vcommChannel *first = keep(listenOn("dde"));
  vcommChannel *second = keep(listenOn("dde"));
  ASSERT_STREQ(first->local.port, second->local.port);
  EXPECT_EQ(std::string(first->local.port), "vcomm" + [] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lx", (unsigned long)GetTickCount());
    return std::string(hex);
  }());
  first->owner = 1;
  second->owner = 2;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "both listening" : "the first closed");
    events() = Events{};
    vcommChannel *client = keep(channelTo("dde", "", first->local.port));
    EXPECT_EQ(raised([&] { vcommOpen(client); }), nullptr);
    settle();
    vcommChannel *server = accepted();
    ASSERT_NE(server, nullptr);
    keep(server);
    EXPECT_EQ(server->owner, 2);
    EXPECT_STREQ(client->remote.location, computerName().c_str()) << "an empty location is this computer";
    vcommClose(first);
  }
}

// Connecting names this computer and a service that answers.
TEST_F(DdeDriver, ConnectingRefusesAddressesItCannotReach) {
  keep(listenOn("dde", "here"));
  struct Row {
    std::string location;
    std::string port;
    const char *message;
  };
  const Row rows[] = {
      {"elsewhere", "here", "DDE reaches only this computer"},
      {computerName(), "", "DDE driver needs address port specified"},
      {computerName(), "nobody", "no DDE server answers"},
      {computerName(), std::string(60, 'x'), "DDE service name too long"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.message);
    vcommChannel *client = keep(channelTo("dde", row.location, row.port));
    auto [exClass, message] = raisedWithMessage([&] { vcommOpen(client); });
    EXPECT_EQ(exClass, &vcommAddressClass);
    EXPECT_EQ(message, row.message);
    EXPECT_FALSE(client->flags & vcommCHANNEL_OPEN);
  }
}

}  // namespace
