// Opens arbitrary bytes as a b-tree file laid out in memory (page n at n *
// page size, the header at 0) through the compiled-pages path, walks every
// entry with the cursor forward and backward and where it lies, reading all
// keys and data, and looks each key up again; so it does with the bytes
// written to a file and opened read-only, denying other writers. The same pages are then copied into a writable
// memory tree, which takes puts, replacements and deletes (splits, overflow
// chains, the free-page list) and is walked again, and the compiled tree is
// bulk-copied into an empty memory tree and walked. A damaged file may raise
// at any point (that phase then ends); it must never read or write out of
// bounds, loop, or leak.
//
// Seed corpus: fuzz/corpus/btree/ (files the b-tree tests write).
//
// fuzz-links: nembra_resource
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "resource/btree/vbtree_int.h"
#include "runtime/vex.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"

namespace {

constexpr long kMaxSteps = 20000;
constexpr size_t kMaxKeys = 64;

volatile unsigned sink;

void touch(const unsigned char *bytes, long length) {
  if (length < 0 || length > 0x7FFFFFFF || (length > 0 && !bytes)) std::abort();
  unsigned sum = 0;
  for (long i = 0; i < length; ++i) sum += bytes[i];
  sink = sink + sum;
}

// Walks the whole tree one way; keeps the first keys seen.
void walk(vbtree *tree, bool backward, std::vector<std::string> *keys) {
  const unsigned char *key = nullptr, *data = nullptr;
  long keyLength = 0, dataLength = 0;
  int operation = backward ? vbtreeSTEP_LAST : vbtreeSTEP_FIRST;
  for (long steps = 0; steps < kMaxSteps; ++steps) {
    if (!vbtreeStep(tree, &key, &keyLength, &data, &dataLength, operation)) break;
    touch(key, keyLength);
    touch(data, dataLength);
    if (keys && keys->size() < kMaxKeys) keys->emplace_back(reinterpret_cast<const char *>(key), (size_t)keyLength);
    operation = backward ? vbtreeSTEP_PREVIOUS : vbtreeSTEP_NEXT;
  }
}

// Walks every entry where it lies, without the cursor.
void visit(vbtree *tree) {
  long steps = 0;
  _vbtreeVisit(
      tree, "", 0,
      [](void *context, const unsigned char *key, uint32_t keyLength, const unsigned char *data,
         uint32_t dataLength) -> int {
        touch(key, keyLength);
        touch(data, dataLength);
        return ++*static_cast<long *>(context) < kMaxSteps;
      },
      &steps);
}

void lookUp(vbtree *tree, const std::vector<std::string> &keys) {
  for (const std::string &k : keys) {
    const unsigned char *data = nullptr;
    long dataLength = 0;
    if (vbtreeGet(tree, k.data(), (long)k.size(), &data, &dataLength)) touch(data, dataLength);
    const unsigned char *key = reinterpret_cast<const unsigned char *>(k.data());
    long keyLength = (long)k.size();
    if (vbtreeStep(tree, &key, &keyLength, &data, &dataLength, vbtreeSTEP_SEEK)) {
      touch(key, keyLength);
      touch(data, dataLength);
    }
  }
}

template <class Body>
void guarded(Body body) {
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
}

// A writable memory tree holding copies of the compiled tree's pages.
vbtree *memoryCopy(const vbtree *compiled) {
  vbtree *tree = vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr);
  tree->pageSize = compiled->pageSize;
  tree->freeHead = compiled->freeHead;
  tree->flags = (tree->flags & ~uint32_t{vbtreeFLAG_UNSIGNED_KEYS}) | (compiled->flags & vbtreeFLAG_UNSIGNED_KEYS);
  for (int32_t n = 1; n <= compiled->pageCount; ++n)
    memcpy(_vbtreePin(tree, n), compiled->pages[n], (size_t)compiled->pageSize);
  return tree;
}

void change(vbtree *tree, const std::vector<std::string> &keys, const uint8_t *data, size_t size) {
  std::string big(tree->pageSize, 'B');
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string &k = keys[i];
    switch (i % 4) {
      case 0: vbtreeDelete(tree, k.data(), (long)k.size()); break;
      case 1: vbtreePut(tree, k.data(), (long)k.size(), big.data(), (long)(big.size() / 2 + i)); break;
      case 2: vbtreePut(tree, k.data(), (long)k.size(), "r", 1); break;
      default: vbtreeDelete(tree, k.data(), (long)k.size()); break;
    }
  }
  // New keys, some long enough for overflow chains, enough to split pages.
  for (int i = 0; i < 40; ++i) {
    std::string k = "n" + std::to_string(i * 7919 % 1000);
    if (i % 9 == 0) k += std::string((size_t)tree->pageSize / 4, 'K');
    if (i % 5 == 0)
      vbtreePut(tree, k.data(), (long)k.size(), big.data(), (long)big.size());
    else
      vbtreePut(tree, k.data(), (long)k.size(), data, (long)(size % 97));
  }
  for (int i = 0; i < 40; i += 3) {
    std::string k = "n" + std::to_string(i * 7919 % 1000);
    if (i % 9 == 0) k += std::string((size_t)tree->pageSize / 4, 'K');
    vbtreeDelete(tree, k.data(), (long)k.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < (size_t)vbtreeHEADER_SIZE) return 0;
  std::vector<unsigned char> bytes(data, data + size);
  uint32_t pageSize;
  memcpy(&pageSize, bytes.data() + 24, 4);
  std::vector<const unsigned char *> images{bytes.data()};
  if (pageSize >= (uint32_t)vbtreeMIN_PAGE_SIZE && pageSize <= (uint32_t)vbtreeMAX_PAGE_SIZE)
    for (size_t n = 1; (n + 1) * pageSize <= size; ++n) images.push_back(bytes.data() + n * pageSize);
  images.push_back(nullptr);

  // The same bytes as a file opened read-only denying other writers: read
  // through a view, each page checked once, leaves' order learnt.
  static const std::string host = "/tmp/fuzz_btree_" + std::to_string(getpid()) + ".btr";
  if (FILE *file = fopen(host.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    vfsPath *path = vfsPathCreateFromHost(host.c_str());
    vbtree *viewed = nullptr;
    guarded([&] { viewed = vbtreeOpen(path, int{vbtreeREAD_ONLY} | int{vfsOPEN_DENY_WRITE}, nullptr); });
    if (viewed) {
      std::vector<std::string> seen;
      guarded([&] { walk(viewed, false, &seen); });
      guarded([&] { visit(viewed); });
      guarded([&] { lookUp(viewed, seen); });
      guarded([&] { vbtreeClose(viewed); });
    }
    vfsPathDestroy(path);
    unlink(host.c_str());
  }

  vbtree *compiled = nullptr;
  guarded([&] { compiled = vbtreeOpenPages(images.data()); });
  if (!compiled) return 0;
  std::vector<std::string> keys;
  guarded([&] { walk(compiled, false, &keys); });
  guarded([&] { walk(compiled, true, nullptr); });
  guarded([&] { visit(compiled); });
  guarded([&] { lookUp(compiled, keys); });

  vbtree *memory = nullptr;
  guarded([&] { memory = memoryCopy(compiled); });
  if (memory) {
    guarded([&] { change(memory, keys, data, size); });
    guarded([&] { walk(memory, false, nullptr); });
    guarded([&] { walk(memory, true, nullptr); });
    guarded([&] { visit(memory); });
    guarded([&] { lookUp(memory, keys); });
    vbtreeClose(memory);
  }
  // A bulk copy of the compiled tree into an empty memory tree.
  vbtree *merged = vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr);
  guarded([&] {
    vbtreeMerge(compiled, merged);
    walk(merged, false, nullptr);
    walk(merged, true, nullptr);
  });
  vbtreeClose(merged);
  vbtreeClose(compiled);
  return 0;
}
