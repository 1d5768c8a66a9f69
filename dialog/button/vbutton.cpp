// The button class: its record, object life (init, copy, load, store), the
// class build that picks the look table once, and the public functions.
#include "dialog/button/vbutton.h"

#include "dialog/button/vbutton_int.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "window/look/vlaf.h"

namespace {

using namespace vbuttonInternal;

// Does not return: _vexGenerate raises the exception, and __builtin_unreachable lets callers such
// as vbuttonCreateOfClass go on without a return of their own.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

// ---- object life (11-16) --------------------------------------------------------------------------------

void buttonInit(vinstance *instance) {
  // The superclass sets up the item first, since the focusable setting on the next lines changes
  // that item.
  super(vinstanceSLOT_INIT, instance);
  vbutton *b = asButton(instance);
  vdialogItemSetFocusable(&b->item, 1);
  b->buttonFlags = 0;
}

void buttonDestroy(vinstance *instance) {
  // The pending release and the menu's link both refer to this button, so they are withdrawn while
  // its item still exists; the superclass destroys that last.
  forgetFlash(asButton(instance));
  detachMenu(asButton(instance));
  super(vinstanceSLOT_DESTROY, instance);
}

void buttonCopy(vobject *source, vobject *target) {
  if (source == target) return;
  super(vobjectSLOT_COPY, source, target);
  vbutton *to = asButton(target);
  // Only bits 0x1 and 0x4 come from the source; the target keeps its own menu default and pending
  // flash. A target of 0xE and a source of 0x1 give (0xE & ~0x5) | 0x1 = 0xB.
  to->buttonFlags = static_cast<uint16_t>((to->buttonFlags & ~vbuttonFLAGS_COPIED) |
                                          (asButton(source)->buttonFlags & vbuttonFLAGS_COPIED));
}

vobject *buttonCopyInit(vobject *source, vobject *memory) {
  super(vobjectSLOT_COPY_INIT, source, memory);
  // New memory has no earlier flags to keep, so the whole field is assigned: a source of 0xF gives
  // 0x5, and the new button has no flash pending.
  asButton(memory)->buttonFlags = static_cast<uint16_t>(asButton(source)->buttonFlags & vbuttonFLAGS_COPIED);
  return memory;
}

// The flags are read first: a resource without them fails the load before
// anything of the item is made.
void buttonLoadInit(vobject *memory, vresource resource) {
  int32_t flags = vresourceGetInteger(resource, module().flagsTag);
  super(vobjectSLOT_LOAD_INIT, memory, resource);
  // Other stored bits are dropped, so 0x7 loads as 0x4 and a loaded button never starts out
  // pressed.
  asButton(memory)->buttonFlags = static_cast<uint16_t>(flags & vbuttonFLAGS_STORED);
}

void buttonStore(vobject *object, vresource resource) {
  super(vobjectSLOT_STORE, object, resource);
  // Written even when it is 0, because buttonLoadInit needs the entry to be there.
  vresourceSetInteger(resource, module().flagsTag, asButton(object)->buttonFlags & vbuttonFLAGS_STORED);
}

// ---- the class ------------------------------------------------------------------------------------------

void fillClassData(vclass *cls) {
  // Needs module().look, which buildClass sets before it starts the class build.
  const vbuttonLook *look = module().look;
  int width = look->minWidth, height = look->minHeight;
  // The Open Look table holds zeros for its minimum sizes, so that look's own metrics are used
  // instead.
  if (look->kind == vlafOPEN_LOOK) {
    width = vlafOpenLookMetrics.minButtonWidth;
    height = vlafOpenLookMetrics.buttonHeight;
  }
  vclassSetSlot(cls, vdialogItemWORD_DEFAULT_SIZE, vdialogItemPackPair(width, height));
  vword margins = vclassGetSlot(cls, vdialogItemWORD_MARGINS);
  // Only the low half of the margins changes, to the width of the default ring; the inherited high
  // half stays. ringWidth in vbuttonlook.cpp reads this low half back.
  vclassSetSlot(cls, vdialogItemWORD_MARGINS, vdialogItemPackPair(vdialogItemPairHigh(margins), look->defaultRingWidth));
}

vclass *buildClass() {
  Module &m = module();
  if (m.cls) return m.cls;
  if (!m.flagsTag) m.flagsTag = vnameInternLiteral("vbuttonFlags");
  vdialogItemGetClass();
  // Must come before vclassBuildOnce, whose fillClassData callback reads the chosen table.
  m.look = vbuttonGetLookOfKind(vlafGetCurrent()->kind);
  vclassBuildOnce(&m.cls, vdialogItemGetClass, vbuttonRECORD_SIZE, sizeof(vbutton), "vbutton", fillClassData,
                  vobjectStoredSlots({buttonInit, buttonDestroy, buttonCopy, buttonCopyInit, buttonLoadInit, buttonStore}),
                  installOperations);
  // Motif, Open Look and None set no system colours here.
  switch (m.look->kind) {
    case vlafWINDOWS:
    case vlafWIN95:
      vlafSetClassSystemColor(m.look->kind, -1, m.cls, vcolorSchemeFOREGROUND, 1);
      vlafSetClassSystemColor(m.look->kind, -1, m.cls, vcolorSchemeBACKGROUND, 0);
      break;
    case vlafCUA:
      vlafSetClassSystemColor(vlafCUA, -1, m.cls, vcolorSchemeFOREGROUND, 1);
      vlafSetClassSystemColor(vlafCUA, -1, m.cls, vcolorSchemeBACKGROUND, 25);
      break;
    default: break;
  }
  vclassGetSlot(m.cls, vclassSLOT_NAME_CHANGED)(m.cls);
  return m.cls;
}

}  // namespace

namespace vbuttonInternal {

Module &module() {
  // Static storage starts zeroed, so cls and flagsTag are null until buildClass fills them.
  static Module m;
  return m;
}

}  // namespace vbuttonInternal

// ---- public ---------------------------------------------------------------------------------------------

vclass *vbuttonGetClass(void) { return buildClass(); }

const vbuttonLook *vbuttonGetLook(void) {
  // Building first ensures that the table pointer is set.
  buildClass();
  return module().look;
}

vbutton *vbuttonCreate(void) { return asButton(vinstanceCreate(vbuttonGetClass())); }

vbutton *vbuttonCreateOfClass(vclass *cls) {
  // A null class raises the same Arg exception as a class of another kind.
  if (!cls || !vclassIsSubclass(cls, vbuttonGetClass()))
    fail(&vexArgClass, "the class is not a button class", "vbuttonCreateOfClass");
  return asButton(vinstanceCreate(cls));
}

void vbuttonDestroy(vbutton *button) { vinstanceDestroy(&button->item.object.instance); }

vbutton *vbuttonLoad(vresource resource) {
  return asButton(vobjectLoadNewOfClass(resource, vbuttonGetClass(), "the stored object is not a button", "vbuttonLoad"));
}

int vbuttonIsButton(const vobject *object) {
  // A null object gives 0.
  return object && vclassIsSubclass(vobjectClassOf(object), vbuttonGetClass());
}

void vbuttonSetKept(vbutton *button, int on) {
  if (on)
    button->buttonFlags |= vbuttonKEPT;
  else
    button->buttonFlags &= static_cast<uint16_t>(~vbuttonKEPT);
}
