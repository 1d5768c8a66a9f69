// String lists: lists whose cells are zero-terminated strings. A string set
// from a literal or an interned name is stored as it is and never freed;
// any other text is copied into a counted string the list owns and frees
// (when the cell is overwritten, deleted, cut off by a count change, or
// with the list). The owned cells are kept as a selection of the list,
// edited without announcements. Giving the list a store of the caller's
// frees the strings it owned: no cell of such a store is the list's.
//
// Stored form: "ListStorage" is an array of rows x columns strings, the cell
// (row, column) at element row + column x rows whatever the order; a cell
// without a string is stored as one zero character and loads back as an
// empty owned string. Loading refuses an array of any other length or of
// other elements (Arg/Range naming "ListStorage").
#pragma once

#include "runtime/vscribe.h"
#include "view/list/vlist.h"

typedef struct vliststr {
  vlist list;
  vlistSelection *ownedCells;
} vliststr;

typedef void (*vliststrSetCellStringFunc)(vliststr *list, int32_t row, int32_t column, vscribe *scribe);
typedef vscribe *(*vliststrGetCellStringFunc)(vliststr *list, int32_t row, int32_t column);

inline constexpr vclassSlotId<55, vliststrSetCellStringFunc> vliststrSLOT_SET_CELL_STRING{};
inline constexpr vclassSlotId<56, vliststrGetCellStringFunc> vliststrSLOT_GET_CELL_STRING{};
inline constexpr int vliststrRECORD_SIZE = vclassRecordSizeFor(56);

// The class "vliststr", built on first use.
vclass *vliststrGetClass(void);
// A new empty string list.
vliststr *vliststrCreate(void);

// Consumes the scribe, on failure too.
inline void vliststrSetCellString(vliststr *list, int32_t row, int32_t column, vscribe *scribe) {
  vclassGetSlot(list->list.object.instance.isa, vliststrSLOT_SET_CELL_STRING)(list, row, column, scribe);
}
// A scribe over the cell's text: an empty one for a cell without a string,
// a plain string scribe for an owned cell (setting it elsewhere copies it),
// a literal one otherwise (setting it elsewhere shares it).
inline vscribe *vliststrGetCellString(vliststr *list, int32_t row, int32_t column) {
  return vclassGetSlot(list->list.object.instance.isa, vliststrSLOT_GET_CELL_STRING)(list, row, column);
}
// Whether the list owns the cell's string.
int vliststrOwnsCell(vliststr *list, int32_t row, int32_t column);
