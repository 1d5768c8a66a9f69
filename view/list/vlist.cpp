// The list model: the two-level cell store, counts, insertion, deletion,
// exchange and move of rows and columns, orientation, external storage,
// copying, loading and storing, and the announcements every change makes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "view/list/vlist.h"
#include "view/list/vlist_int.h"

namespace {

// These start null and are filled on demand: the class records while vlistGetClass and
// vlistGetObserverClass build their classes, the pools by the first call of pool() for each slot.
vclass *listClass = nullptr;
vclass *listDataClass = nullptr;
vclass *observerClass = nullptr;
vpool *groupPool = nullptr;
vpool *selectionPool = nullptr;

// Set by the names step in vlistGetClass. The load and store methods read them without a check,
// which holds because those methods are reached through the class that step belongs to.
const vname *nameRowCount, *nameColumnCount, *nameMaxRow, *nameMaxColumn, *nameOrientation, *nameRowMajor,
    *nameColumnMajor, *nameListStorage;

// Counts and indexes are int32_t, so an index plus a count may reach this value but not pass it.
// The sums are formed in int64_t and compared with it before they are narrowed.
constexpr int64_t kMaxIndex = INT32_MAX;
// Loading refuses grids of more cells than this.
constexpr int64_t kMaxLoadedCells = int64_t{1} << 24;

// The casts between list, object and instance rely on the object header being the first member of
// the record, so that one address serves as all three.
vlist *asList(vobject *object) { return reinterpret_cast<vlist *>(object); }
vlist *asList(vinstance *instance) { return reinterpret_cast<vlist *>(instance); }

// Takes the address of the slot rather than its value, so the first call can create the pool in
// place and the module is given that same slot. Later calls just return what the slot holds, and
// `size` matters on the first call alone.
vpool *pool(vpool **slot, size_t size) {
  if (!*slot) {
    *slot = vpoolCreate(size);
    vmoduleAdoptPool(vmoduleGetCurrent(), slot);
  }
  return *slot;
}

// ---- the cell store ---------------------------------------------------------------

vlistCellGroup *newGroup() {
  // A group is used at both levels. In the top record each entry is a pointer to another group,
  // cast to a word; in the groups below, an entry is a cell value. Nothing in the record tells the
  // two apart, so the caller has to know which level it holds.
  auto *group = static_cast<vlistCellGroup *>(vpoolAlloc(pool(&groupPool, sizeof(vlistCellGroup))));
  group->entries = nullptr;
  group->count = 0;
  group->capacity = 0;
  return group;
}

// Frees one level only: the array and the record, not what the entries point to. Used on a top
// record it would lose the groups below, which is why freeStore walks them first. It can use
// groupPool directly because a group to free came from newGroup, which created the pool.
void freeGroup(vlistCellGroup *group) {
  vmemFree(group->entries);
  vpoolFree(groupPool, group);
}

// Grows the group to hold index `last`: entries from the old count through
// it become 0. The array doubles from a capacity of 2.
void growTo(vlistCellGroup *group, int32_t last) {
  // An index already covered changes nothing, so the function never shrinks a group and existing
  // entries keep their values.
  if (last < group->count) return;
  if (last >= group->capacity) {
    // Worked case: a capacity of 2 and a `last` of 5 give 4, then 8. The doubling runs in 64 bits
    // because an index near 2^31 would take the next power of two out of int32_t range; the stored
    // capacity is clipped to INT32_MAX for the same reason.
    int64_t capacity = group->capacity > 0 ? group->capacity : 2;
    while (capacity <= last) capacity *= 2;
    group->entries =
        static_cast<vword *>(vmemRealloc(group->entries, static_cast<size_t>(capacity) * sizeof(vword)));
    group->capacity = static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX));
  }
  // The fill is needed even when the array did not move: shrinking merely lowers the count and
  // leaves old words behind it. With a count of 3 and a `last` of 5, entries 3, 4 and 5 become 0
  // and the count becomes 6.
  std::fill(group->entries + group->count, group->entries + last + 1, vword{0});
  group->count = last + 1;
}

// Sets the group to n entries: new ones 0, a group of none frees its array.
void resizeGroup(vlistCellGroup *group, int32_t n) {
  if (n > group->count) {
    growTo(group, n - 1);
  } else {
    // A smaller group keeps its array and capacity, so growing back within them needs no
    // allocation.
    group->count = n;
    if (n == 0) {
      vmemFree(group->entries);
      group->entries = nullptr;
      group->capacity = 0;
    }
  }
}

// Valid for a top record only, and for an index below its count; there is no range check here.
vlistCellGroup *groupAt(const vlistCellGroup *top, int32_t index) {
  return reinterpret_cast<vlistCellGroup *>(top->entries[index]);
}

// Accepts null, which is how an owned list without cells is represented. The cell words are
// dropped as they are: if they point to something, freeing that is the business of whoever put it
// there.
void freeStore(vlistCellGroup *top) {
  if (!top) return;
  for (int32_t i = 0; i < top->count; ++i) freeGroup(groupAt(top, i));
  freeGroup(top);
}

// A store of `groups` groups of `entries` zero entries each.
vlistCellGroup *newStore(int32_t groups, int32_t entries) {
  // The guard frees the half-built store if a later allocation raises, and release() hands it to
  // the caller once it is complete.
  vguard<vlistCellGroup, freeStore> top(newGroup());
  for (int32_t g = 0; g < groups; ++g) {
    vlistCellGroup *group = newGroup();
    growTo(top.get(), g);
    // The group is entered in the top record before it gets its entries, so if resizeGroup raises,
    // freeStore finds the group and frees it with the rest.
    top->entries[g] = reinterpret_cast<vword>(group);
    resizeGroup(group, entries);
  }
  return top.release();
}

// An owned store is freed and reshaped by the list. With the external flag set, the methods below
// update counts and send notifications but leave the groups to the caller who supplied them.
bool owned(const vlist *list) { return (list->flags & vlistFLAG_EXTERNAL) == 0; }
// Decided by the absence of the row-major flag alone; the column-major flag is kept in step by
// listSetOrientation but not consulted here.
bool columnMajor(const vlist *list) { return (list->flags & vlistFLAG_ROW_MAJOR) == 0; }
// Whether `which` is the dimension of the groups (else of the entries).
bool groupsAre(const vlist *list, int which) { return columnMajor(list) ? which == vlistCOLUMNS : which != vlistCOLUMNS; }
// Returns a reference so that listSetCount and listDelete can write the count back through it. A
// `which` other than vlistCOLUMNS is taken as rows, here and in the two neighbouring helpers.
int32_t &countOf(vlist *list, int which) { return which == vlistCOLUMNS ? list->columns : list->rows; }
int32_t otherCount(const vlist *list, int which) { return which == vlistCOLUMNS ? list->rows : list->columns; }

// Applies `edit` to the array that holds the dimension `which`: the top
// record when its entries are that dimension's groups, else every group.
template <class Edit>
void editDimension(vlist *list, int which, Edit edit) {
  // An owned list has no store while either count is 0, so an edit on it has nothing to do.
  if (!list->cells) return;
  // In a column-major list of 3 columns and 5 rows the top record has 3 entries and each group 5.
  // An edit of columns therefore runs once, on the group pointers, while an edit of rows runs
  // three times, once in each column's group.
  if (groupsAre(list, which)) {
    edit(list->cells);
  } else {
    for (int32_t g = 0; g < list->cells->count; ++g) edit(groupAt(list->cells, g));
  }
}

void defaultSetCell(vlist *list, int32_t row, int32_t column, vword value) {
  bool byColumn = columnMajor(list);
  // The major dimension picks the group and the minor one the entry: cell (row 4, column 1) is
  // entry 4 of group 1 in column-major order and entry 1 of group 4 in row-major order.
  int32_t group = byColumn ? column : row, entry = byColumn ? row : column;
  if (!list->cells || group >= list->cells->count)
    _vlistRaiseRange("the cell lies outside the list's store", "vlistSetCellValue");
  vlistCellGroup *cells = groupAt(list->cells, group);
  // The entry index may lie past the group's end, and the group then grows to hold it. The group
  // itself must exist already, since a missing one raises above.
  growTo(cells, entry);
  cells->entries[entry] = value;
}

vword defaultGetCell(vlist *list, int32_t row, int32_t column) {
  // Makes no check of its own: listGetCellValue has tested the position against the counts before
  // it calls this function.
  bool byColumn = columnMajor(list);
  return groupAt(list->cells, byColumn ? column : row)->entries[byColumn ? row : column];
}

// Takes the cell word itself as a pointer to the text. A list whose cells hold numbers or other
// records needs its own function, set with vlistSetCellTextFunction.
const char *defaultCellText(vlist *list, int32_t row, int32_t column) {
  return reinterpret_cast<const char *>(vlistGetCellValue(list, row, column));
}

void checkIndex(int32_t index, const char *procedure) {
  if (index < 0) _vlistRaiseRange("negative index", procedure);
}
void checkCount(int32_t count, const char *procedure) {
  if (count < 0) _vlistRaiseRange("negative count", procedure);
}

// ---- delivery to observers ----------------------------------------------------------

// Calls the observer operation in `slot` on every observer registered when
// the delivery starts, in slot order. The table is read again at each step:
// an observer removed meanwhile is skipped, and one added meanwhile (which
// may have moved the table) is left for the next change.
template <int Index, class Fn, class... Args>
void deliver(vlist *list, vclassSlotId<Index, Fn> slot, Args... args) {
  // The size is copied because observers can be added during the delivery; the loop stays within
  // the slots that existed at its start.
  const int16_t size = list->observerTableSize;
  if (size == 0) return;
  // Tables of up to 8 slots are copied onto the stack and larger ones to the heap. The guard owns
  // the heap copy, so it is released even when an observer raises.
  vlistObserver *local[8];
  vmemGuard<vlistObserver *> heap(size > 8 ? static_cast<vlistObserver **>(
                                                 vmemAlloc(sizeof(vlistObserver *) * static_cast<size_t>(size)))
                                           : nullptr);
  vlistObserver **registered = heap ? heap.get() : local;
  std::copy(list->observers, list->observers + size, registered);
  for (int16_t i = 0; i < size; ++i) {
    vlistObserver *observer = registered[i];
    if (observer && i < list->observerTableSize && list->observers[i] == observer)
      vclassGetSlot(observer->object.instance.isa, slot)(observer, args...);
  }
}

// ---- the list's notification slots ------------------------------------------------------

void notifyCell(vlist *list, int32_t row, int32_t column) { deliver(list, vlistObserverSLOT_CELL_CHANGED, row, column); }
// This and the functions after it are the base class's notification slots. They pass the change to
// the observers without looking at the deferral, which the callers test beforehand.
void notifyInserted(vlist *list, int32_t index, int32_t count, int which) {
  deliver(list, vlistObserverSLOT_INSERTED, index, count, which);
}
void notifyDeleted(vlist *list, int32_t index, int32_t count, int which) {
  deliver(list, vlistObserverSLOT_DELETED, index, count, which);
}
void notifyExchanged(vlist *list, int32_t first, int32_t second, int32_t count, int which) {
  deliver(list, vlistObserverSLOT_EXCHANGED, first, second, count, which);
}
void notifyMoved(vlist *list, int32_t from, int32_t to, int32_t count, int which) {
  deliver(list, vlistObserverSLOT_MOVED, from, to, count, which);
}
void notifySelection(vlist *list, vlistSelection *selection, int phase) {
  deliver(list, vlistObserverSLOT_SELECTION_CHANGED, selection, phase);
}
void notifySelectMethod(vlist *list, vlistSelection *selection, int method) {
  deliver(list, vlistObserverSLOT_SELECT_METHOD_CHANGED, selection, method);
}
void notifySelectionFlags(vlist *list, vlistSelection *selection) {
  deliver(list, vlistObserverSLOT_SELECTION_FLAGS_CHANGED, selection);
}
void notifyStorage(vlist *list) { deliver(list, vlistObserverSLOT_STORAGE_CHANGED); }
void notifyCount(vlist *list, int32_t oldCount, int32_t newCount, int which) {
  deliver(list, vlistObserverSLOT_COUNT_CHANGED, oldCount, newCount, which);
}
void notifyOrientation(vlist *list, int byColumn) { deliver(list, vlistObserverSLOT_ORIENTATION_CHANGED, byColumn); }
// Runs from _vlistAnnounceDestroyed, while the cells and selections are still in place, so an
// observer can read the list one last time.
void notifyDestroyed(vlist *list) { deliver(list, vlistObserverSLOT_LIST_DESTROYED); }
void notifySort(vlist *list, int phase) { deliver(list, vlistObserverSLOT_SORT, phase); }

// Sends a change through the list's class rather than straight to the observers, so a subclass can
// override the slot and see the change first. While the list is deferred the call is dropped, not
// queued.
template <int Index, class Fn, class... Args>
void announce(vlist *list, vclassSlotId<Index, Fn> slot, Args... args) {
  if (!_vlistDeferred(list)) vclassGetSlot(_vlistClassOf(list), slot)(list, args...);
}

// ---- operations -----------------------------------------------------------------------------

void initFields(vlist *list) {
  // Shared by listInit and listLoadInit, the two ways a list comes into being. Both need it before
  // anything can raise, since the clean-up code reads the flags, the store and the selections.
  list->cells = nullptr;
  list->rows = list->columns = 0;
  list->setCell = defaultSetCell;
  list->getCell = defaultGetCell;
  list->cellText = defaultCellText;
  list->selections = nullptr;
  list->observers = nullptr;
  list->userData = 0;
  list->selectionTableSize = list->liveSelections = 0;
  list->flags = vlistFLAG_COLUMN_MAJOR;
  list->deferral = 0;
  list->observerTableSize = 0;
}

void listInit(vinstance *instance) {
  // The base class sets up the object part first; the list's own fields follow.
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  initFields(asList(instance));
}

// Everything the list holds but its observers: selections and store.
void releaseContents(vlist *list) {
  // Selections go before the store, while the list they refer to still has its cells.
  _vlistDestroySelections(list);
  // A store given through vlistSetStorage stays with its caller; just the pointer to it is
  // dropped. Setting the pointer to null afterwards lets this run again without freeing anything
  // twice.
  if (owned(list)) freeStore(list->cells);
  list->cells = nullptr;
}

void listDestroy(vinstance *instance) {
  vlist *list = asList(instance);
  // The order matters: observers are told while the contents still exist, then selections and
  // store go, and the base class takes the object down last.
  _vlistAnnounceDestroyed(list);
  releaseContents(list);
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void listCopy(vobject *sourceObject, vobject *targetObject) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(sourceObject, targetObject);
  // Without this test a list copied onto itself could drop its own external store below and then
  // read the cells it had just let go.
  if (sourceObject == targetObject) return;
  vlist *source = asList(sourceObject), *target = asList(targetObject);
  // A target on a store of its caller's lets it go: the copy owns its cells.
  if (!owned(target)) target->cells = nullptr;
  // The store's shape follows the order: a target of the other order starts
  // it afresh.
  if (target->cells && columnMajor(target) != columnMajor(source)) vlistSetCount(target, 0, vlistROWS);
  target->userData = source->userData;
  // The external flag is masked out, so the counts set below allocate a store of the target's own
  // even when the source uses its caller's. This has to come after the order test above, which
  // needs the target's old flags, and before the counts, which shape the store by the new ones.
  target->flags = static_cast<uint16_t>(source->flags & ~vlistFLAG_EXTERNAL);
  target->setCell = source->setCell;
  target->getCell = source->getCell;
  target->cellText = source->cellText;
  // Sets the target to exactly the source's size, shrinking it where it was larger, so old cells
  // outside the source's grid do not survive.
  vlistSetCount(target, source->rows, vlistROWS);
  vlistSetCount(target, source->columns, vlistCOLUMNS);
  // The test keeps a source of no rows and very many columns from running the outer loop for
  // nothing. Cells are copied as words through the get and set operations, so by default a cell
  // that is a pointer ends up shared by both lists. Selections and observers are not copied.
  if (source->rows > 0)
    for (int32_t c = 0; c < source->columns; ++c)
      for (int32_t r = 0; r < source->rows; ++r) vlistSetCellValue(target, r, c, vlistGetCellValue(source, r, c));
}

// Arg/Range with a message naming the stored entry.
[[noreturn]] void refuseEntry(const char *message) { _vlistRaiseRange(message, "vlistLoadInit"); }

int32_t loadCount(vresource resource, const vname *name, const vname *older, const char *negative) {
  int32_t value = 0;
  // The current name wins and the older one is tried only when it is absent. With neither present
  // the count is 0, so a resource without counts loads as an empty list.
  if (!vresourceTestGetInteger(resource, name, &value) && !vresourceTestGetInteger(resource, older, &value)) return 0;
  if (value < 0) refuseEntry(negative);
  return value;
}

// Undoes a load that raised: the counts set to 0 through the class (so a
// subclass frees what its cells own), then selections and store.
void abandonLoad(vlist *list) {
  // Must come before releaseContents: once the store is gone, a subclass that frees its cells in
  // the count operation could no longer read them.
  vlistSetCount(list, 0, vlistROWS);
  releaseContents(list);
}

void listLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vlist *list = asList(memory);
  initFields(list);
  // From here on, anything that raises undoes the load through abandonLoad, until release() at the
  // end lets the finished list go.
  vguard<vlist, abandonLoad> held(list);
  int32_t rows = loadCount(resource, nameRowCount, nameMaxRow, "stored list: \"RowCount\" (\"MaxRow\") is negative");
  int32_t columns =
      loadCount(resource, nameColumnCount, nameMaxColumn, "stored list: \"ColumnCount\" (\"MaxColumn\") is negative");
  // The product is taken in 64 bits, as two large counts would overflow 32. 4096 by 4096 is
  // exactly 2^24 and passes, 4097 by 4096 is refused. A zero count makes the product 0 whatever
  // the other one is.
  if (int64_t{rows} * columns > kMaxLoadedCells)
    refuseEntry("stored list: \"RowCount\" times \"ColumnCount\" passes 2^24 cells");
  const vname *orientation = nullptr;
  // Interned names are compared by address. A missing or different tag leaves the column-major
  // order from initFields. The order is set while the list is still empty, so there are no cells
  // to rearrange.
  if (vresourceTestGetTag(resource, nameOrientation, &orientation) && orientation == nameRowMajor)
    vlistSetOrientation(list, 0);
  vlistSetCount(list, rows, vlistROWS);
  vlistSetCount(list, columns, vlistCOLUMNS);
  vresource storage = 0;
  if (vresourceTestGet(resource, nameListStorage, &storage)) {
    // Order and counts are read back from the list rather than from the local values, so the loops
    // follow what the count and orientation operations really left there.
    const bool byColumn = columnMajor(list);
    const int32_t entries = byColumn ? list->rows : list->columns;
    // A list without cells reads its first group only (which checks the
    // storage): a count of millions beside a zero holds nothing to walk.
    const int32_t groups = entries > 0 ? (byColumn ? list->columns : list->rows) : std::min(1, list->rows + list->columns);
    for (int32_t g = 0; g < groups; ++g) {
      vresource group = vclassGetSlot(_vlistClassOf(list), vlistSLOT_GET_LOAD_GROUP)(list, storage, g);
      // A subclass answers 0 for a group it has nothing stored for, and the cells of that group
      // keep the 0 they were created with.
      if (!group) continue;
      for (int32_t e = 0; e < entries; ++e)
        vclassGetSlot(_vlistClassOf(list), vlistSLOT_LOAD_CELL)(list, byColumn ? e : g, byColumn ? g : e, group);
    }
  }
  held.release();
}

void listStore(vobject *object, vresource resource) {
  // The counts and the order are written for each list, even an empty one; the cell entry follows
  // only when both counts are above 0.
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  vlist *list = asList(object);
  vresourceSetInteger(resource, nameRowCount, list->rows);
  vresourceSetInteger(resource, nameColumnCount, list->columns);
  vresourceSetTag(resource, nameOrientation, columnMajor(list) ? nameColumnMajor : nameRowMajor);
  if (list->rows <= 0 || list->columns <= 0) return;
  vresource entry = vresourceCreate(resource, nameListStorage, vresDICTIONARY);
  vresource storage = vclassGetSlot(_vlistClassOf(list), vlistSLOT_CREATE_CELL_STORAGE)(list, entry);
  // The base class's CREATE_CELL_STORAGE returns 0, so the entry made just before is taken out
  // again. A plain list thus stores its shape and no cells, since it cannot know what its cell
  // words mean.
  if (!storage) {
    vresourceRemove(resource, nameListStorage);
    return;
  }
  // A subclass that answers with the list's own resource ends the store here, with no calls per
  // group or cell.
  if (storage == resource) return;
  const bool byColumn = columnMajor(list);
  const int32_t groups = byColumn ? list->columns : list->rows, entries = byColumn ? list->rows : list->columns;
  // Walks group by group in the list's own order, as listLoadInit does, so the group numbers mean
  // the same on both sides as long as the stored orientation is applied first.
  for (int32_t g = 0; g < groups; ++g) {
    vresource group = vclassGetSlot(_vlistClassOf(list), vlistSLOT_GET_STORE_GROUP)(list, storage, g);
    if (!group) continue;
    for (int32_t e = 0; e < entries; ++e)
      vclassGetSlot(_vlistClassOf(list), vlistSLOT_STORE_CELL)(list, byColumn ? e : g, byColumn ? g : e, group);
  }
}

// Defaults for a list whose cells are not stored. Subclasses that know their cell type override
// these five operations: creating the storage, finding a group to store or load, and storing or
// loading one cell.
vresource noStorage(vlist *, vresource) { return 0; }
vresource noGroup(vlist *, vresource, int32_t) { return 0; }
void noCell(vlist *, int32_t, int32_t, vresource) {}

void listSetCount(vlist *list, int32_t n, int which) {
  checkCount(n, "vlistSetCount");
  // A reference into the list: `old` is taken now because the assignment further down overwrites
  // the field.
  int32_t &count = countOf(list, which);
  const int32_t old = count, other = otherCount(list, which);
  // An owned store exists only while both counts are above 0. With the other count at 0 just the
  // number changes, and the store is made when that other count rises: setting 5 rows and then 3
  // columns allocates once, at the second call.
  if (owned(list) && other != 0) {
    if (n == 0) {
      freeStore(list->cells);
      list->cells = nullptr;
    } else if (!list->cells) {
      list->cells = groupsAre(list, which) ? newStore(n, other) : newStore(other, n);
    } else if (groupsAre(list, which)) {
      vlistCellGroup *top = list->cells;
      if (n < top->count) {
        // The groups being cut off are freed before the top count drops, since after that nothing
        // would reach them.
        for (int32_t g = n; g < top->count; ++g) freeGroup(groupAt(top, g));
        top->count = n;
      } else {
        for (int32_t g = top->count; g < n; ++g) {
          vlistCellGroup *group = newGroup();
          // Until it is entered in the top record, the new group belongs to this guard; filling
          // the group or growing the top record may raise, and the guard then frees it.
          vguard<vlistCellGroup, freeGroup> held(group);
          resizeGroup(group, other);
          growTo(top, g);
          top->entries[g] = reinterpret_cast<vword>(held.release());
        }
      }
    } else {
      for (int32_t g = 0; g < list->cells->count; ++g) resizeGroup(groupAt(list->cells, g), n);
    }
  }
  // Written after the store has been changed, so a failed allocation does not leave a count that
  // promises cells the store lacks.
  count = n;
  // Setting the count it already has sends no notification, but the follow-up call below still
  // runs.
  if (n != old) announce(list, vlistSLOT_NOTIFY_COUNT_CHANGED, old, n, which);
  _vlistFollowCount(list, old, n, which);
}

void listSetCellValue(vlist *list, int32_t row, int32_t column, vword value) {
  checkIndex(row, "vlistSetCellValue");
  checkIndex(column, "vlistSetCellValue");
  // Writing outside the grid enlarges it. Setting cell (4, 2) in an empty list gives 5 rows and 3
  // columns, with the cells in between at 0, and observers hear of both count changes before the
  // cell change.
  if (row >= list->rows) vlistSetCount(list, row + 1, vlistROWS);
  if (column >= list->columns) vlistSetCount(list, column + 1, vlistCOLUMNS);
  list->setCell(list, row, column, value);
  announce(list, vlistSLOT_NOTIFY_CELL_CHANGED, row, column);
}

vword listGetCellValue(vlist *list, int32_t row, int32_t column) {
  // Reading, unlike writing, does not enlarge the list: a position outside the counts raises. This
  // check is what lets the getCell functions index directly.
  if (row < 0 || column < 0 || row >= list->rows || column >= list->columns)
    _vlistRaiseRange("the cell lies outside the list", "vlistGetCellValue");
  return list->getCell(list, row, column);
}

void listInsert(vlist *list, int32_t index, int32_t count, int which) {
  checkIndex(index, "vlistInsert");
  checkCount(count, "vlistInsert");
  // Two limits are tested: the end of the inserted block, which matters when the index lies past
  // the present end, and the grown total.
  _vlistCheckEnd(int64_t{index} + count, "vlistInsert");
  _vlistCheckEnd(int64_t{countOf(list, which)} + count, "vlistInsert");
  if (count == 0) return;
  {
    // The growth is only a step of the insertion, so its count notification is held back. The
    // scope ends the deferral before the insertion itself is announced.
    vlistDeferral deferral(list);
    // An index past the end leaves a gap of zero entries. With 3 rows, inserting 2 at index 5
    // gives max(5, 7) = 7 rows, of which 3 and 4 are the gap.
    vlistSetCount(list, std::max(countOf(list, which) + count, index + count), which);
  }
  const int32_t total = countOf(list, which);
  if (owned(list) && otherCount(list, which) > 0 && total - count > index) {
    editDimension(list, which, [&](vlistCellGroup *group) {
      // The new entries were appended at the end and are now turned into place. With 3 old
      // entries, index 1 and count 2, the total is 5 and the rotation brings entries 3 and 4 to
      // positions 1 and 2, while old entries 1 and 2 move to 3 and 4. For groups this moves
      // pointers, not cells.
      std::rotate(group->entries + index, group->entries + total - count, group->entries + total);
    });
  }
  if (_vlistDeferred(list)) return;
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_NOTIFY_INSERTED)(list, index, count, which);
  _vlistFollowInsert(list, index, count, which);
}

void listDelete(vlist *list, int32_t index, int32_t count, int which) {
  checkIndex(index, "vlistDelete");
  checkCount(count, "vlistDelete");
  int32_t &total = countOf(list, which);
  // Deletion does not clip: a block that reaches past the end raises before anything is changed.
  if (int64_t{index} + count > total) _vlistRaiseRange("deletion past the end", "vlistDelete");
  if (count == 0) return;
  // Deleting the whole dimension leaves no cells, so the store goes entirely, in keeping with the
  // rule that a list with a zero count has none.
  if (count == total) {
    if (owned(list)) {
      freeStore(list->cells);
      list->cells = nullptr;
    }
  } else if (otherCount(list, which) > 0 && owned(list)) {
    const bool groups = groupsAre(list, which);
    editDimension(list, which, [&](vlistCellGroup *group) {
      // When the dimension is that of the groups, the deleted entries are pointers to groups,
      // which must be freed before the move below overwrites them. In the other case they are cell
      // words, which are simply dropped.
      if (groups)
        for (int32_t g = index; g < index + count && g < group->count; ++g) freeGroup(groupAt(group, g));
      if (index + count >= group->count) {
        group->count = std::min(group->count, index);
      } else {
        // Closes the gap: of 6 entries, deleting 2 at index 1 moves the 3 entries from index 3
        // onward to index 1 and leaves a count of 4. The array keeps its size.
        std::memmove(group->entries + index, group->entries + index + count,
                     static_cast<size_t>(group->count - index - count) * sizeof(vword));
        group->count -= count;
      }
    });
  }
  // The count is changed directly and not through vlistSetCount, so observers get the deletion
  // without a count change, and already see the new count when they do.
  total -= count;
  if (_vlistDeferred(list)) return;
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_NOTIFY_DELETED)(list, index, count, which);
  _vlistFollowDelete(list, index, count, which);
}

// Grows the dimension so that a block operation ending at `end` fits.
void fitEnd(vlist *list, int64_t end, int which, const char *procedure) {
  _vlistCheckEnd(end, procedure);
  // This growth is announced as a count change of its own, ahead of the exchange or move that
  // asked for it, unless the list is deferred.
  if (end > countOf(list, which)) vlistSetCount(list, static_cast<int32_t>(end), which);
}

void listExchange(vlist *list, int32_t first, int32_t second, int32_t count, int which) {
  checkIndex(first, "vlistExchange");
  checkIndex(second, "vlistExchange");
  checkCount(count, "vlistExchange");
  // Nothing to exchange: returns without a notification and without growing the list, even for an
  // index past the end.
  if (first == second || count == 0) return;
  // Blocks at 2 and 4 with a count of 3 are 2 apart and share index 4, so they are refused; with a
  // count of 2 they only touch and are accepted. swap_ranges requires ranges that do not overlap.
  if (std::abs(int64_t{first} - second) < count) _vlistRaiseRange("the blocks overlap", "vlistExchange");
  fitEnd(list, int64_t{count} + std::max(first, second), which, "vlistExchange");
  if (owned(list) && otherCount(list, which) > 0) {
    editDimension(list, which, [&](vlistCellGroup *group) {
      std::swap_ranges(group->entries + first, group->entries + first + count, group->entries + second);
    });
  }
  if (_vlistDeferred(list)) return;
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_NOTIFY_EXCHANGED)(list, first, second, count, which);
  _vlistFollowExchange(list, first, second, count, which);
}

// `to` is the index the block starts at when the move is done, not a position counted before the
// block was taken out. The blocks may overlap, unlike in listExchange.
void listMove(vlist *list, int32_t from, int32_t to, int32_t count, int which) {
  checkIndex(from, "vlistMove");
  checkIndex(to, "vlistMove");
  checkCount(count, "vlistMove");
  if (from == to || count == 0) return;
  fitEnd(list, int64_t{count} + std::max(from, to), which, "vlistMove");
  if (owned(list) && otherCount(list, which) > 0) {
    editDimension(list, which, [&](vlistCellGroup *group) {
      vword *at = group->entries;
      // Moving 2 entries from 1 to 3 in a b c d e rotates positions 1 to 4 and gives a d e b c,
      // with the block at 3. The other branch is the mirror image: from 3 to 1 gives a d e b c as
      // well, now with d e at 1.
      if (from < to)
        std::rotate(at + from, at + from + count, at + to + count);
      else
        std::rotate(at + to, at + from, at + from + count);
    });
  }
  if (_vlistDeferred(list)) return;
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_NOTIFY_MOVED)(list, from, to, count, which);
  _vlistFollowMove(list, from, to, count, which);
}

// Stores the word and tells no one; there is no notification for user data.
void listSetUserData(vlist *list, vword data) { list->userData = data; }

void listSetStorage(vlist *list, vlistCellGroup *store) {
  // The old store is freed only if it was the list's own, which has to be tested before the next
  // line sets the external flag. The counts stay as they are, so the caller sets them to match the
  // new store.
  if (owned(list)) freeStore(list->cells);
  list->flags |= vlistFLAG_EXTERNAL;
  list->cells = store;
  announce(list, vlistSLOT_NOTIFY_STORAGE_CHANGED);
}

void listSetOrientation(vlist *list, int byColumn) {
  // Compares truth values, so any nonzero `byColumn` counts as column-major, and asking for the
  // present order does nothing.
  if ((byColumn != 0) == columnMajor(list)) return;
  const uint16_t order = byColumn ? vlistFLAG_COLUMN_MAJOR : vlistFLAG_ROW_MAJOR;
  // A list with no cells, or one on an external store, just switches its flag. For an external
  // store this means the same groups are read in the other order from then on.
  if (owned(list) && list->rows > 0 && list->columns > 0) {
    // The cells in a store of the new order, read through the list.
    vguard<vlistCellGroup, freeStore> store(byColumn ? newStore(list->columns, list->rows)
                                                     : newStore(list->rows, list->columns));
    // The reads depend on the old order, so the flags must not change until the loop is done. A
    // list of 2 rows and 3 columns goes from 3 groups of 2 to 2 groups of 3. The old store is
    // freed only after the new one is complete, and a read that raises leaves the list as it was.
    for (int32_t r = 0; r < list->rows; ++r)
      for (int32_t c = 0; c < list->columns; ++c) {
        vword value = vlistGetCellValue(list, r, c);
        groupAt(store.get(), byColumn ? c : r)->entries[byColumn ? r : c] = value;
      }
    freeStore(list->cells);
    list->cells = store.release();
  }
  list->flags = static_cast<uint16_t>((list->flags & ~(vlistFLAG_ROW_MAJOR | vlistFLAG_COLUMN_MAJOR)) | order);
  announce(list, vlistSLOT_NOTIFY_ORIENTATION_CHANGED, byColumn ? 1 : 0);
}

// Observers get the general notification with a count of 1 from vlistInsert, then this one for a
// single item. The second goes out through deliver, so a deferral does not hold it back. The other
// three single-item operations work the same way.
void listInsertOne(vlist *list, int32_t index, int which) {
  vlistInsert(list, index, 1, which);
  deliver(list, vlistObserverSLOT_INSERTED_ONE, index, which);
}
void listDeleteOne(vlist *list, int32_t index, int which) {
  vlistDelete(list, index, 1, which);
  deliver(list, vlistObserverSLOT_DELETED_ONE, index, which);
}
void listExchangeOne(vlist *list, int32_t first, int32_t second, int which) {
  vlistExchange(list, first, second, 1, which);
  deliver(list, vlistObserverSLOT_EXCHANGED_ONE, first, second, which);
}
void listMoveOne(vlist *list, int32_t from, int32_t to, int which) {
  vlistMove(list, from, to, 1, which);
  deliver(list, vlistObserverSLOT_MOVED_ONE, from, to, which);
}

const char *listGetCellText(vlist *list, int32_t row, int32_t column) {
  // The text function may be null, and the list then has no text for its cells. Otherwise the
  // position is handed on unchecked.
  return list->cellText ? list->cellText(list, row, column) : nullptr;
}

// ---- observers ------------------------------------------------------------------------

vlistObserver *asObserver(vinstance *instance) { return reinterpret_cast<vlistObserver *>(instance); }

void observerInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  vlistObserver *observer = asObserver(instance);
  observer->owner = nullptr;
  observer->flags = 0;
  // An observer starts unregistered; vlistAddObserver fills this in and vlistRemoveObserver clears
  // it.
  observer->list = nullptr;
}

void observerCopy(vobject *source, vobject *target) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, target);
  // Only the owner is carried over. The copy is not registered with the source's list and does not
  // take its flags.
  reinterpret_cast<vlistObserver *>(target)->owner = reinterpret_cast<vlistObserver *>(source)->owner;
}

}  // namespace

// Raises and does not return to the caller, which the checks throughout rely on: none of them has
// an error path after the call.
void _vlistRaiseRange(const char *message, const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

vobject *_vlistCopyInit(vobject *source, vobject *memory) {
  // The memory is initialised before the copy because listCopy reads the target's flags, store and
  // counts to decide what to let go. The source's class is used, so a subclass instance yields a
  // copy of the same subclass.
  vinstanceInitInPlace(memory, vobjectClassOf(source));
  vobjectCopy(source, memory);
  return memory;
}

void _vlistCheckEnd(int64_t end, const char *procedure) {
  // Takes a 64-bit value so that callers can pass the plain sum of an index and a count without
  // that sum overflowing first.
  if (end > kMaxIndex) _vlistRaiseRange("an index and count pass 2^31 - 1", procedure);
}

void _vlistAnnounceDestroyed(vlist *list) {
  // Calls the class slot directly, so the news goes out even on a deferred list. A list with no
  // observer table skips the call, including a subclass's override.
  if (list->observerTableSize) vclassGetSlot(_vlistClassOf(list), vlistSLOT_NOTIFY_DESTROYED)(list);
  for (int16_t i = 0; i < list->observerTableSize; ++i) {
    vlistObserver *observer = list->observers[i];
    // The list destroys just the observers flagged as owned. The slot is emptied first, so the
    // table does not hold a dying observer while its destroy code runs.
    if (observer && (observer->flags & vlistObserverFLAG_OWNED)) {
      list->observers[i] = nullptr;
      vinstanceDestroy(&observer->object.instance);
    }
  }
  vmemFree(list->observers);
  // With table and size reset, later deliveries return at once, so whatever is torn down after
  // this reaches no observer.
  list->observers = nullptr;
  list->observerTableSize = 0;
}

// Lets the selection code share the pool kept here, created at the first request.
vpool *_vlistSelectionPool(void) { return pool(&selectionPool, sizeof(vlistSelection)); }

// The find and sort defaults (the sort file).
int _vlistFindStringDefault(vlist *list, const char *text, int32_t *row, int32_t *column, int32_t startRow,
                            int32_t startColumn, int flags);
void _vlistSortByValueDefault(vlist *list, int which, int32_t key, vlistCompareValuesFunc compare);
void _vlistSortByTextDefault(vlist *list, int which, int32_t key, vlistCompareTextsFunc compare);

vclass *vlistGetClass(void) {
  auto names = [](vclass *) {
    nameRowCount = vnameInternLiteral("RowCount");
    nameColumnCount = vnameInternLiteral("ColumnCount");
    nameMaxRow = vnameInternLiteral("MaxRow");
    nameMaxColumn = vnameInternLiteral("MaxColumn");
    nameOrientation = vnameInternLiteral("Orientation");
    nameRowMajor = vnameInternLiteral("RowMajor");
    nameColumnMajor = vnameInternLiteral("ColumnMajor");
    nameListStorage = vnameInternLiteral("ListStorage");
  };
  // Makes a second class as a copy of the finished list class and gives it a global name of its
  // own. If the naming raises, the copy is destroyed and the exception passed on, so listDataClass
  // is set only to a class that was named.
  auto sibling = [](vclass *cls) {
    vclass *copy = vclassCopy(cls);
    vexWITH_HANDLING {
      vclassSetGlobalName(copy, vscribeLiteral("vlist data"));
    } vexON_EXCEPTION {
      vclassDestroy(copy);
      vexRERAISE();
    } vexEND_HANDLING;
    listDataClass = copy;
  };
  return vclassBuildOnce(
      &listClass, vobjectGetClass, vlistRECORD_SIZE, sizeof(vlist), "vlist", names,
      vobjectStoredSlots({listInit, listDestroy, listCopy, _vlistCopyInit, listLoadInit, listStore}),
      vclassSlot(vlistSLOT_CREATE_CELL_STORAGE, noStorage), vclassSlot(vlistSLOT_GET_STORE_GROUP, noGroup),
      vclassSlot(vlistSLOT_GET_LOAD_GROUP, noGroup), vclassSlot(vlistSLOT_STORE_CELL, noCell),
      vclassSlot(vlistSLOT_LOAD_CELL, noCell), vclassSlot(vlistSLOT_SET_CELL_VALUE, listSetCellValue),
      vclassSlot(vlistSLOT_INSERT, listInsert), vclassSlot(vlistSLOT_DELETE, listDelete),
      vclassSlot(vlistSLOT_EXCHANGE, listExchange), vclassSlot(vlistSLOT_MOVE, listMove),
      vclassSlot(vlistSLOT_SET_COUNT, listSetCount), vclassSlot(vlistSLOT_GET_CELL_VALUE, listGetCellValue),
      vclassSlot(vlistSLOT_FIND_STRING, _vlistFindStringDefault),
      vclassSlot(vlistSLOT_GET_CELL_TEXT, listGetCellText),
      vclassSlot(vlistSLOT_SORT_BY_VALUE, _vlistSortByValueDefault),
      vclassSlot(vlistSLOT_SORT_BY_TEXT, _vlistSortByTextDefault),
      vclassSlot(vlistSLOT_NOTIFY_CELL_CHANGED, notifyCell), vclassSlot(vlistSLOT_NOTIFY_INSERTED, notifyInserted),
      vclassSlot(vlistSLOT_NOTIFY_DELETED, notifyDeleted), vclassSlot(vlistSLOT_NOTIFY_EXCHANGED, notifyExchanged),
      vclassSlot(vlistSLOT_NOTIFY_MOVED, notifyMoved),
      vclassSlot(vlistSLOT_NOTIFY_SELECTION_CHANGED, notifySelection),
      vclassSlot(vlistSLOT_NOTIFY_SELECT_METHOD_CHANGED, notifySelectMethod),
      vclassSlot(vlistSLOT_NOTIFY_SELECTION_FLAGS_CHANGED, notifySelectionFlags),
      vclassSlot(vlistSLOT_NOTIFY_STORAGE_CHANGED, notifyStorage),
      vclassSlot(vlistSLOT_NOTIFY_COUNT_CHANGED, notifyCount),
      vclassSlot(vlistSLOT_NOTIFY_ORIENTATION_CHANGED, notifyOrientation),
      vclassSlot(vlistSLOT_NOTIFY_DESTROYED, notifyDestroyed), vclassSlot(vlistSLOT_NOTIFY_SORT, notifySort),
      vclassSlot(vlistSLOT_SET_USER_DATA, listSetUserData), vclassSlot(vlistSLOT_SET_STORAGE, listSetStorage),
      vclassSlot(vlistSLOT_SET_ORIENTATION, listSetOrientation), vclassSlot(vlistSLOT_INSERT_ONE, listInsertOne),
      vclassSlot(vlistSLOT_DELETE_ONE, listDeleteOne), vclassSlot(vlistSLOT_EXCHANGE_ONE, listExchangeOne),
      vclassSlot(vlistSLOT_MOVE_ONE, listMoveOne), sibling);
}

vlist *vlistCreate(vclass *cls) {
  // A null class stands for the plain list class. A class passed in should be that class or one
  // derived from it, since the result is treated as a list.
  return asList(vinstanceCreate(cls ? cls : vlistGetClass()));
}

void vlistDestroy(vlist *list) { vinstanceDestroy(&list->object.instance); }

// Null is accepted and leaves the cells without text. The change is not announced, and texts
// already shown are not refreshed by it.
void vlistSetCellTextFunction(vlist *list, vlistCellTextFunc function) { list->cellText = function; }

// For code that changes cells behind the list's back, such as in an external store: it announces
// the change without touching the list. The functions below do the same for the other kinds of
// change.
void vlistNotifyCellChanged(vlist *list, int32_t row, int32_t column) {
  announce(list, vlistSLOT_NOTIFY_CELL_CHANGED, row, column);
}
void vlistNotifyInserted(vlist *list, int32_t index, int32_t count, int which) {
  announce(list, vlistSLOT_NOTIFY_INSERTED, index, count, which);
}
void vlistNotifyDeleted(vlist *list, int32_t index, int32_t count, int which) {
  announce(list, vlistSLOT_NOTIFY_DELETED, index, count, which);
}
void vlistNotifyExchanged(vlist *list, int32_t first, int32_t second, int32_t count, int which) {
  announce(list, vlistSLOT_NOTIFY_EXCHANGED, first, second, count, which);
}
void vlistNotifyMoved(vlist *list, int32_t from, int32_t to, int32_t count, int which) {
  announce(list, vlistSLOT_NOTIFY_MOVED, from, to, count, which);
}
void vlistNotifySelectionChanged(vlist *list, vlistSelection *selection, int phase) {
  announce(list, vlistSLOT_NOTIFY_SELECTION_CHANGED, selection, phase);
}
// Goes to the class slot without the deferral test in announce, so it is sent at once even on a
// deferred list. The selection flags notification below behaves the same way.
void vlistNotifySelectMethodChanged(vlist *list, vlistSelection *selection, int method) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_NOTIFY_SELECT_METHOD_CHANGED)(list, selection, method);
}
void vlistNotifySelectionFlagsChanged(vlist *list, vlistSelection *selection) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_NOTIFY_SELECTION_FLAGS_CHANGED)(list, selection);
}
void vlistNotifyStorageChanged(vlist *list) { announce(list, vlistSLOT_NOTIFY_STORAGE_CHANGED); }
void vlistNotifyCountChanged(vlist *list, int32_t oldCount, int32_t newCount, int which) {
  announce(list, vlistSLOT_NOTIFY_COUNT_CHANGED, oldCount, newCount, which);
}
void vlistNotifyOrientationChanged(vlist *list, int byColumn) {
  announce(list, vlistSLOT_NOTIFY_ORIENTATION_CHANGED, byColumn);
}
void vlistNotifySort(vlist *list, int phase) { announce(list, vlistSLOT_NOTIFY_SORT, phase); }

vclass *vlistGetObserverClass(void) {
  // Each notification slot gets an empty function, so an observer class overrides just the events
  // it cares about. deliver calls the slots without a null test, so a new notification needs its
  // empty default here too.
  return vclassBuildOnce(
      &observerClass, vobjectGetClass, vlistObserverRECORD_SIZE, sizeof(vlistObserver), "vlistObserver",
      vclassSlot(vinstanceSLOT_INIT, observerInit), vclassSlot(vobjectSLOT_COPY, observerCopy),
      vclassSlot(vobjectSLOT_COPY_INIT, _vlistCopyInit),
      vclassSlot(vlistObserverSLOT_CELL_CHANGED, [](vlistObserver *, int32_t, int32_t) {}),
      vclassSlot(vlistObserverSLOT_INSERTED, [](vlistObserver *, int32_t, int32_t, int) {}),
      vclassSlot(vlistObserverSLOT_DELETED, [](vlistObserver *, int32_t, int32_t, int) {}),
      vclassSlot(vlistObserverSLOT_EXCHANGED, [](vlistObserver *, int32_t, int32_t, int32_t, int) {}),
      vclassSlot(vlistObserverSLOT_MOVED, [](vlistObserver *, int32_t, int32_t, int32_t, int) {}),
      vclassSlot(vlistObserverSLOT_SELECTION_CHANGED, [](vlistObserver *, vlistSelection *, int) {}),
      vclassSlot(vlistObserverSLOT_SELECT_METHOD_CHANGED, [](vlistObserver *, vlistSelection *, int) {}),
      vclassSlot(vlistObserverSLOT_SELECTION_FLAGS_CHANGED, [](vlistObserver *, vlistSelection *) {}),
      vclassSlot(vlistObserverSLOT_STORAGE_CHANGED, [](vlistObserver *) {}),
      vclassSlot(vlistObserverSLOT_COUNT_CHANGED, [](vlistObserver *, int32_t, int32_t, int) {}),
      vclassSlot(vlistObserverSLOT_ORIENTATION_CHANGED, [](vlistObserver *, int) {}),
      vclassSlot(vlistObserverSLOT_LIST_DESTROYED, [](vlistObserver *) {}),
      vclassSlot(vlistObserverSLOT_SORT, [](vlistObserver *, int) {}),
      vclassSlot(vlistObserverSLOT_INSERTED_ONE, [](vlistObserver *, int32_t, int) {}),
      vclassSlot(vlistObserverSLOT_DELETED_ONE, [](vlistObserver *, int32_t, int) {}),
      vclassSlot(vlistObserverSLOT_EXCHANGED_ONE, [](vlistObserver *, int32_t, int32_t, int) {}),
      vclassSlot(vlistObserverSLOT_MOVED_ONE, [](vlistObserver *, int32_t, int32_t, int) {}));
}

void vlistAddObserver(vlist *list, vlistObserver *observer) {
  int16_t slot = -1;
  for (int16_t i = static_cast<int16_t>(list->observerTableSize - 1); i > 0; --i)
    if (!list->observers[i]) {
      slot = i;
      break;
    }
  if (slot < 0)
    slot = _vlistAppendSlot(list->observers, list->observerTableSize, "too many list observers", "vlistAddObserver");
  list->observers[slot] = observer;
  // An observer remembers one list, the last it was added to.
  observer->list = list;
}

void vlistRemoveObserver(vlist *list, vlistObserver *observer) {
  for (int16_t i = 0; i < list->observerTableSize; ++i) {
    if (list->observers[i] != observer) continue;
    // The slot is emptied and the table not closed up, so a delivery in progress finds the other
    // observers at the positions it copied and skips this one.
    list->observers[i] = nullptr;
    observer->list = nullptr;
    // Removing an owned observer also destroys it, so the caller must not use it afterwards. The
    // back pointer is cleared before that.
    if (observer->flags & vlistObserverFLAG_OWNED) vinstanceDestroy(&observer->object.instance);
    return;
  }
  _vexGenerate(&vexArgClass, vexSetMessage, "the observer is not registered with the list", vexSetProcedureName,
               "vlistRemoveObserver", vexEND);
}
