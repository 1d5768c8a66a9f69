// Regular expressions: a small pattern engine over counted runs of 8-bit
// characters, searching forward or backward, and a literal (Horspool)
// search.
//
// Pattern syntax:
//   c        the character (through the lower-case mapping unless the
//            regexp is case sensitive)
//   \c       \n new line, \r carriage return, \t tab; any other character
//            stands for itself (\. \[ \\ \( ...)
//   .        any character but the end-of-line character
//   [...]    one character of the set: characters and ranges c1-c2
//   [^...]   one character not in the set and not the end-of-line character
//   x* x+ x? after a character, "." or a set: zero or more, one or more,
//            zero or one, greedy
//   (...)@n  a group capturing into register n (one digit); groups nest and
//            take no quantifier
//   ^ $      at the start / end of an alternative: the match starts at a
//            line start / ends at a line end (the range's ends, or next to
//            the end-of-line character)
//   a|b      alternatives (top level only); the empty pattern matches
//            everywhere with length 0
// Every item matches exactly one character. A "^" elsewhere and a "*", "+"
// or "?" that follows no character item are ordinary characters.
//
// A pattern is compiled into a byte program: per alternative an anchor code
// (17 none, 12 "^", 13 "$", 16 both), its items, and 2; alternatives are
// separated by 9 and the program ends with 10. Items: 11 c literal, 15 any,
// 4 ... 8 set (5 ... 8 negated) of 11 c and 1 lo hi items, postfix 6 star and
// 7 optional, 3 r group marks (r = n + 10 opens register n, r = n closes it).
//
// A search finds, forward, the leftmost match (among several alternatives
// the leftmost, then the longest); backward, the match with the highest
// start below the origin. A quantified item is greedy and gives characters
// back only when what follows it cannot match otherwise. When no position
// suits the pattern but it needs no character, the match is empty: forward
// at the range start (at the range end for a pattern anchored only by "$";
// among several alternatives, searched line by line, at the line's start
// or end), backward at the origin (at the nearest line start below it for one
// anchored only by "^"); a pattern anchored at both ends finds the first
// empty line in the search's direction.
//
// A vregexp is a stored object (resource/objects/vobject.h): its dictionary adds
// "RegularExpression" (string), "CaseSensitive" (boolean), "Direction"
// (integer) and "EndOfLineChar" (integer, optional on load).
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"

typedef struct vscribe vscribe;
typedef char vstr;

inline constexpr int vregexpREGISTER_COUNT = 10;

typedef struct vregexp {
  vobject object;            // class and tag
  int16_t alternativeCount;  // 0 for the empty pattern; -1 after a pattern that did not compile
  uint8_t direction;         // 0 forward, 1 backward
  uint8_t caseSensitive;     // 0: compare through the lower-case mapping
  int endOfLineChar;         // 10 by default; negative: no character is one
  vstr *pattern;             // owned; empty by default
  unsigned char *program;    // heap buffer of programCapacity bytes
  size_t programLength;
  size_t programCapacity;
  char *registers[vregexpREGISTER_COUNT];  // captures of the last successful search, or null
} vregexp;

// The class (named "vregexp"), built on first use.
vclass *vregexpGetClass(void);

// A new regexp with the defaults, compiled from the pattern (consumed).
// When the pattern does not compile the object is destroyed and the
// exception (Arg) passes on.
vregexp *vregexpCreate(vscribe *pattern);
inline void vregexpDestroy(vregexp *regexp) { vinstanceDestroy(&regexp->object.instance); }

// Replaces the pattern (consuming the scribe) and compiles it. A syntax
// error raises Arg (no message); the regexp keeps the new pattern but
// cannot search (Arg) until a pattern that compiles is set.
void vregexpSetPattern(vregexp *regexp, vscribe *pattern);
// Compiles the current pattern into the program.
void vregexpCompile(vregexp *regexp);

// With a "Class" tag: the generic loader (vobjectLoadNew). Otherwise a new
// vregexp read by vregexpLoadAttributes. The caller destroys it.
vregexp *vregexpLoad(vresource resource);
// Reads "CaseSensitive" and "Direction" (required), "EndOfLineChar" when
// present, then "RegularExpression", which it compiles.
void vregexpLoadAttributes(vregexp *regexp, vresource resource);

// Searches `length` characters (-1: the zero-terminated text, forward
// only). Forward: from `text` on. Backward: `text` is the origin; the
// candidate starts are the `length` positions before it, and a match ends
// at the origin at the latest. Answers the match's start, or null; the
// match length goes to `matchLength` (may be null), -1 when nothing
// matched. The registers are replaced by the match's captures (cleared when
// nothing matched). A backward search with a negative length raises
// Arg/Range.
const char *vregexpSearch(vregexp *regexp, const char *text, long length, long *matchLength);

// Horspool search for the zero-terminated `string` among `length`
// characters: forward from `text` on (-1: the zero-terminated text), or
// backward for the occurrence nearest before `text`, lying wholly within
// the `length` characters before it (the character at `text` is not read;
// a negative length raises Arg/Range). Answers the occurrence's start or
// null.
const char *vregexpSearchLiteral(const char *string, const char *text, long length, int caseSensitive, int backward);

// Settings of the next searches.
inline void vregexpSetDirection(vregexp *regexp, int backward) { regexp->direction = backward ? 1 : 0; }
inline void vregexpSetCaseSensitive(vregexp *regexp, int flag) { regexp->caseSensitive = flag ? 1 : 0; }
inline void vregexpSetEndOfLineChar(vregexp *regexp, int character) { regexp->endOfLineChar = character; }

// The text register `n` captured in the last search (at most 255
// characters), or null; Arg/Range for n outside 0-9.
const char *vregexpGetRegister(const vregexp *regexp, int n);
