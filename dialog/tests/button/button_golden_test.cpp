// The buttons' card, one golden picture per look: plain, the dialog's
// confirm item (its default emphasis), focused, held pressed, disabled,
// with a menu mark, and an image button without a title. Every button has
// its natural size (the menu button 24 wider) in two columns, so no title
// is cut and nothing overlaps; where the look moves the default emphasis
// with the focus, the focused button shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog/tests/button/button_fixture.h"
#include "dialog/tests/support/dialog_golden.h"
#include "window/color/vcolor.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/raster/vimage.h"

namespace {

using namespace buttontest;

// A 24 x 16 picture: a black frame around a black diamond on white.
vimage *picture() {
  vimage *image = vimageCreate(24, 16, 2);
  vdrawSaveBracket saved;
  vdrawUseImageDevice(image, vdrawTargetIMAGE);
  vdrawCurrentOps->setColor(vcolorGetWhite());
  vdrawFillRect(0, 0, 24, 16);
  vdrawCurrentOps->setColor(vcolorGetBlack());
  vdrawCurrentOps->setLineWidth(1);
  vdrawFrameRect(0, 0, 24, 16);
  vdrawCurrentPathOps->newPath();
  vdrawCurrentPathOps->moveTo(12, 2);
  vdrawCurrentPathOps->lineTo(20, 8);
  vdrawCurrentPathOps->lineTo(12, 14);
  vdrawCurrentPathOps->lineTo(4, 8);
  vdrawCurrentPathOps->closePath();
  vdrawCurrentPathOps->fill(0);
  saved.restore();
  return image;
}

class ButtonsGolden : public ButtonLooks {
 protected:
  void TearDown() override {
    ButtonLooks::TearDown();
    if (image) vinstanceDestroy(&image->pixmap.object.instance);
  }
  vimage *image = nullptr;
};

TEST_P(ButtonsGolden, EveryButtonState) {
  vbutton *plain = button("Plain");
  vbutton *confirm = button("Default");
  vbutton *focused = button("Focused");
  vbutton *pressed = button("Pressed");
  vbutton *disabled = button("Disabled");
  vbutton *menu = button("Menu");
  vdialogItemSetMenu(vbuttonItem(menu), vmenuObject(threeItems()));
  vbutton *imaged = button(nullptr);
  image = picture();
  vdialogItemSetImage(vbuttonItem(imaged), image);
  vdialogItemDisable(vbuttonItem(disabled));

  // Two columns, top-down, 16 apart (room for the widest default ring).
  const std::vector<std::vector<vbutton *>> columns = {{plain, confirm, focused, pressed}, {disabled, menu, imaged}};
  constexpr int kMargin = 16, kGap = 16;
  int left = kMargin, height = 0;
  struct Place {
    vbutton *b;
    int x, top, w, h;
  };
  std::vector<Place> places;
  for (const auto &column : columns) {
    int width = 0, top = 0;
    for (vbutton *b : column) {
      int w = 0, h = 0;
      vdialogItemGetNaturalSize(vbuttonItem(b), &w, &h);
      if (b == menu) w += 24;
      places.push_back({b, left, top, w, h});
      width = std::max(width, w);
      top += h + kGap;
    }
    height = std::max(height, top - kGap);
    left += width + kGap;
  }
  const int width = left - kGap + kMargin;
  height += 2 * kMargin;
  for (const Place &p : places) {
    vrect r = R(p.x, height - kMargin - p.top - p.h, p.w, p.h);
    vdialogItemSetRect(vbuttonItem(p.b), &r);
  }

  d = vdialogCreate();
  vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
  d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
  vrect frame = R(40, 120, width, height);
  vwindowSetRect(&d->window, &frame);
  for (const Place &p : places) {
    std::erase(loose, p.b);
    vdialogAddItem(d, vbuttonItem(p.b));
  }
  vdialogItemListSetConfirm(list(), vbuttonItem(confirm));
  vwindowOpen(&d->window);
  settle();
  SetFocus(nativetest::hwndOf(&d->window));
  vdialogItemListFocusNested(list(), vbuttonItem(focused));
  settle();
  vbuttonPress(pressed);
  settle();

  dialogtest::expectWindowGolden((std::string("button_") + GetParam().name).c_str(), &d->window);
  // The picture is what a fresh drawing shows.
  EXPECT_TRUE(pixels("shown") == freshPixels());
}

INSTANTIATE_TEST_SUITE_P(Looks, ButtonsGolden, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const ::testing::TestParamInfo<dialogtest::Look> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
