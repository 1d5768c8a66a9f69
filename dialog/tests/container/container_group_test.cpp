// Groups: clicks on the toggles of an exclusive group keep exactly one at
// 1, only controls join an exclusive group, items act through their group,
// a group without a solution lays its items out as a grid, and its natural
// height is that of its items stacked in a column.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog/tests/container/container_test.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

using namespace containertest;

class ExclusiveGroup : public ContainerLooks {};

TEST_P(ExclusiveGroup, ClickingAToggleSetsItAndClearsTheOthers) {
  vdialog *d = dialog(260, 120);
  vcontainer *g = container(d, R(10, 10, 240, 60), vcontainerExclusiveGroupGetClass());
  vcontrol *toggles[3];
  const char *titles[3] = {"One", "Two", "Three"};
  for (int i = 0; i < 3; ++i) toggles[i] = toggle(g, titles[i], R(10 + 75 * i, 20, 70, 20), true);
  vcontrolSetValue(toggles[0], 1);
  vcontainerSetSelection(g, vcontrolItem(toggles[0]));
  open(d);
  // Each click, the clicked toggle alone is 1; clicking the selected one
  // again keeps it.
  const struct {
    int clicked;
    int32_t values[3];
  } steps[] = {{1, {0, 1, 0}}, {2, {0, 0, 1}}, {2, {0, 0, 1}}, {0, {1, 0, 0}}};
  for (const auto &step : steps) {
    clickItem(d, vcontrolItem(toggles[step.clicked]));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(vcontrolGetValue(toggles[i]), step.values[i]) << "after clicking " << titles[step.clicked] << ", "
                                                               << titles[i];
    EXPECT_EQ(vcontainerGetSelection(g), vcontrolItem(toggles[step.clicked]));
    expectFreshDrawing(d);
  }
}

TEST_P(ExclusiveGroup, TheArrowsMoveTheFocusAndInTheWindowsLooksTheSelection) {
  vdialog *d = dialog(260, 120);
  vdialogItem *before = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  vdialogItemSetTitle(before, vscribeLiteral("Before"));
  vrect at = R(10, 90, 60, 20);
  vdialogItemSetRect(before, &at);
  vdialogItemSetFocusable(before, 1);
  vdialogAddItem(d, before);
  vcontainer *g = container(d, R(10, 10, 240, 60), vcontainerExclusiveGroupGetClass());
  vcontrol *toggles[3];
  for (int i = 0; i < 3; ++i) toggles[i] = toggle(g, i ? "Other" : "First", R(10 + 75 * i, 20, 70, 20), true);
  vcontainerSetSelection(g, vcontrolItem(toggles[2]));
  open(d);
  vdialogSetFocus(d, before);
  settle();
  stroke(VK_TAB);
  ASSERT_EQ(vdialogGetFocus(d), vcontainerItem(g));
  // The Windows, CUA and Win95 looks focus the selection and select what
  // the arrows focus; the others focus the first item, and the arrows
  // move the focus only.
  bool windowsLike = kind() == vlafWINDOWS || kind() == vlafCUA || kind() == vlafWIN95;
  EXPECT_EQ(vcontainerGetFocus(g), vcontrolItem(toggles[windowsLike ? 2 : 0]));
  stroke(VK_RIGHT);
  vcontrol *moved = toggles[windowsLike ? 0 : 1];
  EXPECT_EQ(vcontainerGetFocus(g), vcontrolItem(moved));
  EXPECT_TRUE(vdialogItemIsFocused(vcontrolItem(moved)));
  vcontrol *selected = windowsLike ? moved : toggles[2];
  EXPECT_EQ(vcontainerGetSelection(g), vcontrolItem(selected));
  for (vcontrol *t : toggles) EXPECT_EQ(vcontrolGetValue(t), t == selected ? 1 : 0);
  stroke(VK_LEFT);
  EXPECT_EQ(vcontainerGetFocus(g), vcontrolItem(toggles[windowsLike ? 2 : 0]));
  EXPECT_EQ(vcontrolGetValue(toggles[2]), 1);
}

INSTANTIATE_TEST_SUITE_P(Looks, ExclusiveGroup, ::testing::ValuesIn(dialogtest::kLooks), lookName);

class Group : public ContainerTest {};

TEST_F(Group, OnlyControlsJoinAnExclusiveGroupAndJoinAtZero) {
  vcontainer *g = vcontainerExclusiveGroupCreate();
  vdialogItem *label = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  auto got = raisedWithMessage([&] { vcontainerAddItem(g, label); });
  EXPECT_EQ(got.first, &vexArgClass);
  EXPECT_EQ(got.second, "must add controls to exclusive groups");
  EXPECT_EQ(vcontainerCount(g), 0);
  EXPECT_EQ(vdialogItemGetItemList(label), nullptr);
  vdialogItemDestroy(label);
  vcontrol *t = vcontrolToggleCreate();
  vcontrolSetValue(t, 1);
  vcontainerAddItem(g, vcontrolItem(t));
  EXPECT_EQ(vcontainerCount(g), 1);
  EXPECT_EQ(vcontrolGetValue(t), 0);
  vcontainerDestroy(g);
}

std::vector<std::string> &acted() {
  static std::vector<std::string> log;
  return log;
}

TEST_F(Group, AnItemsActionSelectsItAndRunsTheGroupsAction) {
  acted().clear();
  vcontainer *g = vcontainerGroupCreate();
  vdialogItemSetNotify(vcontainerItem(g), [](vdialogItem *group, vevent *) {
    vdialogItem *selected = vcontainerGetSelection(reinterpret_cast<vcontainer *>(group));
    acted().push_back(selected ? selected->title : "none");
  });
  vdialogItem *items[2];
  for (int i = 0; i < 2; ++i) {
    items[i] = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
    vdialogItemSetTitle(items[i], vscribeLiteral(i ? "b" : "a"));
    vcontainerAddItem(g, items[i]);
  }
  vdialogItemNotify(items[1], nullptr);
  vdialogItemNotify(items[0], nullptr);
  EXPECT_EQ(acted(), (std::vector<std::string>{"b", "a"}));
  // Only an item of the group can be its selection.
  vdialogItem *stranger = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  EXPECT_EQ(raised([&] { vcontainerSetSelection(g, stranger); }), &vexArgClass);
  EXPECT_EQ(vcontainerGetSelection(g), items[0]);
  vdialogItemDestroy(stranger);
  // A removed item acts on its own again, and a removed selection is
  // forgotten.
  vcontainerRemoveItem(g, items[0]);
  EXPECT_EQ(vcontainerGetSelection(g), nullptr);
  vdialogItemNotify(items[0], nullptr);
  EXPECT_EQ(acted().size(), 2u);
  vdialogItemDestroy(items[0]);
  vcontainerDestroy(g);
}

// An item of a fixed natural size.
vclass *fixedClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vdialogItemGetClass, 0, 0, "containertestFixed",
                         vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, [](vdialogItem *, int *w, int *h) {
                           *w = 40;
                           *h = 20;
                         }),
                         vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, [](vdialogItem *, int *w, int *h) {
                           *w = 30;
                           *h = 16;
                         }));
}

vcontainer *groupOfFour(vclass *cls) {
  vcontainer *g = vcontainerCreateOfClass(cls);
  for (int i = 0; i < 4; ++i) vcontainerAddItem(g, vdialogItemCreateOfClass(fixedClass()));
  return g;
}

TEST_F(Group, FourEqualItemsMakeARowWhenTheyFitElseAGridOfFewerColumns) {
  // Items 40 x 20 in a rectangle 0, 0, width, 100: the columns that fit,
  // the gaps spread between and around them; rows from the top down.
  const struct {
    int width;
    std::vector<vrect> spread;
  } rows[] = {
      {200, {R(8, 40, 40, 20), R(56, 40, 40, 20), R(104, 40, 40, 20), R(152, 40, 40, 20)}},
      {160, {R(0, 40, 40, 20), R(40, 40, 40, 20), R(80, 40, 40, 20), R(120, 40, 40, 20)}},
      {159, {R(9, 60, 40, 20), R(58, 60, 40, 20), R(107, 60, 40, 20), R(9, 20, 40, 20)}},
      {100, {R(6, 60, 40, 20), R(52, 60, 40, 20), R(6, 20, 40, 20), R(52, 20, 40, 20)}},
      {30, {R(0, 76, 40, 20), R(0, 52, 40, 20), R(0, 28, 40, 20), R(0, 4, 40, 20)}},
  };
  for (const auto &row : rows) {
    vcontainer *g = groupOfFour(vcontainerGroupGetClass());
    vrect area = R(0, 0, row.width, 100);
    vcontainerArrange(g, &area);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(*vdialogItemGetRect(vcontainerItemAt(g, i)), row.spread[i]) << row.width << " #" << i;
    vcontainerDestroy(g);
  }
}

class GroupGrid : public ContainerLooks {};

TEST_P(GroupGrid, AResizedGroupInADialogRearrangesItsGrid) {
  // Without a border the group's content is its whole rectangle: four
  // items of 40 x 20 make one row in 200 pixels, three columns in 150, one
  // in 45.
  vdialog *d = dialog(260, 160);
  vcontainer *g = container(d, R(10, 10, 200, 100), vcontainerGroupGetClass());
  vdialogItemSetBorder(vcontainerItem(g), 0);
  for (int i = 0; i < 4; ++i) vcontainerAddItem(g, vdialogItemCreateOfClass(fixedClass()));
  open(d);
  const struct {
    int width, columns;
  } rows[] = {{200, 4}, {150, 3}, {45, 1}, {160, 4}};
  for (const auto &row : rows) {
    vrect rect = R(10, 10, row.width, 100);
    vdialogItemSetRect(vcontainerItem(g), &rect);
    int columns = 0;
    for (int i = 0; i < 4; ++i)
      if (vdialogItemGetRect(vcontainerItemAt(g, i))->y == vdialogItemGetRect(vcontainerItemAt(g, 0))->y) ++columns;
    EXPECT_EQ(columns, row.columns) << row.width;
    for (int i = 1; i < 4; ++i) {
      const vrect *r = vdialogItemGetRect(vcontainerItemAt(g, i));
      EXPECT_EQ(r->width, 40);
      EXPECT_GE(r->x, 0) << row.width << " #" << i;
      EXPECT_LE(r->x + r->width, std::max(row.width, 40)) << row.width << " #" << i;
    }
    expectFreshDrawing(d);
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, GroupGrid, ::testing::ValuesIn(dialogtest::kLooks), lookName);

TEST_F(Group, TheNaturalHeightStacksTheItemsInAColumn) {
  // Without a solution the content measures (widest minimum + 10,
  // highest minimum + 10) = 40 x 26; the natural height adds (26 - 5) for
  // every item after the first.
  for (int count : {1, 2, 4}) {
    vcontainer *g = vcontainerGroupCreate();
    for (int i = 0; i < count; ++i) vcontainerAddItem(g, vdialogItemCreateOfClass(fixedClass()));
    int lineWidth = vdialogItemDetermineLineWidth(vcontainerItem(g));
    int w, h;
    vdialogItemGetNaturalSize(vcontainerItem(g), &w, &h);
    EXPECT_EQ(w, 2 * lineWidth + 40) << count;  // bordered
    EXPECT_EQ(h, 2 * lineWidth + 26 + 21 * (count - 1)) << count;
    vcontainerDestroy(g);
  }
}

// A control of a fixed natural size.
vclass *fixedControlClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vcontrolGetClass, 0, 0, "containertestFixedControl",
                         vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, [](vdialogItem *, int *w, int *h) {
                           *w = 40;
                           *h = 20;
                         }));
}

class OpenLookGroup : public ContainerTest {
 protected:
  const char *look() override { return "openlook"; }
};

TEST_F(OpenLookGroup, AnExclusiveGroupDoesNotSpreadItsGrid) {
  // Half the room left of the grid and above its first row, no gaps
  // between; a plain group spreads as in every look.
  const struct {
    vclass *cls;
    vrect expected[4];
  } rows[] = {
      {vcontainerExclusiveGroupGetClass(),
       {R(10, 50, 40, 20), R(50, 50, 40, 20), R(10, 30, 40, 20), R(50, 30, 40, 20)}},
      {vcontainerGroupGetClass(), {R(6, 60, 40, 20), R(52, 60, 40, 20), R(6, 20, 40, 20), R(52, 20, 40, 20)}},
  };
  for (const auto &row : rows) {
    vcontainer *g = vcontainerCreateOfClass(row.cls);
    for (int i = 0; i < 4; ++i) vcontainerAddItem(g, vcontrolItem(vcontrolCreateOfClass(fixedControlClass())));
    vrect area = R(0, 0, 100, 100);
    vcontainerArrange(g, &area);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(*vdialogItemGetRect(vcontainerItemAt(g, i)), row.expected[i]) << vclassGetName(row.cls) << " #" << i;
    vcontainerDestroy(g);
  }
}

}  // namespace
