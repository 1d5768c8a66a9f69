// Key bindings kept as text: keys as written into key words, the reader's
// faults with their file and line, and the bindings the build stored in the
// toolkit's resource file, read back per look through the preferences.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/tests/support/build_paths.h"
#include "resource/objects/vcommand.h"
#include "resource/prefs/vpref.h"
#include "resource/prefs/vpref_testing.h"
#include "resource/prefs/vprefdict.h"
#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "tools/mkvnembra/keytext.h"
#include "window/app/vkeycode.h"

namespace {

// Checks key bindings written as text at three levels: single keys turned into key words, whole
// texts turned into bindings or one located error, and the built resource file held against its
// source text. Helpers flatten a result or a thrown error into one string, so a table row can
// expect either. The fixture pushes the file's preferences onto the root preferences, and its
// lookup walks from class to look down to key lists that compare directly with the words built
// here: code in the upper sixteen bits, modifiers in the lower, Alt 1, Ctrl 2, Shift 4, Cmd 8.
int32_t word(uint16_t code, int modifiers = 0) {
  // The code is widened to unsigned before the shift, so one of 0x8000 or more does not shift into
  // an int's sign bit. Shift+Space is 0x20 << 16 | 4, that is 2097156.
  return static_cast<int32_t>(static_cast<uint32_t>(code) << 16 | static_cast<uint32_t>(modifiers));
}

// What reading the key gives: its word as text, or the error.
std::string keyOutcome(const std::string &text) {
  try {
    // A word prints as a decimal number, the form the table builds with std::to_string.
    return std::to_string(keytext::keyWord(text));
  } catch (const keytext::Error &error) {
    return error.what();
  }
}

// Function keys are consecutive from vkeyF1, so F35 is vkeyF1 + 34, and F36 is past the last one.
// The part after the final separator is the key: "Tab+Shift" fails on Tab, which stands where a
// modifier must, while "Alt+Alt" is a modifier and a key.
TEST(KeyText, KeysAsWritten) {
  struct Case {
    const char *text;
    std::string expected;
  } cases[] = {
      {"Tab", std::to_string(word(vkeyTAB))},
      {"Shift+Tab", std::to_string(word(vkeyTAB, 4))},
      {"Ctrl+Alt+Shift+Cmd+Del", std::to_string(word(vkeyDELETE, 0xF))},
      {"PgUp", std::to_string(word(vkeyPAGE_UP))},
      {"F10", std::to_string(word(vkeyF1 + 9))},
      {"F35", std::to_string(word(vkeyF1 + 34))},
      {"Space", std::to_string(word(' '))},
      // A name two keys share is the lower code's: the left Alt, the
      // character '+' and '0' rather than the keypad's.
      {"Alt", std::to_string(word(vkeyALT_LEFT))},
      {"Alt+Alt", std::to_string(word(vkeyALT_LEFT, 1))},
      {"+", std::to_string(word('+'))},
      {"Ctrl++", std::to_string(word('+', 2))},
      {"0", std::to_string(word('0'))},
      {"Meta+Tab", "\"Meta\" in \"Meta+Tab\" is not a modifier (Alt, Ctrl, Shift, Cmd)"},
      {"Tab+Shift", "\"Tab\" in \"Tab+Shift\" is not a modifier (Alt, Ctrl, Shift, Cmd)"},
      {"Ctrl+Ctrl+Tab", "\"Ctrl+Ctrl+Tab\" names Ctrl twice"},
      {"Ctrl+", "\"Ctrl+\" names no key"},
      {"PageUp", "\"PageUp\" names no key"},
      {"Unknown", "\"Unknown\" names no key"},
      {"F36", "\"F36\" names no key"},
  };
  // The row's text goes into the failure message, since the loop gives the rows no names of their
  // own.
  for (const Case &c : cases) EXPECT_EQ(keyOutcome(c.text), c.expected) << c.text;
}

// What reading the text gives: "ok" and each binding as
// "class/look/selector=n keys", or the error.
std::string outcome(const std::string &text) {
  try {
    std::string out = "ok";
    // "k.txt" is just the name put before the line number in errors; the text itself comes from
    // memory.
    for (const keytext::Binding &b : keytext::read(text, "k.txt"))
      out += " " + b.className + "/" + b.look + "/" + b.selector + "=" + std::to_string(b.keys.size());
    return out;
  } catch (const keytext::Error &error) {
    return error.what();
  }
}

// Comment and blank lines count towards the line number: the unended quote after one empty line is
// reported at k.txt:2. Bound keys are compared with their modifiers, so F10 and Shift+F10 may go
// to two selectors of the same class and look.
TEST(KeyText, ReadingStopsAtTheFirstFaultWithItsFileAndLine) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"# comment\n\n  # indented \"comment\n\tvdialog Windows FocusNext Tab\r\n", "ok vdialog/Windows/FocusNext=1"},
      {"vdialog \"Open Look\" MenuBar F10 Alt", "ok vdialog/Open Look/MenuBar=2"},
      {"vdialog Windows FocusNext", "k.txt:1: a binding reads \"<class> <look> <selector> <key>...\""},
      {"\nvdialog \"Open Look MenuBar F10", "k.txt:2: a quote does not end"},
      {"vdialog OpenLook MenuBar F10",
       "k.txt:1: \"OpenLook\" is not a look (None, Windows, Motif, \"Open Look\", CUA, Win95)"},
      {"vdialog windows MenuBar F10",
       "k.txt:1: \"windows\" is not a look (None, Windows, Motif, \"Open Look\", CUA, Win95)"},
      {"vdialog CUA Menu Shift+F10 Menu", "ok vdialog/CUA/Menu=2"},  // the Menu key
      {"vdialog CUA Menu Shift+F10 Mnu", "k.txt:1: \"Mnu\" names no key"},
      {"vdialog CUA Menu Hyper+F10", "k.txt:1: \"Hyper\" in \"Hyper+F10\" is not a modifier (Alt, Ctrl, Shift, Cmd)"},
      // A selector once per class and look; a key once per class and look.
      {"vdialog CUA Menu F10\nvdialog CUA Menu F9", "k.txt:2: Menu is bound again for vdialog CUA (first on line 1)"},
      {"vdialog CUA Menu F10\nvdialog Win95 Menu F9\nvmenu CUA Menu F9", "ok vdialog/CUA/Menu=1 vdialog/Win95/Menu=1 "
                                                                          "vmenu/CUA/Menu=1"},
      {"vdialog CUA Menu F10\n\nvdialog CUA MenuBar Shift+F9 F10",
       "k.txt:3: \"F10\" is bound to Menu already (line 1)"},
      {"vdialog CUA Menu F10 F10", "k.txt:1: \"F10\" is bound to Menu already (line 1)"},
      {"vdialog CUA Menu F10\nvdialog CUA MenuBar Shift+F10", "ok vdialog/CUA/Menu=1 vdialog/CUA/MenuBar=1"},
  };
  for (const Case &c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
  // No bindings at all is a valid text, not a fault.
  EXPECT_EQ(outcome(""), "ok");
}

TEST(KeyText, AMissingFileIsNamed) {
  try {
    keytext::readFile("no-such-keys.txt");
    // If the read returned, the catch block would be skipped and the test would pass unnoticed;
    // this line makes that a failure.
    ADD_FAILURE() << "read a missing file";
  } catch (const keytext::Error &error) {
    EXPECT_EQ(std::string(error.what()), "no-such-keys.txt: cannot be read");
  }
}

// The toolkit file's preferences pushed onto the root preferences, as the
// application does with its first level.
class ToolkitKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    vfsPath *path = vfsPathCreateFromHost((std::string(nembraToolkitHome) + "/lib/vnembra5.vr").c_str());
    file = vresourceOpenFile(path, vfsOPEN_READ_ONLY);
    vfsPathDestroy(path);
    // The root preferences now refer to a resource inside the open file, so the file stays open
    // for the whole test.
    vprefSetResource(&vprefGetRoot()->pref, vresourceGet(file, vnameInternLiteral("Preferences")));
  }
  void TearDown() override {
    // The preferences are reset before the file closes, so that they do not refer to a closed
    // resource.
    _vprefResetForTests();
    vresourceCloseFile(file);
  }

  // Selector -> its keys, for the class and look, through vprefGetKeyBindings.
  std::map<std::string, std::vector<int>> bindings(const char *cls, const char *look) {
    std::map<std::string, std::vector<int>> out;
    vprefDict *keys = vprefGetDict(vprefGetRoot(), vscribeLiteral("Keys"));
    // A missing level at any depth gives an empty map, which a comparison reports as a plain
    // difference.
    if (!keys) return out;
    vprefDict *forClass = vprefGetDict(keys, vscribeLiteral(cls));
    vprefDict *forLook = forClass ? vprefGetDict(forClass, vscribeLiteral(look)) : nullptr;
    if (forLook) {
      vdict *dict = vprefGetKeyBindings(forLook);
      vdictIterator iterator;
      vdictInitIterator(&iterator, dict);
      while (vdictNext(&iterator)) {
        auto *name = reinterpret_cast<const vname *>(vdictIteratorKey(&iterator));
        auto *binding = reinterpret_cast<const vcommandKeyBinding *>(vdictIteratorValue(&iterator));
        // Indexing creates the entry even for a binding without keys, so such a selector shows up
        // with an empty list instead of vanishing.
        std::vector<int> &keysOf = out[name];
        for (int n = 0; n < vcommandGetKeyCount(binding); ++n) keysOf.push_back(vcommandGetKey(binding, n));
      }
      // Names and keys are copied into the map by now, so the dictionary can go.
      vcommandDestroyKeyDict(dict);
      vprefRelease(&forLook->pref);
    }
    if (forClass) vprefRelease(&forClass->pref);
    vprefRelease(&keys->pref);
    return out;
  }

  vresource file = 0;
};

TEST_F(ToolkitKeys, EveryLookHoldsTheDialogBindings) {
  // Whole maps are compared below, so a selector missing from this list but stored in the file
  // fails too.
  const std::map<std::string, std::vector<int>> common = {
      {"FocusNext", {word(vkeyTAB)}},
      {"FocusPrev", {word(vkeyTAB, 4)}},
      {"Confirm", {word(vkeyRETURN)}},
      {"Abandon", {word(vkeyESCAPE)}},
      {"Select", {word(' ')}},
      {"Left", {word(vkeyLEFT)}},
      {"Right", {word(vkeyRIGHT)}},
      {"Up", {word(vkeyUP)}},
      {"Down", {word(vkeyDOWN)}},
      {"Begin", {word(vkeyHOME)}},
      {"End", {word(vkeyEND)}},
      {"PageUp", {word(vkeyPAGE_UP)}},
      {"PageDown", {word(vkeyPAGE_DOWN)}},
      {"PageLeft", {word(vkeyPAGE_UP, 2)}},
      {"PageRight", {word(vkeyPAGE_DOWN, 2)}},
      {"Menu", {word(vkeyF1 + 9, 4)}},
  };
  for (const char *look : {"None", "Windows", "Motif", "Open Look", "CUA", "Win95"}) {
    std::map<std::string, std::vector<int>> expected = common;
    const bool windows = std::string(look) == "Windows" || std::string(look) == "Win95";
    // Alt alone: down without a modifier before it, up with Alt held.
    expected["MenuBar"] = windows ? std::vector<int>{word(vkeyF1 + 9), word(vkeyALT_LEFT), word(vkeyALT_LEFT, 1)}
                                  : std::vector<int>{word(vkeyF1 + 9)};
    EXPECT_EQ(bindings("vdialog", look), expected) << look;
  }
  // A look without stored keys gives nothing; the lookup does not fall back to another look's
  // bindings.
  EXPECT_TRUE(bindings("vdialog", "Presentation Manager").empty());
}

// The source text and the stored file agree binding for binding.
TEST_F(ToolkitKeys, TheFileHoldsEveryBindingOfTheText) {
  std::vector<keytext::Binding> texts = keytext::readFile(std::string(nembraImageTexts) + "/keys.txt");
  // With no bindings the loop would check nothing and pass.
  ASSERT_FALSE(texts.empty());
  for (const keytext::Binding &b : texts) {
    std::vector<int> keys(b.keys.begin(), b.keys.end());
    // Indexing gives an empty list for a selector the file lacks, so the miss is reported with its
    // line in the text. This runs from text to file; extra stored selectors are caught by the
    // whole-map comparison above, for vdialog.
    EXPECT_EQ(bindings(b.className.c_str(), b.look.c_str())[b.selector], keys) << "keys.txt:" << b.line;
  }
}

}  // namespace
