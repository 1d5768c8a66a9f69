// Menu items (being filled in).
#include "dialog/menu/vmenuitem.h"

#include "runtime/vex.h"

namespace {
constinit vmenuItemNotifyFunc issueHook = nullptr;
}

vclass *vmenuItemGetClass(void) { return nullptr; }
vclass *vmenuSeparatorItemGetClass(void) { return nullptr; }
vclass *vmenuToggleItemGetClass(void) { return nullptr; }
vclass *vmenuPushPinItemGetClass(void) { return nullptr; }
vclass *vmenuSubMenuItemGetClass(void) { return nullptr; }
int vmenuItemIsItem(const vobject *) { return 0; }
vmenuItem *vmenuItemCreateOfClass(vclass *) { return nullptr; }
void vmenuItemDestroy(vmenuItem *) {}
vmenuItem *vmenuItemLoad(vresource) { return nullptr; }
vfont *vmenuItemGetFont(const vmenuItem *) { return nullptr; }
vcolorShared *vmenuItemGetForeground(const vmenuItem *) { return nullptr; }
vmenu *vmenuItemGetSubMenu(const vmenuItem *) { return nullptr; }
int vmenuItemGetPullRightState(const vmenuItem *) { return 0; }
int vmenuItemGetPendingCount(const vmenuItem *) { return 0; }
vmenu *vmenuItemGetMenu(const vmenuItem *) { return nullptr; }
int vmenuItemIsSelectable(vmenuItem *) { return 0; }
int vmenuItemIsDrawnEnabled(vmenuItem *) { return 0; }
vfont *vmenuItemDetermineFont(vmenuItem *) { return nullptr; }
vcolorShared *vmenuItemDetermineColor(vmenuItem *, int) { return nullptr; }
void vmenuItemDetermineColors(vmenuItem *, uint32_t, vcolorScheme *) {}
void vmenuItemDetermineDrawColors(vmenuItem *, uint32_t, vcolorScheme *) {}
int vmenuItemDetermineLineWidth(vmenuItem *) { return 1; }
void vmenuItemInvalRect(vmenuItem *, const vrect *, int) {}
void vmenuItemScrollRect(vmenuItem *, const vrect *, int, int, int) {}
void vmenuItemInval(vmenuItem *, int) {}
int vmenuItemPopupSubMenu(vmenuItem *, vevent *) { return 0; }
void vmenuItemSetNativeDrawn(vmenuItem *, int) {}
void vmenuItemSetColumnBreak(vmenuItem *, int) {}
void vmenuItemSetIssueHook(vmenuItemNotifyFunc hook) { issueHook = hook; }
vmenuItemNotifyFunc vmenuItemGetIssueHook(void) { return issueHook; }
int vmenuItemGetLookMetric(int) { return 0; }
void vmenuItemSetMenuOps(const vmenuItemMenuOps *) {}
const vmenuItemMenuOps *vmenuItemGetMenuOps(void) { return nullptr; }
