// The help document reader: opening and validation, the node, context,
// keyword and font tables, and images with the shared help image dictionary.
#include "helpdoc/vhelpdoc.h"

#include <algorithm>
#include <cstring>

#include "helpdoc/vhelpdoc_int.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "resource/objects/vobject.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"
#include "text/vtext.h"
#include "window/font/vfont.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/raster/vimage.h"

namespace {

// Plain words only: the exit handler frees what they point at.
helpdocTagTable tags;
// Set only after the whole table is filled, so a raise while interning leaves it false and the
// next call starts over.
bool tagsInterned = false;

struct DocumentModule {
  bool started;
  vpool *pool;          // helpdocDocument records
  vdict *sharedImages;  // image name -> vimage, owned
};
DocumentModule module;

// Indexed by notice number, so the order must match the numbers passed to vlafGetNoticeImage in
// helpdocStartModule.
const char *const noticeNames[vlafNOTICE_COUNT] = {"vhelpNoticeWarning", "vhelpNoticeCaution",
                                                   "vhelpNoticeInformation", "vhelpNoticeAction"};

void destroyImage(vimage *image) { vinstanceDestroy(reinterpret_cast<vinstance *>(image)); }

// Destroys every image a dictionary holds, then the dictionary.
void destroyImageDictionary(vdict *images) {
  // A document that never found an image has a null cache, so null must be accepted here.
  if (!images) return;
  vdictIterator iterator;
  vdictInitIterator(&iterator, images);
  // The images go before the dictionary, because the iterator reads them out of it.
  while (vdictNext(&iterator)) {
    destroyImage(static_cast<vimage *>(const_cast<void *>(vdictIteratorValue(&iterator))));
  }
  vdictDestroy(images);
}

void stopModule() {
  destroyImageDictionary(module.sharedImages);
  if (module.pool) vpoolDestroy(module.pool);
  // Clearing the record also resets started and pool, so helpdocCountDocuments reports 0 after the
  // pool is gone instead of reading it.
  module = DocumentModule{};
}

// The shared dictionary and each document's cache destroy the images they hold. One instance in
// two of them would be destroyed twice, so images cross between owners as clones.
vimage *copyImage(vimage *image) {
  return reinterpret_cast<vimage *>(vobjectClone(reinterpret_cast<vobject *>(image)));
}

// Puts an image into a dictionary that owns its images, destroying the one
// it replaces; the image is destroyed when it cannot be stored.
void storeImage(vdict *images, const vname *name, vimage *image) {
  // The old image is fetched before the set overwrites its entry, and destroyed only once the set
  // has succeeded.
  vimage *old = static_cast<vimage *>(const_cast<void *>(vdictGet(images, name)));
  vexWITH_HANDLING {
    vdictSet(images, name, image);
  } vexON_EXCEPTION {
    destroyImage(image);
    vexRERAISE();
  } vexEND_HANDLING;
  // Storing the same image again under its name must not destroy it, since the dictionary still
  // holds it.
  if (old && old != image) destroyImage(old);
}

// Contexts and keywords check their node indexes against nodeCount, and contexts also keep
// pointers into the node array, so both loaders call this first.
void requireNodes(const helpdocDocument *document) {
  if (!document->nodes) helpdocRaiseArg("nodes aren't loaded");
}

// The used length of parallel arrays: Count and the lengths compared as
// unsigned 32-bit numbers.
uint32_t usedCount(int32_t count, std::initializer_list<uint32_t> lengths) {
  // A negative count turns into a huge unsigned number and so never limits the result: -1 becomes
  // 4294967295. With a count of 10, 8 titles and 21 data elements at three per node, the result is
  // min(10, 8, 7) = 7.
  uint32_t used = static_cast<uint32_t>(count);
  for (uint32_t length : lengths) used = std::min(used, length);
  return used;
}

// A private name table and a dictionary keyed by its names.
struct NameIndex {
  // Owns both halves while a table is being loaded. A loader that succeeds moves the pointers into
  // the document and nulls them here, so the destructor frees only what an abandoned load leaves.
  vnameTable *names = nullptr;
  vdict *dict = nullptr;
  NameIndex() = default;
  NameIndex(const NameIndex &) = delete;
  ~NameIndex() {
    // The dictionary's keys are names owned by the table, so the dictionary is destroyed first.
    if (dict) vdictDestroy(dict);
    if (names) vnameDestroyTable(names);
  }
  void create() {
    names = vnameCreateTable(vnameHashString);
    dict = vdictCreate(vnameHash);
  }
};

// The node-index lookup of a name in a private table, or null.
const void *findInIndex(vnameTable *names, const vdict *dict, const char *text) {
  if (!names || !dict || !text) return nullptr;
  // The dictionary is keyed by this table's own names, so the text must first be turned into one.
  // Text that the table does not know cannot be a key.
  const vname *name = vnameFindIn(names, vscribeString(text));
  return name ? vdictGet(dict, name) : nullptr;
}

// Node titles freed with the array.
struct NodeArray {
  helpdocNode *nodes = nullptr;
  // Number of leading nodes whose title has been set; the destructor touches no title beyond it.
  uint32_t made = 0;
  NodeArray() = default;
  NodeArray(const NodeArray &) = delete;
  ~NodeArray() {
    for (uint32_t i = 0; i < made; i++) vstrDestroy(nodes[i].title);
    vmemFree(nodes);
  }
};

// Every walk through the child and sibling links must end and agree with
// the parents: each node is reached once, from a top-level chain (a node
// with parent -1 that no link reaches) or from its parent's child chain,
// and every node is reached. Indexes are already within the table.
bool nodeLinksSound(const helpdocNode *nodes, uint32_t count) {
  // One byte per node: 0 for no link to it, 1 for the target of a link, 2 for visited.
  vmemGuard<uint8_t> reached(static_cast<uint8_t *>(vmemAllocZeroed(count)));
  uint8_t *linked = reached.get();
  // Pass 1: how often each node is the target of a link (at most once).
  for (uint32_t i = 0; i < count; i++) {
    for (int32_t target : {nodes[i].firstChild, nodes[i].nextSibling}) {
      if (target < 0) continue;
      // A second link to the same node is refused at once. If node 0 has first child 2 and node 1
      // has next sibling 2, the second link finds the mark already set.
      if (linked[target]) return false;
      linked[target] = 1;
    }
  }
  // Pass 2: walk from each unlinked top-level node; a stack of chains.
  vmemGuard<int32_t> stackMemory(static_cast<int32_t *>(vmemAlloc(sizeof(int32_t) * (count + 1))));
  // The stack holds the root and at most one first child per visited node, hence count + 1
  // entries.
  int32_t *stack = stackMemory.get();
  uint32_t visited = 0;
  for (uint32_t root = 0; root < count; root++) {
    // A top-level node that is another's sibling is linked, so it is reached from its predecessor
    // and not taken as a root.
    if (linked[root] || nodes[root].parent != -1) continue;
    // linked[] now marks 2 for visited nodes.
    uint32_t depth = 0;
    stack[depth++] = static_cast<int32_t>(root);
    while (depth) {
      int32_t node = stack[--depth];
      // Siblings are followed in place and child chains are stacked for later, so a deep tree does
      // not deepen the call stack. If node 0 has child 1 and node 1 has sibling 2, popping 0
      // stacks 1, and popping 1 walks on to 2: three visits.
      for (; node >= 0; node = nodes[node].nextSibling) {
        if (linked[node] == 2) return false;
        linked[node] = 2;
        visited++;
        int32_t child = nodes[node].firstChild;
        if (child >= 0) {
          if (nodes[child].parent != node) return false;
          stack[depth++] = child;
        }
        int32_t sibling = nodes[node].nextSibling;
        // Only the first child is compared with its parent directly. Requiring equal parents along
        // the chain extends that check to the remaining children.
        if (sibling >= 0 && nodes[sibling].parent != nodes[node].parent) return false;
      }
    }
  }
  // Catches nodes that no root leads to. Two nodes that are each other's next sibling are both
  // linked, so neither is a root and visited stays 0 against a count of 2. An empty table passes
  // as 0 == 0.
  return visited == count;
}

}  // namespace

// The loaders carry on after their checks as if the condition holds, so this must not return.
[[noreturn]] void helpdocRaiseArg(const char *message) { _vexGenerate(&vexArgClass, vexSetMessage, message, vexEND); }

const helpdocTagTable *helpdocGetTags(void) {
  if (!tagsInterned) {
    helpdocTagTable made;
// Field and interned text come from the same identifier: Count gives made.Count =
// vnameInternLiteral("Count").
#define helpdoc_INTERN(id) made.id = vnameInternLiteral(#id);
    helpdocTAG_LIST(helpdoc_INTERN)
#undef helpdoc_INTERN
    tags = made;
    tagsInterned = true;
  }
  return &tags;
}

void helpdocStartModule(void) {
  if (module.started) return;
  // Functions such as helpdocOpen read tags directly instead of calling helpdocGetTags, so the
  // table must be filled by the time the module has started.
  helpdocGetTags();
  helpdocStartModuleOnce(&module.started, stopModule, [] {
    module.pool = vpoolCreate(sizeof(helpdocDocument));
    module.sharedImages = vdictCreate(vnameHash);
    for (int k = 0; k < vlafNOTICE_COUNT; k++) {
      vimage *notice = vlafGetNoticeImage(k);
      // The look's notice image is cloned because stopModule destroys everything in the shared
      // dictionary. A notice without an image simply gets no entry.
      if (notice) storeImage(module.sharedImages, vnameInternLiteral(noticeNames[k]), copyImage(notice));
    }
    helpdocInitTextModule();
  });
}

// ---- open and close ---------------------------------------------------------

helpdocDocument *helpdocOpen(vresource resource) {
  helpdocStartModule();
  const vname *type = nullptr;
  // Interned names are unique, so comparing pointers is enough to compare the type.
  if (!vresourceTestGetTag(resource, helpdocName(vnameINDEX_Type), &type) || type != tags.vhelpDocument) {
    helpdocRaiseArg("this is not a help document resource");
  }
  int32_t version = vresourceGetInteger(resource, tags.Version);
  if (version != helpdocVERSION) helpdocRaiseArg("this isn't the current version for help documents");
  vresource nodeBlock;
  // Only the presence of the block is checked here; helpdocLoadNodes fetches it again when the
  // nodes are needed.
  if (!vresourceTestGet(resource, tags.NodeBlock, &nodeBlock)) helpdocRaiseArg("help document has no nodes");
  // The title before the record, so a missing Title leaves nothing behind.
  vstrGuard title(vstrFromScribe(vresourceGetScribe(resource, helpdocName(vnameINDEX_Title)), nullptr));
  auto *document = static_cast<helpdocDocument *>(vpoolAlloc(module.pool));
  *document = helpdocDocument{};
  document->title = title.release();
  document->resource = resource;
  document->version = version;
  // The -1 counts mean not loaded, as distinct from loaded and empty. For fonts this is the only
  // mark, because a document without a font block keeps a null fonts array with a count of 0.
  document->nodeCount = -1;
  document->fontCount = -1;
  return document;
}

void helpdocClose(helpdocDocument *document) {
  if (!document) return;
  if (document->nodes) {
    for (int32_t i = 0; i < document->nodeCount; i++) vstrDestroy(document->nodes[i].title);
    vmemFree(document->nodes);
  }
  // Each dictionary goes before the name table that owns its keys, as in NameIndex.
  if (document->contexts) vdictDestroy(document->contexts);
  if (document->contextNames) vnameDestroyTable(document->contextNames);
  if (document->keywords) vdictDestroy(document->keywords);
  if (document->keywordNames) vnameDestroyTable(document->keywordNames);
  vmemFree(document->keywordRecords);
  vmemFree(document->keywordNodes);
  // With fonts never loaded the count is -1 and the loop does not run, so the null array is not
  // read.
  for (int32_t i = 0; i < document->fontCount; i++) {
    if (document->fonts[i]) vinstanceDestroy(reinterpret_cast<vinstance *>(document->fonts[i]));
  }
  vmemFree(document->fonts);
  vstrDestroy(document->title);
  destroyImageDictionary(document->imageCache);
  // The record goes back last, since every step above reads its fields.
  vpoolFree(module.pool, document);
}

// ---- tables -------------------------------------------------------------------

void helpdocLoadNodes(helpdocDocument *document) {
  if (document->nodes) return;
  vresource block = vresourceGet(document->resource, tags.NodeBlock);
  vresource titles = vresourceGet(block, tags.Titles);
  vresource data = vresourceGet(block, tags.NodeData);
  int32_t declared = vresourceGetInteger(block, tags.Count);
  // Each node takes three data elements, so a trailing incomplete group is ignored: 20 elements
  // give 6 nodes.
  uint32_t count = usedCount(declared, {vresourceCount(titles), vresourceCount(data) / 3});
  NodeArray made;
  // Room for at least one node even when the table is empty, because a non-null array is what
  // marks the nodes as loaded.
  made.nodes = static_cast<helpdocNode *>(vmemAllocZeroed(sizeof(helpdocNode) * std::max<uint32_t>(count, 1)));
  for (uint32_t i = 0; i < count; i++) {
    helpdocNode &node = made.nodes[i];
    // The elements are parent, first child and next sibling, in that order; node 2 reads elements
    // 6, 7 and 8.
    node.parent = vresourceGetElementInteger(data, 3 * i);
    node.firstChild = vresourceGetElementInteger(data, 3 * i + 1);
    node.nextSibling = vresourceGetElementInteger(data, 3 * i + 2);
    for (int32_t index : {node.parent, node.firstChild, node.nextSibling}) {
      if (index < -1 || (index >= 0 && static_cast<uint32_t>(index) >= count)) {
        helpdocRaiseArg("help document node table is damaged: a node index lies outside the nodes");
      }
    }
  }
  // Must follow the range check above, because nodeLinksSound uses the links as subscripts without
  // testing them against the count.
  if (!nodeLinksSound(made.nodes, count)) {
    helpdocRaiseArg("help document node table is damaged: its links do not make a tree");
  }
  for (uint32_t i = 0; i < count; i++) {
    made.nodes[i].title = vstrFromScribe(vresourceGetElementScribe(titles, i), nullptr);
    // Advanced after each title, so that if the next one raises, NodeArray frees exactly the
    // titles made so far.
    made.made = i + 1;
  }
  document->nodes = made.nodes;
  document->nodeCount = static_cast<int32_t>(count);
  // The document owns the array from here; clearing the guard keeps its destructor from freeing
  // it.
  made.nodes = nullptr;
  made.made = 0;
}

void helpdocLoadContexts(helpdocDocument *document) {
  if (document->contexts) return;
  requireNodes(document);
  NameIndex index;
  index.create();
  vresource block;
  // A document without this block still gets an empty table and dictionary. That marks the
  // contexts as loaded, and lookups then return null.
  if (vresourceTestGet(document->resource, tags.ContextBlock, &block)) {
    int32_t declared = vresourceGetInteger(block, tags.Count);
    vresource titles = vresourceGet(block, tags.Titles);
    vresource data = vresourceGet(block, tags.NodeData);
    uint32_t count = usedCount(declared, {vresourceCount(titles), vresourceCount(data)});
    for (uint32_t i = 0; i < count; i++) {
      int32_t node = vresourceGetElementInteger(data, i);
      if (node < 0 || node >= document->nodeCount) {
        helpdocRaiseArg("help document context table is damaged: a context names no node");
      }
      // Equal titles intern to one name, so when a context occurs twice the later node replaces
      // the earlier one.
      const vname *name = vnameInternIn(index.names, vresourceGetElementScribe(titles, i));
      // The value points into the node array, which therefore must not be moved or reallocated
      // while the document is open.
      vdictSet(index.dict, name, &document->nodes[node]);
    }
  }
  document->contextNames = index.names;
  document->contexts = index.dict;
  index.names = nullptr;
  index.dict = nullptr;
}

void helpdocLoadKeywords(helpdocDocument *document) {
  if (document->keywords) return;
  requireNodes(document);
  NameIndex index;
  index.create();
  vmemGuard<helpdocKeyword> records;
  vmemGuard<int32_t> nodes;
  uint32_t count = 0;
  vresource block;
  if (vresourceTestGet(document->resource, tags.KeywordBlock, &block)) {
    int32_t declared = vresourceGetInteger(block, tags.Count);
    vresource titles = vresourceGet(block, tags.Titles);
    vresource counts = vresourceGet(block, tags.Counts);
    vresource data = vresourceGet(block, tags.NodeData);
    count = usedCount(declared, {vresourceCount(titles), vresourceCount(counts)});
    uint32_t available = vresourceCount(data);
    records.reset(static_cast<helpdocKeyword *>(vmemAllocZeroed(sizeof(helpdocKeyword) * std::max<uint32_t>(count, 1))));
    // Sized for the whole of NodeData up front and never grown, because the keyword records keep
    // pointers into it.
    nodes.reset(static_cast<int32_t *>(vmemAlloc(sizeof(int32_t) * std::max<uint32_t>(available, 1))));
    uint32_t read = 0;   // elements of NodeData consumed
    uint32_t kept = 0;   // node indexes kept (sorted, repeats dropped)
    for (uint32_t i = 0; i < count; i++) {
      int32_t owned = vresourceGetElementInteger(counts, i);
      // read never exceeds available, so the subtraction cannot wrap. With 5 elements of which 3
      // are read, a count of 3 is refused because only 2 remain.
      if (owned < 0 || static_cast<uint32_t>(owned) > available - read) {
        helpdocRaiseArg("help document keyword table is damaged: a keyword's node count does not fit");
      }
      // Dropped repeats make kept fall behind read, never pass it, so writing owned indexes from
      // here stays inside the array.
      int32_t *first = nodes.get() + kept;
      for (int32_t k = 0; k < owned; k++) {
        int32_t node = vresourceGetElementInteger(data, read++);
        if (node < 0 || node >= document->nodeCount) {
          helpdocRaiseArg("help document keyword table is damaged: a keyword names no node");
        }
        first[k] = node;
      }
      std::sort(first, first + owned);
      // Indexes 4, 2, 4 sort to 2, 4, 4 and shrink to 2, 4. The next keyword then starts at
      // position 2 and overwrites the leftover, although 3 elements were read.
      int32_t unique = static_cast<int32_t>(std::unique(first, first + owned) - first);
      helpdocKeyword &record = records.get()[i];
      record.name = vnameInternIn(index.names, vresourceGetElementScribe(titles, i));
      record.nodeCount = unique;
      record.nodes = first;
      kept += static_cast<uint32_t>(unique);
      // The dictionary stores the record's address, which stays valid because release hands over
      // the same array without copying it.
      vdictSet(index.dict, record.name, &record);
    }
  }
  document->keywordNames = index.names;
  document->keywords = index.dict;
  document->keywordRecords = records.release();
  document->keywordNodes = nodes.release();
  document->keywordCount = static_cast<int32_t>(count);
  index.names = nullptr;
  index.dict = nullptr;
}

void helpdocLoadFonts(helpdocDocument *document) {
  if (document->fontCount != -1) return;
  vresource block;
  if (!vresourceTestGet(document->resource, tags.FontBlock, &block)) {
    document->fontCount = 0;
    return;
  }
  int32_t declared = vresourceGetInteger(block, tags.Count);
  vresource titles = vresourceGet(block, tags.Titles);
  uint32_t count = usedCount(declared, {vresourceCount(titles)});
  // Zeroed so that the handler can tell the styles already made from the slots not reached.
  auto **styles = static_cast<vtextStyle **>(vmemAllocZeroed(sizeof(vtextStyle *) * std::max<uint32_t>(count, 1)));
  vexWITH_HANDLING {
    for (uint32_t i = 0; i < count; i++) {
      vfont *font = vfontFind(vresourceGetElementScribe(titles, i));
      auto *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
      // Stored before the font is set, so that a raise while setting it still gets this style
      // destroyed.
      styles[i] = style;
      vtextSetAttribute(&style->object, helpdocName(vnameINDEX_Font), font, 0);
    }
  } vexON_EXCEPTION {
    for (uint32_t i = 0; i < count; i++) {
      if (styles[i]) vinstanceDestroy(reinterpret_cast<vinstance *>(styles[i]));
    }
    vmemFree(styles);
    vexRERAISE();
  } vexEND_HANDLING;
  // Assigned only after every style is made; a failed load leaves the count at -1 and a later call
  // tries again.
  document->fonts = styles;
  document->fontCount = static_cast<int32_t>(count);
}

// ---- lookups ------------------------------------------------------------------

helpdocNode *helpdocFindContext(helpdocDocument *document, const char *name) {
  // Does not load the table itself: before helpdocLoadContexts it returns null for every name. The
  // node belongs to the document.
  return static_cast<helpdocNode *>(
      const_cast<void *>(findInIndex(document->contextNames, document->contexts, name)));
}

const int32_t *helpdocFindKeyword(helpdocDocument *document, const char *keyword, int32_t *count) {
  auto *record = static_cast<const helpdocKeyword *>(findInIndex(document->keywordNames, document->keywords, keyword));
  if (count) *count = record ? record->nodeCount : 0;
  // A keyword listed with no nodes gives a non-null pointer and a count of 0, so the pointer tells
  // it from an unknown keyword.
  return record ? record->nodes : nullptr;
}

int32_t helpdocCountChildren(helpdocDocument *document, const helpdocNode *node) {
  // A node for which no index is found in this document counts as childless, since its links would
  // be meaningless in this table.
  if (helpdocIndexOfNode(document, node) < 0) return 0;
  int32_t children = 0;
  // The links were checked when loaded; the bound only guards the walk.
  for (int32_t child = node->firstChild; child >= 0 && children < document->nodeCount;
       child = document->nodes[child].nextSibling) {
    children++;
  }
  return children;
}

namespace {

// The image stored under the name in one look's dictionary of the
// document's images, or null; one that fails to load counts as absent,
// but running out of memory still raises.
vimage *loadDocumentImage(vresource images, const vname *look, const vname *name) {
  vresource perLook, stored;
  if (!look || !vresourceTestGet(images, look, &perLook)) return nullptr;
  if (!vresourceTestGet(perLook, name, &stored)) return nullptr;
  vimage *image = nullptr;
  helpdocSucceedsUnlessOutOfMemory([&] { image = vimageLoad(stored); });
  return image;
}

}  // namespace

vimage *helpdocFindImage(helpdocDocument *document, const vname *name) {
  helpdocStartModule();
  if (!name) return nullptr;
  if (document->imageCache) {
    // Only found images are cached; a name without an image is searched for again on each call.
    if (auto *cached = static_cast<vimage *>(const_cast<void *>(vdictGet(document->imageCache, name)))) return cached;
  }
  vimage *image = nullptr;
  vresource images;
  if (vresourceTestGet(document->resource, helpdocName(vnameINDEX_Image), &images)) {
    image = loadDocumentImage(images, vlafGetCurrent()->nameAtom, name);
    // Also tried when the current look has the image but it failed to load.
    if (!image) image = loadDocumentImage(images, helpdocName(vnameINDEX_Default), name);
  }
  if (!image) {
    auto *shared = static_cast<vimage *>(const_cast<void *>(vdictGet(module.sharedImages, name)));
    if (shared) image = copyImage(shared);
  }
  if (!image) return nullptr;
  // Until it is stored the image has no owner, so it is destroyed here if the cache cannot be
  // created. storeImage does the same if storing fails.
  if (!document->imageCache) {
    vexWITH_HANDLING {
      document->imageCache = vdictCreate(vnameHash);
    } vexON_EXCEPTION {
      destroyImage(image);
      vexRERAISE();
    } vexEND_HANDLING;
  }
  storeImage(document->imageCache, name, image);
  return image;
}

void helpdocRegisterImage(const vname *name, vimage *image) {
  helpdocStartModule();
  // Raised before anything is stored, so the caller still owns the image in this case.
  if (!name || !image) _vexGenerate(&vexArgNullClass, vexSetProcedureName, "helpdocRegisterImage", vexEND);
  // Documents that already cached a copy of the earlier image keep it until they close.
  storeImage(module.sharedImages, name, image);
}

// The pool does not exist before the module starts, which counts as no open documents.
size_t helpdocCountDocuments(void) { return module.pool ? vpoolCountInUse(module.pool) : 0; }
