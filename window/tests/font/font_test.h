// A small font platform for the registry's tests: one driver, three
// families with five faces, and metrics that follow exactly from a font's
// vertical scale d: ascent 3/4 d, descent 1/4 d, each character (c % 4 + 2)
// / 8 d wide (5 / 8 d in the fixed-pitch family).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/tests/support/build_paths.h"
#include "window/font/vfont.h"
#include "window/font/vfont_int.h"
#include "window/tests/support/window_test.h"

namespace fonttest {

using wintest::N;

inline int registrarCalls = 0;
inline int testDriver = -1;

inline vfixed scaled(const vfont *font, int eighths) {
  return static_cast<vfixed>(static_cast<double>(font->matrix->d) * eighths * 8192);
}
inline int characterEighths(const vfont *font, unsigned char c) {
  return (font->face->family->flags & vfontFamilyFIXED_PITCH) ? 5 : c % 4 + 2;
}

inline const vfontMetricTable testMetrics = {
    nullptr,
    [](vfont *font, vfixed *x, vfixed *y) { *x = scaled(font, 5), *y = 0; },
    [](vfont *font, vrectFixed *rect) { *rect = vrectFixed{0, -scaled(font, 2), scaled(font, 5), scaled(font, 8)}; },
    [](vfont *font) { return scaled(font, 6); },
    [](vfont *font) { return scaled(font, 2); },
    [](vfont *font, const char *characters, size_t length, vfixed *x, vfixed *y) {
      int eighths = 0;
      for (size_t i = 0; i < length; ++i) eighths += characterEighths(font, static_cast<unsigned char>(characters[i]));
      *x = scaled(font, eighths), *y = 0;
    },
    [](vfont *font, const char *characters, size_t length, vrectFixed *rect) {
      int eighths = 0;
      for (size_t i = 0; i < length; ++i) eighths += characterEighths(font, static_cast<unsigned char>(characters[i]));
      *rect = vrectFixed{0, -scaled(font, 2), scaled(font, eighths), scaled(font, 8)};
    },
};

// Times: "medium roman", "bold roman", "medium italic" at 10, 12, 14;
// Helvetica: "medium" at 12; Courier (fixed pitch): "medium" at 10 and 12.
// Every size is registered for the test driver.
inline void testRegistrar() {
  ++registrarCalls;
  const vname *misc = N("misc"), *latin1 = N("latin1");
  vfontFamily *times = vfontRegisterFamily(N("Times"), misc, latin1, 0, testDriver);
  vfontFamily *helvetica = vfontRegisterFamily(N("Helvetica"), misc, latin1, 0, testDriver);
  vfontFamily *courier = vfontRegisterFamily(N("Courier"), misc, latin1, 1, testDriver);
  auto sizes = [](vfontFace *face, std::initializer_list<float> points) {
    for (float p : points) {
      vmatrix m{p, 0, 0, p, 0, 0};
      vfontRegisterSize(face, &m, testDriver);
    }
  };
  for (const char *name : {"medium roman", "bold roman", "medium italic"})
    sizes(vfontRegisterFace(times, N(name), testDriver), {10, 12, 14});
  sizes(vfontRegisterFace(helvetica, N("medium"), testDriver), {12});
  sizes(vfontRegisterFace(courier, N("medium"), testDriver), {10, 12});
  // Its names are looked up as it is parsed: after the fonts are registered.
  vfontSetDefaultSpec(vscribeLiteral("family:Helvetica-face:medium-~face:bold-~face:italic"));
}

// What the platform's start-up does: a driver, the registrar and the
// metrics. Fonts (and the default specification) are registered on the first
// find.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1);  // number formats for sizes
    registrarCalls = 0;
    testDriver = vfontRegisterDriver();
    vfontSetRegistrar(testRegistrar);
    vfontSetMetrics(&testMetrics);
  }
  vfont *find(const char *spec) { return vfontFind(vscribeString(spec)); }
  // "Family/face name/size" of a font, for messages and comparisons.
  static std::string describe(const vfont *font) {
    if (!font) return "none";
    const vmatrix &m = *font->matrix;
    std::string size = (font->flags & vfontPOINT_SIZE) ? std::to_string(static_cast<int>(m.d))
                                                       : "[" + std::to_string(m.a) + " " + std::to_string(m.d) + "]";
    return std::string(font->face->family->name) + "/" + font->face->name + "/" + size;
  }
};

}  // namespace fonttest
