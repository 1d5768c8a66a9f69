// B-tree files: the bytes of a new file, the not-properly-closed marker,
// files of the other byte order (written by the manager and by hand), the
// page cache size, the generated dump read back as compiled pages, and
// hostile files.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/types.h"
#include "resource/btree/vbtree_testing.h"
#include "resource/tests/btree/vbtree_test_support.h"
#include "runtime/vfsfile.h"
#include "runtime/vfsfile_testing.h"

using namespace btreetest;

namespace {

std::string headerBytes(const unsigned char *client, uint32_t pageSize, uint32_t freeHead, uint32_t flags,
                        uint32_t magic, uint32_t version, bool swapped = false) {
  std::string bytes(reinterpret_cast<const char *>(client), 24);
  for (uint32_t word : {pageSize, freeHead, flags, magic, version}) {
    if (swapped) word = __builtin_bswap32(word);
    bytes.append(reinterpret_cast<const char *>(&word), 4);
  }
  return bytes;
}

TEST(BtreeFile, NewFileHeaderAndFirstPage) {
  unsigned char client[24];
  for (int i = 0; i < 24; ++i) client[i] = (unsigned char)(0xA0 + i);
  Tree tree(createTree("new.btr", 4096, client));
  ASSERT_NE(tree.tree, nullptr);
  EXPECT_TRUE(vbtreeIsWritable(tree));
  EXPECT_EQ(readFile("new.btr"), headerBytes(client, 4096, 0, 0x10, 4321, 1)) << "a new file is its 44-byte header";
  put(tree, "key", "data");
  tree.close();
  std::string bytes = readFile("new.btr");
  ASSERT_EQ(bytes.size(), 2u * 4096) << "the first access created page 1";
  EXPECT_EQ(bytes.substr(0, 44), headerBytes(client, 4096, 0, 0x10, 4321, 1)) << "flags 0x10 without 0x20 after close";
  EXPECT_EQ(bytes.find_first_not_of('\0', 44), 4096u) << "the rest of page 0 is never written";
  // Page 1: a leaf with one short entry {0x83, 3, 4, "key", "data"} at the end.
  EXPECT_EQ(wordAt(bytes, 4096 + 0), 1u);
  EXPECT_EQ(wordAt(bytes, 4096 + 4), 0u);
  EXPECT_EQ(wordAt(bytes, 4096 + 8), 0u);
  EXPECT_EQ(wordAt(bytes, 4096 + 12), 1u);
  EXPECT_EQ(wordAt(bytes, 4096 + 16), 28u);
  EXPECT_EQ(wordAt(bytes, 4096 + 20), 4096u - 12);
  EXPECT_EQ(wordAt(bytes, 4096 + 24), 4096u - 12);
  std::string entry("\x80\x03\x04\x00keydata\x00", 12);
  EXPECT_EQ(bytes.substr(2 * 4096 - 12), entry);
  EXPECT_EQ(bytes.find_first_not_of('\0', 4096 + 28), 2u * 4096 - 12) << "unused bytes are zero";

  unsigned char reread[24] = {};
  tree.reset(openTree("new.btr", vbtreeREAD_ONLY, reread));
  ASSERT_NE(tree.tree, nullptr);
  EXPECT_EQ(memcmp(reread, client, 24), 0);
  EXPECT_FALSE(vbtreeIsWritable(tree));
  EXPECT_EQ(get(tree, "key"), "data");
}

TEST(BtreeFile, FileLeftUnsyncedWasNotProperlyClosed) {
  Tree tree(createTree("open.btr"));
  put(tree, "a", "1");
  std::string bytes = readFile("open.btr");
  EXPECT_EQ(wordAt(bytes, 32), 0x30u) << "the header carries 0x20 before any page is written";
  writeBytes("crashed.btr", bytes);
  auto got = raisedWithMessage([] { vbtreeOpen(Path("crashed.btr"), vbtreeREAD_ONLY, nullptr); });
  EXPECT_EQ(got.first, &vresourceFileNotProperlyClosedClass);
  EXPECT_EQ(got.second, "File was not properly closed");
  EXPECT_TRUE(vexClassIsSubclass(got.first, &vresourceBTreeManagerClass));

  vbtreeSync(tree);
  bytes = readFile("open.btr");
  EXPECT_EQ(wordAt(bytes, 32), 0x10u);
  writeBytes("synced.btr", bytes);
  Tree synced(openTree("synced.btr", vbtreeREAD_ONLY));
  ASSERT_NE(synced.tree, nullptr);
  EXPECT_EQ(get(synced, "a"), "1");
  // A change after the sync marks the file again.
  put(tree, "b", "2");
  EXPECT_EQ(wordAt(readFile("open.btr"), 32), 0x30u);
}

TEST(BtreeFile, SameChangesGiveTheSameBytes) {
  for (const char *name : {"one.btr", "two.btr"}) {
    Tree tree(createTree(name, 512));
    for (int i = 0; i < 300; ++i) put(tree, "k" + std::to_string(i * 37 % 300), pattern(i % 7 == 0 ? 400 : i % 30, i));
    for (int i = 0; i < 300; i += 3)
      ASSERT_EQ(vbtreeDelete(tree, ("k" + std::to_string(i)).data(), (long)std::to_string(i).size() + 1), 0);
  }
  EXPECT_EQ(readFile("one.btr"), readFile("two.btr"));
}

TEST(BtreeFile, OnlyTheTwoDefinedHeaderFlagsAreWritten) {
  { Tree tree(createTree("flags.btr")); }
  std::string bytes = readFile("flags.btr");
  setWordAt(bytes, 32, 0x10 | 0x4F | 0x100);
  writeBytes("flags.btr", bytes);
  Tree tree(openTree("flags.btr"));
  ASSERT_NE(tree.tree, nullptr);
  put(tree, "a", "1");
  EXPECT_EQ(wordAt(readFile("flags.btr"), 32), 0x30u);
  tree.close();
  EXPECT_EQ(wordAt(readFile("flags.btr"), 32), 0x10u);
}

TEST(BtreeFile, PageCacheSizeFollowsTheFileLength) {
  struct Case {
    int pages;
    int32_t cache;
  } cases[] = {{0, 8}, {71, 8}, {100, 12}, {511, 63}, {1000, 64}};
  unsigned char client[24] = {};
  for (const Case &c : cases) {
    std::string bytes = headerBytes(client, 512, 0, 0x10, 4321, 1);
    bytes.resize((size_t)(c.pages + 1) * 512, '\0');
    writeBytes("sized.btr", bytes);
    Tree tree(openTree("sized.btr", vbtreeREAD_ONLY));
    ASSERT_NE(tree.tree, nullptr);
    EXPECT_EQ(tree->pageCount, c.pages);
    EXPECT_EQ(vbtreeGetCacheSize(tree), c.cache) << c.pages << " pages";
  }
}

TEST(BtreeFile, CacheGrowsWhenEveryBufferIsPinned) {
  Tree tree(createTree("pins.btr", 512));
  for (int i = 0; i < 400; ++i) put(tree, "k" + std::to_string(i), std::string(40, 'p'));
  std::vector<unsigned char *> pinned;
  for (int32_t n = 1; n <= 10; ++n) pinned.push_back(_vbtreePin(tree, n));
  EXPECT_EQ(vbtreeGetCacheSize(tree), 11) << "ten pins and the current page";
  for (int32_t n = 1; n <= 10; ++n) _vbtreeUnpin(tree, n);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(get(tree, "k" + std::to_string(i)), std::string(40, 'p'));
}

TEST(BtreeFile, FailedSyncRaisesAbandonAndKeepsTheChanges) {
  Tree tree(createTree("sync.btr"));
  put(tree, "a", std::string(3000, 'a'));
  platformTestFailNext("crtFflush", 1, ENOSPC);
  auto got = raisedWithMessage([&] { vbtreeSync(tree); });
  EXPECT_EQ(got.first, &vexAbandonClass);
  EXPECT_EQ(got.second, "Cannot write \"sync.btr\": No space left on device");
  platformTestClearFaults();
  put(tree, "b", "2");
  vbtreeSync(tree);
  tree.close();
  tree.reset(openTree("sync.btr"));
  ASSERT_NE(tree.tree, nullptr);
  EXPECT_EQ(get(tree, "a"), std::string(3000, 'a'));
  EXPECT_EQ(get(tree, "b"), "2");
}

// A new file whose header cannot be written raises, and the file opened
// for it is closed: no tree is made and no handle is left.
TEST(BtreeFile, FailedHeaderWriteClosesTheNewFile) {
  const int handles = vfsFileCountHandles();
  platformTestFailNext("crtFflush", 1, ENOSPC);
  vbtree *made = nullptr;
  auto got = raisedWithMessage([&] { made = createTree("full.btr"); });
  platformTestClearFaults();
  EXPECT_EQ(got.first, &vexFSIOErrorClass);
  EXPECT_EQ(got.second, "Cannot flush \"full.btr\": No space left on device");
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(vfsFileCountHandles(), handles);
}

TEST(BtreeFile, FailedAllocationsWhileOpeningLeakNothing) {
  {
    Tree tree(createTree("alloc.btr"));
    put(tree, "a", "1");
  }
  bool sawArg = false;
  for (int skip = 0; skip < 40; ++skip) {
    vbtree *opened = nullptr;
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    const vexClass *got = raised([&] { opened = openTree("alloc.btr"); });
    platformTestClearFaults();
    Tree tree(opened);
    if (got == &vexArgClass) sawArg = true;
    if (!got) {
      ASSERT_NE(opened, nullptr);
      EXPECT_EQ(get(tree, "a"), "1");
    }
  }
  EXPECT_TRUE(sawArg) << "a failed allocation of the tree or its cache raises Arg";
}

// ---- byte order ------------------------------------------------------------------------------

// Writes a file of 1024-byte pages holding `count` entries, some of them
// with overflowing keys or data, in this machine's byte order or the
// other; answers what it holds.
Model writeMixedFile(const char *name, int count, bool swapped) {
  _vbtreeSetCreateSwapped(swapped);
  Tree tree(createTree(name, 1024));
  _vbtreeSetCreateSwapped(0);
  Model model;
  for (int i = 0; i < count; ++i) {
    std::string key = "key" + std::to_string(i * 7919 % 1000);
    std::string data = pattern(i % 11 == 0 ? 1500 : i % 50, (unsigned)i);
    if (i % 37 == 0) key += std::string(300, 'L');  // an overflowing key
    put(tree, key, data);
    model[key] = data;
  }
  return model;
}

TEST(BtreeByteOrder, FileOfTheOtherOrderReadsAndWrites) {
  Model model = writeMixedFile("swapped.btr", 300, true);
  std::string bytes = readFile("swapped.btr");
  EXPECT_EQ(bytes.substr(36, 4), std::string("\x00\x00\x10\xE1", 4)) << "the magic in big-endian order";
  EXPECT_EQ(wordAt(bytes, 1024), __builtin_bswap32(1)) << "page 1's number in the file's order";
  Tree tree(openTree("swapped.btr"));
  ASSERT_NE(tree.tree, nullptr);
  EXPECT_TRUE(vbtreeIsSwapped(tree));
  EXPECT_EQ(tree->magic, 4321u);
  EXPECT_TRUE(walk(tree) == model);
  put(tree, "added", std::string(2000, 'A'));
  model["added"] = std::string(2000, 'A');
  tree.close();
  tree.reset(openTree("swapped.btr"));
  EXPECT_TRUE(walk(tree) == model);
}

// ---- mapped views --------------------------------------------------------------------------

// A file opened read-only denying other writers is read through a private
// view: used in place in this machine's byte order, copied from the view
// and converted in the other. Either way every read answers as reads
// through the file do, and so does a file whose view the system refused.
TEST(BtreeView, ReadsThroughAViewAnswerAsReadsThroughTheFile) {
  for (int swapped : {0, 1}) {
    SCOPED_TRACE(swapped ? "other byte order" : "this byte order");
    Model model = writeMixedFile("viewed.btr", 400, swapped);
    struct Road {
      const char *what;
      int mode;
      bool refused;
      bool viewed;
    } roads[] = {
        {"reads", vbtreeREAD_ONLY, false, false},
        {"a view", kReadOnlyDenyingWriters, false, true},
        {"a view the system refused", kReadOnlyDenyingWriters, true, false},
    };
    for (const Road &road : roads) {
      SCOPED_TRACE(road.what);
      if (road.refused) platformTestFailNext("crtMapView", 1, ENOMEM);
      Tree tree(openTree("viewed.btr", road.mode));
      EXPECT_FALSE(platformTestFaultPending("crtMapView"));
      platformTestClearFaults();
      ASSERT_NE(tree.tree, nullptr);
      EXPECT_EQ(tree->view.bytes != nullptr, road.viewed);
      EXPECT_TRUE(walk(tree) == model);
      EXPECT_TRUE(walk(tree, true) == model);
      for (const auto &[key, data] : model) EXPECT_EQ(get(tree, key), data) << key;
      EXPECT_EQ(get(tree, "key"), "<absent>");
      const unsigned char *key = reinterpret_cast<const unsigned char *>("key5");
      long keyLength = 4;
      ASSERT_EQ(vbtreeStep(tree, &key, &keyLength, nullptr, nullptr, vbtreeSTEP_SEEK), 1);
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(key), (size_t)keyLength), model.lower_bound("key5")->first);
      if (road.viewed) {
        unsigned char *page = _vbtreePin(tree, 1);
        EXPECT_EQ(page == tree->view.bytes + 1024, !swapped) << "pages of this order are used in place";
        _vbtreeUnpin(tree, 1);
      }
    }
  }
}

// A big-endian file written byte by byte: a leaf with a short entry, a
// long-form entry and an entry whose datum lies on an overflow page.
TEST(BtreeByteOrder, HandWrittenBigEndianFile) {
  const uint32_t P = 2048;
  auto be = [](uint32_t v) {
    v = __builtin_bswap32(v);
    return std::string(reinterpret_cast<const char *>(&v), 4);
  };
  unsigned char client[24] = {'M', 'R', 'V', '\n'};
  std::string file = headerBytes(client, P, 0, 0x10, 4321, 1, true);
  file.resize(P, '\0');
  std::string page = be(1) + be(0) + be(0) + be(1) + be(36) + be(1708) + be(2036) + be(1720) + be(1708);
  page.resize(P, '\0');
  std::string key300 = "c" + std::string(299, 'k');
  page.replace(2036, 12, std::string("\x80\x02\x00\x03", 4) + "ab" + "xyz" + std::string(3, '\0'));
  page.replace(1720, 316, be(300) + be(2) + be(0) + key300 + "hi" + std::string(2, '\0'));
  page.replace(1708, 12, std::string("\x81\x01\x00\x04", 4) + "z" + be(2) + std::string(3, '\0'));
  std::string overflow = be(2) + be(0) + be(0) + be(3) + be(0) + be(0) + be(500) + pattern(500, 3);
  overflow.resize(P, '\0');
  writeBytes("hand.btr", file + page + overflow);

  unsigned char reread[24];
  Tree tree(openTree("hand.btr", vbtreeREAD_WRITE, reread));
  ASSERT_NE(tree.tree, nullptr);
  EXPECT_EQ(memcmp(reread, client, 24), 0);
  EXPECT_EQ(get(tree, "ab"), "xyz");
  EXPECT_EQ(get(tree, key300), "hi");
  EXPECT_EQ(get(tree, "z"), pattern(500, 3));
  Model expected{{"ab", "xyz"}, {key300, "hi"}, {"z", pattern(500, 3)}};
  EXPECT_TRUE(walk(tree) == expected);
  put(tree, "b", "new");
  ASSERT_EQ(vbtreeDelete(tree, "z", 1), 0);
  tree.close();
  std::string bytes = readFile("hand.btr");
  EXPECT_EQ(bytes.substr(28, 4), be(2)) << "the freed overflow page heads the free list, big-endian";
  EXPECT_EQ(bytes.substr(32, 4), be(0x10));
  tree.reset(openTree("hand.btr"));
  expected.erase("z");
  expected["b"] = "new";
  EXPECT_TRUE(walk(tree) == expected);
}

// A long-form entry of a big-endian file whose key length has bit 7 set
// (384 = 0x180) would read as a short entry once in little-endian order: the
// page is refused instead of misread.
TEST(BtreeByteOrder, LongKeyThatCannotBeKeptInThisOrderIsRefused) {
  const uint32_t P = 2048;
  auto be = [](uint32_t v) {
    v = __builtin_bswap32(v);
    return std::string(reinterpret_cast<const char *>(&v), 4);
  };
  unsigned char client[24] = {};
  std::string file = headerBytes(client, P, 0, 0x10, 4321, 1, true);
  file.resize(P, '\0');
  const uint32_t at = P - 400;  // 12 + 384 + 2, rounded up
  std::string page = be(1) + be(0) + be(0) + be(1) + be(28) + be(at) + be(at);
  page.resize(P, '\0');
  page.replace(at, 398, be(384) + be(2) + be(0) + std::string(384, 'k') + "hi");
  writeBytes("ambiguous.btr", file + page);
  Tree tree(openTree("ambiguous.btr", vbtreeREAD_ONLY));
  ASSERT_NE(tree.tree, nullptr);
  auto got = raisedWithMessage([&] { get(tree, std::string(384, 'k')); });
  EXPECT_EQ(got.first, &vexArgClass);
  EXPECT_NE(got.second.find("cannot keep"), std::string::npos) << got.second;
}

// ---- dump and compiled pages ------------------------------------------------------------------

// The arrays of a dump, in order, parsed back into bytes.
std::vector<std::vector<unsigned char>> parseDump(const std::string &text, const std::string &name) {
  std::vector<std::vector<unsigned char>> arrays;
  size_t at = 0;
  for (size_t index = 0;; ++index) {
    std::string head = "static const unsigned char _" + name + "Page" + std::to_string(index) + "[] = {";
    size_t start = text.find(head, at);
    if (start == std::string::npos) break;
    if (index > 0) {
      EXPECT_EQ(start, at) << "arrays follow each other";
    }
    size_t end = text.find("};\n\n", start);
    std::vector<unsigned char> bytes;
    int value = -1;
    for (size_t i = start + head.size(); i < end; ++i) {
      char c = text[i];
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
      } else if (value >= 0) {
        bytes.push_back((unsigned char)value);
        value = -1;
      }
    }
    if (value >= 0) bytes.push_back((unsigned char)value);
    arrays.push_back(bytes);
    at = end + 4;
  }
  return arrays;
}

std::string dumpText(vbtree *tree, const char *name) {
  {
    Path path("dump.c");
    vfsFile *file = vfsFileCreate(path, vfsOPEN_CREATE);
    vbtreeDump(tree, file, name);
    vfsFileClose(file);
  }
  return readFile("dump.c");
}

TEST(BtreeDump, EmptyTreeListsOnlyPageZero) {
  Tree tree(vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr));
  std::string header;
  for (int i = 0; i < 24; ++i) header += "0,";
  header += "0,16,0,0,0,0,0,0,16,0,0,0,225,16,0,0,0,0,0,0,";
  EXPECT_EQ(dumpText(tree, "empty"),
            "/* THIS IS A GENERATED FILE. */\n/* DO NOT EDIT THIS FILE. */\n\n"
            "static const unsigned char _emptyPage0[] = {" +
                header +
                "};\n\n"
                "const unsigned char * const empty[] = {\n_emptyPage0, 0};\n\n");
}

TEST(BtreeDump, DumpReadsBackAsCompiledPages) {
  Tree tree(createTree("dumped.btr", 512));
  Model model;
  for (int i = 0; i < 150; ++i) {
    std::string key = "entry" + std::to_string(i);
    std::string data = pattern(i % 25 == 0 ? 700 : i % 40, (unsigned)i);
    put(tree, key, data);
    model[key] = data;
  }
  std::string text = dumpText(tree, "tree");
  EXPECT_EQ(text.rfind("/* THIS IS A GENERATED FILE. */\n/* DO NOT EDIT THIS FILE. */\n\n", 0), 0u);
  EXPECT_NE(text.find("static const unsigned char _treePage1[] = {\n1,0,0,0,"), std::string::npos)
      << "page bytes begin on a new line";
  std::string list = "const unsigned char * const tree[] = {\n_treePage0, _treePage1, _treePage2, _treePage3, \n";
  EXPECT_NE(text.find(list), std::string::npos);
  std::string last = "_treePage" + std::to_string(tree->pageCount) + ", 0};\n\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);

  std::vector<std::vector<unsigned char>> arrays = parseDump(text, "tree");
  ASSERT_EQ(arrays.size(), (size_t)tree->pageCount + 1);
  ASSERT_EQ(arrays[0].size(), 44u);
  std::vector<const unsigned char *> images;
  for (const auto &array : arrays) {
    if (&array != &arrays[0]) {
      ASSERT_EQ(array.size(), 512u);
    }
    images.push_back(array.data());
  }
  images.push_back(nullptr);
  Tree compiled(vbtreeOpenPages(images.data()));
  ASSERT_NE(compiled.tree, nullptr);
  EXPECT_FALSE(vbtreeIsWritable(compiled));
  EXPECT_EQ(vbtreeGetPath(compiled), nullptr);
  EXPECT_TRUE(walk(compiled) == model);
  EXPECT_TRUE(walk(compiled, true) == model);
  EXPECT_EQ(vbtreePut(compiled, "x", 1, "y", 1), 0);
  EXPECT_NE(vbtreeDelete(compiled, "entry1", 6), 0);
  EXPECT_EQ(get(compiled, "x"), "<absent>");
  EXPECT_EQ(get(compiled, "entry1"), model["entry1"]);

  // An empty tree's dump opens as an empty compiled tree.
  Tree empty(vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr));
  arrays = parseDump(dumpText(empty, "none"), "none");
  ASSERT_EQ(arrays.size(), 1u);
  const unsigned char *none[] = {arrays[0].data(), nullptr};
  Tree compiledEmpty(vbtreeOpenPages(none));
  ASSERT_NE(compiledEmpty.tree, nullptr);
  EXPECT_TRUE(walk(compiledEmpty).empty());
  EXPECT_EQ(get(compiledEmpty, "x"), "<absent>");
}

// ---- hostile files -----------------------------------------------------------------------------

// A 512-byte-page file with an internal root over several leaves and an
// overflow datum; answers its bytes.
std::string baseline() {
  {
    Tree tree(createTree("baseline.btr", 512));
    for (int i = 0; i < 60; ++i) put(tree, "key" + std::to_string(100 + i), std::string(30, 'b'));
    put(tree, "key999", std::string(300, 'o'));  // an overflow chain
  }
  return readFile("baseline.btr");
}

size_t pageAt(int n) { return (size_t)n * 512; }

// The number of the overflow page of key999 (the last entry of the last leaf).
int overflowPage(const std::string &bytes) {
  for (int n = 1; (size_t)(n + 1) * 512 <= bytes.size(); ++n)
    if (wordAt(bytes, pageAt(n) + 12) & vbtreePAGE_OVERFLOW) return n;
  return 0;
}

int firstLeafChild(const std::string &bytes) {
  uint32_t slot = wordAt(bytes, pageAt(1) + 24);
  return (int)wordAt(bytes, pageAt(1) + slot + 4);
}

struct Hostile {
  const char *what;
  std::function<void(std::string &)> damage;
  enum { NULL_OPEN, RAISES_AT_OPEN, RAISES_ON_WALK, RAISES_ON_WRITE } expect;
  const char *message;  // of the Arg raised, exactly
};

TEST(BtreeHostile, DamagedFilesAreRefusedClearly) {
  std::string good = baseline();
  ASSERT_EQ(wordAt(good, pageAt(1) + 12) & vbtreePAGE_LEAF, 0u) << "the baseline's root is internal";
  ASSERT_NE(overflowPage(good), 0);
  const Hostile cases[] = {
      {"short header", [](std::string &b) { b.resize(40); }, Hostile::NULL_OPEN, nullptr},
      {"bad magic", [](std::string &b) { setWordAt(b, 36, 1234); }, Hostile::NULL_OPEN, nullptr},
      {"page size 256", [](std::string &b) { setWordAt(b, 24, 256); }, Hostile::NULL_OPEN, nullptr},
      {"page size 131072", [](std::string &b) { setWordAt(b, 24, 131072); }, Hostile::NULL_OPEN, nullptr},
      {"page size not a multiple of 4", [](std::string &b) { setWordAt(b, 24, 514); }, Hostile::NULL_OPEN, nullptr},
      {"version 2", [](std::string &b) { setWordAt(b, 40, 2); }, Hostile::NULL_OPEN, nullptr},
      {"free head past the end", [](std::string &b) { setWordAt(b, 28, 5000); },
       Hostile::RAISES_AT_OPEN, "B-tree file header has a free-page list head out of range"},
      {"page number mismatch", [](std::string &b) { setWordAt(b, pageAt(1), 7); },
       Hostile::RAISES_ON_WALK, "B-tree page number does not match its position"},
      {"free space start past end", [](std::string &b) { setWordAt(b, pageAt(1) + 16, wordAt(b, pageAt(1) + 20) + 8); },
       Hostile::RAISES_ON_WALK, "B-tree page has its free space out of range"},
      {"free space end past the page", [](std::string &b) { setWordAt(b, pageAt(2) + 20, 1024); },
       Hostile::RAISES_ON_WALK, "B-tree page has its free space out of range"},
      {"index slot past the page", [](std::string &b) { setWordAt(b, pageAt(2) + 24, 600); },
       Hostile::RAISES_ON_WALK, "B-tree page has an entry out of range"},
      {"index slot in the free space", [](std::string &b) { setWordAt(b, pageAt(2) + 24, 100); },
       Hostile::RAISES_ON_WALK, "B-tree page has an entry out of range"},
      // Two index slots naming one whole entry: each entry decodes, and they overlap.
      {"overlapping entries", [](std::string &b) { setWordAt(b, pageAt(2) + 28, wordAt(b, pageAt(2) + 24)); },
       Hostile::RAISES_ON_WALK, "B-tree page has overlapping entries"},
      {"long entry past the page end",
       [](std::string &b) {
         size_t o = pageAt(2) + wordAt(b, pageAt(2) + 24);
         setWordAt(b, o, 0x00100000);  // bit 7 of byte 0 clear: the long form
         setWordAt(b, o + 4, 0x7FFFFFFF);
       },
       Hostile::RAISES_ON_WALK, "B-tree page has an entry out of range"},
      {"child out of range", [](std::string &b) { setWordAt(b, pageAt(1) + wordAt(b, pageAt(1) + 24) + 4, 999); },
       Hostile::RAISES_ON_WALK, "B-tree internal page has a child out of range"},
      {"internal root without entries", [](std::string &b) { setWordAt(b, pageAt(1) + 16, 24); },
       Hostile::RAISES_ON_WALK, "B-tree internal page has no entries"},
      {"unknown page flags", [](std::string &b) { setWordAt(b, pageAt(2) + 12, 0x41); },
       Hostile::RAISES_ON_WALK, "B-tree page has unknown page flags"},
      {"descent cycle", [](std::string &b) { setWordAt(b, pageAt(1) + wordAt(b, pageAt(1) + 24) + 4, 1); },
       Hostile::RAISES_ON_WALK, "B-tree is too deep or has a cycle"},
      {"child is an overflow page",
       [](std::string &b) { setWordAt(b, pageAt(1) + wordAt(b, pageAt(1) + 24) + 4, (uint32_t)overflowPage(b)); },
       Hostile::RAISES_ON_WALK, "B-tree links an overflow page into the tree"},
      {"overflow length too long", [](std::string &b) { setWordAt(b, pageAt(overflowPage(b)) + 24, 0x7FFFFFF0); },
       Hostile::RAISES_ON_WALK, "B-tree overflow chain length is out of range"},
      {"overflow chain cut short", [](std::string &b) { setWordAt(b, pageAt(overflowPage(b)) + 24, 600); },
       Hostile::RAISES_ON_WALK, "B-tree overflow chain is cut short"},
      {"overflow chain loops on itself",
       [](std::string &b) {
         int n = overflowPage(b);
         setWordAt(b, pageAt(n) + 24, 1200);
         setWordAt(b, pageAt(n) + 8, (uint32_t)n);
       },
       Hostile::RAISES_ON_WALK, "B-tree overflow chain is broken or has a cycle"},
      {"overflow entry names a leaf",
       [](std::string &b) {
         int n = overflowPage(b);
         setWordAt(b, pageAt(n) + 12, vbtreePAGE_LEAF);
         setWordAt(b, pageAt(n) + 16, 24);
         setWordAt(b, pageAt(n) + 20, 512);
       },
       Hostile::RAISES_ON_WALK, "B-tree overflow chain does not start at the first page of a chain"},
      {"leaf chain loops",
       [](std::string &b) {
         int first = firstLeafChild(b);
         setWordAt(b, pageAt(first) + 8, (uint32_t)first);
       },
       Hostile::RAISES_ON_WALK, "B-tree leaf chain has a cycle"},
      {"leaf links an internal page", [](std::string &b) { setWordAt(b, pageAt(firstLeafChild(b)) + 8, 1); },
       Hostile::RAISES_ON_WALK, "B-tree leaf chain links a page that is not a leaf"},
      {"free head names a leaf", [](std::string &b) { setWordAt(b, 28, 2); },
       Hostile::RAISES_ON_WRITE, "B-tree free-page list is damaged"},
      // The file ends inside its last page, key999's overflow page: the page is gone.
      {"file cut inside the overflow page", [](std::string &b) { b.resize(b.size() - 100); },
       Hostile::RAISES_ON_WALK, "B-tree entry names an overflow page out of range"},
  };
  // Read-write, every page is checked at each load; read-only denying other
  // writers, each page once.
  for (int mode : {int{vbtreeREAD_WRITE}, kReadOnlyDenyingWriters}) {
    for (const Hostile &c : cases) {
      SCOPED_TRACE(c.what + std::string(mode == vbtreeREAD_WRITE ? ", read-write" : ", read-only"));
      std::string bytes = good;
      c.damage(bytes);
      writeBytes("hostile.btr", bytes);
      vbtree *tree = nullptr;
      auto opened = raisedWithMessage([&] { tree = openTree("hostile.btr", mode); });
      Tree guard(tree);
      if (c.expect == Hostile::NULL_OPEN) {
        EXPECT_EQ(opened.first, nullptr);
        EXPECT_EQ(tree, nullptr);
        continue;
      }
      if (c.expect == Hostile::RAISES_AT_OPEN) {
        EXPECT_EQ(opened.first, &vexArgClass);
        EXPECT_EQ(opened.second, c.message);
        continue;
      }
      ASSERT_EQ(opened.first, nullptr) << opened.second;
      ASSERT_NE(tree, nullptr);
      // Walk forward and backward, read and write every key of the baseline.
      auto walked = raisedWithMessage([&] {
        for (int operation : {vbtreeSTEP_FIRST, vbtreeSTEP_LAST}) {
          int step = operation == vbtreeSTEP_FIRST ? vbtreeSTEP_NEXT : vbtreeSTEP_PREVIOUS;
          const unsigned char *key, *data;
          long keyLength, dataLength;
          for (int ok = vbtreeStep(tree, &key, &keyLength, &data, &dataLength, operation); ok;)
            ok = vbtreeStep(tree, &key, &keyLength, &data, &dataLength, step);
        }
        for (int i = 0; i < 60; ++i) get(tree, "key" + std::to_string(100 + i));
        get(tree, "key999");
        for (int i = 0; i < 60; ++i) {
          std::string key = "new" + std::to_string(i);
          vbtreePut(tree, key.data(), (long)key.size(), "x", 1);
        }
        vbtreeDelete(tree, "key999", 6);
        std::string big(2000, 'B');
        vbtreePut(tree, "big", 3, big.data(), (long)big.size());
      });
      if (c.expect == Hostile::RAISES_ON_WRITE && mode != vbtreeREAD_WRITE) {
        EXPECT_EQ(walked.first, nullptr) << walked.second;
      } else {
        EXPECT_EQ(walked.first, &vexArgClass);
        EXPECT_EQ(walked.second, c.message);
      }
      // The damaged tree still closes; its marker stays when a change was made.
      vexWITH_HANDLING {
        guard.close();
      } vexON_EXCEPTION {
        vexDISCARD();
      } vexEND_HANDLING;
      if (mode != vbtreeREAD_WRITE) {
        // A walk over the entries where they lie meets the damage as the steps do.
        Tree again(openTree("hostile.btr", mode));
        ASSERT_NE(again.tree, nullptr);
        auto visited = raisedWithMessage([&] {
          _vbtreeVisit(
              again, "", 0, [](void *, const unsigned char *, uint32_t, const unsigned char *, uint32_t) { return 1; },
              nullptr);
        });
        if (c.expect == Hostile::RAISES_ON_WRITE) {
          EXPECT_EQ(visited.first, nullptr) << visited.second;
        } else {
          EXPECT_EQ(visited.second, c.message);
        }
      }
    }
  }
}

// A read-only file whose pages are checked once skips searching the last
// leaf again for a key outside its keys, when those keys are known to
// increase. A leaf whose keys do not (its middle key changed to one past
// every key) is searched in full, without the skip, which finds that key
// there though a descent from the root would not.
TEST(BtreeHostile, LookupsInLeavesOutOfOrderAnswerAsTheSearchDoes) {
  std::string good = baseline();
  int leaf = (int)wordAt(good, pageAt(1) + wordAt(good, pageAt(1) + 28) + 4);  // the second leaf
  uint32_t count = (wordAt(good, pageAt(leaf) + 16) - 24) / 4;
  ASSERT_GE(count, 3u);
  size_t middle = pageAt(leaf) + wordAt(good, pageAt(leaf) + 24 + 4 * ((count - 1) / 2));
  ASSERT_EQ(good.substr(middle + 4, 3), "key") << "a short entry with a six-byte key";
  std::string inLeaf = good.substr(pageAt(leaf) + wordAt(good, pageAt(leaf) + 24) + 4, 6);
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
    bool ordered;
  } cases[] = {
      {"leaves in order", [](std::string &) {}, true},
      {"a middle key past every key", [&](std::string &bytes) { bytes.replace(middle + 4, 6, "kezzzz"); }, false},
  };
  std::vector<std::string> keys = {inLeaf, "kezzzz", "key", inLeaf, "key1000", "key999", "kezzzz"};
  for (int i = 100; i < 160; ++i) keys.push_back("key" + std::to_string(i));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes);
    writeBytes("unordered.btr", bytes);
    std::vector<std::string> answers[2];
    int modes[2] = {vbtreeREAD_WRITE, kReadOnlyDenyingWriters};
    for (int m = 0; m < 2; ++m) {
      Tree tree(openTree("unordered.btr", modes[m]));
      ASSERT_NE(tree.tree, nullptr);
      for (const std::string &key : keys) answers[m].push_back(get(tree, key));
      if (m == 1) {
        ASSERT_NE(tree->orderedLeaves, nullptr);
        uint64_t bits = tree->orderedLeaves[leaf / 32] >> (2 * (leaf % 32));
        EXPECT_EQ(bits & 3, c.ordered ? 3u : 1u) << "the leaf's order is known, and right";
      }
    }
    EXPECT_EQ(answers[0], answers[1]);
  }
}

// Damage in a file of the other byte order is found while its pages are
// converted, before any converted offset is used.
TEST(BtreeHostile, DamagedFilesOfTheOtherOrderRaise) {
  _vbtreeSetCreateSwapped(1);
  std::string good = baseline();
  _vbtreeSetCreateSwapped(0);
  auto word = [](const std::string &b, size_t at) { return __builtin_bswap32(wordAt(b, at)); };
  auto setWord = [](std::string &b, size_t at, uint32_t v) { setWordAt(b, at, __builtin_bswap32(v)); };
  ASSERT_EQ(word(good, 36), 4321u);
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
  } cases[] = {
      {"free space start past the page", [&](std::string &b) { setWord(b, pageAt(2) + 16, 9000); }},
      {"free space start unaligned", [&](std::string &b) { setWord(b, pageAt(2) + 16, 26); }},
      {"index slot past the page", [&](std::string &b) { setWord(b, pageAt(2) + 24, 510); }},
      {"index slot in the index", [&](std::string &b) { setWord(b, pageAt(2) + 24, 24); }},
      {"long entry at the page end",
       [&](std::string &b) {
         setWord(b, pageAt(2) + 24, 504);
         b[pageAt(2) + 504] = 0;  // the long form
       }},
      {"long entry past the page end",
       [&](std::string &b) {
         size_t o = pageAt(2) + word(b, pageAt(2) + 24);
         setWord(b, o, 0x100);
         setWord(b, o + 4, 0x7FFFFFFF);
       }},
      {"internal entry past the page end",
       [&](std::string &b) {
         size_t o = pageAt(1) + word(b, pageAt(1) + 24);
         setWord(b, o, 0x7FFFFFF0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes);
    writeBytes("hostile.btr", bytes);
    Tree tree(openTree("hostile.btr", vbtreeREAD_ONLY));
    ASSERT_NE(tree.tree, nullptr);
    EXPECT_TRUE(vbtreeIsSwapped(tree));
    auto walked = raisedWithMessage([&] { walk(tree); });
    EXPECT_EQ(walked.first, &vexArgClass);
    EXPECT_NE(walked.second.find("B-tree"), std::string::npos) << walked.second;
  }
}

TEST(BtreeHostile, DamagedCompiledImagesRaise) {
  std::string good = baseline();
  std::string bytes = good;
  setWordAt(bytes, pageAt(2) + 24, 9000);
  std::vector<const unsigned char *> images;
  for (size_t n = 0; n * 512 < bytes.size(); ++n)
    images.push_back(reinterpret_cast<const unsigned char *>(bytes.data()) + n * 512);
  images.push_back(nullptr);
  auto got = raisedWithMessage([&] { vbtreeOpenPages(images.data()); });
  EXPECT_EQ(got.first, &vexArgClass);
  EXPECT_NE(got.second.find("B-tree"), std::string::npos);
}

}  // namespace
