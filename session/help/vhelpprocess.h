// The help protocol: how programs find the help server "vmarlok" and what
// they may ask of it.
//
// The server publishes the reference of its help service (a dictionary of
// the attributes a client reaches it by: Name, Title, Platform,
// EngineClass, Transport, Location, Port) in the reference file
// "vmarlok.tmp" in the user's home directory: a resource file holding that
// reference under "Help" and nothing else, readable and writable by its
// owner alone (0600 whatever the umask). It is written under a name of its
// own first and then renamed into place, so a reader never finds half of
// it, and a symbolic link planted at the name is replaced, never followed.
// A client reads the file to learn how to reach the server; when there is
// none it may start the program "vmarlok" (found along the program search)
// and poll for the file once a second, twelve times at most, waiting in
// the message queue without dispatching anything meanwhile.
//
// The file exists while a server runs: written once its service is
// enabled, deleted at its shut-down, and deleted by a client that finds no
// reference in it (also when it is no resource file, or a damaged one) or
// whose session to the server it names fails to open
// (session/help/vhelpclient.h). A file the host refuses to open (no
// permission, no descriptor left) may be sound, and stays.
//
// Both sides take the signatures of the six help primitives from here, so
// that statements and handlers agree on names and value types:
//   "Open File" (String path, Integer flags, rect) -> UnsignedShort
//   "Close Window" (Integer window id)
//   "Open TOC" (Integer window id, rect)
//   "Switch Keyword" (Integer window id, String keyword, rect) -> UnsignedShort
//   "Switch Nested Contexts" (Integer window id, Array of String, rect) -> UnsignedShort
//   "Client Info" (Integer version, String name, String program directory,
//                  String document-set path or empty)
// where rect is a Compound of four Shorts, the x, y, width and height of a
// vrect in that order. Clients send vhelpprocessPROTOCOL_VERSION in
// "Client Info". "Close Window" also travels from the server to a client,
// whose own service offers it. The seventh primitive of the help service
// is the standard "vkelShutdownService", made here.
//
// Ownership: the module's record (the file's path and the reference file a
// client holds open in memory) and the signatures with their two datatags
// live from first use to the module's shut-down. A reference scrap
// answered by vhelpprocessReadReference or vhelpprocessConnect reads from
// the file held in memory: use (or copy) it before the next read or
// remove.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vscribe.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vsignature.h"

// The protocol version clients send in "Client Info".
inline constexpr int32_t vhelpprocessPROTOCOL_VERSION = 256;

// ---- the reference file ------------------------------------------------------------------

// 1 when the reference file exists and may be read, else 0 (any failure of
// the test counts as absent).
int vhelpprocessReferenceExists(void);
// The client's way to the server: a reference scrap, or null when there is
// no reference file and `start` is 0, when the server program cannot be
// started, or when it publishes no readable file within 12 one-second
// waits. Module/Limit from vhelpprocessWaitSeconds passes on.
vinstance *vhelpprocessConnect(int start);
// The reference in the reference file, or null. The file is deleted when
// it opens as no resource file, a damaged one or one without "Help"; a
// file the host refuses to open stays.
vinstance *vhelpprocessReadReference(void);
// Writes the reference file with the reference (the caller keeps the
// scrap): 1 on success; 0, with nothing left behind, on failure.
int vhelpprocessPublishReference(vinstance *reference);
// Why the last vhelpprocessPublishReference failed ("the reference file
// <path> could not be written: <the system's reason>"), or "" when it did
// not.
const char *vhelpprocessGetPublishFailure(void);
// Deletes the reference file (errors discarded) and closes a held one.
void vhelpprocessRemoveReference(void);
// Starts the program "vmarlok": 1 when it started, else 0.
int vhelpprocessStartServer(void);
// Waits `seconds` seconds for a timer on the task window, taking nothing
// but that timer's message from the queue; other messages stay queued
// and are not dispatched. Module/Limit when the timer cannot be set.
void vhelpprocessWaitSeconds(int seconds);
// A new scribe of the reference file's name, "vmarlok.tmp".
vscribe *vhelpprocessGetReferenceFileName(void);

// ---- the primitives ------------------------------------------------------------------------

// A new primitive "vkelShutdownService" whose handler is
// vhelpprocessShutdownHandler.
vservicePrimitive *vhelpprocessCreateShutdownPrimitive(void);
// Asks the main event loop to stop; answers no result.
vinstance *vhelpprocessShutdownHandler(vservicePrimitive *primitive, vsession *session, vinstance *arguments);

// The shared signatures; callers never destroy them.
vsignature *vhelpprocessGetOpenFileSignature(void);
vsignature *vhelpprocessGetCloseWindowSignature(void);
vsignature *vhelpprocessGetOpenTOCSignature(void);
vsignature *vhelpprocessGetSwitchKeywordSignature(void);
vsignature *vhelpprocessGetSwitchNestedContextsSignature(void);
vsignature *vhelpprocessGetClientInfoSignature(void);

// ---- the server's service -------------------------------------------------------------------

// What the help server puts into its service: the handlers of the six help
// primitives and the notification callback of the service's own session,
// which every accepted session inherits.
typedef struct vhelpprocessServerHooks {
  vservicePrimitiveHandler openFile;
  vservicePrimitiveHandler closeWindow;
  vservicePrimitiveHandler openTOC;
  vservicePrimitiveHandler switchKeyword;
  vservicePrimitiveHandler switchNestedContexts;
  vservicePrimitiveHandler clientInfo;
  vsessionNotifyFunc sessionNotify;
} vhelpprocessServerHooks;

// The server's start-up: null, and no service, when a reference file says
// another server runs; else a service on the local transport with the six
// help primitives and the shutdown primitive, enabled and published. When
// enabling or publishing fails the service is destroyed and the answer is
// null: the server then runs without one.
vservice *vhelpprocessStartService(const vhelpprocessServerHooks *hooks);
// The same service on the transport of that name ("tcp"; null: the local
// transport), made, enabled and published the same way. Over tcp it
// listens on the loopback address alone (vhelpprocessLOOPBACK): the help
// service asks nobody who calls it, so it is not reached from other hosts.
vservice *vhelpprocessStartServiceOn(const vhelpprocessServerHooks *hooks, const char *transport);
// The same, listening at the address `location` (dotted or a host name;
// null or empty: the loopback address). The reference file names the
// address the service listens at.
vservice *vhelpprocessStartServiceAt(const vhelpprocessServerHooks *hooks, const char *transport,
                                     const char *location);
// Where a help service over tcp listens unless told otherwise.
inline constexpr char vhelpprocessLOOPBACK[] = "127.0.0.1";
// The server's shut-down: removes the reference file, then destroys the
// service. Null does nothing: a server without a service leaves alone the
// file of the server that runs.
void vhelpprocessStopService(vservice *service);
