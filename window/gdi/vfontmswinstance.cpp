// Native font instances (an HFONT at a whole pixel height with its metrics
// and character tables, made on first use) and the driver's metric table,
// answered from those tables.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/vmem.h"
#include "runtime/vscribe.h"
#include "window/gdi/vfontmsw.h"
#include "window/gdi/vfontmsw_int.h"
#include "window/gdi/vwindowgdi.h"

using namespace vfontmsw;

namespace {

bool registeredFor(const vfont *font, int driver) { return (font->driverMask >> driver) & 1; }

const vfontMSWFace *faceData(const vfontFace *face, int driver) {
  return reinterpret_cast<const vfontMSWFace *>(face->driverWords[driver]);
}

// The font of this driver that measures `font`: itself when registered for
// the driver and within the cap, else its face (or a face of this driver)
// at a whole size, the cap's size at most.
vfont *nativeFontFor(vfont *font, int d) {
  vfont *target = font;
  double size = font->matrix->d;
  if (!registeredFor(font, d)) {
    if (!faceData(font->face, d)) target = vfontDerive(font, vscribeString(state().deviceSpec));
    const vmatrix *m = target->matrix;
    if (target->flags & vfontPOINT_SIZE) {
      // The nearest whole size: a size made by a matrix (a font in points
      // on a device of d dots per inch) may fall a hair short of it.
      size = std::floor(m->d + 0.5);
    } else {
      // The longer of the lengths the matrix gives the two axes, rounded
      // up (a hair over a whole size is that size). Not the box a unit
      // square spans: turned, that is up to 1.41 times as large, and text
      // drawn through an instance that large shrinks by as much where the
      // face cannot grow (a raster face keeps its glyphs).
      size = std::ceil(std::max(std::hypot(m->a, m->b), std::hypot(m->c, m->d)) - 1e-6);
    }
  }
  // A hostile size costs no more than the cap; below a point nothing is
  // made smaller than one, so a scaled instance never divides by zero.
  int cap = capPoints();
  double clamped = std::clamp(size, 1.0, static_cast<double>(cap));
  if (target == font && registeredFor(font, d) && clamped == size && std::floor(size) == size) return font;
  vmatrix matrix = sizeMatrix(std::floor(clamped));
  return vfontRegisterSize(target->face, &matrix, d);
}

int16_t narrow(long v) { return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX)); }

int16_t *newTable(int count) {
  reserveCreated();
  auto *table = static_cast<int16_t *>(vmemAlloc(sizeof(int16_t) * static_cast<size_t>(count)));
  addCreated(nullptr, table);
  return table;
}

// Makes the HFONT of a font of this driver and measures it.
vfontMSWInstance *createInstance(vfont *font, int d) {
  State &s = state();
  const vfontMSWFace *face = faceData(font->face, d);
  int points = static_cast<int>(std::floor(font->matrix->d + 0.5));
  int height = _vfontMSWPixelHeight(face, points);
  const LOGFONTA &log = face->log;
  HFONT native;
  if (std::strncmp(log.lfFaceName, "system_font", LF_FACESIZE) == 0 && points == s.systemPoints) {
    native = s.systemFont;
  } else {
    const char *name = std::strncmp(log.lfFaceName, "system_font", LF_FACESIZE) == 0 ? "Arial" : log.lfFaceName;
    char faceName[LF_FACESIZE + 1] = {};
    std::strncpy(faceName, name, LF_FACESIZE);
    reserveCreated();
    native = vwindowMSWCreate("FONT", [&] {
      return CreateFontA(height, 0, log.lfEscapement, log.lfOrientation, log.lfWeight, log.lfItalic,
                         log.lfUnderline, log.lfStrikeOut, log.lfCharSet, log.lfOutPrecision, log.lfClipPrecision,
                         log.lfQuality, log.lfPitchAndFamily, faceName);
    });
    addCreated(native, nullptr);
  }
  auto *instance = static_cast<vfontMSWInstance *>(vpoolAlloc(s.instances));
  *instance = vfontMSWInstance{native, {}, nullptr, nullptr, nullptr, font};
  FontDC dc(native);
  TEXTMETRICA &metrics = instance->metrics;
  GetTextMetricsA(dc.dc(), &metrics);
  int first = metrics.tmFirstChar, count = metrics.tmLastChar >= first ? metrics.tmLastChar - first + 1 : 0;
  if (count > 0 && (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH)) {
    instance->widths = newTable(count);
    for (int i = 0; i < count; ++i) {
      char c = static_cast<char>(first + i);
      SIZE extent{};
      GetTextExtentPointA(dc.dc(), &c, 1, &extent);
      instance->widths[i] = narrow(extent.cx - metrics.tmOverhang);
    }
  }
  if (count > 0 && face->scalable && metrics.tmMaxCharWidth != metrics.tmAveCharWidth) {
    ABC abc[256];
    if (GetCharABCWidthsA(dc.dc(), static_cast<UINT>(first), static_cast<UINT>(first + count - 1), abc)) {
      instance->abcA = newTable(count);
      instance->abcAB = newTable(count);
      for (int i = 0; i < count; ++i) {
        instance->abcA[i] = narrow(abc[i].abcA);
        instance->abcAB[i] = narrow(static_cast<long>(abc[i].abcA) + static_cast<long>(abc[i].abcB));
      }
    }
  }
  vfontSetDriverFont(font, d, reinterpret_cast<vword>(instance));
  return instance;
}

// ---- metrics ------------------------------------------------------------------------------------

// A pixel value in 16.16, saturating.
vfixed pixels(double v) { return vfixedFromDouble(v); }

// Pixel distances of the instance as the asked font's: unchanged when the
// instance is its own, else divided by the instance's scale and
// transformed by the font's matrix.
void distance(vfont *font, const vfont *owner, double x, double y, vfixed *outX, vfixed *outY) {
  if (owner != font) {
    vmatrixTransformDistance(font->matrix, x / owner->matrix->a, y / owner->matrix->d, &x, &y);
  }
  *outX = pixels(x), *outY = pixels(y);
}

void rectangle(vfont *font, const vfont *owner, double x, double y, double width, double height, vrectFixed *out) {
  if (owner != font) {
    double sx = owner->matrix->a, sy = owner->matrix->d;
    vrectFloat in{static_cast<float>(x / sx), static_cast<float>(y / sy), static_cast<float>(width / sx),
                  static_cast<float>(height / sy)};
    vrectFloat transformed;
    vmatrixTransformRect(font->matrix, &in, &transformed);
    x = transformed.x, y = transformed.y, width = transformed.width, height = transformed.height;
  }
  *out = vrectFixed{pixels(x), pixels(y), pixels(width), pixels(height)};
}

struct Measured {
  vfontMSWInstance *instance;
  vfont *owner;
};

Measured measured(vfont *font) {
  Measured m{};
  m.instance = _vfontMSWInstance(font, &m.owner);
  return m;
}

// The table index of a character: its own inside tmFirstChar..tmLastChar,
// else the default character's; -1 when that is outside too.
int indexOf(const TEXTMETRICA &metrics, unsigned char c) {
  if (c >= metrics.tmFirstChar && c <= metrics.tmLastChar) return c - metrics.tmFirstChar;
  unsigned char fallback = metrics.tmDefaultChar;
  if (fallback >= metrics.tmFirstChar && fallback <= metrics.tmLastChar) return fallback - metrics.tmFirstChar;
  return -1;
}

long advanceOf(const vfontMSWInstance *instance, unsigned char c) {
  if (!instance->widths) return instance->metrics.tmAveCharWidth;
  int i = indexOf(instance->metrics, c);
  return i < 0 ? 0 : instance->widths[i];
}

double stringWidth(const vfontMSWInstance *instance, const char *characters, size_t length) {
  if (!instance->widths) return static_cast<double>(length) * instance->metrics.tmAveCharWidth;
  double sum = 0;
  for (size_t i = 0; i < length; ++i) sum += advanceOf(instance, static_cast<unsigned char>(characters[i]));
  return sum;
}

void maxAdvance(vfont *font, vfixed *x, vfixed *y) {
  Measured m = measured(font);
  distance(font, m.owner, m.instance->metrics.tmMaxCharWidth, 0, x, y);
}

void fontBounds(vfont *font, vrectFixed *rect) {
  Measured m = measured(font);
  const TEXTMETRICA &t = m.instance->metrics;
  rectangle(font, m.owner, 0, -t.tmDescent, t.tmMaxCharWidth, t.tmHeight, rect);
}

vfixed ascent(vfont *font) {
  Measured m = measured(font);
  vfixed x, y;
  distance(font, m.owner, 0, m.instance->metrics.tmAscent, &x, &y);
  return y;
}

vfixed descent(vfont *font) {
  Measured m = measured(font);
  vfixed x, y;
  distance(font, m.owner, 0, m.instance->metrics.tmDescent, &x, &y);
  return y;
}

void stringAdvance(vfont *font, const char *characters, size_t length, vfixed *x, vfixed *y) {
  Measured m = measured(font);
  distance(font, m.owner, stringWidth(m.instance, characters, length), 0, x, y);
}

void stringBounds(vfont *font, const char *characters, size_t length, vrectFixed *rect) {
  Measured m = measured(font);
  const vfontMSWInstance *instance = m.instance;
  const TEXTMETRICA &t = instance->metrics;
  double left = 0, right;
  if (instance->abcA) {
    if (length == 0) {
      *rect = vrectFixed{0, 0, 0, 0};
      return;
    }
    double pen = 0;
    left = INFINITY, right = -INFINITY;
    for (size_t k = 0; k < length; ++k) {
      auto c = static_cast<unsigned char>(characters[k]);
      int i = indexOf(t, c);
      double a = i < 0 ? 0 : instance->abcA[i], ab = i < 0 ? 0 : instance->abcAB[i];
      left = std::min(left, pen + a);
      right = std::max(right, pen + ab);
      pen += advanceOf(instance, c);
    }
  } else {
    right = stringWidth(instance, characters, length);
  }
  rectangle(font, m.owner, left, -t.tmDescent, right + t.tmOverhang - left, t.tmDescent + t.tmAscent, rect);
}

}  // namespace

const vfontMetricTable _vfontMSWDriver = {nullptr, maxAdvance, fontBounds, ascent, descent, stringAdvance,
                                          stringBounds};

vfontMSWInstance *_vfontMSWInstance(vfont *font, vfont **instance) {
  int d = driver();
  auto *known = reinterpret_cast<vfontMSWInstance *>(font->driverWords[d]);
  if (!known) {
    vfont *native = nativeFontFor(font, d);
    known = reinterpret_cast<vfontMSWInstance *>(native->driverWords[d]);
    if (!known) known = createInstance(native, d);
    // The font measured through another's instance keeps it too.
    if (native != font) vfontSetDriverFont(font, d, reinterpret_cast<vword>(known));
  }
  if (instance) *instance = known->owner;
  return known;
}

const TEXTMETRICA *vfontGetMSWTextMetrics(vfont *font) { return &_vfontMSWInstance(font, nullptr)->metrics; }

int _vfontGetMSWLogFont(vfont *font, LOGFONTA *log) {
  return GetObjectA(_vfontMSWInstance(font, nullptr)->font, sizeof *log, log) == sizeof *log;
}
