// File-system paths.
//
// Every file name the toolkit handles is a vfsPath: an optional volume, a
// path type and a list of element strings. Paths are parsed from native text
// once, changed element by element, compared volume first, and printed back
// to text only when a file is opened.
//
// Native syntax (the toolkit's own, whatever the host):
//   elements separated by "\"; "." and ".." name the current and parent
//   directory; a volume stands before the first ":" (D:\dir\file) or is a
//   server-and-share prefix (\\server\share\file).
// On input a "/" is accepted as a separator too, so host paths from the
// command line, the environment and the current-directory query parse
// (/home/me/x is the absolute path \home\me\x); parsing stores "\" only.
// Printing writes the volume name, then ":" (left out only for a
// server-and-share prefix of an absolute path none of whose elements holds
// a ":", so every print parses back to an equal path), then "\" for an
// absolute path, then the elements joined by "\".
//
// Host text: the file calls of this host take "/"-separated text in the host
// character set. vfsPathToHostBuffer / vfsPathToHostString / vfsNativeToHost
// turn a path (or native text) into it: the native print with every "\"
// replaced by "/", converted to the host character set. An absolute path
// stays absolute (\home\me -> /home/me), a relative one relative (a\b -> a/b);
// a volume keeps its printed form (D:\x -> D:/x, \\srv\share\x ->
// //srv/share/x): this host has no drives.
//
// Ownership: a path owns its volume and its element strings; every operation
// that takes text copies it; texts answered by accessors are not copied and
// stay valid until the path next changes. Scribes handed in are consumed, on
// failure paths too.
//
// Widths (LP64): drive numbers are 32-bit; element counts and indexes are
// int (a path's text is at most 255 characters, so at most 128 elements);
// comparison results are int.
//
// Records come from two process-wide pools made on first use (paths in
// chunks of 30, volumes in chunks of 15) that are never freed, so paths made
// under one module can be destroyed under another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vstr.h"

typedef struct vscribe vscribe;

// ---- records ----------------------------------------------------------------

typedef struct vfsVolume {
  int32_t drive;  // 1..26 for the letters A..Z, -1 when not a drive letter
  vstr *name;     // the volume text without ":", or null
} vfsVolume;

// Path types; only the low three bits of `type` carry the type.
enum {
  vfsPathTYPE_NAME = 1,      // a single name: relative, no separators
  vfsPathTYPE_ABSOLUTE = 2,  // rooted
  vfsPathTYPE_RELATIVE = 4,  // relative, more than one element
  vfsPathTYPE_MASK = 7
};

typedef struct vfsPath {
  vfsVolume *volume;   // owned, or null
  vstr **elements;     // begin of the element vector (exactly its length); null when empty
  vstr **elementsEnd;  // end of the element vector; null when empty
  int type;            // vfsPathTYPE_*
} vfsPath;

// The longest native text a path parses from or prints to.
inline constexpr size_t vfsPathMAX_TEXT = 255;
// A buffer of this many bytes holds any path's text converted to the host
// character set, with its terminator (the widest host set takes 3 bytes per
// character).
inline constexpr size_t vfsPathHOST_BUFFER_SIZE = 3 * vfsPathMAX_TEXT + 1;

// The syntax characters and texts. Accessors for the manager's shared
// copies live with the file-system manager (runtime/vfs.h).
inline constexpr char vfsPathSEPARATOR = '\\';
inline constexpr char vfsPathHOST_SEPARATOR = '/';  // also a separator on input
inline constexpr char vfsPathVOLUME_SEPARATOR = ':';
inline constexpr const char *vfsPathSEPARATOR_TEXT = "\\";
inline constexpr const char *vfsPathVOLUME_SEPARATOR_TEXT = ":";
inline constexpr const char *vfsPathROOT_TEXT = "\\";
inline constexpr const char *vfsPathCURRENT_NAME = ".";
inline constexpr const char *vfsPathPARENT_NAME = "..";

// 1 for "\" and "/".
inline int vfsPathIsSeparator(int c) { return c == '\\' || c == '/'; }

// ---- creating and destroying ------------------------------------------------

// A new path parsed from native text. Empty text, and text longer than 255
// characters, raise Arg/Range. A null text raises Arg/Null.
vfsPath *vfsPathCreateFromString(const char *text);
// The same from a scribe (consumed): a null scribe raises Arg/Null, more
// than 255 characters Arg/Range, characters wider than one byte Arg.
vfsPath *vfsPathCreateFromScribe(vscribe *scribe);
// A new path parsed from host text (host character set, "/" or "\"
// separators), as from getcwd or the environment.
vfsPath *vfsPathCreateFromHost(const char *hostText);
// A new path of the type with copies of the elements: the first element,
// further ones, then a null. With no element at all only type 2 is accepted
// (the root path); any other type raises Arg/Null.
vfsPath *vfsPathCreateFromStrings(int type, const char *first, ...);
// The same with scribes (all consumed) ended by a null; wide scribes raise
// Arg.
vfsPath *vfsPathCreateFromScribes(int type, ...);
// A deep copy.
vfsPath *vfsPathCopy(const vfsPath *path);
// Clears the destination record without freeing what it held, then fills it
// as vfsPathCopy does. Returns the destination.
vfsPath *vfsPathCopyInto(const vfsPath *source, vfsPath *destination);
// Frees the elements, the vector and the volume and returns the record to
// its pool. Null is ignored.
void vfsPathDestroy(vfsPath *path);
// Holds a path, destroying it on every exit unless released.
using vfsPathGuard = vguard<vfsPath, vfsPathDestroy>;

// Re-parses native text into an existing path, freeing its old contents
// (on failure the path is left without volume or elements, type 1).
void vfsPathSetFromString(vfsPath *path, const char *text);

// ---- elements -----------------------------------------------------------------

// Number of stored elements, plus one for the root of an absolute path.
int vfsPathGetElementCount(const vfsPath *path);
// Element i (not copied); for an absolute path 0 is the root text "\" and i
// the stored element i-1. Out of range raises Arg/Range.
const char *vfsPathGetElement(const vfsPath *path, int index);
// Append copies of the texts / scribes (consumed), ended by a null.
void vfsPathAppendStrings(vfsPath *path, ...);
void vfsPathAppendScribes(vfsPath *path, ...);
// Replaces the last element by a copy; an empty path gets it as its only
// element (the type is not changed).
void vfsPathSetLastElement(vfsPath *path, const char *text);
// Removes the last n elements. n = 0 does nothing; for an absolute path with
// c stored elements n = c + 1 raises File System/User Request; otherwise
// n above the stored count, or below 0, raises Arg/Range.
void vfsPathRemoveLast(vfsPath *path, int n);
// The shared texts ".." and "."; new counted strings with the same texts.
const char *vfsPathGetParentName(void);
const char *vfsPathGetCurrentName(void);
vstr *vfsPathNewParentName(void);
vstr *vfsPathNewCurrentName(void);

// ---- volumes --------------------------------------------------------------------

// The volume's name or null.
const char *vfsPathGetVolumeName(const vfsPath *path);
// Gives the path a volume when it has none and sets its name to a copy of
// the text (stored unchanged). One letter sets the drive number (A/a = 1);
// one other character leaves the drive; any other length sets it to -1.
void vfsPathSetVolumeName(vfsPath *path, const char *text);
void vfsPathSetVolumeNameScribe(vfsPath *path, vscribe *scribe);

vfsVolume *vfsVolumeCreate(void);  // drive -1, no name
void vfsVolumeInit(vfsVolume *volume);
vfsVolume *vfsVolumeCopy(const vfsVolume *volume);
// Fills the destination (what it held is not freed) with a copy.
vfsVolume *vfsVolumeCopyInto(const vfsVolume *source, vfsVolume *destination);
void vfsVolumeDestroy(vfsVolume *volume);  // null ignored
void vfsVolumeFreeName(vfsVolume *volume);  // frees the name, leaves null
// Replaces the name by a copy; one letter sets the drive number, anything
// else leaves the drive alone.
void vfsVolumeSetName(vfsVolume *volume, const char *text);

// ---- text -----------------------------------------------------------------------

// The type native text would parse to: 1, 2 or 4 ("/" counts as a
// separator).
int vfsPathGetType(const char *text);
// A new counted string with the native text. A relative path without
// elements raises Arg; a bad type raises File System.
vstr *vfsPathToString(const vfsPath *path);
// The native text converted to the host character set, written into the
// buffer (vfsPathHOST_BUFFER_SIZE bytes) and returned; a print too long for
// it (possible only after appends or expansion) raises Arg/Range.
char *vfsPathToBuffer(const vfsPath *path, char *buffer);

// Host text for this host's file calls (see the top of this file), written
// into a buffer of `size` bytes and returned; text that does not fit raises
// Arg/Range.
char *vfsPathToHostBuffer(const vfsPath *path, char *buffer, size_t size);
// The same as a new counted string (host bytes).
vstr *vfsPathToHostString(const vfsPath *path);
// Host text for native (internal) text, as when a pattern is added to a
// path's print: every "\" becomes "/", converted to the host set. Text that
// does not fit raises Arg/Range.
char *vfsNativeToHost(const char *nativeText, char *buffer, size_t size);

// ---- comparison -----------------------------------------------------------------

enum {
  vfsPathCOMPARE_EXACT = 1,        // byte for byte
  vfsPathCOMPARE_IGNORE_CASE = 2   // through the upper-case table
};
// -3/3 volumes differ, -2/2 element counts differ, -1/1 an element differs,
// 0 equal.
int vfsPathCompareMode(const vfsPath *a, const vfsPath *b, int mode);
int vfsPathCompare(const vfsPath *a, const vfsPath *b);  // mode 2
// -1, 0 or 1, mode 2. Null volumes sort first.
int vfsVolumeCompare(const vfsVolume *a, const vfsVolume *b);

// ---- resolving and expanding ---------------------------------------------------

// A new absolute path: the relative one resolved against the base. A base
// that is not absolute raises File System/User Request.
vfsPath *vfsPathResolve(const vfsPath *base, const vfsPath *relative);
// Expands $NAME references and a leading "~" in every element, in place. A
// null path raises Arg.
void vfsPathExpand(vfsPath *path);
