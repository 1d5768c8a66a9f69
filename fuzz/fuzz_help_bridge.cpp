// Drives the help-window bridge from the input in one process, without a
// server: proxies made and destroyed (the shared window among them, some
// destroying themselves from their notify function), their requests, and
// what the server side does to the requests sent: replies with any result
// flags or of the wrong type, error replies, requests never sent, "Close
// Window" calls with any id, and the session lost or closed at any step.
// Requests go out on a session of the target's own that keeps them instead
// of sending them; replies and calls come in through the client module's
// callbacks, as from a real session.
//
// A model of the status codes says what every proxy must be notified, in
// order: the whole sequence of (window id, code) notifications is checked
// after each step.
// fuzz-links: nembra_window
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/byte_reader.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vstr.h"
#include "session/help/vhelpclient.h"
#include "session/help/vhelpclient_testing.h"
#include "session/help/vhelpprocess.h"
#include "session/service/vservice.h"
#include "session/service/vsession.h"
#include "session/service/vstatement.h"
#include "session/values/vdatatagscrap.h"
#include "window/app/vhelp.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "fuzz_help_bridge: %s\n", what);
  std::abort();
}

void check(bool holds, const char *what) {
  if (!holds) fail(what);
}

enum Kind { kOpenFile, kClose, kToc, kKeyword, kContexts, kShutdown };

using Note = std::pair<int32_t, int>;  // window id, code

// ---- what the bridge does ------------------------------------------------------------------

std::vector<Note> &heard() {
  static auto *all = new std::vector<Note>;
  return *all;
}

// The requests the bridge sent, in order.
std::vector<vsessionStatement *> &sent() {
  static auto *all = new std::vector<vsessionStatement *>;
  return *all;
}

void keepStatement(vsession *, vsessionStatement *statement) { sent().push_back(statement); }

vclass *sessionClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vsessionGetClass, 0, 0, "fuzzHelpSession",
                         vclassSlot(vsessionSLOT_SEND, keepStatement));
}

int32_t idOf(vhelpRoot *window) { return reinterpret_cast<vhelpNembraWindow *>(window)->id; }

void hear(vhelpRoot *window, vhelpNotifyCode code) { heard().push_back({idOf(window), code}); }
void hearAndGo(vhelpRoot *window, vhelpNotifyCode code) {
  hear(window, code);
  vhelpDestroy(window);
}

// ---- the model -------------------------------------------------------------------------------

struct Proxy {
  vhelpRoot *window;
  bool shown;
  bool selfDestroying;
};

struct Pending {
  int32_t id;
  Kind kind;
};

struct Model {
  std::map<int32_t, Proxy> proxies;  // by id
  std::vector<Pending> pending;      // parallel to sent()
  std::vector<Note> expected;
  vsession *session = nullptr;  // the client's, or null
};

Model &model() {
  static auto *m = new Model;
  return *m;
}

// A notification the model expects; a self-destroying proxy goes with its
// first one (sending "Close Window" when shown).
void destroyed(int32_t id);
void expect(int32_t id, int code) {
  Model &m = model();
  auto found = m.proxies.find(id);
  if (found == m.proxies.end()) return;
  m.expected.push_back({id, code});
  if (found->second.selfDestroying) destroyed(id);
}

// A request of the kind: with the session it waits, without one it
// notifies -11 (nothing to start here: no server program can be found).
void requested(int32_t id, Kind kind) {
  Model &m = model();
  if (m.session) {
    m.pending.push_back({id, kind});
  } else if (kind != kShutdown) {
    expect(id, vhelpNOTIFY_NO_SERVER);
  }
}

void destroyed(int32_t id) {
  Model &m = model();
  Proxy proxy = m.proxies[id];
  m.proxies.erase(id);
  // The bridge closes the server's window, but nobody hears of it.
  if (proxy.shown && m.session) m.pending.push_back({id, kClose});
}

void checkHeard() { check(heard() == model().expected, "the notifications differ from the model's"); }

// ---- steps -------------------------------------------------------------------------------------

vstr *counted(const char *text) { return vstrFromScribe(vscribeString(text), nullptr); }

void makeProxy(ByteReader &in) {
  Model &m = model();
  if (m.proxies.size() >= 12) return;
  uint8_t how = in.byte();
  vhelpRoot *window = nullptr;
  if (how & 1) {
    window = vhelpGetDefaultWindow();
    if (m.proxies.count(-1)) return;  // made once
    check(idOf(window) == -1, "the shared window's id is not -1");
  } else {
    window = reinterpret_cast<vhelpRoot *>(vinstanceCreate(vhelpNembraGetClass()));
    int32_t id = idOf(window);
    check(id > 0 && !m.proxies.count(id), "a proxy got an id in use, 0 or a negative one");
  }
  bool self = how & 2;
  vhelpSetNotify(window, self ? hearAndGo : hear);
  m.proxies[idOf(window)] = {window, false, self};
}

Proxy *pickProxy(ByteReader &in) {
  Model &m = model();
  if (m.proxies.empty()) return nullptr;
  auto at = m.proxies.begin();
  std::advance(at, in.byte() % m.proxies.size());
  return &at->second;
}

void destroyProxy(ByteReader &in) {
  Proxy *proxy = pickProxy(in);
  if (!proxy) return;
  vhelpRoot *window = proxy->window;
  destroyed(idOf(window));
  vhelpDestroy(window);
}

void ask(ByteReader &in) {
  Proxy *proxy = pickProxy(in);
  if (!proxy) return;
  vhelpRoot *window = proxy->window;
  int32_t id = idOf(window);
  auto kind = static_cast<Kind>(in.byte() % 6);
  vrect rect{1, 2, 3, 4};
  // The model first: a notify function may destroy the proxy meanwhile.
  requested(id, kind);
  switch (kind) {
    case kOpenFile: {
      vstrGuard path(counted("guide.vhd"));
      vhelpOpenFile(window, path.get(), 1, &rect);
      break;
    }
    case kClose:
      vhelpClose(window);
      break;
    case kToc:
      vhelpOpenTOC(window, nullptr);
      break;
    case kKeyword:
      vhelpSwitchKeywordScribe(window, vscribeLiteral("index"), &rect);
      break;
    case kContexts:
      vhelpSwitchContextScribe(window, vscribeLiteral("intro"), nullptr);
      break;
    case kShutdown:
      vhelpShutdownServer(window);
      break;
  }
}

int successOf(Kind kind) {
  return kind == kKeyword ? vhelpNOTIFY_KEYWORD : kind == kContexts ? vhelpNOTIFY_CONTEXTS : vhelpNOTIFY_FILE;
}

bool hasResult(Kind kind) { return kind == kOpenFile || kind == kKeyword || kind == kContexts; }

// What the model expects of a completion with the status (and, for status
// 0, the result flags or a result of the wrong type).
void modelCompletion(const Pending &request, vsessionStatementStatus status, bool wrongType, uint16_t flags) {
  Model &m = model();
  int32_t id = request.id;
  if (status == vsessionSTATUS_ERROR || (status == vsessionSTATUS_RESULT && wrongType && hasResult(request.kind))) {
    expect(id, vhelpNOTIFY_ERROR);
  } else if (status != vsessionSTATUS_RESULT) {
    expect(id, vhelpNOTIFY_FAILED);
  } else if (request.kind == kToc) {
    expect(id, vhelpNOTIFY_TOC);
  } else if (hasResult(request.kind)) {
    if (flags & vhelpRESULT_SHOWN) {
      if (m.proxies.count(id)) m.proxies[id].shown = true;
      expect(id, vhelpNOTIFY_SHOWN);
    }
    expect(id, (flags & vhelpRESULT_SUCCEEDED) ? successOf(request.kind) : vhelpNOTIFY_FAILED);
  }
}

// Completes the sent request at `index`.
void complete(size_t index, vsessionStatementStatus status, bool wrongType, uint16_t flags) {
  vsessionStatement *statement = sent()[index];
  Pending request = model().pending[index];
  sent().erase(sent().begin() + static_cast<long>(index));
  model().pending.erase(model().pending.begin() + static_cast<long>(index));
  if (status == vsessionSTATUS_RESULT) {
    vstrGuard text(counted("no flags"));
    statement->result = wrongType ? vdatatagCreateValueScrap(vdatatagGetPrimitive(vdatatagSTRING), text.get())
                                  : vdatatagCreateValueScrap(vdatatagGetPrimitive(vdatatagUNSIGNED_SHORT), flags);
  }
  modelCompletion(request, status, wrongType, flags);
  vsessionStatementComplete(statement, &status);
}

void answer(ByteReader &in) {
  if (sent().empty()) return;
  size_t index = in.byte() % sent().size();
  uint8_t how = in.byte();
  uint16_t flags = static_cast<uint16_t>(in.byte() | in.byte() << 8);
  static const vsessionStatementStatus kStatuses[] = {vsessionSTATUS_RESULT, vsessionSTATUS_RESULT,
                                                      vsessionSTATUS_ERROR, vsessionSTATUS_NOT_SENT};
  vsessionStatementStatus status = kStatuses[how & 3];
  complete(index, status, (how & 4) != 0, flags);
}

// The server's "Close Window" with an id of a proxy or any other.
void closeFromServer(ByteReader &in) {
  Model &m = model();
  if (!m.session) return;
  int32_t id = 0;
  if (Proxy *proxy = (in.byte() & 1) ? pickProxy(in) : nullptr) {
    id = idOf(proxy->window);
  } else {
    for (int i = 0; i < 4; ++i) id = static_cast<int32_t>(static_cast<uint32_t>(id) << 8 | in.byte());
  }
  vguard<vsessionStatement, vsessionStatementDestroy> call(vsessionStatementCreate());
  vsessionStatementSetSignature(call.get(), vhelpprocessGetCloseWindowSignature());
  vsessionStatementSetArguments(call.get(), id);
  vguard<vservicePrimitive, vservicePrimitiveDestroy> primitive(vservicePrimitiveCreate());
  primitive->signature = vhelpprocessGetCloseWindowSignature();
  if (m.proxies.count(id)) {
    m.proxies[id].shown = false;
    expect(id, vhelpNOTIFY_CLOSED);
  }
  check(_vhelpNembraCloseWindowPrimitive(primitive.get(), m.session, call->arguments) == nullptr,
        "Close Window answered a result");
}

// The session lost (event 1 or 2): the client forgets it, and what was
// sent on it completes with status 1 or 2.
void loseSession(ByteReader &in) {
  Model &m = model();
  if (!m.session) return;
  int event = (in.byte() & 1) ? vsessionEVENT_OPEN_FAILED : vsessionEVENT_CLOSED;
  vsession *session = std::exchange(m.session, nullptr);
  _vhelpNembraSessionNotify(session, &event);
  check(vhelpclientCurrentSession() == nullptr, "the client kept a session that was lost");
  while (!sent().empty())
    complete(0, event == vsessionEVENT_OPEN_FAILED ? vsessionSTATUS_NOT_SENT : vsessionSTATUS_LOST, false, 0);
  vsessionDestroy(session);
}

void openSession() {
  Model &m = model();
  if (m.session) return;
  m.session = reinterpret_cast<vsession *>(vinstanceCreate(sessionClass()));
  m.session->notify = _vhelpNembraSessionNotify;
  _vhelpclientUseSession(m.session);
}

// ---- the run ------------------------------------------------------------------------------------

void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  // No server program to start, and a home whose reference file is a
  // folder: a file that may not be read stays, and keeps the client from
  // starting a server (which takes a program start each time), so a
  // request without a session notifies -11 at once.
  char folder[] = "/tmp/fuzzhelpXXXXXX";
  if (!mkdtemp(folder)) fail("no scratch folder");
  setenv("HOME", folder, 1);
  setenv("PATH", folder, 1);
  if (mkdir((std::string(folder) + "/vmarlok.tmp").c_str(), 0700) != 0) fail("no folder in place of the file");
  vhelpNembraGetClass();
}

// Ends the input's run: every request completes as lost, the session goes
// and the proxies left are destroyed.
void finish() {
  Model &m = model();
  while (!sent().empty()) complete(0, vsessionSTATUS_LOST, false, 0);
  while (!m.proxies.empty()) {
    vhelpRoot *window = m.proxies.begin()->second.window;
    destroyed(idOf(window));
    vhelpDestroy(window);
    while (!sent().empty()) complete(0, vsessionSTATUS_LOST, false, 0);
  }
  if (m.session) {
    int event = vsessionEVENT_CLOSED;
    vsession *session = std::exchange(m.session, nullptr);
    _vhelpNembraSessionNotify(session, &event);
    vsessionDestroy(session);
  }
  checkHeard();
  heard().clear();
  m.expected.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startOnce();
  ByteReader in{data, size};
  while (in.more()) {
    switch (in.byte() % 8) {
      case 0:
      case 1:
        makeProxy(in);
        break;
      case 2:
        destroyProxy(in);
        break;
      case 3:
        ask(in);
        break;
      case 4:
        answer(in);
        break;
      case 5:
        closeFromServer(in);
        break;
      case 6:
        loseSession(in);
        break;
      case 7:
        openSession();
        break;
    }
    checkHeard();
  }
  finish();
  return 0;
}
