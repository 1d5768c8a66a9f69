// Chunk-format resource value objects and the table of open chunk-format
// files.
//
// Every chunk-format operation reads and writes a resource through a value
// object: an instance of `vres` or one of its three subclasses, standing for
// one resource with its own row (`vresIndex`), one entry of a dictionary by
// tag (`vresDictElement`) or one element of an array by index
// (`vresArrayElement`). The value objects are scraps: vres is a
// vscrapTypeable whose one delegate is a static instance of the delegate
// class of the resource's resolved type (vscrapInteger for an integer ...),
// so converting any scrap into a value object stores the scrap's value in
// the file, and converting a value object out reads it.
//
// Slots (slot k is word k of the class record):
//
//   13 nextDelegate   the delegate of the resolved type (none for untyped)
//   18 entype         an untyped resource takes the kind's type: 1; else 0
//   19 type           the type word: vres 0; vresIndex word 0 of its row;
//                     vresDictElement the tag's type in the shape;
//                     vresArrayElement the array's element type
//   20 setType        gives the value a fresh value of a new type (the array
//                     element form re-types the whole array)
//   21 value          the stored word (a row's word 2, an entry's or element's
//                     word in its packed array)
//   22 setValue       stores the word there
//   23 parentID       the container's row (vresIndex: word 1 of its row)
//   24 resourceID     the row of the value, giving it one first (promotion)
//   25 remove         removes the value (below), then destroys the object
//
// Type 11 (reference) resolves: the type and value of a referenced row are
// its row's words 0 and 2, and a store goes to that row.
//
// Hostile files: a row id out of range or free raises Module/State
// "Improper resource ID."; a reference to a row that is not a child of the
// container holding it, a type code above 11, a reference that names another
// reference and a row whose parent chain loops raise Module/State naming the
// damage, so nothing loops or reads out of bounds.
#pragma once

#include <cstdint>

#include "resource/chunk/vresfile_int.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vscrap.h"

// ---- instances ----------------------------------------------------------------

typedef struct vres {
  vdelegator delegator;
  _vresFile *file;
} vres;

typedef struct vresIndex {
  vres res;
  int32_t resourceID;
} vresIndex;

typedef struct vresDictElement {
  vres res;
  int32_t dictionaryID;
  const vname *tag;
} vresDictElement;

typedef struct vresArrayElement {
  vres res;
  int32_t arrayID;
  uint32_t index;
} vresArrayElement;

// ---- slots --------------------------------------------------------------------

typedef uint32_t (*vresTypeFunc)(vres *object);
typedef void (*vresSetTypeFunc)(vres *object, int type);
typedef uint32_t (*vresValueFunc)(vres *object);
typedef void (*vresSetValueFunc)(vres *object, uint32_t value);
typedef int32_t (*vresParentIDFunc)(vres *object);
typedef int32_t (*vresResourceIDFunc)(vres *object);
typedef void (*vresRemoveFunc)(vres *object);

inline constexpr vclassSlotId<19, vresTypeFunc> vresSLOT_TYPE{};
inline constexpr vclassSlotId<20, vresSetTypeFunc> vresSLOT_SET_TYPE{};
inline constexpr vclassSlotId<21, vresValueFunc> vresSLOT_VALUE{};
inline constexpr vclassSlotId<22, vresSetValueFunc> vresSLOT_SET_VALUE{};
inline constexpr vclassSlotId<23, vresParentIDFunc> vresSLOT_PARENT_ID{};
inline constexpr vclassSlotId<24, vresResourceIDFunc> vresSLOT_RESOURCE_ID{};
inline constexpr vclassSlotId<25, vresRemoveFunc> vresSLOT_REMOVE{};

inline constexpr int vresRECORD_SIZE = vclassRecordSizeFor(25);

// Calls of the slots.
inline uint32_t vresType(vres *object) { return vclassGetSlot(object->delegator.instance.isa, vresSLOT_TYPE)(object); }
inline void vresSetType(vres *object, int type) {
  vclassGetSlot(object->delegator.instance.isa, vresSLOT_SET_TYPE)(object, type);
}
inline uint32_t vresValue(vres *object) { return vclassGetSlot(object->delegator.instance.isa, vresSLOT_VALUE)(object); }
inline void vresSetValue(vres *object, uint32_t value) {
  vclassGetSlot(object->delegator.instance.isa, vresSLOT_SET_VALUE)(object, value);
}
inline int32_t vresParentID(vres *object) {
  return vclassGetSlot(object->delegator.instance.isa, vresSLOT_PARENT_ID)(object);
}
inline int32_t vresResourceID(vres *object) {
  return vclassGetSlot(object->delegator.instance.isa, vresSLOT_RESOURCE_ID)(object);
}
// Removes the value and destroys the object.
inline void vresRemove(vres *object) { vclassGetSlot(object->delegator.instance.isa, vresSLOT_REMOVE)(object); }

// ---- classes --------------------------------------------------------------------

// Global classes, each registered under its own name and built on first use.
vclass *vresGetClass(void);
vclass *vresIndexGetClass(void);
vclass *vresDictElementGetClass(void);
vclass *vresArrayElementGetClass(void);

// ---- making value objects -------------------------------------------------------
//
// Each Create makes a pooled instance (destroy it with vinstanceDestroy);
// each Init makes one in the caller's memory (at least the instance size),
// whose destruction returns nothing to a pool.

// ID 0, out of range or free raises Module/State "Improper resource ID.".
vres *vresIndexCreate(_vresFile *file, int32_t id);
vres *vresIndexInit(void *memory, _vresFile *file, int32_t id);
// Arg "Not a dictionary resource." unless the row's own type is 1; Arg/Arg/Tag
// "Tag not found in dictionary." (the tag attached) when the tag is null or
// absent.
vres *vresDictElementCreate(_vresFile *file, int32_t dictionaryID, const vname *tag);
vres *vresDictElementInit(void *memory, _vresFile *file, int32_t dictionaryID, const vname *tag);
// Arg "Not an array resource." unless the row's own type is 2; Arg/Range
// "Array index out of bounds." when the index is not below the count.
vres *vresArrayElementCreate(_vresFile *file, int32_t arrayID, uint32_t index);
vres *vresArrayElementInit(void *memory, _vresFile *file, int32_t arrayID, uint32_t index);

// Room for any of the three instances in caller memory.
typedef union vresStorage {
  vresIndex index;
  vresDictElement entry;
  vresArrayElement element;
} vresStorage;

// ---- resolved values ----------------------------------------------------------------

// The resolved type word (a reference is replaced by its row's type word;
// an entry or element held inline gives its type byte alone).
uint32_t vresResolvedTypeWord(vres *object);
// Its low 8 bits.
int vresResolvedType(vres *object);
uint32_t vresResolvedValue(vres *object);
// For a typed read: true with the resolved value in `*value` when the
// resolved type is `type`, false (nothing more read) when it is another.
// Looks the value up once.
bool vresResolvedValueOfType(vres *object, int type, uint32_t *value);
// Stores into the referenced row for a reference, else through setValue.
void vresStoreResolvedValue(vres *object, uint32_t value);
// The row that holds the value (for a reference, the referenced row) or 0
// when it is held inline.
int32_t vresResolvedRow(vres *object);

// ---- fresh values and freeing, by type ----------------------------------------------

// A fresh value of `type` (0 to 10): 0, the bits of 0.0, the number of "Tag",
// the Unicode value of 'A'.
uint32_t _vresFreshValue(_vresFile *file, int type);
// Frees what a value of that type word owns (chunks, rows below it; a
// dictionary's shape is released). `self` is the row whose word 2 holds the
// value (the container of the value's own entries), 0 for a value held
// inline.
void _vresFreeValue(_vresFile *file, int32_t self, uint32_t typeWord, uint32_t value);

// ---- rows and containers ----------------------------------------------------------------

// Checks a row id of the file: in range and in use, its parent chain ending
// at the root without a loop. Raises as described at the top.
void _vresCheckRow(_vresFile *file, int32_t id);
// The row a reference in container `container` names, checked.
int32_t _vresCheckReference(_vresFile *file, int32_t container, uint32_t value);
// A type code read from the file, checked (0 to 11).
int _vresCheckType(uint32_t type);

// Entyping a row (its own type byte): an untyped row takes `type` (0: nothing)
// and answers; another type than `type` raises Arg "Only untyped resources
// can be entyped.".
void _vresEntypeRow(_vresFile *file, int32_t id, int type);
// Ensures the entry (dictionary row, tag) with `type` (the rules of the Set
// family); answers nothing: address it with vresDictElementInit afterwards.
void _vresEnsureEntry(_vresFile *file, int32_t dictionaryID, const vname *tag, int type);
// An array row's element count, and its real element type (for an array of
// references, the type of element 0's row).
uint32_t _vresArrayCount(_vresFile *file, int32_t arrayID);
int _vresArrayRealElementType(_vresFile *file, int32_t arrayID);
// Gives every element of the array a row (element type 11).
void _vresPromoteArray(_vresFile *file, int32_t arrayID);
// Sets an array row's element count (vresourceSetArraySize).
void _vresSetArraySize(_vresFile *file, int32_t arrayID, uint32_t count);
// An untyped array (element type 0) takes `type`, every element made fresh;
// an array of another element type raises Arg "Only untyped array resources
// can be entyped." (unless `force`, which re-types it whatever it was).
void _vresEntypeArrayElements(_vresFile *file, int32_t arrayID, int type, int force);
// Element `index` of an array row gets a fresh value (an array of
// references: a new row of element 0's type, the old row freed).
void _vresResetElement(_vresFile *file, int32_t arrayID, uint32_t index);
// Removes element `index`, freeing its value; later elements move down.
void _vresRemoveArrayElement(_vresFile *file, int32_t arrayID, uint32_t index);
// Inserts a fresh element at `index` (0 to the count); an untyped array first
// takes `type`; another element type raises Arg "Only untyped array
// resources can be entyped.".
void _vresInsertElement(_vresFile *file, int32_t arrayID, uint32_t index, int type);
// Removes the resource of row `id` from its parent (a dictionary loses the
// entry, an array element is reset to a fresh value).
void _vresRemoveRow(_vresFile *file, int32_t id);
// Removes the entry at `tag` of a dictionary row, freeing its value.
void _vresRemoveEntry(_vresFile *file, int32_t dictionaryID, const vname *tag);

// ---- dictionary shapes --------------------------------------------------------------

// A dictionary row's move to another shape. The new shape is made step by
// step while the row's old shape keeps an extra use, so that a shape of many
// tags is not freed half-way: until commit, a failure (the allocation of a
// new shape, of a new packed array) leaves the row on its old shape with
// the use counts as they were.
struct _vresShapeChange {
  _vresFile *file;
  int32_t dictionaryID;
  _vresShape *old;
  _vresShape *held;  // the shape built so far, holding one use of ours
  bool committed = false;
  _vresShapeChange(_vresFile *f, int32_t id)
      : file(f), dictionaryID(id), old(_vresShapeGet(f->shapes, _vresShapeIDOf(_vresRowType(f, id)))), held(old) {
    _vresShapeRetain(file->shapes, old);
  }
  ~_vresShapeChange() {
    if (!committed) _vresShapeRelease(file->shapes, held);
  }
  _vresShapeChange(const _vresShapeChange &) = delete;
  _vresShapeChange &operator=(const _vresShapeChange &) = delete;
  void with(const vname *tag, int type) { held = _vresShapeWithTag(file->shapes, held, tag, type); }
  void without(const vname *tag, int type) { held = _vresShapeWithoutTag(file->shapes, held, tag, type); }
  // The row takes the new shape; the old one loses the row's use.
  void commit() {
    _vresSetRowType(file, dictionaryID, _vresDictionaryTypeWord(held->id));
    committed = true;
    _vresShapeRelease(file->shapes, old);
  }
};

// ---- strings and blocks -----------------------------------------------------------------

// The character count of a string chunk (0 for chunk 0).
uint32_t _vresStringLength(_vresFile *file, uint32_t chunk);
// Characters start..start+count-1 of the string chunk converted to the
// internal set into `buffer`; an unknown code raises Module/Unimplemented
// "Unknown character set.".
void _vresStringCopy(_vresFile *file, uint32_t chunk, uint32_t start, uint32_t count, char *buffer);
// A scribe of the string that reads the chunk when it is read out (an empty
// scribe for chunk 0). Reading it after its file was closed raises
// Module/State "Improper resource ID.".
vscribe *_vresStringScribe(_vresFile *file, uint32_t chunk);
// Stores the scribe's characters (consumed) as the string of `object`.
void _vresStoreScribe(vres *object, vscribe *text);
// Stores `count` bytes as the opaque block of `object`.
void _vresStoreOpaque(vres *object, const void *bytes, uint32_t count);
// Raises Arg "Resource file is read only" (argument position 1) for a
// read-only file.
void _vresCheckWritable(_vresFile *file);

// ---- delegates ------------------------------------------------------------------------

// The static delegate of a resolved type, null for untyped.
vinstance *_vresDelegateFor(int type);
// The delegate classes, built on first use.
vclass *_vresDictionaryDelegateGetClass(void);
vclass *_vresDictionaryIteratorGetClass(void);
vclass *_vresArrayDelegateGetClass(void);
vclass *_vresBlockDelegateGetClass(void);
vclass *_vresStringDelegateGetClass(void);
vclass *_vresBooleanDelegateGetClass(void);
vclass *_vresCharacterDelegateGetClass(void);
vclass *_vresFixedDelegateGetClass(void);
vclass *_vresFloatDelegateGetClass(void);
vclass *_vresIntegerDelegateGetClass(void);
vclass *_vresTagDelegateGetClass(void);

// ---- the table of open chunk-format files -------------------------------------------------

// Room for this many files (indices 0 to 126).
inline constexpr int _vresMAX_OPEN_FILES = 127;

// Registers the record (first empty entry, else appended), stores the index
// in it; Module/Limit "Too many resource files open." when 127 are open.
int _vresRegisterFile(_vresFile *file);
// Empties the record's entry.
void _vresUnregisterFile(_vresFile *file);
// The record of a handle; an empty entry raises Module/State "Improper
// resource ID.".
_vresFile *_vresFileOf(vresource handle);
// 1 while `file` is registered at its index with the given serial number
// (which changes with every registration of that index).
int _vresFileIsOpen(const _vresFile *file, uint32_t serial);
uint32_t _vresFileSerial(const _vresFile *file);

// The handle of resource ID `id` of the file.
inline vresource _vresHandle(const _vresFile *file, int32_t id) {
  return vresourceFORMAT_BIT | (static_cast<uint32_t>(file->fileIndex) << vresourceFILE_SHIFT) |
         (static_cast<uint32_t>(id) & vresourceID_MASK);
}

// A value object in local memory, destroyed at the end of the scope.
struct _vresLocal {
  vresStorage storage;
  vres *object = nullptr;
  _vresLocal() = default;
  _vresLocal(const _vresLocal &) = delete;
  _vresLocal &operator=(const _vresLocal &) = delete;
  ~_vresLocal() {
    if (object) vinstanceDestroy(&object->delegator.instance);
  }
};
