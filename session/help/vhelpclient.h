// The client's side of help: one session per process to the help server,
// made from the reference file (session/help/vhelpprocess.h), and the
// callbacks of that session, of its statements and of the client's own
// service, which the server may call back with "Close Window".
//
// The help windows of a program live in the window layer, which fills in
// the hooks: what becomes of a window when the server closes it, when a
// request for it is answered, and when one fails. Requests carry the id of
// the window they are for as the statement's client data.
//
// The session is free-when-closed. When it fails to open because nobody
// listens where the reference file points, the file named a server that
// is gone: the file is removed, so the next request starts a new server.
// When it fails because the server is there but did not answer in time
// (vsessionFLAG_NO_ANSWER), the failure is reported alike but the file
// stays: the server lives. When it closes, it is forgotten, and the next
// request makes a new one.
//
// Ownership: the module's record (the session, the client's own service
// and the hooks) lives from first use to the module's shut-down, which
// destroys the service and with it the session.
#pragma once

#include <cstdint>

#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"

typedef struct vhelpclientHooks {
  // The server closed the window (its "Close Window").
  void (*windowClosed)(int32_t windowId);
  // "Open File", "Switch Keyword" or "Switch Nested Contexts" (the
  // request's signature tells which) for the window answered with the
  // outcome.
  void (*outcome)(int32_t windowId, const vsignature *signature, uint16_t outcome);
  // "Open TOC" for the window was carried out.
  void (*tocOpened)(int32_t windowId);
  // A request for the window, of that signature, could not be sent
  // (status 1), was lost with the session (2) or answered with an error
  // (3).
  void (*failed)(int32_t windowId, const vsignature *signature, vsessionStatementStatus status);
} vhelpclientHooks;

// Copies the hooks; a null member does nothing.
void vhelpclientSetHooks(const vhelpclientHooks *hooks);

// The session to the help server: the one opening or open, else a new one
// to the server the reference file names (vhelpprocessConnect (start)),
// opened, with "Client Info" sent on it: the protocol version,
// `clientName` (the name the client goes by; null counts as empty), this
// program's directory, and `documentSet` (the client's help document-set
// path; null or empty for none). Null when there is no server
// to reach, also when the session failed at once; a reference that is no
// reference is removed then. Module/Limit from the polling wait passes on.
vsession *vhelpclientGetSession(int start, const char *clientName, const char *documentSet);

// The session opening or open, or null; makes none.
vsession *vhelpclientCurrentSession(void);

// A new statement of the signature on the session for the window: freed
// after its completion, which reaches the hooks through
// _vhelpNembraCompletion (signatures with a result) or
// _vhelpNembraSimpleCompletion. The caller sets its arguments and sends it.
vsessionStatement *vhelpclientCreateStatement(vsession *session, vsignature *signature, int32_t windowId);

// The session's notification callback: event 1 (opening failed) forgets
// the session and removes the reference file, unless the session has
// vsessionFLAG_NO_ANSWER (the server did not answer in time); event 2
// (closed) forgets it.
void _vhelpNembraSessionNotify(vsession *session, int *event);
// The handler of the client's own "Close Window": hands the window id to
// the windowClosed hook; answers no result.
vinstance *_vhelpNembraCloseWindowPrimitive(vservicePrimitive *primitive, vsession *session, vinstance *arguments);
// Completion of "Open File", "Switch Keyword" and "Switch Nested
// Contexts": status 0 hands the UnsignedShort outcome to the outcome hook,
// 1, 2 and 3 go to the failed hook, each with the statement's signature.
void _vhelpNembraCompletion(vsessionStatement *statement, vsessionStatementStatus *status);
// Completion of "Close Window", "Open TOC" and the shutdown statement:
// status 0 of "Open TOC" goes to the tocOpened hook, 1, 2 and 3 of any to
// the failed hook.
void _vhelpNembraSimpleCompletion(vsessionStatement *statement, vsessionStatementStatus *status);
