// The confirm dialog's golden pictures, one per look: a question above a
// row of all six standard buttons (Open Look hides its Apply button), the
// window sized to what the dialog determines; in the Motif look also with
// the buttons as a column at the right.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dialog/tests/button/confirm_test.h"
#include "dialog/tests/support/dialog_golden.h"

namespace {

using namespace confirmtest;

class ConfirmGolden : public ConfirmLook {
 protected:
  void picture(bool column, const std::string &name) {
    vconfirm *c = confirm();
    for (const char *button : {"Apply", "Reset", "Cancel", "Defaults", "Help"}) vconfirmShowButton(c, N(button), 1);
    if (column) vconfirmSetColumn(c, 1);
    int length = 0, thickness = 0;
    vconfirmGetRowSize(c, &length, &thickness);
    int extra = vconfirmGetSeparator(c) ? 5 : 0;
    int width = column ? 220 + thickness + extra : std::max(length, 300);
    int height = column ? std::max(length, 120) : thickness + extra + 50;
    vdialogItem *question = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
    vdialogItemSetTitle(question, vscribeLiteral("Keep these settings?"));
    vrect at = column ? R(10, height / 2 - 10, 200, 20) : R(10, thickness + extra + 15, 200, 20);
    vdialogItemSetRect(question, &at);
    vdialogAddItem(vconfirmDialog(c), question);
    vwindow *w = vconfirmWindow(c);
    vrect rect = R(60, 60, width, height);
    vwindowSetRect(w, &rect);
    vwindowOpen(w);
    settle();
    dialogtest::expectWindowGolden(name.c_str(), w);
  }
};

TEST_P(ConfirmGolden, AllSixButtonsInARow) { picture(false, std::string("confirm_") + GetParam().name); }

INSTANTIATE_TEST_SUITE_P(Looks, ConfirmGolden, ::testing::ValuesIn(dialogtest::kLooks), lookName);

class ConfirmColumnGolden : public ConfirmGolden {};

TEST_P(ConfirmColumnGolden, AllSixButtonsInAColumn) {
  picture(true, std::string("confirm_") + GetParam().name + "Column");
}

INSTANTIATE_TEST_SUITE_P(Motif, ConfirmColumnGolden, ::testing::Values(dialogtest::Look{"Motif", "motif"}), lookName);

}  // namespace
