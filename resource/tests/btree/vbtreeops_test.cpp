// B-tree operations: a randomised model of puts and deletes against a
// std::map (splits, overflow chains, free-list reuse, both byte orders,
// reopening), entry forms and overflow thresholds, in-place overwrites, root
// splits, key signedness, the cursor, and the whole-tree copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "resource/btree/vbtree_testing.h"
#include "resource/tests/btree/vbtree_test_support.h"
#include "runtime/vfsfile.h"

using namespace btreetest;

namespace {

// ---- model test --------------------------------------------------------------------

class BtreeModel : public ::testing::TestWithParam<std::tuple<int32_t, bool>> {
 protected:
  // The byte-order switch is set by the test body and outlives the fixture, so it goes back to 0
  // here; otherwise trees created by later tests in the same process would be swapped too.
  void TearDown() override { _vbtreeSetCreateSwapped(0); }
};

// A key: mostly short, some long enough for the long form or an overflow chain.
std::string randomKey(std::mt19937 &random, int32_t pageSize) {
  // Of 20 kinds, one gives keys of pageSize / 5 bytes and up (102 to 401 at page size 512, 819 to
  // 1118 at 4096), one gives 256 to 455 bytes, and the other 18 give 1 to 12. At 512 the middle
  // kind goes past the fifth of a page as well; at 4096 it stays below 819, so there it covers the
  // long form, and from 384 up the lengths with bit 7 set.
  int kind = (int)(random() % 20);
  size_t length;
  if (kind == 0)
    length = (size_t)pageSize / 5 + random() % 300;  // overflow key
  else if (kind == 1)
    length = 256 + random() % 200;  // long form or overflow
  else
    length = 1 + random() % 12;
  // The length is at least 1, so the key is never empty. The shortest keys repeat often (one
  // letter allows six keys), so callers must expect to draw one that is already stored.
  std::string key(length, '\0');
  for (char &c : key) c = (char)('a' + random() % 6);  // few letters: many shared prefixes
  return key;
}

std::string randomData(std::mt19937 &random, int32_t pageSize) {
  // One datum in 40 has 20000 to 69999 bytes. Kinds 1 to 4 start at a fifth of the page: 102 to
  // 1637 bytes at page size 512, 819 to 13106 at 4096. The remaining kinds give 0 to 119 bytes, so
  // empty data occur as well.
  int kind = (int)(random() % 40);
  size_t length;
  if (kind == 0)
    length = 20000 + random() % 50000;  // a long chain
  else if (kind < 5)
    length = (size_t)pageSize / 5 + random() % (size_t)(3 * pageSize);  // overflow chain
  else if (kind == 1)
    length = 0;
  else
    length = random() % 120;
  // The seed is drawn anew for each datum, so a replacement of the same length usually has other
  // bytes and a stale datum shows up in the comparison.
  return pattern(length, (unsigned)random());
}

// Random actions go to the tree and to the map side by side, and the two are compared at the end
// of each round, before and after reopening. The keys vector repeats the map's keys so that one
// can be picked by index; it must hold each stored key exactly once.
TEST_P(BtreeModel, RandomPutsAndDeletesMatchAMapAcrossReopening) {
  const int32_t pageSize = std::get<0>(GetParam());
  // Must come before createTree, since the switch takes effect when a tree is created; the
  // vbtreeIsSwapped check below confirms that it did.
  _vbtreeSetCreateSwapped(std::get<1>(GetParam()));
  // Fixed seeds make a failure repeatable, and the four parameter sets get different sequences:
  // 512, 519, 4096 and 4103.
  std::mt19937 random(pageSize + (std::get<1>(GetParam()) ? 7 : 0));
  Model model;
  std::vector<std::string> keys;
  Tree tree(createTree("model.btr", pageSize));
  ASSERT_NE(tree.tree, nullptr);
  EXPECT_EQ(vbtreeIsSwapped(tree), std::get<1>(GetParam()) ? 1 : 0);
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 1500; ++i) {
      // Seven actions in ten put, two delete and one looks up. With no keys stored the action is
      // forced to a put, because the other two take a remainder by keys.size(), which would divide
      // by zero.
      int action = (int)(random() % 10);
      if (action < 7 || keys.empty()) {
        // A third of the puts replace a stored entry.
        std::string key = !keys.empty() && random() % 3 == 0 ? keys[random() % keys.size()] : randomKey(random, pageSize);
        // Tested before the model is updated: afterwards the key would always be found. A replaced
        // key must not be listed again, or a later delete of its second listing would fail.
        if (!model.count(key)) keys.push_back(key);
        std::string data = randomData(random, pageSize);
        put(tree, key, data);
        model[key] = data;
      } else if (action < 9) {
        // Removes the key from the list by moving the last one into its place, so nothing else
        // shifts. The key is copied first because its slot is overwritten before the delete uses
        // it.
        size_t at = random() % keys.size();
        std::string key = keys[at];
        keys[at] = keys.back();
        keys.pop_back();
        EXPECT_EQ(vbtreeDelete(tree, key.data(), (long)key.size()), 0);
        model.erase(key);
        EXPECT_NE(vbtreeDelete(tree, key.data(), (long)key.size()), 0) << "deleted twice";
      } else {
        const std::string &key = keys[random() % keys.size()];
        EXPECT_EQ(get(tree, key), model[key]);
      }
    }
    ASSERT_TRUE(walk(tree) == model) << "forward walk differs in round " << round;
    // checkPages answers "" for a sound tree, so comparing the strings puts the description of the
    // fault into the failure message.
    ASSERT_EQ(checkPages(tree), "") << "round " << round;
    // The argument of reset is evaluated before reset closes the old tree. Without this close the
    // file would be opened a second time while the first handle still had it open for writing.
    tree.close();
    tree.reset(openTree("model.btr"));
    ASSERT_NE(tree.tree, nullptr);
    ASSERT_TRUE(walk(tree) == model) << "after reopening in round " << round;
    // Both directions fill the same sorted map, so the comparison alone can't tell them apart; the
    // order of the steps is checked inside walk.
    ASSERT_TRUE(walk(tree, true) == model) << "backward walk after reopening in round " << round;
  }
  EXPECT_GT(tree->pageCount, 20) << "the model should split pages";
  EXPECT_GT(model.size(), 1000u);
  for (const auto &[key, data] : model) ASSERT_EQ(get(tree, key), data);
  // Random keys use the letters a to f only, so this one can't have been stored by chance.
  EXPECT_EQ(get(tree, "never-stored"), "<absent>");

  // Delete everything, in random order, down to an empty tree.
  std::shuffle(keys.begin(), keys.end(), random);
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(vbtreeDelete(tree, keys[i].data(), (long)keys[i].size()), 0) << i;
    model.erase(keys[i]);
    // A full walk and page check after each delete would be slow, so they run after the first
    // delete and then once every 400.
    if (i % 400 == 0) {
      ASSERT_TRUE(walk(tree, true) == model) << "after " << i << " deletes";
      ASSERT_EQ(checkPages(tree), "") << "after " << i << " deletes";
    }
  }
  // Holds only if the keys list named every key of the model, so it checks the test's own
  // bookkeeping before the tree is expected to be empty.
  ASSERT_TRUE(model.empty());
  EXPECT_TRUE(walk(tree).empty());
  EXPECT_TRUE(walk(tree, true).empty());
  ASSERT_EQ(checkPages(tree), "");
  // The page count of the emptied tree is the baseline for the reuse check below.
  const int32_t pages = tree->pageCount;
  EXPECT_NE(tree->freeHead, 0) << "the freed chains are on the free list";
  tree.close();
  tree.reset(openTree("model.btr"));
  ASSERT_NE(tree.tree, nullptr);
  EXPECT_TRUE(walk(tree).empty());
  // The emptied tree takes new entries; their chains reuse freed pages.
  for (int i = 0; i < 300; ++i) {
    std::string key = randomKey(random, pageSize);
    std::string data = pattern((size_t)pageSize / 5 + (size_t)i, (unsigned)i);
    put(tree, key, data);
    model[key] = data;
  }
  // Each datum is at least a fifth of the page long and so needs a chain page. If freed pages were
  // not taken, the 300 puts would append at least 300 pages and the count would reach this bound.
  EXPECT_LT(tree->pageCount, pages + 300) << "overflow chains took freed pages";
  tree.close();
  tree.reset(openTree("model.btr"));
  ASSERT_TRUE(walk(tree) == model);
  ASSERT_EQ(checkPages(tree), "");
}

INSTANTIATE_TEST_SUITE_P(PageSizesAndByteOrders, BtreeModel,
                         ::testing::Combine(::testing::Values(512, 4096), ::testing::Bool()));

// The memory tree runs the same operations without a file.
TEST(BtreeMemory, RandomPutsAndDeletesMatchAMap) {
  std::mt19937 random(5);
  Model model;
  Tree tree(vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr));
  for (int i = 0; i < 3000; ++i) {
    std::string key = randomKey(random, 4096);
    // A delete needs a random key that happens to be stored, which mostly means a very short one;
    // otherwise the turn becomes a put.
    if (random() % 4 == 0 && model.count(key)) {
      EXPECT_EQ(vbtreeDelete(tree, key.data(), (long)key.size()), 0);
      model.erase(key);
    } else {
      std::string data = randomData(random, 4096);
      put(tree, key, data);
      model[key] = data;
    }
  }
  EXPECT_TRUE(walk(tree) == model);
  EXPECT_TRUE(walk(tree, true) == model);
  EXPECT_EQ(checkPages(tree), "");
  EXPECT_EQ(vbtreeGetPath(tree), nullptr);
}

// Cursor walks that delete entries under the cursor, mixed with puts that
// split the pages the cursor stands on.
TEST(BtreeMemory, CursorWalksWithDeletesMatchAMap) {
  // The 512-byte pages split after few entries, so the puts between two walks keep changing the
  // leaves the cursor left off in.
  std::mt19937 random(11);
  Model model;
  Tree tree(createTree("walks.btr", 512));
  for (int i = 0; i < 6000; ++i) {
    // Lengths are 1 to 8, or 1 to 300 about once in ten, and keys of 102 bytes or more go to an
    // overflow chain at this page size.
    std::string key(1 + random() % (random() % 10 == 0 ? 300 : 8), 'a');
    for (char &c : key) c = (char)('a' + random() % 4);
    // Seven turns in eight put an entry; the eighth seeks this key and walks up to 30 entries from
    // there.
    if (random() % 8 != 0) {
      std::string data = pattern(random() % 10 == 0 ? random() % 2000 : random() % 80, (unsigned)random());
      put(tree, key, data);
      model[key] = data;
      continue;
    }
    // k and kl work both ways: they hand the seek key in, and each successful step leaves the
    // found key in them.
    const unsigned char *k = reinterpret_cast<const unsigned char *>(key.data()), *d;
    long kl = (long)key.size(), dl;
    // The map's answer to the seek: the first key not less than the one sought. std::string
    // compares bytes as unsigned, which is also the order of a newly created tree.
    auto expected = model.lower_bound(key);
    int found = vbtreeStep(tree, &k, &kl, &d, &dl, vbtreeSTEP_SEEK);
    for (int j = 0; j < 30; ++j) {
      // Tree and map must run out at the same step. The test comes before the break, so a walk
      // that ends too early fails too.
      ASSERT_EQ(found != 0, expected != model.end());
      if (!found) break;
      std::string got(reinterpret_cast<const char *>(k), (size_t)kl);
      ASSERT_EQ(got, expected->first);
      ASSERT_EQ(std::string(reinterpret_cast<const char *>(d), (size_t)dl), expected->second);
      if (random() % 3 == 0) {
        ASSERT_EQ(vbtreeDelete(tree, got.data(), (long)got.size()), 0);
        // Erasing yields the following entry, which is also where the cursor must go next. With a,
        // b, c stored and b deleted under the cursor, expected is c and the next step must answer
        // c, neither skipping nor repeating an entry.
        expected = model.erase(expected);
      } else {
        ++expected;
      }
      found = vbtreeStep(tree, &k, &kl, &d, &dl, vbtreeSTEP_NEXT);
    }
  }
  EXPECT_TRUE(walk(tree) == model);
  EXPECT_TRUE(walk(tree, true) == model);
  EXPECT_EQ(checkPages(tree), "");
}

// ---- entry forms, thresholds and pages --------------------------------------------------

int32_t slotOffset(const unsigned char *page, int32_t i) { return (int32_t)_vbtreeWord(page + 24 + 4 * i); }

// A key one fifth of the page long (integer division) goes to an overflow
// chain; a key one byte shorter stays in its leaf.
TEST(BtreeEntries, AKeyOneFifthOfThePageLongGoesToAnOverflowChain) {
  for (int32_t pageSize : {512, 4096}) {
    SCOPED_TRACE("page size " + std::to_string(pageSize));
    Tree tree(createTree("keys.btr", pageSize));
    // Integer division puts the limit at 102 for page size 512 (stays has 101 bytes) and at 819
    // for 4096 (stays has 818).
    const std::string goes((size_t)pageSize / 5, 'g'), stays((size_t)pageSize / 5 - 1, 's');
    put(tree, stays, "kept");
    put(tree, goes, "chained");
    // Page 1 is the root and here still the only leaf, since both entries fit in it; the long
    // key's bytes lie in a chain on another page.
    unsigned char *page = _vbtreeFetch(tree, 1);
    ASSERT_EQ(_vbtreeEntryCount(page), 2);
    _vbtreeEntry entry;
    _vbtreeDecodeEntry(page, 0, &entry);  // "ggg..." sorts first
    EXPECT_EQ(entry.flags & vbtreeENTRY_KEY_OVERFLOW, (uint32_t)vbtreeENTRY_KEY_OVERFLOW);
    // What the leaf holds in place of the key is the 4-byte number of the chain's first page, so
    // the decoded length is 4 and not that of the key.
    EXPECT_EQ(entry.keyLength, 4u);
    _vbtreeDecodeEntry(page, 1, &entry);
    EXPECT_EQ(entry.flags & vbtreeENTRY_KEY_OVERFLOW, 0u);
    EXPECT_EQ(entry.keyLength, (uint32_t)stays.size());
    EXPECT_EQ(get(tree, goes), "chained");
    EXPECT_EQ(get(tree, stays), "kept");
  }
}

TEST(BtreeEntries, OverflowThresholdsAndEntryForms) {
  Tree tree(createTree("forms.btr"));
  // The limit for data is also a fifth of the page: 4096 / 5 is 819, so 818 bytes is the longest
  // datum kept in a leaf. The page count tells where the datum went.
  put(tree, "a", std::string(818, 'x'));
  EXPECT_EQ(tree->pageCount, 1) << "an 818-byte datum stays in its leaf";
  put(tree, "b", std::string(819, 'y'));
  EXPECT_EQ(tree->pageCount, 2) << "an 819-byte datum goes to an overflow page";
  // 255 is the longest key length that fits in the single length byte of the short form, which is
  // checked below as the entry's second byte.
  put(tree, std::string(255, 'c'), std::string(65535, 'z'));
  put(tree, std::string(256, 'd'), "long");
  // 384 is 0x180, with bit 7 set, while 256 is 0x100, with it clear. Both are well under the
  // 819-byte limit, so it is not size that sends this key to a chain.
  put(tree, std::string(384, 'e'), "bit 7 of its length");
  unsigned char *page = _vbtreeFetch(tree, 1);
  ASSERT_EQ(_vbtreeEntryCount(page), 5);
  // The keys sort a, b, c..., d..., e..., so slots 2, 3 and 4 are the three long keys.
  EXPECT_EQ(page[slotOffset(page, 2)], 0x81) << "255-byte key, overflowing datum: short form";
  EXPECT_EQ(page[slotOffset(page, 2) + 1], 255);
  _vbtreeEntry entry;
  _vbtreeDecodeEntry(page, 3, &entry);
  EXPECT_EQ(page[slotOffset(page, 3)] & 0x80, 0) << "256-byte key: long form";
  EXPECT_EQ(entry.keyLength, 256u);
  // 12 bytes precede the key, and the 4 are the datum "long" stored in the leaf: 272 in total.
  EXPECT_EQ(entry.size, 12 + 256 + 4);
  EXPECT_EQ(page[slotOffset(page, 4)], 0x80 | vbtreeENTRY_KEY_OVERFLOW)
      << "a long-form key whose length has bit 7 set goes to an overflow chain";
  EXPECT_EQ(get(tree, std::string(255, 'c')), std::string(65535, 'z'));
  EXPECT_EQ(get(tree, std::string(384, 'e')), "bit 7 of its length");
  tree.close();
  tree.reset(openTree("forms.btr"));
  EXPECT_EQ(get(tree, std::string(256, 'd')), "long");
  EXPECT_EQ(get(tree, std::string(384, 'e')), "bit 7 of its length");
}

TEST(BtreeEntries, SameLengthOverwritesInPlaceOtherLengthReinserts) {
  Tree tree(vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr));
  put(tree, "k1", "aaaa");
  put(tree, "k2", "bbbb");
  unsigned char *page = _vbtreeFetch(tree, 1);
  // "k1" sorts before "k2", so slot 0 is its entry. An unchanged offset means the entry was not
  // moved; the page is fetched again after each put instead of trusting the old pointer.
  int32_t before = slotOffset(page, 0);
  put(tree, "k1", "cccc");
  page = _vbtreeFetch(tree, 1);
  EXPECT_EQ(slotOffset(page, 0), before) << "same length: overwritten in place";
  put(tree, "k1", "ddddd");
  page = _vbtreeFetch(tree, 1);
  EXPECT_NE(slotOffset(page, 0), before) << "other length: deleted and reinserted";
  EXPECT_EQ(get(tree, "k1"), "ddddd");
  EXPECT_EQ(get(tree, "k2"), "bbbb");
  EXPECT_EQ(_vbtreeEntryCount(page), 2);

  // An overflowing datum replaced by another overflowing one is overwritten
  // in place too (both store a 4-byte page number): the old chain is freed
  // and the new one takes its page.
  put(tree, "k3", std::string(2000, 'o'));
  ASSERT_EQ(tree->pageCount, 2);
  // 3000 bytes still fit in one 4096-byte page. The count stays at 2 only because the old chain is
  // freed before the new one is allocated; in the other order the new chain would have needed page
  // 3.
  put(tree, "k3", std::string(3000, 'p'));
  EXPECT_EQ(tree->pageCount, 2) << "the old chain's page was reused";
  EXPECT_EQ(tree->freeHead, 0);
  EXPECT_EQ(get(tree, "k3"), std::string(3000, 'p'));
  put(tree, "k3", "short");
  EXPECT_EQ(tree->freeHead, 2) << "an inline datum frees the chain";
  EXPECT_EQ(checkPages(tree), "");
}

TEST(BtreeEntries, FreedOverflowPageIsReusedByTheNextChain) {
  Tree tree(createTree("free.btr"));
  put(tree, "big", std::string(1000, 'q'));
  EXPECT_EQ(tree->pageCount, 2) << "1000 bytes take one overflow page";
  ASSERT_EQ(vbtreeDelete(tree, "big", 3), 0);
  EXPECT_EQ(tree->freeHead, 2);
  put(tree, "other", std::string(1500, 'r'));
  EXPECT_EQ(tree->freeHead, 0);
  EXPECT_EQ(tree->pageCount, 2) << "the chain reused the freed page";
  put(tree, "third", std::string(5000, 's'));  // two pages appended
  ASSERT_EQ(vbtreeDelete(tree, "third", 5), 0);
  ASSERT_EQ(vbtreeDelete(tree, "other", 5), 0);
  // "other" held page 2 and "third" pages 3 and 4, and both are deleted now. 13000 bytes don't fit
  // in three pages (3 * 4096 is 12288), so a fourth is appended as page 5.
  put(tree, "fourth", std::string(13000, 't'));  // four pages: the three free ones, then one appended
  EXPECT_EQ(tree->freeHead, 0);
  EXPECT_EQ(tree->pageCount, 5);
  tree.close();
  tree.reset(openTree("free.btr"));
  EXPECT_EQ(get(tree, "fourth"), std::string(13000, 't'));
  EXPECT_EQ(walk(tree).size(), 1u);
}

TEST(BtreeEntries, FillingTheRootSplitsItBelowPageOne) {
  Tree tree(createTree("root.btr", 512));
  int i = 0;
  // Ends at the first split, which adds two pages at once: the count goes from 1 straight to 3.
  // The root keeps page number 1, its entries move to the two new leaves, and it becomes their
  // parent.
  while (tree->pageCount < 2) {
    char key[16];
    // Zero padding makes the byte order of the keys equal to their numeric order, so each put adds
    // at the right end.
    snprintf(key, sizeof key, "key%04d", i++);
    put(tree, key, std::string(20, 'v'));
  }
  EXPECT_EQ(tree->pageCount, 3) << "the root split into pages 2 and 3";
  unsigned char *root = _vbtreeFetch(tree, 1);
  EXPECT_EQ(_vbtreeWord(root), 1u);
  EXPECT_EQ(_vbtreeWord(root + _vbtreePG_FLAGS) & vbtreePAGE_LEAF, 0u) << "the root is internal now";
  ASSERT_EQ(_vbtreeEntryCount(root), 2);
  _vbtreeEntry left, right;
  _vbtreeDecodeEntry(root, 0, &left);
  _vbtreeDecodeEntry(root, 1, &right);
  EXPECT_EQ(left.keyLength, 0u) << "the first separator over former leaves is empty";
  EXPECT_EQ(left.child, 2u);
  EXPECT_EQ(right.child, 3u);
  EXPECT_EQ(left.size, 16);
  for (int j = 0; j < i; ++j) {
    char key[16];
    snprintf(key, sizeof key, "key%04d", j);
    EXPECT_EQ(get(tree, key), std::string(20, 'v'));
  }
}

TEST(BtreeEntries, KeySignednessFollowsTheHeaderFlag) {
  for (bool unsignedKeys : {true, false}) {
    { Tree tree(createTree("signs.btr")); }
    // A new tree has unsigned keys. For the signed case the header word at offset 32 is cleared in
    // the closed file, and opening it again picks up the change. Zero reads the same in either
    // byte order.
    if (!unsignedKeys) {
      std::string bytes = readFile("signs.btr");
      setWordAt(bytes, 32, 0);
      writeBytes("signs.btr", bytes);
    }
    Tree tree(openTree("signs.btr"));
    put(tree, "\x01", "one");
    put(tree, "\x80", "eighty");
    const unsigned char *key;
    long keyLength;
    // 0x80 is 128 as an unsigned byte and sorts after 0x01, but -128 as a signed one and sorts
    // before it, so the first key tells which comparison is in use.
    ASSERT_EQ(vbtreeStep(tree, &key, &keyLength, nullptr, nullptr, vbtreeSTEP_FIRST), 1);
    EXPECT_EQ(key[0], unsignedKeys ? 0x01 : 0x80) << (unsignedKeys ? "unsigned" : "signed");
  }
}

TEST(BtreeEntries, ReadOnlyTreeStoresNothing) {
  {
    Tree tree(createTree("ro.btr"));
    put(tree, "a", "1");
  }
  Tree tree(openTree("ro.btr", vbtreeREAD_ONLY));
  EXPECT_FALSE(vbtreeIsWritable(tree));
  // The put answers 0, as it does on success, although nothing is stored; the lookup of "b" below
  // is what shows that. The delete does report failure.
  EXPECT_EQ(vbtreePut(tree, "b", 1, "2", 1), 0);
  EXPECT_NE(vbtreeDelete(tree, "a", 1), 0);
  EXPECT_EQ(get(tree, "b"), "<absent>");
  EXPECT_EQ(get(tree, "a"), "1");
}

// ---- cursor ---------------------------------------------------------------------------------

std::string stepKey(vbtree *tree, int operation, const std::string &seek = "") {
  // Key and length go in as the seek key and come back as the found key. The cursor belongs to the
  // tree, so successive calls continue one walk. Null data pointers are passed because only the
  // key is wanted.
  const unsigned char *key = reinterpret_cast<const unsigned char *>(seek.data());
  long keyLength = (long)seek.size();
  if (!vbtreeStep(tree, &key, &keyLength, nullptr, nullptr, operation)) return "<none>";
  return std::string(reinterpret_cast<const char *>(key), (size_t)keyLength);
}

// A tree of the 100 even keys k000 to k198. The odd names stay free, so tests can seek between
// entries or insert next to them.
class BtreeCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.reset(createTree("cursor.btr", 512));
    for (int i = 0; i < 200; i += 2) put(tree, name(i), std::string(30, 'd'));
    // Guards the premise of these tests: the entries must span several leaves, or steps would
    // never cross from one page to another.
    ASSERT_GT(tree->pageCount, 4);
  }
  // Three padded digits keep byte order equal to numeric order, and each name is 4 characters
  // long, the length passed to vbtreeDelete below.
  static std::string name(int i) {
    char key[16];
    snprintf(key, sizeof key, "k%03d", i);
    return key;
  }
  Tree tree;
};

TEST_F(BtreeCursor, StepsForwardBackwardAndSeeks) {
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), name(0)) << "next without a cursor is the first";
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), name(2));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_PREVIOUS), name(0));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_PREVIOUS), "<none>");
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_LAST), name(198));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_SEEK, name(51)), name(52)) << "first key not less than the seek key";
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_SEEK, name(52)), name(52));
  // "k2" is greater than "k198", since the second characters decide, so no key is at or after it.
  // The empty seek key below is less than any stored key and finds the first.
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_SEEK, "k2"), "<none>");
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_SEEK, ""), name(0));
}

TEST_F(BtreeCursor, PastTheLastEntryStaysOnIt) {
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_LAST), name(198));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), "<none>");
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), "<none>");
  // Had a failed step moved the cursor past the end, stepping back would give k198 again.
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_PREVIOUS), name(196)) << "the cursor stayed on the last entry";
}

TEST_F(BtreeCursor, FollowsDeletesInsertsAndSplits) {
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_SEEK, name(100)), name(100));
  ASSERT_EQ(vbtreeDelete(tree, name(100).data(), 4), 0);
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), name(102)) << "after deleting its entry the cursor steps to the next";
  ASSERT_EQ(vbtreeDelete(tree, name(102).data(), 4), 0);
  // k101 sorts before the deleted k102, where the cursor stands, so it lies behind the cursor and
  // only a backward step may return it.
  put(tree, name(101), "sorts before the deleted key");
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), name(104)) << "an insertion before the deleted key is passed over";
  put(tree, name(105), "inserted right after the cursor");
  // Inserting many keys before the cursor splits its page; it keeps its entry.
  for (int i = 1; i < 100; i += 2) put(tree, name(i), std::string(30, 'n'));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), name(105));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_PREVIOUS), name(104));
  // k103 was never stored and k102 is deleted, so k101 comes before k104; k100 is deleted as well,
  // which makes k099 the next one back.
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_PREVIOUS), name(101));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_PREVIOUS), name(99));
}

TEST_F(BtreeCursor, WalksSkipEmptiedLeaves) {
  // Empty every leaf in the middle of the key range.
  for (int i = 40; i < 160; i += 2) ASSERT_EQ(vbtreeDelete(tree, name(i).data(), 4), 0);
  // Of the 100 entries the 60 from k040 to k158 are gone, which leaves 20 on each side. One step
  // in either direction must cross the whole gap, and the walks must count 40.
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_SEEK, name(38)), name(38));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), name(160));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_PREVIOUS), name(38));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_SEEK, name(41)), name(160));
  EXPECT_EQ(walk(tree).size(), 40u);
  EXPECT_EQ(walk(tree, true).size(), 40u);
  // Deleting the only entries of the first leaves: the first step skips them.
  for (int i = 0; i < 40; i += 2) ASSERT_EQ(vbtreeDelete(tree, name(i).data(), 4), 0);
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_FIRST), name(160));
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_PREVIOUS), "<none>");
}

// Walks remember, in memory only, where entries lie again past emptied
// leaves. After each change, walks and steps answer as the entries say: the
// leaf before remembered ones split, a remembered leaf refilled, more
// leaves emptied (also at both ends), leaves split, the delete's own walk,
// and the same file opened read-only.
TEST_F(BtreeCursor, RememberedSkipsAnswerAsTheLeavesAfterChanges) {
  // Repeats the entries stored by SetUp, so it must change along with it.
  Model model;
  for (int i = 0; i < 200; i += 2) model[name(i)] = std::string(30, 'd');
  auto remove = [&](int from, int to) {
    for (int i = from; i < to; i += 2) {
      vbtreeDelete(tree, name(i).data(), 4);
      model.erase(name(i));
    }
  };
  auto add = [&](const std::string &key, const std::string &data) {
    put(tree, key, data);
    model[key] = data;
  };
  // The changes build on each other: each one runs on the tree and the remembered skips that the
  // checks after the previous one left behind, so their order matters.
  struct Change {
    const char *what;
    std::function<void()> body;
  } changes[] = {
      {"leaves in the middle emptied", [&] { remove(40, 160); }},
      {"the leaf before the emptied ones split", [&] {
         // The twelve keys k0380 to k03811 sort between k038 and k040, so they crowd into the leaf
         // just before the emptied ones. The later removals name four-character keys only, so
         // these stay stored.
         for (int i = 0; i < 12; i++) add(name(38) + std::to_string(i), std::string(30, 's'));
       }},
      {"an emptied leaf refilled", [&] { add(name(101), "back"); }},
      {"more leaves emptied around it", [&] { remove(20, 40); }},
      {"the leaves at both ends emptied",
       [&] {
         remove(0, 20);
         // Stops short of k198, which stays stored through all the changes.
         remove(160, 198);
       }},
      {"the emptied leaves filled until they split", [&] {
         for (int i = 41; i < 160; i += 2) add(name(i), std::string(30, 'n'));
       }},
      {"a last entry deleted before empty leaves",
       [&] {
         // The first call removes the odd keys k041 to k157, the second just k159, so that one is
         // deleted when the leaves before it are already empty.
         remove(41, 159);
         remove(159, 161);
       }},
  };
  for (const Change &change : changes) {
    SCOPED_TRACE(change.what);
    // A cursor left on the first entry steps on to the entry after it,
    // whether or not the change deleted it.
    std::string first = stepKey(tree, vbtreeSTEP_FIRST);
    change.body();
    // Looks up by key value, so it works even if the change erased that key. Once k000 to k018 are
    // gone, for example, the entry after k000 is k0380. The step must come before the walks, which
    // move the cursor.
    auto after = model.upper_bound(first);
    EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), after == model.end() ? "<none>" : after->first);
    EXPECT_TRUE(walk(tree) == model);
    EXPECT_TRUE(walk(tree, true) == model);
    // Steps of 7 mix even and odd numbers, so seeks hit stored keys, free names and emptied
    // ranges. The step back then checks that the entry before is found across the same gaps.
    for (int i = 0; i < 200; i += 7) {
      auto at = model.lower_bound(name(i));
      EXPECT_EQ(stepKey(tree, vbtreeSTEP_SEEK, name(i)), at == model.end() ? "<none>" : at->first) << i;
      EXPECT_EQ(stepKey(tree, vbtreeSTEP_PREVIOUS), at == model.begin() ? "<none>" : std::prev(at)->first) << i;
    }
  }
  EXPECT_NE(tree->skips, nullptr) << "the walks passed empty leaves";
  tree.close();
  // What was remembered is not in the file, so this handle has to learn the gaps anew: the first
  // two walks pass them, and the third uses what those recorded.
  tree.reset(openTree("cursor.btr", kReadOnlyDenyingWriters));
  EXPECT_TRUE(walk(tree) == model);
  EXPECT_TRUE(walk(tree, true) == model);
  EXPECT_TRUE(walk(tree) == model) << "walked again past what was remembered";
}

TEST_F(BtreeCursor, ReplacingTheCursorsEntryKeepsTheWalkGoing) {
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_SEEK, name(50)), name(50));
  // The other length makes the put delete and reinsert the entry. The cursor then stands at a
  // deleted k050, and the new entry under the same key must count as already passed.
  put(tree, name(50), "a datum of another length");
  EXPECT_EQ(stepKey(tree, vbtreeSTEP_NEXT), name(52)) << "the replaced entry is not visited twice";
}

// ---- whole-tree copies -------------------------------------------------------------------

Model fill(vbtree *tree, int count, unsigned seed) {
  Model model;
  std::mt19937 random(seed);
  // Built with an explicit length, because the literal "\0" would convert to an empty string. A
  // zero byte sorts before the "r" that starts the other keys.
  model[std::string(1, '\0')] = "parameters";  // the first entry, which a merge skips
  put(tree, std::string(1, '\0'), "parameters");
  for (int i = 0; i < count; ++i) {
    // Numbers can repeat, in which case the later datum replaces the earlier one in both places;
    // the model may hold fewer entries than count.
    std::string key = "r" + std::to_string(random() % 100000);
    // About one datum in nine has 2000 to 4999 bytes and takes a chain; the others have at most 59
    // and stay in the leaf.
    std::string data = pattern(random() % 9 == 0 ? 2000 + random() % 3000 : random() % 60, (unsigned)random());
    if (i % 97 == 0) key += std::string(900, 'K');  // an overflowing key
    put(tree, key, data);
    model[key] = data;
  }
  return model;
}

TEST(BtreeCopy, MergeCopiesAllButTheFirstEntry) {
  Tree source(createTree("merge-source.btr"));
  Model model = fill(source, 6000, 1);
  // The two versions are set apart before the merge, so finding 1 in the destination shows that
  // the merge copied it.
  source->version = 1;
  Tree destination(createTree("merge-destination.btr"));
  destination->version = 0;
  vbtreeMerge(source, destination);
  model.erase(std::string(1, '\0'));
  EXPECT_EQ(destination->version, 1u);
  EXPECT_TRUE(walk(destination) == model);
  destination.close();
  destination.reset(openTree("merge-destination.btr"));
  EXPECT_TRUE(walk(destination) == model);
  EXPECT_TRUE(walk(destination, true) == model);
  EXPECT_EQ(checkPages(destination), "");
  for (const auto &[key, data] : model) ASSERT_EQ(get(destination, key), data);
  // The merged tree takes further changes.
  Model more = model;
  std::mt19937 random(9);
  for (int i = 0; i < 2000; ++i) {
    // These keys sort after the merged "r" keys, so they extend the tree at its right end, while
    // the deletes below thin out the merged part.
    std::string key = "s" + std::to_string(random() % 5000);
    std::string data = pattern(random() % 100, (unsigned)i);
    put(destination, key, data);
    more[key] = data;
  }
  // Deletes every third merged entry. The loop runs over model but erases from more, so its
  // iterators stay valid.
  for (auto it = model.begin(); it != model.end(); std::advance(it, 3)) {
    ASSERT_EQ(vbtreeDelete(destination, it->first.data(), (long)it->first.size()), 0);
    more.erase(it->first);
    // With fewer than three entries left, advancing by 3 would run past the end, which is
    // undefined; with exactly three it lands on the end and the loop stops by itself.
    if (std::distance(it, model.end()) < 3) break;
  }
  EXPECT_TRUE(walk(destination) == more);
  EXPECT_EQ(checkPages(destination), "");
}

TEST(BtreeCopy, MergeIntoANonEmptyTreeRaisesArg) {
  Tree source(vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr));
  fill(source, 10, 2);
  Tree destination(vbtreeOpen(nullptr, vbtreeREAD_WRITE, nullptr));
  put(destination, "x", "y");
  EXPECT_EQ(raised([&] { vbtreeMerge(source, destination); }), &vexArgClass);
}

TEST(BtreeCopy, OpenInMemoryAndSaveAs) {
  unsigned char header[24];
  // 24 different nonzero bytes, so a header copied short, shifted or not at all can't compare
  // equal.
  for (int i = 0; i < 24; ++i) header[i] = (unsigned char)(i + 1);
  Model model;
  {
    Tree file(createTree("disk.btr", 4096, header));
    model = fill(file, 500, 3);
    // Freed chains: the copies keep the free-page list.
    int big = 0;
    for (auto it = model.begin(); it != model.end();) {
      // The counter advances only for data of 2000 bytes or more, because || skips it for shorter
      // ones. Of the long data the first, third and so on are deleted, so the file has both freed
      // chains and live ones.
      if (it->second.size() < 2000 || big++ % 2 != 0) {
        ++it;
        continue;
      }
      ASSERT_EQ(vbtreeDelete(file, it->first.data(), (long)it->first.size()), 0);
      it = model.erase(it);
    }
    ASSERT_NE(file->freeHead, 0);
  }
  std::string before = readFile("disk.btr");
  unsigned char got[24] = {};
  Path path("disk.btr");
  Tree memory(vbtreeOpenInMemory(path, got));
  ASSERT_NE(memory.tree, nullptr);
  EXPECT_EQ(memcmp(got, header, 24), 0);
  EXPECT_TRUE(vbtreeIsWritable(memory));
  EXPECT_TRUE(walk(memory) == model);
  EXPECT_EQ(checkPages(memory), "") << "the free-page list came along";
  int32_t pages = memory->pageCount;
  // 1000 bytes are over the 819-byte limit and need one chain page, which must come from the free
  // list copied along with the tree.
  put(memory, "added in memory", std::string(1000, 'm'));
  EXPECT_EQ(memory->pageCount, pages) << "a new chain takes a free page";
  memory.close();
  EXPECT_EQ(readFile("disk.btr"), before) << "the file is left unchanged";

  Tree file(openTree("disk.btr", vbtreeREAD_ONLY));
  // Begins with 9 where the source header has 1, so the byte read back tells whether the copy got
  // the header passed in or the source's.
  unsigned char other[24] = {9};
  Path copyPath("copy.btr");
  Tree copy(vbtreeSaveAs(file, copyPath, 0644, other));
  ASSERT_NE(copy.tree, nullptr);
  EXPECT_TRUE(vbtreeIsWritable(copy));
  EXPECT_EQ(checkPages(copy), "");
  put(copy, "added to the copy", "c");
  copy.close();
  unsigned char reread[24];
  copy.reset(openTree("copy.btr", vbtreeREAD_WRITE, reread));
  EXPECT_EQ(reread[0], 9);
  // Only the entry put into the copy is added to the model. "added in memory" must be missing,
  // since the memory tree never wrote to the file the copy was made from.
  model["added to the copy"] = "c";
  EXPECT_TRUE(walk(copy) == model);
}

TEST(BtreeCopy, OpenInMemoryRefusesOtherPageSizes) {
  { Tree file(createTree("big-pages.btr", 8192)); }
  Path path("big-pages.btr");
  // The 4096-byte file above was accepted, while this one has 8192-byte pages. A refusal is a null
  // result, the same as for a file that doesn't exist.
  EXPECT_EQ(vbtreeOpenInMemory(path, nullptr), nullptr);
  Path missing("missing.btr");
  EXPECT_EQ(vbtreeOpenInMemory(missing, nullptr), nullptr);
}

}  // namespace
