// Sort Lines, Shift, Align and the case changes against a model on
// std::string, over random texts and selections from a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "view/tests/textedit/textedit_support.h"

namespace texteditest {
namespace {

// ---- the model -------------------------------------------------------------------------------------

// Windows-1252 letter pairs: ASCII, 0xC0-0xDE (but 0xD7) with 0xE0-0xFE,
// and 0x8A/0x9A, 0x8C/0x9C, 0x9F/0xFF.
int upper(int c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0x9A || c == 0x9C) return c - 16;
  if (c == 0xFF) return 0x9F;
  return c;
}
int lower(int c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x8A || c == 0x8C) return c + 16;
  if (c == 0x9F) return 0xFF;
  return c;
}
bool wordChar(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0x8A || c == 0x9A ||
         c == 0x9F || c == 0xFF || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

struct Lines {
  std::vector<std::string> lines;  // without line ends; the last has none
};

Lines split(const std::string &s) {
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

std::string join(const std::vector<std::string> &lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  return out;
}

// The lines (0-based, inclusive) a selection's edits cover: an end just
// after a line end does not count the next line.
std::pair<size_t, size_t> block(const std::string &s, size_t start, size_t end) {
  auto lineOf = [&](size_t p) { return static_cast<size_t>(std::count(s.begin(), s.begin() + p, '\n')); };
  size_t first = lineOf(start), last = lineOf(end);
  if (last > first && s[end - 1] == '\n') --last;
  return {first, last};
}

std::string shiftModel(const std::string &s, size_t start, size_t end, int amount, bool align) {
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

std::string caseModel(std::string s, size_t start, size_t end, int command) {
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
int compareLines(const std::string &a, size_t aLength, const std::string &b, size_t bLength) {
  return std::memcmp(a.data(), b.data(), std::min(aLength, bLength));
}

// ---- random texts ------------------------------------------------------------------------------------

const char kAlphabet[] = "abcXYZ09 .-\xe9\xc9\x8a\x9a\xff\x9f\xdf\xd7\xf7";

std::string randomText(std::mt19937 &random) {
  std::uniform_int_distribution<int> lines(1, 8), length(0, 6), pick(0, sizeof kAlphabet - 2), blanks(0, 5);
  std::vector<std::string> made;
  int n = lines(random);
  for (int i = 0; i < n; ++i) {
    std::string line(static_cast<size_t>(blanks(random) % 3 == 0 ? blanks(random) : 0), ' ');
    int count = length(random);
    // Some lines repeat the start of an earlier one, to make prefixes.
    if (!made.empty() && random() % 3 == 0) line = made[random() % made.size()].substr(0, static_cast<size_t>(count));
    else
      for (int k = 0; k < count; ++k) line += kAlphabet[pick(random)];
    made.push_back(line);
  }
  std::string all = join(made);
  if (random() % 4 == 0) all += '\n';
  return all;
}

class TextEditModel : public TextEditTest {
 protected:
  struct Case {
    std::string text;
    int32_t start, end;
  };
  Case next() {
    Case c;
    c.text = randomText(random);
    std::uniform_int_distribution<int32_t> at(0, static_cast<int32_t>(c.text.size()));
    c.start = at(random);
    c.end = at(random);
    if (c.start > c.end) std::swap(c.start, c.end);
    return c;
  }
  vtextview *over(const Case &c) {
    std::string m = c.text;
    m.insert(static_cast<size_t>(c.end), "]");
    m.insert(static_cast<size_t>(c.start), "[");
    // The alphabet holds no marks, so the marked text reads back exactly.
    return editing(m);
  }
  std::mt19937 random{20261215};
  static constexpr int kRounds = 300;
};

TEST_F(TextEditModel, ShiftAndAlign) {
  for (int round = 0; round < kRounds; ++round) {
    Case c = next();
    int kind = static_cast<int>(random() % 5);
    const char *commands[] = {"Shift Left", "Shift Right", "Shift Left 1", "Shift Right 1", "Align"};
    const int amounts[] = {-4, 4, -1, 1, 0};
    SCOPED_TRACE(std::string(commands[kind]) + " on \"" + c.text + "\" " + std::to_string(c.start) + ".." +
                 std::to_string(c.end));
    vtextview *v = over(c);
    ASSERT_EQ(issue(v, commands[kind]), 1);
    EXPECT_EQ(plain(v), shiftModel(c.text, static_cast<size_t>(c.start), static_cast<size_t>(c.end), amounts[kind],
                                   kind == 4));
    vtextviewDestroy(v);
    views.clear();
  }
}

TEST_F(TextEditModel, CaseChanges) {
  const int commands[] = {vtextviewSELECT_UPPER_CASE, vtextviewSELECT_LOWER_CASE, vtextviewSELECT_CAPITALIZE,
                          vtextviewSELECT_TOGGLE_CASE};
  for (int round = 0; round < kRounds; ++round) {
    Case c = next();
    int command = commands[random() % 4];
    SCOPED_TRACE(std::to_string(command) + " on \"" + c.text + "\" " + std::to_string(c.start) + ".." +
                 std::to_string(c.end));
    vtextview *v = over(c);
    ASSERT_EQ(issueSelector(v, command), 1);
    EXPECT_EQ(plain(v), caseModel(c.text, static_cast<size_t>(c.start), static_cast<size_t>(c.end), command));
    EXPECT_EQ(v->selection->start, c.start);
    EXPECT_EQ(v->selection->end, c.end);
    vtextviewDestroy(v);
    views.clear();
  }
}

// The block's lines come back all of them, in an order the comparison
// allows; the lines around the block stay; the text keeps its length and
// whether it ends with a line end.
TEST_F(TextEditModel, SortLines) {
  for (int round = 0; round < kRounds; ++round) {
    Case c = next();
    SCOPED_TRACE("\"" + c.text + "\" " + std::to_string(c.start) + ".." + std::to_string(c.end));
    vtextview *v = over(c);
    ASSERT_EQ(issue(v, "Sort Lines"), 1);
    std::string after = plain(v);
    Lines before = split(c.text), sorted = split(after);
    auto [first, last] = block(c.text, static_cast<size_t>(c.start), static_cast<size_t>(c.end));
    ASSERT_EQ(sorted.lines.size(), before.lines.size());
    EXPECT_EQ(after.size(), c.text.size());
    for (size_t i = 0; i < before.lines.size(); ++i) {
      if (i < first || i > last) {
        EXPECT_EQ(sorted.lines[i], before.lines[i]) << "line " << i;
      }
    }
    std::vector<std::string> was(before.lines.begin() + first, before.lines.begin() + last + 1);
    std::vector<std::string> now(sorted.lines.begin() + first, sorted.lines.begin() + last + 1);
    std::vector<std::string> a = was, b = now;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "the same lines";
    // The unterminated last line compares without a line end.
    const bool unterminated = last + 1 == before.lines.size();
    const std::string &lastWas = before.lines.back();
    auto measured = [&](const std::string &line) {
      return std::make_pair(line + "\n", unterminated && line == lastWas ? line.size() : line.size() + 1);
    };
    for (size_t i = 1; i < now.size(); ++i) {
      auto [p, pl] = measured(now[i - 1]);
      auto [q, ql] = measured(now[i]);
      EXPECT_LE(compareLines(p, pl, q, ql), 0) << "\"" << now[i - 1] << "\" before \"" << now[i] << "\"";
    }
    vtextviewDestroy(v);
    views.clear();
  }
}

}  // namespace
}  // namespace texteditest
