// B-tree resource files: the exact entries and records the format writes,
// packed arrays, IDs and tags, the file operations, the messages of the
// value operations, files of the other byte order, and hostile files.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "resource/btree/vbtree_int.h"
#include "resource/btree/vbtree_testing.h"
#include "resource/btree/vresbtree_int.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vstr.h"

namespace {

// File operations in these tests go through this table, so the b-tree format is used directly.
// Value operations go through the general vresource functions, which work on the handles the
// table's functions return.
const vresourceOperations &bt = _vresourceBTreeOperations;

using restest::Path;

using restest::N;

// Any existing file of that name is replaced, which lets a test create the same name again in a
// loop and still expect exact contents. The temporary Path lives until the call has returned. The
// caller closes the root it gets.
vresource createFile(const char *name) { return bt.CreateFile(Path(name).path, 0600); }
// Mode 1 gives a file that refuses every change with "Resource file is not writable"; mode 2, the
// default, allows changes.
vresource openFile(const char *name, int mode = 2) { return bt.OpenFile(Path(name).path, mode); }

// Gives two digits a byte with a space between, so n bytes become 3n - 1 characters. Tests tell
// keys apart by that length: 4 bytes give 11 characters and 8 bytes give 23. Empty input gives an
// empty string.
std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up give table indexes of 0 to 15; a
  // signed char would shift to a negative index.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Every entry of a closed b-tree file, key -> data, both as hex.
std::map<std::string, std::string> entriesOf(const char *name) {
  std::map<std::string, std::string> entries;
  // The file is read at the b-tree layer, below the resource code, so an expected map shows what
  // was stored and not what the resource layer makes of it.
  vbtree *tree = vbtreeOpen(Path(name).path, vbtreeREAD_ONLY, nullptr);
  // The fatal ASSERT macros only work in functions returning void, so this one records the failure
  // with EXPECT and returns an empty map by hand.
  EXPECT_NE(tree, nullptr);
  if (!tree) return entries;
  const unsigned char *key, *data;
  long keyLength, dataLength;
  // The first call positions at the first entry and every later one moves on; the loop ends when a
  // step reports nothing more. Key and data are copied by their lengths, since both contain zero
  // bytes.
  for (int op = vbtreeSTEP_FIRST; vbtreeStep(tree, &key, &keyLength, &data, &dataLength, op); op = vbtreeSTEP_NEXT)
    entries[hex(std::string((const char *)key, keyLength))] = hex(std::string((const char *)data, dataLength));
  vbtreeClose(tree);
  return entries;
}

// Writes a b-tree file of raw entries (hex key -> raw data bytes) behind the
// resource client header.
void writeRawFile(const char *name, const std::vector<std::pair<std::string, std::string>> &entries,
                  const unsigned char *header = _vresBTreeClientHeader) {
  vbtree *tree = vbtreeCreate(Path(name).path, 0600, 4096, header);
  // A fatal failure returns from this helper only. The calling test goes on, and then fails where
  // it opens the file.
  ASSERT_NE(tree, nullptr);
  for (auto &[key, data] : entries)
    ASSERT_EQ(vbtreePut(tree, key.data(), (long)key.size(), data.data(), (long)data.size()), 0);
  vbtreeClose(tree);
}

// Most significant byte first, whatever the machine's order, because keys and record headers are
// stored that way: be32(0x212) is 00 00 02 12.
std::string be32(uint32_t v) { return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; }
// A zero byte followed by the low three bytes of the ID, so recordKey(5) is 00 00 00 05. Only IDs
// below 1 << 24 can be told apart, which is also the room an ID has in a handle.
std::string recordKey(uint32_t id) { return std::string(1, '\0') + be32(id).substr(1); }
// The parent's record key followed by the tag number, 8 bytes in all: entryKey(1, 9) is 00 00 00
// 01 00 00 00 09. Entries of one dictionary thus share a prefix and sort by tag number.
std::string entryKey(uint32_t parent, uint32_t tag) { return recordKey(parent) + be32(tag); }
// The leading 1 keeps the names apart from records and entries, whose keys start with 0. The key
// is 5 bytes long: tagKey(1) is 01 00 00 00 01.
std::string tagKey(uint32_t number) { return std::string(1, '\1') + be32(number); }
// Data of the parameter record, whose key is a single zero byte: the next tag number to hand out,
// then the next resource ID. A new file holds 1 and 1, as ID 0 is the root.
std::string params(uint32_t nextTag, uint32_t nextID) { return be32(nextTag) + be32(nextID); }
// Names are stored with their terminating zero, which std::string(text) leaves out and which is
// therefore added again.
std::string nameData(const char *text) { return std::string(text) + std::string(1, '\0'); }

// Runs the body and returns what it raised as class and message. The class is null and the message
// empty when nothing was raised, so success can be checked the same way.
std::pair<const vexClass *, std::string> failure(const std::function<void()> &body) { return raisedWithMessage(body); }

// A step of a test's table of changes.
struct Change {
  const char *what;
  std::function<void()> body;
};

// ---- the bytes the format writes -----------------------------------------------------------

TEST(BTreeResourceLayout, NewFileHoldsTheParameterAndRootRecordsOnly) {
  vresource root = createFile("new.res");
  // The mask keeps bit 31 and the low 24 bits, where a handle carries its format and resource ID.
  // What is left, bits 24 to 30, is the number of the open file and makes even a root handle
  // nonzero; the first file's root is 1 << 24.
  EXPECT_EQ(root & 0x80FFFFFFu, 0u) << "b-tree format, resource ID 0";
  EXPECT_NE(root, 0u);
  // Closing comes first because the entries are read from the file on disk.
  bt.CloseFile(root);
  // The parameter record says that tag number 1 and ID 1 come next. The root record is two words:
  // 0x11 in the low byte for a dictionary with its entry count, here 0, in the 24 bits above, then
  // the parent's ID, which is 0 for the root.
  std::map<std::string, std::string> expected = {
      {"00", "00 00 00 01 00 00 00 01"},
      {"00 00 00 00", "00 00 00 11 00 00 00 00"},
  };
  EXPECT_EQ(entriesOf("new.res"), expected);
  std::string bytes = readFile("new.res");
  ASSERT_GE(bytes.size(), 24u);
  // The length is given explicitly because the literal contains zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(bytes.substr(0, 10), std::string("MRV\n\x09\0\0\0\x02\x20", 10));
}

TEST(BTreeResourceLayout, FirstIntegerUnderTheRootAddsTagNameRecordAndEntry) {
  vresource root = createFile("one.res");
  // "Alpha" becomes tag number 1 and the integer gets ID 1, so both counters move to 2. The root's
  // count rises to 1 (0x111), the entry for root and tag 1 names ID 1, and the value 5 sits in the
  // upper 24 bits of the integer's first word, 0x514.
  vresourceSetInteger(root, N("Alpha"), 5);
  bt.CloseFile(root);
  std::map<std::string, std::string> expected = {
      {"00", "00 00 00 02 00 00 00 02"},          {"00 00 00 00", "00 00 01 11 00 00 00 00"},
      {"00 00 00 00 00 00 00 01", "00 00 00 01"}, {"00 00 00 01", "00 00 05 14 00 00 00 00"},
      {"01 00 00 00 01", "41 6C 70 68 61 00"},
  };
  EXPECT_EQ(entriesOf("one.res"), expected);
}

TEST(BTreeResourceLayout, ScalarsUseTheLongFormBeyond24Bits) {
  // The short form holds a value in the 24 bits above the type byte, so 0xFFFFFF is the largest
  // that fits. 0x1000000 takes the 16-byte form with the value in its last word. So does -1, since
  // all 32 of its bits are set.
  struct Case {
    int32_t value;
    const char *record;
  } cases[] = {
      {0, "00 00 00 14 00 00 00 00"},
      {0xFFFFFF, "FF FF FF 14 00 00 00 00"},
      {0x1000000, "00 00 00 04 00 00 00 00 00 00 00 00 01 00 00 00"},
      {-1, "00 00 00 04 00 00 00 00 00 00 00 00 FF FF FF FF"},
  };
  for (const Case &c : cases) {
    vresource root = createFile("scalar.res");
    vresourceSetInteger(root, N("V"), c.value);
    EXPECT_EQ(vresourceGetInteger(root, N("V")), c.value);
    bt.CloseFile(root);
    // The file is new for every case, so the value has ID 1 each time. Indexing the map with a
    // missing key gives an empty string, which then shows up as a mismatch.
    EXPECT_EQ(entriesOf("scalar.res")["00 00 00 01"], c.record) << c.value;
    root = openFile("scalar.res", 1);
    EXPECT_EQ(vresourceGetInteger(root, N("V")), c.value);
    bt.CloseFile(root);
  }
}

TEST(BTreeResourceLayout, PackedArraysStartAtWidthOneAndOnlyGrow) {
  vresource root = createFile("packed.res");
  // Twenty one-bit elements need 20 / 8 rounded up, that is 3 bytes. Setting the first and the
  // last checks both ends of the packing: element 19 is bit 3 from the top of the third byte,
  // 0x10.
  vresource flags = vresourceCreateArray(root, N("Flags"), vresBOOLEAN, 20);
  vresourceSetElementBoolean(flags, 0, 1);
  vresourceSetElementBoolean(flags, 19, 1);
  vresource numbers = vresourceCreateArray(root, N("Numbers"), vresINTEGER, 5);
  struct Step {
    uint32_t index;
    int32_t value;
    int width;
  } steps[] = {{1, 1, 1}, {2, 3, 2}, {3, 200, 8}, {4, 300, 16}, {0, 70000, 32}, {1, 2, 32}};
  std::vector<int32_t> model(5, 0);
  // Elements are as wide as the largest value stored so far has needed: 3 takes 2 bits, 200 takes
  // 8, 300 takes 16 and 70000 takes 32, and the final 2 does not narrow them again. Widening moves
  // the elements already there, so all five are read back after each store.
  for (const Step &s : steps) {
    vresourceSetElementInteger(numbers, s.index, s.value);
    model[s.index] = s.value;
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(vresourceGetElementInteger(numbers, i), model[i]);
  }
  vresource small = vresourceCreateArray(root, N("Small"), vresINTEGER, 3);
  vresourceSetElementInteger(small, 0, 1);
  vresourceSetElementInteger(small, 1, 2);
  vresourceSetElementInteger(small, 2, 3);
  bt.CloseFile(root);
  auto entries = entriesOf("packed.res");
  // 20 one-bit elements: 12-byte header and 3 bytes; the first and the last bit set.
  EXPECT_EQ(entries[hex(recordKey(vresourceIDOf(flags)))], "00 00 14 12 00 00 00 00 00 00 00 19 80 00 10");
  // The third header word is the element width times 16 plus the element type: 0x204 is width 32
  // and type 4, integer. The same rule gives 0x19 for the booleans and 0x24 for the 2-bit
  // integers. The elements follow as 70000, 2, 3, 200 and 300.
  EXPECT_EQ(entries[hex(recordKey(vresourceIDOf(numbers)))],
            "00 00 05 12 00 00 00 00 00 00 02 04 00 01 11 70 00 00 00 02 00 00 00 03 00 00 00 C8 00 00 01 2C");
  // Three 2-bit elements 1, 2, 3, most significant first: 01 10 11 00.
  EXPECT_EQ(entries[hex(recordKey(vresourceIDOf(small)))], "00 00 03 12 00 00 00 00 00 00 00 24 6C");
}

TEST(BTreeResourceLayout, RemovedIDsAreReusedSmallestFirst) {
  vresource root = createFile("ids.res");
  // Slot 0 stays empty so that the index equals the resource ID; the root has ID 0 and the first
  // value gets 1.
  vresource made[9] = {};
  for (int i = 1; i <= 8; i++) {
    made[i] = vresourceCreate(root, N(("T" + std::to_string(i)).c_str()), vresINTEGER);
    ASSERT_EQ(vresourceIDOf(made[i]), (uint32_t)i);
  }
  // ID 7 is freed before ID 3, yet 3 is given out first: the order of removal does not count, only
  // the size of the number. When no freed ID is left, the counter goes on at 9.
  vresourceRemove(root, N("T7"));
  vresourceRemove(root, N("T3"));
  EXPECT_EQ(vresourceIDOf(vresourceCreate(root, N("New1"), vresINTEGER)), 3u);
  EXPECT_EQ(vresourceIDOf(vresourceCreate(root, N("New2"), vresINTEGER)), 7u);
  EXPECT_EQ(vresourceIDOf(vresourceCreate(root, N("New3"), vresINTEGER)), 9u);
  bt.CloseFile(root);
}

TEST(BTreeResourceLayout, ReplacingASubDictionaryFreesItsWholeTree) {
  vresource root = createFile("free.res");
  vresource sub = vresourceCreate(root, N("Sub"), vresDICTIONARY);
  vresource inner = vresourceCreate(sub, N("Inner"), vresDICTIONARY);
  vresourceSetString(inner, N("S"), "text", 4);
  // One string element is created empty and the other by storing a value, so the array holds
  // element records made both ways when its tree is freed.
  vresource strings = vresourceCreateArray(sub, N("Strings"), vresSTRING, 2);
  vresourceCreateArrayElement(strings, 0, vresSTRING);
  vresourceSetElementString(strings, 1, "x", 1);
  // Storing an integer under an existing tag replaces the dictionary there, and everything below
  // it must go too: the inner dictionary, its string, the array and its elements.
  vresourceSetInteger(root, N("Sub"), 9);
  EXPECT_EQ(vresourceGetInteger(root, N("Sub")), 9);
  bt.CloseFile(root);
  auto entries = entriesOf("free.res");
  int records = 0, links = 0;
  for (auto &[key, data] : entries) {
    // Eleven hex characters starting with 00 are a 4-byte record key, and 23 are an 8-byte entry
    // key. The parameter key (2 characters) and the tag names (14) are in neither count; names
    // stay in the file even when nothing uses them any more.
    if (key.size() == 11 && key.compare(0, 2, "00") == 0) records++;
    if (key.size() == 23) links++;
  }
  EXPECT_EQ(records, 2) << "root and the integer";
  EXPECT_EQ(links, 1);
}

TEST(BTreeResourceLayout, TagLookupsAddNamesOnlyToWritableFiles) {
  vresource root = createFile("tags.res");
  vresourceSetInteger(root, N("Known"), 1);
  bt.CloseFile(root);
  std::string before = readFile("tags.res");

  root = openFile("tags.res", 1);
  // An arbitrary value that the failed lookup must leave as it is.
  int32_t value = 77;
  EXPECT_EQ(vresourceTestGetInteger(root, N("Unknown"), &value), 0);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(vresourceGetInteger(root, N("Known")), 1);
  bt.CloseFile(root);
  // Byte for byte the same file: a read-only open, a lookup of an unknown tag and a close write
  // nothing.
  EXPECT_EQ(readFile("tags.res"), before);

  root = openFile("tags.res");
  // In a writable file the same failed lookup gives "Unknown" the next tag number, 2 after
  // "Known", and stores the name, although no resource was made.
  EXPECT_EQ(vresourceTestGetInteger(root, N("Unknown"), &value), 0);
  bt.CloseFile(root);
  EXPECT_EQ(entriesOf("tags.res")[hex(tagKey(2))], hex(nameData("Unknown")));
}

// ---- file operations -------------------------------------------------------------------------

TEST(BTreeResourceLayout, ValuesLongerThanARecordCanHoldAreRefused) {
  // Only the length is looked at before the refusal: the bytes are never read.
  static const char bytes[1] = {0};
  // The two huge counts would wrap around when a header is added: size_t(-8) plus the 12 bytes of
  // an opaque header is 4. The length must therefore be compared with the limit before any sum is
  // formed.
  for (size_t count : {_vresBTREE_MAX_VALUE_LENGTH + 1, size_t(-1), size_t(-8)}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(raised([&] { _vresBTreeStringRecord(1, bytes, count); }), &vexArgRangeClass);
    EXPECT_EQ(raised([&] { _vresBTreeOpaqueRecord(1, bytes, count); }), &vexArgRangeClass);
  }
  // A string record is the 8-byte header, the text and a terminating zero, so an empty string
  // takes 9 bytes. An opaque record has a 12-byte header and no terminator, giving 13 for one
  // byte.
  EXPECT_EQ(_vresBTreeStringRecord(1, bytes, 0).size(), 9u);
  EXPECT_EQ(_vresBTreeOpaqueRecord(1, bytes, 1).size(), 13u);
}

TEST(BTreeResourceFiles, ClientHeaderIsChecked) {
  // A null message marks a header that must be accepted. A new file has 9 at offset 4 and 2 at
  // offset 8; the cases show that 8 and 0 in those places still open while 7 and 3 are refused.
  struct Case {
    int offset;
    unsigned char value;
    const char *message;
  } cases[] = {
      {8, 3, "Unknown resource file version"},
      {4, 7, "File is not a resource file"},
      {0, 'X', "File is not a resource file"},
      {4, 8, nullptr},
      {8, 0, nullptr},
  };
  for (const Case &c : cases) {
    // The file is made anew for each case so that the changed bytes do not add up.
    bt.CloseFile(createFile("header.res"));
    {
      // Opening for both reading and writing keeps the contents, where writing alone would empty
      // the file. The enclosing braces close the stream, and so flush the byte, before the file is
      // opened as a resource file.
      std::fstream file("header.res", std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(c.offset);
      file.put((char)c.value);
    }
    vresource root = 0;
    auto [cls, message] = failure([&] { root = openFile("header.res"); });
    if (c.message) {
      EXPECT_EQ(cls, &vexArgClass);
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_EQ(cls, nullptr) << message;
      bt.CloseFile(root);
    }
  }
}

TEST(BTreeResourceFiles, OneHundredTwentySixFilesOpenAtOnce) {
  std::vector<vresource> roots;
  for (int i = 0; i < 126; i++) roots.push_back(bt.CreateScratch());
  // The file's number sits above the 24 ID bits, so handles run from 1 << 24 to 126 << 24 in the
  // order of opening. This expects that no other resource file is open when the test starts.
  EXPECT_EQ(roots.front(), 1u << 24);
  EXPECT_EQ(roots.back(), 126u << 24);
  auto [cls, message] = failure([] { bt.CreateScratch(); });
  EXPECT_EQ(cls, &vexModuleLimitClass);
  EXPECT_EQ(message, "Maximum resource files open");
  // The named file does not exist, and the message is still the one about the limit: the limit is
  // checked before the file is looked for.
  auto opened = failure([] { openFile("absent.res"); });
  EXPECT_EQ(opened.second, "Maximum resource files open");
  bt.CloseFile(roots[40]);
  // Closing roots[40] frees number 41, and the next file gets exactly that one. Its handle equals
  // the old one, so the loop below closes it along with the others.
  EXPECT_EQ(bt.CreateScratch(), roots[40]) << "a freed entry is reused";
  for (vresource root : roots) bt.CloseFile(root);
}

TEST(BTreeResourceFiles, OpenFailuresNameTheProblem) {
  // The first file has a root but no parameter record. In the second the counter says 3, so tags 1
  // and 2 should have names, and only tag 1 has one. The third gives 0, the root's own ID, as the
  // next ID to hand out.
  writeRawFile("noparams.res", {{recordKey(0), be32(0x11) + be32(0)}});
  writeRawFile(
      "notags.res",
      {{std::string(1, '\0'), params(3, 1)}, {recordKey(0), be32(0x11) + be32(0)}, {tagKey(1), nameData("A")}});
  writeRawFile("badparams.res", {{std::string(1, '\0'), params(1, 0)}, {recordKey(0), be32(0x11) + be32(0)}});
  { std::ofstream("short.res") << "MRV\n"; }
  struct Case {
    const char *file;
    const vexClass *cls;
    const char *message;
  } cases[] = {
      {"noparams.res", &vexReturnNullClass, "Missing parameter record"},
      {"notags.res", &vexReturnNullClass, "Bad tag initialization"},
      {"badparams.res", &vexArgClass, "Damaged parameter record"},
      {"short.res", &vexReturnNullClass, "Resource file cannot be opened"},
  };
  for (const Case &c : cases) {
    auto [cls, message] = failure([&] { openFile(c.file); });
    EXPECT_EQ(cls, c.cls) << c.file;
    EXPECT_EQ(message, c.message) << c.file;
  }
  // Nothing stays open after the failures.
  std::vector<vresource> roots;
  // The limit is 126, so the last of these creates succeeds only if every failed open above has
  // given its file number back.
  for (int i = 0; i < 126; i++) roots.push_back(bt.CreateScratch());
  for (vresource root : roots) bt.CloseFile(root);
}

TEST(BTreeResourceFiles, FileLeftModifiedIsRefused) {
  bt.CloseFile(createFile("marked.res"));
  {
    // The header's flag word, in this machine's order, gains 0x20.
    std::fstream file("marked.res", std::ios::in | std::ios::out | std::ios::binary);
    uint32_t flags = 0;
    file.seekg(32);
    file.read(reinterpret_cast<char *>(&flags), 4);
    // Only this bit is added; the other flags in the word stay as the file had them.
    flags |= 0x20;
    file.seekp(32);
    file.write(reinterpret_cast<const char *>(&flags), 4);
  }
  auto [cls, message] = failure([] { openFile("marked.res"); });
  // The class is tested for null first, since a missing raise yields no class to compare. Any
  // subclass of the b-tree manager's class will do; the message says which problem it was.
  EXPECT_TRUE(cls && vexClassIsSubclass(cls, &vresourceBTreeManagerClass));
  EXPECT_EQ(message, "File was not properly closed");
}

// A file opened read-only denies other writers, one opened for writing other
// readers and writers too, unless the format flag word lifts sharing
// restrictions; readers are let in beside a reader. A file open for writing
// cannot be opened read-only beside it (that open would deny it).
TEST(BTreeResourceFiles, OpensDenyOtherWritersAndWritersDenyReaders) {
  vresource made = createFile("shared.res");
  vresourceSetInteger(made, N("A"), 7);
  bt.CloseFile(made);
  struct Case {
    const char *what;
    uint32_t formatFlags;
    int resourceMode;  // how the resource file is open
    int otherMode;     // the file layer's open beside it
    bool refused;
  } cases[] = {
      {"a writer beside a reader", vresourceFLAG_CHUNK, 1, vfsOPEN_READ_WRITE, true},
      {"a creating writer beside a reader", vresourceFLAG_CHUNK, 1, vfsOPEN_APPEND, true},
      {"a second reader", vresourceFLAG_CHUNK, 1, vfsOPEN_READ_ONLY, false},
      {"a writer without sharing restrictions", vresourceFLAG_CHUNK | vresourceFLAG_NO_SHARING, 1, vfsOPEN_READ_WRITE,
       false},
      {"a reader denying writers beside a writer", vresourceFLAG_CHUNK, 2, vfsOPEN_READ_ONLY | vfsOPEN_DENY_WRITE,
       true},
      {"a reader beside a writer", vresourceFLAG_CHUNK, 2, vfsOPEN_READ_ONLY, true},
      {"a second writer", vresourceFLAG_CHUNK, 2, vfsOPEN_READ_WRITE, true},
      {"a reader beside a writer without sharing restrictions", vresourceFLAG_CHUNK | vresourceFLAG_NO_SHARING, 2,
       vfsOPEN_READ_ONLY, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The default format word in force at the open decides whether sharing is restricted, so it is
    // set before openFile. It is put back at the end of each round so that later cases and tests
    // see the old setting.
    uint32_t old = vresourceSetDefaultFormat(c.formatFlags);
    vresource root = openFile("shared.res", c.resourceMode);
    // Stays null when the open is refused, and so tells below whether there is a second file to
    // close.
    vfsFile *other = nullptr;
    const vexClass *cls = raised([&] { other = vfsFileCreate(Path("shared.res").path, c.otherMode); });
    EXPECT_EQ(cls, c.refused ? &vexFSAccessClass : nullptr);
    if (other) vfsFileClose(other);
    // The refused or granted second open must not disturb the resource file already open.
    EXPECT_EQ(vresourceGetInteger(root, N("A")), 7);
    bt.CloseFile(root);
    vresourceSetDefaultFormat(old);
  }
  // Through the operation table: a read-only open beside a writer fails as
  // an open does, and succeeds once the writer has closed.
  vresource writer = openFile("shared.res", 2);
  // The file layer's access exception does not reach the caller here. The resource layer reports
  // the refusal with its own class and the general message for files that cannot be opened.
  auto [cls, message] = failure([] { openFile("shared.res", 1); });
  EXPECT_EQ(cls, &vexReturnNullClass);
  EXPECT_EQ(message, "Resource file cannot be opened");
  bt.CloseFile(writer);
  vresource reader = openFile("shared.res", 1);
  EXPECT_EQ(vresourceGetInteger(reader, N("A")), 7);
  bt.CloseFile(reader);
}

TEST(BTreeResourceFiles, FlushSaveAsCopyAndMemoryCopies) {
  vresource root = createFile("main.res");
  vresourceSetInteger(root, N("A"), 1);
  // The tags A, D and S take the numbers 1 to 3, and the integer, the dictionary and the string
  // take the IDs 1 to 3. The flushed parameter record therefore says 4 and 4.
  vresourceSetString(vresourceCreate(root, N("D"), vresDICTIONARY), N("S"), "hello", 5);
  bt.FlushFile(root);
  EXPECT_EQ(entriesOf("main.res")["00"], "00 00 00 04 00 00 00 04") << "the flush wrote the parameter record";

  // Saving under another name returns a handle of its own and leaves the first file open, so from
  // here on two files with the same contents go separate ways and both must be closed.
  vresource saved = bt.SaveFileAs(root, Path("saved.res").path, 0600);
  EXPECT_NE(saved, root);
  vresourceSetInteger(saved, N("B"), 2);
  EXPECT_EQ(vresourceTestGet(root, N("B"), nullptr), 0) << "the old file is unchanged";
  // In the saved file "B" took ID 4, so "C" gets 5. Had the counters started again at 1, new
  // resources would be given IDs already in use.
  EXPECT_EQ(vresourceIDOf(vresourceCreate(saved, N("C"), vresINTEGER)), 5u) << "the counters came along";

  vresource scratch = bt.CreateScratch();
  EXPECT_EQ(bt.GetFile(scratch), nullptr);
  EXPECT_NE(bt.GetFile(root), nullptr);
  // The scratch file must be empty for this. The copy brings the counters along: IDs 1 to 5 are
  // taken in the saved file, so the next resource created in the scratch file gets 6.
  bt.Copy(saved, scratch);
  EXPECT_EQ(vresourceGetInteger(scratch, N("B")), 2);
  char text[16] = {};
  uint32_t count = 0;
  vresourceGetStringRange(vresourceGet(scratch, N("D")), N("S"), 0, text, sizeof text, &count);
  EXPECT_EQ(std::string(text, count), "hello");
  EXPECT_EQ(vresourceIDOf(vresourceCreate(scratch, N("E"), vresINTEGER)), 6u);

  // A destination that holds anything is refused before it is touched.
  auto [cls, message] = failure([&] { bt.Copy(root, scratch); });
  EXPECT_EQ(cls, &vexArgClass);
  EXPECT_EQ(vresourceGetInteger(scratch, N("B")), 2);
  // The source must be a root handle. The scratch file is not empty here either, but the message
  // is about the source, which is therefore checked first.
  EXPECT_EQ(failure([&] { bt.Copy(vresourceGet(root, N("D")), scratch); }).second, "Can only copy from root");

  bt.CloseFile(saved);
  bt.CloseFile(root);
  bt.CloseFile(scratch);
  EXPECT_EQ(entriesOf("saved.res")["00"], "00 00 00 06 00 00 00 06");

  // Opens a writable copy that belongs to no file, which is why GetFile gives null and why the
  // change to "A" cannot reach saved.res.
  vresource memory = bt.OpenFileInMemory(Path("saved.res").path);
  EXPECT_EQ(bt.GetFile(memory), nullptr);
  vresourceSetInteger(memory, N("A"), 100);
  bt.CloseFile(memory);
  root = openFile("saved.res", 1);
  EXPECT_EQ(vresourceGetInteger(root, N("A")), 1) << "changes to a memory copy stay in memory";
  EXPECT_EQ(vresourceGetInteger(root, N("C")), 0);
  bt.CloseFile(root);
}

TEST(BTreeResourceFiles, DumpWritesGeneratedSource) {
  vresource root = createFile("dump.res");
  vresourceSetInteger(root, N("A"), 1);
  {
    Path path("dump.c");
    vfsFile *out = vfsFileCreate(path.path, vfsOPEN_CREATE);
    bt.DumpFile(root, out, "dumped");
    // The output has to be closed before the text is read back from disk.
    vfsFileClose(out);
  }
  bt.CloseFile(root);
  std::string text = readFile("dump.c");
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // text begins with the line.
  EXPECT_EQ(text.rfind("/* THIS IS A GENERATED FILE. */\n", 0), 0u);
  size_t table = text.find("const unsigned char * const dumped[] = {");
  ASSERT_NE(table, std::string::npos);

  // The page arrays read back as the compiler would see them open again as
  // compiled-in data.
  std::vector<std::vector<unsigned char>> pages;
  // Each page is an array definition placed before the pointer table. The table's own brackets lie
  // after the position found above, so the condition ends the loop there.
  for (size_t at = text.find("[] = {"); at < table; at = text.find("[] = {", at + 1)) {
    std::vector<unsigned char> page;
    const char *p = text.c_str() + at + 6;
    // strtol reads one decimal number at a time. Where it finds none, at a comma for instance, it
    // leaves end at p, and the loop moves on one character until it meets the closing brace.
    while (*p != '}') {
      char *end = nullptr;
      long value = std::strtol(p, &end, 10);
      if (end == p) {
        p++;
        continue;
      }
      page.push_back((unsigned char)value);
      p = end;
    }
    pages.push_back(page);
  }
  ASSERT_GE(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), 44u);
  // A list of page pointers ended by null, as in the generated table. The pages vector owns the
  // bytes and is not changed from here on, so the pointers stay good for as long as the image is
  // open.
  std::vector<const unsigned char *> images;
  for (auto &page : pages) images.push_back(page.data());
  images.push_back(nullptr);
  vresource image = bt.OpenData(images.data());
  EXPECT_EQ(vresourceGetInteger(image, N("A")), 1);
  // Data opened from memory in this form can only be read, like a file opened with mode 1.
  EXPECT_EQ(failure([&] { vresourceSetInteger(image, N("A"), 2); }).second, "Resource file is not writable");
  bt.CloseFile(image);
}

TEST(BTreeResourceFiles, RecoversFromEachFailedAllocation) {
  expectRecoversFromEachFailedAllocationForked(
      [] {
        vresource root = bt.CreateScratch();
        vresourceSetInteger(root, N("I"), 1);
        vresourceSetString(root, N("S"), "s", 1);
        vresource a = vresourceCreateArray(root, N("A"), vresINTEGER, 2);
        vresourceSetElementInteger(a, 1, 300);
        // Storing 300 makes the array widen its elements, which brings the rewriting of a record
        // into the allocations tried. The body answers whether both values read back correctly.
        bool correct = vresourceGetInteger(root, N("I")) == 1 && vresourceGetElementInteger(a, 1) == 300;
        bt.CloseFile(root);
        return correct;
      },
      64);
}

// The hook is a plain function without an argument for the test's own data, so the calls are
// collected in a variable outside the test.
std::vector<std::pair<vresource, int>> hookCalls;
void recordHook(vresource root, int code) { hookCalls.emplace_back(root, code); }

TEST(BTreeResourceFiles, FileHookSeesEveryOpenAndClose) {
  // The hook gets code 0 when a file is created or opened and 1 when it is closed. Scratch files
  // are reported too, whether closed with CloseFile or CloseMemoryFile.
  vresourceFileHook = recordHook;
  vresource created = createFile("hook.res");
  vresource scratch = bt.CreateScratch();
  bt.CloseFile(created);
  vresource opened = openFile("hook.res", 1);
  bt.CloseMemoryFile(scratch);
  bt.CloseFile(opened);
  // Taken out before the comparison, so that files of later tests are not recorded.
  vresourceFileHook = nullptr;
  std::vector<std::pair<vresource, int>> expected = {{created, 0}, {scratch, 0}, {created, 1},
                                                     {opened, 0},  {scratch, 1}, {opened, 1}};
  EXPECT_EQ(hookCalls, expected);
}

TEST(BTreeResourceFiles, OpenFilesAreClosedAtProcessExit) {
  // The block runs in a child process that exits without closing the file. Nothing of its memory
  // reaches this process, so the 11 read below can only have come through the file, written by the
  // clean-up at exit.
  EXPECT_EXIT(
      {
        vresource root = createFile("exit.res");
        vresourceSetInteger(root, N("Kept"), 11);
        vmainExit(0);
      },
      testing::ExitedWithCode(0), "");
  vresource root = openFile("exit.res", 1);
  EXPECT_EQ(vresourceGetInteger(root, N("Kept")), 11);
  bt.CloseFile(root);
}

// A disk that fills up while a file is created or closed: whichever write,
// flush or sync fails first, the caller gets that one exception (naming the
// file), and the file is closed all the same.
TEST(BTreeResourceFiles, AFullDiskAtCreateOrCloseRaisesOnceAndClosesTheFile) {
  for (bool closing : {false, true}) {
    bool pastTheEnd = false;
    // Round n lets n - 1 storage calls succeed and fails those that follow. The rounds go on until
    // the operation finishes before the fault is reached: if a close makes 7 storage calls, round
    // 8 leaves the fault pending and ends the loop.
    for (int n = 1; !pastTheEnd; n++) {
      SCOPED_TRACE((closing ? "close, storage call " : "create, storage call ") + std::to_string(n));
      vresource root = 0;
      if (closing) {
        root = createFile("full.res");
        // Fifty strings give the close something to write, and so more storage calls that can
        // fail.
        for (int i = 0; i < 50; i++) vresourceSetString(root, N(("S" + std::to_string(i)).c_str()), "0123456789", 10);
      }
      platformTestFailNext("crtStorage", 100000, ENOSPC, n - 1);
      Reached got = reached([&] {
        if (closing) {
          bt.CloseFile(root);
        } else {
          root = createFile("full.res");
        }
      });
      // Whether the fault is still waiting must be asked before the faults are cleared.
      pastTheEnd = platformTestFaultPending("crtStorage");
      platformTestClearFaults();
      if (pastTheEnd) {
        EXPECT_EQ(got.cls, nullptr);
        // In the last round the create succeeded, so its file is open and has to be closed here;
        // in the failed rounds there is none.
        if (!closing) bt.CloseFile(root);
        break;
      }
      ASSERT_NE(got.cls, nullptr);
      EXPECT_TRUE(vexClassIsSubclass(got.cls, &vexFileSystemClass)) << got.message;
      EXPECT_NE(got.message.find("full.res"), std::string::npos) << got.message;
      EXPECT_EQ(got.records, 1) << "a second exception on the way";
      if (closing) {
        // The handle must no longer lead to a file, although the close raised. With the descriptor
        // count below, this shows that neither the resource layer nor the system still holds the
        // file.
        EXPECT_EQ(vresourceGetFile(root), nullptr) << "the file is still open";
      }
      EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
    }
  }
}

// The files still open at exit are each closed, also when the disk is full.
TEST(BTreeResourceFiles, TheExitCleanUpClosesEveryFileWhenTheDiskIsFull) {
  std::vector<vresource> roots;
  for (int i = 0; i < 3; i++) {
    roots.push_back(createFile(("exit" + std::to_string(i) + ".res").c_str()));
    vresourceSetInteger(roots.back(), N("Kept"), i);
    bt.FlushFile(roots.back());  // the close's first write then fails
  }
  // No call is let through first, and the fault lasts long enough to hit the closing of all three
  // files. A clean-up that stopped at the first exception would leave the others open.
  platformTestFailNext("crtStorage", 100000, ENOSPC);
  // Runs the exit clean-up inside this process, which lives on, so the handles and descriptors can
  // be examined afterwards.
  vmainRunAtExit();
  platformTestClearFaults();
  for (vresource root : roots) EXPECT_EQ(vresourceGetFile(root), nullptr);
  EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
}

TEST(BTreeResourceFiles, FileOfTheOtherByteOrderReadsAndWrites) {
  // Makes files created from now on use the other byte order. It is turned off right after the
  // close, so the opens below must learn the order from the file itself.
  _vbtreeSetCreateSwapped(1);
  vresource root = createFile("swapped.res");
  vresourceSetInteger(root, N("I"), -5);
  vresourceSetString(root, N("S"), "abc", 3);
  vresource array = vresourceCreateArray(root, N("A"), vresINTEGER, 3);
  vresourceSetElementInteger(array, 2, 70000);
  bt.CloseFile(root);
  _vbtreeSetCreateSwapped(0);

  root = openFile("swapped.res");
  EXPECT_EQ(vresourceGetInteger(root, N("I")), -5);
  vstr *text = nullptr;
  ASSERT_EQ(vresourceTestGetString(root, N("S"), &text), 1);
  EXPECT_STREQ(text, "abc");
  vstrDestroy(text);
  EXPECT_EQ(vresourceGetElementInteger(vresourceGet(root, N("A")), 2), 70000);
  // The write goes into an existing file of the other order, so this also checks that additions
  // follow the file's order and not the machine's.
  vresourceSetInteger(root, N("J"), 6);
  bt.CloseFile(root);
  root = openFile("swapped.res", 1);
  EXPECT_EQ(vresourceGetInteger(root, N("J")), 6);
  bt.CloseFile(root);
}

// ---- value operations of this format ------------------------------------------------------------

class BTreeResourceOps : public testing::Test {
 protected:
  void SetUp() override { root = createFile("ops.res"); }
  void TearDown() override {
    // A test that closes the file itself sets root to 0, or opens the file again into root, so
    // nothing is closed twice.
    if (root) bt.CloseFile(root);
  }
  vresource root = 0;
};

TEST_F(BTreeResourceOps, CreateGivesThisFormatsFreshValues) {
  vresourceCreate(root, N("T"), vresTAG);
  EXPECT_EQ(vresourceGetTag(root, N("T")), N("<none>"));
  vresourceCreate(root, N("C"), vresCHARACTER);
  EXPECT_EQ(vresourceGetCharacter(root, N("C")), 0);
  vresource text = vresourceCreate(root, N("S"), vresSTRING);
  EXPECT_EQ(vresourceGetSize(text), 0u);
  EXPECT_EQ(drain(vresourceGetScribe(text, nullptr)), "");
  // Create cannot make an array under a tag because it is given no element type or size;
  // vresourceCreateArray does that.
  EXPECT_EQ(failure([&] { vresourceCreate(root, N("A"), vresARRAY); }).second, "Unknown resource type");
  EXPECT_EQ(failure([&] { vresourceCreate(root, nullptr, vresINTEGER); }).second, "Cannot perform operation on root");
  // With a null tag an operation applies to the handle itself. Reading the root's type that way is
  // allowed, while creating or setting the root itself is refused.
  EXPECT_EQ(vresourceGetType(root, nullptr), vresDICTIONARY);
  EXPECT_EQ(vresourceCount(root), 3u) << "the refused creates left nothing behind";
}

TEST_F(BTreeResourceOps, MessagesOfTheValueOperations) {
  vresource dict = vresourceCreate(root, N("D"), vresDICTIONARY);
  vresourceSetInteger(dict, N("X"), 1);
  vresourceSetInteger(dict, N("Y"), 2);
  // The arrays have two elements and the dictionary two entries, so index 2 is the first one past
  // the end in each case below. The array of dictionaries gets no element records, so asking for
  // its element 0 fails even though the index is in range.
  vresource bools = vresourceCreateArray(root, N("B"), vresBOOLEAN, 2);
  vresource chars = vresourceCreateArray(root, N("C"), vresCHARACTER, 2);
  vresource ints = vresourceCreateArray(root, N("I"), vresINTEGER, 2);
  vresource dicts = vresourceCreateArray(root, N("DA"), vresDICTIONARY, 2);
  // Class and wording differ between operations that fail for much the same reason: index 2 is
  // "Malformed array" for booleans, a range error for characters and a plain argument error for
  // integers. Code that shares a check between them has to keep these differences.
  struct Case {
    const char *what;
    std::function<void()> body;
    const vexClass *cls;
    const char *message;
  } cases[] = {
      {"get absent", [&] { vresourceGetInteger(root, N("Nope")); }, &vexArgClass, "Non-existent resource"},
      {"get other type", [&] { vresourceGetScribe(dict, N("X")); }, &vexArgClass, "Non-existent resource"},
      {"nth at count", [&] { vresourceGetNth(dict, 2, nullptr); }, &vexArgRangeClass, "Illegal array index"},
      {"nth of array", [&] { vresourceGetNth(ints, 0, nullptr); }, &vexArgClass, "Not a dictionary"},
      {"rename onto existing", [&] { vresourceRenameTag(dict, N("X"), N("Y")); }, &vexArgRangeClass,
       "New tag already exists"},
      {"rename absent", [&] { vresourceRenameTag(dict, N("Z"), N("W")); }, &vexArgClass, "Old tag does not exist"},
      {"array size 0", [&] { vresourceSetArraySize(ints, 0); }, &vexArgClass, "Illegal array size"},
      {"boolean past end", [&] { vresourceGetElementBoolean(bools, 2); }, &vexArgClass, "Malformed array"},
      {"character past end", [&] { vresourceGetElementCharacter(chars, 2); }, &vexArgRangeClass, "Illegal array index"},
      {"integer past end", [&] { vresourceGetElementInteger(ints, 2); }, &vexArgClass, "Illegal array index"},
      {"integer of booleans", [&] { vresourceGetElementInteger(bools, 0); }, &vexArgClass, "Fell off end of world"},
      {"set wrong element type", [&] { vresourceSetElementFixed(ints, 0, 1); }, &vexArgClass, "Malformed array"},
      {"set past end", [&] { vresourceSetElementInteger(ints, 2, 1); }, &vexArgClass, "Illegal array index"},
      {"element without record", [&] { vresourceGetElement(dicts, 0); }, &vexArgClass, "Non-existent array resource"},
      {"count of scalar", [&] { vresourceCount(vresourceGet(dict, N("X"))); }, &vexArgClass,
       "Neither array nor dictionary"},
      {"element of root", [&] { vresourceGetElementInteger(root, 0); }, &vexArgClass,
       "Cannot perform operation on root"},
      {"element type of dict", [&] { vresourceGetElementType(dict); }, &vexArgClass, "Not an array"},
      {"size of integer", [&] { vresourceGetSize(vresourceGet(dict, N("X"))); }, &vexArgClass, "Unknown resource type"},
      {"remove root", [&] { vresourceRemove(root, nullptr); }, &vexArgClass, "Cannot perform operation on root"},
      {"set root itself", [&] { vresourceSetInteger(root, nullptr, 1); }, &vexArgClass,
       "Cannot perform operation on root"},
      {"closed file", [&] { vresourceGetInteger(5u << 24, N("X")); }, &vexArgClass, "Unknown type"},
  };
  for (const Case &c : cases) {
    auto [cls, message] = failure(c.body);
    EXPECT_EQ(cls, c.cls) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
  // The refused rename of X onto Y must have changed neither of them.
  EXPECT_EQ(vresourceGetInteger(dict, N("X")), 1);
  EXPECT_EQ(vresourceGetInteger(dict, N("Y")), 2);
}

TEST_F(BTreeResourceOps, ReadOnlyFileRefusesEveryChange) {
  vresource dict = vresourceCreate(root, N("D"), vresDICTIONARY);
  vresourceSetInteger(dict, N("X"), 1);
  vresource ints = vresourceCreateArray(root, N("I"), vresINTEGER, 2);
  bt.CloseFile(root);
  std::string before = readFile("ops.res");
  root = openFile("ops.res", 1);
  // The handles are fetched again because the file was closed and reopened in between.
  dict = vresourceGet(root, N("D"));
  ints = vresourceGet(root, N("I"));
  // Every way of changing a file, including a set through the handle itself and a flush with
  // nothing to write. All give the same message, so writability is checked before anything else
  // could fail.
  std::function<void()> changes[] = {
      [&] { vresourceSetInteger(dict, N("X"), 2); },
      [&] { vresourceSetInteger(dict, nullptr, 2); },
      [&] { vresourceCreate(dict, N("New"), vresINTEGER); },
      [&] { vresourceRemove(dict, N("X")); },
      [&] { vresourceRenameTag(dict, N("X"), N("Z")); },
      [&] { vresourceSetElementInteger(ints, 0, 5); },
      [&] { vresourceInsertElementInteger(ints, 0, 5); },
      [&] { vresourceRemoveArrayElement(ints, 0); },
      [&] { vresourceSetArraySize(ints, 5); },
      [&] { vresourceSetString(root, N("S"), "x", 1); },
      [&] { bt.FlushFile(root); },
  };
  for (auto &change : changes) EXPECT_EQ(failure(change).second, "Resource file is not writable");
  EXPECT_EQ(vresourceGetInteger(dict, N("X")), 1);
  bt.CloseFile(root);
  // Tells TearDown that the file is closed already; it has to be closed here so that its final
  // bytes can be compared.
  root = 0;
  EXPECT_EQ(readFile("ops.res"), before);
}

TEST_F(BTreeResourceOps, StringRangesLeaveRoomForATerminator) {
  vresourceSetString(root, N("S"), "abcdef", 6);
  // The maximum includes room for a terminator that is never written: 4 gives the three characters
  // "abc", while 1 and 0 give none. A start at the end (6) or beyond it (9) gives an empty result
  // and no exception.
  struct Case {
    uint32_t start, maximum;
    const char *expected;
  } cases[] = {{0, 4, "abc"}, {2, 100, "cdef"}, {6, 10, ""}, {9, 10, ""}, {0, 1, ""}, {0, 0, ""}};
  for (const Case &c : cases) {
    char buffer[16];
    // The filler shows how far the call wrote, since the character just after the counted ones
    // must still be '#'. The count starts at 99 so that it is seen to be set even for an empty
    // result.
    std::memset(buffer, '#', sizeof buffer);
    uint32_t count = 99;
    vresourceGetStringRange(root, N("S"), c.start, buffer, c.maximum, &count);
    EXPECT_EQ(std::string(buffer, count), c.expected) << c.start << "/" << c.maximum;
    EXPECT_EQ(buffer[count], '#') << "nothing written past the count";
  }
}

TEST_F(BTreeResourceOps, ArraysOfResourcesInsertRemoveAndResize) {
  vresource strings = vresourceCreateArray(root, N("S"), vresSTRING, 2);
  vresourceSetElementString(strings, 0, "zero", 4);
  vresourceSetElementString(strings, 1, "one", 3);
  // The contents go from zero, one to zero, half, one here, and to half, one after the first
  // element is removed. The handle of the inserted element is used with a null tag, since an
  // element has no tag of its own.
  vresource inserted = vresourceInsertElement(strings, 1, vresSTRING);
  vresourceSetString(inserted, nullptr, "half", 4);
  EXPECT_EQ(vresourceCount(strings), 3u);
  EXPECT_EQ(drain(vresourceGetElementScribe(strings, 1)), "half");
  EXPECT_EQ(vresourceGetParent(inserted), strings);
  vresourceRemoveArrayElement(strings, 0);
  EXPECT_EQ(drain(vresourceGetElementScribe(strings, 0)), "half");
  EXPECT_EQ(drain(vresourceGetElementScribe(strings, 1)), "one");
  vresourceSetArraySize(strings, 1);
  // Shrinking to 1 drops "one", and growing to 4 does not bring it back. The new elements have no
  // records yet, so reading element 3 raises.
  vresourceSetArraySize(strings, 4);
  EXPECT_EQ(vresourceCount(strings), 4u);
  EXPECT_EQ(failure([&] { vresourceGetElementScribe(strings, 3); }).second, "Missing array");

  vresource dicts = vresourceCreateArray(root, N("D"), vresDICTIONARY, 1);
  vresource first = vresourceCreateArrayElement(dicts, 0, vresDICTIONARY);
  vresourceSetInteger(first, N("X"), 1);
  EXPECT_EQ(vresourceGetElement(dicts, 0), first);
  // All three outputs start with junk, so the checks below show that they were set. For an array
  // element the tag must come back as null.
  uint32_t position = 99;
  vresource parent = 0;
  const vname *tag = N("junk");
  EXPECT_EQ(vresourceFindIndex(first, &parent, &tag, &position), 0u);
  EXPECT_EQ(parent, dicts);
  EXPECT_EQ(tag, nullptr);
  // An array inside an array is made in two steps: the element gets an empty record first, and
  // vresourceCreateArray with a null tag then gives that record its element type and size.
  vresource nested = vresourceCreateArrayElement(vresourceCreateArray(root, N("AA"), vresARRAY, 1), 0, vresARRAY);
  EXPECT_NE(nested, 0u) << "array elements get a record of their own";
  vresourceCreateArray(nested, nullptr, vresINTEGER, 2);
  EXPECT_EQ(vresourceCount(nested), 2u);
  bt.CloseFile(root);
  root = openFile("ops.res");
  EXPECT_EQ(vresourceGetInteger(vresourceGetElement(vresourceGet(root, N("D")), 0), N("X")), 1);
  vresourceRemove(root, N("D"));
  vresourceRemove(root, N("S"));
  vresourceRemove(root, N("AA"));
  bt.CloseFile(root);
  root = 0;
  int records = 0;
  // Only 4-byte record keys are counted, and the root's must be the one left. Tag names also stay
  // in the file, but their keys are longer.
  for (auto &[key, data] : entriesOf("ops.res"))
    if (key.size() == 11 && key.compare(0, 2, "00") == 0) records++;
  EXPECT_EQ(records, 1) << "removing arrays frees every element record";
}

TEST_F(BTreeResourceOps, GetArrayReturnsElementValues) {
  vresource bools = vresourceCreateArray(root, N("B"), vresBOOLEAN, 3);
  vresourceSetElementBoolean(bools, 0, 1);
  vresourceSetElementBoolean(bools, 2, 1);
  vresource ints = vresourceCreateArray(root, N("I"), vresINTEGER, 2);
  vresourceSetElementInteger(ints, 1, -7);
  uint32_t count = 0;
  uint32_t *words = vresourceGetArray(root, N("B"), &count);
  // This check is fatal because the next line reads three words, which a smaller count would not
  // cover.
  ASSERT_EQ(count, 3u);
  // Elements come back as one 32-bit word each, however tightly they are packed in the file. The
  // array belongs to the caller, who releases it with vmemFree.
  EXPECT_EQ(std::vector<uint32_t>(words, words + 3), (std::vector<uint32_t>{1, 0, 1}));
  vmemFree(words);
  ASSERT_EQ(vresourceTestGetArray(root, N("I"), &count, &words), 1);
  EXPECT_EQ((int32_t)words[1], -7);
  vmemFree(words);
  EXPECT_EQ(vresourceTestGetArray(root, N("Absent"), &count, &words), 0);
}

TEST_F(BTreeResourceOps, DictionaryOrderFollowsTagNumbersAndRenames) {
  vresource dict = vresourceCreate(root, N("D"), vresDICTIONARY);
  const char *names[] = {"Zeta", "Alpha", "Mid"};
  // Tag numbers are given out at first use, so the entries stand in the order Zeta, Alpha, Mid and
  // not by alphabet. Renaming Zeta puts the entry under the newer number of Omega, which moves it
  // from first to last.
  for (int i = 0; i < 3; i++) vresourceSetInteger(dict, N(names[i]), i);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(vresourceGetNthTag(dict, i), N(names[i]));
  vresourceRenameTag(dict, N("Zeta"), N("Omega"));
  EXPECT_EQ(vresourceCount(dict), 3u);
  EXPECT_EQ(vresourceGetNthTag(dict, 2), N("Omega")) << "a new tag number sorts last";
  EXPECT_EQ(vresourceGetInteger(dict, N("Omega")), 0);
  vresource parent = 0;
  const vname *tag = nullptr;
  EXPECT_EQ(vresourceFind(vresourceGet(dict, N("Mid")), &parent, &tag), N("Mid"));
  EXPECT_EQ(parent, dict);
  EXPECT_EQ(vresourceGetRoot(dict), root);
  // Any handle of a file will do to name the file; the ID picks the resource in it. An ID without
  // a record gives 0 and no exception.
  EXPECT_EQ(vresourceMakeHandle(dict, vresourceIDOf(dict)), dict);
  EXPECT_EQ(vresourceMakeHandle(dict, 999), 0u);
}

TEST_F(BTreeResourceOps, WalkingLargeDictionariesInterleaved) {
  // Enough entries for the tree to split into many pages.
  vresource a = vresourceCreate(root, N("A"), vresDICTIONARY);
  vresource b = vresourceCreate(root, N("B"), vresDICTIONARY);
  // Each name is used for the first time in this loop, so the tag numbers rise with i and entry i
  // is found at position i in both dictionaries.
  for (int i = 0; i < 400; i++) {
    std::string name = "Entry" + std::to_string(i);
    vresourceSetInteger(a, N(name.c_str()), i);
    vresourceSetString(b, N(name.c_str()), name.c_str(), (uint32_t)name.size());
  }
  for (int pass = 0; pass < 3; pass++) {  // writable, read-only, writable with changes
    for (uint32_t i = 0; i < 400; i++) {
      const vname *tag = nullptr;
      vresource entry = vresourceGetNth(a, i, &tag);
      EXPECT_EQ(std::string(tag), "Entry" + std::to_string(i));
      EXPECT_EQ(vresourceGetInteger(entry, nullptr), (int32_t)i);
      // Looking entries up by tag between the steps of the walk must not disturb the walk's next
      // step.
      EXPECT_EQ(vresourceGetInteger(a, tag), (int32_t)i);
      // Every seventh step reads the other dictionary from its end, position 399 at i = 0 and 392
      // at i = 7. A position remembered for one dictionary must not be used for the other.
      if (i % 7 == 0) {
        EXPECT_EQ(vresourceGetNthTag(b, 399 - i), N(("Entry" + std::to_string(399 - i)).c_str()));
      }
      // Stores the value already there, so the expected results stay the same while the file still
      // counts as changed in the middle of the walk.
      if (pass == 2 && i % 50 == 0) vresourceSetInteger(a, tag, (int32_t)i);  // a change between steps
    }
    bt.CloseFile(root);
    // The first pass runs on the file as created, the second on a read-only open and the third on
    // a writable one. The open after the last pass leaves a file for TearDown to close.
    root = openFile("ops.res", pass == 0 ? 1 : 2);  // the next pass's mode
    a = vresourceGet(root, N("A"));
    b = vresourceGet(root, N("B"));
  }
}

// Removing children by handle finds each one's tag among its parent's
// entries, which span several pages here, reading on only as far as it
// must and keeping what it read. Between removals by handle the dictionary
// changes in every other way; each time, the positions and tags FindIndex
// reports, the count and the order of the entries match a model.
TEST_F(BTreeResourceOps, RemovingChildrenByHandleAcrossPagesAndChanges) {
  vresource dict = vresourceCreate(root, N("D"), vresDICTIONARY);
  _vresBTreeFile *file = _vresBTreeFileOf(root);
  // The map is ordered by tag number, which is the order of the dictionary's entries, so a name's
  // place in the map is the position it must have in the file.
  std::map<uint32_t, std::string> model;  // tag number -> name
  auto add = [&](const std::string &name) {
    // The type goes by the length of the name: "Child5" has 6 characters and becomes a dictionary,
    // "Child10" has 7 and becomes a string. Removals thus meet both kinds.
    vresourceCreate(dict, N(name.c_str()), name.size() % 2 ? vresSTRING : vresDICTIONARY);
    model[_vresBTreeTagNumber(file, N(name.c_str()), 0)] = name;
  };
  auto byHandle = [&](const std::string &name) {
    // With a null tag the child itself is removed, so its entry has to be found among those of its
    // parent. The name keeps its tag number afterwards, which is why the next line can still look
    // it up.
    vresourceRemove(vresourceGet(dict, N(name.c_str())), nullptr);
    model.erase(_vresBTreeTagNumber(file, N(name.c_str()), 0));
  };
  auto child = [](int i) { return "Child" + std::to_string(i); };
  for (int i = 0; i < 300; i++) add(child(i));
  const Change changes[] = {
      {"every third child removed by handle from the front",
       [&] {
         for (int i = 0; i < 300; i += 3) byHandle(child(i));
       }},
      {"removed children made again and new ones added",
       [&] {
         // A child made again under its old name has its old tag number, so Child0 returns to the
         // front. The names from Child300 on are new and come last.
         for (int i = 0; i < 60; i += 3) add(child(i));
         for (int i = 300; i < 320; i++) add(child(i));
       }},
      {"a child renamed",
       [&] {
         vresourceRenameTag(dict, N("Child10"), N("Renamed"));
         model.erase(_vresBTreeTagNumber(file, N("Child10"), 0));
         model[_vresBTreeTagNumber(file, N("Renamed"), 0)] = "Renamed";
       }},
      {"children removed by tag",
       [&] {
         for (int i = 1; i < 300; i += 7) {
           // Some of these are gone already, Child78 for example, which the first change removed
           // and the second did not make again. Removing an absent tag must do nothing and raise
           // nothing.
           vresourceRemove(dict, N(child(i).c_str()));
           model.erase(_vresBTreeTagNumber(file, N(child(i).c_str()), 0));
         }
       }},
      {"the rest removed by handle from the back",
       [&] {
         while (!model.empty()) byHandle(std::prev(model.end())->second);
       }},
  };
  for (const Change &change : changes) {
    SCOPED_TRACE(change.what);
    change.body();
    ASSERT_EQ(vresourceCount(dict), model.size());
    uint32_t expected = 0;
    // Each child is checked both ways: from handle to position and tag, and from position to tag.
    for (const auto &[number, name] : model) {
      uint32_t position = 99999;
      vresource parent = 0;
      const vname *tag = nullptr;
      EXPECT_EQ(vresourceFindIndex(vresourceGet(dict, N(name.c_str())), &parent, &tag, &position), expected) << name;
      EXPECT_EQ(tag, N(name.c_str()));
      EXPECT_EQ(vresourceGetNthTag(dict, expected), N(name.c_str()));
      expected++;
    }
  }
}

// Dictionaries found by tag are remembered until the file changes. After
// every kind of change, each lookup answers as a search of the file's
// entries does: removals whose IDs are reused at once, a dictionary
// replaced by a value and the other way round, renames, removal by handle.
TEST_F(BTreeResourceOps, RememberedDictionariesAnswerAsTheEntriesAfterChanges) {
  const char *tags[] = {"A", "B", "C", "X", "Y", "Z", "A2"};
  _vresBTreeFile *file = _vresBTreeFileOf(root);
  // Every (parent, tag) pair of the first IDs, looked up through the
  // operations and searched among the entries, must agree.
  auto lookUpEverything = [&](const char *after) {
    SCOPED_TRACE(after);
    for (uint32_t parent = 0; parent < 16; parent++) {
      if (!_vresBTreeExists(file, parent)) continue;
      for (const char *name : tags) {
        // The number is 0 for a name the file does not know yet, and then no entry can exist. This
        // search comes before the lookup, because a lookup in a writable file can itself give the
        // name a number.
        uint32_t number = _vresBTreeTagNumber(file, N(name), 0), searched = 0;
        bool present = number && _vresBTreeGetEntry(file, parent, number, &searched);
        vresource found = 0;
        EXPECT_EQ(vresourceTestGet(_vresBTreeHandle(file, parent), N(name), &found), present ? 1 : 0)
            << parent << "/" << name;
        if (present) {
          EXPECT_EQ(vresourceIDOf(found), searched) << parent << "/" << name;
        }
      }
    }
  };
  auto dictionary = [&](vresource parent, const char *name) { return vresourceCreate(parent, N(name), vresDICTIONARY); };
  // Builds A with X and Y inside, Z inside that X, and B with an X of its own. The same tag under
  // two parents makes sure that a remembered answer depends on the parent as well as on the tag.
  vresource a = dictionary(root, "A");
  dictionary(dictionary(a, "X"), "Z");
  dictionary(a, "Y");
  dictionary(dictionary(root, "B"), "X");
  vresourceSetInteger(root, N("C"), 3);
  lookUpEverything("building");
  // Without this check the test would also pass if nothing were ever remembered, and it would then
  // prove nothing.
  EXPECT_NE(file->links, nullptr) << "lookups were remembered";
  const Change changes[] = {
      {"a dictionary removed and its ID given to a new one",
       [&] {
         // A's X has ID 2, which becomes free and is the smallest, so the new Y under B gets it.
         // An answer still remembered for X under A would now lead to B's Y.
         vresourceRemove(vresourceGet(root, N("A")), N("X"));
         dictionary(vresourceGet(root, N("B")), "Y");
       }},
      {"a dictionary replaced by an integer", [&] { vresourceSetInteger(root, N("B"), 5); }},
      {"an integer replaced by a dictionary", [&] { dictionary(dictionary(root, "C"), "Z"); }},
      {"a tag renamed", [&] { vresourceRenameTag(root, N("A"), N("A2")); }},
      {"a dictionary removed by its handle",
       [&] { vresourceRemove(vresourceGet(vresourceGet(root, N("C")), N("Z")), nullptr); }},
      {"a dictionary given a value of its own", [&] { vresourceSetInteger(vresourceGet(root, N("A2")), nullptr, 1); }},
  };
  for (const Change &change : changes) {
    // The pairs are looked up after every change, so each change starts with the answers of the
    // round before it already remembered.
    change.body();
    lookUpEverything(change.what);
  }
}

// ---- stored forms this format only reads -----------------------------------------------------

TEST(BTreeResourceReading, MacRomanAndWideStringsAndCharacters) {
  // Wide characters are stored as 16-bit units in the file's byte order, here the machine's, so
  // they are copied straight from memory. The record headers around them are always most
  // significant byte first.
  uint16_t wide[] = {0x00E9, 'x', 0};
  std::string wideBytes(reinterpret_cast<const char *>(wide), sizeof wide);
  // The low byte of a record's first word gives the stored form: 0x1B and 0x1C are the Mac and
  // wide strings, 0x1D and 0x1E the characters with their value in the bits above. Mac Roman 0x8E
  // is e with an acute accent, which reads back as 0xE9.
  writeRawFile("legacy.res", {
                                 {std::string(1, '\0'), params(5, 5)},
                                 {recordKey(0), be32(0x411) + be32(0)},
                                 {tagKey(1), nameData("Mac")},
                                 {tagKey(2), nameData("Wide")},
                                 {tagKey(3), nameData("MacChar")},
                                 {tagKey(4), nameData("WideChar")},
                                 {entryKey(0, 1), be32(1)},
                                 {entryKey(0, 2), be32(2)},
                                 {entryKey(0, 3), be32(3)},
                                 {entryKey(0, 4), be32(4)},
                                 {recordKey(1), be32(0x1B) + be32(0) +
                                                    std::string("\x8E"
                                                                "a\0",
                                                                3)},
                                 {recordKey(2), be32(0x1C) + be32(0) + wideBytes},
                                 {recordKey(3), be32(0x8E1D) + be32(0)},
                                 {recordKey(4), be32(0xE91E) + be32(0)},
                             });
  vresource root = openFile("legacy.res", 1);
  EXPECT_EQ(vresourceGetType(root, N("Mac")), vresSTRING);
  EXPECT_EQ(drain(vresourceGetScribe(root, N("Mac"))),
            "\xE9"
            "a");
  EXPECT_EQ(drain(vresourceGetScribe(root, N("Wide"))), "\xE9x");
  vresource wideString = vresourceGet(root, N("Wide"));
  // The two characters take 2 bytes each; the terminating zero is not counted.
  EXPECT_EQ(vresourceGetSize(wideString), 4u) << "bytes";
  EXPECT_EQ(vresourceGetStringLength(wideString), 2u) << "characters";
  EXPECT_EQ(vresourceGetType(root, N("MacChar")), vresCHARACTER);
  EXPECT_EQ(vresourceGetCharacter(root, N("MacChar")), 0xE9);
  EXPECT_EQ(vresourceGetCharacter(root, N("WideChar")), 0xE9);
  bt.CloseFile(root);
}

// ---- hostile files ---------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> withRoot(std::vector<std::pair<std::string, std::string>> more,
                                                          uint32_t rootCount = 1) {
  // The common part of the damaged files: a root whose entry "A" names ID 1. The caller supplies
  // that record and anything below it. The next ID is 10, so a case can use IDs up to 9.
  std::vector<std::pair<std::string, std::string>> entries = {
      {std::string(1, '\0'), params(2, 10)},
      {recordKey(0), be32(0x11 | rootCount << 8) + be32(0)},
      {tagKey(1), nameData("A")},
      {entryKey(0, 1), be32(1)},
  };
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

TEST(BTreeResourceHostile, DamagedRecordsRaiseClearly) {
  // The files open without complaint, and the damage shows only when the walk reaches it. In
  // "elements beyond record" the header promises 255 elements of 8 bits while 4 bytes follow, so
  // element 200 lies outside. In "self in array" the single element byte is 1, the ID of the array
  // itself.
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> entries;
    // The two cycle messages come from different operations. Removal follows entries downwards and
    // notices an ID it has met already. Reading compares each child's parent word with the
    // dictionary it was found in, and so stops before it can go round.
    std::function<void(vresource)> walk;
    const char *message;
  } cases[] = {
      {"width 3", withRoot({{recordKey(1), be32(0x212) + be32(0) + be32(0x34) + be32(0)}}),
       [](vresource root) { vresourceGetElementInteger(vresourceGet(root, N("A")), 0); },
       "Damaged array record (element width not 1, 2, 4, 8, 16 or 32)"},
      {"elements beyond record", withRoot({{recordKey(1), be32(0xFF12) + be32(0) + be32(0x84) + be32(0)}}),
       [](vresource root) { vresourceGetElementInteger(vresourceGet(root, N("A")), 200); },
       "Damaged array record (elements beyond its end)"},
      {"short record", withRoot({{recordKey(1), std::string("\0\0\x05", 3)}}),
       [](vresource root) { vresourceGetInteger(root, N("A")); }, "Damaged resource record (shorter than 8 bytes)"},
      {"count beyond entries", withRoot({{recordKey(1), be32(0x511) + be32(0)}}),
       [](vresource root) { vresourceGetNth(vresourceGet(root, N("A")), 3, nullptr); },
       "Damaged dictionary (fewer entries than its count)"},
      {"unknown tag number",
       withRoot(
           {{recordKey(1), be32(0x111) + be32(0)}, {entryKey(1, 9), be32(2)}, {recordKey(2), be32(0x514) + be32(1)}}),
       [](vresource root) { vresourceGetNth(vresourceGet(root, N("A")), 0, nullptr); }, "Illegal interned tag number"},
      {"cycle",
       withRoot({{recordKey(1), be32(0x111) + be32(2)},
                 {entryKey(1, 1), be32(2)},
                 {recordKey(2), be32(0x111) + be32(1)},
                 {entryKey(2, 1), be32(1)}}),
       [](vresource root) { vresourceRemove(root, N("A")); }, "Cycle in resource tree"},
      {"child naming another parent", withRoot({{recordKey(1), be32(0x111) + be32(5)}}),
       [](vresource root) { vresourceGet(root, N("A")); }, "Damaged resource tree (a child does not name its parent)"},
      {"root as a child", withRoot({{recordKey(1), be32(0x111) + be32(0)}, {entryKey(1, 1), be32(0)}}),
       [](vresource root) { vresourceGetNth(vresourceGet(root, N("A")), 0, nullptr); },
       "Damaged resource tree (a child does not name its parent)"},
      {"cycle reached by a walk",
       withRoot({{recordKey(1), be32(0x111) + be32(0)},
                 {entryKey(1, 1), be32(2)},
                 {recordKey(2), be32(0x111) + be32(3)},
                 {recordKey(3), be32(0x111) + be32(2)},
                 {entryKey(2, 1), be32(3)},
                 {entryKey(3, 1), be32(2)}}),
       [](vresource root) { vresourceGetNth(vresourceGet(root, N("A")), 0, nullptr); },
       "Damaged resource tree (a child does not name its parent)"},
      {"self in array", withRoot({{recordKey(1), be32(0x112) + be32(0) + be32(0x81) + std::string("\x01", 1)}}),
       [](vresource root) { vresourceRemove(root, N("A")); }, "Cycle in resource tree"},
  };
  for (const Case &c : cases) {
    writeRawFile("hostile.res", c.entries);
    // Opened for writing because some of the walks remove things.
    vresource root = openFile("hostile.res");
    auto [cls, message] = failure([&] { c.walk(root); });
    EXPECT_EQ(cls, &vexArgClass) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    // The close stands outside the checked part, so it must succeed after the raise as well.
    bt.CloseFile(root);
  }
}

// An array element naming a record of someone else (a damaged file) is not
// the element's: dropping or replacing the element leaves that record alone.
TEST(BTreeResourceHostile, ElementsNamingAnotherResourceLeaveItAlone) {
  struct Case {
    const char *what;
    int elementType;
    std::function<void(vresource)> change;
  } cases[] = {
      {"remove element", vresSTRING, [](vresource a) { vresourceRemoveArrayElement(a, 0); }},
      {"replace string element", vresSTRING, [](vresource a) { vresourceSetElementString(a, 0, "new", 3); }},
      {"replace opaque element", vresOPAQUE, [](vresource a) { vresourceSetElementOpaque(a, 0, "new", 3); }},
      {"shrink array", vresSTRING, [](vresource a) { vresourceSetArraySize(a, 1); }},
      {"new dictionary element", vresDICTIONARY,
       [](vresource a) { vresourceCreateArrayElement(a, 0, vresDICTIONARY); }},
  };
  // ID 1 is an integer whose record names the root as its parent, not the array with ID 2. That
  // word is what shows that the array's first element byte points at something the array does not
  // own.
  for (const Case &c : cases) {
    // Root {A: integer 5 (ID 1), S: array (ID 2) of two elements, the first naming ID 1}.
    writeRawFile("foreign.res",
                 {{std::string(1, '\0'), params(3, 10)},
                  {recordKey(0), be32(0x211) + be32(0)},
                  {tagKey(1), nameData("A")},
                  {tagKey(2), nameData("S")},
                  {entryKey(0, 1), be32(1)},
                  {entryKey(0, 2), be32(2)},
                  {recordKey(1), be32(0x514) + be32(0)},
                  {recordKey(2), be32(0x212) + be32(0) + be32(0x80 | (uint32_t)c.elementType) +
                                     std::string("\x01\0", 2)}});
    vresource root = openFile("foreign.res");
    auto [cls, message] = failure([&] { c.change(vresourceGet(root, N("S"))); });
    EXPECT_EQ(cls, nullptr) << c.what << ": " << message;
    // The integer must keep its value, although each change drops or replaces the element naming
    // it.
    EXPECT_EQ(vresourceGetInteger(root, N("A")), 5) << c.what;
    bt.CloseFile(root);
  }
}

// Runs `body` on a thread with a small stack (256 KB).
void onSmallStack(const std::function<void()> &body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create needs.
  // The body is passed by address, which is sound because the join below waits for the thread
  // before this function returns.
  auto run = [](void *argument) -> void * {
    (*static_cast<const std::function<void()> *>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()> *>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Freeing a tree walks it without recursing: a damaged file nesting
// dictionaries thousands deep is removed without exhausting the stack.
TEST(BTreeResourceHostile, DeeplyNestedTreeIsRemoved) {
  // The 256 KB of the small stack come to about 65 bytes for each of the 4000 levels, too little
  // for a call frame on every level.
  const uint32_t depth = 4000;
  std::vector<std::pair<std::string, std::string>> entries = {{std::string(1, '\0'), params(2, depth + 1)},
                                                              {recordKey(0), be32(0x111) + be32(0)},
                                                              {tagKey(1), nameData("A")},
                                                              {entryKey(0, 1), be32(1)}};
  for (uint32_t id = 1; id <= depth; id++) {
    // Builds one chain: each dictionary holds a single entry under tag 1 naming the next ID, and
    // names the ID before it as its parent. The last has a count of 0 and no entry.
    entries.push_back({recordKey(id), be32(id < depth ? 0x111 : 0x11) + be32(id - 1)});
    if (id < depth) entries.push_back({entryKey(id, 1), be32(id + 1)});
  }
  writeRawFile("deep.res", entries);
  vresource root = openFile("deep.res");
  std::string message;
  // The exception, if there is one, is caught on the thread where it is raised, and only its
  // message comes back.
  onSmallStack([&] { message = failure([&] { vresourceRemove(root, N("A")); }).second; });
  EXPECT_EQ(message, "");
  EXPECT_EQ(vresourceCount(root), 0u);
  bt.CloseFile(root);
  EXPECT_EQ(entriesOf("deep.res").size(), 3u) << "parameters, root and the tag name";
}

// Reads everything below h that can be read, whatever raises on the way.
// What an operation on a damaged file raised, or null. A raise must be of
// the classes the resource operations raise for damage and misuse (Arg,
// Module, Return) and say what is wrong.
template <class Body>
const vexClass *damageRaised(Body body) {
  auto [cls, message] = raisedWithMessage(body);
  if (cls) {
    EXPECT_TRUE(vexClassIsSubclass(cls, &vexArgClass) || vexClassIsSubclass(cls, &vexModuleClass) ||
                vexClassIsSubclass(cls, &vexReturnClass))
        << message;
    EXPECT_FALSE(message.empty());
  }
  return cls;
}

void walkAll(vresource h, int depth) {
  // A damaged file can lead back to a resource already visited, so the depth is limited to make
  // the walk end.
  if (depth > 40) return;
  // If reading the type raises, it stays -1 and the resource is treated as a single value by the
  // last branch.
  int type = -1;
  damageRaised([&] { type = vresourceGetType(h, nullptr); });
  uint32_t count = 0;
  // A damaged count can be as large as 24 bits allow, so at most 64 children are tried.
  damageRaised([&] { count = std::min<uint32_t>(vresourceCount(h), 64); });
  if (type == vresDICTIONARY) {
    for (uint32_t i = 0; i < count; i++) {
      vresource child = 0;
      damageRaised([&] { child = vresourceGetNth(h, i, nullptr); });
      if (child) walkAll(child, depth + 1);
    }
  } else if (type == vresARRAY) {
    int element = -1;
    damageRaised([&] { element = vresourceGetElementType(h); });
    for (uint32_t i = 0; i < count; i++) {
      vresource child = 0;
      damageRaised([&] { child = vresourceGetElement(h, i); });
      if (child && (element == vresDICTIONARY || element == vresARRAY || element == vresOPAQUE))
        walkAll(child, depth + 1);
      // Each element is read as every kind of value, whatever its declared type. A wrong kind has
      // to end in a proper exception, never in a read outside the record.
      damageRaised([&] { vresourceGetElementTag(h, i); });
      damageRaised([&] { vresourceGetElementFloat(h, i); });
      damageRaised([&] { vresourceGetElementBoolean(h, i); });
      damageRaised([&] { vresourceGetElementCharacter(h, i); });
      damageRaised([&] { drain(vresourceGetElementScribe(h, i)); });
      damageRaised([&] {
        void *bytes = nullptr;
        uint32_t n = 0;
        vresourceGetElementOpaque(h, i, 1, &bytes, 8, &n);
        vmemFree(bytes);
      });
    }
    damageRaised([&] {
      uint32_t n = 0;
      vmemFree(vresourceGetArray(h, nullptr, &n));
    });
  } else {
    damageRaised([&] { vresourceGetTag(h, nullptr); });
    damageRaised([&] { vresourceGetFloat(h, nullptr); });
    damageRaised([&] { drain(vresourceGetScribe(h, nullptr)); });
    damageRaised([&] { vresourceGetSize(h); });
    damageRaised([&] { vresourceGetStringLength(h); });
    damageRaised([&] {
      uint32_t n = 0;
      vmemFree(vresourceGetOpaque(h, nullptr, &n));
    });
  }
  damageRaised([&] { vresourceGetParent(h); });
}

TEST(BTreeResourceHostile, MutatedRecordsAreReadAndRemovedSafely) {
  // A file with every kind of record, its entries taken apart.
  vresource root = createFile("sample.res");
  vresourceSetTag(root, N("Tag"), N("Value"));
  vresourceSetInteger(root, N("Int"), -2);
  vresourceSetString(root, N("String"), "text", 4);
  vresourceSetOpaque(root, N("Opaque"), "bytes", 5);
  vresource dict = vresourceCreate(root, N("Dict"), vresDICTIONARY);
  vresourceSetCharacter(dict, N("Char"), 'c');
  vresource ints = vresourceCreateArray(dict, N("Ints"), vresINTEGER, 9);
  vresourceSetElementInteger(ints, 4, 300);
  vresource strings = vresourceCreateArray(root, N("Strings"), vresSTRING, 2);
  vresourceSetElementString(strings, 1, "s", 1);
  vresource dicts = vresourceCreateArray(root, N("Dicts"), vresDICTIONARY, 2);
  // The second element of this array is left without a record, so the sample includes an empty
  // slot.
  vresourceSetBoolean(vresourceCreateArrayElement(dicts, 0, vresDICTIONARY), N("B"), 1);
  bt.CloseFile(root);
  std::vector<std::pair<std::string, std::string>> entries;
  {
    vbtree *tree = vbtreeOpen(Path("sample.res").path, vbtreeREAD_ONLY, nullptr);
    const unsigned char *key, *data;
    long keyLength, dataLength;
    for (int op = vbtreeSTEP_FIRST; vbtreeStep(tree, &key, &keyLength, &data, &dataLength, op); op = vbtreeSTEP_NEXT)
      entries.emplace_back(std::string((const char *)key, keyLength), std::string((const char *)data, dataLength));
    vbtreeClose(tree);
  }
  // A fixed seed gives the same mutations on every run, so a failing round can be repeated.
  uint32_t seed = 12345;
  // The low bits of such a generator repeat after few steps, so the lowest eight are dropped
  // before a remainder is taken.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 150; round++) {
    auto mutated = entries;
    // One to three changes a round, about one in eight of them to a key and the others to data. A
    // change either cuts the bytes to a shorter length or overwrites a single byte, often with
    // 0xFF to reach extreme counts and IDs.
    for (int k = 0, changes = 1 + (int)(next() % 3); k < changes; k++) {
      auto &entry = mutated[next() % mutated.size()];
      std::string &bytes = next() % 8 == 0 ? entry.first : entry.second;
      // An earlier change in the same round may have cut these bytes to nothing, and the
      // remainders below would then divide by zero.
      if (bytes.empty()) continue;
      if (next() % 5 == 0)
        bytes.resize(next() % bytes.size());
      else
        bytes[next() % bytes.size()] = (char)(next() % 4 == 0 ? 0xFF : next());
    }
    writeRawFile("mutated.res", mutated);
    vresource file = 0;
    // Refusing the damaged file is a correct result as well, and damageRaised has already checked
    // the kind of exception; the round ends there.
    if (damageRaised([&] { file = openFile("mutated.res"); })) continue;
    walkAll(file, 0);
    // Entries of the root removed one after the other are gone, also after
    // the file is closed and opened again.
    std::vector<const vname *> removed;
    for (int i = 0; i < 8; i++) {
      const vname *tag = nullptr;
      // Takes whatever entry is first now. If its tag cannot be read, the loop stops, since the
      // same entry would be met again. A failed removal only skips the check, because the entry
      // may then rightly still be there.
      if (damageRaised([&] { tag = vresourceGetNthTag(file, 0); }) || !tag) break;
      if (damageRaised([&] { vresourceRemove(file, tag); })) continue;
      removed.push_back(tag);
      vresource left = 0;
      // Starts at -1 so that a lookup that raises counts as not found; only a clear 1 means that
      // the entry survived its removal.
      int present = -1;
      damageRaised([&] { present = vresourceTestGet(file, tag, &left); });
      EXPECT_NE(present, 1) << "a removed entry is still there";
    }
    if (damageRaised([&] { bt.CloseFile(file); })) continue;
    // A file closed without a raise is never refused as not properly closed.
    vresource again = 0;
    // The second open is read-only, so what it shows is what the close wrote.
    if (damageRaised([&] { again = openFile("mutated.res", 1); })) continue;
    for (const vname *tag : removed) {
      vresource left = 0;
      int present = -1;
      damageRaised([&] { present = vresourceTestGet(again, tag, &left); });
      EXPECT_NE(present, 1) << "a removed entry came back";
    }
    bt.CloseFile(again);
  }
}

}  // namespace
