// B-tree resource files: records, dictionary entries, tags and IDs, packed
// arrays, and the file operations (open, create, copy, save, flush, dump,
// close) of the b-tree format. The value operations are in vresbtreeops.cpp.
#define vexMODULE_NAME "vresource"

#include "resource/btree/vresbtree_int.h"

#include <algorithm>
#include <cstring>

#include "runtime/vcharset.h"
#include "runtime/vfs.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

// Written into created and saved files. On opening by path, checkClientHeader looks at the four
// letters, at byte 4 (9 or 8 pass), byte 5 (must be 0) and byte 8 (at most 2); the other bytes are
// not compared.
const unsigned char _vresBTreeClientHeader[vbtreeCLIENT_HEADER_SIZE] = {'M', 'R', 'V', '\n', 9, 0, 0, 0, 2, 0x20};

namespace {

// The table of open files; entry 0 is never used.
_vresBTreeFile files[_vresBTREE_MAX_FILES];
// Set once closeAllAtExit is registered, so that later calls of freeEntry do not register it
// again.
bool exitHandlerSet;

// Key of the parameter record. Its length of one byte keeps it apart from the other keys in the
// tree: records use 4 bytes, tag names 5 and dictionary entries 8.
const unsigned char parameterKey[1] = {0};

// The first four bytes are the parent's own record key, so the entries of a dictionary share that
// prefix. The tag number follows in big-endian order, in which comparing bytes gives the same
// order as comparing numbers.
void entryKey(unsigned char key[8], uint32_t parent, uint32_t tagNumber) {
  _vresBTreeRecordKey(key, parent);
  vbytePutBig32(key + 4, tagNumber);
}

// Tag number 258, for example, gives the key bytes 1, 0, 0, 1, 2.
void tagKey(unsigned char key[5], uint32_t number) {
  key[0] = 1;
  vbytePutBig32(key + 1, number);
}

// The keys of the names dictionary are numbers cast to pointers, so the hash is the number itself
// and nothing is dereferenced.
vuword hashNumber(const void *key) { return (vuword)(uintptr_t)key; }

// Nonzero when b is the smaller number. The heap of free IDs holds plain numbers cast to pointers,
// so the pointer values are compared and never followed.
int lessFirst(const void *a, const void *b) { return (uintptr_t)b < (uintptr_t)a; }

// Numbers travel through the dictionaries as pointers. Number 0 would become a null pointer and
// look like a missing entry, which is why tag numbers start at 1.
inline const void *numberKey(uint32_t number) { return (const void *)(uintptr_t)number; }

void forgetPosition(_vresBTreeFile *file) { file->nthValid = 0; }

// The slot holding the record of `id`, or null.
const _vresBTreeArraySlot *heldSlot(const _vresBTreeFile *file, uint32_t id) {
  // Readers must look here before the tree: a dirty slot is newer than the record stored in the
  // tree.
  for (const _vresBTreeArraySlot &slot : file->arrays)
    if (slot.valid && slot.id == id) return &slot;
  return nullptr;
}

// Before every change to the file's tree: what was found before may change.
void changing(_vresBTreeFile *file) {
  // The remembered position is cleared even when no link memo exists. Raising the generation then
  // outdates every remembered link at once, without touching the slots.
  forgetPosition(file);
  if (file->links && ++file->generation == 0) {
    // After a wrap, slots of the old generation 0 would count again.
    std::memset(file->links, 0, sizeof(_vresBTreeLink) * _vresBTREE_LINK_SLOTS);
    file->generation = 1;
  }
}

// Hashes the tag by its address, so one name has to be the same vname object each time. Different
// pairs can share a slot and the later one overwrites the earlier; _vresBTreeRecallLink therefore
// compares tag and parent in full.
_vresBTreeLink *linkSlot(const _vresBTreeFile *file, uint32_t parent, const vname *tag) {
  uint64_t hash = ((uint64_t)(uintptr_t)tag * 0x9E3779B97F4A7C15u) ^ (parent * 0x85EBCA77u);
  hash ^= hash >> 29;
  return &file->links[(hash * 0xBF58476D1CE4E5B9u) >> 52];  // 12 bits: _vresBTREE_LINK_SLOTS
}

// Remembered positions and links are dropped before the store, so they are gone even if the store
// fails and raises. Bytes written for a record key do not update a held slot; callers see to that.
void storeOrRaise(_vresBTreeFile *file, const void *key, long keyLength, const void *data, long dataLength) {
  changing(file);
  if (vbtreePut(file->tree, key, keyLength, data, dataLength) != 0)
    _vresBTreeRaise(&vexModuleStateClass, "Cannot store resource record");
}

// ---- the parameter record and the tag names -----------------------------------------

void writeParameters(_vresBTreeFile *file) {
  unsigned char data[8];
  vbytePutBig32(data, file->nextTag);
  vbytePutBig32(data + 4, file->nextID);
  storeOrRaise(file, parameterKey, 1, data, 8);
}

// Both counters are checked before either is assigned, so a refused record leaves the entry's
// counters alone.
void readParameters(_vresBTreeFile *file) {
  const unsigned char *data = nullptr;
  long length = 0;
  if (!vbtreeGet(file->tree, parameterKey, 1, &data, &length) || length < 8)
    _vresBTreeRaise(&vexReturnNullClass, "Missing parameter record");
  uint32_t nextTag = vbyteGetBig32(data);
  uint32_t nextID = vbyteGetBig32(data + 4);
  // The next ID may be one past the largest ID: that is the state after the last ID has been given
  // out. Zero is refused for both, since numbering starts at 1.
  if (nextTag == 0 || nextID == 0 || nextID > _vresBTREE_MAX_ID + 1) _vresBTreeArg("Damaged parameter record");
  file->nextTag = nextTag;
  file->nextID = nextID;
}

// Accepts tables that were never created, and clears the pointers so that a second call does
// nothing.
void dropTagTables(_vresBTreeFile *file) {
  if (file->numbers) vdictDestroy(file->numbers);
  if (file->names) vdictDestroy(file->names);
  file->numbers = nullptr;
  file->names = nullptr;
}

// Reads every tag name below the next tag number into both dictionaries.
void loadTags(_vresBTreeFile *file) {
  // The function also serves to reload: _vresBTreeCopy calls it on an entry that already has
  // tables.
  dropTagTables(file);
  file->numbers = vdictCreate(vnameHash);
  file->names = vdictCreate(hashNumber);
  uint32_t count = file->nextTag - 1;
  if (count > 8) {
    // Reserves two slots for each tag, but counts at most 65536 tags: 100 tags ask for 200 slots,
    // a million for 131072. The tables are thus not sized by an arbitrarily large counter.
    uint32_t slots = std::min<uint32_t>(count, 1u << 16) * 2;
    vdictResize(file->numbers, slots);
    vdictResize(file->names, slots);
  }
  // Numbers below the next tag must have no gaps; one missing name makes the whole load fail.
  for (uint32_t number = 1; number < file->nextTag; number++) {
    unsigned char key[5];
    tagKey(key, number);
    const unsigned char *data = nullptr;
    long length = 0;
    if (!vbtreeGet(file->tree, key, 5, &data, &length)) _vresBTreeRaise(&vexReturnNullClass, "Bad tag initialization");
    // Names are stored with a closing zero byte, which is not part of the name. Without one, the
    // whole record is taken.
    const unsigned char *end = static_cast<const unsigned char *>(std::memchr(data, 0, (size_t)length));
    size_t size = end ? (size_t)(end - data) : (size_t)length;
    const vname *name = vnameIntern(vcharScribeFromASCIISized(reinterpret_cast<const char *>(data), size));
    // Two numbers whose names read the same (non-ASCII characters become
    // blanks): the lower number keeps the name.
    if (!vdictContains(file->numbers, name)) vdictSet(file->numbers, name, numberKey(number));
    // Every number gets its name here, also one that lost the name above, so entries using the
    // higher number can still be shown by name.
    vdictSet(file->names, numberKey(number), name);
  }
}

// ---- table entries ---------------------------------------------------------------------

void closeAllAtExit(void) {
  // A failure in closing one file is discarded so that the remaining files are still closed.
  for (int k = 1; k < _vresBTREE_MAX_FILES; k++) {
    if (!files[k].open) continue;
    vexDiscarding([&] { _vresBTreeCloseFile(files[k].root); });
  }
}

// Returns the entry without reserving it; it counts as taken once attach has set its tree. The
// tree is tested as well as the open mark because an entry has a tree before its setup is
// complete.
_vresBTreeFile *freeEntry() {
  if (!exitHandlerSet) {
    // The file system starts first, so its own shutdown (among the module
    // cleanups) is older and runs after the open files have been closed.
    vfsStartupOnce();
    vmainAtExit(closeAllAtExit);
    exitHandlerSet = true;
  }
  for (int k = 1; k < _vresBTREE_MAX_FILES; k++)
    if (!files[k].open && !files[k].tree) return &files[k];
  _vresBTreeRaise(&vexModuleLimitClass, "Maximum resource files open");
}

// Frees what the entry holds besides its tree and marks it free.
void releaseEntry(_vresBTreeFile *file) {
  dropTagTables(file);
  if (file->freeIDs) vheapDestroy(file->freeIDs);
  for (_vresBTreeArraySlot &slot : file->arrays) vmemFree(slot.record);
  vmemFree(file->links);
  vmemFree(file->scan.pairs);
  std::memset(file, 0, sizeof *file);
}

// Takes the entry for the tree. `fresh`: a new file, whose parameter and
// root records are written; `counters`: an open file whose counters the new
// entry takes; otherwise the counters are read. The entry owns the tree from
// the call on: on failure it is closed.
vresource attach(_vresBTreeFile *file, vbtree *tree, bool fresh, const _vresBTreeFile *counters) {
  file->tree = tree;
  // The handle is the table index moved into its file bits. The ID bits stay 0, which is the ID of
  // the root record.
  file->root = (vresource)((file - files) << vresourceFILE_SHIFT);
  try {
    file->lowestFree = 1;
    file->freeIDs = vheapCreate();
    // Set before anything is pushed, so the heap is never ordered by two different rules.
    file->freeIDs->compare = lessFirst;
    if (fresh) {
      file->nextTag = 1;
      file->nextID = 1;
      writeParameters(file);
      _vresBTreeBytes root = _vresBTreeEmptyRecord(vresDICTIONARY, 0);
      _vresBTreeWrite(file, 0, root);
    } else if (counters) {
      // Taken from memory because the copied tree may hold an older parameter record than the
      // counters in use.
      file->nextTag = counters->nextTag;
      file->nextID = counters->nextID;
    } else {
      readParameters(file);
    }
    // Needs the final next tag number, so it comes after all three ways of setting the counters.
    loadTags(file);
  } catch (...) {
    // Saved before releaseEntry clears the entry. An error while closing is discarded so that the
    // first exception is the one passed on.
    vbtree *owned = file->tree;
    releaseEntry(file);
    vexDiscarding([&] { vbtreeClose(owned); });
    throw;
  }
  // Marked open only after the setup has succeeded; until then _vresBTreeFindFile does not find
  // the file. The hook runs last and can already use the root handle.
  file->open = 1;
  _vresourceCallFileHook(file->root, 0);
  return file->root;
}

// Checks the client header of a file being opened.
void checkClientHeader(vbtree *tree, const unsigned char *header) {
  const char *problem = nullptr;
  if (std::memcmp(header, "MRV\n", 4) != 0 || (header[4] != 9 && header[4] != 8) || header[5] != 0)
    problem = "File is not a resource file";
  else if (header[8] > 2)
    problem = "Unknown resource file version";
  // No entry owns the tree at this point, so it has to be closed here before raising.
  if (problem) {
    vbtreeClose(tree);
    _vresBTreeArg(problem);
  }
}

// Accepts a handle only if it names an open file and its ID part is 0; a handle to a resource
// inside the file is refused.
_vresBTreeFile *rootFile(vresource root) {
  _vresBTreeFile *file = _vresBTreeFileOf(root);
  if (vresourceIDOf(root) != 0) _vresBTreeArg("Not the root of a resource file");
  return file;
}

}  // namespace

// ---- raising and files -----------------------------------------------------------------

void _vresBTreeRaise(const vexClass *exClass, const char *message) {
  _vexGenerate(exClass, vexSetMessage, message, vexEND);
}

// Gives null for handles of the other format, for index 0, for an index past the table and for a
// closed entry. _vresBTreeFileOf is the variant that raises instead.
_vresBTreeFile *_vresBTreeFindFile(vresource h) {
  if (h & vresourceFORMAT_BIT) return nullptr;
  uint32_t index = vresourceFileIndexOf(h);
  if (index == 0 || index >= _vresBTREE_MAX_FILES || !files[index].open) return nullptr;
  return &files[index];
}

_vresBTreeFile *_vresBTreeFileOf(vresource h) {
  _vresBTreeFile *file = _vresBTreeFindFile(h);
  if (!file) _vresBTreeArg("Unknown type");
  return file;
}

int _vresBTreeIsWritable(const _vresBTreeFile *file) { return vbtreeIsWritable(file->tree); }

void _vresBTreeRequireWritable(const _vresBTreeFile *file) {
  if (!_vresBTreeIsWritable(file)) _vresBTreeArg("Resource file is not writable");
}

// ---- records ---------------------------------------------------------------------------

_vresBTreeInfo _vresBTreeParse(const unsigned char *record, size_t length) {
  if (length < 8) _vresBTreeArg("Damaged resource record (shorter than 8 bytes)");
  uint32_t word0 = vbyteGetBig32(record);
  _vresBTreeInfo info;
  info.type = (int)(word0 & 0xF);
  info.form = (int)((word0 >> 4) & 0xF);
  info.parent = vbyteGetBig32(record + 4) & _vresBTREE_MAX_ID;
  if (info.form == _vresBTREE_FORM_LONG) {
    info.header = 12;
    info.value = length >= 16 ? vbyteGetBig32(record + 12) : 0;
  } else {
    info.header = 8;
    info.value = word0 >> 8;
  }
  return info;
}

// Gives the caller its own copy, which stays usable after later changes to the file.
int _vresBTreeRead(_vresBTreeFile *file, uint32_t id, _vresBTreeBytes &record) {
  const unsigned char *data;
  size_t length;
  if (!_vresBTreeReadInPlace(file, id, &data, &length)) return 0;
  record.assign(data, data + length);
  return 1;
}

// Hands out a pointer into a held slot or whatever the tree returned, with no copy made. A slot's
// buffer can be refilled or moved by later holds and resizes, so the pointer is for immediate use.
int _vresBTreeReadInPlace(_vresBTreeFile *file, uint32_t id, const unsigned char **data, size_t *length) {
  if (const _vresBTreeArraySlot *slot = heldSlot(file, id)) {
    *data = slot->record;
    *length = slot->length;
    return 1;
  }
  unsigned char key[4];
  _vresBTreeRecordKey(key, id);
  long size = 0;
  if (!vbtreeGet(file->tree, key, 4, data, &size)) return 0;
  *length = (size_t)size;
  return 1;
}

// Follows the same order as _vresBTreeReadInPlace, held slot first, and raises if the record is
// shorter than 8 bytes.
int _vresBTreeReadInfo(_vresBTreeFile *file, uint32_t id, _vresBTreeInfo *info) {
  if (const _vresBTreeArraySlot *slot = heldSlot(file, id)) {
    *info = _vresBTreeParse(slot->record, slot->length);
    return 1;
  }
  unsigned char key[4];
  _vresBTreeRecordKey(key, id);
  const unsigned char *data = nullptr;
  long length = 0;
  if (!vbtreeGet(file->tree, key, 4, &data, &length)) return 0;
  *info = _vresBTreeParse(data, (size_t)length);
  return 1;
}

// Asking the tree alone is enough: a slot is filled only from a record found there, and deleting a
// record drops its slot.
int _vresBTreeExists(_vresBTreeFile *file, uint32_t id) {
  unsigned char key[4];
  _vresBTreeRecordKey(key, id);
  return vbtreeGet(file->tree, key, 4, nullptr, nullptr);
}

void _vresBTreeWrite(_vresBTreeFile *file, uint32_t id, const unsigned char *record, size_t length) {
  // Without this, readers would still get the old held bytes, and a dirty slot would later
  // overwrite the new record. Dropping keeps the buffer allocated, so `record` may point into the
  // dropped slot.
  _vresBTreeDropHeld(file, id);
  unsigned char key[4];
  _vresBTreeRecordKey(key, id);
  storeOrRaise(file, key, 4, record, (long)length);
}

// Removes the record alone. Its dictionary entries and the reuse of its ID are left to the caller.
// Returns 1 if the tree deleted the key, else 0.
int _vresBTreeDelete(_vresBTreeFile *file, uint32_t id) {
  _vresBTreeDropHeld(file, id);
  changing(file);
  unsigned char key[4];
  _vresBTreeRecordKey(key, id);
  return vbtreeDelete(file->tree, key, 4) == 0;
}

// A value that fits beside type and form goes into the first word: type 3 with value 5 gives 0x513
// in an 8-byte record. A larger one needs 16 bytes, with form bits 0 and the value in the fourth
// word.
_vresBTreeBytes _vresBTreeScalarRecord(int type, uint32_t parent, uint32_t value) {
  if (value <= _vresBTREE_SHORT_MAX) {
    _vresBTreeBytes record(8);
    vbytePutBig32(record.data(), (value << 8) | 0x10u | (uint32_t)type);
    vbytePutBig32(record.data() + 4, parent);
    return record;
  }
  _vresBTreeBytes record(16, 0);
  vbytePutBig32(record.data(), (uint32_t)type);
  vbytePutBig32(record.data() + 4, parent);
  vbytePutBig32(record.data() + 12, value);
  return record;
}

_vresBTreeBytes _vresBTreeEmptyRecord(int type, uint32_t parent) { return _vresBTreeScalarRecord(type, parent, 0); }

// A record's length is kept in 32 bits: a longer value cannot be stored.
static void checkValueLength(size_t count) {
  if (count > _vresBTREE_MAX_VALUE_LENGTH) _vresBTreeRaise(&vexArgRangeClass, "Resource value too long");
}

// The word 0x17 means form 1, type 7, with the value bits 0; the length follows from the record
// size. Three characters make 8 + 3 + 1 = 12 bytes, the last being the closing zero.
_vresBTreeBytes _vresBTreeStringRecord(uint32_t parent, const char *characters, size_t count) {
  checkValueLength(count);
  _vresBTreeBytes record(8 + count + 1, 0);
  vbytePutBig32(record.data(), 0x17);
  vbytePutBig32(record.data() + 4, parent);
  if (count) std::memcpy(record.data() + 8, characters, count);
  return record;
}

// Laid out like a string record, but with type 10 and four zero bytes after the data. Three bytes
// of data thus make a record of 15.
_vresBTreeBytes _vresBTreeOpaqueRecord(uint32_t parent, const void *bytes, size_t count) {
  checkValueLength(count);
  _vresBTreeBytes record(8 + count + 4, 0);
  vbytePutBig32(record.data(), 0x1A);
  vbytePutBig32(record.data() + 4, parent);
  if (count) std::memcpy(record.data() + 8, bytes, count);
  return record;
}

// ---- dictionary entries ----------------------------------------------------------------

int _vresBTreeGetEntry(_vresBTreeFile *file, uint32_t parent, uint32_t tagNumber, uint32_t *child) {
  unsigned char key[8];
  entryKey(key, parent, tagNumber);
  const unsigned char *data = nullptr;
  long length = 0;
  if (!vbtreeGet(file->tree, key, 8, &data, &length)) return 0;
  if (length < 4) _vresBTreeArg("Damaged dictionary entry");
  *child = vbyteGetBig32(data) & _vresBTREE_MAX_ID;
  return 1;
}

void _vresBTreePutEntry(_vresBTreeFile *file, uint32_t parent, uint32_t tagNumber, uint32_t child) {
  // A new tag would have to be inserted into the scanned pairs in order, so the scan of this
  // parent is given up. Scans of other parents stay valid.
  if (file->scan.parent == parent) file->scan.valid = 0;
  unsigned char key[8], data[4];
  entryKey(key, parent, tagNumber);
  vbytePutBig32(data, child);
  storeOrRaise(file, key, 8, data, 4);
}

// Keeps a scan of this parent valid by taking out the one pair, so entries can be deleted during a
// walk without scanning again. If the tree has no such entry, the scan is left as it is.
int _vresBTreeDeleteEntry(_vresBTreeFile *file, uint32_t parent, uint32_t tagNumber) {
  changing(file);
  unsigned char key[8];
  entryKey(key, parent, tagNumber);
  if (vbtreeDelete(file->tree, key, 8) != 0) return 0;
  _vresBTreeScan &scan = file->scan;
  if (scan.valid && scan.parent == parent) {
    // The pairs are in tag order: the deleted entry's is found by halving.
    uint32_t lo = 0, hi = scan.count;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (scan.pairs[2 * mid] < tagNumber)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < scan.count && scan.pairs[2 * lo] == tagNumber) {
      // Each pair is two words, the tag number first. With tags 3, 7 and 9, deleting 7 finds lo =
      // 1 and moves 3 - 1 - 1 = 1 pair down.
      std::memmove(scan.pairs + 2 * lo, scan.pairs + 2 * lo + 2, sizeof(uint32_t) * 2 * (scan.count - lo - 1));
      scan.count--;
    }
  }
  return 1;
}

int _vresBTreeRecallLink(const _vresBTreeFile *file, uint32_t parent, const vname *tag, uint32_t *child) {
  if (!file->links) return 0;
  const _vresBTreeLink *slot = linkSlot(file, parent, tag);
  // A slot counts only if tag, parent and generation all agree. Any change to the tree since it
  // was written has raised the generation, so the answer is then 0 and the caller has to search.
  if (slot->tag != tag || slot->parent != parent || slot->generation != file->generation) return 0;
  *child = slot->child;
  return 1;
}

void _vresBTreeRememberLink(_vresBTreeFile *file, uint32_t parent, const vname *tag, uint32_t child) {
  if (!file->links) {
    // Without memory for the memo, lookups search as they always do.
    vexDiscardingOnly(&vexMemoryClass, [&] {
      file->links = static_cast<_vresBTreeLink *>(vmemAllocZeroed(sizeof(_vresBTreeLink) * _vresBTREE_LINK_SLOTS));
    });
    if (!file->links) return;
    // The zeroed slots carry generation 0, so starting at 1 makes all of them count as empty.
    file->generation = 1;
  }
  *linkSlot(file, parent, tag) = {tag, parent, child, file->generation};
}

int _vresBTreeStep(_vresBTreeFile *file, const unsigned char **key, long *keyLength, const unsigned char **data,
                   long *dataLength, int operation) {
  // Stepping moves the tree's own position, so a position remembered before it can no longer be
  // relied on.
  forgetPosition(file);
  return vbtreeStep(file->tree, key, keyLength, data, dataLength, operation);
}

// ---- tags ------------------------------------------------------------------------------

uint32_t _vresBTreeTagNumber(_vresBTreeFile *file, const vname *name, int create) {
  uint32_t number = (uint32_t)(uintptr_t)vdictGet(file->numbers, name);
  if (number || !create || !_vresBTreeIsWritable(file)) return number;
  number = file->nextTag;
  // The next number would wrap to 0, which stands for no tag and which readParameters refuses.
  if (number == 0xFFFFFFFFu) _vresBTreeRaise(&vexModuleLimitClass, "Too many tags");
  // The stored name first: a failure leaves the tables as they were.
  vscribe *ascii = vcharScribeToASCII(name);
  size_t length = vscribeLength(ascii);
  // One byte longer than the name and zeroed, so the stored text ends with the zero that loadTags
  // looks for.
  _vresBTreeBytes text(length + 1, 0);
  vscribeCopyOut(ascii, text.data());
  unsigned char key[5];
  tagKey(key, number);
  storeOrRaise(file, key, 5, text.data(), (long)text.size());
  vdictSet(file->numbers, name, numberKey(number));
  vdictSet(file->names, numberKey(number), name);
  file->nextTag = number + 1;
  return number;
}

// Never returns null: number 0 and numbers without a name raise.
const vname *_vresBTreeTagName(_vresBTreeFile *file, uint32_t number) {
  const vname *name = number ? static_cast<const vname *>(vdictGet(file->names, numberKey(number))) : nullptr;
  if (!name) _vresBTreeArg("Illegal interned tag number");
  return name;
}

// ---- resource IDs ----------------------------------------------------------------------

uint32_t _vresBTreeNewID(_vresBTreeFile *file) {
  while (vheapCount(file->freeIDs) > 0) {
    uint32_t id = (uint32_t)(uintptr_t)vheapPop(file->freeIDs);
    // A freed ID can be in use again by now, since the probe below may have given it out, and it
    // can be in the heap twice if freed twice.
    if (id != 0 && !_vresBTreeExists(file, id)) return id;
  }
  uint32_t first = file->lowestFree;
  for (uint32_t id = first; id < first + 64 && id <= _vresBTREE_MAX_ID; id++) {
    if (!_vresBTreeExists(file, id)) {
      file->lowestFree = id + 1;
      // Keeps the counter above an ID found by probing, so the counter does not offer it again.
      if (file->nextID <= id) file->nextID = id + 1;
      return id;
    }
  }
  // The 64 IDs just probed were all in use, so the next call starts after them and the gaps
  // further up are found step by step.
  file->lowestFree = first + 64;
  uint32_t id = file->nextID;
  // A damaged parameter record may name an ID in use.
  while (id <= _vresBTREE_MAX_ID && _vresBTreeExists(file, id)) id++;
  if (id > _vresBTREE_MAX_ID) _vresBTreeRaise(&vexModuleLimitClass, "No free resource ID");
  file->nextID = id + 1;
  return id;
}

// Takes note of the ID only in memory; the record must be deleted separately, or _vresBTreeNewID
// will skip the ID as used. ID 0 is the root and is never given out again.
void _vresBTreeFreeID(_vresBTreeFile *file, uint32_t id) {
  if (id == 0) return;
  vheapPush(file->freeIDs, (void *)(uintptr_t)id);
  if (id < file->lowestFree) file->lowestFree = id;
}

// ---- packed arrays ---------------------------------------------------------------------

int _vresBTreeParseArray(const unsigned char *record, size_t length, _vresBTreeArray *array) {
  if (length < 12) return 0;
  uint32_t word0 = vbyteGetBig32(record);
  if ((word0 & 0xF) != vresARRAY) return 0;
  int form = (int)((word0 >> 4) & 0xF);
  array->form = form;
  // The long form has the count in the fourth word and the element type in the fifth; its elements
  // are full words from byte 20.
  if (form == _vresBTREE_FORM_LONG) {
    if (length < 20) return 0;
    array->count = vbyteGetBig32(record + 12);
    array->elementType = (int)(vbyteGetBig32(record + 16) & 0xF);
    array->width = 32;
    array->data = 20;
  } else {
    uint32_t word2 = vbyteGetBig32(record + 8);
    array->count = word0 >> 8;
    array->elementType = (int)(word2 & 0xF);
    array->width = (int)((word2 >> 4) & 0xFF);
    array->data = 12;
    switch (array->width) {
      case 1:
      case 2:
      case 4:
      case 8:
      case 16:
      case 32:
        break;
      default:
        _vresBTreeArg("Damaged array record (element width not 1, 2, 4, 8, 16 or 32)");
    }
  }
  // Rounds up to whole bytes in 64 bits, so a large count cannot wrap. Five elements of width 4
  // take 20 bits, and (20 + 7) / 8 = 3 bytes.
  uint64_t bytes = ((uint64_t)array->count * (uint64_t)array->width + 7) / 8;
  // The subtraction cannot go below zero, because the length was checked against 12 or 20 above.
  if (bytes > length - array->data) _vresBTreeArg("Damaged array record (elements beyond its end)");
  return 1;
}

// Does not check the index against the count; the caller must. Elements narrower than a byte are
// packed from the high bits down and never cross a byte.
uint32_t _vresBTreeElement(const unsigned char *record, const _vresBTreeArray &array, uint32_t index) {
  const unsigned char *data = record + array.data;
  uint64_t bit = (uint64_t)index * (uint64_t)array.width;
  const unsigned char *at = data + bit / 8;
  switch (array.width) {
    case 32:
      return vbyteGetBig32(at);
    case 16:
      return vbyteGetBig16(at);
    case 8:
      return at[0];
    default: {
      // For width 2 and index 1 the bit offset is 2 and the shift 8 - 2 - 2 = 4, so the element is
      // in bits 4 and 5.
      int shift = 8 - array.width - (int)(bit % 8);
      return (uint32_t)(at[0] >> shift) & ((1u << array.width) - 1);
    }
  }
}

// Stores the low bits of the value that fit the width and drops the rest. To keep a larger value,
// the array must first be widened with _vresBTreeRebuildArray, using the width from
// _vresBTreeWidthFor.
void _vresBTreeSetElementValue(unsigned char *record, const _vresBTreeArray &array, uint32_t index, uint32_t value) {
  unsigned char *data = record + array.data;
  uint64_t bit = (uint64_t)index * (uint64_t)array.width;
  unsigned char *at = data + bit / 8;
  switch (array.width) {
    case 32:
      vbytePutBig32(at, value);
      break;
    case 16:
      vbytePutBig16(at, (uint16_t)value);
      break;
    case 8:
      at[0] = (unsigned char)value;
      break;
    default: {
      int shift = 8 - array.width - (int)(bit % 8);
      // The mask protects the neighbours in the same byte. For width 2 and index 1 it is 3 << 4 =
      // 0x30, so the other three elements keep their bits.
      unsigned mask = ((1u << array.width) - 1) << shift;
      at[0] = (unsigned char)((at[0] & ~mask) | ((value << shift) & mask));
    }
  }
}

// These are the same widths that _vresBTreeParseArray accepts. The value 15 still fits in 4 bits,
// while 16 already needs 8.
int _vresBTreeWidthFor(uint32_t value) {
  if (value <= 1) return 1;
  if (value <= 3) return 2;
  if (value <= 15) return 4;
  if (value <= 255) return 8;
  if (value <= 65535) return 16;
  return 32;
}

// All elements start as 0 at a width of 1 bit, so ten elements make 12 + 2 = 14 bytes. The count
// is kept in the upper 24 bits of the first word and has to fit there.
_vresBTreeBytes _vresBTreeArrayRecord(uint32_t parent, int elementType, uint32_t count) {
  _vresBTreeBytes record(12 + ((size_t)count + 7) / 8, 0);
  vbytePutBig32(record.data(), (count << 8) | 0x12u);
  vbytePutBig32(record.data() + 4, parent);
  vbytePutBig32(record.data() + 8, (1u << 4) | (uint32_t)(elementType & 0xF));
  return record;
}

// Returns a new record of `count` elements and leaves the old one unchanged. The width can grow
// but not shrink, and the long form stays at 32 bits whatever is asked. A `gap` of `count` or more
// leaves no gap.
_vresBTreeBytes _vresBTreeRebuildArray(const unsigned char *record, const _vresBTreeArray &array, uint32_t count,
                                       int width, uint32_t gap) {
  _vresBTreeArray target = array;
  if (array.form != _vresBTREE_FORM_LONG) target.width = std::max(width, array.width);
  target.count = count;
  size_t bytes = ((size_t)count * (size_t)target.width + 7) / 8;
  _vresBTreeBytes rebuilt(target.data + bytes, 0);
  // Carries over type, form, parent and element type; only the count, and the width in the short
  // form, are then rewritten.
  std::memcpy(rebuilt.data(), record, target.data);
  if (array.form == _vresBTREE_FORM_LONG) {
    vbytePutBig32(rebuilt.data() + 12, count);
  } else {
    uint32_t word0 = vbyteGetBig32(record);
    vbytePutBig32(rebuilt.data(), (count << 8) | (word0 & 0xFF));
    uint32_t word2 = vbyteGetBig32(record + 8);
    vbytePutBig32(rebuilt.data() + 8, (word2 & ~0xFF0u) | ((uint32_t)target.width << 4));
  }
  uint32_t to = 0;
  for (uint32_t from = 0; from < array.count && to < count; from++, to++) {
    // The element at the gap stays 0 for the caller to fill. Elements 5, 6, 7 with count 4 and gap
    // 1 become 5, 0, 6, 7.
    if (to == gap) to++;
    // Skipping a gap at the last index brings `to` up to the count; going on would write past the
    // end of the record.
    if (to >= count) break;
    _vresBTreeSetElementValue(rebuilt.data(), target, to, _vresBTreeElement(record, array, from));
  }
  return rebuilt;
}

// ---- held array records ----------------------------------------------------------------

namespace {

// Room for at least `length` bytes, kept; doubling, so a record grown an
// element at a time is copied a bounded number of times per byte.
void reserveHeld(_vresBTreeArraySlot *slot, size_t length) {
  if (length <= slot->capacity) return;
  if (length > UINT32_MAX) _vresBTreeRaise(&vexModuleLimitClass, "Resource record too long");
  // A full buffer of 100 bytes that needs 101 grows to 200; the first one gets at least 64. The
  // limit below keeps the capacity within its 32-bit field.
  size_t capacity = std::max<size_t>({length, size_t(slot->capacity) * 2, 64});
  capacity = std::min<size_t>(capacity, UINT32_MAX);
  slot->record = static_cast<unsigned char *>(vmemRealloc(slot->record, capacity));
  slot->capacity = (uint32_t)capacity;
}

void storeSlot(_vresBTreeFile *file, _vresBTreeArraySlot *slot) {
  unsigned char key[4];
  _vresBTreeRecordKey(key, slot->id);
  storeOrRaise(file, key, 4, slot->record, (long)slot->length);
  // Cleared only after the store has succeeded; if it raises, the slot stays dirty and its changes
  // are not lost.
  slot->dirty = 0;
}

}  // namespace

// Returns the slot for the ID, loading the record if needed, or null if there is none. A later
// call for another ID may reuse this slot, so the pointer should not be kept across one. Any
// record can be held; the type is not checked.
_vresBTreeArraySlot *_vresBTreeHoldArray(_vresBTreeFile *file, uint32_t id) {
  _vresBTreeArraySlot *victim = nullptr;
  for (_vresBTreeArraySlot &slot : file->arrays) {
    if (slot.valid && slot.id == id) {
      slot.used = ++file->arrayClock;
      return &slot;
    }
    // A free slot first, else the least recently held.
    if (!victim || (victim->valid && (!slot.valid || slot.used < victim->used))) victim = &slot;
  }
  // The changes exist only in the slot until now. If the store raises, the slot is still valid and
  // dirty, and nothing has been replaced.
  if (victim->valid && victim->dirty) storeSlot(file, victim);
  // From here until the new record is copied in, the slot counts as free, so a missing record or a
  // failed allocation leaves no mixture of old and new behind. Its buffer is kept for reuse.
  victim->valid = 0;
  unsigned char key[4];
  _vresBTreeRecordKey(key, id);
  const unsigned char *data = nullptr;
  long size = 0;
  if (!vbtreeGet(file->tree, key, 4, &data, &size)) return nullptr;
  reserveHeld(victim, (size_t)size);
  if (size) std::memcpy(victim->record, data, (size_t)size);
  victim->id = id;
  victim->length = (uint32_t)size;
  victim->valid = 1;
  victim->dirty = 0;
  victim->used = ++file->arrayClock;
  return victim;
}

// Does not mark the slot as changed; the caller does that with _vresBTreeChangedHeld. The buffer
// may move, so pointers into the record must be fetched again.
void _vresBTreeResizeHeld(_vresBTreeArraySlot *slot, size_t length) {
  reserveHeld(slot, length);
  // The buffer may still hold bytes of a longer or an earlier record, so the added part is
  // cleared.
  if (length > slot->length) std::memset(slot->record + slot->length, 0, length - slot->length);
  slot->length = (uint32_t)length;
}

// A `record` inside the slot's own buffer must fit the present capacity, since growing can move
// the buffer. The slot is not marked as changed.
void _vresBTreeReplaceHeld(_vresBTreeArraySlot *slot, const unsigned char *record, size_t length) {
  reserveHeld(slot, length);
  if (length) std::memmove(slot->record, record, length);
  slot->length = (uint32_t)length;
}

// Must follow every change to a held record. An unmarked change is seen by readers while the slot
// lasts but never gets to the tree.
void _vresBTreeChangedHeld(_vresBTreeArraySlot *slot) { slot->dirty = 1; }

// Brings the tree up to date before it is read as a whole or closed. The slots stay valid and can
// be used on.
void _vresBTreeStoreHeld(_vresBTreeFile *file) {
  for (_vresBTreeArraySlot &slot : file->arrays)
    if (slot.valid && slot.dirty) storeSlot(file, &slot);
}

// Discards the held copy with any changes not yet stored, which suits callers about to replace or
// delete the record.
void _vresBTreeDropHeld(_vresBTreeFile *file, uint32_t id) {
  for (_vresBTreeArraySlot &slot : file->arrays)
    if (slot.valid && slot.id == id) slot.valid = 0;
}

// Loads the record into a slot if necessary. The pointer is to the slot's buffer, so it holds only
// until the slot is reused or resized.
const unsigned char *_vresBTreeCachedRecord(_vresBTreeFile *file, uint32_t id, uint32_t *length) {
  _vresBTreeArraySlot *slot = _vresBTreeHoldArray(file, id);
  if (!slot) return nullptr;
  *length = slot->length;
  return slot->record;
}

// ---- the file slots --------------------------------------------------------------------

vresource _vresBTreeOpenFile(const vfsPath *path, int mode) {
  // Looked up before the tree is opened, so a full table raises while there is nothing to close.
  _vresBTreeFile *file = freeEntry();
  unsigned char header[vbtreeCLIENT_HEADER_SIZE] = {};
  // A file opened for reading denies other writers, one opened for writing
  // other readers and writers too, unless the format flag word lifts
  // sharing restrictions.
  int access = mode & 15;
  access |= vresourceSharing(access == vbtreeREAD_WRITE ? vfsOPEN_DENY_ALL : vfsOPEN_DENY_WRITE);
  vbtree *tree = vbtreeOpen(path, access, header);
  if (!tree) _vresBTreeRaise(&vexReturnNullClass, "Resource file cannot be opened");
  checkClientHeader(tree, header);
  return attach(file, tree, false, nullptr);
}

// Takes a table of page pointers instead of a path. The client header is not checked; the
// parameter record still is, in attach.
vresource _vresBTreeOpenData(const void *data) {
  _vresBTreeFile *file = freeEntry();
  vbtree *tree = vbtreeOpenPages(static_cast<const unsigned char *const *>(data));
  if (!tree) _vresBTreeRaise(&vexReturnNullClass, "Resource file cannot be opened");
  return attach(file, tree, false, nullptr);
}

vresource _vresBTreeCreateFile(const vfsPath *path, int permissions) {
  _vresBTreeFile *file = freeEntry();
  vbtree *tree = vbtreeCreate(path, permissions, vbtreeDEFAULT_PAGE_SIZE, _vresBTreeClientHeader);
  if (!tree) _vresBTreeRaise(&vexReturnNullClass, "Resource file cannot be created");
  // Being fresh, the file gets its parameter record and an empty root dictionary here.
  return attach(file, tree, true, nullptr);
}

// Opens a tree with no path for reading and writing, and sets it up like a newly created file.
vresource _vresBTreeCreateScratch(void) {
  _vresBTreeFile *file = freeEntry();
  vbtree *tree = vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr);
  if (!tree) _vresBTreeRaise(&vexReturnNullClass, "Resource file cannot be created");
  return attach(file, tree, true, nullptr);
}

vresource _vresBTreeOpenFileInMemory(const vfsPath *path) {
  _vresBTreeFile *file = freeEntry();
  vbtree *tree = vbtreeOpenInMemory(path, nullptr);
  if (!tree) _vresBTreeRaise(&vexReturnNullClass, "Resource file cannot be created");
  // Not fresh: the counters come from the parameter record found in the file. No client header is
  // asked for or checked.
  return attach(file, tree, false, nullptr);
}

vresource _vresBTreeSaveFileAs(vresource root, const vfsPath *path, int permissions) {
  _vresBTreeFile *old = rootFile(root);
  _vresBTreeFile *file = freeEntry();
  // Changed held arrays are not yet in the tree and would be missing from the saved file.
  if (_vresBTreeIsWritable(old)) _vresBTreeStoreHeld(old);
  forgetPosition(old);
  vbtree *tree = vbtreeSaveAs(old->tree, path, permissions, _vresBTreeClientHeader);
  if (!tree) _vresBTreeRaise(&vexReturnNullClass, "Resource file cannot be created");
  // Passing the old entry gives the new one the counters from memory. The old file stays open
  // under its own handle.
  return attach(file, tree, false, old);
}

void _vresBTreeCopy(vresource source, vresource destination) {
  if (vresourceIDOf(source) != 0 || vresourceIDOf(destination) != 0) _vresBTreeArg("Can only copy from root");
  _vresBTreeFile *from = _vresBTreeFindFile(source);
  _vresBTreeFile *to = _vresBTreeFindFile(destination);
  if (!from || !to) _vresBTreeArg("Can only copy B-tree files");
  // Copying a file onto itself is complete as it stands; going on would delete its root.
  if (from == to) return;
  _vresBTreeRequireWritable(to);
  if (_vresBTreeIsWritable(from)) _vresBTreeStoreHeld(from);
  // Leaves no dirty slots in the destination, so its slots can be dropped below without losing
  // changes if the copy is refused.
  _vresBTreeStoreHeld(to);
  // The destination must hold nothing but its parameter and root records;
  // checked before anything is removed, so a refused copy changes nothing.
  const unsigned char *key = nullptr;
  long keyLength = 0;
  int entries = 0;
  for (int step = vbtreeSTEP_FIRST; _vresBTreeStep(to, &key, &keyLength, nullptr, nullptr, step);
       step = vbtreeSTEP_NEXT) {
    // The walk stops at the third key, so a large destination is refused without being read
    // through.
    if (++entries > 2) _vresBTreeArg("Can only copy into an empty resource file");
  }
  unsigned char rootKey[4];
  _vresBTreeRecordKey(rootKey, 0);
  changing(to);
  for (_vresBTreeArraySlot &slot : to->arrays) slot.valid = 0;
  // Both records are removed so that the source's own parameter and root records take their place
  // in the merge.
  if (vbtreeDelete(to->tree, parameterKey, 1) != 0 || vbtreeDelete(to->tree, rootKey, 4) != 0)
    _vresBTreeArg("Cannot remove parms or root");
  forgetPosition(from);
  to->scan.valid = 0;
  vbtreeMerge(from->tree, to->tree);
  // The merged parameter record may be older than the source's counters, so these are taken from
  // memory. The destination's freed IDs are dropped as well, since merged records may now use
  // them.
  to->nextTag = from->nextTag;
  to->nextID = from->nextID;
  to->lowestFree = from->lowestFree;
  while (vheapCount(to->freeIDs) > 0) vheapPop(to->freeIDs);
  // Reads the merged names, so it needs both the merge and the new next tag number.
  loadTags(to);
}

void _vresBTreeCloseFile(vresource root) {
  _vresBTreeFile *file = rootFile(root);
  // Called while the file is still open, so the hook can use the handle.
  _vresourceCallFileHook(root, 1);
  vbtree *tree = file->tree;
  try {
    if (_vresBTreeIsWritable(file)) {
      _vresBTreeStoreHeld(file);
      writeParameters(file);
    }
  } catch (...) {
    // The file is closed and its entry freed even if the last writes fail. The error from closing
    // is discarded so that the caller gets the one that came first.
    releaseEntry(file);
    vexDiscarding([&] { vbtreeClose(tree); });
    throw;
  }
  // The entry is released first, so it is free again even if closing the tree raises.
  releaseEntry(file);
  vbtreeClose(tree);
}

void _vresBTreeFlushFile(vresource root) {
  _vresBTreeFile *file = rootFile(root);
  _vresBTreeRequireWritable(file);
  // Arrays and counters must be in the tree before it is synced; otherwise the file would lack
  // changes made since the last flush.
  _vresBTreeStoreHeld(file);
  writeParameters(file);
  vbtreeSync(file->tree);
}

void _vresBTreeDumpFile(vresource root, vfsFile *output, const char *name) {
  _vresBTreeFile *file = rootFile(root);
  // A read-only file can be dumped too; it has nothing to write back first.
  if (_vresBTreeIsWritable(file)) {
    _vresBTreeStoreHeld(file);
    writeParameters(file);
    vbtreeSync(file->tree);
  }
  forgetPosition(file);
  vbtreeDump(file->tree, output, name);
}

// Returns null for a handle that belongs to no open file, where most other functions raise. Any
// handle into the file will do, not only its root.
void *_vresBTreeGetFile(vresource root) {
  _vresBTreeFile *file = _vresBTreeFindFile(root);
  return file ? const_cast<vfsPath *>(vbtreeGetPath(file->tree)) : nullptr;
}

void _vresBTreeReserved(void) {}
