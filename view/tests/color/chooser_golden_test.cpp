// The chooser as the toolkit file ships it, one golden picture per look
// for each of: the wheel in the HLS model, the plane in the RGB model, the
// tolerance panel, the name panel with three named colours, and the Gray
// model with its second and third rows disabled; in every look template.
#include <gtest/gtest.h>

#include <string>

#include "dialog/tests/item/item_test.h"
#include "dialog/tests/support/dialog_golden.h"
#include "dialog/tests/support/dialog_test.h"
#include "runtime/vevent.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "window/app/vapp.h"
#include "window/tests/native/native_test.h"

namespace {

using itemtest::N;

class ChooserGolden : public itemtest::ItemTest, public testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  void SetUp() override {
    ItemTest::SetUp();
    // Three named colours of the user's preferences.
    vresource prefs = vapplicationGetUserPrefDict(vapplicationGetCurrent());
    vresource named = vresourceCreate(prefs, N("namedcolordict"), vresDICTIONARY);
    const struct {
      const char *name;
      uint16_t r, g, b;
    } colours[] = {{"Sky", 20000, 40000, 65535}, {"Moss", 20000, 40000, 10000}, {"Brick", 45000, 12000, 8000}};
    for (const auto &c : colours) {
      vcolor colour;
      vcolorInitModel(&colour, &vcolorModelRGB);
      vcolorSetRGB(&colour, c.r, c.g, c.b);
      vcolorStore(&colour, vresourceCreate(named, N(c.name), vresDICTIONARY));
    }
    chooser = vcolorchsrCreate();
    chooser->nativeAllowed = 0;
    vwindow *w = window();
    w->state = static_cast<uint16_t>(w->state | vwindowSTATE_FOCUSABLE);
    vcolor orange;
    vcolorInitModel(&orange, &vcolorModelRGB);
    vcolorSetRGB(&orange, 60000, 30000, 6000);
    vcolorchsrSetColor(chooser, &orange);
  }
  // Opens the chooser in the model, so that the picture is its first
  // drawing.
  void open(int model) {
    vcolorchsrSetModel(chooser, model);
    vcolorchsrOpen(chooser);
    settle();
  }
  void TearDown() override {
    if (chooser) vcolorchsrDestroy(chooser);
    chooser = nullptr;
    settle();
    ItemTest::TearDown();
  }
  static void settle() {
    nativetest::pump();
    veventProcessPending(0, 0);
    nativetest::pump();
    dialogtest::runMainFor(5);
    nativetest::pump();
  }
  vwindow *window() { return &chooser->confirm.dialog.window; }
  void expectGolden(const char *state) {
    vrect all = nativetest::R(0, 0, 4000, 4000);
    vwindowInval(window(), &all, 0);
    settle();
    dialogtest::expectWindowGolden((std::string("chooser_") + state + "_" + GetParam().name).c_str(), window());
  }
  void issue(int selector) { vobjectIssueSelector(&window()->object, selector, nullptr); }

  vcolorchsr *chooser = nullptr;
};

TEST_P(ChooserGolden, TheWheelInHLS) {
  open(vcolorchsrHLS);
  expectGolden("wheel");
}

TEST_P(ChooserGolden, ThePlaneInRGB) {
  open(vcolorchsrRGB);
  expectGolden("plane");
}

TEST_P(ChooserGolden, TheTolerancePanel) {
  open(vcolorchsrRGB);
  issue(10);
  ASSERT_EQ(chooser->currentPanel, chooser->panels[vcolorchsrPANEL_TOLERANCE]);
  expectGolden("tolerance");
}

TEST_P(ChooserGolden, TheNamePanelWithThreeNamedColours) {
  open(vcolorchsrHLS);
  issue(11);
  ASSERT_EQ(chooser->currentPanel, chooser->panels[vcolorchsrPANEL_NAME]);
  expectGolden("names");
}

TEST_P(ChooserGolden, TheGrayModelsDisabledRows) {
  open(vcolorchsrGRAY);
  expectGolden("gray");
}

// Every template a "laf" value names: the 2-D and 3-D variants of the
// Windows and Open Look looks each apart.
const dialogtest::Look kTemplates[] = {
    {"Windows2D", "windows2d"},   {"Windows3D", "windows3d"}, {"Motif", "motif"}, {"OpenLook2D", "openlook2d"},
    {"OpenLook3D", "openlook3d"}, {"CUA", "cua"},             {"Win95", "win95"},
};

INSTANTIATE_TEST_SUITE_P(Looks, ChooserGolden, testing::ValuesIn(kTemplates),
                         [](const testing::TestParamInfo<dialogtest::Look> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
