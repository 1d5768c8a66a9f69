// The channel manager over a scripted driver: the choice of transport and
// its fallback, opening and closing with their events, operations on closed
// channels, pending reads filled in order, the open list's growth and
// shrinking, shutdown, and addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "resource/prefs/vpref.h"
#include "runtime/tests/support/journal.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vstr.h"
#include "session/channel/vcomm.h"

namespace {

// A driver that notes every call as "<name>.<operation>", fails listen and
// connect when told to, and reads by the drivers' contract from bytes the
// test makes "arrive".
struct Script {
  std::vector<const vcommDriver *> failing;
  std::string arrived;  // bytes received and not yet read
};
Script &script() {
  static Script *s = new Script;
  return *s;
}

bool fails(const vcommDriver *driver) {
  for (const vcommDriver *d : script().failing)
    if (d == driver) return true;
  return false;
}

template <int Which>
struct Fake {
  static vcommDriver driver;
  static void noteCall(const char *operation) { note(std::string(driver.name) + "." + operation); }
  static vcommChannel *listen(vcommAddress *address, vcommCallback) {
    noteCall("listen");
    if (fails(&driver))
      _vexGenerate(&vcommAddressClass, _vcommExceptionSetAddress, address, vexSetMessage, driver.name, vexEND);
    vcommChannel *channel = vcommCreateChannel();
    vcommCopyAddress(address, &channel->local);
    return channel;
  }
  static void connect(vcommChannel *channel) {
    noteCall("connect");
    if (channel->driverData) return;
    if (fails(&driver))
      _vexGenerate(&vcommAddressClass, _vcommExceptionSetAddress, &channel->remote, vexSetMessage, driver.name,
                   vexEND);
  }
  static void close(vcommChannel *channel) { noteCall("close"); }
  static long bytesAvailable(vcommChannel *) { return (long)script().arrived.size(); }
  static long read(vcommChannel *channel, void *buffer, long count) {
    if (channel->pendingTotal) {
      vcommQueueBuffer(channel, buffer, count);
      return 0;
    }
    long copied = std::min<long>(count, (long)script().arrived.size());
    std::memcpy(buffer, script().arrived.data(), (size_t)copied);
    script().arrived.erase(0, (size_t)copied);
    vcommQueueBuffer(channel, static_cast<char *>(buffer) + copied, count - copied);
    return copied;
  }
  static long write(vcommChannel *, const void *, long count) {
    noteCall("write");
    return count;
  }
  static int wait(vcommChannel *, long, long) {
    noteCall("wait");
    return 1;
  }
};
template <int Which>
vcommDriver Fake<Which>::driver = {0,       nullptr, listen, connect, close, bytesAvailable, nullptr,
                                   read,    write,   nullptr, wait,   nullptr, nullptr};

// Bytes arriving at the driver: offered to the pending reads first, the
// rest kept for later reads.
void arrive(vcommChannel *channel, const std::string &bytes) {
  long used = vcommTakeQueued(channel, bytes.data(), (long)bytes.size());
  script().arrived += bytes.substr((size_t)used);
}

void noteEvent(vcommChannel *, int event) { note("event" + std::to_string(event)); }

const vname *N(const char *text) { return vnameInternLiteral(text); }

class ChannelManager : public testing::Test {
 protected:
  void SetUp() override {
    journal().clear();
    script() = Script{};
    vcommInitModule();
    Fake<0>::driver.name = N("dde");
    Fake<1>::driver.name = N("tcp");
    vcommRegisterDriver(N("dde"), &Fake<0>::driver);
    vcommRegisterDriver(N("tcp"), &Fake<1>::driver);
  }
  static vcommDriver *dde() { return &Fake<0>::driver; }
  static vcommDriver *tcp() { return &Fake<1>::driver; }

  // A channel to the given transport ("" for none), not yet open.
  static vcommChannel *channelTo(const char *transport) {
    vcommChannel *channel = vcommCreateChannel();
    if (*transport) vcommSetAddressTransport(&channel->remote, N(transport));
    vcommSetAddressPort(&channel->remote, vscribeLiteral("7000"));
    channel->callback = noteEvent;
    return channel;
  }
};

// Without a transport the manager picks one by "vcommlocal" and falls back
// to the other once; a transport given is never retried elsewhere.
TEST_F(ChannelManager, TheTransportIsChosenByThePreferenceAndFallsBackOnce) {
  struct Row {
    const char *local;      // the preference's text, null for none
    const char *transport;  // "" for none
    std::vector<vcommDriver *> failing;
    bool tcpRegistered;
    const char *tried;
    const vexClass *raises;
    const char *endsOn;  // the transport in the address afterwards
  };
  const Row rows[] = {
      {nullptr, "", {}, true, "tcp", nullptr, "tcp"},
      {nullptr, "", {tcp()}, true, "tcp dde", nullptr, "dde"},
      {"1", "", {}, true, "dde", nullptr, "dde"},
      {"1", "", {dde()}, true, "dde tcp", nullptr, "tcp"},
      {"1", "", {dde(), tcp()}, true, "dde tcp", &vcommAddressClass, "tcp"},
      {"", "", {dde()}, true, "tcp", nullptr, "tcp"},  // an empty text counts as unset
      {nullptr, "", {}, false, "dde", nullptr, "dde"},  // no socket library: no "tcp" driver
      {nullptr, "tcp", {tcp()}, true, "tcp", &vcommAddressClass, "tcp"},
      {"1", "tcp", {}, true, "tcp", nullptr, "tcp"},
      {nullptr, "dde", {dde()}, true, "dde", &vcommAddressClass, "dde"},
      {nullptr, "xyz", {}, true, "", &vcommUnknownTransportClass, "xyz"},
  };
  for (const Row &row : rows) {
    for (bool listening : {false, true}) {
      SCOPED_TRACE(std::string(row.local ? row.local : "(unset)") + " / '" + row.transport + "' / " + row.tried +
                   (listening ? " / listen" : " / open"));
      vprefSetString(vprefGetRoot(), vscribeLiteral("vcommlocal"), vscribeLiteral(row.local ? row.local : ""));
      vcommRegisterDriver(N("tcp"), row.tcpRegistered ? tcp() : nullptr);
      script().failing.assign(row.failing.begin(), row.failing.end());
      journal().clear();
      vcommChannel *channel = channelTo(row.transport);
      vcommChannel *listener = nullptr;
      const vexClass *got = raised([&] {
        if (listening)
          listener = vcommListen(&channel->remote, noteEvent);
        else
          vcommOpen(channel);
      });
      EXPECT_EQ(got, row.raises);
      std::string expected;
      for (const char *t = row.tried; *t;) {
        const char *end = std::strchr(t, ' ');
        std::string name(t, end ? (size_t)(end - t) : std::strlen(t));
        expected += (expected.empty() ? "" : " ") + name + (listening ? ".listen" : ".connect");
        t = end ? end + 1 : t + name.size();
      }
      if (!row.raises && !listening) expected += " event0";
      EXPECT_EQ(journal(), expected);
      EXPECT_STREQ(channel->remote.transport, row.endsOn);
      if (listener) {
        EXPECT_EQ(listener->driver, row.endsOn == std::string("dde") ? dde() : tcp());
        EXPECT_EQ(listener->callback, noteEvent);
        EXPECT_TRUE(listener->flags & vcommCHANNEL_OPEN);
        vcommDestroyChannel(listener);
      }
      vcommDestroyChannel(channel);
    }
  }
}

TEST_F(ChannelManager, AnUnknownTransportNamesTheAddress) {
  vcommAddress *address = vcommCreateAddress();
  vcommSetAddressTransport(address, N("carrier-pigeon"));
  vcommAddress *named = nullptr;
  vexWITH_HANDLING {
    vcommListen(address, noteEvent);
  } vexON_EXCEPTION {
    auto *record = reinterpret_cast<vcommAddressException *>(vexFindException(&vcommUnknownTransportClass));
    if (record) named = record->address;
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_EQ(named, address);
  vcommFreeAddress(address);
}

// Open sends event 0 once; close sends event 1 once and only for an open
// channel; release and destroy close first and do nothing the second time.
TEST_F(ChannelManager, OpeningAndClosingSendTheirEventsOnce) {
  vcommChannel *channel = channelTo("tcp");
  vcommClose(channel);  // not open: nothing
  vcommOpen(channel);
  vcommOpen(channel);  // open already: nothing
  EXPECT_EQ(journal(), "tcp.connect event0");
  uint32_t count, capacity;
  _vcommGetOpenList(&count, &capacity);
  EXPECT_EQ(count, 1u);

  vcommClose(channel);
  vcommClose(channel);
  EXPECT_EQ(journal(), "tcp.connect event0 tcp.close event1");
  EXPECT_FALSE(channel->flags & vcommCHANNEL_OPEN);
  _vcommGetOpenList(&count, &capacity);
  EXPECT_EQ(count, 0u);

  journal().clear();
  vcommOpen(channel);
  vcommReleaseChannel(channel);
  vcommReleaseChannel(channel);
  EXPECT_EQ(journal(), "tcp.connect event0 tcp.close event1");
  EXPECT_EQ(channel->remote.port, nullptr) << "release clears the addresses";
  vcommDestroyChannel(channel);
  EXPECT_EQ(journal(), "tcp.connect event0 tcp.close event1");
}

// An accepted channel already has its driver data: opening only lists it
// and reports it; an exception from the opened event reaches the caller and
// the channel stays open.
TEST_F(ChannelManager, OpeningAChannelTheDriverSetUpOnlyListsAndReportsIt) {
  vcommChannel *channel = channelTo("tcp");
  int marker;
  channel->driverData = &marker;
  channel->callback = [](vcommChannel *, int event) {
    note("event" + std::to_string(event));
    if (event == vcommEVENT_OPENED) _vexGenerate(&vexValueClass, vexEND);
  };
  EXPECT_EQ(raised([&] { vcommOpen(channel); }), &vexValueClass);
  EXPECT_EQ(journal(), "tcp.connect event0");
  EXPECT_TRUE(channel->flags & vcommCHANNEL_OPEN);
  channel->callback = nullptr;
  vcommDestroyChannel(channel);
}

TEST_F(ChannelManager, OperationsOnAChannelThatIsNotOpenRaiseNotOpenWithTheChannel) {
  vcommChannel *channel = channelTo("tcp");
  char buffer[4] = {};
  const std::vector<std::pair<const char *, std::function<void()>>> operations = {
      {"bytes available", [&] { vcommBytesAvailable(channel); }},
      {"read", [&] { vcommRead(channel, buffer, 4); }},
      {"write", [&] { vcommWrite(channel, buffer, 4); }},
      {"wait", [&] { vcommWait(channel, 0, 1); }},
  };
  for (const auto &[name, operation] : operations) {
    vcommChannel *named = nullptr;
    vexWITH_HANDLING {
      operation();
    } vexON_EXCEPTION {
      if (auto *record = reinterpret_cast<vcommChannelException *>(vexFindException(&vcommNotOpenClass)))
        named = record->channel;
      vexDISCARD();
    } vexEND_HANDLING;
    EXPECT_EQ(named, channel) << name;
  }
  EXPECT_EQ(journal(), "") << "the driver is never reached";
  vcommDestroyChannel(channel);
}

// A read answers what has arrived and leaves the rest pending; later reads
// queue behind it; arriving bytes fill the buffers in order, one event 4 per
// buffer, and what is left stays with the driver.
TEST_F(ChannelManager, PendingReadsAreFilledInOrderAsBytesArrive) {
  vcommChannel *channel = channelTo("tcp");
  vcommOpen(channel);
  journal().clear();
  std::string first(100, '.'), second(10, '.');
  std::string sent;
  for (int i = 0; i < 140; ++i) sent += (char)('a' + i % 26);

  script().arrived = sent.substr(0, 30);
  EXPECT_EQ(vcommRead(channel, first.data(), 100), 30);
  EXPECT_EQ(channel->pendingTotal, 70u);
  EXPECT_EQ(vcommRead(channel, second.data(), 10), 0) << "queued behind the first";
  EXPECT_EQ(channel->pendingCount, 2u);
  EXPECT_EQ(channel->pendingTotal, 80u);

  arrive(channel, sent.substr(30, 50));  // 50: the first buffer still wants 20
  EXPECT_EQ(journal(), "");
  arrive(channel, sent.substr(80, 60));  // 20 + 10 used, 30 left over
  EXPECT_EQ(journal(), "event4 event4");
  EXPECT_EQ(first, sent.substr(0, 100));
  EXPECT_EQ(second, sent.substr(100, 10));
  EXPECT_EQ(channel->pendingCount, 0u);
  EXPECT_EQ(channel->pendingTotal, 0u);
  EXPECT_EQ(script().arrived, sent.substr(110));
  vcommDestroyChannel(channel);
}

// An exception from one buffer's event 4 is discarded and the next buffer
// is still reported; a callback that releases the channel ends the reports.
TEST_F(ChannelManager, ReadDoneEventsSurviveARaisingCallbackAndStopAtARelease) {
  vcommChannel *channel = channelTo("tcp");
  vcommOpen(channel);
  journal().clear();
  char buffers[3][2];
  for (auto &buffer : buffers) vcommQueueBuffer(channel, buffer, 2);
  channel->callback = [](vcommChannel *c, int event) {
    note("event" + std::to_string(event));
    if (journal() == "event4") _vexGenerate(&vexValueClass, vexEND);
  };
  EXPECT_EQ(raised([&] { EXPECT_EQ(vcommTakeQueued(channel, "abcd", 4), 4); }), nullptr);
  EXPECT_EQ(journal(), "event4 event4");
  EXPECT_EQ(vexGetCurrentException(), nullptr);

  journal().clear();
  vcommQueueBuffer(channel, buffers[0], 2);  // behind the third, still pending
  channel->callback = [](vcommChannel *c, int event) {
    note("event" + std::to_string(event));
    if (event == vcommEVENT_READ_DONE) vcommReleaseChannel(c);
  };
  EXPECT_EQ(vcommTakeQueued(channel, "efgh", 4), 4) << "two buffers complete";
  EXPECT_EQ(journal(), "event4 tcp.close event1");
  vcommDestroyChannel(channel);
}

// The list grows to twice its count plus two when full (2, 6, 14, 30);
// closing halves it once more than 8 remain and fewer than half the room is
// used, and never with 8 or fewer left.
TEST_F(ChannelManager, TheOpenListGrowsAndHalvesByItsRule) {
  std::vector<vcommChannel *> channels;
  std::vector<uint32_t> grown;
  for (int i = 0; i < 30; ++i) {
    channels.push_back(channelTo("tcp"));
    channels.back()->callback = nullptr;
    vcommOpen(channels.back());
    uint32_t count, capacity;
    _vcommGetOpenList(&count, &capacity);
    EXPECT_EQ(count, (uint32_t)i + 1);
    if (grown.empty() || grown.back() != capacity) grown.push_back(capacity);
  }
  EXPECT_EQ(grown, (std::vector<uint32_t>{2, 6, 14, 30}));

  std::vector<uint32_t> shrunk;
  while (!channels.empty()) {
    vcommClose(channels.front());  // the oldest: the last entry fills its place
    vcommDestroyChannel(channels.front());
    channels.erase(channels.begin());
    uint32_t count, capacity;
    _vcommGetOpenList(&count, &capacity);
    EXPECT_EQ(count, channels.size());
    shrunk.push_back(capacity);
  }
  std::vector<uint32_t> expected;
  for (uint32_t left = 30; left-- > 0;) expected.push_back(left > 14 ? 30 : 15);
  EXPECT_EQ(shrunk, expected);
}

// Shutdown closes what is open through the drivers, newest first, and
// sends no events; a failing close does not stop the others.
TEST_F(ChannelManager, ShutdownClosesOpenChannelsNewestFirstWithoutEvents) {
  vcommChannel *a = channelTo("tcp");
  vcommChannel *b = channelTo("dde");
  vcommChannel *c = channelTo("tcp");
  for (vcommChannel *channel : {a, b, c}) vcommOpen(channel);
  journal().clear();
  tcp()->close = [](vcommChannel *) {
    note("tcp.close");
    _vexGenerate(&vexValueClass, vexEND);
  };
  vcommExitModule();
  tcp()->close = Fake<1>::close;
  EXPECT_EQ(journal(), "tcp.close dde.close tcp.close");
  EXPECT_EQ(vexGetCurrentException(), nullptr);
}

// A copy owns fresh strings and is no longer marked as written from a
// native address (whose fields it does not take); setters clear the mark.
TEST_F(ChannelManager, AddressesCopyTheirTextsAndDropTheNativeMark) {
  vcommAddress *from = vcommCreateAddress();
  vcommSetAddressTransport(from, N("tcp"));
  vcommSetAddressLocation(from, vscribeLiteral("host"));
  vcommSetAddressPort(from, vscribeLiteral("80"));
  from->flags |= vcommADDRESS_NATIVE;
  from->nativePort = 0x5000;
  from->nativeHost = 0x0100007f;

  vcommAddress to;
  vcommInitAddress(&to);
  vcommSetAddressLocation(&to, vscribeLiteral("old"));
  to.flags |= vcommADDRESS_NATIVE;
  vcommCopyAddress(from, &to);
  EXPECT_EQ(to.transport, N("tcp"));
  EXPECT_STREQ(to.location, "host");
  EXPECT_STREQ(to.port, "80");
  EXPECT_NE(to.location, from->location);
  EXPECT_EQ(to.flags & vcommADDRESS_NATIVE, 0u);
  EXPECT_EQ(to.nativePort, 0u);
  EXPECT_EQ(to.nativeHost, 0u);

  for (auto set : {+[](vcommAddress *a) { vcommSetAddressTransport(a, nullptr); },
                   +[](vcommAddress *a) { vcommSetAddressLocation(a, nullptr); },
                   +[](vcommAddress *a) { vcommSetAddressPort(a, vscribeLiteral("81")); }}) {
    from->flags |= vcommADDRESS_NATIVE;
    set(from);
    EXPECT_EQ(from->flags & vcommADDRESS_NATIVE, 0u);
  }
  EXPECT_EQ(from->location, nullptr);
  EXPECT_STREQ(from->port, "81");
  vcommClearAddress(&to);
  EXPECT_EQ(to.location, nullptr);
  vcommFreeAddress(from);
}

}  // namespace
