// What the list model's files share: the deferral bracket, the selections'
// following of list changes, and the module's pools.
#pragma once

#include <cstdint>

#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "view/list/vlist.h"

// Raises the list's deferral count for its lifetime (lowered, not below 0,
// also when a raise leaves the scope).
class vlistDeferral {
 public:
  explicit vlistDeferral(vlist *list) : list_(list) { ++list_->deferral; }
  ~vlistDeferral() {
    if (list_->deferral > 0) --list_->deferral;
  }
  vlistDeferral(const vlistDeferral &) = delete;
  vlistDeferral &operator=(const vlistDeferral &) = delete;

 private:
  vlist *list_;
};

inline bool _vlistDeferred(const vlist *list) { return list->deferral > 0; }

// The module's pool of selection records, made on first use.
vpool *_vlistSelectionPool(void);

// The selections follow a change of the list (see the selection file).
void _vlistFollowInsert(vlist *list, int32_t index, int32_t count, int which);
void _vlistFollowDelete(vlist *list, int32_t index, int32_t count, int which);
void _vlistFollowExchange(vlist *list, int32_t first, int32_t second, int32_t count, int which);
void _vlistFollowMove(vlist *list, int32_t from, int32_t to, int32_t count, int which);
void _vlistFollowCount(vlist *list, int32_t oldCount, int32_t newCount, int which);
// Whether imposing the selection's method and flags again would leave it
// as it is (a selection whose flags were turned off, or changed while the
// list deferred, may hold more than they allow until its next change).
bool _vlistSelectionIsImposed(vlist *list, const vlistSelection *selection);
// The selections follow a reordering of entries 0 .. count - 1 at once
// (see vlistsort.cpp): every selection that is not empty and does not
// cover the grid is announced, moved and imposed again, as a move is
// followed.
void _vlistFollowOrder(vlist *list, const int32_t *order, int32_t count, int which);
// The first steps of destroying a list, before anything is freed: the
// list-destroyed announcement to every observer, the observers the list
// owns destroyed, the observer table freed (the others stay alive).
void _vlistAnnounceDestroyed(vlist *list);
// Destroys every selection and frees the table.
void _vlistDestroySelections(vlist *list);

// Copy-initialisation of the list classes: fresh memory initialised as an
// instance of the source's class, then the class's copy.
vobject *_vlistCopyInit(vobject *source, vobject *memory);

// Grows a table of pointers (selections, observers) by one empty slot at
// its end and answers that slot; Module/Limit with `full` past 32767 slots.
template <class T>
int16_t _vlistAppendSlot(T **&table, int16_t &size, const char *full, const char *procedure) {
  if (size == INT16_MAX) _vexGenerate(&vexModuleLimitClass, vexSetMessage, full, vexSetProcedureName, procedure, vexEND);
  table = static_cast<T **>(vmemRealloc(table, sizeof(T *) * static_cast<size_t>(size + 1)));
  table[size] = nullptr;
  return size++;
}

// Arg/Range with the message, under the procedure name (a literal: the
// exception record keeps the pointer).
[[noreturn]] void _vlistRaiseRange(const char *message, const char *procedure);
// The sum as 64 bits, Arg/Range when it passes 2^31 - 1.
void _vlistCheckEnd(int64_t end, const char *procedure);
