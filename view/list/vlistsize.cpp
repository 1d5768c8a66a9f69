// List geometry: uniform sizes or tables of cumulative offsets per
// dimension, following insertions, deletions, moves and exchanges, with
// cell rectangles, hits and totals computed in 64 bits.
#include "view/list/vlistsize.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "view/list/vlist.h"
#include "view/list/vlist_int.h"

namespace {

// Null until vlistsizeGetClass first runs; vclassBuildOnce is handed its address there.
vclass *sizeClass = nullptr;

// Interned resource keys, shared by the load and store code. They are assigned in the lambda that
// vlistsizeGetClass passes to vclassBuildOnce, so loading and storing rely on the class having
// been built.
const vname *nameRowCount, *nameColumnCount, *nameDefaultWidth, *nameDefaultHeight, *nameFixedWidth,
    *nameIsFixedWidth, *nameWidthTable, *nameFixedHeight, *nameIsFixedHeight, *nameHeightTable;

// The cast relies on the vobject being the first member of vlistsize, so new fields must go after
// it.
vlistsize *asSize(vinstance *instance) { return reinterpret_cast<vlistsize *>(instance); }
vlistsize *asSize(vobject *object) { return reinterpret_cast<vlistsize *>(object); }

// One dimension's fields.
struct Dim {
  vlistsize *size;
  int which;
  // References into the vlistsize itself: a helper that takes a Dim by value still changes the
  // object, and sees a table or count that another call replaced in the meantime. A Dim must not
  // outlive its vlistsize.
  int32_t &count;
  int32_t &fixed;
  int32_t *&table;
  int32_t &length;
  int32_t &deflt;
  uint16_t uniformFlag;
  // The index that stands for the whole dimension: -1 for rows, -2 for columns. The other
  // dimension's marker is an ordinary negative index here and raises.
  int32_t allMarker;
  const char *noDefault;

  bool uniform() const { return (size->flags & uniformFlag) != 0; }
};

// Whatever is not vlistCOLUMNS selects the rows, the same rule that which2 applies.
Dim dimOf(vlistsize *size, int which) {
  if (which == vlistCOLUMNS)
    return {size, which, size->columns, size->fixedWidth, size->widthTable, size->widthTableLength,
            size->defaultWidth, vlistsizeWIDTHS_UNIFORM, vlistsizeALL_COLUMNS, "Cannot determine default width."};
  return {size, vlistROWS, size->rows, size->fixedHeight, size->heightTable, size->heightTableLength,
          size->defaultHeight, vlistsizeHEIGHTS_UNIFORM, vlistsizeALL_ROWS, "Cannot determine default height."};
}

[[noreturn]] void raiseRange(const char *message, const char *procedure) { _vlistRaiseRange(message, procedure); }

// Tests the upper bound alone; callers pass sums and products of sizes and indices that were
// already checked to be non-negative.
int32_t checked(int64_t value, const char *procedure) {
  if (value > INT32_MAX) raiseRange("a position passes 2^31 - 1", procedure);
  return static_cast<int32_t>(value);
}

// The default size, from the fixed size when unset (which then becomes it).
int32_t effectiveDefault(Dim d) {
  if (d.deflt >= 0) return d.deflt;
  if (d.fixed < 0) _vexGenerate(&vexModuleClass, vexSetMessage, d.noDefault, vexEND);
  // Goes through the class slot rather than writing the field, so a subclass that overrides the
  // setter takes part. The result is then read back through the reference, because the setter
  // decides what is stored.
  if (d.which == vlistCOLUMNS)
    vlistsizeSetDefaultWidth(d.size, d.fixed);
  else
    vlistsizeSetDefaultHeight(d.size, d.fixed);
  return d.deflt;
}

// The size every row (column) has while the dimension is uniform.
int32_t uniformSize(Dim d) { return d.fixed >= 0 ? d.fixed : effectiveDefault(d); }

// Sizes as an editable array of n entries (room for `room`).
struct Sizes {
  vmemGuard<int64_t> data;
  int64_t n = 0;
  int64_t *at() const { return data.get(); }
};

// Allocates space for `room` entries but leaves them unset; the caller fills the first n before
// reading them. At least one entry is allocated, so an empty dimension still gets a real block.
Sizes sizesWithRoom(int64_t n, int64_t room) {
  if (room > INT32_MAX) raiseRange("too many rows or columns in table mode", "vlistsize");
  Sizes s;
  s.data.reset(static_cast<int64_t *>(vmemAlloc(sizeof(int64_t) * static_cast<size_t>(std::max<int64_t>(room, 1)))));
  s.n = n;
  return s;
}

// The table's sizes (uniform: the shared size `count` times).
Sizes sizesOf(Dim d, int64_t room) {
  // Room is never less than the present count, so callers state just the largest count they are
  // about to reach.
  Sizes s = sizesWithRoom(d.count, std::max<int64_t>(room, d.count));
  if (d.uniform()) {
    // An empty dimension does not ask for a size, because with neither a fixed nor a default size
    // set that question would raise.
    const int32_t each = d.count > 0 ? uniformSize(d) : 0;
    // Checked before the fill, with the product taken in 64 bits: 70000 rows of 40000 make
    // 2800000000, which an int32_t cannot hold.
    if (int64_t{each} * d.count > INT32_MAX) raiseRange("the total passes 2^31 - 1", "vlistsize");
    std::fill(s.at(), s.at() + d.count, each);
  } else {
    // A size is the distance between neighbouring offsets: the table 0, 10, 30 gives the sizes 10
    // and 20.
    for (int32_t i = 0; i < d.count; ++i) s.at()[i] = int64_t{d.table[i + 1]} - d.table[i];
  }
  return s;
}

// Accumulates the sizes into the dimension's table (nothing changed when
// the total passes 2^31 - 1) and makes the dimension table-driven.
void commit(Dim d, const Sizes &s) {
  // A first pass that only adds up. Raising here, before anything is allocated or freed, is what
  // leaves the dimension untouched. The sizes are non-negative, so once the total fits, the
  // smaller offsets before it fit too.
  int64_t total = 0;
  for (int64_t i = 0; i < s.n; ++i) {
    total += s.at()[i];
    if (total > INT32_MAX) raiseRange("the total passes 2^31 - 1", "vlistsize");
  }
  auto *table = static_cast<int32_t *>(vmemAlloc(sizeof(int32_t) * static_cast<size_t>(s.n + 1)));
  table[0] = 0;
  for (int64_t i = 0; i < s.n; ++i) table[i + 1] = static_cast<int32_t>(table[i] + s.at()[i]);
  // The old table goes only after the new one is complete. From here on the fields change
  // together: a table of n + 1 offsets, its length, the count n and a cleared uniform flag.
  vmemFree(d.table);
  d.table = table;
  d.length = static_cast<int32_t>(s.n + 1);
  d.count = static_cast<int32_t>(s.n);
  d.size->flags &= static_cast<uint16_t>(~d.uniformFlag);
}

// Sets entry `index`, filling any gap before it with `fill`.
void setEntry(Sizes &s, int64_t index, int64_t value, int64_t fill) {
  while (s.n < index) s.at()[s.n++] = fill;
  // After the loop, index equal to n means the entry is new and is appended; a smaller index
  // overwrites an existing entry. The caller must have reserved room for index + 1 entries.
  if (index == s.n) ++s.n;
  s.at()[index] = value;
}

// INT32_MAX is refused along with negatives because callers go on to compute index + 1, as a count
// or as a table position.
void checkIndex(int32_t index, const char *procedure) {
  if (index < 0 || index == INT32_MAX) raiseRange("index out of range", procedure);
}

// Shared body of the row height and column width setters. A uniform dimension stays uniform while
// one shared size can still describe it and otherwise turns into a table; the all marker turns a
// table back into a uniform dimension.
void setSize(vlistsize *size, int which, int32_t index, int32_t value, const char *procedure) {
  Dim d = dimOf(size, which);
  // Recognised before checkIndex, which would refuse the marker as a negative index.
  const bool all = index == d.allMarker;
  if (!all) checkIndex(index, procedure);
  if (value < 0) raiseRange("negative size", procedure);
  // The first size ever given also becomes the default, so the effectiveDefault calls below find
  // one already set.
  if (d.deflt < 0) d.deflt = value;
  if (d.uniform()) {
    if (all || d.fixed < 0) {
      d.fixed = value;
    } else if (value == d.fixed && d.fixed == d.deflt) {
    } else if (d.count == 0 && index == 0) {
      d.fixed = d.deflt = value;
    } else {
      // One entry now differs, so the shared size is written out per entry. With 3 rows of 10 and
      // a default of 10, setting row 5 to 25 fills rows 3 and 4 with 10 and commits the offsets 0,
      // 10, 20, 30, 40, 50, 75.
      const int32_t fill = effectiveDefault(d);
      Sizes s = sizesOf(d, std::max<int64_t>(d.count, int64_t{index} + 1));
      setEntry(s, index, value, fill);
      commit(d, s);
    }
  } else if (all) {
    // The individual sizes are dropped, but the count stays, so the same rows or columns now share
    // the new size.
    vmemFree(d.table);
    d.table = nullptr;
    d.length = 0;
    d.fixed = value;
    size->flags |= d.uniformFlag;
  } else if (index < d.count) {
    // Inside the table: every later offset moves by the difference.
    const int64_t difference = int64_t{value} - (int64_t{d.table[index + 1]} - d.table[index]);
    // Testing the last offset is enough, since offsets never decrease, and it happens before any
    // of them is changed. With the table 0, 10, 30, 40, setting entry 1 from 20 to 25 gives a
    // difference of 5 and leaves 0, 10, 35, 45.
    if (d.table[d.count] + difference > INT32_MAX) raiseRange("the total passes 2^31 - 1", procedure);
    for (int32_t i = index + 1; i <= d.count; ++i) d.table[i] = static_cast<int32_t>(d.table[i] + difference);
  } else {
    const int32_t fill = effectiveDefault(d);
    Sizes s = sizesOf(d, std::max<int64_t>(d.count, int64_t{index} + 1));
    setEntry(s, index, value, fill);
    commit(d, s);
  }
  // Naming an entry makes it known, which matters for the uniform branches that touched no count.
  // The all marker is left out because it names no entry.
  if (!all) d.count = std::max(d.count, index + 1);
}

// Not a pure read: asking past the end extends the dimension, so the count may be larger
// afterwards.
int32_t getSize(vlistsize *size, int which, int32_t index, const char *procedure) {
  checkIndex(index, procedure);
  Dim d = dimOf(size, which);
  if (d.uniform()) {
    const int32_t each = uniformSize(d);
    // A uniform dimension has nothing to store per entry, so becoming known is just a larger
    // count.
    d.count = std::max(d.count, index + 1);
    return each;
  }
  if (index >= d.count) {
    const int32_t fill = effectiveDefault(d);
    // Adds the entry through the class slot, so an overriding setter sees it. That call may
    // replace the table; the return below still reads the current one because d.table is a
    // reference to the field.
    if (which == vlistCOLUMNS)
      vlistsizeSetColumnWidth(size, index, fill);
    else
      vlistsizeSetRowHeight(size, index, fill);
  }
  return d.table[index + 1] - d.table[index];
}

// Makes sure index is known, and answers its start and size.
void placeOf(vlistsize *size, int which, int32_t index, int64_t *start, int64_t *extent) {
  Dim d = dimOf(size, which);
  if (d.uniform()) {
    const int32_t each = uniformSize(d);
    d.count = std::max(d.count, index + 1);
    *start = int64_t{index} * each;
    *extent = each;
  } else {
    // Called for its side effect of extending the table up to index; the start and size are then
    // read from the offsets directly.
    getSize(size, which, index, "vlistsizeGetCellRect");
    *start = d.table[index];
    *extent = int64_t{d.table[index + 1]} - d.table[index];
  }
}

void getCellRect(vlistsize *size, int32_t row, int32_t column, vrectFixed *rect) {
  // Both indices are checked before either dimension is looked up, since placeOf can add entries:
  // a bad column must not leave new rows or columns behind.
  checkIndex(row, "vlistsizeGetCellRect");
  checkIndex(column, "vlistsizeGetCellRect");
  int64_t x, width, y, height;
  placeOf(size, vlistCOLUMNS, column, &x, &width);
  placeOf(size, vlistROWS, row, &y, &height);
  rect->x = checked(x, "vlistsizeGetCellRect");
  rect->y = checked(y, "vlistsizeGetCellRect");
  rect->width = width;
  rect->height = height;
  // Called for the raise alone. The start may fit while the far edge does not: x = 2147483640 with
  // a width of 20 ends past 2^31 - 1.
  checked(x + width, "vlistsizeGetCellRect");
  checked(y + height, "vlistsizeGetCellRect");
}

int which2(int which) { return which == vlistCOLUMNS ? vlistCOLUMNS : vlistROWS; }

// Opens n entries of the default size at index. An index past the end first fills the gap with
// default entries, so with 3 entries, inserting 2 at index 5 leaves 7.
void insertRange(vlistsize *size, int32_t index, int32_t n, int which) {
  which = which2(which);
  Dim d = dimOf(size, which);
  if (index < 0 || n < 0) raiseRange("negative index or count", "vlistsizeInsert");
  // The count afterwards, max(count, index) + n, in 64 bits so that the test below sees the true
  // value. It is made before the n == 0 return, so bad arguments raise even when nothing would be
  // inserted.
  const int64_t after = std::max(int64_t{d.count} + n, int64_t{index} + n);
  if (after > INT32_MAX) raiseRange("an index and count pass 2^31 - 1", "vlistsizeInsert");
  if (n == 0) return;
  if (d.uniform()) {
    d.count = static_cast<int32_t>(after);
    return;
  }
  const int32_t fill = effectiveDefault(d);
  if (n == 1 && index <= d.count) {
    // One entry inside the table: opened at index, later offsets grow by it.
    if (int64_t{d.table[d.count]} + fill > INT32_MAX) raiseRange("the total passes 2^31 - 1", "vlistsizeInsert");
    d.table = static_cast<int32_t *>(vmemRealloc(d.table, sizeof(int32_t) * static_cast<size_t>(d.count + 2)));
    // Offsets index to count move up one place, which leaves the start of the new entry in
    // position index. Inserting 5 at index 1 of 0, 10, 30 gives 0, 10, 10, 30 after the move and
    // 0, 10, 15, 35 after the additions.
    std::memmove(d.table + index + 1, d.table + index, sizeof(int32_t) * static_cast<size_t>(d.count + 1 - index));
    for (int32_t i = index + 1; i <= d.count + 1; ++i) d.table[i] += fill;
    ++d.count;
    d.length = d.count + 1;
    return;
  }
  Sizes s = sizesOf(d, after);
  while (s.n < index) s.at()[s.n++] = fill;
  // Opens a hole of n entries. The allocation has room for `after` entries, which covers the gap
  // fill above and the hole together.
  std::memmove(s.at() + index + n, s.at() + index, sizeof(int64_t) * static_cast<size_t>(s.n - index));
  std::fill(s.at() + index, s.at() + index + n, fill);
  s.n += n;
  commit(d, s);
}

// Answers the size removed when one entry goes.
int32_t deleteRange(vlistsize *size, int32_t index, int32_t n, int which) {
  which = which2(which);
  Dim d = dimOf(size, which);
  if (index < 0 || n < 0) raiseRange("negative index or count", "vlistsizeDelete");
  // Cuts n to the entries that exist from index on: with 5 entries, deleting 10 at index 3 removes
  // 2, and deleting at index 8 removes none and answers 0.
  n = static_cast<int32_t>(std::min<int64_t>(n, std::max<int64_t>(0, int64_t{d.count} - index)));
  if (n == 0) return 0;
  if (d.uniform()) {
    d.count -= n;
    // With neither a fixed nor a default size set this answers 0 instead of going through
    // effectiveDefault, so a deletion does not raise for want of a default.
    return d.fixed >= 0 ? d.fixed : std::max(d.deflt, 0);
  }
  if (n == 1) {
    // One entry: removed, later offsets shrink by it.
    const int32_t removed = d.table[index + 1] - d.table[index];
    // Drops the end offset of the removed entry and closes up those after it. Deleting entry 1 of
    // 0, 10, 15, 35 gives 0, 10, 35 after the move and 0, 10, 30 after the subtraction. The block
    // is not shrunk; length counts just the offsets in use.
    std::memmove(d.table + index + 1, d.table + index + 2, sizeof(int32_t) * static_cast<size_t>(d.count - index - 1));
    --d.count;
    d.length = d.count + 1;
    for (int32_t i = index + 1; i <= d.count; ++i) d.table[i] -= removed;
    return removed;
  }
  Sizes s = sizesOf(d, d.count);
  // For a longer range this is the size of the first entry, not a sum. The vlistsizeSLOT_DELETE
  // wrapper discards it, and vlistsizeSLOT_DELETE_ONE has returned above.
  const int32_t removed = static_cast<int32_t>(s.at()[index]);
  std::memmove(s.at() + index, s.at() + index + n, sizeof(int64_t) * static_cast<size_t>(s.n - index - n));
  s.n -= n;
  commit(d, s);
  return removed;
}

// Grows a dimension so that a block ending at `end` fits; answers its sizes
// (table mode) with the new entries at the default size.
void fitBlock(vlistsize *size, int which, int64_t end, const char *procedure) {
  // Returns nothing itself; callers build their Sizes afterwards, from the enlarged dimension.
  // This test also keeps the cast below in range.
  if (end > INT32_MAX) raiseRange("an index and count pass 2^31 - 1", procedure);
  Dim d = dimOf(size, which);
  if (end > d.count) insertRange(size, d.count, static_cast<int32_t>(end - d.count), which);
}

void moveRange(vlistsize *size, int32_t from, int32_t to, int32_t n, int which) {
  which = which2(which);
  if (from < 0 || to < 0 || n < 0) raiseRange("negative index or count", "vlistsizeMove");
  if (n == 0 || from == to) return;
  // The dimension grows even when it is uniform, where a move changes nothing else, so the count
  // comes to cover both positions of the block.
  fitBlock(size, which, int64_t{n} + std::max(from, to), "vlistsizeMove");
  Dim d = dimOf(size, which);
  if (d.uniform()) return;
  Sizes s = sizesOf(d, d.count);
  // `to` is where the block starts once the move is done. With sizes 1, 2, 3, 4, 5, moving one
  // entry from 1 to 3 rotates positions 1 to 3 and gives 1, 3, 4, 2, 5. Entries outside the two
  // positions keep their places.
  if (from < to)
    std::rotate(s.at() + from, s.at() + from + n, s.at() + to + n);
  else
    std::rotate(s.at() + to, s.at() + from, s.at() + from + n);
  commit(d, s);
}

void exchangeRange(vlistsize *size, int32_t first, int32_t second, int32_t n, int which) {
  which = which2(which);
  if (first < 0 || second < 0 || n < 0) raiseRange("negative index or count", "vlistsizeExchange");
  if (n == 0 || first == second) return;
  // Blocks whose starts lie closer than n share entries: 2 and 4 with n = 3 both contain entry 4.
  // The swap below needs them disjoint. The difference is taken in 64 bits.
  if (std::abs(int64_t{first} - second) < n) raiseRange("the blocks overlap", "vlistsizeExchange");
  fitBlock(size, which, int64_t{n} + std::max(first, second), "vlistsizeExchange");
  Dim d = dimOf(size, which);
  if (d.uniform()) return;
  Sizes s = sizesOf(d, d.count);
  std::swap_ranges(s.at() + first, s.at() + first + n, s.at() + second);
  commit(d, s);
}

void findCell(vlistsize *size, int32_t startRow, int32_t startColumn, int32_t dx, int32_t dy, int32_t *row,
              int32_t *column) {
  vrectFixed start;
  // Besides giving the start position, this makes the start cell known, so the table loops below
  // begin inside their tables.
  vlistsizeGetCellRect(size, startRow, startColumn, &start);
  Dim rows = dimOf(size, vlistROWS), columns = dimOf(size, vlistCOLUMNS);
  // Uniform rows are found by division, with dy - 1 because the top line is dy = 1: at height 20,
  // dy = 20 stays in the start row and dy = 21 reaches the next. A height of 0 cannot be divided
  // by and answers the row count. This branch can answer a row past the known count, while the
  // table branch stops at the last known row.
  if (rows.uniform()) {
    const int32_t height = uniformSize(rows);
    *row = height == 0 ? size->rows
                       : static_cast<int32_t>(std::clamp<int64_t>(startRow + (int64_t{dy} - 1) / height, 0, INT32_MAX));
  } else {
    // The strict comparison matches dy starting at 1: for a row from 30 to 50, dy = 20 gives 50 <
    // 50 and stays, dy = 21 moves on. Rows of height 0 are stepped over when another follows.
    int32_t r = startRow;
    while (r + 1 < size->rows && size->heightTable[r + 1] < int64_t{start.y} + dy) ++r;
    *row = r;
  }
  // Columns divide dx without the - 1, since their first pixel is dx = 0: at width 20, dx = 19
  // stays and dx = 20 is the next column.
  if (columns.uniform()) {
    const int32_t width = uniformSize(columns);
    *column = width == 0 ? size->columns
                         : static_cast<int32_t>(std::clamp<int64_t>(startColumn + int64_t{dx} / width, 0, INT32_MAX));
  } else {
    // A column's leftmost pixel (dx = 0 from its edge) belongs to it.
    int32_t c = startColumn;
    while (c + 1 < size->columns && size->widthTable[c + 1] <= int64_t{start.x} + dx) ++c;
    *column = c;
  }
}

int64_t totalOf(vlistsize *size, int which) {
  Dim d = dimOf(size, which);
  // Answers before uniformSize is asked, so an empty list without any size set has a total of 0
  // instead of raising.
  if (d.count == 0) return 0;
  return d.uniform() ? int64_t{uniformSize(d)} * d.count : d.table[d.count];
}

void getTotalRect(vlistsize *size, vrectFixed *rect) {
  // Both totals are checked before rect is written, so a raise leaves the caller's rectangle
  // alone.
  const int32_t width = checked(totalOf(size, vlistCOLUMNS), "vlistsizeGetTotalRect");
  const int32_t height = checked(totalOf(size, vlistROWS), "vlistsizeGetTotalRect");
  *rect = {0, 0, width, height};
}

// ---- the object ---------------------------------------------------------------------------

void initFields(vlistsize *size) {
  size->rows = size->columns = 0;
  size->fixedWidth = size->fixedHeight = -1;
  size->widthTable = size->heightTable = nullptr;
  size->widthTableLength = size->heightTableLength = 0;
  size->defaultWidth = size->defaultHeight = -1;
  // Uniform flags go with null tables; the rest of the code reads a table without a null test once
  // its flag is clear.
  size->flags = vlistsizeHEIGHTS_UNIFORM | vlistsizeWIDTHS_UNIFORM;
}

void freeTables(vlistsize *size) {
  vmemFree(size->widthTable);
  vmemFree(size->heightTable);
  size->widthTable = size->heightTable = nullptr;
}

void sizeInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  initFields(asSize(instance));
}

void sizeDestroy(vinstance *instance) {
  // The tables go first, while the instance still exists, and the superclass's destroy follows.
  freeTables(asSize(instance));
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

int32_t *copyTable(const int32_t *table, int32_t length) {
  if (!table) return nullptr;
  auto *copy = static_cast<int32_t *>(vmemAlloc(sizeof(int32_t) * static_cast<size_t>(length)));
  std::memcpy(copy, table, sizeof(int32_t) * static_cast<size_t>(length));
  return copy;
}

void sizeCopy(vobject *sourceObject, vobject *targetObject) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(sourceObject, targetObject);
  if (sourceObject == targetObject) return;
  vlistsize *source = asSize(sourceObject), *target = asSize(targetObject);
  // Both copies are made before the target's own tables are freed, so a failed allocation leaves
  // the target's tables in place and the guards release what was copied.
  vmemGuard<int32_t> widths(copyTable(source->widthTable, source->widthTableLength));
  vmemGuard<int32_t> heights(copyTable(source->heightTable, source->heightTableLength));
  freeTables(target);
  // The assignment below would overwrite the target's object header with the source's, so the
  // header is kept aside and put back. It also copies the table pointers, which must be replaced
  // by the private copies or both objects would free the same blocks.
  const vobject base = target->object;
  *target = *source;
  target->object = base;
  target->widthTable = widths.release();
  target->heightTable = heights.release();
}

// Arg/Range naming the stored entry.
[[noreturn]] void refuse(const char *message) { _vlistRaiseRange(message, "vlistsizeLoadInit"); }

void loadInteger(vresource resource, const vname *name, int32_t *field, int32_t lowest, const char *message) {
  int32_t value = 0;
  // An absent entry leaves the field at the value initFields gave it.
  if (!vresourceTestGetInteger(resource, name, &value)) return;
  if (value < lowest) refuse(message);
  *field = value;
}

// A stored table of one size per row (column) into the dimension.
void loadTable(vlistsize *size, vresource resource, int which, const vname *isFixed, const vname *tableName,
               const char *message) {
  int uniform = 1;
  // Without a stored flag the dimension counts as uniform, and any stored table is ignored.
  if (!vresourceTestGetBoolean(resource, isFixed, &uniform) || uniform) return;
  Dim d = dimOf(size, which);
  vresource array = 0;
  if (!vresourceTestGet(resource, tableName, &array) || vresourceGetType(resource, tableName) != vresARRAY)
    refuse(message);
  const uint32_t count = vresourceCount(array);
  // The count was loaded earlier and must match the array, so the row and column counts have to be
  // read before the tables. An empty array is accepted without looking at its element type.
  if (count != static_cast<uint32_t>(d.count) || (count > 0 && vresourceGetElementType(array) != vresINTEGER))
    refuse(message);
  Sizes s = sizesWithRoom(count, count);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t each = vresourceGetElementInteger(array, i);
    if (each < 0) refuse(message);
    s.at()[i] = each;
  }
  // commit makes the same test, but doing it here first raises with the message that names the
  // stored table and with vlistsizeLoadInit as the procedure.
  int64_t total = 0;
  for (uint32_t i = 0; i < count; ++i)
    if ((total += s.at()[i]) > INT32_MAX) refuse(message);
  commit(d, s);
}

void sizeLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vlistsize *size = asSize(memory);
  initFields(size);
  // Set up after initFields, because freeTables reads the table pointers. If a later entry is
  // refused, such as a bad height table after a good width table, it frees what was already
  // loaded; release at the end hands the tables to the object.
  vguard<vlistsize, freeTables> held(size);
  loadInteger(resource, nameRowCount, &size->rows, 0, "stored list geometry: \"RowCount\" is negative");
  loadInteger(resource, nameColumnCount, &size->columns, 0, "stored list geometry: \"ColumnCount\" is negative");
  loadInteger(resource, nameDefaultWidth, &size->defaultWidth, -1,
              "stored list geometry: \"DefaultWidth\" is below -1");
  loadInteger(resource, nameDefaultHeight, &size->defaultHeight, -1,
              "stored list geometry: \"DefaultHeight\" is below -1");
  loadInteger(resource, nameFixedWidth, &size->fixedWidth, -1, "stored list geometry: \"FixedWidth\" is below -1");
  loadTable(size, resource, vlistCOLUMNS, nameIsFixedWidth, nameWidthTable,
            "stored list geometry: \"WidthTable\" is not one size of at least 0 per column within 2^31 - 1");
  loadInteger(resource, nameFixedHeight, &size->fixedHeight, -1,
              "stored list geometry: \"FixedHeight\" is below -1");
  loadTable(size, resource, vlistROWS, nameIsFixedHeight, nameHeightTable,
            "stored list geometry: \"HeightTable\" is not one size of at least 0 per row within 2^31 - 1");
  held.release();
}

void storeDimension(vlistsize *size, vresource resource, int which, const vname *fixedName, const vname *isFixed,
                    const vname *tableName) {
  Dim d = dimOf(size, which);
  vresourceSetInteger(resource, fixedName, d.fixed);
  vresourceSetBoolean(resource, isFixed, d.uniform() ? 1 : 0);
  if (d.uniform()) {
    // The resource may hold a table from an earlier store, which must not remain beside a uniform
    // dimension.
    vresourceRemoveIfPresent(resource, tableName);
    return;
  }
  // Writes one size per entry rather than the offsets, the form that loadTable adds up again.
  vresource array = vresourceCreateArray(resource, tableName, vresINTEGER, static_cast<uint32_t>(d.count));
  for (int32_t i = 0; i < d.count; ++i)
    vresourceSetElementInteger(array, static_cast<uint32_t>(i), d.table[i + 1] - d.table[i]);
}

void sizeStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  vlistsize *size = asSize(object);
  vresourceSetInteger(resource, nameRowCount, size->rows);
  vresourceSetInteger(resource, nameColumnCount, size->columns);
  vresourceSetInteger(resource, nameDefaultWidth, size->defaultWidth);
  vresourceSetInteger(resource, nameDefaultHeight, size->defaultHeight);
  storeDimension(size, resource, vlistCOLUMNS, nameFixedWidth, nameIsFixedWidth, nameWidthTable);
  storeDimension(size, resource, vlistROWS, nameFixedHeight, nameIsFixedHeight, nameHeightTable);
}

}  // namespace

vclass *vlistsizeGetClass(void) {
  auto names = [](vclass *) {
    nameRowCount = vnameInternLiteral("RowCount");
    nameColumnCount = vnameInternLiteral("ColumnCount");
    nameDefaultWidth = vnameInternLiteral("DefaultWidth");
    nameDefaultHeight = vnameInternLiteral("DefaultHeight");
    nameFixedWidth = vnameInternLiteral("FixedWidth");
    nameIsFixedWidth = vnameInternLiteral("IsFixedWidth");
    nameWidthTable = vnameInternLiteral("WidthTable");
    nameFixedHeight = vnameInternLiteral("FixedHeight");
    nameIsFixedHeight = vnameInternLiteral("IsFixedHeight");
    nameHeightTable = vnameInternLiteral("HeightTable");
  };
  // The one-entry insert, move and exchange go through the public functions and so reach a
  // subclass's range override. The one-entry delete calls deleteRange directly, because it has to
  // answer the removed size and the range slot returns nothing.
  return vclassBuildOnce(
      &sizeClass, vobjectGetClass, vlistsizeRECORD_SIZE, sizeof(vlistsize), "vlistsize", names,
      vobjectStoredSlots({sizeInit, sizeDestroy, sizeCopy, _vlistCopyInit, sizeLoadInit, sizeStore}),
      vclassSlot(vlistsizeSLOT_SET_ROW_HEIGHT,
                 [](vlistsize *s, int32_t i, int32_t v) { setSize(s, vlistROWS, i, v, "vlistsizeSetRowHeight"); }),
      vclassSlot(vlistsizeSLOT_SET_COLUMN_WIDTH,
                 [](vlistsize *s, int32_t i, int32_t v) { setSize(s, vlistCOLUMNS, i, v, "vlistsizeSetColumnWidth"); }),
      vclassSlot(vlistsizeSLOT_GET_ROW_HEIGHT,
                 [](vlistsize *s, int32_t i) { return getSize(s, vlistROWS, i, "vlistsizeGetRowHeight"); }),
      vclassSlot(vlistsizeSLOT_GET_COLUMN_WIDTH,
                 [](vlistsize *s, int32_t i) { return getSize(s, vlistCOLUMNS, i, "vlistsizeGetColumnWidth"); }),
      vclassSlot(vlistsizeSLOT_SET_DEFAULT_HEIGHT,
                 [](vlistsize *s, int32_t v) {
                   // -1 is allowed and makes the default unset again, after which effectiveDefault
                   // falls back to the fixed size.
                   if (v < -1) raiseRange("size below -1", "vlistsizeSetDefaultHeight");
                   s->defaultHeight = v;
                 }),
      vclassSlot(vlistsizeSLOT_SET_DEFAULT_WIDTH,
                 [](vlistsize *s, int32_t v) {
                   if (v < -1) raiseRange("size below -1", "vlistsizeSetDefaultWidth");
                   s->defaultWidth = v;
                 }),
      vclassSlot(vlistsizeSLOT_GET_CELL_RECT, getCellRect),
      vclassSlot(vlistsizeSLOT_INSERT_ONE, [](vlistsize *s, int32_t i, int w) { vlistsizeInsert(s, i, 1, w); }),
      vclassSlot(vlistsizeSLOT_DELETE_ONE, [](vlistsize *s, int32_t i, int w) { return deleteRange(s, i, 1, w); }),
      vclassSlot(vlistsizeSLOT_MOVE_ONE, [](vlistsize *s, int32_t a, int32_t b, int w) { vlistsizeMove(s, a, b, 1, w); }),
      vclassSlot(vlistsizeSLOT_EXCHANGE_ONE,
                 [](vlistsize *s, int32_t a, int32_t b, int w) { vlistsizeExchange(s, a, b, 1, w); }),
      vclassSlot(vlistsizeSLOT_INSERT, insertRange),
      vclassSlot(vlistsizeSLOT_DELETE, [](vlistsize *s, int32_t i, int32_t n, int w) { deleteRange(s, i, n, w); }),
      vclassSlot(vlistsizeSLOT_MOVE, moveRange), vclassSlot(vlistsizeSLOT_EXCHANGE, exchangeRange),
      vclassSlot(vlistsizeSLOT_FIND_CELL, findCell), vclassSlot(vlistsizeSLOT_GET_TOTAL_RECT, getTotalRect));
}

vlistsize *vlistsizeCreate(void) { return asSize(vinstanceCreate(vlistsizeGetClass())); }

int _vlistsizeTakesOrder(vlistsize *size, int32_t count, int which) {
  vclass *cls = _vlistsizeClassOf(size);
  // Permuting bypasses the move and exchange slots, so a class that overrides either range slot
  // must not take this route.
  if (vclassGetSlot(cls, vlistsizeSLOT_MOVE) != moveRange || vclassGetSlot(cls, vlistsizeSLOT_EXCHANGE) != exchangeRange)
    return 0;
  // A table shorter than the entries would grow with default sizes, which
  // may be refused: the moves then raise at their own step.
  Dim d = dimOf(size, which2(which));
  return d.uniform() || d.count >= count ? 1 : 0;
}

// The entries of order must be a permutation of 0 to count - 1. Those past the last moved entry
// map to themselves, so the entries up to it permute among themselves and `before` can stop there.
void _vlistsizePermute(vlistsize *size, const int32_t *order, int32_t count, int which) {
  which = which2(which);
  // The moves and exchanges that make the order reach up to its last
  // entry that moves, and no further.
  int32_t last = -1;
  for (int32_t i = count; i-- > 0;)
    if (order[i] != i) {
      last = i;
      break;
    }
  if (last < 0) return;
  // Grows a uniform dimension too, as the separate moves would have done, before the early return.
  fitBlock(size, which, int64_t{last} + 1, "vlistsizeMove");
  Dim d = dimOf(size, which);
  if (d.uniform()) return;
  Sizes s = sizesOf(d, d.count);
  // The old sizes are kept apart because the loop overwrites entries it may still need. With sizes
  // 10, 20, 30, 40 and the order 2, 0, 1, 3, last is 2 and the result is 30, 10, 20, 40.
  std::vector<int64_t> before(s.at(), s.at() + last + 1);
  for (int32_t i = 0; i <= last; ++i) s.at()[i] = before[static_cast<size_t>(order[i])];
  commit(d, s);
}

void vlistsizeDestroy(vlistsize *size) { vinstanceDestroy(&size->object.instance); }
