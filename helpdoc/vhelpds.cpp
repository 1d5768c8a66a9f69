// Document sets: reading, copying, flattening and naming entries, and the
// scan of the installed help files.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>


#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdoc_int.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "resource/prefs/vinst.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"

// A resource file that flattening opened: closed when the last entry
// pointing into it (and the flattening itself) lets go.
struct helpdsFile {
  vresource root;
  int32_t references;
};

namespace {

// Sets nest (embedded, by path or by name) at most this deep.
constexpr int kMaxDepth = 32;
// A new set's room; a full set doubles it, so filling one costs time in
// proportion to its entries.
constexpr int32_t kFirstCapacity = 4;

struct SetModule {
  bool started;
  vpool *sets;
  vpool *entries;
  vstr *directoryName;   // "helpdocs"
  vfsPath *scanOverride;  // the test hook's directory, or null
  size_t heldFiles;
};
SetModule module;

const helpdocTagTable *tags;

void stopModule() {
  if (module.sets) vpoolDestroy(module.sets);
  if (module.entries) vpoolDestroy(module.entries);
  vstrDestroy(module.directoryName);
  if (module.scanOverride) vfsPathDestroy(module.scanOverride);
  module = SetModule{};
}

void startModule() {
  if (module.started) return;
  tags = helpdocGetTags();
  helpdocStartModuleOnce(&module.started, stopModule, [] {
    module.sets = vpoolCreate(sizeof(helpdsSet));
    module.entries = vpoolCreate(sizeof(helpdsEntry));
    module.directoryName = vstrFromBytes("helpdocs", 8);
  });
}

[[noreturn]] void raiseRange(const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetProcedureName, procedure, vexEND);
}

// ---- held files ------------------------------------------------------------------

helpdsFile *holdFile(helpdsFile *file) {
  if (file) file->references++;
  return file;
}

void releaseFile(helpdsFile *file) {
  if (!file || --file->references > 0) return;
  vresource root = file->root;
  vmemFree(file);
  module.heldFiles--;
  vresourceCloseFile(root);
}

// Opens a resource file read-only, held once by the caller.
helpdsFile *openHeldFile(const vfsPath *path) {
  auto *file = static_cast<helpdsFile *>(vmemAlloc(sizeof(helpdsFile)));
  vexWITH_HANDLING {
    file->root = vresourceOpenFile(path, vfsOPEN_READ_ONLY);
  } vexON_EXCEPTION {
    vmemFree(file);
    vexRERAISE();
  } vexEND_HANDLING;
  file->references = 1;
  module.heldFiles++;
  return file;
}

// Holds a file for a scope: released by release() on the way out, or on an
// exception's way past (what the close raises then is dropped).
struct FileHold {
  helpdsFile *file;
  explicit FileHold(helpdsFile *held) : file(held) {}
  FileHold(const FileHold &) = delete;
  ~FileHold() {
    if (file) vexDiscarding([&] { releaseFile(file); });
  }
  void release() {
    helpdsFile *held = file;
    file = nullptr;
    releaseFile(held);
  }
};

// ---- values ------------------------------------------------------------------------

bool stringsEqual(const vstr *a, const vstr *b) {
  size_t length = vstrLength(a);
  return length == vstrLength(b) && std::memcmp(a, b, length) == 0;
}

void freeValue(helpdsEntry *entry) {
  switch (entry->referenceType) {
    case helpdsEMBEDDED:
      if (entry->entryType != helpdsDOCUMENT && entry->value.set) helpdsDestroySet(entry->value.set);
      break;
    case helpdsPATH:
      if (entry->value.path) vfsPathDestroy(entry->value.path);
      break;
    case helpdsNAME:
      vstrDestroy(entry->value.name);
      break;
    default:
      break;
  }
  entry->value = helpdsValue{};
}

// A copy of a value of that kind (a resource handle as is).
helpdsValue copyValue(int entryType, int referenceType, helpdsValue value) {
  helpdsValue copy{};
  switch (referenceType) {
    case helpdsEMBEDDED:
      if (entryType == helpdsDOCUMENT) {
        copy.resource = value.resource;
      } else if (value.set) {
        copy.set = helpdsCopySet(value.set);
      }
      break;
    case helpdsPATH:
      if (value.path) copy.path = vfsPathCopy(value.path);
      break;
    case helpdsNAME:
      if (value.name) copy.name = vstrCopy(value.name);
      break;
    default:
      break;
  }
  return copy;
}

bool hasValue(const helpdsEntry *entry) {
  switch (entry->referenceType) {
    case helpdsEMBEDDED:
      return entry->entryType == helpdsDOCUMENT ? entry->value.resource != 0 : entry->value.set != nullptr;
    case helpdsPATH:
      return entry->value.path != nullptr;
    case helpdsNAME:
      return entry->value.name != nullptr;
    default:
      return false;
  }
}

bool setsEqual(const helpdsSet *a, const helpdsSet *b) {
  if (a->count != b->count || !a->name || !b->name || !stringsEqual(a->name, b->name)) return false;
  for (int32_t i = 0; i < a->count; i++) {
    if (!helpdsEntriesEqual(a->entries[i], b->entries[i])) return false;
  }
  return true;
}

// Appends an entry the set then owns; destroys it when it cannot.
void appendEntry(helpdsSet *set, helpdsEntry *entry) {
  vexWITH_HANDLING {
    helpdsInsertEntry(set, entry, set->count);
  } vexON_EXCEPTION {
    vexDiscarding([&] { helpdsDestroyEntry(entry); });
    vexRERAISE();
  } vexEND_HANDLING;
}

// ---- reading -------------------------------------------------------------------------

void readSetAt(helpdsSet *set, vresource resource, int depth, const vfsPath *folder);

// A path an entry names: taken from the (absolute) folder of the set file
// that holds the entry when it is relative; the path itself when it is
// absolute, names a volume, or no folder is known.
vfsPath *fromFolder(vfsPath *path, const vfsPath *folder) {
  if (!folder || (path->type & vfsPathTYPE_MASK) == vfsPathTYPE_ABSOLUTE || path->volume) return path;
  vfsPathGuard held(path);
  return vfsPathResolve(folder, path);
}

helpdsEntry *readEntry(vresource resource, int depth, const vfsPath *folder) {
  if (vresourceGetTag(resource, helpdocName(vnameINDEX_Type)) != tags->vhelpDocumentSetEntry) {
    helpdocRaiseArg("not a doc set entry resource");
  }
  const int32_t entryType = vresourceGetInteger(resource, tags->EntryType);
  const int32_t storedReference = vresourceGetInteger(resource, tags->ReferenceType);
  // A stored type beyond 16 bits is an unknown one, never the known type
  // its low bits would name.
  const int16_t referenceType =
      storedReference >= INT16_MIN && storedReference <= INT16_MAX ? static_cast<int16_t>(storedReference) : -1;
  helpdsEntry *entry = helpdsCreateEntry();
  entry->entryType = entryType == helpdsDOCUMENT ? helpdsDOCUMENT : helpdsSET;
  entry->referenceType = referenceType;
  vexWITH_HANDLING {
    const vname *dataTag = helpdocName(vnameINDEX_Data);
    vresource data;
    switch (referenceType) {
      case helpdsEMBEDDED:
        if (vresourceTestGet(resource, dataTag, &data)) {
          if (entry->entryType == helpdsDOCUMENT) {
            entry->value.resource = data;
          } else {
            entry->value.set = helpdsCreateSet();
            readSetAt(entry->value.set, data, depth + 1, folder);
          }
        }
        break;
      case helpdsPATH:
        if (vresourceTestGet(resource, dataTag, &data)) entry->value.path = fromFolder(vfsPathLoad(data), folder);
        break;
      case helpdsNAME: {
        vstr *name = nullptr;
        if (vresourceTestGetString(resource, dataTag, &name)) entry->value.name = name;
        break;
      }
      default:
        break;
    }
  } vexON_EXCEPTION {
    vexDiscarding([&] { helpdsDestroyEntry(entry); });
    vexRERAISE();
  } vexEND_HANDLING;
  return entry;
}

// Reads into an initialised, empty set; on failure the set is left empty.
// A help document read as a set (at the top only) is a set of one embedded
// entry for it.
void readSetAt(helpdsSet *set, vresource resource, int depth, const vfsPath *folder) {
  if (depth > kMaxDepth) helpdocRaiseArg("document sets are nested too deeply");
  const vname *type = vresourceGetTag(resource, helpdocName(vnameINDEX_Type));
  if (depth == 0 && type == tags->vhelpDocument) {
    helpdsEntry *entry = helpdsCreateEntry();
    entry->entryType = helpdsDOCUMENT;
    entry->referenceType = helpdsEMBEDDED;
    entry->value.resource = resource;
    appendEntry(set, entry);
    return;
  }
  if (type != tags->vhelpDocumentSet) helpdocRaiseArg("not a help document resource type");
  vexWITH_HANDLING {
    vstr *name = nullptr;
    if (vresourceTestGetString(resource, helpdocName(vnameINDEX_Title), &name)) set->name = name;
    vresource list;
    if (vresourceTestGet(resource, tags->EntryList, &list)) {
      uint32_t count = vresourceCount(list);
      for (uint32_t i = 0; i < count; i++) appendEntry(set, readEntry(vresourceGetElement(list, i), depth, folder));
    }
  } vexON_EXCEPTION {
    vexDiscarding([&] {
      while (set->count > 0) {
        helpdsEntry *entry = set->entries[set->count - 1];
        helpdsRemoveEntry(set, set->count - 1);
        helpdsDestroyEntry(entry);
      }
      vstrDestroy(set->name);
      set->name = nullptr;
    });
    vexRERAISE();
  } vexEND_HANDLING;
}

// ---- the scan of installed help files ------------------------------------------------

// The directory of installed help files, or null when there is none.
vfsPath *installedDirectory() {
  if (module.scanOverride) return vfsPathCopy(module.scanOverride);
  vfsPathGuard directory;
  helpdocSucceedsUnlessOutOfMemory([&] {
    auto *file = static_cast<vfsFile *>(vresourceGetFile(vinstGetResource()));
    if (!file) return;
    directory.reset(vfsFileGetPath(file));
    vfsPathSetLastElement(directory.get(), module.directoryName);
  });
  return directory.release();
}

bool isDirectory(const vfsPath *path) {
  if (!vfsAccess(path, vfsACCESS_READ)) return false;
  bool directory = false;
  helpdocSucceedsUnlessOutOfMemory([&] {
    vfsInfo info;
    vfsGetInfo(path, &info);
    directory = (info.kind & vfsKIND_DIRECTORY) != 0;
  });
  return directory;
}

// -1 for no help file, else the entry type its extension gives.
int installedKind(const char *name) {
  const char *dot = std::strrchr(name, '.');
  if (!dot || std::strlen(dot) != 4) return -1;
  if (vcharCompareFolded(dot, ".vhs") == 0) return helpdsSET;
  if (vcharCompareFolded(dot, ".vhd") == 0) return helpdsDOCUMENT;
  return -1;
}

// The installed help files as path entries, in directory order; null when
// there is no directory.
helpdsSet *scanInstalled() {
  vfsPathGuard directory(installedDirectory());
  if (!directory.get() || !isDirectory(directory.get())) return nullptr;
  helpdsSet *scan = helpdsCreateSet();
  vexWITH_HANDLING {
    vfsDirectory *listing = vfsOpenDirectory(directory.get());
    vexWITH_HANDLING {
      while (vstr *name = vfsReadDirectory(listing)) {
        vstrGuard held(name);
        int kind = installedKind(name);
        if (kind < 0) continue;
        vfsPathGuard path(vfsPathCopy(directory.get()));
        vfsPathAppendStrings(path.get(), name, static_cast<const char *>(nullptr));
        if (!vfsAccess(path.get(), vfsACCESS_READ)) continue;
        helpdsEntry *entry = helpdsCreateEntry();
        entry->entryType = static_cast<int16_t>(kind);
        entry->referenceType = helpdsPATH;
        entry->value.path = path.release();
        appendEntry(scan, entry);
      }
    } vexON_EXCEPTION {
      vexDiscarding([&] { vfsCloseDirectory(listing); });
      vexRERAISE();
    } vexEND_HANDLING;
    vfsCloseDirectory(listing);
  } vexON_EXCEPTION {
    vexDiscarding([&] { helpdsDestroySet(scan); });
    vexRERAISE();
  } vexEND_HANDLING;
  return scan;
}

// ---- flattening ----------------------------------------------------------------------

// Entries helpdsEntriesEqual can find equal to another: of a known
// reference type. Embedded sets never reach a flattened set.
bool comparable(const helpdsEntry *entry) {
  return entry->referenceType >= helpdsEMBEDDED && entry->referenceType <= helpdsNAME &&
         !(entry->referenceType == helpdsEMBEDDED && entry->entryType != helpdsDOCUMENT);
}

// An order of comparable entries in which two are equivalent exactly when
// helpdsEntriesEqual finds them equal.
struct EntryOrder {
  bool operator()(const helpdsEntry *a, const helpdsEntry *b) const { return compare(a, b) < 0; }
  static int compare(const helpdsEntry *a, const helpdsEntry *b) {
    if (a->entryType != b->entryType) return a->entryType < b->entryType ? -1 : 1;
    if (a->referenceType != b->referenceType) return a->referenceType < b->referenceType ? -1 : 1;
    bool present = hasValue(a);
    if (present != hasValue(b)) return present ? 1 : -1;
    if (!present) return 0;
    switch (a->referenceType) {
      case helpdsEMBEDDED:
        return a->value.resource == b->value.resource ? 0 : a->value.resource < b->value.resource ? -1 : 1;
      case helpdsPATH: {
        int order = vfsPathCompare(a->value.path, b->value.path);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
      }
      default: {
        size_t la = vstrLength(a->value.name), lb = vstrLength(b->value.name);
        int order = std::memcmp(a->value.name, b->value.name, std::min(la, lb));
        if (order) return order < 0 ? -1 : 1;
        return la == lb ? 0 : la < lb ? -1 : 1;
      }
    }
  }
};

struct Flattening {
  helpdsSet *result = nullptr;
  helpdsSet *scan = nullptr;
  bool scanned = false;
  std::vector<const vfsPath *> chain;  // the set files being resolved

  ~Flattening() {
    if (scan) vexDiscarding([&] { helpdsDestroySet(scan); });
  }

  void append(const helpdsEntry *entry, helpdsFile *file) {
    helpdsEntry *copy = helpdsCopyEntry(entry);
    if (!copy->file && file && copy->referenceType == helpdsEMBEDDED) copy->file = holdFile(file);
    appendEntry(result, copy);
  }

  void resolve(const helpdsSet *set, helpdsFile *file, int depth) {
    if (depth > kMaxDepth) helpdocRaiseArg("document sets are nested too deeply");
    for (int32_t i = 0; i < set->count; i++) {
      const helpdsEntry *entry = set->entries[i];
      if (entry->entryType != helpdsDOCUMENT) {
        if (!hasValue(entry)) continue;
        if (entry->referenceType == helpdsEMBEDDED) resolve(entry->value.set, entry->file ? entry->file : file, depth + 1);
        if (entry->referenceType == helpdsPATH) resolveFile(entry->value.path, depth + 1);
        if (entry->referenceType == helpdsNAME) resolveName(entry->value.name, helpdsSET, depth + 1);
      } else if (entry->referenceType == helpdsNAME) {
        if (hasValue(entry)) resolveName(entry->value.name, helpdsDOCUMENT, depth);
      } else {
        append(entry, file);
      }
    }
  }

  // A set file: skipped when it is already on the resolution chain.
  void resolveFile(const vfsPath *path, int depth) {
    for (const vfsPath *on : chain) {
      if (vfsPathCompare(on, path) == 0) return;
    }
    if (depth > kMaxDepth) helpdocRaiseArg("document sets are nested too deeply");
    FileHold held(openHeldFile(path));
    chain.push_back(path);
    helpdsSet *set = helpdsReadSetFile(held.file->root, path);
    vexWITH_HANDLING {
      resolve(set, held.file, depth);
    } vexON_EXCEPTION {
      vexDiscarding([&] { helpdsDestroySet(set); });
      chain.pop_back();
      vexRERAISE();
    } vexEND_HANDLING;
    helpdsDestroySet(set);
    chain.pop_back();
    held.release();
  }

  void resolveName(const vstr *name, int kind, int depth) {
    if (!scanned) {
      scan = scanInstalled();
      scanned = true;
    }
    if (!scan) return;
    for (int32_t i = 0; i < scan->count; i++) {
      helpdsEntry *candidate = scan->entries[i];
      if (candidate->entryType != kind) continue;
      const vstr *title = nullptr;
      // A file that cannot be opened or read is passed over.
      helpdocSucceedsUnlessOutOfMemory([&] { title = helpdsGetEntryName(candidate); });
      if (!title || !stringsEqual(title, name)) continue;
      if (kind == helpdsDOCUMENT) {
        append(candidate, nullptr);
      } else {
        resolveFile(candidate->value.path, depth);
      }
      return;
    }
  }

  // Keeps the first of every run of equal entries, the others in their
  // order: one pass, each entry looked up among those kept so far in an
  // order that agrees with helpdsEntriesEqual. The repeats are moved behind
  // the kept entries and destroyed from the end, so a raise leaves every
  // entry not yet destroyed in the set.
  void dropRepeats() {
    std::set<const helpdsEntry *, EntryOrder> kept;
    std::vector<helpdsEntry *> repeats;
    int32_t count = 0;
    for (int32_t i = 0; i < result->count; i++) {
      helpdsEntry *entry = result->entries[i];
      if (comparable(entry) && !kept.insert(entry).second) {
        repeats.push_back(entry);
      } else {
        result->entries[count++] = entry;
      }
    }
    for (helpdsEntry *repeat : repeats) result->entries[count++] = repeat;
    for (size_t i = repeats.size(); i-- > 0;) {
      helpdsEntry *repeat = result->entries[result->count - 1];
      result->count--;
      helpdsDestroyEntry(repeat);
    }
  }
};

}  // namespace

// ---- sets ---------------------------------------------------------------------------

void helpdsInitSet(helpdsSet *set) {
  startModule();
  *set = helpdsSet{};
  set->capacity = kFirstCapacity;
  set->entries = static_cast<helpdsEntry **>(vmemAlloc(sizeof(helpdsEntry *) * kFirstCapacity));
}

helpdsSet *helpdsCreateSet(void) {
  startModule();
  auto *set = static_cast<helpdsSet *>(vpoolAlloc(module.sets));
  vexWITH_HANDLING {
    helpdsInitSet(set);
  } vexON_EXCEPTION {
    vpoolFree(module.sets, set);
    vexRERAISE();
  } vexEND_HANDLING;
  return set;
}

void helpdsDestroySet(helpdsSet *set) {
  if (!set) return;
  for (int32_t i = 0; i < set->count; i++) helpdsDestroyEntry(set->entries[i]);
  vmemFree(set->entries);
  vstrDestroy(set->name);
  if (module.sets && vpoolIsAllocated(module.sets, set)) {
    vpoolFree(module.sets, set);
  } else {
    *set = helpdsSet{};
  }
}

void helpdsReadSet(helpdsSet *set, vresource resource) {
  helpdsInitSet(set);
  vexWITH_HANDLING {
    readSetAt(set, resource, 0, nullptr);
  } vexON_EXCEPTION {
    vmemFree(set->entries);
    *set = helpdsSet{};
    vexRERAISE();
  } vexEND_HANDLING;
}

namespace {

// A new set that `fill` fills; destroyed with what it holds so far when the
// filling raises.
template <class Fill>
helpdsSet *filledSet(Fill fill) {
  helpdsSet *set = helpdsCreateSet();
  vexWITH_HANDLING {
    fill(set);
  } vexON_EXCEPTION {
    vexDiscarding([&] { helpdsDestroySet(set); });
    vexRERAISE();
  } vexEND_HANDLING;
  return set;
}

}  // namespace

helpdsSet *helpdsReadSetResource(vresource resource) {
  return filledSet([&](helpdsSet *set) { readSetAt(set, resource, 0, nullptr); });
}

helpdsSet *helpdsReadSetFile(vresource root, const vfsPath *file) {
  // The folder: the file's path without its name, made absolute from the
  // working folder (so "..", and set files naming one another, resolve to
  // one path each); none for a bare name, whose relative paths are opened
  // from the working folder anyway.
  vfsPathGuard folder;
  if (file && !file->volume &&
      (vfsPathGetElementCount(file) > 1 || (file->type & vfsPathTYPE_MASK) == vfsPathTYPE_ABSOLUTE)) {
    folder.reset(vfsPathResolve(vfsGetCurrentDirectory(), file));
    vfsPathRemoveLast(folder.get(), 1);
  }
  return filledSet([&](helpdsSet *set) { readSetAt(set, root, 0, folder.get()); });
}

helpdsSet *helpdsCopySet(const helpdsSet *set) {
  return filledSet([&](helpdsSet *copy) {
    if (set->name) copy->name = vstrCopy(set->name);
    for (int32_t i = 0; i < set->count; i++) appendEntry(copy, helpdsCopyEntry(set->entries[i]));
  });
}

helpdsSet *helpdsFlattenSet(const helpdsSet *set) {
  return filledSet([&](helpdsSet *result) {
    if (set->name) result->name = vstrCopy(set->name);
    Flattening flattening;
    flattening.result = result;
    flattening.resolve(set, nullptr, 0);
    flattening.dropRepeats();
  });
}

void helpdsIterateEntries(helpdsEntryIterator *iterator, const helpdsSet *set) {
  iterator->entries = set->entries;
  iterator->index = -1;
  iterator->end = set->count;
}

void helpdsInsertEntry(helpdsSet *set, helpdsEntry *entry, int32_t index) {
  if (index < 0 || index > set->count) raiseRange("helpdsInsertEntry");
  if (set->count == set->capacity) {
    if (set->capacity == INT32_MAX) raiseRange("helpdsInsertEntry");
    int32_t capacity = set->capacity > INT32_MAX / 2 ? INT32_MAX : std::max(kFirstCapacity, set->capacity * 2);
    set->entries = static_cast<helpdsEntry **>(vmemRealloc(set->entries, sizeof(helpdsEntry *) * size_t(capacity)));
    set->capacity = capacity;
  }
  std::memmove(set->entries + index + 1, set->entries + index, sizeof(helpdsEntry *) * size_t(set->count - index));
  set->entries[index] = entry;
  set->count++;
}

void helpdsRemoveEntry(helpdsSet *set, int32_t index) {
  if (index < 0 || index >= set->count) raiseRange("helpdsRemoveEntry");
  std::memmove(set->entries + index, set->entries + index + 1, sizeof(helpdsEntry *) * size_t(set->count - index - 1));
  set->count--;
}

// ---- entries -------------------------------------------------------------------------

helpdsEntry *helpdsCreateEntry(void) {
  startModule();
  auto *entry = static_cast<helpdsEntry *>(vpoolAlloc(module.entries));
  *entry = helpdsEntry{};
  return entry;
}

void helpdsDestroyEntry(helpdsEntry *entry) {
  if (!entry) return;
  freeValue(entry);
  vstrDestroy(entry->name);
  helpdsFile *file = entry->file;
  vpoolFree(module.entries, entry);
  releaseFile(file);
}

void helpdsSetEntry(helpdsEntry *entry, int entryType, int referenceType, helpdsValue value) {
  int16_t type = entryType == helpdsDOCUMENT ? helpdsDOCUMENT : helpdsSET;
  helpdsValue copy = copyValue(type, referenceType, value);
  freeValue(entry);
  releaseFile(entry->file);
  entry->file = nullptr;
  vstrDestroy(entry->name);
  entry->name = nullptr;
  entry->nameKnown = 0;
  entry->entryType = type;
  entry->referenceType = static_cast<int16_t>(referenceType);
  entry->value = copy;
}

helpdsEntry *helpdsCopyEntry(const helpdsEntry *entry) {
  helpdsEntry *copy = helpdsCreateEntry();
  vexWITH_HANDLING {
    copy->entryType = entry->entryType;
    copy->referenceType = entry->referenceType;
    copy->value = copyValue(entry->entryType, entry->referenceType, entry->value);
    if (entry->name) copy->name = vstrCopy(entry->name);
    copy->nameKnown = entry->nameKnown;
  } vexON_EXCEPTION {
    vexDiscarding([&] { helpdsDestroyEntry(copy); });
    vexRERAISE();
  } vexEND_HANDLING;
  copy->file = holdFile(entry->file);
  return copy;
}

int helpdsEntriesEqual(const helpdsEntry *a, const helpdsEntry *b) {
  if (a->entryType != b->entryType || a->referenceType != b->referenceType) return 0;
  if (a->referenceType < helpdsEMBEDDED || a->referenceType > helpdsNAME) return 0;
  bool present = hasValue(a);
  if (present != hasValue(b)) return 0;
  if (!present) return 1;
  switch (a->referenceType) {
    case helpdsEMBEDDED:
      return a->entryType == helpdsDOCUMENT ? a->value.resource == b->value.resource
                                            : setsEqual(a->value.set, b->value.set);
    case helpdsPATH:
      return vfsPathCompare(a->value.path, b->value.path) == 0;
    default:
      return stringsEqual(a->value.name, b->value.name);
  }
}

const vstr *helpdsGetEntryName(helpdsEntry *entry) {
  if (entry->nameKnown) return entry->name;
  startModule();
  vstr *name = nullptr;
  if (hasValue(entry)) {
    switch (entry->referenceType) {
      case helpdsEMBEDDED:
        if (entry->entryType == helpdsDOCUMENT) {
          vresourceTestGetString(entry->value.resource, helpdocName(vnameINDEX_Title), &name);
        } else if (entry->value.set->name) {
          name = vstrCopy(entry->value.set->name);
        }
        break;
      case helpdsPATH: {
        FileHold held(openHeldFile(entry->value.path));
        vresourceTestGetString(held.file->root, helpdocName(vnameINDEX_Title), &name);
        vexWITH_HANDLING {
          held.release();
        } vexON_EXCEPTION {
          vexDiscarding([&] { vstrDestroy(name); });
          vexRERAISE();
        } vexEND_HANDLING;
        break;
      }
      default:
        name = vstrCopy(entry->value.name);
        break;
    }
  }
  entry->name = name;
  entry->nameKnown = 1;
  return name;
}

// ---- test hooks -----------------------------------------------------------------------

size_t helpdsCountSets(void) { return module.sets ? vpoolCountInUse(module.sets) : 0; }
size_t helpdsCountEntries(void) { return module.entries ? vpoolCountInUse(module.entries) : 0; }
size_t helpdsCountHeldFiles(void) { return module.heldFiles; }

void helpdsSetScanDirectory(const vfsPath *directory) {
  startModule();
  vfsPath *copy = directory ? vfsPathCopy(directory) : nullptr;
  if (module.scanOverride) vfsPathDestroy(module.scanOverride);
  module.scanOverride = copy;
}
