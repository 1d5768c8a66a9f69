// Drawing utilities over the engine's current tables. The frame operations
// put their rectangles in scratch lists of the module's, regrown to twice
// the needed count and never shrunk, so framing allocates nothing once the
// lists are large enough.
#include "window/draw/vdrawutil.h"

#include <algorithm>
#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vregion.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdraw_int.h"
#include "window/raster/vimage.h"

namespace {

// The scratch lists: the inset rectangles, the frames taking part, the
// bands painted as rectangles, and an etch's grown and moved rectangles.
enum Scratch { kInset, kFrames, kBands, kEtch, kScratchCount };

// Top-left bands of drivers with any of these flags are painted as
// polygons.
constexpr vword kPolygonBandFlags = 0x70;
// Wider top-left bands are always polygons.
constexpr int kWidestRectangleBand = 4;

// The painter in place until one is installed. Having a real function here means
// vdrawShowKeyBinding can call through the pointer without a null test.
void noKeyBinding(uint32_t) {}

// The module's state, reached through its slot. A null list goes with a capacity of 0, and
// capacities count rectangles, not bytes.
struct DrawUtilData {
  vrect *lists[kScratchCount];
  int capacities[kScratchCount];
  vdrawKeyBindingPainter keyBindingPainter;
};

void **moduleSlot;

// Frees the lists and sets each back to null with capacity 0, so a later scratch call would start
// from an empty list instead of a freed one. The slot and the installed painter are left as they
// are.
void shutdown(void) {
  auto *data = static_cast<DrawUtilData *>(*moduleSlot);
  for (int i = 0; i < kScratchCount; ++i) {
    vmemFree(data->lists[i]);
    data->lists[i] = nullptr;
    data->capacities[i] = 0;
  }
}

// Reserves the slot and builds the state on first use; later calls just return it. The fields are
// filled in before the shutdown function is registered, so shutdown finds initialised lists.
DrawUtilData *moduleData(void) {
  if (!moduleSlot) moduleSlot = vmoduleReserveSlot();
  if (!*moduleSlot) {
    vmoduleAllocSlot(moduleSlot, sizeof(DrawUtilData));
    auto *data = static_cast<DrawUtilData *>(*moduleSlot);
    for (int i = 0; i < kScratchCount; ++i) {
      data->lists[i] = nullptr;
      data->capacities[i] = 0;
    }
    data->keyBindingPainter = noKeyBinding;
    vmoduleAddShutdown(shutdown);
  }
  return static_cast<DrawUtilData *>(*moduleSlot);
}

// Returns a list with room for count rectangles, contents not cleared. Growing goes to twice the
// count and at least 4: from empty, 5 gives 10, a later 10 fits, and 11 gives 22. Growth may move
// the list, so a pointer from an earlier call for the same Scratch value must not be used after
// it. Callers therefore keep data that must live at the same time under different values.
vrect *scratch(Scratch which, int64_t count) {
  DrawUtilData *data = moduleData();
  if (count > data->capacities[which]) {
    // The count is 64-bit so that callers can multiply frames by bands without overflow; the limit
    // keeps the doubled capacity within an int.
    if (count > INT32_MAX / 2) _vexGenerate(&vexMemoryClass, vexEND);
    int capacity = std::max<int>(4, 2 * (int)count);
    data->lists[which] = static_cast<vrect *>(vmemRealloc(data->lists[which], (size_t)capacity * sizeof(vrect)));
    data->capacities[which] = capacity;
  }
  return data->lists[which];
}

int16_t saturated(int32_t v) { return (int16_t)std::clamp<int32_t>(v, INT16_MIN, INT16_MAX); }

// Clamps each component separately, so 40000 becomes 32767 instead of wrapping to a negative
// value. A clamped position does not adjust the size.
vrect rectOf(int32_t x, int32_t y, int32_t width, int32_t height) {
  return {saturated(x), saturated(y), saturated(width), saturated(height)};
}

// The width that the frame takes from a rectangle's size, and the offsets that move its lower-left
// corner inwards.
struct FrameGeometry {
  int32_t width, dx, dy;
};

// Half a line width of w, as the frames are inset by it.
FrameGeometry geometryFor(int32_t w) {
  // With adjustment on, an odd width cannot be halved evenly and the driver flags say which side
  // gets the larger part: w = 3 gives h = 1, so dx is 2 with vdrawDriverSTROKE_LEFT and 1 without.
  // Even widths give the same offset either way.
  if (_vdrawState()->flags & vdrawStateSTROKE_ADJUST) {
    w = std::max(w, 1);
    int32_t h = w / 2;
    vword driverFlags = vdrawCurrentDriver->flags;
    return {w, driverFlags & vdrawDriverSTROKE_LEFT ? w - h : h,
            driverFlags & vdrawDriverSTROKE_BELOW ? w - h : h};
  }
  // Without adjustment the half width is rounded up and the full width made even: w = 3 gives a =
  // 2 and width 4, and w = 0 gives a = 1 and width 2.
  int32_t a = std::max((w + 1) / 2, 1);
  return {2 * a, a, a};
}

FrameGeometry frameGeometry(void) { return geometryFor(_vdrawState()->roundedLineWidth); }

// The rectangles inset by half a line width, in the inset list.
const vrect *insetRects(const vrect *rects, int count, const FrameGeometry &g) {
  // The check comes before the list is sized, because count is used directly as a capacity and as
  // the loop bound.
  _vdrawCheckRects(rects, count);
  vrect *inset = scratch(kInset, count);
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    // With width 3 and offsets 1, a 10 by 10 rectangle at (0, 0) becomes (1, 1, 7, 7). A rectangle
    // smaller than the line width collapses to size 0 instead of turning negative.
    inset[i] = rectOf(r.x + g.dx, r.y + g.dy, std::max<int32_t>(r.width - g.width, 0),
                      std::max<int32_t>(r.height - g.width, 0));
  }
  return inset;
}

// True when the two share some area: rectangles that only touch along an edge do not overlap, and
// an empty one overlaps nothing.
bool overlaps(const vrect &a, const vrect &b) {
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
         a.y < b.y + b.height && b.y < a.y + a.height;
}

// True when inner lies within outer, shared edges included.
bool contains(const vrect &outer, const vrect &inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// The current colour, put back when the scope ends.
class ColourKeeper {
 public:
  // Takes a reference of its own, so the colour outlives its replacement in the graphics state
  // until it has been put back.
  ColourKeeper() : saved_(_vdrawState()->foreground) {
    if (saved_) vcolorRetain(saved_);
  }
  ColourKeeper(const ColourKeeper &) = delete;
  ColourKeeper &operator=(const ColourKeeper &) = delete;
  // Covers the way out through an exception, where restore was not reached. Errors are swallowed
  // because one leaving a destructor during unwinding would end the program.
  ~ColourKeeper() {
    if (changed_ && saved_) {
      try {
        vdrawCurrentOps->setColor(saved_);
      } catch (...) {
      }
    }
    if (saved_) vcolorRelease(saved_);
  }
  void set(vcolorShared *colour) {
    // Marked before the call, so that a setColor that raises partway is still undone by the
    // destructor.
    changed_ = true;
    vdrawCurrentOps->setColor(colour);
  }
  // The normal way out, where an error from setColor reaches the caller. The flag is cleared only
  // after success, so the destructor tries again if this fails.
  void restore() {
    if (changed_ && saved_) vdrawCurrentOps->setColor(saved_);
    changed_ = false;
  }

 private:
  vcolorShared *saved_;
  bool changed_ = false;
};

// Outer corner, size and band width of one frame.
struct Frame {
  int32_t x, y, width, height;
};

// The shadow frame of rectangles already inset by half the current line
// width: bands of width w lying inside the outer rectangles.
void shadowFrame(const vrect *rects, int count, vcolorShared *fill, vcolorShared *topLeft,
                 vcolorShared *bottomRight) {
  // Recomputed from the current state, so the rectangles must have been inset with the geometry of
  // the line width that is current now. vdrawEtchShadowRects sets the line width first for this
  // reason.
  const FrameGeometry g = frameGeometry();
  const int32_t w = g.width;
  ColourKeeper colour;
  if (fill) {
    colour.set(fill);
    vdrawCurrentPathOps->rectFill(rects, count);
  }

  // The frames whose band can show in the device clip.
  const vrect *clip;
  int clipCount;
  vdrawCurrentOps->getDeviceClipRects(&clip, &clipCount);
  vrect *frames = scratch(kFrames, count);
  int taking = 0;
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    // Undoes the inset: with w = 3 and offsets 1, (1, 1, 7, 7) gives the outer rectangle (0, 0,
    // 10, 10) and the inner one (3, 3, 4, 4).
    const vrect outer = rectOf(r.x - g.dx, r.y - g.dy, r.width + w, r.height + w);
    const vrect inner =
        rectOf(outer.x + w, outer.y + w, std::max<int32_t>(r.width - w, 0), std::max<int32_t>(r.height - w, 0));
    for (int c = 0; c < clipCount; ++c) {
      // A clip rectangle wholly inside the inner rectangle sees none of the band. One hit is
      // enough, and the break enters each frame once, so the list sized for count cannot overflow.
      if (overlaps(outer, clip[c]) && !contains(inner, clip[c])) {
        frames[taking++] = outer;
        break;
      }
    }
  }
  if (taking == 0) {
    // The fill may already have changed the colour, so it is put back on this early way out too.
    colour.restore();
    return;
  }

  // The polygons below are added to the current path, so anything the caller left there would be
  // filled with them.
  vdrawCurrentPathOps->newPath();
  if (bottomRight) {
    colour.set(bottomRight);
    // With no top-left band to follow, the bottom-right one has to carry its own mitres. The
    // polygon runs along the bottom and right outer edges and back along the inner ones, with
    // diagonals at the upper-right and lower-left corners.
    if (!topLeft) {
      for (int i = 0; i < taking; ++i) {
        const Frame f = {frames[i].x, frames[i].y, frames[i].width, frames[i].height};
        vdrawCurrentPathOps->moveTo(f.x, f.y);
        vdrawCurrentPathOps->lineTo(f.x + f.width, f.y);
        vdrawCurrentPathOps->lineTo(f.x + f.width, f.y + f.height);
        vdrawCurrentPathOps->lineTo(f.x + f.width - w, f.y + f.height - w);
        vdrawCurrentPathOps->lineTo(f.x + f.width - w, f.y + w);
        vdrawCurrentPathOps->lineTo(f.x + w, f.y + w);
        vdrawCurrentPathOps->closePath();
      }
      vdrawCurrentPathOps->fill(vdrawFILL_WINDING);
    } else {
      // Plain rectangles are enough here, because the top-left band painted later covers its half
      // of the two shared corners. For a 10 by 10 frame at (0, 0) with w = 2 they are (0, 0, 10,
      // 2) and (8, 2, 2, 8), which do not overlap.
      vrect *bands = scratch(kBands, 2 * (int64_t)taking);
      for (int i = 0; i < taking; ++i) {
        const Frame f = {frames[i].x, frames[i].y, frames[i].width, frames[i].height};
        bands[2 * i] = rectOf(f.x, f.y, f.width, w);
        bands[2 * i + 1] = rectOf(f.x + f.width - w, f.y + w, w, f.height - w);
      }
      vdrawCurrentPathOps->rectFill(bands, 2 * taking);
    }
  }
  if (topLeft) {
    colour.set(topLeft);
    if (!(vdrawCurrentDriver->flags & kPolygonBandFlags) && w <= kWidestRectangleBand) {
      // The two bands and the steps that mitre their far corners.
      const int perFrame = 2 + 2 * (w - 1);
      vrect *bands = scratch(kBands, (int64_t)perFrame * taking);
      int n = 0;
      for (int i = 0; i < taking; ++i) {
        const Frame f = {frames[i].x, frames[i].y, frames[i].width, frames[i].height};
        // Traced for a 10 by 10 frame at (0, 0) with w = 3: the top band is (0, 7, 8, 3) and the
        // left band (0, 2, 3, 8). The steps then add (8, 8, 1, 2) and (9, 9, 1, 1) at the upper
        // right, and (0, 1, 2, 1) and (0, 0, 1, 1) at the lower left. That makes six rectangles,
        // as perFrame counts; with w = 1 there are no steps and just two.
        bands[n++] = rectOf(f.x, f.y + f.height - w, f.width - w + 1, w);
        bands[n++] = rectOf(f.x, f.y + w - 1, w, f.height - w + 1);
        for (int32_t s = w - 1; s >= 1; --s) {
          bands[n++] = rectOf(f.x + f.width - s, f.y + f.height - s, 1, s);
          bands[n++] = rectOf(f.x, f.y + s - 1, s, 1);
        }
      }
      vdrawCurrentPathOps->rectFill(bands, n);
    } else {
      // The mirror image of the bottom-right polygon: up the left outer edge, along the top, then
      // back along the inner edges, with the diagonals on the same two corners.
      for (int i = 0; i < taking; ++i) {
        const Frame f = {frames[i].x, frames[i].y, frames[i].width, frames[i].height};
        vdrawCurrentPathOps->moveTo(f.x, f.y);
        vdrawCurrentPathOps->lineTo(f.x, f.y + f.height);
        vdrawCurrentPathOps->lineTo(f.x + f.width, f.y + f.height);
        vdrawCurrentPathOps->lineTo(f.x + f.width - w, f.y + f.height - w);
        vdrawCurrentPathOps->lineTo(f.x + w, f.y + f.height - w);
        vdrawCurrentPathOps->lineTo(f.x + w, f.y + w);
        vdrawCurrentPathOps->closePath();
      }
      vdrawCurrentPathOps->fill(vdrawFILL_WINDING);
    }
  }
  colour.restore();
}

// The line width, put back when the scope ends.
class LineWidthKeeper {
 public:
  // Saves the exact width and not the rounded one, so a fractional width comes back unchanged.
  LineWidthKeeper() : saved_(_vdrawState()->lineWidth) {}
  LineWidthKeeper(const LineWidthKeeper &) = delete;
  LineWidthKeeper &operator=(const LineWidthKeeper &) = delete;
  ~LineWidthKeeper() {
    if (restored_) return;
    try {
      vdrawCurrentOps->setLineWidth(saved_);
    } catch (...) {
    }
  }
  void restore() {
    // Set before the call, unlike in ColourKeeper: if setLineWidth raises here, the error goes to
    // the caller and the destructor does not try again.
    restored_ = true;
    vdrawCurrentOps->setLineWidth(saved_);
  }

 private:
  double saved_;
  bool restored_ = false;
};

// The set function must belong to the model; a model other than RGB gets its deltas through the
// HLS call.
void setColorFromModel(const vcolorModel *model, void (*set)(vcolor *, uint16_t, uint16_t, uint16_t), uint16_t c1,
                       uint16_t c2, uint16_t c3) {
  vcolorShared *shared = vcolorCreateSharedModel(model);
  set(&shared->color, c1, c2, c3);
  if (model == &vcolorModelRGB)
    vcolorSetRGBDeltas(&shared->color, 511, 511, 511);
  else
    vcolorSetHLSDeltas(&shared->color, 511, 511, 511);
  vcolorSetMaxDotDither(&shared->color, 64);
  // Drops the reference obtained at creation when the scope ends, also when setColor raises.
  struct Release {
    vcolorShared *colour;
    ~Release() { vcolorRelease(colour); }
  } release{shared};
  vdrawCurrentOps->setColor(shared);
}

// From user space to the image's space: the rectangle covers the image.
vmatrix rectToImage(const vimage *image, const vrect *rect) {
  if (!image || !rect) _vexGenerate(&vexArgNullClass, vexEND);
  const double sx = (double)image->pixmap.width / rect->width;
  const double sy = (double)image->pixmap.height / rect->height;
  return {(float)sx, 0, 0, (float)sy, (float)(-rect->x * sx), (float)(-rect->y * sy)};
}

// The transparency mask, or null; a deep one raises.
vimage *transparencyMask(const vimage *image) {
  if (!image) _vexGenerate(&vexArgNullClass, vexEND);
  vimage *mask = image->mask;
  if (mask && mask->pixmap.depth > 1)
    _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, "unable to render deep transparency", vexEND);
  return mask;
}

// The tiling grid of an area for an image.
struct TileGrid {
  int32_t width, height, ox, oy, columns, rows;
};

// How far origin lies past a tile boundary at or before it. For size 8, origin 13 gives 5, and
// origin -3 also gives 5, counted from the boundary at -8. Negative origins are handled apart
// because the C++ remainder takes the sign of the dividend. A negative exact multiple gives size,
// not 0.
int32_t tileOffset(int32_t origin, int32_t size) { return origin >= 0 ? origin % size : size - (-origin) % size; }

TileGrid tileGrid(const vimage *image, const vrect &area) {
  if (!image) _vexGenerate(&vexArgNullClass, vexEND);
  const int32_t W = image->pixmap.width, H = image->pixmap.height;
  // Must come before the remainders and divisions below, which would otherwise divide by zero.
  if (W <= 0 || H <= 0) _vexGenerate(&vexArgRangeClass, vexEND);
  const int32_t ox = tileOffset(area.x, W), oy = tileOffset(area.y, H);
  // Rounds up over the area plus its offset: an area at x = 5 of width 20 with tiles 8 wide gives
  // ox = 5 and (20 + 5 + 7) / 8 = 4 columns.
  return {W, H, ox, oy, (area.width + ox + W - 1) / W, (area.height + oy + H - 1) / H};
}

// The font's rounded ascent and descent and a string's rounded width.
struct StringMetrics {
  int32_t ascent, descent, width;
};

// A null string is accepted with length 0. Without a font all metrics are 0, so placement falls
// back to the rectangle's corner.
StringMetrics stringMetrics(const char *string, int length) {
  if (length < 0) _vexGenerate(&vexArgRangeClass, vexEND);
  if (!string && length > 0) _vexGenerate(&vexArgNullClass, vexEND);
  vfont *font = _vdrawState()->attributes->font;
  if (!font) return {0, 0, 0};
  return {_vdrawRoundFixed(vfontMetrics.ascent(font)), _vdrawRoundFixed(vfontMetrics.descent(font)),
          _vdrawRoundFixed(vfontStringWidth(font, string, (size_t)length))};
}

}  // namespace

void vdrawSetColorRGB(uint16_t red, uint16_t green, uint16_t blue) {
  setColorFromModel(&vcolorModelRGB, vcolorSetRGB, red, green, blue);
}

void vdrawSetColorHLS(uint16_t hue, uint16_t lightness, uint16_t saturation) {
  setColorFromModel(&vcolorModelHLS, vcolorSetHLS, hue, lightness, saturation);
}

int vdrawRectIsVisible(const vrect *rect) {
  if (!rect) _vexGenerate(&vexArgNullClass, vexEND);
  const vrect *clip;
  int count;
  vdrawCurrentOps->getDeviceClipRects(&clip, &count);
  return vregionIntersectsRect(rect, clip, count) ? 1 : 0;
}

void vdrawBevelRects(const vrect *rects, int count, vcolorShared *fill, vcolorShared *topLeft,
                     vcolorShared *bottomRight) {
  const vrect *inset = insetRects(rects, count, frameGeometry());
  shadowFrame(inset, count, fill, topLeft, bottomRight);
}

void vdrawEtchRects(const vrect *rects, int count, vcolorShared *colour1, vcolorShared *colour2) {
  // An etch is two frames side by side, each at least 1 wide, so the inset allows for a width of
  // at least 2.
  const FrameGeometry g = geometryFor(std::max<int32_t>(_vdrawState()->roundedLineWidth, 2));
  const vrect *inset = insetRects(rects, count, g);
  vdrawEtchShadowRects(inset, count, colour1, colour2);
}

void vdrawEtchShadowRects(const vrect *rects, int count, vcolorShared *colour1, vcolorShared *colour2) {
  _vdrawCheckRects(rects, count);
  // Read before the line width changes, since it derives from the caller's width.
  const int32_t h = std::max<int32_t>(_vdrawState()->roundedLineWidth / 2, 1);
  LineWidthKeeper lineWidth;
  vdrawCurrentOps->setLineWidth(h);
  // Taken after the new width is set, so that it matches the geometry shadowFrame will compute and
  // the offsets added here cancel there.
  const FrameGeometry g = frameGeometry();
  // The callers' rectangles may be the inset list: the grown and the moved
  // ones go to a list of their own.
  vrect *grown = scratch(kEtch, count);
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    // With width 4, stroke adjustment on and a 20 by 20 rectangle at (0, 0), vdrawEtchRects passes
    // (2, 2, 16, 16). Then h = 2 and the offsets are 1, so this gives (1, 1, 18, 18), whose band
    // has the outer rectangle (0, 0, 20, 20).
    grown[i] = rectOf(r.x - h + g.dx, r.y - h + g.dy, r.width + h, r.height + h);
  }
  shadowFrame(grown, count, nullptr, colour1, colour2);
  // The same list again: the grown rectangles have been painted and may be overwritten.
  vrect *moved = scratch(kEtch, count);
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    // Continuing the example, (3, 3, 14, 14) has the outer rectangle (2, 2, 16, 16), directly
    // inside the first band. Rectangles with no room for a second frame are left out, so n can be
    // less than count.
    if (r.width > h && r.height > h) moved[n++] = rectOf(r.x + g.dx, r.y + g.dy, r.width - h, r.height - h);
  }
  shadowFrame(moved, n, nullptr, colour2, colour1);
  lineWidth.restore();
}

// A stroke is centred on its path, so after the inset its outer edge falls on the given rectangle
// instead of outside it.
void vdrawFrameRects(const vrect *rects, int count) {
  const vrect *inset = insetRects(rects, count, frameGeometry());
  vdrawCurrentPathOps->rectStroke(inset, count);
}

void vdrawFrameArcs(const vrect *rects, int count, int angle1, int angle2) {
  const vrect *inset = insetRects(rects, count, frameGeometry());
  vdrawStrokeArcs(inset, count, angle1, angle2);
}

void vdrawFrameRoundRects(const vrect *rects, int count, int radius) {
  const vrect *inset = insetRects(rects, count, frameGeometry());
  vdrawStrokeRoundRects(inset, count, radius);
}

void vdrawFillRect(int x, int y, int width, int height) {
  const vrect r = rectOf(x, y, width, height);
  vdrawCurrentPathOps->rectFill(&r, 1);
}

void vdrawFrameRect(int x, int y, int width, int height) {
  const vrect r = rectOf(x, y, width, height);
  vdrawFrameRects(&r, 1);
}

void vdrawMoveToStringInRect(const char *string, int length, const vrect *rect, int flags) {
  if (!rect) _vexGenerate(&vexArgNullClass, vexEND);
  const StringMetrics m = stringMetrics(string, length);
  const int32_t height = m.ascent + m.descent;
  // With y up, the baseline sits the descent above the bottom. For ascent 9, descent 3 and a
  // rectangle 20 high at y = 0 the baseline is 3, and vertical centring adds (20 - 12) / 2 to make
  // 7.
  int32_t x = rect->x, y = rect->y + m.descent;
  if ((flags & vdrawSTRING_CENTER_X) && m.width < rect->width) x += (rect->width - m.width) / 2;
  if ((flags & vdrawSTRING_CENTER_Y) && height < rect->height) y += (rect->height - height) / 2;
  // This clip stays in the graphics state after the return; vdrawStringInRect removes it with its
  // save bracket, and other callers need one of their own.
  if (m.width > rect->width || height > rect->height) vdrawCurrentPathOps->rectClip(rect, 1);
  vdrawCurrentPathOps->moveTo(x, y);
}

void vdrawStringInRect(const char *string, int length, const vrect *rect, int flags) {
  vdrawSaveBracket bracket;
  vdrawMoveToStringInRect(string, length, rect, flags);
  vdrawCurrentPathOps->show(string, length);
  bracket.restore();
}

void vdrawUnderlineString(const char *string, int length, int showString) {
  const StringMetrics m = stringMetrics(string, length);
  double x, y;
  // The point is read first because drawing the underline moves it. From (10, 50) with a line
  // width of 2 and a string 30 wide, the line runs from x = 10 to 40 at y = 48, and without
  // showString the point ends at (40, 50).
  vdrawGetCurrentPointFloat(&x, &y);
  vdrawCurrentPathOps->moveToFloat(x, y - _vdrawState()->roundedLineWidth);
  vdrawCurrentPathOps->rLineTo(m.width, 0);
  vdrawCurrentPathOps->stroke();
  if (showString) {
    vdrawCurrentPathOps->moveToFloat(x, y);
    vdrawCurrentPathOps->show(string, length);
  } else {
    vdrawCurrentPathOps->moveToFloat(x + m.width, y);
  }
}

void vdrawSetKeyBindingPainter(vdrawKeyBindingPainter painter) {
  // Null is replaced here, so the stored pointer can be called without a test.
  moduleData()->keyBindingPainter = painter ? painter : noKeyBinding;
}

void vdrawShowKeyBinding(uint32_t binding) { moduleData()->keyBindingPainter(binding); }

void vdrawImage(vimage *image, const vrect *rect) {
  const vmatrix m = rectToImage(image, rect);
  vdrawCurrentPathOps->image(image, &m);
}

void vdrawImageMask(vimage *image, const vrect *rect) {
  const vmatrix m = rectToImage(image, rect);
  vdrawCurrentPathOps->imageMask(image, &m);
}

void vdrawImageAtPoint(vimage *image) { vdrawCurrentPathOps->imageAtPoint(image); }

void vdrawImageTransparent(vimage *image, const vrect *rect) {
  const vmatrix m = rectToImage(image, rect);
  vimage *mask = transparencyMask(image);
  if (!mask) {
    vdrawCurrentPathOps->image(image, &m);
    return;
  }
  vdrawSaveBracket bracket;
  // Clears the path so that the clip is made from the mask alone. The matrix comes from the
  // image's size, so the mask lines up with the image when both have the same size.
  vdrawCurrentPathOps->newPath();
  vdrawCurrentPathOps->maskPath(mask, &m);
  vdrawCurrentPathOps->clip(vdrawFILL_WINDING);
  vdrawCurrentPathOps->image(image, &m);
  bracket.restore();
}

void vdrawImageTransparentAtPoint(vimage *image) {
  vimage *mask = transparencyMask(image);
  if (!mask) {
    vdrawCurrentPathOps->imageAtPoint(image);
    return;
  }
  // Kept because newPath below discards the current point, and the image must land where its mask
  // did.
  double x, y;
  vdrawGetCurrentPointFloat(&x, &y);
  vdrawSaveBracket bracket;
  vdrawCurrentPathOps->moveToFloat(x, y);
  vdrawCurrentPathOps->maskPathAtPoint(mask);
  vdrawCurrentPathOps->clip(vdrawFILL_WINDING);
  // The mask path stays current after the clip and takes no moveTo.
  vdrawCurrentPathOps->newPath();
  vdrawCurrentPathOps->moveToFloat(x, y);
  vdrawCurrentPathOps->imageAtPoint(image);
  bracket.restore();
}

void vdrawTileImage(vimage *image, const vrect *area, vdrawImagePainter painter) {
  if (!area || !painter) _vexGenerate(&vexArgNullClass, vexEND);
  // An empty area returns before the image is looked at, so a null or zero-sized image raises
  // nothing in that case.
  if (area->width <= 0 || area->height <= 0) return;
  const TileGrid grid = tileGrid(image, *area);
  int px, py;
  vdrawGetCurrentPoint(&px, &py);
  vdrawSaveBracket bracket;
  const vrect clip = rectOf(px, py, area->width, area->height);
  vdrawCurrentPathOps->rectClip(&clip, 1);
  // The area's origin sets only the phase of the grid; the position comes from the current point.
  // Starting back by the offsets puts the first tile partly outside the clip, which cuts it at the
  // area's edge.
  vdrawCurrentPathOps->moveTo(px - grid.ox, py - grid.oy);
  for (int32_t row = 0; row < grid.rows; ++row) {
    for (int32_t column = 0; column < grid.columns; ++column) {
      painter(image);
      // The step is relative, so the painter must leave the current point where it found it, or
      // the following tiles shift.
      vdrawCurrentPathOps->rMoveTo(grid.width, 0);
    }
    // Goes back over all columns and up one row.
    vdrawCurrentPathOps->rMoveTo(-grid.width * grid.columns, grid.height);
  }
  bracket.restore();
}

void vdrawTileImageScaled(vimage *image, const vrect *area, const vrect *destination,
                          vdrawScaledImagePainter painter) {
  if (!area || !destination || !painter) _vexGenerate(&vexArgNullClass, vexEND);
  // Also keeps the divisions below from dividing by zero.
  if (area->width <= 0 || area->height <= 0 || destination->width <= 0 || destination->height <= 0) return;
  const TileGrid grid = tileGrid(image, *area);
  const double sx = (double)area->width / destination->width;
  const double sy = (double)area->height / destination->height;
  // Maps the destination's left edge to pixel ox of the first tile. For ox = 5, an area 20 wide
  // and a destination at x = 100 of width 10, sx = 2 and tx = -195, so x = 100 gives 5.
  double tx = grid.ox - destination->x * sx;
  double ty = grid.oy - destination->y * sy;
  vdrawSaveBracket bracket;
  vdrawCurrentPathOps->rectClip(destination, 1);
  for (int32_t row = 0; row < grid.rows; ++row) {
    for (int32_t column = 0; column < grid.columns; ++column) {
      const vmatrix transform = {(float)sx, 0, 0, (float)sy, (float)tx, (float)ty};
      painter(image, &transform);
      // Moving one tile right lowers the translation by a tile: with width 8, -195 becomes -203,
      // which puts the next tile's pixel 0 at x = 101.5, where the previous tile ends. The running
      // values stay double and are narrowed afresh for each tile, so float rounding does not build
      // up.
      tx -= grid.width;
    }
    // Undoes the row's column steps before moving up to the next row.
    tx += (double)grid.width * grid.columns;
    ty -= grid.height;
  }
  bracket.restore();
}
