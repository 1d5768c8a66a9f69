// Cut, copy, paste and duplicate by keys between two open views, with
// another program on the clipboard.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clipboard_testing.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vkey.h"
#include "view/tests/textedit/textedit_support.h"
#include "view/textview/vtextviewtrack_int.h"
#include "window/app/vclipboard.h"
#include "window/app/vkeycode.h"

namespace texteditest {
namespace {

int32_t ctrl(char letter) { return static_cast<int32_t>(static_cast<uint32_t>(letter) << 16 | vkeyMODIFIER_CONTROL); }

int press(vtextview *v, int32_t keyWord) {
  vevent *event = veventCreateKeyDown();
  event->u.key.keyWord = keyWord;
  event->u.key.character = static_cast<uint8_t>((keyWord >> 16) & 0x1F);
  int handled = vdialogItemKeyDown(vtextviewItem(v), event);
  veventDestroy(event);
  return handled;
}

std::string foreignRead() {
  std::string bytes;
  if (!platformTestClipboardRead(CF_TEXT, &bytes)) return "(unreadable)";
  return bytes.c_str();
}

void foreignWrite(const std::string &text) {
  ASSERT_TRUE(platformTestClipboardWrite(CF_TEXT, text.c_str(), text.size() + 1));
}

class TextEditClip : public TextEditTest {
 protected:
  // Two open views in one dialog, the first focused.
  void twoViews(const std::string &a, const std::string &b) {
    first = editing(a, nativetest::R(10, 10, 200, 60));
    second = editing(b, nativetest::R(10, 90, 200, 60));
    d = show(first, 240, 200, true);
    std::erase(views, second);
    vdialogAddItem(d, vtextviewItem(second));
    settle();
  }
  vtextview *first = nullptr;
  vtextview *second = nullptr;
  vdialog *d = nullptr;
};

TEST_F(TextEditClip, CutInOneViewPastesInTheOtherAndOtherProgramsReadLineEndsAsPairs) {
  twoViews("[a\nb]", "<|>");
  ASSERT_EQ(press(first, ctrl('X')), 1);
  EXPECT_EQ(marked(first), "|");
  EXPECT_EQ(foreignRead(), "a\r\nb");
  ASSERT_EQ(press(second, ctrl('V')), 1);
  settle();
  EXPECT_EQ(marked(second), "<a\nb|>");
  EXPECT_EQ(groups(), (std::vector<std::string>{"Cut", "Paste"}));
  // Copy leaves the text and replaces what the clipboard had.
  vtextSetSelectionRange(second->text, second->selection, 0, 1);
  ASSERT_EQ(press(second, ctrl('C')), 1);
  EXPECT_EQ(marked(second), "[<]a\nb>");
  EXPECT_EQ(foreignRead(), "<");
}

TEST_F(TextEditClip, ForeignTextIsPastedWithItsLineEndsMadeSingle) {
  twoViews("x[y]z", "");
  foreignWrite("one\r\ntwo");
  ASSERT_EQ(press(first, ctrl('V')), 1);
  settle();
  EXPECT_EQ(marked(first), "xone\ntwo|z");
  EXPECT_EQ(groups(), (std::vector<std::string>{"Paste"}));
}

// Another program holding the clipboard open loses nothing: a cut that
// cannot reach the clipboard beeps and deletes nothing, a paste asked
// meanwhile is dropped, and once the clipboard is free both work.
TEST_F(TextEditClip, AClipboardHeldOpenLosesNothing) {
  twoViews("a[bc]d", "|");
  foreignWrite("old");
  platformTestClipboardHold(true);
  int beeps = platformTestBeepCount();
  ASSERT_EQ(press(first, ctrl('X')), 1);
  EXPECT_EQ(marked(first), "a[bc]d");
  EXPECT_EQ(platformTestBeepCount(), beeps + 1);
  EXPECT_EQ(press(second, ctrl('V')), 1);
  settle();
  EXPECT_EQ(marked(second), "|");
  EXPECT_EQ(_vtextviewCountClipRequests(), 0);
  platformTestClipboardHold(false);
  EXPECT_EQ(foreignRead(), "old");
  ASSERT_EQ(press(first, ctrl('X')), 1);
  ASSERT_EQ(press(second, ctrl('V')), 1);
  settle();
  EXPECT_EQ(marked(first), "a|d");
  EXPECT_EQ(marked(second), "bc|");
  EXPECT_EQ(groups(), (std::vector<std::string>{"Cut", "Paste"}));
}

// A view destroyed while its paste waits drops the request; the other
// view's paste still arrives.
TEST_F(TextEditClip, AViewDestroyedBeforeItsPasteArrives) {
  twoViews("gone:|", "kept:|");
  foreignWrite("ab");
  vclipboard *trigger = reinterpret_cast<vclipboard *>(vinstanceCreate(vclipboardGetDefaultGlobalClass()));
  static std::function<void()> during;
  during = [&] {
    press(first, ctrl('V'));
    press(second, ctrl('V'));
    EXPECT_EQ(_vtextviewCountClipRequests(), 2);
    vdialogRemoveItem(d, vtextviewItem(first));
    vtextviewDestroy(first);
    first = nullptr;
    EXPECT_EQ(_vtextviewCountClipRequests(), 1);
  };
  vclipboardSetNotify(trigger, [](vclipboard *, vinstance *scrap) {
    vinstanceDestroy(scrap);
    during();
  });
  vclipboardRequest(trigger);
  during = nullptr;
  vinstanceDestroy(&trigger->instance);
  EXPECT_EQ(marked(second), "kept:ab|");
  EXPECT_EQ(_vtextviewCountClipRequests(), 0);
}

// Duplicate inserts what it copied, whatever the clipboard does meanwhile.
TEST_F(TextEditClip, DuplicateInsertsWhatItCopied) {
  twoViews("a|b\nc", "");
  platformTestClipboardHold(true);
  EXPECT_EQ(issue(first, "Duplicate Block"), 1);
  platformTestClipboardHold(false);
  EXPECT_EQ(marked(first), "ab\n[ab\n]c");
  EXPECT_EQ(issue(first, "Duplicate Block"), 1);
  EXPECT_EQ(foreignRead(), "ab\r\n");
  EXPECT_EQ(marked(first), "ab\nab\n[ab\n]c");
}

}  // namespace
}  // namespace texteditest
