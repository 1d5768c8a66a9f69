// Number formats, the module's core: start-up and vocabulary, the two
// exception classes, digit sets, the vnumFormat class (load, store, copy,
// validation) and the cached sets and formats of the toolkit's "vnum"
// dictionary. Printing and parsing live in vnumprint.cpp and vnumparse.cpp.
#include "resource/prefs/vnum.h"

#include <climits>
#include <cstring>

#include "resource/objects/vregexp.h"
#include "resource/prefs/vinst.h"
#include "runtime/varray.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

// ---- vocabulary ------------------------------------------------------------------------

// The stored names, the eight component type names first (in type order).
enum NameIndex : int {
  // The first eight values must equal the vnumComponentType values 0 to 7, because a component's
  // type is used directly as an index into names. A new stored name that is not a type goes after
  // kDecimal.
  kText, kNegativeText, kPositiveText, kPadding, kWhiteSpace, kExponent, kDigits, kDecimal,
  kComponents, kType, kPrint, kMatch, kCharacter, kCount, kGrouping, kRequired, kShown, kVersion,
  kOptimizeParse, kNameCount
};

// Positions must match NameIndex. The array size is fixed, so a forgotten text at the end would
// still compile and leave a null pointer to be interned.
constexpr const char *kNameTexts[kNameCount] = {
    "Text",  "NegativeText", "PositiveText", "Padding", "WhiteSpace", "Exponent", "Digits",
    "Decimal", "Components", "Type", "Print", "Match", "Character", "Count", "Grouping",
    "Required", "Shown", "Version", "OptimizeParse"};

// Filled by internNames. The entries are compared by address, which works because interning gives
// equal names the same pointer.
const vname *names[kNameCount];
bool namesInterned = false;

// Interning needs no toolkit file, so loading and storing formats of any
// file works without the "vnum" dictionary.
void internNames() {
  if (namesInterned) return;
  // The flag is set after the loop, so if interning raises halfway the next call does the whole
  // table again.
  for (int i = 0; i < kNameCount; ++i) names[i] = vnameInternLiteral(kNameTexts[i]);
  namesInterned = true;
}

// Callers must have run internNames first; nothing is checked here.
inline const vname *name(NameIndex index) { return names[index]; }

// ---- module state -------------------------------------------------------------------------

enum CachedSet : int { kDecimalSet, kBinarySet, kOctalSet, kHexSet, kSetCount };
// Indexed by CachedSet, so the two lists must keep the same order.
constexpr const char *kSetNames[kSetCount] = {"DecimalDigits", "BinaryDigits", "OctalDigits", "HexDigits"};

// started means that a start-up ran to its end. starting is set just while one is running, so that
// a nested call can be told from a first one.
bool started = false;
bool starting = false;
bool cleanupRegistered = false;
vresource vocabulary = 0;  // the "vnum" dictionary of the toolkit's file
// Null until first requested. The module owns these sets, and vnumDestroyDigitSet compares against
// this table to refuse freeing them.
vnumDigitSet *cachedSets[kSetCount];
vnumFormat *normalFormat = nullptr;
vnumFormat *exponentFormat = nullptr;
vclass *formatClass = nullptr;

// Frees unconditionally, without the check for cached sets that vnumDestroyDigitSet makes, which
// is why cleanup can use it on them.
void destroySet(vnumDigitSet *set) {
  if (!set) return;
  vstrDestroy(set->digits);
  vmemFree(set);
}

// At process exit: the cached sets and formats are freed and the module
// forgets its start, so a use after a module clean-up starts afresh.
void cleanup(void) {
  for (vnumDigitSet *&set : cachedSets) {
    // Going through vnumDestroyDigitSet here would free nothing, as it returns early for any set
    // still in the table.
    destroySet(set);
    set = nullptr;
  }
  // Destroying through the instance runs the class's destroy slot, formatDestroy, which also frees
  // the components with their print strings and match expressions.
  if (normalFormat) vinstanceDestroy(&normalFormat->object.instance);
  if (exponentFormat) vinstanceDestroy(&exponentFormat->object.instance);
  normalFormat = exponentFormat = nullptr;
  // The dictionary is part of the toolkit's resource file, which vinst.cpp opens and closes, so
  // the handle is just forgotten here.
  vocabulary = 0;
  started = false;
  cleanupRegistered = false;
  namesInterned = false;
}

// The flag changes after the handler was added: a failing registration is tried again by the next
// start-up, and a start-up repeated after a later failure does not add the handler twice.
void registerCleanup() {
  if (cleanupRegistered) return;
  vmoduleAddExitHandler(cleanup);
  cleanupRegistered = true;
}

// ---- exceptions -----------------------------------------------------------------------------

void dumpSyntax(const vexException *exception, vdebugStream *stream) {
  // The cast holds because this function is the dump entry of vnumSyntaxClass, whose record size
  // is that of vnumSyntaxException, with the general exception record as its first member.
  auto *record = reinterpret_cast<const vnumSyntaxException *>(exception);
  vdebugFprintf(stream, "\tposition:%p\n", static_cast<const void *>(record->position));
}

// ---- strings and components -------------------------------------------------------------

// Frees what a component owns.
void releaseComponent(vnumComponent *component) {
  // Works for a component of any type, provided that unused fields are zero: print and match are
  // looked at without regard to the type. Both are cleared afterwards, so a second release finds
  // nothing to free.
  vstrDestroy(component->print);
  if (component->match) vregexpDestroy(component->match);
  component->print = nullptr;
  component->match = nullptr;
}

inline vnumComponent *componentsOf(varray *array) { return reinterpret_cast<vnumComponent *>(array); }

// Accepts null, which formatLoadInit leaves behind after a failed load. The components' strings
// and expressions go first, since destroying the array frees just the records.
void destroyComponents(varray *array) {
  if (!array) return;
  vnumComponent *component = componentsOf(array);
  for (int i = 0, n = varrayCount(array); i < n; ++i) releaseComponent(&component[i]);
  varrayDestroy(array);
}

// A component array under construction: freed with everything its
// components own unless released.
class ComponentArray {
 public:
  explicit ComponentArray(varray *array) : array_(array) {}
  ~ComponentArray() { destroyComponents(array_); }
  ComponentArray(const ComponentArray &) = delete;
  ComponentArray &operator=(const ComponentArray &) = delete;
  varray *get() const { return array_; }
  // Gives out the address of the guarded pointer itself, so whatever an append stores there is
  // also what the destructor later frees.
  varray **variable() { return &array_; }
  varray *release() {
    varray *array = array_;
    array_ = nullptr;
    return array;
  }

 private:
  varray *array_;
};

varray *newComponentArray() {
  return static_cast<varray *>(varrayCreate(sizeof(vnumComponent), 0, 10));
}

// Appends `component` (its owned fields pass to the array, also when the
// append fails: they are then freed).
void appendComponent(varray **array, vnumComponent *component) {
  // Ownership is settled either way: on success the array's record holds the pointers, on failure
  // they are freed here. The caller must not release the component after this call in either case.
  try {
    varrayAppend(reinterpret_cast<void **>(array), component, sizeof(vnumComponent));
  } catch (...) {
    releaseComponent(component);
    throw;
  }
}

// A deep copy: print strings duplicated, match expressions cloned.
varray *copyComponents(varray *source) {
  // The guard owns the copy until the end. If duplicating the fifth component raises, the four
  // already appended are freed with the array.
  ComponentArray copy(static_cast<varray *>(varrayCreate(sizeof(vnumComponent), 0, varrayCapacity(source))));
  const vnumComponent *from = componentsOf(source);
  for (int i = 0, n = varrayCount(source); i < n; ++i) {
    // The plain copy takes over numbers and characters but also the source's two pointers. These
    // are cleared at once, so that a release after a failure cannot free what the source still
    // owns.
    vnumComponent component = from[i];
    component.print = nullptr;
    component.match = nullptr;
    if (from[i].print) component.print = vstrCopy(from[i].print);
    if (from[i].match) {
      try {
        component.match = reinterpret_cast<vregexp *>(vobjectClone(&from[i].match->object));
      } catch (...) {
        // The component is not in the array yet, so the array's guard would miss the print string
        // duplicated just before.
        releaseComponent(&component);
        throw;
      }
    }
    appendComponent(copy.variable(), &component);
  }
  return copy.release();
}

// ---- loading components -----------------------------------------------------------------

// An integer entry that must lie between `low` and `high`.
int32_t getBounded(vresource entry, NameIndex index, int32_t low, int32_t high) {
  // Both limits are themselves allowed: with 0 and vnumMAX_PADDING, 1024 is accepted and 1025
  // raises.
  int32_t value = vresourceGetInteger(entry, name(index));
  if (value < low || value > high)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "number format component value out of range",
                 vexSetProcedureName, "vnumFormatLoadComponents", vexEND);
  return value;
}

// An integer entry that must fit a 16-bit field between `low` and 32767.
int16_t getShort(vresource entry, NameIndex index, int low) {
  // The range check comes before the narrowing. Without it a stored 40000 would become -25536 in
  // the 16-bit field, and a negative Digits count means an unbounded run.
  return static_cast<int16_t>(getBounded(entry, index, low, INT16_MAX));
}

// Reads one stored component into `component` (zeroed by the caller). On
// failure nothing is left owned.
void loadComponent(vresource entry, vnumComponent *component) {
  // The type name is looked up by comparing interned pointers with the first eight names.
  // "Padding" matches at index 3 and gives vnumPADDING; a name that matches none leaves
  // vnumUNKNOWN.
  const vname *typeName = vresourceGetTag(entry, name(kType));
  int type = vnumUNKNOWN;
  for (int t = vnumTEXT; t <= vnumDECIMAL; ++t)
    if (typeName == names[t]) type = t;
  component->type = static_cast<uint8_t>(type);
  switch (type) {
    case vnumTEXT:
    case vnumNEGATIVE_TEXT:
    case vnumPOSITIVE_TEXT: {
      // Both values stay in guards until nothing more can raise. If loading the match expression
      // fails, the print string is freed and the component still holds null pointers.
      vstrGuard print(vstrFromScribe(vresourceGetScribe(entry, name(kPrint)), nullptr));
      vresource stored = 0;
      vguard<vregexp, vregexpDestroy> match;
      // The match entry is optional; without it the component keeps a null expression.
      if (vresourceTestGet(entry, name(kMatch), &stored)) match.reset(vregexpLoad(stored));
      component->print = print.release();
      component->match = match.release();
      break;
    }
    case vnumPADDING:
      component->character = vresourceGetCharacter(entry, name(kCharacter));
      component->padCount = getBounded(entry, kCount, 0, vnumMAX_PADDING);
      break;
    case vnumWHITE_SPACE:
      // Reduced to 0 or 1 before being put in an 8-bit field, where a nonzero value such as 256
      // would otherwise be cut to 0.
      component->required = vresourceGetBoolean(entry, name(kRequired)) ? 1 : 0;
      component->shown = vresourceGetBoolean(entry, name(kShown)) ? 1 : 0;
      break;
    case vnumDIGITS:
      // The lower limit is -1, not 0, because -1 stands for as many digits as the number needs.
      // Grouping starts at 0, which means no groups.
      component->count = getShort(entry, kCount, -1);
      component->grouping = getShort(entry, kGrouping, 0);
      component->character = vresourceGetCharacter(entry, name(kCharacter));
      break;
    case vnumDECIMAL:
      component->character = vresourceGetCharacter(entry, name(kCharacter));
      break;
    default:  // Exponent has no fields; an unknown type is kept and ignored
      break;
  }
}

// ---- storing components ------------------------------------------------------------------

void storeComponent(const vnumComponent *component, vresource entry) {
  // The type indexes names directly, so it must be below vnumUNKNOWN. An 8 would pick
  // "Components", the name that follows the eight types; formatStore skips such components before
  // calling here.
  vresourceSetTag(entry, name(kType), names[component->type]);
  switch (component->type) {
    case vnumTEXT:
    case vnumNEGATIVE_TEXT:
    case vnumPOSITIVE_TEXT: {
      const vstr *print = component->print;
      // The length is passed separately because print is a counted string. A null print is written
      // as an empty text, so that the loader, which always reads this entry for text types, finds
      // one.
      vresourceSetString(entry, name(kPrint), print ? print : "", print ? static_cast<uint32_t>(vstrLength(print)) : 0);
      if (component->match) {
        // Written just when there is an expression; the loader takes a missing entry as null.
        vresource stored = vresourceCreate(entry, name(kMatch), vresDICTIONARY);
        vobjectStore(&component->match->object, stored);
      }
      break;
    }
    case vnumPADDING:
      vresourceSetCharacter(entry, name(kCharacter), component->character);
      vresourceSetInteger(entry, name(kCount), component->padCount);
      break;
    case vnumWHITE_SPACE:
      vresourceSetBoolean(entry, name(kRequired), component->required);
      vresourceSetBoolean(entry, name(kShown), component->shown);
      break;
    case vnumDIGITS:
      vresourceSetInteger(entry, name(kCount), component->count);
      vresourceSetInteger(entry, name(kGrouping), component->grouping);
      vresourceSetCharacter(entry, name(kCharacter), component->character);
      break;
    case vnumDECIMAL:
      vresourceSetCharacter(entry, name(kCharacter), component->character);
      break;
    default:
      break;
  }
}

// ---- class slots ----------------------------------------------------------------------------

inline vnumFormat *asFormat(void *object) { return static_cast<vnumFormat *>(object); }

// An empty format's own fields; the component array is made first, so a
// failure leaves nothing owned.
void initFields(vnumFormat *format) {
  // Cleared before the allocation, so that if making the array raises, the field holds null
  // instead of whatever the memory contained.
  format->components = nullptr;
  format->components = newComponentArray();
  format->decimalIndex = -1;
  format->fractionDigits = 0;
  format->validated = 0;
  format->flags = 0;
}

void formatInit(vinstance *instance) {
  // The superclass sets up its part of the object before the format's own fields are touched;
  // formatDestroy undoes the two in the opposite order.
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  initFields(asFormat(instance));
}

void formatDestroy(vinstance *instance) {
  vnumFormat *format = asFormat(instance);
  destroyComponents(format->components);
  format->components = nullptr;
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

// Copies the fields that own nothing. The decimal index and the validated mark stay true for the
// copy because copyComponents keeps the number and order of the components.
void copyState(const vnumFormat *source, vnumFormat *destination) {
  destination->decimalIndex = source->decimalIndex;
  destination->fractionDigits = source->fractionDigits;
  destination->validated = source->validated;
  destination->flags = source->flags;
}

void formatCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, destination);
  vnumFormat *from = asFormat(source);
  vnumFormat *to = asFormat(destination);
  // The copy is complete before the old components go (source and
  // destination may be the same format).
  varray *copy = copyComponents(from->components);
  // Freeing the old array before the copy would destroy the source as well when a format is copied
  // onto itself, and would leave the destination without components if the copy raised.
  destroyComponents(to->components);
  to->components = copy;
  copyState(from, to);
}

vobject *formatCopyInit(vobject *source, vobject *memory) {
  vobject *result = vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY_INIT)(source, memory);
  vnumFormat *from = asFormat(source);
  vnumFormat *to = asFormat(memory);
  // The destination is new memory, so unlike in formatCopy there is no earlier component array to
  // free.
  to->components = copyComponents(from->components);
  copyState(from, to);
  return result;
}

void formatLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vnumFormat *format = asFormat(memory);
  // The fields must be set up first: vnumFormatLoadComponents appends to an existing array, and it
  // leaves flags untouched when the resource has no version.
  initFields(format);
  try {
    vnumFormatLoadComponents(format, resource);
  } catch (...) {
    // The loader hands the memory back without a destroy.
    destroyComponents(format->components);
    // The pointer is cleared so that the memory handed back does not refer to the freed array.
    format->components = nullptr;
    throw;
  }
}

void formatStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  internNames();
  vnumFormat *format = asFormat(object);
  // Must stay the number that vnumFormatLoadComponents accepts, which refuses any other version.
  vresourceSetInteger(resource, name(kVersion), 2);
  vresourceSetBoolean(resource, name(kOptimizeParse), (format->flags & vnumFormatFLAG_OPTIMIZE_PARSE) != 0);
  // A component of an unknown type has no type name to store it under; it
  // is ignored everywhere, so it is left out rather than written as an
  // element that could not be loaded again.
  const vnumComponent *component = componentsOf(format->components);
  int n = varrayCount(format->components);
  // Counted in a first pass because the stored array is created with its final number of elements.
  uint32_t known = 0;
  for (int i = 0; i < n; ++i)
    if (component[i].type < vnumUNKNOWN) ++known;
  // Storing into a resource that already holds components replaces them as a whole, so a shorter
  // format leaves no old elements behind.
  vresourceRemoveIfPresent(resource, name(kComponents));
  vresource array = vresourceCreateArray(resource, name(kComponents), vresDICTIONARY, known);
  // Runs separately from i to keep the stored elements without gaps. For Text, an unknown type and
  // Digits, known is 2 and the components at 0 and 2 become elements 0 and 1.
  uint32_t element = 0;
  for (int i = 0; i < n; ++i) {
    if (component[i].type >= vnumUNKNOWN) continue;
    vresource entry = vresourceCreateArrayElement(array, element++, vresDICTIONARY);
    storeComponent(&component[i], entry);
  }
}

// ---- cached sets and formats ------------------------------------------------------------

vresource vocabularyEntry(const char *key) {
  // Start-up must come first, as it sets the dictionary handle used on the next line.
  vnumStartup();
  return vresourceGet(vocabulary, vnameInternLiteral(key));
}

// The slot is filled after the load succeeded, so a failure is not remembered and the next request
// tries again. The result stays owned by the module and is valid until cleanup runs.
vnumDigitSet *cachedSet(CachedSet which) {
  if (!cachedSets[which]) {
    vresource stored = vocabularyEntry(kSetNames[which]);
    cachedSets[which] = vnumLoadDigitSet(stored);
  }
  return cachedSets[which];
}

// Follows the same pattern as cachedSet: a failing load leaves the slot null, and callers must not
// destroy the format they get, since cleanup does so.
vnumFormat *cachedFormat(vnumFormat **slot, const char *key) {
  if (!*slot) {
    vresource stored = vocabularyEntry(key);
    *slot = vnumFormatLoad(stored);
  }
  return *slot;
}

}  // namespace

// ---- exceptions -----------------------------------------------------------------------------

const vexClass vnumSyntaxClass = {&vexRootClass, "Num/Syntax", sizeof(vnumSyntaxException), dumpSyntax};
// Carries no data beyond the general exception record, so it needs no dump function, and
// vnumSetPositionArg stores nothing into it.
const vexClass vnumRangeClass = {&vexRootClass, "Num/Range", sizeof(vexException), nullptr};

void vnumSetPositionArg(vexException *exception, va_list *arguments) {
  // The argument is taken from the list before the class is tested. Skipping it for another class
  // would leave the pointer in the list, to be misread as the next keyword.
  const char *position = va_arg(*arguments, const char *);
  if (!vexClassIsSubclass(exception->exClass, &vnumSyntaxClass)) return;
  reinterpret_cast<vnumSyntaxException *>(exception)->position = position;
}

// ---- start-up ------------------------------------------------------------------------------

void vnumStartup(void) {
  // The conversions may reach back into the module while they register.
  if (started || starting) return;
  starting = true;
  // A failure resets starting and leaves started false, so the next use attempts the whole start
  // again. Without that reset every later call would return at once with nothing set up.
  try {
    internNames();
    vresource dictionary = vresourceGet(vinstGetResource(), vnameInternLiteral("vnum"));
    // Registered before the handle is kept, so module state does not build up without a clean-up
    // to forget it.
    registerCleanup();
    // Set before the conversions register: a nested vnumStartup returns immediately, and the
    // cached sets and formats then read this handle.
    vocabulary = dictionary;
    _vnumRegisterConversions();
  } catch (...) {
    starting = false;
    throw;
  }
  starting = false;
  started = true;
}

const vname *_vnumTypeName(int type) {
  // Returns null for vnumUNKNOWN and for anything else outside 0 to 7, which would otherwise reach
  // the names of other entries. It interns the names itself and so does not need the toolkit file.
  if (type < vnumTEXT || type > vnumDECIMAL) return nullptr;
  internNames();
  return names[type];
}

// ---- digit sets -----------------------------------------------------------------------------

vnumDigitSet *vnumGetDecimalDigits(void) { return cachedSet(kDecimalSet); }
vnumDigitSet *vnumGetBinaryDigits(void) { return cachedSet(kBinarySet); }
vnumDigitSet *vnumGetOctalDigits(void) { return cachedSet(kOctalSet); }
vnumDigitSet *vnumGetHexDigits(void) { return cachedSet(kHexSet); }

// The base is the length of the "Digits" text, so "01" gives base 2. Its codes 48 and 49 follow
// one another, so consecutive is 1; in "0123456789ABCDEF" the step from 57 to 65 makes it 0. The
// caller owns the result. The string stays guarded until the record is allocated, so a failure
// before that frees it.
vnumDigitSet *vnumLoadDigitSet(vresource resource) {
  vnumDigitSet *result = nullptr;
  vexWITH_HANDLING {
    internNames();
    vstrGuard digits(
        vstrFromScribe(vresourceGetScribe(resource, name(kDigits)), nullptr));
    size_t base = vstrLength(digits.get());
    if (base < 2 || base > 255)
      _vexGenerate(&vexArgRangeClass, vexSetProcedureName, "vnumLoadDigitSet", vexEND);
    int consecutive = 1;
    const unsigned char *text = reinterpret_cast<const unsigned char *>(digits.get());
    for (size_t i = 1; i < base; ++i)
      if (text[i] != text[i - 1] + 1) consecutive = 0;
    int32_t version = 2;
    if (vresourceTestGetInteger(resource, name(kVersion), &version) && version != 2)
      _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, "Unknown digit set version", vexSetProcedureName,
                   "vnumLoadDigitSet", vexEND);
    auto *set = static_cast<vnumDigitSet *>(vmemAlloc(sizeof(vnumDigitSet)));
    set->base = static_cast<int>(base);
    set->digits = digits.release();
    set->consecutive = consecutive;
    result = set;
  } vexON_EXCEPTION {
    // Whatever went wrong, the caller learns only that the set could not
    // be loaded.
    vexDISCARD();
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "Error loading digitset", vexSetProcedureName,
                 "vnumLoadDigitSet", vexEND);
  } vexEND_HANDLING;
  return result;
}

void vnumDestroyDigitSet(vnumDigitSet *set) {
  // Null is accepted, and a cached set is quietly left alone, so a caller need not know where its
  // set came from.
  if (!set) return;
  // The cached sets belong to the module.
  for (vnumDigitSet *cached : cachedSets)
    if (set == cached) return;
  destroySet(set);
}

// ---- formats ------------------------------------------------------------------------------

vclass *vnumGetFormatClass(void) {
  // The functions listed here are reached through the class: creating an instance runs formatInit,
  // and loading an object by its class name runs formatLoadInit. The instance size must be that of
  // vnumFormat, as these functions write its fields.
  return vclassBuildOnce(
      &formatClass, vobjectGetClass, vobjectRECORD_SIZE, sizeof(vnumFormat), "vnumFormat",
      vobjectStoredSlots({formatInit, formatDestroy, formatCopy, formatCopyInit, formatLoadInit, formatStore}));
}

vnumFormat *vnumGetNormalFormat(void) { return cachedFormat(&normalFormat, "NormalFormat"); }
vnumFormat *vnumGetExponentFormat(void) { return cachedFormat(&exponentFormat, "ExponentFormat"); }

vnumFormat *vnumFormatLoad(vresource resource) {
  internNames();
  vclass *cls = vnumGetFormatClass();
  // A resource that names a class is loaded through that class and returned as it is. Otherwise
  // the code below fills an empty format, which the guard destroys if reading the components
  // raises. The caller owns the result in both cases.
  if (vobject *object =
          vobjectLoadIfClassNamed(resource, cls, "resource object is not a number format", "vnumFormatLoad"))
    return asFormat(object);
  vinstanceGuard format(vinstanceCreate(cls));
  vnumFormatLoadComponents(asFormat(format.get()), resource);
  return asFormat(format.release());
}

// Adds to the components already present and does not clear them. When an entry raises, the
// earlier ones stay in the format, and the caller has to dispose of them, as formatLoadInit and
// vnumFormatLoad do.
void vnumFormatLoadComponents(vnumFormat *format, vresource resource) {
  if (!format)
    _vexGenerate(&vexArgNullClass, vexSetProcedureName, "vnumFormatLoadComponents", vexSetArgPosition, 1, vexEND);
  internNames();
  vresource stored = vresourceGet(resource, name(kComponents));
  uint32_t count = vresourceCount(stored);
  // Reset before the first append, because the decimal index and fraction digits computed earlier
  // may no longer fit the longer list.
  format->validated = 0;
  for (uint32_t i = 0; i < count; ++i) {
    vnumComponent component;
    // loadComponent sets just the fields of the type it finds, while releaseComponent reads both
    // pointers whatever the type, so the rest must start as zero.
    std::memset(&component, 0, sizeof component);
    loadComponent(vresourceGetElement(stored, i), &component);
    appendComponent(&format->components, &component);
  }
  int32_t version = 0;
  // The version is optional. Without it "OptimizeParse" is not read and the flag keeps its value;
  // with version 2 a missing "OptimizeParse" clears the flag.
  if (vresourceTestGetInteger(resource, name(kVersion), &version)) {
    if (version != 2)
      _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, "Unknown format version", vexSetProcedureName,
                   "vnumFormatLoadComponents", vexEND);
    int optimize = 0;
    if (!vresourceTestGetBoolean(resource, name(kOptimizeParse), &optimize)) optimize = 0;
    if (optimize)
      format->flags |= vnumFormatFLAG_OPTIMIZE_PARSE;
    else
      format->flags &= static_cast<uint8_t>(~vnumFormatFLAG_OPTIMIZE_PARSE);
  }
}

// For Digits -1, Decimal, Digits 2, Digits 3 the index becomes 1 and the fraction digits 2 + 3 =
// 5; the run before the Decimal is not counted. If the last count were -1, the result would be -1,
// and later runs could not change it. Without a Decimal the results are -1 and 0.
void vnumFormatValidate(vnumFormat *format) {
  if (!format)
    _vexGenerate(&vexArgNullClass, vexSetProcedureName, "vnumFormatValidate", vexSetArgPosition, 1, vexEND);
  int decimalIndex = -1;
  int fractionDigits = 0;
  const vnumComponent *component = componentsOf(format->components);
  for (int i = 0, n = varrayCount(format->components); i < n; ++i) {
    if (component[i].type == vnumDECIMAL) {
      if (decimalIndex >= 0)
        _vexGenerate(&vexArgClass, vexSetMessage, "More than one decimal in number format.", vexSetProcedureName,
                     "vnumFormatValidate", vexEND);
      // The index is kept in 16 bits.
      if (i > INT16_MAX)
        _vexGenerate(&vexArgRangeClass, vexSetMessage, "Decimal component lies beyond the format's index range",
                     vexSetProcedureName, "vnumFormatValidate", vexEND);
      decimalIndex = i;
    } else if (component[i].type == vnumDIGITS && decimalIndex >= 0 && fractionDigits >= 0) {
      if (component[i].count < 0) {
        fractionDigits = -1;
      } else {
        // Kept in 16 bits: a sum beyond it stays at the largest count,
        // more digits than any number holds.
        fractionDigits += component[i].count;
        if (fractionDigits > INT16_MAX) fractionDigits = INT16_MAX;
      }
    }
  }
  // Written after the whole list was checked, so a format that raises above keeps its earlier
  // values and its validated mark. The limits applied in the loop make both narrowings exact.
  format->decimalIndex = static_cast<int16_t>(decimalIndex);
  format->fractionDigits = static_cast<int16_t>(fractionDigits);
  format->validated = 1;
}
