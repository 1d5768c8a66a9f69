// The b-tree resource format: how a resource tree lies in the entries of one
// b-tree (resource/btree/vbtree_int.h), and the table of open files of this format.
//
// Entries (every number big-endian, so keys of one resource sort together):
//   parameter record  key 00                      data: next tag number, next resource ID
//   resource record   key 00 + ID (24 bits)       data: the record (below)
//   dictionary entry  key 00 + parent ID + tag    data: the child's ID (32 bits)
//   tag name          key 01 + tag number         data: 7-bit ASCII name and a 0 byte
//
// A record is a run of big-endian 32-bit words. Word 0: type in bits 0-3,
// form in bits 4-7; word 1: the parent's ID (the dictionary holding the
// resource or the array whose element it is; 0 for the root). Form 1 (short)
// keeps a scalar value or a dictionary's or array's count in bits 8-31 of
// word 0; form 0 (long) has word 2 = 0 and the value or count in word 3.
// Strings and opaque values follow the 8-byte (short) or 12-byte (long)
// header; a string ends with a 0 byte, a short opaque value with 4 zero
// bytes. A short array has word 2 = element width in bits 4-11 and element
// type in bits 0-3, then the elements packed MSB-first at that width (1, 2,
// 4, 8, 16 or 32 bits); a long array has the count in word 3, the element
// type in word 4 and one 32-bit word per element.
//
// The root is resource 0; IDs and tag numbers count from 1. The root handle
// of open file k (1..126) is k << 24.
//
// Reading never trusts a record: lengths, widths and counts are checked
// against the data and damage raises Arg naming what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resource/btree/vbtree_int.h"
#include "resource/vresource.h"
#include "runtime/vbyte.h"
#include "runtime/vdict.h"
#include "runtime/vheap.h"

typedef std::vector<unsigned char> _vresBTreeBytes;

enum : int {
  _vresBTREE_MAX_FILES = 127,  // entry 0 is never used
  _vresBTREE_FORM_LONG = 0,
  _vresBTREE_FORM_SHORT = 1,
  _vresBTREE_TYPE_MAC_STRING = 11,
  _vresBTREE_TYPE_WIDE_STRING = 12,
  _vresBTREE_TYPE_MAC_CHARACTER = 13,
  _vresBTREE_TYPE_WIDE_CHARACTER = 14
};

inline constexpr uint32_t _vresBTREE_MAX_ID = 0x00FFFFFFu;
inline constexpr uint32_t _vresBTREE_SHORT_MAX = 0x00FFFFFFu;  // largest value of the short form
// The longest string or opaque value a record holds (its length, header
// and terminator within 32 bits).
inline constexpr size_t _vresBTREE_MAX_VALUE_LENGTH = 0xFFFFFFFFu - 12;

// A dictionary found under its parent (see _vresBTreeRecallLink).
typedef struct _vresBTreeLink {
  const vname *tag;  // null: the slot is empty
  uint32_t parent;
  uint32_t child;
  uint32_t generation;  // the file's generation when it was found
} _vresBTreeLink;

enum : int { _vresBTREE_LINK_SLOTS = 4096 };

// The entries of one dictionary as far as searches for children by handle
// have read them, in tag order: it mirrors those entries, for every entry
// stored for that dictionary drops it and every entry deleted there is
// taken out of it.
typedef struct _vresBTreeScan {
  int valid;
  uint32_t parent;
  int complete;     // every entry of the dictionary is held
  uint32_t *pairs;  // (tag number, child) of each entry read, in tag order
  uint32_t count;   // pairs held
  uint32_t capacity;
} _vresBTreeScan;

// An array record held in memory: element writes change it here, and it
// is stored when its slot is needed for another record or before the tree
// is read or written as a whole.
typedef struct _vresBTreeArraySlot {
  int valid;
  int dirty;  // changed since it was read or stored: the tree holds an older record
  uint32_t id;
  unsigned char *record;
  uint32_t length;
  uint32_t capacity;
  uint64_t used;  // the file's arrayClock when last held
} _vresBTreeArraySlot;

// More than the arrays a writer fills at once (a table, a list in one of
// its elements, a list in that), so that filling them in turn does not
// store any of them before the end.
enum : int { _vresBTREE_ARRAY_SLOTS = 8 };

// One open file.
typedef struct _vresBTreeFile {
  int open;
  vresource root;
  vbtree *tree;
  uint32_t nextTag;     // the number the next new tag gets
  uint32_t nextID;      // above every ID handed out so far
  uint32_t lowestFree;  // the lowest ID that may be free
  vdict *numbers;       // interned name -> tag number
  vdict *names;         // tag number -> interned name
  vheap *freeIDs;       // IDs freed since the open, smallest first
  // Array records held in memory (see _vresBTreeHoldArray).
  _vresBTreeArraySlot arrays[_vresBTREE_ARRAY_SLOTS];
  uint64_t arrayClock;  // counts holds, to find the least recently held slot
  // Where the b-tree cursor stands after the last vresourceGetNth: on entry
  // nthIndex of dictionary nthParent. Any other use of the tree drops it.
  int nthValid;
  uint32_t nthParent;
  uint32_t nthIndex;
  // Dictionaries found by tag under their parents: _vresBTREE_LINK_SLOTS
  // slots by a hash of (parent, tag), made at the first use. A slot
  // counts only while its generation is the file's, which every change to
  // the file moves on.
  _vresBTreeLink *links;
  uint32_t generation;
  _vresBTreeScan scan;
} _vresBTreeFile;

// ---- raising -----------------------------------------------------------------

[[noreturn]] void _vresBTreeRaise(const vexClass *exClass, const char *message);
[[noreturn]] inline void _vresBTreeArg(const char *message) { _vresBTreeRaise(&vexArgClass, message); }

// ---- record keys -------------------------------------------------------------

// The key of entry `id`'s record: a zero byte, then the id's low 24 bits
// most significant first.
inline void _vresBTreeRecordKey(unsigned char key[4], uint32_t id) { vbytePutBig32(key, id & 0x00FFFFFFu); }

// ---- files -------------------------------------------------------------------

// The open file behind a handle; "Unknown type" (Arg) when its entry is not open.
_vresBTreeFile *_vresBTreeFileOf(vresource h);
// The same, or null.
_vresBTreeFile *_vresBTreeFindFile(vresource h);
// The handle of `id` in the file.
inline vresource _vresBTreeHandle(const _vresBTreeFile *file, uint32_t id) {
  return file->root | (id & _vresBTREE_MAX_ID);
}
int _vresBTreeIsWritable(const _vresBTreeFile *file);
// "Resource file is not writable" unless the file is writable.
void _vresBTreeRequireWritable(const _vresBTreeFile *file);

// ---- records -----------------------------------------------------------------

// A record's fixed part, read from its bytes.
typedef struct _vresBTreeInfo {
  int type;  // bits 0-3 of word 0
  int form;  // bits 4-7 of word 0
  uint32_t parent;
  uint32_t value;   // short form: bits 8-31 of word 0; long form: word 3 (0 when absent)
  uint32_t header;  // 8 (short form) or 12 (long form)
} _vresBTreeInfo;

// Parses the fixed part; a record shorter than 8 bytes raises Arg.
_vresBTreeInfo _vresBTreeParse(const unsigned char *record, size_t length);

// Reads the record of `id` into `record`; 0 when there is none.
int _vresBTreeRead(_vresBTreeFile *file, uint32_t id, _vresBTreeBytes &record);
// The record of `id` where it lies in the tree's result buffer, valid until
// the next operation on the file; 0 when there is none.
int _vresBTreeReadInPlace(_vresBTreeFile *file, uint32_t id, const unsigned char **data, size_t *length);
// Reads only the fixed part; 0 when there is no record.
int _vresBTreeReadInfo(_vresBTreeFile *file, uint32_t id, _vresBTreeInfo *info);
int _vresBTreeExists(_vresBTreeFile *file, uint32_t id);
// Writes the record of `id` (the file must be writable).
void _vresBTreeWrite(_vresBTreeFile *file, uint32_t id, const unsigned char *record, size_t length);
inline void _vresBTreeWrite(_vresBTreeFile *file, uint32_t id, const _vresBTreeBytes &record) {
  _vresBTreeWrite(file, id, record.data(), record.size());
}
// Deletes the record of `id`; 0 when there was none.
int _vresBTreeDelete(_vresBTreeFile *file, uint32_t id);

// The record of a scalar value: short form when it fits in 24 bits.
_vresBTreeBytes _vresBTreeScalarRecord(int type, uint32_t parent, uint32_t value);
// {type + 0x10, parent}.
_vresBTreeBytes _vresBTreeEmptyRecord(int type, uint32_t parent);
// A string record (characters and a 0 byte) or an opaque record (bytes and
// 4 zero bytes).
_vresBTreeBytes _vresBTreeStringRecord(uint32_t parent, const char *characters, size_t count);
_vresBTreeBytes _vresBTreeOpaqueRecord(uint32_t parent, const void *bytes, size_t count);

// ---- dictionary entries ----------------------------------------------------

int _vresBTreeGetEntry(_vresBTreeFile *file, uint32_t parent, uint32_t tagNumber, uint32_t *child);
void _vresBTreePutEntry(_vresBTreeFile *file, uint32_t parent, uint32_t tagNumber, uint32_t child);
int _vresBTreeDeleteEntry(_vresBTreeFile *file, uint32_t parent, uint32_t tagNumber);

// A memo of dictionary lookups, so that a path read from the root does
// not search for the dictionaries it passes through again: the child under
// (parent, tag) when a lookup found the tag's number, the entry and the
// child's record, a dictionary naming that parent, since the file last
// changed. It answers as the tag table, the entry and the record would.
int _vresBTreeRecallLink(const _vresBTreeFile *file, uint32_t parent, const vname *tag, uint32_t *child);
void _vresBTreeRememberLink(_vresBTreeFile *file, uint32_t parent, const vname *tag, uint32_t child);

// Cursor steps over the tree (drop the GetNth position).
int _vresBTreeStep(_vresBTreeFile *file, const unsigned char **key, long *keyLength, const unsigned char **data,
                   long *dataLength, int operation);

// ---- tags ----------------------------------------------------------------------

// The tag's number; 0 when it has none and `create` is 0 or the file is
// read-only. With `create` in a writable file a new number is given and its
// name stored.
uint32_t _vresBTreeTagNumber(_vresBTreeFile *file, const vname *name, int create);
// "Illegal interned tag number" (Arg) for a number without a name.
const vname *_vresBTreeTagName(_vresBTreeFile *file, uint32_t number);

// ---- resource IDs ----------------------------------------------------------------

uint32_t _vresBTreeNewID(_vresBTreeFile *file);
void _vresBTreeFreeID(_vresBTreeFile *file, uint32_t id);

// ---- packed arrays --------------------------------------------------------------

typedef struct _vresBTreeArray {
  int form;
  uint32_t count;
  int elementType;
  int width;      // bits per element
  uint32_t data;  // offset of the elements in the record
} _vresBTreeArray;

// Whether the record is an array of at least 12 bytes (20 in the long form);
// fills `array`. A damaged array (a width other than 1, 2, 4, 8, 16, 32,
// elements beyond the record) raises Arg.
int _vresBTreeParseArray(const unsigned char *record, size_t length, _vresBTreeArray *array);
uint32_t _vresBTreeElement(const unsigned char *record, const _vresBTreeArray &array, uint32_t index);
void _vresBTreeSetElementValue(unsigned char *record, const _vresBTreeArray &array, uint32_t index, uint32_t value);
// The smallest width that holds the value.
int _vresBTreeWidthFor(uint32_t value);
// A new array record of `count` elements, all 0, at width 1.
_vresBTreeBytes _vresBTreeArrayRecord(uint32_t parent, int elementType, uint32_t count);
// The record rebuilt with `count` elements at `width` (at least the old
// width), the old elements copied in order except that a gap of one 0
// element is left at `gap` (no gap when gap is past every index).
_vresBTreeBytes _vresBTreeRebuildArray(const unsigned char *record, const _vresBTreeArray &array, uint32_t count,
                                       int width, uint32_t gap);

// ---- held array records ------------------------------------------------------------
//
// Writing an element changes the array's record where it is held in memory
// and marks it dirty instead of storing the whole record again, so writing
// n elements costs time in proportion to n. A dirty record is stored when
// its slot is taken for another record (the least recently held goes) and
// by _vresBTreeStoreHeld, which flushing, closing, saving, copying and
// dumping call before the tree is read or written as a whole. Reading a
// record by its ID (_vresBTreeReadInPlace, _vresBTreeRead,
// _vresBTreeReadInfo) sees the held one; writing or deleting it drops it.

// The record of `id` held (read from the tree when it is not yet): valid
// until the next operation on the file; null when there is no record.
_vresBTreeArraySlot *_vresBTreeHoldArray(_vresBTreeFile *file, uint32_t id);
// The held record at `length` bytes: cut, or grown by zero bytes.
void _vresBTreeResizeHeld(_vresBTreeArraySlot *slot, size_t length);
// The held record replaced by `length` bytes.
void _vresBTreeReplaceHeld(_vresBTreeArraySlot *slot, const unsigned char *record, size_t length);
// Marks the held record changed: it is stored later.
void _vresBTreeChangedHeld(_vresBTreeArraySlot *slot);
// Stores every changed held record.
void _vresBTreeStoreHeld(_vresBTreeFile *file);
// Forgets the held record of `id`, changed or not (it is being replaced).
void _vresBTreeDropHeld(_vresBTreeFile *file, uint32_t id);

// The record of `id` through the held records: a pointer valid until the
// next operation on the file, or null when there is none.
const unsigned char *_vresBTreeCachedRecord(_vresBTreeFile *file, uint32_t id, uint32_t *length);

// ---- the file slots (0-12) ------------------------------------------------------------

vresource _vresBTreeOpenFile(const vfsPath *path, int mode);
vresource _vresBTreeOpenData(const void *data);
vresource _vresBTreeCreateFile(const vfsPath *path, int permissions);
vresource _vresBTreeCreateScratch(void);
vresource _vresBTreeOpenFileInMemory(const vfsPath *path);
vresource _vresBTreeSaveFileAs(vresource root, const vfsPath *path, int permissions);
void _vresBTreeCopy(vresource source, vresource destination);
void _vresBTreeCloseFile(vresource root);
void _vresBTreeFlushFile(vresource root);
void _vresBTreeDumpFile(vresource root, vfsFile *output, const char *name);
void *_vresBTreeGetFile(vresource root);
void _vresBTreeReserved(void);

// The client header every file of this format carries.
extern const unsigned char _vresBTreeClientHeader[vbtreeCLIENT_HEADER_SIZE];
