// B-tree files: header and page formats, byte order, opening, creating,
// synchronising and closing, the page cache, memory and compiled trees, and
// the generated-source dump. The tree operations are in vbtreeops.cpp.
#include "resource/btree/vbtree_int.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "resource/btree/vbtree_testing.h"
#include "resource/vresource.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"

namespace {

constexpr uint32_t kHostMagic = 0xE1100000u;  // 4321 with its bytes reversed
constexpr int32_t kHeader = vbtreePAGE_HEADER_SIZE;
constexpr int32_t kMaxPageCount = 0x7FFFFFF0;

int createSwapped = 0;  // test hook: vbtreeCreate writes the other byte order

uint32_t swap32(uint32_t value) { return __builtin_bswap32(value); }
void swapWordAt(unsigned char *p) { _vbtreeSetWord(p, swap32(_vbtreeWord(p))); }
void swapHalfAt(unsigned char *p) { std::swap(p[0], p[1]); }
int64_t round4(int64_t value) { return (value + 3) & ~int64_t{3}; }

bool isFileTree(const vbtree *tree) { return tree->cache != nullptr; }
bool isSwapped(const vbtree *tree) { return tree->magic != kHostMagic; }

// Whether the whole of page n lies in the file's mapped view.
bool inView(const vbtree *tree, int32_t page) {
  return tree->view.bytes && (int64_t{page} + 1) * tree->pageSize <= tree->view.size;
}
// Whether page n is used where it lies in the view: a file in this
// machine's byte order needs no conversion, so no buffer of its own.
bool servedInPlace(const vbtree *tree, int32_t page) { return page >= 1 && page <= tree->inPlacePages; }

// Decodes the entry at offset o, checking that it lies inside the page.
bool decodeAt(const unsigned char *page, int64_t pageSize, int64_t o, bool leaf, _vbtreeEntry *entry) {
  if (o < kHeader || (o & 3) != 0 || o > pageSize - 4) return false;
  int64_t raw;
  entry->offset = (int32_t)o;
  entry->child = 0;
  if (leaf && (page[o] & 0x80)) {
    entry->flags = page[o] & 0x7F;
    entry->keyLength = page[o + 1];
    uint16_t length;
    memcpy(&length, page + o + 2, 2);
    entry->dataLength = length;
    entry->keyOffset = (int32_t)o + 4;
    raw = 4 + int64_t{entry->keyLength} + entry->dataLength;
  } else {
    if (o > pageSize - 12) return false;
    entry->keyLength = _vbtreeWord(page + o);
    if (leaf) {
      entry->dataLength = _vbtreeWord(page + o + 4);
    } else {
      entry->dataLength = 0;
      entry->child = _vbtreeWord(page + o + 4);
    }
    entry->flags = _vbtreeWord(page + o + 8);
    entry->keyOffset = (int32_t)o + 12;
    raw = leaf ? 12 + int64_t{entry->keyLength} + entry->dataLength : int64_t{entry->keyLength} + 15;
  }
  int64_t size = round4(raw);
  if (size > pageSize - o) return false;
  entry->size = (int32_t)size;
  entry->dataOffset = (int32_t)(entry->keyOffset + int64_t{entry->keyLength});
  if ((entry->flags & vbtreeENTRY_KEY_OVERFLOW) && entry->keyLength != 4) return false;
  if (leaf && (entry->flags & vbtreeENTRY_DATA_OVERFLOW) && entry->dataLength != 4) return false;
  return true;
}

// Converts a page between the file's byte order and the host's. Reading
// (toHost) checks every offset before it is used.
void convertPage(unsigned char *page, int32_t pageSize, bool toHost) {
  if (toHost)
    for (int k = 0; k < 6; ++k) swapWordAt(page + 4 * k);
  uint32_t flags = _vbtreeWord(page + _vbtreePG_FLAGS);
  uint32_t start = _vbtreeWord(page + _vbtreePG_START);
  uint32_t previous = _vbtreeWord(page + _vbtreePG_PREVIOUS);
  if (!toHost)
    for (int k = 0; k < 6; ++k) swapWordAt(page + 4 * k);
  if (flags & vbtreePAGE_OVERFLOW) {
    if (previous == 0) swapWordAt(page + kHeader);
    return;
  }
  if (start < (uint32_t)kHeader || start > (uint32_t)pageSize || (start & 3) != 0)
    _vbtreeDamaged("B-tree page has a free-space start out of range");
  bool leaf = (flags & vbtreePAGE_LEAF) != 0;
  int32_t count = (int32_t)(start - kHeader) / 4;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char *slot = page + kHeader + 4 * i;
    if (toHost) swapWordAt(slot);
    int64_t o = _vbtreeWord(slot);
    if (!toHost) swapWordAt(slot);
    if (o < (int64_t)start || (o & 3) != 0 || o > pageSize - 4)
      _vbtreeDamaged("B-tree page has an index slot out of range");
    _vbtreeEntry entry;
    bool shortForm = leaf && (page[o] & 0x80);
    if (!shortForm && o > pageSize - 12) _vbtreeDamaged("B-tree page has an entry past its end");
    auto swapFields = [&] {
      if (shortForm) {
        swapHalfAt(page + o + 2);
      } else {
        for (int k = 0; k < 3; ++k) swapWordAt(page + o + 4 * k);
      }
    };
    if (toHost) swapFields();
    // A long leaf entry whose first byte in this machine's order has bit 7
    // set would read as a short one: such a file cannot be kept in memory.
    if (toHost && leaf && !shortForm && (page[o] & 0x80))
      _vbtreeDamaged("B-tree entry of the other byte order has a key length this machine cannot keep");
    if (!decodeAt(page, pageSize, o, leaf, &entry)) _vbtreeDamaged("B-tree page has an entry past its end");
    if (!toHost) swapFields();
    if (entry.flags & vbtreeENTRY_KEY_OVERFLOW) swapWordAt(page + entry.keyOffset);
    if (leaf && (entry.flags & vbtreeENTRY_DATA_OVERFLOW)) swapWordAt(page + entry.dataOffset);
  }
}

// Claims the 4-byte units [from, to) of a page in `used`; false when one of
// them was claimed already.
bool claimUnits(uint64_t *used, uint32_t from, uint32_t to) {
  while (from < to) {
    uint32_t bit = from % 64;
    uint32_t span = std::min<uint32_t>(64 - bit, to - from);
    uint64_t mask = (span == 64 ? ~uint64_t{0} : (uint64_t{1} << span) - 1) << bit;
    if (used[from / 64] & mask) return false;
    used[from / 64] |= mask;
    from += span;
  }
  return true;
}

// Checks a page read from a file or given as an image (host order).
void checkPage(const vbtree *tree, int32_t number, const unsigned char *page) {
  int64_t pageSize = tree->pageSize;
  if (_vbtreeWord(page + _vbtreePG_NUMBER) != (uint32_t)number)
    _vbtreeDamaged("B-tree page number does not match its position");
  if (_vbtreeWord(page + _vbtreePG_PREVIOUS) > (uint32_t)tree->pageCount ||
      _vbtreeWord(page + _vbtreePG_NEXT) > (uint32_t)tree->pageCount)
    _vbtreeDamaged("B-tree page links to a page out of range");
  uint32_t flags = _vbtreeWord(page + _vbtreePG_FLAGS);
  if (flags & ~uint32_t{0x0F}) _vbtreeDamaged("B-tree page has unknown page flags");
  if (flags & vbtreePAGE_OVERFLOW) {
    if (!(flags & vbtreePAGE_LEAF)) _vbtreeDamaged("B-tree overflow page lacks its leaf flag");
    return;
  }
  uint32_t start = _vbtreeWord(page + _vbtreePG_START);
  uint32_t end = _vbtreeWord(page + _vbtreePG_END);
  if (start < (uint32_t)kHeader || (start & 3) != 0 || end > (uint32_t)pageSize || (end & 3) != 0 || start > end)
    _vbtreeDamaged("B-tree page has its free space out of range");
  bool leaf = (flags & vbtreePAGE_LEAF) != 0;
  int32_t count = (int32_t)(start - kHeader) / 4;
  if (!leaf && count == 0) _vbtreeDamaged("B-tree internal page has no entries");
  // One bit per 4-byte unit of the page: entries start and end on unit
  // boundaries, so two overlap exactly when they claim a common unit.
  uint64_t used[vbtreeMAX_PAGE_SIZE / 4 / 64];
  memset(used, 0, sizeof(uint64_t) * (size_t)((pageSize / 4 + 63) / 64));
  for (int32_t i = 0; i < count; ++i) {
    int64_t o = _vbtreeWord(page + kHeader + 4 * i);
    _vbtreeEntry entry;
    if (o < end || !decodeAt(page, pageSize, o, leaf, &entry)) _vbtreeDamaged("B-tree page has an entry out of range");
    if (!leaf && (entry.child < 1 || entry.child > (uint32_t)tree->pageCount))
      _vbtreeDamaged("B-tree internal page has a child out of range");
    if (!claimUnits(used, (uint32_t)entry.offset / 4, (uint32_t)(entry.offset + entry.size) / 4))
      _vbtreeDamaged("B-tree page has overlapping entries");
  }
}

// Whether page n needs checking as it is loaded: every load does, unless
// nobody else may write the file, when a page is checked once per open.
inline bool needsCheck(const vbtree *tree, int32_t page) {
  if (!tree->checkedPages || page > tree->checkedLimit) return true;
  return !(tree->checkedPages[page / 64] & (uint64_t{1} << (page % 64)));
}

void markChecked(vbtree *tree, int32_t page) {
  if (tree->checkedPages && page <= tree->checkedLimit) tree->checkedPages[page / 64] |= uint64_t{1} << (page % 64);
}

// Page n where it lies in the view, checked at its first use.
[[gnu::always_inline]] inline unsigned char *pageInView(vbtree *tree, int32_t page) {
  unsigned char *bytes = tree->view.bytes + (int64_t)page * tree->pageSize;
  if (__builtin_expect(needsCheck(tree, page), 0)) {
    checkPage(tree, page, bytes);
    markChecked(tree, page);
  }
  return bytes;
}

// Writes the file header in the file's byte order and flushes it.
void writeHeader(vbtree *tree) {
  unsigned char header[vbtreeHEADER_SIZE];
  memcpy(header, tree->clientHeader, vbtreeCLIENT_HEADER_SIZE);
  uint32_t words[5] = {(uint32_t)tree->pageSize, (uint32_t)tree->freeHead, tree->flags & vbtreeDISK_FLAGS,
                       (uint32_t)vbtreeMAGIC, tree->version};
  for (int k = 0; k < 5; ++k) _vbtreeSetWord(header + 24 + 4 * k, isSwapped(tree) ? swap32(words[k]) : words[k]);
  vfsFileSeek(tree->file, 0, SEEK_SET);
  vfsFileWrite(header, 1, vbtreeHEADER_SIZE, tree->file);
  vfsFileFlush(tree->file);
  tree->flags |= vbtreeFLAG_HEADER_CURRENT | vbtreeFLAG_HEADER_WRITTEN;
}

// Closes a file on a path that already raises, keeping that exception.
void closeQuietly(vfsFile *file) {
  vexDiscarding([&] { vfsFileClose(file); });
}

}  // namespace

// ---- the page cache ------------------------------------------------------------------

namespace {

struct CacheBuffer {
  int32_t page;  // 0 = holds nothing
  int32_t pins;
  bool dirty;
  CacheBuffer *newer;
  CacheBuffer *older;
  CacheBuffer *hashNext;
  unsigned char *bytes;
};

}  // namespace

struct _vbtreeCache {
  int32_t maximum;
  int32_t used;
  int32_t bucketCount;
  CacheBuffer **buckets;
  CacheBuffer *front;  // most recent
  CacheBuffer *back;
  unsigned char *scratch;  // a page converted to the file's order
};

namespace {

_vbtreeCache *cacheCreate(int32_t pageSize, int32_t maximum) {
  _vbtreeCache *cache = static_cast<_vbtreeCache *>(vmemAllocZeroed(sizeof(_vbtreeCache)));
  try {
    cache->maximum = maximum;
    cache->bucketCount = maximum;
    cache->buckets = static_cast<CacheBuffer **>(vmemAllocZeroed(sizeof(CacheBuffer *) * (size_t)maximum));
    cache->scratch = static_cast<unsigned char *>(vmemAlloc((size_t)pageSize));
  } catch (...) {
    vmemFree(cache->buckets);
    vmemFree(cache);
    throw;
  }
  return cache;
}

void cacheFree(_vbtreeCache *cache) noexcept {
  if (!cache) return;
  for (CacheBuffer *b = cache->front; b;) {
    CacheBuffer *older = b->older;
    vmemFree(b);
    b = older;
  }
  vmemFree(cache->buckets);
  vmemFree(cache->scratch);
  vmemFree(cache);
}

CacheBuffer *cacheFind(_vbtreeCache *cache, int32_t page) {
  for (CacheBuffer *b = cache->buckets[(uint32_t)page % (uint32_t)cache->bucketCount]; b; b = b->hashNext)
    if (b->page == page) return b;
  return nullptr;
}

void cacheUnhash(_vbtreeCache *cache, CacheBuffer *buffer) {
  if (buffer->page == 0) return;
  CacheBuffer **link = &cache->buckets[(uint32_t)buffer->page % (uint32_t)cache->bucketCount];
  while (*link && *link != buffer) link = &(*link)->hashNext;
  if (*link) *link = buffer->hashNext;
  buffer->hashNext = nullptr;
  buffer->page = 0;
}

void cacheHash(_vbtreeCache *cache, CacheBuffer *buffer) {
  CacheBuffer **bucket = &cache->buckets[(uint32_t)buffer->page % (uint32_t)cache->bucketCount];
  buffer->hashNext = *bucket;
  *bucket = buffer;
}

void cacheUnlink(_vbtreeCache *cache, CacheBuffer *buffer) {
  if (buffer->newer)
    buffer->newer->older = buffer->older;
  else
    cache->front = buffer->older;
  if (buffer->older)
    buffer->older->newer = buffer->newer;
  else
    cache->back = buffer->newer;
  buffer->newer = buffer->older = nullptr;
}

void cacheLinkFront(_vbtreeCache *cache, CacheBuffer *buffer) {
  buffer->newer = nullptr;
  buffer->older = cache->front;
  if (cache->front)
    cache->front->newer = buffer;
  else
    cache->back = buffer;
  cache->front = buffer;
}

void cacheLinkBack(_vbtreeCache *cache, CacheBuffer *buffer) {
  buffer->older = nullptr;
  buffer->newer = cache->back;
  if (cache->back)
    cache->back->older = buffer;
  else
    cache->front = buffer;
  cache->back = buffer;
}

// Grows the cache by one buffer when every buffer is pinned.
void cacheGrow(_vbtreeCache *cache) {
  int32_t count = cache->bucketCount + 1;
  CacheBuffer **buckets = static_cast<CacheBuffer **>(vmemAllocZeroed(sizeof(CacheBuffer *) * (size_t)count));
  vmemFree(cache->buckets);
  cache->buckets = buckets;
  cache->bucketCount = count;
  cache->maximum += 1;
  for (CacheBuffer *b = cache->front; b; b = b->older)
    if (b->page != 0) cacheHash(cache, b);
}

// Writes a buffer at its place in the file, in the file's byte order.
void cacheWrite(vbtree *tree, CacheBuffer *buffer) {
  const unsigned char *bytes = buffer->bytes;
  if (isSwapped(tree)) {
    memcpy(tree->cache->scratch, buffer->bytes, (size_t)tree->pageSize);
    convertPage(tree->cache->scratch, tree->pageSize, false);
    bytes = tree->cache->scratch;
  }
  vfsFileSeek(tree->file, (long)buffer->page * tree->pageSize, SEEK_SET);
  vfsFileWrite(bytes, 1, tree->pageSize, tree->file);
  buffer->dirty = false;
}

// Pins page `page`, reading it unless `fresh`.
CacheBuffer *cacheGet(vbtree *tree, int32_t page, bool fresh) {
  _vbtreeCache *cache = tree->cache;
  for (;;) {
    CacheBuffer *buffer = cacheFind(cache, page);
    if (buffer) {
      buffer->pins += 1;
      if (buffer != cache->front) {
        cacheUnlink(cache, buffer);
        cacheLinkFront(cache, buffer);
      }
      return buffer;
    }
    if (cache->used < cache->maximum) {
      buffer = static_cast<CacheBuffer *>(vmemAllocZeroed(sizeof(CacheBuffer) + (size_t)tree->pageSize));
      buffer->bytes = reinterpret_cast<unsigned char *>(buffer + 1);
      cache->used += 1;
      cacheLinkBack(cache, buffer);
    } else {
      for (buffer = cache->back; buffer && buffer->pins > 0; buffer = buffer->newer) {}
      if (!buffer) {
        cacheGrow(cache);
        continue;
      }
      if (buffer->dirty) cacheWrite(tree, buffer);
      cacheUnhash(cache, buffer);
    }
    buffer->page = page;
    buffer->pins = 1;
    buffer->dirty = false;
    cacheHash(cache, buffer);
    cacheUnlink(cache, buffer);
    cacheLinkFront(cache, buffer);
    if (fresh) return buffer;
    try {
      long got;
      if (inView(tree, page)) {
        memcpy(buffer->bytes, tree->view.bytes + (int64_t)page * tree->pageSize, (size_t)tree->pageSize);
        got = tree->pageSize;
      } else {
        memset(buffer->bytes, 0, (size_t)tree->pageSize);
        vfsFileSeek(tree->file, (long)page * tree->pageSize, SEEK_SET);
        got = vfsFileRead(buffer->bytes, 1, tree->pageSize, tree->file);
      }
      if (got == 0) {
        _vbtreeInitPage(buffer->bytes, tree->pageSize, page, vbtreePAGE_LEAF);
      } else {
        if (got < tree->pageSize) _vbtreeDamaged("B-tree page is cut short by the end of the file");
        if (isSwapped(tree)) convertPage(buffer->bytes, tree->pageSize, true);
        if (needsCheck(tree, page)) {
          checkPage(tree, page, buffer->bytes);
          markChecked(tree, page);
        }
        _vbtreeSetWord(buffer->bytes + _vbtreePG_FLAGS,
                       _vbtreeWord(buffer->bytes + _vbtreePG_FLAGS) & ~uint32_t{vbtreePAGE_DIRTY});
      }
    } catch (...) {
      cacheUnhash(cache, buffer);
      buffer->pins = 0;
      cacheUnlink(cache, buffer);
      cacheLinkBack(cache, buffer);
      throw;
    }
    return buffer;
  }
}

// Hands the current page's changes to the cache and writes every dirty
// buffer, most recent first.
void cacheWriteAll(vbtree *tree) {
  if (tree->current && (_vbtreeWord(tree->current + _vbtreePG_FLAGS) & vbtreePAGE_DIRTY)) {
    _vbtreeSetWord(tree->current + _vbtreePG_FLAGS,
                   _vbtreeWord(tree->current + _vbtreePG_FLAGS) & ~uint32_t{vbtreePAGE_DIRTY});
    if (CacheBuffer *b = cacheFind(tree->cache, tree->currentPage)) b->dirty = true;
  }
  for (CacheBuffer *b = tree->cache->front; b; b = b->older)
    if (b->dirty && b->page != 0) cacheWrite(tree, b);
}

// Everything a tree owns except its open file.
void freeTree(vbtree *tree) noexcept {
  if (!tree) return;
  vfsFileUnmapView(&tree->view);
  cacheFree(tree->cache);
  if (tree->pages) {
    for (int32_t n = std::max(tree->ownedFrom, 1); n <= tree->pageCount && n < tree->pageCapacity; ++n)
      vmemFree(tree->pages[n]);
    vmemFree(tree->pages);
  }
  if (tree->path) vfsPathDestroy(tree->path);
  vmemFree(tree->checkedPages);
  vmemFree(tree->orderedLeaves);
  vmemFree(tree->skips);
  vmemFree(tree->cursorKey);
  vmemFree(tree->keyBuffer);
  vmemFree(tree->dataBuffer);
  vmemFree(tree);
}

// Frees a tree that is not handed out, and closes its file keeping the
// exception on its way.
void discardTree(vbtree *tree) {
  vfsFile *file = std::exchange(tree->file, nullptr);
  freeTree(tree);
  if (file) closeQuietly(file);
}

using TreeGuard = vguard<vbtree, discardTree>;
using FileGuard = vguard<vfsFile, closeQuietly>;

vbtree *newTree(void) {
  vbtree *tree = static_cast<vbtree *>(vmemAllocZeroed(sizeof(vbtree)));
  tree->magic = kHostMagic;
  return tree;
}

// Runs `body`; a failed allocation becomes Arg (setting up a tree).
template <class Body>
void allocatingAsArg(Body body) {
  bool failed = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    if (vexFindException(&vexMemoryClass) && !vexFindException(&vexArgClass)) {
      failed = true;
    } else {
      vexRERAISE();
    }
  } vexEND_HANDLING;
  if (failed) _vexGenerate(&vexArgClass, vexSetMessage, "Cannot allocate the b-tree", vexEND);
}

}  // namespace

// ---- shared internals ----------------------------------------------------------------

[[noreturn]] void _vbtreeDamaged(const char *message) { _vexGenerate(&vexArgClass, vexSetMessage, message, vexEND); }

void _vbtreeInitPage(unsigned char *page, int32_t pageSize, int32_t number, uint32_t flags) {
  memset(page, 0, (size_t)pageSize);
  _vbtreeSetWord(page + _vbtreePG_NUMBER, (uint32_t)number);
  _vbtreeSetWord(page + _vbtreePG_FLAGS, flags);
  _vbtreeSetWord(page + _vbtreePG_START, kHeader);
  _vbtreeSetWord(page + _vbtreePG_END, (uint32_t)pageSize);
}

void _vbtreeDecodeEntry(const unsigned char *page, int32_t index, _vbtreeEntry *entry) {
  bool leaf = (_vbtreeWord(page + _vbtreePG_FLAGS) & vbtreePAGE_LEAF) != 0;
  decodeAt(page, INT64_MAX / 4, _vbtreeWord(page + kHeader + 4 * index), leaf, entry);
}

unsigned char *_vbtreePin(vbtree *tree, int32_t page) {
  if (page < 1 || page > tree->pageCount + 1 || page >= kMaxPageCount)
    _vbtreeDamaged("B-tree page number is out of range");
  bool fresh = page == tree->pageCount + 1;
  if (!isFileTree(tree)) {
    if (!fresh) {
      if (page >= tree->pageCapacity || !tree->pages[page]) _vbtreeDamaged("B-tree page is missing");
      return tree->pages[page];
    }
    if (page >= tree->pageCapacity) {
      int32_t capacity = std::max(page + 1, tree->pageCapacity * 2);
      tree->pages = static_cast<unsigned char **>(vmemRealloc(tree->pages, sizeof(unsigned char *) * (size_t)capacity));
      for (int32_t n = tree->pageCapacity; n < capacity; ++n) tree->pages[n] = nullptr;
      tree->pageCapacity = capacity;
    }
    unsigned char *bytes = static_cast<unsigned char *>(vmemAlloc((size_t)tree->pageSize));
    _vbtreeInitPage(bytes, tree->pageSize, page, vbtreePAGE_LEAF);
    tree->pages[page] = bytes;
    tree->pageCount = page;
    return bytes;
  }
  if (servedInPlace(tree, page)) return pageInView(tree, page);
  CacheBuffer *buffer = cacheGet(tree, page, fresh);
  if (fresh) {
    _vbtreeInitPage(buffer->bytes, tree->pageSize, page, vbtreePAGE_LEAF);
    tree->pageCount = page;
  }
  return buffer->bytes;
}

void _vbtreeUnpin(vbtree *tree, int32_t page) noexcept {
  unsigned char *bytes;
  CacheBuffer *buffer = nullptr;
  if (isFileTree(tree)) {
    if (servedInPlace(tree, page)) return;
    buffer = cacheFind(tree->cache, page);
    if (!buffer) return;
    bytes = buffer->bytes;
    if (buffer->pins > 0) buffer->pins -= 1;
  } else {
    if (page < 1 || page >= tree->pageCapacity || !tree->pages[page]) return;
    bytes = tree->pages[page];
  }
  if (!(tree->flags & vbtreeFLAG_WRITABLE)) return;  // compiled images are never written
  uint32_t flags = _vbtreeWord(bytes + _vbtreePG_FLAGS);
  if (flags & vbtreePAGE_DIRTY) {
    _vbtreeSetWord(bytes + _vbtreePG_FLAGS, flags & ~uint32_t{vbtreePAGE_DIRTY});
    if (buffer) buffer->dirty = true;
  }
}

void _vbtreePrefetch(const vbtree *tree, int32_t page) noexcept {
  if (page < 1 || !servedInPlace(tree, page)) return;
  const unsigned char *bytes = tree->view.bytes + (int64_t)page * tree->pageSize;
  for (int32_t offset = 0; offset < vbtreePREFETCH_BYTES; offset += 64) __builtin_prefetch(bytes + offset);
}

unsigned char *_vbtreeFetch(vbtree *tree, int32_t page) {
  if (tree->currentPage == page && tree->current) return tree->current;
  if (servedInPlace(tree, page) && tree->currentPage <= tree->inPlacePages) {
    // Neither the page left nor the page taken needs pinning.
    tree->current = pageInView(tree, page);
    tree->currentPage = page;
    return tree->current;
  }
  _vbtreeReleaseCurrent(tree);
  tree->current = _vbtreePin(tree, page);
  tree->currentPage = page;
  return tree->current;
}

void _vbtreeReleaseCurrent(vbtree *tree) noexcept {
  if (tree->current) _vbtreeUnpin(tree, tree->currentPage);
  tree->current = nullptr;
  tree->currentPage = 0;
}

void _vbtreeBeginChange(vbtree *tree) {
  if (isFileTree(tree) && (!(tree->flags & vbtreeFLAG_MODIFIED) || !(tree->flags & vbtreeFLAG_HEADER_WRITTEN))) {
    tree->flags |= vbtreeFLAG_MODIFIED;
    writeHeader(tree);
    _vfsFileSync(tree->file);
  }
  tree->flags |= vbtreeFLAG_MODIFIED;
}

void _vbtreeClearCursor(vbtree *tree) noexcept {
  tree->flags &= ~uint32_t{vbtreeFLAG_CURSOR_SET};
  tree->cursorFlags = 0;
  tree->cursorPage = 0;
  tree->cursorIndex = 0;
  vmemFree(tree->cursorKey);
  tree->cursorKey = nullptr;
  tree->cursorKeyLength = 0;
  tree->searchPath.depth = 0;
  tree->savedPath.depth = 0;
  tree->savedLeaf = 0;
  _vbtreeForgetSkips(tree);
}

void _vbtreeForgetSkips(vbtree *tree) noexcept {
  vmemFree(tree->skips);
  tree->skips = nullptr;
  tree->skipLimit = 0;
}

// ---- opening, creating, synchronising and closing --------------------------------------

namespace {
vbtree *openOnFile(vfsFile *file, const vfsPath *path, bool writable, unsigned char *clientHeader);
}  // namespace

vbtree *vbtreeCreate(const vfsPath *path, int permission, int32_t pageSize, const unsigned char *clientHeader) {
  if (pageSize < vbtreeMIN_PAGE_SIZE || pageSize > vbtreeMAX_PAGE_SIZE || (pageSize & 3) != 0)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "B-tree page size out of range", vexEND);
  // A new file in place of whatever stood at the name (a symbolic link is
  // never followed), opened once: the tree is made on this handle.
  FileGuard file(vfsFileReplace(path, vfsOPEN_CREATE, permission));
  unsigned char header[vbtreeHEADER_SIZE] = {};
  if (clientHeader) memcpy(header, clientHeader, vbtreeCLIENT_HEADER_SIZE);
  uint32_t words[5] = {(uint32_t)pageSize, 0, vbtreeFLAG_UNSIGNED_KEYS, vbtreeMAGIC, vbtreeVERSION};
  for (int k = 0; k < 5; ++k) _vbtreeSetWord(header + 24 + 4 * k, createSwapped ? swap32(words[k]) : words[k]);
  vfsFileWrite(header, 1, vbtreeHEADER_SIZE, file.get());
  vfsFileFlush(file.get());
  return openOnFile(file.release(), path, true, nullptr);
}

vbtree *vbtreeOpen(const vfsPath *path, int accessMode, unsigned char *clientHeader) {
  if (!path) {
    TreeGuard guard;
    allocatingAsArg([&] {
      guard.reset(newTree());
      guard->pageSize = vbtreeDEFAULT_PAGE_SIZE;
      guard->flags = vbtreeFLAG_UNSIGNED_KEYS | vbtreeFLAG_WRITABLE | vbtreeFLAG_HEADER_CURRENT;
      guard->ownedFrom = 1;
    });
    if (clientHeader) memset(clientHeader, 0, vbtreeCLIENT_HEADER_SIZE);
    return guard.release();
  }
  bool writable = (accessMode & 15) == vbtreeREAD_WRITE;
  int fileMode = (writable ? vfsOPEN_READ_WRITE : vfsOPEN_READ_ONLY) | (accessMode & vfsOPEN_DENY_ALL);
  vfsFile *file = nullptr;
  if (vexDiscardingOnly(&vexFileSystemClass, [&] { file = vfsFileCreate(path, fileMode); }))
    return nullptr;
  return openOnFile(file, path, writable, clientHeader);
}

namespace {

// Makes the tree of the open file at `path`, which it owns from now on
// (closed when no tree is made).
vbtree *openOnFile(vfsFile *file, const vfsPath *path, bool writable, unsigned char *clientHeader) {
  TreeGuard guard;
  FileGuard fileGuard(file);

  unsigned char header[vbtreeHEADER_SIZE];
  vfsFileSeek(file, 0, SEEK_SET);
  if (vfsFileRead(header, 1, vbtreeHEADER_SIZE, file) < vbtreeHEADER_SIZE) return nullptr;
  uint32_t magic = swap32(_vbtreeWord(header + 36));
  if (magic != kHostMagic && magic != (uint32_t)vbtreeMAGIC) return nullptr;
  uint32_t words[4] = {_vbtreeWord(header + 24), _vbtreeWord(header + 28), _vbtreeWord(header + 32),
                       _vbtreeWord(header + 40)};
  if (magic != kHostMagic)
    for (uint32_t &word : words) word = swap32(word);
  uint32_t pageSize = words[0], freeHead = words[1], flags = words[2], version = words[3];
  if (pageSize < (uint32_t)vbtreeMIN_PAGE_SIZE || pageSize > (uint32_t)vbtreeMAX_PAGE_SIZE || (pageSize & 3) != 0 ||
      version > 1)
    return nullptr;
  if (flags & vbtreeFLAG_MODIFIED)
    _vexGenerate(&vresourceFileNotProperlyClosedClass, vexSetMessage, "File was not properly closed", vexEND);
  vfsFileSeek(file, 0, SEEK_END);
  long length = vfsFileTell(file);
  long quotient = length / (long)pageSize;
  int64_t count = quotient > 0 ? quotient - 1 : 0;
  if (count > kMaxPageCount - 2) _vbtreeDamaged("B-tree file is too long");
  if (freeHead > (uint32_t)count) _vbtreeDamaged("B-tree file header has a free-page list head out of range");

  allocatingAsArg([&] {
    guard.reset(newTree());
    vbtree *tree = guard.get();
    tree->magic = magic;
    tree->pageSize = (int32_t)pageSize;
    tree->pageCount = (int32_t)count;
    tree->freeHead = (int32_t)freeHead;
    tree->version = version;
    tree->flags = (flags & vbtreeFLAG_UNSIGNED_KEYS) | vbtreeFLAG_HEADER_CURRENT |
                  (writable ? uint32_t{vbtreeFLAG_WRITABLE} : 0u);
    memcpy(tree->clientHeader, header, vbtreeCLIENT_HEADER_SIZE);
    tree->cache = cacheCreate((int32_t)pageSize, (int32_t)std::max<int64_t>(8, std::min<int64_t>(64, count / 8)));
    tree->path = vfsPathCopy(path);
    if (file->mode & vfsOPEN_DENY_WRITE) {
      tree->checkedLimit = (int32_t)count;
      tree->checkedPages = static_cast<uint64_t *>(vmemAllocZeroed(sizeof(uint64_t) * (size_t)(count / 64 + 1)));
    }
  });
  // A file nobody else may write is read through a private view when the
  // system gives one; otherwise (or where the view ends) pages are read.
  if (!writable && vfsFileMapView(file, &guard->view) && magic == kHostMagic)
    guard->inPlacePages =
        (int32_t)std::max<int64_t>(0, std::min<int64_t>(count, guard->view.size / (long)pageSize - 1));
  if (clientHeader) memcpy(clientHeader, header, vbtreeCLIENT_HEADER_SIZE);
  guard->file = fileGuard.release();
  return guard.release();
}

}  // namespace

vbtree *vbtreeOpenPages(const unsigned char *const *images) {
  if (!images || !images[0]) return nullptr;
  const unsigned char *header = images[0];
  if (_vbtreeWord(header + 36) != (uint32_t)vbtreeMAGIC) return nullptr;
  uint32_t pageSize = _vbtreeWord(header + 24);
  if (pageSize < (uint32_t)vbtreeMIN_PAGE_SIZE || pageSize > (uint32_t)vbtreeMAX_PAGE_SIZE || (pageSize & 3) != 0 ||
      _vbtreeWord(header + 40) > 1)
    return nullptr;
  int32_t count = 0;
  while (images[count + 1]) ++count;
  if (_vbtreeWord(header + 28) > (uint32_t)count) _vbtreeDamaged("B-tree image has a free-page list head out of range");
  TreeGuard guard;
  allocatingAsArg([&] {
    guard.reset(newTree());
    vbtree *tree = guard.get();
    tree->pageSize = (int32_t)pageSize;
    tree->freeHead = (int32_t)_vbtreeWord(header + 28);
    tree->flags =
        (_vbtreeWord(header + 32) & vbtreeFLAG_UNSIGNED_KEYS) | vbtreeFLAG_PAGES_NOT_OWNED | vbtreeFLAG_HEADER_CURRENT;
    tree->version = _vbtreeWord(header + 40);
    memcpy(tree->clientHeader, header, vbtreeCLIENT_HEADER_SIZE);
    tree->pageCapacity = count + 2;
    tree->pages = static_cast<unsigned char **>(vmemAllocZeroed(sizeof(unsigned char *) * (size_t)(count + 2)));
    tree->pageCount = count;
    tree->ownedFrom = count + 1;
  });
  vbtree *tree = guard.get();
  for (int32_t n = 1; n <= count; ++n) {
    tree->pages[n] = const_cast<unsigned char *>(images[n]);
    checkPage(tree, n, images[n]);
  }
  return guard.release();
}

namespace {

// Writes every dirty page, then the header without the modified flag; the
// pages are on disk before the header that declares the file consistent.
void writeOut(vbtree *tree) {
  bool modified = (tree->flags & vbtreeFLAG_MODIFIED) != 0;
  cacheWriteAll(tree);
  if (modified) _vfsFileSync(tree->file);
  tree->flags &= ~uint32_t{vbtreeFLAG_MODIFIED};
  writeHeader(tree);
  if (modified) _vfsFileSync(tree->file);
}

}  // namespace

void vbtreeSync(vbtree *tree) {
  if (!isFileTree(tree) || !(tree->flags & vbtreeFLAG_WRITABLE)) return;
  bool failed = false;
  int error = 0;
  vexWITH_HANDLING {
    writeOut(tree);
  } vexON_EXCEPTION {
    if (vexException *failure = vexFindException(&vexFileSystemClass)) {
      failed = true;
      error = failure->errorNumber;
    } else {
      vexRERAISE();
    }
  } vexEND_HANDLING;
  if (failed) {
    // What was written may not have reached the file: write every page again.
    tree->flags |= vbtreeFLAG_MODIFIED;
    tree->flags &= ~uint32_t{vbtreeFLAG_HEADER_WRITTEN};
    for (CacheBuffer *b = tree->cache->front; b; b = b->older)
      if (b->page != 0) b->dirty = true;
    const char *message = _vfsErrorMessage("Cannot write", tree->path, error);
    _vexGenerate(&vexAbandonClass, vexSetErrno, error, vexSetMessage, message, vexEND);
  }
}

void vbtreeClose(vbtree *tree) {
  if (!tree) return;
  TreeGuard guard(tree);
  if (isFileTree(tree) && (tree->flags & vbtreeFLAG_WRITABLE)) writeOut(tree);
  _vbtreeReleaseCurrent(tree);
  vfsFile *file = std::exchange(tree->file, nullptr);
  freeTree(guard.release());
  if (file) vfsFileClose(file);
}

int vbtreeIsWritable(const vbtree *tree) { return (tree->flags & vbtreeFLAG_WRITABLE) != 0; }

const vfsPath *vbtreeGetPath(const vbtree *tree) { return tree->path; }

int32_t vbtreeGetCacheSize(const vbtree *tree) { return tree->cache ? tree->cache->maximum : 0; }

uint64_t vbtreeCountBytesPut(const vbtree *tree) { return tree->bytesPut; }

int vbtreeIsSwapped(const vbtree *tree) { return isSwapped(tree); }

void _vbtreeSetCreateSwapped(int swapped) { createSwapped = swapped; }

// ---- the generated-source dump ------------------------------------------------------

void vbtreeDump(vbtree *tree, vfsFile *output, const char *name) {
  std::string text;
  char number[32];
  text += "/* THIS IS A GENERATED FILE. */\n/* DO NOT EDIT THIS FILE. */\n\n";
  unsigned char header[vbtreeHEADER_SIZE];
  memcpy(header, tree->clientHeader, vbtreeCLIENT_HEADER_SIZE);
  uint32_t words[5] = {(uint32_t)tree->pageSize, (uint32_t)tree->freeHead, tree->flags & vbtreeFLAG_UNSIGNED_KEYS,
                       (uint32_t)vbtreeMAGIC, tree->version};
  for (int k = 0; k < 5; ++k) _vbtreeSetWord(header + 24 + 4 * k, words[k]);
  text += "static const unsigned char _";
  text += name;
  text += "Page0[] = {";
  for (unsigned char byte : header) {
    snprintf(number, sizeof number, "%d,", byte);
    text += number;
  }
  text += "};\n\n";
  vfsFileWrite(text.data(), 1, (long)text.size(), output);
  for (int32_t n = 1; n <= tree->pageCount; ++n) {
    text.clear();
    snprintf(number, sizeof number, "%lu", (unsigned long)n);
    text += "static const unsigned char _";
    text += name;
    text += "Page";
    text += number;
    text += "[] = {";
    unsigned char *page = _vbtreePin(tree, n);
    for (int32_t j = 0; j < tree->pageSize; ++j) {
      unsigned char byte = page[j];
      if (j >= _vbtreePG_FLAGS && j < _vbtreePG_FLAGS + 4) {
        uint32_t flags = _vbtreeWord(page + _vbtreePG_FLAGS) & ~uint32_t{vbtreePAGE_DIRTY};
        byte = reinterpret_cast<const unsigned char *>(&flags)[j - _vbtreePG_FLAGS];
      }
      if (j > 0) text += ',';
      if (j % 16 == 0) text += '\n';
      snprintf(number, sizeof number, "%d", byte);
      text += number;
    }
    _vbtreeUnpin(tree, n);
    text += "};\n\n";
    vfsFileWrite(text.data(), 1, (long)text.size(), output);
  }
  text.clear();
  text += "const unsigned char * const ";
  text += name;
  text += "[] = {";
  for (int32_t i = 0; i <= tree->pageCount; ++i) {
    if (i % 4 == 0) text += '\n';
    snprintf(number, sizeof number, "%lu, ", (unsigned long)i);
    text += '_';
    text += name;
    text += "Page";
    text += number;
  }
  text += "0};\n\n";
  vfsFileWrite(text.data(), 1, (long)text.size(), output);
}
