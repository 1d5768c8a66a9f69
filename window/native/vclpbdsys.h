// The system clipboards of the native layer.
//
// The system instance (`vclpbdsysClass`) exchanges text with the desktop's
// clipboard by delayed rendering: a put empties the desktop clipboard once
// and promises text (CF_TEXT) from the hidden clipboard window, holding
// the scrap; the text is made only when another program asks for it
// (WM_RENDERFORMAT), or when the window goes (WM_RENDERALLFORMATS), with
// every LF not preceded by CR written as CR LF. While the toolkit owns the
// clipboard, requests are answered from the held scrap; otherwise the
// desktop's text is read (at most its block's size, up to its first zero),
// CR LF becoming LF, and delivered as a native string scrap.
//
// The selection clipboard stays inside the process: it holds its own scrap
// in the extended instance, never opens, empties or reads the desktop's
// clipboard, delivers its scrap (empty text when it holds none) and has
// data when it holds a scrap.
//
// Toolkit code reaches both through objects of the two interface classes
// (vclipboardGetDefaultGlobalClass, vclipboardGetDefaultSelectionClass),
// whose slot 18 names the instance they forward to (the dispatcher).
// Requests wait in the system instance's queue: one made while another is
// served (from a notify function) waits its turn and is served after it, in
// order; one that finds the clipboard impossible to open is dropped.
// Destroying an interface object withdraws its waiting requests.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "runtime/vstr.h"
#include "window/app/vclipboard.h"

typedef struct vclpbdsysRequest {
  vclipboard *requester;  // null once withdrawn
  struct vclpbdsysRequest *next;
} vclpbdsysRequest;

typedef void (*vclpbdsysRenderFunc)(UINT format);

typedef struct vclpbdsys {
  vclipboard clipboard;
  uint16_t format;  // CF_TEXT for the system instance
  vclpbdsysRenderFunc render;
  vword reserved;
  vclpbdsysRequest *queue;  // oldest first
  uint32_t flags;
} vclpbdsys;

enum : uint32_t {
  vclpbdsysFLAG_OWNER = 0x2,         // the desktop clipboard holds the toolkit's promise
  vclpbdsysFLAG_SYSTEM_OWNED = 0x4,  // toolkit code cannot destroy it
};

// The interface classes' slot 18: the instance they forward to.
inline constexpr vclassSlotId<18, vclipboard *> vclpbdsysSLOT_DISPATCHER{};
inline constexpr int vclpbdsysINTERFACE_RECORD_SIZE = vclassRecordSizeFor(18);

// The classes, built on first use.
vclass *vclpbdsysGetClass(void);
vclass *vclipboardGetExtendedClass(void);
vclass *vclpbdsysGetInterfaceSelectionClass(void);
vclass *vclpbdsysGetInterfaceGlobalClass(void);

// Builds the instances and the hidden clipboard window and registers the
// default classes; once (again after _vclpbdsysShutdown). Module/Startup
// when the window's class cannot be registered or the window made.
void vclpbdsysStartup(void);
// Destroys the window (its promise rendered first), the instances, and
// withdraws the default classes. Arg when the window cannot be destroyed
// (everything else is still undone).
void _vclpbdsysShutdown(void);
// Puts the held scrap's text on the desktop clipboard in the system
// instance's format. Arg/Null without a system instance or for format 0;
// Memory/Alloc when no block can be had, Return/Null when the clipboard
// refuses it: the promise then stays, the toolkit still the owner.
void _vclpbdsysRenderText(UINT format);
// Serves the oldest waiting request. Arg for an empty queue.
void _vclpbdsysServeRequests(vclpbdsys *instance);
// The text with every LF not preceded by CR written as CR LF.
vstr *_vclpbdsysToCRLF(const vstr *text);
// The text with every CR that directly precedes an LF left out.
vstr *_vclpbdsysFromCRLF(const char *text, size_t length);

// The system instance's operations (slots 14-17).
void _vclpbdsysPut(vclipboard *clipboard, vinstance *scrap);
void _vclpbdsysClear(vclipboard *clipboard);
void _vclpbdsysRequest(vclipboard *requester);
int _vclpbdsysHasData(vclipboard *clipboard);

// The process's instances and window (null before start-up).
vclpbdsys *_vclpbdsysGetSystem(void);
vclipboard *_vclpbdsysGetExtended(void);
HWND _vclpbdsysGetWindow(void);
