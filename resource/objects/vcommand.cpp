// Commands, their classes and stored forms, the attribute kinds of
// command-space values, and key bindings.
#include "resource/objects/vcommand.h"

#include <cstdint>
#include <utility>

#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

// ---- module state ------------------------------------------------------------------

// Everything the command module builds on first use. Plain pointers: the
// classes, the kind dictionary and the pool live until the process ends.
struct CommandModule {
  // startModule fills these class pointers one at a time, superclass before subclass. A null
  // pointer means "not built", and the clean-up after a failed start relies on that.
  vclass *command;
  vclass *function;
  vclass *selector;
  vclass *synthetic;
  vclass *syntheticName;
  vclass *space;
  vdict *kinds;  // attribute name -> const vcommandAttributeKind *
  vpool *keyPool;
  // Names the module reads and writes.
  const vname *nameClass;
  const vname *nameValue;
  const vname *nameTags;
  const vname *namePairs;
  const vname *nameOperator;
  // The tag that vcommandStoreKeyBinding writes for a binding without keys.
  const vname *nameEmpty;
};

// The slot functions read this record directly instead of through mod(). That works because the
// classes they serve are handed out by getters that start the module first.
CommandModule module;
// Set as the last step of startModule, so it stays false after a failed start and the next mod()
// tries again. It is also false while the build runs: a call to mod() from inside the build would
// begin a second one.
bool started;

// Raises and does not come back. Callers carry on to the next statement as if the condition had
// been ruled out, so this must stay a raising call.
void raiseArg(const char *procedure) { _vexGenerate(&vexArgClass, vexSetProcedureName, procedure, vexEND); }

// Like raiseArg, this ends the caller: the index getters below read the list right after their
// range test without an else branch.
void raiseRange(const char *message, const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

void startModule();

// The gate for entry points that need the classes, names, kinds or pool. After the first
// successful start it costs one test of the flag.
inline const CommandModule &mod() {
  if (!started) startModule();
  return module;
}

template <int Index, class Fn>
Fn slotOf(const vcommand *command, vclassSlotId<Index, Fn> slot) {
  // The function is taken from the class of the instance itself, so a subclass that fills the slot
  // gets its own version. Slot functions that want their superclass's version ask module.command
  // or module.synthetic for it instead.
  return vclassGetSlot(vinstanceClassOf(&command->instance), slot);
}

// ---- vcommandClass -------------------------------------------------------------------

void commandLoadInit(vcommand *, vresource) {}

// Writes the part shared by the stored commands: the class name under "Class". vcommandLoadClass
// reads the same tag to choose the class, so a subclass's store slot has to call this one too.
void commandStore(vcommand *command, vresource resource) {
  const vname *name = vclassGetName(vinstanceClassOf(&command->instance));
  // A load finds the class by name, so a command of an unnamed class could be written but not read
  // back. It is refused before the resource is touched.
  if (!name)
    _vexGenerate(&vobjectUnnamedClassClass, vexSetMessage, "command classes require a name to store commands",
                 vexSetProcedureName, "vcommandStore", vexEND);
  vresourceSetTag(resource, module.nameClass, name);
}

// A plain command does nothing and reports 1. This differs from a function command with no
// function set, which reports 0.
int commandIssue(vcommand *, vdict *) { return 1; }
int commandQuery(vcommand *, vdict *) { return 1; }

// ---- vcommandFunctionClass --------------------------------------------------------------

vcommandFunction *asFunction(vcommand *command) { return reinterpret_cast<vcommandFunction *>(command); }

// The superclass's init runs first, through its slot, and then the own fields are cleared. The
// null pointers are what functionIssue and functionQuery test for.
void functionInit(vinstance *instance) {
  vclassGetSlot(module.command, vinstanceSLOT_INIT)(instance);
  vcommandFunction *command = reinterpret_cast<vcommandFunction *>(instance);
  command->issue = nullptr;
  command->query = nullptr;
}

// Function pointers have no stored form, so a loaded function command starts with both null. It
// answers 0 to issue and query until vcommandSetIssueFunction and vcommandSetQueryFunction are
// called on it.
void functionLoadInit(vcommand *command, vresource resource) {
  vclassGetSlot(module.command, vcommandSLOT_LOAD_INIT)(command, resource);
  asFunction(command)->issue = nullptr;
  asFunction(command)->query = nullptr;
}

int functionIssue(vcommand *command, vdict *arguments) {
  vcommandFunc issue = asFunction(command)->issue;
  // The function's own result is passed on unchanged; a missing function counts as 0.
  return issue ? issue(command, arguments) : 0;
}

int functionQuery(vcommand *command, vdict *arguments) {
  vcommandFunc query = asFunction(command)->query;
  return query ? query(command, arguments) : 0;
}

void functionSetIssue(vcommand *command, vcommandFunc function) { asFunction(command)->issue = function; }
void functionSetQuery(vcommand *command, vcommandFunc function) { asFunction(command)->query = function; }

// ---- vcommandSelectorClass --------------------------------------------------------------

vcommandSelector *asSelector(vcommand *command) { return reinterpret_cast<vcommandSelector *>(command); }

void selectorInit(vinstance *instance) {
  vclassGetSlot(module.command, vinstanceSLOT_INIT)(instance);
  reinterpret_cast<vcommandSelector *>(instance)->selector = 0;
}

// vcommandLoad does not run the init slot on the memory it allocates, so a load slot has to give
// its fields a value itself. The number is cleared first, so it is defined even if the superclass
// or the read raises.
void selectorLoadInit(vcommand *command, vresource resource) {
  asSelector(command)->selector = 0;
  vclassGetSlot(module.command, vcommandSLOT_LOAD_INIT)(command, resource);
  asSelector(command)->selector = vresourceGetInteger(resource, module.nameValue);
}

// The superclass writes "Class" and this adds the number under "Value", the same name
// selectorLoadInit reads.
void selectorStore(vcommand *command, vresource resource) {
  vclassGetSlot(module.command, vcommandSLOT_STORE)(command, resource);
  vresourceSetInteger(resource, module.nameValue, asSelector(command)->selector);
}

void selectorSet(vcommand *command, int selector) { asSelector(command)->selector = selector; }

// ---- vcommandSyntheticClass --------------------------------------------------------------

vcommandSynthetic *asSynthetic(vcommand *command) { return reinterpret_cast<vcommandSynthetic *>(command); }
const vcommandSynthetic *asSynthetic(const vcommand *command) {
  return reinterpret_cast<const vcommandSynthetic *>(command);
}

// A list kept as one item in place or two or more in a heap array. `Field`
// is the union of the two (members `one` and `array`).
template <class Field>
auto itemsOf(int16_t count, Field &field) -> decltype(&field.one) {
  // With a count of 1 the result points into the owning record, with 3 it is the heap array, with
  // 0 it is null. The pointer therefore holds good only until the list is changed or the record
  // goes away.
  return count == 1 ? &field.one : (count > 1 ? field.array : nullptr);
}

template <class T, class Field>
void freeItems(int16_t &count, Field &field) {
  // A count of 0 or 1 has no heap block, and with 1 the union holds an item whose bytes must not
  // be taken for an array pointer. The items themselves are not released.
  if (count > 1) vmemFree(field.array);
  count = 0;
}

// Appends n items in order: a total of one stays in the field, going from one
// to two or more allocates an array (the existing item first), an existing
// array is reallocated to the new total.
template <class T, class Field>
void addItems(int16_t &count, Field &field, const T *items, int n, const char *procedure) {
  // This early return lets callers pass a null `items` with a count of 0, as happens when an empty
  // list from itemsOf is copied.
  if (n <= 0) return;
  // The sum is formed as an int so that it can be tested before it is narrowed: 32766 items plus 2
  // give 32768, which is above 32767 and raises. The list is still unchanged at that point.
  int total = count + n;
  if (total > INT16_MAX) raiseRange("too many items", procedure);
  if (total == 1) {
    field.one = items[0];
  } else if (count <= 1) {
    // The new block is held in a local until it is filled. If the allocation raises, the field and
    // the count still describe the old list.
    T *array = static_cast<T *>(vmemAlloc(sizeof(T) * static_cast<size_t>(total)));
    int at = 0;
    // The item in place must be copied out before field.array is assigned, because both share the
    // same storage.
    if (count == 1) array[at++] = field.one;
    for (int i = 0; i < n; ++i) array[at++] = items[i];
    field.array = array;
  } else {
    // The old block may move here, so `items` must not point into this list's own array.
    T *array = static_cast<T *>(vmemRealloc(field.array, sizeof(T) * static_cast<size_t>(total)));
    // `count` still has its old value, so the new items start right behind the existing ones: with
    // 2 old and 3 new, they go to positions 2, 3 and 4.
    for (int i = 0; i < n; ++i) array[count + i] = items[i];
    field.array = array;
  }
  // Written last, once the union holds the form that belongs to the new total.
  count = static_cast<int16_t>(total);
}

// Removes every item for which `matches` holds: one item is simply dropped;
// in an array each match is overwritten by the last item; when fewer than two
// remain the array is freed and the survivor moves into the field.
template <class T, class Field, class Matches>
void removeItems(int16_t &count, Field &field, Matches matches) {
  // One item lives in the field, so nothing has to be freed and clearing the count is enough.
  if (count == 1) {
    if (matches(field.one)) count = 0;
    return;
  }
  if (count < 2) return;
  T *array = field.array;
  int n = count;
  // The index stays put after a match, because the item moved in from the end has not been tested
  // yet. Removing 5 from 5, 7, 5: position 0 takes the last 5, matches again, then takes 7, which
  // stays, leaving one item. The order of the survivors can change.
  for (int i = 0; i < n;) {
    if (matches(array[i])) {
      array[i] = array[n - 1];
      --n;
    } else {
      ++i;
    }
  }
  // A count of 1 must mean "in place" for the rest of this code, so an array may not be kept for a
  // single item.
  if (n < 2) {
    if (n == 1) {
      // Copied out before the free, since it lives in the block being released, and written to the
      // field afterwards, since that overwrites the array pointer.
      T survivor = array[0];
      vmemFree(array);
      field.one = survivor;
    } else {
      vmemFree(array);
    }
  }
  // With two or more left, the block keeps its old size. The next addItems reallocates it to the
  // exact total.
  count = static_cast<int16_t>(n);
}

void syntheticInit(vinstance *instance) {
  vclassGetSlot(module.command, vinstanceSLOT_INIT)(instance);
  vcommandSynthetic *command = reinterpret_cast<vcommandSynthetic *>(instance);
  command->selectorCount = 0;
  command->pairCount = 0;
  command->selectors.array = nullptr;
  // Setting the whole pair clears both of its pointers, while setting only the array pointer would
  // leave the rest of the union undefined.
  command->pairs.one = vcommandPair{nullptr, nullptr};
}

// Releases the two heap arrays, if there are any, before handing over to the superclass. The names
// in them are shared and stay.
void syntheticDestroy(vinstance *instance) {
  vcommandSynthetic *command = reinterpret_cast<vcommandSynthetic *>(instance);
  freeItems<const vname *>(command->selectorCount, command->selectors);
  freeItems<vcommandPair>(command->pairCount, command->pairs);
  vclassGetSlot(module.command, vinstanceSLOT_DESTROY)(instance);
}

// Reads the selectors from "Tags". Pairs are cleared but not read: loading them is left to
// syntheticNameLoadInit, which calls this first. On a raise it leaves no array behind, because
// vcommandLoad then frees the bare instance memory without running the destroy slot.
void syntheticLoadInit(vcommand *command, vresource resource) {
  vcommandSynthetic *synthetic = asSynthetic(command);
  synthetic->selectorCount = 0;
  synthetic->pairCount = 0;
  synthetic->selectors.array = nullptr;
  synthetic->pairs.one = vcommandPair{nullptr, nullptr};
  vclassGetSlot(module.command, vcommandSLOT_LOAD_INIT)(command, resource);

  vresource tags = 0;
  // A missing "Tags" entry is valid and leaves the command without selectors.
  if (!vresourceTestGet(resource, module.nameTags, &tags)) return;
  vresourceType type = vresourceGetType(tags, nullptr);
  // Mirrors syntheticStore, which writes one selector as a plain tag and two or more as an array.
  if (type == vresTAG) {
    synthetic->selectors.one = vresourceGetTag(tags, nullptr);
    synthetic->selectorCount = 1;
  } else if (type == vresARRAY) {
    uint32_t count = vresourceCount(tags);
    // Tested while still unsigned 32-bit, since the count is kept in an int16_t and a larger
    // number would be cut on the cast.
    if (count > static_cast<uint32_t>(INT16_MAX)) raiseRange("too many selectors", "vcommandLoadInit");
    // An array of one element is accepted too, but its tag goes into the field to keep the rule
    // that one item is held in place. An empty array leaves the count at 0.
    if (count == 1) {
      synthetic->selectors.one = vresourceGetElementTag(tags, 0);
      synthetic->selectorCount = 1;
    } else if (count > 1) {
      const vname **array = static_cast<const vname **>(vmemAlloc(sizeof(const vname *) * count));
      try {
        for (uint32_t i = 0; i < count; ++i) array[i] = vresourceGetElementTag(tags, i);
      } catch (...) {
        // The array has not been attached to the command yet, so nothing else would release it if
        // reading an element raises.
        vmemFree(array);
        throw;
      }
      // Attached only when all elements are read; no step after this can raise.
      synthetic->selectors.array = array;
      synthetic->selectorCount = static_cast<int16_t>(count);
    }
  } else {
    raiseArg("vcommandLoadInit");
  }
}

// Writes the class name and the selectors. Preset pairs are not written here, so they are stored
// only by a class that adds this itself, as syntheticNameStore does.
void syntheticStore(vcommand *command, vresource resource) {
  vclassGetSlot(module.command, vcommandSLOT_STORE)(command, resource);
  vcommandSynthetic *synthetic = asSynthetic(command);
  int count = synthetic->selectorCount;
  if (count >= 2) {
    vresource tags = vresourceCreateArray(resource, module.nameTags, vresTAG, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) vresourceSetElementTag(tags, static_cast<uint32_t>(i), synthetic->selectors.array[i]);
  } else if (count == 1) {
    vresourceSetTag(resource, module.nameTags, synthetic->selectors.one);
  } else {
    // The resource may hold "Tags" from an earlier store. Left there, they would come back as
    // selectors on the next load.
    vresourceRemoveIfPresent(resource, module.nameTags);
  }
}

// The shared signature of vobjectIssueCommandDict and vobjectQueryCommandDict, which lets issue
// and query use one routine.
typedef int (*SelectorRunner)(vobject *object, const vname *selector, vdict *arguments);

// Re-issues (or queries) the command's selectors on the object under
// "Operator", after putting the preset pairs into the argument dictionary.
int syntheticRun(vcommand *command, vdict *arguments, SelectorRunner run) {
  vobject *issuer = static_cast<vobject *>(const_cast<void *>(vdictGet(arguments, module.nameOperator)));
  // Checked before the pairs are set, so without an operator the caller's dictionary is left as it
  // was.
  if (!issuer) return 0;
  vcommandSynthetic *synthetic = asSynthetic(command);
  const vcommandPair *pairs = itemsOf(synthetic->pairCount, synthetic->pairs);
  // These entries stay in the caller's dictionary after the run and replace arguments of the same
  // name. For two pairs with one name, the later one wins. The operator was read above, so a pair
  // cannot redirect this run to another object.
  for (int i = 0; i < synthetic->pairCount; ++i) vdictSet(arguments, pairs[i].name, pairs[i].value);
  int count = synthetic->selectorCount;
  // Nothing to run counts as done, so the result is 1 although no selector was issued; the pairs
  // have been set all the same.
  if (count == 0) return 1;
  // A single selector passes its result through as it is, while several selectors yield just 0 or
  // 1.
  if (count == 1) return run(issuer, synthetic->selectors.one, arguments);
  // The array may change under a selector that edits this very command, so
  // each round reads it afresh.
  int any = 0;
  // The limit is read from the command on each round, not from `count`, so the loop ends in time
  // if a selector shortens the list.
  for (int i = 0; i < synthetic->selectorCount; ++i) {
    // The list may have shrunk to one item in the middle of the run. It then sits in the field,
    // and reading `array` would take a name for an array pointer.
    const vname *selector = synthetic->selectorCount == 1 ? synthetic->selectors.one : synthetic->selectors.array[i];
    // There is no early exit: the remaining selectors run even after one has succeeded, and one
    // success is enough for a result of 1.
    if (run(issuer, selector, arguments)) any = 1;
  }
  return any;
}

int syntheticIssue(vcommand *command, vdict *arguments) {
  return syntheticRun(command, arguments, vobjectIssueCommandDict);
}

int syntheticQuery(vcommand *command, vdict *arguments) {
  return syntheticRun(command, arguments, vobjectQueryCommandDict);
}

void syntheticAddSelectors(vcommand *command, const vname *const *selectors, int n) {
  vcommandSynthetic *synthetic = asSynthetic(command);
  addItems<const vname *>(synthetic->selectorCount, synthetic->selectors, selectors, n, "vcommandAddSelectors");
}

void syntheticRemoveSelectors(vcommand *command, const vname *const *selectors, int n) {
  vcommandSynthetic *synthetic = asSynthetic(command);
  // Names are compared by address, not by text, so the caller has to pass the interned name
  // itself. A selector listed several times is removed in all its places, and one that is not in
  // the list is ignored.
  removeItems<const vname *>(synthetic->selectorCount, synthetic->selectors, [&](const vname *item) {
    for (int i = 0; i < n; ++i)
      if (selectors[i] == item) return true;
    return false;
  });
}

// `names` and `values` run in parallel: names[i] belongs to values[i], and both need n elements. A
// name that is already present is not replaced but added again.
void syntheticAddValues(vcommand *command, const vname *const *names, const vname *const *values, int n) {
  if (n <= 0) return;
  // addItems takes one run of whole items, so the two arrays are first zipped into a temporary
  // one. addItems copies the pairs, so it is freed on both ways out.
  vcommandPair *pairs = static_cast<vcommandPair *>(vmemAlloc(sizeof(vcommandPair) * static_cast<size_t>(n)));
  try {
    for (int i = 0; i < n; ++i) pairs[i] = vcommandPair{names[i], values[i]};
    vcommandSynthetic *synthetic = asSynthetic(command);
    addItems<vcommandPair>(synthetic->pairCount, synthetic->pairs, pairs, n, "vcommandAddValues");
  } catch (...) {
    vmemFree(pairs);
    throw;
  }
  vmemFree(pairs);
}

void syntheticRemoveValues(vcommand *command, const vname *const *names, int n) {
  vcommandSynthetic *synthetic = asSynthetic(command);
  // Only the name of a pair is compared, so all pairs with that name go, whatever their values.
  removeItems<vcommandPair>(synthetic->pairCount, synthetic->pairs, [&](const vcommandPair &item) {
    for (int i = 0; i < n; ++i)
      if (names[i] == item.name) return true;
    return false;
  });
}

// ---- vcommandSyntheticNameClass --------------------------------------------------------

void syntheticNameLoadInit(vcommand *command, vresource resource) {
  // Must come first, as it clears the pair count and loads the selectors. It stands outside the
  // try because a failure inside it has already cleaned up after itself.
  vclassGetSlot(module.synthetic, vcommandSLOT_LOAD_INIT)(command, resource);
  vcommandSynthetic *synthetic = asSynthetic(command);
  try {
    vresource pairs = 0;
    // No "Pairs" entry is a valid command without pairs; the selectors loaded above are kept.
    if (!vresourceTestGet(resource, module.namePairs, &pairs)) return;
    uint32_t count = vresourceCount(pairs);
    if (count > static_cast<uint32_t>(INT16_MAX)) raiseRange("too many pairs", "vcommandLoadInit");
    // An empty "Pairs" dictionary loads as no pairs.
    if (count == 1) {
      const vname *name = nullptr;
      // The entry's key gives the name of the pair and its tag gives the value, the reverse of
      // what syntheticNameStore writes.
      vresource entry = vresourceGetNth(pairs, 0, &name);
      synthetic->pairs.one = vcommandPair{name, vresourceGetTag(entry, nullptr)};
      synthetic->pairCount = 1;
    } else if (count > 1) {
      vcommandPair *array = static_cast<vcommandPair *>(vmemAlloc(sizeof(vcommandPair) * count));
      try {
        for (uint32_t i = 0; i < count; ++i) {
          const vname *name = nullptr;
          vresource entry = vresourceGetNth(pairs, i, &name);
          array[i] = vcommandPair{name, vresourceGetTag(entry, nullptr)};
        }
      } catch (...) {
        vmemFree(array);
        throw;
      }
      // Attached after the last step that can raise. That is why the outer handler has selectors
      // to free but no pairs.
      synthetic->pairs.array = array;
      synthetic->pairCount = static_cast<int16_t>(count);
    }
  } catch (...) {
    // The selectors the superclass loaded go with the failed load.
    freeItems<const vname *>(synthetic->selectorCount, synthetic->selectors);
    throw;
  }
}

void syntheticNameStore(vcommand *command, vresource resource) {
  vclassGetSlot(module.synthetic, vcommandSLOT_STORE)(command, resource);
  vcommandSynthetic *synthetic = asSynthetic(command);
  if (synthetic->pairCount == 0) {
    // Removes pairs left by an earlier store into the same resource, so they do not reappear on
    // load.
    vresourceRemoveIfPresent(resource, module.namePairs);
    return;
  }
  vresource pairs = vresourceCreate(resource, module.namePairs, vresDICTIONARY);
  const vcommandPair *items = itemsOf(synthetic->pairCount, synthetic->pairs);
  // The dictionary is keyed by pair name, so two pairs with the same name end up as one entry
  // holding the later value.
  for (int i = 0; i < synthetic->pairCount; ++i) vresourceSetTag(pairs, items[i].name, items[i].value);
}

// ---- attribute kinds ---------------------------------------------------------------------

const void *nameCopy(const void *value) { return value; }
// Names are shared, so a dictionary of names owns nothing: copying returns the same pointer and
// freeing does nothing.
void nameFree(const void *) {}
const void *nameLoad(vresource entry) { return vresourceGetTag(entry, nullptr); }
void nameStore(const void *value, vresource entry) {
  vresourceSetTag(entry, nullptr, static_cast<const vname *>(value));
}

const void *titleCopy(const void *value) { return value ? vstrCopy(static_cast<const vstr *>(value)) : nullptr; }
void titleFree(const void *value) { vstrDestroy(const_cast<vstr *>(static_cast<const vstr *>(value))); }
// Makes a new string that belongs to whoever receives the value; titleFree is its counterpart.
const void *titleLoad(vresource entry) { return vstrFromScribe(vresourceGetScribe(entry, nullptr), nullptr); }
void titleStore(const void *value, vresource entry) {
  const vstr *title = static_cast<const vstr *>(value);
  vresourceSetScribe(entry, nullptr, vscribeSized(title, vstrLength(title)));
}

const void *commandCopy(const void *value) {
  return value ? vcommandClone(static_cast<const vcommand *>(value)) : nullptr;
}
void commandFree(const void *value) {
  // Goes through vinstanceDestroy so that the command's own class can free what it holds, such as
  // the arrays of a synthetic command. The cast relies on the instance being the first member of a
  // command.
  if (value) vinstanceDestroy(const_cast<vinstance *>(static_cast<const vinstance *>(value)));
}
const void *commandLoad(vresource entry) { return vcommandLoad(entry); }
// Goes through vcommandStore, so the class of each command decides what is written besides its
// name.
void commandKindStore(const void *value, vresource entry) {
  vcommandStore(const_cast<vcommand *>(static_cast<const vcommand *>(value)), entry);
}

const void *keyCopy(const void *value) {
  return value ? vcommandCopyKeyBinding(static_cast<const vcommandKeyBinding *>(value)) : nullptr;
}
void keyFree(const void *value) {
  vcommandDestroyKeyBinding(const_cast<vcommandKeyBinding *>(static_cast<const vcommandKeyBinding *>(value)));
}
const void *keyLoad(vresource entry) { return vcommandLoadKeyBinding(entry); }
void keyStore(const void *value, vresource entry) {
  vcommandStoreKeyBinding(static_cast<const vcommandKeyBinding *>(value), entry);
}

// The four functions stand in the order copy, free, load, store. The objects have static storage,
// so the kind dictionary can hold their addresses without owning them.
constexpr vcommandAttributeKind nameKind{nameCopy, nameFree, nameLoad, nameStore};
constexpr vcommandAttributeKind titleKind{titleCopy, titleFree, titleLoad, titleStore};
constexpr vcommandAttributeKind commandKind{commandCopy, commandFree, commandLoad, commandKindStore};
constexpr vcommandAttributeKind keyKind{keyCopy, keyFree, keyLoad, keyStore};

// ---- start-up ------------------------------------------------------------------------------

// Builds the five command classes, the command-space class, the attribute
// kinds and the key-binding pool. A failure part-way takes back what was
// built, so the next call starts afresh.
void startModule() {
  // Starts with null pointers throughout. Once it is assigned to `module`, the failure path can
  // tell from them which classes were built.
  CommandModule built{};
  try {
    built.nameClass = vnameInternLiteral("Class");
    built.nameValue = vnameInternLiteral("Value");
    built.nameTags = vnameInternLiteral("Tags");
    built.namePairs = vnameInternLiteral("Pairs");
    built.nameOperator = vnameInternLiteral("Operator");
    built.nameEmpty = vnameInternLiteral("");
    vnameInternLiteral("vcommandSpace");
    // The slot functions read the module's records, so they are published
    // as they are built.
    module = built;

    // The builds go from superclass to subclass, since the later calls take this pointer, or
    // `synthetic`, as their superclass. Each result is also written straight into `module`, where
    // the slot functions look for it.
    vclass *command = vclassBuildOnce(&module.command, vinstanceGetClass, vcommandRECORD_SIZE, sizeof(vcommand),
                                      "vcommandClass",
                                      vclassSlot(vcommandSLOT_LOAD_INIT, commandLoadInit),
                                      vclassSlot(vcommandSLOT_STORE, commandStore),
                                      vclassSlot(vcommandSLOT_ISSUE, commandIssue),
                                      vclassSlot(vcommandSLOT_QUERY, commandQuery));
    vclassBuildOnce(&module.function, command, vcommandFunctionRECORD_SIZE, sizeof(vcommandFunction),
                    "vcommandFunctionClass",
                    vclassSlot(vinstanceSLOT_INIT, functionInit),
                    vclassSlot(vcommandSLOT_LOAD_INIT, functionLoadInit),
                    vclassSlot(vcommandSLOT_ISSUE, functionIssue),
                    vclassSlot(vcommandSLOT_QUERY, functionQuery),
                    vclassSlot(vcommandSLOT_SET_ISSUE_FUNCTION, functionSetIssue),
                    vclassSlot(vcommandSLOT_SET_QUERY_FUNCTION, functionSetQuery));
    vclassBuildOnce(&module.selector, command, vcommandSelectorRECORD_SIZE, sizeof(vcommandSelector),
                    "vcommandSelectorClass",
                    vclassSlot(vinstanceSLOT_INIT, selectorInit),
                    vclassSlot(vcommandSLOT_LOAD_INIT, selectorLoadInit),
                    vclassSlot(vcommandSLOT_STORE, selectorStore),
                    vclassSlot(vcommandSLOT_SET_SELECTOR, selectorSet));
    vclass *synthetic =
        vclassBuildOnce(&module.synthetic, command, vcommandSyntheticRECORD_SIZE, sizeof(vcommandSynthetic),
                        "vcommandSyntheticClass",
                        vclassSlot(vinstanceSLOT_INIT, syntheticInit),
                        vclassSlot(vinstanceSLOT_DESTROY, syntheticDestroy),
                        vclassSlot(vcommandSLOT_LOAD_INIT, syntheticLoadInit),
                        vclassSlot(vcommandSLOT_STORE, syntheticStore),
                        vclassSlot(vcommandSLOT_ISSUE, syntheticIssue),
                        vclassSlot(vcommandSLOT_QUERY, syntheticQuery),
                        vclassSlot(vcommandSLOT_ADD_SELECTORS, syntheticAddSelectors),
                        vclassSlot(vcommandSLOT_REMOVE_SELECTORS, syntheticRemoveSelectors),
                        vclassSlot(vcommandSLOT_ADD_VALUES, syntheticAddValues),
                        vclassSlot(vcommandSLOT_REMOVE_VALUES, syntheticRemoveValues));
    // Adds pairs to the stored form only. The record is the same as its superclass's, so it
    // supplies no init or destroy of its own.
    vclassBuildOnce(&module.syntheticName, synthetic, vcommandSyntheticRECORD_SIZE, sizeof(vcommandSynthetic),
                    "vcommandSyntheticNameClass",
                    vclassSlot(vcommandSLOT_LOAD_INIT, syntheticNameLoadInit),
                    vclassSlot(vcommandSLOT_STORE, syntheticNameStore));
    _vcommandSpaceBuildClass(&module.space);

    // The dictionary decides which attributes have a kind. State, Toggle and Name share one,
    // because their values are all plain names.
    module.kinds = vdictCreate(vnameHash);
    vdictSet(module.kinds, vnameInternLiteral("State"), &nameKind);
    vdictSet(module.kinds, vnameInternLiteral("Toggle"), &nameKind);
    vdictSet(module.kinds, vnameInternLiteral("Name"), &nameKind);
    vdictSet(module.kinds, vnameInternLiteral("Title"), &titleKind);
    vdictSet(module.kinds, vnameInternLiteral("Command"), &commandKind);
    vdictSet(module.kinds, vnameInternLiteral("Key"), &keyKind);

    // Created last, so the failure path below has no pool to give back.
    module.keyPool = vpoolCreate(sizeof(vcommandKeyBinding));
  } catch (...) {
    if (module.kinds) vdictDestroy(module.kinds);
    // Subclasses first, so each superclass still lists what it frees.
    vclass *classes[] = {module.space, module.syntheticName, module.synthetic, module.selector, module.function,
                         module.command};
    for (vclass *cls : classes)
      if (cls) vclassDestroy(cls);
    // Clears the pointers to what was just destroyed, so that the next attempt does not pick them
    // up.
    module = CommandModule{};
    throw;
  }
  started = true;
}

// ---- key bindings --------------------------------------------------------------------------

const int *keysOf(const vcommandKeyBinding *binding) { return itemsOf(binding->count, binding->keys); }

}  // namespace

// ---- classes ----------------------------------------------------------------------------------

vclass *vcommandGetClass(void) { return mod().command; }
vclass *vcommandGetFunctionClass(void) { return mod().function; }
vclass *vcommandGetSelectorClass(void) { return mod().selector; }
vclass *vcommandGetSyntheticClass(void) { return mod().synthetic; }
vclass *vcommandGetSyntheticNameClass(void) { return mod().syntheticName; }
vclass *vcommandGetSpaceClass(void) { return mod().space; }

// ---- operations ---------------------------------------------------------------------------------

void vcommandLoadInit(vcommand *command, vresource resource) { slotOf(command, vcommandSLOT_LOAD_INIT)(command, resource); }
void vcommandStore(vcommand *command, vresource resource) {
  // Called for its effect alone: the store slots read the names in `module`, which are set by the
  // start.
  mod();
  slotOf(command, vcommandSLOT_STORE)(command, resource);
}
int vcommandIssue(vcommand *command, vdict *arguments) { return slotOf(command, vcommandSLOT_ISSUE)(command, arguments); }
int vcommandQuery(vcommand *command, vdict *arguments) { return slotOf(command, vcommandSLOT_QUERY)(command, arguments); }
// The slot is filled by vcommandFunctionClass, so the command must belong to a class that has it.
// The same holds for the selector, synthetic selector and value setters below and the classes that
// fill their slots.
void vcommandSetIssueFunction(vcommand *command, vcommandFunc function) {
  slotOf(command, vcommandSLOT_SET_ISSUE_FUNCTION)(command, function);
}
void vcommandSetQueryFunction(vcommand *command, vcommandFunc function) {
  slotOf(command, vcommandSLOT_SET_QUERY_FUNCTION)(command, function);
}
void vcommandSetSelector(vcommand *command, int selector) { slotOf(command, vcommandSLOT_SET_SELECTOR)(command, selector); }
void vcommandAddSelectors(vcommand *command, const vname *const *selectors, int n) {
  slotOf(command, vcommandSLOT_ADD_SELECTORS)(command, selectors, n);
}
void vcommandRemoveSelectors(vcommand *command, const vname *const *selectors, int n) {
  slotOf(command, vcommandSLOT_REMOVE_SELECTORS)(command, selectors, n);
}
void vcommandAddValues(vcommand *command, const vname *const *names, const vname *const *values, int n) {
  slotOf(command, vcommandSLOT_ADD_VALUES)(command, names, values, n);
}
void vcommandRemoveValues(vcommand *command, const vname *const *names, int n) {
  slotOf(command, vcommandSLOT_REMOVE_VALUES)(command, names, n);
}

// The cast is not checked: the command must be of a synthetic class, or unrelated memory is read
// as a count. This goes for the next three functions as well.
int vcommandGetSyntheticSelectorCount(const vcommand *command) { return asSynthetic(command)->selectorCount; }

const vname *vcommandGetSyntheticSelector(const vcommand *command, int i) {
  const vcommandSynthetic *synthetic = asSynthetic(command);
  if (i < 0 || i >= synthetic->selectorCount) raiseRange("no such selector", "vcommandGetSyntheticSelector");
  // The count decides which member of the union is valid, so `array` may be indexed only from two
  // items on.
  return synthetic->selectorCount == 1 ? synthetic->selectors.one : synthetic->selectors.array[i];
}

int vcommandGetSyntheticValueCount(const vcommand *command) { return asSynthetic(command)->pairCount; }

// Returns the pair by value, so it stays usable after the command's list changes.
vcommandPair vcommandGetSyntheticValue(const vcommand *command, int i) {
  const vcommandSynthetic *synthetic = asSynthetic(command);
  if (i < 0 || i >= synthetic->pairCount) raiseRange("no such pair", "vcommandGetSyntheticValue");
  return synthetic->pairCount == 1 ? synthetic->pairs.one : synthetic->pairs.array[i];
}

// ---- construction -----------------------------------------------------------------------------------

namespace {

// Destroys a dictionary of commands, also part-way through being filled.
using CommandDictGuard = vguard<vdict, vcommandDestroyCommandDict>;

template <class Row, class Setup>
vdict *createCommandDict(vclass *cls, const Row *table, int n, Setup setup) {
  // Starts the module before the first instance is made, since the init slots read `module`.
  mod();
  // The guard owns the commands already entered, so a raise in a later row destroys them together
  // with the dictionary.
  CommandDictGuard guard{vdictCreate(vnameHash)};
  for (int i = 0; i < n; ++i) {
    const vname *selector = vnameInternLiteral(table[i].selector);
    vcommand *command = reinterpret_cast<vcommand *>(vinstanceCreate(cls));
    try {
      // The command is set up before it is entered, so the dictionary does not hold a
      // half-prepared one.
      setup(command, table[i]);
      // A repeated selector: the later row wins, the earlier command goes.
      if (vcommand *old = static_cast<vcommand *>(const_cast<void *>(vdictGet(guard.get(), selector))))
        vinstanceDestroy(&old->instance);
      vdictSet(guard.get(), selector, command);
    } catch (...) {
      // The new command is not yet in the guarded dictionary when one of these steps raises, so it
      // has to be destroyed here.
      vinstanceDestroy(&command->instance);
      throw;
    }
  }
  // Hands the dictionary and its commands to the caller, who gives both back with
  // vcommandDestroyCommandDict.
  return guard.release();
}

}  // namespace

// `cls` must fill the two set-function slots. Either function in a row may be null; the command
// then answers 0 to that call.
vdict *vcommandCreateFunctionDict(vclass *cls, const vcommandFunctionEntry *table, int n) {
  return createCommandDict(cls, table, n, [](vcommand *command, const vcommandFunctionEntry &row) {
    vcommandSetIssueFunction(command, row.issue);
    vcommandSetQueryFunction(command, row.query);
  });
}

vdict *vcommandCreateSelectorDict(vclass *cls, const vcommandSelectorEntry *table, int n) {
  return createCommandDict(cls, table, n,
                           [](vcommand *command, const vcommandSelectorEntry &row) { vcommandSetSelector(command, row.number); });
}

void vcommandAddSyntheticSelector(vcommand *command, const vname *selector) {
  // The parameter itself serves as an array of one. Its value is copied into the command, so it
  // does not matter that it ends with this call.
  vcommandAddSelectors(command, &selector, 1);
}

void vcommandAddSyntheticValue(vcommand *command, const vname *name, const vname *value) {
  vcommandAddValues(command, &name, &value, 1);
}

// Uses the free function of the command kind, so the commands are destroyed along with the
// dictionary.
void vcommandDestroyCommandDict(vdict *dict) { vcommandDestroyKindDict(&commandKind, dict); }

vclass *vcommandLoadClass(vresource resource) {
  const CommandModule &m = mod();
  const vname *name = nullptr;
  if (!vresourceTestGetTag(resource, m.nameClass, &name) || !name)
    _vexGenerate(&vobjectUndefinedClassClass, vexSetMessage, "command resource has no class tag", vexSetProcedureName,
                 "vcommandLoadClass", vexEND);
  // The lookup is by name, so the class has to exist before a command of it can be loaded.
  vclass *cls = vclassFindByName(vnameScribe(name));
  if (!cls)
    _vexGenerate(&vobjectUndefinedClassClass, vexSetMessage, "command resource's class is not defined",
                 vexSetProcedureName, "vcommandLoadClass", vobjectSetClassNameArg, name, vexEND);
  return cls;
}

vcommand *vcommandLoad(vresource resource) {
  vclass *cls = vcommandLoadClass(resource);
  // Only command classes may be made from a command resource: their load
  // slot is the one called below.
  if (!vclassIsSubclass(cls, module.command))
    _vexGenerate(&vobjectUndefinedClassClass, vexSetMessage, "command resource's class is not a command class",
                 vexSetProcedureName, "vcommandLoad", vobjectSetClassNameArg, vclassGetName(cls), vexEND);
  // Raw memory for the class's record; the init slot is not run. The load slots therefore have to
  // set the fields themselves.
  void *memory = vclassAllocInstanceMemory(cls);
  vcommand *command = static_cast<vcommand *>(memory);
  // Needed before the next call, which finds the load slot through the instance's class.
  command->instance.isa = cls;
  try {
    vcommandLoadInit(command, resource);
  } catch (...) {
    // Frees the memory without running the destroy slot, as the fields may not be set. A load slot
    // that raises must therefore have released its own allocations.
    vclassFreeInstanceMemory(cls, memory);
    throw;
  }
  return command;
}

// Makes an independent command of the same class. Function pointers, the selector number or the
// lists are copied by kind; fields that a further subclass adds are not, and such a class gets a
// copy without them.
vcommand *vcommandClone(const vcommand *command) {
  const CommandModule &m = mod();
  vclass *cls = vinstanceClassOf(&command->instance);
  vcommand *copy = reinterpret_cast<vcommand *>(vinstanceCreate(cls));
  // Tested with vclassIsSubclass so that classes derived from these three are covered as well. For
  // a command outside all three, the new instance is already the result.
  if (vclassIsSubclass(cls, m.function)) {
    const vcommandFunction *source = reinterpret_cast<const vcommandFunction *>(command);
    asFunction(copy)->issue = source->issue;
    asFunction(copy)->query = source->query;
  } else if (vclassIsSubclass(cls, m.selector)) {
    asSelector(copy)->selector = reinterpret_cast<const vcommandSelector *>(command)->selector;
  } else if (vclassIsSubclass(cls, m.synthetic)) {
    const vcommandSynthetic *source = asSynthetic(command);
    vcommandSynthetic *target = asSynthetic(copy);
    try {
      // Appends to the empty lists of the new instance. The arrays are duplicated, so later edits
      // to one command do not show in the other, while the names in them stay shared.
      addItems<const vname *>(target->selectorCount, target->selectors, itemsOf(source->selectorCount, source->selectors),
                              source->selectorCount, "vcommandClone");
      addItems<vcommandPair>(target->pairCount, target->pairs, itemsOf(source->pairCount, source->pairs),
                             source->pairCount, "vcommandClone");
    } catch (...) {
      // Full destruction is right here, unlike in vcommandLoad: the instance was properly created,
      // and its destroy slot frees selectors that were copied before the pairs failed.
      vinstanceDestroy(&copy->instance);
      throw;
    }
  }
  return copy;
}

// ---- key bindings ------------------------------------------------------------------------------------

vcommandKeyBinding *vcommandCreateKeyBinding(void) {
  // The record comes from the module's pool, so it has to go back through
  // vcommandDestroyKeyBinding.
  vcommandKeyBinding *binding = static_cast<vcommandKeyBinding *>(vpoolAlloc(mod().keyPool));
  vcommandInitKeyBinding(binding);
  return binding;
}

// Meant for fresh memory. On a binding that holds two or more keys, the pointer to their array
// would be lost.
void vcommandInitKeyBinding(vcommandKeyBinding *binding) {
  binding->count = 0;
  binding->keys.array = nullptr;
}

void vcommandAddKey(vcommandKeyBinding *binding, int key) { vcommandAddKeys(binding, &key, 1); }

// Keys are appended in the given order and not checked for duplicates. One key sits in the
// binding, two or more in a heap array.
void vcommandAddKeys(vcommandKeyBinding *binding, const int *keys, int n) {
  addItems<int>(binding->count, binding->keys, keys, n, "vcommandAddKeys");
}

int vcommandGetKey(const vcommandKeyBinding *binding, int i) {
  if (i < 0 || i >= binding->count) raiseRange("no such key", "vcommandGetKey");
  return keysOf(binding)[i];
}

vcommandKeyBinding *vcommandCopyKeyBinding(const vcommandKeyBinding *binding) {
  vcommandKeyBinding *copy = vcommandCreateKeyBinding();
  try {
    // An empty binding passes null and 0, which addItems takes as nothing to do.
    vcommandAddKeys(copy, keysOf(binding), binding->count);
  } catch (...) {
    vcommandDestroyKeyBinding(copy);
    throw;
  }
  return copy;
}

void vcommandDestroyKeyBinding(vcommandKeyBinding *binding) {
  if (!binding) return;
  if (binding->count > 1) vmemFree(binding->keys.array);
  // Gives the record back to the pool, so this must not be used on a binding that a caller set up
  // in its own memory with vcommandInitKeyBinding.
  vpoolFree(mod().keyPool, binding);
}

void vcommandInitKeyIterator(vcommandKeyIterator *iterator, const vcommandKeyBinding *binding) {
  // Points into the binding, so the binding must not be changed or destroyed during the walk.
  iterator->position = keysOf(binding);
  // For an empty binding both ends are null and therefore equal, so the first vcommandNextKey
  // already returns 0.
  iterator->end = iterator->position ? iterator->position + binding->count : nullptr;
}

int vcommandNextKey(vcommandKeyIterator *iterator, int *key) {
  // At the end `key` is left untouched, so callers must look at the result before using it.
  if (iterator->position == iterator->end) return 0;
  *key = *iterator->position++;
  return 1;
}

namespace {
// The lookup key of a key code: the code plus 1, as a pointer-sized word.
const void *lookupKeyOf(int key) {
  // Key code 0 becomes 1, since 0 would be the null key; 65 becomes 66. The code is widened to 64
  // bits before the addition because 2147483647 + 1 does not fit an int.
  return reinterpret_cast<const void *>(static_cast<vword>(static_cast<int64_t>(key) + 1));
}
}  // namespace

// Enters the binding's selector once per key code. A code that is already in `lookup` gets the new
// selector, so the last registration wins.
void vcommandRegisterKeys(const vcommandKeyBinding *binding, const vname *selector, vdict *lookup) {
  const int *keys = keysOf(binding);
  // Key code -1 (a stored binding may hold it) would be the null key, which
  // no dictionary takes and vcommandLookupKey never asks for: left out.
  for (int i = 0; i < binding->count; ++i)
    if (keys[i] != -1) vdictSet(lookup, lookupKeyOf(keys[i]), selector);
}

const vname *vcommandLookupKey(const vdict *lookup, int key) {
  if (key == -1) return nullptr;  // its lookup key would be the invalid null key
  // Uses the same shifted key as vcommandRegisterKeys; both must change together. An unregistered
  // code gives null.
  return static_cast<const vname *>(vdictGet(lookup, lookupKeyOf(key)));
}

vcommandKeyBinding *vcommandLoadKeyBinding(vresource resource) {
  vresourceType type = vresourceGetType(resource, nullptr);
  // Checked before the binding is allocated, so nothing has to be released on this raise.
  if (type != vresARRAY && type != vresTAG && type != vresINTEGER) raiseArg("vcommandLoadKeyBinding");
  vcommandKeyBinding *binding = vcommandCreateKeyBinding();
  try {
    if (type == vresINTEGER) {
      // The tag type has no branch of its own here: any tag loads as a binding without keys,
      // matching how an empty binding is stored.
      vcommandAddKey(binding, vresourceGetInteger(resource, nullptr));
    } else if (type == vresARRAY) {
      uint32_t count = vresourceCount(resource);
      if (count > static_cast<uint32_t>(INT16_MAX)) raiseRange("too many keys", "vcommandLoadKeyBinding");
      // Read whole, then added at once: one allocation instead of one per key.
      vmemGuard<int> keys(static_cast<int *>(vmemAlloc(sizeof(int) * (count + 1))));
      // The temporary array belongs to a guard, so it is freed if an element cannot be read. It
      // was allocated with one element to spare, so an empty stored array does not ask for zero
      // bytes.
      for (uint32_t i = 0; i < count; ++i) keys.get()[i] = vresourceGetElementInteger(resource, i);
      vcommandAddKeys(binding, keys.get(), static_cast<int>(count));
    }
  } catch (...) {
    vcommandDestroyKeyBinding(binding);
    throw;
  }
  return binding;
}

void vcommandStoreKeyBinding(const vcommandKeyBinding *binding, vresource resource) {
  const CommandModule &m = mod();
  // Three stored forms by count: an integer array for two or more, a single integer for one, a tag
  // for none. vcommandLoadKeyBinding tells them apart by the resource type.
  if (binding->count >= 2) {
    vresource array = vresourceCreateArray(resource, nullptr, vresINTEGER, static_cast<uint32_t>(binding->count));
    for (int i = 0; i < binding->count; ++i) vresourceSetElementInteger(array, static_cast<uint32_t>(i), binding->keys.array[i]);
  } else if (binding->count == 1) {
    // The resource itself is given the type first, then its value; the null name stands for the
    // resource rather than an entry in it.
    vresourceCreate(resource, nullptr, vresINTEGER);
    vresourceSetInteger(resource, nullptr, binding->keys.one);
  } else {
    vresourceCreate(resource, nullptr, vresTAG);
    vresourceSetTag(resource, nullptr, m.nameEmpty);
  }
}

vdict *vcommandLoadKeyDict(vresource resource) {
  mod();
  return vcommandLoadKindDict(&keyKind, resource);
}

void vcommandDestroyKeyDict(vdict *dict) { vcommandDestroyKindDict(&keyKind, dict); }

// Turns selector-to-binding into key-to-selector: a selector bound to codes 67 and 99 is entered
// under 68 and 100. If two selectors share a code, the one the iterator reaches later wins.
// Existing entries of `lookup` are kept, and selectors without a binding are skipped.
void vcommandInvertKeyDict(const vdict *dict, vdict *lookup) {
  vdictIterator iterator;
  vdictInitIterator(&iterator, dict);
  while (vdictNext(&iterator))
    if (const void *binding = vdictIteratorValue(&iterator))
      vcommandRegisterKeys(static_cast<const vcommandKeyBinding *>(binding),
                           static_cast<const vname *>(vdictIteratorKey(&iterator)), lookup);
}

// ---- attribute kinds ----------------------------------------------------------------------------------

const vcommandAttributeKind *vcommandGetAttributeKind(const vname *attribute) {
  // A null attribute and one without a kind both give null, which vcommandLoadKindDict and
  // vcommandDestroyKindDict accept as a kind.
  if (!attribute) return nullptr;
  return static_cast<const vcommandAttributeKind *>(vdictGet(mod().kinds, attribute));
}

vdict *vcommandLoadKindDict(const vcommandAttributeKind *kind, vresource resource) {
  struct Guard {
    const vcommandAttributeKind *kind;
    vdict *dict;
    // Covers a raise at any point of the load: the values entered so far are freed by their kind.
    // On success the pointer has been swapped for null, and this does nothing.
    ~Guard() {
      if (dict) vcommandDestroyKindDict(kind, dict);
    }
  } guard{kind, vdictCreate(vnameHash)};
  // Without a kind the values cannot be read, so the result is an empty dictionary rather than an
  // error.
  if (!kind) return std::exchange(guard.dict, nullptr);
  uint32_t count = vresourceCount(resource);
  // Makes room up front with half as much again, to spare repeated growth: 12 entries ask for 18,
  // while 11 keep the default size.
  if (count >= 12) vdictResize(guard.dict, count + count / 2);
  for (uint32_t i = 0; i < count; ++i) {
    const vname *selector = nullptr;
    vresource entry = vresourceGetNth(resource, i, &selector);
    const void *value = kind->load(entry);
    // A selector stored twice (a damaged file) keeps its later value.
    const void *old = nullptr;
    try {
      old = vdictGet(guard.dict, selector);
      vdictSet(guard.dict, selector, value);
    } catch (...) {
      // The value was loaded but not entered, so the guard does not know of it.
      kind->free(value);
      throw;
    }
    // The replaced value is freed only after the new one has taken its place, so the dictionary
    // does not point to a freed value.
    if (old) kind->free(old);
  }
  return std::exchange(guard.dict, nullptr);
}

void vcommandDestroyKindDict(const vcommandAttributeKind *kind, vdict *dict) {
  if (!dict) return;
  // Without a kind nothing is known about how to free the values, so only the dictionary itself
  // goes.
  if (kind) {
    vdictIterator iterator;
    vdictInitIterator(&iterator, dict);
    while (vdictNext(&iterator))
      if (const void *value = vdictIteratorValue(&iterator)) kind->free(value);
  }
  // Comes after the walk: the values are freed while the dictionary still holds their addresses,
  // and it is not read again in between.
  vdictDestroy(dict);
}
