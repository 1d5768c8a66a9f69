// Statements: one call of a remote primitive over a session.
//
// The owner gives a statement a session, the primitive's signature and the
// argument values, optionally a completion callback, and sends it. The
// session's engine and protocol give it a request id, register it with the
// session as pending and write the request; the reply completes it with a
// status, and the owner reads the result with vsessionStatementGetResults,
// usually inside the callback.
//
// Completion status (a 32-bit word passed by pointer): 0 the result
// arrived; 1 the statement could not be sent; 2 the session closed or was
// lost before the reply; 3 an error reply arrived. A statement completes
// once: a lost statement ignores further completions, and a reply removes
// it from the session's pending statements.
//
// Ownership:
// - free-after-completion (set by the owner): the statement destroys itself
//   when it completes; the owner must not touch it after
//   vsessionStatementSend returns.
// - held (set while a completion runs the callback, and by the protocol's
//   reply receiver): the statement stays alive; a destroy asked for
//   meanwhile is carried out when the holder lets go.
// - result kept: without a callback the result becomes a native copy that
//   outlives the reply message.
//
// Class "vsessionStatement" (global), below vinstance.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "session/service/vsignature.h"
#include "session/values/varg.h"

typedef struct vsession vsession;
typedef struct vsessionStatement vsessionStatement;

typedef uint32_t vsessionStatementStatus;
enum : vsessionStatementStatus {
  vsessionSTATUS_RESULT = 0,
  vsessionSTATUS_NOT_SENT = 1,
  vsessionSTATUS_LOST = 2,
  vsessionSTATUS_ERROR = 3,
  // Set by a callback: completion then neither unregisters nor frees.
  vsessionSTATUS_KEEP = 0x8000,
};

typedef void (*vsessionStatementCallback)(vsessionStatement *statement, vsessionStatementStatus *status);

struct vsessionStatement {
  vinstance instance;
  vsession *session;      // not owned
  vsignature *signature;  // not owned
  vinstance *arguments;   // the encoded arguments, owned
  vinstance *result;      // the reply's value, owned
  uint32_t flags;         // request id, state and the bits below
  vsessionStatementCallback callback;  // or null
  vword clientData;                    // the owner's
};

enum : uint32_t {
  vsessionStatementID_MASK = 0x00FFFFFF,  // 0: not registered
  vsessionStatementSTATE_SHIFT = 24,
  vsessionStatementSTATE_MASK = 0x0F000000,
  vsessionStatementFREE_AFTER_COMPLETION = 0x10000000,
  vsessionStatementHELD = 0x20000000,
  vsessionStatementRESULT_KEPT = 0x40000000,
};

// States (bits 24-27).
enum : uint32_t {
  vsessionStatementNEW = 0,
  vsessionStatementFAILED = 1,   // status 1
  vsessionStatementPENDING = 2,  // sent and registered
  vsessionStatementLOST = 3,     // status 2
  vsessionStatementERROR = 4,    // status 3
  vsessionStatementDONE = 5,     // status 0
};

inline uint32_t vsessionStatementGetState(const vsessionStatement *statement) {
  return (statement->flags & vsessionStatementSTATE_MASK) >> vsessionStatementSTATE_SHIFT;
}
inline uint32_t vsessionStatementGetId(const vsessionStatement *statement) {
  return statement->flags & vsessionStatementID_MASK;
}

// The class, built on first use.
vclass *vsessionStatementGetClass(void);
vsessionStatement *vsessionStatementCreate(void);
// Caller storage of the class's instance size made a statement.
vsessionStatement *vsessionStatementInitInPlace(void *storage);
void vsessionStatementDestroy(vsessionStatement *statement);

// Arg when the statement is pending or lost.
void vsessionStatementSetSession(vsessionStatement *statement, vsession *session);
// Arg when the statement has its arguments already.
void vsessionStatementSetSignature(vsessionStatement *statement, vsignature *signature);
// One value per argument datatag of the signature, in order, as the
// datatag's value arguments; Arg without a signature. A second call
// replaces the first arguments.
void vsessionStatementSetArgumentsV(vsessionStatement *statement, varglist *values);
template <class... Values>
void vsessionStatementSetArguments(vsessionStatement *statement, Values... values) {
  auto packed = vargPack(values...);
  varglist list = packed.list();
  vsessionStatementSetArgumentsV(statement, &list);
}
// Arg without session or signature. Failures complete the statement with
// status 1 instead of raising.
void vsessionStatementSend(vsessionStatement *statement);
// Called by sessions and protocols.
void vsessionStatementComplete(vsessionStatement *statement, vsessionStatementStatus *status);
// The result through one out-location of the result datatag; Arg unless
// the statement is done and has a result.
void vsessionStatementGetResultsV(vsessionStatement *statement, varglist *locations);
template <class... Locations>
void vsessionStatementGetResults(vsessionStatement *statement, Locations... locations) {
  auto packed = vargPack(locations...);
  varglist list = packed.list();
  vsessionStatementGetResultsV(statement, &list);
}

// A new statement of the shutdown signature on the session, not sent; the
// caller sends and owns it.
vsessionStatement *vkelCreateShutdownStatement(vsession *session);
