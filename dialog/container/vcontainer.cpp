// The container classes: fields, life, the content's owner interface and
// the container operations.
#include "dialog/container/vcontainer.h"

#include "resource/objects/vobjectload.h"
#include "runtime/vex.h"

namespace {

struct Module {
  vclass *container, *group, *exclusive;
} state;

vcontainer *asContainer(void *object) { return static_cast<vcontainer *>(object); }
vclass *itemClass() { return vdialogItemGetClass(); }

const vdialogItemOwnerInterface kOwnerInterface = {};

void containerInit(vinstance *instance) {
  vclassGetSlot(itemClass(), vinstanceSLOT_INIT)(instance);
  vcontainer *c = asContainer(instance);
  c->interior = c->item.rect;
  c->bounds = c->item.rect;
  c->containerFlags = vcontainerFLAGS_NEW;
  c->measuredWidth = c->measuredHeight = 0;
  c->selection = nullptr;
  c->horizontalBar = c->verticalBar = nullptr;
  vdialogItemListInitInPlace(&c->content);
  vdialogItemListSetOwner(&c->content, c, &kOwnerInterface);
}

void containerDestroy(vinstance *instance) {
  vcontainer *c = asContainer(instance);
  vinstanceDestroy(&c->content.list.object.instance);
  vclassGetSlot(itemClass(), vinstanceSLOT_DESTROY)(instance);
}

void addItem(vcontainer *c, vdialogItem *item) { vdialogItemListAppend(&c->content, item); }

vclass *build() {
  vclassBuildOnce(&state.container, itemClass, vcontainerRECORD_SIZE, sizeof(vcontainer), "vcontainer",
                  vclassSlot(vinstanceSLOT_INIT, containerInit), vclassSlot(vinstanceSLOT_DESTROY, containerDestroy),
                  vclassSlot(vcontainerSLOT_ADD_ITEM, addItem));
  vclassBuildOnce(&state.group, state.container, 0, 0, "vcontainerGroup");
  vclassBuildOnce(&state.exclusive, state.group, 0, 0, "vcontainerExclusiveGroup");
  return state.container;
}

}  // namespace

vclass *vcontainerGetClass(void) { return build(); }
vclass *vcontainerGroupGetClass(void) {
  build();
  return state.group;
}
vclass *vcontainerExclusiveGroupGetClass(void) {
  build();
  return state.exclusive;
}
void vcontainerStartup(void) { build(); }

int vcontainerIsContainer(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vcontainerGetClass());
}
vcontainer *vcontainerCreateOfClass(vclass *cls) {
  if (!cls || !vclassIsSubclass(cls, vcontainerGetClass())) {
    _vexGenerate(&vexArgClass, vexSetMessage, "the class is not a container class", vexSetProcedureName,
                 "vcontainerCreateOfClass", vexEND);
  }
  return asContainer(vinstanceCreate(cls));
}
vcontainer *vcontainerCreate(void) { return vcontainerCreateOfClass(vcontainerGetClass()); }
vcontainer *vcontainerGroupCreate(void) { return vcontainerCreateOfClass(vcontainerGroupGetClass()); }
vcontainer *vcontainerExclusiveGroupCreate(void) { return vcontainerCreateOfClass(vcontainerExclusiveGroupGetClass()); }
void vcontainerDestroy(vcontainer *container) { vinstanceDestroy(&container->item.object.instance); }
vcontainer *vcontainerLoad(vresource resource) {
  return asContainer(vobjectLoadNewOfClass(resource, vcontainerGetClass(), "the stored object is not a container",
                                           "vcontainerLoad"));
}
const vdialogItemOwnerInterface *vcontainerGetOwnerInterface(void) { return &kOwnerInterface; }
void vcontainerGroupNotify(vdialogItem *item, vevent *event) {
  (void)item;
  (void)event;
}
