// The test font: the family "System" (face "medium", foundry "misc",
// encoding "latin1") at 12 points, with the metrics of the platform's
// built-in raster family "System", so text placed by its metrics and text
// drawn by the platform agree to the pixel without any font file.
//
// A font of size d (the vertical scale of its matrix) measures as the
// platform's CreateFontA with height -round(|d|) (an em of that many pixels)
// and face "System" realises it: at 12 points (the size of every find
// without a size, so also the engine's initial font) the raster cell of 13
// pixels, ascent 10, descent 3, whole-pixel advances. Every metric is an
// integer shifted into 16.16, so sums of advances are exact. String bounds
// are the advance by the cell (x 0, y minus the descent), the font bounds
// the widest advance by the cell: a raster font knows no ink rectangle of
// its own.
//
// testfont::install() sets the registrar and the metric table; the family is
// registered (for no driver) on the first find, and is then the only one,
// so every description finds it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/gdi/gdi.h"
#include "runtime/vname.h"
#include "window/font/vfont.h"

namespace testfont {

inline constexpr double kPoints = 12;
inline constexpr const char *kFamily = "System";
inline constexpr const char *kFace = "medium";

// What the platform answers for one em height.
struct Realised {
  int em;  // 0: not filled
  TEXTMETRICA text;
  int advances[256];
};

// The realisation of a font, asked of the platform once per em height and
// kept (the last few heights asked).
inline const Realised &realised(const vfont *font) {
  static Realised kept[4];
  static unsigned next;
  double d = std::abs(static_cast<double>(font->matrix->d));
  int em = d < 1 ? 1 : d > 32767 ? 32767 : static_cast<int>(d + 0.5);
  for (const Realised &r : kept)
    if (r.em == em) return r;
  Realised &r = kept[next++ % 4];
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT native = CreateFontA(-em, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, kFamily);
  HGDIOBJ previous = SelectObject(dc, native);
  bool measured = GetTextMetricsA(dc, &r.text) && GetCharWidthA(dc, 0, 255, r.advances);
  SelectObject(dc, previous);
  DeleteObject(native);
  DeleteDC(dc);
  if (!measured) std::abort();  // the built-in family needs no file: this cannot fail
  r.em = em;
  return r;
}

inline vfixed pixels(long v) { return vfixedFromInt(static_cast<int>(v)); }

inline long advanceOf(const Realised &r, const char *characters, size_t length) {
  long sum = 0;
  for (size_t i = 0; i < length; ++i) sum += r.advances[static_cast<unsigned char>(characters[i])];
  return sum;
}

inline const vfontMetricTable metrics = {
    nullptr,
    [](vfont *font, vfixed *x, vfixed *y) { *x = pixels(realised(font).text.tmMaxCharWidth), *y = 0; },
    [](vfont *font, vrectFixed *rect) {
      const TEXTMETRICA &t = realised(font).text;
      *rect = vrectFixed{0, -pixels(t.tmDescent), pixels(t.tmMaxCharWidth), pixels(t.tmHeight)};
    },
    [](vfont *font) { return pixels(realised(font).text.tmAscent); },
    [](vfont *font) { return pixels(realised(font).text.tmDescent); },
    [](vfont *font, const char *characters, size_t length, vfixed *x, vfixed *y) {
      *x = pixels(advanceOf(realised(font), characters, length)), *y = 0;
    },
    [](vfont *font, const char *characters, size_t length, vrectFixed *rect) {
      const Realised &r = realised(font);
      *rect = vrectFixed{0, -pixels(r.text.tmDescent), pixels(advanceOf(r, characters, length)),
                         pixels(r.text.tmHeight)};
    },
};

inline void registrar() {
  vfontFamily *family = vfontRegisterFamily(vnameInternLiteral(kFamily), vnameInternLiteral("misc"),
                                            vnameInternLiteral("latin1"), 0, -1);
  vfontRegisterPointSize(vfontRegisterFace(family, vnameInternLiteral(kFace), -1), kPoints);
}

inline void install() {
  vfontSetRegistrar(registrar);
  vfontSetMetrics(&metrics);
}

}  // namespace testfont
