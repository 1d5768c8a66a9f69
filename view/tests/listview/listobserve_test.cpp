// A list view kept in step with its list: rows inserted and deleted around
// the visible range and the focus row, every row removed, a selection
// changed by program code, a sort, the list destroyed; after each change
// the window shows what a fresh drawing of it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/list/vlist_testing.h"
#include "view/listview/vlistview_int.h"
#include "view/tests/listview/listinput_test.h"

namespace {

using namespace listinputtest;

class ListObserve : public ListInputTest, public ::testing::WithParamInterface<int> {
 protected:
  vlistview *made(int32_t rows, int32_t columns = 3, int method = vlistFREE_SELECTION) {
    make(rows, columns, method);
    vlistviewSetRedrawMode(v, GetParam());
    return v;
  }
};

TEST_P(ListObserve, RowsInsertedAboveTheVisibleRangeMoveTheFocusWithItsRow) {
  made(60);
  vlistviewScrollTo(v, 0, 10 * 16);
  vlistviewSetFocusCell(v, 12, 1);
  runFor(5);
  const std::string focusText = vlistGetCellText(list, 12, 1);
  vlistInsert(list, 2, 3, vlistROWS);
  EXPECT_EQ(v->focusRow, 15);
  EXPECT_EQ(vlistGetCellText(list, 15, 1), focusText);
  EXPECT_EQ(differencesFromFresh(), 0);
  // Inserted inside the visible range, after the focus row: the focus stays.
  vlistInsert(list, 17, 2, vlistROWS);
  EXPECT_EQ(v->focusRow, 15);
  EXPECT_EQ(differencesFromFresh(), 0);
  // Columns the same on the other axis.
  vlistInsert(list, 0, 1, vlistCOLUMNS);
  EXPECT_EQ(v->focusColumn, 2);
  EXPECT_EQ(differencesFromFresh(), 0);
}

TEST_P(ListObserve, DeletingRowsKeepsTheFocusOnARowThatExists) {
  struct Case {
    int32_t focus, index, count, expected;
    const char *what;
  } cases[] = {
      {5, 5, 1, 5, "the focus row deleted: the row that took its place"},
      {5, 3, 4, 3, "the focus inside a deleted block"},
      {8, 2, 3, 5, "the focus after a deleted block moves up with its row"},
      {2, 4, 3, 2, "the focus before the deleted rows stays"},
      {9, 8, 2, 7, "the focus among the last rows deleted: the new last row"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    made(10);
    vlistviewSetFocusCell(v, c.focus, 0);
    runFor(5);
    vlistDelete(list, c.index, c.count, vlistROWS);
    EXPECT_EQ(v->focusRow, c.expected);
    EXPECT_LT(v->focusRow, list->rows);
    EXPECT_EQ(differencesFromFresh(), 0);
    vdialogDestroy(std::exchange(d, nullptr));
    vlistDestroy(std::exchange(list, nullptr));
  }
}

TEST_P(ListObserve, RemovingEveryRowEmptiesTheContentAndKeepsTheFocusAtRowZero) {
  made(12);
  vlistviewSetFocusCell(v, 7, 2);
  runFor(5);
  vlistDelete(list, 0, 12, vlistROWS);
  EXPECT_EQ(v->focusRow, 0);
  EXPECT_EQ(differencesFromFresh(), 0);
  // Rows added again.
  vlistSetCount(list, 4, vlistROWS);
  EXPECT_EQ(differencesFromFresh(), 0);
}

TEST_P(ListObserve, AProgramSelectionChangeGivesBeginValidateEndAndRedrawsOnlyTheChangedCells) {
  made(8);
  const std::vector<uint32_t> before = pixels();
  vlistSelectRange(list, v->selection, 2, 1, 1, 1);
  EXPECT_EQ(joined(), "1 v 3");
  runFor(5);
  const std::vector<uint32_t> after = pixels();
  // Only the pixels of cell (2, 1) changed.
  vrect cell;
  _vlistviewCellRect(v, 2, 1, &cell);
  RECT client{};
  GetClientRect(nativetest::hwndOf(&d->window), &client);
  int changed = 0, outside = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++changed;
    const int x = static_cast<int>(i % static_cast<size_t>(client.right));
    const int y = client.bottom - 1 - static_cast<int>(i / static_cast<size_t>(client.right));
    outside += x < cell.x || x >= cell.x + cell.width || y < cell.y || y >= cell.y + cell.height;
  }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(differencesFromFresh(), 0);
  // A change that changes nothing is not announced.
  heard().clear();
  vlistSelectRange(list, v->selection, 2, 1, 1, 1);
  EXPECT_EQ(joined(), "");
}

TEST_P(ListObserve, ASortGivesOneBeginAndOneEnd) {
  list = strings(6, 1, {"f", "e", "d", "c", "b", "a"});
  made(6, 1);
  vlistSelectRange(list, v->selection, 0, 0, 3, 1);
  heard().clear();
  vlistSortByText(list, vlistROWS, 0, nullptr);
  EXPECT_EQ(joined(), "1 v 3");
  EXPECT_STREQ(vlistGetCellText(list, 0, 0), "a");
  EXPECT_EQ(selected(), "3,0 4,0 5,0") << "the selection followed its rows";
  EXPECT_FALSE(v->state & vlistviewSTATE_SORTING);
  EXPECT_EQ(differencesFromFresh(), 0);
}

// A sort of a list only views observe takes the new order at once: the
// views' geometry, the selections, the focus, the callbacks and the picture
// end as the sort's single steps leave them (a plain observer beside the
// view makes the sort take them).
TEST_P(ListObserve, ASortShownInAViewEndsAsItsStepsWould) {
  struct State {
    std::vector<std::string> cells;
    std::vector<std::string> selections;
    int32_t focusRow = 0, focusColumn = 0;
    std::vector<int32_t> sizes;
    std::string heard;
    long atOnce = 0;
  };
  const struct {
    const char *name;
    int which, method;
    bool table;  // sizes of their own in the sorted dimension
  } cases[] = {
      {"rows, free selection", vlistROWS, vlistFREE_SELECTION, false},
      {"rows, free selection, rows of their own heights", vlistROWS, vlistFREE_SELECTION, true},
      {"rows, one-only selection", vlistROWS, vlistONE_ONLY_SELECTION, true},
      {"columns, free selection, columns of their own widths", vlistCOLUMNS, vlistFREE_SELECTION, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](bool steps) {
      list = strings(9, 4);
      // Keys out of order along both axes, some equal (the sort is stable).
      for (int32_t r = 0; r < 9; ++r)
        for (int32_t k = 0; k < 4; ++k) {
          const std::string text = std::string(1, static_cast<char>('a' + (r * 5 + k * 3) % 7)) + std::to_string(r * 4 + k);
          vliststrSetCellString(reinterpret_cast<vliststr *>(list), r, k, vscribeString(text.c_str()));
        }
      made(9, 4, c.method);
      for (int32_t i = 0; c.table && i < (c.which == vlistROWS ? 9 : 4); ++i) {
        if (c.which == vlistROWS)
          vlistviewSetRowHeight(v, i, 10 + i);
        else
          vlistviewSetColumnWidth(v, i, 40 + i);
      }
      vlistSelectRange(list, v->selection, 2, 1, 1, 1);
      if (c.method == vlistFREE_SELECTION) vlistSelectRange(list, v->selection, 5, 0, 2, 2);
      vlistSelection *own = vlistCreateSelection(list);
      vlistSetSelectMethod(list, own, vlistRECTANGULAR_SELECTION);
      vlistSelectRange(list, own, 6, 3, 1, 1);
      vlistviewSetFocusCell(v, 7, 2);
      vlistObserver *plain = nullptr;
      if (steps) {
        plain = reinterpret_cast<vlistObserver *>(vinstanceCreate(vlistGetObserverClass()));
        vlistAddObserver(list, plain);
      }
      runFor(5);
      heard().clear();
      const long before = _vlistOrderSortCount();
      vlistSortByText(list, c.which, c.which == vlistROWS ? 0 : 3, nullptr);
      State state;
      state.atOnce = _vlistOrderSortCount() - before;
      for (int32_t r = 0; r < list->rows; ++r)
        for (int32_t k = 0; k < list->columns; ++k) state.cells.push_back(vlistGetCellText(list, r, k));
      for (vlistSelection *s : {v->selection, v->previousSelection, v->workingSelection, own})
        state.selections.push_back(selected(s));
      state.focusRow = v->focusRow;
      state.focusColumn = v->focusColumn;
      for (int32_t i = 0; i < (c.which == vlistROWS ? 9 : 4); ++i)
        state.sizes.push_back(c.which == vlistROWS ? vlistsizeGetRowHeight(v->geometry, i)
                                                   : vlistsizeGetColumnWidth(v->geometry, i));
      state.heard = joined();
      EXPECT_EQ(differencesFromFresh(), 0);
      if (plain) vlistRemoveObserver(list, plain), vinstanceDestroy(&plain->object.instance);
      vdialogDestroy(std::exchange(d, nullptr));
      vlistDestroy(std::exchange(list, nullptr));
      return state;
    };
    const State atOnce = run(false), stepped = run(true);
    EXPECT_EQ(atOnce.atOnce, 1);
    EXPECT_EQ(stepped.atOnce, 0);
    EXPECT_EQ(atOnce.cells, stepped.cells);
    EXPECT_EQ(atOnce.selections, stepped.selections);
    EXPECT_NE(atOnce.selections[0], "2,1") << "the selection moved with its row";
    EXPECT_EQ(atOnce.focusRow, stepped.focusRow);
    EXPECT_EQ(atOnce.focusColumn, stepped.focusColumn);
    EXPECT_EQ(atOnce.sizes, stepped.sizes);
    EXPECT_EQ(atOnce.heard, stepped.heard);
    EXPECT_EQ(atOnce.heard, "1 v 3");
  }
}

TEST_P(ListObserve, ADestroyedListDetachesFromTheView) {
  made(6);
  vlistDestroy(std::exchange(list, nullptr));
  EXPECT_EQ(v->list, nullptr);
  EXPECT_EQ(v->selection, nullptr);
  EXPECT_EQ(differencesFromFresh(), 0);
  // Presses on the empty view do nothing.
  pressAt(v->content.x + 10, v->content.y + 10);
  releaseAt(v->content.x + 10, v->content.y + 10);
  EXPECT_EQ(joined(), "");
}

INSTANTIATE_TEST_SUITE_P(RedrawModes, ListObserve, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Scroll" : "Invalidate"; });

// Selections made one-only with the focus on a row: program selections move
// the focus to the selected cell.
TEST_F(ListInputTest, AOneOnlySelectionMadeByProgramMovesTheFocus) {
  make(8, 2, vlistONE_ONLY_SELECTION);
  vlistSelectRange(list, v->selection, 5, 1, 1, 1);
  EXPECT_EQ(v->focusRow, 5);
  EXPECT_EQ(v->focusColumn, 1);
  EXPECT_EQ(joined(), "1 v 3");
  EXPECT_EQ(differencesFromFresh(), 0);
}

}  // namespace
