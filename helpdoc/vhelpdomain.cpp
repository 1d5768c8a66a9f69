// The help domain query engine: result sets kept in order, evaluation of a
// constraint tree over them, and result fetches and finds.
//
// Every operation that changes a set builds the new set in one walk over
// the old one (entries appended in order, so each first index is the total
// so far) and then takes its place. Operations that pair the documents of
// two sets look a document up in a table of the other set's documents
// sorted by address, never by searching the set.
#include "helpdoc/vhelpdomain.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "helpdoc/vhelpdoc_int.h"
#include "helpdoc/vhelpdomain_int.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"

namespace {

struct DomainModule {
  bool started;
  vpool *domains;  // hdomainDomain
  vpool *sets;     // hdomainResultSet
  vpool *entries;  // hdomainResultEntry made for callers
};
DomainModule module;

constexpr int32_t kInitialRoom = 32;
constexpr size_t kGrowth = 16;

void stopModule() {
  if (module.domains) vpoolDestroy(module.domains);
  if (module.sets) vpoolDestroy(module.sets);
  if (module.entries) vpoolDestroy(module.entries);
  module = DomainModule{};
}

void startModule() {
  helpdocStartModuleOnce(&module.started, stopModule, [] {
    module.domains = vpoolCreate(sizeof(hdomainDomain));
    module.sets = vpoolCreate(sizeof(hdomainResultSet));
    module.entries = vpoolCreate(sizeof(hdomainResultEntry));
  });
}

// ---- result sets ------------------------------------------------------------------

size_t entryCount(const hdomainResultSet *set) { return size_t(set->end - set->start); }

void destroySet(hdomainResultSet *set) {
  vmemFree(set->start);
  vpoolFree(module.sets, set);
}
using SetGuard = vguard<hdomainResultSet, destroySet>;

hdomainResultSet *newSet(size_t room) {
  if (room == 0) room = kInitialRoom;
  vmemGuard<hdomainResultEntry> entries(static_cast<hdomainResultEntry *>(vmemAlloc(room * sizeof(hdomainResultEntry))));
  auto *set = static_cast<hdomainResultSet *>(vpoolAlloc(module.sets));
  set->total = 0;
  set->start = set->end = entries.release();
  set->limit = set->start + room;
  return set;
}

// Room for at least one more entry. Grows by 16 entries, or by half the
// room when that is more, so that building a long set stays linear.
void makeRoom(hdomainResultSet *set) {
  if (set->end < set->limit) return;
  size_t count = entryCount(set);
  size_t room = size_t(set->limit - set->start);
  size_t more = std::max(kGrowth, room / 2);
  auto *entries = static_cast<hdomainResultEntry *>(vmemRealloc(set->start, (room + more) * sizeof(hdomainResultEntry)));
  set->start = entries;
  set->end = entries + count;
  set->limit = entries + room + more;
}

void append(hdomainResultSet *set, helpdocDocument *document, int32_t kind, int32_t node) {
  int64_t count = kind == hdomainDOCUMENT ? document->nodeCount : 1;
  if (int64_t(set->total) + count > INT32_MAX) helpdocRaiseArg("too many results in a help domain");
  makeRoom(set);
  *set->end++ = hdomainResultEntry{set->total, kind, document, node};
  set->total += int32_t(count);
}

void appendEntries(hdomainResultSet *set, const hdomainResultEntry *from, const hdomainResultEntry *to) {
  for (; from < to; ++from) append(set, from->document, from->kind, from->node);
}

hdomainResultSet *copySet(const hdomainResultSet *set) {
  hdomainResultSet *copy = newSet(std::max<size_t>(entryCount(set), 1));
  if (entryCount(set)) std::memcpy(copy->start, set->start, entryCount(set) * sizeof(hdomainResultEntry));
  copy->end = copy->start + entryCount(set);
  copy->total = set->total;
  return copy;
}

// Gives `set` the contents of `made` and destroys `made` with the old ones.
void replaceSet(hdomainResultSet *set, hdomainResultSet *made) {
  std::swap(*set, *made);
  destroySet(made);
}

// The end of the run of entries of the document at `entry`.
const hdomainResultEntry *groupEnd(const hdomainResultEntry *entry, const hdomainResultEntry *end) {
  const helpdocDocument *document = entry->document;
  while (entry < end && entry->document == document) ++entry;
  return entry;
}

bool documentBefore(const helpdocDocument *a, const helpdocDocument *b) { return std::less<const helpdocDocument *>()(a, b); }

// The set's documents with their entry ranges, sorted by document address
// (vmemAlloc'd, the caller frees; null when the set is empty).
hdomainGroup *sortedGroups(const hdomainResultSet *set, int32_t *count) {
  *count = 0;
  if (set->start == set->end) return nullptr;
  size_t groups = 0;
  for (const hdomainResultEntry *e = set->start; e < set->end; e = groupEnd(e, set->end)) groups++;
  auto *table = static_cast<hdomainGroup *>(vmemAlloc(groups * sizeof(hdomainGroup)));
  size_t n = 0;
  for (const hdomainResultEntry *e = set->start; e < set->end;) {
    const hdomainResultEntry *next = groupEnd(e, set->end);
    table[n++] = hdomainGroup{e->document, int32_t(e - set->start), int32_t(next - set->start)};
    e = next;
  }
  std::sort(table, table + n, [](const hdomainGroup &a, const hdomainGroup &b) { return documentBefore(a.document, b.document); });
  *count = int32_t(n);
  return table;
}

const hdomainGroup *findGroup(const hdomainGroup *table, int32_t count, const helpdocDocument *document) {
  const hdomainGroup *end = table + count;
  const hdomainGroup *found = std::lower_bound(
      table, end, document, [](const hdomainGroup &g, const helpdocDocument *d) { return documentBefore(g.document, d); });
  return found != end && found->document == document ? found : nullptr;
}

// ---- evaluation -------------------------------------------------------------------

// Keeps the nodes the keyword indexes.
void restrict(hdomainResultSet *set, const char *keyword) {
  SetGuard made(newSet(entryCount(set)));
  for (const hdomainResultEntry *e = set->start; e < set->end;) {
    const hdomainResultEntry *end = groupEnd(e, set->end);
    helpdocDocument *document = e->document;
    helpdocLoadKeywords(document);
    int32_t count = 0;
    const int32_t *nodes = helpdocFindKeyword(document, keyword, &count);
    if (nodes && count > 0) {
      if (e->kind == hdomainDOCUMENT) {
        if (count == document->nodeCount) {
          append(made.get(), document, hdomainDOCUMENT, 0);
        } else {
          for (int32_t k = 0; k < count; k++) append(made.get(), document, hdomainNODE, nodes[k]);
        }
      } else {
        int32_t k = 0;
        for (const hdomainResultEntry *n = e; n < end && k < count; ++n) {
          while (k < count && nodes[k] < n->node) k++;
          if (k < count && nodes[k] == n->node) {
            append(made.get(), document, hdomainNODE, n->node);
            k++;
          }
        }
      }
    }
    e = end;
  }
  replaceSet(set, made.release());
}

// The union of one document's entries in both sets: whole when either has
// it whole, else the node lists merged ascending without repeats.
void mergeGroup(hdomainResultSet *made, const hdomainResultEntry *a, const hdomainResultEntry *aEnd,
                const hdomainResultEntry *b, const hdomainResultEntry *bEnd) {
  helpdocDocument *document = a->document;
  if (a->kind == hdomainDOCUMENT || b->kind == hdomainDOCUMENT) {
    append(made, document, hdomainDOCUMENT, 0);
    return;
  }
  while (a < aEnd || b < bEnd) {
    int32_t node;
    if (b == bEnd || (a < aEnd && a->node < b->node)) {
      node = (a++)->node;
    } else if (a == aEnd || b->node < a->node) {
      node = (b++)->node;
    } else {
      node = a->node;
      ++a;
      ++b;
    }
    append(made, document, hdomainNODE, node);
  }
}

// set = set OR left: the documents of `set` in its order (each united with
// what `left` has of it), then the documents only `left` has, in its order.
void unite(hdomainResultSet *set, const hdomainResultSet *left) {
  int32_t groupCount = 0;
  vmemGuard<hdomainGroup> groups(sortedGroups(left, &groupCount));
  vmemGuard<char> used(static_cast<char *>(vmemAllocZeroed(size_t(groupCount) + 1)));
  SetGuard made(newSet(entryCount(set) + entryCount(left)));
  for (const hdomainResultEntry *e = set->start; e < set->end;) {
    const hdomainResultEntry *end = groupEnd(e, set->end);
    const hdomainGroup *other = findGroup(groups.get(), groupCount, e->document);
    if (other) {
      used.get()[other - groups.get()] = 1;
      mergeGroup(made.get(), e, end, left->start + other->start, left->start + other->end);
    } else {
      appendEntries(made.get(), e, end);
    }
    e = end;
  }
  for (const hdomainResultEntry *e = left->start; e < left->end;) {
    const hdomainResultEntry *end = groupEnd(e, left->end);
    const hdomainGroup *own = findGroup(groups.get(), groupCount, e->document);
    if (!used.get()[own - groups.get()]) appendEntries(made.get(), e, end);
    e = end;
  }
  replaceSet(set, made.release());
}

// set = set minus taken.
void subtract(hdomainResultSet *set, const hdomainResultSet *taken) {
  int32_t groupCount = 0;
  vmemGuard<hdomainGroup> groups(sortedGroups(taken, &groupCount));
  SetGuard made(newSet(entryCount(set)));
  for (const hdomainResultEntry *e = set->start; e < set->end;) {
    const hdomainResultEntry *end = groupEnd(e, set->end);
    helpdocDocument *document = e->document;
    const hdomainGroup *other = findGroup(groups.get(), groupCount, document);
    if (!other) {
      appendEntries(made.get(), e, end);
    } else {
      const hdomainResultEntry *t = taken->start + other->start;
      const hdomainResultEntry *tEnd = taken->start + other->end;
      if (t->kind != hdomainDOCUMENT) {
        if (e->kind == hdomainDOCUMENT) {
          for (int32_t node = 0; node < document->nodeCount; node++) {
            while (t < tEnd && t->node < node) ++t;
            if (t == tEnd || t->node != node) append(made.get(), document, hdomainNODE, node);
          }
        } else {
          for (const hdomainResultEntry *n = e; n < end; ++n) {
            while (t < tEnd && t->node < n->node) ++t;
            if (t == tEnd || t->node != n->node) append(made.get(), document, hdomainNODE, n->node);
          }
        }
      }
    }
    e = end;
  }
  replaceSet(set, made.release());
}

void apply(const hdomainConstraint *node, hdomainResultSet *set);

// One Or node: what its right operand leaves of the set, united with what
// its left one leaves; an absent operand is left out, and with neither the
// set stays.
void applyOr(const hdomainConstraint *node, hdomainResultSet *set) {
  if (node->left.node && node->right) {
    SetGuard left(copySet(set));
    apply(node->left.node, left.get());
    apply(node->right, set);
    unite(set, left.get());
  } else if (node->left.node) {
    apply(node->left.node, set);
  } else if (node->right) {
    apply(node->right, set);
  }
}

// A run of Or nodes down the left side, as a list of alternatives parses,
// worked from its bottom up: one copy of the set holds what the run below
// has given, another the next alternative's share, however long the run.
// Working it node by node kept a copy per level alive.
void applyOrRun(const hdomainConstraint *node, hdomainResultSet *set) {
  std::vector<const hdomainConstraint *> run{node};
  while (run.back()->left.node && run.back()->left.node->type == hdomainOR) run.push_back(run.back()->left.node);
  if (run.size() == 1) return applyOr(node, set);
  SetGuard below(copySet(set));
  applyOr(run.back(), below.get());
  for (size_t i = run.size() - 1; i-- > 1;) {
    if (!run[i]->right) continue;
    SetGuard next(copySet(set));
    apply(run[i]->right, next.get());
    unite(next.get(), below.get());
    below = std::move(next);
  }
  if (run[0]->right) {
    apply(run[0]->right, set);
    unite(set, below.get());
  } else {
    replaceSet(set, below.release());
  }
}

void apply(const hdomainConstraint *node, hdomainResultSet *set) {
  switch (node->type) {
    case hdomainKEYWORD:
      if (node->left.keyword) restrict(set, node->left.keyword);
      return;
    case hdomainAND:
      if (node->left.node) apply(node->left.node, set);
      if (node->right) apply(node->right, set);
      return;
    case hdomainOR:
      applyOrRun(node, set);
      return;
    case hdomainNOT:
      if (node->left.node) {
        SetGuard taken(copySet(set));
        apply(node->left.node, taken.get());
        subtract(set, taken.get());
      }
      return;
    default:
      helpdocRaiseArg("don't know how to apply this constraint type");
  }
}

void forgetGroups(hdomainDomain *domain) {
  vmemFree(domain->groups);
  domain->groups = nullptr;
  domain->groupCount = 0;
}

// The documents of the list, each once (its first place), nodes loaded;
// those without nodes give no entry. Then the constraint.
void evaluate(hdomainDomain *domain) {
  hdomainResultSet *set = domain->results;
  forgetGroups(domain);
  set->end = set->start;
  set->total = 0;
  int32_t count = domain->documentCount;
  if (count > 0) {
    // Positions sorted by document, then place: all but the first place of
    // a document are repeats.
    vmemGuard<int32_t> order(static_cast<int32_t *>(vmemAlloc(size_t(count) * sizeof(int32_t))));
    vmemGuard<char> repeat(static_cast<char *>(vmemAllocZeroed(size_t(count))));
    helpdocDocument **documents = domain->documents;
    for (int32_t i = 0; i < count; i++) order.get()[i] = i;
    std::sort(order.get(), order.get() + count, [documents](int32_t a, int32_t b) {
      if (documents[a] != documents[b]) return documentBefore(documents[a], documents[b]);
      return a < b;
    });
    for (int32_t i = 1; i < count; i++) {
      if (documents[order.get()[i]] == documents[order.get()[i - 1]]) repeat.get()[order.get()[i]] = 1;
    }
    for (int32_t i = 0; i < count; i++) {
      if (repeat.get()[i]) continue;
      helpdocLoadNodes(documents[i]);
      if (documents[i]->nodeCount > 0) append(set, documents[i], hdomainDOCUMENT, 0);
    }
  }
  if (domain->constraint) apply(domain->constraint, set);
  domain->flags &= ~hdomainNEEDS_EVALUATION;
}

void ensureEvaluated(hdomainDomain *domain) {
  if (domain->flags & hdomainNEEDS_EVALUATION) evaluate(domain);
}

void markForEvaluation(hdomainDomain *domain) {
  domain->flags |= hdomainNEEDS_EVALUATION;
  forgetGroups(domain);
}

// The result index hdomainGetResult answers no entry for (tests), or -1.
int32_t noEntryAt = -1;

}  // namespace

hdomainDomain *hdomainCreate(void) {
  startModule();
  hdomainResultSet *set = newSet(kInitialRoom);
  SetGuard guard(set);
  auto *domain = static_cast<hdomainDomain *>(vpoolAlloc(module.domains));
  *domain = hdomainDomain{hdomainNEEDS_EVALUATION, 0, nullptr, nullptr, guard.release(), nullptr, 0};
  return domain;
}

void hdomainDestroy(hdomainDomain *domain) {
  if (!domain) return;
  destroySet(domain->results);
  vmemFree(domain->documents);
  vmemFree(domain->groups);
  // The tree was normalised and kept by this domain; a tree that held an
  // unknown type was refused when applied and is freed all the same.
  hdomainDestroyConstraintTree(domain->constraint);
  vpoolFree(module.domains, domain);
}

void hdomainAddDocuments(hdomainDomain *domain, helpdocDocument *const *documents, int32_t count) {
  if (count <= 0) return;
  if (int64_t(domain->documentCount) + count > INT32_MAX) helpdocRaiseArg("too many documents in a help domain");
  size_t total = size_t(domain->documentCount) + size_t(count);
  auto *list = static_cast<helpdocDocument **>(vmemRealloc(domain->documents, total * sizeof(helpdocDocument *)));
  std::memcpy(list + domain->documentCount, documents, size_t(count) * sizeof(helpdocDocument *));
  domain->documents = list;
  domain->documentCount = int32_t(total);
  markForEvaluation(domain);
}

void hdomainAddDocument(hdomainDomain *domain, helpdocDocument *document) {
  hdomainAddDocuments(domain, &document, 1);
}

helpdocDocument *hdomainGetDocument(hdomainDomain *domain, int32_t i) {
  return i >= 0 && i < domain->documentCount ? domain->documents[i] : nullptr;
}

void hdomainSetConstraint(hdomainDomain *domain, hdomainConstraint *tree) {
  // A tree the domain kept is freed as hdomainDestroy frees it.
  hdomainDestroyConstraintTree(std::exchange(domain->constraint, nullptr));
  hdomainNormalizeConstraint(tree);
  domain->constraint = tree;
  markForEvaluation(domain);
}

int32_t hdomainCountResults(hdomainDomain *domain) {
  ensureEvaluated(domain);
  return domain->results->total;
}

hdomainResultEntry *hdomainGetResult(hdomainDomain *domain, int32_t i) {
  ensureEvaluated(domain);
  hdomainResultSet *set = domain->results;
  if (i < 0 || i >= set->total || i == noEntryAt) return nullptr;
  if (entryCount(set) == size_t(set->total)) {
    // One node per entry: entry i is result i.
    hdomainResultEntry *entry = set->start + i;
    if (entry->kind == hdomainDOCUMENT) {
      entry->kind = hdomainNODE;
      entry->node = 0;
    }
    return entry;
  }
  // The last entry whose first index is not above i.
  hdomainResultEntry *entry =
      std::upper_bound(set->start, set->end, i, [](int32_t index, const hdomainResultEntry &e) { return index < e.first; }) - 1;
  if (entry->kind == hdomainNODE) return entry;
  auto *made = static_cast<hdomainResultEntry *>(vpoolAlloc(module.entries));
  *made = hdomainResultEntry{i, hdomainNODE, entry->document, i - entry->first};
  return made;
}

void hdomainReleaseResult(hdomainDomain *domain, hdomainResultEntry *entry) {
  if (!entry) return;
  const hdomainResultSet *set = domain->results;
  std::less<const hdomainResultEntry *> before;
  if (!before(entry, set->start) && before(entry, set->limit)) return;
  // Entries of an earlier evaluation's array are not in the pool either.
  if (module.entries && vpoolContains(module.entries, entry)) vpoolFree(module.entries, entry);
}

int32_t hdomainFindResult(hdomainDomain *domain, helpdocDocument *document, const helpdocNode *node) {
  ensureEvaluated(domain);
  int32_t index = document ? helpdocIndexOfNode(document, node) : -1;
  if (index < 0) return -1;
  const hdomainResultSet *set = domain->results;
  if (!domain->groups && set->start != set->end) domain->groups = sortedGroups(set, &domain->groupCount);
  const hdomainGroup *group = findGroup(domain->groups, domain->groupCount, document);
  if (!group) return -1;
  const hdomainResultEntry *first = set->start + group->start;
  const hdomainResultEntry *end = set->start + group->end;
  if (first->kind == hdomainDOCUMENT) return first->first + index;
  const hdomainResultEntry *found =
      std::lower_bound(first, end, index, [](const hdomainResultEntry &e, int32_t n) { return e.node < n; });
  return found != end && found->node == index ? found->first : -1;
}

size_t hdomainCountDomains(void) { return module.domains ? vpoolCountInUse(module.domains) : 0; }
size_t hdomainCountResultSets(void) { return module.sets ? vpoolCountInUse(module.sets) : 0; }
void hdomainTestNoEntryAt(int32_t index) { noEntryAt = index; }
size_t hdomainCountResultEntries(void) { return module.entries ? vpoolCountInUse(module.entries) : 0; }
