// The button as an object: a new button is released and focusable; copies
// take the pressed and kept flags, the stored form keeps only the kept
// flag, and a stored button without "vbuttonFlags" does not load; the
// confirm item's spacing makes room for its default ring.
#include <gtest/gtest.h>

#include <string>

#include "dialog/tests/button/button_fixture.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vname.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace buttontest;

const vname *N(const char *text) { return vnameInternLiteral(text); }

class ButtonObject : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    dialogtest::useLook("windows");
  }
  vbutton *keep(vobject *object) {
    vbutton *b = reinterpret_cast<vbutton *>(object);
    loose.push_back(b);
    return b;
  }
};

TEST_F(ButtonObject, ANewButtonIsReleasedAndFocusable) {
  vbutton *b = button("OK");
  EXPECT_EQ(vbuttonGetFlags(b), 0);
  EXPECT_TRUE(vdialogItemGetFlags(vbuttonItem(b)) & vdialogItemFOCUSABLE);
  EXPECT_TRUE(vbuttonIsButton(vbuttonObject(b)));
  EXPECT_FALSE(vbuttonIsButton(nullptr));
  EXPECT_EQ(raised([] { vbuttonCreateOfClass(vdialogItemGetClass()); }), &vexArgClass);
}

TEST_F(ButtonObject, CopiesTakeThePressedAndKeptFlags) {
  vbutton *source = button("OK");
  source->buttonFlags = vbuttonPRESSED | vbuttonMENU_DEFAULT | vbuttonKEPT;
  vbutton *clone = keep(vobjectClone(vbuttonObject(source)));
  EXPECT_EQ(vbuttonGetFlags(clone), vbuttonPRESSED | vbuttonKEPT);
  EXPECT_STREQ(vdialogItemGetTitle(vbuttonItem(clone)), "OK");
  // A copy onto a button keeps the target's other bits.
  vbutton *onto = button("Other");
  onto->buttonFlags = vbuttonMENU_DEFAULT;
  vobjectCopy(vbuttonObject(source), vbuttonObject(onto));
  EXPECT_EQ(vbuttonGetFlags(onto), vbuttonMENU_DEFAULT | vbuttonPRESSED | vbuttonKEPT);
  source->buttonFlags = 0;
  vobjectCopy(vbuttonObject(source), vbuttonObject(onto));
  EXPECT_EQ(vbuttonGetFlags(onto), vbuttonMENU_DEFAULT);
}

TEST_F(ButtonObject, OnlyTheKeptFlagIsStoredAndLoaded) {
  struct Row {
    uint16_t flags;
    int32_t stored;
  } const rows[] = {{0, 0}, {vbuttonKEPT, 4}, {vbuttonPRESSED | vbuttonMENU_DEFAULT, 0}, {0x7, 4}};
  for (const Row &r : rows) {
    wintest::Scratch file;
    vbutton *b = button("OK");
    b->buttonFlags = r.flags;
    vresource stored = file.dict("button");
    vobjectStore(vbuttonObject(b), stored);
    EXPECT_EQ(vresourceGetInteger(stored, N("vbuttonFlags")), r.stored) << r.flags;
    vbutton *loaded = keep(&vbuttonLoad(stored)->item.object);
    EXPECT_EQ(vbuttonGetFlags(loaded), r.stored) << r.flags;
    EXPECT_STREQ(vdialogItemGetTitle(vbuttonItem(loaded)), "OK");
  }
  // Other bits of a stored value are dropped.
  wintest::Scratch file;
  vresource stored = file.dict("button");
  vobjectStore(vbuttonObject(button("OK")), stored);
  vresourceSetInteger(stored, N("vbuttonFlags"), -1);
  EXPECT_EQ(vbuttonGetFlags(keep(&vbuttonLoad(stored)->item.object)), vbuttonKEPT);
}

TEST_F(ButtonObject, AStoredButtonWithoutItsFlagsOrOfAnotherClassDoesNotLoad) {
  wintest::Scratch file;
  vresource stored = file.dict("button");
  vobjectStore(vbuttonObject(button("OK")), stored);
  vresourceRemoveIfPresent(stored, N("vbuttonFlags"));
  vbutton *loaded = nullptr;
  EXPECT_NE(raised([&] { loaded = vbuttonLoad(stored); }), nullptr);
  EXPECT_EQ(loaded, nullptr);
  vresource other = file.dict("other");
  vdialogItem *label = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
  vobjectStore(vdialogItemObject(label), other);
  vdialogItemDestroy(label);
  EXPECT_EQ(raised([&] { vbuttonLoad(other); }), &vexArgClass);
}

// Side 0 of the confirm item grows by the class's default-emphasis margin
// (Motif 4, Windows 1, none in Win95); other sides and other buttons keep
// the item's 5.
TEST_P(ButtonLooks, TheConfirmItemAsksForRoomForItsDefaultRing) {
  struct Row {
    const char *look;
    int confirmSide0;
  } const rows[] = {{"Windows", 6}, {"Windows3D", 6}, {"Win95", 5}, {"Motif", 9}, {"CUA", 5}, {"OpenLook", 5}};
  vbutton *ok = button("OK");
  vbutton *cancel = button("Cancel");
  show({ok, cancel});
  vdialogItem *confirm = vbuttonItem(ok);
  vdialogItemListSetConfirm(list(), confirm);
  ASSERT_EQ(vdialogItemListGetConfirmItem(list()), confirm);
  for (const Row &r : rows) {
    if (std::string(r.look) != GetParam().name) continue;
    EXPECT_EQ(vdialogItemGetSpacing(confirm, vbuttonItem(cancel), 0), r.confirmSide0);
    EXPECT_EQ(vdialogItemGetSpacing(confirm, vbuttonItem(cancel), 1), 5);
    EXPECT_EQ(vdialogItemGetSpacing(confirm, nullptr, 2), 5);
    EXPECT_EQ(vdialogItemGetSpacing(vbuttonItem(cancel), confirm, 0), 5);
  }
}

}  // namespace
