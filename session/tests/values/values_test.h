// Helpers shared by the typed-value tests: stacks, native scraps made and
// read back, counted strings, and the exception a body raised.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vclass.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "session/values/varg.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap.h"

namespace valtest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

inline vdatatag *P(int kind) { return vdatatagGetPrimitive(kind); }

inline vdelegatorStack stackOf(vinstance *object) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, object);
  return stack;
}

// The stack positioned on the first object of `cls` along the walk.
inline vdelegatorStack on(vinstance *object, vclass *cls) {
  vdelegatorStack stack = stackOf(object);
  vdelegatorFindClass(&stack, cls);
  return stack;
}

// Calls a slot of the first object of `cls` along the object's walk.
template <int Index, class Fn, class... Arguments>
auto slot(vinstance *object, vclass *cls, vclassSlotId<Index, Fn> id, Arguments... arguments) {
  vdelegatorStack stack = on(object, cls);
  return vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, id)(&stack, arguments...);
}

// A scrap destroyed at the end of the scope.
struct Scrap {
  vinstance *object;
  explicit Scrap(vinstance *held = nullptr) : object(held) {}
  ~Scrap() {
    if (object) vinstanceDestroy(object);
  }
  Scrap(const Scrap &) = delete;
  Scrap &operator=(const Scrap &) = delete;
  vinstance *get() const { return object; }
  vinstance *release() {
    vinstance *handed = object;
    object = nullptr;
    return handed;
  }
  vdelegatorStack stack() const { return stackOf(object); }
};

// A datatag made by vdatatagCreate, destroyed at the end of the scope.
struct Datatag {
  vdatatag *datatag;
  explicit Datatag(int kind) : datatag(vdatatagCreate(kind)) {}
  ~Datatag() {
    if (datatag) vdatatagDestroy(datatag);
  }
  Datatag(const Datatag &) = delete;
  Datatag &operator=(const Datatag &) = delete;
  operator vdatatag *() const { return datatag; }
  vdatatag *operator->() const { return datatag; }
};

// A Compound datatag of the given members.
struct Compound : Datatag {
  template <class... Members>
  explicit Compound(Members... members) : Datatag(vdatatagCOMPOUND) {
    vdatatagSetCompoundMembers(datatag, members..., nullptr);
  }
};

// A counted string of the text (freed with vstrDestroy).
inline vstr *counted(const char *text) { return vstrFromScribe(vscribeLiteral(text), nullptr); }

// A counted string destroyed at the end of the scope.
struct Text {
  vstr *text;
  explicit Text(const char *characters) : text(counted(characters)) {}
  explicit Text(vstr *owned = nullptr) : text(owned) {}
  ~Text() { vstrDestroy(text); }
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
};

inline vinstance *nativeInteger(int32_t value) {
  vinstance *object = vinstanceCreate(vscrapNativeInteger());
  slot(object, vscrapGetIntegerClass(), vscrapIntegerSLOT_SET, value);
  return object;
}

inline vinstance *nativeString(const char *text) { return vscrapNativeStringCreate(vscribeLiteral(text)); }

inline vinstance *nativeFloat(double value) {
  vinstance *object = vinstanceCreate(vscrapNativeFloat());
  slot(object, vscrapGetFloatClass(), vscrapFloatSLOT_SET, value);
  return object;
}

inline vinstance *nativeCharacter(int value) {
  vinstance *object = vinstanceCreate(vscrapNativeCharacter());
  slot(object, vscrapGetCharacterClass(), vscrapCharacterSLOT_SET, value);
  return object;
}

// A native array of the given items (taken).
template <class... Items>
vinstance *nativeArray(Items... items) {
  vinstance *array = vscrapNativeArrayCreate();
  uint32_t i = 0;
  vscrapArraySetCount(stackOf(array), sizeof...(items));
  ((vscrapArraySetAt(stackOf(array), i++, items)), ...);
  return array;
}

// A native dictionary: the pairs (name, item taken).
inline vinstance *nativeDictionary() { return vinstanceCreate(vscrapNativeDictionary()); }
inline void put(vinstance *dictionary, const char *name, vinstance *item) {
  slot(dictionary, vscrapGetDictionaryClass(), vscrapDictionarySLOT_SET, N(name), item);
}

// The values a scrap stands for, through references and delegates.
inline int32_t integerOf(vinstance *object) { return slot(object, vscrapGetIntegerClass(), vscrapIntegerSLOT_GET); }
inline double floatOf(vinstance *object) { return slot(object, vscrapGetFloatClass(), vscrapFloatSLOT_GET); }
inline std::string stringOf(vinstance *object) { return drain(vscrapStringGet(stackOf(object))); }

// What printing the scrap writes.
inline std::string printed(vinstance *object) {
  return printedOn([&](vdebugStream *stream) { vscrapPrint(stackOf(object), stream); });
}

// The record of the exception `body` raised (class, message and the
// datatag exceptions' argument), discarded afterwards.
struct Raised {
  const vexClass *cls = nullptr;
  std::string message;
  const void *argument = nullptr;
};

template <class Body>
Raised raisedRecord(Body body) {
  Raised got;
  vexWITH_HANDLING { body(); }
  vexON_EXCEPTION {
    vexException *exception = vexGetCurrentException();
    got.cls = exception->exClass;
    got.message = exception->message ? exception->message : "";
    if (vexClassIsSubclass(exception->exClass, &vdatatagMismatchedClass) ||
        vexClassIsSubclass(exception->exClass, &vdatatagIncompleteClass) ||
        vexClassIsSubclass(exception->exClass, &vdatatagUnknownClass))
      got.argument = reinterpret_cast<vdatatagException *>(exception)->argument;
    vexDISCARD();
  }
  vexEND_HANDLING;
  return got;
}

// Converts `from` into `to` (both stay the caller's).
inline void convert(vinstance *from, vinstance *to) { vscrapConvert(stackOf(from), stackOf(to)); }

}  // namespace valtest
