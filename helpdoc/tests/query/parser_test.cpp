// The keyword query parser: a table of queries and the trees they give
// (tokens, quotes, operators by prefix, groups and the modes), the closing
// quotes blanked in the caller's text, the two bounds on both sides, and
// the operator words read from the application's own resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpdoc/tests/query/query_test.h"

namespace {

using namespace querytest;

// Every test on this fixture runs with AND and OR as the only operator words, which the expected
// trees rely on. Tests that need other words derive from SearchTest directly and set their own
// before the first parse.
class Parser : public SearchTest {
 protected:
  void SetUp() override {
    // The base comes first because setOperatorWords attaches the words to the current application,
    // which the base fixture starts.
    SearchTest::SetUp();
    setOperatorWords({"AND"}, {"OR"});
  }
  // The tree of the query as text; the tree is destroyed.
  std::string parse(std::string query) {
    // The parser writes into the text it is given, so the query is taken by value and the caller's
    // literal stays untouched.
    hdomainConstraint *tree = hqueryParse(query.data());
    std::string shown = show(tree);
    hdomainDestroyConstraint(tree);
    return shown;
  }
};

struct ParseCase {
  const char *query;
  const char *tree;
};

TEST_F(Parser, QueriesAndTheirTrees) {
  // Operators have no precedence and join from left to right, so "printer OR fonts AND colours"
  // gives And(Or(printer, fonts), colours). A term without an operator repeats the last one, with
  // Or at the start: "printer AND fonts colours" gives And(And(printer, fonts), colours). An empty
  // pair of quotes, a quote that never closes or a stray ")" ends the whole query and keeps the
  // tree built so far, while a group left open is closed by the end of the text.
  const ParseCase cases[] = {
      {"", "none"},
      {" \t\n\v\f\r ", "none"},
      {"printer", "printer"},
      {"\"laser printer\"", "laser printer"},
      {"'laser printer' fonts", "Or(laser printer, fonts)"},
      {"\"it's (not) a group\"", "it's (not) a group"},
      {"don't", "don't"},
      {"fonts\"x\"", "fonts\"x\""},  // quotes inside a word belong to it
      {"printer \"fonts", "printer"},
      {"printer \"\" fonts", "printer"},
      {"(printer \"\" fonts) colours", "printer"},
      {"(printer 'fonts) colours", "printer"},
      {"printer \"and\" fonts", "And(printer, fonts)"},
      {"printer 'OR' fonts AND colours", "And(Or(printer, fonts), colours)"},
      {"(printer fonts) colours", "Or(Or(printer, fonts), colours)"},
      {"colours (printer fonts)", "Or(colours, Or(printer, fonts))"},
      {"(printer fonts", "Or(printer, fonts)"},
      {"printer (fonts (colours", "Or(printer, Or(fonts, colours))"},
      {"printer) fonts", "printer"},
      {"printer fonts)) colours", "Or(printer, fonts)"},
      {"printer()", "Or(printer, none)"},
      {"()", "none"},
      {"printer fonts", "Or(printer, fonts)"},
      {"printer fonts colours", "Or(Or(printer, fonts), colours)"},
      {"printer AND fonts AND colours", "And(And(printer, fonts), colours)"},
      {"printer AND fonts colours", "And(And(printer, fonts), colours)"},
      {"printer AND fonts OR colours", "Or(And(printer, fonts), colours)"},
      {"printer OR fonts AND colours", "And(Or(printer, fonts), colours)"},
      {"printer AND (fonts OR colours)", "And(printer, Or(fonts, colours))"},
      {"AND printer", "And(none, printer)"},
      {"OR printer fonts", "Or(Or(none, printer), fonts)"},
      {"printer AND", "printer"},
      {"printer OR", "printer"},
      {"printer and fonts", "And(printer, fonts)"},
      {"printer An fonts", "And(printer, fonts)"},
      {"printer a fonts", "And(printer, fonts)"},
      {"printer A fonts", "And(printer, fonts)"},
      {"printer \xe1nd fonts", "And(printer, fonts)"},  // accents are ignored
      {"printer o fonts AND colours", "And(Or(printer, fonts), colours)"},
      {"printer Or fonts", "Or(printer, fonts)"},
      {"printer ANDY fonts", "Or(Or(printer, ANDY), fonts)"},  // longer than every word
      {"printer ORE fonts", "Or(Or(printer, ORE), fonts)"},
      {"printer AN_ fonts", "Or(Or(printer, AN_), fonts)"},
      {"printer(fonts)colours", "Or(Or(printer, fonts), colours)"},
  };
  for (const ParseCase &c : cases) {
    // The counters are read when the object is built, so comparing with a fresh SearchLive
    // afterwards shows any node that the parse or the destroy left behind.
    SearchLive before;
    EXPECT_EQ(parse(c.query), c.tree) << "query: " << c.query;
    EXPECT_EQ(SearchLive(), before) << c.query;
  }
}

TEST_F(Parser, AnOperatorBeforeTheFirstTermIsRepairedByNormalisation) {
  std::string query = "AND printer";
  hdomainConstraint *tree = hqueryParse(query.data());
  // The parser leaves And(none, printer) for this query. Normalising moves the empty side to the
  // right, in place, so the same root pointer is still the one to destroy.
  hdomainNormalizeConstraint(tree);
  EXPECT_EQ(show(tree), "And(printer, none)");
  hdomainDestroyConstraint(tree);
}

TEST_F(Parser, ClosingQuotesAreBlankedInTheCallersText) {
  std::string query = "\"laser printer\" 'fonts' \"open";
  hdomainConstraint *tree = hqueryParse(query.data());
  EXPECT_EQ(show(tree), "Or(laser printer, fonts)");
  // Each closing quote becomes a space and the length stays the same. Opening quotes remain, and
  // so does the last one, which has no partner.
  EXPECT_EQ(query, "\"laser printer  'fonts  \"open");
  hdomainDestroyConstraint(tree);
  // Null text gives a null tree and raises nothing.
  EXPECT_EQ(hqueryParse(nullptr), nullptr);
}

TEST_F(Parser, GroupsNestUpToTheirBound) {
  for (int depth : {hqueryMAX_DEPTH - 1, hqueryMAX_DEPTH, hqueryMAX_DEPTH + 1, 10000}) {
    SearchLive before;
    // With depth 2 this is "printer ((fonts)) colours". Extra parentheses add no nodes, so the
    // expected tree is the same at each accepted depth.
    std::string query = "printer " + std::string(size_t(depth), '(') + "fonts" + std::string(size_t(depth), ')') +
                        " colours";
    if (depth <= hqueryMAX_DEPTH) {
      EXPECT_EQ(parse(query), "Or(Or(printer, fonts), colours)") << depth;
    } else {
      const vexClass *raised = nullptr;
      EXPECT_EQ(raisedMessage([&] { hqueryParse(query.data()); }, &raised),
                "the search query nests groups too deeply")
          << depth;
      EXPECT_EQ(raised, &vexArgClass);
    }
    // This also holds after a raise: the parser must free the partial tree itself, since the
    // caller never receives a pointer to destroy.
    EXPECT_EQ(SearchLive(), before) << depth;
  }
}

TEST_F(Parser, KeywordsUpToTheirBound) {
  for (int count : {hqueryMAX_KEYWORDS - 1, hqueryMAX_KEYWORDS, hqueryMAX_KEYWORDS + 1}) {
    SearchLive before;
    std::string query;
    // The terms cycle through a group, an AND term and another group. A count of 4 gives "(k0) AND
    // k1 (k2) (k3) ", so the bound is counted across groups and not afresh in each one.
    for (int i = 0; i < count; i++) query += (i % 3 == 1 ? "AND k" : "(k") + std::to_string(i) + (i % 3 == 1 ? " " : ") ");
    if (count <= hqueryMAX_KEYWORDS) {
      std::string copy = query;
      hdomainConstraint *tree = hqueryParse(copy.data());
      // Joining n keywords in pairs takes n - 1 operator nodes, so 4 keywords make 4 + 3 = 7
      // constraints on top of those already alive.
      EXPECT_EQ(hdomainCountConstraints(), before.constraints + size_t(2 * count - 1)) << count;
      hdomainDestroyConstraint(tree);
    } else {
      EXPECT_EQ(raisedMessage([&] { hqueryParse(query.data()); }), "the search query holds too many keywords");
    }
    EXPECT_EQ(SearchLive(), before) << count;
  }
}

// Empty groups join the tree as terms without a keyword: they share the
// keywords' bound, so a long run of "()" is refused instead of building a
// tree as deep as the query.
TEST_F(Parser, EmptyGroupsShareTheKeywordsBound) {
  auto repeated = [](const std::string &head, int groups) {
    std::string query = head;
    for (int i = 0; i < groups; i++) query += "()";
    return query;
  };
  // The head "k " is itself one term, so it takes one group fewer to reach the bound: MAX - 1
  // groups pass and MAX groups are refused.
  struct Row {
    std::string query;
    bool taken;
  } rows[] = {
      {repeated("", hqueryMAX_KEYWORDS), true},
      {repeated("", hqueryMAX_KEYWORDS + 1), false},
      {repeated("k ", hqueryMAX_KEYWORDS - 1), true},
      {repeated("k ", hqueryMAX_KEYWORDS), false},
      {repeated("", 300000), false},
  };
  for (Row &row : rows) {
    SearchLive before;
    if (row.taken) {
      hdomainConstraint *tree = hqueryParse(row.query.data());
      EXPECT_GT(hdomainCountConstraints(), before.constraints) << row.query.size();
      hdomainDestroyConstraint(tree);
    } else {
      // The message differs from the one for too many keywords, though both share one bound.
      EXPECT_EQ(raisedMessage([&] { hqueryParse(row.query.data()); }), "the search query holds too many terms")
          << row.query.size();
    }
    EXPECT_EQ(SearchLive(), before) << row.query.size();
  }
}

// The words are read once per process: each test below is its own process.

std::string parseOnce(const char *text) {
  // Does the same as Parser::parse but leaves the operator words to the test, because the first
  // successful parse fixes them for the process.
  std::string query = text;
  hdomainConstraint *tree = hqueryParse(query.data());
  std::string shown = show(tree);
  hdomainDestroyConstraint(tree);
  return shown;
}

TEST_F(SearchTest, OperatorWordsComeFromTheApplicationsResources) {
  setOperatorWords({"UND", "ET"}, {"ODER", "OU"});
  // Here "et" matches ET and "o" is a prefix of ODER and OU. AND is not in these lists, so it
  // becomes a keyword joined by the repeated Or. The final "u" is a prefix of UND, but no term
  // follows it, so it adds nothing.
  EXPECT_EQ(parseOnce("printer et fonts o colours AND paper u"),
            "Or(Or(Or(And(printer, fonts), colours), AND), paper)");
  // Read once: words given later change nothing.
  setOperatorWords({"AND"}, {"OR"});
  EXPECT_EQ(parseOnce("printer und fonts AND colours"), "And(And(And(printer, fonts), AND), colours)");
}

TEST_F(SearchTest, MissingWordsRaiseOnEveryParseUntilThereAreSome) {
  setOperatorWords({}, {}, false);
  std::string first = raisedMessage([] { parseOnce("printer"); });
  EXPECT_NE(first, "");
  // A failed read is not remembered: the second parse tries again and raises the same message. The
  // failing cases must therefore come before the first parse that succeeds.
  EXPECT_EQ(raisedMessage([] { parseOnce("printer"); }), first);
  // A dictionary with AND and without OR.
  vresource own = vresourceCreateScratch();
  vresource dict = vresourceCreate(own, N("Search Keywords"), vresDICTIONARY);
  vresource array = vresourceCreateArray(dict, N("AND"), vresSTRING, 1);
  vresourceSetElementString(array, 0, "AND", 3);
  vapplicationSetResourceFile(vapplicationGetCurrent(), own);
  EXPECT_NE(raisedMessage([] { parseOnce("printer"); }), "");
  // Empty lists are words enough: nothing is an operator.
  setOperatorWords({}, {});
  // With no operator words, AND is an ordinary keyword and the starting Or joins all three terms.
  EXPECT_EQ(parseOnce("printer AND fonts"), "Or(Or(printer, AND), fonts)");
}

}  // namespace
