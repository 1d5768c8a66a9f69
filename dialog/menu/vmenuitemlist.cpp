// The menu item list (being filled in).
#include "dialog/menu/vmenuitemlist.h"

vclass *vmenuItemListGetClass(void) { return nullptr; }
vmenuItemList *vmenuItemListInitInPlace(void *) { return nullptr; }
vmenuItemList *vmenuItemListCopyInPlace(vmenuItemList *, void *) { return nullptr; }
vmenuItemList *vmenuItemListLoad(void *, vresource) { return nullptr; }
void vmenuItemListDestroyInPlace(vmenuItemList *) {}
vmenuItem *vmenuItemListItemAt(const vmenuItemList *, int) { return nullptr; }
int vmenuItemListIndexOf(const vmenuItemList *, const vmenuItem *) { return -1; }
vmenuItem *vmenuItemListGetDefaultItem(const vmenuItemList *) { return nullptr; }
vmenuItem *vmenuItemListGetCurrentItem(const vmenuItemList *) { return nullptr; }
const vmenuItemListGeometry *vmenuItemListGetLayout(const vmenuItemList *) { return nullptr; }
void vmenuItemListHighlightInitial(vmenuItemList *) {}
void vmenuItemListStep(vmenuItemList *, int) {}
