// The cache of GDI objects held by native colour representations, and the
// recovery ladder every GDI creation goes through.
#include <cstdlib>
#include <vector>
#include <set>
#include <string>

#include "runtime/vex.h"
#include "window/gdi/vwindowgdi.h"
#include "window/gdi/vwindowgdi_testing.h"

namespace {

// The table of cache records. Records are allocated one by one, so a
// record's address stays put when the table grows (kinds hold it).
struct CacheTable {
  vwindowMSWCache **records = nullptr;
  int capacity = 0;
  int handedOut = 0;
  int reusable = 0;
};

constinit CacheTable table{};

struct Broadcast {
  HWND root = nullptr;
  UINT message = 0;
};
constinit Broadcast broadcast{};

vwindowMSWCacheEntry *entryOf(const vring *member) { return static_cast<vwindowMSWCacheEntry *>(member->value); }
bool isCached(const vring *member) { return (member->flags & vwindowMSWCACHE_CACHED) != 0; }
int32_t indexOf(const vwindowMSWCache *cache, const vwindowMSWCacheEntry *entry) {
  return static_cast<int32_t>(entry - cache->entries);
}

const vwindowMSWKindOps *kindOf(const vring *member) {
  return reinterpret_cast<const vwindowMSWKindOps *>(member->ops);
}

void grow(int capacity) {
  auto **records = static_cast<vwindowMSWCache **>(std::calloc(static_cast<size_t>(capacity), sizeof(vwindowMSWCache *)));
  if (!records) _vexGenerate(&vexMemoryAllocClass, vexEND);
  for (int i = 0; i < table.handedOut; ++i) records[i] = table.records[i];
  std::free(table.records);
  table.records = records;
  table.capacity = capacity;
}

// Takes an entry out of the ring; head moves back when it was head.
void unlink(vwindowMSWCache *cache, int32_t index) {
  vwindowMSWCacheEntry &entry = cache->entries[index];
  if (entry.next == index) {
    cache->head = -1;
  } else {
    if (cache->head == index) cache->head = entry.previous;
    cache->entries[entry.previous].next = entry.next;
    cache->entries[entry.next].previous = entry.previous;
  }
  entry.previous = entry.next = -1;
}

// Links an entry as the newest: between head and head's next.
void linkNewest(vwindowMSWCache *cache, int32_t index) {
  vwindowMSWCacheEntry &entry = cache->entries[index];
  if (cache->head < 0) {
    entry.previous = entry.next = index;
  } else {
    vwindowMSWCacheEntry &head = cache->entries[cache->head];
    entry.previous = cache->head;
    entry.next = head.next;
    cache->entries[head.next].previous = index;
    head.next = index;
  }
  cache->head = index;
}

// Frees an entry's object on its member and detaches the two.
void release(vwindowMSWCacheEntry &entry) {
  vring *member = entry.member;
  if (!member) return;
  if (entry.freeObject) entry.freeObject(member);
  member->flags = static_cast<uint16_t>(member->flags & ~(vwindowMSWCACHE_CURRENT | vwindowMSWCACHE_CACHED));
  member->value = nullptr;
  entry.member = nullptr;
  entry.value = nullptr;
}

void touch(vwindowMSWCache *cache, vring *member) {
  if (!isCached(member)) return;
  int32_t index = indexOf(cache, entryOf(member));
  if (cache->head == index || cache->entries[index].next == index) return;
  unlink(cache, index);
  linkNewest(cache, index);
}

}  // namespace

void _vwindowMSWCacheTableStartup(void) {
  if (!table.records) grow(4);
}

vwindowMSWCache *_vwindowMSWCacheCreate(int capacity, vwindowMSWCacheFreeFunc defaultFree) {
  if (capacity < 1) _vexGenerate(&vexArgRangeClass, vexSetMessage, "a cache holds at least one entry", vexEND);
  _vwindowMSWCacheTableStartup();
  vwindowMSWCache *cache = nullptr;
  if (table.reusable > 0) {
    for (int i = 0; i < table.handedOut && !cache; ++i)
      if (!table.records[i]->entries) cache = table.records[i];
  }
  auto *entries = static_cast<vwindowMSWCacheEntry *>(std::calloc(static_cast<size_t>(capacity), sizeof(vwindowMSWCacheEntry)));
  if (!entries) _vexGenerate(&vexMemoryAllocClass, vexEND);
  if (cache) {
    --table.reusable;
  } else {
    cache = static_cast<vwindowMSWCache *>(std::calloc(1, sizeof *cache));
    if (!cache) {
      std::free(entries);
      _vexGenerate(&vexMemoryAllocClass, vexEND);
    }
    if (table.handedOut == table.capacity) grow(table.capacity * 2);
    table.records[table.handedOut++] = cache;
  }
  for (int32_t i = 0; i < capacity; ++i) entries[i] = {nullptr, nullptr, nullptr, i + 1 < capacity ? i + 1 : -1, -1};
  cache->entries = entries;
  cache->defaultFree = defaultFree ? defaultFree : _vwindowMSWCacheDeleteObject;
  cache->head = -1;
  cache->freeList = 0;
  cache->capacity = capacity;
  cache->used = 0;
  return cache;
}

vwindowMSWCacheEntry *_vwindowMSWCacheAdd(vwindowMSWCache *cache, vring *member, vwindowMSWCacheFreeFunc freeObject) {
  if (!cache->entries) _vexGenerate(&vexArgClass, vexSetMessage, "the cache was destroyed", vexEND);
  int32_t index;
  if (cache->freeList >= 0) {
    index = cache->freeList;
    cache->freeList = cache->entries[index].previous;
    ++cache->used;
    linkNewest(cache, index);
  } else {
    // Evict the oldest entry whose member is not locked.
    int32_t oldest = cache->entries[cache->head].next;
    index = oldest;
    while (cache->entries[index].member->counter > 0) {
      index = cache->entries[index].next;
      if (index == oldest) _vexGenerate(&vexModuleStateClass, vexSetMessage, "all cached objects are locked", vexEND);
    }
    release(cache->entries[index]);
    if (index == oldest) {
      cache->head = index;  // the ring turns by one
    } else {
      unlink(cache, index);
      linkNewest(cache, index);
    }
  }
  vwindowMSWCacheEntry &entry = cache->entries[index];
  entry.member = member;
  entry.value = nullptr;
  entry.freeObject = freeObject ? freeObject : cache->defaultFree;
  member->flags |= vwindowMSWCACHE_CACHED;
  member->value = &entry;
  return &entry;
}

void _vwindowMSWCacheSet(vwindowMSWCache *cache, vring *member, vwindowMSWCacheFreeFunc freeObject, void *handle,
                         void *value, int useHandle, int touchIt, int keep) {
  void *stored = useHandle ? handle : value;
  if (!cache) {
    if (!keep) member->value = stored;
    return;
  }
  if (keep) {
    if (touchIt) touch(cache, member);
    return;
  }
  vwindowMSWCacheEntry *entry;
  if (isCached(member)) {
    entry = entryOf(member);
    // The entry's object is replaced: free the old one first.
    if (useHandle && entry->value && entry->freeObject) entry->freeObject(member);
    if (touchIt) touch(cache, member);
  } else {
    entry = _vwindowMSWCacheAdd(cache, member, freeObject);
  }
  entry->value = stored;
}

void _vwindowMSWCacheRemove(vwindowMSWCache *cache, vring *member, vwindowMSWCacheFreeFunc freeObject) {
  if (cache && isCached(member)) {
    vwindowMSWCacheEntry *entry = entryOf(member);
    int32_t index = indexOf(cache, entry);
    unlink(cache, index);
    release(*entry);
    entry->previous = cache->freeList;
    cache->freeList = index;
    --cache->used;
    return;
  }
  if (freeObject) freeObject(member);
  member->flags = static_cast<uint16_t>(member->flags & ~vwindowMSWCACHE_CURRENT);
  _vwindowMSWCacheForget(cache, member);
}

void _vwindowMSWCacheForget(vwindowMSWCache *cache, vring *member) {
  (void)cache;
  member->flags = static_cast<uint16_t>(member->flags & ~vwindowMSWCACHE_CACHED);
  member->value = nullptr;
}

void _vwindowMSWCacheFlush(vwindowMSWCache *cache, int destroy) {
  if (!cache || !cache->entries) return;
  // Newest first: from head back through the previous links. A member
  // held by its user (its counter raised: a pen or brush selected into a
  // drawing target's DC) stays, as eviction leaves it: its object could
  // not be deleted while selected, and the user would go on with a member
  // that lost its handle. Destroying the cache takes every member.
  std::vector<vring *> members;
  members.reserve(static_cast<size_t>(cache->used));
  for (int32_t i = cache->head, n = 0; i >= 0 && n < cache->used; ++n) {
    members.push_back(cache->entries[i].member);
    i = cache->entries[i].previous;
    if (i == cache->head) break;
  }
  for (vring *member : members) {
    // A cached member is freed by its entry's function (its kind's, or
    // the cache's default).
    if (destroy || member->counter == 0) _vwindowMSWCacheRemove(cache, member, nullptr);
  }
  if (destroy) {
    std::free(cache->entries);
    cache->entries = nullptr;
    cache->freeList = -1;
    cache->capacity = cache->used = 0;
    ++table.reusable;
  }
}

void _vwindowFlushObjectCaches(int destroy) {
  for (int i = 0; i < table.handedOut; ++i)
    if (table.records[i]->entries) _vwindowMSWCacheFlush(table.records[i], destroy);
  if (destroy) {
    for (int i = 0; i < table.handedOut; ++i) std::free(table.records[i]);
    std::free(table.records);
    table = CacheTable{};
  }
}

void _vwindowMSWCachedInit(vring *member) { _vwindowMSWCacheForget(kindOf(member)->cache, member); }

void _vwindowMSWCachedDestroy(vring *member) {
  const vwindowMSWKindOps *kind = kindOf(member);
  _vwindowMSWCacheRemove(kind->cache, member, kind->freeObject);
}

void *_vwindowMSWCachedHandle(const vring *member) {
  return isCached(member) ? entryOf(member)->value : member->value;
}

void _vwindowMSWCacheDeleteObject(vring *member) {
  void *handle = _vwindowMSWCachedHandle(member);
  if ((member->flags & vwindowMSWCACHE_OWNS) && !(member->flags & vwindowMSWCACHE_BORROWED) && handle)
    DeleteObject(static_cast<HGDIOBJ>(handle));
  if (isCached(member))
    entryOf(member)->value = nullptr;
  else
    member->value = nullptr;
}

// ---- the recovery ladder

void vwindowFlushCachedObjects(int level, const char *kind) {
  switch (level) {
    case 0: _vwindowFlushObjectCaches(0); break;
    case 1:
      if (broadcast.message)
        SendMessageA(HWND_BROADCAST, broadcast.message, 0, reinterpret_cast<LPARAM>(broadcast.root));
      break;
    case 2: {
      // The record keeps the message's address: one lasting text per kind.
      static auto *messages = new std::set<std::string>;
      const std::string &message =
          *messages->insert(std::string("No Windows resources (") + (kind ? kind : "") + ")").first;
      _vexGenerate(&vexReturnNullClass, vexSetMessage, message.c_str(), vexEND);
    }
    default: break;
  }
}

void *vwindowMSWCreateWithRecovery(const char *kind, vwindowMSWCreateFunc create, void *data, int tries) {
  for (int level = 0; level < tries; ++level) {
    if (void *made = create(data)) return made;
    vwindowFlushCachedObjects(level, kind);
  }
  return nullptr;
}

void _vwindowMSWSetCacheBroadcast(HWND root, UINT message) { broadcast = {root, message}; }

int _vwindowMSWCacheMessage(UINT message, LPARAM lParam) {
  if (!broadcast.message || message != broadcast.message) return 0;
  if (reinterpret_cast<HWND>(lParam) != broadcast.root) vwindowFlushCachedObjects(0, "MESSAGE");
  return 1;
}

// ---- test hooks

vwindowMSWCacheTableState _vwindowMSWTestCacheTable(void) {
  return {table.capacity, table.handedOut, table.reusable};
}

void _vwindowMSWTestResetCaches(void) {
  _vwindowFlushObjectCaches(1);
  broadcast = {};
}
