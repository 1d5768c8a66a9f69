// Undo actions and action lists.
#include "resource/objects/vundo.h"

#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vscribe.h"

namespace {

// Both caches start null and are filled by the getters below. The list methods reach their
// inherited behaviour through actionClass directly, so it must be set before a list is
// initialized.
vclass *actionClass = nullptr;
vclass *listClass = nullptr;

// Keeps the grown capacity within the int16_t it is cast to.
constexpr int16_t maximumActions = INT16_MAX;

// ---- vundoAction ----------------------------------------------------------------

void actionInit(vinstance *instance) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(instance);
  reinterpret_cast<vundoAction *>(instance)->state = vundoSTATE_CREATED;
}

// The name slot holds a string, not a function. It is read through the instance's own class, so a
// subclass names its actions by filling that slot; a null slot gives "".
const char *actionName(vundoAction *action) {
  const char *name = vclassGetSlot(action->instance.isa, vundoSLOT_ACTION_NAME);
  return name ? name : "";
}

// Only flips the state: created or undone becomes done, done becomes undone, and other values stay
// as they are.
void actionPerform(vundoAction *action) {
  switch (action->state) {
    case vundoSTATE_CREATED:
    case vundoSTATE_UNDONE:
      action->state = vundoSTATE_DONE;
      break;
    case vundoSTATE_DONE:
      action->state = vundoSTATE_UNDONE;
      break;
    default:
      break;
  }
}

// ---- vundoActionList -------------------------------------------------------------

vundoActionList *asList(vinstance *instance) { return reinterpret_cast<vundoActionList *>(instance); }

void listInit(vinstance *instance) {
  // Taken from actionClass because the instance's own class would lead back to listInit.
  vclassGetSlot(actionClass, vinstanceSLOT_INIT)(instance);
  vundoActionList *list = asList(instance);
  list->actions = nullptr;
  list->count = 0;
  list->capacity = 0;
  // The list's own slot 14 answers this field, so the class's name is
  // taken the way the base action answers it.
  list->name = actionName(&list->action);
}

// The list owns its actions and destroys them from last to first, then frees the array.
void listDestroy(vinstance *instance) {
  vundoActionList *list = asList(instance);
  // Each action is dropped from the list before it is destroyed, so an
  // action whose destroy raises is never destroyed twice.
  while (list->count > 0) {
    vundoAction *action = list->actions[--list->count];
    vinstanceDestroy(&action->instance);
  }
  vmemFree(list->actions);
  list->actions = nullptr;
  list->capacity = 0;
  vclassGetSlot(actionClass, vinstanceSLOT_DESTROY)(instance);
}

const char *listName(vundoAction *action) { return reinterpret_cast<vundoActionList *>(action)->name; }

// Undoing runs the actions last to first, redoing first to last: A, B, C is undone as C, B, A. A
// newly created list performs none of them, since append accepts only actions already done.
void listPerform(vundoAction *action) {
  vundoActionList *list = reinterpret_cast<vundoActionList *>(action);
  if (action->state == vundoSTATE_DONE) {
    for (int i = list->count - 1; i >= 0; i--) vundoActionPerform(list->actions[i]);
  } else if (action->state == vundoSTATE_UNDONE) {
    for (int i = 0; i < list->count; i++) vundoActionPerform(list->actions[i]);
  }
  // The list's own state flips last, because the tests above need the old one to pick the
  // direction.
  vclassGetSlot(actionClass, vundoSLOT_PERFORM)(action);
}

}  // namespace

vclass *vundoGetActionClass(void) {
  return vclassBuildOnce(&actionClass, vinstanceGetClass, vundoRECORD_SIZE, sizeof(vundoAction), "vundoAction",
                         vclassSlot(vinstanceSLOT_INIT, actionInit),
                         vclassSlot(vundoSLOT_ACTION_NAME, nullptr),
                         vclassSlot(vundoSLOT_GET_ACTION_NAME, actionName),
                         vclassSlot(vundoSLOT_PERFORM, actionPerform));
}

vclass *vundoGetActionListClass(void) {
  return vclassBuildOnce(&listClass, vundoGetActionClass, vundoRECORD_SIZE, sizeof(vundoActionList), "vundoActionList",
                         vclassSlot(vinstanceSLOT_INIT, listInit),
                         vclassSlot(vinstanceSLOT_DESTROY, listDestroy),
                         vclassSlot(vundoSLOT_GET_ACTION_NAME, listName),
                         vclassSlot(vundoSLOT_PERFORM, listPerform));
}

// On success the list takes over the action, so the caller must not destroy it as well.
void vundoActionListAppend(vundoActionList *list, vundoAction *action) {
  if (!list || !action)
    _vexGenerate(&vexArgNullClass, vexSetProcedureName, "vundoActionListAppend", vexSetArgPosition, list ? 2 : 1,
                 vexEND);
  if (action->state != vundoSTATE_DONE) _vexGenerate(&vexArgClass, vexEND);
  if (list->count == list->capacity) {
    if (list->count == maximumActions)
      _vexGenerate(&vexModuleLimitClass, vexSetMessage, "undo action list is full", vexSetProcedureName,
                   "vundoActionListAppend", vexEND);
    // Computed as int so doubling cannot overflow: capacity goes 0, 4, 8 and so on to 16384, then
    // 32768 is cut to 32767.
    int grown = list->count * 2;
    if (grown < 4) grown = 4;
    if (grown > maximumActions) grown = maximumActions;
    list->actions = static_cast<vundoAction **>(
        vmemRealloc(list->actions, static_cast<size_t>(grown) * sizeof(vundoAction *)));
    list->capacity = static_cast<int16_t>(grown);
  }
  list->actions[list->count++] = action;
}
