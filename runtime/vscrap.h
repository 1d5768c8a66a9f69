// Scraps: typed, self-describing values.
//
// A scrap's kind (boolean, character, fixed, integer, float, string, tag,
// block, compound, array, dictionary) is an abstract class whose slots read
// and write the value; a storage is a subclass that implements those slots.
// Scraps are delegators: an object may stand for a value by handing requests
// on to its delegates, so every operation here is addressed to a delegation
// stack (passed by value; the callee works on its own copy) and is carried
// out by the first object along the depth-first walk that is of the class
// defining the operation. A slot function receives a pointer to a stack
// positioned on the object it acts on ("self"), then its own arguments.
//
// Class tree (slot k is word k of the class record):
//
//   vdelegator
//     vscrapReference        overrides 11 init, 13 nextDelegate
//     vscrapConvertible      14 print, 15 kind, 16 copyTo, 17 import
//       vscrapTypeable       18 entype (overrides 17)
//       vscrapBoolean ... vscrapTag   18 set, 19 get (override 14, 15, 16)
//       vscrapBlock          18 size, 19 setSize, 20 read, 21 write
//       vscrapCompound       18 iteratorClass, 19 clear, 20 add
//         vscrapArray        21 count, 22 setCount, 23 get, 24 set
//         vscrapDictionary   21 get, 22 set, 23 remove
//
// Slot 15 is a data word: the kind class of the scrap. Each kind class
// stores itself there and its subclasses inherit it, so every storage of an
// integer answers vscrapInteger. vscrapConvertible and vscrapTypeable hold
// null: such a scrap has no kind of its own.
//
// Ownership: what a get answers (a string's scribe, a compound's item)
// belongs to the caller; what is handed to a set or add (a scribe, an item)
// becomes the receiver's, on the failure paths too: an abstract slot that
// raises Scrap/Unimplemented destroys what it was handed.
//
// Value widths on this host: runtime/vport.h.
//
// Every class is global, registered under its own name ("vscrapInteger")
// and built on first use by its getter, which builds its superclass first.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vfixed.h"

typedef struct vscribe vscribe;

// ---- slots -------------------------------------------------------------------

typedef void (*vscrapPrintFunc)(vdelegatorStack *self, vdebugStream *stream);
typedef void (*vscrapCopyToFunc)(vdelegatorStack *self, vdelegatorStack *destination);
typedef void (*vscrapImportFunc)(vdelegatorStack *self, vdelegatorStack *source);
typedef int (*vscrapEntypeFunc)(vdelegatorStack *self, vclass *kind);

// vscrapConvertible. A null stream means the debug error stream; print
// writes no line end of its own.
inline constexpr vclassSlotId<14, vscrapPrintFunc> vscrapSLOT_PRINT{};
inline constexpr vclassSlotId<15, vclass *> vscrapSLOT_KIND{};
// Writes self's value into the destination, positioned on an object of
// self's kind.
inline constexpr vclassSlotId<16, vscrapCopyToFunc> vscrapSLOT_COPY_TO{};
// Takes the source's value into self.
inline constexpr vclassSlotId<17, vscrapImportFunc> vscrapSLOT_IMPORT{};
// vscrapTypeable: 1 when self now has a delegate of the kind, 0 when it
// cannot take the kind on.
inline constexpr vclassSlotId<18, vscrapEntypeFunc> vscrapTypeableSLOT_ENTYPE{};

// The scalar kinds: 18 set (self, value), 19 get (self) -> value.
typedef void (*vscrapBooleanSetFunc)(vdelegatorStack *self, int32_t value);  // non-zero is true
typedef int32_t (*vscrapBooleanGetFunc)(vdelegatorStack *self);
typedef void (*vscrapCharacterSetFunc)(vdelegatorStack *self, int value);  // low 8 bits
typedef int (*vscrapCharacterGetFunc)(vdelegatorStack *self);
typedef void (*vscrapFixedSetFunc)(vdelegatorStack *self, vfixed value);
typedef vfixed (*vscrapFixedGetFunc)(vdelegatorStack *self);
typedef void (*vscrapIntegerSetFunc)(vdelegatorStack *self, int32_t value);
typedef int32_t (*vscrapIntegerGetFunc)(vdelegatorStack *self);
typedef void (*vscrapFloatSetFunc)(vdelegatorStack *self, double value);
typedef double (*vscrapFloatGetFunc)(vdelegatorStack *self);
// set consumes the scribe; get answers a new scribe the caller consumes.
typedef void (*vscrapStringSetFunc)(vdelegatorStack *self, vscribe *text);
typedef vscribe *(*vscrapStringGetFunc)(vdelegatorStack *self);
typedef void (*vscrapTagSetFunc)(vdelegatorStack *self, const vname *tag);
typedef const vname *(*vscrapTagGetFunc)(vdelegatorStack *self);

inline constexpr vclassSlotId<18, vscrapBooleanSetFunc> vscrapBooleanSLOT_SET{};
inline constexpr vclassSlotId<19, vscrapBooleanGetFunc> vscrapBooleanSLOT_GET{};
inline constexpr vclassSlotId<18, vscrapCharacterSetFunc> vscrapCharacterSLOT_SET{};
inline constexpr vclassSlotId<19, vscrapCharacterGetFunc> vscrapCharacterSLOT_GET{};
inline constexpr vclassSlotId<18, vscrapFixedSetFunc> vscrapFixedSLOT_SET{};
inline constexpr vclassSlotId<19, vscrapFixedGetFunc> vscrapFixedSLOT_GET{};
inline constexpr vclassSlotId<18, vscrapIntegerSetFunc> vscrapIntegerSLOT_SET{};
inline constexpr vclassSlotId<19, vscrapIntegerGetFunc> vscrapIntegerSLOT_GET{};
inline constexpr vclassSlotId<18, vscrapFloatSetFunc> vscrapFloatSLOT_SET{};
inline constexpr vclassSlotId<19, vscrapFloatGetFunc> vscrapFloatSLOT_GET{};
inline constexpr vclassSlotId<18, vscrapStringSetFunc> vscrapStringSLOT_SET{};
inline constexpr vclassSlotId<19, vscrapStringGetFunc> vscrapStringSLOT_GET{};
inline constexpr vclassSlotId<18, vscrapTagSetFunc> vscrapTagSLOT_SET{};
inline constexpr vclassSlotId<19, vscrapTagGetFunc> vscrapTagSLOT_GET{};

// The structured kinds. The slots below hold abstract bodies (a block's size
// answers 0) for a storage to fill in; copy, print, an array's and a
// dictionary's clear and add, and the iterator classes are in
// runtime/vscrapcomp.h, stored by the getters as they build each kind.
typedef uint32_t (*vscrapBlockSizeFunc)(vdelegatorStack *self);
typedef void (*vscrapBlockSetSizeFunc)(vdelegatorStack *self, uint32_t size);
typedef void (*vscrapBlockReadFunc)(vdelegatorStack *self, uint32_t offset, uint32_t count, void *buffer);
typedef void (*vscrapBlockWriteFunc)(vdelegatorStack *self, uint32_t offset, uint32_t count, const void *buffer);
inline constexpr vclassSlotId<18, vscrapBlockSizeFunc> vscrapBlockSLOT_SIZE{};
inline constexpr vclassSlotId<19, vscrapBlockSetSizeFunc> vscrapBlockSLOT_SET_SIZE{};
inline constexpr vclassSlotId<20, vscrapBlockReadFunc> vscrapBlockSLOT_READ{};
inline constexpr vclassSlotId<21, vscrapBlockWriteFunc> vscrapBlockSLOT_WRITE{};

typedef void (*vscrapCompoundClearFunc)(vdelegatorStack *self);
typedef void (*vscrapCompoundAddFunc)(vdelegatorStack *self, vinstance *scrap);  // takes the scrap
// Slot 18 is a data word: the iterator class over the compound's items
// (vscrapCompoundIterator, vscrapBasicArrayIterator for arrays,
// vscrapDictionaryIterator for dictionaries; a storage may name its own).
inline constexpr vclassSlotId<18, vclass *> vscrapCompoundSLOT_ITERATOR_CLASS{};
inline constexpr vclassSlotId<19, vscrapCompoundClearFunc> vscrapCompoundSLOT_CLEAR{};
inline constexpr vclassSlotId<20, vscrapCompoundAddFunc> vscrapCompoundSLOT_ADD{};

typedef uint32_t (*vscrapArrayCountFunc)(vdelegatorStack *self);
typedef void (*vscrapArraySetCountFunc)(vdelegatorStack *self, uint32_t count);
typedef vinstance *(*vscrapArrayGetFunc)(vdelegatorStack *self, uint32_t index);     // the caller's
typedef void (*vscrapArraySetFunc)(vdelegatorStack *self, uint32_t index, vinstance *scrap);  // takes it
inline constexpr vclassSlotId<21, vscrapArrayCountFunc> vscrapArraySLOT_COUNT{};
inline constexpr vclassSlotId<22, vscrapArraySetCountFunc> vscrapArraySLOT_SET_COUNT{};
inline constexpr vclassSlotId<23, vscrapArrayGetFunc> vscrapArraySLOT_GET{};
inline constexpr vclassSlotId<24, vscrapArraySetFunc> vscrapArraySLOT_SET{};

typedef vinstance *(*vscrapDictionaryGetFunc)(vdelegatorStack *self, const vname *name);  // the caller's, or null
typedef void (*vscrapDictionarySetFunc)(vdelegatorStack *self, const vname *name, vinstance *scrap);  // takes it
typedef void (*vscrapDictionaryRemoveFunc)(vdelegatorStack *self, const vname *name);
inline constexpr vclassSlotId<21, vscrapDictionaryGetFunc> vscrapDictionarySLOT_GET{};
inline constexpr vclassSlotId<22, vscrapDictionarySetFunc> vscrapDictionarySLOT_SET{};
inline constexpr vclassSlotId<23, vscrapDictionaryRemoveFunc> vscrapDictionarySLOT_REMOVE{};

// Record sizes in words (slots up to the last one each class defines).
inline constexpr int vscrapCONVERTIBLE_RECORD_SIZE = vclassRecordSizeFor(17);
inline constexpr int vscrapTYPEABLE_RECORD_SIZE = vclassRecordSizeFor(18);
inline constexpr int vscrapSCALAR_RECORD_SIZE = vclassRecordSizeFor(19);
inline constexpr int vscrapBLOCK_RECORD_SIZE = vclassRecordSizeFor(21);
inline constexpr int vscrapCOMPOUND_RECORD_SIZE = vclassRecordSizeFor(20);
inline constexpr int vscrapARRAY_RECORD_SIZE = vclassRecordSizeFor(24);
inline constexpr int vscrapDICTIONARY_RECORD_SIZE = vclassRecordSizeFor(23);

// ---- classes -----------------------------------------------------------------

vclass *vscrapGetReferenceClass(void);
vclass *vscrapGetConvertibleClass(void);
vclass *vscrapGetTypeableClass(void);
vclass *vscrapGetBooleanClass(void);
vclass *vscrapGetCharacterClass(void);
vclass *vscrapGetFixedClass(void);
vclass *vscrapGetIntegerClass(void);
vclass *vscrapGetFloatClass(void);
vclass *vscrapGetStringClass(void);
vclass *vscrapGetTagClass(void);
vclass *vscrapGetBlockClass(void);
vclass *vscrapGetCompoundClass(void);
vclass *vscrapGetArrayClass(void);
vclass *vscrapGetDictionaryClass(void);

// The kind a class's instances have: its slot 15 when it is a
// vscrapConvertible, else null (references, typeable holders and plain
// delegators have none).
vclass *vscrapClassGetKind(const vclass *cls);

// A kind class in *cache, built on the first call (vclassBuildOnce): a
// global subclass of `superclass` (a class or its getter) that is its own
// kind, then the further steps.
template <class Superclass, class... Steps>
vclass *_vscrapBuildKind(vclass **cache, const Superclass &superclass, int recordSize, const char *name,
                         const Steps &...steps) {
  return vclassBuildOnce(
      cache, superclass, recordSize, 0, name, [](vclass *cls) { vclassSetSlot(cls, vscrapSLOT_KIND, cls); }, steps...);
}

// ---- references --------------------------------------------------------------

// Stands for its target: a walk from it reaches the target. It owns
// nothing; destroying it leaves the target alone.
typedef struct vscrapReference {
  vdelegator delegator;
  vinstance *target;  // any instance, or null
} vscrapReference;

// A new reference to `object` (null: no target); destroy it with
// vinstanceDestroy.
vinstance *vscrapReferenceCreate(vinstance *object);

// ---- operations ----------------------------------------------------------------

// Prints the value of the first vscrapConvertible along the walk.
void vscrapPrint(vdelegatorStack stack, vdebugStream *stream);
// Copies the source's value into the destination: each delegate of the
// source that has a kind, in walk order, is tried until one is imported into
// the destination's first vscrapConvertible; a failed try is discarded
// whatever it raised. None: Scrap/CannotConvert with both stacks as given.
// Failed tries are not rolled back.
void vscrapConvert(vdelegatorStack source, vdelegatorStack destination);
// entype of the first vscrapTypeable along the walk.
int vscrapEntype(vdelegatorStack stack, vclass *kind);
// get of the first vscrapString: a new scribe the caller consumes.
vscribe *vscrapStringGet(vdelegatorStack stack);
// set of the first vscrapString; consumes the scribe, on failure too.
void vscrapStringSet(vdelegatorStack stack, vscribe *text);

// The body of every abstract slot: raises Scrap/Unimplemented with a copy of
// the stack and the class of its current object.
[[noreturn]] void vscrapUnimplemented(vdelegatorStack *self);

// ---- exceptions ----------------------------------------------------------------

typedef struct vscrapUnimplementedException {
  vexException base;
  vdelegatorStack stack;  // a copy
  vclass *cls;            // the class of the stack's current object
} vscrapUnimplementedException;

typedef struct vscrapCannotConvertException {
  vexException base;
  vdelegatorStack from;  // a copy of the source stack
  vdelegatorStack to;    // a copy of the destination stack
  vclass *fromClass;     // the class of the source's current object
  vclass *toClass;       // the class of the destination's current object
} vscrapCannotConvertException;

// "Scrap/Unimplemented" and "Scrap/CannotConvert": each one class directly
// under the root whose name contains a slash.
extern const vexClass vscrapUnimplementedClass;
extern const vexClass vscrapCannotConvertClass;

// Argument setters; each takes a `const vdelegatorStack *`, copies the stack
// into the record and stores the class of its current object.
void vscrapSetExceptionStack(vexException *exception, va_list *arguments);  // Scrap/Unimplemented
void _vscrapSetExceptionFrom(vexException *exception, va_list *arguments);  // Scrap/CannotConvert
void _vscrapSetExceptionTo(vexException *exception, va_list *arguments);    // Scrap/CannotConvert
