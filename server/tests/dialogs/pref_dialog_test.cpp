// The Preferences dialog by scripted input: what it shows, what OK, Apply
// and Reset do to the settings, the styles and the browser module, what
// its close stores in the user's dictionary (and what reaches the disk at
// the application's write of the user file), and the colour chooser the
// colour buttons open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/tests/dialogs/pref_fixture.h"

namespace {

using namespace preftest;

// Each test starts from settings loaded out of the user's dictionary. A test that writes to that
// dictionary has to call prefLoad again before it opens the dialog, or the dialog shows the
// earlier values.
class PrefDialog : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    prefLoad();
  }
  // Kept in alphabetical order, because the tests compare it element by element with sorted tag
  // lists.
  static const std::vector<std::string> &fiveKeys() {
    static const std::vector<std::string> keys = {"Click Count", "Link Color", "Link Underline", "Popup Color",
                                                  "Popup Underline"};
    return keys;
  }
  // Sorted so that the comparison with fiveKeys() does not depend on the order in which the keys
  // were stored.
  static std::vector<std::string> sortedUserTags() {
    std::vector<std::string> tags = userTags();
    std::sort(tags.begin(), tags.end());
    return tags;
  }
  static int optionValue(vcontrolOptionMenu *menu) { return vcontrolGetValue(vcontrolOptionMenuControl(menu)); }
  // The position of the selected item within its group, or -1 when nothing is selected. For the
  // click count the position is one less than the number: position 2 stands for three clicks.
  static int selected(vcontainer *group) {
    vdialogItem *s = vcontainerGetSelection(group);
    return s ? vdialogItemListIndexOf(vcontainerGetContent(group), s) : -1;
  }
};

// The call to dialog() comes first because making the dialog is what fills items().
TEST_F(PrefDialog, EveryTaggedItemIsFoundOfItsKind) {
  dialog();
  EXPECT_NE(items().linkColor, nullptr);
  EXPECT_NE(items().popupColor, nullptr);
  EXPECT_NE(items().linkStyle, nullptr);
  EXPECT_NE(items().popupStyle, nullptr);
  EXPECT_NE(items().clickCount, nullptr);
  EXPECT_NE(items().history, nullptr);
  ASSERT_NE(items().linkLabel, nullptr);
  ASSERT_NE(items().popupLabel, nullptr);
  // The style menus offer the three underline numbers in order.
  for (vcontrolOptionMenu *menu : {items().linkStyle, items().popupStyle}) {
    vmenu *m = vcontrolOptionMenuGetMenu(menu);
    // Asserted, since the lines below fetch items 0 to 2 by position.
    ASSERT_EQ(vmenuGetItemCount(m), 3);
    EXPECT_STREQ(vmenuItemGetTitle(vmenuGetItemAt(m, 0)), "None");
    EXPECT_STREQ(vmenuItemGetTitle(vmenuGetItemAt(m, 1)), "Underline");
    EXPECT_STREQ(vmenuItemGetTitle(vmenuGetItemAt(m, 2)), "Dashed");
  }
  // OK, Apply, Reset and Cancel make the confirm's row.
  for (int b : {vconfirmOK, vconfirmAPPLY, vconfirmRESET, vconfirmCANCEL})
    EXPECT_NE(vconfirmFindButton(dialog(), vconfirmStandardName(b)), nullptr) << b;
}

// Two keys are written and then loaded; Popup Underline is left out, so its menu must show the
// default, 2. The history mode is set on the browser module directly, as it has no key in the
// dictionary.
TEST_F(PrefDialog, TheDialogShowsTheSettingsItHasLoaded) {
  vresourceSetInteger(user(), N("Click Count"), 2);
  vresourceSetInteger(user(), N("Link Underline"), 0);
  prefLoad();
  browserSetHistoryMode(1);
  vconfirm *c = dialog();
  EXPECT_TRUE(vclassIsSubclass(vconfirmClassOf(c), prefConfirmGetClass()));
  EXPECT_EQ(optionValue(items().linkStyle), 0);
  EXPECT_EQ(optionValue(items().popupStyle), 2);
  // A click count of 2 is the second item, position 1.
  EXPECT_EQ(selected(items().clickCount), 1);
  EXPECT_EQ(selected(items().history), 1);
  EXPECT_EQ(rgbOf(prefColorSpotGetColor(items().linkColor)), rgbOf(settings().linkColor));
  // The button's Data is its colour.
  EXPECT_EQ(vdialogItemGetData(vbuttonItem(&items().linkColor->button)), &prefColorSpotGetColor(items().linkColor)->color);
  EXPECT_EQ(prefGetDialog(), vconfirmDialog(c)) << "made once";
}

// The dictionary is empty before OK, so the keys found afterwards were all written by this close,
// including those whose settings still have their defaults.
TEST_F(PrefDialog, OkWithoutAChangeStoresAllFiveKeysAtClose) {
  vconfirm *c = opened();
  ASSERT_TRUE(vwindowIsOpen(vconfirmWindow(c)));
  EXPECT_TRUE(userTags().empty());
  press(c, vconfirmOK);
  EXPECT_FALSE(vwindowIsOpen(vconfirmWindow(c)));
  EXPECT_EQ(sortedUserTags(), fiveKeys());
  EXPECT_EQ(userInteger("Link Underline"), 1);
  EXPECT_EQ(userInteger("Popup Underline"), 2);
  EXPECT_EQ(userInteger("Click Count"), 1);
  // The close that stores the settings also clears the changed mark; after Apply alone it is still
  // set.
  EXPECT_FALSE(settings().changed);
  // vcolorLoad hands back a colour that the test owns and must destroy.
  vcolor *stored = vcolorLoad(vresourceGet(user(), N("Link Color")));
  EXPECT_EQ(rgbOf(stored), rgbOf(settings().linkColor));
  vcolorDestroy(stored);
}

// The user file is outside input: whatever type it gave a key, OK closes
// the dialog and stores the five keys as the settings stand.
TEST_F(PrefDialog, OkStoresOverValuesOfAnotherTypeInTheUserFile) {
  // The writers capture nothing, so the lambdas convert to plain function pointers. Each puts one
  // bad value into an emptied dictionary.
  struct Case {
    const char *what;
    void (*write)(vresource);
  };
  const Case cases[] = {
      {"link colour as an integer", [](vresource d) { vresourceSetInteger(d, N("Link Color"), 5); }},
      {"popup colour as text", [](vresource d) { vresourceSetString(d, N("Popup Color"), "red", 3); }},
      {"a colour whose keys are of other types",
       [](vresource d) {
         // Here the key does hold a dictionary, as a stored colour does, but the entries inside it
         // have the wrong types, so the loader has to cope one level further down.
         vresource c = vresourceMake(d, N("Link Color"));
         vresourceSetInteger(c, N("Type"), 1);
         vresourceSetString(c, N("vcolorClass"), "0", 1);
         vresourceSetString(c, N("vcolorComponent1"), "x", 1);
         vresourceSetOpaque(c, N("vcolorDelta1"), "ab", 2);
       }},
      {"click count as text", [](vresource d) { vresourceSetString(d, N("Click Count"), "2", 1); }},
      {"link underline as a dictionary", [](vresource d) { vresourceMake(d, N("Link Underline")); }},
      {"popup underline as a tag", [](vresource d) { vresourceSetTag(d, N("Popup Underline"), N("Dashed")); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    while (vresourceCount(user()) > 0) vresourceRemove(user(), vresourceGetNthTag(user(), 0));
    c.write(user());
    // Loading comes after the bad value is written, so both the load and the later store over the
    // key meet it.
    prefLoad();
    vconfirm *confirm = opened();
    press(confirm, vconfirmOK);
    EXPECT_FALSE(vwindowIsOpen(vconfirmWindow(confirm)));
    EXPECT_EQ(sortedUserTags(), fiveKeys());
    // The expected numbers are read from the live settings instead of being spelled out: the test
    // asks that the store agrees with what was loaded, whatever the load made of the bad value.
    EXPECT_EQ(userInteger("Link Underline"), settings().linkUnderline);
    EXPECT_EQ(userInteger("Popup Underline"), settings().popupUnderline);
    EXPECT_EQ(userInteger("Click Count"), browserGetClickCount());
    for (const char *tag : {"Link Color", "Popup Color"}) {
      vcolor *stored = vcolorLoad(vresourceGet(user(), N(tag)));
      EXPECT_EQ(rgbOf(stored), rgbOf(std::string(tag) == "Link Color" ? settings().linkColor : settings().popupColor))
          << tag;
      vcolorDestroy(stored);
    }
  }
}

// One check at the end serves both ways of closing, because a key stored by the Cancel would still
// be in the dictionary after the second close.
TEST_F(PrefDialog, CancelAndACloseWithoutApplyStoreNothing) {
  vconfirm *c = opened();
  press(c, vconfirmCANCEL);
  EXPECT_FALSE(vwindowIsOpen(vconfirmWindow(c)));
  c = opened();
  vwindowClose(vconfirmWindow(c));
  EXPECT_TRUE(userTags().empty());
}

// A browser window is showing a document while the style changes, so the change is made under a
// live view, which must still have its document afterwards. The link style is checked too, to show
// that the popup setting leaves it alone.
TEST_F(PrefDialog, PopupUnderlineNoneIsStoredAndTheStyleLosesItsDashes) {
  helpdocDocument *d = alpha();
  browserDialog *w = showing(d, 0);
  vconfirm *c = opened();
  vcontrolSetValue(vcontrolOptionMenuControl(items().popupStyle), prefUNDERLINE_NONE);
  dialogtest::settle();
  press(c, vconfirmOK);
  EXPECT_EQ(userInteger("Popup Underline"), 0);
  EXPECT_EQ(prefGetUnderlineStyle(helpdocGetPopupLinkStyle()), prefUNDERLINE_NONE);
  EXPECT_EQ(prefGetUnderlineStyle(helpdocGetLinkStyle()), prefUNDERLINE_SOLID);
  EXPECT_EQ(w->document, d);
}

// The click travels in three steps: the item selected in the dialog, the browser's count at Apply,
// and the user's dictionary at close. Position 2 becomes a count of 3.
TEST_F(PrefDialog, ApplyKeepsTheDialogOpenAndTheClickCountReachesTheBrowser) {
  vconfirm *c = opened();
  click(vcontainerItemAt(items().clickCount, 2));
  EXPECT_EQ(selected(items().clickCount), 2);
  EXPECT_EQ(browserGetClickCount(), 1) << "nothing before Apply";
  press(c, vconfirmAPPLY);
  EXPECT_TRUE(vwindowIsOpen(vconfirmWindow(c)));
  EXPECT_EQ(browserGetClickCount(), 3);
  EXPECT_TRUE(settings().changed);
  EXPECT_TRUE(userTags().empty()) << "stored at close";
  // Closing the window directly stores the settings here because Apply has marked them changed;
  // without an Apply the same close stores nothing.
  vwindowClose(vconfirmWindow(c));
  EXPECT_EQ(userInteger("Click Count"), 3);
}

// The mode reaches the browser module with OK, yet the stored keys remain the five without it,
// both in the dictionary and in the file written from it.
TEST_F(PrefDialog, TheHistorySettingActsButNeverReachesTheFile) {
  vconfirm *c = opened();
  click(vcontainerItemAt(items().history, 1));
  press(c, vconfirmOK);
  EXPECT_EQ(browserGetHistoryMode(), 1);
  EXPECT_EQ(sortedUserTags(), fiveKeys());
  // The disk copy written as at a clean exit holds the same five keys.
  ASSERT_EQ(_vapplicationWriteUserFile(), vapplicationWRITE_DONE);
  vfsPathGuard at(vfsPathCreateFromHost((home + "/vnembrausr1.vr").c_str()));
  vresource file = vresourceOpenFile(at.get(), vfsOPEN_READ_ONLY);
  // The keys lie two dictionaries deep in the file, under the preferences of all applications and
  // then this application's own.
  vresource mine = vresourceGet(vresourceGet(file, N("ApplicationPreferences")), N("vmarlok"));
  std::vector<std::string> tags;
  for (uint32_t i = 0; i < vresourceCount(mine); ++i) tags.push_back(vresourceGetNthTag(mine, i));
  std::sort(tags.begin(), tags.end());
  // The tags were copied into strings above, so the file can be closed before they are compared.
  vresourceCloseFile(file);
  EXPECT_EQ(tags, fiveKeys());
}

// The settings reach the file on disk when the dialog closes after Apply
// or OK, not only at a clean exit: a crash right after keeps them.
TEST_F(PrefDialog, TheSettingsReachTheDiskWhenTheDialogCloses) {
  // Reads the tags afresh from disk at each call. A file that cannot be opened, or that lacks
  // either dictionary, gives an empty list, so the check made before the first close can run
  // without a file.
  auto diskTags = [this] {
    std::vector<std::string> tags;
    vfsPathGuard at(vfsPathCreateFromHost((home + "/vnembrausr1.vr").c_str()));
    vresource file = 0;
    if (!vexSucceeds([&] { file = vresourceOpenFile(at.get(), vfsOPEN_READ_ONLY); })) return tags;
    vresource applications = 0, mine = 0;
    // The testing form of the lookup is used because either dictionary may be absent; mine is read
    // only when both were found.
    if (vresourceTestGet(file, N("ApplicationPreferences"), &applications) &&
        vresourceTestGet(applications, N("vmarlok"), &mine))
      for (uint32_t i = 0; i < vresourceCount(mine); ++i) tags.push_back(vresourceGetNthTag(mine, i));
    vresourceCloseFile(file);
    std::sort(tags.begin(), tags.end());
    return tags;
  };
  vconfirm *c = opened();
  click(vcontainerItemAt(items().clickCount, 2));
  press(c, vconfirmAPPLY);
  // Apply has already changed the running settings, but the disk must not show them until the
  // window closes.
  EXPECT_TRUE(diskTags().empty()) << "stored at close";
  vwindowClose(vconfirmWindow(c));
  EXPECT_EQ(diskTags(), fiveKeys());
  c = opened();
  press(c, vconfirmOK);
  EXPECT_EQ(diskTags(), fiveKeys());
}

// Each kind of control is moved away from its setting: a menu, two groups and a colour button.
// Nothing is applied, so Reset has the untouched settings to show again and the changed mark stays
// clear.
TEST_F(PrefDialog, ResetShowsTheSettingsAgain) {
  vconfirm *c = opened();
  vcontrolSetValue(vcontrolOptionMenuControl(items().linkStyle), prefUNDERLINE_DASHED);
  click(vcontainerItemAt(items().clickCount, 1));
  click(vcontainerItemAt(items().history, 1));
  vcolorShared *red = nullptr;
  {
    vcolor colour;
    vcolorInit(&colour);
    vcolorSetRGB(&colour, 0xFFFF, 0, 0);
    red = vcolorIntern(&colour);
  }
  prefColorSpotSetColor(items().popupColor, red);
  // The button took its own reference in the call above, so the test gives up the one it got from
  // vcolorIntern at once.
  vcolorRelease(red);
  press(c, vconfirmRESET);
  EXPECT_TRUE(vwindowIsOpen(vconfirmWindow(c)));
  EXPECT_EQ(optionValue(items().linkStyle), prefUNDERLINE_SOLID);
  EXPECT_EQ(selected(items().clickCount), 0);
  EXPECT_EQ(selected(items().history), 0);
  EXPECT_EQ(rgbOf(prefColorSpotGetColor(items().popupColor)), rgbOf(settings().popupColor));
  EXPECT_FALSE(settings().changed);
}

// A colour passes through three holders: the chooser's current colour, the button after the
// chooser's Apply, and the settings, style and dictionary after the dialog's OK. The checks
// between the presses make sure that no step runs ahead.
TEST_F(PrefDialog, TheChooserIsTitledAfterTheLabelAndItsColourWaitsForApply) {
  vconfirm *c = opened();
  // The dialog at the screen's bottom left, the chooser at its top right:
  // neither covers the other.
  vwindowSetPosition(vconfirmWindow(c), 0, 0);
  dialogtest::settle();
  click(vbuttonItem(&items().linkColor->button));
  vcolorchsr *chooser = items().chooser;
  ASSERT_NE(chooser, nullptr);
  const vrect *screen = vwindowGetRect(vwindowGetRoot());
  const vrect *rect = vwindowGetRect(vconfirmWindow(&chooser->confirm));
  // Positions are measured from the bottom left, so the window's own size is subtracted to reach
  // the top right. On a screen 1000 wide, a chooser 300 wide goes to x = 1000 - 300 - 10 = 690.
  // The 40 leaves a larger gap at the top.
  vwindowSetPosition(vconfirmWindow(&chooser->confirm), screen->width - rect->width - 10,
                     screen->height - rect->height - 40);
  dialogtest::settle();
  EXPECT_TRUE(vwindowIsOpen(vconfirmWindow(&chooser->confirm)));
  EXPECT_EQ(std::string(vwindowGetTitle(vconfirmWindow(&chooser->confirm))),
            "Colour Chooser - " + std::string(vdialogItemGetTitle(items().linkLabel)));
  // The chooser opens on the colour of the button that was clicked.
  EXPECT_EQ(rgbOf(&chooser->current), rgbOf(settings().linkColor));

  // The popup button retitles the same chooser from its own base.
  click(vbuttonItem(&items().popupColor->button));
  EXPECT_EQ(items().chooser, chooser);
  // The title is built anew from the fixed beginning and the popup label; appending to the current
  // title would leave the link label in it.
  EXPECT_EQ(std::string(vwindowGetTitle(vconfirmWindow(&chooser->confirm))),
            "Colour Chooser - " + std::string(vdialogItemGetTitle(items().popupLabel)));

  // A colour applied in the chooser becomes the popup button's.
  vcolorSetRGB(&chooser->current, 0, 0x8000, 0);
  press(&chooser->confirm, vconfirmAPPLY);
  EXPECT_EQ(rgbOf(prefColorSpotGetColor(items().popupColor)), (std::vector<int>{0, 0x8000, 0}));
  EXPECT_NE(rgbOf(settings().popupColor), (std::vector<int>{0, 0x8000, 0})) << "not before Apply";
  press(c, vconfirmOK);
  EXPECT_FALSE(vwindowIsOpen(vconfirmWindow(&chooser->confirm))) << "the close closes the chooser";
  EXPECT_EQ(rgbOf(settings().popupColor), (std::vector<int>{0, 0x8000, 0}));
  EXPECT_EQ(styleColour(helpdocGetPopupLinkStyle()), (std::vector<int>{0, 0x8000, 0}));
  vcolor *stored = vcolorLoad(vresourceGet(user(), N("Popup Color")));
  EXPECT_EQ(rgbOf(stored), (std::vector<int>{0, 0x8000, 0}));
  vcolorDestroy(stored);
}

// The second shutdown finds nothing left to destroy and must do no harm. The item pointers are
// cleared with the dialog, so none is left pointing into the destroyed one, and the next dialog()
// fills them again.
TEST_F(PrefDialog, ShutDownTwiceAndMadeAgain) {
  opened();
  prefShutdown();
  prefShutdown();
  EXPECT_EQ(items().linkColor, nullptr);
  vconfirm *again = dialog();
  EXPECT_NE(items().linkColor, nullptr);
  EXPECT_EQ(vconfirmDialog(again), prefGetDialog());
}

}  // namespace
