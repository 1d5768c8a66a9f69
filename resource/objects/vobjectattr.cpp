// Attributed objects: named attributes, issuing and querying commands
// through one argument dictionary, notifications and the owner chain; the
// class command space that binds "Help" and "Dump" to selectors 1 and 2.

#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "runtime/vdict.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace {

// Builds the attributed-object class and its selector command class, supplies their default slots,
// and runs the commands bound to a selector. An issue or query fills a dictionary; prepareCommand
// adds the command and operand found through the object's lookup slot, and the command then hands
// its selector number to that operand. Attribute access by name goes through the class's attribute
// dictionary to a number, then to the numbered slots. The two class pointers and the interned
// names are shared state that startAttributed sets up, so the entry points that use the names run
// it first.
vclass *attributedClass = nullptr;
vclass *commandClass = nullptr;

// Keys of the argument and notification dictionaries; interned once.
struct Names {
  const vname *operatorKey;
  const vname *operand;
  const vname *command;
  const vname *tag;
  const vname *event;
  const vname *oldValue;
  const vname *value;
};
// Static storage starts zeroed, so names.value is null until internNames has run.
Names names;

void internNames() {
  // "Value" is interned last, so a non-null value means the keys before it are set too. If an
  // earlier call raises, the next call interns again; a new key must go above that last line.
  if (names.value) return;
  names.operatorKey = vnameInternLiteral("Operator");
  names.operand = vnameInternLiteral("Operand");
  names.command = vnameInternLiteral("Command");
  names.tag = vnameInternLiteral("Tag");
  names.event = vnameInternLiteral("Event");
  names.oldValue = vnameInternLiteral("OldValue");
  names.value = vnameInternLiteral("Value");
}

// A temporary name-keyed dictionary, destroyed on every exit of its scope.
using TemporaryDict = vdictGuard;

TemporaryDict makeTemporaryDict() { return TemporaryDict(vdictCreate(vnameHash)); }

vclass *classOf(const vobject *object) { return vobjectClassOf(object); }

// The attribute number a class gives a name; false for a name it does not
// know (a null name is never known).
bool attributeNumber(const vobject *object, const vname *attribute, int *number) {
  if (!attribute) return false;
  vdict *attributes = vobjectGetClassAttributeDict(classOf(object));
  // On a false result the number is left unwritten, so callers must test the result before they
  // read it.
  if (!attributes || !vdictContains(attributes, attribute)) return false;
  *number = vdictGetInteger(attributes, attribute);
  return true;
}

// ---- default operations ----------------------------------------------------------

void setAttribute(vobject *object, const vname *attribute, const void *value) {
  int number;
  if (attributeNumber(object, attribute, &number)) vobjectSetAttributeAt(object, number, value);
}

// Walks the offered values, not the class's attributes, and writes through the numbered setter
// directly instead of going by way of setAttribute.
void setAttributes(vobject *object, vdict *values) {
  vdict *attributes = vobjectGetClassAttributeDict(classOf(object));
  if (!attributes || !values) return;
  vdictIterator at;
  vdictInitIterator(&at, values);
  while (vdictNext(&at)) {
    const void *value = vdictIteratorValue(&at);
    auto *name = static_cast<const vname *>(vdictIteratorKey(&at));
    // Names the class does not know are passed over, so a dictionary with extra keys can be handed
    // in. Null values are passed over as well: an attribute cannot be set to null by this route,
    // while setAttribute does pass a null on.
    if (!value || !vdictContains(attributes, name)) continue;
    vobjectSetAttributeAt(object, vdictGetInteger(attributes, name), value);
  }
}

const void *getAttribute(vobject *object, const vname *attribute) {
  int number;
  if (!attributeNumber(object, attribute, &number)) return nullptr;
  return vobjectGetAttributeAt(object, number);
}

// Walks the class's attributes and adds those that have a value. An attribute that reads as null
// leaves the dictionary as it was under that name.
void getAttributes(vobject *object, vdict *values) {
  vdict *attributes = vobjectGetClassAttributeDict(classOf(object));
  if (!attributes) return;
  vdictIterator at;
  vdictInitIterator(&at, attributes);
  while (vdictNext(&at)) {
    const void *value = vobjectGetAttributeAt(object, vdictIteratorInteger(&at));
    if (value) vdictSet(values, vdictIteratorKey(&at), value);
  }
}

// Records the object a command starts from. The operand, which carries the command out, is a
// separate entry and may be another object.
void addOperator(vobject *object, vdict *arguments) { vdictSet(arguments, names.operatorKey, object); }

// The numbered setter and getter are empty here, matching the empty attribute dictionary made in
// setClassData. A subclass that adds attribute names has to override both for the values to be
// kept.
void setAttributeAt(vobject *, int, const void *) {}

const void *getAttributeAt(vobject *, int) { return nullptr; }

void ignoreNotify(vobject *, const vname *, vdict *) {}

// The object's own tag serves as the selector. An untagged object, or a query that yields null,
// leaves the present value alone.
void refreshAttribute(vobject *object, const vname *attribute) {
  if (!object->tag) return;
  const void *value = vobjectQueryCommandAttribute(object, attribute, object->tag);
  if (value) vobjectSetAttribute(object, attribute, value);
}

void refreshAttributes(vobject *object) {
  if (!object->tag) return;
  TemporaryDict values = makeTemporaryDict();
  // The dictionary also receives bookkeeping keys such as "Operator" and "Tag"; the default
  // setAttributes drops those the class has no attribute for.
  _vobjectQueryCommandInto(object, object->tag, values.get());
  vobjectSetAttributes(object, values.get());
}

// Returns 1 for a handled selector and 0 for an unknown one; commandIssue passes that result back
// to the issuer. The empty selector counts as handled although nothing is done.
int issueSelector(vobject *object, int selector, vdict *) {
  switch (selector) {
    case vobjectSELECTOR_NONE:
      return 1;
    case vobjectSELECTOR_HELP:
      vobjectHelp(object);
      return 1;
    case vobjectSELECTOR_DUMP:
      vobjectDump(object, vdebugGetOutputStream());
      return 1;
    default:
      return 0;
  }
}

// Answers no selector, so a selector command queried on an operand that keeps this default reports
// 0.
int querySelector(vobject *, int, vdict *) { return 0; }

const void *lookupCommand(vobject *object, const vname *attribute, const vname *selector) {
  vcommandSpace *space = vobjectGetClassCommandSpace(classOf(object));
  if (!space) return nullptr;
  // The operand is worked out rather than looked up: an object offers itself when its class space
  // binds a command to the selector. With "Help" bound, asking for "Operand" under "Help" returns
  // the object; under an unbound selector it returns null.
  if (attribute == names.operand)
    return vcommandSpaceLookup(space, names.command, selector) ? object : nullptr;
  return vcommandSpaceLookup(space, attribute, selector);
}

void collectCommand(vobject *object, const vname *selector, vdict *arguments) {
  vcommandSpace *space = vobjectGetClassCommandSpace(classOf(object));
  if (!space) return;
  vcommandSpaceCollect(space, selector, arguments);
  // The operand is derived by the same rule as in lookupCommand, so it has to be added apart from
  // the entries the space collects.
  if (vcommandSpaceLookup(space, names.command, selector)) vdictSet(arguments, names.operand, object);
}

// The dictionary is keyed by tag, not by attribute name: an object tagged "Help" takes the entry
// under "Help" as the new value of the given attribute. No tag, no dictionary or no entry means no
// change.
void setAttributeFromDict(vobject *object, const vname *attribute, vdict *values) {
  if (!object->tag || !values) return;
  const void *value = vdictGet(values, object->tag);
  if (value) vobjectSetAttribute(object, attribute, value);
}

// May return the caller's own dictionary or a different one, so a caller has to compare the
// pointers before destroying the result, as vobjectApplyAttributeDict does.
vdict *filterCommandDict(vobject *object, const vname *attribute, vdict *values) {
  vcommandSpace *space = vobjectGetClassCommandSpace(classOf(object));
  if (!space) return values;
  // Operands follow from command bindings, so a filter for "Operand" is done on the "Command"
  // entries.
  if (attribute == names.operand) attribute = names.command;
  return vcommandSpaceFilterDict(space, attribute, values);
}

void help(vobject *) {}

vobject *nextHandler(vobject *object) { return vobjectGetOwner(object); }

// Lists the tags from the object outwards along its handlers, skipping untagged ones. The caller
// owns the returned block. No terminator is written, so the count is the only sign of its length.
const vname **tagPath(vobject *object, int *count) {
  constexpr int step = 8;
  int capacity = step;
  int used = 0;
  vmemGuard<const vname *> tags(static_cast<const vname **>(vmemAlloc(capacity * sizeof(const vname *))));
  // Steps through the next-handler slot, not the owner directly, so a class that reroutes its
  // handler changes the path too. The chain must end in null for the loop to finish.
  for (vobject *at = object; at; at = vobjectGetNextHandler(at)) {
    if (!at->tag) continue;
    // Room grows by eight: the ninth tag finds used and capacity both 8 and enlarges the block to
    // 16.
    if (used == capacity) {
      capacity += step;
      // A failed reallocation leaves the old block with its owner.
      void *grown = vmemRealloc(tags.get(), capacity * sizeof(const vname *));
      (void)tags.release();
      // The guard was emptied first because the reallocation has already consumed the old block;
      // resetting a full guard would free that block a second time.
      tags.reset(static_cast<const vname **>(grown));
    }
    tags.get()[used++] = at->tag;
  }
  if (count) *count = used;
  return tags.release();
}

// Ends the handler chain by default, since nextHandler follows the owner. A class whose objects
// have an owner overrides this slot.
vobject *noOwner(vobject *) { return nullptr; }

// ---- vobjectCommandClass ---------------------------------------------------------------

// Hands the command's selector number to the operand of the argument
// dictionary; 0 without an operand.
int commandIssue(vcommand *command, vdict *arguments) {
  auto *operand = static_cast<vobject *>(const_cast<void *>(vdictGet(arguments, names.operand)));
  if (!operand) return 0;
  // The cast holds because this function is installed in commandClass, whose instances are laid
  // out as vcommandSelector.
  return vobjectIssueSelector(operand, reinterpret_cast<vcommandSelector *>(command)->selector, arguments);
}

// Finds the operand as commandIssue does, but the operand is expected to leave its answers in the
// arguments, where vobjectQueryCommandAttribute reads them afterwards.
int commandQuery(vcommand *command, vdict *arguments) {
  auto *operand = static_cast<vobject *>(const_cast<void *>(vdictGet(arguments, names.operand)));
  if (!operand) return 0;
  return vobjectQuerySelector(operand, reinterpret_cast<vcommandSelector *>(command)->selector, arguments);
}

// The class data a start-up has made so far: undone when it raises.
struct ClassData {
  vdict *attributes = nullptr;
  vcommandSpace *space = nullptr;
  vdict *commands = nullptr;  // until the space owns them
  vdict *keyMap = nullptr;
  bool done = false;

  ClassData() = default;
  ClassData(const ClassData &) = delete;
  ClassData &operator=(const ClassData &) = delete;
  ~ClassData() {
    // Once done is set, the class slots hold these pointers and nothing may be freed. Before that,
    // members not yet made are still null, so only what exists is destroyed.
    if (done) return;
    if (keyMap) vdictDestroy(keyMap);
    if (commands) vcommandDestroyCommandDict(commands);
    if (space) vinstanceDestroy(&space->object.instance);
    if (attributes) vdictDestroy(attributes);
  }
};

// True when one of the space's entries holds the dictionary.
bool spaceHolds(const vcommandSpace *space, const vdict *dict) {
  for (const vcommandSpaceEntry *entry = space->entries; entry != space->entriesEnd; ++entry)
    if (entry->dict == dict) return true;
  return false;
}

// Class data: no attributes, "Help" and "Dump" in the command space, no
// key bindings. It lives as long as the class, until the process ends.
void setClassData(vclass *cls) {
  static const vcommandSelectorEntry selectors[] = {{"Help", vobjectSELECTOR_HELP}, {"Dump", vobjectSELECTOR_DUMP}};
  ClassData made;
  made.attributes = vdictCreate(vnameHash);
  made.space = vcommandSpaceCreate();
  // The command class must exist by now, which is why startAttributed builds it first. The count 2
  // has to match the rows of the selectors table.
  made.commands = vcommandCreateSelectorDict(commandClass, selectors, 2);
  try {
    vcommandSpaceAddDict(made.space, names.command, made.commands);
  } catch (...) {
    // The call can raise before or after the space has taken the dictionary. If the space holds
    // it, forgetting it here leaves the destruction to the space; otherwise ClassData destroys it.
    // Either way it is destroyed once.
    if (spaceHolds(made.space, made.commands)) made.commands = nullptr;
    throw;
  }
  made.commands = nullptr;
  made.keyMap = vdictCreate(vdictHashPointer);
  vclassSetSlot(cls, vobjectSLOT_ATTRIBUTE_DICT, made.attributes);
  vclassSetSlot(cls, vobjectSLOT_COMMAND_SPACE, made.space);
  vclassSetSlot(cls, vobjectSLOT_KEY_MAP, made.keyMap);
  // Set only after the three slots are filled; a raise before this point makes the destructor undo
  // the work.
  made.done = true;
}

// A failure part-way leaves no class behind, so the next call starts
// afresh instead of finding a name already registered.
void startAttributed() {
  // The attributed class is built last, so a non-null pointer means the names and the command
  // class are ready as well.
  if (attributedClass) return;
  // Names come before the classes because setClassData uses names.command as a key.
  internNames();
  vclassBuildOnce(&commandClass, vcommandGetSelectorClass, vcommandSelectorRECORD_SIZE, sizeof(vcommandSelector),
                  "vobjectCommandClass",
                  vclassSlot(vcommandSLOT_ISSUE, commandIssue),
                  vclassSlot(vcommandSLOT_QUERY, commandQuery));
  vclassBuildOnce(&attributedClass, vobjectGetClass, vobjectATTRIBUTED_RECORD_SIZE, sizeof(vobject),
                  "vobjectAttributedClass",
                  vclassSlot(vobjectSLOT_SET_ATTRIBUTE, setAttribute),
                  vclassSlot(vobjectSLOT_SET_ATTRIBUTES, setAttributes),
                  vclassSlot(vobjectSLOT_GET_ATTRIBUTE, getAttribute),
                  vclassSlot(vobjectSLOT_GET_ATTRIBUTES, getAttributes),
                  vclassSlot(vobjectSLOT_ADD_OPERATOR, addOperator),
                  vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt),
                  vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt),
                  vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, ignoreNotify),
                  vclassSlot(vobjectSLOT_NOTIFY, ignoreNotify),
                  vclassSlot(vobjectSLOT_OBSERVE_NOTIFY, ignoreNotify),
                  vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTE, refreshAttribute),
                  vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTES, refreshAttributes),
                  vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector),
                  vclassSlot(vobjectSLOT_QUERY_SELECTOR, querySelector),
                  vclassSlot(vobjectSLOT_LOOKUP_COMMAND, lookupCommand),
                  vclassSlot(vobjectSLOT_COLLECT_COMMAND, collectCommand),
                  vclassSlot(vobjectSLOT_SET_ATTRIBUTE_FROM_DICT, setAttributeFromDict),
                  vclassSlot(vobjectSLOT_FILTER_COMMAND_DICT, filterCommandDict),
                  vclassSlot(vobjectSLOT_HELP, help),
                  vclassSlot(vobjectSLOT_GET_NEXT_HANDLER, nextHandler),
                  vclassSlot(vobjectSLOT_GET_TAG_PATH, tagPath),
                  vclassSlot(vobjectSLOT_GET_OWNER, noOwner),
                  setClassData);
}

}  // namespace

vclass *vobjectGetAttributedClass(void) {
  startAttributed();
  return attributedClass;
}

vclass *vobjectGetCommandClass(void) {
  startAttributed();
  return commandClass;
}

// Interning makes the keys match later lookups by vname. A row {"Size", 3} gives the name "Size"
// the number 3, the form in which attributeNumber reads a class's attribute dictionary.
void vobjectAddNamedValues(vdict *dictionary, const vobjectNamedValue *table, int n) {
  for (int i = 0; i < n; ++i) vdictSetInteger(dictionary, vnameInternLiteral(table[i].name), table[i].value);
}

// Issuing passes the object's attributes along with the command, while the query functions below
// start with just the operator and the tag.
int vobjectIssueCommand(vobject *object, const vname *selector, vevent *event) {
  startAttributed();
  TemporaryDict arguments = makeTemporaryDict();
  vobjectAddOperator(object, arguments.get());
  vobjectGetAttributes(object, arguments.get());
  // The tag and event are set after the attributes are copied in, so they win over attributes of
  // the same names.
  vdictSet(arguments.get(), names.tag, selector);
  if (event) vdictSet(arguments.get(), names.event, event);
  return vobjectIssueCommandDict(object, selector, arguments.get());
}

namespace {

// Puts "Command" and "Operand" for the selector into the arguments; the
// command, or null when none is bound.
vcommand *prepareCommand(vobject *object, const vname *selector, vdict *arguments) {
  startAttributed();
  // Goes through the object's lookup slot, so a subclass can supply commands from elsewhere. When
  // nothing is bound, the arguments are left untouched.
  auto *command = static_cast<vcommand *>(const_cast<void *>(vobjectLookupCommand(object, names.command, selector)));
  if (!command) return nullptr;
  vdictSet(arguments, names.command, command);
  // Without an operand from the lookup, one the caller had already put into the arguments stays
  // and is used.
  if (const void *operand = vobjectLookupCommand(object, names.operand, selector))
    vdictSet(arguments, names.operand, operand);
  return command;
}

}  // namespace

// Zero can mean that no command is bound or that the command did not handle it. The "Command" and
// "Operand" entries remain in the caller's dictionary afterwards.
int vobjectIssueCommandDict(vobject *object, const vname *selector, vdict *arguments) {
  vcommand *command = prepareCommand(object, selector, arguments);
  return command ? vcommandIssue(command, arguments) : 0;
}

int vobjectQueryCommandDict(vobject *object, const vname *selector, vdict *arguments) {
  vcommand *command = prepareCommand(object, selector, arguments);
  return command ? vcommandQuery(command, arguments) : 0;
}

const void *vobjectQueryCommandAttribute(vobject *object, const vname *attribute, const vname *selector) {
  startAttributed();
  // A value bound directly to the selector is returned at once; a command is queried only when
  // there is none.
  if (const void *value = vobjectLookupCommand(object, attribute, selector)) return value;
  TemporaryDict arguments = makeTemporaryDict();
  vobjectAddOperator(object, arguments.get());
  vdictSet(arguments.get(), names.tag, selector);
  if (!vobjectQueryCommandDict(object, selector, arguments.get())) return nullptr;
  // A null attribute still lets the query run, but there is no key to read an answer from.
  return attribute ? vdictGet(arguments.get(), attribute) : nullptr;
}

void _vobjectQueryCommandInto(vobject *object, const vname *selector, vdict *arguments) {
  startAttributed();
  vobjectAddOperator(object, arguments);
  vdictSet(arguments, names.tag, selector);
  // The result is ignored on purpose of the next step: entries bound in the command space are
  // collected even when no command answers the query.
  vobjectQueryCommandDict(object, selector, arguments);
  vobjectCollectCommand(object, selector, arguments);
}

void vobjectSendNotify(vobject *object, const vname *selector) {
  startAttributed();
  // The dictionary lasts only for this call, so a receiver may read it but must not keep it.
  // "Operand" tells the receivers which object sent the notification.
  TemporaryDict notification = makeTemporaryDict();
  vdictSet(notification.get(), names.operand, object);
  vobjectNotify(object, selector, notification.get());
}

void vobjectSendValueNotify(vobject *object, const vname *selector, const void *oldValue, const void *value) {
  startAttributed();
  TemporaryDict notification = makeTemporaryDict();
  vdictSet(notification.get(), names.operand, object);
  vdictSet(notification.get(), names.oldValue, oldValue);
  vdictSet(notification.get(), names.value, value);
  vobjectNotify(object, selector, notification.get());
}

// Wraps one value in a dictionary keyed by the selector, so by the default slot only an object
// whose tag is that selector takes it.
void vobjectOfferAttribute(vobject *object, const vname *attribute, const vname *selector, const void *value) {
  TemporaryDict offer = makeTemporaryDict();
  vdictSet(offer.get(), selector, value);
  vobjectSetAttributeFromDict(object, attribute, offer.get());
}

void vobjectApplyAttributeDict(vobject *object, const vname *attribute, vdict *values) {
  vdict *filtered = vobjectFilterCommandDict(object, attribute, values);
  // The filter may return the very dictionary it was given. The guard then holds null and the
  // caller's dictionary survives; a separate one is destroyed here after use.
  TemporaryDict owned(filtered != values ? filtered : nullptr);
  vobjectSetAttributeFromDict(object, attribute, filtered);
}
