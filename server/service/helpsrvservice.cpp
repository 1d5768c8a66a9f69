// The help service: its handlers, the workers that carry out each request
// on a client context, the notify functions that tie a context to its
// session or end a standalone client with its last window, and the start
// and stop of the service around a reference file that may be stale.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdomain.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vdebug.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vscribe.h"
#include "runtime/vtimer.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/dialogs/hsearch.h"
#include "server/resource/helpsrv.h"
#include "server/service/helpsrvmain.h"
#include "server/service/helpsrvstate.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"
#include "window/app/vhelp.h"
#include "window/app/vwindow.h"

using helpsrvinternal::state;

namespace {

// A rectangle places a window only when it has an area.
bool isPlacement(const vrect *rect) { return rect && rect->width > 0 && rect->height > 0; }

[[noreturn]] void raiseArg(const char *message) { _vexGenerate(&vexArgClass, vexSetMessage, message, vexEND); }

// ---- windows made for a request ------------------------------------------------------------

// The client's window for the id, and whether this call made it.
browserDialog *windowFor(hclientContext *client, int32_t id, bool *made) {
  if (id == 0) {
    *made = true;
  } else if (id == -1) {
    *made = hclientGetSharedWindow() == nullptr;
  } else {
    *made = true;
    for (int32_t i = 0; i < client->windowCount; i++)
      if (browserGetWindowId(client->windows[i]) == id) *made = false;
  }
  return hclientGetWindow(client, id);
}

// Closes a window the request made and never showed, and destroys it at
// once rather than a second later as a closed window is: nothing refers to
// it, and a client that asks for ids it never used again and again would
// otherwise have the server keep every such window made in the last
// seconds.
void closeUnshown(browserDialog *window) {
  vwindow *w = browserWindowOf(window);
  vwindowClose(w);
  vinstanceDestroy(&w->object.instance);
}

// Destroys a window a failing request made and never opened, without
// telling its client: a failing request leaves nothing behind. The window's
// close takes it out of the client's list (or forgets it as the shared
// window) and notifies nobody while the client has no notify function.
void discardWindow(hclientContext *client, browserDialog *window) {
  struct Silenced {
    hclientContext *client;
    hclientNotifyFunc saved;
    ~Silenced() { client->notify = saved; }
  } silenced{client, std::exchange(client->notify, nullptr)};
  closeUnshown(window);
}

// Discards the window at the end of the scope unless the request showed
// something in it (an exception on the way discards it too).
struct MadeWindow {
  hclientContext *client;
  browserDialog *window;
  bool made;
  bool kept = false;
  MadeWindow(hclientContext *c, int32_t id) : client(c), window(nullptr), made(false) {
    window = windowFor(client, id, &made);
  }
  MadeWindow(const MadeWindow &) = delete;
  ~MadeWindow() {
    if (made && !kept && !vwindowIsOpen(browserWindowOf(window)))
      vexDiscarding([&] { discardWindow(client, window); });
  }
};

void stopIdleTimer() {
  if (state().idleTimer && vtimerIsRunning(state().idleTimer)) vtimerStop(state().idleTimer);
}

uint16_t shownFlags(bool wasOpen) {
  return static_cast<uint16_t>(vhelpRESULT_SUCCEEDED | (wasOpen ? 0 : vhelpRESULT_SHOWN));
}

// ---- handlers ------------------------------------------------------------------------------

hclientContext *clientOf(vsession *session) {
  auto *client = reinterpret_cast<hclientContext *>(session->clientData);
  if (!client) raiseArg("the session has no client");
  return client;
}

// Decodes the arguments; when decoding fails part way, the strings made so
// far are freed (the cells not reached are null) and the exception passes
// on.
template <size_t N, class... Locations>
void unpack(vservicePrimitive *primitive, vinstance *arguments, vstr **(&&strings)[N], Locations... locations) {
  try {
    vservicePrimitiveGetArguments(primitive, arguments, locations...);
  } catch (...) {
    for (vstr **text : strings) vstrDestroy(std::exchange(*text, nullptr));
    throw;
  }
}

// A path from a client's text; null for text that is no path.
vfsPath *pathOf(const char *text) {
  vfsPath *path = nullptr;
  if (text && *text) vexSucceeds([&] { path = vfsPathCreateFromString(text); });
  return path;
}

vinstance *openFilePrimitive(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  vstr *path = nullptr;
  int32_t flag = 0;
  vrect rect{};
  unpack(primitive, arguments, {&path}, &path, &flag, &rect);
  vstrGuard held(path);
  hclientContext *client = clientOf(session);
  vfsPathGuard file(pathOf(path));
  uint16_t flags = file ? helpsrvOpenFile(client, file.get(), flag, &rect) : 0;
  return vservicePrimitiveReturnResult(primitive, session, flags);
}

vinstance *closeWindowPrimitive(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t id = 0;
  vservicePrimitiveGetArguments(primitive, arguments, &id);
  helpsrvCloseWindow(clientOf(session), id);
  return nullptr;
}

vinstance *openTOCPrimitive(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t id = 0;
  vrect rect{};
  vservicePrimitiveGetArguments(primitive, arguments, &id, &rect);
  helpsrvOpenTOC(clientOf(session), id, &rect);
  return nullptr;
}

vinstance *switchKeywordPrimitive(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t id = 0;
  vstr *keyword = nullptr;
  vrect rect{};
  unpack(primitive, arguments, {&keyword}, &id, &keyword, &rect);
  vstrGuard held(keyword);
  uint16_t flags = helpsrvSwitchKeyword(clientOf(session), id, keyword, &rect);
  return vservicePrimitiveReturnResult(primitive, session, flags);
}

vinstance *switchNestedContextsPrimitive(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t id = 0, count = 0;
  vstr **names = nullptr;
  vrect rect{};
  // The decoded names and their array are the handler's to free, whatever
  // the worker does.
  struct Names {
    vstr ***names;
    int32_t *count;
    ~Names() {
      for (int32_t i = 0; *names && i < *count; ++i) vstrDestroy((*names)[i]);
      vmemFree(*names);
    }
  } release{&names, &count};
  vservicePrimitiveGetArguments(primitive, arguments, &id, &count, &names, &rect);
  uint16_t flags = helpsrvSwitchNestedContexts(clientOf(session), id, names ? count : 0, names, &rect);
  return vservicePrimitiveReturnResult(primitive, session, flags);
}

vinstance *clientInfoPrimitive(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t version = 0;
  vstr *name = nullptr, *directory = nullptr, *documentSet = nullptr;
  unpack(primitive, arguments, {&name, &directory, &documentSet}, &version, &name, &directory, &documentSet);
  vstrGuard heldName(name), heldDirectory(directory), heldDocumentSet(documentSet);
  helpsrvSetClientInfo(clientOf(session), version, name, directory, documentSet);
  return nullptr;
}

const vhelpprocessServerHooks kHooks = {openFilePrimitive,  closeWindowPrimitive,          openTOCPrimitive,
                                        switchKeywordPrimitive, switchNestedContextsPrimitive, clientInfoPrimitive,
                                        helpsrvSessionNotify};

// ---- a reference file that may be stale -------------------------------------------------------

void probeNotify(vsession *session, int *event) {
  helpsrvinternal::State &s = state();
  if (s.probeEvent < 0) {
    s.probeEvent = *event;
    s.probeNoAnswer = (session->flags & vsessionFLAG_NO_ANSWER) != 0;
  }
  if (s.probeLoop) veventStopLoop(s.probeLoop);
}

void probeTimeout(vtimer *timer) { veventStopLoop(reinterpret_cast<veventLoop *>(timer->data)); }

// How long start-up waits for the server a reference file names to answer.
constexpr int32_t kProbeSeconds = 5;

// Opens a session to the server the reference file names, as a client
// opens one. The file of one where nobody listens (a killed server's) goes,
// as a client removes it. One that answers, or is there but does not
// answer in time (slow, under load), keeps its file: this server then
// publishes none.
void dropUnansweringReference() {
  if (!vhelpprocessReferenceExists()) return;
  vinstance *reference = vhelpprocessReadReference();  // removes a file that holds none
  if (!reference) return;
  helpsrvinternal::State &s = state();
  vguard<vsession, vsessionDestroy> made(reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass())));
  if (!vexSucceeds([&] { vsessionSetReference(made.get(), reference); })) {  // consumed, on failure too
    vhelpprocessRemoveReference();
    return;
  }
  vsession *session = made.release();
  session->notify = probeNotify;
  session->flags |= vsessionFLAG_FREE_WHEN_CLOSED;
  s.probeEvent = -1;
  s.probeNoAnswer = false;
  vsessionOpen(session);  // a failure reported at once destroys it
  if (s.probeEvent < 0) {
    veventLoop *loop = veventCreateLoop();
    vtimer *bound = vtimerCreate();
    bound->callback = probeTimeout;
    bound->data = reinterpret_cast<vword>(loop);
    bound->seconds = kProbeSeconds;
    vtimerStart(bound);
    s.probeLoop = loop;
    vexDiscarding([&] { veventRunLoop(loop); });
    s.probeLoop = nullptr;
    vtimerDestroy(bound);
    veventDestroyLoop(loop);
  }
  int event = s.probeEvent;
  if (event == vsessionEVENT_OPENED) {
    // Another server answers: this one serves no clients. Nothing more is
    // said on the session.
    session->notify = nullptr;
    vsessionClose(session);
    return;
  }
  if (event < 0) {
    // Connected, but no answer in the time given: the server lives.
    session->notify = nullptr;
    vexDiscarding([&] { vsessionClose(session); });
    return;
  }
  if (s.probeNoAnswer) return;
  vhelpprocessRemoveReference();
}

void removeReferenceAtExit() {
  if (state().published) {
    state().published = false;
    vhelpprocessRemoveReference();
  }
}

}  // namespace

// ---- the service -------------------------------------------------------------------------------

const vhelpprocessServerHooks *helpsrvGetServerHooks(void) { return &kHooks; }

vservice *helpsrvGetService(void) { return state().service; }

int helpsrvServiceFailed(void) { return state().publishFailed ? 1 : 0; }

void helpsrvStartService(void) {
  helpsrvinternal::State &s = state();
  if (s.service) return;
  dropUnansweringReference();
  const char *transport = std::getenv("VMARLOK_TRANSPORT");
  // Over tcp: the address the preference "serviceAddress" names, the
  // loopback address by default.
  s.service = transport && std::strcmp(transport, "tcp") == 0
                  ? vhelpprocessStartServiceAt(&kHooks, "tcp",
                                               vprefGetString(vprefGetRoot(), vscribeLiteral("serviceAddress")))
                  : vhelpprocessStartService(&kHooks);
  if (!s.service) {
    // Not because another server runs: this one could not say where it
    // listens (a full disk, a home it may not write).
    const char *failure = vhelpprocessGetPublishFailure();
    if (failure && *failure) {
      s.publishFailed = true;
      vdebugFprintf(vdebugGetErrorStream(), "%s\n", failure);
      vdebugFflush(vdebugGetErrorStream());
    }
    return;
  }
  s.published = true;
  if (!s.exitRegistered && vmainAtExit(removeReferenceAtExit) == 0) s.exitRegistered = true;
}

void helpsrvStopService(void) {
  helpsrvinternal::State &s = state();
  vservice *service = std::exchange(s.service, nullptr);
  if (!service) return;
  s.published = false;
  vhelpprocessStopService(service);
}

// ---- the workers -------------------------------------------------------------------------------

uint16_t helpsrvOpenFile(hclientContext *, const vfsPath *path, int32_t flag, const vrect *rect) {
  // The file may be open already (a client's set): it is looked at through
  // that opening. One that cannot be opened for want of room is reported
  // and the request fails.
  vresource root = 0;
  bool opened = true;
  vexWITH_HANDLING {
    root = helpsrvOpenResourceFile(path);
  } vexON_EXCEPTION {
    if (helpsrvIsOutOfRoom()) {
      vstrGuard text(vfsPathToHostString(path));
      const vexException *raised = vexGetCurrentException();
      vdebugFprintf(vdebugGetErrorStream(), "the file %s could not be opened: %s\n", text.get(),
                    raised && raised->message ? raised->message : "no room left");
      vexRERAISE();
    }
    opened = false;
    vexDISCARD();
  } vexEND_HANDLING;
  if (!opened) return 0;
  helpdsSet *set = nullptr;
  bool isSet = vexSucceeds([&] { set = helpdsReadSetResource(root); });
  if (set) helpdsDestroySet(set);
  vexSucceeds([&] { helpsrvReleaseResource(root); });
  if (!isSet || flag != 0) return 0;
  // No window made (its documents could not be opened): nothing was done.
  if (!helpsrvOpenStandalone(path, isPlacement(rect) ? rect : nullptr)) return 0;
  return vhelpRESULT_SUCCEEDED;
}

void helpsrvCloseWindow(hclientContext *client, int32_t id) {
  // A window of an id the client never used is made to be closed, so
  // that the client hears of it as of any other.
  bool made = false;
  browserDialog *window = windowFor(client, id, &made);
  if (made) {
    closeUnshown(window);
  } else {
    vwindowClose(browserWindowOf(window));
  }
}

void helpsrvOpenTOC(hclientContext *client, int32_t id, const vrect *rect) {
  hclientRequireDocuments(client);
  browserDialog *window = hclientGetWindow(client, id);
  vwindow *w = browserWindowOf(window);
  bool shown = (w->state & (vwindowSTATE_OPEN | vwindowSTATE_ICONIFIED)) != 0;
  if (!isPlacement(rect)) {
    browserTableOfContents(window);
    return;
  }
  // The table of contents places itself beside its window: for the time of
  // the call the window stands where the client's rectangle is.
  vrect saved = *vwindowGetRect(w);
  vwindowSetRect(w, rect);
  struct Restore {
    vwindow *w;
    vrect saved;
    ~Restore() {
      vexDiscarding([&] { vwindowSetRect(w, &saved); });
    }
  };
  {
    Restore restore{w, saved};
    browserTableOfContents(window);
  }
  if (!shown) {
    vrect anchor{static_cast<int16_t>(rect->x - 10), rect->y, 1, rect->height};
    helpsrvPlaceWindow(w, &anchor);
  }
}

uint16_t helpsrvSwitchKeyword(hclientContext *client, int32_t id, const char *keyword, const vrect *rect) {
  hclientRequireDocuments(client);
  MadeWindow window(client, id);
  bool wasOpen = vwindowIsOpen(browserWindowOf(window.window));
  int32_t count = hclientGetDocumentCount(client);
  if (count == 0 || !keyword) return 0;
  vguard<hdomainDomain, hdomainDestroy> domain(hdomainCreate());
  for (int32_t i = 0; i < count; i++) hdomainAddDocument(domain.get(), hclientGetDocument(client, i));
  hdomainSetConstraint(domain.get(), hdomainCreateKeywordConstraint(vscribeString(keyword)));
  if (hdomainCountResults(domain.get()) == 0) return 0;
  if (isPlacement(rect)) helpsrvPlaceWindow(browserWindowOf(window.window), rect);
  window.kept = true;  // the navigator shows in it from here on
  hsearchShowNavigator(window.window, domain.release(), keyword);
  stopIdleTimer();
  return shownFlags(wasOpen);
}

uint16_t helpsrvSwitchNestedContexts(hclientContext *client, int32_t id, int32_t count, const vstr *const *names,
                                     const vrect *rect) {
  hclientRequireDocuments(client);
  MadeWindow window(client, id);
  bool wasOpen = vwindowIsOpen(browserWindowOf(window.window));
  if (hclientGetDocumentCount(client) == 0) return 0;
  helpdocDocument *document = nullptr;
  helpdocNode *node = helpsrvFindNestedContext(client, count, names, &document);
  if (!node) return 0;
  if (isPlacement(rect)) helpsrvPlaceWindow(browserWindowOf(window.window), rect);
  if (!browserShowNode(window.window, document, node, browserSHOW_RECORD | browserSHOW_RAISE)) return 0;
  window.kept = true;
  stopIdleTimer();
  return shownFlags(wasOpen);
}

helpdocNode *helpsrvFindNestedContext(hclientContext *client, int32_t count, const vstr *const *names,
                                      helpdocDocument **document) {
  *document = nullptr;
  if (count <= 0 || !names) return nullptr;
  std::string key;
  for (int32_t i = count - 1; i >= 0; i--)
    if (names[i]) key.append(names[i], vstrLength(names[i]));
  for (int32_t pass = 0; pass < count; pass++) {
    for (int32_t i = 0; i < hclientGetDocumentCount(client); i++) {
      helpdocDocument *candidate = hclientGetDocument(client, i);
      helpdocLoadNodes(candidate);
      helpdocLoadContexts(candidate);
      if (helpdocNode *node = helpdocFindContext(candidate, key.c_str())) {
        *document = candidate;
        return node;
      }
    }
    size_t cut = names[pass] ? vstrLength(names[pass]) : 0;
    key.resize(key.size() - cut);
  }
  return nullptr;
}

void helpsrvSetClientInfo(hclientContext *client, int32_t version, const char *name, const char *documentPath,
                          const char *documentSetPath) {
  if (version != vhelpprocessPROTOCOL_VERSION) raiseArg("wrong protocol version");
  // Both paths are read before anything changes: a text that is no path
  // leaves the client as it was.
  vfsPathGuard program(documentPath && *documentPath ? vfsPathCreateFromString(documentPath) : nullptr);
  vfsPathGuard set(documentSetPath && *documentSetPath ? vfsPathCreateFromString(documentSetPath) : nullptr);
  hclientSetName(client, vscribeString(name ? name : ""));
  hclientSetDocumentPath(client, program.get());
  if (set) hclientSetDocSetPath(client, set.get());
}

// ---- clients -----------------------------------------------------------------------------------

hclientContext *helpsrvOpenStandalone(const vfsPath *path, const vrect *rect) {
  struct Made {
    hclientContext *client = hclientCreate();
    ~Made() {
      if (client) vexDiscarding([&] { hclientDestroy(client); });
    }
  } made;
  hclientContext *client = made.client;
  hclientSetDocSetPath(client, path);
  hclientRequireDocuments(client);
  if (hclientGetDocumentCount(client) == 0) return nullptr;
  helpdocDocument *document = hclientGetDocument(client, 0);
  helpdocLoadNodes(document);
  if (document->nodeCount <= 0) return nullptr;
  browserDialog *window = hclientGetWindow(client, 0);
  if (rect) helpsrvPlaceWindow(browserWindowOf(window), rect);
  if (!browserShowNode(window, document, &document->nodes[0], browserSHOW_RECORD)) return nullptr;
  hclientSetNotify(client, helpsrvStandaloneNotify);
  made.client = nullptr;
  return client;
}

void helpsrvSessionNotify(vsession *session, int *event) {
  if (*event == vsessionEVENT_OPENED) {
    hclientContext *client = hclientCreate();
    session->clientData = reinterpret_cast<vword>(client);
    hclientSetSession(client, session);
    hclientSetNotify(client, helpsrvClientNotify);
  } else if (*event == vsessionEVENT_CLOSED) {
    auto *client = reinterpret_cast<hclientContext *>(std::exchange(session->clientData, 0));
    if (!client) return;
    hclientSetSession(client, nullptr);
    hclientDestroy(client);
  }
}

void helpsrvClientNotify(hclientContext *client, int event, browserDialog *window) {
  vsession *session = hclientGetSession(client);
  bool open = session && (session->flags & vsessionFLAG_OPEN);
  if (event == hclientWINDOW_CLOSED) {
    int32_t id = window ? browserGetWindowId(window) : 0;
    if (id != -1 && id != 0 && open) {
      vguard<vsessionStatement, vsessionStatementDestroy> close(vsessionStatementCreate());
      vsessionStatementSetSession(close.get(), session);
      close->flags |= vsessionStatementFREE_AFTER_COMPLETION;
      vsessionStatementSetSignature(close.get(), vhelpprocessGetCloseWindowSignature());
      vsessionStatementSetArguments(close.get(), id);
      vsessionStatementSend(close.release());
    }
    helpsrvCheckIdle();
  } else if (event == hclientDESTROYED) {
    if (open) {
      session->clientData = 0;
      hclientSetSession(client, nullptr);
      // A client whose program is gone (its connection reset, which the
      // server has not read yet) cannot be told: the close is left for the
      // transport to finish when it reads the end, and the context still
      // goes (at shut-down too, where a raise would end the server without
      // its clean-up).
      vexDiscarding([&] { vsessionClose(session); });
    }
    if (!state().idleTimer || !vtimerIsRunning(state().idleTimer)) helpsrvCheckIdle();
  }
}

void helpsrvStandaloneNotify(hclientContext *client, int event, browserDialog *) {
  if (event == hclientWINDOW_CLOSED) {
    bool sharedServes = hclientGetSharedWindow() && hclientOfWindow(hclientGetSharedWindow()) == client;
    if (client->windowCount == 0 && !sharedServes) hclientDestroy(client);
  } else if (event == hclientDESTROYED) {
    if (state().helpOnHelp == client) state().helpOnHelp = nullptr;
  }
  helpsrvCheckIdle();
}
