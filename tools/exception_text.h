// The tools' one-line description of the exception being handled.
#pragma once

#include <string>

#include "runtime/vex.h"

namespace tooltext {

// The current exception as "message (class path)".
inline std::string describeException() {
  vexException *exception = vexGetCurrentException();
  if (!exception) return "unknown error";
  char path[256];
  vexClassPath(exception->exClass, path, sizeof path);
  std::string text = exception->message && *exception->message ? exception->message : "error";
  return text + " (" + path + ")";
}

}  // namespace tooltext
