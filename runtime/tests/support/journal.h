// A journal that event-loop tests write what happened into, in order, so a
// whole run can be compared with one expected line.
#pragma once

#include <string>

#include "platform/window.h"

inline std::string &journal() {
  static std::string *text = new std::string;  // never destroyed: exit callbacks may still note
  return *text;
}

inline void note(const std::string &what) {
  if (!journal().empty()) journal() += ' ';
  journal() += what;
}

// The platform clock in milliseconds (the virtual clock in tests).
inline long nowMs() { return (long)GetTickCount64(); }
