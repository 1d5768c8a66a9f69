// Drawing targets: what the driver sees as devices are opened, shared,
// switched and closed, the null and image targets, and the device clip.
#include <gtest/gtest.h>

#include <functional>

#include "window/draw/vdraw_testing.h"
#include "window/tests/draw/draw_test.h"

namespace drawtest {
namespace {

// Checks how a change of drawing target reaches the driver, by comparing the recording driver's
// log with exact lists of calls. The tests make a target current, act through the current operator
// tables and then take the log, which also empties it. An expected list therefore covers just the
// calls since the last take, and later steps of a test rely on the state earlier ones left. Target
// A is 100 high and flips y, so a user rectangle (0,0,10,5) is logged at y = 100 - 0 - 5 = 95.
// Device records, the graphics state and engine fields are read directly for what the log does not
// show.
class DeviceTest : public DrawTest {
 protected:
  // Takes the query as a function pointer so the clip and device clip queries share it. The
  // rectangles are joined into one line, so a comparison also checks their number and order.
  static Lines clipRects(void (*query)(const vrect **, int *)) {
    const vrect *rects;
    int count;
    query(&rects, &count);
    return Lines{rectsText(rects, count)};
  }
};

TEST_F(DeviceTest, TheFirstTargetIsOpenedAndActivated) {
  use(a);
  EXPECT_EQ(recorder.take(), (Lines{"A openTarget 0x0000", "A activate", "A getDeviceMatrix", "A getDeviceBounds"}));
  const vdrawDevice *d = state()->device;
  EXPECT_EQ(d->target, &a);
  EXPECT_EQ(d->stateCount, 1);
  EXPECT_EQ(d->states[0], state());
  EXPECT_EQ(vdrawCurrentDriver, &recordingDriver);
  // The translation comes from flippedMatrix(100), which puts the height into ty.
  EXPECT_EQ(attributes().fixed.ty, vfixedFromInt(100)) << "the device's own matrix";
  EXPECT_EQ(clipRects(vdrawDefaultOps.getClipRects), Lines{"(0,0,100,100)"});
}

// The steps run in order on one state, each starting from the target, flags and table the step
// before left. Moving or swapping them changes the expected calls.
TEST_F(DeviceTest, SwitchingTargetsOpensClosesAndReusesDevices) {
  struct Step {
    const char *what;
    std::function<void()> change;
    Lines calls;
    bool sameDevice;  // the device record stays
  };
  // The copy has the same functions and differs only in its address. That is enough for a
  // deactivate and activate, but the target stays open.
  static vdrawOps otherOps = vdrawDefaultOps;
  const Step steps[] = {
      {"the same target again", [&] { use(a); }, {"A updateBounds", "A getDeviceMatrix", "A getDeviceBounds"}, true},
      {"a taller target",
       [&] {
         // The record changes behind the engine's back; using the same target again is what makes
         // the engine ask for matrix and bounds anew.
         a.bounds.height = 120;
         a.matrix = flippedMatrix(120);
         use(a);
       },
       {"A updateBounds", "A getDeviceMatrix", "A getDeviceBounds"},
       true},
      {"another target of the driver",
       [&] { use(b); },
       {"A deactivate", "A closeTarget", "B openTarget 0x0000", "B activate", "B getDeviceMatrix",
        "B getDeviceBounds"},
       true},
      {"other target flags",
       [&] { use(b, 4); },
       {"B deactivate", "B closeTarget", "B openTarget 0x0004", "B activate", "B getDeviceMatrix",
        "B getDeviceBounds"},
       true},
      {"another operator table", [&] { use(b, 4, &recordingDriver, &otherOps); },
       {"B deactivate", "B activate", "B getDeviceMatrix", "B getDeviceBounds"}, true},
      {"another driver", [] { vdrawUseNullDevice(); }, {"B deactivate", "B closeTarget"}, false},
  };
  use(a);
  // Drops the calls of the first opening, which the test above covers.
  recorder.take();
  for (const Step &step : steps) {
    // Kept for its address only: after the step the pointer is compared, not followed.
    const vdrawDevice *before = state()->device;
    step.change();
    EXPECT_EQ(recorder.take(), step.calls) << step.what;
    EXPECT_EQ(state()->device == before, step.sameDevice) << step.what;
    EXPECT_EQ(state()->device->stateCount, 1) << step.what;
  }
}

TEST_F(DeviceTest, ARefreshedTargetOfAnotherSizeGetsItsMatrixAndClipAgain) {
  use(a);
  a.bounds.height = 120;
  a.matrix = flippedMatrix(120);
  use(a);
  EXPECT_EQ(attributes().fixed.ty, vfixedFromInt(120));
  EXPECT_EQ(clipRects(vdrawDefaultOps.getClipRects), Lines{"(0,0,100,120)"});
  // The device record keeps its own copy of the matrix, which has to follow the target from 100 to
  // 120 just as the state's does.
  EXPECT_EQ(state()->device->matrix.ty, vfixedFromInt(120));
}

// While the saved state still refers to A's device, the switch to B may deactivate A but not close
// it. The restore then closes B, which no state uses any longer, and activates A without opening
// it or asking for its matrix and bounds again.
TEST_F(DeviceTest, ASavedStateKeepsItsTargetOpenAcrossASwitch) {
  useQuietly(a);
  vdrawCurrentOps->gSave();
  use(b);
  EXPECT_EQ(recorder.take(), (Lines{"A deactivate", "B openTarget 0x0000", "B activate", "B getDeviceMatrix",
                                    "B getDeviceBounds"}));
  vdrawCurrentOps->gRestore();
  EXPECT_EQ(recorder.take(), (Lines{"B deactivate", "B closeTarget", "A activate"}));
  const vrect r = {0, 0, 10, 5};
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(), (Lines{"A setClipRects (0,0,100,100)", "A fillRects (0,95,10,5)"}))
      << "the clip is sent again after the restore";
}

TEST_F(DeviceTest, RestoringADeviceCallsItsOwnRestoreBetweenDeactivateAndActivate) {
  // A lambda that becomes a plain function pointer cannot capture, so it reaches the log through a
  // static. The assignment below is needed as well, because the initialiser runs only the first
  // time the test does.
  static Recorder *ownLog = &recorder;
  ownLog = &recorder;
  static vdrawOps own = vdrawDefaultOps;
  own.gRestore = [] {
    _vdrawGRestore();  // returns at once inside the default one
    ownLog->log("own gRestore");
  };
  use(a, 0, &recordingDriver, &own);
  vdrawCurrentOps->gSave();
  use(b);
  recorder.take();
  vdrawCurrentOps->gRestore();
  EXPECT_EQ(recorder.take(), (Lines{"B deactivate", "B closeTarget", "own gRestore", "A activate"}));
  EXPECT_EQ(vdrawCurrentOps, &own);
  // The flag that makes the nested _vdrawGRestore return at once must be down again afterwards, or
  // later restores would do nothing.
  EXPECT_FALSE(_vdrawEngine.restoreRunning);

  // The restore that ends a mask leaves it out.
  vdrawCurrentOps->gSave();
  use(b);
  recorder.take();
  // Set by hand to stand for the end of a mask. The calls are those of the restore above, less the
  // table's own gRestore.
  _vdrawEngine.maskEnding = true;
  _vdrawGRestore();
  _vdrawEngine.maskEnding = false;
  EXPECT_EQ(recorder.take(), (Lines{"B deactivate", "B closeTarget", "A activate"}));
}

// The limit is inclusive: 128 bytes still fit a pooled device, 129 do not. The recording driver
// stores just a pointer there, so changing dataSize alters where the data lives and not what is
// logged.
TEST_F(DeviceTest, OnlyADriverWithMoreThan128BytesOfDataGetsADeviceOfItsOwn) {
  static vdrawDriver small = recordingDriver, large = recordingDriver;
  small.dataSize = 128;
  large.dataSize = 129;
  use(a, 0, &small);
  EXPECT_TRUE(_vdrawDeviceIsPooled(state()->device));
  use(b, 0, &large);
  EXPECT_FALSE(_vdrawDeviceIsPooled(state()->device));
  static vdrawDriver negative = recordingDriver;
  negative.dataSize = -1;
  EXPECT_EQ(raised([&] { use(a, 0, &negative); }), &vexArgRangeClass);
  // The negative size is refused before the switch begins, so B is still the current target.
  EXPECT_EQ(state()->device->target, &b);
}

TEST_F(DeviceTest, ImagesAreDrawnThroughTheRegisteredDriver) {
  use(a);
  recorder.take();
  // The recording driver's openTarget casts its target to RecordTarget, so b can pass for an image
  // as long as nothing reads it as a vimage.
  vimage *image = reinterpret_cast<vimage *>(&b);
  Reached got = reached([&] { vdrawUseImageDevice(image, 0); });
  EXPECT_EQ(got.cls, &vexModuleStartupClass);
  EXPECT_EQ(got.message, "the image driver has not been registered");
  // The missing driver is noticed before A is let go: the device is unchanged and the log is
  // empty.
  EXPECT_EQ(state()->device->target, &a);
  EXPECT_TRUE(recorder.take().empty());

  vdrawRegisterImageDriver(&recordingDriver, vdrawTargetIMAGE);
  vdrawUseImageDevice(image, vdrawTargetMASK);
  EXPECT_EQ(recorder.take(), (Lines{"A deactivate", "A closeTarget", "B openTarget 0x2001", "B activate",
                                    "B getDeviceMatrix", "B getDeviceBounds"}));
}

// Without a real target the state still takes colour, matrix and path, so drawing code can run
// unchanged while no driver hears of it.
TEST_F(DeviceTest, TheNullTargetKeepsTheStateAndDrawsNothing) {
  EXPECT_EQ(clipRects(vdrawDefaultOps.getDeviceClipRects), Lines{"(0,0,0,0)"}) << "before any target";
  use(a);
  recorder.take();
  vdrawUseNullDevice();
  EXPECT_EQ(recorder.take(), (Lines{"A deactivate", "A closeTarget"}));
  EXPECT_EQ(vdrawCurrentDriver, &vdrawNullDriver);
  EXPECT_EQ(clipRects(vdrawDefaultOps.getDeviceClipRects), Lines{"(0,0,0,0)"});
  EXPECT_EQ(clipRects(vdrawDefaultOps.getClipRects), Lines{"(0,0,0,0)"});

  vcolor red;
  vcolorInit(&red);
  vcolorSetRGB(&red, 65535, 0, 0);
  vcolorShared *shared = vcolorIntern(&red);
  vdrawCurrentOps->setColor(shared);
  vdrawCurrentOps->translate(5, 5);
  vdrawCurrentPathOps->moveTo(1, 2);
  vdrawCurrentPathOps->lineTo(3, 4);
  const vrect r = {0, 0, 10, 5};
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(state()->foreground, shared);
  // The translation by 5 moves (1,2) to (6,7). The line is stored as an offset from there, 3 - 1 =
  // 2 and 4 - 2 = 2, and the rectFill in between has left the path alone.
  EXPECT_EQ(currentRecords(), (Lines{"M 6 7", "L 2 2"}));
  EXPECT_TRUE(recorder.take().empty());
  // Gives back the reference that vcolorIntern handed to the test, once the comparison with the
  // state's foreground is done.
  vcolorRelease(shared);
}

// openTarget raises before it logs, so B leaves no line. By then A is already closed, and the
// state rests on the default device with the null driver instead of a half opened one.
TEST_F(DeviceTest, ATargetThatFailsToOpenLeavesTheStateOnTheNullDriver) {
  use(a);
  recorder.take();
  b.failOpen = true;
  EXPECT_EQ(reached([&] { use(b); }).message, "target refused");
  EXPECT_EQ(recorder.take(), (Lines{"A deactivate", "A closeTarget"}));
  EXPECT_EQ(state()->device, _vdrawDefaultDevice);
  EXPECT_EQ(vdrawCurrentDriver, &vdrawNullDriver);
  use(a);
  // A was closed before the failure, so it has to be opened again.
  EXPECT_EQ(recorder.take().front(), "A openTarget 0x0000");

  // With a saved state on the first target.
  vdrawCurrentOps->gSave();
  EXPECT_EQ(reached([&] { use(b); }).message, "target refused");
  // The saved state holds A open this time: it is deactivated but not closed, and the restore
  // needs only an activate.
  EXPECT_EQ(recorder.take(), Lines{"A deactivate"});
  EXPECT_EQ(state()->device, _vdrawDefaultDevice);
  vdrawCurrentOps->gRestore();
  EXPECT_EQ(recorder.take(), Lines{"A activate"});
  EXPECT_EQ(state()->device->target, &a);
}

TEST_F(DeviceTest, TheDeviceClipIsIntersectedWithEveryClipWhenTheTargetAsksForIt) {
  useQuietly(a, vdrawTargetDEVICE_CLIP);
  vdrawCurrentOps->initDeviceClip();
  const vrect one = {10, 10, 20, 20}, two[] = {{0, 0, 10, 10}, {20, 20, 10, 10}}, r = {0, 0, 1, 1};
  vdrawCurrentPathOps->rectDeviceClip(&one, 1);
  // The query answers the rectangle as it was given, while the driver gets it flipped: y = 100 -
  // 10 - 20 = 70.
  EXPECT_EQ(clipRects(vdrawDefaultOps.getDeviceClipRects), Lines{"(10,10,20,20)"});
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(),
            (Lines{"A getDeviceBounds", "A setClipRects (10,70,20,20)", "A fillRects (0,99,1,1)"}));
  // Replaces the device clip instead of narrowing it: (0,0,10,10) lies outside the previous
  // rectangle and is still sent, as (0,90,10,10).
  vdrawCurrentPathOps->rectDeviceClip(two, 2);
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(), (Lines{"A setClipRects (0,90,10,10) (20,70,10,10)", "A fillRects (0,99,1,1)"}));
  // A device clip holding the state's clip leaves it alone.
  vdrawCurrentPathOps->rectClip(&two[1], 1);
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(), (Lines{"A setClipRects (20,70,10,10)", "A fillRects (0,99,1,1)"}));
  // A clip outside the device clip: nothing.
  const vrect away = {50, 50, 5, 5};
  vdrawCurrentOps->initClip();
  vdrawCurrentPathOps->rectClip(&away, 1);
  vdrawCurrentPathOps->rectFill(&r, 1);
  // An empty intersection keeps the larger of the two origins with no size. The clip (50,50,5,5)
  // starts at y = 100 - 50 - 5 = 45 on the device and the device clip at 70, hence (50,70,0,0).
  EXPECT_EQ(recorder.take(), (Lines{"A getDeviceBounds", "A setClipRects (50,70,0,0)", "A fillRects (0,99,1,1)"}));
}

// Two flags are told apart: DEVICE_CLIP applies the device clip to painting, REPORT_DEVICE_CLIP
// only lets the query answer it. The filled unit square lies outside the device clip in both
// halves, yet no new clip is sent.
TEST_F(DeviceTest, WithoutTheDeviceClipFlagTheDeviceClipIsOnlyKept) {
  const vrect one = {10, 10, 20, 20}, r = {0, 0, 1, 1};
  useQuietly(a);
  vdrawCurrentPathOps->rectDeviceClip(&one, 1);
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(), Lines{"A fillRects (0,99,1,1)"});
  EXPECT_EQ(clipRects(vdrawDefaultOps.getDeviceClipRects), Lines{"(0,0,100,100)"}) << "the bounds are reported";
  useQuietly(a, vdrawTargetREPORT_DEVICE_CLIP);
  vdrawCurrentPathOps->rectDeviceClip(&one, 1);
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(), Lines{"A fillRects (0,99,1,1)"});
  EXPECT_EQ(clipRects(vdrawDefaultOps.getDeviceClipRects), Lines{"(10,10,20,20)"}) << "reported, not applied";
}

TEST_F(DeviceTest, ClipsReachTheDriverAsRectanglesOrAMask) {
  useQuietly(a);
  _vdrawSetDriverClip(state()->clip, 5, 10);
  EXPECT_EQ(recorder.take(), Lines{"A setClipRects (-5,-10,100,100)"}) << "moved by minus the offset";

  // A mask someone else owns, placed at (3, 4).
  const vrect at = {3, 4, 5, 6}, r = {0, 0, 1, 1};
  vdrawPath *mask = _vdrawNewMaskPath(reinterpret_cast<vimage *>(&b), &at);
  // The image is really the RecordTarget b, so the path must not treat it as its own and destroy
  // it.
  mask->flags |= vdrawPathFOREIGN_MASK;
  _vdrawReplacePath(&_vdrawUnshareState()->clip, mask);
  // The clip keeps the mask in use, so the test can give up its own reference here.
  _vdrawReleasePath(mask);
  // The clip was replaced without an operator, so the change must be marked by hand for the next
  // paint to send it.
  state()->changed |= vdrawChangedCLIP;
  vdrawCurrentPathOps->rectFill(&r, 1);
  // The mask position moves by minus the offset as rectangles do: (3 - 1, 4 - 1) = (2, 3).
  _vdrawSetDriverClip(state()->clip, 1, 1);
  EXPECT_EQ(recorder.take(), (Lines{"A setClipMask 3 4", "A fillRects (0,99,1,1)", "A setClipMask 2 3"}));

  // An element path made the clip cannot be given to the driver.
  vdrawCurrentOps->initClip();
  vdrawCurrentPathOps->moveTo(1, 1);
  vdrawCurrentPathOps->lineTo(9, 9);
  _vdrawReplacePath(&_vdrawUnshareState()->clip, state()->path);
  state()->changed |= vdrawChangedCLIP;
  EXPECT_EQ(state()->clip, state()->path);
  Reached got = reached([&] { vdrawCurrentPathOps->rectFill(&r, 1); });
  EXPECT_EQ(got.cls, &vexModuleUnimplementedClass);
  EXPECT_EQ(got.message, "unable to set device clip to element path");
  vdrawCurrentOps->initClip();
  recorder.take();
  vdrawCurrentPathOps->rectFill(&r, 1);
  // The refusal has no lasting effect: with a clip of rectangles back in place the same fill goes
  // through.
  EXPECT_EQ(recorder.take(), (Lines{"A setClipRects (0,0,100,100)", "A fillRects (0,99,1,1)"}));
}

TEST_F(DeviceTest, ANewTargetBringsItsDriversFlatnessAndStrokeAdjustment) {
  static vdrawDriver coarse = recordingDriver;
  coarse.flags = vdrawDriverRESOLUTION;
  coarse.flatness = 2 * vfixedONE;
  use(a);
  // Origin and flatness are set to values the new target does not bring, so their replacement can
  // be seen.
  vdrawSetPatternOrigin(3, 4);
  vdrawCurrentOps->setFlat(5);
  use(b, 0, &coarse);
  EXPECT_EQ(state()->flatness, 2 * vfixedONE);
  EXPECT_EQ(state()->flags & vdrawStateSTROKE_ADJUST, 0);
  int x, y;
  vdrawGetPatternOrigin(&x, &y);
  EXPECT_EQ(pair(x, y), "0 0");
  // Nothing has been painted since the switch, so both changes are still waiting to be sent to the
  // driver.
  EXPECT_EQ(state()->changed & (vdrawChangedPATTERN_ORIGIN | vdrawChangedSTROKE_ADJUST),
            vdrawChangedPATTERN_ORIGIN | vdrawChangedSTROKE_ADJUST);
}

}  // namespace
}  // namespace drawtest
