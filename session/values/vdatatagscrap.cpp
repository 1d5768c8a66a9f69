// Datatag scraps: the base class, the delegate table, the scrap and
// delegate classes of the scalar kinds (Boolean to Scrap, but Opaque and
// List), and the operations that create datatag scraps.
#include "session/values/vdatatagscrap.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "session/values/vdatatagcell.h"
#include "session/values/vdatatag_int.h"
#include "session/values/vdatatagscrap_int.h"
#include "session/values/vsessionscrap.h"

// Builds the classes through which scalar values of a datatag are stored, read and set, and
// creates scraps from datatags. A new scrap gets its datatag first; then setting from arguments,
// allocating or binding points its value at a cell, and only after that can the cell be read or
// written. The typed get and set calls live in delegates that hold no value: one delegate per
// index is shared by all scraps, and each call finds its scrap one entry lower on the delegator
// stack. Building the base class fills this table, so code that reads it must make sure that class
// exists.
vinstance *_vdatatagDelegates[vdatatagDELEGATE_COUNT];

namespace {

// The largest single-precision magnitude.
constexpr double kLargestSingle = 3.4028234663852886e+38;

[[noreturn]] void raiseRange(const char *message) { _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexEND); }

// ---- the base class ------------------------------------------------------------------

vclass *baseClass;

// The datatag and every field after it start cleared.
void baseInit(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(baseClass), vinstanceSLOT_INIT)(object);
  // The size is that of the object's own class, not of the base, so fields added by subclasses are
  // cleared too. A scalar scrap therefore starts with a null value, which _vdatatagRequireStorage
  // detects.
  size_t size = vclassGetInstanceSize(object->isa);
  std::memset(reinterpret_cast<char *>(object) + sizeof(vdelegator), 0, size - sizeof(vdelegator));
}

// Ends the delegation at once; the scalar classes replace this slot with a sharedDelegate
// function.
vinstance *noDelegate(vinstance *, vinstance *, int) { return nullptr; }

void baseSetDatatag(vdelegatorStack *self, vdatatag *datatag) {
  _vdatatagScrapSelf<vdatatagScrap>(self)->datatag = datatag;
}

// These fill the slots that a concrete scrap class has to replace. The two with a result have no
// return statement, because they count on vscrapUnimplemented not coming back.
void unimplementedArgs(vdelegatorStack *self, varglist *) { vscrapUnimplemented(self); }
void *unimplementedAllocate(vdelegatorStack *self) { vscrapUnimplemented(self); }
size_t unimplementedSize(vdelegatorStack *self) { vscrapUnimplemented(self); }

// Answers the shared delegate on the first request, when previous is null, and null on the next,
// so a scrap has one delegate. The index is a template argument because the slot's own parameters
// do not carry it. The table is read at call time, so delegates that were made anew are picked up.
template <int Index>
vinstance *sharedDelegate(vinstance *, vinstance *previous, int) {
  return previous ? nullptr : _vdatatagDelegates[Index];
}

// Turns a run-time index into a function pointer by way of a table with one sharedDelegate
// instance per index. The index is not checked here; _vdatatagSharedNext does that first.
template <int... Index>
vdelegatorNextDelegateFunc sharedNext(int index, std::integer_sequence<int, Index...>) {
  static constexpr vdelegatorNextDelegateFunc table[] = {sharedDelegate<Index>...};
  return table[index];
}

// ---- the delegate table ------------------------------------------------------------------

void _vdatatagDestroyDelegates(void) {
  for (vinstance *&delegate : _vdatatagDelegates) {
    vinstance *gone = delegate;
    // Cleared before the delegate is destroyed, so the table does not lead to an object that is
    // being torn down.
    delegate = nullptr;
    if (gone) vinstanceDestroy(gone);
  }
}

vclass *booleanDelegateClass();
vclass *characterDelegateClass();
vclass *integerDelegateClass();
vclass *longlongDelegateClass();
vclass *fixedDelegateClass();
vclass *floatDelegateClass();
vclass *stringDelegateClass();
vclass *tagDelegateClass();
vclass *datatagDelegateClass();
vclass *scrapDelegateClass();

void _vdatatagCreateDelegates() {
  // Position is meaning here: entry i is stored in _vdatatagDelegates[i] and handed out by
  // sharedDelegate<i>, so the order must match the vdatatagDELEGATE constants. scrapDelegateClass,
  // for instance, stands at position 17. A swapped pair would give scraps a delegate of the wrong
  // type.
  vclass *(*const classes[vdatatagDELEGATE_COUNT])(void) = {
      booleanDelegateClass,      characterDelegateClass,     integerDelegateClass,        longlongDelegateClass,
      fixedDelegateClass,        floatDelegateClass,         stringDelegateClass,         tagDelegateClass,
      datatagDelegateClass,      vdatatagOpaqueDelegate,     vdatatagSizedOpaqueDelegate, vdatatagDictDelegate,
      vdatatagArrayDelegate,     vdatatagSizedArrayDelegate, vdatatagPointerDelegate,     vdatatagCompoundDelegate,
      vdatatagListScrapDelegate, scrapDelegateClass,         vdatatagUnionDelegate};
  // Delegates from an earlier build are destroyed first, since the loop below overwrites the
  // entries.
  _vdatatagDestroyDelegates();
  for (int i = 0; i < vdatatagDELEGATE_COUNT; ++i) _vdatatagDelegates[i] = vinstanceCreate(classes[i]());
  _vkelprodefPairNativeScraps();
  vmoduleAddExitHandler(_vdatatagDestroyDelegates);
}

// ---- scalar scraps -------------------------------------------------------------------------

using ScalarScrap = vdatatagScalarScrap;

// A scrap whose datatag has not been set answers -1, which is not a kind.
int kindOf(const vdatatagScrap *scrap) { return scrap->datatag ? vdatatagGetKind(scrap->datatag) : -1; }

// What distinguishes the scalar classes: the cell size by kind (0 for a
// kind outside the class's rows), how a value argument is taken into a
// cell, and what binding or allocating leaves in a new cell.
struct ScalarFamily {
  size_t (*size)(int kind);
  void (*take)(void *cell, int kind, varglist *arguments, vdatatag *datatag);
  // Runs on a new or caller-supplied cell, but not when the value comes from arguments.
  void (*fresh)(void *cell);  // null: the cell is left as it is
};

// The three fixed sizes and pointerSize ignore the kind, so their families accept whatever kind
// the datatag has.
size_t fourBytes(int) { return 4; }
size_t oneByte(int) { return 1; }
size_t eightBytes(int) { return 8; }
size_t pointerSize(int) { return vdatatagPOINTER_CELL_SIZE; }
size_t integerSize(int kind) {
  // Relies on the integer kinds being numbered without gaps from vdatatagBYTE to
  // vdatatagUNSIGNED_INTEGER. A kind outside that range, or the -1 of a scrap without a datatag,
  // gives 0.
  return kind >= vdatatagBYTE && kind <= vdatatagUNSIGNED_INTEGER ? vdatatagIntegerWidth(kind) : 0;
}
size_t floatSize(int kind) {
  const vdatatagKindFacts &facts = vdatatagKindFactsOf(kind);
  return facts.storage == vdatatagStorage::real ? facts.width : 0;
}

// A double rounded to single precision; magnitudes beyond the largest
// single become infinities (a plain conversion of them is undefined).
float toSingle(double value) {
  // For example, 1e39 becomes infinity and -1e39 negative infinity. A NaN fails both comparisons
  // and reaches the cast, which keeps it a NaN.
  if (value > kLargestSingle) return std::numeric_limits<float>::infinity();
  if (value < -kLargestSingle) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

void takeInteger(void *cell, int kind, varglist *arguments, vdatatag *datatag) {
  vdatatagCellPutInteger(kind, cell, vargTakeInteger(arguments, datatag));
}
void takeLonglong(void *cell, int, varglist *arguments, vdatatag *datatag) {
  vdatatagCellPut(cell, vargTakeLonglong(arguments, datatag));
}
void takeFloat(void *cell, int kind, varglist *arguments, vdatatag *datatag) {
  // The argument is taken as a double for both float kinds and narrowed only on its way into a
  // single-precision cell.
  double value = vargTakeDouble(arguments, datatag);
  if (kind == vdatatagSINGLE_FLOAT)
    vdatatagCellPut(cell, toSingle(value));
  else
    vdatatagCellPut(cell, value);
}
void takePointer(void *cell, int, varglist *arguments, vdatatag *datatag) {
  // Only the pointer is stored; what it points to is not copied, so it must stay valid while the
  // cell is in use.
  vdatatagCellPut(cell, vargTakePointer(arguments, datatag));
}

// Leaves a new typeable scrap in the cell, because scrapSet converts into a scrap that is already
// there and raises when it finds none.
void freshTypeable(void *cell) { vdatatagCellPut(cell, vscrapNativeTypeableCreate()); }

// Boolean, Character, Integer, Fixed: `takeInteger` cuts to the kind's
// width, which for Boolean and Fixed is the whole int.
const ScalarFamily booleanFamily{fourBytes, takeInteger, nullptr};
const ScalarFamily characterFamily{oneByte, takeInteger, nullptr};
const ScalarFamily integerFamily{integerSize, takeInteger, nullptr};
const ScalarFamily longlongFamily{eightBytes, takeLonglong, nullptr};
const ScalarFamily fixedFamily{fourBytes, takeInteger, nullptr};
const ScalarFamily floatFamily{floatSize, takeFloat, nullptr};
const ScalarFamily pointerFamily{pointerSize, takePointer, nullptr};
// The same pointer cell as pointerFamily, but a cell that is allocated or bound starts with a
// scrap in it.
const ScalarFamily scrapFamily{pointerSize, takePointer, freshTypeable};

// Makes the scrap hold its value in its own cell, taking that value from the argument list.
template <const ScalarFamily &Family>
void scalarSetFromArgs(vdelegatorStack *self, varglist *arguments) {
  auto *scalar = _vdatatagScrapSelf<ScalarScrap>(self);
  int kind = kindOf(&scalar->scrap);
  // Points into the scrap's own record, so the value lives exactly as long as the scrap.
  scalar->value = scalar->cell;
  // For a kind outside the class's rows the cell reads as zero and no argument is consumed.
  if (Family.size(kind) == 0) {
    vdatatagCellPut(scalar->cell, int32_t{0});
    return;
  }
  Family.take(scalar->cell, kind, arguments, scalar->scrap.datatag);
}

// Gives the scrap a new heap cell of the kind's size and returns its address, or null when the
// kind has no size in this family.
template <const ScalarFamily &Family>
void *scalarAllocate(vdelegatorStack *self) {
  auto *scalar = _vdatatagScrapSelf<ScalarScrap>(self);
  size_t size = Family.size(kindOf(&scalar->scrap));
  if (size == 0) return nullptr;
  // Cleared, so a pointer cell never holds garbage before it is set.
  void *storage = vmemAllocZeroed(size);
  if (Family.fresh) {
    // A failing fresh step must release the cell here, since neither the scrap nor the caller
    // knows of it yet.
    try {
      Family.fresh(storage);
    } catch (...) {
      vmemFree(storage);
      throw;
    }
  }
  // Set last, so after a failure the scrap still has the value pointer it had before.
  scalar->value = storage;
  return storage;
}

// Takes an address from the arguments and makes it the scrap's cell, so later sets write straight
// into the caller's memory. That memory must outlive the use of the scrap.
template <const ScalarFamily &Family>
void scalarBindArgs(vdelegatorStack *self, varglist *arguments) {
  auto *scalar = _vdatatagScrapSelf<ScalarScrap>(self);
  if (Family.size(kindOf(&scalar->scrap)) == 0) return;
  void *location = vargTakePointer(arguments, scalar->scrap.datatag);
  if (!location) _vexGenerate(&vexArgNullClass, vexSetMessage, "null out-location", vexEND);
  // For the scrap family this overwrites whatever pointer the location held. The other families
  // leave the contents alone, so a get before any set reads what the caller put there.
  if (Family.fresh) Family.fresh(location);
  scalar->value = location;
}

template <const ScalarFamily &Family>
size_t scalarValueSize(vdelegatorStack *self) {
  return Family.size(kindOf(_vdatatagScrapSelf<vdatatagScrap>(self)));
}

// The cell of the scalar scrap below a delegate.
ScalarScrap *ownerScalar(vdelegatorStack *self) { return _vdatatagScrapOwner<ScalarScrap>(self); }
// Raises when the scrap has not yet been set from arguments, allocated or bound, instead of
// passing a null cell on.
void *cellOf(vdelegatorStack *self) { return _vdatatagRequireStorage(ownerScalar(self)->value); }

// ---- scalar delegates ----------------------------------------------------------------------

int32_t booleanGet(vdelegatorStack *self) { return vdatatagCellGet<int32_t>(cellOf(self)); }
void booleanSet(vdelegatorStack *self, int32_t value) {
  // Checked before the cell is touched, so a value such as 2 raises and leaves the old one in
  // place.
  if (value != 0 && value != 1) raiseRange("Boolean value out of range");
  vdatatagCellPut(cellOf(self), value);
}

// Read as an unsigned byte, so the result lies between 0 and 255.
int characterGet(vdelegatorStack *self) { return vdatatagCellGet<uint8_t>(cellOf(self)); }
// Keeps the low eight bits without a range check: 321 is stored as 65, and -1 reads back as 255.
void characterSet(vdelegatorStack *self, int value) { vdatatagCellPut(cellOf(self), static_cast<uint8_t>(value)); }

int32_t integerGet(vdelegatorStack *self) {
  int kind = kindOf(&ownerScalar(self)->scrap);
  // Comes before cellOf, so a scrap of another kind, or with no datatag, reads as 0 even when it
  // has no storage.
  if (!integerSize(kind)) return 0;
  return vdatatagCellGetInteger(kind, cellOf(self));
}

void integerSet(vdelegatorStack *self, int32_t value) {
  int kind = kindOf(&ownerScalar(self)->scrap);
  // A set on a kind that is not an integer kind is dropped silently, the counterpart of the 0 that
  // integerGet returns.
  if (!integerSize(kind)) return;
  // Raises when the value does not fit the kind, unlike takeInteger, which cuts an argument to the
  // width.
  _vdatatagCellSetInteger(kind, cellOf(self), value);
}

int64_t longlongGet(vdelegatorStack *self) { return vdatatagCellGet<int64_t>(cellOf(self)); }
void longlongSet(vdelegatorStack *self, int64_t value) { vdatatagCellPut(cellOf(self), value); }

vfixed fixedGet(vdelegatorStack *self) { return vdatatagCellGet<vfixed>(cellOf(self)); }
void fixedSet(vdelegatorStack *self, vfixed value) { vdatatagCellPut(cellOf(self), value); }

double floatGet(vdelegatorStack *self) {
  // The kind decides how many bytes of the cell are read; reading a single-precision cell as a
  // double would run past its end.
  switch (kindOf(&ownerScalar(self)->scrap)) {
    case vdatatagSINGLE_FLOAT:
      return vdatatagCellGet<float>(cellOf(self));
    case vdatatagDOUBLE_FLOAT:
      return vdatatagCellGet<double>(cellOf(self));
    default:
      return 0.0;
  }
}

void floatSet(vdelegatorStack *self, double value) {
  int kind = kindOf(&ownerScalar(self)->scrap);
  // Values too large for a single raise here, while the same value given as a creation argument
  // becomes an infinity in toSingle.
  if (floatSize(kind)) _vdatatagCellSetReal(kind, cellOf(self), value);
}

// The stored counted string stays in place; the scribe reads it.
vscribe *stringGet(vdelegatorStack *self) {
  auto *text = vdatatagCellGet<const char *>(cellOf(self));
  // A null cell reads as empty text, so vstrLength is not called on null.
  return text ? vscribeSized(text, vstrLength(text)) : vscribeLiteral("");
}

// The string that was in the cell is not freed: it is its owner's.
void stringSet(vdelegatorStack *self, vscribe *text) {
  // The setter owns the scribe from here on. If cellOf raises for missing storage, the guard
  // destroys it; otherwise release hands it to vstrFromScribe.
  vguard<vscribe, vscribeDestroy> given(text);
  void *cell = cellOf(self);
  vdatatagCellPut(cell, vstrFromScribe(given.release(), nullptr));
}

const vname *tagGet(vdelegatorStack *self) { return vdatatagCellGet<const vname *>(cellOf(self)); }
// Stores the name pointer itself, not a copy of its text.
void tagSet(vdelegatorStack *self, const vname *name) { vdatatagCellPut(cellOf(self), name); }

vdatatag *datatagGet(vdelegatorStack *self) { return vdatatagCellGet<vdatatag *>(cellOf(self)); }
void datatagSet(vdelegatorStack *self, vdatatag *datatag) { vdatatagCellPut(cellOf(self), datatag); }

// A reference standing for the held scrap: the holder keeps it.
vinstance *scrapGet(vdelegatorStack *self) {
  auto *held = vdatatagCellGet<vinstance *>(cellOf(self));
  // An empty cell gives null rather than a reference to nothing.
  return held ? vscrapReferenceCreate(held) : nullptr;
}

void scrapSet(vdelegatorStack *self, vinstance *scrap) {
  // Takes over the incoming scrap, so it is destroyed on return and on each of the raises below.
  vdatatagScrapGuard given(scrap);
  auto *held = vdatatagCellGet<vinstance *>(cellOf(self));
  if (!held) _vexGenerate(&vexArgNullClass, vexSetMessage, "No scrap to convert into", vexEND);
  if (!scrap) _vexGenerate(&vexArgNullClass, vexSetMessage, "null scrap", vexEND);
  // The cell keeps pointing at the same held scrap; only the value of that scrap is changed from
  // the given one.
  vscrapConvert(_vdatatagStackOf(scrap), _vdatatagStackOf(held));
}

// ---- classes --------------------------------------------------------------------------------

vclass *booleanDelegate, *characterDelegate, *integerDelegate, *longlongDelegate, *fixedDelegate, *floatDelegate,
    *stringDelegate, *tagDelegate, *datatagDelegate, *scrapDelegate;

// This and the nine getters after it pair a scrap class with the two functions that set and get
// its value through the cell. Each has its own static cache variable. Inheriting from the typed
// scrap class is what lets a caller use the ordinary typed calls on a datatag scrap.
vclass *booleanDelegateClass() {
  return _vdatatagBuildDelegateClass(&booleanDelegate, vscrapGetBooleanClass, "vdatatagBooleanDelegate",
                                     vclassSlot(vscrapBooleanSLOT_SET, booleanSet),
                                     vclassSlot(vscrapBooleanSLOT_GET, booleanGet));
}
vclass *characterDelegateClass() {
  return _vdatatagBuildDelegateClass(&characterDelegate, vscrapGetCharacterClass, "vdatatagCharacterDelegate",
                                     vclassSlot(vscrapCharacterSLOT_SET, characterSet),
                                     vclassSlot(vscrapCharacterSLOT_GET, characterGet));
}
vclass *integerDelegateClass() {
  return _vdatatagBuildDelegateClass(&integerDelegate, vscrapGetIntegerClass, "vdatatagIntegerDelegate",
                                     vclassSlot(vscrapIntegerSLOT_SET, integerSet),
                                     vclassSlot(vscrapIntegerSLOT_GET, integerGet));
}
vclass *longlongDelegateClass() {
  return _vdatatagBuildDelegateClass(&longlongDelegate, vabstractLonglong, "vdatatagLonglongDelegate",
                                     vclassSlot(vabstractLonglongSLOT_SET, longlongSet),
                                     vclassSlot(vabstractLonglongSLOT_GET, longlongGet));
}
vclass *fixedDelegateClass() {
  return _vdatatagBuildDelegateClass(&fixedDelegate, vscrapGetFixedClass, "vdatatagFixedDelegate",
                                     vclassSlot(vscrapFixedSLOT_SET, fixedSet),
                                     vclassSlot(vscrapFixedSLOT_GET, fixedGet));
}
vclass *floatDelegateClass() {
  return _vdatatagBuildDelegateClass(&floatDelegate, vscrapGetFloatClass, "vdatatagFloatDelegate",
                                     vclassSlot(vscrapFloatSLOT_SET, floatSet),
                                     vclassSlot(vscrapFloatSLOT_GET, floatGet));
}
vclass *stringDelegateClass() {
  return _vdatatagBuildDelegateClass(&stringDelegate, vscrapGetStringClass, "vdatatagStringDelegate",
                                     vclassSlot(vscrapStringSLOT_SET, stringSet),
                                     vclassSlot(vscrapStringSLOT_GET, stringGet));
}
vclass *tagDelegateClass() {
  return _vdatatagBuildDelegateClass(&tagDelegate, vscrapGetTagClass, "vdatatagTagDelegate",
                                     vclassSlot(vscrapTagSLOT_SET, tagSet),
                                     vclassSlot(vscrapTagSLOT_GET, tagGet));
}
vclass *datatagDelegateClass() {
  return _vdatatagBuildDelegateClass(&datatagDelegate, vabstractDatatag, "vdatatagDatatagDelegate",
                                     vclassSlot(vabstractDatatagSLOT_SET, datatagSet),
                                     vclassSlot(vabstractDatatagSLOT_GET, datatagGet));
}
vclass *scrapDelegateClass() {
  return _vdatatagBuildDelegateClass(&scrapDelegate, vabstractScrap, "vdatatagScrapDelegate",
                                     vclassSlot(vabstractScrapSLOT_SET, scrapSet),
                                     vclassSlot(vabstractScrapSLOT_GET, scrapGet));
}

// The family is a template argument, so each class gets its own plain functions for its slots with
// the cell size and take step built in. Classes that share a family differ only in name, cache and
// delegate index.
template <const ScalarFamily &Family>
vclass *buildScalarScrap(vclass **cache, const char *name, int delegateIndex) {
  return _vdatatagBuildScrapClass(cache, name, sizeof(ScalarScrap),
                                  vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, _vdatatagSharedNext(delegateIndex)),
                                  vclassSlot(vdatatagScrapSLOT_SET_FROM_ARGS, scalarSetFromArgs<Family>),
                                  vclassSlot(vdatatagScrapSLOT_ALLOCATE, scalarAllocate<Family>),
                                  vclassSlot(vdatatagScrapSLOT_BIND_ARGS, scalarBindArgs<Family>),
                                  vclassSlot(vdatatagScrapSLOT_VALUE_SIZE, scalarValueSize<Family>));
}

vclass *booleanScrap, *characterScrap, *integerScrap, *longlongScrap, *fixedScrap, *floatScrap, *stringScrap, *tagScrap,
    *datatagScrap, *scrapScrap;

// ---- reading a cell ------------------------------------------------------------------------------

// The value argument a cell's value is passed as, by kind; false for the
// kinds without a cell.
bool argumentFromCell(vdatatag *datatag, void *cell, varg *argument) {
  int kind = vdatatagGetKind(datatag);
  // The storage form, not the kind itself, picks the case. The type read from the cell has to
  // agree with what the matching take function expects from the argument list.
  const vdatatagKindFacts &facts = vdatatagKindFactsOf(kind);
  switch (facts.storage) {
    case vdatatagStorage::integer:
      *argument = vargOf(vdatatagCellGetInteger(kind, cell));
      return true;
    case vdatatagStorage::longlong:
      *argument = vargOf(vdatatagCellGet<int64_t>(cell));
      return true;
    // A single is widened to double, because takeFloat takes a double for both float kinds.
    case vdatatagStorage::real:
      *argument = vargOf(facts.width == sizeof(float) ? static_cast<double>(vdatatagCellGet<float>(cell))
                                                      : vdatatagCellGet<double>(cell));
      return true;
    case vdatatagStorage::pointer:
      *argument = vargOf(vdatatagCellGet<void *>(cell));
      return true;
    // The value lies in the cell itself, so the argument is the cell's address and not something
    // read from it.
    case vdatatagStorage::inPlace:
      *argument = vargOf(cell);
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- shared helpers ---------------------------------------------------------------------------------

void _vdatatagCellSetInteger(int kind, void *cell, int32_t value) {
  const vdatatagKindFacts &facts = vdatatagKindFactsOf(kind);
  // Tested before the write, so an out-of-range value leaves the cell unchanged.
  if (value < facts.low || value > facts.high) raiseRange("Integer value out of range for its datatag");
  vdatatagCellPutInteger(kind, cell, value);
}

void _vdatatagCellSetReal(int kind, void *cell, double value) {
  if (kind == vdatatagSINGLE_FLOAT) {
    // A NaN fails the test too.
    if (!(value >= -kLargestSingle && value <= kLargestSingle)) raiseRange("Value out of single-precision range");
    vdatatagCellPut(cell, static_cast<float>(value));
  } else {
    // A double cell takes every double, infinities and NaN included, so nothing is tested.
    vdatatagCellPut(cell, value);
  }
}

size_t _vdatatagCellSize(vdatatag *datatag) {
  int kind = vdatatagGetKind(datatag);
  size_t width = vdatatagKindFactsOf(kind).width;
  // The fixed width holds only while the datatag uses the standard scrap class of its kind. With
  // another class, or a kind whose width is 0, a scrap is made and asked for the size.
  if (width && datatag->scrapClass == _vdatatagScrapClassOfKind(kind)) return width;
  return _vdatatagGetValueSize(datatag);
}

vdatatagScrap *_vdatatagOwnerScrap(vdelegatorStack *self) {
  // The scrap sits directly below its delegate on the stack: with the scrap at entry 0 and the
  // delegate at 1, top is 1 and entry 0 is taken. At top 0 there is nothing below, so the delegate
  // was called on its own and the next test raises.
  vinstance *owner = self->top >= 1 ? self->entries[self->top - 1] : nullptr;
  if (!owner || !vinstanceIsKindOf(owner, vdatatagScrapClass()))
    _vexGenerate(&vexArgClass, vexSetMessage, "Datatag delegate used without its datatag scrap", vexEND);
  return reinterpret_cast<vdatatagScrap *>(owner);
}

void *_vdatatagRequireStorage(void *storage) {
  if (!storage) _vexGenerate(&vexArgNullClass, vexSetMessage, "Datatag scrap has no storage", vexEND);
  return storage;
}

vdelegatorNextDelegateFunc _vdatatagSharedNext(int delegateIndex) {
  // sharedNext indexes its table unchecked, so the bounds have to be enforced here.
  if (delegateIndex < 0 || delegateIndex >= vdatatagDELEGATE_COUNT) raiseRange("Delegate index out of range");
  return sharedNext(delegateIndex, std::make_integer_sequence<int, vdatatagDELEGATE_COUNT>{});
}

uint32_t _vdatatagCheckedCount(int32_t count) {
  // Without this test -1 would convert to 4294967295 and pass for a huge count.
  if (count < 0) raiseRange("Negative count");
  return static_cast<uint32_t>(count);
}

size_t _vdatatagCheckedProduct(size_t count, size_t size) {
  // Divides instead of multiplying, so the test cannot overflow itself. With a 64-bit size_t and
  // size 8 the limit is 2305843009213693951, and one more raises. A size of 0 skips the division,
  // and the product is 0.
  if (size && count > SIZE_MAX / size) raiseRange("Value too large");
  return count * size;
}

// ---- classes ---------------------------------------------------------------------------------------

// The shared delegates are made with the class, which they reach through
// this getter while they are made.
vclass *vdatatagScrapClass(void) {
  return vclassBuildOnce(&baseClass, vscrapGetConvertibleClass, vdatatagScrapRECORD_SIZE, sizeof(vdatatagScrap),
                         "vdatatagScrapClass",
                         vclassSlot(vinstanceSLOT_INIT, baseInit),
                         vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, noDelegate),
                         vclassSlot(vdatatagScrapSLOT_SET_DATATAG, baseSetDatatag),
                         vclassSlot(vdatatagScrapSLOT_SET_FROM_ARGS, unimplementedArgs),
                         vclassSlot(vdatatagScrapSLOT_ALLOCATE, unimplementedAllocate),
                         vclassSlot(vdatatagScrapSLOT_BIND_ARGS, unimplementedArgs),
                         vclassSlot(vdatatagScrapSLOT_VALUE_SIZE, unimplementedSize),
                         [](vclass *) { _vdatatagCreateDelegates(); });
}

vclass *vdatatagBooleanScrap(void) {
  return buildScalarScrap<booleanFamily>(&booleanScrap, "vdatatagBooleanScrap", vdatatagDELEGATE_BOOLEAN);
}
vclass *vdatatagCharacterScrap(void) {
  return buildScalarScrap<characterFamily>(&characterScrap, "vdatatagCharacterScrap", vdatatagDELEGATE_CHARACTER);
}
vclass *vdatatagIntegerScrap(void) {
  return buildScalarScrap<integerFamily>(&integerScrap, "vdatatagIntegerScrap", vdatatagDELEGATE_INTEGER);
}
vclass *vdatatagLonglongScrap(void) {
  return buildScalarScrap<longlongFamily>(&longlongScrap, "vdatatagLonglongScrap", vdatatagDELEGATE_LONGLONG);
}
vclass *vdatatagFixedScrap(void) {
  return buildScalarScrap<fixedFamily>(&fixedScrap, "vdatatagFixedScrap", vdatatagDELEGATE_FIXED);
}
vclass *vdatatagFloatScrap(void) {
  return buildScalarScrap<floatFamily>(&floatScrap, "vdatatagFloatScrap", vdatatagDELEGATE_FLOAT);
}
// The string, tag and datatag classes all store one pointer through pointerFamily; the delegate
// decides what the pointer is read as.
vclass *vdatatagStringScrap(void) {
  return buildScalarScrap<pointerFamily>(&stringScrap, "vdatatagStringScrap", vdatatagDELEGATE_STRING);
}
vclass *vdatatagTagScrap(void) {
  return buildScalarScrap<pointerFamily>(&tagScrap, "vdatatagTagScrap", vdatatagDELEGATE_TAG);
}
vclass *vdatatagDatatagScrap(void) {
  return buildScalarScrap<pointerFamily>(&datatagScrap, "vdatatagDatatagScrap", vdatatagDELEGATE_DATATAG);
}
vclass *vdatatagScrapScrap(void) {
  return buildScalarScrap<scrapFamily>(&scrapScrap, "vdatatagScrapScrap", vdatatagDELEGATE_SCRAP);
}

vinstance *vdatatagGetDelegate(int index) {
  if (index < 0 || index >= vdatatagDELEGATE_COUNT) raiseRange("Delegate index out of range");
  // Called for its effect: the first call builds the base class and with it the delegate table
  // read below.
  vdatatagScrapClass();
  return _vdatatagDelegates[index];
}

vclass *_vdatatagScrapClassOfKind(int kind) {
  // Indexed by kind number, so the order must follow the kinds. Positions 2 to 7 share the integer
  // class and 11 and 12 the float class, whose cell size then depends on the kind.
  static vclass *(*const byKind[vdatatagKIND_COUNT])(void) = {
      vdatatagBooleanScrap,  vdatatagCharacterScrap,  vdatatagIntegerScrap,     vdatatagIntegerScrap,
      vdatatagIntegerScrap,  vdatatagIntegerScrap,    vdatatagIntegerScrap,     vdatatagIntegerScrap,
      vdatatagLonglongScrap, vdatatagLonglongScrap,   vdatatagFixedScrap,       vdatatagFloatScrap,
      vdatatagFloatScrap,    vdatatagStringScrap,     vdatatagTagScrap,         vdatatagOpaqueScrap,
      vdatatagDatatagScrap,  vdatatagListScrap,       vdatatagScrapScrap,       vdatatagPointerScrap,
      vdatatagArrayScrap,    vdatatagSizedArrayScrap, vdatatagSizedOpaqueScrap, vdatatagDictScrap,
      vdatatagCompoundScrap, vdatatagUnionScrap};
  // A number that is not a kind gives null, which callers must be ready for.
  return kind >= 0 && kind < vdatatagKIND_COUNT ? byKind[kind]() : nullptr;
}

void _vdatatagBuildScrapClasses(void) {
  // The results are dropped; the calls are made so that every class is built now rather than on
  // first use.
  for (int kind = 0; kind < vdatatagKIND_COUNT; ++kind) _vdatatagScrapClassOfKind(kind);
  vdatatagMyScrap();
  vsessionEngineScrapClass();
}

// ---- operations --------------------------------------------------------------------------------------

namespace {

// The first datatag scrap along the stack, and the stack positioned on it.
vdelegatorStack onDatatagScrap(vdelegatorStack stack) {
  // The stack came in by value, so moving it to the datatag scrap does not disturb the caller's
  // position.
  vdelegatorFindClass(&stack, vdatatagScrapClass());
  return stack;
}

// Finds the datatag scrap on the stack and calls the slot of that scrap's own class. The slot
// identifier carries the function type, so arguments and result are checked at compile time.
template <int Index, class Fn, class... Arguments>
auto callOn(vdelegatorStack stack, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  vdelegatorStack self = onDatatagScrap(stack);
  return vclassGetSlot(vdelegatorStackCurrent(&self)->isa, slot)(&self, arguments...);
}

}  // namespace

void vdatatagScrapSetDatatag(vdelegatorStack stack, vdatatag *datatag) {
  callOn(stack, vdatatagScrapSLOT_SET_DATATAG, datatag);
}
void vdatatagScrapSetFromArgs(vdelegatorStack stack, varglist *arguments) {
  callOn(stack, vdatatagScrapSLOT_SET_FROM_ARGS, arguments);
}
void *vdatatagScrapAllocate(vdelegatorStack stack) { return callOn(stack, vdatatagScrapSLOT_ALLOCATE); }
void vdatatagScrapBindArgs(vdelegatorStack stack, varglist *arguments) {
  callOn(stack, vdatatagScrapSLOT_BIND_ARGS, arguments);
}
size_t vdatatagScrapGetSize(vdelegatorStack stack) { return callOn(stack, vdatatagScrapSLOT_VALUE_SIZE); }

// ---- creating datatag scraps ----------------------------------------------------------------------------

vinstance *vdatatagCreateEmptyScrap(vdatatag *datatag) {
  if (!datatag) _vexGenerate(&vexArgNullClass, vexSetMessage, "null datatag", vexEND);
  vclass *cls = datatag->scrapClass;
  // Only the base class and its subclasses have the datatag slots, so this must pass before a slot
  // is fetched from the class below.
  if (!cls || !vclassIsSubclass(cls, vdatatagScrapClass()))
    _vexGenerate(&vexArgClass, vexSetMessage, "Datatag has no datatag scrap class", vexEND);
  // The guard destroys the half-made scrap if setting the datatag raises; release then hands it to
  // the caller.
  vdatatagScrapGuard scrap(vinstanceCreate(cls));
  vdelegatorStack stack = _vdatatagStackOf(scrap.get());
  // Goes through the slot and not a plain assignment, so a subclass can do more when its datatag
  // is set.
  vclassGetSlot(cls, vdatatagScrapSLOT_SET_DATATAG)(&stack, datatag);
  return scrap.release();
}

vinstance *vdatatagCreateValueScrapV(vdatatag *datatag, varglist *arguments) {
  vdatatagScrapGuard scrap(vdatatagCreateEmptyScrap(datatag));
  vdelegatorStack stack = _vdatatagStackOf(scrap.get());
  // The scrap takes its value from the arguments. If that raises, the guard destroys it and the
  // caller gets nothing.
  vclassGetSlot(scrap->isa, vdatatagScrapSLOT_SET_FROM_ARGS)(&stack, arguments);
  return scrap.release();
}

vinstance *vdatatagCreateScrapOf(vdatatag *datatag, varglist *arguments) {
  vdatatagScrapGuard scrap(vdatatagCreateEmptyScrap(datatag));
  vdelegatorStack stack = _vdatatagStackOf(scrap.get());
  // Differs from vdatatagCreateValueScrapV only in the slot: here the arguments say where the
  // value lies, not what it is.
  vclassGetSlot(scrap->isa, vdatatagScrapSLOT_BIND_ARGS)(&stack, arguments);
  return scrap.release();
}

vinstance *vdatatagCreateArgumentEncoder(const vdatataglist *list, varglist *arguments) {
  // Gathers the datatags and their arguments into the form a List value takes, so that one List
  // scrap stands for the whole argument row. The packed object must stay alive while forList is
  // read.
  auto packed = vargPack(list, arguments);
  varglist forList = packed.list();
  return vdatatagCreateValueScrapV(vdatatagGetPrimitive(vdatatagLIST), &forList);
}

vinstance *vdatatagCreateArgumentDecoder(const vdatataglist *list, varglist *arguments) {
  auto packed = vargPack(list, arguments);
  varglist forList = packed.list();
  // Binds instead of setting, so the arguments are locations that receive the values.
  return vdatatagCreateScrapOf(vdatatagGetPrimitive(vdatatagLIST), &forList);
}

vinstance *vdatatagCreateScrapFromCell(vdatatag *datatag, void *cell) {
  varg argument{};
  // A kind without a cell form gives null rather than raising, so the caller has to test the
  // result.
  if (!argumentFromCell(datatag, cell, &argument)) return nullptr;
  // A list of exactly one argument: the second pointer is one past it, marking the end.
  varglist list{&argument, &argument + 1};
  return vdatatagCreateValueScrapV(datatag, &list);
}

size_t _vdatatagGetValueSize(vdatatag *datatag) {
  // The scrap exists only to answer the size and is destroyed on return. That costs an object per
  // call, which _vdatatagCellSize avoids for standard kinds of fixed width.
  vdatatagScrapGuard scrap(vdatatagCreateEmptyScrap(datatag));
  vdelegatorStack stack = _vdatatagStackOf(scrap.get());
  return vclassGetSlot(scrap->isa, vdatatagScrapSLOT_VALUE_SIZE)(&stack);
}
