// Helpers beside the operation table: the format test on the magics and on
// other files, removing only what is there, rectangles, stored paths, and
// copying whole trees between resource files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfspath.h"
#include "runtime/vfspath_testing.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vstr.h"

namespace {

using restest::N;
using restest::Path;
using restest::writeBytes;

// A null tag is handed on as a null name, which reads the value of h itself; any other tag is
// first turned into a name.
std::string stringAt(vresource h, const char *tag) { return drain(vresourceGetScribe(h, tag ? N(tag) : nullptr)); }
std::string elementString(vresource h, uint32_t n) { return drain(vresourceGetElementScribe(h, n)); }

// A scratch file closed at the end of the test.
struct Scratch {
  // The format of the root is fixed when the object is declared, from the default format in force
  // at that moment. Tests that need a certain format call vresourceSetDefaultFormat just before
  // the declaration.
  vresource root = vresourceCreateScratch();
  // Closing here also ends the use of resources taken from the root, so a test must not keep one
  // beyond the scope of its Scratch.
  ~Scratch() { vresourceCloseFile(root); }
};

// ---- the format test -----------------------------------------------------------------

TEST(VresourceTestFile, TellsEachMagicAndNothingElse) {
  // The length is given because the magic ends in a zero byte, which a constructor working on a
  // plain C string would drop.
  const std::string chunkMagic("\xD0\x0B\xED\x00", 4);
  // The cases pin down where a magic counts. The b-tree one stands at offset 0 and four bytes are
  // enough; the chunk one stands at offset 2, so six bytes are the least, and the same four bytes
  // at offset 0 are no match. A magic one byte short, or in another letter case, gives
  // vresourceFILE_NONE.
  struct Case {
    const char *name;
    // Held as std::string, not as a C string, since several cases contain zero bytes.
    std::string bytes;
    int expected;
  } cases[] = {
      {"btree", std::string("MRV\n", 4) + std::string(40, '\0'), vresourceFILE_BTREE},
      {"btree-bare", "MRV\n", vresourceFILE_BTREE},
      {"chunk", std::string("\x11\x15", 2) + chunkMagic + std::string(20, '\0'), vresourceFILE_CHUNK},
      {"chunk-bare", "xy" + chunkMagic, vresourceFILE_CHUNK},
      {"chunk-at-zero", chunkMagic + "xyzw", vresourceFILE_NONE},
      {"chunk-cut", "xy" + chunkMagic.substr(0, 3), vresourceFILE_NONE},
      {"btree-lowercase", "mrv\nxxxx", vresourceFILE_NONE},
      {"three-bytes", "MRV", vresourceFILE_NONE},
      {"empty", "", vresourceFILE_NONE},
      {"text", "hello, world\n", vresourceFILE_NONE},
  };
  for (const Case &c : cases) {
    writeBytes(c.name, c.bytes);
    Path path(c.name);
    EXPECT_EQ(vresourceTestFile(path.path), c.expected) << c.name;
  }
}

TEST(VresourceTestFile, MissingAndUnreadableFilesAreNeitherFormat) {
  Path missing("missing.vr");
  EXPECT_EQ(vresourceTestFile(missing.path), vresourceFILE_NONE);
  // Names a directory: it exists, yet it cannot be read as a file of bytes.
  Path here(".");
  EXPECT_EQ(vresourceTestFile(here.path), vresourceFILE_NONE);
  // A null path is an accepted argument and gives the same answer as a file that is not there.
  EXPECT_EQ(vresourceTestFile(nullptr), vresourceFILE_NONE);
  // Nothing was left open or raised on the way.
  EXPECT_EQ(vexGetCurrentException(), nullptr);
}

TEST(VresourceTestFile, AFileWrittenByTheChunkFormatTestsAsChunk) {
  Path path("real.vr");
  // Nothing is stored before the close, so the bytes that a new, empty file gets must already be
  // enough to recognise it.
  vresourceCloseFile(vresourceCreateFile(path.path, 0600));
  EXPECT_EQ(vresourceTestFile(path.path), vresourceFILE_CHUNK);
  EXPECT_EQ(vresourceGetFileFormat(path.path), vresourceFORMAT_CHUNK);
}

TEST(VresourceGetFileFormat, MagicFirstThenTheDefault) {
  writeBytes("btree.vr", "MRV\nxxxx");
  // Two arbitrary bytes and then the magic, the shortest content that counts as chunk. The length
  // 6 keeps the final zero byte.
  writeBytes("chunk.vr", std::string("\x11\x15\xD0\x0B\xED\x00", 6));
  writeBytes("other", "plain");
  Path btree("btree.vr"), chunk("chunk.vr"), other("other"), missing("missing");
  // The default words share their numbers with the formats: 0 is b-tree and 1 is chunk. For files
  // with a magic both rounds must agree, while the plain and the missing file follow the word.
  // Taking 1 last leaves chunk as the default when the loop ends.
  for (uint32_t word : {0u, 1u}) {
    vresourceSetDefaultFormat(word);
    EXPECT_EQ(vresourceGetFileFormat(btree.path), vresourceFORMAT_BTREE);
    EXPECT_EQ(vresourceGetFileFormat(chunk.path), vresourceFORMAT_CHUNK);
    EXPECT_EQ(vresourceGetFileFormat(other.path), static_cast<int>(word));
    EXPECT_EQ(vresourceGetFileFormat(missing.path), static_cast<int>(word));
  }
}

// ---- remove-if-present, rectangles ------------------------------------------------------

TEST(VresourceRemoveIfPresent, RemovesOnlyWhatIsThere) {
  Scratch file;
  vresourceSetInteger(file.root, N("Keep"), 1);
  vresourceSetString(file.root, N("Drop"), "gone", 4);
  EXPECT_EQ(vresourceRemoveIfPresent(file.root, N("Absent")), 0);
  // Still two entries: the miss neither removed anything nor created an entry called Absent.
  EXPECT_EQ(vresourceCount(file.root), 2u);
  EXPECT_EQ(vresourceRemoveIfPresent(file.root, N("Drop")), 1);
  EXPECT_EQ(vresourceCount(file.root), 1u);
  // This compares pointers, not texts. It works because N gives the same name pointer for the same
  // text.
  EXPECT_EQ(vresourceGetNthTag(file.root, 0), N("Keep"));
  // The first call really took the entry out, so a repeat finds nothing and returns 0.
  EXPECT_EQ(vresourceRemoveIfPresent(file.root, N("Drop")), 0);
}

TEST(VresourceRect, StoresIntoAnUntypedResourceAndLoadsBack) {
  Scratch file;
  // The second rectangle holds both ends of the signed 16-bit range, which must pass through
  // unchanged.
  const vrect cases[] = {{10, 20, 300, 40}, {-32768, 32767, 0, 1}, {-5, -6, 7, 8}};
  int i = 0;
  for (const vrect &rect : cases) {
    // The entries are named R0, R1 and R2. Each starts untyped, so it is the store that has to
    // make it an integer array of four.
    vresource h = vresourceMake(file.root, N(("R" + std::to_string(i++)).c_str()));
    vresourceStoreRect(&rect, h);
    EXPECT_EQ(vresourceGetType(h, nullptr), vresARRAY);
    EXPECT_EQ(vresourceGetElementType(h), vresINTEGER);
    EXPECT_EQ(vresourceCount(h), 4u);
    vrect back{};
    vresourceLoadRect(&back, h);
    EXPECT_TRUE(vrectEqual(&back, &rect)) << back.x << " " << back.y << " " << back.width << " " << back.height;
  }
  // A second store reuses the integer array it finds.
  vresource h = vresourceGet(file.root, N("R0"));
  vrect other{1, 2, 3, 4}, back{};
  vresourceStoreRect(&other, h);
  vresourceLoadRect(&back, h);
  // R0 held 10, 20, 300, 40 and now reads 1, 2, 3, 4. The count below stays at 4, so the elements
  // were overwritten, not appended.
  EXPECT_TRUE(vrectEqual(&back, &other));
  EXPECT_EQ(vresourceCount(h), 4u);
}

// Array elements are 32 bits wide but rectangle fields hold 16. Cutting off the high bits would
// turn 40000 into -25536 and -40000 into 25536; clamping gives the nearest end of the range, 32767
// and -32768.
TEST(VresourceRect, StoredValuesBeyondSixteenBitsAreClampedNotWrapped) {
  Scratch file;
  vresource h = vresourceCreateArray(file.root, N("Wide"), vresINTEGER, 4);
  vresourceSetElementInteger(h, 0, 40000);
  vresourceSetElementInteger(h, 1, -40000);
  // 65541 is chosen because its low 16 bits are 5: a wrapped load would give a believable width of
  // 5 instead of 32767.
  vresourceSetElementInteger(h, 2, 65536 + 5);
  vresourceSetElementInteger(h, 3, 12);
  vrect back{};
  vresourceLoadRect(&back, h);
  EXPECT_EQ(back.x, 32767);
  EXPECT_EQ(back.y, -32768);
  EXPECT_EQ(back.width, 32767);
  EXPECT_EQ(back.height, 12);
}

TEST(VresourceRect, ShortOrMistypedArraysRaise) {
  Scratch file;
  vresource shortArray = vresourceCreateArray(file.root, N("Short"), vresINTEGER, 3);
  vrect rect{};
  // Three elements cannot hold four fields. Load and store both refuse with the range exception,
  // and neither extends the array.
  EXPECT_EQ(raised([&] { vresourceLoadRect(&rect, shortArray); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vresourceStoreRect(&rect, shortArray); }), &vexArgRangeClass);
  vresourceSetInteger(file.root, N("Number"), 3);
  vresource number = vresourceGet(file.root, N("Number"));
  // Checks that something is raised, without fixing the class, as opposed to the short array
  // above.
  EXPECT_NE(raised([&] { vresourceStoreRect(&rect, number); }), nullptr);
  // The refused store must leave the old value in place, neither cleared nor turned into an array.
  EXPECT_EQ(vresourceGetInteger(number, nullptr), 3);
}

TEST(VresourceFloatRect, StoresIntoAnUntypedResourceAndLoadsBack) {
  Scratch file;
  vresource h = vresourceMake(file.root, N("F"));
  // 0.1f has no exact binary form, so the plain equality tests below would show any rounding on
  // the way through the resource.
  const vrectFloat rect{1.5f, -2.25f, 1e6f, 0.1f};
  vresourceStoreFloatRect(&rect, h);
  EXPECT_EQ(vresourceGetType(h, nullptr), vresARRAY);
  EXPECT_EQ(vresourceGetElementType(h), vresFLOAT);
  EXPECT_EQ(vresourceCount(h), 4u);
  vrectFloat back{};
  vresourceLoadFloatRect(&back, h);
  EXPECT_EQ(back.x, rect.x);
  EXPECT_EQ(back.y, rect.y);
  EXPECT_EQ(back.width, rect.width);
  EXPECT_EQ(back.height, rect.height);
}

// ---- stored paths ---------------------------------------------------------------------

TEST(VfsPathStore, DotAndDotDotAreStoredAsBlanksWithFlags) {
  Scratch file;
  Path path("..\\name\\.\\other");
  // An assertion that stops the test, because the element loop below relies on there being four.
  ASSERT_EQ(vfsPathGetElementCount(path.path), 4);
  vresource h = vresourceMake(file.root, N("Path"));
  vfsPathStore(path.path, h);

  EXPECT_EQ(vresourceGetTag(h, N("Type")), N("vfsPath"));
  EXPECT_EQ(vresourceGetInteger(h, N("Version")), 1);
  EXPECT_EQ(vresourceGetInteger(h, N("PathType")), vfsPathTYPE_RELATIVE);
  vresource elements = vresourceGet(h, N("Elems"));
  vresource flags = vresourceGet(h, N("Flags"));
  ASSERT_EQ(vresourceCount(elements), 4u);
  ASSERT_EQ(vresourceCount(flags), 4u);
  // A parent step is stored as two blanks and a current-directory step as one, so the length of
  // the text tells them apart. The flag beside it tells such a mark from an ordinary name: here
  // the flags are 1, 0, 1, 0.
  const char *texts[] = {"  ", "name", " ", "other"};
  const int marks[] = {1, 0, 1, 0};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(elementString(elements, i), texts[i]) << i;
    EXPECT_EQ(vresourceGetElementBoolean(flags, i), marks[i]) << i;
  }
  EXPECT_EQ(vresourceGetType(file.root, nullptr), vresDICTIONARY);
  // A relative path has no volume, so no VolName entry is written, and vresourceGet raises for an
  // entry that is absent.
  EXPECT_EQ(raised([&] { vresourceGet(h, N("VolName")); }) != nullptr, true);

  // Loading has to turn the flagged blanks back into the two special elements, or the exact
  // comparison below would fail.
  Path back(vfsPathLoad(h));
  EXPECT_EQ(vfsPathCompareMode(back.path, path.path, vfsPathCOMPARE_EXACT), 0);
  EXPECT_EQ(back.path->type, vfsPathTYPE_RELATIVE);
}

TEST(VfsPathStore, PathsRoundTripWithTheirTypeAndVolume) {
  // The cases cover a drive path, an absolute path with a parent step, the bare root, a single
  // name, a server share and a relative path of several elements.
  const char *cases[] = {"D:\\dir\\file.vr", "\\abs\\..\\x", "\\", "name.vr", "\\\\server\\share\\doc", "a\\b\\c"};
  // The default is switched before each declaration, so the first scratch file is b-tree and the
  // second chunk. The order also leaves chunk as the default afterwards.
  vresourceSetDefaultFormat(0);
  Scratch btree;
  vresourceSetDefaultFormat(1);
  Scratch file;
  for (const char *text : cases) {
    // In the b-tree format as well as in the chunk format.
    Path path(text);
    // The path text doubles as the tag of its entry, which gives each case a dictionary of its
    // own.
    vresource h = vresourceCreate(btree.root, N(text), vresDICTIONARY);
    vfsPathStore(path.path, h);
    Path back(vfsPathLoad(h));
    EXPECT_EQ(vfsPathCompareMode(back.path, path.path, vfsPathCOMPARE_EXACT), 0) << text;
  }
  for (const char *text : cases) {
    Path path(text);
    vresource h = vresourceCreate(file.root, N(text), vresDICTIONARY);
    vfsPathStore(path.path, h);
    Path back(vfsPathLoad(h));
    EXPECT_EQ(vfsPathCompareMode(back.path, path.path, vfsPathCOMPARE_EXACT), 0) << text;
    EXPECT_EQ(back.path->type, path.path->type) << text;
    const char *volume = vfsPathGetVolumeName(path.path);
    const char *loaded = vfsPathGetVolumeName(back.path);
    EXPECT_EQ(volume ? std::string(volume) : "<none>", loaded ? std::string(loaded) : "<none>") << text;
  }
  // The absolute path's root is not stored: "D:\dir\file.vr" keeps two texts.
  vresource stored = vresourceGet(file.root, N("D:\\dir\\file.vr"));
  // The volume is stored without its colon. Together with the path type it is enough to rebuild
  // the root, so Elems holds just "dir" and "file.vr".
  EXPECT_EQ(stringAt(stored, "VolName"), "D");
  EXPECT_EQ(vresourceCount(vresourceGet(stored, N("Elems"))), 2u);
  EXPECT_EQ(elementString(vresourceGet(stored, N("Elems")), 0), "dir");
}

TEST(VfsPathStore, StoringOverAnOldPathDropsWhatTheNewOneLacks) {
  Scratch file;
  vresource h = vresourceMake(file.root, N("Path"));
  Path first("C:\\one\\two");
  vfsPathStore(first.path, h);
  // Put in by hand, so the check below covers this entry whether or not the first store wrote one.
  vresourceSetInteger(h, N("VolRef"), 3);
  Path root("\\");
  vfsPathStore(root.path, h);
  // The bare root has no volume and no elements beyond the root itself. An entry left over from
  // C:\one\two would be taken for part of the new path by a later load.
  for (const char *gone : {"VolName", "VolRef", "Elems", "Flags"}) {
    // The call needs somewhere to put the resource it finds; the test looks at the result alone.
    vresource entry;
    EXPECT_EQ(vresourceTestGet(h, N(gone), &entry), 0) << gone;
  }
  Path back(vfsPathLoad(h));
  EXPECT_EQ(vfsPathCompareMode(back.path, root.path, vfsPathCOMPARE_EXACT), 0);
  // The root counts as an element of the path although no Elems entry was stored for it: the load
  // rebuilds it from the path type.
  EXPECT_EQ(vfsPathGetElementCount(back.path), 1);
}

TEST(VfsPathLoad, FlaggedTextsOfOtherLengthsAreSkipped) {
  Scratch file;
  vresource h = vresourceMake(file.root, N("Path"));
  Path path("a\\b\\c");
  vfsPathStore(path.path, h);
  vresource elements = vresourceGet(h, N("Elems"));
  vresource flags = vresourceGet(h, N("Flags"));
  // Element 1, the "b", becomes three blanks and is flagged. One blank means the current directory
  // and two the parent; three mean neither, so the load passes over the element and joins its
  // neighbours to a\c.
  vresourceSetElementString(elements, 1, "   ", 3);
  vresourceSetElementBoolean(flags, 1, 1);
  Path back(vfsPathLoad(h));
  Path expected("a\\c");
  EXPECT_EQ(vfsPathCompareMode(back.path, expected.path, vfsPathCOMPARE_EXACT), 0);
}

TEST(VfsPathLoad, WhatIsNoStoredPathRaisesArg) {
  Scratch file;
  Path path("x\\y");
  // Taken after the path above exists, so that path is part of both this count and the one at the
  // end.
  const size_t pathsBefore = vfsPathCountInUse();
  const std::string message = "load path: resource not a legal vfsPath";
  struct Case {
    const char *name;
    // A plain function pointer is enough since the lambdas capture nothing; each one spoils a
    // single entry of a path that was stored correctly.
    void (*damage)(vresource h);
  } cases[] = {
      {"no Type", [](vresource h) { vresourceRemove(h, N("Type")); }},
      {"Type another tag", [](vresource h) { vresourceSetTag(h, N("Type"), N("vfsFile")); }},
      {"Type a string", [](vresource h) { vresourceSetString(h, N("Type"), "vfsPath", 7); }},
      {"no Version", [](vresource h) { vresourceRemove(h, N("Version")); }},
      {"Version 2", [](vresource h) { vresourceSetInteger(h, N("Version"), 2); }},
      {"PathType 3", [](vresource h) { vresourceSetInteger(h, N("PathType"), 3); }},
      {"PathType 0", [](vresource h) { vresourceSetInteger(h, N("PathType"), 0); }},
  };
  for (const Case &c : cases) {
    // A new dictionary for each case keeps the damage of one case from hiding that of the next.
    vresource h = vresourceCreate(file.root, N(c.name), vresDICTIONARY);
    vfsPathStore(path.path, h);
    c.damage(h);
    // The destroy call matters if a load succeeds against expectation: the path is then freed and
    // the leak count at the end is not upset as well.
    auto got = raisedWithMessage([&] { vfsPathDestroy(vfsPathLoad(h)); });
    EXPECT_EQ(got.first, &vexArgClass) << c.name;
    EXPECT_EQ(got.second, message) << c.name;
  }
  // Not a dictionary at all.
  vresourceSetInteger(file.root, N("Number"), 4);
  auto got = raisedWithMessage([&] { vfsPathDestroy(vfsPathLoad(vresourceGet(file.root, N("Number")))); });
  EXPECT_EQ(got.first, &vexArgClass);
  EXPECT_EQ(got.second, message);
  // A missing path type raises as the format's Get does.
  vresource h = vresourceCreate(file.root, N("NoType"), vresDICTIONARY);
  vfsPathStore(path.path, h);
  vresourceRemove(h, N("PathType"));
  EXPECT_NE(raised([&] { vfsPathDestroy(vfsPathLoad(h)); }), nullptr);
  // A flag missing for a later element raises once the path is begun.
  vresource shortFlags = vresourceCreate(file.root, N("ShortFlags"), vresDICTIONARY);
  vfsPathStore(path.path, shortFlags);
  // Elems still holds two texts but Flags now has one. The load can take "x" and then fails on the
  // flag for "y", with a path already partly built that it has to release.
  vresourceSetArraySize(vresourceGet(shortFlags, N("Flags")), 1);
  EXPECT_NE(raised([&] { vfsPathDestroy(vfsPathLoad(shortFlags)); }), nullptr);
  EXPECT_EQ(vfsPathCountInUse(), pathsBefore);  // nothing leaked on the way
}

// ---- copying trees ------------------------------------------------------------------------

// Fills h (a dictionary) with an entry of every type, nested dictionaries and
// arrays of every element type, several levels deep; strings holding zero
// bytes too unless `plainStrings` (the b-tree format ends strings at a zero).
void buildTree(vresource h, int depth, bool plainStrings = false) {
  vresourceSetTag(h, N("Tag"), N("Menu"));
  vresourceSetInteger(h, N("Integer"), -123456789);
  vresourceSetFixed(h, N("Fixed"), static_cast<vfixed>(0x00018000));
  vresourceSetFloat(h, N("Float"), 2.5);
  // The length counts bytes: \xe9 is one byte and the two quotation marks are included, which
  // makes 13.
  vresourceSetString(h, N("String"), "h\xe9llo \"world\"", 13);
  // Eleven bytes are four, the zero and six more. A copy that treated the value as a C string
  // would keep just "zero".
  if (!plainStrings) vresourceSetString(h, N("WithZero"), "zero\0inside", 11);
  vresourceSetString(h, N("Empty"), "", 0);
  vresourceSetCharacter(h, N("Character"), 'q');
  vresourceSetBoolean(h, N("Boolean"), 1);
  const unsigned char bytes[] = {0, 1, 2, 0xFF, 0x80, 7};
  vresourceSetOpaque(h, N("Opaque"), bytes, sizeof bytes);
  // A null pointer is allowed with length 0, and gives an opaque entry without bytes.
  vresourceSetOpaque(h, N("NoBytes"), nullptr, 0);
  // An entry that exists but has no type yet must be carried over as such, not left out, or the
  // entry counts would differ.
  vresourceMake(h, N("Untyped"));

  vresource tags = vresourceCreateArray(h, N("Tags"), vresTAG, 2);
  // Element 0 is left as created. Several arrays below have such gaps too, so a copy must also
  // carry over elements that were never set.
  vresourceSetElementTag(tags, 1, N("Title"));
  vresource integers = vresourceCreateArray(h, N("Integers"), vresINTEGER, 3);
  // The values are -1, 999 and 1999. For i = 0 the unsigned subtraction wraps to the largest
  // 32-bit value, and the cast brings it back as -1.
  for (uint32_t i = 0; i < 3; ++i) vresourceSetElementInteger(integers, i, static_cast<int32_t>(i * 1000 - 1));
  vresource fixeds = vresourceCreateArray(h, N("Fixeds"), vresFIXED, 2);
  vresourceSetElementFixed(fixeds, 0, -65536);
  vresource floats = vresourceCreateArray(h, N("Floats"), vresFLOAT, 2);
  vresourceSetElementFloat(floats, 1, -0.125);
  vresource strings = vresourceCreateArray(h, N("Strings"), vresSTRING, 3);
  vresourceSetElementString(strings, 0, "first", 5);
  vresourceSetElementString(strings, 2, plainStrings ? "third" : "th\0rd", 5);
  vresource characters = vresourceCreateArray(h, N("Characters"), vresCHARACTER, 2);
  vresourceSetElementCharacter(characters, 0, 'z');
  vresource booleans = vresourceCreateArray(h, N("Booleans"), vresBOOLEAN, 3);
  vresourceSetElementBoolean(booleans, 0, 1);
  vresourceSetElementBoolean(booleans, 2, 1);
  vresource opaques = vresourceCreateArray(h, N("Opaques"), vresOPAQUE, 2);
  vresourceSetElementOpaque(opaques, 1, "\x01\x02\x03", 3);
  // An array can have a length before its element type is decided; the copy must keep both the
  // untyped state and the count of 2.
  vresourceCreateArray(h, N("Undecided"), vresUNTYPED, 2);
  vresourceCreateArray(h, N("NoElements"), vresINTEGER, 0);

  vresource arrays = vresourceCreateArray(h, N("Arrays"), vresARRAY, 2);
  vresource inner = vresourceGetElement(arrays, 1);
  // With a null tag the call turns the element itself into an array instead of adding an entry
  // below it. Element 0 of Arrays is not touched.
  vresourceCreateArray(inner, nullptr, vresSTRING, 1);
  vresourceSetElementString(inner, 0, "deep", 4);

  vresource dictionaries = vresourceCreateArray(h, N("Dictionaries"), vresDICTIONARY, 2);
  vresource element = vresourceGetElement(dictionaries, 0);
  vresourceSetInteger(element, N("Inside"), 11);
  // With depth left, a full tree goes into this array element and another under Nested, so the
  // number of trees is 1 + 2 times that of the depth below: 1, 3, 7 and 15 for depths 0 to 3.
  // Depth 0 ends the recursion and leaves out Nested.
  if (depth > 0) buildTree(vresourceCreateArrayElement(dictionaries, 1, vresDICTIONARY), depth - 1, plainStrings);

  if (depth > 0) buildTree(vresourceCreate(h, N("Nested"), vresDICTIONARY), depth - 1, plainStrings);
}

// The first difference between the entry of a under aTag and the entry of b
// under bTag (null tags: the resources themselves), or "" when equal.
std::string difference(vresource a, const vname *aTag, vresource b, const vname *bTag, const std::string &where);

// Compares element i of two arrays that the caller has found to agree in element type and count.
// The index is added to the path, as in "/Nested/Integers[1]".
std::string elementDifference(vresource a, vresource b, uint32_t i, vresourceType type, const std::string &where) {
  std::string at = where + "[" + std::to_string(i) + "]";
  switch (type) {
    case vresDICTIONARY:
    case vresARRAY:
    case vresOPAQUE:
      // Containers and opaque data go back to difference as resources of their own, with null
      // tags. The two functions call each other, hence the declaration ahead of this one.
      return difference(vresourceGetElement(a, i), nullptr, vresourceGetElement(b, i), nullptr, at);
    case vresTAG:
      return vresourceGetElementTag(a, i) == vresourceGetElementTag(b, i) ? "" : at;
    case vresINTEGER:
      return vresourceGetElementInteger(a, i) == vresourceGetElementInteger(b, i) ? "" : at;
    case vresFIXED:
      return vresourceGetElementFixed(a, i) == vresourceGetElementFixed(b, i) ? "" : at;
    case vresFLOAT:
      return vresourceGetElementFloat(a, i) == vresourceGetElementFloat(b, i) ? "" : at;
    case vresSTRING:
      return elementString(a, i) == elementString(b, i) ? "" : at;
    case vresCHARACTER:
      return vresourceGetElementCharacter(a, i) == vresourceGetElementCharacter(b, i) ? "" : at;
    case vresBOOLEAN:
      return vresourceGetElementBoolean(a, i) == vresourceGetElementBoolean(b, i) ? "" : at;
    default:
      // Elements without a type hold no value to compare.
      return "";
  }
}

std::string difference(vresource a, const vname *aTag, vresource b, const vname *bTag, const std::string &where) {
  vresourceType type = vresourceGetType(a, aTag);
  // Checked before any value is read, so the typed calls below meet the same type on both sides.
  if (vresourceGetType(b, bTag) != type) return where + ": type";
  switch (type) {
    case vresDICTIONARY: {
      // With a tag the dictionary is an entry to be fetched; without one the resource passed in is
      // the dictionary itself.
      vresource da = aTag ? vresourceGet(a, aTag) : a, db = bTag ? vresourceGet(b, bTag) : b;
      uint32_t count = vresourceCount(da);
      // The loop walks the tags of a alone. With equal counts that is enough; without this check
      // an extra entry in b would go unnoticed.
      if (vresourceCount(db) != count) return where + ": entry count";
      // By tag, not by position: the formats order their entries differently.
      for (uint32_t i = 0; i < count; ++i) {
        const vname *tag = vresourceGetNthTag(da, i);
        vresource entry;
        if (!vresourceTestGet(db, tag, &entry)) return where + ": tag " + tag;
        // Passes the two dictionaries and the tag, not the fetched entry, so that scalars are read
        // by tag. The tag joins the path after a slash.
        std::string found = difference(da, tag, db, tag, where + "/" + tag);
        if (!found.empty()) return found;
      }
      return "";
    }
    case vresARRAY: {
      vresource aa = aTag ? vresourceGet(a, aTag) : a, ab = bTag ? vresourceGet(b, bTag) : b;
      vresourceType elementType = vresourceGetElementType(aa);
      if (vresourceGetElementType(ab) != elementType) return where + ": element type";
      uint32_t count = vresourceCount(aa);
      if (vresourceCount(ab) != count) return where + ": element count";
      for (uint32_t i = 0; i < count; ++i) {
        std::string found = elementDifference(aa, ab, i, elementType, where);
        if (!found.empty()) return found;
      }
      return "";
    }
    case vresTAG:
      return vresourceGetTag(a, aTag) == vresourceGetTag(b, bTag) ? "" : where;
    case vresINTEGER:
      return vresourceGetInteger(a, aTag) == vresourceGetInteger(b, bTag) ? "" : where;
    case vresFIXED:
      return vresourceGetFixed(a, aTag) == vresourceGetFixed(b, bTag) ? "" : where;
    case vresFLOAT:
      return vresourceGetFloat(a, aTag) == vresourceGetFloat(b, bTag) ? "" : where;
    case vresSTRING:
      return drain(vresourceGetScribe(a, aTag)) == drain(vresourceGetScribe(b, bTag)) ? "" : where;
    case vresCHARACTER:
      return vresourceGetCharacter(a, aTag) == vresourceGetCharacter(b, bTag) ? "" : where;
    case vresBOOLEAN:
      return vresourceGetBoolean(a, aTag) == vresourceGetBoolean(b, bTag) ? "" : where;
    case vresOPAQUE: {
      uint32_t na = 0, nb = 0;
      void *ba = vresourceGetOpaque(a, aTag, &na);
      void *bb = vresourceGetOpaque(b, bTag, &nb);
      // Lengths are compared first, and memcmp is skipped for empty data, where there may be no
      // buffer to point to. The result is worked out before the buffers are freed.
      bool same = na == nb && (na == 0 || std::memcmp(ba, bb, na) == 0);
      // vresourceGetOpaque hands its buffer to the caller, so both must be freed whether or not
      // they match.
      vmemFree(ba);
      vmemFree(bb);
      return same ? "" : where;
    }
    default:
      return "";
  }
}

// Starts with an empty path, so that differences below the top are named from there, as in
// "/Nested/Integers[1]".
std::string difference(vresource a, vresource b) { return difference(a, nullptr, b, nullptr, ""); }

TEST(VresourceCopyTree, ScratchToFileAndBackComparesEqual) {
  Scratch original;
  buildTree(original.root, 3);
  // Compares the tree with itself, so that a fault in the comparison shows here and is not blamed
  // on the copy.
  ASSERT_EQ(difference(original.root, original.root), "");

  Path path("copy.vr");
  vresource onDisk = vresourceCreateFile(path.path, 0600);
  vresourceSetInteger(onDisk, N("Stale"), 1);  // replaced by the copy
  vresourceCopyTree(original.root, onDisk);
  EXPECT_EQ(difference(original.root, onDisk), "");
  vresourceCloseFile(onDisk);

  // Reopening shows that the tree reached the disk. Read-only access is enough for a source, so
  // the copy back must not write to it.
  onDisk = vresourceOpenFile(path.path, vfsOPEN_READ_ONLY);
  EXPECT_EQ(difference(original.root, onDisk), "");
  Scratch back;
  vresourceCopyTree(onDisk, back.root);
  // Closed before the last comparison: the copy in the scratch file has to stand without the file
  // it came from.
  vresourceCloseFile(onDisk);
  EXPECT_EQ(difference(original.root, back.root), "");

  // The comparison does see a change.
  vresourceSetElementInteger(vresourceGet(vresourceGet(back.root, N("Nested")), N("Integers")), 1, 5);
  // Element 1 was 999 and is now 5; the text returned must point at exactly that element.
  EXPECT_EQ(difference(original.root, back.root), "/Nested/Integers[1]");
}

TEST(VresourceCopyTree, VresourceCopyOfTheChunkFormatIsTheTreeCopy) {
  Scratch source, destination;
  buildTree(source.root, 1);
  vresourceCopy(source.root, destination.root);
  EXPECT_EQ(difference(source.root, destination.root), "");
}

TEST(VresourceCopyTree, ChunkToBTreeAndBackComparesEqual) {
  Scratch chunk;
  // Strings with zero bytes are left out because the b-tree format could not hold them.
  buildTree(chunk.root, 2, true);
  vresourceSetDefaultFormat(0);
  // Both are created while the default is b-tree, the next one after it is back to chunk. The two
  // assertions below confirm this before anything is copied.
  Scratch btree, back;
  vresourceSetDefaultFormat(1);
  Scratch again;
  ASSERT_EQ(vresourceFormatOf(btree.root), vresourceFORMAT_BTREE);
  ASSERT_EQ(vresourceFormatOf(again.root), vresourceFORMAT_CHUNK);
  vresourceCopyTree(chunk.root, btree.root);
  EXPECT_EQ(difference(chunk.root, btree.root), "");
  vresourceCopyTree(btree.root, again.root);
  // Compared with the first tree, not with the b-tree one, so a loss on either leg would show.
  EXPECT_EQ(difference(chunk.root, again.root), "");
  // And b-tree to b-tree, onto a destination that held other entries.
  vresourceSetInteger(back.root, N("Stale"), 3);
  vresourceCopyTree(btree.root, back.root);
  EXPECT_EQ(difference(chunk.root, back.root), "");
}

TEST(VresourceCopyTree, ADictionaryIntoAFreshResourceOfTheOtherFormat) {
  // The first round copies from chunk to b-tree and the second the other way. As the second round
  // sets 1 - 0 last, chunk is the default again at the end.
  for (uint32_t from : {1u, 0u}) {
    vresourceSetDefaultFormat(from);
    Scratch source;
    vresourceSetDefaultFormat(1 - from);
    Scratch destination;
    vresource dictionary = vresourceCreate(source.root, N("Prefs"), vresDICTIONARY);
    vresourceSetInteger(dictionary, N("Count"), 3);
    vresourceSetString(dictionary, N("Name"), "user", 4);
    vresource flags = vresourceCreateArray(dictionary, N("Flags"), vresBOOLEAN, 3);
    vresourceSetElementBoolean(flags, 1, 1);
    vresource target = vresourceMake(destination.root, N("Copy"));
    vresourceCopyTree(dictionary, target);
    // Looked up again so that the checks read what is filed under Copy in the destination, not
    // just the handle used for the copy.
    target = vresourceGet(destination.root, N("Copy"));
    EXPECT_EQ(vresourceGetInteger(target, N("Count")), 3) << from;
    EXPECT_EQ(stringAt(target, "Name"), "user") << from;
    vresource copied = vresourceGet(target, N("Flags"));
    ASSERT_EQ(vresourceCount(copied), 3u) << from;
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(vresourceGetElementBoolean(copied, i), i == 1 ? 1 : 0) << from;
  }
}

TEST(VresourceCopyTree, CopiesAnyResourceIntoAnyResource) {
  Scratch source, destination;
  buildTree(source.root, 1);
  // A nested dictionary into an untyped entry of another file.
  vresource nested = vresourceGet(source.root, N("Nested"));
  vresource target = vresourceMake(destination.root, N("Here"));
  vresourceCopyTree(nested, target);
  EXPECT_EQ(difference(nested, target), "");
  // An array of strings into an untyped entry.
  vresource strings = vresourceGet(source.root, N("Strings"));
  vresource list = vresourceMake(destination.root, N("List"));
  vresourceCopyTree(strings, list);
  EXPECT_EQ(difference(strings, list), "");
  // A scalar into an untyped entry, and over an entry of its own type.
  vresource integer = vresourceGet(source.root, N("Integer"));
  vresource number = vresourceMake(destination.root, N("Number"));
  vresourceCopyTree(integer, number);
  EXPECT_EQ(vresourceGetInteger(number, nullptr), -123456789);
  // Another value is put in first; without it the second copy could do nothing and the check would
  // still pass.
  vresourceSetInteger(number, nullptr, 8);
  vresourceCopyTree(integer, number);
  EXPECT_EQ(vresourceGetInteger(number, nullptr), -123456789);
  // A scalar cannot land on a resource of another type.
  EXPECT_NE(raised([&] { vresourceCopyTree(integer, destination.root); }), nullptr);
}

TEST(VresourceCopyTree, CopyingWithinOneFileReadsTheSourceAsItWas) {
  // A twin built by the same calls and never copied into. It serves as the record of how the first
  // tree looked.
  Scratch file, expected;
  buildTree(file.root, 1);
  buildTree(expected.root, 1);

  // Onto itself: nothing changes.
  vresourceCopyTree(file.root, file.root);
  EXPECT_EQ(difference(file.root, expected.root), "");

  // The whole file into one of its own entries: the entry holds the tree as
  // it was before the copy.
  vresource inside = vresourceGet(file.root, N("Nested"));
  // The destination lies inside the source. A copy that wrote while it walked would run into its
  // own output, so the source has to be read in full first.
  vresourceCopyTree(file.root, inside);
  EXPECT_EQ(difference(inside, expected.root), "");

  // An entry over the dictionary that holds it.
  vresource nested = vresourceGet(file.root, N("Nested"));
  // This exists thanks to the copy above: a tree of depth 1 has no Nested inside its Nested until
  // the whole tree has been copied there.
  vresource deeper = vresourceGet(nested, N("Nested"));
  vresource before = vresourceGet(expected.root, N("Nested"));
  // Replacing the contents of nested also removes deeper, the source, so its contents must have
  // been read before the destination is cleared.
  vresourceCopyTree(deeper, nested);
  EXPECT_EQ(difference(nested, before), "");
}

TEST(VresourceCopyTree, ARefusedStoreRaisesAndTheSourceIsUnchanged) {
  Path path("readonly.vr");
  vresource root = vresourceCreateFile(path.path, 0600);
  vresourceSetInteger(root, N("Old"), 1);
  vresourceCloseFile(root);
  root = vresourceOpenFile(path.path, vfsOPEN_READ_ONLY);
  Scratch source;
  vresourceSetInteger(source.root, N("New"), 2);
  // Making the destination is inside the lambda as well, so a refusal counts whichever of the two
  // calls raises it.
  EXPECT_NE(raised([&] { vresourceCopyTree(source.root, vresourceMake(root, nullptr)); }), nullptr);
  EXPECT_EQ(vresourceGetInteger(source.root, N("New")), 2);
  vresourceCloseFile(root);
}

TEST(VresourceCopyTree, TreesTooDeepToCopyAreRefused) {
  Scratch source, destination;
  vresource h = source.root;
  // Each round creates the next dictionary inside the last, giving a chain 1100 levels deep.
  // Building it needs no recursion, but copying must stop with the limit exception instead of
  // exhausting the stack.
  for (int i = 0; i < 1100; ++i) h = vresourceCreate(h, N("Down"), vresDICTIONARY);
  EXPECT_EQ(raised([&] { vresourceCopyTree(source.root, destination.root); }), &vexModuleLimitClass);
}

}  // namespace
