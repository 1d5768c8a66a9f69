// B-tree manager: a sorted map from byte-string keys to byte-string data,
// kept in a file of fixed-size pages, in memory, or in page images compiled
// into the program. It is the storage layer of the older resource-file
// format; it knows nothing of resources and sees opaque keys and data plus a
// 24-byte client header chosen at creation.
//
// File layout. Page n lies at byte offset n * P (P = page size, 512..65536,
// a multiple of 4). Page 0 holds only the 44-byte file header:
//   0  24  client header (opaque)
//   24  4  page size
//   28  4  first page of the free-page list (0 = empty)
//   32  4  flags: 0x10 keys compare as unsigned bytes, 0x20 modified and not
//          yet synchronised (a file left so raises "File was not properly
//          closed" at the next open); no other bit is ever written
//   36  4  magic 4321
//   40  4  version (1 when created; 0 and 1 accepted)
// Page 1 is always the root. Every integer is 32 bits in the byte order of
// the machine that created the file; a file of the other order is converted
// page by page as it is read and written.
//
// Page header (24 bytes): page number, previous page, next page, page flags
// (0x01 leaf, also on overflow pages; 0x02 overflow page; 0x04 dirty, in
// memory only; 0x08 preserve), start of free space (24 + 4 * entries), end
// of free space (offset of the lowest entry, P when empty); then one 4-byte
// index slot per entry, in key order. Entries are stored downward from the
// page end, each on a 4-byte boundary.
//
// Leaf entries: short form {0x80 | flags, key length (8 bits), data length
// (16 bits), key, data} when the stored key length is at most 255 and the
// stored data length at most 65535; long form {key length, data length,
// flags (32 bits each), key, data}. Entry flags: 0x01 the data, 0x02 the key
// lies on an overflow chain; a key or datum of at least P / 5 bytes goes to
// overflow pages and the entry stores the chain's first page number (4
// bytes) instead. Internal entries: {key length, child page, flags (0x02 =
// the key is on an overflow chain), key}, taking key length + 15 bytes
// rounded up to a multiple of 4. Overflow chains: pages with flags 0x03 linked
// by previous/next; the first holds the total length at 24 and data from
// 28, the others data from 24. Freed chains form the free-page list.
//
// Long-form leaf entries are told from short ones by bit 7 of their first
// stored byte. To keep every entry unambiguous in either byte order, a key
// that would need the long form and whose length has bit 7 set
// (length & 0x80) is stored on an overflow chain instead. A file of the
// other byte order holding such an entry (written elsewhere) is refused with
// Arg when its page is read, rather than misread.
//
// Hostile files. Opening answers null for a short header, a bad magic, an
// unaccepted page size or version, and raises "File not properly closed"
// for a file left modified. Every page read from a file (or given as an
// image) is checked before use: its number, links, free-space bounds,
// index slots and entries (inside the page, not overlapping); chains and
// descents are checked for page kinds, lengths and cycles. A file opened
// denying other writers, which nobody else may change, has each page
// checked once per open; other files at every load. Damage raises "Arg" with
// a message naming what is wrong; nothing is read or written out of bounds.
//
// Results: the key and data that vbtreeGet and vbtreeStep return point into
// the tree's result buffers and stay valid until the next operation on the
// tree.
#pragma once

#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"

enum : int {
  vbtreeHEADER_SIZE = 44,
  vbtreeCLIENT_HEADER_SIZE = 24,
  vbtreePAGE_HEADER_SIZE = 24,
  vbtreeMIN_PAGE_SIZE = 512,
  vbtreeMAX_PAGE_SIZE = 65536,
  vbtreeDEFAULT_PAGE_SIZE = 4096,  // memory trees; resource files
  vbtreeMAGIC = 4321,
  vbtreeVERSION = 1
};

// Access modes of vbtreeOpen (only the low 4 bits are looked at). The
// sharing bits of the file layer (vfsOPEN_DENY_WRITE, vfsOPEN_DENY_READ,
// vfsOPEN_DENY_ALL) may be added: the file is opened with them.
enum : int { vbtreeREAD_ONLY = 1, vbtreeREAD_WRITE = 2 };

// Header flags (on disk) and run-time flags (vbtree.flags).
enum : uint32_t {
  vbtreeFLAG_HEADER_CURRENT = 0x01,  // the header on disk matches the tree
  vbtreeFLAG_CURSOR_SET = 0x02,
  vbtreeFLAG_WRITABLE = 0x04,
  vbtreeFLAG_PAGES_NOT_OWNED = 0x08,  // compiled pages
  vbtreeFLAG_UNSIGNED_KEYS = 0x10,    // also on disk
  vbtreeFLAG_MODIFIED = 0x20,         // also on disk: not yet synchronised
  vbtreeFLAG_HEADER_WRITTEN = 0x40,   // the header was written since the open
  vbtreeDISK_FLAGS = vbtreeFLAG_UNSIGNED_KEYS | vbtreeFLAG_MODIFIED
};

// Page flags.
enum : uint32_t {
  vbtreePAGE_LEAF = 0x01,
  vbtreePAGE_OVERFLOW = 0x02,
  vbtreePAGE_DIRTY = 0x04,
  vbtreePAGE_PRESERVE = 0x08
};

// Entry flags.
enum : uint32_t { vbtreeENTRY_DATA_OVERFLOW = 0x01, vbtreeENTRY_KEY_OVERFLOW = 0x02 };

// vbtreeStep operations.
enum : int {
  vbtreeSTEP_SEEK = 1,  // first entry whose key is not less than the given key
  vbtreeSTEP_FIRST = 2,
  vbtreeSTEP_LAST = 3,
  vbtreeSTEP_NEXT = 4,     // the first entry when no cursor is set
  vbtreeSTEP_PREVIOUS = 5  // the last entry when no cursor is set
};

typedef struct _vbtreeCache _vbtreeCache;  // the page cache of a file tree
enum : int { vbtreeMAX_DEPTH = 64 };       // deeper descents are taken for a cycle

// A stack of internal page numbers passed on the way down.
typedef struct _vbtreePath {
  int32_t depth;
  int32_t pages[vbtreeMAX_DEPTH];
} _vbtreePath;

// The tree record; one per open tree, owned by its opener, freed by
// vbtreeClose. Fields are private to the manager; tests may read them.
typedef struct vbtree {
  vfsPath *path;          // the file's path; null for memory and compiled trees
  vfsFile *file;          // file trees
  unsigned char **pages;  // memory and compiled trees: pages[n] is page n (1..count)
  int32_t pageCapacity;   // slots of `pages`
  int32_t ownedFrom;      // memory trees own pages ownedFrom..count (compiled trees: none of the images)
  _vbtreeCache *cache;    // file trees
  // A private mapped view of the file, for a file opened read-only denying
  // other writers: pages of this machine's byte order are used where they
  // lie in it, pages of the other order are copied from it into the cache
  // and converted. Empty when the system gave none; pages are then read.
  vfsView view;
  int32_t inPlacePages;  // pages 1..inPlacePages are used where they lie in the view (0: none)
  // Pages 1..checkedLimit checked since the open (bit n of the array for
  // page n), kept for a file nobody else may write (opened denying writers);
  // null when every page is checked as it is loaded.
  uint64_t *checkedPages;
  int32_t checkedLimit;
  // For a read-only tree whose pages are checked once (they never change):
  // bit 2n set when leaf n's order is known, bit 2n + 1 when its keys, all
  // in the page, increase; null until first needed.
  uint64_t *orderedLeaves;
  unsigned char clientHeader[vbtreeCLIENT_HEADER_SIZE];
  int32_t pageSize;
  int32_t pageCount;       // the highest page number in use
  int32_t currentPage;     // 0 = none
  unsigned char *current;  // the current page's bytes (host order), pinned
  int32_t freeHead;
  int32_t cursorPage;
  int32_t cursorIndex;
  unsigned char *cursorKey;  // copy of the key of the cursor's deleted entry
  int32_t cursorKeyLength;
  uint32_t cursorFlags;  // bit 0: the cursor's entry was deleted
  int32_t cursorHops;    // consecutive page moves in one direction (cycle guard; sign = direction)
  // Where walks along the leaves found entries again past emptied leaves,
  // kept in memory only (the file keeps its empty leaves linked): for leaf
  // n below skipLimit, skips[2n] is the first leaf with entries from n on
  // following next links, skips[2n + 1] following previous links; 0 unknown,
  // -1 none. Null until a walk passes an empty leaf; dropped when a leaf
  // that may be skipped gains an entry or leaves are split or rebuilt.
  int32_t *skips;
  int32_t skipLimit;
  _vbtreePath searchPath;
  _vbtreePath savedPath;  // of the last descent from the root
  int32_t savedLeaf;      // the leaf that descent ended at; 0 = none
  uint64_t bytesPut;      // data bytes handed to vbtreePut since the open (for tests)
  uint32_t magic;         // as read, bytes reversed: 0xE1100000 host order, 4321 the other
  uint32_t flags;         // vbtreeFLAG_*
  uint32_t version;
  unsigned char *keyBuffer;  // result buffers
  int32_t keyCapacity;
  unsigned char *dataBuffer;
  int32_t dataCapacity;
} vbtree;

// ---- files, memory and compiled trees --------------------------------------------

// Creates (or empties) the file, writes a header {client header, page size,
// free head 0, flags 0x10, magic, version 1}, and opens it read-write. A
// missing file is created exclusively with `permission`. `clientHeader` is 24
// bytes (null = zeros). Page sizes outside 512..65536 or not a multiple of 4
// raise Arg/Range. Answers null when the new file cannot be reopened.
vbtree *vbtreeCreate(const vfsPath *path, int permission, int32_t pageSize, const unsigned char *clientHeader);

// Opens a file tree (accessMode vbtreeREAD_ONLY or vbtreeREAD_WRITE, plus
// any sharing bits) and copies its client header to `clientHeader` (24
// bytes; may be null). A null path makes an empty writable memory tree
// (page size 4096, unsigned keys, host order, version 0). Null when the file is not a b-tree file with an
// accepted page size and version, or cannot be opened; raises "File not
// properly closed" ("File was not properly closed") for a file left
// modified, and Arg for a damaged header.
vbtree *vbtreeOpen(const vfsPath *path, int accessMode, unsigned char *clientHeader);

// A read-only memory tree over page images: images[0] is the 44-byte
// header, images[1..n] pages 1..n, then a null. The images are neither
// copied nor freed and must be in this machine's byte order. Every page is
// checked at once; damage raises Arg.
vbtree *vbtreeOpenPages(const unsigned char *const *images);

// File trees: writes the current page, every dirty cached page and the
// header without the modified flag, and puts the file on disk. A failed
// write raises Abandon. Memory trees: nothing.
void vbtreeSync(vbtree *tree);

// Writes what is dirty, clears the modified flag in the header (writable
// trees), closes the file and frees the tree. Memory trees free their pages
// (unless not owned). Null is ignored. The tree is freed even when a write
// raises.
void vbtreeClose(vbtree *tree);

int vbtreeIsWritable(const vbtree *tree);
// The file's path (owned by the tree); null for memory and compiled trees.
const vfsPath *vbtreeGetPath(const vbtree *tree);

// Writes the tree as generated C source declaring
// `const unsigned char * const <name>[]`, the array vbtreeOpenPages takes.
void vbtreeDump(vbtree *tree, vfsFile *output, const char *name);

// ---- tree operations --------------------------------------------------------------

// 1 with the datum (in the tree's data buffer) when the key is present, else 0.
// `data` and `dataLength` may be null.
int vbtreeGet(vbtree *tree, const void *key, long keyLength, const unsigned char **data, long *dataLength);

// Stores the datum under the key, replacing an existing entry. 0 on success
// and when the tree is not writable (nothing is stored then). Keys and data
// up to 0x7FFFFFFF bytes (longer raise Arg/Range); an empty key is allowed.
// Failures raise: Arg for a damaged page, Module/State for an entry that
// does not fit after its split, the file layer's exceptions for I/O; the
// same holds for every operation below.
int vbtreePut(vbtree *tree, const void *key, long keyLength, const void *data, long dataLength);

// Removes the key's entry: 0 when one was removed, nonzero when none was
// (absent key, read-only tree).
int vbtreeDelete(vbtree *tree, const void *key, long keyLength);

// Positions the cursor (vbtreeSTEP_*) and answers 1 with the entry's key and
// data there, 0 when there is none. For vbtreeSTEP_SEEK, *key and
// *keyLength are the input key. Every out argument may be null except `key`
// and `keyLength` for vbtreeSTEP_SEEK.
int vbtreeStep(vbtree *tree, const unsigned char **key, long *keyLength, const unsigned char **data, long *dataLength,
               int operation);

// Bulk copy of every entry of `source` except its first into the empty
// tree `destination` (writable). A destination holding an entry raises Arg;
// any other failure raises Module/State.
void vbtreeMerge(vbtree *source, vbtree *destination);

// Reads a whole b-tree file into a new writable memory tree and closes the
// file; copies the client header out (may be null). Null when the file
// cannot be opened or its page size is not 4096.
vbtree *vbtreeOpenInMemory(const vfsPath *path, unsigned char *clientHeader);

// Writes a page-for-page copy of the tree to a new file (page size of the
// tree, `permission` for a new file, the given client header) and answers
// its read-write tree; null when the copy cannot be made.
vbtree *vbtreeSaveAs(vbtree *tree, const vfsPath *path, int permission, const unsigned char *clientHeader);

// ---- internal: shared by the manager's two sources -----------------------------------

// Page header fields (byte offsets).
enum : int {
  _vbtreePG_NUMBER = 0,
  _vbtreePG_PREVIOUS = 4,
  _vbtreePG_NEXT = 8,
  _vbtreePG_FLAGS = 12,
  _vbtreePG_START = 16,
  _vbtreePG_END = 20
};

// A decoded entry of a checked page (host order).
typedef struct _vbtreeEntry {
  uint32_t keyLength;   // stored lengths (4 for an overflow chain)
  uint32_t dataLength;  // leaf entries
  uint32_t flags;       // vbtreeENTRY_*
  uint32_t child;       // internal entries
  int32_t keyOffset;    // within the page
  int32_t dataOffset;
  int32_t offset;  // of the entry
  int32_t size;    // rounded size, without the index slot
} _vbtreeEntry;

inline uint32_t _vbtreeWord(const unsigned char *p) {
  uint32_t value;
  __builtin_memcpy(&value, p, 4);
  return value;
}
inline void _vbtreeSetWord(unsigned char *p, uint32_t value) { __builtin_memcpy(p, &value, 4); }
inline int32_t _vbtreeEntryCount(const unsigned char *page) {
  return (int32_t)((_vbtreeWord(page + _vbtreePG_START) - vbtreePAGE_HEADER_SIZE) / 4);
}

// Entry `index` of a checked page.
void _vbtreeDecodeEntry(const unsigned char *page, int32_t index, _vbtreeEntry *entry);
// Raises Arg with the message (a static text naming the damage).
[[noreturn]] void _vbtreeDamaged(const char *message);
// Sets up an empty page.
void _vbtreeInitPage(unsigned char *page, int32_t pageSize, int32_t number, uint32_t flags);
// Pins page n (1..count + 1; count + 1 appends a fresh empty leaf) and
// answers its bytes in host order, checked; valid until unpinned.
unsigned char *_vbtreePin(vbtree *tree, int32_t page);
// Unpins; a page whose dirty flag is set is handed to the cache as dirty.
void _vbtreeUnpin(vbtree *tree, int32_t page) noexcept;
// Asks for the first vbtreePREFETCH_BYTES of page n (its header and the
// index of up to 122 entries) to load ahead of their use, where the page is
// used in place; a hint that changes nothing.
enum : int { vbtreePREFETCH_BYTES = 512 };
void _vbtreePrefetch(const vbtree *tree, int32_t page) noexcept;
// Makes page n the current page (pinned until another becomes current).
unsigned char *_vbtreeFetch(vbtree *tree, int32_t page);
void _vbtreeReleaseCurrent(vbtree *tree) noexcept;
// Before the first change of a file tree: writes the header with the
// modified flag and puts it on disk, so that it precedes every page write.
void _vbtreeBeginChange(vbtree *tree);
// Visits the entries in key order from the first whose key is not less
// than `key`, as vbtreeSTEP_SEEK and then vbtreeSTEP_NEXT reach them, but
// without the cursor or the result buffers: `visit` sees each entry's key
// and data where they lie (or read from their chains), valid during the
// call, and answers nonzero to go on. Answers 1 when a visit stopped the
// walk, 0 when the entries ran out.
typedef int (*_vbtreeVisitor)(void *context, const unsigned char *key, uint32_t keyLength, const unsigned char *data,
                              uint32_t dataLength);
int _vbtreeVisit(vbtree *tree, const void *key, long keyLength, _vbtreeVisitor visit, void *context);
// Resets the search paths and the cursor (after the tree was rebuilt).
void _vbtreeClearCursor(vbtree *tree) noexcept;
// Drops what walks remembered about empty leaves (see vbtree.skips).
void _vbtreeForgetSkips(vbtree *tree) noexcept;
