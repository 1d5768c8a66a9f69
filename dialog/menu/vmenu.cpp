// The menu window: first cut, the class and its accessors (behaviour to
// follow).
#include "dialog/menu/vmenu.h"

#include "runtime/vex.h"

struct vmenu {
  vwindow window;
  uint16_t mnemonic;
  uint16_t flags;
  vmenuItem *selection;
  vmenuPopup *popup;
  void *native;
};

namespace {
constinit vclass *menuClass = nullptr;
void menuInit(vinstance *object) {
  vclassGetSlot(vwindowGetClass(), vinstanceSLOT_INIT)(object);
  vmenu *m = reinterpret_cast<vmenu *>(object);
  m->mnemonic = 0;
  m->flags = vmenuFLAGS_NEW;
  m->selection = nullptr;
  m->popup = nullptr;
  m->native = nullptr;
}
}  // namespace

vclass *vmenuGetClass(void) {
  return vclassBuildOnce(&menuClass, vwindowGetClass, vmenuRECORD_SIZE, sizeof(vmenu), "vmenu",
                         vclassSlot(vinstanceSLOT_INIT, menuInit));
}
vmenu *vmenuCreate(void) { return vmenuCreateOfClass(vmenuGetClass()); }
vmenu *vmenuCreateOfClass(vclass *cls) { return reinterpret_cast<vmenu *>(vinstanceCreate(cls)); }
void vmenuDestroy(vmenu *menu) { vinstanceDestroy(&menu->window.object.instance); }
vmenu *vmenuLoad(vresource resource) { return reinterpret_cast<vmenu *>(vobjectLoadNew(resource)); }
int vmenuIsMenu(const vobject *object) { return object && vclassIsSubclass(vobjectClassOf(object), vmenuGetClass()); }
vwindow *vmenuWindow(vmenu *menu) { return &menu->window; }
vobject *vmenuObject(vmenu *menu) { return &menu->window.object; }
vclass *vmenuClassOf(const vmenu *menu) { return menu->window.object.instance.isa; }
vmenuItemList *vmenuGetItemList(vmenu *) { return nullptr; }
int vmenuGetItemCount(vmenu *) { return 0; }
vmenuItem *vmenuGetItemAt(vmenu *, int) { return nullptr; }
int vmenuGetItemIndex(vmenu *, vmenuItem *) { return -1; }
int vmenuGetMnemonic(const vmenu *menu) { return menu->mnemonic; }
uint16_t vmenuGetFlags(const vmenu *menu) { return menu->flags; }
int vmenuIsEnabled(const vmenu *menu) { return (menu->flags & vmenuENABLED) != 0; }
vmenuItem *vmenuGetSelection(const vmenu *menu) { return menu->selection; }
vmenuItem *vmenuGetDefault(vmenu *) { return nullptr; }
vmenuItem *vmenuGetCurrent(vmenu *) { return nullptr; }
void *vmenuGetNative(const vmenu *menu) { return menu->native; }
void vmenuSetNative(vmenu *menu, void *native) { menu->native = native; }
void vmenuEnable(vmenu *) {}
void vmenuDisable(vmenu *) {}
void vmenuRequestRefresh(vmenu *) {}
void vmenuRequestStateRefresh(vmenu *) {}
void vmenuRequestLayout(vmenu *) {}
void vmenuAddItem(vmenu *, vmenuItem *) {}
void vmenuRemoveItem(vmenu *, vmenuItem *) {}
void vmenuMoveItem(vmenu *, vmenuItem *, int) {}
void vmenuGetFrameMetrics(vmenu *, vmenuFrameMetrics *metrics) { *metrics = {}; }
void vmenuPlace(vmenu *, const vmenuFrameMetrics *) {}
void vmenuSetMnemonic(vmenu *menu, int character) { menu->mnemonic = static_cast<uint16_t>(character & 0xFF); }
void vmenuSetDefault(vmenu *, vmenuItem *) {}
void vmenuSetSelection(vmenu *menu, vmenuItem *item) { menu->selection = item; }
void vmenuSetPopupAnchor(vmenu *, vobject *) {}
void vmenuSetPopupOwner(vmenu *, vmenuPopupFunc) {}
void vmenuSetPopupFlag(vmenu *, int) {}
void vmenuSetPopupDragHandler(vmenu *, vmenuPopupFunc) {}
void vmenuSetPopupRects(vmenu *, const vrect *, int) {}
void vmenuSetPopupRect(vmenu *, const vrect *) {}
vobject *vmenuGetPopupAnchor(const vmenu *) { return nullptr; }
vmenuPopupFunc vmenuGetPopupOwner(const vmenu *) { return nullptr; }
vmenuPopupFunc vmenuGetPopupDragHandler(const vmenu *) { return nullptr; }
void vmenuGetPopupRect(const vmenu *, vrect *out) { *out = {}; }
const vrect *vmenuGetPopupRects(const vmenu *) { return nullptr; }
int vmenuGetPopupRectCount(const vmenu *) { return 0; }
void vmenuPlaceRelative(vmenu *, const vrect *, int, int) {}
void vmenuPlaceAtPoint(vmenu *, int, int) {}
void vmenuPlaceForEvent(vmenu *, vevent *) {}
void vmenuPlaceBelow(vmenu *, vwindow *, const vrect *) {}
int vmenuPopupWithEvent(vmenu *, vevent *) { return 0; }
void vmenuFinish(vmenu *, vevent *, int) {}
int vmenuPerformAccelerator(vmenu *, vevent *) { return 0; }
vmenuItem *vmenuFindAcceleratorItem(vmenu *, int32_t) { return nullptr; }
vmenuItem *vmenuFindMnemonicItem(vmenu *, int) { return nullptr; }
void vmenuRegisterAccelerators(vmenu *, vdict *, const void *) {}
