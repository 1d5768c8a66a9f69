// Accelerator tables: the US keyboard's keys of characters, which key and
// modifiers match an entry, and what the window hears when the command is
// an entry of its menu.
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/tests/windows/probe.h"

namespace {

// Feeds key presses through an accelerator table and compares what the window hears as a list of
// short strings. SetUp makes and activates a window and sets a hook that turns WM_COMMAND,
// WM_INITMENU and WM_INITMENUPOPUP into entries of heard. Tests call type, which empties heard,
// queues the keys, runs the message loop until the queue is empty and returns the list. A test may
// set onPopup to change the menu from inside WM_INITMENUPOPUP.
class Accelerators : public probe::Test {
 protected:
  void SetUp() override {
    probe::Test::SetUp();
    window = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300});
    SetActiveWindow(window);
    probe::hook = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *) {
      // Written as id, source and lParam. An accelerator has 1 as its source and no control, so id
      // 10 reads "command 10,1,0".
      if (message == WM_COMMAND) heard.push_back("command " + std::to_string(LOWORD(wParam)) + "," +
                                                 std::to_string(HIWORD(wParam)) + "," + std::to_string(lParam));
      if (message == WM_INITMENU) heard.push_back(std::string("init ") + (wParam == bar() ? "bar" : "?"));
      if (message == WM_INITMENUPOPUP) {
        // The low word is the sub-menu's position in the bar: 0 for the first, 1 for the second.
        heard.push_back("popup " + std::to_string(LOWORD(lParam)));
        if (onPopup) onPopup();
      }
      return false;
    };
  }
  // Asked of the window each time, since a test may set the menu after SetUp.
  WPARAM bar() const { return reinterpret_cast<WPARAM>(GetMenu(window)); }

  // Presses the keys in order, releases them in the other order, and runs
  // the queue through the table as the event loop does.
  std::vector<std::string> type(HACCEL table, std::vector<UINT> keys) {
    heard.clear();
    for (UINT key : keys) platformTestKey(key, true);
    // The modifiers were pressed first, so they are released last and are still down when the main
    // key comes up.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) platformTestKey(*it, false);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      // A translated message goes no further. The others pass through TranslateMessage, which
      // queues the WM_CHAR that entries without FVIRTKEY are matched against on a later turn of
      // the loop.
      if (TranslateAcceleratorA(window, table, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    return heard;
  }

  HWND window = nullptr;
  std::vector<std::string> heard;
  std::function<void()> onPopup;
};

TEST_F(Accelerators, VkKeyScanGivesTheUsKeyAndItsModifiersOfACharacter) {
  struct Case {
    char character;
    // The low byte is the virtual key and the high byte its modifiers: 0x100 for Shift, 0x200 for
    // Ctrl. '!' is Shift and the 1 key, character 15 is Ctrl and O, and -1 means no key gives the
    // character.
    SHORT key;
  } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 0x100 | 'A'}, {'1', '1'}, {'!', 0x100 | '1'}, {')', 0x100 | '0'},
      {';', VK_OEM_1}, {':', 0x100 | VK_OEM_1}, {'/', VK_OEM_2},  // the main block's, not the keypad's
      {'*', 0x100 | '8'}, {' ', VK_SPACE}, {'\r', VK_RETURN}, {'\t', VK_TAB}, {'\b', VK_BACK},
      {27, VK_ESCAPE}, {15, 0x200 | 'O'}, {1, 0x200 | 'A'}, {26, 0x200 | 'Z'}, {10, 0x200 | VK_RETURN},
      {'~', 0x100 | VK_OEM_3}, {'"', 0x100 | VK_OEM_7}, {0, -1}, {static_cast<char>(0x80), -1},
      {static_cast<char>(0xE9), -1},
  };
  for (const Case &c : cases) EXPECT_EQ(VkKeyScanA(c.character), c.key) << static_cast<int>(c.character);
}

TEST_F(Accelerators, AnEntryMatchesItsKeyWithExactlyItsModifiers) {
  // O appears with three sets of modifiers and F5 with two, so an entry that ignored a missing or
  // surplus modifier would send the wrong command.
  ACCEL entries[] = {
      {FVIRTKEY | FCONTROL, 'O', 1},  {FVIRTKEY | FCONTROL | FSHIFT, 'O', 2}, {FVIRTKEY | FALT, 'O', 3},
      {FVIRTKEY, VK_F5, 4},           {0, 'x', 5} /* the character */,       {FALT, 'y', 6},
      {FVIRTKEY | FSHIFT, VK_F5, 7},
  };
  HACCEL table = CreateAcceleratorTableA(entries, 7);
  ASSERT_NE(table, nullptr);
  struct Case {
    std::vector<UINT> keys;
    const char *command;  // "" for none
  } cases[] = {
      {{VK_CONTROL, 'O'}, "command 1,1,0"},
      {{VK_CONTROL, VK_SHIFT, 'O'}, "command 2,1,0"},
      {{VK_MENU, 'O'}, "command 3,1,0"},
      {{'O'}, ""},
      {{VK_SHIFT, 'O'}, ""},
      {{VK_CONTROL, VK_MENU, 'O'}, ""},
      {{VK_F5}, "command 4,1,0"},
      {{VK_SHIFT, VK_F5}, "command 7,1,0"},
      {{VK_CONTROL, VK_F5}, ""},
      {{'X'}, "command 5,1,0"},         // typed x
      {{VK_SHIFT, 'X'}, ""},             // typed X
      {{VK_MENU, 'Y'}, "command 6,1,0"}, // Alt and the character y
      {{'Y'}, ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> got = type(table, c.keys);
    std::vector<std::string> want;
    // An empty want also fails on a message that should not have come. This window has no menu, so
    // no preparation messages are expected either.
    if (*c.command) want.push_back(c.command);
    EXPECT_EQ(got, want) << "keys: " << c.keys.size() << " ending " << c.keys.back();
  }
  EXPECT_TRUE(DestroyAcceleratorTable(table));
}

TEST_F(Accelerators, AMenuCommandIsPreparedFirstAndNotSentWhileGrayed) {
  // File stands at position 0 of the bar and Edit at 1, the numbers the popup strings carry.
  // Command 99 below is in none of the three menus.
  HMENU menu = CreateMenu(), file = CreateMenu(), edit = CreateMenu();
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  AppendMenuA(menu, MF_STRING, 50, "&Now");  // a command in the bar itself
  AppendMenuA(file, MF_STRING, 10, "&Open\tCtrl+O");
  AppendMenuA(edit, MF_STRING, 20, "&Copy\tCtrl+C");
  AppendMenuA(edit, MF_STRING | MF_GRAYED, 21, "&Paste\tCtrl+V");
  SetMenu(window, menu);
  ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'O', 10},
                     {FVIRTKEY | FCONTROL, 'V', 21},
                     {FVIRTKEY | FCONTROL, 'N', 50},
                     {FVIRTKEY | FCONTROL, 'Q', 99}};
  HACCEL table = CreateAcceleratorTableA(entries, 4);
  using List = std::vector<std::string>;
  // The bar is prepared first, then the sub-menu that holds the entry, and only then is the
  // command sent.
  EXPECT_EQ(type(table, {VK_CONTROL, 'O'}), (List{"init bar", "popup 0", "command 10,1,0"}));
  // Grayed: the menu hears of it, no command comes.
  EXPECT_EQ(type(table, {VK_CONTROL, 'V'}), (List{"init bar", "popup 1"}));
  // Ungrayed while the menu prepares itself: the command comes.
  onPopup = [&] { EnableMenuItem(edit, 21, MF_BYCOMMAND | MF_ENABLED); };
  // The entry's state is read after WM_INITMENUPOPUP has been handled, so a change made in the
  // handler decides this very key press.
  EXPECT_EQ(type(table, {VK_CONTROL, 'V'}), (List{"init bar", "popup 1", "command 21,1,0"}));
  // The entry is enabled from the step before and grayed during preparation, so the command is
  // held back.
  onPopup = [&] { EnableMenuItem(edit, 21, MF_BYCOMMAND | MF_GRAYED); };
  EXPECT_EQ(type(table, {VK_CONTROL, 'V'}), (List{"init bar", "popup 1"}));
  onPopup = nullptr;
  // The entry lies in the bar itself, so no sub-menu is prepared.
  EXPECT_EQ(type(table, {VK_CONTROL, 'N'}), (List{"init bar", "command 50,1,0"}));
  // Not in the menu: the command alone.
  EXPECT_EQ(type(table, {VK_CONTROL, 'Q'}), (List{"command 99,1,0"}));
  DestroyAcceleratorTable(table);
}

TEST_F(Accelerators, TablesAreMadeFromEntriesAndStaleOnesTranslateNothing) {
  ACCEL entry{FVIRTKEY | FCONTROL, 'O', 1};
  SetLastError(0);
  EXPECT_EQ(CreateAcceleratorTableA(nullptr, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A count of zero or less is refused even when the entries are valid.
  EXPECT_EQ(CreateAcceleratorTableA(&entry, 0), nullptr);
  EXPECT_EQ(CreateAcceleratorTableA(&entry, -1), nullptr);
  HACCEL table = CreateAcceleratorTableA(&entry, 1);
  ASSERT_NE(table, nullptr);
  entry.cmd = 2;  // the table keeps its own copy
  EXPECT_EQ(type(table, {VK_CONTROL, 'O'}), std::vector<std::string>{"command 1,1,0"});
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  // The stale table matches nothing, so the keys take the ordinary path and no command is heard.
  EXPECT_EQ(type(table, {VK_CONTROL, 'O'}), std::vector<std::string>{});
  // A menu handle is no table.
  HMENU menu = CreateMenu();
  EXPECT_FALSE(DestroyAcceleratorTable(reinterpret_cast<HACCEL>(menu)));
  // A destroyed menu would answer -1, so 0 shows that the refused call left it alive.
  EXPECT_EQ(GetMenuItemCount(menu), 0);
  DestroyMenu(menu);
}

}  // namespace
