// String lists: cells holding strings, owned or shared, stored as an array
// of strings in column order.
#include "view/list/vliststr.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/vname.h"
#include "runtime/vstr.h"
#include "view/list/vlist_int.h"

namespace {

vclass *stringClass = nullptr;
// Null until vliststrGetClass builds the class and its names callback interns the name;
// stringsCreateStorage relies on that having happened.
const vname *nameListStorage = nullptr;

// These casts hold because list is the first field of vliststr, so both share one address; a field
// put before it would break them.
vliststr *asStrings(vlist *list) { return reinterpret_cast<vliststr *>(list); }
vliststr *asStrings(vinstance *instance) { return reinterpret_cast<vliststr *>(instance); }
vlist *asList(vinstance *instance) { return reinterpret_cast<vlist *>(instance); }
vlist *asList(vobject *object) { return reinterpret_cast<vlist *>(object); }
// The overrides below reach the base behaviour through this class's slots; going through the
// instance's own class would call the override again.
vclass *superclass() { return vlistGetClass(); }

// The owned cells within the block (rows x columns from row, column), each
// reported once.
template <class Each>
void eachOwnedIn(vliststr *strings, int32_t row, int32_t column, int32_t rows, int32_t columns, Each each) {
  vlist *list = &strings->list;
  vlistSelection *owned = strings->ownedCells;
  if (!owned || owned->count == 0 || rows <= 0 || columns <= 0) return;
  // The cells are gathered before the first callback runs, so a callback may edit the selection
  // without upsetting the walk. Repeats are not removed: reporting each cell once rests on the
  // rectangles of ownedCells not overlapping.
  std::vector<std::pair<int32_t, int32_t>> cells;
  // Summed in 64 bits, since a start near the int32_t limit plus a count could overflow.
  const int64_t rowEnd = int64_t{row} + rows, columnEnd = int64_t{column} + columns;
  for (int32_t i = 0; i < owned->count; ++i) {
    const vrectFixed &r = owned->rects[i];
    // Walks the overlap of rectangle and block: a rectangle with y 2 and height 4 against a block
    // of 10 rows from row 4 gives rows 4 and 5.
    for (int64_t y = std::max<int64_t>(r.y, row); y < std::min<int64_t>(int64_t{r.y} + r.height, rowEnd); ++y)
      for (int64_t x = std::max<int64_t>(r.x, column); x < std::min<int64_t>(int64_t{r.x} + r.width, columnEnd);
           ++x)
        cells.emplace_back(static_cast<int32_t>(y), static_cast<int32_t>(x));
  }
  (void)list;
  for (auto [r, c] : cells) each(r, c);
}

// Frees the strings of the owned cells within the block.
void freeOwnedIn(vliststr *strings, int32_t row, int32_t column, int32_t rows, int32_t columns) {
  vlist *list = &strings->list;
  // Only the strings go: the cells keep their old words and stay marked, so the caller must
  // remove, replace or unmark them next, or they would be freed again.
  eachOwnedIn(strings, row, column, rows, columns, [&](int32_t r, int32_t c) {
    if (r < list->rows && c < list->columns) vstrDestroy(reinterpret_cast<vstr *>(list->getCell(list, r, c)));
  });
}

// Marks or unmarks a cell as owned, without announcements.
void markOwned(vliststr *strings, int32_t row, int32_t column, bool owned) {
  vlist *list = &strings->list;
  // stringsLoadInit starts with no selection, so the first cell marked during a load creates it
  // here.
  if (!strings->ownedCells) strings->ownedCells = vlistCreateSelection(list);
  // Must stay in scope around the selection edit below, as it is what holds the announcements
  // back.
  vlistDeferral deferral(list);
  if (owned)
    vlistSelectRange(list, strings->ownedCells, row, column, 1, 1);
  else
    vlistUnselectRange(list, strings->ownedCells, row, column, 1, 1);
}

// Ownership belongs to the position, not to the pointer: a word put into a marked cell by other
// means would count as the list's own.
bool ownsCell(vliststr *strings, int32_t row, int32_t column) {
  return strings->ownedCells && vlistIsCellSelected(&strings->list, strings->ownedCells, row, column);
}

void stringsInit(vinstance *instance) {
  vclassGetSlot(superclass(), vinstanceSLOT_INIT)(instance);
  // Null while the selection is being created, so that ownsCell answers false rather than reading
  // an unset pointer.
  asStrings(instance)->ownedCells = nullptr;
  asStrings(instance)->ownedCells = vlistCreateSelection(asList(instance));
}

void stringsDestroy(vinstance *instance) {
  vliststr *strings = asStrings(instance);
  vlist *list = &strings->list;
  // Announced first, while the cells and their strings are still there for observers to read.
  _vlistAnnounceDestroyed(list);
  // Needs both the cells and the selection that names the owned ones, so it comes before either is
  // taken down.
  freeOwnedIn(strings, 0, 0, list->rows, list->columns);
  if (strings->ownedCells) vlistDestroySelection(list, strings->ownedCells);
  strings->ownedCells = nullptr;
  vclassGetSlot(superclass(), vinstanceSLOT_DESTROY)(instance);
}

void stringsCopy(vobject *sourceObject, vobject *targetObject) {
  if (sourceObject == targetObject) return;
  vclassGetSlot(superclass(), vobjectSLOT_COPY)(sourceObject, targetObject);
  vliststr *source = asStrings(asList(sourceObject)), *target = asStrings(asList(targetObject));
  // Each string the source owns is set anew in the target, which copies it and marks the copy as
  // owned; without this both lists could free the same string. Shared strings are not visited, as
  // neither list frees them.
  eachOwnedIn(source, 0, 0, source->list.rows, source->list.columns, [&](int32_t r, int32_t c) {
    vliststrSetCellString(target, r, c, vscribeString(vlistGetCellText(&source->list, r, c)));
  });
}

void stringsLoadInit(vobject *memory, vresource resource) {
  vliststr *strings = asStrings(asList(memory));
  // Cleared before the base loads, because markOwned and ownsCell test this pointer and the memory
  // may hold anything.
  strings->ownedCells = nullptr;
  vclassGetSlot(superclass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vlist *list = &strings->list;
  // A non-null cell that loading left unmarked is taken over as owned; cells already marked by
  // stringsLoadCell are passed over.
  if (list->rows > 0)  // a count beside a zero names no cell to walk
    for (int32_t c = 0; c < list->columns; ++c)
      for (int32_t r = 0; r < list->rows; ++r)
        if (list->getCell(list, r, c) && !ownsCell(strings, r, c)) markOwned(strings, r, c, true);
  // A load that marked no cell, such as that of an empty list, has not created the selection yet.
  if (!strings->ownedCells) strings->ownedCells = vlistCreateSelection(list);
}

// The element count the stored array must have.
uint32_t cellCount(const vlist *list, const char *procedure) {
  // Multiplied in 64 bits so that excess is refused instead of wrapping: 70000 x 70000 gives
  // 4900000000, above the 4294967295 a uint32_t holds.
  const int64_t cells = int64_t{list->rows} * list->columns;
  if (cells > UINT32_MAX) _vlistRaiseRange("too many cells to store", procedure);
  return static_cast<uint32_t>(cells);
}

uint32_t elementOf(const vlist *list, int32_t row, int32_t column) {
  // With 3 rows, cell (1, 2) is element 1 + 2 x 3 = 7. The narrowing loses nothing for cells of a
  // grid that cellCount has accepted.
  return static_cast<uint32_t>(row + int64_t{column} * list->rows);
}

vresource stringsCreateStorage(vlist *list, vresource entry) {
  return vresourceCreateArray(vresourceGetParent(entry), nameListStorage, vresSTRING,
                              cellCount(list, "vliststrCreateCellStorage"));
}

// Every group shares the one array, since elementOf finds the element from row and column alone.
vresource stringsStoreGroup(vlist *, vresource storage, int32_t) { return storage; }

vresource stringsLoadGroup(vlist *list, vresource storage, int32_t group) {
  // Checked for the first group only, as every group gets the same array. An empty array passes
  // whatever its element type.
  if (group == 0) {
    const uint32_t count = vresourceGetType(storage, nullptr) == vresARRAY ? vresourceCount(storage) : UINT32_MAX;
    if (count != cellCount(list, "vliststrLoadInit") || (count > 0 && vresourceGetElementType(storage) != vresSTRING))
      _vlistRaiseRange("stored string list: \"ListStorage\" is not an array of rows x columns strings",
                       "vliststrLoadInit");
  }
  return storage;
}

void stringsStoreCell(vlist *list, int32_t row, int32_t column, vresource group) {
  const char *text = vlistGetCellText(list, row, column);
  // An empty string is stored with length 0, which keeps it apart from a missing one, stored with
  // length 1.
  if (text)
    vresourceSetElementString(group, elementOf(list, row, column), text, static_cast<uint32_t>(std::strlen(text)));
  else
    vresourceSetElementString(group, elementOf(list, row, column), "", 1);
}

void stringsLoadCell(vlist *list, int32_t row, int32_t column, vresource group) {
  // The guard frees the string if setting the cell fails, and lets go only once the cell holds it.
  // Marking comes last: stringsSetCellValue frees whatever a marked cell holds.
  vstrGuard text(vstrFromScribe(vresourceGetElementScribe(group, elementOf(list, row, column)), nullptr));
  vlistSetCellValue(list, row, column, reinterpret_cast<vword>(text.get()));
  text.release();
  markOwned(asStrings(list), row, column, true);
}

void stringsSetCellValue(vlist *list, int32_t row, int32_t column, vword value) {
  vliststr *strings = asStrings(list);
  // The old string is freed, the cell zeroed and the mark removed before the base stores the new
  // value, so no freed pointer stays in the cell meanwhile. The new value is unowned until the
  // caller marks it, as stringsSetCellString does. Negative positions skip the lookup and go
  // straight to the base.
  if (row >= 0 && column >= 0 && ownsCell(strings, row, column)) {
    vstrDestroy(reinterpret_cast<vstr *>(list->getCell(list, row, column)));
    list->setCell(list, row, column, 0);
    markOwned(strings, row, column, false);
  }
  vclassGetSlot(superclass(), vlistSLOT_SET_CELL_VALUE)(list, row, column, value);
}

void stringsDelete(vlist *list, int32_t index, int32_t count, int which) {
  const int32_t total = which == vlistCOLUMNS ? list->columns : list->rows;
  // Refused before any string is freed, so a failed deletion leaves the list as it was.
  if (index < 0 || count < 0 || int64_t{index} + count > total)
    _vlistRaiseRange("deletion outside the list", "vlistDelete");
  if (which == vlistCOLUMNS)
    freeOwnedIn(asStrings(list), 0, index, list->rows, count);
  else
    freeOwnedIn(asStrings(list), index, 0, count, list->columns);
  vclassGetSlot(superclass(), vlistSLOT_DELETE)(list, index, count, which);
}

void stringsSetCount(vlist *list, int32_t n, int which) {
  if (n < 0) _vlistRaiseRange("negative count", "vlistSetCount");
  if (which == vlistCOLUMNS) {
    // Only the part cut off is freed: going from 10 columns to 7 frees 3 columns from column 7,
    // and growing frees nothing.
    if (n < list->columns) freeOwnedIn(asStrings(list), 0, n, list->rows, list->columns - n);
  } else if (n < list->rows) {
    freeOwnedIn(asStrings(list), n, 0, list->rows - n, list->columns);
  }
  vclassGetSlot(superclass(), vlistSLOT_SET_COUNT)(list, n, which);
}

// A store of the caller's holds none of the list's strings: those the list
// owned go with the store they were in, and no cell is owned after.
void stringsSetStorage(vlist *list, vlistCellGroup *store) {
  vliststr *strings = asStrings(list);
  freeOwnedIn(strings, 0, 0, list->rows, list->columns);
  // Marks left standing would make the list free the caller's strings at the same positions later.
  if (strings->ownedCells && strings->ownedCells->count) {
    vlistDeferral deferral(list);
    vlistUnselectRange(list, strings->ownedCells, 0, 0, list->rows, list->columns);
  }
  vclassGetSlot(superclass(), vlistSLOT_SET_STORAGE)(list, store);
}

void stringsSetCellString(vliststr *strings, int32_t row, int32_t column, vscribe *scribe) {
  // Holds the scribe so that it is consumed even when a later step raises.
  vscribeGuard held(scribe);
  vlist *list = &strings->list;
  // Literal and interned text is stored by pointer and left unmarked; stringsSetCellValue has
  // already dropped any earlier mark on the cell.
  if (scribe && (scribe->flags & (vscribeFLAG_LITERAL | vscribeFLAG_NAME))) {
    void *shared = vscribeTakeData(held.release());
    vlistSetCellValue(list, row, column, reinterpret_cast<vword>(shared));
    return;
  }
  // Copied before the cell's old string is freed, so a scribe over the cell's own text can be set
  // back into it.
  vstrGuard text(vstrFromScribe(held.release(), nullptr));
  vlistSetCellValue(list, row, column, reinterpret_cast<vword>(text.get()));
  text.release();
  markOwned(strings, row, column, true);
}

vscribe *stringsGetCellString(vliststr *strings, int32_t row, int32_t column) {
  const char *text = vlistGetCellText(&strings->list, row, column);
  if (!text) return vscribeLiteral("");
  // An owned string dies when its cell changes, so it must not be handed out as a literal that
  // another cell would share.
  return ownsCell(strings, row, column) ? vscribeString(text) : vscribeLiteral(text);
}

}  // namespace

vclass *vliststrGetClass(void) {
  auto names = [](vclass *) { nameListStorage = vnameInternLiteral("ListStorage"); };
  return vclassBuildOnce(
      &stringClass, vlistGetClass, vliststrRECORD_SIZE, sizeof(vliststr), "vliststr", names,
      vclassSlot(vinstanceSLOT_INIT, stringsInit), vclassSlot(vinstanceSLOT_DESTROY, stringsDestroy),
      vclassSlot(vobjectSLOT_COPY, stringsCopy), vclassSlot(vobjectSLOT_LOAD_INIT, stringsLoadInit),
      vclassSlot(vlistSLOT_CREATE_CELL_STORAGE, stringsCreateStorage),
      vclassSlot(vlistSLOT_GET_STORE_GROUP, stringsStoreGroup), vclassSlot(vlistSLOT_GET_LOAD_GROUP, stringsLoadGroup),
      vclassSlot(vlistSLOT_STORE_CELL, stringsStoreCell), vclassSlot(vlistSLOT_LOAD_CELL, stringsLoadCell),
      vclassSlot(vlistSLOT_SET_CELL_VALUE, stringsSetCellValue), vclassSlot(vlistSLOT_DELETE, stringsDelete),
      vclassSlot(vlistSLOT_SET_COUNT, stringsSetCount), vclassSlot(vlistSLOT_SET_STORAGE, stringsSetStorage), vclassSlot(vliststrSLOT_SET_CELL_STRING, stringsSetCellString),
      vclassSlot(vliststrSLOT_GET_CELL_STRING, stringsGetCellString));
}

vliststr *vliststrCreate(void) { return reinterpret_cast<vliststr *>(vinstanceCreate(vliststrGetClass())); }

int vliststrOwnsCell(vliststr *list, int32_t row, int32_t column) { return ownsCell(list, row, column) ? 1 : 0; }
