// Keys on a text view: the look's bindings from the generated toolkit file
// run the edit commands, and the keys they leave type their characters by
// the typing rule.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/windows_testing.h"
#include "resource/objects/vcommand.h"
#include "runtime/vkey.h"
#include "view/tests/textedit/textedit_support.h"
#include "view/textview/vtextitem.h"
#include "window/app/vkeycode.h"

namespace texteditest {
namespace {

int32_t key(uint32_t code, uint32_t modifiers = 0) { return static_cast<int32_t>(code << 16 | modifiers); }

// Presses a key on the view (its character as given) through KeyDown.
int press(vtextview *v, int32_t keyWord, int character) {
  vevent *event = veventCreateKeyDown();
  event->u.key.keyWord = keyWord;
  event->u.key.character = static_cast<uint8_t>(character);
  int handled = vdialogItemKeyDown(vtextviewItem(v), event);
  veventDestroy(event);
  return handled;
}

class TextEditKeys : public TextEditTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
};

// The bindings each look stores for text views, read back through the
// class key map, and pressed on an open view.
TEST_P(TextEditKeys, TheLooksBindingsRunTheEditCommands) {
  const vdict *map = vobjectGetClassKeyMap(vtextviewGetClass());
  ASSERT_NE(map, nullptr);
  const struct {
    int32_t key;
    const char *command;
  } bound[] = {
      {key('X', vkeyMODIFIER_CONTROL), "Cut"},
      {key('C', vkeyMODIFIER_CONTROL), "Copy"},
      {key('V', vkeyMODIFIER_CONTROL), "Paste"},
      {key('A', vkeyMODIFIER_CONTROL), "Select All"},
      {key(vkeyRIGHT, vkeyMODIFIER_CONTROL), "Next Word"},
      {key(vkeyLEFT, vkeyMODIFIER_CONTROL), "Previous Word"},
      {key(vkeyRIGHT, vkeyMODIFIER_CONTROL | vkeyMODIFIER_SHIFT), "Extend Select Next Word"},
      {key(vkeyLEFT, vkeyMODIFIER_CONTROL | vkeyMODIFIER_SHIFT), "Extend Select Previous Word"},
      {key(vkeyHOME), "Start of Line"},
      {key(vkeyEND), "End of Line"},
      {key(vkeyLEFT, vkeyMODIFIER_SHIFT), "Extend Select Left"},
      {key(vkeyRIGHT, vkeyMODIFIER_SHIFT), "Extend Select Right"},
      {key(vkeyUP, vkeyMODIFIER_SHIFT), "Extend Select Up"},
      {key(vkeyDOWN, vkeyMODIFIER_SHIFT), "Extend Select Down"},
      {key(vkeyDELETE), "Delete Character"},
      {key(vkeyBACKSPACE), "Backspace"},
      {key(' '), "Space"},
  };
  for (const auto &b : bound) EXPECT_EQ(vcommandLookupKey(map, b.key), N(b.command)) << b.command;
  EXPECT_EQ(vcommandLookupKey(map, key(vkeyRETURN)), nullptr) << "Return stays a typed character";
  EXPECT_EQ(vcommandLookupKey(map, key(vkeyTAB)), nullptr) << "Tab stays a typed character";

  vtextview *v = editing("one tw|o\nthree");
  show(v, 240, 160, true);
  const struct {
    int32_t key;
    const char *after;
  } pressed[] = {
      {key(vkeyHOME), "one two\n|three"},
      {key(vkeyEND), "one two\nthree|"},
      {key('A', vkeyMODIFIER_CONTROL), "[one two\nthree]"},
      {key(vkeyHOME), "|one two\nthree"},
      {key(vkeyRIGHT, vkeyMODIFIER_CONTROL), "one |two\nthree"},
      {key(vkeyRIGHT, vkeyMODIFIER_CONTROL | vkeyMODIFIER_SHIFT), "one [two\n]three"},
      {key(vkeyLEFT, vkeyMODIFIER_SHIFT), "one[ two\n]three"},
      {key(vkeyDELETE), "one|three"},
      {key(vkeyBACKSPACE), "on|three"},
  };
  // Home starts at the line's start, so the first press is from "tw|o".
  vtextSetSelectionRange(v->text, v->selection, 10, 10);
  for (const auto &p : pressed) {
    EXPECT_EQ(press(v, p.key, 0), 1);
    EXPECT_EQ(marked(v), p.after);
  }
}

// Space is the dialogs' Select key (buttons, toggles and lists take it);
// a focused text field in a dialog still types it as a blank, alone or
// with Shift or Ctrl, and keeps the focus. Pressed through the platform's
// scripted input, so the dialog's own key handling runs first.
TEST_P(TextEditKeys, SpaceTypesABlankIntoTheFocusedTextFieldOfADialog) {
  vtextview *v = editing("ab|");
  vdialog *d = show(v, 240, 160);
  vtextitem *field = vtextitemCreate();
  vrect rect = nativetest::R(10, 120, 200, 30);
  vdialogItemSetRect(vtextitemItem(field), &rect);
  vtextitemSetString(field, "cd");
  vdialogAddItem(d, vtextitemItem(field));
  settle();
  ASSERT_EQ(vwindowLookupKeyCommand(&d->window, static_cast<uint32_t>(key(' '))), N("Select"));
  SetFocus(nativetest::hwndOf(&d->window));
  settle();

  const struct {
    UINT modifier;
    const char *name;
  } presses[] = {{0, "Space"}, {VK_SHIFT, "Shift+Space"}, {VK_CONTROL, "Ctrl+Space"}};
  const struct {
    const char *name;
    vtextview *view;
  } fields[] = {{"text view", v}, {"text item", &field->view}};
  for (const auto &f : fields) {
    for (const auto &p : presses) {
      SCOPED_TRACE(std::string(p.name) + " on the " + f.name);
      vdialogItemListFocusNested(vdialogGetItemList(d), vtextviewItem(f.view));
      settle();
      vtextSetSelectionRange(f.view->text, f.view->selection, f.view->text->length, f.view->text->length);
      const std::string before = plain(f.view);
      if (p.modifier) platformTestKey(p.modifier, true);
      platformTestKey(VK_SPACE, true);
      platformTestKey(VK_SPACE, false);
      if (p.modifier) platformTestKey(p.modifier, false);
      settle();
      EXPECT_EQ(marked(f.view), before + " |");
      EXPECT_EQ(vdialogGetFocus(d), vtextviewItem(f.view));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, TextEditKeys, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const auto &info) { return std::string(info.param.name); });

class TextEditTyping : public TextEditTest {};

// Keys no binding takes type their character unless Ctrl or Cmd is held
// with a control character; character 0 never types.
TEST_F(TextEditTyping, TheTypingRule) {
  const struct {
    int character;
    uint32_t modifiers;
    bool typed;
  } rows[] = {
      {'q', 0, true},
      {'q', vkeyMODIFIER_SHIFT | vkeyMODIFIER_ALT, true},
      {'q', vkeyMODIFIER_CONTROL, true},  // above 31 types even with Ctrl
      {'q', vkeyMODIFIER_COMMAND, true},
      {17, vkeyMODIFIER_CONTROL, false},
      {17, vkeyMODIFIER_COMMAND, false},
      {17, 0, true},
      {31, vkeyMODIFIER_CONTROL, false},
      {32, vkeyMODIFIER_CONTROL, true},
      {0, 0, false},
      {'\t', 0, true},
      {'\n', 0, true},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.character) + " with modifiers " + std::to_string(r.modifiers));
    groups().clear();
    vtextview *v = editing("a|b");
    show(v, 240, 160, true);
    // A key code no look binds.
    EXPECT_EQ(press(v, key(0xFFE0, r.modifiers), r.character), r.typed ? 1 : 0);
    EXPECT_EQ(marked(v), r.typed ? "a" + std::string(1, static_cast<char>(r.character)) + "|b" : "a|b");
    EXPECT_EQ(lastGroup(), r.typed ? "Typing" : "");
  }
}

TEST_F(TextEditTyping, NoTextOrATrackedGestureTakesNoKey) {
  vtextview *bare = view();
  show(bare, 240, 160, true);
  EXPECT_EQ(press(bare, key(0xFFE0), 'a'), 0);
  vtextview *v = editing("a|b");
  show(v, 240, 160, true);
  v->flags |= vtextviewTRACKING;
  EXPECT_EQ(press(v, key(0xFFE0), 'x'), 0);
  v->flags &= static_cast<uint16_t>(~vtextviewTRACKING);
  EXPECT_EQ(marked(v), "a|b");
}

}  // namespace
}  // namespace texteditest
