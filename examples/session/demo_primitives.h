// The primitives of the demo service (examples/session/session_demo.cpp),
// for the service and for the programs that call it: their names and
// signatures, the datatags of their constructed values, the primitives a
// client's own service offers for calls back, and the reference of a
// service in a line of text.
//
// The datatags live in the group "sessionDemo"; the signatures are made on
// first use and live until the process ends.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/vname.h"
#include "runtime/vscrapnative.h"
#include "session/service/vsignature.h"
#include "session/values/vdatatag.h"
#include "session/wire/vblock.h"
#include "session/wire/vrepdef.h"

namespace demo {

enum Primitive : int {
  kEchoInteger,        // (Integer) -> Integer
  kEchoUnsignedShort,  // (UnsignedShort) -> UnsignedShort
  kEchoString,         // (String) -> String
  kEchoRect,           // (Rect: Compound of four Shorts) -> Rect
  kEchoStrings,        // (Array of String) -> Array of String
  kEchoDictionary,     // (Dictionary "Name": String, "Count": Integer) -> the same
  kEchoScrap,          // (Scrap) -> Scrap
  kEchoUnion,          // (Union 1: Integer, 2: String) -> the same
  kFail,               // () raises
  kNull,               // () -> nothing
  kHold,               // () never answered while the service runs
  kCallBack,           // (String) -> nothing; calls the caller's "clientUpper" and reports to its "clientTold"
  kHeapInUse,          // () -> Longlong: the bytes the server's heap holds
  kClientUpper,        // (String) -> String: offered by a client's own service
  kClientTold,         // (String) -> nothing: offered by a client's own service
  kPrimitiveCount
};

inline const char *primitiveName(Primitive primitive) {
  static const char *const names[kPrimitiveCount] = {
      "echoInteger", "echoUnsignedShort", "echoString", "echoRect", "echoStrings",
      "echoDictionary", "echoScrap", "echoUnion", "fail", "null",
      "hold", "callBack", "heapInUse", "clientUpper", "clientTold"};
  return names[primitive];
}

struct Datatags {
  vdatatag *rect;
  vdatatag *strings;
  vdatatag *dictionary;
  vdatatag *choice;
};

inline vdatatag *primitiveDatatag(int kind) { return vdatatagGetPrimitive(kind); }

inline const Datatags &datatags() {
  static Datatags made{};
  if (made.rect) return made;
  vdatatagGroup *group = vdatatagFindGroup(vnameInternLiteral("sessionDemo"));
  if (!group) {
    group = vdatatagCreateGroup();
    vdatatagNameGroup(group, vnameInternLiteral("sessionDemo"));
  }
  auto add = [&](const char *name, vdatatag *datatag) {
    vdatatagAddToGroup(group, vnameInternLiteral(name), datatag);
    return datatag;
  };
  vdatatag *shortTag = primitiveDatatag(vdatatagSHORT);
  vdatatag *rect = vdatatagCreate(vdatatagCOMPOUND);
  vdatatagSetCompoundMembers(rect, shortTag, shortTag, shortTag, shortTag, nullptr);
  vdatatag *strings = vdatatagCreate(vdatatagARRAY);
  vdatatagSetArrayElement(strings, primitiveDatatag(vdatatagSTRING));
  vdatatag *dictionary = vdatatagCreate(vdatatagDICTIONARY);
  vdatatagDictSet(dictionary, vnameInternLiteral("Name"), primitiveDatatag(vdatatagSTRING));
  vdatatagDictSet(dictionary, vnameInternLiteral("Count"), primitiveDatatag(vdatatagINTEGER));
  vdatatag *choice = vdatatagCreate(vdatatagUNION);
  _vdatatagUnionAppend(choice, primitiveDatatag(vdatatagINTEGER), 1);
  _vdatatagUnionAppend(choice, primitiveDatatag(vdatatagSTRING), 2);
  made = {add("Rect", rect), add("Strings", strings), add("Record", dictionary), add("Choice", choice)};
  return made;
}

inline vsignature *signature(Primitive primitive) {
  static vsignature *made[kPrimitiveCount] = {};
  if (made[primitive]) return made[primitive];
  const Datatags &d = datatags();
  vdatatag *integer = primitiveDatatag(vdatatagINTEGER), *string = primitiveDatatag(vdatatagSTRING);
  vdatatag *argument = nullptr, *result = nullptr;
  switch (primitive) {
    case kEchoInteger:
      argument = result = integer;
      break;
    case kEchoUnsignedShort:
      argument = result = primitiveDatatag(vdatatagUNSIGNED_SHORT);
      break;
    case kEchoString:
    case kClientUpper:
      argument = result = string;
      break;
    case kEchoRect:
      argument = result = d.rect;
      break;
    case kEchoStrings:
      argument = result = d.strings;
      break;
    case kEchoDictionary:
      argument = result = d.dictionary;
      break;
    case kEchoScrap:
      argument = result = primitiveDatatag(vdatatagSCRAP);
      break;
    case kEchoUnion:
      argument = result = d.choice;
      break;
    case kCallBack:
    case kClientTold:
      argument = string;
      break;
    case kHeapInUse:
      result = primitiveDatatag(vdatatagLONGLONG);
      break;
    default:
      break;
  }
  vsignature *one = vsignatureCreate();
  vsignatureSetName(one, vnameInternLiteral(primitiveName(primitive)));
  one->result = result;
  vsignatureSetArguments(one, argument, nullptr);
  made[primitive] = one;
  return one;
}

// ---- references as text -------------------------------------------------------------------------

// The wire's self-described dictionary: each entry carries its datatag.
inline vdatatag *encodedDictionary() {
  _vrepdefScrapGetClass();  // makes the group "vrepdef"
  return vdatatagFindInGroup(vdatatagFindGroup(vnameInternLiteral("vrepdef")), vnameInternLiteral("EncodedDictionary"));
}

// The reference's bytes (a self-described dictionary) in hexadecimal.
inline std::string referenceText(vinstance *reference) {
  vblock block{};
  vinstance *wire = vrepdefCreateScrap(&block, encodedDictionary());
  vrepdefEncode(vdelegatorStackOf(reference), wire);
  vinstanceDestroy(wire);
  std::string text;
  static const char digits[] = "0123456789abcdef";
  for (uint32_t i = block.start; i < block.end; ++i) {
    text += digits[block.data[i] >> 4];
    text += digits[block.data[i] & 15];
  }
  vblockDestroy(&block);
  return text;
}

// A new native scrap of the reference written by referenceText.
inline vinstance *referenceFromText(const std::string &text) {
  std::string bytes;
  auto nibble = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes += static_cast<char>(nibble(text[i]) * 16 + nibble(text[i + 1]));
  vblock block{};
  vblockLend(&block, bytes.data(), static_cast<uint32_t>(bytes.size()));
  vinstanceGuard wire(vrepdefCreateScrap(&block, encodedDictionary()));
  vinstanceGuard native(vscrapNativeTypeableCreate());
  vrepdefDecode(wire.get(), vdelegatorStackOf(native.get()));
  return native.release();
}

}  // namespace demo
