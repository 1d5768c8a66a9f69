// Help windows: the root class vhelpRoot with its module (client name,
// default class, shared window, the help file lookup) and the proxy class
// vhelpNembraWindow, which carries requests to the help server through the
// client's session (session/help/vhelpclient.h) and turns what becomes of
// them into status codes.
#include "window/app/vhelp.h"

#include <utility>
#include <vector>

#include "resource/prefs/vinst.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "session/help/vhelpclient.h"
#include "session/help/vhelpprocess.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"
#include "window/app/vhelp_testing.h"

namespace {

vstr *counted(vscribe *text) { return vstrFromScribe(text, nullptr); }

// ---- the root module -----------------------------------------------------------------------

struct RootData {
  vstr *clientName;
  // The default class: chosen is false until vhelpSetDefaultClass, and
  // vhelpNembraWindow stands for it meanwhile (built only when asked for,
  // so a program that never asks for help starts no session machinery).
  vclass *defaultClass;
  bool chosen;
  // The located help file set of the client name ("" for none), or null
  // until a session needs it; a new name looks again.
  vstr *helpFile;
};

void **rootSlot = nullptr;

void rootExit(void) {
  auto *data = static_cast<RootData *>(*rootSlot);
  vstrDestroy(std::exchange(data->clientName, nullptr));
  vstrDestroy(std::exchange(data->helpFile, nullptr));
}

RootData *rootData(void) {
  if (!rootSlot) rootSlot = vmoduleReserveSlot();
  if (!*rootSlot) {
    vstrGuard name(counted(vscribeLiteral("unnamed")));
    vmoduleAllocSlot(rootSlot, sizeof(RootData));
    *static_cast<RootData *>(*rootSlot) = RootData{name.release(), nullptr, false, nullptr};
    vmoduleAddShutdown(rootExit);
  }
  return static_cast<RootData *>(*rootSlot);
}

vhelpRoot *asHelp(vinstance *instance) { return reinterpret_cast<vhelpRoot *>(instance); }

void rootInit(vinstance *instance) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(instance);
  vhelpRoot *window = asHelp(instance);
  window->notify = nullptr;
  window->reserved = 0;
}

void rootDestroy(vinstance *instance) { vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(instance); }

vhelpRoot *noSharedWindow(void) { return nullptr; }
void doNothing(vhelpRoot *) {}
void openNothing(vhelpRoot *, const vstr *, int, const vrect *) {}
void rootNotify(vhelpRoot *window, vhelpNotifyCode code) {
  if (window->notify) window->notify(window, code);
}
void noRect(vhelpRoot *, const vrect *) {}
void noText(vhelpRoot *, const vstr *, const vrect *) {}
void noContexts(vhelpRoot *, const vstr *const *, int, const vrect *) {}

void keywordScribe(vhelpRoot *window, vscribe *keyword, const vrect *rect) {
  vstrGuard text(counted(keyword));
  vhelpSwitchKeyword(window, text.get(), rect);
}

void switchOne(vhelpRoot *window, const vstr *context, const vrect *rect) {
  const vstr *contexts[] = {context};
  vhelpSwitchContexts(window, contexts, 1, rect);
}

void contextScribe(vhelpRoot *window, vscribe *context, const vrect *rect) {
  vstrGuard text(counted(context));
  vhelpSwitchContext(window, text.get(), rect);
}

vclass *rootClass = nullptr;

// ---- the proxy module ------------------------------------------------------------------------

struct NembraData {
  bool shuttingDown;
  int32_t nextId;
  vdict *windows;  // window id (the key, its own hash) -> proxy
};

void **nembraSlot = nullptr;

const void *keyOf(int32_t id) { return reinterpret_cast<const void *>(static_cast<intptr_t>(id)); }
vuword hashId(const void *key) { return static_cast<vuword>(reinterpret_cast<uintptr_t>(key)); }

NembraData *nembraData(void);

// The proxy of the id, or null. No proxy has id 0 (a null key to the
// dictionary), though the server may name it, as statements of no window
// (the shutdown) do.
vhelpNembraWindow *proxyOf(int32_t id) {
  if (id == 0) return nullptr;
  return static_cast<vhelpNembraWindow *>(const_cast<void *>(vdictGet(nembraData()->windows, keyOf(id))));
}

// The first id from `from` on (0x7FFFFFFF wrapping to 1) that no proxy has.
int32_t freeIdFrom(NembraData *data, int32_t from) {
  int32_t id = from >= 1 ? from : 1;
  while (vdictContains(data->windows, keyOf(id))) id = id == INT32_MAX ? 1 : id + 1;
  return id;
}

void notifyProxy(int32_t id, vhelpNotifyCode code) {
  if (vhelpNembraWindow *proxy = proxyOf(id)) vhelpNotify(&proxy->root, code);
}

// ---- the client's hooks: what became of requests ---------------------------------------------

vhelpNotifyCode successOf(const vsignature *signature) {
  if (signature == vhelpprocessGetSwitchKeywordSignature()) return vhelpNOTIFY_KEYWORD;
  if (signature == vhelpprocessGetSwitchNestedContextsSignature()) return vhelpNOTIFY_CONTEXTS;
  return vhelpNOTIFY_FILE;
}

void answered(int32_t id, const vsignature *signature, uint16_t outcome) {
  vhelpNembraWindow *proxy = proxyOf(id);
  if (!proxy) return;
  if (outcome & vhelpRESULT_SHOWN) {
    proxy->flags |= vhelpNembraWindowFLAG_SHOWN;
    vhelpNotify(&proxy->root, vhelpNOTIFY_SHOWN);
  }
  // The notify may have destroyed the proxy, or others.
  notifyProxy(id, (outcome & vhelpRESULT_SUCCEEDED) ? successOf(signature) : vhelpNOTIFY_FAILED);
}

void failed(int32_t id, const vsignature *, vsessionStatementStatus status) {
  if (status == vsessionSTATUS_ERROR) notifyProxy(id, vhelpNOTIFY_ERROR);
  else if (status == vsessionSTATUS_NOT_SENT || status == vsessionSTATUS_LOST) notifyProxy(id, vhelpNOTIFY_FAILED);
}

void tocOpened(int32_t id) { notifyProxy(id, vhelpNOTIFY_TOC); }

// The server's "Close Window": an id without a proxy is ignored.
void windowClosed(int32_t id) {
  vhelpNembraWindow *proxy = proxyOf(id);
  if (!proxy) return;
  proxy->flags &= ~vhelpNembraWindowFLAG_SHOWN;
  vhelpNotify(&proxy->root, vhelpNOTIFY_CLOSED);
}

constexpr vhelpclientHooks kHooks = {windowClosed, answered, tocOpened, failed};

// ---- connecting and sending ----------------------------------------------------------------

const char *helpFileOf(RootData *root) {
  if (!root->helpFile) {
    vfsPathGuard found(vhelpLocateHelpFile(vscribeString(root->clientName)));
    root->helpFile = found ? vfsPathToString(found.get()) : counted(vscribeLiteral(""));
  }
  return root->helpFile;
}

// The client's session, made (and the server started when `start` allows)
// when there is none; null when no server can be reached.
vsession *connect(bool start) {
  if (vsession *session = vhelpclientCurrentSession()) return session;
  RootData *root = rootData();
  bool hadFile = vhelpprocessReferenceExists();
  if (!start && !hadFile) return nullptr;
  vsession *session = vhelpclientGetSession(start, root->clientName, helpFileOf(root));
  // A server that died leaves its file; the first session to it after the
  // one that was lost fails at once and removes the file. With no file in
  // the way any more, a new server is started.
  if (!session && start && hadFile && !vhelpprocessReferenceExists())
    session = vhelpclientGetSession(start, root->clientName, helpFileOf(root));
  return session;
}

// Sends a request of the signature for the proxy, with the arguments
// `setArguments` gives the statement; without a session it notifies
// no server (-11) and sends nothing.
template <class SetArguments>
void request(vhelpRoot *window, vsignature *signature, bool start, SetArguments setArguments) {
  int32_t id = reinterpret_cast<vhelpNembraWindow *>(window)->id;
  vsession *session = connect(start);
  if (!session) {
    notifyProxy(id, vhelpNOTIFY_NO_SERVER);
    return;
  }
  vguard<vsessionStatement, vsessionStatementDestroy> statement(vhelpclientCreateStatement(session, signature, id));
  setArguments(statement.get());
  vsessionStatementSend(statement.release());
}

const vrect *placement(const vrect *rect) {
  static constexpr vrect none{0, 0, 0, 0};
  return rect ? rect : &none;
}

// ---- the proxy's slots ----------------------------------------------------------------------

vhelpNembraWindow *asProxy(vinstance *instance) { return reinterpret_cast<vhelpNembraWindow *>(instance); }

void nembraInit(vinstance *instance) {
  vclassGetSlot(vhelpGetRootClass(), vinstanceSLOT_INIT)(instance);
  vhelpNembraWindow *proxy = asProxy(instance);
  NembraData *data = nembraData();
  int32_t id = freeIdFrom(data, data->nextId);
  proxy->id = id;
  proxy->flags = 0;
  vdictSet(data->windows, keyOf(id), proxy);
  data->nextId = freeIdFrom(data, id == INT32_MAX ? 1 : id + 1);
}

void nembraDestroy(vinstance *instance) {
  vhelpNembraWindow *proxy = asProxy(instance);
  NembraData *data = nembraData();
  // Out of the dictionary first: what its closing notifies reaches nobody,
  // so no notify function can destroy it a second time.
  if (proxyOf(proxy->id) == proxy) vdictRemove(data->windows, keyOf(proxy->id));
  if ((proxy->flags & vhelpNembraWindowFLAG_SHOWN) && !data->shuttingDown) {
    proxy->flags &= ~vhelpNembraWindowFLAG_SHOWN;
    vhelpClose(&proxy->root);
  }
  vclassGetSlot(vhelpGetRootClass(), vinstanceSLOT_DESTROY)(instance);
}

vhelpRoot *nembraSharedWindow(void) {
  NembraData *data = nembraData();
  if (vhelpNembraWindow *shared = proxyOf(vhelpNembraWindowSHARED_ID)) return &shared->root;
  vhelpNembraWindow *made = asProxy(vinstanceCreate(vhelpNembraGetClass()));
  vdictRemove(data->windows, keyOf(made->id));
  made->id = vhelpNembraWindowSHARED_ID;
  vdictSet(data->windows, keyOf(made->id), made);
  return &made->root;
}

void nembraShutdownServer(vhelpRoot *window) {
  int32_t id = reinterpret_cast<vhelpNembraWindow *>(window)->id;
  vsession *session = connect(false);
  if (!session) return;
  vguard<vsessionStatement, vsessionStatementDestroy> statement(
      vhelpclientCreateStatement(session, vkelGetShutdownSignature(), id));
  vsessionStatementSend(statement.release());
}

void nembraOpenFile(vhelpRoot *window, const vstr *path, int flag, const vrect *rect) {
  request(window, vhelpprocessGetOpenFileSignature(), true, [&](vsessionStatement *statement) {
    vsessionStatementSetArguments(statement, path, static_cast<int32_t>(flag), placement(rect));
  });
}

void nembraClose(vhelpRoot *window) {
  int32_t id = reinterpret_cast<vhelpNembraWindow *>(window)->id;
  request(window, vhelpprocessGetCloseWindowSignature(), true,
          [&](vsessionStatement *statement) { vsessionStatementSetArguments(statement, id); });
}

void nembraOpenTOC(vhelpRoot *window, const vrect *rect) {
  int32_t id = reinterpret_cast<vhelpNembraWindow *>(window)->id;
  request(window, vhelpprocessGetOpenTOCSignature(), true,
          [&](vsessionStatement *statement) { vsessionStatementSetArguments(statement, id, placement(rect)); });
}

void nembraSwitchKeyword(vhelpRoot *window, const vstr *keyword, const vrect *rect) {
  int32_t id = reinterpret_cast<vhelpNembraWindow *>(window)->id;
  request(window, vhelpprocessGetSwitchKeywordSignature(), true, [&](vsessionStatement *statement) {
    vsessionStatementSetArguments(statement, id, keyword, placement(rect));
  });
}

void nembraSwitchContexts(vhelpRoot *window, const vstr *const *contexts, int count, const vrect *rect) {
  int32_t id = reinterpret_cast<vhelpNembraWindow *>(window)->id;
  request(window, vhelpprocessGetSwitchNestedContextsSignature(), true, [&](vsessionStatement *statement) {
    vsessionStatementSetArguments(statement, id, static_cast<int32_t>(count), const_cast<vstr **>(contexts),
                                  placement(rect));
  });
}

// At exit: nothing is sent for the proxies left, and nobody hears of
// them; the client's own shut-down, which runs after this one, closes the
// session.
void nembraExit(void) {
  auto *data = static_cast<NembraData *>(*nembraSlot);
  data->shuttingDown = true;
  vhelpclientSetHooks(nullptr);
  std::vector<int32_t> ids;
  vdictIterator walk;
  vdictInitIterator(&walk, data->windows);
  while (vdictNext(&walk)) ids.push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(vdictIteratorKey(&walk))));
  for (int32_t id : ids) {
    if (vhelpNembraWindow *proxy = proxyOf(id)) {
      proxy->root.notify = nullptr;
      vhelpDestroy(&proxy->root);
    }
  }
  vdictDestroy(std::exchange(data->windows, nullptr));
}

NembraData *nembraData(void) {
  if (!nembraSlot) nembraSlot = vmoduleReserveSlot();
  if (!*nembraSlot) {
    // The client's module starts first (and with it the managers of
    // primitives, services and sessions, the local transport and the
    // signatures), so that this module's exit runs before its shut-down.
    vhelpclientSetHooks(&kHooks);
    vdictGuard windows(vdictCreate(hashId));
    vmoduleAllocSlot(nembraSlot, sizeof(NembraData));
    *static_cast<NembraData *>(*nembraSlot) = NembraData{false, 1, windows.release()};
    vmoduleAddShutdown(nembraExit);
  }
  return static_cast<NembraData *>(*nembraSlot);
}

vclass *nembraClass = nullptr;

}  // namespace

// ---- the root class and module ------------------------------------------------------------------

vclass *vhelpGetRootClass(void) {
  rootData();
  return vclassBuildOnce(&rootClass, vinstanceGetClass, vhelpRootRECORD_SIZE, sizeof(vhelpRoot), "vhelpRoot",
                         vclassSlot(vinstanceSLOT_INIT, rootInit), vclassSlot(vinstanceSLOT_DESTROY, rootDestroy),
                         vclassSlot(vhelpSLOT_SHARED_WINDOW, noSharedWindow),
                         vclassSlot(vhelpSLOT_SHUTDOWN_SERVER, doNothing), vclassSlot(vhelpSLOT_OPEN_FILE, openNothing),
                         vclassSlot(vhelpSLOT_NOTIFY, rootNotify), vclassSlot(vhelpSLOT_CLOSE, doNothing),
                         vclassSlot(vhelpSLOT_OPEN_TOC, noRect), vclassSlot(vhelpSLOT_SWITCH_KEYWORD, noText),
                         vclassSlot(vhelpSLOT_SWITCH_KEYWORD_SCRIBE, keywordScribe),
                         vclassSlot(vhelpSLOT_SWITCH_CONTEXT, switchOne),
                         vclassSlot(vhelpSLOT_SWITCH_CONTEXT_SCRIBE, contextScribe),
                         vclassSlot(vhelpSLOT_SWITCH_CONTEXTS, noContexts));
}

void vhelpSetClientName(vscribe *name) {
  vstrGuard text(counted(name));
  RootData *data = rootData();
  vstrDestroy(std::exchange(data->clientName, text.release()));
  vstrDestroy(std::exchange(data->helpFile, nullptr));
}

const vstr *vhelpGetClientName(void) { return rootData()->clientName; }

void vhelpSetDefaultClass(vclass *cls) {
  RootData *data = rootData();
  data->defaultClass = cls;
  data->chosen = true;
}

vhelpRoot *vhelpGetDefaultWindow(void) {
  RootData *data = rootData();
  vclass *cls = data->chosen ? data->defaultClass : vhelpNembraGetClass();
  if (!cls)
    _vexGenerate(&vexModuleStateClass, vexSetMessage,
                 "attempt to get the default global window when the default class wasn't set", vexSetProcedureName,
                 "vhelpGetDefaultWindow", vexEND);
  return vclassGetSlot(cls, vhelpSLOT_SHARED_WINDOW)();
}

void vhelpSetNotify(vhelpRoot *window, vhelpNotifyFunc notify) { window->notify = notify; }

vfsPath *vhelpLocateHelpFile(vscribe *base) {
  vfsPath *found = nullptr;
  vscribe *name = vscribeCatenate(base, vscribeLiteral(".vhs"), nullptr);
  vexSucceeds([&] { found = vinstFindFileQuietly(name); });
  return found;
}

// ---- vhelpNembraWindow ----------------------------------------------------------------------------

vclass *vhelpNembraGetClass(void) {
  nembraData();
  return vclassBuildOnce(&nembraClass, vhelpGetRootClass, vhelpRootRECORD_SIZE, sizeof(vhelpNembraWindow),
                         "vhelpNembraWindow", vclassSlot(vinstanceSLOT_INIT, nembraInit),
                         vclassSlot(vinstanceSLOT_DESTROY, nembraDestroy),
                         vclassSlot(vhelpSLOT_SHARED_WINDOW, nembraSharedWindow),
                         vclassSlot(vhelpSLOT_SHUTDOWN_SERVER, nembraShutdownServer),
                         vclassSlot(vhelpSLOT_OPEN_FILE, nembraOpenFile), vclassSlot(vhelpSLOT_CLOSE, nembraClose),
                         vclassSlot(vhelpSLOT_OPEN_TOC, nembraOpenTOC),
                         vclassSlot(vhelpSLOT_SWITCH_KEYWORD, nembraSwitchKeyword),
                         vclassSlot(vhelpSLOT_SWITCH_CONTEXTS, nembraSwitchContexts));
}

void _vhelpNembraSetNextId(int32_t id) {
  NembraData *data = nembraData();
  data->nextId = freeIdFrom(data, id);
}
