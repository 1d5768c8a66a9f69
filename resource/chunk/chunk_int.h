// Chunk files: a heap of variable-sized records (chunks) in a file of
// 1024-byte blocks, over a byte store.
//
// A chunk is named by its id, its byte offset in the file. Every chunk
// begins with a length integer (resource/chunk/vvarint_int.h) whose value L counts the
// chunk's bytes after that integer's first byte; its data are the L - n bytes
// after the integer (n = its value-byte count). Flag bit 0x10 of the length
// integer marks a chunk in use; bit 0x20, on the header chunk only, marks the
// file as not properly closed. Block 0 starts with the 22-byte header chunk:
// 0x11 0x15, the magic D0 0B ED 00, version 0, then the last block index,
// the root chunk id and the directory chunk id as 5-byte integers.
//
// Operations that may move a chunk (vchunkResize) return its new id; the
// caller stores it in place of the old one. Every use of chunk data goes
// through vchunkGetData and one of the two releases.
//
// Failures raise exceptions (runtime/vex.h): Arg "File is not a chunk
// file.", B-Tree Manager/File not properly closed "Chunk file was not
// properly closed.", Arg "Version of chunk file is too new", Arg for a
// damaged file (the message names what is wrong), Arg without a message for
// misuse (releasing an unpinned chunk, freeing a free chunk), and File
// System/System/System Maximum/No Space when a flush cannot write a
// writable file on disk.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vfsfile.h"

typedef int32_t vchunkID;

enum : int { vchunkBLOCK_SIZE = 1024, vchunkHEADER_SIZE = 22, vchunkRING_SIZE = 16 };

// ---- byte stores ---------------------------------------------------------------
//
// A store hands out and takes back byte ranges of whole runs of blocks.
// vchunkData (super vinstance) keeps nothing (a file that lives in memory
// only); vchunkFileData works on a vfsFile; vchunkMemoryData on a block of
// memory.

typedef struct vchunkData {
  vinstance instance;
} vchunkData;

// A file opened for reading only with writers denied is read through a
// private view of it (runtime/vfsfile.h), which the store owns: runs are
// handed out in place, and changes made to them stay in memory, as they
// would in buffers read from the file. Without a view (another mode, or
// none to be had) runs are read.
typedef struct vchunkFileData {
  vchunkData data;
  vfsFile *file;  // owned: closed by destroy
} vchunkFileData;

typedef struct vchunkMemoryData {
  vchunkData data;
  unsigned char *memory;
  long size;
  int owned;
} vchunkMemoryData;

typedef void (*vchunkDataSyncFunc)(vchunkData *store);
typedef void (*vchunkDataCheckSpaceFunc)(vchunkData *store);
typedef unsigned char *(*vchunkDataNewSpaceFunc)(vchunkData *store, long offset, long length);
typedef unsigned char *(*vchunkDataReadFunc)(vchunkData *store, long offset, long length);
typedef void (*vchunkDataReleaseFunc)(vchunkData *store, unsigned char *buffer, long offset, long length);
typedef int (*vchunkDataWriteFunc)(vchunkData *store, const unsigned char *buffer, long offset, long length,
                                   long changedStart, long changedLength);
typedef int (*vchunkDataIsWritableFunc)(vchunkData *store);

inline constexpr vclassSlotId<13, vchunkDataSyncFunc> vchunkDataSLOT_SYNC{};
inline constexpr vclassSlotId<14, vchunkDataCheckSpaceFunc> vchunkDataSLOT_CHECK_SPACE{};
inline constexpr vclassSlotId<15, vchunkDataNewSpaceFunc> vchunkDataSLOT_NEW_SPACE{};
inline constexpr vclassSlotId<16, vchunkDataReadFunc> vchunkDataSLOT_READ{};
inline constexpr vclassSlotId<17, vchunkDataReleaseFunc> vchunkDataSLOT_RELEASE{};
inline constexpr vclassSlotId<18, vchunkDataWriteFunc> vchunkDataSLOT_WRITE{};
inline constexpr vclassSlotId<19, vchunkDataIsWritableFunc> vchunkDataSLOT_IS_WRITABLE{};

vclass *vchunkDataGetClass(void);
vclass *vchunkFileDataGetClass(void);
vclass *vchunkMemoryDataGetClass(void);

// A store for a file that lives only in memory: its runs are never written.
vchunkData *vchunkDataCreate(void);
// A store over an open file, which the store owns from now on.
vchunkData *vchunkFileDataCreate(vfsFile *file);
// A store over `size` bytes of caller memory (not owned), or, when `memory`
// is null, over `size` new zeroed bytes that the store owns.
vchunkData *vchunkMemoryDataCreate(void *memory, long size);
// Destroys a store that no chunk file owns (slot 12).
void vchunkDataDestroy(vchunkData *store);

// Dispatchers of the store slots.
void vchunkDataSync(vchunkData *store);
void vchunkDataCheckSpace(vchunkData *store);
unsigned char *vchunkDataNewSpace(vchunkData *store, long offset, long length);
unsigned char *vchunkDataRead(vchunkData *store, long offset, long length);
void vchunkDataRelease(vchunkData *store, unsigned char *buffer, long offset, long length);
int vchunkDataWrite(vchunkData *store, const unsigned char *buffer, long offset, long length, long changedStart,
                    long changedLength);
int vchunkDataIsWritable(vchunkData *store);

// ---- chunk files ---------------------------------------------------------------

typedef struct _vchunkRun _vchunkRun;
typedef struct _vchunkStarts _vchunkStarts;

// Flag bits of vchunkFile.flags.
enum : int {
  vchunkFLAG_MARKED = 0x04,   // the file is marked not properly closed on the store
  vchunkFLAG_CHANGED = 0x08,  // the directory or header fields changed since last written
  vchunkFLAG_UNSYNCED = 0x10  // the marker was written but not yet put on disk
};

typedef struct vchunkFile {
  vchunkData *store;       // owned
  vchunkID directoryChunk; // 0 while it has to be reallocated
  vchunkID rootChunk;
  int flags;
  int32_t lastBlock;
  int32_t capacity;        // power of two, at least 32, above lastBlock
  _vchunkRun **runOfBlock; // per block slot
  uint16_t *firstChunk;    // per block slot: 0..1023, 1024 none, 1025 free block run
  uint32_t *freeTree;      // 2 * capacity words; word capacity + b is block b's value
  int32_t ring[vchunkRING_SIZE]; // first block + 1 of cached runs, 0 = empty
  int ringHand;
  _vchunkStarts **starts;  // per block slot: a memo of where its chunks start, or null
  int32_t startsCount;     // memos held
} vchunkFile;

// Walks the runs of a file in block order (used for copying and dumping).
typedef struct vchunkRunIterator {
  vchunkFile *file;
  int32_t firstBlock;      // of the current run
  int32_t blockCount;
  unsigned char *bytes;    // blockCount * 1024 bytes, valid until the next step
  int32_t nextBlock;       // private
  _vchunkRun *run;         // private: pinned current run
} vchunkRunIterator;

// A new empty chunk file on `store` (which the chunk file owns from now on),
// marked not properly closed until its first flush.
vchunkFile *vchunkCreate(vchunkData *store);
// Opens the chunk file on `store`. On failure the store is destroyed too.
vchunkFile *vchunkOpen(vchunkData *store);
// Flushes when the store is writable, drops the cache, destroys the store.
void vchunkClose(vchunkFile *file);
// Closes without writing anything but the not-properly-closed marker: for a
// file whose contents are known to be inconsistent (a write of its own
// tables failed part-way). When the store is writable the marker is put on
// it (if it is not there already), so the next open refuses the file
// instead of reading what the failed write left; then everything is freed
// and the store destroyed. Changes not yet written are lost.
void vchunkAbandon(vchunkFile *file);
// Writes everything changed and clears the not-properly-closed marker.
void vchunkFlush(vchunkFile *file);
// Copies the file into `store` and opens the copy; the old file stays open.
// The copy is marked properly closed. A store that cannot take a run raises
// Arg; on any failure the new store is destroyed.
vchunkFile *vchunkSaveAs(vchunkFile *file, vchunkData *store);
vchunkFile *vchunkSetRoot(vchunkFile *file, vchunkID root);
inline vchunkID vchunkGetRoot(const vchunkFile *file) { return file->rootChunk; }

// A new chunk in use with exactly `dataSize` data bytes, all zero.
vchunkID vchunkAllocate(vchunkFile *file, int32_t dataSize);
// Frees the chunk; 0 does nothing; a chunk not in use raises Arg.
void vchunkFree(vchunkFile *file, vchunkID chunk);
// Resizes in place or moves the chunk (keeping min(old, new) data bytes);
// answers the chunk's id from now on. 0 allocates.
vchunkID vchunkResize(vchunkFile *file, vchunkID chunk, int32_t dataSize);
// The chunk's data size; 0 for chunk 0.
int32_t vchunkGetSize(vchunkFile *file, vchunkID chunk);
// Pins the chunk and answers its data, valid until the matching release.
unsigned char *vchunkGetData(vchunkFile *file, vchunkID chunk);
// vchunkGetData that also answers the data size (vchunkGetSize) in `*size`,
// with one pin.
unsigned char *vchunkGetDataSized(vchunkFile *file, vchunkID chunk, int32_t *size);
// Unpins; a chunk whose run has no pins raises Arg.
void vchunkRelease(vchunkFile *file, vchunkID chunk);
// Marks the chunk's whole data changed, then unpins.
void vchunkReleaseDirty(vchunkFile *file, vchunkID chunk);
// Writes every unpinned cached run and drops each one that was written.
void vchunkDropCache(vchunkFile *file);

// Writes the directory and header fields, then stands before the first run.
// A free block run is shown as zero bytes.
vchunkRunIterator *vchunkInitRunIterator(vchunkRunIterator *iterator, vchunkFile *file);
int vchunkNextRun(vchunkRunIterator *iterator);
// Unpins the iterator's current run, if any (after the last step it has none).
void vchunkFinishRunIterator(vchunkRunIterator *iterator);
