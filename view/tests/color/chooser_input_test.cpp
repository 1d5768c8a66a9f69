// The open chooser driven by scripted input in every look: typed numbers
// commit when the focus leaves the edit, changing the colour and the
// slider, and on Return, which also confirms; Apply (or OK where the look
// hides Apply) calls the apply function once; Cancel returns to the
// applied colour without calling it again and closes the chooser.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dialog/tests/support/dialog_test.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vevent.h"
#include "view/tests/color/chooser_fixture.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace choosertest;

std::vector<std::array<uint16_t, 3>> &applied() {
  static std::vector<std::array<uint16_t, 3>> calls;
  return calls;
}
void recordApply(vcolorchsr *, vcolorShared *colour) {
  applied().push_back({colour->color.component[0], colour->color.component[1], colour->color.component[2]});
}

class ChooserInput : public ChooserTest, public testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  void TearDown() override {
    settle();
    ChooserTest::TearDown();
    settle();
  }
  static void settle() {
    nativetest::pump();
    veventProcessPending(0, 0);
    nativetest::pump();
  }
  static void runFor(long ms) {
    dialogtest::runMainFor(ms);
    nativetest::pump();
  }

  vcolorchsr *open() {
    applied().clear();
    c = chooser();
    c->nativeAllowed = 0;
    vcolorchsrSetApplyNotify(c, recordApply);
    vcolorchsrSetModel(c, vcolorchsrRGB);
    vcolorchsrOpen(c);
    SetFocus(nativetest::hwndOf(window()));
    settle();
    runFor(5);
    return c;
  }
  vwindow *window() { return &c->confirm.dialog.window; }

  // The middle of an item of the dialog (or of the button row), in the
  // window's coordinates.
  void clickItem(vdialogItem *item, const vrect *offset = nullptr) {
    vrect r = item->rect;
    if (offset) {
      r.x = static_cast<int16_t>(r.x + offset->x);
      r.y = static_cast<int16_t>(r.y + offset->y);
    }
    POINT at = dialogtest::windowToScreen(window(), r.x + r.width / 2, r.y + r.height / 2);
    platformTestClick(at.x, at.y);
    runFor(5);
  }
  void typeDigits(const char *digits) {
    for (const char *d = digits; *d; ++d) {
      platformTestKey(static_cast<UINT>(*d), true);
      platformTestKey(static_cast<UINT>(*d), false);
    }
    runFor(5);
  }
  void key(UINT code) {
    platformTestKey(code, true);
    platformTestKey(code, false);
    runFor(5);
  }
  void typeInto(int row, const char *digits) {
    vtextitemSetString(c->edit[row], "");
    clickItem(item(c->edit[row]));
    typeDigits(digits);
  }
  // Commits an edit by clicking into the next one.
  void leave(int row) { clickItem(item(c->edit[(row + 1) % 3])); }
  // The standard button, when the look shows it.
  vdialogItem *shownButton(const char *name) {
    vconfirmButton *b = vconfirmFindButton(&c->confirm, N(name));
    vdialogItem *i = b ? vconfirmButtonItem(b) : nullptr;
    return i && shown(i) ? i : nullptr;
  }
  void clickButton(vdialogItem *button) {
    clickItem(button, &vcontainerItem(vconfirmGetContainer(&c->confirm))->rect);
  }

  vcolorchsr *c = nullptr;
};

// A drag along a row's slider sets the row's component from the slider's
// value at every step, and the edit follows.
TEST_P(ChooserInput, SliderDragsSetTheComponentAndTheEdit) {
  open();
  vdialogItem *slider = item(c->slider[1]);
  const vrect r = slider->rect;
  const int y = r.y + r.height / 2;
  POINT from = dialogtest::windowToScreen(window(), r.x + r.width / 4, y);
  POINT middle = dialogtest::windowToScreen(window(), r.x + r.width / 2, y);
  POINT past = dialogtest::windowToScreen(window(), r.x + r.width + 40, y);
  platformTestMouseMove(from.x, from.y);
  platformTestMouseButton(0, true);
  runFor(5);
  int32_t pressed = vcontrolGetValue(c->slider[1]);
  EXPECT_GT(pressed, 0);
  EXPECT_EQ(c->current.component[1], _vcolorchsrComponentFromSlider(pressed));
  platformTestMouseMove(middle.x, middle.y);
  runFor(5);
  int32_t dragged = vcontrolGetValue(c->slider[1]);
  EXPECT_GT(dragged, pressed);
  EXPECT_EQ(c->current.component[1], _vcolorchsrComponentFromSlider(dragged));
  platformTestMouseMove(past.x, past.y);
  runFor(5);
  platformTestMouseButton(0, false);
  runFor(5);
  // Past the end the slider stops at its top.
  EXPECT_EQ(vcontrolGetValue(c->slider[1]), 10000);
  EXPECT_EQ(c->current.component[1], 65535);
  EXPECT_EQ(text(c->edit[1]), "100.00");
  EXPECT_EQ(c->current.component[0], 0);
  EXPECT_EQ(c->current.component[2], 0);
}

TEST_P(ChooserInput, TypedNumbersCommitWhenTheFocusLeaves) {
  open();
  typeInto(0, "50");
  EXPECT_EQ(c->current.component[0], 0) << "not committed while typing";
  leave(0);
  EXPECT_EQ(c->current.component[0], 32768);  // round(50 x 655.35)
  EXPECT_EQ(vcontrolGetValue(c->slider[0]), 5000);
  EXPECT_EQ(text(c->edit[0]), "50.00");

  typeInto(1, "100");
  leave(1);
  EXPECT_EQ(c->current.component[1], 65535);
  EXPECT_EQ(vcontrolGetValue(c->slider[1]), 10000);
  EXPECT_EQ(c->current.component[2], 0);
  EXPECT_TRUE(applied().empty());
  EXPECT_TRUE(vwindowIsOpen(window()));
}

// Return in an edit is the dialog's default button: the edit commits and
// the colour is applied once.
TEST_P(ChooserInput, ReturnCommitsTheEditAndConfirms) {
  open();
  typeInto(2, "100");
  key(VK_RETURN);
  runFor(100);
  ASSERT_EQ(applied().size(), 1u);
  EXPECT_EQ(applied()[0], (std::array<uint16_t, 3>{0, 0, 65535}));
  EXPECT_EQ(text(c->edit[2]), "100.00");
}

TEST_P(ChooserInput, ApplyCallsTheApplyFunctionOnceAndCancelKeepsTheApplied) {
  open();
  typeInto(0, "100");
  leave(0);
  vdialogItem *apply = shownButton("Apply");
  if (apply) {
    clickButton(apply);
    runFor(100);
    ASSERT_EQ(applied().size(), 1u);
    EXPECT_EQ(applied()[0], (std::array<uint16_t, 3>{65535, 0, 0}));
    EXPECT_EQ(c->applied.component[0], 65535);
    EXPECT_TRUE(vwindowIsOpen(window()));
  }
  // Edits after the apply; Cancel goes back to the applied colour and
  // closes, without a second call. Open Look shows no Cancel: its action
  // runs as it would from the button.
  size_t calls = applied().size();
  typeInto(2, "100");
  leave(2);
  EXPECT_EQ(c->current.component[2], 65535);
  if (vdialogItem *cancel = shownButton("Cancel"))
    clickButton(cancel);
  else
    vconfirmReset(&c->confirm, nullptr, 1);
  runFor(100);
  EXPECT_EQ(applied().size(), calls);
  EXPECT_EQ(c->current.component[2], 0);
  EXPECT_EQ(c->current.component[0], apply ? 65535 : 0);
  EXPECT_FALSE(vwindowIsOpen(window()));
}

TEST_P(ChooserInput, OkCallsTheApplyFunctionWithTheTypedColourAndCloses) {
  open();
  typeInto(1, "25");
  // The edit still holds the focus: OK commits it first.
  vdialogItem *ok = shownButton("Ok");
  ASSERT_NE(ok, nullptr);
  clickButton(ok);
  runFor(100);
  ASSERT_EQ(applied().size(), 1u);
  EXPECT_EQ(applied()[0], (std::array<uint16_t, 3>{0, 16384, 0}));  // round(25 x 655.35)
}

INSTANTIATE_TEST_SUITE_P(Looks, ChooserInput, testing::ValuesIn(dialogtest::kLooks),
                         [](const testing::TestParamInfo<dialogtest::Look> &info) { return info.param.name; });

}  // namespace
