// The menu item list: rows clipped to the 800 x 600 screen with scroll
// arrows, stepping the highlight with wrap-around per look, the pointer's
// highlight and automatic scrolling (a row per 0.25 s, or at once when
// fast), indices kept through removals and moves, the stored form with its
// class checks, the layout's columns, and every change mirrored into a
// native menu.
#include <functional>
#include <string>
#include <vector>

#include "dialog/tests/menu/item_fixture.h"
#include "runtime/tests/support/runtime_test.h"
#include "window/look/vlaf.h"
#include "window/draw/vdraw.h"
#include "window/look/vlafimage.h"
#include "window/tests/support/window_test.h"

namespace menuitemtest {
namespace {

using Lists = MenuItemTest;

// Rows of 20 pixels: the test font's ascent 10 plus 3 below the baseline
// and 7 extra.
constexpr int kRow = 20;

// Gives a pointer into the list's live layout and not a snapshot: the tests fetch it once and read
// it again after each step or scroll, expecting the new flags and row range.
const vmenuItemListGeometry *geometry(FakeMenu *m) { return vmenuItemListGetLayout(&m->items); }

// ---- clipping to the screen ---------------------------------------------------------------------------

TEST_F(Lists, RowsAreClippedToTheScreenWithArrowsWhenTheyAllowThem) {
  // The window's y axis points up, so top is the height of the menu's upper edge above the
  // screen's bottom. The range is half open: ten fitting rows give first 0 and last 10. An arrow
  // takes 14 pixels, half of the 28 below, so a full screen shows (600 - 14) / 20 = 29 whole rows,
  // and a top at 300 shows 286 / 20 = 14.
  const struct {
    const char *name;
    // With top 700 and 20 rows, 100 pixels stick out above the screen. The top arrow's 14 come on
    // top of that, and 114 / 20 reaches into the sixth row, so rows 0 to 5 are hidden and first is
    // 6.
    int rows, top, extra;  // extra row space (7: rows of 20)
    // In the tall case row 0 takes 590 of the 600 pixels and the rest shows a part of row 1, so
    // last is 2: without arrows a row that is cut off still counts as visible.
    int16_t flags, first, last;
  } cases[] = {
      {"fits", 10, 600, 7, 0, 0, 10},
      {"twice the screen, at the top", 60, 600, 7, vmenuItemListBOTTOM_ARROW, 0, 29},
      {"below the bottom", 20, 300, 7, vmenuItemListBOTTOM_ARROW, 0, 14},
      {"above the top", 20, 700, 7, vmenuItemListTOP_ARROW, 6, 20},
      // Rows of 590 leave no room for arrows (590 > 600 - 28): just clipped.
      {"a tall row", 3, 600, 577, 0, 0, 2},
  };
  for (const auto &c : cases) {
    FakeMenu *m = menu();
    fill(m, c.rows);
    // The layout has to come before the opening, because the clipping works on the row heights and
    // the window position set here.
    layOut(m, c.top, 3, c.extra);
    vmenuItemListOpen(&m->items);
    const vmenuItemListGeometry *g = geometry(m);
    EXPECT_EQ(g->flags, c.flags) << c.name;
    EXPECT_EQ(g->firstVisible, c.first) << c.name;
    EXPECT_EQ(g->lastVisible, c.last) << c.name;
    // What is shown lies on the screen.
    EXPECT_GE(m->window.rect.y + g->visible.y, 0) << c.name;
    // The visible rectangle is in window coordinates, so the window's own y is added before
    // comparing with the screen. In the cases that stick out this fails if only the row range, and
    // not the rectangle, was cut.
    EXPECT_LE(m->window.rect.y + g->visible.y + g->visible.height, 600) << c.name;
  }
}

// The second arrow takes room from the rows. With one arrow 29 rows fit; with both, 600 - 28 = 572
// pixels hold 28 whole ones, so bringing in one row at the bottom has to push more than one out at
// the top.
TEST_F(Lists, OneStepPastTheLastShownRowBringsTheTopArrow) {
  FakeMenu *m = menu();
  fill(m, 60);
  layOut(m, 600, 3, 7);
  vmenuItemListOpen(&m->items);
  const vmenuItemListGeometry *g = geometry(m);
  ASSERT_EQ(g->flags, vmenuItemListBOTTOM_ARROW);
  // As the end of a half-open range, last (29 here) is the index of the first hidden row; last - 1
  // is the lowest one shown.
  const int last = g->lastVisible;
  vmenuItemListSetCurrentIndex(&m->items, last - 1, 1);
  EXPECT_EQ(g->flags, vmenuItemListBOTTOM_ARROW) << "a shown row scrolls nothing";
  // From row 28 to row 29, the first hidden one. The range must grow by just that row at the
  // bottom, so lastVisible becomes 30.
  vmenuItemListStep(&m->items, 1);
  EXPECT_EQ(vmenuItemListGetCurrentIndex(&m->items), last);
  EXPECT_EQ(g->flags, vmenuItemListBOTTOM_ARROW | vmenuItemListTOP_ARROW) << "both arrows after one step";
  EXPECT_EQ(g->lastVisible, last + 1);
  EXPECT_GT(g->firstVisible, 0);
  // The highlighted row is whole inside the visible rows, under the top arrow area.
  vrect cell{};
  vmenuItemListGetItemRect(&m->items, last, &cell, nullptr);
  // A scroll that forgot the room of the arrows would leave the highlighted row partly below the
  // visible rectangle.
  EXPECT_GE(cell.y, g->visible.y);
  // Stepping on to the end gives the bottom arrow's room back.
  vmenuItemListSetCurrentIndex(&m->items, 59, 1);
  // At either end of the list just one arrow is left. The flags are compared as a whole, so an
  // arrow that stays on after its side is used up fails here.
  EXPECT_EQ(g->flags, vmenuItemListTOP_ARROW);
  EXPECT_EQ(g->lastVisible, 60);
  // And back to the start the top arrow's.
  vmenuItemListSetCurrentIndex(&m->items, 0, -1);
  EXPECT_EQ(g->flags, vmenuItemListBOTTOM_ARROW);
  EXPECT_EQ(g->firstVisible, 0);
}

// ---- automatic scrolling ---------------------------------------------------------------------------------

vevent *motionAt(FakeMenu *m, int x, int y) {
  // The caller owns the event and destroys it after the call. The position is in the window's
  // coordinates, with y counted upwards, so a smaller y is further down the menu.
  vevent *event = veventCreateMotion();
  event->window = &m->window;
  event->u.pointer.x = x;
  event->u.pointer.y = y;
  return event;
}

TEST_F(Lists, ThePointerBeyondAnArrowScrollsARowPerQuarterSecondOrAtOnceWhenFar) {
  // The distance below the visible rows picks the speed: 3 and 6 pixels still wait for the quarter
  // second, 7 scrolls through to the end. The pair 249 and 250 ms fixes the moment of the first
  // step.
  const struct {
    const char *name;
    int below;  // pixels below the visible rows
    // Milliseconds handed to the test clock one after the other. The two waits of 250 show that
    // the timer goes on after its first step without another pointer motion.
    std::vector<int> waits;
    int rowsGained;  // -1: scrolled to the end
  } cases[] = {
      {"near, 249 ms", 3, {249}, 0},
      {"near, 250 ms", 3, {250}, 1},
      {"near, twice 250 ms", 6, {250, 250}, 2},
      {"far, at once", 7, {0}, -1},
  };
  for (const auto &c : cases) {
    FakeMenu *m = menu();
    fill(m, 60);
    layOut(m, 600, 3, 7);
    vmenuItemListOpen(&m->items);
    const vmenuItemListGeometry *g = geometry(m);
    const int last = g->lastVisible;
    vevent *motion = motionAt(m, 10, g->visible.y - c.below);
    EXPECT_EQ(vmenuItemListPointerMotion(&m->items, motion), 1) << c.name;
    veventDestroy(motion);
    // Even the far case moves nothing inside the motion call itself. Its scroll runs from the
    // clock, which is why that case still needs a wait of 0.
    EXPECT_EQ(g->lastVisible, last) << c.name << ": nothing at once";
    for (int wait : c.waits) advance(wait);
    // The fast scroll runs through to row 60, where no row is hidden below and the bottom arrow
    // has to go. Its gain depends on the rows shown before, so the end is checked instead of a
    // count.
    if (c.rowsGained < 0) {
      EXPECT_EQ(g->lastVisible, 60) << c.name;
      EXPECT_FALSE(g->flags & vmenuItemListBOTTOM_ARROW) << c.name;
    } else {
      EXPECT_EQ(g->lastVisible, last + c.rowsGained) << c.name;
    }
    // The pointer back on the rows stops it.
    motion = motionAt(m, 10, g->visible.y + g->visible.height / 2);
    vmenuItemListPointerMotion(&m->items, motion);
    veventDestroy(motion);
    const int now = g->lastVisible;
    // One second would be four more steps of 250 ms if the timer were still running. In the 249 ms
    // case a step was due just 1 ms later and has to be dropped as well.
    advance(1000);
    EXPECT_EQ(g->lastVisible, now) << c.name << ": stopped";
    EXPECT_FALSE(g->flags & vmenuItemListSCROLL_BITS) << c.name;
  }
}

TEST_F(Lists, APendingScrollGoesWithTheList) {
  FakeMenu *m = menu();
  fill(m, 60);
  layOut(m, 600, 3, 7);
  vmenuItemListOpen(&m->items);
  // Two pixels below is in the slow zone, so the first step is still waiting when the menu is
  // destroyed.
  vevent *motion = motionAt(m, 10, geometry(m)->visible.y - 2);
  vmenuItemListPointerMotion(&m->items, motion);
  veventDestroy(motion);
  // The menu is destroyed by hand on the next line, so it is first taken out of the fixture's own
  // list of menus, which would otherwise still hold it.
  std::erase(menus, m);
  vwindowDestroy(&m->window);
  advance(1000);  // the sanitizers catch a step on the freed list
}

TEST_F(Lists, ThePointerHighlightsSelectableRowsOnly) {
  FakeMenu *m = menu();
  add(m, nullptr, "A");
  add(m, vmenuSeparatorItemGetClass(), "");
  add(m, nullptr, "B");
  layOut(m, 500, 3, 7);
  vmenuItemListOpen(&m->items);
  // The cases share one menu and their order matters. Row 2 is highlighted before the separator
  // and again before the outside point, so each -1 proves that a highlight was cleared and not
  // that none had been set.
  const struct {
    int row;  // -1: outside
    int current;
  } cases[] = {{0, 0}, {2, 2}, {1, -1}, {2, 2}, {-1, -1}};
  for (const auto &c : cases) {
    // Below the window's lower edge, so it lies on no row.
    int y = -5;
    if (c.row >= 0) {
      vrect cell{};
      vmenuItemListGetItemRect(&m->items, c.row, &cell, nullptr);
      y = cell.y + cell.height / 2;
    }
    vevent *motion = motionAt(m, 10, y);
    vmenuItemListPointerMotion(&m->items, motion);
    veventDestroy(motion);
    EXPECT_EQ(vmenuItemListGetCurrentIndex(&m->items), c.current) << "row " << c.row;
  }
}

// ---- stepping ---------------------------------------------------------------------------------------------

struct StepCase {
  // Start row, signed number of steps and expected row; -1 as the start means that nothing is
  // highlighted.
  int from, n, to;
};
// The looks differ when stepping back from no highlight: windows and motif land on the first
// selectable row, 1, while win95 goes to the last, 4. Wrapping is the same in all three: 4 forward
// gives 1, and 1 back gives 4.
struct LookSteps {
  const char *look;
  // In the win95 case from -1 by 2 the highlight lands on row 1, the A, and not on B, the second
  // selectable row. Steps from row 2 to 4 or back pass over the separator at 3.
  std::vector<StepCase> cases;
};

// Rows: 0 separator, 1 A, 2 B, 3 separator, 4 C.
const LookSteps kLookSteps[] = {
    {"windows", {{-1, 1, 1}, {-1, -1, 1}, {1, 1, 2}, {2, 1, 4}, {4, 1, 1}, {1, -1, 4}, {4, -1, 2}}},
    {"win95", {{-1, 1, 1}, {-1, -1, 4}, {2, 1, 4}, {4, 1, 1}, {1, -1, 4}, {-1, 2, 1}}},
    {"motif", {{-1, 1, 1}, {-1, -1, 1}, {4, 1, 1}, {1, -1, 4}}},
};

class StepsPerLook : public MenuItemTest, public ::testing::WithParamInterface<LookSteps> {
 protected:
  // The parameter chooses the look, so each entry of the table runs on a fixture of its own with
  // that look.
  const char *look() override { return GetParam().look; }
};

TEST_P(StepsPerLook, StepsWrapAndSkipSeparators) {
  FakeMenu *m = menu();
  add(m, vmenuSeparatorItemGetClass(), "");
  add(m, nullptr, "A");
  add(m, nullptr, "B");
  add(m, vmenuSeparatorItemGetClass(), "");
  add(m, nullptr, "C");
  layOut(m, 500, 3, 7);
  vmenuItemListOpen(&m->items);
  for (const StepCase &c : GetParam().cases) {
    // Each case starts from its own row and so does not depend on where the one before ended. The
    // assertion after it stops the test if the start was not taken, since the step's result would
    // then mean nothing.
    vmenuItemListSetCurrentIndex(&m->items, c.from, 1);
    ASSERT_EQ(vmenuItemListGetCurrentIndex(&m->items), c.from);
    vmenuItemListStep(&m->items, c.n);
    EXPECT_EQ(vmenuItemListGetCurrentIndex(&m->items), c.to) << "from " << c.from << " by " << c.n;
  }
}

// The look's name becomes the test's suffix. GoogleTest wants these unique and made of letters,
// digits and underscores, so a look may appear just once in the table.
INSTANTIATE_TEST_SUITE_P(Looks, StepsPerLook, ::testing::ValuesIn(kLookSteps),
                         [](const ::testing::TestParamInfo<LookSteps> &info) { return std::string(info.param.look); });

// The initial highlight: the first selectable row (Windows), none (Win95),
// the default row or the first forward from it (the others).
struct InitialCase {
  const char *look;
  // -1 leaves the list without a default. The index may also name a separator: with cua and 3 the
  // search goes forward from there and finds row 4.
  int defaultIndex;
  // The windows and win95 cases both set row 2 as the default and expect 1 and -1, which shows
  // that these looks pay no attention to it.
  int initial;
};
class InitialPerLook : public MenuItemTest, public ::testing::WithParamInterface<InitialCase> {
 protected:
  const char *look() override { return GetParam().look; }
};

TEST_P(InitialPerLook, TheLookChoosesTheFirstHighlight) {
  FakeMenu *m = menu();
  add(m, vmenuSeparatorItemGetClass(), "");
  add(m, nullptr, "A");
  add(m, nullptr, "B");
  add(m, vmenuSeparatorItemGetClass(), "");
  add(m, nullptr, "C");
  const InitialCase &c = GetParam();
  // The default is set by item and not by index, so the row is looked up first. For -1 the call is
  // left out and the list stays as it was made.
  if (c.defaultIndex >= 0) vmenuItemListSetDefault(&m->items, vmenuItemListItemAt(&m->items, c.defaultIndex));
  layOut(m, 500, 3, 7);
  vmenuItemListOpen(&m->items);
  vmenuItemListHighlightInitial(&m->items);
  EXPECT_EQ(vmenuItemListGetCurrentIndex(&m->items), c.initial);
}

INSTANTIATE_TEST_SUITE_P(Looks, InitialPerLook,
                         ::testing::Values(InitialCase{"windows", 2, 1}, InitialCase{"win95", 2, -1},
                                           InitialCase{"cua", 2, 2}, InitialCase{"cua", 3, 4}, InitialCase{"cua", -1, 1},
                                           InitialCase{"motif", 4, 4}),
                         [](const ::testing::TestParamInfo<InitialCase> &info) {
                           // The look alone would not be unique, as cua comes three times. Adding
                           // 1 keeps a minus sign out of the name: a default of -1 becomes
                           // cuaDefault0.
                           return std::string(info.param.look) + "Default" +
                                  std::to_string(info.param.defaultIndex + 1);
                         });

TEST_F(Lists, OnlyAShownEnabledCurrentRowOpensItsSubMenu) {
  FakeMenu *m = menu();
  vmenuItem *cascade = add(m, vmenuSubMenuItemGetClass(), "More");
  add(m, nullptr, "Other");
  FakeMenu *child = menu(0, 0, 50, 50);
  // The sub-menu belongs to the cascade item from the next line on, so the fixture must no longer
  // hold it as one of its own menus.
  std::erase(menus, child);
  vmenuItemSetSubMenu(cascade, asMenu(child));
  layOut(m, 500, 3, 7);
  vmenuItemListOpen(&m->items);
  vevent *press = veventCreateButtonDown();
  press->window = &m->window;
  EXPECT_EQ(vmenuItemListOpenSubMenu(&m->items, press), 0) << "nothing highlighted";
  vmenuItemListSetCurrentIndex(&m->items, 1, 1);
  EXPECT_EQ(vmenuItemListOpenSubMenu(&m->items, press), 0) << "a row without a sub-menu";
  vmenuItemListSetCurrentIndex(&m->items, 0, 1);
  // Disabled only after it was highlighted, so that the refusal is put down to the item's state
  // and not to a missing highlight.
  vmenuItemDisable(cascade);
  EXPECT_EQ(vmenuItemListOpenSubMenu(&m->items, press), 0) << "disabled";
  // Counts the three refusals together: a return value of 0 is not enough if the child was popped
  // up all the same.
  EXPECT_EQ(child->popups, 0);
  vmenuItemEnable(cascade);
  EXPECT_EQ(vmenuItemListOpenSubMenu(&m->items, press), 1);
  EXPECT_EQ(child->popups, 1);
  veventDestroy(press);
}

TEST_F(Lists, AListWithoutSelectableRowsKeepsItsHighlight) {
  FakeMenu *m = menu();
  add(m, vmenuSeparatorItemGetClass(), "");
  add(m, vmenuSeparatorItemGetClass(), "");
  // Row 0 exists but is a separator, so the highlight stays at -1. The step that follows must also
  // end, although no row can stop its search.
  vmenuItemListSetCurrentIndex(&m->items, 0, 1);
  EXPECT_EQ(vmenuItemListGetCurrentIndex(&m->items), -1);
  vmenuItemListStep(&m->items, 1);
  EXPECT_EQ(vmenuItemListGetCurrentIndex(&m->items), -1);
}

// ---- indices ------------------------------------------------------------------------------------------------

TEST_F(Lists, IndicesFollowRemovalsAndMoves) {
  // Both indices have to stay with their items and not with their positions. A removed default
  // becomes -1; a removal before an index lowers it by one, and one after it changes nothing.
  const struct {
    const char *name;
    int defaultIndex, currentIndex;
    // The move's second index is the place the row has afterwards. Moving 0 to 3 turns rows 0 1 2
    // 3 into 1 2 3 0, so a default on row 0 ends at 3 and a highlight on row 2 at 1.
    void (*change)(vmenuItemList *, std::vector<vmenuItem *> &);
    int defaultAfter, currentAfter;
  } cases[] = {
      {"the default removed", 1, 2,
       [](vmenuItemList *l, std::vector<vmenuItem *> &) { vmenuItemListRemoveAt(l, 1); },
       -1, 1},
      {"a row before removed", 2, 3, [](vmenuItemList *l, std::vector<vmenuItem *> &) { vmenuItemListRemoveAt(l, 0); },
       1, 2},
      {"a row after removed", 1, 0, [](vmenuItemList *l, std::vector<vmenuItem *> &) { vmenuItemListRemoveAt(l, 3); },
       1, 0},
      {"moved down", 0, 2, [](vmenuItemList *l, std::vector<vmenuItem *> &) { vmenuItemListMove(l, 0, 3); }, 3, 1},
      {"moved up", 1, 3, [](vmenuItemList *l, std::vector<vmenuItem *> &) { vmenuItemListMove(l, 3, 0); }, 2, 0},
  };
  for (const auto &c : cases) {
    FakeMenu *m = menu();
    std::vector<vmenuItem *> rows;
    for (int i = 0; i < 4; ++i) rows.push_back(add(m, nullptr, "Row"));
    vmenuItemListSetDefault(&m->items, rows[c.defaultIndex]);
    vmenuItemListSetCurrent(&m->items, rows[c.currentIndex]);
    std::vector<vmenuItem *> removed;
    c.change(&m->items, removed);
    EXPECT_EQ(vmenuItemListGetDefaultIndex(&m->items), c.defaultAfter) << c.name;
    EXPECT_EQ(vmenuItemListGetCurrentIndex(&m->items), c.currentAfter) << c.name;
    // A removed row is the caller's again.
    for (vmenuItem *row : rows)
      if (vmenuItemListIndexOf(&m->items, row) < 0) {
        // Removal unlinks the item but does not destroy it. The empty list pointer shows that, and
        // the item then goes to the fixture's items to be cleaned up.
        EXPECT_EQ(row->list, nullptr) << c.name;
        items.push_back(row);
      }
  }
}

TEST_F(Lists, MembersOnlyAndRowsInRange) {
  FakeMenu *m = menu();
  add(m, nullptr, "A");
  // A valid item that was put into no list, so what is refused is its missing membership and not
  // its class.
  vmenuItem *stranger = item(nullptr, "B");
  EXPECT_EQ(raised([&] { vmenuItemListSetDefault(&m->items, stranger); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vmenuItemListSetCurrent(&m->items, stranger); }), &vexArgClass);
  vrect cell{};
  // With a single row the valid index is 0, so these are the nearest values on either side of the
  // range.
  for (int index : {-1, 1})
    EXPECT_EQ(raised([&] { vmenuItemListGetItemRect(&m->items, index, &cell, nullptr); }), &vexArgRangeClass) << index;
  // Both result rectangles are optional; a call that wants neither still passes the range check
  // and raises nothing.
  EXPECT_EQ(raised([&] { vmenuItemListGetItemRect(&m->items, 0, nullptr, nullptr); }), nullptr);
  vwindow *w = vwindowCreate();
  // Goes through the general object list and not the item list's own functions, so the class check
  // has to hold on that way in too. The refused window remains the test's to destroy.
  EXPECT_EQ(raised([&] { vobjectListAppend(&m->items.list, &w->object); }), &vexArgClass);
  vwindowDestroy(w);
  EXPECT_EQ(vmenuItemListCount(&m->items), 1);
}

TEST_F(Lists, SettingTheDefaultAnnouncesItToTheMenuOnce) {
  FakeMenu *m = menu();
  vmenuItem *a = add(m, nullptr, "A");
  Log::clear();
  vmenuItemListSetDefault(&m->items, a);
  // The same item again changes nothing and must not be announced a second time; the count below
  // is taken over both calls.
  vmenuItemListSetDefault(&m->items, a);
  EXPECT_EQ(std::count(Log::heard().begin(), Log::heard().end(), "Default"), 1);
  EXPECT_EQ(vmenuItemListGetDefaultItem(&m->items), a);
  vmenuItemListSetDefault(&m->items, nullptr);
  EXPECT_EQ(vmenuItemListGetDefaultIndex(&m->items), -1);
}

// ---- the stored form --------------------------------------------------------------------------------------

TEST_F(Lists, TheStoredFormKeepsTheDefaultAndRefusesWhatIsNoItem) {
  wintest::Scratch file;
  FakeMenu *m = menu();
  add(m, nullptr, "A");
  vmenuItem *b = add(m, vmenuToggleItemGetClass(), "B");
  vmenuItemListSetDefault(&m->items, b);
  vresource stored = file.dict("list");
  vobjectStore(vmenuItemListObject(&m->items), stored);
  EXPECT_EQ(vresourceGetInteger(stored, N("Default")), 1);

  // The list is loaded into memory that the test provides, hence the alignment. It is ended with
  // the in-place destroy, which leaves the memory to be used again by the loads further down.
  alignas(vmenuItemList) unsigned char memory[sizeof(vmenuItemList)];
  vmenuItemList *back = vmenuItemListLoad(memory, stored);
  ASSERT_EQ(vmenuItemListCount(back), 2);
  EXPECT_EQ(vmenuItemListGetDefaultIndex(back), 1);
  // The highlight is not part of the stored form: a loaded list starts without one, whereas its
  // default comes back.
  EXPECT_EQ(vmenuItemListGetCurrentIndex(back), -1);
  EXPECT_EQ(vmenuItemClassOf(vmenuItemListItemAt(back, 1)), vmenuToggleItemGetClass());
  // The back pointer must name the loaded list and not the one that was stored.
  EXPECT_EQ(vmenuItemListItemAt(back, 0)->list, back);
  vmenuItemListDestroyInPlace(back);

  // No default: the tag goes.
  vmenuItemListSetDefault(&m->items, nullptr);
  // Writes over the resource that still has Default set to 1, so leaving the tag out is not
  // enough; the store has to remove it.
  vobjectStore(vmenuItemListObject(&m->items), stored);
  vresource found;
  EXPECT_FALSE(vresourceTestGet(stored, N("Default"), &found));

  // The stored list has two items, so 2 is the first index past the end. -1 stands for no default,
  // which makes -2 the first value below the range.
  const struct {
    const char *name;
    void (*spoil)(vresource);
    const vexClass *raised;
  } cases[] = {
      {"a default past the end", [](vresource r) { vresourceSetInteger(r, N("Default"), 2); }, &vexArgRangeClass},
      {"a default below -1", [](vresource r) { vresourceSetInteger(r, N("Default"), -2); }, &vexArgRangeClass},
      {"a window among the items",
       [](vresource r) {
         // Puts the window in the place of item 0, so the array keeps its length and only the
         // class of the element is wrong.
         vresource objects = vresourceGet(r, N("Objects"));
         vwindow *w = vwindowCreate();
         vresourceRemoveArrayElement(objects, 0);
         vobjectStore(&w->object, vresourceCreateArrayElement(objects, 0, vresDICTIONARY));
         vwindowDestroy(w);
       },
       &vexArgClass},
  };
  for (const auto &c : cases) {
    vresource spoilt = file.dict(c.name);
    vobjectStore(vmenuItemListObject(&m->items), spoilt);
    c.spoil(spoilt);
    // The sanitizers catch what a refused load would leave behind.
    EXPECT_EQ(raised([&] { vmenuItemListLoad(memory, spoilt); }), c.raised) << c.name;
  }
}

// ---- layout -------------------------------------------------------------------------------------------------

struct MarkCase {
  const char *look;
  bool subMenu;
  bool accelerator;
  // Pixels added to the widest title. The gap is a minimum and not an addition: windows with both
  // a sub-menu and an accelerator expects 15, not 7 + 15 = 22.
  int mark;
};
class MarksPerLook : public MenuItemTest, public ::testing::WithParamInterface<MarkCase> {
 protected:
  const char *look() override { return GetParam().look; }
};

// The title column takes the look's sub-menu mark and, when an item shows
// an accelerator, at least a gap of 15 before the accelerators' column (in
// the Windows looks the key's text once ran into the longest title).
TEST_P(MarksPerLook, TheTitleColumnAddsTheSubMenuMarkAndTheAcceleratorGap) {
  const MarkCase &c = GetParam();
  FakeMenu *m = menu();
  add(m, nullptr, "Open");
  vmenuItem *longest = add(m, c.subMenu ? vmenuSubMenuItemGetClass() : vmenuItemGetClass(), "Open more");
  // Set on the longest title, the row where too narrow a column would make the two texts meet.
  if (c.accelerator) vmenuItemSetAccelerator(longest, 0x4F0002);
  layOut(m, 500, 3, 7);
  const vmenuItemListGeometry *g = geometry(m);
  vmenuItemSize s{};
  vmenuItemGetSize(longest, &s);
  EXPECT_EQ(g->titleColumn, s.titleWidth + c.mark);
  // The rows start 2 pixels inside the window, and titleX is measured from the window's edge,
  // hence the - 2. The height is two rows of ascent + 10, where 10 is the 3 below the baseline and
  // the 7 extra: 2 * 20 = 40.
  EXPECT_EQ(g->full, R(2, 2, g->titleX - 2 + g->titleColumn + s.right, 2 * (s.ascent + 10)));
  EXPECT_EQ(g->rowHeights[0], s.ascent + 10);
  vrect cell{}, label{};
  vmenuItemListGetItemRect(&m->items, 0, &cell, &label);
  // With y counted upwards the last item lies at the bottom, at y 2, and item 0 above it at 2 + 20
  // = 22. Its baseline is then at 25.
  EXPECT_EQ(cell, R(2, 2 + kRow, g->full.width, kRow)) << "the first item is the top row";
  EXPECT_EQ(label.y, cell.y + 3) << "the baseline";
}

INSTANTIATE_TEST_SUITE_P(Looks, MarksPerLook,
                         ::testing::Values(MarkCase{"windows", true, false, 7}, MarkCase{"windows", false, true, 15},
                                           MarkCase{"windows", true, true, 15}, MarkCase{"win95", true, false, 8},
                                           MarkCase{"win95", false, false, 0}, MarkCase{"win95", false, true, 15},
                                           MarkCase{"cua", false, true, 15}, MarkCase{"motif", false, false, 0},
                                           MarkCase{"motif", false, true, 15}),
                         [](const ::testing::TestParamInfo<MarkCase> &info) {
                           // The look and the two flags together tell the cases apart; windows
                           // with both becomes windowsSubMenuAccelerator.
                           return std::string(info.param.look) + (info.param.subMenu ? "SubMenu" : "") +
                                  (info.param.accelerator ? "Accelerator" : "");
                         });

// ---- the native menu ----------------------------------------------------------------------------------------

class NativeMirror : public MenuItemTest {
 protected:
  const char *look() override { return "win95"; }
};

TEST_F(NativeMirror, EveryChangeReachesTheNativeMenu) {
  vmenuNativeSetHooks(&recordingNativeHooks());
  FakeMenu *m = menu();
  m->native = true;
  vmenuItem *a = add(m, nullptr, "A");
  vmenuItem *t = add(m, vmenuToggleItemGetClass(), "T");
  // The cases run in order on one menu, and each builds on the one before. The rows go from A, T
  // to A, T, C; the move makes them T, C, A2; so the replacement at 0 takes out T and the last
  // removal D.
  const struct {
    const char *name;
    std::function<void()> change;
    std::vector<std::string> log;
  } cases[] = {
      {"append", [&] { add(m, nullptr, "C"); }, {"insert C -1"}},
      {"disable", [&] { vmenuItemDisable(a); }, {"changed A 10", "enable A 0"}},
      {"toggle", [&] { vmenuItemSetToggle(t, 1); }, {"changed T 12", "check T 1"}},
      {"title", [&] { vmenuItemSetTitle(a, vscribeLiteral("A2")); }, {"changed A2 1"}},
      {"default", [&] { vmenuItemListSetDefault(&m->items, t); }, {"default T"}},
      {"move", [&] { vmenuItemListMove(&m->items, 0, 2); }, {"move 0 2"}},
      {"replace",
       [&] {
         vmenuItem *d = item(nullptr, "D");
         // The list takes over the new item, so the fixture lets go of it. The old one goes the
         // other way: setting a row does not destroy what was there.
         std::erase(items, d);
         vmenuItem *old = vmenuItemListItemAt(&m->items, 0);
         vmenuItemListSetAt(&m->items, 0, d);
         items.push_back(old);
       },
       {"remove T", "insert D 0"}},
      {"remove",
       [&] {
         vmenuItem *old = vmenuItemListItemAt(&m->items, 0);
         vmenuItemListRemoveAt(&m->items, 0);
         items.push_back(old);
       },
       {"remove D"}},
  };
  for (const auto &c : cases) {
    // Cleared before each change, so that the comparison covers the whole traffic of that one
    // change, in order, and an extra call fails as well.
    Log::native().clear();
    c.change();
    EXPECT_EQ(Log::native(), c.log) << c.name;
  }
  // Not shown natively: nothing reaches the table.
  m->native = false;
  Log::native().clear();
  // Both kinds of change are tried with the flag off, one to an item already in the list and one
  // to the list itself.
  vmenuItemEnable(a);
  add(m, nullptr, "E");
  EXPECT_TRUE(Log::native().empty());
}

TEST_F(NativeMirror, TheSystemFontRewritesOnlyTheEntriesTheToolkitDraws) {
  FakeMenu *m = menu();
  m->native = true;
  vmenuItem *drawn = add(m, nullptr, "Drawn");
  vmenuItem *system = add(m, nullptr, "System");
  // Until a native layer is there, the toolkit draws every entry.
  EXPECT_EQ(vmenuItemIsNativelyDrawn(drawn), 0);
  vmenuNativeSetHooks(&recordingNativeHooks());
  vmenuItemSetNativeDrawn(system, 1);
  // Drops whatever the lines above have logged, so that only the notification's effect is
  // compared.
  Log::native().clear();
  vdict *notification = vdictCreate(vnameHash);
  // The change of font is sent down the list as a notification. System, which is natively drawn,
  // must not show up in the log; Drawn is written again.
  vobjectPropagateNotify(vmenuItemListObject(&m->items), N("SystemFont"), notification);
  vdictDestroy(notification);
  EXPECT_EQ(Log::native(), (std::vector<std::string>{"insert Drawn -2"}));
  // A column break that changes rewrites the entry in its place; one that
  // does not, nothing.
  Log::native().clear();
  vmenuItemSetColumnBreak(system, 1);
  vmenuItemSetColumnBreak(system, 1);
  EXPECT_EQ(Log::native(), (std::vector<std::string>{"insert System -2"}));
  m->native = false;
}

TEST_F(NativeMirror, CopyingIntoANativeMenuRebuildsItsNativeSide) {
  vmenuNativeSetHooks(&recordingNativeHooks());
  FakeMenu *source = menu();
  add(source, nullptr, "A");
  FakeMenu *target = menu();
  add(target, nullptr, "B");
  target->native = true;
  Log::native().clear();
  vobjectCopy(vmenuItemListObject(&source->items), vmenuItemListObject(&target->items));
  // The log is compared as a whole and holds no insert for A: the native side is rebuilt by these
  // calls and not row by row.
  EXPECT_EQ(Log::native(), (std::vector<std::string>{"save", "destroy 1", "restore"}));
  ASSERT_EQ(vmenuItemListCount(&target->items), 1);
  EXPECT_STREQ(vmenuItemListItemAt(&target->items, 0)->title, "A");
  // The copy is an item of its own that belongs to the target's list; a shared item would still
  // point to the source.
  EXPECT_EQ(vmenuItemListItemAt(&target->items, 0)->list, &target->items);
  target->native = false;
}

TEST_F(NativeMirror, ANativeMenuTallerThanTheScreenBreaksIntoColumns) {
  vmenuNativeSetHooks(&recordingNativeHooks());
  FakeMenu *m = menu();
  m->native = true;
  fill(m, 70);
  layOut(m, 600, 3, 7);  // 70 rows of 20: a column holds 30
  std::vector<int> breaks;
  for (int i = 0; i < 70; ++i)
    if (vmenuItemListItemAt(&m->items, i)->flags & vmenuItemCOLUMN_BREAK) breaks.push_back(i);
  // 600 / 20 = 30 rows fill a column, so the second starts at row 30 and the third, with the last
  // ten rows, at 60.
  EXPECT_EQ(breaks, (std::vector<int>{30, 60}));
  // Fewer rows: the breaks go again.
  for (int i = 0; i < 50; ++i) {
    // Taking rows from the front moves the old row 60 to index 10, still with its break from the
    // first layout. The 20 rows left need 400 pixels and fit in one column, so the next layout has
    // to clear that break.
    vmenuItem *row = vmenuItemListItemAt(&m->items, 0);
    vmenuItemListRemoveAt(&m->items, 0);
    items.push_back(row);
  }
  layOut(m, 600, 3, 7);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(vmenuItemListItemAt(&m->items, i)->flags & vmenuItemCOLUMN_BREAK) << i;
  m->native = false;
}

}  // namespace
}  // namespace menuitemtest

namespace menuitemtest {
namespace {

// Drawing every kind of row in every look, highlighted, by default, disabled
// and under both arrows, on the null device: each row's drawing state is
// given back (the sanitizers watch the rest).
class DrawingPerLook : public MenuItemTest, public ::testing::WithParamInterface<const char *> {
 protected:
  const char *look() override { return GetParam(); }
};

TEST_P(DrawingPerLook, EveryKindDrawsAndGivesTheStateBack) {
  FakeMenu *m = menu();
  vmenuItem *plain = add(m, nullptr, "Open");
  vmenuItemSetMnemonic(plain, 'O');
  vmenuItemSetAccelerator(plain, 0x4F0002);
  add(m, vmenuSeparatorItemGetClass(), "");
  vmenuItem *toggle = add(m, vmenuToggleItemGetClass(), "Toggle");
  vmenuItemSetToggle(toggle, 1);
  vmenuItem *exclusive = add(m, vmenuToggleItemGetClass(), "Exclusive");
  vmenuItemSetExclusive(exclusive, 1);
  vmenuItemSetToggle(exclusive, 1);
  add(m, vmenuPushPinItemGetClass(), "");
  add(m, vmenuSubMenuItemGetClass(), "More");
  vmenuItem *disabled = add(m, nullptr, "Disabled");
  vmenuItemDisable(disabled);
  fill(m, 40);
  vmenuItemListSetDefault(&m->items, plain);
  layOut(m, 600, 3, 7);
  vmenuItemListOpen(&m->items);
  // Seven rows of the various kinds and 40 plain ones make 47. Row 45 is the last but one, so a
  // row is still hidden below it and the bottom arrow stays on with the top one.
  vmenuItemListSetCurrentIndex(&m->items, 45, 1);  // scrolled: both arrows
  const vmenuItemListGeometry *g = vmenuItemListGetLayout(&m->items);
  ASSERT_EQ(g->flags & (vmenuItemListTOP_ARROW | vmenuItemListBOTTOM_ARROW),
            vmenuItemListTOP_ARROW | vmenuItemListBOTTOM_ARROW);
  vdrawUseNullDevice();
  // Two things are kept to compare: the state's address shows whether saves and restores balance,
  // and its foreground whether a row changed the colour without putting it back.
  vdrawGState *before = vdrawCurrentState;
  vcolorShared *foreground = before->foreground;
  vmenuItemListDraw(&m->items);
  // Draws the list a second time with its upper rows in view, so that the special kinds at indices
  // 0 to 6, scrolled out before, are drawn too.
  vmenuItemListSetCurrentIndex(&m->items, 0, -1);  // back to the top
  vmenuItemListDraw(&m->items);
  // The first seven rows are one of each sort added above: plain, separator, toggle, exclusive,
  // push pin, sub-menu and disabled. Each goes through the three single-row drawing calls as well.
  for (int i = 0; i < 7; ++i) {
    vrect cell{}, label{};
    vmenuItemListGetItemRect(&m->items, i, &cell, &label);
    vmenuItem *row = vmenuItemListItemAt(&m->items, i);
    vmenuItemDrawHilited(row, &cell, &label);
    vmenuItemDrawUnhilited(row, &cell, &label);
    vmenuItemDrawButton(row, &cell, &label);
  }
  EXPECT_EQ(vdrawCurrentState, before);
  EXPECT_EQ(vdrawCurrentState->foreground, foreground);
  // Disabled menus draw their rows disabled.
  m->enabled = false;
  // The item itself is still enabled; being drawn enabled depends on its menu too.
  EXPECT_FALSE(vmenuItemIsDrawnEnabled(plain));
  vmenuItemListDraw(&m->items);
  EXPECT_EQ(vdrawCurrentState, before);
  m->enabled = true;
}

INSTANTIATE_TEST_SUITE_P(Looks, DrawingPerLook,
                         ::testing::Values("none", "windows", "windows3d", "win95", "motif", "openlook", "cua"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // The look names hold just letters and digits and differ from each
                           // other, so they serve as test names as they are.
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace menuitemtest
