// The confirm's button row: its length and thickness by look, the order of
// the standard buttons, their places in a row (centred, at the right edge
// in Win95, spread in Motif) and in a column, the dialog's size with the
// row, and the Motif confirm button's wider spacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

#include "dialog/tests/button/confirm_test.h"

namespace {

using namespace confirmtest;

// Along is the margin at each end of the row, across the margin on both sides of its thickness,
// and gap the room between neighbours. So n buttons take their widths + (n - 1) x gap + 2 x along.
struct RowMeasures {
  dialogtest::Look look;
  // The formula with no buttons, which can be negative: Windows gives 2 x 10 - 22 = -2, Win95 2 x
  // 5 - 5 = 5.
  int emptyLength;
  int gap, along, across;
};

const RowMeasures kRows[] = {
    {{"Windows", "windows"}, -2, 22, 10, 10},     {{"Windows3D", "windows3d"}, -2, 22, 10, 10},
    {{"Motif", "motif"}, 5, 15, 10, 10},          {{"OpenLook", "openlook"}, 5, 15, 10, 10},
    {{"CUA", "cua"}, 5, 15, 10, 10},              {{"Win95", "win95"}, 5, 5, 5, 6},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RowMeasures; failures then show the look's name instead of raw bytes.
void PrintTo(const RowMeasures &m, std::ostream *out) { *out << m.look.name; }

class ConfirmRow : public ConfirmTest, public ::testing::WithParamInterface<RowMeasures> {
 protected:
  const char *look() override { return GetParam().look.laf; }
};

TEST_P(ConfirmRow, LengthAndThicknessCountTheShownButtonsWithTheLooksGapsAndMargins) {
  const RowMeasures &m = GetParam();
  vconfirm *c = confirm();
  vconfirmShowOk(c, 0);
  vconfirmShowCancel(c, 0);
  int length = 0, thickness = 0;
  vconfirmGetRowSize(c, &length, &thickness);
  EXPECT_EQ(length, m.emptyLength);
  // Ties the table's own columns together, so a changed gap or margin needs a matching
  // emptyLength.
  EXPECT_EQ(length, 2 * m.along - m.gap);
  EXPECT_EQ(thickness, 2 * m.across);

  vconfirmShowHelp(c, 1);
  vconfirmShowDefaults(c, 1);
  // Only Help is left to count, so the length below has one width, two margins and no gap.
  vdialogItemHide(button(c, "Defaults"));  // a hidden button takes no room
  int w = 0, h = 0;
  vdialogItemGetNaturalSize(button(c, "Help"), &w, &h);
  vconfirmGetRowSize(c, &length, &thickness);
  EXPECT_EQ(length, w + 2 * m.along);
  EXPECT_EQ(thickness, h + 2 * m.across);
}

TEST_P(ConfirmRow, TheDialogsSizeMakesRoomForTheRowOrTheColumn) {
  vconfirm *c = confirm();
  int length = 0, thickness = 0;
  vconfirmGetRowSize(c, &length, &thickness);
  int extra = vconfirmGetSeparator(c) ? 5 : 0;
  // Only Motif has a separator, and it adds 5 pixels to the thickness.
  EXPECT_EQ(extra != 0, std::strcmp(GetParam().look.laf, "motif") == 0);
  int width = 0, height = 0;
  vdialogDetermineSize(vconfirmDialog(c), &width, &height);
  // The dialog has no items of its own, so the row alone decides its size; a negative row length
  // must count as 0.
  EXPECT_EQ(width, std::max(0, length));
  EXPECT_EQ(height, thickness + extra);

  vconfirmSetColumn(c, 1);
  // Measured again because a column swaps the axes: the length now runs along the height, and the
  // thickness gives the width.
  vconfirmGetRowSize(c, &length, &thickness);
  vdialogDetermineSize(vconfirmDialog(c), &width, &height);
  EXPECT_EQ(height, std::max(0, length));
  EXPECT_EQ(width, thickness + extra);
}

INSTANTIATE_TEST_SUITE_P(Looks, ConfirmRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RowMeasures> &info) { return std::string(info.param.look.name); });

// ---- order and places -------------------------------------------------------------------------------------

class ConfirmWin95 : public ConfirmTest {
 protected:
  const char *look() override { return "win95"; }
};

TEST_F(ConfirmWin95, CancelStandsRightOfOkAndTheRowAtTheRightEdge) {
  vconfirm *c = confirm(420, 160);
  // Help is shown before Apply on purpose: the expected order comes from the look, not from the
  // order of the calls.
  vconfirmShowHelp(c, 1);
  vconfirmShowApply(c, 1);
  arrange(c, 420, 160);
  EXPECT_EQ(tags(c), (std::vector<std::string>{"Ok", "Cancel", "Apply", "Help"}));
  vrect ok = inDialog(c, "Ok"), cancel = inDialog(c, "Cancel"), apply = inDialog(c, "Apply"), help = inDialog(c, "Help");
  EXPECT_EQ(cancel.x, ok.x + ok.width + 5);
  EXPECT_EQ(apply.x, cancel.x + cancel.width + 5);
  EXPECT_EQ(help.x + help.width, 420 - 5);
  EXPECT_EQ(ok.y, 6);
  // The container's confirm and abandon items follow the new order.
  vdialogItemList *row = vcontainerGetContent(vconfirmGetContainer(c));
  EXPECT_EQ(vdialogItemListGetConfirmItem(row), button(c, "Ok"));
  EXPECT_EQ(vdialogItemListGetAbandonItem(row), button(c, "Cancel"));
}

// Cancel moves up beside OK only when OK is shown. Here it comes after Reset, and both follow the
// non-standard Print.
TEST_F(ConfirmWin95, WithoutOkCancelKeepsItsPlaceAfterTheOthers) {
  vconfirm *c = confirm();
  vconfirmShowOk(c, 0);
  vconfirmShowReset(c, 1);
  vconfirmShowButton(c, N("Print"), 1);
  arrange(c, 420, 160);
  EXPECT_EQ(tags(c), (std::vector<std::string>{"Print", "Reset", "Cancel"}));
}

class ConfirmMotif : public ConfirmTest {
 protected:
  const char *look() override { return "motif"; }
};

TEST_F(ConfirmMotif, TheRowSpreadsOverTheWholeWidth) {
  // Three buttons have two gaps to share the free room. 400 and 401 differ by one pixel, so one of
  // them leaves an odd pixel over, which ends up in the right margin (11 instead of 10).
  for (int width : {400, 401, 517}) {
    SCOPED_TRACE(width);
    vconfirm *c = confirm(width, 160);
    vconfirmShowHelp(c, 1);
    arrange(c, width, 160);
    EXPECT_EQ(tags(c), (std::vector<std::string>{"Ok", "Cancel", "Help"}));
    vrect ok = inDialog(c, "Ok"), cancel = inDialog(c, "Cancel"), help = inDialog(c, "Help");
    EXPECT_EQ(ok.x, 10);
    int rightMargin = width - (help.x + help.width);
    // The share of the free room each gap grows by is whole pixels: at most
    // one pixel per gap is left over.
    EXPECT_GE(rightMargin, 10);
    EXPECT_LE(rightMargin, 11);
    EXPECT_EQ(cancel.x - (ok.x + ok.width), help.x - (cancel.x + cancel.width));
    // The separator lies over the row.
    vdialogItem *line = vconfirmGetSeparator(c);
    ASSERT_NE(line, nullptr);
    const vrect &row = vcontainerItem(vconfirmGetContainer(c))->rect;
    // Y grows upwards, so the line starts 2 pixels above the row's top edge, within the 5 pixels
    // the separator adds.
    EXPECT_EQ(line->rect.y, row.y + row.height + 2);
    EXPECT_EQ(line->rect.width, width);
  }
}

TEST_F(ConfirmMotif, TheConfirmButtonAsksFourMorePixelsOnSideZero) {
  vconfirm *c = confirm();
  vwindowOpen(vconfirmWindow(c));
  settle();
  vdialogItem *ok = button(c, "Ok"), *cancel = button(c, "Cancel");
  // The wider spacing belongs to the confirm item, so the test first makes sure that OK is that
  // item.
  ASSERT_EQ(vdialogItemListGetConfirmItem(vcontainerGetContent(vconfirmGetContainer(c))), ok);
  // Calls the slot of the base item class directly, which gives the plain spacing to compare with
  // what the button itself answers.
  auto itemSpacing = [](vdialogItem *item, vdialogItem *other, int side) {
    return vclassGetSlot(vdialogItemGetClass(), vdialogItemSLOT_GET_SPACING)(item, other, side);
  };
  for (int side : {0, 1, 2, 3}) {
    SCOPED_TRACE(side);
    int plain = itemSpacing(ok, cancel, side);
    // A plain spacing of 6 becomes 10, while one of 0 or less counts as 0 and becomes 4.
    int widened = side == 0 ? (plain > 0 ? plain + 4 : 4) : plain;
    EXPECT_EQ(vdialogItemGetSpacing(ok, cancel, side), widened);
    // The item that asks decides: Cancel gets the plain spacing even when its neighbour is the
    // confirm button.
    EXPECT_EQ(vdialogItemGetSpacing(cancel, ok, side), itemSpacing(cancel, ok, side));
  }
  vwindowClose(vconfirmWindow(c));
}

// Sets no look of its own; the gap of 22 and the margins of 10 expected below are those of the
// Windows row in kRows.
class ConfirmWindows : public ConfirmTest {};

TEST_F(ConfirmWindows, TheRowIsCentredAndTheRestGoesToTheDialogsItems) {
  vconfirm *c = confirm();
  vdialogItem *label = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  vdialogAddItem(vconfirmDialog(c), label);
  arrange(c, 421, 160);
  vrect ok = inDialog(c, "Ok"), cancel = inDialog(c, "Cancel");
  EXPECT_EQ(cancel.x, ok.x + ok.width + 22);
  int left = ok.x, right = 421 - (cancel.x + cancel.width);
  // An odd width may leave one pixel that cannot be split between the two sides.
  EXPECT_LE(std::abs(left - right), 1);
  int length = 0, thickness = 0;
  vconfirmGetRowSize(c, &length, &thickness);
  // The container spans the full width at the bottom of the dialog; the buttons are centred inside
  // it.
  EXPECT_EQ(vcontainerItem(vconfirmGetContainer(c))->rect, R(0, 0, 421, thickness));
  EXPECT_EQ(ok.y, 10);
}

TEST_F(ConfirmWindows, AColumnStandsAtTheRightWithEveryButtonAsWideAsTheWidest) {
  vconfirm *c = confirm();
  vconfirmShowButton(c, N("Much Longer Title"), 1);
  vdialogItemSetTitle(button(c, "Much Longer Title"), vscribeLiteral("Much Longer Title"));
  vconfirmSetColumn(c, 1);
  arrange(c, 420, 200);
  int length = 0, thickness = 0;
  vconfirmGetRowSize(c, &length, &thickness);
  EXPECT_EQ(vcontainerItem(vconfirmGetContainer(c))->rect, R(420 - thickness, 0, thickness, 200));
  int widest = 0;
  for (const char *name : {"Ok", "Cancel", "Much Longer Title"}) {
    int w = 0, h = 0;
    vdialogItemGetNaturalSize(button(c, name), &w, &h);
    widest = std::max(widest, w);
  }
  // These places are relative to the container, not to the dialog as with inDialog, so x is just
  // the margin of 10.
  vrect other = button(c, "Much Longer Title")->rect, ok = button(c, "Ok")->rect, cancel = button(c, "Cancel")->rect;
  for (const vrect &r : {other, ok, cancel}) {
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.width, widest);
  }
  // From the top in list order: OK, Cancel, then the other button, centred.
  EXPECT_EQ(cancel.y + cancel.height + 22, ok.y);
  EXPECT_EQ(other.y + other.height + 22, cancel.y);
  // With y growing upwards, the room above is what is left of the height of 200 over OK, the
  // topmost button.
  int top = 200 - (ok.y + ok.height), bottom = other.y;
  EXPECT_LE(std::abs(top - bottom), 1);
}

TEST_F(ConfirmWindows, StandardButtonsOutOfOrderFollowTheOthersInTheLooksOrder) {
  vconfirm *c = confirm();
  // In order already (the other button after them): nothing moves.
  vconfirmShowButton(c, N("Other"), 1);
  arrange(c, 420, 160);
  EXPECT_EQ(tags(c), (std::vector<std::string>{"Ok", "Cancel", "Other"}));
  // Everything is hidden first, so that the order of the calls below becomes the order of the
  // list.
  vconfirmShowButton(c, N("Other"), 0);
  vconfirmShowOk(c, 0);
  vconfirmShowCancel(c, 0);
  vconfirmShowHelp(c, 1);
  vconfirmShowButton(c, N("Other"), 1);
  vconfirmShowDefaults(c, 1);
  vconfirmShowOk(c, 1);
  // Help, Other, Defaults, OK: out of order, so the standard ones follow
  // the other one in the look's order.
  arrange(c, 420, 160);
  EXPECT_EQ(tags(c), (std::vector<std::string>{"Other", "Ok", "Defaults", "Help"}));
  // Reset joins behind Help, which is out of order again, so the next arrange moves it between OK
  // and Defaults.
  vconfirmShowReset(c, 1);
  arrange(c, 420, 160);
  EXPECT_EQ(tags(c), (std::vector<std::string>{"Other", "Ok", "Reset", "Defaults", "Help"}));
}

}  // namespace
