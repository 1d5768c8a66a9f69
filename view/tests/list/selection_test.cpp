// Selections: the select methods and flags imposed with their announcements,
// adding and removing blocks, band order, iteration, intersection and
// exclusive or, the table's slots, and how selections follow insertions,
// deletions, exchanges, moves and count changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "view/tests/list/list_test.h"

namespace {

using namespace listtest;
using Rows = std::vector<std::string>;

// A list of `rows` x `columns` cells (all 'x').
void grid(vlist *list, int32_t rows, int32_t columns) {
  // The list starts with no cells, so the writes also size it: storing a cell past the end raises
  // the row and column counts to reach it. Each test drains the log afterwards to drop these
  // announcements.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) vlistSetCellValue(list, r, c, 'x');
}

// Takes one selection through the methods in turn. What one method leaves selected is carried into
// the next, so the order of the steps matters to the expected rectangles.
TEST(ListSelections, MethodsShapeWhatIsSelected) {
  Watched w;
  grid(w.list, 6, 4);
  vlistSelection *s = vlistCreateSelection(w.list);
  w.take();

  vlistSetSelectMethod(w.list, s, vlistONE_ONLY_SELECTION);
  EXPECT_EQ(w.take(), (Log{"s0 method 2"}));
  // The range arguments are row, column, number of rows, number of columns, while rectsText prints
  // column, row, width, height. Of the three rows asked for, only the first cell (2,0) is kept,
  // which prints as "0,2,1,1".
  vlistSelectRange(w.list, s, 2, 0, 3, 1);  // rows 2-4 of column 0
  EXPECT_EQ(rectsText(s), "0,2,1,1");
  EXPECT_EQ(w.take(), (Log{"s0 phase 0", "s0 phase 1"}));
  vlistSelectRange(w.list, s, 2, 0, 1, 1);  // inside what is selected: nothing announced
  EXPECT_EQ(w.take(), Log{});
  vlistSelectRange(w.list, s, 4, 3, 1, 1);  // replaces the one cell
  EXPECT_EQ(rectsText(s), "3,4,1,1");

  // The cell (4,3) selected above survives the change of method and counts towards the bounds:
  // rows 0-4 and columns 0-3 print as width 4, height 5.
  vlistSetSelectMethod(w.list, s, vlistRECTANGULAR_SELECTION);
  vlistSelectRange(w.list, s, 0, 0, 1, 1);
  vlistSelectRange(w.list, s, 3, 2, 1, 1);
  EXPECT_EQ(rectsText(s), "0,0,4,5");  // the bounds of (0,0), (3,2) and (4,3)
  // Clearing the whole grid lets the bounds start afresh. Without it (4,3) would still stretch the
  // rectangle past (3,2).
  vlistUnselectRange(w.list, s, 0, 0, 6, 4);
  vlistSelectRange(w.list, s, 0, 0, 1, 1);
  vlistSelectRange(w.list, s, 3, 2, 1, 1);
  EXPECT_EQ(rectsText(s), "0,0,3,4");  // rows 0-3, columns 0-2
  w.take();

  // Dropping what was selected is a change of its own, so the phase pair follows the method line.
  // The switch to free selection further down starts from an empty selection and logs the method
  // alone.
  vlistSetSelectMethod(w.list, s, vlistNO_SELECTION);
  EXPECT_EQ(w.take(), (Log{"s0 method 4", "s0 phase 0", "s0 phase 1"}));
  EXPECT_EQ(s->count, 0);
  vlistSelectRange(w.list, s, 1, 1, 1, 1);
  EXPECT_EQ(s->count, 0);
  vlistSetSelectMethod(w.list, s, vlistNO_SELECTION);  // the same method: nothing
  w.take();
  vlistSetSelectMethod(w.list, s, vlistFREE_SELECTION);
  EXPECT_EQ(w.take(), (Log{"s0 method 1"}));
}

TEST(ListSelections, AtLeastOneSelectsTheFirstCellUnlessTheMethodIsNone) {
  Watched w;
  grid(w.list, 3, 3);
  vlistSelection *s = vlistCreateSelection(w.list);
  w.take();
  // Setting the flag on an empty selection selects (0,0) at once, hence a phase pair after the
  // flags line.
  vlistSetSelectionAtLeastOne(w.list, s, 1);
  EXPECT_EQ(w.take(), (Log{"s0 flags", "s0 phase 0", "s0 phase 1"}));
  EXPECT_EQ(rectsText(s), "0,0,1,1");
  vlistUnselectRange(w.list, s, 0, 0, 1, 1);  // never left empty
  EXPECT_EQ(rectsText(s), "0,0,1,1");

  vlistSelection *none = vlistCreateSelection(w.list);
  vlistSetSelectMethod(w.list, none, vlistNO_SELECTION);
  // The method wins over the flag: with no selection allowed, the flag adds no cell.
  vlistSetSelectionAtLeastOne(w.list, none, 1);
  EXPECT_EQ(none->count, 0);

  // On an empty list nothing can be selected; the first row and column bring it.
  Watched e;
  vlistSelection *later = vlistCreateSelection(e.list);
  vlistSetSelectionAtLeastOne(e.list, later, 1);
  EXPECT_EQ(later->count, 0);
  e.take();
  // Writing (1,1) to the empty list grows the rows to 2, then the columns to 2, and only then
  // stores the cell. While the columns are still 0 there is no cell to select.
  vlistSetCellValue(e.list, 1, 1, 'x');
  // Each count growing from 0 takes the selection up again; only the second
  // finds a cell to select.
  EXPECT_EQ(e.take(), (Log{"count rows 0->2", "s0 phase 0", "s0 phase 1", "count columns 0->2", "s0 phase 0",
                           "s0 phase 1", "cell 1 1"}));
  EXPECT_EQ(rectsText(later), "0,0,1,1");
}

TEST(ListSelections, WholeRowsAndColumns) {
  Watched w;
  grid(w.list, 4, 5);
  vlistSelection *s = vlistCreateSelection(w.list);
  vlistSelectRange(w.list, s, 2, 2, 1, 1);
  w.take();
  // The flag reshapes what is already selected: the single cell (2,2) becomes row 2 over all five
  // columns, printed as "0,2,5,1".
  vlistSetSelectionWholeRows(w.list, s, 1);
  EXPECT_EQ(w.take(), (Log{"s0 flags", "s0 phase 0", "s0 phase 1"}));
  EXPECT_EQ(rectsText(s), "0,2,5,1");
  vlistSelectRange(w.list, s, 1, 3, 1, 1);
  EXPECT_EQ(picture(w.list, s), (Rows{".....", "#####", "#####", "....."}));
  vlistUnselectRange(w.list, s, 1, 4, 1, 1);  // any cell of row 1 unselects all of it
  EXPECT_EQ(picture(w.list, s), (Rows{".....", ".....", "#####", "....."}));
  vlistSetSelectionWholeRows(w.list, s, 1);  // spans already: only the flag announcement
  w.take();
  vlistSetSelectionWholeColumns(w.list, s, 1);
  // The two whole flags exclude each other, so setting the columns flag clears the rows flag.
  EXPECT_EQ(s->flags & (vlistSelectionWHOLE_ROWS | vlistSelectionWHOLE_COLUMNS), vlistSelectionWHOLE_COLUMNS);
  EXPECT_EQ(w.take(), (Log{"s0 flags", "s0 phase 0", "s0 phase 1"}));  // row 2 stretched to every row
  EXPECT_EQ(picture(w.list, s), (Rows{"#####", "#####", "#####", "#####"}));
  // Unselecting the one cell (3,1) takes all of column 1 out, as the columns flag is now the one
  // in force.
  vlistUnselectRange(w.list, s, 3, 1, 1, 1);
  EXPECT_EQ(picture(w.list, s), (Rows{"#.###", "#.###", "#.###", "#.###"}));
  // Growing the list stretches whole columns to the new rows.
  vlistSetCount(w.list, 5, vlistROWS);
  EXPECT_EQ(picture(w.list, s), (Rows{"#.###", "#.###", "#.###", "#.###", "#.###"}));
}

// Rectangles are listed by top row first and by left edge within a row. The one at row 3, column 0
// therefore follows both from row 1, although its column is the smallest.
TEST(ListSelections, RectanglesStayInBandOrder) {
  Watched w;
  grid(w.list, 6, 6);
  vlistSelection *s = vlistCreateSelection(w.list);
  // Added right to left and bottom to top: the combiner orders by left edge.
  vlistSelectRange(w.list, s, 4, 5, 1, 1);
  vlistSelectRange(w.list, s, 1, 4, 1, 1);
  vlistSelectRange(w.list, s, 3, 0, 1, 1);
  vlistSelectRange(w.list, s, 1, 1, 1, 1);
  EXPECT_EQ(rectsText(s), "1,1,1,1 4,1,1,1 0,3,1,1 5,4,1,1");
  int32_t row = 0, column = 0;
  vlistGetFirstSelected(w.list, s, &row, &column);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(vlistCountSelected(w.list, s), 4);
  // The row and column still hold 1 and 1 from the call before, so the -1 pair shows that an empty
  // selection overwrites both outputs.
  vlistSelection *empty = vlistCreateSelection(w.list);
  vlistGetFirstSelected(w.list, empty, &row, &column);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(column, -1);
}

// Covers both iteration modes on one selection, a 2 x 2 block at (1,3) and the single cell (4,0),
// then an empty selection and an iteration stopped early.
TEST(ListSelections, IterationReportsEveryCellOnceColumnsFastest) {
  Watched w;
  grid(w.list, 5, 6);
  vlistSelection *s = vlistCreateSelection(w.list);
  vlistSelectRange(w.list, s, 1, 3, 2, 2);
  vlistSelectRange(w.list, s, 4, 0, 1, 1);
  vlistSelectionIterator it;
  vlistBeginSelectionIteration(w.list, &it, s);
  std::string cells;
  while (vlistNextSelectedCell(&it)) cells += "(" + num(it.reportedRow) + "," + num(it.reportedColumn) + ")";
  EXPECT_EQ(cells, "(1,3)(1,4)(2,3)(2,4)(4,0)");
  // Asking again after the end keeps returning 0, so a further call does not start the walk over.
  EXPECT_EQ(vlistNextSelectedCell(&it), 0);
  vlistEndSelectionIteration(&it);

  vlistBeginSelectionIteration(w.list, &it, s);
  // The mode is set after the begin call and before the first step.
  it.mode = vlistIterateRECTANGLES;
  // In this mode the first rectangle's corner can be read straight after the begin call, and each
  // step moves to the next one. Reading only inside the loop would miss (1,3). The cell loop above
  // steps before it reads.
  std::string rects = "(" + num(it.reportedRow) + "," + num(it.reportedColumn) + ")";
  while (vlistNextSelectedCell(&it)) rects += "(" + num(it.reportedRow) + "," + num(it.reportedColumn) + ")";
  EXPECT_EQ(rects, "(1,3)(4,0)");
  vlistEndSelectionIteration(&it);

  vlistSelection *empty = vlistCreateSelection(w.list);
  vlistBeginSelectionIteration(w.list, &it, empty);
  // An empty selection leaves the iterator without rectangles, yet stepping and ending it still
  // work.
  EXPECT_EQ(it.rects, nullptr);
  EXPECT_EQ(vlistNextSelectedCell(&it), 0);
  vlistEndSelectionIteration(&it);

  // An iteration ended early frees its copy (the sanitizer would see a leak).
  vlistBeginSelectionIteration(w.list, &it, s);
  vlistNextSelectedCell(&it);
  vlistEndSelectionIteration(&it);
}

TEST(ListSelections, IntersectionExclusiveOrAndTheTableSlots) {
  Watched w;
  grid(w.list, 4, 4);
  vlistSelection *a = vlistCreateSelection(w.list), *b = vlistCreateSelection(w.list);
  vlistSelectRange(w.list, a, 0, 0, 2, 2);
  vlistSelectRange(w.list, b, 1, 1, 2, 2);
  // The two blocks share just (1,1). The intersection holds that cell, and the exclusive or holds
  // the other 3 + 3 cells. Both results are new selections of the list, which brings the live
  // count to 4 in slots 0-3.
  vlistSelection *both = vlistIntersectSelections(w.list, a, b);
  vlistSelection *either = vlistXorSelections(w.list, a, b);
  EXPECT_EQ(picture(w.list, both), (Rows{"....", ".#..", "....", "...."}));
  EXPECT_EQ(picture(w.list, either), (Rows{"##..", "#.#.", ".##.", "...."}));
  EXPECT_EQ(w.list->liveSelections, 4);
  vlistDestroySelection(w.list, a);
  EXPECT_EQ(w.list->liveSelections, 3);
  // Creation takes a free slot before the table grows: slot 0, given up by the destroyed
  // selection, is used again and the size stays 4.
  vlistSelection *next = vlistCreateSelection(w.list);
  EXPECT_EQ(next->tableIndex, 0);  // the freed slot
  EXPECT_EQ(w.list->selectionTableSize, 4);
  vlistSelection *copy = vlistCloneSelection(w.list, either);
  // Slots 0-3 are all taken once more, so the clone goes into slot 4.
  EXPECT_EQ(copy->tableIndex, 4);
  EXPECT_EQ(rectsText(copy), rectsText(either));
  // A selection of another list is refused.
  Watched other;
  EXPECT_EQ(raised([&] { vlistSelectRange(other.list, b, 0, 0, 1, 1); }), &vexArgClass);
}

// Each row: a selection of rows (one column) as '#' and '.', a change, what
// the selection holds after it, and whether it was announced.
TEST(ListSelections, FollowTheListsChanges) {
  struct Case {
    const char *what;
    const char *before;
    std::function<void(vlist *)> change;
    const char *after;
    bool announced;
  };
  // Inserted and added rows come in unselected, even in the middle of a selected block, which they
  // split. A move's second number is the first row of the block once it has landed: moving rows
  // 5-6 to 1 in ".##.#..." pushes old rows 1-4 down by two and gives "...##.#.". An announcement
  // is expected only where rows that remain change their state or place, or selected rows are
  // lost.
  const Case cases[] = {
      {"insert 2 at 3 into rows 1-5", ".#####..", [](vlist *l) { vlistInsert(l, 3, 2, vlistROWS); }, ".##..###..",
       true},
      {"insert below the selection", "##......", [](vlist *l) { vlistInsert(l, 5, 1, vlistROWS); }, "##.......",
       false},
      {"insert at the selection's end", "##......", [](vlist *l) { vlistInsert(l, 2, 1, vlistROWS); }, "##.......",
       false},
      {"insert at the selection's start", "##......", [](vlist *l) { vlistInsert(l, 0, 1, vlistROWS); },
       ".##......", true},
      {"delete 2-3 from rows 1-5", ".#####..", [](vlist *l) { vlistDelete(l, 2, 2, vlistROWS); }, ".###..", true},
      {"delete a selection's whole block", ".##.#...", [](vlist *l) { vlistDelete(l, 1, 2, vlistROWS); },
       "..#...", true},
      {"delete across a block's end", ".###....", [](vlist *l) { vlistDelete(l, 3, 3, vlistROWS); }, ".##..",
       true},
      {"delete from a block's start", "...###..", [](vlist *l) { vlistDelete(l, 2, 2, vlistROWS); }, "..##..",
       true},
      {"delete after the selection", "##......", [](vlist *l) { vlistDelete(l, 4, 2, vlistROWS); }, "##....",
       false},
      {"move row 0 to 4", "#.......", [](vlist *l) { vlistMove(l, 0, 4, 1, vlistROWS); }, "....#...", true},
      {"move a block over selected rows", ".##.#...", [](vlist *l) { vlistMove(l, 5, 1, 2, vlistROWS); },
       "...##.#.", true},
      {"move the selection's block", "##......", [](vlist *l) { vlistMove(l, 0, 6, 2, vlistROWS); }, "......##",
       true},
      {"move in a whole-grid selection", "########", [](vlist *l) { vlistMove(l, 0, 6, 2, vlistROWS); },
       "########", false},
      {"move in an empty selection", "........", [](vlist *l) { vlistMove(l, 0, 6, 2, vlistROWS); }, "........",
       false},
      {"exchange different blocks", "#.......", [](vlist *l) { vlistExchange(l, 0, 5, 2, vlistROWS); },
       ".....#..", true},
      {"exchange alike blocks", "#.#.....", [](vlist *l) { vlistExchange(l, 0, 2, 1, vlistROWS); }, "#.#.....",
       false},
      {"exchange in a whole grid", "########", [](vlist *l) { vlistExchange(l, 0, 4, 2, vlistROWS); },
       "########", false},
      {"shrink across the selection", "....###.", [](vlist *l) { vlistSetCount(l, 5, vlistROWS); }, "....#",
       true},
      {"shrink below it", "##......", [](vlist *l) { vlistSetCount(l, 5, vlistROWS); }, "##...", false},
      {"grow", "##......", [](vlist *l) { vlistSetCount(l, 10, vlistROWS); }, "##........", false},
  };
  for (const Case &c : cases) {
    Watched w;
    // The picture's length sets the number of rows, so each case builds a list of its own size.
    const int32_t n = static_cast<int32_t>(std::string(c.before).size());
    grid(w.list, n, 1);
    vlistSelection *s = vlistCreateSelection(w.list);
    for (int32_t r = 0; r < n; ++r)
      if (c.before[r] == '#') vlistSelectRange(w.list, s, r, 0, 1, 1);
    // Drops what building the grid and selecting rows logged, so that the log read later holds
    // only the change under test.
    w.take();
    c.change(w.list);
    std::string after;
    // Reads up to the list's row count after the change, so comparing with the expected picture
    // checks the new count as well.
    for (int32_t r = 0; r < w.list->rows; ++r) after += vlistIsCellSelected(w.list, s, r, 0) ? '#' : '.';
    EXPECT_EQ(after, c.after) << c.what;
    Log log = w.take();
    // The change logs a line of its own whether or not the selection is affected, so the test
    // looks for the phase line and not for an empty log.
    const bool heard = std::find(log.begin(), log.end(), "s0 phase 0") != log.end();
    EXPECT_EQ(heard, c.announced) << c.what;
    if (heard) {
      // The change itself first, then the pair.
      ASSERT_EQ(log.size(), 3u) << c.what;
      EXPECT_EQ(log[1], "s0 phase 0") << c.what;
      EXPECT_EQ(log[2], "s0 phase 1") << c.what;
    }
  }
}

// Each step works on the result of the one before. Columns 1-3 are split by the insertion at 2,
// the deletion removes column 0 and the selected column 1, and the pair left at columns 1-2 moves
// to 3-4.
TEST(ListSelections, ColumnsFollowAsRowsDo) {
  Watched w;
  grid(w.list, 2, 6);
  vlistSelection *s = vlistCreateSelection(w.list);
  vlistSelectRange(w.list, s, 0, 1, 2, 3);
  vlistInsert(w.list, 2, 1, vlistCOLUMNS);
  EXPECT_EQ(picture(w.list, s), (Rows{".#.##..", ".#.##.."}));
  vlistDelete(w.list, 0, 2, vlistCOLUMNS);
  EXPECT_EQ(picture(w.list, s), (Rows{".##..", ".##.."}));
  vlistMove(w.list, 1, 3, 2, vlistCOLUMNS);
  EXPECT_EQ(picture(w.list, s), (Rows{"...##", "...##"}));
}

}  // namespace
