// Undo actions and action lists.
//
// An action records one change that can be undone and redone. The classes
// keep only the state machine and the grouping: a subclass overrides the
// perform slot to undo or redo its change and then calls the superclass's
// perform, which advances the state.
//
// States: 0 created, 1 done (can be undone), 2 undone (can be redone).
// Perform moves 0 to 1, 1 to 2 and 2 to 1; any other value stays.
//
// An action list groups actions into one: its perform undoes every action
// from the last to the first (list in state 1) or redoes them from the first
// to the last (state 2), then advances its own state. A new list is in
// state 0, so its first perform only marks it done. The list owns its
// actions and destroys them with itself.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"

typedef struct vundoAction {
  vinstance instance;
  uint8_t state;
} vundoAction;

typedef struct vundoActionList {
  vundoAction action;
  vundoAction **actions;  // heap array, null while the list never held one
  int16_t count;
  int16_t capacity;
  const char *name;  // the class's action name when the list was initialised
} vundoActionList;

enum : int { vundoSTATE_CREATED = 0, vundoSTATE_DONE = 1, vundoSTATE_UNDONE = 2 };

// Record size (words): slots up to 15.
inline constexpr int vundoRECORD_SIZE = vclassRecordSizeFor(15);

typedef const char *(*vundoGetActionNameFunc)(vundoAction *action);
typedef void (*vundoActionPerformFunc)(vundoAction *action);

// Data word: the zero-terminated text naming the kind of change for menus
// (null in vundoAction). Subclasses store their own static text here.
inline constexpr vclassSlotId<13, const char *> vundoSLOT_ACTION_NAME{};
// The action's name: the class's action name, or "" when it sets none.
inline constexpr vclassSlotId<14, vundoGetActionNameFunc> vundoSLOT_GET_ACTION_NAME{};
// Undo or redo, then advance the state.
inline constexpr vclassSlotId<15, vundoActionPerformFunc> vundoSLOT_PERFORM{};

// The classes, built on first use ("vundoAction", "vundoActionList").
vclass *vundoGetActionClass(void);
vclass *vundoGetActionListClass(void);

// Slot dispatchers: the action's own class decides.
inline const char *vundoGetActionName(vundoAction *action) {
  return vclassGetSlot(action->instance.isa, vundoSLOT_GET_ACTION_NAME)(action);
}
inline void vundoActionPerform(vundoAction *action) {
  vclassGetSlot(action->instance.isa, vundoSLOT_PERFORM)(action);
}

// Adds a done action (state 1) at the end of the list, which then owns it.
// An action in another state raises Arg and stays the caller's. A full
// array grows to twice the count, at least 4 entries; a list of 32767
// actions is full (Module/Limit).
void vundoActionListAppend(vundoActionList *list, vundoAction *action);
