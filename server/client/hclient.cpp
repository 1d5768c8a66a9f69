// Client contexts: the list of clients, their documents (read from set
// and document files, loaded on first need) and the counted uses of the
// files those documents lie in.
#include "server/client/hclient.h"

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vexnote.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "server/browser/browser.h"
#include "server/client/hclient_int.h"
#include "server/resource/helpsrv.h"

namespace hclientinternal {

namespace {

void **slot = nullptr;

// Clients still alive at the end lose their documents and windows quietly
// (nobody is left to notify).
void shutdown() {
  auto *data = static_cast<Module *>(*slot);
  while (data->clientCount > 0) {
    hclientContext *client = data->clients[data->clientCount - 1];
    client->notify = nullptr;
    vexDiscarding([&] { hclientDestroy(client); });
    if (data->clientCount > 0 && data->clients[data->clientCount - 1] == client) data->clientCount--;
  }
  vexDiscarding([&] { closeSharedWindow(data); });
  vmemFree(data->clients);
  if (data->pool) vpoolDestroy(data->pool);
  *data = Module{};
}

}  // namespace

Module *module() {
  if (!slot) slot = vmoduleReserveSlot();
  if (!*slot) {
    startWindows();
    vmoduleAllocSlot(slot, sizeof(Module));
    auto *made = static_cast<Module *>(*slot);
    *made = Module{};
    made->pool = vpoolCreate(sizeof(hclientContext));
    vmoduleAddShutdown(shutdown);
  }
  return static_cast<Module *>(*slot);
}

}  // namespace hclientinternal

using hclientinternal::Module;
using hclientinternal::module;

namespace {

[[noreturn]] void raiseArg(const char *message, const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

bool sameName(const vstr *a, const vstr *b) {
  size_t length = vstrLength(a);
  return length == vstrLength(b) && std::memcmp(a, b, length) == 0;
}

// One use of a resource file opened read-only (or found open: clients
// that read the same file share one opening) for a scope: the file closes
// on the way out when nothing else uses it.
struct FileUse {
  vresource root;
  explicit FileUse(const vfsPath *path) : root(helpsrvOpenResourceFile(path)) {}
  FileUse(const FileUse &) = delete;
  ~FileUse() { vexDiscarding([&] { helpsrvReleaseResource(root); }); }
};

// Runs the body; false when it raised. A raise for want of room is noted on
// the client with its message: its documents are then incomplete.
template <class Body>
bool attempt(hclientContext *client, Body body) {
  return vexSucceedsNoting(body, [&](const vexException *raised) {
    if (!helpsrvIsOutOfRoom() || client->shortage) return;
    const char *why = raised && raised->message ? raised->message : "no room left";
    client->shortage = vstrFromBytes(why, std::strlen(why));
  });
}

hclientDocument *appendEntry(hclientContext *client) {
  if (client->documentCount == client->documentCapacity) {
    int32_t capacity = client->documentCapacity ? client->documentCapacity * 2 : 4;
    client->documents =
        static_cast<hclientDocument *>(vmemRealloc(client->documents, sizeof(hclientDocument) * capacity));
    client->documentCapacity = capacity;
  }
  hclientDocument *entry = &client->documents[client->documentCount];
  *entry = hclientDocument{};
  return entry;
}

// Adds an entry whose file the set entry `held` keeps open (a copy of it
// is kept with the document), so its uses are not counted here.
void addHeld(hclientContext *client, const vstr *name, helpdsEntry *held) {
  hclientDocument *entry = appendEntry(client);
  entry->name = name ? vstrCopy(name) : vstrFromBytes("", 0);
  vexWITH_HANDLING {
    entry->hold = helpdsCopyEntry(held);
  } vexON_EXCEPTION {
    vexDiscarding([&] { vstrDestroy(entry->name); });
    vexRERAISE();
  } vexEND_HANDLING;
  entry->resource = held->value.resource;
  client->documentCount++;
}

// Adds a flattened set entry: an embedded document with its resource (its
// file held by the entry when flattening opened it), a document file with
// the root of its read-only opening. A file that cannot be opened, or
// whose name cannot be read, is passed over (noted on the client when it
// was for want of room).
void addFlatEntry(hclientContext *client, helpdsEntry *entry, const vstr *name) {
  if (entry->entryType != helpdsDOCUMENT) return;
  if (entry->referenceType == helpdsEMBEDDED) {
    if (!entry->value.resource) return;
    if (entry->file) {
      addHeld(client, name, entry);
    } else {
      vstrGuard empty(vstrFromBytes("", 0));
      hclientAddDocument(client, name ? name : empty.get(), entry->value.resource);
    }
    return;
  }
  if (entry->referenceType != helpdsPATH || !entry->value.path) return;
  attempt(client, [&] {
    FileUse file(entry->value.path);
    vstrGuard empty(vstrFromBytes("", 0));
    hclientAddDocument(client, name ? name : empty.get(), file.root);
  });
}

// The entry's name, null when it cannot be read.
const vstr *entryName(hclientContext *client, helpdsEntry *entry) {
  const vstr *name = nullptr;
  if (!attempt(client, [&] { name = helpdsGetEntryName(entry); })) return nullptr;
  return name;
}

void freeDocuments(hclientContext *client) {
  // The loaded documents, gathered before the list is let go of.
  std::vector<helpdocDocument *> loaded;
  for (int32_t i = 0; i < client->documentCount; i++)
    if (client->documents[i].document) loaded.push_back(client->documents[i].document);
  // Emptied first, so a raise on the way leaves no entry to free twice.
  hclientDocument *documents = client->documents;
  int32_t count = client->documentCount;
  client->documents = nullptr;
  client->documentCount = 0;
  client->documentCapacity = 0;
  // No window or dialog reads the documents once they are closed: all of
  // them are forgotten in one pass over the windows before any closes.
  if (!loaded.empty())
    vexDiscarding([&] { browserForgetDocuments(loaded.data(), static_cast<int>(loaded.size())); });
  for (int32_t i = 0; i < count; i++) {
    hclientDocument *entry = &documents[i];
    if (entry->document) vexDiscarding([&] { helpdocClose(entry->document); });
    vstrDestroy(entry->name);
    if (entry->hold) {
      vexDiscarding([&] { helpdsDestroyEntry(entry->hold); });
    } else {
      vexDiscarding([&] { helpsrvReleaseResource(entry->resource); });
    }
  }
  vmemFree(documents);
}

// Loads the entry when it is not loaded; a failure leaves it unloaded.
helpdocDocument *load(hclientDocument *entry) {
  if (!entry->document) {
    vexSucceeds([&] { entry->document = helpdocOpen(entry->resource); });
  }
  return entry->document;
}

}  // namespace

// ---- contexts ------------------------------------------------------------------------------

hclientContext *hclientCreate(void) {
  Module *data = module();
  if (data->clientCount == data->clientCapacity) {
    int32_t capacity = data->clientCapacity + 4;
    data->clients = static_cast<hclientContext **>(vmemRealloc(data->clients, sizeof(hclientContext *) * capacity));
    data->clientCapacity = capacity;
  }
  auto *client = static_cast<hclientContext *>(vpoolAlloc(data->pool));
  *client = hclientContext{};
  data->clients[data->clientCount++] = client;
  return client;
}

void hclientDestroy(hclientContext *client) {
  Module *data = module();
  hclientinternal::closeWindows(client);
  for (int32_t i = 0; i < data->clientCount; i++) {
    if (data->clients[i] == client) {
      data->clients[i] = data->clients[--data->clientCount];
      break;
    }
  }
  hclientNotify(client, hclientDESTROYED, nullptr);
  vstrDestroy(client->name);
  if (client->documentPath) vfsPathDestroy(client->documentPath);
  if (client->docSetPath) vfsPathDestroy(client->docSetPath);
  if (client->set) helpdsDestroySet(client->set);
  freeDocuments(client);
  vstrDestroy(client->shortage);
  vmemFree(client->windows);
  vpoolFree(data->pool, client);
}

void hclientSetName(hclientContext *client, vscribe *name) {
  vstr *made = vstrFromScribe(name, nullptr);
  vstrDestroy(client->name);
  client->name = made;
}

void hclientSetDocumentPath(hclientContext *client, const vfsPath *path) {
  vfsPath *copy = path ? vfsPathCopy(path) : nullptr;
  if (client->documentPath) vfsPathDestroy(client->documentPath);
  client->documentPath = copy;
}

void hclientNotify(hclientContext *client, int event, browserDialog *window) {
  if (client->notify) client->notify(client, event, window);
}

// ---- documents -----------------------------------------------------------------------------

namespace {

// Reads the client's documents from the set or document file at its
// document-set path (none: no documents), after the ones it had are gone.
void readDocuments(hclientContext *client) {
  vstrDestroy(std::exchange(client->shortage, nullptr));
  const vfsPath *path = client->docSetPath;
  if (!path) return;
  // A file that cannot be opened or read as a set leaves no documents. The
  // use counted by the opening is let go of at the end: the documents that
  // lie in the file hold it open.
  std::optional<FileUse> file;
  if (!attempt(client, [&] { file.emplace(path); })) return;
  helpdsSet *set = nullptr;
  if (!attempt(client, [&] { set = helpdsReadSetFile(file->root, path); })) return;
  client->set = set;
  helpdsSet *flat = nullptr;
  if (!attempt(client, [&] { flat = helpdsFlattenSet(set); })) return;
  vguard<helpdsSet, helpdsDestroySet> flatGuard(flat);
  helpdsEntryIterator iterator;
  helpdsIterateEntries(&iterator, flat);
  while (helpdsEntry *entry = helpdsNextEntry(&iterator)) {
    const vstr *name = entryName(client, entry);
    if (entry->referenceType == helpdsPATH && !name) continue;  // a file that cannot be read
    addFlatEntry(client, entry, name);
  }
}

// Lets go of the client's documents and set.
void forgetDocuments(hclientContext *client) {
  freeDocuments(client);
  if (client->set) helpdsDestroySet(client->set);
  client->set = nullptr;
}

}  // namespace

void hclientSetDocSetPath(hclientContext *client, const vfsPath *path) {
  // The set the client has read already: its documents are those of the
  // file, which stays open while they refer to it, so they stay, and so do
  // the windows and dialogs that show them (replacing the documents would
  // close those). A client repeats its Client Info with the same set.
  if (path && client->set && !client->shortage && client->docSetPath &&
      vfsPathCompareMode(path, client->docSetPath, vfsPathCOMPARE_EXACT) == 0)
    return;
  forgetDocuments(client);
  if (client->docSetPath) vfsPathDestroy(client->docSetPath);
  client->docSetPath = path ? vfsPathCopy(path) : nullptr;
  readDocuments(client);
}

void hclientRequireDocuments(hclientContext *client) {
  if (!client->shortage) return;
  // Room may have been made since (other clients gone): the file is read
  // again.
  forgetDocuments(client);
  readDocuments(client);
  if (!client->shortage) return;
  vstrGuard set(client->docSetPath ? vfsPathToHostString(client->docSetPath) : vstrFromBytes("", 0));
  if (client->name && *client->name) {
    vdebugFprintf(vdebugGetErrorStream(), "the documents of client \"%s\" (%s) could not all be opened: %s\n",
                  client->name, set.get(), client->shortage);
  } else {
    vdebugFprintf(vdebugGetErrorStream(), "the documents of %s could not all be opened: %s\n", set.get(),
                  client->shortage);
  }
  vdebugFflush(vdebugGetErrorStream());
  _vexGenerate(&vexModuleLimitClass, vexSetMessage, "the client's documents could not all be opened",
               vexSetProcedureName, "hclientRequireDocuments", vexEND);
}

void hclientAddDocument(hclientContext *client, const vstr *name, vresource resource) {
  hclientDocument *entry = appendEntry(client);
  entry->name = vstrCopy(name);
  entry->resource = resource;
  vexWITH_HANDLING {
    helpsrvTrackResource(resource);
  } vexON_EXCEPTION {
    vexDiscarding([&] { vstrDestroy(entry->name); });
    vexRERAISE();
  } vexEND_HANDLING;
  client->documentCount++;
}

void hclientAddDocumentFromFile(hclientContext *client, const vstr *name, const vfsPath *path) {
  FileUse file(path);  // what this raises goes to the caller; the file closes at the end unless a document lies in it
  vresource root = file.root;

  helpdsSet *set = nullptr;
  if (vexSucceeds([&] { set = helpdsReadSetFile(root, path); })) {
    vguard<helpdsSet, helpdsDestroySet> setGuard(set);
    helpdsSet *flat = nullptr;
    if (!vexSucceeds([&] { flat = helpdsFlattenSet(set); })) return;
    vguard<helpdsSet, helpdsDestroySet> flatGuard(flat);
    helpdsEntryIterator iterator;
    helpdsIterateEntries(&iterator, flat);
    while (helpdsEntry *entry = helpdsNextEntry(&iterator)) {
      const vstr *entryTitle = entryName(client, entry);
      if (!entryTitle || !sameName(entryTitle, name)) continue;
      addFlatEntry(client, entry, name);
      return;
    }
    return;
  }
  // Not a set: added under the name whether or not it opens as a document.
  vexSucceeds([&] { helpdocClose(helpdocOpen(root)); });
  hclientAddDocument(client, name, root);
}

helpdocDocument *hclientFindDocument(hclientContext *client, const vstr *name) {
  for (int32_t i = 0; i < client->documentCount; i++) {
    if (sameName(client->documents[i].name, name)) return load(&client->documents[i]);
  }
  raiseArg("don't have a document with that name", "hclientFindDocument");
}

helpdocDocument *hclientGetDocument(hclientContext *client, int32_t index) {
  if (index < 0 || index >= client->documentCount)
    _vexGenerate(&vexArgRangeClass, vexSetProcedureName, "hclientGetDocument", vexEND);
  helpdocDocument *document = load(&client->documents[index]);
  if (!document) raiseArg("failed to load the document", "hclientGetDocument");
  return document;
}

const vstr *hclientGetDocumentName(hclientContext *client, int32_t index) {
  if (index < 0 || index >= client->documentCount)
    _vexGenerate(&vexArgRangeClass, vexSetProcedureName, "hclientGetDocumentName", vexEND);
  return client->documents[index].name;
}

// ---- the list of clients -------------------------------------------------------------------

void hclientIterate(hclientIterator *iterator) {
  iterator->index = -1;
  iterator->end = module()->clientCount;
  iterator->current = nullptr;
}

int hclientNext(hclientIterator *iterator) {
  Module *data = module();
  if (iterator->index + 1 >= iterator->end || iterator->index + 1 >= data->clientCount) {
    iterator->index = iterator->end;
    iterator->current = nullptr;
    return 0;
  }
  iterator->current = data->clients[++iterator->index];
  return 1;
}

int32_t hclientCount(void) { return module()->clientCount; }
