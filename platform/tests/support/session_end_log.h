// For tests that end the desktop session in a death test: a window's part
// of the session's end written to the standard error, as "title:query " for
// WM_QUERYENDSESSION (answered with `agree`) and "title:end(wParam) " for
// WM_ENDSESSION, so the expected output reads the order of the messages.
#pragma once

#include <cstdio>

#include "platform/window.h"

// True (with *result set) for the two messages of the session's end.
inline bool logSessionEnd(HWND window, UINT message, WPARAM wParam, LRESULT *result, bool agree = true) {
  if (message != WM_QUERYENDSESSION && message != WM_ENDSESSION) return false;
  char title[32];
  GetWindowTextA(window, title, sizeof title);
  if (message == WM_QUERYENDSESSION) std::fprintf(stderr, "%s:query ", title);
  else std::fprintf(stderr, "%s:end(%d) ", title, static_cast<int>(wParam));
  *result = message == WM_QUERYENDSESSION ? agree : 0;
  return true;
}
