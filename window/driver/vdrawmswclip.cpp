// Clipping in the native driver: clip rectangles as the DC's clip region,
// clip masks as monochrome bitmaps that every primitive paints through,
// and the scratch bitmaps that painting through masks uses.
#include <algorithm>

#include "runtime/vregion.h"
#include "window/driver/vdrawmsw_int.h"
#include "window/gdi/vimagemsw.h"

namespace vdrawmsw {
namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);

// The target DC's text and background colours black and white for a
// scope, so that a monochrome source's 1 counts as all ones on a colour
// surface.
class MonochromeColours {
 public:
  explicit MonochromeColours(HDC dc)
      : dc_(dc), text_(SetTextColor(dc, kBlack)), background_(SetBkColor(dc, kWhite)) {}
  MonochromeColours(const MonochromeColours &) = delete;
  MonochromeColours &operator=(const MonochromeColours &) = delete;
  ~MonochromeColours() {
    SetTextColor(dc_, text_);
    SetBkColor(dc_, background_);
  }

 private:
  HDC dc_;
  COLORREF text_, background_;
};

// The clip mask's part under `box`, ANDed into the monochrome scratch
// placed at `origin`.
void andClipMask(const Data *d, Scratch &mask, const vrect &box, int originX, int originY) {
  BitBlt(mask.dc(), box.x - originX, box.y - originY, box.width, box.height, d->clipMask.dc(), box.x - d->clipRect.x,
         box.y - d->clipRect.y, SRCAND);
}

}  // namespace

vrect intersect(const vrect &a, const vrect &b) {
  vrect out;
  vrectIntersect(&a, &b, &out);
  if (isEmpty(out)) out = vrect{0, 0, 0, 0};
  return out;
}

vrect deviceBox(double left, double top, double right, double bottom) {
  auto edge = [](double v) { return v > 0 ? int(std::min(v, double(INT16_MAX))) : 0; };  // NaN: 0
  int x0 = edge(left), y0 = edge(top), x1 = edge(right), y1 = edge(bottom);
  return vrect{int16_t(x0), int16_t(y0), int16_t(std::max(x1 - x0, 0)), int16_t(std::max(y1 - y0, 0))};
}

// ---- bitmaps in DCs ------------------------------------------------------------------------------

void BitmapDc::reset(HDC dc, HBITMAP bitmap) {
  deselect();
  dc_.reset(dc);
  bitmap_.reset(bitmap);
  if (dc && bitmap) previous_ = SelectObject(dc, bitmap);
}

HBITMAP BitmapDc::release() {
  deselect();
  HBITMAP bitmap = bitmap_.release();
  dc_.reset();
  return bitmap;
}

void BitmapDc::reselect() {
  if (!previous_ && bitmap_) previous_ = SelectObject(dc_.get(), bitmap_.get());
}

void BitmapDc::deselect() {
  if (!previous_) return;
  SelectObject(dc_.get(), previous_);
  previous_ = nullptr;
}

Scratch::Scratch(int width, int height, bool mono) : width_(width), height_(height) {
  OwnedDc dc(made(CreateCompatibleDC(nullptr), "No Windows resources (DC)"));
  HBITMAP bitmap;
  if (mono) {
    bitmap = CreateBitmap(width, height, 1, 1, nullptr);
  } else {
    BITMAPINFO info{{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
    void *bits = nullptr;
    bitmap = CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint8_t *>(bits);
  }
  if (!bitmap) raiseNoResources(mono ? "No Windows resources (BITMAP)" : "No Windows resources (DIBITMAP)");
  held_.reset(dc.release(), bitmap);
}

namespace {

// The mask's bits as a new monochrome bitmap: copied by a blit from its
// 1-bit device bitmap when that holds its current pixels (a mask this
// driver has just drawn), which spares writing them back into the pixel
// memory and reading them again; else read from the pixel memory.
HBITMAP clipBitmapOf(vimage *mask, const vrect &rect) {
  vring *member =
      mask->pixmap.depth == 1 ? vringFind(mask->pixmap.representations, &_vpixmapMSWDdbKind.ring) : nullptr;
  if (!member || !vringIsCurrent(member) || !member->value) return monoBitmapOf(mask, rect);
  Owned<HBITMAP> copy(made(CreateBitmap(rect.width, rect.height, 1, 1, nullptr), "No Windows resources (BITMAP)"));
  BitmapDc to;
  {
    OwnedDc dc(made(CreateCompatibleDC(nullptr), "No Windows resources (DC)"));
    to.reset(dc.release(), copy.release());
  }
  OwnedDc from(made(CreateCompatibleDC(nullptr), "No Windows resources (DC)"));
  HGDIOBJ previous = SelectObject(from.get(), _vimageMSWBitmap(member));
  if (!previous) return monoBitmapOf(mask, rect);  // held by a DC of its own
  BitBlt(to.dc(), 0, 0, rect.width, rect.height, from.get(), 0, 0, SRCCOPY);
  SelectObject(from.get(), previous);
  return to.release();
}

}  // namespace

// ---- the clip -----------------------------------------------------------------------------------

void setClipRects(void *data, const vrect *rects, int count) {
  Data *d = dataOf(data);
  d->clipMask.reset();
  vrect box{0, 0, 0, 0};
  if (count > 0) vregionGetBounds(rects, count, &box);
  d->clipRect = intersect(box, d->bounds);
  // The list: the clip rectangle for one, a copy of more.
  if (count > 1) {
    d->clipCopy.assign(rects, rects + count);
    d->clipList = d->clipCopy.data();
  } else {
    d->clipCopy.clear();
    d->clipList = &d->clipRect;
  }
  d->clipCount = std::max(count, 0);
  for (int i = 0; i < count; ++i)
    if (vrectContainsRect(&rects[i], &d->bounds)) {
      SelectClipRgn(d->dc.get(), nullptr);
      d->clipRegion.reset();
      d->selectionBits &= uint16_t(~vdrawMSWSelectedCLIP);
      return;
    }
  Owned<HRGN> region(made(CreateRectRgn(0, 0, 0, 0), "No Windows resources (REGION)"));
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    if (isEmpty(r)) continue;
    Owned<HRGN> piece(made(CreateRectRgn(r.x, r.y, r.x + r.width, r.y + r.height), "No Windows resources (REGION)"));
    CombineRgn(region.get(), region.get(), piece.get(), RGN_OR);
  }
  // Clip regions are in device units: a printer's origin lies at the
  // physical page's corner, off the printable area's.
  if (isPrinterTarget(d)) {
    POINT origin{0, 0};
    GetViewportOrgEx(d->dc.get(), &origin);
    OffsetRgn(region.get(), origin.x, origin.y);
  }
  SelectClipRgn(d->dc.get(), region.get());
  d->clipRegion.reset(region.release());
  d->selectionBits |= vdrawMSWSelectedCLIP;
}

void setClipMask(void *data, vimage *mask, int x, int y) {
  if (!mask) {
    setClipRects(data, nullptr, 0);  // nothing shows
    return;
  }
  Data *d = dataOf(data);
  d->clipMask.reset();
  SelectClipRgn(d->dc.get(), nullptr);
  d->clipRegion.reset();
  d->selectionBits &= uint16_t(~vdrawMSWSelectedCLIP);
  d->clipCopy.clear();
  d->clipList = nullptr;
  d->clipCount = 0;
  d->clipRect = vrect{0, 0, 0, 0};
  vrect rect{0, 0, mask->pixmap.width, mask->pixmap.height};
  Owned<HBITMAP> bitmap(clipBitmapOf(mask, rect));
  HDC dc = made(CreateCompatibleDC(nullptr), "No Windows resources (DC)");
  d->clipMask.reset(dc, bitmap.release());
  d->clipRect = vrect{int16_t(x), int16_t(y), rect.width, rect.height};
}

// ---- painting through masks ---------------------------------------------------------------------

void drawThroughClip(Data *d, Paint paint, const vrect &box, void (*draw)(HDC dc, const void *context),
                     const void *context) {
  if (!clipMasked(d)) {
    if (paint == Paint::FILL) selectBrush(d);
    else selectPen(d);
    draw(d->dc.get(), context);
    return;
  }
  if (d->rop2 == R2_NOP) return;
  vrect b = intersect(box, d->clipRect);
  if (isEmpty(b)) return;
  // The shape in white on black, at the box's corner.
  Owned<HPEN> pen(paint == Paint::OUTLINE ? made(makePen(d, kWhite, nullptr), "No Windows resources (PEN)") : nullptr);
  Scratch shape(b.width, b.height, true);
  SetViewportOrgEx(shape.dc(), -b.x, -b.y, nullptr);
  SetPolyFillMode(shape.dc(), GetPolyFillMode(d->dc.get()));
  SetMiterLimit(shape.dc(), d->miterLimit, nullptr);
  if (paint == Paint::FILL) {
    SelectObject(shape.dc(), GetStockObject(WHITE_BRUSH));
    SelectObject(shape.dc(), GetStockObject(NULL_PEN));
  } else {
    SelectObject(shape.dc(), pen.get());
    SelectObject(shape.dc(), GetStockObject(NULL_BRUSH));
  }
  draw(shape.dc(), context);
  SetViewportOrgEx(shape.dc(), 0, 0, nullptr);
  SelectObject(shape.dc(), GetStockObject(NULL_PEN));
  paintThroughMask(d, shape, b);
}

void paintThroughMask(Data *d, Scratch &mask, const vrect &box) {
  if (d->rop2 == R2_NOP) return;
  if (isPrinterTarget(d)) {
    printThroughMask(d, mask, box);
    return;
  }
  vrect b = box;
  if (clipMasked(d)) {
    b = intersect(box, d->clipRect);
    if (isEmpty(b)) return;
    andClipMask(d, mask, b, box.x, box.y);
  }
  selectBrush(d);
  MonochromeColours colours(d->dc.get());
  BitBlt(d->dc.get(), b.x, b.y, b.width, b.height, mask.dc(), b.x - box.x, b.y - box.y, ropCode(throughMaskRop(d->rop2)));
}

void paintClipMask(Data *d, const vrect *rects, int count) {
  if (d->rop2 == R2_NOP) return;
  if (isPrinterTarget(d)) {
    printClipMask(d, rects, count);
    return;
  }
  selectBrush(d);
  MonochromeColours colours(d->dc.get());
  DWORD rop = ropCode(throughMaskRop(d->rop2));
  for (int i = 0; i < count; ++i) {
    vrect b = intersect(rects[i], d->clipRect);
    if (!isEmpty(b))
      BitBlt(d->dc.get(), b.x, b.y, b.width, b.height, d->clipMask.dc(), b.x - d->clipRect.x, b.y - d->clipRect.y, rop);
  }
}

WhiteBackground::WhiteBackground(HDC dc) : dc_(dc), background_(SetBkColor(dc, kWhite)) {}
WhiteBackground::~WhiteBackground() { SetBkColor(dc_, background_); }

void blitThroughClip(Data *d, Scratch &source, Scratch *coverage, const vrect &box, uint8_t rop) {
  if (isPrinterTarget(d)) {
    printScratch(d, source, coverage, box);
    return;
  }
  WhiteBackground white(d->dc.get());
  if (!clipMasked(d) && !coverage) {
    BitBlt(d->dc.get(), box.x, box.y, box.width, box.height, source.dc(), 0, 0, ropCode(rop));
    return;
  }
  vrect b = clipMasked(d) ? intersect(box, d->clipRect) : box;
  if (isEmpty(b)) return;
  Scratch combined(b.width, b.height, true);
  if (coverage)
    BitBlt(combined.dc(), 0, 0, b.width, b.height, coverage->dc(), b.x - box.x, b.y - box.y, SRCCOPY);
  else
    PatBlt(combined.dc(), 0, 0, b.width, b.height, WHITENESS);
  if (clipMasked(d)) andClipMask(d, combined, b, b.x, b.y);
  maskBlt(d, b, source.dc(), b.x - box.x, b.y - box.y, combined, rop);
}

void maskBlt(Data *d, const vrect &rect, HDC source, int sx, int sy, Scratch &mask, uint8_t rop) {
  HDC dc = d->dc.get();
  mask.deselect();
  if (MaskBlt(dc, rect.x, rect.y, rect.width, rect.height, source, sx, sy, mask.bitmap(), 0, 0,
              MAKEROP4(ropCode(rop), ropCode(0xAA))))
    return;
  mask.reselect();
  // The target's rectangle with the operation applied, where the mask is
  // set (a set bit is all ones, a clear one all zeros, in either DC).
  BitmapDc mixed;
  {
    OwnedDc own(made(CreateCompatibleDC(dc), "No Windows resources (DC)"));
    HBITMAP bitmap = made(CreateCompatibleBitmap(dc, rect.width, rect.height), "No Windows resources (BITMAP)");
    mixed.reset(own.release(), bitmap);
  }
  MonochromeColours colours(dc);
  BitBlt(mixed.dc(), 0, 0, rect.width, rect.height, dc, rect.x, rect.y, SRCCOPY);
  BitBlt(mixed.dc(), 0, 0, rect.width, rect.height, source, sx, sy, ropCode(rop));
  BitBlt(mixed.dc(), 0, 0, rect.width, rect.height, mask.dc(), 0, 0, SRCAND);
  BitBlt(dc, rect.x, rect.y, rect.width, rect.height, mask.dc(), 0, 0, ropCode(0x22));  // DSna
  BitBlt(dc, rect.x, rect.y, rect.width, rect.height, mixed.dc(), 0, 0, SRCPAINT);
}

// ---- raster operations ----------------------------------------------------------------------------

namespace {

// The ternary code of a Boolean function of the pattern (or source) and
// the destination given as a binary code's truth table (R2_... - 1,
// indexed by operand << 1 | destination), the operand being bit `bit` of
// the code's index.
uint8_t ternaryOf(int rop2, int bit) {
  int table = (rop2 - 1) & 15;
  uint8_t rop = 0;
  for (int i = 0; i < 8; ++i) {
    int operand = (i >> bit) & 1, destination = i & 1;
    if ((table >> (operand << 1 | destination)) & 1) rop = uint8_t(rop | 1 << i);
  }
  return rop;
}

}  // namespace

int rop2OfMode(int mode) {
  static const int rop2s[vdrawMODE_LAST + 1] = {
      R2_BLACK,      R2_MASKPEN,     R2_MASKPENNOT, R2_COPYPEN, R2_MASKNOTPEN, R2_NOP,
      R2_XORPEN,     R2_MERGEPEN,    R2_NOTMERGEPEN, R2_NOTXORPEN, R2_NOT,     R2_MERGEPENNOT,
      R2_NOTCOPYPEN, R2_MERGENOTPEN, R2_NOTMASKPEN, R2_WHITE,   R2_XORPEN,     R2_XORPEN};
  return mode >= 0 && mode <= vdrawMODE_LAST ? rop2s[mode] : R2_NOP;
}

uint8_t patternRop(int rop2) { return ternaryOf(rop2, 2); }

uint8_t sourceRop(int mode) {
  if (mode == vdrawMODE_XOR_HILITE || mode == vdrawMODE_XOR_BACKGROUND) return 0xAA;
  return ternaryOf(rop2OfMode(mode), 1);
}

uint8_t throughMaskRop(int rop2) {
  // The source's 1 bits (0xCC) take the mix, its 0 bits the destination (0xAA).
  return uint8_t((patternRop(rop2) & 0xCC) | (0xAA & 0x33));
}

}  // namespace vdrawmsw
