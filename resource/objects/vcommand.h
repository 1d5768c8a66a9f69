// Commands and key bindings.
//
// A command carries out an action for a selector (an interned name such as
// "Confirm") and answers whether the action is available. Issue and query
// both take the command argument dictionary (a vdict keyed by names:
// "Operator", "Operand", "Command", "Tag", "Event" and attribute names); a
// query writes its answers ("State", "Title" ...) into it.
//
// Classes, all global, built together on the first call of any getter:
//
//   vcommandClass                 (super vinstance)       slots 13-16
//   vcommandFunctionClass         (super vcommandClass)   issue and query functions
//   vcommandSelectorClass         (super vcommandClass)   a selector number
//   vcommandSyntheticClass        (super vcommandClass)   selectors re-issued on the issuer
//   vcommandSyntheticNameClass    (super vcommandSyntheticClass) and stored (name, value) pairs
//   vcommandSpace                 (resource/objects/vcommandspace.h)
//
// Commands are stored in a resource dictionary with "Class" (not "Type"),
// plus what each class adds ("Value" for selector commands, "Tags" and
// "Pairs" for synthetic ones).
//
// Command-space dictionaries map a selector to a value whose kind depends on
// the attribute the dictionary is kept under: names under "State", "Toggle"
// and "Name", counted strings under "Title", commands under "Command" and key
// bindings under "Key" (vcommandGetAttributeKind).
//
// Every function that takes a scribe consumes it, on failure too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"

typedef char vname;

// ---- command instances ---------------------------------------------------------

typedef struct vcommand {
  vinstance instance;
} vcommand;

// Issue and query functions of function commands: (command, argument
// dictionary) to a result.
typedef int (*vcommandFunc)(vcommand *command, vdict *arguments);

typedef struct vcommandFunction {
  vcommand command;
  vcommandFunc issue;  // null: issue answers 0
  vcommandFunc query;  // null: query answers 0
} vcommandFunction;

typedef struct vcommandSelector {
  vcommand command;
  int selector;
} vcommandSelector;

// A preset argument of a synthetic command: the name is a key of the
// argument dictionary, the value is stored under it.
typedef struct vcommandPair {
  const vname *name;
  const vname *value;
} vcommandPair;

// A single selector (pair) lives in the field itself, two or more in a heap
// array the field points to; when a count falls below 2 the array is freed
// and the survivor moves back into the field.
typedef struct vcommandSynthetic {
  vcommand command;
  int16_t selectorCount;
  int16_t pairCount;
  union {
    const vname *one;
    const vname **array;
  } selectors;
  union {
    vcommandPair one;
    vcommandPair *array;
  } pairs;
} vcommandSynthetic;

// ---- slots ------------------------------------------------------------------------

typedef void (*vcommandLoadInitFunc)(vcommand *command, vresource resource);
typedef void (*vcommandStoreFunc)(vcommand *command, vresource resource);
typedef int (*vcommandIssueFunc)(vcommand *command, vdict *arguments);
typedef int (*vcommandQueryFunc)(vcommand *command, vdict *arguments);
typedef void (*vcommandSetFunctionFunc)(vcommand *command, vcommandFunc function);
typedef void (*vcommandSetSelectorFunc)(vcommand *command, int selector);
typedef void (*vcommandAddSelectorsFunc)(vcommand *command, const vname *const *selectors, int n);
typedef void (*vcommandRemoveSelectorsFunc)(vcommand *command, const vname *const *selectors, int n);
typedef void (*vcommandAddValuesFunc)(vcommand *command, const vname *const *names, const vname *const *values,
                                      int n);
typedef void (*vcommandRemoveValuesFunc)(vcommand *command, const vname *const *names, int n);

// vcommandClass (record holds slots up to 16).
inline constexpr vclassSlotId<13, vcommandLoadInitFunc> vcommandSLOT_LOAD_INIT{};
inline constexpr vclassSlotId<14, vcommandStoreFunc> vcommandSLOT_STORE{};
inline constexpr vclassSlotId<15, vcommandIssueFunc> vcommandSLOT_ISSUE{};
inline constexpr vclassSlotId<16, vcommandQueryFunc> vcommandSLOT_QUERY{};
// vcommandFunctionClass (up to 18).
inline constexpr vclassSlotId<17, vcommandSetFunctionFunc> vcommandSLOT_SET_ISSUE_FUNCTION{};
inline constexpr vclassSlotId<18, vcommandSetFunctionFunc> vcommandSLOT_SET_QUERY_FUNCTION{};
// vcommandSelectorClass (up to 17).
inline constexpr vclassSlotId<17, vcommandSetSelectorFunc> vcommandSLOT_SET_SELECTOR{};
// vcommandSyntheticClass (up to 20).
inline constexpr vclassSlotId<17, vcommandAddSelectorsFunc> vcommandSLOT_ADD_SELECTORS{};
inline constexpr vclassSlotId<18, vcommandRemoveSelectorsFunc> vcommandSLOT_REMOVE_SELECTORS{};
inline constexpr vclassSlotId<19, vcommandAddValuesFunc> vcommandSLOT_ADD_VALUES{};
inline constexpr vclassSlotId<20, vcommandRemoveValuesFunc> vcommandSLOT_REMOVE_VALUES{};

inline constexpr int vcommandRECORD_SIZE = vclassRecordSizeFor(16);
inline constexpr int vcommandFunctionRECORD_SIZE = vclassRecordSizeFor(18);
inline constexpr int vcommandSelectorRECORD_SIZE = vclassRecordSizeFor(17);
inline constexpr int vcommandSyntheticRECORD_SIZE = vclassRecordSizeFor(20);

// ---- classes ----------------------------------------------------------------------

vclass *vcommandGetClass(void);
vclass *vcommandGetFunctionClass(void);
vclass *vcommandGetSelectorClass(void);
vclass *vcommandGetSyntheticClass(void);
vclass *vcommandGetSyntheticNameClass(void);

// ---- operations, called through the command's own class ---------------------------

// Initialises fresh memory whose class word is set from a stored command.
void vcommandLoadInit(vcommand *command, vresource resource);
// Writes the command into a resource dictionary ("Class" first). An unnamed
// class raises "Unnamed Class" "command classes require a name to store
// commands".
void vcommandStore(vcommand *command, vresource resource);
int vcommandIssue(vcommand *command, vdict *arguments);
int vcommandQuery(vcommand *command, vdict *arguments);
// Function commands.
void vcommandSetIssueFunction(vcommand *command, vcommandFunc function);
void vcommandSetQueryFunction(vcommand *command, vcommandFunc function);
// Selector commands.
void vcommandSetSelector(vcommand *command, int selector);
// Synthetic commands. Adding appends in the given order; removing takes out
// every item equal to one given (the order of the others is not kept).
void vcommandAddSelectors(vcommand *command, const vname *const *selectors, int n);
void vcommandRemoveSelectors(vcommand *command, const vname *const *selectors, int n);
void vcommandAddValues(vcommand *command, const vname *const *names, const vname *const *values, int n);
void vcommandRemoveValues(vcommand *command, const vname *const *names, int n);

// Readers of synthetic commands: the count and the i-th item (0-based,
// below the count).
int vcommandGetSyntheticSelectorCount(const vcommand *command);
const vname *vcommandGetSyntheticSelector(const vcommand *command, int i);
int vcommandGetSyntheticValueCount(const vcommand *command);
vcommandPair vcommandGetSyntheticValue(const vcommand *command, int i);

// ---- construction -------------------------------------------------------------------

typedef struct vcommandFunctionEntry {
  const char *selector;  // zero-terminated
  vcommandFunc issue;
  vcommandFunc query;
} vcommandFunctionEntry;

typedef struct vcommandSelectorEntry {
  const char *selector;  // zero-terminated
  int number;
} vcommandSelectorEntry;

// A new name-keyed dictionary from each row's selector to a new command of
// `cls` (a function-command class) given the row's functions.
vdict *vcommandCreateFunctionDict(vclass *cls, const vcommandFunctionEntry *table, int n);
// The same for a selector-command class and rows of selector numbers.
vdict *vcommandCreateSelectorDict(vclass *cls, const vcommandSelectorEntry *table, int n);
void vcommandAddSyntheticSelector(vcommand *command, const vname *selector);
void vcommandAddSyntheticValue(vcommand *command, const vname *name, const vname *value);
// Destroys every command of a selector-to-command dictionary, then the
// dictionary.
void vcommandDestroyCommandDict(vdict *dict);
// The class named by the resource's "Class" ("Type" is not consulted);
// "Undefined Class" when absent or unknown.
vclass *vcommandLoadClass(vresource resource);
// A new command of that class initialised from the resource; the caller
// destroys it with vinstanceDestroy.
vcommand *vcommandLoad(vresource resource);
// A new command of the same class: functions, selector number, selectors and
// pairs copied by the first command class it derives from; commands of other
// classes are only created.
vcommand *vcommandClone(const vcommand *command);

// ---- key bindings ---------------------------------------------------------------------

// One key code in the record, or a heap array of two or more.
typedef struct vcommandKeyBinding {
  int16_t count;
  union {
    int one;
    int *array;
  } keys;
} vcommandKeyBinding;

typedef struct vcommandKeyIterator {
  const int *position;
  const int *end;
} vcommandKeyIterator;

// An empty binding from the command module's pool.
vcommandKeyBinding *vcommandCreateKeyBinding(void);
// Makes fresh memory an empty binding (it frees nothing).
void vcommandInitKeyBinding(vcommandKeyBinding *binding);
void vcommandAddKey(vcommandKeyBinding *binding, int key);
void vcommandAddKeys(vcommandKeyBinding *binding, const int *keys, int n);
inline int vcommandGetKeyCount(const vcommandKeyBinding *binding) { return binding->count; }
// The i-th key (0-based, below the count).
int vcommandGetKey(const vcommandKeyBinding *binding, int i);
// A new binding from the pool with the same keys.
vcommandKeyBinding *vcommandCopyKeyBinding(const vcommandKeyBinding *binding);
// Frees the key array and returns the record to the pool. Null is ignored.
void vcommandDestroyKeyBinding(vcommandKeyBinding *binding);

void vcommandInitKeyIterator(vcommandKeyIterator *iterator, const vcommandKeyBinding *binding);
// 1 with the next key stored through `key`, 0 at the end.
int vcommandNextKey(vcommandKeyIterator *iterator, int *key);

// lookup[key + 1] = selector for each key (a lookup dictionary hashes
// pointers; the + 1 lets key code 0 be a key). Key code -1 is skipped.
void vcommandRegisterKeys(const vcommandKeyBinding *binding, const vname *selector, vdict *lookup);
// The selector the lookup dictionary binds to a key, or null.
const vname *vcommandLookupKey(const vdict *lookup, int key);
// The entry itself: an integer (one key), an array of integers (any number),
// or a tag (no keys); any other type raises Arg.
vcommandKeyBinding *vcommandLoadKeyBinding(vresource resource);
// The entry becomes an integer (one key), an integer array (two or more) or
// the empty tag (none).
void vcommandStoreKeyBinding(const vcommandKeyBinding *binding, vresource resource);
// A name-keyed dictionary selector to binding from a dictionary resource.
vdict *vcommandLoadKeyDict(vresource resource);
// Frees every binding, then the dictionary.
void vcommandDestroyKeyDict(vdict *dict);
// vcommandRegisterKeys for every (selector, binding) of the dictionary.
void vcommandInvertKeyDict(const vdict *dict, vdict *lookup);

// ---- attribute kinds -------------------------------------------------------------------

// How the values of a command-space dictionary are copied, freed, loaded from
// a resource entry and stored into one, by the attribute they are kept under.
typedef struct vcommandAttributeKind {
  const void *(*copy)(const void *value);
  void (*free)(const void *value);
  const void *(*load)(vresource entry);
  void (*store)(const void *value, vresource entry);
} vcommandAttributeKind;

// The kind of an attribute ("State", "Toggle", "Name", "Title", "Command",
// "Key"), or null for an attribute without one (its dictionaries load empty,
// are not stored, copy shallowly, and their values are not freed).
const vcommandAttributeKind *vcommandGetAttributeKind(const vname *attribute);
// A new name-keyed dictionary from a dictionary resource: each entry's tag to
// its value loaded by the kind (empty, the resource unread, for a null kind).
// A failure frees what was loaded.
vdict *vcommandLoadKindDict(const vcommandAttributeKind *kind, vresource resource);
// Frees every non-null value by the kind (none for a null kind), then the
// dictionary. Null is ignored.
void vcommandDestroyKindDict(const vcommandAttributeKind *kind, vdict *dict);
