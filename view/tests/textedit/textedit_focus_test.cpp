// The view's parts take the focus in turn, and a case change is undone and
// redone through the action its group recorded.
#include <gtest/gtest.h>

#include <string>

#include "view/tests/textedit/textedit_support.h"

namespace texteditest {
namespace {

class TextEditFocus : public TextEditTest {};

// Text, vertical bar, horizontal bar, wrapping; moving onto the text is
// not handled, so the dialog moves the focus on.
TEST_F(TextEditFocus, MoveFocusWalksThePartsAndLeavesFromTheText) {
  vtextview *v = editing("a|b");
  vtextviewSetVerticalBar(v, 1);
  vtextviewSetHorizontalBar(v, 1);
  show(v, 240, 160, true);
  vdialogItem *text = vtextviewItem(v), *vertical = &v->verticalBar->item, *horizontal = &v->horizontalBar->item;
  const struct {
    int direction;
    vdialogItem *part;
    int handled;
  } steps[] = {
      {1, vertical, 1}, {1, horizontal, 1}, {1, text, 0}, {-1, horizontal, 1}, {-1, vertical, 1}, {-1, text, 0},
  };
  for (const auto &s : steps) {
    EXPECT_EQ(issueSelector(v, vdialogItemMOVE_FOCUS, {{"Direction", s.direction}}), s.handled);
    EXPECT_EQ(v->focusedPart, s.part);
  }
  // Without bars the text is the only part.
  vtextview *plainView = editing("x|");
  show(plainView, 240, 160, true);
  EXPECT_EQ(issueSelector(plainView, vdialogItemMOVE_FOCUS, {{"Direction", 1}}), 0);
  EXPECT_EQ(plainView->focusedPart, vtextviewItem(plainView));
}

// The group "Case Change" holds the action: undoing restores the
// characters, redoing changes them again.
TEST_F(TextEditFocus, ACaseChangeIsUndoneAndRedone) {
  static vundoAction *kept;
  kept = nullptr;
  vtextview *v = editing("x[hello wORLD]y");
  vtextviewSetUndoHook(v, [](vtextview *, vundoAction *action) { kept = action; });
  v->text->undo = nullptr;  // the change makes its own pending list
  ASSERT_EQ(issue(v, "Capitalize"), 1);
  EXPECT_EQ(plain(v), "xHello Worldy");
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(vundoGetActionName(kept), "Case Change");
  EXPECT_EQ(v->text->undo, nullptr);
  vundoActionPerform(kept);
  EXPECT_EQ(plain(v), "xhello wORLDy");
  vundoActionPerform(kept);
  EXPECT_EQ(plain(v), "xHello Worldy");
  vinstanceDestroy(&kept->instance);
}

}  // namespace
}  // namespace texteditest
