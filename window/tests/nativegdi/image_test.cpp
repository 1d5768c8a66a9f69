// Native image conversion: DIBs over an image's own memory, raw depth-1
// representations on a colour display, the static kind that never writes
// back, pixels preferred to a bitmap, 24-bit values as B, G, R in memory,
// and write-backs into images without palette or with their own palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vclass.h"
#include "window/gdi/vimagemsw.h"
#include "window/tests/colormodel/colormodel_test.h"

namespace {

class ImageTest : public colortest::Test {
 protected:
  void TearDown() override {
    for (vimage *image : images) vinstanceDestroy(&image->pixmap.object.instance);
    images.clear();
    colortest::Test::TearDown();
  }
  // An image of `count` colours in DIB layout (32-bit rows, least
  // significant byte first, row 0 first) unless `byteRows`.
  vimage *image(int width, int height, uint32_t count, bool byteRows = false) {
    vimage *made = vimageCreate(width, height, count);
    images.push_back(made);
    vpixmapSetRowPad(&made->pixmap, byteRows ? 8 : 32);
    vpixmapSetByteOrder(&made->pixmap, 0);
    vpixmapSetRowOrder(&made->pixmap, 0);
    return made;
  }
  static void set(vimage *image, int x, int y, uint32_t value) {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    raster.ops.setAt(&raster, x, y, value);
    vpixmapCloseRaster(&raster);
    vpixmapChanged(&image->pixmap);
  }
  static uint32_t at(vimage *image, int x, int y) {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    uint32_t value = raster.ops.getAt(&raster, x, y);
    vpixmapCloseRaster(&raster);
    return value;
  }
  // An 8-bit image of device values on the palette display.
  vimage *directImage(int width, int height) {
    vcolorMSWState &s = startOn(PLATFORM_DISPLAY_PALETTE_8);
    vimage *direct = image(width, height, 256);
    vimageSetPalette(direct, s.deviceColors);
    return direct;
  }
  static vring *member(vimage *image, vwindowMSWKindOps &kind) {
    vring *found = vpixmapGetRepresentation(&image->pixmap, &kind.ring);
    vringUpdate(found);
    return found;
  }
  static vring *pixels(vimage *image) { return vpixmapGetRepresentation(&image->pixmap, &vpixmapPixelsOps); }
  // Makes `from` the only current member and brings the pixels back from it.
  static void writeBack(vimage *image, vring *from) {
    vringSetCurrent(from);
    vringUpdate(pixels(image));
  }
  std::vector<vimage *> images;
};

TEST_F(ImageTest, DirectImageInDibLayoutSharesItsMemory) {
  vimage *direct = directImage(6, 3);
  set(direct, 5, 2, 77);
  vring *dib = member(direct, _vimageMSWDibKind);
  auto *record = static_cast<vwindowMSWDib *>(dib->value);
  EXPECT_TRUE(dib->flags & 4);
  EXPECT_EQ(record->bits, vpixmapGetBufferPixels(pixels(direct)));
  const bool entry = direct->pixmap.representations == dib;
  vring *rest = vringRemove(dib);
  if (entry) direct->pixmap.representations = rest;
  EXPECT_EQ(at(direct, 5, 2), 77u) << "the pixels outlive the DIB";
}

TEST_F(ImageTest, OneBitPixmapGetsDepthOneRawRepresentationsOnAColourDisplay) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  vimage *bits = image(9, 4, 2);
  set(bits, 8, 3, 1);
  vring *dib = member(bits, _vpixmapMSWDibKind);
  EXPECT_EQ(static_cast<vwindowMSWDib *>(dib->value)->header.biBitCount, 1);
  vring *ddb = member(bits, _vpixmapMSWDdbKind);
  BITMAP description{};
  ASSERT_NE(GetObjectA(static_cast<HGDIOBJ>(ddb->value), sizeof description, &description), 0);
  EXPECT_EQ(description.bmBitsPixel * description.bmPlanes, 1);
  // Round trip through the bitmap.
  set(bits, 8, 3, 0);
  writeBack(bits, ddb);
  EXPECT_EQ(at(bits, 8, 3), 1u);
}

// Raw representations of pixmaps whose rows differ from a DIB's in
// padding or order (copied a row at a time) or in their depth (copied a
// value at a time): the DIB holds the pixmap's values where they belong,
// and they come back from it the same.
TEST_F(ImageTest, RawDibHoldsTheValuesWhateverTheRowLayout) {
  struct Case {
    const char *what;
    int depth, width, pad;
    bool bottomUp;
    int dibDepth;
  };
  const Case cases[] = {
      {"1 bit, rows of bytes, a part last byte", 1, 13, 8, false, 1},
      {"1 bit, rows of 16 bits, bottom up", 1, 13, 16, true, 1},
      {"1 bit, in the DIB's own padding", 1, 40, 32, false, 1},
      {"8 bits, rows of bytes, bottom up", 8, 5, 8, true, 8},
      {"4 bits in an 8-bit DIB, value by value", 4, 5, 8, true, 8},
  };
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int height = 3;
    vimage *im = vimageCreate(c.width, height, 1u << c.depth);
    images.push_back(im);
    vpixmapSetRowPad(&im->pixmap, c.pad);
    vpixmapSetRowOrder(&im->pixmap, c.bottomUp);
    auto valueAt = [&](int x, int y) { return uint32_t(x * 7 + y * 3 + (x >> 2)) % (1u << c.depth); };
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < c.width; ++x) set(im, x, y, valueAt(x, y));
    vring *dib = member(im, _vpixmapMSWDibKind);
    auto *record = static_cast<vwindowMSWDib *>(dib->value);
    ASSERT_EQ(record->header.biBitCount, c.dibDepth);
    vpixmapRaster raster;
    _vimageMSWOpenRaster(&raster, record, 0);
    std::vector<uint32_t> held, wanted;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < c.width; ++x) {
        held.push_back(raster.ops.getAt(&raster, x, y));
        wanted.push_back(valueAt(x, y));
      }
    _vimageMSWCloseRaster(&raster);
    EXPECT_EQ(held, wanted) << "in the DIB";

    vpixmapFill(&im->pixmap, 0);
    _vimageMSWOpenRaster(&raster, record, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < c.width; ++x) raster.ops.setAt(&raster, x, y, valueAt(x, y));
    _vimageMSWCloseRaster(&raster);
    writeBack(im, dib);
    std::vector<uint32_t> back;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < c.width; ++x) back.push_back(at(im, x, y));
    EXPECT_EQ(back, wanted) << "back from the DIB";
  }
}

TEST_F(ImageTest, StaticKindNeverWritesBack) {
  vimage *icon = directImage(4, 4);
  vring *bitmap = member(icon, _vimageMSWStaticDdbKind);
  EXPECT_EQ(_vimageMSWStaticDdbKind.ring.push(bitmap, pixels(icon)), 0);
}

TEST_F(ImageTest, ImageDibComesFromPixelsWhileThoseAreCurrent) {
  vimage *direct = directImage(4, 4);
  set(direct, 1, 1, 40);
  vring *ddb = member(direct, _vimageMSWDdbKind);
  ASSERT_TRUE(vringIsCurrent(pixels(direct)));
  vring *dib = vpixmapGetRepresentation(&direct->pixmap, &_vimageMSWDibKind.ring);
  EXPECT_EQ(_vimageMSWDibKind.ring.pull(dib, ddb), 0) << "the bitmap is refused while pixels are current";
  EXPECT_EQ(_vimageMSWDibKind.ring.pull(dib, pixels(direct)), 1);
  EXPECT_TRUE(dib->flags & 4) << "shared with the pixels";
}

// A colour 0xRRGGBB of a 24-bit image lies as B, G, R in a display DIB
// whichever byte order the image has, and comes back the same when its
// layout differs from the DIB's.
TEST_F(ImageTest, TwentyFourBitValuesLieAsBlueGreenRed) {
  startOn(PLATFORM_DISPLAY_TRUE_COLOR);
  for (int msbFirst : {0, 1}) {
    vimage *colours = image(3, 2, 1u << 24, true);
    vimageSetNoPalette(colours, 1);
    vpixmapSetByteOrder(&colours->pixmap, msbFirst);
    set(colours, 2, 1, 0x112233);
    set(colours, 0, 0, 0xA0B0C0);
    vring *dib = member(colours, _vimageMSWDibKind);
    auto *record = static_cast<vwindowMSWDib *>(dib->value);
    ASSERT_EQ(record->header.biBitCount, 24);
    const uint8_t *p = record->bits + _vwindowMSWDibStride(24, 3) * 1 + 2 * 3;
    EXPECT_EQ(p[0], 0x33) << msbFirst;
    EXPECT_EQ(p[1], 0x22) << msbFirst;
    EXPECT_EQ(p[2], 0x11) << msbFirst;
    EXPECT_EQ(record->bits[0], 0xC0) << msbFirst;
    EXPECT_EQ(record->bits[2], 0xA0) << msbFirst;
    set(colours, 2, 1, 0);
    vringSetCurrent(dib);
    vringUpdate(pixels(colours));
    EXPECT_EQ(at(colours, 2, 1), 0x112233u) << msbFirst;
    EXPECT_EQ(at(colours, 0, 0), 0xA0B0C0u) << msbFirst;
  }
}

// A 32-bit image without palette drawn into through a device bitmap comes
// back with its colours, not red and blue swapped.
TEST_F(ImageTest, WriteBackIntoAnImageWithoutPaletteKeepsColours) {
  startOn(PLATFORM_DISPLAY_TRUE_COLOR);
  vimage *colours = image(3, 2, vimageCOUNT_DEPTH_32);
  vimageSetNoPalette(colours, 1);
  set(colours, 0, 0, 0x00112233);
  set(colours, 1, 1, 0x00FF0000);
  vring *ddb = member(colours, _vimageMSWDdbKind);
  writeBack(colours, ddb);
  EXPECT_EQ(at(colours, 0, 0) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(at(colours, 1, 1) & 0xFFFFFF, 0xFF0000u);
}

// Images with a palette of their own write back by the nearest palette
// colour; a pixel whose colour did not change keeps its value.
TEST_F(ImageTest, WriteBackIntoAnImageWithItsOwnPaletteKeepsUnchangedValues) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  vimage *own = image(4, 1, 4);
  vcolorPalette *palette = vcolorPaletteCreate();
  vcolorPaletteSetCount(palette, 4);
  // Entries 1 and 3 are both white: a white pixel keeps whichever it had.
  const uint16_t grey[4] = {0, 0xFFFF, 0x0000, 0xFFFF};
  for (int i = 0; i < 4; ++i) vcolorSetRGB(&palette->colors[i], grey[i], grey[i], i == 2 ? 0xFFFF : grey[i]);
  vimageSetPaletteOwned(own, palette);
  set(own, 0, 0, 0);
  set(own, 1, 0, 3);
  set(own, 2, 0, 2);
  set(own, 3, 0, 1);
  vring *ddb = member(own, _vimageMSWDdbKind);
  // White drawn over the first pixel.
  HDC dc = vwindowCreateMSWDC(1);
  HGDIOBJ previous = SelectObject(dc, static_cast<HGDIOBJ>(ddb->value));
  PatBlt(dc, 0, 0, 1, 1, WHITENESS);
  SelectObject(dc, previous);
  vwindowFreeMSWDC(dc);
  writeBack(own, ddb);
  EXPECT_EQ(at(own, 0, 0), 1u) << "the nearest palette colour";
  EXPECT_EQ(at(own, 1, 0), 3u) << "unchanged, its value kept";
  EXPECT_EQ(at(own, 2, 0), 2u);
  EXPECT_EQ(at(own, 3, 0), 1u);
}

// A 16-bit image with a palette of 300 colours: its DIB is 24-bit and holds
// the palette's colours, values beyond the palette black.
TEST_F(ImageTest, DeepImageWithAPaletteConvertsThroughIt) {
  startOn(PLATFORM_DISPLAY_TRUE_COLOR);
  vimage *deep = image(4, 1, 2);
  vcolorPalette *palette = vcolorPaletteCreate();
  vcolorPaletteSetCount(palette, 300);
  for (int i = 0; i < 300; ++i) vcolorSetRGB(&palette->colors[i], 0xFFFF, 0xFFFF, 0xFFFF);
  vcolorSetRGB(&palette->colors[0], 0x1111, 0x2222, 0x3333);
  vcolorSetRGB(&palette->colors[1], 0xFFFF, 0, 0);
  vimageSetPaletteOwned(deep, palette);
  ASSERT_EQ(deep->pixmap.depth, 16);
  ASSERT_EQ(deep->palette->count, 300);
  set(deep, 0, 0, 0);
  set(deep, 1, 0, 1);
  set(deep, 2, 0, 299);
  set(deep, 3, 0, 300);
  vring *dib = member(deep, _vimageMSWPaletteDibKind);
  auto *record = static_cast<vwindowMSWDib *>(dib->value);
  ASSERT_EQ(record->header.biBitCount, 24);
  const uint8_t expected[12] = {0x33, 0x22, 0x11, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(record->bits[i], expected[i]) << i;
}


// ---- outside data and shortages

class ImageOnDisplay : public ImageTest, public testing::WithParamInterface<PlatformDisplayMode> {
 protected:
  // An image with a palette of its own (`colours` entries, the first
  // three red, green, blue; the depth the least that holds them, so values
  // up to the next power of 2 lie beyond it) in byte rows, so every
  // conversion copies.
  vimage *paletteImage(int width, int height, int colours) {
    vimage *made = image(width, height, 256, true);
    vcolorPalette *palette = vcolorPaletteCreate();
    vcolorPaletteSetCount(palette, static_cast<uint16_t>(colours));
    const uint16_t rgb[3][3] = {{0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {0, 0, 0xFFFF}};
    for (int i = 0; i < colours; ++i) vcolorSetRGB(&palette->colors[i], rgb[i % 3][0], rgb[i % 3][1], rgb[i % 3][2]);
    vimageSetPaletteOwned(made, palette);
    return made;
  }
  static std::vector<uint32_t> values(vimage *image) {
    std::vector<uint32_t> all;
    for (int y = 0; y < image->pixmap.height; ++y)
      for (int x = 0; x < image->pixmap.width; ++x) all.push_back(at(image, x, y));
    return all;
  }
  // The colour (0x00RRGGBB) of a display DIB's pixel.
  static uint32_t dibColourAt(vwindowMSWDib *record, int x, int y) {
    vpixmapRaster raster;
    _vimageMSWOpenRaster(&raster, record, 0);
    const uint32_t value = raster.ops.getAt(&raster, x, y);
    _vimageMSWCloseRaster(&raster);
    if (record->header.biBitCount == 24) return (value & 0xFF) << 16 | (value & 0xFF00) | (value >> 16 & 0xFF);
    uint16_t r, g, b;
    state().rgbFromIndex(value, &r, &g, &b);
    return uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | (b >> 8);
  }
};

// Values beyond a short palette are black, dithered or not; the values
// within it keep their colours.
TEST_P(ImageOnDisplay, ValuesBeyondAShortPaletteAreBlack) {
  startOn(GetParam());
  for (bool dither : {true, false}) {
    vimage *short5 = paletteImage(6, 1, 5);
    ASSERT_EQ(short5->pixmap.depth, 4);
    ASSERT_EQ(short5->palette->count, 5);
    vimageSetNoDither(short5, dither ? 0 : 1);
    const uint32_t pixelValues[6] = {0, 1, 2, 5, 9, 15};
    for (int x = 0; x < 6; ++x) set(short5, x, 0, pixelValues[x]);
    auto *record = static_cast<vwindowMSWDib *>(member(short5, _vimageMSWDibKind)->value);
    const uint32_t expected[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0};
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(dibColourAt(record, x, 0), expected[x]) << "value " << pixelValues[x] << (dither ? " dithered" : "");
  }
}

// A conversion short of memory (each allocation failing in turn) or of a
// device bitmap raises Memory or "No Windows resources (DIBITMAP)";
// the pixel memory stays the current member with its values, the member
// stays stale, and the next try succeeds.
TEST_P(ImageOnDisplay, ShortOfMemoryOrBitmapsThePixelsStayCurrentAndIntact) {
  startOn(GetParam());
  struct Kind {
    const char *name;
    vwindowMSWKindOps *ops;
    bool makesBitmap;
  };
  const Kind kinds[] = {{"image DIB", &_vimageMSWDibKind, false},  {"palette DIB", &_vimageMSWPaletteDibKind, false},
                        {"image DDB", &_vimageMSWDdbKind, true},   {"static DDB", &_vimageMSWStaticDdbKind, true},
                        {"raw DIB", &_vpixmapMSWDibKind, false},   {"raw DDB", &_vpixmapMSWDdbKind, true}};
  for (const Kind &kind : kinds) {
    vimage *converted = paletteImage(7, 5, 4);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) set(converted, x, y, static_cast<uint32_t>(x * 5 + y) % 4);
    const std::vector<uint32_t> before = values(converted);
    vring *stale = vpixmapGetRepresentation(&converted->pixmap, &kind.ops->ring);
    auto expectIntact = [&](const std::string &when) {
      EXPECT_TRUE(vringIsCurrent(pixels(converted))) << kind.name << when;
      EXPECT_FALSE(vringIsCurrent(stale)) << kind.name << when;
      EXPECT_EQ(values(converted), before) << kind.name << when;
    };
    int failures = 0;
    for (int skip = 0; skip < 100; ++skip) {
      vringSetCurrent(pixels(converted));
      platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
      const vexClass *got = raised([&] { vringUpdate(stale); });
      const bool pending = platformTestFaultPending("HeapAlloc");
      platformTestClearFaults();
      if (pending) break;
      ASSERT_TRUE(got == &vexMemoryAllocClass || got == &vexMemoryReallocClass) << kind.name << " allocation " << skip;
      ++failures;
      expectIntact(" after allocation " + std::to_string(skip));
    }
    EXPECT_GT(failures, 0) << kind.name;
    vringSetCurrent(pixels(converted));
    platformTestFailNext("CreateDIBitmap", 3, ERROR_NOT_ENOUGH_MEMORY);
    const auto [cls, message] = raisedWithMessage([&] { vringUpdate(stale); });
    platformTestClearFaults();
    if (kind.makesBitmap) {
      EXPECT_EQ(cls, &vexReturnNullClass) << kind.name;
      EXPECT_EQ(message, "No Windows resources (DIBITMAP)") << kind.name;
      expectIntact(" without a bitmap");
    } else {
      EXPECT_EQ(cls, nullptr) << kind.name;
    }
    vringSetCurrent(pixels(converted));
    vringUpdate(stale);
    EXPECT_TRUE(vringIsCurrent(stale)) << kind.name;
  }
}

// The member's empty device bitmap: without one, "No Windows resources
// (BITMAP)", and nothing is kept.
TEST_P(ImageOnDisplay, EmptyBitmapShortOfBitmapsRaises) {
  startOn(GetParam());
  vimage *target = paletteImage(3, 3, 4);
  vring *ddb = vpixmapGetRepresentation(&target->pixmap, &_vimageMSWDdbKind.ring);
  platformTestFailNext("CreateCompatibleBitmap", 3, ERROR_NOT_ENOUGH_MEMORY);
  const auto [cls, message] = raisedWithMessage([&] { _vimageMSWBitmap(ddb); });
  platformTestClearFaults();
  EXPECT_EQ(cls, &vexReturnNullClass);
  EXPECT_EQ(message, "No Windows resources (BITMAP)");
  EXPECT_EQ(ddb->value, nullptr);
  EXPECT_NE(_vimageMSWBitmap(ddb), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Displays, ImageOnDisplay,
                         testing::Values(PLATFORM_DISPLAY_TRUE_COLOR, PLATFORM_DISPLAY_PALETTE_8),
                         [](const testing::TestParamInfo<PlatformDisplayMode> &info) {
                           return std::string(info.param == PLATFORM_DISPLAY_TRUE_COLOR ? "TrueColour" : "Palette8");
                         });

}  // namespace
