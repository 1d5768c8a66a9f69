// List models: a grid of rows x columns of cells, each holding one opaque
// word the list never interprets or frees, with selections that follow
// every change, observers told of each change in a fixed order, prefix find
// and a stable sort, and a stored form.
//
// Every operation takes the list first and runs through the list's class
// record, so a subclass's replacement is always the one that runs. The
// argument `which` is 2 for columns; any other value means rows (callers
// pass 1).
//
// Arguments are checked: negative indices or counts, reading a cell outside
// the grid, deleting past the end, overlapping exchange blocks and an index
// plus a count past 2^31 - 1 raise Arg/Range and change nothing.
//
// Announcements: while the list's deferral count is positive, the change
// notifications (slots 35-47) and the selections' following of changes are
// withheld; the list raises it itself around the inner steps of an insertion
// and while a selection's method is imposed again. Observers are called by
// slot index, the table re-read at each step: one removed during a delivery
// is skipped, one added hears the next change.
#pragma once

#include <cstdint>

#include "resource/objects/vobject.h"
#include "runtime/vrect.h"

typedef struct vlist vlist;
typedef struct vlistObserver vlistObserver;
typedef struct vlistSelection vlistSelection;
typedef struct vlistCellGroup vlistCellGroup;

// ---- the cell store ---------------------------------------------------------------

// One level of the two-level cell store: the top record's entries are
// pointers to groups, a group's entries are cells. Column-major lists keep
// one group per column (its entries are the rows), row-major lists one
// group per row.
struct vlistCellGroup {
  vword *entries;
  int32_t count;
  int32_t capacity;
};

// ---- the list -------------------------------------------------------------------------

enum : uint16_t {
  vlistFLAG_EXTERNAL = 0x1,      // the store is the caller's; never freed or resized
  vlistFLAG_ROW_MAJOR = 0x2,
  vlistFLAG_COLUMN_MAJOR = 0x4,
};

enum : int { vlistROWS = 1, vlistCOLUMNS = 2 };

typedef void (*vlistSetCellFunc)(vlist *list, int32_t row, int32_t column, vword value);
typedef vword (*vlistGetCellFunc)(vlist *list, int32_t row, int32_t column);
typedef const char *(*vlistCellTextFunc)(vlist *list, int32_t row, int32_t column);

struct vlist {
  vobject object;
  vlistCellGroup *cells;  // or null
  int32_t rows;
  int32_t columns;
  vlistSetCellFunc setCell;
  vlistGetCellFunc getCell;
  vlistCellTextFunc cellText;  // or null
  vlistSelection **selections;
  vlistObserver **observers;
  vword userData;
  int16_t selectionTableSize;
  int16_t liveSelections;
  uint16_t flags;
  int16_t deferral;
  int16_t observerTableSize;
};

// Compare functions of the sorts: negative, 0 or positive.
typedef int (*vlistCompareValuesFunc)(vword a, vword b);
typedef int (*vlistCompareTextsFunc)(const char *a, const char *b);

typedef vresource (*vlistCreateCellStorageFunc)(vlist *list, vresource storage);
typedef vresource (*vlistGetGroupFunc)(vlist *list, vresource storage, int32_t group);
typedef void (*vlistCellResourceFunc)(vlist *list, int32_t row, int32_t column, vresource group);
typedef void (*vlistSetCellValueFunc)(vlist *list, int32_t row, int32_t column, vword value);
typedef void (*vlistRangeFunc)(vlist *list, int32_t index, int32_t count, int which);
typedef void (*vlistTwoBlockFunc)(vlist *list, int32_t first, int32_t second, int32_t count, int which);
typedef void (*vlistSetCountFunc)(vlist *list, int32_t count, int which);
typedef vword (*vlistGetCellValueFunc)(vlist *list, int32_t row, int32_t column);
typedef int (*vlistFindStringFunc)(vlist *list, const char *text, int32_t *row, int32_t *column, int32_t startRow,
                                   int32_t startColumn, int flags);
typedef const char *(*vlistGetCellTextFunc)(vlist *list, int32_t row, int32_t column);
typedef void (*vlistSortByValueFunc)(vlist *list, int which, int32_t key, vlistCompareValuesFunc compare);
typedef void (*vlistSortByTextFunc)(vlist *list, int which, int32_t key, vlistCompareTextsFunc compare);
typedef void (*vlistNotifyCellFunc)(vlist *list, int32_t row, int32_t column);
typedef void (*vlistNotifyRangeFunc)(vlist *list, int32_t index, int32_t count, int which);
typedef void (*vlistNotifyTwoBlockFunc)(vlist *list, int32_t first, int32_t second, int32_t count, int which);
typedef void (*vlistNotifySelectionFunc)(vlist *list, vlistSelection *selection, int phase);
typedef void (*vlistNotifySelectMethodFunc)(vlist *list, vlistSelection *selection, int method);
typedef void (*vlistNotifySelectionFlagsFunc)(vlist *list, vlistSelection *selection);
typedef void (*vlistNotifyFunc)(vlist *list);
typedef void (*vlistNotifyCountFunc)(vlist *list, int32_t oldCount, int32_t newCount, int which);
typedef void (*vlistNotifyOrientationFunc)(vlist *list, int columnMajor);
typedef void (*vlistNotifySortFunc)(vlist *list, int phase);
typedef void (*vlistSetUserDataFunc)(vlist *list, vword data);
typedef void (*vlistSetStorageFunc)(vlist *list, vlistCellGroup *store);
typedef void (*vlistSetOrientationFunc)(vlist *list, int columnMajor);
typedef void (*vlistOneFunc)(vlist *list, int32_t index, int which);
typedef void (*vlistTwoFunc)(vlist *list, int32_t first, int32_t second, int which);

inline constexpr vclassSlotId<19, vlistCreateCellStorageFunc> vlistSLOT_CREATE_CELL_STORAGE{};
inline constexpr vclassSlotId<20, vlistGetGroupFunc> vlistSLOT_GET_STORE_GROUP{};
inline constexpr vclassSlotId<21, vlistGetGroupFunc> vlistSLOT_GET_LOAD_GROUP{};
inline constexpr vclassSlotId<22, vlistCellResourceFunc> vlistSLOT_STORE_CELL{};
inline constexpr vclassSlotId<23, vlistCellResourceFunc> vlistSLOT_LOAD_CELL{};
inline constexpr vclassSlotId<24, vlistSetCellValueFunc> vlistSLOT_SET_CELL_VALUE{};
inline constexpr vclassSlotId<25, vlistRangeFunc> vlistSLOT_INSERT{};
inline constexpr vclassSlotId<26, vlistRangeFunc> vlistSLOT_DELETE{};
inline constexpr vclassSlotId<27, vlistTwoBlockFunc> vlistSLOT_EXCHANGE{};
inline constexpr vclassSlotId<28, vlistTwoBlockFunc> vlistSLOT_MOVE{};
inline constexpr vclassSlotId<29, vlistSetCountFunc> vlistSLOT_SET_COUNT{};
inline constexpr vclassSlotId<30, vlistGetCellValueFunc> vlistSLOT_GET_CELL_VALUE{};
inline constexpr vclassSlotId<31, vlistFindStringFunc> vlistSLOT_FIND_STRING{};
inline constexpr vclassSlotId<32, vlistGetCellTextFunc> vlistSLOT_GET_CELL_TEXT{};
inline constexpr vclassSlotId<33, vlistSortByValueFunc> vlistSLOT_SORT_BY_VALUE{};
inline constexpr vclassSlotId<34, vlistSortByTextFunc> vlistSLOT_SORT_BY_TEXT{};
inline constexpr vclassSlotId<35, vlistNotifyCellFunc> vlistSLOT_NOTIFY_CELL_CHANGED{};
inline constexpr vclassSlotId<36, vlistNotifyRangeFunc> vlistSLOT_NOTIFY_INSERTED{};
inline constexpr vclassSlotId<37, vlistNotifyRangeFunc> vlistSLOT_NOTIFY_DELETED{};
inline constexpr vclassSlotId<38, vlistNotifyTwoBlockFunc> vlistSLOT_NOTIFY_EXCHANGED{};
inline constexpr vclassSlotId<39, vlistNotifyTwoBlockFunc> vlistSLOT_NOTIFY_MOVED{};
inline constexpr vclassSlotId<40, vlistNotifySelectionFunc> vlistSLOT_NOTIFY_SELECTION_CHANGED{};
inline constexpr vclassSlotId<41, vlistNotifySelectMethodFunc> vlistSLOT_NOTIFY_SELECT_METHOD_CHANGED{};
inline constexpr vclassSlotId<42, vlistNotifySelectionFlagsFunc> vlistSLOT_NOTIFY_SELECTION_FLAGS_CHANGED{};
inline constexpr vclassSlotId<43, vlistNotifyFunc> vlistSLOT_NOTIFY_STORAGE_CHANGED{};
inline constexpr vclassSlotId<44, vlistNotifyCountFunc> vlistSLOT_NOTIFY_COUNT_CHANGED{};
inline constexpr vclassSlotId<45, vlistNotifyOrientationFunc> vlistSLOT_NOTIFY_ORIENTATION_CHANGED{};
inline constexpr vclassSlotId<46, vlistNotifyFunc> vlistSLOT_NOTIFY_DESTROYED{};
inline constexpr vclassSlotId<47, vlistNotifySortFunc> vlistSLOT_NOTIFY_SORT{};
inline constexpr vclassSlotId<48, vlistSetUserDataFunc> vlistSLOT_SET_USER_DATA{};
inline constexpr vclassSlotId<49, vlistSetStorageFunc> vlistSLOT_SET_STORAGE{};
inline constexpr vclassSlotId<50, vlistSetOrientationFunc> vlistSLOT_SET_ORIENTATION{};
inline constexpr vclassSlotId<51, vlistOneFunc> vlistSLOT_INSERT_ONE{};
inline constexpr vclassSlotId<52, vlistOneFunc> vlistSLOT_DELETE_ONE{};
inline constexpr vclassSlotId<53, vlistTwoFunc> vlistSLOT_EXCHANGE_ONE{};
inline constexpr vclassSlotId<54, vlistTwoFunc> vlistSLOT_MOVE_ONE{};

inline constexpr int vlistRECORD_SIZE = vclassRecordSizeFor(54);

// The class "vlist", built on first use with its sibling copy "vlist data"
// (so objects stored under either name load as lists).
vclass *vlistGetClass(void);
// A new empty list of the class (vlistGetClass() when null).
vlist *vlistCreate(vclass *cls);
void vlistDestroy(vlist *list);

inline vclass *_vlistClassOf(const vlist *list) { return list->object.instance.isa; }

inline void vlistSetCellValue(vlist *list, int32_t row, int32_t column, vword value) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_SET_CELL_VALUE)(list, row, column, value);
}
// Arg/Range outside the grid.
inline vword vlistGetCellValue(vlist *list, int32_t row, int32_t column) {
  return vclassGetSlot(_vlistClassOf(list), vlistSLOT_GET_CELL_VALUE)(list, row, column);
}
inline void vlistInsert(vlist *list, int32_t index, int32_t count, int which) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_INSERT)(list, index, count, which);
}
inline void vlistDelete(vlist *list, int32_t index, int32_t count, int which) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_DELETE)(list, index, count, which);
}
inline void vlistExchange(vlist *list, int32_t first, int32_t second, int32_t count, int which) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_EXCHANGE)(list, first, second, count, which);
}
inline void vlistMove(vlist *list, int32_t from, int32_t to, int32_t count, int which) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_MOVE)(list, from, to, count, which);
}
inline void vlistSetCount(vlist *list, int32_t count, int which) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_SET_COUNT)(list, count, which);
}
inline int32_t vlistGetRowCount(const vlist *list) { return list->rows; }
inline int32_t vlistGetColumnCount(const vlist *list) { return list->columns; }
inline int vlistIsColumnMajor(const vlist *list) { return (list->flags & vlistFLAG_ROW_MAJOR) == 0; }
inline int vlistFindString(vlist *list, const char *text, int32_t *row, int32_t *column, int32_t startRow,
                           int32_t startColumn, int flags) {
  return vclassGetSlot(_vlistClassOf(list), vlistSLOT_FIND_STRING)(list, text, row, column, startRow, startColumn,
                                                                   flags);
}
inline const char *vlistGetCellText(vlist *list, int32_t row, int32_t column) {
  return vclassGetSlot(_vlistClassOf(list), vlistSLOT_GET_CELL_TEXT)(list, row, column);
}
inline void vlistSortByValue(vlist *list, int which, int32_t key, vlistCompareValuesFunc compare) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_SORT_BY_VALUE)(list, which, key, compare);
}
inline void vlistSortByText(vlist *list, int which, int32_t key, vlistCompareTextsFunc compare) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_SORT_BY_TEXT)(list, which, key, compare);
}
inline void vlistSetUserData(vlist *list, vword data) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_SET_USER_DATA)(list, data);
}
inline vword vlistGetUserData(const vlist *list) { return list->userData; }
inline void vlistSetStorage(vlist *list, vlistCellGroup *store) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_SET_STORAGE)(list, store);
}
inline void vlistSetOrientation(vlist *list, int columnMajor) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_SET_ORIENTATION)(list, columnMajor);
}
inline void vlistInsertOne(vlist *list, int32_t index, int which) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_INSERT_ONE)(list, index, which);
}
inline void vlistDeleteOne(vlist *list, int32_t index, int which) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_DELETE_ONE)(list, index, which);
}
inline void vlistExchangeOne(vlist *list, int32_t first, int32_t second, int which) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_EXCHANGE_ONE)(list, first, second, which);
}
inline void vlistMoveOne(vlist *list, int32_t from, int32_t to, int which) {
  vclassGetSlot(_vlistClassOf(list), vlistSLOT_MOVE_ONE)(list, from, to, which);
}
// Sets the cell-text function (null: cells have no text).
void vlistSetCellTextFunction(vlist *list, vlistCellTextFunc function);

// The notification operations, each subject to the deferral count as the
// top of this file says (the select-method and selection-flag announcements
// are always made).
void vlistNotifyCellChanged(vlist *list, int32_t row, int32_t column);
void vlistNotifyInserted(vlist *list, int32_t index, int32_t count, int which);
void vlistNotifyDeleted(vlist *list, int32_t index, int32_t count, int which);
void vlistNotifyExchanged(vlist *list, int32_t first, int32_t second, int32_t count, int which);
void vlistNotifyMoved(vlist *list, int32_t from, int32_t to, int32_t count, int which);
void vlistNotifySelectionChanged(vlist *list, vlistSelection *selection, int phase);
void vlistNotifySelectMethodChanged(vlist *list, vlistSelection *selection, int method);
void vlistNotifySelectionFlagsChanged(vlist *list, vlistSelection *selection);
void vlistNotifyStorageChanged(vlist *list);
void vlistNotifyCountChanged(vlist *list, int32_t oldCount, int32_t newCount, int which);
void vlistNotifyOrientationChanged(vlist *list, int columnMajor);
void vlistNotifySort(vlist *list, int phase);

// ---- observers ------------------------------------------------------------------------

enum : uint32_t { vlistObserverFLAG_OWNED = 0x1 };

struct vlistObserver {
  vobject object;
  void *owner;
  uint32_t flags;
  vlist *list;
};

typedef void (*vlistObserverCellFunc)(vlistObserver *observer, int32_t row, int32_t column);
typedef void (*vlistObserverRangeFunc)(vlistObserver *observer, int32_t index, int32_t count, int which);
typedef void (*vlistObserverTwoBlockFunc)(vlistObserver *observer, int32_t first, int32_t second, int32_t count,
                                          int which);
typedef void (*vlistObserverSelectionFunc)(vlistObserver *observer, vlistSelection *selection, int phase);
typedef void (*vlistObserverSelectMethodFunc)(vlistObserver *observer, vlistSelection *selection, int method);
typedef void (*vlistObserverSelectionFlagsFunc)(vlistObserver *observer, vlistSelection *selection);
typedef void (*vlistObserverFunc)(vlistObserver *observer);
typedef void (*vlistObserverCountFunc)(vlistObserver *observer, int32_t oldCount, int32_t newCount, int which);
typedef void (*vlistObserverIntFunc)(vlistObserver *observer, int value);
typedef void (*vlistObserverOneFunc)(vlistObserver *observer, int32_t index, int which);
typedef void (*vlistObserverTwoFunc)(vlistObserver *observer, int32_t first, int32_t second, int which);

inline constexpr vclassSlotId<19, vlistObserverCellFunc> vlistObserverSLOT_CELL_CHANGED{};
inline constexpr vclassSlotId<20, vlistObserverRangeFunc> vlistObserverSLOT_INSERTED{};
inline constexpr vclassSlotId<21, vlistObserverRangeFunc> vlistObserverSLOT_DELETED{};
inline constexpr vclassSlotId<22, vlistObserverTwoBlockFunc> vlistObserverSLOT_EXCHANGED{};
inline constexpr vclassSlotId<23, vlistObserverTwoBlockFunc> vlistObserverSLOT_MOVED{};
inline constexpr vclassSlotId<24, vlistObserverSelectionFunc> vlistObserverSLOT_SELECTION_CHANGED{};
inline constexpr vclassSlotId<25, vlistObserverSelectMethodFunc> vlistObserverSLOT_SELECT_METHOD_CHANGED{};
inline constexpr vclassSlotId<26, vlistObserverSelectionFlagsFunc> vlistObserverSLOT_SELECTION_FLAGS_CHANGED{};
inline constexpr vclassSlotId<27, vlistObserverFunc> vlistObserverSLOT_STORAGE_CHANGED{};
inline constexpr vclassSlotId<28, vlistObserverCountFunc> vlistObserverSLOT_COUNT_CHANGED{};
inline constexpr vclassSlotId<29, vlistObserverIntFunc> vlistObserverSLOT_ORIENTATION_CHANGED{};
inline constexpr vclassSlotId<30, vlistObserverFunc> vlistObserverSLOT_LIST_DESTROYED{};
inline constexpr vclassSlotId<31, vlistObserverIntFunc> vlistObserverSLOT_SORT{};
inline constexpr vclassSlotId<32, vlistObserverOneFunc> vlistObserverSLOT_INSERTED_ONE{};
inline constexpr vclassSlotId<33, vlistObserverOneFunc> vlistObserverSLOT_DELETED_ONE{};
inline constexpr vclassSlotId<34, vlistObserverTwoFunc> vlistObserverSLOT_EXCHANGED_ONE{};
inline constexpr vclassSlotId<35, vlistObserverTwoFunc> vlistObserverSLOT_MOVED_ONE{};

inline constexpr int vlistObserverRECORD_SIZE = vclassRecordSizeFor(35);

// The class "vlistObserver" (every operation does nothing).
vclass *vlistGetObserverClass(void);
// Into the highest-numbered empty slot above 0, else a new slot at the end.
void vlistAddObserver(vlist *list, vlistObserver *observer);
// Empties the observer's slot (the table never shrinks) and destroys the
// observer when the list owns it. Arg when it is not registered here.
void vlistRemoveObserver(vlist *list, vlistObserver *observer);

// ---- a sort's new order at once ------------------------------------------------------
//
// A sort announces each exchange and move it makes to the observers, and
// every selection follows each of them. An observer class whose handling
// of a sort's exchanges, moves and selection changes comes down to
// following the sort's final order registers here a function that takes
// that order in one call (and one that answers whether an observer can,
// as it stands, take an order of count entries along which). A sort of a list whose observers are all of such classes
// and accept it, and whose selections a reordering at once leaves as the
// steps would, then announces its start, reorders the cells, gives each
// observer the order, moves each selection once (each with its phase 0
// and phase 1 announcements) and announces its end. Registering a class
// again replaces its functions.
//
// The order: entry i of the sorted rows (columns) is the one that was at
// order[i] before the sort; count entries.
typedef int (*vlistObserverAcceptsOrderFunc)(vlistObserver *observer, int32_t count, int which);
typedef void (*vlistObserverTakeOrderFunc)(vlistObserver *observer, const int32_t *order, int32_t count, int which);
void _vlistRegisterOrderTaker(vclass *observerClass, vlistObserverAcceptsOrderFunc accepts,
                              vlistObserverTakeOrderFunc take);

// ---- selections -----------------------------------------------------------------------

enum : int16_t {
  vlistFREE_SELECTION = 1,
  vlistONE_ONLY_SELECTION = 2,
  vlistRECTANGULAR_SELECTION = 3,
  vlistNO_SELECTION = 4,
};

enum : uint16_t {
  vlistSelectionWHOLE_ROWS = 0x1,
  vlistSelectionWHOLE_COLUMNS = 0x2,
  vlistSelectionAT_LEAST_ONE = 0x8,
  _vlistSelectionPENDING = 0x10,
};

// A set of cells as non-overlapping rectangles (x = first column, y = first
// row, width columns, height rows), kept sorted by row, then column.
struct vlistSelection {
  int16_t tableIndex;
  int16_t method;
  uint16_t flags;
  vrectFixed *rects;
  int32_t count;
  vlist *list;
};

enum : uint16_t { vlistIterateRECTANGLES = 0x1 };

// A caller-owned walk over a selection's cells, or, with mode
// vlistIterateRECTANGLES (set after vlistBeginSelectionIteration, which
// clears it and reports the first rectangle), its rectangles.
typedef struct vlistSelectionIterator {
  vrectFixed *rects;  // a private copy, or null
  uint16_t mode;
  int32_t count;
  int32_t index;
  int32_t column;
  int32_t row;
  int32_t reportedRow;
  int32_t reportedColumn;
  vlist *list;
} vlistSelectionIterator;

vlistSelection *vlistCreateSelection(vlist *list);
void vlistDestroySelection(vlist *list, vlistSelection *selection);
void vlistCopySelection(vlist *list, vlistSelection *source, vlistSelection *target);
vlistSelection *vlistCloneSelection(vlist *list, vlistSelection *selection);
void vlistSetSelectMethod(vlist *list, vlistSelection *selection, int method);
void vlistSetSelectionAtLeastOne(vlist *list, vlistSelection *selection, int on);
void vlistSetSelectionWholeRows(vlist *list, vlistSelection *selection, int on);
void vlistSetSelectionWholeColumns(vlist *list, vlistSelection *selection, int on);
void vlistSelectRange(vlist *list, vlistSelection *selection, int32_t row, int32_t column, int32_t rows,
                      int32_t columns);
void vlistUnselectRange(vlist *list, vlistSelection *selection, int32_t row, int32_t column, int32_t rows,
                        int32_t columns);
int vlistIsCellSelected(vlist *list, vlistSelection *selection, int32_t row, int32_t column);
int64_t vlistCountSelected(vlist *list, vlistSelection *selection);
// (-1, -1) when empty.
void vlistGetFirstSelected(vlist *list, vlistSelection *selection, int32_t *row, int32_t *column);
void vlistBeginSelectionIteration(vlist *list, vlistSelectionIterator *iterator, vlistSelection *selection);
int vlistNextSelectedCell(vlistSelectionIterator *iterator);
void vlistEndSelectionIteration(vlistSelectionIterator *iterator);
vlistSelection *vlistIntersectSelections(vlist *list, vlistSelection *a, vlistSelection *b);
vlistSelection *vlistXorSelections(vlist *list, vlistSelection *a, vlistSelection *b);
