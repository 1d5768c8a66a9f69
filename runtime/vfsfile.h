// Files: handles over buffered streams that survive running out of file
// descriptors, file information, access tests, removal and exclusive
// creation, and localised variants of files.
//
// A handle (vfsFile) keeps its own copy of the path it was made with. When
// an open fails because the process has too many files open, the least
// recently (re)opened handle that may be closed is suspended: its position
// is saved and its stream closed. A suspended handle reopens itself on its
// next read, write, seek or text write, in the directory that was current
// when it was created, and goes on where it stopped.
//
// Every failure of the platform's calls raises an exception of the
// "File System" tree (runtime/vex.h) chosen from the error number; queries
// with a natural "no" (vfsAccess) answer 0 instead.
//
// Width choices on this host: the saved position and seek offsets are long
// (64 bits), so a file past 2 GiB reopens where it stopped instead of at a
// wrapped offset; item sizes and counts are long (a negative one raises
// Arg/Range) and the read count answered is long; mode words are int.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/vfspath.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "runtime/vtime.h"

// Mode bits. Exactly one of the four access bits must be set.
enum : int {
  vfsOPEN_READ_ONLY = 0x001,    // "rb": read only
  vfsOPEN_READ_WRITE = 0x002,   // "r+b": read and write, the file must exist
  vfsOPEN_CREATE = 0x004,       // "w+b": created or truncated (reopened as update)
  vfsOPEN_APPEND = 0x008,       // "a+b": writes go to the end, created when missing
  vfsOPEN_KEEP_OPEN = 0x010,    // never suspended to free a descriptor
  vfsOPEN_SUSPENDED = 0x020,    // set and cleared by this module only
  vfsOPEN_LOCKED = 0x040,       // never suspended to free a descriptor
  vfsOPEN_NOT_SEEKABLE = 0x080, // seeks raise; a reopen does not restore the position
  vfsOPEN_DENY_WRITE = 0x100,   // others may not write
  vfsOPEN_DENY_READ = 0x200,    // others may not read
  vfsOPEN_DENY_ALL = 0x300,     // others may neither read nor write
  vfsOPEN_TEXT = 0x400          // text stream; otherwise binary
};
inline constexpr int vfsOPEN_ACCESS_MASK = 0x00F;

typedef struct vfsFile {
  vfsPath *path;            // the handle's own copy; given the current volume when it has none
                            // and there is a current drive (never on this host)
  FILE *stream;             // null while suspended
  long position;            // saved when suspended; -1 before the first open
  int mode;                 // vfsOPEN_* bits
  vfsPath *baseDirectory;   // current directory at creation for a relative path, else null
  struct vfsFile *previous; // the list of handles: open ones first, most recent first;
  struct vfsFile *next;     // suspended ones at the back
} vfsFile;

// File kinds and attribute bits of vfsInfo.kind.
enum : int {
  vfsKIND_FILE = 1,
  vfsKIND_DIRECTORY = 2,
  vfsKIND_OTHER = 4,
  vfsKIND_LINK = 8,  // never reported on this platform
  vfsKIND_HIDDEN = 0x200,
  vfsKIND_ARCHIVE = 0x400,
  vfsKIND_SYSTEM = 0x800
};

typedef struct vfsInfo {
  int kind;
  uint32_t mode;        // the platform's 16-bit mode word, zero-extended
  int32_t groupId;      // signed 16-bit values widened
  int32_t userId;
  vtime changeTime;     // nanoseconds 0; seconds are 32-bit (vtime)
  vtime modifyTime;     // nanoseconds 0
  uint64_t size;        // the whole 64-bit size of the file
} vfsInfo;

// Access test modes (vfsAccess).
enum : int { vfsACCESS_EXISTS = 0, vfsACCESS_WRITE = 2, vfsACCESS_READ = 4, vfsACCESS_READ_WRITE = 6 };

// ---- handles -------------------------------------------------------------

// A new handle on a copy of `path` (the caller keeps its path), opened at
// once. A mode whose access bits are not exactly one of 1, 2, 4, 8 raises
// Arg; a failed open raises by the error number and leaves no handle.
vfsFile *vfsFileCreate(const vfsPath *path, int mode);
// Creates a new empty file with `permission` (host mode bits; the umask
// applies) and answers a handle on it; `mode` holds vfsOPEN_CREATE and any
// other bits but the access ones. Whatever stands at the name is replaced:
// a file is removed first, and so is a symbolic link, never its target; a
// directory raises Is Directory, a file still open raises Access, and either
// is left alone. The open itself creates the file exclusively, so it never
// follows a link, nor empties a file that another name also reaches, and
// the file is opened once.
vfsFile *vfsFileReplace(const vfsPath *path, int mode, int permission);
// Like vfsFileCreate, but when LANG is set the localised variant found by
// vfsFindLocalized is opened instead when there is one; any failure while
// looking for or opening it falls back to the path itself.
vfsFile *vfsFileOpen(const vfsPath *path, int mode);
// Closes the stream (unless suspended) and frees the handle. Null is ignored.
// When the stream's buffered data could not be written on the way, the
// handle is still freed and File System/I/O Error/I/O Write is raised.
void vfsFileClose(vfsFile *file);
// A new absolute path of the file (the caller destroys it).
vfsPath *vfsFileGetPath(const vfsFile *file);

// Items read; fewer at the end of the file. A zero product answers 0; a
// negative size or count raises Arg/Range.
long vfsFileRead(void *buffer, long itemSize, long count, vfsFile *file);
// Fewer items written than asked raises File System/I/O Error/I/O Write.
void vfsFileWrite(const void *buffer, long itemSize, long count, vfsFile *file);
// Internal text written in the host character set. The scribe is consumed.
int vfsFilePutChar(int character, vfsFile *file);
void vfsFilePutString(const char *text, vfsFile *file);
void vfsFilePutScribe(vscribe *scribe, vfsFile *file);
// whence 0 start, 1 current, 2 end; any other raises Arg.
void vfsFileSeek(vfsFile *file, long offset, int whence);
// The stream's position (reopening a suspended handle first).
long vfsFileTell(vfsFile *file);
// Nothing for read-only or suspended handles.
void vfsFileFlush(vfsFile *file);
// Flushes the stream and has the system put the file's data on disk (a
// file that cannot be put on disk that way, EINVAL or EROFS, counts as done).
// Nothing for read-only or suspended handles. A full disk raises File
// System/System/System Maximum/No Space, any other failure File System/I/O
// Error/I/O Write, with a message naming the file and the cause.
void _vfsFileSync(vfsFile *file);
// Opens the handle's stream when it has none: a suspended handle reopens
// where it stopped, in the directory that was current at its creation.
void vfsFileReopen(vfsFile *file);
// 1 when the handle carries vfsOPEN_LOCKED, else vfsFileTestLock(file, 0, 0).
int vfsFileIsLocked(vfsFile *file);
// Arg/Range for a negative offset or length; 0 on this platform.
int vfsFileTestLock(vfsFile *file, long offset, long length);

// ---- mapped views ----------------------------------------------------------
//
// A private view of a whole file: its bytes in memory, read in place instead
// of by seeking and reading. The holder may change the bytes; the changes
// stay in its memory (copy on write) and never reach the file.

typedef struct vfsView {
  unsigned char *bytes;  // null when there is no view
  long size;             // the file's size when the view was made
} vfsView;

// Maps the file of a handle opened for reading only with writers denied
// (vfsOPEN_READ_ONLY with vfsOPEN_DENY_WRITE or vfsOPEN_DENY_ALL); a
// suspended handle is reopened first, and raises as a read would when it
// cannot be. While the view lasts no open of this process may write the
// file, even after the handle is suspended or closed; another process can
// still change or truncate it (see platform/file.h). Answers 1 with `view`
// filled, or 0 with `view` empty when the file has no view to give: another
// mode, an empty file, or a system that refuses it (the caller then reads
// through the handle). A null view raises Arg/Null.
int vfsFileMapView(vfsFile *file, vfsView *view);
// Ends the view and empties it; an empty view is left alone. Never raises.
void vfsFileUnmapView(vfsView *view);

// The message of a failed file operation, naming the file and the cause:
// the action, the path as the host names it, and the text of the error
// number ("Cannot write \"notes.vr\": No space left on device"; a null path
// is left out). The text is kept for the rest of the process (records hold
// only its address); when even that fails, the action alone is answered.
// Never raises.
const char *_vfsErrorMessage(const char *action, const vfsPath *path, int error);

// ---- paths -----------------------------------------------------------------

// Creates a new empty file exclusively with that permission and closes it;
// an existing file raises File System/User Request/Already Exists.
void vfsCreateFile(const vfsPath *path, int permission);
void vfsGetLinkInfo(const vfsPath *path, vfsInfo *info);
void vfsGetInfo(const vfsPath *path, vfsInfo *info);
// 1 when granted (mode 0: exists), 0 when missing or refused, raises
// otherwise.
int vfsAccess(const vfsPath *path, int accessMode);
// A directory raises File System/User Request/Is Directory.
void vfsRemoveFile(const vfsPath *path);
// Gives the file `from` the name `to` in one step: whatever stands at `to`
// (a file, or a symbolic link, never its target) is replaced, so a reader of
// `to` finds the old file or the new one, whole. A directory at either name
// raises File System/User Request/Is Directory, a file still open under
// either name Access, a missing `from` Name/File Name; nothing is renamed
// then.
void vfsRenameFile(const vfsPath *from, const vfsPath *to);
// No symbolic links here: always raises File System.
vfsPath *vfsReadLink(const vfsPath *path);
// A new path of the variant dir\locale\<language>\name (full language, then
// the part before "_"; a code-set suffix after "." is dropped) that exists,
// or null. The language string is consumed.
vfsPath *vfsFindLocalized(const vfsPath *path, vstr *language);
