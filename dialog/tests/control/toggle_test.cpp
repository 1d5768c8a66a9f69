// Toggles in every look: clicking cycles the value and reports once, a
// release outside changes nothing, the Select command reports only with an
// event, the mark box and sizes, and the screen after each click equals a
// fresh drawing at the final value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/control/vtoggle.h"
#include "dialog/tests/control/control_test.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"

namespace {

// Every look, the 2-D variants of Windows and Open Look included.
const dialogtest::Look kToggleLooks[] = {
    {"Windows2D", "windows2d"}, {"Windows3D", "windows3d"}, {"Motif", "motif"},
    {"OpenLook2D", "openlook2d"}, {"OpenLook3D", "openlook3d"}, {"CUA", "cua"}, {"Win95", "win95"},
};

using namespace controltest;

int &actions() {
  static int count;
  return count;
}

class ToggleBase : public DialogControlTest {
 protected:
  void SetUp() override {
    DialogControlTest::SetUp();
    actions() = 0;
  }
  // An open dialog with a toggle titled "Bold" at (10, 10) 120 x 24 with
  // that range and value.
  vcontrol *opened(int32_t min, int32_t max, int32_t value, bool exclusive = false, bool marks = false) {
    d = dialog();
    vcontrol *t = vcontrolToggleCreate();
    vrect rect = R(10, 10, 120, 24);
    vdialogItemSetRect(vcontrolItem(t), &rect);
    vdialogItemSetTitle(vcontrolItem(t), vscribeLiteral("Bold"));
    vcontrolSetMax(t, max);
    vcontrolSetMin(t, min);
    vcontrolSetMax(t, max);
    vcontrolSetValue(t, value);
    vcontrolSetExclusive(t, exclusive);
    vcontrolSetMarks(t, marks);
    vdialogItemSetNotify(vcontrolItem(t), [](vdialogItem *, vevent *) { ++actions(); });
    vdialogAddItem(d, vcontrolItem(t));
    open(d);
    return t;
  }
  void click(int x = 20, int y = 20) {
    press(d, x, y);
    settle();
    release();
    settle();
  }
  vdialog *d = nullptr;
};

class Toggle : public ToggleBase, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
};

class MotifToggle : public ToggleBase {
 protected:
  const char *look() override { return "motif"; }
};

TEST_P(Toggle, ClickingCyclesMinToMaxAndReportsOnce) {
  struct Row {
    int32_t min, max, from;
    bool exclusive;
    std::vector<int32_t> after;
  } const rows[] = {
      {0, 1, 0, false, {1, 0, 1}},
      {0, 2, 0, false, {1, 2, 0}},
      {-1, 1, -1, false, {0, 1, -1}},  // mixed: clicking stores 0
      {0, 1, 0, true, {1, 0}},         // a radio alone is switched off again
  };
  for (const Row &row : rows) {
    vcontrol *t = opened(row.min, row.max, row.from, row.exclusive);
    int clicks = 0;
    for (int32_t expected : row.after) {
      click();
      ++clicks;
      EXPECT_EQ(vcontrolGetValue(t), expected) << row.min << ".." << row.max << " click " << clicks;
      EXPECT_EQ(actions(), clicks);
      EXPECT_FALSE(vcontrolIsTracking(t));
      expectFreshDrawing(d);
    }
    vdialogDestroy(d);
    std::erase(dialogs, d);
    actions() = 0;
  }
}

TEST_P(Toggle, PressingDraggingOutAndReleasingOutsideChangesNothing) {
  vcontrol *t = opened(0, 1, 0);
  press(d, 20, 20);
  settle();
  EXPECT_TRUE(vcontrolIsTracking(t));
  {
    SCOPED_TRACE("pressed");
    expectFreshDrawing(d);
  }
  moveTo(d, 180, 100);
  settle();
  EXPECT_FALSE(vcontrolIsTracking(t));
  {
    SCOPED_TRACE("dragged out");
    expectFreshDrawing(d);
  }
  // Back in and out again: tracking follows the pointer.
  moveTo(d, 30, 20);
  settle();
  EXPECT_TRUE(vcontrolIsTracking(t));
  moveTo(d, 180, 90);
  settle();
  release();
  settle();
  EXPECT_EQ(vcontrolGetValue(t), 0);
  EXPECT_EQ(actions(), 0);
  expectFreshDrawing(d);
}

TEST_P(Toggle, SelectTogglesAndReportsOnlyWithAnEvent) {
  vcontrol *t = opened(0, 1, 0);
  EXPECT_EQ(vobjectIssueSelector(vcontrolObject(t), vdialogItemSELECT, nullptr), 1);
  EXPECT_EQ(vcontrolGetValue(t), 1);
  EXPECT_EQ(actions(), 0);
  vevent *event = veventCreateKeyDown();
  vdictGuard arguments(vdictCreate(vdictHashPointer));
  vdictSet(arguments.get(), N("Event"), event);
  EXPECT_EQ(vobjectIssueSelector(vcontrolObject(t), vdialogItemSELECT, arguments.get()), 1);
  veventDestroy(event);
  EXPECT_EQ(vcontrolGetValue(t), 0);
  EXPECT_EQ(actions(), 1);
  // Bound to the command names too.
  EXPECT_EQ(vobjectIssueCommand(vcontrolObject(t), N("Confirm"), nullptr), 1);
  EXPECT_EQ(vcontrolGetValue(t), 1);
  expectFreshDrawing(d);
}

TEST_P(Toggle, EveryStateDrawsAsAFreshDrawingDoesWithTheMarkInsideTheItem) {
  for (bool exclusive : {false, true})
    for (bool marks : {false, true})
      for (int32_t value : {-1, 0, 1}) {
        SCOPED_TRACE(std::to_string(value) + (exclusive ? " radio" : " check") + (marks ? " marks" : ""));
        vcontrol *t = opened(-1, 1, value, exclusive, marks);
        const vrect &box = *vcontrolGetIndicatorRect(t);
        const vrect &item = *vdialogItemGetRect(vcontrolItem(t));
        EXPECT_GE(box.x, item.x);
        EXPECT_GE(box.y, item.y);
        EXPECT_LE(box.x + box.width, item.x + item.width);
        EXPECT_LE(box.y + box.height, item.y + item.height);
        vdialogItemDisable(vcontrolItem(t));
        expectFreshDrawing(d);
        vdialogItemEnable(vcontrolItem(t));
        vdialogSetFocus(d, vcontrolItem(t));
        expectFreshDrawing(d);
        vdialogDestroy(d);
        std::erase(dialogs, d);
      }
}

// Motif draws the state a release would give while pressed and keeps that
// drawing after the release.
TEST_F(MotifToggle, ShowsTheWouldBeStateWhilePressed) {
  vcontrol *t = opened(0, 1, 0);
  std::vector<uint32_t> released = clientPixels(d);
  press(d, 20, 20);
  settle();
  std::vector<uint32_t> pressed = clientPixels(d);
  EXPECT_NE(pressed, released) << "the press shows the other state";
  release();
  settle();
  EXPECT_EQ(vcontrolGetValue(t), 1);
  EXPECT_EQ(clientPixels(d), pressed) << "the release keeps the pressed drawing";
  expectFreshDrawing(d);
}

INSTANTIATE_TEST_SUITE_P(Looks, Toggle, ::testing::ValuesIn(kToggleLooks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
