// File-system paths: parsing, printing, element and volume changes,
// comparison, resolving and environment expansion.
#define vexMODULE_NAME "vfspath"

#include "runtime/vfspath.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vfspath_testing.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"

namespace {

// ---- pools ---------------------------------------------------------------------

vpool pathPool;
// Paths and volumes have separate pools because vpoolInit fixes one record size per pool, and a
// record must go back to the pool it came from.
vpool volumePool;
// Turns true once both pools are initialised. The in-use counters at the end test it, since they
// may be called before the first allocation has set the pools up.
bool poolsMade = false;

// Paths are added 30 records at a time and volumes 15. The size argument is ignored because the
// pool already knows its record size.
void growPaths(vpool *pool, size_t) { vpoolAddChunk(pool, 30); }
void growVolumes(vpool *pool, size_t) { vpoolAddChunk(pool, 15); }

// Called at the start of both allocators, so neither pool is touched before its setup; after the
// first call it returns at once.
void makePools() {
  if (poolsMade) return;
  vpoolInit(&pathPool, sizeof(vfsPath));
  vpoolSetGrowFunction(&pathPool, growPaths);
  vpoolInit(&volumePool, sizeof(vfsVolume));
  vpoolSetGrowFunction(&volumePool, growVolumes);
  poolsMade = true;
}

// Sets each field, so that the record can go straight to vfsPathDestroy if a later step raises.
// Null element pointers stand for zero elements, since storedCount subtracts one from the other.
vfsPath *allocPath() {
  makePools();
  vfsPath *path = static_cast<vfsPath *>(vpoolAlloc(&pathPool));
  path->volume = nullptr;
  path->elements = nullptr;
  path->elementsEnd = nullptr;
  path->type = vfsPathTYPE_NAME;
  return path;
}

// A drive of -1 means no drive letter; letters count from 1, so A is 1 and C is 3.
vfsVolume *allocVolume() {
  makePools();
  vfsVolume *volume = static_cast<vfsVolume *>(vpoolAlloc(&volumePool));
  volume->drive = -1;
  volume->name = nullptr;
  return volume;
}

// Returns a volume record to its pool without looking at its name.
void freeVolumeRecord(vfsVolume *volume) { vpoolFree(&volumePool, volume); }

// ---- raising -------------------------------------------------------------------

[[noreturn]] void raise(const vexClass *exClass, const char *procedure, const char *message) {
  // The attribute list is pairs of setter and value closed by vexEND. Callers count on this never
  // returning and put no return after it.
  _vexGenerate(exClass, vexSetProcedureName, procedure, vexSetMessage, message, vexEND);
}

// The procedure name passed in is that of the public function, so the exception names the call the
// user made and not this helper.
void checkPath(const vfsPath *path, const char *procedure) {
  if (!path) raise(&vexArgNullClass, procedure, "null path");
}

// ---- strings -------------------------------------------------------------------

vstr *newString(const char *text, size_t length) {
  // The memcpy is skipped for length 0, so no text pointer is used then. The terminator is written
  // at index length, so the result serves both as a counted string and as C text.
  vstr *string = vstrCreate(length);
  if (length) std::memcpy(string, text, length);
  string[length] = '\0';
  return string;
}

// Stops at the first NUL. Text that may hold a NUL, or is not terminated, needs the two-argument
// form.
vstr *newString(const char *text) { return newString(text, std::strlen(text)); }

// A counted string from a scribe of one-byte characters; consumes it.
vstr *stringFromScribe(vscribe *scribe, const char *procedure) {
  // The scribe is also destroyed on the wrong-width path, so a caller must not touch it again
  // after this call, whether it returned or raised.
  if (!scribe) raise(&vexArgNullClass, procedure, "null scribe");
  if (scribe->characterSize != 1) {
    vscribeDestroy(scribe);
    raise(&vexArgClass, procedure, "characters wider than one byte");
  }
  return vstrFromScribe(scribe, nullptr);
}

// ---- contents --------------------------------------------------------------------

int typeOf(const vfsPath *path) { return path->type & vfsPathTYPE_MASK; }
// Goes through typeOf because type can carry bits outside vfsPathTYPE_MASK: the creating functions
// store the caller's value unmasked. Comparing path->type directly would miss those cases.
bool isAbsolute(const vfsPath *path) { return typeOf(path) == vfsPathTYPE_ABSOLUTE; }
// Counts only what the vector holds. The root of an absolute path is not stored, so "\a\b" gives 2
// here but 3 from vfsPathGetElementCount.
size_t storedCount(const vfsPath *path) { return static_cast<size_t>(path->elementsEnd - path->elements); }

// Entries may still be null when a parse or a copy failed half way through a zeroed vector. Both
// pointers are reset so that the path reads as empty and can be freed again or refilled.
void freeElements(vfsPath *path) {
  for (vstr **element = path->elements; element != path->elementsEnd; ++element) vstrDestroy(*element);
  vmemFree(path->elements);
  path->elements = nullptr;
  path->elementsEnd = nullptr;
}

// Leaves the record itself and its type alone, so it also suits a vfsPath on the stack, as in
// vfsPathCopyInto.
void freeContents(vfsPath *path) {
  freeElements(path);
  vfsVolumeDestroy(path->volume);
  path->volume = nullptr;
}

// Frees a path's contents when the scope is left by a raise.
using ContentsGuard = vguard<vfsPath, freeContents>;

// Frees a list of owned strings when the scope is left by a raise.
struct StringList {
  // The pointer array belongs to this struct for good; the strings belong to it only while count
  // covers them. After spliceElements has taken the strings over, the caller sets count to 0,
  // otherwise they would be destroyed twice.
  vstr **strings = nullptr;
  size_t count = 0;
  ~StringList() {
    for (size_t i = 0; i < count; ++i) vstrDestroy(strings[i]);
    vmemFree(strings);
  }
};

// Ends an argument list however the function that started it is left.
struct VaEnd {
  // Points at the caller's va_list, so it must be declared after va_start and must not outlive
  // that variable.
  va_list *arguments;
  ~VaEnd() { va_end(*arguments); }
};

// Frees a list of scribe pointers from the C heap.
void freeScribeList(vscribe **scribes) { std::free(scribes); }

// Replaces stored elements [from, to) by `count` owned strings, the vector
// reallocated once to its exact new length (freed when it becomes empty).
// The new strings become the path's only when nothing raises.
void spliceElements(vfsPath *path, size_t from, size_t to, vstr **strings, size_t count) {
  // Example: with 4 elements, from 1, to 2 and count 3, the new length is 4 - 1 + 3 = 6, and old
  // element 2 moves to index 1 + 3 + 2 - 2 = 4. An append passes from == to == the stored count; a
  // removal passes count 0.
  size_t old = storedCount(path);
  size_t length = old - (to - from) + count;
  // Length 0 means that the range covered whatever was stored and nothing replaces it, so freeing
  // the whole vector is the same as removing the range.
  if (length == 0) {
    freeElements(path);
    return;
  }
  // The allocation is the one step that can raise, so it comes before the path is changed. If it
  // fails, the path keeps its old elements and the caller still owns the new strings.
  vstr **vector = static_cast<vstr **>(vmemAlloc(length * sizeof(vstr *)));
  for (size_t i = 0; i < from; ++i) vector[i] = path->elements[i];
  for (size_t i = 0; i < count; ++i) vector[from + i] = strings[i];
  for (size_t i = to; i < old; ++i) vector[from + count + i - to] = path->elements[i];
  // Only the replaced strings are destroyed. The others were moved by pointer into the new vector,
  // so the old array is freed without them.
  for (size_t i = from; i < to; ++i) vstrDestroy(path->elements[i]);
  vmemFree(path->elements);
  path->elements = vector;
  path->elementsEnd = vector + length;
}

void setVolumeName(vfsVolume *volume, const char *text, size_t length, bool driveFromAnyLength) {
  // The new name is made before the old one goes, so a raise leaves the volume as it was and
  // `text` may even point into the old name.
  vstr *name = newString(text, length);
  vstrDestroy(volume->name);
  volume->name = name;
  // A single letter sets the drive whatever its case: "c" gives 'C' - 'A' + 1 = 3. The name itself
  // keeps the case given, unlike in _vfsPathParse, which stores the upper-case letter.
  if (length == 1) {
    int letter = static_cast<unsigned char>(text[0]);
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    if (letter >= 'A' && letter <= 'Z') volume->drive = letter - 'A' + 1;
  } else if (driveFromAnyLength) {
    // With the flag, a longer or empty name clears the drive, as vfsPathSetVolumeName wants.
    // Without it, as from vfsVolumeSetName, the drive number stays what it was.
    volume->drive = -1;
  }
}

vfsVolume *ensureVolume(vfsPath *path) {
  // A caller that wants to undo this on failure must note whether path->volume was null before the
  // call; afterwards the two cases look alike.
  if (!path->volume) path->volume = allocVolume();
  return path->volume;
}

// Takes away a volume made for a path by an operation that then failed.
struct VolumeUndo {
  // The caller clears `made` once the operation has succeeded. A volume that the path had before
  // is never removed, because `made` is then false from the start.
  vfsPath *path;
  bool made;
  ~VolumeUndo() {
    if (made) {
      vfsVolumeDestroy(path->volume);
      path->volume = nullptr;
    }
  }
};

// A volume name that prints without ":" before the root: the server and
// share prefix (two separators, a server name, one separator and the share)
// that parsing recognises again.
bool isServerShare(const char *name) {
  // The tests run left to right and stop at the first failure, so no character past the terminator
  // is read. "\\srv\share" has one separator after the server name and passes; "\\srv" has none
  // and fails.
  if (!name || !vfsPathIsSeparator(name[0]) || !vfsPathIsSeparator(name[1]) || !name[2] ||
      vfsPathIsSeparator(name[2]))
    return false;
  int separators = 0;
  for (const char *c = name + 3; *c; ++c)
    if (vfsPathIsSeparator(*c)) ++separators;
  return separators == 1;
}

// ---- parsing ---------------------------------------------------------------------

// Parses native text (terminated, both separators allowed) into an empty
// path record.
void _vfsPathParse(vfsPath *path, const char *source, const char *procedure) {
  // Length is checked before the copy into the fixed buffer below, which has room for
  // vfsPathMAX_TEXT characters and the terminator. The path must come in empty, since its pointers
  // are overwritten without being freed.
  if (!source) raise(&vexArgNullClass, procedure, "null text");
  size_t length = std::strlen(source);
  if (length == 0) raise(&vexArgRangeClass, procedure, "empty path");
  if (length > vfsPathMAX_TEXT) raise(&vexArgRangeClass, procedure, "path too long");
  // The host's "/" is read as "\" from here on, so a parsed path holds
  // native text only.
  char text[vfsPathMAX_TEXT + 1];
  for (size_t i = 0; i <= length; ++i) text[i] = source[i] == vfsPathHOST_SEPARATOR ? vfsPathSEPARATOR : source[i];

  // Works on the whole text, volume included, because vfsPathGetType skips past the first ":"
  // itself. The two must agree on where the volume name ends.
  path->type = vfsPathGetType(text);
  size_t position = 0;
  // The first ":" ends the volume name, wherever it stands. "c:\a\b" gives name "C", drive 3 and
  // position 2, and the elements "a" and "b" follow.
  if (const char *colon = std::strchr(text, vfsPathVOLUME_SEPARATOR)) {
    size_t nameLength = static_cast<size_t>(colon - text);
    if (nameLength == 1) {
      if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    vfsVolume *volume = ensureVolume(path);
    volume->name = newString(text, nameLength);
    volume->drive = nameLength == 1 && text[0] >= 'A' && text[0] <= 'Z' ? text[0] - 'A' + 1 : -1;
    position = nameLength + 1;
  } else if (path->type == vfsPathTYPE_ABSOLUTE && text[0] == '\\' && text[1] == '\\' && text[2] &&
             text[2] != '\\') {
    // Looks for the separator that ends the share. In "\\srv\share\x" they are found at 5 and 11,
    // so the name is the first 11 characters and "x" is the only element. "\\srv\share" has just
    // one, so it gets no volume and becomes an absolute path with two elements.
    int found = 0;
    for (size_t i = 3; i < length; ++i) {
      if (text[i] != '\\') continue;
      if (++found == 2) {
        vfsVolume *volume = ensureVolume(path);
        volume->name = newString(text, i);
        volume->drive = -1;
        position = i;
        break;
      }
    }
  }

  // Count the elements, then fill a vector of exactly that length.
  size_t count = 0;
  // Runs of separators count as one and a trailing separator adds nothing, so "a\\b\" has two
  // elements. The filling loop below must split in exactly the same way, or it would write past
  // the vector or leave null entries.
  for (size_t i = position; i < length;) {
    while (i < length && text[i] == '\\') ++i;
    if (i == length) break;
    ++count;
    while (i < length && text[i] != '\\') ++i;
  }
  // Text with nothing after its volume, such as "c:", becomes the single element ".", because a
  // relative path without elements cannot be printed. A bare root "\" keeps an empty vector
  // instead.
  bool dotOnly = count == 0 && path->type != vfsPathTYPE_ABSOLUTE;
  if (dotOnly) count = 1;
  if (count == 0) return;
  // The vector is zeroed and its end set before the first string is made, so if newString raises,
  // the caller's guard finds valid strings followed by nulls.
  path->elements = static_cast<vstr **>(vmemAllocZeroed(count * sizeof(vstr *)));
  path->elementsEnd = path->elements + count;
  if (dotOnly) {
    path->elements[0] = newString(vfsPathCURRENT_NAME);
    return;
  }
  size_t index = 0;
  for (size_t i = position; i < length;) {
    while (i < length && text[i] == '\\') ++i;
    if (i == length) break;
    size_t start = i;
    while (i < length && text[i] != '\\') ++i;
    path->elements[index++] = newString(text + start, i - start);
  }
}

// Parses into `path`, replacing what it held; on failure the path is left
// empty with type 1.
void reparse(vfsPath *path, const char *text, const char *procedure) {
  // The old contents go before the new text is read, so `text` must not point into this path's own
  // elements or volume name.
  freeContents(path);
  path->type = vfsPathTYPE_NAME;
  ContentsGuard guard{path};
  _vfsPathParse(path, text, procedure);
  guard.release();
}

// ---- printing --------------------------------------------------------------------

std::string printText(const vfsPath *path, const char *procedure) {
  // Examples: volume "C", absolute, "a" and "b" print as "C:\a\b"; the same volume with type NAME
  // and "a" prints as "C:a"; volume "\\srv\share", absolute, with "x" prints as "\\srv\share\x".
  checkPath(path, procedure);
  int type = typeOf(path);
  if (storedCount(path) == 0 && type != vfsPathTYPE_ABSOLUTE)
    raise(&vexArgClass, procedure, "relative path without elements");
  if (type != vfsPathTYPE_NAME && type != vfsPathTYPE_ABSOLUTE && type != vfsPathTYPE_RELATIVE)
    raise(&vexFileSystemClass, procedure, "bad path type");
  // Built in a std::string, so a raise in mid-print leaves nothing to free.
  std::string text;
  if (path->volume && path->volume->name) {
    text += path->volume->name;
    // A server-and-share prefix is followed directly by the root; any other
    // name (a drive letter, or text that merely begins with separators)
    // keeps its ":" so the print parses back to the same volume.
    // An element holding ":" would be read as the end of a volume name, so
    // then the ":" is written too.
    bool bare = type == vfsPathTYPE_ABSOLUTE && isServerShare(path->volume->name) &&
                !std::strchr(path->volume->name, vfsPathVOLUME_SEPARATOR);
    for (vstr **element = path->elements; bare && element != path->elementsEnd; ++element)
      if (std::strchr(*element, vfsPathVOLUME_SEPARATOR)) bare = false;
    if (!bare) text += vfsPathVOLUME_SEPARATOR;
  }
  if (type == vfsPathTYPE_ABSOLUTE) text += vfsPathSEPARATOR;
  for (vstr **element = path->elements; element != path->elementsEnd; ++element) {
    // No separator goes before the first element: an absolute path has just had its root written,
    // and a relative one must not start with a separator.
    if (element != path->elements) text += vfsPathSEPARATOR;
    text += *element;
  }
  return text;
}

// Host text of internal text into the buffer; raises Arg/Range when it does
// not fit.
char *toHost(const char *text, char *buffer, size_t size, const char *procedure) {
  // The buffer is written only after the length check, so it is untouched when the text does not
  // fit.
  if (!buffer || size == 0) raise(&vexArgNullClass, procedure, "no buffer");
  vscribe *scribe = vcharScribeToHost(text);
  size_t bytes = vscribeByteLength(scribe);
  // Uses >= to keep one byte for the terminator: a buffer of 10 takes at most 9 bytes of text. The
  // length is measured after conversion, since the host form can differ in size from the internal
  // one.
  if (bytes >= size) {
    vscribeDestroy(scribe);
    raise(&vexArgRangeClass, procedure, "host text too long for the buffer");
  }
  // vscribeCopyOut gives back the position just after the last byte written, which is where the
  // terminator belongs.
  char *end = static_cast<char *>(vscribeCopyOut(scribe, buffer));
  *end = '\0';
  return buffer;
}

// Takes its argument by value, so the caller's text stays native. It must run before the
// conversion to the host character set, while the separator is still the internal character.
std::string withHostSeparators(std::string text) {
  for (char &c : text)
    if (c == vfsPathSEPARATOR) c = vfsPathHOST_SEPARATOR;
  return text;
}

// ---- comparing -------------------------------------------------------------------

int compareTexts(const char *a, const char *b, int mode) {
  // Case is folded through the character set's table, one byte at a time. The pointers are
  // unsigned so that bytes above 127 index the table correctly and sort after the lower ones.
  const unsigned char *upper = mode == vfsPathCOMPARE_IGNORE_CASE ? vcharGetUpperTable() : nullptr;
  const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
  for (;; ++x, ++y) {
    int cx = upper ? upper[*x] : *x;
    int cy = upper ? upper[*y] : *y;
    // A shorter text sorts first: comparing "a" with "ab" ends at 0 against 'b' and gives -1.
    if (cx != cy) return cx < cy ? -1 : 1;
    if (*x == 0) return 0;
  }
}

int compareVolumes(const vfsVolume *a, const vfsVolume *b, int mode) {
  // A missing volume sorts before a present one, and an unnamed volume before a named one. The
  // drive number decides only when the names are equal or both missing.
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  if (a->name && b->name) {
    int byName = compareTexts(a->name, b->name, mode);
    if (byName) return byName;
  } else if (a->name || b->name) {
    return a->name ? 1 : -1;
  }
  if (a->drive != b->drive) return a->drive < b->drive ? -1 : 1;
  return 0;
}

// ---- expanding -------------------------------------------------------------------

// The value of an environment variable named by internal text, as internal
// text; empty when unset.
std::string environmentValue(const std::string &name) {
  char hostName[vfsPathHOST_BUFFER_SIZE * 2];
  vscribe *scribe = vcharScribeToHost(name.c_str());
  // A name too long for the buffer counts as unset, so expansion goes on with empty text and does
  // not raise.
  if (vscribeByteLength(scribe) >= sizeof hostName) {
    vscribeDestroy(scribe);
    return std::string();
  }
  *static_cast<char *>(vscribeCopyOut(scribe, hostName)) = '\0';
  const char *value = std::getenv(hostName);
  if (!value || !*value) return std::string();
  // The value is copied into a std::string and the temporary freed, so the result does not depend
  // on the environment staying unchanged.
  vstr *internal = vstrFromScribe(vcharScribeFromHost(value), nullptr);
  std::string text(internal);
  vstrDestroy(internal);
  return text;
}

// Expands one element's text; answers whether a reference was replaced or
// deleted.
bool _vfsExpandElement(std::string &s) {
  // `changed` tells vfsPathExpand whether to split the text into elements again. Removing an
  // escape alters the text but leaves it false, so text that came from an escape is never split.
  bool changed = false;
  size_t i = 0;
  if (!s.empty() && s[0] == '~') {
    // A "~" stands for HOME only when alone or directly before "$name". With HOME "/home/u" and
    // SUB "/docs", "~$SUB" becomes "/home/u/docs". Scanning resumes after the inserted home text,
    // so a "$" inside it stays as it is.
    if (s == "~" || (s.size() > 2 && s[1] == '$')) {
      std::string home = environmentValue("HOME");
      s.replace(0, 1, home);
      i = home.size();
      changed = true;
    } else if (s == "~~") {
      s = "~";
      return false;
    } else if (s.size() > 3 && s[1] == '~' && s[2] == '$') {
      s.erase(0, 1);
      i = 1;
    } else {
      // Other text starting with "~" is left whole, so in "~abc$X" the reference to X is not
      // replaced either.
      return false;
    }
  }
  while (i < s.size()) {
    if (s[i] != '$') {
      ++i;
      continue;
    }
    // A lone "$" at the very end starts no name and is kept.
    if (i + 1 == s.size()) break;
    // "$$" becomes a literal "$", and the index steps past it so that it cannot begin a reference:
    // "a$$b" ends as "a$b".
    if (s[i + 1] == '$') {
      s.erase(i, 1);
      ++i;
      continue;
    }
    // A name runs to the next "$" or to the end of the text. That next "$" is not consumed and
    // starts a reference of its own: "$X$Y" is the value of X followed by that of Y.
    size_t end = s.find('$', i + 1);
    if (end == std::string::npos) end = s.size();
    std::string value = environmentValue(s.substr(i + 1, end - i - 1));
    s.replace(i, end - i, value);
    // Skips over the inserted value, so references inside values are not expanded and a variable
    // that names itself cannot loop.
    i += value.size();
    changed = true;
  }
  return changed;
}

}  // namespace

// ---- creating and destroying ------------------------------------------------

vfsPath *vfsPathCreateFromString(const char *text) {
  // The guard returns the record to its pool when parsing raises; release hands it to the caller,
  // who ends it with vfsPathDestroy.
  vfsPathGuard guard{allocPath()};
  _vfsPathParse(guard.get(), text, "vfsPathCreateFromString");
  return guard.release();
}

vfsPath *vfsPathCreateFromScribe(vscribe *scribe) {
  static const char *const procedure = "_vfsPathParseScribe";
  if (!scribe) raise(&vexArgNullClass, procedure, "null scribe");
  // Asking for a count bounded at one more than the limit is enough to tell "too long", and the
  // scribe is rejected before a string is made from it.
  if (vscribeLengthBounded(scribe, vfsPathMAX_TEXT + 1) > vfsPathMAX_TEXT) {
    vscribeDestroy(scribe);
    raise(&vexArgRangeClass, procedure, "path too long");
  }
  // From here the scribe is consumed. The text is a temporary that the guard frees on both ways
  // out, since parsing copies what it needs.
  vstrGuard text{stringFromScribe(scribe, procedure)};
  vfsPathGuard guard{allocPath()};
  _vfsPathParse(guard.get(), text.get(), procedure);
  return guard.release();
}

vfsPath *vfsPathCreateFromHost(const char *hostText) {
  // Checked here because the null text would otherwise go straight to the conversion.
  if (!hostText) raise(&vexArgNullClass, "vfsPathCreateFromHost", "null text");
  return vfsPathCreateFromScribe(vcharScribeFromHost(hostText));
}

namespace {

// Appends the texts `first` (when not null) and then those of the
// null-ended list as elements, in one splice: nothing is appended when a
// string cannot be made.
void appendTexts(vfsPath *path, const char *first, va_list rest) {
  size_t count = first ? 1 : 0;
  va_list counting;
  // Counting uses up a va_list, so it walks a copy and leaves `rest` at its start for the second
  // pass.
  va_copy(counting, rest);
  while (va_arg(counting, const char *)) ++count;
  va_end(counting);
  if (count == 0) return;
  StringList list;
  list.strings = static_cast<vstr **>(vmemAllocZeroed(count * sizeof(vstr *)));
  for (size_t i = 0; i < count; ++i) {
    // Only index 0 can come from `first`; when that is null, index 0 is read from the list too.
    // Each text becomes one element as it stands: "a\b" is not split here.
    list.strings[i] = newString(i == 0 && first ? first : va_arg(rest, const char *));
    // Raised step by step, so a failure at string i frees just the ones already made.
    list.count = i + 1;
  }
  size_t at = storedCount(path);
  spliceElements(path, at, at, list.strings, list.count);
  list.count = 0;
}

}  // namespace

vfsPath *vfsPathCreateFromStrings(int type, const char *first, ...) {
  if (!first) {
    // An absolute path may be created without elements and is then the bare root; the other types
    // need at least one.
    if ((type & vfsPathTYPE_MASK) != vfsPathTYPE_ABSOLUTE)
      raise(&vexArgNullClass, "vfsPathCreateFromStrings", "no elements");
    vfsPath *path = allocPath();
    path->type = type;
    return path;
  }
  vfsPathGuard guard{allocPath()};
  guard->type = type;
  va_list arguments;
  va_start(arguments, first);
  VaEnd end{&arguments};
  appendTexts(guard.get(), first, arguments);
  return guard.release();
}

namespace {

// Consumes the scribes of a null-ended list into owned strings. Every scribe
// is consumed, on failure too.
void stringsFromScribes(va_list arguments, StringList &list, const char *procedure) {
  size_t count = 0;
  va_list counting;
  va_copy(counting, arguments);
  while (va_arg(counting, vscribe *)) ++count;
  va_end(counting);
  if (count == 0) return;
  // Gather every scribe first so that all are consumed whatever happens.
  vscribe **scribes = static_cast<vscribe **>(std::malloc(count * sizeof(vscribe *)));
  // malloc reports failure by a null result, which leaves the chance to destroy the scribes in the
  // argument list before raising.
  if (!scribes) {
    for (size_t i = 0; i < count; ++i) vscribeDestroy(va_arg(arguments, vscribe *));
    _vexGenerate(&vexMemoryAllocClass, vexSetProcedureName, procedure, vexEND);
  }
  for (size_t i = 0; i < count; ++i) scribes[i] = va_arg(arguments, vscribe *);
  // Declared before `remaining`, so it is destroyed after it: the scribes are walked while their
  // array still exists.
  vguard<vscribe *, freeScribeList> freeList(scribes);
  struct Remaining {
    vscribe **scribes;
    size_t next, count;
    ~Remaining() {
      for (size_t i = next; i < count; ++i) vscribeDestroy(scribes[i]);
    }
  } remaining{scribes, 0, count};
  list.strings = static_cast<vstr **>(vmemAllocZeroed(count * sizeof(vstr *)));
  for (size_t i = 0; i < count; ++i) {
    // Moved on before the conversion, because stringFromScribe uses up its scribe even when it
    // raises. Setting it afterwards would destroy that scribe a second time.
    remaining.next = i + 1;
    list.strings[i] = stringFromScribe(scribes[i], procedure);
    list.count = i + 1;
  }
}

}  // namespace

vfsPath *vfsPathCreateFromScribes(int type, ...) {
  va_list arguments;
  va_start(arguments, type);
  StringList list;
  VaEnd end{&arguments};
  // The scribes are taken before the type is checked, so they are consumed even when the call then
  // raises for having no elements.
  stringsFromScribes(arguments, list, "vfsPathCreateFromScribes");
  if (list.count == 0 && (type & vfsPathTYPE_MASK) != vfsPathTYPE_ABSOLUTE)
    raise(&vexArgNullClass, "vfsPathCreateFromScribes", "no elements");
  vfsPathGuard guard{allocPath()};
  guard->type = type;
  spliceElements(guard.get(), 0, 0, list.strings, list.count);
  list.count = 0;
  return guard.release();
}

vfsPath *vfsPathCopyInto(const vfsPath *source, vfsPath *destination) {
  checkPath(source, "vfsPathCopyInto");
  checkPath(destination, "vfsPathCopyInto");
  // The copy is built in a local record and assigned at the end, so a raise leaves the destination
  // as it was. The assignment frees nothing: the destination should be an empty record, as it is
  // when called from vfsPathCopy.
  vfsPath copy{nullptr, nullptr, nullptr, source->type};
  ContentsGuard guard{&copy};
  if (source->volume) copy.volume = vfsVolumeCopy(source->volume);
  size_t count = storedCount(source);
  if (count) {
    // Zeroed for the same reason as in parsing: the guard may have to free a partly filled vector.
    copy.elements = static_cast<vstr **>(vmemAllocZeroed(count * sizeof(vstr *)));
    copy.elementsEnd = copy.elements + count;
    for (size_t i = 0; i < count; ++i) copy.elements[i] = newString(source->elements[i], vstrLength(source->elements[i]));
  }
  guard.release();
  *destination = copy;
  return destination;
}

vfsPath *vfsPathCopy(const vfsPath *path) {
  checkPath(path, "vfsPathCopy");
  vfsPathGuard guard{allocPath()};
  vfsPathCopyInto(path, guard.get());
  return guard.release();
}

void vfsPathDestroy(vfsPath *path) {
  // Null is accepted, so cleanup code may call this without a test.
  if (!path) return;
  freeContents(path);
  vpoolFree(&pathPool, path);
}

void vfsPathSetFromString(vfsPath *path, const char *text) {
  checkPath(path, "vfsPathSetFromString");
  reparse(path, text, "vfsPathSetFromString");
}

// ---- elements -----------------------------------------------------------------

int vfsPathGetElementCount(const vfsPath *path) {
  checkPath(path, "vfsPathGetElementCount");
  // The root counts as an element of its own: "\a\b" has 3 and "a\b" has 2. Indexes given to
  // vfsPathGetElement run over this count.
  return static_cast<int>(storedCount(path)) + (isAbsolute(path) ? 1 : 0);
}

const char *vfsPathGetElement(const vfsPath *path, int index) {
  int count = vfsPathGetElementCount(path);
  if (index < 0 || index >= count) raise(&vexArgRangeClass, "vfsPathGetElement", "element index out of range");
  // For "\a\b", index 0 is the root text and index 1 is "a", stored at position 0. The result
  // points into the path and lasts only until that element is changed or freed.
  if (isAbsolute(path)) {
    if (index == 0) return vfsPathROOT_TEXT;
    --index;
  }
  return path->elements[index];
}

void vfsPathAppendStrings(vfsPath *path, ...) {
  checkPath(path, "vfsPathAppendStrings");
  va_list arguments;
  va_start(arguments, path);
  VaEnd end{&arguments};
  // The list must end with a null pointer; an empty list changes nothing.
  appendTexts(path, nullptr, arguments);
}

void vfsPathAppendScribes(vfsPath *path, ...) {
  va_list arguments;
  va_start(arguments, path);
  StringList list;
  VaEnd end{&arguments};
  stringsFromScribes(arguments, list, "vfsPathAppendScribes");
  // The path is checked after the scribes are consumed, so a null path does not leave them
  // undestroyed.
  checkPath(path, "vfsPathAppendScribes");
  if (list.count == 0) return;
  size_t at = storedCount(path);
  spliceElements(path, at, at, list.strings, list.count);
  list.count = 0;
}

void vfsPathSetLastElement(vfsPath *path, const char *text) {
  checkPath(path, "vfsPathSetLastElement");
  if (!text) raise(&vexArgNullClass, "vfsPathSetLastElement", "null text");
  // Made before the old element is destroyed, so `text` may be that very element and a raise
  // changes nothing.
  vstr *string = newString(text);
  size_t count = storedCount(path);
  // With no stored element there is nothing to replace, so the text becomes the first one: a bare
  // root "\" set to "a" becomes "\a".
  if (count == 0) {
    vstrGuard guard{string};
    path->elements = static_cast<vstr **>(vmemAlloc(sizeof(vstr *)));
    path->elements[0] = guard.release();
    path->elementsEnd = path->elements + 1;
    return;
  }
  vstrDestroy(path->elements[count - 1]);
  path->elements[count - 1] = string;
}

void vfsPathRemoveLast(vfsPath *path, int n) {
  checkPath(path, "vfsPathRemoveLast");
  if (n == 0) return;
  size_t count = storedCount(path);
  // For "\a\b", n of 2 leaves the bare root, n of 3 would take the root itself and raises a
  // user-request error, and n of 4 is out of range. For the relative "a\b", n of 3 is already out
  // of range.
  if (isAbsolute(path) && n > 0 && static_cast<size_t>(n) == count + 1)
    raise(&vexFSUserRequestClass, "vfsPathRemoveLast", "cannot remove the root");
  if (n < 0 || static_cast<size_t>(n) > count)
    raise(&vexArgRangeClass, "vfsPathRemoveLast", "more elements than the path has");
  spliceElements(path, count - static_cast<size_t>(n), count, nullptr, 0);
}

const char *vfsPathGetParentName(void) { return vfsPathPARENT_NAME; }
const char *vfsPathGetCurrentName(void) { return vfsPathCURRENT_NAME; }
// Unlike the two getters above, which return constants, these make a new string that the caller
// owns and must destroy.
vstr *vfsPathNewParentName(void) { return newString(vfsPathPARENT_NAME); }
vstr *vfsPathNewCurrentName(void) { return newString(vfsPathCURRENT_NAME); }

// ---- volumes --------------------------------------------------------------------

const char *vfsPathGetVolumeName(const vfsPath *path) {
  checkPath(path, "vfsPathGetVolumeName");
  // Null both when there is no volume and when the volume has no name. The text belongs to the
  // path.
  return path->volume ? path->volume->name : nullptr;
}

void vfsPathSetVolumeName(vfsPath *path, const char *text) {
  checkPath(path, "vfsPathSetVolumeName");
  if (!text) raise(&vexArgNullClass, "vfsPathSetVolumeName", "null text");
  bool made = !path->volume;
  vfsVolume *volume = ensureVolume(path);
  VolumeUndo undo{path, made};
  // Setting "c" gives drive 3; setting "disk" afterwards gives drive -1.
  setVolumeName(volume, text, std::strlen(text), true);
  undo.made = false;
}

void vfsPathSetVolumeNameScribe(vfsPath *path, vscribe *scribe) {
  // The scribe is destroyed before checkPath raises, so it is consumed on this way out as well.
  if (!path) {
    if (scribe) vscribeDestroy(scribe);
    checkPath(path, "vfsPathSetVolumeNameScribe");
  }
  vstrGuard text{stringFromScribe(scribe, "vfsPathSetVolumeNameScribe")};
  vfsPathSetVolumeName(path, text.get());
}

vfsVolume *vfsVolumeCreate(void) { return allocVolume(); }

void vfsVolumeInit(vfsVolume *volume) {
  if (!volume) raise(&vexArgNullClass, "vfsVolumeInit", "null volume");
  // Frees no earlier name, so it is meant for a record that holds none yet, such as one declared
  // by the caller.
  volume->drive = -1;
  volume->name = nullptr;
}

vfsVolume *vfsVolumeCopyInto(const vfsVolume *source, vfsVolume *destination) {
  if (!source || !destination) raise(&vexArgNullClass, "vfsVolumeCopyInto", "null volume");
  // The name is copied first, so a failure leaves the destination unchanged. A name the
  // destination already had is not freed here; vfsVolumeFreeName does that beforehand.
  vstr *name = source->name ? newString(source->name, vstrLength(source->name)) : nullptr;
  destination->drive = source->drive;
  destination->name = name;
  return destination;
}

vfsVolume *vfsVolumeCopy(const vfsVolume *volume) {
  if (!volume) raise(&vexArgNullClass, "vfsVolumeCopy", "null volume");
  vfsVolume *copy = allocVolume();
  // Until the copy succeeds the new record has no name, so giving back the bare record is enough.
  vguard<vfsVolume, freeVolumeRecord> guard(copy);
  vfsVolumeCopyInto(volume, copy);
  guard.release();
  return copy;
}

void vfsVolumeDestroy(vfsVolume *volume) {
  if (!volume) return;
  vstrDestroy(volume->name);
  vpoolFree(&volumePool, volume);
}

void vfsVolumeFreeName(vfsVolume *volume) {
  if (!volume) return;
  // For volume records that did not come from the pool: the name goes, while the record and its
  // drive number stay.
  vstrDestroy(volume->name);
  volume->name = nullptr;
}

void vfsVolumeSetName(vfsVolume *volume, const char *text) {
  if (!volume || !text) raise(&vexArgNullClass, "vfsVolumeSetName", "null argument");
  setVolumeName(volume, text, std::strlen(text), false);
}

// ---- text -----------------------------------------------------------------------

int vfsPathGetType(const char *text) {
  if (!text) raise(&vexArgNullClass, "vfsPathGetType", "null text");
  // The volume part does not affect the type: "c:\a" is absolute, "c:a\b" relative and "c:a" a
  // plain name.
  if (const char *colon = std::strchr(text, vfsPathVOLUME_SEPARATOR)) text = colon + 1;
  if (vfsPathIsSeparator(text[0])) return vfsPathTYPE_ABSOLUTE;
  for (const char *c = text; *c; ++c)
    if (vfsPathIsSeparator(*c)) return vfsPathTYPE_RELATIVE;
  return vfsPathTYPE_NAME;
}

vstr *vfsPathToString(const vfsPath *path) {
  std::string text = printText(path, "vfsPathToString");
  return newString(text.data(), text.size());
}

char *vfsPathToBuffer(const vfsPath *path, char *buffer) {
  // Keeps the native separators and converts only the character set. No size is passed, so the
  // buffer must hold vfsPathHOST_BUFFER_SIZE bytes.
  std::string text = printText(path, "vfsPathToBuffer");
  return toHost(text.c_str(), buffer, vfsPathHOST_BUFFER_SIZE, "vfsPathToBuffer");
}

char *vfsPathToHostBuffer(const vfsPath *path, char *buffer, size_t size) {
  std::string text = withHostSeparators(printText(path, "vfsPathToHostBuffer"));
  return toHost(text.c_str(), buffer, size, "vfsPathToHostBuffer");
}

vstr *vfsPathToHostString(const vfsPath *path) {
  std::string text = withHostSeparators(printText(path, "vfsPathToHostString"));
  // The length is whatever the conversion yields, so unlike the buffer forms this has no size
  // limit to fail on.
  return vstrFromScribe(vcharScribeToHost(text.c_str()), nullptr);
}

char *vfsNativeToHost(const char *nativeText, char *buffer, size_t size) {
  if (!nativeText) raise(&vexArgNullClass, "vfsNativeToHost", "null text");
  // The text is not parsed, so what would be rejected as a path, such as empty text, is converted
  // too.
  std::string text = withHostSeparators(nativeText);
  return toHost(text.c_str(), buffer, size, "vfsNativeToHost");
}

// ---- comparison -----------------------------------------------------------------

int vfsPathCompareMode(const vfsPath *a, const vfsPath *b, int mode) {
  checkPath(a, "vfsPathCompareMode");
  checkPath(b, "vfsPathCompareMode");
  int byVolume = compareVolumes(a->volume, b->volume, mode);
  // The size of the result tells what differed: 3 for the volumes, 2 for the element counts, 1 for
  // an element; the sign gives the order. So "z" sorts before "a\b", having fewer elements.
  if (byVolume) return 3 * byVolume;
  int countA = vfsPathGetElementCount(a);
  int countB = vfsPathGetElementCount(b);
  if (countA != countB) return countA < countB ? -2 : 2;
  // Elements are compared as counted, the root of an absolute path as its
  // text "\", so an absolute path never equals a relative one (\a and a\b
  // have the same count and the same first stored element).
  for (int i = 0; i < countA; ++i) {
    int byElement = compareTexts(vfsPathGetElement(a, i), vfsPathGetElement(b, i), mode);
    if (byElement) return byElement;
  }
  return 0;
}

int vfsPathCompare(const vfsPath *a, const vfsPath *b) {
  return vfsPathCompareMode(a, b, vfsPathCOMPARE_IGNORE_CASE);
}

int vfsVolumeCompare(const vfsVolume *a, const vfsVolume *b) {
  return compareVolumes(a, b, vfsPathCOMPARE_IGNORE_CASE);
}

// ---- resolving and expanding ---------------------------------------------------

vfsPath *vfsPathResolve(const vfsPath *base, const vfsPath *relative) {
  checkPath(base, "vfsPathResolve");
  checkPath(relative, "vfsPathResolve");
  if (!isAbsolute(base)) raise(&vexFSUserRequestClass, "vfsPathResolve", "base is not absolute");
  // An absolute second path replaces the base completely, its own volume included. For a relative
  // one the base's volume is kept and that of `relative` is not looked at.
  if (isAbsolute(relative)) return vfsPathCopy(relative);
  vfsPathGuard guard{vfsPathCopy(base)};
  vfsPath *path = guard.get();
  path->type = vfsPathTYPE_ABSOLUTE;
  // Base "\a\b" with "..\c" first loses "b" and then gains "c", giving "\a\c". Only elements of
  // `relative` are interpreted; a "." or ".." already in the base is copied as it is.
  for (vstr **element = relative->elements; element != relative->elementsEnd; ++element) {
    if (std::strcmp(*element, vfsPathPARENT_NAME) == 0) {
      // At the root there is nothing left to remove, so a further ".." is ignored; calling
      // vfsPathRemoveLast there would raise.
      if (storedCount(path)) vfsPathRemoveLast(path, 1);
    } else if (std::strcmp(*element, vfsPathCURRENT_NAME) != 0) {
      // The cast matters because the argument is variadic and is read back as const char *; the
      // nullptr ends the list.
      vfsPathAppendStrings(path, static_cast<const char *>(*element), nullptr);
    }
  }
  return guard.release();
}

void vfsPathExpand(vfsPath *path) {
  if (!path) raise(&vexArgClass, "vfsPathExpand", "null path");
  if (storedCount(path) == 0) return;
  size_t i = 0;
  // The count is read anew on each turn because splicing changes it. Example: "$D\x" with D set to
  // "c:\a\b" gets volume "c", elements "a", "b" and "x", and becomes absolute.
  while (i < storedCount(path)) {
    std::string text(path->elements[i], vstrLength(path->elements[i]));
    bool changed = _vfsExpandElement(text);
    if (!changed) {
      // Catches text altered by an escape alone, such as "~~" to "~". It replaces this one element
      // and is not searched for volumes or separators.
      if (text.size() != vstrLength(path->elements[i]) || text != path->elements[i]) {
        vstr *string = newString(text.data(), text.size());
        vstrDestroy(path->elements[i]);
        path->elements[i] = string;
      }
      ++i;
      continue;
    }
    size_t colon = text.find(vfsPathVOLUME_SEPARATOR);
    if (colon != std::string::npos) {
      std::string name = text.substr(0, colon);
      bool made = !path->volume;
      vfsVolume *volume = ensureVolume(path);
      VolumeUndo undo{path, made};
      // The undo covers this call: if the name cannot be made, a volume added just now is taken
      // away again.
      vfsVolumeSetName(volume, name.c_str());
      undo.made = false;
      text.erase(0, colon + 1);
    }
    // Noted after the volume has been cut off and before splitting, because splitting drops the
    // leading separator.
    bool rooted = !text.empty() && vfsPathIsSeparator(text[0]);
    StringList parts;
    size_t partCount = 0;
    for (size_t k = 0; k < text.size();) {
      while (k < text.size() && vfsPathIsSeparator(text[k])) ++k;
      if (k == text.size()) break;
      ++partCount;
      while (k < text.size() && !vfsPathIsSeparator(text[k])) ++k;
    }
    if (partCount) {
      parts.strings = static_cast<vstr **>(vmemAllocZeroed(partCount * sizeof(vstr *)));
      for (size_t k = 0; k < text.size();) {
        while (k < text.size() && vfsPathIsSeparator(text[k])) ++k;
        if (k == text.size()) break;
        size_t start = k;
        while (k < text.size() && !vfsPathIsSeparator(text[k])) ++k;
        // The first pass counted with the same splitting rule, so the index stays inside the
        // vector.
        parts.strings[parts.count++] = newString(text.data() + start, k - start);
      }
      spliceElements(path, i, i + 1, parts.strings, parts.count);
      parts.count = 0;
      // A leading separator makes the path absolute only in its first element; further on it
      // merely separates.
      if (rooted && i == 0) path->type = vfsPathTYPE_ABSOLUTE;
      // Steps over the inserted parts, so text that came from a variable is not expanded again.
      i += partCount;
    } else {
      // The element came to nothing, or to separators alone. It is removed and `i` stays, since
      // the next element has moved into its place. When it was the only one, the path is left as a
      // bare root if it was absolute or the text had a separator; otherwise nothing would remain,
      // which raises.
      bool only = storedCount(path) == 1;
      if (!isAbsolute(path) && only && !rooted)
        raise(&vexFSUserRequestClass, "vfsPathExpand", "the path expands to nothing");
      spliceElements(path, i, i + 1, nullptr, 0);
      if (only) path->type = vfsPathTYPE_ABSOLUTE;
    }
  }
  // Expansion can change the number of elements, so the two relative types are chosen anew: a
  // single "$D" that became "a\b" turns from NAME into RELATIVE.
  if (!isAbsolute(path)) path->type = storedCount(path) > 1 ? vfsPathTYPE_RELATIVE : vfsPathTYPE_NAME;
}

// ---- statistics -----------------------------------------------------------------

size_t vfsPathCountInUse(void) { return poolsMade ? vpoolCountInUse(&pathPool) : 0; }
// Counts records taken from the pool, so volumes held by paths are included. Before the first
// allocation the answer is 0 and the uninitialised pool is not read.
size_t vfsVolumeCountInUse(void) { return poolsMade ? vpoolCountInUse(&volumePool) : 0; }
