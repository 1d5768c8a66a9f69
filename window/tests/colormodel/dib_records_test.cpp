// DIB records: strides and depth classes, display DIBs raised to the
// display's class, the shared template and its entry 1, image DIBs with
// their own tables, device bitmaps made whole or in chunks (the call log),
// palette indices drawn as static colours, reading back, and failures.
#include <cstring>

#include "platform/testing.h"
#include "runtime/vsys.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/raster/vimage.h"
#include "window/tests/colormodel/colormodel_test.h"

namespace {

// Fixture for tests of the DIB record calls. TearDown clears the bad-CreateDIBitmap flag before
// the base class tears down, because the chunk test turns it on through a global setter and a
// later test would otherwise make its bitmaps by the other road.
class Dib : public colortest::Test {
 protected:
  void TearDown() override {
    _vwindowMSWSetBadCreateDIBitmap(0);
    Test::TearDown();
  }
  // Owns one record and frees it when the scope ends, also when an ASSERT leaves the test early.
  // It is a plain aggregate that can still be copied, and two copies would free the same record
  // twice, so keep one holder per record.
  struct Freed {
    vwindowMSWDib *record;
    ~Freed() { _vwindowMSWFreeDib(record); }
  };
};

TEST_F(Dib, StridesAndDepthClasses) {
  // Rows are rounded up to whole 4-byte units: 33 pixels of 1 bit need 5 bytes and take 8, 2
  // pixels of 24 bits need 6 and take 8, while 640 x 3 = 1920 already fits.
  struct Stride {
    int depth, width;
    size_t stride;
  } strides[] = {{8, 1, 4}, {1, 33, 8}, {1, 32, 4}, {4, 9, 8}, {8, 5, 8}, {24, 1, 4}, {24, 2, 8}, {24, 640, 1920}};
  for (const Stride &c : strides) EXPECT_EQ(_vwindowMSWDibStride(c.depth, c.width), c.stride) << c.depth << "x" << c.width;
  // There are four classes: 1, 4, 8 and 24. A depth between two of them goes up to the next, so 5
  // becomes 8 and 9 becomes 24; 32 is the one case here that comes down.
  struct Class {
    int depth, depthClass;
  } classes[] = {{1, 1}, {2, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 24}, {16, 24}, {24, 24}, {32, 24}};
  for (const Class &c : classes) EXPECT_EQ(_vwindowMSWDepthClass(c.depth), c.depthClass) << c.depth;
}

TEST_F(Dib, DisplayDibsAreRaisedToTheDisplaysDepthClass) {
  // A 1-bit request stays at 1 bit on both indexed displays listed. A deeper request is raised to
  // the display's class but not lowered to it: 4 becomes 8 on the 8-bit display, while 24 stays 24
  // there.
  struct Case {
    PlatformDisplayMode mode;
    int asked, made;
  } cases[] = {
      {PLATFORM_DISPLAY_PALETTE_8, 4, 8}, {PLATFORM_DISPLAY_PALETTE_8, 1, 1}, {PLATFORM_DISPLAY_PALETTE_8, 24, 24},
      {PLATFORM_DISPLAY_FIXED_4, 1, 1},   {PLATFORM_DISPLAY_FIXED_4, 2, 4},   {PLATFORM_DISPLAY_TRUE_COLOR, 8, 24},
  };
  for (const Case &c : cases) {
    startOn(c.mode);
    Freed dib{_vwindowMSWNewDib(c.asked, 3, 2, nullptr)};
    EXPECT_EQ(dib.record->header.biBitCount, c.made) << c.mode << " " << c.asked;
    EXPECT_EQ(dib.record->header.biSize, 40u);
    EXPECT_EQ(dib.record->header.biPlanes, 1);
    EXPECT_TRUE(dib.record->ownsBits);
    // Fresh rows are zero, the whole stride of both.
    const size_t bytes = 2 * _vwindowMSWDibStride(c.made, 3);
    // The vector's elements start at zero, so it serves as the reference. For 3 pixels of 8 bits a
    // row takes 4 bytes and 8 bytes are compared, padding included.
    EXPECT_EQ(std::memcmp(dib.record->bits, std::vector<uint8_t>(bytes).data(), bytes), 0);
    // Both resets come before the next startOn, since every case starts its display anew. The
    // record of this round is freed after them, at the end of the loop body.
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
  }
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  // Two rows of 2 pixels at 8 bits are padded to 4 bytes each, which gives the 8 bytes. The record
  // uses this array in place and does not own it, so the array has to outlive the record and is
  // declared first.
  uint8_t own[8] = {};
  Freed over{_vwindowMSWNewDib(8, 2, 2, own)};
  EXPECT_EQ(over.record->bits, own);
  EXPECT_FALSE(over.record->ownsBits);
  // A width of zero is out of range, and so is a height of 32768, one more than a signed 16-bit
  // number can hold.
  EXPECT_EQ(raised([] { _vwindowMSWNewDib(8, 0, 1, nullptr); }), &vexArgRangeClass);
  EXPECT_EQ(raised([] { _vwindowMSWNewDib(8, 1, 32768, nullptr); }), &vexArgRangeClass);
}

TEST_F(Dib, TheTemplateSharesThePalettesTableWithWhiteAsEntryOneForOneBitUsersOnly) {
  vcolorMSWState &s = startOn(PLATFORM_DISPLAY_PALETTE_8);
  // 256 entries of 4 bytes each.
  EXPECT_EQ(_vwindowMSWTemplateTableSize(), 1024u);
  Freed one{_vwindowMSWNewDib(1, 8, 1, nullptr)};
  Freed eight{_vwindowMSWNewDib(8, 4, 1, nullptr)};
  // The palette's entry 1 is the static dark red.
  ASSERT_EQ(s.colorTable[1].rgbRed, 128);
  // The 1-bit record gets white as entry 1 although the palette's own table has dark red there, so
  // the template cannot be a plain view of the palette's entries.
  BITMAPINFO *info = _vwindowMSWFillTemplate(one.record);
  EXPECT_EQ(info->bmiHeader.biBitCount, 1);
  EXPECT_EQ(info->bmiHeader.biWidth, 8);
  EXPECT_EQ(info->bmiColors[0].rgbRed, 0);
  EXPECT_EQ(info->bmiColors[1].rgbRed, 255);
  EXPECT_EQ(info->bmiColors[1].rgbBlue, 255);
  _vwindowMSWReleaseTemplate(info);
  BITMAPINFO *again = _vwindowMSWFillTemplate(eight.record);
  EXPECT_EQ(again, info) << "one template for every display DIB";
  EXPECT_EQ(again->bmiHeader.biBitCount, 8);
  EXPECT_EQ(again->bmiColors[1].rgbRed, 128);
  EXPECT_EQ(again->bmiColors[1].rgbBlue, 0);
  EXPECT_EQ(std::memcmp(again->bmiColors, s.colorTable, 1024), 0);
  // A palette change reaches the table; entry 1 waits while a 1-bit DIB
  // uses the template.
  _vwindowMSWSetTemplateColor(200, RGBQUAD{1, 2, 3, 0});
  // RGBQUAD stores blue, green, red in that order, so {1, 2, 3, 0} has red 3.
  EXPECT_EQ(again->bmiColors[200].rgbRed, 3);
  _vwindowMSWReleaseTemplate(again);
  _vwindowMSWFillTemplate(one.record);
  // The 1-bit record holds the template now, so the new red of 9 is kept back and entry 1 still
  // reads 255.
  _vwindowMSWSetTemplateColor(1, RGBQUAD{7, 8, 9, 0});
  EXPECT_EQ(info->bmiColors[1].rgbRed, 255);
  // Filling for the 8-bit record without a release in between hands the template over, and the
  // colour kept back appears in entry 1. The old info pointer stays good because the same template
  // is returned.
  _vwindowMSWFillTemplate(eight.record);
  EXPECT_EQ(info->bmiColors[1].rgbRed, 9);
  _vwindowMSWReleaseTemplate(info);
  // At 4 bytes an entry, 64 bytes are the 16 colours of the 4-bit display. The 8 bytes on true
  // colour are two entries, which is what a 1-bit DIB needs there.
  struct Size {
    PlatformDisplayMode mode;
    size_t bytes;
  } sizes[] = {{PLATFORM_DISPLAY_TRUE_COLOR, 8}, {PLATFORM_DISPLAY_FIXED_4, 64}, {PLATFORM_DISPLAY_MONO_1, 8}};
  for (const Size &c : sizes) {
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    startOn(c.mode);
    EXPECT_EQ(_vwindowMSWTemplateTableSize(), c.bytes) << c.mode;
  }
}

TEST_F(Dib, ImageDibsCarryTheirPalettesInATableOfTwoToTheDepthEntries) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  vimage *image = vimageCreate(5, 2, 3);  // depth 2
  vinstanceGuard hold(&image->pixmap.object.instance);
  vcolorPalette *palette = vimageGetPalette(image);
  // Palette components have 16 bits and the table keeps the high byte: 0x1234 becomes 0x12 and
  // 0x9ABC becomes 0x9A.
  vcolorSetRGB(&palette->colors[0], 0xFFFF, 0, 0);
  vcolorSetRGB(&palette->colors[2], 0x1234, 0x5678, 0x9ABC);
  Freed dib{_vwindowMSWImageDib(vwindowMSWDIB_MAP_STATIC, image, 5, 2, nullptr)};
  // Depth 2 goes up to class 4 and no further, although the display has 8 bits: an image DIB
  // follows the image's depth, not the display's. Its table then has 16 entries of 4 bytes, 64 in
  // all.
  EXPECT_EQ(dib.record->header.biBitCount, 4);
  EXPECT_EQ(dib.record->tableSize, 64u);
  EXPECT_EQ(dib.record->flags, vwindowMSWDIB_MAP_STATIC);
  EXPECT_EQ(dib.record->colors[0].rgbRed, 255);
  EXPECT_EQ(dib.record->colors[2].rgbRed, 0x12);
  EXPECT_EQ(dib.record->colors[2].rgbBlue, 0x9A);
  // The image has three colours, so the entries from 3 on must be zero rather than leftover
  // memory.
  for (int i = 3; i < 16; ++i) EXPECT_EQ(dib.record->colors[i].rgbRed | dib.record->colors[i].rgbGreen, 0) << i;
  // The call returns the address of a header. Subtracting the header's offset gives the start of
  // the record that contains it, which shows that the shared template was not used.
  EXPECT_EQ(reinterpret_cast<vwindowMSWDib *>(reinterpret_cast<char *>(_vwindowMSWFillTemplate(dib.record)) -
                                              offsetof(vwindowMSWDib, header)),
            dib.record)
      << "a record with its own table is handed over as it is";
  // A direct-colour image has no table.
  vimage *direct = vimageCreate(2, 2, 2);
  vinstanceGuard holdDirect(&direct->pixmap.object.instance);
  vpixmapSetDepth(&direct->pixmap, 24);
  vimageSetNoPalette(direct, 1);
  Freed plain{_vwindowMSWImageDib(0, direct, 2, 2, nullptr)};
  EXPECT_EQ(plain.record->header.biBitCount, 24);
  EXPECT_EQ(plain.record->tableSize, 0u);
}

// A display DIB of every index round trips through a device bitmap index
// for index, on each display.
TEST_F(Dib, DisplayDibsGoToDeviceBitmapsAndBackUnchanged) {
  // The width equals the number of values the depth can hold, so each row has room for every index
  // once.
  struct Case {
    PlatformDisplayMode mode;
    int depth, values;
  } cases[] = {{PLATFORM_DISPLAY_PALETTE_8, 8, 256}, {PLATFORM_DISPLAY_FIXED_4, 4, 16}, {PLATFORM_DISPLAY_MONO_1, 1, 2}};
  for (const Case &c : cases) {
    startOn(c.mode);
    Freed dib{_vwindowMSWNewDib(c.depth, c.values, 2, nullptr)};
    // This layout describes the DIB's own rows, so its padding must match their 4-byte units. The
    // 1-bit rows depend on it: 2 pixels take a whole 4-byte row.
    vpixmap layout{};
    layout.width = static_cast<int16_t>(c.values);
    layout.height = 2;
    layout.depth = static_cast<int16_t>(c.depth);
    layout.flags = vpixmapPAD_32;
    vpixmapRaster raster;
    _vpixmapInitRaster(&raster, &layout, dib.record->bits);
    // Writes two rows' worth of pixels; the remainder starts again at 0 for the second row.
    for (int i = 0; i < 2 * c.values; ++i) raster.ops.setNext(&raster, static_cast<uint32_t>(i % c.values));
    HBITMAP bitmap = _vwindowMSWDdbFromDib(dib.record, nullptr, 0);
    ASSERT_NE(bitmap, nullptr) << c.mode;
    Freed back{_vwindowMSWDibFromBitmap(bitmap)};
    EXPECT_EQ(back.record->header.biBitCount, c.depth) << c.mode;
    EXPECT_EQ(std::memcmp(back.record->bits, dib.record->bits, 2 * _vwindowMSWDibStride(c.depth, c.values)), 0)
        << c.mode;
    if (c.depth == 8) {
      // Asked for 4 bits on an 8-bit display, the rows come at 8 bits.
      HDC screen = vwindowCreateMSWDC(0);
      Freed deeper{vwindowGetMSWBitmap(screen, bitmap, 4, 0, 0, c.values, 2)};
      vwindowFreeMSWDC(screen);
      EXPECT_EQ(deeper.record->header.biBitCount, 8);
      EXPECT_EQ(std::memcmp(deeper.record->bits, dib.record->bits, 2 * _vwindowMSWDibStride(8, c.values)), 0);
    }
    DeleteObject(bitmap);
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
  }
}

TEST_F(Dib, PaletteIndicesFlaggedForStaticColoursAreDrawnInTheirNearestStatics) {
  vcolorMSWState &s = startOn(PLATFORM_DISPLAY_PALETTE_8);
  Freed dib{_vwindowMSWNewDib(8, 4, 1, nullptr)};
  const uint8_t indices[4] = {12, 134, 7, 250};
  std::memcpy(dib.record->bits, indices, 4);
  dib.record->flags = vwindowMSWDIB_MAP_STATIC;
  // Both the record's flag and a nonzero mapIndices are needed. With 0 the indices pass unchanged;
  // with 1 the cube entries 12 and 134 go through staticIndex, while 7 and 250 are static colours
  // already and stay.
  struct Case {
    int mapIndices;
    uint8_t expected[4];
  } cases[] = {
      {0, {12, 134, 7, 250}},
      {1, {static_cast<uint8_t>(s.staticIndex[12]), static_cast<uint8_t>(s.staticIndex[134]), 7, 250}},
  };
  EXPECT_EQ(s.staticIndex[134], 255u);
  for (const Case &c : cases) {
    HBITMAP bitmap = _vwindowMSWDdbFromDib(dib.record, nullptr, c.mapIndices);
    Freed back{_vwindowMSWDibFromBitmap(bitmap)};
    EXPECT_EQ(std::memcmp(back.record->bits, c.expected, 4), 0) << c.mapIndices;
    DeleteObject(bitmap);
  }
  EXPECT_EQ(std::memcmp(dib.record->bits, indices, 4), 0) << "the record's own bits are left alone";
}

TEST_F(Dib, WithTheBadCreateDIBitmapFlagLargeImagesGoInChunksOf64KBOfRows) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  _vwindowMSWSetBadCreateDIBitmap(1);
  // 65536 / 640 gives 102 whole rows, so 480 rows are sent as four pieces of 102 and one of 72.
  // The chunked road starts at exactly 65536 bytes, as 256 x 256 shows, and one piece may be that
  // large.
  struct Case {
    int width, height;
    std::vector<long long> starts, lines;  // empty: one CreateDIBitmap
  } cases[] = {
      {640, 480, {0, 102, 204, 306, 408}, {102, 102, 102, 102, 72}},
      {256, 255, {}, {}},  // 65280 bytes: one piece
      {256, 256, {0}, {256}},
  };
  for (const Case &c : cases) {
    Freed dib{_vwindowMSWNewDib(8, c.width, c.height, nullptr)};
    dib.record->bits[0] = 5;
    // Logging covers this one call, so the reading back below adds nothing to the lists. The calls
    // are taken before logging is switched off.
    platformTestLogGdiCalls(true);
    HBITMAP bitmap = _vwindowMSWDdbFromDib(dib.record, nullptr, 0);
    std::vector<PlatformTestGdiCall> calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    ASSERT_NE(bitmap, nullptr);
    std::vector<long long> starts, lines;
    int creations = 0, compatible = 0;
    for (const PlatformTestGdiCall &call : calls) {
      if (call.name == "SetDIBits") {
        // Arguments 2 and 3 of SetDIBits are the first scan line and the number of lines. Its
        // result is the number of lines copied, so it must equal argument 3.
        starts.push_back(call.arguments[2]);
        lines.push_back(call.arguments[3]);
        EXPECT_EQ(call.result, call.arguments[3]);
      }
      creations += call.name == "CreateDIBitmap";
      compatible += call.name == "CreateCompatibleBitmap";
    }
    EXPECT_EQ(starts, c.starts) << c.width << "x" << c.height;
    EXPECT_EQ(lines, c.lines) << c.width << "x" << c.height;
    EXPECT_EQ(creations, c.starts.empty() ? 1 : 0);
    EXPECT_EQ(compatible, c.starts.empty() ? 0 : 1);
    Freed back{_vwindowMSWDibFromBitmap(bitmap)};
    EXPECT_EQ(back.record->bits[0], 5);
    DeleteObject(bitmap);
  }
  // Indices flagged for static colours are drawn so on this road too.
  Freed flagged{_vwindowMSWNewDib(8, 640, 480, nullptr)};
  flagged.record->flags = vwindowMSWDIB_MAP_STATIC;
  flagged.record->bits[0] = 134;
  HBITMAP chunked = _vwindowMSWDdbFromDib(flagged.record, nullptr, 1);
  Freed back{_vwindowMSWDibFromBitmap(chunked)};
  EXPECT_EQ(back.record->bits[0], 255) << "the cube's white drawn as the static white";
  DeleteObject(chunked);
  // A row wider than 64 KB cannot be sent in whole rows.
  Freed wide{_vwindowMSWNewDib(24, 22000, 2, nullptr)};
  const int before = platformTestGdiObjectCount();
  // A row takes 22000 x 3 = 66000 bytes, more than the 65536 of a piece, so not even one row would
  // fit. The unchanged object count shows that the error leaves no bitmap behind.
  EXPECT_EQ(raised([&] { _vwindowMSWDdbFromDib(wide.record, nullptr, 0); }), &vexArgClass);
  EXPECT_EQ(platformTestGdiObjectCount(), before);
}

TEST_F(Dib, FailuresRaiseOrAnswerNullAndLeaveNothingBehind) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  HDC screen = vwindowCreateMSWDC(0);
  vwindowFreeMSWDC(vwindowCreateMSWDC(1));  // the memory DC the read takes stays pooled
  const int before = platformTestGdiObjectCount();
  platformTestFailNext("GetDIBits", 1, 6);
  // With a null bitmap the call reads an area of the screen through a bitmap it makes itself, and
  // that is the object the count below watches.
  auto failed = raisedWithMessage([&] { vwindowGetMSWBitmap(screen, nullptr, 8, 0, 0, 10, 10); });
  EXPECT_EQ(failed.first, &vexReturnNullClass);
  EXPECT_EQ(failed.second, "GetDIBBits failed");
  // The earlier failure was used up by one call, so it is set again. The code given to
  // platformTestFailNext comes back as the error's number.
  EXPECT_EQ(raisedWithErrno([&] {
              platformTestFailNext("GetDIBits", 1, 6);
              vwindowGetMSWBitmap(screen, nullptr, 8, 0, 0, 10, 10);
            }).second,
            6);
  EXPECT_EQ(platformTestGdiObjectCount(), before) << "the bitmap made for the area is deleted";
  Freed dib{_vwindowMSWNewDib(8, 4, 4, nullptr)};
  // CreateDIBitmap is tried twice: once more after a flush, then null.
  platformTestFailNext("CreateDIBitmap", 1, 8);
  HBITMAP second = _vwindowMSWDdbFromDib(dib.record, screen, 0);
  EXPECT_NE(second, nullptr);
  DeleteObject(second);
  // Two failures use up both tries, and the answer is then null instead of an error, so callers
  // have to check for it.
  platformTestFailNext("CreateDIBitmap", 2, 8);
  EXPECT_EQ(_vwindowMSWDdbFromDib(dib.record, screen, 0), nullptr);
  // Updating a bitmap the record has: SetDIBits failing is an error.
  dib.record->bitmap = vwindowCreateMSWCompatibleBitmap(screen, 4, 4);
  // With a bitmap already in the record, the rows are sent into it by SetDIBits, and a failure
  // there raises instead of giving null.
  platformTestFailNext("SetDIBits", 1, 8);
  EXPECT_EQ(raisedWithMessage([&] { _vwindowMSWDdbFromDib(dib.record, screen, 0); }).second, "SetDIBits failed");
  DeleteObject(dib.record->bitmap);
  // Null is an error here, unlike in vwindowGetMSWBitmap above, which takes it to mean an area of
  // the DC.
  EXPECT_EQ(raised([] { _vwindowMSWDibFromBitmap(nullptr); }), &vexArgClass);
  vwindowFreeMSWDC(screen);
}

}  // namespace
