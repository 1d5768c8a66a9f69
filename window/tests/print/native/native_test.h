// What the native printing tests share: the print fixture with the virtual
// printers writing into the test's folder, native jobs the fixture ends and
// destroys, and a native job class whose pages are drawn by no driver (the
// document and page calls of the printer all happen, nothing draws).
#pragma once

#include <cstdlib>

#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/commdlg_testing.h"
#include "platform/gdi/printer_testing.h"
#include "window/print/vprintsys.h"
#include "window/tests/print/print_test.h"

namespace printtest {

inline vclass *undrawnNativeClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vprintsysNativeGetClass, 0, 0, "printtestUndrawnNative",
                         vclassSlot(vprintSLOT_TARGET_FLAGS, 0), vclassSlot(vprintSLOT_DRIVER, &vdrawNullDriver));
}

// The same class for window printing, where the drawing engine's defaults
// are set on the page: built here so that "printclass" can name it.

inline PRINTDLGA *setupOf(vprint *job) { return static_cast<PRINTDLGA *>(job->setup); }

class NativeTest : public PrintTest {
 protected:
  void SetUp() override {
    ::setenv("NEMBRA_PRINT_DIR", ".", 1);
    PrintTest::SetUp();
  }
};

}  // namespace printtest
