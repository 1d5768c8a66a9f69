// Keys and characters made into key events: translation to toolkit key
// codes, modifiers, characters, key-ups carrying their key-down's code, lone
// characters, and which characters reach the default procedure.
#include "window/app/vkeycode.h"
#include "window/tests/input/input_test.h"

namespace {

using namespace inputtest;

class Keys : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    window = recording(R(100, 100, 200, 150));
    SetFocus(hwndOf(window));
    pump();
    take(window);
  }
  vwindow *window = nullptr;
};

struct Stroke {
  UINT key;
  bool extended = false;
};

TEST_F(Keys, KeyDownsGetToolkitCodesModifiersAndCharacters) {
  static const struct Case {
    const char *what;
    std::vector<UINT> held;  // pressed first, released last
    Stroke key;
    uint32_t code;
    uint32_t modifiers;
    int character;  // -1: not checked
  } cases[] = {
      {"Shift+a", {VK_SHIFT}, {'A'}, 0x41, 0x4, 'A'},
      {"a", {}, {'A'}, 0x61, 0, 'a'},
      {"Ctrl+A", {VK_CONTROL}, {'A'}, 0x61, 0x8, -1},  // Ctrl is the command key by default
      {"keypad Enter", {}, {VK_RETURN, true}, vkeyENTER, 0, -1},
      {"Return", {}, {VK_RETURN}, vkeyRETURN, 0, -1},
      {"right Ctrl", {}, {VK_CONTROL, true}, vkeyCTRL_RIGHT, 0, 0},
      {"left Ctrl", {}, {VK_CONTROL}, vkeyCTRL_LEFT, 0, 0},
      {"F5", {}, {VK_F5}, vkeyFunction(5), 0, 0},
      {"keypad 7", {}, {VK_NUMPAD7}, vkeyKeypadDigit(7), 0, -1},
      {"PgDn", {}, {VK_NEXT}, vkeyPAGE_DOWN, 0, 0},
      // Last: the Alt key's release still reads as Alt to the next key
      // message (the modifiers come from the previous key message).
      {"right Alt", {}, {VK_MENU, true}, vkeyALT_RIGHT, 0, 0},
      {"Alt+Tab", {VK_MENU}, {VK_TAB}, vkeyTAB, 0, -1},
      {"Alt+X", {VK_MENU}, {'X'}, 0x78, 0x1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Alt+Tab, not answered by the window, switches to another window:
    // each key starts from this one.
    SetFocus(hwndOf(window));
    pump();
    for (UINT key : c.held) platformTestKey(key, true);
    platformTestKey(c.key.key, true, 0, 0, c.key.extended);
    platformTestKey(c.key.key, false, 0, 0, c.key.extended);
    for (auto at = c.held.rbegin(); at != c.held.rend(); ++at) platformTestKey(*at, false);
    play();
    std::vector<vevent> downs = takeOfType(window, veventKEY_DOWN);
    const vevent *down = nullptr;
    for (const vevent &event : downs)
      if (event.u.key.virtualKey == static_cast<int32_t>(c.key.key)) down = &event;
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(down->u.key.keyWord) >> 16, c.code);
    EXPECT_EQ(down->u.key.keyWord & 0xFFFF, static_cast<int32_t>(c.modifiers));
    if (c.character >= 0) {
      EXPECT_EQ(down->u.key.character, c.character);
    }
  }
}

TEST_F(Keys, AKeyUpCarriesItsKeyDownsCodeAndCharacter) {
  platformTestKey(VK_SHIFT, true);
  platformTestKey('A', true);
  platformTestKey(VK_SHIFT, false);  // Shift goes first: the code stays the key-down's
  platformTestKey('A', false);
  play();
  std::vector<vevent> ups;
  for (const vevent &event : takeOfType(window, veventKEY_UP))
    if (event.u.key.virtualKey == 'A') ups.push_back(event);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(ups[0].u.key.keyWord) >> 16, 0x41u);
  EXPECT_EQ(ups[0].u.key.character, 'A');
}

TEST_F(Keys, ALoneCharacterIsAKeyDownOfItsOwn) {
  static const struct Case {
    UINT message;
    WPARAM character;
    uint32_t code;
    int eventCharacter;
  } cases[] = {
      {WM_CHAR, 8, vkeyBACKSPACE, 8},
      {WM_CHAR, 27, vkeyESCAPE, 27},
      {WM_CHAR, 'q', 'q', 'q'},
      {WM_SYSCHAR, 'q', 'q', 0},  // the character only for WM_CHAR
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.character);
    PostMessageA(hwndOf(window), c.message, c.character, 1);
    pump();
    std::vector<vevent> downs = takeOfType(window, veventKEY_DOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].u.key.virtualKey, 0);
    EXPECT_EQ(static_cast<uint32_t>(downs[0].u.key.keyWord) >> 16, c.code);
    EXPECT_EQ(downs[0].u.key.character, c.eventCharacter);
  }
}

TEST_F(Keys, TheCharacterOfAHandledKeyDownIsKeptFromTheDefaultProcedure) {
  for (int handled : {1, 0}) {
    SCOPED_TRACE(handled ? "handled" : "not handled");
    answers()[veventKEY_DOWN] = handled;
    platformTestLogMessages(true, true);
    platformTestKey('A', true);
    platformTestKey('A', false);
    play();
    std::vector<UINT> passed = platformTestTakeDefaultProcessing(hwndOf(window));
    bool charPassed = std::find(passed.begin(), passed.end(), static_cast<UINT>(WM_CHAR)) != passed.end();
    bool keyPassed = std::find(passed.begin(), passed.end(), static_cast<UINT>(WM_KEYDOWN)) != passed.end();
    EXPECT_EQ(charPassed, !handled);
    EXPECT_EQ(keyPassed, !handled);
    // The character reached the window: a key-down event of its own it is not.
    EXPECT_EQ(takeOfType(window, veventKEY_DOWN).size(), 1u);
    platformTestLogMessages(false);
  }
}

}  // namespace
