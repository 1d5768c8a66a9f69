// Document sets: reading (wrong types, nesting on both sides of its limit,
// a help document read as a set), the set and entry operations, entry
// names, and flattening over set files and an installed directory the test
// hook names: repeats, the scan's extensions, names by title, cycles by
// path and by name, and files held open while an entry points into them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "helpdoc/tests/support/helpdoc_test.h"
#include "platform/testing.h"

namespace {

using namespace helpdoctest;

std::string here(const std::string &name) { return std::filesystem::current_path().string() + "/" + name; }

void document(const std::string &path, const std::string &title) {
  write("@document " + title + "\n@topic 1 - Only\n", path);
}

std::string text(const vstr *s) { return s ? std::string(s, vstrLength(s)) : std::string("(none)"); }

// "path:<file>", "name:<name>", "embedded:<title>" or "set:<name>" per entry.
std::string describe(helpdsEntry *entry) {
  std::string kind = entry->entryType == helpdsDOCUMENT ? "" : "set ";
  switch (entry->referenceType) {
    case helpdsPATH: {
      int n = vfsPathGetElementCount(entry->value.path);
      return kind + "path:" + vfsPathGetElement(entry->value.path, n - 1);
    }
    case helpdsNAME:
      return kind + "name:" + text(entry->value.name);
    case helpdsEMBEDDED:
      return kind + "embedded:" + text(helpdsGetEntryName(entry));
    default:
      return kind + "other";
  }
}

std::vector<std::string> describe(const helpdsSet *set) {
  std::vector<std::string> out;
  helpdsEntryIterator iterator;
  helpdsIterateEntries(&iterator, set);
  while (helpdsEntry *entry = helpdsNextEntry(&iterator)) out.push_back(describe(entry));
  return out;
}

class Sets : public HelpdocTest {
 protected:
  void SetUp() override {
    HelpdocTest::SetUp();
    std::filesystem::create_directories("helpdocs");
    vfsPathGuard directory(vfsPathCreateFromHost(here("helpdocs").c_str()));
    helpdsSetScanDirectory(directory.get());
  }
  void TearDown() override {
    helpdsSetScanDirectory(nullptr);
    HelpdocTest::TearDown();
  }
  // The flattened entries of the set file, everything freed after.
  std::vector<std::string> flattened(const std::string &path) {
    Opened file(path);
    vguard<helpdsSet, helpdsDestroySet> set(helpdsReadSetResource(file.root));
    vguard<helpdsSet, helpdsDestroySet> flat(helpdsFlattenSet(set.get()));
    return describe(flat.get());
  }
};

TEST_F(Sets, ReadingRefusesWrongTypesAndDeepNestingAndLeavesNothing) {
  auto nested = [](int levels) {
    std::string source = "@set Top\n";
    for (int i = 0; i < levels; i++) source += "@entry set embedded\n@set\n";
    source += "@entry document name Leaf\n";
    for (int i = 0; i < levels; i++) source += "@end\n";
    return source;
  };
  struct Case {
    const char *name;
    std::string source;
    std::function<void(vresource)> change;
    const char *message;  // "" read, null the resource layer's exception
  };
  auto none = [](vresource) {};
  auto firstEntry = [](vresource root) { return vresourceGetElement(vresourceGet(root, N("EntryList")), 0); };
  const Case cases[] = {
      {"32 levels", nested(32), none, ""},
      {"33 levels", nested(33), none, "document sets are nested too deeply"},
      {"an object's Type", nested(1), [](vresource r) { vresourceSetTag(r, N("Type"), N("vhelpObject")); },
       "not a help document resource type"},
      {"no Type", nested(1), [](vresource r) { vresourceRemove(r, N("Type")); }, nullptr},
      {"an entry's Type", nested(1),
       [&](vresource r) { vresourceSetTag(firstEntry(r), N("Type"), N("vhelpDocumentSet")); },
       "not a doc set entry resource"},
      {"an embedded set of a document's Type", nested(1),
       [&](vresource r) { vresourceSetTag(vresourceGet(firstEntry(r), N("Data")), N("Type"), N("vhelpDocument")); },
       "not a help document resource type"},
      {"no EntryType", nested(1), [&](vresource r) { vresourceRemove(firstEntry(r), N("EntryType")); }, nullptr},
      {"no ReferenceType", nested(1), [&](vresource r) { vresourceRemove(firstEntry(r), N("ReferenceType")); },
       nullptr},
      {"a path that is no path", "@set\n@entry document path /x.vhd\n",
       [&](vresource r) { vresourceSetTag(vresourceGet(firstEntry(r), N("Data")), N("Type"), N("vhelpObject")); },
       "load path: resource not a legal vfsPath"},
  };
  for (const Case &c : cases) {
    write(c.source, "read.vhs");
    Opened file("read.vhs", vfsOPEN_READ_WRITE);
    c.change(file.root);
    Live before;
    helpdsSet kept;
    std::string message = raisedMessage([&] { helpdsReadSet(&kept, file.root); });
    if (c.message && !*c.message) {
      EXPECT_EQ(message, "") << c.name;
      EXPECT_EQ(text(kept.name), "Top");
      helpdsDestroySet(&kept);
    } else {
      if (c.message) {
        EXPECT_EQ(message, c.message) << c.name;
      }
      EXPECT_NE(message, "") << c.name;
      EXPECT_EQ(kept.count, 0) << c.name;
      EXPECT_EQ(kept.entries, nullptr) << c.name;
    }
    EXPECT_EQ(Live(), before) << c.name;
  }
}

// Stored types are 32-bit integers; the entry keeps 16 bits. A reference
// type beyond them is an unknown type (never the path its low bits name),
// and an entry type other than a document's is a set's.
TEST_F(Sets, StoredTypesBeyondSixteenBitsAreNotTakenForKnownOnes) {
  struct Case {
    int32_t entryType, referenceType;
    int16_t readEntry, readReference;
  };
  const Case cases[] = {
      {helpdsDOCUMENT, helpdsPATH, helpdsDOCUMENT, helpdsPATH},
      {helpdsDOCUMENT, INT16_MAX, helpdsDOCUMENT, INT16_MAX},
      {helpdsDOCUMENT, INT16_MAX + 1, helpdsDOCUMENT, -1},
      {helpdsDOCUMENT, INT16_MIN, helpdsDOCUMENT, INT16_MIN},
      {helpdsDOCUMENT, INT16_MIN - 1, helpdsDOCUMENT, -1},
      {helpdsDOCUMENT, 65537, helpdsDOCUMENT, -1},
      {65536, helpdsPATH, helpdsSET, helpdsPATH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.entryType << " " << c.referenceType);
    write("@set Top\n@entry document path /x.vhd\n", "types.vhs");
    Opened file("types.vhs", vfsOPEN_READ_WRITE);
    vresource entry = vresourceGetElement(vresourceGet(file.root, N("EntryList")), 0);
    vresourceSetInteger(entry, N("EntryType"), c.entryType);
    vresourceSetInteger(entry, N("ReferenceType"), c.referenceType);
    Live before;
    helpdsSet kept;
    EXPECT_EQ(raisedMessage([&] { helpdsReadSet(&kept, file.root); }), "");
    ASSERT_EQ(kept.count, 1);
    EXPECT_EQ(kept.entries[0]->entryType, c.readEntry);
    EXPECT_EQ(kept.entries[0]->referenceType, c.readReference);
    helpdsDestroySet(&kept);
    EXPECT_EQ(Live(), before);
  }
}

TEST_F(Sets, AHelpDocumentReadsAsASetOfOneEmbeddedEntry) {
  document("alone.vhd", "Alone");
  Opened file("alone.vhd");
  helpdsSet *set = helpdsReadSetResource(file.root);
  ASSERT_EQ(set->count, 1);
  EXPECT_EQ(set->name, nullptr);
  EXPECT_EQ(set->entries[0]->value.resource, file.root);
  EXPECT_EQ(describe(set), (std::vector<std::string>{"embedded:Alone"}));
  helpdsSet *flat = helpdsFlattenSet(set);
  EXPECT_EQ(describe(flat), (std::vector<std::string>{"embedded:Alone"}));
  helpdsDestroySet(flat);
  helpdsDestroySet(set);
}

TEST_F(Sets, EntriesAndSetsAreCopiedInsertedRemovedAndCompared) {
  Live before;
  vfsPathGuard path(vfsPathCreateFromHost("/docs/a.vhd"));
  vfsPathGuard same(vfsPathCreateFromHost("/docs/a.vhd"));
  vstrGuard name(vstrFromBytes("A", 1));
  helpdsValue byPath{}, bySame{}, byName{};
  byPath.path = path.get();
  bySame.path = same.get();
  byName.name = name.get();
  helpdsEntry *a = helpdsCreateEntry();
  helpdsSetEntry(a, helpdsDOCUMENT, helpdsPATH, byPath);
  EXPECT_NE(a->value.path, path.get());  // copied
  helpdsEntry *b = helpdsCreateEntry();
  helpdsSetEntry(b, helpdsDOCUMENT, helpdsPATH, bySame);
  helpdsEntry *c = helpdsCreateEntry();
  helpdsSetEntry(c, helpdsDOCUMENT, helpdsNAME, byName);
  EXPECT_TRUE(helpdsEntriesEqual(a, b));
  EXPECT_FALSE(helpdsEntriesEqual(a, c));
  helpdsEntry *copy = helpdsCopyEntry(c);
  EXPECT_TRUE(helpdsEntriesEqual(c, copy));
  // Without values: equal only when both lack one; an unknown reference
  // type never.
  helpdsEntry *empty1 = helpdsCreateEntry(), *empty2 = helpdsCreateEntry();
  empty1->referenceType = empty2->referenceType = helpdsNAME;
  EXPECT_TRUE(helpdsEntriesEqual(empty1, empty2));
  EXPECT_FALSE(helpdsEntriesEqual(empty1, c));
  empty1->referenceType = empty2->referenceType = 3;
  EXPECT_FALSE(helpdsEntriesEqual(empty1, empty2));

  helpdsSet *set = helpdsCreateSet();
  EXPECT_EQ(set->capacity, 4);
  helpdsInsertEntry(set, a, 0);
  helpdsInsertEntry(set, c, 1);
  helpdsInsertEntry(set, b, 1);
  helpdsInsertEntry(set, empty1, 0);
  helpdsInsertEntry(set, empty2, 4);  // the fifth doubles the array
  EXPECT_EQ(set->capacity, 8);
  EXPECT_EQ(describe(set), (std::vector<std::string>{"other", "path:a.vhd", "path:a.vhd", "name:A", "other"}));
  const vexClass *raisedClass = nullptr;
  raisedMessage([&] { helpdsInsertEntry(set, copy, 6); }, &raisedClass);
  EXPECT_EQ(raisedClass, &vexArgRangeClass);
  raisedMessage([&] { helpdsInsertEntry(set, copy, -1); }, &raisedClass);
  EXPECT_EQ(raisedClass, &vexArgRangeClass);
  raisedMessage([&] { helpdsRemoveEntry(set, 5); }, &raisedClass);
  EXPECT_EQ(raisedClass, &vexArgRangeClass);
  helpdsRemoveEntry(set, 4);
  helpdsRemoveEntry(set, 0);
  helpdsDestroyEntry(empty1);
  helpdsDestroyEntry(empty2);

  // Sets compare by name (both present) and entries; a copy is deep.
  set->name = vstrFromBytes("S", 1);
  helpdsSet *deep = helpdsCopySet(set);
  EXPECT_NE(deep->entries[0], set->entries[0]);
  helpdsValue inner{};
  inner.set = set;
  helpdsEntry *x = helpdsCreateEntry(), *y = helpdsCreateEntry();
  helpdsSetEntry(x, helpdsSET, helpdsEMBEDDED, inner);
  inner.set = deep;
  helpdsSetEntry(y, helpdsSET, helpdsEMBEDDED, inner);
  EXPECT_TRUE(helpdsEntriesEqual(x, y));
  vstrDestroy(deep->name);
  deep->name = nullptr;
  helpdsSetEntry(y, helpdsSET, helpdsEMBEDDED, inner);
  EXPECT_FALSE(helpdsEntriesEqual(x, y));
  EXPECT_EQ(text(helpdsGetEntryName(x)), "S");
  EXPECT_EQ(text(helpdsGetEntryName(copy)), "A");
  for (helpdsEntry *e : {x, y, copy}) helpdsDestroyEntry(e);
  helpdsDestroySet(deep);
  helpdsDestroySet(set);
  path.reset();
  same.reset();
  name.reset();
  EXPECT_EQ(Live(), before);
}

// The entry array doubles while its capacity stays an int32_t: past half
// of INT32_MAX it grows to INT32_MAX (a refused heap shows the check let
// it through; the array would take 16 GB), and from INT32_MAX it is
// refused. The set is left as it was either way. Count and capacity are
// raised by hand; the array behind them holds 4.
TEST_F(Sets, TheEntryArrayStopsGrowingAtTheLargestInt32) {
  struct Row {
    int32_t full;             // count and capacity
    const vexClass *raised;  // the heap refused, or the growth itself
  };
  const Row rows[] = {
      {INT32_MAX / 2 + 1, &vexMemoryReallocClass},
      {INT32_MAX - 1, &vexMemoryReallocClass},
      {INT32_MAX, &vexArgRangeClass},
  };
  helpdsSet *set = helpdsCreateSet();
  helpdsEntry *entry = helpdsCreateEntry();
  helpdsEntry **entries = set->entries;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.full);
    set->count = set->capacity = row.full;
    platformTestFailNext("HeapReAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
    const vexClass *raised = nullptr;
    raisedMessage([&] { helpdsInsertEntry(set, entry, row.full); }, &raised);
    platformTestClearFaults();
    EXPECT_EQ(raised, row.raised);
    EXPECT_EQ(set->count, row.full);
    EXPECT_EQ(set->capacity, row.full);
    EXPECT_EQ(set->entries, entries);
  }
  set->count = 0;
  set->capacity = 4;
  helpdsInsertEntry(set, entry, 0);
  EXPECT_EQ(set->entries[0], entry);
  helpdsDestroySet(set);
}

// Filling a set of n entries moves each entry a bounded number of times
// on average: the array doubles when full, so it is grown about log2(n)
// times, never once for every few entries.
TEST_F(Sets, TheEntryArrayDoublesWhenFull) {
  helpdsSet *set = helpdsCreateSet();
  std::vector<int32_t> capacities{set->capacity};
  for (int32_t i = 0; i < 5000; i++) {
    helpdsInsertEntry(set, helpdsCreateEntry(), set->count);
    if (set->capacity != capacities.back()) capacities.push_back(set->capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192}));
  helpdsDestroySet(set);
}

TEST_F(Sets, AFileEntryIsNamedByItsTitleReadOnce) {
  document("titled.vhd", "Titled");
  write("@set\n", "untitled.vhs");
  const char *paths[] = {"titled.vhd", "untitled.vhs", "missing.vhd"};
  std::vector<helpdsEntry *> entries;
  for (const char *p : paths) {
    vfsPathGuard path(vfsPathCreateFromHost(here(p).c_str()));
    helpdsValue value{};
    value.path = path.get();
    entries.push_back(helpdsCreateEntry());
    helpdsSetEntry(entries.back(), helpdsDOCUMENT, helpdsPATH, value);
  }
  int files = vfsFileCountOpen();
  const vstr *name = helpdsGetEntryName(entries[0]);
  EXPECT_EQ(text(name), "Titled");
  EXPECT_EQ(text(helpdsGetEntryName(entries[1])), "(none)");
  EXPECT_EQ(vfsFileCountOpen(), files);
  // Kept: the file is not opened again.
  std::filesystem::remove("titled.vhd");
  std::filesystem::remove("untitled.vhs");
  EXPECT_EQ(helpdsGetEntryName(entries[0]), name);
  EXPECT_EQ(helpdsGetEntryName(entries[1]), nullptr);
  EXPECT_NE(raisedMessage([&] { helpdsGetEntryName(entries[2]); }), "");
  EXPECT_EQ(vfsFileCountOpen(), files);
  for (helpdsEntry *e : entries) helpdsDestroyEntry(e);
}

TEST_F(Sets, RepeatsKeepTheFirstPlace) {
  for (const char *name : {"a", "b", "c"}) document(std::string(name) + ".vhd", name);
  std::string source = "@set Repeats\n";
  for (const char *name : {"b", "a", "b", "c", "a", "a"}) {
    source += std::string("@entry document path ") + here(name) + ".vhd\n";
  }
  write(source, "repeats.vhs");
  EXPECT_EQ(flattened("repeats.vhs"), (std::vector<std::string>{"path:b.vhd", "path:a.vhd", "path:c.vhd"}));
}

// Repeats among thousands of entries, paths equal ignoring case, entries
// without a value and of an unknown reference type: the first of each
// stays in its place, the others keep their order, entries of an unknown
// type are never repeats, and everything dropped is freed.
TEST_F(Sets, RepeatsAmongManyEntriesKeepTheFirstPlaceOfEach) {
  Live before;
  const char *names[] = {"/d/one.vhd", "/d/TWO.vhd", "/d/two.vhd", "/d/Three.vhd", "/e/four.vhd", "/D/One.VHD"};
  helpdsSet *set = helpdsCreateSet();
  auto add = [&](int16_t referenceType, const char *path) {
    helpdsEntry *entry = helpdsCreateEntry();
    helpdsValue value{};
    vfsPathGuard held(path ? vfsPathCreateFromHost(path) : nullptr);
    value.path = held.get();
    helpdsSetEntry(entry, helpdsDOCUMENT, referenceType, value);
    helpdsInsertEntry(set, entry, set->count);
  };
  for (int i = 0; i < 3000; i++) {
    add(helpdsPATH, names[i % 6]);
    if (i % 1000 == 500) add(helpdsPATH, nullptr);
    if (i % 1000 == 999) add(3, nullptr);
  }
  {
    vguard<helpdsSet, helpdsDestroySet> flat(helpdsFlattenSet(set));
    std::vector<std::string> got;
    for (int32_t i = 0; i < flat.get()->count; i++) {
      helpdsEntry *entry = flat.get()->entries[i];
      got.push_back(entry->referenceType == helpdsPATH && !entry->value.path ? "no path" : describe(entry));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"path:one.vhd", "path:TWO.vhd", "path:Three.vhd", "path:four.vhd",
                                             "no path", "other", "other", "other"}));
  }
  helpdsDestroySet(set);
  EXPECT_EQ(Live(), before);
}

TEST_F(Sets, NamesMatchTheTitlesOfInstalledFilesWithTheRightExtension) {
  document("helpdocs/four.vhd", "Other Title");
  document("helpdocs/five.Vhd", "Five");
  document("helpdocs/six.vhdx", "Six");
  document("helpdocs/seven.vh", "Seven");
  document("helpdocs/eight", "Eight");
  document("inner.vhd", "Inner");
  write("@set Upper\n@entry document path " + here("inner.vhd") + "\n", "helpdocs/one.VHS");
  write("@set\n"
        "@entry document name four\n"
        "@entry document name Other Title\n"
        "@entry document name Five\n"
        "@entry document name Six\n"
        "@entry document name Seven\n"
        "@entry document name Eight\n"
        "@entry set name Upper\n"
        "@entry document name Upper\n"
        "@entry set name Five\n",
        "names.vhs");
  EXPECT_EQ(flattened("names.vhs"), (std::vector<std::string>{"path:four.vhd", "path:five.Vhd", "path:inner.vhd"}));
}

TEST_F(Sets, AFileTheScanCannotReadIsPassedOver) {
  { std::ofstream("helpdocs/broken.vhd") << "not a resource file"; }
  document("helpdocs/good.vhd", "Good");
  write("@set\n@entry document name Good\n", "scan.vhs");
  EXPECT_EQ(flattened("scan.vhs"), (std::vector<std::string>{"path:good.vhd"}));
  // Without the directory, names resolve to nothing.
  std::filesystem::remove_all("helpdocs");
  EXPECT_EQ(flattened("scan.vhs"), (std::vector<std::string>{}));
}

TEST_F(Sets, CyclesByPathAndByNameStop) {
  document("a.vhd", "A");
  document("b.vhd", "B");
  write("@set Set A\n@entry set path " + here("b.vhs") + "\n@entry document path " + here("a.vhd") + "\n", "a.vhs");
  write("@set Set B\n@entry set path " + here("a.vhs") + "\n@entry document path " + here("b.vhd") + "\n", "b.vhs");
  // The file the test reads itself is not on the chain: a -> b -> a stops
  // at the second b.
  EXPECT_EQ(flattened("a.vhs"), (std::vector<std::string>{"path:a.vhd", "path:b.vhd"}));
  write("@set Set A\n@entry set name Set B\n@entry document path " + here("a.vhd") + "\n", "helpdocs/a.vhs");
  write("@set Set B\n@entry set name Set A\n@entry document path " + here("b.vhd") + "\n", "helpdocs/b.vhs");
  write("@set\n@entry set name Set A\n", "start.vhs");
  EXPECT_EQ(flattened("start.vhs"), (std::vector<std::string>{"path:b.vhd", "path:a.vhd"}));
  EXPECT_EQ(helpdsCountHeldFiles(), 0u);
}

// A relative path in a set file is taken from the file's own folder, not
// from the working folder, however the file itself was named; nested set
// files resolve theirs from their own folders, so ".." leads back to one
// path and the cycle through it stops. An absolute path stays; a set file
// named without a folder leaves its paths to the working folder.
TEST_F(Sets, RelativePathsAreTakenFromTheSetFilesFolder) {
  std::filesystem::create_directories("sub/docs");
  std::filesystem::create_directories("sub/inner");
  write("@set Top\n@entry document path docs/a.vhd\n@entry set path inner/inner.vhs\n@entry document path " +
            here("c.vhd") + "\n",
        "sub/top.vhs");
  write("@set Inner\n@entry document path b.vhd\n@entry document path ../docs/a.vhd\n@entry set path ../top.vhs\n",
        "sub/inner/inner.vhs");
  write("@set Bare\n@entry document path sub/docs/a.vhd\n", "bare.vhs");
  auto full = [&](const std::string &file) {
    vfsPathGuard path(vfsPathCreateFromHost(file.c_str()));
    Opened opened(file);
    vguard<helpdsSet, helpdsDestroySet> set(helpdsReadSetFile(opened.root, path.get()));
    vguard<helpdsSet, helpdsDestroySet> flat(helpdsFlattenSet(set.get()));
    std::vector<std::string> out;
    for (int32_t i = 0; i < flat->count; i++) {
      vstrGuard host(vfsPathToHostString(flat->entries[i]->value.path));
      out.emplace_back(host.get(), vstrLength(host.get()));
    }
    return out;
  };
  const std::vector<std::string> fromSub{here("sub/docs/a.vhd"), here("sub/inner/b.vhd"), here("c.vhd")};
  const struct {
    std::string file;
    std::vector<std::string> paths;
  } cases[] = {
      {"sub/top.vhs", fromSub},
      {here("sub/top.vhs"), fromSub},
      {"bare.vhs", {"sub/docs/a.vhd"}},
  };
  Live before;
  for (const auto &c : cases) EXPECT_EQ(full(c.file), c.paths) << c.file;
  EXPECT_EQ(helpdsCountHeldFiles(), 0u);
  EXPECT_EQ(Live(), before);
}

TEST_F(Sets, SetFilesNestUpTo32Deep) {
  // Each file names the next; the last holds a document.
  auto chain = [&](int files) {
    for (int i = 1; i <= files; i++) {
      std::string next = i < files ? "@entry set path " + here("s" + std::to_string(i + 1) + ".vhs")
                                   : "@entry document path " + here("leaf.vhd");
      write("@set\n" + next + "\n", "s" + std::to_string(i) + ".vhs");
    }
    write("@set\n@entry set path " + here("s1.vhs") + "\n", "top.vhs");
  };
  document("leaf.vhd", "Leaf");
  Live before;
  chain(32);
  EXPECT_EQ(flattened("top.vhs"), (std::vector<std::string>{"path:leaf.vhd"}));
  chain(33);
  EXPECT_EQ(raisedMessage([&] { flattened("top.vhs"); }), "document sets are nested too deeply");
  EXPECT_EQ(Live(), before);
}

TEST_F(Sets, AnEmbeddedDocumentOfANestedFileStaysReadableWhileAnEntryHoldsIt) {
  write("@set Inner Set\n@entry document embedded\n@document Inner\n@topic 1 - Only\n@end\n", "inner.vhs");
  write("@set\n@entry set path " + here("inner.vhs") + "\n", "outer.vhs");
  Live before;
  Opened file("outer.vhs");
  helpdsSet *set = helpdsReadSetResource(file.root);
  int files = vfsFileCountOpen();
  helpdsSet *flat = helpdsFlattenSet(set);
  ASSERT_EQ(flat->count, 1);
  EXPECT_EQ(helpdsCountHeldFiles(), 1u);
  EXPECT_EQ(vfsFileCountOpen(), files + 1);
  helpdsEntry *copy = helpdsCopyEntry(flat->entries[0]);
  helpdsDestroySet(flat);
  EXPECT_EQ(vfsFileCountOpen(), files + 1);  // the copy holds it
  helpdocDocument *document = helpdocOpen(copy->value.resource);
  EXPECT_STREQ(document->title, "Inner");
  helpdocLoadNodes(document);
  EXPECT_EQ(document->nodeCount, 1);
  helpdocClose(document);
  helpdsDestroyEntry(copy);
  EXPECT_EQ(helpdsCountHeldFiles(), 0u);
  EXPECT_EQ(vfsFileCountOpen(), files);
  helpdsDestroySet(set);
  EXPECT_EQ(Live().sets, before.sets);
  EXPECT_EQ(Live().entries, before.entries);
}

TEST_F(Sets, AFailingSetFileLeavesNothingBehind) {
  document("a.vhd", "A");
  write("@set\n@entry document path " + here("a.vhd") + "\n@entry set path " + here("missing.vhs") + "\n", "f.vhs");
  { std::ofstream("bad.vhs") << "nothing"; }
  write("@set\n@entry set path " + here("bad.vhs") + "\n", "g.vhs");
  Live before;
  for (const char *path : {"f.vhs", "g.vhs"}) {
    EXPECT_NE(raisedMessage([&] { flattened(path); }), "") << path;
    EXPECT_EQ(Live(), before) << path;
  }
}

}  // namespace
