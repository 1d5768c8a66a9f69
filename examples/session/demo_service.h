// The demo service's echo primitives: handlers that unpack their
// arguments, free what they unpacked (also what a decoding that failed part
// way left) and answer the same value; one that raises and one that
// answers nothing. The demo program serves them, and the session fuzz
// target feeds arbitrary requests to them.
#pragma once

#include <cstdint>

#include "examples/session/demo_primitives.h"
#include "runtime/vdict.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vrect.h"
#include "runtime/vstr.h"
#include "session/service/vservice.h"

namespace demo {

inline vinstance *echoInteger(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t value = 0;
  vservicePrimitiveGetArguments(primitive, arguments, &value);
  return vservicePrimitiveReturnResult(primitive, session, value);
}

inline vinstance *echoUnsignedShort(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  uint16_t value = 0;
  vservicePrimitiveGetArguments(primitive, arguments, &value);
  return vservicePrimitiveReturnResult(primitive, session, value);
}

// The one String argument, as a new counted string the caller frees.
inline vstr *takeString(vservicePrimitive *primitive, vinstance *arguments) {
  vstr *text = nullptr;
  try {
    vservicePrimitiveGetArguments(primitive, arguments, &text);
  } catch (...) {
    vstrDestroy(text);
    throw;
  }
  return text;
}

inline vinstance *echoString(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  vstrGuard text(takeString(primitive, arguments));
  return vservicePrimitiveReturnResult(primitive, session, text.get());
}

inline vinstance *echoRect(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  vrect rect{};
  vservicePrimitiveGetArguments(primitive, arguments, &rect);
  return vservicePrimitiveReturnResult(primitive, session, &rect);
}

// Frees an Array of String as its out-locations hold it: also the cells a
// failed decoding left (cleared where it did not write).
inline void freeStrings(int32_t count, vstr **items) {
  for (int32_t i = 0; i < count; ++i) vstrDestroy(items[i]);
  vmemFree(items);
}

inline vinstance *echoStrings(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t count = 0;
  vstr **items = nullptr;
  vinstance *result = nullptr;
  try {
    vservicePrimitiveGetArguments(primitive, arguments, &count, &items);
    result = vservicePrimitiveReturnResult(primitive, session, count, items);
  } catch (...) {
    freeStrings(count, items);
    throw;
  }
  freeStrings(count, items);
  return result;
}

// Frees a decoded record: its "Name" string is the decoder's.
inline void freeRecord(vdict *entries) {
  if (!entries->keys) return;
  vstrDestroy(static_cast<vstr *>(const_cast<void *>(vdictGet(entries, vnameInternLiteral("Name")))));
  vdictDestroy(entries);
}

inline vinstance *echoDictionary(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  vdict entries{};
  vguard<vdict, freeRecord> held(&entries);
  vservicePrimitiveGetArguments(primitive, arguments, &entries);
  return vservicePrimitiveReturnResult(primitive, session, &entries);
}

inline vinstance *echoScrap(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  vinstance *value = nullptr;
  try {
    vservicePrimitiveGetArguments(primitive, arguments, &value);
  } catch (...) {
    if (value) vinstanceDestroy(value);
    throw;
  }
  vinstanceGuard held(value);
  return vservicePrimitiveReturnResult(primitive, session, value);
}

inline vinstance *echoUnion(vservicePrimitive *primitive, vsession *session, vinstance *arguments) {
  int32_t selector = 0;
  union {
    int32_t integer;
    vstr *string;
  } member{};
  member.string = nullptr;
  vinstance *result = nullptr;
  try {
    vservicePrimitiveGetArguments(primitive, arguments, &selector, &member);
    result = vservicePrimitiveReturnResult(primitive, session, selector, &member);
  } catch (...) {
    if (selector == 2) vstrDestroy(member.string);
    throw;
  }
  if (selector == 2) vstrDestroy(member.string);
  return result;
}

inline vinstance *fail(vservicePrimitive *, vsession *, vinstance *) {
  _vexGenerate(&vexArgClass, vexSetMessage, "The demo primitive fails on purpose", vexEND);
}

inline vinstance *nothing(vservicePrimitive *, vsession *, vinstance *) { return nullptr; }

// Adds the echo primitives, "fail" and "null" to the service.
inline void addEchoPrimitives(vservice *service) {
  struct Entry {
    Primitive primitive;
    vservicePrimitiveHandler handler;
  };
  static const Entry entries[] = {
      {kEchoInteger, echoInteger}, {kEchoUnsignedShort, echoUnsignedShort}, {kEchoString, echoString},
      {kEchoRect, echoRect},       {kEchoStrings, echoStrings},             {kEchoDictionary, echoDictionary},
      {kEchoScrap, echoScrap},     {kEchoUnion, echoUnion},                 {kFail, fail},
      {kNull, nothing}};
  for (const Entry &entry : entries) {
    vservicePrimitive *primitive = vservicePrimitiveCreate();
    primitive->signature = signature(entry.primitive);
    primitive->handler = entry.handler;
    vserviceAddPrimitive(service, primitive);
  }
}

}  // namespace demo
