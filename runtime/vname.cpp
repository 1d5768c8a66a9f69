// Interned names: string tables, the global table and the predefined names.
#include "runtime/vname.h"

#include <cstring>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"

namespace {

constexpr uint32_t kInitialSlots = 17;
constexpr uint32_t kGlobalSlotsAtLeast = 306;
constexpr uint32_t kInitialBlockDescriptors = 8;
constexpr size_t kFirstBlockExtra = 512;

const char *const kPredefinedTexts[vnamePREDEFINED_COUNT] = {
#define vname_TEXT_ENTRY(id, text) text,
    vnamePREDEFINED_LIST(vname_TEXT_ENTRY)
#undef vname_TEXT_ENTRY
};

struct NameData {
  vpool *tablePool;
  vnameTable global;
  const vname *predefined[vnamePREDEFINED_COUNT];
};

// The global table lives for the whole process: names are compared by
// identity everywhere, whichever module is current, and are never freed.
NameData *nameData;

// ---- entries -------------------------------------------------------------------

inline uint32_t storedHash(const vname *name) {
  uint32_t hash;
  memcpy(&hash, name - sizeof(uint32_t), sizeof hash);
  return hash;
}

// Hash, characters, zero, padded to a multiple of 4.
inline size_t entrySize(size_t length) { return (sizeof(uint32_t) + length + 1 + 3) & ~(size_t)3; }

inline uint32_t minimumFreeFor(uint32_t slotCount) { return slotCount / 4 + 1; }

// The slots and their hashes share one block: `count` empty slots, then
// `count` hash words. Freeing the slots frees both.
const vname **allocSlots(uint32_t count) {
  return (const vname **)vmemAllocZeroed((size_t)count * (sizeof(const vname *) + sizeof(uint32_t)));
}

inline uint32_t *hashesOf(const vname **slots, uint32_t count) { return (uint32_t *)(slots + count); }

// Places a name with its hash in arrays that have an empty slot.
void place(const vname **slots, uint32_t *hashes, uint32_t slotCount, const vname *name, uint32_t hash) {
  uint32_t index = hash % slotCount;
  while (slots[index]) index = index + 1 == slotCount ? 0 : index + 1;
  slots[index] = name;
  hashes[index] = hash;
}

// Moves every entry into a table of the prime not below `atLeast` slots.
void rehash(vnameTable *table, uint64_t atLeast) {
  if (atLeast > vprimeLARGEST)
    _vexGenerate(&vexMemoryAllocClass, vexSetMessage, "string table cannot grow further", vexEND);
  uint32_t newCount = vnameNextPrime((uint32_t)atLeast);
  uint32_t used = table->slotCount - table->freeSlots;
  if (newCount <= used) newCount = vnameNextPrime(used + 1);
  const vname **slots = allocSlots(newCount);
  uint32_t *hashes = hashesOf(slots, newCount);
  for (uint32_t i = 0; i < table->slotCount; i++)
    if (table->slots[i]) place(slots, hashes, newCount, table->slots[i], table->slotHashes[i]);
  if (table->slots) vmemFree(table->slots);
  table->slots = slots;
  table->slotHashes = hashes;
  table->slotCount = newCount;
  table->freeSlots = newCount - used;
  table->minimumFree = minimumFreeFor(newCount);
}

// Room for an entry of `size` bytes in the table's storage.
char *reserveEntry(vnameTable *table, size_t size) {
  vnameBlock *current = table->blockCount ? &table->blocks[table->blockCount - 1] : nullptr;
  if (current && current->remaining >= size) return current->cursor;
  size_t blockSize;
  if (!current) {
    blockSize = size + kFirstBlockExtra;
  } else {
    size_t oldSize = (size_t)(current->cursor - current->start) + current->remaining;
    blockSize = size + oldSize + oldSize / 8;
  }
  if (table->blockCount == table->blockCapacity) {
    uint32_t capacity = table->blockCapacity ? table->blockCapacity * 2 : kInitialBlockDescriptors;
    table->blocks = (vnameBlock *)vmemRealloc(table->blocks, capacity * sizeof(vnameBlock));
    table->blockCapacity = capacity;
  }
  char *start = (char *)vmemAlloc(blockSize);
  vnameBlock *block = &table->blocks[table->blockCount++];
  block->start = block->cursor = start;
  block->remaining = blockSize;
  return start;
}

// Finds the text; when absent and `add` is set, stores it. Answers the name,
// or null when absent and not added.
const vname *lookup(vnameTable *table, const char *text, bool add) {
  size_t length = strlen(text);
  uint32_t hash = table->hash(text);
  uint32_t index = hash % table->slotCount;
  // At most slotCount probes: a table with no empty slot left (a growth that
  // failed earlier) still ends the search.
  for (uint32_t probes = 0; probes < table->slotCount; probes++) {
    const vname *name = table->slots[index];
    if (!name) break;
    if (table->slotHashes[index] == hash && strcmp(name, text) == 0) return name;
    index = index + 1 == table->slotCount ? 0 : index + 1;
  }
  if (!add) return nullptr;
  if (table->slots[index]) {
    // Full: grow first, then find the empty slot in the new array.
    rehash(table, (uint64_t)table->slotCount * 2);
    index = hash % table->slotCount;
    while (table->slots[index]) index = index + 1 == table->slotCount ? 0 : index + 1;
  }
  size_t size = entrySize(length);
  char *entry = reserveEntry(table, size);
  memcpy(entry, &hash, sizeof hash);
  memcpy(entry + sizeof hash, text, length);
  memset(entry + sizeof hash + length, 0, size - sizeof hash - length);
  vnameBlock *block = &table->blocks[table->blockCount - 1];
  block->cursor += size;
  block->remaining -= size;
  const vname *name = entry + sizeof hash;
  table->slots[index] = name;
  table->slotHashes[index] = hash;
  table->freeSlots--;
  if (table->freeSlots < table->minimumFree) rehash(table, (uint64_t)table->slotCount * 2);
  return name;
}

// The scribe's text, in place when it lies in memory up to a zero, else
// drained into `temporary`. Consumes the scribe (also on failure).
const vname *internScribe(vnameTable *table, vscribe *scribe, bool add) {
  if (!scribe) _vexGenerate(&vexArgNullClass, vexSetMessage, "null scribe", vexEND);
  vscribeGuard guard(scribe);
  if (scribe->characterSize != 1)
    _vexGenerate(&vexArgClass, vexSetMessage, "names are made of 8-bit characters", vexEND);
  if (scribe->flags & (vscribeFLAG_STRING | vscribeFLAG_LITERAL | vscribeFLAG_NAME))
    return lookup(table, scribe->data ? (const char *)scribe->data : "", add);
  size_t length = vscribeLength(scribe);
  vmemGuard<char> temporary((char *)vmemAlloc(length + 1));
  guard.release();
  char *end = (char *)vscribeCopyOutBounded(scribe, temporary.get(), length);
  *end = '\0';
  return lookup(table, temporary.get(), add);
}

// ---- the name scribe -------------------------------------------------------------

// A name is zero-terminated text in memory that the scribe does not own.
const vscribeOps kNameScribeOps = {vscribeTextCopy, vscribeTextLength, nullptr, 1};

// ---- the manager -------------------------------------------------------------------

void freeTableStorage(vnameTable *table) {
  for (uint32_t i = 0; i < table->blockCount; i++) vmemFree(table->blocks[i].start);
  if (table->blocks) vmemFree(table->blocks);
  if (table->slots) vmemFree(table->slots);
  table->blocks = nullptr;
  table->slots = nullptr;
  table->slotHashes = nullptr;
  table->blockCount = table->blockCapacity = 0;
  table->slotCount = table->freeSlots = table->minimumFree = 0;
}

NameData *getNames(void) {
  if (!nameData) {
    NameData *data = (NameData *)vmemAllocZeroed(sizeof(NameData));
    // Built completely before it is published; a start-up that fails part
    // way frees what it made, and the next call starts afresh.
    try {
      vnameNextPrime(0);  // starts the prime table
      data->tablePool = vpoolCreate(sizeof(vnameTable));
      vnameInitTable(&data->global, vnameHashString);
      rehash(&data->global, kGlobalSlotsAtLeast);
      for (int i = 0; i < vnamePREDEFINED_COUNT; i++)
        data->predefined[i] = lookup(&data->global, kPredefinedTexts[i], true);
    } catch (...) {
      freeTableStorage(&data->global);
      if (data->tablePool) vpoolDestroy(data->tablePool);
      vmemFree(data);
      throw;
    }
    nameData = data;
  }
  return nameData;
}

}  // namespace

// ---- the global table ------------------------------------------------------------------

namespace {

// The global table's lookup: a name scribe answers its own name at once;
// otherwise the text is looked up, and added when `add` is set.
const vname *lookupGlobal(vscribe *scribe, bool add) {
  if (scribe && (scribe->flags & vscribeFLAG_NAME) && scribe->data) {
    const vname *name = (const vname *)scribe->data;
    vscribeDestroy(scribe);
    return name;
  }
  NameData *data;
  {
    vscribeGuard guard(scribe);
    data = getNames();
    guard.release();
  }
  return internScribe(&data->global, scribe, add);
}

}  // namespace

const vname *vnameIntern(vscribe *scribe) { return lookupGlobal(scribe, true); }

const vname *vnameInternLiteral(const char *text) {
  if (!text) _vexGenerate(&vexArgNullClass, vexSetMessage, "null text", vexEND);
  return vnameIntern(vscribeLiteral(text));
}

const vname *vnameFind(vscribe *scribe) { return lookupGlobal(scribe, false); }

const vname *vnameFindSized(const char *text, size_t length) {
  NameData *data = getNames();
  // Most names fit the frame; a longer one is copied to the heap.
  char local[256];
  vmemGuard<char> heap(length < sizeof local ? nullptr : static_cast<char *>(vmemAlloc(length + 1)));
  char *terminated = heap ? heap.get() : local;
  if (length) std::memcpy(terminated, text, length);
  terminated[length] = '\0';
  return lookup(&data->global, terminated, false);
}

vscribe *vnameScribe(const vname *name) {
  if (!name) _vexGenerate(&vexArgNullClass, vexSetMessage, "null name", vexEND);
  vscribe *scribe = vscribeCreate(&kNameScribeOps);
  scribe->data = (void *)name;
  scribe->flags = vscribeFLAG_NAME;
  return scribe;
}

vuword vnameHash(const void *name) { return storedHash((const vname *)name); }

uint32_t vnameHashString(const char *text) {
  // The top four bits are folded back after every byte, before the next
  // shift pushes them out, so every byte of a long text counts.
  uint32_t h = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    h = (h << 4) + *p;
    h ^= (h >> 28) << 4;
  }
  return h;
}

vnameTable *vnameGetGlobalTable(void) { return &getNames()->global; }

// ---- further tables --------------------------------------------------------------------

vnameTable *vnameCreateTable(vnameHashFunc hash) {
  if (!hash) _vexGenerate(&vexArgNullClass, vexSetMessage, "null hash function", vexEND);
  NameData *data = getNames();
  vnameTable *table = (vnameTable *)vpoolAlloc(data->tablePool);
  vexWITH_HANDLING {
    vnameInitTable(table, hash);
  } vexON_EXCEPTION {
    vpoolFree(data->tablePool, table);
    vexRERAISE();
  } vexEND_HANDLING;
  return table;
}

void vnameInitTable(vnameTable *table, vnameHashFunc hash) {
  if (!table || !hash) _vexGenerate(&vexArgNullClass, vexSetMessage, "null table or hash function", vexEND);
  vnameNextPrime(0);
  vnameTable fresh;
  memset(&fresh, 0, sizeof fresh);
  fresh.hash = hash;
  vmemGuard<vnameBlock> blocks((vnameBlock *)vmemAlloc(kInitialBlockDescriptors * sizeof(vnameBlock)));
  vmemGuard<const vname *> slots(allocSlots(kInitialSlots));
  fresh.blocks = blocks.get();
  fresh.blockCapacity = kInitialBlockDescriptors;
  fresh.slots = slots.get();
  fresh.slotHashes = hashesOf(slots.get(), kInitialSlots);
  fresh.slotCount = fresh.freeSlots = kInitialSlots;
  fresh.minimumFree = minimumFreeFor(kInitialSlots);
  blocks.release();
  slots.release();
  *table = fresh;
}

void vnameDestroyTable(vnameTable *table) {
  if (!table) _vexGenerate(&vexArgNullClass, vexSetMessage, "null table", vexEND);
  freeTableStorage(table);
  NameData *data = getNames();
  if (table != &data->global && vpoolIsAllocated(data->tablePool, table)) vpoolFree(data->tablePool, table);
}

const vname *vnameInternIn(vnameTable *table, vscribe *scribe) {
  if (!table || !table->slots) {
    vscribeDestroy(scribe);
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null table", vexEND);
  }
  return internScribe(table, scribe, true);
}

const vname *vnameFindIn(vnameTable *table, vscribe *scribe) {
  if (!table || !table->slots) {
    vscribeDestroy(scribe);
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null table", vexEND);
  }
  return internScribe(table, scribe, false);
}

uint32_t vnameTableCount(const vnameTable *table) { return table->slotCount - table->freeSlots; }

void vnameInitTableIterator(vnameTableIterator *iterator, const vnameTable *table) {
  iterator->table = table;
  iterator->index = UINT32_MAX;
  iterator->name = nullptr;
}

int vnameNextInTable(vnameTableIterator *iterator) {
  const vnameTable *table = iterator->table;
  uint32_t index = iterator->index == UINT32_MAX ? 0 : iterator->index + 1;
  for (; index < table->slotCount; index++) {
    if (table->slots[index]) {
      iterator->index = index;
      iterator->name = table->slots[index];
      return 1;
    }
  }
  iterator->index = table->slotCount;
  iterator->name = nullptr;
  return 0;
}

// ---- predefined names ------------------------------------------------------------------

const vname *vnameGetPredefined(int index) {
  if (index < 0 || index >= vnamePREDEFINED_COUNT)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "predefined name index out of range", vexEND);
  return getNames()->predefined[index];
}

const vname *const *vnameGetPredefinedTable(void) { return getNames()->predefined; }
