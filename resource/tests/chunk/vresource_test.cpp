// The operation table's dispatch: the two tables at their format index,
// handles of both formats side by side, opening by the file's magic,
// creating by the format flag word, scraps by their value objects, and the
// file hook around every open, create and close of both formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfspath.h"
#include "runtime/vmain.h"
#include "runtime/vname.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"

namespace {

using restest::N;
using restest::Path;
using restest::writeBytes;

TEST(VresourceTable, TablesSitAtTheirFormatIndex) {
  EXPECT_EQ(vresourceTables[vresourceFORMAT_BTREE], &_vresourceBTreeOperations);
  EXPECT_EQ(vresourceTables[vresourceFORMAT_CHUNK], &_vresourceChunkOperations);
  EXPECT_EQ(vresourceGetOperations(0), &_vresourceBTreeOperations);
  EXPECT_EQ(vresourceGetOperations(1), &_vresourceChunkOperations);
  EXPECT_EQ(raised([] { vresourceGetOperations(2); }), &vexArgRangeClass);
  EXPECT_EQ(raised([] { vresourceGetOperations(-1); }), &vexArgRangeClass);
}

TEST(VresourceTable, EverySlotOfBothTablesIsFilled) {
  for (const vresourceOperations *table : vresourceTables) {
    void *slots[vresourceOPERATION_COUNT];
    std::memcpy(slots, table, sizeof slots);
    for (int i = 0; i < vresourceOPERATION_COUNT; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  }
}

TEST(VresourceTable, ReservedDoesNothingInEitherFormat) {
  vresourceReserved();
  _vresourceBTreeOperations.Reserved();
  _vresourceChunkOperations.Reserved();
  EXPECT_EQ(vexGetCurrentException(), nullptr);
}

// A handle's bit 31 picks its table: a b-tree file and a chunk file open
// side by side, each answering through the same functions.
TEST(VresourceTable, HandlesOfBothFormatsSideBySide) {
  vresourceSetDefaultFormat(0);
  vresource btree = vresourceCreateScratch();
  vresourceSetDefaultFormat(1);
  vresource chunk = vresourceCreateScratch();
  EXPECT_EQ(vresourceFormatOf(btree), vresourceFORMAT_BTREE);
  EXPECT_EQ(vresourceFormatOf(chunk), vresourceFORMAT_CHUNK);
  EXPECT_EQ(vresourceIDOf(chunk), 1u);
  EXPECT_NE(btree, 0u);

  const vname *title = N("Title");
  vresourceSetInteger(btree, title, 1);
  vresourceSetInteger(chunk, title, 2);
  vresource inBTree = vresourceGet(btree, title);
  vresource inChunk = vresourceGet(chunk, title);
  EXPECT_EQ(inBTree & vresourceFORMAT_BIT, 0u);
  EXPECT_NE(inChunk & vresourceFORMAT_BIT, 0u);
  EXPECT_EQ(vresourceGetInteger(inBTree, nullptr), 1);
  EXPECT_EQ(vresourceGetInteger(inChunk, nullptr), 2);
  // The root of a b-tree handle is the handle with bits 0-23 cleared.
  EXPECT_EQ(vresourceGetRoot(inBTree), inBTree & ~vresourceID_MASK);
  EXPECT_EQ(vresourceGetRoot(inBTree), btree);
  EXPECT_EQ(vresourceGetRoot(inChunk), chunk);
  vresourceCloseFile(btree);
  vresourceCloseFile(chunk);
}

TEST(VresourceTable, OpeningFollowsTheMagicWhateverTheDefault) {
  Path btreePath("btree.vr"), chunkPath("chunk.vr");
  const vname *answer = N("Answer");
  vresourceSetDefaultFormat(0);
  vresource root = vresourceCreateFile(btreePath.path, 0600);
  vresourceSetInteger(root, answer, 41);
  vresourceCloseFile(root);
  vresourceSetDefaultFormat(1);
  root = vresourceCreateFile(chunkPath.path, 0600);
  vresourceSetInteger(root, answer, 42);
  vresourceCloseFile(root);

  // Each file opens in its own format, from disk and into memory alike.
  auto expectOpensAs = [&](const vfsPath *path, int format, int32_t value) {
    vresource opened = vresourceOpenFile(path, vfsOPEN_READ_ONLY);
    EXPECT_EQ(vresourceFormatOf(opened), format);
    EXPECT_EQ(vresourceGetInteger(opened, answer), value);
    vresourceCloseFile(opened);
    opened = vresourceOpenFileInMemory(path);
    EXPECT_EQ(vresourceFormatOf(opened), format);
    EXPECT_EQ(vresourceGetInteger(opened, answer), value);
    vresourceCloseMemoryFile(opened);
  };
  for (uint32_t word : {0u, 1u}) {
    vresourceSetDefaultFormat(word);
    expectOpensAs(btreePath.path, vresourceFORMAT_BTREE, 41);
    expectOpensAs(chunkPath.path, vresourceFORMAT_CHUNK, 42);
  }

  // A file of neither format is refused by the default format's table.
  writeBytes("plain.txt", "hello, world, this is not a resource file\n");
  Path plain("plain.txt");
  for (uint32_t word : {0u, 1u}) {
    vresourceSetDefaultFormat(word);
    EXPECT_NE(raised([&] { vresourceOpenFile(plain.path, vfsOPEN_READ_ONLY); }), nullptr) << word;
  }
}

TEST(VresourceFormatFlags, WordStartsAtOneAndIsReplacedWhole) {
  EXPECT_EQ(vresourceGetFormatFlags(), 1u);
  EXPECT_EQ(vresourceGetDefaultFormat(), vresourceFORMAT_CHUNK);
  EXPECT_EQ(vresourceSetDefaultFormat(0), 1u);
  EXPECT_EQ(vresourceGetDefaultFormat(), vresourceFORMAT_BTREE);
  EXPECT_EQ(vresourceGetFormatFlags(), 0u);
  EXPECT_EQ(vresourceSetDefaultFormat(vresourceFLAG_CHUNK | vresourceFLAG_NO_SHARING), 0u);
  EXPECT_EQ(vresourceGetDefaultFormat(), vresourceFORMAT_CHUNK);
  EXPECT_EQ(vresourceGetFormatFlags(), 3u);
  // Bit 1 alone: the b-tree default without sharing restrictions.
  EXPECT_EQ(vresourceSetDefaultFormat(vresourceFLAG_NO_SHARING), 3u);
  EXPECT_EQ(vresourceGetDefaultFormat(), vresourceFORMAT_BTREE);
}

TEST(VresourceFormatFlags, BitZeroChoosesTheFormatOfNewFiles) {
  vresourceSetDefaultFormat(vresourceFLAG_NO_SHARING);
  vresource scratch = vresourceCreateScratch();
  EXPECT_EQ(scratch & vresourceFORMAT_BIT, 0u);
  vresourceCloseFile(scratch);
  Path path("new.vr");
  vresource root = vresourceCreateFile(path.path, 0600);
  EXPECT_EQ(root & vresourceFORMAT_BIT, 0u);
  vresourceCloseFile(root);
  EXPECT_EQ(vresourceTestFile(path.path), vresourceFILE_BTREE);

  vresourceSetDefaultFormat(vresourceFLAG_CHUNK);
  Path other("other.vr");
  root = vresourceCreateFile(other.path, 0600);
  EXPECT_NE(root & vresourceFORMAT_BIT, 0u);
  vresourceCloseFile(root);
  EXPECT_EQ(vresourceTestFile(other.path), vresourceFILE_CHUNK);
}

// Scraps carry no handle: the value objects behind them tell the format.
TEST(VresourceScraps, ScrapsDispatchByTheirValueObjects) {
  for (uint32_t word : {1u, 0u}) {
    vresourceSetDefaultFormat(word);
    vresource root = vresourceCreateScratch();
    const vname *items = N("Items");
    vresource array = vresourceCreateArray(root, items, vresINTEGER, 3);
    vresourceSetElementInteger(array, 2, 9);

    vinstance *entry = vresourceGetScrap(root, items);
    EXPECT_EQ(vresourceGetScrapFormat(entry), static_cast<int>(word));
    EXPECT_EQ(vresourceFromScrap(entry), vresourceGet(root, items));
    vinstanceDestroy(entry);

    vinstance *element = vresourceGetElementScrap(array, 2);
    EXPECT_EQ(vresourceGetScrapFormat(element), static_cast<int>(word));
    EXPECT_EQ(vresourceFromElementScrap(element), array);
    EXPECT_EQ(vresourceGetElementScrapIndex(element), 2u);
    vinstanceDestroy(element);
    vresourceCloseFile(root);
  }
  // A scrap of no resource is no chunk value.
  vinstance *plain = vscrapNativeStringCreate(vscribeLiteral("text"));
  EXPECT_EQ(vresourceGetScrapFormat(plain), vresourceFORMAT_BTREE);
  EXPECT_NE(raised([&] { vresourceFromScrap(plain); }), nullptr);
  vinstanceDestroy(plain);
  EXPECT_EQ(raised([] { vresourceGetScrapFormat(nullptr); }), &vexArgNullClass);
}

// ---- the file hook ----------------------------------------------------------------

struct HookCall {
  vresource root;
  int code;
  int32_t seen;  // the "Mark" entry read inside the hook, -1 when absent
};
std::vector<HookCall> *hookCalls;

void recordingHook(vresource root, int code) {
  int32_t seen = -1;
  vresourceTestGetInteger(root, N("Mark"), &seen);
  hookCalls->push_back({root, code, seen});
}

// Run for each format (the parameter is the format flag word).
class VresourceHook : public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    vresourceSetDefaultFormat(GetParam());
    hookCalls = &calls;
    vresourceFileHook = recordingHook;
  }
  void TearDown() override {
    vresourceFileHook = nullptr;
    hookCalls = nullptr;
  }
  std::vector<HookCall> calls;
};

TEST_P(VresourceHook, OpensAndCreatesEndWithCodeZeroClosesBeginWithCodeOne) {
  Path path("hooked.vr"), copy("copy.vr");
  vresource created = vresourceCreateFile(path.path, 0600);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].root, created);
  EXPECT_EQ(calls[0].code, 0);
  vresourceSetInteger(created, N("Mark"), 5);

  vresource saved = vresourceSaveFileAs(created, copy.path, 0600);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].root, saved);
  EXPECT_EQ(calls[1].code, 0);
  EXPECT_EQ(calls[1].seen, 5) << "the hook runs once the new file is readable";

  // Closing calls the hook first, while the file still answers.
  vresourceCloseFile(saved);
  vresourceCloseFile(created);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].root, saved);
  EXPECT_EQ(calls[2].code, 1);
  EXPECT_EQ(calls[2].seen, 5);
  EXPECT_EQ(calls[3].root, created);
  EXPECT_EQ(calls[3].code, 1);
  EXPECT_EQ(calls[3].seen, 5);

  vresource opened = vresourceOpenFile(path.path, vfsOPEN_READ_ONLY);
  vresource inMemory = vresourceOpenFileInMemory(copy.path);
  vresource scratch = vresourceCreateScratch();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[4].root, opened);
  EXPECT_EQ(calls[4].seen, 5);
  EXPECT_EQ(calls[5].root, inMemory);
  EXPECT_EQ(calls[5].seen, 5);
  EXPECT_EQ(calls[6].root, scratch);
  for (size_t i = 4; i < 7; ++i) EXPECT_EQ(calls[i].code, 0);

  vresourceCloseMemoryFile(inMemory);
  vresourceCloseFile(opened);
  vresourceCloseFile(scratch);
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[7].root, inMemory);
  EXPECT_EQ(calls[8].root, opened);
  EXPECT_EQ(calls[9].root, scratch);
  for (size_t i = 7; i < 10; ++i) EXPECT_EQ(calls[i].code, 1);
}

TEST_P(VresourceHook, AFailedOpenCallsNothing) {
  writeBytes("plain.txt", "not a resource file at all");
  Path plain("plain.txt"), missing("missing.vr");
  EXPECT_NE(raised([&] { vresourceOpenFile(plain.path, vfsOPEN_READ_ONLY); }), nullptr);
  EXPECT_NE(raised([&] { vresourceOpenFile(missing.path, vfsOPEN_READ_ONLY); }), nullptr);
  EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(BothFormats, VresourceHook, testing::Values(1u, 0u),
                         [](const testing::TestParamInfo<uint32_t> &info) {
                           return std::string(info.param ? "Chunk" : "BTree");
                         });

TEST(VresourceHookUnset, CallingTheUnsetHookDoesNothing) {
  EXPECT_EQ(vresourceFileHook, nullptr);
  _vresourceCallFileHook(0x81000001u, 0);
  vresource root = vresourceCreateScratch();
  vresourceCloseFile(root);
}

// ---- process exit -----------------------------------------------------------------

// Opens files of both formats, changes them after their last flush and
// ends the process through the toolkit's exit routine with all of them open.
[[noreturn]] void exitWithFilesOpen() {
  const vname *answer = N("Answer");
  vfsPath *paths[3] = {vfsPathCreateFromString("exit-chunk.vr"), vfsPathCreateFromString("exit-btree.vr"),
                       vfsPathCreateFromString("exit-read.vr")};
  // A chunk file that stays open read-only, and a copy of it in memory.
  vresourceSetDefaultFormat(1);
  vresource readOnly = vresourceCreateFile(paths[2], 0600);
  vresourceSetInteger(readOnly, answer, 7);
  vresourceCloseFile(readOnly);
  vresourceOpenFile(paths[2], vfsOPEN_READ_ONLY);
  vresourceOpenFileInMemory(paths[2]);
  vresource chunk = vresourceCreateFile(paths[0], 0600);
  vresourceSetInteger(chunk, answer, 42);
  vresourceSetInteger(vresourceCreateScratch(), answer, 1);
  vresourceSetDefaultFormat(0);
  vresource btree = vresourceCreateFile(paths[1], 0600);
  vresourceSetInteger(btree, answer, 41);
  vresourceSetInteger(vresourceCreateScratch(), answer, 2);
  // Both files are changed after their last flush.
  vresourceFlushFile(chunk);
  vresourceFlushFile(btree);
  vresourceSetInteger(chunk, answer, 43);
  vresourceSetInteger(btree, answer, 44);
  for (vfsPath *path : paths) vfsPathDestroy(path);
  vmainExit(3);
}

// A program that ends with files of both formats still open: the exit
// callbacks close every one of them (writing what was pending) before the
// file system's own clean-up closes the descriptors beneath them, so the
// files on disk hold the last values and open cleanly again. Run in a child
// process that exits through the toolkit's exit routine.
TEST(VresourceExit, FilesLeftOpenAreClosedBeforeTheFileSystemShutsDown) {
  EXPECT_EXIT(exitWithFilesOpen(), testing::ExitedWithCode(3), "");

  struct Expected {
    const char *name;
    int format;
    int32_t answer;
  } files[] = {{"exit-chunk.vr", vresourceFORMAT_CHUNK, 43}, {"exit-btree.vr", vresourceFORMAT_BTREE, 44}};
  for (const Expected &file : files) {
    Path path(file.name);
    vresource root = 0;
    const vexClass *failure = raised([&] { root = vresourceOpenFile(path.path, vfsOPEN_READ_ONLY); });
    EXPECT_EQ(failure, nullptr) << file.name << " was left as it was when the process ended";
    if (failure) continue;
    EXPECT_EQ(vresourceFormatOf(root), file.format);
    EXPECT_EQ(vresourceGetInteger(root, N("Answer")), file.answer) << file.name;
    vresourceCloseFile(root);
  }
}

}  // namespace
