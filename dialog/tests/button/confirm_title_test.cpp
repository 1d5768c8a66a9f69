// The standard buttons' titles and mnemonics: the defaults each look gives
// them, custom ones (Motif shows them only with flag 0x400), Open Look's
// titles and hidden buttons, and setting the title of a button the row
// does not hold.
#include <gtest/gtest.h>

#include <ostream>

#include "dialog/tests/button/confirm_test.h"

namespace {

using namespace confirmtest;

// Checks what a button displays against what was set on it, across looks and as buttons come and
// go. The parameterized tests take a look and its expected defaults from kDefaults, and the
// fixture hands that look to the base class through look(). The other fixtures use one fixed look.
// Several checks follow arrange(), since a button's displayed title and its shown state are read
// after the layout has run.
struct Defaults {
  dialogtest::Look look;
  const char *okTitle;
  int okMnemonic, cancelMnemonic, applyMnemonic;
};

// Mnemonics are character codes, and 0 means none. In Open Look the Ok button is titled "Apply"
// and has 'A', the same mnemonic as the real Apply button.
const Defaults kDefaults[] = {
    {{"Windows", "windows"}, "OK", 0, 0, 'A'},       {{"Windows3D", "windows3d"}, "OK", 0, 0, 'A'},
    {{"Motif", "motif"}, "OK", 'O', 'C', 'A'},       {{"OpenLook", "openlook"}, "Apply", 'A', 'C', 'A'},
    {{"CUA", "cua"}, "OK", 'O', 'C', 'A'},           {{"Win95", "win95"}, "OK", 0, 0, 'A'},
};

// GoogleTest finds this by argument type and prints the look's name for a failing parameter
// instead of its raw bytes.
void PrintTo(const Defaults &d, std::ostream *out) { *out << d.look.name; }

class ConfirmDefaults : public ConfirmTest, public ::testing::WithParamInterface<Defaults> {
 protected:
  const char *look() override { return GetParam().look.laf; }
};

TEST_P(ConfirmDefaults, EachLookGivesTheStandardButtonsItsTitlesAndMnemonics) {
  const Defaults &d = GetParam();
  vconfirm *c = confirm();
  // Ok and Cancel are in a new confirm already; the other four have to be shown before they can be
  // looked up.
  for (const char *name : {"Apply", "Reset", "Defaults", "Help"}) vconfirmShowButton(c, N(name), 1);
  EXPECT_EQ(title(c, "Ok"), d.okTitle);
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Ok")), d.okMnemonic);
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Cancel")), d.cancelMnemonic);
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Apply")), d.applyMnemonic);
  EXPECT_EQ(title(c, "Cancel"), "Cancel");
  EXPECT_EQ(title(c, "Reset"), "Reset");
  EXPECT_EQ(title(c, "Defaults"), "Defaults");
  EXPECT_EQ(title(c, "Help"), "Help");
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Help")), 'H');
}

// In Motif the custom title and 'G' are kept but not displayed: Cancel still reads "Cancel" with
// 'C' until the flag is set, and then both appear without being set again. In the other looks the
// flag changes nothing here.
TEST_P(ConfirmDefaults, CustomTitlesShowAtOnceExceptInMotifWithoutItsFlag) {
  bool motif = std::string(GetParam().look.laf) == "motif";
  vconfirm *c = confirm();
  vconfirmSetCancelTitle(c, vscribeString("Give Up"));
  vdialogItemSetMnemonic(button(c, "Cancel"), 'G');
  arrange(c, 420, 160);
  EXPECT_EQ(title(c, "Cancel"), motif ? "Cancel" : "Give Up");
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Cancel")), motif ? GetParam().cancelMnemonic : 'G');
  vconfirmSetFlag(c, 1);
  arrange(c, 420, 160);
  EXPECT_EQ(title(c, "Cancel"), "Give Up");
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Cancel")), 'G');
  // No title: the default again, the custom mnemonic gone with it.
  vconfirmSetCancelTitle(c, nullptr);
  EXPECT_EQ(title(c, "Cancel"), "Cancel");
  EXPECT_EQ(vdialogItemGetMnemonic(button(c, "Cancel")), GetParam().cancelMnemonic);
  // The flag must be cleared along with the title, or the button would still count as having a
  // custom one.
  EXPECT_EQ(vconfirmButtonGetFlags(vconfirmFindButton(c, N("Cancel"))) & vconfirmButtonHAS_TITLE, 0u);
}

// The look's name becomes the test's suffix, so it may hold letters and digits but no spaces.
INSTANTIATE_TEST_SUITE_P(Looks, ConfirmDefaults, ::testing::ValuesIn(kDefaults),
                         [](const ::testing::TestParamInfo<Defaults> &info) { return std::string(info.param.look.name); });

class ConfirmOpenLook : public ConfirmTest {
 protected:
  const char *look() override { return "openlook"; }
};

// Hidden buttons stay in the row, so button() still finds them and their flags can be read.
// Showing Cancel explicitly brings it back, while the same call for Apply does not.
TEST_F(ConfirmOpenLook, ApplyAndTheImpliedCancelAreHiddenAndAnExplicitCancelStays) {
  vconfirm *c = confirm();
  vconfirmShowApply(c, 1);
  arrange(c, 420, 160);
  for (const char *name : {"Apply", "Cancel"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(vdialogItemGetFlags(button(c, name)) & vdialogItemSHOWN);
    EXPECT_FALSE(vdialogItemGetFlags(button(c, name)) & vdialogItemENABLED);
  }
  EXPECT_TRUE(vdialogItemGetFlags(button(c, "Ok")) & vdialogItemSHOWN);
  EXPECT_EQ(title(c, "Ok"), "Apply");
  vconfirmShowCancel(c, 1);
  arrange(c, 420, 160);
  EXPECT_TRUE(vdialogItemGetFlags(button(c, "Cancel")) & vdialogItemSHOWN);
  EXPECT_TRUE(vdialogItemGetFlags(button(c, "Cancel")) & vdialogItemENABLED);
  EXPECT_FALSE(vdialogItemGetFlags(button(c, "Apply")) & vdialogItemSHOWN);
  // The hidden Apply takes no room in the row.
  int length = 0, thickness = 0, okW = 0, okH = 0, cancelW = 0, cancelH = 0;
  vconfirmGetRowSize(c, &length, &thickness);
  vdialogItemGetNaturalSize(button(c, "Ok"), &okW, &okH);
  vdialogItemGetNaturalSize(button(c, "Cancel"), &cancelW, &cancelH);
  // Three buttons are in the row but two widths count. If Ok were 60 wide and Cancel 70, the
  // length would be 60 + 70 + 35 = 165.
  EXPECT_EQ(length, okW + cancelW + 15 + 20);
}

class ConfirmTitles : public ConfirmTest {};

// The label makes the "Help" case the hard one: its tag matches, yet the setter must refuse it
// just as it refuses the three names that are absent altogether.
TEST_F(ConfirmTitles, TheTitleOfAButtonTheRowDoesNotHoldIsRefusedAndChangesNothing) {
  vconfirm *c = confirm();
  // A label tagged "Help" in the row is no Help button.
  vdialogItem *label = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  vobjectSetTag(vdialogItemObject(label), N("Help"));
  vdialogItemSetTitle(label, vscribeLiteral("Just a label"));
  vcontainerAddItem(vconfirmGetContainer(c), label);
  EXPECT_EQ(vconfirmHasHelpButton(c), 0);
  EXPECT_EQ(vconfirmFindButton(c, N("Help")), nullptr);
  struct Row {
    const char *name;
    void (*set)(vconfirm *, vscribe *);
  } const rows[] = {
      {"Help", vconfirmSetHelpTitle},  {"Apply", vconfirmSetApplyTitle},       {"Reset", vconfirmSetResetTitle},
      {"Defaults", vconfirmSetDefaultsTitle},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(raised([&] { row.set(c, vscribeString("Anything")); }), &vexArgClass);
  }
  EXPECT_STREQ(label->title, "Just a label");
  // The refused calls must not have added a button on the way.
  EXPECT_EQ(tags(c), (std::vector<std::string>{"Ok", "Cancel", "Help"}));
  // Held buttons take theirs.
  vconfirmSetOkTitle(c, vscribeLiteral("Fine"));
  EXPECT_EQ(title(c, "Ok"), "Fine");
  // The real Help button joins the label that has the same tag, and from here the lookup must pick
  // the button.
  vconfirmShowHelp(c, 1);
  vconfirmSetHelpTitle(c, vscribeString("More"));
  EXPECT_EQ(title(c, "Help"), "More");
  EXPECT_STREQ(label->title, "Just a label");
}

TEST_F(ConfirmTitles, RemovingAButtonDestroysItAndAddingItAgainMakesAFreshOne) {
  vconfirm *c = confirm();
  vconfirmSetCancelTitle(c, vscribeString("Quit"));
  vconfirmShowCancel(c, 0);
  EXPECT_EQ(button(c, "Cancel"), nullptr);
  vconfirmShowCancel(c, 1);
  // The custom title went with the destroyed button, so "Quit" must not come back.
  EXPECT_EQ(title(c, "Cancel"), "Cancel");
  // Shown explicitly: no longer only implied.
  EXPECT_EQ(vconfirmButtonGetFlags(vconfirmFindButton(c, N("Cancel"))) & vconfirmButtonIMPLIED, 0u);
  // A hidden, disabled button shown again is shown and enabled.
  vdialogItemHide(button(c, "Ok"));
  vdialogItemDisable(button(c, "Ok"));
  // Ok is already in the row, so this call has to restore its state rather than add a button.
  vconfirmShowOk(c, 1);
  EXPECT_TRUE(vdialogItemGetFlags(button(c, "Ok")) & vdialogItemSHOWN);
  EXPECT_TRUE(vdialogItemGetFlags(button(c, "Ok")) & vdialogItemENABLED);
}

}  // namespace
