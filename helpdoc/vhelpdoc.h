// Help documents and document sets.
//
// A help document is one dictionary resource in a resource file: a tree of
// titled nodes (topics), each with a styled text, and optional tables of
// context names, keywords, fonts and images. `helpdocOpen` validates the
// root and takes a record; the tables are loaded on first need (the nodes
// first, always). The reader never writes, and never owns the resource
// file: the caller that opened it closes it after closing the document.
//
// Every count and index read from a document is bounded: a table whose
// indexes point outside the nodes, whose node links reach a node twice or
// whose parents disagree with the links is refused with Arg, and the
// document is left as it was before the load.
//
// A document set is a list of entries, each a help document or another set,
// referred to by an embedded resource, a file path or a name matched against
// the titles of the installed help files ("helpdocs" beside the
// installation's resource file). Flattening resolves a set into a plain list
// of document entries without repeats.
#pragma once

#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vstr.h"

typedef struct vimage vimage;
typedef struct vtextStyle vtextStyle;

// ---- the tag table ------------------------------------------------------------

// The 29 tags of documents and sets, in this order, interned once per
// program. Some are interned and never read (Contexts, Keywords, Links,
// ParentContext, vhelpObject): a document may carry them, they are ignored.
// The toolkit's predefined names supply Type, Title, Text, Image, Default,
// Name, Offset, Length, Document and Data.
#define helpdocTAG_LIST(X)                                                                            \
  X(Attribute) X(Context) X(ContextBlock) X(Contexts) X(Count) X(Counts) X(vhelpDocumentSetEntry)     \
  X(EntryList) X(EntryType) X(Extra) X(FontBlock) X(vhelpDocument) X(vhelpDocumentSet) X(vhelpObject) \
  X(KeywordBlock) X(Keywords) X(Lengths) X(LinkList) X(LinkType) X(Links) X(NodeBlock) X(NodeData)   \
  X(NodeTexts) X(Offsets) X(ParentContext) X(ReferenceType) X(TextAttributes) X(Titles) X(Version)

#define helpdoc_TAG_FIELD(id) const vname *id;
typedef struct helpdocTagTable {
  helpdocTAG_LIST(helpdoc_TAG_FIELD)
} helpdocTagTable;
#undef helpdoc_TAG_FIELD

inline constexpr int helpdocTAG_COUNT = 29;
static_assert(sizeof(helpdocTagTable) == helpdocTAG_COUNT * sizeof(const vname *), "29 tags");

// The table, interned on the first call.
const helpdocTagTable *helpdocGetTags(void);

// ---- documents --------------------------------------------------------------

// The only document version there is.
inline constexpr int32_t helpdocVERSION = 256;

// One node (topic). Indexes are node-table positions; -1 is none.
typedef struct helpdocNode {
  vstr *title;
  int32_t parent;
  int32_t firstChild;
  int32_t nextSibling;
} helpdocNode;

// One keyword: its name (interned in the document's keyword name table),
// how many nodes it indexes and where its node indexes start in the
// document's keyword node-index array. The indexes are sorted, each once.
typedef struct helpdocKeyword {
  const vname *name;
  int32_t nodeCount;
  int32_t *nodes;
} helpdocKeyword;

// One open document (from the module's pool).
typedef struct helpdocDocument {
  vstr *title;          // from Title at open
  vresource resource;   // the root; the file is the caller's
  int32_t version;      // always helpdocVERSION
  vdict *imageCache;    // image name -> vimage, owned; null until the first image
  helpdocNode *nodes;   // null while not loaded
  int32_t nodeCount;    // -1 while not loaded
  vnameTable *contextNames;  // null while not loaded
  vdict *contexts;           // context name -> helpdocNode
  vnameTable *keywordNames;  // null while not loaded
  vdict *keywords;           // keyword name -> helpdocKeyword
  helpdocKeyword *keywordRecords;
  int32_t *keywordNodes;     // every keyword's node indexes, back to back
  vtextStyle **fonts;        // font number -> style, owned
  int32_t fontCount;         // -1 while not loaded
  int32_t keywordCount;      // records in keywordRecords
} helpdocDocument;

// Validates a document root and takes a record (Type vhelpDocument, Version
// 256, a NodeBlock, a Title). Raises Arg on a bad document, the resource
// layer's exception on a missing required tag; nothing is allocated then.
helpdocDocument *helpdocOpen(vresource resource);
// Frees the tables, the title and every cached image, then the record. The
// resource file stays open.
void helpdocClose(helpdocDocument *document);
// Loads the node table once; later calls do nothing.
void helpdocLoadNodes(helpdocDocument *document);
// Load their table once; raise Arg "nodes aren't loaded" before the nodes.
void helpdocLoadContexts(helpdocDocument *document);
void helpdocLoadKeywords(helpdocDocument *document);
// Loads the font table once.
void helpdocLoadFonts(helpdocDocument *document);
// The node of a context name (exact, case-sensitive), or null.
helpdocNode *helpdocFindContext(helpdocDocument *document, const char *name);
// The sorted node indexes of a keyword (exact, case-sensitive) and their
// count, or null with a count of 0.
const int32_t *helpdocFindKeyword(helpdocDocument *document, const char *keyword, int32_t *count);
// The length of the node's child chain.
int32_t helpdocCountChildren(helpdocDocument *document, const helpdocNode *node);
// The image of that name for the current look, else the Default one, else
// a copy of the shared one; cached in the document until it closes. Null
// when there is none (an image that fails to load counts as none; running
// out of memory still raises).
vimage *helpdocFindImage(helpdocDocument *document, const vname *name);
// Puts an image into the shared help image dictionary, which owns it,
// destroying one registered before under that name.
void helpdocRegisterImage(const vname *name, vimage *image);

// Starts the help text classes and shared styles (once per module).
void helpdocInitTextModule(void);

// ---- document sets ------------------------------------------------------------

// Entry types and reference types.
enum : int16_t { helpdsDOCUMENT = 0, helpdsSET = 1 };
enum : int16_t { helpdsEMBEDDED = 0, helpdsPATH = 1, helpdsNAME = 2 };

typedef struct helpdsSet helpdsSet;
typedef struct helpdsEntry helpdsEntry;
// A file that flattening opened, held open while an entry points into it.
typedef struct helpdsFile helpdsFile;

// An entry's value, by reference type: an embedded document's resource
// handle, an embedded set, a file path, a name. Zero or null is none.
typedef union helpdsValue {
  vresource resource;
  helpdsSet *set;
  vfsPath *path;
  vstr *name;
} helpdsValue;

struct helpdsSet {
  vstr *name;  // or null
  int32_t count;
  int32_t capacity;  // 4 at first, doubling when full
  helpdsEntry **entries;
};

struct helpdsEntry {
  vstr *name;  // computed once and kept, or null
  helpdsValue value;
  int16_t entryType;
  int16_t referenceType;
  helpdsFile *file;  // the file an embedded value lies in when flattening opened it, held
  int16_t nameKnown;  // 1 once the name was computed (it may be none)
};

// Walks a set's entries: `index` starts before the first, `end` is the count.
typedef struct helpdsEntryIterator {
  helpdsEntry *const *entries;
  int32_t index;
  int32_t end;
} helpdsEntryIterator;

// A new set read from a set resource. Raises Arg "not a help document
// resource type" or "not a doc set entry resource" on wrong types, and
// "document sets are nested too deeply" past 32 levels. A help document
// root reads as a set of one embedded entry for it.
helpdsSet *helpdsReadSetResource(vresource resource);
// The same for the root of the set file at `file`: an entry's relative path
// is taken from the file's own folder (not the working folder), as one set
// file beside its documents names them.
helpdsSet *helpdsReadSetFile(vresource root, const vfsPath *file);
// The same into a record the caller keeps (initialised here; left an empty
// set when the read raises).
void helpdsReadSet(helpdsSet *set, vresource resource);
// Initialises a record in place as an empty set (its owner keeps the record).
void helpdsInitSet(helpdsSet *set);
// Destroys every entry, the name and the array; the record goes back to the
// pool when it came from it.
void helpdsDestroySet(helpdsSet *set);
helpdsSet *helpdsCopySet(const helpdsSet *set);
// A new set of document entries, every set resolved, repeats dropped (the
// first occurrence keeps its place). The argument is not changed. A set
// file already on the way to an entry is skipped (no cycles); sets nested
// deeper than 32 raise Arg. A set file flattening opens stays open while
// an entry of the result points into it.
helpdsSet *helpdsFlattenSet(const helpdsSet *set);
// The entry's name, computed on the first request and kept by the entry
// (the caller does not free it), or null.
const vstr *helpdsGetEntryName(helpdsEntry *entry);
void helpdsIterateEntries(helpdsEntryIterator *iterator, const helpdsSet *set);
// Advances to the next entry: it, or null after the last.
inline helpdsEntry *helpdsNextEntry(helpdsEntryIterator *iterator) {
  if (iterator->index + 1 >= iterator->end) {
    iterator->index = iterator->end;
    return nullptr;
  }
  return iterator->entries[++iterator->index];
}

helpdsEntry *helpdsCreateEntry(void);
// Frees the old value and takes a copy of the new one (path, name and set
// copied, a resource handle taken as is).
void helpdsSetEntry(helpdsEntry *entry, int entryType, int referenceType, helpdsValue value);
helpdsEntry *helpdsCopyEntry(const helpdsEntry *entry);
void helpdsDestroyEntry(helpdsEntry *entry);
int helpdsEntriesEqual(const helpdsEntry *a, const helpdsEntry *b);
helpdsSet *helpdsCreateSet(void);
// Entries from index move up one; index == count appends.
void helpdsInsertEntry(helpdsSet *set, helpdsEntry *entry, int32_t index);
// Later entries move down; the entry itself is not destroyed.
void helpdsRemoveEntry(helpdsSet *set, int32_t index);
