// Native image conversion on random images: the 8-bit palette display or
// true colour (the first byte), any depth, size up to 300 x 300, row
// padding, byte and row order, no palette, a palette of 0 to 300 colours
// (duplicates, pixel values beyond it), the device colours themselves or
// some of them, dithered or not; every kind is pulled from the pixels and
// written back where it has a push.
//
// Checks:
// - no conversion raises, and pulling a kind leaves the pixels as they were;
// - a DIB shares the pixel memory exactly when the layout matches (depth,
//   byte and row order, stride), and is never a copy then;
// - raw kinds round trip exactly (values wider than the DIB keep its low
//   bits); the static device bitmap never writes back;
// - an image whose palette colours are all device colours converts the
//   same dithered and undithered;
// - no graphics object is left once the image is gone.
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/byte_reader.h"
#include "platform/gdi/gdi_testing.h"
#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "window/color/vcolorpalette.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vcolormsw_testing.h"
#include "window/gdi/vimagemsw.h"
#include "window/gdi/vwindowgdi_testing.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/raster/vimage.h"

namespace {

// A failed check names its line before the abort.
void checkAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_image_convert: check failed at line %d\n", line);
  std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

// Runs `body`; nothing may be raised.
template <class Body>
void mustNotRaise(Body body) {
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    vexDumpChain(vdebugGetErrorStream());
    std::abort();
  } vexEND_HANDLING;
}

// The display the colour layer runs on; switched (the layer made afresh)
// when an input asks for the other one.
int currentMode = -1;

HPALETTE toolkitPalette(void) { return _vcolorMSWGetState()->palette; }
void realizeToolkitPalette(HDC dc, int always) { _vcolorMSWRealizePalette(dc, always); }
constexpr vwindowMSWPaletteHooks kPaletteRoad{toolkitPalette, realizeToolkitPalette};

void useDisplay(int mode) {
  if (mode == currentMode) return;
  _vcolorMSWTestReset();
  _vwindowMSWTestResetGDI();
  _vwindowMSWSetDisplayDepth(0);
  check(platformTestSetDisplay(mode ? PLATFORM_DISPLAY_PALETTE_8 : PLATFORM_DISPLAY_TRUE_COLOR));
  _vcolorMSWStartup();
  _vwindowMSWSetDisplayDepth(_vcolorMSWGetState()->depth);
  vwindowMSWInstallPalette(&kPaletteRoad);
  currentMode = mode;
  // The pooled DCs every conversion takes, made now so that counting
  // graphics objects around an input counts only what it made.
  for (int depth : {1, 8}) {
    vimage *warm = vimageCreate(3, 3, 1u << depth);
    for (vwindowMSWKindOps *kind : {&_vimageMSWDibKind, &_vimageMSWDdbKind, &_vimageMSWStaticDdbKind,
                                    &_vpixmapMSWDibKind, &_vpixmapMSWDdbKind}) {
      vring *member = vpixmapGetRepresentation(&warm->pixmap, &kind->ring);
      vringSetCurrent(vpixmapGetRepresentation(&warm->pixmap, &vpixmapPixelsOps));
      vringUpdate(member);
      vringSetCurrent(member);
      vringUpdate(vpixmapGetRepresentation(&warm->pixmap, &vpixmapPixelsOps));
    }
    vinstanceDestroy(&warm->pixmap.object.instance);
  }
}

// A small generator seeded from the input, for pixels and palettes.
struct Numbers {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

std::vector<uint32_t> values(vpixmap *pixmap) {
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, pixmap);
  std::vector<uint32_t> all(size_t(pixmap->width) * pixmap->height);
  for (int y = 0; y < pixmap->height; ++y) {
    raster.ops.seek(&raster, 0, y);
    for (int x = 0; x < pixmap->width; ++x) all[size_t(y) * pixmap->width + x] = raster.ops.getNext(&raster);
  }
  vpixmapCloseRaster(&raster);
  return all;
}

vring *pixelsOf(vpixmap *pixmap) { return vpixmapGetRepresentation(pixmap, &vpixmapPixelsOps); }

// The pixmap's pixels can be a DIB of `depth` as they lie.
bool layoutMatches(vpixmap *pixmap, int depth) {
  return pixmap->depth == depth && !(pixmap->flags & (vpixmapMSB_FIRST | vpixmapBOTTOM_UP)) &&
         vpixmapGetRowBytes(pixmap) == _vwindowMSWDibStride(depth, pixmap->width);
}

// The colours (0x00RRGGBB) a display DIB's values stand for: two device
// values of one colour are the same to the eye.
std::vector<uint32_t> dibColours(vwindowMSWDib *record) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  vpixmapRaster raster;
  _vimageMSWOpenRaster(&raster, record, 0);
  std::vector<uint32_t> colours;
  for (int y = 0; y < record->header.biHeight; ++y) {
    raster.ops.seek(&raster, 0, y);
    for (int x = 0; x < record->header.biWidth; ++x) {
      const uint32_t value = raster.ops.getNext(&raster);
      if (record->header.biBitCount == 24) {
        colours.push_back(value);
      } else {
        uint16_t r, g, b;
        s.rgbFromIndex(value, &r, &g, &b);
        colours.push_back(uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | (b >> 8));
      }
    }
  }
  _vimageMSWCloseRaster(&raster);
  return colours;
}

// Removes a member from the pixmap's ring.
void drop(vpixmap *pixmap, vring *member) {
  const bool entry = pixmap->representations == member;
  vring *rest = vringRemove(member);
  if (entry) pixmap->representations = rest;
}

struct Kind {
  vwindowMSWKindOps *ops;
  bool dib, raw, image, palette, pushes;
};

// FUZZ_IMAGE_CONVERT_DISPLAY=palette or =truecolour keeps one display for
// the whole run (the first byte is read and ignored): a run then counts its
// executions on that display alone, and never pays for switching.
int fixedDisplay(void) {
  static const int fixed = [] {
    const char *name = std::getenv("FUZZ_IMAGE_CONVERT_DISPLAY");
    if (!name) return -1;
    if (!std::strcmp(name, "palette")) return 1;
    if (!std::strcmp(name, "truecolour")) return 0;
    std::fprintf(stderr, "fuzz_image_convert: FUZZ_IMAGE_CONVERT_DISPLAY is palette or truecolour\n");
    std::exit(2);
  }();
  return fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteReader in{data, size};
  const int asked = in.byte() & 1;
  useDisplay(fixedDisplay() >= 0 ? fixedDisplay() : asked);
  const vcolorMSWState &s = *_vcolorMSWGetState();
  const int displayClass = _vwindowMSWDepthClass(s.depth);
  const int objects = platformTestGdiObjectCount();

  const int depths[] = {1, 2, 4, 8, 16, 24, 32};
  const int pads[] = {1, 8, 16, 32};
  // Sides up to 300, mostly up to 48 (a quarter of the inputs large), so
  // that many inputs run in the time of a large one.
  auto side = [&in] {
    const int high = in.byte(), low = in.byte();
    return (high & 0xC0) == 0xC0 ? 1 + (high << 8 | low) % 300 : 1 + low % 48;
  };
  const int width = side(), height = side();
  const int depth = depths[in.byte() % 7];
  const uint8_t layout = in.byte(), paletteKind = in.byte() % 4, flags = in.byte();
  const int count = (in.byte() << 8 | in.byte()) % 301;
  Numbers numbers{uint32_t(in.byte()) << 24 | uint32_t(in.byte()) << 16 | uint32_t(in.byte()) << 8 | in.byte()};

  vimage *image = vimageCreate(width, height, 2);
  vinstanceGuard held(&image->pixmap.object.instance);
  vpixmap *pixmap = &image->pixmap;
  bool deviceColoursOnly = false;
  switch (paletteKind) {
    case 0:
      vimageSetNoPalette(image, 1);
      vpixmapSetDepth(pixmap, depth);
      break;
    case 1: {  // a palette of its own, duplicates included
      vcolorPalette *palette = vcolorPaletteCreate();
      vcolorPaletteSetCount(palette, static_cast<uint16_t>(count));
      for (int i = 0; i < count; ++i) {
        const uint32_t pick = numbers.next();
        uint16_t r, g, b;
        if (i && pick % 4 == 0) {
          vcolorGetRGB(&palette->colors[pick % i], &r, &g, &b);
        } else {
          r = static_cast<uint16_t>(pick), g = static_cast<uint16_t>(pick >> 3), b = static_cast<uint16_t>(pick * 7);
        }
        vcolorSetRGB(&palette->colors[i], r, g, b);
      }
      vimageSetPaletteOwned(image, palette);
      break;
    }
    case 2:  // the device colours themselves: a direct image
      if (!s.deviceColors) return 0;
      vimageSetPalette(image, s.deviceColors);
      deviceColoursOnly = true;
      break;
    case 3: {  // some device colours the nearest search takes, duplicates included
      std::vector<int> candidates;
      for (int i = 0; i < s.deviceCount && s.device; ++i)
        if (s.device[i].flags & vcolorMSWDEVICE_CANDIDATE) candidates.push_back(i);
      if (candidates.empty()) return 0;
      vcolorPalette *palette = vcolorPaletteCreate();
      const int n = 1 + count % 256;
      vcolorPaletteSetCount(palette, static_cast<uint16_t>(n));
      for (int i = 0; i < n; ++i) {
        const vcolorMSWDeviceColor &d = s.device[candidates[numbers.next() % candidates.size()]];
        vcolorSetRGB(&palette->colors[i], d.red, d.green, d.blue);
      }
      vimageSetPaletteOwned(image, palette);
      deviceColoursOnly = true;
      break;
    }
  }
  // Rows padded below a byte are walked by no raster: bytes at least.
  vpixmapSetRowPad(pixmap, pixmap->depth < 8 && pads[layout & 3] == 1 ? 8 : pads[layout & 3]);
  vpixmapSetByteOrder(pixmap, layout & 4);
  vpixmapSetRowOrder(pixmap, layout & 8);
  vimageSetNoDither(image, flags & 1);

  // Pixels: runs of one value, values beyond the palette included.
  {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, pixmap);
    const uint32_t mask = pixmap->depth >= 32 ? 0xFFFFFFFFu : (1u << pixmap->depth) - 1;
    uint32_t value = 0;
    for (int y = 0; y < height; ++y) {
      raster.ops.seek(&raster, 0, y);
      for (int x = 0; x < width; ++x) {
        const uint32_t n = numbers.next();
        if (n % 8 == 0) value = (numbers.next() << 8 ^ numbers.next()) & mask;
        raster.ops.setNext(&raster, value);
      }
    }
    vpixmapCloseRaster(&raster);
  }
  const std::vector<uint32_t> before = values(pixmap);

  const Kind kinds[] = {
      {&_vimageMSWDibKind, true, false, true, false, true},
      {&_vimageMSWPaletteDibKind, true, false, true, true, true},
      {&_vimageMSWDdbKind, false, false, true, false, true},
      {&_vimageMSWStaticDdbKind, false, false, true, false, false},
      {&_vpixmapMSWDibKind, true, true, false, false, true},
      {&_vpixmapMSWDdbKind, false, true, false, false, true},
  };
  const bool direct = image->palette && image->palette == s.deviceColors && !(image->imageFlags & vimageNO_PALETTE);
  for (const Kind &kind : kinds) {
    vring *member = vpixmapGetRepresentation(pixmap, &kind.ops->ring);
    vringSetCurrent(pixelsOf(pixmap));
    mustNotRaise([&] { vringUpdate(member); });
    check(values(pixmap) == before);
    const int rawDepth = pixmap->depth == 1 ? 1 : displayClass;
    if (kind.dib) {
      auto *record = static_cast<vwindowMSWDib *>(member->value);
      const int dibDepth = record->header.biBitCount;
      const bool shares = kind.raw || direct || (kind.palette && dibDepth <= 8);
      const bool matches = shares && layoutMatches(pixmap, dibDepth);
      const bool shared = (member->flags & 4) != 0;
      check(shared == matches);
      check(shared == (record->bits == vpixmapGetBufferPixels(pixelsOf(pixmap))));
      if (kind.raw) check(dibDepth == rawDepth);
    }
    // And back.
    vringSetCurrent(member);
    vring *pixels = pixelsOf(pixmap);
    mustNotRaise([&] { vringUpdate(pixels); });
    const std::vector<uint32_t> after = values(pixmap);
    if (!kind.pushes) check(after == before);
    if (kind.raw) {
      const int held = pixmap->depth == 1 ? 1 : displayClass;
      const uint32_t keep = pixmap->depth <= held ? 0xFFFFFFFFu : (held >= 32 ? 0xFFFFFFFFu : (1u << held) - 1);
      const bool exact = kind.dib || s.trueColor || pixmap->depth == 1;
      if (exact)
        for (size_t i = 0; i < after.size(); ++i) check(after[i] == (before[i] & keep));
    }
    // Put the pixels back for the next kind.
    {
      vpixmapRaster raster;
      vpixmapOpenRaster(&raster, pixmap);
      for (int y = 0; y < height; ++y) {
        raster.ops.seek(&raster, 0, y);
        for (int x = 0; x < width; ++x) raster.ops.setNext(&raster, before[size_t(y) * width + x]);
      }
      vpixmapCloseRaster(&raster);
    }
    drop(pixmap, member);
  }

  // Device colours only: dithering changes nothing.
  if (deviceColoursOnly) {
    std::vector<uint32_t> colours[2];
    for (int noDither = 0; noDither < 2; ++noDither) {
      vimageSetNoDither(image, noDither);
      vring *member = vpixmapGetRepresentation(pixmap, &_vimageMSWDibKind.ring);
      vringSetCurrent(pixelsOf(pixmap));
      mustNotRaise([&] { vringUpdate(member); });
      colours[noDither] = dibColours(static_cast<vwindowMSWDib *>(member->value));
      drop(pixmap, member);
    }
    check(colours[0] == colours[1]);
  }

  held.reset();
  check(platformTestGdiObjectCount() == objects);
  return 0;
}
