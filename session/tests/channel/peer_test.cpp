// Channels to the echo service in another process: streams over "tcp" and
// "dde" come back whole through pending reads with the events of a
// connection's life; datagrams go back to their last sender; the manager
// falls back from one transport to the other; a peer that dies closes the
// channel; output backs up under small buffers and goes out in order;
// SIGTERM ends the service right after traffic.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "resource/prefs/vpref.h"
#include "session/tests/channel/channel_test.h"

namespace {

using namespace chantest;

class PeerChannel : public ChannelTest {
 protected:
  // A channel to the peer's end point of the transport, opened.
  vcommChannel *openTo(const char *transport, const Peer &peer) {
    std::string location = std::string(transport) == "dde" ? computerName() : "127.0.0.1";
    vcommChannel *channel = keep(channelTo(transport, location, peer.port(transport)));
    vcommOpen(channel);
    return channel;
  }
};

// Reads or writes the bytes in random pieces through `operation`; answers
// how many pieces it did not take whole (a read left pending ends with one
// event 4, a write the driver queued with one event 5).
template <class Operation>
int inPieces(char *bytes, size_t size, std::mt19937 &random, Operation operation) {
  int partial = 0;
  for (size_t at = 0; at < size;) {
    long piece = (long)std::min<size_t>(size - at, 1 + random() % 8192);
    if (operation(bytes + at, piece) < piece) partial++;
    at += (size_t)piece;
  }
  return partial;
}

struct StreamCase {
  const char *name;
  const char *transport;
  DWORD rounding;  // DDE data handle granularity in this process (0: none)
};

void PrintTo(const StreamCase &c, std::ostream *out) { *out << c.name; }

class PeerStream : public PeerChannel, public testing::WithParamInterface<StreamCase> {};

// 1 MiB goes out in random pieces and comes back into reads queued before
// any byte arrived. The channel reports: opened; each queued write
// delivered, then writable (stream sockets queue what the socket does not
// take; a DDE client's writes are synchronous); each pending read filled;
// closed. Nothing is announced as readable: every byte had a read waiting.
TEST_P(PeerStream, AMebibyteComesBackThroughPendingReads) {
  const StreamCase &c = GetParam();
  Peer peer({c.transport});
  ASSERT_TRUE(peer.ready());
  platformTestDdeRoundDataSizes(c.rounding);
  vcommChannel *channel = openTo(c.transport, peer);
  ASSERT_EQ(eventsOf(channel), std::vector<int>{vcommEVENT_OPENED});

  std::mt19937 random(18);
  const std::string sent = patternBytes(1 << 20);
  std::string echoed(sent.size(), '\0');
  int pendingReads = inPieces(echoed.data(), echoed.size(), random,
                              [&](char *at, long size) { return vcommRead(channel, at, size); });
  int queuedWrites = inPieces(const_cast<char *>(sent.data()), sent.size(), random,
                              [&](char *at, long size) { return vcommWrite(channel, at, size); });
  if (std::string(c.transport) == "dde") {
    EXPECT_EQ(queuedWrites, 0) << "DDE client writes are synchronous";
  }
  ASSERT_TRUE(waitUntil([&] {
    return countOf(channel, vcommEVENT_READ_DONE) == pendingReads &&
           countOf(channel, vcommEVENT_WRITE_DONE) == queuedWrites &&
           (queuedWrites == 0 || countOf(channel, vcommEVENT_WRITABLE) > 0);
  }));
  EXPECT_TRUE(echoed == sent) << "the bytes came back changed or out of order";

  vcommClose(channel);
  const std::vector<int> &got = eventsOf(channel);
  EXPECT_EQ(got.front(), vcommEVENT_OPENED);
  EXPECT_EQ(got.back(), vcommEVENT_CLOSED);
  EXPECT_EQ(countOf(channel, vcommEVENT_CLOSED), 1);
  EXPECT_EQ(countOf(channel, vcommEVENT_READABLE), 0);
  EXPECT_EQ(countOf(channel, vcommEVENT_EXCEPTION), 0);
  if (queuedWrites) {
    auto lastDone = std::find(got.rbegin(), got.rend(), vcommEVENT_WRITE_DONE);
    auto lastWritable = std::find(got.rbegin(), got.rend(), vcommEVENT_WRITABLE);
    EXPECT_LT(lastWritable - got.rbegin(), lastDone - got.rbegin()) << "writable comes after the last write done";
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, PeerStream,
                         testing::Values(StreamCase{"tcp", "tcp", 0}, StreamCase{"dde", "dde", 0},
                                         StreamCase{"dde_rounded_handles", "dde", 16}),
                         [](const testing::TestParamInfo<StreamCase> &info) { return info.param.name; });

// Each datagram comes back to the channel that sent it: reading one makes
// its sender the destination of the next write.
TEST_F(PeerChannel, DatagramsGoBackToTheirSender) {
  Peer peer({"udp"});
  ASSERT_TRUE(peer.ready());
  vcommChannel *a = openTo("udp", peer);
  vcommChannel *b = openTo("udp", peer);
  EXPECT_NE(std::string(a->local.port), std::string(b->local.port));
  EXPECT_EQ(vcommWrite(a, "from a", 6), 6);
  EXPECT_EQ(vcommWrite(b, "from b, longer", 14), 14);
  ASSERT_TRUE(waitUntil([&] { return countOf(a, vcommEVENT_READABLE) > 0 && countOf(b, vcommEVENT_READABLE) > 0; }));
  char buffer[64];
  long got = vcommRead(a, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, (size_t)std::max(got, 0L)), "from a");
  got = vcommRead(b, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, (size_t)std::max(got, 0L)), "from b, longer");
  EXPECT_EQ(a->pendingCount, 0u) << "a datagram read queues nothing";
  EXPECT_EQ(std::string(a->remote.port), peer.port("udp")) << "the sender became the remote end";
  EXPECT_TRUE(a->remote.flags & vcommADDRESS_NATIVE);
}

// SIGTERM ends the echo service with status 0 also when it comes right
// after traffic, while the service is still busy echoing: a signal that
// comes then is not slept through. Tried many times, as the moment varies:
// five rounds of ten services that start together and end together. Each
// round runs in a process of its own, so that it has the whole wait budget
// (fifty services under one budget can outrun it on a loaded machine).
class PeerSigterm : public PeerChannel, public testing::WithParamInterface<int> {};

TEST_P(PeerSigterm, RightAfterTrafficEndsTheServiceWithStatusZero) {
  constexpr int kAtOnce = 10, kDatagrams = 16;
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kAtOnce; ++i) peers.push_back(std::make_unique<Peer>(std::vector<std::string>{"udp"}));
  for (int i = 0; i < kAtOnce; ++i) {
    SCOPED_TRACE("service " + std::to_string(i));
    Peer &peer = *peers[i];
    ASSERT_TRUE(peer.ready());
    vcommChannel *channel = openTo("udp", peer);
    for (int d = 0; d < kDatagrams; ++d) ASSERT_EQ(vcommWrite(channel, "datagram", 8), 8);
    ASSERT_TRUE(waitUntil([&] { return countOf(channel, vcommEVENT_READABLE) > 0; }));
    ASSERT_EQ(kill(peer.pid(), SIGTERM), 0);
  }
  for (int i = 0; i < kAtOnce; ++i) ASSERT_EQ(peers[i]->wait(), 0) << "service " << i << " (-1: it did not end)";
}

INSTANTIATE_TEST_SUITE_P(Rounds, PeerSigterm, testing::Range(0, 5));

// Without a transport the manager tries one and falls back to the other:
// "dde" first when "vcommlocal" is set, whether no DDE server answers or
// the location is another computer's; "tcp" first otherwise, which cannot
// take a DDE service name for a port.
TEST_F(PeerChannel, AnAddressWithoutTransportFallsBackToTheOther) {
  Peer peer({"tcp", "dde"});
  ASSERT_TRUE(peer.ready());
  struct Row {
    const char *local;
    const char *location;
    const char *portOf;
    const char *endsOn;
  };
  const Row rows[] = {
      {"1", "", "tcp", "tcp"},
      {"1", "127.0.0.1", "tcp", "tcp"},
      {"", "", "dde", "dde"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string("vcommlocal '") + row.local + "', location '" + row.location + "'");
    vprefSetString(vprefGetRoot(), vscribeLiteral("vcommlocal"), vscribeString(row.local));
    vcommChannel *channel = keep(channelTo("", row.location, peer.port(row.portOf)));
    EXPECT_EQ(raised([&] { vcommOpen(channel); }), nullptr);
    EXPECT_EQ(channel->remote.transport, N(row.endsOn));
    char reply[4];
    EXPECT_EQ(vcommRead(channel, reply, 4), 0);
    EXPECT_EQ(vcommWrite(channel, "ping", 4), 4);
    ASSERT_TRUE(waitUntil([&] { return countOf(channel, vcommEVENT_READ_DONE) == 1; }));
    EXPECT_EQ(std::string(reply, 4), "ping");
  }
}

// A peer killed while bytes are on the way closes the channel once: event 1
// comes from the socket's close, or from the conversation's end.
TEST_F(PeerChannel, APeerKilledMidStreamClosesTheChannel) {
  for (const char *transport : {"tcp", "dde"}) {
    SCOPED_TRACE(transport);
    Peer peer({transport});
    ASSERT_TRUE(peer.ready());
    vcommChannel *channel = openTo(transport, peer);
    const std::string sent = patternBytes(256 << 10);
    std::string echoed(sent.size() + (64 << 10), '\0');
    for (size_t at = 0; at < echoed.size(); at += 4096) vcommRead(channel, echoed.data() + at, 4096);
    vcommWrite(channel, sent.data(), (long)sent.size());
    ASSERT_TRUE(waitUntil([&] { return countOf(channel, vcommEVENT_READ_DONE) >= 32; }));

    peer.stop(SIGKILL);
    // More bytes for the dead peer: a failure to write may be raised here,
    // never anything else.
    const vexClass *failure = raised([&] { vcommWrite(channel, sent.data(), 64 << 10); });
    if (failure) {
      EXPECT_EQ(failure, &vcommWriteClass);
    }
    ASSERT_TRUE(waitUntil([&] { return countOf(channel, vcommEVENT_CLOSED) > 0; }));
    EXPECT_EQ(eventsOf(channel).back(), vcommEVENT_CLOSED);
    EXPECT_EQ(countOf(channel, vcommEVENT_CLOSED), 1);
    EXPECT_EQ(countOf(channel, vcommEVENT_EXCEPTION), 0);
    EXPECT_FALSE(channel->flags & vcommCHANNEL_OPEN);
    EXPECT_EQ(std::string(echoed.data(), 128 << 10), sent.substr(0, 128 << 10));
  }
}

// With small buffers on both ends, a large write is taken only in part and
// the rest queued; a write made while output is queued answers 0 and goes
// behind it. Each queued write is reported delivered, in order, then the
// channel is writable; the peer received everything in order.
//
// The peer is stopped while the writes are made: running, it may drain the
// small buffers between two sends as fast as they fill (on a loaded
// machine it often did), so that nothing backed up and no writable report
// ever came.
TEST_F(PeerChannel, OutputBacksUpUnderSmallBuffersAndGoesOutInOrder) {
  Peer peer({"--rcvbuf", "4096", "tcp"});
  ASSERT_TRUE(peer.ready());
  vcommChannel *channel = openTo("tcp", peer);
  ASSERT_EQ(channel->driver->setOption(channel, 2, 4096), 1);
  long size = 0;
  ASSERT_EQ(channel->driver->getOption(channel, 2, &size), 1);
  EXPECT_EQ(size, 4096);

  const std::string first = patternBytes(256 << 10, 3), second = patternBytes(1024, 4);
  std::string echoed(first.size() + second.size(), '\0');
  ASSERT_EQ(vcommRead(channel, echoed.data(), (long)echoed.size()), 0);
  // Once stopped, the peer finishes at most the call it is in: it can take
  // no more than what its receive buffer holds.
  ASSERT_EQ(kill(peer.pid(), SIGSTOP), 0);
  long taken = vcommWrite(channel, first.data(), (long)first.size());
  EXPECT_LT(taken, (long)first.size()) << "a 4 KiB send buffer takes 256 KiB only in part";
  EXPECT_EQ(channel->driver->pendingOutput(channel), (long)first.size() - taken);
  EXPECT_EQ(vcommWrite(channel, second.data(), (long)second.size()), 0) << "queued behind the first";
  ASSERT_EQ(kill(peer.pid(), SIGCONT), 0);
  ASSERT_TRUE(waitUntil(
      [&] { return countOf(channel, vcommEVENT_READ_DONE) == 1 && countOf(channel, vcommEVENT_WRITABLE) > 0; }));
  EXPECT_TRUE(echoed == first + second);
  // Read completions aside, and a writable report repeated by a second
  // writable notice counted once.
  std::vector<int> got = eventsOf(channel);
  got.erase(std::remove(got.begin(), got.end(), vcommEVENT_READ_DONE), got.end());
  got.erase(std::unique(got.begin(), got.end(),
                        [](int a, int b) { return a == vcommEVENT_WRITABLE && b == vcommEVENT_WRITABLE; }),
            got.end());
  EXPECT_EQ(got, (std::vector<int>{vcommEVENT_OPENED, vcommEVENT_WRITE_DONE, vcommEVENT_WRITE_DONE,
                                   vcommEVENT_WRITABLE}));
  EXPECT_EQ(channel->driver->pendingOutput(channel), 0);
}

}  // namespace
