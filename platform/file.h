// Files and directories: the C runtime's descriptor and stream layer and the
// Win32 file, directory-search and current-directory calls, over POSIX.
//
// Paths. Every call takes a host path. The toolkit prints "\" separators;
// these calls accept both "\" and "/" and turn every "\" into "/" before
// asking the host. There are no drives: a "X:" prefix is no volume here
// but part of a name. A path that starts with two separators followed by a
// name ("\\server\share...") names a network share, which this host never
// has: the calls fail as for a missing path (ENOENT, or ERROR_BAD_NETPATH for
// the Win32 calls). An empty path is a missing file (ENOENT).
//
// Errors. The crt* calls report like the C library: -1 or null on failure
// and the host's errno (ENOENT, EACCES, EEXIST, EMFILE ... keep their POSIX
// values). The Win32 calls report through GetLastError with Win32 codes.
//
// Sharing. Opens through crtOpen keep a process-wide table of open files by
// device and inode with each open's access and share mode; an open that
// conflicts with one still open is refused with EACCES, as that platform
// refuses it. Only opens made through crtOpen count. A descriptor must be
// ended by crtClose, or, once a stream has been made from it, by crtFclose
// (never by close or fclose), so that its entry leaves the table.
//
// Tests can make these calls fail on purpose through platformTestFailNext
// (platform/testing.h) under the call's own name ("crtOpen", "crtLocking", "crtFdopen",
// "crtClose", "crtFclose", "crtRead", "crtWrite", "crtLseek", "crtFread",
// "crtFwrite", "crtFputc", "crtFseek", "crtFflush", "crtStat", "crtAccess",
// "crtRemove", "crtRename", "crtLink", "crtGetcwd", "crtChdir", "crtMapView", "GetFileAttributesA",
// "FindFirstFileA", "FindNextFileA", "SetCurrentDirectoryA",
// "GetCurrentDirectoryA"): the error given there becomes errno for a crt*
// call (the last error is left as it was) and the last error for a Win32
// call. "crtStorage" names the writes, flushes and syncs together, and the
// writes can be stopped to simulate a crash (both in platform/testing.h).
// A failed crtClose/crtFclose still releases the descriptor, as the C
// library does. The descriptor cap of platformTestLimitDescriptors makes
// crtOpen fail with EMFILE.
//
// Widths (LP64): descriptors are int; sizes and offsets are int64_t (the
// 64-bit size of a file); times are int64_t seconds since 1970; ids are the
// platform's 16-bit signed values (host ids are truncated to 16 bits); the
// mode word is 16 bits.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/types.h"

// ---- The C runtime's descriptor layer

// Open flags: exactly one of the three access values, plus any others.
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
// Text and binary mean the same here: this host's streams translate no line
// ends. Neither is required.
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000
// This platform's own: a symbolic link at the name is not followed, and the
// open fails with ELOOP instead (with _O_CREAT too, whether the link leads
// to a file or nowhere).
#define _O_NOFOLLOW 0x10000

// Share modes: what other opens of the same file may do while this one is
// open. Any other value is EINVAL.
#define _SH_DENYRW 0x10  // neither read nor write
#define _SH_DENYWR 0x20  // no write
#define _SH_DENYRD 0x30  // no read
#define _SH_DENYNO 0x40  // anything

// Permissions for a created file: host mode bits (the umask applies);
// owner read and write is _S_IREAD | _S_IWRITE, that is 0600.
#define _S_IREAD 0400
#define _S_IWRITE 0200

// File-type bits of the mode word (same values as the host's).
#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFIFO 0x1000
#define _S_IFREG 0x8000

// Access-test modes of crtAccess.
#define _A_EXIST 0
#define _A_WRITE 2
#define _A_READ 4
#define _A_READWRITE 6

// Opens a file and answers its descriptor, or -1 with errno. `permission`
// is used only when _O_CREAT creates the file. A directory cannot be opened
// (EISDIR). _O_TRUNC empties the file only once the share check has passed,
// so a refused open leaves the file alone. _O_CREAT | _O_EXCL fails with
// EEXIST when the file exists. Bad flags or share mode: EINVAL.
int crtOpen(const char *path, int flags, int share, int permission);
// Closes a descriptor from crtOpen. EBADF, with nothing closed, for any
// other descriptor and for one that a stream owns (crtFclose ends those).
int crtClose(int fd);
// Plain descriptor I/O; -1 with errno on failure. crtLseek's whence is
// SEEK_SET, SEEK_CUR or SEEK_END.
int64_t crtRead(int fd, void *buffer, int64_t size);
int64_t crtWrite(int fd, const void *buffer, int64_t size);
int64_t crtLseek(int fd, int64_t offset, int whence);

// A buffered stream over a descriptor from crtOpen, with an fopen mode
// ("rb", "r+b", "w+b", "a+b", and the same without "b"); "w" does not
// truncate here (the open did, if asked). Null with errno on failure, the
// descriptor then still open. The stream owns the descriptor from then on;
// a descriptor gets one stream at most (EBADF for a second).
FILE *crtFdopen(int fd, const char *mode);
// Closes the stream and its descriptor. 0, or EOF with errno.
int crtFclose(FILE *stream);
// Stream calls: like fread, fwrite, fputc, fseek, ftell, fflush, feof,
// clearerr; separate so that tests can make them fail.
size_t crtFread(void *buffer, size_t size, size_t count, FILE *stream);
size_t crtFwrite(const void *buffer, size_t size, size_t count, FILE *stream);
int crtFputc(int character, FILE *stream);
int crtFseek(FILE *stream, int64_t offset, int whence);
int64_t crtFtell(FILE *stream);
int crtFflush(FILE *stream);
// Flushes the stream and asks the system to put its file's data on disk;
// 0 or -1 with errno (fault name "crtFsync").
int crtFsync(FILE *stream);
int crtFeof(FILE *stream);
void crtClearerr(FILE *stream);
// The descriptor a stream from crtFdopen owns; -1 with EINVAL for null.
int crtFileno(FILE *stream);

// ---- Mapped views
//
// A private view of a whole file: the file's bytes in this process's memory,
// read in place instead of through reads. The process may change the view's
// bytes, but the changes stay its own: they never reach the file (copy on
// write). Only a descriptor from crtOpen opened for reading only with writers
// denied (_O_RDONLY with _SH_DENYWR or _SH_DENYRW) gets one. The view keeps
// that open's place in the share table until it is unmapped, also after the
// descriptor is closed, so no open of this process may write the file while
// the view lasts (and crtRemove refuses the file). Another process is not
// held back: what it writes may show in the view, and when it truncates the
// file, reading a page of the view past the new end ends this process.
//
// Answers the view with the file's size in `*size`, or null with errno:
// EBADF for a descriptor not from crtOpen, EACCES for one opened otherwise,
// EINVAL for an empty file or a null `size`, or the system's error. Tests
// make it fail under the name "crtMapView" (platform/testing.h).
void *crtMapView(int fd, int64_t *size);
// Ends a view from crtMapView. 0, or -1 with EINVAL for any other address.
int crtUnmapView(void *view);

// The status of a file (links followed).
struct crtStatRecord {
  uint32_t device;
  uint64_t inode;
  uint16_t mode;  // _S_IF* type bits and the host's permission bits
  int16_t links;
  int16_t userId;
  int16_t groupId;
  int64_t size;
  int64_t accessTime;
  int64_t modifyTime;
  int64_t changeTime;
};
int crtStat(const char *path, struct crtStatRecord *status);

// 0 when the file exists and the access (_A_*) is granted, -1 with errno
// (ENOENT, EACCES, EINVAL for another mode ...).
int crtAccess(const char *path, int mode);
// Removes a file; a directory is refused with EISDIR and a file still open
// through crtOpen with EACCES (nothing removed). A symbolic link is removed
// itself, never its target.
int crtRemove(const char *path);
// Gives a file a new name in one step: a file or symbolic link standing at
// the new name is replaced (a link itself, never its target), so a reader of
// the new name finds either the old file or the new one, whole. A directory
// at either name is refused with EISDIR, and a file still open through
// crtOpen under either name with EACCES (nothing renamed); a new name on
// another volume fails with EXDEV.
int crtRename(const char *oldPath, const char *newPath);
// Gives a file a second name (a hard link): from then on both names lead to
// the same file, and removing one leaves the other. Nothing is replaced:
// anything standing at the new name, a symbolic link too, fails it with
// EEXIST; a symbolic link at the old name is linked itself, never its
// target. A directory at the old name is refused with EISDIR; a new name on
// another volume fails with EXDEV, a volume without links with EPERM. Like
// a rename, it counts as a write that a simulated crash can drop
// (platform/testing.h). Fault name "crtLink".
int crtLink(const char *oldPath, const char *newPath);
// Byte-range locks, held by one open (its open file description) against
// every other open of the file, in this process or another; a lock ends at
// _LK_UNLCK or when the descriptor is closed. `nbytes` bytes are locked
// from the descriptor's current position (the range may lie past the end of
// the file). _LK_NBLCK tries once and fails with EACCES when another open
// holds the range; _LK_LOCK tries ten times, one second apart on the
// platform's clock (the virtual clock moves on instead, in tests), and then
// fails with EDEADLOCK. Locks are exclusive: the descriptor must be open for
// writing. EBADF for a descriptor not from crtOpen, EINVAL for another mode
// or a negative count. Fault name "crtLocking".
#define _LK_UNLCK 0
#define _LK_LOCK 1
#define _LK_NBLCK 2
#ifndef EDEADLOCK
#define EDEADLOCK EDEADLK
#endif
int crtLocking(int fd, int mode, int64_t nbytes);
// Sets the permission bits taken away from files created from now on
// (0777 at most) and answers the mask that was set before.
int crtUmask(int mask);

// The current directory as a host path ("/" separators) in the buffer;
// answers the buffer, or null with errno (ERANGE when it does not fit,
// EINVAL for a null buffer or zero size).
char *crtGetcwd(char *buffer, int size);
int crtChdir(const char *path);

// Drives: there are none here. crtGetDrive answers 0 (no drive);
// crtChdrive fails with -1 and errno EACCES for every drive.
int crtGetDrive(void);
int crtChdrive(int drive);

// ---- Win32 file and directory calls

#define MAX_PATH 260

#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080

// Win32 error codes of these calls (2, 3, 5 are in platform/types.h).
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_GEN_FAILURE 31L
#define ERROR_BAD_NETPATH 53L
#define ERROR_INVALID_NAME 123L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_DIRECTORY 267L

// Attributes of a file: DIRECTORY for a directory; READONLY when the owner
// may not write; HIDDEN for a name starting with "." (but not "." and
// ".."); ARCHIVE for a regular file; NORMAL when nothing else applies.
// Never SYSTEM. INVALID_FILE_ATTRIBUTES with the last error on failure.
DWORD GetFileAttributesA(LPCSTR path);

typedef struct tagFILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct tagWIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;  // 100 ns units since 1601
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];  // always empty here
} WIN32_FIND_DATAA;

// Directory search. The pattern is a directory and a last element that may
// hold "*" (any run) and "?" (any one character); "*.*" and "*" match every
// name. Every entry is reported, "." and ".." first, then the others in the
// host's order. FindFirstFileA answers INVALID_HANDLE_VALUE with
// ERROR_PATH_NOT_FOUND when the directory is missing or not a directory,
// ERROR_FILE_NOT_FOUND when nothing matches, ERROR_ACCESS_DENIED when it
// cannot be read, ERROR_TOO_MANY_OPEN_FILES when the process is out of
// descriptors, ERROR_BAD_NETPATH for a network share. FindNextFileA
// answers FALSE with ERROR_NO_MORE_FILES after the last entry (again on
// every later call). A handle not from FindFirstFileA, or already closed,
// gives ERROR_INVALID_HANDLE. Names longer than MAX_PATH - 1 are skipped.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA *data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA *data);
BOOL FindClose(HANDLE find);

// Changes the process's current directory. Failure codes: 2 the directory
// is missing, 3 a directory on the way is missing, 53 a network share,
// 5 access denied, 267 not a directory, 206 name too long, 123 an empty
// name, 31 anything else.
BOOL SetCurrentDirectoryA(LPCSTR path);
// The current directory (host path, "/" separators): its length without
// the zero when it fits, else the size needed with the zero (nothing
// copied); 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
// This host has no Windows directory: always 0, ERROR_PATH_NOT_FOUND.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
