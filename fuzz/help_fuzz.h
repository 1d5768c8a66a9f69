// What the help document and document set fuzz targets share: the
// application started with the test font, the native image driver and the
// text module, the rule that a reader may refuse anything but must never
// run out of memory over it, and the count of strings alive.
#pragma once

#include <cstddef>

#include "fuzz/app_fuzz.h"
#include "fuzz/pixmap_fuzz.h"
#include "runtime/vex.h"
#include "runtime/vstr.h"
#include "runtime/vstr_testing.h"
#include "text/vtext.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/tests/support/test_font.h"

namespace fuzzhelp {

// Starts the application named `name` (a literal) once.
inline void start(const char *name) {
  testfont::install();
  fuzzapp::start(name);
  vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  vtextInitModule();
}

// Runs `body`; true when it raised, which may be anything but Memory.
template <class Body>
bool refused(Body body) {
  bool raised = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    fuzzpixmap::check(!vexFindException(&vexMemoryClass));
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  return raised;
}

// Strings alive in every pool, to compare before and after.
inline size_t strings() {
  size_t total = 0;
  for (int i = 0; i < vstrPOOL_COUNT; i++) total += vstrCountInPool(i);
  return total;
}

}  // namespace fuzzhelp
