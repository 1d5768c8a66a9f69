// Hash dictionaries from word keys to word values.
//
// One open-addressing table with linear probing; each dictionary carries
// its own hash function (vnameHash for names, vdictHashPointer for
// pointers). Slot counts are primes; a table starts with 11 slots taken from
// pools and grows to the prime not below twice its size when its free slots
// fall below slotCount / loadDivisor + 1. Removal shifts the following
// entries back instead of leaving tombstones. A null key is never valid; an
// absent key reads as 0 (or as a marker for the integer and float readers).
// A dictionary owns its arrays, never its keys or values.
//
// Each dictionary records how far any key may sit from its home slot, so
// that a lookup gives up, and a removal stops shifting, past that distance:
// no key beyond it can be the one looked for or move back. Keys with close
// hashes (sequential pointers) make long runs of occupied slots in which
// every key sits at or near its home; without the bound each removal would
// walk the whole run. Where every key goes is as without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vguard.h"
#include "runtime/vport.h"

typedef vuword (*vdictHashFunc)(const void *key);

typedef struct vdict {
  vdictHashFunc hash;
  uint32_t slotCount;    // 11, or a prime from vnameNextPrime
  uint16_t loadDivisor;  // default 4
  uint16_t maxDistance;  // no key sits further from its home slot (exact after a
                         // rebuild, an upper bound after removals); vdictNO_BOUND
                         // when that may be more than it can hold
  uint32_t freeSlots;    // slots without a key
  uint32_t minimumFree;  // slotCount / loadDivisor + 1, set when the arrays are allocated
  const void **keys;     // slotCount keys; null = empty
  const void **endKeys;  // the address after the last key slot
  const void **values;   // a value lives at its key's index
} vdict;

// Visits the occupied slots in slot order (not insertion order). Invalid
// once the dictionary is resized.
typedef struct vdictIterator {
  const vdict *dict;
  const void **slot;  // the current key slot; before the first at the start
} vdictIterator;

inline constexpr uint16_t vdictNO_BOUND = UINT16_MAX;

// The value vdictGetInteger answers for an absent key.
inline constexpr int vdictABSENT_INTEGER = INT32_MIN;
// The value vdictGetFloat answers for an absent key: the smallest normal
// single-precision value.
inline constexpr float vdictABSENT_FLOAT = 1.17549435e-38f;

// The hash of pointer keys: the address shifted right by 2.
vuword vdictHashPointer(const void *key);

vdict *vdictCreate(vdictHashFunc hash);
// Load divisor 4, 11 slots, every key empty. A null hash raises
// Arg/Null.
void vdictInit(vdict *dict, vdictHashFunc hash);
vdict *vdictClone(const vdict *dict);
// Makes `destination` a copy of `source`: same hash, slot count and load
// divisor, every entry.
void vdictInitCopy(const vdict *source, vdict *destination);
// Frees the arrays, and the record when it came from vdictCreate or vdictClone.
void vdictDestroy(vdict *dict);
// Holds a dictionary, destroying it on every exit unless released.
using vdictGuard = vguard<vdict, vdictDestroy>;

// Inserts or replaces. A null key raises Arg/Null.
void vdictSet(vdict *dict, const void *key, const void *value);
void vdictSetInteger(vdict *dict, const void *key, int value);
// Stores the value as a single-precision float.
void vdictSetFloat(vdict *dict, const void *key, double value);

// The value, or 0 when absent. A null key raises Arg/Null.
const void *vdictGet(const vdict *dict, const void *key);
// The value, or vdictABSENT_INTEGER when absent.
int vdictGetInteger(const vdict *dict, const void *key);
// The value, or vdictABSENT_FLOAT when absent.
float vdictGetFloat(const vdict *dict, const void *key);
// 1 when the key is present (whatever its value).
int vdictContains(const vdict *dict, const void *key);

// Removes the key and its value. A null key raises Arg/Null, an absent key Arg.
void vdictRemove(vdict *dict, const void *key);
// Inserts every entry of `source` into `destination`, replacing equal keys.
void vdictAddAll(const vdict *source, vdict *destination);
// Re-places every entry in new arrays of 11 slots (n below 12) or of the
// prime not below n. An n too small for the entries (or above the largest
// prime) raises Arg/Range.
void vdictResize(vdict *dict, uint32_t n);
// Stores the divisor (0 raises Arg/Range); it takes effect when the arrays
// are next allocated.
void vdictSetLoadDivisor(vdict *dict, unsigned divisor);

inline uint32_t vdictCount(const vdict *dict) { return dict->slotCount - dict->freeSlots; }

void vdictInitIterator(vdictIterator *iterator, const vdict *dict);
// 1 with the iterator at the next occupied slot, 0 when all were visited.
int vdictNext(vdictIterator *iterator);
inline const void *vdictIteratorKey(const vdictIterator *iterator) { return *iterator->slot; }
inline const void *vdictIteratorValue(const vdictIterator *iterator) {
  return iterator->dict->values[iterator->slot - iterator->dict->keys];
}
int vdictIteratorInteger(const vdictIterator *iterator);
float vdictIteratorFloat(const vdictIterator *iterator);
