// List items: a new item's defaults, the row count, the column following
// the widest text both ways, the height asked for in rows and its limits,
// the stored form and its refusals, a replaced list destroyed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "view/listview/vlistitem.h"
#include "view/tests/list/list_recorder.h"
#include "view/tests/listview/listinput_test.h"

namespace {

using namespace listinputtest;
using itemtest::N;

// Builds list items, changes them through their own calls or through a stored dictionary, and
// compares the outcome with fixed limits or with widths measured again from the view. An item
// comes from fresh(), which keeps it outside any dialog and records it in loose, or from opened(),
// which puts it in an open dialog and points d and v at the dialog and the item's view. Items made
// by loading or cloning are added to loose by the tests themselves. Dictionaries share one scratch
// file, made on first use. TearDown destroys the loose items, closes that file and only then lets
// the base fixture finish.
class ListItemTest : public ListInputTest {
 protected:
  void TearDown() override {
    for (vlistitem *i : loose) vlistitemDestroy(i);
    loose.clear();
    if (scratch) vresourceCloseFile(std::exchange(scratch, 0));
    ListInputTest::TearDown();
  }
  // The item is recorded before the test sees it, so a failed ASSERT that leaves the test early
  // still gets it destroyed in TearDown.
  vlistitem *fresh() {
    vlistitem *i = vlistitemCreate();
    loose.push_back(i);
    return i;
  }
  // A list item in an open dialog with one text per row (the item's own
  // list), rows 16 high.
  vlistitem *opened(const std::vector<const char *> &texts, vrect rect = R(20, 20, 200, 160)) {
    // This item goes to the dialog and not into loose, so TearDown's loop does not touch it.
    vlistitem *i = vlistitemCreate();
    d = vdialogCreate();
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    vrect place = R(60, 60, 260, 220);
    vwindowSetRect(&d->window, &place);
    vdialogItemSetRect(vlistitemItem(i), &rect);
    // The rows must exist before the texts are set. Setting the count also gives a list without
    // columns its one column, which the loop below writes to as column 0.
    vlistitemSetRowCount(i, static_cast<int32_t>(texts.size()));
    auto *strings = reinterpret_cast<vliststr *>(vlistitemGetList(i));
    for (size_t r = 0; r < texts.size(); ++r) vliststrSetCellString(strings, static_cast<int32_t>(r), 0, vscribeString(texts[r]));
    // The height given here leaves out the cell inset, which the geometry adds above and below.
    // With an inset of 1 the call passes 14 and a row takes 14 + 2 = 16.
    vlistviewSetRowHeight(vlistitemView(i), -1, 16 - 2 * vlistviewGetCellInset(vlistitemClassOf(i)));
    vdialogAddItem(d, vlistitemItem(i));
    vwindowOpen(&d->window);
    settle();
    runFor(5);
    v = vlistitemView(i);
    list = nullptr;  // the item's own
    return i;
  }
  // What the item's column 0 must be: as wide as its widest text and at
  // least the content (geometry widths include the cell inset twice).
  static int32_t expectedColumnWidth(vlistitem *i) {
    // Worked example with a cell inset of 1, a text inset of 2 and a content 100 wide: a widest
    // text of 50 gives max(54, 98) + 2 = 100, the content's width; one of 120 gives max(124, 98) +
    // 2 = 126.
    vlistview *view = vlistitemView(i);
    const int cell = vlistviewGetCellInset(vlistitemClassOf(i)), text = vlistviewGetTextInset(vlistitemClassOf(i));
    int32_t widest = 0;
    // Each row is measured anew, without asking the item for its remembered widest, so the result
    // is an independent check. A list without rows leaves widest at 0.
    for (int32_t r = 0; r < vlistitemGetList(i)->rows; ++r) {
      int w = 0, h = 0;
      vlistviewGetCellNaturalSize(view, r, 0, &w, &h);
      widest = std::max(widest, w);
    }
    return std::max(2 * text + widest, view->content.width - 2 * cell) + 2 * cell;
  }
  // Changes the text through the list alone and tells the item nothing, so a width that follows
  // must come from the item watching its list. The cast relies on the item's list being a string
  // list.
  static void setText(vlistitem *i, int32_t row, const char *text) {
    vliststrSetCellString(reinterpret_cast<vliststr *>(vlistitemGetList(i)), row, 0, vscribeString(text));
  }
  // The first call makes the scratch file and later calls reuse it, so a dictionary stays usable
  // until TearDown closes the file.
  vresource dictionary(const char *name) {
    if (!scratch) scratch = vresourceCreateScratch();
    return vresourceCreate(scratch, N(name), vresDICTIONARY);
  }

  std::vector<vlistitem *> loose;
  // Zero means that no dictionary was asked for, and TearDown then has no file to close.
  vresource scratch = 0;
};

TEST_F(ListItemTest, ANewItemSelectsOneRowHasAVerticalBarAndFollowsItsWidestText) {
  vlistitem *i = fresh();
  vlistview *view = vlistitemView(i);
  // An ASSERT, because the lines below read through the list pointer.
  ASSERT_NE(vlistitemGetList(i), nullptr);
  EXPECT_TRUE(vinstanceIsKindOf(&vlistitemGetList(i)->object.instance, vlistitemGetListClass()));
  // The list points back at its item; the replacement, loading and cloning tests check the same
  // link.
  EXPECT_EQ(reinterpret_cast<vlistitemList *>(vlistitemGetList(i))->owner, i);
  EXPECT_EQ(view->selection->method, vlistONE_ONLY_SELECTION);
  EXPECT_NE(view->verticalBar, nullptr);
  EXPECT_EQ(view->horizontalBar, nullptr);
  EXPECT_TRUE(vlistitemGetAutowidth(i));
  EXPECT_EQ(vlistitemGetVisibleRows(i), 0);
  // With nothing selected the answer is -1, since 0 would name the first row.
  EXPECT_EQ(vlistitemGetSelectedRow(i), -1);
  vlistitemSetRowCount(i, 5);
  EXPECT_EQ(vlistitemGetList(i)->rows, 5);
  EXPECT_EQ(vlistitemGetList(i)->columns, 1) << "a list without columns gets one";
  // The arguments are first row, first column, number of rows and number of columns: here the
  // single cell (3, 0).
  vlistSelectRange(vlistitemGetList(i), view->selection, 3, 0, 1, 1);
  EXPECT_EQ(vlistitemGetSelectedRow(i), 3);
}

TEST_F(ListItemTest, TheColumnWidensWithAWiderTextAndNarrowsToTheNextWidest) {
  vlistitem *i = opened({"a", "bb", "ccc", "dddd"});
  const int32_t narrow = vlistsizeGetColumnWidth(v->geometry, 0);
  EXPECT_EQ(narrow, expectedColumnWidth(i)) << "short texts: the column fills the content";
  EXPECT_EQ(narrow, v->content.width);
  const std::string wide(60, 'W'), wider(70, 'W');
  // Nothing is settled or redrawn between the change and the reading, so the new width must be in
  // the geometry when the call returns.
  setText(i, 1, wide.c_str());
  const int32_t widened = vlistsizeGetColumnWidth(v->geometry, 0);
  EXPECT_GT(widened, narrow);
  EXPECT_EQ(widened, expectedColumnWidth(i));
  setText(i, 2, wider.c_str());
  EXPECT_GT(vlistsizeGetColumnWidth(v->geometry, 0), widened);
  // The widest shortened: the next widest decides.
  setText(i, 2, "c");
  // Row 1 still holds its 60 letters, so the column must return to exactly the width it had before
  // row 2 grew. A column that only ever widened would fail here.
  EXPECT_EQ(vlistsizeGetColumnWidth(v->geometry, 0), widened);
  EXPECT_EQ(vlistsizeGetColumnWidth(v->geometry, 0), expectedColumnWidth(i));
  // Never below the content.
  setText(i, 1, "b");
  EXPECT_EQ(vlistsizeGetColumnWidth(v->geometry, 0), v->content.width);
  EXPECT_EQ(differencesFromFresh(), 0);
  // Autowidth off: the widest is forgotten and the column kept.
  vlistitemSetAutowidth(i, 0);
  // Here -1 stands for no width remembered, as opposed to 0, which a measured text could give.
  EXPECT_EQ(vlistitemGetWidest(i), -1);
  // The 70 letters would widen the column if Autowidth were on. They stay in row 1, so turning it
  // on again below has something wider than the content to find.
  setText(i, 1, wider.c_str());
  EXPECT_EQ(vlistsizeGetColumnWidth(v->geometry, 0), v->content.width);
  vlistitemSetAutowidth(i, 1);
  EXPECT_EQ(vlistsizeGetColumnWidth(v->geometry, 0), expectedColumnWidth(i)) << "measured again when turned on";
}

TEST_F(ListItemTest, VisibleRowsAskForRowsTimesTheRowHeight) {
  vlistitem *i = fresh();
  vlistview *view = vlistitemView(i);
  vlistviewSetRowHeight(view, -1, 16 - 2 * vlistviewGetCellInset(vlistitemClassOf(i)));
  vlistitemSetVisibleRows(i, 8);
  int32_t width = 0, height = 0;
  vlistviewGetGridSize(view, &width, &height);
  // 8 rows of 16 make 128. The item is in no dialog, so the height comes from the rows asked for
  // and not from a rectangle.
  EXPECT_EQ(height, 128);
  struct Case {
    int rows;
    const vexClass *raises;
  } cases[] = {{0, nullptr}, {32767, nullptr}, {32768, &vexArgRangeClass}, {-1, &vexArgRangeClass}};
  // The limits are tried from both sides: 0 and 32767, the largest signed 16-bit value, are taken;
  // -1 and 32768 are refused.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows);
    // Starting each case from 8 shows two things: an accepted value replaces it, and a refused one
    // leaves it as it was.
    vlistitemSetVisibleRows(i, 8);
    EXPECT_EQ(raised([&] { vlistitemSetVisibleRows(i, c.rows); }), c.raises);
    EXPECT_EQ(vlistitemGetVisibleRows(i), c.raises ? 8 : c.rows);
  }
}

TEST_F(ListItemTest, StoredAndLoadedAgainTheItemKeepsItsTextsSelectionAndSizes) {
  vlistitem *i = fresh();
  vlistitemSetRowCount(i, 3);
  for (int32_t r = 0; r < 3; ++r) setText(i, r, ("row " + std::to_string(r)).c_str());
  vlist *l = vlistitemGetList(i);
  // The method, the visible rows and Autowidth are moved off a new item's defaults here and below,
  // so a loader that just made a new item could not pass.
  vlistSetSelectMethod(l, vlistitemView(i)->selection, vlistRECTANGULAR_SELECTION);
  vlistSetSelectionAtLeastOne(l, vlistitemView(i)->selection, 1);
  vlistitemSetVisibleRows(i, 6);
  vlistitemSetAutowidth(i, 0);
  vresource stored = dictionary("item");
  vobjectStore(vlistviewObject(vlistitemView(i)), stored);
  const vname *method = nullptr;
  ASSERT_TRUE(vresourceTestGetTag(stored, N("SelectMethod"), &method));
  EXPECT_STREQ(method, "Rectangular Selection");
  EXPECT_EQ(vresourceGetInteger(stored, N("AtLeastOneSelection")), 1);
  EXPECT_EQ(vresourceGetInteger(stored, N("VisibleRows")), 6);
  EXPECT_EQ(vresourceGetInteger(stored, N("Autowidth")), 0);
  // The object is made from the dictionary alone, without naming a class, so the check below that
  // it is a list item also tests the stored class.
  auto *again = reinterpret_cast<vlistitem *>(vobjectLoadNew(stored));
  // Recorded before the first ASSERT on it, so that a failure there does not leave the item
  // behind.
  loose.push_back(again);
  ASSERT_TRUE(vlistitemIsListItem(vlistviewObject(vlistitemView(again))));
  vlist *la = vlistitemGetList(again);
  ASSERT_EQ(la->rows, 3);
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(std::string(vlistGetCellText(la, r, 0)), "row " + std::to_string(r));
  // The owner must be the loaded item and not the one that was stored.
  EXPECT_EQ(reinterpret_cast<vlistitemList *>(la)->owner, again);
  EXPECT_EQ(vlistitemView(again)->selection->method, vlistRECTANGULAR_SELECTION);
  EXPECT_TRUE(vlistitemView(again)->selection->flags & vlistSelectionAT_LEAST_ONE);
  EXPECT_EQ(vlistitemGetVisibleRows(again), 6);
  EXPECT_FALSE(vlistitemGetAutowidth(again));
  EXPECT_NE(vlistitemView(again)->verticalBar, nullptr);
  // The defaults store no VisibleRows and no AtLeastOneSelection, and load
  // back one-only with Autowidth.
  vresource plain = dictionary("plain");
  // A second, untouched item is stored under another name, so nothing set on the first can show up
  // in it.
  vobjectStore(vlistviewObject(vlistitemView(fresh())), plain);
  int32_t ignored = 0;
  EXPECT_FALSE(vresourceTestGetInteger(plain, N("VisibleRows"), &ignored));
  EXPECT_FALSE(vresourceTestGetInteger(plain, N("AtLeastOneSelection"), &ignored));
  ASSERT_TRUE(vresourceTestGetTag(plain, N("SelectMethod"), &method));
  EXPECT_STREQ(method, "One Only Selection");
}

TEST_F(ListItemTest, LoadingRefusesBadEntriesAndTakesAnUnknownMethodAsOneOnly) {
  vresource base = dictionary("base");
  vobjectStore(vlistviewObject(vlistitemView(fresh())), base);
  // A row holds one change to a good dictionary and what loading must then do. A null raises means
  // the load succeeds and method is compared; where an exception is expected, method is not read
  // and its 0 has no meaning. Method 2 is the one-only default and 1 is free selection.
  struct Case {
    const char *what;
    void (*change)(vresource);
    const vexClass *raises;
    int method;
  } cases[] = {
      {"VisibleRows 32767", [](vresource r) { vresourceSetInteger(r, N("VisibleRows"), 32767); }, nullptr, 2},
      {"VisibleRows 32768", [](vresource r) { vresourceSetInteger(r, N("VisibleRows"), 32768); }, &vexArgRangeClass, 0},
      {"VisibleRows -1", [](vresource r) { vresourceSetInteger(r, N("VisibleRows"), -1); }, &vexArgRangeClass, 0},
      {"an unknown SelectMethod", [](vresource r) { vresourceSetTag(r, N("SelectMethod"), N("Many")); }, nullptr, 2},
      {"SelectMethod free", [](vresource r) { vresourceSetTag(r, N("SelectMethod"), N("Free Selection")); }, nullptr, 1},
      {"a List of another class",
       [](vresource r) {
         // The stored list is taken out first to free the name List for a dictionary written by a
         // plain list.
         vresourceRemoveIfPresent(r, N("List"));
         vlist *other = vlistCreate(nullptr);
         vobjectStore(&other->object, vresourceCreate(r, N("List"), vresDICTIONARY));
         // Only the stored form is needed from here on, so the list itself can go.
         vlistDestroy(other);
       },
       &vexArgClass, 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vresource copy = dictionary(("case" + std::to_string(n++)).c_str());
    // Each case changes its own copy, so base stays good and no change reaches the next case.
    vresourceCopy(base, copy);
    c.change(copy);
    vobject *loaded = nullptr;
    EXPECT_EQ(raised([&] { loaded = vobjectLoadNew(copy); }), c.raises);
    // After a refused load there is no item to record or to compare.
    if (!loaded) continue;
    auto *item = reinterpret_cast<vlistitem *>(loaded);
    loose.push_back(item);
    EXPECT_EQ(vlistitemView(item)->selection->method, c.method);
  }
}

TEST_F(ListItemTest, AReplacedListIsDestroyed) {
  vlistitem *i = fresh();
  int destroyed = 0;
  listtest::Log log;
  listtest::Recorder *recorder = listtest::makeRecorder(&log);
  // The test cannot look into a destroyed list, so it watches an observer instead: the owned flag
  // makes the list destroy the recorder along with itself, and the recorder reports that through
  // this variable.
  recorder->destroyedFlag = &destroyed;
  recorder->observer.flags |= vlistObserverFLAG_OWNED;
  vlist *old = vlistitemGetList(i);
  vlistAddObserver(old, &recorder->observer);
  // Made by the item, so that the new list carries the owner link checked at the end.
  vlist *replacement = vlistitemCreateList(i);
  vlistviewSetList(vlistitemView(i), replacement);
  // Checked right after the exchange: the old list must go during the call and not wait for the
  // item's own end.
  EXPECT_EQ(destroyed, 1) << "the old list destroyed its observers";
  EXPECT_EQ(vlistitemGetList(i), replacement);
  EXPECT_EQ(reinterpret_cast<vlistitemList *>(replacement)->owner, i);
}

TEST_F(ListItemTest, ACopyOwnsAListOfItsOwn) {
  vlistitem *i = fresh();
  vlistitemSetRowCount(i, 2);
  setText(i, 1, "second");
  vlistitemSetVisibleRows(i, 4);
  // The clone is made through the view's object, the same way in as for storing.
  auto *copy = reinterpret_cast<vlistitem *>(vobjectClone(vlistviewObject(vlistitemView(i))));
  loose.push_back(copy);
  // Two different lists with the same text show that the contents were copied and not shared.
  EXPECT_NE(vlistitemGetList(copy), vlistitemGetList(i));
  EXPECT_EQ(reinterpret_cast<vlistitemList *>(vlistitemGetList(copy))->owner, copy);
  EXPECT_STREQ(vlistGetCellText(vlistitemGetList(copy), 1, 0), "second");
  EXPECT_EQ(vlistitemGetVisibleRows(copy), 4);
}

}  // namespace
