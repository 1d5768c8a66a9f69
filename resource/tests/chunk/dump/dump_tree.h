// The tree of the dump round trip: every value type as a dictionary entry
// and as array elements, dictionaries and arrays nested several levels
// deep. fillTree writes it; checkTree answers the number of mismatches
// (each reported on stderr).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "resource/vresource.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace dumptree {

// Names are compared by address: checkTree tests the value of Kind against tag("Sample") with a
// plain !=, which relies on equal text interning to the same pointer.
inline const vname *tag(const char *text) { return vnameInternLiteral(text); }

// Must be followed by changeTree before checkTree can pass, since checkTree expects Count as 42
// and the Unflushed entry, neither of which is set here.
inline void fillTree(vresource root) {
  vresourceSetTag(root, tag("Kind"), tag("Sample"));
  vresourceSetInteger(root, tag("Count"), -123456789);
  vresourceSetFixed(root, tag("Ratio"), 0x00018000);
  vresourceSetFloat(root, tag("Scale"), 0.25);
  vresourceSetString(root, tag("Title"), "round trip", 10);
  vresourceSetCharacter(root, tag("Letter"), 'x');
  vresourceSetBoolean(root, tag("Shown"), 1);
  // The length is passed explicitly because the first byte is zero, so the data can't be measured
  // as a C string.
  vresourceSetOpaque(root, tag("Bytes"), "\x00\x01\xfe\xff", 4);
  vresource numbers = vresourceCreateArray(root, tag("Numbers"), vresINTEGER, 3);
  for (uint32_t i = 0; i < 3; ++i) vresourceSetElementInteger(numbers, i, static_cast<int32_t>(i) * 1000);
  vresource names = vresourceCreateArray(root, tag("Names"), vresSTRING, 2);
  // Element 0 is left unset on purpose: checkTree expects it to read back as an empty string.
  vresourceSetElementString(names, 1, "second", 6);
  // Four levels: dictionary, array of dictionaries, dictionary, array of arrays.
  vresource level1 = vresourceMake(root, tag("Level1"));
  vresource level2 = vresourceCreateArray(level1, tag("Items"), vresDICTIONARY, 2);
  // Only element 1 is filled, so the dump also carries an empty dictionary at element 0.
  vresource item = vresourceGetElement(level2, 1);
  vresourceSetInteger(item, tag("Id"), 2);
  vresource level3 = vresourceMake(item, tag("Deeper"));
  vresource grid = vresourceCreateArray(level3, tag("Grid"), vresARRAY, 2);
  vresource row = vresourceCreateArrayElement(grid, 1, vresARRAY);
  // With a null tag the call shapes row itself, which until then is an array without a chosen
  // element type, into two floats. Element 0 of the grid never gets this and must count 0
  // elements.
  vresourceCreateArray(row, nullptr, vresFLOAT, 2);
  vresourceSetElementFloat(row, 1, -2.5);
}

// Changes made after the last flush: the dump must carry them.
inline void changeTree(vresource root) {
  vresourceSetString(root, tag("Unflushed"), "pending", 7);
  // Replaces the value from fillTree, so a dump that missed the late changes shows -123456789
  // here.
  vresourceSetInteger(root, tag("Count"), 42);
}

// Returns 1 so that callers can add the result straight to their mismatch count.
inline int fail(const char *what) {
  std::fprintf(stderr, "mismatch: %s\n", what);
  return 1;
}

inline std::string text(vscribe *scribe) {
  std::string out(vscribeLength(scribe), '\0');
  char *end = static_cast<char *>(vscribeCopyOut(scribe, out.data()));
  // Cuts the string to the end pointer the copy returned, so unused room doesn't spoil the
  // comparison.
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

// Carries on after a mismatch, so one run reports them all.
inline int checkTree(vresource root) {
  int failures = 0;
  if (vresourceGetTag(root, tag("Kind")) != tag("Sample")) failures += fail("Kind");
  if (vresourceGetInteger(root, tag("Count")) != 42) failures += fail("Count");
  if (vresourceGetFixed(root, tag("Ratio")) != 0x00018000) failures += fail("Ratio");
  if (vresourceGetFloat(root, tag("Scale")) != 0.25) failures += fail("Scale");
  if (text(vresourceGetScribe(root, tag("Title"))) != "round trip") failures += fail("Title");
  if (text(vresourceGetScribe(root, tag("Unflushed"))) != "pending") failures += fail("Unflushed");
  if (vresourceGetCharacter(root, tag("Letter")) != 'x') failures += fail("Letter");
  if (vresourceGetBoolean(root, tag("Shown")) != 1) failures += fail("Shown");
  uint32_t length = 0;
  void *bytes = vresourceGetOpaque(root, tag("Bytes"), &length);
  // The length is tested first, so memcmp never reads past a shorter value.
  if (length != 4 || std::memcmp(bytes, "\x00\x01\xfe\xff", 4) != 0) failures += fail("Bytes");
  // The opaque bytes belong to the caller and are freed here.
  vmemFree(bytes);
  vresource numbers = vresourceGet(root, tag("Numbers"));
  for (uint32_t i = 0; i < 3; ++i)
    if (vresourceGetElementInteger(numbers, i) != static_cast<int32_t>(i) * 1000) failures += fail("Numbers");
  vresource names = vresourceGet(root, tag("Names"));
  if (text(vresourceGetElementScribe(names, 0)) != "" || text(vresourceGetElementScribe(names, 1)) != "second")
    failures += fail("Names");
  vresource items = vresourceGet(vresourceGet(root, tag("Level1")), tag("Items"));
  if (vresourceCount(items) != 2 || vresourceCount(vresourceGetElement(items, 0)) != 0) failures += fail("Items");
  vresource item = vresourceGetElement(items, 1);
  if (vresourceGetInteger(item, tag("Id")) != 2) failures += fail("Id");
  vresource grid = vresourceGet(vresourceGet(item, tag("Deeper")), tag("Grid"));
  if (vresourceCount(vresourceGetElement(grid, 0)) != 0) failures += fail("Grid 0");
  vresource row = vresourceGetElement(grid, 1);
  // A wrong element type ends the test before the float is read.
  if (vresourceGetElementType(row) != vresFLOAT || vresourceGetElementFloat(row, 1) != -2.5) failures += fail("Grid 1");
  // Eight single values, Numbers, Names and Level1 from fillTree, plus Unflushed, make 12; setting
  // Count again adds no entry.
  if (vresourceCount(root) != 12) failures += fail("root count");
  return failures;
}

}  // namespace dumptree
