// The font and text calls: font creation, enumeration, metrics and
// extents, and text drawn through a mask of its glyphs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gdi/blit_int.h"
#include "platform/gdi/font_int.h"

using namespace platform;
using namespace platform::gdi;

namespace {

// Creates fonts, answers questions about them and draws strings. A created font is only a LOGFONTA
// behind a handle; dcFont finds its FontInstance, with the metrics and glyphs, when a DC first
// needs it, and measuring and drawing both work from that instance. drawText places the glyphs,
// gathers their ink and any underline or strike-out in a one-bit mask, and fills the text colour
// through it. The exported calls are mostly thin wrappers round addFont, enumerate and drawText,
// and bad arguments end in ERROR_INVALID_PARAMETER.
BOOL invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// The font selected into a DC, made concrete on first use.
const FontInstance &dcFont(const DcObject &dc) {
  FontObject *font = static_cast<FontObject *>(handleGet(dc.state.font, HandleKind::Font));
  // Keeps the address of what fontRealise returns, so that instance must stay in place for as long
  // as the font object may be used.
  if (!font->realised) font->realised = &fontRealise(font->log);
  return *font->realised;
}

const FontInstance *fontOf(HDC dc) {
  DcObject *d = findDc(dc);
  return d ? &dcFont(*d) : nullptr;
}

HFONT addFont(const LOGFONTA &log) {
  // Both ends are allowed: 0 and 1000 pass, -1 and 1001 are refused before any object is made.
  if (log.lfWeight < 0 || log.lfWeight > 1000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto font = std::make_shared<FontObject>();
  font->log = log;
  return addObject<HFONT>(HandleKind::Font, font);
}

int enumerate(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM data) {
  if (!findDc(dc)) return 0;
  if (!proc) return invalid();
  // Stays 1 when no description matches, since the callback then never runs; otherwise the
  // callback's last answer is returned, and a 0 from it ends the walk.
  int answer = 1;
  for (const FontDescription &d : fontDescriptions(family)) {
    answer = proc(&d.log.elfLogFont, reinterpret_cast<const TEXTMETRICA *>(&d.metrics), d.type, data);
    if (answer == 0) break;
  }
  return answer;
}

// Sets the bits [x0, x1) of a monochrome row.
void setBits(uint8_t *row, int x0, int x1) {
  // Only ever sets bits, so overlapping ink adds up. The caller keeps the range inside the row.
  // For x = 10 this is byte 1, bit 0x20.
  for (int x = x0; x < x1; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// Adds a glyph's ink to the mask, its top-left pixel at (x, y) of the mask.
void stamp(Surface &mask, int64_t x, int64_t y, const Glyph &g) {
  // Glyph rows are packed to whole bytes, not to 32 bits as surface rows are: 9 pixels take 2
  // bytes.
  int stride = (g.width + 7) / 8;
  // Cuts the glyph's rows to the mask. With y = -3, a glyph 10 high and a mask 5 high, rows 3 to 7
  // are used and land on mask rows 0 to 4.
  int first = int(std::max<int64_t>(0, -y)), last = int(std::min<int64_t>(g.height, mask.height - y));
  // Whole bytes may be merged only when no column falls outside the mask. That path also copies
  // the spare bits at the end of a glyph row, so they must be 0.
  bool whole = x >= 0 && x + g.width <= mask.width;
  for (int r = first; r < last; ++r) {
    const uint8_t *from = g.bits.data() + size_t(r) * stride;
    uint8_t *to = mask.row(int(y + r));
    if (whole) {  // byte by byte, shifted into place
      // A glyph byte usually straddles two mask bytes. At x = 13 the shift is 5 and the base 1, so
      // 0xFF puts 0x07 in byte 1 and 0xF8 in byte 2.
      int shift = int(x & 7);
      size_t base = size_t(x >> 3), limit = size_t(mask.stride);
      for (int k = 0; k < stride; ++k) {
        to[base + k] |= static_cast<uint8_t>(from[k] >> shift);
        // The last glyph byte may spill nothing but spare bits past the row's end; the limit test
        // stops that write from touching memory beyond the row.
        if (shift && base + k + 1 < limit) to[base + k + 1] |= static_cast<uint8_t>(from[k] << (8 - shift));
      }
      continue;
    }
    // A glyph cut by the left or right edge goes pixel by pixel, each column tested against the
    // mask.
    for (int c = 0; c < g.width; ++c) {
      int64_t column = x + c;
      if (column >= 0 && column < mask.width && ((from[c >> 3] >> (7 - (c & 7))) & 1))
        setBits(to, int(column), int(column) + 1);
    }
  }
}

LONG clampCoord(int64_t v) { return addCoords(v, 0); }

// The frame text is laid out in: the pen runs along `across` from the
// cell's top-left corner, `down` points from the top of the cell towards
// its bottom. Upright text has (1, 0) and (0, 1); a TrueType font with an
// escapement turns both counter-clockwise by it.
struct Frame {
  double cornerX, cornerY;
  // The two directions must stay perpendicular and of length 1: fillFrameRect relies on this to
  // turn surface points back into frame points with plain dot products.
  double acrossX = 1, acrossY = 0, downX = 0, downY = 1;
  bool turned = false;

  // The surface point at (a, b) of the frame.
  double x(double a, double b) const { return cornerX + a * acrossX + b * downX; }
  double y(double a, double b) const { return cornerY + a * acrossY + b * downY; }
};

// The frame's rectangle [a0, a1) x [b0, b1) as the pixels whose centres
// it holds, added to the mask (the mask's pixel (0, 0) at surface (ox, oy)).
void fillFrameRect(Surface &mask, int64_t ox, int64_t oy, const Frame &f, double a0, double b0, double a1, double b1) {
  for (int row = 0; row < mask.height; ++row)
    for (int column = 0; column < mask.width; ++column) {
      // The half pixel moves the test to the pixel's centre: with the corner at 10, surface column
      // 10 gives 0.5, inside a bar that starts at 0.
      double px = double(ox + column) + 0.5 - f.cornerX, py = double(oy + row) + 0.5 - f.cornerY;
      double a = px * f.acrossX + py * f.acrossY, b = px * f.downX + py * f.downY;
      if (a >= a0 && a < a1 && b >= b0 && b < b1) setBits(mask.row(row), column, column + 1);
    }
}

// A glyph and the surface pixel its bitmap's top-left corner lands on.
struct Placed {
  // Not owned: it points into the font's glyphs or into drawText's `turned` vector, which must
  // outlive it.
  const Glyph *glyph;
  int64_t x, y;
};

// Paints in layers, each over the one before: the opaque rectangle, the cell's background, then
// the ink. A mask that cannot be allocated gives FALSE, and layers already painted stay. Nothing
// to draw, or nothing inside the clip, still counts as TRUE.
BOOL drawText(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, int64_t length, const int *dx) {
  Drawing d;
  if (!d.begin(dc)) return FALSE;
  // Null text is accepted with a length of 0, so a call may fill just its rectangle.
  if (length < 0 || (!text && length > 0)) return invalid();
  const FontInstance &font = dcFont(*d.dc);
  const TEXTMETRICA &m = font.metrics;
  const DcState &state = d.dc->state;
  Pattern background, foreground;
  background.value = colorValue(*d.dc, d.surface(), state.bkColor);
  foreground.value = colorValue(*d.dc, d.surface(), state.textColor);
  // The clip: the DC's, and the rectangle with ETO_CLIPPED.
  RECT given{};
  if (rect) given = d.toSurface(rect->left, rect->top, int64_t(rect->right) - rect->left,
                                int64_t(rect->bottom) - rect->top);
  // Declared at this level because `clip` may point at its rectangles until the last fill.
  Region clipped;
  Clip clip = d.clip;
  RECT clipBox = d.dc->effectiveClip.box();
  if (rect && (options & ETO_CLIPPED)) {
    clipped.setRect(given);
    clipped.combine(clipped, d.dc->effectiveClip, RegionOp::And);
    clip = Clip{clipped.rects().data(), clipped.rects().size()};
    clipBox = clipped.box();
  }
  if (rect && (options & ETO_OPAQUE)) {
    rasterFill(d.written(), d.clip, given, background, 0xF0);
  }
  // Comes after the opaque fill, so an empty string still paints the rectangle.
  if (length == 0 || clip.count == 0) return TRUE;
  // The given point is the cell's top-left corner; the baseline lies tmAscent rows below it.
  int64_t left = addCoords(x, d.offset.x), top = addCoords(y, d.offset.y), baseline = top + m.tmAscent;
  Frame frame{double(left), double(top)};
  // In tenths of a degree. Full turns drop out, so 3600 becomes 0 and takes the upright path.
  LONG escapement = static_cast<FontObject *>(handleGet(state.font, HandleKind::Font))->log.lfEscapement % 3600;
  if (font.trueType && escapement != 0) {
    double angle = double(escapement) * 3.14159265358979323846 / 1800.0;
    // The sine is negated because surface rows grow downwards. An escapement of 900 gives across
    // (0, -1) and down (1, 0), so the text runs up the surface.
    frame.acrossX = std::cos(angle), frame.acrossY = -std::sin(angle);
    frame.downX = std::sin(angle), frame.downY = std::cos(angle);
    frame.turned = true;
  }
  // The caller's spacing replaces the font's own, so `dx` must hold an entry for each character.
  auto advance = [&](int64_t i) -> int64_t { return dx ? dx[i] : font.advance(uint8_t(text[i])); };
  // The overhang is added once for the whole string: an overhang of 1 and advances of 6 and 7 make
  // 14.
  int64_t extent = m.tmOverhang;
  for (int64_t i = 0; i < length; ++i) extent += advance(i);
  // The cell's corners on the surface: its box.
  auto frameBox = [&](double a0, double b0, double a1, double b1) {
    double xs[4] = {frame.x(a0, b0), frame.x(a1, b0), frame.x(a0, b1), frame.x(a1, b1)};
    double ys[4] = {frame.y(a0, b0), frame.y(a1, b0), frame.y(a0, b1), frame.y(a1, b1)};
    // Rounded outwards, so a turned rectangle's box loses no pixel it partly covers.
    return RECT{clampCoord(int64_t(std::floor(*std::min_element(xs, xs + 4)))),
                clampCoord(int64_t(std::floor(*std::min_element(ys, ys + 4)))),
                clampCoord(int64_t(std::ceil(*std::max_element(xs, xs + 4)))),
                clampCoord(int64_t(std::ceil(*std::max_element(ys, ys + 4))))};
  };
  if (state.bkMode == OPAQUE) {
    RECT cell = frameBox(0, 0, double(extent), double(m.tmHeight));
    if (!frame.turned) {
      rasterFill(d.written(), clip, cell, background, 0xF0);
    } else if (rectIntersect(cell, clipBox, cell)) {
      // Sized after the cut to the clip's box, so a long turned string costs memory only for what
      // can show.
      Surface back;
      if (!surfaceAllocate(back, cell.right - cell.left, cell.bottom - cell.top, 1)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
      }
      fillFrameRect(back, cell.left, cell.top, frame, 0, 0, double(extent), double(m.tmHeight));
      rasterFillMask(d.written(), clip, cell, Mask{&back, -cell.left, -cell.top}, background, 0xF0);
    }
  }
  // Each glyph where it lands: upright glyphs on whole pixels along the
  // baseline; turned ones rasterised turned at their exact pen position.
  std::vector<Placed> placed;
  std::vector<Glyph> turned;
  // `placed` keeps pointers to these elements. Each character adds at most one, so with this room
  // reserved the vector never moves them; without it the pointers would dangle.
  if (frame.turned) turned.reserve(size_t(length));
  // The pen moves on in the loop's step, so a character left by `continue` still takes up its
  // width.
  for (int64_t i = 0, pen = 0; i < length; pen += advance(i++)) {
    if (!frame.turned) {
      const Glyph &g = font.glyph(uint8_t(text[i]));
      // A glyph's `top` counts upwards from the baseline: baseline 20 and top 12 put its first row
      // at 8.
      placed.push_back(Placed{&g, left + pen + g.left, baseline - g.top});
      continue;
    }
    double px = frame.x(double(pen), double(m.tmAscent)), py = frame.y(double(pen), double(m.tmAscent));
    // Splits the pen position into a whole pixel and a fraction from 0 up to 1. Floor keeps this
    // true below zero: -0.25 becomes pixel -1 and fraction 0.75.
    double fx = std::floor(px), fy = std::floor(py);
    // Keeps the conversion to int64_t below within range; written as a negated test so that a NaN
    // is skipped too.
    if (!(std::fabs(fx) < 1e12 && std::fabs(fy) < 1e12)) continue;
    turned.push_back(font.turnedGlyph(uint8_t(text[i]), frame.acrossX, -frame.acrossY, px - fx, py - fy));
    const Glyph &g = turned.back();
    placed.push_back(Placed{&g, int64_t(fx) + g.left, int64_t(fy) - g.top});
  }
  // The ink's box: the glyphs, underline and strike-out, inside the clip.
  int64_t box[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  auto grow = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    box[0] = std::min(box[0], x0);
    box[1] = std::min(box[1], y0);
    box[2] = std::max(box[2], x1);
    box[3] = std::max(box[3], y1);
  };
  for (const Placed &p : placed)
    if (p.glyph->width > 0) grow(p.x, p.y, p.x + p.glyph->width, p.y + p.glyph->height);
  struct Bar {
    int64_t top, height;  // rows of the cell
  };
  std::vector<Bar> bars;
  if (m.tmUnderlined) bars.push_back(Bar{font.underlineTop, font.underlineHeight});
  if (m.tmStruckOut) bars.push_back(Bar{font.strikeTop, font.strikeHeight});
  for (const Bar &b : bars) {
    // Bars span the whole extent, so they also run under characters that have no ink.
    RECT r = frameBox(0, double(b.top), double(extent), double(b.top + b.height));
    grow(r.left, r.top, r.right, r.bottom);
  }
  if (box[0] >= box[2]) return TRUE;
  RECT ink{clampCoord(box[0]), clampCoord(box[1]), clampCoord(box[2]), clampCoord(box[3])};
  if (!rectIntersect(ink, clipBox, ink)) return TRUE;
  Surface mask;
  if (!surfaceAllocate(mask, ink.right - ink.left, ink.bottom - ink.top, 1)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  for (const Placed &p : placed) {
    const Glyph &g = *p.glyph;
    int64_t gx = p.x - ink.left, gy = p.y - ink.top;
    // Glyphs wholly outside the visible ink are dropped here; stamp cuts those that cross an edge.
    if (gx >= mask.width || gy >= mask.height || gx + g.width <= 0 || gy + g.height <= 0) continue;
    stamp(mask, gx, gy, g);
  }
  for (const Bar &b : bars) {
    if (frame.turned) {
      fillFrameRect(mask, ink.left, ink.top, frame, 0, double(b.top), double(extent), double(b.top + b.height));
      continue;
    }
    // Moves the bar to mask columns and cuts it. With left 100, ink.left 110 and extent 30, it
    // covers columns 0 to 19 of a mask at least 20 wide.
    int64_t x0 = std::max<int64_t>(left - ink.left, 0), x1 = std::min<int64_t>(left + extent - ink.left, mask.width);
    for (int64_t row = std::max<int64_t>(top + b.top - ink.top, 0);
         row < std::min<int64_t>(top + b.top + b.height - ink.top, mask.height); ++row)
      if (x0 < x1) setBits(mask.row(int(row)), int(x0), int(x1));
  }
  // The negated corner maps surface pixel (ink.left, ink.top) to mask pixel (0, 0). Since all ink
  // shares one mask, a pixel where glyphs and bars overlap is painted once.
  rasterFillMask(d.written(), clip, ink, Mask{&mask, -ink.left, -ink.top}, foreground, 0xF0);
  return TRUE;
}

}  // namespace

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  if (creationFails("CreateFontA")) return logged("CreateFontA", {height, width, weight, italic}, HFONT(nullptr));
  LOGFONTA log{};
  log.lfHeight = height;
  log.lfWidth = width;
  log.lfEscapement = escapement;
  log.lfOrientation = orientation;
  log.lfWeight = weight;
  log.lfItalic = static_cast<BYTE>(italic);
  log.lfUnderline = static_cast<BYTE>(underline);
  log.lfStrikeOut = static_cast<BYTE>(strikeOut);
  log.lfCharSet = static_cast<BYTE>(charSet);
  log.lfOutPrecision = static_cast<BYTE>(outPrecision);
  log.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  log.lfQuality = static_cast<BYTE>(quality);
  log.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // The structure starts zeroed and at most LF_FACESIZE - 1 bytes are copied, so the name is
  // always terminated; a null face leaves it empty.
  if (face) std::memcpy(log.lfFaceName, face, strnlen(face, LF_FACESIZE - 1));
  return logged("CreateFontA", {height, width, weight, italic}, addFont(log));
}

HFONT CreateFontIndirectA(const LOGFONTA *font) {
  HFONT made = nullptr;
  if (!creationFails("CreateFontIndirectA")) {
    if (font) made = addFont(*font);
    else SetLastError(ERROR_INVALID_PARAMETER);
  }
  return logged("CreateFontIndirectA",
                {font ? font->lfHeight : 0, font ? font->lfWidth : 0, font ? font->lfWeight : 0, font ? font->lfItalic : 0},
                made);
}

int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM data) {
  return enumerate(dc, family, proc, data);
}

int EnumFontsA(HDC dc, LPCSTR face, FONTENUMPROCA proc, LPARAM data) { return enumerate(dc, face, proc, data); }

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA *metrics) {
  const FontInstance *font = fontOf(dc);
  if (!font) return FALSE;
  if (!metrics) return invalid();
  *metrics = font->metrics;
  return TRUE;
}

BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int length, SIZE *size) {
  const FontInstance *font = fontOf(dc);
  if (!font) return FALSE;
  if (!size || length < 0 || (!text && length > 0)) return invalid();
  // An empty string is 0 wide, without the overhang, yet still gets the full cell height.
  int64_t width = length ? font->metrics.tmOverhang : 0;
  for (int i = 0; i < length; ++i) width += font->advance(uint8_t(text[i]));
  size->cx = LONG(std::min<int64_t>(width, INT32_MAX));
  size->cy = font->metrics.tmHeight;
  return TRUE;
}

BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int *widths) {
  const FontInstance *font = fontOf(dc);
  if (!font) return FALSE;
  // The limit on `last` also guarantees that the loop ends. The array needs last - first + 1
  // entries: 65 to 67 fills widths[0] to widths[2].
  if (!widths || first > last || last > 0xFF) return invalid();
  for (UINT c = first; c <= last; ++c) widths[c - first] = font->advance(uint8_t(c));
  return TRUE;
}

BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC *widths) {
  const FontInstance *font = fontOf(dc);
  if (!font) return FALSE;
  if (!widths || first > last || last > 0xFF || !font->trueType) return invalid();
  for (UINT c = first; c <= last; ++c) {
    const Glyph &g = font->glyph(uint8_t(c));
    ABC &abc = widths[c - first];
    bool ink = g.width > 0 && g.height > 0;
    abc.abcA = ink ? g.left : 0;
    abc.abcB = ink ? UINT(g.width) : 0;
    // The three parts always add up to the advance: left 1, width 6 and advance 8 give C = 1. C is
    // negative when ink runs past the advance, and a glyph without ink has its whole advance here.
    abc.abcC = g.advance - abc.abcA - int(abc.abcB);
  }
  return TRUE;
}

int GetTextFaceA(HDC dc, int count, LPSTR face) {
  const FontInstance *font = fontOf(dc);
  if (!font) return 0;
  int length = static_cast<int>(strnlen(font->face, LF_FACESIZE - 1));
  if (!face) return length + 1;
  if (count <= 0) return invalid();
  // Leaves room for the terminator: a 6-letter name with a count of 4 copies 3 letters and returns
  // 4.
  int copied = std::min(length, count - 1);
  std::memcpy(face, font->face, copied);
  face[copied] = 0;
  return copied + 1;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  return logged("TextOutA", {logValue(dc), x, y, length}, drawText(dc, x, y, 0, nullptr, text, length, nullptr));
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT length, const int *dx) {
  return logged("ExtTextOutA", {logValue(dc), x, y, options, length}, drawText(dc, x, y, options, rect, text, length, dx));
}
