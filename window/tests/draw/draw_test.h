// The engine's test fixture: the test font, two recording targets sharing
// one recorder, and the current path as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdraw_int.h"
#include "window/tests/draw/recording_driver.h"
#include "window/tests/support/test_font.h"

namespace drawtest {

class DrawTest : public ::testing::Test {
 protected:
  Recorder recorder;
  // 100 x 100 and 50 x 40 device pixels, y down from the top as on a screen.
  RecordTarget a{"A", &recorder, {0, 0, 100, 100}, flippedMatrix(100)};
  RecordTarget b{"B", &recorder, {0, 0, 50, 40}, flippedMatrix(40)};

  void SetUp() override { testfont::install(); }
  // The targets die with the test: the engine leaves them for the null
  // device, with the attributes a new engine starts with.
  void TearDown() override {
    if (!vdrawCurrentState) return;
    _vdrawGRestoreAll();
    vdrawUseNullDevice();
    _vdrawInitDeviceClip();
    _vdrawSetTransferMode(vdrawMODE_COPY);
    _vdrawSetArcMode(vdrawARC_MODE_1);
    _vdrawSetStrokeAdjust(vdrawSTROKE_ADJUST);
    vmatrix identity = {1, 0, 0, 1, 0, 0};
    _vdrawSetMatrix(&identity);
    _vdrawEngine.imageDriver = nullptr;
  }

  void use(RecordTarget &target, int flags = 0, const vdrawDriver *driver = &recordingDriver,
           const vdrawOps *ops = &vdrawDefaultOps, const vdrawPathOps *override = nullptr) {
    vdrawSetDevice(flags, &target, override, ops, driver);
  }
  // The current target with nothing left to send and an empty log.
  void useQuietly(RecordTarget &target, int flags = 0) {
    use(target, flags);
    _vdrawSyncState(vdrawChangedALL);
    recorder.take();
  }

  static vdrawGState *state() { return vdrawCurrentState; }
  static const vdrawAttributes &attributes() { return *vdrawCurrentState->attributes; }
  static const vdrawPathOps *path() { return vdrawCurrentPathOps; }
  static const vdrawOps *ops() { return vdrawCurrentOps; }
};

// A path's records, one line each: the type letter (M L C Z A T) and x, y
// in device units.
inline std::vector<std::string> recordsOf(const vdrawPath *path) {
  static const char letters[] = "MLCZAT";
  std::vector<std::string> lines;
  const vdrawPathRecord *records = vdrawPathRecords(path);
  for (int32_t i = 0; i < path->used; ++i) {
    const vdrawPathRecord &r = records[i];
    std::string type = r.type >= 0 && r.type <= 5 ? std::string(1, letters[r.type]) : "?";
    lines.push_back(type + " " + fixedText(r.x) + " " + fixedText(r.y));
  }
  return lines;
}
inline std::vector<std::string> currentRecords() { return recordsOf(vdrawCurrentState->path); }

inline std::string pair(double x, double y) { return number(x) + " " + number(y); }

inline std::string currentPointText() {
  const vdrawPath *p = vdrawCurrentState->path;
  return fixedText(p->x) + " " + fixedText(p->y);
}

using Lines = std::vector<std::string>;

}  // namespace drawtest
