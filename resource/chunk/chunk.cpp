// Chunk files: allocation, freeing and resizing of chunks in 1024-byte
// blocks, the free-space directory, the run cache and its clock ring, the
// not-properly-closed marker, flushing and copying, and the byte stores.
#include "resource/chunk/chunk_int.h"
#include "resource/chunk/chunk_testing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "resource/chunk/vvarint_int.h"
#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"

struct _vchunkRun {
  int32_t changedStart;  // relative to the run's first byte; empty when equal
  int32_t changedEnd;
  uint16_t pins;         // 65535 is never decremented
  int32_t blockCount;
  int32_t firstBlock;
  bool referenced;
  bool inRing;
  unsigned char *bytes;
};

// Where chunks start within one block: a memo of the walk from the block's
// first chunk (the search every pin makes), built by one such walk. Bit r is
// set when a chunk starts r bytes into the block. The walk stops early at a
// damaged chunk head; the memo answers only for offsets below where it
// stopped, and the search itself runs (and raises) for the rest.
struct _vchunkStarts {
  int32_t covered;  // first, to share a cache line with the first bits
  uint64_t bits[vchunkBLOCK_SIZE / 64];
};

namespace {

constexpr int kBlock = vchunkBLOCK_SIZE;
constexpr uint16_t kNoChunk = 1024;
constexpr uint16_t kFreeRun = 1025;
constexpr unsigned char kInUse = 0x10;
constexpr unsigned char kNotClosed = 0x20;
constexpr int64_t kMaxFileBytes = INT32_MAX;  // chunk ids are 32-bit offsets
const unsigned char kMagic[4] = {0xD0, 0x0B, 0xED, 0x00};

[[noreturn]] void raiseArg(const char *message) {
  if (message)
    _vexGenerate(&vexArgClass, vexSetMessage, message, vexEND);
  _vexGenerate(&vexArgClass, vexEND);
}

[[noreturn]] void damaged(const char *message) { raiseArg(message); }

// ---- store classes ---------------------------------------------------------------

vclass *dataClass;
vclass *fileDataClass;
vclass *memoryDataClass;

unsigned char *newZeroed(long length) { return static_cast<unsigned char *>(vmemAllocZeroed(length > 0 ? length : 1)); }

void dataSync(vchunkData *) {}
void dataCheckSpace(vchunkData *) {}
unsigned char *dataNewSpace(vchunkData *, long, long length) { return newZeroed(length); }
unsigned char *dataRead(vchunkData *, long, long length) { return newZeroed(length); }
void dataRelease(vchunkData *, unsigned char *buffer, long, long) { vmemFree(buffer); }
int dataWrite(vchunkData *, const unsigned char *, long, long, long, long) { return 0; }
int dataIsWritable(vchunkData *) { return 0; }

vchunkFileData *asFile(vchunkData *store) { return reinterpret_cast<vchunkFileData *>(store); }
vchunkMemoryData *asMemory(vchunkData *store) { return reinterpret_cast<vchunkMemoryData *>(store); }

// The views of file stores, by store. A view is no field of the store, so
// that a store's instance has one size (and shares its instance pool with
// the same classes) whether it has a view or not.
vdict *storeViews;
// The store last asked about and its view (null for none).
vchunkData *lastStore;
vfsView *lastView;

vfsView *viewOf(vchunkData *store) {
  if (store == lastStore) return lastView;
  lastStore = store;
  lastView = storeViews ? static_cast<vfsView *>(const_cast<void *>(vdictGet(storeViews, store))) : nullptr;
  return lastView;
}

// Maps the store's file when it can have a view; nothing when it cannot.
void mapView(vchunkFileData *store) {
  vfsView view{};
  vexDiscardingOnly(&vexFileSystemClass, [&] { vfsFileMapView(store->file, &view); });
  if (!view.bytes) return;
  try {
    if (!storeViews) storeViews = vdictCreate(vdictHashPointer);
    auto *held = static_cast<vfsView *>(vmemAlloc(sizeof(vfsView)));
    *held = view;
    try {
      vdictSet(storeViews, store, held);
      lastStore = nullptr;
    } catch (...) {
      vmemFree(held);
      throw;
    }
  } catch (...) {
    vfsFileUnmapView(&view);
    throw;
  }
}

void unmapView(vchunkData *store) {
  vfsView *view = viewOf(store);
  if (!view) return;
  vdictRemove(storeViews, store);
  lastStore = nullptr;
  vfsFileUnmapView(view);
  vmemFree(view);
}

bool fileReadOnly(vchunkData *store) {
  return (asFile(store)->file->mode & vfsOPEN_ACCESS_MASK) == vfsOPEN_READ_ONLY;
}

void fileDestroy(vinstance *instance) {
  vfsFile *file = reinterpret_cast<vchunkFileData *>(instance)->file;
  reinterpret_cast<vchunkFileData *>(instance)->file = nullptr;
  unmapView(reinterpret_cast<vchunkData *>(instance));
  try {
    if (file) vfsFileClose(file);
  } catch (...) {
    vclassGetSlot(dataClass, vinstanceSLOT_DESTROY)(instance);
    throw;
  }
  vclassGetSlot(dataClass, vinstanceSLOT_DESTROY)(instance);
}

// Flushes the stream and puts the data on disk, so that the marker written
// before a change really precedes it.
void fileSync(vchunkData *store) { _vfsFileSync(asFile(store)->file); }

// A write returns 0 on a writable file only when the disk is full.
void fileCheckSpace(vchunkData *store) {
  if (fileReadOnly(store)) return;
  _vexGenerate(&vexFSNoSpaceClass, vexSetErrno, ENOSPC, vexSetMessage,
               _vfsErrorMessage("Cannot write", asFile(store)->file->path, ENOSPC), vexEND);
}

// True when the range lies in the store's view.
bool inView(const vfsView *view, long offset, long length) {
  return view && offset >= 0 && length >= 0 && length <= view->size && offset <= view->size - length;
}

unsigned char *fileRead(vchunkData *store, long offset, long length) {
  const vfsView *view = viewOf(store);
  if (inView(view, offset, length)) return view->bytes + offset;
  unsigned char *buffer = newZeroed(length);
  if (view) {
    // Past the end of the file: what there is, then zeros, as a read gives.
    if (offset >= 0 && offset < view->size)
      std::memcpy(buffer, view->bytes + offset, static_cast<size_t>(std::min(length, view->size - offset)));
    return buffer;
  }
  try {
    vfsFile *file = asFile(store)->file;
    vfsFileSeek(file, offset, SEEK_SET);
    vfsFileRead(buffer, 1, length, file);  // fewer at the end of the file: the rest stays zero
  } catch (...) {
    vmemFree(buffer);
    throw;
  }
  return buffer;
}

int fileWrite(vchunkData *store, const unsigned char *buffer, long offset, long, long changedStart,
              long changedLength) {
  if (fileReadOnly(store)) return 0;
  int written = 1;
  vexWITH_HANDLING {
    vfsFile *file = asFile(store)->file;
    vfsFileSeek(file, offset + changedStart, SEEK_SET);
    vfsFileWrite(buffer + changedStart, 1, changedLength, file);
    // Flushed here, so that a full disk shows as a failed write of this run
    // (which then stays changed and is retried) and not later in the sync.
    vfsFileFlush(file);
  } vexON_EXCEPTION {
    // The file layer reports a full disk on a write or flush as I/O Write or
    // I/O Error with ENOSPC.
    vexException *failure = vexFindException(&vexFileSystemClass);
    if (failure && (failure->exClass == &vexFSNoSpaceClass || failure->errorNumber == ENOSPC)) {
      written = 0;
      vexDISCARD();
    } else {
      vexRERAISE();
    }
  } vexEND_HANDLING;
  return written;
}

void fileRelease(vchunkData *store, unsigned char *buffer, long offset, long length) {
  if (!inView(viewOf(store), offset, length)) vmemFree(buffer);
}

int fileIsWritable(vchunkData *store) { return fileReadOnly(store) ? 0 : 1; }

void memoryDestroy(vinstance *instance) {
  auto *store = reinterpret_cast<vchunkMemoryData *>(instance);
  if (store->owned) vmemFree(store->memory);
  store->memory = nullptr;
  vclassGetSlot(dataClass, vinstanceSLOT_DESTROY)(instance);
}

bool inMemory(vchunkData *store, long offset, long length) {
  vchunkMemoryData *memory = asMemory(store);
  return offset >= 0 && length >= 0 && offset + length < memory->size;
}

unsigned char *memoryNewSpace(vchunkData *store, long offset, long length) {
  if (inMemory(store, offset, length)) return asMemory(store)->memory + offset;
  return newZeroed(length);
}

unsigned char *memoryRead(vchunkData *store, long offset, long length) {
  if (inMemory(store, offset, length)) return asMemory(store)->memory + offset;
  unsigned char *buffer = newZeroed(length);
  vchunkMemoryData *memory = asMemory(store);
  if (offset >= 0 && offset < memory->size)
    std::memcpy(buffer, memory->memory + offset, static_cast<size_t>(std::min(length, memory->size - offset)));
  return buffer;
}

void memoryRelease(vchunkData *store, unsigned char *buffer, long offset, long length) {
  if (!inMemory(store, offset, length)) vmemFree(buffer);
}

int memoryWrite(vchunkData *store, const unsigned char *, long offset, long length, long, long) {
  return inMemory(store, offset, length) ? 1 : 0;
}

template <int Index, class Fn>
Fn slotOf(vchunkData *store, vclassSlotId<Index, Fn> slot) {
  return vclassGetSlot(vinstanceClassOf(&store->instance), slot);
}

}  // namespace

vclass *vchunkDataGetClass(void) {
  return vclassBuildOnce(&dataClass, vinstanceGetClass, vclassRecordSizeFor(19), sizeof(vchunkData), "vchunkData",
                         vclassSlot(vchunkDataSLOT_SYNC, dataSync),
                         vclassSlot(vchunkDataSLOT_CHECK_SPACE, dataCheckSpace),
                         vclassSlot(vchunkDataSLOT_NEW_SPACE, dataNewSpace),
                         vclassSlot(vchunkDataSLOT_READ, dataRead),
                         vclassSlot(vchunkDataSLOT_RELEASE, dataRelease),
                         vclassSlot(vchunkDataSLOT_WRITE, dataWrite),
                         vclassSlot(vchunkDataSLOT_IS_WRITABLE, dataIsWritable));
}

vclass *vchunkFileDataGetClass(void) {
  return vclassBuildOnce(&fileDataClass, vchunkDataGetClass, vclassRecordSizeFor(19), sizeof(vchunkFileData),
                         "vchunkFileData",
                         vclassSlot(vinstanceSLOT_DESTROY, fileDestroy),
                         vclassSlot(vchunkDataSLOT_SYNC, fileSync),
                         vclassSlot(vchunkDataSLOT_CHECK_SPACE, fileCheckSpace),
                         vclassSlot(vchunkDataSLOT_READ, fileRead),
                         vclassSlot(vchunkDataSLOT_RELEASE, fileRelease),
                         vclassSlot(vchunkDataSLOT_WRITE, fileWrite),
                         vclassSlot(vchunkDataSLOT_IS_WRITABLE, fileIsWritable));
}

vclass *vchunkMemoryDataGetClass(void) {
  return vclassBuildOnce(&memoryDataClass, vchunkDataGetClass, vclassRecordSizeFor(19), sizeof(vchunkMemoryData),
                         "vchunkMemoryData",
                         vclassSlot(vinstanceSLOT_DESTROY, memoryDestroy),
                         vclassSlot(vchunkDataSLOT_NEW_SPACE, memoryNewSpace),
                         vclassSlot(vchunkDataSLOT_READ, memoryRead),
                         vclassSlot(vchunkDataSLOT_RELEASE, memoryRelease),
                         vclassSlot(vchunkDataSLOT_WRITE, memoryWrite));
}

vchunkData *vchunkDataCreate(void) {
  return reinterpret_cast<vchunkData *>(vinstanceCreate(vchunkDataGetClass()));
}

vchunkData *vchunkFileDataCreate(vfsFile *file) {
  if (!file) _vexGenerate(&vexArgNullClass, vexSetMessage, "No file for the chunk store", vexEND);
  vchunkFileData *store;
  try {
    store = reinterpret_cast<vchunkFileData *>(vinstanceCreate(vchunkFileDataGetClass()));
  } catch (...) {
    vexDiscarding([&] { vfsFileClose(file); });
    throw;
  }
  store->file = file;
  // Without a view the store reads, so a file that will not map is no failure.
  try {
    mapView(store);
  } catch (...) {
    vexDiscarding([&] { vchunkDataDestroy(&store->data); });
    throw;
  }
  return &store->data;
}

vchunkData *vchunkMemoryDataCreate(void *memory, long size) {
  if (size < 0) _vexGenerate(&vexArgRangeClass, vexSetMessage, "Negative memory store size", vexEND);
  auto *store = reinterpret_cast<vchunkMemoryData *>(vinstanceCreate(vchunkMemoryDataGetClass()));
  store->memory = nullptr;
  store->size = size;
  store->owned = 0;
  if (memory) {
    store->memory = static_cast<unsigned char *>(memory);
  } else {
    try {
      store->memory = newZeroed(size);
    } catch (...) {
      vclassGetSlot(dataClass, vinstanceSLOT_DESTROY)(&store->data.instance);
      throw;
    }
    store->owned = 1;
  }
  return &store->data;
}

void vchunkDataDestroy(vchunkData *store) {
  if (store) vinstanceDestroy(&store->instance);
}

void vchunkDataSync(vchunkData *store) { slotOf(store, vchunkDataSLOT_SYNC)(store); }
void vchunkDataCheckSpace(vchunkData *store) { slotOf(store, vchunkDataSLOT_CHECK_SPACE)(store); }
unsigned char *vchunkDataNewSpace(vchunkData *store, long offset, long length) {
  return slotOf(store, vchunkDataSLOT_NEW_SPACE)(store, offset, length);
}
unsigned char *vchunkDataRead(vchunkData *store, long offset, long length) {
  return slotOf(store, vchunkDataSLOT_READ)(store, offset, length);
}
void vchunkDataRelease(vchunkData *store, unsigned char *buffer, long offset, long length) {
  slotOf(store, vchunkDataSLOT_RELEASE)(store, buffer, offset, length);
}
int vchunkDataWrite(vchunkData *store, const unsigned char *buffer, long offset, long length, long changedStart,
                    long changedLength) {
  return slotOf(store, vchunkDataSLOT_WRITE)(store, buffer, offset, length, changedStart, changedLength);
}
int vchunkDataIsWritable(vchunkData *store) { return slotOf(store, vchunkDataSLOT_IS_WRITABLE)(store); }

// ---- chunk files -------------------------------------------------------------------

namespace {

long runLength(const _vchunkRun *run) { return static_cast<long>(run->blockCount) * kBlock; }
long runOffset(const _vchunkRun *run) { return static_cast<long>(run->firstBlock) * kBlock; }

uint32_t blockValue(const vchunkFile *file, int32_t block) { return file->freeTree[file->capacity + block]; }

void setBlockValue(vchunkFile *file, int32_t block, uint32_t value) {
  int32_t i = file->capacity + block;
  file->freeTree[i] = value;
  for (i /= 2; i >= 1; i /= 2) file->freeTree[i] = std::max(file->freeTree[2 * i], file->freeTree[2 * i + 1]);
}

void rebuildTree(vchunkFile *file) {
  file->freeTree[0] = 0;
  for (int32_t i = file->capacity - 1; i >= 1; i--)
    file->freeTree[i] = std::max(file->freeTree[2 * i], file->freeTree[2 * i + 1]);
}

// ---- pools ------------------------------------------------------------------------
// Run records and chunk-start memos come from pools shared by every chunk
// file, made on first use and kept for the rest of the process.

vpool *runPool;
vpool *startsPool;

vpool *poolOf(vpool **pool, size_t elementSize) {
  if (!*pool) *pool = vpoolCreate(elementSize);
  return *pool;
}

// ---- chunk-start memos ----------------------------------------------------------------
// A file keeps at most this many; past it they are all dropped and built
// again as blocks are used.
constexpr int32_t kMaxStartMemos = 1 << 16;
bool useStartMemos = true;  // off only in tests (chunk_testing.h)
bool fullRescans = false;   // on only in tests (chunk_testing.h)

void forgetStarts(vchunkFile *file, int32_t block, int32_t count) {
  for (int32_t b = block; b < block + count && b < file->capacity; b++)
    if (_vchunkStarts *memo = file->starts[b]) {
      file->starts[b] = nullptr;
      file->startsCount--;
      vpoolFree(startsPool, memo);
    }
}

// Tables for `capacity` block slots; offsets 1024, values 0.
void allocTables(vchunkFile *file, int32_t capacity) {
  file->capacity = capacity;
  file->runOfBlock = static_cast<_vchunkRun **>(vmemAllocZeroed(sizeof(_vchunkRun *) * capacity));
  file->firstChunk = static_cast<uint16_t *>(vmemAlloc(sizeof(uint16_t) * capacity));
  file->freeTree = static_cast<uint32_t *>(vmemAllocZeroed(sizeof(uint32_t) * 2 * capacity));
  file->starts = static_cast<_vchunkStarts **>(vmemAllocZeroed(sizeof(_vchunkStarts *) * capacity));
  for (int32_t i = 0; i < capacity; i++) file->firstChunk[i] = kNoChunk;
}

void freeTables(vchunkFile *file) {
  if (file->starts) forgetStarts(file, 0, file->capacity);
  vmemFree(file->runOfBlock);
  vmemFree(file->firstChunk);
  vmemFree(file->freeTree);
  vmemFree(file->starts);
  file->runOfBlock = nullptr;
  file->firstChunk = nullptr;
  file->freeTree = nullptr;
  file->starts = nullptr;
}

vchunkFile *newRecord(vchunkData *store) {
  auto *file = static_cast<vchunkFile *>(vmemAllocZeroed(sizeof(vchunkFile)));
  file->store = store;
  return file;
}

void growCapacity(vchunkFile *file, int32_t capacity) {
  vchunkFile grown = *file;
  allocTables(&grown, capacity);
  std::memcpy(grown.runOfBlock, file->runOfBlock, sizeof(_vchunkRun *) * file->capacity);
  std::memcpy(grown.firstChunk, file->firstChunk, sizeof(uint16_t) * file->capacity);
  std::memcpy(grown.freeTree + capacity, file->freeTree + file->capacity, sizeof(uint32_t) * file->capacity);
  std::memcpy(grown.starts, file->starts, sizeof(_vchunkStarts *) * file->capacity);
  // The memos moved to the new table.
  std::memset(file->starts, 0, sizeof(_vchunkStarts *) * file->capacity);
  freeTables(file);
  file->capacity = capacity;
  file->runOfBlock = grown.runOfBlock;
  file->firstChunk = grown.firstChunk;
  file->freeTree = grown.freeTree;
  file->starts = grown.starts;
  rebuildTree(file);
}

// The lowest block whose free-space value is at least `need`, or -1.
int32_t findBlock(const vchunkFile *file, uint32_t need) {
  if (file->freeTree[1] < need) return -1;
  int32_t i = 1;
  while (i < file->capacity) i = file->freeTree[2 * i] >= need ? 2 * i : 2 * i + 1;
  int32_t block = i - file->capacity;
  return block <= file->lastBlock ? block : -1;
}

// The size of the integer for a chunk of data size d, and its total size.
void chunkSizes(int64_t dataSize, int *intSize, int64_t *total) {
  if (dataSize < 0 || dataSize > kMaxFileBytes - 2 * kBlock) raiseArg("Chunk size out of range");
  int c = vchunkIntegerSize(static_cast<int32_t>(dataSize));
  if (vchunkIntegerSize(static_cast<int32_t>(dataSize + c)) > c) c++;
  *intSize = c;
  *total = dataSize + c;
}

// A chunk's length integer, read within the run's bytes.
struct ChunkHead {
  int32_t length;    // L
  int count;         // n
  unsigned char flags;
};

// Reads the length integer at `rel` into `*head`: null, or what is wrong.
const char *headAt(const _vchunkRun *run, long rel, ChunkHead *head) {
  long end = runLength(run);
  if (rel < 0 || rel >= end) return "Chunk offset lies outside its run.";
  const unsigned char *p = run->bytes + rel;
  int count = p[0] & 15;
  if (count > 4) return "Variable-length integer is longer than 5 bytes.";
  if (rel + count + 1 > end) return "Chunk length runs past its run.";
  *head = ChunkHead{vchunkGetInteger(p), count, static_cast<unsigned char>(p[0] & 0xF0)};
  if (head->length < count || rel + static_cast<int64_t>(head->length) + 1 > end)
    return "Chunk length runs past its run.";
  return nullptr;
}

ChunkHead readHead(const _vchunkRun *run, long rel) {
  ChunkHead head;
  if (const char *damage = headAt(run, rel, &head)) damaged(damage);
  return head;
}

void writeFree(unsigned char *p, int32_t length) {
  p[0] = 0;
  vchunkPutInteger(p, length);
}

// ---- building chunk-start memos ------------------------------------------------------

// The memo of block b, which lies in `run`, built when there is none.
const _vchunkStarts *startsOf(vchunkFile *file, const _vchunkRun *run, int32_t block) {
  if (const _vchunkStarts *memo = file->starts[block]) return memo;
  if (file->startsCount >= kMaxStartMemos) forgetStarts(file, 0, file->capacity);
  auto *memo = static_cast<_vchunkStarts *>(vpoolAlloc(poolOf(&startsPool, sizeof(_vchunkStarts))));
  std::memset(memo->bits, 0, sizeof memo->bits);
  memo->covered = kBlock;
  long blockStart = static_cast<long>(block - run->firstBlock) * kBlock;
  for (long rel = blockStart + file->firstChunk[block]; rel < blockStart + kBlock;) {
    ChunkHead head;
    if (headAt(run, rel, &head)) {
      memo->covered = static_cast<int32_t>(rel - blockStart);
      break;
    }
    long r = rel - blockStart;
    memo->bits[r / 64] |= uint64_t{1} << (r % 64);
    rel += static_cast<long>(head.length) + 1;
  }
  file->starts[block] = memo;
  file->startsCount++;
  return memo;
}

// ---- run cache --------------------------------------------------------------------

int writeRun(vchunkFile *file, _vchunkRun *run) {
  if (run->changedStart >= run->changedEnd) return 1;
  int ok = vchunkDataWrite(file->store, run->bytes, runOffset(run), runLength(run), run->changedStart,
                           run->changedEnd - run->changedStart);
  if (ok) run->changedStart = run->changedEnd = 0;
  return ok;
}

// Writes a run that leaves the cache before a flush: a changed run waits in
// memory while the marker is not yet on a writable store's disk.
int writeRunOnceMarked(vchunkFile *file, _vchunkRun *run) {
  if (run->changedStart < run->changedEnd &&
      (!(file->flags & vchunkFLAG_MARKED) || (file->flags & vchunkFLAG_UNSYNCED)) &&
      vchunkDataIsWritable(file->store))
    return 0;
  return writeRun(file, run);
}

// Runs a store operation on behalf of a change; a failure of the store
// (full disk, I/O error) is left for the next flush to meet and report, so
// a change is never cut short after its caller has changed bytes.
template <class Body>
void deferringStoreFailures(Body body) {
  vexDiscardingOnly(&vexFileSystemClass, body);
}

// True when the store's next read of the range hands out these very bytes
// again (a view of the file, memory used in place), so that what a memo
// learnt from them stays true.
bool readsInPlace(vchunkData *store, long offset, long length) {
  vclass *cls = vinstanceClassOf(&store->instance);
  if (vclassIsSubclass(cls, vchunkFileDataGetClass())) return inView(viewOf(store), offset, length);
  if (vclassIsSubclass(cls, vchunkMemoryDataGetClass())) return inMemory(store, offset, length);
  return false;
}

// Forgets a run without writing it: its bytes go back to the store.
void dropRun(vchunkFile *file, _vchunkRun *run) {
  for (int32_t b = 0; b < run->blockCount; b++)
    if (run->firstBlock + b < file->capacity && file->runOfBlock[run->firstBlock + b] == run)
      file->runOfBlock[run->firstBlock + b] = nullptr;
  if (run->inRing)
    for (int32_t &entry : file->ring)
      if (entry == run->firstBlock + 1) entry = 0;
  unsigned char *bytes = run->bytes;
  long offset = runOffset(run), length = runLength(run);
  if (!readsInPlace(file->store, offset, length)) forgetStarts(file, run->firstBlock, run->blockCount);
  vpoolFree(runPool, run);
  vchunkDataRelease(file->store, bytes, offset, length);
}

void unpinRun(vchunkFile *file, _vchunkRun *run) {
  if (run->pins == 0) raiseArg(nullptr);
  if (run->pins != 65535) run->pins--;
  if (run->pins != 0 || run->inRing) return;
  _vchunkRun *displaced = nullptr;
  for (;;) {
    file->ringHand = (file->ringHand + 1) % vchunkRING_SIZE;
    int32_t entry = file->ring[file->ringHand];
    if (entry == 0) break;
    _vchunkRun *other = file->runOfBlock[entry - 1];
    if (other && other->pins == 0 && other->referenced) {
      other->referenced = false;
      continue;
    }
    if (other) {
      other->inRing = false;
      displaced = other;
    }
    break;
  }
  file->ring[file->ringHand] = run->firstBlock + 1;
  run->inRing = true;
  if (!displaced || displaced->pins != 0) return;
  // A displaced run whose write fails stays cached; the flush writes it.
  int written = 0;
  deferringStoreFailures([&] { written = writeRunOnceMarked(file, displaced); });
  if (written) dropRun(file, displaced);
}

_vchunkRun *newRun(int32_t firstBlock, int32_t blockCount, unsigned char *bytes) {
  auto *run = static_cast<_vchunkRun *>(vpoolAlloc(poolOf(&runPool, sizeof(_vchunkRun))));
  std::memset(run, 0, sizeof *run);
  run->firstBlock = firstBlock;
  run->blockCount = blockCount;
  run->bytes = bytes;
  return run;
}

void recordRun(vchunkFile *file, _vchunkRun *run) {
  for (int32_t b = 0; b < run->blockCount; b++) file->runOfBlock[run->firstBlock + b] = run;
}

// Pins the cached run holding block b, reading it when needed.
_vchunkRun *pinBlock(vchunkFile *file, int32_t block) {
  if (block < 0 || block > file->lastBlock) damaged("Chunk ID is out of range.");
  _vchunkRun *run = file->runOfBlock[block];
  if (!run) {
    int32_t first = block;
    while (first > 0 && file->firstChunk[first] != 0 && file->firstChunk[first] != kFreeRun) first--;
    if (file->firstChunk[first] != 0) damaged("Chunk file block directory is damaged.");
    int32_t last = block;
    while (last + 1 <= file->lastBlock && file->firstChunk[last + 1] != 0 && file->firstChunk[last + 1] != kFreeRun)
      last++;
    for (int32_t b = first; b <= last; b++)
      if (file->runOfBlock[b]) damaged("Chunk file block directory is damaged.");
    int32_t count = last - first + 1;
    unsigned char *bytes = vchunkDataRead(file->store, static_cast<long>(first) * kBlock, static_cast<long>(count) * kBlock);
    try {
      run = newRun(first, count, bytes);
    } catch (...) {
      vchunkDataRelease(file->store, bytes, static_cast<long>(first) * kBlock, static_cast<long>(count) * kBlock);
      throw;
    }
    recordRun(file, run);
  }
  run->referenced = true;
  if (run->pins != 65535) run->pins++;
  return run;
}

// Unpins on scope exit; an unpin that raises while another exception is
// on its way is dropped.
struct Pin {
  vchunkFile *file;
  _vchunkRun *run;
  Pin(vchunkFile *f, int32_t block) : file(f), run(pinBlock(f, block)) {}
  Pin(const Pin &) = delete;
  Pin &operator=(const Pin &) = delete;
  void release() {
    _vchunkRun *r = run;
    run = nullptr;
    if (r) unpinRun(file, r);
  }
  ~Pin() {
    if (run && run->pins != 0 && run->pins != 65535) run->pins--;  // exception path: no ring work
  }
};

void markFile(vchunkFile *file);

// Records that bytes [start, end) of the run changed; the first change after
// open or flush marks the file not properly closed on the store first. The
// change is recorded before: when the store fails while the file is being
// marked, the change stays in memory, whole, for the next flush, which
// marks the file before it writes anything else (see markFile).
void noteChange(vchunkFile *file, _vchunkRun *run, long start, long end) {
  if (start >= end) return;
  if (run->changedStart >= run->changedEnd) {
    run->changedStart = static_cast<int32_t>(start);
    run->changedEnd = static_cast<int32_t>(end);
  } else {
    run->changedStart = std::min(run->changedStart, static_cast<int32_t>(start));
    run->changedEnd = std::max(run->changedEnd, static_cast<int32_t>(end));
  }
  if (!(file->flags & vchunkFLAG_MARKED)) deferringStoreFailures([&] { markFile(file); });
}

// Puts the not-properly-closed marker on the store, then on disk. The flag
// is set as soon as the marker is written, so that a flush clears it again
// even when putting it on disk fails; until it is on disk, no changed run
// goes to the store (see writeRunOnceMarked). When a writable store cannot
// take the marker at all (a full disk, or the write raises), the flag stays
// clear and again no changed run reaches the store before it. Either way a
// file that opens as properly closed never holds half of a change.
void markFile(vchunkFile *file) {
  Pin zero(file, 0);
  zero.run->bytes[0] |= kNotClosed;
  const bool written = vchunkDataWrite(file->store, zero.run->bytes, 0, runLength(zero.run), 0, 1) != 0;
  if (written || !vchunkDataIsWritable(file->store)) {
    file->flags |= vchunkFLAG_MARKED | vchunkFLAG_UNSYNCED;
    vchunkDataSync(file->store);
    file->flags &= ~vchunkFLAG_UNSYNCED;
  }
  zero.release();
}

// Recomputes the first-chunk offsets and free-space values of the run's
// blocks `fromBlock` to `toBlock` (0-based in the run) from their chunks,
// walking from `rel`, the first chunk that starts in `fromBlock`.
void rescanSpan(vchunkFile *file, _vchunkRun *run, int32_t fromBlock, int32_t toBlock, long rel) {
  const long end = runLength(run);
  const int32_t first = run->firstBlock;
  forgetStarts(file, first + fromBlock, toBlock - fromBlock + 1);
  for (int32_t b = fromBlock; b <= toBlock; b++) file->firstChunk[first + b] = kNoChunk;
  const long limit = static_cast<long>(toBlock + 1) * kBlock;
  // Values are accumulated per block as the walk goes.
  int32_t current = -1;
  uint32_t currentValue = 0;
  while (rel < end && rel < limit) {
    ChunkHead head = readHead(run, rel);
    int32_t b = static_cast<int32_t>(rel / kBlock);
    if (b != current) {
      if (current >= 0) setBlockValue(file, first + current, currentValue);
      for (int32_t skipped = current >= 0 ? current + 1 : fromBlock; skipped < b; skipped++)
        setBlockValue(file, first + skipped, 0);
      current = b;
      currentValue = 1;
      file->firstChunk[first + b] = static_cast<uint16_t>(rel % kBlock);
    }
    if (!(head.flags & kInUse)) currentValue = std::max(currentValue, static_cast<uint32_t>(head.length) + 2);
    rel += static_cast<long>(head.length) + 1;
    if (rel > end) damaged("Chunk length runs past its run.");
  }
  if (current >= 0) setBlockValue(file, first + current, currentValue);
  for (int32_t skipped = current >= 0 ? current + 1 : fromBlock; skipped <= toBlock; skipped++)
    setBlockValue(file, first + skipped, 0);
  if (file->firstChunk[first] != 0) damaged("Chunk file block directory is damaged.");
}

// Recomputes the first-chunk offsets and free-space values of all the run's blocks.
void rescanRun(vchunkFile *file, _vchunkRun *run) { rescanSpan(file, run, 0, run->blockCount - 1, 0); }

// Recomputes them for the blocks a change touched: `from` is a chunk start
// after the change and [from, to) holds every chunk the change made or
// ended. Chunks before `from` and from `to` on are as they were, so the
// walk starts at the first chunk of `from`'s block and ends with the block
// holding `to - 1`: a change costs the blocks it touches, not the run (a run
// of many small chunks beside a growing one would otherwise be walked whole
// on every step).
void rescanBlocks(vchunkFile *file, _vchunkRun *run, long from, long to) {
  if (fullRescans) {
    rescanRun(file, run);
    return;
  }
  const long end = runLength(run);
  if (to > end) to = end;
  if (to <= from) to = from + 1;
  const int32_t fromBlock = static_cast<int32_t>(from / kBlock);
  const long blockStart = static_cast<long>(fromBlock) * kBlock;
  const uint16_t known = file->firstChunk[run->firstBlock + fromBlock];
  const long rel = known < kNoChunk && blockStart + known < from ? blockStart + known : from;
  rescanSpan(file, run, fromBlock, static_cast<int32_t>((to - 1) / kBlock), rel);
}

// Checks that `chunk` starts a chunk and pins its run.
struct ChunkRef {
  _vchunkRun *run;
  long rel;
  ChunkHead head;
};

ChunkRef pinChunk(vchunkFile *file, vchunkID chunk, Pin *pin) {
  if (chunk <= 0 || static_cast<int64_t>(chunk) >= (static_cast<int64_t>(file->lastBlock) + 1) * kBlock)
    damaged("Chunk ID is out of range.");
  int32_t block = chunk / kBlock;
  uint16_t offset = file->firstChunk[block];
  if (offset >= kNoChunk || chunk % kBlock < offset) damaged("Chunk ID does not name a chunk.");
  _vchunkRun *run = pin->run;
  long rel = static_cast<long>(block - run->firstBlock) * kBlock + offset;
  long target = static_cast<long>(chunk) - runOffset(run);
  // The block's first chunk is where the walk starts: no memo needed.
  if (rel == target) return ChunkRef{run, target, readHead(run, target)};
  const _vchunkStarts *memo = useStartMemos ? startsOf(file, run, block) : nullptr;
  int32_t inBlock = chunk % kBlock;
  if (memo && inBlock < memo->covered) {
    if (!(memo->bits[inBlock / 64] >> (inBlock % 64) & 1)) damaged("Chunk ID does not name a chunk.");
    return ChunkRef{run, target, readHead(run, target)};
  }
  ChunkHead head{};
  for (;;) {
    head = readHead(run, rel);
    if (rel == target) break;
    rel += static_cast<long>(head.length) + 1;
    if (rel > target) damaged("Chunk ID does not name a chunk.");
  }
  return ChunkRef{run, rel, head};
}

// The block of `chunk` after checking that a chunk can start there.
int32_t chunkBlock(const vchunkFile *file, vchunkID chunk) {
  if (chunk <= 0 || static_cast<int64_t>(chunk) >= (static_cast<int64_t>(file->lastBlock) + 1) * kBlock)
    damaged("Chunk ID is out of range.");
  if (file->firstChunk[chunk / kBlock] >= kNoChunk) damaged("Chunk ID does not name a chunk.");
  return chunk / kBlock;
}

void noteStructure(vchunkFile *file) { file->flags |= vchunkFLAG_CHANGED; }

void materialise(vchunkFile *file, int32_t block, int32_t count) {
  if (block > file->lastBlock) {
    if ((static_cast<int64_t>(block) + count) * kBlock > kMaxFileBytes) raiseArg("Chunk file is full");
    int32_t capacity = file->capacity;
    while (static_cast<int64_t>(file->lastBlock) + count >= capacity) capacity *= 2;
    if (capacity != file->capacity) growCapacity(file, capacity);
    file->lastBlock += count;
  } else {
    uint32_t value = blockValue(file, block);
    int64_t size = static_cast<int64_t>(value) - 1;
    if (size < static_cast<int64_t>(count) * kBlock || size % kBlock != 0 ||
        block + size / kBlock - 1 > file->lastBlock)
      damaged("Chunk file free block run is damaged.");
    for (int32_t b = block; b < block + count; b++)
      if (file->runOfBlock[b]) damaged("Chunk file free block run is damaged.");
    int64_t rest = size - static_cast<int64_t>(count) * kBlock;
    if (rest > 0) {
      file->firstChunk[block + count] = kFreeRun;
      setBlockValue(file, block + count, static_cast<uint32_t>(rest + 1));
    }
  }
  long offset = static_cast<long>(block) * kBlock, length = static_cast<long>(count) * kBlock;
  unsigned char *bytes = vchunkDataNewSpace(file->store, offset, length);
  std::memset(bytes, 0, static_cast<size_t>(length));
  _vchunkRun *run;
  try {
    run = newRun(block, count, bytes);
  } catch (...) {
    vchunkDataRelease(file->store, bytes, offset, length);
    throw;
  }
  for (int32_t b = 0; b < count; b++) {
    file->firstChunk[block + b] = b == 0 ? 0 : kNoChunk;
    setBlockValue(file, block + b, b == 0 ? static_cast<uint32_t>(length + 1) : 0);
  }
  forgetStarts(file, block, count);
  recordRun(file, run);
  writeFree(bytes, static_cast<int32_t>(length - 1));
  noteStructure(file);
  // The whole run is written, so the file holds whole zeroed blocks.
  noteChange(file, run, 0, length);
}

vchunkID allocate(vchunkFile *file, int64_t dataSize) {
  int c;
  int64_t t;
  chunkSizes(dataSize, &c, &t);
  int32_t block = findBlock(file, static_cast<uint32_t>(t + 1));
  int32_t count = static_cast<int32_t>((t + kBlock - 1) / kBlock);
  if (block < 0) {
    block = file->lastBlock + 1;
    materialise(file, block, count);
  } else if (file->firstChunk[block] == kFreeRun) {
    materialise(file, block, count);
  }
  if (file->firstChunk[block] >= kNoChunk) damaged("Chunk file block directory is damaged.");
  Pin pin(file, block);
  _vchunkRun *run = pin.run;
  long blockStart = static_cast<long>(block - run->firstBlock) * kBlock;
  long rel = blockStart + file->firstChunk[block];
  ChunkHead head{};
  bool found = false;
  while (rel < blockStart + kBlock && rel < runLength(run)) {
    head = readHead(run, rel);
    if (!(head.flags & kInUse) && static_cast<int64_t>(head.length) + 1 >= t) {
      found = true;
      break;
    }
    rel += static_cast<long>(head.length) + 1;
  }
  if (!found) damaged("Chunk file free-space directory is damaged.");
  int64_t total = static_cast<int64_t>(head.length) + 1;
  const long spanStart = rel, spanEnd = rel + static_cast<long>(total);
  if (rel % kBlock != 0) {
    long gap = kBlock - rel % kBlock;
    if (gap < t && total - gap > t) {
      writeFree(run->bytes + rel, static_cast<int32_t>(gap - 1));
      noteChange(file, run, rel, rel + vchunkIntegerLength(run->bytes + rel));
      rel += gap;
      total -= gap;
      writeFree(run->bytes + rel, static_cast<int32_t>(total - 1));
    }
  }
  unsigned char *p = run->bytes + rel;
  if (p[0] & kInUse) raiseArg(nullptr);
  p[0] = kInUse;
  vchunkPutIntegerSized(p, static_cast<int32_t>(t - 1), c);
  std::memset(p + c, 0, static_cast<size_t>(t - c));
  long changedEnd = rel + t;
  if (total > t) {
    writeFree(p + t, static_cast<int32_t>(total - t - 1));
    changedEnd += vchunkIntegerLength(p + t);
  }
  noteChange(file, run, rel, changedEnd);
  rescanBlocks(file, run, spanStart, spanEnd);
  noteStructure(file);
  vchunkID id = static_cast<vchunkID>(runOffset(run) + rel);
  pin.release();
  return id;
}

void freeChunk(vchunkFile *file, vchunkID chunk);

// Turns a run that is one free chunk into a free block run.
void makeFreeBlockRun(vchunkFile *file, _vchunkRun *run) {
  int32_t first = run->firstBlock, count = run->blockCount;
  dropRun(file, run);
  forgetStarts(file, first, count);
  file->firstChunk[first] = kFreeRun;
  setBlockValue(file, first, static_cast<uint32_t>(count) * kBlock + 1);
  for (int32_t b = 1; b < count; b++) {
    file->firstChunk[first + b] = kNoChunk;
    setBlockValue(file, first + b, 0);
  }
  int32_t next = first + count;
  if (next <= file->lastBlock && file->firstChunk[next] == kFreeRun) {
    setBlockValue(file, first, blockValue(file, first) + blockValue(file, next) - 1);
    file->firstChunk[next] = kNoChunk;
    setBlockValue(file, next, 0);
  }
  int32_t previous = first - 1;
  while (previous >= 0 && blockValue(file, previous) == 0) previous--;
  if (previous >= 0 && file->firstChunk[previous] == kFreeRun &&
      static_cast<int64_t>(previous) * kBlock + blockValue(file, previous) - 1 == static_cast<int64_t>(first) * kBlock) {
    setBlockValue(file, previous, blockValue(file, previous) + blockValue(file, first) - 1);
    file->firstChunk[first] = kNoChunk;
    setBlockValue(file, first, 0);
    first = previous;
  }
  int64_t end = static_cast<int64_t>(first) * kBlock + blockValue(file, first) - 1;
  if (end >= (static_cast<int64_t>(file->lastBlock) + 1) * kBlock) {
    for (int32_t b = first; b <= file->lastBlock; b++) {
      file->firstChunk[b] = kNoChunk;
      setBlockValue(file, b, 0);
    }
    file->lastBlock = first - 1;
  }
  noteStructure(file);
  if (file->directoryChunk) {
    vchunkID directory = file->directoryChunk;
    file->directoryChunk = 0;
    freeChunk(file, directory);
  }
}

void freeChunk(vchunkFile *file, vchunkID chunk) {
  if (chunk == 0) return;
  Pin pin(file, chunkBlock(file, chunk));
  ChunkRef ref = pinChunk(file, chunk, &pin);
  _vchunkRun *run = ref.run;
  if (!(ref.head.flags & kInUse)) raiseArg(nullptr);
  long rel = ref.rel;
  long total = static_cast<long>(ref.head.length) + 1;
  run->bytes[rel] &= static_cast<unsigned char>(~kInUse);
  long changedStart = rel;
  long next = rel + total;
  if (next < runLength(run)) {
    ChunkHead nextHead = readHead(run, next);
    if (!(nextHead.flags & kInUse)) total += static_cast<long>(nextHead.length) + 1;
  }
  // The previous chunk: walk from the nearest chunk start known before it
  // (the first chunk of its block, or of the last earlier block where one
  // starts), not from the run's start.
  long previous = -1;
  long walk = 0;
  for (int32_t b = static_cast<int32_t>(rel / kBlock); b >= 0; b--) {
    const uint16_t known = file->firstChunk[run->firstBlock + b];
    const long start = static_cast<long>(b) * kBlock + known;
    if (known < kNoChunk && start < rel) {
      walk = start;
      break;
    }
  }
  for (; walk < rel;) {
    ChunkHead head = readHead(run, walk);
    long following = walk + static_cast<long>(head.length) + 1;
    if (following == rel) {
      if (!(head.flags & kInUse)) previous = walk;
      break;
    }
    walk = following;
  }
  if (previous >= 0) {
    total += rel - previous;
    rel = previous;
    changedStart = previous;
  }
  writeFree(run->bytes + rel, static_cast<int32_t>(total - 1));
  noteChange(file, run, changedStart, std::max<long>(ref.rel + ref.head.count + 1, rel + vchunkIntegerLength(run->bytes + rel)));
  rescanBlocks(file, run, rel, rel + total);
  noteStructure(file);
  if (rel == 0 && total == runLength(run) && run->pins == 1 && run->firstBlock != 0) {
    pin.run = nullptr;
    run->pins = 0;
    makeFreeBlockRun(file, run);
    return;
  }
  pin.release();
}

// Writes the block directory into its chunk and the header fields into
// block 0 (the first step of a flush).
void writeDirectory(vchunkFile *file) {
  for (;;) {
    int64_t sum = 0;
    for (int32_t b = 0; b <= file->lastBlock; b++)
      sum += vchunkIntegerSize(file->firstChunk[b]) + vchunkIntegerSize(static_cast<int32_t>(blockValue(file, b)));
    if (file->directoryChunk) {
      Pin pin(file, chunkBlock(file, file->directoryChunk));
      ChunkRef ref = pinChunk(file, file->directoryChunk, &pin);
      int64_t size = ref.head.length - ref.head.count;
      pin.release();
      if (size >= sum) break;
      vchunkID old = file->directoryChunk;
      file->directoryChunk = 0;
      freeChunk(file, old);
    }
    file->directoryChunk = allocate(file, sum);
  }
  {
    Pin pin(file, chunkBlock(file, file->directoryChunk));
    ChunkRef ref = pinChunk(file, file->directoryChunk, &pin);
    long start = ref.rel + ref.head.count + 1;
    long size = ref.head.length - ref.head.count;
    unsigned char *p = ref.run->bytes + start;
    std::memset(p, 0, static_cast<size_t>(size));
    for (int32_t b = 0; b <= file->lastBlock; b++) {
      vchunkPutInteger(p, file->firstChunk[b]);
      p += vchunkIntegerLength(p);
    }
    for (int32_t b = 0; b <= file->lastBlock; b++) {
      vchunkPutInteger(p, static_cast<int32_t>(blockValue(file, b)));
      p += vchunkIntegerLength(p);
    }
    noteChange(file, ref.run, start, start + size);
    pin.release();
  }
  {
    Pin zero(file, 0);
    unsigned char *h = zero.run->bytes;
    std::memcpy(h + 2, kMagic, 4);
    h[6] = 0;
    h[7] = h[12] = h[17] = 0;
    vchunkPutIntegerSized(h + 7, file->lastBlock, 5);
    vchunkPutIntegerSized(h + 12, file->rootChunk, 5);
    vchunkPutIntegerSized(h + 17, file->directoryChunk, 5);
    noteChange(file, zero.run, 2, vchunkHEADER_SIZE);
    zero.release();
  }
  file->flags &= ~vchunkFLAG_CHANGED;
}

// Sets the marker again after a failed flush. The store still holds it:
// block 0, whose write clears it, goes out only after every other run was
// written, and its own write failed or was held back, so it stays changed
// for the next flush.
void remark(vchunkFile *file) {
  Pin zero(file, 0);
  zero.run->bytes[0] |= kNotClosed;
  noteChange(file, zero.run, 0, 1);
  file->flags |= vchunkFLAG_MARKED;
  zero.release();
}

template <class Fn>
void forEachCachedRun(vchunkFile *file, Fn fn) {
  for (int32_t b = 0; b <= file->lastBlock;) {
    _vchunkRun *run = file->runOfBlock[b];
    if (run && run->firstBlock == b) {
      b += run->blockCount;
      fn(run);
    } else {
      b++;
    }
  }
}

// 1 when a cached run holds changes the store has not seen.
bool hasChangedRuns(vchunkFile *file) {
  bool changed = false;
  forEachCachedRun(file, [&](_vchunkRun *run) { changed = changed || run->changedStart < run->changedEnd; });
  return changed;
}

void flush(vchunkFile *file) {
  if (file->flags & vchunkFLAG_CHANGED) writeDirectory(file);
  // Changes made while the store could not take the marker (a full disk)
  // reach it only after the marker: a crash in the middle of this flush
  // must leave a file that reads as not properly closed. When the marker
  // still cannot be written, nothing is, and the changes wait for the next
  // flush.
  if (!(file->flags & vchunkFLAG_MARKED) && vchunkDataIsWritable(file->store) && hasChangedRuns(file)) {
    markFile(file);
    if (!(file->flags & vchunkFLAG_MARKED)) {
      vchunkDataCheckSpace(file->store);
      _vexGenerate(&vexFSIOWriteClass, vexSetMessage, "Cannot mark the chunk file before writing it", vexEND);
    }
  }
  // A marker written while the disk failed to keep it: on disk first.
  if (file->flags & vchunkFLAG_UNSYNCED) {
    vchunkDataSync(file->store);
    file->flags &= ~vchunkFLAG_UNSYNCED;
  }
  if (file->flags & vchunkFLAG_MARKED) {
    Pin zero(file, 0);
    zero.run->bytes[0] &= static_cast<unsigned char>(~kNotClosed);
    noteChange(file, zero.run, 0, 1);
    file->flags &= ~vchunkFLAG_MARKED;
    zero.release();
  }
  bool failed = false;
  // Everything else first, block 0 (and with it the cleared marker) last.
  forEachCachedRun(file, [&](_vchunkRun *run) {
    if (run->firstBlock != 0 && !writeRun(file, run)) failed = true;
  });
  vchunkDataSync(file->store);
  // Block 0 clears the marker: it goes out only when everything else did.
  _vchunkRun *zero = file->runOfBlock[0];
  if (zero && !failed) {
    if (!writeRun(file, zero)) failed = true;
    vchunkDataSync(file->store);
  }
  if (failed) {
    remark(file);
    vchunkDataCheckSpace(file->store);
  }
}

void freeAllRuns(vchunkFile *file) {
  if (!file->runOfBlock) return;
  for (int32_t b = 0; b < file->capacity;) {
    _vchunkRun *run = file->runOfBlock[b];
    if (run && run->firstBlock == b) {
      b += run->blockCount;
      run->inRing = false;
      dropRun(file, run);
    } else {
      b++;
    }
  }
}

void destroyRecord(vchunkFile *file) {
  try {
    freeAllRuns(file);
  } catch (...) {
    freeTables(file);
    vexDiscarding([&] { vchunkDataDestroy(file->store); });
    vmemFree(file);
    throw;
  }
  freeTables(file);
  vchunkData *store = file->store;
  vmemFree(file);
  vchunkDataDestroy(store);
}

int64_t storeSize(vchunkData *store) {
  vclass *cls = vinstanceClassOf(&store->instance);
  if (vclassIsSubclass(cls, vchunkFileDataGetClass())) {
    vfsFile *file = asFile(store)->file;
    vfsFileSeek(file, 0, SEEK_END);
    return vfsFileTell(file);
  }
  if (vclassIsSubclass(cls, vchunkMemoryDataGetClass())) return asMemory(store)->size;
  return -1;
}

// Reads `length` bytes at `offset` from the store into `out`.
void readBytes(vchunkData *store, long offset, long length, unsigned char *out) {
  unsigned char *bytes = vchunkDataRead(store, offset, length);
  std::memcpy(out, bytes, static_cast<size_t>(length));
  vchunkDataRelease(store, bytes, offset, length);
}

// Every free block run of a directory read from a file must be whole: its
// size a positive number of blocks inside the file, its later blocks marked
// as starting no chunk. Runs are taken, merged and cut back on these values,
// so a run that overlapped blocks holding chunks would hand them out twice.
void checkFreeBlockRuns(const vchunkFile *file) {
  for (int32_t b = 0; b <= file->lastBlock;) {
    if (file->firstChunk[b] != kFreeRun) {
      b++;
      continue;
    }
    int64_t size = static_cast<int64_t>(blockValue(file, b)) - 1;
    if (size < kBlock || size % kBlock != 0 || b + size / kBlock - 1 > file->lastBlock)
      damaged("Chunk file free block run is damaged.");
    int32_t end = b + static_cast<int32_t>(size / kBlock);
    for (int32_t inside = b + 1; inside < end; inside++)
      if (file->firstChunk[inside] != kNoChunk || blockValue(file, inside) != 0)
        damaged("Chunk file free block run is damaged.");
    b = end;
  }
}

void openInto(vchunkFile *file) {
  unsigned char header[vchunkHEADER_SIZE];
  readBytes(file->store, 0, vchunkHEADER_SIZE, header);
  if (!(header[0] & kInUse) || (header[0] & 15) != 1 || header[1] != 21 || std::memcmp(header + 2, kMagic, 4) != 0)
    raiseArg("File is not a chunk file.");
  if (header[0] & kNotClosed)
    _vexGenerate(&vresourceFileNotProperlyClosedClass, vexSetMessage, "Chunk file was not properly closed.", vexEND);
  if (header[6] != 0) raiseArg("Version of chunk file is too new");
  int32_t fields[3];
  int pos = 7;
  for (int32_t &field : fields) {
    if ((header[pos] & 15) > 4 || pos + (header[pos] & 15) + 1 > vchunkHEADER_SIZE)
      damaged("Chunk file header fields are damaged.");
    field = vchunkGetInteger(header + pos);
    pos += vchunkIntegerLength(header + pos);
  }
  int64_t lastBlock = fields[0];
  int64_t fileBytes = (lastBlock + 1) * kBlock;
  if (lastBlock < 0 || fileBytes > kMaxFileBytes) damaged("Chunk file last block index is out of range.");
  int64_t size = storeSize(file->store);
  if (size >= 0 && fileBytes > size) damaged("Chunk file is shorter than its last block index says.");
  for (int i = 1; i < 3; i++)
    if (fields[i] < 0 || fields[i] >= fileBytes) damaged("Chunk file header names a chunk ID out of range.");
  if (fields[2] == 0) damaged("Chunk file has no block directory.");
  file->lastBlock = static_cast<int32_t>(lastBlock);
  file->rootChunk = fields[1];
  file->directoryChunk = fields[2];
  int32_t capacity = 32;
  while (capacity <= file->lastBlock) capacity *= 2;
  allocTables(file, capacity);

  unsigned char lengthBytes[9];
  readBytes(file->store, file->directoryChunk, 9, lengthBytes);
  int count = lengthBytes[0] & 15;
  if (!(lengthBytes[0] & kInUse) || count > 4) damaged("Chunk file block directory is damaged.");
  int64_t length = vchunkGetInteger(lengthBytes);
  if (length < count || file->directoryChunk + length + 1 > fileBytes)
    damaged("Chunk file block directory runs past the end of the file.");
  long dataSize = static_cast<long>(length - count);
  long dataOffset = file->directoryChunk + count + 1;
  unsigned char *data = vchunkDataRead(file->store, dataOffset, dataSize);
  try {
    long at = 0;
    auto next = [&]() -> int64_t {
      if (at >= dataSize || (data[at] & 15) > 4 || at + (data[at] & 15) + 1 > dataSize)
        damaged("Chunk file block directory is damaged.");
      int64_t value = vchunkGetInteger(data + at);
      at += vchunkIntegerLength(data + at);
      return value;
    };
    for (int32_t b = 0; b <= file->lastBlock; b++) {
      int64_t offset = next();
      if (offset < 0 || offset > kFreeRun || (b == 0 && offset != 0))
        damaged("Chunk file block directory has a first-chunk offset out of range.");
      file->firstChunk[b] = static_cast<uint16_t>(offset);
    }
    for (int32_t b = 0; b <= file->lastBlock; b++) {
      int64_t value = next();
      if (value < 0 || value > fileBytes + 1) damaged("Chunk file block directory has a free-space value out of range.");
      file->freeTree[capacity + b] = static_cast<uint32_t>(value);
    }
  } catch (...) {
    vchunkDataRelease(file->store, data, dataOffset, dataSize);
    throw;
  }
  vchunkDataRelease(file->store, data, dataOffset, dataSize);
  checkFreeBlockRuns(file);
  rebuildTree(file);
}

}  // namespace

vchunkFile *vchunkCreate(vchunkData *store) {
  if (!store) _vexGenerate(&vexArgNullClass, vexSetMessage, "No store for the chunk file", vexEND);
  vchunkFile *file;
  try {
    file = newRecord(store);
  } catch (...) {
    vexDiscarding([&] { vchunkDataDestroy(store); });
    throw;
  }
  try {
    allocTables(file, 32);
    file->firstChunk[0] = 0;
    unsigned char *bytes = vchunkDataRead(store, 0, kBlock);
    _vchunkRun *run;
    try {
      run = newRun(0, 1, bytes);
    } catch (...) {
      vchunkDataRelease(store, bytes, 0, kBlock);
      throw;
    }
    recordRun(file, run);
    // Undefined bytes are zero, so a new file is the same whatever the store held.
    std::memset(bytes, 0, kBlock);
    bytes[0] = 0x31;
    bytes[1] = 0x15;
    writeFree(bytes + vchunkHEADER_SIZE, kBlock - vchunkHEADER_SIZE - 1);
    setBlockValue(file, 0, kBlock - vchunkHEADER_SIZE - 1 + 2);
    run->changedStart = 0;
    run->changedEnd = kBlock;
    file->flags = vchunkFLAG_MARKED | vchunkFLAG_CHANGED;
  } catch (...) {
    vexDiscarding([&] { destroyRecord(file); });
    throw;
  }
  return file;
}

vchunkFile *vchunkOpen(vchunkData *store) {
  if (!store) _vexGenerate(&vexArgNullClass, vexSetMessage, "No store for the chunk file", vexEND);
  vchunkFile *file;
  try {
    file = newRecord(store);
  } catch (...) {
    vexDiscarding([&] { vchunkDataDestroy(store); });
    throw;
  }
  try {
    openInto(file);
  } catch (...) {
    vexDiscarding([&] { destroyRecord(file); });
    throw;
  }
  return file;
}

void vchunkClose(vchunkFile *file) {
  if (!file) return;
  try {
    if (vchunkDataIsWritable(file->store)) flush(file);
  } catch (...) {
    vexDiscarding([&] { destroyRecord(file); });
    throw;
  }
  destroyRecord(file);
}

void vchunkAbandon(vchunkFile *file) {
  if (!file) return;
  try {
    // Marked again when the marker never reached the store or its disk.
    const bool markedOnDisk = (file->flags & (vchunkFLAG_MARKED | vchunkFLAG_UNSYNCED)) == vchunkFLAG_MARKED;
    if (vchunkDataIsWritable(file->store) && !markedOnDisk) markFile(file);
  } catch (...) {
    vexDiscarding([&] { destroyRecord(file); });
    throw;
  }
  destroyRecord(file);
}

void vchunkFlush(vchunkFile *file) { flush(file); }

vchunkFile *vchunkSetRoot(vchunkFile *file, vchunkID root) {
  if (root != file->rootChunk) {
    file->rootChunk = root;
    file->flags |= vchunkFLAG_CHANGED;
  }
  return file;
}

vchunkID vchunkAllocate(vchunkFile *file, int32_t dataSize) { return allocate(file, dataSize); }

void vchunkFree(vchunkFile *file, vchunkID chunk) { freeChunk(file, chunk); }

int32_t vchunkGetSize(vchunkFile *file, vchunkID chunk) {
  if (chunk == 0) return 0;
  Pin pin(file, chunkBlock(file, chunk));
  ChunkRef ref = pinChunk(file, chunk, &pin);
  int32_t size = ref.head.length - ref.head.count;
  pin.release();
  return size;
}

vchunkID vchunkResize(vchunkFile *file, vchunkID chunk, int32_t dataSize) {
  if (chunk == 0) return allocate(file, dataSize);
  int c;
  int64_t t;
  chunkSizes(dataSize, &c, &t);
  Pin pin(file, chunkBlock(file, chunk));
  ChunkRef ref = pinChunk(file, chunk, &pin);
  if (!(ref.head.flags & kInUse)) raiseArg(nullptr);
  _vchunkRun *run = ref.run;
  int32_t block = chunk / kBlock;
  int32_t earlier = findBlock(file, static_cast<uint32_t>(t + 1));
  bool move = earlier >= 0 && earlier < block;
  int c0 = ref.head.count + 1;
  int64_t t2 = static_cast<int64_t>(dataSize) + c0;
  int64_t total = static_cast<int64_t>(ref.head.length) + 1;
  long rel = ref.rel;
  if (!move && vchunkIntegerSize(static_cast<int32_t>(t2 - 1)) <= c0) {
    if (t2 == total) {
      pin.release();
      return chunk;
    }
    unsigned char *p = run->bytes + rel;
    if (t2 < total) {
      int64_t rest = total - t2;
      long next = rel + static_cast<long>(total);
      if (next < runLength(run)) {
        ChunkHead nextHead = readHead(run, next);
        if (!(nextHead.flags & kInUse)) rest += static_cast<int64_t>(nextHead.length) + 1;
      }
      vchunkPutIntegerSized(p, static_cast<int32_t>(t2 - 1), c0);
      writeFree(p + t2, static_cast<int32_t>(rest - 1));
      noteChange(file, run, rel, rel + t2 + vchunkIntegerLength(p + t2));
      rescanBlocks(file, run, rel, rel + static_cast<long>(t2 + rest));
      noteStructure(file);
      pin.release();
      return chunk;
    }
    long next = rel + static_cast<long>(total);
    if (next < runLength(run)) {
      ChunkHead nextHead = readHead(run, next);
      int64_t joined = total + nextHead.length + 1;
      if (!(nextHead.flags & kInUse) && joined >= t2) {
        vchunkPutIntegerSized(p, static_cast<int32_t>(t2 - 1), c0);
        std::memset(p + total, 0, static_cast<size_t>(t2 - total));
        long changedEnd = rel + static_cast<long>(t2);
        if (joined > t2) {
          writeFree(p + t2, static_cast<int32_t>(joined - t2 - 1));
          changedEnd += vchunkIntegerLength(p + t2);
        }
        noteChange(file, run, rel, changedEnd);
        rescanBlocks(file, run, rel, rel + static_cast<long>(joined));
        noteStructure(file);
        pin.release();
        return chunk;
      }
    }
  }
  // Move: a new chunk, the data copied, the old one freed.
  int32_t oldSize = ref.head.length - ref.head.count;
  pin.release();
  vchunkID moved = allocate(file, dataSize);
  {
    Pin from(file, chunk / kBlock);
    ChunkRef source = pinChunk(file, chunk, &from);
    Pin to(file, moved / kBlock);
    ChunkRef target = pinChunk(file, moved, &to);
    long targetStart = target.rel + target.head.count + 1;
    std::memcpy(target.run->bytes + targetStart, source.run->bytes + source.rel + source.head.count + 1,
                static_cast<size_t>(std::min(oldSize, dataSize)));
    noteChange(file, target.run, targetStart, targetStart + dataSize);
    to.release();
    from.release();
  }
  freeChunk(file, chunk);
  return moved;
}

unsigned char *vchunkGetDataSized(vchunkFile *file, vchunkID chunk, int32_t *size) {
  Pin pin(file, chunkBlock(file, chunk));
  ChunkRef ref = pinChunk(file, chunk, &pin);
  if (!(ref.head.flags & kInUse)) damaged("Chunk ID names a free chunk.");
  unsigned char *data = ref.run->bytes + ref.rel + ref.head.count + 1;
  *size = ref.head.length - ref.head.count;
  pin.run = nullptr;  // stays pinned for the caller
  return data;
}

unsigned char *vchunkGetData(vchunkFile *file, vchunkID chunk) {
  int32_t size;
  return vchunkGetDataSized(file, chunk, &size);
}

namespace {
_vchunkRun *cachedRunOf(vchunkFile *file, vchunkID chunk) {
  if (chunk <= 0 || chunk / kBlock > file->lastBlock) raiseArg(nullptr);
  _vchunkRun *run = file->runOfBlock[chunk / kBlock];
  if (!run || run->pins == 0) raiseArg(nullptr);
  return run;
}
}  // namespace

void vchunkRelease(vchunkFile *file, vchunkID chunk) { unpinRun(file, cachedRunOf(file, chunk)); }

void vchunkReleaseDirty(vchunkFile *file, vchunkID chunk) {
  _vchunkRun *run = cachedRunOf(file, chunk);
  long rel = static_cast<long>(chunk) - runOffset(run);
  ChunkHead head = readHead(run, rel);
  noteChange(file, run, rel, rel + head.length + 1);
  unpinRun(file, run);
}

void vchunkDropCache(vchunkFile *file) {
  for (int32_t b = 0; b <= file->lastBlock;) {
    _vchunkRun *run = file->runOfBlock[b];
    if (run && run->firstBlock == b) {
      b += run->blockCount;
      if (run->pins == 0 && writeRunOnceMarked(file, run)) dropRun(file, run);
    } else {
      b++;
    }
  }
}

vchunkRunIterator *vchunkInitRunIterator(vchunkRunIterator *iterator, vchunkFile *file) {
  if (file->flags & vchunkFLAG_CHANGED) writeDirectory(file);
  iterator->file = file;
  iterator->firstBlock = -1;
  iterator->blockCount = 0;
  iterator->bytes = nullptr;
  iterator->nextBlock = 0;
  iterator->run = nullptr;
  return iterator;
}

void vchunkFinishRunIterator(vchunkRunIterator *iterator) {
  if (iterator->run) {
    _vchunkRun *run = iterator->run;
    iterator->run = nullptr;
    iterator->bytes = nullptr;
    unpinRun(iterator->file, run);
  } else if (iterator->bytes) {
    vmemFree(iterator->bytes);  // a free block run's zeroed stand-in
    iterator->bytes = nullptr;
  }
}

int vchunkNextRun(vchunkRunIterator *iterator) {
  vchunkFinishRunIterator(iterator);
  vchunkFile *file = iterator->file;
  int32_t block = iterator->nextBlock;
  if (block > file->lastBlock) return 0;
  if (file->firstChunk[block] == kFreeRun) {
    int64_t size = static_cast<int64_t>(blockValue(file, block)) - 1;
    if (size < kBlock || size % kBlock != 0 || block + size / kBlock - 1 > file->lastBlock)
      damaged("Chunk file free block run is damaged.");
    iterator->bytes = newZeroed(static_cast<long>(size));
    iterator->firstBlock = block;
    iterator->blockCount = static_cast<int32_t>(size / kBlock);
  } else {
    _vchunkRun *run = pinBlock(file, block);
    iterator->run = run;
    iterator->bytes = run->bytes;
    iterator->firstBlock = run->firstBlock;
    iterator->blockCount = run->blockCount;
    if (run->firstBlock != block) damaged("Chunk file block directory is damaged.");
  }
  iterator->nextBlock = iterator->firstBlock + iterator->blockCount;
  return 1;
}

vchunkFile *vchunkSaveAs(vchunkFile *file, vchunkData *store) {
  if (!store) _vexGenerate(&vexArgNullClass, vexSetMessage, "No store for the copy", vexEND);
  try {
    vchunkRunIterator iterator;
    vchunkInitRunIterator(&iterator, file);
    try {
      while (vchunkNextRun(&iterator)) {
        long offset = static_cast<long>(iterator.firstBlock) * kBlock;
        long length = static_cast<long>(iterator.blockCount) * kBlock;
        unsigned char *buffer = vchunkDataNewSpace(store, offset, length);
        std::memcpy(buffer, iterator.bytes, static_cast<size_t>(length));
        if (iterator.firstBlock == 0) buffer[0] &= static_cast<unsigned char>(~kNotClosed);
        int ok;
        try {
          ok = vchunkDataWrite(store, buffer, offset, length, 0, length);
        } catch (...) {
          vchunkDataRelease(store, buffer, offset, length);
          throw;
        }
        vchunkDataRelease(store, buffer, offset, length);
        if (!ok) raiseArg(nullptr);
      }
    } catch (...) {
      if (iterator.run && iterator.run->pins != 0 && iterator.run->pins != 65535) iterator.run->pins--;
      else if (!iterator.run && iterator.bytes) vmemFree(iterator.bytes);
      throw;
    }
    vchunkDataSync(store);
  } catch (...) {
    vexDiscarding([&] { vchunkDataDestroy(store); });
    throw;
  }
  return vchunkOpen(store);
}

void vchunkTestUseStartMemos(int on) { useStartMemos = on != 0; }
void vchunkTestFullRescans(int on) { fullRescans = on != 0; }
