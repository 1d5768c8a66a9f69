// Handlers of the six help primitives that record what they are asked, one
// line each, and a session callback that keeps a client context per
// session: what the help stub (helpstub.cpp beside this file) serves, and
// what the help tests serve in their own process.
//
// The lines, fields separated by one blank, texts in double quotes, a
// rectangle as x y width height:
//   opened                                        a session opened
//   client info <version> "<name>" "<directory>" "<document set>"
//   open file "<path>" <flags> <rect> -> <outcome>
//   close window <id>
//   open toc <id> <rect>
//   switch keyword <id> "<keyword>" <rect> -> <outcome>
//   switch nested contexts <id> <count> "<name>"... <rect> -> <outcome>
//   closed                                        a session closed
// "Client Info" records into the session's client context, and every line
// of a handler ends with the client the context names ("for <name>"; "for
// nobody" before "Client Info"). The outcomes: Open File the flags plus the
// width, the others the window id plus the width (plus the count of names),
// all modulo 65536. "Open File" of the path "fail" raises instead, so
// clients see an error reply; of the path "die" it calls the dying hook
// when one is set (the stub ends there, without a reply). "Switch Keyword"
// of the keyword "close <id>" first calls the client's "Close Window" with
// that id on the asking session, then answers as any keyword.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vrect.h"
#include "runtime/vstr.h"
#include "session/help/vhelpprocess.h"
#include "session/service/vservice.h"
#include "session/service/vstatement.h"

namespace helprecorder {

// Where the lines go.
using Sink = void (*)(const std::string &line);
inline Sink &sink() {
  static Sink current = nullptr;
  return current;
}

// Called by "Open File" of the path "die"; null: "die" is a path as any.
using Dying = void (*)(void);
inline Dying &dying() {
  static Dying current = nullptr;
  return current;
}

// What "Client Info" told the server about the client of a session.
struct ClientContext {
  int32_t version = 0;
  std::string name, directory, documentSet;
};

// The contexts of the sessions open now (the service destroys its sessions
// at shut-down without a notification: freeContexts frees what is left).
inline std::vector<ClientContext *> &contexts() {
  static auto *all = new std::vector<ClientContext *>;
  return *all;
}

inline void freeContexts() {
  for (ClientContext *context : contexts()) delete context;
  contexts().clear();
}

inline void emit(const std::string &line) {
  if (sink()) sink()(line);
}

// A handler's line, with the client its session's context names.
inline void record(vsession *session, const std::string &line) {
  auto *context = reinterpret_cast<ClientContext *>(session->clientData);
  emit(line + " for " + (context && !context->name.empty() ? context->name : std::string("nobody")));
}

inline std::string quoted(const vstr *text) { return "\"" + std::string(text ? text : "") + "\""; }

inline std::string rectText(const vrect &rect) {
  return std::to_string(rect.x) + " " + std::to_string(rect.y) + " " + std::to_string(rect.width) + " " +
         std::to_string(rect.height);
}

// Unpacks the arguments into the locations. When decoding fails part way,
// the strings it made so far are freed (the cells it did not reach are
// null) and the exception passes on.
template <class... Locations>
void unpack(vservicePrimitive *primitive, vinstance *arguments, std::initializer_list<vstr **> strings,
            Locations... locations) {
  try {
    vservicePrimitiveGetArguments(primitive, arguments, locations...);
  } catch (...) {
    for (vstr **text : strings) vstrDestroy(*text);
    throw;
  }
}

inline uint16_t outcomeOf(long value) { return static_cast<uint16_t>(value & 0xFFFF); }

inline vinstance *openFile(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  vstr *path = nullptr;
  int32_t flags = 0;
  vrect rect{};
  unpack(primitive, arguments, {&path}, &path, &flags, &rect);
  vstrGuard held(path);
  if (std::strcmp(path, "fail") == 0)
    _vexGenerate(&vexArgClass, vexSetMessage, "The help stub fails on purpose", vexEND);
  if (std::strcmp(path, "die") == 0 && dying()) dying()();
  uint16_t outcome = outcomeOf(static_cast<long>(flags) + rect.width);
  record(session, "open file " + quoted(path) + " " + std::to_string(flags) + " " + rectText(rect) + " -> " +
                      std::to_string(outcome));
  return vservicePrimitiveReturnResult(primitive, session, outcome);
}

// Calls the client's "Close Window" with the id on the session; the
// statement frees itself once done.
inline void closeClientWindow(vsession *session, long window) {
  vsessionStatement *close = vsessionStatementCreate();
  close->flags |= vsessionStatementFREE_AFTER_COMPLETION;
  try {
    vsessionStatementSetSession(close, session);
    vsessionStatementSetSignature(close, vhelpprocessGetCloseWindowSignature());
    vsessionStatementSetArguments(close, static_cast<int32_t>(window));
  } catch (...) {
    vsessionStatementDestroy(close);
    throw;
  }
  vsessionStatementSend(close);
}

inline vinstance *closeWindow(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t window = 0;
  vservicePrimitiveGetArguments(primitive, arguments, &window);
  record(session, "close window " + std::to_string(window));
  return nullptr;
}

inline vinstance *openTOC(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t window = 0;
  vrect rect{};
  vservicePrimitiveGetArguments(primitive, arguments, &window, &rect);
  record(session, "open toc " + std::to_string(window) + " " + rectText(rect));
  return nullptr;
}

inline vinstance *switchKeyword(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t window = 0;
  vstr *keyword = nullptr;
  vrect rect{};
  unpack(primitive, arguments, {&keyword}, &window, &keyword, &rect);
  vstrGuard held(keyword);
  if (std::strncmp(keyword, "close ", 6) == 0) closeClientWindow(session, std::strtol(keyword + 6, nullptr, 10));
  uint16_t outcome = outcomeOf(static_cast<long>(window) + rect.width);
  record(session, "switch keyword " + std::to_string(window) + " " + quoted(keyword) + " " + rectText(rect) +
                      " -> " + std::to_string(outcome));
  return vservicePrimitiveReturnResult(primitive, session, outcome);
}

inline vinstance *switchNestedContexts(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t window = 0, count = 0;
  vstr **names = nullptr;
  vrect rect{};
  auto release = [&] {
    for (int32_t i = 0; names && i < count; ++i) vstrDestroy(names[i]);
    vmemFree(names);
  };
  std::string line;
  uint16_t outcome = 0;
  try {
    vservicePrimitiveGetArguments(primitive, arguments, &window, &count, &names, &rect);
    outcome = outcomeOf(static_cast<long>(window) + count + rect.width);
    line = "switch nested contexts " + std::to_string(window) + " " + std::to_string(count);
    for (int32_t i = 0; i < count; ++i) line += " " + quoted(names[i]);
    line += " " + rectText(rect) + " -> " + std::to_string(outcome);
  } catch (...) {
    release();
    throw;
  }
  release();
  record(session, line);
  return vservicePrimitiveReturnResult(primitive, session, outcome);
}

inline vinstance *clientInfo(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t version = 0;
  vstr *name = nullptr, *directory = nullptr, *documentSet = nullptr;
  unpack(primitive, arguments, {&name, &directory, &documentSet}, &version, &name, &directory, &documentSet);
  vstrGuard heldName(name), heldDirectory(directory), heldDocumentSet(documentSet);
  if (auto *context = reinterpret_cast<ClientContext *>(session->clientData)) {
    context->version = version;
    context->name = name;
    context->directory = directory;
    context->documentSet = documentSet;
  }
  record(session, "client info " + std::to_string(version) + " " + quoted(name) + " " + quoted(directory) + " " +
                      quoted(documentSet));
  return nullptr;
}

// Event 0 makes the session's client context, event 2 destroys it.
inline void sessionNotify(vsession *session, int *event) {
  if (*event == vsessionEVENT_OPENED) {
    auto *context = new ClientContext;
    contexts().push_back(context);
    session->clientData = reinterpret_cast<vword>(context);
    emit("opened");
  } else if (*event == vsessionEVENT_CLOSED) {
    auto *context = reinterpret_cast<ClientContext *>(std::exchange(session->clientData, 0));
    std::erase(contexts(), context);
    delete context;
    emit("closed");
  }
}

inline const vhelpprocessServerHooks &hooks() {
  static const vhelpprocessServerHooks all = {openFile,             closeWindow, openTOC, switchKeyword,
                                              switchNestedContexts, clientInfo,  sessionNotify};
  return all;
}

}  // namespace helprecorder
