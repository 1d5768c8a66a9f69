// The list's life with its items: the current confirm item as the focus
// moves, the default emphasis following it, and what the list asks of its
// spring solution (through a recording table of spring operations), and
// the spring solver the list arranges with when no table is installed.
#include <algorithm>
#include <string>
#include <vector>

#include "dialog/layout/vspring.h"
#include "dialog/tests/item/item_test.h"

namespace {

using namespace itemtest;

int takesConfirm(vdialogItem *) { return 1; }
vclass *buttonLike() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vdialogItemGetClass, 0, 0, "lifetestButtonLike",
                         vclassSlot(vdialogItemSLOT_TAKES_CONFIRM, takesConfirm));
}

class ListLife : public ItemTest {};

TEST_F(ListLife, TheCurrentConfirmItemFollowsTheFocusAndCarriesTheDefaultEmphasis) {
  vdialogItemList *l = list();
  vdialogItem *button = item(buttonLike());
  vdialogItem *plain = item();
  vdialogItem *confirm = item();
  for (vdialogItem *i : {button, plain, confirm}) {
    i->flags |= vdialogItemFOCUSABLE;
    adopt(l, i);
  }
  vdialogItemListSetConfirm(l, confirm);
  vdialogItemListShowDefault(l);
  EXPECT_TRUE(confirm->flags & vdialogItemDEFAULT);
  vdialogItemListSetFocusItem(l, button);
  // Not focused yet: the confirm item stays current.
  EXPECT_EQ(vdialogItemListGetCurrentConfirm(l), confirm);
  Recording::heard().clear();
  vdialogItemListFocus(l);
  EXPECT_TRUE(button->flags & vdialogItemFOCUSED);
  EXPECT_EQ(vdialogItemListGetCurrentConfirm(l), button);
  EXPECT_TRUE(button->flags & vdialogItemDEFAULT);
  EXPECT_FALSE(confirm->flags & vdialogItemDEFAULT);
  EXPECT_EQ(std::count(Recording::heard().begin(), Recording::heard().end(), "CurrentConfirm"), 1);
  // The focus on an item that does not take Confirm gives it back.
  vdialogItemListSetFocusItem(l, plain);
  EXPECT_FALSE(button->flags & vdialogItemFOCUSED);
  EXPECT_TRUE(plain->flags & vdialogItemFOCUSED);
  EXPECT_EQ(vdialogItemListGetCurrentConfirm(l), confirm);
  EXPECT_TRUE(confirm->flags & vdialogItemDEFAULT);
  EXPECT_FALSE(button->flags & vdialogItemDEFAULT);
  // Replacing the current confirm item takes its emphasis with it.
  vdialogItem *fresh = vdialogItemCreateOfClass(vdialogItemGetClass());
  vdialogItemListSetAt(l, 2, fresh);
  items.push_back(confirm);
  EXPECT_FALSE(confirm->flags & vdialogItemDEFAULT);
  EXPECT_FALSE(vdialogItemIsOpen(confirm));
  EXPECT_TRUE(vdialogItemIsOpen(fresh));
  vdialogItemListUnfocus(l);
  EXPECT_FALSE(plain->flags & vdialogItemFOCUSED);
  EXPECT_EQ(l->flags & vdialogItemListMOVE_BITS, 0);
  vdialogItemListHideDefault(l);
  EXPECT_FALSE(fresh->flags & vdialogItemDEFAULT);
  // Removing an item takes it out of the list's life: unfocused, closed.
  vdialogItemListFocus(l);
  vdialogItemListActivate(l);
  vdialogItemListRemoveAt(l, 1);
  items.push_back(plain);
  EXPECT_EQ(plain->flags & (vdialogItemFOCUSED | vdialogItemOPEN | vdialogItemACTIVE), 0);
  EXPECT_EQ(l->focus, -1);
  // A copy of the list is another list of copies, closed and unowned.
  vdialogItemList *copy = reinterpret_cast<vdialogItemList *>(vobjectClone(vdialogItemListObject(l)));
  lists.push_back(copy);
  EXPECT_EQ(vdialogItemListCount(copy), 2);
  EXPECT_EQ(copy->confirm, l->confirm);
  EXPECT_EQ(copy->owner, nullptr);
  EXPECT_EQ(vdialogItemListItemAt(copy, 0)->list, copy);
  EXPECT_FALSE(vdialogItemIsOpen(vdialogItemListItemAt(copy, 0)));
}

// ---- the spring solution, through a recording table -------------------------------------------

struct FakeSolution {
  int items;
  int stale = 0;
  bool *destroyed;
};
std::vector<std::string> &springCalls() {
  static std::vector<std::string> log;
  return log;
}
FakeSolution *fake(vspringSolution *s) { return reinterpret_cast<FakeSolution *>(s); }
const vdialogItemListSpringOps kRecordingSprings = {
    [](vspringSolution *s) {
      *fake(s)->destroyed = true;
      delete fake(s);
    },
    [](vspringSolution *s) { return reinterpret_cast<vspringSolution *>(new FakeSolution(*fake(s))); },
    [](vresource) -> vspringSolution * { return nullptr; },
    [](vspringSolution *, vresource) {},
    [](vspringSolution *s) { return fake(s)->items; },
    [](vspringSolution *s, int flags) { fake(s)->stale |= flags; },
    [](vdialogItemList *, vspringSolution *, const vrect *r) {
      springCalls().push_back("arrange " + std::to_string(r->width) + "x" + std::to_string(r->height));
    },
    [](vdialogItemList *, vspringSolution *, int *w, int *h) {
      *w = 40;
      *h = 30;
    },
};

class Springs : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    vdialogItemListSetSpringOps(&kRecordingSprings);
    springCalls().clear();
  }
  void TearDown() override {
    ItemTest::TearDown();
    vdialogItemListSetSpringOps(nullptr);
  }
  vspringSolution *solution(int items, bool *destroyed) {
    *destroyed = false;
    return reinterpret_cast<vspringSolution *>(new FakeSolution{items, 0, destroyed});
  }
};

TEST_F(Springs, TheListDropsMarksAndUsesItsSolution) {
  vdialogItemList *l = list();
  for (int n = 0; n < 4; ++n) adopt(l, item(vdialogLabelItemGetClass()));
  bool destroyed = false;
  vdialogItemListSetSolution(l, solution(2, &destroyed));
  int w = 0, h = 0;
  vdialogItemListDetermineSize(l, &w, &h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  vrect r = R(0, 0, 300, 200);
  vdialogItemListArrange(l, &r);
  EXPECT_EQ(springCalls(), (std::vector<std::string>{"arrange 300x200"}));
  // A size change of an item marks the solution for measuring again.
  Recording::heard().clear();
  vdialogItemSetTitle(vdialogItemListItemAt(l, 0), vscribeLiteral("longer"));
  EXPECT_EQ(fake(l->solution)->stale, 0x18);
  EXPECT_EQ(std::count(Recording::heard().begin(), Recording::heard().end(), "Solution"), 1);
  // Replacing marks everything stale.
  vdialogItem *old = vdialogItemListItemAt(l, 3);
  vdialogItemListSetAt(l, 3, vdialogItemCreateOfClass(vdialogItemGetClass()));
  items.push_back(old);
  EXPECT_EQ(fake(l->solution)->stale, 0x1E);
  // Removing or moving items it does not cover keeps it; covered ones drop it.
  vdialogItem *last = vdialogItemListItemAt(l, 3);
  vdialogItemListRemoveAt(l, 3);
  items.push_back(last);
  vdialogItemListMove(l, 2, 2);
  EXPECT_FALSE(destroyed);
  EXPECT_NE(l->solution, nullptr);
  vdialogItemListMove(l, 2, 1);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(l->solution, nullptr);
  // Without a solution: size 0, 0 and nothing arranged.
  springCalls().clear();
  vdialogItemListDetermineSize(l, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  vdialogItemListArrange(l, &r);
  EXPECT_TRUE(springCalls().empty());
  // A new solution replaces and destroys the old one; the list destroys its own.
  bool first = false, second = false;
  vdialogItemListSetSolution(l, solution(1, &first));
  vdialogItemListSetSolution(l, solution(1, &second));
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  vdialogItem *front = vdialogItemListItemAt(l, 0);
  vdialogItemListRemoveAt(l, 0);
  items.push_back(front);
  EXPECT_TRUE(second);
}

TEST_F(Springs, TheArrangerAsksItemsAndKeepsUnchangedRectangles) {
  vdialogItemList *l = list();
  vdialogItem *a = item(vdialogLineItemGetClass(), R(0, 0, 50, 2));
  vdialogItem *b = item(nullptr, R(0, 10, 50, 20));
  adopt(l, a);
  adopt(l, b);
  EXPECT_EQ(vdialogItemListArrangerItem(l, 1), b);
  EXPECT_EQ(vdialogItemListArrangerItem(l, 2), nullptr);
  int w = -1, h = -1;
  vdialogItemListArrangerMinSize(l, a, &w, &h);
  int lineWidth = vdialogItemDetermineLineWidth(a);
  EXPECT_EQ(w, lineWidth);
  // Spacing: the larger of each side's, a missing item counting as the
  // smallest integer; a plain item's is 5.
  EXPECT_EQ(vdialogItemListArrangerSpacing(l, a, b, 1), 5);
  EXPECT_EQ(vdialogItemListArrangerSpacing(l, nullptr, b, 6), 5);
  Recording::damage().clear();
  vrect same = b->rect;
  vdialogItemListArrangerSetRect(l, b, &same);
  EXPECT_TRUE(Recording::damage().empty());
  vrect moved = R(0, 12, 50, 20);
  vdialogItemListArrangerSetRect(l, b, &moved);
  EXPECT_FALSE(Recording::damage().empty());
}

// ---- the spring solver itself ---------------------------------------------------------------------

// Container left, a spring gap, item 0 (20 wide), a spring gap, item 1 (20
// wide), a spring gap, container right: made for `itemCount` items.
vspringSolution *twoItemRow(int itemCount) {
  const vspringStepValues steps[] = {
      {-1, 2, vspringSPRING},         {0, 20, 0}, {0, 2, vspringMINUS | vspringSPRING},
      {1, 20, 0},                     {1, 2, vspringMINUS | vspringSPRING},
      {-1, 0, vspringMINUS | vspringCHAIN_END},
  };
  vspringSolution *solution = vspringSolutionCreate();
  vspringSolutionSetSteps(solution, itemCount, 6, steps);
  return solution;
}

TEST_F(ListLife, TheListArrangesAndSizesThroughTheSolverAndNotPastItsItems) {
  struct Case {
    int itemsInList;  // the solution is made for 2
    int width;        // determined
    int16_t within;   // arranged in that many pixels
    int x0, x1;
  } cases[] = {
      {2, 46, 56, 5, 30},  // 10 spare pixels: gaps of 3, 3 and 4 more
      {2, 46, 57, 5, 31},  // 11 spare: 3, 4 and 4, the second gap's extra pixel moving item 1
      {3, 46, 56, 5, 30},  // an item past the solution's is left alone
      {1, 0, 56, 10, 10},  // fewer items than the solution's: nothing arranged, size 0, 0
  };
  for (const Case &c : cases) {
    vdialogItemList *l = list();
    for (int n = 0; n < c.itemsInList; ++n) adopt(l, item(nullptr, R(10, 7, 9, 9)));
    vdialogItemListSetSolution(l, twoItemRow(2));
    int w = -1, h = -1;
    vdialogItemListDetermineSize(l, &w, &h);
    EXPECT_EQ(w, c.width) << c.itemsInList << " items";
    if (c.width == 0) {
      EXPECT_EQ(h, 0);
    }
    vrect r = R(0, 0, c.within, 40);
    vdialogItemListArrange(l, &r);
    EXPECT_EQ(vdialogItemListItemAt(l, 0)->rect.x, c.x0) << c.itemsInList << " items";
    EXPECT_EQ(vdialogItemListItemAt(l, 0)->rect.y, 7);
    if (c.itemsInList > 1) {
      EXPECT_EQ(vdialogItemListItemAt(l, 1)->rect.x, c.x1);
    }
    if (c.itemsInList > 2) {
      EXPECT_EQ(vdialogItemListItemAt(l, 2)->rect.x, 10);
    }
    if (c.width) {
      EXPECT_EQ(vdialogItemListItemAt(l, 0)->rect.width, 20);
    }
  }
  // The solver reached the items through the list's arranger class, which
  // is found by its name.
  vclass *arranger = vclassFindByName(vscribeLiteral("vdialogItemListArrangerClass"));
  ASSERT_NE(arranger, nullptr);
  EXPECT_EQ(vclassGetSuperclass(arranger), vspringArrangerGetClass());
}

}  // namespace
