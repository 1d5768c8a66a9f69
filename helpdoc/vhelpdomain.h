// Help domains: a list of open help documents with an optional constraint
// tree, whose results are the nodes of those documents that satisfy it.
//
// Constraint trees are keyword leaves joined by And and Or (and a Not that
// the engine understands). Their creator builds them bottom-up and either
// destroys them or hands them to a domain, which owns them from then on.
//
// Results are in a fixed order: grouped by document, the nodes of one
// document in ascending node index. The documents start in the order they
// were added (a document listed twice counts once; one without nodes gives
// no results); an Or puts the documents its right operand found first, then
// those only its left operand found. A document whose every node matches is
// kept as one whole-document entry. The domain evaluates lazily, on the
// first count, fetch or find after a change.
#pragma once

#include <cstdint>

#include "helpdoc/vhelpdoc.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

// ---- constraints ------------------------------------------------------------

enum : int32_t { hdomainKEYWORD = 0, hdomainNOT = 1, hdomainAND = 2, hdomainOR = 3 };

typedef struct hdomainConstraint hdomainConstraint;

// One node of a constraint tree (from the module's pool).
struct hdomainConstraint {
  int32_t type;  // hdomainKEYWORD ... hdomainOR
  union {
    vstr *keyword;             // Keyword: the text, owned (or null: matches everything)
    hdomainConstraint *node;   // Not: its operand; And, Or: the first one (owned, or null)
  } left;
  hdomainConstraint *right;    // And, Or: the second operand (owned, or null)
};

// A Keyword node holding a copy of the scribe's text; consumes the scribe.
hdomainConstraint *hdomainCreateKeywordConstraint(vscribe *keyword);
// And and Or nodes; either operand may be null. The node owns them.
hdomainConstraint *hdomainCreateAndConstraint(hdomainConstraint *left, hdomainConstraint *right);
hdomainConstraint *hdomainCreateOrConstraint(hdomainConstraint *left, hdomainConstraint *right);
// A node of that type without operands.
hdomainConstraint *hdomainCreateConstraint(int32_t type);
// Destroys the node and its whole subtree. A type code other than 0 to 3
// anywhere in the tree raises Arg "destroying an unknown constraint type"
// before anything is freed: the tree stays whole and still the caller's.
void hdomainDestroyConstraint(hdomainConstraint *node);
// Normalises in place: an And or Or with one operand holds it on the left,
// and a same-type child with one operand is replaced by that operand
// (Or(x, Or(y, none)) becomes Or(x, y)). A Not is looked through.
void hdomainNormalizeConstraint(hdomainConstraint *node);

// ---- domains --------------------------------------------------------------------

enum : int32_t { hdomainNODE = 0, hdomainDOCUMENT = 1 };

// One entry of a result set: a whole document (all its nodes, node 0) or
// one node of it.
typedef struct hdomainResultEntry {
  int32_t first;                // result index of the entry's first node
  int32_t kind;                 // hdomainNODE or hdomainDOCUMENT
  helpdocDocument *document;
  int32_t node;                 // node index; 0 for a whole document
} hdomainResultEntry;

// The results: their number, and the entries [start, end) with room up to
// limit. Entries of one document are contiguous, whole-document entries
// alone for their document, node entries ascending without repeats.
typedef struct hdomainResultSet {
  int32_t total;
  hdomainResultEntry *start;
  hdomainResultEntry *end;
  hdomainResultEntry *limit;
} hdomainResultSet;

// Where a document's entries lie in the result set (the find index).
typedef struct hdomainGroup {
  helpdocDocument *document;
  int32_t start;  // entry positions [start, end)
  int32_t end;
} hdomainGroup;

enum : uint32_t { hdomainNEEDS_EVALUATION = 0x1 };

typedef struct hdomainDomain {
  uint32_t flags;                  // hdomainNEEDS_EVALUATION
  int32_t documentCount;
  helpdocDocument **documents;     // not owned
  hdomainConstraint *constraint;   // owned, or null
  hdomainResultSet *results;
  // The result set's documents sorted by address, made on the first find
  // after an evaluation (null until then).
  hdomainGroup *groups;
  int32_t groupCount;
} hdomainDomain;

// A domain without documents or constraint, to be evaluated.
hdomainDomain *hdomainCreate(void);
// Frees the result set, the document list (not the documents) and the tree.
void hdomainDestroy(hdomainDomain *domain);
void hdomainAddDocument(hdomainDomain *domain, helpdocDocument *document);
void hdomainAddDocuments(hdomainDomain *domain, helpdocDocument *const *documents, int32_t count);
// Document i of the list, or null outside it.
helpdocDocument *hdomainGetDocument(hdomainDomain *domain, int32_t i);
// Destroys the old tree, normalises the new one and keeps it (null: none).
void hdomainSetConstraint(hdomainDomain *domain, hdomainConstraint *tree);
// The number of results.
int32_t hdomainCountResults(hdomainDomain *domain);
// Result i as one node, or null when i is below 0 or not below the count.
// The entry is either inside the domain's set (valid until the next
// evaluation) or made for the caller; release it either way.
hdomainResultEntry *hdomainGetResult(hdomainDomain *domain, int32_t i);
void hdomainReleaseResult(hdomainDomain *domain, hdomainResultEntry *entry);
// The result index of the node (a record of the document's node table), or
// -1 when it is not a result.
int32_t hdomainFindResult(hdomainDomain *domain, helpdocDocument *document, const helpdocNode *node);
