// Datatags: run-time type descriptions of the values that primitives take
// and answer, attribute lists hold and the wire carries.
//
// Every datatag has one of 26 kinds. The 19 primitive kinds (Boolean to
// Scrap) have exactly one datatag each, made when the manager starts and
// registered in the built-in group "vdatatag" under the kind's name. The
// seven constructed kinds (Pointer, Array, SizedArray, SizedOpaque,
// Dictionary, Compound, Union) are made by vdatatagCreate and filled by
// their setters or by loading; they refer to other datatags (element,
// entries, members) without owning them.
//
// Groups name datatags: a group owns the datatags added to it, and a named
// group is registered process-wide, so the pair (group name, datatag name)
// finds a datatag again. That pair is the stored reference to a datatag.
//
// Classes. vdatatagDefaultClass is a subclass of vinstance with three more
// slots (13 load, 14 store, 15 dump); the seven constructed classes are its
// subclasses with the same record size. All eight are global and registered
// under their names ("vdatatagDefaultClass", "vdatatagPointerClass",
// "vdatatagArrayClass", "vdatatagSizedArrayClass", "vdatatagSizedOpaqueClass",
// "_vdatatagDictClass", "_vdatatagCompoundClass", "_vdatatagUnionClass").
//
// Start-up. The manager starts on the first call of vdatatagInitModule,
// vdatatagGetPrimitive, vdatatagCreate, vdatatagIterInit, the group
// operations that find, create or initialise groups, and vdatataglistInit.
// Starting builds every datatag class and every scrap class of the typed
// values (session/values/vdatatagscrap.h, session/values/vsessionscrap.h),
// so a class named in a stored datatag is always found by name. Its exit
// function destroys every registered group with its datatags.
//
// Widths on this host: the flags word is 32 bits (bits 0-7 the kind, the
// others kept as stored); counts are int32_t; pointers are 8 bytes.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vdebug.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "session/values/vdatataglist.h"

typedef char vname;

// ---- kinds -------------------------------------------------------------------------

enum vdatatagKind : int {
  vdatatagBOOLEAN = 0,
  vdatatagCHARACTER = 1,
  vdatatagBYTE = 2,
  vdatatagUNSIGNED_BYTE = 3,
  vdatatagSHORT = 4,
  vdatatagUNSIGNED_SHORT = 5,
  vdatatagINTEGER = 6,
  vdatatagUNSIGNED_INTEGER = 7,
  vdatatagLONGLONG = 8,
  vdatatagUNSIGNED_LONGLONG = 9,
  vdatatagFIXED = 10,
  vdatatagSINGLE_FLOAT = 11,
  vdatatagDOUBLE_FLOAT = 12,
  vdatatagSTRING = 13,
  vdatatagTAG = 14,
  vdatatagOPAQUE = 15,
  vdatatagDATATAG = 16,
  vdatatagLIST = 17,
  vdatatagSCRAP = 18,
  vdatatagPOINTER = 19,
  vdatatagARRAY = 20,
  vdatatagSIZED_ARRAY = 21,
  vdatatagSIZED_OPAQUE = 22,
  vdatatagDICTIONARY = 23,
  vdatatagCOMPOUND = 24,
  vdatatagUNION = 25,
  vdatatagKIND_COUNT = 26
};

// Kinds below this are primitive: one predefined datatag each.
inline constexpr int vdatatagPRIMITIVE_COUNT = 19;
inline constexpr uint32_t vdatatagKIND_MASK = 0xFF;

// The kind's name ("Boolean" ... "Union"); null for a code above 25.
const char *vdatatagKindName(int kind);

// ---- records -----------------------------------------------------------------------

typedef struct vdatatagGroup {
  const vname *name;  // null while unnamed
  vdict *datatags;    // datatag name -> datatag (vnameHash); null once cleared
} vdatatagGroup;

typedef struct vdatatag {
  vinstance instance;
  vclass *scrapClass;    // the class of the scraps holding a value of it; may be null
  vdatatagGroup *group;  // the group holding it, or null
  const vname *name;     // its name in that group, or null
  uint32_t flags;        // bits 0-7: the kind
} vdatatag;

// Pointer and Array.
typedef struct vdatatagElementInstance {
  vdatatag datatag;
  vdatatag *element;  // null until set
} vdatatagElementInstance;

typedef struct vdatatagSizedArrayInstance {
  vdatatag datatag;
  vdatatag *element;
  int32_t count;
} vdatatagSizedArrayInstance;

typedef struct vdatatagSizedOpaqueInstance {
  vdatatag datatag;
  int32_t size;
} vdatatagSizedOpaqueInstance;

typedef struct vdatatagDictInstance {
  vdatatag datatag;
  vdict entries;  // entry name -> datatag (vnameHash)
} vdatatagDictInstance;

typedef struct vdatatagCompoundInstance {
  vdatatag datatag;
  vdatataglist members;
} vdatatagCompoundInstance;

typedef struct vdatatagUnionInstance {
  vdatatag datatag;
  vdatataglist members;
  int32_t *selectors;  // selector i chooses member i
  int32_t *selectorsEnd;
  int32_t *selectorsLimit;  // room for 4 at first
} vdatatagUnionInstance;

inline int vdatatagGetKind(const vdatatag *datatag) { return static_cast<int>(datatag->flags & vdatatagKIND_MASK); }

// ---- classes ---------------------------------------------------------------------------

typedef void (*vdatatagLoadFunc)(vdatatag *datatag, vresource dictionary);
typedef void (*vdatatagStoreFunc)(vdatatag *datatag, vresource dictionary);
typedef void (*vdatatagDumpFunc)(vdatatag *datatag, vdebugStream *stream);  // null: the debug error stream

inline constexpr vclassSlotId<13, vdatatagLoadFunc> vdatatagSLOT_LOAD{};
inline constexpr vclassSlotId<14, vdatatagStoreFunc> vdatatagSLOT_STORE{};
inline constexpr vclassSlotId<15, vdatatagDumpFunc> vdatatagSLOT_DUMP{};
inline constexpr int vdatatagRECORD_SIZE = vclassRecordSizeFor(15);

vclass *vdatatagGetDefaultClass(void);
vclass *vdatatagGetPointerClass(void);
vclass *vdatatagGetArrayClass(void);
vclass *vdatatagGetSizedArrayClass(void);
vclass *vdatatagGetSizedOpaqueClass(void);
vclass *vdatatagGetDictClass(void);
vclass *vdatatagGetCompoundClass(void);
vclass *vdatatagGetUnionClass(void);

// ---- the manager ---------------------------------------------------------------------

void vdatatagInitModule(void);
// Destroys every registered group (and so every grouped datatag), the
// registry and the group pool; registered as an exit function at start-up.
void vdatatagExitModule(void);

// ---- creating and destroying --------------------------------------------------------

// The predefined datatag of a kind 0-18; null for 19; Arg/Range above 19
// (compared unsigned, so negative kinds too).
vdatatag *vdatatagGetPrimitive(int kind);
// A new, empty datatag of a constructed kind 19-25 that the caller owns;
// null for any other kind.
vdatatag *vdatatagCreate(int kind);
// Through its class's destroy; a grouped datatag must be removed first (or
// destroyed with its group).
void vdatatagDestroy(vdatatag *datatag);
// Except on a datatag of the built-in group, which keeps its own.
void vdatatagSetScrapClass(vdatatag *datatag, vclass *scrapClass);
void vdatatagDumpTo(vdatatag *datatag, vdebugStream *stream);

// ---- kind-specific accessors ----------------------------------------------------------
// Each raises Arg/Mismatched Datatag, with the datatag, on another kind.

vdatatag *vdatatagGetPointerElement(vdatatag *datatag);
void vdatatagSetPointerElement(vdatatag *datatag, vdatatag *element);
vdatatag *vdatatagGetArrayElement(vdatatag *datatag);
void vdatatagSetArrayElement(vdatatag *datatag, vdatatag *element);
vdatatag *vdatatagGetSizedArrayElement(vdatatag *datatag);
void vdatatagSetSizedArrayElement(vdatatag *datatag, vdatatag *element);
int32_t vdatatagGetSizedArrayCount(vdatatag *datatag);
void vdatatagSetSizedArrayCount(vdatatag *datatag, int32_t count);
int32_t vdatatagGetSizedOpaqueSize(vdatatag *datatag);
void vdatatagSetSizedOpaqueSize(vdatatag *datatag, int32_t size);
// Null when the name has no entry; a null name raises Arg/Null.
vdatatag *vdatatagDictLookup(vdatatag *datatag, const vname *name);
void vdatatagDictSet(vdatatag *datatag, const vname *name, vdatatag *entry);
// A name without an entry raises Arg.
void vdatatagDictRemove(vdatatag *datatag, const vname *name);
// The member list itself: callers append to it.
vdatataglist *vdatatagGetCompoundMembers(vdatatag *datatag);
// The member chosen by the selector, or null.
vdatatag *vdatatagGetUnionMember(vdatatag *datatag, int32_t selector);
// The index of the first member with that selector, or -1.
int vdatatagFindUnionSelector(vdatatag *datatag, int32_t selector);
// Appends a member with its selector (what loading a Union does).
void _vdatatagUnionAppend(vdatatag *datatag, vdatatag *member, int32_t selector);
int32_t _vdatatagGetUnionSelector(vdatatag *datatag, uint32_t index);

// Appends each member in order up to the first null (a second call appends
// after the members already there).
template <class... Members>
void vdatatagSetCompoundMembers(vdatatag *datatag, Members... members) {
  static_assert((std::is_convertible_v<Members, vdatatag *> && ...), "members are datatags");
  vdatataglist *list = vdatatagGetCompoundMembers(datatag);
  bool ended = false;
  ((ended = ended || !static_cast<vdatatag *>(members), ended ? void() : vdatataglistAppend(list, members)), ...);
}

// ---- member iteration ------------------------------------------------------------------

typedef struct vdatatagIterator {
  int32_t index;  // -1 before the first member
  vdictIterator entries;
  vdatatag *datatag;
} vdatatagIterator;

void vdatatagIterInit(vdatatagIterator *iterator, vdatatag *datatag);
// 1 on a member, 0 when none is left: Pointer, Array and SizedArray have
// one (their element), Dictionary its entries in slot order, Compound and
// Union their members, the other kinds none.
int vdatatagIterNext(vdatatagIterator *iterator);
vdatatag *vdatatagIterGet(vdatatagIterator *iterator);
// Back to before the first member; a Dictionary's walk is not restarted.
void vdatatagIterReset(vdatatagIterator *iterator);

// ---- groups ----------------------------------------------------------------------------

// A record from the group pool, unnamed and empty.
vdatatagGroup *vdatatagCreateGroup(void);
// Unnamed, with a new empty dictionary; also for records in caller storage.
void vdatatagInitGroup(vdatatagGroup *group);
// Names and registers the group; Arg "Datatag group name already in use"
// when another group has the name (nothing changes).
void vdatatagNameGroup(vdatatagGroup *group, const vname *name);
// The registered group of that name, or null; a null name raises Arg/Null.
vdatatagGroup *vdatatagFindGroup(const vname *name);
vdatatagGroup *vdatatagGetBuiltinGroup(void);
// Puts the datatag (taken out of any group it is in) into the group under
// the name; Arg "Datatag name already in use in group" when another
// datatag has the name there (nothing changes).
void vdatatagAddToGroup(vdatatagGroup *group, const vname *name, vdatatag *datatag);
// The datatag of that name, taken out of the group (the caller owns it), or
// null when there is none.
vdatatag *vdatatagRemoveFromGroup(vdatatagGroup *group, const vname *name);
vdatatag *vdatatagFindInGroup(vdatatagGroup *group, const vname *name);
// Unregisters the group and destroys its datatags and dictionary; a
// second clear does nothing.
void vdatatagClearGroup(vdatatagGroup *group);
// Clears the group and returns a pooled record to the pool.
void vdatatagDestroyGroup(vdatatagGroup *group);

// ---- stored form -----------------------------------------------------------------------
//
// A datatag is stored in a resource dictionary under "Class", "Flags",
// "ScrapClass" and its kind's keys ("Element", "Count", "Elements",
// "Selectors"); the datatags it refers to are stored as references, each a
// dictionary of the tags "Name" and "Group".

// Writes a reference; Arg/Incomplete Datatag when the datatag has no group
// or its group no name.
void vdatatagStoreReference(vdatatag *datatag, vresource dictionary);
// Resolves a reference through the registry; Arg/Unknown Datatag when the
// group or the datatag is not found.
vdatatag *vdatatagLoadReference(vresource dictionary);
// The datatag's store.
void vdatatagStore(vdatatag *datatag, vresource dictionary);
// A new datatag of the datatag class named under "Class", filled by its
// load; the caller owns it. A class that is not a datatag class raises
// Arg/Unknown Datatag; a failed load destroys the new datatag.
vdatatag *vdatatagLoad(vresource dictionary);

// ---- exceptions ------------------------------------------------------------------------

typedef struct vdatatagException {
  vexArgException arg;
  const void *argument;  // a name (Unknown Datatag) or a datatag (the others)
} vdatatagException;

// "Unknown Datatag", "Incomplete Datatag" and "Mismatched Datatag", under Arg.
extern const vexClass vdatatagUnknownClass;
extern const vexClass vdatatagIncompleteClass;
extern const vexClass vdatatagMismatchedClass;

// Argument setters, each storing the next argument unchanged: a
// `const vname *` (Unknown Datatag), a `vdatatag *` (Incomplete and
// Mismatched Datatag).
void _vdatatagExceptionSetArg1(vexException *exception, va_list *arguments);
void _vdatatagExceptionSetArg2(vexException *exception, va_list *arguments);
void _vdatatagExceptionSetArg3(vexException *exception, va_list *arguments);

// Raises Arg/Mismatched Datatag with the message and the datatag.
[[noreturn]] void _vdatatagRaiseMismatched(const char *message, vdatatag *datatag);
