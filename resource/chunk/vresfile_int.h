// The chunk resource file layout: how a resource tree lies in a chunk file.
//
// The chunk file's root chunk holds five variable-length integers in their
// smallest sizes: format word 1, reserved 0, and the chunk ids of the tag
// table, the shape table and the index set. While the file is open the three
// tables live in memory; _vresFileWrite writes back each one that changed
// into its own chunk.
//
// Index set (resource/chunk/vndx_int.h), three words per row; a resource's ID is its
// row number, the root is row 1:
//   word 0  type word: bits 0-7 the resource type; bits 8-31 a dictionary's
//           shape ID; bits 8-15 an array's element type
//   word 1  parent resource ID (0 for the root)
//   word 2  value (scalars inline; chunk ids for dictionaries, arrays,
//           strings, opaque blocks; tag numbers for tags; row ids for
//           references)
//
// Tag table: every tag name used in the file has a number from 1 up, never
// reused. Stored: 1, 0, count, next number, longest length, then each tag in
// ascending byte order: its number, a length integer (flag nibble: the count
// of leading characters shared with the previous name, at most 15), and the
// remaining characters as 7-bit ASCII.
//
// Shape table: each distinct set of (tag, type) pairs of a dictionary is
// stored once. Shape 0 is the empty shape, never counted, written or freed.
// Stored: 1, 0, next shape ID, number of shapes in use; then for each shape
// in use, by ascending ID: ID, tag count, use count, and per tag its number
// (variable-length integer) and its type (one raw byte).
//
// Every table is written in a fixed order and every byte is defined, so the
// same tree always gives the same bytes. Reading checks every count, length,
// number and chunk id against the data it comes from and raises Arg naming
// what is wrong; nothing is read out of bounds.
#pragma once

#include <cstdint>

#include "resource/chunk/chunk_int.h"
#include "resource/chunk/vndx_int.h"
#include "runtime/vdict.h"
#include "runtime/vport.h"

typedef char vname;

enum : int {
  _vresREFERENCE = 11,       // value is a row id; the row holds the real type
  _vresTYPE_COUNT = 12,      // types 0 to 11 may appear in stored data
  _vresROW_WIDTH = 3,        // words per row of a resource file's index set
  _vresROOT_ID = 1,          // row of the root dictionary
  _vresSHAPE_KEEP_TAGS = 20,  // unused shapes of at most this many tags stay for reuse
  _vresCHECKED_ROW_MEMO_SIZE = 64
};

inline constexpr int32_t _vresSHAPE_SATURATED = 0x7FFFFFFF;  // shape 0's use count

// Words of a row.
enum : int32_t { _vresWORD_TYPE = 0, _vresWORD_PARENT = 1, _vresWORD_VALUE = 2 };

// Character-set codes of a string chunk's byte 0.
enum : int {
  _vresSTRING_LATIN1 = 0,
  _vresSTRING_MAC_ROMAN = 1,
  _vresSTRING_UTF16 = 2,  // two bytes per character, most significant first
  _vresSTRING_NATIVE = 3  // the internal 8-bit set; the only code written
};

// The length in characters of a string chunk's `size` data bytes (code byte
// included): size - 1, or (size - 1) / 2 for UTF-16; 0 for no data. A code
// above 3 raises Arg.
int32_t _vresStringChunkLength(const unsigned char *data, int32_t size);

// Type word helpers.
inline int _vresTypeOf(uint32_t typeWord) { return static_cast<int>(typeWord & 0xFF); }
inline int32_t _vresShapeIDOf(uint32_t typeWord) { return static_cast<int32_t>(typeWord >> 8); }
inline int _vresElementTypeOf(uint32_t typeWord) { return static_cast<int>((typeWord >> 8) & 0xFF); }
inline uint32_t _vresDictionaryTypeWord(int32_t shapeID) { return (static_cast<uint32_t>(shapeID) << 8) | 1u; }
inline uint32_t _vresArrayTypeWord(int elementType) { return (static_cast<uint32_t>(elementType & 0xFF) << 8) | 2u; }

// ---- tag table ---------------------------------------------------------------

typedef struct _vresTagTable {
  vdict *numbers;      // interned name -> number
  vdict *names;        // number -> interned name
  int32_t count;       // tags in the table
  int32_t nextNumber;  // the number the next new tag gets (1 in a new table)
  int32_t longest;     // length of the longest name
  int changed;
} _vresTagTable;

// An empty table (next number 1), marked changed.
_vresTagTable *_vresTagTableCreate(void);
void _vresTagTableDestroy(_vresTagTable *table);
// Tags are interned names (runtime/vname.h).
// Tag names are stored as 7-bit characters: a name holding a byte of 0x80 or
// above would read back as another name (and two such names as one). This
// raises Arg ("Tag name holds a character outside 7-bit ASCII.") for such a
// name and Arg/Null for a null one; operations call it (directly or through
// _vresTagIntern and _vresShapeWithTag) before they change anything, so the
// name is refused when first entered, never when the file is written.
void _vresCheckTagName(const vname *name);
// The name's number, giving a new name the next number (count and longest
// length updated, table marked changed). A null name raises Arg/Null; a new
// name _vresCheckTagName refuses raises Arg and adds nothing.
int32_t _vresTagIntern(_vresTagTable *table, const vname *name);
// The name's number, or 0 when the name has none; adds nothing.
int32_t _vresTagFind(const _vresTagTable *table, const vname *name);
// The interned name of `number`; a number the table does not hold raises Arg
// ("Tag number is not in the tag table.").
const vname *_vresTagName(const _vresTagTable *table, int32_t number);
// Stored form: its byte size, writing it (clears the changed flag), reading
// it (names interned in the global table; damaged data raises Arg).
int32_t _vresTagTableSize(const _vresTagTable *table);
void _vresTagTableWrite(_vresTagTable *table, unsigned char *buffer);
_vresTagTable *_vresTagTableRead(const unsigned char *data, int32_t size);

// ---- shapes ------------------------------------------------------------------

typedef struct _vresShape {
  int32_t id;
  int32_t count;            // number of tags
  const vname **tags;       // interned names in ascending byte order
  unsigned char *types;     // one type per tag
  int32_t useCount;         // dictionaries using it; shape 0: _vresSHAPE_SATURATED
  vuword hash;              // 1 + sum over tags of ((address * 4) | type)
  struct _vresShape *next;  // hash chain
} _vresShape;

// Memos of the shape table's lookups. Each gives the answer of the lookup it
// stands for: a remembered shape is forgotten when its ID leaves the table,
// and a remembered tag position is used only while the shape still holds
// that very tag there.
enum : int { _vresSHAPE_MEMO_SIZE = 64, _vresTAG_MEMO_SIZE = 512 };

typedef struct _vresShapeMemo {
  int32_t id;  // 0: none
  struct _vresShape *shape;
} _vresShapeMemo;

typedef struct _vresTagMemo {
  const struct _vresShape *shape;
  const vname *tag;
  int32_t position;
} _vresTagMemo;

typedef struct _vresShapeTable {
  vdict *shapes;      // shape ID (1 up) -> shape
  vdict *chains;      // hash -> first shape of the chain
  _vresShape *empty;  // shape 0
  int32_t count;      // shapes in use other than shape 0
  int32_t nextID;     // 1 in a new table; IDs are never reused
  int changed;
  mutable _vresShapeMemo recent[_vresSHAPE_MEMO_SIZE];  // the shapes of IDs lately looked up
  mutable _vresTagMemo lastPosition;                    // where a tag was last found
  mutable _vresTagMemo positions[_vresTAG_MEMO_SIZE];   // where tags were lately found
} _vresShapeTable;

// A table holding only shape 0.
_vresShapeTable *_vresShapeTableCreate(void);
// Frees every shape and the table.
void _vresShapeTableDestroy(_vresShapeTable *table);
// The shape of `id` (0 gives shape 0); an id the table does not hold raises
// Arg ("Shape is not in the shape table.").
_vresShape *_vresShapeGet(const _vresShapeTable *table, int32_t id);
// The position of `tag` in the shape, or -1.
int _vresShapeFindTag(const _vresShape *shape, const vname *tag);
// The same answer, remembered in the table for the shape and tag.
int _vresShapeLocateTag(const _vresShapeTable *table, const _vresShape *shape, const vname *tag);
// The shape of `shape` plus (tag, type), found or made; `shape`'s use count
// drops by one and the result's rises by one. A tag already in the shape
// raises Arg "Duplicate tag in dictionary"; a tag _vresCheckTagName refuses
// raises Arg. Either way nothing has changed.
_vresShape *_vresShapeWithTag(_vresShapeTable *table, _vresShape *shape, const vname *tag, int type);
// The shape of `shape` less `tag` (which must be in it; else Arg), shape 0
// when it was the only tag; use counts as above. `type` is the tag's type;
// the shape's own type byte is the one used.
_vresShape *_vresShapeWithoutTag(_vresShapeTable *table, _vresShape *shape, const vname *tag, int type);
// Use count plus or minus one (a saturated count stays), table marked
// changed. A release to 0 drops the number of shapes in use; a shape of more
// than _vresSHAPE_KEEP_TAGS tags is then freed.
void _vresShapeRetain(_vresShapeTable *table, _vresShape *shape);
void _vresShapeRelease(_vresShapeTable *table, _vresShape *shape);
// Stored form. Size and write turn tags into numbers with _vresTagIntern
// (which may add tags: write the shape table before the tag table). Write
// clears the changed flag. Read turns numbers into names through `tags`;
// damaged data raises Arg.
int32_t _vresShapeTableSize(const _vresShapeTable *table, _vresTagTable *tags);
void _vresShapeTableWrite(_vresShapeTable *table, _vresTagTable *tags, unsigned char *buffer);
_vresShapeTable *_vresShapeTableRead(const unsigned char *data, int32_t size, const _vresTagTable *tags);

// ---- the resource file record -------------------------------------------------

typedef struct _vresFile {
  int32_t format;           // format word: 1 when written, any value read kept
  int32_t reserved;         // 0 when written, any value read kept
  vchunkFile *chunkFile;    // owned
  _vresTagTable *tags;      // owned
  _vresShapeTable *shapes;  // owned
  vndx *index;              // owned; rows of _vresROW_WIDTH words
  vchunkID tagChunk;        // where each table was last written, 0 when never
  vchunkID shapeChunk;
  vchunkID indexChunk;
  int fileIndex;  // 0 to 126: place in the table of open chunk-format files (set by the opener)
  int readOnly;   // opened read-only or from compiled-in data (set by the opener)
  int writeFailed;  // a _vresFileWrite raised part-way: the chunks may not agree
                    // with the tables, so the file is never written again and
                    // _vresFileClose leaves it marked not properly closed
  // A memo of rows whose check (_vresCheckRow) passed: an entry counts while
  // the epoch is the one it was made in. The epoch moves on with every
  // change that can make a check fail (a row freed, a parent or a type
  // word set).
  uint64_t rowEpoch;
  struct {
    int32_t id;
    uint64_t epoch;
  } checkedRows[_vresCHECKED_ROW_MEMO_SIZE];
} _vresFile;

// A new record on `chunkFile` with empty tables and row 1 an empty
// dictionary. Owns the chunk file from then on; on failure the chunk file
// stays the caller's.
_vresFile *_vresFileCreate(vchunkFile *chunkFile);
// Reads the root chunk, the tag table, the shape table and the index set,
// then drops the chunk file's cache. Damaged data raises Arg naming what is
// wrong (row width other than 3, counts beyond the data, unknown tag numbers,
// duplicate tags or shape ids, bad chunk ids, no root row). Owns the chunk
// file on success; on failure the chunk file stays the caller's.
_vresFile *_vresFileRead(vchunkFile *chunkFile);
// Writes every changed table, then (when any was written) the root chunk.
// A write that raises part-way (an old table chunk may already be freed
// while the root still names it) sets writeFailed; from then on every write
// raises Module/State ("Resource file could not be written; it stays marked
// not properly closed.") so that no flush, save-as or dump can present the
// chunks as sound.
void _vresFileWrite(_vresFile *file);
// Writes when the chunk file's store is writable, frees the tables, closes
// the chunk file and frees the record. When a write failed (before or in
// this close) the chunk file is abandoned instead (vchunkAbandon): nothing
// more is written and the file stays marked not properly closed, so the
// next open refuses it.
void _vresFileClose(_vresFile *file);

// ---- rows --------------------------------------------------------------------
//
// Row accessors raise Arg/Range for an id outside 1..capacity; they do not
// check that the row is in use (use _vresRowExists).

// Takes a free row and fills its three words; returns its id. A type word
// equal to vndxFREE_ROW_VALUE raises Arg/Range (also for _vresSetRowType);
// more rows than a 24-bit ID can name raise Module/Limit.
int32_t _vresNewRow(_vresFile *file, int32_t parent, uint32_t typeWord, uint32_t value);
void _vresFreeRow(_vresFile *file, int32_t id);
inline int _vresRowExists(const _vresFile *file, int32_t id) { return vndxRowExists(file->index, id); }
inline uint32_t _vresRowType(const _vresFile *file, int32_t id) { return vndxGetWord(file->index, id, _vresWORD_TYPE); }
inline int32_t _vresRowParent(const _vresFile *file, int32_t id) {
  return static_cast<int32_t>(vndxGetWord(file->index, id, _vresWORD_PARENT));
}
inline uint32_t _vresRowValue(const _vresFile *file, int32_t id) { return vndxGetWord(file->index, id, _vresWORD_VALUE); }
void _vresSetRowType(_vresFile *file, int32_t id, uint32_t typeWord);
void _vresSetRowParent(_vresFile *file, int32_t id, int32_t parent);
void _vresSetRowValue(_vresFile *file, int32_t id, uint32_t value);

// ---- pinned chunks -----------------------------------------------------------

// A chunk's data, pinned until the end of the scope, then released (as
// changed when `dirty` was set).
struct _vresPinned {
  vchunkFile *file;
  vchunkID chunk;
  unsigned char *data;
  bool dirty = false;
  _vresPinned(vchunkFile *f, vchunkID c) : file(f), chunk(c), data(vchunkGetData(f, c)) {}
  ~_vresPinned() {
    if (dirty)
      vchunkReleaseDirty(file, chunk);
    else
      vchunkRelease(file, chunk);
  }
  _vresPinned(const _vresPinned &) = delete;
  _vresPinned &operator=(const _vresPinned &) = delete;
};
