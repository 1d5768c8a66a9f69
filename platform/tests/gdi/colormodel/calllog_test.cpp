// The graphics call log and the injected failures of the palette and DIB
// calls.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"

namespace {

// Checks the call log and the injected failures by making real palette, DIB, blit and object
// calls. The log tests switch logging on, make calls, then take the list and compare names,
// arguments and results in order. Taking empties the log, so stray entries must be taken before
// the calls under test. The failure tests arm one call by name, expect a null or zero answer, and
// the last one also checks that nothing changed and that a repeat works. Log switch and armed
// failures are shared state outside the tests, and the DIB calls share an 8-bit header with its
// colour table.
struct Dib8 {
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
};

// The table is a grey ramp, so pixel value 255 means white and 0 means black. The positive height
// makes the rows bottom-up, and a width of 4 fills a DWORD-aligned row without padding: 4 by 2
// takes exactly 8 bytes.
Dib8 dibInfo(int width, int height) {
  Dib8 info{{sizeof(BITMAPINFOHEADER), width, height, 1, 8, BI_RGB, 0, 0, 0, 0, 0}, {}};
  for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  return info;
}

// Widens a handle to the number type of the log; a null handle becomes 0, the result noted for a
// failed creation.
long long value(const void *handle) { return static_cast<long long>(reinterpret_cast<uintptr_t>(handle)); }

// The DC is made before logging starts, so the expected list begins with the palette.
TEST(GdiCallLog, NotesTheCallsWithTheirArgumentsAndResults) {
  ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_PALETTE_8));
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  platformTestLogGdiCalls(true);
  // Laid out like a LOGPALETTE with room for two entries. PC_NOCOLLAPSE gives each colour a system
  // slot of its own instead of matching an existing one, hence the 2 expected from RealizePalette.
  struct {
    WORD version, count;
    PALETTEENTRY entries[2];
  } log{0x300, 2, {{10, 20, 30, PC_NOCOLLAPSE}, {40, 50, 60, PC_NOCOLLAPSE}}};
  HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE *>(&log));
  HPALETTE old = SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);
  PALETTEENTRY entry{1, 2, 3, 0};
  // Only entry 1 changes. Entry 0 stays (10, 20, 30), which is why the nearest colour to (11, 20,
  // 30) below is expected to be that one.
  SetPaletteEntries(palette, 1, 1, &entry);
  GetSystemPaletteEntries(dc, 10, 1, &entry);
  GetNearestColor(dc, RGB(11, 20, 30));
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 2);
  Dib8 info = dibInfo(4, 2);
  uint8_t bits[8] = {};
  HBITMAP made = CreateDIBitmap(dc, &info.header, CBM_INIT, bits, reinterpret_cast<BITMAPINFO *>(&info),
                                DIB_RGB_COLORS);
  // One row from scan 1 answers 1, while the read of both rows below answers 2: the result is the
  // number of scan lines.
  SetDIBits(dc, bitmap, 1, 1, bits, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
  GetDIBits(dc, bitmap, 0, 2, bits, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, 4, 2, dc, 1, 1, SRCCOPY);
  StretchBlt(memory, 0, 0, 4, 2, dc, 0, 0, 4, 2, SRCCOPY);  // logged once: not the BitBlt it makes
  PatBlt(memory, 1, 0, 2, 1, DSTINVERT);
  TextOutA(memory, 3, 1, "ab", 2);
  BITMAP description;
  GetObjectA(bitmap, sizeof description, &description);
  DeleteObject(made);
  struct Expected {
    const char *name;
    std::vector<long long> arguments;
    long long result;
  };
  // In call order. Pointers to bits, headers, entries and text are left out of the arguments, and
  // CreateCompatibleDC leaves no entry although it runs between GetDIBits and SelectObject.
  const Expected expected[] = {
      {"CreatePalette", {2}, value(palette)},
      {"SelectPalette", {value(dc), value(palette), 0}, value(old)},
      {"RealizePalette", {value(dc)}, 2},
      {"SetPaletteEntries", {value(palette), 1, 1}, 1},
      {"GetSystemPaletteEntries", {value(dc), 10, 1}, 1},
      {"GetNearestColor", {value(dc), RGB(11, 20, 30)}, RGB(10, 20, 30)},
      {"CreateCompatibleBitmap", {value(dc), 4, 2}, value(bitmap)},
      {"CreateDIBitmap", {value(dc), 4, 2, CBM_INIT, DIB_RGB_COLORS}, value(made)},
      {"SetDIBits", {value(dc), value(bitmap), 1, 1, DIB_RGB_COLORS}, 1},
      {"GetDIBits", {value(dc), value(bitmap), 0, 2, DIB_RGB_COLORS}, 2},
      {"SelectObject", {value(memory), value(bitmap)}, value(previous)},
      {"BitBlt", {value(memory), 0, 0, 4, 2, value(dc), 1, 1, SRCCOPY}, 1},
      {"StretchBlt", {value(memory), 0, 0, 4, 2, value(dc), 0, 0, 4, 2, SRCCOPY}, 1},
      {"PatBlt", {value(memory), 1, 0, 2, 1, DSTINVERT}, 1},
      {"TextOutA", {value(memory), 3, 1, 2}, 1},
      {"GetObjectA", {value(bitmap), sizeof description}, sizeof description},
      {"DeleteObject", {value(made)}, 1},
  };
  std::vector<PlatformTestGdiCall> calls = platformTestTakeGdiCalls();
  // Stops the test on a missing or extra entry, since the loop indexes both lists together.
  ASSERT_EQ(calls.size(), std::size(expected));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(calls[i].name, expected[i].name);
    EXPECT_EQ(calls[i].arguments, expected[i].arguments);
    EXPECT_EQ(calls[i].result, expected[i].result);
  }
  EXPECT_TRUE(platformTestTakeGdiCalls().empty()) << "taken";
  platformTestLogGdiCalls(false);
  // The same call was noted above, so an empty list here shows the switch at work.
  RealizePalette(dc);
  EXPECT_TRUE(platformTestTakeGdiCalls().empty()) << "off";
  // Turned on again so that the reset has something to turn off.
  platformTestLogGdiCalls(true);
  platformTestReset();
  HDC again = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  RealizePalette(again);
  EXPECT_TRUE(platformTestTakeGdiCalls().empty()) << "the reset turns it off";
  DeleteDC(again);
}

// Pens, brushes and fonts are noted as made, a failed creation with the
// result 0.
TEST(GdiCallLog, NotesPensBrushesAndFontsAndFailedCreations) {
  platformTestLogGdiCalls(true);
  LOGBRUSH hatched{BS_HATCHED, RGB(1, 2, 3), HS_CROSS};
  LOGFONTA font{};
  font.lfHeight = -16;
  font.lfWeight = FW_BOLD;
  font.lfItalic = 1;
  std::strcpy(font.lfFaceName, "Arial");
  // The name serves twice: it is matched against the log and it arms the failure.
  struct Case {
    const char *name;
    std::function<HGDIOBJ()> make;
    std::vector<long long> arguments;
  };
  HBITMAP tile = CreateBitmap(8, 8, 1, 1, nullptr);
  // Drops whatever making the tile has noted, so the first case starts with an empty log.
  platformTestTakeGdiCalls();
  // Structures are noted by chosen fields, not by address: ExtCreatePen lists the brush's style
  // and colour. Both font calls give the same four numbers, without the face name.
  const Case cases[] = {
      {"CreatePen", [] { return CreatePen(PS_DASH, 1, RGB(9, 8, 7)); }, {PS_DASH, 1, RGB(9, 8, 7)}},
      {"ExtCreatePen", [&] { return ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 5, &hatched, 0, nullptr); },
       {PS_GEOMETRIC | PS_SOLID, 5, BS_HATCHED, RGB(1, 2, 3), 0}},
      {"CreateSolidBrush", [] { return CreateSolidBrush(RGB(4, 5, 6)); }, {RGB(4, 5, 6)}},
      {"CreateHatchBrush", [] { return CreateHatchBrush(HS_CROSS, RGB(4, 5, 6)); }, {HS_CROSS, RGB(4, 5, 6)}},
      {"CreatePatternBrush", [&] { return CreatePatternBrush(tile); }, {value(tile)}},
      {"CreateBrushIndirect", [&] { return CreateBrushIndirect(&hatched); }, {BS_HATCHED, RGB(1, 2, 3)}},
      {"CreateFontA",
       [] { return CreateFontA(-16, 0, 0, 0, FW_BOLD, 1, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"); },
       {-16, 0, FW_BOLD, 1}},
      {"CreateFontIndirectA", [&] { return CreateFontIndirectA(&font); }, {-16, 0, FW_BOLD, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HGDIOBJ made = c.make();
    ASSERT_NE(made, nullptr);
    // Armed only after the first creation has succeeded, so each case leaves two entries: the
    // handle first, then 0.
    platformTestFailNext(c.name, 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(c.make(), nullptr);
    std::vector<PlatformTestGdiCall> calls = platformTestTakeGdiCalls();
    ASSERT_EQ(calls.size(), 2u);
    for (const PlatformTestGdiCall &call : calls) {
      EXPECT_EQ(call.name, c.name);
      // The failed call must be noted with the same arguments as the successful one.
      EXPECT_EQ(call.arguments, c.arguments);
    }
    EXPECT_EQ(calls[0].result, value(made));
    EXPECT_EQ(calls[1].result, 0);
    DeleteObject(made);
    // DeleteObject is logged too; left in place, its entry would make the next case count three
    // calls.
    platformTestTakeGdiCalls();
  }
  DeleteObject(tile);
  platformTestLogGdiCalls(false);
}

TEST(GdiCallFailures, ArmedCallsAnswerZeroAndChangeNothing) {
  ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_PALETTE_8));
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 1);
  Dib8 info = dibInfo(4, 1);
  // White to begin with, so that a failed write of black can be told from one that went through.
  uint8_t white[4] = {255, 255, 255, 255};
  ASSERT_EQ(SetDIBits(dc, bitmap, 0, 1, white, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS), 1);
  struct {
    WORD version, count;
    PALETTEENTRY entries[1];
  } log{0x300, 1, {{10, 20, 30, 0}}};
  HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE *>(&log));
  struct Case {
    const char *call;
    std::function<int()> make;         // the call, answering its result
    std::function<bool()> unchanged;   // what it would have changed is as before
  };
  // Marker values: a read that fails must leave the 7s, and also the colour table, which GetDIBits
  // otherwise fills in.
  uint8_t read[4] = {7, 7, 7, 7};
  PALETTEENTRY entry{9, 9, 9, 9};
  const Case cases[] = {
      {"GetDIBits",
       [&] { return GetDIBits(dc, bitmap, 0, 1, read, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS); },
       [&] { return read[0] == 7 && info.colors[1].rgbRed == 1; }},
      {"SetDIBits",
       [&] {
         uint8_t black[4] = {};
         return SetDIBits(dc, bitmap, 0, 1, black, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
       },
       [&] {
         uint8_t raw[4];
         // Reads the stored device values without colour conversion; white is index 255 in this
         // palette mode.
         GetBitmapBits(bitmap, 4, raw);
         return raw[0] == 255;
       }},
      {"SetPaletteEntries",
       [&] {
         PALETTEENTRY black{};
         return static_cast<int>(SetPaletteEntries(palette, 0, 1, &black));
       },
       [&] {
         // Leaves red 10 in the shared entry, and the GetSystemPaletteEntries case after this one
         // checks for that 10. The two cases must keep this order.
         GetPaletteEntries(palette, 0, 1, &entry);
         return entry.peRed == 10;
       }},
      {"GetSystemPaletteEntries", [&] { return static_cast<int>(GetSystemPaletteEntries(dc, 0, 1, &entry)); },
       [&] { return entry.peRed == 10; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    platformTestFailNext(c.call, 1, ERROR_NOT_ENOUGH_MEMORY);
    // Cleared first, so the error code checked below must come from the armed call.
    SetLastError(0);
    EXPECT_EQ(c.make(), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // Has to run before the repeat, which succeeds and does change the data.
    EXPECT_TRUE(c.unchanged());
    EXPECT_NE(c.make(), 0) << "the next call works";
  }
  // The palette was never selected into a DC, so it can be deleted directly.
  DeleteObject(palette);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
