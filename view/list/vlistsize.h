// List geometry: the row heights and column widths a list view lays out
// with. Each dimension is either uniform (one size every row or column
// shares) or a table of cumulative offsets (entry i is the start of row i,
// the last entry the total). Sizes follow the list's insertions, deletions,
// moves and exchanges; rows and columns asked about beyond the known counts
// are added with the default size.
//
// The default size of a dimension: the one set, else the fixed size (which
// then becomes the default), else Module "Cannot determine default height."
// ("... width."). Positions are computed in 64 bits: a cell rectangle, a
// total or a table whose offsets would pass 2^31 - 1 raises Arg/Range, and
// so do negative sizes and indices (other than the all-rows marker -1 and
// the all-columns marker -2). Rectangles are integers in a vrectFixed.
//
// Hits: vlistsizeFindCell measures dx from the left edge of the start
// column and dy from the top edge of the start row, the topmost pixel line
// of a row at dy = 1 and the leftmost pixel of a column at dx = 0, in both
// modes alike.
#pragma once

#include <cstdint>

#include "resource/objects/vobject.h"
#include "runtime/vrect.h"

enum : uint16_t {
  vlistsizeHEIGHTS_UNIFORM = 0x2,
  vlistsizeWIDTHS_UNIFORM = 0x4,
};

enum : int32_t { vlistsizeALL_ROWS = -1, vlistsizeALL_COLUMNS = -2 };

typedef struct vlistsize {
  vobject object;
  int32_t rows;
  int32_t columns;
  int32_t fixedWidth;   // -1 unset
  int32_t fixedHeight;  // -1 unset
  int32_t *widthTable;  // columns + 1 offsets, or null
  int32_t *heightTable;
  int32_t widthTableLength;
  int32_t heightTableLength;
  int32_t defaultWidth;   // -1 unset
  int32_t defaultHeight;  // -1 unset
  uint16_t flags;
} vlistsize;

typedef void (*vlistsizeSetSizeFunc)(vlistsize *size, int32_t index, int32_t value);
typedef int32_t (*vlistsizeGetSizeFunc)(vlistsize *size, int32_t index);
typedef void (*vlistsizeSetDefaultFunc)(vlistsize *size, int32_t value);
typedef void (*vlistsizeGetCellRectFunc)(vlistsize *size, int32_t row, int32_t column, vrectFixed *rect);
typedef void (*vlistsizeOneFunc)(vlistsize *size, int32_t index, int which);
typedef int32_t (*vlistsizeDeleteOneFunc)(vlistsize *size, int32_t index, int which);
typedef void (*vlistsizeTwoFunc)(vlistsize *size, int32_t first, int32_t second, int which);
typedef void (*vlistsizeRangeFunc)(vlistsize *size, int32_t index, int32_t count, int which);
typedef void (*vlistsizeTwoBlockFunc)(vlistsize *size, int32_t first, int32_t second, int32_t count, int which);
typedef void (*vlistsizeFindCellFunc)(vlistsize *size, int32_t startRow, int32_t startColumn, int32_t dx, int32_t dy,
                                      int32_t *row, int32_t *column);
typedef void (*vlistsizeGetTotalRectFunc)(vlistsize *size, vrectFixed *rect);

inline constexpr vclassSlotId<19, vlistsizeSetSizeFunc> vlistsizeSLOT_SET_ROW_HEIGHT{};
inline constexpr vclassSlotId<20, vlistsizeSetSizeFunc> vlistsizeSLOT_SET_COLUMN_WIDTH{};
inline constexpr vclassSlotId<21, vlistsizeGetSizeFunc> vlistsizeSLOT_GET_ROW_HEIGHT{};
inline constexpr vclassSlotId<22, vlistsizeGetSizeFunc> vlistsizeSLOT_GET_COLUMN_WIDTH{};
inline constexpr vclassSlotId<23, vlistsizeSetDefaultFunc> vlistsizeSLOT_SET_DEFAULT_HEIGHT{};
inline constexpr vclassSlotId<24, vlistsizeSetDefaultFunc> vlistsizeSLOT_SET_DEFAULT_WIDTH{};
inline constexpr vclassSlotId<25, vlistsizeGetCellRectFunc> vlistsizeSLOT_GET_CELL_RECT{};
inline constexpr vclassSlotId<26, vlistsizeOneFunc> vlistsizeSLOT_INSERT_ONE{};
inline constexpr vclassSlotId<27, vlistsizeDeleteOneFunc> vlistsizeSLOT_DELETE_ONE{};
inline constexpr vclassSlotId<28, vlistsizeTwoFunc> vlistsizeSLOT_MOVE_ONE{};
inline constexpr vclassSlotId<29, vlistsizeTwoFunc> vlistsizeSLOT_EXCHANGE_ONE{};
inline constexpr vclassSlotId<30, vlistsizeRangeFunc> vlistsizeSLOT_INSERT{};
inline constexpr vclassSlotId<31, vlistsizeRangeFunc> vlistsizeSLOT_DELETE{};
inline constexpr vclassSlotId<32, vlistsizeTwoBlockFunc> vlistsizeSLOT_MOVE{};
inline constexpr vclassSlotId<33, vlistsizeTwoBlockFunc> vlistsizeSLOT_EXCHANGE{};
inline constexpr vclassSlotId<34, vlistsizeFindCellFunc> vlistsizeSLOT_FIND_CELL{};
inline constexpr vclassSlotId<35, vlistsizeGetTotalRectFunc> vlistsizeSLOT_GET_TOTAL_RECT{};

inline constexpr int vlistsizeRECORD_SIZE = vclassRecordSizeFor(35);

// The class "vlistsize", built on first use.
vclass *vlistsizeGetClass(void);
vlistsize *vlistsizeCreate(void);
void vlistsizeDestroy(vlistsize *size);

// A list's new order at once (a sort's; see view/list/vlist.h): entry i of
// entries 0 .. count - 1 of the dimension takes the size entry order[i]
// had, as the moves and exchanges making that order would leave them.
// _vlistsizeTakesOrder answers whether the geometry can take it so: its
// class keeps the base moves and exchanges, and it has no table shorter
// than the entries.
int _vlistsizeTakesOrder(vlistsize *size, int32_t count, int which);
void _vlistsizePermute(vlistsize *size, const int32_t *order, int32_t count, int which);

inline vclass *_vlistsizeClassOf(const vlistsize *size) { return size->object.instance.isa; }

inline void vlistsizeSetRowHeight(vlistsize *size, int32_t row, int32_t height) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_SET_ROW_HEIGHT)(size, row, height);
}
inline void vlistsizeSetColumnWidth(vlistsize *size, int32_t column, int32_t width) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_SET_COLUMN_WIDTH)(size, column, width);
}
inline int32_t vlistsizeGetRowHeight(vlistsize *size, int32_t row) {
  return vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_GET_ROW_HEIGHT)(size, row);
}
inline int32_t vlistsizeGetColumnWidth(vlistsize *size, int32_t column) {
  return vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_GET_COLUMN_WIDTH)(size, column);
}
inline void vlistsizeSetDefaultHeight(vlistsize *size, int32_t height) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_SET_DEFAULT_HEIGHT)(size, height);
}
inline void vlistsizeSetDefaultWidth(vlistsize *size, int32_t width) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_SET_DEFAULT_WIDTH)(size, width);
}
inline void vlistsizeGetCellRect(vlistsize *size, int32_t row, int32_t column, vrectFixed *rect) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_GET_CELL_RECT)(size, row, column, rect);
}
inline void vlistsizeInsertOne(vlistsize *size, int32_t index, int which) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_INSERT_ONE)(size, index, which);
}
inline int32_t vlistsizeDeleteOne(vlistsize *size, int32_t index, int which) {
  return vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_DELETE_ONE)(size, index, which);
}
inline void vlistsizeMoveOne(vlistsize *size, int32_t from, int32_t to, int which) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_MOVE_ONE)(size, from, to, which);
}
inline void vlistsizeExchangeOne(vlistsize *size, int32_t first, int32_t second, int which) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_EXCHANGE_ONE)(size, first, second, which);
}
inline void vlistsizeInsert(vlistsize *size, int32_t index, int32_t count, int which) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_INSERT)(size, index, count, which);
}
inline void vlistsizeDelete(vlistsize *size, int32_t index, int32_t count, int which) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_DELETE)(size, index, count, which);
}
inline void vlistsizeMove(vlistsize *size, int32_t from, int32_t to, int32_t count, int which) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_MOVE)(size, from, to, count, which);
}
inline void vlistsizeExchange(vlistsize *size, int32_t first, int32_t second, int32_t count, int which) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_EXCHANGE)(size, first, second, count, which);
}
inline void vlistsizeFindCell(vlistsize *size, int32_t startRow, int32_t startColumn, int32_t dx, int32_t dy,
                              int32_t *row, int32_t *column) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_FIND_CELL)(size, startRow, startColumn, dx, dy, row, column);
}
inline void vlistsizeGetTotalRect(vlistsize *size, vrectFixed *rect) {
  vclassGetSlot(_vlistsizeClassOf(size), vlistsizeSLOT_GET_TOTAL_RECT)(size, rect);
}
