// Compiles arbitrary patterns and searches arbitrary texts forward and
// backward, checking that every match lies inside the searched range (the
// texts are exact-size copies, so any read outside them is caught) and that
// it is the match a plain recursive reading of the compiled program finds.
// The literal search is checked against a naive scan.
//
// Input: a flags byte (bit 0 case sensitive, bits 1-2 the end-of-line
// character), a pattern length byte, the pattern, then the text.
//
// fuzz-links: nembra_resource
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resource/objects/vregexp.h"
#include "runtime/vex.h"
#include "runtime/vscribe.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Program codes.
enum : unsigned char {
  codeRange = 1,
  codeEndAlternative = 2,
  codeGroup = 3,
  codeNegatedSet = 5,
  codeStar = 6,
  codeOptional = 7,
  codeSetEnd = 8,
  codeNextAlternative = 9,
  codeEndProgram = 10,
  codeLiteral = 11,
  codeAny = 15,
};

// The lower-case mapping of the 8-bit Windows ANSI set.
unsigned char lower(unsigned char c) {
  // Adding 32 turns 'A' (0x41) into 'a' (0x61) and 0xC0 into 0xE0. 0xD7 is the multiplication
  // sign; shifted, it would become the division sign 0xF7, so it stays as it is.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

// ---- a reference matcher over the compiled program ------------------------------------

struct RefItem {
  // An item with `end` set closes the list; follows, restOptional and run have no other bound on
  // their index and stop there.
  bool end = false;
  int quantifier = 0;  // 0 none, 6 star, 7 optional
  // Indexed by text byte. Case folding and the end-of-line rule are already worked in by decode,
  // so run looks a character up without folding it.
  bool accepts[256] = {};
};

struct RefAlternative {
  bool startAnchor = false;
  bool endAnchor = false;
  std::vector<RefItem> items;
};

// Holds one search's text, settings and call budget. The text is borrowed and has no terminator,
// so each read must stay below `n`.
struct Reference {
  const unsigned char *text;
  long n;
  bool caseSensitive;
  int endOfLine;
  // Shared by all start positions and alternatives of one search, because backtracking can grow
  // very fast with nested choices.
  long budget = 300000;  // calls; past it the comparison is skipped
  bool exhausted = false;

  unsigned char fold(unsigned char c) const { return caseSensitive ? c : lower(c); }
  // Compared as int, so an `endOfLine` of -1 equals no character and the text is then one line.
  bool isEnd(unsigned char c) const { return endOfLine == c; }

  // Expands the program bytes into one item list per alternative. The bytes 12, 11, 'a', 6, 2, 10
  // give a single start-anchored alternative: an item accepting 'a' with quantifier 6, then the
  // end item. There is no length check, so the program must be well formed and closed by
  // codeEndProgram.
  std::vector<RefAlternative> decode(const unsigned char *program) const {
    std::vector<RefAlternative> result;
    size_t at = 0;
    for (;;) {
      if (program[at] == codeEndProgram) break;
      RefAlternative alternative;
      unsigned char anchor = program[at++];
      // The anchor byte comes first in every alternative: 12 anchors the start, 13 the end, 16
      // both, and other values neither.
      alternative.startAnchor = anchor == 12 || anchor == 16;
      alternative.endAnchor = anchor == 13 || anchor == 16;
      for (;;) {
        unsigned char code = program[at++];
        // The byte after a group code is skipped with it: groups do not change where a match lies,
        // which is all the reference compares.
        if (code == codeGroup) {
          at++;
          continue;
        }
        RefItem item;
        if (code == codeEndAlternative) {
          item.end = true;
          alternative.items.push_back(item);
          break;
        }
        if (code == codeLiteral) {
          unsigned char literal = program[at++];
          for (int c = 0; c < 256; c++) item.accepts[c] = fold(static_cast<unsigned char>(c)) == fold(literal);
        } else if (code == codeAny) {
          for (int c = 0; c < 256; c++) item.accepts[c] = !isEnd(static_cast<unsigned char>(c));
        } else {
          // Any code not handled above is read as a set, whose members run up to codeSetEnd; only
          // code 5 negates it.
          bool negated = code == codeNegatedSet;
          bool members[256] = {};
          for (;;) {
            unsigned char member = program[at++];
            if (member == codeSetEnd) break;
            if (member == codeLiteral) {
              unsigned char literal = program[at++];
              for (int c = 0; c < 256; c++)
                if (fold(static_cast<unsigned char>(c)) == fold(literal)) members[c] = true;
            } else {
              // Both ends are folded before the comparison. Ignoring case, a range from 'Z' to 'a'
              // becomes 'z' to 'a', whose low end is above its high end, so it adds no member.
              unsigned char low = fold(program[at]), high = fold(program[at + 1]);
              at += 2;
              for (int c = 0; c < 256; c++) {
                unsigned char f = fold(static_cast<unsigned char>(c));
                if (low <= f && f <= high) members[c] = true;
              }
            }
          }
          // A negated set also refuses the end-of-line character, while a plain set may contain
          // it.
          for (int c = 0; c < 256; c++)
            item.accepts[c] = negated ? !members[c] && !isEnd(static_cast<unsigned char>(c)) : members[c];
        }
        // A quantifier follows the item it applies to, and its code byte is stored unchanged,
        // which lets run compare it with codeStar.
        if (program[at] == codeStar || program[at] == codeOptional) item.quantifier = program[at++];
        alternative.items.push_back(item);
      }
      result.push_back(alternative);
      if (program[at] == codeNextAlternative) at++;
    }
    return result;
  }

  // The test for position 0 must come before the read of text[p - 1], as the test for `n` must in
  // endHolds; otherwise the anchors would read outside the exact-size copy.
  bool startHolds(const RefAlternative &a, long p) const { return !a.startAnchor || p == 0 || isEnd(text[p - 1]); }
  bool endHolds(const RefAlternative &a, long p) const { return !a.endAnchor || p == n || isEnd(text[p]); }
  // Tells whether `c` can be the next character taken from item `i` on, passing over quantified
  // items. It answers false at the end item, even though the rest then matches nothing
  // successfully.
  bool follows(const RefAlternative &a, size_t i, unsigned char c) const {
    for (; !a.items[i].end; i++) {
      if (a.items[i].accepts[c]) return true;
      if (!a.items[i].quantifier) return false;
    }
    return false;
  }
  bool restOptional(const RefAlternative &a, size_t i) const {
    for (; !a.items[i].end; i++)
      if (!a.items[i].quantifier) return false;
    return true;
  }

  // The end of the first match from (p, i) in the engine's order: a
  // quantified item first takes the character, then lets the rest start
  // here when the rest could.
  long run(const RefAlternative &a, long p, size_t i) {
    // Once the budget is spent every further call fails at once, so the recursion unwinds quickly;
    // the result then means nothing and `exhausted` says so.
    if (--budget < 0) {
      exhausted = true;
      return -1;
    }
    const RefItem &item = a.items[i];
    if (item.end) return endHolds(a, p) ? p : -1;
    if (p < n && item.accepts[text[p]]) {
      if (!item.quantifier) return run(a, p + 1, i + 1);
      // A star stays on its item and an optional moves on. For a starred 'a' followed by a plain
      // 'a' on "aaa", the star takes all three, fails at the end, gives the last one back and the
      // match ends at 3.
      long end = run(a, p + 1, item.quantifier == codeStar ? i : i + 1);
      if (end >= 0) return end;
      // The second condition covers a rest that takes no character. With 'a' as the end-of-line
      // character, an end-anchored starred 'a' on "ab" fails after taking the 'a', but the anchor
      // holds before it, so the match is empty at 0.
      if (follows(a, i + 1, text[p]) || (a.endAnchor && restOptional(a, i + 1) && endHolds(a, p)))
        return run(a, p, i + 1);
      return -1;
    }
    return item.quantifier ? run(a, p, i + 1) : -1;
  }

  // Forward at the range start, or at its end when anchored only by "$";
  // backward at the origin; otherwise (backward "^", both anchors) the
  // first position from `from` towards `to` where the anchors hold.
  bool empty(const RefAlternative &a, long from, long to, long *start) const {
    // An empty match needs every item to be skippable.
    if (!restOptional(a, 0)) return false;
    long step = from <= to ? 1 : -1;
    if (step > 0 && a.endAnchor && !a.startAnchor) from = to;
    // The anchors are tested before the comparison with `to`, so `to` itself is tried, also when
    // the range is a single position.
    for (long p = from;; p += step) {
      if (startHolds(a, p) && endHolds(a, p)) {
        *start = p;
        return true;
      }
      if (p == to) return false;
    }
  }

  // Start positions led by a fitting character are all tried before the empty match. A starred 'x'
  // on "abx" therefore matches at 2 with length 1, not emptily at 0. `last` must be below `n`,
  // since text[s] is read; `emptyLast` may equal `n`.
  bool forward(const RefAlternative &a, long first, long last, long emptyLast, long *start, long *length) {
    for (long s = first; s <= last; s++) {
      if (!follows(a, 0, text[s]) || !startHolds(a, s)) continue;
      long end = run(a, s, 0);
      if (end >= 0) {
        *start = s;
        *length = end - s;
        return true;
      }
    }
    *length = 0;
    return empty(a, first, emptyLast, start);
  }

  // Only the start positions go backward; run still reads forward from each. A starred 'a' on
  // "baa" gives start 2 and length 1, not the longer run from 1.
  bool backward(const RefAlternative &a, long *start, long *length) {
    for (long s = n - 1; s >= 0; s--) {
      if (!follows(a, 0, text[s]) || !startHolds(a, s)) continue;
      long end = run(a, s, 0);
      if (end >= 0) {
        *start = s;
        *length = end - s;
        return true;
      }
    }
    *length = 0;
    return empty(a, n, 0, start);
  }

  // The search as the engine does it; start -1 when nothing matched.
  void search(const std::vector<RefAlternative> &alternatives, bool back, long *start, long *length) {
    *start = -1;
    *length = -1;
    // Forward the lowest start wins and backward the highest; at equal starts the longer match
    // does.
    auto keep = [&](long s, long l) {
      bool better = *start < 0 || (back ? s > *start : s < *start) || (s == *start && l > *length);
      if (better) {
        *start = s;
        *length = l;
      }
    };
    long s = 0, l = 0;
    if (back) {
      for (const RefAlternative &a : alternatives)
        if (backward(a, &s, &l)) keep(s, l);
      return;
    }
    // A single alternative is searched over the whole text, several line by line, and the answers
    // can differ. With newline as the line end, a starred 'x' alone on "ab\nx" matches at 3;
    // beside a second alternative 'z' it matches emptily at 0, in the first line.
    if (alternatives.size() == 1) {
      if (forward(alternatives[0], 0, n - 1, n, &s, &l)) keep(s, l);
      return;
    }
    for (long lineStart = 0;;) {
      long lineEnd = -1;
      for (long p = lineStart; p < n && endOfLine >= 0; p++)
        if (isEnd(text[p])) {
          lineEnd = p;
          break;
        }
      for (const RefAlternative &a : alternatives)
        if (forward(a, lineStart, lineEnd >= 0 ? lineEnd : n - 1, lineEnd >= 0 ? lineEnd : n, &s, &l)) keep(s, l);
      if (*start >= 0 || lineEnd < 0) return;
      // After a final end-of-line character this equals `n`: no character is left to scan and just
      // an empty match at `n` remains possible.
      lineStart = lineEnd + 1;
    }
  }
};

// ---- the checks -------------------------------------------------------------------------

void searchBoth(vregexp *re, const std::string &text, bool caseSensitive, int endOfLine) {
  long n = static_cast<long>(text.size());
  // Exact-size copies, so that a read outside the range is caught.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[text.size() ? text.size() : 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  const char *begin = reinterpret_cast<const char *>(copy.get());
  size_t programLength = re->programLength;
  const unsigned char *program = re->program;

  for (int back = 0; back < 2; back++) {
    vregexpSetDirection(re, back);
    long length = 0;
    // A backward search starts from the end of the text, with the same length `n`.
    const char *origin = back ? begin + n : begin;
    const char *found = vregexpSearch(re, origin, n, &length);
    long start = -1;
    if (found) {
      // `found` may equal the end of the text, where an empty match can lie.
      check(found >= begin && found <= begin + n);
      check(length >= 0 && found + length <= begin + n);
      start = found - begin;
      for (int r = 0; r < vregexpREGISTER_COUNT; r++) {
        const char *captured = vregexpGetRegister(re, r);
        if (captured) check(std::strlen(captured) <= 255);
      }
    } else {
      check(length == -1);
      // A failed search must also leave no register from the search in the other direction.
      for (int r = 0; r < vregexpREGISTER_COUNT; r++) check(vregexpGetRegister(re, r) == nullptr);
    }
    // A pattern without alternatives matches emptily at the origin, and its program is not
    // decoded.
    if (re->alternativeCount == 0) {
      check(found == origin && length == 0);
      continue;
    }
    // Built anew for each direction, which gives each the full budget.
    Reference reference{copy.get(), n, caseSensitive, endOfLine};
    std::vector<RefAlternative> alternatives = reference.decode(program);
    check(programLength > 0 && static_cast<int>(alternatives.size()) == re->alternativeCount);
    long wantStart = 0, wantLength = 0;
    reference.search(alternatives, back, &wantStart, &wantLength);
    if (reference.exhausted) continue;
    // Both sides use -1 for start and length when nothing matched, so these checks also compare
    // failures.
    check(start == wantStart);
    check(length == wantLength);
  }
}

// Finds the first and last occurrence by trying each position; overlaps count, so "aa" in "aaa"
// gives 0 and 1. An empty needle fits everywhere, giving 0 and `n`.
void literalBoth(const std::string &needle, const std::string &text, bool caseSensitive) {
  long n = static_cast<long>(text.size());
  long m = static_cast<long>(needle.size());
  std::unique_ptr<char[]> copy(new char[text.size() ? text.size() : 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  auto same = [&](long at) {
    for (long k = 0; k < m; k++) {
      unsigned char a = static_cast<unsigned char>(text[at + k]), b = static_cast<unsigned char>(needle[k]);
      if (caseSensitive ? a != b : lower(a) != lower(b)) return false;
    }
    return true;
  };
  long first = -1, last = -1;
  for (long at = 0; at + m <= n; at++)
    if (same(at)) {
      if (first < 0) first = at;
      last = at;
    }
  const char *forward = vregexpSearchLiteral(needle.c_str(), copy.get(), n, caseSensitive, 0);
  check((forward ? forward - copy.get() : -1) == first);
  const char *backward = vregexpSearchLiteral(needle.c_str(), copy.get() + n, n, caseSensitive, 1);
  check((backward ? backward - copy.get() : -1) == last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  bool caseSensitive = data[0] & 1;
  // -1 means no end-of-line character; 'a' lets the line end coincide with a letter that patterns
  // and texts can hold.
  static const int endsOfLine[] = {10, 13, -1, 'a'};
  int endOfLine = endsOfLine[(data[0] >> 1) & 3];
  size_t patternLength = data[1] % 40;
  // With 5 input bytes and a length byte of 50, 50 % 40 asks for 10 but 3 remain, so the pattern
  // takes those and the text is empty.
  if (patternLength > size - 2) patternLength = size - 2;
  std::string pattern(reinterpret_cast<const char *>(data + 2), patternLength);
  std::string text(reinterpret_cast<const char *>(data + 2 + patternLength), size - 2 - patternLength);
  // Bounds the recursion of the reference matcher, which goes one call deeper for each character
  // taken.
  if (text.size() > 512) text.resize(512);

  // Stays null when the pattern is refused; the literal search below still runs.
  vregexp *re = nullptr;
  vexWITH_HANDLING {
    re = vregexpCreate(vscribeSized(pattern.data(), pattern.size()));
  } vexON_EXCEPTION {
    // Only syntax errors may stop a pattern.
    if (vexGetCurrentException()->exClass != &vexArgClass) std::abort();
    vexDISCARD();
  } vexEND_HANDLING;

  vexWITH_HANDLING {
    if (re) {
      vregexpSetCaseSensitive(re, caseSensitive);
      vregexpSetEndOfLineChar(re, endOfLine);
      searchBoth(re, text, caseSensitive, endOfLine);
      vregexpDestroy(re);
    }
    std::string needle = pattern.substr(0, pattern.find('\0'));
    literalBoth(needle, text, caseSensitive);
  } vexON_EXCEPTION {
    std::abort();  // nothing above may raise
  } vexEND_HANDLING;
  return 0;
}
