// Persistent and attributed objects.
//
// vobjectClass is the base of every object that can be written into a
// resource dictionary and made again from one. An object is {class, tag}:
// the tag is an interned name (or null) that identifies the object within
// its container and doubles as its command selector. The class adds six
// operations (copy, copy-initialise, load-initialise, store, dump, set-tag);
// subclasses that override one call their superclass's first.
//
// Stored form: a dictionary resource with "Class" (the class name, always
// written), "Tag" (absent when the object has none) and whatever the
// subclasses add. Loading takes the class from "Class", or from "Type" when
// "Class" is absent, and instantiates it by name, so a file can hold any
// class the program has built. Every store also records the class's
// superclass chain in the dictionary "vobjectInheritance" of the file's
// root.
//
// vobjectAttributedClass adds named attributes (numbered per class), the
// command machinery (issue and query through one argument dictionary, the
// class command space, the owner chain) and notifications. Its class data
// lives in words 19-21 of the class record.
//
// Every operation is called through the object's own class record, so a
// subclass's override is always the one that runs. Dictionaries passed in
// stay the caller's unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vdebug.h"
#include "runtime/vex.h"

typedef struct vdict vdict;
typedef struct vevent vevent;
typedef struct vcommandSpace vcommandSpace;
typedef char vname;

// ---- persistent objects ---------------------------------------------------------------

typedef struct vobject {
  vinstance instance;  // the class word
  const vname *tag;    // the object's tag, or null
} vobject;

// Record sizes (words): vobjectClass holds slots up to 18,
// vobjectAttributedClass up to 43.
inline constexpr int vobjectRECORD_SIZE = vclassRecordSizeFor(18);
inline constexpr int vobjectATTRIBUTED_RECORD_SIZE = vclassRecordSizeFor(43);

// Slot functions. "memory" is fresh instance memory whose class word is set.
typedef void (*vobjectCopyFunc)(vobject *source, vobject *destination);
typedef vobject *(*vobjectCopyInitFunc)(vobject *source, vobject *memory);
typedef void (*vobjectLoadInitFunc)(vobject *memory, vresource resource);
typedef void (*vobjectStoreFunc)(vobject *object, vresource resource);
typedef void (*vobjectDumpFunc)(vobject *object, vdebugStream *stream);
typedef vobject *(*vobjectSetTagFunc)(vobject *object, const vname *tag);

inline constexpr vclassSlotId<13, vobjectCopyFunc> vobjectSLOT_COPY{};
inline constexpr vclassSlotId<14, vobjectCopyInitFunc> vobjectSLOT_COPY_INIT{};
inline constexpr vclassSlotId<15, vobjectLoadInitFunc> vobjectSLOT_LOAD_INIT{};
inline constexpr vclassSlotId<16, vobjectStoreFunc> vobjectSLOT_STORE{};
inline constexpr vclassSlotId<17, vobjectDumpFunc> vobjectSLOT_DUMP{};
inline constexpr vclassSlotId<18, vobjectSetTagFunc> vobjectSLOT_SET_TAG{};

// The vobjectClass record, built on first use (named "vobjectClass").
vclass *vobjectGetClass(void);

// What a stored object class adds to the object it holds: making it empty,
// destroying it, copying it into another and into fresh memory, loading and
// storing it.
typedef struct vobjectStoredOps {
  vinstanceInitFunc init;
  vinstanceDestroyFunc destroy;
  vobjectCopyFunc copy;
  vobjectCopyInitFunc copyInit;
  vobjectLoadInitFunc loadInit;
  vobjectStoreFunc store;
} vobjectStoredOps;
// The six operations in their slots, as one step of vclassBuildOnce.
inline auto vobjectStoredSlots(const vobjectStoredOps &ops) {
  return [ops](vclass *cls) {
    vclassSetSlot(cls, vinstanceSLOT_INIT, ops.init);
    vclassSetSlot(cls, vinstanceSLOT_DESTROY, ops.destroy);
    vclassSetSlot(cls, vobjectSLOT_COPY, ops.copy);
    vclassSetSlot(cls, vobjectSLOT_COPY_INIT, ops.copyInit);
    vclassSetSlot(cls, vobjectSLOT_LOAD_INIT, ops.loadInit);
    vclassSetSlot(cls, vobjectSLOT_STORE, ops.store);
  };
}

inline vclass *vobjectClassOf(const vobject *object) { return object->instance.isa; }
inline const vname *vobjectGetTag(const vobject *object) { return object->tag; }

// The class's operations, called through the object's class.
// Replaces the destination's state by a copy of the source's (same class).
inline void vobjectCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectClassOf(source), vobjectSLOT_COPY)(source, destination);
}
// Initialises fresh memory (class word set) as a copy of the source.
inline vobject *vobjectCopyInit(vobject *source, vobject *memory) {
  return vclassGetSlot(vobjectClassOf(memory), vobjectSLOT_COPY_INIT)(source, memory);
}
// Initialises fresh memory (class word set) from a resource dictionary.
inline void vobjectLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectClassOf(memory), vobjectSLOT_LOAD_INIT)(memory, resource);
}
// Writes the object into a dictionary resource. "Unnamed Class" for an
// object of an unnamed class (nothing written).
inline void vobjectStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_STORE)(object, resource);
}
// Prints the object for debugging; a null stream means the debug output.
void vobjectDump(vobject *object, vdebugStream *stream);
// Sets the tag; returns the object.
inline vobject *vobjectSetTag(vobject *object, const vname *tag) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_SET_TAG)(object, tag);
}

// The class a stored object names ("Class", else "Type"). "Undefined Class"
// when neither is present or no class has that name.
vclass *vobjectLoadClass(vresource resource);
// A new object made from a dictionary resource; the caller destroys it with
// vinstanceDestroy. The memory goes back to its pool when loading raises. A
// stored class that is not vobjectClass or below it raises "Undefined Class"
// ("resource object's class is not an object class").
vobject *vobjectLoadNew(vresource resource);
// For a type that also reads a stored form of its own, without a class:
// when the resource names a class ("Class"), the object loaded from it,
// which must be of `cls` or below it (a stored class of another kind
// raises Arg with `message` under `procedure` before anything is made);
// null when it names none, and the caller reads its own form.
vobject *vobjectLoadIfClassNamed(vresource resource, vclass *cls, const char *message, const char *procedure);
// The same into caller memory. Nothing here knows how large that memory
// is, so the file's class is trusted to fit: memory that must hold whatever
// a file names is loaded with vobjectLoadIntoClass instead.
vobject *vobjectLoadInto(void *memory, vresource resource);
// The same into caller memory sized for `memoryClass` (an object class):
// the stored class must be memoryClass or a subclass of it whose instances
// are no larger, else "Undefined Class" before anything is written, so a
// file cannot make the load write past the caller's memory.
vobject *vobjectLoadIntoClass(void *memory, vclass *memoryClass, vresource resource);
// Objects that hold stored objects (a list's elements) load them from inside
// their own load. Loads nest at most this deep; a deeper one (a hostile file
// nesting without end) raises Module/Limit "stored objects are nested too
// deeply" and frees what it had loaded.
inline constexpr int vobjectLOAD_DEPTH_LIMIT = 64;
// A new object of the same class, a copy of `object`; the caller owns it.
vobject *vobjectClone(vobject *object);
// The same into caller memory; returns what the class's copy-init returns.
vobject *vobjectCloneInto(vobject *object, void *memory);
// Records the superclass chain of `cls` in the inheritance dictionary
// `dictionary` (class name -> superclass name), stopping at the first link
// already present.
void vobjectStoreInheritance(vclass *cls, vresource dictionary);

// ---- exceptions ------------------------------------------------------------------------

typedef struct vobjectUndefinedClassException {
  vexArgException arg;
  const vname *className;  // the stored name no class has, or null
} vobjectUndefinedClassException;

// "Unnamed Class" under Arg: storing an object (or command) whose class has
// no name.
extern const vexClass vobjectUnnamedClassClass;
// "Undefined Class" under Arg: a stored object names no class, or one the
// program has not built. Dump prints "\tclass name: <name>\n" when set.
extern const vexClass vobjectUndefinedClassClass;
// Argument setter of "Undefined Class": a `const vname *` (the class name).
void vobjectSetClassNameArg(vexException *exception, va_list *arguments);

// ---- attributed objects ------------------------------------------------------------------

// Class data words of vobjectAttributedClass and its subclasses.
inline constexpr vclassSlotId<19, vdict *> vobjectSLOT_ATTRIBUTE_DICT{};      // name -> attribute number
inline constexpr vclassSlotId<20, vcommandSpace *> vobjectSLOT_COMMAND_SPACE{};  // the class command space
inline constexpr vclassSlotId<21, vdict *> vobjectSLOT_KEY_MAP{};             // key code + 1 -> selector

typedef void (*vobjectSetAttributeFunc)(vobject *object, const vname *attribute, const void *value);
typedef void (*vobjectSetAttributesFunc)(vobject *object, vdict *values);
typedef const void *(*vobjectGetAttributeFunc)(vobject *object, const vname *attribute);
typedef void (*vobjectGetAttributesFunc)(vobject *object, vdict *values);
typedef void (*vobjectAddOperatorFunc)(vobject *object, vdict *arguments);
typedef void (*vobjectSetAttributeAtFunc)(vobject *object, int number, const void *value);
typedef const void *(*vobjectGetAttributeAtFunc)(vobject *object, int number);
typedef void (*vobjectNotifyFunc)(vobject *object, const vname *selector, vdict *notification);
typedef void (*vobjectRefreshAttributeFunc)(vobject *object, const vname *attribute);
typedef void (*vobjectRefreshAttributesFunc)(vobject *object);
typedef int (*vobjectSelectorFunc)(vobject *object, int selector, vdict *arguments);
typedef const void *(*vobjectLookupCommandFunc)(vobject *object, const vname *attribute, const vname *selector);
typedef void (*vobjectCollectCommandFunc)(vobject *object, const vname *selector, vdict *arguments);
typedef void (*vobjectSetAttributeFromDictFunc)(vobject *object, const vname *attribute, vdict *values);
typedef vdict *(*vobjectFilterCommandDictFunc)(vobject *object, const vname *attribute, vdict *values);
typedef void (*vobjectHelpFunc)(vobject *object);
typedef vobject *(*vobjectGetHandlerFunc)(vobject *object);
typedef const vname **(*vobjectGetTagPathFunc)(vobject *object, int *count);

inline constexpr vclassSlotId<22, vobjectSetAttributeFunc> vobjectSLOT_SET_ATTRIBUTE{};
inline constexpr vclassSlotId<23, vobjectSetAttributesFunc> vobjectSLOT_SET_ATTRIBUTES{};
inline constexpr vclassSlotId<24, vobjectGetAttributeFunc> vobjectSLOT_GET_ATTRIBUTE{};
inline constexpr vclassSlotId<25, vobjectGetAttributesFunc> vobjectSLOT_GET_ATTRIBUTES{};
inline constexpr vclassSlotId<26, vobjectAddOperatorFunc> vobjectSLOT_ADD_OPERATOR{};
inline constexpr vclassSlotId<27, vobjectSetAttributeAtFunc> vobjectSLOT_SET_ATTRIBUTE_AT{};
inline constexpr vclassSlotId<28, vobjectGetAttributeAtFunc> vobjectSLOT_GET_ATTRIBUTE_AT{};
inline constexpr vclassSlotId<29, vobjectNotifyFunc> vobjectSLOT_PROPAGATE_NOTIFY{};
inline constexpr vclassSlotId<30, vobjectNotifyFunc> vobjectSLOT_NOTIFY{};
inline constexpr vclassSlotId<31, vobjectNotifyFunc> vobjectSLOT_OBSERVE_NOTIFY{};
inline constexpr vclassSlotId<32, vobjectRefreshAttributeFunc> vobjectSLOT_REFRESH_ATTRIBUTE{};
inline constexpr vclassSlotId<33, vobjectRefreshAttributesFunc> vobjectSLOT_REFRESH_ATTRIBUTES{};
inline constexpr vclassSlotId<34, vobjectSelectorFunc> vobjectSLOT_ISSUE_SELECTOR{};
inline constexpr vclassSlotId<35, vobjectSelectorFunc> vobjectSLOT_QUERY_SELECTOR{};
inline constexpr vclassSlotId<36, vobjectLookupCommandFunc> vobjectSLOT_LOOKUP_COMMAND{};
inline constexpr vclassSlotId<37, vobjectCollectCommandFunc> vobjectSLOT_COLLECT_COMMAND{};
inline constexpr vclassSlotId<38, vobjectSetAttributeFromDictFunc> vobjectSLOT_SET_ATTRIBUTE_FROM_DICT{};
inline constexpr vclassSlotId<39, vobjectFilterCommandDictFunc> vobjectSLOT_FILTER_COMMAND_DICT{};
inline constexpr vclassSlotId<40, vobjectHelpFunc> vobjectSLOT_HELP{};
inline constexpr vclassSlotId<41, vobjectGetHandlerFunc> vobjectSLOT_GET_NEXT_HANDLER{};
inline constexpr vclassSlotId<42, vobjectGetTagPathFunc> vobjectSLOT_GET_TAG_PATH{};
inline constexpr vclassSlotId<43, vobjectGetHandlerFunc> vobjectSLOT_GET_OWNER{};

// Selector numbers every attributed object understands.
enum : int { vobjectSELECTOR_NONE = 0, vobjectSELECTOR_HELP = 1, vobjectSELECTOR_DUMP = 2 };

// The class record, built on first use together with vobjectCommandClass
// and the class data: the attribute dictionary (empty), the class command
// space ("Command": "Help" -> selector 1, "Dump" -> selector 2) and the key
// map (empty).
vclass *vobjectGetAttributedClass(void);
// Subclass of vcommandSelectorClass whose issue and query hand the selector
// number to the "Operand" of the argument dictionary (slots 34 and 35).
vclass *vobjectGetCommandClass(void);

// Class data of an attributed class (or subclass).
inline vdict *vobjectGetClassAttributeDict(const vclass *cls) { return vclassGetSlot(cls, vobjectSLOT_ATTRIBUTE_DICT); }
inline vcommandSpace *vobjectGetClassCommandSpace(const vclass *cls) {
  return vclassGetSlot(cls, vobjectSLOT_COMMAND_SPACE);
}
inline vdict *vobjectGetClassKeyMap(const vclass *cls) { return vclassGetSlot(cls, vobjectSLOT_KEY_MAP); }

// One row of vobjectAddNamedValues.
typedef struct vobjectNamedValue {
  const char *name;
  int value;
} vobjectNamedValue;

// For each row: interns the name and stores the integer under it.
void vobjectAddNamedValues(vdict *dictionary, const vobjectNamedValue *table, int n);

// Slot dispatchers.
inline void vobjectSetAttribute(vobject *object, const vname *attribute, const void *value) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_SET_ATTRIBUTE)(object, attribute, value);
}
inline void vobjectSetAttributes(vobject *object, vdict *values) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_SET_ATTRIBUTES)(object, values);
}
inline const void *vobjectGetAttribute(vobject *object, const vname *attribute) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_GET_ATTRIBUTE)(object, attribute);
}
inline void vobjectGetAttributes(vobject *object, vdict *values) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_GET_ATTRIBUTES)(object, values);
}
inline void vobjectAddOperator(vobject *object, vdict *arguments) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_ADD_OPERATOR)(object, arguments);
}
inline void vobjectSetAttributeAt(vobject *object, int number, const void *value) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_SET_ATTRIBUTE_AT)(object, number, value);
}
inline const void *vobjectGetAttributeAt(vobject *object, int number) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_GET_ATTRIBUTE_AT)(object, number);
}
inline void vobjectPropagateNotify(vobject *object, const vname *selector, vdict *notification) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_PROPAGATE_NOTIFY)(object, selector, notification);
}
inline void vobjectNotify(vobject *object, const vname *selector, vdict *notification) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_NOTIFY)(object, selector, notification);
}
inline void vobjectObserveNotify(vobject *object, const vname *selector, vdict *notification) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_OBSERVE_NOTIFY)(object, selector, notification);
}
inline void vobjectRefreshAttribute(vobject *object, const vname *attribute) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_REFRESH_ATTRIBUTE)(object, attribute);
}
inline void vobjectRefreshAttributes(vobject *object) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_REFRESH_ATTRIBUTES)(object);
}
inline int vobjectIssueSelector(vobject *object, int selector, vdict *arguments) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
}
inline int vobjectQuerySelector(vobject *object, int selector, vdict *arguments) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_QUERY_SELECTOR)(object, selector, arguments);
}
// The value bound to the selector under the attribute (for "Operand": the
// object itself when a "Command" is bound), or null.
inline const void *vobjectLookupCommand(vobject *object, const vname *attribute, const vname *selector) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_LOOKUP_COMMAND)(object, attribute, selector);
}
inline void vobjectCollectCommand(vobject *object, const vname *selector, vdict *arguments) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_COLLECT_COMMAND)(object, selector, arguments);
}
inline void vobjectSetAttributeFromDict(vobject *object, const vname *attribute, vdict *values) {
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_SET_ATTRIBUTE_FROM_DICT)(object, attribute, values);
}
// The dictionary itself when nothing is filtered out, else a new one the
// caller frees with vdictDestroy.
inline vdict *vobjectFilterCommandDict(vobject *object, const vname *attribute, vdict *values) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_FILTER_COMMAND_DICT)(object, attribute, values);
}
inline void vobjectHelp(vobject *object) { vclassGetSlot(vobjectClassOf(object), vobjectSLOT_HELP)(object); }
inline vobject *vobjectGetNextHandler(vobject *object) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_GET_NEXT_HANDLER)(object);
}
// A new array (the caller frees it with vmemFree) of the non-null tags of
// the object and of each next handler in turn, the object's first.
inline const vname **vobjectGetTagPath(vobject *object, int *count) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_GET_TAG_PATH)(object, count);
}
inline vobject *vobjectGetOwner(vobject *object) {
  return vclassGetSlot(vobjectClassOf(object), vobjectSLOT_GET_OWNER)(object);
}

// Issues the command bound to the selector on the object, with a fresh
// argument dictionary ("Operator", the object's attributes, "Tag", "Event"
// when given); the dictionary is freed on every exit. The command's result,
// 0 when no command is bound.
int vobjectIssueCommand(vobject *object, const vname *selector, vevent *event);
// Issue and query with the caller's argument dictionary; 0 when no command
// is bound. "Command" (and "Operand" when there is one) are put into it.
int vobjectIssueCommandDict(vobject *object, const vname *selector, vdict *arguments);
int vobjectQueryCommandDict(vobject *object, const vname *selector, vdict *arguments);
// The value of an attribute for a selector: a value bound in a command space
// wins; else what a query answers under the attribute; else null.
const void *vobjectQueryCommandAttribute(vobject *object, const vname *attribute, const vname *selector);
// Fills `arguments` with everything known about a selector.
void _vobjectQueryCommandInto(vobject *object, const vname *selector, vdict *arguments);
// Calls the object's vobjectNotify with a temporary notification dictionary
// ("Operand"; for a value notification also "OldValue" and "Value").
void vobjectSendNotify(vobject *object, const vname *selector);
void vobjectSendValueNotify(vobject *object, const vname *selector, const void *oldValue, const void *value);
// Offers {selector: value} under the attribute: the object takes the value
// when its tag is the selector.
void vobjectOfferAttribute(vobject *object, const vname *attribute, const vname *selector, const void *value);
// Applies the dictionary without what the object's class binds itself.
void vobjectApplyAttributeDict(vobject *object, const vname *attribute, vdict *values);
