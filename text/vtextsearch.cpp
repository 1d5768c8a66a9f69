// Search over the stored characters: a literal, a regular expression or
// the first character a predicate accepts, forward or backward from a
// position, chunk by chunk. A match never spans a chunk boundary.
#include <algorithm>
#include <cstring>

#include "resource/objects/vregexp.h"
#include "runtime/vscribe.h"
#include "text/vtext_int.h"

namespace {

// Finds a match by walking the text's chunks from a position in either direction, and returns
// where it begins, or -1. vtextSearch settles the direction, compiles a regular expression once
// and hands over one chunk at a time; searchChunk then tries the predicate if there is one, else
// the literal or the expression. The match comes back as a chunk and an offset in it, and becomes
// a text position at the end.
struct Found {
  vtextChunk *chunk = nullptr;
  int32_t offset = -1;
  int32_t length = 0;
};

// Destroys the compiled expression on every exit.
struct Compiled {
  vregexp *regexp = nullptr;
  ~Compiled() {
    if (regexp) vregexpDestroy(regexp);
  }
};

// The pattern compiled, or null when it does not compile.
vregexp *compile(const char *pattern, bool backward, int caseSensitive, int lineEnd) {
  vregexp *regexp = nullptr;
  vexWITH_HANDLING {
    regexp = vregexpCreate(vscribeString(pattern));
  } vexON_EXCEPTION {
    if (!vexClassIsSubclass(vexGetCurrentException()->exClass, &vexArgClass)) vexRERAISE();
    vexDISCARD();
  } vexEND_HANDLING;
  // Argument exceptions from the compiler end up here as null; other exceptions are raised again.
  if (!regexp) return nullptr;
  vregexpSetCaseSensitive(regexp, caseSensitive);
  vregexpSetDirection(regexp, backward);
  vregexpSetEndOfLineChar(regexp, lineEnd);
  return regexp;
}

// Searches [from, to) of one chunk (forward) or the characters before
// `from` down to `to` (backward).
bool searchChunk(vtext *text, vtextChunk *chunk, int32_t offset, bool forward, int type, const char *pattern,
                 vregexp *regexp, vtextSearchPredicate predicate, int caseSensitive, int &previous, Found &found) {
  const char *base = chunk->characters;
  const int32_t length = chunk->length;
  // A predicate takes precedence over the pattern, and type then decides the direction alone.
  if (predicate) {
    if (forward) {
      for (int32_t i = offset; i < length; ++i) {
        int c = static_cast<unsigned char>(base[i]);
        if (predicate(text, previous, c)) return found = {chunk, i, 1}, true;
        previous = c;
      }
    } else {
      // The character at the offset itself is not tested: offset 3 tests 2, 1 and 0.
      for (int32_t i = offset; i-- > 0;) {
        int c = static_cast<unsigned char>(base[i]);
        if (predicate(text, previous, c)) return found = {chunk, i, 1}, true;
        // This is the character tested just before, which going backward is the right-hand
        // neighbour. It is carried across chunks and is 0 for the first test.
        previous = c;
      }
    }
    return false;
  }
  const char *at = nullptr;
  long matched = 0;
  switch (type) {
    case vtextSEARCH_FORWARD:
      at = vregexpSearchLiteral(pattern, base + offset, length - offset, caseSensitive, 0);
      matched = static_cast<long>(std::strlen(pattern));
      break;
    case vtextSEARCH_BACKWARD:
      // Backward searches get the offset as their count, since that many characters lie before the
      // starting point in this chunk.
      at = vregexpSearchLiteral(pattern, base + offset, offset, caseSensitive, 1);
      matched = static_cast<long>(std::strlen(pattern));
      break;
    case vtextSEARCH_REGEXP_FORWARD:
      at = vregexpSearch(regexp, base + offset, length - offset, &matched);
      break;
    default:
      at = vregexpSearch(regexp, base + offset, offset, &matched);
      break;
  }
  if (!at) return false;
  found = {chunk, static_cast<int32_t>(at - base), static_cast<int32_t>(matched)};
  return true;
}

}  // namespace

int32_t vtextSearch(vtext *text, int32_t position, const char *pattern, char *match, int32_t size, int type,
                    vtextSearchPredicate predicate, int caseSensitive) {
  if (type < vtextSEARCH_FORWARD || type > vtextSEARCH_REGEXP_BACKWARD) _vexGenerate(&vexArgRangeClass, vexEND);
  // Odd type values are the forward ones, so the numbering of the search constants matters here.
  const bool forward = type % 2 == 1;
  if (position < 0) return -1;
  if (!predicate && !pattern) return -1;
  // A forward start past the end fails, while a backward one is pulled back to the end. Backward
  // from 0 has nothing before it.
  if (forward && position > text->length) return -1;
  if (!forward) position = std::min(position, text->length);
  if (!forward && position == 0) return -1;

  vtextChunk *chunk = vtextFindChunk(text, position);
  int32_t offset = position - _vtextChunkStart(text, chunk);
  Compiled compiled;
  if (!predicate && type >= vtextSEARCH_REGEXP_FORWARD) {
    compiled.regexp = compile(pattern, !forward, caseSensitive, vtextGetLineEndChar(text));
    if (!compiled.regexp) return -1;
  }
  int previous = 0;
  Found found;
  for (;;) {
    // An empty chunk, or one with nothing left in this direction, is passed over.
    if (forward ? offset < chunk->length : offset > 0) {
      if (searchChunk(text, chunk, offset, forward, type, pattern, compiled.regexp, predicate, caseSensitive,
                      previous, found))
        break;
    }
    chunk = forward ? chunk->next : chunk->previous;
    if (!chunk) return -1;
    offset = forward ? 0 : chunk->length;
  }
  if (match && size > 0) {
    // The size includes the terminator: a match of 10 characters with size 5 copies 4. The
    // returned position is not affected by the cut.
    int32_t n = std::min(found.length, size - 1);
    std::memcpy(match, found.chunk->characters + found.offset, static_cast<size_t>(n));
    match[n] = '\0';
  }
  return _vtextChunkStart(text, found.chunk) + found.offset;
}
