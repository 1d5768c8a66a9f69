// Key names: every named key, keypad digits and function keys, character
// keys, the command key's mapping and the two prefix orders of the string
// builder and the text painter.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "resource/prefs/vpref.h"
#include "runtime/vcharset.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/look/vlafkey.h"
#include "window/tests/draw/paint_test.h"

namespace drawtest {
namespace {

// Checks the names the toolkit gives to keys and key bindings. Two helpers turn the toolkit's
// results into std::string, one from a caller's buffer and one from a string it must destroy, and
// the tests compare these with tables and fixed texts. A binding packs the key code into its upper
// 16 bits and the modifier bits into its lower ones. The painter test instead reads the shown
// texts back from the drawing recorder. The command key preference is shared state, so the test
// that changes it sets it again before it ends.
std::string keyName(uint16_t key) {
  char name[vlafKEY_NAME_SIZE];
  vlafGetKeyName(key, name);
  return name;
}

std::string bindingText(uint32_t binding) {
  vstr *text = vlafKeyBindingString(binding);
  std::string s(text, vstrLength(text));
  vstrDestroy(text);
  return s;
}

TEST(KeyNames, EveryNamedKeyHasItsName) {
  // Codes and names are split at white space, so no name here may contain a space, and each
  // literal but the last ends in one to keep its last name apart from the next code.
  std::istringstream table(
      "F901 Cut F902 Copy F903 Paste F904 Front F905 Open F906 Properties FA41 PgUp FA42 PgDn FC08 Backspace "
      "FC09 Tab FC0A LineFeed FC0B Clear FC0D Return FC13 Pause FC14 ScrollLock FC15 SysRq FC1B Escape FC50 Home "
      "FC51 Left FC52 Up FC53 Right FC54 Down FC55 Prior FC56 Next FC57 End FC58 Begin FC60 Select FC61 Print "
      "FC62 Execute FC63 Insert FC65 Undo FC66 Redo FC67 Menu FC68 Find FC69 Cancel FC6A Help FC6B Break "
      "FC7E ModeSwitch FC7F NumLock FC8D Enter FC91 KeypadF1 FC92 KeypadF2 FC93 KeypadF3 FC94 KeypadF4 FCAA * "
      "FCAB + FCAC , FCAD - FCAE . FCAF / FCE1 Shift FCE2 Shift FCE3 Ctrl FCE4 Ctrl FCE5 CapsLock FCE6 ShiftLock "
      "FCE7 Cmd FCE8 Cmd FCEB Cmd FCEC Cmd FCE9 Alt FCEA Alt FCF0 Windows FCF1 Windows FCFF Del");
  std::string code, name;
  int count = 0;
  while (table >> code >> name) {
    EXPECT_EQ(keyName((uint16_t)std::stoul(code, nullptr, 16)), name) << code;
    ++count;
  }
  // Guards the table itself: a pair lost or split wrongly would end the loop early or shift the
  // count.
  EXPECT_EQ(count, 65);
}

TEST(KeyNames, KeypadFunctionAndCharacterKeys) {
  // Function keys count up from 0xFCBE: 0xFCC2 is 4 further, so F5, and 0xFCE0 is 34 further, so
  // F35.
  const struct {
    uint16_t key;
    const char *name;
  } rows[] = {
      {0xFCB0, "0"},       {0xFCB7, "7"},       {0xFCB9, "9"},  // keypad digits
      {0xFCBE, "F1"},      {0xFCC2, "F5"},      {0xFCE0, "F35"},
      {0xFCBA, "Unknown"}, {0xFCBD, "Unknown"},                 // between the digits and F1
      {'q', "Q"},          {'Q', "Q"},          {'7', "7"},  {'!', "!"}, {'/', "/"},
      {0x20, "Space"},     {0x01, "Unknown"},   {0x1B, "Unknown"}, {0x7F, "Unknown"},
      {0x1234, "Unknown"}, {0xFFFF, "Unknown"}, {0x0100, "Unknown"},
  };
  for (const auto &row : rows) EXPECT_EQ(keyName(row.key), row.name) << std::hex << row.key;
  // Digit-like characters and letters beyond ASCII keep their upper case.
  const int two = vcharFromLatin1(0xB2), half = vcharFromLatin1(0xBD), eAcute = vcharFromLatin1(0xE9);
  EXPECT_EQ(keyName((uint16_t)two), std::string(1, (char)two));
  EXPECT_EQ(keyName((uint16_t)half), std::string(1, (char)half));
  EXPECT_EQ(keyName((uint16_t)eAcute), std::string(1, (char)vcharUpper(eAcute)));
}

TEST(KeyNames, BindingTextsFollowTheCommandKey) {
  // The low bits are 1 Alt, 2 Ctrl, 4 Shift and 8 the command key, so 6 gives Ctrl and Shift, and
  // the upper half 0xFCFF is Del.
  EXPECT_EQ(bindingText(0xFCFF0006), "Ctrl+Shift+Del");
  EXPECT_EQ(bindingText(uint32_t{'S'} << 16 | 8), "Cmd+S") << "the default command key";
  EXPECT_EQ(bindingText(uint32_t{'s'} << 16 | 7), "Ctrl+Alt+Shift+S");
  EXPECT_EQ(bindingText(uint32_t{'s'} << 16), "S");
  vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeLiteral("control"));
  // The value 2 equals the Ctrl bit, which is why bit 8 now reads as Ctrl.
  ASSERT_EQ(vprefGetCommandKey(), 2);
  EXPECT_EQ(bindingText(uint32_t{'S'} << 16 | 8), "Ctrl+S");
  // 0xA is 8 | 2; both bits now mean Ctrl, and the prefix must appear once.
  EXPECT_EQ(bindingText(uint32_t{'S'} << 16 | 0xA), "Ctrl+S") << "Ctrl given twice";
  vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeLiteral("command"));
}

class KeyPainterTest : public PaintTest {
 protected:
  // The texts shown, in order.
  std::vector<std::string> shown() {
    std::vector<std::string> texts;
    for (const std::string &call : recorder.take()) {
      size_t at = call.find("showText \"");
      if (at != std::string::npos) {
        // The searched text is 10 characters long, its opening quote included, so the shown text
        // starts right after it.
        size_t start = at + 10;
        texts.push_back(call.substr(start, call.find('"', start) - start));
      }
    }
    return texts;
  }
};

TEST_F(KeyPainterTest, TheTextPainterShowsItsOwnPrefixOrder) {
  vdrawCurrentPathOps->moveTo(10, 10);
  // The same bits 7 give Ctrl, Alt, Shift in the string builder; here Shift comes before Alt, and
  // each prefix is a show call of its own.
  _vlafShowKeyBindingText(uint32_t{'q'} << 16 | 7);
  EXPECT_EQ(shown(), (std::vector<std::string>{"Ctrl+", "Shift+", "Alt+", "Q"}));
  _vlafShowKeyBindingText(0xFCC2000C);
  EXPECT_EQ(shown(), (std::vector<std::string>{"Cmd+", "Shift+", "F5"}));
  vlafKeyName(0xFA41);
  EXPECT_EQ(shown(), std::vector<std::string>{"PgUp"});
}

}  // namespace
}  // namespace drawtest
