// Drawing containers: a container fills its rectangle only when it has a
// background of its own, no windowed owner, or a shown item behind it that
// it overlaps; and the golden picture of each look: a titled, bordered
// container scrolling both ways beside an exclusive group of toggles.
#include <gtest/gtest.h>

#include "dialog/tests/container/container_test.h"
#include "dialog/tests/support/dialog_golden.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"

namespace {

using namespace containertest;

// A dialog class that paints its whole client area red before its items,
// so that what an item leaves unpainted shows red.
void paintRedFirst(vwindow *window) {
  vdrawSaveBracket saved;
  vdrawSetColorRGB(0xFFFF, 0, 0);
  vrect all = R(0, 0, window->rect.width, window->rect.height);
  vdrawCurrentPathOps->rectFill(&all, 1);
  saved.restore();
  vclassGetSlot(vdialogGetClass(), vwindowSLOT_DRAW)(window);
}

vclass *redDialogClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vdialogGetClass, 0, 0, "containertestRedDialog",
                         vclassSlot(vwindowSLOT_DRAW, paintRedFirst));
}

class Filling : public ContainerLooks {};

TEST_P(Filling, OnlyAnOwnBackgroundNoWindowedOwnerOrAnItemBehindFills) {
  enum Case { kPlain, kOwnBackground, kItemBehind, kNested };
  const struct {
    Case what;
    bool filled;
  } rows[] = {{kPlain, false}, {kOwnBackground, true}, {kItemBehind, true}, {kNested, true}};
  for (const auto &row : rows) {
    vdialog *d = reinterpret_cast<vdialog *>(vwindowCreateOfClass(redDialogClass()));
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    vrect place = R(60, 60, 200, 120);
    vwindowSetRect(&d->window, &place);
    vcontainer *outer = container(d, R(20, 20, 160, 80));
    vcontainer *probe = outer;
    if (row.what == kOwnBackground) vdialogItemSetBackground(vcontainerItem(outer), vcolorGetWhite());
    if (row.what == kItemBehind) {
      vdialogItem *behind = vdialogItemCreateOfClass(vdialogItemGetClass());
      vrect at = R(150, 90, 40, 20);
      vdialogItemSetRect(behind, &at);
      vdialogAddItem(d, behind);
    }
    if (row.what == kNested) {
      vdialogItemSetBackground(vcontainerItem(outer), vcolorGetWhite());
      probe = nested(outer, R(40, 20, 60, 40));
    }
    open(d);
    // The middle of the probed container's interior, top row first.
    const vrect *in = vcontainerGetInterior(probe);
    int x, y;
    vdialogItemListTransformPoint(vdialogItemGetItemList(vcontainerItem(probe)), in->x + in->width / 2,
                                  in->y + in->height / 2, &x, &y);
    std::vector<uint32_t> pixels = clientPixels(d);
    uint32_t at = pixels[static_cast<size_t>((120 - 1 - y) * 200 + x)];
    bool red = (at & 0xFFFFFF) == 0xFF0000 || (at & 0xFFFFFF) == 0x0000FF;
    EXPECT_EQ(!red, row.filled) << "case " << row.what << std::hex << " pixel " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, Filling, ::testing::ValuesIn(dialogtest::kLooks), lookName);

// ---- goldens ----------------------------------------------------------------------------------------------

class Golden : public ContainerLooks {};

TEST_P(Golden, ATitledScrolledContainerAndAnExclusiveGroup) {
  vdialog *d = dialog(330, 150);
  vwindowSetTitle(&d->window, vscribeLiteral("Containers"));
  vcontainer *c = container(d, R(10, 10, 150, 130));
  vdialogItemSetTitle(vcontainerItem(c), vscribeLiteral("Pane"));
  vdialogItemSetBorder(vcontainerItem(c), 1);
  vcontainerSetScrollX(c, 1);
  vcontainerSetScrollY(c, 1);
  // Scrolled by (20, 40): alpha and beta in sight, gamma and delta out of
  // it.
  const struct {
    const char *word;
    vrect at;
  } words[] = {{"alpha", R(30, 60, 45, 16)},
               {"beta", R(70, 90, 45, 16)},
               {"gamma", R(300, 60, 45, 16)},
               {"delta", R(30, 0, 45, 16)}};
  for (const auto &word : words) {
    vdialogItem *label = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
    vdialogItemSetTitle(label, vscribeLiteral(word.word));
    vrect at = word.at;
    vdialogItemSetRect(label, &at);
    vcontainerAddItem(c, label);
  }
  vcontainer *g = container(d, R(175, 10, 145, 130), vcontainerExclusiveGroupGetClass());
  vdialogItemSetTitle(vcontainerItem(g), vscribeLiteral("Choice"));
  vdialogItemSetBorder(vcontainerItem(g), 1);
  vcontrol *first = nullptr;
  const char *choices[] = {"Red", "Green", "Blue"};
  for (int i = 0; i < 3; ++i) {
    vcontrol *t = toggle(g, choices[i], R(10, 85 - 30 * i, 90, 20), true);
    if (i == 1) first = t;
  }
  vcontainerSetSelection(g, vcontrolItem(first));
  open(d);
  const vrect *in = vcontainerGetInterior(c);
  vrect shifted = R(in->x - 20, in->y - 40, 240, 200);
  vcontainerSetBounds(c, &shifted);
  settle();
  dialogtest::expectWindowGolden(("container_" + std::string(GetParam().name)).c_str(), &d->window);
}

INSTANTIATE_TEST_SUITE_P(Looks, Golden, ::testing::ValuesIn(dialogtest::kLooks), lookName);

}  // namespace
