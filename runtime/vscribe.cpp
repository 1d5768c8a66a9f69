// Scribes: the record pool, the text, literal and repeat kinds, compounds and
// the generic readers.
#include "runtime/vscribe.h"

#include <cstdarg>
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vscribe_testing.h"

namespace {

// A compound keeps up to this many parts in an element of the part-list pool.
constexpr size_t kPooledParts = 6;

// Process-wide pools, made on first use and never freed: scribes cross
// module boundaries freely, so they cannot live in one module's data.
vpool scribePool;
vpool partListPool;
bool poolsMade;

void makePools() {
  if (poolsMade) return;
  vpoolInit(&scribePool, sizeof(vscribe));
  vpoolInit(&partListPool, kPooledParts * sizeof(vscribe *));
  poolsMade = true;
}

void releaseRecord(vscribe *scribe) {
  if (scribe->ops->destroy) scribe->ops->destroy(scribe);
  vpoolFree(&scribePool, scribe);
}

// ---- zero-terminated text and literals -------------------------------------

const vscribeOps textOps = {vscribeTextCopy, vscribeTextLength, nullptr, 1};
const vscribeOps literalOps = {vscribeTextCopy, vscribeTextLength, nullptr, 1};

// ---- sized text and sized literals ---------------------------------------

void *sizedCopy(vscribe *scribe, void *destination, size_t maximum) {
  size_t n = scribe->length < maximum ? scribe->length : maximum;
  if (n) memcpy(destination, scribe->data, n);
  return static_cast<char *>(destination) + n;
}

size_t sizedLength(vscribe *scribe, size_t maximum) {
  return scribe->length < maximum ? scribe->length : maximum;
}

const vscribeOps sizedOps = {sizedCopy, sizedLength, nullptr, 1};
const vscribeOps sizedLiteralOps = {sizedCopy, sizedLength, nullptr, 1};

// ---- one character repeated ------------------------------------------------

void *repeatCopy(vscribe *scribe, void *destination, size_t maximum) {
  size_t n = scribe->length < maximum ? scribe->length : maximum;
  if (n) memset(destination, static_cast<int>(reinterpret_cast<uintptr_t>(scribe->data)), n);
  return static_cast<char *>(destination) + n;
}

const vscribeOps repeatOps = {repeatCopy, sizedLength, nullptr, 1};

// ---- compounds ---------------------------------------------------------------
// data: the part list; length: the number of parts. A list of up to six
// parts is an element of the part-list pool (a compound never grows one past
// six in place), a longer one a heap array of exactly that many.

void freePartList(vscribe **parts, size_t count) {
  if (!parts) return;
  if (count <= kPooledParts)
    vpoolFree(&partListPool, parts);
  else
    vmemFree(parts);
}

// Owns a part list taken out of a compound: destroys the parts not yet read
// and frees the list, also when a part's reading raises.
struct PartListGuard {
  vscribe **parts;
  size_t count;
  ~PartListGuard() {
    if (!parts) return;  // taken by vscribeTakeData, or already read
    for (size_t i = 0; i < count; i++) vscribeDestroy(parts[i]);
    freePartList(parts, count);
  }
};

void *compoundCopy(vscribe *scribe, void *destination, size_t maximum) {
  // The compound forgets its parts first: from here on they are this read's.
  PartListGuard list{static_cast<vscribe **>(scribe->data), scribe->length};
  scribe->data = nullptr;
  scribe->length = 0;
  char *cursor = static_cast<char *>(destination);
  size_t allowance = maximum;
  size_t characterSize = scribe->characterSize ? scribe->characterSize : 1;
  for (size_t i = 0; i < list.count; i++) {
    vscribe *part = list.parts[i];
    list.parts[i] = nullptr;
    if (!part) continue;
    char *after = static_cast<char *>(vscribeCopyOutBounded(part, cursor, allowance));
    if (maximum != vscribeNO_BOUND) {
      size_t written = static_cast<size_t>(after - cursor) / characterSize;
      allowance = written < allowance ? allowance - written : 0;
    }
    cursor = after;
  }
  return cursor;
}

size_t compoundLength(vscribe *scribe, size_t maximum) {
  vscribe **parts = static_cast<vscribe **>(scribe->data);
  if (!parts) return 0;
  size_t total = 0;
  for (size_t i = 0; i < scribe->length; i++) {
    vscribe *part = parts[i];
    if (!part) continue;
    if (maximum == vscribeNO_BOUND) {
      total += part->ops->length(part, vscribeNO_BOUND);
    } else {
      if (total >= maximum) break;
      total += part->ops->length(part, maximum - total);
    }
  }
  return maximum != vscribeNO_BOUND && total > maximum ? maximum : total;
}

void compoundDestroy(vscribe *scribe) {
  PartListGuard list{static_cast<vscribe **>(scribe->data), scribe->length};
  scribe->data = nullptr;
  scribe->length = 0;
}

const vscribeOps compoundOps = {compoundCopy, compoundLength, compoundDestroy, 1};

// Destroys the scribes of an array on scope exit unless released.
struct ScribeArrayGuard {
  vscribe **scribes;
  size_t count;
  ~ScribeArrayGuard() {
    if (!scribes) return;
    for (size_t i = 0; i < count; i++) vscribeDestroy(scribes[i]);
  }
};

// A compound of `count` non-null parts. With `consume` the parts are
// destroyed when making the compound fails; without it they stay the
// caller's.
vscribe *makeCompound(vscribe **parts, size_t count, bool consume) {
  ScribeArrayGuard partsGuard{consume ? parts : nullptr, count};
  for (size_t i = 1; i < count; i++) {
    if (parts[i]->characterSize != parts[0]->characterSize)
      _vexGenerate(&vexArgClass, vexSetMessage, "scribes of different character sizes", vexEND);
  }
  vscribe *compound = vscribeCreate(&compoundOps);
  vscribeGuard compoundGuard(compound);
  vscribe **list;
  if (count <= kPooledParts) {
    list = static_cast<vscribe **>(vpoolAlloc(&partListPool));
  } else {
    if (count > SIZE_MAX / sizeof(vscribe *))
      _vexGenerate(&vexArgRangeClass, vexSetMessage, "too many scribes", vexEND);
    list = static_cast<vscribe **>(vmemAlloc(count * sizeof(vscribe *)));
  }
  for (size_t i = 0; i < count; i++) list[i] = parts[i];
  compound->data = list;
  compound->length = count;
  compound->characterSize = count ? parts[0]->characterSize : 1;
  partsGuard.scribes = nullptr;
  return compoundGuard.release();
}

}  // namespace

// ---- makers ------------------------------------------------------------------

vscribe *vscribeCreate(const vscribeOps *ops) {
  if (!ops) _vexGenerate(&vexArgNullClass, vexSetMessage, "null scribe operations", vexEND);
  makePools();
  vscribe *scribe = static_cast<vscribe *>(vpoolAlloc(&scribePool));
  scribe->ops = ops;
  scribe->data = nullptr;
  scribe->aux = nullptr;
  scribe->length = 0;
  scribe->characterSize = static_cast<uint16_t>(ops->characterSize);
  scribe->flags = 0;
  return scribe;
}

void *vscribeTextCopy(vscribe *scribe, void *destination, size_t maximum) {
  const char *text = static_cast<const char *>(scribe->data);
  size_t n = text ? strnlen(text, maximum) : 0;
  if (n) memcpy(destination, text, n);
  return static_cast<char *>(destination) + n;
}

size_t vscribeTextLength(vscribe *scribe, size_t maximum) {
  const char *text = static_cast<const char *>(scribe->data);
  return text ? strnlen(text, maximum) : 0;
}

vscribe *vscribeString(const char *text) {
  vscribe *scribe = vscribeCreate(&textOps);
  scribe->data = const_cast<char *>(text);
  scribe->flags = vscribeFLAG_STRING;
  return scribe;
}

vscribe *vscribeSized(const char *address, size_t count) {
  vscribe *scribe = vscribeCreate(&sizedOps);
  scribe->data = const_cast<char *>(address);
  scribe->length = address ? count : 0;
  scribe->flags = vscribeFLAG_SIZED;
  return scribe;
}

vscribe *vscribeLiteral(const char *text) {
  vscribe *scribe = vscribeCreate(&literalOps);
  scribe->data = const_cast<char *>(text);
  scribe->flags = vscribeFLAG_LITERAL;
  return scribe;
}

vscribe *vscribeSizedLiteral(const char *address, size_t count) {
  vscribe *scribe = vscribeCreate(&sizedLiteralOps);
  scribe->data = const_cast<char *>(address);
  scribe->length = address ? count : 0;
  scribe->flags = vscribeFLAG_SIZED_LITERAL;
  return scribe;
}

vscribe *vscribeRepeat(int character, size_t count) {
  vscribe *scribe = vscribeCreate(&repeatOps);
  scribe->data = reinterpret_cast<void *>(static_cast<uintptr_t>(character & 0xFF));
  scribe->length = count;
  return scribe;
}

namespace {

// A list of scribes gathered from the caller's arguments: on the stack for
// short lists, on the heap otherwise.
struct GatheredScribes {
  vscribe *local[16];
  vscribe **items = local;
  GatheredScribes() = default;
  GatheredScribes(const GatheredScribes &) = delete;
  GatheredScribes &operator=(const GatheredScribes &) = delete;
  ~GatheredScribes() {
    if (items != local) vmemFree(items);
  }
  // Room for `count` scribes; raises when the heap refuses.
  void reserve(size_t count) {
    if (count <= 16) return;
    if (count > SIZE_MAX / sizeof(vscribe *))
      _vexGenerate(&vexArgRangeClass, vexSetMessage, "too many scribes", vexEND);
    items = static_cast<vscribe **>(vmemAlloc(count * sizeof(vscribe *)));
  }
};

}  // namespace

vscribe *vscribeCatenate(vscribe *first, ...) {
  va_list arguments;
  va_start(arguments, first);
  size_t count = 0;
  {
    va_list counting;
    va_copy(counting, arguments);
    for (vscribe *s = first; s; s = va_arg(counting, vscribe *)) count++;
    va_end(counting);
  }
  GatheredScribes gathered;
  try {
    gathered.reserve(count);
  } catch (...) {
    // Every listed scribe is consumed, also when no list could be made.
    for (vscribe *s = first; s; s = va_arg(arguments, vscribe *)) vscribeDestroy(s);
    va_end(arguments);
    throw;
  }
  size_t i = 0;
  for (vscribe *s = first; s; s = va_arg(arguments, vscribe *)) gathered.items[i++] = s;
  va_end(arguments);
  return makeCompound(gathered.items, count, true);
}

vscribe *vscribeCatenateList(vscribe *first, vscribe **rest) {
  size_t restCount = 0;
  if (rest)
    while (rest[restCount]) restCount++;
  size_t count = restCount + (first ? 1 : 0);
  GatheredScribes gathered;
  try {
    gathered.reserve(count);
  } catch (...) {
    vscribeDestroy(first);
    for (size_t i = 0; i < restCount; i++) vscribeDestroy(rest[i]);
    throw;
  }
  size_t i = 0;
  if (first) gathered.items[i++] = first;
  for (size_t k = 0; k < restCount; k++) gathered.items[i++] = rest[k];
  return makeCompound(gathered.items, count, true);
}

vscribe *vscribeAppend(vscribe *compound, vscribe *scribe) {
  if (!compound) return scribe;
  if (!scribe) return compound;
  bool ours = compound->ops == &compoundOps && compound->data;
  if (ours && compound->length == 0) {
    compound->characterSize = scribe->characterSize;
  } else if (compound->characterSize != scribe->characterSize) {
    _vexGenerate(&vexArgClass, vexSetMessage, "scribes of different character sizes", vexEND);
  }
  if (ours && compound->length < kPooledParts) {
    static_cast<vscribe **>(compound->data)[compound->length++] = scribe;
    return compound;
  }
  vscribe *pair[2] = {compound, scribe};
  return makeCompound(pair, 2, false);
}

// ---- operations --------------------------------------------------------------

void vscribeDestroy(vscribe *scribe) {
  if (!scribe) return;
  releaseRecord(scribe);
}

void *vscribeCopyOut(vscribe *scribe, void *buffer) {
  return vscribeCopyOutBounded(scribe, buffer, vscribeNO_BOUND);
}

void *vscribeCopyOutBounded(vscribe *scribe, void *buffer, size_t n) {
  if (!scribe) return buffer;
  vscribeGuard guard(scribe);
  void *end = scribe->ops->copy(scribe, buffer, n);
  releaseRecord(guard.release());
  return end;
}

void *vscribeTakeData(vscribe *scribe) {
  if (!scribe) return nullptr;
  void *data = scribe->data;
  scribe->data = nullptr;
  releaseRecord(scribe);
  return data;
}

size_t vscribeLength(vscribe *scribe) { return scribe ? scribe->ops->length(scribe, vscribeNO_BOUND) : 0; }

size_t vscribeLengthBounded(vscribe *scribe, size_t n) { return scribe ? scribe->ops->length(scribe, n) : 0; }

size_t vscribeByteLength(vscribe *scribe) {
  return scribe ? vscribeLength(scribe) * scribe->characterSize : 0;
}

size_t vscribeCountInUse(void) { return poolsMade ? vpoolCountInUse(&scribePool) : 0; }

size_t vscribeCountPartListsInUse(void) { return poolsMade ? vpoolCountInUse(&partListPool) : 0; }
