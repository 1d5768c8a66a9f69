// The common contract of the resource operations, run over both formats:
// every value type set, read, replaced and removed; nested dictionaries and
// arrays; entry order, renames, navigation; array insert, remove and
// resize; scraps; close and reopen; trees copied between the formats.
//
// Where the formats deliberately differ, the difference is a row of the one
// table kFormatDifferences below, with what each format does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "resource/btree/vresscrap.h"
#include "resource/tests/support/resource_test.h"
#include "resource/tests/support/tree_text.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfsfile.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"
#include "runtime/vstr.h"

namespace {

using restest::N;
using restest::Path;
using restest::treeText;

// Anything but the chunk constant reads as "BTree". The answer doubles as the test name suffix at
// the bottom of the file, so it has to stay a plain alphanumeric word.
const char *formatName(int format) { return format == vresourceFORMAT_CHUNK ? "Chunk" : "BTree"; }

// What `body` raised, as "raise: <message>", or what it answered.
std::string outcome(const std::function<std::string()> &body) {
  // Stays empty when `body` raises before returning, which is why the message and not `answer` is
  // used in that case.
  std::string answer;
  auto [cls, message] = raisedWithMessage([&] { answer = body(); });
  // A null class means nothing was raised. The "raise: " prefix is part of the expected texts in
  // the difference table, so changing it here means changing those rows too.
  return cls ? "raise: " + message : answer;
}

// A tree with every value type, nested three levels, arrays of scalars,
// strings and dictionaries.
void buildSample(vresource root) {
  // The root ends up with 12 entries: the eight single values from Tag to Opaque, then Level1,
  // Bools, Strings and Dicts. The navigation test counts on that number, and the test-get test on
  // the values, so a change here has to be carried over to both.
  vresourceSetTag(root, N("Tag"), N("Value"));
  vresourceSetInteger(root, N("Int"), -123456789);
  // 0x18000 is 98304, the text the test-get test expects for this entry.
  vresourceSetFixed(root, N("Fixed"), 0x18000);
  vresourceSetFloat(root, N("Float"), 2.5);
  vresourceSetString(root, N("String"), "text", 4);
  vresourceSetCharacter(root, N("Char"), 'z');
  vresourceSetBoolean(root, N("Bool"), 1);
  // The first byte is zero, so code that took the bytes for a C string would store nothing; the
  // length of 3 has to be carried along.
  vresourceSetOpaque(root, N("Opaque"), "\0\1\2", 3);
  vresource level1 = vresourceCreate(root, N("Level1"), vresDICTIONARY);
  vresource level2 = vresourceCreate(level1, N("Level2"), vresDICTIONARY);
  vresource level3 = vresourceCreate(level2, N("Level3"), vresDICTIONARY);
  vresourceSetInteger(level3, N("Deep"), 3);
  vresource ints = vresourceCreateArray(level1, N("Ints"), vresINTEGER, 3);
  // Element 1 is left unset on purpose of coverage: the tree text then also includes a slot that
  // holds whatever a new integer array starts with. 70000 does not fit in 16 bits.
  vresourceSetElementInteger(ints, 0, 5);
  vresourceSetElementInteger(ints, 2, 70000);
  vresource bools = vresourceCreateArray(root, N("Bools"), vresBOOLEAN, 3);
  vresourceSetElementBoolean(bools, 1, 1);
  vresource strings = vresourceCreateArray(root, N("Strings"), vresSTRING, 2);
  vresourceSetElementString(strings, 0, "first", 5);
  vresourceSetElementString(strings, 1, "second", 6);
  vresource dicts = vresourceCreateArray(root, N("Dicts"), vresDICTIONARY, 2);
  for (uint32_t i = 0; i < 2; i++) {
    // The element has to be created before it can be filled: in the b-tree format, fetching a
    // fresh dictionary element raises, as a row of the difference table shows.
    vresource element = vresourceCreateArrayElement(dicts, i, vresDICTIONARY);
    vresourceSetInteger(element, N("Index"), (int32_t)i);
  }
}

// Runs each test once per format. The parameter is a vresourceFORMAT_ value; SetUp turns it into
// the library's default format and creates contract.res, and the tests work on `root`, which has
// to be either an open file or 0 whenever control returns to TearDown.
class ResourceContract : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The setter takes flags, not the format number: the chunk flag selects the chunk format and 0
    // the b-tree one. It answers the previous setting, kept for TearDown.
    oldFormat = vresourceSetDefaultFormat(GetParam() == vresourceFORMAT_CHUNK ? vresourceFLAG_CHUNK : 0);
    root = vresourceCreateFile(Path("contract.res").path, 0600);
  }
  void TearDown() override {
    // Zero when a reopen or a create raised after the old file was closed; there is nothing to
    // close then.
    if (root) vresourceCloseFile(root);
    // The default format is shared by the whole process, so leaving it changed would leak into
    // tests outside this fixture.
    vresourceSetDefaultFormat(oldFormat);
  }
  // Closes contract.res and opens it again, so that what is read afterwards comes from the file.
  // Handles taken before the call belong to the closed file and must be fetched again from the new
  // root.
  vresource reopen(int mode = vfsOPEN_READ_WRITE) {
    vresourceCloseFile(root);
    // Cleared before the open: if that raises, TearDown would otherwise close the same file a
    // second time.
    root = 0;
    root = vresourceOpenFile(Path("contract.res").path, mode);
    return root;
  }
  bool chunk() const { return GetParam() == vresourceFORMAT_CHUNK; }

  // A flags value as vresourceSetDefaultFormat takes it, not a vresourceFORMAT_ number.
  uint32_t oldFormat = 0;
  vresource root = 0;
};

// Takes the eight value types through one life cycle in a single file: set, replace by the same
// type, reopen, replace by an integer, remove. The entry counts at the stages show that replacing
// adds no entry and removing leaves none behind.
TEST_P(ResourceContract, EveryValueTypeIsSetReadReplacedAndRemoved) {
  EXPECT_EQ(vresourceFormatOf(root), GetParam());
  EXPECT_EQ(vresourceGetType(root, nullptr), vresDICTIONARY);
  EXPECT_EQ(vresourceCount(root), 0u);
  // One row per type, with the stored value read back as text so that the rows can share one loop.
  // The second values probe edges: -70000 needs more than 16 bits, the string grows from 5 to 300
  // characters and arrives through a scribe, 0xE9 must come back as 233 and not as a negative
  // char, and the opaque value shrinks to no bytes.
  struct Case {
    const char *tag;
    vresourceType type;
    std::function<void(vresource, const vname *)> set, replace;
    std::function<std::string(vresource, const vname *)> read;
    std::string first, second;
  } cases[] = {
      {"Tag", vresTAG, [](vresource h, const vname *t) { vresourceSetTag(h, t, N("One")); },
       [](vresource h, const vname *t) { vresourceSetTag(h, t, N("Two")); },
       [](vresource h, const vname *t) { return std::string(vresourceGetTag(h, t)); }, "One", "Two"},
      {"Int", vresINTEGER, [](vresource h, const vname *t) { vresourceSetInteger(h, t, 1); },
       [](vresource h, const vname *t) { vresourceSetInteger(h, t, -70000); },
       [](vresource h, const vname *t) { return std::to_string(vresourceGetInteger(h, t)); }, "1", "-70000"},
      {"Fixed", vresFIXED, [](vresource h, const vname *t) { vresourceSetFixed(h, t, 0x10000); },
       [](vresource h, const vname *t) { vresourceSetFixed(h, t, -0x8000); },
       [](vresource h, const vname *t) { return std::to_string(vresourceGetFixed(h, t)); }, "65536", "-32768"},
      {"Float", vresFLOAT, [](vresource h, const vname *t) { vresourceSetFloat(h, t, 0.5); },
       [](vresource h, const vname *t) { vresourceSetFloat(h, t, -1e10); },
       [](vresource h, const vname *t) { return std::to_string(vresourceGetFloat(h, t)); }, std::to_string(0.5),
       std::to_string((double)-1e10f)},
      {"String", vresSTRING, [](vresource h, const vname *t) { vresourceSetString(h, t, "short", 5); },
       [](vresource h, const vname *t) { vresourceSetScribe(h, t, vscribeRepeat('x', 300)); },
       [](vresource h, const vname *t) { return drain(vresourceGetScribe(h, t)); }, "short", std::string(300, 'x')},
      {"Char", vresCHARACTER, [](vresource h, const vname *t) { vresourceSetCharacter(h, t, 'a'); },
       [](vresource h, const vname *t) { vresourceSetCharacter(h, t, 0xE9); },
       [](vresource h, const vname *t) { return std::to_string(vresourceGetCharacter(h, t)); }, "97", "233"},
      {"Bool", vresBOOLEAN, [](vresource h, const vname *t) { vresourceSetBoolean(h, t, 1); },
       [](vresource h, const vname *t) { vresourceSetBoolean(h, t, 0); },
       [](vresource h, const vname *t) { return std::to_string(vresourceGetBoolean(h, t)); }, "1", "0"},
      {"Opaque", vresOPAQUE, [](vresource h, const vname *t) { vresourceSetOpaque(h, t, "ab\0c", 4); },
       [](vresource h, const vname *t) { vresourceSetOpaque(h, t, "", 0); },
       [](vresource h, const vname *t) {
         // A marker length that no row stores. If the call answers a null pointer, the text is
         // built with length 0, so a null answer and an empty one both read as "".
         uint32_t length = 99;
         void *bytes = vresourceGetOpaque(h, t, &length);
         std::string text(static_cast<char *>(bytes), bytes ? length : 0);
         // The bytes belong to the caller and are freed once copied into the string.
         vmemFree(bytes);
         return text;
       },
       std::string("ab\0c", 4), ""},
  };
  for (const Case &c : cases) {
    const vname *tag = N(c.tag);
    c.set(root, tag);
    EXPECT_EQ(vresourceGetType(root, tag), c.type) << c.tag;
    EXPECT_EQ(c.read(root, tag), c.first) << c.tag;
    c.replace(root, tag);
    EXPECT_EQ(c.read(root, tag), c.second) << c.tag;
  }
  // Eight rows with eight different tags, each set twice, make eight entries; a higher count would
  // mean that a replace had added a duplicate.
  EXPECT_EQ(vresourceCount(root), 8u);
  reopen();
  // `root` is read from the fixture again here, as reopen() has changed it.
  for (const Case &c : cases) EXPECT_EQ(c.read(root, N(c.tag)), c.second) << c.tag << " after reopening";
  // Another type replaces the value, a remove drops it.
  for (const Case &c : cases) {
    // For the Int row this replaces a value by one of the same type; for the other seven it
    // changes the type of an existing entry.
    vresourceSetInteger(root, N(c.tag), 42);
    EXPECT_EQ(vresourceGetInteger(root, N(c.tag)), 42) << c.tag;
    vresourceRemove(root, N(c.tag));
    EXPECT_EQ(vresourceTestGet(root, N(c.tag), nullptr), 0) << c.tag;
  }
  EXPECT_EQ(vresourceCount(root), 0u);
  // An untyped entry keeps its handle when it takes its first value.
  vresource made = vresourceMake(root, N("Made"));
  // Written through the parent and the tag, not through `made`, so the next check shows that the
  // entry was filled in place and its handle still refers to it.
  vresourceSetString(root, N("Made"), "now", 3);
  EXPECT_EQ(vresourceGet(root, N("Made")), made);
  // A null tag addresses the resource behind the handle itself.
  EXPECT_EQ(drain(vresourceGetScribe(made, nullptr)), "now");
  vresourceRemove(root, N("Made"));
  // A value the failed get could not plausibly produce by itself: if the output were cleared on a
  // miss, it would read 0 and not 5.
  int32_t untouched = 5;
  EXPECT_EQ(vresourceTestGetInteger(root, N("Int"), &untouched), 0);
  EXPECT_EQ(untouched, 5);
}

// Checks both halves of the test-get contract for each row: a present entry answers 1 and fills
// the output, an absent one answers 0 and leaves the output as it was.
TEST_P(ResourceContract, TestGetOfEachTypeAnswersTheValueOrZero) {
  buildSample(root);
  // Each row: the sample's entry of the type, a test get answering its
  // result and, as text, what it left in its output, and the texts of the
  // stored value and of an output it left alone.
  using Result = std::pair<int, std::string>;
  // The lambdas preset their output to a marker, such as 5 or a null pointer, that differs from
  // the sample's value. `untouched` is the text of that marker, so a write on a miss shows up as a
  // different text.
  struct Row {
    const char *tag;
    std::function<Result(const vname *)> testGet;
    std::string value, untouched;
  } rows[] = {
      {"Tag",
       [&](const vname *t) {
         const vname *v = N("Untouched");
         int got = vresourceTestGetTag(root, t, &v);
         return Result{got, v};
       },
       "Value", "Untouched"},
      {"Int",
       [&](const vname *t) {
         int32_t v = 5;
         int got = vresourceTestGetInteger(root, t, &v);
         return Result{got, std::to_string(v)};
       },
       "-123456789", "5"},
      {"Fixed",
       [&](const vname *t) {
         vfixed v = 5;
         int got = vresourceTestGetFixed(root, t, &v);
         return Result{got, std::to_string(v)};
       },
       "98304", "5"},
      {"Float",
       [&](const vname *t) {
         double v = 5;
         int got = vresourceTestGetFloat(root, t, &v);
         return Result{got, std::to_string(v)};
       },
       std::to_string(2.5), std::to_string(5.0)},
      {"String",
       [&](const vname *t) {
         vstr *v = nullptr;
         int got = vresourceTestGetString(root, t, &v);
         // A null pointer is still the preset, so it is reported as "none"; otherwise the string
         // is copied out and then destroyed here.
         std::string text = v ? std::string(v, vstrLength(v)) : "none";
         vstrDestroy(v);
         return Result{got, text};
       },
       "text", "none"},
      {"String",
       [&](const vname *t) {
         vscribe *v = nullptr;
         int got = vresourceTestGetScribe(root, t, &v);
         return Result{got, v ? drain(v) : "none"};
       },
       "text", "none"},
      {"String",
       [&](const vname *t) {
         char buffer[4] = {};
         // 99 cannot be a real count with room for 2, so it tells "not written" apart from a read
         // that delivered nothing.
         uint32_t count = 99;
         // Reads "text" from offset 1 with room for 2. The chunk format delivers two characters,
         // "ex"; the b-tree format keeps one place for the terminator and delivers "e".
         int got = vresourceTestGetStringRange(root, t, 1, buffer, 2, &count);
         return Result{got, count == 99 ? "none" : std::string(buffer, count)};
       },
       chunk() ? "ex" : "e", "none"},  // the room counts a terminator in one format only
      {"Char",
       [&](const vname *t) {
         int v = 5;
         int got = vresourceTestGetCharacter(root, t, &v);
         return Result{got, std::to_string(v)};
       },
       "122", "5"},
      {"Bool",
       [&](const vname *t) {
         int v = 5;
         int got = vresourceTestGetBoolean(root, t, &v);
         return Result{got, std::to_string(v)};
       },
       "1", "5"},
      {"Opaque",
       [&](const vname *t) {
         void *v = nullptr;
         uint32_t length = 99;
         int got = vresourceTestGetOpaque(root, t, &length, &v);
         // Built with the explicit length because the sample's bytes start with a zero, which
         // would end a C string at once.
         std::string text = v ? std::string(static_cast<char *>(v), length) : "none";
         vmemFree(v);
         return Result{got, text};
       },
       std::string("\0\1\2", 3), "none"},
  };
  for (const Row &row : rows) {
    // The whole pair is compared, so a hit has to answer exactly 1 and not just some nonzero
    // number.
    EXPECT_EQ(row.testGet(N(row.tag)), Result(1, row.value)) << row.tag;
    EXPECT_EQ(row.testGet(N("Absent")), Result(0, row.untouched)) << row.tag;
  }
}

TEST_P(ResourceContract, NestedTreesSurviveReopening) {
  buildSample(root);
  std::string before = treeText(root);
  // These two entries lie deep in the tree. Finding them proves that treeText descends into nested
  // dictionaries and array elements; otherwise the comparison after reopening could pass on two
  // shallow texts.
  EXPECT_NE(before.find("Deep=i:3"), std::string::npos);
  EXPECT_NE(before.find("Index=i:1"), std::string::npos);
  reopen(vfsOPEN_READ_ONLY);
  EXPECT_EQ(treeText(root), before);
}

// Creating a file, or saving one under a new name, opens the new file once
// and puts it in place of whatever stood at the name: a symbolic link
// planted there is removed and its target left alone; the file gets the mode
// asked for; a file still open there is refused and kept.
TEST_P(ResourceContract, CreatingReplacesWhatStandsAtTheNameAndOpensItOnce) {
  // The file both links point at. Its content is checked after each operation, as a write that
  // followed a link would land here.
  restest::writeBytes("victim", "precious");
  ASSERT_EQ(chmod("victim", 0644), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(symlink("victim", "created.res"), 0);
  ASSERT_EQ(symlink("victim", "saved.res"), 0);
  // The assertion macros that abort do so by returning, which here leaves this lambda and not the
  // test.
  auto check = [&](const char *name) {
    struct stat status;
    // lstat looks at the name itself. With stat, a link left in place would pass as the regular
    // file it points to.
    ASSERT_EQ(lstat(name, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The requested mode is still subject to the umask: with 022, 0640 stays 0640; with 077 it
    // becomes 0600.
    EXPECT_EQ(status.st_mode & 0777, 0640u & ~mask);
    EXPECT_EQ(readFile("victim"), "precious");
  };
  platformTestFailNext("crtOpen", 1, EACCES, 1);  // a second open would fail
  vresource created = vresourceCreateFile(Path("created.res").path, 0640);
  // The armed failure is meant to remain unused, so it has to be cleared, or it would hit a later,
  // unrelated open.
  platformTestClearFaults();
  vresourceSetInteger(created, N("Made"), 1);
  platformTestFailNext("crtOpen", 1, EACCES, 1);
  vresource saved = vresourceSaveFileAs(created, Path("saved.res").path, 0640);
  platformTestClearFaults();
  check("created.res");
  check("saved.res");
  // The saved file is usable through the answered handle before it is closed; the reopen below
  // then shows that the value also reached the disk.
  EXPECT_EQ(vresourceGetInteger(saved, N("Made")), 1);
  vresourceCloseFile(saved);
  vresourceCloseFile(created);
  vresource reopened = vresourceOpenFile(Path("saved.res").path, vfsOPEN_READ_ONLY);
  EXPECT_EQ(vresourceGetInteger(reopened, N("Made")), 1);
  vresourceCloseFile(reopened);

  // contract.res is the fixture's own file and still open through `root`, so both creating it and
  // saving over it, even from itself, must raise the access class.
  EXPECT_EQ(raised([&] { vresourceCreateFile(Path("contract.res").path, 0600); }), &vexFSAccessClass);
  EXPECT_EQ(raised([&] { vresourceSaveFileAs(root, Path("contract.res").path, 0600); }), &vexFSAccessClass);
  // The refused calls must not have harmed the open file: it still takes a write, and after
  // reopening it holds just that entry.
  vresourceSetInteger(root, N("Still"), 2);
  EXPECT_EQ(treeText(reopen(vfsOPEN_READ_ONLY)), "{Still=i:2;}");
}

TEST_P(ResourceContract, NavigationRenameAndEntryOrder) {
  buildSample(root);
  vresource level1 = vresourceGet(root, N("Level1"));
  vresource level2 = vresourceGet(level1, N("Level2"));
  EXPECT_EQ(vresourceGetParent(level2), level1);
  EXPECT_EQ(vresourceGetParent(level1), root);
  // The root has no parent, which is answered as 0 and not raised; vresourceFind on the root does
  // raise, as checked further down.
  EXPECT_EQ(vresourceGetParent(root), 0u);
  EXPECT_EQ(vresourceGetRoot(level2), root);
  vresource parent = 0;
  const vname *tag = nullptr;
  // Compared as pointers, not as text: the tag answered has to be the very name the test asks for.
  EXPECT_EQ(vresourceFind(level2, &parent, &tag), N("Level2"));
  EXPECT_EQ(parent, level1);
  // An ID and the handle of any resource in the file are enough to get the same handle back.
  EXPECT_EQ(vresourceMakeHandle(root, vresourceGetID(level2)), level2);

  std::vector<const vname *> tags;
  // Goes by position without expecting a particular order, since the formats order entries
  // differently. What must hold is that the entry at a position, its tag, and a lookup by that tag
  // agree.
  for (uint32_t i = 0; i < vresourceCount(root); i++) {
    const vname *nth = nullptr;
    vresource entry = vresourceGetNth(root, i, &nth);
    EXPECT_EQ(vresourceGetNthTag(root, i), nth);
    EXPECT_EQ(vresourceGet(root, nth), entry);
    tags.push_back(nth);
  }
  EXPECT_EQ(tags.size(), 12u);
  // Sorts by pointer value, which has no meaning beyond bringing equal tags next to each other, as
  // std::unique finds only adjacent duplicates.
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(std::unique(tags.begin(), tags.end()), tags.end());

  vresourceRenameTag(root, N("Int"), N("Renamed"));
  EXPECT_EQ(vresourceGetInteger(root, N("Renamed")), -123456789);
  EXPECT_EQ(vresourceTestGet(root, N("Int"), nullptr), 0);
  EXPECT_EQ(vresourceCount(root), 12u);
  // A rename onto a tag already in use must raise; it may not silently replace the other entry.
  EXPECT_NE(raised([&] { vresourceRenameTag(root, N("Renamed"), N("String")); }), nullptr);
  // With 12 entries the last valid position is 11.
  EXPECT_NE(raised([&] { vresourceGetNth(root, 12, nullptr); }), nullptr);
  EXPECT_NE(raised([&] { vresourceFind(root, &parent, &tag); }), nullptr);

  // A null tag removes the resource itself from its dictionary.
  vresourceRemove(level2, nullptr);
  EXPECT_EQ(vresourceTestGet(level1, N("Level2"), nullptr), 0);
  // Level1 held Level2 and Ints, so Ints remains.
  EXPECT_EQ(vresourceCount(level1), 1u);
}

// Follows one integer array through inserts, a removal and both directions of resizing, then tries
// inserting with the other scalar types, and lastly string and opaque elements.
TEST_P(ResourceContract, ArraysInsertRemoveAndResize) {
  vresource ints = vresourceCreateArray(root, N("Ints"), vresINTEGER, 2);
  EXPECT_EQ(vresourceGetElementType(ints), vresINTEGER);
  vresourceSetElementInteger(ints, 0, 10);
  vresourceSetElementInteger(ints, 1, 30);
  // Inserting before index 1 turns 10, 30 into 10, 20, 30. The next insert uses index 3, equal to
  // the count by then, and so appends.
  vresourceInsertElementInteger(ints, 1, 20);
  vresourceInsertElementInteger(ints, 3, 40);
  // Reads the count and the elements anew at each call, so it can be used after each change of
  // size.
  auto values = [&] {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < vresourceCount(ints); i++) out.push_back(vresourceGetElementInteger(ints, i));
    return out;
  };
  EXPECT_EQ(values(), (std::vector<int32_t>{10, 20, 30, 40}));
  vresourceRemoveArrayElement(ints, 0);
  EXPECT_EQ(values(), (std::vector<int32_t>{20, 30, 40}));
  // Growing from 3 to 5 keeps the old elements and fills the new places with 0; shrinking to 2
  // afterwards drops elements from the end.
  vresourceSetArraySize(ints, 5);
  EXPECT_EQ(values(), (std::vector<int32_t>{20, 30, 40, 0, 0}));
  vresourceSetArraySize(ints, 2);
  EXPECT_EQ(values(), (std::vector<int32_t>{20, 30}));
  // Index 2 is one past the end after the shrink. Setting there must raise as well: a set does not
  // extend an array, unlike an insert.
  EXPECT_NE(raised([&] { vresourceGetElementInteger(ints, 2); }), nullptr);
  EXPECT_NE(raised([&] { vresourceSetElementInteger(ints, 2, 1); }), nullptr);

  struct Scalar {
    vresourceType type;
    std::function<void(vresource, uint32_t)> insert;
    std::function<std::string(vresource, uint32_t)> read;
    std::string expected;
  } scalars[] = {
      {vresTAG, [](vresource a, uint32_t n) { vresourceInsertElementTag(a, n, N("T")); },
       [](vresource a, uint32_t n) { return std::string(vresourceGetElementTag(a, n)); }, "T"},
      {vresFIXED, [](vresource a, uint32_t n) { vresourceInsertElementFixed(a, n, 0x30000); },
       [](vresource a, uint32_t n) { return std::to_string(vresourceGetElementFixed(a, n)); }, "196608"},
      {vresFLOAT, [](vresource a, uint32_t n) { vresourceInsertElementFloat(a, n, 1.25); },
       [](vresource a, uint32_t n) { return std::to_string(vresourceGetElementFloat(a, n)); }, std::to_string(1.25)},
      {vresBOOLEAN, [](vresource a, uint32_t n) { vresourceInsertElementBoolean(a, n, 1); },
       [](vresource a, uint32_t n) { return std::to_string(vresourceGetElementBoolean(a, n)); }, "1"},
      {vresCHARACTER, [](vresource a, uint32_t n) { vresourceInsertElementCharacter(a, n, 'q'); },
       [](vresource a, uint32_t n) { return std::to_string(vresourceGetElementCharacter(a, n)); }, "113"},
  };
  for (const Scalar &s : scalars) {
    // The same tag is used for each row, so from the second row on this creates an array over one
    // of another element type. It starts with one element again, which is why the count after the
    // insert is 2 every time.
    vresource array = vresourceCreateArray(root, N("Scalars"), s.type, 1);
    s.insert(array, 0);
    EXPECT_EQ(vresourceCount(array), 2u) << s.type;
    EXPECT_EQ(s.read(array, 0), s.expected) << s.type;
  }

  vresource strings = vresourceCreateArray(root, N("Strings"), vresSTRING, 1);
  vresourceSetElementString(strings, 0, "one", 3);
  // For strings the insert makes an empty element and answers its handle; the value is then set
  // through that handle with a null tag. The former element 0, "one", has moved to 1.
  vresource inserted = vresourceInsertElement(strings, 0, vresSTRING);
  vresourceSetString(inserted, nullptr, "zero", 4);
  EXPECT_EQ(drain(vresourceGetElementScribe(strings, 0)), "zero");
  EXPECT_EQ(drain(vresourceGetElementScribe(strings, 1)), "one");
  vresource opaque = vresourceCreateArray(root, N("Opaque"), vresOPAQUE, 1);
  vresourceSetElementOpaque(opaque, 0, "bytes", 5);
  void *part = nullptr;
  uint32_t count = 0;
  // Reads at most 3 bytes of element 0 from offset 1, so "bytes" gives "yte". `part` goes in as
  // null and comes back as a buffer that the caller frees.
  vresourceGetElementOpaque(opaque, 0, 1, &part, 3, &count);
  EXPECT_EQ(std::string(static_cast<char *>(part), count), "yte");
  vmemFree(part);
  reopen();
  // The handle from before the reopen belongs to the closed file, so the array is looked up again.
  strings = vresourceGet(root, N("Strings"));
  EXPECT_EQ(drain(vresourceGetElementScribe(strings, 1)), "one");
}

// Takes a value out of a resource as a scrap, changes it through the integer scrap methods, and
// stores it back, first into a dictionary entry and then into an array element.
TEST_P(ResourceContract, ScrapsReadAndWriteResources) {
  vresourceSetInteger(root, N("Int"), 4);
  vinstance *scrap = vresourceGetScrap(root, N("Int"));
  vinstance *native = vscrapMakeNative(scrap);
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, native);
  // The integer methods expect the stack to stand at the part of the object that implements them,
  // so this search has to come before the slot calls, which look up the method in the class of the
  // current part.
  vdelegatorFindClass(&stack, vscrapGetIntegerClass());
  EXPECT_EQ(vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapIntegerSLOT_GET)(&stack), 4);
  vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapIntegerSLOT_SET)(&stack, 9);
  // The value set on the native scrap reaches the entry by this call; the entry then reads 9 where
  // it held 4.
  vresourceSetScrap(root, N("Int"), native);
  EXPECT_EQ(vresourceGetInteger(root, N("Int")), 9);
  vresource ints = vresourceCreateArray(root, N("Ints"), vresINTEGER, 3);
  // Taken before the element is written. It records the array and the index, which the checks
  // below read back from it.
  vinstance *element = vresourceGetElementScrap(ints, 1);
  vresourceSetElementScrap(ints, 1, native);
  EXPECT_EQ(vresourceGetElementInteger(ints, 1), 9);
  // A write to element 1 must leave its neighbour at the initial 0.
  EXPECT_EQ(vresourceGetElementInteger(ints, 0), 0);
  EXPECT_EQ(vresourceGetElementScrapIndex(element), 1u);
  EXPECT_EQ(vresourceFromElementScrap(element), ints);
  vinstanceDestroy(element);
  vinstanceDestroy(native);
}

// Copies the sample to the other format and back again, so a loss in either direction shows as a
// difference from the original text.
TEST_P(ResourceContract, TreesCopiedAcrossFormatsCompareEqual) {
  buildSample(root);
  std::string original = treeText(root);
  int other = chunk() ? vresourceFORMAT_BTREE : vresourceFORMAT_CHUNK;
  // Created through the table of the wanted format, not through the default, as the fixture has
  // set the default to the format under test.
  vresource there = vresourceTables[other]->CreateScratch();
  vresource back = vresourceTables[GetParam()]->CreateScratch();
  // The way back goes into a dictionary below the root, so vresourceCopyTree is tried with both a
  // root and a nested destination.
  vresource holder = vresourceCreate(back, N("Holder"), vresDICTIONARY);
  vresourceCopyTree(root, there);
  EXPECT_EQ(treeText(there), original);
  vresourceCopyTree(there, holder);
  EXPECT_EQ(treeText(holder), original);
  vresourceCloseFile(there);
  vresourceCloseFile(back);
}

// ---- where the formats differ -----------------------------------------------------------------

struct Difference {
  // Names the row in failure messages; it plays no part in the comparison.
  const char *what;
  // Takes the root by reference because a row may close and reopen the file. It must leave an open
  // file behind, which FormatDifferences then closes.
  std::function<std::string(vresource &root)> observe;  // may replace root (reopening it)
  // Compared as whole text with what `observe` answered, except for a bare "raise", which accepts
  // any raised message.
  std::string btree;                                    // what the b-tree format does
  std::string chunk;                                    // what the chunk format does
};

// vresourceGetSize of a string differs only for the 16-bit strings the
// b-tree format reads from old files (it counts their bytes): that case is
// in vresbtree_test.cpp, as files with such records cannot be written here.
const Difference kFormatDifferences[] = {
    {"root resource ID", [](vresource &root) { return std::to_string(vresourceGetID(root)); }, "0", "1"},
    {"vresourceCopy of a resource that is not a root",
     [](vresource &root) {
       vresource from = vresourceCreate(root, N("From"), vresDICTIONARY);
       vresourceSetInteger(from, N("X"), 1);
       vresource to = vresourceCreate(root, N("To"), vresDICTIONARY);
       // Only the copy and the read run inside outcome(), so the setup above is not mistaken for
       // the behaviour being recorded.
       return outcome([&] {
         vresourceCopy(from, to);
         return std::to_string(vresourceGetInteger(to, N("X")));
       });
     },
     "raise: Can only copy from root", "1"},
    {"vresourceGetArray",
     [](vresource &root) {
       vresource a = vresourceCreateArray(root, N("A"), vresINTEGER, 2);
       vresourceSetElementInteger(a, 1, 7);
       return outcome([&] {
         uint32_t count = 0;
         uint32_t *words = vresourceGetArray(root, N("A"), &count);
         // The count and the second word: the array of two with 7 at index 1 gives "2:7".
         std::string text = std::to_string(count) + ":" + std::to_string(words[1]);
         vmemFree(words);
         return text;
       });
     },
     "2:7", "raise: vresourceGetArray() is deprecated. Manipulate array elements individually."},
    {"vresourceGetFile of a file on disk",
     [](vresource &root) {
       void *answer = vresourceGetFile(root);
       // The untyped answer is a vfsFile in the chunk format and a vfsPath in the b-tree format.
       // The cast has to follow the format, or the pointer would be read as the wrong structure.
       const vfsPath *path = vresourceFormatOf(root) == vresourceFORMAT_CHUNK ? static_cast<vfsFile *>(answer)->path
                                                                              : static_cast<const vfsPath *>(answer);
       vstr *text = vfsPathToString(path);
       std::string name(text);
       vstrDestroy(text);
       // Keeps the part after the last slash, as the directory depends on where the test runs.
       // Without a slash, rfind gives npos, adding 1 wraps to 0, and the whole name stays.
       name = name.substr(name.rfind('/') + 1);
       return std::string(vresourceFormatOf(root) == vresourceFORMAT_CHUNK ? "vfsFile of " : "vfsPath ") + name;
     },
     "vfsPath contract.res", "vfsFile of contract.res"},
    {"vresourceDumpFile declares",
     [](vresource &root) {
       Path path("dump.c");
       vfsFile *out = vfsFileCreate(path.path, vfsOPEN_CREATE);
       vresourceDumpFile(root, out, "dumped");
       vfsFileClose(out);
       std::string text = readFile("dump.c");
       // The two dumps are told apart by the declaration of an array of pointers, which the b-tree
       // format writes and the chunk format does not.
       return std::string(text.find("const unsigned char * const dumped[] = {") != std::string::npos ? "page pointers"
                                                                                                     : "a file image");
     },
     "page pointers", "a file image"},
    {"vresourceMakeHandle of an ID without a resource",
     [](vresource &root) { return std::to_string(vresourceIDOf(vresourceMakeHandle(root, 4000))); }, "0", "4000"},
    {"vresourceCreate of a tag and of a character",
     [](vresource &root) {
       // Neither entry is given a value, so the texts show what each format puts into a newly
       // created one.
       vresourceCreate(root, N("T"), vresTAG);
       vresourceCreate(root, N("C"), vresCHARACTER);
       return std::string(vresourceGetTag(root, N("T"))) + "/" + std::to_string(vresourceGetCharacter(root, N("C")));
     },
     "<none>/0", "Tag/65"},
    {"vresourceCreate of an array",
     [](vresource &root) {
       return outcome(
           [&] { return std::to_string(vresourceGetType(vresourceCreate(root, N("A"), vresARRAY), nullptr)); });
     },
     "raise: Unknown resource type", "2"},
    {"vresourceOpenFile with open mode 4",
     [](vresource &root) {
       vresourceSetInteger(root, N("X"), 1);
       // The fixture's file has to be closed before it is opened again with the other mode.
       vresourceCloseFile(root);
       vresource again = vresourceOpenFile(Path("contract.res").path, 4);
       // Opening succeeds in both formats; the write is what sets them apart, so just that is
       // recorded.
       std::string text = outcome([&] {
         vresourceSetInteger(again, N("X"), 2);
         return std::string("writable");
       });
       vresourceCloseFile(again);
       // Gives the fixture an open file again, as the old handle went with the close above.
       root = vresourceOpenFile(Path("contract.res").path, vfsOPEN_READ_WRITE);
       return text;
     },
     "raise: Resource file is not writable", "writable"},
    {"vresourceRemove of an absent tag",
     [](vresource &root) {
       return outcome([&] {
         vresourceRemove(root, N("Absent"));
         return std::string("nothing removed");
       });
     },
     "nothing removed", "raise"},
    {"vresourceSetScrap on an absent entry",
     [](vresource &root) {
       vinstance *scrap = vresourceGetScrap(root, nullptr);
       vresourceSetInteger(root, N("Have"), 3);
       vinstance *value = vresourceGetScrap(root, N("Have"));
       // Catches the raise here so that the scraps below are destroyed in both formats.
       std::string text = outcome([&] {
         vresourceSetScrap(root, N("Absent"), value);
         return std::to_string(vresourceGetInteger(root, N("Absent")));
       });
       vinstanceDestroy(value);
       vinstanceDestroy(scrap);
       return text;
     },
     "raise: Non-existent resource", "3"},
    {"vresourceTestGetInteger on an entry of another type",
     [](vresource &root) {
       vresourceSetString(root, N("S"), "s", 1);
       return outcome([&] {
         int32_t value = 0;
         return std::to_string(vresourceTestGetInteger(root, N("S"), &value));
       });
     },
     "0", "raise"},
    {"vresourceCopy onto a non-empty destination",
     [](vresource &root) {
       vresource source = vresourceCreateScratch();
       vresource destination = vresourceCreateScratch();
       vresourceSetInteger(source, N("X"), 1);
       vresourceSetInteger(destination, N("Y"), 2);
       std::string text = outcome([&] {
         vresourceCopy(source, destination);
         // The first digit tells whether the old entry Y is still there, the second is X. "01"
         // therefore means that the copy replaced the contents instead of adding to them.
         return std::to_string(vresourceTestGet(destination, N("Y"), nullptr)) +
                std::to_string(vresourceGetInteger(destination, N("X")));
       });
       // Asked again outside outcome(), so it is answered after a raise as well: the refused copy
       // in the b-tree format leaves Y in place, giving "/1".
       text += "/" + std::to_string(vresourceTestGet(destination, N("Y"), nullptr));
       vresourceCloseFile(source);
       vresourceCloseFile(destination);
       (void)root;
       return text;
     },
     "raise: Can only copy into an empty resource file/1", "01/0"},
    {"a null-tag Set on a resource of another type",
     [](vresource &root) {
       vresource d = vresourceCreate(root, N("D"), vresDICTIONARY);
       vresourceSetInteger(d, N("X"), 1);
       return outcome([&] {
         // The null tag aims at the dictionary itself. The b-tree format turns it into the integer
         // 5, which the parent then reads under D; the chunk format refuses the change of type.
         vresourceSetInteger(d, nullptr, 5);
         return std::to_string(vresourceGetInteger(root, N("D")));
       });
     },
     "5", "raise"},
    {"vresourceGetStringRange with room for 4",
     [](vresource &root) {
       vresourceSetString(root, N("S"), "abcdef", 6);
       char buffer[8] = {};
       uint32_t count = 0;
       // Same rule as in the test-get test: of the room for 4, the b-tree format uses one place
       // for the terminator and delivers 3 characters, the chunk format delivers 4.
       vresourceGetStringRange(root, N("S"), 0, buffer, 4, &count);
       return std::string(buffer, count);
     },
     "abc", "abcd"},
    {"vresourceSetArraySize to 0",
     [](vresource &root) {
       vresource a = vresourceCreateArray(root, N("A"), vresINTEGER, 2);
       return outcome([&] {
         vresourceSetArraySize(a, 0);
         return std::to_string(vresourceCount(a));
       });
     },
     "raise: Illegal array size", "0"},
    {"storing into an array of undecided element type",
     [](vresource &root) {
       vresource a = vresourceCreateArray(root, N("A"), vresUNTYPED, 2);
       return outcome([&] {
         vresourceSetElementInteger(a, 1, 8);
         // In the chunk format the first store decides the element type: 4 is the number of the
         // integer type, 8 the value stored.
         return std::to_string(vresourceGetElementType(a)) + ":" + std::to_string(vresourceGetElementInteger(a, 1));
       });
     },
     "raise: Malformed array", "4:8"},
    {"vresourceGetElement of a fresh dictionary element",
     [](vresource &root) {
       vresource a = vresourceCreateArray(root, N("A"), vresDICTIONARY, 1);
       return outcome([&] { return std::to_string(vresourceGetType(vresourceGetElement(a, 0), nullptr)); });
     },
     "raise: Non-existent array resource", "1"},
    {"vresourceCreateArrayElement of a scalar type",
     [](vresource &root) {
       vresource a = vresourceCreateArray(root, N("A"), vresINTEGER, 1);
       vresourceSetElementInteger(a, 0, 5);
       vresource made = vresourceCreateArrayElement(a, 0, vresINTEGER);
       // In the b-tree format the call answers no handle and the stored 5 survives. In the chunk
       // format it answers one and the element starts over at 0.
       return std::to_string(made != 0) + ":" + std::to_string(vresourceGetElementInteger(a, 0));
     },
     "0:5", "1:0"},
    {"entry order of new tags",
     [](vresource &root) {
       vresourceSetInteger(root, N("Zeta"), 1);
       vresourceSetInteger(root, N("Alpha"), 2);
       // The tags are set in reverse alphabetical order, so keeping the order of insertion and
       // sorting by name give different texts.
       return std::string(vresourceGetNthTag(root, 0)) + "," + vresourceGetNthTag(root, 1);
     },
     "Zeta,Alpha", "Alpha,Zeta"},
    {"vresourceMakeArray over an entry that is no array",
     [](vresource &root) {
       vresourceSetInteger(root, N("I"), 1);
       // The entry's type afterwards tells what happened: 4, still an integer, in the b-tree
       // format, and 2, now an array, in the chunk format.
       return std::to_string(vresourceGetType(vresourceMakeArray(root, N("I"), vresINTEGER, 2), nullptr));
     },
     "4", "2"},
};

TEST_P(ResourceContract, FormatDifferences) {
  for (const Difference &d : kFormatDifferences) {
    // Wraps the whole row, so a raise outside the row's own outcome() is also recorded as text and
    // does not end the loop.
    std::string observed = outcome([&] { return d.observe(root); });
    const std::string &expected = chunk() ? d.chunk : d.btree;
    // A bare "raise" leaves the message open, and the observed text need only start with it.
    if (expected == "raise")
      EXPECT_EQ(observed.rfind("raise", 0), 0u) << d.what << ": " << observed;
    else
      EXPECT_EQ(observed, expected) << d.what;
    // Each row starts from a fresh file.
    vresourceCloseFile(root);
    // Cleared between the close and the create for the same reason as in reopen(). The close has
    // to come first, since creating over a file that is still open is refused.
    root = 0;
    root = vresourceCreateFile(Path("contract.res").path, 0600);
  }
}

// The generator names the instances after the format, so a failing test ends in /BTree or /Chunk
// instead of a number.
INSTANTIATE_TEST_SUITE_P(BothFormats, ResourceContract, testing::Values(vresourceFORMAT_BTREE, vresourceFORMAT_CHUNK),
                         [](const testing::TestParamInfo<int> &info) { return formatName(info.param); });

}  // namespace
