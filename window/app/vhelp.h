// Help windows: how a toolkit program asks for help.
//
// `vhelpRoot` is the class of help windows: the requests a help window
// understands (open a help file, show the table of contents, switch to a
// keyword or to a nested list of context names, close, shut the server
// down) and a notify function through which it reports what became of each
// request, as a status code (vhelpNotifyCode). Its own slots do nothing;
// subclasses carry the requests somewhere.
//
// `vhelpNembraWindow` carries them to the help server "vmarlok": each proxy
// has a window id, requests go as statements on the client's one session
// to the server (session/help/vhelpclient.h), which is found or started
// when a request needs it, and each statement's completion becomes status
// codes for the proxy that asked. The server's own "Close Window" calls
// reach the proxy of the id they name. The shared window, id -1, is the
// one the application's, windows' and dialogs' help requests go to, through
// the default class (vhelpGetDefaultWindow); the help server makes its own
// help-window class the default.
//
// A notify function may destroy its window, or others: the bridge finds a
// proxy again by its id after every notify.
//
// Ownership: texts, arrays and rectangles passed to requests stay the
// caller's; scribes are consumed. The module's records (client name,
// default class, the proxies by id) live from first use to the module's
// exit, which destroys the proxies left without notifying them and sends
// nothing for them.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vfspath.h"
#include "runtime/vrect.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

typedef struct vhelpRoot vhelpRoot;

// What became of a request.
typedef int vhelpNotifyCode;
enum : vhelpNotifyCode {
  vhelpNOTIFY_SHOWN = 1,      // the server shows a window for this proxy (result bit 0)
  vhelpNOTIFY_CLOSED = 2,     // the server closed that window ("Close Window" from it)
  vhelpNOTIFY_CONTEXTS = 3,   // Switch Nested Contexts succeeded
  vhelpNOTIFY_KEYWORD = 4,    // Switch Keyword succeeded
  vhelpNOTIFY_FILE = 5,       // Open File succeeded
  vhelpNOTIFY_TOC = 6,        // Open TOC succeeded
  vhelpNOTIFY_NO_SERVER = -11,  // no server could be reached: nothing was sent
  vhelpNOTIFY_FAILED = -12,   // no success bit, or not sent, or lost with the session before the reply
  vhelpNOTIFY_ERROR = -13,    // the server answered with an error
};

// The result of Open File, Switch Keyword and Switch Nested Contexts.
typedef uint16_t vhelpResultFlags;
enum : vhelpResultFlags {
  vhelpRESULT_SHOWN = 0x1,      // a window shows for the proxy
  vhelpRESULT_SUCCEEDED = 0x2,  // the request was carried out
};

typedef void (*vhelpNotifyFunc)(vhelpRoot *window, vhelpNotifyCode code);

struct vhelpRoot {
  vinstance instance;
  vhelpNotifyFunc notify;  // or null
  vword reserved;          // 0
};

// ---- slots of vhelpRoot (24 words: slots 0-23) -------------------------------------------

// 13: the class's shared window, called without an instance.
typedef vhelpRoot *(*vhelpSharedWindowFunc)(void);
typedef void (*vhelpFunc)(vhelpRoot *window);
typedef void (*vhelpOpenFileFunc)(vhelpRoot *window, const vstr *path, int flag, const vrect *rect);
typedef void (*vhelpNotifySlotFunc)(vhelpRoot *window, vhelpNotifyCode code);
typedef void (*vhelpRectFunc)(vhelpRoot *window, const vrect *rect);
typedef void (*vhelpTextFunc)(vhelpRoot *window, const vstr *text, const vrect *rect);
typedef void (*vhelpScribeFunc)(vhelpRoot *window, vscribe *text, const vrect *rect);
typedef void (*vhelpContextsFunc)(vhelpRoot *window, const vstr *const *contexts, int count, const vrect *rect);

inline constexpr vclassSlotId<13, vhelpSharedWindowFunc> vhelpSLOT_SHARED_WINDOW{};
inline constexpr vclassSlotId<14, vhelpFunc> vhelpSLOT_SHUTDOWN_SERVER{};
inline constexpr vclassSlotId<15, vhelpOpenFileFunc> vhelpSLOT_OPEN_FILE{};
inline constexpr vclassSlotId<16, vhelpNotifySlotFunc> vhelpSLOT_NOTIFY{};
inline constexpr vclassSlotId<17, vhelpFunc> vhelpSLOT_CLOSE{};
inline constexpr vclassSlotId<18, vhelpRectFunc> vhelpSLOT_OPEN_TOC{};
inline constexpr vclassSlotId<19, vhelpTextFunc> vhelpSLOT_SWITCH_KEYWORD{};
inline constexpr vclassSlotId<20, vhelpScribeFunc> vhelpSLOT_SWITCH_KEYWORD_SCRIBE{};
inline constexpr vclassSlotId<21, vhelpTextFunc> vhelpSLOT_SWITCH_CONTEXT{};
inline constexpr vclassSlotId<22, vhelpScribeFunc> vhelpSLOT_SWITCH_CONTEXT_SCRIBE{};
inline constexpr vclassSlotId<23, vhelpContextsFunc> vhelpSLOT_SWITCH_CONTEXTS{};
inline constexpr int vhelpRootRECORD_SIZE = vclassRecordSizeFor(23);

inline vclass *vhelpClassOf(const vhelpRoot *window) { return window->instance.isa; }
inline void vhelpShutdownServer(vhelpRoot *w) { vclassGetSlot(vhelpClassOf(w), vhelpSLOT_SHUTDOWN_SERVER)(w); }
inline void vhelpOpenFile(vhelpRoot *w, const vstr *path, int flag, const vrect *rect) {
  vclassGetSlot(vhelpClassOf(w), vhelpSLOT_OPEN_FILE)(w, path, flag, rect);
}
inline void vhelpNotify(vhelpRoot *w, vhelpNotifyCode code) { vclassGetSlot(vhelpClassOf(w), vhelpSLOT_NOTIFY)(w, code); }
inline void vhelpClose(vhelpRoot *w) { vclassGetSlot(vhelpClassOf(w), vhelpSLOT_CLOSE)(w); }
inline void vhelpOpenTOC(vhelpRoot *w, const vrect *rect) { vclassGetSlot(vhelpClassOf(w), vhelpSLOT_OPEN_TOC)(w, rect); }
inline void vhelpSwitchKeyword(vhelpRoot *w, const vstr *keyword, const vrect *rect) {
  vclassGetSlot(vhelpClassOf(w), vhelpSLOT_SWITCH_KEYWORD)(w, keyword, rect);
}
inline void vhelpSwitchKeywordScribe(vhelpRoot *w, vscribe *keyword, const vrect *rect) {
  vclassGetSlot(vhelpClassOf(w), vhelpSLOT_SWITCH_KEYWORD_SCRIBE)(w, keyword, rect);
}
inline void vhelpSwitchContext(vhelpRoot *w, const vstr *context, const vrect *rect) {
  vclassGetSlot(vhelpClassOf(w), vhelpSLOT_SWITCH_CONTEXT)(w, context, rect);
}
inline void vhelpSwitchContextScribe(vhelpRoot *w, vscribe *context, const vrect *rect) {
  vclassGetSlot(vhelpClassOf(w), vhelpSLOT_SWITCH_CONTEXT_SCRIBE)(w, context, rect);
}
inline void vhelpSwitchContexts(vhelpRoot *w, const vstr *const *contexts, int count, const vrect *rect) {
  vclassGetSlot(vhelpClassOf(w), vhelpSLOT_SWITCH_CONTEXTS)(w, contexts, count, rect);
}
inline void vhelpDestroy(vhelpRoot *w) { vinstanceDestroy(&w->instance); }

// ---- the module ----------------------------------------------------------------------------

// vhelpRoot, starting the module on first use.
vclass *vhelpGetRootClass(void);
// Replaces the client name (consumed); the application's init sets it to
// the application's Name. "unnamed" until then.
void vhelpSetClientName(vscribe *name);
const vstr *vhelpGetClientName(void);
// The class whose shared window vhelpGetDefaultWindow answers:
// vhelpNembraWindow unless set (null: none).
void vhelpSetDefaultClass(vclass *cls);
// The default class's shared window (its slot 13). State with "attempt to
// get the default global window when the default class wasn't set" when
// there is no default class.
vhelpRoot *vhelpGetDefaultWindow(void);
void vhelpSetNotify(vhelpRoot *window, vhelpNotifyFunc notify);
// The path of the help file set "<base>.vhs" (base consumed) that the
// toolkit's file lookup finds, owned by the caller; null when none is
// found, also when the lookup raises.
vfsPath *vhelpLocateHelpFile(vscribe *base);

// ---- vhelpNembraWindow -----------------------------------------------------------------------

typedef struct vhelpNembraWindow {
  vhelpRoot root;
  int32_t id;      // -1 for the shared window
  uint32_t flags;  // vhelpNembraWindowFLAG_SHOWN
} vhelpNembraWindow;

// The server shows a window for this proxy.
inline constexpr uint32_t vhelpNembraWindowFLAG_SHOWN = 0x1;
// The id of the shared window.
inline constexpr int32_t vhelpNembraWindowSHARED_ID = -1;

vclass *vhelpNembraGetClass(void);
