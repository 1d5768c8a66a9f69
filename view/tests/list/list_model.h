// The naive model of a list the differential test and the fuzz target
// drive beside the real one: rows of cells, selections as sets of cells and
// the announcements each change makes, written from the description of the
// list alone; and a session that applies one random operation to both and
// tells where they differ.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "view/list/vlist.h"
#include "view/tests/list/list_recorder.h"

namespace listtest {

using Cell = std::pair<int64_t, int64_t>;  // (row, column)

// The selection is a plain set of cells, with no notion of the rectangles the real one keeps.
// Changes may leave it breaking its method or flags for a moment; Model::impose puts that right.
struct ModelSelection {
  int method = vlistFREE_SELECTION;
  unsigned flags = 0;
  std::set<Cell> cells;
};

// The list as the description gives it, one dimension at a time.
struct Model {
  int64_t rows = 0, columns = 0;
  std::map<Cell, vword> grid;  // cells not 0
  std::vector<ModelSelection> selections;
  Log log;
  // Above 0, say() drops its lines for good rather than keeping them for later. It is a counter so
  // that muted stretches can nest.
  int deferral = 0;

  // A reference, so setCount and erase change the dimension through it.
  int64_t &count(int which) { return which == vlistCOLUMNS ? columns : rows; }
  // (row, column) as (along, across) for the dimension.
  static int64_t along(const Cell &c, int which) { return which == vlistCOLUMNS ? c.second : c.first; }
  static Cell with(const Cell &c, int which, int64_t value) {
    return which == vlistCOLUMNS ? Cell{c.first, value} : Cell{value, c.second};
  }
  std::string sel(size_t i) const { return "s" + std::to_string(i); }
  void say(const std::string &line) {
    if (deferral == 0) log.push_back(line);
  }

  // Re-imposing a selection's method and flags.
  void impose(ModelSelection &s) {
    // The order of the steps matters: clip to the grid, apply the method, supply a cell if one is
    // required, then widen to whole lines. The set is built aside and stored at the end.
    std::set<Cell> cells;
    for (const Cell &c : s.cells)
      if (c.first < rows && c.second < columns) cells.insert(c);
    if (s.method == vlistONE_ONLY_SELECTION && cells.size() > 1) {
      // The first cell in (row, column) order stays: of (1, 3) and (2, 0) it is (1, 3).
      cells = {*cells.begin()};
    } else if (s.method == vlistRECTANGULAR_SELECTION && !cells.empty()) {
      // The selection becomes its bounding block: (1, 1) and (2, 3) grow to rows 1 to 2 and
      // columns 1 to 3, six cells.
      int64_t r0 = INT64_MAX, r1 = -1, c0 = INT64_MAX, c1 = -1;
      for (const Cell &c : cells) r0 = std::min(r0, c.first), r1 = std::max(r1, c.first), c0 = std::min(c0, c.second),
                                 c1 = std::max(c1, c.second);
      for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c) cells.insert({r, c});
    } else if (s.method == vlistNO_SELECTION) {
      cells.clear();
    }
    if ((s.flags & vlistSelectionAT_LEAST_ONE) && s.method != vlistNO_SELECTION && cells.empty() && rows > 0 &&
        columns > 0)
      cells.insert({0, 0});
    // Widening comes last, so the cell supplied above grows into a full line too. With the
    // one-only method this leaves one whole line rather than one cell.
    if (s.flags & (vlistSelectionWHOLE_ROWS | vlistSelectionWHOLE_COLUMNS)) {
      // The dimension a line runs through: a whole row runs through the columns.
      const int across = (s.flags & vlistSelectionWHOLE_ROWS) ? vlistCOLUMNS : vlistROWS;
      std::set<int64_t> lines;
      for (const Cell &c : cells) lines.insert(along(c, across == vlistCOLUMNS ? vlistROWS : vlistCOLUMNS));
      cells.clear();
      for (int64_t line : lines)
        for (int64_t k = 0; k < count(across); ++k)
          cells.insert(across == vlistCOLUMNS ? Cell{line, k} : Cell{k, line});
    }
    s.cells = cells;
  }

  // Comparing sizes is enough because the cells are distinct and impose keeps them within the
  // grid. An empty grid does not count as whole.
  bool wholeGrid(const ModelSelection &s) const {
    return rows > 0 && columns > 0 && static_cast<int64_t>(s.cells.size()) == rows * columns;
  }

  // Carries a change of the grid over to the selections, in index order. `affected` is asked
  // before anything changes; a selection it turns down is neither announced nor re-imposed. For
  // the others `adjust` gives the new cells and impose restores method and flags, between the
  // phase 0 and phase 1 lines. The counts must be up to date by then, as impose clips to them.
  template <class Affected, class Adjust>
  void follow(Affected affected, Adjust adjust) {
    for (size_t i = 0; i < selections.size(); ++i) {
      ModelSelection &s = selections[i];
      if (!affected(s)) continue;
      say(sel(i) + " phase 0");
      s.cells = adjust(s.cells);
      impose(s);
      say(sel(i) + " phase 1");
    }
  }

  // Moves the cells along one dimension by f; a negative result drops the cell.
  static std::set<Cell> mapped(const std::set<Cell> &cells, int which, const std::function<int64_t(int64_t)> &f) {
    std::set<Cell> out;
    for (const Cell &c : cells) {
      int64_t to = f(along(c, which));
      if (to >= 0) out.insert(with(c, which, to));
    }
    return out;
  }

  // Sets a count, drops the grid cells beyond it and lets the selections follow. The same count
  // again announces nothing.
  void setCount(int64_t n, int which) {
    const int64_t old = count(which);
    count(which) = n;
    for (auto it = grid.begin(); it != grid.end();)
      it = along(it->first, which) >= n ? grid.erase(it) : std::next(it);
    if (n != old) say(std::string("count ") + dim(which) + " " + num(old) + "->" + num(n));
    follow(
        [&](const ModelSelection &s) {
          // Shrinking concerns just the selections with a cell beyond the new end; impose does the
          // clipping, so the cells are passed on unchanged.
          if (n < old) {
            for (const Cell &c : s.cells)
              if (along(c, which) >= n) return true;
            return false;
          }
          if (n == old) return false;
          // A dimension leaving 0 may give an at-least-one selection its first possible cell. The
          // phases are announced even if the other dimension is still 0 and nothing can be
          // selected.
          if (old == 0 && (s.flags & vlistSelectionAT_LEAST_ONE) && s.method != vlistNO_SELECTION) return true;
          // Whole lines may have to extend into the new entries. A selection of whole rows is
          // announced when rows are added too, though its cells stay the same.
          return (s.flags & (vlistSelectionWHOLE_ROWS | vlistSelectionWHOLE_COLUMNS)) != 0;
        },
        [](const std::set<Cell> &cells) { return cells; });
  }

  void setCell(int64_t r, int64_t c, vword v) {
    // Rows grow before columns, which fixes the order of the two count lines in the log. Both come
    // before the cell's own line.
    if (r >= rows) setCount(r + 1, vlistROWS);
    if (c >= columns) setCount(c + 1, vlistCOLUMNS);
    // A value of 0 is stored as no entry, so that a cell set to 0 and one never set compare alike.
    if (v)
      grid[{r, c}] = v;
    else
      grid.erase({r, c});
    say("cell " + num(r) + " " + num(c));
  }

  // Every cell's place along the dimension mapped by f (-1 drops it).
  void remap(int which, const std::function<int64_t(int64_t)> &f) {
    // Built aside, because a moved key could land on an entry not yet moved. Kept indices must map
    // to distinct places, or one cell would overwrite another.
    std::map<Cell, vword> next;
    for (auto &[c, v] : grid) {
      int64_t to = f(along(c, which));
      if (to >= 0) next[with(c, which, to)] = v;
    }
    grid = next;
  }

  // Whether a selection has a cell at or after the index; cells before it do not move in an
  // insertion or deletion.
  bool reaches(const ModelSelection &s, int which, int64_t index) {
    for (const Cell &c : s.cells)
      if (along(c, which) >= index) return true;
    return false;
  }

  // Grows the dimension, then shifts everything from the index on. The growth is muted, so the log
  // shows one "inserted" line and no count line, but its effect on the selections is real.
  void insert(int64_t index, int64_t n, int which) {
    if (n == 0) return;
    ++deferral;
    // An index past the end leaves a gap: with three entries, inserting two at 5 gives max(5, 7) =
    // 7.
    setCount(std::max(count(which) + n, index + n), which);
    --deferral;
    auto shift = [=](int64_t i) { return i >= index ? i + n : i; };
    // The grown count's new entries lie at the end and are empty.
    remap(which, shift);
    say("inserted " + num(index) + " " + num(n) + " " + dim(which));
    // Whole lines were already widened by the growth. The shift pushes some of their cells past
    // the end and opens a gap at the index; impose clips the former and fills the latter.
    follow([&](const ModelSelection &s) { return reaches(s, which, index); },
           [&](const std::set<Cell> &cells) { return mapped(cells, which, shift); });
  }

  // The range must lie within the dimension, since the count drops by the full n. With index 2 and
  // n 3, entry 1 stays, 3 is dropped and 5 becomes 2.
  void erase(int64_t index, int64_t n, int which) {
    if (n == 0) return;
    auto shift = [=](int64_t i) { return i < index ? i : i < index + n ? -1 : i - n; };
    remap(which, shift);
    // Lowered directly and not through setCount, which would announce a count line and cut off
    // cells at the end.
    count(which) -= n;
    say("deleted " + num(index) + " " + num(n) + " " + dim(which));
    follow([&](const ModelSelection &s) { return reaches(s, which, index); },
           [&](const std::set<Cell> &cells) { return mapped(cells, which, shift); });
  }

  // Only grows, and unlike the growth in insert it is announced, so a count line can precede an
  // "exchanged" or "moved" line.
  void fit(int64_t end, int which) {
    if (end > count(which)) setCount(end, which);
  }

  // The blocks must not overlap; the caller sees to that. Equal positions or a count of 0 do
  // nothing, not even grow the list.
  void exchange(int64_t a, int64_t b, int64_t n, int which) {
    if (a == b || n == 0) return;
    fit(n + std::max(a, b), which);
    auto swap = [=](int64_t i) { return i >= a && i < a + n ? i - a + b : i >= b && i < b + n ? i - b + a : i; };
    remap(which, swap);
    say("exchanged " + num(a) + " " + num(b) + " " + num(n) + " " + dim(which));
    follow(
        [&](const ModelSelection &s) {
          // A selection changes only if the two blocks are selected differently. The cells of
          // block a are shifted onto b and compared: with a = 0, b = 3, n = 1, the cells (0, 1)
          // and (3, 1) give the same set, so nothing is announced.
          if (s.cells.empty() || wholeGrid(s)) return false;
          std::set<Cell> inA, inB;
          for (const Cell &c : s.cells) {
            int64_t i = along(c, which);
            if (i >= a && i < a + n) inA.insert(with(c, which, i - a + b));
            if (i >= b && i < b + n) inB.insert(c);
          }
          return inA != inB;
        },
        [&](const std::set<Cell> &cells) { return mapped(cells, which, swap); });
  }

  // `to` is where the block starts after the move, not a position in the old order.
  void move(int64_t from, int64_t to, int64_t n, int which) {
    if (from == to || n == 0) return;
    fit(n + std::max(from, to), which);
    auto shift = [=](int64_t i) {
      if (i >= from && i < from + n) return i - from + to;
      // Moving one entry from 0 to 2: entry 0 goes to 2; entry 1 closes up to 0; entry 2 closes up
      // to 1; entry 3 closes up to 2, which is not before the block, so it steps back to 3.
      int64_t rest = i < from ? i : i - n;  // after taking the block out
      return rest >= to ? rest + n : rest;
    };
    remap(which, shift);
    say("moved " + num(from) + " " + num(to) + " " + num(n) + " " + dim(which));
    // Coarser than the test in exchange: a selection lying wholly outside the moved stretch is
    // announced as well.
    follow([&](const ModelSelection &s) { return !s.cells.empty() && !wholeGrid(s); },
           [&](const std::set<Cell> &cells) { return mapped(cells, which, shift); });
  }

  // The phases depend on whether one rectangle of the real selection already holds the block. The
  // model has no rectangles, so the caller passes the answer in. An empty block does nothing.
  void selectBlock(size_t i, int64_t r, int64_t c, int64_t nr, int64_t nc, bool insideOneRectangle) {
    if (nr == 0 || nc == 0) return;
    ModelSelection &s = selections[i];
    if (!insideOneRectangle) say(sel(i) + " phase 0");
    // Without this, impose could keep the old cell if it came first. Cleared, the choice falls on
    // the first cell of the new block that lies within the grid.
    if (s.method == vlistONE_ONLY_SELECTION) s.cells.clear();
    for (int64_t y = r; y < r + nr; ++y)
      for (int64_t x = c; x < c + nc; ++x) s.cells.insert({y, x});
    ++deferral;
    impose(s);
    --deferral;
    if (!insideOneRectangle) say(sel(i) + " phase 1");
  }

  // Removes a block and re-imposes the rules, which may bring cells back: taking the centre out of
  // a 3 x 3 rectangular selection restores it, and an at-least-one selection emptied here gets (0,
  // 0).
  void unselectBlock(size_t i, int64_t r, int64_t c, int64_t nr, int64_t nc) {
    ModelSelection &s = selections[i];
    // Whole lines leave as a whole, so the block is stretched across the grid. Even a block of no
    // columns then takes its rows out.
    if (s.flags & vlistSelectionWHOLE_ROWS) c = 0, nc = columns;
    if (s.flags & vlistSelectionWHOLE_COLUMNS) r = 0, nr = rows;
    // Only a block that meets the selection is announced; impose runs either way.
    bool meets = false;
    for (const Cell &cell : s.cells)
      if (cell.first >= r && cell.first < r + nr && cell.second >= c && cell.second < c + nc) meets = true;
    if (meets) say(sel(i) + " phase 0");
    std::set<Cell> kept;
    for (const Cell &cell : s.cells)
      if (!(cell.first >= r && cell.first < r + nr && cell.second >= c && cell.second < c + nc)) kept.insert(cell);
    s.cells = kept;
    impose(s);
    if (meets) say(sel(i) + " phase 1");
  }

  void setMethod(size_t i, int method) {
    ModelSelection &s = selections[i];
    if (method != s.method) {
      s.method = method;
      // Goes straight to the log, so a deferral does not drop it. The check of the cells below
      // runs even if the method stays the same.
      log.push_back(sel(i) + " method " + num(method));
    }
    const int64_t n = static_cast<int64_t>(s.cells.size());
    // Phases appear only if the cells break the new method, or if the selection is empty where at
    // least one cell is required.
    bool again = (method == vlistONE_ONLY_SELECTION && n > 1) || (method == vlistNO_SELECTION && n > 0) ||
                 (method != vlistNO_SELECTION && (s.flags & vlistSelectionAT_LEAST_ONE) && n == 0);
    if (method == vlistRECTANGULAR_SELECTION && n > 0) {
      // More than one rectangle: not the full bounding block.
      int64_t r0 = INT64_MAX, r1 = -1, c0 = INT64_MAX, c1 = -1;
      for (const Cell &c : s.cells)
        r0 = std::min(r0, c.first), r1 = std::max(r1, c.first), c0 = std::min(c0, c.second), c1 = std::max(c1, c.second);
      // The cells are distinct and lie in the bounding block, so they fill it exactly when the
      // numbers match: (0, 0) and (1, 1) span 4 cells but are 2.
      again = again || (r1 - r0 + 1) * (c1 - c0 + 1) != n;
    }
    if (again) {
      say(sel(i) + " phase 0");
      impose(s);
      say(sel(i) + " phase 1");
    }
  }

  void setFlag(size_t i, unsigned flag, bool on) {
    ModelSelection &s = selections[i];
    // Whole rows and whole columns exclude each other: turning one on turns the other off, while
    // turning one off leaves the other alone.
    const unsigned other = flag == vlistSelectionWHOLE_ROWS      ? vlistSelectionWHOLE_COLUMNS
                           : flag == vlistSelectionWHOLE_COLUMNS ? vlistSelectionWHOLE_ROWS
                                                                 : 0;
    s.flags = on ? ((s.flags | flag) & ~other) : (s.flags & ~flag);
    // Logged even if the flag already had this value.
    log.push_back(sel(i) + " flags");
    // Turning a flag off never changes the cells, so `again` can become true only for `on`.
    bool again = false;
    if (on && flag == vlistSelectionAT_LEAST_ONE) again = s.cells.empty();
    if (on && flag != vlistSelectionAT_LEAST_ONE) {
      const int across = flag == vlistSelectionWHOLE_ROWS ? vlistCOLUMNS : vlistROWS;
      // Counts the selected cells of each touched line. With three columns, a row holding one of
      // its three cells is incomplete and forces a re-imposition; untouched lines do not matter.
      std::map<int64_t, int64_t> perLine;
      for (const Cell &c : s.cells) ++perLine[along(c, across == vlistCOLUMNS ? vlistROWS : vlistCOLUMNS)];
      for (auto [line, n] : perLine)
        if (n != count(across)) again = true;
    }
    if (again) {
      say(sel(i) + " phase 0");
      impose(s);
      say(sel(i) + " phase 1");
    }
  }
};

// Works on the real selection's rectangles, where x is the column and y the row. A block covered
// only by two rectangles together does not count. The ends are summed in 64 bits so they cannot
// overflow.
inline bool insideOneRectangle(const vlistSelection *s, int32_t r, int32_t c, int32_t nr, int32_t nc) {
  for (int32_t k = 0; k < s->count; ++k) {
    const vrectFixed &q = s->rects[k];
    if (q.x <= c && q.y <= r && int64_t{q.x} + q.width >= int64_t{c} + nc && int64_t{q.y} + q.height >= int64_t{r} + nr)
      return true;
  }
  return false;
}

// Gives 1, 0 or -1 without subtracting, whose result might not fit an int.
inline int compareValues(vword a, vword b) { return (a > b) - (a < b); }

// A list with a recording observer and four selections (one per method,
// flags chosen by the caller), beside its model.
struct Session {
  // Null once external() has destroyed it.
  vlist *list;
  Recorder *recorder;
  Log log;
  std::vector<vlistSelection *> selections;
  Model model;
  std::string what;    // the last operation
  std::string failed;  // set when a sort's replay did not give the stable order

  // `flags(i)` gives selection i's flags.
  template <class Flags>
  Session(bool rowMajor, Flags flags) : list(vlistCreate(nullptr)), recorder(makeRecorder(&log)) {
    // The recorder writes into `log` through the pointer it was made with, which ties it to this
    // object.
    vlistAddObserver(list, &recorder->observer);
    for (int method = 1; method <= 4; ++method) {
      const unsigned f = flags(method - 1);
      vlistSelection *s = vlistCreateSelection(list);
      vlistSetSelectMethod(list, s, method);
      if (f & vlistSelectionAT_LEAST_ONE) vlistSetSelectionAtLeastOne(list, s, 1);
      if (f & vlistSelectionWHOLE_ROWS) vlistSetSelectionWholeRows(list, s, 1);
      if (f & vlistSelectionWHOLE_COLUMNS) vlistSetSelectionWholeColumns(list, s, 1);
      selections.push_back(s);
      // The list has no cells yet, so the model can start from the method and flags alone with
      // nothing to impose.
      model.selections.push_back({method, f, {}});
    }
    if (rowMajor) vlistSetOrientation(list, 0);
    // The model did not log the setup, so its announcements are discarded and both logs start
    // empty.
    log.clear();
  }
  // The list goes first, as it still has the observer attached.
  ~Session() {
    if (list) vlistDestroy(list);
    vinstanceDestroy(&recorder->observer.object.instance);
  }
  // A copy would destroy the same list and recorder a second time.
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // One operation chosen by pick(n) (a number below n) on both. Answers
  // false when the session has ended (after external storage the list is
  // gone).
  template <class Pick>
  bool step(Pick pick) {
    const int which = pick(2) ? vlistROWS : vlistCOLUMNS;
    const int64_t n = model.count(which);
    // Positions may lie up to two past the end and counts may be 0, so growth and empty operations
    // both occur.
    const int32_t a = pick(n + 3), b = pick(n + 3), count = pick(4);
    const size_t si = static_cast<size_t>(pick(4));
    vlistSelection *s = selections[si];
    switch (pick(16)) {
      case 0:
        what = "set count";
        vlistSetCount(list, a, which);
        model.setCount(a, which);
        break;
      case 1:
      case 2: {
        what = "set cell";
        const int32_t r = pick(model.rows + 2), c = pick(model.columns + 2);
        // A small range of values makes ties likely for the sort, and includes 0, which erases the
        // model's entry.
        const vword v = pick(10);
        vlistSetCellValue(list, r, c, v);
        model.setCell(r, c, v);
        break;
      }
      case 3:
        what = "insert";
        vlistInsert(list, a, count, which);
        model.insert(a, count, which);
        break;
      case 4:
        what = "delete";
        // Model::erase takes the full count off the dimension, so a range running past the end is
        // not tried.
        if (a + count > n) break;
        vlistDelete(list, a, count, which);
        model.erase(a, count, which);
        break;
      case 5:
        what = "exchange";
        // Overlapping blocks are skipped, but equal positions go through: both sides must treat
        // them as doing nothing.
        if (std::abs(a - b) < count && a != b) break;
        vlistExchange(list, a, b, count, which);
        model.exchange(a, b, count, which);
        break;
      case 6:
        what = "move";
        vlistMove(list, a, b, count, which);
        model.move(a, b, count, which);
        break;
      case 7: {
        what = "one-step";
        const int kind = pick(4);
        // The one-step calls announce the general change first and then a line of their own. The
        // model gets the first from the ordinary operation with a count of 1; the second is added
        // here. With a equal to b the general line is absent, but the "One" line is still
        // expected.
        if (kind == 0) {
          vlistInsertOne(list, a, which);
          model.insert(a, 1, which);
          model.log.push_back("insertedOne " + num(a) + " " + dim(which));
        } else if (kind == 1) {
          if (a >= n) break;
          vlistDeleteOne(list, a, which);
          model.erase(a, 1, which);
          model.log.push_back("deletedOne " + num(a) + " " + dim(which));
        } else if (kind == 2) {
          vlistExchangeOne(list, a, b, which);
          model.exchange(a, b, 1, which);
          model.log.push_back("exchangedOne " + num(a) + " " + num(b) + " " + dim(which));
        } else {
          vlistMoveOne(list, a, b, which);
          model.move(a, b, 1, which);
          model.log.push_back("movedOne " + num(a) + " " + num(b) + " " + dim(which));
        }
        break;
      }
      case 8: {
        what = "orientation";
        const int byColumn = pick(2);
        // The model keeps no orientation, so the list is asked, before the call, whether this
        // changes it.
        const bool changes = (byColumn != 0) != (vlistIsColumnMajor(list) != 0);
        vlistSetOrientation(list, byColumn);
        if (changes) model.log.push_back("orientation " + num(byColumn));
        break;
      }
      case 9:
      case 10: {
        what = "select";
        const int32_t r = pick(model.rows + 1), c = pick(model.columns + 1), nr = pick(3), nc = pick(3);
        // Has to be asked before the selection is made, after which the block would usually lie in
        // a rectangle.
        const bool inside = insideOneRectangle(s, r, c, nr, nc);
        vlistSelectRange(list, s, r, c, nr, nc);
        model.selectBlock(si, r, c, nr, nc, inside);
        break;
      }
      case 11: {
        what = "unselect";
        const int32_t r = pick(model.rows + 1), c = pick(model.columns + 1), nr = pick(3), nc = pick(3);
        vlistUnselectRange(list, s, r, c, nr, nc);
        model.unselectBlock(si, r, c, nr, nc);
        break;
      }
      case 12: {
        what = "method or flag";
        const int kind = pick(4);
        if (kind == 0) {
          const int method = 1 + pick(4);
          vlistSetSelectMethod(list, s, method);
          model.setMethod(si, method);
        } else {
          const unsigned flag = kind == 1   ? vlistSelectionAT_LEAST_ONE
                                : kind == 2 ? vlistSelectionWHOLE_ROWS
                                            : vlistSelectionWHOLE_COLUMNS;
          const bool on = pick(2);
          if (flag == vlistSelectionAT_LEAST_ONE)
            vlistSetSelectionAtLeastOne(list, s, on);
          else if (flag == vlistSelectionWHOLE_ROWS)
            vlistSetSelectionWholeRows(list, s, on);
          else
            vlistSetSelectionWholeColumns(list, s, on);
          model.setFlag(si, flag, on);
        }
        break;
      }
      case 13:
        what = "sort";
        sort(which, pick);
        break;
      case 14:
        what = "external storage";
        // Needs at least one cell to write to. It goes through one time in four, because it ends
        // the session.
        if (pick(4) || model.rows == 0 || model.columns == 0) break;
        return external(pick);
      default:
        what = "nothing";
        break;
    }
    // Keep the grid small.
    for (int w : {vlistROWS, vlistCOLUMNS})
      if (model.count(w) > 12) {
        // The shrinking below is an operation of its own, so the step is compared first. A
        // difference is kept in `failed`, since mismatch() empties the logs and the caller's next
        // call would otherwise miss it.
        std::string before = mismatch();
        if (!before.empty()) {
          failed = before;
          return true;
        }
        vlistSetCount(list, 6, w);
        model.setCount(6, w);
      }
    return true;
  }

  template <class Pick>
  void sort(int which, Pick pick) {
    const int64_t n = model.count(which);
    const int64_t other = model.count(which == vlistROWS ? vlistCOLUMNS : vlistROWS);
    // With fewer than two lines, or no line to take keys from, neither side sorts.
    if (n < 2 || other == 0) return;
    const int32_t key = pick(other);
    // Reads the model with i along the sorted dimension and k across it; a missing entry is 0.
    auto cellAt = [&](int64_t i, int64_t k) {
      auto it = model.grid.find(which == vlistROWS ? Cell{i, k} : Cell{k, i});
      return it == model.grid.end() ? vword{0} : it->second;
    };
    // The stable order, from the model's cells.
    std::vector<std::pair<vword, std::vector<vword>>> lines;
    // Whole lines are copied before the sort, with their keys, because replaying the steps changes
    // the model's grid.
    for (int64_t i = 0; i < n; ++i) {
      std::vector<vword> line;
      for (int64_t k = 0; k < other; ++k) line.push_back(cellAt(i, k));
      lines.emplace_back(line[static_cast<size_t>(key)], line);
    }
    std::stable_sort(lines.begin(), lines.end(), [](auto &x, auto &y) { return x.first < y.first; });
    // The same list and selections without the observer: its sort may
    // reorder at once, its selections following the order in one step. It
    // has to end where this list's steps end.
    // (Selecting through the list imposes each selection's method: a
    // selection holding more than its method allows has no twin.)
    vlist *twin = twinOf();
    const bool twinned = sameAsTwin(twin).empty();
    vlistSortByValue(twin, which, key, compareValues);
    vlistSortByValue(list, which, key, compareValues);
    if (std::string differs = sameAsTwin(twin); twinned && !differs.empty()) failed = "sorted at once, " + differs;
    vlistDestroy(twin);
    // The steps the list announced, replayed on the model.
    model.log.push_back("sort 0");
    // The log must hold this sort's lines alone, which it does if mismatch() emptied it after the
    // step before.
    for (const std::string &line : log) {
      int x = 0, y = 0, z = 0;
      // An exchange appears as a general line and an "exchangedOne" line. Only the latter is
      // replayed: model.exchange logs the general line and the phases, and the line itself is
      // added after them. Replaying both would undo the exchange.
      if (std::sscanf(line.c_str(), "exchangedOne %d %d", &x, &y) == 2) {
        model.exchange(x, y, 1, which);
        model.log.push_back(line);
      } else if (std::sscanf(line.c_str(), "moved %d %d %d", &x, &y, &z) == 3) {
        // model.move writes the "moved" line and the phases again, so the comparison of logs also
        // checks what the selections announced at each step.
        model.move(x, y, z, which);
      }
    }
    model.log.push_back("sort 1");
    // Whole lines are compared, not just keys, so lines with equal keys but different cells show
    // up if they change places.
    for (int64_t i = 0; i < n; ++i)
      for (int64_t k = 0; k < other; ++k)
        if (cellAt(i, k) != lines[static_cast<size_t>(i)].second[static_cast<size_t>(k)])
          failed = "the replayed sort is not the stable order at " + num(i) + "," + num(k);
  }

  // A list with this one's orientation, cells and selections (made by
  // selecting their rectangles again, which gives the same rectangles).
  vlist *twinOf() {
    vlist *twin = vlistCreate(nullptr);
    vlistSetOrientation(twin, vlistIsColumnMajor(list));
    // Counts come before cells and selections, so the selected rectangles already lie within the
    // grid. The caller destroys the twin.
    vlistSetCount(twin, list->columns, vlistCOLUMNS);
    vlistSetCount(twin, list->rows, vlistROWS);
    for (int32_t r = 0; r < list->rows; ++r)
      for (int32_t c = 0; c < list->columns; ++c) vlistSetCellValue(twin, r, c, vlistGetCellValue(list, r, c));
    for (vlistSelection *s : selections) {
      vlistSelection *t = vlistCreateSelection(twin);
      // The method is set while the selection is empty, so that selecting the rectangles applies
      // it.
      vlistSetSelectMethod(twin, t, s->method);
      for (int32_t k = 0; k < s->count; ++k)
        vlistSelectRange(twin, t, s->rects[k].y, s->rects[k].x, s->rects[k].height, s->rects[k].width);
      // The flags once the cells are in: they change nothing then.
      vlistSetSelectionAtLeastOne(twin, t, (s->flags & vlistSelectionAT_LEAST_ONE) != 0);
      vlistSetSelectionWholeRows(twin, t, (s->flags & vlistSelectionWHOLE_ROWS) != 0);
      vlistSetSelectionWholeColumns(twin, t, (s->flags & vlistSelectionWHOLE_COLUMNS) != 0);
    }
    return twin;
  }

  // Where the twin's cells or selections differ from the list's, or "".
  std::string sameAsTwin(vlist *twin) {
    for (int32_t r = 0; r < list->rows; ++r)
      for (int32_t c = 0; c < list->columns; ++c)
        if (vlistGetCellValue(twin, r, c) != vlistGetCellValue(list, r, c)) return "cell " + num(r) + "," + num(c);
    for (size_t i = 0; i < selections.size(); ++i) {
      // Works by index because twinOf creates its selections in the same order as `selections`.
      const vlistSelection *s = selections[i], *t = twin->selections[i];
      bool same = s->count == t->count;
      for (int32_t k = 0; same && k < s->count; ++k) {
        const vrectFixed &a = s->rects[k], &b = t->rects[k];
        same = a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
      }
      if (!same) {
        auto rects = [](const vlistSelection *x) {
          std::string out;
          for (int32_t k = 0; k < x->count; ++k)
            out += " " + num(x->rects[k].y) + "," + num(x->rects[k].x) + " " + num(x->rects[k].height) + "x" +
                   num(x->rects[k].width);
          return out;
        };
        return "selection " + num(static_cast<int64_t>(i)) + ":" + rects(t) + " instead of" + rects(s);
      }
    }
    return "";
  }

  // A store of the caller's with the same cells; one cell set within the
  // grid writes into it; then the list goes (before the store does).
  template <class Pick>
  bool external(Pick pick) {
    const bool byColumn = vlistIsColumnMajor(list);
    const int64_t groups = byColumn ? model.columns : model.rows, entries = byColumn ? model.rows : model.columns;
    // One vector for each group, a column or a row depending on the orientation, with 0 where the
    // model has no entry.
    std::vector<std::vector<vword>> words(static_cast<size_t>(groups), std::vector<vword>(static_cast<size_t>(entries)));
    for (auto &[cell, v] : model.grid)
      words[static_cast<size_t>(byColumn ? cell.second : cell.first)][static_cast<size_t>(byColumn ? cell.first : cell.second)] = v;
    std::vector<vlistCellGroup> groupRecords;
    for (auto &g : words) groupRecords.push_back({g.data(), static_cast<int32_t>(entries), static_cast<int32_t>(entries)});
    std::vector<vword> top;
    // A separate loop: the addresses of the records are taken once groupRecords has stopped
    // growing, as a reallocation would leave them dangling.
    for (auto &g : groupRecords) top.push_back(reinterpret_cast<vword>(&g));
    // The top record is a group whose cells are the addresses of the other groups.
    vlistCellGroup topRecord{top.data(), static_cast<int32_t>(groups), static_cast<int32_t>(groups)};
    vlistSetStorage(list, &topRecord);
    model.log.push_back("storage");
    const int32_t r = pick(model.rows), c = pick(model.columns);
    vlistSetCellValue(list, r, c, 7);
    model.setCell(r, c, 7);
    std::string differs = mismatch();
    // The list could agree with the model and yet have written to a copy, so the caller's store is
    // read directly.
    if (differs.empty() && words[static_cast<size_t>(byColumn ? c : r)][static_cast<size_t>(byColumn ? r : c)] != 7)
      differs = "the cell was not set in the caller's store";
    if (!differs.empty()) failed = differs;
    // The store is made of locals of this function, so the list has to go before they do.
    vlistDestroy(list);
    list = nullptr;
    // The caller must now read `failed` and not call mismatch(), which reads through the list.
    return false;
  }

  // Where the list and the model differ (empty when they agree); the logs
  // are emptied.
  std::string mismatch() {
    // Compares from coarse to fine: a failure already noted, announcements, counts, cells,
    // selections. The first difference is the one reported.
    std::string out;
    if (!failed.empty()) out = failed;
    if (out.empty() && log != model.log) {
      out = "announcements differ:\n  list:";
      for (auto &l : log) out += " [" + l + "]";
      out += "\n  model:";
      for (auto &l : model.log) out += " [" + l + "]";
    }
    // Emptied even when they differ, so that the next step is compared by its own lines.
    log.clear();
    model.log.clear();
    if (!out.empty()) return out;
    // Checked before the cells, because the loops below read the list at the model's positions.
    if (list->rows != model.rows || list->columns != model.columns)
      return "counts " + num(list->rows) + "x" + num(list->columns) + " against " + num(model.rows) + "x" +
             num(model.columns);
    for (int64_t r = 0; r < model.rows; ++r)
      for (int64_t c = 0; c < model.columns; ++c) {
        auto it = model.grid.find({r, c});
        if (vlistGetCellValue(list, static_cast<int32_t>(r), static_cast<int32_t>(c)) !=
            (it == model.grid.end() ? 0 : it->second))
          return "cell " + num(r) + "," + num(c);
      }
    for (size_t i = 0; i < selections.size(); ++i) {
      const vlistSelection *s = selections[i];
      // The rectangles are unfolded into cells, so that how the list splits a selection does not
      // matter as long as its own rules hold: no empty rectangle, no overlap, corners in order.
      std::set<Cell> cells;
      for (int32_t k = 0; k < s->count; ++k) {
        const vrectFixed &r = s->rects[k];
        if (r.width <= 0 || r.height <= 0) return "an empty rectangle in s" + num(i);
        if (k > 0) {
          const vrectFixed &p = s->rects[k - 1];
          // Corners must rise strictly by row and then by column: (0, 5) before (1, 0) is in
          // order, (1, 0) before (0, 5) is not.
          if (!(p.y < r.y || (p.y == r.y && p.x < r.x))) return "band order of s" + num(i) + ": " + rectsText(s);
        }
        for (int64_t y = r.y; y < int64_t{r.y} + r.height; ++y)
          for (int64_t x = r.x; x < int64_t{r.x} + r.width; ++x)
            if (!cells.insert({y, x}).second) return "overlap in s" + num(i) + ": " + rectsText(s);
      }
      if (cells != model.selections[i].cells) return "the cells of s" + num(i) + ": " + rectsText(s);
    }
    return "";
  }
};

}  // namespace listtest
