// The list views' card, one golden picture per look: a bordered view with
// both bars, a rectangular selection and a single selected cell, the focus
// cell, grid lines both ways, a row of height 0 and a grid wider and taller
// than its content; a view whose grid is smaller than its content; a
// disabled view; a view showing a reorder line under its fourth row; and a
// list item whose column fits its widest text, six rows high.
#include <gtest/gtest.h>

#include <string>

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/tests/support/dialog_golden.h"
#include "view/listview/vlistitem.h"
#include "view/listview/vlistview.h"
#include "view/tests/listview/listview_test.h"

namespace listviewtest {
namespace {

class ListViewGolden : public ListViewTest, public testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  // The view's rectangle, its bottom-left corner kept, made to show
  // exactly that many rows and columns, so that no text is cut.
  static void fit(vlistview *v, int rows, int columns) {
    int left = 0, top = 0, right = 0, bottom = 0;
    vlistviewGetInsets(v, &left, &top, &right, &bottom);
    const vrect &r = *vdialogItemGetRect(vlistviewItem(v));
    vrect now = *vlistviewGetContentRect(v);
    int extra = (r.width - left - right) - now.width;  // a border inside the insets
    int width = r.width, height = left + right;
    if (columns > 0) width = left + right + extra + columns * vlistsizeGetColumnWidth(v->geometry, 0);
    height = top + bottom + extra + rows * vlistsizeGetRowHeight(v->geometry, 0);
    vrect fitted = R(r.x, r.y, width, height);
    vdialogItemSetRect(vlistviewItem(v), &fitted);
  }
  const std::vector<std::string> kFruit = {"Apple", "Fig", "Kiwi", "Lime", "Pear", "Plum", "Date",
                                           "Nut",   "Yam", "Bean", "Corn", "Leek"};
};

TEST_P(ListViewGolden, ViewsInEveryState) {
  vdialog *d = dialog(540, 330);

  // Both bars, selections, focus, lines, a row of height 0.
  vlistview *full = view(R(12, 186, 190, 120));
  vlist *fullList = strings(12, 3, kFruit);
  vlistviewSetList(full, fullList);
  vlistviewSetHorizontalBar(full, 1);
  vlistviewSetVerticalBar(full, 1);
  vlistviewSetHorizontalLines(full, 1);
  vlistviewSetVerticalLines(full, 1);
  vlistviewSetColumnWidth(full, -2, 70);
  vlistviewSetRowHeight(full, 4, 0);
  vlistSetSelectMethod(fullList, full->selection, vlistRECTANGULAR_SELECTION);
  vlistSelectRange(fullList, full->selection, 1, 0, 2, 2);
  vlistSetSelectMethod(fullList, full->selection, vlistFREE_SELECTION);
  vlistSelectRange(fullList, full->selection, 6, 1, 1, 1);
  full->focusRow = 5;
  full->focusColumn = 0;

  // A grid smaller than its content.
  vlistview *small = view(R(214, 186, 174, 120));
  vlistviewSetList(small, strings(3, 2, kFruit));
  vlistviewSetColumnWidth(small, -2, 50);
  vlistviewSetHorizontalLines(small, 1);
  vlistviewSetVerticalLines(small, 1);
  vlistSelectRange(small->list, small->selection, 1, 1, 1, 1);

  // Disabled.
  vlistview *disabled = view(R(12, 12, 190, 108));
  vlistviewSetList(disabled, strings(8, 1, kFruit));
  vlistviewSetVerticalBar(disabled, 1);
  vlistSelectRange(disabled->list, disabled->selection, 2, 0, 1, 1);
  vdialogItemDisable(vlistviewItem(disabled));

  // A reorder drag of the first row, now over the fourth.
  vlistview *reorder = view(R(214, 12, 174, 108));
  vlistviewSetList(reorder, strings(8, 1, kFruit));
  vlistviewSetDragReorder(reorder, 1);

  // A list item: Autowidth, six visible rows, the third selected.
  vlistitem *item = vlistitemCreate();
  vlistitemSetRowCount(item, 9);
  const char *const texts[] = {"Bookmarks", "Contents", "Index of keywords", "Search", "Topics",
                               "Glossary", "History", "Options", "About"};
  for (int32_t r = 0; r < 9; ++r)
    vliststrSetCellString(reinterpret_cast<vliststr *>(vlistitemGetList(item)), r, 0, vscribeLiteral(texts[r]));
  vlistitemSetVisibleRows(item, 6);
  vlistSelectRange(vlistitemGetList(item), vlistitemView(item)->selection, 2, 0, 1, 1);
  int iw = 0, ih = 0;
  vdialogItemGetNaturalSize(vlistitemItem(item), &iw, &ih);
  vrect itemRect = R(400, 12, iw, ih);
  vdialogItemSetRect(vlistitemItem(item), &itemRect);
  vdialogAddItem(d, vlistitemItem(item));

  for (vlistview *v : {full, small, disabled, reorder}) adopt(d, v);
  open(d);
  fit(full, 6, 2);  // rows 0-3, 5, 6: row 4 takes no room
  fit(disabled, 6, 0);
  fit(reorder, 7, 0);
  vdialogItemListFocusNested(vdialogGetItemList(d), vlistviewItem(full));
  reorder->reorderStart = 0;
  reorder->reorderCurrent = 3;
  reorder->reorderWhich = vlistROWS;
  reorder->trackedRow = 3;
  reorder->trackedColumn = 0;
  reorder->state |= vlistviewSTATE_REORDERING;
  vrect all = R(0, 0, 2000, 2000);
  vwindowInval(&d->window, &all, 0);
  settle();
  ASSERT_TRUE(vdialogItemIsFocused(vlistviewItem(full)));
  dialogtest::expectWindowGolden((std::string("listview_") + GetParam().name).c_str(), &d->window);
  reorder->state &= ~vlistviewSTATE_REORDERING;
}

INSTANTIATE_TEST_SUITE_P(Looks, ListViewGolden, testing::ValuesIn(dialogtest::kLooks),
                         [](const testing::TestParamInfo<dialogtest::Look> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace listviewtest
