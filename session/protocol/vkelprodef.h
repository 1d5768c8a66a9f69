// The session protocol "vkel.pro.1": the protocol component every default
// engine uses. Both ends of a session run it; there is no client or server
// role on the wire, and each end numbers its own requests.
//
// Byte stream, in each direction: the magic, the 11 bytes "vkel.pro.1" and
// a zero, then messages:
//   4  length, most significant byte first: the bytes after this field
//   4  request id, least significant byte first; FF FF FF FF for none
//   1  operator: 1 invoke, 2 result, 3 error, 4 configuration, 5 close
//      request, 6 closed
//   .. operands
// An invoke carries the primitive's name (0x44, 2, a one-byte length and
// the ISO 8859-1 name; names over 255 bytes 0x45, 2, a two-byte length) and
// the argument values; a result a status value (0x12 and 4 bytes) and the
// result value; an error status 3 and, when there is one, its text as a
// string value. Each end opens with the same 37 bytes: the magic and a
// configuration message (version 1, options 2 to 5, end marker 6).
//
// Opening: the transport comes up, the hello goes out, and the session
// opens when the peer's configuration ends; requests sent before that wait
// in a queue and go out in order then. A peer whose version is not 1 is
// refused: the queued requests complete with status 1 and the session
// closes. Closing: one end sends a close request (5); the other marks its
// session closing and answers closed (6); the first end closes its
// transport on 6, and the second sees the channel close. An end whose
// transport is not open, or whose session is still opening, closes at once.
//
// A session a service accepted closes when the peer's hello has not come
// whole within vkelprodefGREETING_SECONDS of the platform clock from the
// accept: connections that stay silent, or trickle their hello a byte at a
// time, hold no place of the service for long. Once the hello has come the
// time no longer runs: a slow peer is never cut in the middle of a later
// message.
//
// Received bytes are untrusted. A stream that does not begin with the
// magic, a body shorter than 5 bytes (also an empty one) and a request
// that cannot be read close the session; a length above
// vkelprodefFRAME_LIMIT ends the session at once, without waiting for the
// body; a fault inside an invoke is answered with an error reply and the
// session stays open; a reply for an id nobody waits for is ignored.
#pragma once

#include <cstdint>

#include "session/protocol/vcomponent.h"
#include "session/service/vcontext.h"
#include "session/wire/vblock.h"
#include "session/wire/vrepdef.h"

// The longest body a peer may announce: a value at the encoding's limit
// and a message's own bytes around it.
inline constexpr uint32_t vkelprodefFRAME_LIMIT = static_cast<uint32_t>(vrepdefVALUE_LIMIT) + 512;
// The opening bytes each end sends.
inline constexpr unsigned vkelprodefHELLO_SIZE = 37;
// How long the peer of an accepted session has for its hello.
inline constexpr int32_t vkelprodefGREETING_SECONDS = 10;
extern const unsigned char vkelprodefHello[vkelprodefHELLO_SIZE];

// A request written while its session was still opening.
typedef struct vkelprodefQueueEntry {
  vblock message;  // owns its buffer
  uint32_t id;
} vkelprodefQueueEntry;

typedef struct vsessionDefaultProtocolInstance {
  vsessionComponent component;
  uint32_t nextId;  // 1 to 0xFFFFFE, then 1 again
  vinstance *filter;  // a _vkelprodefFilter, owned
  vkelprodefQueueEntry *queue;
  uint32_t queueCount;
  uint32_t queueRoom;
  // The peer's configuration as received.
  uint8_t peerOption2[6];
  uint8_t peerOption4[2];
  uint8_t peerOption3;
  uint8_t peerOption5;
  uint8_t peerVersion;
  // The input being fed to the filter, while a message from it is being
  // handled (a handler running the event loop can make input arrive again).
  vblock *feeding;
  // Runs from the accept of the session to the end of the peer's hello
  // (owned; null when none runs).
  struct vtimer *greeting;
} vsessionDefaultProtocolInstance;

typedef struct _vkelprodefFilterInstance {
  vsessionMessageFilter filter;
  int32_t magicState;  // 0 nothing seen, 1 the peer's magic read, 2 its configuration complete
  vsession *session;   // set when the hello is sent
} _vkelprodefFilterInstance;

// A protocol scrap with a block of its own: 73 bytes of room at the front
// for the message's header, capacity 1024, growth by a factor of 2. A scrap
// that reads a received message points its block at that message instead.
typedef struct _vkelprodefScrapInstance {
  _vrepdefScrapInstance scrap;
  vblock own;
} _vkelprodefScrapInstance;

typedef struct _vkelprodefContextInstance {
  vservicePrimitiveContext context;
  uint8_t id[4];  // as received
} _vkelprodefContextInstance;

// "vsessionDefaultProtocol" (below vsessionRootProtocol), with
// "_vkelprodefFilter" (below vsessionMessageFilter) and "_vkelprodefScrap"
// (below _vrepdefScrap), built together on first use.
vclass *vsessionDefaultProtocolGetClass(void);
vclass *_vkelprodefFilterGetClass(void);
vclass *_vkelprodefScrapGetClass(void);
// "_vkelprodefContext" (below _vservicePrimitiveContext): 13 sends an
// error with "Asynchronously generated error" and the primitive's name,
// 14 a result with status 0.
vclass *_vkelprodefContextGetClass(void);

// A new protocol scrap with its own block, over one value of the datatag
// (single mode) or the values of the list (list mode).
vinstance *_vkelprodefScrapCreate(vdatatag *datatag);
vinstance *_vkelprodefScrapCreateList(const vdatataglist *list);
