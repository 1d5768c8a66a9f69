// Text in the native driver, through the native fonts: the font in use is
// the state's font at the current matrix, whose native instance holds the
// platform font. Text the text matrix places as that font stands (upright,
// its scale within a hair of the font's) is drawn straight with one
// TextOutA in copy mode without a clip mask; any other text is drawn as a
// monochrome mask of its glyphs, carried onto the device by the resampler
// when the matrix turns or scales it, and painted through with the brush.
#include <algorithm>
#include <cmath>

#include "runtime/vmem.h"
#include "window/driver/vdrawmsw_int.h"
#include "window/font/vfont.h"
#include "window/gdi/vfontmsw.h"
#include "window/gdi/vwindowgdi.h"

namespace vdrawmsw {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

// The font text is drawn in (see Data::fontInUse): worked out when the
// state's font has changed since, with the current matrix of that moment,
// as the engine sends a new font right before the text that uses it.
vfont *fontInUse(Data *d) {
  if (d->fontInUseFor == d->font) return d->fontInUse;
  vfont *font = d->font;
  vmatrix combined;
  vmatrixConcat(font->matrix, &vdrawCurrentState->attributes->matrix, &combined);
  combined.d = -combined.d;
  combined.tx = combined.ty = 0;
  vfont *use = vmatrixCompare(&combined, font->matrix, nullptr) == 0
                   ? font
                   : vfontRegisterSize(font->face, &combined, -1);
  d->fontInUse = use;
  d->fontInUseFor = font;
  return use;
}

// Whether the text matrix places the glyphs as the font stands: no turn,
// and its scales within a hair of the font's own (d is negative on a
// device whose rows run down).
bool plainPlacement(const vmatrixFixed *t, const vmatrix *font) {
  if (t->b != 0 || t->c != 0) return false;
  int64_t across = int64_t(t->a) - vfixedFromDouble(font->a), down = int64_t(vfixedFromDouble(font->d)) + t->d;
  return across >= -65 && across <= 65535 && down >= -65535 && down <= 65;
}

// Text may be transformed by the DC's world transform on every target.
bool worldTransformAllowed(bool printer, bool text) { return printer || text; }

// The DC carrying the transform of the matrix (device to bitmap space,
// the bitmap `height` rows high); false when it was refused, the DC left
// as it was.
bool setWorldTransform(HDC dc, const vmatrixFixed *m, int height, bool printer, bool text) {
  if (!worldTransformAllowed(printer, text) || !SetGraphicsMode(dc, GM_ADVANCED)) return false;
  vmatrix forward, inverse;
  vmatrixFixedToFloat(m, &forward);
  vmatrixInvert(&forward, &inverse);
  XFORM x{inverse.a, inverse.b, -inverse.c, -inverse.d, inverse.c * float(height) + inverse.tx,
          inverse.d * float(height) + inverse.ty};
  if (SetWorldTransform(dc, &x)) return true;
  SetGraphicsMode(dc, GM_COMPATIBLE);
  return false;
}

void dropWorldTransform(HDC dc) {
  SetGraphicsMode(dc, GM_COMPATIBLE);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
}

// A platform font selected into a DC for a scope.
class SelectedFont {
 public:
  SelectedFont(HDC dc, HFONT font) : dc_(dc), previous_(SelectObject(dc, font)) {}
  SelectedFont(const SelectedFont &) = delete;
  SelectedFont &operator=(const SelectedFont &) = delete;
  ~SelectedFont() { SelectObject(dc_, previous_ ? previous_ : GetStockObject(SYSTEM_FONT)); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// The string in white, its cell's top-left corner at (x, y), into a
// monochrome scratch cleared to black.
void drawGlyphs(Scratch &glyphs, HFONT font, int x, int y, const char *characters, int count) {
  HDC dc = glyphs.dc();
  PatBlt(dc, 0, 0, glyphs.width(), glyphs.height(), BLACKNESS);
  SelectedFont selected(dc, font);
  SetTextColor(dc, kWhite);
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, x, y, characters, count);
}

// The text in the platform font: its cell and the columns its ink can
// reach, in the font's pixels from the pen's start on the baseline (y up).
struct Glyphs {
  const char *characters;
  int count;
  HFONT font;
  long ascent, descent;  // rows of the cell above and below the baseline
  double left, right;    // a pixel more each way than the string's bounds
};

// Painted as a mask placed as the font stands: the cell's top at the
// baseline less the ascent.
void showPlainMask(Data *d, const Glyphs &g, long x, long baseline) {
  long top = baseline - g.ascent;
  vrect box = intersect(spanned(double(x) + g.left, double(top), double(x) + g.right, double(baseline) + g.descent),
                        d->clipRect);
  if (isEmpty(box)) return;
  Scratch glyphs(box.width, box.height, true);
  drawGlyphs(glyphs, g.font, int(x - box.x), int(top - box.y), g.characters, g.count);
  paintThroughMask(d, glyphs, box);
}

// A fixed value of a double, or false when it does not fit.
bool fixedOf(double v, vfixed *out) {
  double f = std::floor(v * 65536.0 + 0.5);
  if (!(f >= double(INT32_MIN) && f <= double(INT32_MAX))) return false;
  *out = vfixed(f);
  return true;
}

// Painted as a mask carried by the resampler. Font space is the platform
// font's pixels (the font in use's units), y up from the pen's start: the
// text matrix takes glyph space to the device and the font's matrix to
// font space, so a device point lies at font point F T^-1 (p - t).
void showTransformedMask(Data *d, const Glyphs &g, const vmatrixFixed *t, const vmatrix *font) {
  double ta = vfixedToDouble(t->a), tb = vfixedToDouble(t->b), tc = vfixedToDouble(t->c), td = vfixedToDouble(t->d);
  double det = ta * td - tb * tc;
  if (det == 0 || !std::isfinite(det)) return;
  // T^-1, then F.
  double ia = td / det, ib = -tb / det, ic = -tc / det, id = ta / det;
  double la = font->a * ia + font->c * ib, lb = font->b * ia + font->d * ib;
  double lc = font->a * ic + font->c * id, ld = font->b * ic + font->d * id;
  double tx = vfixedToDouble(t->tx), ty = vfixedToDouble(t->ty);
  auto toFont = [&](double x, double y, double *fx, double *fy) {
    *fx = la * (x - tx) + lc * (y - ty);
    *fy = lb * (x - tx) + ld * (y - ty);
  };
  // The part of the glyphs' cell the clip rectangle can show, a pixel more
  // each way: its bitmap is what is drawn.
  const vrect &clip = d->clipRect;
  if (isEmpty(clip)) return;
  double xs[4], ys[4];
  const double cx[4] = {double(clip.x), double(clip.x) + clip.width, double(clip.x), double(clip.x) + clip.width};
  const double cy[4] = {double(clip.y), double(clip.y), double(clip.y) + clip.height, double(clip.y) + clip.height};
  for (int i = 0; i < 4; ++i) toFont(cx[i], cy[i], &xs[i], &ys[i]);
  double x0 = std::max(std::floor(*std::min_element(xs, xs + 4)) - 1, std::floor(g.left));
  double x1 = std::min(std::ceil(*std::max_element(xs, xs + 4)) + 1, std::ceil(g.right));
  double y0 = std::max(std::floor(*std::min_element(ys, ys + 4)) - 1, double(-g.descent));
  double y1 = std::min(std::ceil(*std::max_element(ys, ys + 4)) + 1, double(g.ascent));
  if (!(x1 > x0) || !(y1 > y0)) return;
  x1 = std::min(x1, x0 + INT16_MAX), y1 = std::min(y1, y0 + INT16_MAX);
  int width = int(x1 - x0), height = int(y1 - y0);
  // Device to the bitmap's image space (origin at its bottom left).
  vmatrixFixed m{0, 0, 0, 0, 0, 0, 0};
  if (!fixedOf(la, &m.a) || !fixedOf(lb, &m.b) || !fixedOf(lc, &m.c) || !fixedOf(ld, &m.d) ||
      !fixedOf(-(la * tx + lc * ty) - x0, &m.tx) || !fixedOf(-(lb * tx + ld * ty) - y0, &m.ty))
    return;  // too small to show a pixel
  m.flags = matrixKind(&m);
  vrect source{0, 0, int16_t(width), int16_t(height)}, held = source, box;
  vfixed startX, startY;
  if (!imageRects(&m, &source, clip, &box, &startX, &startY)) return;
  // The glyphs, white on black, the cell's top at row y1 - ascent.
  Scratch glyphs(width, height, true);
  drawGlyphs(glyphs, g.font, int(-x0), int(y1 - g.ascent), g.characters, g.count);
  size_t stride = monoRowBytes(width);
  vmemGuard<uint8_t> bits(static_cast<uint8_t *>(vmemAllocZeroed(stride * size_t(height))));
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{{sizeof(BITMAPINFOHEADER), width, -height, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  glyphs.deselect();
  GetDIBits(glyphs.dc(), glyphs.bitmap(), 0, UINT(height), bits.get(), reinterpret_cast<BITMAPINFO *>(&info),
            DIB_RGB_COLORS);
  Scratch mask(box.width, box.height, true);
  transformMaskInto(&m, startX, startY, source, held, bits.get(), stride, mask);
  paintThroughMask(d, mask, box);
}

// A text matrix that turns glyph space without shearing, stretching or
// mirroring it (on a device whose rows run down: a = -d, b = c): glyphs
// `size` pixels high turned counter-clockwise by `tenths` of a degree.
struct Turn {
  double size;
  int tenths;
};

bool turnOf(const vmatrixFixed *t, Turn *turn) {
  double a = vfixedToDouble(t->a), b = vfixedToDouble(t->b), c = vfixedToDouble(t->c), d = vfixedToDouble(t->d);
  double size = std::hypot(a, b);
  if (!(size >= 1 && size <= 32767)) return false;
  double slack = size / 1024;
  if (std::fabs(a + d) > slack || std::fabs(b - c) > slack) return false;
  long tenths = std::lround(std::atan2(-b, a) * 1800 / 3.14159265358979323846);
  turn->size = size;
  turn->tenths = int((tenths % 3600 + 3600) % 3600);
  return true;
}

// Turned text in a TrueType face: drawn by the platform from the glyphs'
// outlines turned (a font of the upright size with the turn as its
// escapement), never by turning a bitmap of upright glyphs pixel by pixel.
// Straight onto the device when `direct`, else as a mask of the turned
// glyphs. False, nothing drawn, when the face has no outlines.
bool showTurned(Data *d, vfont *font, const Turn &turn, const char *characters, int count, const vmatrixFixed *t,
                bool direct) {
  vmatrix upright{float(turn.size), 0, 0, float(turn.size), 0, 0};
  vfont *owner = nullptr;
  const vfontMSWInstance *native = _vfontMSWInstance(vfontRegisterSize(font->face, &upright, -1), &owner);
  const TEXTMETRICA &metrics = native->metrics;
  if (!(metrics.tmPitchAndFamily & TMPF_TRUETYPE)) return false;
  LOGFONTA log{};
  if (!GetObjectA(native->font, sizeof log, &log)) return false;
  log.lfEscapement = log.lfOrientation = turn.tenths;
  Owned<HFONT> turned(vwindowMSWCreate("FONT", [&log] { return CreateFontIndirectA(&log); }));
  // The baseline runs along (cos, -sin) from the text matrix's origin, the
  // cell's top-left corner lies the ascent up across it.
  double angle = turn.tenths * 3.14159265358979323846 / 1800, cosine = std::cos(angle), sine = std::sin(angle);
  double ox = vfixedToDouble(t->tx), oy = vfixedToDouble(t->ty);
  long cornerX = std::lround(ox - double(metrics.tmAscent) * sine);
  long cornerY = std::lround(oy - double(metrics.tmAscent) * cosine);
  if (direct) {
    if (d->stateBits & vdrawMSWStateTEXT_COLOUR) {
      SetTextColor(d->dc.get(), d->colour);
      d->textColour = d->colour;
      d->stateBits &= uint16_t(~vdrawMSWStateTEXT_COLOUR);
      d->selectionBits |= vdrawMSWSelectedTEXT_COLOUR;
    }
    HGDIOBJ previous = SelectObject(d->dc.get(), turned.get());
    TextOutA(d->dc.get(), int(std::clamp<long>(cornerX, INT32_MIN / 2, INT32_MAX / 2)),
             int(std::clamp<long>(cornerY, INT32_MIN / 2, INT32_MAX / 2)), characters, count);
    SelectObject(d->dc.get(), previous);
    return true;
  }
  // The device box of the cell along the string's ink, a pixel more each
  // way, within the clip.
  vrectFixed bounds;
  _vfontMSWDriver.stringBounds(owner, characters, size_t(count), &bounds);
  double a0 = std::floor(vfixedToDouble(bounds.x)) - 1,
         a1 = std::ceil(vfixedToDouble(bounds.x) + vfixedToDouble(bounds.width)) + 1;
  double b0 = -double(metrics.tmAscent) - 1, b1 = double(metrics.tmDescent) + 1;
  double xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    double a = i & 1 ? a1 : a0, b = i & 2 ? b1 : b0;
    xs[i] = ox + a * cosine + b * sine;
    ys[i] = oy - a * sine + b * cosine;
  }
  vrect box = intersect(spanned(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                                *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)),
                        d->clipRect);
  if (isEmpty(box)) return true;
  Scratch glyphs(box.width, box.height, true);
  drawGlyphs(glyphs, turned.get(), int(cornerX - box.x), int(cornerY - box.y), characters, count);
  paintThroughMask(d, glyphs, box);
  return true;
}

}  // namespace

void showText(void *data, const char *characters, int count, const vmatrixFixed *t) {
  Data *d = dataOf(data);
  if (count <= 0 || !characters || !d->font || d->rop2 == R2_NOP) return;
  Drawing drawing(d);
  vfont *font = fontInUse(d);
  vfont *owner = nullptr;
  const vfontMSWInstance *native = _vfontMSWInstance(font, &owner);
  HDC dc = d->dc.get();
  // The platform font stays selected into the target's DC for the next
  // text in it.
  if (d->selectedFont != native->font) {
    SelectObject(dc, native->font);
    d->selectedFont = native->font;
    d->selectionBits |= vdrawMSWSelectedFONT;
  }
  bool plain = plainPlacement(t, font->matrix);
  // Straight onto the device only in a colour the device shows as it is
  // (text is not dithered), in copy mode, without a clip mask.
  bool direct = d->rop2 == R2_COPYPEN && !clipMasked(d) && !(d->stateBits & vdrawMSWStateNOT_INDEX);
  Turn turn;
  if (!plain && turnOf(t, &turn) && showTurned(d, font, turn, characters, count, t, direct)) return;
  long ascent = roundFixed(_vfontMSWDriver.ascent(font));
  long x = roundFixed(t->tx), y = roundFixed(t->ty) - ascent;
  bool transformed = false;
  if (direct && !plain && (native->metrics.tmPitchAndFamily & TMPF_TRUETYPE)) {
    // Glyph space to the device as the font stands, then the text matrix.
    vmatrix f = *font->matrix, inverse, combined;
    f.tx = f.ty = 0;
    vmatrix tf;
    vmatrixFixedToFloat(t, &tf);
    vmatrixInvert(&tf, &inverse);
    vmatrixConcat(&inverse, &f, &combined);
    vmatrixFixed fixed;
    vmatrixToFixed(&combined, &fixed);
    transformed = setWorldTransform(dc, &fixed, int(ascent), false, true);
    if (transformed) x = y = 0;
  }
  if (direct && (plain || transformed)) {
    if (d->stateBits & vdrawMSWStateTEXT_COLOUR) {
      SetTextColor(dc, d->colour);
      d->textColour = d->colour;
      d->stateBits &= uint16_t(~vdrawMSWStateTEXT_COLOUR);
      d->selectionBits |= vdrawMSWSelectedTEXT_COLOUR;
    }
    TextOutA(dc, int(std::clamp<long>(x, INT32_MIN / 2, INT32_MAX / 2)), int(std::clamp<long>(y, INT32_MIN / 2, INT32_MAX / 2)),
             characters, count);
    if (transformed) dropWorldTransform(dc);
    return;
  }
  // The string's bounds in the platform font's pixels (its own instance).
  vrectFixed bounds;
  _vfontMSWDriver.stringBounds(owner, characters, size_t(count), &bounds);
  const TEXTMETRICA &metrics = native->metrics;
  Glyphs g{characters,
           count,
           native->font,
           metrics.tmAscent,
           metrics.tmDescent,
           std::floor(vfixedToDouble(bounds.x)) - 1,
           std::ceil(vfixedToDouble(bounds.x) + vfixedToDouble(bounds.width)) + 1};
  // Font space is the owner's: the platform font is made at its size.
  if (plain && owner == font) showPlainMask(d, g, roundFixed(t->tx), roundFixed(t->ty));
  else showTransformedMask(d, g, t, owner->matrix);
}

}  // namespace vdrawmsw
