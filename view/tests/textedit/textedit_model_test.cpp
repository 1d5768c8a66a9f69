// Sort Lines, Shift, Align and the case changes against a model on
// std::string, over random texts and selections from a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "view/tests/textedit/textedit_model.h"
#include "view/tests/textedit/textedit_support.h"

namespace texteditest {
namespace {

using namespace texteditmodel;

// ---- random texts ------------------------------------------------------------------------------------

const char kAlphabet[] = "abcXYZ09 .-\xe9\xc9\x8a\x9a\xff\x9f\xdf\xd7\xf7";

// Builds 1 to 8 lines, each up to five blanks and then up to six characters, or else a cut from
// the start of an earlier line. A single line of no characters gives an empty text. The last index
// for `pick` is sizeof less 2, as sizeof counts the alphabet's closing zero.
std::string randomText(std::mt19937 &random) {
  std::uniform_int_distribution<int> lines(1, 8), length(0, 6), pick(0, sizeof kAlphabet - 2), blanks(0, 5);
  std::vector<std::string> made;
  int n = lines(random);
  for (int i = 0; i < n; ++i) {
    // The first draw decides, the second gives the width: 0 and 3 out of 0 to 5 pass, so about a
    // third of the lines get an indent, which may itself be 0.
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

// GoogleTest makes a new fixture object for each test, so `random` starts from the same seed in
// each and the cases do not depend on which tests ran before.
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
    // The end mark goes in first, so that `start` still counts unmarked characters: "abcd" with
    // 1..3 becomes "abc]d", then "a[bc]d".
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
    // Parallel to `commands`, so both must keep one order. Align's 0 is not used, since `kind ==
    // 4` turns on the model's align branch.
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
    // A case change swaps byte for byte, so the offsets of the selection must come out unchanged.
    EXPECT_EQ(v->selection->start, c.start);
    EXPECT_EQ(v->selection->end, c.end);
    vtextviewDestroy(v);
    views.clear();
  }
}

// The block's lines come back all of them, in an order the comparison
// allows; the lines around the block stay (texteditmodel::sortFault).
TEST_F(TextEditModel, SortLines) {
  for (int round = 0; round < kRounds; ++round) {
    Case c = next();
    SCOPED_TRACE("\"" + c.text + "\" " + std::to_string(c.start) + ".." + std::to_string(c.end));
    vtextview *v = over(c);
    ASSERT_EQ(issue(v, "Sort Lines"), 1);
    // No single result is expected, because lines may compare equal: an unterminated last line "a"
    // is measured as 1 byte, so it ties with "ab" and may stand on either side of it.
    EXPECT_EQ(sortFault(c.text, static_cast<size_t>(c.start), static_cast<size_t>(c.end), plain(v)), "");
    vtextviewDestroy(v);
    views.clear();
  }
}

}  // namespace
}  // namespace texteditest
