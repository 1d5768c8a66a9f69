// What the native font tests share: a fixture that starts the native font
// driver on the display at a chosen resolution, and small lookups into the
// registry it fills.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/gdi/gdi_testing.h"
#include "platform/tests/support/build_paths.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vscribe.h"
#include "window/font/vfont.h"
#include "window/gdi/vfontmsw.h"

namespace fonttest {

class Test : public testing::Test {
 protected:
  // Sizes in font specs read through the number formats of the
  // toolkit's resource file.
  void SetUp() override { ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1); }
  // Starts the driver at the resolution (before anything made a DC).
  static void start(int dpi = 96) {
    ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_TRUE_COLOR, dpi));
    _vfontMSWStartup();
  }
  static vfont *find(const char *spec) { return vfontFind(vscribeLiteral(spec)); }
  // The registered family of that name, or null.
  static vfontFamily *family(const char *name) {
    int count = vfontSortFamilies();
    for (int i = 0; i < count; ++i)
      if (std::string(vfontGetFamilies()[i]->name) == name) return vfontGetFamilies()[i];
    return nullptr;
  }
  static std::set<std::string> faceNames(const char *familyName) {
    std::set<std::string> names;
    vfontFamily *f = family(familyName);
    if (!f) return names;
    for (int i = 0, n = vfontSortFaces(f); i < n; ++i) names.insert(f->faces[i]->name);
    return names;
  }
  static vfontFace *face(const char *familyName, const char *faceName) {
    vfontFamily *f = family(familyName);
    for (int i = 0, n = f ? vfontSortFaces(f) : 0; i < n; ++i)
      if (std::string(f->faces[i]->name) == faceName) return f->faces[i];
    return nullptr;
  }
  static const vfontMSWFace *native(const vfontFace *face) {
    return reinterpret_cast<const vfontMSWFace *>(face->driverWords[_vfontMSWDriverIndex()]);
  }
  static LOGFONTA logOf(vfont *font) {
    LOGFONTA log{};
    EXPECT_TRUE(_vfontGetMSWLogFont(font, &log));
    return log;
  }
};

}  // namespace fonttest
