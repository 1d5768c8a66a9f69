// Menu buttons: the open menu holds the pointer grab, so a button with a
// menu never reports on the pointer's release; the menu's end releases
// the button; key commands pop the menu up and an accelerator chooses
// without showing it; a destroyed button's menu does not call back into
// it. Open Look: a Menu press shows the menu's default item on the button
// and the release performs it; the pointer follows the default button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/tests/button/button_fixture.h"
#include "runtime/vdict.h"
#include "runtime/vname.h"

namespace {

using namespace buttontest;

vevent *keyEvent(vwindow *window, int32_t keyWord = 0) {
  vevent *key = veventCreate();
  key->type = veventKEY_DOWN;
  key->window = window;
  key->u.key.keyWord = keyWord;
  return key;
}

int issue(vbutton *b, int selector, vevent *event) {
  vdict *arguments = vdictCreate(vdictHashPointer);
  vdictSet(arguments, vnameInternLiteral("Event"), event);
  int handled = vobjectIssueSelector(vbuttonObject(b), selector, arguments);
  vdictDestroy(arguments);
  return handled;
}

TEST_P(ButtonLooks, AMenuButtonNeverReportsOnThePointersRelease) {
  vbutton *b = button("Pick");
  vmenu *menu = threeItems();
  vdialogItemSetMenu(vbuttonItem(b), vmenuObject(menu));
  show({b});
  EXPECT_EQ(vdialogItemTakesConfirm(vbuttonItem(b)), 0) << "a menu button does not take the confirm";
  // Pressed and released on the button: the menu opens and holds on.
  click(centre(b));
  ASSERT_TRUE(isOpen(menu));
  EXPECT_TRUE(vbuttonIsPressed(b));
  EXPECT_TRUE(actions().empty());
  // Beta chosen: the menu ends, the button comes up, still no report.
  click(row(menu, 1));
  EXPECT_FALSE(isOpen(menu));
  EXPECT_FALSE(vbuttonIsPressed(b));
  EXPECT_EQ(chosen(), (std::vector<std::string>{"Beta"}));
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(pixels("after") == freshPixels());
  // Pressed, dragged off and released over the button again: the menu
  // took the release.
  moveTo(centre(b));
  mouse(true);
  ASSERT_TRUE(isOpen(menu));
  moveTo(outside());
  moveTo(centre(b));
  mouse(false);
  EXPECT_TRUE(actions().empty());
  vmenuFinish(menu, nullptr, 0);
  settle();
  EXPECT_FALSE(vbuttonIsPressed(b));
  EXPECT_TRUE(actions().empty());
}

TEST_P(ButtonLooks, KeyCommandsPopTheMenuUpAndTheAcceleratorChoosesWithoutIt) {
  vbutton *b = button("Pick");
  vmenu *menu = threeItems();
  vdialogItemSetMenu(vbuttonItem(b), vmenuObject(menu));
  show({b});
  vevent *key = keyEvent(&d->window);
  struct Row {
    const char *name;
    int selector;
  } const rows[] = {{"Select", vdialogItemSELECT}, {"Menu", vdialogItemMENU}, {"Begin", vdialogItemBEGIN},
                    {"End", vdialogItemEND},       {"Up", vdialogItemUP},     {"Down", vdialogItemDOWN}};
  for (const Row &r : rows) {
    EXPECT_EQ(issue(b, r.selector, key), 1) << r.name;
    settle();
    EXPECT_TRUE(isOpen(menu)) << r.name;
    EXPECT_TRUE(vbuttonIsPressed(b)) << r.name;
    vmenuFinish(menu, nullptr, 0);
    settle();
    EXPECT_FALSE(isOpen(menu)) << r.name;
    EXPECT_FALSE(vbuttonIsPressed(b)) << r.name;
  }
  veventDestroy(key);
  // Ctrl+G: Gamma, the menu never shown, the button up again.
  vevent *accelerator = keyEvent(&d->window, kGammaKey);
  EXPECT_EQ(issue(b, vdialogItemACCELERATOR, accelerator), 1);
  veventDestroy(accelerator);
  settle();
  EXPECT_EQ(chosen(), (std::vector<std::string>{"Gamma"}));
  // The same key typed: the dialog finds the button by its menu's
  // accelerator.
  platformTestKey(VK_CONTROL, true);
  platformTestKey('G', true);
  platformTestKey('G', false);
  platformTestKey(VK_CONTROL, false);
  settle();
  EXPECT_EQ(chosen(), (std::vector<std::string>{"Gamma", "Gamma"}));
  EXPECT_EQ(nativetest::hwndOf(vmenuWindow(menu)), nullptr) << "the menu was shown";
  EXPECT_FALSE(vbuttonIsPressed(b));
  EXPECT_TRUE(actions().empty());
  dialogtest::runMainFor(50);
  EXPECT_TRUE(actions().empty()) << "a menu button flashed";
  EXPECT_TRUE(pixels("after") == freshPixels());
}

// A button class that notes the releases that reach it once its end has
// begun.
bool &ending() {
  static bool flag = false;
  return flag;
}
int &lateReleases() {
  static int count = 0;
  return count;
}
void notingRelease(vbutton *b) {
  if (ending()) ++lateReleases();
  vclassGetSlot(vbuttonGetClass(), vbuttonSLOT_RELEASE)(b);
}
vclass *notingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vbuttonGetClass, 0, 0, "buttontestNotingRelease",
                         vclassSlot(vbuttonSLOT_RELEASE, notingRelease));
}

// Destroyed with its menu open, and destroyed by the action of the item
// chosen from it (under the address checker): the menu goes without
// calling back into the button, and the pointer works on.
vdialog *&doomed() {
  static vdialog *d = nullptr;
  return d;
}
void destroyDialog(vmenuItem *, vevent *) {
  chosen().push_back("destroy");
  ending() = true;
  vdialogDestroy(doomed());
  doomed() = nullptr;
}

TEST_P(ButtonLooks, DestroyedWithItsMenuOpen) {
  for (bool byTheItem : {false, true}) {
    vbutton *b = button("Pick", notingClass());
    vmenu *menu = threeItems();
    vmenuItemSetNotify(vmenuGetItemAt(menu, 1), destroyDialog);
    vdialogItemSetMenu(vbuttonItem(b), vmenuObject(menu));
    show({b});
    click(centre(b));
    ASSERT_TRUE(isOpen(menu));
    lateReleases() = 0;
    if (byTheItem) {
      doomed() = d;
      d = nullptr;
      click(row(menu, 1));
      EXPECT_EQ(doomed(), nullptr);
    } else {
      ending() = true;
      vdialogDestroy(d);
      d = nullptr;
    }
    settle();
    click(POINT{20, 20});
    settle();
    ending() = false;
    EXPECT_EQ(lateReleases(), 0) << "the menu called back into its destroyed button";
    EXPECT_TRUE(actions().empty());
  }
  EXPECT_EQ(chosen(), (std::vector<std::string>{"destroy"}));
}

// ---- Open Look ------------------------------------------------------------------------------------------

class OpenLookButton : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    dialogtest::useLook("openlook");
  }
};

// The Menu binding is the right button.
constexpr int kMenuButton = 1;

TEST_F(OpenLookButton, AMenuPressShowsTheDefaultItemAndTheReleasePerformsIt) {
  vbutton *b = button("Pick");
  vmenu *menu = threeItems();
  vdialogItemSetMenu(vbuttonItem(b), vmenuObject(menu));
  vbutton *plain = button("Pick");
  vdialogItemSetMenu(vbuttonItem(plain), vmenuObject(threeItems()));
  show({b, plain});
  moveTo(centre(b));
  mouse(true, kMenuButton);
  EXPECT_FALSE(isOpen(menu)) << "the Menu press opened the menu";
  EXPECT_EQ(vbuttonGetFlags(b) & (vbuttonPRESSED | vbuttonMENU_DEFAULT), vbuttonPRESSED | vbuttonMENU_DEFAULT);
  EXPECT_TRUE(pixels("showing") == freshPixels());
  mouse(false, kMenuButton);
  EXPECT_EQ(chosen(), (std::vector<std::string>{"Alpha"})) << "the first item is the default without a selection";
  EXPECT_EQ(vmenuGetSelection(menu), vmenuGetItemAt(menu, 0));
  EXPECT_EQ(vbuttonGetFlags(b) & (vbuttonPRESSED | vbuttonMENU_DEFAULT), 0);
  EXPECT_TRUE(actions().empty());
  // The selection is the default from then on.
  vmenuSetSelection(menu, vmenuGetItemAt(menu, 2));
  moveTo(centre(b));
  mouse(true, kMenuButton);
  mouse(false, kMenuButton);
  EXPECT_EQ(chosen(), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(pixels("after") == freshPixels());
}

// A default item with a sub-menu: the Menu press opens the sub-menu at
// the button's right edge; it takes the release, and its end brings the
// button up without the default item.
TEST_F(OpenLookButton, TheDefaultItemsSubMenuOpensAtTheRightEdge) {
  vbutton *b = button("Pick");
  vmenu *menu = vmenuCreate();
  vmenuItem *more = vmenuItemCreateOfClass(vmenuSubMenuItemGetClass());
  vmenuItemSetTitle(more, vscribeLiteral("More"));
  vmenu *sub = threeItems();
  vmenuItemSetSubMenu(more, sub);
  vmenuAddItem(menu, more);
  vdialogItemSetMenu(vbuttonItem(b), vmenuObject(menu));
  show({b});
  moveTo(centre(b));
  mouse(true, kMenuButton);
  ASSERT_TRUE(isOpen(sub));
  EXPECT_FALSE(isOpen(menu));
  RECT subRect{};
  GetWindowRect(nativetest::hwndOf(vmenuWindow(sub)), &subRect);
  POINT rightEdge = dialogtest::windowToScreen(&d->window, b->item.rect.x + b->item.rect.width, b->item.rect.y);
  EXPECT_GE(subRect.left, rightEdge.x - 1) << "the sub-menu covers the button";
  moveTo(row(sub, 1));
  mouse(false, kMenuButton);
  EXPECT_FALSE(isOpen(sub));
  EXPECT_EQ(chosen(), (std::vector<std::string>{"Beta"}));
  EXPECT_EQ(vbuttonGetFlags(b) & (vbuttonPRESSED | vbuttonMENU_DEFAULT), 0);
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(pixels("after") == freshPixels());
}

// The Select press of a menu button pops the menu up, which takes the
// release: no report.
TEST_F(OpenLookButton, ASelectPressPopsTheMenuUp) {
  vbutton *b = button("Pick");
  vmenu *menu = threeItems();
  vdialogItemSetMenu(vbuttonItem(b), vmenuObject(menu));
  show({b});
  click(centre(b));
  ASSERT_TRUE(isOpen(menu));
  EXPECT_FALSE(vbuttonGetFlags(b) & vbuttonMENU_DEFAULT);
  click(row(menu, 1));
  EXPECT_EQ(chosen(), (std::vector<std::string>{"Beta"}));
  EXPECT_FALSE(vbuttonIsPressed(b));
  EXPECT_TRUE(actions().empty());
}

TEST_F(OpenLookButton, ThePointerMovesToANewDefaultButton) {
  vbutton *ok = button("OK");
  vbutton *cancel = button("Cancel");
  show({ok, cancel});
  moveTo(outside());
  vdialogItemSetDefault(vbuttonItem(cancel));
  settle();
  POINT now{};
  GetCursorPos(&now);
  POINT expected = centre(cancel);
  EXPECT_EQ(now.x, expected.x);
  EXPECT_EQ(now.y, expected.y);
  EXPECT_TRUE(vdialogItemGetFlags(vbuttonItem(cancel)) & vdialogItemDEFAULT);
  EXPECT_EQ(vdialogItemTakesConfirm(vbuttonItem(ok)), 0) << "Open Look buttons do not take the confirm";
  EXPECT_TRUE(pixels("after") == freshPixels());
}

// The other looks leave the pointer where it is.
TEST_F(ButtonTest, WindowsLeavesThePointerAtANewDefaultButton) {
  dialogtest::useLook("windows");
  vbutton *ok = button("OK");
  vbutton *cancel = button("Cancel");
  show({ok, cancel});
  moveTo(outside());
  POINT before{};
  GetCursorPos(&before);
  vdialogItemSetDefault(vbuttonItem(cancel));
  settle();
  POINT now{};
  GetCursorPos(&now);
  EXPECT_EQ(now.x, before.x);
  EXPECT_EQ(now.y, before.y);
  EXPECT_EQ(vdialogItemTakesConfirm(vbuttonItem(ok)), 1);
}

}  // namespace
