// Goldens per look: labels (enabled and disabled, with mnemonics), a
// horizontal and a vertical line, and a titled box, drawn by their item
// list into a window.
#include <string>

#include "dialog/tests/item/item_test.h"
#include "dialog/tests/support/dialog_golden.h"
#include "window/draw/vdraw.h"

namespace {

using namespace itemtest;

class ItemGolden : public ItemTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  vdialogItem *add(vdialogItemList *l, vclass *cls, vrect rect, const char *title = nullptr, int mnemonic = 0) {
    vdialogItem *i = item(cls, rect);
    vdialogItemSetFont(i, vfontFind(vscribeLiteral("family:System-size:12")));
    if (title) vdialogItemSetTitle(i, vscribeLiteral(title));
    if (mnemonic) vdialogItemSetMnemonic(i, mnemonic);
    adopt(l, i);
    return i;
  }
};

TEST_P(ItemGolden, LabelsLinesAndATitledBox) {
  vwindow *w = window(200, 120);
  vdialogItemList *l = vdialogItemListCreate();
  lists.push_back(l);
  vdialogItemListSetOwner(l, w, vdialogItemGetWindowOwnerInterface());
  add(l, vdialogLabelItemGetClass(), R(8, 96, 80, 16), "Enabled", 'E');
  vdialogItem *off = add(l, vdialogLabelItemGetClass(), R(100, 96, 90, 16), "Disabled", 'D');
  vdialogItemDisable(off);
  add(l, vdialogLineItemGetClass(), R(8, 86, 184, 4));
  add(l, vdialogLineItemGetClass(), R(100, 8, 4, 70));
  // In front of the box (a lower index): drawn after it.
  add(l, vdialogLabelItemGetClass(), R(16, 30, 70, 16), "Inside");
  add(l, vdialogBoxItemGetClass(), R(8, 8, 84, 70), "Group", 'G');
  vdialogItemListOpen(l);
  // The window's ground, then the items.
  vdialogItemListBeginDraw(l);
  vrect all = R(0, 0, 200, 120);
  vdrawCurrentOps->gSave();
  vdrawCurrentOps->setColor(vdrawCurrentState->background);
  vdrawCurrentPathOps->rectFill(&all, 1);
  vdrawCurrentOps->gRestore();
  vdialogItemListDraw(l);
  vdrawUseNullDevice();
  dialogtest::expectWindowGolden((std::string("items_") + GetParam().name).c_str(), w);
  vdialogItemListClose(l);
  vdialogItemListSetOwner(l, nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Looks, ItemGolden, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const ::testing::TestParamInfo<dialogtest::Look> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
