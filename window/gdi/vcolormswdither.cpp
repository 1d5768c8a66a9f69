// Dithering: ordered pattern dithers that turn one colour into a square
// pattern of up to 8 x 8 device pixels, and Floyd-Steinberg error diffusion
// that turns whole pixel buffers into device values. Every form maps
// colours through the current model's component tables.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "window/gdi/vcolormsw.h"

namespace {

// The 8 x 8 ordered-dither matrix.
constexpr uint8_t kMatrix[8][8] = {
    {0, 48, 12, 60, 3, 51, 15, 63}, {32, 16, 44, 28, 35, 19, 47, 31}, {8, 56, 4, 52, 11, 59, 7, 55},
    {40, 24, 36, 20, 43, 27, 39, 23}, {2, 50, 14, 62, 1, 49, 13, 61}, {34, 18, 46, 30, 33, 17, 45, 29},
    {10, 58, 6, 54, 9, 57, 5, 53},    {42, 26, 38, 22, 41, 25, 37, 21}};

// The matrix value of pattern pixel (row, column) for a pattern of side s:
// a sub-sampling that holds exactly the values 0 .. s^2 - 1.
inline int matrixAt(int side, int row, int column) { return kMatrix[row * (8 / side)][column * (8 / side)]; }

// The largest pattern area a colour allows: its maximum dot dither, at
// most 64; the 1 x 1 pattern is always tried.
inline int dotLimit(const vcolor *colour) {
  int limit = colour->spec->maxDotDither;
  return std::clamp(limit, 1, 64);
}

// Writes an s x s pattern through the writer, pixel(row, column, matrix
// value) giving each value.
template <class Pixel>
void writePattern(vpixmapRaster *writer, int side, Pixel pixel) {
  for (int i = 0; i < side; ++i) {
    writer->ops.seek(writer, 0, i);
    for (int j = 0; j < side; ++j) writer->ops.setNext(writer, pixel(i, j, matrixAt(side, i, j)));
  }
}

// Threshold and residual of one component between device values lo and hi
// (step 3 of the grey dither) for a pattern of 4^k dots.
struct Split {
  int64_t threshold, residual;
};
inline Split split(int64_t wanted, int64_t lo, int64_t hi, int k) {
  int64_t range = hi - lo, f = wanted - lo, dots = int64_t{1} << (2 * k);
  int64_t t = range ? (range / 2 + f * dots) / range : 0;
  return {t, f - ((range * t) >> (2 * k))};
}

inline uint32_t tableSum(const vcolorMSWState &s, uint16_t red, uint16_t green, uint16_t blue) {
  return static_cast<uint32_t>(s.tables[red >> s.tableShift].red + s.tables[green >> s.tableShift].green +
                               s.tables[blue >> s.tableShift].blue);
}

// ---- Floyd-Steinberg ------------------------------------------------------------------------------

struct Colour {
  int32_t c[3];
};

// The device colour of a value: from the table, or rebuilt per component
// on true colour.
template <bool True>
inline Colour deviceColour(const vcolorMSWState &s, uint32_t value) {
  if constexpr (True) {
    return {{s.device[(value >> s.shift[0]) & s.mask[0]].red, s.device[(value >> s.shift[1]) & s.mask[1]].green,
             s.device[(value >> s.shift[2]) & s.mask[2]].blue}};
  } else {
    if (value >= static_cast<uint32_t>(s.deviceCount)) return {{0, 0, 0}};
    const vcolorMSWDeviceColor &d = s.device[value];
    return {{d.red, d.green, d.blue}};
  }
}

inline uint16_t clampComponent(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// A colour's brightness as the grey of the same brightness: the mean of
// its components, so that every hue from black to full makes a ramp of
// grey (each primary a third of white, each secondary two thirds).
inline Colour greyOf(const Colour &c) {
  int32_t mean = (c.c[0] + c.c[1] + c.c[2]) / 3;
  return {{mean, mean, mean}};
}

// Error diffusion over width x height pixels. `source` has begin(row) and
// next() -> Colour; `sink` has begin(row), put(value) and end().
//
// The error is added to the wanted colour before it is clamped to the
// components' range. On a display of greys (monochrome among them) the
// colour is diffused as its grey: diffused per component, a saturated
// component would be clamped back at full every pixel while the greys
// drawn fall short of it, so a full red or blue never built up the error
// that turns a pixel white (and stayed black) and a green never the one
// that turns a pixel black.
template <bool True, class Source, class Sink>
void diffuse(int width, int height, Source &source, Sink &sink) {
  if (width <= 0 || height <= 0) return;
  vcolorMSWState &s = *_vcolorMSWGetState();
  const bool greys = !True && (s.monochrome || s.grey);
  _vcolorMSWEnsureErrorBuffer(width);
  const size_t rowEntries = static_cast<size_t>(width) + 2;
  int32_t *current = s.errors, *below = s.errors + 3 * rowEntries;
  std::fill(current, current + 3 * rowEntries, 0);
  for (int y = 0; y < height; ++y) {
    std::fill(below, below + 3 * rowEntries, 0);
    source.begin(y);
    sink.begin(y);
    for (int x = 0; x < width; ++x) {
      Colour colour = source.next();
      if (greys) colour = greyOf(colour);
      int32_t *e = current + 3 * (x + 1);
      uint16_t wanted[3];
      for (int k = 0; k < 3; ++k) wanted[k] = clampComponent(colour.c[k] + (e[k] >> 4));
      uint32_t value = _vcolorMSWIndexFromTables(wanted[0], wanted[1], wanted[2]);
      sink.put(value);
      Colour device = deviceColour<True>(s, value);
      for (int k = 0; k < 3; ++k) {
        int32_t error = wanted[k] - device.c[k];
        current[3 * (x + 2) + k] += error * 7;
        below[3 * x + k] += error * 3;
        below[3 * (x + 1) + k] += error * 5;
        below[3 * (x + 2) + k] += error;
      }
    }
    sink.end();
    std::swap(current, below);
  }
}

// Sources.
struct IndexSource {  // palette indices through a raster
  vpixmapRaster *reader;
  std::vector<Colour> colours;
  IndexSource(vpixmapRaster *r, const vcolorPalette *palette) : reader(r) {
    int count = palette ? palette->count : 0;
    colours.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      uint16_t red, green, blue;
      vcolorGetRGB(&palette->colors[i], &red, &green, &blue);
      colours[static_cast<size_t>(i)] = {{red, green, blue}};
    }
  }
  Colour of(uint32_t index) const { return index < colours.size() ? colours[index] : Colour{{0, 0, 0}}; }
  void begin(int y) { reader->ops.seek(reader, 0, y); }
  Colour next() { return of(reader->ops.getNext(reader)); }
};
struct ByteIndexSource : IndexSource {  // palette indices as 8-bit rows
  const uint8_t *row = nullptr;
  using IndexSource::IndexSource;
  void begin(int y) { row = reader->row0 + reader->stride * y; }
  Colour next() { return of(*row++); }
};
// A packed 0x00RRGGBB pixel's colour: each 8-bit component v as v x 257,
// so 255 is full intensity (v x 256 would make white 0xFF00 and draw it
// one level darker on true colour).
inline Colour unpack(uint32_t p) {
  return {{static_cast<int32_t>(((p >> 16) & 255) * 257), static_cast<int32_t>(((p >> 8) & 255) * 257),
           static_cast<int32_t>((p & 255) * 257)}};
}
struct PackedSource {
  vpixmapRaster *reader;
  void begin(int y) { reader->ops.seek(reader, 0, y); }
  Colour next() { return unpack(reader->ops.getNext(reader)); }
};
struct SolidSource {
  Colour colour;
  void begin(int) {}
  Colour next() { return colour; }
};

// Sinks.
struct RasterSink {
  vpixmapRaster *writer;
  void begin(int y) { writer->ops.seek(writer, 0, y); }
  void put(uint32_t value) { writer->ops.setNext(writer, value); }
  void end() {}
};
struct ByteSink {
  vpixmapRaster *writer;
  uint8_t *row = nullptr;
  void begin(int y) { row = writer->row0 + writer->stride * y; }
  void put(uint32_t value) { *row++ = static_cast<uint8_t>(value); }
  void end() {}
};
// 1-bit rows, most significant bit first, the last byte left-aligned.
struct BitSink {
  vpixmapRaster *writer;
  uint8_t *row = nullptr;
  unsigned byte = 0;
  int bits = 0;
  void begin(int y) {
    row = writer->row0 + writer->stride * y;
    byte = 0;
    bits = 0;
  }
  void put(uint32_t value) {
    byte = (byte << 1) | (value != 0);
    if (++bits == 8) {
      *row++ = static_cast<uint8_t>(byte);
      byte = 0;
      bits = 0;
    }
  }
  void end() {
    if (bits) *row = static_cast<uint8_t>(byte << (8 - bits));
  }
};

void requireTables(const char *procedure) {
  if (!_vcolorMSWGetState()->tables)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "the native colour module has not started",
                 vexSetProcedureName, procedure, vexEND);
}

}  // namespace

// ---- tolerance and pattern dithers ----------------------------------------------------------------

int _vcolorMSWWithinTolerance(const vcolor *colour, int dr, int dg, int db) {
  const vcolorSpec *spec = colour->spec;
  int type = spec->deltaType & vcolorDELTA_TYPE_MASK;
  if ((type & 0xF) != vcolorDELTAS_RGB) {
    // HLS and CMY tolerances: tested on the colour in the RGB model.
    vcolor copy = *colour;
    vcolorSetModel(&copy, &vcolorModelRGB);
    spec = copy.spec;
    type = (type & vcolorDELTA_SINGLE) | vcolorDELTAS_RGB;
  }
  if (type & vcolorDELTA_SINGLE) {
    int64_t limit = spec->delta[0] / 4, r = dr >> 2, g = dg >> 2, b = db >> 2;
    return limit * limit >= r * r + g * g + b * b;
  }
  return std::abs(dr) <= spec->delta[0] && std::abs(dg) <= spec->delta[1] && std::abs(db) <= spec->delta[2];
}

int _vcolorMSWDitherGrey(const vcolor *colour, vpixmapRaster *writer, int *side) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  requireTables("_vcolorMSWDitherGrey");
  if (!s.remap)
    _vexGenerate(&vexModuleStateClass, vexSetMessage, "the colour model has no grey levels", vexSetProcedureName,
                 "_vcolorMSWDitherGrey", vexEND);
  uint16_t red, green, blue;
  vcolorGetRGB(colour, &red, &green, &blue);
  int64_t luminance = (7471LL * blue + 38469LL * green + 19595LL * red) >> 16;
  uint32_t at = tableSum(s, red, green, blue);
  uint32_t entry = s.remap[at], lo = entry, hi = entry;
  if (s.device[entry].red < luminance) {
    for (int k = static_cast<int>(at) + 1; k < s.remapLength; ++k)
      if (s.remap[k] != entry) {
        hi = s.remap[k];
        break;
      }
  } else {
    for (int k = static_cast<int>(at) - 1; k >= 0; --k)
      if (s.remap[k] != entry) {
        lo = s.remap[k];
        break;
      }
  }
  int limit = dotLimit(colour);
  int result = 0;
  for (int k = 0; k < 4 && (1 << (2 * k)) <= limit; ++k) {
    int size = 1 << k;
    Split part = split(luminance, s.device[lo].red, s.device[hi].red, k);
    writePattern(writer, size, [&](int, int, int m) { return m < part.threshold ? hi : lo; });
    *side = size;
    int r = static_cast<int>(part.residual);
    if (_vcolorMSWWithinTolerance(colour, r, r, r)) {
      result = 1;
      break;
    }
  }
  return result;
}

int _vcolorMSWDitherRGB(const vcolor *colour, vpixmapRaster *writer, int *side) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  requireTables("_vcolorMSWDitherRGB");
  uint16_t wanted[3];
  vcolorGetRGB(colour, &wanted[0], &wanted[1], &wanted[2]);
  auto contribution = [&](int bin, int component) {
    const vcolorMSWTableEntry &e = s.tables[bin];
    return component == 0 ? e.red : component == 1 ? e.green : e.blue;
  };
  int32_t own[3];
  int bin[3];
  for (int k = 0; k < 3; ++k) {
    bin[k] = wanted[k] >> s.tableShift;
    own[k] = contribution(bin[k], k);
  }
  uint16_t model[3];
  s.rgbFromIndex(static_cast<uint32_t>(own[0] + own[1] + own[2]), &model[0], &model[1], &model[2]);
  int32_t lower[3], upper[3];
  for (int k = 0; k < 3; ++k) {
    lower[k] = upper[k] = own[k];
    if (model[k] < wanted[k]) {
      for (int b = bin[k] + 1; b < s.bins; ++b)
        if (contribution(b, k) != own[k]) {
          upper[k] = contribution(b, k);
          break;
        }
    } else {
      for (int b = bin[k] - 1; b >= 0; --b)
        if (contribution(b, k) != own[k]) {
          lower[k] = contribution(b, k);
          break;
        }
    }
  }
  uint16_t lo[3], hi[3];
  s.rgbFromIndex(static_cast<uint32_t>(lower[0] + lower[1] + lower[2]), &lo[0], &lo[1], &lo[2]);
  s.rgbFromIndex(static_cast<uint32_t>(upper[0] + upper[1] + upper[2]), &hi[0], &hi[1], &hi[2]);
  int limit = dotLimit(colour);
  int result = 0;
  for (int k = 0; k < 4 && (1 << (2 * k)) <= limit; ++k) {
    int size = 1 << k;
    Split part[3];
    for (int c = 0; c < 3; ++c) part[c] = split(wanted[c], lo[c], hi[c], k);
    writePattern(writer, size, [&](int, int, int m) {
      uint32_t value = 0;
      for (int c = 0; c < 3; ++c) value += static_cast<uint32_t>(m < part[c].threshold ? upper[c] : lower[c]);
      return value;
    });
    *side = size;
    if (_vcolorMSWWithinTolerance(colour, static_cast<int>(part[0].residual), static_cast<int>(part[1].residual),
                                  static_cast<int>(part[2].residual))) {
      result = 1;
      break;
    }
  }
  return result;
}

int _vcolorMSWDitherMix(const vcolor *colour, vpixmapRaster *writer, int *side) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  requireTables("_vcolorMSWDitherMix");
  uint16_t wanted[3];
  vcolorGetRGB(colour, &wanted[0], &wanted[1], &wanted[2]);
  struct Dot {
    uint32_t value;
    int64_t luminance;
  };
  Dot dots[64];
  int limit = dotLimit(colour);
  int result = 0;
  for (int k = 0; k < 4 && (1 << (2 * k)) <= limit; ++k) {
    const int size = 1 << k, count = size * size;
    // The device colours whose running mean follows the colour: each one
    // the nearest to what the mean still lacks.
    int64_t sum[3] = {0, 0, 0};
    for (int n = 0; n < count; ++n) {
      uint16_t lack[3], device[3];
      for (int c = 0; c < 3; ++c)
        lack[c] = static_cast<uint16_t>(std::clamp<int64_t>(int64_t{wanted[c]} * (n + 1) - sum[c], 0, 65535));
      uint32_t value = s.indexFromRGB(lack[0], lack[1], lack[2]);
      s.rgbFromIndex(value, &device[0], &device[1], &device[2]);
      for (int c = 0; c < 3; ++c) sum[c] += device[c];
      dots[n] = {value, (7471LL * device[2] + 38469LL * device[1] + 19595LL * device[0]) >> 16};
    }
    // The lightest where the matrix is lowest, as the grey dither puts its
    // upper level, so that two colours alternate in a checkerboard.
    std::stable_sort(dots, dots + count, [](const Dot &a, const Dot &b) { return a.luminance > b.luminance; });
    writePattern(writer, size, [&](int, int, int m) { return dots[m].value; });
    *side = size;
    if (_vcolorMSWWithinTolerance(colour, static_cast<int>(wanted[0] - sum[0] / count),
                                  static_cast<int>(wanted[1] - sum[1] / count),
                                  static_cast<int>(wanted[2] - sum[2] / count))) {
      result = 1;
      break;
    }
  }
  return result;
}

int _vcolorMSWDitherNearest(const vcolor *colour, vpixmapRaster *writer, int *side) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  requireTables("_vcolorMSWDitherNearest");
  uint16_t red, green, blue, dr, dg, db;
  vcolorGetRGB(colour, &red, &green, &blue);
  uint32_t value = s.indexFromRGB(red, green, blue);
  s.rgbFromIndex(value, &dr, &dg, &db);
  writePattern(writer, 1, [&](int, int, int) { return value; });
  *side = 1;
  if (_vcolorMSWWithinTolerance(colour, red - dr, green - dg, blue - db)) return 1;
  if (colour->spec->maxDotDither > 3 && s.patternFallback) return s.patternFallback(colour, writer, side);
  return 0;
}

// ---- image dithers ----------------------------------------------------------------------------------

void _vcolorMSWEnsureErrorBuffer(int width) {
  vcolorMSWState &s = *_vcolorMSWGetState();
  if (width < 0) width = 0;
  int64_t need = 2 * static_cast<int64_t>(width) + 4;
  if (s.errors && need <= s.errorRoom) return;
  if (need > INT32_MAX / 3) _vexGenerate(&vexArgRangeClass, vexSetProcedureName, "_vcolorMSWEnsureErrorBuffer", vexEND);
  int room = std::max<int>(static_cast<int>(need), 128);
  s.errors = static_cast<int32_t *>(vmemRealloc(s.errors, static_cast<size_t>(room) * 3 * sizeof(int32_t)));
  s.errorRoom = room;
}

namespace {

// An image dither's body: the tables checked, then the diffusion from the
// source to the sink.
template <bool True, class Source, class Sink>
void ditherWith(const char *procedure, int width, int height, Source &&source, Sink &&sink) {
  requireTables(procedure);
  diffuse<True>(width, height, source, sink);
}

}  // namespace

void _vcolorMSWDitherImage(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                           const vcolorPalette *palette) {
  ditherWith<false>("_vcolorMSWDitherImage", width, height, IndexSource(reader, palette), RasterSink{writer});
}

void _vcolorMSWDitherToBits(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                            const vcolorPalette *palette) {
  ditherWith<false>("_vcolorMSWDitherToBits", width, height, ByteIndexSource(reader, palette), BitSink{writer});
}

void _vcolorMSWDitherToBytes(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                             const vcolorPalette *palette) {
  ditherWith<false>("_vcolorMSWDitherToBytes", width, height, ByteIndexSource(reader, palette), ByteSink{writer});
}

void _vcolorMSWDitherTrue(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                          const vcolorPalette *palette) {
  ditherWith<true>("_vcolorMSWDitherTrue", width, height, IndexSource(reader, palette), RasterSink{writer});
}

void _vcolorMSWDitherPacked(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                            const vcolorPalette *) {
  ditherWith<false>("_vcolorMSWDitherPacked", width, height, PackedSource{reader}, RasterSink{writer});
}

void _vcolorMSWDitherPackedTrue(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                                const vcolorPalette *) {
  ditherWith<true>("_vcolorMSWDitherPackedTrue", width, height, PackedSource{reader}, RasterSink{writer});
}

void _vcolorMSWDitherSolid(uint16_t red, uint16_t green, uint16_t blue, vpixmapRaster *writer, int width,
                           int height) {
  if (_vcolorMSWGetState()->trueColor)
    _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, "unable to dither rgb values to trinary display",
                 vexSetProcedureName, "_vcolorMSWDitherSolid", vexEND);
  ditherWith<false>("_vcolorMSWDitherSolid", width, height, SolidSource{{{red, green, blue}}}, RasterSink{writer});
}

// ---- pixel conversion -------------------------------------------------------------------------------

int _vcolorMSWPaletteExact(const vcolorPalette *palette, int tolerance, uint32_t *values) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  requireTables("_vcolorMSWPaletteExact");
  int exact = 1;
  for (int i = 0; i < palette->count; ++i) {
    uint16_t red, green, blue, dr, dg, db;
    vcolorGetRGB(&palette->colors[i], &red, &green, &blue);
    values[i] = s.indexFromRGB(red, green, blue);
    s.rgbFromIndex(values[i], &dr, &dg, &db);
    if (std::abs(red - dr) > tolerance || std::abs(green - dg) > tolerance || std::abs(blue - db) > tolerance)
      exact = 0;
  }
  return exact;
}

namespace {

// Maps every pixel of the reader through `map` into the writer.
template <class Map>
void mapPixels(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height, Map map) {
  for (int y = 0; y < height; ++y) {
    reader->ops.seek(reader, 0, y);
    writer->ops.seek(writer, 0, y);
    for (int x = 0; x < width; ++x) writer->ops.setNext(writer, map(reader->ops.getNext(reader)));
  }
}

// 24-bit packed rows into 24-bit rows over other memory (a DIB's): the
// bytes are walked directly, in each side's byte order. False, doing
// nothing, for other rasters.
bool mapPacked24(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height) {
  if (reader->pixmap->depth != 24 || writer->pixmap->depth != 24 || writer->member) return false;
  const bool readMsb = reader->pixmap->flags & vpixmapMSB_FIRST, writeMsb = writer->pixmap->flags & vpixmapMSB_FIRST;
  // Each source byte takes one of 256 values: the component tables are
  // read once per value, in the order the bytes lie in memory, so a pixel
  // costs three loads, two additions and the remap's load when there is one.
  const vcolorMSWState &s = *_vcolorMSWGetState();
  uint32_t parts[3][256];
  for (int v = 0; v < 256; ++v) {
    const vcolorMSWTableEntry &entry = s.tables[(v * 257) >> s.tableShift];
    parts[readMsb ? 0 : 2][v] = static_cast<uint32_t>(entry.red);
    parts[1][v] = static_cast<uint32_t>(entry.green);
    parts[readMsb ? 2 : 0][v] = static_cast<uint32_t>(entry.blue);
  }
  const uint32_t *remap = s.remap;
  const int high = writeMsb ? 0 : 2, low = writeMsb ? 2 : 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t *in = reader->row0 + reader->stride * y;
    uint8_t *out = writer->row0 + writer->stride * y;
    for (int x = 0; x < width; ++x, in += 3, out += 3) {
      uint32_t value = parts[0][in[0]] + parts[1][in[1]] + parts[2][in[2]];
      if (remap) value = remap[value];
      out[high] = uint8_t(value >> 16);
      out[1] = uint8_t(value >> 8);
      out[low] = uint8_t(value);
    }
  }
  return true;
}

// A source without a palette: packed RGB through the tables, or 1 bit to
// black and white.
void mapDirect(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height, int sourceDepth) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  if (sourceDepth == 24 && mapPacked24(reader, writer, width, height)) return;
  if (sourceDepth > 1) {
    mapPixels(reader, writer, width, height, [](uint32_t p) {
      Colour c = unpack(p);
      return _vcolorMSWIndexFromTables(static_cast<uint16_t>(c.c[0]), static_cast<uint16_t>(c.c[1]),
                                       static_cast<uint16_t>(c.c[2]));
    });
  } else {
    mapPixels(reader, writer, width, height, [&s](uint32_t p) { return p ? s.white : s.black; });
  }
}

// Pixels through a per-index table; indices beyond it read as black.
void mapThrough(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height, const std::vector<uint32_t> &values) {
  uint32_t black = _vcolorMSWGetState()->black;
  mapPixels(reader, writer, width, height,
            [&values, black](uint32_t p) { return p < values.size() ? values[p] : black; });
}

}  // namespace

void _vcolorMSWConvertPixels(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height, int sourceDepth,
                             int targetDepth, int direct, const vcolorPalette *palette) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  requireTables("_vcolorMSWConvertPixels");
  if (targetDepth >= sourceDepth) {
    if (!palette) return mapDirect(reader, writer, width, height, sourceDepth);
    if (palette->count <= 256) {
      std::vector<uint32_t> values(palette->count);
      if (_vcolorMSWPaletteExact(palette, 255, values.data())) return mapThrough(reader, writer, width, height, values);
    }
  }
  _vcolorMSWEnsureErrorBuffer(width);
  if (!palette) return s.ditherPacked(reader, writer, width, height, nullptr);
  if (sourceDepth == 8 && direct && targetDepth == 1) return s.ditherToBits(reader, writer, width, height, palette);
  if (sourceDepth == 8 && direct && targetDepth == 8) return s.ditherToBytes(reader, writer, width, height, palette);
  s.ditherImage(reader, writer, width, height, palette);
}

void _vcolorMSWConvertPixelsNoDither(vpixmapRaster *reader, vpixmapRaster *writer, int width, int height,
                                     int sourceDepth, int, int, const vcolorPalette *palette) {
  const vcolorMSWState &s = *_vcolorMSWGetState();
  requireTables("_vcolorMSWConvertPixelsNoDither");
  if (!palette) return mapDirect(reader, writer, width, height, sourceDepth);
  std::vector<uint32_t> values(palette->count);
  for (int i = 0; i < palette->count; ++i) {
    uint16_t red, green, blue;
    vcolorGetRGB(&palette->colors[i], &red, &green, &blue);
    values[static_cast<size_t>(i)] =
        palette->count > 256 ? _vcolorMSWIndexFromTables(red, green, blue) : s.indexFromRGB(red, green, blue);
  }
  mapThrough(reader, writer, width, height, values);
}
