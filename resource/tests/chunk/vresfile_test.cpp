// The chunk resource file layout: the bytes of a new file's tables, shared
// shapes and their use counts, the tag table's order and shared prefixes,
// rows, reopening, and damaged tables and files refused.
#include "resource/chunk/vresfile_int.h"
#include "resource/tests/support/resource_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "resource/chunk/chunk_int.h"
#include "resource/chunk/vvarint_int.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace {

typedef std::vector<unsigned char> Bytes;

using restest::fileStore;

// Two stages, two owners: vchunkCreate's file stays with this function until _vresFileCreate
// returns, so a raise in between must close it here before it is passed on. Once the resource file
// exists it owns the chunk file, and closing the resource file closes both.
_vresFile *createResFile(const char *name) {
  vchunkFile *chunkFile = vchunkCreate(fileStore(name, vfsOPEN_CREATE));
  try {
    return _vresFileCreate(chunkFile);
  } catch (...) {
    vchunkClose(chunkFile);
    throw;
  }
}

// Reading refuses damaged data by raising, and the chunk file is still the caller's at that point.
// Without the close here, a refused file would stay open and the next open of the same name could
// meet it. The mode matters for callers that check whether closing touches the disk.
_vresFile *openResFile(const char *name, int mode = vfsOPEN_READ_WRITE) {
  vchunkFile *chunkFile = vchunkOpen(fileStore(name, mode));
  try {
    return _vresFileRead(chunkFile);
  } catch (...) {
    vchunkClose(chunkFile);
    throw;
  }
}

// A resource file that lives in memory only.
_vresFile *scratchFile() { return _vresFileCreate(vchunkCreate(vchunkDataCreate())); }

using FileGuard = vguard<_vresFile, _vresFileClose>;

// The chunk's data pointer is good while the chunk is held, so the bytes are copied into the
// vector before the release.
Bytes chunkBytes(vchunkFile *file, vchunkID chunk) {
  int32_t size = vchunkGetSize(file, chunk);
  unsigned char *data = vchunkGetData(file, chunk);
  Bytes bytes(data, data + size);
  vchunkRelease(file, chunk);
  return bytes;
}

// Replaces a chunk's data with `bytes` (same size or not); answers its id.
vchunkID putChunk(vchunkFile *file, vchunkID chunk, const Bytes &bytes) {
  chunk = vchunkResize(file, chunk, static_cast<int32_t>(bytes.size()));
  unsigned char *data = vchunkGetData(file, chunk);
  std::memcpy(data, bytes.data(), bytes.size());
  vchunkReleaseDirty(file, chunk);
  return chunk;
}

using restest::N;

// The stored bytes of a tag or shape table.
Bytes storedTags(_vresTagTable *tags) {
  Bytes bytes(static_cast<size_t>(_vresTagTableSize(tags)), 0xEE);
  _vresTagTableWrite(tags, bytes.data());
  return bytes;
}

// Shapes name their tags by number, so storing them can enter names in the tag table. The same tag
// table must serve the size call and the write, and it has to be stored after the shapes if it is
// to hold those numbers.
Bytes storedShapes(_vresShapeTable *shapes, _vresTagTable *tags) {
  Bytes bytes(static_cast<size_t>(_vresShapeTableSize(shapes, tags)), 0xEE);
  _vresShapeTableWrite(shapes, tags, bytes.data());
  return bytes;
}

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// The smallest stored form of each value, in order.
Bytes v(std::initializer_list<int32_t> values) {
  Bytes bytes;
  for (int32_t value : values) {
    unsigned char buffer[5] = {0};
    vchunkPutInteger(buffer, value);
    bytes.insert(bytes.end(), buffer, buffer + vchunkIntegerLength(buffer));
  }
  return bytes;
}

// Rewrites the root chunk with its five integers, `index` replaced by `value`.
void rewriteRoot(_vresFile *f, int index, int32_t value) {
  int32_t words[5] = {1, 0, f->tagChunk, f->shapeChunk, f->indexChunk};
  words[index] = value;
  vchunkID root =
      putChunk(f->chunkFile, vchunkGetRoot(f->chunkFile), v({words[0], words[1], words[2], words[3], words[4]}));
  // The resize may have given the root chunk a new id, so the chunk file's own note of the root is
  // renewed as well.
  vchunkSetRoot(f->chunkFile, root);
}

// Replaces the index set's chunk with `bytes` (it may move).
void putIndex(_vresFile *f, const Bytes &bytes) {
  f->indexChunk = putChunk(f->chunkFile, f->indexChunk, bytes);
  rewriteRoot(f, 4, f->indexChunk);
}

TEST(ResourceFile, ANewFileWrittenAtOnceHoldsTheEmptyTables) {
  FileGuard g{createResFile("new.res")};
  _vresFile *file = g.get();
  EXPECT_EQ(_vresRowType(file, 1), 1u);
  EXPECT_EQ(_vresRowParent(file, 1), 0);
  EXPECT_EQ(_vresRowValue(file, 1), 0u);
  _vresFileWrite(file);
  vchunkFile *chunks = file->chunkFile;
  // Read as integers: format 1, reserved 0, one row, three words a row, then row 1 as type 1,
  // parent 0, value 0. Type 1 is the dictionary type with shape 0, so a new root is an empty
  // dictionary.
  EXPECT_EQ(chunkBytes(chunks, file->indexChunk),
            (Bytes{0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00}));
  // Format 1, reserved 0, no tags, next number 1, longest name 0. The shape table below is format
  // 1, reserved 0, next id 1, no shapes. Both counters start at 1, because 0 stands for an absent
  // tag and for the empty shape.
  EXPECT_EQ(chunkBytes(chunks, file->tagChunk), (Bytes{0x01, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00}));
  EXPECT_EQ(chunkBytes(chunks, file->shapeChunk), (Bytes{0x01, 0x01, 0x00, 0x01, 0x01, 0x00}));
  EXPECT_EQ(chunkBytes(chunks, vchunkGetRoot(chunks)), v({1, 0, file->tagChunk, file->shapeChunk, file->indexChunk}));
  EXPECT_FALSE(file->tags->changed || file->shapes->changed || file->index->changed);
}

// Builds the same small tree in a file and closes it.
void buildSample(const char *path) {
  FileGuard g{createResFile(path)};
  _vresFile *file = g.get();
  _vresShape *shape = _vresShapeGet(file->shapes, 0);
  // Adding a tag answers another shape and moves one use from the old shape to the new. The three
  // steps make ids 1, 2 and 3, and at the end shape 3 holds the single use while 1 and 2 have
  // none.
  for (const char *tag : {"Width", "Height", "Title"}) shape = _vresShapeWithTag(file->shapes, shape, N(tag), 4);
  // A dictionary's type word carries the shape id above the low type byte: shape 3 gives 0x0301.
  // Setting the row does not count a use, so the one gained from the last _vresShapeWithTag is the
  // use that this row stands for.
  _vresSetRowType(file, 1, _vresDictionaryTypeWord(shape->id));
  // The child starts as an empty dictionary and is then turned into a tag value, whose row value
  // is a number in the tag table. Interning here, before the shapes are written, gives "Gizmo"
  // number 1.
  int32_t child = _vresNewRow(file, 1, _vresDictionaryTypeWord(0), 0);
  _vresSetRowValue(file, child, static_cast<uint32_t>(_vresTagIntern(file->tags, N("Gizmo"))));
  _vresSetRowType(file, child, 3);
  _vresFileWrite(file);  // written twice: the second write changes nothing
  // Added after the explicit write, so this row reaches the disk only if the close writes what is
  // still pending.
  _vresNewRow(file, 1, 4, 12345);
}

TEST(ResourceFile, TheSameTreeGivesTheSameBytesAndReopensWhole) {
  buildSample("a.res");
  buildSample("b.res");
  std::string a = readFile("a.res");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, readFile("b.res"));

  FileGuard g{openResFile("a.res")};
  _vresFile *file = g.get();
  EXPECT_EQ(file->format, 1);
  EXPECT_EQ(file->reserved, 0);
  _vresShape *shape = _vresShapeGet(file->shapes, _vresShapeIDOf(_vresRowType(file, 1)));
  ASSERT_EQ(shape->count, 3);
  // The tags went in as Width, Height, Title but stand in name order, so the order in which a
  // dictionary is filled does not change its shape.
  EXPECT_EQ(shape->tags[0], N("Height"));
  EXPECT_EQ(shape->tags[1], N("Title"));
  EXPECT_EQ(shape->tags[2], N("Width"));
  EXPECT_EQ(shape->useCount, 1);
  EXPECT_EQ(file->shapes->count, 1) << "the two shorter shapes are unused and were not written";
  // The next id is stored with the table, so ids 1 and 2 are not handed out again although their
  // shapes were dropped at the write.
  EXPECT_EQ(file->shapes->nextID, 4);
  EXPECT_EQ(_vresRowType(file, 2), 3u);
  EXPECT_EQ(_vresTagName(file->tags, static_cast<int32_t>(_vresRowValue(file, 2))), N("Gizmo"))
      << "a tag value reads back as the same interned name";
  EXPECT_EQ(_vresRowParent(file, 3), 1);
  EXPECT_EQ(_vresRowValue(file, 3), 12345u);
  EXPECT_FALSE(_vresRowExists(file, 4));
}

TEST(ResourceFile, ReopenedReadOnlyFileIsNotWrittenOnClose) {
  buildSample("a.res");
  std::string before = readFile("a.res");
  _vresFileClose(openResFile("a.res", vfsOPEN_READ_ONLY));
  EXPECT_EQ(readFile("a.res"), before);
}

TEST(ResourceFile, FreedRowsAreReusedAndTheHighestLowersTheCount) {
  FileGuard g{scratchFile()};
  _vresFile *file = g.get();
  // Row 1 is the root that a new file already has, so the first new row is 2.
  for (int32_t expected = 2; expected <= 4; ++expected) EXPECT_EQ(_vresNewRow(file, 1, 4, 0), expected);
  _vresFreeRow(file, 3);
  // Row 3 lies below the highest row, so freeing it leaves a gap and the count stays at 4. The
  // next new row fills that gap with its own type and value. Freeing row 4, the highest, shrinks
  // the count to 3 instead.
  EXPECT_EQ(_vresNewRow(file, 1, 9, 1), 3);
  EXPECT_EQ(_vresRowType(file, 3), 9u);
  EXPECT_EQ(vndxRowCount(file->index), 4);
  _vresFreeRow(file, 4);
  EXPECT_EQ(vndxRowCount(file->index), 3);
  // A type word equal to the free-row mark would make a used row look free, so it is refused when
  // the row is made. Rows are numbered from 1, which is why row 0 is out of range.
  EXPECT_EQ(raised([&] { _vresNewRow(file, 1, vndxFREE_ROW_VALUE, 0); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { _vresRowType(file, 0); }), &vexArgRangeClass);
}

TEST(Shapes, DictionariesWithTheSameTagsShareOneShape) {
  _vresShapeTable *table = _vresShapeTableCreate();
  _vresShape *empty = _vresShapeGet(table, 0);
  _vresShape *a = _vresShapeWithTag(table, empty, N("Title"), 7);
  a = _vresShapeWithTag(table, a, N("Text"), 4);
  _vresShape *b = _vresShapeWithTag(table, empty, N("Title"), 7);
  b = _vresShapeWithTag(table, b, N("Text"), 4);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->useCount, 2);
  // The count covers shapes in use. The Title-only shape that both builds passed through is back
  // at no uses, so one shape is counted although two are in memory.
  EXPECT_EQ(table->count, 1);
  // The empty shape's count is pinned at the saturated value, so dictionaries that start from it
  // or fall back to it do not move its count and cannot free it.
  EXPECT_EQ(empty->useCount, _vresSHAPE_SATURATED);
  EXPECT_EQ(_vresShapeFindTag(a, N("Text")), 0);
  EXPECT_EQ(_vresShapeFindTag(a, N("Title")), 1);
  EXPECT_EQ(_vresShapeFindTag(a, N("Tag")), -1);

  // Removing a tag is the reverse move of a use: shape a drops from 2 to 1 and the Title-only
  // shape rises from 0 to 1, which brings it back into the table's count.
  _vresShape *c = _vresShapeWithoutTag(table, a, N("Text"), 4);
  EXPECT_EQ(c->id, 1) << "the one-tag shape made on the way is reused";
  EXPECT_EQ(a->useCount, 1);
  EXPECT_EQ(c->useCount, 1);
  EXPECT_EQ(table->count, 2);
  EXPECT_EQ(_vresShapeWithoutTag(table, c, N("Title"), 7), empty);
  EXPECT_EQ(table->count, 1);

  // The tag is given type 4 here while the shape holds it with type 7, and it is still a
  // duplicate: within one shape a name may occur once, whatever its type.
  auto got = raisedWithMessage([&] { _vresShapeWithTag(table, a, N("Title"), 4); });
  EXPECT_EQ(got.first, &vexArgClass);
  EXPECT_EQ(got.second, "Duplicate tag in dictionary");
  EXPECT_EQ(a->useCount, 1) << "a refused tag leaves the counts alone";
  EXPECT_EQ(raised([&] { _vresShapeWithoutTag(table, a, N("Width"), 4); }), &vexArgClass);

  _vresShape *other = _vresShapeWithTag(table, empty, N("Title"), 4);
  EXPECT_NE(other, c) << "the same tag with another type is another shape";
  _vresShapeTableDestroy(table);
}

TEST(Shapes, UnusedLargeShapesAreFreedAndSmallOnesKeptButNotWritten) {
  _vresShapeTable *table = _vresShapeTableCreate();
  _vresTagTable *tags = _vresTagTableCreate();
  // Starts from the empty shape and adds one tag at a time, so a build of n tags passes through n
  // shapes. The caller ends up holding one use of the last.
  auto build = [&](int count) {
    _vresShape *shape = _vresShapeGet(table, 0);
    for (int i = 0; i < count; ++i) {
      std::string tag = "Key" + std::to_string(i);
      shape = _vresShapeWithTag(table, shape, vnameIntern(vscribeString(tag.c_str())), 4);
    }
    return shape;
  };
  // Twenty tags is the largest shape that stays in memory with no uses. The build makes ids 1 to
  // 20, so the next id is 21, stored as 01 15, while the released shapes leave the stored count at
  // 0.
  _vresShape *small = build(20);
  int32_t smallID = small->id;
  _vresShapeRelease(table, small);
  EXPECT_EQ(_vresShapeGet(table, smallID), small);
  EXPECT_EQ(table->count, 0);
  EXPECT_EQ(storedShapes(table, tags), (Bytes{0x01, 0x01, 0x00, 0x01, 0x15, 0x00})) << "next id 21, no shapes";
  EXPECT_EQ(build(20), small) << "kept for reuse";

  // One tag over the limit. When its last use goes the shape is freed at once, so its id no longer
  // finds anything and the pointer in large must not be used after the release.
  _vresShape *large = build(21);
  int32_t largeID = large->id;
  _vresShapeRelease(table, large);
  auto got = raisedWithMessage([&] { _vresShapeGet(table, largeID); });
  EXPECT_EQ(got.first, &vexArgClass);
  EXPECT_EQ(got.second, "Shape is not in the shape table.");
  _vresTagTableDestroy(tags);
  _vresShapeTableDestroy(table);
}

TEST(Shapes, StoredBytesListShapesByIdWithTagNumbersAndTypeBytes) {
  _vresShapeTable *table = _vresShapeTableCreate();
  _vresTagTable *tags = _vresTagTableCreate();
  _vresShape *shape = _vresShapeWithTag(table, _vresShapeGet(table, 0), N("Width"), 4);
  shape = _vresShapeWithTag(table, shape, N("Data"), 10);
  // A second use with no second build, so that the stored use count differs from a plain 1.
  _vresShapeRetain(table, shape);
  Bytes bytes = storedShapes(table, tags);
  // Next id 3, one shape in use: id 2, two tags, used twice; "Data" got
  // number 1 and "Width" 2 when the shape was written.
  EXPECT_EQ(bytes, (Bytes{0x01, 0x01, 0x00, 0x01, 0x03, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02, 0x01, 0x02, 0x01, 0x01,
                          0x0A, 0x01, 0x02, 0x04}));
  EXPECT_EQ(_vresTagFind(tags, N("Data")), 1);
  EXPECT_FALSE(table->changed);

  // The stored pairs hold tag numbers, not names, so reading needs the tag table that was used for
  // writing. With another table the numbers would be missing or would mean other names.
  _vresShapeTable *read = _vresShapeTableRead(bytes.data(), static_cast<int32_t>(bytes.size()), tags);
  _vresShape *again = _vresShapeGet(read, 2);
  EXPECT_EQ(again->count, 2);
  EXPECT_EQ(again->useCount, 2);
  EXPECT_EQ(again->hash, shape->hash);
  EXPECT_EQ(_vresShapeWithTag(read, _vresShapeGet(read, 0), N("Data"), 10)->id, 3)
      << "an unwritten shape is not found again; ids are never reused";
  // The original was built as Width then Data, this one as Data then Width. Finding shape 2 again
  // shows that shapes that were read take part in the lookup and that the order of adding does not
  // matter.
  EXPECT_EQ(_vresShapeWithTag(read, _vresShapeGet(read, 3), N("Width"), 4), again) << "a read shape is found";
  _vresShapeTableDestroy(read);
  _vresTagTableDestroy(tags);
  _vresShapeTableDestroy(table);
}

TEST(TagTable, NamesAreStoredInByteOrderWithSharedPrefixCounts) {
  _vresTagTable *tags = _vresTagTableCreate();
  // Numbers follow the order of entry: Title 1, Tags 2, Text 3, Tag 4. The stored order is by
  // name, so the records below carry the numbers 4, 2, 3, 1.
  for (const char *tag : {"Title", "Tags", "Text", "Tag"}) _vresTagIntern(tags, N(tag));
  EXPECT_EQ(_vresTagIntern(tags, N("Tags")), 2);
  EXPECT_EQ(tags->count, 4);
  EXPECT_EQ(tags->longest, 5);
  Bytes bytes = storedTags(tags);
  // The header is format 1, reserved 0, count 4, next number 5, longest 5. In each record the
  // length's count byte also holds, in its high four bits, how many characters are shared with the
  // name before. For "Tags" after "Tag", 31 04 means 3 shared and a full length of 4, so just "s"
  // follows.
  Bytes expected = Bytes{0x01, 0x01, 0x00, 0x01, 0x04, 0x01, 0x05, 0x01, 0x05} +  //
                   Bytes{0x01, 0x04, 0x01, 0x03} + text("Tag") +                  // k 0
                   Bytes{0x01, 0x02, 0x31, 0x04} + text("s") +                    // k 3
                   Bytes{0x01, 0x03, 0x11, 0x04} + text("ext") +                  // k 1
                   Bytes{0x01, 0x01, 0x11, 0x05} + text("itle");                  // k 1
  EXPECT_EQ(bytes, expected);
  EXPECT_FALSE(tags->changed);

  _vresTagTable *read = _vresTagTableRead(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(_vresTagName(read, 1), N("Title"));
  EXPECT_EQ(_vresTagName(read, 4), N("Tag"));
  EXPECT_EQ(_vresTagFind(read, N("Text")), 3);
  EXPECT_EQ(read->nextNumber, 5);
  // Reading and writing again must give the same bytes, which also shows that the numbers stay
  // with their names and are not dealt out afresh in name order.
  EXPECT_EQ(storedTags(read), bytes);
  EXPECT_EQ(_vresTagIntern(read, N("Width")), 5);
  _vresTagTableDestroy(read);
  _vresTagTableDestroy(tags);
}

TEST(TagTable, ASharedPrefixIsCountedUpToFifteen) {
  _vresTagTable *tags = _vresTagTableCreate();
  _vresTagIntern(tags, N("ABCDEFGHIJKLMNOPQRSTUVWXYZ-1"));
  _vresTagIntern(tags, N("ABCDEFGHIJKLMNOPQRSTUVWXYZ-2"));
  Bytes bytes = storedTags(tags);
  // The two names share 27 characters, but four bits can say no more than 15. The second record
  // therefore has F1 1C: 15 shared, full length 28, and the 13 characters from "P" on are stored
  // again.
  Bytes expected = Bytes{0x01, 0x01, 0x00, 0x01, 0x02, 0x01, 0x03, 0x01, 0x1C} +           //
                   Bytes{0x01, 0x01, 0x01, 0x1C} + text("ABCDEFGHIJKLMNOPQRSTUVWXYZ-1") +  //
                   Bytes{0x01, 0x02, 0xF1, 0x1C} + text("PQRSTUVWXYZ-2");
  EXPECT_EQ(bytes, expected);
  _vresTagTable *read = _vresTagTableRead(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(_vresTagName(read, 2), N("ABCDEFGHIJKLMNOPQRSTUVWXYZ-2"));
  _vresTagTableDestroy(read);
  _vresTagTableDestroy(tags);
}

TEST(TagTable, UnknownNumbersAreRefused) {
  _vresTagTable *tags = _vresTagTableCreate();
  _vresTagIntern(tags, N("Tag"));
  // With one tag entered, number 1 is the sole valid one; 2 is the next to be given out. Looking
  // up an unknown name answers 0, which can't be confused with a tag because numbers start at 1,
  // and does not enter the name.
  for (int32_t number : {0, -1, 2}) {
    auto got = raisedWithMessage([&] { _vresTagName(tags, number); });
    EXPECT_EQ(got.first, &vexArgClass);
    EXPECT_EQ(got.second, "Tag number is not in the tag table.");
  }
  EXPECT_EQ(_vresTagFind(tags, N("Nope")), 0);
  EXPECT_EQ(tags->count, 1);
  _vresTagTableDestroy(tags);
}

TEST(StringChunks, LengthByCharacterSetCode) {
  // The first byte is the character set code and the rest is text. Code 2 has two bytes a
  // character, so 8 bytes give 4, and the odd last byte in the third case is not counted. The
  // other codes accepted here have one byte a character. Just a code, or no data at all, gives
  // length 0.
  struct Case {
    Bytes data;
    int32_t length;
  } cases[] = {
      {{3, 'a', 'b', 'c'}, 3},
      {{2, 0, 'a', 0, 'b', 0, 'c', 0, 'd'}, 4},
      {{2, 0, 'a', 0}, 1},
      {{0, 0xE9}, 1},
      {{1}, 0},
      {{}, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(_vresStringChunkLength(c.data.data(), static_cast<int32_t>(c.data.size())), c.length);
  unsigned char bad[] = {4, 'a'};
  EXPECT_EQ(raised([&] { _vresStringChunkLength(bad, 2); }), &vexArgClass);
}

// ---- damaged data ------------------------------------------------------------

struct Damaged {
  Bytes bytes;
  const char *message;
};

TEST(TagTable, DamagedStoredTablesAreRefusedByName) {
  // format, reserved, count, next number, longest; then number, length, characters.
  Damaged cases[] = {
      {v({1, 0, 5, 2, 0, 1, 1}) + text("A"), "Tag table count is more than its data holds."},
      {v({1, 0, -1, 2, 0}), "Tag table count is more than its data holds."},
      {v({1, 0, 1, 0, 0, 1, 1}) + text("A"), "Tag table next number is out of range."},
      {v({1, 0, 1, 2, 0, 2, 1}) + text("A"), "Tag number in tag table is out of range."},
      {v({1, 0, 1, 2, 0, 0, 1}) + text("A"), "Tag number in tag table is out of range."},
      {v({1, 0, 2, 3, 0, 1, 1}) + text("A") + v({1, 1}) + text("B"), "Tag number repeated in tag table."},
      {v({1, 0, 2, 3, 0, 1, 1}) + text("A") + v({2, 1}) + Bytes{0xC1}, "Tag name repeated in tag table."},
      {v({1, 0, 1, 2, 0, 1}) + Bytes{0x11, 0x02} + text("A"), "Tag name length in tag table is out of range."},
      {v({1, 0, 1, 2, 0, 1, -1}) + text("AB"), "Tag name length in tag table is out of range."},
      {v({1, 0, 1, 2, 0, 1, 1}) + Bytes{0x80}, "Tag name in tag table holds a zero character."},
      {v({1, 0, 1, 2, 0, 1, 5}) + text("A"), "Tag table data ends too early."},
      {v({1, 0, 1, 2, 0, 1}) + Bytes{0x0F, 0x41}, "Variable-length integer is longer than 5 bytes."},
  };
  for (const Damaged &c : cases) {
    // The read is wrapped in the destroy so that a table accepted by mistake is freed and the case
    // then fails on the missing raise.
    auto got = raisedWithMessage(
        [&] { _vresTagTableDestroy(_vresTagTableRead(c.bytes.data(), static_cast<int32_t>(c.bytes.size()))); });
    EXPECT_EQ(got.first, &vexArgClass) << c.message;
    EXPECT_EQ(got.second, c.message);
  }
}

TEST(Shapes, DamagedStoredTablesAreRefusedByName) {
  _vresTagTable *tags = _vresTagTableCreate();
  _vresTagIntern(tags, N("Alpha"));  // 1
  _vresTagIntern(tags, N("Beta"));   // 2
  // format, reserved, next id, count; then id, tag count, use count and
  // (tag number, type byte) pairs.
  const Bytes head = v({1, 0, 3, 1});
  // An id has the 24 bits above the type byte, so a next id of 0x1000001 would follow an id that
  // no longer fits. A count is checked against the data left before anything is read by it. The
  // order case lists tag 2, "Beta", before tag 1, "Alpha": pairs must stand in name order, and a
  // repeated tag is reported separately.
  Damaged cases[] = {
      {v({1, 0, 0, 0}), "Shape table next shape ID is out of range."},
      {v({1, 0, 0x1000001, 0}), "Shape table next shape ID is out of range."},
      {v({1, 0, 3, 2, 1, 1, 1, 1}) + Bytes{4}, "Shape table count is more than its data holds."},
      {head + v({3, 1, 1, 1}) + Bytes{4}, "Shape ID in shape table is out of range."},
      {head + v({0, 1, 1, 1}) + Bytes{4}, "Shape ID in shape table is out of range."},
      {v({1, 0, 3, 2, 1, 1, 1, 1}) + Bytes{4} + v({1, 1, 1, 2}) + Bytes{4}, "Shape ID repeated in shape table."},
      {head + v({1, 0, 1, 1}) + Bytes{4}, "Shape has no tags."},
      {head + v({1, 5, 1, 1}) + Bytes{4}, "Shape tag count is more than its data holds."},
      {head + v({1, 1, -1, 1}) + Bytes{4}, "Shape use count is negative."},
      {head + v({1, 1, 1, 3}) + Bytes{4}, "Shape holds a tag number that is not in the tag table."},
      {head + v({1, 1, 1, 1}) + Bytes{12}, "Shape holds an unknown type."},
      {head + v({1, 2, 1, 1}) + Bytes{4} + v({1}) + Bytes{4}, "Duplicate tag in shape."},
      {head + v({1, 2, 1, 2}) + Bytes{4} + v({1}) + Bytes{4}, "Tags of shape are out of order."},
      {head + v({1, 2, 1, 1}) + Bytes{4} + v({2}), "Shape table data ends too early."},
  };
  for (const Damaged &c : cases) {
    auto got = raisedWithMessage([&] {
      _vresShapeTableDestroy(_vresShapeTableRead(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), tags));
    });
    EXPECT_EQ(got.first, &vexArgClass) << c.message;
    EXPECT_EQ(got.second, c.message);
  }
  _vresTagTableDestroy(tags);
}

TEST(ResourceFile, EveryTruncationOfAStoredTableIsRefused) {
  FileGuard g{scratchFile()};
  _vresFile *file = g.get();
  _vresShape *shape = _vresShapeGet(file->shapes, 0);
  // "Title" and "TitleBar" share a prefix, so the cuts also fall inside a record that depends on
  // the one before it.
  for (const char *tag : {"Width", "Height", "Title", "TitleBar"})
    shape = _vresShapeWithTag(file->shapes, shape, N(tag), 7);
  _vresSetRowType(file, 1, _vresDictionaryTypeWord(shape->id));
  _vresFileWrite(file);
  Bytes tagBytes = chunkBytes(file->chunkFile, file->tagChunk);
  Bytes shapeBytes = chunkBytes(file->chunkFile, file->shapeChunk);
  // Runs from no bytes at all to one byte short of the whole table. The counts stored at the front
  // let the reader notice a cut even where it falls between two records.
  for (size_t n = 0; n < tagBytes.size(); ++n) {
    Bytes prefix(tagBytes.begin(), tagBytes.begin() + static_cast<long>(n));
    EXPECT_EQ(raised([&] { _vresTagTableDestroy(_vresTagTableRead(prefix.data(), static_cast<int32_t>(n))); }),
              &vexArgClass)
        << n;
  }
  for (size_t n = 0; n < shapeBytes.size(); ++n) {
    Bytes prefix(shapeBytes.begin(), shapeBytes.begin() + static_cast<long>(n));
    EXPECT_EQ(raised([&] {
                // The file's own tag table is complete, so a raise here comes from the cut shape
                // data and not from an unknown tag number.
                _vresShapeTableDestroy(_vresShapeTableRead(prefix.data(), static_cast<int32_t>(n), file->tags));
              }),
              &vexArgClass)
        << n;
  }
}

// Writes a sample file, lets `damage` change its chunks, and answers what
// reading it again raised.
template <class Damage>
std::pair<const vexClass *, std::string> readDamaged(Damage damage) {
  // The sample has tag 1, shape 1 in use by the root, and rows 1 and 2. It must be written before
  // the damage, because that write creates the chunks that the damage functions replace and sets
  // the ids they start from.
  FileGuard g{scratchFile()};
  _vresFile *file = g.get();
  _vresShape *shape = _vresShapeWithTag(file->shapes, _vresShapeGet(file->shapes, 0), N("Title"), 7);
  _vresSetRowType(file, 1, _vresDictionaryTypeWord(shape->id));
  _vresNewRow(file, 1, 4, 7);
  _vresFileWrite(file);
  damage(file);
  // A failed read leaves the chunk file to the caller (here the guard).
  return raisedWithMessage([&] { _vresFileRead(file->chunkFile); });
}

TEST(ResourceFile, DamagedFilesAreRefusedByName) {
  struct Case {
    std::function<void(_vresFile *)> damage;
    const char *message;
  } cases[] = {
      {[](_vresFile *f) {  // rows of two words
         putIndex(f, Bytes{0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00});
       },
       "Resource index set rows are not 3 words wide."},
      {[](_vresFile *f) {  // row 1 free
         // A free row is stored as the single word 0x80000000, without parent and value. The row
         // count is still 1, so the index set itself is well formed and the refusal is about the
         // missing root.
         putIndex(f, Bytes{0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x03, 0x04, 0x80, 0, 0, 0});
       },
       "Resource file has no root resource."},
      {[](_vresFile *f) {  // the root is a dictionary of shape 9
         // 02 09 01 is the type word 0x0901: shape 9 above the dictionary type 1. The sample's
         // shape table holds just shape 1.
         putIndex(f, Bytes{0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x03, 0x02, 0x09, 0x01, 0x00, 0x00});
       },
       "Resource row names a shape that is not in the shape table."},
      {[](_vresFile *f) { rewriteRoot(f, 3, f->tagChunk); },  // the tag table's chunk named for the shapes too
       "Resource file tables share a chunk."},
      {[](_vresFile *f) {  // the tag table named in the chunk file's directory
         // The flush gives the chunk file a directory chunk to name. Without one the id would be 0
         // and the root would be refused as out of range instead.
         vchunkFlush(f->chunkFile);
         ASSERT_NE(f->chunkFile->directoryChunk, 0);
         rewriteRoot(f, 2, f->chunkFile->directoryChunk);
       },
       "Resource file table is the chunk file's directory."},
      {[](_vresFile *f) { rewriteRoot(f, 4, 0); },  // no index set
       "Resource file root chunk names a table chunk out of range."},
      {[](_vresFile *f) {
         // The data holds 1 and 0, then a count byte that promises one value byte where the chunk
         // ends, so the cut falls inside the third integer.
         putChunk(f->chunkFile, vchunkGetRoot(f->chunkFile), Bytes{0x01, 0x01, 0x00, 0x01});
       },
       "Resource file root chunk ends too early."},
      {[](_vresFile *f) {  // the shape names tag 2, which the table lacks
         Bytes bytes = chunkBytes(f->chunkFile, f->shapeChunk);
         // The shape's last three bytes are its one tag number and type, 01 01 07. The byte before
         // the last is the value of the tag number, so 1 becomes 2 and the length stays the same.
         bytes[bytes.size() - 2] = 0x02;
         f->shapeChunk = putChunk(f->chunkFile, f->shapeChunk, bytes);
         rewriteRoot(f, 3, f->shapeChunk);
       },
       "Shape holds a tag number that is not in the tag table."},
  };
  for (const Case &c : cases) {
    auto got = readDamaged(c.damage);
    EXPECT_EQ(got.first, &vexArgClass) << c.message;
    EXPECT_EQ(got.second, c.message);
  }
  // A chunk id that names no chunk is refused by the chunk file.
  auto got = readDamaged([](_vresFile *f) { rewriteRoot(f, 2, f->tagChunk + 1); });
  EXPECT_EQ(got.first, &vexArgClass);
}

TEST(ResourceFile, StoredUseCountsAreTakenFromTheRows) {
  {
    FileGuard g{createResFile("counts.res")};
    _vresFile *file = g.get();
    _vresShape *shape = _vresShapeGet(file->shapes, 0);
    // More than 20 tags, so this shape is freed as soon as its count reaches 0. That is what makes
    // a wrong count visible at the end.
    for (int i = 0; i < 25; ++i) {
      std::string tag = "Field" + std::to_string(i);
      shape = _vresShapeWithTag(file->shapes, shape, vnameIntern(vscribeString(tag.c_str())), 4);
    }
    _vresSetRowType(file, 1, _vresDictionaryTypeWord(shape->id));
    _vresNewRow(file, 1, _vresDictionaryTypeWord(shape->id), 0);
    // Two rows now name the shape but its count is 1, since making rows does not count uses. The
    // retain and release leave that number as it was, and closing the file stores it.
    _vresShapeRetain(file->shapes, shape);
    _vresShapeRelease(file->shapes, shape);  // the stored count says 1 for two dictionaries
    EXPECT_EQ(shape->useCount, 1);
  }
  FileGuard g{openResFile("counts.res")};
  _vresFile *file = g.get();
  int32_t id = _vresShapeIDOf(_vresRowType(file, 2));
  _vresShape *shape = _vresShapeGet(file->shapes, id);
  EXPECT_EQ(shape->useCount, 2);
  // Reading counted the two rows and set the count to 2, so this release leaves 1. Had the stored
  // 1 been taken over, the release would have freed the shape and the lookup below would raise.
  _vresShapeRelease(file->shapes, shape);
  EXPECT_EQ(_vresShapeGet(file->shapes, id), shape) << "still used by the other dictionary";
}

}  // namespace

namespace {

// Writes a small tree to disk and reads it back; every step cleans up on a
// raise without leaving the handler stack or the tables half made.
bool writeAndReadBack() {
  _vresFile *file = createResFile("memory.res");
  try {
    _vresShape *shape = _vresShapeGet(file->shapes, 0);
    for (const char *tag : {"Width", "Height", "Title"}) shape = _vresShapeWithTag(file->shapes, shape, N(tag), 4);
    _vresSetRowType(file, 1, _vresDictionaryTypeWord(shape->id));
    int32_t child = _vresNewRow(file, 1, 3, 0);
    _vresSetRowValue(file, child, static_cast<uint32_t>(_vresTagIntern(file->tags, N("Gizmo"))));
  } catch (...) {
    _vresFileClose(file);
    throw;
  }
  // Closing writes the tables, so it must come before the reopen. It stands outside the try block,
  // so a raise from the close itself does not lead to a second close of the same file.
  _vresFileClose(file);
  file = openResFile("memory.res");
  bool same = false;
  try {
    _vresShape *shape = _vresShapeGet(file->shapes, _vresShapeIDOf(_vresRowType(file, 1)));
    same = shape->count == 3 && shape->useCount == 1 &&
           _vresTagName(file->tags, static_cast<int32_t>(_vresRowValue(file, 2))) == N("Gizmo");
  } catch (...) {
    _vresFileClose(file);
    throw;
  }
  _vresFileClose(file);
  return same;
}

TEST(ResourceFile, RecoversFromEachFailedAllocation) {
  N("Gizmo");  // interned before the children start
  expectRecoversFromEachFailedAllocationForked(writeAndReadBack, 80);
}

}  // namespace

namespace {

// ---- failed writes -------------------------------------------------------------

// A flushed file whose next write must find new room for bigger tables: its
// root dictionary then takes many long tags and a row is added.
_vresFile *openAndGrow(const char *path) {
  buildSample(path);
  _vresFile *file = openResFile(path);
  // The root's use moves along with each added tag, from the 3 sample tags to 43 in the end. The
  // new row is number 4, since the sample ends at row 3; callers look for both after a write that
  // got through.
  _vresShape *shape = _vresShapeGet(file->shapes, _vresShapeIDOf(_vresRowType(file, 1)));
  char tag[40];
  for (int i = 0; i < 40; ++i) {
    std::snprintf(tag, sizeof tag, "A rather long tag name number %02d", i);
    shape = _vresShapeWithTag(file->shapes, shape, N(tag), 4);
  }
  _vresSetRowType(file, 1, _vresDictionaryTypeWord(shape->id));
  _vresNewRow(file, 1, 4, 7);
  return file;
}

// Each heap allocation of the write fails in turn. Whenever the write
// raised (an old table chunk may be freed already while the root still
// names it), no later write, flush or close may present the file as sound:
// it stays marked and the next open refuses it with the exact message.
TEST(ResourceFile, AFailedWriteLeavesTheFileMarkedNotProperlyClosed) {
  char tag[40];
  for (int i = 0; i < 40; ++i) {
    std::snprintf(tag, sizeof tag, "A rather long tag name number %02d", i);
    N(tag);  // interned before the failures start
  }
  int failures = 0;
  for (int skip = 0;; ++skip) {
    ASSERT_LT(skip, 400) << "the write never got through";
    _vresFile *file = openAndGrow("grow.res");
    // One heap allocation fails after skip others have succeeded. The fault is set after the file
    // is built and cleared straight after the write, so neither the setup nor the checks can meet
    // it. Raising skip by one each round walks the failure through the write until none is hit.
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    const vexClass *cls = raised([&] { _vresFileWrite(file); });
    platformTestClearFaults();
    if (!cls) {
      _vresFileClose(file);
      FileGuard g{openResFile("grow.res")};
      EXPECT_EQ(_vresShapeGet(g->shapes, _vresShapeIDOf(_vresRowType(g.get(), 1)))->count, 43);
      EXPECT_EQ(_vresRowValue(g.get(), 4), 7u);
      break;
    }
    ++failures;
    EXPECT_TRUE(file->writeFailed) << "allocation " << skip;
    // A second write would have memory enough, but it is refused because of the failure flag: the
    // chunks may no longer match what the root names, so trying again can't make the file sound.
    auto again = raisedWithMessage([&] { _vresFileWrite(file); });
    EXPECT_EQ(again.first, &vexModuleStateClass) << "allocation " << skip;
    EXPECT_EQ(again.second, "Resource file could not be written; it stays marked not properly closed.");
    EXPECT_EQ(raised([&] { _vresFileClose(file); }), nullptr) << "the failure was reported by the write";
    auto reopened = raisedWithMessage([] { _vresFileClose(openResFile("grow.res")); });
    EXPECT_EQ(reopened.first, &vresourceFileNotProperlyClosedClass) << "allocation " << skip;
    EXPECT_EQ(reopened.second, "Chunk file was not properly closed.") << "allocation " << skip;
  }
  // Several rounds must really have failed. If the fault did not reach the write, the first round
  // would succeed and the checks above would not have run.
  EXPECT_GT(failures, 3);
}

// The same when the write that fails is the one the close makes.
TEST(ResourceFile, AWriteFailingInTheCloseLeavesTheFileMarked) {
  char tag[40];
  for (int i = 0; i < 40; ++i) {
    std::snprintf(tag, sizeof tag, "A rather long tag name number %02d", i);
    N(tag);
  }
  for (int skip = 0;; ++skip) {
    ASSERT_LT(skip, 400) << "the close never got through";
    _vresFile *file = openAndGrow("grow.res");
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    const vexClass *cls = raised([&] { _vresFileClose(file); });
    platformTestClearFaults();
    // A file that opens must hold the whole tree (the close failed after
    // everything was on disk); any other must be refused as marked.
    int tags = 0;
    // The guard closes the file inside the lambda, so a raise from reading or looking up the shape
    // is caught here as well, and the next round can build the file anew.
    auto reopened = raisedWithMessage([&] {
      FileGuard g{openResFile("grow.res")};
      tags = _vresShapeGet(g->shapes, _vresShapeIDOf(_vresRowType(g.get(), 1)))->count;
    });
    if (reopened.first) {
      EXPECT_EQ(reopened.first, &vresourceFileNotProperlyClosedClass) << "allocation " << skip;
      EXPECT_EQ(reopened.second, "Chunk file was not properly closed.") << "allocation " << skip;
    } else {
      EXPECT_EQ(tags, 43) << "allocation " << skip;
    }
    // The loop ends at the first close that reported no failure, after its file has been checked
    // like the others.
    if (!cls) break;
  }
}

// ---- tag names -----------------------------------------------------------------

// Names are stored as 7-bit characters, so a name with a byte of 0x80 or
// above would come back as another name: "\xC1" as "A", and with "A" itself
// in the table the file would no longer open. Such a name is refused when it
// is entered, and nothing has changed.
TEST(TagTable, NamesOutsideSevenBitsAreRefusedWhenEntered) {
  // The names themselves can be interned; it is entering them as tags or adding them to a shape
  // that is refused. The bad byte stands alone, last and first, so a check of just one end would
  // be caught.
  const vname *bad[] = {N("\xC1"), N("Caf\xE9"), N("\x80tag")};
  FileGuard g{createResFile("tags.res")};
  _vresFile *file = g.get();
  _vresShape *shape = _vresShapeWithTag(file->shapes, _vresShapeGet(file->shapes, 0), N("A"), 4);
  _vresSetRowType(file, 1, _vresDictionaryTypeWord(shape->id));
  EXPECT_EQ(_vresTagIntern(file->tags, N("B")), 1);
  _vresFileWrite(file);
  for (const vname *tag : bad) {
    auto interned = raisedWithMessage([&] { _vresTagIntern(file->tags, tag); });
    EXPECT_EQ(interned.first, &vexArgClass);
    EXPECT_EQ(interned.second, "Tag name holds a character outside 7-bit ASCII.");
    auto added = raisedWithMessage([&] { _vresShapeWithTag(file->shapes, shape, tag, 4); });
    EXPECT_EQ(added.first, &vexArgClass);
    EXPECT_EQ(added.second, "Tag name holds a character outside 7-bit ASCII.");
    EXPECT_EQ(raised([&] { _vresCheckTagName(tag); }), &vexArgClass);
  }
  EXPECT_EQ(raised([] { _vresCheckTagName(nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([] { _vresCheckTagName(N("Plain ASCII ~\x7F")); }), nullptr);
  // "B" was entered by hand as number 1, and "A" got number 2 when the write stored the shape. The
  // refused names have used up no number and left no changed flag, so nothing is pending for a
  // later write.
  EXPECT_EQ(file->tags->count, 2) << "B and A (from the shape, at the write)";
  EXPECT_EQ(file->tags->nextNumber, 3);
  EXPECT_FALSE(file->tags->changed);
  EXPECT_EQ(shape->useCount, 1);
  EXPECT_EQ(file->shapes->count, 1);
  EXPECT_EQ(file->shapes->nextID, 2);
  EXPECT_FALSE(file->shapes->changed);

  // The operations refuse the name the same way and keep the tree as it was.
  vresource root = vresourceCreateScratch();
  vresourceSetInteger(root, N("A"), 1);
  for (const vname *tag : bad) {
    EXPECT_EQ(raised([&] { vresourceSetInteger(root, tag, 2); }), &vexArgClass);
    // Here the bad name is the value and "B" is a good key. Tag values are stored through the same
    // table as keys, so they come under the same rule. The count of 1 below shows that "B" was not
    // added either.
    EXPECT_EQ(raised([&] { vresourceSetTag(root, N("B"), tag); }), &vexArgClass);
    EXPECT_EQ(raised([&] { vresourceRenameTag(root, N("A"), tag); }), &vexArgClass);
  }
  EXPECT_EQ(vresourceCount(root), 1u);
  EXPECT_EQ(vresourceGetInteger(root, N("A")), 1);
  vresourceCloseFile(root);
}

TEST(TagTable, SevenBitNamesNextToRefusedOnesReopen) {
  {
    FileGuard g{createResFile("tags.res")};
    _vresFile *file = g.get();
    EXPECT_EQ(_vresTagIntern(file->tags, N("A")), 1);
    // If this name were let in, its stored byte would read back as "A", and the reader would
    // refuse the file for a repeated name.
    EXPECT_EQ(raised([&] { _vresTagIntern(file->tags, N("\xC1")); }), &vexArgClass);
    _vresShape *shape = _vresShapeGet(file->shapes, 0);
    shape = _vresShapeWithTag(file->shapes, shape, N("A"), 3);
    EXPECT_EQ(raised([&] { _vresShapeWithTag(file->shapes, shape, N("\xC1"), 3); }), &vexArgClass);
    _vresSetRowType(file, 1, _vresDictionaryTypeWord(shape->id));
  }
  // The inner block's guard has closed and so written the first file before this open.
  FileGuard g{openResFile("tags.res")};
  EXPECT_EQ(g->tags->count, 1);
  EXPECT_EQ(_vresTagName(g->tags, 1), N("A"));
}

}  // namespace

