// Helpers shared by the b-tree tests: paths, whole-tree reads, raw files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "resource/btree/vbtree_int.h"
#include "resource/tests/support/resource_test.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfspath.h"

namespace btreetest {

using restest::Path;

// Closes the tree at the end of a scope.
struct Tree {
  vbtree *tree;
  explicit Tree(vbtree *t = nullptr) : tree(t) {}
  ~Tree() { vbtreeClose(tree); }
  Tree(const Tree &) = delete;
  Tree &operator=(const Tree &) = delete;
  vbtree *operator->() const { return tree; }
  operator vbtree *() const { return tree; }
  void close() {
    vbtree *closing = tree;
    tree = nullptr;
    vbtreeClose(closing);
  }
  void reset(vbtree *t) {
    close();
    tree = t;
  }
};

using Model = std::map<std::string, std::string>;

// Read-only denying other writers: a tree whose pages are checked once and
// read through a mapped view when the system gives one.
inline constexpr int kReadOnlyDenyingWriters = int{vbtreeREAD_ONLY} | int{vfsOPEN_DENY_WRITE};

inline vbtree *createTree(const char *name, int32_t pageSize = 4096, const unsigned char *clientHeader = nullptr) {
  Path path(name);
  return vbtreeCreate(path, 0644, pageSize, clientHeader);
}

inline vbtree *openTree(const char *name, int mode = vbtreeREAD_WRITE, unsigned char *clientHeader = nullptr) {
  Path path(name);
  return vbtreeOpen(path, mode, clientHeader);
}

inline void put(vbtree *tree, const std::string &key, const std::string &data) {
  ASSERT_EQ(vbtreePut(tree, key.data(), (long)key.size(), data.data(), (long)data.size()), 0);
}

// The datum under the key, or "<absent>".
inline std::string get(vbtree *tree, const std::string &key) {
  const unsigned char *data = nullptr;
  long length = -1;
  if (!vbtreeGet(tree, key.data(), (long)key.size(), &data, &length)) return "<absent>";
  return std::string(reinterpret_cast<const char *>(data), (size_t)length);
}

// Every entry, walking forward (or backward) with the cursor.
inline Model walk(vbtree *tree, bool backward = false) {
  Model out;
  const unsigned char *key, *data;
  long keyLength, dataLength;
  int operation = backward ? vbtreeSTEP_LAST : vbtreeSTEP_FIRST;
  std::string last;
  bool first = true;
  while (vbtreeStep(tree, &key, &keyLength, &data, &dataLength, operation)) {
    std::string k(reinterpret_cast<const char *>(key), (size_t)keyLength);
    if (!first) {
      EXPECT_TRUE(backward ? k < last : last < k) << "walk out of order";
    }
    first = false;
    last = k;
    out[k] = std::string(reinterpret_cast<const char *>(data), (size_t)dataLength);
    operation = backward ? vbtreeSTEP_PREVIOUS : vbtreeSTEP_NEXT;
  }
  return out;
}

using restest::writeBytes;

inline uint32_t wordAt(const std::string &bytes, size_t offset) {
  uint32_t value;
  memcpy(&value, bytes.data() + offset, 4);
  return value;
}

inline void setWordAt(std::string &bytes, size_t offset, uint32_t value) { memcpy(bytes.data() + offset, &value, 4); }

// Accounts for every page of the tree: each page 1..count is a tree page
// reached once from the root, a page of an overflow chain that some entry
// names (a chain shared by a separator and its leaf entry counts once), or
// a page of the free list; no page is two of these. The leaves, linked
// left to right, are exactly the leaves the descent reaches, in order.
// Answers a description of the first fault, or "" for a sound tree.
inline std::string checkPages(vbtree *tree) {
  std::vector<std::string> owner((size_t)tree->pageCount + 1);
  std::set<uint32_t> chains;
  std::vector<int32_t> leaves;
  auto claim = [&](uint32_t page, const std::string &as) -> std::string {
    if (page < 1 || page > (uint32_t)tree->pageCount) return "page " + std::to_string(page) + " out of range for " + as;
    if (!owner[page].empty()) return "page " + std::to_string(page) + " is both " + owner[page] + " and " + as;
    owner[page] = as;
    return "";
  };
  auto chain = [&](uint32_t first) -> std::string {
    if (!chains.insert(first).second) return "";
    for (uint32_t page = first, previous = 0; page != 0;) {
      std::string fault = claim(page, "chain " + std::to_string(first));
      if (!fault.empty()) return fault;
      unsigned char *bytes = _vbtreePin(tree, (int32_t)page);
      uint32_t flags = _vbtreeWord(bytes + _vbtreePG_FLAGS), back = _vbtreeWord(bytes + _vbtreePG_PREVIOUS);
      uint32_t next = _vbtreeWord(bytes + _vbtreePG_NEXT);
      _vbtreeUnpin(tree, (int32_t)page);
      if ((flags & 3) != 3 || back != previous) return "chain page " + std::to_string(page) + " is malformed";
      previous = page;
      page = next;
    }
    return "";
  };
  std::function<std::string(int32_t, int)> visit = [&](int32_t number, int depth) -> std::string {
    std::string fault = claim((uint32_t)number, "tree page");
    if (!fault.empty() || depth > 40) return fault.empty() ? "tree too deep" : fault;
    const unsigned char *pinned = _vbtreePin(tree, number);
    std::vector<unsigned char> page(pinned, pinned + tree->pageSize);
    _vbtreeUnpin(tree, number);
    bool leaf = (_vbtreeWord(page.data() + _vbtreePG_FLAGS) & vbtreePAGE_LEAF) != 0;
    if (leaf) leaves.push_back(number);
    for (int32_t i = 0; i < _vbtreeEntryCount(page.data()); ++i) {
      _vbtreeEntry entry;
      _vbtreeDecodeEntry(page.data(), i, &entry);
      if (entry.flags & vbtreeENTRY_KEY_OVERFLOW) fault = chain(_vbtreeWord(page.data() + entry.keyOffset));
      if (fault.empty() && leaf && (entry.flags & vbtreeENTRY_DATA_OVERFLOW))
        fault = chain(_vbtreeWord(page.data() + entry.dataOffset));
      if (fault.empty() && !leaf) fault = visit((int32_t)entry.child, depth + 1);
      if (!fault.empty()) return fault;
    }
    return "";
  };
  if (tree->pageCount == 0) return tree->freeHead == 0 ? "" : "free head in an empty tree";
  std::string fault = visit(1, 0);
  for (uint32_t page = (uint32_t)tree->freeHead; fault.empty() && page != 0;) {
    fault = claim(page, "free page");
    if (!fault.empty()) break;
    unsigned char *bytes = _vbtreePin(tree, (int32_t)page);
    uint32_t flags = _vbtreeWord(bytes + _vbtreePG_FLAGS), next = _vbtreeWord(bytes + _vbtreePG_NEXT);
    _vbtreeUnpin(tree, (int32_t)page);
    if ((flags & 3) != 3) fault = "free page " + std::to_string(page) + " is not an overflow page";
    page = next;
  }
  for (int32_t n = 1; fault.empty() && n <= tree->pageCount; ++n)
    if (owner[(size_t)n].empty()) fault = "page " + std::to_string(n) + " is lost";
  // The leaf chain, left to right, is the leaves in descent order.
  for (size_t i = 0; fault.empty() && i < leaves.size(); ++i) {
    unsigned char *bytes = _vbtreePin(tree, leaves[i]);
    uint32_t previous = _vbtreeWord(bytes + _vbtreePG_PREVIOUS), next = _vbtreeWord(bytes + _vbtreePG_NEXT);
    _vbtreeUnpin(tree, leaves[i]);
    if (previous != (i == 0 ? 0u : (uint32_t)leaves[i - 1]) ||
        next != (i + 1 == leaves.size() ? 0u : (uint32_t)leaves[i + 1]))
      fault = "leaf " + std::to_string(leaves[i]) + " is linked out of order";
  }
  return fault;
}

inline std::string pattern(size_t length, unsigned seed) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = (char)(unsigned char)(seed * 31 + i * 7 + (i >> 8));
  return out;
}

}  // namespace btreetest
