// Constraint trees and help domains over writer-made documents: the
// normalisation table, destruction and application refusing unknown types,
// the domain's edge cases as a table of entries, result fetches and finds,
// and a differential test of random trees against a plain list of results.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "helpdoc/tests/query/query_test.h"
#include "platform/testing.h"

namespace {

using namespace querytest;

// ---- constraints ------------------------------------------------------------------

struct NormaliseCase {
  const char *name;
  // The tree is built by a function so that it comes into being inside the loop, after the live
  // counts are taken, and can then be altered and destroyed there.
  std::function<hdomainConstraint *()> build;
  // What show() gives for the normalised tree; an operand that is null appears as "none".
  const char *expected;
};

class Constraints : public SearchTest {};

TEST_F(Constraints, NormalisationTable) {
  const NormaliseCase cases[] = {
      {"or with only a right operand moves it left", [] { return Or(nullptr, K("k")); }, "Or(k, none)"},
      {"and with a one-operand and on the left", [] { return And(And(K("a"), nullptr), K("b")); }, "And(a, b)"},
      {"and with a two-operand and on the left stays", [] { return And(And(K("a"), K("c")), K("b")); },
       "And(And(a, c), b)"},
      {"a one-operand or on the right is lifted", [] { return Or(K("x"), Or(K("y"), nullptr)); }, "Or(x, y)"},
      {"a one-operand or given on its right is lifted too", [] { return Or(K("x"), Or(nullptr, K("y"))); },
       "Or(x, y)"},
      {"a one-operand node of the other type stays", [] { return Or(And(K("a"), nullptr), K("b")); },
       "Or(And(a, none), b)"},
      {"a not is looked through", [] { return Not(Or(nullptr, K("k"))); }, "Not(Or(k, none))"},
      {"an empty and stays empty", [] { return And(nullptr, nullptr); }, "And(none, none)"},
      {"a keyword is left alone", [] { return K("k"); }, "k"},
      {"an operator before the first term", [] { return And(nullptr, K("a")); }, "And(a, none)"},
      // Lifting an operand-less child must not leave the other operand on
      // the right.
      {"an empty or on the left beside an operand", [] { return Or(Or(nullptr, nullptr), K("x")); },
       "Or(x, none)"},
      {"the moved operand is lifted too", [] { return And(And(nullptr, nullptr), And(K("x"), nullptr)); },
       "And(x, none)"},
      {"an empty or on the left beside a two-operand or", [] { return Or(Or(nullptr, nullptr), Or(K("x"), K("y"))); },
       "Or(Or(x, y), none)"},
  };
  // Normalising works in place: the root pointer from build() is still the one shown and destroyed
  // afterwards. Lifting drops nodes from the tree, so Or(x, Or(y, none)) goes from two Or nodes to
  // one. The destroy can no longer reach the dropped node, and the last comparison fails unless
  // that node was freed as well.
  for (const NormaliseCase &c : cases) {
    SearchLive before;
    hdomainConstraint *tree = c.build();
    hdomainNormalizeConstraint(tree);
    EXPECT_EQ(show(tree), c.expected) << c.name;
    hdomainDestroyConstraint(tree);
    EXPECT_EQ(SearchLive(), before) << c.name;
  }
}

TEST_F(Constraints, DestroyingFreesTheWholeTreeAndANotAlone) {
  SearchLive before;
  hdomainConstraint *lone = hdomainCreateConstraint(hdomainNOT);
  EXPECT_EQ(hdomainCountConstraints(), before.constraints + 1);
  hdomainDestroyConstraint(lone);
  EXPECT_EQ(SearchLive(), before);
  // Mixes the shapes a destroy has to walk: a Not with its single operand, a two-operand Or, and
  // an And whose left operand is null while its right one is not. Stopping at the null left
  // operand would leak "c".
  hdomainDestroyConstraint(And(Not(K("a")), Or(K("b"), And(nullptr, K("c")))));
  EXPECT_EQ(SearchLive(), before);
  // A null tree is accepted and does nothing.
  hdomainDestroyConstraint(nullptr);
}

// The unknown node sits at the far right of the tree, behind "a" and "b". A destroy that freed
// nodes as it walked would have released those two before it met the odd type, so the types have
// to be checked over the whole tree before the first node is freed.
TEST_F(Constraints, DestroyingAnUnknownTypeIsRefusedWithTheTreeLeftWhole) {
  SearchLive before;
  hdomainConstraint *odd = hdomainCreateConstraint(7);
  hdomainConstraint *tree = And(K("a"), Or(K("b"), odd));
  const vexClass *raised = nullptr;
  EXPECT_EQ(raisedMessage([&] { hdomainDestroyConstraint(tree); }, &raised), "destroying an unknown constraint type");
  EXPECT_EQ(raised, &vexArgClass);
  EXPECT_EQ(show(tree), "And(a, Or(b, Type7))");
  // The tree survived the first refusal, so it can be tried again with a type below the known
  // values instead of above them.
  odd->type = -1;
  EXPECT_EQ(raisedMessage([&] { hdomainDestroyConstraint(tree); }), "destroying an unknown constraint type");
  // With a known type the odd node is an And without operands, and the whole tree can be freed,
  // which brings the live counts back.
  odd->type = hdomainAND;  // both edges of the known range
  hdomainDestroyConstraint(tree);
  EXPECT_EQ(SearchLive(), before);
}

// ---- domains ----------------------------------------------------------------------

// An entry with its document as an index into the test's documents.
struct Entry {
  // "first" is the index of the entry's first result in the whole domain. With D0 whole and its 3
  // nodes ahead of it, a whole D1 reads {3, W, 1, 0}: its results are 3 and 4, and its node field
  // is 0.
  int32_t first, kind, document, node;
  bool operator==(const Entry &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, in place of
// a dump of the bytes.
void PrintTo(const Entry &e, std::ostream *out) {
  *out << "{" << e.first << (e.kind ? " whole " : " node ") << "D" << e.document << " " << e.node << "}";
}

class Domains : public SearchTest {
 protected:
  // D0: 3 nodes; D1: 2 nodes; D2: 3 nodes; an empty document E.
  void SetUp() override {
    SearchTest::SetUp();
    // "every" is on all three nodes, so it keeps D0 whole, while "two" is on nodes 0 and 2 and
    // splits it into node entries with a gap at node 1.
    open({{"every", "two", "alpha", "onlyD0"}, {"every", "one"}, {"every", "two"}});
    // "every" is on the first of two nodes only, so the same keyword that leaves D0 whole reduces
    // D1 to one node entry.
    open({{"every", "onlyD1"}, {"beta", "onlyD1"}});
    // D2 lacks "every" altogether and has "gamma" throughout, which lets a Not keep it whole and
    // an And drop it.
    open({{"gamma"}, {"gamma"}, {"gamma", "two"}});
    // The flag makes the document empty even though keywords for one node are passed.
    open({{"every"}}, true);
  }
  // Compares by address. A document that is not in the list gives -1, which none of the expected
  // entries holds, so a stray pointer shows up as a mismatch.
  int indexOf(const helpdocDocument *document) const {
    for (size_t i = 0; i < documents.size(); i++)
      if (documents[i] == document) return int(i);
    return -1;
  }
  // Reads the stored entries directly, unlike hdomainGetResult, which turns a whole document into
  // single nodes. This is how the tests can tell a document kept whole from the same nodes listed
  // one by one.
  std::vector<Entry> entries(hdomainDomain *domain) {
    // Results are worked out on demand: changing the documents or the constraint only marks the
    // domain. Without this call the loop could read the set left by an earlier evaluation.
    hdomainCountResults(domain);
    std::vector<Entry> out;
    for (hdomainResultEntry *e = domain->results->start; e < domain->results->end; ++e)
      out.push_back({e->first, e->kind, indexOf(e->document), e->node});
    return out;
  }
};

struct DomainCase {
  const char *name;
  std::vector<int> documents;  // indexes into the fixture's documents
  // Gives a fresh tree for the domain to own; the test never destroys it itself.
  std::function<hdomainConstraint *()> tree;
  std::vector<Entry> expected;
  // Kept apart from the number of entries, since a whole entry stands for all of its document's
  // nodes: {0, W, 0, 0} and {3, P, 1, 0} are two entries but 3 + 1 = 4 results.
  int32_t total;
};

constexpr int32_t W = hdomainDOCUMENT, P = hdomainNODE;

// A row traced: Not(two) over D0 and D1. "two" takes nodes 0 and 2 of D0, which leaves node 1 as a
// node entry with index 0. D1 has no "two" and stays whole from index 1, so the total is 1 + 2 =
// 3. In an Or, the documents the right operand found come first and those only the left one found
// follow, which is why the onlyD0/onlyD1 row starts with D1.
TEST_F(Domains, EdgeCaseTable) {
  const DomainCase cases[] = {
      {"no constraint: 3 + 2 nodes", {0, 1}, [] { return nullptr; }, {{0, W, 0, 0}, {3, W, 1, 0}}, 5},
      {"a keyword on every node keeps a document whole", {0}, [] { return K("every"); }, {{0, W, 0, 0}}, 3},
      {"a keyword on 2 of 3 nodes", {0}, [] { return K("two"); }, {{0, P, 0, 0}, {1, P, 0, 2}}, 2},
      {"whole OR partial: later entries keep counts and first indexes",
       {0, 1},
       [] { return Or(K("two"), K("every")); },
       {{0, W, 0, 0}, {3, P, 1, 0}},
       4},
      {"partial OR whole: the same",
       {0, 1},
       [] { return Or(K("every"), K("two")); },
       {{0, W, 0, 0}, {3, P, 1, 0}},
       4},
      {"partial OR partial merges ascending without repeats",
       {0},
       [] { return Or(K("one"), K("two")); },
       {{0, P, 0, 0}, {1, P, 0, 1}, {2, P, 0, 2}},
       3},
      {"AND intersects and drops a document lacking either",
       {0, 1, 2},
       [] { return And(K("two"), K("every")); },
       {{0, P, 0, 0}, {1, P, 0, 2}},
       2},
      {"a OR b, only a in D0, only b in D1: D1 first",
       {0, 1},
       [] { return Or(K("onlyD0"), K("onlyD1")); },
       {{0, W, 1, 0}, {2, P, 0, 0}},
       3},
      {"a document added twice counts once", {0, 1, 0}, [] { return nullptr; }, {{0, W, 0, 0}, {3, W, 1, 0}}, 5},
      {"an empty document among others gives no entry",
       {0, 3, 1},
       [] { return nullptr; },
       {{0, W, 0, 0}, {3, W, 1, 0}},
       5},
      {"a keyword nowhere", {0, 1}, [] { return K("missing"); }, {}, 0},
      {"a keyword without text leaves the set", {0, 1},
       [] {
         // Created directly rather than with K(), so no text is ever set on it. Such a keyword
         // must let everything through, not match nothing.
         hdomainConstraint *node = hdomainCreateConstraint(hdomainKEYWORD);
         return node;
       },
       {{0, W, 0, 0}, {3, W, 1, 0}}, 5},
      {"NOT of a partial keyword expands the whole document",
       {0, 1},
       [] { return Not(K("two")); },
       {{0, P, 0, 1}, {1, W, 1, 0}},
       3},
      {"NOT of a whole keyword drops it", {0, 2}, [] { return Not(K("every")); }, {{0, W, 2, 0}}, 3},
      {"NOT inside AND", {0, 2}, [] { return And(K("two"), Not(K("gamma"))); }, {{0, P, 0, 0}, {1, P, 0, 2}}, 2},
      {"AND of a NOT of a partial from partial entries",
       {0},
       [] { return And(Or(K("one"), K("alpha")), Not(K("two"))); },
       {{0, P, 0, 1}},
       1},
      {"an empty AND and an empty OR change nothing",
       {1},
       [] { return And(Or(nullptr, nullptr), nullptr); },
       {{0, W, 1, 0}},
       2},
  };
  for (const DomainCase &c : cases) {
    SearchLive before;
    hdomainDomain *domain = hdomainCreate();
    for (int d : c.documents) hdomainAddDocument(domain, documents[d]);
    // The domain takes the tree over. The live counts compared after hdomainDestroy show that the
    // tree went with it, together with the result set.
    hdomainSetConstraint(domain, c.tree());
    EXPECT_EQ(hdomainCountResults(domain), c.total) << c.name;
    EXPECT_EQ(entries(domain), c.expected) << c.name;
    EXPECT_EQ(domain->flags & hdomainNEEDS_EVALUATION, 0u) << c.name;
    hdomainDestroy(domain);
    EXPECT_EQ(SearchLive(), before) << c.name;
  }
}

TEST_F(Domains, ResultsFetchedFoundAndReleased) {
  SearchLive before;
  hdomainDomain *domain = hdomainCreate();
  // The empty document stands in the middle: it counts as a document and can be fetched by index,
  // yet it takes no result index, so D1 follows directly on D0.
  helpdocDocument *list[] = {documents[0], documents[3], documents[1]};
  hdomainAddDocuments(domain, list, 3);
  EXPECT_EQ(domain->documentCount, 3);
  EXPECT_EQ(hdomainGetDocument(domain, 1), documents[3]);
  EXPECT_EQ(hdomainGetDocument(domain, 3), nullptr);
  EXPECT_EQ(hdomainGetDocument(domain, -1), nullptr);
  ASSERT_EQ(hdomainCountResults(domain), 5);
  // Document and node for each result index. The step from 2 to 3 crosses from D0 into D1, where
  // the node number starts again at 0.
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
  for (int32_t i = 0; i < 5; i++) {
    hdomainResultEntry *entry = hdomainGetResult(domain, i);
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ((Entry{entry->first, entry->kind, indexOf(entry->document), entry->node}),
              (Entry{i, P, expected[i].first, expected[i].second}))
        << i;
    // Whole-document entries give entries made for the caller.
    EXPECT_EQ(hdomainCountResultEntries(), before.entries + 1) << i;
    // A fetched entry goes back through this call whether it was made for the caller or lies
    // inside the set; the call tells the two apart, and the caller need not.
    hdomainReleaseResult(domain, entry);
    EXPECT_EQ(hdomainCountResultEntries(), before.entries) << i;
    helpdocDocument *document = documents[expected[i].first];
    // Finding is the inverse of fetching: D1 starts at index 3, so its node 1 is found at 3 + 1 =
    // 4.
    EXPECT_EQ(hdomainFindResult(domain, document, &document->nodes[expected[i].second]), i);
  }
  for (int32_t i : {-1, 5, INT32_MIN, INT32_MAX}) EXPECT_EQ(hdomainGetResult(domain, i), nullptr) << i;
  hdomainReleaseResult(domain, nullptr);

  // Finds of what is not a result.
  helpdocDocument *other = documents[2];
  // D2 has nodes but was never added to this domain.
  EXPECT_EQ(hdomainFindResult(domain, other, &other->nodes[0]), -1);
  EXPECT_EQ(hdomainFindResult(domain, documents[0], &other->nodes[0]), -1);  // not a node of D0
  // One past the last of D0's three nodes; the next line tries the place just before the first. A
  // node counts only if it lies within its own document's array.
  EXPECT_EQ(hdomainFindResult(domain, documents[0], documents[0]->nodes + 3), -1);
  EXPECT_EQ(hdomainFindResult(domain, documents[0], documents[0]->nodes - 1), -1);

  // Node entries come from inside the set: found, fetched, released as is.
  hdomainSetConstraint(domain, K("two"));
  ASSERT_EQ(hdomainCountResults(domain), 2);
  EXPECT_EQ(hdomainFindResult(domain, documents[0], &documents[0]->nodes[1]), -1);  // passed
  EXPECT_EQ(hdomainFindResult(domain, documents[0], &documents[0]->nodes[2]), 1);
  // The address matches the second stored entry, so no copy was made, and the release that follows
  // has to leave the entry in the set.
  hdomainResultEntry *inside = hdomainGetResult(domain, 1);
  EXPECT_EQ(inside, domain->results->start + 1);
  hdomainReleaseResult(domain, inside);

  // Mixed entries: the bisection.
  hdomainSetConstraint(domain, Or(K("two"), K("beta")));
  // "beta" on the right gives D1 node 1, and "two" on the left gives D0 nodes 0 and 2. The right
  // operand's document leads, so D1 has index 0 and D0 has 1 and 2.
  ASSERT_EQ(hdomainCountResults(domain), 3);
  std::vector<Entry> got;
  for (int32_t i = 0; i < 3; i++) {
    hdomainResultEntry *entry = hdomainGetResult(domain, i);
    got.push_back({entry->first, entry->kind, indexOf(entry->document), entry->node});
    hdomainReleaseResult(domain, entry);
  }
  EXPECT_EQ(got, (std::vector<Entry>{{0, P, 1, 1}, {1, P, 0, 0}, {2, P, 0, 2}}));
  hdomainDestroy(domain);
  EXPECT_EQ(SearchLive(), before);
}

// A document with one node is held as a node entry, not as a whole one. Its entry already
// describes exactly one result, so a fetch can hand it out from the set without making another.
TEST_F(Domains, OneNodeDocumentsAreFetchedFromInsideTheSet) {
  helpdocDocument *single = open({{"k"}});
  helpdocDocument *again = open({{"k"}});
  SearchLive before;
  hdomainDomain *domain = hdomainCreate();
  hdomainAddDocument(domain, single);
  hdomainAddDocument(domain, again);
  ASSERT_EQ(hdomainCountResults(domain), 2);
  hdomainResultEntry *entry = hdomainGetResult(domain, 1);
  EXPECT_EQ(entry, domain->results->start + 1);
  EXPECT_EQ((Entry{entry->first, entry->kind, indexOf(entry->document), entry->node}),
            (Entry{1, P, indexOf(again), 0}));
  hdomainReleaseResult(domain, entry);
  EXPECT_EQ(hdomainFindResult(domain, again, &again->nodes[0]), 1);
  hdomainDestroy(domain);
  EXPECT_EQ(SearchLive(), before);
}

// A new domain starts out marked, each change marks it again, and counting evaluates it and clears
// the mark.
TEST_F(Domains, ChangesMarkTheDomainForEvaluation) {
  hdomainDomain *domain = hdomainCreate();
  EXPECT_EQ(domain->flags & hdomainNEEDS_EVALUATION, hdomainNEEDS_EVALUATION);
  EXPECT_EQ(hdomainCountResults(domain), 0);
  EXPECT_EQ(domain->flags & hdomainNEEDS_EVALUATION, 0u);
  hdomainAddDocument(domain, documents[1]);
  EXPECT_EQ(domain->flags & hdomainNEEDS_EVALUATION, hdomainNEEDS_EVALUATION);
  EXPECT_EQ(hdomainCountResults(domain), 2);
  hdomainSetConstraint(domain, K("beta"));
  EXPECT_EQ(hdomainCountResults(domain), 1);
  // Taking the constraint away brings back both nodes of D1, so an evaluation starts from the
  // documents and not from the set the last constraint had narrowed.
  hdomainSetConstraint(domain, nullptr);
  EXPECT_EQ(hdomainCountResults(domain), 2);
  hdomainDestroy(domain);
}

// The result total and the document count are int32_t, each bounded at
// INT32_MAX and tried on both sides of it. D0 stands in for a very large
// document by a raised node count (a whole document's entry only counts
// them). A document list at its edge would take 16 GB, so below the edge a
// refused heap shows that the count itself was let through.
TEST_F(Domains, TotalsAndDocumentCountsStopAtTheLargestInt32) {
  SearchLive before;
  // The real node count has to be put back after each row: the fixture shares this document, and
  // the second half of the test expects its 3 results.
  const int32_t nodes = documents[0]->nodeCount;
  struct TotalRow {
    int32_t d0Nodes;     // D1 adds its 2
    const char *raised;  // "" when the total is counted
  };
  const TotalRow totals[] = {
      {INT32_MAX - 2, ""},
      {INT32_MAX - 1, "too many results in a help domain"},
  };
  for (const TotalRow &row : totals) {
    SCOPED_TRACE(row.d0Nodes);
    hdomainDomain *domain = hdomainCreate();
    hdomainAddDocument(domain, documents[0]);
    hdomainAddDocument(domain, documents[1]);
    // Raised after the documents are added and before the first count, which is when the node
    // counts are summed. The first row gives 2147483645 + 2 = 2147483647, exactly the limit; the
    // second is one more.
    documents[0]->nodeCount = row.d0Nodes;
    const vexClass *raised = nullptr;
    int32_t total = -1;
    EXPECT_EQ(raisedMessage([&] { total = hdomainCountResults(domain); }, &raised), row.raised);
    if (*row.raised) {
      EXPECT_EQ(raised, &vexArgClass);
      // A failed evaluation stays pending, so a later call evaluates again and does not return a
      // half-built set.
      EXPECT_EQ(domain->flags & hdomainNEEDS_EVALUATION, hdomainNEEDS_EVALUATION);
    } else {
      EXPECT_EQ(total, INT32_MAX);
      // The last result is D1's second node.
      hdomainResultEntry *last = hdomainGetResult(domain, INT32_MAX - 1);
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->document, documents[1]);
      EXPECT_EQ(last->node, 1);
      hdomainReleaseResult(domain, last);
      // The total itself is one past the last index, which is INT32_MAX - 1.
      EXPECT_EQ(hdomainGetResult(domain, INT32_MAX), nullptr);
    }
    documents[0]->nodeCount = nodes;
    hdomainDestroy(domain);
  }

  struct CountRow {
    // The domain already holds one document, so INT32_MAX - 1 more reaches the limit exactly and
    // gets as far as the heap, while INT32_MAX more would overflow the count and is refused before
    // that.
    int32_t added;           // to a domain of one document
    const vexClass *raised;  // the count refused, or the heap refused after it
  };
  const CountRow counts[] = {
      {INT32_MAX - 1, &vexMemoryReallocClass},
      {INT32_MAX, &vexArgClass},
  };
  for (const CountRow &row : counts) {
    SCOPED_TRACE(row.added);
    hdomainDomain *domain = hdomainCreate();
    hdomainAddDocument(domain, documents[0]);
    // Counting here clears the mark, so that the check after the refused add can show the add did
    // not set it.
    EXPECT_EQ(hdomainCountResults(domain), 3);
    // Makes the next reallocation fail, so the row below the limit never really asks for the
    // memory.
    platformTestFailNext("HeapReAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
    const vexClass *raised = nullptr;
    // The array behind this pointer holds only the fixture's few documents, far fewer than the
    // count claims. Both refusals therefore have to come before the list is read.
    std::string message = raisedMessage([&] { hdomainAddDocuments(domain, documents.data(), row.added); }, &raised);
    // In the row refused by its count the heap is never reached and the fault is still armed; left
    // in place, it could hit a later call.
    platformTestClearFaults();
    EXPECT_EQ(raised, row.raised);
    if (row.raised == &vexArgClass) {
      EXPECT_EQ(message, "too many documents in a help domain");
    }
    // Nothing changed: still one document, its results as they were.
    EXPECT_EQ(domain->documentCount, 1);
    EXPECT_EQ(domain->flags & hdomainNEEDS_EVALUATION, 0u);
    EXPECT_EQ(hdomainCountResults(domain), 3);
    hdomainDestroy(domain);
  }
  EXPECT_EQ(SearchLive(), before);
}

TEST_F(Domains, ApplyingAnUnknownTypeRaisesAndLeavesTheDomainMarked) {
  SearchLive before;
  hdomainDomain *domain = hdomainCreate();
  hdomainAddDocument(domain, documents[0]);
  for (int32_t type : {4, -1}) {
    // The unknown node is the right operand of an Or whose left one is valid, so the failure comes
    // while the sets copied for that Or exist.
    hdomainSetConstraint(domain, And(K("every"), Or(K("two"), hdomainCreateConstraint(type))));
    // The second attempt shows that the error is raised again, and that the first one did not
    // leave a partial result to be returned as if complete.
    for (int attempt = 0; attempt < 2; attempt++) {
      const vexClass *raised = nullptr;
      EXPECT_EQ(raisedMessage([&] { hdomainCountResults(domain); }, &raised),
                "don't know how to apply this constraint type");
      EXPECT_EQ(raised, &vexArgClass);
      EXPECT_EQ(domain->flags & hdomainNEEDS_EVALUATION, hdomainNEEDS_EVALUATION);
      // The copies made for the Or are freed; the domain keeps its one set.
      EXPECT_EQ(hdomainCountResultSets(), before.sets + 1);
    }
  }
  // After the failures a valid constraint gives the right count, so nothing of them lingers in the
  // set.
  hdomainSetConstraint(domain, K("two"));
  EXPECT_EQ(hdomainCountResults(domain), 2);
  // Here the evaluation is started by a fetch and not by a count; the error has to come through
  // that way too.
  hdomainSetConstraint(domain, Not(hdomainCreateConstraint(9)));
  EXPECT_NE(raisedMessage([&] { hdomainGetResult(domain, 0); }), "");
  hdomainDestroy(domain);  // frees the tree it still holds
  EXPECT_EQ(SearchLive(), before);
}

// ---- differential test ---------------------------------------------------------

// The plain model: per document (in result order) the set of its result nodes.
using Model = std::vector<std::pair<int, std::set<int32_t>>>;

// Holds a second, deliberately simple implementation of the search. apply() works on plain node
// sets taken from the keyword lists, and never looks at the domain's own entries, so the two can
// be compared.
struct Differential : SearchTest {
  // Indexed by document, then by node; the document index is the same as in the test's list of
  // opened documents.
  std::vector<NodeKeywords> sources;
  // The last word is never put on a node, but random trees do draw it, which gives them keywords
  // without a match.
  std::vector<std::string> words = {"k0", "k1", "k2", "k3", "k4", "absent"};

  std::set<int32_t> keywordNodes(int document, const std::string &word) {
    std::set<int32_t> out;
    for (size_t n = 0; n < sources[document].size(); n++)
      for (const std::string &k : sources[document][n])
        if (k == word) out.insert(int32_t(n));
    return out;
  }

  // Narrows the given set by the tree and returns what is left. A document that ends up without
  // nodes is removed, since the domain has no entry for it either, and the order of the documents
  // is part of the result.
  Model apply(const hdomainConstraint *node, Model set) {
    switch (node->type) {
      case hdomainKEYWORD: {
        Model out;
        for (auto &[document, nodes] : set) {
          std::set<int32_t> keep;
          for (int32_t n : keywordNodes(document, show(node))) if (nodes.count(n)) keep.insert(n);
          if (!keep.empty()) out.push_back({document, keep});
        }
        return out;
      }
      // The right operand works on what the left one left over, which makes an intersection. A
      // missing operand is passed over, so an And without operands returns the set unchanged.
      case hdomainAND:
        if (node->left.node) set = apply(node->left.node, set);
        if (node->right) set = apply(node->right, set);
        return set;
      case hdomainOR: {
        // With one operand the Or is that operand alone, and with none it changes nothing.
        // Treating a missing operand as the full set would make Or(k, none) match everything.
        if (!node->left.node || !node->right) {
          const hdomainConstraint *only = node->left.node ? node->left.node : node->right;
          return only ? apply(only, set) : set;
        }
        Model left = apply(node->left.node, set);
        // Both operands start from the same incoming set. The right one's result is the base,
        // which fixes the order: a document found by both keeps its place here with the nodes
        // united, and one found only on the left goes to the end.
        Model out = apply(node->right, set);
        for (auto &[document, nodes] : left) {
          bool merged = false;
          for (auto &[d, n] : out) {
            if (d == document) {
              n.insert(nodes.begin(), nodes.end());
              merged = true;
            }
          }
          if (!merged) out.push_back({document, nodes});
        }
        return out;
      }
      // Subtracts from the incoming set, not from all documents: {0, 1, 2} less {0, 2} leaves {1}.
      // Inside an And, the incoming set is whatever the operand before it let through.
      case hdomainNOT: {
        if (!node->left.node) return set;
        Model taken = apply(node->left.node, set);
        Model out;
        for (auto &[document, nodes] : set) {
          std::set<int32_t> keep = nodes;
          for (auto &[d, n] : taken)
            if (d == document)
              for (int32_t x : n) keep.erase(x);
          if (!keep.empty()) out.push_back({document, keep});
        }
        return out;
      }
    }
    // Random trees hold only the four types above, so arriving here means the tree itself is
    // wrong.
    ADD_FAILURE() << "type " << node->type;
    return set;
  }

  // Of ten picks, 0, 8 and 9 give a keyword, 1 a missing operand, 2 a Not, 3 to 5 an And, and 6
  // and 7 an Or. From depth 4 on only 0 and 1 remain, which ends the recursion.
  hdomainConstraint *randomTree(std::mt19937 &random, int depth) {
    // One tree in four is a run of up to 50 Or nodes down the left side,
    // as a list of alternatives parses, with absent operands among them.
    if (depth == 0 && random() % 4 == 0) {
      // Starts at depth 1 so that the run is not itself begun by another run.
      hdomainConstraint *run = randomTree(random, 1);
      for (int n = 1 + int(random() % 50); n > 0; n--) run = Or(run, randomTree(random, 2));
      return run;
    }
    int pick = int(random() % (depth >= 4 ? 2 : 10));
    if (pick == 1) return nullptr;
    if (pick == 0 || pick >= 8) return K(words[random() % words.size()].c_str());
    // The operands are drawn in separate statements because C++ leaves the order of evaluating
    // function arguments open; drawn inside one call, the same seed could give different trees.
    hdomainConstraint *left = randomTree(random, depth + 1);
    if (pick == 2) return Not(left);
    hdomainConstraint *right = randomTree(random, depth + 1);
    return pick <= 5 ? And(left, right) : Or(left, right);
  }
};

TEST_F(Differential, RandomTreesAgainstAPlainListOfResults) {
  // A fixed seed, so that a failing tree comes up again on the next run.
  std::mt19937 random(54);
  SearchLive before;
  int trees = 0;
  for (int round = 0; round < 50; round++) {
    // Four documents of 1 to 9 nodes, each keyword on a node with chance
    // 1/3 (1/2 for k0), and a fifth without nodes.
    sources.clear();
    closeAll();
    std::vector<helpdocDocument *> opened;
    for (int d = 0; d < 5; d++) {
      NodeKeywords nodes(d == 4 ? 1 : 1 + random() % 9);
      for (auto &keywords : nodes)
        for (size_t w = 0; w + 1 < words.size(); w++)
          if (random() % (w == 0 ? 2 : 3) == 0) keywords.push_back(words[w]);
      sources.push_back(nodes);
      opened.push_back(open(nodes, d == 4));
    }
    if (round % 5 == 0) sources[4] = {};
    // The list in a random order with a repeat.
    std::vector<int> list = {0, 1, 2, 3, 4};
    std::shuffle(list.begin(), list.end(), random);
    list.push_back(list[random() % 5]);
    // The unconstrained result for this round, from which the model starts for each tree: every
    // document with nodes, once, at the place where it first appears in the list.
    Model all;
    std::set<int> seen;
    for (int d : list) {
      if (!seen.insert(d).second || opened[d]->nodeCount == 0) continue;
      std::set<int32_t> nodes;
      for (int32_t n = 0; n < opened[d]->nodeCount; n++) nodes.insert(n);
      all.push_back({d, nodes});
    }
    for (int t = 0; t < 200; t++, trees++) {
      hdomainDomain *domain = hdomainCreate();
      for (int d : list) hdomainAddDocument(domain, opened[d]);
      hdomainSetConstraint(domain, randomTree(random, 0));
      // The tree is read back from the domain, which owns it by now. It is null when the random
      // tree was a missing operand, and then all results remain.
      Model model = domain->constraint ? apply(domain->constraint, all) : all;
      std::vector<std::pair<int, int32_t>> expected;
      std::map<std::pair<int, int32_t>, int32_t> index;
      for (auto &[d, nodes] : model)
        for (int32_t n : nodes) {
          // Taken before the push, so the size is the position this result is about to get.
          index[{d, n}] = int32_t(expected.size());
          expected.push_back({d, n});
        }
      std::string tree = show(domain->constraint);
      // Stops the test on a mismatch, since the loop below relies on both sides having the same
      // number of results.
      ASSERT_EQ(hdomainCountResults(domain), int32_t(expected.size())) << tree;
      for (int32_t i = 0; i < int32_t(expected.size()); i++) {
        hdomainResultEntry *entry = hdomainGetResult(domain, i);
        ASSERT_NE(entry, nullptr) << tree << " " << i;
        int d = int(std::find(opened.begin(), opened.end(), entry->document) - opened.begin());
        EXPECT_EQ(std::make_pair(d, entry->node), expected[i]) << tree << " " << i;
        EXPECT_EQ(entry->first, i);
        EXPECT_EQ(entry->kind, hdomainNODE);
        hdomainReleaseResult(domain, entry);
      }
      EXPECT_EQ(hdomainGetResult(domain, int32_t(expected.size())), nullptr);
      // Asks for every node of every document, not only the results, so nodes the tree ruled out
      // have to give -1.
      for (int d = 0; d < 5; d++)
        for (int32_t n = 0; n < opened[d]->nodeCount; n++) {
          auto found = index.find({d, n});
          EXPECT_EQ(hdomainFindResult(domain, opened[d], &opened[d]->nodes[n]),
                    found == index.end() ? -1 : found->second)
              << tree << " D" << d << " node " << n;
        }
      hdomainDestroy(domain);
      // Ends at the first tree that fails, so the output shows one tree and not thousands of
      // follow-on messages.
      if (testing::Test::HasFailure()) return;
    }
  }
  // 50 rounds of 200 trees; a loop cut short would otherwise pass unnoticed.
  EXPECT_EQ(trees, 10000);
  EXPECT_EQ(SearchLive(), before);
}

}  // namespace
