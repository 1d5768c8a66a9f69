// Datatag scraps: scraps that hold, or are bound to, one value of a
// datatag in its memory representation (session/values/vdatatagcell.h).
//
// They bridge memory and argument lists on one side and the toolkit's other
// scraps on the other: a statement makes datatag scraps that take their
// values from its caller's argument list and converts them into the
// protocol's scraps; a service binds datatag scraps to a handler's
// out-locations and converts the received scraps into them, which writes
// the values through the out-locations.
//
// A datatag scrap keeps its datatag and where its value lives. The scrap
// operations of its kind are carried out by a delegate: one shared,
// stateless object per kind family (an instance of a subclass of the kind
// class: vscrapInteger, vscrapArray, vabstractPointer ...), which the
// datatag scrap answers as its only delegate and whose slot functions act
// on the stack entry just below them, the datatag scrap.
//
// Class tree:
//   vscrapConvertible
//     vdatatagScrapClass   18 setDatatag, 19 setFromArgs, 20 allocate,
//                          21 bindArgs, 22 valueSize
//       vdatatagBooleanScrap ... vdatatagScrapScrap (the scalar kinds),
//       vdatatagPointerScrap, vdatatagArrayScrap, vdatatagSizedArrayScrap,
//       vdatatagOpaqueScrap, vdatatagSizedOpaqueScrap, vdatatagDictScrap,
//       vdatatagCompoundScrap, vdatatagUnionScrap, vdatatagListScrap and
//       vdatatagMyScrap (an array whose items are dictionaries)
//
// Storage: none after creation; a value held after setFromArgs (in the
// scrap's inline cell, or in the memory the argument points to for the
// kinds whose value argument is a pointer to cells); outside storage after
// allocate (which the caller of allocate owns) or bindArgs (the owner of
// the out-locations). Destroying a datatag scrap frees no value storage;
// only a List scrap destroys its member scraps, and the array-of-
// dictionaries scrap its own delegate. Storage that allocate makes and the
// cells an array or opaque block grows by start cleared, so a conversion
// that fails part way leaves null pointers, never garbage, where it did not
// write.
//
// Ownership: every scrap the creation operations and the delegates answer
// is new and the caller's; a scrap handed to a set is taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vscrap.h"
#include "session/values/varg.h"
#include "session/values/vdatatag.h"

// ---- the base class ---------------------------------------------------------------------

typedef struct vdatatagScrap {
  vdelegator delegator;
  vdatatag *datatag;  // null until setDatatag
} vdatatagScrap;

typedef void (*vdatatagScrapSetDatatagFunc)(vdelegatorStack *self, vdatatag *datatag);
typedef void (*vdatatagScrapSetFromArgsFunc)(vdelegatorStack *self, varglist *arguments);
typedef void *(*vdatatagScrapAllocateFunc)(vdelegatorStack *self);
typedef void (*vdatatagScrapBindArgsFunc)(vdelegatorStack *self, varglist *arguments);
typedef size_t (*vdatatagScrapValueSizeFunc)(vdelegatorStack *self);

inline constexpr vclassSlotId<18, vdatatagScrapSetDatatagFunc> vdatatagScrapSLOT_SET_DATATAG{};
inline constexpr vclassSlotId<19, vdatatagScrapSetFromArgsFunc> vdatatagScrapSLOT_SET_FROM_ARGS{};
inline constexpr vclassSlotId<20, vdatatagScrapAllocateFunc> vdatatagScrapSLOT_ALLOCATE{};
inline constexpr vclassSlotId<21, vdatatagScrapBindArgsFunc> vdatatagScrapSLOT_BIND_ARGS{};
inline constexpr vclassSlotId<22, vdatatagScrapValueSizeFunc> vdatatagScrapSLOT_VALUE_SIZE{};
inline constexpr int vdatatagScrapRECORD_SIZE = vclassRecordSizeFor(22);

// ---- classes (global, built on first use; each builds the base first) ---------------------

vclass *vdatatagScrapClass(void);
vclass *vdatatagBooleanScrap(void);
vclass *vdatatagCharacterScrap(void);
vclass *vdatatagIntegerScrap(void);
vclass *vdatatagLonglongScrap(void);
vclass *vdatatagFixedScrap(void);
vclass *vdatatagFloatScrap(void);
vclass *vdatatagStringScrap(void);
vclass *vdatatagTagScrap(void);
vclass *vdatatagDatatagScrap(void);
vclass *vdatatagScrapScrap(void);
vclass *vdatatagOpaqueScrap(void);
vclass *vdatatagListScrap(void);
vclass *vdatatagPointerScrap(void);
vclass *vdatatagArrayScrap(void);
vclass *vdatatagSizedArrayScrap(void);
vclass *vdatatagSizedOpaqueScrap(void);
vclass *vdatatagDictScrap(void);
vclass *vdatatagCompoundScrap(void);
vclass *vdatatagUnionScrap(void);
vclass *vdatatagMyScrap(void);

// The shared delegates, in this index order.
enum vdatatagDelegateIndex : int {
  vdatatagDELEGATE_BOOLEAN = 0,
  vdatatagDELEGATE_CHARACTER,
  vdatatagDELEGATE_INTEGER,
  vdatatagDELEGATE_LONGLONG,
  vdatatagDELEGATE_FIXED,
  vdatatagDELEGATE_FLOAT,
  vdatatagDELEGATE_STRING,
  vdatatagDELEGATE_TAG,
  vdatatagDELEGATE_DATATAG,
  vdatatagDELEGATE_OPAQUE,
  vdatatagDELEGATE_SIZED_OPAQUE,
  vdatatagDELEGATE_DICT,
  vdatatagDELEGATE_ARRAY,
  vdatatagDELEGATE_SIZED_ARRAY,
  vdatatagDELEGATE_POINTER,
  vdatatagDELEGATE_COMPOUND,
  vdatatagDELEGATE_LIST,
  vdatatagDELEGATE_SCRAP,
  vdatatagDELEGATE_UNION,
  vdatatagDELEGATE_COUNT
};

// The shared delegate of an index 0-18 (Arg/Range otherwise).
vinstance *vdatatagGetDelegate(int index);

// ---- operations ----------------------------------------------------------------------------
// Each finds the first vdatatagScrapClass object along the stack
// (Delegator/ClassNotFound when there is none) and calls its slot.

void vdatatagScrapSetDatatag(vdelegatorStack stack, vdatatag *datatag);
void vdatatagScrapSetFromArgs(vdelegatorStack stack, varglist *arguments);
void *vdatatagScrapAllocate(vdelegatorStack stack);
void vdatatagScrapBindArgs(vdelegatorStack stack, varglist *arguments);
size_t vdatatagScrapGetSize(vdelegatorStack stack);

// ---- creating datatag scraps ------------------------------------------------------------------
// Each makes an instance of the datatag's scrap class (Arg when the datatag
// has no datatag scrap class) and gives it the datatag.

// No storage yet: for allocate, or to ask the value size.
vinstance *vdatatagCreateEmptyScrap(vdatatag *datatag);
// Holding the value taken from the arguments.
vinstance *vdatatagCreateValueScrapV(vdatatag *datatag, varglist *arguments);
// Bound to the out-locations taken from the arguments.
vinstance *vdatatagCreateScrapOf(vdatatag *datatag, varglist *arguments);
// A List scrap whose members take their values from the arguments in order.
vinstance *vdatatagCreateArgumentEncoder(const vdatataglist *list, varglist *arguments);
// A List scrap whose members are bound to the out-locations in order.
vinstance *vdatatagCreateArgumentDecoder(const vdatataglist *list, varglist *arguments);
// A scrap holding the value read from the cell (a copy of a scalar; for the
// kinds that live in their cell, a scrap working on the cell itself); null
// for the kinds without a cell (Opaque, List, Array, Union).
vinstance *vdatatagCreateScrapFromCell(vdatatag *datatag, void *cell);
// The valueSize of a temporary empty scrap of the datatag.
size_t _vdatatagGetValueSize(vdatatag *datatag);

// A scrap made by `make` from the values of the call packed into an
// argument list, every one of which must be taken.
template <class... Values>
vinstance *_vdatatagCreateFromValues(vinstance *(*make)(vdatatag *, varglist *), vdatatag *datatag, Values... values) {
  auto packed = vargPack(values...);
  varglist list = packed.list();
  vinstance *scrap = make(datatag, &list);
  if (list.next != list.end) {
    vinstanceDestroy(scrap);
    vargExpectEnd(&list, datatag);
  }
  return scrap;
}

// vdatatagCreateValueScrapV with the value arguments in the call.
template <class... Values>
vinstance *vdatatagCreateValueScrap(vdatatag *datatag, Values... values) {
  return _vdatatagCreateFromValues(vdatatagCreateValueScrapV, datatag, values...);
}

// vdatatagCreateScrapOf with the out-locations in the call.
template <class... Locations>
vinstance *vdatatagCreateBoundScrap(vdatatag *datatag, Locations... locations) {
  return _vdatatagCreateFromValues(vdatatagCreateScrapOf, datatag, locations...);
}

// ---- the datatag of a scrap ------------------------------------------------------------------

// A datatag describing the scrap's value: a predefined one for a scalar
// (the caller must not destroy it), new ungrouped constructed ones (the
// caller's, with their elements, entries and members) for blocks,
// pointers, arrays, dictionaries and compounds; null when no delegate of
// the scrap has a kind that maps to one.
vdatatag *vdatatagFromScrap(vinstance *scrap);
// The rules vdatatagFromScrap applies, each to a stack positioned on the
// delegate of its kind: a SizedOpaque of the block's size; a Pointer to
// the datatag of the pointed value; for an array, a SizedArray of item 0's
// datatag (count 0 and no element when empty), or, when item 0 is a
// dictionary, a Compound of each item's datatag typed for the
// array-of-dictionaries scrap; a Dictionary of each entry's datatag; a
// Compound of each item's datatag. Each answers a new datatag, the
// caller's.
vdatatag *_vdatatagFromBlockScrap(vdelegatorStack *stack);
vdatatag *_vdatatagFromPointerScrap(vdelegatorStack *stack);
vdatatag *_vdatatagFromArrayScrap(vdelegatorStack *stack);
vdatatag *_vdatatagFromDictionaryScrap(vdelegatorStack *stack);
vdatatag *_vdatatagFromCompoundScrap(vdelegatorStack *stack);
// Destroys a datatag that is in no group together with the ungrouped
// datatags it refers to, recursively (grouped ones, the predefined
// datatags among them, are left alone): the whole of what
// vdatatagFromScrap answers, where each new datatag is referred to once.
void _vdatatagDestroyUngrouped(vdatatag *datatag);
