// Text in the native driver: the engine's font realised as a platform font,
// the string drawn straight at its baseline when it can be, else as a
// monochrome mask carried onto the device and painted through.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "window/driver/vdrawmsw_int.h"
#include "window/font/vfont.h"

namespace vdrawmsw {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
// The largest text drawn at its own size; larger text is drawn at this
// size and scaled (a glyph of it is already a quarter of a million pixels).
constexpr long kMaxEm = 512;

// Whether `word` holds `part`, without regard to case.
bool holds(const char *word, const char *part) {
  for (const char *w = word; *w; ++w) {
    const char *a = w, *b = part;
    while (*a && *b && std::tolower(static_cast<unsigned char>(*a)) == *b) ++a, ++b;
    if (!*b) return true;
  }
  return false;
}

// The platform font of the state's font with an em of `em` pixels, kept
// while the font and the size stay.
HFONT fontFor(Data *d, int em) {
  if (d->hfont && d->hfontFor == d->font && d->hfontEm == em) return d->hfont.get();
  const vfontFace *face = d->font->face;
  int weight = FW_NORMAL;
  DWORD italic = FALSE;
  auto word = [&](const char *w) {
    if (holds(w, "bold")) weight = FW_BOLD;
    if (holds(w, "italic") || holds(w, "oblique")) italic = TRUE;
  };
  if (face->words && face->words->count) {
    for (uint32_t i = 0; i < face->words->count; ++i) word(face->words->words[i]);
  } else if (face->name) {
    word(face->name);
  }
  HFONT font = made(CreateFontA(-em, 0, 0, 0, weight, italic, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, face->family->name),
                    "No Windows resources (FONT)");
  d->hfont.reset(d->dc.get(), font);
  d->hfontFor = d->font;
  d->hfontEm = em;
  return font;
}

// The string in white, its cell's top-left corner at (x, y), into a
// monochrome scratch.
void drawGlyphs(Scratch &glyphs, HFONT font, int x, int y, const char *characters, int count) {
  HDC dc = glyphs.dc();
  SelectObject(dc, font);
  SetTextColor(dc, kWhite);
  SetBkMode(dc, TRANSPARENT);
  ExtTextOutA(dc, x, y, 0, nullptr, characters, UINT(count), nullptr);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
}

// The characters whose cells, `slack` pixels wider each way, meet the
// columns [left, right) when the first starts at `pen`: the platform then
// renders only the glyphs that can show.
struct Run {
  int first = 0, count = 0;
  long pen = 0;  // where the first starts
};
Run visibleRun(const int *widths, const char *characters, int count, long pen, long left, long right, int slack) {
  Run run;
  int i = 0;
  auto width = [&](int k) { return long(widths[static_cast<unsigned char>(characters[k])]); };
  while (i < count && pen + width(i) + slack <= left) pen += width(i++);
  run.first = i;
  run.pen = pen;
  while (i < count && pen - slack < right) pen += width(i++);
  run.count = i - run.first;
  return run;
}

// The pixels that (x0, y0) to (x1, y1) meets.
vrect rectBetween(double x0, double y0, double x1, double y1) {
  return deviceBox(std::floor(x0), std::floor(y0), std::ceil(x1), std::ceil(y1));
}

// The characters to show in the platform font of the state's font at some
// size, selected into the target's DC: its metrics and the widths.
struct Text {
  const char *characters;
  int count;
  HFONT font = nullptr;
  TEXTMETRICA metrics{};
  int widths[256]{};
  long advance = 0;  // the whole string's
  int margin = 0;    // room for ink beyond the advances
};

void measure(Data *d, int em, Text &text) {
  HDC dc = d->dc.get();
  text.font = fontFor(d, em);
  SelectObject(dc, text.font);
  GetTextMetricsA(dc, &text.metrics);
  GetCharWidthA(dc, 0, 255, text.widths);
  text.advance = 0;
  for (int i = 0; i < text.count; ++i) text.advance += text.widths[static_cast<unsigned char>(text.characters[i])];
  text.margin = text.metrics.tmMaxCharWidth;
}

// Upright text at its own size with its baseline at (x, baseline): drawn
// straight in copy mode without a clip mask, else painted through a mask
// of its glyphs.
void showUpright(Data *d, const Text &text, int x, int baseline) {
  // The platform places the cell's top.
  int y = baseline - text.metrics.tmAscent;
  vrect box = intersect(rectBetween(x - text.margin, y, double(x) + text.advance + text.margin,
                                    double(y) + text.metrics.tmHeight),
                        d->clipRect);
  Run run = visibleRun(text.widths, text.characters, text.count, x, box.x, box.x + box.width, text.margin);
  if (isEmpty(box) || run.count == 0) return;
  const char *first = text.characters + run.first;
  if (d->rop2 == R2_COPYPEN && !clipMasked(d)) {
    SetTextColor(d->dc.get(), d->colour);
    TextOutA(d->dc.get(), int(run.pen), y, first, run.count);
    return;
  }
  Scratch glyphs(box.width, box.height, true);
  drawGlyphs(glyphs, text.font, int(run.pen - box.x), y - box.y, first, run.count);
  paintThroughMask(d, glyphs, box);
}

// Text under any other matrix: the string drawn upright at `em` pixels
// into a cell whose pen starts at (margin, ascent), of which the part the
// device shows is carried there by PlgBlt and painted through. The cell's
// pixel (px, py) is the glyph point ((px - margin) / em, (ascent - py) / em),
// which the text matrix places on the device.
void showTransformed(Data *d, const Text &text, int em, const vmatrixFixed *t) {
  double width = double(text.advance) + 2.0 * text.margin, height = text.metrics.tmHeight;
  // Cell pixels to device pixels.
  double la = vfixedToDouble(t->a) / em, lb = vfixedToDouble(t->b) / em;
  double lc = -vfixedToDouble(t->c) / em, ld = -vfixedToDouble(t->d) / em;
  const Affine toDevice = {la, lb, lc, ld, vfixedToDouble(t->tx) - la * text.margin - lc * text.metrics.tmAscent,
                           vfixedToDouble(t->ty) - lb * text.margin - ld * text.metrics.tmAscent};
  double xs[4], ys[4];
  const double corner[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
  for (int i = 0; i < 4; ++i) toDevice.map(corner[i][0], corner[i][1], &xs[i], &ys[i]);
  vrect box = intersect(rectBetween(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                                    *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)),
                        d->clipRect);
  if (isEmpty(box)) return;
  // Only the part of the cell the box shows, a pixel more each way.
  double cx[4], cy[4];
  const double bx[4] = {double(box.x), double(box.x) + box.width, double(box.x), double(box.x) + box.width};
  const double by[4] = {double(box.y), double(box.y), double(box.y) + box.height, double(box.y) + box.height};
  for (int i = 0; i < 4; ++i) toDevice.unmap(bx[i], by[i], &cx[i], &cy[i]);
  double left = std::max(0.0, std::floor(*std::min_element(cx, cx + 4)) - 1);
  double top = std::max(0.0, std::floor(*std::min_element(cy, cy + 4)) - 1);
  double right = std::min(width, std::ceil(*std::max_element(cx, cx + 4)) + 1);
  double bottom = std::min(height, std::ceil(*std::max_element(cy, cy + 4)) + 1);
  if (!(right > left) || !(bottom > top)) return;
  int gx = int(left), gy = int(top), gw = int(right - left), gh = int(bottom - top);
  Run run = visibleRun(text.widths, text.characters, text.count, text.margin, gx, gx + gw, text.margin);
  if (run.count == 0) return;
  Scratch glyphs(gw, gh, true);
  drawGlyphs(glyphs, text.font, int(run.pen - gx), -gy, text.characters + run.first, run.count);
  // The glyphs' top-left, top-right and bottom-left corners on the device.
  POINT corners[3];
  const double px[3] = {left, right, left}, py[3] = {top, top, bottom};
  for (int i = 0; i < 3; ++i) {
    double x, y;
    toDevice.map(px[i], py[i], &x, &y);
    corners[i] = POINT{LONG(std::lround(std::clamp(x - box.x, -1e8, 1e8))),
                       LONG(std::lround(std::clamp(y - box.y, -1e8, 1e8)))};
  }
  Scratch mask(box.width, box.height, true);
  PlgBlt(mask.dc(), corners, glyphs.dc(), 0, 0, gw, gh, nullptr, 0, 0);
  paintThroughMask(d, mask, box);
}

}  // namespace

void showText(void *data, const char *characters, int count, const vmatrixFixed *t) {
  Data *d = dataOf(data);
  if (count <= 0 || !characters || !d->font || d->rop2 == R2_NOP) return;
  double a = vfixedToDouble(t->a), b = vfixedToDouble(t->b), c = vfixedToDouble(t->c), dd = vfixedToDouble(t->d);
  double determinant = std::fabs(a * dd - b * c);
  if (!(determinant > 0) || !std::isfinite(determinant)) return;  // no extent to draw
  Drawing drawing(d);
  // Upright with equal scales (to the pixel): the font at the text's own size.
  long ra = std::lround(a), rd = std::lround(-dd);
  bool upright = t->b == 0 && t->c == 0 && a > 0 && dd < 0 && ra == rd && ra >= 1 && ra <= kMaxEm;
  int em = int(upright ? ra : std::clamp<long>(std::lround(std::sqrt(determinant)), 1, kMaxEm));
  Text text{characters, count};
  measure(d, em, text);
  if (upright)
    showUpright(d, text, roundFixed(t->tx), roundFixed(t->ty));
  else
    showTransformed(d, text, em, t);
}

}  // namespace vdrawmsw
