// The channel begetter: listens at the service's address and makes a
// session bound to the service of every connection it accepts.
#include <utility>

#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "runtime/vstr.h"
#include "session/channel/vcomm.h"
#include "session/protocol/vcomponent.h"
#include "session/service/vengine.h"
#include "session/protocol/vbegetter_testing.h"
#include "session/service/vservice.h"
#include "session/service/vservice_int.h"
#include "session/service/vsession.h"

namespace {

typedef struct ChannelBegetter {
  vserviceBegetter begetter;
  vcommChannel *listener;  // owned, or null
} ChannelBegetter;

vclass *channelBegetterClass = nullptr;

ChannelBegetter *asChannelBegetter(void *object) { return static_cast<ChannelBegetter *>(object); }

const vname *attribute(int index) { return vsessionGetAttributeName(index); }

using ChannelGuard = vguard<vcommChannel, vcommDestroyChannel>;

// Sets an attribute of the list to a copy of the text (empty for none).
template <class SetAttribute>
void setText(SetAttribute set, const vname *name, const char *text) {
  vstrGuard copy(text ? vstrCopy(text) : vstrCreate(0));
  set(name, vdatatagGetPrimitive(vdatatagSTRING), copy.get());
}

// Where an address is, as the begetter's or a session's attributes.
template <class SetAttribute>
void publishAddress(SetAttribute set, const vcommAddress *address) {
  setText(set, attribute(vsessionATTRIBUTE_LOCATION), address->location);
  setText(set, attribute(vsessionATTRIBUTE_PORT), address->port);
  const vname *transport = address->transport ? address->transport : vnameGetPredefined(vnameINDEX_Empty);
  set(attribute(vsessionATTRIBUTE_TRANSPORT), vdatatagGetPrimitive(vdatatagTAG), transport);
}

void closeListenerLater(vcommChannel *channel);

// ---- accepting --------------------------------------------------------------------------------------

// Opens of accepted sessions running now, and the most at once since the
// testing reset.
int opensRunning = 0;
int deepestOpen = 0;

// Opens an accepted session: the open starts the handshake and returns
// (the session is marked accepted), so a client that comes while another
// one's handshake is under way is opened beside it, never inside it.
int openAccepted(vevent *event) {
  auto *session = reinterpret_cast<vsession *>(event->data);
  bool failed = false;
  struct Depth {
    Depth() {
      if (++opensRunning > deepestOpen) deepestOpen = opensRunning;
    }
    ~Depth() { --opensRunning; }
  } depth;
  vexWITH_HANDLING {
    session->flags |= _vsessionFLAG_ACCEPTED;
    vsessionOpen(session);
  } vexON_EXCEPTION {
    failed = true;
    vexDISCARD();
  } vexEND_HANDLING;
  if (failed) {
    // Only a session without callback raises here: it is closed and goes
    // when the bracket ends.
    session->flags &= ~vsessionFLAG_FREE_WHEN_CLOSED;
    vexWITH_HANDLING {
      vsessionClose(session);
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
    vsessionDestroy(session);
  }
  session->flags &= ~_vsessionFLAG_ACCEPTED;
  vsessionLeaveBusy(session);
  return 1;
}

// A session of the service's template bound to the service, whose engine's
// transport adopts the channel.
void accept(vserviceBegetter *begetter, vcommChannel *accepted) {
  ChannelGuard channel(accepted);
  vservice *service = begetter->service;
  if (!service) return;
  vsession *session = vsessionClone(service->ownSession);
  vexWITH_HANDLING {
    vsessionSetService(session, service);
    channel->callback = nullptr;
    channel->owner = 0;
    vinstanceGuard made(vinstanceCreate(vsessionDefaultEngineGetClass()));
    auto *engine = reinterpret_cast<vsessionSyntheticEngine *>(made.get());
    vsessionSetEngine(session, &engine->engine);
    made.release();
    vsessionChannelTransportSetChannel(reinterpret_cast<vsessionChannelTransport *>(engine->transport),
                                       channel.release());
    publishAddress([&](const vname *name, vdatatag *datatag, auto value) {
      vsessionSetAttribute(session, name, datatag, value);
    }, &accepted->remote);
  } vexON_EXCEPTION {
    session->flags &= ~vsessionFLAG_FREE_WHEN_CLOSED;
    vsessionSetService(session, nullptr);
    vsessionDestroy(session);
    vexRERAISE();
  } vexEND_HANDLING;
  session->flags |= vsessionFLAG_BUSY;
  vevent *event = veventCreate();
  event->data = reinterpret_cast<vword>(session);
  vguard<vevent, veventDestroy> held(event);
  openAccepted(event);
}

void acceptEvent(vcommChannel *channel, int event) {
  auto *begetter = reinterpret_cast<ChannelBegetter *>(channel->owner);
  if (!begetter) return;
  switch (event) {
    case vcommEVENT_OPENED:
      accept(&begetter->begetter, channel);
      break;
    case vcommEVENT_CLOSED:
      // The listening channel closed by itself: the service stops serving.
      // (The begetter's own stop forgets the channel before it closes it.)
      if (begetter->listener == channel) {
        begetter->listener = nullptr;
        closeListenerLater(channel);
        if (begetter->begetter.service) vserviceDisable(begetter->begetter.service);
      }
      break;
    default:
      break;
  }
}

// The record of a listener that closed goes from the event loop, not from
// inside the driver's report of the close.
int destroyListener(vevent *event) {
  vcommDestroyChannel(reinterpret_cast<vcommChannel *>(event->data));
  return 1;
}

void closeListenerLater(vcommChannel *channel) {
  channel->callback = nullptr;
  vevent *later = veventCreate();
  later->callback = destroyListener;
  later->data = reinterpret_cast<vword>(channel);
  veventPost(later);
}

// ---- slots -------------------------------------------------------------------------------------------

void begetterInit(vinstance *object) {
  vclassGetSlot(vserviceBegetterRootGetClass(), vinstanceSLOT_INIT)(object);
  asChannelBegetter(object)->listener = nullptr;
}

void begetterCopy(vserviceBegetter *source, vserviceBegetter *destination) {
  vclassGetSlot(vserviceBegetterRootGetClass(), vserviceBegetterSLOT_COPY)(source, destination);
  asChannelBegetter(destination)->listener = nullptr;
}

void begetterStart(vserviceBegetter *begetter) {
  if (begetter->flags & vserviceBegetterSTARTED) return;
  vservice *service = begetter->service;
  vcommAddress address;
  vcommInitAddress(&address);
  vguard<vcommAddress, vcommClearAddress> clear(&address);
  vcommChannel *listener = nullptr;
  vexWITH_HANDLING {
    const vname *transport =
        service ? vserviceGetAttributeTag(service, attribute(vsessionATTRIBUTE_TRANSPORT)) : nullptr;
    vcommSetAddressTransport(&address, transport ? transport : vnameGetPredefined(vnameINDEX_Empty));
    if (service) {
      if (vscribe *port = vserviceGetAttributeText(service, attribute(vsessionATTRIBUTE_PORT)))
        vcommSetAddressPort(&address, port);
      if (vscribe *location = vserviceGetAttributeText(service, attribute(vsessionATTRIBUTE_LOCATION)))
        vcommSetAddressLocation(&address, location);
    }
    listener = vcommListen(&address, acceptEvent);
    listener->owner = reinterpret_cast<vword>(begetter);
    asChannelBegetter(begetter)->listener = listener;
  } vexON_EXCEPTION {
    _vsessionForgetAddresses();
    if (!listener)
      _vexGenerate(&vserviceCannotEnableClass, _vserviceExceptionSetService, service, vexSetErrno, 0, vexEND);
    vexRERAISE();
  } vexEND_HANDLING;
  publishAddress([&](const vname *name, vdatatag *datatag, auto value) {
    vserviceBegetterSetAttribute(begetter, name, datatag, value);
  }, &listener->local);
  vclassGetSlot(vserviceBegetterRootGetClass(), vserviceBegetterSLOT_START)(begetter);
}

void begetterStop(vserviceBegetter *begetter) {
  if (vcommChannel *listener = std::exchange(asChannelBegetter(begetter)->listener, nullptr)) {
    vcommClose(listener);
    vcommDestroyChannel(listener);
  }
  for (int index : {vsessionATTRIBUTE_LOCATION, vsessionATTRIBUTE_PORT, vsessionATTRIBUTE_TRANSPORT})
    vserviceBegetterSetAttribute(begetter, attribute(index), nullptr);
  vclassGetSlot(vserviceBegetterRootGetClass(), vserviceBegetterSLOT_STOP)(begetter);
}

void begetterNothing(vserviceBegetter *) {}

}  // namespace

int _vserviceBegetterTestDeepestOpen(void) { return deepestOpen; }

void _vserviceBegetterTestResetDeepestOpen(void) { deepestOpen = opensRunning; }

vclass *vserviceBegetterChannelGetClass(void) {
  return vclassBuildOnce(&channelBegetterClass, vserviceBegetterRootGetClass, vserviceBegetterRECORD_SIZE,
                         sizeof(ChannelBegetter), "vserviceBegetterChannel",
                         vclassSlot(vinstanceSLOT_INIT, begetterInit),
                         vclassSlot(vserviceBegetterSLOT_COPY, begetterCopy),
                         vclassSlot(vserviceBegetterSLOT_START, begetterStart),
                         vclassSlot(vserviceBegetterSLOT_STOP, begetterStop),
                         vclassSlot(vserviceBegetterSLOT_RESERVED, begetterNothing),
                         [](vclass *) { vsessionDefaultEngineGetClass(); });
}
