// Selections of a list: sets of cells kept as non-overlapping rectangles
// sorted by row, then column; the select methods and flags imposed after
// every change, iteration, and how selections follow the list's insertions,
// deletions, exchanges, moves and count changes.
//
// Rectangles are the region combiner's 16.16 rectangles read as plain
// integers: x the first column, y the first row. The combiner answers them
// ordered by left edge; every result is sorted again so that the first
// rectangle holds the lowest row and, in it, the lowest column.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vregion.h"
#include "view/list/vlist.h"
#include "view/list/vlist_int.h"

namespace {

using Rects = std::vector<vrectFixed>;

// Answers a reference, so the callers both read and change the axis through it. It takes a mutable
// rectangle, which is why code holding const rectangles copies one before asking.
int32_t &pos(vrectFixed &r, int which) { return which == vlistCOLUMNS ? r.x : r.y; }
int32_t &len(vrectFixed &r, int which) { return which == vlistCOLUMNS ? r.width : r.height; }

// Sums are formed in 64 bits and brought back here: a negative index becomes 0 and one past 2^31 -
// 1 becomes 2^31 - 1, instead of wrapping.
int32_t clampIndex(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX)); }

// Whatever reads rects[0] as the first selected cell depends on this order, so a new rectangle
// list must pass through here before it is stored.
void sortBands(vrectFixed *rects, int count) {
  std::sort(rects, rects + count, [](const vrectFixed &a, const vrectFixed &b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
}

// The combination of two lists (see runtime/vregion.h), sorted into bands.
Rects combine(const vrectFixed *a, int countA, const vrectFixed *b, int countB, int markA, int markB, int wanted) {
  // The combiner's array is copied into the vector and freed here, so callers of combine own
  // nothing from the region module.
  int count = 0;
  vrectFixed *result = vregionFixedCombine(a, b, countA, countB, markA, markB, wanted, &count);
  Rects out(result, result + count);
  vregionFixedFree(result);
  sortBands(out.data(), static_cast<int>(out.size()));
  return out;
}

// A copy, so the result stays valid while assign frees the selection's own array.
Rects rectsOf(const vlistSelection *selection) {
  return Rects(selection->rects, selection->rects + selection->count);
}

// Replaces the selection's rectangles by the normalised union of `rects`.
void assign(vlistSelection *selection, const Rects &rects) {
  // The new array is made before the old one is freed. The input may overlap or touch, since the
  // union merges it; the stored rectangles do not overlap, which cellsOf relies on.
  int count = 0;
  vrectFixed *result =
      vregionFixedCombine(rects.data(), nullptr, static_cast<int>(rects.size()), 0, 1, 1, 1, &count);
  sortBands(result, count);
  vregionFixedFree(selection->rects);
  selection->rects = result;
  selection->count = count;
}

// The marks tell which list covers a cell. Both lists carry mark 1 here, so a cell in either or
// both ends up with the wanted 1.
Rects unite(const Rects &a, const Rects &b) {
  return combine(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), 1, 1, 1);
}
// A cell in both lists carries 1 and 2 together, which makes the wanted 3.
Rects intersect(const Rects &a, const Rects &b) {
  return combine(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), 1, 2, 3);
}
// Wanted is 1, the mark of a cell covered by a alone; a cell also in b has 3 and drops out.
Rects subtract(const Rects &a, const Rects &b) {
  return combine(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), 1, 2, 1);
}

// Adding areas counts no cell twice because the rectangles do not overlap. The product needs 64
// bits: 100000 rows by 100000 columns are 10000000000 cells.
int64_t cellsOf(const vlistSelection *selection) {
  int64_t total = 0;
  for (int32_t i = 0; i < selection->count; ++i)
    total += int64_t{selection->rects[i].width} * selection->rects[i].height;
  return total;
}

vrectFixed boundsOf(const vlistSelection *selection) {
  vrectFixed bounds;
  vregionFixedGetBounds(selection->rects, selection->count, &bounds);
  return bounds;
}

vrectFixed gridOf(const vlist *list) { return {0, 0, list->columns, list->rows}; }

// Comparing a single rectangle is enough, because a full grid is normalised to one. Exchanges,
// moves and reorderings leave such a selection as it was, so their follow functions skip it.
bool coversGrid(const vlist *list, const vlistSelection *selection) {
  if (selection->count != 1) return false;
  const vrectFixed &r = selection->rects[0];
  return r.x == 0 && r.y == 0 && r.width == list->columns && r.height == list->rows;
}

// A null selection raises the same exception as one of another list. The public functions call
// this before they touch the selection's fields.
void checkOwn(vlist *list, vlistSelection *selection, const char *procedure) {
  if (!selection || selection->list != list)
    _vexGenerate(&vexArgClass, vexSetMessage, "the selection belongs to another list", vexSetProcedureName,
                 procedure, vexEND);
}

// The selection's rectangles with its method and flags imposed again:
// clipped to the grid, the method's shape, at least one cell, whole rows
// or columns (not yet made whole by the region combiner).
Rects imposedRects(const vlist *list, const vlistSelection *selection) {
  const vrectFixed grid = gridOf(list);
  // The clip comes first and uses the list's row and column counts at the time of the call. The
  // steps after it build on one another: the method may leave no cell, at-least-one then supplies
  // one, and whole rows or columns widen what remains.
  Rects rects = intersect(rectsOf(selection), Rects{grid});
  switch (selection->method) {
    case vlistONE_ONLY_SELECTION: {
      int64_t cells = 0;
      for (const vrectFixed &r : rects) cells += int64_t{r.width} * r.height;
      // The combiner's result was sorted, so rects[0] starts at the lowest selected row and its
      // lowest column; that cell is the one kept.
      if (cells > 1) rects = Rects{{rects[0].x, rects[0].y, 1, 1}};
      break;
    }
    case vlistRECTANGULAR_SELECTION:
      if (rects.size() > 1) {
        vrectFixed bounds;
        vregionFixedGetBounds(rects.data(), static_cast<int>(rects.size()), &bounds);
        // The bounding box takes in unselected cells too: cells (1,1) and (3,4) become rows 1 to 3
        // by columns 1 to 4.
        rects = Rects{bounds};
      }
      break;
    case vlistNO_SELECTION:
      rects.clear();
      break;
    default:
      break;
  }
  if ((selection->flags & vlistSelectionAT_LEAST_ONE) && selection->method != vlistNO_SELECTION && rects.empty() &&
      list->rows > 0 && list->columns > 0)
    rects = Rects{{0, 0, 1, 1}};
  // Widening comes last so that a single cell kept above still becomes a whole row. Widened
  // rectangles can overlap: columns 1 and 3 of one row both turn into the full row, and the union
  // in assign merges them. If both flags were set, rows would win.
  if (selection->flags & vlistSelectionWHOLE_ROWS) {
    for (vrectFixed &r : rects) r.x = 0, r.width = list->columns;
  } else if (selection->flags & vlistSelectionWHOLE_COLUMNS) {
    for (vrectFixed &r : rects) r.y = 0, r.height = list->rows;
  }
  return rects;
}

// Imposes the selection's method and flags again. Nothing done here is
// announced.
void impose(vlist *list, vlistSelection *selection) {
  vlistDeferral deferral(list);
  assign(selection, imposedRects(list, selection));
}

// Runs `change` on the selection between its phase 0 and phase 1
// announcements, each made only when the list does not defer them.
template <class Change>
void announced(vlist *list, vlistSelection *selection, bool announce, Change change) {
  // Decided once, before phase 0, so that the two phases stay paired even if the deferral count
  // changes in between.
  announce = announce && !_vlistDeferred(list);
  if (announce) vlistNotifySelectionChanged(list, selection, 0);
  change();
  if (announce) vlistNotifySelectionChanged(list, selection, 1);
}

// ---- following list changes -----------------------------------------------------------

// Rows (or columns) inserted at index: later rectangles move on by count,
// one spanning the index is split so that the new rows stay unselected.
Rects insertRows(const Rects &rects, int32_t index, int32_t count, int which) {
  Rects out;
  // The loop variable is a copy because p and l refer into it and change it in place.
  for (vrectFixed r : rects) {
    int32_t &p = pos(r, which), &l = len(r, which);
    if (p >= index) {
      p = clampIndex(int64_t{p} + count);
      out.push_back(r);
    } else if (int64_t{p} + l > index) {
      // The second part must be taken before l is shortened, as its length needs the old end.
      // Inserting 3 rows at 4 into rows 2 to 6 (p = 2, l = 5) gives a second part at 7 of length 2
      // + 5 - 4 = 3, and the first keeps l = 2: rows 2 to 3 and 7 to 9.
      vrectFixed after = r;
      pos(after, which) = clampIndex(int64_t{index} + count);
      len(after, which) = static_cast<int32_t>(int64_t{p} + l - index);
      l = index - p;
      out.push_back(r);
      out.push_back(after);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

Rects deleteRows(const Rects &rects, int32_t index, int32_t count, int which) {
  Rects out;
  // The cases below, for rows 3 to 6 deleted (index 3, count 4, blockEnd 7): rows 1 to 4 shrink to
  // 1 to 2; rows 1 to 9 lose 4 and become 1 to 5; rows 5 to 8 keep two rows, now 3 to 4; rows 8 to
  // 9 move up to 4 to 5.
  const int64_t blockEnd = int64_t{index} + count;
  for (vrectFixed r : rects) {
    int32_t &p = pos(r, which), &l = len(r, which);
    const int64_t end = int64_t{p} + l;
    // Ends before the block, so it is kept unchanged by the push below.
    if (end <= index) {
    } else if (p < index) {
      l = end <= blockEnd ? index - p : l - count;
    } else if (p < blockEnd) {
      // A rectangle wholly inside the block gets length 0 here and is dropped by the test at the
      // end of the loop.
      l = static_cast<int32_t>(std::max<int64_t>(0, end - blockEnd));
      p = index;
    } else {
      p -= count;
    }
    if (r.width > 0 && r.height > 0) out.push_back(r);
  }
  return out;
}

// Works on its by-value copy, so the caller's list keeps its place; the exchange needs both the
// shifted and the unshifted parts.
Rects shifted(Rects rects, int64_t by, int which) {
  for (vrectFixed &r : rects) pos(r, which) = clampIndex(pos(r, which) + by);
  return rects;
}

// The rows (columns) index .. index + count - 1 across the selection's extent.
vrectFixed blockOf(const vlistSelection *selection, int32_t index, int32_t count, int which) {
  // The bounds supply the other axis, so cutting with this block reaches all selected cells of
  // those rows without asking the grid for its size. The follow functions that use it skip empty
  // selections first.
  vrectFixed block = boundsOf(selection);
  pos(block, which) = index;
  len(block, which) = count;
  return block;
}

// The end is exclusive: rows 2 to 4 end at 5, so a change at 4 reaches them and a change at 5 does
// not.
bool reachesPast(const vlistSelection *selection, int32_t index, int which) {
  for (int32_t i = 0; i < selection->count; ++i) {
    vrectFixed r = selection->rects[i];
    if (int64_t{pos(r, which)} + len(r, which) > index) return true;
  }
  return false;
}

// Marks every selection, then walks the table: each marked selection the
// change affects is announced, adjusted and imposed again.
template <class Affected, class Adjust>
void follow(vlist *list, Affected affected, Adjust adjust) {
  // Marking beforehand separates the selections that existed when the change happened from those
  // an observer creates during the walk. New ones start with flags 0 and are passed over, even in
  // a slot the walk has yet to reach.
  for (int16_t i = 0; i < list->selectionTableSize; ++i)
    if (list->selections[i]) list->selections[i]->flags |= _vlistSelectionPENDING;
  for (int16_t i = 0; i < list->selectionTableSize; ++i) {
    vlistSelection *selection = list->selections[i];
    if (!selection || !(selection->flags & _vlistSelectionPENDING)) continue;
    // Cleared before the test, so a selection the change does not affect is left without the mark
    // as well.
    selection->flags &= static_cast<uint16_t>(~_vlistSelectionPENDING);
    if (!affected(selection)) continue;
    const bool announce = !_vlistDeferred(list);
    if (announce) vlistNotifySelectionChanged(list, selection, 0);
    // An observer may have destroyed the selection meanwhile.
    if (i >= list->selectionTableSize || list->selections[i] != selection) continue;
    // adjust reads the rectangles after phase 0, so it works on what the selection holds once the
    // observers have run. It computes positions alone; clipping, method and flags are left to
    // impose.
    assign(selection, adjust(selection));
    impose(list, selection);
    if (announce) vlistNotifySelectionChanged(list, selection, 1);
  }
}

}  // namespace

// Selections that end at or before the index are neither announced nor touched, since no rectangle
// of theirs moves or splits.
void _vlistFollowInsert(vlist *list, int32_t index, int32_t count, int which) {
  follow(
      list, [&](vlistSelection *s) { return reachesPast(s, index, which); },
      [&](vlistSelection *s) { return insertRows(rectsOf(s), index, count, which); });
}

// The same test serves deletion: a selection lying wholly before the block keeps its rectangles
// and stays silent.
void _vlistFollowDelete(vlist *list, int32_t index, int32_t count, int which) {
  follow(
      list, [&](vlistSelection *s) { return reachesPast(s, index, which); },
      [&](vlistSelection *s) { return deleteRows(rectsOf(s), index, count, which); });
}

void _vlistFollowExchange(vlist *list, int32_t first, int32_t second, int32_t count, int which) {
  auto parts = [&](vlistSelection *s, Rects &inFirst, Rects &inSecond) {
    // The selected cells within the two blocks, still at their old positions.
    inFirst = intersect(rectsOf(s), Rects{blockOf(s, first, count, which)});
    inSecond = intersect(rectsOf(s), Rects{blockOf(s, second, count, which)});
  };
  follow(
      list,
      [&](vlistSelection *s) {
        if (s->count == 0 || coversGrid(list, s)) return false;
        Rects a, b;
        parts(s, a, b);
        // If the first block's pattern, laid over the second, equals the second's, swapping them
        // changes nothing and no announcement is made. With rows 1 and 5 selected over the same
        // columns, exchanging them is such a case.
        Rects moved = shifted(a, int64_t{second} - first, which);
        return !subtract(moved, b).empty() || !subtract(b, moved).empty();
      },
      [&](vlistSelection *s) {
        Rects a, b;
        parts(s, a, b);
        // Both blocks are emptied before the parts are put back crosswise, so old cells do not
        // survive the swap. With rows 1 and 2 selected and blocks of 2 at 1 and 5, the rest is
        // empty and the result is rows 5 and 6.
        Rects rest = subtract(subtract(rectsOf(s), Rects{blockOf(s, first, count, which)}),
                              Rects{blockOf(s, second, count, which)});
        rest = unite(rest, shifted(a, int64_t{second} - first, which));
        return unite(rest, shifted(b, int64_t{first} - second, which));
      });
}

void _vlistFollowMove(vlist *list, int32_t from, int32_t to, int32_t count, int which) {
  follow(
      list, [&](vlistSelection *s) { return s->count > 0 && !coversGrid(list, s); },
      [&](vlistSelection *s) {
        const Rects block{blockOf(s, from, count, which)};
        Rects part = intersect(rectsOf(s), block);
        Rects rest = subtract(rectsOf(s), block);
        // Here to counts positions after the block has been taken out, which is why the gap is
        // closed before the new one is opened. Moving 2 rows from 1 to 4 with rows 1 and 4
        // selected: row 4 closes up to 2 and stays there, the part at row 1 shifts by 3 to 4,
        // giving rows 2 and 4.
        rest = insertRows(deleteRows(rest, from, count, which), to, count, which);
        return unite(rest, shifted(part, int64_t{to} - from, which));
      });
}

bool _vlistSelectionIsImposed(vlist *list, const vlistSelection *selection) {
  // The union with nothing brings the imposed rectangles to the normalised, sorted form that
  // assign stores. Without it, widened rectangles that overlap would differ from the stored ones
  // although they cover the same cells.
  const Rects imposed = unite(imposedRects(list, selection), Rects{});
  const Rects now = rectsOf(selection);
  return std::equal(imposed.begin(), imposed.end(), now.begin(), now.end(), [](const vrectFixed &a, const vrectFixed &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  });
}

void _vlistFollowOrder(vlist *list, const int32_t *order, int32_t count, int which) {
  // Where each entry goes.
  std::vector<int32_t> place(static_cast<size_t>(count));
  // order[i] is the old index of the entry now at i, and this inverts it: order {2, 0, 1} gives
  // place {1, 2, 0}, so old entry 0 goes to 1. The order must be a permutation of 0 to count - 1,
  // as its values index the table.
  for (int32_t i = 0; i < count; ++i) place[static_cast<size_t>(order[i])] = i;
  follow(
      list, [&](vlistSelection *s) { return s->count > 0 && !coversGrid(list, s); },
      [&](vlistSelection *s) {
        // Each entry of a rectangle goes to its place: one rectangle per
        // entry, joined again where places follow each other across the
        // same span (the region combiner makes the rest whole).
        // Parts outside the reordered entries (none once a selection is
        // clipped to the grid) stay where they are.
        Rects moved = subtract(rectsOf(s), Rects{blockOf(s, 0, count, which)});
        for (vrectFixed r : intersect(rectsOf(s), Rects{blockOf(s, 0, count, which)})) {
          // The intersection with the block keeps i within 0 to count - 1, the range place covers.
          for (int32_t i = pos(r, which), end = pos(r, which) + len(r, which); i < end; ++i) {
            vrectFixed one = r;
            pos(one, which) = place[static_cast<size_t>(i)];
            len(one, which) = 1;
            moved.push_back(one);
          }
        }
        // The rectangle's other axis: where it starts and how far it spans.
        auto across = [which](const vrectFixed &r) {
          return which == vlistCOLUMNS ? std::pair{r.y, r.height} : std::pair{r.x, r.width};
        };
        // Sorting by span first brings rectangles of the same span together in order of place, so
        // comparing with the last one is enough to join them. Single rows of one span at places 7,
        // 4 and 5 become rows 4 to 5 and row 7. The parameters are copies because pos needs
        // mutable rectangles.
        std::sort(moved.begin(), moved.end(), [&](vrectFixed a, vrectFixed b) {
          if (across(a) != across(b)) return across(a) < across(b);
          return pos(a, which) < pos(b, which);
        });
        Rects joined;
        for (vrectFixed r : moved) {
          if (!joined.empty()) {
            vrectFixed &last = joined.back();
            if (across(last) == across(r) && int64_t{pos(last, which)} + len(last, which) == pos(r, which)) {
              ++len(last, which);
              continue;
            }
          }
          joined.push_back(r);
        }
        return joined;
      });
}

// The rectangles are handed back unchanged; the work is done by impose, which clips to the list's
// counts, so those must already be the new ones. Shrinking from 8 to 5 rows cuts a selection of
// rows 3 to 6 to rows 3 to 4.
void _vlistFollowCount(vlist *list, int32_t oldCount, int32_t newCount, int which) {
  follow(
      list,
      [&](vlistSelection *s) {
        // A selection that ends within the new count loses nothing and stays silent.
        if (newCount < oldCount) return reachesPast(s, newCount, which);
        if (newCount == oldCount) return false;
        // With no entries before, the selection could hold no cell; now that there are some,
        // impose can supply the first one.
        if (oldCount == 0 && (s->flags & vlistSelectionAT_LEAST_ONE) && s->method != vlistNO_SELECTION) return true;
        // Growth also affects whole rows or columns, since their rectangles must reach the new
        // edge of the grid.
        return (s->flags & (vlistSelectionWHOLE_ROWS | vlistSelectionWHOLE_COLUMNS)) != 0;
      },
      [&](vlistSelection *s) { return rectsOf(s); });
}

void _vlistDestroySelections(vlist *list) {
  // Destroying a selection empties its slot but leaves the table and its size alone, so the loop
  // can go on. The table itself must be freed last.
  for (int16_t i = 0; i < list->selectionTableSize; ++i)
    if (list->selections[i]) vlistDestroySelection(list, list->selections[i]);
  vmemFree(list->selections);
  list->selections = nullptr;
  list->selectionTableSize = 0;
}

vlistSelection *vlistCreateSelection(vlist *list) {
  // The lowest empty slot is reused, and the table grows when there is none. Slots therefore say
  // nothing about the order of creation.
  int16_t slot = -1;
  for (int16_t i = 0; i < list->selectionTableSize; ++i)
    if (!list->selections[i]) {
      slot = i;
      break;
    }
  if (slot < 0)
    slot = _vlistAppendSlot(list->selections, list->selectionTableSize, "too many list selections",
                            "vlistCreateSelection");
  auto *selection = static_cast<vlistSelection *>(vpoolAlloc(_vlistSelectionPool()));
  selection->tableIndex = slot;
  selection->method = vlistFREE_SELECTION;
  // No flags also means no pending mark, so a walk of follow already under way passes over this
  // selection.
  selection->flags = 0;
  selection->rects = vregionFixedAlloc(0);
  selection->count = 0;
  selection->list = list;
  // Stored once the record is filled in; until then the slot is null and loops over the table skip
  // it.
  list->selections[slot] = selection;
  ++list->liveSelections;
  return selection;
}

void vlistDestroySelection(vlist *list, vlistSelection *selection) {
  checkOwn(list, selection, "vlistDestroySelection");
  vregionFixedFree(selection->rects);
  // The slot is emptied, not removed, so the tableIndex of the other selections stays right.
  // follow recognises a selection destroyed by an observer by this change of its slot.
  list->selections[selection->tableIndex] = nullptr;
  --list->liveSelections;
  selection->list = nullptr;
  vpoolFree(_vlistSelectionPool(), selection);
}

// Takes over method and flags along with the cells and announces none of it. The copy is made
// before the target's own rectangles are freed.
void vlistCopySelection(vlist *list, vlistSelection *source, vlistSelection *target) {
  checkOwn(list, source, "vlistCopySelection");
  checkOwn(list, target, "vlistCopySelection");
  if (source == target) return;
  vrectFixed *copy = vregionFixedCopy(source->rects, source->count);
  vregionFixedFree(target->rects);
  target->rects = copy;
  target->count = source->count;
  target->method = source->method;
  // The pending mark is bookkeeping of the walk in follow, not a property to copy.
  target->flags = static_cast<uint16_t>(source->flags & ~_vlistSelectionPENDING);
}

vlistSelection *vlistCloneSelection(vlist *list, vlistSelection *selection) {
  checkOwn(list, selection, "vlistCloneSelection");
  vlistSelection *copy = vlistCreateSelection(list);
  vlistCopySelection(list, selection, copy);
  return copy;
}

void vlistSetSelectMethod(vlist *list, vlistSelection *selection, int method) {
  checkOwn(list, selection, "vlistSetSelectMethod");
  if (method < vlistFREE_SELECTION || method > vlistNO_SELECTION)
    _vlistRaiseRange("no such select method", "vlistSetSelectMethod");
  // The method's own announcement is made for a real change alone, and before any cells change.
  // The test below runs even for the same method, so setting it again can bring a selection back
  // into shape.
  if (method != selection->method) {
    selection->method = static_cast<int16_t>(method);
    vlistNotifySelectMethodChanged(list, selection, method);
  }
  const int64_t cells = cellsOf(selection);
  // Decides whether the new method has something to correct, so that a selection which already
  // fits, such as one cell under the one-only method, is not announced as changed.
  const bool again = (method == vlistONE_ONLY_SELECTION && cells > 1) ||
                     (method == vlistNO_SELECTION && selection->count > 0) ||
                     (method == vlistRECTANGULAR_SELECTION && selection->count > 1) ||
                     (method != vlistNO_SELECTION && (selection->flags & vlistSelectionAT_LEAST_ONE) && cells == 0);
  if (again) announced(list, selection, true, [&] { impose(list, selection); });
}

void vlistSetSelectionAtLeastOne(vlist *list, vlistSelection *selection, int on) {
  checkOwn(list, selection, "vlistSetSelectionAtLeastOne");
  if (on)
    selection->flags |= vlistSelectionAT_LEAST_ONE;
  else
    selection->flags &= static_cast<uint16_t>(~vlistSelectionAT_LEAST_ONE);
  // Announced on each call, even when the flag already had this value. Turning it off leaves the
  // cells as they are.
  vlistNotifySelectionFlagsChanged(list, selection);
  if (on && selection->count == 0) announced(list, selection, true, [&] { impose(list, selection); });
}

namespace {

// Whole rows (across = columns) or whole columns: sets one flag, clears the
// other, and imposes them when some rectangle does not span the grid.
void setWhole(vlist *list, vlistSelection *selection, int on, uint16_t flag, uint16_t other, int across) {
  if (on) {
    // Setting one flag clears the other in the same step, so observers of the flag change never
    // see both from here.
    selection->flags = static_cast<uint16_t>((selection->flags | flag) & ~other);
  } else {
    selection->flags &= static_cast<uint16_t>(~flag);
  }
  vlistNotifySelectionFlagsChanged(list, selection);
  // Turning the flag off keeps the widened cells; they are merely no longer forced.
  if (!on) return;
  const int32_t full = across == vlistCOLUMNS ? list->columns : list->rows;
  bool partial = false;
  for (int32_t i = 0; i < selection->count; ++i) {
    vrectFixed r = selection->rects[i];
    // A rectangle spans the grid when it starts at 0 and has the full length. An empty selection
    // has none that fall short, so nothing is imposed or announced for it.
    if (pos(r, across) != 0 || len(r, across) != full) partial = true;
  }
  if (partial) announced(list, selection, true, [&] { impose(list, selection); });
}

// Arg/Range unless the block's origin and size are not negative and its
// far edges stay within 2^31 - 1.
vrectFixed checkedBlock(int32_t row, int32_t column, int32_t rows, int32_t columns, const char *procedure) {
  // The grid is not consulted: a block beyond it is accepted, and impose clips it later. Row
  // 2147483640 with 7 rows ends at 2147483647 and passes; 8 rows raise.
  if (row < 0 || column < 0 || rows < 0 || columns < 0) _vlistRaiseRange("negative block", procedure);
  _vlistCheckEnd(int64_t{row} + rows, procedure);
  _vlistCheckEnd(int64_t{column} + columns, procedure);
  return {column, row, columns, rows};
}

}  // namespace

void vlistSetSelectionWholeRows(vlist *list, vlistSelection *selection, int on) {
  checkOwn(list, selection, "vlistSetSelectionWholeRows");
  setWhole(list, selection, on, vlistSelectionWHOLE_ROWS, vlistSelectionWHOLE_COLUMNS, vlistCOLUMNS);
}

void vlistSetSelectionWholeColumns(vlist *list, vlistSelection *selection, int on) {
  checkOwn(list, selection, "vlistSetSelectionWholeColumns");
  setWhole(list, selection, on, vlistSelectionWHOLE_COLUMNS, vlistSelectionWHOLE_ROWS, vlistROWS);
}

void vlistSelectRange(vlist *list, vlistSelection *selection, int32_t row, int32_t column, int32_t rows,
                      int32_t columns) {
  checkOwn(list, selection, "vlistSelectRange");
  const vrectFixed block = checkedBlock(row, column, rows, columns, "vlistSelectRange");
  // An empty block selects nothing and changes nothing.
  if (rows == 0 || columns == 0) return;
  // Tells whether one rectangle already holds the block. In that case the change below still runs,
  // so method and flags are imposed, but without announcements.
  bool inside = false;
  for (int32_t i = 0; i < selection->count && !inside; ++i) {
    const vrectFixed &r = selection->rects[i];
    inside = r.x <= block.x && r.y <= block.y && int64_t{r.x} + r.width >= int64_t{block.x} + block.width &&
             int64_t{r.y} + r.height >= int64_t{block.y} + block.height;
  }
  announced(list, selection, !inside, [&] {
    // Under the one-only method the old cell must go first. impose keeps the lowest cell, so with
    // row 1 selected, adding row 5 to it would leave row 1 and lose the new choice.
    Rects rects = selection->method == vlistONE_ONLY_SELECTION ? Rects{} : rectsOf(selection);
    assign(selection, unite(rects, Rects{block}));
    impose(list, selection);
  });
}

void vlistUnselectRange(vlist *list, vlistSelection *selection, int32_t row, int32_t column, int32_t rows,
                        int32_t columns) {
  checkOwn(list, selection, "vlistUnselectRange");
  vrectFixed block = checkedBlock(row, column, rows, columns, "vlistUnselectRange");
  const bool whole = (selection->flags & (vlistSelectionWHOLE_ROWS | vlistSelectionWHOLE_COLUMNS)) != 0;
  // Under a whole flag the block is widened to match. Removing part of a row would have no effect,
  // since impose would widen the remainder to the full row again.
  if (selection->flags & vlistSelectionWHOLE_ROWS) block.x = 0, block.width = list->columns;
  if (selection->flags & vlistSelectionWHOLE_COLUMNS) block.y = 0, block.height = list->rows;
  const bool meets = !intersect(rectsOf(selection), Rects{block}).empty();
  announced(list, selection, meets, [&] {
    // The block is cut out of an area that contains the selection, and the selection is
    // intersected with what is left. With bounds of rows 2 to 5 and a block on row 3, rows 2 and 4
    // to 5 remain. If nothing remains, the at-least-one flag brings back cell (0,0).
    const vrectFixed universe = whole ? gridOf(list) : boundsOf(selection);
    assign(selection, intersect(rectsOf(selection), subtract(Rects{universe}, Rects{block})));
    impose(list, selection);
  });
}

int vlistIsCellSelected(vlist *list, vlistSelection *selection, int32_t row, int32_t column) {
  checkOwn(list, selection, "vlistIsCellSelected");
  // The point is given as x, y, hence column before row.
  return vregionFixedContainsPoint(selection->rects, selection->count, column, row);
}

int64_t vlistCountSelected(vlist *list, vlistSelection *selection) {
  checkOwn(list, selection, "vlistCountSelected");
  return cellsOf(selection);
}

// Relies on the rectangles being sorted by row, then column. An empty selection answers -1 for
// both.
void vlistGetFirstSelected(vlist *list, vlistSelection *selection, int32_t *row, int32_t *column) {
  checkOwn(list, selection, "vlistGetFirstSelected");
  *row = selection->count ? selection->rects[0].y : -1;
  *column = selection->count ? selection->rects[0].x : -1;
}

void vlistBeginSelectionIteration(vlist *list, vlistSelectionIterator *iterator, vlistSelection *selection) {
  checkOwn(list, selection, "vlistBeginSelectionIteration");
  iterator->list = list;
  // The mode starts at 0, cell by cell, so a caller that wants rectangles sets it after this call.
  iterator->mode = 0;
  iterator->count = selection->count;
  iterator->index = 0;
  iterator->rects = nullptr;
  iterator->row = iterator->column = -1;
  if (selection->count > 0) {
    // The iterator walks its own copy, so changing or destroying the selection meanwhile does not
    // disturb it. The copy is freed when the iteration runs out or is ended.
    iterator->rects = static_cast<vrectFixed *>(vmemAlloc(sizeof(vrectFixed) * static_cast<size_t>(selection->count)));
    std::copy(selection->rects, selection->rects + selection->count, iterator->rects);
    iterator->row = iterator->rects[0].y;
    iterator->column = iterator->rects[0].x;
  }
  // The first cell is in place already. In cell mode the first step reports it; in rectangle mode
  // it is the start of the first rectangle, and the first step goes on to the second.
  iterator->reportedRow = iterator->row;
  iterator->reportedColumn = iterator->column;
}

namespace {

// A null rects is what makes later steps answer 0.
void finishIteration(vlistSelectionIterator *iterator) {
  vmemFree(iterator->rects);
  iterator->rects = nullptr;
  iterator->row = iterator->column = -1;
}

}  // namespace

int vlistNextSelectedCell(vlistSelectionIterator *iterator) {
  if (!iterator->rects) {
    iterator->row = iterator->column = -1;
    return 0;
  }
  if (iterator->mode & vlistIterateRECTANGLES) {
    // The index moves before reading, because the rectangle at index 0 was delivered by the begin
    // call.
    if (++iterator->index >= iterator->count) {
      finishIteration(iterator);
      return 0;
    }
    iterator->row = iterator->reportedRow = iterator->rects[iterator->index].y;
    iterator->column = iterator->reportedColumn = iterator->rects[iterator->index].x;
    return 1;
  }
  // In cell mode row and column run one cell ahead: the cell they hold is reported first, then
  // they advance. For row 3, columns 1 to 2, the steps report 1, then 2, and the third answers 0.
  iterator->reportedRow = iterator->row;
  iterator->reportedColumn = iterator->column;
  const vrectFixed &r = iterator->rects[iterator->index];
  if (++iterator->column >= int64_t{r.x} + r.width) {
    iterator->column = r.x;
    if (++iterator->row >= int64_t{r.y} + r.height) {
      if (++iterator->index >= iterator->count) {
        // Frees the array r refers to, so r must not be read after this. The step still answers 1,
        // since the last cell has just been reported.
        finishIteration(iterator);
      } else {
        iterator->row = iterator->rects[iterator->index].y;
        iterator->column = iterator->rects[iterator->index].x;
      }
    }
  }
  return 1;
}

// Needed when the loop is left early. Unlike running out, it leaves row and column as they were.
void vlistEndSelectionIteration(vlistSelectionIterator *iterator) {
  vmemFree(iterator->rects);
  iterator->rects = nullptr;
}

// The result is a new selection of the list with the free method and no flags, whatever a and b
// have. It is filled without announcements and lives until it or the list's selections are
// destroyed.
vlistSelection *vlistIntersectSelections(vlist *list, vlistSelection *a, vlistSelection *b) {
  checkOwn(list, a, "vlistIntersectSelections");
  checkOwn(list, b, "vlistIntersectSelections");
  Rects both = intersect(rectsOf(a), rectsOf(b));
  vlistSelection *result = vlistCreateSelection(list);
  assign(result, both);
  return result;
}

vlistSelection *vlistXorSelections(vlist *list, vlistSelection *a, vlistSelection *b) {
  checkOwn(list, a, "vlistXorSelections");
  checkOwn(list, b, "vlistXorSelections");
  // Cells in exactly one of the two: rows 1 to 4 against rows 3 to 6 give rows 1 to 2 and 5 to 6.
  Rects either = unite(subtract(rectsOf(a), rectsOf(b)), subtract(rectsOf(b), rectsOf(a)));
  vlistSelection *result = vlistCreateSelection(list);
  assign(result, either);
  return result;
}
