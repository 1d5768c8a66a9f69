// A model on std::string of the edit commands that rewrite lines and
// letters: Shift and Align, the four case changes, and what Sort Lines must
// give. Texts use "\n" as their line end; positions are byte offsets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "view/textview/vtextviewedit.h"

namespace texteditmodel {

// Windows-1252 letter pairs: ASCII, 0xC0-0xDE (but 0xD7) with 0xE0-0xFE,
// and 0x8A/0x9A, 0x8C/0x9C, 0x9F/0xFF.
inline int upper(int c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0x9A || c == 0x9C) return c - 16;
  if (c == 0xFF) return 0x9F;
  return c;
}
inline int lower(int c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x8A || c == 0x8C) return c + 16;
  if (c == 0x9F) return 0xFF;
  return c;
}
// Letters and digits of the 8-bit Windows set, as a text defines its word
// characters.
inline bool wordChar(int c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case 0x83: case 0x8A: case 0x8C: case 0x9A: case 0x9C: case 0x9F: case 0xB2: case 0xB3: case 0xB9: return true;
    default: break;
  }
  return (c >= 0xBC && c <= 0xBE) || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

struct Lines {
  std::vector<std::string> lines;  // without line ends; the last has none
};

inline Lines split(const std::string &s) {
  Lines out;
  size_t at = 0;
  for (;;) {
    size_t end = s.find('\n', at);
    if (end == std::string::npos) {
      out.lines.push_back(s.substr(at));
      return out;
    }
    out.lines.push_back(s.substr(at, end - at));
    at = end + 1;
  }
}

inline std::string join(const std::vector<std::string> &lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  return out;
}

// The lines (0-based, inclusive) a selection's edits cover: an end just
// after a line end does not count the next line.
inline std::pair<size_t, size_t> block(const std::string &s, size_t start, size_t end) {
  auto lineOf = [&](size_t p) { return static_cast<size_t>(std::count(s.begin(), s.begin() + p, '\n')); };
  size_t first = lineOf(start), last = lineOf(end);
  if (last > first && s[end - 1] == '\n') --last;
  return {first, last};
}

// Shift by `amount` blanks (never below none), or, with `align`, every line
// of the block indented as its first.
inline std::string shiftModel(const std::string &s, size_t start, size_t end, int amount, bool align) {
  Lines l = split(s);
  auto [first, last] = block(s, start, end);
  size_t firstBlanks = 0;
  for (size_t i = first; i <= last; ++i) {
    std::string &line = l.lines[i];
    size_t blanks = line.find_first_not_of(' ');
    if (blanks == std::string::npos) blanks = line.size();
    if (i == first) firstBlanks = blanks;
    size_t want = align ? firstBlanks : static_cast<size_t>(std::max<long>(0, static_cast<long>(blanks) + amount));
    line = std::string(want, ' ') + line.substr(blanks);
  }
  return join(l.lines);
}

// The case command (53-56) over the range; a word starts anew on each line.
inline std::string caseModel(std::string s, size_t start, size_t end, int command) {
  bool inWord = false;
  for (size_t i = start; i < end; ++i) {
    int c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      inWord = false;
      continue;
    }
    int out = c;
    switch (command) {
      case vtextviewSELECT_UPPER_CASE: out = upper(c); break;
      case vtextviewSELECT_LOWER_CASE: out = lower(c); break;
      case vtextviewSELECT_CAPITALIZE: out = wordChar(c) ? (inWord ? lower(c) : upper(c)) : c; inWord = wordChar(c); break;
      case vtextviewSELECT_TOGGLE_CASE: out = upper(c) != c ? upper(c) : lower(c); break;
    }
    s[i] = static_cast<char>(out);
  }
  return s;
}

// A line of the block as sorting sees it: its characters and line end, and
// the length compared (without an end the last line has not got).
inline int compareLines(const std::string &a, size_t aLength, const std::string &b, size_t bLength) {
  return std::memcmp(a.data(), b.data(), std::min(aLength, bLength));
}

// What Sort Lines over the selection start..end of `before` must give:
// the block's lines come back all of them, in an order the comparison
// allows; the lines around the block stay; the text keeps its length and
// whether it ends with a line end. Empty when `after` is such a text, else
// what is wrong with it.
inline std::string sortFault(const std::string &before, size_t start, size_t end, const std::string &after) {
  Lines was = split(before), now = split(after);
  auto [first, last] = block(before, start, end);
  if (now.lines.size() != was.lines.size()) return "the line count changed";
  if (after.size() != before.size()) return "the length changed";
  for (size_t i = 0; i < was.lines.size(); ++i)
    if ((i < first || i > last) && now.lines[i] != was.lines[i]) return "line " + std::to_string(i) + " outside the block changed";
  std::vector<std::string> a(was.lines.begin() + first, was.lines.begin() + last + 1);
  std::vector<std::string> b(now.lines.begin() + first, now.lines.begin() + last + 1);
  const std::vector<std::string> sortedNow = b;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b) return "the block holds other lines";
  // The unterminated last line compares without a line end.
  const bool unterminated = last + 1 == was.lines.size();
  const std::string &lastWas = was.lines.back();
  auto measured = [&](const std::string &line) {
    return std::make_pair(line + "\n", unterminated && line == lastWas ? line.size() : line.size() + 1);
  };
  for (size_t i = 1; i < sortedNow.size(); ++i) {
    auto [p, pl] = measured(sortedNow[i - 1]);
    auto [q, ql] = measured(sortedNow[i]);
    if (compareLines(p, pl, q, ql) > 0) return "\"" + sortedNow[i - 1] + "\" before \"" + sortedNow[i] + "\"";
  }
  return "";
}

}  // namespace texteditmodel
