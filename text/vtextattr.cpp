// Attribute registries and lists, and the style, ruler and graphic classes
// with what the text module's default style and ruler need of them.
#include <cstring>

#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "text/vtext.h"
#include "text/vtext_int.h"

// ---- registries -------------------------------------------------------------------------

vtextAttributeRegistry *vtextAttributeRegistryCreate(void) {
  return static_cast<vtextAttributeRegistry *>(vmemAllocZeroed(sizeof(vtextAttributeRegistry)));
}

// Adds a name once; a second registration raises vexArgClass. The duplicate test relies on
// vtextAttributeGetType returning 0 for unknown names, so a registered type has to be nonzero.
void vtextAttributeRegister(vtextAttributeRegistry *registry, const vname *name, int type) {
  if (vtextAttributeGetType(registry, name)) _vexGenerate(&vexArgClass, vexEND);
  if (registry->count == registry->capacity) {
    // Lists keep pointers into this array, and growing it may move it. Registration therefore has
    // to be finished before a list is filled from the registry.
    registry->entries = static_cast<vtextAttributeEntry *>(
        vmemRealloc(registry->entries, sizeof(vtextAttributeEntry) * static_cast<size_t>(registry->capacity + 2)));
    registry->capacity += 2;
  }
  registry->entries[registry->count++] = {name, type};
}

// The copy gets its own entry array, while the vname pointers inside are shared. Lists filled from
// the source registry go on pointing at the source's entries.
vtextAttributeRegistry *vtextAttributeRegistryCopy(const vtextAttributeRegistry *registry) {
  vtextAttributeRegistry *copy = vtextAttributeRegistryCreate();
  // Two spare entries keep the allocation nonzero for an empty source and let two names be added
  // before the array grows.
  copy->capacity = registry->count + 2;
  copy->entries = static_cast<vtextAttributeEntry *>(vmemAlloc(sizeof(vtextAttributeEntry) * copy->capacity));
  std::memcpy(copy->entries, registry->entries, sizeof(vtextAttributeEntry) * static_cast<size_t>(registry->count));
  copy->count = registry->count;
  return copy;
}

// Accepts null. Lists filled from this registry hold pointers into the freed entries, so they must
// not be used afterwards.
void vtextAttributeRegistryDestroy(vtextAttributeRegistry *registry) {
  if (!registry) return;
  vmemFree(registry->entries);
  vmemFree(registry);
}

namespace {
// Compares name pointers, not text, so callers must pass the same vname object that was
// registered.
const vtextAttributeEntry *findEntry(const vtextAttributeRegistry *registry, const vname *name) {
  for (int32_t i = 0; i < registry->count; ++i)
    if (registry->entries[i].name == name) return &registry->entries[i];
  return nullptr;
}
// The result indexes both names and values, which run in parallel. The comparison goes through the
// entry to its vname, so lists built from a registry and from its copy still match.
int32_t findInList(const vtextAttributeList *list, const vname *name) {
  for (int32_t i = 0; i < list->count; ++i)
    if (list->names[i]->name == name) return i;
  return -1;
}
// Grows in steps of four and allocates one slot more than the capacity, for the terminator after
// the last attribute. A fresh list asked for 1 gets capacity 4 and five slots; asked for 0 it
// allocates nothing and names stays null.
void reserve(vtextAttributeList *list, int32_t count) {
  if (count <= list->capacity) return;
  int32_t capacity = list->capacity;
  while (capacity < count) capacity += 4;
  list->names = static_cast<const vtextAttributeEntry **>(
      vmemRealloc(list->names, sizeof(vtextAttributeEntry *) * static_cast<size_t>(capacity + 1)));
  list->values = static_cast<vword *>(vmemRealloc(list->values, sizeof(vword) * static_cast<size_t>(capacity + 1)));
  // Written last, so the capacity never promises more room than both arrays have.
  list->capacity = capacity;
}
}  // namespace

// Brings a value to the one form in which it is stored, because vtextAttributesEqual compares
// whole words. With a 64-bit word, an integer passed as 0xFFFFFFFF is stored as -1, the same as
// one passed as -1.
vword _vtextAttributeWord(int type, vword value) {
  switch (type) {
    case vtextATTR_INTEGER:
    case vtextATTR_FIXED:
      // 32 bits, sign-extended: the stored form holds 32 bits, and a word
      // with other high bits would compare unequal to the same value.
      return static_cast<vword>(static_cast<int32_t>(static_cast<uint32_t>(value)));
    case vtextATTR_BOOLEAN: {
      // "On", "Off" or null: any other word reads as "Off" and is stored
      // so.
      const vword on = reinterpret_cast<vword>(vnameGetPredefined(vnameINDEX_On));
      return value == 0 || value == on ? value : reinterpret_cast<vword>(vnameGetPredefined(vnameINDEX_Off));
    }
    default:
      // The remaining types are stored untouched, so two such values are equal only when their
      // words are identical; pointed-to contents are not compared.
      return value;
  }
}

int vtextAttributeGetType(const vtextAttributeRegistry *registry, const vname *name) {
  const vtextAttributeEntry *entry = findEntry(registry, name);
  return entry ? entry->type : 0;
}

// ---- lists ------------------------------------------------------------------------------

void vtextAttributesInit(vtextAttributeList *list) { *list = vtextAttributeList{0, 0, nullptr, nullptr}; }

// Releases the two arrays only. Entries belong to the registry, and objects that values point to
// are left alone. The list ends up empty and can be filled again.
void vtextAttributesFree(vtextAttributeList *list) {
  vmemFree(list->names);
  vmemFree(list->values);
  vtextAttributesInit(list);
}

// Returns 0 both for a missing attribute and for one stored as 0; _vtextAttributesFind tells the
// two apart.
vword vtextAttributesGet(const vtextAttributeList *list, const vname *name) {
  int32_t i = findInList(list, name);
  return i < 0 ? 0 : list->values[i];
}

int32_t vtextAttributesGetIntegerValue(const vtextAttributeList *list, const vname *name) {
  int32_t i = findInList(list, name);
  // The smallest 32-bit integer, -2147483648, stands for "missing", so a stored 0 remains
  // distinguishable. An attribute that really holds that number reads as missing.
  return i < 0 ? static_cast<int32_t>(0x80000000u) : static_cast<int32_t>(list->values[i]);
}

// A non-null pointer wins over integer. Passing null and 0 stores a zero value and keeps the
// attribute in the list; it does not remove it. An unregistered name raises before the list is
// touched.
void vtextAttributesSet(const vtextAttributeRegistry *registry, vtextAttributeList *list, const vname *name,
                        const void *pointer, vword integer) {
  const vtextAttributeEntry *entry = findEntry(registry, name);
  if (!entry) _vexGenerate(&vtextAttributeNotRegisteredClass, vexEND);
  const vword value = _vtextAttributeWord(entry->type, pointer ? reinterpret_cast<vword>(pointer) : integer);
  int32_t i = findInList(list, name);
  if (i < 0) {
    // With count 4 and capacity 4 this grows the list to 8; the entry then goes to slot 4 and the
    // terminator to slot 5, which exists because reserve adds one slot beyond the capacity.
    reserve(list, list->count + 1);
    i = list->count++;
    list->names[i] = entry;
    list->names[list->count] = nullptr;
    list->values[list->count] = 0;
  }
  list->values[i] = value;
}

int32_t _vtextAttributesFind(const vtextAttributeList *list, const vname *name) { return findInList(list, name); }

// Unlike the getters, this raises vexArgClass when the attribute is missing, so callers must know
// it is there.
void vtextAttributesRemove(vtextAttributeList *list, const vname *name) {
  int32_t i = findInList(list, name);
  if (i < 0) _vexGenerate(&vexArgClass, vexEND);
  // Moving count - i elements takes the terminator along. Removing index 1 of 3 moves two
  // elements, the last attribute and the null after it.
  std::memmove(list->names + i, list->names + i + 1, sizeof(list->names[0]) * static_cast<size_t>(list->count - i));
  std::memmove(list->values + i, list->values + i + 1, sizeof(vword) * static_cast<size_t>(list->count - i));
  --list->count;
}

// Replaces whatever the destination held. The destination must already be initialized, since
// reserve reads its capacity. Entry pointers are shared, so the source's registry must outlive
// both lists.
void vtextAttributesCopy(const vtextAttributeList *source, vtextAttributeList *destination) {
  reserve(destination, source->count);
  if (source->count) {
    std::memcpy(destination->names, source->names, sizeof(source->names[0]) * static_cast<size_t>(source->count));
    std::memcpy(destination->values, source->values, sizeof(vword) * static_cast<size_t>(source->count));
  }
  destination->count = source->count;
  // names is still null when an empty source is copied to a list that never allocated.
  if (destination->names) destination->names[destination->count] = nullptr;
}

// Source values win, and attributes found only in the destination stay. Merging {A=1, B=2} into
// {B=5, C=3} gives B=2, C=3, A=1. Values were normalized when first set, so they are copied as
// they are.
void vtextAttributesMerge(const vtextAttributeList *source, vtextAttributeList *destination) {
  for (int32_t i = 0; i < source->count; ++i) {
    int32_t at = findInList(destination, source->names[i]->name);
    if (at < 0) {
      reserve(destination, destination->count + 1);
      at = destination->count++;
      destination->names[at] = source->names[i];
      destination->names[destination->count] = nullptr;
    }
    destination->values[at] = source->values[i];
  }
}

// Order does not matter. Names are unique within a list, so equal counts plus a match in b for
// each attribute of a prove that the sets are the same.
int vtextAttributesEqual(const vtextAttributeList *a, const vtextAttributeList *b) {
  if (a->count != b->count) return 0;
  for (int32_t i = 0; i < a->count; ++i) {
    int32_t at = findInList(b, a->names[i]->name);
    if (at < 0 || b->values[at] != a->values[i]) return 0;
  }
  return 1;
}

// ---- styles, rulers and graphics ------------------------------------------------------------

namespace {

// Styles and rulers share their record layout.
vtextStyle *asStyle(void *object) { return static_cast<vtextStyle *>(object); }

}  // namespace

void _vtextStyleInitShared(vinstance *instance) {
  // Takes the slot from vobject's class, not from the instance's own class, whose slot may hold
  // this very function and would recurse.
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  vtextStyle *style = asStyle(instance);
  vtextAttributesInit(&style->attributes);
  style->flags = 0;
  style->index = -1;
  style->text = nullptr;
}

// Frees the attribute list before the base class destroys the instance. A graphic named in the
// list is not handled here; styleDestroy must deal with it first.
void _vtextStyleDestroyShared(vinstance *instance) {
  vtextAttributesFree(&asStyle(instance)->attributes);
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void _vtextStyleCopyShared(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, destination);
  vtextStyle *from = asStyle(source), *to = asStyle(destination);
  vtextAttributesCopy(&from->attributes, &to->attributes);
  // Only the quiet bit comes from the source, and the destination's other flags stay. Ownership of
  // the graphic is cleared because both lists now hold the same graphic pointer, and two owners
  // would destroy it twice. The text and index fields are left alone too.
  to->flags = (to->flags & ~(vtextStyleQUIET | vtextStyleOWNS_GRAPHIC)) | (from->flags & vtextStyleQUIET);
}

namespace {

// A style that owns its graphic destroys it with itself when the graphic
// is marked to go with its style.
void styleDestroy(vinstance *instance) {
  vtextStyle *style = asStyle(instance);
  if (style->flags & vtextStyleOWNS_GRAPHIC) {
    // The graphic is looked up while the attribute list still exists; the shared destroy at the
    // end frees that list.
    auto *graphic = reinterpret_cast<vtextGraphic *>(
        vtextAttributesGet(&style->attributes, vtextGetName(vtextNAME_GRAPHIC)));
    if (graphic && (graphic->flags & vtextGraphicOWNED)) {
      // Cut the back pointer first, so that the graphic's destruction cannot reach this
      // half-destroyed style through it.
      graphic->style = nullptr;
      vinstanceDestroy(&graphic->object.instance);
    }
  }
  _vtextStyleDestroyShared(instance);
}

// A style copied into one of a text's styles announces the change.
void styleCopy(vobject *source, vobject *destination) {
  // Copy first, announce second, so that whatever reacts to the change sees the new attributes.
  _vtextStyleCopyShared(source, destination);
  _vtextAnnounceChange(destination);
}

// A copy that fails frees what the new style or ruler holds (its memory
// goes back with the caller's).
vobject *styleCopyInit(vobject *source, vobject *memory) {
  // Runs before the handler is set up because the handler frees the attribute list, which holds
  // valid pointers only after initialization. The memory must already carry its class.
  vclassGetSlot(vobjectClassOf(memory), vinstanceSLOT_INIT)(&memory->instance);
  vexWITH_HANDLING {
    vclassGetSlot(vobjectClassOf(memory), vobjectSLOT_COPY)(source, memory);
  } vexON_EXCEPTION {
    vtextAttributesFree(&asStyle(memory)->attributes);
    if (vinstanceIsKindOf(&memory->instance, vtextRulerGetClass())) {
      // Styles use this function as well but have no tabs, hence the class test before the cast.
      vtextRuler *ruler = reinterpret_cast<vtextRuler *>(memory);
      vmemFree(ruler->tabs);
      ruler->tabs = nullptr;
    }
    vexRERAISE();
  } vexEND_HANDLING;
  return memory;
}

// Finds the registry through the object's class, which lets one function serve styles and rulers
// while each accepts only its own attribute names.
void setAttribute(vobject *object, const vname *name, const void *pointer, vword integer) {
  vtextAttributeRegistry *registry = vclassGetSlot(vobjectClassOf(object), vtextWORD_REGISTRY);
  vtextAttributesSet(registry, &asStyle(object)->attributes, name, pointer, integer);
}

void registerAll(vtextAttributeRegistry *registry, const char *const *names, const int *types, int count) {
  // Interning yields the shared vname object that the pointer comparison in findEntry depends on.
  for (int i = 0; i < count; ++i) vtextAttributeRegister(registry, vnameInternLiteral(names[i]), types[i]);
}

}  // namespace

vclass *_vtextBuildObserverClass(vtextModule *module);

void _vtextBuildAttributeClasses(vtextModule *module) {
  // One test guards both registries, so they are created together and once. Registering the names
  // again in the same registry would raise on the first duplicate.
  if (!module->styleRegistry) {
    static const char *const styleNames[] = {"Font",   "Color",     "Ascent",     "Descent", "Size",
                                             "Bold",   "Underline", "Invert",     "Italic",  "Strikethru",
                                             "Hidden", "Data",      "Graphic"};
    // Types pair with names by position: "Font" gets 1, "Data" 8 and "Graphic" 7. A new name needs
    // a type at the same position and a higher count in the registerAll call.
    static const int styleTypes[] = {1, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4, 8, 7};
    module->styleRegistry = vtextAttributeRegistryCreate();
    registerAll(module->styleRegistry, styleNames, styleTypes, 13);
    static const char *const rulerNames[] = {"LeftIndent", "RightIndent",   "FirstLineIndent", "TabWidth",
                                             "Justification", "Ascent",  "Descent", "SpacingBefore",
                                             "SpacingAfter", "Wrap", "Data"};
    static const int rulerTypes[] = {5, 5, 5, 5, 6, 3, 3, 3, 3, 4, 8};
    module->rulerRegistry = vtextAttributeRegistryCreate();
    registerAll(module->rulerRegistry, rulerNames, rulerTypes, 11);
  }
  // Yields a function that fills the slots common to styles and rulers. It must run before the
  // class-specific assignments, which overwrite some of the same slots.
  auto slots = [](vtextAttributeRegistry *registry) {
    return [registry](vclass *cls) {
      vclassSetSlot(cls, vinstanceSLOT_INIT, _vtextStyleInitShared);
      vclassSetSlot(cls, vinstanceSLOT_DESTROY, _vtextStyleDestroyShared);
      vclassSetSlot(cls, vobjectSLOT_COPY, _vtextStyleCopyShared);
      vclassSetSlot(cls, vobjectSLOT_COPY_INIT, styleCopyInit);
      vclassSetSlot(cls, vtextWORD_REGISTRY, registry);
      vclassSetSlot(cls, vtextSLOT_SET_ATTRIBUTE, setAttribute);
    };
  };
  // Captures locals by reference, so it may run only while this function is active. Initialization
  // and copy-initialization stay with the shared versions.
  auto styleSlots = [&](vclass *cls) {
    slots(module->styleRegistry)(cls);
    vclassSetSlot(cls, vinstanceSLOT_DESTROY, styleDestroy);
    vclassSetSlot(cls, vobjectSLOT_COPY, styleCopy);
    vclassSetSlot(cls, vobjectSLOT_LOAD_INIT, _vtextStyleLoadInit);
    vclassSetSlot(cls, vobjectSLOT_STORE, _vtextStyleStore);
    vclassSetSlot(cls, vtextSLOT_SET_ATTRIBUTE, _vtextStyleSetAttributeDefault);
    vclassSetSlot(cls, vtextStyleSLOT_DETERMINE_FONT, _vtextStyleDetermineFontDefault);
    vclassSetSlot(cls, vtextStyleSLOT_UPDATE, [](vtextStyle *) {});
  };
  vclassBuildOnce(&module->styleClass, vobjectGetClass, vtextStyleRECORD_SIZE, sizeof(vtextStyle), "vtextStyle",
                  styleSlots);
  // Replaces the shared init, destroy and copy but keeps styleCopyInit, which is why that function
  // has to know about tabs.
  auto rulerSlots = [&](vclass *cls) {
    slots(module->rulerRegistry)(cls);
    vclassSetSlot(cls, vinstanceSLOT_INIT, _vtextRulerInit);
    vclassSetSlot(cls, vinstanceSLOT_DESTROY, _vtextRulerDestroy);
    vclassSetSlot(cls, vobjectSLOT_COPY, _vtextRulerCopy);
    vclassSetSlot(cls, vobjectSLOT_LOAD_INIT, _vtextRulerLoadInit);
    vclassSetSlot(cls, vobjectSLOT_STORE, _vtextRulerStore);
    vclassSetSlot(cls, vtextSLOT_SET_ATTRIBUTE, _vtextRulerSetAttributeDefault);
    vclassSetSlot(cls, vtextRulerSLOT_UPDATE, [](vtextRuler *) {});
  };
  vclassBuildOnce(&module->rulerClass, vobjectGetClass, vtextRulerRECORD_SIZE, sizeof(vtextRuler), "vtextRuler",
                  rulerSlots);
  _vtextBuildGraphicClass(module);
  _vtextBuildObserverClass(module);
}

vclass *vtextStyleGetClass(void) {
  // Called for its effect, with the result dropped, before the module's class field is read. The
  // ruler and graphic getters below keep the same order.
  vtextGetClass();
  return _vtextModule()->styleClass;
}
vclass *vtextRulerGetClass(void) {
  vtextGetClass();
  return _vtextModule()->rulerClass;
}
vclass *vtextGraphicGetClass(void) {
  vtextGetClass();
  return _vtextModule()->graphicClass;
}

// Dispatches through the object's class, so an override in a subclass takes effect. The object
// must be of a class that fills this slot, as styles and rulers do.
void vtextSetAttribute(vobject *object, const vname *name, const void *pointer, vword integer) {
  vclassGetSlot(vobjectClassOf(object), vtextSLOT_SET_ATTRIBUTE)(object, name, pointer, integer);
}

vtextStyle *vtextGetModuleDefaultStyle(void) { return _vtextModule()->defaultStyle; }
// Yields null until the ruler class exists; asking for the default does not build the classes.
vtextRuler *vtextGetModuleDefaultRuler(void) { return _vtextModule()->rulerClass ? _vtextModule()->defaultRuler : nullptr; }

vfont *vtextGetDefaultFont(vtext *text) {
  // The module's style is used only when the text has no default style. If the text has one
  // without a "Font" attribute, the result is null, with no second lookup in the module's style.
  vtextStyle *style = text->defaultStyle ? text->defaultStyle : _vtextModule()->defaultStyle;
  if (!style) return nullptr;
  return reinterpret_cast<vfont *>(vtextAttributesGet(&style->attributes, vtextGetName(vtextNAME_FONT)));
}
