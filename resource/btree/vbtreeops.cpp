// B-tree operations on the pages of vbtree.cpp: key comparison and search,
// get, put and delete with page splits (the root stays page 1), overflow
// chains and the free-page list, the cursor, and the whole-tree copies.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "resource/btree/vbtree_int.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"

namespace {

constexpr int32_t kHeader = vbtreePAGE_HEADER_SIZE;

// A heap block freed on every path.
using Block = vmemGuard<unsigned char>;

// A page pinned for the length of a scope (besides the current page).
struct Pinned {
  vbtree *tree;
  int32_t number;
  unsigned char *bytes;
  Pinned(vbtree *t, int32_t n) : tree(t), number(n), bytes(_vbtreePin(t, n)) {}
  Pinned(const Pinned &) = delete;
  Pinned &operator=(const Pinned &) = delete;
  ~Pinned() {
    if (bytes) _vbtreeUnpin(tree, number);
  }
  void reset(int32_t n) {
    if (bytes) _vbtreeUnpin(tree, number);
    bytes = nullptr;
    number = n;
    bytes = _vbtreePin(tree, n);
  }
  void clear() {
    if (bytes) _vbtreeUnpin(tree, number);
    bytes = nullptr;
  }
};

uint32_t field(const unsigned char *page, int offset) { return _vbtreeWord(page + offset); }
void setField(unsigned char *page, int offset, uint32_t value) { _vbtreeSetWord(page + offset, value); }
uint32_t pageFlags(const unsigned char *page) { return field(page, _vbtreePG_FLAGS); }
bool isLeaf(const unsigned char *page) { return (pageFlags(page) & vbtreePAGE_LEAF) != 0; }
bool isOverflow(const unsigned char *page) { return (pageFlags(page) & vbtreePAGE_OVERFLOW) != 0; }
void markDirty(unsigned char *page) { setField(page, _vbtreePG_FLAGS, pageFlags(page) | vbtreePAGE_DIRTY); }
int32_t freeSpace(const unsigned char *page) {
  return (int32_t)field(page, _vbtreePG_END) - (int32_t)field(page, _vbtreePG_START);
}
int32_t slot(const unsigned char *page, int32_t i) { return (int32_t)field(page, kHeader + 4 * i); }
int32_t round4(int64_t value) { return (int32_t)((value + 3) & ~int64_t{3}); }
int32_t separatorSize(uint32_t keyLength) { return round4(int64_t{keyLength} + 15); }

[[noreturn]] void raiseState(const char *message) {
  _vexGenerate(&vexModuleStateClass, vexSetMessage, message, vexEND);
}

void checkLength(long length) {
  if (length < 0 || length > 0x7FFFFFFFL)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "B-tree key or data length out of range", vexEND);
}

// A tree page reached by a descent or a link: a leaf or internal page.
void checkTreePage(const unsigned char *page) {
  if (isOverflow(page)) _vbtreeDamaged("B-tree links an overflow page into the tree");
}
void checkLeafPage(const unsigned char *page) {
  if (isOverflow(page) || !isLeaf(page)) _vbtreeDamaged("B-tree leaf chain links a page that is not a leaf");
}

// ---- overflow chains -------------------------------------------------------------------

// A chain's first page as an entry names it.
void checkChainStart(const vbtree *tree, uint32_t first) {
  if (first < 1 || first > (uint32_t)tree->pageCount)
    _vbtreeDamaged("B-tree entry names an overflow page out of range");
}

// Reads the whole chain that starts at `first`.
uint32_t readChain(vbtree *tree, uint32_t first, Block &out) {
  int64_t pageSize = tree->pageSize;
  checkChainStart(tree, first);
  Pinned page(tree, (int32_t)first);
  if (!isOverflow(page.bytes) || field(page.bytes, _vbtreePG_PREVIOUS) != 0)
    _vbtreeDamaged("B-tree overflow chain does not start at the first page of a chain");
  uint32_t length = field(page.bytes, kHeader);
  if (int64_t{length} > (pageSize - 28) + int64_t{tree->pageCount - 1} * (pageSize - 24))
    _vbtreeDamaged("B-tree overflow chain length is out of range");
  out.reset(static_cast<unsigned char *>(vmemAlloc(length ? length : 1)));
  int64_t copied = std::min<int64_t>(length, pageSize - 28);
  memcpy(out.get(), page.bytes + 28, (size_t)copied);
  while (copied < length) {
    int32_t previous = page.number;
    uint32_t next = field(page.bytes, _vbtreePG_NEXT);
    if (next == 0) _vbtreeDamaged("B-tree overflow chain is cut short");
    page.reset((int32_t)next);
    if (!isOverflow(page.bytes) || field(page.bytes, _vbtreePG_PREVIOUS) != (uint32_t)previous)
      _vbtreeDamaged("B-tree overflow chain is broken or has a cycle");
    int64_t part = std::min<int64_t>(length - copied, pageSize - 24);
    memcpy(out.get() + copied, page.bytes + 24, (size_t)part);
    copied += part;
  }
  return length;
}

// Writes `length` bytes as a new chain, taking pages from the free list
// first; answers the chain's first page.
uint32_t writeChain(vbtree *tree, const unsigned char *data, uint32_t length) {
  int64_t pageSize = tree->pageSize;
  bool fromFree = tree->freeHead != 0;
  int32_t number = fromFree ? tree->freeHead : tree->pageCount + 1;
  int32_t first = number;
  int32_t previous = 0;
  bool freePage = fromFree;
  uint32_t lastFreeNext = 0;
  int64_t written = 0;
  Pinned page(tree, number);
  for (;;) {
    uint32_t freeNext = 0;
    if (freePage) {
      if (number == 1 || !isOverflow(page.bytes) || (previous != 0 && number == first) ||
          (previous != 0 && field(page.bytes, _vbtreePG_PREVIOUS) != (uint32_t)previous))
        _vbtreeDamaged("B-tree free-page list is damaged");
      freeNext = field(page.bytes, _vbtreePG_NEXT);
      lastFreeNext = freeNext;
    }
    memset(page.bytes, 0, (size_t)pageSize);
    setField(page.bytes, _vbtreePG_NUMBER, (uint32_t)number);
    setField(page.bytes, _vbtreePG_PREVIOUS, (uint32_t)previous);
    setField(page.bytes, _vbtreePG_FLAGS, vbtreePAGE_LEAF | vbtreePAGE_OVERFLOW);
    int64_t at = 24;
    if (previous == 0) {
      setField(page.bytes, kHeader, length);
      at = 28;
    }
    int64_t part = std::min<int64_t>(length - written, pageSize - at);
    memcpy(page.bytes + at, data + written, (size_t)part);
    written += part;
    int32_t next = 0;
    if (written < length) next = freeNext != 0 ? (int32_t)freeNext : tree->pageCount + 1;
    setField(page.bytes, _vbtreePG_NEXT, (uint32_t)next);
    markDirty(page.bytes);
    if (next == 0) break;
    freePage = freeNext != 0;
    previous = number;
    number = next;
    page.reset(number);
  }
  if (fromFree) {
    tree->freeHead = (int32_t)lastFreeNext;
    tree->flags &= ~uint32_t{vbtreeFLAG_HEADER_CURRENT};
  }
  return (uint32_t)first;
}

// Puts a chain on the free list, unless a separator shares it.
void freeChain(vbtree *tree, uint32_t first) {
  checkChainStart(tree, first);
  Pinned page(tree, (int32_t)first);
  if (!isOverflow(page.bytes) || field(page.bytes, _vbtreePG_PREVIOUS) != 0)
    _vbtreeDamaged("B-tree overflow chain does not start at the first page of a chain");
  if (pageFlags(page.bytes) & vbtreePAGE_PRESERVE) return;
  for (int32_t steps = 0;; ++steps) {
    uint32_t next = field(page.bytes, _vbtreePG_NEXT);
    if (next == 0) break;
    if (steps > tree->pageCount) _vbtreeDamaged("B-tree overflow chain has a cycle");
    int32_t previous = page.number;
    page.reset((int32_t)next);
    if (!isOverflow(page.bytes) || field(page.bytes, _vbtreePG_PREVIOUS) != (uint32_t)previous)
      _vbtreeDamaged("B-tree overflow chain is broken or has a cycle");
  }
  int32_t oldHead = tree->freeHead;
  Pinned head(tree, oldHead != 0 ? oldHead : page.number);
  if (oldHead != 0 && (!isOverflow(head.bytes) || oldHead == (int32_t)first))
    _vbtreeDamaged("B-tree free-page list is damaged");
  setField(page.bytes, _vbtreePG_NEXT, (uint32_t)oldHead);
  markDirty(page.bytes);
  if (oldHead != 0) {
    setField(head.bytes, _vbtreePG_PREVIOUS, (uint32_t)page.number);
    markDirty(head.bytes);
  }
  tree->freeHead = (int32_t)first;
  tree->flags &= ~uint32_t{vbtreeFLAG_HEADER_CURRENT};
}

void markPreserved(vbtree *tree, uint32_t first) {
  checkChainStart(tree, first);
  Pinned page(tree, (int32_t)first);
  if (!isOverflow(page.bytes)) _vbtreeDamaged("B-tree entry names an overflow chain that is not one");
  setField(page.bytes, _vbtreePG_FLAGS, pageFlags(page.bytes) | vbtreePAGE_PRESERVE);
  markDirty(page.bytes);
}

// ---- keys and search ----------------------------------------------------------------------

// The key of entry i: in the page, or read from its chain into `own`.
const unsigned char *entryKey(vbtree *tree, const unsigned char *page, int32_t i, uint32_t *length, Block &own) {
  _vbtreeEntry entry;
  _vbtreeDecodeEntry(page, i, &entry);
  if (entry.flags & vbtreeENTRY_KEY_OVERFLOW) {
    *length = readChain(tree, field(page, entry.keyOffset), own);
    return own.get();
  }
  *length = entry.keyLength;
  return page + entry.keyOffset;
}

// Compares n bytes as unsigned, eight and four at a time while they last
// (loaded in big-endian order, a word compares as its bytes do).
[[gnu::always_inline]] inline int compareUnsigned(const unsigned char *a, const unsigned char *b, uint32_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  if (n >= 4) {
    uint32_t x = __builtin_bswap32(_vbtreeWord(a)), y = __builtin_bswap32(_vbtreeWord(b));
    if (x != y) return x < y ? -1 : 1;
    a += 4;
    b += 4;
    n -= 4;
  }
  for (; n > 0; ++a, ++b, --n)
    if (*a != *b) return *a < *b ? -1 : 1;
  return 0;
}

// Compares two keys, their bytes as unsigned or as signed numbers; on an
// equal prefix the shorter sorts first.
template <bool unsignedKeys>
[[gnu::always_inline]] inline int compareAs(const unsigned char *a, uint32_t aLength, const unsigned char *b,
                                            uint32_t bLength) {
  uint32_t common = std::min(aLength, bLength);
  if (unsignedKeys) {
    if (int c = compareUnsigned(a, b, common)) return c;
  } else {
    for (uint32_t i = 0; i < common; ++i) {
      int x = (signed char)a[i], y = (signed char)b[i];
      if (x != y) return x < y ? -1 : 1;
    }
  }
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

[[gnu::always_inline]] inline int compareKeys(const vbtree *tree, const unsigned char *a, uint32_t aLength,
                                             const unsigned char *b, uint32_t bLength) {
  return (tree->flags & vbtreeFLAG_UNSIGNED_KEYS) ? compareAs<true>(a, aLength, b, bLength)
                                                   : compareAs<false>(a, aLength, b, bLength);
}

// The key of entry i of a checked page as it lies there; false when it lies
// on an overflow chain.
[[gnu::always_inline]] inline bool keyInPlace(const unsigned char *page, bool leaf, int32_t i,
                                              const unsigned char **key, uint32_t *length) {
  const unsigned char *entry = page + slot(page, i);
  if (leaf && (entry[0] & 0x80)) {
    if (entry[0] & vbtreeENTRY_KEY_OVERFLOW) return false;
    *length = entry[1];
    *key = entry + 4;
    return true;
  }
  if (_vbtreeWord(entry + 8) & vbtreeENTRY_KEY_OVERFLOW) return false;
  *length = _vbtreeWord(entry);
  *key = entry + 12;
  return true;
}

// The search key against entry i of a page whose key lies on an overflow chain.
[[gnu::noinline]] int compareChained(vbtree *tree, const unsigned char *key, uint32_t keyLength,
                                     const unsigned char *page, int32_t i) {
  Block own;
  uint32_t length;
  const unsigned char *stored = entryKey(tree, page, i, &length, own);
  return compareKeys(tree, key, keyLength, stored, length);
}

// The search key against entry i of a page; `leaf` and `leftmost` (an
// internal page without a previous page) describe the page.
[[gnu::always_inline]] inline int compareAt(vbtree *tree, const unsigned char *key, uint32_t keyLength,
                                            const unsigned char *page, bool leaf, bool leftmost, int32_t i) {
  if (i == 0 && leftmost) return 1;
  const unsigned char *stored;
  uint32_t length;
  if (keyInPlace(page, leaf, i, &stored, &length)) return compareKeys(tree, key, keyLength, stored, length);
  return compareChained(tree, key, keyLength, page, i);
}

// The search key against entry i of the page.
int compareEntry(vbtree *tree, const unsigned char *key, uint32_t keyLength, const unsigned char *page, int32_t i) {
  bool leaf = isLeaf(page);
  return compareAt(tree, key, keyLength, page, leaf, !leaf && field(page, _vbtreePG_PREVIOUS) == 0, i);
}

// Asks for the lines of a leaf that a search reads, the index past what
// _vbtreePrefetch asked for and the entries, to load together rather than
// one after another as the search reaches them. (The pages above the
// leaves, few and used by every descent, stay near anyway.)
void prefetchEntries(const unsigned char *page, int32_t pageSize) {
  uint32_t start = field(page, _vbtreePG_START), end = field(page, _vbtreePG_END);
  for (uint32_t o = vbtreePREFETCH_BYTES; o < start; o += 64) __builtin_prefetch(page + o);
  for (uint32_t o = end & ~63u; o < (uint32_t)pageSize; o += 64) __builtin_prefetch(page + o);
}

// searchPage for one kind of page and key order, so that neither is looked
// at again for every entry.
template <bool leaf, bool unsignedKeys>
int32_t searchKind(vbtree *tree, const unsigned char *page, const unsigned char *key, uint32_t keyLength,
                   bool *equal) {
  int32_t n = _vbtreeEntryCount(page);
  bool leftmost = !leaf && field(page, _vbtreePG_PREVIOUS) == 0;
  auto compare = [&](int32_t i) {
    if (!leaf && i == 0 && leftmost) return 1;
    const unsigned char *stored;
    uint32_t length;
    if (!keyInPlace(page, leaf, i, &stored, &length)) return compareChained(tree, key, keyLength, page, i);
    return compareAs<unsignedKeys>(key, keyLength, stored, length);
  };
  *equal = false;
  int32_t position = n;
  if (n > 0) {
    int32_t lo = 0, hi = n - 1;
    bool done = false;
    while (hi - lo >= 2) {
      int32_t mid = lo + (hi - lo) / 2;
      int c = compare(mid);
      if (c == 0) {
        *equal = true;
        position = mid;
        done = true;
        break;
      }
      if (c < 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (!done) {
      position = hi + 1;
      for (int32_t i = lo; i <= hi; ++i) {
        int c = compare(i);
        if (c <= 0) {
          *equal = c == 0;
          position = i;
          break;
        }
      }
    }
  }
  if (leaf || *equal) return position;
  return position > 0 ? position - 1 : 0;
}

// On a leaf: the equal entry, else the first greater one, else n. On an
// internal page: the last entry not greater than the key, else 0.
int32_t searchPage(vbtree *tree, const unsigned char *page, const unsigned char *key, uint32_t keyLength, bool *equal) {
  bool unsignedKeys = (tree->flags & vbtreeFLAG_UNSIGNED_KEYS) != 0;
  if (isLeaf(page))
    return unsignedKeys ? searchKind<true, true>(tree, page, key, keyLength, equal)
                        : searchKind<true, false>(tree, page, key, keyLength, equal);
  return unsignedKeys ? searchKind<false, true>(tree, page, key, keyLength, equal)
                      : searchKind<false, false>(tree, page, key, keyLength, equal);
}

// Copies the pages of a path that are in use.
void copyPath(_vbtreePath *to, const _vbtreePath &from) {
  to->depth = from.depth;
  memcpy(to->pages, from.pages, sizeof(int32_t) * (size_t)from.depth);
}

// Whether leaf n's keys all lie in the page and increase, where that is
// known for good: the leaves of a read-only tree whose pages are checked
// once never change. False when it is not known.
bool orderedLeaf(vbtree *tree, int32_t number, const unsigned char *page) {
  if (!tree->checkedPages || (tree->flags & vbtreeFLAG_WRITABLE) || number > tree->checkedLimit) return false;
  if (!tree->orderedLeaves) {
    vexDiscardingOnly(&vexMemoryClass, [&] {
      tree->orderedLeaves =
          static_cast<uint64_t *>(vmemAllocZeroed(sizeof(uint64_t) * ((size_t)tree->checkedLimit / 32 + 1)));
    });
    if (!tree->orderedLeaves) return false;
  }
  uint64_t &word = tree->orderedLeaves[number / 32];
  int bit = 2 * (number % 32);
  if (!(word & (uint64_t{1} << bit))) {
    bool ordered = true;
    const unsigned char *previous = nullptr, *key = nullptr;
    uint32_t previousLength = 0, length = 0;
    for (int32_t i = 0, n = _vbtreeEntryCount(page); i < n && ordered; ++i) {
      ordered = keyInPlace(page, true, i, &key, &length) &&
                (i == 0 || compareKeys(tree, previous, previousLength, key, length) < 0);
      previous = key;
      previousLength = length;
    }
    word |= (uint64_t{1} | uint64_t{ordered} << 1) << bit;
  }
  return (word >> (bit + 1)) & 1;
}

// Whether a search of the leaf is sure to find no equal key: its keys are
// known to increase, and the key lies outside them.
bool outsideOrderedLeaf(vbtree *tree, int32_t number, const unsigned char *page, const unsigned char *key,
                        uint32_t keyLength) {
  if (!orderedLeaf(tree, number, page)) return false;
  int32_t n = _vbtreeEntryCount(page);
  if (n == 0) return true;
  const unsigned char *stored = nullptr;
  uint32_t length = 0;
  keyInPlace(page, true, 0, &stored, &length);  // an ordered leaf holds every key in place
  if (compareKeys(tree, key, keyLength, stored, length) < 0) return true;
  keyInPlace(page, true, n - 1, &stored, &length);
  return compareKeys(tree, key, keyLength, stored, length) > 0;
}

// Descends to the leaf for the key, which becomes the current page;
// answers the leaf and the position in it.
int32_t descend(vbtree *tree, const unsigned char *key, uint32_t keyLength, int32_t *position, bool *equal) {
  if (tree->savedLeaf != 0 && tree->currentPage == tree->savedLeaf && tree->current && isLeaf(tree->current) &&
      !isOverflow(tree->current) && !outsideOrderedLeaf(tree, tree->currentPage, tree->current, key, keyLength)) {
    int32_t at = searchPage(tree, tree->current, key, keyLength, equal);
    if (*equal) {
      *position = at;
      copyPath(&tree->searchPath, tree->savedPath);
      return tree->currentPage;
    }
  }
  tree->searchPath.depth = 0;
  int32_t number = 1;
  for (;;) {
    unsigned char *page = _vbtreeFetch(tree, number);
    checkTreePage(page);
    if (isLeaf(page)) {
      prefetchEntries(page, tree->pageSize);
      break;
    }
    if (tree->searchPath.depth >= vbtreeMAX_DEPTH) _vbtreeDamaged("B-tree is too deep or has a cycle");
    tree->searchPath.pages[tree->searchPath.depth++] = number;
    bool ignored;
    int32_t at = searchPage(tree, page, key, keyLength, &ignored);
    number = (int32_t)field(page, slot(page, at) + 4);  // the child of a separator
    _vbtreePrefetch(tree, number);
  }
  *position = searchPage(tree, tree->current, key, keyLength, equal);
  copyPath(&tree->savedPath, tree->searchPath);
  tree->savedLeaf = number;
  return number;
}

// ---- result buffers --------------------------------------------------------------------

void fillBuffer(unsigned char **buffer, int32_t *capacity, const unsigned char *bytes, uint32_t length) {
  if ((int64_t)length > *capacity) {
    int64_t grown = std::max<int64_t>({int64_t{length}, int64_t{*capacity} * 2, int64_t{64}});
    grown = std::min<int64_t>(grown, 0x7FFFFFFF);
    unsigned char *fresh = static_cast<unsigned char *>(vmemAlloc((size_t)grown));
    if (length) memcpy(fresh, bytes, length);
    vmemFree(*buffer);
    *buffer = fresh;
    *capacity = (int32_t)grown;
    return;
  }
  if (length) memmove(*buffer, bytes, length);
}

void takeBuffer(unsigned char **buffer, int32_t *capacity, Block &block, uint32_t length) {
  vmemFree(*buffer);
  *buffer = block.release();
  *capacity = (int32_t)length;
}

// Copies the key and data of entry i of a leaf into the result buffers.
void copyResult(vbtree *tree, const unsigned char *page, int32_t i, const unsigned char **key, long *keyLength,
                const unsigned char **data, long *dataLength) {
  _vbtreeEntry entry;
  _vbtreeDecodeEntry(page, i, &entry);
  uint32_t klen = entry.keyLength, dlen = entry.dataLength;
  Block keyChain, dataChain;
  if ((key || keyLength) && (entry.flags & vbtreeENTRY_KEY_OVERFLOW))
    klen = readChain(tree, field(page, entry.keyOffset), keyChain);
  if ((data || dataLength) && (entry.flags & vbtreeENTRY_DATA_OVERFLOW))
    dlen = readChain(tree, field(page, entry.dataOffset), dataChain);
  if (key) {
    if (keyChain)
      takeBuffer(&tree->keyBuffer, &tree->keyCapacity, keyChain, klen);
    else
      fillBuffer(&tree->keyBuffer, &tree->keyCapacity, page + entry.keyOffset, klen);
    *key = tree->keyBuffer;
  }
  if (keyLength) *keyLength = klen;
  if (data) {
    if (dataChain)
      takeBuffer(&tree->dataBuffer, &tree->dataCapacity, dataChain, dlen);
    else
      fillBuffer(&tree->dataBuffer, &tree->dataCapacity, page + entry.dataOffset, dlen);
    *data = tree->dataBuffer;
  }
  if (dataLength) *dataLength = dlen;
}

// ---- entries -----------------------------------------------------------------------------

// The layout of a new leaf entry.
struct Plan {
  bool keyOverflow, dataOverflow, shortForm;
  uint32_t storedKey, storedData;
  int32_t size;
};

Plan planEntry(const vbtree *tree, uint32_t keyLength, uint32_t dataLength) {
  Plan plan;
  uint32_t threshold = (uint32_t)tree->pageSize / 5;
  plan.keyOverflow = keyLength >= threshold;
  plan.dataOverflow = dataLength >= threshold;
  plan.storedKey = plan.keyOverflow ? 4 : keyLength;
  plan.storedData = plan.dataOverflow ? 4 : dataLength;
  plan.shortForm = plan.storedKey <= 255 && plan.storedData <= 65535;
  if (!plan.shortForm && (plan.storedKey & 0x80)) {
    // Its first stored byte could read as a short entry in one of the byte orders.
    plan.keyOverflow = true;
    plan.storedKey = 4;
    plan.shortForm = plan.storedData <= 65535;
  }
  int64_t raw = (plan.shortForm ? 4 : 12) + int64_t{plan.storedKey} + plan.storedData;
  plan.size = round4(raw);
  return plan;
}

// Makes room for an entry of `size` bytes at index `position`; answers its offset.
int32_t openSlot(unsigned char *page, int32_t position, int32_t size) {
  int32_t n = _vbtreeEntryCount(page);
  int32_t offset = (int32_t)field(page, _vbtreePG_END) - size;
  memset(page + offset, 0, (size_t)size);
  memmove(page + kHeader + 4 * (position + 1), page + kHeader + 4 * position, 4 * (size_t)(n - position));
  setField(page, kHeader + 4 * position, (uint32_t)offset);
  setField(page, _vbtreePG_END, (uint32_t)offset);
  setField(page, _vbtreePG_START, field(page, _vbtreePG_START) + 4);
  markDirty(page);
  return offset;
}

// Inserts a separator {key, child, flags} at `position` of an internal page.
void insertSeparator(unsigned char *page, int32_t position, const unsigned char *key, uint32_t keyLength,
                     uint32_t flags, uint32_t child) {
  int32_t size = separatorSize(keyLength);
  if (freeSpace(page) < size + 4) raiseState("B-tree separator does not fit after its split");
  int32_t offset = openSlot(page, position, size);
  setField(page, offset, keyLength);
  setField(page, offset + 4, child);
  setField(page, offset + 8, flags);
  if (keyLength) memcpy(page + offset + 12, key, keyLength);
}

// Keeps the cursor on its entry when an entry is inserted into its page.
void cursorAfterInsert(vbtree *tree, int32_t pageNumber, int32_t position, const unsigned char *key,
                       uint32_t keyLength) {
  if (!(tree->flags & vbtreeFLAG_CURSOR_SET) || tree->cursorPage != pageNumber) return;
  if (tree->cursorFlags & 1) {
    int c = compareKeys(tree, key, keyLength, tree->cursorKey, (uint32_t)tree->cursorKeyLength);
    if (c < 0) {
      tree->cursorIndex += 1;
    } else if (c == 0 && position == tree->cursorIndex) {
      // The cursor's entry was replaced: the cursor is on it again.
      tree->cursorFlags &= ~1u;
      vmemFree(tree->cursorKey);
      tree->cursorKey = nullptr;
      tree->cursorKeyLength = 0;
    }
  } else if (position <= tree->cursorIndex) {
    tree->cursorIndex += 1;
  }
}

void insertLeafEntry(vbtree *tree, unsigned char *page, int32_t pageNumber, int32_t position, const Plan &plan,
                     const unsigned char *key, uint32_t keyLength, const unsigned char *data, uint32_t dataLength) {
  // A leaf gaining its first entry may be one that walks remember to skip.
  if (_vbtreeEntryCount(page) == 0) _vbtreeForgetSkips(tree);
  uint32_t keyChain = plan.keyOverflow ? writeChain(tree, key, keyLength) : 0;
  uint32_t dataChain = plan.dataOverflow ? writeChain(tree, data, dataLength) : 0;
  if (freeSpace(page) < plan.size + 4) raiseState("B-tree entry does not fit after its split");
  uint32_t flags = (plan.keyOverflow ? uint32_t{vbtreeENTRY_KEY_OVERFLOW} : 0u) |
                   (plan.dataOverflow ? uint32_t{vbtreeENTRY_DATA_OVERFLOW} : 0u);
  int32_t offset = openSlot(page, position, plan.size);
  int32_t at;
  if (plan.shortForm) {
    page[offset] = (unsigned char)(0x80 | flags);
    page[offset + 1] = (unsigned char)plan.storedKey;
    uint16_t stored = (uint16_t)plan.storedData;
    memcpy(page + offset + 2, &stored, 2);
    at = offset + 4;
  } else {
    setField(page, offset, plan.storedKey);
    setField(page, offset + 4, plan.storedData);
    setField(page, offset + 8, flags);
    at = offset + 12;
  }
  if (plan.keyOverflow)
    setField(page, at, keyChain);
  else if (keyLength)
    memcpy(page + at, key, keyLength);
  at += (int32_t)plan.storedKey;
  if (plan.dataOverflow)
    setField(page, at, dataChain);
  else if (dataLength)
    memcpy(page + at, data, dataLength);
  cursorAfterInsert(tree, pageNumber, position, key, keyLength);
}

// Removes entry i of a page, freeing its chains.
void deleteEntry(vbtree *tree, unsigned char *page, int32_t pageNumber, int32_t i) {
  _vbtreeBeginChange(tree);
  _vbtreeEntry entry;
  _vbtreeDecodeEntry(page, i, &entry);
  bool leaf = isLeaf(page);
  if ((tree->flags & vbtreeFLAG_CURSOR_SET) && tree->cursorPage == pageNumber) {
    if (i < tree->cursorIndex) {
      tree->cursorIndex -= 1;
    } else if (i == tree->cursorIndex && !(tree->cursorFlags & 1)) {
      Block own;
      uint32_t length;
      const unsigned char *key = entryKey(tree, page, i, &length, own);
      unsigned char *copy = static_cast<unsigned char *>(vmemAlloc(length ? length : 1));
      if (length) memcpy(copy, key, length);
      vmemFree(tree->cursorKey);
      tree->cursorKey = copy;
      tree->cursorKeyLength = (int32_t)length;
      tree->cursorFlags |= 1;
    }
  }
  if (entry.flags & vbtreeENTRY_KEY_OVERFLOW) freeChain(tree, field(page, entry.keyOffset));
  if (leaf && (entry.flags & vbtreeENTRY_DATA_OVERFLOW)) freeChain(tree, field(page, entry.dataOffset));
  int32_t n = _vbtreeEntryCount(page);
  int32_t end = (int32_t)field(page, _vbtreePG_END);
  memmove(page + end + entry.size, page + end, (size_t)(entry.offset - end));
  memset(page + end, 0, (size_t)entry.size);
  memmove(page + kHeader + 4 * i, page + kHeader + 4 * (i + 1), 4 * (size_t)(n - i - 1));
  memset(page + kHeader + 4 * (n - 1), 0, 4);
  for (int32_t j = 0; j < n - 1; ++j) {
    int32_t o = slot(page, j);
    if (o < entry.offset) setField(page, kHeader + 4 * j, (uint32_t)(o + entry.size));
  }
  setField(page, _vbtreePG_END, (uint32_t)(end + entry.size));
  setField(page, _vbtreePG_START, field(page, _vbtreePG_START) - 4);
  markDirty(page);
}

// ---- splits -----------------------------------------------------------------------------

// Entries kept in the left half: until the space used exceeds the space
// left; at least one entry goes to each half.
int32_t splitPoint(const unsigned char *page, int32_t pageSize) {
  int32_t n = _vbtreeEntryCount(page);
  if (n < 2) raiseState("B-tree page too full to split");
  int64_t used = 0;
  int32_t keep = n;
  for (int32_t i = 0; i < n; ++i) {
    _vbtreeEntry entry;
    _vbtreeDecodeEntry(page, i, &entry);
    used += entry.size + 4;
    if (used > pageSize - kHeader - used) {
      keep = i + 1;
      break;
    }
  }
  return std::min(keep, n - 1);
}

// Appends entries [from, to) of `source` to an empty or partly built page.
void copyEntries(unsigned char *page, const unsigned char *source, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    _vbtreeEntry entry;
    _vbtreeDecodeEntry(source, i, &entry);
    int32_t offset = openSlot(page, _vbtreeEntryCount(page), entry.size);
    memcpy(page + offset, source + entry.offset, (size_t)entry.size);
  }
}

struct Separator {
  std::string key;
  uint32_t flags;
  uint32_t child;
};

// The separator for a page: its first key as stored; a leaf key on an
// overflow chain is shared by its first page number and its chain preserved.
Separator firstSeparator(vbtree *tree, const unsigned char *page, uint32_t child) {
  _vbtreeEntry entry;
  _vbtreeDecodeEntry(page, 0, &entry);
  Separator separator;
  separator.key.assign(reinterpret_cast<const char *>(page + entry.keyOffset), entry.keyLength);
  separator.flags = entry.flags & vbtreeENTRY_KEY_OVERFLOW;
  separator.child = child;
  if (isLeaf(page) && (entry.flags & vbtreeENTRY_KEY_OVERFLOW)) markPreserved(tree, field(page, entry.keyOffset));
  return separator;
}

void copyPage(const vbtree *tree, const unsigned char *page, Block &copy) {
  copy.reset(static_cast<unsigned char *>(vmemAlloc((size_t)tree->pageSize)));
  memcpy(copy.get(), page, (size_t)tree->pageSize);
}

int32_t findChild(const unsigned char *page, uint32_t child) {
  int32_t n = _vbtreeEntryCount(page);
  for (int32_t i = 0; i < n; ++i) {
    _vbtreeEntry entry;
    _vbtreeDecodeEntry(page, i, &entry);
    if (entry.child == child) return i;
  }
  return -1;
}

void moveCursorOnSplit(vbtree *tree, int32_t from, int32_t keep, int32_t left, int32_t right) {
  if (!(tree->flags & vbtreeFLAG_CURSOR_SET) || tree->cursorPage != from) return;
  if (tree->cursorIndex >= keep) {
    tree->cursorPage = right;
    tree->cursorIndex -= keep;
  } else {
    tree->cursorPage = left;
  }
}

void insertIntoParent(vbtree *tree, const Separator &separator, int32_t leftChild);

// Splits the root into two new pages; answers them.
std::pair<int32_t, int32_t> splitRoot(vbtree *tree) {
  _vbtreeForgetSkips(tree);  // leaves are relinked
  Pinned root(tree, 1);
  Block copy;
  copyPage(tree, root.bytes, copy);
  int32_t n = _vbtreeEntryCount(copy.get());
  int32_t keep = splitPoint(copy.get(), tree->pageSize);
  uint32_t flags = pageFlags(copy.get()) & ~uint32_t{vbtreePAGE_DIRTY};
  int32_t leftNumber = tree->pageCount + 1;
  Pinned left(tree, leftNumber);
  int32_t rightNumber = tree->pageCount + 1;
  Pinned right(tree, rightNumber);
  _vbtreeInitPage(left.bytes, tree->pageSize, leftNumber, flags);
  setField(left.bytes, _vbtreePG_NEXT, (uint32_t)rightNumber);
  copyEntries(left.bytes, copy.get(), 0, keep);
  _vbtreeInitPage(right.bytes, tree->pageSize, rightNumber, flags);
  setField(right.bytes, _vbtreePG_PREVIOUS, (uint32_t)leftNumber);
  copyEntries(right.bytes, copy.get(), keep, n);
  moveCursorOnSplit(tree, 1, keep, leftNumber, rightNumber);
  tree->savedLeaf = 0;

  Separator leftSeparator{std::string(), 0, (uint32_t)leftNumber};
  if (!(flags & vbtreePAGE_LEAF)) leftSeparator = firstSeparator(tree, left.bytes, (uint32_t)leftNumber);
  Separator rightSeparator = firstSeparator(tree, right.bytes, (uint32_t)rightNumber);
  _vbtreeInitPage(root.bytes, tree->pageSize, 1, flags & ~uint32_t{vbtreePAGE_LEAF});
  insertSeparator(root.bytes, 0, reinterpret_cast<const unsigned char *>(leftSeparator.key.data()),
                  (uint32_t)leftSeparator.key.size(), leftSeparator.flags, leftSeparator.child);
  insertSeparator(root.bytes, 1, reinterpret_cast<const unsigned char *>(rightSeparator.key.data()),
                  (uint32_t)rightSeparator.key.size(), rightSeparator.flags, rightSeparator.child);
  return {leftNumber, rightNumber};
}

// Splits a full page other than the root; answers the new right half.
int32_t splitPage(vbtree *tree, int32_t number) {
  _vbtreeForgetSkips(tree);  // leaves are relinked
  Pinned page(tree, number);
  Block copy;
  copyPage(tree, page.bytes, copy);
  int32_t n = _vbtreeEntryCount(copy.get());
  int32_t keep = splitPoint(copy.get(), tree->pageSize);
  uint32_t flags = pageFlags(copy.get()) & ~uint32_t{vbtreePAGE_DIRTY};
  uint32_t oldPrevious = field(copy.get(), _vbtreePG_PREVIOUS), oldNext = field(copy.get(), _vbtreePG_NEXT);
  int32_t rightNumber = tree->pageCount + 1;
  Pinned right(tree, rightNumber);
  _vbtreeInitPage(right.bytes, tree->pageSize, rightNumber, flags);
  setField(right.bytes, _vbtreePG_PREVIOUS, (uint32_t)number);
  setField(right.bytes, _vbtreePG_NEXT, oldNext);
  copyEntries(right.bytes, copy.get(), keep, n);
  _vbtreeInitPage(page.bytes, tree->pageSize, number, flags);
  setField(page.bytes, _vbtreePG_PREVIOUS, oldPrevious);
  setField(page.bytes, _vbtreePG_NEXT, (uint32_t)rightNumber);
  copyEntries(page.bytes, copy.get(), 0, keep);
  if (oldNext != 0) {
    Pinned next(tree, (int32_t)oldNext);
    setField(next.bytes, _vbtreePG_PREVIOUS, (uint32_t)rightNumber);
    markDirty(next.bytes);
  }
  moveCursorOnSplit(tree, number, keep, number, rightNumber);
  tree->savedLeaf = 0;
  Separator separator = firstSeparator(tree, right.bytes, (uint32_t)rightNumber);
  right.clear();
  page.clear();
  insertIntoParent(tree, separator, number);
  return rightNumber;
}

// Inserts the separator of a new right half into the parent popped from the
// search path, right after the entry of its left half, splitting the parent
// first when it is full.
void insertIntoParent(vbtree *tree, const Separator &separator, int32_t leftChild) {
  if (tree->searchPath.depth == 0) raiseState("B-tree split page has no parent");
  int32_t parent = tree->searchPath.pages[--tree->searchPath.depth];
  int32_t need = separatorSize((uint32_t)separator.key.size()) + 4;
  {
    Pinned page(tree, parent);
    if (freeSpace(page.bytes) < need) {
      page.clear();
      int32_t candidates[2];
      if (parent == 1) {
        auto halves = splitRoot(tree);
        candidates[0] = halves.first;
        candidates[1] = halves.second;
      } else {
        candidates[0] = parent;
        candidates[1] = splitPage(tree, parent);
      }
      Pinned left(tree, candidates[0]);
      parent = findChild(left.bytes, (uint32_t)leftChild) >= 0 ? candidates[0] : candidates[1];
    }
  }
  Pinned page(tree, parent);
  int32_t at = findChild(page.bytes, (uint32_t)leftChild);
  if (at < 0) raiseState("B-tree parent does not hold the split page");
  insertSeparator(page.bytes, at + 1, reinterpret_cast<const unsigned char *>(separator.key.data()),
                  (uint32_t)separator.key.size(), separator.flags, separator.child);
}

// ---- cursor ------------------------------------------------------------------------------

void resetCursor(vbtree *tree, int32_t page, int32_t index) {
  tree->flags |= vbtreeFLAG_CURSOR_SET;
  tree->cursorPage = page;
  tree->cursorIndex = index;
  tree->cursorFlags = 0;
  tree->cursorHops = 0;
  vmemFree(tree->cursorKey);
  tree->cursorKey = nullptr;
  tree->cursorKeyLength = 0;
  tree->searchPath.depth = 0;
}

// Counts a page move of the cursor; more moves in one direction than the
// tree has pages mean the leaf chain loops.
void countHop(vbtree *tree, int direction) {
  if ((tree->cursorHops > 0) != (direction > 0)) tree->cursorHops = 0;
  tree->cursorHops += direction;
  if (tree->cursorHops > tree->pageCount || -tree->cursorHops > tree->pageCount)
    _vbtreeDamaged("B-tree leaf chain has a cycle");
}

// What walks remember of leaf n in a direction (1 next, -1 previous):
// where the first leaf with entries from n on lies (0 unknown, -1 none).
int32_t rememberedSkip(const vbtree *tree, int32_t page, int direction) {
  if (page >= tree->skipLimit) return 0;
  return tree->skips[2 * page + (direction > 0 ? 0 : 1)];
}

void rememberSkip(vbtree *tree, int32_t page, int direction, int32_t found) {
  if (!tree->skips) {
    // Without memory for it, walks pass every empty leaf as they always did.
    vexDiscardingOnly(&vexMemoryClass, [&] {
      tree->skips = static_cast<int32_t *>(vmemAllocZeroed(sizeof(int32_t) * 2 * ((size_t)tree->pageCount + 1)));
      tree->skipLimit = tree->pageCount + 1;
    });
  }
  if (page < tree->skipLimit) tree->skips[2 * page + (direction > 0 ? 0 : 1)] = found != 0 ? found : -1;
}

// The first leaf with entries after (direction 1) or before (-1) page
// `from`, following its links, and its entry count; 0 when the chain ends
// first. Each move to another page, and each jump past empty leaves that an
// earlier walk remembered, is counted with `hop`; the empty leaves passed
// remember the answer.
template <class Hop>
int32_t nearestLeafWithEntries(vbtree *tree, const unsigned char *from, int direction, int32_t *count, Hop hop) {
  const int linkField = direction > 0 ? _vbtreePG_NEXT : _vbtreePG_PREVIOUS;
  int32_t passed[32];  // the first empty leaves passed
  int32_t passedCount = 0;
  int32_t found = 0;
  for (int32_t number = (int32_t)field(from, linkField); number != 0;) {
    hop();
    if (int32_t skip = rememberedSkip(tree, number, direction)) {
      if (skip < 0) break;
      number = skip;
      hop();
    }
    Pinned page(tree, number);
    checkLeafPage(page.bytes);
    if ((*count = _vbtreeEntryCount(page.bytes)) > 0) {
      found = number;
      break;
    }
    if (passedCount < 32) passed[passedCount++] = number;
    number = (int32_t)field(page.bytes, linkField);
  }
  for (int32_t i = 0; i < passedCount; ++i) rememberSkip(tree, passed[i], direction, found);
  return found;
}

// From the cursor's page and index: the entry there, else index 0 of the
// next non-empty page. False (cursor unmoved) when none remains.
bool settleForward(vbtree *tree) {
  unsigned char *page = _vbtreeFetch(tree, tree->cursorPage);
  if (tree->cursorIndex < _vbtreeEntryCount(page)) return true;
  int32_t hops = tree->cursorHops;
  int32_t count;
  int32_t number = nearestLeafWithEntries(tree, page, 1, &count, [&] { countHop(tree, 1); });
  if (number == 0) {
    tree->cursorHops = hops;
    return false;
  }
  tree->cursorPage = number;
  tree->cursorIndex = 0;
  return true;
}

// The last entry of the nearest non-empty page before the cursor's page.
bool settleBackward(vbtree *tree) {
  unsigned char *page = _vbtreeFetch(tree, tree->cursorPage);
  int32_t hops = tree->cursorHops;
  int32_t count;
  int32_t number = nearestLeafWithEntries(tree, page, -1, &count, [&] { countHop(tree, -1); });
  if (number == 0) {
    tree->cursorHops = hops;
    return false;
  }
  tree->cursorPage = number;
  tree->cursorIndex = count - 1;
  return true;
}

// Follows the first (or last) entry of each internal page down to a leaf.
int32_t edgeLeaf(vbtree *tree, bool last) {
  int32_t number = 1;
  for (int32_t depth = 0;; ++depth) {
    unsigned char *page = _vbtreeFetch(tree, number);
    checkTreePage(page);
    if (isLeaf(page)) return number;
    if (depth >= vbtreeMAX_DEPTH) _vbtreeDamaged("B-tree is too deep or has a cycle");
    _vbtreeEntry entry;
    _vbtreeDecodeEntry(page, last ? _vbtreeEntryCount(page) - 1 : 0, &entry);
    number = (int32_t)entry.child;
  }
}

}  // namespace

// ---- the operations ------------------------------------------------------------------------

int vbtreeGet(vbtree *tree, const void *key, long keyLength, const unsigned char **data, long *dataLength) {
  checkLength(keyLength);
  int32_t position;
  bool equal;
  descend(tree, static_cast<const unsigned char *>(key), (uint32_t)keyLength, &position, &equal);
  int result = 0;
  if (equal) {
    copyResult(tree, tree->current, position, nullptr, nullptr, data, dataLength);
    result = 1;
  }
  tree->searchPath.depth = 0;
  return result;
}

int vbtreePut(vbtree *tree, const void *keyBytes, long keyLength, const void *dataBytes, long dataLength) {
  checkLength(keyLength);
  checkLength(dataLength);
  if (!(tree->flags & vbtreeFLAG_WRITABLE)) return 0;
  tree->bytesPut += (uint64_t)dataLength;
  const unsigned char *key = static_cast<const unsigned char *>(keyBytes);
  const unsigned char *data = static_cast<const unsigned char *>(dataBytes);
  _vbtreeBeginChange(tree);
  Plan plan = planEntry(tree, (uint32_t)keyLength, (uint32_t)dataLength);
  for (int attempt = 0;; ++attempt) {
    if (attempt > 4 * vbtreeMAX_DEPTH) raiseState("B-tree entry does not fit after its split");
    int32_t position;
    bool equal;
    int32_t leaf = descend(tree, key, (uint32_t)keyLength, &position, &equal);
    unsigned char *page = tree->current;
    if (equal) {
      _vbtreeEntry entry;
      _vbtreeDecodeEntry(page, position, &entry);
      bool shortForm = (page[entry.offset] & 0x80) != 0;
      if (entry.keyLength == plan.storedKey && entry.dataLength == plan.storedData && entry.size == plan.size &&
          shortForm == plan.shortForm) {
        // Same lengths: the datum is overwritten in place; the key stays.
        if (entry.flags & vbtreeENTRY_DATA_OVERFLOW) freeChain(tree, field(page, entry.dataOffset));
        uint32_t flags =
            (entry.flags & vbtreeENTRY_KEY_OVERFLOW) | (plan.dataOverflow ? uint32_t{vbtreeENTRY_DATA_OVERFLOW} : 0u);
        if (plan.dataOverflow)
          setField(page, entry.dataOffset, writeChain(tree, data, (uint32_t)dataLength));
        else if (dataLength)
          memcpy(page + entry.dataOffset, data, (size_t)dataLength);
        if (shortForm)
          page[entry.offset] = (unsigned char)(0x80 | flags);
        else
          setField(page, entry.offset + 8, flags);
        markDirty(page);
        tree->searchPath.depth = 0;
        return 0;
      }
      deleteEntry(tree, page, leaf, position);
    }
    if (freeSpace(page) < plan.size + 4) {
      if (leaf == 1)
        splitRoot(tree);
      else
        splitPage(tree, leaf);
      tree->searchPath.depth = 0;
      continue;
    }
    insertLeafEntry(tree, page, leaf, position, plan, key, (uint32_t)keyLength, data, (uint32_t)dataLength);
    tree->searchPath.depth = 0;
    return 0;
  }
}

int vbtreeDelete(vbtree *tree, const void *keyBytes, long keyLength) {
  checkLength(keyLength);
  if (!(tree->flags & vbtreeFLAG_WRITABLE)) return 1;
  const unsigned char *key = static_cast<const unsigned char *>(keyBytes);
  int32_t position;
  bool equal;
  int32_t number = descend(tree, key, (uint32_t)keyLength, &position, &equal);
  bool removed = false;
  for (int32_t hops = 0;; ++hops) {
    unsigned char *page = _vbtreeFetch(tree, number);
    while (position < _vbtreeEntryCount(page) && compareEntry(tree, key, (uint32_t)keyLength, page, position) == 0) {
      deleteEntry(tree, page, number, position);
      removed = true;
    }
    if (position < _vbtreeEntryCount(page)) break;
    int32_t count;
    int32_t next = nearestLeafWithEntries(tree, page, 1, &count, [&] {
      if (++hops > tree->pageCount) _vbtreeDamaged("B-tree leaf chain has a cycle");
    });
    if (next == 0) break;
    number = next;
    position = 0;
    if (compareEntry(tree, key, (uint32_t)keyLength, _vbtreeFetch(tree, number), 0) != 0) break;
  }
  tree->searchPath.depth = 0;
  return removed ? 0 : 1;
}

int vbtreeStep(vbtree *tree, const unsigned char **key, long *keyLength, const unsigned char **data, long *dataLength,
               int operation) {
  if (operation < vbtreeSTEP_SEEK || operation > vbtreeSTEP_PREVIOUS)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "Unknown b-tree step operation", vexEND);
  bool cursorSet = (tree->flags & vbtreeFLAG_CURSOR_SET) != 0;
  if (cursorSet) {
    // A cursor left on a page that is no longer a leaf (a rebuilt tree) is unset.
    unsigned char *page = _vbtreeFetch(tree, tree->cursorPage);
    if (!isLeaf(page) || isOverflow(page)) {
      _vbtreeClearCursor(tree);
      cursorSet = false;
    }
  }
  if (!cursorSet && operation == vbtreeSTEP_NEXT) operation = vbtreeSTEP_FIRST;
  if (!cursorSet && operation == vbtreeSTEP_PREVIOUS) operation = vbtreeSTEP_LAST;
  bool found = false;
  switch (operation) {
    case vbtreeSTEP_SEEK: {
      checkLength(*keyLength);
      int32_t position;
      bool equal;
      int32_t leaf = descend(tree, *key, (uint32_t)*keyLength, &position, &equal);
      resetCursor(tree, leaf, position);
      found = settleForward(tree);
      break;
    }
    case vbtreeSTEP_FIRST:
      resetCursor(tree, edgeLeaf(tree, false), 0);
      found = settleForward(tree);
      break;
    case vbtreeSTEP_LAST: {
      int32_t leaf = edgeLeaf(tree, true);
      int32_t n = _vbtreeEntryCount(tree->current);
      resetCursor(tree, leaf, n > 0 ? n - 1 : 0);
      found = n > 0 || settleBackward(tree);
      break;
    }
    case vbtreeSTEP_NEXT:
      if (tree->cursorFlags & 1) {
        tree->cursorFlags &= ~1u;
        vmemFree(tree->cursorKey);
        tree->cursorKey = nullptr;
        tree->cursorKeyLength = 0;
      } else {
        tree->cursorIndex += 1;
      }
      found = settleForward(tree);
      break;
    case vbtreeSTEP_PREVIOUS: {
      tree->cursorFlags &= ~1u;
      vmemFree(tree->cursorKey);
      tree->cursorKey = nullptr;
      tree->cursorKeyLength = 0;
      int32_t n = _vbtreeEntryCount(_vbtreeFetch(tree, tree->cursorPage));
      if (tree->cursorIndex > n) tree->cursorIndex = n;
      if (tree->cursorIndex > 0) {
        tree->cursorIndex -= 1;
        found = true;
      } else {
        found = settleBackward(tree);
      }
      break;
    }
  }
  tree->searchPath.depth = 0;
  unsigned char *page = _vbtreeFetch(tree, tree->cursorPage);
  if (!found) {
    int32_t n = _vbtreeEntryCount(page);
    tree->cursorIndex = operation == vbtreeSTEP_NEXT && n > 0 ? n - 1 : 0;
    return 0;
  }
  copyResult(tree, page, tree->cursorIndex, key, keyLength, data, dataLength);
  return 1;
}

int _vbtreeVisit(vbtree *tree, const void *keyBytes, long keyLength, _vbtreeVisitor visit, void *context) {
  checkLength(keyLength);
  int32_t position;
  bool equal;
  int32_t number = descend(tree, static_cast<const unsigned char *>(keyBytes), (uint32_t)keyLength, &position, &equal);
  tree->searchPath.depth = 0;
  for (int32_t hops = 0;;) {
    const unsigned char *page = _vbtreeFetch(tree, number);
    for (int32_t n = _vbtreeEntryCount(page); position < n; ++position) {
      _vbtreeEntry entry;
      _vbtreeDecodeEntry(page, position, &entry);
      const unsigned char *key = page + entry.keyOffset, *data = page + entry.dataOffset;
      uint32_t klen = entry.keyLength, dlen = entry.dataLength;
      Block keyChain, dataChain;
      if (entry.flags & vbtreeENTRY_KEY_OVERFLOW) {
        klen = readChain(tree, field(page, entry.keyOffset), keyChain);
        key = keyChain.get();
      }
      if (entry.flags & vbtreeENTRY_DATA_OVERFLOW) {
        dlen = readChain(tree, field(page, entry.dataOffset), dataChain);
        data = dataChain.get();
      }
      if (!visit(context, key, klen, data, dlen)) return 1;
      page = _vbtreeFetch(tree, number);  // a chain read made another page current
    }
    int32_t count;
    number = nearestLeafWithEntries(tree, page, 1, &count, [&] {
      if (++hops > tree->pageCount) _vbtreeDamaged("B-tree leaf chain has a cycle");
    });
    if (number == 0) return 0;
    position = 0;
  }
}

namespace {
// Appends a fresh page with `flags` after the last one, linked after `page`
// (the previous page of its level, or none), and pins it in `page`; answers
// its number.
int32_t appendPage(vbtree *tree, Pinned &page, uint32_t flags) {
  int32_t number = tree->pageCount + 1;
  int32_t previous = 0;
  if (page.bytes) {
    setField(page.bytes, _vbtreePG_NEXT, (uint32_t)number);
    markDirty(page.bytes);
    previous = page.number;
  }
  page.reset(number);
  _vbtreeInitPage(page.bytes, tree->pageSize, number, flags);
  setField(page.bytes, _vbtreePG_PREVIOUS, (uint32_t)previous);
  return number;
}
}  // namespace

void vbtreeMerge(vbtree *source, vbtree *destination) {
  if (source == destination || !(destination->flags & vbtreeFLAG_WRITABLE))
    raiseState("B-tree merge needs a writable destination of its own");
  static const unsigned char zero = 0;
  const unsigned char *probe = &zero;
  long probeLength = 1;
  if (vbtreeStep(destination, &probe, &probeLength, nullptr, nullptr, vbtreeSTEP_SEEK))
    _vexGenerate(&vexArgClass, vexSetMessage, "B-tree merge destination is not empty", vexEND);
  _vbtreeBeginChange(destination);
  _vbtreeReleaseCurrent(destination);
  _vbtreeClearCursor(destination);
  {
    // Page 1 exists (and is written) before the leaves are appended.
    Pinned root(destination, 1);
    markDirty(root.bytes);
  }

  int32_t pageSize = destination->pageSize;
  std::vector<Separator> level;
  {
    Pinned leaf(destination, 1);
    leaf.clear();
    const unsigned char *key, *data;
    long keyLength, dataLength;
    vbtreeStep(source, &key, &keyLength, &data, &dataLength, vbtreeSTEP_FIRST);
    while (vbtreeStep(source, &key, &keyLength, &data, &dataLength, vbtreeSTEP_NEXT)) {
      Plan plan = planEntry(destination, (uint32_t)keyLength, (uint32_t)dataLength);
      if (!leaf.bytes || freeSpace(leaf.bytes) < plan.size + 4) {
        appendPage(destination, leaf, vbtreePAGE_LEAF | vbtreePAGE_DIRTY);
      }
      int32_t position = _vbtreeEntryCount(leaf.bytes);
      insertLeafEntry(destination, leaf.bytes, leaf.number, position, plan, key, (uint32_t)keyLength, data,
                      (uint32_t)dataLength);
      if (position == 0) level.push_back(firstSeparator(destination, leaf.bytes, (uint32_t)leaf.number));
    }
  }
  if (!level.empty()) {
    for (;;) {
      int64_t total = 0;
      for (const Separator &separator : level) total += separatorSize((uint32_t)separator.key.size()) + 4;
      if (total <= pageSize - kHeader) {
        Pinned root(destination, 1);
        _vbtreeInitPage(root.bytes, pageSize, 1, vbtreePAGE_PRESERVE | vbtreePAGE_DIRTY);
        for (const Separator &separator : level)
          insertSeparator(root.bytes, _vbtreeEntryCount(root.bytes),
                          reinterpret_cast<const unsigned char *>(separator.key.data()), (uint32_t)separator.key.size(),
                          separator.flags, separator.child);
        break;
      }
      std::vector<Separator> upper;
      Pinned page(destination, 1);
      page.clear();
      for (const Separator &separator : level) {
        int32_t need = separatorSize((uint32_t)separator.key.size()) + 4;
        if (!page.bytes || freeSpace(page.bytes) < need) {
          int32_t number = appendPage(destination, page, vbtreePAGE_PRESERVE | vbtreePAGE_DIRTY);
          upper.push_back(Separator{separator.key, separator.flags, (uint32_t)number});
        }
        insertSeparator(page.bytes, _vbtreeEntryCount(page.bytes),
                        reinterpret_cast<const unsigned char *>(separator.key.data()), (uint32_t)separator.key.size(),
                        separator.flags, separator.child);
      }
      if (upper.size() >= level.size()) raiseState("B-tree merge cannot build the upper levels");
      level = std::move(upper);
    }
  }
  destination->version |= source->version;
  _vbtreeClearCursor(destination);
}

namespace {

// Copies pages 1..count of `source` into the empty tree `destination`.
void copyPages(vbtree *source, vbtree *destination) {
  destination->flags =
      (destination->flags & ~uint32_t{vbtreeFLAG_UNSIGNED_KEYS}) | (source->flags & vbtreeFLAG_UNSIGNED_KEYS);
  destination->flags &= ~uint32_t{vbtreeFLAG_HEADER_CURRENT};
  destination->freeHead = source->freeHead;
  _vbtreeBeginChange(destination);
  int32_t count = source->pageCount;
  for (int32_t n = 1; n <= count; ++n) {
    Pinned from(source, n);
    if (destination->pageCount >= n) raiseState("B-tree copy destination is not empty");
    Pinned to(destination, n);
    memcpy(to.bytes, from.bytes, (size_t)destination->pageSize);
    markDirty(to.bytes);
  }
}

// Closes a tree on a path that already raises, keeping that exception.
void closeDiscarding(vbtree *tree) {
  vexDiscarding([&] { vbtreeClose(tree); });
}

using CloseGuard = vguard<vbtree, closeDiscarding>;

}  // namespace

vbtree *vbtreeOpenInMemory(const vfsPath *path, unsigned char *clientHeader) {
  CloseGuard file(vbtreeOpen(path, vbtreeREAD_ONLY, clientHeader));
  if (!file || file->pageSize != vbtreeDEFAULT_PAGE_SIZE) return nullptr;
  CloseGuard memory(vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr));
  copyPages(file.get(), memory.get());
  memory->flags &= ~uint32_t{vbtreeFLAG_MODIFIED};
  vbtreeClose(file.release());
  return memory.release();
}

vbtree *vbtreeSaveAs(vbtree *tree, const vfsPath *path, int permission, const unsigned char *clientHeader) {
  CloseGuard copy(vbtreeCreate(path, permission, tree->pageSize, clientHeader));
  if (!copy) return nullptr;
  copyPages(tree, copy.get());
  return copy.release();
}
