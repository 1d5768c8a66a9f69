// Client contexts: every party the help server works for (a program
// connected through a session, a document opened from the command line or
// by the open command, the server's own help) has one. A context holds the
// documents its client may show, each loaded on first need, and the
// browser windows opened for it, found by window id. Its windows are of
// the per-client browser class, whose new-window, contents, search,
// bookmark and link operations act on the window's client (the window's
// Data word).
//
// No file a client names ends the server: the calls that open files raise
// what the file layer raises and leave the context as it was, so every
// caller catches.
#pragma once

#include <cstdint>

#include "helpdoc/vhelpdoc.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vfspath.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

typedef struct hclientContext hclientContext;
typedef struct browserDialog browserDialog;
typedef struct vsession vsession;

// Notify events: 0 one of the client's windows was closed (the window is
// given); 1 the context is being destroyed (no window).
enum : int { hclientWINDOW_CLOSED = 0, hclientDESTROYED = 1 };
typedef void (*hclientNotifyFunc)(hclientContext *client, int event, browserDialog *window);

// One document the client may show.
typedef struct hclientDocument {
  helpdocDocument *document;  // null until loaded
  vresource resource;         // the document's root
  vstr *name;                 // owned
  // The set entry that keeps the document's file open when flattening a
  // set opened that file (a set named by another); null when the file's
  // uses are counted by the tracked resources instead.
  helpdsEntry *hold;
} hclientDocument;

struct hclientContext {
  vstr *name;                  // shown in window titles, or null
  vfsPath *documentPath;       // the client program's location, or null
  vfsPath *docSetPath;         // the file that supplied the documents, or null
  helpdsSet *set;              // read from that file, or null
  int32_t documentCount;
  int32_t documentCapacity;
  hclientDocument *documents;
  int32_t windowCount;
  int32_t windowCapacity;  // one more for every window ever added
  browserDialog **windows;  // the client's windows but the shared one
  vsession *session;
  hclientNotifyFunc notify;
  // Why the documents could not all be opened for want of room (the
  // resource files or descriptors the server may hold, memory), or null.
  vstr *shortage;
};

// A new, empty context appended to the list of clients.
hclientContext *hclientCreate(void);
// Closes the client's windows (without notifying it), the shared window
// when it serves this client, removes it from the list, notifies
// hclientDESTROYED, and frees everything it holds.
void hclientDestroy(hclientContext *client);

// Replaces the name with the scribe's text (consumed).
void hclientSetName(hclientContext *client, vscribe *name);
// Replaces the path with a copy (null clears it).
void hclientSetDocumentPath(hclientContext *client, const vfsPath *path);
// Replaces the client's documents by those of the set or document file. A
// file that cannot be read leaves the client without documents; a
// document file the set names that cannot be opened is passed over. One
// that could not be opened for want of room is noted (the client's
// shortage), so that a request that needs the documents says so.
void hclientSetDocSetPath(hclientContext *client, const vfsPath *path);
// For a request that needs the client's documents: when they could not all
// be opened for want of room, reads them again (room may have been made);
// when they still cannot be, writes a line saying so on the error stream
// and raises Module/Limit, which the request's client hears as a failure.
void hclientRequireDocuments(hclientContext *client);

// Appends a document {not loaded, resource, copy of name} and counts one
// more use of the resource's file.
void hclientAddDocument(hclientContext *client, const vstr *name, vresource resource);
// Adds the document called `name` from the file: from a set, its first
// entry of that name (none: nothing added); a file that is not a set is
// added under the name as it is. Raises what opening the file raises.
void hclientAddDocumentFromFile(hclientContext *client, const vstr *name, const vfsPath *path);

// The first document of that name (exact bytes), loaded on first need; null
// when it fails to load. A name the client lacks raises Arg "don't have a
// document with that name".
helpdocDocument *hclientFindDocument(hclientContext *client, const vstr *name);
// Document i, loaded on first need; Arg "failed to load the document" when
// it does not load, Arg/Range for an index out of range.
helpdocDocument *hclientGetDocument(hclientContext *client, int32_t index);
const vstr *hclientGetDocumentName(hclientContext *client, int32_t index);
inline int32_t hclientGetDocumentCount(const hclientContext *client) { return client->documentCount; }

// The client's window for the id: -1 the one shared window (made on first
// need, serving whichever client asked last); 0 always a new window; any
// other id the client's window with it, made when there is none. A new
// window is not opened; showing a node opens it.
browserDialog *hclientGetWindow(hclientContext *client, int id);
// The shared window, or null.
browserDialog *hclientGetSharedWindow(void);
// The client a window serves (its Data), or null.
hclientContext *hclientOfWindow(browserDialog *window);
// The per-client browser class.
vclass *hclientGetWindowClass(void);

inline void hclientSetSession(hclientContext *client, vsession *session) { client->session = session; }
inline vsession *hclientGetSession(const hclientContext *client) { return client->session; }
inline void hclientSetNotify(hclientContext *client, hclientNotifyFunc notify) { client->notify = notify; }
// Calls the notify function when there is one.
void hclientNotify(hclientContext *client, int event, browserDialog *window);

// Walks the list of clients: placed before the first, advanced one client
// at a time. The list must not change during the walk.
typedef struct hclientIterator {
  int32_t index;
  int32_t end;
  hclientContext *current;
} hclientIterator;
void hclientIterate(hclientIterator *iterator);
// 1 with the iterator at the next client (iterator->current), 0 at the end.
int hclientNext(hclientIterator *iterator);
int32_t hclientCount(void);
