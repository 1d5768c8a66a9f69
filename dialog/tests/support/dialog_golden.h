// Window goldens for the dialog tests whose sub-folder keeps a golden
// folder: the screen under a window (frame included) written with
// platformTestWriteWindowPng and compared exactly with the golden picture
// of that name (tools/update-golden.sh rewrites it on purpose).
#pragma once

#include <string>

#include "platform/tests/gdi/golden.h"
#include "platform/windows/windows_testing.h"
#include "window/app/vwindow.h"
#include "window/tests/native/native_test.h"

namespace dialogtest {

inline void expectWindowGolden(const char *name, vwindow *window) {
  std::string actualPath = std::string(name) + ".actual.png";  // in the test's scratch folder
  ASSERT_TRUE(platformTestWriteWindowPng(nativetest::hwndOf(window), actualPath.c_str()));
  expectGoldenFile(name, actualPath);
}

}  // namespace dialogtest
