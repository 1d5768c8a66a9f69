// The portable clipboard and the registry of the default clipboard classes.
#include "window/app/vclipboard.h"

#include <utility>

#include "runtime/vex.h"
#include "runtime/vscrap.h"

namespace {

// Set on the first call of vclipboardGetClass. The two defaults below stay null until
// _vclipboardSetDefaultClasses stores them, and their getters raise while they are null.
vclass *clipboardClass = nullptr;
vclass *defaultGlobal = nullptr;
vclass *defaultSelection = nullptr;

// For the init and destroy slots, which receive a plain vinstance; the cast relies on instance
// being the first member of vclipboard.
vclipboard *checked(vinstance *instance, const char *procedure) {
  return _vclipboardCheck(reinterpret_cast<vclipboard *>(instance), procedure);
}
vclipboard *checked(vclipboard *clipboard, const char *procedure) { return _vclipboardCheck(clipboard, procedure); }

[[noreturn]] void notStarted(const char *message, const char *procedure) {
  _vexGenerate(&vexModuleStartupClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

}  // namespace

vclipboard *_vclipboardCheck(vclipboard *clipboard, const char *procedure) {
  if (!clipboard)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null clipboard", vexSetProcedureName, procedure, vexEND);
  return clipboard;
}

void _vclipboardCheckScrap(vinstance *scrap, const char *procedure) {
  if (!scrap) _vexGenerate(&vexArgNullClass, vexSetMessage, "null scrap", vexSetProcedureName, procedure, vexEND);
}

void _vclipboardInit(vinstance *instance) {
  vclipboard *clipboard = checked(instance, "_vclipboardInit");
  // The superclass's init is taken from vinstanceGetClass(), not from the object's isa: the isa's
  // init slot leads back here, or to the subclass init that called this one, and would recurse
  // without end.
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(instance);
  clipboard->notify = nullptr;
  clipboard->scrap = nullptr;
  clipboard->receiver = 0;
}

void _vclipboardDestroy(vinstance *instance) {
  vclipboard *clipboard = checked(instance, "_vclipboardDestroy");
  // The field is emptied before the scrap is destroyed, so code run by that destruction finds no
  // half-destroyed scrap here. The superclass's destroy comes last, once the fields are no longer
  // needed.
  if (vinstance *scrap = std::exchange(clipboard->scrap, nullptr)) vinstanceDestroy(scrap);
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void _vclipboardSetNotify(vclipboard *clipboard, vclipboardNotifyFunc notify) {
  checked(clipboard, "_vclipboardSetNotify")->notify = notify;
}

void _vclipboardPut(vclipboard *clipboard, vinstance *scrap) {
  // Takes the scrap before the checks, so a raise from them or from the clear slot still destroys
  // it.
  vinstanceGuard held(scrap);
  checked(clipboard, "_vclipboardPut");
  _vclipboardCheckScrap(scrap, "_vclipboardPut");
  // The scrap it holds already is not destroyed by the clear.
  if (clipboard->scrap == scrap) clipboard->scrap = nullptr;
  // Must run before the new scrap is stored, or it would destroy that one. Putting the held scrap
  // again works: the field was set to null above, the clear finds nothing to destroy, and the same
  // scrap is stored back.
  vclassGetSlot(clipboard->instance.isa, vclipboardSLOT_CLEAR)(clipboard);
  clipboard->scrap = held.release();
}

void _vclipboardClear(vclipboard *clipboard) {
  checked(clipboard, "_vclipboardClear");
  if (vinstance *scrap = std::exchange(clipboard->scrap, nullptr)) vinstanceDestroy(scrap);
}

void _vclipboardRequest(vclipboard *clipboard) {
  checked(clipboard, "_vclipboardRequest");
  // Checked before the reference scrap is made, so a raise here leaves none without an owner.
  if (!clipboard->notify) _vexGenerate(&vexArgClass, vexSetProcedureName, "_vclipboardRequest", vexEND);
  clipboard->notify(clipboard, vscrapReferenceCreate(clipboard->scrap));
}

int _vclipboardHasData(vclipboard *clipboard) { return checked(clipboard, "_vclipboardHasData")->scrap != nullptr; }

vclass *vclipboardGetClass(void) {
  // The record size is computed from slot 17, the highest one; a slot added after it needs a
  // larger size as well as an entry here.
  return vclassBuildOnce(&clipboardClass, vinstanceGetClass, vclipboardRECORD_SIZE, sizeof(vclipboard),
                         "vclipboardClass", vclassSlot(vinstanceSLOT_INIT, _vclipboardInit),
                         vclassSlot(vinstanceSLOT_DESTROY, _vclipboardDestroy),
                         vclassSlot(vclipboardSLOT_SET_NOTIFY, _vclipboardSetNotify),
                         vclassSlot(vclipboardSLOT_PUT, _vclipboardPut), vclassSlot(vclipboardSLOT_CLEAR, _vclipboardClear),
                         vclassSlot(vclipboardSLOT_REQUEST, _vclipboardRequest),
                         vclassSlot(vclipboardSLOT_HAS_DATA, _vclipboardHasData));
}

void vclipboardSetNotify(vclipboard *clipboard, vclipboardNotifyFunc notify) {
  // The null check has to come before isa is read. Going through isa lets a subclass's own
  // function run.
  vclassGetSlot(checked(clipboard, "vclipboardSetNotify")->instance.isa, vclipboardSLOT_SET_NOTIFY)(clipboard, notify);
}

void vclipboardPut(vclipboard *clipboard, vinstance *scrap) {
  vinstanceGuard held(scrap);
  checked(clipboard, "vclipboardPut");
  _vclipboardCheckScrap(scrap, "vclipboardPut");
  // From the release on, the slot's function owns the scrap, so an override must also destroy it
  // when it fails.
  vclassGetSlot(clipboard->instance.isa, vclipboardSLOT_PUT)(clipboard, held.release());
}

void vclipboardClear(vclipboard *clipboard) {
  vclassGetSlot(checked(clipboard, "vclipboardClear")->instance.isa, vclipboardSLOT_CLEAR)(clipboard);
}

void vclipboardRequest(vclipboard *clipboard) {
  vclassGetSlot(checked(clipboard, "vclipboardRequest")->instance.isa, vclipboardSLOT_REQUEST)(clipboard);
}

int vclipboardHasData(vclipboard *clipboard) {
  return vclassGetSlot(checked(clipboard, "vclipboardHasData")->instance.isa, vclipboardSLOT_HAS_DATA)(clipboard);
}

vclass *vclipboardGetDefaultGlobalClass(void) {
  if (!defaultGlobal)
    notStarted("system dependent Global Clipboard not initialized", "vclipboardGetDefaultGlobalClass()");
  return defaultGlobal;
}

vclass *vclipboardGetDefaultSelectionClass(void) {
  if (!defaultSelection)
    notStarted("system dependent Selection Clipboard not initialized", "vclipboardGetDefaultSelectionClass()");
  return defaultSelection;
}

void _vclipboardSetDefaultClasses(vclass *global, vclass *selection) {
  // Replaced classes are not destroyed, and clipboards already made from them keep their class.
  defaultGlobal = global;
  defaultSelection = selection;
}
