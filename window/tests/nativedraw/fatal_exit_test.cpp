// A raise nothing catches while a target opens ends the program at once,
// without unwinding: the exit's clean-up (the driver's shut-down restores
// every graphics state and goes back to the null device) must find the
// current state on a device that is still whole.
#include "platform/testing.h"
#include "runtime/vmain.h"
#include "runtime/vmodule.h"
#include "window/tests/driver/driver_test.h"

#if defined(__SANITIZE_ADDRESS__)
#define FATAL_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FATAL_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef FATAL_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace drivertest {
namespace {

// A driver that draws nothing, with private data beyond what devices keep
// in their pool (so its devices are heap blocks the sanitizer watches); its
// targets open, or raise Arg when `refuses` is set.
bool refuses = false;
vdrawDriver otherDriver() {
  vdrawDriver driver = vdrawNullDriver;
  driver.dataSize = 4 * vdrawDEVICE_POOLED_DATA;
  driver.openTarget = [](void *, void *, int) {
    if (refuses) _vexGenerate(&vexArgClass, vexSetMessage, "this target cannot open", vexEND);
  };
  return driver;
}
const vdrawDriver kOther = otherDriver();
int otherTarget;

enum class From { IMAGE, OTHER_DRIVER };
enum class Failure { MASK_DEPTH, NO_DC, OTHER_DRIVER };
struct Case {
  const char *name;
  From from;        // the device the state is on
  Failure failure;  // what fails to open
  const char *message;
};

class FatalOpenDeathTest : public DriverTest {
 protected:
  // Opens a target that fails, with no handler anywhere. From an image
  // target to another image the native driver reuses the device; between
  // drivers the state's device is closed and freed before the new one
  // opens.
  void openFailing(const Case &c) {
#ifdef FATAL_TEST_LEAK_CHECK
    // The exit leaves the test's images behind (nothing unwinds to free
    // them); what is checked is that nothing freed is used.
    __lsan_disable();
#endif
    vmoduleSetCleanupAtExit(1);  // as a program does: the exit runs the driver's shut-down
    if (c.from == From::IMAGE) vdrawUseImageDevice(image(4, 4, 32), 0);
    else vdrawSetDevice(0, &otherTarget, nullptr, &vdrawDefaultOps, &kOther);
    switch (c.failure) {
      case Failure::MASK_DEPTH:  // Arg: a mask target must be 1 bit deep
        vdrawUseImageDevice(image(4, 4, 8), vdrawTargetMASK);
        break;
      case Failure::NO_DC:  // every try of the platform's memory DC fails
        platformTestFailNext("CreateCompatibleDC", 100, ERROR_NOT_ENOUGH_MEMORY);
        vdrawUseImageDevice(image(4, 4, 32), 0);
        break;
      case Failure::OTHER_DRIVER:
        refuses = true;
        vdrawSetDevice(0, &otherTarget, nullptr, &vdrawDefaultOps, &kOther);
        break;
    }
  }
};

TEST_F(FatalOpenDeathTest, AnUncaughtRaiseWhileATargetOpensExitsWithTheFatalMessageAndStatus1) {
  const char *kMask = "a mask target must be an image of depth 1", *kNoDc = "No Windows resources [(]COMPAT_DC[)]";
  const Case cases[] = {
      {"image to a refused mask (device reused)", From::IMAGE, Failure::MASK_DEPTH, kMask},
      {"image to an image without a DC (device reused)", From::IMAGE, Failure::NO_DC, kNoDc},
      {"image to another driver's refused target", From::IMAGE, Failure::OTHER_DRIVER, "this target cannot open"},
      {"another driver to a refused mask", From::OTHER_DRIVER, Failure::MASK_DEPTH, kMask},
      {"another driver to an image without a DC", From::OTHER_DRIVER, Failure::NO_DC, kNoDc},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fatal report is the last thing written but for the exit's note
    // that the user file stays as it was (the test's parent holds its
    // lock): a sanitizer's report of a freed device used by the exit would
    // follow it.
    std::string report = std::string("An error has occurred[.]  The following chain of information is available:\n"
                                     ".*\tmessage: ") + c.message +
                         "\n(\terrno: [^\n]*\n)?(the user file [^\n]* could not be written [^\n]*\n)?$";
    EXPECT_EXIT(
        {
          openFailing(c);
          vmainExit(0);  // not reached
        },
        ::testing::ExitedWithCode(1), report);
  }
}

}  // namespace
}  // namespace drivertest
