// The fixture of the painting tests: target A current with user space
// equal to its device space, nothing left to send, and the recording image
// driver registered, so masks show up as calls on targets named "M".
#pragma once

#include <string>

#include "window/tests/draw/draw_test.h"

namespace drawtest {

class PaintTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    imageRecorder = &recorder;
    vdrawRegisterImageDriver(&recordingImageDriver, vdrawTargetIMAGE);
    use(a);
    setMatrix({1, 0, 0, 1, 0, 0});
    _vdrawSyncState(vdrawChangedALL);
    recorder.take();
  }

  static void setMatrix(vmatrix m) { vdrawCurrentOps->setMatrix(&m); }
  static const vdrawPathOps *ops() { return vdrawCurrentPathOps; }

  // The calls since the last look, without the queries of the device.
  Lines calls() { return withoutQueries(recorder.take()); }
  // Only the calls that paint.
  Lines drawn() {
    Lines kept;
    for (const std::string &call : recorder.take()) {
      std::string what = call.substr(call.find(' ') + 1);
      if (what.rfind("fill", 0) == 0 || what.rfind("stroke", 0) == 0 || what.rfind("draw", 0) == 0)
        kept.push_back(call);
    }
    return kept;
  }
};

}  // namespace drawtest
