// Paths: parsing (both separators), printing, elements, volumes, comparing,
// resolving, expanding, host text, failures and ownership.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vcharset.h"
#include "runtime/vfspath.h"
#include "runtime/vfspath_testing.h"
#include "runtime/vmem.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"

namespace {

// The elements lie in the half-open range from elements to elementsEnd. A path without elements
// has a null elements pointer, so elementsEnd has to be null as well for the loop to run zero
// times.
std::vector<std::string> elementsOf(const vfsPath *path) {
  std::vector<std::string> elements;
  for (vstr **element = path->elements; element != path->elementsEnd; ++element) elements.push_back(*element);
  return elements;
}

// The text is copied by its stored length, so a comparison covers the whole of it and not just the
// part before a zero byte. vfsPathToString hands over a new string, which is destroyed here once
// the copy exists.
std::string printed(const vfsPath *path) {
  vstr *text = vfsPathToString(path);
  std::string result(text, vstrLength(text));
  vstrDestroy(text);
  return result;
}

// Owns a path for the length of a test.
struct Path : vfsPathGuard {
  explicit Path(const char *text) : vfsPathGuard(vfsPathCreateFromString(text)) {}
  // Takes over a path that is already made, such as the answer of vfsPathCopy or vfsPathResolve;
  // the caller must not destroy it as well.
  explicit Path(vfsPath *made) : vfsPathGuard(made) {}
  // Lends the pointer, so a Path can be passed where a vfsPath * is expected. Ownership stays with
  // the guard.
  operator vfsPath *() const { return get(); }
};

// Every test must give back every record it took.
class PathTest : public testing::Test {
 protected:
  // gtest runs this after the test body has returned, when its Path locals are already destroyed,
  // so a count above zero points at the test that just ran. Strings and element arrays are not
  // counted here.
  void TearDown() override {
    EXPECT_EQ(vfsPathCountInUse(), 0u);
    EXPECT_EQ(vfsVolumeCountInUse(), 0u);
    EXPECT_EQ(vscribeCountInUse(), 0u);
  }
};

struct ParseCase {
  const char *text;
  const char *volume;  // null: no volume
  // The place of a one-letter volume name in the alphabet, counted from 1: D gives 4 and Z gives
  // 26. Names such as "xy", "1" or a server and share give -1. The 0 in rows without a volume is
  // never compared.
  int drive;
  // In the table, 2 goes with rooted text, 4 with unrooted text of two elements and 1 with
  // unrooted text of one element.
  int type;
  std::vector<std::string> elements;
  // Often differs from the input: a drive letter is printed in upper case, separators become
  // backslashes, runs of them collapse and a trailing one after an element is dropped.
  const char *print;
};

// Two leading separators make a server and share volume only if a separator or ":" follows the
// share. "\\srv\share\" therefore has the volume "\\srv\share" and no elements, while the same
// text without its last separator has no volume and the elements "srv" and "share". The first ":"
// ends a volume name, so "D:a:b" keeps "a:b" as one element.
const ParseCase kParseCases[] = {
    {"d:\\dir\\file.txt", "D", 4, 2, {"dir", "file.txt"}, "D:\\dir\\file.txt"},
    {"d:/dir/file.txt", "D", 4, 2, {"dir", "file.txt"}, "D:\\dir\\file.txt"},
    {"Z:\\", "Z", 26, 2, {}, "Z:\\"},
    {"\\\\srv\\share\\x", "\\\\srv\\share", -1, 2, {"x"}, "\\\\srv\\share\\x"},
    {"//srv/share/x", "\\\\srv\\share", -1, 2, {"x"}, "\\\\srv\\share\\x"},
    {"\\\\srv\\share\\", "\\\\srv\\share", -1, 2, {}, "\\\\srv\\share\\"},
    {"\\\\srv\\share", nullptr, 0, 2, {"srv", "share"}, "\\srv\\share"},
    {"//srv", nullptr, 0, 2, {"srv"}, "\\srv"},
    {"\\\\", nullptr, 0, 2, {}, "\\"},
    {"a\\\\\\b\\", nullptr, 0, 4, {"a", "b"}, "a\\b"},
    {"a///b/", nullptr, 0, 4, {"a", "b"}, "a\\b"},
    {"a\\/b", nullptr, 0, 4, {"a", "b"}, "a\\b"},
    {"D:", "D", 4, 1, {"."}, "D:."},
    {"D:name", "D", 4, 1, {"name"}, "D:name"},
    {"xy:\\a", "xy", -1, 2, {"a"}, "xy:\\a"},
    {"1:a", "1", -1, 1, {"a"}, "1:a"},
    {":a", "", -1, 1, {"a"}, ":a"},
    {"D:a:b", "D", 4, 1, {"a:b"}, "D:a:b"},
    {"\\a", nullptr, 0, 2, {"a"}, "\\a"},
    {"/home/me/x", nullptr, 0, 2, {"home", "me", "x"}, "\\home\\me\\x"},
    {"\\", nullptr, 0, 2, {}, "\\"},
    {"/", nullptr, 0, 2, {}, "\\"},
    {".\\a", nullptr, 0, 4, {".", "a"}, ".\\a"},
    {"./a", nullptr, 0, 4, {".", "a"}, ".\\a"},
    {"..", nullptr, 0, 1, {".."}, ".."},
    {"a", nullptr, 0, 1, {"a"}, "a"},
    // A volume name that begins with two separators but is no server and
    // share keeps its ":" in print, so the print parses back to it.
    {"\\\\a:\\x", "\\\\a", -1, 2, {"x"}, "\\\\a:\\x"},
    {"\\\\srv\\share:x", "\\\\srv\\share", -1, 1, {"x"}, "\\\\srv\\share:x"},
    {"//s/h:/a/b:c", "\\\\s\\h", -1, 2, {"a", "b:c"}, "\\\\s\\h:\\a\\b:c"},
};

TEST_F(PathTest, ParsesPrintsAndParsesThePrintAgain) {
  for (const ParseCase &c : kParseCases) {
    SCOPED_TRACE(c.text);
    Path path(c.text);
    if (c.volume) {
      // An ASSERT here, because the drive is read through this pointer two lines further on.
      ASSERT_NE(path->volume, nullptr);
      EXPECT_STREQ(vfsPathGetVolumeName(path), c.volume);
      EXPECT_EQ(path->volume->drive, c.drive);
    } else {
      EXPECT_EQ(path->volume, nullptr);
    }
    EXPECT_EQ(path->type, c.type);
    EXPECT_EQ(elementsOf(path), c.elements);
    // No elements must mean a null pointer, not an empty array; code that changes a path has to
    // keep this form.
    if (c.elements.empty()) {
      EXPECT_EQ(path->elements, nullptr);
    }
    EXPECT_EQ(printed(path), c.print);
    // The print need not equal the input, but it must parse to an equal path. "D:" gets the
    // element "." and prints as "D:.", which parses to the same volume and element.
    Path again(c.print);
    EXPECT_EQ(vfsPathCompareMode(path, again, vfsPathCOMPARE_EXACT), 0);
  }
}

// vfsPathGetType judges plain text without building a path. It answers 1 even for empty text,
// which vfsPathCreateFromString refuses.
TEST_F(PathTest, TypeOfText) {
  const struct {
    const char *text;
    int type;
  } cases[] = {{"D:\\x", 2}, {"\\\\server\\share", 2}, {"/x", 2},   {"a\\b", 4}, {"a/b", 4}, {".\\a", 4},
               {"D:name", 1}, {"..", 1},           {"a", 1},    {"D:a\\b", 4}, {"", 1}};
  for (const auto &c : cases) EXPECT_EQ(vfsPathGetType(c.text), c.type) << c.text;
}

// The bodies destroy whatever they manage to create, so a call that wrongly succeeds is reported
// as a missing exception and not also as a leak. The scribe cases depend on TearDown too: a
// refused scribe must still be given back.
TEST_F(PathTest, Failures) {
  // The limit is 255 characters: 256 are refused in the table, and the path built from the longest
  // text after the loop must hold it as a single element.
  std::string tooLong(256, 'a');
  std::string longest(255, 'a');
  const struct {
    const char *what;
    std::function<void()> body;
    const vexClass *expected;
  } cases[] = {
      {"empty text", [] { vfsPathDestroy(vfsPathCreateFromString("")); }, &vexArgRangeClass},
      {"text of 256", [&] { vfsPathDestroy(vfsPathCreateFromString(tooLong.c_str())); }, &vexArgRangeClass},
      {"null scribe", [] { vfsPathDestroy(vfsPathCreateFromScribe(nullptr)); }, &vexArgNullClass},
      {"scribe of 256", [&] { vfsPathDestroy(vfsPathCreateFromScribe(vscribeString(tooLong.c_str()))); },
       &vexArgRangeClass},
      {"wide scribe", [] { vfsPathDestroy(vfsPathCreateFromScribe(vcharScribeToUnicode("a\\b"))); }, &vexArgClass},
      {"element -1",
       [] {
         Path p("\\a");
         vfsPathGetElement(p, -1);
       },
       &vexArgRangeClass},
      {"element = count",
       [] {
         // "\a" counts two elements, the root and "a", so the valid indexes are 0 and 1 and the
         // count itself is the first one out of range.
         Path p("\\a");
         vfsPathGetElement(p, 2);
       },
       &vexArgRangeClass},
      {"remove more than there are",
       [] {
         Path p("a\\b");
         vfsPathRemoveLast(p, 3);
       },
       &vexArgRangeClass},
      {"remove a negative count",
       [] {
         Path p("a\\b");
         vfsPathRemoveLast(p, -1);
       },
       &vexArgRangeClass},
      {"remove the root",
       [] {
         // "\a\b" counts three elements. Removing three would take the root, which is a user
         // request error; removing four, as in the next case, exceeds the count and is a range
         // error instead.
         Path p("\\a\\b");
         vfsPathRemoveLast(p, 3);
       },
       &vexFSUserRequestClass},
      {"remove past the root",
       [] {
         Path p("\\a\\b");
         vfsPathRemoveLast(p, 4);
       },
       &vexArgRangeClass},
      {"print a relative path without elements",
       [] {
         // Removing both names is allowed and leaves a relative path without elements. Only
         // printing it raises, as there is no text that would stand for it.
         Path p("a\\b");
         vfsPathRemoveLast(p, 2);
         vstrDestroy(vfsPathToString(p));
       },
       &vexArgClass},
      {"print a bad type",
       [] {
         Path p("a\\b");
         // Overwrites the type with a value that lies between the valid 2 and 4. The guard must
         // still be able to destroy the path afterwards.
         p->type = 3;
         vstrDestroy(vfsPathToString(p));
       },
       &vexFileSystemClass},
      {"resolve against a relative base",
       [] {
         Path base("a"), relative("b");
         vfsPathDestroy(vfsPathResolve(base, relative));
       },
       &vexFSUserRequestClass},
      {"create a relative path without elements",
       [] { vfsPathDestroy(vfsPathCreateFromStrings(vfsPathTYPE_RELATIVE, nullptr)); }, &vexArgNullClass},
      {"create from no scribes", [] { vfsPathDestroy(vfsPathCreateFromScribes(vfsPathTYPE_NAME, nullptr)); },
       &vexArgNullClass},
      {"expand a null path", [] { vfsPathExpand(nullptr); }, &vexArgClass},
      {"host text too long for the buffer",
       [] {
         // The host text "/abc" needs five bytes with its terminator, one more than the buffer
         // has. HostText holds the matching case that just fits.
         Path p("\\abc");
         char buffer[4];
         vfsPathToHostBuffer(p, buffer, sizeof buffer);
       },
       &vexArgRangeClass},
  };
  for (const auto &c : cases) {
    const vexClass *got = raised(c.body);
    // raised answers null when nothing was raised, so the name is read only from a class that
    // exists.
    EXPECT_EQ(got, c.expected) << c.what << ": raised " << (got ? got->name : "nothing");
  }
  Path p(longest.c_str());
  EXPECT_EQ(elementsOf(p), std::vector<std::string>{longest});
  // A bare volume at the length limit prints one character over it ("."
  // for the missing element), so its print is refused when parsed again.
  Path bare((std::string(254, 'v') + ":").c_str());
  std::string print = printed(bare);
  EXPECT_EQ(print.size(), 256u);
  EXPECT_EQ(raised([&] { vfsPathDestroy(vfsPathCreateFromString(print.c_str())); }), &vexArgRangeClass);
}

// Index 0 of an absolute path is the root, printed as a separator, and the names follow from 1. In
// a relative path index 0 is the first name. The root alone therefore counts 1 although its
// elements pointer is null.
TEST_F(PathTest, ElementsCountTheRootOfAnAbsolutePath) {
  Path absolute("\\a");
  EXPECT_EQ(vfsPathGetElementCount(absolute), 2);
  EXPECT_STREQ(vfsPathGetElement(absolute, 0), "\\");
  EXPECT_STREQ(vfsPathGetElement(absolute, 1), "a");
  Path relative("a\\b");
  EXPECT_EQ(vfsPathGetElementCount(relative), 2);
  EXPECT_STREQ(vfsPathGetElement(relative, 0), "a");
  Path root("\\");
  EXPECT_EQ(vfsPathGetElementCount(root), 1);
}

TEST_F(PathTest, ChangingElements) {
  Path path("\\a");
  vfsPathAppendStrings(path, "b", "c", nullptr);
  // The new ".." string is handed on through its scribe, so it is not destroyed here. Appending
  // keeps ".." as an ordinary element; only resolving takes it as a step up.
  vfsPathAppendScribes(path, vscribeLiteral("d"), vstrScribe(vfsPathNewParentName()), nullptr);
  EXPECT_EQ(printed(path), "\\a\\b\\c\\d\\..");
  vfsPathSetLastElement(path, "e");
  EXPECT_EQ(printed(path), "\\a\\b\\c\\d\\e");
  // A count of zero is accepted and changes nothing. The next call takes "e" and "d" off.
  vfsPathRemoveLast(path, 0);
  vfsPathRemoveLast(path, 2);
  EXPECT_EQ(printed(path), "\\a\\b\\c");
  // The path counts four elements here, so removing three leaves just the root, and the array must
  // be gone as well.
  vfsPathRemoveLast(path, 3);
  EXPECT_EQ(path->elements, nullptr);
  EXPECT_EQ(printed(path), "\\");
  // With no element to replace, the name is added. The root is not overwritten, so the path stays
  // absolute.
  vfsPathSetLastElement(path, "only");
  EXPECT_EQ(path->type, vfsPathTYPE_ABSOLUTE);
  EXPECT_EQ(printed(path), "\\only");

  Path made(vfsPathCreateFromStrings(vfsPathTYPE_RELATIVE, "x", "y", nullptr));
  EXPECT_EQ(printed(made), "x\\y");
  // An absolute path may be made from no strings, because the root remains. The same call for a
  // relative path raises, as Failures shows.
  Path root(vfsPathCreateFromStrings(vfsPathTYPE_ABSOLUTE, nullptr));
  EXPECT_EQ(printed(root), "\\");
  Path fromScribes(vfsPathCreateFromScribes(vfsPathTYPE_ABSOLUTE, vscribeLiteral("p"), vscribeLiteral("q"), nullptr));
  EXPECT_EQ(printed(fromScribes), "\\p\\q");
  EXPECT_STREQ(vfsPathGetCurrentName(), ".");
  EXPECT_STREQ(vfsPathGetParentName(), "..");
}

TEST_F(PathTest, ScribesAreConsumedWhenOneIsRefused) {
  EXPECT_EQ(raised([] {
              // The refused scribe stands in the middle, so one before it has already been read
              // and one after it has not been reached. All three must be consumed, which the
              // scribe count in TearDown checks.
              vfsPathDestroy(vfsPathCreateFromScribes(vfsPathTYPE_RELATIVE, vscribeLiteral("a"),
                                                      vcharScribeToUnicode("b"), vscribeLiteral("c"), nullptr));
            }),
            &vexArgClass);
  Path path("a");
  EXPECT_EQ(raised([&] {
              vfsPathAppendScribes(path, vscribeLiteral("b"), vcharScribeToUnicode("c"), vscribeLiteral("d"),
                                   nullptr);
            }),
            &vexArgClass);
  EXPECT_EQ(printed(path), "a") << "a refused append changes nothing";
  EXPECT_EQ(raised([&] { vfsPathSetVolumeNameScribe(path, vcharScribeToUnicode("E")); }), &vexArgClass);
  // The refused name must not leave a new, nameless volume record behind on the path.
  EXPECT_EQ(path->volume, nullptr);
}

TEST_F(PathTest, CopiesAreDeepAndCopyIntoFillsARecord) {
  Path original("d:\\a\\b");
  Path copy(vfsPathCopy(original));
  // Both the elements and the volume of the original are changed, so a copy that shared either one
  // would print differently.
  vfsPathSetLastElement(original, "changed");
  vfsPathSetVolumeName(original, "E");
  EXPECT_EQ(printed(copy), "D:\\a\\b");
  vfsPath record;
  vfsPathCopyInto(copy, &record);
  EXPECT_EQ(vfsPathCompareMode(&record, copy, vfsPathCOMPARE_EXACT), 0);
  // The record is a local, not one from vfsPathCreate..., so it is not given to vfsPathDestroy and
  // its parts are released by hand: the strings first, while the array still points at them, then
  // the array and the volume.
  for (vstr **element = record.elements; element != record.elementsEnd; ++element) vstrDestroy(*element);
  vmemFree(record.elements);
  vfsVolumeDestroy(record.volume);
}

TEST_F(PathTest, VolumeNames) {
  // A letter sets the drive, whatever was there before. Set through a path that was on D, the
  // single character "7" leaves the drive at 4, while the longer "abc" turns it into -1.
  const struct {
    const char *start;  // null: no volume yet
    const char *name;
    int drive;
  } cases[] = {{nullptr, "e", 5},   {nullptr, "Q", 17}, {"d:\\a", "7", 4},
               {"d:\\a", "abc", -1}, {nullptr, "", -1}, {"\\\\s\\h\\a", "f", 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Without a start the path is "a", which has no volume, so setting the name has to create the
    // record.
    Path path(c.start ? c.start : "a");
    vfsPathSetVolumeName(path, c.name);
    EXPECT_STREQ(vfsPathGetVolumeName(path), c.name) << "stored unchanged";
    EXPECT_EQ(path->volume->drive, c.drive);
  }
  vfsVolume *volume = vfsVolumeCreate();
  EXPECT_EQ(volume->drive, -1);
  EXPECT_EQ(volume->name, nullptr);
  // Called on the volume itself, a longer name leaves the drive at 3, unlike vfsPathSetVolumeName
  // above, which answers -1 for "abc".
  vfsVolumeSetName(volume, "c");
  EXPECT_EQ(volume->drive, 3);
  vfsVolumeSetName(volume, "long");
  EXPECT_EQ(volume->drive, 3) << "a longer name leaves the drive";
  vfsVolume *copy = vfsVolumeCopy(volume);
  EXPECT_EQ(vfsVolumeCompare(volume, copy), 0);
  vfsVolumeSetName(copy, "LONG");
  EXPECT_EQ(vfsVolumeCompare(volume, copy), 0) << "case is ignored";
  // Drops just the name; the volume stays a valid record that can be compared and destroyed.
  vfsVolumeFreeName(copy);
  EXPECT_EQ(vfsVolumeCompare(volume, copy), 1) << "a named volume sorts after an unnamed one";
  vfsVolumeDestroy(copy);
  vfsVolumeDestroy(volume);
}

TEST_F(PathTest, Comparing) {
  // The size of the result tells what differed first: 3 the volume, 2 the element count, 1 an
  // element. "\a\Z" against "\a\b" gives 1 when case is ignored, as Z sorts after B, but -1
  // exactly, as "Z" is 0x5A and "b" is 0x62. "D:\Dir" against "d:\dir" gives -1 and not -3,
  // because parsing has already put both drive letters in upper case.
  const struct {
    const char *a, *b;
    int ignoringCase, exact;
  } cases[] = {
      {"D:\\Dir", "d:\\dir", 0, -1},
      {"\\a\\b", "\\a\\b", 0, 0},
      {"D:\\a", "\\a", 3, 3},
      {"C:\\a", "D:\\a", -3, -3},
      {"\\\\s\\h\\a", "D:\\a", 3, 3},
      {"\\a", "\\a\\b", -2, -2},
      {"\\a", "a", 2, 2},
      {"a\\b", "a\\c", -1, -1},
      {"ab", "a", 1, 1},
      {"\\a\\Z", "\\a\\b", 1, -1},
      {"a\\", "a", 0, 0},
      // The root counts as an element, so these counts agree; an absolute
      // path still never equals a relative one.
      {"\\a", "a\\b", 1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    Path a(c.a), b(c.b);
    EXPECT_EQ(vfsPathCompare(a, b), c.ignoringCase);
    EXPECT_EQ(vfsPathCompareMode(a, b, vfsPathCOMPARE_IGNORE_CASE), c.ignoringCase);
    EXPECT_EQ(vfsPathCompareMode(a, b, vfsPathCOMPARE_EXACT), c.exact);
    // Swapping the operands must only turn the sign, or sorting by this comparison would be
    // inconsistent.
    EXPECT_EQ(vfsPathCompareMode(b, a, vfsPathCOMPARE_EXACT), -c.exact);
  }
}

TEST_F(PathTest, Resolving) {
  // Steps up beyond the root stop there, so "..\..\x" on "\a" gives "\x". The volume of a relative
  // operand is ignored, as "E:x" shows, while an absolute operand replaces the base together with
  // its volume.
  const struct {
    const char *base, *relative, *result;
  } cases[] = {
      {"\\a", "..\\..\\x", "\\x"},
      {"D:\\a\\b", ".\\c\\..\\d", "D:\\a\\b\\d"},
      {"\\a", "E:x", "\\a\\x"},
      {"D:\\a", "\\y", "\\y"},
      {"\\\\s\\h\\a", "..\\..\\b", "\\\\s\\h\\b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.relative);
    Path base(c.base), relative(c.relative);
    Path result(vfsPathResolve(base, relative));
    EXPECT_EQ(result->type, vfsPathTYPE_ABSOLUTE);
    EXPECT_EQ(printed(result), c.result);
  }
}

struct ExpandCase {
  const char *text;
  const char *result;  // printed
};

TEST_F(PathTest, Expanding) {
  // The last argument makes setenv overwrite, so the results do not depend on the environment the
  // tests are started in.
  setenv("HOME", "D:\\users\\me", 1);
  setenv("A", "x", 1);
  setenv("B", "y", 1);
  setenv("P", "p\\q", 1);
  setenv("R", "\\r/s", 1);
  setenv("V", "E:\\v", 1);
  setenv("EMPTY", "", 1);
  unsetenv("UNSET");
  const ExpandCase cases[] = {
      {"~", "D:\\users\\me"},
      {"$A$B", "xy"},
      {"$A$", "x$"},
      {"a$", "a$"},
      {"$$A", "$A"},
      {"a\\$$\\b", "a\\$\\b"},
      {"~~", "~"},
      {"~~$A", "~x"},
      {"~x$A", "~x$A"},
      {"~$A", "D:\\users\\mex"},
      {"a\\~", "D:a\\users\\me"},
      {"a\\$UNSET\\b", "a\\b"},
      {"a\\$EMPTY", "a"},
      {"a\\$P\\b", "a\\p\\q\\b"},
      {"$R\\t", "\\r\\s\\t"},
      {"a\\$R", "a\\r\\s"},
      {"$V\\w", "E:\\v\\w"},
      {"\\$UNSET", "\\"},
      {"\\a\\$UNSET", "\\a"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Path path(c.text);
    vfsPathExpand(path);
    EXPECT_EQ(printed(path), c.result);
    Path expected(c.result);
    // Equal print is not enough: for "a\$P\b" the value "p\q" must have become two elements, not
    // one element with a separator inside.
    EXPECT_EQ(vfsPathCompareMode(path, expected, vfsPathCOMPARE_EXACT), 0);
  }
  Path home("~");
  vfsPathExpand(home);
  EXPECT_STREQ(vfsPathGetVolumeName(home), "D");
  // The path had no volume and was a single name, so the expansion must also set the drive and
  // change the type to absolute.
  EXPECT_EQ(home->volume->drive, 4);
  EXPECT_EQ(home->type, vfsPathTYPE_ABSOLUTE);
  EXPECT_EQ(elementsOf(home), (std::vector<std::string>{"users", "me"}));

  setenv("HOME", "/home/me", 1);
  Path posixHome("~");
  vfsPathExpand(posixHome);
  EXPECT_EQ(printed(posixHome), "\\home\\me");

  Path nothing("$UNSET");
  // Once its only element is gone a relative path has nothing left, so this raises, whereas
  // "\$UNSET" above still has its root.
  EXPECT_EQ(raised([&] { vfsPathExpand(nothing); }), &vexFSUserRequestClass);
  Path root("\\");
  vfsPathExpand(root);
  EXPECT_EQ(printed(root), "\\");
}

TEST_F(PathTest, HostText) {
  const struct {
    const char *text, *host;
  } cases[] = {{"\\home\\me", "/home/me"}, {"a\\b", "a/b"},        {"/tmp/x", "/tmp/x"},
               {"D:\\x", "D:/x"},          {"\\\\s\\h\\x", "//s/h/x"}, {"\\", "/"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Path path(c.text);
    char buffer[vfsPathHOST_BUFFER_SIZE];
    EXPECT_STREQ(vfsPathToHostBuffer(path, buffer, sizeof buffer), c.host);
    vstr *host = vfsPathToHostString(path);
    EXPECT_STREQ(host, c.host);
    vstrDestroy(host);
    // vfsPathToBuffer gets no size, so the caller must provide vfsPathHOST_BUFFER_SIZE bytes, as
    // here.
    EXPECT_STREQ(vfsPathToBuffer(path, buffer), printed(path).c_str()) << "native text, host set";
  }
  char buffer[16];
  EXPECT_STREQ(vfsNativeToHost("a\\b\\*.*", buffer, sizeof buffer), "a/b/*.*");
  Path exact("\\ab");
  // "/ab" and its terminator take exactly the four bytes.
  char small[4];
  EXPECT_STREQ(vfsPathToHostBuffer(exact, small, sizeof small), "/ab") << "text that fills the buffer fits";
}

TEST_F(PathTest, HostTextIsConvertedToTheHostSet) {
  vcharSetCodeset(vcharCODESET_UTF8);
  Path path(vfsPathCreateFromHost("/tmp/caf\xC3\xA9"));
  // Inside a path the text holds one byte per character: the two UTF-8 bytes C3 A9 become the
  // single byte E9.
  EXPECT_EQ(elementsOf(path), (std::vector<std::string>{"tmp", "caf\xE9"}));
  char buffer[vfsPathHOST_BUFFER_SIZE];
  EXPECT_STREQ(vfsPathToHostBuffer(path, buffer, sizeof buffer), "/tmp/caf\xC3\xA9");
  // The length limit counts characters before conversion. 255 of them become 510 bytes of UTF-8
  // plus the terminator, so the buffer of 300 bytes below is refused.
  std::string full(255, '\xE9');
  Path wide(full.c_str());
  std::string expected;
  for (int i = 0; i < 255; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(std::string(vfsPathToBuffer(wide, buffer)), expected) << "the widest text fits the host buffer";
  EXPECT_EQ(raised([&] { vfsPathToHostBuffer(wide, buffer, 300); }), &vexArgRangeClass);
}

// Every operation gives back what it took when an allocation fails part-way
// (the leak checker judges the process at its end).
TEST_F(PathTest, AFailedAllocationLeaksNothing) {
  setenv("A", "x\\y", 1);
  auto work = [] {
    Path base("d:\\a\\b\\c");
    // A holds "x\y", so expanding has to enlarge the element list. The result is "..\x\y\.\e",
    // which on "D:\a\b\c" drops "c" and gives "D:\a\b\x\y\e".
    Path relative("..\\$A\\.\\e");
    vfsPathExpand(relative);
    Path resolved(vfsPathResolve(base, relative));
    Path made(vfsPathCreateFromScribes(vfsPathTYPE_RELATIVE, vscribeLiteral("p"), vscribeLiteral("q"), nullptr));
    vfsPathAppendScribes(made, vscribeLiteral("r"), vscribeLiteral("s"), nullptr);
    vfsPathSetVolumeName(made, "E");
    vfsPathRemoveLast(made, 1);
    Path copy(vfsPathCopy(made));
    vstrDestroy(vfsPathToString(copy));
    return printed(resolved);
  };
  int failures = 0;
  // Each round lets skip allocations succeed and fails the next one, so the failure moves through
  // the work step by step until a round has fewer allocations than that and finishes. The bound of
  // 200 only stops an endless run.
  for (int skip = 0; skip < 200; ++skip) {
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    std::string result;
    const vexClass *got = raised([&] { result = work(); });
    // Must come before the checks: in the round that succeeds the fault is still armed and would
    // hit some later allocation.
    platformTestClearFaults();
    if (!got) {
      EXPECT_EQ(result, "D:\\a\\b\\x\\y\\e");
      break;
    }
    ++failures;
    EXPECT_TRUE(vexClassIsSubclass(got, &vexMemoryClass)) << "allocation " << skip << ": " << got->name;
    // Stops at the first leak, since the counts would stay above zero and blame the rounds after
    // it.
    ASSERT_EQ(vfsPathCountInUse(), 0u) << "allocation " << skip;
    ASSERT_EQ(vfsVolumeCountInUse(), 0u) << "allocation " << skip;
    ASSERT_EQ(vscribeCountInUse(), 0u) << "allocation " << skip;
  }
  EXPECT_GT(failures, 5) << "the failures reached the path operations";
}

}  // namespace
