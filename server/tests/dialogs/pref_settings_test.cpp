// The user's help preferences: what prefLoad reads from the user's
// dictionary (the older "Underline", the numbers, the click count, the
// colours, and what it skips), the default link colour of the server's
// resource file, and the underline numbers of the two link styles.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/tests/dialogs/pref_fixture.h"

namespace {

using namespace preftest;

// Each test here writes tags into the user's dictionary, calls prefLoad, and then compares three
// places the values end up: the loaded settings record, the two link styles and the browser's
// click count. Tags have to be in the dictionary before prefLoad runs, since that call is what
// carries them over to the styles and the browser. Some tests then build the dialog to compare its
// controls with the settings. The last fixture takes the default link colour out of the resource
// file before startup, to show when loading depends on it.
class PrefSettings : public PrefTest {};

// The default link colour stored in the server's "Preferences".
const std::vector<int> kDefaultLink = {0, 0, 52428};

// The old switch acts on the styles alone. The settings record keeps 1 (solid) for links and 2
// (dashed) for popups, while both styles read back 0.
TEST_F(PrefSettings, UnderlineFalseKeepsTheNumbersWhileBothStylesShowNone) {
  vresourceSetBoolean(user(), N("Underline"), 0);
  prefLoad();
  EXPECT_EQ(settings().linkUnderline, prefUNDERLINE_SOLID);
  EXPECT_EQ(settings().popupUnderline, prefUNDERLINE_DASHED);
  // One old "Underline" tag is enough to set this flag; with an empty dictionary it stays false.
  EXPECT_TRUE(settings().loaded);
  EXPECT_EQ(prefGetUnderlineStyle(helpdocGetLinkStyle()), prefUNDERLINE_NONE);
  EXPECT_EQ(prefGetUnderlineStyle(helpdocGetPopupLinkStyle()), prefUNDERLINE_NONE);
  // The dialog shows the numbers as loaded.
  prefGetDialog();
  // The menus follow the settings record and not the styles, so they show 1 and 2 here although
  // both styles have no underline.
  EXPECT_EQ(vcontrolGetValue(vcontrolOptionMenuControl(items().linkStyle)), prefUNDERLINE_SOLID);
  EXPECT_EQ(vcontrolGetValue(vcontrolOptionMenuControl(items().popupStyle)), prefUNDERLINE_DASHED);
}

TEST_F(PrefSettings, UnderlineTrueAndThenTheNumbersOverrideIt) {
  vresourceSetBoolean(user(), N("Underline"), 1);
  // The value 1 differs from the popup default of 2, so a solid popup underline can only come from
  // this number winning. The link has no number of its own and ends up solid.
  vresourceSetInteger(user(), N("Popup Underline"), 1);
  prefLoad();
  EXPECT_EQ(prefGetUnderlineStyle(helpdocGetLinkStyle()), prefUNDERLINE_SOLID);
  EXPECT_EQ(prefGetUnderlineStyle(helpdocGetPopupLinkStyle()), prefUNDERLINE_SOLID);
  EXPECT_EQ(settings().popupUnderline, prefUNDERLINE_SOLID);
}

TEST_F(PrefSettings, AnEmptyUserDictionaryTakesTheDefaultLinkColourForBothStyles) {
  prefLoad();
  EXPECT_FALSE(settings().loaded);
  EXPECT_EQ(rgbOf(settings().linkColor), kDefaultLink);
  EXPECT_EQ(rgbOf(settings().popupColor), kDefaultLink);
  EXPECT_EQ(styleColour(helpdocGetLinkStyle()), kDefaultLink);
  EXPECT_EQ(styleColour(helpdocGetPopupLinkStyle()), kDefaultLink);
  EXPECT_EQ(browserGetClickCount(), 1);
  EXPECT_EQ(settings().linkUnderline, prefUNDERLINE_SOLID);
  EXPECT_EQ(settings().popupUnderline, prefUNDERLINE_DASHED);
}

// The two colours are defaulted separately: filling in the missing link colour must not overwrite
// a popup colour the user stored.
TEST_F(PrefSettings, AUserPopupColourStaysWhenOnlyTheLinkColourIsDefaulted) {
  storeColour(user(), "Popup Color", 0xFFFF, 0, 0);
  prefLoad();
  EXPECT_EQ(rgbOf(settings().linkColor), kDefaultLink);
  EXPECT_EQ(styleColour(helpdocGetLinkStyle()), kDefaultLink);
  EXPECT_EQ(rgbOf(settings().popupColor), (std::vector<int>{0xFFFF, 0, 0}));
  EXPECT_EQ(styleColour(helpdocGetPopupLinkStyle()), (std::vector<int>{0xFFFF, 0, 0}));
}

TEST_F(PrefSettings, EveryKeyReadAppliesToItsStyleOrTheBrowser) {
  // Every value differs from its default (2 against 1, 0 against 2, 3 clicks against 1), and the
  // two colours share no component, so a skipped tag or swapped styles would show.
  vresourceSetInteger(user(), N("Link Underline"), 2);
  vresourceSetInteger(user(), N("Popup Underline"), 0);
  vresourceSetInteger(user(), N("Click Count"), 3);
  storeColour(user(), "Link Color", 0x1000, 0x2000, 0x3000);
  storeColour(user(), "Popup Color", 0x4000, 0x5000, 0x6000);
  prefLoad();
  EXPECT_EQ(prefGetUnderlineStyle(helpdocGetLinkStyle()), prefUNDERLINE_DASHED);
  EXPECT_EQ(prefGetUnderlineStyle(helpdocGetPopupLinkStyle()), prefUNDERLINE_NONE);
  EXPECT_EQ(browserGetClickCount(), 3);
  EXPECT_EQ(styleColour(helpdocGetLinkStyle()), (std::vector<int>{0x1000, 0x2000, 0x3000}));
  EXPECT_EQ(styleColour(helpdocGetPopupLinkStyle()), (std::vector<int>{0x4000, 0x5000, 0x6000}));
}

// Each faulty value is skipped alone: the good one beside it still loads.
TEST_F(PrefSettings, OutOfRangeAndMistypedValuesAreSkippedEachAlone) {
  // One faulty entry: "what" names it in a failure message, "write" stores it in the emptied
  // dictionary, and "check" runs after prefLoad to see that the default held.
  struct Case {
    const char *what;
    std::function<void(vresource)> write;
    std::function<void()> check;
  };
  // Filled per case; every case also stores a good "Link Underline" 0.
  const std::vector<Case> cases = {
      {"click count 0", [](vresource d) { vresourceSetInteger(d, N("Click Count"), 0); },
       [] { EXPECT_EQ(browserGetClickCount(), 1); }},
      {"click count 4", [](vresource d) { vresourceSetInteger(d, N("Click Count"), 4); },
       [] { EXPECT_EQ(browserGetClickCount(), 1); }},
      {"click count as text", [](vresource d) { vresourceSetString(d, N("Click Count"), "2", 1); },
       [] { EXPECT_EQ(browserGetClickCount(), 1); }},
      {"popup underline -1", [](vresource d) { vresourceSetInteger(d, N("Popup Underline"), -1); },
       [] { EXPECT_EQ(prefGetUnderlineStyle(helpdocGetPopupLinkStyle()), prefUNDERLINE_DASHED); }},
      {"popup underline 3", [](vresource d) { vresourceSetInteger(d, N("Popup Underline"), 3); },
       [] { EXPECT_EQ(settings().popupUnderline, prefUNDERLINE_DASHED); }},
      {"underline as an integer", [](vresource d) { vresourceSetInteger(d, N("Underline"), 7); },
       [] { EXPECT_EQ(prefGetUnderlineStyle(helpdocGetPopupLinkStyle()), prefUNDERLINE_DASHED); }},
      {"popup colour as an integer", [](vresource d) { vresourceSetInteger(d, N("Popup Color"), 5); },
       [] { EXPECT_EQ(rgbOf(settings().popupColor), kDefaultLink); }},
      {"popup colour of no model",
       [](vresource d) {
         // This entry has the nested shape and type tag of a stored colour, but a class number
         // that loading does not accept. With no link colour stored either, the popup ends up with
         // the default link colour.
         vresource c = vresourceMake(d, N("Popup Color"));
         vresourceSetTag(c, N("Type"), N("vcolorSpec"));
         vresourceSetInteger(c, N("vcolorClass"), 9);
       },
       [] { EXPECT_EQ(rgbOf(settings().popupColor), kDefaultLink); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh dictionary each time: empty it.
    while (vresourceCount(user()) > 0) vresourceRemove(user(), vresourceGetNthTag(user(), 0));
    // The click count and the popup style live outside the dictionary, so emptying it does not
    // reset them. Without these two lines a value left by an earlier case could decide the result
    // of this one.
    browserSetClickCount(1);
    prefSetUnderlineStyle(helpdocGetPopupLinkStyle(), prefUNDERLINE_DASHED);
    // Zero differs from the default of 1, so finding it afterwards proves the good tag was read
    // despite the faulty one.
    vresourceSetInteger(user(), N("Link Underline"), 0);
    c.write(user());
    prefLoad();
    EXPECT_EQ(settings().linkUnderline, prefUNDERLINE_NONE);
    EXPECT_EQ(prefGetUnderlineStyle(helpdocGetLinkStyle()), prefUNDERLINE_NONE);
    c.check();
  }
}

// The highest click count read is the dialog's last click-count toggle.
TEST_F(PrefSettings, TheClickCountRangeIsTheDialogsToggles) {
  prefLoad();
  prefGetDialog();
  ASSERT_NE(items().clickCount, nullptr);
  EXPECT_EQ(vcontainerCount(items().clickCount), prefCLICK_COUNT_MAX);
  ASSERT_NE(items().history, nullptr);
  EXPECT_EQ(vcontainerCount(items().history), 2);
  // Both ends of the accepted range are loaded in turn, which also shows that a repeated prefLoad
  // picks up a changed value.
  for (int n : {1, prefCLICK_COUNT_MAX}) {
    vresourceSetInteger(user(), N("Click Count"), n);
    prefLoad();
    EXPECT_EQ(browserGetClickCount(), n);
  }
}

TEST_F(PrefSettings, UnderlineNumbersSetAndReadBothAttributes) {
  vtextStyle *style = helpdocGetPopupLinkStyle();
  const vname *dashed = helpdocGetDashedUnderlineName();
  const vname *underline = vtextGetName(vtextNAME_UNDERLINE);
  struct Row {
    int number;
    int underline, dashed;
  } const rows[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}};
  // The order matters: going from row 1 to row 2, setting dashed must also clear the plain
  // underline, or the style would keep both attributes.
  for (const Row &row : rows) {
    prefSetUnderlineStyle(style, row.number);
    EXPECT_EQ(vtextStyleGetBoolean(style, underline), row.underline) << row.number;
    EXPECT_EQ(vtextStyleGetBoolean(style, dashed), row.dashed) << row.number;
    EXPECT_EQ(prefGetUnderlineStyle(style), row.number);
  }
  // Both On reads as dashed.
  vtextAttributesSetBoolean(reinterpret_cast<vobject *>(style), underline, 1);
  vtextAttributesSetBoolean(reinterpret_cast<vobject *>(style), dashed, 1);
  EXPECT_EQ(prefGetUnderlineStyle(style), prefUNDERLINE_DASHED);
}

}  // namespace

namespace {

using namespace preftest;

// The server's resource file without "Preferences"/"Link Color": the
// installation's copy is made and changed before the application opens it.
class PrefWithoutDefault : public PrefTest {
 protected:
  // This runs before each test of the fixture, so the copy must overwrite the file an earlier run
  // left; copy_file would otherwise fail on an existing target. The file is closed again before
  // the base SetUp starts the application.
  void SetUp() override {
    const std::string lib = std::filesystem::current_path().string() + "/inst/lib";
    std::filesystem::create_directories(lib);
    const std::string file = lib + "/vmarlok.vr";
    std::filesystem::copy_file(std::string(NEMBRA_TOOLKIT_HOME) + "/lib/vmarlok.vr", file,
                               std::filesystem::copy_options::overwrite_existing);
    vfsPathGuard at(vfsPathCreateFromHost(file.c_str()));
    vresource root = vresourceOpenFile(at.get(), vfsOPEN_READ_WRITE);
    vresourceRemove(vresourceGet(root, N("Preferences")), N("Link Color"));
    vresourceCloseFile(root);
    PrefTest::SetUp();
  }
};

TEST_F(PrefWithoutDefault, AMissingDefaultLinkColourRaisesWhenTheUserHasNone) {
  bool raised = false;
  // The flag turns true only for an exception of the argument-tag class. A normal return and an
  // exception of another class both leave it false and fail the check.
  vexWITH_HANDLING {
    prefLoad();
  } vexON_EXCEPTION {
    raised = vexFindException(&vexArgArgTagClass) != nullptr;
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_TRUE(raised);
}

// With a link colour of the user's own, loading never needs the missing default. The popup has no
// colour stored, so it takes the user's link colour, 0x1111, 0x2222, 0x3333.
TEST_F(PrefWithoutDefault, AUserLinkColourNeedsNoDefault) {
  storeColour(user(), "Link Color", 0x1111, 0x2222, 0x3333);
  prefLoad();
  EXPECT_EQ(rgbOf(settings().linkColor), (std::vector<int>{0x1111, 0x2222, 0x3333}));
  EXPECT_EQ(rgbOf(settings().popupColor), (std::vector<int>{0x1111, 0x2222, 0x3333}));
}

}  // namespace
