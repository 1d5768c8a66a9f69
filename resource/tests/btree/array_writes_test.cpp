// Array writes in b-tree resource files: element writes of every kind, in
// any order and interleaved over many arrays, store exactly the entries the
// format always had (a listing written by the earlier writer, which stored
// the whole array record at every element write, is compared entry for
// entry, and a file made of that listing reads the same); what is written
// is seen at once by every read, copy, save, dump and flush; and writing an
// array of n elements hands the tree a number of bytes in proportion to n,
// not to n squared.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "resource/btree/vbtree_int.h"
#include "resource/btree/vbtree_testing.h"
#include "resource/btree/vresbtree_int.h"
#include "resource/tests/btree/array_writes_listing.h"
#include "resource/tests/support/resource_test.h"
#include "resource/tests/support/tree_text.h"
#include "resource/vresource.h"
#include "runtime/vfixed.h"
#include "runtime/vname.h"

namespace {

const vresourceOperations &bt = _vresourceBTreeOperations;

using restest::N;
using restest::Path;
using restest::treeText;

vresource createFile(const char *name) { return bt.CreateFile(Path(name).path, 0600); }
vresource openFile(const char *name, int mode = 2) { return bt.OpenFile(Path(name).path, mode); }

std::string hexOf(const unsigned char *bytes, long length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (long i = 0; i < length; i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string bytesOf(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return out;
}

// Every entry of a closed b-tree file, one line each: key and data in hex.
std::string listing(const char *name) {
  vbtree *tree = vbtreeOpen(Path(name).path, vbtreeREAD_ONLY, nullptr);
  EXPECT_NE(tree, nullptr);
  if (!tree) return "";
  std::string out;
  const unsigned char *key, *data;
  long keyLength, dataLength;
  for (int op = vbtreeSTEP_FIRST; vbtreeStep(tree, &key, &keyLength, &data, &dataLength, op); op = vbtreeSTEP_NEXT)
    out += hexOf(key, keyLength) + " " + (dataLength ? hexOf(data, dataLength) : "-") + "\n";
  vbtreeClose(tree);
  return out;
}

// Fills a file with arrays written element by element in every way the
// value operations allow, with reads in between. The earlier writer made
// kArrayWritesListing from exactly these calls.
void fillSample(vresource root) {
  // Integers widening from 1 to 32 bits, inserted at the front, in the
  // middle and at the end, one removed.
  vresource ints = vresourceCreateArray(root, N("ints"), vresINTEGER, 12);
  const int32_t values[] = {0, 1, 3, 15, 255, 65535, 70000, -1, 2, 300, 7, 9};
  for (uint32_t i = 0; i < 12; i++) vresourceSetElementInteger(ints, i, values[i]);
  vresourceInsertElementInteger(ints, 0, 42);
  vresourceInsertElementInteger(ints, 6, 43);
  vresourceInsertElementInteger(ints, vresourceCount(ints), 44);
  vresourceRemoveArrayElement(ints, 3);
  // Narrow element types.
  vresource bools = vresourceCreateArray(root, N("bools"), vresBOOLEAN, 20);
  for (uint32_t i = 0; i < 20; i += 3) vresourceSetElementBoolean(bools, i, 1);
  vresourceInsertElementBoolean(bools, 5, 1);
  vresource chars = vresourceCreateArray(root, N("chars"), vresCHARACTER, 10);
  for (uint32_t i = 0; i < 10; i++) vresourceSetElementCharacter(chars, i, 'a' + (int)i);
  vresource tags = vresourceCreateArray(root, N("tags"), vresTAG, 5);
  for (uint32_t i = 0; i < 5; i++) vresourceSetElementTag(tags, i, N(("t" + std::to_string(i)).c_str()));
  vresource fixeds = vresourceCreateArray(root, N("fixeds"), vresFIXED, 4);
  for (uint32_t i = 0; i < 4; i++) vresourceSetElementFixed(fixeds, i, vfixedFromInt((int)i) + 0x8000);
  vresource floats = vresourceCreateArray(root, N("floats"), vresFLOAT, 4);
  for (uint32_t i = 0; i < 4; i++) vresourceSetElementFloat(floats, i, 0.5 * i);
  // One element at a time into an array larger than a page.
  vresource big = vresourceCreateArray(root, N("big"), vresINTEGER, 1500);
  for (uint32_t i = 0; i < 1500; i++) {
    vresourceSetElementInteger(big, i, (int32_t)(i * 1000 + 7));
    if (i % 300 == 0) {
      EXPECT_EQ(vresourceGetElementInteger(big, i / 2), (int32_t)((i / 2) * 1000 + 7));
    }
  }
  // Strings, some replaced: the old records are freed and their IDs used again.
  vresource strings = vresourceCreateArray(root, N("strings"), vresSTRING, 300);
  for (uint32_t i = 0; i < 300; i++) {
    std::string text = "string " + std::to_string(i);
    vresourceSetElementString(strings, i, text.data(), (uint32_t)text.size());
  }
  for (uint32_t i = 0; i < 300; i += 7) {
    std::string text = "again " + std::to_string(i);
    vresourceSetElementString(strings, i, text.data(), (uint32_t)text.size());
  }
  vresourceRemoveArrayElement(strings, 10);
  // Dictionaries as elements, each filled before the next, some holding
  // arrays of their own.
  vresource dicts = vresourceCreateArray(root, N("dicts"), vresDICTIONARY, 30);
  for (uint32_t i = 0; i < 30; i++) {
    vresource element = vresourceCreateArrayElement(dicts, i, vresDICTIONARY);
    vresourceSetInteger(element, N("n"), (int32_t)i);
    std::string text = "element " + std::to_string(i);
    vresourceSetString(element, N("s"), text.data(), (uint32_t)text.size());
    if (i % 5 == 0) {
      vresource inner = vresourceCreateArray(element, N("inner"), vresINTEGER, 3);
      for (uint32_t k = 0; k < 3; k++) vresourceSetElementInteger(inner, k, (int32_t)(i * 10 + k));
    }
  }
  vresource element = vresourceInsertElement(dicts, 4, vresDICTIONARY);
  vresourceSetInteger(element, N("n"), -4);
  // Twenty arrays written in turn, one element of each at a time.
  vresource many = vresourceCreate(root, N("many"), vresDICTIONARY);
  std::vector<vresource> arrays;
  for (int k = 0; k < 20; k++)
    arrays.push_back(vresourceCreateArray(many, N(("a" + std::to_string(k)).c_str()), vresINTEGER, 50));
  for (uint32_t j = 0; j < 50; j++) {
    for (int k = 0; k < 20; k++) vresourceSetElementInteger(arrays[k], j, (int32_t)(j * (uint32_t)k * 97));
    EXPECT_EQ(vresourceGetElementInteger(arrays[19], j), (int32_t)(j * 19 * 97));
  }
  // Sizes changed between writes.
  vresource sized = vresourceCreateArray(root, N("sized"), vresINTEGER, 10);
  for (uint32_t i = 0; i < 10; i++) vresourceSetElementInteger(sized, i, (int32_t)i);
  vresourceSetArraySize(sized, 25);
  vresourceSetElementInteger(sized, 24, 1 << 20);
  vresourceSetArraySize(sized, 5);
  vresourceSetElementInteger(sized, 4, 77);
  vresource opaques = vresourceCreateArray(root, N("opaques"), vresOPAQUE, 3);
  for (uint32_t i = 0; i < 3; i++) vresourceSetElementOpaque(opaques, i, "bytes!", i + 3);
  // A copy of arrays within the file.
  vresourceCopyTree(dicts, vresourceMake(root, N("copied")));
  vresourceCopyTree(strings, vresourceMake(root, N("copiedStrings")));
}

std::vector<std::pair<std::string, std::string>> listedEntries(const char *listing) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::istringstream lines(listing);
  std::string key, data;
  while (lines >> key >> data) entries.emplace_back(bytesOf(key), bytesOf(data == "-" ? "" : data));
  return entries;
}

// The earlier writer's entries, in a file of their own.
void writeListedFile(const char *name) {
  vbtree *tree = vbtreeCreate(Path(name).path, 0600, 4096, _vresBTreeClientHeader);
  ASSERT_NE(tree, nullptr);
  for (auto &[key, data] : listedEntries(kArrayWritesListing))
    ASSERT_EQ(vbtreePut(tree, key.data(), (long)key.size(), data.data(), (long)data.size()), 0);
  vbtreeClose(tree);
}

TEST(BTreeArrayWrites, StoreTheEntriesOfTheEarlierWriterAndReadItsFilesTheSame) {
  vresource root = createFile("new.vr");
  fillSample(root);
  std::string written = treeText(root);
  bt.CloseFile(root);
  // Entry for entry what the earlier writer stored (an empty datum is "-").
  std::string expected;
  for (auto &[key, data] : listedEntries(kArrayWritesListing))
    expected += hexOf((const unsigned char *)key.data(), (long)key.size()) + " " +
                (data.empty() ? "-" : hexOf((const unsigned char *)data.data(), (long)data.size())) + "\n";
  EXPECT_EQ(listing("new.vr"), expected);
  // Its file and ours read the same, and as written.
  writeListedFile("old.vr");
  vresource old = openFile("old.vr", 1);
  vresource ours = openFile("new.vr", 1);
  EXPECT_EQ(treeText(old), written);
  EXPECT_EQ(treeText(ours), written);
  vresource ints = vresourceGet(old, N("ints"));
  const int32_t ints_[] = {42, 0, 1, 15, 255, 43, 65535, 70000, -1, 2, 300, 7, 9, 44};
  ASSERT_EQ(vresourceCount(ints), 14u);
  for (uint32_t i = 0; i < 14; i++) EXPECT_EQ(vresourceGetElementInteger(ints, i), ints_[i]) << i;
  EXPECT_EQ(vresourceGetElementInteger(vresourceGet(old, N("big")), 1499), 1499007);
  bt.CloseFile(old);
  bt.CloseFile(ours);
}

// Elements written and not yet stored reach every file operation that
// reads the tree as a whole: the saved copy, the copied file, and the file
// itself once flushed, read by a tree of its own.
TEST(BTreeArrayWrites, WhatWasWrittenReachesSavesCopiesAndFlushes) {
  struct Case {
    const char *name;
    std::function<std::string(vresource root)> result;  // the file to read, closed
  };
  const Case cases[] = {
      {"saved", [](vresource root) {
         vresource saved = bt.SaveFileAs(root, Path("saved.vr").path, 0600);
         bt.CloseFile(saved);
         return std::string("saved.vr");
       }},
      {"copied", [](vresource root) {
         vresource copy = createFile("copied.vr");
         bt.Copy(root, copy);
         bt.CloseFile(copy);
         return std::string("copied.vr");
       }},
      {"flushed", [](vresource root) {
         bt.FlushFile(root);
         return std::string("written.vr");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vresource root = createFile("written.vr");
    vresource a = vresourceCreateArray(root, N("a"), vresINTEGER, 3);
    vresource b = vresourceCreateArray(root, N("b"), vresSTRING, 2);
    vresourceSetElementString(b, 1, "old", 3);
    bt.FlushFile(root);
    vresourceSetElementInteger(a, 1, 70000);
    vresourceInsertElementInteger(a, 3, 9);
    vresourceSetElementString(b, 0, "new", 3);
    std::string expected = treeText(root);
    std::string name = c.result(root);
    // The file read through a tree of its own, not this one.
    vbtree *tree = vbtreeOpen(Path(name.c_str()).path, vbtreeREAD_ONLY, nullptr);
    ASSERT_NE(tree, nullptr);
    unsigned char key[4];
    _vresBTreeRecordKey(key, vresourceIDOf(a));
    const unsigned char *data = nullptr;
    long length = 0;
    ASSERT_TRUE(vbtreeGet(tree, key, 4, &data, &length));
    _vresBTreeArray array;
    ASSERT_TRUE(_vresBTreeParseArray(data, (size_t)length, &array));
    EXPECT_EQ(array.count, 4u);
    EXPECT_EQ(_vresBTreeElement(data, array, 1), 70000u);
    EXPECT_EQ(_vresBTreeElement(data, array, 3), 9u);
    vbtreeClose(tree);
    bt.CloseFile(root);
    vresource reopened = openFile(name.c_str(), 1);
    EXPECT_EQ(treeText(reopened), expected);
    bt.CloseFile(reopened);
  }
}

// A tree's running count of the data bytes handed to it by stores.
uint64_t bytesStored(vresource root) { return vbtreeCountBytesPut(_vresBTreeFileOf(root)->tree); }

// Writing n elements, whatever the way, stores a number of bytes in
// proportion to n: the array's record is not stored again at every
// element write. (Storing it at each of 20,000 writes hands the tree
// about 800 MB.)
TEST(BTreeArrayWrites, WritingAnArrayStoresBytesInProportionToItsElements) {
  constexpr uint32_t n = 20000;
  struct Way {
    const char *name;
    std::function<void(vresource root)> write;
  };
  const Way ways[] = {
      {"integers set", [](vresource root) {
         vresource a = vresourceCreateArray(root, N("a"), vresINTEGER, n);
         for (uint32_t i = 0; i < n; i++) vresourceSetElementInteger(a, i, (int32_t)(i * 4099));
       }},
      {"integers appended", [](vresource root) {
         vresource a = vresourceCreateArray(root, N("a"), vresINTEGER, 0);
         for (uint32_t i = 0; i < n; i++) vresourceInsertElementInteger(a, i, (int32_t)(i * 4099));
       }},
      {"strings", [](vresource root) {
         vresource a = vresourceCreateArray(root, N("a"), vresSTRING, n);
         for (uint32_t i = 0; i < n; i++) vresourceSetElementString(a, i, "text", 4);
       }},
      {"dictionaries filled", [](vresource root) {
         vresource a = vresourceCreateArray(root, N("a"), vresDICTIONARY, n);
         for (uint32_t i = 0; i < n; i++) vresourceSetInteger(vresourceCreateArrayElement(a, i, vresDICTIONARY), N("n"), 1);
       }},
      {"copied in", [](vresource root) {
         vresource scratch = vresourceCreateScratch();
         vresource a = vresourceCreateArray(scratch, N("a"), vresINTEGER, n);
         for (uint32_t i = 0; i < n; i++) vresourceSetElementInteger(a, i, (int32_t)i);
         vresourceCopyTree(a, vresourceMake(root, N("a")));
         vresourceCloseFile(scratch);
       }},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    vresource root = createFile("grow.vr");
    uint64_t before = bytesStored(root);
    way.write(root);
    bt.FlushFile(root);
    uint64_t stored = bytesStored(root) - before;
    EXPECT_LT(stored, 200u * n) << stored;
    vresource a = vresourceGet(root, N("a"));
    ASSERT_EQ(vresourceCount(a), n);
    bt.CloseFile(root);
    root = openFile("grow.vr", 1);
    EXPECT_EQ(vresourceCount(vresourceGet(root, N("a"))), n);
    bt.CloseFile(root);
  }
}

}  // namespace
