// The option menu in every look: a choice made with the pointer sets the
// value and reports once (the item already shown reports nothing), the
// window then shows what a fresh drawing shows; an accelerator key chooses
// without showing the menu; the Selection attribute, Max following the
// menu, and the Windows minimum size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/control/voptionmenu.h"
#include "dialog/tests/control/option_fixture.h"
#include "resource/objects/vobject.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"

namespace {

using namespace optiontest;

class OptionLooks : public OptionTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  void SetUp() override {
    OptionTest::SetUp();
    dialogtest::useLook(GetParam().laf);
  }
};

TEST_P(OptionLooks, APointerChoiceSetsTheValueReportsOnceAndLeavesAFreshDrawingOnTheScreen) {
  build();
  ASSERT_EQ(vcontrolGetMax(vcontrolOptionMenuControl(option)), 2);
  // Pressed and released on the control: the menu opens and stays open.
  click(centre());
  ASSERT_TRUE(menuOpen());
  EXPECT_TRUE(reports().empty());
  // Gamma chosen.
  click(row(2));
  EXPECT_FALSE(menuOpen());
  EXPECT_EQ(vcontrolGetValue(vcontrolOptionMenuControl(option)), 2);
  EXPECT_EQ(reports(), (std::vector<int32_t>{2}));
  EXPECT_FALSE(vcontrolIsTracking(vcontrolOptionMenuControl(option)));
  std::string after = pixels("after");
  EXPECT_TRUE(after == freshPixels()) << "the screen differs from a fresh drawing at the final value";
  // Gamma again: the value stays and nothing is reported.
  click(centre());
  ASSERT_TRUE(menuOpen());
  click(row(2));
  EXPECT_FALSE(menuOpen());
  EXPECT_EQ(vcontrolGetValue(vcontrolOptionMenuControl(option)), 2);
  EXPECT_EQ(reports(), (std::vector<int32_t>{2}));
  // Nothing changed, but the control was drawn pressed meanwhile.
  EXPECT_TRUE(pixels("again") == freshPixels()) << "the control still shows the press";
}

TEST_P(OptionLooks, ADragFromThePressToAnItemChoosesItOnTheRelease) {
  build();
  moveTo(centre());
  button(true);
  ASSERT_TRUE(menuOpen());
  moveTo(row(1));
  button(false);
  EXPECT_FALSE(menuOpen());
  EXPECT_EQ(vcontrolGetValue(vcontrolOptionMenuControl(option)), 1);
  EXPECT_EQ(reports(), (std::vector<int32_t>{1}));
  EXPECT_TRUE(pixels("after") == freshPixels());
}

TEST_P(OptionLooks, TheAcceleratorChoosesWithoutShowingTheMenu) {
  build();
  key('G', true);
  EXPECT_EQ(vcontrolGetValue(vcontrolOptionMenuControl(option)), 2);
  EXPECT_EQ(reports(), (std::vector<int32_t>{2}));
  EXPECT_FALSE(menuOpen());
  EXPECT_EQ(nativetest::hwndOf(vmenuWindow(menu)), nullptr) << "the menu was shown";
  // Opening marks a menu just opened until a button is released; none was.
  EXPECT_FALSE(vmenuGetFlags(menu) & vmenuJUST_OPENED) << "the menu was opened";
  // Again: the value is Gamma already, nothing more is reported.
  key('G', true);
  EXPECT_EQ(reports(), (std::vector<int32_t>{2}));
  EXPECT_TRUE(pixels("after") == freshPixels());
}

// The keyboard's commands open the menu when they carry their event; a
// command without one does nothing.
TEST_P(OptionLooks, TheKeyCommandsWithTheirEventOpenTheMenu) {
  build();
  vevent *key = veventCreate();
  key->type = veventKEY_DOWN;
  key->window = &d->window;
  vdict *arguments = vdictCreate(vdictHashPointer);
  struct Row {
    const char *name;
    int selector;
  } const rows[] = {{"Select", vdialogItemSELECT}, {"Menu", vdialogItemMENU}, {"Begin", vdialogItemBEGIN},
                    {"End", vdialogItemEND},       {"Up", vdialogItemUP},     {"Down", vdialogItemDOWN}};
  for (const Row &r : rows) {
    vdictSet(arguments, vnameInternLiteral("Event"), nullptr);
    vobjectIssueSelector(vcontrolOptionMenuObject(option), r.selector, arguments);
    settle();
    EXPECT_FALSE(menuOpen()) << r.name << " without an event";
    vdictSet(arguments, vnameInternLiteral("Event"), key);
    vobjectIssueSelector(vcontrolOptionMenuObject(option), r.selector, arguments);
    settle();
    EXPECT_TRUE(menuOpen()) << r.name;
    vmenuFinish(menu, nullptr, 0);
    settle();
    EXPECT_FALSE(menuOpen()) << r.name;
    EXPECT_FALSE(vcontrolIsTracking(vcontrolOptionMenuControl(option))) << r.name;
  }
  EXPECT_TRUE(reports().empty());
  vdictDestroy(arguments);
  veventDestroy(key);
  EXPECT_TRUE(pixels("after") == freshPixels());
}

// A clone chooses as the original does, with its own menu, by the pointer
// and by the accelerator.
TEST_P(OptionLooks, ACloneTakesItsMenusChoices) {
  build(true, true);
  click(centre());
  ASSERT_TRUE(menuOpen());
  click(row(1));
  EXPECT_EQ(vcontrolGetValue(vcontrolOptionMenuControl(option)), 1);
  key('G', true);
  EXPECT_EQ(vcontrolGetValue(vcontrolOptionMenuControl(option)), 2);
  EXPECT_EQ(reports(), (std::vector<int32_t>{1, 2}));
}

// The dialog destroyed while the option menu's menu is open takes the menu
// with it; the pointer then works on (under the address checker).
TEST_P(OptionLooks, DestroyedWithItsMenuOpen) {
  build();
  click(centre());
  ASSERT_TRUE(menuOpen());
  vdialogDestroy(d);
  d = nullptr;
  settle();
  click(POINT{20, 20});
  settle();
  EXPECT_TRUE(reports().empty());
}

// The minimum size from a menu laid out at a width, with the test font's
// 13-pixel cell: Windows, Win95 and CUA keep the look's floors (15 x 15,
// 22 x 22) and add the label margin (5, 4) to the font; Open Look takes the
// menu's width as it is and at least 16 in height. (Motif adds the menu's
// frame metrics.)
TEST_P(OptionLooks, TheMinimumSizeFollowsTheMenuWidthAboveTheLooksFloor) {
  struct Row {
    const char *look;
    int menuWidth;
    int width, height;
  } const rows[] = {
      {"Windows", 40, 40, 18},   {"Windows", 10, 15, 18},   {"Windows3D", 40, 40, 18}, {"Windows3D", 10, 15, 18},
      {"Win95", 40, 40, 18},     {"Win95", 10, 15, 18},     {"CUA", 40, 40, 22},       {"CUA", 10, 22, 22},
      {"OpenLook", 40, 40, 16},  {"OpenLook", 10, 10, 16},
  };
  option = vcontrolOptionMenuCreate();
  for (const Row &r : rows) {
    if (std::string(r.look) != GetParam().name) continue;
    menu = threeItems();
    vmenuFrameMetrics metrics{};
    vmenuGetFrameMetrics(menu, &metrics);
    vmenuPlace(menu, &metrics);
    vrect placed = R(0, 0, r.menuWidth, menu->window.rect.height);
    vwindowSetRect(vmenuWindow(menu), &placed);
    vdialogItemSetMenu(vcontrolOptionMenuItem(option), vmenuObject(menu));
    int width = 0, height = 0;
    vdialogItemGetMinSize(vcontrolOptionMenuItem(option), &width, &height);
    EXPECT_EQ(width, r.width) << "menu " << r.menuWidth;
    EXPECT_EQ(height, r.height) << "menu " << r.menuWidth;
  }
  vcontrolOptionMenuDestroy(option);
  option = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Looks, OptionLooks, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const ::testing::TestParamInfo<dialogtest::Look> &info) {
                           return std::string(info.param.name);
                         });

// Motif pops the menu up over the control, the chosen item over the label.
TEST_F(OptionTest, MotifPutsTheItemAtTheValueOverTheControl) {
  dialogtest::useLook("motif");
  build();
  vcontrolSetValue(vcontrolOptionMenuControl(option), 2);
  settle();
  click(centre());
  ASSERT_TRUE(menuOpen());
  EXPECT_EQ(vmenuGetDefault(menu), vmenuGetItemAt(menu, 2));
  const vrect &r = option->control.item.rect;
  POINT top = dialogtest::windowToScreen(&d->window, r.x, r.y + r.height - 1);
  POINT bottom = dialogtest::windowToScreen(&d->window, r.x, r.y);
  POINT chosen = row(2);
  EXPECT_GE(chosen.y, top.y);
  EXPECT_LE(chosen.y, bottom.y);
  vmenuFinish(menu, nullptr, 0);
  settle();
}

// ---- the value and the menu ----------------------------------------------------------------------------

class OptionModel : public OptionTest {
 protected:
  void SetUp() override {
    OptionTest::SetUp();
    dialogtest::useLook("windows");
    option = vcontrolOptionMenuCreate();
  }
  void TearDown() override {
    if (option) vcontrolOptionMenuDestroy(option);
    option = nullptr;
    OptionTest::TearDown();
  }
  vcontrol *control() { return vcontrolOptionMenuControl(option); }
  vobject *object() { return vcontrolOptionMenuObject(option); }
};

TEST_F(OptionModel, MaxFollowsTheAttachedMenu) {
  struct Row {
    int items;
    int32_t max;
  } const rows[] = {{5, 4}, {1, 0}, {0, 0}};
  for (const Row &r : rows) {
    vmenu *m = vmenuCreate();
    for (int i = 0; i < r.items; ++i) vmenuAddItem(m, menuItem("Item"));
    vdialogItemSetMenu(vcontrolOptionMenuItem(option), vmenuObject(m));
    EXPECT_EQ(vcontrolGetMax(control()), r.max) << r.items << " items";
  }
  vdialogItemSetMenu(vcontrolOptionMenuItem(option), vmenuObject(threeItems()));
  ASSERT_EQ(vcontrolGetMax(control()), 2);
  vdialogItemSetMenu(vcontrolOptionMenuItem(option), nullptr);
  EXPECT_EQ(vcontrolGetMax(control()), 0);
}

TEST_F(OptionModel, TheSelectionAttributeIsTheItemAtTheValue) {
  const vname *selection = vnameInternLiteral("Selection");
  // No menu: none, and setting it changes nothing.
  EXPECT_EQ(vobjectGetAttribute(object(), selection), nullptr);
  menu = threeItems();
  vdialogItemSetMenu(vcontrolOptionMenuItem(option), vmenuObject(menu));
  vmenu *other = threeItems();
  struct Row {
    const char *what;
    vmenuItem *set;
    int32_t value;
  } const rows[] = {
      {"Gamma", vmenuGetItemAt(menu, 2), 2},
      {"an item of another menu", vmenuGetItemAt(other, 0), 2},
      {"none", nullptr, 2},
      {"Alpha", vmenuGetItemAt(menu, 0), 0},
  };
  for (const Row &r : rows) {
    vobjectSetAttribute(object(), selection, r.set);
    EXPECT_EQ(vcontrolGetValue(control()), r.value) << r.what;
    EXPECT_EQ(vobjectGetAttribute(object(), selection), vmenuGetItemAt(menu, r.value)) << r.what;
  }
  // A value past the menu's items (stored, unclamped) has no item.
  control()->value = 7;
  EXPECT_EQ(vobjectGetAttribute(object(), selection), nullptr);
  vmenuDestroy(other);
}

// Windows: the menu's width, at least 15; the font's height + 5, at least 15.
TEST_F(OptionModel, TheWindowsMinimumSizeFollowsTheMenuWidthAndTheFontHeight) {
  int width = 0, height = 0;
  vdialogItemGetMinSize(vcontrolOptionMenuItem(option), &width, &height);
  EXPECT_EQ(width, 15);
  EXPECT_EQ(height, 15) << "without a menu";
  struct Row {
    int menuWidth;
    int width;
  } const rows[] = {{40, 40}, {16, 16}, {15, 15}, {14, 15}};
  for (const Row &r : rows) {
    menu = threeItems();
    vmenuFrameMetrics metrics{};
    vmenuGetFrameMetrics(menu, &metrics);
    vmenuPlace(menu, &metrics);
    vrect placed = R(0, 0, r.menuWidth, menu->window.rect.height);
    vwindowSetRect(vmenuWindow(menu), &placed);
    vdialogItemSetMenu(vcontrolOptionMenuItem(option), vmenuObject(menu));
    vdialogItemGetMinSize(vcontrolOptionMenuItem(option), &width, &height);
    EXPECT_EQ(width, r.width) << "menu " << r.menuWidth;
    EXPECT_EQ(height, 18) << "the test font's 13-pixel cell";
  }
}

}  // namespace
