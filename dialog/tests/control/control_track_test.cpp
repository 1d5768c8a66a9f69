// The tracking engine by scripted input on the virtual clock, on a control
// of the test's own with one auto-repeating part: one step at the press,
// none before 0.2 s, then one per loop pass; motion in the first 0.15 s
// ignored; dragging out stops the repeat and back in resumes it; the
// release ends tracking and reports. A control closed or destroyed with a
// repeat pending leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/tests/control/control_test.h"
#include "platform/testing.h"

namespace {

using namespace controltest;
using Log = std::vector<std::string>;

DWORD startMs;
Log &log() {
  static Log entries;
  return entries;
}
void note(const std::string &what) { log().push_back(what); }
int steps() {
  int n = 0;
  for (const std::string &e : log()) n += e.rfind("step", 0) == 0;
  return n;
}

// A part that repeats and reports at the release; pressing steps the value
// up by one and reports it.
const vcontrolPart kRepeating = {
    vcontrolPartREPEAT | vcontrolPartRELEASE,
    nullptr,
    [](vcontrol *) { note("begin"); },
    [](vcontrol *) { note("end"); },
    [](vcontrol *c, vevent *) {
      note("step@" + std::to_string(GetTickCount() - startMs));
      vcontrolSetValue(c, vcontrolGetValue(c) + 1);
      return 1;
    },
    [](vcontrol *) {
      note("release");
      return 1;
    },
};

// The left half of the item is the part; the right half selects none.
const vcontrolPart kLeftHalf = {
    vcontrolPartREPEAT,
    [](vcontrol *c, vevent *e) {
      const vrect &r = c->item.rect;
      return e->u.pointer.x >= r.x && e->u.pointer.x < r.x + r.width / 2 && e->u.pointer.y >= r.y &&
                     e->u.pointer.y < r.y + r.height
                 ? 1
                 : 0;
    },
    nullptr,
    nullptr,
    [](vcontrol *, vevent *) {
      note("step@" + std::to_string(GetTickCount() - startMs));
      return 0;
    },
    nullptr,
};

vclass *repeaterClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vcontrolGetClass, 0, 0, "controltestRepeater",
                         vclassSlot(vcontrolSLOT_SELECT_PART, [](vcontrol *c, vevent *e) {
                           const vrect &r = c->item.rect;
                           bool left = e->u.pointer.x < r.x + r.width / 2;
                           vcontrolSetPart(c, left ? &kRepeating : nullptr);
                         }));
}

vclass *halfClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vcontrolGetClass, 0, 0, "controltestHalf",
                         vclassSlot(vcontrolSLOT_SELECT_PART,
                                    [](vcontrol *c, vevent *) { vcontrolSetPart(c, &kLeftHalf); }));
}

class ControlTrack : public DialogControlTest {
 protected:
  void SetUp() override {
    DialogControlTest::SetUp();
    log().clear();
  }
  // An open dialog with a control of the class at (10, 10) 100 x 20, range
  // 0 .. 1000, its actions noted.
  vcontrol *opened(vclass *cls) {
    d = dialog();
    vcontrol *c = control(cls, R(10, 10, 100, 20));
    vcontrolSetMax(c, 1000);
    vdialogItemSetNotify(vcontrolItem(c), [](vdialogItem *, vevent *) { note("action"); });
    adopt(d, c);
    open(d);
    startMs = GetTickCount();
    return c;
  }
  vdialog *d = nullptr;
};

TEST_F(ControlTrack, AHeldPartStepsAtThePressThenAfterTwoTenthsThenEveryPass) {
  vcontrol *c = opened(repeaterClass());
  press(d, 20, 20);
  settle();
  EXPECT_EQ(log(), (Log{"begin", "step@0", "action"}));
  EXPECT_TRUE(vcontrolIsTracking(c));
  EXPECT_EQ(vcontrolGetRepeatingControl(), c);
  runFor(199);
  EXPECT_EQ(steps(), 1) << "no step before 0.2 s";
  runFor(2);
  ASSERT_GE(steps(), 2);
  // Timer events fire once the clock is past their time.
  EXPECT_TRUE(log()[3] == "step@200" || log()[3] == "step@201") << log()[3];
  // Held, it goes on stepping: at least one step a millisecond of virtual
  // time, each one reported.
  int before = steps();
  runFor(20);
  EXPECT_GE(steps() - before, 10);
  EXPECT_EQ(vcontrolGetValue(c), steps());
  log().clear();
  release();
  runFor(5);
  EXPECT_EQ(log(), (Log{"end", "release", "action"}));
  EXPECT_FALSE(vcontrolIsTracking(c));
  EXPECT_EQ(vcontrolGetRepeatingControl(), nullptr);
}

TEST_F(ControlTrack, MotionInTheFirstFifteenHundredthsIsIgnoredThenDragOutStopsAndBackInResumes) {
  vcontrol *c = opened(repeaterClass());
  DWORD t0 = GetTickCount();
  press(d, 20, 20);
  // Out of the item after 0.1 s: ignored, the repeat starts at 0.2 s.
  moveTo(d, 150, 60, t0 + 100);
  runFor(210);
  EXPECT_TRUE(vcontrolIsTracking(c));
  EXPECT_EQ(std::count(log().begin(), log().end(), "end"), 0);
  EXPECT_GE(steps(), 2);
  // Out again after 0.15 s: tracking ends and the steps stop.
  moveTo(d, 160, 70);
  runFor(5);
  EXPECT_FALSE(vcontrolIsTracking(c));
  ASSERT_EQ(log().back(), "end");
  int value = vcontrolGetValue(c);
  log().clear();
  runFor(100);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(vcontrolGetValue(c), value);
  EXPECT_EQ(vcontrolGetRepeatingControl(), nullptr);
  // Back in: tracking begins again and the steps resume at once.
  moveTo(d, 30, 15);
  runFor(5);
  ASSERT_GE(log().size(), 3u);
  EXPECT_EQ(log()[0], "begin");
  EXPECT_EQ(log()[1].rfind("step@", 0), 0u);
  EXPECT_GT(vcontrolGetValue(c), value);
  // Released outside: tracking ends without the release handler.
  moveTo(d, 150, 60);
  release();
  runFor(5);
  log().clear();
  runFor(50);
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(vcontrolIsTracking(c));
}

TEST_F(ControlTrack, APressOutsideEveryPartTracksNothing) {
  vcontrol *c = opened(repeaterClass());
  press(d, 90, 20);  // the right half selects no part
  settle();
  runFor(300);
  release();
  runFor(5);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(vcontrolGetValue(c), 0);
  EXPECT_EQ(vcontrolGetRepeatingControl(), nullptr);
}

TEST_F(ControlTrack, ThePartsInsideTestDecidesWhereDraggingStopsTheRepeat) {
  vcontrol *c = opened(halfClass());
  press(d, 20, 20);
  runFor(210);
  EXPECT_TRUE(vcontrolIsTracking(c));
  // Still in the item, but out of the part.
  moveTo(d, 90, 20);
  runFor(5);
  EXPECT_FALSE(vcontrolIsTracking(c));
  log().clear();
  runFor(50);
  EXPECT_TRUE(log().empty());
  moveTo(d, 40, 20);
  runFor(5);
  EXPECT_TRUE(vcontrolIsTracking(c));
  EXPECT_FALSE(log().empty());
  release();
  runFor(5);
}

TEST_F(ControlTrack, AControlClosedOrDestroyedWithARepeatPendingLeavesNothingQueued) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "closed");
    vcontrol *c = opened(repeaterClass());
    press(d, 20, 20);
    settle();
    ASSERT_EQ(vcontrolGetRepeatingControl(), c);
    if (destroy) {
      vdialogRemoveItem(d, vcontrolItem(c));
      vcontrolDestroy(c);
    } else {
      vdialogItemClose(vcontrolItem(c));
    }
    EXPECT_EQ(vcontrolGetRepeatingControl(), nullptr);
    log().clear();
    // The step would have come at 0.2 s (ASan watches the freed control).
    runFor(300);
    release();
    runFor(5);
    EXPECT_TRUE(log().empty()) << (log().empty() ? "" : log()[0]);
    if (!destroy) vdialogItemOpen(vcontrolItem(c));
    vdialogDestroy(d);
    std::erase(dialogs, d);
  }
}

TEST_F(ControlTrack, OnlyOneControlRepeatsAtATime) {
  vcontrol *a = opened(repeaterClass());
  vcontrol *b = control(repeaterClass(), R(10, 50, 100, 20));
  vcontrolSetMax(b, 1000);
  adopt(d, b);
  vdialogItemOpen(vcontrolItem(b));
  press(d, 20, 20);
  settle();
  ASSERT_EQ(vcontrolGetRepeatingControl(), a);
  // A second press on another control while the first one's step is
  // pending: it steps once but does not take the repeat over.
  vevent *down = veventCreateButtonDown();
  down->u.pointer.x = 20;
  down->u.pointer.y = 55;
  vdialogItemButtonDown(vcontrolItem(b), down);
  veventDestroy(down);
  EXPECT_EQ(vcontrolGetValue(b), 1);
  EXPECT_EQ(vcontrolGetRepeatingControl(), a);
  release();
  runFor(300);
}

}  // namespace
