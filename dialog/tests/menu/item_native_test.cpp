// The native-menu hook table: until a native layer installs its functions
// every hook does nothing and answers "the toolkit draws"; a table with
// gaps keeps the defaults there; null puts every default back.
#include <string>
#include <vector>

#include "dialog/tests/menu/item_fixture.h"

namespace menuitemtest {
namespace {

using NativeHooks = MenuItemTest;

TEST_F(NativeHooks, TheDefaultsDoNothingAndGapsKeepThem) {
  FakeMenu *m = menu();
  vmenuItem *i = add(m, nullptr, "A");
  vmenu *menuOf = asMenu(m);
  auto callEveryHook = [&] {
    vmenuNativeState state{{1, 2, 3}};
    vmenuNativeDestroy(menuOf, 1);
    vmenuNativeInsertMenuItem(menuOf, i, -1);
    vmenuNativeSaveState(menuOf, &state);
    vmenuNativeRestoreState(menuOf, &state);
    vmenuNativeRemoveItem(menuOf, i);
    vmenuNativeMoveItem(menuOf, 0, 0);
    vmenuNativeEnableItem(i, 1);
    vmenuNativeCheckItem(i, 1);
    vmenuNativeSetDefaultItem(menuOf, i);
    vmenuNativeItemChanged(menuOf, i, 1);
    vmenuNativeMenuChanged(menuOf, 1);
    return state;
  };
  EXPECT_FALSE(vmenuNativeIsInstalled());
  EXPECT_EQ(vmenuNativeItemIsOwnerDrawn(i), 1);
  vmenuNativeState saved = callEveryHook();
  EXPECT_EQ(saved.words[0], 0u) << "the default save records nothing";
  EXPECT_TRUE(Log::native().empty());

  // A layer that fills in only some hooks.
  vmenuNativeHooks partial{};
  partial.itemIsOwnerDrawn = [](vmenuItem *) { return 0; };
  partial.moveItem = [](vmenu *, int from, int to) {
    Log::native().push_back("move " + std::to_string(from) + " " + std::to_string(to));
  };
  vmenuNativeSetHooks(&partial);
  EXPECT_TRUE(vmenuNativeIsInstalled());
  EXPECT_EQ(vmenuNativeItemIsOwnerDrawn(i), 0);
  EXPECT_EQ(vmenuItemIsNativelyDrawn(i), 1) << "slot 68 answers the opposite";
  callEveryHook();
  EXPECT_EQ(Log::native(), (std::vector<std::string>{"move 0 0"}));

  vmenuNativeSetHooks(nullptr);
  EXPECT_FALSE(vmenuNativeIsInstalled());
  EXPECT_EQ(vmenuNativeItemIsOwnerDrawn(i), 1);
}

}  // namespace
}  // namespace menuitemtest
