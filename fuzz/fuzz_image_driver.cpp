// Runs sequences of drawing operations read from the input on the native
// drawing driver, drawing into images: targets of every depth and masks, attributes (colours,
// transfer modes, widths, caps, joins, dashes, miter limits, fill rules),
// polygons and polylines of extreme points, rectangles, ellipse pieces and
// rounded rectangles of any size and angle, clip rectangles and clip masks,
// text and images under any matrix (degenerate, huge, turned), the pixel
// memory written, read and resized while a target is open, and drawing an
// image into itself.
//
// Checks, after every operation: it raised nothing but "Arg" (and below)
// and "Unimplemented" (what the engine does not offer yet: a rectangle
// fill under a turned matrix is a path fill).
// After every input the engine goes back to the null device: every image's
// drawing copy is gone from its ring, and no platform object is left.
// fuzz-links: nembra_window
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/byte_reader.h"
#include "fuzz/draw_fuzz.h"
#include "platform/tests/support/build_paths.h"
#include "platform/gdi/gdi_testing.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/color/vcolorpalette.h"
#include "window/draw/vdraw_int.h"
#include "window/driver/vdrawmsw.h"
#include "window/gdi/vfontmsw.h"
#include "window/font/vfont.h"
#include "window/raster/vimage.h"

namespace {

fuzzdraw::Fixture fixture{"native driver", {&vexArgClass, &vexModuleUnimplementedClass}};

// Made once and kept for the process.
constexpr int kImages = 6;
vimage *images[kImages];  // 32, 24, 8 (palette), 4 (no palette), 1, 1 bits
vimage *clipMask;
vfont *fonts[2];
volatile uint32_t readSink;  // what reading the pixels found, kept from the optimiser

int16_t readCoordinate(ByteReader &in) {
  uint8_t b = in.byte();
  static const int16_t special[] = {INT16_MIN, INT16_MAX, -1, 0, 1, 40, 63, 64, -200, 1000};
  if (b < 10) return special[b];
  if (b < 0xF0) return int16_t(b - 60);
  int high = in.byte();
  return int16_t(high << 8 | in.byte());
}

vfixed readFixed(ByteReader &in) {
  uint8_t b = in.byte();
  static const vfixed special[] = {0,        vfixedONE, -vfixedONE, 2 * vfixedONE, vfixedONE / 2, 13 * vfixedONE,
                                   -13 * vfixedONE, INT32_MAX, INT32_MIN, 1,  -1, 90 * vfixedONE, 360 * vfixedONE,
                                   -360 * vfixedONE, 45 * vfixedONE, 0x8000};
  if (b < 16) return special[b];
  if (b < 0xE0) return vfixed((int(b) - 100) * 0x4000);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | in.byte();
  return vfixed(v);
}

double readDouble(ByteReader &in) {
  uint8_t b = in.byte();
  static const double special[] = {0, 1, -1, 0.4, 2.5, 1e9, -1e9, NAN, INFINITY, 30000};
  if (b < 10) return special[b];
  return (b - 10) * 0.25;
}

vmatrixFixed readMatrix(ByteReader &in) {
  vmatrixFixed m{0, readFixed(in), readFixed(in), readFixed(in), readFixed(in), readFixed(in), readFixed(in)};
  m.flags = vmatrixFixedClassify(&m);
  return m;
}

int readRects(ByteReader &in, vrect *rects) {
  int count = in.byte() % 4;
  for (int i = 0; i < count; ++i)
    rects[i] = vrect{readCoordinate(in), readCoordinate(in), readCoordinate(in), readCoordinate(in)};
  return count;
}

int readPoints(ByteReader &in, vdrawPoint *points) {
  int count = in.byte() % 24;
  for (int i = 0; i < count; ++i) points[i] = vdrawPoint{readCoordinate(in), readCoordinate(in)};
  return count;
}

bool onDriver() { return vdrawCurrentDriver == &vdrawMSWDriver; }
void *data() { return _vdrawEngine.driverData; }
vimage *target() { return static_cast<vimage *>(vdrawCurrentState->device->target); }

void setFillRule(bool evenOdd) {
  vdrawGState *s = _vdrawUnshareState();
  s->flags = uint16_t(evenOdd ? s->flags | vdrawStateEVEN_ODD : s->flags & ~vdrawStateEVEN_ODD);
  s->changed |= vdrawChangedFILL_RULE;
}

void primitive(ByteReader &in) {
  const vdrawDriver *d = vdrawCurrentDriver;
  vrect rects[3];
  vdrawPoint points[24];
  int count;
  switch (in.byte() % 9) {
    case 0:
      count = readPoints(in, points);
      _vdrawSyncState(vdrawSYNC_FILL);
      d->fillPolygons(data(), points, count);
      break;
    case 1:
      count = readPoints(in, points);
      _vdrawSyncState(vdrawSYNC_STROKE);
      d->strokePolylines(data(), points, count);
      break;
    case 2:
      count = readRects(in, rects);
      _vdrawSyncState(vdrawSYNC_FILL);
      d->fillRects(data(), rects, count);
      break;
    case 3:
      count = readRects(in, rects);
      _vdrawSyncState(vdrawSYNC_STROKE);
      d->strokeRects(data(), rects, count);
      break;
    case 4: {
      count = readRects(in, rects);
      vfixed start = readFixed(in), sweep = readFixed(in);
      switch (in.byte() % 3) {
        case 0: _vdrawSyncState(vdrawSYNC_FILL), d->fillChordsDevice(data(), rects, count, start, sweep); break;
        case 1: _vdrawSyncState(vdrawSYNC_FILL), d->fillPiesDevice(data(), rects, count, start, sweep); break;
        default: _vdrawSyncState(vdrawSYNC_STROKE), d->strokeArcsDevice(data(), rects, count, start, sweep); break;
      }
      break;
    }
    case 5: {
      count = readRects(in, rects);
      int rx = readCoordinate(in), ry = readCoordinate(in);
      if (in.byte() & 1) _vdrawSyncState(vdrawSYNC_FILL), d->fillRoundRectsDevice(data(), rects, count, rx, ry);
      else _vdrawSyncState(vdrawSYNC_STROKE), d->strokeRoundRectsDevice(data(), rects, count, rx, ry);
      break;
    }
    case 6: {
      char text[40];
      int n = in.byte() % 40;
      for (int i = 0; i < n; ++i) text[i] = char(in.byte());
      vmatrixFixed m = readMatrix(in);
      _vdrawSyncState(vdrawSYNC_TEXT);
      d->showText(data(), text, n, &m);
      break;
    }
    case 7: {
      uint8_t which = in.byte();
      vimage *source = which & 0x80 ? target() : images[which % kImages];
      vmatrixFixed m = readMatrix(in);
      _vdrawSyncState(vdrawSYNC_IMAGE);
      if (which & 0x40) d->drawImage(data(), source, &m);
      else d->drawMaskedImage(data(), which & 0x20 ? clipMask : source, &m);
      break;
    }
    default:
      if (in.byte() & 1) {
        count = readRects(in, rects);
        d->setClipRects(data(), rects, count);
      } else {
        int x = readCoordinate(in);
        d->setClipMask(data(), clipMask, x, readCoordinate(in));
      }
      break;
  }
}

void operation(ByteReader &in) {
  const vdrawOps *o = vdrawCurrentOps;
  switch (in.byte() % 12) {
    case 0: {
      uint8_t b = in.byte();
      vdrawUseImageDevice(images[b % kImages], b & 0x80 ? vdrawTargetMASK : 0);
      break;
    }
    case 1: o->setColor(fixture.colours[in.byte() % 3]); break;
    case 2: o->setTransferMode(in.byte() % 20); break;
    case 3: o->setLineWidth(readDouble(in)); break;
    case 4: {
      static const int caps[] = {vdrawCAP_BUTT, vdrawCAP_ROUND, vdrawCAP_PROJECTING};
      static const int joins[] = {vdrawJOIN_MITER, vdrawJOIN_ROUND, vdrawJOIN_BEVEL};
      uint8_t b = in.byte();
      o->setLineCap(caps[b % 3]);
      o->setLineJoin(joins[b / 3 % 3]);
      o->setMiterLimit(readDouble(in));
      o->setStrokeAdjust(b & 0x80 ? vdrawSTROKE_ADJUST : 0);
      break;
    }
    case 5: {
      int n = in.byte() % 24;
      float lengths[24];
      for (int i = 0; i < n; ++i) lengths[i] = float(readDouble(in));
      o->setDash(n, lengths, readDouble(in));
      break;
    }
    case 6: {
      uint8_t b = in.byte();
      setFillRule(b & 1);
      int x = readCoordinate(in);
      vdrawSetPatternOrigin(x, readCoordinate(in));
      o->setFont(fonts[b >> 1 & 1]);
      break;
    }
    case 7: {
      vmatrixFixed m = readMatrix(in);
      vmatrix f;
      vmatrixFixedToFloat(&m, &f);
      o->setMatrix(&f);
      break;
    }
    case 8: {
      vrect r[3];
      int n = readRects(in, r);
      uint8_t b = in.byte();
      if (b % 3 == 0) vdrawCurrentPathOps->rectFill(r, n);
      else if (b % 3 == 1) vdrawCurrentPathOps->rectClip(r, n);
      else (b & 4 ? o->gSave : o->gRestore)();
      break;
    }
    case 9: {
      if (!onDriver()) break;
      vpixmap *p = &target()->pixmap;
      uint8_t b = in.byte();
      if (b % 3 == 0) {
        vpixmapFill(p, uint32_t(b) * 0x01010101u);
      } else if (b % 3 == 1) {
        vpixmapRaster raster;
        vpixmapOpenRaster(&raster, p);
        uint32_t sum = 0;
        for (int n = p->width * p->height; n > 0; --n) sum += raster.ops.getNext(&raster);
        readSink = sum;
        vpixmapCloseRaster(&raster);
      } else {
        int width = 1 + in.byte() % 80, height = 1 + in.byte() % 80;
        vpixmapSetSize(p, width, height, in.byte() % 32, 0);
        const vdrawDevice *device = vdrawCurrentState->device;
        vdrawUseImageDevice(target(), device->targetFlags & vdrawTargetMASK);
      }
      break;
    }
    default:
      if (onDriver()) primitive(in);
      break;
  }
}

// What an input may have changed beyond what the fixture resets.
void resetMore() {
  _vdrawSetDash(0, nullptr, 0);
  _vdrawSetLineWidth(1);
  vmatrix identity = {1, 0, 0, 1, 0, 0};
  _vdrawSetMatrix(&identity);
  vdrawUseNullDevice();
  for (vimage *image : images) fuzzdraw::dropNativeBitmaps(image);
  fuzzdraw::dropKeptObjects();
  fuzzdraw::dropNativeBitmaps(clipMask);
}

vimage *newImage(int width, int height, int depth) {
  vimage *image = vimageCreate(width, height, 2);
  vpixmapSetDepth(&image->pixmap, depth);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);  // number formats for font sizes
  // The platform's families, which the driver draws text in.
  _vfontMSWStartup();
  fonts[0] = vfontFind(vscribeLiteral("family:System-size:13"));
  fonts[1] = vfontFind(vscribeLiteral("family:DejaVu Sans-face:bold-size:16"));
  vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
  images[0] = newImage(64, 48, 32);
  images[1] = newImage(33, 17, 24);
  images[2] = newImage(40, 30, 8);
  vcolorPalette *palette = vimageGetPalette(images[2]);
  for (int i = 0; i < 256; ++i)
    vcolorSetRGB(&palette->colors[i], uint16_t(i * 257), uint16_t((i * 7 & 255) * 257), uint16_t((255 - i) * 257));
  images[3] = newImage(20, 20, 4);
  images[4] = newImage(50, 50, 1);
  images[5] = newImage(1, 1, 1);
  clipMask = newImage(23, 19, 1);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &clipMask->pixmap);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 23; ++x) raster.ops.setAt(&raster, x, y, (x * x + y * y) % 7 < 4);
  vpixmapCloseRaster(&raster);
  // The objects every target shares (the colour layer's) made
  // before they are counted.
  vdrawUseImageDevice(images[0], 0);
  fixture.start(1000, resetMore);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  ByteReader in{bytes, size};
  for (int step = 0; step < 100 && in.more(); ++step) fixture.guarded([&] { operation(in); });
  fixture.finish(resetMore);
  for (vimage *image : images) {
    const vring *ring = image->pixmap.representations;
    fixture.check(!ring || ring->next == ring, "a drawing copy left on an image's ring");
  }
  return 0;
}
