// The system clipboards: the system instance with delayed rendering, the
// in-process selection clipboard, the two interface classes, the request
// queue and the hidden clipboard window.
#include "window/native/vclpbdsys.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/clipboard.h"
#include "runtime/vcharset.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "window/native/vwindowmsw_int.h"

namespace {

// Bridges the toolkit's clipboard objects to the desktop clipboard and to a selection kept inside
// the process. A put or request on an interface object goes through its class's dispatcher slot to
// either the system instance or the extended one. A put on the system instance only promises text,
// which is rendered later from the held scrap. A request is answered from that scrap while the
// owner flag is set, and otherwise queued and served by reading the desktop. Startup must run
// first, because it builds the instances and window shared in this state and fills the dispatcher
// slots.
struct State {
  vclpbdsys *system;
  vclipboard *extended;
  HWND window;
  char className[32];
  bool serving;  // a request is being served
};
constinit State state{};

// Filled on first use by the class getters. Shutdown leaves them set and clears only the
// dispatcher slots, so a second start-up reuses the same classes.
vclass *systemClass = nullptr;
vclass *extendedClass = nullptr;
vclass *selectionClass = nullptr;
vclass *globalClass = nullptr;

// Valid because the clipboard is the first member of vclpbdsys. Nothing is checked here, so
// callers that can meet another kind of clipboard ask isSystem first.
vclpbdsys *asSystem(vclipboard *clipboard) { return reinterpret_cast<vclpbdsys *>(clipboard); }

vclipboard *checked(vclipboard *clipboard, const char *procedure) { return _vclipboardCheck(clipboard, procedure); }

[[noreturn]] void raiseArg(const char *message, const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

void requireNotify(vclipboard *requester, const char *procedure) {
  if (!requester->notify) raiseArg("clipboard has undefined notify function", procedure);
}

// The instance a requester's class forwards to.
vclipboard *dispatcherOf(vclipboard *requester) {
  vclass *cls = requester->instance.isa;
  // The record size is tested before the slot is read, since a class whose record ends before the
  // dispatcher slot has nothing there to read.
  vclipboard *dispatcher = vclassGetRecordSize(cls) > vclpbdsysSLOT_DISPATCHER.index
                               ? vclassGetSlot(cls, vclpbdsysSLOT_DISPATCHER)
                               : nullptr;
  // Interface objects that outlive _vclpbdsysShutdown end here too, because shutdown sets both
  // dispatcher slots to null.
  if (!dispatcher) raiseArg("clipboard class has NULL dispatcher", "_vclpbdsysRequest");
  return dispatcher;
}

// False for the extended instance: it has the size of a vclpbdsys, but its class derives directly
// from the clipboard class. That is what keeps selection requests away from the desktop.
bool isSystem(vclipboard *clipboard) { return vinstanceIsKindOf(&clipboard->instance, vclpbdsysGetClass()); }

// The holder's own scrap for the requester, as a reference to its native
// form; empty text when it holds none.
void deliverHeld(vclipboard *requester, vclipboard *holder) {
  requireNotify(requester, "_vclpbdsysRequest");
  if (!holder->scrap) {
    requester->notify(requester, vscrapNativeStringCreate(vscribeLiteral("")));
    return;
  }
  // The field is null while the conversion runs, so if that raises the holder is left empty rather
  // than pointing at a scrap it has handed over. The native form is stored back and serves later
  // requests as well.
  holder->scrap = vscrapMakeNative(std::exchange(holder->scrap, nullptr));
  requester->notify(requester, vscrapReferenceCreate(holder->scrap));
}

// ---- reading the desktop's text -------------------------------------------------------------

// The text of the block in the internal character set: at most its size,
// up to its first zero.
vstr *blockText(HANDLE block) {
  // The block's size limits the search for the zero, since another program's block need not
  // contain one.
  size_t size = GlobalSize(block);
  const char *bytes = static_cast<const char *>(GlobalLock(block));
  if (!bytes) return vstrFromBytes("", 0);
  // Unlocks the block on every exit, including a raise from the allocation or the conversion
  // below.
  struct Unlock {
    HANDLE block;
    ~Unlock() { GlobalUnlock(block); }
  } unlock{block};
  size_t length = strnlen(bytes, size);
  // Zero-terminated for the conversion, with room for the widest zero.
  vstrGuard copy(vstrCreate(length + 3));
  std::memcpy(copy.get(), bytes, length);
  // Writes four zeros from the end of the text: three fall in the extra characters requested
  // above, the fourth on the string's terminator byte.
  std::memset(copy.get() + length, 0, 4);
  return vstrFromScribe(vcharScribeFromHost(copy.get()), nullptr);
}

// The desktop clipboard's text in the format, or null when it cannot be
// opened.
vstr *readDesktopText(UINT format) {
  // Empty text and null mean different things to the caller: empty text is still delivered to the
  // requester, while null drops the request.
  if (!IsClipboardFormatAvailable(format)) return vstrFromBytes("", 0);
  if (!OpenClipboard(state.window)) return nullptr;
  vstrGuard text;
  {
    // Closes the clipboard even when the conversion raises; left open, it would block every other
    // program.
    struct Close {
      ~Close() { CloseClipboard(); }
    } close;
    // The block stays the clipboard's property. It is not freed here, and its text must be copied
    // before the clipboard is closed.
    HANDLE block = GetClipboardData(format);
    text.reset(block ? blockText(block) : vstrFromBytes("", 0));
  }
  return _vclpbdsysFromCRLF(text.get(), vstrLength(text.get()));
}

// ---- the queue ------------------------------------------------------------------------------------

void enqueue(vclpbdsys *instance, vclipboard *requester) {
  auto *record = static_cast<vclpbdsysRequest *>(vmemAlloc(sizeof(vclpbdsysRequest)));
  *record = vclpbdsysRequest{requester, nullptr};
  // Walks the links rather than the records, so an empty queue needs no special case. Appending at
  // the end keeps the oldest request first.
  vclpbdsysRequest **end = &instance->queue;
  while (*end) end = &(*end)->next;
  *end = record;
}

void freeQueue(vclpbdsys *instance) {
  // The waiting requesters are dropped without being notified.
  while (vclpbdsysRequest *record = instance->queue) {
    instance->queue = record->next;
    vmemFree(record);
  }
}

// Serves the queue to its end, unless it is being served already (the
// request waits its turn then). A notify that raises leaves the requests
// after it waiting for the next request to serve them.
void serveAll(vclpbdsys *instance) {
  // Reached when a notify function makes a request of its own. The new record is already at the
  // queue's end, so the loop of the outer call serves it.
  if (state.serving) return;
  struct Serving {
    Serving() { state.serving = true; }
    ~Serving() { state.serving = false; }
  } serving;
  while (instance->queue) _vclpbdsysServeRequests(instance);
}

// ---- slots of the system instance -------------------------------------------------------------

void systemInit(vinstance *instance) {
  _vclipboardInit(instance);
  vclpbdsys *system = asSystem(reinterpret_cast<vclipboard *>(instance));
  // Format 0 makes _vclpbdsysRenderText raise until start-up has set the real format.
  system->format = 0;
  system->render = nullptr;
  system->reserved = 0;
  system->queue = nullptr;
  system->flags = 0;
}

void systemDestroy(vinstance *instance) {
  vclpbdsys *system = asSystem(checked(reinterpret_cast<vclipboard *>(instance), "_vclpbdsysDestroy"));
  // Tested before anything is changed, so a refused destroy leaves the queue and the scrap intact.
  // Shutdown takes the flag away first.
  if (system->flags & vclpbdsysFLAG_SYSTEM_OWNED)
    raiseArg("cannot destroy system owned clipboards", "_vclpbdsysDestroy");
  freeQueue(system);
  vclassGetSlot(instance->isa, vclipboardSLOT_CLEAR)(&system->clipboard);
  _vclipboardDestroy(instance);
}

void systemSetNotify(vclipboard *, vclipboardNotifyFunc) {
  raiseArg("cannot set notify function on system owned clipboards", "_vclpbdsysSetNotify");
}

// ---- slots of the interface classes ----------------------------------------------------------------

// Withdraws the object's waiting requests, then destroys it.
void interfaceDestroy(vinstance *instance) {
  vclipboard *object = checked(reinterpret_cast<vclipboard *>(instance), "_vclpbdsysInterfaceDestroy");
  // Records are blanked, not unlinked, because one of them may be the record being served right
  // now, which _vclpbdsysServeRequests still unlinks and frees itself. The whole queue is
  // searched, since one object can have several requests waiting.
  if (state.system)
    for (vclpbdsysRequest *record = state.system->queue; record; record = record->next)
      if (record->requester == object) record->requester = nullptr;
  _vclipboardDestroy(instance);
}

void interfacePut(vclipboard *object, vinstance *scrap) {
  // Holds the scrap from the start, so a raise from the checks or from a missing dispatcher gives
  // it back. It is released only in the call that passes it on.
  vinstanceGuard held(scrap);
  checked(object, "_vclpbdsysInterfacePut");
  _vclipboardCheckScrap(scrap, "_vclpbdsysInterfacePut");
  vclipboard *dispatcher = dispatcherOf(object);
  vclassGetSlot(dispatcher->instance.isa, vclipboardSLOT_PUT)(dispatcher, held.release());
}

void interfaceClear(vclipboard *object) {
  vclipboard *dispatcher = dispatcherOf(checked(object, "_vclpbdsysInterfaceClear"));
  vclassGetSlot(dispatcher->instance.isa, vclipboardSLOT_CLEAR)(dispatcher);
}

int interfaceHasData(vclipboard *object) {
  vclipboard *dispatcher = dispatcherOf(checked(object, "_vclpbdsysInterfaceHasData"));
  return vclassGetSlot(dispatcher->instance.isa, vclipboardSLOT_HAS_DATA)(dispatcher);
}

// ---- the hidden window --------------------------------------------------------------------------------

void makeWindow(void) {
  if (state.window) return;
  HINSTANCE instance = vwindowmsw::instanceHandle();
  // The name fits: 13 characters, at most 11 for the number with its sign, and the terminator make
  // 25 of the 32 bytes. It is kept in the state because shutdown needs it to unregister the class.
  std::snprintf(state.className, sizeof state.className, "_vclpbdsysWin%d",
                static_cast<int>(reinterpret_cast<intptr_t>(instance)));
  WNDCLASSA wc{};
  wc.lpfnWndProc = _vwindowWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = state.className;
  if (!RegisterClassA(&wc))
    _vexGenerate(&vexModuleStartupClass, vexSetMessage, "cannot register the clipboard window class",
                 vexSetProcedureName, "vclpbdsysStartup", vexEND);
  // Created without WS_VISIBLE and never shown; it exists to own the clipboard and receive its
  // render messages.
  state.window = CreateWindowExA(0, state.className, "_vclpbdsysWin", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr,
                                 nullptr, instance, nullptr);
  if (!state.window) {
    // Must happen here: shutdown unregisters the class only when there is a window, and a leftover
    // class would make the next registration fail.
    UnregisterClassA(state.className, instance);
    _vexGenerate(&vexModuleStartupClass, vexSetMessage, "cannot create the clipboard window", vexSetProcedureName,
                 "vclpbdsysStartup", vexEND);
  }
}

}  // namespace

// ---- classes ------------------------------------------------------------------------------------------

vclass *vclpbdsysGetClass(void) {
  return vclassBuildOnce(&systemClass, vclipboardGetClass, vclipboardRECORD_SIZE, sizeof(vclpbdsys), "vclpbdsysClass",
                         vclassSlot(vinstanceSLOT_INIT, systemInit), vclassSlot(vinstanceSLOT_DESTROY, systemDestroy),
                         vclassSlot(vclipboardSLOT_SET_NOTIFY, systemSetNotify),
                         vclassSlot(vclipboardSLOT_PUT, _vclpbdsysPut), vclassSlot(vclipboardSLOT_CLEAR, _vclpbdsysClear),
                         vclassSlot(vclipboardSLOT_REQUEST, _vclpbdsysRequest),
                         vclassSlot(vclipboardSLOT_HAS_DATA, _vclpbdsysHasData));
}

vclass *vclipboardGetExtendedClass(void) {
  // Overrides no slots, so put, clear and has-data are the plain clipboard's and work on the
  // instance's own scrap.
  return vclassBuildOnce(&extendedClass, vclipboardGetClass, vclipboardRECORD_SIZE, sizeof(vclpbdsys),
                         "vclipboardExtendedClass");
}

vclass *vclpbdsysGetInterfaceSelectionClass(void) {
  // The larger record makes room for the dispatcher slot. Put, clear and has-data forward to the
  // dispatcher, but the request slot takes the requester itself, because its notify function
  // receives the answer.
  return vclassBuildOnce(&selectionClass, vclipboardGetClass, vclpbdsysINTERFACE_RECORD_SIZE, sizeof(vclipboard),
                         "vclpbdsysInterfaceSelectionClass", vclassSlot(vinstanceSLOT_DESTROY, interfaceDestroy),
                         vclassSlot(vclipboardSLOT_PUT, interfacePut), vclassSlot(vclipboardSLOT_CLEAR, interfaceClear),
                         vclassSlot(vclipboardSLOT_REQUEST, _vclpbdsysRequest),
                         vclassSlot(vclipboardSLOT_HAS_DATA, interfaceHasData));
}

vclass *vclpbdsysGetInterfaceGlobalClass(void) {
  // Inherits all operations from the selection class; only the dispatcher set at start-up differs.
  return vclassBuildOnce(&globalClass, vclpbdsysGetInterfaceSelectionClass, vclpbdsysINTERFACE_RECORD_SIZE,
                         sizeof(vclipboard), "vclpbdsysInterfaceGlobalClass");
}

// ---- the system instance's operations ------------------------------------------------------------------

void _vclpbdsysPut(vclipboard *clipboard, vinstance *scrap) {
  vinstanceGuard held(scrap);
  vclpbdsys *system = asSystem(checked(clipboard, "_vclpbdsysPut"));
  _vclipboardCheckScrap(scrap, "_vclpbdsysPut");
  // While the promise stands, a further put only replaces the held scrap. Two puts in a row
  // therefore open and empty the desktop clipboard once.
  if (!(system->flags & vclpbdsysFLAG_OWNER)) {
    if (!OpenClipboard(state.window)) raiseArg("cannot open the clipboard", "_vclpbdsysPut");
    EmptyClipboard();
    // Null data is the promise itself: Windows asks the owning window for the text when some
    // program wants it.
    SetClipboardData(system->format, nullptr);
    CloseClipboard();
  }
  _vclipboardPut(clipboard, held.release());
  // Set last, so a raise on the way never leaves the flag claiming a scrap that was not stored.
  system->flags |= vclpbdsysFLAG_OWNER;
}

void _vclpbdsysClear(vclipboard *clipboard) {
  // With the flag gone, requests read the desktop again and the next put makes a new promise. The
  // desktop clipboard itself is not touched here.
  asSystem(checked(clipboard, "_vclpbdsysClear"))->flags &= ~vclpbdsysFLAG_OWNER;
  _vclipboardClear(clipboard);
}

void _vclpbdsysRequest(vclipboard *requester) {
  checked(requester, "_vclpbdsysRequest");
  vclipboard *dispatcher = dispatcherOf(requester);
  // The extended instance always answers from its own scrap, the system instance only while its
  // promise stands. After rendering the flag is clear, so even the toolkit's own text is then read
  // back from the desktop.
  if (!isSystem(dispatcher) || (asSystem(dispatcher)->flags & vclpbdsysFLAG_OWNER)) {
    deliverHeld(requester, dispatcher);
    return;
  }
  requireNotify(requester, "_vclpbdsysRequest");
  enqueue(asSystem(dispatcher), requester);
  // May return before this requester is notified: when another request is being served, this one
  // merely waits in the queue.
  serveAll(asSystem(dispatcher));
}

int _vclpbdsysHasData(vclipboard *clipboard) {
  checked(clipboard, "_vclpbdsysHasData");
  // Counts formats of any kind, not just text. A promised format counts too, so the toolkit's own
  // put also gives 1.
  return CountClipboardFormats() > 0;
}

void _vclpbdsysServeRequests(vclpbdsys *instance) {
  checked(&instance->clipboard, "_vclpbdsysServeRequests");
  vclpbdsysRequest *record = instance->queue;
  if (!record) raiseArg("no request to serve", "_vclpbdsysServeRequests");
  // The record leaves the queue on every exit.
  struct Pop {
    vclpbdsys *instance;
    vclpbdsysRequest *record;
    // The record stays at the head while the notify runs, so interfaceDestroy can still find it.
    // Its next link is read only now, which picks up requests appended in the meantime.
    ~Pop() {
      instance->queue = record->next;
      vmemFree(record);
    }
  } pop{instance, record};
  vclipboard *requester = record->requester;
  if (!requester) return;  // withdrawn
  requireNotify(requester, "_vclpbdsysServeRequests");
  instance->format = CF_TEXT;
  vstr *text = readDesktopText(instance->format);
  if (!text) return;  // the clipboard could not be opened: dropped
  vinstance *scrap = vscrapNativeStringCreate(vstrScribe(text));
  // The notify may withdraw the record's requester or add requests.
  requester->notify(requester, scrap);
}

// ---- rendering --------------------------------------------------------------------------------------------

vstr *_vclpbdsysToCRLF(const vstr *text) {
  // The first pass counts the LFs that need a CR, so the result is allocated at its exact size.
  // "a\nb\r\nc" has 6 characters and one bare LF, giving 7; the second LF already has its CR.
  size_t length = vstrLength(text), bare = 0;
  for (size_t i = 0; i < length; ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
  vstr *result = vstrCreate(length + bare);
  char *out = result;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) *out++ = '\r';
    *out++ = text[i];
  }
  return result;
}

// Lone CRs stay, also one at the very end. "a\r\r\nb" loses only the second CR and shrinks from 5
// characters to 4. The result is allocated at full length, then cut to what was written.
vstr *_vclpbdsysFromCRLF(const char *text, size_t length) {
  vstr *result = vstrCreate(length);
  char *out = result;
  for (size_t i = 0; i < length; ++i)
    if (!(text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')) *out++ = text[i];
  return vstrResize(result, static_cast<size_t>(out - result));
}

void _vclpbdsysRenderText(UINT format) {
  vclpbdsys *system = state.system;
  // The argument is only tested for zero; the text is placed in the system instance's own format.
  if (!system || !format || !system->format)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "no clipboard format", vexSetProcedureName, "_vclpbdsysRenderText",
                 vexEND);
  // Without a held scrap the promise is kept with empty text.
  vstrGuard text(system->clipboard.scrap
                     ? vstrFromScribe(vscrapStringGet(vdelegatorStackOf(system->clipboard.scrap)), nullptr)
                     : vstrFromBytes("", 0));
  vstrGuard lines(_vclpbdsysToCRLF(text.get()));
  vscribeGuard host(vcharScribeToHostSized(lines.get(), vstrLength(lines.get())));
  size_t bytes = vscribeByteLength(host.get());
  // One extra character of zeroed memory terminates the text: 5 bytes of single-byte text take a
  // block of 6.
  HANDLE block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes + host->characterSize);
  if (!block)
    _vexGenerate(&vexMemoryAllocClass, vexSetMessage, "no memory for the clipboard text", vexSetProcedureName,
                 "_vclpbdsysRenderText", vexEND);
  vscribeCopyOut(host.release(), GlobalLock(block));
  GlobalUnlock(block);
  // On success the block belongs to the clipboard and must not be freed; on refusal it is still
  // ours.
  if (!SetClipboardData(system->format, block)) {
    GlobalFree(block);
    _vexGenerate(&vexReturnNullClass, vexSetMessage, "the clipboard refused the text", vexSetProcedureName,
                 "_vclpbdsysRenderText", vexEND);
  }
  // The desktop now holds real text instead of a promise, so the next put must empty it and
  // promise again.
  system->flags &= ~vclpbdsysFLAG_OWNER;
}

// ---- start-up and shutdown ------------------------------------------------------------------------------

void vclpbdsysStartup(void) {
  if (state.system) return;
  try {
    state.system = asSystem(reinterpret_cast<vclipboard *>(vinstanceCreate(vclpbdsysGetClass())));
    state.extended = reinterpret_cast<vclipboard *>(vinstanceCreate(vclipboardGetExtendedClass()));
    vclassSetSlot(vclpbdsysGetInterfaceSelectionClass(), vclpbdsysSLOT_DISPATCHER, state.extended);
    vclassSetSlot(vclpbdsysGetInterfaceGlobalClass(), vclpbdsysSLOT_DISPATCHER, &state.system->clipboard);
    _vclipboardSetDefaultClasses(vclpbdsysGetInterfaceGlobalClass(), vclpbdsysGetInterfaceSelectionClass());
    // Protects the instance from being destroyed by toolkit code from here on; only shutdown lifts
    // it.
    state.system->flags |= vclpbdsysFLAG_SYSTEM_OWNED;
    vmoduleAddShutdown(_vclpbdsysShutdown);
    vwindowSyncRequests();
    makeWindow();
  } catch (...) {
    // Shutdown tests each piece before undoing it, so it also copes with a half-finished start.
    // Its own raises are discarded so that the original one reaches the caller.
    vexDiscarding(_vclpbdsysShutdown);
    throw;
  }
  state.system->format = CF_TEXT;
  state.system->render = _vclpbdsysRenderText;
  state.system->reserved = 0;
}

void _vclpbdsysShutdown(void) {
  bool destroyed = true;
  // The window must go first: rendering its promise needs the system instance, with its scrap and
  // format, still in place.
  if (HWND window = state.window) {
    // The window's promise is rendered as it goes.
    destroyed = DestroyWindow(window);
    state.window = nullptr;
    UnregisterClassA(state.className, vwindowmsw::instanceHandle());
  }
  _vclipboardSetDefaultClasses(nullptr, nullptr);
  // Reads the stored pointers instead of calling the getters, which would build classes that were
  // never used.
  if (vclass *selection = selectionClass) vclassSetSlot(selection, vclpbdsysSLOT_DISPATCHER, nullptr);
  if (vclass *global = globalClass) vclassSetSlot(global, vclpbdsysSLOT_DISPATCHER, nullptr);
  if (vclipboard *extended = std::exchange(state.extended, nullptr)) vinstanceDestroy(&extended->instance);
  if (vclpbdsys *system = std::exchange(state.system, nullptr)) {
    // Without this systemDestroy would refuse.
    system->flags &= ~vclpbdsysFLAG_SYSTEM_OWNED;
    vinstanceDestroy(&system->clipboard.instance);
  }
  // Raised only now, so that a window that would not go does not keep the rest from being undone.
  if (!destroyed) raiseArg("cannot destroy the clipboard window", "_vclpbdsysShutdown");
}

vclpbdsys *_vclpbdsysGetSystem(void) { return state.system; }
vclipboard *_vclpbdsysGetExtended(void) { return state.extended; }
HWND _vclpbdsysGetWindow(void) { return state.window; }
