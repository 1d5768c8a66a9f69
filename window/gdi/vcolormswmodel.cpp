// Classification of the display, the five colour models and their tables.
//
// Every model maps a colour to a device value through component tables:
// T[red >> shift].red + T[green >> shift].green + T[blue >> shift].blue,
// then through the remap table when the model has one. Palette and
// fixed-colour models refine single colours with the nearest-colour grid
// (vcolormswgrid.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "resource/prefs/vpref.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vscribe.h"
#include "runtime/vsys.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vcolormsw_testing.h"
#include "window/gdi/vwindowgdi.h"

namespace {

// The one state that start-up fills and the functions below read directly. Zero is its rest
// condition: `freeAll` returns it to that, which also clears `started`, so a later start-up builds
// everything afresh.
constinit vcolorMSWState processState{};
// Kept outside the state so that zeroing the state does not forget it. The exit handler is
// therefore added once, even when start-up runs again after a shutdown.
constinit int exitHandlerAdded = 0;

bool preferenceSet(const char *name) { return vprefGetString(vprefGetRoot(), vscribeLiteral(name)) != nullptr; }

// The least power of two, at least 2, not below `n`.
int binsFor(int n) {
  // Starting at 2 keeps `tableShift` at 15 or less. For example 12 gives 16, 36 gives 64, and 64
  // stays 64.
  int bins = 2;
  while (bins < n) bins <<= 1;
  return bins;
}

// Exact for the powers of two that `binsFor` returns; other values would round up.
int log2Of(int bins) {
  int e = 0;
  while ((1 << e) < bins) ++e;
  return e;
}

vcolorMSWTableEntry *newTables(vcolorMSWState &s, int bins) {
  s.tables = static_cast<vcolorMSWTableEntry *>(vmemAllocZeroed(static_cast<size_t>(bins) * sizeof(vcolorMSWTableEntry)));
  s.bins = bins;
  // Leaves just the top bits of a 16-bit component as the bin number: 16 bins give shift 12, so
  // 0xFFFF falls in bin 15, the last one.
  s.tableShift = 16 - log2Of(bins);
  return s.tables;
}

// Grey tables: the table index is a grey level 0..L-1 weighted 0.299,
// 0.587 and 0.114.
void greyTables(vcolorMSWState &s, int levels, int minimumBins) {
  int bins = binsFor(minimumBins);
  vcolorMSWTableEntry *t = newTables(s, bins);
  // The weights are 16.16 fixed-point fractions. Blue takes what is left, so the three always add
  // up to `levels`. With 64 levels green gets 37, red 19 and blue 8.
  int64_t wG = ((static_cast<int64_t>(levels - 1) * 38469) >> 16) + 1;
  int64_t wR = ((static_cast<int64_t>(levels - 1) * 19595) >> 16) + 1;
  int64_t wB = levels - wG - wR;
  // Since i stays below `bins`, each share stays below its weight and the sum of three never
  // reaches `levels`. With 64 levels and 16 bins the last bin gives 17 + 34 + 7 = 58, inside a
  // 64-entry remap table.
  for (int i = 0; i < bins; ++i)
    t[i] = {static_cast<int32_t>(wR * i / bins), static_cast<int32_t>(wG * i / bins),
            static_cast<int32_t>(wB * i / bins)};
}

// Lookup-cube tables of side b: index (red level x b + green level) x b +
// blue level.
void cubeTables(vcolorMSWState &s, int side, int minimumBins) {
  int bins = binsFor(minimumBins);
  vcolorMSWTableEntry *t = newTables(s, bins);
  for (int i = 0; i < bins; ++i) {
    // Spreads the bins evenly over the levels. With side 6 and 32 bins, bins 0 to 5 give level 0,
    // bin 6 gives 36 / 32 = 1 and bin 31 gives 186 / 32 = 5.
    int level = i * side / bins;
    t[i] = {side * side * level, side * level, level};
  }
}

// The centre of bin i of n over 0..0xFFFF: 0xFFFF / n / 2 + i x 0xFFFF / n.
inline int64_t binCentre(int i, int n) { return 0xFFFF / n / 2 + static_cast<int64_t>(i) * 0xFFFF / n; }

// A component value in 0..0xFFFF paired with what the search should yield for it: a share of a
// table sum in `levelTable`, a device index in `nearestLevel`.
struct Level {
  int32_t value;
  int32_t index;
};

// One component of level tables: bin i takes the index of the level nearest
// to the bin's centre (a centre below the midpoint of two neighbours takes
// the lower one). `levels` sorted ascending by value, not empty.
void levelTable(vcolorMSWState &s, const std::vector<Level> &levels, int component) {
  // Fills one component and leaves the other two alone, so a model calls this three times.
  // `newTables` must have run first, as the bin count comes from the state.
  for (int i = 0; i < s.bins; ++i) {
    int64_t centre = binCentre(i, s.bins);
    // Finds the first level at or above the centre, so the nearest level is either this one or the
    // one just before it.
    auto upper = std::lower_bound(levels.begin(), levels.end(), centre,
                                  [](const Level &level, int64_t c) { return level.value < c; });
    const Level *chosen;
    if (upper == levels.begin())
      chosen = &*upper;
    else if (upper == levels.end())
      chosen = &levels.back();
    else {
      const Level &lower = *(upper - 1);
      // Doubling the centre avoids halving the sum and losing its last bit. With 2048 bins and
      // levels 0 and 257, bin 3 has centre 110 and 220 < 257 takes the lower, while bin 4 has
      // centre 142 and 284 takes the upper. An exact tie goes to the upper.
      chosen = 2 * centre < static_cast<int64_t>(lower.value) + upper->value ? &lower : &*upper;
    }
    int32_t *slot = component == 0 ? &s.tables[i].red : component == 1 ? &s.tables[i].green : &s.tables[i].blue;
    *slot = chosen->index;
  }
}

// Squared length in the same 14-bit scale as the grid, used to rank colours from darkest to
// lightest.
inline int64_t weight(const vcolorMSWDeviceColor &c) {
  int64_t r = c.red / 4, g = c.green / 4, b = c.blue / 4;
  return r * r + g * g + b * b;
}

// The valid entries (flags 7) sorted ascending by red, as levels.
std::vector<Level> validByRed(const vcolorMSWState &s) {
  std::vector<Level> levels;
  for (int i = 0; i < s.deviceCount; ++i)
    if ((s.device[i].flags & vcolorMSWDEVICE_VALID) == vcolorMSWDEVICE_VALID) levels.push_back({s.device[i].red, i});
  // Stable, so entries of equal red stay in device index order.
  std::stable_sort(levels.begin(), levels.end(), [](const Level &a, const Level &b) { return a.value < b.value; });
  return levels;
}

// The level of `levels` nearest to `centre` (the lower one below a
// midpoint).
int32_t nearestLevel(const std::vector<Level> &levels, int64_t centre) {
  auto upper = std::lower_bound(levels.begin(), levels.end(), centre,
                                [](const Level &level, int64_t c) { return level.value < c; });
  // Outside the range of the levels the end level is taken. The list must not be empty, because
  // `back` has nothing to return then.
  if (upper == levels.begin()) return upper->index;
  if (upper == levels.end()) return levels.back().index;
  const Level &lower = *(upper - 1);
  return 2 * centre < static_cast<int64_t>(lower.value) + upper->value ? lower.index : upper->index;
}

// The entries start at zero and the caller fills them. A non-null `remap` is also what makes
// `_vcolorMSWIndexFromTables` translate its sum.
uint32_t *newRemap(vcolorMSWState &s, int length) {
  s.remap = static_cast<uint32_t *>(vmemAllocZeroed(static_cast<size_t>(length) * sizeof(uint32_t)));
  s.remapLength = length;
  return s.remap;
}

// Needs `device` and `deviceCount` filled, including the candidate flags, since the builder raises
// when no entry has one. An exponent of 3 means 8 cells per axis: shift 13 and 512 cells.
void buildGrid(vcolorMSWState &s) {
  int exponent = 0;
  s.grid = _vcolorMSWBuildGrid(s.device, s.deviceCount, &exponent);
  s.gridExponent = exponent;
  s.gridShift = 16 - exponent;
  s.gridCells = 1 << (3 * exponent);
}

// Frees what start-up built, the palette's part first (ramps without
// update, private colours, the palette and its tables), and zeroes the
// state.
void freeAll(vcolorMSWState &s) {
  // Must cope with a half-built state, because a failed start-up ends here too; hence the null
  // checks on what may not have been made yet.
  _vcolorMSWFreeObjects();
  _vcolorMSWShutdownPalette();
  // The exponent gives the number of cells and the device count tells which cell layout was used,
  // so both must still hold their build-time values here.
  _vcolorMSWFreeGrid(s.grid, s.gridExponent, s.deviceCount);
  void *blocks[] = {s.tables, s.remap, s.device, s.errors};
  for (void *block : blocks)
    if (block) vmemFree(block);
  if (s.pattern) vinstanceDestroy(&s.pattern->object.instance);
  if (s.deviceColors) vcolorPaletteDestroy(s.deviceColors);
  _vcolorMSWDestroyCaches();
  // Comes last, as the calls above still need the pointers and counts.
  s = vcolorMSWState{};
}

// A preference read as a real; `fallback` when absent or not a number.
double realPreference(const char *name, double fallback) {
  const char *text = vprefGetString(vprefGetRoot(), vscribeLiteral(name));
  if (!text) return fallback;
  char *end = nullptr;
  double value = std::strtod(text, &end);
  // Text without a leading number, as well as infinity and NaN, gives the fallback. Trailing text
  // after a number is ignored.
  if (end == text || !std::isfinite(value)) return fallback;
  return value;
}

long integerPreference(const char *name, long fallback) {
  const char *text = vprefGetString(vprefGetRoot(), vscribeLiteral(name));
  if (!text) return fallback;
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Reads the leading decimal digits and ignores what follows, so "12x" gives 12; text that does
  // not start with a number gives the fallback.
  return end == text ? fallback : value;
}

void exitHandler(void) { _vcolorMSWShutdown(); }

// The start-up proper; the caller frees everything when it raises.
void startup(vcolorMSWState &s) {
  // Display classification.
  HDC dc = vwindowCreateMSWDC(0);
  int planes = GetDeviceCaps(dc, PLANES), bitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
  int numColors = GetDeviceCaps(dc, NUMCOLORS), rasterCaps = GetDeviceCaps(dc, RASTERCAPS);
  int sizePalette = GetDeviceCaps(dc, SIZEPALETTE), numReserved = GetDeviceCaps(dc, NUMRESERVED);
  // All capabilities are read before the context is released, and it is released before anything
  // below can raise.
  vwindowFreeMSWDC(dc);
  s.depth = planes * bitsPerPixel;
  s.paletteDisplay = (rasterCaps & RC_PALETTE) != 0;
  if (s.paletteDisplay) {
    s.colors = sizePalette;
    s.reserved = numReserved;
  } else {
    int c = numColors;
    // NUMCOLORS is -1 on devices deeper than 8 bits, so the count is worked out from the depth: 16
    // bits give 65536. From 32 bits on the shift would not fit an int, so the largest int stands
    // in.
    if (c < 0 || s.depth > 8) c = s.depth >= 32 ? 0x7FFFFFFF : 1 << s.depth;
    s.colors = s.reserved = c;
  }
  s.trueColor = !s.paletteDisplay && s.depth > 8;
  int c = s.colors, r = s.reserved;
  // True colour is exempt because its count may be far above 65536 and no table of that size is
  // made for it.
  if (!s.trueColor && (c < 1 || c > 65536 || r < 0 || r > c))
    _vexGenerate(&vexValueClass, vexSetMessage, "impossible display colour counts", vexSetProcedureName,
                 "_vcolorMSWStartup", vexEND);

  // Step 1: the operations that depend on true colour.
  if (s.trueColor) {
    // Pixels hold red in the low byte, then green, then blue, as a COLORREF does. The shifts and
    // masks set here serve both the level tables of step 9 and `_vcolorMSWRGBFromTrueIndex`.
    s.rgbFromIndex = _vcolorMSWRGBFromTrueIndex;
    s.ditherToBits = s.ditherToBytes = s.ditherImage = _vcolorMSWDitherTrue;
    s.ditherPacked = _vcolorMSWDitherPackedTrue;
    s.shift[0] = 0, s.shift[1] = 8, s.shift[2] = 16;
    s.mask[0] = s.mask[1] = s.mask[2] = 255;
  } else {
    s.rgbFromIndex = _vcolorMSWRGBFromIndex;
    s.ditherToBits = _vcolorMSWDitherToBits;
    s.ditherToBytes = _vcolorMSWDitherToBytes;
    s.ditherImage = _vcolorMSWDitherImage;
    s.ditherPacked = _vcolorMSWDitherPacked;
  }
  // The default for every display; the end of step 9 replaces it where ramps are allowed.
  s.allocRamp = _vcolorMSWNoRamp;

  // Steps 2-4: preferences.
  double maximum = realPreference("standardcolormax", 0.5);
  double standard = std::floor(static_cast<double>(c) * maximum);
  // Clamped while still a double, so the cast cannot go out of range. With 256 colours and the
  // default 0.5 the result is 128.
  s.standardColorMax = standard < 0 ? 0 : standard > c ? c : static_cast<int>(standard);
  long extra = integerPreference("reservedmswcolors", 0);
  s.greedy = preferenceSet("greedymswpalette");
  // Colours can be allocated only if some entry is left over after the system's and the extra
  // reserved ones. Otherwise everything beyond `r` counts as reserved and the colours are fixed.
  if (s.paletteDisplay && extra >= 0 && r + extra < c) {
    s.extraReserved = static_cast<int>(extra);
    s.fixedColors = 0;
    s.rampAllowed = 1;
  } else {
    s.extraReserved = c - r;
    s.fixedColors = 1;
    s.rampAllowed = 0;
  }
  if (preferenceSet("nocomplementcolors")) s.rampAllowed = 0;

  // Steps 5-6: the palette and the device colour table.
  if (s.trueColor) {
    // Not a list of display colours here but a table widening an 8-bit component to 16 bits: 0x80
    // becomes 0x8080 and 0xFF becomes 0xFFFF.
    s.deviceCount = 256;
    s.device = static_cast<vcolorMSWDeviceColor *>(vmemAlloc(256 * sizeof(vcolorMSWDeviceColor)));
    for (int i = 0; i < 256; ++i) {
      uint16_t v = static_cast<uint16_t>(i * 257);
      s.device[i] = {v, v, v, vcolorMSWDEVICE_VALID};
    }
  } else {
    int cube = 0;
    s.palette = _vcolorMSWBuildPalette(c, r, s.extraReserved, s.greedy, &s.ranges, &s.rangeCapacity,
                                       &s.rangeLength, &cube, &s.logical, &s.colorTable, &s.adjustedStatics,
                                       &s.staticIndex, s.paletteDisplay);
    s.cubeSide = cube;
    s.deviceCount = c;
    s.device = static_cast<vcolorMSWDeviceColor *>(vmemAllocZeroed(static_cast<size_t>(c) * sizeof(vcolorMSWDeviceColor)));
    // The cube sits right after the first half of the reserved entries. With r = 20 and side 6 it
    // covers entries 10 to 225.
    int cubeEnd = r / 2 + cube * cube * cube;
    for (int i = 0; i < c; ++i) {
      const PALETTEENTRY &entry = s.logical->palPalEntry[i];
      // Only the reserved entries at both ends become grid candidates. Cube entries are valid but
      // not candidates, as `_vcolorMSWIndexCube` reaches them through the tables. The rest keep
      // flags 0 and are passed over in steps 7 and 8.
      uint16_t flags = 0;
      if (i < r / 2 || i >= c - r / 2)
        flags = vcolorMSWDEVICE_VALID | vcolorMSWDEVICE_CANDIDATE;
      else if (i < cubeEnd)
        flags = vcolorMSWDEVICE_VALID;
      s.device[i] = {static_cast<uint16_t>(entry.peRed * 257), static_cast<uint16_t>(entry.peGreen * 257),
                     static_cast<uint16_t>(entry.peBlue * 257), flags};
    }
  }

  // Step 7: black and white.
  if (s.trueColor) {
    s.black = 0;
    s.white = 0xFFFFFF;
  } else {
    int black = -1, white = -1;
    for (int i = 0; i < s.deviceCount; ++i) {
      if ((s.device[i].flags & vcolorMSWDEVICE_VALID) != vcolorMSWDEVICE_VALID) continue;
      // Strict comparisons, so among equally dark or light entries the lowest index wins.
      if (black < 0 || weight(s.device[i]) < weight(s.device[black])) black = i;
      if (white < 0 || weight(s.device[i]) > weight(s.device[white])) white = i;
    }
    if (black < 0)
      _vexGenerate(&vexValueClass, vexSetMessage, "no valid device colour", vexSetProcedureName,
                   "_vcolorMSWStartup", vexEND);
    s.black = static_cast<uint32_t>(black);
    s.white = static_cast<uint32_t>(white);
  }

  // Step 8: grey.
  s.grey = !s.paletteDisplay;
  // One valid entry with unequal components is enough to clear it. On true colour the device table
  // is a grey ramp, so `grey` stays set there.
  for (int i = 0; s.grey && i < s.deviceCount; ++i) {
    const vcolorMSWDeviceColor &d = s.device[i];
    if ((d.flags & vcolorMSWDEVICE_VALID) == vcolorMSWDEVICE_VALID && (d.red != d.green || d.green != d.blue))
      s.grey = 0;
  }

  // Step 9: the model.
  if (preferenceSet("monochrome") || (c <= 2 && s.grey)) {
    greyTables(s, 64, 12);
    uint32_t *remap = newRemap(s, 64);
    // Splits the 64 grey levels in the middle. With 16 bins, components of 0x8000 sum to 9 + 18 +
    // 4 = 31 and give black, while 0x9000 gives 10 + 20 + 4 = 34 and white.
    for (int i = 0; i < 64; ++i) remap[i] = i < 32 ? s.black : s.white;
    s.indexFromRGB = _vcolorMSWIndexFromTables;
    // Patterns of black and white by brightness, in the ordered matrix's
    // arrangement: a half grey is a checkerboard.
    s.patternDither = _vcolorMSWDitherGrey;
    s.monochrome = 1;
  } else if (s.trueColor) {
    newTables(s, binsFor(1536));
    for (int component = 0; component < 3; ++component) {
      std::vector<Level> levels(256);
      // Each level already holds its byte moved to its place in the pixel, so the sum of the three
      // table entries is the finished pixel and no remap table is needed.
      for (int i = 0; i < 256; ++i) levels[static_cast<size_t>(i)] = {i * 257, i << s.shift[component]};
      levelTable(s, levels, component);
    }
    s.indexFromRGB = _vcolorMSWIndexFromTables;
    s.patternDither = _vcolorMSWDitherRGB;
  } else if (s.grey) {
    // Six grey levels per display colour, so 16 colours give 96 levels and 128 bins.
    int levels = 6 * c;
    greyTables(s, levels, levels);
    uint32_t *remap = newRemap(s, levels);
    // Red can stand for the whole colour because all valid entries are grey here. The list is not
    // empty, since step 7 raised if there was no valid entry.
    std::vector<Level> greys = validByRed(s);
    for (int i = 0; i < levels; ++i)
      remap[i] = static_cast<uint32_t>(nearestLevel(greys, binCentre(i, levels)));
    s.indexFromRGB = _vcolorMSWIndexFromTables;
    s.patternDither = _vcolorMSWDitherGrey;
  } else if (s.cubeSide >= 1) {
    int n = s.cubeSide, start = r / 2;
    buildGrid(s);
    newTables(s, binsFor(6 * n));
    for (int component = 0; component < 3; ++component) {
      // Walks along one edge of the cube, the other two components staying at their first level,
      // to learn the value of each level.
      int step = component == 0 ? n * n : component == 1 ? n : 1;
      std::vector<Level> levels;
      for (int k = 0; k < n; ++k) {
        const vcolorMSWDeviceColor &d = s.device[start + k * step];
        int32_t value = component == 0 ? d.red : component == 1 ? d.green : d.blue;
        // Only red carries the cube's start, so it is counted once in the sum. With start 10 and
        // side 6, levels 2, 3 and 1 give 82 + 18 + 1 = 101.
        levels.push_back({value, component == 0 ? start + k * step : k * step});
      }
      std::stable_sort(levels.begin(), levels.end(), [](const Level &a, const Level &b) { return a.value < b.value; });
      levelTable(s, levels, component);
    }
    s.indexFromRGB = _vcolorMSWIndexCube;
    s.patternDither = _vcolorMSWDitherNearest;
    s.patternFallback = _vcolorMSWDitherRGB;
  } else {
    // The remap loop below calls `_vcolorMSWIndexNearest`, which searches this grid through the
    // process state, so the grid must be built and stored first.
    buildGrid(s);
    int v = 1;
    while (static_cast<int64_t>(v) * v * v < c) ++v;
    // Twice the side of the smallest cube that holds all colours: 16 colours give v = 3, side 6
    // and 216 remap entries.
    int side = 2 * v;
    cubeTables(s, side, 6 * v);
    uint32_t *remap = newRemap(s, side * side * side);
    for (int ri = 0; ri < side; ++ri)
      for (int gi = 0; gi < side; ++gi)
        for (int bi = 0; bi < side; ++bi) {
          // The cast loses nothing: with side 6 the last centre is 5461 + 54612 = 60073.
          auto centre = [side](int k) { return static_cast<uint16_t>(binCentre(k, side)); };
          remap[(ri * side + gi) * side + bi] = _vcolorMSWIndexNearest(centre(ri), centre(gi), centre(bi));
        }
    s.indexFromRGB = _vcolorMSWIndexNearest;
    s.patternDither = _vcolorMSWDitherNearest;
    // Ordered patterns: a pattern diffused over its few dots lines them up
    // in stripes, and a tile of stripes repeated reads as lines.
    s.patternFallback = _vcolorMSWDitherMix;
  }
  // Elsewhere `allocExact` stays null from the zeroed state and `allocRamp` stays
  // `_vcolorMSWNoRamp`.
  if (s.paletteDisplay && !s.monochrome && !s.grey && !s.trueColor) {
    s.allocExact = _vcolorMSWAllocExact;
    if (s.rampAllowed) s.allocRamp = _vcolorMSWAllocRamp;
  }

  // Step 10: the GDI caches.
  s.cacheSize = !vsysIsWindowsNT && (vsysWindowsVersion & 0xFF) < 4 ? 64 : 0;
  // Reads `cacheSize` from the process state, so the size must be set first; 0 creates no caches.
  _vcolorMSWCreateCaches();

  // Step 11: the rest.
  s.defaultPalette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  s.pattern = vpixmapCreate(8, 8, s.depth > 32 ? 32 : s.depth);
  s.errorRoom = 128;
  s.errors = static_cast<int32_t *>(vmemAllocZeroed(static_cast<size_t>(s.errorRoom) * 3 * sizeof(int32_t)));
  s.deviceColors = vcolorPaletteCreate();
  vcolorPaletteSetCount(s.deviceColors, static_cast<uint16_t>(s.deviceCount));
  for (int i = 0; i < s.deviceCount; ++i)
    vcolorSetRGB(&s.deviceColors->colors[i], s.device[i].red, s.device[i].green, s.device[i].blue);
}

}  // namespace

vcolorMSWState *_vcolorMSWGetState(void) { return &processState; }

void _vcolorMSWStartup(void) {
  vcolorMSWState &s = processState;
  if (s.started) return;
  try {
    startup(s);
  } catch (...) {
    // Leaves the state zeroed and `started` clear before passing the exception on, so a later call
    // tries again from the beginning.
    freeAll(s);
    throw;
  }
  s.started = 1;
  if (!exitHandlerAdded) {
    vmoduleAddExitHandler(exitHandler);
    exitHandlerAdded = 1;
  }
}

void _vcolorMSWShutdown(void) {
  vcolorMSWState &s = processState;
  if (!s.started) return;
  freeAll(s);
}

// Unlike `_vcolorMSWShutdown` this does not look at `started`, so it clears the state in any case.
void _vcolorMSWTestReset(void) { freeAll(processState); }

uint32_t _vcolorMSWPixel(const vcolor *colour) {
  uint16_t red, green, blue;
  vcolorGetRGB(colour, &red, &green, &blue);
  // Does not start anything up itself: before start-up, or after a shutdown, `indexFromRGB` is
  // null.
  return processState.indexFromRGB(red, green, blue);
}

uint32_t _vcolorMSWIndexFromTables(uint16_t red, uint16_t green, uint16_t blue) {
  const vcolorMSWState &s = processState;
  const int shift = s.tableShift;
  // The sum is the pixel itself on true colour, a device index in the cube model, and a position
  // in the remap table in the others.
  uint32_t index = static_cast<uint32_t>(s.tables[red >> shift].red + s.tables[green >> shift].green +
                                         s.tables[blue >> shift].blue);
  return s.remap ? s.remap[index] : index;
}

uint32_t _vcolorMSWIndexNearest(uint16_t red, uint16_t green, uint16_t blue) {
  const vcolorMSWState &s = processState;
  // The -1 says there is no colour to start from, so just the candidates of the cell are compared.
  return _vcolorMSWGridNearest(s.grid, s.gridExponent, s.device, s.deviceCount, red, green, blue, -1);
}

uint32_t _vcolorMSWIndexCube(uint16_t red, uint16_t green, uint16_t blue) {
  const vcolorMSWState &s = processState;
  uint32_t first = _vcolorMSWIndexFromTables(red, green, blue);
  // The cube entry is the one to beat: a reserved colour replaces it only when strictly nearer, so
  // a tie keeps the cube entry.
  return _vcolorMSWGridNearest(s.grid, s.gridExponent, s.device, s.deviceCount, red, green, blue, first);
}

void _vcolorMSWRGBFromIndex(uint32_t index, uint16_t *red, uint16_t *green, uint16_t *blue) {
  const vcolorMSWState &s = processState;
  // Reads as black instead of going past the end of the table.
  if (index >= static_cast<uint32_t>(s.deviceCount)) {
    *red = *green = *blue = 0;
    return;
  }
  const vcolorMSWDeviceColor &d = s.device[index];
  *red = d.red, *green = d.green, *blue = d.blue;
}

void _vcolorMSWRGBFromTrueIndex(uint32_t pixel, uint16_t *red, uint16_t *green, uint16_t *blue) {
  const vcolorMSWState &s = processState;
  *red = s.device[(pixel >> s.shift[0]) & s.mask[0]].red;
  *green = s.device[(pixel >> s.shift[1]) & s.mask[1]].green;
  *blue = s.device[(pixel >> s.shift[2]) & s.mask[2]].blue;
}

void _vcolorMSWCreateCaches(void) {
  vcolorMSWState &s = processState;
  if (s.cacheSize <= 0) return;
  s.penBrushCache = _vwindowMSWCacheCreate(s.cacheSize, nullptr);
  s.valueCache = _vwindowMSWCacheCreate(s.cacheSize, nullptr);
  _vcolorMSWSetKindCaches();
}

void _vcolorMSWDestroyCaches(void) {
  vcolorMSWState &s = processState;
  // Takes the addresses of the fields so that each pointer can be cleared as well. Caches that
  // were not created are null and are skipped, which makes a repeated call harmless.
  for (vwindowMSWCache **cache : {&s.penBrushCache, &s.valueCache})
    if (*cache) {
      if ((*cache)->entries) _vwindowMSWCacheFlush(*cache, 1);
      *cache = nullptr;
    }
  _vcolorMSWSetKindCaches();
}

int _vcolorMSWIsMonochrome(void) {
  // Start-up returns at once when already done, so asking is cheap, but the first query may build
  // everything and may raise.
  _vcolorMSWStartup();
  return processState.monochrome;
}

int _vcolorMSWIsTrueColor(void) {
  _vcolorMSWStartup();
  return processState.trueColor;
}
