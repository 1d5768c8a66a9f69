// The preference manager: the root preference dictionary, values entered
// into it and read back, and the command line and the environment as
// sources of preferences.
#include "resource/prefs/vpref.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/types.h"
#include "resource/objects/vcommand.h"
#include "resource/prefs/vnum.h"
#include "resource/prefs/vpref_testing.h"
#include "runtime/vcharset.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vkey.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vport.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

// The module data: seven words.
struct PrefData {
  vprefDict *root;      // created on first use; its count never reaches 0 by releases
  vword remainingCount;  // arguments left by the last parse
  vstr **remaining;      // owned vector (null-terminated); the strings are the stored ones
  vword storedCount;     // arguments handed to vprefSetArguments
  vstr **stored;         // owned vector of owned counted strings
  char **callerVector;   // the caller's own argument vector (not owned)
  vword commandKey;      // cached modifier bits of the command key; 0 = not computed
};
static_assert(sizeof(PrefData) == 7 * sizeof(vword), "seven words");

const char kSwitchOn = '-';
const char kSwitchOff = '+';

void **prefSlot = nullptr;
// Every text handed out by vprefGetString, interned so that it stays valid
// until exit and equal texts are the same pointer. Process-wide.
vnameTable *stringTable = nullptr;

bool isSwitchCharacter(char c) { return c == kSwitchOn || c == kSwitchOff; }

void destroyStringTable(void) {
  vnameTable *table = std::exchange(stringTable, nullptr);
  if (table) vnameDestroyTable(table);
}

void startup(void) {
  if (!prefSlot) prefSlot = vmoduleReserveSlot();
  if (!stringTable) {
    vnameTable *table = vnameCreateTable(vnameHashString);
    try {
      vmoduleAddExitHandler(destroyStringTable);
    } catch (...) {
      vnameDestroyTable(table);
      throw;
    }
    stringTable = table;
  }
}

void freeArguments(PrefData *data) {
  vmemFree(std::exchange(data->remaining, nullptr));
  data->remainingCount = 0;
  if (vstr **stored = std::exchange(data->stored, nullptr)) {
    for (vword i = 0; i < data->storedCount; ++i) vstrDestroy(stored[i]);
    vmemFree(stored);
  }
  data->storedCount = 0;
  data->callerVector = nullptr;
}

// Destroys the root with everything it holds and frees the argument vectors.
void tearDown(PrefData *data) {
  if (vprefDict *root = std::exchange(data->root, nullptr)) {
    root->pref.flags |= vprefFLAG_DESTROY_HELD;
    root->pref.count = 0;
    root->pref.flags &= ~static_cast<uint32_t>(vprefFLAG_STORAGE);
    root->name = vnameInternLiteral("Root Dict");
    vinstanceDestroy(&root->pref.instance);
  }
  freeArguments(data);
  data->commandKey = 0;
}

void shutdownModule(void) {
  if (prefSlot && *prefSlot) tearDown(static_cast<PrefData *>(*prefSlot));
}

PrefData *moduleData(void) {
  startup();
  if (!*prefSlot) {
    // The classes the shutdown needs are built before it is registered, so
    // that they are still there when it runs.
    vprefGetDictClass();
    vprefGetValueClass();
    vscrapGetNativeTypeableClass();
    vmoduleAllocSlot(prefSlot, sizeof(PrefData));
    std::memset(*prefSlot, 0, sizeof(PrefData));
    vmoduleAddShutdown(shutdownModule);
  }
  auto *data = static_cast<PrefData *>(*prefSlot);
  if (!data->root) {
    auto *root = reinterpret_cast<vprefDict *>(vinstanceCreate(vprefGetDictClass()));
    root->pref.count = vprefCOUNT_PINNED;
    data->root = root;
  }
  return data;
}

void clearCommandKey(void) { moduleData()->commandKey = 0; }

// A dictionary iterator, destroyed on every way out of its scope.
struct ScopedIterator {
  vprefDictIterator iterator;
  ~ScopedIterator() { vprefDictDestroyIterator(&iterator); }
};

vprefDict *checkedDict(vprefDict *dict, const char *procedure) {
  if (!dict) _vexGenerate(&vexArgNullClass, vexSetMessage, "null preference dictionary", vexSetProcedureName, procedure,
                          vexEND);
  return dict;
}

// ---- the text of a preference ------------------------------------------------------------------

// A preference's text: a name it is (a tag, "On", the empty text), or a text
// made for it, or neither (no text).
struct Text {
  const vname *name = nullptr;
  vstr *made = nullptr;
  Text() = default;
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
  ~Text() { vstrDestroy(made); }
  bool present() const { return name || made; }
  const char *characters() const { return made ? made : name; }
  size_t length() const { return made ? vstrLength(made) : name ? std::strlen(name) : 0; }
  bool is(const char *text) const {
    size_t n = std::strlen(text);
    return present() && length() == n && std::memcmp(characters(), text, n) == 0;
  }
};

// The resource behind the scrap, or 0 when the scrap is not a resource
// scrap; any other failure passes on.
vresource resourceBehind(vinstance *scrap) {
  vresource resource = 0;
  vexWITH_HANDLING {
    resource = vresourceFromScrap(scrap);
  } vexON_EXCEPTION {
    if (vexClassIsSubclass(vexGetCurrentException()->exClass, &vdelegatorClassNotFoundClass)) {
      resource = 0;
      vexDISCARD();
    } else {
      vexRERAISE();
    }
  } vexEND_HANDLING;
  return resource;
}

vstr *drained(vscribe *scribe) { return vstrFromScribe(scribe, nullptr); }

// The text of the preference whose value scrap is `scrap` (the caller keeps
// the scrap).
void textOf(const vpref *pref, vinstance *scrap, Text &text) {
  if (pref->flags & vprefFLAG_STRUCTURED) return;
  if (!scrap) return;
  if (vdelegatorHasClass(scrap, vscrapGetStringClass())) {
    text.made = drained(vscrapStringGet(vdelegatorStackOf(scrap)));
    return;
  }
  vresource resource = resourceBehind(scrap);
  if (!resource) return;
  switch (vresourceGetType(resource, nullptr)) {
    case vresTAG:
      text.name = vresourceGetTag(resource, nullptr);
      break;
    case vresINTEGER:
      text.made = drained(vnumPrintInteger(vresourceGetInteger(resource, nullptr), vnumGetDecimalDigits(),
                                           vnumGetNormalFormat(), nullptr, 0, -1));
      break;
    case vresFIXED:
      text.made = drained(vnumPrintRealDefault(vresourceGetFixed(resource, nullptr) / 65536.0));
      break;
    case vresFLOAT:
      text.made = drained(vnumPrintRealDefault(vresourceGetFloat(resource, nullptr)));
      break;
    case vresCHARACTER: {
      vstr *one = vstrCreate(1);
      one[0] = static_cast<char>(vresourceGetCharacter(resource, nullptr));
      text.made = one;
      break;
    }
    case vresBOOLEAN:
      text.name = vnameGetPredefined(vresourceGetBoolean(resource, nullptr) ? vnameINDEX_On : vnameINDEX_Empty);
      break;
    default:
      break;
  }
}

// The text of a preference object.
void textOfPref(vpref *pref, Text &text) {
  if (pref->flags & vprefFLAG_STRUCTURED) return;
  vprefInstanceHold scrap{vprefGetScrap(pref)};
  textOf(pref, scrap.get(), text);
}

// ---- entering values -------------------------------------------------------------------------

// Enters a value holding `scrap` (taken) under the name, with the flag.
void enter(vprefDict *dict, const vname *name, vinstance *scrap, uint32_t flag) {
  // The creator's reference is given back at the end of the scope: the
  // dictionary holds its own.
  vprefHold value{&vprefValueCreate(vprefGetValueClass(), scrap)->pref};
  vprefDictSet(dict, name, value.get());
  value->flags |= flag;
}

vinstance *stringScrap(const char *characters, size_t count) {
  return vscrapNativeStringCreate(vscribeSized(characters, count));
}

// ---- reading back ------------------------------------------------------------------------------

vresource resourceOf(vprefDict *dict, const vname *name) {
  vprefHold pref{vprefDictLookup(dict, name)};
  if (!pref.get()) return 0;
  vprefInstanceHold scrap{vprefGetScrap(pref.get())};
  if (!scrap.get()) return 0;
  return resourceBehind(scrap.get());
}

const char *stringOf(vprefDict *dict, const vname *name) {
  vprefHold pref{vprefDictLookup(dict, name)};
  if (!pref.get()) return nullptr;
  Text text;
  textOfPref(pref.get(), text);
  if (!text.present() || text.length() == 0) return nullptr;
  if (text.name) return text.name;
  return vnameInternIn(stringTable, vscribeSized(text.made, vstrLength(text.made)));
}

// ---- environment -------------------------------------------------------------------------------

// The value of the environment variable (host text), or null when it is not set.
vstr *environmentValue(const char *variable) {
  SetLastError(0);
  DWORD size = GetEnvironmentVariableA(variable, nullptr, 0);
  if (size == 0) return nullptr;
  // The value may change between the two calls: read until it fits.
  for (;;) {
    vmemGuard<char> buffer{static_cast<char *>(vmemAlloc(size))};
    DWORD length = GetEnvironmentVariableA(variable, buffer.get(), size);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
    if (length < size) return drained(vcharScribeFromHost(buffer.get()));
    size = length;
  }
}

// The variable under its name converted to the host set, else under its
// upper-case form; null when neither is set.
vstr *lookUpVariable(const char *name) {
  vstrGuard host{drained(vcharScribeToHost(name))};
  if (vstr *value = environmentValue(host.get())) return value;
  vstrGuard upper{drained(vcharScribeUpper(name))};
  vstrGuard upperHost{drained(vcharScribeToHost(upper.get()))};
  return environmentValue(upperHost.get());
}

}  // namespace

// ---- root and values ---------------------------------------------------------------------------

vprefDict *vprefGetRoot(void) { return moduleData()->root; }

vprefDict *vprefSetRootResource(vresource resource) {
  vprefDict *root = moduleData()->root;
  if (vresourceGetType(resource, nullptr) != vresDICTIONARY)
    _vexGenerate(&vexArgClass, vexSetMessage, "resource is not a vresourceDICT", vexSetProcedureName,
                 "vprefSetRootResource", vexEND);
  root->storage = resource;
  root->pref.flags |= vprefFLAG_STORAGE;
  return root;
}

void vprefSetString(vprefDict *dict, vscribe *name, vscribe *text) {
  vscribeGuard textRef{text};
  const vname *interned = vnameIntern(name);
  checkedDict(dict, "vprefSetString");
  moduleData();
  enter(dict, interned, vscrapNativeStringCreate(textRef.release()), vprefFLAG_SCALAR);
  clearCommandKey();
}

void vprefSetFromResource(vprefDict *dict, vscribe *name, vresource resource) {
  const vname *interned = vnameIntern(name);
  checkedDict(dict, "vprefSetFromResource");
  moduleData();
  uint32_t flag;
  switch (vresourceGetType(resource, nullptr)) {
    case vresUNTYPED:
    case vresDICTIONARY:
    case vresARRAY:
    case vresOPAQUE:
      flag = vprefFLAG_STRUCTURED;
      break;
    default:
      flag = vprefFLAG_SCALAR;
      break;
  }
  enter(dict, interned, vresourceGetScrap(resource, nullptr), flag);
  clearCommandKey();
}

const char *vprefGetString(vprefDict *dict, vscribe *name) {
  const vname *interned = vnameIntern(name);
  moduleData();
  return stringOf(checkedDict(dict, "vprefGetString"), interned);
}

vresource vprefGetResource(vprefDict *dict, vscribe *name) {
  const vname *interned = vnameIntern(name);
  moduleData();
  return resourceOf(checkedDict(dict, "vprefGetResource"), interned);
}

vprefDict *vprefGetDict(vprefDict *dict, vscribe *name) {
  vprefDict *result = nullptr;
  vexWITH_HANDLING {
    const vname *interned = vnameIntern(name);
    moduleData();
    checkedDict(dict, "vprefGetDict");
    vprefHold found{vprefDictLookup(dict, interned)};
    if (found.get() && vprefIsDict(found.get())) {
      result = reinterpret_cast<vprefDict *>(found.release());
    } else if (found.get()) {
      vprefInstanceHold scrap{vprefGetScrap(found.get())};
      vresource resource = scrap.get() ? resourceBehind(scrap.get()) : 0;
      if (resource && vresourceGetType(resource, nullptr) == vresDICTIONARY) {
        vprefHold made{reinterpret_cast<vpref *>(vinstanceCreate(vprefGetDictClass()))};
        vprefSetResource(made.get(), resource);
        vprefDictSet(dict, interned, made.get());
        result = reinterpret_cast<vprefDict *>(made.release());
      }
    }
  } vexON_EXCEPTION {
    result = nullptr;
    vexDISCARD();
  } vexEND_HANDLING;
  return result;
}

int vprefGetCommandKey(void) {
  PrefData *data = moduleData();
  if (data->commandKey == 0) {
    unsigned bits = vkeyParseModifiers(stringOf(data->root, vnameInternLiteral("commandkey")));
    data->commandKey = static_cast<vword>(bits ? (bits & 0xFFFF) : unsigned{vkeyMODIFIER_COMMAND});
  }
  return static_cast<int>(data->commandKey);
}

vdict *vprefGetKeyBindings(vprefDict *dict) {
  moduleData();
  checkedDict(dict, "vprefGetKeyBindings");
  vguard<vdict, vcommandDestroyKeyDict> bindings(vdictCreate(vnameHash));
  ScopedIterator names;
  vprefDictInitIterator(&names.iterator, dict);
  while (vprefDictIteratorNext(&names.iterator)) {
    const vname *name = vprefDictIteratorGetName(&names.iterator);
    vresource resource = resourceOf(dict, name);
    if (!resource) continue;
    vcommandKeyBinding *binding = vcommandLoadKeyBinding(resource);
    try {
      vdictSet(bindings.get(), name, binding);
    } catch (...) {
      vcommandDestroyKeyBinding(binding);
      throw;
    }
  }
  return bindings.release();
}

vresource vprefDictIteratorGetResource(vprefDictIterator *iterator) {
  moduleData();
  return resourceOf(iterator->dict, vprefDictIteratorGetName(iterator));
}

// ---- command line ------------------------------------------------------------------------------

void vprefSetArguments(int argc, char **argv) {
  PrefData *data = moduleData();
  if (argc < 0 || (argc > 0 && !argv))
    _vexGenerate(&vexArgNullClass, vexSetMessage, "no argument vector", vexSetProcedureName, "vprefSetArguments",
                 vexEND);
  for (int i = 0; i < argc; ++i)
    if (!argv[i])
      _vexGenerate(&vexArgNullClass, vexSetMessage, "null argument", vexSetProcedureName, "vprefSetArguments",
                   vexSetArgPosition, 2, vexEND);
  // The new strings are made in full before the old ones go.
  struct Stored {
    vstr **vector;
    int count = 0;
    ~Stored() {
      if (!vector) return;
      for (int i = 0; i < count; ++i) vstrDestroy(vector[i]);
      vmemFree(vector);
    }
  } stored{static_cast<vstr **>(vmemAlloc((static_cast<size_t>(argc) + 1) * sizeof(vstr *)))};
  for (; stored.count < argc; ++stored.count) stored.vector[stored.count] = drained(vcharScribeFromHost(argv[stored.count]));
  stored.vector[argc] = nullptr;
  freeArguments(data);
  data->stored = std::exchange(stored.vector, nullptr);
  data->storedCount = argc;
  data->callerVector = argv;
  vmoduleSetCleanupAtExit(1);
  vprefParseArguments();
}

void vprefParseArguments(void) {
  PrefData *data = moduleData();
  vprefDict *root = data->root;
  const vword count = data->storedCount;
  vstr **stored = data->stored;
  vmemGuard<vstr *> fresh{static_cast<vstr **>(vmemAllocZeroed((static_cast<size_t>(count) + 1) * sizeof(vstr *)))};
  vstr **remaining = fresh.get();
  vword kept = 0;
  for (vword i = 0; i < count; ++i) {
    vstr *argument = stored[i];
    size_t length = vstrLength(argument);
    // The program's own path always stays first, whatever it looks like (a
    // login shell's begins with a hyphen).
    if (i == 0 || length == 0 || !isSwitchCharacter(argument[0])) {
      remaining[kept++] = argument;
      continue;
    }
    const vname *name = vnameIntern(vscribeSized(argument + 1, length - 1));
    vprefHold found{vprefDictLookup(root, name)};
    if (!found.get()) {
      remaining[kept++] = argument;
      continue;
    }
    vprefInstanceHold current{vprefGetScrap(found.get())};
    vprefInstanceHold value{nullptr};
    if (current.get() && vdelegatorHasClass(current.get(), vscrapGetArrayClass())) {
      // An array takes as many arguments as its value has items, whatever
      // they look like; missing ones are empty texts.
      uint32_t items = vscrapArrayGetCount(vdelegatorStackOf(current.get()));
      value.reset(vscrapNativeArrayCreate());
      vscrapArraySetCount(vdelegatorStackOf(value.get()), items);
      for (uint32_t k = 0; k < items; ++k) {
        vinstance *item = (i + 1 < count) ? stringScrap(stored[i + 1], vstrLength(stored[i + 1])) : stringScrap("", 0);
        if (i + 1 < count) ++i;
        vscrapArraySetAt(vdelegatorStackOf(value.get()), k, item);
      }
    } else {
      Text text;
      textOf(found.get(), current.get(), text);
      if (text.is("") || text.is("On")) {
        value.reset(argument[0] == kSwitchOn ? stringScrap("On", 2) : stringScrap("", 0));
      } else if (i + 1 < count && !isSwitchCharacter(stored[i + 1][0])) {
        ++i;
        value.reset(stringScrap(stored[i], vstrLength(stored[i])));
      } else {
        value.reset(stringScrap("", 0));
      }
    }
    if (vinstance *scrap = current.release()) vinstanceDestroy(scrap);
    vprefHold created{&vprefValueCreate(vprefGetValueClass(), value.release())->pref};
    vprefDictSet(root, name, created.get());
  }
  remaining[kept] = nullptr;
  vmemFree(std::exchange(data->remaining, fresh.release()));
  data->remainingCount = kept;
  data->commandKey = 0;
  // The file system learns the program's path from the first remaining
  // argument; with no arguments at all it starts on its own when first used.
  if (kept > 0) vfsStartup(static_cast<int>(kept), data->remaining);
}

void vprefGetRemainingArguments(int *count, vstr ***vector) {
  PrefData *data = moduleData();
  if (count) *count = static_cast<int>(data->remainingCount);
  if (vector) *vector = data->remaining;
}

void vprefGetArguments(int *count, vstr ***vector) {
  PrefData *data = moduleData();
  if (count) *count = static_cast<int>(data->storedCount);
  if (vector) *vector = data->stored;
}

// ---- environment -------------------------------------------------------------------------------

void vprefLoadEnvironment(void) {
  PrefData *data = moduleData();
  vprefDict *root = data->root;
  vprefHold map{reinterpret_cast<vpref *>(vprefGetDict(root, vnameScribe(vnameInternLiteral("Environment Map Dict"))))};
  // The names are gathered first: entering values changes the tables the
  // iterator walks.
  std::vector<const vname *> names;
  {
    ScopedIterator walk;
    vprefDictInitIterator(&walk.iterator, root);
    while (vprefDictIteratorNext(&walk.iterator)) names.push_back(vprefDictIteratorGetName(&walk.iterator));
  }
  for (const vname *name : names) {
    Text mapped;
    if (map.get()) {
      vprefHold entry{vprefDictLookup(reinterpret_cast<vprefDict *>(map.get()), name)};
      if (entry.get()) textOfPref(entry.get(), mapped);
    }
    const char *variable = name;
    size_t variableLength = std::strlen(name);
    if (mapped.present()) {
      variable = mapped.characters();
      variableLength = mapped.length();
    }
    // An empty mapping keeps the environment away from the preference.
    if (variableLength == 0) continue;
    vstrGuard value{lookUpVariable(variable)};
    if (value.get()) vprefSetString(root, vnameScribe(name), vscribeSized(value.get(), vstrLength(value.get())));
  }
  data->commandKey = 0;
}

// ---- for tests ---------------------------------------------------------------------------------

void _vprefResetForTests(void) {
  startup();
  if (*prefSlot) tearDown(static_cast<PrefData *>(*prefSlot));
}
