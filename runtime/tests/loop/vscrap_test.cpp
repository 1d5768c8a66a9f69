// Scraps: the class tree and its kinds, conversion between kinds (through
// delegates, references and typeable holders), printing, ownership of what
// gets hand out and sets take, and the two scrap exceptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vclass.h"
#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vfixed.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"

namespace {

// ---- storages the tests keep values in ----------------------------------------------

// One record for every scalar storage; each class uses its own field.
struct TestScalar {
  // Must stay the first member: scalarOf turns a vinstance pointer into a TestScalar pointer by a
  // bare cast, which holds only if the object header sits at offset 0.
  vdelegator delegator;
  int32_t number;  // boolean, character (as set was given it), fixed, integer
  double real;
  const vname *tag;
  vstr *text;  // owned; null is the empty string
};

// An unchecked cast, valid only for instances whose class has TestScalar as its instance size:
// those of storageClass, or of a copy of such a class.
TestScalar *scalarOf(vinstance *object) { return reinterpret_cast<TestScalar *>(object); }
// The slots get a stack rather than an object. Its current entry is the storage itself, even when
// the walk went through a reference or holder to reach it.
TestScalar *selfOf(vdelegatorStack *self) { return scalarOf(vdelegatorStackCurrent(self)); }

// The values index kKindNames and storageClasses, and the loops run from 0 to kKindCount, so
// kKindCount has to stay last and a new kind needs a name at the same position.
enum Kind { kBoolean, kCharacter, kFixed, kInteger, kFloat, kString, kTag, kKindCount };
const char *const kKindNames[kKindCount] = {"boolean", "character", "fixed", "integer", "float", "string", "tag"};

// Maps an index to the abstract class of that kind, not to the storage built on it. The default
// branch serves kTag.
vclass *kindClass(int kind) {
  switch (kind) {
    case kBoolean: return vscrapGetBooleanClass();
    case kCharacter: return vscrapGetCharacterClass();
    case kFixed: return vscrapGetFixedClass();
    case kInteger: return vscrapGetIntegerClass();
    case kFloat: return vscrapGetFloatClass();
    case kString: return vscrapGetStringClass();
    default: return vscrapGetTagClass();
  }
}

// Sets the state that makeEmpty promises. The null text matters most: scalarDestroy and setText
// both read the old pointer, so it must be defined before either runs.
void scalarInit(vinstance *object) {
  TestScalar *scalar = scalarOf(object);
  scalar->number = 0;
  scalar->real = 0;
  scalar->tag = nullptr;
  scalar->text = nullptr;
}

// Frees the text, then the record. The test classes derive from kind classes
// whose destroy returns the memory to the pool.
void scalarDestroy(vinstance *object) {
  vstrDestroy(scalarOf(object)->text);
  scalarOf(object)->text = nullptr;
  // The inherited destroy is taken from vscrapConvertible, an ancestor common to the scalar kinds,
  // so one function serves them all. Looking the slot up in the object's own class would find
  // scalarDestroy again and recurse.
  vclassGetSlot(vscrapGetConvertibleClass(), vinstanceSLOT_DESTROY)(object);
}

// Stores the value untouched for boolean, fixed and integer alike. A boolean 2 stays 2 instead of
// becoming 1, so a test can see exactly what a conversion handed over.
void setNumber(vdelegatorStack *self, int32_t value) { selfOf(self)->number = value; }
int32_t getNumber(vdelegatorStack *self) { return selfOf(self)->number; }
// Keeps the whole int, not only its low byte, so a sign-extended argument would show up in number
// as -23 instead of 0xE9.
void setCharacter(vdelegatorStack *self, int value) { selfOf(self)->number = value; }
// Answers the stored character sign-extended, as a storage of signed
// characters would: copyTo must hand on only its low 8 bits.
int getCharacter(vdelegatorStack *self) { return static_cast<signed char>(selfOf(self)->number & 0xFF); }
void setReal(vdelegatorStack *self, double value) { selfOf(self)->real = value; }
double getReal(vdelegatorStack *self) { return selfOf(self)->real; }
// Keeps the bare pointer. The tests pass interned names, and scalarDestroy frees no tag.
void setTag(vdelegatorStack *self, const vname *tag) { selfOf(self)->tag = tag; }
const vname *getTag(vdelegatorStack *self) { return selfOf(self)->tag; }
// Consumes the scribe and hands the old text to vstrFromScribe along with it. The field must take
// the returned pointer, and the old one must not be used afterwards.
void setText(vdelegatorStack *self, vscribe *text) {
  TestScalar *scalar = selfOf(self);
  scalar->text = vstrFromScribe(text, scalar->text);
}
// A scribe over the stored characters; the storage keeps its text.
vscribe *getText(vdelegatorStack *self) {
  // A null text stands for the empty string, so it is replaced by "" with length 0 before the
  // scribe is made.
  const vstr *text = selfOf(self)->text;
  return vscribeSized(text ? text : "", text ? vstrLength(text) : 0);
}

// Filled on demand by storageClass and shared by the tests of this program. A test that wants to
// change a slot has to work on a copy, or later tests would see the change.
vclass *storageClasses[kKindCount];

// The in-memory storage of a kind, registered as "scrapTest" + the kind.
vclass *storageClass(int kind) {
  // Building the class a second time would register a second class under the same global name, so
  // a built one is handed out again.
  if (storageClasses[kind]) return storageClasses[kind];
  // One record size fits whichever kind is the superclass: the table in the ScrapClasses test
  // checks that the scalar kinds all have vscrapSCALAR_RECORD_SIZE.
  vclass *cls = vclassSpawn(kindClass(kind), vscrapSCALAR_RECORD_SIZE);
  // Instances must be large enough for the fields that scalarInit writes, which lie beyond the
  // plain delegator.
  vclassSetInstanceSize(cls, sizeof(TestScalar));
  vclassSetGlobalName(cls, vscribeString((std::string("scrapTest ") + kKindNames[kind]).c_str()));
  vclassSetSlot(cls, vinstanceSLOT_INIT, scalarInit);
  vclassSetSlot(cls, vinstanceSLOT_DESTROY, scalarDestroy);
  // Only the set and get slots differ by kind. Printing, import and copyTo stay inherited, and
  // those are what the tests exercise through these two accessors.
  switch (kind) {
    case kBoolean:
      vclassSetSlot(cls, vscrapBooleanSLOT_SET, setNumber);
      vclassSetSlot(cls, vscrapBooleanSLOT_GET, getNumber);
      break;
    case kCharacter:
      vclassSetSlot(cls, vscrapCharacterSLOT_SET, setCharacter);
      vclassSetSlot(cls, vscrapCharacterSLOT_GET, getCharacter);
      break;
    case kFixed:
      vclassSetSlot(cls, vscrapFixedSLOT_SET, setNumber);
      vclassSetSlot(cls, vscrapFixedSLOT_GET, getNumber);
      break;
    case kInteger:
      vclassSetSlot(cls, vscrapIntegerSLOT_SET, setNumber);
      vclassSetSlot(cls, vscrapIntegerSLOT_GET, getNumber);
      break;
    case kFloat:
      vclassSetSlot(cls, vscrapFloatSLOT_SET, setReal);
      vclassSetSlot(cls, vscrapFloatSLOT_GET, getReal);
      break;
    case kString:
      vclassSetSlot(cls, vscrapStringSLOT_SET, setText);
      vclassSetSlot(cls, vscrapStringSLOT_GET, getText);
      break;
    default:
      vclassSetSlot(cls, vscrapTagSLOT_SET, setTag);
      vclassSetSlot(cls, vscrapTagSLOT_GET, getTag);
      break;
  }
  // Cached only after its slots are filled in, so a class found in the table is complete.
  storageClasses[kind] = cls;
  return cls;
}

vinstance *makeEmpty(int kind) { return vinstanceCreate(storageClass(kind)); }

// A storage holding a value that differs from every empty one.
vinstance *makeSample(int kind) {
  // The fields are written directly, not through the set slots, so a sample does not depend on the
  // code under test.
  vinstance *object = makeEmpty(kind);
  TestScalar *scalar = scalarOf(object);
  switch (kind) {
    // 2 is true but not 1, so a conversion that normalised booleans would be noticed when the
    // values are compared.
    case kBoolean: scalar->number = 2; break;
    // Bit 7 is set, so getCharacter answers 0xE9 - 0x100 = -23. A plain ASCII letter would not
    // show a missing mask.
    case kCharacter: scalar->number = 0xE9; break;
    // In units of 1/65536 this is -98304 / 65536 = -1.5, which is the text the print test expects.
    case kFixed: scalar->number = -98304; break;
    case kInteger: scalar->number = -7; break;
    case kFloat: scalar->real = 0.1; break;
    case kString: scalar->text = vstrFromScribe(vscribeLiteral("sample text"), nullptr); break;
    default: scalar->tag = vnameInternLiteral("Sample Tag"); break;
  }
  return object;
}

// The value of a storage, read through its kind's get slot and rendered.
std::string valueOf(int kind, vinstance *object) {
  // The stack starts at the given object and is moved on to the first object of the kind. This
  // lets the same helper read a storage directly or through a typeable that holds one.
  vdelegatorStack stack = vdelegatorStackOf(object);
  vdelegatorFindClass(&stack, kindClass(kind));
  // Has to be read after the search, because the current entry may by then be a delegate with a
  // class other than that of the object passed in.
  vclass *cls = vdelegatorStackCurrent(&stack)->isa;
  char buffer[64];
  switch (kind) {
    case kBoolean: snprintf(buffer, sizeof buffer, "%d", vclassGetSlot(cls, vscrapBooleanSLOT_GET)(&stack)); break;
    case kCharacter:
      // The mask undoes the sign extension of getCharacter: -23 & 0xFF is 233, the value that was
      // stored.
      snprintf(buffer, sizeof buffer, "%d", vclassGetSlot(cls, vscrapCharacterSLOT_GET)(&stack) & 0xFF);
      break;
    case kFixed: snprintf(buffer, sizeof buffer, "%d", vclassGetSlot(cls, vscrapFixedSLOT_GET)(&stack)); break;
    case kInteger: snprintf(buffer, sizeof buffer, "%d", vclassGetSlot(cls, vscrapIntegerSLOT_GET)(&stack)); break;
    // Seventeen significant digits tell any two different doubles apart, so equal text here means
    // an equal value.
    case kFloat: snprintf(buffer, sizeof buffer, "%.17g", vclassGetSlot(cls, vscrapFloatSLOT_GET)(&stack)); break;
    // Returned straight from the scribe, so a text is not cut to the 64 bytes of the buffer. The
    // get slot hands over a scribe, and drain consumes it.
    case kString: return drain(vclassGetSlot(cls, vscrapStringSLOT_GET)(&stack));
    default: {
      const vname *tag = vclassGetSlot(cls, vscrapTagSLOT_GET)(&stack);
      // A null tag is the empty value of its kind and gets a text of its own, since a std::string
      // cannot be built from a null pointer.
      return tag ? tag : "(null)";
    }
  }
  return buffer;
}

// A typeable holder that owns one delegate, made of the test storage of the
// first kind it is asked to take on.
struct TestTypeable {
  vdelegator delegator;
  // Owned, and null until typeableEntype succeeds. Once set it is not replaced, so the holder
  // keeps its first kind until it is destroyed.
  vinstance *delegate;
};

TestTypeable *typeableOf(vinstance *object) { return reinterpret_cast<TestTypeable *>(object); }

// typeableEntype, typeableNext and typeableDestroy all take null to mean "not typed yet", so the
// field must be cleared before any of them runs.
void typeableInit(vinstance *object) { typeableOf(object)->delegate = nullptr; }

void typeableDestroy(vinstance *object) {
  // The delegate goes first, because the pointer to it lies in the record that the inherited
  // destroy gives back.
  if (typeableOf(object)->delegate) vinstanceDestroy(typeableOf(object)->delegate);
  vclassGetSlot(vscrapGetConvertibleClass(), vinstanceSLOT_DESTROY)(object);
}

// Called with null, it starts the walk with the delegate; called with any previous object, it ends
// it. An untyped holder answers null at once and so appears to have no delegates.
vinstance *typeableNext(vinstance *object, vinstance *previous, int) {
  return previous ? nullptr : typeableOf(object)->delegate;
}

int typeableEntype(vdelegatorStack *self, vclass *kind) {
  TestTypeable *typeable = typeableOf(vdelegatorStackCurrent(self));
  // Refuses any further kind, even the one already taken on. A second value of the same kind
  // therefore has to arrive by finding the existing delegate, not by another call here.
  if (typeable->delegate) return 0;
  for (int k = 0; k < kKindCount; ++k) {
    // Compares class pointers exactly, so the caller must pass the kind class itself. A storage
    // class derived from it, or a structured kind such as vscrapArray, falls through to 0.
    if (kindClass(k) == kind) {
      typeable->delegate = makeEmpty(k);
      return 1;
    }
  }
  return 0;
}

vclass *testTypeableClass() {
  static vclass *cls;
  if (!cls) {
    // Derived from vscrapTypeable, so import is inherited and the class supplies just the parts
    // that import relies on: making a delegate and showing it to the walk.
    cls = vclassSpawn(vscrapGetTypeableClass(), vscrapTYPEABLE_RECORD_SIZE);
    vclassSetInstanceSize(cls, sizeof(TestTypeable));
    vclassSetGlobalName(cls, vscribeLiteral("scrapTest typeable"));
    vclassSetSlot(cls, vinstanceSLOT_INIT, typeableInit);
    vclassSetSlot(cls, vinstanceSLOT_DESTROY, typeableDestroy);
    vclassSetSlot(cls, vdelegatorSLOT_NEXT_DELEGATE, typeableNext);
    vclassSetSlot(cls, vscrapTypeableSLOT_ENTYPE, typeableEntype);
  }
  return cls;
}

// A plain delegator (no kind) standing for up to three objects it does not
// own, visited in order.
struct TestBundle {
  vdelegator delegator;
  // Null ends the walk, so the members must be filled from the front: with {a, null, c}, c is not
  // reached. They must also be distinct, since bundleNext finds its place by looking for the
  // previous pointer.
  vinstance *members[3];
};

vinstance *bundleNext(vinstance *object, vinstance *previous, int) {
  TestBundle *bundle = reinterpret_cast<TestBundle *>(object);
  // Without a previous object the walk starts at index 0. Otherwise the loop finds the index of
  // the previous one and the step after it moves on: for members {a, b, c} and previous b, the
  // loop stops at 1 and c is answered.
  int next = 0;
  if (previous) {
    while (next < 3 && bundle->members[next] != previous) ++next;
    ++next;
  }
  // After the last member next is 3, and after an object that is not a member it is 4. Both end
  // the walk here instead of reading past the array.
  return next < 3 ? bundle->members[next] : nullptr;
}

vclass *bundleClass() {
  static vclass *cls;
  if (!cls) {
    // Spawned from vdelegator itself, not vscrapConvertible, so a bundle is no scrap: conversion
    // and printing can only pass through it to its members. Destroy is left inherited, which keeps
    // the members alive.
    cls = vclassSpawn(vdelegatorGetClass(), vdelegatorRECORD_SIZE);
    vclassSetInstanceSize(cls, sizeof(TestBundle));
    vclassSetGlobalName(cls, vscribeLiteral("scrapTest bundle"));
    vclassSetSlot(cls, vdelegatorSLOT_NEXT_DELEGATE, bundleNext);
  }
  return cls;
}

// The caller keeps ownership of the members and destroys them itself. Omitted arguments become
// null and so mark the end of the walk.
vinstance *makeBundle(vinstance *a, vinstance *b = nullptr, vinstance *c = nullptr) {
  vinstance *object = vinstanceCreate(bundleClass());
  TestBundle *bundle = reinterpret_cast<TestBundle *>(object);
  bundle->members[0] = a;
  bundle->members[1] = b;
  bundle->members[2] = c;
  return object;
}

std::string printedScrap(vinstance *object) {
  return printedOn([&](vdebugStream *stream) { vscrapPrint(vdelegatorStackOf(object), stream); });
}

// ---- the class tree ---------------------------------------------------------------------

TEST(ScrapClasses, EachClassIsGlobalUnderItsNameWithItsSuperclassAndKind) {
  // One line per scrap class. The superclass is given as a getter rather than a pointer, so it is
  // fetched only when the row is checked.
  struct Row {
    vclass *(*getter)(void);
    const char *name;
    vclass *(*superclass)(void);
    bool isKind;  // its kind slot holds itself (else null)
    int recordSize;
  };
  const Row rows[] = {
      {vscrapGetConvertibleClass, "vscrapConvertible", vdelegatorGetClass, false, vscrapCONVERTIBLE_RECORD_SIZE},
      {vscrapGetTypeableClass, "vscrapTypeable", vscrapGetConvertibleClass, false, vscrapTYPEABLE_RECORD_SIZE},
      {vscrapGetBooleanClass, "vscrapBoolean", vscrapGetConvertibleClass, true, vscrapSCALAR_RECORD_SIZE},
      {vscrapGetCharacterClass, "vscrapCharacter", vscrapGetConvertibleClass, true, vscrapSCALAR_RECORD_SIZE},
      {vscrapGetFixedClass, "vscrapFixed", vscrapGetConvertibleClass, true, vscrapSCALAR_RECORD_SIZE},
      {vscrapGetIntegerClass, "vscrapInteger", vscrapGetConvertibleClass, true, vscrapSCALAR_RECORD_SIZE},
      {vscrapGetFloatClass, "vscrapFloat", vscrapGetConvertibleClass, true, vscrapSCALAR_RECORD_SIZE},
      {vscrapGetStringClass, "vscrapString", vscrapGetConvertibleClass, true, vscrapSCALAR_RECORD_SIZE},
      {vscrapGetTagClass, "vscrapTag", vscrapGetConvertibleClass, true, vscrapSCALAR_RECORD_SIZE},
      {vscrapGetBlockClass, "vscrapBlock", vscrapGetConvertibleClass, true, vscrapBLOCK_RECORD_SIZE},
      {vscrapGetCompoundClass, "vscrapCompound", vscrapGetConvertibleClass, true, vscrapCOMPOUND_RECORD_SIZE},
      {vscrapGetArrayClass, "vscrapArray", vscrapGetCompoundClass, true, vscrapARRAY_RECORD_SIZE},
      {vscrapGetDictionaryClass, "vscrapDictionary", vscrapGetCompoundClass, true, vscrapDICTIONARY_RECORD_SIZE},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    vclass *cls = row.getter();
    // The second call must give the same pointer; a getter that built anew would leave two classes
    // competing for one global name.
    EXPECT_EQ(cls, row.getter()) << "built once";
    EXPECT_EQ(vclassFindByName(vscribeLiteral(row.name)), cls);
    // No owner means that no module's shutdown takes the class with it, which the test
    // BuiltUnderAModuleTheyOutliveIt relies on.
    EXPECT_EQ(vclassGetOwner(cls), nullptr);
    EXPECT_EQ(vclassGetSuperclass(cls), row.superclass());
    EXPECT_EQ(vclassGetRecordSize(cls), row.recordSize);
    // Array and dictionary derive from vscrapCompound, a kind itself, yet each must answer its own
    // class and not the inherited one.
    EXPECT_EQ(vscrapClassGetKind(cls), row.isKind ? cls : nullptr);
  }
  // Checked apart from the table because it hangs directly under vdelegator and the size of
  // interest is that of its instances, not of its class record.
  vclass *reference = vscrapGetReferenceClass();
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vscrapReference")), reference);
  EXPECT_EQ(vclassGetSuperclass(reference), vdelegatorGetClass());
  EXPECT_EQ(vclassGetInstanceSize(reference), sizeof(vscrapReference));
  EXPECT_EQ(vscrapClassGetKind(reference), nullptr) << "a reference is not itself a scrap";
  EXPECT_EQ(vscrapClassGetKind(vdelegatorGetClass()), nullptr);
}

TEST(ScrapClasses, StoragesInheritTheirKind) {
  for (int kind = 0; kind < kKindCount; ++kind) {
    SCOPED_TRACE(kKindNames[kind]);
    // A storage sets no kind of its own. It must answer the class it was spawned from, as
    // conversion matches source and destination by that class.
    EXPECT_EQ(vscrapClassGetKind(storageClass(kind)), kindClass(kind));
  }
  EXPECT_EQ(vscrapClassGetKind(testTypeableClass()), nullptr) << "a typeable gets a kind only through its delegate";
}

// The classes are global: built while another module is current, they
// outlive that module's shutdown and serve every module.
TEST(ScrapClasses, BuiltUnderAModuleTheyOutliveIt) {
  vmodule *main = vmoduleGetCurrent();
  vmodule *other = vmoduleCreate();
  // Made current before the getters are called, so that anything they tie to the current module
  // would be tied to the one about to be destroyed.
  vmoduleSetCurrent(other);
  vclass *integer = vscrapGetIntegerClass();
  vclass *reference = vscrapGetReferenceClass();
  vinstance *early = vscrapReferenceCreate(nullptr);
  vinstanceDestroy(early);
  vmoduleDestroy(other);
  // The destroyed module was the current one, so the main module has to be made current again
  // before more objects are created.
  vmoduleSetCurrent(main);
  EXPECT_EQ(vscrapGetIntegerClass(), integer);
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vscrapInteger")), integer);
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vscrapReference")), reference);
  vinstance *source = makeSample(kInteger);
  vinstance *target = makeEmpty(kInteger);
  vinstance *pointer = vscrapReferenceCreate(target);
  // Goes through a reference on the destination side, so both classes obtained under the destroyed
  // module are put to work, not just looked up.
  vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(pointer));
  EXPECT_EQ(scalarOf(target)->number, -7);
  for (vinstance *object : {pointer, source, target}) vinstanceDestroy(object);
}

// ---- conversion ---------------------------------------------------------------------

// Every scalar kind into every other: equal kinds copy the value, different
// ones raise Scrap/CannotConvert and leave the destination as it was.
TEST(ScrapConvert, MatrixOfScalarKinds) {
  for (int from = 0; from < kKindCount; ++from) {
    for (int to = 0; to < kKindCount; ++to) {
      SCOPED_TRACE(std::string(kKindNames[from]) + " into " + kKindNames[to]);
      vinstance *source = makeSample(from);
      vinstance *destination = makeEmpty(to);
      // Taken before the conversion, so a failed one can be shown to have changed nothing in the
      // destination.
      std::string emptyValue = valueOf(to, destination);
      const vexClass *got = raised([&] { vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(destination)); });
      if (from == to) {
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(valueOf(to, destination), valueOf(from, source));
        // Guards the check above it: if a sample equalled the empty value, the comparison would
        // pass without anything having been copied.
        EXPECT_NE(valueOf(to, destination), emptyValue);
      } else {
        EXPECT_EQ(got, &vscrapCannotConvertClass);
        EXPECT_EQ(valueOf(to, destination), emptyValue);
      }
      // A handled failure must leave no record on the exception chain, or it would leak into the
      // next pair of the matrix.
      EXPECT_EQ(vexGetCurrentException(), nullptr);
      vinstanceDestroy(source);
      vinstanceDestroy(destination);
    }
  }
}

// Each kind into a fresh typeable: it takes the kind on through a delegate
// holding the value; a second value of the kind overwrites it in the same
// delegate; a value of another kind is refused.
TEST(ScrapConvert, TypeableTakesOnTheFirstKindImported) {
  for (int kind = 0; kind < kKindCount; ++kind) {
    SCOPED_TRACE(kKindNames[kind]);
    vinstance *typeable = vinstanceCreate(testTypeableClass());
    vinstance *first = makeSample(kind);
    vscrapConvert(vdelegatorStackOf(first), vdelegatorStackOf(typeable));
    vinstance *delegate = typeableOf(typeable)->delegate;
    ASSERT_NE(delegate, nullptr);
    // The exact storage class shows that the delegate was made by typeableEntype and is not the
    // source object itself.
    EXPECT_EQ(delegate->isa, storageClass(kind));
    EXPECT_EQ(valueOf(kind, typeable), valueOf(kind, first));

    // An empty storage differs in value from the sample imported first, so the overwrite is
    // visible.
    vinstance *second = makeEmpty(kind);
    vscrapConvert(vdelegatorStackOf(second), vdelegatorStackOf(typeable));
    EXPECT_EQ(typeableOf(typeable)->delegate, delegate) << "no second delegate";
    EXPECT_EQ(valueOf(kind, typeable), valueOf(kind, second));

    // The next kind in the enum, wrapping around: for kTag, (6 + 1) % 7 is 0, a boolean. With
    // seven kinds this is never the kind under test.
    vinstance *other = makeSample((kind + 1) % kKindCount);
    EXPECT_EQ(raised([&] { vscrapConvert(vdelegatorStackOf(other), vdelegatorStackOf(typeable)); }),
              &vscrapCannotConvertClass);
    EXPECT_EQ(typeableOf(typeable)->delegate, delegate);
    EXPECT_EQ(vexGetCurrentException(), nullptr);

    // The typed holder now converts out like its delegate.
    vinstance *out = makeEmpty(kind);
    vscrapConvert(vdelegatorStackOf(typeable), vdelegatorStackOf(out));
    EXPECT_EQ(valueOf(kind, out), valueOf(kind, second));
    for (vinstance *object : {typeable, first, second, other, out}) vinstanceDestroy(object);
  }
}

TEST(ScrapConvert, IntegerSevenIntoTypeableThenOverwritten) {
  vinstance *typeable = vinstanceCreate(testTypeableClass());
  vinstance *seven = makeEmpty(kInteger);
  scalarOf(seven)->number = 7;
  vscrapConvert(vdelegatorStackOf(seven), vdelegatorStackOf(typeable));
  vinstance *delegate = typeableOf(typeable)->delegate;
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(scalarOf(delegate)->number, 7);
  // The delegate holds a copy, so changing the source has no effect on it until the second
  // conversion runs.
  scalarOf(seven)->number = -3;
  vscrapConvert(vdelegatorStackOf(seven), vdelegatorStackOf(typeable));
  EXPECT_EQ(typeableOf(typeable)->delegate, delegate);
  EXPECT_EQ(scalarOf(delegate)->number, -3);
  vinstanceDestroy(seven);
  vinstanceDestroy(typeable);
}

TEST(ScrapConvert, CharacterCopiesItsLowEightBitsZeroExtended) {
  vinstance *source = makeEmpty(kCharacter);
  scalarOf(source)->number = 0xE9;  // its get answers -23
  vinstance *destination = makeEmpty(kCharacter);
  vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(destination));
  // The source's get answers -23, and its low 8 bits are 0xE9 = 233. setCharacter stores what it
  // is given, so 233 here proves that the masking took place before set was called.
  EXPECT_EQ(scalarOf(destination)->number, 0xE9) << "what set received";
  vinstanceDestroy(source);
  vinstanceDestroy(destination);
}

TEST(ScrapConvert, ReferencesStandForTheirTargetsOnBothSides) {
  vinstance *boolean = makeSample(kBoolean);
  vinstance *destination = makeEmpty(kBoolean);
  vinstance *fromReference = vscrapReferenceCreate(boolean);
  vinstance *toReference = vscrapReferenceCreate(destination);
  // Both walks have to step through a reference: one to find a value to read, the other to find an
  // object to write to.
  vscrapConvert(vdelegatorStackOf(fromReference), vdelegatorStackOf(toReference));
  EXPECT_EQ(scalarOf(destination)->number, 2);
  vinstanceDestroy(fromReference);
  vinstanceDestroy(toReference);
  // A reference owns nothing: its targets are still there.
  EXPECT_EQ(scalarOf(boolean)->number, 2);
  // A reference to nothing offers no source at all. The caller still gets Scrap/CannotConvert, not
  // the class-not-found exception that a destination without a convertible raises.
  vinstance *empty = vscrapReferenceCreate(nullptr);
  EXPECT_EQ(raised([&] { vscrapConvert(vdelegatorStackOf(empty), vdelegatorStackOf(destination)); }),
            &vscrapCannotConvertClass);
  vinstanceDestroy(empty);
  vinstanceDestroy(boolean);
  vinstanceDestroy(destination);
}

// The source's delegates are tried in walk order until one is imported; the
// failures before it, whatever they raised, never reach the caller.
TEST(ScrapConvert, FailedTriesAreDiscardedUntilADelegateFits) {
  static const vexClass *const kFaults[] = {&vexAbandonClass, &vexMemoryAllocClass};
  for (const vexClass *fault : kFaults) {
    SCOPED_TRACE(fault->name);
    // The lambda below becomes a plain function pointer and so cannot capture. A static can be
    // named inside it without a capture, and it is assigned in each round because its
    // initialisation would happen only once.
    static const vexClass *currentFault;
    currentFault = fault;
    // An integer storage whose get fails.
    vclass *faulty = vclassCopy(storageClass(kInteger));
    // Replaced in the copy only. The working integer and the destination are made from the
    // original class and must keep their normal get.
    vclassSetSlot(faulty, vscrapIntegerSLOT_GET, +[](vdelegatorStack *) -> int32_t {
      _vexGenerate(currentFault, vexSetMessage, "get failed", vexEND);
    });
    vinstance *broken = vinstanceCreate(faulty);
    vinstance *text = makeSample(kString);
    vinstance *integer = makeSample(kInteger);
    // The order matters: the string is of the wrong kind, the broken storage has the right kind
    // but its get raises, and only the third member can deliver its -7.
    vinstance *bundle = makeBundle(text, broken, integer);
    vinstance *destination = makeEmpty(kInteger);
    EXPECT_EQ(raised([&] { vscrapConvert(vdelegatorStackOf(bundle), vdelegatorStackOf(destination)); }), nullptr);
    EXPECT_EQ(scalarOf(destination)->number, -7);
    EXPECT_EQ(vexGetCurrentException(), nullptr);

    // With no delegate that fits, the caller sees only Scrap/CannotConvert,
    // naming the stacks it gave.
    TestBundle *members = reinterpret_cast<TestBundle *>(bundle);
    // Cuts the walk to the string and the broken storage, so both tries fail and the conversion
    // has nothing left to fall back on.
    members->members[2] = nullptr;
    vexException *record = nullptr;
    vexWITH_HANDLING {
      vscrapConvert(vdelegatorStackOf(bundle), vdelegatorStackOf(destination));
    } vexON_EXCEPTION {
      record = vexGetCurrentException();
      EXPECT_EQ(record->exClass, &vscrapCannotConvertClass);
      EXPECT_EQ(record->older, nullptr) << "the failed tries were discarded";
      auto *cannot = reinterpret_cast<vscrapCannotConvertException *>(record);
      EXPECT_EQ(cannot->from.top, 0);
      EXPECT_EQ(cannot->from.entries[0], bundle);
      EXPECT_EQ(cannot->fromClass, bundleClass());
      EXPECT_EQ(cannot->to.entries[0], destination);
      EXPECT_EQ(cannot->toClass, storageClass(kInteger));
      vexDISCARD();
    } vexEND_HANDLING;
    // Assigned only inside the handler, so a non-null value proves that the exception was raised
    // and the checks there ran. The record itself has been discarded by now and must not be read.
    EXPECT_NE(record, nullptr);
    for (vinstance *object : {bundle, text, broken, integer, destination}) vinstanceDestroy(object);
    // Comes after the instances are gone, since the broken storage still needs its class while it
    // is destroyed.
    vclassDestroy(faulty);
  }
}

TEST(ScrapConvert, DestinationWithoutAnyConvertibleRaisesClassNotFound) {
  vinstance *source = makeSample(kInteger);
  // A null first member ends the walk at once, so neither the bundle nor anything behind it is a
  // vscrapConvertible. That is reported differently from a destination that exists but does not
  // fit.
  vinstance *plain = makeBundle(nullptr);
  EXPECT_EQ(raised([&] { vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(plain)); }),
            &vdelegatorClassNotFoundClass);
  vinstanceDestroy(plain);
  vinstanceDestroy(source);
}

// The import slots called directly, where vscrapConvert would have
// swallowed their failures.
TEST(ScrapConvert, ImportFailuresOfEachKind) {
  vinstance *integer = makeSample(kInteger);
  vinstance *text = makeEmpty(kString);
  vinstance *untyped = vinstanceCreate(testTypeableClass());
  vinstance *bare = vinstanceCreate(vscrapGetTypeableClass());  // cannot take on any kind
  vdelegatorStack integerStack = vdelegatorStackOf(integer);
  vdelegatorStack textStack = vdelegatorStackOf(text);
  vdelegatorStack untypedStack = vdelegatorStackOf(untyped);
  vdelegatorStack bareStack = vdelegatorStackOf(bare);
  // Taken from the base classes by name, not from the objects, so each implementation can be
  // called on its own. Import takes the destination first and the source second, the reverse of
  // vscrapConvert.
  vscrapImportFunc plainImport = vclassGetSlot(vscrapGetConvertibleClass(), vscrapSLOT_IMPORT);
  vscrapImportFunc typeableImport = vclassGetSlot(vscrapGetTypeableClass(), vscrapSLOT_IMPORT);

  // A source without a kind.
  EXPECT_EQ(raised([&] { plainImport(&textStack, &untypedStack); }), &vscrapCannotConvertClass);
  // A destination without an object of the source's kind.
  EXPECT_EQ(raised([&] { plainImport(&textStack, &integerStack); }), &vdelegatorClassNotFoundClass);
  // A typeable that cannot take the kind on.
  std::string message;
  // Handled by hand instead of through raised, because the message has to be copied out of the
  // record before it is discarded.
  vexWITH_HANDLING {
    typeableImport(&bareStack, &integerStack);
  } vexON_EXCEPTION {
    vexException *record = vexGetCurrentException();
    EXPECT_EQ(record->exClass, &vexRootClass);
    message = record->message ? record->message : "";
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_EQ(message, "Entype failed in Import operation");
  // copyTo of vscrapConvertible itself.
  vscrapCopyToFunc copyTo = vclassGetSlot(vscrapGetConvertibleClass(), vscrapSLOT_COPY_TO);
  // Here the source comes first, unlike import. The slot is read from vscrapConvertible, so the
  // integer's own way of copying is bypassed and the base version refuses.
  EXPECT_EQ(raised([&] { copyTo(&integerStack, &textStack); }), &vscrapCannotConvertClass);
  for (vinstance *object : {integer, text, untyped, bare}) vinstanceDestroy(object);
}

TEST(ScrapConvert, EntypeFindsTheFirstTypeable) {
  vinstance *typeable = vinstanceCreate(testTypeableClass());
  vinstance *bundle = makeBundle(typeable);
  // The bundle is no typeable itself; the call has to walk to its member, and 1 says that the
  // member took the kind on.
  EXPECT_EQ(vscrapEntype(vdelegatorStackOf(bundle), vscrapGetTagClass()), 1);
  EXPECT_EQ(vscrapEntype(vdelegatorStackOf(bundle), vscrapGetTagClass()), 0) << "typed for life";
  // Taking on a kind creates an empty storage and converts nothing, so the tag is still null.
  EXPECT_EQ(valueOf(kTag, typeable), "(null)");
  vinstance *integer = makeSample(kInteger);
  // With no typeable anywhere in the walk there is nobody to ask, which raises instead of
  // answering 0 as a refusal does.
  EXPECT_EQ(raised([&] { vscrapEntype(vdelegatorStackOf(integer), vscrapGetIntegerClass()); }),
            &vdelegatorClassNotFoundClass);
  for (vinstance *object : {bundle, typeable, integer}) vinstanceDestroy(object);
}

// ---- printing ---------------------------------------------------------------------------

TEST(ScrapPrint, ScalarsAsTheirKindWrites) {
  struct Row {
    int kind;
    int32_t number;
    double real;
    const char *text;  // the string's text or the tag's name
    const char *expected;
  };
  // Any nonzero boolean is true, INT32_MIN included. A character prints its low 8 bits: 0x100 +
  // 'z' is 0x17A, which leaves 0x7A, 'z'. Fixed values count 65536ths, so 98304 prints as 1.5 and
  // the smallest step, 1, as 1.52588e-05.
  const Row rows[] = {
      {kBoolean, 2, 0, nullptr, "TRUE"},
      {kBoolean, 1, 0, nullptr, "TRUE"},
      {kBoolean, 0, 0, nullptr, "FALSE"},
      {kBoolean, INT32_MIN, 0, nullptr, "TRUE"},
      {kCharacter, 'A', 0, nullptr, "A"},
      {kCharacter, 0x100 + 'z', 0, nullptr, "z"},
      {kFixed, 98304, 0, nullptr, "1.5"},
      {kFixed, -32768, 0, nullptr, "-0.5"},
      {kFixed, 1, 0, nullptr, "1.52588e-05"},
      {kFixed, vfixedMIN, 0, nullptr, "-32768"},
      {kInteger, -7, 0, nullptr, "-7"},
      {kInteger, INT32_MIN, 0, nullptr, "-2147483648"},
      {kInteger, INT32_MAX, 0, nullptr, "2147483647"},
      {kFloat, 0, 0.1, nullptr, "0.1"},
      {kFloat, 0, 1e20, nullptr, "1e+20"},
      {kFloat, 0, -2.5, nullptr, "-2.5"},
      {kString, 0, 0, "two words", "two words"},
      {kString, 0, 0, "", ""},
      {kTag, 0, 0, "Sample Tag", "Sample Tag"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.expected);
    vinstance *object = makeEmpty(row.kind);
    TestScalar *scalar = scalarOf(object);
    // Number and real are set whatever the kind is, since a storage reads just the field its slots
    // use. Text and tag need the kind checked because they share one column of the table.
    scalar->number = row.number;
    scalar->real = row.real;
    if (row.kind == kString) scalar->text = vstrFromScribe(vscribeString(row.text), nullptr);
    if (row.kind == kTag) scalar->tag = vnameInternLiteral(row.text);
    EXPECT_EQ(printedScrap(object), row.expected);
    vinstanceDestroy(object);
  }
}

// Without a stream every kind writes to the debug error stream (standard
// error here), never to the output stream.
TEST(ScrapPrint, NullStreamMeansTheErrorStream) {
  std::vector<vinstance *> samples;
  for (int kind = 0; kind < kKindCount; ++kind) samples.push_back(makeSample(kind));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (vinstance *sample : samples) {
    vscrapPrint(vdelegatorStackOf(sample), nullptr);
    // The mark goes through the same stream as the value before it, so the captured text shows
    // where each value ends and that they came in order.
    vdebugFputs("|", vdebugGetErrorStream());
  }
  std::string error = testing::internal::GetCapturedStderr();
  std::string output = testing::internal::GetCapturedStdout();
  std::string expected;
  // Printing the same samples to an explicit stream gives the reference text, beginning "TRUE|"
  // for the boolean 2.
  for (vinstance *sample : samples) expected += printedScrap(sample) + "|";
  EXPECT_EQ(error, expected);
  EXPECT_EQ(output, "");
  for (vinstance *sample : samples) vinstanceDestroy(sample);
}

// Printing passes through objects without a kind (references, holders,
// plain delegators) to the first scrap of the walk.
TEST(ScrapPrint, ThroughReferencesHoldersAndDelegates) {
  vinstance *integer = makeSample(kInteger);
  vinstance *reference = vscrapReferenceCreate(integer);
  EXPECT_EQ(printedScrap(reference), "-7");

  vinstance *typeable = vinstanceCreate(testTypeableClass());
  // Placed in the holder directly, without a conversion. The holder owns it from here on, so it is
  // missing from the cleanup at the end.
  typeableOf(typeable)->delegate = makeSample(kFixed);
  EXPECT_EQ(printedScrap(typeable), "-1.5") << "a typeable's default print prints its delegate";

  // The first member is filled in by the next statement; left null, it would end the walk before
  // the reference was reached.
  vinstance *bundle = makeBundle(nullptr, reference);
  reinterpret_cast<TestBundle *>(bundle)->members[0] = makeBundle(nullptr);  // an empty branch first
  EXPECT_EQ(printedScrap(bundle), "-7");
  // Destroyed before the bundle, because the bundle is the only place that still holds its
  // pointer.
  vinstanceDestroy(reinterpret_cast<TestBundle *>(bundle)->members[0]);
  for (vinstance *object : {bundle, typeable, reference, integer}) vinstanceDestroy(object);
}

TEST(ScrapPrint, NothingToPrintRaisesClassNotFound) {
  vinstance *convertible = vinstanceCreate(vscrapGetConvertibleClass());
  vinstance *untyped = vinstanceCreate(testTypeableClass());
  vinstance *reference = vscrapReferenceCreate(nullptr);
  // Three ways to have nothing to print: a convertible without a kind, a typeable with no delegate
  // yet, and a reference to null. Each must raise, not print an empty text.
  for (vinstance *object : {convertible, untyped, reference}) {
    std::string output;
    EXPECT_EQ(raised([&] { output = printedScrap(object); }), &vdelegatorClassNotFoundClass);
    vinstanceDestroy(object);
  }
}

// ---- ownership --------------------------------------------------------------------------

class ScrapOwnership : public ::testing::Test {
 protected:
  // Counted when the fixture is constructed, which gtest does afresh for each test, and compared
  // after the body. A test using this fixture therefore has to drain each scribe it receives.
  size_t scribesBefore = vscribeCountInUse();
  void TearDown() override { EXPECT_EQ(vscribeCountInUse(), scribesBefore) << "a scribe was not consumed"; }
};

// What vscrapStringGet answers is the caller's to consume; what
// vscrapStringSet is handed is consumed, also when it fails.
TEST_F(ScrapOwnership, StringGetAndSetThroughTheWalk) {
  vinstance *text = makeEmpty(kString);
  vinstance *reference = vscrapReferenceCreate(text);
  vscrapStringSet(vdelegatorStackOf(reference), vstrScribe(vstrFromScribe(vscribeLiteral("owned text"), nullptr)));
  EXPECT_EQ(drain(vscrapStringGet(vdelegatorStackOf(reference))), "owned text");
  // Reading twice, once through the reference and once directly, shows that get leaves the stored
  // text in place.
  EXPECT_EQ(drain(vscrapStringGet(vdelegatorStackOf(text))), "owned text");

  vinstance *integer = makeSample(kInteger);
  // Not freed by the test: it travels with the scribe made from it, and the failing call has to
  // release both.
  vstr *lost = vstrFromScribe(vscribeLiteral("handed to no string"), nullptr);
  EXPECT_EQ(raised([&] { vscrapStringSet(vdelegatorStackOf(integer), vstrScribe(lost)); }),
            &vdelegatorClassNotFoundClass);
  EXPECT_EQ(raised([&] { (void)vscrapStringGet(vdelegatorStackOf(integer)); }), &vdelegatorClassNotFoundClass);
  for (vinstance *object : {reference, text, integer}) vinstanceDestroy(object);
}

TEST_F(ScrapOwnership, StringConversionLeavesEachSideItsOwnText) {
  vinstance *source = makeSample(kString);
  vinstance *typeable = vinstanceCreate(testTypeableClass());
  vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(typeable));
  vinstance *copy = typeableOf(typeable)->delegate;
  ASSERT_NE(copy, nullptr);
  // Equal pointers would mean one text with two owners, and scalarDestroy would free it twice.
  EXPECT_NE(scalarOf(copy)->text, scalarOf(source)->text);
  // Destroyed before the copy is printed, so the text that appears can come only from the
  // delegate's own storage.
  vinstanceDestroy(source);
  EXPECT_EQ(printedScrap(typeable), "sample text");
  vinstanceDestroy(typeable);  // and with it the delegate and its text
}

// An abstract slot handed a scribe consumes it before it raises.
TEST_F(ScrapOwnership, AbstractSlotsRaiseUnimplementedAndReleaseWhatTheyTake) {
  // Spawned without filling in set or get, so both stay the raising versions inherited from
  // vscrapString.
  vclass *abstractString = vclassSpawn(vscrapGetStringClass(), vscrapSCALAR_RECORD_SIZE);
  vinstance *object = vinstanceCreate(abstractString);
  vdelegatorStack stack = vdelegatorStackOf(object);
  vexException *record = nullptr;
  // Filled by copy inside the handler, because the stack stored in the exception record cannot be
  // read once the record is discarded.
  vdelegatorStack recorded{};
  vclass *recordedClass = nullptr;
  vexWITH_HANDLING {
    vscrapStringSet(stack, vstrScribe(vstrFromScribe(vscribeLiteral("kept nowhere"), nullptr)));
  } vexON_EXCEPTION {
    record = vexGetCurrentException();
    auto *unimplemented = reinterpret_cast<vscrapUnimplementedException *>(vexFindException(&vscrapUnimplementedClass));
    EXPECT_NE(unimplemented, nullptr);
    if (unimplemented) {
      recorded = unimplemented->stack;
      recordedClass = unimplemented->cls;
    }
    vexDISCARD();
  } vexEND_HANDLING;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(recorded.top, 0);
  EXPECT_EQ(recorded.entries[0], object);
  // The exception names the class of the object it was raised for, here the unnamed subclass, not
  // vscrapString where the slot was inherited from.
  EXPECT_EQ(recordedClass, abstractString);

  // Every other abstract scalar slot, and the abstract print through get.
  vscrapPrintFunc print = vclassGetSlot(abstractString, vscrapSLOT_PRINT);
  // The inherited print has to fetch the text through get, so it fails in the same way as get
  // does.
  EXPECT_EQ(raised([&] { print(&stack, nullptr); }), &vscrapUnimplementedClass);
  EXPECT_EQ(raised([&] { (void)vscrapStringGet(stack); }), &vscrapUnimplementedClass);
  for (int kind = 0; kind < kKindCount; ++kind) {
    if (kind == kString) continue;
    SCOPED_TRACE(kKindNames[kind]);
    vclass *abstractKind = vclassSpawn(kindClass(kind), vscrapSCALAR_RECORD_SIZE);
    vinstance *instance = vinstanceCreate(abstractKind);
    EXPECT_EQ(raised([&] { printedScrap(instance); }), &vscrapUnimplementedClass);
    vinstance *typeable = vinstanceCreate(testTypeableClass());
    // Typeable import catches the failure of the first plain import only;
    // the source's get fails again and vscrapConvert reports the kind
    // unconvertible.
    EXPECT_EQ(raised([&] { vscrapConvert(vdelegatorStackOf(instance), vdelegatorStackOf(typeable)); }),
              &vscrapCannotConvertClass);
    vinstanceDestroy(typeable);
    // The instance has to go before its class, which the next statement destroys.
    vinstanceDestroy(instance);
    vclassDestroy(abstractKind);
  }
  vinstanceDestroy(object);
  vclassDestroy(abstractString);
}

// The structured kinds' abstract set and add destroy the scrap they are
// handed, which would otherwise be lost.
TEST_F(ScrapOwnership, AbstractContainerSlotsReleaseTheScrapTheyTake) {
  vinstance *array = vinstanceCreate(vscrapGetArrayClass());
  vinstance *dictionary = vinstanceCreate(vscrapGetDictionaryClass());
  vdelegatorStack arrayStack = vdelegatorStackOf(array);
  vdelegatorStack dictionaryStack = vdelegatorStackOf(dictionary);
  // The sample is made inside the call and never freed by the test: from that moment it belongs to
  // the slot, whether or not the call succeeds.
  EXPECT_EQ(raised([&] {
              vclassGetSlot(vscrapGetArrayClass(), vscrapArraySLOT_SET)(&arrayStack, 0, makeSample(kString));
            }),
            &vscrapUnimplementedClass);
  EXPECT_EQ(raised([&] {
              // Add is declared for vscrapCompound and found in the array class by inheritance, so
              // the compound slot name works on an array's record.
              vclassGetSlot(vscrapGetArrayClass(), vscrapCompoundSLOT_ADD)(&arrayStack, makeSample(kString));
            }),
            &vscrapUnimplementedClass);
  EXPECT_EQ(raised([&] {
              vclassGetSlot(vscrapGetDictionaryClass(), vscrapDictionarySLOT_SET)(
                  &dictionaryStack, vnameInternLiteral("key"), makeSample(kString));
            }),
            &vscrapUnimplementedClass);
  EXPECT_EQ(raised([&] { vclassGetSlot(vscrapGetArrayClass(), vscrapArraySLOT_COUNT)(&arrayStack); }),
            &vscrapUnimplementedClass);
  vinstance *block = vinstanceCreate(vscrapGetBlockClass());
  vdelegatorStack blockStack = vdelegatorStackOf(block);
  // Size is the exception among the slots called here: the base block answers 0 bytes instead of
  // raising, while read raises.
  EXPECT_EQ(vclassGetSlot(vscrapGetBlockClass(), vscrapBlockSLOT_SIZE)(&blockStack), 0u);
  char byte = 0;
  EXPECT_EQ(raised([&] { vclassGetSlot(vscrapGetBlockClass(), vscrapBlockSLOT_READ)(&blockStack, 0, 1, &byte); }),
            &vscrapUnimplementedClass);
  for (vinstance *object : {array, dictionary, block}) vinstanceDestroy(object);
}

// ---- exception dumps ---------------------------------------------------------------------

std::string dumpChain() {
  // Must be called inside a handler and before the record is discarded, since it prints the
  // records that are on the chain at that moment.
  return printedOn([](vdebugStream *stream) { vexDumpChain(stream); });
}

// The class line of the dumps: no closing quote after the name.
std::string classLine(vclass *cls) {
  return formatted("(top class %p \"%s", static_cast<void *>(cls), vclassGetName(cls));
}

// Takes a pointer because the address itself is part of the text. To match a dump it has to be the
// stack inside the exception record, not the caller's copy.
std::string stackText(const vdelegatorStack *stack) {
  // Top is the index of the last entry, so the count is top + 1: a stack with only its starting
  // object has top 0 and reads "contains 1 objects".
  std::string text = formatted("stack %p contains %d objects: [", static_cast<const void *>(stack), stack->top + 1);
  for (int i = 0; i <= stack->top; ++i) text += formatted(" %p ", static_cast<void *>(stack->entries[i]));
  return text + "]";
}

TEST(ScrapExceptions, CannotConvertDumpNamesBothStacksAndTopClasses) {
  EXPECT_STREQ(vscrapCannotConvertClass.name, "Scrap/CannotConvert");
  EXPECT_EQ(vscrapCannotConvertClass.superclass, &vexRootClass);
  vinstance *integer = makeSample(kInteger);
  vinstance *text = makeEmpty(kString);
  // Converting into a reference, not into the string directly, makes the recorded destination
  // differ from the object that the walk ends at.
  vinstance *reference = vscrapReferenceCreate(text);
  // Declared outside the handler because both are built while the record exists and compared after
  // it has been discarded.
  std::string dump, expected;
  vexWITH_HANDLING {
    vscrapConvert(vdelegatorStackOf(integer), vdelegatorStackOf(reference));
  } vexON_EXCEPTION {
    auto *record = reinterpret_cast<vscrapCannotConvertException *>(vexFindException(&vscrapCannotConvertClass));
    EXPECT_NE(record, nullptr);
    if (record) {
      EXPECT_EQ(record->toClass, vscrapGetReferenceClass()) << "the destination as it was given";
      expected = "\tfrom:" + stackText(&record->from) + classLine(storageClass(kInteger)) + ")\n\tto:" +
                 stackText(&record->to) + classLine(vscrapGetReferenceClass()) + ")\n";
    }
    dump = dumpChain();
    vexDISCARD();
  } vexEND_HANDLING;
  // Searched for within the dump rather than compared with the whole of it, as the dump holds more
  // than these lines, the exception's name among them.
  EXPECT_NE(dump.find(expected), std::string::npos) << dump << "\nexpected within it:\n" << expected;
  EXPECT_NE(dump.find("Scrap/CannotConvert"), std::string::npos) << dump;
  for (vinstance *object : {reference, text, integer}) vinstanceDestroy(object);
}

TEST(ScrapExceptions, UnimplementedDumpNamesTheStackAndItsClass) {
  EXPECT_STREQ(vscrapUnimplementedClass.name, "Scrap/Unimplemented");
  EXPECT_EQ(vscrapUnimplementedClass.superclass, &vexRootClass);
  // An instance of the abstract kind class itself, so the class line must name vscrapInteger and
  // not one of the test storages.
  vinstance *integer = vinstanceCreate(vscrapGetIntegerClass());
  std::string dump, expected;
  vexWITH_HANDLING {
    vdelegatorStack stack = vdelegatorStackOf(integer);
    vscrapUnimplemented(&stack);
  } vexON_EXCEPTION {
    auto *record = reinterpret_cast<vscrapUnimplementedException *>(vexFindException(&vscrapUnimplementedClass));
    EXPECT_NE(record, nullptr);
    if (record) expected = "\tstack:" + stackText(&record->stack) + classLine(vscrapGetIntegerClass()) + ")\n";
    dump = dumpChain();
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_NE(dump.find(expected), std::string::npos) << dump << "\nexpected within it:\n" << expected;
  vinstanceDestroy(integer);
}

// The setters store nothing into a record of another class.
TEST(ScrapExceptions, SettersLeaveOtherRecordsAlone) {
  vinstance *integer = makeSample(kInteger);
  vdelegatorStack stack = vdelegatorStackOf(integer);
  const vexClass *got = raised([&] {
    // The arguments are pairs of a setter and its value, closed by vexEND. A vexArgClass record
    // has no place for these stacks, so each setter must check the record's class before it
    // writes. The message setter at the end shows that the setters after them still get their
    // turn.
    _vexGenerate(&vexArgClass, _vscrapSetExceptionFrom, &stack, _vscrapSetExceptionTo, &stack,
                 vscrapSetExceptionStack, &stack, vexSetMessage, "after the setters", vexEND);
  });
  // The exception that arrives must still be the one that was generated, not another raised by a
  // setter that met a record of the wrong class.
  EXPECT_EQ(got, &vexArgClass);
  vinstanceDestroy(integer);
}

}  // namespace
