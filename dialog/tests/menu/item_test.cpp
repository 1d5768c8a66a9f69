// Menu items: what each class starts with, attributes by name, setters that
// announce only real changes, the stored form (flags masked, empty values
// left out, a sub-menu that is no menu refused), exclusive groups bounded
// by separators, choosing an item, reactions to changes, copies, and the
// sub-menu opened after 50 ms of rest.
#include <string>
#include <vector>

#include "dialog/tests/menu/item_fixture.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "runtime/tests/support/runtime_test.h"
#include "window/look/vlaf.h"
#include "window/tests/support/window_test.h"

namespace menuitemtest {
namespace {

using Items = MenuItemTest;

// One row per item class. `flags` is compared with the item's whole flag word, so a bit too many
// fails as surely as one missing.
struct KindCase {
  const char *name;
  vclass *(*cls)(void);
  uint16_t flags;
};

TEST_F(Items, EachKindStartsEnabledAndEmptyButTheSeparator) {
  const KindCase cases[] = {
      {"plain", vmenuItemGetClass, vmenuItemENABLED},
      {"separator", vmenuSeparatorItemGetClass, 0},
      {"toggle", vmenuToggleItemGetClass, vmenuItemENABLED | vmenuItemTOGGLE_CAPABLE},
      {"push-pin", vmenuPushPinItemGetClass, vmenuItemENABLED},
      {"sub-menu", vmenuSubMenuItemGetClass, vmenuItemENABLED},
  };
  // item() hands each new item to the fixture, which destroys it in TearDown, so the loop has
  // nothing to release.
  for (const KindCase &c : cases) {
    vmenuItem *i = item(c.cls());
    EXPECT_EQ(i->flags, c.flags) << c.name;
    EXPECT_STREQ(i->title, "") << c.name;
    EXPECT_EQ(i->accelerator, 0) << c.name;
    EXPECT_EQ(i->mnemonic, 0) << c.name;
    EXPECT_EQ(vmenuItemGetSubMenu(i), nullptr) << c.name;
  }
  vmenuItem *separator = item(vmenuSeparatorItemGetClass());
  vmenuItemEnable(separator);
  EXPECT_FALSE(vmenuItemIsEnabled(separator)) << "enabling a separator does nothing";
  // The window class does not derive from the item class, so creation must be refused by raising
  // vexArgClass rather than by returning null.
  EXPECT_EQ(raised([] { vmenuItemCreateOfClass(vwindowGetClass()); }), &vexArgClass);
}

// The form of a value depends on the attribute: Title is passed as text, Accelerator and Mnemonic
// as a pointer to the value, State, Toggle and Exclusive as interned names, and Key as a list of
// key bindings. A value passed in the wrong form would be misread, because the setter takes an
// untyped pointer.
TEST_F(Items, AttributesByName) {
  vmenuItem *plain = item();
  vmenuItem *toggle = item(vmenuToggleItemGetClass());
  vobject *p = vmenuItemObject(plain);
  vobject *t = vmenuItemObject(toggle);

  vobjectSetAttribute(p, N("Title"), "Open");
  EXPECT_STREQ(static_cast<const char *>(vobjectGetAttribute(p, N("Title"))), "Open");
  const int32_t key = 0x4F0002;
  vobjectSetAttribute(p, N("Accelerator"), &key);
  EXPECT_EQ(*static_cast<const int32_t *>(vobjectGetAttribute(p, N("Accelerator"))), key);
  const unsigned char o = 'O';
  vobjectSetAttribute(p, N("Mnemonic"), &o);
  EXPECT_EQ(plain->mnemonic, 'O');

  // State: the two names switch, anything else is ignored.
  const struct {
    const char *value;
    bool enabled;
  } states[] = {{"Disabled", false}, {"Bogus", false}, {"Enabled", true}, {"Bogus", true}};
  // "Bogus" comes once after "Disabled" and once after "Enabled". An implementation that took an
  // unknown name for either state would therefore fail one of the two rows.
  for (const auto &s : states) {
    vobjectSetAttribute(p, N("State"), N(s.value));
    EXPECT_EQ(vmenuItemIsEnabled(plain) != 0, s.enabled) << s.value;
    // The answer is compared by pointer, not by text. That works because N() interns, so equal
    // names share one address.
    EXPECT_EQ(vobjectGetAttribute(p, N("State")), N(s.enabled ? "Enabled" : "Disabled"));
  }

  // Exclusive and Toggle: only toggle-capable items take and answer them.
  vobjectSetAttribute(p, N("Toggle"), N("On"));
  vobjectSetAttribute(p, N("Exclusive"), N("True"));
  EXPECT_EQ(plain->flags & (vmenuItemTOGGLE_ON | vmenuItemEXCLUSIVE), 0);
  EXPECT_EQ(vobjectGetAttribute(p, N("Toggle")), nullptr);
  EXPECT_EQ(vobjectGetAttribute(p, N("Exclusive")), nullptr);
  vobjectSetAttribute(t, N("Toggle"), N("On"));
  vobjectSetAttribute(t, N("Exclusive"), N("True"));
  EXPECT_EQ(vobjectGetAttribute(t, N("Toggle")), N("On"));
  EXPECT_EQ(vobjectGetAttribute(t, N("Exclusive")), N("True"));
  vobjectSetAttribute(t, N("Toggle"), N("Off"));
  EXPECT_EQ(vobjectGetAttribute(t, N("Toggle")), N("Off"));

  // Key: the last key of the list; an empty list changes nothing.
  vcommandKeyBinding *keys = vcommandCreateKeyBinding();
  // The list holds no key yet, so the accelerator set by name above, 0x4F0002, has to survive.
  // After two keys are added, the same call takes the second one, 0x420004, and drops 0x410002.
  vobjectSetAttribute(p, N("Key"), keys);
  EXPECT_EQ(plain->accelerator, key) << "an empty key list";
  vcommandAddKey(keys, 0x410002);
  vcommandAddKey(keys, 0x420004);
  vobjectSetAttribute(p, N("Key"), keys);
  EXPECT_EQ(plain->accelerator, 0x420004);
  vcommandDestroyKeyBinding(keys);
  // Key can be set but not read back: it answers null even though the accelerator was just changed
  // through it.
  EXPECT_EQ(vobjectGetAttribute(p, N("Key")), nullptr);
  EXPECT_EQ(vobjectGetAttribute(p, N("ForegroundHilite")), nullptr);
  EXPECT_EQ(vobjectGetAttribute(p, N("ShadowTop")), nullptr);
}

// The item belongs to the recording class, whose notify slot logs "item " plus the attribute
// before passing the call on. Counting those entries after two equal calls tells a real change
// from a repeated one.
TEST_F(Items, SettersAnnounceOnlyRealChanges) {
  vmenuItem *i = item(recordingItemClass());
  vfont *font = vapplicationDetermineFont(vapplicationGetCurrent());
  vcolorShared *red = vcolorGetBlack();
  const struct {
    const char *attribute;
    void (*set)(vmenuItem *, vfont *, vcolorShared *);
  } cases[] = {
      {"Title", [](vmenuItem *x, vfont *, vcolorShared *) { vmenuItemSetTitle(x, vscribeString("Save")); }},
      {"Accelerator", [](vmenuItem *x, vfont *, vcolorShared *) { vmenuItemSetAccelerator(x, 0x530002); }},
      {"Mnemonic", [](vmenuItem *x, vfont *, vcolorShared *) { vmenuItemSetMnemonic(x, 'S'); }},
      {"Font", [](vmenuItem *x, vfont *f, vcolorShared *) { vmenuItemSetFont(x, f); }},
      {"Foreground", [](vmenuItem *x, vfont *, vcolorShared *c) { vmenuItemSetForeground(x, c); }},
      {"State", [](vmenuItem *x, vfont *, vcolorShared *) { vmenuItemDisable(x); }},
  };
  // Both calls go to the same item and the item is kept from case to case. For Title, each call
  // passes a scribe from its own vscribeString call, so it is the text that has to count as
  // unchanged. For State, the first call turns the enabled item off and the second finds it off
  // already.
  for (const auto &c : cases) {
    Log::clear();
    c.set(i, font, red);
    c.set(i, font, red);
    int heard = 0;
    // Only entries for the attribute under test are counted, since a setter may announce something
    // else as well, such as a new size.
    for (const std::string &s : Log::heard())
      if (s == std::string("item ") + c.attribute) ++heard;
    EXPECT_EQ(heard, 1) << c.attribute << ": once for two equal settings";
  }
  // The title "Save" is still in place from the first case; no later case touches it.
  EXPECT_TRUE(i->flags & vmenuItemOWNS_TITLE) << "a copied scribe's text is owned";
  vmenuItemSetTitle(i, vscribeLiteral("Literal"));
  EXPECT_FALSE(i->flags & vmenuItemOWNS_TITLE) << "a literal is borrowed";
}

// ---- the stored form --------------------------------------------------------------------------------

TEST_F(Items, LoadingMasksTheFlagsAndWithoutThemStartsAsTheKind) {
  // Loading keeps the low four bits of the stored flags: 0xFF becomes 0xF, 0x30 becomes 0 and 0x5
  // stays as it is. With no "Flags" entry the item gets its kind's starting value, for example 0x9
  // for a toggle, which is enabled plus toggle-capable.
  const struct {
    vclass *(*cls)(void);
    int stored;  // -1: no "Flags"
    uint16_t loaded;
  } cases[] = {
      {vmenuItemGetClass, 0xFF, 0xF},        {vmenuItemGetClass, 0x30, 0x0},
      {vmenuItemGetClass, 0x5, 0x5},         {vmenuToggleItemGetClass, 0xD, 0xD},
      {vmenuItemGetClass, -1, 0x1},          {vmenuToggleItemGetClass, -1, 0x9},
      {vmenuSeparatorItemGetClass, -1, 0x0},
  };
  for (const auto &c : cases) {
    wintest::Scratch file;
    vresource stored = file.dict("item");
    // A regular item is stored first and its "Flags" entry is then removed or overwritten. The
    // rest of the stored form stays valid, so the flags alone decide the outcome.
    vobjectStore(vmenuItemObject(item(c.cls())), stored);
    if (c.stored < 0)
      vresourceRemove(stored, N("Flags"));
    else
      vresourceSetInteger(stored, N("Flags"), c.stored);
    vmenuItem *loaded = vmenuItemLoad(stored);
    // vmenuItemLoad bypasses item(), so the loaded item is put on the fixture's list by hand to be
    // destroyed in TearDown.
    items.push_back(loaded);
    EXPECT_EQ(loaded->flags, c.loaded) << vclassGetName(c.cls()) << " stored " << c.stored;
  }
}

TEST_F(Items, TheStoredFormReadsBackAndLeavesEmptyValuesOut) {
  wintest::Scratch file;
  vmenuItem *empty = item();
  vresource bare = file.dict("bare");
  vobjectStore(vmenuItemObject(empty), bare);
  // Flags is missing from this list on purpose: it is written even for an empty item, and the
  // check after the loop expects the enabled bit, 1.
  for (const char *tag : {"Title", "Accelerator", "Mnemonic", "Font", "Foreground", "SubMenu"})
  {
    vresource found;
    EXPECT_FALSE(vresourceTestGet(bare, N(tag), &found)) << tag;
  }
  EXPECT_EQ(vresourceGetInteger(bare, N("Flags")), 1);

  vmenuItem *full = item(vmenuSubMenuItemGetClass(), "Recent");
  vmenuItemSetAccelerator(full, 0x520002);
  vmenuItemSetMnemonic(full, 'R');
  vmenuItemSetForeground(full, vcolorGetBlack());
  FakeMenu *sub = menu();
  // The sub-menu item owns its menu from here on and destroys it with itself. TearDown destroys
  // everything still in `menus`, so leaving the menu there would destroy it twice.
  std::erase(menus, sub);
  vmenuItemSetSubMenu(full, asMenu(sub));
  vresource stored = file.dict("full");
  vobjectStore(vmenuItemObject(full), stored);
  vmenuItem *back = vmenuItemLoad(stored);
  items.push_back(back);
  EXPECT_EQ(vmenuItemClassOf(back), vmenuSubMenuItemGetClass());
  EXPECT_STREQ(back->title, "Recent");
  EXPECT_TRUE(back->flags & vmenuItemOWNS_TITLE);
  EXPECT_EQ(back->accelerator, 0x520002);
  EXPECT_EQ(back->mnemonic, 'R');
  ASSERT_NE(vmenuItemGetForeground(back), nullptr);
  // The colours are compared by value, because the loaded item need not share the colour object of
  // the stored one.
  EXPECT_TRUE(vcolorEqual(&vmenuItemGetForeground(back)->color, &vcolorGetBlack()->color));
  ASSERT_NE(vmenuItemGetSubMenu(back), nullptr);
  // Loading has to build a second menu instead of pointing at the first. Its class is
  // fakeMenuClass, which is what the menu check installed in SetUp accepts.
  EXPECT_NE(vmenuItemGetSubMenu(back), asMenu(sub));
  EXPECT_EQ(vobjectClassOf(reinterpret_cast<vobject *>(vmenuItemGetSubMenu(back))), fakeMenuClass());
}

TEST_F(Items, AStoredSubMenuThatIsNoMenuIsRefusedAndNothingKept) {
  wintest::Scratch file;
  vresource stored = file.dict("item");
  vobjectStore(vmenuItemObject(item(vmenuSubMenuItemGetClass(), "Recent")), stored);
  vwindow *notMenu = vwindowCreate();
  // The item is stored correctly and then given a plain window under "SubMenu". That window is a
  // valid stored object, but its class fails the fixture's menu check, so loading the item must
  // raise.
  vobjectStore(&notMenu->object, vresourceMake(stored, N("SubMenu")));
  vwindowDestroy(notMenu);
  EXPECT_EQ(raised([&] { vmenuItemLoad(stored); }), &vexArgClass);

  // Something stored that is no item at all.
  vresource window = file.dict("window");
  // Here the outer object itself has the wrong class: a valid window is loaded where an item is
  // expected.
  vwindow *w = vwindowCreate();
  vobjectStore(&w->object, window);
  vwindowDestroy(w);
  EXPECT_EQ(raised([&] { vmenuItemLoad(window); }), &vexArgClass);
}

// ---- exclusive groups ---------------------------------------------------------------------------------

TEST_F(Items, AnExclusiveToggleTurnsOffOnlyItsGroupBetweenSeparators) {
  // Rows: E exclusive toggle on, T plain toggle on, - separator, P plain.
  const struct {
    const char *rows;
    int turnOn;
    const char *after;  // 1 for each row that is on afterwards, . otherwise
  } cases[] = {
      {"EEE", 1, ".1."},      {"EE-EE", 0, "1..11"}, {"EE-EE", 4, "11..1"}, {"TEE", 2, "1.1"},
      {"E-E-E", 2, "1.1.1"},  {"EPE", 0, "1.."},
  };
  // For "EE-EE" with row 0 turned on, row 1 goes off, while rows 3 and 4 lie beyond the separator
  // and stay on, giving "1..11". In "TEE" the leading toggle is not exclusive and keeps its state,
  // giving "1.1". In "EPE" the plain item does not end the group, so turning on row 0 still
  // reaches row 2.
  for (const auto &c : cases) {
    FakeMenu *m = menu();
    std::vector<vmenuItem *> rows;
    for (const char *r = c.rows; *r; ++r) {
      vclass *cls = *r == '-' ? vmenuSeparatorItemGetClass() : *r == 'P' ? vmenuItemGetClass() : vmenuToggleItemGetClass();
      vmenuItem *i = add(m, cls, "row");
      if (*r == 'E') vmenuItemSetExclusive(i, 1);
      // On from the start, set directly so the group's rule does not run yet.
      if (*r == 'E' || *r == 'T') i->flags |= vmenuItemTOGGLE_ON;
      rows.push_back(i);
    }
    // The row is switched off directly first, so that the setter below sees a real change from off
    // to on and the group's rule has a reason to run.
    rows[c.turnOn]->flags &= static_cast<uint16_t>(~vmenuItemTOGGLE_ON);
    vmenuItemSetToggle(rows[c.turnOn], 1);
    std::string after;
    for (vmenuItem *i : rows) after += (i->flags & vmenuItemTOGGLE_ON) ? '1' : '.';
    std::string expected = c.after;
    EXPECT_EQ(after, expected) << c.rows << " turning on row " << c.turnOn;
  }
}

// ---- choosing ------------------------------------------------------------------------------------------

std::vector<std::string> &chosen() {
  static std::vector<std::string> log;
  return log;
}

// The item's tag arrives among the arguments under "Tag". Logging it shows which item the command
// was run for.
int issueRecord(vcommand *, vdict *arguments) {
  chosen().push_back(std::string("command ") + static_cast<const char *>(vdictGet(arguments, N("Tag"))));
  return 1;
}
// The answer does not look at the item, so the command counts as enabled even when the item that
// names it is disabled.
int queryEnabled(vcommand *, vdict *arguments) {
  vdictSet(arguments, N("Dispatch"), N("Enabled"));
  return 1;
}

// The expected order is hook, notify, command. Disabling the item removes the hook alone from that
// sequence; the notify function and the command bound to the tag still run.
TEST_F(Items, ChoosingRunsTheHookOnlyForEnabledItemsTheNotifyAndCommandAlways) {
  vmenuItemSetIssueHook([](vmenuItem *i, vevent *) { chosen().push_back(std::string("hook ") + i->title); });
  // The menu's window binds the item's tag.
  FakeMenu *m = menu();
  vcommandSpace *space = vcommandSpaceCreate();
  const vcommandFunctionEntry commands[] = {{"Quit", issueRecord, queryEnabled}};
  vcommandSpaceAddDict(space, N("Command"), vcommandCreateFunctionDict(vcommandGetFunctionClass(), commands, 1));
  // The item carries no command of its own. Its tag "Quit" is matched against this space on the
  // window of the menu that holds the item, and the window takes over ownership of the space.
  vwindowSetSpaceOwned(&m->window, space);
  const struct {
    bool enabled;
    std::vector<std::string> log;
  } cases[] = {
      {true, {"hook Quit", "notify Quit", "command Quit"}},
      {false, {"notify Quit", "command Quit"}},
  };
  for (const auto &c : cases) {
    chosen().clear();
    vmenuItem *i = add(m, nullptr, "Quit");
    vobjectSetTag(vmenuItemObject(i), N("Quit"));
    vmenuItemSetNotify(i, [](vmenuItem *x, vevent *) { chosen().push_back(std::string("notify ") + x->title); });
    if (!c.enabled) vmenuItemDisable(i);
    // The event stays the test's property: issuing the item does not consume it, so it is
    // destroyed right after.
    vevent *event = veventCreateButtonUp();
    vmenuItemIssue(i, event);
    veventDestroy(event);
    EXPECT_EQ(chosen(), c.log) << (c.enabled ? "enabled" : "disabled");
  }
}

// ---- reactions ------------------------------------------------------------------------------------------

TEST_F(Items, ChangesDamageTheRowAndShapeChangesResizeTheMenu) {
  const struct {
    const char *attribute;
    void (*change)(vmenuItem *);
    int flags;  // of the damage, -1 for none
    bool size;
  } cases[] = {
      {"Title", [](vmenuItem *i) { vmenuItemSetTitle(i, vscribeLiteral("Longer title")); }, 0, true},
      {"Accelerator", [](vmenuItem *i) { vmenuItemSetAccelerator(i, 0x4E0002); }, 0, true},
      {"Foreground", [](vmenuItem *i) { vmenuItemSetForeground(i, vcolorGetWhite()); }, 1, false},
      {"State", [](vmenuItem *i) { vmenuItemDisable(i); }, 1, false},
      {"Mnemonic", [](vmenuItem *i) { vmenuItemSetMnemonic(i, 'x'); }, 0, false},
  };
  for (const auto &c : cases) {
    // Each case gets a new menu, so a title or state changed by one row of the table cannot affect
    // the layout of the next.
    FakeMenu *m = menu();
    add(m, nullptr, "first");
    vmenuItem *i = add(m, nullptr, "second");
    layOut(m, 500);
    vrect cell{};
    // The row's rectangle is read before the change. Damage is expected for the place where the
    // row is still drawn, even when a longer title makes the menu resize afterwards.
    vmenuItemListGetItemRect(&m->items, 1, &cell, nullptr);
    // Adding items and laying them out may log as well, so the logs are emptied just before the
    // change under test.
    Log::clear();
    c.change(i);
    ASSERT_FALSE(Log::damage().empty()) << c.attribute;
    EXPECT_EQ(Log::damage().front().first, cell) << c.attribute;
    EXPECT_EQ(Log::damage().front().second, c.flags) << c.attribute;
    bool sized = std::find(Log::heard().begin(), Log::heard().end(), "Size") != Log::heard().end();
    EXPECT_EQ(sized, c.size) << c.attribute << ": the menu hears Size";
  }
}

// An item that has its own font ignores the menu's font, and a disabled item ignores the menu's
// state. ShadowTop reaches all three items, and Title is not passed down at all.
TEST_F(Items, MenuChangesReachOnlyItemsWithoutTheirOwnValue) {
  FakeMenu *m = menu();
  vmenuItem *own = add(m, recordingItemClass(), "own");
  vmenuItem *inherits = add(m, recordingItemClass(), "inherits");
  vmenuItem *disabled = add(m, recordingItemClass(), "disabled");
  vmenuItemSetFont(own, vapplicationDetermineFont(vapplicationGetCurrent()));
  vmenuItemDisable(disabled);
  const struct {
    const char *attribute;
    std::vector<std::string> heard;
  } cases[] = {
      {"Font", {"item Font", "item Font"}},        // inherits and disabled, not own
      {"State", {"item State", "item State"}},     // own and inherits, not disabled
      {"ShadowTop", {"item ShadowTop", "item ShadowTop", "item ShadowTop"}},
      {"Title", {}},
  };
  for (const auto &c : cases) {
    Log::clear();
    vdict *notification = vdictCreate(vnameHash);
    vobjectPropagateNotify(vmenuItemListObject(&m->items), N(c.attribute), notification);
    vdictDestroy(notification);
    // The log entries do not name the item that heard them, so the number of entries is what shows
    // how many items were reached.
    std::vector<std::string> heard;
    for (const std::string &s : Log::heard())
      if (s == std::string("item ") + c.attribute) heard.push_back(s);
    EXPECT_EQ(heard, c.heard) << c.attribute;
  }
  (void)inherits;
}

TEST_F(Items, ACopyOwnsItsTitleClonesTheSubMenuAndAnnouncesSize) {
  vmenuItem *source = item(vmenuSubMenuItemGetClass());
  vmenuItemSetTitle(source, vscribeString("Recent"));
  vmenuItemSetAccelerator(source, 0x520002);
  FakeMenu *sub = menu();
  std::erase(menus, sub);
  vmenuItemSetSubMenu(source, asMenu(sub));
  vmenuItem *to = item(recordingItemClass());
  Log::clear();
  vobjectCopy(vmenuItemObject(source), vmenuItemObject(to));
  EXPECT_STREQ(to->title, "Recent");
  // Different addresses show that the copy holds its own text. If both items pointed at one owned
  // title, destroying them would free it twice.
  EXPECT_NE(to->title, source->title);
  EXPECT_EQ(to->accelerator, 0x520002);
  ASSERT_NE(vmenuItemGetSubMenu(to), nullptr);
  EXPECT_NE(vmenuItemGetSubMenu(to), vmenuItemGetSubMenu(source));
  EXPECT_NE(std::find(Log::heard().begin(), Log::heard().end(), "item Size"), Log::heard().end());
}

// ---- sub-menus -----------------------------------------------------------------------------------------

class SubMenus : public MenuItemTest {
 protected:
  // The cascade item becomes row 0 and the other item row 1; the tests select rows by these
  // indexes. The rows are laid out because the sub-menu is placed by the row's rectangle. The
  // child is taken off `menus` because the cascade item owns it from then on.
  void SetUp() override {
    MenuItemTest::SetUp();
    parent = menu(100, 300, 120, 200);
    parent->open = true;
    cascade = add(parent, vmenuSubMenuItemGetClass(), "More");
    other = add(parent, nullptr, "Other");
    layOut(parent, 500);
    child = menu(0, 0, 80, 60);
    std::erase(menus, child);
    vmenuItemSetSubMenu(cascade, asMenu(child));
  }
  // The caller destroys the event. Its window is the parent's, as for a pointer being dragged over
  // the parent's rows.
  vevent *drag() {
    vevent *event = veventCreateDrag();
    event->window = &parent->window;
    return event;
  }
  FakeMenu *parent = nullptr, *child = nullptr;
  vmenuItem *cascade = nullptr, *other = nullptr;
};

TEST_F(SubMenus, ADraggedOverItemOpensItsSubMenuOnlyAfter50msOfRest) {
  const struct {
    const char *name;
    bool movesOn;
    int wait;
    int popups;
  } cases[] = {
      {"49 ms", false, 49, 0},
      {"50 ms", false, 50, 1},
      {"moved on", true, 50, 0},
  };
  // advance(49) stops at 49.5 ms, before the 50 ms timer is due, while advance(50) stops at 50.5
  // ms and lets it run. In the third case the current row changes before the time is up, so the
  // timer must not open anything.
  for (const auto &c : cases) {
    child->popups = 0;
    child->open = false;
    vmenuItemListSetCurrentIndex(&parent->items, 0, 1);
    vevent *event = drag();
    // The call answers 1 although nothing has popped up yet: for a drag, scheduling the opening
    // already counts as handled.
    EXPECT_EQ(vmenuItemPopupSubMenu(cascade, event), 1) << c.name;
    veventDestroy(event);
    EXPECT_EQ(child->popups, 0) << c.name << ": not at once";
    if (c.movesOn) vmenuItemListSetCurrentIndex(&parent->items, 1, 1);
    advance(c.wait);
    EXPECT_EQ(child->popups, c.popups) << c.name;
    // Any delayed event still pending, as in the 49 ms case, runs out here before the next case
    // resets the counter.
    advance(100);
    vmenuItemListSetCurrentIndex(&parent->items, -1, 0);
  }
}

TEST_F(SubMenus, OpeningSetsThePopUpRecordBesideTheRow) {
  vmenuItemListSetCurrentIndex(&parent->items, 0, 1);
  vevent *press = veventCreateButtonDown();
  press->window = &parent->window;
  EXPECT_EQ(vmenuItemPopupSubMenu(cascade, press), 1);
  veventDestroy(press);
  EXPECT_EQ(child->popups, 1) << "a press opens at once";
  EXPECT_EQ(child->anchor, vmenuItemObject(cascade));
  EXPECT_EQ(child->popupFlag, 1);
  EXPECT_EQ(vmenuItemGetPullRightState(cascade), vmenuItemPULL_RIGHT_SHOWN);
  vrect cell{};
  vmenuItemListGetItemRect(&parent->items, 0, &cell, nullptr);
  const int inset = vmenuItemGetLookMetric(3);
  // The pressed rectangle is in screen coordinates: the row's own y is added to the window's
  // position. In width it spans the window less the inset on both sides, not the cell.
  EXPECT_EQ(child->pressed, R(parent->window.rect.x + inset, parent->window.rect.y + cell.y,
                              parent->window.rect.width - 2 * inset, cell.height));
  EXPECT_EQ(child->window.rect.x, child->pressed.x + child->pressed.width) << "to the right of the row";
  // This has to be an ASSERT, since the next check reads both rectangles. Their heights plus the
  // row's own must add up to the window's height, so the two strips leave no gap and do not
  // overlap the row.
  ASSERT_EQ(child->rectCount, 2) << "the parent's rows below and above the row";
  EXPECT_EQ(child->rects[0].height + child->rects[1].height + cell.height, parent->window.rect.height);
  // An open sub-menu is not opened again.
  EXPECT_EQ(vmenuItemPopupSubMenu(cascade, nullptr), 0);
}

TEST_F(SubMenus, TheCloserFinishesTheParentForAReleaseButNotForAbandon) {
  vmenuItemListSetCurrentIndex(&parent->items, 0, 1);
  vevent *press = veventCreateButtonDown();
  vmenuItemPopupSubMenu(cascade, press);
  veventDestroy(press);
  // The item handed this function to the child when it opened it. The test calls it directly, in
  // place of a real menu that reports how it was closed.
  ASSERT_NE(child->owner, nullptr);
  const struct {
    const char *name;
    int type;
    const char *binding;
    int finishes;
  } cases[] = {
      {"Abandon", veventKEY_DOWN, "Abandon", 0},
      {"Left", veventKEY_DOWN, "Left", 0},
      {"Confirm", veventKEY_DOWN, "Confirm", 1},
      {"release", veventBUTTON_UP, nullptr, 1},
  };
  // The sub-menu is opened once, and the stored function is then called for each event in turn. A
  // key event is judged by its binding name: Abandon and Left leave the parent open, while Confirm
  // finishes it, as a button release does.
  for (const auto &c : cases) {
    parent->finishes = 0;
    vevent *event = c.type == veventKEY_DOWN ? veventCreateKeyDown() : veventCreateButtonUp();
    if (c.binding) event->binding = N(c.binding);
    child->owner(vmenuItemObject(cascade), event);
    veventDestroy(event);
    EXPECT_EQ(parent->finishes, c.finishes) << c.name;
    EXPECT_EQ(vmenuItemGetPullRightState(cascade), vmenuItemPULL_RIGHT_NONE) << c.name;
  }
}

// Opening the sub-menu records two hand-back rectangles. A drag inside them cuts the record down
// to one and marks the state as previewed, and a timer restores both after 500 ms.
TEST_F(SubMenus, ADiagonalDragKeepsTheSubMenuFor500ms) {
  vmenuItemListSetCurrentIndex(&parent->items, 0, 1);
  vevent *press = veventCreateButtonDown();
  vmenuItemPopupSubMenu(cascade, press);
  veventDestroy(press);
  ASSERT_NE(child->drag, nullptr);
  // A drag in the hand-back region narrows it and previews.
  vevent *d = drag();
  d->u.pointer.x = 10;
  d->u.pointer.y = 20;
  child->drag(vmenuItemObject(cascade), d);
  EXPECT_EQ(vmenuItemGetPullRightState(cascade), vmenuItemPULL_RIGHT_PREVIEWED);
  ASSERT_EQ(child->rectCount, 1);
  // Meanwhile the final check keeps the sub-menu for points in the region.
  child->drag(vmenuItemObject(cascade), d);
  EXPECT_EQ(child->finishes, 0);
  // The first call stops at 499.5 ms, just short of the timer. The second runs 1.5 ms further, to
  // 501 ms, and so passes the 500 ms mark.
  advance(499);
  EXPECT_EQ(vmenuItemGetPullRightState(cascade), vmenuItemPULL_RIGHT_PREVIEWED);
  advance(1);
  EXPECT_EQ(vmenuItemGetPullRightState(cascade), vmenuItemPULL_RIGHT_SHOWN) << "the full region again";
  EXPECT_EQ(child->rectCount, 2);
  veventDestroy(d);
}

// The drag leaves a 50 ms opening pending. Destroying the item must cancel it, or the callback
// would run on freed memory once the clock moves on.
TEST_F(SubMenus, DelayedEventsGoWithTheItem) {
  vmenuItemListSetCurrentIndex(&parent->items, 0, 1);
  vevent *event = drag();
  vmenuItemPopupSubMenu(cascade, event);
  veventDestroy(event);
  // Removing the item from the list gives it back to the test, which must then destroy it. The
  // fixture will not do so, because add() took it off `items`.
  vmenuItemListRemoveAt(&parent->items, 0);
  vmenuItemDestroy(cascade);
  advance(100);  // the sanitizers catch a callback on the freed item (and its sub-menu)
}

// ---- sizes per look -----------------------------------------------------------------------------------

struct SizeRow {
  const char *kind;
  bool accelerator;
  vmenuItemSize size;  // reserved, title, ascent, left, right
};
struct LookSizes {
  const char *look;
  std::vector<SizeRow> rows;
};

// With the test font: "Open" is 30 wide, ascent 10, descent 3, height 13;
// Ctrl+O is 38 wide; the look's glyphs are 13 x 13; line width 1 (Motif 2).
const LookSizes kLookSizes[] = {
    {"windows",
     {{"plain", false, {0, 30, 10, 15, 13}},
      {"plain", true, {0, 30, 10, 15, 51}},
      {"separator", false, {0, 0, 0, 0, 0}},
      {"toggle", false, {0, 30, 10, 15, 13}},
      {"sub-menu", false, {0, 30, 10, 15, 26}}}},
    {"win95",
     {{"plain", false, {0, 30, 10, 21, 21}},
      {"plain", true, {0, 30, 10, 21, 57}},
      {"separator", false, {0, 0, 2, 0, 0}},
      {"sub-menu", false, {0, 30, 10, 21, 21}}}},
    {"motif",
     {{"plain", false, {0, 30, 10, 0, 0}},
      {"plain", true, {0, 30, 10, 0, 38}},
      {"separator", false, {0, 0, -7, 0, 0}},
      {"toggle", false, {0, 30, 10, 20, 0}},
      {"push-pin", false, {0, 0, 1, 0, 0}},
      {"sub-menu", false, {0, 30, 10, 0, 10}}}},
    {"openlook",
     {{"plain", false, {0, 30, 10, 9, 9}},
      {"separator", false, {0, 0, 3, 0, 0}},
      {"toggle", false, {0, 30, 18, 9, 9}},
      {"sub-menu", true, {0, 30, 10, 9, 42}}}},
    {"cua",
     {{"plain", false, {0, 43, 10, 13, 0}},
      {"plain", true, {0, 30, 10, 13, 51}},
      {"separator", false, {0, 0, 1, 0, 0}},
      {"sub-menu", false, {0, 43, 10, 13, 13}}}},
};

// Any name not listed here yields the plain item class, so a misspelt kind in the table would be
// measured as a plain item.
vclass *kindClass(const std::string &kind) {
  if (kind == "separator") return vmenuSeparatorItemGetClass();
  if (kind == "toggle") return vmenuToggleItemGetClass();
  if (kind == "push-pin") return vmenuPushPinItemGetClass();
  if (kind == "sub-menu") return vmenuSubMenuItemGetClass();
  return vmenuItemGetClass();
}

class SizesPerLook : public MenuItemTest, public ::testing::WithParamInterface<LookSizes> {
 protected:
  // The fixture's SetUp calls this before any menu class is built, so each parameter's look is in
  // force from the start.
  const char *look() override { return GetParam().look; }
};

// Each row is given the title "Open", even a separator or push-pin, whose expected title width is
// 0. An accelerator widens the right column: in the windows look a plain item goes from 13 to 51,
// which is 13 plus the 38 of Ctrl+O.
TEST_P(SizesPerLook, EachKindMeasuresByTheLooksRules) {
  FakeMenu *m = menu();
  for (const SizeRow &row : GetParam().rows) {
    vmenuItem *i = add(m, kindClass(row.kind), "Open");
    if (row.accelerator) vmenuItemSetAccelerator(i, 0x4F0002);
    vmenuItemSize s{};
    vmenuItemGetSize(i, &s);
    std::string name = std::string(row.kind) + (row.accelerator ? " with accelerator" : "");
    EXPECT_EQ(s.reserved, row.size.reserved) << name;
    EXPECT_EQ(s.titleWidth, row.size.titleWidth) << name;
    EXPECT_EQ(s.ascent, row.size.ascent) << name;
    EXPECT_EQ(s.left, row.size.left) << name;
    EXPECT_EQ(s.right, row.size.right) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, SizesPerLook, ::testing::ValuesIn(kLookSizes),
                         [](const ::testing::TestParamInfo<LookSizes> &info) { return std::string(info.param.look); });

// In a native menu the system draws the check marks and cascade arrows: the
// Windows look leaves their room out, Win95 keeps only part of it.
struct NativeSizes {
  // The look's name also becomes the suffix of the test's name, so it may contain letters, digits
  // and underscores only.
  const char *look;
  int plainDrawn, plainNative, cascadeDrawn, cascadeNative;
};
class NativeSizesPerLook : public MenuItemTest, public ::testing::WithParamInterface<NativeSizes> {
 protected:
  const char *look() override { return GetParam().look; }
};

TEST_P(NativeSizesPerLook, TheRightColumnLeavesTheSystemsMarksOut) {
  // Both looks show native menus where the system has them (here: Win95's
  // default; the Windows look is given the flag).
  vlafGetCurrent()->flags |= vlafNATIVE_MENU_BAR;
  FakeMenu *m = menu();
  vmenuItem *plain = add(m, nullptr, "Open");
  vmenuItem *cascade = add(m, vmenuSubMenuItemGetClass(), "Open");
  const NativeSizes &p = GetParam();
  // The same two items are measured in both rounds, so the size must follow the menu's present
  // answer and not one kept from before. In the windows look the cascade's right column falls from
  // 26 to 0, in win95 from 21 to 9.
  for (bool native : {false, true}) {
    m->native = native;
    vmenuItemSize s{};
    vmenuItemGetSize(plain, &s);
    EXPECT_EQ(s.right, native ? p.plainNative : p.plainDrawn) << (native ? "native" : "drawn");
    vmenuItemGetSize(cascade, &s);
    EXPECT_EQ(s.right, native ? p.cascadeNative : p.cascadeDrawn) << (native ? "native" : "drawn");
  }
  m->native = false;
}

INSTANTIATE_TEST_SUITE_P(Looks, NativeSizesPerLook,
                         ::testing::Values(NativeSizes{"windows", 13, 0, 26, 0}, NativeSizes{"win95", 21, 9, 21, 9}),
                         [](const ::testing::TestParamInfo<NativeSizes> &info) { return std::string(info.param.look); });

}  // namespace
}  // namespace menuitemtest
