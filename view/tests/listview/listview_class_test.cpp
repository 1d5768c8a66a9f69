// The list view's class: a new view, attaching lists, the stored form and
// the limits of loading.
#include <gtest/gtest.h>

#include <climits>

#include "resource/vresource.h"
#include "runtime/vex.h"
#include "view/listview/vlistview.h"
#include "view/tests/listview/listview_test.h"
#include "window/tests/support/window_test.h"

namespace listviewtest {
namespace {

// Exercises a list view apart from any list item: its defaults, what it carries over when its list
// or selection is exchanged, and which parts survive storing, loading and cloning. The loading
// tests store a view in a scratch dictionary, alter single tags and load the result, so an effect
// can be traced to one tag. Loaded and cloned views pass through keep(), which adds them to the
// fixture's views. The fixture's lists need the same care: a test that destroys a list takes it
// out of there first, and a cloned view's list is put in. Only the test that replaces a selection
// opens a dialog, since it checks the drawing.
class ListViewClass : public ListViewTest {
 protected:
  // Returns its argument, so a load or clone can be recorded in the same expression that makes it.
  vlistview *keep(vlistview *v) {
    views.push_back(v);
    return v;
  }
};

TEST_F(ListViewClass, NewViewHasItsDefaults) {
  vlistview *v = view();
  // The value contains the border bit 0x20; without it, it would be the 0x41D that a later test
  // loads.
  EXPECT_EQ(v->attributes, 0x43Du);
  EXPECT_EQ(v->state, 0x31007u);
  EXPECT_EQ(v->list, nullptr);
  EXPECT_EQ(v->redrawMode, 0);
  uint16_t flags = vdialogItemGetFlags(vlistviewItem(v));
  EXPECT_TRUE(flags & vdialogItemBORDER);
  EXPECT_TRUE(flags & vdialogItemFOCUSABLE);
  EXPECT_TRUE(flags & vdialogItemCLICK_FOCUS);
  EXPECT_TRUE(flags & vdialogItemTEXT_FOCUSABLE);
  EXPECT_EQ(v->horizontalBar, nullptr);
  EXPECT_EQ(v->verticalBar, nullptr);
  EXPECT_EQ(v->drawCell, vlistviewGetDefaultDrawCell(v));
  int32_t w = 0, h = 0;
  vlistviewGetGridSize(v, &w, &h);
  // Without a list the grid still asks for 15 by 15 and not for nothing.
  EXPECT_EQ(w, 15);
  EXPECT_EQ(h, 15);
  // The border flag and Attributes 0x20 go together.
  vdialogItemSetBorder(vlistviewItem(v), 0);
  EXPECT_EQ(v->attributes & vlistviewBORDER, 0u);
  vdialogItemSetBorder(vlistviewItem(v), 1);
  EXPECT_EQ(v->attributes & vlistviewBORDER, vlistviewBORDER);
}

TEST_F(ListViewClass, ASecondListKeepsMethodAndFlagsAndScrollsHome) {
  vlistview *v = view();
  vlist *first = strings(50, 4), *second = strings(60, 5);
  // Counted before the view attaches anything, so a return to these numbers shows that the view
  // took its own selections away again.
  const int16_t ownFirst = first->liveSelections, ownSecond = second->liveSelections;
  vlistviewSetList(v, first);
  EXPECT_EQ(v->selection->method, vlistFREE_SELECTION);
  // The method and two flags are set away from what a fresh attachment gives, so that carrying
  // them over can be told from starting anew.
  vlistSetSelectMethod(first, v->selection, vlistRECTANGULAR_SELECTION);
  vlistSetSelectionAtLeastOne(first, v->selection, 1);
  vlistSetSelectionWholeRows(first, v->selection, 1);
  vlistviewScrollTo(v, 30, 40);
  EXPECT_EQ(v->scrollX, 30);
  EXPECT_EQ(v->scrollY, 40);
  // The view reads the method and flags from the selection it is about to give up, so they pass
  // from the first list to the second.
  vlistviewSetList(v, second);
  EXPECT_EQ(v->list, second);
  EXPECT_EQ(v->selection->list, second);
  EXPECT_EQ(v->selection->method, vlistRECTANGULAR_SELECTION);
  // The flags must reach all three of the view's selections. WHOLE_COLUMNS was not set before and
  // must not appear.
  for (vlistSelection *s : {v->selection, v->previousSelection, v->workingSelection}) {
    EXPECT_TRUE(s->flags & vlistSelectionAT_LEAST_ONE);
    EXPECT_TRUE(s->flags & vlistSelectionWHOLE_ROWS);
    EXPECT_FALSE(s->flags & vlistSelectionWHOLE_COLUMNS);
  }
  EXPECT_EQ(v->scrollX, 0);
  EXPECT_EQ(v->scrollY, 0);
  // The first list no longer has the view's observer or selections.
  EXPECT_EQ(first->liveSelections, ownFirst);
  // Without a list the view forgets its selections; a new one starts free.
  vlistviewSetList(v, nullptr);
  EXPECT_EQ(v->selection, nullptr);
  EXPECT_EQ(second->liveSelections, ownSecond);
  // The rectangular method belonged to the view's selection and not to the list, so the first list
  // brings nothing of it back.
  vlistviewSetList(v, first);
  EXPECT_EQ(v->selection->method, vlistFREE_SELECTION);
}

TEST_F(ListViewClass, ANewSelectionObjectReplacesTheOldAndSetsTheScratchMethods) {
  vdialog *d = dialog(220, 160);
  vlistview *v = view(R(10, 10, 180, 120));
  vlist *list = strings(20, 2);
  vlistviewSetList(v, list);
  // Rows 1 and 2 of column 0. The new selection below covers rows 2 to 4 of both columns, so the
  // exchange clears cell (1, 0), keeps (2, 0) and adds the others.
  vlistSelectRange(list, v->selection, 1, 0, 2, 1);
  adopt(d, v);
  open(d);
  // Counted with the view's old selection alive and before the new one is made: one added and one
  // destroyed must give the same number.
  const int16_t live = list->liveSelections;
  vlistSelection *mine = vlistCreateSelection(list);
  vlistSetSelectMethod(list, mine, vlistRECTANGULAR_SELECTION);
  vlistSelectRange(list, mine, 2, 0, 3, 2);
  // The view takes the selection over; the test does not destroy it afterwards.
  vlistviewSetSelection(v, mine);
  EXPECT_EQ(v->selection, mine);
  EXPECT_EQ(list->liveSelections, live);  // the old one is gone
  EXPECT_EQ(v->previousSelection->method, vlistRECTANGULAR_SELECTION);
  EXPECT_EQ(v->workingSelection->method, vlistRECTANGULAR_SELECTION);
  // The cells that changed were drawn at once.
  expectFreshDrawing(d);
  // A selection of another list is refused and the view keeps its own.
  vlist *other = strings(3, 1);
  vlistSelection *foreign = vlistCreateSelection(other);
  EXPECT_EQ(raised([&] { vlistviewSetSelection(v, foreign); }), &vexArgClass);
  EXPECT_EQ(v->selection, mine);
  // A refused selection stays with the caller, so the test must destroy it, and through the list
  // it was made for.
  vlistDestroySelection(other, foreign);
}

TEST_F(ListViewClass, ADestroyedListLeavesTheViewWithout) {
  vlistview *v = view();
  vlist *list = strings(3, 1);
  vlistviewSetList(v, list);
  // Taken out of the fixture's lists before it is destroyed, so that no pointer to it stays there.
  std::erase(lists, list);
  vlistDestroy(list);
  EXPECT_EQ(v->list, nullptr);
  EXPECT_EQ(v->selection, nullptr);
}

TEST_F(ListViewClass, StoringWritesTheEightTagsAndLoadingRestoresThem) {
  wintest::Scratch file;
  vlistview *v = view();
  vlistviewSetList(v, strings(20, 3));
  // The focus is written straight into the fields. Both values lie within the 20 rows and 3
  // columns attached above.
  v->focusRow = 7;
  v->focusColumn = 2;
  vlistviewSetScrollBarMargin(v, -3);
  vlistviewSetHorizontalLines(v, 1);
  vlistviewSetVerticalBar(v, 1);
  vlistviewScrollTo(v, 12, 34);
  vresource stored = file.dict("view");
  vobjectStore(vlistviewObject(v), stored);
  // The defaults plus one bit for each of the three settings made above; giving a margin sets a
  // bit of its own besides the ScrollBarMargin tag.
  const uint32_t attributes = 0x43D | vlistviewMARGIN_SET | vlistviewHORIZONTAL_LINES | vlistviewVERTICAL_BAR;
  struct Tag {
    const char *name;
    int32_t value;
  } const tags[] = {
      {"FocusRow", 7},        {"FocusColumn", 2},     {"Attributes", static_cast<int32_t>(attributes)},
      {"HScrollValue", 12},   {"VScrollValue", 34},   {"ScrollBarMargin", -3},
      {"ConstantWidth", -1},  // the column width follows the content
      {"ConstantHeight", -1},
  };
  for (const Tag &tag : tags) {
    int32_t value = 0;
    ASSERT_TRUE(vresourceTestGetInteger(stored, N(tag.name), &value)) << tag.name;
    EXPECT_EQ(value, tag.value) << tag.name;
  }
  vlistview *loaded = keep(vlistviewLoad(stored));
  EXPECT_EQ(loaded->focusRow, 7);
  EXPECT_EQ(loaded->focusColumn, 2);
  EXPECT_EQ(loaded->attributes, attributes);
  EXPECT_EQ(loaded->scrollBarMargin, -3);
  // The offsets 12 and 34 were written, but the loaded view has no list and stands at the origin.
  EXPECT_EQ(loaded->scrollX, 0);
  EXPECT_EQ(loaded->scrollY, 0);
  EXPECT_NE(loaded->verticalBar, nullptr);
  EXPECT_EQ(loaded->horizontalBar, nullptr);
  EXPECT_EQ(loaded->list, nullptr);

  // Sizes set by hand are stored less the insets on both sides.
  vlistviewSetRowHeight(v, -1, 17);
  // As -1 does for the rows, -2 addresses the width shared by the columns and not a single one.
  vlistviewSetColumnWidth(v, -2, 40);
  // Stored into the same dictionary again, so the -1 of both sizes must be overwritten.
  vobjectStore(vlistviewObject(v), stored);
  EXPECT_EQ(vresourceGetInteger(stored, N("ConstantHeight")), 17);
  EXPECT_EQ(vresourceGetInteger(stored, N("ConstantWidth")), 40);
}

TEST_F(ListViewClass, StoredAttributesMakeAndClearTheBars) {
  wintest::Scratch file;
  vresource stored = file.dict("view");
  vlistview *v = view();
  vobjectStore(vlistviewObject(v), stored);
  // Only the stored number gets the bit; the view that was stored had no bar. The bar found after
  // loading can therefore come from the tag alone.
  vresourceSetInteger(stored, N("Attributes"), 0x43D | vlistviewHORIZONTAL_BAR);
  vlistview *loaded = keep(vlistviewLoad(stored));
  ASSERT_NE(loaded->horizontalBar, nullptr);
  EXPECT_EQ(loaded->verticalBar, nullptr);
  EXPECT_TRUE(loaded->attributes & vlistviewHORIZONTAL_BAR);
  // A bar removed afterwards is not stored.
  vlistviewSetHorizontalBar(loaded, 0);
  EXPECT_EQ(loaded->horizontalBar, nullptr);
  vobjectStore(vlistviewObject(loaded), stored);
  // Removing the bar must clear the bit in the view as well, or the next load would bring the bar
  // back.
  EXPECT_EQ(vresourceGetInteger(stored, N("Attributes")) & vlistviewHORIZONTAL_BAR, 0);
  // Without 0x20 the view loads without a border.
  vresourceSetInteger(stored, N("Attributes"), 0x41D);
  // 0x41D is the default 0x43D less 0x20, so the border is the only difference.
  vlistview *plain = keep(vlistviewLoad(stored));
  EXPECT_FALSE(vdialogItemGetFlags(vlistviewItem(plain)) & vdialogItemBORDER);
}

TEST_F(ListViewClass, LoadingRefusesFocusAndMarginOutsideTheirRanges) {
  wintest::Scratch file;
  vresource stored = file.dict("view");
  vobjectStore(vlistviewObject(view()), stored);
  // A null raises means the value is accepted. The focus tags are refused below 0, and the margin
  // must fit a signed 16-bit number, with both ends tried from each side.
  struct Row {
    const char *tag;
    int32_t value;
    const vexClass *raises;
  } const rows[] = {
      {"FocusRow", -1, &vexArgRangeClass},          {"FocusRow", 0, nullptr},
      {"FocusRow", INT32_MAX, nullptr},  // clamped when a list is attached
      {"FocusColumn", -1, &vexArgRangeClass},       {"FocusColumn", 0, nullptr},
      {"ScrollBarMargin", -32769, &vexArgRangeClass}, {"ScrollBarMargin", -32768, nullptr},
      {"ScrollBarMargin", 32767, nullptr},          {"ScrollBarMargin", 32768, &vexArgRangeClass},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.tag) + " " + std::to_string(row.value));
    vresource copy = file.dict("copy");
    // A newly stored view for each row, so that the one altered tag is the only thing that can be
    // refused.
    vobjectStore(vlistviewObject(view()), copy);
    vresourceSetInteger(copy, N(row.tag), row.value);
    vlistview *loaded = nullptr;
    EXPECT_EQ(raised([&] { loaded = vlistviewLoad(copy); }), row.raises);
    if (loaded) {
      keep(loaded);
      if (std::string(row.tag) == "ScrollBarMargin") {
        // Reading the margin back shows that -32768 and 32767 arrive whole and are not cut or
        // clamped.
        EXPECT_EQ(loaded->scrollBarMargin, row.value);
      }
    }
  }
  // A missing tag is refused as the resource layer refuses it.
  vresourceRemove(stored, N("Attributes"));
  // Any exception will do here, as the class is left to the resource layer. The rest of the
  // dictionary is as it was stored, so the missing tag is the cause.
  EXPECT_NE(raised([&] { vlistviewLoad(stored); }), nullptr);
}

TEST_F(ListViewClass, ACopyHasItsOwnListSelectionsBarsAndGeometry) {
  vlistview *v = view();
  vlist *list = strings(10, 2);
  vlistviewSetList(v, list);
  // Rows 2 to 4 of column 1: three cells, the last of them (4, 1), which are the two facts checked
  // on the copy.
  vlistSelectRange(list, v->selection, 2, 1, 3, 1);
  vlistviewSetVerticalBar(v, 1);
  // A height for row 4 alone, so the copy's geometry must carry single rows and not just the
  // common height.
  vlistviewSetRowHeight(v, 4, 30);
  vlistview *copy = keep(reinterpret_cast<vlistview *>(vobjectClone(vlistviewObject(v))));
  ASSERT_NE(copy->list, nullptr);
  EXPECT_NE(copy->list, list);
  lists.push_back(copy->list);  // the copy's list is the caller's
  EXPECT_EQ(vlistCountSelected(copy->list, copy->selection), 3);
  EXPECT_TRUE(vlistIsCellSelected(copy->list, copy->selection, 4, 1));
  ASSERT_NE(copy->verticalBar, nullptr);
  EXPECT_NE(copy->verticalBar, v->verticalBar);
  EXPECT_NE(copy->geometry, v->geometry);
  EXPECT_EQ(vlistsizeGetRowHeight(copy->geometry, 4), vlistsizeGetRowHeight(v->geometry, 4));
  // The copied bar must refer to the copy; a pointer to the original view would tie the bar to the
  // wrong one.
  EXPECT_EQ(vdialogItemGetData(vcontrolItem(copy->verticalBar)), copy);
}

}  // namespace
}  // namespace listviewtest
