// Goldens per look of a stored dialog laid out by its stored spring
// solution: a label with a mnemonic, a disabled label, a line and a titled
// box, at the size it opens with and again after a resize.
#include <deque>
#include <string>

#include "dialog/item/vdialog.h"
#include "dialog/layout/vspring.h"
#include "dialog/tests/item/item_test.h"
#include "dialog/tests/support/dialog_golden.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace itemtest;

constexpr int V = vspringVERTICAL, FAR = vspringMINUS, SPRING = vspringSPRING, END = vspringCHAIN_END;

// Items: 0 the label "Name" (top left), 1 the disabled label (inside the
// box), 2 the line under the name, 3 the box filling the rest.
const vspringStepValues kSteps[] = {
    // The name: 8 from the left, 80 wide.
    {-1, 8, 0}, {0, 80, 0}, {0, 0, FAR | SPRING}, {-1, 0, FAR | END},
    // The disabled label: 20 from the left, 90 wide; 20 from the bottom, 16 high.
    {-1, 20, 0}, {1, 90, 0}, {1, 0, FAR | SPRING}, {-1, 0, FAR | END},
    {-1, 20, V}, {1, 16, V}, {1, 0, V | FAR | SPRING}, {-1, 0, V | FAR | END},
    // The line and the box: 8 from each side.
    {-1, 8, 0}, {2, 0, SPRING}, {2, 8, FAR}, {-1, 0, FAR | END},
    {-1, 8, 0}, {3, 0, SPRING}, {3, 8, FAR}, {-1, 0, FAR | END},
    // Bottom to top: the box takes the height left, the line 4, the name 16.
    {-1, 8, V}, {3, 0, V | SPRING}, {3, 6, V | FAR}, {2, 4, V}, {2, 6, V | FAR}, {0, 16, V}, {0, 8, V | FAR},
    {-1, 0, V | FAR | END},
};

class DialogGolden : public ItemTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  void TearDown() override {
    for (vdialog *d : dialogs) vdialogDestroy(d);
    dialogs.clear();
    ItemTest::TearDown();
  }
  void add(vdialog *d, vclass *cls, const char *title, int mnemonic) {
    vdialogItem *i = vdialogItemCreateOfClass(cls);
    vdialogItemSetFont(i, vfontFind(vscribeLiteral("family:System-size:12")));
    if (title) vdialogItemSetTitle(i, vscribeLiteral(title));
    if (mnemonic) vdialogItemSetMnemonic(i, mnemonic);
    vdialogAddItem(d, i);
  }
  std::deque<vdialog *> dialogs;
};

TEST_P(DialogGolden, AStoredDialogLaidOutByItsSolutionAtTwoSizes) {
  wintest::Scratch file;
  vresource stored = file.dict("dialog");
  {
    vdialog *made = vdialogCreate();
    dialogs.push_back(made);
    add(made, vdialogLabelItemGetClass(), "Name", 'N');
    add(made, vdialogLabelItemGetClass(), "Disabled", 'D');
    add(made, vdialogLineItemGetClass(), nullptr, 0);
    add(made, vdialogBoxItemGetClass(), "Group", 'G');
    vdialogItemDisable(vdialogItemListItemAt(&made->items, 1));
    vspringSolution *solution = vspringSolutionCreate();
    vspringSolutionSetSteps(solution, 4, static_cast<uint32_t>(std::size(kSteps)), kSteps);
    vdialogSetSolution(made, solution);
    vwindowSetStyle(&made->window, vwindowSTYLE_DEFAULT);
    vwindowSetTitle(&made->window, vscribeLiteral("Stored"));
    vrect rect = R(40, 40, 200, 120);
    vwindowSetRect(&made->window, &rect);
    vobjectStore(vdialogObject(made), stored);
  }
  vdialog *d = vdialogLoad(stored);
  dialogs.push_back(d);
  vwindowOpen(&d->window);
  nativetest::pump();
  veventProcessPending(0, 0);
  const vrect &box = vdialogItemListItemAt(&d->items, 3)->rect;
  EXPECT_EQ(box.height, 120 - 48);
  dialogtest::expectWindowGolden((std::string("dialog_") + GetParam().name + "_200x120").c_str(), &d->window);
  vwindowSetSize(&d->window, 260, 150);
  nativetest::pump();
  veventProcessPending(0, 0);
  EXPECT_EQ(box.width, 260 - 16);
  EXPECT_EQ(box.height, 150 - 48);
  dialogtest::expectWindowGolden((std::string("dialog_") + GetParam().name + "_260x150").c_str(), &d->window);
}

INSTANTIATE_TEST_SUITE_P(Looks, DialogGolden, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const ::testing::TestParamInfo<dialogtest::Look> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
