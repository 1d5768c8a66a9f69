// What the PostScript fuzz targets share: a PostScript job class whose
// bytes are kept in memory, and the toolkit's number formats.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/tests/support/build_paths.h"
#include "runtime/vclass.h"
#include "window/print/vprint.h"
#include "window/print/vprint_int.h"

namespace fuzzprint {

inline std::string &written() {
  static std::string text;
  return text;
}

// A job of a class below vprintPS (or the colour class) that appends what
// it writes to written().
inline vprint *captureJob(bool colour) {
  static vclass *grey = nullptr, *col = nullptr;
  static vprint *jobs[2];
  ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);
  auto write = [](vprint *, const void *bytes, long count, long size) {
    written().append(static_cast<const char *>(bytes), static_cast<size_t>(count * size));
  };
  vclass *cls = colour ? vclassBuildOnce(&col, vprintPSGetColorClass, 0, 0, "fuzzCaptureColour",
                                         vclassSlot(vprintSLOT_WRITE_RAW, write))
                       : vclassBuildOnce(&grey, vprintPSGetClass, 0, 0, "fuzzCapture",
                                         vclassSlot(vprintSLOT_WRITE_RAW, write));
  vprint *&job = jobs[colour ? 1 : 0];
  if (!job) job = vprintCreate(cls);
  return job;
}

}  // namespace fuzzprint
