// Regular expressions: the compiled program, syntax errors, a table of
// searches in both directions (anchors, sets, repetition, groups, several
// alternatives, case and end-of-line settings), registers, the literal
// search, copies, and the stored form through both resource formats.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resource/objects/vobject.h"
#include "resource/objects/vregexp.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

using restest::N;

// Ties a vregexp to a scope: the destructor releases it on each way out, including the early
// return of a failed ASSERT. Tests reach the object itself through re.
struct Regexp {
  vregexp *re;
  // The pattern goes in with its length, so the std::string needs no terminator scan and may be
  // tens of thousands of characters long, as in the alternatives test.
  explicit Regexp(const std::string &pattern) : re(vregexpCreate(vscribeSized(pattern.data(), pattern.size()))) {}
  ~Regexp() { vregexpDestroy(re); }
};

// Copies just the programLength bytes in use, not the whole programCapacity. The two pointers
// cannot turn into unsigned char, so the braces select the vector's range constructor and not a
// two-element list.
std::vector<unsigned char> programOf(const vregexp *re) {
  return {re->program, re->program + re->programLength};
}

// ---- compiling --------------------------------------------------------------------------

TEST(VregexpCompile, ProgramsOfPatterns) {
  struct Case {
    const char *pattern;
    // An empty pattern counts no alternative at all, but an empty part beside a bar does count:
    // "a|^b|" has 3, the last of them empty.
    int alternatives;
    // The rows fix the layout byte by byte. A plus stores its item twice, with the star's code
    // after the second: "ab*c" holds 11, 'b', 6 where "b+" holds 11, 'b', 11, 'b', 6, and "[ab]+"
    // doubles the whole set. A group opens with 3 and ten plus its register and closes with 3 and
    // the register, so "(ab)@1c" has 3, 11 before its characters and 3, 1 after them. The register
    // digit follows the group in the pattern, so the opening byte is known only once the group has
    // closed.
    std::vector<unsigned char> program;
  } cases[] = {
      {"", 0, {10}},
      {"a", 1, {17, 11, 'a', 2, 10}},
      {"^a$", 1, {16, 11, 'a', 2, 10}},
      {"$", 1, {13, 2, 10}},
      {"ab*c", 1, {17, 11, 'a', 11, 'b', 6, 11, 'c', 2, 10}},
      {"b+", 1, {17, 11, 'b', 11, 'b', 6, 2, 10}},
      {"x?.", 1, {17, 11, 'x', 7, 15, 2, 10}},
      {"[^a-c\\n]?", 1, {17, 5, 1, 'a', 'c', 11, 10, 8, 7, 2, 10}},
      {"[ab]+", 1, {17, 4, 11, 'a', 11, 'b', 8, 4, 11, 'a', 11, 'b', 8, 6, 2, 10}},
      {"(ab)@1c", 1, {17, 3, 11, 11, 'a', 11, 'b', 3, 1, 11, 'c', 2, 10}},
      {"((a)@2)@0", 1, {17, 3, 10, 3, 12, 11, 'a', 3, 2, 3, 0, 2, 10}},
      {"a|^b|", 3, {17, 11, 'a', 2, 9, 12, 11, 'b', 2, 9, 17, 2, 10}},
      // Quantifiers that follow no character item, and a "^" inside, are
      // ordinary characters.
      {"*a", 1, {17, 11, '*', 11, 'a', 2, 10}},
      {"a**", 1, {17, 11, 'a', 6, 11, '*', 2, 10}},
      {"(a)@1?", 1, {17, 3, 11, 11, 'a', 3, 1, 11, '?', 2, 10}},
      {"x^", 1, {17, 11, 'x', 11, '^', 2, 10}},
      {"\\.\\t\\r\\\\", 1, {17, 11, '.', 11, 9, 11, 13, 11, '\\', 2, 10}},
      {"[]", 1, {17, 4, 8, 2, 10}},
  };
  for (const Case &c : cases) {
    Regexp r(c.pattern);
    EXPECT_EQ(r.re->alternativeCount, c.alternatives) << c.pattern;
    // Comparing whole vectors checks the length too, so a stray byte after the end codes also
    // fails the row.
    EXPECT_EQ(programOf(r.re), c.program) << c.pattern;
  }
}

TEST(VregexpCompile, ProgramGrowsInStepsOfTwentyFour) {
  Regexp r("");
  // Even the one-byte program of an empty pattern gets a full step of 24.
  EXPECT_EQ(r.re->programCapacity, 24u);
  vregexpSetPattern(r.re, vscribeLiteral("abcdefghijklm"));  // anchor, 13 literals, end codes
  // One anchor byte, 13 literals of two bytes each and two end codes make 1 + 26 + 2 = 29, which
  // is past 24 and so needs a second step.
  EXPECT_EQ(r.re->programLength, 29u);
  EXPECT_EQ(r.re->programCapacity, 48u);
}

// The alternative count is 16 bits wide.
TEST(VregexpCompile, AtMost32767Alternatives) {
  // Bars separate alternatives, so 32766 of them give 32767, the largest count a signed 16-bit
  // field can hold.
  std::string pattern(INT16_MAX - 1, '|');  // empty alternatives
  Regexp r(pattern);
  EXPECT_EQ(r.re->alternativeCount, INT16_MAX);
  pattern += "|";
  // One more bar would make 32768 alternatives. The pattern is refused, and the count does not
  // wrap to a negative number.
  EXPECT_EQ(raised([&] { vregexpSetPattern(r.re, vscribeSized(pattern.data(), pattern.size())); }), &vexArgClass);
  // After the refused pattern the regexp has no usable program, so even a search of an empty text
  // raises.
  EXPECT_EQ(raised([&] { vregexpSearch(r.re, "", 0, nullptr); }), &vexArgClass);
}

// Each bad pattern is tried on both paths, creation and replacement. A failed replacement must not
// leave the old program in force, and a later good pattern must bring the same object back to
// work.
TEST(VregexpCompile, SyntaxErrorsRaiseArgAndLeaveTheRegexpUnusable) {
  // The list covers unclosed sets and groups, a group without its "@" and digit, a closing
  // parenthesis with no opening one, "$" before the end of an alternative, a bar inside a group,
  // and a backslash or range with nothing to complete it.
  const char *bad[] = {"[abc", "(ab)c", "(ab)@", "(ab)@x", "ab)", "a$b", "a\\", "(a", "(a|b)@1", "(a$)@1",
                       "[a-", "[a\\", "x|y)", "[a-]"};
  for (const char *pattern : bad) {
    // The destroy call runs only if creation wrongly succeeds, so a failing expectation does not
    // also leak the object.
    EXPECT_EQ(raised([&] { vregexpDestroy(vregexpCreate(vscribeLiteral(pattern))); }), &vexArgClass) << pattern;
    Regexp r("ok");
    EXPECT_EQ(raised([&] { vregexpSetPattern(r.re, vscribeLiteral(pattern)); }), &vexArgClass) << pattern;
    // The new text is kept although it did not compile, so pattern alone does not tell whether the
    // regexp can search.
    EXPECT_STREQ(r.re->pattern, pattern);
    // The text "ok" would match the earlier pattern "ok". Raising here shows that the earlier
    // program is not used as a fallback.
    EXPECT_EQ(raised([&] { vregexpSearch(r.re, "ok", 2, nullptr); }), &vexArgClass) << pattern;
    vregexpSetPattern(r.re, vscribeLiteral("k"));
    long length = 0;
    EXPECT_STREQ(vregexpSearch(r.re, "ok", 2, &length), "k");
    EXPECT_EQ(length, 1);
  }
}

// ---- searching --------------------------------------------------------------------------

struct SearchCase {
  const char *pattern;
  std::string text;
  bool backward;
  // Offset from the beginning of the text in both directions, not from the origin of a backward
  // search.
  long start;  // -1: no match
  // Also -1 when nothing matches, whereas an empty match has length 0 and a real start.
  long length;
  bool caseSensitive = false;
  // Character code that ends a line. With -1 no character of the text does, so "a.b" matches
  // across the newline of "a\nb".
  int endOfLine = 10;
};

// Forward searches run over the whole text; backward searches start at
// the text's end.
void runSearch(const SearchCase &c, vregexp *re, long *start, long *length) {
  // All three settings are written on each call, so the outcome does not depend on what the regexp
  // held before. They are changed after compiling, which means the compiled program must not have
  // them built in.
  vregexpSetDirection(re, c.backward);
  vregexpSetCaseSensitive(re, c.caseSensitive);
  vregexpSetEndOfLineChar(re, c.endOfLine);
  // An exact-size copy: reading outside the range is caught.
  std::unique_ptr<char[]> text(new char[c.text.size() + 1]);
  std::memcpy(text.get(), c.text.data(), c.text.size());
  // The origin of a backward search points one past the last candidate character, and the length
  // counts back from there. Forward, the origin is the first character.
  const char *origin = c.backward ? text.get() + c.text.size() : text.get();
  const char *found = vregexpSearch(re, origin, static_cast<long>(c.text.size()), length);
  *start = found ? found - text.get() : -1;
}

// Each row compiles its own regexp and checks both start and length, since a match in the right
// place can still have stopped too early or run too far.
TEST(VregexpSearch, TableOfPatternsAndTexts) {
  // Some rows fix choices that are easy to upset. Backward, "x*" in "axb" gives the "x" at 1 and
  // not the empty match at 3, which is the answer only when no "x" exists, as in "abc". "a|bc" in
  // "xbcza" gives "bc" at 1 forward but "a" at 4 backward. Case folding is not a fixed bit flip:
  // bytes 0xC9 and 0xE9 match, while 0xD7 and 0xF7, the same distance apart, do not.
  const SearchCase cases[] = {
      // repetition
      {"ab*c", "ac", false, 0, 2},
      {"ab*c", "abc", false, 0, 3},
      {"ab*c", "xabbbc", false, 1, 5},
      {"ab+c", "ac", false, -1, -1},
      {"ab+c", "abbc", false, 0, 4},
      {"a?b", "b", false, 0, 1},
      {"a?b", "xab", false, 1, 2},
      {"a*b*c", "xxc", false, 2, 1},
      {"x*", "abc", false, 0, 0},
      {"", "abc", false, 0, 0},
      {"", "abc", true, 3, 0},
      {"a.*b", "axbyb", false, 0, 5},
      {"a.*b", "axb\nyb", false, 0, 3},
      {"a[xy]*y", "axyxyxz", false, 0, 5},
      {"a?a?a?aaa", "aaa", false, 0, 3},
      // a run of optional items is passed as a whole, and gives characters
      // back to what follows it
      {"a?b?c", "xc", false, 1, 1},
      {"a*b?a", "aa", false, 0, 2},
      // alternatives: leftmost, then longest
      {"a|bc", "xbcza", false, 1, 2},
      {"a|bc", "xbcza", true, 4, 1},
      {"ab|abcd", "xabcd", false, 1, 4},
      {"abcd|ab", "xabcd", false, 1, 4},
      {"q|z", "a\nz", false, 2, 1},
      {"q|z", "a\nb", false, -1, -1},
      {"^$|q", "a\n\nb", false, 2, 0},
      // anchors
      {"^b", "a\nb", false, 2, 1},
      {"a$", "a\nb", false, 0, 1},
      {"^a", "ba", false, -1, -1},
      {"a$", "ab", false, -1, -1},
      {"^a$", "b\na\nc", false, 2, 1},
      {"^a$", "b\na\nc", true, 2, 1},
      {"x*$", "ab", false, 2, 0},
      // the empty match: forward at the range start, or at the range end
      // when anchored only by "$" (the end of the line among several
      // alternatives); an empty line is found wherever it is
      {"x*$", "ab\ncd", false, 5, 0},
      {"q|x*$", "ab\ncd", false, 2, 0},
      {"^x*", "ab\ncd", false, 0, 0},
      {"x*$", "ab\ncd", true, 5, 0},
      {"^$", "a\n\nb", false, 2, 0},
      {"^$", "a\n\nb\n\nc", true, 5, 0},
      {"^$", "a\nb", false, -1, -1},
      {"^$", "", false, 0, 0},
      {"^x*", "ab\ncd", true, 3, 0},
      {"^b", "ab", false, -1, -1},
      // sets and case
      {"[a-c]", "B", false, 0, 1},
      {"[a-c]", "B", false, -1, -1, true},
      {"[A-C]", "b", false, 0, 1},
      {"[^a-c]", "ABd", false, 2, 1},
      {"[^a]+", "aab\ncd", false, 2, 1},
      {"[^a]", "\n", false, -1, -1},
      {"\xc9t\xc9", "\xe9T\xe9", false, 0, 3},
      {"\xd7", "\xf7", false, -1, -1},
      {"\x8e", "\x9e", false, 0, 1},
      {"ABC", "xabc", false, 1, 3},
      {"ABC", "xabc", false, -1, -1, true},
      // the end-of-line character
      {"a.b", "a\nb", false, -1, -1},
      {"a.b", "a\nb", false, 0, 3, false, -1},
      {"a\\nb", "a\nb", false, 0, 3},
      {"^b", "a\rb", false, 2, 1, false, 13},
      {"a$", "a\rb", false, 0, 1, false, 13},
      // backward: the highest start, never past the origin
      {"ab", "abxab", true, 3, 2},
      {"x*", "axb", true, 1, 1},
      {"x*", "abc", true, 3, 0},
      {"b+", "abbb", true, 3, 1},
      {"a.*", "xaya", true, 3, 1},
      {"[0-9]+", "12 345", true, 5, 1},
  };
  for (const SearchCase &c : cases) {
    Regexp r(c.pattern);
    long start = 0, length = 0;
    runSearch(c, r.re, &start, &length);
    EXPECT_EQ(start, c.start) << "\"" << c.pattern << "\" in \"" << c.text << "\"" << (c.backward ? " backward" : "");
    EXPECT_EQ(length, c.length) << "\"" << c.pattern << "\" in \"" << c.text << "\"";
  }
}

// The origin limits the end of a match as well as its start.
TEST(VregexpSearch, BackwardMatchesStopAtTheOrigin) {
  Regexp r("abc");
  vregexpSetDirection(r.re, 1);
  const char *text = "abcabc";
  long length = 0;
  // The range is "abcab". The "abc" at offset 3 would need the character at the origin itself, so
  // the search falls back to the one at 0.
  EXPECT_EQ(vregexpSearch(r.re, text + 5, 5, &length), text);
  EXPECT_EQ(length, 3);
  // Only the two characters before the origin are candidates.
  EXPECT_EQ(vregexpSearch(r.re, text + 5, 2, &length), nullptr);
  // A miss writes -1 to the length, so a value left from an earlier match cannot be taken for a
  // new one.
  EXPECT_EQ(length, -1);
  // A length of -1 stands for zero-terminated text, which gives a backward search no lower bound,
  // so it is refused.
  EXPECT_EQ(raised([&] { vregexpSearch(r.re, text, -1, &length); }), &vexArgRangeClass);
}

TEST(VregexpSearch, ZeroTerminatedTextForward) {
  Regexp r("c+");
  long length = 0;
  const char *text = "abccd";
  // With -1 the text runs to its terminator: "c+" takes both characters at offsets 2 and 3 of
  // "abccd".
  EXPECT_EQ(vregexpSearch(r.re, text, -1, &length), text + 2);
  EXPECT_EQ(length, 2);
  // Only -1 has the special meaning; other negative lengths are out of range.
  EXPECT_EQ(raised([&] { vregexpSearch(r.re, text, -2, &length); }), &vexArgRangeClass);
  // A null text is refused even when the length is 0 and nothing would be read.
  EXPECT_EQ(raised([&] { vregexpSearch(r.re, nullptr, 0, &length); }), &vexArgNullClass);
}

TEST(VregexpRegisters, GroupsCaptureIntoTheirRegisters) {
  struct Case {
    const char *pattern;
    const char *text;
    // A list may be shorter than ten, and the registers beyond its end are expected null. An empty
    // string differs from null: "(x*)@0" captures "" because its group took part in the match,
    // while "(q)@5|z" on "z" leaves register 5 null because the other alternative matched.
    std::vector<const char *> registers;  // 0-9, null when empty
  } cases[] = {
      {"(ab)@1c", "xabc", {nullptr, "ab"}},
      {"(a*)@1b", "aab", {nullptr, "aa"}},
      {"(a.*)@3b", "axbyb", {nullptr, nullptr, nullptr, "axby"}},
      {"((a)@2b)@1", "ab", {nullptr, "ab", "a"}},
      {"(x*)@0", "abc", {""}},
      {"(a)@1|(b)@2", "b", {nullptr, nullptr, "b"}},
      {"(q)@5|z", "z", {}},
  };
  for (const Case &c : cases) {
    Regexp r(c.pattern);
    // ASSERT and not EXPECT, because the registers say nothing about the groups if the search
    // itself missed. The null last argument shows that a caller may leave out the length.
    ASSERT_NE(vregexpSearch(r.re, c.text, -1, nullptr), nullptr) << c.pattern;
    for (int n = 0; n < vregexpREGISTER_COUNT; n++) {
      // The size check comes first, so a short list is not read past its end.
      const char *want = n < static_cast<int>(c.registers.size()) ? c.registers[n] : nullptr;
      const char *got = vregexpGetRegister(r.re, n);
      if (want)
        EXPECT_STREQ(got, want) << c.pattern << " register " << n;
      else
        EXPECT_EQ(got, nullptr) << c.pattern << " register " << n;
    }
  }
  Regexp r("(a)@1");
  // Registers are numbered 0 to 9, so 10 is the first number refused.
  EXPECT_EQ(raised([&] { vregexpGetRegister(r.re, 10); }), &vexArgRangeClass);
}

// The limit applies to the stored capture only: the match still reports all 300 characters while
// register 4 holds the first 255.
TEST(VregexpRegisters, CapturesKeepAtMost255CharactersAndClearOnAMiss) {
  Regexp r("(a+)@4");
  std::string text(300, 'a');
  long length = 0;
  vregexpSearch(r.re, text.c_str(), -1, &length);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(std::string(vregexpGetRegister(r.re, 4)), std::string(255, 'a'));
  EXPECT_EQ(vregexpSearch(r.re, "bbb", -1, &length), nullptr);
  // A failed search wipes the registers, so a capture must be read before the next search on the
  // same regexp.
  EXPECT_EQ(vregexpGetRegister(r.re, 4), nullptr);
}

// Patterns that would take a naive backtracking matcher time exponential
// or cubic in the text's length finish at once.
TEST(VregexpSearch, PathologicalPatternsStayFast) {
  // None of the patterns can match a text made only of "a", so the search has to rule out every
  // start, which is the costly case. No time is measured: a matcher that tries each split of the
  // text would simply not finish in reasonable time.
  std::string text(20000, 'a');
  for (const char *pattern : {"a*a*a*a*a*a*b", ".*.*.*.*x", "(a*)@1(a*)@2(a*)@3c", "a*b|a*c|a*d"}) {
    Regexp r(pattern);
    EXPECT_EQ(vregexpSearch(r.re, text.data(), static_cast<long>(text.size()), nullptr), nullptr) << pattern;
    // The same compiled program serves both directions, so the backward run needs no new pattern.
    vregexpSetDirection(r.re, 1);
    EXPECT_EQ(vregexpSearch(r.re, text.data() + text.size(), static_cast<long>(text.size()), nullptr), nullptr)
        << pattern;
  }
}

// ---- literal search ------------------------------------------------------------------------

TEST(VregexpSearchLiteral, ForwardAndBackwardWithinTheRange) {
  // "aab" in "aaab" fails at 0 on its third character and must be tried again at 1, not after the
  // characters already compared; "baa" in "baaa" is its mirror image for the backward search. An
  // empty needle matches at the origin, which is 0 forward and 3 backward in "xyz".
  struct Case {
    const char *needle;
    std::string text;
    bool caseSensitive;
    bool backward;
    long expected;  // offset in the text, -1 none
  } cases[] = {
      {"abc", "xxabcxxabc", true, false, 2},  {"abc", "xxabcxxabc", true, true, 7},
      {"ABC", "xxabc", true, false, -1},      {"ABC", "xxabc", false, false, 2},
      {"ABC", "xxabc", false, true, 2},       {"abc", "ab", true, false, -1},
      {"abc", "ab", true, true, -1},          {"a", "a", true, true, 0},
      {"aab", "aaab", true, false, 1},        {"baa", "baaa", true, true, 0},
      {"", "xyz", true, false, 0},            {"", "xyz", true, true, 3},
      {"\xc9t\xc9", "\xe9T\xe9", false, false, 0},
      {"xyz", "abcdefgxyz", true, false, 7},  {"abc", "abcdefgxyz", true, true, 0},
  };
  for (const Case &c : cases) {
    // An exact-size buffer: any read outside the range is caught.
    std::unique_ptr<char[]> text(new char[c.text.size()]);
    std::memcpy(text.get(), c.text.data(), c.text.size());
    long n = static_cast<long>(c.text.size());
    const char *origin = c.backward ? text.get() + n : text.get();
    const char *found = vregexpSearchLiteral(c.needle, origin, n, c.caseSensitive, c.backward);
    EXPECT_EQ(found ? found - text.get() : -1, c.expected)
        << "\"" << c.needle << "\" in \"" << c.text << "\"" << (c.backward ? " backward" : "");
  }
  // A backward search sees only the characters before the origin.
  const char *text = "abcabc";
  // As with the regexp search, the "abc" at 3 reaches past the origin and does not count, so the
  // result is the one at 0.
  EXPECT_EQ(vregexpSearchLiteral("abc", text + 5, 5, 1, 1), text);
  // A range of one character is shorter than the needle, so there is no candidate.
  EXPECT_EQ(vregexpSearchLiteral("abc", text + 5, 1, 1, 1), nullptr);
  EXPECT_EQ(vregexpSearchLiteral("bc", text, -1, 1, 0), text + 1);
  // A length of -1 works only forward, where the terminator marks the end.
  EXPECT_EQ(raised([&] { vregexpSearchLiteral("bc", text + 6, -1, 1, 1); }), &vexArgRangeClass);
}

// Every length up to a few blocks of sixteen, the needle at every place
// among near misses (its first and last characters around it, so many
// starts are candidates that fail): the first match forward and the last
// backward, as a plain scan finds them, reading nothing outside the range.
TEST(VregexpSearchLiteral, EqualsAScanAtEveryLengthAndPlace) {
  // The first three needles fit in one block of sixteen; the last has twenty characters and
  // cannot. Together with the lengths and places below they make 40896 searches.
  for (const std::string &needle : std::vector<std::string>{"ab", "abb", "aXYZb", std::string(19, 'a') + "b"}) {
    for (size_t n = 0; n <= 70; ++n) {
      for (size_t at = 0; at <= n; ++at) {
        std::string hay(n, 'b');
        // An "a" at every third place gives "abbabb...", so "ab" and "abb" also occur outside the
        // planted spot. That is why the expected offset comes from std::string and not from at.
        for (size_t i = 0; i < n; i += 3) hay[i] = 'a';
        // The needle replaces as many characters as it has, so the text stays n long. Where it
        // would not fit, the background is searched as it is, which gives "aXYZb" its misses.
        if (at + needle.size() <= n) hay.replace(at, needle.size(), needle);
        // For n of 0 this is still a valid pointer that is not null, so the empty range is
        // searched like the others.
        std::unique_ptr<char[]> text(new char[n]);
        std::memcpy(text.get(), hay.data(), n);
        const long length = static_cast<long>(n);
        for (int backward : {0, 1}) {
          for (int caseSensitive : {1, 0}) {
            std::string folded = needle;
            // The capital makes this pass depend on folding, as the text holds only small "a". No
            // other character has its opposite case in the text, so folding adds no matches and
            // the plain find stays a valid reference.
            if (!caseSensitive) folded[0] = 'A';
            const size_t expected = backward ? hay.rfind(needle) : hay.find(needle);
            const char *origin = backward ? text.get() + n : text.get();
            const char *found = vregexpSearchLiteral(folded.c_str(), origin, length, caseSensitive, backward);
            // A miss is mapped to npos, the value find and rfind return for it.
            ASSERT_EQ(found ? static_cast<size_t>(found - text.get()) : std::string::npos, expected)
                << needle << " in " << hay << (backward ? " backward" : "") << (caseSensitive ? "" : " folded");
          }
        }
      }
    }
  }
}

// ---- the object ----------------------------------------------------------------------------

TEST(VregexpObject, DefaultsAndCopies) {
  Regexp r("(b+)@1");
  EXPECT_EQ(r.re->direction, 0);
  EXPECT_EQ(r.re->caseSensitive, 0);
  EXPECT_EQ(r.re->endOfLineChar, 10);
  EXPECT_EQ(vobjectGetTag(&r.re->object), nullptr);
  vregexpSetCaseSensitive(r.re, 1);
  vregexpSetEndOfLineChar(r.re, 13);
  // Tag, settings and captures are all given values other than the defaults before copying, so a
  // field that was not carried over shows.
  vobjectSetTag(&r.re->object, N("Finder"));
  ASSERT_NE(vregexpSearch(r.re, "abb", -1, nullptr), nullptr);

  // The cast relies on the vobject being the start of a vregexp.
  auto *clone = reinterpret_cast<vregexp *>(vobjectClone(&r.re->object));
  EXPECT_EQ(vinstanceClassOf(&clone->object.instance), vregexpGetClass());
  EXPECT_STREQ(clone->pattern, "(b+)@1");
  // The clone has its own pattern text, so either object can be destroyed first.
  EXPECT_NE(clone->pattern, r.re->pattern);
  EXPECT_EQ(programOf(clone), programOf(r.re));
  EXPECT_EQ(clone->caseSensitive, 1);
  EXPECT_EQ(clone->endOfLineChar, 13);
  EXPECT_EQ(vobjectGetTag(&clone->object), N("Finder"));
  // Captures belong to the last search of one object and are not cloned, while the source keeps
  // its own.
  EXPECT_EQ(vregexpGetRegister(clone, 1), nullptr);
  EXPECT_STREQ(vregexpGetRegister(r.re, 1), "bb");

  Regexp other("zz|y");
  // The source comes first and the target second. The target already has a compiled pattern with
  // two alternatives, which must be replaced along with its text, as the count of 1 below shows.
  vobjectCopy(&r.re->object, &other.re->object);
  EXPECT_STREQ(other.re->pattern, "(b+)@1");
  EXPECT_EQ(other.re->alternativeCount, 1);
  EXPECT_EQ(vobjectGetTag(&other.re->object), N("Finder"));
  long length = 0;
  EXPECT_NE(vregexpSearch(other.re, "xbbb", -1, &length), nullptr);
  EXPECT_EQ(length, 3);
  // The clone is in no wrapper and is released by hand; r and other are released by their
  // destructors.
  vregexpDestroy(clone);
}

// Building the class, compiling and searching raise Memory on each failed
// allocation and work afterwards.
TEST(VregexpObject, RecoversFromEachFailedAllocation) {
  expectRecoversFromEachFailedAllocationForked(
      [] {
        // The regexp is made inside the callback, so each attempt covers creation, search and
        // release from the start.
        Regexp r("(a+)@1b|c");
        const char *text = "xaab";
        long length = 0;
        // The result is checked as well as the absence of an error: "aab" begins at 1 with length
        // 3, and its group holds "aa".
        return vregexpSearch(r.re, text, -1, &length) == text + 1 && length == 3 &&
               std::strcmp(vregexpGetRegister(r.re, 1), "aa") == 0;
      },
      60);
}

// ---- stored form ----------------------------------------------------------------------------

using restest::Path;

// Runs each stored-form test once per resource format. The parameter is the value passed as the
// default format.
class VregexpStore : public ::testing::TestWithParam<int> {
 protected:
  // Must come before create(), which names no format and so depends on the default.
  void SetUp() override { vresourceSetDefaultFormat(static_cast<uint32_t>(GetParam())); }
  vresource create() { return vresourceCreateFile(Path("regexp.vr").path, 0600); }
  vresource reopen() { return vresourceOpenFile(Path("regexp.vr").path, vfsOPEN_READ_WRITE); }
};

TEST_P(VregexpStore, StoreCloseReopenLoad) {
  vresource root = create();
  {
    // The inner block ends the life of the stored object before the file is closed, so what is
    // loaded later can come only from the file.
    Regexp r("^(a[0-9]+)@2|b?c$");
    vregexpSetCaseSensitive(r.re, 1);
    vregexpSetDirection(r.re, 1);
    vregexpSetEndOfLineChar(r.re, 13);
    vobjectSetTag(&r.re->object, N("Finder"));
    // The object lies two levels down, which shows that storing does not depend on being directly
    // under the root.
    vobjectStore(&r.re->object, vresourceMake(vresourceMake(root, N("Deep")), N("Search")));
  }
  vresourceCloseFile(root);

  root = reopen();
  vresource stored = vresourceGet(vresourceGet(root, N("Deep")), N("Search"));
  EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("vregexp"));
  EXPECT_EQ(drain(vresourceGetScribe(stored, N("RegularExpression"))), "^(a[0-9]+)@2|b?c$");
  // The class's parent is recorded in a dictionary at the root of the file, not beside the object.
  EXPECT_EQ(vresourceGetTag(vresourceGet(root, N("vobjectInheritance")), N("vregexp")), N("vobjectClass"));
  vregexp *loaded = vregexpLoad(stored);
  EXPECT_EQ(vinstanceClassOf(&loaded->object.instance), vregexpGetClass());
  EXPECT_STREQ(loaded->pattern, "^(a[0-9]+)@2|b?c$");
  EXPECT_EQ(loaded->caseSensitive, 1);
  EXPECT_EQ(loaded->direction, 1);
  EXPECT_EQ(loaded->endOfLineChar, 13);
  EXPECT_EQ(vobjectGetTag(&loaded->object), N("Finder"));
  // Loading leaves a compiled regexp ready to search, not just the pattern text.
  EXPECT_EQ(loaded->alternativeCount, 2);
  const char *text = "xx\ra12\rbc";
  long length = 0;
  // The range is "xx\ra12". The match at 3 needs the stored end-of-line character 13, which lets
  // "^" hold after the "\r" at 2; the "bc" at 7 lies past the origin. The search runs backward
  // because the direction was stored as well.
  EXPECT_EQ(vregexpSearch(loaded, text + 6, 6, &length), text + 3);
  EXPECT_EQ(length, 3);
  EXPECT_STREQ(vregexpGetRegister(loaded, 2), "a12");
  vregexpDestroy(loaded);

  // The generic loader makes the same object.
  auto *generic = reinterpret_cast<vregexp *>(vobjectLoadNew(stored));
  EXPECT_STREQ(generic->pattern, "^(a[0-9]+)@2|b?c$");
  vregexpDestroy(generic);
  vresourceCloseFile(root);
}

// Without "Class" the attributes are read directly; "EndOfLineChar" is
// optional, the other three are required.
TEST_P(VregexpStore, LoadWithoutClassReadsTheAttributes) {
  vresource root = create();
  vresource plain = vresourceMake(root, N("Plain"));
  vresourceSetString(plain, N("RegularExpression"), "b+", 2);
  vresourceSetBoolean(plain, N("CaseSensitive"), 0);
  vresourceSetInteger(plain, N("Direction"), 0);
  vregexp *loaded = vregexpLoad(plain);
  EXPECT_EQ(loaded->endOfLineChar, 10);
  EXPECT_EQ(vobjectGetTag(&loaded->object), nullptr);
  long length = 0;
  // "b+" takes "Bb" because CaseSensitive was stored as 0.
  EXPECT_NE(vregexpSearch(loaded, "aBbc", -1, &length), nullptr);
  EXPECT_EQ(length, 2);
  vregexpDestroy(loaded);

  // Each round leaves out one required attribute; strcmp is nonzero for the others, so those are
  // written.
  for (const char *missing : {"RegularExpression", "CaseSensitive", "Direction"}) {
    vresource partial = vresourceMake(root, N("Partial"));
    if (std::strcmp(missing, "RegularExpression")) vresourceSetString(partial, N("RegularExpression"), "b", 1);
    if (std::strcmp(missing, "CaseSensitive")) vresourceSetBoolean(partial, N("CaseSensitive"), 0);
    if (std::strcmp(missing, "Direction")) vresourceSetInteger(partial, N("Direction"), 0);
    // Only the fact that something is raised is checked, not which class.
    EXPECT_NE(raised([&] { vregexpDestroy(vregexpLoad(partial)); }), nullptr) << missing;
    EXPECT_NE(raised([&] { vregexpDestroy(reinterpret_cast<vregexp *>(vobjectLoadNew(partial))); }), nullptr)
        << missing;
    // Removed after each round, so that attributes written earlier cannot fill the next round's
    // gap.
    vresourceRemove(root, N("Partial"));
  }

  // A stored pattern that does not compile fails the load.
  vresource bad = vresourceMake(root, N("Bad"));
  vresourceSetTag(bad, N("Class"), N("vregexp"));
  vresourceSetString(bad, N("RegularExpression"), "[ab", 3);
  vresourceSetBoolean(bad, N("CaseSensitive"), 0);
  vresourceSetInteger(bad, N("Direction"), 0);
  // The same exception class as for compiling "[ab" directly, so callers handle both alike.
  EXPECT_EQ(raised([&] { vregexpDestroy(vregexpLoad(bad)); }), &vexArgClass);

  // A dictionary of another object class is not a regular expression.
  vresource other = vresourceMake(root, N("Other"));
  // vobjectClass is the parent of vregexp, and even that is refused.
  vresourceSetTag(other, N("Class"), N("vobjectClass"));
  EXPECT_EQ(raised([&] { vregexpDestroy(vregexpLoad(other)); }), &vexArgClass);
  vresourceCloseFile(root);
}

// The names end up in the test names, where gtest accepts only unique ones made of letters, digits
// and underscores. Any nonzero parameter is named "Chunk" and 0 "BTree", so a third format would
// need a name of its own.
INSTANTIATE_TEST_SUITE_P(Formats, VregexpStore, ::testing::Values(vresourceFLAG_CHUNK, 0),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(info.param ? "Chunk" : "BTree");
                         });

}  // namespace
