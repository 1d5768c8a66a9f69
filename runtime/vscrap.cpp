// Scraps: the root and kind classes, references, conversion, printing and
// the two scrap exception classes.
//
// Conversion attempts run in handler frames reported under this module name.
#define vexMODULE_NAME "undefined_tag"

#include "runtime/vscrap.h"

#include <cstdarg>
#include <cstdint>

#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vfixed.h"
#include "runtime/vname.h"
#include "runtime/vscrap_int.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

// ---- helpers -----------------------------------------------------------------------

// The slot of the class of the stack's current object.
template <int Index, class Fn>
Fn slotOf(const vdelegatorStack *stack, vclassSlotId<Index, Fn> slot) {
  // The slot is read anew from whichever object the stack stands on, so the same call finds
  // another body once a search or a step has moved the stack.
  return vclassGetSlot(_vscrapClassOf(stack), slot);
}

// Runs `body` in a guarded region: true when it returned, false when it
// raised; the exception is then left current for the caller to inspect or
// discard.
template <class Body>
bool attempt(Body body) {
  // This turns true only after the body has come back, so a raise anywhere inside leaves it false.
  // The empty handler ends the exception's travel, and control goes on after the region.
  bool returned = false;
  vexWITH_HANDLING {
    body();
    returned = true;
  } vexON_EXCEPTION {
  } vexEND_HANDLING;
  return returned;
}

// Each setter in the list is followed by the one stack it reads with va_arg, and vexEND closes the
// list. Keep every setter directly in front of its own argument.
[[noreturn]] void raiseCannotConvert(const vdelegatorStack *from, const vdelegatorStack *to) {
  _vexGenerate(&vscrapCannotConvertClass, _vscrapSetExceptionFrom, from, _vscrapSetExceptionTo, to, vexEND);
}

// ---- abstract slot bodies ------------------------------------------------------

template <class Result, class... Arguments>
Result unimplemented(vdelegatorStack *self, Arguments...) {
  // One template serves many slot signatures: the cast to the slot's function type, made where a
  // class is built, decides Result and Arguments. No value is returned because the call raises.
  vscrapUnimplemented(self);
}

// Bodies that are handed something to keep release it before they raise.
void unimplementedStringSet(vdelegatorStack *self, vscribe *text) {
  vscribeDestroy(text);
  vscrapUnimplemented(self);
}

void unimplementedAdd(vdelegatorStack *self, vinstance *scrap) {
  if (scrap) vinstanceDestroy(scrap);
  vscrapUnimplemented(self);
}

void unimplementedArraySet(vdelegatorStack *self, uint32_t, vinstance *scrap) {
  if (scrap) vinstanceDestroy(scrap);
  vscrapUnimplemented(self);
}

void unimplementedDictionarySet(vdelegatorStack *self, const vname *, vinstance *scrap) {
  if (scrap) vinstanceDestroy(scrap);
  vscrapUnimplemented(self);
}

// Unlike the other block slots, which raise by default, the size has a usable default: a block
// class that sets no size slot counts as empty.
uint32_t blockSizeNone(vdelegatorStack *) { return 0; }

// ---- vscrapConvertible defaults ----------------------------------------------------

// Prints the next object of the walk.
void convertiblePrint(vdelegatorStack *self, vdebugStream *stream) {
  // The walk continues on a separate stack, so self still stands on the same object afterwards.
  // vscrapPrint then searches on from there for a convertible object and uses that object's print
  // slot.
  vdelegatorStack next;
  vdelegatorNextStack(&next, self);
  vscrapPrint(next, stream);
}

// The kinds replace this body with their own copy. A convertible class that does not replace it
// can be asked to copy, but the answer is Scrap/CannotConvert with self as the source.
void convertibleCopyTo(vdelegatorStack *self, vdelegatorStack *destination) {
  raiseCannotConvert(self, destination);
}

// The plain import: the source copies itself into the first object of its
// kind along self's delegates.
void plainImport(vdelegatorStack *self, vdelegatorStack *source) {
  // The search moves the stack it is given, so it works on a copy and the caller's stack stays
  // put. For a source of the integer kind, target ends on the first integer object along self, and
  // the source's copy slot then passes its value to that object's set slot. A source with no kind
  // raises before any search.
  vdelegatorStack target = *self;
  vclass *kind = vscrapClassGetKind(_vscrapClassOf(source));
  if (!kind) raiseCannotConvert(source, self);
  vdelegatorFindClass(&target, kind);
  slotOf(source, vscrapSLOT_COPY_TO)(source, &target);
}

// Whether self has a delegate of the kind, asked without raising.
bool hasKind(const vdelegatorStack *self, vclass *kind) {
  // The seek gets a copy, so asking the question does not move self.
  vdelegatorStack target = *self;
  return vdelegatorSeekClass(&target, kind) != nullptr;
}

// The typeable import: when the plain import fails, self is asked to take
// on the source's kind, and the plain import is tried once more. A self
// that does not have the kind yet is asked at once: the plain import could
// only fail.
void typeableImport(vdelegatorStack *self, vdelegatorStack *source) {
  // The exception current on entry is kept so that it can be put back before the second try;
  // attempt leaves the failure of the first one current.
  vexException *before = vexGetCurrentException();
  vclass *kind = vscrapClassGetKind(_vscrapClassOf(source));
  // A null kind does not count as lacking. Such a source goes through attempt, where plainImport
  // raises, and then ends at the raise below, since there is no kind to ask self to take on.
  bool lacksKind = kind && !hasKind(self, kind);
  if (!lacksKind && attempt([&] { plainImport(self, source); })) return;
  // The second try runs outside attempt, so if it fails too, its own exception reaches the caller
  // instead of the Entype message.
  if (kind && slotOf(self, vscrapTypeableSLOT_ENTYPE)(self, kind)) {
    vexSetCurrentException(before);
    plainImport(self, source);
    return;
  }
  _vexGenerate(&vexRootClass, vexSetMessage, "Entype failed in Import operation", vexEND);
}

// A typeable class that keeps this default refuses every kind, so its import succeeds only where
// the plain import does.
int typeableEntypeNever(vdelegatorStack *, vclass *) { return 0; }

// ---- the scalar kinds ------------------------------------------------------------------

// What a kind reads and writes, how it prints, and what copyTo passes on.
struct BooleanKind {
  // The slot ids are compile-time constants. scalarCopyTo and scalarPrint read them through the
  // Kind parameter, and buildScalar takes the function types of the slots from them, so a new
  // scalar kind needs just these four members.
  static constexpr auto set = vscrapBooleanSLOT_SET;
  static constexpr auto get = vscrapBooleanSLOT_GET;
  // The value is not reduced to 0 or 1: a 5 is passed on as 5, though it prints as TRUE.
  static int32_t pass(int32_t value) { return value; }
  static void print(int32_t value, vdebugStream *stream) { vdebugFputs(value ? "TRUE" : "FALSE", stream); }
};

struct CharacterKind {
  static constexpr auto set = vscrapCharacterSLOT_SET;
  static constexpr auto get = vscrapCharacterSLOT_GET;
  // The low 8 bits, zero-extended.
  static int pass(int value) { return value & 0xFF; }
  static void print(int value, vdebugStream *stream) {
    // Printing gets the value straight from the get slot, not through pass, so it has to mask for
    // itself. A value of 0x141 becomes 0x41 and prints as A. The explicit length of 1 means no
    // terminating null is needed.
    char character = static_cast<char>(value & 0xFF);
    vcharPrintSized(&character, 1, stream);
  }
};

struct FixedKind {
  static constexpr auto set = vscrapFixedSLOT_SET;
  static constexpr auto get = vscrapFixedSLOT_GET;
  static vfixed pass(vfixed value) { return value; }
  // The 16.16 value is converted first, so 0x00018000 prints as 1.5 and not as its raw integer.
  static void print(vfixed value, vdebugStream *stream) { vdebugFprintf(stream, "%g", vfixedToDouble(value)); }
};

struct IntegerKind {
  static constexpr auto set = vscrapIntegerSLOT_SET;
  static constexpr auto get = vscrapIntegerSLOT_GET;
  static int32_t pass(int32_t value) { return value; }
  // The cast matches the argument to %ld on platforms where int32_t is not a long.
  static void print(int32_t value, vdebugStream *stream) { vdebugFprintf(stream, "%ld", static_cast<long>(value)); }
};

struct FloatKind {
  static constexpr auto set = vscrapFloatSLOT_SET;
  static constexpr auto get = vscrapFloatSLOT_GET;
  static double pass(double value) { return value; }
  // The %g format keeps six significant digits, so 1234567.0 prints as 1.23457e+06. The text is
  // for reading and does not always give back the same value.
  static void print(double value, vdebugStream *stream) { vdebugFprintf(stream, "%g", value); }
};

struct TagKind {
  static constexpr auto set = vscrapTagSLOT_SET;
  static constexpr auto get = vscrapTagSLOT_GET;
  // The name pointer itself is handed on; no copy of the text is made here.
  static const vname *pass(const vname *value) { return value; }
  static void print(const vname *value, vdebugStream *stream) { vcharPrintString(value, stream); }
};

template <class Kind>
void scalarCopyTo(vdelegatorStack *self, vdelegatorStack *destination) {
  // The value is fetched before the destination is touched, so a get that raises leaves the
  // destination unchanged. The destination must already stand on an object of the same kind, as
  // plainImport arranges, because its set slot is read without a check. For characters, pass cuts
  // the value first: 0x141 reaches the set slot as 0x41.
  auto value = slotOf(self, Kind::get)(self);
  slotOf(destination, Kind::set)(destination, Kind::pass(value));
}

template <class Kind>
void scalarPrint(vdelegatorStack *self, vdebugStream *stream) {
  Kind::print(slotOf(self, Kind::get)(self), _vscrapOrError(stream));
}

// A string hands its scribe to the destination, whose set consumes it.
void stringCopyTo(vdelegatorStack *self, vdelegatorStack *destination) {
  // The guard owns the scribe while the destination's slot is looked up, so a raise there still
  // destroys it. Ownership leaves the guard only in the call to set itself.
  vscribeGuard text{slotOf(self, vscrapStringSLOT_GET)(self)};
  vscrapStringSetFunc set = slotOf(destination, vscrapStringSLOT_SET);
  set(destination, text.release());
}

void stringPrint(vdelegatorStack *self, vdebugStream *stream) {
  vdebugStream *target = _vscrapOrError(stream);
  vcharPrintScribe(slotOf(self, vscrapStringSLOT_GET)(self), target);
}

// ---- references ------------------------------------------------------------------------

vclass *referenceClass;

void referenceInit(vinstance *instance) {
  // The superclass's init runs first to set up the inherited part of the instance; only then is
  // the reference's own field cleared. A reference whose target is still null simply has no
  // delegate.
  vclassGetSlot(vclassGetSuperclass(referenceClass), vinstanceSLOT_INIT)(instance);
  reinterpret_cast<vscrapReference *>(instance)->target = nullptr;
}

vinstance *referenceNextDelegate(vinstance *object, vinstance *previous, int) {
  // The walk passes null to ask for the first delegate and then the one it was given to ask for
  // the next. Answering null to any non-null previous ends the walk after the single target.
  return previous ? nullptr : reinterpret_cast<vscrapReference *>(object)->target;
}

// ---- class records -------------------------------------------------------------------

vclass *convertibleClass;
vclass *typeableClass;
vclass *booleanClass;
vclass *characterClass;
vclass *fixedClass;
vclass *integerClass;
vclass *floatClass;
vclass *stringClass;
vclass *tagClass;
vclass *blockClass;
vclass *compoundClass;
vclass *arrayClass;
vclass *dictionaryClass;

template <class Kind>
vclass *buildScalar(vclass **cache, const char *name) {
  using SetFunc = typename decltype(Kind::set)::Function;
  using GetFunc = typename decltype(Kind::get)::Function;
  // The casts choose the instance of unimplemented that fits each slot. A concrete class therefore
  // has to supply only set and get: the print and copy installed here work through those two
  // slots, and raise Scrap/Unimplemented if the get slot is missing.
  return _vscrapBuildKind(cache, vscrapGetConvertibleClass, vscrapSCALAR_RECORD_SIZE, name,
                          vclassSlot(Kind::set, static_cast<SetFunc>(unimplemented)),
                          vclassSlot(Kind::get, static_cast<GetFunc>(unimplemented)),
                          vclassSlot(vscrapSLOT_PRINT, scalarPrint<Kind>),
                          vclassSlot(vscrapSLOT_COPY_TO, scalarCopyTo<Kind>));
}

// ---- exception records -----------------------------------------------------------

// "(top class %p " and a double quote, then the name; no closing quote.
void printClassLine(vclass *cls, vdebugStream *stream) {
  vdebugFprintf(stream, "(top class %p \"", static_cast<void *>(cls));
  // The class is null when the exception was given a null stack; the line then has the pointer and
  // the opening quote with no name after it.
  const vname *name = cls ? vclassGetName(cls) : nullptr;
  if (name) vdebugFputs(name, stream);
}

void dumpUnimplemented(const vexException *record, vdebugStream *stream) {
  // The record begins with the general exception part, and the class entry that names this
  // function also gives the size of the larger record, so the cast reaches fields that are really
  // there.
  auto *unimplementedRecord = reinterpret_cast<const vscrapUnimplementedException *>(record);
  vdebugFputs("\tstack:", stream);
  vdelegatorPrintStack(&unimplementedRecord->stack, stream);
  printClassLine(unimplementedRecord->cls, stream);
  vdebugFputs(")\n", stream);
}

void dumpCannotConvert(const vexException *record, vdebugStream *stream) {
  auto *cannot = reinterpret_cast<const vscrapCannotConvertException *>(record);
  vdebugFputs("\tfrom:", stream);
  vdelegatorPrintStack(&cannot->from, stream);
  printClassLine(cannot->fromClass, stream);
  vdebugFputs(")\n\tto:", stream);
  vdelegatorPrintStack(&cannot->to, stream);
  printClassLine(cannot->toClass, stream);
  vdebugFputs(")\n", stream);
}

template <typename Record>
Record *recordOf(vexException *exception, const vexClass *exClass) {
  // The setters may be listed in a raise of some other exception class, whose record lacks these
  // fields. The test keeps the cast to records of the given class or one derived from it; for
  // others the answer is null and the setter stores nothing.
  if (!vexClassIsSubclass(exception->exClass, exClass)) return nullptr;
  return reinterpret_cast<Record *>(exception);
}

// Copies the stack (an empty one when null) and names its current class.
void storeStack(vdelegatorStack *into, vclass **cls, const vdelegatorStack *stack) {
  if (stack) {
    *into = *stack;
    *cls = _vscrapClassOf(stack);
  } else {
    *into = vdelegatorStack{};
    // Value initialisation leaves both indexes at 0, so they are set to -1 explicitly to make the
    // stack an empty one.
    into->top = -1;
    into->mark = -1;
    *cls = nullptr;
  }
}

}  // namespace

// ---- exceptions ---------------------------------------------------------------------

const vexClass vscrapUnimplementedClass = {&vexRootClass, "Scrap/Unimplemented",
                                           sizeof(vscrapUnimplementedException), dumpUnimplemented};
const vexClass vscrapCannotConvertClass = {&vexRootClass, "Scrap/CannotConvert",
                                           sizeof(vscrapCannotConvertException), dumpCannotConvert};

void vscrapSetExceptionStack(vexException *exception, va_list *arguments) {
  // The argument is taken from the list even when the record turns out to be of another class.
  // Skipping it would make the next setter in the same raise read this stack as its own argument.
  auto *stack = va_arg(*arguments, const vdelegatorStack *);
  if (auto *record = recordOf<vscrapUnimplementedException>(exception, &vscrapUnimplementedClass))
    storeStack(&record->stack, &record->cls, stack);
}

void _vscrapSetExceptionFrom(vexException *exception, va_list *arguments) {
  auto *stack = va_arg(*arguments, const vdelegatorStack *);
  if (auto *record = recordOf<vscrapCannotConvertException>(exception, &vscrapCannotConvertClass))
    storeStack(&record->from, &record->fromClass, stack);
}

void _vscrapSetExceptionTo(vexException *exception, va_list *arguments) {
  auto *stack = va_arg(*arguments, const vdelegatorStack *);
  if (auto *record = recordOf<vscrapCannotConvertException>(exception, &vscrapCannotConvertClass))
    storeStack(&record->to, &record->toClass, stack);
}

void vscrapUnimplemented(vdelegatorStack *self) {
  // A variadic argument carries no type, so the cast gives it exactly the type that the setter
  // names in va_arg. The setter copies the stack into the record, which therefore does not depend
  // on the caller's stack variable staying alive.
  _vexGenerate(&vscrapUnimplementedClass, vscrapSetExceptionStack, static_cast<const vdelegatorStack *>(self),
               vexEND);
}

// ---- class getters -----------------------------------------------------------------

vclass *vscrapGetReferenceClass(void) {
  // referenceInit reads this cached class to find its superclass, so the cache has to be filled
  // before an instance is initialised. Creating references through this getter keeps that order.
  return vclassBuildOnce(&referenceClass, vdelegatorGetClass, vdelegatorRECORD_SIZE, sizeof(vscrapReference),
                         "vscrapReference",
                         vclassSlot(vinstanceSLOT_INIT, referenceInit),
                         vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, referenceNextDelegate));
}

vclass *vscrapGetConvertibleClass(void) {
  // The kind slot starts out null, so a class that inherits it unchanged has no kind:
  // vscrapConvert passes over its objects as sources, and plainImport refuses them. The cast gives
  // the null the pointer type that the slot expects.
  return vclassBuildOnce(&convertibleClass, vdelegatorGetClass, vscrapCONVERTIBLE_RECORD_SIZE, 0, "vscrapConvertible",
                         vclassSlot(vscrapSLOT_PRINT, convertiblePrint),
                         vclassSlot(vscrapSLOT_KIND, static_cast<vclass *>(nullptr)),
                         vclassSlot(vscrapSLOT_COPY_TO, convertibleCopyTo),
                         vclassSlot(vscrapSLOT_IMPORT, plainImport));
}

vclass *vscrapGetTypeableClass(void) {
  // Replacing the import slot also changes how vscrapConvert treats the destination: its import is
  // no longer plainImport, so even kinds the destination lacks are tried, each giving the entype
  // slot its chance.
  return vclassBuildOnce(&typeableClass, vscrapGetConvertibleClass, vscrapTYPEABLE_RECORD_SIZE, 0, "vscrapTypeable",
                         vclassSlot(vscrapSLOT_IMPORT, typeableImport),
                         vclassSlot(vscrapTypeableSLOT_ENTYPE, typeableEntypeNever));
}

vclass *vscrapGetBooleanClass(void) { return buildScalar<BooleanKind>(&booleanClass, "vscrapBoolean"); }
vclass *vscrapGetCharacterClass(void) { return buildScalar<CharacterKind>(&characterClass, "vscrapCharacter"); }
vclass *vscrapGetFixedClass(void) { return buildScalar<FixedKind>(&fixedClass, "vscrapFixed"); }
vclass *vscrapGetIntegerClass(void) { return buildScalar<IntegerKind>(&integerClass, "vscrapInteger"); }
vclass *vscrapGetFloatClass(void) { return buildScalar<FloatKind>(&floatClass, "vscrapFloat"); }

vclass *vscrapGetStringClass(void) {
  // Strings do not go through buildScalar because their value is an owned scribe: the default set
  // must destroy it before raising, and the copy must hand it over instead of passing a plain
  // value.
  return _vscrapBuildKind(&stringClass, vscrapGetConvertibleClass, vscrapSCALAR_RECORD_SIZE, "vscrapString",
                          vclassSlot(vscrapStringSLOT_SET, unimplementedStringSet),
                          vclassSlot(vscrapStringSLOT_GET, static_cast<vscrapStringGetFunc>(unimplemented)),
                          vclassSlot(vscrapSLOT_PRINT, stringPrint),
                          vclassSlot(vscrapSLOT_COPY_TO, stringCopyTo));
}

vclass *vscrapGetTagClass(void) { return buildScalar<TagKind>(&tagClass, "vscrapTag"); }

// The structured kinds' copy and print (and clear and add) come from
// vscrapcomp.cpp.
vclass *vscrapGetBlockClass(void) {
  return _vscrapBuildKind(&blockClass, vscrapGetConvertibleClass, vscrapBLOCK_RECORD_SIZE, "vscrapBlock",
                          vclassSlot(vscrapBlockSLOT_SIZE, blockSizeNone),
                          vclassSlot(vscrapBlockSLOT_SET_SIZE, static_cast<vscrapBlockSetSizeFunc>(unimplemented)),
                          vclassSlot(vscrapBlockSLOT_READ, static_cast<vscrapBlockReadFunc>(unimplemented)),
                          vclassSlot(vscrapBlockSLOT_WRITE, static_cast<vscrapBlockWriteFunc>(unimplemented)),
                          _vscrapFillBlockKind);
}

vclass *vscrapGetCompoundClass(void) {
  return _vscrapBuildKind(&compoundClass, vscrapGetConvertibleClass, vscrapCOMPOUND_RECORD_SIZE, "vscrapCompound",
                          vclassSlot(vscrapCompoundSLOT_ITERATOR_CLASS, static_cast<vclass *>(nullptr)),
                          vclassSlot(vscrapCompoundSLOT_CLEAR, static_cast<vscrapCompoundClearFunc>(unimplemented)),
                          vclassSlot(vscrapCompoundSLOT_ADD, unimplementedAdd),
                          _vscrapFillCompoundKind);
}

vclass *vscrapGetArrayClass(void) {
  // The compound class is the superclass, so a search for a compound object also finds arrays, and
  // the compound slots can be called on them. Dictionaries are built the same way.
  return _vscrapBuildKind(&arrayClass, vscrapGetCompoundClass, vscrapARRAY_RECORD_SIZE, "vscrapArray",
                          vclassSlot(vscrapArraySLOT_COUNT, static_cast<vscrapArrayCountFunc>(unimplemented)),
                          vclassSlot(vscrapArraySLOT_SET_COUNT, static_cast<vscrapArraySetCountFunc>(unimplemented)),
                          vclassSlot(vscrapArraySLOT_GET, static_cast<vscrapArrayGetFunc>(unimplemented)),
                          vclassSlot(vscrapArraySLOT_SET, unimplementedArraySet),
                          _vscrapFillArrayKind);
}

vclass *vscrapGetDictionaryClass(void) {
  return _vscrapBuildKind(&dictionaryClass, vscrapGetCompoundClass, vscrapDICTIONARY_RECORD_SIZE, "vscrapDictionary",
                          vclassSlot(vscrapDictionarySLOT_GET, static_cast<vscrapDictionaryGetFunc>(unimplemented)),
                          vclassSlot(vscrapDictionarySLOT_SET, unimplementedDictionarySet),
                          vclassSlot(vscrapDictionarySLOT_REMOVE,
                                     static_cast<vscrapDictionaryRemoveFunc>(unimplemented)),
                          _vscrapFillDictionaryKind);
}

vclass *vscrapClassGetKind(const vclass *cls) {
  // The subclass test must come before the slot is read, because the record of a class outside the
  // convertible family has no kind slot at that place.
  if (!cls || !vclassIsSubclass(cls, vscrapGetConvertibleClass())) return nullptr;
  return vclassGetSlot(cls, vscrapSLOT_KIND);
}

// ---- references ----------------------------------------------------------------------

vinstance *vscrapReferenceCreate(vinstance *object) {
  vinstance *reference = vinstanceCreate(vscrapGetReferenceClass());
  // The pointer is stored as it is, and the delegate walk hands it out again, so the object must
  // stay alive for as long as the reference is walked. A null object gives a reference without a
  // delegate.
  reinterpret_cast<vscrapReference *>(reference)->target = object;
  return reference;
}

// ---- operations ----------------------------------------------------------------------

void vscrapPrint(vdelegatorStack stack, vdebugStream *stream) {
  // The stack is passed by value, so the search moves only this function's copy. Unlike the seek
  // in hasKind, this search raises when it finds nothing, so the slot is read only from a
  // convertible class.
  vdelegatorFindClass(&stack, vscrapGetConvertibleClass());
  slotOf(&stack, vscrapSLOT_PRINT)(&stack, stream);
}

// The source's delegates are tried from its current object onwards, and the first import that
// succeeds ends the conversion. Take a string object that delegates to an integer object, and a
// destination with the plain import and only an integer: the string is skipped without a try, the
// walk steps on, and the integer is copied.
void vscrapConvert(vdelegatorStack source, vdelegatorStack destination) {
  vdelegatorStack walk = source;
  vdelegatorStack target = destination;
  vdelegatorFindClass(&target, vscrapGetConvertibleClass());
  // The import slot is chosen once, from the first convertible object of the destination, and
  // serves every step of the walk. A destination with no such object raises here, before any
  // source is tried.
  vscrapImportFunc import = slotOf(&target, vscrapSLOT_IMPORT);
  do {
    vclass *kind = vscrapClassGetKind(_vscrapClassOf(&walk));
    // The plain import of a kind the destination lacks could only fail.
    if (kind && (import != plainImport || hasKind(&target, kind))) {
      // Each try works on copies, so a failed one moves neither walk.
      vdelegatorStack into = target;
      vdelegatorStack from = walk;
      // A failed try leaves its exception current. Putting the earlier one back after each failure
      // keeps a later success from leaving behind the trace of a try that did not matter.
      vexException *before = vexGetCurrentException();
      if (attempt([&] { import(&into, &from); })) return;
      vexSetCurrentException(before);
    }
  } while (vdelegatorStepStack(&walk, 0));
  // The exception is given the stacks as the caller passed them. By now walk has been stepped
  // along the delegates and target moved to the importing object, so neither would show what was
  // asked for.
  raiseCannotConvert(&source, &destination);
}

int vscrapEntype(vdelegatorStack stack, vclass *kind) {
  // Only typeable objects have the entype slot, so the search must reach one before the slot is
  // read. A non-zero answer means that the object took on the kind; typeableImport relies on the
  // same meaning.
  vdelegatorFindClass(&stack, vscrapGetTypeableClass());
  return slotOf(&stack, vscrapTypeableSLOT_ENTYPE)(&stack, kind);
}

vscribe *vscrapStringGet(vdelegatorStack stack) {
  vdelegatorFindClass(&stack, vscrapGetStringClass());
  // The scribe belongs to the caller, just as stringCopyTo takes ownership of what this slot
  // answers.
  return slotOf(&stack, vscrapStringSLOT_GET)(&stack);
}

void vscrapStringSet(vdelegatorStack stack, vscribe *text) {
  // The text is consumed whatever happens: the guard takes it before the search, which raises when
  // the stack has no string object, and gives it up only in the call to the set slot. Callers must
  // not use or destroy it afterwards.
  vscribeGuard hold{text};
  vdelegatorFindClass(&stack, vscrapGetStringClass());
  vscrapStringSetFunc set = slotOf(&stack, vscrapStringSLOT_SET);
  set(&stack, hold.release());
}
