// Search: literals, expressions and predicates both ways, never across a
// chunk boundary; positions outside the text; the match buffer's sizes;
// and literal searches from every position against a scan of the chunks.
#include <random>
#include <string>
#include <vector>

#include "text/tests/text_test.h"
#include "window/tests/support/window_test.h"

namespace texttest {
namespace {

using wintest::N;

// Adds a loader for texts whose chunk boundaries the test chooses. It goes through a stored
// dictionary because each element of the "TextData" array becomes a chunk of its own there, so a
// boundary falls exactly where one string ends.
class SearchTest : public TextTest {
 protected:
  // A text loaded from strings, each a chunk of its own.
  vtext *chunked(const std::vector<std::string> &strings) {
    wintest::Scratch scratch;
    vresource dict = scratch.dict("t");
    vresourceSetTag(dict, N("Class"), N("vtext"));
    vresourceSetInteger(dict, N("Mode"), 0);
    vresourceSetInteger(dict, N("View"), 0);
    vresource array = vresourceCreateArray(dict, N("TextData"), vresSTRING, static_cast<uint32_t>(strings.size()));
    // Elements are written with explicit lengths, so an empty string still gets its element. The
    // random test can draw such strings.
    for (uint32_t i = 0; i < strings.size(); ++i)
      vresourceSetElementString(array, i, strings[i].data(), static_cast<uint32_t>(strings[i].size()));
    vtext *text = reinterpret_cast<vtext *>(vobjectLoadNew(dict));
    // The list is the fixture's, not this class's. The tests here use the returned pointer and do
    // not destroy it themselves.
    made.push_back(text);
    return text;
  }
};

// Looks at the character alone, so a search with it does not depend on direction or neighbours.
int isDigit(vtext *, int, int c) { return c >= '0' && c <= '9'; }
// A character after a blank (backward: before one).
int afterBlank(vtext *, int previous, int c) { return previous == ' ' && c != ' '; }

TEST_F(SearchTest, EveryKindFindsItsMatchInsideOneChunk) {
  // Chunks: [0,8) "one two ", [8,15) "three a", [15,24) "b four 42"
  vtext *text = chunked({"one two ", "three a", "b four 42"});
  // Types 1 and 2 search forward and backward for a literal, 3 and 4 for an expression. A
  // predicate row passes no pattern and uses type 1 or 2 for its direction. An expected -1 stands
  // for no match.
  struct Row {
    const char *name;
    int32_t position;
    const char *pattern;
    int type;
    vtextSearchPredicate predicate;
    int caseSensitive;
    int32_t expected;
    const char *match;
  };
  // The text is 24 characters long. An "ab" would lie at 14 and 15, on both sides of the boundary
  // at 15, so neither direction may find it. Backward, the whole match has to end at or before the
  // position: "two" covers [4,7), so it is found from 7 but not from 6. Searching backward from
  // 16, afterBlank gives the "e" at 12 and not the "b" at 15, so the blank at the start position
  // itself does not count as a neighbour.
  const Row rows[] = {
      {"literal forward", 0, "t", 1, nullptr, 1, 4, "t"},
      {"literal forward from inside it", 5, "t", 1, nullptr, 1, 8, "t"},
      {"literal backward", 16, "t", 2, nullptr, 1, 8, "t"},
      {"a backward match ends at the position", 7, "two", 2, nullptr, 1, 4, "two"},
      {"a backward match may not end after it", 6, "two", 2, nullptr, 1, -1, ""},
      {"across a chunk boundary", 0, "ab", 1, nullptr, 1, -1, ""},
      {"across a chunk boundary backward", 24, "ab", 2, nullptr, 1, -1, ""},
      {"case folded", 0, "FOUR", 1, nullptr, 0, 17, "four"},
      {"case kept", 0, "FOUR", 1, nullptr, 1, -1, ""},
      {"expression forward", 0, "[0-9]+", 3, nullptr, 1, 22, "42"},
      {"expression backward", 20, "t[a-z]*", 4, nullptr, 1, 8, "three"},
      {"an expression that does not compile", 0, "[a-", 3, nullptr, 1, -1, ""},
      {"predicate forward", 0, nullptr, 1, isDigit, 1, 22, "4"},
      {"predicate backward", 25, nullptr, 2, isDigit, 1, 23, "2"},
      {"predicate with the previous character", 0, nullptr, 1, afterBlank, 1, 4, "t"},
      {"predicate backward with the next character", 16, nullptr, 2, afterBlank, 1, 12, "e"},
      // Positions outside the text.
      {"forward from the end", 24, "4", 1, nullptr, 1, -1, ""},
      {"forward from past the end", 25, "4", 1, nullptr, 1, -1, ""},
      {"backward from past the end", 1000, "4", 2, nullptr, 1, 22, "4"},
      {"backward from 0", 0, "o", 2, nullptr, 1, -1, ""},
      {"from a negative position", -1, "o", 1, nullptr, 1, -1, ""},
      {"backward from a negative position", -1, "o", 2, nullptr, 1, -1, ""},
      {"no pattern", 0, nullptr, 1, nullptr, 1, -1, ""},
  };
  for (const Row &row : rows) {
    // Filled beforehand so that a failed search can be seen to leave the caller's buffer alone.
    char match[16] = "untouched";
    int32_t got = vtextSearch(text, row.position, row.pattern, match, sizeof match, row.type, row.predicate,
                              row.caseSensitive);
    EXPECT_EQ(got, row.expected) << row.name;
    EXPECT_STREQ(match, row.expected < 0 ? "untouched" : row.match) << row.name;
  }
}

// The match buffer gets at most size - 1 characters and a terminator; a
// size of 0 (or less) writes nothing at all.
TEST_F(SearchTest, TheMatchBufferIsFilledWithinItsSize) {
  vtext *text = make("abcdef");
  struct Row {
    int32_t size;
    const char *expected;
  };
  // "bcde" needs five bytes with its terminator: size 5 holds it whole, 4 cuts it to "bcd", and 1
  // leaves room for the terminator alone.
  const Row rows[] = {{10, "bcde"}, {5, "bcde"}, {4, "bcd"}, {1, ""}, {0, "########"}, {-3, "########"}};
  for (const Row &row : rows) {
    char buffer[9] = "########";
    // The returned position is 1 for every size, so a cut or unwritten match still counts as
    // found.
    EXPECT_EQ(vtextSearch(text, 0, "bcde", buffer, row.size, 1, nullptr, 1), 1) << row.size;
    EXPECT_STREQ(buffer, row.expected) << row.size;
  }
}

// From every position both ways, a literal search equals a scan of the
// chunks one by one.
TEST_F(SearchTest, LiteralSearchEqualsAScanOfTheChunks) {
  // A fixed seed gives the same strings on each run, so a failure can be repeated.
  std::mt19937 random(52);
  std::vector<std::string> strings;
  for (int i = 0; i < 6; ++i) {
    std::string s;
    // Lengths run from 0 to 39, and three letters make the short patterns common, also across
    // boundaries where they must not match.
    for (int n = static_cast<int>(random() % 40); n > 0; --n) s += static_cast<char>('a' + random() % 3);
    strings.push_back(s);
  }
  vtext *text = chunked(strings);
  std::vector<int32_t> starts;
  int32_t at = 0;
  // Pushes the start before adding the size: sizes 5, 0 and 7 would give starts 0, 5 and 5.
  for (const std::string &s : strings) starts.push_back(at), at += static_cast<int32_t>(s.size());
  auto scan = [&](int32_t position, const std::string &pattern, bool forward) {
    int32_t best = -1;
    for (size_t k = 0; k < strings.size(); ++k) {
      // The sum is on the left because subtracting a longer pattern from an unsigned size would
      // wrap round.
      for (size_t i = 0; i + pattern.size() <= strings[k].size(); ++i) {
        int32_t p = starts[k] + static_cast<int32_t>(i);
        if (strings[k].compare(i, pattern.size(), pattern) != 0) continue;
        // Forward keeps the smallest start at or after the position. Backward keeps the greatest
        // start whose match ends by the position.
        if (forward ? p >= position && (best < 0 || p < best)
                    : p + static_cast<int32_t>(pattern.size()) <= position && p > best)
          best = p;
      }
    }
    return best;
  };
  for (const char *pattern : {"a", "ab", "cab", "bbc", "abcab"}) {
    // Includes the position just after the last character, where a backward search can still match
    // and a forward one cannot.
    for (int32_t position = 0; position <= text->length; ++position) {
      EXPECT_EQ(vtextSearch(text, position, pattern, nullptr, 0, 1, nullptr, 1), scan(position, pattern, true))
          << pattern << " forward from " << position;
      EXPECT_EQ(vtextSearch(text, position, pattern, nullptr, 0, 2, nullptr, 1), scan(position, pattern, false))
          << pattern << " backward from " << position;
    }
  }
}

}  // namespace
}  // namespace texttest
