// The pop-up menu scripted in every look through the platform's input: a
// press outside closes the menu and reaches the window under it; a menu
// popped up from a title stays open on the release over the title and
// chooses the item under a later release; item and dialog pop-ups (CUA on
// the release only, near the press and within the interval; Win95 on the
// release; the other looks on the press); sub-menus after 50 ms of rest,
// not after moving on, and kept through a diagonal drag; the keys; the
// finishing rules; placement; the stored form; queued events withdrawn
// with the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/tests/menu/menu_fixture.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vkeycode.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace menutest;

// ---- pointer -----------------------------------------------------------------------------------------

TEST_P(Menu, APressOutsideClosesTheMenuAndTheSamePressReachesTheWindowUnderIt) {
  // Under a window that takes the focus and under one that does not: the
  // press arrives once either way.
  for (bool focusable : {true, false}) {
    // Both windows sit at the same screen rectangle, so each round must end with its window
    // closed; otherwise the next round's press could land on the earlier one.
    SCOPED_TRACE(focusable ? "focusable" : "not focusable");
    vwindow *w = under(focusable);
    vmenu *m = menu({"One", "Two"});
    vmenuSetPopupOwner(m, ownerCalled);
    vrect anchor = R(120, 300, 1, 1);
    vmenuPlaceRelative(m, &anchor, 9, 11);
    vmenuPopupWithEvent(m, nullptr);
    settle();
    ASSERT_TRUE(open(m));
    heard().clear();
    // A point of the window well away from the menu.
    POINT outside = dialogtest::windowToScreen(w, 350, 40);
    // The move comes first because a scripted button event carries no position of its own: it
    // happens wherever the pointer was last put.
    moveTo(outside);
    button(0, true);
    button(0, false);
    EXPECT_FALSE(open(m));
    EXPECT_EQ(vmenuGetSelection(m), nullptr);
    // Two entries prove the press was neither lost nor delivered twice. The order counts as well:
    // the menu finishes and calls its owner before the window hears the press.
    ASSERT_EQ(heard().size(), 2u);
    EXPECT_EQ(heard()[0], "owner");
    // Searched for rather than compared whole, because the recording window writes "repress"
    // instead of "press" when the event arrives with priority 191.
    EXPECT_NE(heard()[1].find("press 350,40"), std::string::npos) << heard()[1];
    // The menu let the pointer go: the next press reaches the window at once.
    heard().clear();
    // The pointer has not moved since the first press, so this one lands on the same spot. The
    // whole log is compared here: no owner call may come again, and the press must arrive in its
    // plain form.
    button(0, true);
    button(0, false);
    EXPECT_EQ(heard(), (std::vector<std::string>{"press 350,40"}));
    vwindowClose(w);
    settle();
  }
}

TEST_P(Menu, APressOnTheScreenOutsideAnyWindowClosesTheMenuAndReachesNothing) {
  vmenu *m = menu({"One"});
  vmenuSetPopupOwner(m, ownerCalled);
  // popUp clears the log after making its key window, which covers (100, 100) to (500, 400). The
  // press at (5, 5) misses that window, so only the owner call can be recorded.
  popUp(m, 300, 300);
  moveTo(POINT{5, 5});
  button(0, true);
  button(0, false);
  EXPECT_FALSE(open(m));
  EXPECT_EQ(heard(), (std::vector<std::string>{"owner"}));
}

TEST_P(Menu, PoppedUpFromATitleItStaysOpenOnTheReleaseThereAndChoosesOnAReleaseOverAnItem) {
  vwindow *w = under();
  // Setting titleMenu arms the recording window: from now on each press it receives pops this menu
  // up from inside its button handler, using titleRect as the title.
  titleMenu = menu({"One", "Two", "Three"});
  titleRect = R(20, 250, 60, 20);
  // In window coordinates the title spans 20 to 80 across and 250 to 270 up, so (50, 260) is its
  // middle. The same numbers come back in the log as "press 50,260".
  POINT title = dialogtest::windowToScreen(w, 50, 260);
  moveTo(title);
  button(0, true);
  ASSERT_TRUE(open(titleMenu));
  button(0, false);
  EXPECT_TRUE(open(titleMenu)) << "released over the title";
  // The initial highlight: none in Win95, else the first selectable item.
  EXPECT_STREQ(current(titleMenu), kind() == vlafWIN95 ? "" : "One");
  // Pressed again over the title: consumed, the menu stays until the
  // release, which closes it choosing nothing.
  heard().clear();
  // An empty log afterwards shows that the menu took this press itself. Had the window received
  // it, its handler would have logged it and popped the menu up again.
  button(0, true);
  EXPECT_TRUE(open(titleMenu));
  button(0, false);
  EXPECT_FALSE(open(titleMenu));
  EXPECT_TRUE(heard().empty());
  // Opened again; a press on the second row, released there: chosen.
  button(0, true);
  button(0, false);
  ASSERT_TRUE(open(titleMenu));
  heard().clear();
  moveTo(rowPoint(titleMenu, 1));
  button(0, true);
  button(0, false);
  EXPECT_FALSE(open(titleMenu));
  EXPECT_EQ(heard(), (std::vector<std::string>{"chose Two"}));
  // The selection outlives the closing, so it can still be read here. The assertion guards the
  // title lookup that follows against a null item.
  ASSERT_NE(vmenuGetSelection(titleMenu), nullptr);
  EXPECT_STREQ(vmenuGetSelection(titleMenu)->title, "Two");

  // Pressed on the title and dragged onto an item with the button held.
  heard().clear();
  moveTo(title);
  button(0, true);
  ASSERT_TRUE(open(titleMenu));
  // The button stays down during the move, so one press and one release do the whole job: the
  // press opens the menu and is logged by the window, and the release over row 2 chooses "Three".
  moveTo(rowPoint(titleMenu, 2));
  button(0, false);
  EXPECT_FALSE(open(titleMenu));
  EXPECT_EQ(heard(), (std::vector<std::string>{"press 50,260", "chose Three"}));
}

// ---- item and dialog pop-ups -------------------------------------------------------------------------

struct PopupCase {
  const char *name;
  // The offset dy counts upwards, as window coordinates do, whereas screen points count downwards.
  // The test therefore subtracts it: dy = -2 puts the release at press.y + 2, two pixels lower.
  int dx, dy;     // where the release is, from the press
  DWORD waitMs;   // between the press and the release
  bool cua;       // pops up under CUA
};

TEST_P(Menu, ItemPopupsCuaOnANearQuickReleaseWin95OnTheReleaseOthersOnThePress) {
  // Dividing by 1000000 turns the interval into the milliseconds that runFor takes. Reading it
  // from the application keeps the cases 20 ms to either side of the limit whatever its value is.
  const DWORD interval = vapplicationGetDoubleClickInterval() / 1000000u;
  const PopupCase cases[] = {
      {"still", 0, 0, 0, true},
      {"2 pixels right", 2, 0, 0, true},
      {"2 pixels down", 0, -2, 0, true},
      {"3 pixels right", 3, 0, 0, false},
      {"3 pixels up", 0, 3, 0, false},
      {"just inside the interval", 0, 0, interval - 20, true},
      {"after the interval", 0, 0, interval + 20, false},
  };
  for (const PopupCase &c : cases) {
    SCOPED_TRACE(c.name);
    vdialog *d = vdialogCreate();
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect rect = R(60, 60, 300, 200);
    vwindowSetRect(&d->window, &rect);
    vdialogItem *owner = vdialogItemCreateOfClass(vdialogItemGetClass());
    vrect itemRect = R(20, 20, 100, 60);
    vdialogItemSetRect(owner, &itemRect);
    // Passing false keeps the menu off the fixture's list. It is handed to the dialog item below,
    // and TearDown then destroys only the dialog directly.
    vmenu *m = menu({"One", "Two"}, false);
    // The item takes its menu as a plain object, hence the address of the object embedded in the
    // menu's window.
    vdialogItemSetMenu(owner, &m->window.object);
    vdialogAddItem(d, owner);
    vwindowOpen(&d->window);
    settle();
    POINT press = dialogtest::windowToScreen(&d->window, 50, 50);
    moveTo(press);
    button(kRight, true);
    // Three behaviours are told apart here: CUA and Win95 must still show nothing after the press,
    // while every other look already has the menu open.
    bool onPress = kind() != vlafCUA && kind() != vlafWIN95;
    EXPECT_EQ(open(m), onPress) << "after the press";
    if (c.dx || c.dy) moveTo(POINT{press.x + c.dx, press.y - c.dy});
    // The wait runs on the virtual clock with the button still held, so the time between press and
    // release is exact and costs no real delay.
    if (c.waitMs) runFor(c.waitMs);
    button(kRight, false);
    // The other looks popped up on the press: a release inside the pressed
    // square (4 x 4 around the press) leaves the menu open, any other
    // closes it choosing nothing.
    bool inSquare = c.dx >= -2 && c.dx <= 1 && c.dy >= -2 && c.dy <= 1;
    // CUA follows the table and Win95 opens in every case. For the rest, "2 pixels right" has dx =
    // 2, which is over 1, so the menu closes, while "2 pixels down" has dy = -2, which is still in
    // the square, so it stays. The square is lopsided: it reaches two pixels left and down but one
    // right and up.
    bool expected = kind() == vlafCUA ? c.cua : kind() == vlafWIN95 ? true : inSquare;
    EXPECT_EQ(open(m), expected) << "after the release";
    if (open(m)) {
      EXPECT_EQ(vmenuGetPopupAnchor(m), &owner->object);
    }
    // The next case puts its dialog at the same place, so both windows are closed first to leave
    // that spot to the new dialog.
    vwindowClose(vmenuWindow(m));
    vwindowClose(&d->window);
    settle();
  }
}

TEST_P(Menu, DialogPopupsCuaOnTheReleaseWithinThreeSecondsOthersOnThePress) {
  const DWORD interval = vapplicationGetDoubleClickInterval() / 1000000u;
  const PopupCase cases[] = {
      {"still", 0, 0, 0, true},
      {"3 pixels right", 3, 0, 0, false},
      {"after the interval", 0, 0, interval + 20, false},
  };
  for (const PopupCase &c : cases) {
    SCOPED_TRACE(c.name);
    vdialog *d = vdialogCreate();
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    vrect rect = R(60, 60, 300, 200);
    vwindowSetRect(&d->window, &rect);
    vmenu *m = menu({"One"}, false);
    vdialogSetMenu(d, &m->window.object);
    vwindowOpen(&d->window);
    settle();
    POINT press = dialogtest::windowToScreen(&d->window, 150, 100);
    moveTo(press);
    button(kRight, true);
    // Unlike an item's menu, a dialog's own menu opens on the press in Win95 too, so CUA is the
    // one look that waits for the release.
    EXPECT_EQ(open(m), kind() != vlafCUA) << "after the press";
    if (c.dx) moveTo(POINT{press.x + c.dx, press.y});
    if (c.waitMs) runFor(c.waitMs);
    button(kRight, false);
    bool inSquare = c.dx >= -2 && c.dx <= 1 && c.dy >= -2 && c.dy <= 1;
    // Only dx varies in these cases. Outside CUA a shift of 3 closes the menu, while the late
    // release has dx = 0 and leaves it open: there the elapsed time plays no part.
    EXPECT_EQ(open(m), kind() == vlafCUA ? c.cua : inSquare) << "after the release";
    vwindowClose(vmenuWindow(m));
    vwindowClose(&d->window);
    settle();
  }
}

TEST_P(Menu, AnItemsMenuAcceleratorChoosesItsItemThroughTheDialogWithoutOpeningTheMenu) {
  vdialog *d = vdialogCreate();
  dialogs.push_back(d);
  vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
  vrect rect = R(60, 60, 300, 200);
  vwindowSetRect(&d->window, &rect);
  vdialogItem *owner = vdialogItemCreateOfClass(vdialogItemGetClass());
  vmenu *m = menu({"Open", "Save"}, false);
  // Control+O as the key word arrives: the lower-case letter, and the
  // command key's bit when "commandkey" names Control.
  uint32_t control = (vprefGetCommandKey() & 0x2) == vprefGetCommandKey() ? 0x8 : 0x2;
  // The character goes in the upper 16 bits and the modifiers in the lower ones. The letter o is
  // 0x6F, so the word is 0x6F0002, or 0x6F0008 when Control is the command key.
  const int32_t ctrlO = static_cast<int32_t>((static_cast<uint32_t>('o') << 16) | control);
  vmenuItemSetAccelerator(vmenuGetItemAt(m, 0), ctrlO);
  vdialogItemSetMenu(owner, &m->window.object);
  vdialogAddItem(d, owner);
  vwindowOpen(&d->window);
  // Scripted keys go to the window with the focus, so without this the dialog would not see them.
  SetFocus(nativetest::hwndOf(&d->window));
  settle();
  heard().clear();
  platformTestKey(VK_CONTROL, true);
  // key() presses and releases the letter, so Control has to be held and let go around it by
  // separate calls.
  key('O');
  platformTestKey(VK_CONTROL, false);
  settle();
  EXPECT_EQ(heard(), (std::vector<std::string>{"chose Open"}));
  EXPECT_FALSE(open(m));
  EXPECT_EQ(vmenuGetPopupAnchor(m), nullptr) << "the record goes when the menu finishes";
  // Closed, the dialog's keys no longer reach the menu.
  vwindowClose(&d->window);
  settle();
  vwindowOpen(&d->window);
  SetFocus(nativetest::hwndOf(&d->window));
  settle();
  // The dialog is open again when the menu is detached, so this checks that detaching alone takes
  // the accelerator away, not just that a closed dialog gets no keys.
  vdialogItemSetMenu(owner, nullptr);
  heard().clear();
  platformTestKey(VK_CONTROL, true);
  key('O');
  platformTestKey(VK_CONTROL, false);
  settle();
  EXPECT_TRUE(heard().empty());
}

TEST_P(Menu, TheItemsMenuSelectorPlacesTheMenuAgainstTheItem) {
  vdialog *d = vdialogCreate();
  dialogs.push_back(d);
  vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
  vrect rect = R(60, 60, 300, 200);
  vwindowSetRect(&d->window, &rect);
  vdialogItem *owner = vdialogItemCreateOfClass(vdialogItemGetClass());
  vrect itemRect = R(20, 20, 100, 60);
  vdialogItemSetRect(owner, &itemRect);
  vmenu *m = menu({"One", "Two"}, false);
  vdialogItemSetMenu(owner, &m->window.object);
  vdialogAddItem(d, owner);
  vwindowOpen(&d->window);
  settle();
  // The selector gets its event through a dictionary keyed by interned names. The event is built
  // by hand and needs its window filled in, since no real input produced it.
  vevent *event = veventCreateKeyDown();
  event->window = &d->window;
  vdict *arguments = vdictCreate(vnameHash);
  vdictSet(arguments, N("Event"), event);
  EXPECT_EQ(vobjectIssueSelector(vdialogItemObject(owner), 5, arguments), 1);
  vdictDestroy(arguments);
  // The dictionary and the event are gone before the loop runs again, so the menu that is found
  // open afterwards cannot depend on either of them.
  veventDestroy(event);
  settle();
  EXPECT_TRUE(open(m));
  EXPECT_EQ(vmenuGetPopupAnchor(m), vdialogItemObject(owner));
  // Codes 4 and 12 against the item's rectangle on the screen.
  vrect screen;
  // The item's rectangle is relative to the dialog, while the menu is placed on the screen, so it
  // has to be translated before the two can be compared. Only the vertical position is checked.
  vwindowTranslateRect(&d->window, vwindowGetRoot(), &itemRect, &screen);
  vrect expected;
  vrectPlace(&m->window.rect, &screen, 4, 12, &expected);
  EXPECT_EQ(m->window.rect.y, expected.y);
  vwindowClose(vmenuWindow(m));
}

// A menu item that records its help.
vclass *helpItemClass() {
  static vclass *cls = nullptr;
  // The class is built on the first call and kept in the static pointer for later ones. It differs
  // from a plain menu item only in its help slot, which logs the title instead of showing
  // anything.
  return vclassBuildOnce(&cls, vmenuItemGetClass, 0, 0, "menutestHelpItem",
                         vclassSlot(vobjectSLOT_HELP, [](vobject *object) {
                           heard().push_back(std::string("help ") + reinterpret_cast<vmenuItem *>(object)->title);
                         }));
}

TEST_P(Menu, LiveHelpOverAnOpenMenuShowsTheHelpOfTheRowUnderThePointer) {
  vmenu *m = vmenuCreate();
  menus.push_back(m);
  vmenuAddItem(m, item("first", helpItemClass()));
  vmenuAddItem(m, item("second", helpItemClass()));
  popUp(m);
  ASSERT_TRUE(open(m));
  moveTo(rowPoint(m, 1));
  heard().clear();
  // This dialog is never opened; it only serves as the object that the live help selector is sent
  // to. The row must be found from the pointer, which already rests on the second item.
  vdialog *d = vdialogCreate();
  dialogs.push_back(d);
  vobjectIssueSelector(vdialogObject(d), vdialogSELECTOR_LIVE_HELP, nullptr);
  runFor(600);
  vobjectIssueSelector(vdialogObject(d), vdialogSELECTOR_LIVE_HELP, nullptr);
  runFor(600);
  ASSERT_FALSE(heard().empty());
  // Only the first entry is compared, so further help calls during the second run do not matter.
  // The assertion before it is needed because front() on an empty vector is undefined.
  EXPECT_EQ(heard().front(), "help second");
}

// ---- sub-menus ------------------------------------------------------------------------------------------

TEST_P(Menu, ASubMenuOpensAfterFiftyMillisecondsOfRestAndNotAfterMovingOn) {
  vwindow *w = under();
  vmenu *sub = nullptr;
  titleMenu = cascade(&sub);
  titleRect = R(20, 250, 60, 20);
  moveTo(dialogtest::windowToScreen(w, 50, 260));
  button(0, true);
  ASSERT_TRUE(open(titleMenu));
  moveTo(rowPoint(titleMenu, 1));
  // The two runs add up: at 40 ms the delay of 50 ms has not passed, and 20 more bring the total
  // to 60. The moves themselves add no time, as settle() runs the loop for 0 ms.
  runFor(40);
  EXPECT_FALSE(open(sub)) << "40 ms";
  runFor(20);
  EXPECT_TRUE(open(sub)) << "60 ms";

  // Again, but the pointer moves on to C within the 50 ms.
  vwindowClose(vmenuWindow(sub));
  moveTo(rowPoint(titleMenu, 0));
  runFor(60);
  moveTo(rowPoint(titleMenu, 1));
  runFor(30);
  // The pointer leaves row 1 after 30 ms and goes back to row 0, titled "A". The 200 ms that
  // follow run well past the 50 ms mark, so a delay that was not called off would show as an open
  // sub-menu.
  moveTo(rowPoint(titleMenu, 0));
  runFor(200);
  EXPECT_FALSE(open(sub)) << "moved on";
  EXPECT_STREQ(current(titleMenu), "A");
  button(0, false);
}

TEST_P(Menu, ASubMenuSurvivesADiagonalDragForHalfASecond) {
  vwindow *w = under();
  vmenu *sub = nullptr;
  titleMenu = cascade(&sub);
  titleRect = R(20, 250, 60, 20);
  moveTo(dialogtest::windowToScreen(w, 50, 260));
  button(0, true);
  ASSERT_TRUE(open(titleMenu));
  moveTo(rowPoint(titleMenu, 1));
  runFor(60);
  ASSERT_TRUE(open(sub));
  // Down and to the right, over C, towards the sub-menu.
  POINT c = rowPoint(titleMenu, 2);
  RECT subRect{};
  GetWindowRect(nativetest::hwndOf(vmenuWindow(sub)), &subRect);
  // The point must stay over the parent's row and outside the sub-menu, or the test would prove
  // nothing. With c.x = 250 and the sub-menu starting at 260, the smaller of 270 and 258 is taken,
  // two pixels short of it.
  moveTo(POINT{std::min<LONG>(c.x + 20, subRect.left - 2), c.y});
  // 400 ms is far longer than the 50 ms opening delay yet still short of half a second, so closing
  // at once on leaving the row would be caught.
  runFor(400);
  EXPECT_TRUE(open(sub)) << "400 ms over the parent's next row";
  button(0, false);
}

// ---- keys ------------------------------------------------------------------------------------------------

TEST_P(Menu, DownHighlightsTheInitialItemAndWrapsUpGoesBack) {
  // The separator is added last so that wrapping has to step over it: Down from "Three" must reach
  // "One", and both Up from "One" and End must stop at "Three".
  vmenu *m = menu({"One", "Two", "Three"});
  vmenuItem *separator = vmenuItemCreateOfClass(vmenuSeparatorItemGetClass());
  vmenuAddItem(m, separator);
  popUp(m);
  ASSERT_TRUE(open(m));
  // Popped up without an event, the menu starts with no highlight in any look, so the first Down
  // has to pick the initial item rather than move on from one.
  ASSERT_STREQ(current(m), "");
  const struct {
    UINT key;
    const char *expected;
  } steps[] = {{VK_DOWN, "One"}, {VK_DOWN, "Two"}, {VK_DOWN, "Three"}, {VK_DOWN, "One"},
               {VK_UP, "Three"}, {VK_END, "Three"}, {VK_HOME, "One"}};
  for (const auto &step : steps) {
    key(step.key);
    EXPECT_STREQ(current(m), step.expected) << step.key;
  }
  // Return chooses the highlighted item.
  key(VK_RETURN);
  EXPECT_FALSE(open(m));
  EXPECT_EQ(heard(), (std::vector<std::string>{"chose One"}));
}

TEST_P(Menu, EscapeAbandonsAndAMnemonicChoosesOnlyWithTheLooksModifier) {
  vmenu *m = menu({"Open", "Save"});
  vmenuItemSetMnemonic(vmenuGetItemAt(m, 1), 's');
  vmenuSetPopupOwner(m, ownerCalled);
  popUp(m);
  // Control+S is not the mnemonic.
  platformTestKey(VK_CONTROL, true);
  // The mnemonic is set as a lower-case s and the key sent is the S key. With Control held it must
  // be ignored, leaving the menu open and the log empty.
  key('S');
  platformTestKey(VK_CONTROL, false);
  settle();
  EXPECT_TRUE(open(m));
  EXPECT_TRUE(heard().empty());
  key(VK_ESCAPE);
  EXPECT_FALSE(open(m));
  EXPECT_EQ(heard(), (std::vector<std::string>{"owner"}));
  EXPECT_EQ(vmenuGetSelection(m), nullptr);
  // The plain key is (upper or lower case alike).
  heard().clear();
  // The owner is given again for the second pop-up. The log then shows the order when something is
  // chosen: first the item's command, then the owner.
  vmenuSetPopupOwner(m, ownerCalled);
  popUp(m);
  key('S');
  EXPECT_FALSE(open(m));
  EXPECT_EQ(heard(), (std::vector<std::string>{"chose Save", "owner"}));
}

TEST_P(Menu, AcceleratorsOfSubMenusAreFoundFromTheTopAndRegistered) {
  vmenu *sub = nullptr;
  vmenu *m = cascade(&sub);
  // The capital O is 0x4F, so this word is 0x4F0002. It is also put straight into the event below,
  // so the match does not depend on how a keyboard would spell it.
  const int32_t ctrlO = static_cast<int32_t>((static_cast<uint32_t>('O') << 16) | 0x2);
  vmenuItemSetAccelerator(vmenuGetItemAt(sub, 1), ctrlO);
  EXPECT_EQ(vmenuFindAcceleratorItem(m, ctrlO), vmenuGetItemAt(sub, 1));
  vdict *keys = vdictCreate(vdictHashPointer);
  vmenuRegisterAccelerators(m, keys, N("Accelerator"));
  // The dictionary hashes raw pointers, and an accelerator is filed under its word plus one:
  // 0x4F0002 is found under 0x4F0003. A lookup with the bare word would miss it.
  EXPECT_EQ(vdictGet(keys, reinterpret_cast<const void *>(static_cast<vword>(ctrlO) + 1)), N("Accelerator"));
  vdictDestroy(keys);
  vevent *event = veventCreateKeyDown();
  event->u.key.keyWord = ctrlO;
  // The result tells whether an item was chosen: 1 here, and 0 once the item is disabled. The menu
  // is never opened, and the command runs all the same.
  EXPECT_EQ(vmenuPerformAccelerator(m, event), 1);
  EXPECT_EQ(heard(), (std::vector<std::string>{"chose Y"}));
  EXPECT_FALSE(open(m));
  // A disabled item's accelerator does nothing.
  vmenuItemDisable(vmenuGetItemAt(sub, 1));
  heard().clear();
  EXPECT_EQ(vmenuPerformAccelerator(m, event), 0);
  EXPECT_TRUE(heard().empty());
  veventDestroy(event);
}

// ---- finishing ---------------------------------------------------------------------------------------------

TEST_P(Menu, FinishingChoosesOnlyAnEnabledItemOfAnEnabledMenuAndSwitchesToggles) {
  vmenu *m = vmenuCreate();
  menus.push_back(m);
  vmenuAddItem(m, item("plain"));
  vmenuItem *off = item("off");
  vmenuItemDisable(off);
  vmenuAddItem(m, off);
  vmenuItem *toggle = item("toggle", vmenuToggleItemGetClass());
  vmenuAddItem(m, toggle);
  vmenuItem *exclusive = item("exclusive", vmenuToggleItemGetClass());
  vmenuItemSetExclusive(exclusive, 1);
  vmenuAddItem(m, exclusive);
  struct Row {
    int index;
    bool disableMenu;
    const char *chosen;  // or null
  };
  const Row rows[] = {
      {0, false, "plain"}, {1, false, nullptr}, {0, true, nullptr},
      {2, false, "toggle"}, {2, false, "toggle"}, {3, false, "exclusive"}, {3, false, "exclusive"},
  };
  std::vector<int> toggleStates, exclusiveStates;
  // One menu serves all the rows, so toggle states carry over from row to row, and the order of
  // the table is part of the expected result.
  for (const Row &row : rows) {
    if (row.disableMenu) vmenuDisable(m);
    popUp(m);
    // The highlight is set directly, so the finishing rules are tested without pointer or keys,
    // and even on the disabled item.
    vmenuItemListSetCurrent(vmenuGetItemList(m), vmenuGetItemAt(m, row.index));
    heard().clear();
    vmenuFinish(m, nullptr, 1);
    EXPECT_FALSE(open(m));
    if (row.chosen) {
      EXPECT_EQ(heard(), (std::vector<std::string>{std::string("chose ") + row.chosen}));
      ASSERT_NE(vmenuGetSelection(m), nullptr);
      EXPECT_STREQ(vmenuGetSelection(m)->title, row.chosen);
    } else {
      EXPECT_TRUE(heard().empty()) << row.index;
      EXPECT_EQ(vmenuGetSelection(m), nullptr);
    }
    toggleStates.push_back(vmenuItemIsToggleOn(toggle));
    exclusiveStates.push_back(vmenuItemIsToggleOn(exclusive));
    // Enabled after every row, whether it was disabled or not, so that the disabled row does not
    // spoil those after it.
    vmenuEnable(m);
  }
  // One state is taken after each of the seven rows. The plain toggle goes on in the fourth row
  // and off in the fifth; the exclusive one goes on in the sixth, and choosing it again in the
  // seventh leaves it on.
  EXPECT_EQ(toggleStates, (std::vector<int>{0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(exclusiveStates, (std::vector<int>{0, 0, 0, 0, 0, 1, 1}));
}

TEST_P(Menu, AnItemsCommandThatDestroysTheMenuEndsTheFinishing) {
  // Made without the fixture's helper on purpose: the item's command destroys this menu, and if it
  // were on the fixture's list TearDown would destroy it a second time.
  vmenu *m = vmenuCreate();
  vmenuItem *last = vmenuItemCreateOfClass(vmenuItemGetClass());
  vmenuItemSetTitle(last, vscribeLiteral("last"));
  // Static because the command is a lambda without captures, as a plain function pointer requires,
  // and so can reach the menu only through a variable that outlives the scope.
  static vmenu *doomed = nullptr;
  doomed = m;
  // The pointer is emptied before the destruction begins. Finding it null afterwards proves that
  // the command ran, and no stale address is left behind.
  vmenuItemSetNotify(last, [](vmenuItem *, vevent *) { vmenuDestroy(std::exchange(doomed, nullptr)); });
  vmenuAddItem(m, last);
  vmenuSetPopupOwner(m, ownerCalled);
  popUp(m);
  vmenuItemListSetCurrent(vmenuGetItemList(m), last);
  // The menu is gone when this returns, so nothing after it may use m or the item. An owner call
  // in the log would mean that finishing had gone on with a destroyed menu.
  vmenuFinish(m, nullptr, 1);
  EXPECT_EQ(doomed, nullptr);
  EXPECT_TRUE(heard().empty()) << "the owner of a destroyed menu is not called";
}

TEST_P(Menu, AModalMenuPopsUpOnTheGrabItsOpeningTookAndLetsItGoOnClosing) {
  vmenu *m = menu({"One", "Two"});
  vwindowSetModal(vmenuWindow(m), 1);
  // The second round shows that the grab is taken afresh at each opening, not just left over from
  // the first. The menu is finished with 0, so nothing has to be chosen for the grab to be
  // released.
  for (int round = 0; round < 2; ++round) {
    popUp(m);
    ASSERT_TRUE(open(m));
    EXPECT_TRUE(vwindowIsGrabbing(vmenuWindow(m)));
    vmenuFinish(m, nullptr, 0);
    EXPECT_FALSE(open(m));
    EXPECT_FALSE(vwindowIsGrabbing(vmenuWindow(m)));
  }
}

// ---- motion, placement -------------------------------------------------------------------------------------

TEST_P(Menu, Win95MenusAskForMotionOnlyWhileOpen) {
  vmenu *m = menu({"One"});
  popUp(m);
  EXPECT_EQ((m->window.state & vwindowSTATE_MOTION) != 0, kind() == vlafWIN95);
  vwindowClose(vmenuWindow(m));
  EXPECT_EQ(m->window.state & vwindowSTATE_MOTION, 0);
  // A menu that asked before opening keeps asking.
  vwindowSetMotion(vmenuWindow(m), 1);
  popUp(m);
  vwindowClose(vmenuWindow(m));
  EXPECT_NE(m->window.state & vwindowSTATE_MOTION, 0);
}

TEST_P(Menu, AnOpenWin95MenuIsStoredWithoutTheMotionItAskedForItself) {
  wintest::Scratch file;
  vmenu *m = menu({"One"});
  popUp(m);
  vresource dict = file.dict("open");
  vobjectStore(vmenuObject(m), dict);
  vmenu *loaded = vmenuLoad(dict);
  menus.push_back(loaded);
  // The loaded menu is never opened, so a motion bit on it could only have come out of the stored
  // form.
  EXPECT_EQ(loaded->window.state & vwindowSTATE_MOTION, 0);
  // Still asked for while it stays open.
  EXPECT_EQ((m->window.state & vwindowSTATE_MOTION) != 0, kind() == vlafWIN95);
  // Asked for before it opened: kept.
  vwindowClose(vmenuWindow(m));
  vwindowSetMotion(vmenuWindow(m), 1);
  popUp(m);
  vresource again = file.dict("asked");
  vobjectStore(vmenuObject(m), again);
  vmenu *kept = vmenuLoad(again);
  menus.push_back(kept);
  EXPECT_NE(kept->window.state & vwindowSTATE_MOTION, 0);
}

TEST_P(Menu, APullDownFromTheLowerHalfThatWouldLeaveTheScreenOpensUpwards) {
  vrect screen;
  vwindowGetScreenBounds(&screen);
  vmenu *m = menu({"1", "2", "3", "4", "5", "6", "7", "8"});
  vmenuFrameMetrics metrics{};
  vmenuGetFrameMetrics(m, &metrics);
  // The menu has to be laid out once before its height means anything, and the rows below are
  // built from that height.
  vmenuPlace(m, &metrics);
  const int height = m->window.rect.height;
  bool upwards = kind() == vlafWINDOWS || kind() == vlafWIN95 || kind() == vlafCUA;
  struct Row {
    int titleY;
    bool wouldLeave;
  };
  // Opened downwards, the menu's lower edge is at titleY - height: -1 in the first row, just off
  // the screen, and 1 in the second, just on it. The third title is near the top, where there is
  // plenty of room below.
  const Row rows[] = {{height - 1, true}, {height + 1, false}, {screen.height - 30, false}};
  for (const Row &row : rows) {
    vrect title = R(200, row.titleY, 50, 20);
    vmenuPlaceBelow(m, vwindowGetRoot(), &title);
    bool above = m->window.rect.y >= row.titleY;
    // Only the first row can open upwards, and only in the three looks named above. The others
    // keep the menu below the title even though it then leaves the screen by a pixel.
    EXPECT_EQ(above, row.wouldLeave && upwards) << row.titleY;
    if (!above) {
      // Heights count upwards here, so y + height is the menu's top edge. Resting just below the
      // title means that this edge touches the title's lower one.
      EXPECT_EQ(m->window.rect.y + m->window.rect.height, row.titleY) << "just below";
    }
  }
}

TEST_P(Menu, PlacementKeepsTheMenuFourPixelsInsideTheScreen) {
  vrect screen;
  vwindowGetScreenBounds(&screen);
  vmenu *m = menu({"One", "Two"});
  vrect anchor = R(screen.width - 2, 300, 1, 1);
  vmenuPlaceRelative(m, &anchor, 9, 11);
  // The anchor is two pixels from the right edge, so the menu has to be pushed back: on a screen
  // 1024 wide its right edge ends at 1020. The second anchor lies off the left side and gives x =
  // 4.
  EXPECT_EQ(m->window.rect.x + m->window.rect.width, screen.width - 4);
  anchor = R(-50, 300, 1, 1);
  vmenuPlaceRelative(m, &anchor, 1, 11);
  EXPECT_EQ(m->window.rect.x, 4);
}

// ---- stored form, ownership ----------------------------------------------------------------------------------

TEST_P(Menu, TheStoredFormKeepsStateAndMnemonicAndAStoredMenuMustBeAMenu) {
  wintest::Scratch file;
  vmenu *m = menu({"One", "Two"});
  vmenuSetMnemonic(m, 'f');
  vmenuDisable(m);
  vresource dict = file.dict("menu");
  vobjectStore(vmenuObject(m), dict);
  vmenu *loaded = vmenuLoad(dict);
  menus.push_back(loaded);
  EXPECT_EQ(vmenuGetMnemonic(loaded), 'f');
  EXPECT_FALSE(vmenuIsEnabled(loaded));
  // The mask 0xE covers three flag bits, and comparing with the mask itself demands that all three
  // are set, not just one of them.
  EXPECT_EQ(vmenuGetFlags(loaded) & 0xE, 0xE) << "refreshes and layout pending";
  ASSERT_EQ(vmenuGetItemCount(loaded), 2);
  EXPECT_STREQ(vmenuGetItemAt(loaded, 1)->title, "Two");

  // A window stored as a menu, under "Menu" of an item and of a dialog.
  vresource window = file.dict("window");
  vwindow *plain = vwindowCreate();
  vwindowStore(plain, window);
  vwindowDestroy(plain);
  EXPECT_EQ(raised([&] { vmenuLoad(window); }), &vexArgClass);
  // A window stored as a sub-menu.
  {
    vresource holder = file.dict("subitem");
    vmenuItem *i = item("Sub", vmenuSubMenuItemGetClass());
    // The item is stored without a sub-menu, and a plain window is then written under "SubMenu" in
    // the same dictionary. The result is well formed except for the class of that one entry.
    vobjectStore(vmenuItemObject(i), holder);
    vmenuItemDestroy(i);
    vwindow *stray = vwindowCreate();
    vobjectStore(&stray->object, vresourceCreate(holder, N("SubMenu"), vresDICTIONARY));
    vwindowDestroy(stray);
    EXPECT_EQ(raised([&] { vmenuItemLoad(holder); }), &vexArgClass);
  }
  for (const char *kindName : {"item", "dialog"}) {
    SCOPED_TRACE(kindName);
    vresource holder = file.dict(kindName);
    bool isItem = std::string(kindName) == "item";
    if (isItem) {
      vdialogItem *i = vdialogItemCreateOfClass(vdialogItemGetClass());
      vobjectStore(vdialogItemObject(i), holder);
      vdialogItemDestroy(i);
    } else {
      vdialog *d = vdialogCreate();
      vobjectStore(vdialogObject(d), holder);
      vdialogDestroy(d);
    }
    // Same approach as for the sub-menu: the holder is stored properly first, then gets a "Menu"
    // entry that holds a window. The entry is later overwritten with a real menu, so the same
    // holder must go from refused to accepted.
    vresource wrong = vresourceCreate(holder, N("Menu"), vresDICTIONARY);
    vwindow *stray = vwindowCreate();
    vobjectStore(&stray->object, wrong);
    vwindowDestroy(stray);
    if (isItem)
      EXPECT_EQ(raised([&] { vdialogItemLoad(holder); }), &vexArgClass);
    else
      EXPECT_EQ(raised([&] { vdialogLoad(holder); }), &vexArgClass);
    // A real menu loads.
    vobjectStore(vmenuObject(m), vresourceMake(holder, N("Menu")));
    if (isItem) {
      vdialogItem *i = vdialogItemLoad(holder);
      ASSERT_NE(vdialogItemGetMenu(i), nullptr);
      EXPECT_TRUE(vmenuIsMenu(vdialogItemGetMenu(i)));
      vdialogItemDestroy(i);
    } else {
      vdialog *d = vdialogLoad(holder);
      EXPECT_TRUE(vmenuIsMenu(vdialogGetMenu(d)));
      vdialogDestroy(d);
    }
  }
}

TEST_P(Menu, InThePinLooksAPinnedStyleAddsAPinWhoseChoiceMakesAPinnedCopy) {
  wintest::Scratch file;
  const bool pins = (vlafGetCurrent()->flags & vlafPUSH_PINS) != 0;
  vmenu *m = menu({"One", "Two"});
  vwindowAddStyle(vmenuWindow(m), vwindowSTYLE_PINNED);
  // Adding the style is enough to insert the pin, and it goes in at index 0, which shifts "One"
  // and "Two" to 1 and 2. In the other looks the count stays at 2 and the test ends here.
  ASSERT_EQ(vmenuGetItemCount(m), pins ? 3 : 2);
  if (!pins) return;
  vmenuItem *pin = vmenuGetItemAt(m, 0);
  EXPECT_TRUE(vclassIsSubclass(vmenuItemClassOf(pin), vmenuPushPinItemGetClass()));
  EXPECT_NE(vmenuGetFlags(m) & vmenuHAS_PIN, 0);

  // Stored without the pin; loaded, the pin comes back.
  vresource dict = file.dict("pinned");
  vobjectStore(vmenuObject(m), dict);
  // Storing must not change the menu in memory: the pin that is missing from the stored form has
  // to be in place again afterwards.
  EXPECT_EQ(vmenuGetItemCount(m), 3) << "the pin is back after storing";
  vmenu *loaded = vmenuLoad(dict);
  menus.push_back(loaded);
  ASSERT_EQ(vmenuGetItemCount(loaded), 3);
  EXPECT_STREQ(vmenuGetItemAt(loaded, 1)->title, "One");

  // Choosing the pin: a pinned copy that stays open, without a pin.
  popUp(m);
  vmenuItemListSetCurrent(vmenuGetItemList(m), pin);
  vmenuFinish(m, nullptr, 1);
  // The pin's Data is the link to its copy. The getter returns a const pointer, so the constness
  // is cast away to work on the copy.
  auto *copy = static_cast<vmenu *>(const_cast<void *>(vmenuItemGetData(pin)));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(open(copy));
  EXPECT_NE(vmenuGetFlags(copy) & vmenuPINNED_COPY, 0);
  EXPECT_EQ(vmenuGetItemCount(copy), 2);
  EXPECT_EQ(copy->window.style, vmenuSTYLE_PINNED_COPY);
  EXPECT_NE(copy->window.state & vwindowSTATE_FOCUSABLE, 0);
  EXPECT_EQ(vmenuGetPopupAnchor(copy), vmenuItemObject(pin));
  EXPECT_EQ(vmenuItemIsEnabled(pin) != 0, kind() == vlafMOTIF) << "the pin is disabled outside Motif";
  // Choosing in the copy leaves it open.
  vmenuItemListSetCurrent(vmenuGetItemList(copy), vmenuGetItemAt(copy, 1));
  heard().clear();
  // The same call that closes an ordinary menu must run the command here and leave the copy open.
  vmenuFinish(copy, nullptr, 1);
  EXPECT_EQ(heard(), (std::vector<std::string>{"chose Two"}));
  EXPECT_TRUE(open(copy));
  // Closed, the copy enables the pin again; destroyed, it leaves the pin.
  vwindowClose(vmenuWindow(copy));
  EXPECT_TRUE(vmenuItemIsEnabled(pin));
  vmenuDestroy(copy);
  // The pin must forget a destroyed copy, or its Data would point at freed memory.
  EXPECT_EQ(vmenuItemGetData(pin), nullptr);
  // A second copy goes with its menu.
  popUp(m);
  vmenuItemListSetCurrent(vmenuGetItemList(m), pin);
  vmenuFinish(m, nullptr, 1);
  EXPECT_NE(vmenuItemGetData(pin), nullptr);
  // Taken off the fixture's list before it is destroyed, since TearDown would otherwise destroy it
  // again. The second copy is deliberately left alive at this point, so the menu's own destruction
  // has to deal with it.
  menus.erase(std::find(menus.begin(), menus.end(), m));
  vmenuDestroy(m);
  // Clearing the style takes the pin away.
  vmenu *other = menu({"One"});
  vwindowAddStyle(vmenuWindow(other), vwindowSTYLE_PINNED);
  EXPECT_EQ(vmenuGetItemCount(other), 2);
  vwindowSetStyle(vmenuWindow(other), other->window.style & ~vwindowSTYLE_PINNED);
  EXPECT_EQ(vmenuGetItemCount(other), 1);
}

TEST_P(Menu, DestroyingAMenuWithdrawsTheSubMenuDelayItsItemPosted) {
  vwindow *w = under();
  vmenu *sub = nullptr;
  titleMenu = cascade(&sub);
  titleRect = R(20, 250, 60, 20);
  moveTo(dialogtest::windowToScreen(w, 50, 260));
  button(0, true);
  moveTo(rowPoint(titleMenu, 1));
  // The 50 ms delay is pending; the menu (and its items) go.
  menus.erase(std::find(menus.begin(), menus.end(), titleMenu));
  vmenuDestroy(titleMenu);
  // The recording window reads titleMenu on every press, so a pointer left to the destroyed menu
  // would be used by the next one.
  titleMenu = nullptr;
  // 100 ms goes well past the 50 ms delay. An event still queued for the destroyed item would be
  // delivered in this run, so coming through it without a crash is the whole test.
  runFor(100);
  button(0, false);
  SUCCEED();
}

// Every test of the fixture runs once for each entry of kLooks, and SetUp switches to that look.
// The entry's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Looks, Menu, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
