// What the help document and document set fuzz targets share: the
// application started with the test font, the native image driver and the
// text module, the rule that a reader may refuse anything but must never
// run out of memory over it, and the count of strings alive.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/app_fuzz.h"
#include "fuzz/pixmap_fuzz.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vex.h"
#include "runtime/vfspath.h"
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

// Writes the input to a file of this process's own
// ("/tmp/nembra-fuzz-<name>-<pid>.vhd"), hands its path to `use` and
// removes the file; nothing happens when it cannot be written.
template <class Use>
void withInputFile(const char *name, const uint8_t *data, size_t size, Use use) {
  static std::string path;
  if (path.empty()) path = std::string("/tmp/nembra-fuzz-") + name + "-" + std::to_string(getpid()) + ".vhd";
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  {
    vfsPathGuard file(vfsPathCreateFromHost(path.c_str()));
    use(file.get());
  }
  std::remove(path.c_str());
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

// The platform objects alive (windows, menus, accelerator tables, timers,
// and with `graphics` the graphics objects), to compare before and after:
// the handle table is shared and bounded, so an object a pass leaves behind
// would, run after run, leave a long-running program unable to make any.
// Graphics objects are compared only over the same input run twice: the
// fonts and brushes made for a size or colour first met are kept.
inline std::vector<int> platformObjects(bool graphics = true) {
  return {graphics ? platformTestGdiObjectCount() : 0, platformTestWindowCount(), platformTestMenuCount(),
          platformTestAcceleratorTableCount(), platformTestTimerCount()};
}

}  // namespace fuzzhelp
