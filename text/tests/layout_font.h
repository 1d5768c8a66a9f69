// A font layer whose metrics the layout tests set: the family "Layout"
// (face "medium") at 12 and 24 points, measured through a table of
// advances, glyph boxes, ascent, descent and a font box that a test
// changes. Values are given at 12 points; a font of another size scales
// them by its size / 12 (so "size:24" doubles every metric). Every metric
// call is counted, so a test can see that a layout measured nothing.
//
// Defaults: every character 10 pixels wide but the blank (6 pixels),
// ascent 10, descent 3, each glyph's box the advance by ascent + descent
// from the descent below the baseline, the font's box the widest advance
// by the same height: nothing reaches above the ascent or below the
// descent until a test says so.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/vname.h"
#include "window/font/vfont.h"

namespace layoutfont {

struct Metrics {
  vfixed advance[256];
  vrectFixed glyph[256];  // a height of 0: the default box
  vfixed ascent;
  vfixed descent;
  vrectFixed box;  // a height of 0: the default box
  int calls;       // metric calls of any kind
};

// The values as the metric functions read them.
inline Metrics &values() {
  static Metrics m;
  return m;
}

// The values for a test to change: whatever it changes, the font layer is
// told that metrics changed, so nothing measured before is used again.
inline Metrics &metrics() {
  vfontMetricsChanged();
  return values();
}

inline vfixed px(int v) { return vfixedFromInt(v); }

inline void reset() {
  Metrics &m = metrics();
  for (int c = 0; c < 256; ++c) {
    m.advance[c] = px(c == ' ' ? 6 : 10);
    m.glyph[c] = vrectFixed{0, 0, 0, 0};
  }
  m.ascent = px(10);
  m.descent = px(3);
  m.box = vrectFixed{0, 0, 0, 0};
  m.calls = 0;
}

// The value at the font's size.
inline vfixed scaled(const vfont *font, vfixed v) {
  double d = std::fabs(static_cast<double>(font ? font->matrix->d : 12));
  int em = d < 1 ? 1 : static_cast<int>(d + 0.5);
  return static_cast<vfixed>(static_cast<int64_t>(v) * em / 12);
}

inline vrectFixed glyphBox(unsigned char c) {
  const Metrics &m = values();
  if (m.glyph[c].height) return m.glyph[c];
  return vrectFixed{0, -m.descent, m.advance[c], m.ascent + m.descent};
}

inline vrectFixed scaledBox(const vfont *font, vrectFixed r) {
  return vrectFixed{scaled(font, r.x), scaled(font, r.y), scaled(font, r.width), scaled(font, r.height)};
}

inline vfixed widest() {
  vfixed w = 0;
  for (vfixed a : values().advance) w = a > w ? a : w;
  return w;
}

inline const vfontMetricTable table = {
    nullptr,
    [](vfont *font, vfixed *x, vfixed *y) { ++values().calls, *x = scaled(font, widest()), *y = 0; },
    [](vfont *font, vrectFixed *rect) {
      Metrics &m = values();
      ++m.calls;
      *rect = scaledBox(font, m.box.height ? m.box : vrectFixed{0, -m.descent, widest(), m.ascent + m.descent});
    },
    [](vfont *font) { return ++values().calls, scaled(font, values().ascent); },
    [](vfont *font) { return ++values().calls, scaled(font, values().descent); },
    [](vfont *font, const char *characters, size_t length, vfixed *x, vfixed *y) {
      ++values().calls;
      int64_t sum = 0;
      for (size_t i = 0; i < length; ++i) sum += values().advance[static_cast<unsigned char>(characters[i])];
      *x = scaled(font, static_cast<vfixed>(sum)), *y = 0;
    },
    [](vfont *font, const char *characters, size_t length, vrectFixed *rect) {
      ++values().calls;
      // One character's box (the layout asks for no more).
      *rect = length ? scaledBox(font, glyphBox(static_cast<unsigned char>(characters[0]))) : vrectFixed{0, 0, 0, 0};
    },
};

inline void registrar() {
  vfontFamily *family = vfontRegisterFamily(vnameInternLiteral("Layout"), vnameInternLiteral("misc"),
                                            vnameInternLiteral("latin1"), 0, -1);
  vfontFace *face = vfontRegisterFace(family, vnameInternLiteral("medium"), -1);
  vfontRegisterPointSize(face, 12);
  vfontRegisterPointSize(face, 24);
}

inline void install() {
  reset();
  vfontSetRegistrar(registrar);
  vfontSetMetrics(&table);
}

}  // namespace layoutfont
