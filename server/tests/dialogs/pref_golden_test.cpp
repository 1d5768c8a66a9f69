// Golden pictures: the Preferences dialog (its colour buttons' swatches
// and titles, the style menus, the two groups, the confirm row) in the
// Windows look, in Win95 (etched swatch frames) and in Open Look 3-D (the
// swatch and title shifted); and a browser window whose
// popup link has lost its dashed underline after "None" was chosen.
#include <gtest/gtest.h>

#include <string>

#include "dialog/tests/support/dialog_golden.h"
#include "server/tests/dialogs/pref_fixture.h"
#include "text/tests/layout_glyphs.h"

namespace {

using namespace preftest;

struct GoldenLook {
  const char *name;
  const char *laf;
};

class PrefGolden : public PrefTest, public ::testing::WithParamInterface<GoldenLook> {
 protected:
  const char *look() const override { return GetParam().laf; }
};

TEST_P(PrefGolden, ThePreferencesDialog) {
  storeColour(user(), "Popup Color", 0xC000, 0x2000, 0x2000);
  vresourceSetInteger(user(), N("Click Count"), 2);
  prefLoad();
  vconfirm *c = opened();
  vwindowSetPosition(vconfirmWindow(c), 40, 40);
  SetFocus(nativetest::hwndOf(vconfirmWindow(c)));
  dialogtest::settle();
  dialogtest::expectWindowGolden((std::string("pref_dialog_") + GetParam().name).c_str(), vconfirmWindow(c));
}

INSTANTIATE_TEST_SUITE_P(Looks, PrefGolden,
                         ::testing::Values(GoldenLook{"Windows", "windows"}, GoldenLook{"Win95", "win95"},
                                           GoldenLook{"OpenLook3D", "openlook3d"}),
                         [](const ::testing::TestParamInfo<GoldenLook> &info) { return info.param.name; });

class PrefBrowserGolden : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    layoutglyphs::install();
  }
};

TEST_F(PrefBrowserGolden, APopupLinkWithoutItsDashesAfterNoneIsChosen) {
  prefLoad();
  helpdocDocument *d = alpha();
  browserDialog *w = showing(d, 0);
  vconfirm *c = opened();
  vwindowSetPosition(vconfirmWindow(c), 600, 40);
  vcontrolSetValue(vcontrolOptionMenuControl(prefGetDialogItems()->popupStyle), prefUNDERLINE_NONE);
  dialogtest::settle();
  press(c, vconfirmOK);
  SetFocus(nativetest::hwndOf(browserWindowOf(w)));
  dialogtest::settle();
  dialogtest::expectWindowGolden("pref_browser_popup_plain", browserWindowOf(w));
}

}  // namespace
