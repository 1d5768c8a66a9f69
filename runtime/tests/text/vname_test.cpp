// Interned names: identity, the stored hash, the predefined table, growth of
// the global and of private tables, and the prime table.
#include "runtime/vname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "runtime/vprime_testing.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"

namespace {

uint32_t storedHash(const vname *name) {
  uint32_t hash;
  memcpy(&hash, name - 4, 4);
  return hash;
}

TEST(VnameTest, SameTextFromAnyScribeIsTheSameName) {
  const vname *fromLiteral = vnameInternLiteral("Pumpkin");
  vstr *counted = vstrCreate(7);
  memcpy(counted, "Pumpkin", 7);
  const vname *fromCounted = vnameIntern(vstrScribe(counted));
  const vname *fromSized = vnameIntern(vscribeSized("Pumpkin pie", 7));
  const vname *fromCompound = vnameIntern(vscribeCatenate(vscribeString("Pump"), vscribeLiteral("kin"), nullptr));
  EXPECT_STREQ(fromLiteral, "Pumpkin");
  EXPECT_EQ(fromCounted, fromLiteral);
  EXPECT_EQ(fromSized, fromLiteral);
  EXPECT_EQ(fromCompound, fromLiteral);
  EXPECT_EQ(vnameFind(vscribeString("Pumpkin")), fromLiteral);
  EXPECT_NE(vnameInternLiteral("pumpkin"), fromLiteral);
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

TEST(VnameTest, FindOfAnUnknownTextAddsNothing) {
  vnameTable *global = vnameGetGlobalTable();
  uint32_t before = vnameTableCount(global);
  EXPECT_EQ(vnameFind(vscribeLiteral("NeverInterned")), nullptr);
  EXPECT_EQ(vnameFind(vscribeSized("NeverInterned", 13)), nullptr);
  EXPECT_EQ(vnameTableCount(global), before);
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

TEST(VnameTest, HashIsStoredBeforeTheCharacters) {
  struct Case {
    const char *text;
    uint32_t hash;
  } cases[] = {
      {"", 0}, {"a", 0x61}, {"Abandon", 0x47884b1e}, {"ABCDEFGHIJ", 0x789eeaaa},
      // The top four bits are folded into bits 4-7 after every byte and kept.
      {"\xff\xff\xff\xff\xff\xff\xff\xff\xff", 0x10fef},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vnameHashString(c.text), c.hash);
    const vname *name = vnameInternLiteral(c.text);
    EXPECT_EQ(storedHash(name), c.hash);
    EXPECT_EQ(vnameHash(name), c.hash);
    // Entries are padded to multiples of 4, so every hash word is aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(name) % 4, 0u);
  }
}

// Every byte counts, not only the last eight: texts that differ only before
// a shared eight-byte suffix hash apart.
TEST(VnameTest, TextsSharingTheirLastEightBytesHashApart) {
  EXPECT_NE(vnameHashString("BackgroundHilite"), vnameHashString("ForegroundHilite"));
  EXPECT_NE(vnameHashString("A12345678"), vnameHashString("B12345678"));
  std::set<uint32_t> hashes;
  for (int i = 0; i < 1000; i++) hashes.insert(vnameHashString(("Name" + std::to_string(i) + "Hilite12").c_str()));
  EXPECT_EQ(hashes.size(), 1000u);
}

TEST(VnameTest, PredefinedNamesComeInTheirOrder) {
  static_assert(vnamePREDEFINED_COUNT == 153);
  struct Case {
    int index;
    const char *text;
  } cases[] = {{0, ""},          {1, "Abandon"},   {vnameINDEX_Class, "Class"}, {18, "Class"},
               {56, "Nembra"},   {91, "Name"},     {100, "On"},                 {139, "Title"},
               {143, "True"},    {152, "Yes"},     {vnameINDEX_Yes, "Yes"}};
  for (const Case &c : cases) EXPECT_STREQ(vnameGetPredefined(c.index), c.text) << c.index;
  const vname *const *table = vnameGetPredefinedTable();
  // Every name in index order, written out independently of the table the
  // names are made from: a name misspelt or out of its place shows here.
  const std::string expected =
      " Abandon About Accelerator Adjust Apply Array Attribute Background BackgroundDeboss "
      "BackgroundEmboss BackgroundHilite Bits BlockCursor Border Bottom Bounds Cancel Class Classes "
      "Close Color Colors Command Confirm Content CurrentConfirm Cursor Data Date Default DefaultFocus "
      "Defaults Depth Dialog Dictionary Direction Disable Disabled Dispatch Document DocumentPath "
      "Domain Down Drag Enabled Event Exclusive Extend False Flags Flat Focus Font Foreground "
      "ForegroundHilite Nembra Grab Height Help Horizontal Hour Icon Image ImageMask Increment Index "
      "Issue Item ItemCount ItemList Items Key Left Length LineWidth Map Max MaxColumn MaxRow MaxSize "
      "Menu MenuBar MenuList Metrics Min MinSize Minute Mnemonic Month Move Name No NumMajor NumMinor "
      "Objects Off Offset Ok OldValue On Open Operand Operator Page Paper Pairs Palette Preferences "
      "Print Query Quit Rect Rects Reset Right ScrollX ScrollY Second Select Selection ShadowBottom "
      "ShadowTop Shown Size Solution Space State Static Steps Style SubMenu SystemFont Tag Tags Text "
      "TextFlags TextView TextViewFlags Title Toggle Top Transparency True Type Up Value Values "
      "Vertical View Width Year Yes";
  std::string joined;
  for (int i = 0; i < vnamePREDEFINED_COUNT; i++) joined += (i ? " " : "") + std::string(table[i]);
  EXPECT_EQ(joined, expected);
  std::set<const vname *> distinct(table, table + vnamePREDEFINED_COUNT);
  EXPECT_EQ(distinct.size(), 153u);
  for (int i = 0; i < vnamePREDEFINED_COUNT; i++) EXPECT_EQ(vnameGetPredefined(i), table[i]);
  EXPECT_EQ(vnameInternLiteral("Title"), table[vnameINDEX_Title]);
  EXPECT_EQ(vnameIntern(vscribeSized("", 0)), table[0]);
  EXPECT_EQ(vnameTableCount(vnameGetGlobalTable()), 153u);
  EXPECT_EQ(raised([] { vnameGetPredefined(153); }), &vexArgRangeClass);
  EXPECT_EQ(raised([] { vnameGetPredefined(-1); }), &vexArgRangeClass);
}

TEST(VnameTest, GlobalTableGrowsAtThe231stName) {
  vnameTable *global = vnameGetGlobalTable();
  EXPECT_EQ(global->slotCount, 307u);
  std::vector<const vname *> names;
  for (int i = 0; i < 78; i++) {
    std::string text = "grow" + std::to_string(i);
    names.push_back(vnameIntern(vscribeString(text.c_str())));
    // 153 + 77 = 230 names leave 77 free slots, the minimum.
    EXPECT_EQ(global->slotCount, i < 77 ? 307u : 617u) << i;
  }
  EXPECT_EQ(global->minimumFree, 617u / 4 + 1);
  for (int i = 0; i < 78; i++) {
    std::string text = "grow" + std::to_string(i);
    EXPECT_EQ(vnameFind(vscribeString(text.c_str())), names[i]);
  }
  EXPECT_EQ(vnameFind(vscribeLiteral("Abandon")), vnameGetPredefined(1));
}

uint32_t collide(const char *) { return 5; }

TEST(VnameTest, PrivateTableWithCollidingHashGrowsThroughPrimes) {
  vnameTable *table = vnameCreateTable(collide);
  EXPECT_EQ(table->slotCount, 17u);
  EXPECT_EQ(table->minimumFree, 5u);
  std::vector<std::string> texts;
  std::vector<const vname *> names;
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 200; i++) {
    texts.push_back("n" + std::to_string(i));
    names.push_back(vnameInternIn(table, vscribeString(texts.back().c_str())));
    if (sizes.empty() || sizes.back() != table->slotCount) sizes.push_back(table->slotCount);
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{17, 37, 79, 163, 331}));
  EXPECT_EQ(vnameTableCount(table), 200u);
  for (int i = 0; i < 200; i++) {
    EXPECT_EQ(vnameFindIn(table, vscribeString(texts[i].c_str())), names[i]);
    EXPECT_EQ(storedHash(names[i]), 5u);
  }
  // A private table is separate from the global one.
  EXPECT_EQ(vnameFind(vscribeLiteral("n7")), nullptr);
  EXPECT_EQ(vnameFindIn(table, vscribeLiteral("n200")), nullptr);

  // The iterator visits every slot's name once, in slot order.
  vnameTableIterator iterator;
  vnameInitTableIterator(&iterator, table);
  std::set<const vname *> seen;
  uint32_t lastIndex = 0;
  while (vnameNextInTable(&iterator)) {
    EXPECT_TRUE(seen.insert(vnameTableIteratorName(&iterator)).second);
    if (seen.size() > 1) {
      EXPECT_GT(iterator.index, lastIndex);
    }
    lastIndex = iterator.index;
  }
  EXPECT_EQ(seen, std::set<const vname *>(names.begin(), names.end()));
  EXPECT_EQ(vnameNextInTable(&iterator), 0);
  vnameDestroyTable(table);
}

// Where every name sits, checked against a model of the table: each new
// text goes to the first empty slot from its hash modulo the slot count;
// when fewer than slotCount / 4 + 1 slots stay free the table moves to the
// prime not below twice its size, placing the names again in slot order.
// Font description texts with running sizes have neighbouring hashes and fill
// long runs of slots; the other hash starts every name in the last slots
// of the table's final 673, so the run wraps to slot 0. Finding, the
// iterator's order and the names' identities must match the model after
// every growth.
uint32_t nearTheEnd(const char *text) { return 665 + (uint32_t)strlen(text) % 8; }

TEST(VnameTest, NamesSitWhereLinearProbingPutsThem) {
  struct Case {
    const char *label;
    vnameHashFunc hash;
    int count;
  } cases[] = {{"similar font texts", vnameHashString, 3000}, {"hashes that wrap", nearTheEnd, 400}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    vnameTable *table = vnameCreateTable(c.hash);
    std::vector<const vname *> model(table->slotCount, nullptr);
    auto placeIn = [&](std::vector<const vname *> &slots, const vname *name) {
      size_t index = c.hash(name) % slots.size();
      while (slots[index]) index = (index + 1) % slots.size();
      slots[index] = name;
    };
    std::vector<std::string> texts;
    std::vector<const vname *> names;
    for (int i = 0; i < c.count; i++) {
      texts.push_back("family:Helvetica face:Bold size:" + std::to_string(i / 100) + "." + std::to_string(i % 100));
      const vname *name = vnameInternIn(table, vscribeString(texts.back().c_str()));
      ASSERT_STREQ(name, texts.back().c_str());
      EXPECT_EQ(vnameHash(name), c.hash(texts.back().c_str()));
      names.push_back(name);
      placeIn(model, name);
      if (model.size() - names.size() < model.size() / 4 + 1) {
        std::vector<const vname *> grown(vnameNextPrime(static_cast<uint32_t>(model.size() * 2)), nullptr);
        for (const vname *held : model)
          if (held) placeIn(grown, held);
        model.swap(grown);
        // Every name is still found as itself right after the move.
        for (size_t k = 0; k < names.size(); k++)
          ASSERT_EQ(vnameFindIn(table, vscribeString(texts[k].c_str())), names[k]) << texts[k];
      }
      ASSERT_EQ(table->slotCount, model.size()) << i;
    }
    for (uint32_t index = 0; index < table->slotCount; index++) ASSERT_EQ(table->slots[index], model[index]) << index;
    std::vector<const vname *> visited, expected;
    vnameTableIterator iterator;
    vnameInitTableIterator(&iterator, table);
    while (vnameNextInTable(&iterator)) visited.push_back(vnameTableIteratorName(&iterator));
    for (const vname *held : model)
      if (held) expected.push_back(held);
    EXPECT_EQ(visited, expected);
    if (c.hash == nearTheEnd) {
      ASSERT_EQ(table->slotCount, 673u);
      EXPECT_TRUE(table->slots[0] && table->slots[672]);
    }
    // Interning again answers the same names and adds none; texts of the
    // same shape that were never interned are not found.
    for (int i = 0; i < c.count; i++) EXPECT_EQ(vnameInternIn(table, vscribeString(texts[i].c_str())), names[i]);
    EXPECT_EQ(vnameTableCount(table), static_cast<uint32_t>(c.count));
    for (const char *absent : {"family:Helvetica face:Bold size:0.100", "family:Helvetica face:Bold size:30.0",
                               "family:Helvetica face:Bold size:3.", "family:Helvetica face:Bold size:"})
      EXPECT_EQ(vnameFindIn(table, vscribeLiteral(absent)), nullptr) << absent;
    vnameDestroyTable(table);
  }
}

TEST(VnameTest, StorageBlocksGrowByTheirRule) {
  vnameTable table;
  vnameInitTable(&table, vnameHashString);
  EXPECT_EQ(table.blockCount, 0u);
  vnameInternIn(&table, vscribeLiteral("abc"));  // entry of 4 + 3 + 1 = 8 bytes
  ASSERT_EQ(table.blockCount, 1u);
  EXPECT_EQ(table.blocks[0].remaining, 512u);
  // Entries of 64 bytes (59 characters) fill the first block of 520 bytes.
  std::string text(59, 'x');
  std::vector<const vname *> names;
  for (int i = 0; i < 9; i++) {
    text[0] = static_cast<char>('a' + i);
    names.push_back(vnameInternIn(&table, vscribeString(text.c_str())));
  }
  ASSERT_EQ(table.blockCount, 2u);
  size_t first = 520, second = 64 + first + first / 8;
  EXPECT_EQ(static_cast<size_t>(table.blocks[0].cursor - table.blocks[0].start) + table.blocks[0].remaining, first);
  EXPECT_EQ(static_cast<size_t>(table.blocks[1].cursor - table.blocks[1].start) + table.blocks[1].remaining, second);
  EXPECT_EQ(names[8], table.blocks[1].start + 4);
  for (int i = 0; i < 9; i++) {
    text[0] = static_cast<char>('a' + i);
    EXPECT_EQ(std::string(names[i]), text);
    EXPECT_EQ(vnameFindIn(&table, vscribeString(text.c_str())), names[i]);
  }
  vnameDestroyTable(&table);
}

TEST(VnameTest, DescriptorListDoublesPastEightBlocks) {
  vnameTable *table = vnameCreateTable(vnameHashString);
  std::vector<std::string> texts;
  for (int i = 0; table->blockCount < 10; i++) {
    texts.push_back(std::string(300, 'q') + std::to_string(i));
    vnameInternIn(table, vscribeString(texts.back().c_str()));
  }
  EXPECT_EQ(table->blockCapacity, 16u);
  for (const std::string &text : texts) EXPECT_STREQ(vnameFindIn(table, vscribeString(text.c_str())), text.c_str());
  vnameDestroyTable(table);
}

TEST(VnameTest, NameScribeReadsTheNameAndInternsToItself) {
  const vname *name = vnameInternLiteral("Scribbled");
  vscribe *scribe = vnameScribe(name);
  EXPECT_EQ(scribe->flags, vscribeFLAG_NAME);
  EXPECT_EQ(vscribeLength(scribe), 9u);
  EXPECT_EQ(vscribeLengthBounded(scribe, 4), 4u);
  EXPECT_EQ(drain(scribe), "Scribbled");
  EXPECT_EQ(vnameIntern(vnameScribe(name)), name);
  EXPECT_EQ(vnameFind(vnameScribe(name)), name);
  // In a private table a name scribe is looked up as text.
  vnameTable *table = vnameCreateTable(vnameHashString);
  const vname *own = vnameInternIn(table, vnameScribe(name));
  EXPECT_NE(own, name);
  EXPECT_STREQ(own, "Scribbled");
  EXPECT_EQ(vnameFindIn(table, vnameScribe(name)), own);
  vnameDestroyTable(table);
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

void *wideCopy(vscribe *scribe, void *destination, size_t maximum) { return destination; }
size_t wideLength(vscribe *scribe, size_t maximum) { return 3 < maximum ? 3 : maximum; }
const vscribeOps kWideOps = {wideCopy, wideLength, nullptr, 2};

TEST(VnameTest, WideOrNullScribesAreRefusedAndConsumed) {
  EXPECT_EQ(raised([] { vnameIntern(vscribeCreate(&kWideOps)); }), &vexArgClass);
  EXPECT_EQ(raised([] { vnameFind(vscribeCreate(&kWideOps)); }), &vexArgClass);
  EXPECT_EQ(raised([] { vnameIntern(nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([] { vnameInternLiteral(nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([] { vnameInternIn(nullptr, vscribeLiteral("x")); }), &vexArgNullClass);
  EXPECT_EQ(vscribeCountInUse(), 0u);
}

TEST(VnameTest, SizedTextWithAZeroEndsAtTheZero) {
  const vname *name = vnameIntern(vscribeSized("ab\0cd", 5));
  EXPECT_EQ(name, vnameInternLiteral("ab"));
}

TEST(VnameTest, NextPrimeAnswersFromTheTable) {
  struct Case {
    uint32_t n, prime;
  } cases[] = {{0, 1},     {1, 1},       {2, 2},         {4, 5},           {17, 17},
               {18, 19},   {306, 307},   {1000, 1009},   {614, 617},       {7919, 7919},
               {7920, 7927}};
  for (const Case &c : cases) EXPECT_EQ(vnameNextPrime(c.n), c.prime) << c.n;
}

TEST(VnameTest, NextPrimeBeyondTheStoredRangeKeepsTheTableBounded) {
  EXPECT_EQ(vnameNextPrime(2147483648u), 2147483659u);
  EXPECT_EQ(vnameNextPrime(vprimeLARGEST), vprimeLARGEST);
  EXPECT_EQ(vnameNextPrime(vprimeLARGEST - 1), vprimeLARGEST);
  // Every prime up to 2^24 is stored (1 included), nothing above.
  EXPECT_EQ(vprimeCountKnown(), 1077871u + 1);
  EXPECT_EQ(raised([] { vnameNextPrime(vprimeLARGEST + 1); }), &vexArgRangeClass);
}

}  // namespace

namespace {

// Each heap allocation of the name manager's start-up fails in turn; the
// failed starts must free what they made (the leak checker sees the rest)
// and the next call must start afresh.
TEST(VnameTest, AFailedStartUpLeaksNothingAndTheNextCallStartsAfresh) {
  for (int skip = 0;; ++skip) {
    ASSERT_LT(skip, 10000);
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    const vname *name = nullptr;
    const vexClass *got = raised([&] { name = vnameInternLiteral("Title"); });
    platformTestClearFaults();
    if (!got) {
      EXPECT_EQ(name, vnameGetPredefined(vnameINDEX_Title));
      break;
    }
    EXPECT_EQ(got, &vexMemoryAllocClass) << "allocation " << skip;
  }
}

}  // namespace
