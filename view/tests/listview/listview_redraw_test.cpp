// What a list view leaves on the window after scrolling and size changes,
// in redraw modes 0 (the window's pixels moved) and 1 (invalidated),
// equals a fresh drawing of the view; mode 2 leaves the window alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "view/list/vlistsize.h"
#include "view/listview/vlistview.h"
#include "window/look/vlaf.h"
#include "view/tests/listview/listview_test.h"

namespace listviewtest {
namespace {

class ListViewRedraw : public ListViewTest, public testing::WithParamInterface<int> {
 protected:
  vlistview *shown(vdialog *d) {
    vlistview *v = view(R(10, 10, 180, 120));
    vlistviewSetList(v, strings(60, 4));
    vlistviewSetHorizontalBar(v, 1);
    vlistviewSetVerticalBar(v, 1);
    vlistviewSetHorizontalLines(v, 1);
    vlistviewSetVerticalLines(v, 1);
    vlistviewSetColumnWidth(v, -2, 60);
    vlistviewSetRedrawMode(v, GetParam());
    vlistSelectRange(v->list, v->selection, 3, 1, 4, 2);
    adopt(d, v);
    open(d);
    return v;
  }
};

TEST_P(ListViewRedraw, ScrollsAndSizeChangesMatchAFreshDrawing) {
  vdialog *d = dialog(220, 160);
  vlistview *v = shown(d);
  struct Step {
    const char *what;
    int x, y;
  } const scrolls[] = {
      {"a few pixels down", 0, 7},       {"a few pixels right", 9, 7},  {"back up and left", 2, 1},
      {"more than the content down", 2, 400}, {"to the far corner", 100000, 100000}, {"home", 0, 0},
  };
  for (const Step &step : scrolls) {
    SCOPED_TRACE(step.what);
    vlistviewScrollTo(v, step.x, step.y);
    expectFreshDrawing(d);
  }
  vlistviewScrollTo(v, 13, 25);
  expectFreshDrawing(d);
  // One row taller, one shorter, one hidden; a column wider and narrower.
  struct Size {
    const char *what;
    bool row;
    int32_t index, size;
  } const sizes[] = {
      {"row 4 taller", true, 4, 30},     {"row 5 shorter", true, 5, 3},    {"row 6 hidden", true, 6, 0},
      {"column 1 wider", false, 1, 90}, {"column 1 narrower", false, 1, 20},
  };
  for (const Size &size : sizes) {
    SCOPED_TRACE(size.what);
    if (size.row)
      vlistviewSetRowHeight(v, size.index, size.size);
    else
      vlistviewSetColumnWidth(v, size.index, size.size);
    expectFreshDrawing(d);
  }
  // A sort moves every row: the picture follows, drawn once at its end.
  vlistSortByText(v->list, vlistROWS, 1, [](const char *a, const char *b) { return std::strcmp(b, a); });
  EXPECT_STREQ(vlistGetCellText(v->list, 0, 1), "9,1");
  expectFreshDrawing(d);
  // The bar follows the position it took.
  EXPECT_EQ(vcontrolGetValueReversed(v->verticalBar), v->scrollY);
  EXPECT_EQ(vcontrolGetValue(v->horizontalBar), v->scrollX);
}

INSTANTIATE_TEST_SUITE_P(Modes, ListViewRedraw, testing::Values(0, 1));

class ListViewLongList : public ListViewTest {
 protected:
  struct Shown {
    std::vector<uint32_t> pixels;  // the content, top row first
    int32_t inSight = 0;           // the rows the content reaches, the last one in part
    int32_t rowHeight = 0;
  };
  // The view's content as a dialog of its own shows it after its first
  // drawing, a list of `rows` rows at the top.
  Shown contentOf(int32_t rows) {
    vlistview *v = nullptr;
    vdialog *d = opened(rows, &v);
    return taken(d, v);
  }
  // A dialog of its own showing a view of a list of `rows` rows at the top.
  vdialog *opened(int32_t rows, vlistview **made) {
    vdialog *d = dialog(220, 160);
    vlistview *v = view(R(10, 10, 180, 120));
    vlistviewSetList(v, strings(rows, 1));
    vlistviewSetVerticalBar(v, 1);
    adopt(d, v);
    open(d);
    settle();
    *made = v;
    return d;
  }
  // What the view's content shows, the dialog closed after.
  Shown taken(vdialog *d, vlistview *v) {
    settle();
    const vrect &c = v->content;
    POINT top = dialogtest::windowToScreen(&d->window, c.x, c.y + c.height - 1);
    Shown shown;
    shown.pixels = dialogtest::screenPixels(RECT{top.x, top.y, top.x + c.width, top.y + c.height});
    shown.rowHeight = vlistsizeGetRowHeight(vlistviewGetGeometry(v), 0);
    shown.inSight = (c.height + shown.rowHeight - 1) / shown.rowHeight;
    vwindowClose(&d->window);
    settle();
    return shown;
  }
};

// The view's first drawing shows its rows however far below the content
// the list's last row lies: its content equals that of a list holding only
// the rows in sight. (A last row more than 64 pixels off the content once
// put the grid's corner at the content's edge, and the first drawing
// blanked every row.)
TEST_F(ListViewLongList, TheFirstDrawingShowsTheRowsInSight) {
  const Shown few = contentOf(1);
  const Shown sight = contentOf(few.inSight);
  const int32_t margin = 64 / few.rowHeight;
  for (int32_t rows : {sight.inSight + 1, sight.inSight + margin, sight.inSight + margin + 2, 60, 100000}) {
    SCOPED_TRACE(rows);
    EXPECT_EQ(contentOf(rows).pixels, sight.pixels);
  }
}

// A list scrolled to its end and then shrunk, or emptied and filled again
// with fewer rows, shows its first rows: the offset does not outlive the
// rows it was taken in (an emptied list once kept it, hiding the new rows
// past the end of a list too short to scroll).
TEST_F(ListViewLongList, AShrunkOrRefilledListShowsItsFirstRows) {
  const Shown few = contentOf(5);
  for (bool emptiedFirst : {false, true}) {
    SCOPED_TRACE(emptiedFirst ? "emptied, then five rows" : "shrunk to five rows");
    vlistview *v = nullptr;
    vdialog *d = opened(60, &v);
    vlistviewScrollTo(v, 0, 100000);
    settle();
    ASSERT_GT(v->scrollY, 0);
    vliststr *list = reinterpret_cast<vliststr *>(v->list);
    if (emptiedFirst) vlistSetCount(v->list, 0, vlistROWS);
    vlistSetCount(v->list, 5, vlistROWS);
    for (int32_t r = 0; r < 5; ++r) vliststrSetCellString(list, r, 0, vscribeString((std::to_string(r) + ",0").c_str()));
    settle();
    EXPECT_EQ(v->scrollY, 0);
    EXPECT_EQ(vcontrolGetValueReversed(v->verticalBar), 0);
    EXPECT_EQ(taken(d, v).pixels, few.pixels);
  }
}

class ListViewNoRedraw : public ListViewTest {};

TEST_F(ListViewNoRedraw, ModeTwoLeavesTheWindowAsItWas) {
  vdialog *d = dialog(220, 160);
  vlistview *v = view(R(10, 10, 180, 120));
  vlistviewSetList(v, strings(60, 2));
  vlistviewSetRedrawMode(v, 2);
  adopt(d, v);
  open(d);
  settle();
  std::vector<uint32_t> before = clientPixels(d);
  vlistviewScrollTo(v, 0, 50);
  settle();
  EXPECT_EQ(v->scrollY, 50);
  EXPECT_EQ(clientPixels(d), before);
  EXPECT_EQ(raised([&] { vlistviewSetRedrawMode(v, 3); }), &vexArgRangeClass);
}

// Under the None look a view's cells draw only their backgrounds: a view
// holding text cells and a selection leaves the same pixels as one with no
// cells at all, while under Win95 the two differ.
TEST_F(ListViewNoRedraw, TheNoneLookDrawsNoCellContents) {
  vlafLook *current = vlafGetCurrent();
  const int kind = current->kind;
  for (int drawn : {int(vlafWIN95), int(vlafNONE)}) {
    SCOPED_TRACE(drawn == vlafNONE ? "None" : "Win95");
    current->kind = static_cast<vlafKind>(drawn);
    std::vector<uint32_t> pixels[2];
    for (int32_t rows : {0, 6}) {
      vdialog *d = dialog(220, 160);
      vlistview *v = view(R(10, 10, 180, 120));
      if (rows == 0) {
        EXPECT_EQ(vlistviewGetDefaultDrawCell(v) == nullptr, drawn == vlafNONE);
      }
      vlistviewSetList(v, strings(rows, 2));
      if (rows) vlistSelectRange(v->list, v->selection, 1, 0, 2, 1);
      adopt(d, v);
      open(d);
      settle();
      pixels[rows ? 1 : 0] = clientPixels(d);
    }
    EXPECT_EQ(pixels[0] == pixels[1], drawn == vlafNONE);
  }
  current->kind = static_cast<vlafKind>(kind);
}

}  // namespace
}  // namespace listviewtest
