// Chunk files: the bytes of a new file, the not-properly-closed marker, a
// randomised model of allocation, resizing and freeing across reopenings,
// the edge cases of the allocator, the stores, reading through a view of the
// file, the chunk-start memos against the search, and hostile files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "resource/chunk/chunk_int.h"
#include "resource/chunk/chunk_testing.h"
#include "resource/chunk/vvarint_int.h"
#include "resource/tests/support/resource_test.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"

namespace {

using restest::fileStore;
using restest::writeBytes;

vchunkFile *createFile(const char *name) { return vchunkCreate(fileStore(name, vfsOPEN_CREATE)); }
vchunkFile *openFile(const char *name, int mode = vfsOPEN_READ_WRITE) { return vchunkOpen(fileStore(name, mode)); }

void fill(vchunkFile *file, vchunkID id, unsigned char seed) {
  int32_t size = vchunkGetSize(file, id);
  unsigned char *data = vchunkGetData(file, id);
  for (int32_t i = 0; i < size; i++) data[i] = static_cast<unsigned char>(seed + i * 7);
  vchunkReleaseDirty(file, id);
}

// Checks the first `size` bytes of the chunk against the pattern of `seed`.
bool holds(vchunkFile *file, vchunkID id, unsigned char seed, int32_t size) {
  unsigned char *data = vchunkGetData(file, id);
  bool same = true;
  for (int32_t i = 0; i < size && same; i++) same = data[i] == static_cast<unsigned char>(seed + i * 7);
  vchunkRelease(file, id);
  return same;
}

std::string bytesOf(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(ChunkFileTest, NewFileFlushedAtOnceHasTheDocumentedBytes) {
  vchunkFile *file = createFile("new.vc");
  vchunkFlush(file);
  vchunkClose(file);

  std::string expected(1024, '\0');
  // Header: in use, length 21, magic, version 0, last block 0, root 0, directory 22.
  expected.replace(0, 22, bytesOf({0x11, 0x15, 0xD0, 0x0B, 0xED, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0x04, 0, 0, 0, 0,
                                   0x04, 0, 0, 0, 22}));
  // The directory chunk: offset of block 0 (0), then its free-space value 997.
  expected.replace(22, 6, bytesOf({0x11, 0x05, 0x00, 0x02, 0x03, 0xE5}));
  // The free remainder of the block: 996 bytes, length value 995.
  expected.replace(28, 3, bytesOf({0x02, 0x03, 0xE3}));
  EXPECT_EQ(readFile("new.vc"), expected);

  file = openFile("new.vc");
  EXPECT_EQ(file->lastBlock, 0);
  EXPECT_EQ(vchunkGetRoot(file), 0);
  EXPECT_EQ(file->directoryChunk, 22);
  vchunkClose(file);
  EXPECT_EQ(readFile("new.vc"), expected) << "a close with nothing changed rewrote the file";
}

TEST(ChunkFileTest, MarkerIsOnDiskBeforeTheFirstChangeAndClearedByTheFlush) {
  vchunkClose(createFile("m.vc"));
  ASSERT_EQ(static_cast<unsigned char>(readFile("m.vc")[0]), 0x11);

  vchunkFile *file = openFile("m.vc");
  EXPECT_EQ(static_cast<unsigned char>(readFile("m.vc")[0]), 0x11) << "opening alone marks nothing";
  vchunkID id = vchunkAllocate(file, 40);
  EXPECT_EQ(static_cast<unsigned char>(readFile("m.vc")[0]), 0x31) << "the marker must precede the change";
  std::string marked = readFile("m.vc");

  // A copy of the file as it is now on disk is refused with the exact message.
  writeBytes("copy.vc", marked);
  auto [cls, message] = raisedWithMessage([] { openFile("copy.vc"); });
  EXPECT_EQ(cls, &vresourceFileNotProperlyClosedClass);
  EXPECT_EQ(message, "Chunk file was not properly closed.");
  EXPECT_TRUE(vexClassIsSubclass(&vresourceFileNotProperlyClosedClass, &vresourceBTreeManagerClass));

  vchunkFlush(file);
  EXPECT_EQ(static_cast<unsigned char>(readFile("m.vc")[0]), 0x11);
  fill(file, id, 3);  // a later change marks the file again
  EXPECT_EQ(static_cast<unsigned char>(readFile("m.vc")[0]), 0x31);
  vchunkClose(file);
  EXPECT_EQ(static_cast<unsigned char>(readFile("m.vc")[0]), 0x11);

  file = openFile("m.vc");
  EXPECT_TRUE(holds(file, id, 3, 40));
  vchunkClose(file);
}

// Chunks allocated, resized and freed at random against a model of their
// sizes and contents, with the cache dropped and the file closed and
// reopened at random points. Every chunk must keep its bytes, never overlap
// another, and lie inside the file; once all are freed only block 0 stays.
TEST(ChunkFileTest, RandomisedModelSurvivesCloseAndReopen) {
  for (unsigned seed : {20261212u, 1u, 424242u, 9001u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::map<vchunkID, std::pair<int32_t, unsigned char>> model;  // id -> size, pattern seed
    std::remove("model.vc");
    vchunkFile *file = createFile("model.vc");
    auto verifyAll = [&] {
      for (auto &[id, entry] : model) {
        ASSERT_EQ(vchunkGetSize(file, id), entry.first) << "chunk " << id;
        ASSERT_TRUE(holds(file, id, entry.second, entry.first)) << "chunk " << id;
      }
    };
    // The chunk's length integer and data, [id, id + size + 1), must lie
    // inside the file and clear of its neighbours' in the model.
    auto placedApart = [&](vchunkID id, int32_t size) -> testing::AssertionResult {
      int64_t end = static_cast<int64_t>(id) + size + 1;
      if (id < vchunkHEADER_SIZE || end > (static_cast<int64_t>(file->lastBlock) + 1) * vchunkBLOCK_SIZE)
        return testing::AssertionFailure() << "chunk " << id << " lies outside the file";
      auto next = model.upper_bound(id);
      if (next != model.end() && next->first < end)
        return testing::AssertionFailure() << "chunk " << id << " overlaps chunk " << next->first;
      if (next != model.begin()) {
        auto previous = std::prev(next);
        if (previous->first + static_cast<int64_t>(previous->second.first) + 1 > id)
          return testing::AssertionFailure() << "chunk " << id << " overlaps chunk " << previous->first;
      }
      return testing::AssertionSuccess();
    };
    auto randomSize = [&]() -> int32_t {
      int kind = static_cast<int>(random() % 10);
      if (kind < 6) return static_cast<int32_t>(random() % 200);
      if (kind < 9) return static_cast<int32_t>(random() % 1500);
      return static_cast<int32_t>(random() % 6000);
    };
    for (int step = 0; step < 3000; step++) {
      int op = static_cast<int>(random() % 100);
      if (model.empty() || op < 40) {
        int32_t size = randomSize();
        vchunkID id = vchunkAllocate(file, size);
        ASSERT_EQ(model.count(id), 0u) << "allocated a chunk in use";
        ASSERT_EQ(vchunkGetSize(file, id), size);
        ASSERT_TRUE(placedApart(id, size));
        unsigned char pattern = static_cast<unsigned char>(random());
        fill(file, id, pattern);
        model[id] = {size, pattern};
      } else if (op < 98) {
        auto it = model.begin();
        std::advance(it, static_cast<long>(random() % model.size()));
        vchunkID id = it->first;
        auto entry = it->second;
        if (op < 70) {
          vchunkFree(file, id);
          model.erase(it);
        } else {
          int32_t size = randomSize();
          vchunkID moved = vchunkResize(file, id, size);
          ASSERT_EQ(vchunkGetSize(file, moved), size);
          ASSERT_TRUE(holds(file, moved, entry.second, std::min(size, entry.first))) << "resize lost data";
          model.erase(it);
          ASSERT_EQ(model.count(moved), 0u);
          ASSERT_TRUE(placedApart(moved, size));
          unsigned char pattern = static_cast<unsigned char>(random());
          fill(file, moved, pattern);
          model[moved] = {size, pattern};
        }
      } else if (op == 98) {
        vchunkDropCache(file);  // later reads come from the store
      } else {
        verifyAll();
        vchunkClose(file);
        file = openFile("model.vc");
        verifyAll();
      }
      if (step % 500 == 499) verifyAll();
    }
    verifyAll();
    vchunkClose(file);
    file = openFile("model.vc");
    verifyAll();
    for (auto &[id, entry] : model) vchunkFree(file, id);
    model.clear();
    vchunkClose(file);
    file = openFile("model.vc");
    // Everything freed: only the header's block (with the directory) is left.
    EXPECT_EQ(file->lastBlock, 0);
    vchunkClose(file);
  }
}

TEST(ChunkFileTest, AllocatorEdgeCases) {
  for (int32_t size : {0, 1, 500, 999}) {
    vchunkFile *file = vchunkCreate(vchunkDataCreate());
    EXPECT_EQ(vchunkAllocate(file, size), 22) << size;
    vchunkClose(file);
  }
  vchunkFile *file = createFile("edge.vc");
  EXPECT_EQ(vchunkGetSize(file, 0), 0);
  vchunkFree(file, 0);
  vchunkID small = vchunkResize(file, 0, 800);
  EXPECT_EQ(small, 22);
  vchunkID big = vchunkAllocate(file, 2000);
  EXPECT_EQ(big, 1024);
  EXPECT_EQ(file->lastBlock, 2);
  EXPECT_EQ(file->firstChunk[1], 0);
  vchunkFlush(file);

  // Shrinking the big chunk moves it into the space freed in block 0.
  vchunkFree(file, small);
  fill(file, big, 9);
  vchunkID moved = vchunkResize(file, big, 600);
  EXPECT_LT(moved, 1024);
  EXPECT_TRUE(holds(file, moved, 9, 600));
  // Blocks 1 and 2 are now free: the last block index is cut back, and the
  // next flush writes it.
  EXPECT_EQ(file->lastBlock, 0);
  vchunkFlush(file);
  std::string bytes = readFile("edge.vc");
  EXPECT_EQ(bytes.substr(7, 5), bytesOf({0x04, 0, 0, 0, 0}));

  auto misuse = raisedWithMessage([&] { vchunkRelease(file, moved); });
  EXPECT_EQ(misuse.first, &vexArgClass);
  vchunkID id = vchunkAllocate(file, 10);
  vchunkFree(file, id);
  EXPECT_EQ(raised([&] { vchunkFree(file, id); }), &vexArgClass);
  vchunkClose(file);
}

TEST(ChunkFileTest, GrowingInPlaceAndShrinking) {
  vchunkFile *file = vchunkCreate(vchunkDataCreate());
  vchunkID a = vchunkAllocate(file, 100);
  fill(file, a, 1);
  EXPECT_EQ(vchunkResize(file, a, 120), a) << "the free chunk after it should be taken";
  EXPECT_TRUE(holds(file, a, 1, 100));
  // Past what its 2-byte length integer can hold, the chunk moves.
  vchunkID grown = vchunkResize(file, a, 300);
  EXPECT_NE(grown, a);
  EXPECT_TRUE(holds(file, grown, 1, 100));
  a = grown;
  EXPECT_EQ(vchunkResize(file, a, 50), a);
  EXPECT_EQ(vchunkGetSize(file, a), 50);
  vchunkID b = vchunkAllocate(file, 800);
  EXPECT_GT(b, a);
  vchunkClose(file);
}

TEST(ChunkFileTest, SaveAsCopiesAndClearsTheMarker) {
  vchunkFile *file = createFile("orig.vc");
  vchunkID a = vchunkAllocate(file, 3000);
  vchunkID b = vchunkAllocate(file, 17);
  fill(file, a, 5);
  fill(file, b, 6);
  vchunkSetRoot(file, b);
  vchunkFile *copy = vchunkSaveAs(file, fileStore("copy.vc", vfsOPEN_CREATE));
  EXPECT_EQ(vchunkGetRoot(copy), b);
  EXPECT_TRUE(holds(copy, a, 5, 3000));
  EXPECT_TRUE(holds(copy, b, 6, 17));
  vchunkClose(copy);
  EXPECT_EQ(static_cast<unsigned char>(readFile("copy.vc")[0]), 0x11);
  EXPECT_TRUE(holds(file, a, 5, 3000)) << "the original stays open";
  vchunkClose(file);
  EXPECT_EQ(readFile("orig.vc"), readFile("copy.vc"));
}

// A write into the copy that fails with anything but a full disk passes on
// its exception; the run buffer taken from the new store goes back to it.
TEST(ChunkFileTest, SaveAsPassesOnAFailedWriteAndLeaksNothing) {
  vchunkFile *file = createFile("orig.vc");
  fill(file, vchunkAllocate(file, 3000), 5);
  vchunkFlush(file);
  platformTestFailNext("crtFwrite", 1000, EIO);
  const vexClass *cls = raised([&] { vchunkSaveAs(file, fileStore("copy.vc", vfsOPEN_CREATE)); });
  platformTestClearFaults();
  EXPECT_TRUE(cls && vexClassIsSubclass(cls, &vexFSIOWriteClass));
  vchunkClose(file);
}

TEST(ChunkFileTest, MemoryStores) {
  // A memory-only file keeps its data and never writes.
  vchunkFile *file = vchunkCreate(vchunkDataCreate());
  std::vector<vchunkID> ids;
  for (int i = 0; i < 60; i++) {
    ids.push_back(vchunkAllocate(file, 700));
    fill(file, ids.back(), static_cast<unsigned char>(i));
  }
  vchunkFlush(file);
  vchunkDropCache(file);
  for (int i = 0; i < 60; i++) EXPECT_TRUE(holds(file, ids[static_cast<size_t>(i)], static_cast<unsigned char>(i), 700));
  vchunkClose(file);

  // A store over 1024 bytes hands out a copy for block 0, and cannot write it.
  std::vector<unsigned char> memory(1024, 0);
  vchunkData *store = vchunkMemoryDataCreate(memory.data(), 1024);
  unsigned char *block = vchunkDataRead(store, 0, 1024);
  EXPECT_NE(block, memory.data());
  EXPECT_EQ(vchunkDataWrite(store, block, 0, 1024, 0, 1024), 0);
  vchunkDataRelease(store, block, 0, 1024);
  unsigned char *inside = vchunkDataRead(store, 0, 512);
  EXPECT_EQ(inside, memory.data());
  vchunkDataRelease(store, inside, 0, 512);
  vchunkDataDestroy(store);

  // A file saved into a large memory store opens from it.
  vchunkFile *disk = createFile("mem.vc");
  vchunkID id = vchunkAllocate(disk, 100);
  fill(disk, id, 4);
  vchunkFile *copy = vchunkSaveAs(disk, vchunkMemoryDataCreate(nullptr, 8192));
  EXPECT_TRUE(holds(copy, id, 4, 100));
  vchunkClose(copy);
  vchunkClose(disk);
}

TEST(ChunkFileTest, FullDiskLeavesTheFileMarkedAndALaterFlushRetries) {
  vchunkFile *file = createFile("full.vc");
  vchunkFlush(file);
  vchunkID id = vchunkAllocate(file, 3000);
  fill(file, id, 7);
  platformTestFailNext("crtFwrite", 1000, ENOSPC);
  EXPECT_EQ(raised([&] { vchunkFlush(file); }), &vexFSNoSpaceClass);
  platformTestClearFaults();
  EXPECT_EQ(static_cast<unsigned char>(readFile("full.vc")[0]), 0x31) << "the file must stay marked";
  EXPECT_TRUE(file->flags & vchunkFLAG_MARKED);
  vchunkFlush(file);
  EXPECT_EQ(static_cast<unsigned char>(readFile("full.vc")[0]), 0x11);
  vchunkClose(file);
  file = openFile("full.vc");
  EXPECT_TRUE(holds(file, id, 7, 3000)) << "the retried flush lost data";
  vchunkClose(file);
}

// Whichever write, flush or sync of a flush finds the disk full, the flush
// raises No Space naming the file and the cause; the file stays marked
// unless everything reached it before the failure, and a flush once there
// is room again writes everything.
TEST(ChunkFileTest, AFullDiskAnywhereInAFlushRaisesNoSpaceNamingTheFile) {
  using Raised = std::pair<const vexClass *, std::string>;
  bool reachedTheEnd = false;
  for (int n = 1; n <= 200 && !reachedTheEnd; n++) {
    SCOPED_TRACE("failing storage call " + std::to_string(n));
    vchunkFile *file = createFile("full.vc");
    std::vector<vchunkID> ids;
    for (int i = 0; i < 3; i++) ids.push_back(vchunkAllocate(file, 3000));
    vchunkFlush(file);
    for (int i = 0; i < 3; i++) fill(file, ids[static_cast<size_t>(i)], static_cast<unsigned char>(n + i));
    platformTestFailNext("crtStorage", 1000, ENOSPC, n - 1);
    Raised got = raisedWithMessage([&] { vchunkFlush(file); });
    platformTestClearFaults();
    if (!got.first) {
      reachedTheEnd = true;  // the flush made fewer calls than n
    } else {
      EXPECT_EQ(got, Raised(&vexFSNoSpaceClass, "Cannot write \"full.vc\": No space left on device"));
      const std::string left = readFile("full.vc");
      if (static_cast<unsigned char>(left[0]) != 0x31) {
        writeBytes("left.vc", left);
        vchunkFile *copy = openFile("left.vc", vfsOPEN_READ_ONLY);
        for (int i = 0; i < 3; i++)
          EXPECT_TRUE(holds(copy, ids[static_cast<size_t>(i)], static_cast<unsigned char>(n + i), 3000))
              << "the file reads as properly closed without the flushed changes";
        vchunkClose(copy);
      }
      vchunkFlush(file);
    }
    vchunkClose(file);
    file = openFile("full.vc");
    for (int i = 0; i < 3; i++)
      EXPECT_TRUE(holds(file, ids[static_cast<size_t>(i)], static_cast<unsigned char>(n + i), 3000));
    vchunkClose(file);
  }
  EXPECT_TRUE(reachedTheEnd);
}

// The marker reached the file but could not be put on disk (its sync failed,
// for a full disk or an I/O error): the change that caused it is kept whole
// and not reported, no changed run goes to the file before the marker is on
// disk, and the next flush puts it there, writes the change and clears the
// marker, so the file opens again after a clean close.
TEST(ChunkFileTest, AMarkerWrittenButNotPutOnDiskIsClearedByTheNextFlush) {
  for (int error : {ENOSPC, EIO}) {
    SCOPED_TRACE("errno " + std::to_string(error));
    vchunkFile *file = createFile("sync.vc");
    std::vector<vchunkID> ids;
    for (int i = 0; i < 30; i++) ids.push_back(vchunkAllocate(file, 1500));
    vchunkFlush(file);
    const std::string flushed = readFile("sync.vc");
    platformTestFailNext("crtFsync", 1, static_cast<DWORD>(error));
    EXPECT_EQ(raised([&] { fill(file, ids[0], 3); }), nullptr);
    EXPECT_TRUE(file->flags & vchunkFLAG_MARKED);
    EXPECT_EQ(static_cast<unsigned char>(readFile("sync.vc")[0]), 0x31);
    for (size_t i = 1; i < ids.size(); i++) fill(file, ids[i], static_cast<unsigned char>(i));
    vchunkDropCache(file);
    EXPECT_EQ(readFile("sync.vc").substr(1), flushed.substr(1)) << "a change went to the file before its marker";
    vchunkClose(file);
    file = openFile("sync.vc");
    for (size_t i = 0; i < ids.size(); i++)
      EXPECT_TRUE(holds(file, ids[i], i == 0 ? 3 : static_cast<unsigned char>(i), 1500));
    vchunkClose(file);
  }
}

// A full disk just when the first change after a flush puts the marker on
// the file: no changed run may reach the file before the marker does, when
// room comes back and runs leave the cache; and nothing is lost.
TEST(ChunkFileTest, NoChangeReachesTheDiskBeforeItsMarker) {
  vchunkFile *file = createFile("unmarked.vc");
  std::vector<vchunkID> ids;
  for (int i = 0; i < 4; i++) ids.push_back(vchunkAllocate(file, 3000));
  vchunkFlush(file);
  const std::string flushed = readFile("unmarked.vc");
  ASSERT_EQ(static_cast<unsigned char>(flushed[0]), 0x11);
  platformTestFailNext("crtFwrite", 1, ENOSPC);  // the marker's write
  fill(file, ids[0], 99);
  // Many more runs than the cache holds, so changed ones leave it.
  for (int i = 0; i < 40; i++) {
    ids.push_back(vchunkAllocate(file, 3000));
    fill(file, ids.back(), i);
  }
  vchunkDropCache(file);
  const std::string during = readFile("unmarked.vc");
  if (static_cast<unsigned char>(during[0]) == 0x11) {
    EXPECT_EQ(during, flushed) << "changes reached the disk while the file read as properly closed";
  }
  platformTestClearFaults();
  vchunkFlush(file);
  vchunkClose(file);
  file = openFile("unmarked.vc");
  EXPECT_TRUE(holds(file, ids[0], 99, 3000));
  for (int i = 0; i < 40; i++) EXPECT_TRUE(holds(file, ids[4 + i], i, 3000)) << "chunk " << i;
  vchunkClose(file);
}

// A flush that finds changes the marker never reached (a full disk when they
// were made) puts the marker on the file before any of them; when it still
// cannot, it writes nothing and a later flush writes everything.
TEST(ChunkFileTest, AFlushWritesNoChangeAheadOfTheMarker) {
  vchunkFile *file = createFile("late.vc");
  vchunkID id = vchunkAllocate(file, 3000);
  vchunkFlush(file);
  const std::string flushed = readFile("late.vc");
  platformTestFailNext("crtFwrite", 1, ENOSPC);  // the marker's write
  fill(file, id, 5);
  ASSERT_FALSE(file->flags & vchunkFLAG_MARKED);
  platformTestFailNext("crtFwrite", 1, ENOSPC);  // the marker again, at the flush
  EXPECT_NE(raised([&] { vchunkFlush(file); }), nullptr);
  platformTestClearFaults();
  EXPECT_EQ(readFile("late.vc"), flushed) << "changes reached the disk while the file read as properly closed";
  vchunkFlush(file);
  vchunkClose(file);
  file = openFile("late.vc");
  EXPECT_TRUE(holds(file, id, 5, 3000));
  vchunkClose(file);
}

// Flipped bytes anywhere in a file either open and work or raise Arg (or
// the not-properly-closed class); the sanitizers catch any access out of
// bounds.
TEST(ChunkFileTest, DamagedFilesNeverReadOutOfBounds) {
  vchunkFile *file = createFile("seed.vc");
  std::vector<vchunkID> ids;
  for (int32_t size : {10, 300, 2500, 40, 900}) ids.push_back(vchunkAllocate(file, size));
  vchunkFree(file, ids[1]);
  vchunkSetRoot(file, ids[2]);
  vchunkClose(file);
  const std::string seed = readFile("seed.vc");
  std::mt19937 random(77);
  for (int round = 0; round < 300; round++) {
    std::string bytes = seed;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; i++) bytes[random() % bytes.size()] = static_cast<char>(random());
    writeBytes("flip.vc", bytes);
    vchunkFile *opened = nullptr;
    const vexClass *cls = raised([&] { opened = openFile("flip.vc", vfsOPEN_READ_ONLY); });
    auto acceptable = [](const vexClass *got) {
      return !got || vexClassIsSubclass(got, &vexArgClass) || got == &vresourceFileNotProperlyClosedClass;
    };
    EXPECT_TRUE(acceptable(cls)) << "round " << round;
    if (!opened) continue;
    for (vchunkID id : ids) {
      EXPECT_TRUE(acceptable(raised([&] {
        int32_t size = vchunkGetSize(opened, id);
        unsigned char *data = vchunkGetData(opened, id);
        if (size > 0) data[size - 1] ^= 1;
        vchunkReleaseDirty(opened, id);
      }))) << "round " << round;
      EXPECT_TRUE(acceptable(raised([&] { vchunkFree(opened, id); }))) << "round " << round;
    }
    EXPECT_TRUE(acceptable(raised([&] { vchunkAllocate(opened, 1500); }))) << "round " << round;
    vchunkClose(opened);
  }
}

TEST(ChunkFileTest, ReadOnlyFileIsReadAndNeverWritten) {
  vchunkFile *file = createFile("ro.vc");
  vchunkID id = vchunkAllocate(file, 30);
  fill(file, id, 8);
  vchunkClose(file);
  std::string before = readFile("ro.vc");
  file = openFile("ro.vc", vfsOPEN_READ_ONLY);
  EXPECT_TRUE(holds(file, id, 8, 30));
  fill(file, id, 9);
  vchunkFlush(file);  // cannot write: ends without an exception
  EXPECT_TRUE(holds(file, id, 9, 30)) << "the state in memory stays complete";
  vchunkClose(file);
  EXPECT_EQ(readFile("ro.vc"), before);
}

// A file of chunks of many sizes (runs of one block and of several), some
// freed: the ids of the chunks in use, with the bytes they hold.
std::map<vchunkID, std::string> buildMixedFile(const char *name, unsigned seed) {
  std::mt19937 random(seed);
  vchunkFile *file = createFile(name);
  std::map<vchunkID, std::string> chunks;
  for (int i = 0; i < 300; i++) {
    int32_t size = static_cast<int32_t>(random() % 10 == 0 ? random() % 4000 : random() % 120);
    vchunkID id = vchunkAllocate(file, size);
    fill(file, id, static_cast<unsigned char>(random()));
    unsigned char *data = vchunkGetData(file, id);
    chunks[id] = std::string(reinterpret_cast<char *>(data), static_cast<size_t>(size));
    vchunkRelease(file, id);
    if (random() % 4 == 0) {
      auto it = chunks.begin();
      std::advance(it, static_cast<long>(random() % chunks.size()));
      vchunkFree(file, it->first);
      chunks.erase(it);
    }
  }
  vchunkClose(file);
  return chunks;
}

TEST(ChunkFileTest, AReadOnlyFileIsReadThroughAViewThatGivesWhatReadsGive) {
  const std::map<vchunkID, std::string> chunks = buildMixedFile("view.vc", 5);
  const std::string before = readFile("view.vc");
  const int mode = vfsOPEN_READ_ONLY | vfsOPEN_DENY_WRITE;
  vchunkFile *viewed = openFile("view.vc", mode);
  platformTestFailNext("crtMapView", 1, ENOMEM);
  vchunkFile *read = openFile("view.vc", mode);
  EXPECT_FALSE(platformTestFaultPending("crtMapView")) << "the second open did not ask for a view";
  // The stores themselves: the file's bytes for every range, zeros past its
  // end, and the view's in place.
  const long size = static_cast<long>(before.size());
  for (long offset : {0L, 1024L, size - 2048, size - 100, size, size + 500}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    unsigned char *a = vchunkDataRead(viewed->store, offset, 1024);
    unsigned char *b = vchunkDataRead(read->store, offset, 1024);
    EXPECT_EQ(std::memcmp(a, b, 1024), 0);
    std::string expected = offset < size ? before.substr(static_cast<size_t>(offset), 1024) : "";
    expected.resize(1024, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a), 1024), expected);
    unsigned char *again = vchunkDataRead(viewed->store, offset, 1024);
    EXPECT_EQ(again == a, offset + 1024 <= size);
    vchunkDataRelease(viewed->store, again, offset, 1024);
    vchunkDataRelease(viewed->store, a, offset, 1024);
    vchunkDataRelease(read->store, b, offset, 1024);
  }
  // Reads fail from now on: only the file with a view still reads.
  platformTestFailNext("crtFread", 1000000, EIO);
  for (auto &[id, bytes] : chunks) {
    unsigned char *data = vchunkGetData(viewed, id);
    ASSERT_EQ(vchunkGetSize(viewed, id), static_cast<int32_t>(bytes.size())) << id;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), bytes.size()), bytes) << id;
    // Changes stay in memory.
    if (!bytes.empty()) data[0] ^= 0x5A;
    vchunkReleaseDirty(viewed, id);
  }
  EXPECT_EQ(raised([&] {
              for (auto &[id, bytes] : chunks) {
                vchunkGetData(read, id);
                vchunkRelease(read, id);
              }
            }),
            &vexFSIOReadClass);
  platformTestClearFaults();
  for (auto &[id, bytes] : chunks) {
    unsigned char *data = vchunkGetData(read, id);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), bytes.size()), bytes) << id;
    vchunkRelease(read, id);
  }
  vchunkClose(viewed);
  vchunkClose(read);
  EXPECT_EQ(readFile("view.vc"), before);
}

// The outcome of using chunk `id`: its size and first bytes, or the
// exception's class and message.
std::string useOf(vchunkFile *file, vchunkID id) {
  std::string outcome;
  auto [cls, message] = raisedWithMessage([&] {
    int32_t size = vchunkGetSize(file, id);
    unsigned char *data = vchunkGetData(file, id);
    outcome = std::to_string(size) + ":" + std::string(reinterpret_cast<char *>(data), std::min(size, 4));
    vchunkRelease(file, id);
  });
  if (!cls) return outcome;
  char path[256];
  vexClassPath(cls, path, sizeof path);
  return std::string(path) + ": " + message;
}

// Every id of the file used with the chunk-start memos and by the search.
void expectMemosAnswerAsTheSearch(vchunkFile *file) {
  int64_t end = (static_cast<int64_t>(file->lastBlock) + 1) * vchunkBLOCK_SIZE;
  std::vector<std::string> memo, search;
  for (vchunkID id = 1; id < end; id++) memo.push_back(useOf(file, id));
  vchunkTestUseStartMemos(0);
  for (vchunkID id = 1; id < end; id++) search.push_back(useOf(file, id));
  vchunkTestUseStartMemos(1);
  for (size_t i = 0; i < memo.size(); i++) ASSERT_EQ(memo[i], search[i]) << "chunk id " << i + 1;
}

TEST(ChunkFileTest, ChunkStartMemosAnswerAsTheSearchThroughChangesAndDamage) {
  std::mt19937 random(31);
  vchunkFile *file = createFile("memo.vc");
  std::vector<vchunkID> live;
  for (int step = 1; step <= 400; step++) {
    int op = static_cast<int>(random() % 10);
    if (live.empty() || op < 4) {
      live.push_back(vchunkAllocate(file, static_cast<int32_t>(random() % 16 == 0 ? random() % 2500 : random() % 60)));
    } else {
      size_t at = random() % live.size();
      if (op < 7) {
        vchunkFree(file, live[at]);
        live.erase(live.begin() + static_cast<long>(at));
      } else {
        live[at] = vchunkResize(file, live[at], static_cast<int32_t>(random() % 300));
      }
    }
    if (step % 100 == 50) vchunkDropCache(file);
    if (step % 100 == 0) {
      ASSERT_NO_FATAL_FAILURE(expectMemosAnswerAsTheSearch(file)) << "step " << step;
    }
  }
  vchunkClose(file);
  // Damaged chunk heads: the memo stops where the walk meets them.
  const std::string good = readFile("memo.vc");
  for (int round = 0; round < 4; round++) {
    std::string bytes = good;
    for (int i = 0; i < 3; i++) {
      size_t at = live[random() % live.size()];
      bytes[at] = static_cast<char>(random() % 2 ? 0x1F : 0x10 | (random() % 4));
      bytes[at + 1] = static_cast<char>(random());
    }
    writeBytes("memo-damaged.vc", bytes);
    vchunkFile *damaged = openFile("memo-damaged.vc", vfsOPEN_READ_ONLY | vfsOPEN_DENY_WRITE);
    ASSERT_NO_FATAL_FAILURE(expectMemosAnswerAsTheSearch(damaged)) << "round " << round;
    vchunkClose(damaged);
  }
}

// A change rescans only the blocks it touched: the same changes made with
// whole-run rescans leave the same file, byte for byte (the free-space
// values steer every later allocation, so a wrong one shows as a different
// file), and the chunks read back as written. Many small chunks beside ones
// that grow past a block, as a list of strings stored beside its array has.
TEST(ChunkFileTest, BlockRescansLeaveTheFileWholeRunRescansLeave) {
  std::string files[2];
  for (int full = 0; full < 2; full++) {
    vchunkTestFullRescans(full);
    std::mt19937 random(47);
    const char *name = full ? "rescan-full.vc" : "rescan-blocks.vc";
    vchunkFile *file = createFile(name);
    std::vector<std::pair<vchunkID, int32_t>> live;
    for (int step = 1; step <= 1500; step++) {
      int op = static_cast<int>(random() % 10);
      if (live.empty() || op < 5) {
        const uint32_t kind = random() % 20;
        int32_t size = static_cast<int32_t>(kind == 0 ? random() % 5000 : kind < 6 ? random() % 1500 : random() % 40);
        live.emplace_back(vchunkAllocate(file, size), size);
      } else {
        size_t at = random() % live.size();
        if (op < 7) {
          vchunkFree(file, live[at].first);
          live.erase(live.begin() + static_cast<long>(at));
        } else {
          int32_t size = static_cast<int32_t>(op == 9 ? live[at].second + random() % 3000 : random() % 300);
          live[at] = {vchunkResize(file, live[at].first, size), size};
        }
      }
    }
    for (auto [id, size] : live) ASSERT_EQ(vchunkGetSize(file, id), size) << id;
    vchunkClose(file);
    files[full] = readFile(name);
  }
  vchunkTestFullRescans(0);
  EXPECT_EQ(files[0].size(), files[1].size());
  EXPECT_TRUE(files[0] == files[1]);
}

TEST(ChunkFileTest, HostileFilesAreRefusedWithAClearMessage) {
  vchunkFile *file = createFile("good.vc");
  vchunkID id = vchunkAllocate(file, 2000);
  vchunkSetRoot(file, id);
  vchunkClose(file);
  const std::string good = readFile("good.vc");
  ASSERT_EQ(good.size(), 3u * 1024);

  auto with = [&](size_t at, std::initializer_list<int> bytes) {
    std::string damaged = good;
    damaged.replace(at, bytes.size(), bytesOf(bytes));
    return damaged;
  };
  struct Case {
    const char *name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "File is not a chunk file."},
      {"truncated header", good.substr(0, 10), "Chunk file is shorter than its last block index says."},
      {"wrong magic", with(2, {0xD0, 0x0B, 0xED, 0x01}), "File is not a chunk file."},
      {"newer version", with(6, {1}), "Version of chunk file is too new"},
      {"truncated blocks", good.substr(0, 2048), "Chunk file is shorter than its last block index says."},
      {"last block past the size", with(7, {0x04, 0, 0, 0, 9}), "Chunk file is shorter than its last block index says."},
      {"negative last block", with(7, {0x04, 0xFF, 0xFF, 0xFF, 0xFF}), "Chunk file last block index is out of range."},
      {"root out of range", with(12, {0x04, 0, 0, 0x40, 0}), "Chunk file header names a chunk ID out of range."},
      {"directory out of range", with(17, {0x04, 0x7F, 0, 0, 0}),
       "Chunk file header names a chunk ID out of range."},
      {"header integer too long", with(12, {0x07}), "Chunk file header fields are damaged."},
      {"no directory", with(17, {0x04, 0, 0, 0, 0}), "Chunk file has no block directory."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes("bad.vc", c.bytes);
    auto [cls, message] = raisedWithMessage([] { vchunkClose(openFile("bad.vc", vfsOPEN_READ_ONLY)); });
    EXPECT_TRUE(cls && vexClassIsSubclass(cls, &vexArgClass));
    EXPECT_EQ(message, c.message);
  }

  // Chunk ids that name no chunk are refused when used.
  file = openFile("good.vc", vfsOPEN_READ_ONLY);
  for (vchunkID bad : {-5, 1, 23, 5000, 1 << 30}) {
    SCOPED_TRACE(bad);
    auto [cls, message] = raisedWithMessage([&] { vchunkGetData(file, bad); });
    EXPECT_EQ(cls, &vexArgClass);
    EXPECT_FALSE(message.empty());
  }
  vchunkClose(file);

  // Damaged chunk length integers are found when the chunk is used.
  struct ChunkCase {
    const char *name;
    std::initializer_list<int> bytes;
    std::string message;
  } chunkCases[] = {
      {"length past its run", {0x13, 0x7F, 0xFF, 0xFF}, "Chunk length runs past its run."},
      {"integer too long", {0x17}, "Variable-length integer is longer than 5 bytes."},
  };
  for (const ChunkCase &c : chunkCases) {
    SCOPED_TRACE(c.name);
    writeBytes("bad.vc", with(1024, c.bytes));
    vchunkFile *opened = openFile("bad.vc", vfsOPEN_READ_ONLY);
    auto [cls, message] = raisedWithMessage([&] { vchunkGetData(opened, 1024); });
    EXPECT_EQ(cls, &vexArgClass);
    EXPECT_EQ(message, c.message);
    vchunkClose(opened);
  }

  // A directory whose length runs past the file.
  vchunkFile *probe = openFile("good.vc", vfsOPEN_READ_ONLY);
  vchunkID directory = probe->directoryChunk;
  vchunkClose(probe);
  writeBytes("bad.vc", with(static_cast<size_t>(directory), {0x14, 0x7F, 0xFF, 0xFF, 0xFF}));
  auto [cls, message] = raisedWithMessage([] { vchunkClose(openFile("bad.vc", vfsOPEN_READ_ONLY)); });
  EXPECT_EQ(cls, &vexArgClass);
  EXPECT_EQ(message, "Chunk file block directory runs past the end of the file.");
}

// A free block run whose size claims blocks that hold chunks would hand
// those blocks out again: the damaged directory is refused at open.
TEST(ChunkFileTest, FreeBlockRunOverChunksIsRefused) {
  vchunkFile *file = createFile("runs.vc");
  vchunkID first = vchunkAllocate(file, 2000);   // blocks 1 and 2
  vchunkID second = vchunkAllocate(file, 2000);  // blocks 3 and 4
  ASSERT_EQ(first, 1024);
  ASSERT_EQ(second, 3 * 1024);
  fill(file, second, 2);
  vchunkFree(file, first);  // blocks 1 and 2 become a free block run
  vchunkSetRoot(file, second);
  vchunkClose(file);
  file = openFile("runs.vc", vfsOPEN_READ_ONLY);
  ASSERT_EQ(file->lastBlock, 4);
  ASSERT_EQ(file->firstChunk[1], 1025);
  vchunkID directory = file->directoryChunk;
  vchunkClose(file);

  // Block 1's free-space value, the second of the values after the five
  // first-chunk offsets, grows from two blocks (2049) to four (4097).
  std::string bytes = readFile("runs.vc");
  size_t at = static_cast<size_t>(directory);
  auto skip = [&] { at += static_cast<size_t>(vchunkIntegerLength(reinterpret_cast<unsigned char *>(&bytes[at]))); };
  skip();
  for (int i = 0; i < 6; i++) skip();
  ASSERT_EQ(bytes.substr(at, 3), bytesOf({0x02, 0x08, 0x01}));
  bytes.replace(at, 3, bytesOf({0x02, 0x10, 0x01}));
  writeBytes("bad.vc", bytes);

  vchunkFile *opened = nullptr;
  auto [cls, message] = raisedWithMessage([&] { opened = openFile("bad.vc"); });
  EXPECT_EQ(cls, &vexArgClass);
  EXPECT_EQ(message, "Chunk file free block run is damaged.");
  if (opened) {  // what the damaged run would do: take the blocks of `second` again
    fill(opened, second, 3);
    raised([&] { vchunkAllocate(opened, 3000); });
    EXPECT_TRUE(holds(opened, second, 3, 2000)) << "an allocation overwrote a chunk in use";
    vchunkClose(opened);
  }
}

}  // namespace
