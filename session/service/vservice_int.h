// What the session and service sources share. Not for use outside
// session/service/ and session/protocol/.
#pragma once

#include "runtime/vclass.h"
#include "runtime/vguard.h"
#include "session/values/vdatatagscrap.h"

using _vserviceDatatagGuard = vguard<vdatatag, _vdatatagDestroyUngrouped>;

// The class `name` names, which must be `base` or below it (Arg/Not
// Understood with the name as selector otherwise: a name read from a
// reference or an attribute can name any class); `fallback` when the name
// is null.
vclass *_vserviceFindClass(const vname *name, vclass *fallback, vclass *base);

// Conversions between a caller's scrap and a scrap of an engine. A protocol
// scrap of the wire takes part through the wire's own entry points, so a
// refused value is reported with the refusal's reason and datatags defined
// inline are handed over or destroyed as the wire does it.
void _vserviceEncode(vinstance *value, vinstance *into);
void _vserviceDecode(vinstance *from, vinstance *into);
// A native typeable holding the scrap's value; consumes the scrap.
vinstance *_vserviceMakeNative(vinstance *scrap);

// A session flag of the begetter's: the session was accepted, and its open
// only starts the handshake, which completes from the event loop, also when
// the session has no callback. Nobody waits for an accepted session inside
// the open, and a wait there would run the opens of the clients that come
// meanwhile one inside the other.
inline constexpr uint32_t _vsessionFLAG_ACCEPTED = 0x400;
