// Counted strings and plain zero-terminated text.
#include "runtime/vstr.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vstr_testing.h"

namespace {

// The eight size-class pools (8, 16 ... 64 bytes), process-wide, made on
// first use and never freed: strings travel between modules.
vpool stringPools[vstrPOOL_COUNT];
// Static storage starts this as false. It is set only once the loop in poolFor has prepared all
// the pools, and vstrCountInPool reads it to answer 0 before then.
bool poolsMade;

vpool *poolFor(int index) {
  if (!poolsMade) {
    // Pool i hands out blocks of 8 * (i + 1) bytes, which has to agree with the class number
    // storageClass computes: pool 0 gives 8 bytes, pool 7 gives 64.
    for (int i = 0; i < vstrPOOL_COUNT; i++) vpoolInit(&stringPools[i], 8 * static_cast<size_t>(i + 1));
    poolsMade = true;
  }
  return &stringPools[index];
}

// Where a string of a length lives: pool 0..7, or one of the heap forms.
constexpr int kShortHeap = vstrPOOL_COUNT;
// The two heap forms count as separate classes because their headers differ in size, so a change
// from one to the other must move the characters.
constexpr int kLongHeap = vstrPOOL_COUNT + 1;

// A pooled block holds length + 2 bytes: the length byte, the characters and the zero. Length 6
// gives 7 / 8 = 0 and fills an 8-byte block exactly; length 7 gives 8 / 8 = 1, the 16-byte pool;
// length 62 gives 7, the 64-byte pool.
int storageClass(size_t length) {
  if (length <= vstrMAX_POOLED_LENGTH) return static_cast<int>((length + 1) / 8);
  if (length < vstrLONG_FORM_LENGTH) return kShortHeap;
  return kLongHeap;
}

// The long header is four bytes of length plus the marker byte 255, which stays directly in front
// of the characters so that vstrLength can tell the forms apart from string[-1].
size_t headerSize(size_t length) { return length < vstrLONG_FORM_LENGTH ? 1 : 5; }

// Undoes the offset added by stamp. The header size comes from the stored length, so call this
// before a new length is written.
char *blockOf(vstr *string) {
  return string - headerSize(vstrLength(string));
}

// Writes the length in front of the characters; returns the string.
vstr *stamp(char *block, size_t length) {
  if (length < vstrLONG_FORM_LENGTH) {
    block[0] = static_cast<char>(length);
    return block + 1;
  }
  // The narrowing loses nothing as long as the length has passed checkLength, which both
  // vstrCreate and vstrResize call first.
  uint32_t stored = static_cast<uint32_t>(length);
  memcpy(block, &stored, sizeof stored);
  block[4] = static_cast<char>(0xFF);
  return block + 5;
}

void checkLength(size_t length) {
  if (length > vstrMAX_LENGTH)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "string too long", vexEND);
}

// Tests by subtraction so that the sum cannot wrap. Checking b first keeps vstrMAX_LENGTH - b from
// going below zero. With a = 0xFFFFFFF0 and b = 0x10 the limit for a is 0xFFFFFFEF, so the call
// raises.
size_t checkedAdd(size_t a, size_t b) {
  if (b > vstrMAX_LENGTH || a > vstrMAX_LENGTH - b)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "string too long", vexEND);
  return a + b;
}

// A size of 0 counts as 1, which also keeps the divisions by this result valid.
size_t characterSizeOf(const vscribe *scribe) { return scribe->characterSize ? scribe->characterSize : 1; }

// The zero-terminated text of a string: its characters up to the first zero
// within the stored length.
size_t textLength(const vstr *string, size_t maximum) {
  // With a stored length of 10 and a zero at index 3 the result is 3; a maximum of 2 gives 2,
  // since the search never goes past the smaller of the two bounds.
  size_t stored = vstrLength(string);
  size_t n = stored < maximum ? stored : maximum;
  const void *zero = memchr(string, 0, n);
  return zero ? static_cast<size_t>(static_cast<const char *>(zero) - string) : n;
}

// ---- the counted-string scribe ---------------------------------------------
// data: the string (cleared by vscribeTakeData); length: its stored length.

void *stringScribeCopy(vscribe *scribe, void *destination, size_t maximum) {
  const vstr *string = static_cast<const vstr *>(scribe->data);
  size_t n = string ? textLength(string, maximum) : 0;
  if (n) memcpy(destination, string, n);
  return static_cast<char *>(destination) + n;
}

// Scans the string just as stringScribeCopy does, so the length announced and the number of
// characters copied agree even when a zero lies before the stored length.
size_t stringScribeLength(vscribe *scribe, size_t maximum) {
  const vstr *string = static_cast<const vstr *>(scribe->data);
  return string ? textLength(string, maximum) : 0;
}

void stringScribeDestroy(vscribe *scribe) {
  vstrDestroy(static_cast<vstr *>(scribe->data));
  // Clearing the pointer makes a second call harmless, because vstrDestroy ignores null.
  scribe->data = nullptr;
}

const vscribeOps stringScribeOps = {stringScribeCopy, stringScribeLength, stringScribeDestroy, 1};

// The ops table is compared as well as the flag: it is private to this source and used only by
// vstrScribe, so a match proves that data may be cast to a vstr.
bool ownsString(const vscribe *scribe) {
  return scribe && scribe->ops == &stringScribeOps && (scribe->flags & vscribeFLAG_OWNS_STRING);
}

// True when `address` lies in the block of `string` (so writing the string
// in place could overwrite text still to be read).
bool inBlock(const vstr *string, const void *address) {
  if (!string || !address) return false;
  const char *p = static_cast<const char *>(address);
  // The range covers header and terminator too, since both are rewritten when a string is reused.
  // A string of length 5 at address 101 spans 100 to 106, and end is 107.
  const char *start = string - headerSize(vstrLength(string));
  const char *end = string + vstrLength(string) + 1;
  return p >= start && p < end;
}

// A string of `length` to be filled completely: `reuse` in place when its
// size class allows and nothing still to be read lies in it, else a fresh
// one (the caller frees `reuse` once the new string is filled). `*inPlace`
// tells which.
vstr *prepareTarget(vstr *reuse, size_t length, bool aliased, bool *inPlace) {
  if (reuse && !aliased) {
    int cls = storageClass(length);
    // Only pooled strings are reused in place, as their block size follows from the class alone. A
    // string of length 3 can become one of length 6, but length 7 needs the next pool.
    if (cls < vstrPOOL_COUNT && cls == storageClass(vstrLength(reuse))) {
      // One byte is enough here: pooled lengths end at 62, so both the old and the new length use
      // the short header.
      reuse[-1] = static_cast<char>(length);
      reuse[0] = 0;
      reuse[length] = 0;
      *inPlace = true;
      return reuse;
    }
  }
  *inPlace = false;
  return vstrCreate(length);
}

// Sets the length of a string filled with fewer characters than planned.
vstr *settle(vstr *string, size_t written) {
  // Needed even when the count came out as planned; `written` must not exceed the stored length,
  // or this would write behind the terminator.
  string[written] = 0;
  // Shrinking may change the size class and move the string, so callers have to go on with the
  // returned pointer. Planned 100 and written 10, for example, moves from the heap to the 16-byte
  // pool.
  if (written != vstrLength(string)) string = vstrResize(string, written);
  return string;
}

}  // namespace

// ---- counted strings -------------------------------------------------------

vstr *vstrCreate(size_t length) {
  // Must come before the length is classified and stored, because the long header has room for 32
  // bits only.
  checkLength(length);
  int cls = storageClass(length);
  char *block;
  if (cls < vstrPOOL_COUNT)
    block = static_cast<char *>(vpoolAlloc(poolFor(cls)));
  else
    block = static_cast<char *>(vmemAlloc(length + 1 + headerSize(length)));
  vstr *string = stamp(block, length);
  // Makes the new string read as empty text until it is filled. For length 0 this and the next
  // line write the same byte.
  string[0] = 0;
  string[length] = 0;
  return string;
}

vstr *vstrFromBytes(const char *bytes, size_t length) {
  vstr *string = vstrCreate(length);
  // The test lets a caller pass null bytes together with length 0.
  if (length) std::memcpy(string, bytes, length);
  return string;
}

vstr *vstrCopy(const vstr *string) {
  size_t length = vstrLength(string);
  vstr *copy = vstrCreate(length);
  // Copies by stored length, not up to the first zero; the terminator is already in place from
  // vstrCreate. The source must not be null, as its header is read.
  std::memcpy(copy, string, length);
  return copy;
}

void vstrDestroy(vstr *string) {
  if (!string) return;
  // Both the pool and the start of the block are derived from the stored length. A length may
  // therefore be changed in place only within its size class, otherwise the block would go back to
  // the wrong pool.
  size_t length = vstrLength(string);
  int cls = storageClass(length);
  char *block = string - headerSize(length);
  if (cls < vstrPOOL_COUNT)
    vpoolFree(poolFor(cls), block);
  else
    vmemFree(block);
}

size_t vstrLength(const vstr *string) {
  // The unsigned cast matters where char is signed: a length byte of 200 would otherwise read as
  // negative, and 255 would not compare equal to 0xFF.
  unsigned char byte = static_cast<unsigned char>(string[-1]);
  if (byte != 0xFF) return byte;
  uint32_t stored;
  memcpy(&stored, string - 5, sizeof stored);
  return stored;
}

vstr *vstrResize(vstr *string, size_t length) {
  checkLength(length);
  if (!string) return vstrCreate(length);
  size_t old = vstrLength(string);
  int oldClass = storageClass(old);
  int newClass = storageClass(length);
  if (oldClass == newClass) {
    if (newClass < vstrPOOL_COUNT) {
      string[-1] = static_cast<char>(length);
    } else {
      // Same heap form: the header size does not change, so the block is
      // reallocated and the length written again.
      char *block = static_cast<char *>(vmemRealloc(blockOf(string), length + 1 + headerSize(length)));
      // The header is rewritten only after the reallocation, because blockOf needs the old length
      // to find the block.
      string = stamp(block, length);
    }
    string[length] = 0;
    return string;
  }
  // The new string is made before the old one is touched, so an exception from vstrCreate leaves
  // the caller's string as it was.
  vstr *moved = vstrCreate(length);
  memcpy(moved, string, old < length ? old : length);
  moved[length] = 0;
  vstrDestroy(string);
  return moved;
}

vstr *vstrResizeEmpty(vstr *string, size_t length) {
  checkLength(length);
  if (string) {
    int cls = storageClass(length);
    if (cls < vstrPOOL_COUNT && cls == storageClass(vstrLength(string))) {
      string[-1] = static_cast<char>(length);
      // The terminator moves with the length, so the string never reads as
      // longer than its block.
      string[length] = 0;
      return string;
    }
  }
  // Heap strings always take this path, even between equal classes. Allocating first keeps the old
  // string valid if that raises; a null `string` simply yields a new one.
  vstr *fresh = vstrCreate(length);
  vstrDestroy(string);
  return fresh;
}

vstr *vstrFromScribe(vscribe *scribe, vstr *string) {
  if (ownsString(scribe)) {
    // Taking the data consumes the scribe, so this branch needs no guard.
    vstr *owned = static_cast<vstr *>(vscribeTakeData(scribe));
    if (owned) {
      // The caller may pass the very string the scribe owns; freeing it then would return a dead
      // pointer.
      if (string != owned) vstrDestroy(string);
      return owned;
    }
    // The scribe owned a null string, so the result is an empty string, built in the caller's
    // block if its class allows.
    return vstrResizeEmpty(string, 0);
  }
  vscribeGuard scribeGuard(scribe);
  size_t characters = scribe ? vscribeLength(scribe) : 0;
  size_t characterSize = scribe ? characterSizeOf(scribe) : 1;
  // Dividing the limit avoids an overflow in the product below. With 4-byte characters the largest
  // count accepted is 0x3FFFFFFF.
  if (characters > vstrMAX_LENGTH / characterSize)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "string too long", vexEND);
  size_t bytes = characters * characterSize;
  bool inPlace;
  bool aliased = scribe && (inBlock(string, scribe->data) || inBlock(string, scribe->aux));
  vstr *target = prepareTarget(string, bytes, aliased, &inPlace);
  // Guards a fresh target only. One reused in place still belongs to the caller and must not be
  // freed when reading the scribe raises.
  vstrGuard targetGuard(inPlace ? nullptr : target);
  char *end = static_cast<char *>(vscribeCopyOutBounded(scribeGuard.release(), target, characters));
  // If settle raises, the guard still holds the unsettled string and frees it. If settle moved the
  // string, the guard's pointer is stale, so it is released below without being used.
  target = settle(target, static_cast<size_t>(end - target));
  targetGuard.release();
  if (!inPlace) vstrDestroy(string);
  return target;
}

vstr *vstrConcat(const char *text, ...) {
  // First pass: the total, the string to reuse after the null, and whether
  // a text lies inside that string (it would be overwritten while copied).
  size_t total = 0;
  // The error is only noted during the walk, so that both walks end properly with va_end before
  // the exception is raised.
  bool tooLong = false;
  bool aliased = false;
  vstr *reuse;
  va_list walk;
  va_start(walk, text);
  for (const char *t = text; t; t = va_arg(walk, const char *)) {
    size_t n = strlen(t);
    // A text that does not fit is left out of the total, which keeps the subtraction from wrapping
    // for the texts after it.
    if (n > vstrMAX_LENGTH - total) tooLong = true;
    else total += n;
  }
  // Read directly after the null that ended the loop, so callers must always pass this last
  // argument, null included. A null first text makes the next argument the string to reuse.
  reuse = va_arg(walk, vstr *);
  va_end(walk);
  va_start(walk, text);
  // Needs its own walk, since the string to compare with is known only after the first one has
  // reached the end.
  for (const char *t = text; t; t = va_arg(walk, const char *))
    if (inBlock(reuse, t)) aliased = true;
  va_end(walk);
  if (tooLong) _vexGenerate(&vexArgRangeClass, vexSetMessage, "string too long", vexEND);

  bool inPlace;
  vstr *target = prepareTarget(reuse, total, aliased, &inPlace);
  char *cursor = target;
  va_start(walk, text);
  for (const char *t = text; t; t = va_arg(walk, const char *)) {
    size_t n = strlen(t);
    memcpy(cursor, t, n);
    cursor += n;
  }
  va_end(walk);
  *cursor = 0;
  // Freed only now because the texts just copied may have been inside it.
  if (!inPlace) vstrDestroy(reuse);
  return target;
}

vstr *vstrConcatScribes(vscribe *scribe, ...) {
  // Gather the scribes and the string to reuse; every scribe is consumed.
  va_list arguments;
  va_start(arguments, scribe);
  size_t count = 0;
  {
    va_list walk;
    // Counting on a copy leaves `arguments` at its start for the gathering loop.
    va_copy(walk, arguments);
    for (vscribe *s = scribe; s; s = va_arg(walk, vscribe *)) count++;
    va_end(walk);
  }
  struct Gathered {
    vscribe *local[16];
    vscribe **items = local;
    // Counts the scribes stored so far, so the destructor touches no unset slot. A slot is set to
    // null once its scribe has been handed on.
    size_t count = 0;
    ~Gathered() {
      for (size_t i = 0; i < count; i++) vscribeDestroy(items[i]);
      if (items != local) vmemFree(items);
    }
  } gathered;
  if (count > 16) {
    try {
      gathered.items = static_cast<vscribe **>(vmemAlloc(count * sizeof(vscribe *)));
    } catch (...) {
      // Nothing has been gathered yet, so the destructor would miss these scribes; they are
      // destroyed straight from the argument list.
      for (vscribe *s = scribe; s; s = va_arg(arguments, vscribe *)) vscribeDestroy(s);
      va_end(arguments);
      throw;
    }
  }
  for (vscribe *s = scribe; s; s = va_arg(arguments, vscribe *)) gathered.items[gathered.count++] = s;
  vstr *reuse = va_arg(arguments, vstr *);
  va_end(arguments);

  size_t first = 0;
  size_t total = 0;
  vstr *target = nullptr;
  bool inPlace = false;
  vstrGuard targetGuard(nullptr);
  // A taken string that later scribes still read: freed once they are read.
  vstrGuard takenGuard(nullptr);
  if (count && ownsString(gathered.items[0])) {
    // The first scribe's string is taken and grown to hold the rest.
    vstr *owned = static_cast<vstr *>(gathered.items[0]->data);
    if (owned) {
      // Appending starts at the first zero, not at the stored length: a string of length 10
      // holding "abc" keeps 3 characters.
      size_t kept = textLength(owned, vstrMAX_LENGTH);
      total = kept;
      bool aliased = false;
      for (size_t i = 1; i < count; i++) {
        vscribe *s = gathered.items[i];
        total = checkedAdd(total, vscribeLength(s) * characterSizeOf(s));
        if (inBlock(owned, s->data) || inBlock(owned, s->aux)) aliased = true;
      }
      // The string to reuse is the taken one: it is not freed again.
      if (reuse == owned) reuse = nullptr;
      // Taken only after every length has been added up. Until then the scribe still owns the
      // string, and an exception from checkedAdd frees both through `gathered`.
      vscribeTakeData(gathered.items[0]);
      gathered.items[0] = nullptr;
      if (aliased) {
        // Resizing could move or overwrite the text the other scribes read:
        // the result is built in a new string and the taken one freed after.
        takenGuard.reset(owned);
        target = vstrCreate(total);
        targetGuard.reset(target);
        memcpy(target, owned, kept);
      } else {
        // vstrResize leaves the old string intact when it raises, so the guard has to own it
        // during the call and then switch to the result.
        targetGuard.reset(owned);
        target = vstrResize(owned, total);
        targetGuard.release();  // resized into `target`
        targetGuard.reset(target);
      }
      first = kept;
    }
  }
  // Reached with an empty guard when the first scribe does not own a string, or owns a null one;
  // all the scribes are then written from the start of the target.
  if (!targetGuard) {
    bool aliased = false;
    for (size_t i = 0; i < count; i++) {
      vscribe *s = gathered.items[i];
      if (!s) continue;
      total = checkedAdd(total, vscribeLength(s) * characterSizeOf(s));
      if (inBlock(reuse, s->data) || inBlock(reuse, s->aux)) aliased = true;
    }
    target = prepareTarget(reuse, total, aliased, &inPlace);
    if (!inPlace) targetGuard.reset(target);
  }
  char *cursor = target + first;
  char *limit = target + total;
  for (size_t i = 0; i < count; i++) {
    vscribe *s = gathered.items[i];
    if (!s) continue;
    // Cleared before the read, because reading consumes the scribe even when it raises, and the
    // destructor would otherwise destroy it a second time.
    gathered.items[i] = nullptr;
    // The bound is in characters: 10 bytes left and 4-byte characters give 2. It keeps a scribe
    // from writing past the total.
    size_t room = static_cast<size_t>(limit - cursor) / characterSizeOf(s);
    cursor = static_cast<char *>(vscribeCopyOutBounded(s, cursor, room));
  }
  target = settle(target, static_cast<size_t>(cursor - target));
  targetGuard.release();
  if (!inPlace) vstrDestroy(reuse);
  return target;
}

vstr *vstrAppendScribe(vstr *string, vscribe *scribe) {
  if (!string) return vstrFromScribe(scribe, nullptr);
  vscribeGuard scribeGuard(scribe);
  size_t kept = textLength(string, vstrMAX_LENGTH);
  size_t characters = scribe ? vscribeLength(scribe) : 0;
  size_t characterSize = scribe ? characterSizeOf(scribe) : 1;
  if (characters > vstrMAX_LENGTH / characterSize)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "string too long", vexEND);
  size_t total = checkedAdd(kept, characters * characterSize);
  // A scribe over the string's own text must be read before the string
  // moves or is overwritten.
  bool aliased = scribe && (inBlock(string, scribe->data) || inBlock(string, scribe->aux));
  // The text is copied to a fresh string and the old one freed last, since the scribe reads from
  // it until the copy is done.
  if (aliased) {
    vstr *fresh = vstrCreate(total);
    vstrGuard freshGuard(fresh);
    memcpy(fresh, string, kept);
    char *end = static_cast<char *>(vscribeCopyOutBounded(scribeGuard.release(), fresh + kept, characters));
    fresh = settle(fresh, static_cast<size_t>(end - fresh));
    freshGuard.release();
    vstrDestroy(string);
    return fresh;
  }
  // If growing raises, the string is unchanged and the guard still consumes the scribe, which has
  // not been read yet.
  string = vstrResize(string, total);
  char *end = static_cast<char *>(vscribeCopyOutBounded(scribeGuard.release(), string + kept, characters));
  return settle(string, static_cast<size_t>(end - string));
}

vscribe *vstrScribe(vstr *string) {
  vscribe *scribe = vscribeCreate(&stringScribeOps);
  scribe->data = string;
  // This is the stored length; the scribe's own length and copy operations scan for a zero and may
  // report less.
  scribe->length = string ? vstrLength(string) : 0;
  scribe->flags = vscribeFLAG_OWNS_STRING;
  return scribe;
}

size_t vstrCountInPool(int index) {
  if (index < 0 || index >= vstrPOOL_COUNT || !poolsMade) return 0;
  return vpoolCountInUse(&stringPools[index]);
}

// ---- zero-terminated text --------------------------------------------------

char *vcharCopyString(const char *source, char *destination) {
  size_t n = strlen(source);
  // The extra byte carries the zero, and memmove allows source and destination to overlap.
  memmove(destination, source, n + 1);
  return destination + n;
}

char *vcharCopyStringBounded(const char *source, char *destination, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (!source[i]) return destination + i;
  }
  return destination + n;
}

void *vcharCopyBytes(const void *source, size_t n, void *destination) {
  // With n = 0 neither pointer is used, so both may be null.
  if (n) memmove(destination, source, n);
  return static_cast<char *>(destination) + n;
}

void *vcharCopyBytesBounded(const void *source, size_t sourceLength, void *destination, size_t room) {
  return vcharCopyBytes(source, sourceLength < room ? sourceLength : room, destination);
}

char *vcharCopyScribe(vscribe *scribe, char *buffer) {
  char *end = static_cast<char *>(vscribeCopyOut(scribe, buffer));
  *end = 0;
  return end;
}

char *vcharAppendScribe(char *text, vscribe *scribe) { return vcharCopyScribe(scribe, text + strlen(text)); }

void *vcharCopyScribeTerminated(vscribe *scribe, void *buffer) {
  // Read before the copy, which consumes the scribe. The same order is kept in
  // vcharCopyScribeBounded and vcharStringFromScribe.
  size_t characterSize = scribe ? characterSizeOf(scribe) : 1;
  char *end = static_cast<char *>(vscribeCopyOut(scribe, buffer));
  memset(end, 0, characterSize);
  return end;
}

void *vcharCopyScribeBounded(vscribe *scribe, void *buffer, size_t room) {
  size_t characterSize = scribe ? characterSizeOf(scribe) : 1;
  // Only whole characters are copied. With room 7 and 4-byte characters one is written, and the 3
  // bytes left are zeroed; with room 8 two fit and no zero follows.
  char *end = static_cast<char *>(vscribeCopyOutBounded(scribe, buffer, room / characterSize));
  size_t left = room - static_cast<size_t>(end - static_cast<char *>(buffer));
  if (left) memset(end, 0, left < characterSize ? left : characterSize);
  return end;
}

void *vcharStringFromScribe(vscribe *scribe) {
  vscribeGuard scribeGuard(scribe);
  size_t characters = scribe ? vscribeLength(scribe) : 0;
  size_t characterSize = scribe ? characterSizeOf(scribe) : 1;
  // Leaves space for the extra terminating character, so (characters + 1) * characterSize cannot
  // wrap.
  if (characters >= SIZE_MAX / characterSize - 1)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "string too long", vexEND);
  char *buffer = static_cast<char *>(vmemAlloc((characters + 1) * characterSize));
  char *end;
  try {
    end = static_cast<char *>(vscribeCopyOutBounded(scribeGuard.release(), buffer, characters));
  } catch (...) {
    vmemFree(buffer);
    throw;
  }
  // Written behind the last character actually produced, which may be earlier than the length
  // announced.
  memset(end, 0, characterSize);
  return buffer;
}

void vcharFreeString(void *string) {
  if (string) vmemFree(string);
}

char *vcharDuplicate(const char *text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  char *copy = static_cast<char *>(vmemAlloc(n + 1));
  memcpy(copy, text, n + 1);
  return copy;
}

size_t vcharLengthBounded(const char *text, size_t n) { return text ? strnlen(text, n) : 0; }

int vcharCompareFoldedBounded(const char *a, const char *b, size_t n) {
  const unsigned char *lower = vcharGetLowerTable();
  const unsigned char *strip = vcharGetAccentStripTable();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(a ? a : "");
  const unsigned char *q = reinterpret_cast<const unsigned char *>(b ? b : "");
  for (size_t i = 0; i < n; i++) {
    int x = strip[lower[p[i]]];
    int y = strip[lower[q[i]]];
    if (x != y) return x - y;
    // Tested after the comparison, so a shorter text is first compared by its zero against the
    // other's next byte. Stopping here keeps the loop from reading past either terminator.
    if (!p[i] || !q[i]) break;
  }
  return 0;
}

int vcharCompareFolded(const char *a, const char *b) { return vcharCompareFoldedBounded(a, b, SIZE_MAX); }

const char *vcharFindByte(const char *bytes, size_t count, int byte) {
  if (!bytes || !count) return nullptr;
  // The mask makes a negative value from a signed char work: -1 searches for byte 255.
  return static_cast<const char *>(memchr(bytes, byte & 0xFF, count));
}

// ---- printing ----------------------------------------------------------------

namespace {

vdebugStream *orOutput(vdebugStream *stream) { return stream ? stream : vdebugGetOutputStream(); }

// Prints a run of bytes as they are, in pieces that "%.*s" can take.
void printRun(const char *characters, size_t count, vdebugStream *stream) {
  while (count) {
    // A "%.*s" precision is an int, so a longer run is printed in several pieces.
    size_t piece = count < static_cast<size_t>(INT_MAX) ? count : static_cast<size_t>(INT_MAX);
    vdebugFprintf(stream, "%.*s", static_cast<int>(piece), characters);
    characters += piece;
    count -= piece;
  }
}

// For a scribe whose characters lie in memory: where they are and how many.
bool residentRun(const vscribe *scribe, const char **characters, size_t *count) {
  // On false the outputs are not set, and the caller has to read the scribe out. On true the count
  // comes from the scribe's length if it is sized, from a scan within the stored length if it owns
  // a string, and from strlen otherwise.
  if (!scribe || !(scribe->flags & vscribeFLAGS_RESIDENT)) return false;
  const char *data = static_cast<const char *>(scribe->data);
  *characters = data;
  if (!data) {
    *count = 0;
  } else if (scribe->flags & (vscribeFLAG_SIZED | vscribeFLAG_SIZED_LITERAL)) {
    *count = scribe->length;
  } else if (scribe->flags & vscribeFLAG_OWNS_STRING) {
    *count = textLength(data, vstrMAX_LENGTH);
  } else {
    *count = strlen(data);
  }
  return true;
}

constexpr size_t kPrintBuffer = 256;

}  // namespace

void vcharPrintString(const char *text, vdebugStream *stream) {
  stream = orOutput(stream);
  if (!text) {
    vdebugFputs("<null>", stream);
    return;
  }
  vcharPrintScribeInternal(vcharScribeToHost(text), stream);
}

void vcharPrintSized(const char *characters, size_t count, vdebugStream *stream) {
  stream = orOutput(stream);
  if (!characters) {
    // A null pointer with count 0 is an empty run and prints nothing.
    if (count) vdebugFputs("<null>", stream);
    return;
  }
  vcharPrintScribeInternal(vcharScribeToHostSized(characters, count), stream);
}

void vcharPrintScribe(vscribe *scribe, vdebugStream *stream) {
  vscribeGuard scribeGuard(scribe);
  stream = orOutput(stream);
  if (!scribe) return;
  if (scribe->characterSize != 1)
    _vexGenerate(&vexArgClass, vexSetMessage, "scribe characters wider than a byte", vexEND);
  const char *characters;
  size_t count;
  if (residentRun(scribe, &characters, &count)) {
    // The second scribe refers to the first one's characters, so the first must outlive this call
    // and is not released from its guard.
    vcharPrintScribeInternal(vcharScribeToHostSized(characters, count), stream);
    return;  // the guard destroys the scribe after its characters were used
  }
  size_t length = vscribeLength(scribe);
  if (length < kPrintBuffer) {
    char buffer[kPrintBuffer];
    char *end = static_cast<char *>(vscribeCopyOutBounded(scribeGuard.release(), buffer, length));
    vcharPrintScribeInternal(vcharScribeToHostSized(buffer, static_cast<size_t>(end - buffer)), stream);
    return;
  }
  vstr *text = vstrFromScribe(scribeGuard.release(), nullptr);
  // Keeps the string alive while the converting scribe reads it, and frees it afterwards or on an
  // exception.
  vstrGuard textGuard(text);
  vcharPrintScribeInternal(vcharScribeToHostSized(text, vstrLength(text)), stream);
}

void vcharPrintScribeInternal(vscribe *scribe, vdebugStream *stream) {
  vscribeGuard scribeGuard(scribe);
  stream = orOutput(stream);
  if (!scribe) return;
  const char *characters;
  size_t count;
  if (residentRun(scribe, &characters, &count)) {
    printRun(characters, count, stream);
    return;
  }
  size_t bytes = vscribeByteLength(scribe);
  if (bytes < kPrintBuffer) {
    char buffer[kPrintBuffer];
    // The bound is in characters, not bytes: 2-byte characters give 128, which fills the buffer at
    // most.
    size_t fits = kPrintBuffer / characterSizeOf(scribe);
    char *end = static_cast<char *>(vscribeCopyOutBounded(scribeGuard.release(), buffer, fits));
    printRun(buffer, static_cast<size_t>(end - buffer), stream);
    return;
  }
  // A heap copy: its characters end at the terminator written after the
  // last one actually produced.
  char *copy = static_cast<char *>(vcharStringFromScribe(scribeGuard.release()));
  vguard<char, vcharFreeString> copyGuard(copy);
  // Bounded by the byte length measured before the copy; if fewer characters came, the terminator
  // ends the run earlier.
  printRun(copy, strnlen(copy, bytes), stream);
}
