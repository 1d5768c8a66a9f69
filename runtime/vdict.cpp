// Hash dictionaries: linear probing over prime-sized tables, removal by
// backward shift.
#include "runtime/vdict.h"

#include <cstring>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vprime.h"

namespace {

constexpr uint32_t kSmallSlots = 11;
constexpr uint16_t kDefaultLoadDivisor = 4;

struct DictData {
  vpool *records;
  vpool *smallKeys;    // 11-word key arrays
  vpool *smallValues;  // 11-word value arrays
};

// The pools are process-wide: a dictionary may be made while one module is
// current and freed, or still used, after another was shut down (the class
// registries are), so its arrays must not come from a module's pools.
DictData dictData;

DictData *getDicts(void) {
  if (!dictData.smallValues) {
    if (!dictData.records) dictData.records = vpoolCreate(sizeof(vdict));
    if (!dictData.smallKeys) dictData.smallKeys = vpoolCreate(kSmallSlots * sizeof(void *));
    dictData.smallValues = vpoolCreate(kSmallSlots * sizeof(void *));
  }
  return &dictData;
}

[[noreturn]] void raiseNullKey(void) {
  _vexGenerate(&vexArgNullClass, vexSetMessage, "null dictionary key", vexEND);
}

void checkDict(const vdict *dict) {
  if (!dict || !dict->keys) _vexGenerate(&vexArgNullClass, vexSetMessage, "null dictionary", vexEND);
}

// The free-slot reserve for a table of `slotCount` slots. A divisor of 1
// would ask for more free slots than the table has, so that every insertion
// doubled the table; it counts as 2.
uint32_t minimumFreeFor(uint32_t slotCount, uint16_t divisor) {
  return slotCount / (divisor < 2 ? 2 : divisor) + 1;
}

inline uint32_t homeOf(const vdict *dict, const void *key) {
  return (uint32_t)(dict->hash(key) % dict->slotCount);
}

inline uint32_t nextSlot(const vdict *dict, uint32_t index) {
  return index + 1 == dict->slotCount ? 0 : index + 1;
}

// How far the slot `index` lies after `home`, wrapping.
inline uint32_t distanceFrom(const vdict *dict, uint32_t home, uint32_t index) {
  return index >= home ? index - home : index + dict->slotCount - home;
}

// The furthest any key may sit from its home slot.
inline uint32_t boundOf(const vdict *dict) {
  return dict->maxDistance == vdictNO_BOUND ? dict->slotCount : dict->maxDistance;
}

// Notes that a key sits `distance` slots after its home.
inline void noteDistance(vdict *dict, uint32_t distance) {
  if (distance > dict->maxDistance) dict->maxDistance = distance >= vdictNO_BOUND ? vdictNO_BOUND : (uint16_t)distance;
}

// The slot holding `key`, or the empty slot where the probe ended; UINT32_MAX
// when the key is absent and no slot is empty (a table whose growth failed).
uint32_t probe(const vdict *dict, const void *key) {
  uint32_t index = homeOf(dict, key);
  for (uint32_t probes = 0; probes < dict->slotCount; probes++) {
    const void *stored = dict->keys[index];
    if (!stored || stored == key) return index;
    index = nextSlot(dict, index);
  }
  return UINT32_MAX;
}

struct Arrays {
  const void **keys;
  const void **values;
};

// Cleared arrays of `count` slots, from the pools when count is 11.
Arrays allocArrays(uint32_t count) {
  Arrays arrays{};
  if (count == kSmallSlots) {
    DictData *data = getDicts();
    arrays.keys = (const void **)vpoolAlloc(data->smallKeys);
    vexWITH_HANDLING {
      arrays.values = (const void **)vpoolAlloc(data->smallValues);
    } vexON_EXCEPTION {
      vpoolFree(data->smallKeys, arrays.keys);
      vexRERAISE();
    } vexEND_HANDLING;
    memset(arrays.keys, 0, kSmallSlots * sizeof(void *));
    memset(arrays.values, 0, kSmallSlots * sizeof(void *));
  } else {
    arrays.keys = (const void **)vmemAllocZeroed((size_t)count * sizeof(void *));
    vexWITH_HANDLING {
      arrays.values = (const void **)vmemAllocZeroed((size_t)count * sizeof(void *));
    } vexON_EXCEPTION {
      vmemFree(arrays.keys);
      vexRERAISE();
    } vexEND_HANDLING;
  }
  return arrays;
}

void freeArrays(const void **keys, const void **values, uint32_t count) {
  if (!keys) return;
  if (count == kSmallSlots) {
    DictData *data = getDicts();
    vpoolFree(data->smallKeys, (void *)keys);
    vpoolFree(data->smallValues, (void *)values);
  } else {
    vmemFree((void *)keys);
    vmemFree((void *)values);
  }
}

// Re-places every entry in new arrays of exactly `count` slots.
void rebuild(vdict *dict, uint32_t count) {
  Arrays arrays = allocArrays(count);
  const void **oldKeys = dict->keys;
  const void **oldValues = dict->values;
  uint32_t oldCount = dict->slotCount;
  uint32_t used = oldKeys ? oldCount - dict->freeSlots : 0;
  dict->keys = arrays.keys;
  dict->values = arrays.values;
  dict->endKeys = arrays.keys + count;
  dict->slotCount = count;
  dict->freeSlots = count - used;
  dict->minimumFree = minimumFreeFor(count, dict->loadDivisor);
  dict->maxDistance = 0;
  for (uint32_t i = 0; oldKeys && i < oldCount; i++) {
    if (!oldKeys[i]) continue;
    uint32_t home = homeOf(dict, oldKeys[i]);
    uint32_t index = home;
    while (dict->keys[index]) index = nextSlot(dict, index);
    dict->keys[index] = oldKeys[i];
    dict->values[index] = oldValues[i];
    noteDistance(dict, distanceFrom(dict, home, index));
  }
  freeArrays(oldKeys, oldValues, oldCount);
}

uint32_t slotsFor(uint64_t n) {
  if (n < 12) return kSmallSlots;
  if (n > vprimeLARGEST)
    _vexGenerate(&vexMemoryAllocClass, vexSetMessage, "dictionary cannot grow further", vexEND);
  return vnameNextPrime((uint32_t)n);
}

void grow(vdict *dict) { rebuild(dict, slotsFor((uint64_t)dict->slotCount * 2)); }

void store(vdict *dict, const void *key, const void *value) {
  checkDict(dict);
  if (!key) raiseNullKey();
  uint32_t index = probe(dict, key);
  if (index == UINT32_MAX) {
    grow(dict);
    index = probe(dict, key);
  }
  if (!dict->keys[index]) {
    // Grow before a new key takes the slot that would leave too few free:
    // a growth that fails then leaves the dictionary as it was, and the
    // caller's exception means "not stored".
    if (dict->freeSlots - 1 < dict->minimumFree) {
      grow(dict);
      index = probe(dict, key);
    }
    dict->keys[index] = key;
    dict->freeSlots--;
    dict->values[index] = value;
    noteDistance(dict, distanceFrom(dict, homeOf(dict, key), index));
    return;
  }
  dict->values[index] = value;
}

// The slot of a present key, or UINT32_MAX: the probe gives up past the
// furthest distance a key sits from its home.
uint32_t find(const vdict *dict, const void *key) {
  checkDict(dict);
  if (!key) raiseNullKey();
  uint32_t index = homeOf(dict, key);
  uint32_t probes = boundOf(dict) + 1;
  if (probes > dict->slotCount) probes = dict->slotCount;
  for (; probes > 0; probes--) {
    const void *stored = dict->keys[index];
    if (stored == key) return index;
    if (!stored) break;
    index = nextSlot(dict, index);
  }
  return UINT32_MAX;
}

inline const void *floatWord(double value) {
  float single = (float)value;
  uint32_t bits;
  memcpy(&bits, &single, sizeof bits);
  return (const void *)(vuword)bits;
}

inline float wordFloat(const void *word) {
  uint32_t bits = (uint32_t)(vuword)word;
  float single;
  memcpy(&single, &bits, sizeof single);
  return single;
}

}  // namespace

vuword vdictHashPointer(const void *key) { return (vuword)key >> 2; }

vdict *vdictCreate(vdictHashFunc hash) {
  if (!hash) _vexGenerate(&vexArgNullClass, vexSetMessage, "null hash function", vexEND);
  DictData *data = getDicts();
  vdict *dict = (vdict *)vpoolAlloc(data->records);
  vexWITH_HANDLING {
    vdictInit(dict, hash);
  } vexON_EXCEPTION {
    vpoolFree(data->records, dict);
    vexRERAISE();
  } vexEND_HANDLING;
  return dict;
}

void vdictInit(vdict *dict, vdictHashFunc hash) {
  if (!dict || !hash) _vexGenerate(&vexArgNullClass, vexSetMessage, "null dictionary or hash function", vexEND);
  memset(dict, 0, sizeof *dict);
  dict->hash = hash;
  dict->loadDivisor = kDefaultLoadDivisor;
  rebuild(dict, kSmallSlots);
}

vdict *vdictClone(const vdict *dict) {
  checkDict(dict);
  DictData *data = getDicts();
  vdict *clone = (vdict *)vpoolAlloc(data->records);
  memset(clone, 0, sizeof *clone);
  vexWITH_HANDLING {
    vdictInitCopy(dict, clone);
  } vexON_EXCEPTION {
    if (clone->keys) freeArrays(clone->keys, clone->values, clone->slotCount);
    vpoolFree(data->records, clone);
    vexRERAISE();
  } vexEND_HANDLING;
  return clone;
}

void vdictInitCopy(const vdict *source, vdict *destination) {
  checkDict(source);
  if (!destination) _vexGenerate(&vexArgNullClass, vexSetMessage, "null dictionary", vexEND);
  vdictInit(destination, source->hash);
  if (source->slotCount != destination->slotCount) rebuild(destination, source->slotCount);
  destination->loadDivisor = source->loadDivisor;
  vdictAddAll(source, destination);
}

void vdictDestroy(vdict *dict) {
  checkDict(dict);
  freeArrays(dict->keys, dict->values, dict->slotCount);
  dict->keys = dict->values = dict->endKeys = nullptr;
  dict->slotCount = dict->freeSlots = dict->minimumFree = 0;
  DictData *data = getDicts();
  if (vpoolIsAllocated(data->records, dict)) vpoolFree(data->records, dict);
}

void vdictSet(vdict *dict, const void *key, const void *value) { store(dict, key, value); }

void vdictSetInteger(vdict *dict, const void *key, int value) { store(dict, key, (const void *)(vword)value); }

void vdictSetFloat(vdict *dict, const void *key, double value) { store(dict, key, floatWord(value)); }

const void *vdictGet(const vdict *dict, const void *key) {
  uint32_t index = find(dict, key);
  return index == UINT32_MAX ? nullptr : dict->values[index];
}

int vdictGetInteger(const vdict *dict, const void *key) {
  uint32_t index = find(dict, key);
  return index == UINT32_MAX ? vdictABSENT_INTEGER : (int)(vword)dict->values[index];
}

float vdictGetFloat(const vdict *dict, const void *key) {
  uint32_t index = find(dict, key);
  return index == UINT32_MAX ? vdictABSENT_FLOAT : wordFloat(dict->values[index]);
}

int vdictContains(const vdict *dict, const void *key) { return find(dict, key) != UINT32_MAX; }

void vdictRemove(vdict *dict, const void *key) {
  uint32_t p = find(dict, key);
  if (p == UINT32_MAX) _vexGenerate(&vexArgClass, vexSetMessage, "key not in dictionary", vexEND);
  // Shift back every later entry of the cluster that may live at p: an entry
  // at q whose home r lies cyclically in (p, q] must stay. Once q lies
  // further after p than any key sits from its home, every entry from there
  // on stays.
  uint32_t q = p;
  const uint32_t bound = boundOf(dict);
  for (uint32_t steps = 1; steps < dict->slotCount; steps++) {
    q = nextSlot(dict, q);
    if (distanceFrom(dict, p, q) > bound) break;
    const void *moving = dict->keys[q];
    if (!moving) break;
    uint32_t r = homeOf(dict, moving);
    bool stays = p <= q ? (p < r && r <= q) : (p < r || r <= q);
    if (stays) continue;
    dict->keys[p] = moving;
    dict->values[p] = dict->values[q];
    p = q;
  }
  dict->keys[p] = nullptr;
  dict->values[p] = nullptr;
  dict->freeSlots++;
}

void vdictAddAll(const vdict *source, vdict *destination) {
  checkDict(source);
  checkDict(destination);
  if (source == destination) return;
  for (uint32_t i = 0; i < source->slotCount; i++)
    if (source->keys[i]) store(destination, source->keys[i], source->values[i]);
}

void vdictResize(vdict *dict, uint32_t n) {
  checkDict(dict);
  uint32_t count = slotsFor(n);
  if (count <= vdictCount(dict))
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "dictionary size below its entry count", vexEND);
  rebuild(dict, count);
}

void vdictSetLoadDivisor(vdict *dict, unsigned divisor) {
  checkDict(dict);
  if (divisor == 0 || divisor > UINT16_MAX)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "load divisor out of range", vexEND);
  dict->loadDivisor = (uint16_t)divisor;
}

void vdictInitIterator(vdictIterator *iterator, const vdict *dict) {
  iterator->dict = dict;
  iterator->slot = nullptr;
}

int vdictNext(vdictIterator *iterator) {
  const vdict *dict = iterator->dict;
  const void **slot = iterator->slot ? iterator->slot + 1 : dict->keys;
  for (; slot < dict->endKeys; slot++) {
    if (*slot) {
      iterator->slot = slot;
      return 1;
    }
  }
  iterator->slot = dict->endKeys - 1;
  return 0;
}

int vdictIteratorInteger(const vdictIterator *iterator) { return (int)(vword)vdictIteratorValue(iterator); }

float vdictIteratorFloat(const vdictIterator *iterator) { return wordFloat(vdictIteratorValue(iterator)); }
