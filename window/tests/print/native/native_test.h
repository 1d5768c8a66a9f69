// What the native printing tests share: the print fixture with the virtual
// printers writing into the test's folder, and native jobs the fixture ends
// and destroys.
#pragma once

#include <cstdlib>

#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/commdlg_testing.h"
#include "platform/gdi/printer_testing.h"
#include "window/print/vprintsys.h"
#include "window/tests/print/print_test.h"

namespace printtest {

inline PRINTDLGA *setupOf(vprint *job) { return static_cast<PRINTDLGA *>(job->setup); }

class NativeTest : public PrintTest {
 protected:
  void SetUp() override {
    ::setenv("NEMBRA_PRINT_DIR", ".", 1);
    PrintTest::SetUp();
  }
};

}  // namespace printtest
