// Chunk-format resource operations: every value type set, read, replaced and
// removed in dictionaries and arrays, nested trees across reopening, the
// value objects' promotion to rows, the failures with their messages, the
// table of open files, read-only files, the not-properly-closed marker, the
// dump reopened from its text, scraps, hostile rows, and the lookups' memos
// against the lookups they stand for.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <functional>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "resource/chunk/chunk_int.h"
#include "resource/chunk/vpacked_int.h"
#include "resource/chunk/vreschunk_int.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

using restest::N;

using restest::Path;

vresource createFile(const char *name) {
  Path path(name);
  return vresourceCreateFile(path.path, 0600);
}

vresource openFile(const char *name, int mode = vfsOPEN_READ_WRITE) {
  Path path(name);
  return vresourceOpenFile(path.path, mode);
}

std::string stringOf(vresource h, const vname *tag) { return drain(vresourceGetScribe(h, tag)); }
std::string elementStringOf(vresource h, uint32_t n) { return drain(vresourceGetElementScribe(h, n)); }

_vresFile *recordOf(vresource h) { return _vresFileOf(h); }

// ---- one value of each type, stored and checked through every family ----------------

struct Value {
  int type;
  int32_t number;        // integer, fixed, boolean, character
  double real;           // float
  std::string text;      // string, opaque, tag name
};

void setEntry(vresource h, const vname *tag, const Value &v) {
  switch (v.type) {
    case vresTAG: vresourceSetTag(h, tag, N(v.text.c_str())); break;
    case vresINTEGER: vresourceSetInteger(h, tag, v.number); break;
    case vresFIXED: vresourceSetFixed(h, tag, v.number); break;
    case vresFLOAT: vresourceSetFloat(h, tag, v.real); break;
    case vresSTRING: vresourceSetString(h, tag, v.text.data(), static_cast<uint32_t>(v.text.size())); break;
    case vresCHARACTER: vresourceSetCharacter(h, tag, v.number); break;
    case vresBOOLEAN: vresourceSetBoolean(h, tag, v.number); break;
    case vresOPAQUE: vresourceSetOpaque(h, tag, v.text.data(), static_cast<uint32_t>(v.text.size())); break;
  }
}

void expectEntry(vresource h, const vname *tag, const Value &v) {
  SCOPED_TRACE(v.type);
  EXPECT_EQ(vresourceGetType(h, tag), v.type);
  switch (v.type) {
    case vresTAG: EXPECT_EQ(vresourceGetTag(h, tag), N(v.text.c_str())); break;
    case vresINTEGER: EXPECT_EQ(vresourceGetInteger(h, tag), v.number); break;
    case vresFIXED: EXPECT_EQ(vresourceGetFixed(h, tag), v.number); break;
    case vresFLOAT: EXPECT_EQ(vresourceGetFloat(h, tag), static_cast<double>(static_cast<float>(v.real))); break;
    case vresSTRING: {
      EXPECT_EQ(stringOf(h, tag), v.text);
      vstr *copy = nullptr;
      ASSERT_EQ(vresourceTestGetString(h, tag, &copy), 1);
      EXPECT_EQ(std::string(copy, vstrLength(copy)), v.text);
      vstrDestroy(copy);
      break;
    }
    case vresCHARACTER: EXPECT_EQ(vresourceGetCharacter(h, tag), v.number); break;
    case vresBOOLEAN: EXPECT_EQ(vresourceGetBoolean(h, tag), v.number == 1 ? 1 : 0); break;
    case vresOPAQUE: {
      uint32_t length = 99;
      void *bytes = vresourceGetOpaque(h, tag, &length);
      EXPECT_EQ(std::string(static_cast<char *>(bytes), length), v.text);
      EXPECT_EQ(bytes == nullptr, v.text.empty());
      vmemFree(bytes);
      break;
    }
  }
}

void setElement(vresource h, uint32_t n, const Value &v) {
  switch (v.type) {
    case vresTAG: vresourceSetElementTag(h, n, N(v.text.c_str())); break;
    case vresINTEGER: vresourceSetElementInteger(h, n, v.number); break;
    case vresFIXED: vresourceSetElementFixed(h, n, v.number); break;
    case vresFLOAT: vresourceSetElementFloat(h, n, v.real); break;
    case vresSTRING: vresourceSetElementString(h, n, v.text.data(), static_cast<uint32_t>(v.text.size())); break;
    case vresCHARACTER: vresourceSetElementCharacter(h, n, v.number); break;
    case vresBOOLEAN: vresourceSetElementBoolean(h, n, v.number); break;
    case vresOPAQUE: vresourceSetElementOpaque(h, n, v.text.data(), static_cast<uint32_t>(v.text.size())); break;
  }
}

void expectElement(vresource h, uint32_t n, const Value &v) {
  SCOPED_TRACE(v.type);
  switch (v.type) {
    case vresTAG: EXPECT_EQ(vresourceGetElementTag(h, n), N(v.text.c_str())); break;
    case vresINTEGER: EXPECT_EQ(vresourceGetElementInteger(h, n), v.number); break;
    case vresFIXED: EXPECT_EQ(vresourceGetElementFixed(h, n), v.number); break;
    case vresFLOAT: EXPECT_EQ(vresourceGetElementFloat(h, n), static_cast<double>(static_cast<float>(v.real))); break;
    case vresSTRING: EXPECT_EQ(elementStringOf(h, n), v.text); break;
    case vresCHARACTER: EXPECT_EQ(vresourceGetElementCharacter(h, n), v.number); break;
    case vresBOOLEAN: EXPECT_EQ(vresourceGetElementBoolean(h, n), v.number == 1 ? 1 : 0); break;
    case vresOPAQUE: {
      void *bytes = nullptr;
      uint32_t count = 99;
      vresourceGetElementOpaque(h, n, 0, &bytes, 1u << 20, &count);
      EXPECT_EQ(std::string(static_cast<char *>(bytes), count), v.text);
      vmemFree(bytes);
      break;
    }
  }
}

// Per type: a first value, a replacing value, and the fresh value.
struct TypeCase {
  Value first;
  Value second;
  Value fresh;
};

std::vector<TypeCase> typeCases() {
  return {
      {{vresTAG, 0, 0, "Alpha"}, {vresTAG, 0, 0, "Beta"}, {vresTAG, 0, 0, "Tag"}},
      {{vresINTEGER, 5, 0, ""}, {vresINTEGER, -2000000000, 0, ""}, {vresINTEGER, 0, 0, ""}},
      {{vresFIXED, 0x18000, 0, ""}, {vresFIXED, -0x10000, 0, ""}, {vresFIXED, 0, 0, ""}},
      {{vresFLOAT, 0, 1.5, ""}, {vresFLOAT, 0, -0.1, ""}, {vresFLOAT, 0, 0.0, ""}},
      {{vresSTRING, 0, 0, "hello"}, {vresSTRING, 0, 0, std::string(3000, 'x')}, {vresSTRING, 0, 0, ""}},
      {{vresCHARACTER, 'q', 0, ""}, {vresCHARACTER, 0xE9, 0, ""}, {vresCHARACTER, 'A', 0, ""}},
      {{vresBOOLEAN, 1, 0, ""}, {vresBOOLEAN, 2, 0, ""}, {vresBOOLEAN, 0, 0, ""}},
      {{vresOPAQUE, 0, 0, std::string("\0\1\2\3", 4)}, {vresOPAQUE, 0, 0, std::string(2500, '\7')},
       {vresOPAQUE, 0, 0, ""}},
  };
}

class ChunkResource : public ::testing::Test {
 protected:
  void SetUp() override { root = vresourceCreateScratch(); }
  void TearDown() override {
    if (root) vresourceCloseFile(root);
  }
  vresource root = 0;
};

TEST_F(ChunkResource, NewFileRootIsAnEmptyDictionaryWithIdOne) {
  EXPECT_TRUE(root & 0x80000000u);
  EXPECT_EQ(vresourceGetID(root), 1u);
  EXPECT_EQ(vresourceGetType(root, nullptr), vresDICTIONARY);
  EXPECT_EQ(vresourceCount(root), 0u);
  EXPECT_EQ(vresourceGetParent(root), 0u);
  EXPECT_EQ(vresourceMake(root, nullptr), root);
  vresourceSetInteger(root, N("One"), 1);
  EXPECT_EQ(vresourceCount(root), 1u);
  vresource nested = vresourceMake(vresourceMake(root, N("A")), N("B"));
  EXPECT_EQ(vresourceGetRoot(nested), root);
  EXPECT_EQ(vresourceGetType(root, N("A")), vresDICTIONARY);
}

TEST_F(ChunkResource, EveryTypeIsSetReadReplacedAndRemovedInADictionary) {
  for (const TypeCase &c : typeCases()) {
    const vname *tag = N("Entry");
    setEntry(root, tag, c.first);
    expectEntry(root, tag, c.first);
    setEntry(root, tag, c.second);
    expectEntry(root, tag, c.second);
    // The same value through a handle of its own (the entry is promoted).
    vresource h = vresourceGet(root, tag);
    expectEntry(h, nullptr, c.second);
    setEntry(h, nullptr, c.first);
    expectEntry(root, tag, c.first);
    // A fresh value of the type.
    vresourceCreate(root, tag, c.fresh.type);
    expectEntry(root, tag, c.fresh);
    // Replaced by another type, then removed.
    vresourceSetInteger(root, tag, 77);
    EXPECT_EQ(vresourceGetInteger(root, tag), 77);
    vresourceRemove(root, tag);
    int32_t out = 123;
    EXPECT_EQ(vresourceTestGetInteger(root, tag, &out), 0);
    EXPECT_EQ(out, 123);
    EXPECT_EQ(vresourceCount(root), 0u);
  }
}

TEST_F(ChunkResource, EveryTypeIsSetReadInsertedAndRemovedInAnArray) {
  for (const TypeCase &c : typeCases()) {
    vresource array = vresourceCreateArray(root, N("List"), c.first.type, 3);
    EXPECT_EQ(vresourceCount(array), 3u);
    EXPECT_EQ(vresourceGetElementType(array), c.first.type);
    for (uint32_t i = 0; i < 3; i++) expectElement(array, i, c.fresh);
    setElement(array, 1, c.first);
    setElement(array, 2, c.second);
    expectElement(array, 1, c.first);
    expectElement(array, 2, c.second);
    // Every element gets a row; values survive.
    vresource element = vresourceGetElement(array, 2);
    EXPECT_EQ(vresourceGetParent(element), array);
    expectEntry(element, nullptr, c.second);
    expectElement(array, 1, c.first);
    vresourceRemoveArrayElement(array, 0);
    EXPECT_EQ(vresourceCount(array), 2u);
    expectElement(array, 0, c.first);
    expectElement(array, 1, c.second);
    vresourceSetArraySize(array, 4);
    expectElement(array, 3, c.fresh);
    vresourceSetArraySize(array, 0);
    EXPECT_EQ(vresourceGetElementType(array), c.first.type);
    vresourceRemove(root, N("List"));
  }
}

TEST_F(ChunkResource, InsertElementFormsStoreTheirValues) {
  vresource untyped = vresourceMakeArray(root, N("Ints"), 0, 0);
  vresourceInsertElementInteger(untyped, 0, 10);
  vresourceInsertElementInteger(untyped, 0, 5);
  vresourceInsertElementInteger(untyped, 2, 20);
  EXPECT_EQ(vresourceGetElementType(untyped), vresINTEGER);
  ASSERT_EQ(vresourceCount(untyped), 3u);
  EXPECT_EQ(vresourceGetElementInteger(untyped, 0), 5);
  EXPECT_EQ(vresourceGetElementInteger(untyped, 2), 20);
  auto [cls, message] = raisedWithMessage([&] { vresourceInsertElementInteger(untyped, 4, 1); });
  EXPECT_EQ(cls, &vexArgRangeClass);
  EXPECT_EQ(raisedWithMessage([&] { vresourceInsertElementBoolean(untyped, 0, 1); }).second,
            "Only untyped array resources can be entyped.");
  vresource h = vresourceInsertElement(untyped, 1, vresINTEGER);
  EXPECT_EQ(vresourceGetInteger(h, nullptr), 0);
  EXPECT_EQ(vresourceGetElementInteger(untyped, 2), 10);
  // Inserting into an array of references makes a row of element 0's type.
  vresourceInsertElementInteger(untyped, 0, 1);
  EXPECT_EQ(vresourceGetElementInteger(untyped, 0), 1);
  EXPECT_EQ(vresourceGetElementType(untyped), vresINTEGER);
}

TEST_F(ChunkResource, InlineEntryIsPromotedWhenItsHandleIsAsked) {
  vresourceSetInteger(root, N("Title"), 5);
  _vresFile *file = recordOf(root);
  _vresShape *shape = _vresShapeGet(file->shapes, _vresShapeIDOf(_vresRowType(file, 1)));
  EXPECT_EQ(shape->types[0], vresINTEGER);
  vresource h = vresourceGet(root, N("Title"));
  shape = _vresShapeGet(file->shapes, _vresShapeIDOf(_vresRowType(file, 1)));
  EXPECT_EQ(shape->types[0], _vresREFERENCE);
  EXPECT_EQ(vresourceGetInteger(root, N("Title")), 5);
  EXPECT_EQ(vresourceGetInteger(h, nullptr), 5);
  vresource parent = 0;
  const vname *tag = nullptr;
  EXPECT_EQ(vresourceFind(h, &parent, &tag), N("Title"));
  EXPECT_EQ(parent, root);
  uint32_t position = 99;
  vresourceSetInteger(root, N("Alpha"), 1);
  EXPECT_EQ(vresourceFindIndex(h, &parent, &tag, &position), 1u);
  EXPECT_EQ(position, 1u);
}

TEST_F(ChunkResource, FreshValuesAndBooleanRule) {
  vresourceSetBoolean(root, N("B"), 2);
  EXPECT_EQ(vresourceGetBoolean(root, N("B")), 0);
  EXPECT_EQ(vresourceGetCharacter(vresourceCreate(root, N("C"), vresCHARACTER), nullptr), 'A');
  EXPECT_EQ(vresourceGetTag(vresourceCreate(root, N("T"), vresTAG), nullptr), N("Tag"));
  // A null-tag create resets h itself.
  vresource h = vresourceMake(root, N("X"));
  vresourceSetInteger(h, nullptr, 9);
  EXPECT_EQ(vresourceCreate(h, nullptr, vresSTRING), h);
  EXPECT_EQ(vresourceGetType(h, nullptr), vresSTRING);
  EXPECT_EQ(vresourceGetStringLength(h), 0u);
}

TEST_F(ChunkResource, TestGetEntypesOnlyUntypedResources) {
  vresource h = vresourceMake(root, N("Untyped"));
  EXPECT_EQ(vresourceGetType(h, nullptr), 0);
  int32_t value = 42;
  EXPECT_EQ(vresourceTestGetInteger(h, N("Missing"), &value), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(vresourceGetType(h, nullptr), vresDICTIONARY);
  EXPECT_EQ(vresourceCount(h), 0u);
  vresource i = vresourceMake(root, N("Int"));
  vresourceSetInteger(i, nullptr, 3);
  EXPECT_EQ(raisedWithMessage([&] { vresourceTestGetInteger(i, N("Missing"), &value); }).second,
            "Only untyped resources can be entyped.");
  EXPECT_EQ(vresourceTestGetInteger(i, nullptr, &value), 1);
  EXPECT_EQ(value, 3);
}

TEST_F(ChunkResource, StringRangeEdges) {
  vresourceSetString(root, N("Empty"), "", 0);
  char buffer[16] = {};
  uint32_t count = 99;
  vresourceGetStringRange(root, N("Empty"), 0, buffer, 10, &count);
  EXPECT_EQ(count, 0u);
  auto [cls, message] = raisedWithMessage([&] { vresourceGetStringRange(root, N("Empty"), 1, buffer, 10, &count); });
  EXPECT_EQ(cls, &vexArgRangeClass);
  EXPECT_EQ(message, "String contents out of range.");
  vresourceSetString(root, N("S"), "abcdef", 6);
  vresourceGetStringRange(root, N("S"), 2, buffer, 3, &count);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  vresourceGetStringRange(root, N("S"), 4, buffer, 10, &count);
  EXPECT_EQ(std::string(buffer, count), "ef");
  EXPECT_EQ(vresourceGetSize(vresourceGet(root, N("S"))), 6u);
}

TEST_F(ChunkResource, StringsOfEveryCharacterSetCodeAreRead) {
  vresourceSetString(root, N("S"), "xx", 2);
  vres *object = vresDictElementCreate(recordOf(root), 1, N("S"));
  vchunkID chunk = static_cast<vchunkID>(vresResolvedValue(object));
  vinstanceDestroy(&object->delegator.instance);
  vchunkFile *chunks = recordOf(root)->chunkFile;
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {std::string("\0\xE9Z", 3), "\xE9Z"},          // ISO 8859-1
      {std::string("\1\x8E", 2), "\xE9"},            // Mac Roman e acute
      {std::string("\2\0A\0\xE9\x20\x19", 7), "A\xE9\x92"},  // UTF-16, a right quote
      {std::string("\3ab", 3), "ab"},                // internal
  };
  for (const Case &c : cases) {
    chunk = vchunkResize(chunks, chunk, static_cast<int32_t>(c.bytes.size()));
    std::memcpy(vchunkGetData(chunks, chunk), c.bytes.data(), c.bytes.size());
    vchunkReleaseDirty(chunks, chunk);
    object = vresDictElementCreate(recordOf(root), 1, N("S"));
    vresStoreResolvedValue(object, static_cast<uint32_t>(chunk));
    vinstanceDestroy(&object->delegator.instance);
    EXPECT_EQ(stringOf(root, N("S")), c.text);
    EXPECT_EQ(vresourceGetSize(vresourceGet(root, N("S"))), c.text.size());
  }
  std::memcpy(vchunkGetData(chunks, chunk), "\5", 1);
  vchunkReleaseDirty(chunks, chunk);
  vscribe *scribe = vresourceGetScribe(root, N("S"));
  auto [cls, message] = raisedWithMessage([&] { drain(scribe); });
  EXPECT_EQ(cls, &vexModuleUnimplementedClass);
  EXPECT_EQ(message, "Unknown character set.");
}

TEST_F(ChunkResource, ReplacingAStringFreesItsChunk) {
  vresourceSetString(root, N("Tag"), "some text", 9);
  vres *object = vresDictElementCreate(recordOf(root), 1, N("Tag"));
  vchunkID chunk = static_cast<vchunkID>(vresResolvedValue(object));
  vinstanceDestroy(&object->delegator.instance);
  vresourceSetInteger(root, N("Tag"), 4);
  // Freeing a chunk that is no longer in use is refused.
  EXPECT_EQ(raised([&] { vchunkFree(recordOf(root)->chunkFile, chunk); }), &vexArgClass);
}

TEST_F(ChunkResource, RemovingAnElementHandleResetsTheElement) {
  vresource array = vresourceCreateArray(root, N("A"), vresINTEGER, 3);
  vresourceSetElementInteger(array, 1, 7);
  vresource element = vresourceGetElement(array, 1);
  vresourceRemove(element, nullptr);
  EXPECT_EQ(vresourceCount(array), 3u);
  EXPECT_EQ(vresourceGetElementInteger(array, 1), 0);
  EXPECT_EQ(raisedWithMessage([&] { vresourceRemove(root, nullptr); }).second, "Cannot delete root resource.");
}

// A handle read just before its row is freed (the checks of its row
// remembered) is refused afterwards, whichever way the row went.
TEST_F(ChunkResource, AHandleReadBeforeItsRowWasFreedIsRefused) {
  vresource array = vresourceCreateArray(root, N("A"), vresINTEGER, 3);
  vresourceSetElementInteger(array, 1, 9);
  vresourceSetInteger(root, N("E"), 4);
  struct Case {
    const char *what;
    vresource handle;
    int32_t value;
    std::function<void()> free;
  } cases[] = {
      {"element reset", vresourceGetElement(array, 1), 9, [&] { vresourceRemove(vresourceGetElement(array, 1), nullptr); }},
      {"entry removed", vresourceGet(root, N("E")), 4, [&] { vresourceRemove(root, N("E")); }},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vresourceGetInteger(c.handle, nullptr), c.value) << c.what;
    c.free();
    EXPECT_EQ(raisedWithMessage([&] { vresourceGetInteger(c.handle, nullptr); }).second, "Improper resource ID.")
        << c.what;
  }
}

TEST_F(ChunkResource, GetNthEnumeratesInByteOrder) {
  const char *names[] = {"Title", "Text", "Tag", "Tags", "A", "b"};
  for (const char *name : names) vresourceSetInteger(root, N(name), 1);
  std::vector<std::string> seen;
  for (uint32_t i = 0; i < vresourceCount(root); i++) {
    const vname *tag = nullptr;
    vresourceGetNth(root, i, &tag);
    EXPECT_EQ(vresourceGetNthTag(root, i), tag);
    seen.push_back(tag);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "Tag", "Tags", "Text", "Title", "b"}));
  vresourceSetInteger(root, N("Title"), 99);
  vresourceRenameTag(root, N("Title"), N("0First"));
  EXPECT_EQ(vresourceGetNthTag(root, 0), N("0First"));
  EXPECT_EQ(vresourceGetInteger(root, N("0First")), 99);
  EXPECT_EQ(vresourceGetInteger(root, N("Text")), 1);
}

TEST_F(ChunkResource, FailuresRaiseTheirClassesAndMessages) {
  vresourceSetInteger(root, N("Int"), 1);
  vresource array = vresourceCreateArray(root, N("Arr"), vresINTEGER, 2);
  vresource integer = vresourceGet(root, N("Int"));
  struct Case {
    const char *what;
    std::function<void()> body;
    const vexClass *cls;
    const char *message;
  };
  const Case cases[] = {
      {"typed get", [&] { vresourceGetScribe(root, N("Int")); }, &vexArgClass, "Resource is not of type vresSTRING"},
      {"typed get tag", [&] { vresourceGetTag(root, N("Int")); }, &vexArgClass, "Resource is not of type vresTAG"},
      {"count", [&] { vresourceCount(integer); }, &vexArgClass, "Resource is not of type vresARRAY"},
      {"nth", [&] { vresourceGetNth(array, 0, nullptr); }, &vexArgClass, "Resource is not of type vresDICTIONARY"},
      {"tag on integer", [&] { vresourceGetInteger(integer, N("x")); }, &vexArgClass, "Not a dictionary resource."},
      {"absent tag", [&] { vresourceGetInteger(root, N("Nope")); }, &vexArgArgTagClass, "Tag not found in dictionary."},
      {"element of dict", [&] { vresourceGetElementInteger(root, 0); }, &vexArgClass, "Not an array resource."},
      {"index", [&] { vresourceGetElementInteger(array, 2); }, &vexArgRangeClass, "Array index out of bounds."},
      {"nth range", [&] { vresourceGetNth(root, 5, nullptr); }, &vexArgRangeClass, "Dictionary index out of range"},
      {"rename absent", [&] { vresourceRenameTag(root, N("Nope"), N("New")); }, &vexArgClass,
       "Attempt to rename non-existent tag"},
      {"rename onto", [&] { vresourceRenameTag(root, N("Int"), N("Arr")); }, &vexArgClass, "Duplicate tag in dictionary"},
      {"find root", [&] { vresourceFind(root, nullptr, nullptr); }, &vexArgClass, "Cannot vresourceFind on root resource."},
      {"get array", [&] { vresourceGetArray(root, N("Arr"), nullptr); }, &vexModuleUnimplementedClass,
       "vresourceGetArray() is deprecated. Manipulate array elements individually."},
      {"bad id", [&] { vresourceGetType(vresourceMakeHandle(root, 5000), nullptr); }, &vexModuleStateClass,
       "Improper resource ID."},
      {"id 0", [&] { vresourceGetType(vresourceMakeHandle(root, 0), nullptr); }, &vexModuleStateClass,
       "Improper resource ID."},
      {"set other type elem", [&] { vresourceSetElementBoolean(array, 0, 1); }, &vexArgClass,
       "Only untyped resources can be entyped."},
      {"make array over", [&] { vresourceMakeArray(root, N("Arr"), vresSTRING, 1); }, &vexArgClass,
       "Only untyped array resources can be entyped."},
      {"null-tag set", [&] { vresourceSetString(integer, nullptr, "a", 1); }, &vexArgClass,
       "Only untyped resources can be entyped."},
  };
  for (const Case &c : cases) {
    auto [cls, message] = raisedWithMessage(c.body);
    EXPECT_EQ(cls, c.cls) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
  int32_t out;
  EXPECT_EQ(vresourceTestGetArray(root, N("Missing"), nullptr, nullptr), 0);
  EXPECT_EQ(raised([&] { vresourceTestGetArray(root, N("Arr"), nullptr, nullptr); }), &vexModuleUnimplementedClass);
  EXPECT_EQ(raised([&] { vresourceTestGetInteger(root, N("Arr"), &out); }), &vexArgClass);
  // The missing tag travels with the exception.
  vexWITH_HANDLING {
    vresourceGetInteger(root, N("Nope"));
  } vexON_EXCEPTION {
    auto *record = reinterpret_cast<vexArgTagException *>(vexFindException(&vexArgArgTagClass));
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->tag, "Nope");
    EXPECT_EQ(record->arg.argPosition, 0);
    vexDISCARD();
  } vexEND_HANDLING;
}

// ---- nested trees on disk ---------------------------------------------------------------------

// Dictionaries and arrays alternating `depth` levels deep, each level holding
// a string and an integer that name it.
void buildNested(vresource h, int depth) {
  vresourceSetInteger(h, N("Level"), depth);
  vresourceSetString(h, N("Name"), "level", 5);
  if (depth == 0) return;
  vresource array = vresourceCreateArray(h, N("Children"), vresDICTIONARY, 2);
  for (uint32_t i = 0; i < 2; i++) {
    vresource child = vresourceGetElement(array, i);
    buildNested(child, depth - 1);
  }
}

void checkNested(vresource h, int depth) {
  ASSERT_EQ(vresourceGetInteger(h, N("Level")), depth);
  ASSERT_EQ(stringOf(h, N("Name")), "level");
  if (depth == 0) {
    EXPECT_EQ(vresourceCount(h), 2u);
    return;
  }
  vresource array = vresourceGet(h, N("Children"));
  ASSERT_EQ(vresourceCount(array), 2u);
  for (uint32_t i = 0; i < 2; i++) checkNested(vresourceGetElement(array, i), depth - 1);
}

TEST(ChunkResourceFile, NestedTreeSurvivesReopeningAndRemovalFreesItsRows) {
  vresource root = createFile("nested.res");
  vresource top = vresourceMake(root, N("Top"));
  buildNested(top, 5);
  vresourceCloseFile(root);
  root = openFile("nested.res");
  checkNested(vresourceGet(root, N("Top")), 5);
  vresourceRemove(root, N("Top"));
  vresourceSetInteger(root, N("Left"), 1);
  vresourceFlushFile(root);
  _vresFile *file = recordOf(root);
  vndxIterator rows;
  vndxInitIterator(&rows, file->index);
  int inUse = 0;
  while (vndxNext(&rows)) inUse++;
  EXPECT_EQ(inUse, 1);  // only the root row remains
  EXPECT_EQ(file->shapes->count, 1);         // the root's own shape
  vresourceCloseFile(root);
}

// Opening hands the open file to the chunk store, which closes it when it
// cannot be made: a failed allocation there used to close the file twice.
TEST(ChunkResourceFile, OpeningRecoversFromEachFailedAllocation) {
  // The file is written by a child process, so that no chunk store was made
  // in this one before the failures begin.
  pid_t writer = fork();
  if (writer == 0) {
    vresource made = createFile("kept.res");
    vresourceSetInteger(made, N("Kept"), 7);
    vresourceCloseFile(made);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  expectRecoversFromEachFailedAllocationForked(
      [] {
        // A file whose use fails is closed all the same, so the second run
        // may open it again.
        auto use = [](vresource root, auto work) {
          vexWITH_HANDLING {
            work(root);
          } vexON_EXCEPTION {
            vresourceCloseFile(root);
            vexRERAISE();
          } vexEND_HANDLING;
          vresourceCloseFile(root);
        };
        bool kept = false;
        use(openFile("kept.res"), [&](vresource root) { kept = vresourceGetInteger(root, N("Kept")) == 7; });
        return kept;
      },
      150);
}

TEST_F(ChunkResource, ThousandsOfLevelsAreBuiltAndFreedWithoutRecursion) {
  vresource h = root;
  for (int i = 0; i < 3000; i++) h = vresourceMake(h, N("Down"));
  vresourceSetString(h, N("Bottom"), "end", 3);
  EXPECT_EQ(stringOf(h, N("Bottom")), "end");
  vresourceRemove(root, N("Down"));
  vndxIterator rows;
  vndxInitIterator(&rows, recordOf(root)->index);
  int inUse = 0;
  while (vndxNext(&rows)) inUse++;
  EXPECT_EQ(inUse, 1);
}

TEST(ChunkResourceFile, ValuesOfEveryTypeSurviveReopening) {
  vresource root = createFile("types.res");
  std::vector<TypeCase> cases = typeCases();
  vresource array = vresourceCreateArray(root, N("Strings"), vresSTRING, 2);
  vresourceSetElementString(array, 1, "second", 6);
  for (size_t i = 0; i < cases.size(); i++) {
    std::string name = "E" + std::to_string(i);
    setEntry(root, N(name.c_str()), cases[i].second);
  }
  vresourceCloseFile(root);
  root = openFile("types.res", vfsOPEN_READ_ONLY);
  for (size_t i = 0; i < cases.size(); i++) {
    std::string name = "E" + std::to_string(i);
    expectEntry(root, N(name.c_str()), cases[i].second);
  }
  EXPECT_EQ(elementStringOf(vresourceGet(root, N("Strings")), 1), "second");
  // A read-only file refuses stores, after the entry was made.
  auto [cls, message] = raisedWithMessage([&] { vresourceSetInteger(root, N("New"), 1); });
  EXPECT_EQ(cls, &vexArgClass);
  EXPECT_EQ(message, "Resource file is read only");
  EXPECT_EQ(vresourceGetType(root, N("New")), vresINTEGER);
  EXPECT_NE(vresourceGetFile(root), nullptr);
  vresourceCloseFile(root);
  EXPECT_EQ(readFile("types.res")[0], '\x11');
}

TEST(ChunkResourceFile, MarkerIsSetByAChangeAndClearedByFlush) {
  vresource root = createFile("marker.res");
  vresourceFlushFile(root);
  EXPECT_EQ(readFile("marker.res")[0], '\x11');
  vresourceSetInteger(root, N("Value"), 1);
  std::string marked = readFile("marker.res");
  EXPECT_EQ(marked[0], '\x31');
  {
    std::ofstream copy("copy.res", std::ios::binary);
    copy << marked;
  }
  auto [cls, message] = raisedWithMessage([&] { openFile("copy.res"); });
  EXPECT_EQ(cls, &vresourceFileNotProperlyClosedClass);
  EXPECT_EQ(message, "Chunk file was not properly closed.");
  vresourceFlushFile(root);
  EXPECT_EQ(readFile("marker.res")[0], '\x11');
  vresourceCloseFile(root);
}

TEST(ChunkResourceFile, SaveAsLeavesTwoIndependentFiles) {
  vresource root = createFile("first.res");
  vresourceSetInteger(root, N("Shared"), 1);
  Path path("second.res");
  vresource second = vresourceSaveFileAs(root, path.path, 0600);
  EXPECT_NE(second, root);
  vresourceSetInteger(second, N("Shared"), 2);
  EXPECT_EQ(vresourceGetInteger(root, N("Shared")), 1);
  EXPECT_EQ(vresourceGetInteger(second, N("Shared")), 2);
  vresourceCloseFile(second);
  vresourceCloseFile(root);
  root = openFile("second.res");
  EXPECT_EQ(vresourceGetInteger(root, N("Shared")), 2);
  vresourceCloseFile(root);
  // Opened into memory: changes stay there.
  Path first("first.res");
  root = vresourceOpenFileInMemory(first.path);
  EXPECT_EQ(vresourceGetFile(root), nullptr);
  vresourceSetInteger(root, N("Shared"), 3);
  vresourceCloseFile(root);
  root = openFile("first.res");
  EXPECT_EQ(vresourceGetInteger(root, N("Shared")), 1);
  vresourceCloseFile(root);
}

TEST(ChunkResourceFile, TheHundredAndTwentyEighthFileIsRefusedAndAClosedIndexIsReused) {
  std::vector<vresource> roots;
  for (int i = 0; i < 127; i++) roots.push_back(vresourceCreateScratch());
  auto [cls, message] = raisedWithMessage([] { vresourceCreateScratch(); });
  EXPECT_EQ(cls, &vexModuleLimitClass);
  EXPECT_EQ(message, "Too many resource files open.");
  vresourceCloseFile(roots[40]);
  vresource again = vresourceCreateScratch();
  EXPECT_EQ(vresourceFileIndexOf(again), 40u);
  roots[40] = again;
  for (vresource r : roots) vresourceCloseFile(r);
}

// ---- the dump, read back from its text -----------------------------------------------------

std::vector<unsigned char> bytesOfDump(const std::string &text) {
  std::vector<unsigned char> bytes;
  size_t at = text.find('{');
  size_t end = text.find('}', at);
  std::string body = text.substr(at + 1, end - at - 1);
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && (body[i] < '0' || body[i] > '9')) i++;
    if (i >= body.size()) break;
    bytes.push_back(static_cast<unsigned char>(std::stoi(body.substr(i))));
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') i++;
  }
  return bytes;
}

TEST(ChunkResourceDump, DumpWithUnflushedChangesOpensAsData) {
  vresource root = createFile("dumped.res");
  vresourceSetInteger(root, N("Answer"), 42);
  vresource list = vresourceCreateArray(root, N("List"), vresSTRING, 3);
  vresourceSetElementString(list, 2, "two", 3);
  {
    Path path("out.c");
    vfsFile *out = vfsFileCreate(path.path, vfsOPEN_CREATE);
    vresourceDumpFile(root, out, "image");
    vfsFileClose(out);
  }
  vresourceCloseFile(root);
  std::string text = readFile("out.c");
  EXPECT_EQ(text.rfind("/* THIS IS A GENERATED FILE. */\n/* DO NOT EDIT. */\n\nunsigned char imageData[] = {", 0), 0u);
  EXPECT_NE(text.find(" 0 };\n\nstruct { unsigned char *data; unsigned long size; } image = { imageData, "
                      "sizeof(imageData) };\n\n"),
            std::string::npos);
  // Ten values on the first line, eleven on the next.
  size_t first = text.find('{') + 1;
  size_t lineEnd = text.find('\n', first);
  std::string line = text.substr(first, lineEnd - first);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 10);
  size_t next = text.find('\n', lineEnd + 1);
  line = text.substr(lineEnd + 1, next - lineEnd - 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 11);
  std::vector<unsigned char> bytes = bytesOfDump(text);
  ASSERT_EQ(bytes.size() % 1024, 1u);
  EXPECT_EQ(bytes[0], 0x11);
  vresourceChunkImage image{bytes.data(), bytes.size()};
  for (int round = 0; round < 2; round++) {
    vresource data = vresourceOpenData(&image);
    EXPECT_EQ(vresourceGetInteger(data, N("Answer")), 42);
    vresource got = vresourceGet(data, N("Answer"));  // promotes in memory only
    EXPECT_EQ(vresourceGetInteger(got, nullptr), 42);
    EXPECT_EQ(elementStringOf(vresourceGet(data, N("List")), 2), "two");
    EXPECT_EQ(raised([&] { vresourceSetInteger(data, N("Answer"), 1); }), &vexArgClass);
    vresourceCloseFile(data);
  }
  EXPECT_EQ(bytes[0], 0x11);  // the image itself is untouched
}

// ---- scraps ------------------------------------------------------------------------------------

TEST_F(ChunkResource, ScrapsReadAndWriteThroughTheDelegates) {
  vresourceSetInteger(root, N("Int"), 12);
  vinstance *scrap = vresourceGetScrap(root, N("Int"));
  vinstance *native = vinstanceCreate(vscrapNativeInteger());
  vdelegatorStack from, to;
  vdelegatorInitStack(&from, scrap);
  vdelegatorInitStack(&to, native);
  vscrapConvert(from, to);
  EXPECT_EQ(reinterpret_cast<vscrapNativeIntegerInstance *>(native)->value, 12);
  EXPECT_EQ(vresourceFromScrap(scrap), vresourceGet(root, N("Int")));
  vinstanceDestroy(scrap);
  // A native dictionary with a string and an array stored into a new entry.
  vinstance *dictionary = vinstanceCreate(vscrapNativeDictionary());
  vdelegatorStack d;
  vdelegatorInitStack(&d, dictionary);
  vdelegatorFindClass(&d, vscrapGetDictionaryClass());
  auto set = vclassGetSlot(vdelegatorStackCurrent(&d)->isa, vscrapDictionarySLOT_SET);
  reinterpret_cast<vscrapNativeIntegerInstance *>(native)->value = 77;
  set(&d, N("Number"), native);
  set(&d, N("Text"), vscrapNativeStringCreate(vscribeLiteral("words")));
  vinstance *array = vscrapNativeArrayCreate();
  vinstance *item = vinstanceCreate(vscrapNativeInteger());
  reinterpret_cast<vscrapNativeIntegerInstance *>(item)->value = 5;
  vscrapArraySetCount(vdelegatorStack{0, -1, {array}}, 1);
  vscrapArraySetAt(vdelegatorStack{0, -1, {array}}, 0, item);
  set(&d, N("List"), array);
  vresourceSetScrap(root, N("Dict"), dictionary);
  vinstanceDestroy(dictionary);
  vresource h = vresourceGet(root, N("Dict"));
  EXPECT_EQ(vresourceGetInteger(h, N("Number")), 77);
  EXPECT_EQ(stringOf(h, N("Text")), "words");
  EXPECT_EQ(vresourceGetElementInteger(vresourceGet(h, N("List")), 0), 5);
  // Element scraps know their array and index.
  vinstance *element = vresourceGetElementScrap(vresourceGet(h, N("List")), 0);
  EXPECT_EQ(vresourceFromElementScrap(element), vresourceGet(h, N("List")));
  EXPECT_EQ(vresourceGetElementScrapIndex(element), 0u);
  vinstanceDestroy(element);
  // The dictionary iterator visits the entries in order.
  vinstance *whole = vresourceGetScrap(h, nullptr);
  vdelegatorStack w;
  vdelegatorInitStack(&w, whole);
  vinstance *iterator = vscrapCompoundIteratorCreate(w);
  std::vector<std::string> keys;
  while (vscrapIteratorNext(iterator)) {
    keys.push_back(vscrapIteratorKey(iterator));
    vinstanceDestroy(vscrapIteratorValue(iterator));
  }
  vscrapIteratorDestroy(iterator);
  vinstanceDestroy(whole);
  EXPECT_EQ(keys, (std::vector<std::string>{"List", "Number", "Text"}));
}

// ---- hostile rows --------------------------------------------------------------------------------

// Stores a raw word into an entry's place in its dictionary's packed array.
void setEntryWord(_vresFile *file, int32_t dictionary, const vname *tag, uint32_t word) {
  vresStorage storage;
  vres *entry = vresDictElementInit(&storage, file, dictionary, tag);
  vresSetValue(entry, word);
  vinstanceDestroy(&entry->delegator.instance);
}

TEST_F(ChunkResource, DamagedRowsRaiseInsteadOfLooping) {
  _vresFile *file = recordOf(root);
  vresource a = vresourceMake(root, N("A"));
  vresource b = vresourceMake(a, N("B"));
  vresourceSetInteger(b, N("Int"), 3);
  vresource c = vresourceGet(b, N("Int"));
  int32_t ida = static_cast<int32_t>(vresourceGetID(a));
  int32_t idb = static_cast<int32_t>(vresourceGetID(b));
  int32_t idc = static_cast<int32_t>(vresourceGetID(c));
  struct Case {
    const char *what;
    std::function<void()> damage;
    std::function<void()> use;
    std::function<void()> repair;
  };
  const Case cases[] = {
      {"parent loop", [&] { _vresSetRowParent(file, ida, idb); }, [&] { vresourceGetInteger(c, nullptr); },
       [&] { _vresSetRowParent(file, ida, 1); }},
      {"self parent", [&] { _vresSetRowParent(file, idb, idb); }, [&] { vresourceCount(b); },
       [&] { _vresSetRowParent(file, idb, ida); }},
      {"type 12", [&] { _vresSetRowType(file, idc, 12); }, [&] { vresourceGetType(c, nullptr); },
       [&] { _vresSetRowType(file, idc, vresINTEGER); }},
      {"reference elsewhere", [&] { _vresSetRowParent(file, idc, ida); }, [&] { vresourceGetInteger(b, N("Int")); },
       [&] { _vresSetRowParent(file, idc, idb); }},
      {"reference to itself", [&] { setEntryWord(file, idb, N("Int"), static_cast<uint32_t>(idb)); },
       [&] { vresourceGetInteger(b, N("Int")); },
       [&] { setEntryWord(file, idb, N("Int"), static_cast<uint32_t>(idc)); }},
      {"row out of range", [&] { setEntryWord(file, idb, N("Int"), 9999); }, [&] { vresourceGetInteger(b, N("Int")); },
       [&] { setEntryWord(file, idb, N("Int"), static_cast<uint32_t>(idc)); }},
  };
  for (const Case &k : cases) {
    k.damage();
    const vexClass *cls = raised(k.use);
    EXPECT_EQ(cls, &vexModuleStateClass) << k.what;
    k.repair();
    EXPECT_EQ(vresourceGetInteger(b, N("Int")), 3) << k.what;
  }
}

}  // namespace

namespace {

// A short session on a new file: every failed allocation on the way raises
// and leaves the classes, delegates and the table of open files usable.
TEST(ChunkResourceMemory, RecoversFromEachFailedAllocation) {
  auto session = [] {
    vresource root = vresourceCreateScratch();
    vresourceSetString(root, N("Text"), "words", 5);
    vresource list = vresourceCreateArray(root, N("List"), vresINTEGER, 2);
    vresourceSetElementInteger(list, 1, 300);
    vresource h = vresourceGet(root, N("Text"));
    vinstance *scrap = vresourceGetScrap(root, N("List"));
    bool correct = stringOf(h, nullptr) == "words" && vresourceGetElementInteger(list, 1) == 300 &&
                   vresourceFromScrap(scrap) == list;
    vinstanceDestroy(scrap);
    vresourceRemove(root, N("List"));
    vresourceCloseFile(root);
    return correct;
  };
  expectRecoversFromEachFailedAllocationForked(session, 120);
}

}  // namespace

namespace {

// ---- arrays whose elements got rows before they got a type ---------------------------------

// An untyped array whose elements were given rows (by asking an element's
// handle) is still undecided: every operation that decides an element type
// decides it, instead of refusing it as a typed array.
TEST_F(ChunkResource, UntypedArrayWithRowsStillTakesAType) {
  struct Case {
    const char *what;
    std::function<void(vresource)> decide;
    uint32_t count;
  };
  const Case cases[] = {
      {"set element", [](vresource a) { vresourceSetElementInteger(a, 1, 7); }, 3},
      {"insert element", [](vresource a) { vresourceInsertElementInteger(a, 1, 7); }, 4},
      {"insert handle", [](vresource a) { vresourceSetInteger(vresourceInsertElement(a, 1, vresINTEGER), nullptr, 7); },
       4},
      {"create element", [](vresource a) { vresourceSetInteger(vresourceCreateArrayElement(a, 1, vresINTEGER), nullptr, 7); },
       3},
      {"make array", [](vresource a) {
         vresourceMakeArray(vresourceGetParent(a), N("U"), vresINTEGER, 3);
         vresourceSetElementInteger(a, 1, 7);
       }, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vresource array = vresourceMakeArray(root, N("U"), 0, 3);
    vresource element = vresourceGetElement(array, 0);
    EXPECT_EQ(vresourceGetType(element, nullptr), 0);
    EXPECT_EQ(vresourceGetElementType(array), 0);
    c.decide(array);
    EXPECT_EQ(vresourceGetElementType(array), vresINTEGER);
    ASSERT_EQ(vresourceCount(array), c.count);
    EXPECT_EQ(vresourceGetElementInteger(array, 0), 0);
    EXPECT_EQ(vresourceGetElementInteger(array, 1), 7);
    // A typed array still refuses another type.
    EXPECT_EQ(raisedWithMessage([&] { vresourceSetElementBoolean(array, 0, 1); }).second,
              "Only untyped resources can be entyped.");
    vresourceRemove(root, N("U"));
  }
}

// ---- the author's deliberate choices -----------------------------------------------------------

// Making an array with a null tag keeps an array h already is.
TEST_F(ChunkResource, MakeArrayKeepsAnExistingArray) {
  vresource array = vresourceCreateArray(root, N("A"), vresINTEGER, 2);
  vresourceSetElementInteger(array, 1, 9);
  EXPECT_EQ(vresourceMakeArray(array, nullptr, vresINTEGER, 5), array);
  EXPECT_EQ(vresourceMakeArray(root, N("A"), vresINTEGER, 5), array);
  ASSERT_EQ(vresourceCount(array), 2u);
  EXPECT_EQ(vresourceGetElementInteger(array, 1), 9);
  // An untyped array takes the element type and the count.
  vresource untyped = vresourceMakeArray(root, N("B"), 0, 2);
  EXPECT_EQ(vresourceMakeArray(untyped, nullptr, vresSTRING, 4), untyped);
  EXPECT_EQ(vresourceGetElementType(untyped), vresSTRING);
  EXPECT_EQ(vresourceCount(untyped), 4u);
  // Something else becomes a new array of `count` fresh elements.
  vresource h = vresourceMake(root, N("C"));
  vresourceSetInteger(h, nullptr, 3);
  EXPECT_EQ(vresourceMakeArray(h, nullptr, vresBOOLEAN, 3), h);
  EXPECT_EQ(vresourceCount(h), 3u);
  EXPECT_EQ(vresourceGetElementBoolean(h, 2), 0);
}

// Resetting an entry that already has a row of its own keeps the row: handles
// to it stay valid and see the fresh value; nothing of the old value is left.
TEST_F(ChunkResource, ResettingAnEntryWithARowKeepsTheRow) {
  vresource h = vresourceMake(root, N("E"));
  vresourceSetString(h, N("Inner"), "text", 4);
  vresource inner = vresourceGet(h, N("Inner"));
  EXPECT_EQ(vresourceCreate(root, N("E"), vresINTEGER), h);
  EXPECT_EQ(vresourceGetType(h, nullptr), vresINTEGER);
  EXPECT_EQ(vresourceGetInteger(root, N("E")), 0);
  EXPECT_EQ(raised([&] { vresourceGetType(inner, nullptr); }), &vexModuleStateClass);
  vresourceSetInteger(h, nullptr, 4);
  EXPECT_EQ(vresourceGetInteger(root, N("E")), 4);
  vndxIterator rows;
  vndxInitIterator(&rows, recordOf(root)->index);
  int inUse = 0;
  while (vndxNext(&rows)) inUse++;
  EXPECT_EQ(inUse, 2);  // the root and E
}

// A string's scribe reads its chunk late; once its file is closed (even when
// another file took the same index) reading it raises instead of reading
// freed memory.
TEST(ChunkResourceFile, StringScribeOfAClosedFileRaises) {
  vresource root = vresourceCreateScratch();
  vresourceSetString(root, N("S"), "late", 4);
  vscribe *early = vresourceGetScribe(root, N("S"));
  EXPECT_EQ(drain(vresourceGetScribe(root, N("S"))), "late");
  vresourceCloseFile(root);
  vresource again = vresourceCreateScratch();
  EXPECT_EQ(vresourceFileIndexOf(again), vresourceFileIndexOf(root));
  vresourceSetString(again, N("S"), "other", 5);
  auto [cls, message] = raisedWithMessage([&] { drain(early); });
  EXPECT_EQ(cls, &vexModuleStateClass);
  EXPECT_EQ(message, "Improper resource ID.");
  vresourceCloseFile(again);
}

// The marker goes to disk with the first change after every flush, and a
// flushed file opens with every change in it.
TEST(ChunkResourceFile, MarkerReturnsWithTheFirstChangeAfterAFlush) {
  vresource root = createFile("again.res");
  vresourceSetInteger(root, N("One"), 1);
  vresourceFlushFile(root);
  EXPECT_EQ(readFile("again.res")[0], '\x11');
  vresourceSetString(root, N("Two"), "second", 6);
  EXPECT_EQ(readFile("again.res")[0], '\x31');
  vresourceFlushFile(root);
  std::string flushed = readFile("again.res");
  EXPECT_EQ(flushed[0], '\x11');
  {
    std::ofstream copy("flushed.res", std::ios::binary);
    copy << flushed;
  }
  vresource copy = openFile("flushed.res", vfsOPEN_READ_ONLY);
  EXPECT_EQ(vresourceGetInteger(copy, N("One")), 1);
  EXPECT_EQ(stringOf(copy, N("Two")), "second");
  vresourceCloseFile(copy);
  vresourceCloseFile(root);
  EXPECT_EQ(readFile("again.res")[0], '\x11');
}

}  // namespace

namespace {

// Changing an entry's type or tag in a dictionary of more shapes than are
// kept for reuse: when the allocation of the new shape fails, the
// dictionary keeps its old shape, whole and readable.
TEST(ChunkResourceMemory, FailedReshapeLeavesTheDictionaryWhole) {
  const int kTags = _vresSHAPE_KEEP_TAGS + 5;
  struct Case {
    const char *what;
    std::function<void(vresource)> change;
  };
  const Case cases[] = {
      {"retype", [](vresource d) { vresourceSetString(d, N("K07"), "s", 1); }},
      {"promote", [](vresource d) { vresourceGet(d, N("K07")); }},
      {"rename", [](vresource d) { vresourceRenameTag(d, N("K07"), N("Z")); }},
      {"add", [](vresource d) { vresourceSetInteger(d, N("K99"), 99); }},
      {"remove", [](vresource d) { vresourceRemove(d, N("K07")); }},
  };
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const Case &c : cases) {
    for (int skip = 0; skip < 12; skip++) {
      EXPECT_EXIT(
          {
            vresource root = vresourceCreateScratch();
            vresource d = vresourceMake(root, N("D"));
            char name[8];
            for (int i = 0; i < kTags; i++) {
              std::snprintf(name, sizeof name, "K%02d", i);
              vresourceSetInteger(d, N(name), i);
            }
            platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
            raised([&] { c.change(d); });
            platformTestClearFaults();
            int bad = 0;
            // One entry more or less when the change went through.
            const int count = static_cast<int>(vresourceCount(d));
            if (count < kTags - 1 || count > kTags + 1) bad = 1;
            for (int i = 0; i < count && !bad; i++) {
              const vname *tag = vresourceGetNthTag(d, static_cast<uint32_t>(i));
              if (raised([&] { vresourceGetType(d, tag); })) bad = 2;
            }
            // The file's tables still write and read back.
            if (!bad && raised([&] {
                  Path path("reshape.res");
                  vresource saved = vresourceSaveFileAs(root, path.path, 0600);
                  if (vresourceCount(vresourceGet(saved, N("D"))) != static_cast<uint32_t>(count)) bad = 4;
                  vresourceCloseFile(saved);
                }))
              bad = 3;
            std::_Exit(bad);
          },
          testing::ExitedWithCode(0), "")
          << c.what << " with heap allocation " << skip << " failing";
    }
  }
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace

namespace {

// Chunk ids that name no chunk in use, stored where a string, a block, a
// dictionary's or an array's values are kept, raise when they are read.
TEST_F(ChunkResource, DamagedChunkIdsRaiseWhenRead) {
  _vresFile *file = recordOf(root);
  vresourceSetString(root, N("S"), "text", 4);
  vresourceSetOpaque(root, N("O"), "\1\2", 2);
  vresource d = vresourceMake(root, N("D"));
  vresourceSetInteger(d, N("I"), 1);
  vresource a = vresourceCreateArray(root, N("A"), vresINTEGER, 2);
  const uint32_t bogus[] = {3, 1023, 1024, 1024 * 5 + 17, 0x7FFFFFF0u, 0xFFFFFFFFu};
  struct Case {
    const char *what;
    std::function<void(uint32_t)> damage;
    std::function<void()> use;
  };
  const Case cases[] = {
      {"string", [&](uint32_t w) { setEntryWord(file, 1, N("S"), w); }, [&] { drain(vresourceGetScribe(root, N("S"))); }},
      {"block",
       [&](uint32_t w) { setEntryWord(file, 1, N("O"), w); },
       [&] {
         uint32_t length = 0;
         vmemFree(vresourceGetOpaque(root, N("O"), &length));
       }},
      {"dictionary", [&](uint32_t w) { _vresSetRowValue(file, static_cast<int32_t>(vresourceGetID(d)), w); },
       [&] { vresourceGetInteger(d, N("I")); }},
      {"array", [&](uint32_t w) { _vresSetRowValue(file, static_cast<int32_t>(vresourceGetID(a)), w); },
       [&] { vresourceGetElementInteger(a, 1); }},
  };
  for (const Case &c : cases)
    for (uint32_t w : bogus) {
      c.damage(w);
      EXPECT_NE(raised(c.use), nullptr) << c.what << " " << w;
    }
}

// ---- memos ----------------------------------------------------------------------------

// Every memo of the shape table against the lookup it stands for: the
// shape of every ID (also of IDs no longer in the table), and the position
// of every tag of `tags` (interned, and as a copy of its bytes) in the shape
// of every dictionary row.
void expectMemosAnswerAsTheLookups(_vresFile *file, const std::vector<const vname *> &tags) {
  _vresShapeTable *table = file->shapes;
  std::map<int32_t, _vresShape *> held;
  vdictIterator it;
  vdictInitIterator(&it, table->shapes);
  while (vdictNext(&it)) {
    auto *shape = static_cast<_vresShape *>(const_cast<void *>(vdictIteratorValue(&it)));
    held[shape->id] = shape;
  }
  for (int32_t id = 1; id < table->nextID; id++) {
    _vresShape *got = nullptr;
    raised([&] { got = _vresShapeGet(table, id); });
    ASSERT_EQ(got, held.count(id) ? held[id] : nullptr) << "shape " << id;
  }
  vndxIterator rows;
  vndxInitIterator(&rows, file->index);
  while (vndxNext(&rows)) {
    if (_vresTypeOf(_vresRowType(file, rows.row)) != vresDICTIONARY) continue;
    _vresShape *shape = _vresShapeGet(table, _vresShapeIDOf(_vresRowType(file, rows.row)));
    for (const vname *tag : tags) {
      std::string copy(tag);
      ASSERT_EQ(_vresShapeLocateTag(table, shape, tag), _vresShapeFindTag(shape, tag)) << tag << " in " << rows.row;
      ASSERT_EQ(_vresShapeLocateTag(table, shape, copy.c_str()), _vresShapeFindTag(shape, tag)) << tag;
    }
  }
}

// A model of five dictionaries of integers under the root, changed at
// random: entries set, promoted to rows (their handles read), removed by tag
// and by handle, renamed and retyped, with the file reopened now and then.
// After each step the file holds what the model holds and the memos answer
// as their lookups; a removed row's handle is refused although it was read
// just before.
TEST(ChunkResourceMemos, LookupsAnswerAsTheSearchesThroughChangesRemovalsAndShapeChanges) {
  restest::ScratchFile scratch(vresourceFLAG_CHUNK, "memos.vr");
  std::vector<const vname *> tags;
  for (int i = 0; i < 40; i++) tags.push_back(N(("t" + std::to_string(i * 7 % 40)).c_str()));
  const int kDictionaries = 5;
  std::vector<std::map<const vname *, int32_t>> model(kDictionaries);
  auto dictionary = [&](int d) { return vresourceGet(scratch.root, N(("d" + std::to_string(d)).c_str())); };
  for (int d = 0; d < kDictionaries; d++) vresourceCreate(scratch.root, N(("d" + std::to_string(d)).c_str()), vresDICTIONARY);
  std::mt19937 random(2026);
  for (int step = 0; step < 400; step++) {
    SCOPED_TRACE("step " + std::to_string(step));
    int d = static_cast<int>(random() % kDictionaries);
    vresource h = dictionary(d);
    std::map<const vname *, int32_t> &entries = model[d];
    const vname *tag = tags[random() % tags.size()];
    int op = static_cast<int>(random() % 10);
    // Large shapes too: one of more than 20 tags is freed once unused.
    if (entries.empty() || op < 4 || (op < 6 && entries.size() < 25)) {
      int32_t value = static_cast<int32_t>(random() % 100000) - 50000;
      vresourceSetInteger(h, tag, value);
      entries[tag] = value;
    } else {
      auto it = entries.begin();
      std::advance(it, static_cast<long>(random() % entries.size()));
      const vname *present = it->first;
      if (op < 6) {
        vresource child = vresourceGet(h, present);
        EXPECT_EQ(vresourceGetInteger(child, nullptr), it->second);
        if (op == 5) {
          vresourceRemove(child, nullptr);
          entries.erase(it);
          EXPECT_EQ(raisedWithMessage([&] { vresourceGetInteger(child, nullptr); }).second, "Improper resource ID.");
        }
      } else if (op < 7) {
        vresourceRemove(h, present);
        entries.erase(it);
      } else if (op < 8) {
        if (!entries.count(tag)) {
          vresourceRenameTag(h, present, tag);
          entries[tag] = it->second;
          entries.erase(present);
        }
      } else if (op < 9) {
        vresourceSetString(h, present, "x", 1);  // another type, and back
        vresourceSetInteger(h, present, it->second);
      } else {
        scratch.reopen();
      }
    }
    for (int e = 0; e < kDictionaries; e++) {
      vresource each = dictionary(e);
      ASSERT_EQ(vresourceCount(each), model[e].size());
      for (auto &[name, value] : model[e]) ASSERT_EQ(vresourceGetInteger(each, name), value) << name;
    }
    ASSERT_NO_FATAL_FAILURE(expectMemosAnswerAsTheLookups(_vresFileOf(scratch.root), tags));
  }
}

}  // namespace
