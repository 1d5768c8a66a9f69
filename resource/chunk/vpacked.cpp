// Packed arrays in chunks: the element classes' readers and writers, and the
// array operations on top of the chunk file.
#include "resource/chunk/vpacked_int.h"

#include <cstring>

#include "runtime/vbyte.h"
#include "runtime/vex.h"

namespace {

// Data sizes stay well inside what a chunk's length integer can hold.
constexpr int64_t maxDataSize = INT32_MAX - 16;

[[noreturn]] void raiseRange() { _vexGenerate(&vexArgRangeClass, vexEND); }

[[noreturn]] void raiseDamaged(const char *message) { _vexGenerate(&vexArgClass, vexSetMessage, message, vexEND); }

// ---- element readers and writers, indexed by class ------------------------

typedef int32_t (*Reader)(const unsigned char *elements, int32_t index);
typedef void (*Writer)(unsigned char *elements, int32_t index, int32_t value);

// Element 13 is bit 5 of byte 1. Like the other readers it checks no bounds; callers compare the
// index with the count first.
int32_t read1(const unsigned char *e, int32_t i) { return (e[i >> 3] >> (i & 7)) & 1; }
// Element 5 is bits 2 and 3 of byte 1.
int32_t read2(const unsigned char *e, int32_t i) { return (e[i >> 2] >> (2 * (i & 3))) & 3; }
int32_t read4(const unsigned char *e, int32_t i) { return (e[i >> 1] >> (4 * (i & 1))) & 15; }
// Unsigned, unlike class 4: byte 200 reads as 200, and still does after widening to 16 bits.
int32_t read8(const unsigned char *e, int32_t i) { return e[i]; }
int32_t read16(const unsigned char *e, int32_t i) { return (int16_t)vbyteGetBig16(e + 2 * (size_t)i); }
int32_t read32(const unsigned char *e, int32_t i) { return (int32_t)vbyteGetBig32(e + 4 * (size_t)i); }
// The high four bytes come first and are skipped.
int32_t read64(const unsigned char *e, int32_t i) { return read32(e + 8 * (size_t)i + 4, 0); }

// Changes just the masked bits, so neighbours in the byte survive. Storing 2 as element 5 of class
// 1 clears bits 2 and 3 of byte 1 and sets bit 3.
void writeBits(unsigned char *byte, int shift, int mask, int32_t value) {
  *byte = (unsigned char)((*byte & ~(mask << shift)) | ((value & mask) << shift));
}
void write1(unsigned char *e, int32_t i, int32_t v) { writeBits(e + (i >> 3), i & 7, 1, v); }
void write2(unsigned char *e, int32_t i, int32_t v) { writeBits(e + (i >> 2), 2 * (i & 3), 3, v); }
void write4(unsigned char *e, int32_t i, int32_t v) { writeBits(e + (i >> 1), 4 * (i & 1), 15, v); }
void write8(unsigned char *e, int32_t i, int32_t v) { e[i] = (unsigned char)v; }
void write16(unsigned char *e, int32_t i, int32_t v) { vbytePutBig16(e + 2 * (size_t)i, (uint16_t)v); }
void write32(unsigned char *e, int32_t i, int32_t v) { vbytePutBig32(e + 4 * (size_t)i, (uint32_t)v); }
// -5 is stored as four FF bytes followed by FF FF FF FB. _vresArrayClassFor never asks for this
// class, so it is written only in arrays that already have it.
void write64(unsigned char *e, int32_t i, int32_t v) {
  unsigned char *p = e + 8 * (size_t)i;
  std::memset(p, v < 0 ? 0xFF : 0x00, 4);
  write32(p + 4, 0, v);
}

// The order must follow the element class numbers. Class 7 has no entry, so the class byte has to
// pass _vresArrayCount or _vresArrayByteSize before it is used as an index.
const Reader readers[_vresArrayCLASS_COUNT] = {read1, read2, read4, read8, read16, read32, read64};
const Writer writers[_vresArrayCLASS_COUNT] = {write1, write2, write4, write8, write16, write32, write64};

int classOf(unsigned char classByte) { return classByte & 7; }

// Clears every element bit from `fromBit` to the end of `elementBytes` bytes.
void zeroFrom(unsigned char *elements, int64_t fromBit, int64_t elementBytes) {
  int64_t byte = fromBit >> 3;
  if (byte >= elementBytes) return;
  // Keeps the elements below `fromBit` in a shared byte: from bit 13, byte 1 keeps its low 5 bits.
  // Classes 3 and up start on whole bytes and skip this.
  if (fromBit & 7) {
    elements[byte] &= (unsigned char)((1u << (fromBit & 7)) - 1);
    ++byte;
  }
  if (byte < elementBytes) std::memset(elements + byte, 0, (size_t)(elementBytes - byte));
}

// Copies `count` elements from one array's elements to another's, from index
// `from` to index `to`, through the classes' reader and writer.
void copyElements(const unsigned char *source, int sourceClass, int32_t from, unsigned char *target, int targetClass,
                  int32_t to, int32_t count) {
  Reader reader = readers[sourceClass];
  Writer writer = writers[targetClass];
  // Ascending order matters when source and target are the same array: _vresArrayRemove moves
  // elements down by one, and each is read before it is overwritten. Moving elements up in place
  // this way would repeat the first one.
  for (int32_t i = 0; i < count; ++i) writer(target, to + i, reader(source, from + i));
}

// Unpins a chunk on an exception path, where the raise under way must go on.
void releaseQuietly(vchunkFile *file, vchunkID chunk) {
  vexWITH_HANDLING {
    vchunkRelease(file, chunk);
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
}

void freeQuietly(vchunkFile *file, vchunkID chunk) {
  // ~NewChunk runs this while another exception may be unwinding, so a second one must not leave
  // it.
  vexWITH_HANDLING {
    vchunkFree(file, chunk);
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
}

// A pinned chunk, unpinned when left by an exception.
struct Pin {
  vchunkFile *file;
  vchunkID chunk;
  int32_t size = 0;  // the chunk's data size (set with `data`, so declared before it)
  unsigned char *data;
  Pin(vchunkFile *f, vchunkID c) : file(f), chunk(0), data(vchunkGetDataSized(f, c, &size)) { chunk = c; }
  Pin(const Pin &) = delete;
  Pin &operator=(const Pin &) = delete;
  // The id is cleared before the release call, so if that call raises, the destructor does not
  // release the chunk a second time.
  void release(bool changed) {
    vchunkID held = chunk;
    chunk = 0;
    if (changed)
      vchunkReleaseDirty(file, held);
    else
      vchunkRelease(file, held);
  }
  ~Pin() {
    if (chunk) releaseQuietly(file, chunk);
  }
};

// A newly allocated chunk, freed again when left by an exception.
struct NewChunk {
  vchunkFile *file;
  vchunkID chunk;
  // Hands the chunk to the caller; without this call the destructor frees it.
  vchunkID keep() {
    vchunkID kept = chunk;
    chunk = 0;
    return kept;
  }
  ~NewChunk() {
    if (chunk) freeQuietly(file, chunk);
  }
};

// The element count of a pinned array chunk (which must hold a class byte).
int32_t countOf(const Pin &pin) {
  // Guards the read of the class byte on the next line.
  if (pin.size < 1) raiseDamaged("Packed array chunk has no class byte.");
  return _vresArrayCount(pin.size, pin.data[0]);
}

// The count and class byte of the array in `chunk` (not 0).
int32_t inspect(vchunkFile *file, vchunkID chunk, unsigned char *classByte) {
  // The pin ends with this call, so callers pin the chunk again before touching elements.
  Pin pin(file, chunk);
  int32_t count = countOf(pin);
  *classByte = pin.data[0];
  pin.release(false);
  return count;
}

// Moves the `count` elements of the array in `chunk` to a new chunk of class
// `wider`, frees the old chunk and returns the new one.
vchunkID widen(vchunkFile *file, vchunkID chunk, int32_t count, int wider) {
  unsigned char newByte = (unsigned char)wider;
  // Five elements going to class 2 take 20 bits: 2 full bytes, 1 partial byte and the class byte
  // make 4, and `newByte` becomes 2 | 4 << 3 = 34.
  int32_t newSize = _vresArrayByteSize(count, &newByte);
  NewChunk fresh{file, vchunkAllocate(file, newSize)};
  {
    Pin source(file, chunk);
    Pin target(file, fresh.chunk);
    // Clears the unused bits of the last byte, which copying the elements does not touch.
    std::memset(target.data, 0, (size_t)newSize);
    target.data[0] = newByte;
    copyElements(source.data + 1, classOf(source.data[0]), 0, target.data + 1, wider, 0, count);
    source.release(false);
    target.release(true);
  }
  // Comes after the inner block, when both pins are gone and the copy is complete, so a failure
  // before this point leaves the old array in place. The old id is dead from here on.
  vchunkFree(file, chunk);
  return fresh.keep();
}

}  // namespace

// A higher class can hold every value of the lower ones, which is why callers may compare class
// numbers to decide on widening. 200 gives 3, -1 gives 4 and 40000 gives 5.
int _vresArrayClassFor(int32_t value) {
  if (value >= 0 && value <= 1) return 0;
  if (value >= 2 && value <= 3) return 1;
  if (value >= 4 && value <= 15) return 2;
  if (value >= 16 && value <= 255) return 3;
  if (value >= -32768 && value <= 32767) return 4;
  return 5;
}

int32_t _vresArrayByteSize(int32_t count, unsigned char *classByte) {
  int arrayClass = classOf(*classByte);
  if (arrayClass >= _vresArrayCLASS_COUNT) raiseDamaged("Packed array has element class 7.");
  if (count < 0) raiseRange();
  int64_t bits = (int64_t)count << arrayClass;
  // The constant counts the class byte, plus one more when a partial byte is needed. Ten elements
  // of class 1 are 20 bits, so 2 + 2 = 4 bytes, and the class byte becomes 1 | 4 << 3 = 33. No
  // elements gives 1.
  int64_t size = bits / 8 + (bits % 8 ? 2 : 1);
  if (size > maxDataSize) raiseDamaged("Packed array is too large for a chunk.");
  *classByte = (unsigned char)(arrayClass | ((bits % 8) << 3));  // bits 6-7 written as zero
  return (int32_t)size;
}

int32_t _vresArrayCount(int32_t dataSize, unsigned char classByte) {
  int arrayClass = classOf(classByte);
  if (arrayClass >= _vresArrayCLASS_COUNT) raiseDamaged("Packed array has element class 7.");
  if (dataSize < 1) raiseDamaged("Packed array chunk has no class byte.");
  int64_t used = (classByte >> 3) & 7;
  // Without this, one used bit in data of one byte would give 1 + 8 - 16 = -7 bits.
  if (used != 0 && dataSize < 2) raiseDamaged("Packed array counts bits of a data byte it does not have.");
  // The reverse of _vresArrayByteSize: size 4 with class byte 33 has 4 used bits, so 4 + 32 - 16 =
  // 20 bits, or 10 elements of class 1. Bits too few for a whole element are dropped by the shift
  // below.
  int64_t bits = used == 0 ? 8 * (int64_t)dataSize - 8 : used + 8 * (int64_t)dataSize - 16;
  return (int32_t)(bits >> arrayClass);
}

int32_t _vresArrayGetCount(vchunkFile *file, vchunkID chunk) {
  if (chunk == 0) return 0;
  unsigned char classByte;
  return inspect(file, chunk, &classByte);
}

int32_t _vresArrayGet(vchunkFile *file, vchunkID chunk, int32_t index) {
  int32_t value = 0;
  // A chunk of 0 reads as count 0, so every index raises here.
  if (index < 0 || index >= _vresArrayRead(file, chunk, index, &value)) raiseRange();
  return value;
}

int32_t _vresArrayRead(vchunkFile *file, vchunkID chunk, int32_t index, int32_t *value) {
  if (chunk == 0) return 0;
  Pin pin(file, chunk);
  int32_t count = countOf(pin);
  if (index >= 0 && index < count) *value = readers[classOf(pin.data[0])](pin.data + 1, index);
  pin.release(false);
  return count;
}

int32_t _vresArrayFind(vchunkFile *file, vchunkID chunk, int32_t value, int32_t from, int32_t *count) {
  *count = 0;
  if (chunk == 0) return -1;
  Pin pin(file, chunk);
  *count = countOf(pin);
  Reader reader = readers[classOf(pin.data[0])];
  int32_t found = -1;
  // A negative `from` starts at 0, and one at or past the count finds nothing. Decoded values are
  // compared, so a value too wide for the class is simply not found.
  for (int32_t i = from < 0 ? 0 : from; i < *count; ++i)
    if (reader(pin.data + 1, i) == value) {
      found = i;
      break;
    }
  pin.release(false);
  return found;
}

vchunkID _vresArraySet(vchunkFile *file, vchunkID chunk, int32_t index, int32_t value) {
  if (chunk == 0) raiseRange();
  unsigned char classByte;
  int32_t count = inspect(file, chunk, &classByte);
  if (index < 0 || index >= count) raiseRange();
  int needed = _vresArrayClassFor(value);
  // The new id replaces the old one, which widen has freed. Storing 7 in a class 0 array moves it
  // to class 2; a value needing the same or a lower class stays in place.
  if (needed > classOf(classByte)) chunk = widen(file, chunk, count, needed);
  Pin pin(file, chunk);
  // The class is read again from the pinned data because widen may have changed it.
  writers[classOf(pin.data[0])](pin.data + 1, index, value);
  pin.release(true);
  return chunk;
}

vchunkID _vresArrayInsert(vchunkFile *file, vchunkID chunk, int32_t index, int32_t value) {
  unsigned char classByte = 0;
  // No chunk counts as an empty class 0 array, so index 0 is the only one accepted.
  int32_t count = chunk == 0 ? 0 : inspect(file, chunk, &classByte);
  if (index < 0 || index > count) raiseRange();
  // Keeps `count + 1` below from overflowing.
  if (count == INT32_MAX) raiseDamaged("Packed array is too large for a chunk.");
  int oldClass = classOf(classByte);
  int newClass = _vresArrayClassFor(value);
  // Keeps the old class when it is wider, as the existing elements may need it.
  if (newClass < oldClass) newClass = oldClass;
  unsigned char newByte = (unsigned char)newClass;
  int32_t newSize = _vresArrayByteSize(count + 1, &newByte);
  NewChunk fresh{file, vchunkAllocate(file, newSize)};
  {
    Pin target(file, fresh.chunk);
    std::memset(target.data, 0, (size_t)newSize);
    target.data[0] = newByte;
    unsigned char *elements = target.data + 1;
    if (chunk != 0) {
      Pin source(file, chunk);
      copyElements(source.data + 1, oldClass, 0, elements, newClass, 0, index);
      // Leaves a gap at `index` for the new value. Inserting 9 at 1 into 1, 0, 1 makes a class 2
      // array of 1, 9, 0, 1.
      copyElements(source.data + 1, oldClass, index, elements, newClass, index + 1, count - index);
      source.release(false);
    }
    writers[newClass](elements, index, value);
    target.release(true);
  }
  // The old array is freed only after the new one is filled and both pins are released; an
  // exception before this frees the new chunk instead.
  if (chunk != 0) vchunkFree(file, chunk);
  return fresh.keep();
}

vchunkID _vresArrayRemove(vchunkFile *file, vchunkID chunk, int32_t index) {
  if (chunk == 0) raiseRange();
  unsigned char classByte;
  int32_t count = inspect(file, chunk, &classByte);
  if (index < 0 || index >= count) raiseRange();
  if (count == 1) {
    vchunkFree(file, chunk);
    return 0;
  }
  int arrayClass = classOf(classByte);
  int32_t newSize = _vresArrayByteSize(count - 1, &classByte);
  {
    Pin pin(file, chunk);
    unsigned char *elements = pin.data + 1;
    if (arrayClass >= 3) {
      // Bytes per element: class 3 gives 1 and class 5 gives 4. Whole-byte elements can be moved
      // as a block, with memmove because the ranges overlap; narrower ones share bytes and go one
      // at a time.
      size_t width = (size_t)1 << (arrayClass - 3);
      std::memmove(elements + index * width, elements + (index + 1) * width, (size_t)(count - 1 - index) * width);
    } else {
      copyElements(elements, arrayClass, index + 1, elements, arrayClass, index, count - 1 - index);
    }
    // Clears what the last element leaves in a byte that is kept. Going from 10 to 9 elements of
    // class 0 clears from bit 9, so byte 1 keeps only its lowest bit.
    zeroFrom(elements, (int64_t)(count - 1) << arrayClass, newSize - 1);
    pin.data[0] = classByte;
    pin.release(true);
  }
  // Shortened last, once the elements have moved down and the pin is released. The id returned is
  // the one to keep.
  return vchunkResize(file, chunk, newSize);
}

vchunkID _vresArrayResize(vchunkFile *file, vchunkID chunk, int32_t count) {
  if (count < 0) raiseRange();
  if (chunk == 0) {
    if (count == 0) return 0;
    unsigned char classByte = 0;
    int32_t size = _vresArrayByteSize(count, &classByte);
    NewChunk fresh{file, vchunkAllocate(file, size)};
    // Declared after `fresh`, so on an exception the chunk is unpinned before it is freed.
    Pin pin(file, fresh.chunk);
    std::memset(pin.data, 0, (size_t)size);
    pin.data[0] = classByte;
    pin.release(true);
    return fresh.keep();
  }
  if (count == 0) {
    vchunkFree(file, chunk);
    return 0;
  }
  unsigned char classByte;
  // The old count must be taken before the resize, because it is derived from the chunk's data
  // size.
  int32_t oldCount = inspect(file, chunk, &classByte);
  int arrayClass = classOf(classByte);
  int32_t newSize = _vresArrayByteSize(count, &classByte);
  chunk = vchunkResize(file, chunk, newSize);
  Pin pin(file, chunk);
  pin.data[0] = classByte;
  int32_t kept = oldCount < count ? oldCount : count;
  // Clears added elements when growing and leftover bits when shrinking. Class 2 going from 3 to 6
  // elements clears from bit 12: byte 1 keeps its low half and byte 2 becomes 0.
  zeroFrom(pin.data + 1, (int64_t)kept << arrayClass, newSize - 1);
  pin.release(true);
  return chunk;
}

void _vresArrayFree(vchunkFile *file, vchunkID chunk) {
  if (chunk != 0) vchunkFree(file, chunk);
}
