// Datatag references in encoded values, inline definitions, and the
// datatag that describes a scrap of unknown type.
//
// References:
//   0x18 0x1C 0x1C name          a datatag of the built-in group "vdatatag"
//   0x1C group 0x1C name         a datatag of another named group
//   0x18 0x18 definition         a datatag in no group or an unnamed one
// Definitions: a kind byte, the scrap class's name, then
//   Pointer 0x62, Array 0x50     the element's reference
//   SizedArray 0x54              0x12, the count (4 LE), the element's reference
//   SizedOpaque 0x5C             0x12, the size (4 LE)
//   Compound 0x61                0x12, the member count (4 LE), each member's reference
// Dictionary (0x60) and Union (0x63) definitions are neither written nor
// read. Names are Strings.
#include <cstdint>
#include <cstring>

#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vguard.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscribe.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatataglist.h"
#include "session/values/vsessionscrap.h"
#include "session/wire/vrepdef.h"
#include "session/wire/vrepdef_int.h"

namespace {

using Scrap = _vrepdefScrapInstance;

enum : uint8_t {
  kindArray = 0x50,
  kindSizedArray = 0x54,
  kindSizedOpaque = 0x5C,
  kindDictionary = 0x60,
  kindCompound = 0x61,
  kindPointer = 0x62,
  kindUnion = 0x63,
};

void checkDepth(Scrap *scrap, int depth) {
  if (depth > vrepdefDEPTH_LIMIT) _vrepdefTooDeep(scrap);
}

// A name read off the wire, looked up among the names already interned
// (nothing is added); null when none has that text. Its bytes stay in the
// message, where a refusal copies them from.
struct ReadName {
  const vname *name;
  const char *bytes;
  uint32_t count;
  const char *kept() const { return _vrepdefKeepName(bytes, count); }
};

ReadName readKnownName(Scrap *scrap) {
  int set;
  ReadName read;
  read.bytes = _vrepdefReadStringBytes(_vrepdefAtOf(scrap), &set, &read.count);
  read.name = _vrepdefFindName(scrap, set, read.bytes, read.count);
  return read;
}

void writeCount(Scrap *scrap, int64_t count) {
  unsigned char *at = _vrepdefAppend(scrap, 5);
  at[0] = 0x12;
  vbytePutLittle(at + 1, static_cast<uint32_t>(count), 4);
}

// A type byte and a count of 4 bytes, LE or most significant first.
int32_t readCount(Scrap *scrap) {
  uint8_t type = _vrepdefReadByte(scrap);
  uint64_t count = _vrepdefReadNumber(scrap, 4, _vrepdefMostFirst(type));
  if (count > INT32_MAX) _vrepdefRefuse(scrap, &vexArgRangeClass, "Datatag definition count out of range");
  return static_cast<int32_t>(count);
}

[[noreturn]] void cannotWrite(Scrap *scrap) {
  _vrepdefRefuse(scrap, &vexModuleUnimplementedClass, "Cannot write datatag defintion yet");
}

void writeDefinitionAt(Scrap *scrap, vdatatag *datatag, int depth);

// The element a Pointer, Array or SizedArray definition refers to.
vdatatag *requireElement(Scrap *scrap, vdatatag *element) {
  if (!element) _vrepdefRefuse(scrap, &vdatatagIncompleteClass, "Datatag has no element", _vdatatagExceptionSetArg2, nullptr);
  return element;
}

void writeDefinitionAt(Scrap *scrap, vdatatag *datatag, int depth) {
  checkDepth(scrap, depth);
  int kind = vdatatagGetKind(datatag);
  uint8_t kindByte;
  switch (kind) {
    case vdatatagPOINTER:
      kindByte = kindPointer;
      break;
    case vdatatagARRAY:
      kindByte = kindArray;
      break;
    case vdatatagSIZED_ARRAY:
      kindByte = kindSizedArray;
      break;
    case vdatatagSIZED_OPAQUE:
      kindByte = kindSizedOpaque;
      break;
    case vdatatagCOMPOUND:
      kindByte = kindCompound;
      break;
    default:
      cannotWrite(scrap);
  }
  _vrepdefAppendByte(scrap, kindByte);
  _vrepdefPutName(scrap, datatag->scrapClass ? vclassGetName(datatag->scrapClass) : nullptr);
  switch (kind) {
    case vdatatagPOINTER:
      return _vrepdefWriteTagAt(scrap, requireElement(scrap, vdatatagGetPointerElement(datatag)), depth);
    case vdatatagARRAY:
      return _vrepdefWriteTagAt(scrap, requireElement(scrap, vdatatagGetArrayElement(datatag)), depth);
    case vdatatagSIZED_ARRAY:
      writeCount(scrap, vdatatagGetSizedArrayCount(datatag));
      return _vrepdefWriteTagAt(scrap, requireElement(scrap, vdatatagGetSizedArrayElement(datatag)), depth);
    case vdatatagSIZED_OPAQUE:
      return writeCount(scrap, vdatatagGetSizedOpaqueSize(datatag));
    default: {
      const vdatataglist *members = vdatatagGetCompoundMembers(datatag);
      uint32_t count = vdatataglistCount(members);
      writeCount(scrap, count);
      for (uint32_t i = 0; i < count; ++i) _vrepdefWriteTagAt(scrap, vdatataglistGet(members, i), depth);
    }
  }
}

vdatatag *readDefinitionAt(Scrap *scrap, int depth) {
  checkDepth(scrap, depth);
  _vrepdefCharge(scrap, vrepdefITEM_COST);
  uint8_t kindByte = _vrepdefReadByte(scrap);
  ReadName className = readKnownName(scrap);
  vclass *scrapClass = className.name ? vclassFindByName(vnameScribe(className.name)) : nullptr;
  if (!scrapClass)
    _vrepdefRefuse(scrap, &vexArgNotUnderstoodClass, "Unknown scrap class in datatag definition", vclassSetSelectorArg,
                   className.kept());
  _vrepdefDatatagGuard made;
  switch (kindByte) {
    case kindArray:
    case kindPointer: {
      _vrepdefDatatagGuard element(_vrepdefReadTagAt(scrap, depth));
      made.reset(vdatatagCreate(kindByte == kindArray ? vdatatagARRAY : vdatatagPOINTER));
      if (kindByte == kindArray)
        vdatatagSetArrayElement(made.get(), element.release());
      else
        vdatatagSetPointerElement(made.get(), element.release());
      break;
    }
    case kindSizedArray: {
      int32_t count = readCount(scrap);
      _vrepdefDatatagGuard element(_vrepdefReadTagAt(scrap, depth));
      made.reset(vdatatagCreate(vdatatagSIZED_ARRAY));
      vdatatagSetSizedArrayCount(made.get(), count);
      vdatatagSetSizedArrayElement(made.get(), element.release());
      break;
    }
    case kindSizedOpaque:
      made.reset(vdatatagCreate(vdatatagSIZED_OPAQUE));
      vdatatagSetSizedOpaqueSize(made.get(), readCount(scrap));
      break;
    case kindCompound: {
      int32_t count = readCount(scrap);
      _vrepdefCheckCount(scrap, static_cast<uint64_t>(count), 1);
      made.reset(vdatatagCreate(vdatatagCOMPOUND));
      vdatataglist *members = vdatatagGetCompoundMembers(made.get());
      for (int32_t i = 0; i < count; ++i) {
        _vrepdefDatatagGuard member(_vrepdefReadTagAt(scrap, depth));
        vdatataglistAppend(members, member.get());
        member.release();
      }
      break;
    }
    case kindDictionary:
    case kindUnion:
      _vrepdefRefuse(scrap, &vexModuleUnimplementedClass, "Cannot read datatag defintion yet");
    default:
      _vrepdefRefuse(scrap, &vexArgClass, "Unknown kind of datatag definition");
  }
  vdatatagSetScrapClass(made.get(), scrapClass);
  return made.release();
}

// The datatag of a scrap's kind, in the order each delegate is tried.
struct KindRow {
  vclass *(*kind)(void);
  int primitive;          // a kind of the built-in group, or -1
  vdatatag *(*encoded)(void);  // else one of "vrepdef"
};

const KindRow kindRows[] = {
    {vscrapGetTagClass, vdatatagTAG, nullptr},
    {vscrapGetStringClass, vdatatagSTRING, nullptr},
    {vscrapGetIntegerClass, vdatatagINTEGER, nullptr},
    {vscrapGetFloatClass, vdatatagDOUBLE_FLOAT, nullptr},
    {vscrapGetFixedClass, vdatatagFIXED, nullptr},
    {vabstractLonglong, vdatatagLONGLONG, nullptr},
    {vabstractDatatag, vdatatagDATATAG, nullptr},
    {vabstractScrap, vdatatagSCRAP, nullptr},
    {vscrapGetBooleanClass, vdatatagBOOLEAN, nullptr},
    {vscrapGetCharacterClass, vdatatagCHARACTER, nullptr},
    {vabstractArglist, vdatatagLIST, nullptr},
    {vscrapGetDictionaryClass, -1, _vrepdefEncodedDictionary},
    {vscrapGetArrayClass, -1, _vrepdefEncodedArray},
    {vscrapGetCompoundClass, -1, _vrepdefEncodedCompound},
    {vscrapGetBlockClass, vdatatagOPAQUE, nullptr},
};

// The rows' classes and datatags, and the built-in group, looked up while
// the encoding lasts.
struct Resolved {
  vclass *kind;
  vdatatag *datatag;
} resolved[std::size(kindRows)];
vdatatagGroup *builtinGroup;

}  // namespace

// ---- references -------------------------------------------------------------------------------

void _vrepdefWriteTagAt(Scrap *scrap, vdatatag *datatag, int depth) {
  if (!datatag) _vrepdefRefuse(scrap, &vexArgNullClass, "No datatag to refer to");
  const vdatatagGroup *group = datatag->group;
  if (group && group->name) {
    // A named group is the one registered under its name: the built-in
    // group is known by the name.
    static const vname *const builtinName = vdatatagGetBuiltinGroup()->name;
    size_t length = datatag->name ? std::strlen(datatag->name) : 256;
    if (group->name == builtinName && length < 256) {
      // The common reference in one piece: 0x18 0x1C 0x1C and the name.
      unsigned char *at = _vrepdefAppend(scrap, static_cast<uint32_t>(6 + length));
      at[0] = _vrepdefFALSE;
      at[1] = at[2] = _vrepdefTRUE;
      vrepdefPutStringHeader(at + 3, 0x03, static_cast<uint32_t>(length));
      std::memcpy(at + 6, datatag->name, length);
      return;
    }
    if (group->name == builtinName) {
      unsigned char *at = _vrepdefAppend(scrap, 2);
      at[0] = _vrepdefFALSE;
      at[1] = _vrepdefTRUE;
    } else {
      _vrepdefAppendByte(scrap, _vrepdefTRUE);
      _vrepdefPutName(scrap, group->name);
    }
    _vrepdefAppendByte(scrap, _vrepdefTRUE);
    _vrepdefPutName(scrap, datatag->name);
    return;
  }
  unsigned char *at = _vrepdefAppend(scrap, 2);
  at[0] = at[1] = _vrepdefFALSE;
  writeDefinitionAt(scrap, datatag, depth + 1);
}

vdatatag *_vrepdefReadTagAt(Scrap *scrap, int depth) {
  checkDepth(scrap, depth);
  vdatatagGroup *group = nullptr;
  uint8_t first = _vrepdefReadByte(scrap);
  if (first == _vrepdefFALSE) {
    // 0x1C: the built-in group; any other byte starts a definition.
    if (_vrepdefReadByte(scrap) != _vrepdefTRUE) return readDefinitionAt(scrap, depth + 1);
    group = builtinGroup ? builtinGroup : vdatatagGetBuiltinGroup();
  } else if (first == _vrepdefTRUE) {
    const vname *name = readKnownName(scrap).name;
    group = name ? vdatatagFindGroup(name) : nullptr;
    if (!group) _vrepdefRefuse(scrap, &vexArgClass, "Unknown datatag gruop");
  } else {
    _vrepdefRefuse(scrap, &vexModuleUnimplementedClass, "Unsupported datatag reference");
  }
  uint8_t second = _vrepdefReadByte(scrap);
  if (second == _vrepdefFALSE) _vrepdefRefuse(scrap, &vexModuleUnimplementedClass, "Unsupported datatag reference");
  if (second != _vrepdefTRUE) _vrepdefMismatched(scrap, "Datatag reference is not a name");
  ReadName name = readKnownName(scrap);
  vdatatag *found = name.name ? vdatatagFindInGroup(group, name.name) : nullptr;
  if (!found)
    _vrepdefRefuse(scrap, &vdatatagUnknownClass, "_vrepdefReadTag", _vdatatagExceptionSetArg1,
                   name.name ? name.name : name.kept());
  return found;
}

void _vrepdefWriteTag(vinstance *scrap, vdatatag *datatag) {
  Scrap *wire = _vrepdefAsScrap(scrap);
  _vrepdefWriteTagAt(wire, datatag, wire->depth);
}

vdatatag *_vrepdefReadTag(vinstance *scrap) {
  Scrap *wire = _vrepdefAsScrap(scrap);
  return _vrepdefReadTagAt(wire, wire->depth);
}

void _vrepdefWriteDefinition(vinstance *scrap, vdatatag *datatag) {
  Scrap *wire = _vrepdefAsScrap(scrap);
  if (!datatag) _vrepdefRefuse(wire, &vexArgNullClass, "No datatag to define");
  writeDefinitionAt(wire, datatag, wire->depth);
}

vdatatag *_vrepdefReadDefinition(vinstance *scrap) {
  Scrap *wire = _vrepdefAsScrap(scrap);
  return readDefinitionAt(wire, wire->depth);
}

// ---- the datatag of a scrap ------------------------------------------------------------------------

void _vrepdefResolveKinds(bool keep) {
  builtinGroup = keep ? vdatatagGetBuiltinGroup() : nullptr;
  for (size_t i = 0; i < std::size(kindRows); ++i) {
    const KindRow &row = kindRows[i];
    resolved[i] = keep ? Resolved{row.kind(), row.encoded ? row.encoded() : vdatatagGetPrimitive(row.primitive)}
                       : Resolved{};
  }
}

vdatatag *_vrepdefDatatagOfKind(vclass *kind) {
  _vrepdefScrapGetClass();
  // A kind met as it is comes first: the rows list subclasses before their
  // superclasses, so the row of the kind itself is the first it falls under.
  for (const Resolved &row : resolved)
    if (kind == row.kind) return row.datatag;
  for (const Resolved &row : resolved)
    if (vclassIsSubclass(kind, row.kind)) return row.datatag;
  return nullptr;
}

vdatatag *_vrepdefFindDatatagFor(Scrap *scrap, vdelegatorStack stack) {
  vdelegatorStack walk = stack;
  do {
    vinstance *object = vdelegatorStackCurrent(&walk);
    if (vclass *kind = object ? vscrapClassGetKind(object->isa) : nullptr)
      if (vdatatag *datatag = _vrepdefDatatagOfKind(kind)) return datatag;
  } while (vdelegatorStepStack(&walk, 0));
  _vrepdefRefuse(scrap, &vexArgClass, "Unsupported scrap class");
}

vdatatag *_vrepdefFindDatatag(vdelegatorStack stack) {
  _vrepdefScrapGetClass();
  return _vrepdefFindDatatagFor(nullptr, stack);
}

// ---- datatags handed over with a decoded value -------------------------------------------------------

namespace {

// The stack over `value` positioned on the first object that has a kind.
bool onKind(vinstance *value, vdelegatorStack *stack, vclass **kind) {
  vdelegatorInitStack(stack, value);
  do {
    vinstance *object = vdelegatorStackCurrent(stack);
    *kind = object ? vscrapClassGetKind(object->isa) : nullptr;
    if (*kind) return true;
  } while (vdelegatorStepStack(stack, 0));
  return false;
}

template <int Index, class Fn, class... Arguments>
auto callOn(vdelegatorStack stack, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  return vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, slot)(&stack, arguments...);
}

void releaseIn(vinstance *value, int depth);

void releaseTaken(vinstance *item, int depth) {
  vdatatagScrapGuard taken(item);
  if (taken) releaseIn(taken.get(), depth + 1);
}

void destroyIterator(vinstance *iterator) { vscrapIteratorDestroy(iterator); }

void releaseIn(vinstance *value, int depth) {
  vdelegatorStack stack;
  vclass *kind;
  if (depth > 2 * vrepdefDEPTH_LIMIT || !onKind(value, &stack, &kind)) return;
  if (vclassIsSubclass(kind, vabstractDatatag())) {
    vdatatag *datatag = callOn(stack, vabstractDatatagSLOT_GET);
    if (!datatag || datatag->group) return;
    callOn(stack, vabstractDatatagSLOT_SET, static_cast<vdatatag *>(nullptr));
    _vdatatagDestroyUngrouped(datatag);
  } else if (vclassIsSubclass(kind, vabstractPointer())) {
    releaseTaken(callOn(stack, vabstractPointerSLOT_GET), depth);
  } else if (vclassIsSubclass(kind, vabstractScrap())) {
    releaseTaken(callOn(stack, vabstractScrapSLOT_GET), depth);
  } else if (vclassIsSubclass(kind, vabstractUnion())) {
    releaseTaken(callOn(stack, vabstractUnionSLOT_GET_VALUE), depth);
  } else if (vclassIsSubclass(kind, vscrapGetCompoundClass())) {
    vguard<vinstance, destroyIterator> items(vscrapCompoundIteratorCreate(stack));
    while (vscrapIteratorNext(items.get())) releaseTaken(vscrapIteratorValue(items.get()), depth);
  }
}

}  // namespace

void _vrepdefReleaseDatatags(vinstance *value) {
  if (value) releaseIn(value, 0);
}
