// Sessions over real channels, both ends in this process: services and
// their begetters, accepted sessions, the close handshake seen from both
// ends, a synchronous open that is never answered, an open that got no
// answer told from one nobody listens to, and the engine's components.
#include "platform/process.h"
#include "platform/testing.h"
#include "session/tests/protocol/session_test.h"

namespace {

using namespace sesstest;

vinstance *echoInteger(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t value = 0;
  vservicePrimitiveGetArguments(primitive, arguments, &value);
  return vservicePrimitiveReturnResult(primitive, session, value);
}

// A service on the transport with "echoInteger", enabled.
vservice *enabledService(const char *transport) {
  vservice *service = serviceOn(transport);
  vserviceAddPrimitive(service, primitiveOf(demo::signature(demo::kEchoInteger), echoInteger));
  vserviceEnable(service);
  return service;
}

std::string text(vscribe *scribe) { return scribe ? drain(scribe) : "(none)"; }

// WSAETIMEDOUT (platform/sockets/winsock.h, which does not go beside the
// system's socket headers these tests use).
constexpr DWORD kConnectTimedOut = 10060;

// The sessions that reported, other than `own`, in the order of their first
// report: the ends the service accepted.
std::vector<vsession *> acceptedBesides(const std::vector<vsession *> &own) {
  std::vector<vsession *> found;
  for (auto &entry : waiting().notified)
    if (std::find(own.begin(), own.end(), entry.first) == own.end()) found.push_back(entry.first);
  return found;
}

class ChannelSession : public SessionTest, public testing::WithParamInterface<const char *> {};

TEST_P(ChannelSession, TheCloseHandshakeEndsWithClosedOnBothEnds) {
  vservice *service = enabledService(GetParam());
  vinstanceGuard reference(vserviceGetReference(service));
  vsession *client = sessionTo(reference.release());
  vsessionOpen(client);
  waitUntil([&] {
    auto accepted = acceptedBesides({client});
    return !notified(client).empty() && accepted.size() == 1 && !notified(accepted[0]).empty();
  });
  vsession *served = acceptedBesides({client})[0];
  EXPECT_EQ(notified(client), std::vector<int>{vsessionEVENT_OPENED});
  EXPECT_EQ(notified(served), std::vector<int>{vsessionEVENT_OPENED}) << "the template's callback";
  EXPECT_EQ(service->priv->sessionCount, 1u);
  EXPECT_EQ(vsessionGetAttributeTag(served, attribute(vsessionATTRIBUTE_TRANSPORT)), N(GetParam()));

  vsessionClose(client);
  waitUntil([&] { return notified(client).size() == 2 && notified(served).size() == 2; });
  EXPECT_EQ(notified(client), (std::vector<int>{vsessionEVENT_OPENED, vsessionEVENT_CLOSED}));
  EXPECT_EQ(notified(served), (std::vector<int>{vsessionEVENT_OPENED, vsessionEVENT_CLOSED}));
  EXPECT_EQ(service->priv->sessionCount, 0u) << "the accepted session freed itself";
  // The channel closed under the client's reading: its record stays until
  // the transport goes.
  auto *transport = reinterpret_cast<vsessionChannelTransport *>(
      reinterpret_cast<vsessionSyntheticEngine *>(client->priv->engine)->transport);
  ASSERT_NE(transport->channel, nullptr);
  EXPECT_FALSE(transport->channel->flags & vcommCHANNEL_OPEN);
  vsessionDestroy(client);
  vserviceDestroy(service);
}

// An open whose connect the service does not answer in time fails with
// the no-answer flag; one that nobody listens to (the service gone) fails
// without it; an open that starts again clears it.
TEST_P(ChannelSession, AnOpenThatGotNoAnswerIsToldFromOneNobodyListensTo) {
  vservice *service = enabledService(GetParam());
  vsession *client = sessionTo(vserviceGetReference(service));
  if (std::string(GetParam()) == "dde")
    platformTestDdeTimeOutConnects(1);
  else
    platformTestFailNext("connect", 1, kConnectTimedOut);
  vsessionOpen(client);
  EXPECT_EQ(notified(client), std::vector<int>{vsessionEVENT_OPEN_FAILED});
  EXPECT_TRUE(client->flags & vsessionFLAG_NO_ANSWER);

  vsessionOpen(client);
  waitUntil([&] { return notified(client).size() == 2; });
  EXPECT_EQ(notified(client).back(), vsessionEVENT_OPENED);
  EXPECT_FALSE(client->flags & vsessionFLAG_NO_ANSWER);
  vsessionClose(client);
  waitUntil([&] { return notified(client).size() == 3; });

  vserviceDestroy(service);
  vsessionOpen(client);
  EXPECT_EQ(notified(client).back(), vsessionEVENT_OPEN_FAILED);
  EXPECT_FALSE(client->flags & vsessionFLAG_NO_ANSWER);
  vsessionDestroy(client);
}

// Without a callback a session opens and closes inside the calls, waiting
// on its channel; the service's end is served meanwhile (by the same
// waits: both ends are in this process).
TEST_F(SessionTest, WithoutCallbackOpeningAndClosingWait) {
  vservice *service = enabledService("tcp");
  vsession *client = sessionTo(vserviceGetReference(service));
  client->notify = nullptr;
  vsessionOpen(client);
  EXPECT_EQ(client->flags, vsessionFLAG_OPEN);
  vsessionClose(client);
  EXPECT_EQ(client->flags, vsessionFLAG_CLOSED);
  vsessionDestroy(client);
  vserviceDestroy(service);
}

INSTANTIATE_TEST_SUITE_P(Transports, ChannelSession, testing::Values("tcp", "dde"));

// A peer that never answers: the synchronous open waits its 45 seconds on
// the virtual clock, not in real time, and leaves the session opening.
TEST_F(SessionTest, ASynchronousOpenGivesUpAfterItsWait) {
  vcommAddress address;
  vcommInitAddress(&address);
  vcommSetAddressTransport(&address, N("tcp"));
  vcommChannel *silent = vcommListen(&address, [](vcommChannel *, int) {});
  vcommClearAddress(&address);
  auto *client = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
  vsessionSetAttribute(client, attribute(vsessionATTRIBUTE_TRANSPORT), P(vdatatagTAG), N("tcp"));
  vstrGuard port(vstrCopy(silent->local.port));
  vsessionSetAttribute(client, attribute(vsessionATTRIBUTE_PORT), P(vdatatagSTRING), port.get());
  vstrGuard location(vstrFromScribe(vscribeLiteral("127.0.0.1"), nullptr));
  vsessionSetAttribute(client, attribute(vsessionATTRIBUTE_LOCATION), P(vdatatagSTRING), location.get());
  ULONGLONG before = GetTickCount64();
  vsessionOpen(client);
  EXPECT_GE(GetTickCount64() - before, 45000u);
  EXPECT_EQ(client->flags, vsessionFLAG_OPENING);
  vsessionDestroy(client);
  vcommDestroyChannel(silent);
}

// ---- services and their begetters ------------------------------------------------------------------

TEST_F(SessionTest, AServicesReferenceBeforeAndAfterItIsEnabled) {
  vservice *service = serviceOn("tcp");
  vstrGuard zero(vstrFromScribe(vscribeLiteral("0"), nullptr));
  vserviceSetAttribute(service, attribute(vsessionATTRIBUTE_PORT), P(vdatatagSTRING), zero.get());
  // Never enabled: the service's own attributes and its session's engine.
  vsession *probe = sessionTo(vserviceGetReference(service));
  EXPECT_EQ(vsessionGetAttributeTag(probe, N("Name")), N("Anonymous"));
  EXPECT_EQ(vsessionGetAttributeTag(probe, N("Title")), N("Anonymous"));
  EXPECT_EQ(vsessionGetAttributeTag(probe, attribute(vsessionATTRIBUTE_PLATFORM)), N("Windows/NT"));
  EXPECT_EQ(vsessionGetAttributeTag(probe, attribute(vsessionATTRIBUTE_ENGINE_CLASS)), N("vsessionDefaultEngine"));
  EXPECT_EQ(text(vsessionGetAttributeText(probe, attribute(vsessionATTRIBUTE_PORT))), "0");
  EXPECT_EQ(text(vsessionGetAttributeText(probe, attribute(vsessionATTRIBUTE_LOCATION))), "(none)");
  vsessionDestroy(probe);
  EXPECT_EQ(text(vserviceGetAttributeText(service, attribute(vsessionATTRIBUTE_PORT))), "0");

  // Enabled: the begetter's Port (where it listens) wins, in the reference too.
  vserviceEnable(service);
  vserviceBegetter *begetter = service->priv->begetter;
  std::string port = text(vserviceGetAttributeText(service, attribute(vsessionATTRIBUTE_PORT)));
  EXPECT_NE(port, "0");
  EXPECT_NE(std::atoi(port.c_str()), 0);
  probe = sessionTo(vserviceGetReference(service));
  EXPECT_EQ(text(vsessionGetAttributeText(probe, attribute(vsessionATTRIBUTE_PORT))), port);
  EXPECT_NE(text(vsessionGetAttributeText(probe, attribute(vsessionATTRIBUTE_LOCATION))), "(none)");
  EXPECT_EQ(vsessionGetAttributeTag(probe, attribute(vsessionATTRIBUTE_TRANSPORT)), N("tcp"));
  vsessionDestroy(probe);

  // Enabling again changes nothing; after a disable the same begetter
  // listens again, with its attributes set anew.
  vserviceEnable(service);
  EXPECT_EQ(service->priv->begetter, begetter);
  vserviceDisable(service);
  EXPECT_FALSE(vserviceIsEnabled(service));
  EXPECT_EQ(text(vserviceGetAttributeText(service, attribute(vsessionATTRIBUTE_PORT))), "0");
  vserviceEnable(service);
  EXPECT_TRUE(vserviceIsEnabled(service));
  EXPECT_EQ(service->priv->begetter, begetter);
  EXPECT_NE(text(vserviceGetAttributeText(service, attribute(vsessionATTRIBUTE_PORT))), "0");
  vserviceDestroy(service);
}

// A DDE service given no port or location gets those the driver chose.
TEST_F(SessionTest, ADdeServiceGetsTheNameTheDriverChose) {
  vservice *service = enabledService("dde");
  std::string port = text(vserviceGetAttributeText(service, attribute(vsessionATTRIBUTE_PORT)));
  EXPECT_EQ(port.rfind("vcomm", 0), 0u) << port;
  char computer[65];
  DWORD size = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &size));
  EXPECT_EQ(text(vserviceGetAttributeText(service, attribute(vsessionATTRIBUTE_LOCATION))), computer);
  vserviceDestroy(service);
}

// Each accepted session tells the owner it opened; destroying the service
// destroys them, free-when-closed as they are.
TEST_F(SessionTest, DestroyingAServiceDestroysItsSessions) {
  vservice *service = enabledService("tcp");
  vsession *first = sessionTo(vserviceGetReference(service));
  vsession *second = sessionTo(vserviceGetReference(service));
  vsessionOpen(first);
  vsessionOpen(second);
  waitUntil([&] {
    auto accepted = acceptedBesides({first, second});
    return notified(first).size() == 1 && notified(second).size() == 1 && accepted.size() == 2 &&
           !notified(accepted[0]).empty() && !notified(accepted[1]).empty();
  });
  EXPECT_EQ(service->priv->sessionCount, 2u);
  vserviceDestroy(service);
  waitUntil([&] { return notified(first).size() == 2 && notified(second).size() == 2; });
  EXPECT_EQ(notified(first).back(), vsessionEVENT_CLOSED);
  vsessionDestroy(first);
  vsessionDestroy(second);
}

// Failing to enable: a begetter class that does not exist, and an address
// another listener holds. The chain keeps copies of what it reports.
TEST_F(SessionTest, EnablingFailsAboveItsCause) {
  vservice *service = serviceOn("tcp");
  vserviceSetAttribute(service, N("Title"), P(vdatatagTAG), N("Refused Service"));
  vserviceSetAttribute(service, attribute(vsessionATTRIBUTE_BEGETTER_CLASS), P(vdatatagTAG), N("noSuchBegetter"));
  std::string dump;
  RaisedChain chain = raisedChain([&] { vserviceEnable(service); }, [&](vexException *) {
    if (dump.empty()) dump = printedOn([](vdebugStream *stream) { vexDumpChain(stream); });
  });
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].first, &vserviceCannotEnableClass);
  EXPECT_EQ(chain[1].first, &vexArgNotUnderstoodClass);
  EXPECT_NE(dump.find(formatted("\tvservice: 0x%p, \"Refused Service\"\n", static_cast<void *>(service))),
            std::string::npos)
      << dump;
  vserviceDestroy(service);

  vservice *holder = enabledService("tcp");
  vservice *second = serviceOn("tcp");
  vstrGuard port(vstrFromScribe(vserviceGetAttributeText(holder, attribute(vsessionATTRIBUTE_PORT)), nullptr));
  vserviceSetAttribute(second, attribute(vsessionATTRIBUTE_PORT), P(vdatatagSTRING), port.get());
  chain = raisedChain([&] { vserviceEnable(second); }, [](vexException *record) {
    if (vexClassIsSubclass(record->exClass, &vcommAddressClass)) {
      EXPECT_EQ(reinterpret_cast<vcommAddressException *>(record)->address, nullptr) << "it was about to be freed";
    }
  });
  ASSERT_GE(chain.size(), 3u);
  EXPECT_EQ(chain[0].first, &vserviceCannotEnableClass);
  EXPECT_EQ(chain[1].first, &vserviceCannotEnableClass);
  EXPECT_TRUE(vexClassIsSubclass(chain[2].first, &vcommCommunicationClass));
  EXPECT_FALSE(vserviceIsEnabled(second));
  vserviceDestroy(second);
  vserviceDestroy(holder);
}

// ---- the engine's components --------------------------------------------------------------------------

// Opening names the components in the session's attributes; opening again
// keeps a protocol the attribute still names and replaces one it does not.
TEST_F(SessionTest, TheEngineNamesAndReplacesItsComponents) {
  vservice *service = enabledService("tcp");
  vsession *client = sessionTo(vserviceGetReference(service));
  vsessionOpen(client);
  waitUntil([&] { return !notified(client).empty(); });
  EXPECT_EQ(vsessionGetAttributeTag(client, attribute(vsessionATTRIBUTE_PROTOCOL_CLASS)), N("vsessionDefaultProtocol"));
  EXPECT_EQ(vsessionGetAttributeTag(client, attribute(vsessionATTRIBUTE_TRANSPORT_CLASS)),
            N("vsessionChannelTransport"));
  auto *engine = reinterpret_cast<vsessionSyntheticEngine *>(client->priv->engine);
  vsessionComponent *protocol = engine->protocol;
  vsessionClose(client);
  waitUntil([&] { return notified(client).size() == 2; });
  vsessionOpen(client);
  waitUntil([&] { return notified(client).size() == 3; });
  EXPECT_EQ(engine->protocol, protocol) << "the same protocol is kept";
  vsessionClose(client);
  waitUntil([&] { return notified(client).size() == 4; });
  vsessionSetAttribute(client, attribute(vsessionATTRIBUTE_PROTOCOL_CLASS), P(vdatatagTAG),
                       vclassGetName(vsessionRootProtocolGetClass()));
  vsessionOpen(client);
  EXPECT_NE(engine->protocol, protocol);
  EXPECT_EQ(engine->protocol->instance.isa, vsessionRootProtocolGetClass());
  vsessionDestroy(client);
  vserviceDestroy(service);
}

// A transport nobody drives cannot open a channel: "Cannot open channel"
// above the manager's refusal, and the session reports it did not open.
TEST_F(SessionTest, AChannelThatCannotOpen) {
  vsession *client = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
  client->notify = recordNotify;
  vsessionSetAttribute(client, attribute(vsessionATTRIBUTE_TRANSPORT), P(vdatatagTAG), N("carrierPigeon"));
  vsessionOpen(client);
  EXPECT_EQ(notified(client), std::vector<int>{vsessionEVENT_OPEN_FAILED});
  client->notify = nullptr;
  RaisedChain chain = raisedChain([&] { vsessionOpen(client); });
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].first, &vexRootClass);
  EXPECT_EQ(chain[1], std::make_pair(&vexArgClass, std::string("Cannot open channel")));
  EXPECT_EQ(chain[2].first, &vcommUnknownTransportClass);
  vsessionDestroy(client);
}

}  // namespace
