// The stored container: bounds, the stored flag bits and the content
// reload, with the scroll bars the flags ask for; a malformed "Bounds" or
// "ItemList" refuses the load; a loaded group's items act through it, a
// loaded exclusive group selects its last set control and refuses items
// that are not controls; copies take the content, the bars and the
// corresponding selection.
#include <gtest/gtest.h>

#include <string>

#include "dialog/tests/container/container_test.h"
#include "runtime/tests/support/runtime_test.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace containertest;

// The containers here stand in no dialog, so nothing else destroys them: keep() records each one
// and TearDown() destroys them after the test, also when an assertion ended it early.
class ContainerStore : public ContainerTest {
 protected:
  // The containers go before the base fixture tears down, while what that fixture provides is
  // still in place.
  void TearDown() override {
    for (vcontainer *c : made) vcontainerDestroy(c);
    made.clear();
    ContainerTest::TearDown();
  }
  // Keep only a container that no dialog or outer container owns, since an owner destroys it too
  // and it would be destroyed twice.
  vcontainer *keep(vcontainer *c) {
    made.push_back(c);
    return c;
  }
  static vdialogItem *label(const char *title) {
    vdialogItem *l = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
    vdialogItemSetTitle(l, vscribeLiteral(title));
    return l;
  }
  // The old entry is removed first because the new array may differ from it in length, as when
  // three bounds replace four.
  static void setInts(vresource stored, const char *tag, std::initializer_list<int32_t> values) {
    vresourceRemoveIfPresent(stored, N(tag));
    vresource array = vresourceCreateArray(stored, N(tag), vresINTEGER, static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (int32_t v : values) vresourceSetElementInteger(array, i++, v);
  }
  std::vector<vcontainer *> made;
};

// The loaded flags are the stored ones masked with 0xD, plus 0x30 in every row: 0x32 & 0xD is 0
// and gives 0x30, -1 & 0xD is 0xD and gives 0x3D. Bit 0x4 brings the horizontal bar and 0x8 the
// vertical one.
TEST_F(ContainerStore, BoundsFlagsAndContentReloadWithTheirScrollBars) {
  const struct {
    int32_t stored;       // "vcontainerFlags" as written over the stored one
    uint16_t loaded;      // the flags after loading
    bool horizontal, vertical;
  } rows[] = {
      {0x0, 0x30, false, false},
      {0x1, 0x31, false, false},
      {0x4, 0x34, true, false},
      {0xD, 0x3D, true, true},
      {0x32, 0x30, false, false},  // only Flat, ScrollX and ScrollY are stored
      {-1, 0x3D, true, true},
  };
  for (const auto &row : rows) {
    wintest::Scratch file;
    vcontainer *c = keep(vcontainerCreate());
    vrect rect = R(5, 6, 200, 150);
    vdialogItemSetRect(vcontainerItem(c), &rect);
    vdialogItemSetTitle(vcontainerItem(c), vscribeLiteral("Stored"));
    vcontainerSetScrollX(c, 1);
    vcontainerSetScrollY(c, 1);
    vcontainerAddItem(c, label("first"));
    vcontainerAddItem(c, label("second"));
    const vrect *in = vcontainerGetInterior(c);
    // The extent has to exceed the interior or the origin would be clamped back to its start. In a
    // container of 200 x 150, a content of 400 x 300 can scroll by at least 200 and 150, so the
    // offsets of 30 and 10 are kept.
    vrect bounds = R(in->x - 30, in->y - 10, 400, 300);
    vcontainerSetBounds(c, &bounds);
    vresource stored = file.dict("container");
    vobjectStore(vcontainerObject(c), stored);
    // Only the two scroll bits are written; the 0x30 that loaded containers carry is not part of
    // the stored value.
    EXPECT_EQ(vresourceGetInteger(stored, N("vcontainerFlags")), 0xC);
    vresource array = vresourceGet(stored, N("Bounds"));
    ASSERT_EQ(vresourceCount(array), 4u);
    EXPECT_EQ(vresourceGetElementInteger(array, 0), in->x - 30);
    EXPECT_EQ(vresourceGetElementInteger(array, 3), 300);
    // Only the flags are overwritten. The stored bounds stay scrolled, so each row loads the same
    // bounds under different flags.
    vresourceSetInteger(stored, N("vcontainerFlags"), row.stored);

    vcontainer *loaded = keep(vcontainerLoad(stored));
    EXPECT_EQ(vcontainerGetFlags(loaded), row.loaded) << row.stored;
    EXPECT_EQ(vcontainerGetHorizontalBar(loaded) != nullptr, row.horizontal) << row.stored;
    EXPECT_EQ(vcontainerGetVerticalBar(loaded) != nullptr, row.vertical) << row.stored;
    ASSERT_EQ(vcontainerCount(loaded), 2);
    EXPECT_STREQ(vcontainerItemAt(loaded, 1)->title, "second");
    // The items must hang in the content of the loaded container, and that content must name it as
    // owner, not the container that was stored.
    EXPECT_EQ(vdialogItemGetItemList(vcontainerItemAt(loaded, 0)), vcontainerGetContent(loaded));
    EXPECT_EQ(vcontainerGetContent(loaded)->owner, loaded);
    EXPECT_EQ(vcontainerGetSelection(loaded), nullptr);
    // The whole rectangle survives only when both directions scroll, which holds for the rows 0xD
    // and -1.
    if (row.loaded == 0x3D) {
      EXPECT_EQ(*vcontainerGetBounds(loaded), bounds);
    }
    // Along a direction that does not scroll the bounds follow the interior.
    if (!row.horizontal) {
      EXPECT_EQ(vcontainerGetBounds(loaded)->x, vcontainerGetInterior(loaded)->x);
      EXPECT_EQ(vcontainerGetBounds(loaded)->width, vcontainerGetInterior(loaded)->width);
    }
  }
}

// Each row spoils one entry of an otherwise good stored container, so the exception comes from
// that entry. A wrong type or count raises vexArgClass; four integers with one out of range raise
// vexArgRangeClass, as 40000 does, being above the signed 16-bit limit of 32767.
TEST_F(ContainerStore, AMalformedBoundsOrItemListRefusesTheLoad) {
  const struct {
    const char *what;
    void (*spoil)(vresource stored);
    const vexClass *raised;
  } rows[] = {
      {"three bounds", [](vresource s) { setInts(s, "Bounds", {1, 2, 3}); }, &vexArgClass},
      {"text bounds", [](vresource s) { vresourceSetString(s, N("Bounds"), "1 2 3 4", 7); }, &vexArgClass},
      {"bounds past 16 bits", [](vresource s) { setInts(s, "Bounds", {40000, 0, 10, 10}); }, &vexArgRangeClass},
      {"a negative extent", [](vresource s) { setInts(s, "Bounds", {0, 0, -1, 10}); }, &vexArgRangeClass},
      {"a list that is no dictionary", [](vresource s) { vresourceSetInteger(s, N("ItemList"), 3); }, &vexArgClass},
  };
  for (const auto &row : rows) {
    wintest::Scratch file;
    vcontainer *c = keep(vcontainerCreate());
    vcontainerSetScrollX(c, 1);
    vcontainerAddItem(c, label("inside"));
    vresource stored = file.dict("container");
    vobjectStore(vcontainerObject(c), stored);
    row.spoil(stored);
    // When the load raises, keep() is not reached and nothing is recorded; should a load succeed
    // against expectation, its container is still destroyed at the end.
    EXPECT_EQ(raised([&] { keep(vcontainerLoad(stored)); }), row.raised) << row.what;
  }
}

TEST_F(ContainerStore, LoadedGroupsActThroughTheGroupAndSelectTheirLastSetControl) {
  wintest::Scratch file;
  vcontainer *g = keep(vcontainerExclusiveGroupCreate());
  vcontrol *toggles[3];
  for (auto &t : toggles) {
    t = vcontrolToggleCreate();
    vcontainerAddItem(g, vcontrolItem(t));
  }
  // The values are set after the toggles have joined, because joining an exclusive group resets a
  // control to 0. With toggles 0 and 1 both set, the load has to choose, and the later one, index
  // 1, becomes the selection.
  vcontrolSetValue(toggles[0], 1);
  vcontrolSetValue(toggles[1], 1);
  vresource stored = file.dict("group");
  vobjectStore(vcontainerObject(g), stored);
  vcontainer *loaded = keep(vcontainerLoad(stored));
  ASSERT_EQ(vcontainerCount(loaded), 3);
  EXPECT_EQ(vcontainerGetSelection(loaded), vcontainerItemAt(loaded, 1));
  // Loading must install the group's notify function on each item, as adding does; without it an
  // item's action would not reach the group.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vcontainerItemAt(loaded, i)->notify, vcontainerGroupNotify) << i;
  // An item's action selects it in the loaded group.
  vdialogItemNotify(vcontainerItemAt(loaded, 2), nullptr);
  EXPECT_EQ(vcontainerGetSelection(loaded), vcontainerItemAt(loaded, 2));
  EXPECT_EQ(vcontrolGetValue(reinterpret_cast<vcontrol *>(vcontainerItemAt(loaded, 1))), 0);
  EXPECT_EQ(vcontrolGetValue(reinterpret_cast<vcontrol *>(vcontainerItemAt(loaded, 2))), 1);
}

TEST_F(ContainerStore, AStoredExclusiveGroupOfANonControlIsRefused) {
  wintest::Scratch file;
  vcontainer *g = keep(vcontainerGroupCreate());
  vcontainerAddItem(g, vcontrolItem(vcontrolToggleCreate()));
  vcontainerAddItem(g, label("not a control"));
  vresource stored = file.dict("group");
  vobjectStore(vcontainerObject(g), stored);
  // An exclusive group holding a label cannot be built by adding, which raises, so a plain group
  // is stored and its class tag rewritten. The toggle comes first and is acceptable; the label
  // after it causes the refusal.
  vresourceSetTag(stored, N("Class"), N("vcontainerExclusiveGroup"));
  auto got = raisedWithMessage([&] { keep(vcontainerLoad(stored)); });
  EXPECT_EQ(got.first, &vexArgClass);
  EXPECT_EQ(got.second, "must add controls to exclusive groups");
  // The same stored group loads as a plain group.
  vresourceSetTag(stored, N("Class"), N("vcontainerGroup"));
  EXPECT_EQ(vcontainerCount(keep(vcontainerLoad(stored))), 2);
}

TEST_F(ContainerStore, ACopyTakesTheContentTheBarsAndTheCorrespondingSelection) {
  vcontainer *g = keep(vcontainerGroupCreate());
  vcontainerSetScrollY(g, 1);
  vcontainerSetFlat(g, 1);
  for (const char *title : {"a", "b", "c"}) vcontainerAddItem(g, label(title));
  vcontainerSetSelection(g, vcontainerItemAt(g, 2));
  vcontainer *copy = keep(reinterpret_cast<vcontainer *>(vobjectClone(vcontainerObject(g))));
  ASSERT_EQ(vcontainerCount(copy), 3);
  EXPECT_NE(vcontainerItemAt(copy, 2), vcontainerItemAt(g, 2));
  // The selection is carried over by position: item 2 of the source becomes the copy's own item 2,
  // not a pointer into the source.
  EXPECT_EQ(vcontainerGetSelection(copy), vcontainerItemAt(copy, 2));
  EXPECT_EQ(vcontainerGetFlags(copy) & 0xD, vcontainerFLAT | vcontainerSCROLL_Y);
  ASSERT_NE(vcontainerGetVerticalBar(copy), nullptr);
  // The copy needs a bar of its own, as each container is destroyed separately.
  EXPECT_NE(vcontainerGetVerticalBar(copy), vcontainerGetVerticalBar(g));
  EXPECT_EQ(vcontainerGetHorizontalBar(copy), nullptr);
  EXPECT_EQ(vcontainerGetContent(copy)->owner, copy);
  // Copied onto an existing container: its own items and bars go.
  vcontainer *target = keep(vcontainerCreate());
  vcontainerSetScrollX(target, 1);
  vcontainerAddItem(target, label("old"));
  // The target starts with a horizontal bar and one item. Afterwards it has three items, not four,
  // and only the vertical bar, because the source scrolls only that way.
  vobjectCopy(vcontainerObject(g), vcontainerObject(target));
  ASSERT_EQ(vcontainerCount(target), 3);
  EXPECT_STREQ(vcontainerItemAt(target, 0)->title, "a");
  EXPECT_EQ(vcontainerGetSelection(target), vcontainerItemAt(target, 2));
  EXPECT_EQ(vcontainerGetHorizontalBar(target), nullptr);
  EXPECT_NE(vcontainerGetVerticalBar(target), nullptr);
}

// Containers in this fixture join a dialog, which destroys them, so they are not recorded as in
// ContainerStore.
class StoredDialogLooks : public ContainerLooks {
 protected:
  static vdialogItem *label(const char *title) {
    vdialogItem *l = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
    vdialogItemSetTitle(l, vscribeLiteral(title));
    return l;
  }
};

TEST_P(StoredDialogLooks, ADialogOfContainersReloadsAndDrawsTheSame) {
  wintest::Scratch file;
  vdialog *d = dialog(300, 150);
  vcontainer *c = container(d, R(10, 10, 150, 130));
  vdialogItemSetTitle(vcontainerItem(c), vscribeLiteral("Pane"));
  vcontainerSetScrollX(c, 1);
  vcontainerSetScrollY(c, 1);
  vcontainerAddItem(c, label("inside"));
  vrect at = R(20, 30, 50, 16);
  vdialogItemSetRect(vcontainerItemAt(c, 0), &at);
  const vrect *in = vcontainerGetInterior(c);
  vrect bounds = R(in->x - 10, in->y - 20, 300, 250);
  vcontainerSetBounds(c, &bounds);
  vcontainer *g = container(d, R(170, 10, 120, 130), vcontainerExclusiveGroupGetClass());
  for (const char *title : {"One", "Two"}) toggle(g, title, R(10, 10, 80, 20), true);
  vcontainerSetSelection(g, vcontainerItemAt(g, 1));
  open(d);
  // The pixels are copied out now, since the original dialog is destroyed before the loaded one is
  // drawn.
  std::vector<uint32_t> original = clientPixels(d);
  vresource stored = file.dict("dialog");
  vobjectStore(vdialogObject(d), stored);

  vdialog *loaded = vdialogLoad(stored);
  dialogs.push_back(loaded);
  ASSERT_EQ(vdialogItemListCount(&loaded->items), 2);
  auto *lc = reinterpret_cast<vcontainer *>(vdialogItemListItemAt(&loaded->items, 0));
  auto *lg = reinterpret_cast<vcontainer *>(vdialogItemListItemAt(&loaded->items, 1));
  ASSERT_TRUE(vcontainerIsContainer(vcontainerObject(lc)));
  EXPECT_EQ(*vcontainerGetBounds(lc), bounds);
  EXPECT_EQ(vcontainerGetSelection(lg), vcontainerItemAt(lg, 1));
  // The scroll bars hang in the dialog's item list, not in the container's content, yet the count
  // of two above does not include them.
  EXPECT_EQ(vdialogItemGetItemList(vcontrolItem(vcontainerGetVerticalBar(lc))), &loaded->items);
  vwindowSetStyle(&loaded->window, vwindowSTYLE_DEFAULT);
  // The bit is OR-ed in so that the other state bits of the loaded window stay as they are.
  loaded->window.state = static_cast<uint16_t>(loaded->window.state | vwindowSTATE_FOCUSABLE);
  vdialogDestroy(d);
  // The entry of the destroyed dialog must leave the list, or the fixture would keep a dangling
  // pointer. It is the first one, as the loaded dialog was appended behind it.
  dialogs.erase(dialogs.begin());
  open(loaded);
  EXPECT_EQ(clientPixels(loaded), original);
}

INSTANTIATE_TEST_SUITE_P(Looks, StoredDialogLooks, ::testing::ValuesIn(dialogtest::kLooks), lookName);

}  // namespace
