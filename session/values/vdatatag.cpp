// Datatags: the manager's start, the eight datatag classes, creation, the
// kind-specific accessors, member iteration, the dump and the three
// exception classes.
#include "session/values/vdatatag.h"

#include <cstdint>
#include <cstring>

#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "session/values/vdatatag_int.h"
#include "session/values/vdatatagscrap_int.h"

// Builds datatags as instances of a small class tree: a default class keeps the common fields, and
// the constructed classes from Pointer to Union add an element, a count, a dictionary or a member
// list. vdatatagInitModule starts the manager recorded here, builds the classes and makes the
// predefined datatags; creation, primitive lookup and iteration call it themselves. Init, destroy
// and dump reach the superclass through the cells in defaultClass and constructedClasses, so a
// class must be built before it has instances. The kind-specific accessors go through ofKind,
// which turns a wrong kind into a Mismatched Datatag exception built by the code at the end.
vdatatagManagerState _vdatatagManager;

namespace {

// Indexed by kind number, so the order must follow the kind constants: Boolean is 0 and Pointer is
// 19. A kind added without a name here would leave a null entry, since the array is sized by
// vdatatagKIND_COUNT.
const char *const kindNames[vdatatagKIND_COUNT] = {"Boolean",     "Character",
                                                   "Byte",        "UnsignedByte",
                                                   "Short",       "UnsignedShort",
                                                   "Integer",     "UnsignedInteger",
                                                   "Longlong",    "UnsignedLonglong",
                                                   "Fixed",       "SingleFloat",
                                                   "DoubleFloat", "String",
                                                   "Tag",         "Opaque",
                                                   "Datatag",     "List",
                                                   "Scrap",       "Pointer",
                                                   "Array",       "SizedArray",
                                                   "SizedOpaque", "Dictionary",
                                                   "Compound",    "Union"};

// Lets a dump take a null stream. The dump functions pass the stream on to their superclass as
// they got it, so each level makes this substitution for itself.
vdebugStream *orError(vdebugStream *stream) { return stream ? stream : vdebugGetErrorStream(); }

// An unchecked cast, valid because each instance record begins with the common datatag fields. Use
// it only where the kind is already settled: after ofKind, inside a switch on the kind, or in a
// dump reached through the class of that kind.
template <class Instance>
Instance *as(vdatatag *datatag) {
  return reinterpret_cast<Instance *>(datatag);
}

// The datatag as `Instance` when it is of the kind; Arg/Mismatched Datatag
// with the family's message otherwise.
template <class Instance>
Instance *ofKind(vdatatag *datatag, int kind, const char *message) {
  // Null is reported as an Arg null exception of its own, before the kind is asked for.
  if (!datatag) _vexGenerate(&vexArgNullClass, vexSetMessage, "null datatag", vexEND);
  // The kind must match exactly. Pointer and Array share vdatatagElementInstance, so the cast
  // would work for either, yet the Pointer accessors still refuse an Array.
  if (vdatatagGetKind(datatag) != kind) _vdatatagRaiseMismatched(message, datatag);
  return as<Instance>(datatag);
}

const char kPointerMessage[] = "Pointer function called on non-Pointer datatag";
const char kArrayMessage[] = "Array function called on non-Array datatag";
const char kSizedArrayMessage[] = "Sized array function called on non-Sized array datatag";
const char kSizedOpaqueMessage[] = "Sized opaque function called on non-Sized opaque datatag";
const char kDictMessage[] = "Dict function called on non-Dict datatag";
const char kCompoundMessage[] = "Compound function called on non-Compound datatag";
const char kUnionMessage[] = "Union function called on non-Union datatag";

// ---- classes ------------------------------------------------------------------------

vclass *defaultClass;
// Filled by constructedClass. The init, destroy and dump functions read their own cell to find the
// superclass, so a cell must be set before the first instance of that class is created.
vclass *constructedClasses[vdatatagKIND_COUNT - vdatatagPOINTER];  // by kind - 19

// The class passed is the one whose function is running, not the class of the object. For a
// Pointer datatag the object's class is the Pointer class, whose superclass is the default class;
// were defaultInit to start from there, it would find itself and recurse without end. The destroy
// and dump helpers below follow the same rule.
void callSuperInit(vclass *cls, vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(cls), vinstanceSLOT_INIT)(object);
}
void callSuperDestroy(vclass *cls, vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(cls), vinstanceSLOT_DESTROY)(object);
}
void callSuperDump(vclass *cls, vdatatag *datatag, vdebugStream *stream) {
  vclassGetSlot(vclassGetSuperclass(cls), vdatatagSLOT_DUMP)(datatag, stream);
}

// Clears the common fields for every datatag. The constructed classes run this through
// constructedInit and then set the scrap class and flags again, so values put in those fields
// beforehand would be lost.
void defaultInit(vinstance *object) {
  callSuperInit(defaultClass, object);
  vdatatag *datatag = reinterpret_cast<vdatatag *>(object);
  datatag->scrapClass = nullptr;
  datatag->group = nullptr;
  datatag->name = nullptr;
  datatag->flags = 0;
}

void defaultDump(vdatatag *datatag, vdebugStream *stream) {
  vdebugStream *out = orError(stream);
  vdebugFprintf(out, "vdatatag(%p) -- \n", static_cast<void *>(datatag));
  // A kind outside the table has no name and prints as "?", so a datatag with a damaged kind can
  // still be dumped.
  const char *kind = vdatatagKindName(vdatatagGetKind(datatag));
  vdebugFprintf(out, "   type: %s\n", kind ? kind : "?");
  if (datatag->scrapClass) {
    const vname *name = vclassGetName(datatag->scrapClass);
    vdebugFprintf(out, "   scrap class: (%p, %s)\n", static_cast<void *>(datatag->scrapClass), name ? name : "");
  } else {
    vdebugFputs("   scrap class: (NULL)\n", out);
  }
  // The name is read only for a datatag that belongs to a group; without one both lines print as
  // NULL.
  if (datatag->group) {
    if (datatag->group->name)
      vdebugFprintf(out, "   group: (%p, %s)\n", static_cast<void *>(datatag->group), datatag->group->name);
    else
      vdebugFprintf(out, "   group: (%p, NULL)\n", static_cast<void *>(datatag->group));
    vdebugFprintf(out, "   name: %s\n", datatag->name ? datatag->name : "(NULL)");
  } else {
    vdebugFputs("   group: (NULL)\n", out);
    vdebugFputs("   name: (NULL)\n", out);
  }
}

// Shared by the Pointer, Array and SizedArray dumps. Just the address is printed, not the
// element's own dump, so a datatag that refers back to itself cannot send the dump round in
// circles.
void elementLine(vdatatag *element, vdebugStream *out) {
  if (element)
    vdebugFprintf(out, "   element: %p\n", static_cast<void *>(element));
  else
    vdebugFputs("   element: (NULL)\n", out);
}

// Each constructed class: its init clears its own fields after the common
// ones are set; destroy frees what the datatag holds itself.
void constructedInit(vinstance *object, int kind) {
  // The superclass goes first because defaultInit zeroes the flags and the scrap class that the
  // next lines set.
  callSuperInit(constructedClasses[kind - vdatatagPOINTER], object);
  vdatatag *datatag = reinterpret_cast<vdatatag *>(object);
  // The whole flags word is replaced, so a new datatag carries its kind and no other bits.
  datatag->flags = static_cast<uint32_t>(kind);
  datatag->scrapClass = _vdatatagScrapClassOfKind(kind);
}

// The element is a plain reference: Pointer, Array and SizedArray have no destroy of their own in
// constructedTable, so destroying one of them leaves its element alone. It stays null until a
// setter gives it one.
void pointerInit(vinstance *object) {
  constructedInit(object, vdatatagPOINTER);
  reinterpret_cast<vdatatagElementInstance *>(object)->element = nullptr;
}
void arrayInit(vinstance *object) {
  constructedInit(object, vdatatagARRAY);
  reinterpret_cast<vdatatagElementInstance *>(object)->element = nullptr;
}
void sizedArrayInit(vinstance *object) {
  constructedInit(object, vdatatagSIZED_ARRAY);
  auto *sized = reinterpret_cast<vdatatagSizedArrayInstance *>(object);
  sized->element = nullptr;
  sized->count = 0;
}
void sizedOpaqueInit(vinstance *object) {
  constructedInit(object, vdatatagSIZED_OPAQUE);
  reinterpret_cast<vdatatagSizedOpaqueInstance *>(object)->size = 0;
}
void dictInit(vinstance *object) {
  constructedInit(object, vdatatagDICTIONARY);
  // Entries are keyed by name, hashed with vnameHash, and hold datatag pointers as their values.
  vdictInit(&reinterpret_cast<vdatatagDictInstance *>(object)->entries, vnameHash);
}
void compoundInit(vinstance *object) {
  auto *compound = reinterpret_cast<vdatatagCompoundInstance *>(object);
  compound->members = vdatataglist{};
  constructedInit(object, vdatatagCOMPOUND);
  vdatataglistInit(&compound->members);
}
void unionInit(vinstance *object) {
  auto *choice = reinterpret_cast<vdatatagUnionInstance *>(object);
  choice->members = vdatataglist{};
  // These must be null before _vdatatagUnionResetSelectors runs, since it frees the old selector
  // array and would otherwise be handed whatever the new record happened to contain.
  choice->selectors = choice->selectorsEnd = choice->selectorsLimit = nullptr;
  constructedInit(object, vdatatagUNION);
  vdatataglistInit(&choice->members);
  // Gives the union its first selector array. Selector i belongs to member i, so both sequences
  // start out empty together.
  _vdatatagUnionResetSelectors(choice);
}

// Like the Compound and Union versions, this releases the storage of its own class first and then
// hands over to the superclass, the reverse of the order in init.
void dictDestroy(vinstance *object) {
  vdictDestroy(&reinterpret_cast<vdatatagDictInstance *>(object)->entries);
  callSuperDestroy(constructedClasses[vdatatagDICTIONARY - vdatatagPOINTER], object);
}
void compoundDestroy(vinstance *object) {
  vdatataglistFree(&reinterpret_cast<vdatatagCompoundInstance *>(object)->members);
  callSuperDestroy(constructedClasses[vdatatagCOMPOUND - vdatatagPOINTER], object);
}
void unionDestroy(vinstance *object) {
  auto *choice = reinterpret_cast<vdatatagUnionInstance *>(object);
  vdatataglistFree(&choice->members);
  // The selector array is allocated apart from the member list, so it needs its own free.
  vmemFree(choice->selectors);
  choice->selectors = choice->selectorsEnd = choice->selectorsLimit = nullptr;
  callSuperDestroy(constructedClasses[vdatatagUNION - vdatatagPOINTER], object);
}

void pointerDump(vdatatag *datatag, vdebugStream *stream) {
  callSuperDump(constructedClasses[vdatatagPOINTER - vdatatagPOINTER], datatag, stream);
  elementLine(as<vdatatagElementInstance>(datatag)->element, orError(stream));
}
void arrayDump(vdatatag *datatag, vdebugStream *stream) {
  callSuperDump(constructedClasses[vdatatagARRAY - vdatatagPOINTER], datatag, stream);
  elementLine(as<vdatatagElementInstance>(datatag)->element, orError(stream));
}
void sizedArrayDump(vdatatag *datatag, vdebugStream *stream) {
  callSuperDump(constructedClasses[vdatatagSIZED_ARRAY - vdatatagPOINTER], datatag, stream);
  auto *sized = as<vdatatagSizedArrayInstance>(datatag);
  vdebugFprintf(orError(stream), "   count: %d\n", static_cast<int>(sized->count));
  elementLine(sized->element, orError(stream));
}
void sizedOpaqueDump(vdatatag *datatag, vdebugStream *stream) {
  callSuperDump(constructedClasses[vdatatagSIZED_OPAQUE - vdatatagPOINTER], datatag, stream);
  vdebugFprintf(orError(stream), "   count: %d\n", static_cast<int>(as<vdatatagSizedOpaqueInstance>(datatag)->size));
}
void dictDump(vdatatag *datatag, vdebugStream *stream) {
  callSuperDump(constructedClasses[vdatatagDICTIONARY - vdatatagPOINTER], datatag, stream);
  vdictIterator walk;
  vdictInitIterator(&walk, &as<vdatatagDictInstance>(datatag)->entries);
  // Keys are names and print as C strings; the values print as addresses, in whatever order the
  // dictionary walk yields them.
  while (vdictNext(&walk))
    vdebugFprintf(orError(stream), "   %s: %p\n", static_cast<const char *>(vdictIteratorKey(&walk)),
                  vdictIteratorValue(&walk));
}
void compoundDump(vdatatag *datatag, vdebugStream *stream) {
  callSuperDump(constructedClasses[vdatatagCOMPOUND - vdatatagPOINTER], datatag, stream);
  const vdatataglist *members = &as<vdatatagCompoundInstance>(datatag)->members;
  for (vdatatag **member = members->start; member != members->end; ++member)
    vdebugFprintf(orError(stream), "   %p\n", static_cast<void *>(*member));
}
void unionDump(vdatatag *datatag, vdebugStream *stream) {
  callSuperDump(constructedClasses[vdatatagUNION - vdatatagPOINTER], datatag, stream);
  auto *choice = as<vdatatagUnionInstance>(datatag);
  // The member count also bounds the reads from selectors, which holds because
  // _vdatatagUnionAppend adds one selector for each member.
  uint32_t count = vdatataglistCount(&choice->members);
  for (uint32_t i = 0; i < count; ++i)
    vdebugFprintf(orError(stream), "   (%d, %p)\n", static_cast<int>(choice->selectors[i]),
                  static_cast<void *>(choice->members.start[i]));
}

// One row for each constructed kind: what constructedClass needs to build the class, with the
// record size that its instances are allocated with.
struct ConstructedClass {
  const char *name;
  size_t instanceSize;
  vinstanceInitFunc init;
  vinstanceDestroyFunc destroy;  // null: inherited
  vdatatagLoadFunc load;
  vdatatagStoreFunc store;
  vdatatagDumpFunc dump;
};

// Rows are found by kind minus vdatatagPOINTER, so their order must follow the kind constants.
// Dictionary, kind 23, is at index 23 - 19 = 4, the fifth row. A row out of place would give a
// kind the record size and functions of another.
const ConstructedClass constructedTable[vdatatagKIND_COUNT - vdatatagPOINTER] = {
    {"vdatatagPointerClass", sizeof(vdatatagElementInstance), pointerInit, nullptr, _vdatatagPointerLoad,
     _vdatatagPointerStore, pointerDump},
    {"vdatatagArrayClass", sizeof(vdatatagElementInstance), arrayInit, nullptr, _vdatatagArrayLoad, _vdatatagArrayStore,
     arrayDump},
    {"vdatatagSizedArrayClass", sizeof(vdatatagSizedArrayInstance), sizedArrayInit, nullptr, _vdatatagSizedArrayLoad,
     _vdatatagSizedArrayStore, sizedArrayDump},
    {"vdatatagSizedOpaqueClass", sizeof(vdatatagSizedOpaqueInstance), sizedOpaqueInit, nullptr,
     _vdatatagSizedOpaqueLoad, _vdatatagSizedOpaqueStore, sizedOpaqueDump},
    {"_vdatatagDictClass", sizeof(vdatatagDictInstance), dictInit, dictDestroy, _vdatatagDictLoad, _vdatatagDictStore,
     dictDump},
    {"_vdatatagCompoundClass", sizeof(vdatatagCompoundInstance), compoundInit, compoundDestroy, _vdatatagCompoundLoad,
     _vdatatagCompoundStore, compoundDump},
    {"_vdatatagUnionClass", sizeof(vdatatagUnionInstance), unionInit, unionDestroy, _vdatatagUnionLoad,
     _vdatatagUnionStore, unionDump},
};

// Builds the class on first use and returns the one in the cell after that. The kind must lie from
// vdatatagPOINTER up to, but not including, vdatatagKIND_COUNT, as the index is not tested here;
// vdatatagCreate tests it before calling. The superclass is passed as a getter, so the default
// class is built if it is not there yet.
vclass *constructedClass(int kind) {
  const ConstructedClass &row = constructedTable[kind - vdatatagPOINTER];
  return vclassBuildOnce(&constructedClasses[kind - vdatatagPOINTER], vdatatagGetDefaultClass, vdatatagRECORD_SIZE,
                         row.instanceSize, row.name,
                         vclassSlot(vinstanceSLOT_INIT, row.init),
                         [&row](vclass *cls) {
                           // Set only when the row has a destroy: storing the null would wipe out
                           // the function inherited from the superclass.
                           if (row.destroy) vclassSetSlot(cls, vinstanceSLOT_DESTROY, row.destroy);
                         },
                         vclassSlot(vdatatagSLOT_LOAD, row.load),
                         vclassSlot(vdatatagSLOT_STORE, row.store),
                         vclassSlot(vdatatagSLOT_DUMP, row.dump));
}

// Runs in the manager's start before the predefined datatags are made, so that the classes and
// scrap classes they rely on are in place.
void buildClasses() {
  vdatatagGetDefaultClass();
  for (int kind = vdatatagPOINTER; kind < vdatatagKIND_COUNT; ++kind) constructedClass(kind);
  _vdatatagBuildScrapClasses();
}

}  // namespace

// Returns null for a number outside the table, so callers that print the result need a substitute,
// as defaultDump has.
const char *vdatatagKindName(int kind) { return kind >= 0 && kind < vdatatagKIND_COUNT ? kindNames[kind] : nullptr; }

// ---- classes ---------------------------------------------------------------------------

vclass *vdatatagGetDefaultClass(void) {
  // The root of the datatag classes, itself derived from the plain instance class. It sets no
  // destroy, so the kinds without one end up with the destroy of the instance class.
  return vclassBuildOnce(&defaultClass, vinstanceGetClass, vdatatagRECORD_SIZE, sizeof(vdatatag),
                         "vdatatagDefaultClass",
                         vclassSlot(vinstanceSLOT_INIT, defaultInit),
                         vclassSlot(vdatatagSLOT_LOAD, _vdatatagLoad),
                         vclassSlot(vdatatagSLOT_STORE, _vdatatagStore),
                         vclassSlot(vdatatagSLOT_DUMP, defaultDump));
}

vclass *vdatatagGetPointerClass(void) { return constructedClass(vdatatagPOINTER); }
vclass *vdatatagGetArrayClass(void) { return constructedClass(vdatatagARRAY); }
vclass *vdatatagGetSizedArrayClass(void) { return constructedClass(vdatatagSIZED_ARRAY); }
vclass *vdatatagGetSizedOpaqueClass(void) { return constructedClass(vdatatagSIZED_OPAQUE); }
vclass *vdatatagGetDictClass(void) { return constructedClass(vdatatagDICTIONARY); }
vclass *vdatatagGetCompoundClass(void) { return constructedClass(vdatatagCOMPOUND); }
vclass *vdatatagGetUnionClass(void) { return constructedClass(vdatatagUNION); }

// ---- the manager ---------------------------------------------------------------------------

void vdatatagInitModule(void) {
  vdatatagManagerState &manager = _vdatatagManager;
  // The second test stops recursion: a call that comes back during the start returns at once and
  // finds a manager that is only partly set up.
  if (manager.started || manager.starting) return;
  // The group operations the start uses come back here: they find it
  // starting. A start that raises leaves it not started, to be tried again.
  struct Starting {
    bool &flag;
    // Runs on every way out. After a successful start the flag falls only once started is set, so
    // there is no moment when both are false and a second start could begin.
    ~Starting() { flag = false; }
  } starting{manager.starting};
  manager.starting = true;
  // A start that raised is run again from here, so each of these steps must bear being repeated.
  // The classes do, since they are built once and kept in their cells.
  _vdatatagStartGroups();
  _vdatatagInternKeys();
  buildClasses();
  vdatatagGroup *builtin = _vdatatagCreatePredefined();
  try {
    vmoduleAddExitHandler(vdatatagExitModule);
  } catch (...) {
    // The manager has not recorded the group yet, so this is the last place that still knows it;
    // without this call a retry would create a second set beside the first.
    _vdatatagDestroyPredefined(builtin);
    throw;
  }
  // Recorded last. Until then vdatatagSetScrapClass does not recognise the built-in group, so the
  // scrap classes of its datatags can still be set during the start.
  manager.builtin = builtin;
  manager.started = true;
}

// ---- creating and destroying -----------------------------------------------------------------

vdatatag *vdatatagGetPrimitive(int kind) {
  vdatatagInitModule();
  // The unsigned comparison also rejects negative kinds: -1 becomes 4294967295, far above 19.
  // Pointer itself is accepted, the kinds after it raise Arg range.
  if (static_cast<unsigned>(kind) > static_cast<unsigned>(vdatatagPOINTER)) _vexGenerate(&vexArgRangeClass, vexEND);
  return _vdatatagManager.predefined[kind];
}

vdatatag *vdatatagCreate(int kind) {
  vdatatagInitModule();
  // Only constructed kinds can be created. A primitive or unknown kind gives null rather than an
  // exception, unlike vdatatagGetPrimitive, so callers must test the result.
  if (kind < vdatatagPOINTER || kind >= vdatatagKIND_COUNT) return nullptr;
  return reinterpret_cast<vdatatag *>(vinstanceCreate(constructedClass(kind)));
}

void vdatatagDestroy(vdatatag *datatag) { vinstanceDestroy(&datatag->instance); }

void vdatatagSetScrapClass(vdatatag *datatag, vclass *scrapClass) {
  // The datatags of the built-in group are shared by all callers, so a change to one is silently
  // ignored. The null test comes first because, while builtin is still null, a datatag without a
  // group would compare equal to it and be refused.
  if (datatag->group && datatag->group == _vdatatagManager.builtin) return;
  datatag->scrapClass = scrapClass;
}

// Dispatches on the datatag's class. A constructed kind prints the common lines first, through its
// superclass, and then its own; a null stream means the error stream.
void vdatatagDumpTo(vdatatag *datatag, vdebugStream *stream) {
  vclassGetSlot(datatag->instance.isa, vdatatagSLOT_DUMP)(datatag, stream);
}

// ---- kind-specific accessors ---------------------------------------------------------------------

vdatatag *vdatatagGetPointerElement(vdatatag *datatag) {
  return ofKind<vdatatagElementInstance>(datatag, vdatatagPOINTER, kPointerMessage)->element;
}
void vdatatagSetPointerElement(vdatatag *datatag, vdatatag *element) {
  ofKind<vdatatagElementInstance>(datatag, vdatatagPOINTER, kPointerMessage)->element = element;
}
vdatatag *vdatatagGetArrayElement(vdatatag *datatag) {
  return ofKind<vdatatagElementInstance>(datatag, vdatatagARRAY, kArrayMessage)->element;
}
void vdatatagSetArrayElement(vdatatag *datatag, vdatatag *element) {
  ofKind<vdatatagElementInstance>(datatag, vdatatagARRAY, kArrayMessage)->element = element;
}
vdatatag *vdatatagGetSizedArrayElement(vdatatag *datatag) {
  return ofKind<vdatatagSizedArrayInstance>(datatag, vdatatagSIZED_ARRAY, kSizedArrayMessage)->element;
}
void vdatatagSetSizedArrayElement(vdatatag *datatag, vdatatag *element) {
  ofKind<vdatatagSizedArrayInstance>(datatag, vdatatagSIZED_ARRAY, kSizedArrayMessage)->element = element;
}
int32_t vdatatagGetSizedArrayCount(vdatatag *datatag) {
  return ofKind<vdatatagSizedArrayInstance>(datatag, vdatatagSIZED_ARRAY, kSizedArrayMessage)->count;
}
void vdatatagSetSizedArrayCount(vdatatag *datatag, int32_t count) {
  ofKind<vdatatagSizedArrayInstance>(datatag, vdatatagSIZED_ARRAY, kSizedArrayMessage)->count = count;
}
int32_t vdatatagGetSizedOpaqueSize(vdatatag *datatag) {
  return ofKind<vdatatagSizedOpaqueInstance>(datatag, vdatatagSIZED_OPAQUE, kSizedOpaqueMessage)->size;
}
void vdatatagSetSizedOpaqueSize(vdatatag *datatag, int32_t size) {
  ofKind<vdatatagSizedOpaqueInstance>(datatag, vdatatagSIZED_OPAQUE, kSizedOpaqueMessage)->size = size;
}

vdatatag *vdatatagDictLookup(vdatatag *datatag, const vname *name) {
  auto *dict = ofKind<vdatatagDictInstance>(datatag, vdatatagDICTIONARY, kDictMessage);
  // The dictionary returns its values as const; the cast gives back the datatag pointer that
  // vdatatagDictSet stored.
  return static_cast<vdatatag *>(const_cast<void *>(vdictGet(&dict->entries, name)));
}
void vdatatagDictSet(vdatatag *datatag, const vname *name, vdatatag *entry) {
  vdictSet(&ofKind<vdatatagDictInstance>(datatag, vdatatagDICTIONARY, kDictMessage)->entries, name, entry);
}
void vdatatagDictRemove(vdatatag *datatag, const vname *name) {
  vdictRemove(&ofKind<vdatatagDictInstance>(datatag, vdatatagDICTIONARY, kDictMessage)->entries, name);
}

// Returns the list inside the datatag, not a copy: changes made through it change the datatag, and
// the pointer is good only as long as the datatag lives.
vdatataglist *vdatatagGetCompoundMembers(vdatatag *datatag) {
  return &ofKind<vdatatagCompoundInstance>(datatag, vdatatagCOMPOUND, kCompoundMessage)->members;
}

// Kind-tested like the member lookup: on another kind the search would read
// past the datatag.
int vdatatagFindUnionSelector(vdatatag *datatag, int32_t selector) {
  auto *choice = ofKind<vdatatagUnionInstance>(datatag, vdatatagUNION, kUnionMessage);
  // A linear search in which the first match wins. With selectors 10, 20, 10 a search for 10 gives
  // 0, so the third member cannot be reached by its selector; a search for 30 gives -1.
  for (const int32_t *s = choice->selectors; s != choice->selectorsEnd; ++s)
    if (*s == selector) return static_cast<int>(s - choice->selectors);
  return -1;
}

vdatatag *vdatatagGetUnionMember(vdatatag *datatag, int32_t selector) {
  // The search has already tested the kind, so the cast below needs no check. Its result also
  // indexes the member list: with selectors 5 and 7, selector 7 gives index 1, the second member.
  int index = vdatatagFindUnionSelector(datatag, selector);
  if (index < 0) return nullptr;
  return vdatataglistGet(&as<vdatatagUnionInstance>(datatag)->members, static_cast<uint32_t>(index));
}

int32_t _vdatatagGetUnionSelector(vdatatag *datatag, uint32_t index) {
  auto *choice = ofKind<vdatatagUnionInstance>(datatag, vdatatagUNION, kUnionMessage);
  // The valid indexes are 0 up to the number of selectors in use, not the room allocated; an empty
  // union refuses every index.
  if (index >= static_cast<size_t>(choice->selectorsEnd - choice->selectors))
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "Union selector index out of range", vexEND);
  return choice->selectors[index];
}

void _vdatatagUnionResetSelectors(vdatatagUnionInstance *choice) {
  constexpr size_t firstRoom = 4;
  // Allocated before the old array is freed, so if the allocation raises, the union keeps its
  // selectors.
  auto *room = static_cast<int32_t *>(vmemAlloc(firstRoom * sizeof(int32_t)));
  vmemFree(choice->selectors);
  // Start and end meet, so no selectors are left. The caller must see that the member list is
  // empty as well, or the members would no longer match their selectors.
  choice->selectors = choice->selectorsEnd = room;
  choice->selectorsLimit = room + firstRoom;
}

void _vdatatagUnionAppend(vdatatag *datatag, vdatatag *member, int32_t selector) {
  auto *choice = ofKind<vdatatagUnionInstance>(datatag, vdatatagUNION, kUnionMessage);
  // A full array doubles: with 4 of 4 in use, room becomes 8. The 4 for a count of zero covers an
  // array without any room, where doubling would stay at nothing.
  if (choice->selectorsEnd == choice->selectorsLimit) {
    // Taken before the reallocation, which may move the block and leave the old pointers dangling.
    // The end and the limit are then worked out again from the new start.
    size_t count = static_cast<size_t>(choice->selectorsEnd - choice->selectors);
    size_t room = count ? count * 2 : 4;
    auto *grown = static_cast<int32_t *>(vmemRealloc(choice->selectors, room * sizeof(int32_t)));
    choice->selectors = grown;
    choice->selectorsEnd = grown + count;
    choice->selectorsLimit = grown + room;
  }
  // The list grows first: when it cannot, the selectors are unchanged.
  vdatataglistAppend(&choice->members, member);
  *choice->selectorsEnd++ = selector;
}

// ---- member iteration ----------------------------------------------------------------------------

void vdatatagIterInit(vdatatagIterator *iterator, vdatatag *datatag) {
  vdatatagInitModule();
  iterator->datatag = datatag;
  // The position before the first member, so vdatatagIterNext has to return 1 before
  // vdatatagIterGet is used.
  iterator->index = -1;
  if (vdatatagGetKind(datatag) == vdatatagDICTIONARY)
    vdictInitIterator(&iterator->entries, &as<vdatatagDictInstance>(datatag)->entries);
}

int vdatatagIterNext(vdatatagIterator *iterator) {
  vdatatag *datatag = iterator->datatag;
  switch (vdatatagGetKind(datatag)) {
    case vdatatagPOINTER:
    case vdatatagARRAY:
    case vdatatagSIZED_ARRAY:
      // These kinds have a single member, the element. The first call moves from -1 to 0 and the
      // next one ends the walk. The element may be null, so a step that returned 1 can still yield
      // a null datatag.
      if (iterator->index >= 0) return 0;
      iterator->index = 0;
      return 1;
    case vdatatagDICTIONARY:
      // A Dictionary is walked with the dictionary's own iterator, set up by vdatatagIterInit, and
      // not by index.
      return vdictNext(&iterator->entries);
    case vdatatagCOMPOUND:
    case vdatatagUNION: {
      // Compound and Union both begin with the member list.
      uint32_t count = vdatataglistCount(&as<vdatatagCompoundInstance>(datatag)->members);
      // Compared in 64 bits so that the signed index and the unsigned count mix without wrapping.
      // With three members the index goes 0, 1, 2; then 2 + 1 reaches the count and the walk ends.
      // The index stays at 2, so further calls keep returning 0.
      if (static_cast<int64_t>(iterator->index) + 1 >= static_cast<int64_t>(count)) return 0;
      ++iterator->index;
      return 1;
    }
    default:
      return 0;
  }
}

// Reads the member the last successful vdatatagIterNext stopped at, and does not move the walk.
// Kinds without members give null.
vdatatag *vdatatagIterGet(vdatatagIterator *iterator) {
  vdatatag *datatag = iterator->datatag;
  switch (vdatatagGetKind(datatag)) {
    case vdatatagPOINTER:
    case vdatatagARRAY:
      return as<vdatatagElementInstance>(datatag)->element;
    case vdatatagSIZED_ARRAY:
      return as<vdatatagSizedArrayInstance>(datatag)->element;
    case vdatatagDICTIONARY:
      return static_cast<vdatatag *>(const_cast<void *>(vdictIteratorValue(&iterator->entries)));
    case vdatatagCOMPOUND:
    case vdatatagUNION:
      return vdatataglistGet(&as<vdatatagCompoundInstance>(datatag)->members, static_cast<uint32_t>(iterator->index));
    default:
      return nullptr;
  }
}

void vdatatagIterReset(vdatatagIterator *iterator) { iterator->index = -1; }

// ---- exceptions ------------------------------------------------------------------------------------

namespace {

// Gives the exception as the larger record only when its class is exClass or derives from it.
// Other exceptions may have been allocated without the extra argument field, so for them the
// result is null.
template <typename Record>
Record *recordOf(vexException *exception, const vexClass *exClass) {
  if (!vexClassIsSubclass(exception->exClass, exClass)) return nullptr;
  return reinterpret_cast<Record *>(exception);
}

void dumpUnknown(const vexException *record, vdebugStream *stream) {
  // For an Unknown Datatag the argument is the name that was not found. It is null when none was
  // set, and then nothing is printed.
  auto *name = static_cast<const vname *>(reinterpret_cast<const vdatatagException *>(record)->argument);
  if (name) {
    vdebugFputs("\tName: ", stream);
    vdebugFputs(name, stream);
    vdebugFputs("\n", stream);
  }
}

void dumpDatatag(const vexException *record, vdebugStream *stream) {
  // For the other two classes the argument is a datatag. The exception keeps just the pointer, so
  // the datatag must still exist when the exception is dumped.
  auto *datatag = static_cast<const vdatatag *>(reinterpret_cast<const vdatatagException *>(record)->argument);
  if (datatag) vdatatagDumpTo(const_cast<vdatatag *>(datatag), stream);
}

// An exception of another class is left unchanged, without an error.
void storeArgument(vexException *exception, const vexClass *exClass, const void *argument) {
  if (auto *record = recordOf<vdatatagException>(exception, exClass)) record->argument = argument;
}

}  // namespace

// All three derive from Arg, so code that handles Arg receives them too. Each gives the size of
// vdatatagException, which makes room for the argument, and a dump that must agree with the type
// its setter stores: a name here, a datatag in the two below.
const vexClass vdatatagUnknownClass = {&vexArgClass, "Unknown Datatag", sizeof(vdatatagException), dumpUnknown};
const vexClass vdatatagIncompleteClass = {&vexArgClass, "Incomplete Datatag", sizeof(vdatatagException), dumpDatatag};
const vexClass vdatatagMismatchedClass = {&vexArgClass, "Mismatched Datatag", sizeof(vdatatagException), dumpDatatag};

// A setter handed to _vexGenerate, followed by its value in the argument list. The value is taken
// from the list even if the class does not match and it is dropped, so the arguments after it are
// still read in step.
void _vdatatagExceptionSetArg1(vexException *exception, va_list *arguments) {
  storeArgument(exception, &vdatatagUnknownClass, va_arg(*arguments, const vname *));
}

void _vdatatagExceptionSetArg2(vexException *exception, va_list *arguments) {
  storeArgument(exception, &vdatatagIncompleteClass, va_arg(*arguments, vdatatag *));
}

void _vdatatagExceptionSetArg3(vexException *exception, va_list *arguments) {
  storeArgument(exception, &vdatatagMismatchedClass, va_arg(*arguments, vdatatag *));
}

void _vdatatagRaiseMismatched(const char *message, vdatatag *datatag) {
  // The arguments form a list of setters, each followed by its value, and vexEND must close it.
  // The datatag travels with the exception so that its dump can show which one was mismatched.
  _vexGenerate(&vdatatagMismatchedClass, vexSetMessage, message, _vdatatagExceptionSetArg3, datatag, vexEND);
}
