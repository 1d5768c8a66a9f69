// The chunk resource file layout: the tag table, the shape table, the
// resource file record with its root chunk, and the rows of the index set.
#include "resource/chunk/vresfile_int.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "resource/chunk/vvarint_int.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace {

// Does not return, so the code after a failed check relies on the value being good. Reading a
// malformed table raises through here, and the table readers catch it just long enough to free
// what they have built.
[[noreturn]] void raiseDamaged(const char *message) { _vexGenerate(&vexArgClass, vexSetMessage, message, vexEND); }

[[noreturn]] void raiseLimit(const char *message) {
  _vexGenerate(&vexModuleLimitClass, vexSetMessage, message, vexEND);
}

constexpr int32_t kMaxID = 0xFFFFFF;            // IDs in a type word or a handle are 24 bits
constexpr int64_t kMaxStored = INT32_MAX - 16;  // largest table data a chunk takes

// ---- bounded reading and writing of variable-length integers ----------------

struct Reader {
  // Borrowed, not owned: the callers keep the chunk pinned for as long as the reader is in use.
  const unsigned char *data;
  int32_t size;
  // Stays between 0 and size. Each length is compared with size - offset, not added to offset
  // first, so a huge length from the data cannot overflow the sum.
  int32_t offset;
  const char *endMessage;  // what a read past the end raises

  int32_t remaining() const { return size - offset; }

  // The length integer's byte 0 (for its flag nibble) without moving on.
  unsigned char peek() {
    if (offset >= size) raiseDamaged(endMessage);
    return data[offset];
  }

  // The checks go in order: at least one byte must remain before the length is worked out, and the
  // whole integer must fit before it is decoded. The offset moves only when both hold.
  int32_t integer() {
    if (offset >= size) raiseDamaged(endMessage);
    int length = vchunkIntegerLength(data + offset);
    if (length > 5) raiseDamaged("Variable-length integer is longer than 5 bytes.");
    if (length > size - offset) raiseDamaged(endMessage);
    int32_t value = vchunkGetInteger(data + offset);
    offset += length;
    return value;
  }

  unsigned char byte() {
    if (offset >= size) raiseDamaged(endMessage);
    return data[offset++];
  }

  // Returns a pointer into the data itself, not a copy, so it is good only while that data stays
  // pinned. A negative count raises like one that is too large.
  const unsigned char *bytes(int32_t count) {
    if (count < 0 || count > size - offset) raiseDamaged(endMessage);
    const unsigned char *at = data + offset;
    offset += count;
    return at;
  }
};

// Has no bounds check. The buffer must have the size that the matching size function computed, so
// the size and write functions of a table have to be changed together.
struct Writer {
  unsigned char *at;

  // The flags are put in after the value and share byte 0 with it, so they add no length. The
  // position then moves by the length read back from the bytes just written.
  void integer(int32_t value, int flags = 0) {
    at[0] = 0;
    vchunkPutInteger(at, value);
    vchunkSetIntegerFlags(at, flags);
    at += vchunkIntegerLength(at);
  }
  void byte(unsigned char value) { *at++ = value; }
  void bytes(const void *source, size_t count) {
    std::memcpy(at, source, count);
    at += count;
  }
};

// Unsigned byte-wise comparison of two names.
int compareNames(const vname *a, const vname *b) {
  // Two pointers to the same interned name are equal without looking at the characters.
  if (a == b) return 0;
  return std::strcmp(a, b);  // strcmp compares as unsigned char
}

// Keys that are small integers or hash values: spread their bits.
vuword hashWord(const void *key) {
  uint64_t x = static_cast<uint64_t>(reinterpret_cast<vuword>(key));
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<vuword>(x);
}

// The number itself is the key and is not an address to follow. Zero would make a null key, which
// is why tag numbers and shape IDs start at 1 and the lookups test for a number above 0 first.
const void *numberKey(int32_t number) { return reinterpret_cast<const void *>(static_cast<vuword>(number)); }

// A chain key for a hash (a dictionary key is never null).
const void *chainKey(vuword hash) { return reinterpret_cast<const void *>(hash ? hash : ~static_cast<vuword>(0)); }

// One pair's share of a shape hash. A tag at address 0x1000 with type 3 gives 0x4000 | 3 = 0x4003.
// The type can overlap address bits, so different pairs may give equal terms; findShape settles
// that by comparing the pairs. Since addresses go in, the hash means nothing outside this process
// and is not stored.
vuword termOf(const vname *tag, int type) {
  return (reinterpret_cast<vuword>(tag) * 4) | static_cast<vuword>(static_cast<unsigned char>(type));
}

using Pinned = _vresPinned;

// ---- shapes ------------------------------------------------------------------

_vresShape *allocateShape(int32_t count) {
  // One block holds the record, then the tag pointers, then the type bytes, so a single vmemFree
  // releases it all. The pointers come before the bytes to stay aligned. With 8-byte pointers and
  // 3 tags, 24 + 3 bytes follow the record.
  size_t bytes = sizeof(_vresShape) + static_cast<size_t>(count) * sizeof(const vname *) + static_cast<size_t>(count);
  auto *shape = static_cast<_vresShape *>(vmemAllocZeroed(bytes));
  shape->count = count;
  shape->tags = reinterpret_cast<const vname **>(shape + 1);
  shape->types = reinterpret_cast<unsigned char *>(shape->tags + count);
  return shape;
}

// Starts from 1, the hash of the empty shape, and adds one term per pair. A plain sum lets
// _vresShapeWithTag add a term and _vresShapeWithoutTag subtract one without going over the other
// tags; all three must use the same formula to find each other's shapes.
vuword hashOf(const _vresShape *shape) {
  vuword hash = 1;
  for (int32_t i = 0; i < shape->count; ++i) hash += termOf(shape->tags[i], shape->types[i]);
  return hash;
}

// Adds a shape with its id set to both dictionaries, at the head of its
// chain. On failure the shape is in neither (the caller frees it).
void linkShape(_vresShapeTable *table, _vresShape *shape) {
  // The ID entry goes in first and is taken out again if the chain entry fails. The old head is
  // linked behind the new shape only once both entries are in.
  vdictSet(table->shapes, numberKey(shape->id), shape);
  try {
    auto *head = static_cast<_vresShape *>(const_cast<void *>(vdictGet(table->chains, chainKey(shape->hash))));
    vdictSet(table->chains, chainKey(shape->hash), shape);
    shape->next = head;
  } catch (...) {
    vdictRemove(table->shapes, numberKey(shape->id));
    throw;
  }
}

// The memo entry of a shape ID.
_vresShapeMemo &shapeMemo(const _vresShapeTable *table, int32_t id) {
  // The index is cut with a mask, which reaches every entry only when the size is a power of two.
  static_assert((_vresSHAPE_MEMO_SIZE & (_vresSHAPE_MEMO_SIZE - 1)) == 0);
  // The shift binds tighter than the mask: the product wraps to 32 bits, its top 6 bits are taken,
  // and then the mask applies. ID 1 gives 39 and ID 2 gives 15 before the mask, so neighbouring
  // IDs land apart.
  return table->recent[(static_cast<uint32_t>(id) * 2654435761u) >> 26 & (_vresSHAPE_MEMO_SIZE - 1)];
}

// Takes the shape out of the chain, the ID dictionary and the memo, but does not free it. The
// caller frees it afterwards, since its hash, ID and link are still read here.
void unlinkShape(_vresShapeTable *table, _vresShape *shape) {
  const void *key = chainKey(shape->hash);
  auto *head = static_cast<_vresShape *>(const_cast<void *>(vdictGet(table->chains, key)));
  if (head == shape) {
    if (shape->next)
      vdictSet(table->chains, key, shape->next);  // replacing a present key allocates nothing
    else
      vdictRemove(table->chains, key);
  } else {
    // The chain is linked one way only, so the shape before this one has to be found by walking
    // from the head.
    for (_vresShape *s = head; s; s = s->next)
      if (s->next == shape) {
        s->next = shape->next;
        break;
      }
  }
  vdictRemove(table->shapes, numberKey(shape->id));
  // Without this, _vresShapeGet would go on answering the ID with a pointer to freed memory. The
  // entry may belong to another ID that shares the place, and is then left alone.
  _vresShapeMemo &memo = shapeMemo(table, shape->id);
  if (memo.id == shape->id) memo = _vresShapeMemo{};
}

// The shape with exactly these pairs in the chain of `hash`, or null.
_vresShape *findShape(const _vresShapeTable *table, vuword hash, const vname *const *tags, const unsigned char *types,
                      int32_t count) {
  auto *s = static_cast<_vresShape *>(const_cast<void *>(vdictGet(table->chains, chainKey(hash))));
  for (; s; s = s->next) {
    // The count must match before the arrays are compared, or memcmp could read past the shorter
    // one. The hash is compared too because chainKey puts hash 0 in the chain of the all-ones
    // hash.
    if (s->count != count || s->hash != hash) continue;
    // Compares tag pointers, not characters, so the same tag must come in as the same interned
    // pointer for an existing shape to be found.
    if (std::memcmp(s->tags, tags, static_cast<size_t>(count) * sizeof(const vname *)) != 0) continue;
    if (std::memcmp(s->types, types, static_cast<size_t>(count)) != 0) continue;
    return s;
  }
  return nullptr;
}

// Finds or makes the shape of these pairs (already in order).
_vresShape *shapeOf(_vresShapeTable *table, vuword hash, const vname *const *tags, const unsigned char *types,
                    int32_t count) {
  // The empty shape is in neither dictionary, so it has to be answered before the search.
  if (count == 0) return table->empty;
  if (_vresShape *found = findShape(table, hash, tags, types, count)) return found;
  // A shape ID has to fit the 24 bits it gets in a dictionary's type word. IDs are handed out
  // upwards and not reused, so the limit counts shapes ever made, not shapes in use.
  if (table->nextID > kMaxID) raiseLimit("Too many dictionary shapes in resource file.");
  _vresShape *shape = allocateShape(count);
  std::memcpy(shape->tags, tags, static_cast<size_t>(count) * sizeof(const vname *));
  std::memcpy(shape->types, types, static_cast<size_t>(count));
  shape->hash = hash;
  shape->id = table->nextID;
  // A new shape starts without a use; the caller has to retain it.
  shape->useCount = 0;
  try {
    linkShape(table, shape);
  } catch (...) {
    vmemFree(shape);
    throw;
  }
  // Moves on only after the shape is linked, so a failed attempt uses up no ID.
  ++table->nextID;
  table->changed = 1;
  return shape;
}

// The empty shape is implied by ID 0 and takes no place in the file. A shape that is merely kept
// for reuse, with no dictionary on it, is left out as well.
bool isWritten(const _vresShape *shape) { return shape->id != 0 && shape->useCount > 0; }

// The shapes to store, by ascending id.
std::vector<_vresShape *> writtenShapes(const _vresShapeTable *table) {
  std::vector<_vresShape *> shapes;
  vdictIterator it;
  vdictInitIterator(&it, table->shapes);
  while (vdictNext(&it)) {
    auto *shape = static_cast<_vresShape *>(const_cast<void *>(vdictIteratorValue(&it)));
    if (isWritten(shape)) shapes.push_back(shape);
  }
  // The dictionary's own order is not one to rely on. Sorting gives the size and write functions
  // the same sequence and makes the stored bytes follow the IDs.
  std::sort(shapes.begin(), shapes.end(), [](const _vresShape *a, const _vresShape *b) { return a->id < b->id; });
  return shapes;
}

// ---- tag table ---------------------------------------------------------------

// The table's names in ascending byte order.
std::vector<const vname *> sortedNames(const _vresTagTable *table) {
  std::vector<const vname *> names;
  names.reserve(static_cast<size_t>(table->count));
  vdictIterator it;
  vdictInitIterator(&it, table->numbers);
  while (vdictNext(&it)) names.push_back(static_cast<const vname *>(vdictIteratorKey(&it)));
  // Sorting puts names with a common beginning next to each other, which is what makes the prefix
  // sharing in the stored table pay off.
  std::sort(names.begin(), names.end(), [](const vname *a, const vname *b) { return compareNames(a, b) < 0; });
  return names;
}

// Leading characters `name` shares with `previous`, at most 15.
int sharedPrefix(const vname *previous, const vname *name) {
  // The limit of 15 is the largest number a flag nibble holds. "Color" followed by "Colour" shares
  // 4 characters. The first name has no predecessor and shares none.
  if (!previous) return 0;
  int k = 0;
  while (k < 15 && previous[k] && previous[k] == name[k]) ++k;
  return k;
}

int32_t nameLength(const vname *name) {
  size_t length = std::strlen(name);
  // Tested while the length is still a size_t, before the cast to 32 bits could cut it.
  if (length > static_cast<size_t>(kMaxStored)) raiseLimit("Tag name is too long to store.");
  return static_cast<int32_t>(length);
}

}  // namespace

// The first byte is the character-set code and is not counted. UTF-16 counts 2-byte units, so a
// chunk of 9 bytes has 4 and one of 10 bytes also has 4, the odd byte being dropped. An empty
// chunk answers 0 before the code byte is read.
int32_t _vresStringChunkLength(const unsigned char *data, int32_t size) {
  if (size <= 0) return 0;
  switch (data[0]) {
    case _vresSTRING_LATIN1:
    case _vresSTRING_MAC_ROMAN:
    case _vresSTRING_NATIVE:
      return size - 1;
    case _vresSTRING_UTF16:
      return (size - 1) / 2;
    default:
      raiseDamaged("String chunk has an unknown character-set code.");
  }
}

// ---- tag table ---------------------------------------------------------------

_vresTagTable *_vresTagTableCreate(void) {
  // Zeroed memory lets _vresTagTableDestroy clean up when only one of the two dictionaries, or
  // neither, could be made.
  auto *table = static_cast<_vresTagTable *>(vmemAllocZeroed(sizeof(_vresTagTable)));
  try {
    table->numbers = vdictCreate(vnameHash);
    table->names = vdictCreate(hashWord);
  } catch (...) {
    _vresTagTableDestroy(table);
    throw;
  }
  table->count = 0;
  table->nextNumber = 1;
  table->longest = 0;
  // A new table counts as changed so that the first write stores it even without tags.
  table->changed = 1;
  return table;
}

void _vresTagTableDestroy(_vresTagTable *table) {
  if (!table) return;
  if (table->numbers) vdictDestroy(table->numbers);
  if (table->names) vdictDestroy(table->names);
  vmemFree(table);
}

// Only looks up and adds nothing. The answer 0 means absent, which works because tag numbers start
// at 1.
int32_t _vresTagFind(const _vresTagTable *table, const vname *name) {
  if (!name) _vexGenerate(&vexArgNullClass, vexEND);
  int number = vdictGetInteger(table->numbers, name);
  return number == vdictABSENT_INTEGER ? 0 : number;
}

void _vresCheckTagName(const vname *name) {
  if (!name) _vexGenerate(&vexArgNullClass, vexEND);
  // _vresTagTableWrite stores 7 bits of each character, so a byte such as 0xC1 would come back as
  // 0x41, another name. The cast to unsigned matters where plain char is signed, as such bytes
  // would then be negative and pass the test.
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c)
    if (*c >= 0x80)
      _vexGenerate(&vexArgClass, vexSetMessage, "Tag name holds a character outside 7-bit ASCII.", vexEND);
}

// Everything that can refuse the name is tested before the table is touched. The two dictionaries
// then change together: if the second entry fails, the first is removed, so a name has a number
// exactly when that number has the name.
int32_t _vresTagIntern(_vresTagTable *table, const vname *name) {
  if (int32_t number = _vresTagFind(table, name)) return number;
  _vresCheckTagName(name);
  if (table->nextNumber >= INT32_MAX || table->nextNumber < 1) raiseLimit("Too many tags in resource file.");
  int32_t length = nameLength(name);
  int32_t number = table->nextNumber;
  vdictSetInteger(table->numbers, name, number);
  try {
    vdictSet(table->names, numberKey(number), name);
  } catch (...) {
    vdictRemove(table->numbers, name);
    throw;
  }
  ++table->nextNumber;
  ++table->count;
  if (length > table->longest) table->longest = length;
  table->changed = 1;
  return number;
}

const vname *_vresTagName(const _vresTagTable *table, int32_t number) {
  const void *name = number > 0 ? vdictGet(table->names, numberKey(number)) : nullptr;
  if (!name) raiseDamaged("Tag number is not in the tag table.");
  return static_cast<const vname *>(name);
}

// Must count what _vresTagTableWrite puts out, integer by integer: both go through the names in
// the same order with the same shared prefixes. The sum is kept in 64 bits and tested after each
// name, so the final cast loses nothing.
int32_t _vresTagTableSize(const _vresTagTable *table) {
  int64_t size = vchunkIntegerSize(1) + vchunkIntegerSize(0) + vchunkIntegerSize(table->count) +
                 vchunkIntegerSize(table->nextNumber) + vchunkIntegerSize(table->longest);
  const vname *previous = nullptr;
  for (const vname *name : sortedNames(table)) {
    int32_t length = nameLength(name);
    int k = sharedPrefix(previous, name);
    size += vchunkIntegerSize(_vresTagFind(table, name)) + vchunkIntegerSize(length) + (length - k);
    if (size > kMaxStored) raiseLimit("Tag table is too large to store.");
    previous = name;
  }
  return static_cast<int32_t>(size);
}

void _vresTagTableWrite(_vresTagTable *table, unsigned char *buffer) {
  std::vector<const vname *> names = sortedNames(table);
  Writer out{buffer};
  out.integer(1);
  out.integer(0);
  out.integer(table->count);
  out.integer(table->nextNumber);
  out.integer(table->longest);
  const vname *previous = nullptr;
  for (const vname *name : names) {
    int32_t length = nameLength(name);
    int k = sharedPrefix(previous, name);
    out.integer(_vresTagFind(table, name));
    // The full length is stored, with the shared count in its flag nibble, and only the rest of
    // the characters follow. After "Color", the name "Colour" is stored as its number, length 6
    // with flags 4, and the two bytes "ur".
    out.integer(length, k);
    for (int32_t i = k; i < length; ++i) out.byte(static_cast<unsigned char>(name[i]) & 0x7F);
    previous = name;
  }
  table->changed = 0;
}

_vresTagTable *_vresTagTableRead(const unsigned char *data, int32_t size) {
  if (!data || size < 0) raiseDamaged("Tag table data is missing.");
  Reader in{data, size, 0, "Tag table data ends too early."};
  in.integer();  // format word: any value
  in.integer();  // reserved word: any value
  int32_t count = in.integer();
  int32_t nextNumber = in.integer();
  in.integer();  // longest length: recomputed from the names read
  // Every tag takes at least two bytes: its number and its length.
  if (count < 0 || count > in.remaining() / 2) raiseDamaged("Tag table count is more than its data holds.");
  // Together with the range test on each tag number below, this makes the next number larger than
  // every number in use, so a tag added later cannot take one that exists.
  if (nextNumber < 1) raiseDamaged("Tag table next number is out of range.");

  _vresTagTable *table = _vresTagTableCreate();
  try {
    std::vector<char> previous;  // the previous name's characters
    std::vector<char> name;
    for (int32_t i = 0; i < count; ++i) {
      int32_t number = in.integer();
      if (number < 1 || number >= nextNumber) raiseDamaged("Tag number in tag table is out of range.");
      if (vdictContains(table->names, numberKey(number))) raiseDamaged("Tag number repeated in tag table.");
      // The flag nibble has to be taken before integer() moves past the byte that holds it.
      int k = in.peek() >> 4;
      int32_t length = in.integer();
      // For the first name the previous one is empty, so a shared count other than 0 is refused
      // here. This test must come before the prefix is copied and before length - k is used as a
      // count.
      if (length < 0 || k > length || static_cast<size_t>(k) > previous.size())
        raiseDamaged("Tag name length in tag table is out of range.");
      const unsigned char *rest = in.bytes(length - k);
      name.assign(previous.begin(), previous.begin() + k);
      for (int32_t j = 0; j < length - k; ++j) {
        char c = static_cast<char>(rest[j] & 0x7F);
        // A name is a C string, so a zero inside it would cut it short and could make two entries
        // look the same.
        if (c == 0) raiseDamaged("Tag name in tag table holds a zero character.");
        name.push_back(c);
      }
      // Interning gives the pointer that stands for this name throughout the process; the shape
      // code depends on that when it compares tags by address.
      const vname *interned = vnameIntern(vscribeSized(name.data(), name.size()));
      if (vdictContains(table->numbers, interned)) raiseDamaged("Tag name repeated in tag table.");
      vdictSetInteger(table->numbers, interned, number);
      vdictSet(table->names, numberKey(number), interned);
      ++table->count;
      if (length > table->longest) table->longest = length;
      // Hands the finished name over as the next one's prefix source without copying; the old
      // buffer is refilled by assign on the next round.
      previous.swap(name);
    }
  } catch (...) {
    _vresTagTableDestroy(table);
    throw;
  }
  // Set only now because the table was created with 1. The stored value is kept even when it is
  // well above the highest number read.
  table->nextNumber = nextNumber;
  table->changed = 0;
  return table;
}

// ---- shape table -------------------------------------------------------------

_vresShapeTable *_vresShapeTableCreate(void) {
  auto *table = static_cast<_vresShapeTable *>(vmemAllocZeroed(sizeof(_vresShapeTable)));
  try {
    table->shapes = vdictCreate(hashWord);
    table->chains = vdictCreate(hashWord);
    table->empty = allocateShape(0);
  } catch (...) {
    _vresShapeTableDestroy(table);
    throw;
  }
  table->empty->id = 0;
  // The saturated count makes retain and release leave the empty shape alone, so callers can treat
  // it like any other shape and it lasts as long as the table.
  table->empty->useCount = _vresSHAPE_SATURATED;
  table->empty->hash = 1;
  table->count = 0;
  table->nextID = 1;
  table->changed = 1;
  return table;
}

void _vresShapeTableDestroy(_vresShapeTable *table) {
  if (!table) return;
  if (table->shapes) {
    // The shapes are freed through the ID dictionary, where each linked shape stands once. The
    // chains only point at the same records, so that dictionary goes without freeing its values,
    // and the empty shape is freed separately.
    vdictIterator it;
    vdictInitIterator(&it, table->shapes);
    while (vdictNext(&it)) vmemFree(const_cast<void *>(vdictIteratorValue(&it)));
    vdictDestroy(table->shapes);
  }
  if (table->chains) vdictDestroy(table->chains);
  vmemFree(table->empty);
  vmemFree(table);
}

// The pointer stays good only until the shape is freed by _vresShapeRelease; hold a use to keep it
// across changes. Negative IDs skip the memo and the dictionary and raise.
_vresShape *_vresShapeGet(const _vresShapeTable *table, int32_t id) {
  if (id == 0) return table->empty;
  _vresShapeMemo &memo = shapeMemo(table, id);
  if (id > 0 && memo.id == id) return memo.shape;
  const void *shape = id > 0 ? vdictGet(table->shapes, numberKey(id)) : nullptr;
  if (!shape) raiseDamaged("Shape is not in the shape table.");
  memo = _vresShapeMemo{id, static_cast<_vresShape *>(const_cast<void *>(shape))};
  return memo.shape;
}

// A binary search, so it depends on the tags being in ascending byte order, which
// _vresShapeWithTag and _vresShapeTableRead keep. Equal pointers end the search early; equal
// characters at another address count as found too.
int _vresShapeFindTag(const _vresShape *shape, const vname *tag) {
  if (!tag) return -1;
  int32_t low = 0;
  int32_t high = shape->count - 1;
  while (low <= high) {
    int32_t mid = low + (high - low) / 2;
    if (shape->tags[mid] == tag) return mid;
    int c = compareNames(tag, shape->tags[mid]);
    if (c == 0) return mid;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

// True when the memo holds where `tag` sits in `shape`. A shape record may
// have been freed and made again at the same address: the position counts
// only while this shape holds this very tag there.
bool remembers(const _vresTagMemo &memo, const _vresShape *shape, const vname *tag) {
  return memo.shape == shape && memo.tag == tag && memo.position < shape->count && shape->tags[memo.position] == tag;
}

int _vresShapeLocateTag(const _vresShapeTable *table, const _vresShape *shape, const vname *tag) {
  if (!tag) return -1;
  // A value is usually looked up twice in a row: to check it, then to read it.
  if (remembers(table->lastPosition, shape, tag)) return table->lastPosition.position;
  // Both addresses are mixed in, so the same tag in two shapes, or two tags of one shape, tend to
  // get different entries. An entry that is already taken is simply overwritten.
  uint64_t mix = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tag)) * 0x9E3779B97F4A7C15ull +
                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(shape)) * 0xC2B2AE3D27D4EB4Full;
  static_assert(_vresTAG_MEMO_SIZE == 512);
  _vresTagMemo &memo = table->positions[mix >> 55];  // the top 9 bits
  if (!remembers(memo, shape, tag)) {
    int position = _vresShapeFindTag(shape, tag);
    // Absent tags are not remembered. Neither is a tag that matched only by its characters,
    // because remembers() asks for the very same pointer and would reject the entry anyway.
    if (position < 0 || shape->tags[position] != tag) return position;
    memo = _vresTagMemo{shape, tag, position};
  }
  table->lastPosition = memo;
  return memo.position;
}

void _vresShapeRetain(_vresShapeTable *table, _vresShape *shape) {
  if (shape->useCount == _vresSHAPE_SATURATED) return;
  // The table's count is the number of shapes with at least one use, so it moves only when a shape
  // goes from 0 to 1 here or from 1 to 0 in _vresShapeRelease.
  if (shape->useCount++ == 0) ++table->count;
  table->changed = 1;
}

void _vresShapeRelease(_vresShapeTable *table, _vresShape *shape) {
  if (shape->useCount == _vresSHAPE_SATURATED) return;
  if (shape->useCount <= 0) return;  // never below 0
  table->changed = 1;
  if (--shape->useCount > 0) return;
  --table->count;
  // A small shape stays linked with 0 uses, ready to be found again when a dictionary takes the
  // same tags. A larger one is freed at once, so the caller must not touch the pointer after
  // giving up its last use.
  if (shape->count > _vresSHAPE_KEEP_TAGS) {
    unlinkShape(table, shape);
    vmemFree(shape);
  }
}

_vresShape *_vresShapeWithTag(_vresShapeTable *table, _vresShape *shape, const vname *tag, int type) {
  // Checked here, when an operation enters the tag, so that writing the
  // shape (which interns its tags) never refuses a tag already accepted.
  _vresCheckTagName(tag);
  // The caller gives up one use of the shape passed in and gets one use of the result. If anything
  // raises before the exchange at the end, the old use is still held.
  int32_t count = shape->count + 1;
  std::vector<const vname *> tags(static_cast<size_t>(count));
  std::vector<unsigned char> types(static_cast<size_t>(count));
  int32_t at = 0;
  // Stops at the first tag that sorts after the new one. Adding B to the tags A, C stops at 1, and
  // the result is A, B, C with the types moved along in step.
  while (at < shape->count) {
    int c = compareNames(shape->tags[at], tag);
    if (c == 0) _vexGenerate(&vexArgClass, vexSetMessage, "Duplicate tag in dictionary", vexEND);
    if (c > 0) break;
    ++at;
  }
  std::copy(shape->tags, shape->tags + at, tags.begin());
  std::copy(shape->types, shape->types + at, types.begin());
  tags[at] = tag;
  types[at] = static_cast<unsigned char>(type);
  std::copy(shape->tags + at, shape->tags + shape->count, tags.begin() + at + 1);
  std::copy(shape->types + at, shape->types + shape->count, types.begin() + at + 1);
  vuword hash = shape->hash + termOf(tag, type);
  _vresShape *result = shapeOf(table, hash, tags.data(), types.data(), count);
  // The new use is taken before the old one is given up. The release may free the old shape, so
  // nothing may read its tags, types or hash after that.
  _vresShapeRetain(table, result);
  _vresShapeRelease(table, shape);
  table->changed = 1;
  return result;
}

_vresShape *_vresShapeWithoutTag(_vresShapeTable *table, _vresShape *shape, const vname *tag, int type) {
  (void)type;  // the shape's own type byte is the one hashed
  int at = _vresShapeFindTag(shape, tag);
  if (at < 0) _vexGenerate(&vexArgClass, vexSetMessage, "Tag is not in the dictionary's shape.", vexEND);
  int32_t count = shape->count - 1;
  std::vector<const vname *> tags(shape->tags, shape->tags + shape->count);
  std::vector<unsigned char> types(shape->types, shape->types + shape->count);
  tags.erase(tags.begin() + at);
  types.erase(types.begin() + at);
  // Subtracts the term of the pair as the shape holds it, which undoes exactly what was added for
  // it. Taking the type from the argument could leave a hash that no equal shape has.
  vuword hash = shape->hash - termOf(shape->tags[at], shape->types[at]);
  // Removing the last tag leaves no pairs, and shapeOf then answers the empty shape.
  _vresShape *result = shapeOf(table, hash, tags.data(), types.data(), count);
  _vresShapeRetain(table, result);
  _vresShapeRelease(table, shape);
  table->changed = 1;
  return result;
}

// Interns the tags as it counts, which can add names to the tag table and mark that table changed.
// The tag table must therefore be sized and written after this.
int32_t _vresShapeTableSize(const _vresShapeTable *table, _vresTagTable *tags) {
  std::vector<_vresShape *> shapes = writtenShapes(table);
  int64_t size = vchunkIntegerSize(1) + vchunkIntegerSize(0) + vchunkIntegerSize(table->nextID) +
                 vchunkIntegerSize(static_cast<int32_t>(shapes.size()));
  for (const _vresShape *shape : shapes) {
    size += vchunkIntegerSize(shape->id) + vchunkIntegerSize(shape->count) + vchunkIntegerSize(shape->useCount);
    for (int32_t i = 0; i < shape->count; ++i) size += vchunkIntegerSize(_vresTagIntern(tags, shape->tags[i])) + 1;
    if (size > kMaxStored) raiseLimit("Shape table is too large to store.");
  }
  return static_cast<int32_t>(size);
}

void _vresShapeTableWrite(_vresShapeTable *table, _vresTagTable *tags, unsigned char *buffer) {
  std::vector<_vresShape *> shapes = writtenShapes(table);
  Writer out{buffer};
  out.integer(1);
  out.integer(0);
  out.integer(table->nextID);
  out.integer(static_cast<int32_t>(shapes.size()));
  for (const _vresShape *shape : shapes) {
    out.integer(shape->id);
    out.integer(shape->count);
    out.integer(shape->useCount);
    for (int32_t i = 0; i < shape->count; ++i) {
      // The size function has interned these tags already, so the numbers found here are the ones
      // it measured.
      out.integer(_vresTagIntern(tags, shape->tags[i]));
      out.byte(shape->types[i]);
    }
  }
  table->changed = 0;
}

_vresShapeTable *_vresShapeTableRead(const unsigned char *data, int32_t size, const _vresTagTable *tags) {
  if (!data || size < 0) raiseDamaged("Shape table data is missing.");
  Reader in{data, size, 0, "Shape table data ends too early."};
  in.integer();  // format word: any value
  in.integer();  // reserved word: any value
  int32_t nextID = in.integer();
  int32_t count = in.integer();
  // One more than the largest ID is allowed: it is the state of a table that has handed out all
  // its IDs. Such a table still reads, and only making another shape raises.
  if (nextID < 1 || nextID > kMaxID + 1) raiseDamaged("Shape table next shape ID is out of range.");
  // Every shape takes at least five bytes: ID, tag count, use count, one pair.
  if (count < 0 || count > in.remaining() / 5) raiseDamaged("Shape table count is more than its data holds.");

  _vresShapeTable *table = _vresShapeTableCreate();
  try {
    table->nextID = nextID;
    for (int32_t n = 0; n < count; ++n) {
      int32_t id = in.integer();
      int32_t tagCount = in.integer();
      int32_t useCount = in.integer();
      if (id < 1 || id >= nextID) raiseDamaged("Shape ID in shape table is out of range.");
      if (vdictContains(table->shapes, numberKey(id))) raiseDamaged("Shape ID repeated in shape table.");
      if (tagCount < 1) raiseDamaged("Shape has no tags.");
      // Tested before the shape is allocated, so a false tag count cannot ask for more memory than
      // the data could fill.
      if (tagCount > in.remaining() / 2) raiseDamaged("Shape tag count is more than its data holds.");
      if (useCount < 0) raiseDamaged("Shape use count is negative.");
      _vresShape *shape = allocateShape(tagCount);
      // Until linkShape succeeds the table does not know the shape, so it has to be freed here.
      // Once linked it belongs to the table, and the outer handler frees it with the rest.
      try {
        shape->id = id;
        shape->useCount = useCount;
        for (int32_t i = 0; i < tagCount; ++i) {
          int32_t number = in.integer();
          const void *name = number > 0 ? vdictGet(tags->names, numberKey(number)) : nullptr;
          if (!name) raiseDamaged("Shape holds a tag number that is not in the tag table.");
          shape->tags[i] = static_cast<const vname *>(name);
          shape->types[i] = in.byte();
          if (shape->types[i] >= _vresTYPE_COUNT) raiseDamaged("Shape holds an unknown type.");
          if (i > 0) {
            // Strictly ascending order is required because tags are looked up by binary search and
            // new ones are inserted by position; an unordered shape would hide tags it holds.
            int c = compareNames(shape->tags[i - 1], shape->tags[i]);
            if (c == 0) raiseDamaged("Duplicate tag in shape.");
            if (c > 0) raiseDamaged("Tags of shape are out of order.");
          }
        }
        // Worked out anew, since it depends on where the names are in this process.
        shape->hash = hashOf(shape);
        linkShape(table, shape);
      } catch (...) {
        vmemFree(shape);
        throw;
      }
      if (useCount > 0) ++table->count;
    }
  } catch (...) {
    _vresShapeTableDestroy(table);
    throw;
  }
  // Creating the table marked it changed; after reading, memory and file agree and nothing needs
  // storing.
  table->changed = 0;
  return table;
}

// ---- the resource file record --------------------------------------------------

namespace {

// Frees whatever tables the record holds, and the record; not the chunk file.
void freeRecord(_vresFile *file) {
  // Also used for a record that is only partly built. The chunk file is left open, so when
  // _vresFileCreate or _vresFileRead raises, it is still the caller's to close.
  if (!file) return;
  vndxDestroy(file->index);
  _vresShapeTableDestroy(file->shapes);
  _vresTagTableDestroy(file->tags);
  vmemFree(file);
}

_vresFile *newRecord(vchunkFile *chunkFile) {
  auto *file = static_cast<_vresFile *>(vmemAllocZeroed(sizeof(_vresFile)));
  file->format = 1;
  file->reserved = 0;
  file->chunkFile = chunkFile;
  return file;
}

// Puts a table into its chunk: frees a chunk of another size, allocates one
// of the size when there is none, writes and releases it as changed.
template <class WriteFn>
vchunkID storeTable(vchunkFile *chunkFile, vchunkID chunk, int32_t size, WriteFn write) {
  // The answer may be another chunk than the one passed in, so the caller has to store it and the
  // root chunk has to be written again. A chunk of the right size is overwritten in place.
  if (chunk != 0 && vchunkGetSize(chunkFile, chunk) != size) {
    vchunkFree(chunkFile, chunk);
    chunk = 0;
  }
  if (chunk == 0) chunk = vchunkAllocate(chunkFile, size);
  Pinned pinned(chunkFile, chunk);
  std::memset(pinned.data, 0, static_cast<size_t>(size));
  write(pinned.data);
  // Set only after the table is completely written, so a writer that raises does not mark the
  // chunk as changed.
  pinned.dirty = true;
  return chunk;
}

// Counts the dictionaries of each shape from the rows and makes the use
// counts agree: a damaged file with low counts would otherwise free a shape
// that a dictionary still uses.
void recountShapes(_vresFile *file) {
  _vresShapeTable *table = file->shapes;
  vdict *uses = vdictCreate(hashWord);
  try {
    vndxIterator it;
    vndxInitIterator(&it, file->index);
    while (int32_t row = vndxNext(&it)) {
      uint32_t typeWord = vndxGetWord(file->index, row, _vresWORD_TYPE);
      if (_vresTypeOf(typeWord) != 1) continue;
      int32_t id = _vresShapeIDOf(typeWord);
      // The empty shape is saturated and needs no count.
      if (id == 0) continue;
      if (!vdictContains(table->shapes, numberKey(id)))
        raiseDamaged("Resource row names a shape that is not in the shape table.");
      int n = vdictGetInteger(uses, numberKey(id));
      vdictSetInteger(uses, numberKey(id), n == vdictABSENT_INTEGER ? 1 : n + 1);
    }
    int32_t inUse = 0;
    vdictIterator shapes;
    vdictInitIterator(&shapes, table->shapes);
    while (vdictNext(&shapes)) {
      auto *shape = static_cast<_vresShape *>(const_cast<void *>(vdictIteratorValue(&shapes)));
      int n = vdictGetInteger(uses, numberKey(shape->id));
      // Replaces the count read from the file. If the file says 1 but three rows use the shape, it
      // becomes 3, and releasing one leaves 2 instead of freeing it. A shape no row uses gets 0
      // and is left out the next time the table is written.
      shape->useCount = n == vdictABSENT_INTEGER ? 0 : n;
      if (shape->useCount > 0) ++inUse;
    }
    table->count = inUse;
  } catch (...) {
    vdictDestroy(uses);
    throw;
  }
  vdictDestroy(uses);
}

}  // namespace

_vresFile *_vresFileCreate(vchunkFile *chunkFile) {
  _vresFile *file = newRecord(chunkFile);
  try {
    file->tags = _vresTagTableCreate();
    file->shapes = _vresShapeTableCreate();
    file->index = vndxCreateDefault(_vresROW_WIDTH);
    // Must be the first row added, because the root resource is found by its fixed ID. It starts
    // as a dictionary of the empty shape with parent 0, meaning no container.
    int32_t root = _vresNewRow(file, 0, _vresDictionaryTypeWord(0), 0);
    if (root != _vresROOT_ID) _vexGenerate(&vexModuleStateClass, vexEND);
  } catch (...) {
    freeRecord(file);
    throw;
  }
  return file;
}

_vresFile *_vresFileRead(vchunkFile *chunkFile) {
  _vresFile *file = newRecord(chunkFile);
  try {
    vchunkID root = vchunkGetRoot(chunkFile);
    if (root == 0) raiseDamaged("Resource file has no root chunk.");
    int32_t rootSize = vchunkGetSize(chunkFile, root);
    {
      Pinned pinned(chunkFile, root);
      Reader in{pinned.data, rootSize, 0, "Resource file root chunk ends too early."};
      file->format = in.integer();
      file->reserved = in.integer();
      file->tagChunk = in.integer();
      file->shapeChunk = in.integer();
      file->indexChunk = in.integer();
    }
    // Tag and shape chunks may be 0, which stands for an empty table. The index set may not, as it
    // holds at least the root row.
    if (file->tagChunk < 0 || file->shapeChunk < 0 || file->indexChunk <= 0)
      raiseDamaged("Resource file root chunk names a table chunk out of range.");
    // Two tables in one chunk would free each other's chunk when written.
    vchunkID ids[4] = {root, file->tagChunk, file->shapeChunk, file->indexChunk};
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (ids[i] != 0 && ids[i] == ids[j]) raiseDamaged("Resource file tables share a chunk.");
    // Nor may a table be the chunk file's own directory, which its flush
    // rewrites.
    for (vchunkID id : ids)
      if (id != 0 && id == chunkFile->directoryChunk)
        raiseDamaged("Resource file table is the chunk file's directory.");

    if (file->tagChunk == 0) {
      file->tags = _vresTagTableCreate();
      // Opening a file should not by itself cause a write, so the empty table standing in for
      // chunk 0 is marked unchanged.
      file->tags->changed = 0;
    } else {
      int32_t size = vchunkGetSize(chunkFile, file->tagChunk);
      Pinned pinned(chunkFile, file->tagChunk);
      file->tags = _vresTagTableRead(pinned.data, size);
    }
    if (file->shapeChunk == 0) {
      file->shapes = _vresShapeTableCreate();
      file->shapes->changed = 0;
    } else {
      int32_t size = vchunkGetSize(chunkFile, file->shapeChunk);
      Pinned pinned(chunkFile, file->shapeChunk);
      // Shapes store tag numbers, so the tag table has to be read first.
      file->shapes = _vresShapeTableRead(pinned.data, size, file->tags);
    }
    {
      int32_t size = vchunkGetSize(chunkFile, file->indexChunk);
      Pinned pinned(chunkFile, file->indexChunk);
      file->index = vndxRead(pinned.data, size);
    }
    if (file->index->width != _vresROW_WIDTH) raiseDamaged("Resource index set rows are not 3 words wide.");
    if (!vndxRowExists(file->index, _vresROOT_ID)) raiseDamaged("Resource file has no root resource.");
    // Needs both the shapes and the rows, and also refuses a row whose shape does not exist.
    recountShapes(file);
    vchunkDropCache(chunkFile);
  } catch (...) {
    freeRecord(file);
    throw;
  }
  return file;
}

namespace {

void writeTables(_vresFile *file) {
  vchunkFile *chunkFile = file->chunkFile;
  bool written = false;
  // Shapes go before tags: measuring the shapes can intern new tags, and the test of the tag
  // table's changed flag below has to see that. In the other order the stored shapes could name
  // tag numbers missing from the stored tag table.
  if (file->shapes->changed) {
    int32_t size = _vresShapeTableSize(file->shapes, file->tags);
    file->shapeChunk = storeTable(chunkFile, file->shapeChunk, size, [file](unsigned char *buffer) {
      _vresShapeTableWrite(file->shapes, file->tags, buffer);
    });
    written = true;
  }
  if (file->tags->changed) {
    int32_t size = _vresTagTableSize(file->tags);
    file->tagChunk = storeTable(chunkFile, file->tagChunk, size,
                                [file](unsigned char *buffer) { _vresTagTableWrite(file->tags, buffer); });
    written = true;
  }
  if (file->index->changed) {
    int32_t size = vndxSize(file->index);
    file->indexChunk = storeTable(chunkFile, file->indexChunk, size,
                                  [file](unsigned char *buffer) { vndxWrite(file->index, buffer); });
    written = true;
  }
  if (!written) return;
  // Collected after the tables are stored, since storing may have moved any of them to another
  // chunk.
  int32_t words[5] = {file->format, file->reserved, file->tagChunk, file->shapeChunk, file->indexChunk};
  int32_t size = 0;
  for (int32_t word : words) size += vchunkIntegerSize(word);
  vchunkID root = vchunkGetRoot(chunkFile);
  // The integers vary in length, so a larger chunk ID can change the size of the root. It is then
  // replaced, and the chunk file has to be told the new root.
  if (root == 0 || vchunkGetSize(chunkFile, root) != size) {
    if (root != 0) vchunkFree(chunkFile, root);
    root = vchunkAllocate(chunkFile, size);
    vchunkSetRoot(chunkFile, root);
  }
  Pinned pinned(chunkFile, root);
  Writer out{pinned.data};
  for (int32_t word : words) out.integer(word);
  pinned.dirty = true;
}

}  // namespace

void _vresFileWrite(_vresFile *file) {
  if (file->writeFailed)
    _vexGenerate(&vexModuleStateClass, vexSetMessage,
                 "Resource file could not be written; it stays marked not properly closed.", vexEND);
  try {
    writeTables(file);
  } catch (...) {
    // An old table chunk or the old root may be freed already while the
    // root (in memory and on the store) still names it: a flush now would
    // clear the marker over a file that does not read back.
    file->writeFailed = 1;
    throw;
  }
}

void _vresFileClose(_vresFile *file) {
  if (!file) return;
  // Copied out because the record is freed before the chunk file is closed or abandoned.
  vchunkFile *chunkFile = file->chunkFile;
  try {
    // A file whose earlier write failed is not written again, and a read-only store is closed
    // without trying.
    if (!file->writeFailed && vchunkDataIsWritable(chunkFile->store)) _vresFileWrite(file);
  } catch (...) {
    // The record is gone even when closing raises, so the caller must not use or close it again.
    // The error passed on is the one from the write.
    freeRecord(file);
    vexDiscarding([&] { vchunkAbandon(chunkFile); });
    throw;
  }
  // Read before freeRecord, which frees the record that holds the flag.
  bool abandon = file->writeFailed != 0;
  freeRecord(file);
  if (abandon)
    vchunkAbandon(chunkFile);
  else
    vchunkClose(chunkFile);
}

// ---- rows --------------------------------------------------------------------

namespace {

// A type word equal to the free-row mark would make its row read as free.
void checkTypeWord(uint32_t typeWord) {
  if (typeWord == vndxFREE_ROW_VALUE) _vexGenerate(&vexArgRangeClass, vexEND);
}

}  // namespace

int32_t _vresNewRow(_vresFile *file, int32_t parent, uint32_t typeWord, uint32_t value) {
  // Tested before the row is added, so a refused type word leaves no half-filled row behind.
  checkTypeWord(typeWord);
  int32_t id = vndxAddRow(file->index);
  // The ID would not fit the 24 bits of a handle, so the row is given back before raising.
  if (id > kMaxID) {
    vndxFreeRow(file->index, id);
    raiseLimit("Too many resources in resource file.");
  }
  vndxSetWord(file->index, id, _vresWORD_TYPE, typeWord);
  vndxSetWord(file->index, id, _vresWORD_PARENT, static_cast<uint32_t>(parent));
  vndxSetWord(file->index, id, _vresWORD_VALUE, value);
  return id;
}

// Frees the row alone. Chunks or rows that its value word names must be freed first, or nothing
// leads to them any more.
void _vresFreeRow(_vresFile *file, int32_t id) {
  file->rowEpoch++;
  vndxFreeRow(file->index, id);
}

void _vresSetRowType(_vresFile *file, int32_t id, uint32_t typeWord) {
  checkTypeWord(typeWord);
  // The epoch moves when a row is freed or its type or parent is set, but not when a row is added
  // or its value is stored. Writing the type or parent word of an existing row directly would
  // bypass it.
  file->rowEpoch++;
  vndxSetWord(file->index, id, _vresWORD_TYPE, typeWord);
}

void _vresSetRowParent(_vresFile *file, int32_t id, int32_t parent) {
  file->rowEpoch++;
  vndxSetWord(file->index, id, _vresWORD_PARENT, static_cast<uint32_t>(parent));
}

void _vresSetRowValue(_vresFile *file, int32_t id, uint32_t value) {
  vndxSetWord(file->index, id, _vresWORD_VALUE, value);
}
