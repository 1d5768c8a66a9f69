// The stored forms of attribute lists, styles and rulers: the current form
// with "Attributes" (and a ruler's "Tabs"), and the older flat forms, which
// are still read and never written. Stored data comes from resource files,
// outside input: every walk is bounded by the resource's own count, objects
// named by class must be of the class expected, and a load that fails
// leaves nothing behind.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "text/vtext_int.h"
#include "window/color/vcolor.h"
#include "window/font/vfont.h"

namespace {

// Turns attribute lists, styles and rulers into resource dictionaries and back. A load either
// takes the object of the class the dictionary names or makes one of the expected class, whose
// load function sets the plain fields, gathers the attributes in a LoadingList from the current or
// the older form, and moves that list into the object as its last step. An entry that fails to
// load takes with it the objects read before it from the same list. Storing writes the attributes
// entry anew, with null pointers as untyped entries that load back as null.
const vname *nameOf(int index) { return vtextGetName(index); }
const vname *on() { return vnameGetPredefined(vnameINDEX_On); }
const vname *off() { return vnameGetPredefined(vnameINDEX_Off); }
const vname *literal(const char *text) { return vnameInternLiteral(text); }

// The pointer is reinterpreted and not converted, so this holds only for types that begin with
// their vobject part.
template <class T>
T *as(vobject *object) {
  return reinterpret_cast<T *>(object);
}

// A "Class" names the class, which must be `cls` or below it; otherwise a
// new instance of `cls` reads the dictionary.
vobject *loadNamedOrOwn(vresource resource, vclass *cls, const char *message, const char *procedure) {
  if (vobject *stored = vobjectLoadIfClassNamed(resource, cls, message, procedure)) return stored;
  // The memory is raw until the load function has filled it. Its class must be set first, because
  // loading finds the attribute registry through it. After an exception the memory is given back
  // without destroying the instance, which was never completed.
  void *memory = vclassAllocInstanceMemory(cls);
  vexWITH_HANDLING {
    static_cast<vobject *>(memory)->instance.isa = cls;
    vobjectLoadInit(static_cast<vobject *>(memory), resource);
  } vexON_EXCEPTION {
    vclassFreeInstanceMemory(cls, memory);
    vexRERAISE();
  } vexEND_HANDLING;
  return static_cast<vobject *>(memory);
}

// Objects of attribute lists: a "Graphic" must be a graphic (a dictionary
// naming no class is read as one); any other object attribute loads as
// the object its dictionary names.
vobject *loadObject(const vname *name, vresource resource) {
  // Names are interned, so a pointer comparison is enough. The class matters for a graphic because
  // _vtextStyleLoadInit reads and writes its fields as a vtextGraphic.
  if (name != nameOf(vtextNAME_GRAPHIC)) return vobjectLoadNew(resource);
  return loadNamedOrOwn(resource, vtextGraphicGetClass(), "stored object is not a text graphic", "vtextAttributesLoad");
}

// A list being loaded: freed, with the objects it loaded, unless kept.
struct LoadingList {
  vtextAttributeList list;
  // Values loaded as objects are noted here; fonts, colours and names are not, so abandoning the
  // list does not destroy those.
  std::vector<vobject *> objects;
  LoadingList() { vtextAttributesInit(&list); }
  ~LoadingList() {
    for (vobject *object : objects) vinstanceDestroy(&object->instance);
    vtextAttributesFree(&list);
  }
  // Moves the list into its owner.
  void keep(vtextAttributeList *into) {
    // The target must already be a valid list, since its old contents are freed here. The
    // assignment copies the list's pointers, and without the fresh initialisation and the clearing
    // below, the destructor would free what the target now holds.
    vtextAttributesFree(into);
    *into = list;
    vtextAttributesInit(&list);
    objects.clear();
  }
};

// Types whose values are pointers: a null one is stored as an entry
// without a type, so that it loads again as a present null value (which
// hides what older runs give the attribute), not as an absent one.
bool holdsPointer(int type) {
  // Integers and fixed values are left out because their zero is an ordinary value and is stored
  // as such.
  return type == vtextATTR_FONT || type == vtextATTR_COLOR || type == vtextATTR_BOOLEAN || type == vtextATTR_NAME ||
         type == vtextATTR_OBJECT;
}

void loadValue(const vtextAttributeRegistry *registry, LoadingList &loading, const vname *name, vresource dictionary) {
  const int type = vtextAttributeGetType(registry, name);
  const void *pointer = nullptr;
  vword integer = 0;
  // An untyped entry must be caught before the switch, whose readers expect an entry of the
  // attribute's own type.
  if (type && holdsPointer(type) && vresourceGetType(dictionary, name) == vresUNTYPED) {
    vtextAttributesSet(registry, &loading.list, name, nullptr, 0);
    return;
  }
  switch (type) {
    // Type 0 means that the registry does not know the name. One such entry makes the whole list
    // fail to load.
    case 0:
      _vexGenerate(&vtextAttributeNotRegisteredClass, vexEND);
    case vtextATTR_FONT:
      pointer = vfontLoad(vresourceGet(dictionary, name));
      break;
    case vtextATTR_COLOR:
      // Loaded colours are shared: equal colours are one value, as equal
      // styles need, and the colour table keeps them.
      pointer = &vcolorLoadIntern(vresourceGet(dictionary, name))->color;
      break;
    case vtextATTR_INTEGER:
      integer = static_cast<vword>(vresourceGetInteger(dictionary, name));
      break;
    case vtextATTR_BOOLEAN:
      // The switch is kept as one of two interned names, which is why other code can test it by
      // comparing pointers.
      pointer = vresourceGetBoolean(dictionary, name) ? on() : off();
      break;
    case vtextATTR_FIXED:
      integer = static_cast<vword>(vresourceGetFixed(dictionary, name));
      break;
    case vtextATTR_NAME:
      pointer = vresourceGetTag(dictionary, name);
      break;
    case vtextATTR_OBJECT: {
      vobject *object = loadObject(name, vresourceGet(dictionary, name));
      // Noted before the value is set, so the object is destroyed with the list if setting it
      // raises.
      loading.objects.push_back(object);
      pointer = object;
      break;
    }
    default:  // data words are never stored: a null value
      break;
  }
  // At most one of pointer and integer was filled above; the other still has its null or zero.
  vtextAttributesSet(registry, &loading.list, name, pointer, integer);
}

// The older forms' on/off attribute of a flag bit.
void setSwitch(const vtextAttributeRegistry *registry, vtextAttributeList *list, const vname *name, bool value) {
  vtextAttributesSet(registry, list, name, value ? on() : off(), 0);
}

// The registry comes from the object's own class and not from a fixed one, so an instance of a
// subclass uses the registry of that subclass.
vtextAttributeRegistry *registryOf(vobject *object) { return vclassGetSlot(vobjectClassOf(object), vtextWORD_REGISTRY); }

// The older style form.
void loadOlderStyle(vtextStyle *style, LoadingList &loading, vresource resource) {
  const vtextAttributeRegistry *registry = registryOf(&style->object);
  vtextAttributeList *list = &loading.list;
  vresource stored;
  // Read ahead of the other entries because both variants below use it; a missing font is null.
  vfont *font = vresourceTestGet(resource, nameOf(vtextNAME_FONT), &stored) ? vfontLoad(stored) : nullptr;
  int32_t bits;
  // Without an "Attribute" entry the dictionary holds a font and nothing else that is read. The
  // font is then set even if it is null.
  if (!vresourceTestGetInteger(resource, literal("Attribute"), &bits)) {
    vtextAttributesSet(registry, list, nameOf(vtextNAME_FONT), font, 0);
    return;
  }
  // Flags tells which settings the style has, and bits gives the value of the switches among them.
  // Without flags, no setting but the name is taken.
  int32_t flags = 0;
  if (!vresourceTestGetInteger(resource, literal("Flags"), &flags)) flags = 0;
  const vname *name = nullptr;
  if (vresourceTestGetTag(resource, literal("Name"), &name)) vtextAttributesSet(registry, list, literal("Name"), name, 0);
  static const struct {
    int32_t bit;
    int name;
  } switches[] = {{0x2, vtextNAME_HIDDEN},
                  {0x10, vtextNAME_BOLD},
                  {0x20, vtextNAME_UNDERLINE},
                  {0x40, vtextNAME_ITALIC},
                  {0x80, vtextNAME_STRIKETHRU}};
  // A switch missing from flags stays absent, which is not the same as off. Flags 0x30 with bits
  // 0x10 turn bold on and underline off, and leave italic unset.
  for (const auto &s : switches)
    if (flags & s.bit) setSwitch(registry, list, nameOf(s.name), (bits & s.bit) != 0);
  // Quietness is a flag of the style itself and not an attribute, so it bypasses the list.
  if (flags & 0x8) style->flags |= vtextStyleQUIET;
  // Here the font counts only if its bit is set; a bit without a stored font gives a null font.
  if (flags & 0x400) vtextAttributesSet(registry, list, nameOf(vtextNAME_FONT), font, 0);
  if ((flags & 0x800) && vresourceTestGet(resource, nameOf(vtextNAME_COLOR), &stored))
    vtextAttributesSet(registry, list, nameOf(vtextNAME_COLOR), &vcolorLoadIntern(stored)->color, 0);
  static const struct {
    int32_t bit;
    int name;
  } integers[] = {{0x10000, vtextNAME_SIZE}, {0x20000, vtextNAME_ASCENT}, {0x40000, vtextNAME_DESCENT}};
  // A measure needs both its bit and its entry; with either missing it stays absent.
  for (const auto &i : integers) {
    int32_t value;
    if ((flags & i.bit) && vresourceTestGetInteger(resource, nameOf(i.name), &value))
      vtextAttributesSet(registry, list, nameOf(i.name), nullptr, static_cast<vword>(value));
  }
}

// The older ruler form: its seven measures must be present.
void loadOlderRuler(vtextRuler *ruler, LoadingList &loading, vresource resource) {
  const vtextAttributeRegistry *registry = registryOf(&ruler->object);
  vtextAttributeList *list = &loading.list;
  const int32_t ascent = vresourceGetInteger(resource, nameOf(vtextNAME_ASCENT));
  const int32_t descent = vresourceGetInteger(resource, nameOf(vtextNAME_DESCENT));
  const int32_t justification = vresourceGetInteger(resource, nameOf(vtextNAME_JUSTIFICATION));
  const vfixed first = vresourceGetFixed(resource, nameOf(vtextNAME_FIRST_LINE_INDENT));
  const vfixed left = vresourceGetFixed(resource, nameOf(vtextNAME_LEFT_INDENT));
  const vfixed right = vresourceGetFixed(resource, nameOf(vtextNAME_RIGHT_INDENT));
  const vfixed tabWidth = vresourceGetFixed(resource, literal("DefaultTabWidth"));
  // 0x1FF7 has the thirteen lowest bits set except 0x8. A ruler stored without flags therefore
  // takes the measures listed below, its justification and wrapping, and is not quiet.
  int32_t before = 0, after = 0, flags = 0x1FF7;
  // The default is assigned again after a failed read, so nothing depends on what the call left in
  // the variable.
  if (!vresourceTestGetInteger(resource, nameOf(vtextNAME_BEFORE), &before)) before = 0;
  if (!vresourceTestGetInteger(resource, nameOf(vtextNAME_AFTER), &after)) after = 0;
  if (!vresourceTestGetInteger(resource, literal("Flags"), &flags)) flags = 0x1FF7;
  const vname *name = nullptr;
  if (vresourceTestGetTag(resource, literal("Name"), &name)) vtextAttributesSet(registry, list, literal("Name"), name, 0);
  // Each measure is tied to a bit that says whether the ruler sets it: flags 0x60 take the first
  // line indent and the left indent and leave the others absent.
  const struct {
    int32_t bit;
    int name;
    vword value;
  } values[] = {{0x40, vtextNAME_FIRST_LINE_INDENT, static_cast<vword>(first)},
                {0x20, vtextNAME_LEFT_INDENT, static_cast<vword>(left)},
                {0x80, vtextNAME_RIGHT_INDENT, static_cast<vword>(right)},
                {0x100, vtextNAME_TAB_WIDTH, static_cast<vword>(tabWidth)},
                {0x200, vtextNAME_ASCENT, static_cast<vword>(ascent)},
                {0x400, vtextNAME_DESCENT, static_cast<vword>(descent)},
                {0x800, vtextNAME_SPACING_BEFORE, static_cast<vword>(before)},
                {0x1000, vtextNAME_SPACING_AFTER, static_cast<vword>(after)}};
  for (const auto &v : values)
    if (flags & v.bit) vtextAttributesSet(registry, list, nameOf(v.name), nullptr, v.value);
  if (flags & 0x8) ruler->flags |= vtextStyleQUIET;
  // A justification outside 0..3 has no name: it is left unset.
  if ((flags & 0x10) && justification >= 0 && justification <= 3)
    vtextAttributesSet(registry, list, nameOf(vtextNAME_JUSTIFICATION), _vtextJustificationName(justification), 0);
  // Wrapping is set either way: a clear bit means off, where for the measures above it means
  // absent.
  setSwitch(registry, list, nameOf(vtextNAME_WRAP), (flags & 0x2) != 0);
}

// Tab stops of either form: sorted by position (equal positions keep their
// order), so every user of the stops may rely on their order.
void loadTabs(vtextRuler *ruler, vresource resource) {
  vresource tabs;
  // Without the entry the ruler keeps the empty array that _vtextRulerLoadInit gave it.
  if (!vresourceTestGet(resource, nameOf(vtextNAME_TABS), &tabs)) return;
  if (vresourceGetType(resource, nameOf(vtextNAME_TABS)) != vresARRAY)
    _vexGenerate(&vexArgClass, vexSetMessage, "stored tab stops are not an array", vexSetProcedureName,
                 "vtextRulerLoad", vexEND);
  const uint32_t count = vresourceCount(tabs);
  // Five spare places are added below and the capacity has 16 bits, so 65530 is the largest count
  // that fits.
  if (count > 0xFFFFu - 5)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "too many stored tab stops", vexSetProcedureName, "vtextRulerLoad",
                 vexEND);
  // The guard frees the array if reading an element raises; the ruler gets it only once it is
  // complete and sorted. Three stored stops get room for eight.
  vmemGuard<vtextTabStop> stops(static_cast<vtextTabStop *>(vmemAlloc(sizeof(vtextTabStop) * (count + 5))));
  for (uint32_t i = 0; i < count; ++i) {
    vresource element = vresourceGetElement(tabs, i);
    stops.get()[i] = {vresourceGetFixed(element, nameOf(vtextNAME_TAB_STOP)),
                      static_cast<uint8_t>(vresourceGetInteger(element, nameOf(vtextNAME_TAB_TYPE)))};
  }
  // The stored order is not relied on. Editing ends its search at the first larger stop, and
  // lastTab is taken from the last element, so both need ascending positions.
  std::stable_sort(stops.get(), stops.get() + count,
                   [](const vtextTabStop &a, const vtextTabStop &b) { return a.position < b.position; });
  ruler->tabs = stops.release();
  ruler->tabCount = static_cast<uint16_t>(count);
  ruler->tabCapacity = static_cast<uint16_t>(count + 5);
  ruler->lastTab = count ? ruler->tabs[count - 1].position : 0;
}

// The attributes of the current form ("Attributes"), or the older form's.
template <class T>
void loadAttributes(T *object, LoadingList &loading, vresource resource,
                    void (*older)(T *, LoadingList &, vresource)) {
  // The presence of this one entry decides the form; the two are not mixed. The attributes go into
  // the loading list, so the object's own list is still empty at this point.
  vresource attributes;
  if (vresourceTestGet(resource, nameOf(vtextNAME_ATTRIBUTES), &attributes))
    vtextAttributesLoad(registryOf(&object->object), &loading.list, attributes);
  else
    older(object, loading, resource);
}

// What a style or ruler loads before its own part.
template <class T>
void loadShared(T *object, vresource resource) {
  // The slot is taken from the base class by name. Looking it up on the object's own class would
  // lead back to the function that is running.
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(&object->object, resource);
  // The memory may hold anything, and the later keep frees the object's list before replacing it,
  // so the list has to be made valid here.
  vtextAttributesInit(&object->attributes);
  object->flags = 0;
  // An index of -1 and a null text mark an object that is in no text's table yet.
  object->index = -1;
  object->text = nullptr;
}

}  // namespace

// ---- attribute lists ----------------------------------------------------------------------------

void vtextAttributesLoad(const vtextAttributeRegistry *registry, vtextAttributeList *list, vresource dictionary) {
  // Entries are gathered apart from the caller's list, which therefore stays unchanged if one of
  // them raises. On success the old contents are replaced as a whole, not merged.
  LoadingList loading;
  const uint32_t count = vresourceCount(dictionary);
  for (uint32_t i = 0; i < count; ++i) loadValue(registry, loading, vresourceGetNthTag(dictionary, i), dictionary);
  loading.keep(list);
}

void vtextAttributesStore(const vtextAttributeList *list, vresource dictionary) {
  for (int32_t i = 0; i < list->count; ++i) {
    const vname *name = list->names[i]->name;
    const vword value = list->values[i];
    // Tested before the switch, so that the fonts, colours and objects passed on there are not
    // null. An existing entry is removed first, since this one has to be untyped.
    if (!value && holdsPointer(list->names[i]->type)) {
      vresourceRemoveIfPresent(dictionary, name);
      vresourceCreate(dictionary, name, vresUNTYPED);
      continue;
    }
    switch (list->names[i]->type) {
      case vtextATTR_FONT:
        vfontStore(reinterpret_cast<vfont *>(value), vresourceMake(dictionary, name));
        break;
      case vtextATTR_COLOR:
        vcolorStore(reinterpret_cast<const vcolor *>(value), vresourceMake(dictionary, name));
        break;
      case vtextATTR_INTEGER:
        vresourceSetInteger(dictionary, name, static_cast<int32_t>(value));
        break;
      case vtextATTR_BOOLEAN:
        // Anything but the On name is stored as false.
        vresourceSetBoolean(dictionary, name, value == reinterpret_cast<vword>(on()));
        break;
      case vtextATTR_FIXED:
        vresourceSetFixed(dictionary, name, static_cast<vfixed>(value));
        break;
      case vtextATTR_NAME:
        vresourceSetTag(dictionary, name, reinterpret_cast<const vname *>(value));
        break;
      case vtextATTR_OBJECT:
        vobjectStore(reinterpret_cast<vobject *>(value), vresourceCreate(dictionary, name, vresDICTIONARY));
        break;
      // Such a value leaves no entry, so it is absent after loading again.
      default:  // data words are not stored
        break;
    }
  }
}

// ---- styles -------------------------------------------------------------------------------------

void _vtextStyleLoadInit(vobject *memory, vresource resource) {
  vtextStyle *style = as<vtextStyle>(memory);
  // This has to come first: it clears the flags, and the older form may then set the quiet one.
  loadShared(style, resource);
  LoadingList loading;
  loadAttributes(style, loading, resource, loadOlderStyle);
  auto *graphic =
      reinterpret_cast<vtextGraphic *>(vtextAttributesGet(&loading.list, nameOf(vtextNAME_GRAPHIC)));
  // Ascent and descent follow the graphic and replace stored values: height 20 with descent 5
  // gives ascent 15. The flags mark the graphic as owned from both sides, and its pointer back to
  // the style is valid because the style is filled in place and does not move.
  if (graphic) {
    // A stored graphic goes with its style.
    const vtextAttributeRegistry *registry = registryOf(memory);
    vtextAttributesSet(registry, &loading.list, nameOf(vtextNAME_DESCENT), nullptr, static_cast<vword>(graphic->descent));
    vtextAttributesSet(registry, &loading.list, nameOf(vtextNAME_ASCENT), nullptr,
                       static_cast<vword>(graphic->height - graphic->descent));
    style->flags |= vtextStyleGRAPHIC | vtextStyleOWNS_GRAPHIC;
    graphic->flags |= vtextGraphicOWNED;
    graphic->style = style;
  }
  loading.keep(&style->attributes);
}

void _vtextStyleStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  // A resource that was stored into before may still hold attributes this style no longer has, so
  // the old dictionary goes first.
  vresourceRemoveIfPresent(resource, nameOf(vtextNAME_ATTRIBUTES));
  vtextAttributesStore(&as<vtextStyle>(object)->attributes,
                       vresourceCreate(resource, nameOf(vtextNAME_ATTRIBUTES), vresDICTIONARY));
}

// A dictionary that names a subclass gives an instance of that subclass; one that names an
// unrelated class raises.
vtextStyle *vtextStyleLoad(vresource resource) {
  return as<vtextStyle>(
      loadNamedOrOwn(resource, vtextStyleGetClass(), "stored object is not a text style", "vtextStyleLoad"));
}

vtextStyle *vtextStyleCopy(vtextStyle *style) { return as<vtextStyle>(vobjectClone(&style->object)); }

// ---- rulers -------------------------------------------------------------------------------------

void _vtextRulerLoadInit(vobject *memory, vresource resource) {
  vtextRuler *ruler = as<vtextRuler>(memory);
  loadShared(ruler, resource);
  ruler->lastTab = 0;
  // These fields need their empty values even when stops are expected, because loadTabs returns
  // without touching them if none are stored.
  ruler->tabCount = ruler->tabCapacity = 0;
  ruler->tabs = nullptr;
  LoadingList loading;
  loadAttributes(ruler, loading, resource, loadOlderRuler);
  // Stops are read the same way for both attribute forms. The attributes move into the ruler only
  // after this has succeeded.
  loadTabs(ruler, resource);
  loading.keep(&ruler->attributes);
}

void _vtextRulerStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  const vtextRuler *ruler = as<vtextRuler>(object);
  vresourceRemoveIfPresent(resource, nameOf(vtextNAME_ATTRIBUTES));
  vtextAttributesStore(&ruler->attributes, vresourceCreate(resource, nameOf(vtextNAME_ATTRIBUTES), vresDICTIONARY));
  // Removed before the count is looked at, so that a ruler without stops does not leave those of
  // an earlier store behind.
  vresourceRemoveIfPresent(resource, nameOf(vtextNAME_TABS));
  if (!ruler->tabCount) return;
  vresourceRemoveIfPresent(resource, nameOf(vtextNAME_WRAP));
  // The array has exactly as many elements as there are stops, without the spare places; loading
  // adds new ones. The loop keeps their order, so they are written ascending.
  vresource tabs = vresourceCreateArray(resource, nameOf(vtextNAME_TABS), vresDICTIONARY, ruler->tabCount);
  for (uint32_t i = 0; i < ruler->tabCount; ++i) {
    vresource element = vresourceCreateArrayElement(tabs, i, vresDICTIONARY);
    vresourceSetFixed(element, nameOf(vtextNAME_TAB_STOP), ruler->tabs[i].position);
    vresourceSetInteger(element, nameOf(vtextNAME_TAB_TYPE), ruler->tabs[i].type);
  }
}

// Subclasses named in the dictionary are accepted here too, and the exception for another class
// carries this function's name.
vtextRuler *vtextRulerLoad(vresource resource) {
  return as<vtextRuler>(
      loadNamedOrOwn(resource, vtextRulerGetClass(), "stored object is not a text ruler", "vtextRulerLoad"));
}

vtextRuler *vtextRulerCopy(vtextRuler *ruler) { return as<vtextRuler>(vobjectClone(&ruler->object)); }
