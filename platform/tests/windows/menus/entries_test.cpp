// Menu entries: how the calls make, name, change and remove them, what
// owns a sub-menu, and how every call treats a handle that is not a menu.
#include <functional>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/tests/windows/probe.h"

namespace {

using Entries = std::vector<PlatformTestMenuEntry>;

// Builds menus through the platform's calls and reads them back through platformTestMenuEntries,
// so that what was stored is compared and not only what the calls returned. entriesOf fetches the
// entries of a live menu, and summary turns them into one line of text for comparing a whole menu
// at once. The tests cover how entries are named, changed and marked, which calls destroy a
// sub-menu, and how refused calls leave a menu as it was. Many use GetMenuItemCount to tell a live
// empty menu, 0, from a destroyed one, -1.
Entries entriesOf(HMENU menu) {
  Entries entries;
  EXPECT_TRUE(platformTestMenuEntries(menu, &entries));
  return entries;
}

// "text:flags:id" per entry, hex flags, for short comparisons.
std::string summary(HMENU menu) {
  std::string out;
  for (const PlatformTestMenuEntry &entry : entriesOf(menu)) {
    char flags[16];
    // Flags are in hex but ids in decimal, so a grayed entry b with id 0x501 reads "b:1:1281".
    std::snprintf(flags, sizeof flags, "%x", entry.flags);
    out += (out.empty() ? "" : " ") + entry.text + ":" + flags + ":" + std::to_string(entry.id);
  }
  return out;
}

class MenuEntries : public probe::Test {};

TEST_F(MenuEntries, EachKindOfEntryKeepsWhatItWasGiven) {
  HMENU menu = CreateMenu();
  HMENU sub = CreateMenu();
  // Only its address matters, as a recognisable value for the owner-drawn entry to carry.
  int data = 0;
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 0x400, "&Open\tCtrl+O"));
  ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 77, "ignored"));
  // For an owner-drawn entry the last argument is the caller's data and not a string. It is kept
  // in data, and text stays empty.
  ASSERT_TRUE(AppendMenuA(menu, MF_OWNERDRAW | MF_GRAYED, 0x401, reinterpret_cast<LPCSTR>(&data)));
  // With MF_POPUP the id argument carries the sub-menu's handle.
  ASSERT_TRUE(AppendMenuA(menu, MF_POPUP | MF_MENUBARBREAK, reinterpret_cast<UINT_PTR>(sub), "&More"));
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING | MF_CHECKED | MF_MENUBREAK | MF_HELP | MF_DISABLED, 0x402, "Help"));
  Entries entries = entriesOf(menu);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].text, "&Open\tCtrl+O");
  EXPECT_EQ(entries[0].flags, static_cast<UINT>(MF_STRING));
  EXPECT_EQ(entries[0].id, 0x400u);
  EXPECT_EQ(entries[1].flags, static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(entries[1].id, 0u);  // a separator has no command
  EXPECT_EQ(entries[1].text, "");
  EXPECT_EQ(entries[2].flags, static_cast<UINT>(MF_OWNERDRAW | MF_GRAYED));
  EXPECT_EQ(entries[2].data, reinterpret_cast<ULONG_PTR>(&data));
  EXPECT_EQ(entries[2].text, "");
  EXPECT_EQ(entries[3].flags, static_cast<UINT>(MF_POPUP | MF_MENUBARBREAK));
  EXPECT_EQ(entries[3].subMenu, sub);
  EXPECT_EQ(entries[3].text, "&More");
  // MF_STRING is zero, so it leaves no trace in the stored flags.
  EXPECT_EQ(entries[4].flags, static_cast<UINT>(MF_CHECKED | MF_MENUBREAK | MF_HELP | MF_DISABLED));

  // What the reading calls answer of them.
  EXPECT_EQ(GetMenuItemCount(menu), 5);
  EXPECT_EQ(GetMenuItemID(menu, 0), 0x400u);
  EXPECT_EQ(GetMenuItemID(menu, 1), 0u);
  // An entry that opens a sub-menu has no command id, and -1 says so. The separator above answers
  // 0.
  EXPECT_EQ(GetMenuItemID(menu, 3), static_cast<UINT>(-1));
  AppendMenuA(sub, MF_STRING, 0x500, "a");
  AppendMenuA(sub, MF_STRING, 0x501, "b");
  // For a sub-menu the high byte is its number of entries and the low byte holds the flags. Two
  // entries were just added, hence 0x200.
  EXPECT_EQ(GetMenuState(menu, 3, MF_BYPOSITION), static_cast<UINT>(0x200 | MF_POPUP | MF_MENUBARBREAK));
  // By command, the sub-menus are searched too.
  EXPECT_EQ(GetMenuState(menu, 0x501, MF_BYCOMMAND), static_cast<UINT>(MF_STRING));
  // The answer is the state before the change, so it is still MF_ENABLED here. The summary below
  // shows the gray flag, 1, on b alone.
  EXPECT_EQ(EnableMenuItem(menu, 0x501, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(MF_ENABLED));
  EXPECT_EQ(summary(sub), "a:0:1280 b:1:1281");
  // Kinds not kept here are refused.
  EXPECT_FALSE(AppendMenuA(menu, 0x0004 /* MF_BITMAP */, 0x403, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_EQ(platformTestMenuCount(), 0);  // the sub-menu went with it
}

TEST_F(MenuEntries, InsertAndModifyNameTheirEntryByPositionOrCommand) {
  HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 1, "one");
  AppendMenuA(menu, MF_STRING, 3, "three");
  struct Case {
    const char *what;
    std::function<BOOL()> call;
    // The whole menu after the call. Each case starts from what the one before left, so their
    // order matters. In the last one the separator drops both the id 9 and the text given with it,
    // leaving ":800:0".
    const char *after;
  } cases[] = {
      {"before position 1", [&] { return InsertMenuA(menu, 1, MF_BYPOSITION, 2, "two"); },
       "one:0:1 two:0:2 three:0:3"},
      {"before command 1", [&] { return InsertMenuA(menu, 1, MF_BYCOMMAND, 0, "zero"); },
       "zero:0:0 one:0:1 two:0:2 three:0:3"},
      {"at the count appends", [&] { return InsertMenuA(menu, 4, MF_BYPOSITION, 4, "four"); },
       "zero:0:0 one:0:1 two:0:2 three:0:3 four:0:4"},
      {"-1 appends", [&] { return InsertMenuA(menu, static_cast<UINT>(-1), MF_BYPOSITION | MF_GRAYED, 5, "five"); },
       "zero:0:0 one:0:1 two:0:2 three:0:3 four:0:4 five:1:5"},
      {"modify by command", [&] { return ModifyMenuA(menu, 2, MF_BYCOMMAND | MF_CHECKED, 22, "TWO"); },
       "zero:0:0 one:0:1 TWO:8:22 three:0:3 four:0:4 five:1:5"},
      {"modify by position", [&] { return ModifyMenuA(menu, 5, MF_BYPOSITION | MF_SEPARATOR, 9, "x"); },
       "zero:0:0 one:0:1 TWO:8:22 three:0:3 four:0:4 :800:0"},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(c.call()) << c.what;
    EXPECT_EQ(summary(menu), c.after) << c.what;
  }
  // No such entry: nothing changes.
  std::string before = summary(menu);
  // No entry has command 99, and position 6 is one past the last of the six entries.
  EXPECT_FALSE(InsertMenuA(menu, 99, MF_BYCOMMAND, 6, "six"));
  EXPECT_FALSE(ModifyMenuA(menu, 99, MF_BYCOMMAND, 6, "six"));
  EXPECT_FALSE(ModifyMenuA(menu, 6, MF_BYPOSITION, 6, "six"));
  EXPECT_FALSE(DeleteMenu(menu, 6, MF_BYPOSITION));
  EXPECT_EQ(summary(menu), before);
  DestroyMenu(menu);
}

TEST_F(MenuEntries, ChecksRadioChecksAndTheDefaultEntry) {
  HMENU menu = CreateMenu();
  // Ids 10 to 14 stand at positions 0 to 4, so the same entry can be named either way below.
  for (UINT id = 10; id < 15; ++id) AppendMenuA(menu, MF_STRING, id, "x");
  // The return value is the state before the call. The three calls on this entry therefore answer
  // unchecked, checked, checked, the second because it was checked already.
  EXPECT_EQ(CheckMenuItem(menu, 10, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(menu, 0, MF_BYPOSITION | MF_CHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(menu, 10, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(menu, 99, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));

  // One character for each entry: 'o' for a radio check, 'x' for a plain check and '-' for none.
  auto checks = [&] {
    std::string out;
    for (const PlatformTestMenuEntry &entry : entriesOf(menu))
      out += entry.flags & MF_CHECKED ? (entry.flags & MFT_RADIOCHECK ? 'o' : 'x') : '-';
    return out;
  };
  // A plain check just outside the radio range used next, to show that the range call leaves its
  // neighbours alone. With no position flag the entry is named by command.
  CheckMenuItem(menu, 14, MF_CHECKED);
  EXPECT_TRUE(CheckMenuRadioItem(menu, 1, 3, 2, MF_BYPOSITION));
  EXPECT_EQ(checks(), "--o-x");
  // Commands 11 to 13 are the same positions 1 to 3, so the mark moves from position 2 to 3 and
  // the old one is cleared.
  EXPECT_TRUE(CheckMenuRadioItem(menu, 11, 13, 13, MF_BYCOMMAND));
  EXPECT_EQ(checks(), "---ox");
  // Its own range only, at both ends of it: the one entry is checked.
  EXPECT_TRUE(CheckMenuRadioItem(menu, 0, 0, 0, MF_BYPOSITION));
  // The entry had a plain check, which now becomes a radio check: 'x' turns into 'o'.
  EXPECT_TRUE(CheckMenuRadioItem(menu, 4, 4, 4, MF_BYPOSITION));
  EXPECT_EQ(checks(), "o--oo");
  // The checked entry outside the range, a range past the end: refused.
  EXPECT_FALSE(CheckMenuRadioItem(menu, 1, 2, 3, MF_BYPOSITION));
  EXPECT_FALSE(CheckMenuRadioItem(menu, 3, 5, 3, MF_BYPOSITION));
  EXPECT_EQ(checks(), "o--oo");

  auto defaults = [&] {
    std::string out;
    for (const PlatformTestMenuEntry &entry : entriesOf(menu)) out += entry.flags & MF_DEFAULT ? 'd' : '-';
    return out;
  };
  // TRUE names the entry by position, FALSE by command. Command 14 is at position 4, and setting
  // it takes the mark from position 1, as a menu has one default at most.
  EXPECT_TRUE(SetMenuDefaultItem(menu, 1, TRUE));
  EXPECT_EQ(defaults(), "-d---");
  EXPECT_TRUE(SetMenuDefaultItem(menu, 14, FALSE));
  EXPECT_EQ(defaults(), "----d");
  ModifyMenuA(menu, 4, MF_BYPOSITION, 15, "y");  // the mark stays with the place
  EXPECT_EQ(defaults(), "----d");
  // Position 5 does not exist, and the failed call leaves the existing default in place.
  EXPECT_FALSE(SetMenuDefaultItem(menu, 5, TRUE));
  EXPECT_EQ(defaults(), "----d");
  // An entry of -1 clears the default and counts as success.
  EXPECT_TRUE(SetMenuDefaultItem(menu, static_cast<UINT>(-1), TRUE));
  EXPECT_EQ(defaults(), "-----");
  DestroyMenu(menu);
}

TEST_F(MenuEntries, SubMenusGoWithTheEntryThatOwnsThemAndNeverHangUnderThemselves) {
  HMENU bar = CreateMenu(), file = CreateMenu(), recent = CreateMenu(), edit = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), "&Recent");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  // Cycles: a menu under itself, under its own sub-menu, two levels down.
  for (HMENU into : {bar, file, recent}) {
    // Accepting any of these would make the bar part of its own tree, which a walk down the
    // sub-menus, for a search or for destruction, would never finish.
    EXPECT_FALSE(AppendMenuA(into, MF_POPUP, reinterpret_cast<UINT_PTR>(bar), "loop"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_FALSE(ModifyMenuA(recent, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(file), "loop"));
  EXPECT_EQ(GetMenuItemCount(recent), 0);
  // RemoveMenu unhangs; DeleteMenu destroys the tree below.
  EXPECT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));
  // Still a live menu, and the test now has to destroy it itself, since no entry owns it any more.
  EXPECT_EQ(GetMenuItemCount(edit), 0);
  EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  // Only the bar's entry was named, yet file and the recent menu below it are both gone.
  EXPECT_EQ(GetMenuItemCount(file), -1);
  EXPECT_EQ(GetMenuItemCount(recent), -1);
  // ModifyMenuA keeps a sub-menu named again and destroys one replaced.
  HMENU first = CreateMenu(), second = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(first), "x");
  // The entry names the sub-menu it already has. Destroying the old one as a matter of course
  // would leave the entry with a dead handle.
  EXPECT_TRUE(ModifyMenuA(bar, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(first), "y"));
  EXPECT_EQ(GetMenuItemCount(first), 0);
  EXPECT_TRUE(ModifyMenuA(bar, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(second), "z"));
  EXPECT_EQ(GetMenuItemCount(first), -1);
  // Turning the entry into plain text also lets go of its sub-menu, so second is destroyed.
  EXPECT_TRUE(ModifyMenuA(bar, 0, MF_BYPOSITION, 7, "plain"));
  EXPECT_EQ(GetMenuItemCount(second), -1);
  // A window's bar takes its whole tree with it.
  HMENU held = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(held), "h");
  // The bar is handed over as the window's menu, and from then on the window destroys it, together
  // with held below it.
  HWND window = CreateWindowExA(0, "Probe", "w", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, bar, nullptr,
                                nullptr);
  DestroyWindow(window);
  EXPECT_EQ(GetMenuItemCount(held), -1);
  EXPECT_EQ(platformTestMenuCount(), 1);  // edit, taken out before
  DestroyMenu(edit);
}

TEST_F(MenuEntries, EveryCallRefusesAHandleThatIsNotALiveMenu) {
  HMENU stale = CreateMenu();
  DestroyMenu(stale);
  HMENU live = CreateMenu();
  AppendMenuA(live, MF_STRING, 1, "x");
  // A live handle of another kind, so that a check for mere existence of the object is not enough
  // to pass.
  HMENU brush = reinterpret_cast<HMENU>(GetStockObject(BLACK_BRUSH));
  struct Call {
    const char *name;
    // True when the call gives its own sign of failure, which is FALSE for some and -1 for others.
    std::function<bool(HMENU)> fails;
  } calls[] = {
      {"AppendMenuA", [](HMENU m) { return !AppendMenuA(m, MF_STRING, 1, "x"); }},
      {"InsertMenuA", [](HMENU m) { return !InsertMenuA(m, 0, MF_BYPOSITION, 1, "x"); }},
      {"ModifyMenuA", [](HMENU m) { return !ModifyMenuA(m, 0, MF_BYPOSITION, 1, "x"); }},
      {"DeleteMenu", [](HMENU m) { return !DeleteMenu(m, 0, MF_BYPOSITION); }},
      {"RemoveMenu", [](HMENU m) { return !RemoveMenu(m, 0, MF_BYPOSITION); }},
      {"CheckMenuItem", [](HMENU m) { return CheckMenuItem(m, 0, MF_BYPOSITION) == static_cast<DWORD>(-1); }},
      {"CheckMenuRadioItem", [](HMENU m) { return !CheckMenuRadioItem(m, 0, 0, 0, MF_BYPOSITION); }},
      {"SetMenuDefaultItem", [](HMENU m) { return !SetMenuDefaultItem(m, 0, TRUE); }},
      {"EnableMenuItem", [](HMENU m) { return EnableMenuItem(m, 0, MF_BYPOSITION) == static_cast<UINT>(-1); }},
      {"GetMenuState", [](HMENU m) { return GetMenuState(m, 0, MF_BYPOSITION) == static_cast<UINT>(-1); }},
      {"GetMenuItemCount", [](HMENU m) { return GetMenuItemCount(m) == -1; }},
      {"DestroyMenu", [](HMENU m) { return !DestroyMenu(m); }},
  };
  for (const Call &call : calls)
    for (HMENU bad : {stale, brush, static_cast<HMENU>(nullptr)}) {
      // Cleared before each call, so an error code left by the call before cannot satisfy the
      // check.
      SetLastError(0);
      EXPECT_TRUE(call.fails(bad)) << call.name;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE)) << call.name;
    }
  // A stale sub-menu is refused the same way, and nothing is added.
  EXPECT_FALSE(AppendMenuA(live, MF_POPUP, reinterpret_cast<UINT_PTR>(stale), "sub"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_FALSE(ModifyMenuA(live, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(stale), "sub"));
  // The refused change has not touched the entry it named, and the refused addition has left
  // nothing behind.
  EXPECT_EQ(summary(live), "x:0:1");
  EXPECT_FALSE(platformTestMenuEntries(stale, nullptr));
  DestroyMenu(live);
}

TEST_F(MenuEntries, DrawMenuBarIsCountedForLiveWindowsOnly) {
  HMENU bar = CreateMenu();
  HWND window = CreateWindowExA(0, "Probe", "w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, bar,
                                nullptr, nullptr);
  // Creating and showing a window that has a bar does not count, only the calls to DrawMenuBar do.
  EXPECT_EQ(platformTestDrawMenuBarCount(window), 0);
  EXPECT_TRUE(DrawMenuBar(window));
  EXPECT_TRUE(DrawMenuBar(window));
  EXPECT_EQ(platformTestDrawMenuBarCount(window), 2);
  DestroyWindow(window);
  SetLastError(0);
  EXPECT_FALSE(DrawMenuBar(window));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // A window that is gone answers -1, which keeps it apart from a live one that was never counted,
  // 0.
  EXPECT_EQ(platformTestDrawMenuBarCount(window), -1);
}

}  // namespace
