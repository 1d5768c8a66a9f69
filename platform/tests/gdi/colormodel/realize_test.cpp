// The palette display: realisation in the system palette, and the palette
// messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/png.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "platform/windows/windows_testing.h"

namespace {

HPALETTE makePalette(const std::vector<PALETTEENTRY> &entries) {
  std::vector<uint8_t> memory(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
  auto *log = reinterpret_cast<LOGPALETTE *>(memory.data());
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(entries.size());
  std::copy(entries.begin(), entries.end(), log->palPalEntry);
  return CreatePalette(log);
}

COLORREF systemColor(HDC dc, UINT index) {
  PALETTEENTRY e{};
  GetSystemPaletteEntries(dc, index, 1, &e);
  return RGB(e.peRed, e.peGreen, e.peBlue);
}

// The device values an 8-bit DC draws the palette's entries with: entry i
// painted as PALETTEINDEX(i) into a compatible bitmap and read raw.
std::vector<int> deviceValues(HDC dc, int count) {
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, count, 1);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HPALETTE palette = static_cast<HPALETTE>(GetCurrentObject(dc, OBJ_PAL));
  HPALETTE oldPalette = SelectPalette(memory, palette, FALSE);
  for (int i = 0; i < count; ++i) {
    HBRUSH brush = CreateSolidBrush(PALETTEINDEX(i));
    HGDIOBJ previous = SelectObject(memory, brush);
    PatBlt(memory, i, 0, 1, 1, PATCOPY);
    SelectObject(memory, previous);
    DeleteObject(brush);
  }
  std::vector<uint8_t> bits(GetBitmapBits(bitmap, 0, nullptr));
  GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data());
  SelectPalette(memory, oldPalette, FALSE);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return std::vector<int>(bits.begin(), bits.begin() + count);
}

// The screen's pixel (1, 1) as a screenshot shows it.
COLORREF screenColor() {
  RECT area{1, 1, 2, 2};
  if (!platformTestWriteScreenPng(&area, "screen.png")) return CLR_INVALID;
  platform::gdi::Picture picture;
  if (!platform::gdi::pictureReadPng("screen.png", picture) || picture.pixels.size() != 1) return CLR_INVALID;
  uint32_t p = picture.pixels[0];
  return RGB(p >> 16, (p >> 8) & 0xFF, p & 0xFF);
}

class PaletteDisplay : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_PALETTE_8));
    dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);  // no window: realises in the foreground
  }
  void TearDown() override {
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteDC(dc);
    for (HPALETTE p : palettes) DeleteObject(p);
  }
  HPALETTE select(const std::vector<PALETTEENTRY> &entries, BOOL background = FALSE) {
    palettes.push_back(makePalette(entries));
    SelectPalette(dc, palettes.back(), background);
    return palettes.back();
  }
  HDC dc = nullptr;
  std::vector<HPALETTE> palettes;
};

TEST_F(PaletteDisplay, ForegroundRealisationGivesFreeEntriesInOrder) {
  select({
      {10, 20, 30, 0},                 // a free entry: 10
      {255, 255, 255, 0},              // a static colour: collapses onto 255
      {255, 255, 255, PC_NOCOLLAPSE},  // does not: 11
      {3, 0, 0, PC_EXPLICIT},          // system entry 3 itself
      {40, 50, 60, PC_NOCOLLAPSE},     // 12
      {0, 1, 0, PC_EXPLICIT},          // low word 256: entry 0
  });
  EXPECT_EQ(RealizePalette(dc), 3u) << "system entries changed";
  EXPECT_EQ(deviceValues(dc, 6), (std::vector<int>{10, 255, 11, 3, 12, 0}));
  EXPECT_EQ(systemColor(dc, 10), RGB(10, 20, 30));
  EXPECT_EQ(systemColor(dc, 11), RGB(255, 255, 255));
  EXPECT_EQ(systemColor(dc, 12), RGB(40, 50, 60));
  EXPECT_EQ(RealizePalette(dc), 0u) << "the same colours again";

  // Another palette in the foreground takes the entries afresh from 10;
  // the first keeps its values (now showing the other's colours) until it
  // is realised again. The screen holds values: what it shows changes.
  HBRUSH brush = CreateSolidBrush(PALETTEINDEX(0));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  PatBlt(dc, 0, 0, 2, 2, PATCOPY);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  EXPECT_EQ(screenColor(), RGB(10, 20, 30));
  HPALETTE first = palettes.back();
  select({{1, 2, 3, 0}, {40, 50, 60, 0}});
  EXPECT_EQ(RealizePalette(dc), 2u) << "entries 10 and 11; 12 keeps its colour";
  EXPECT_EQ(screenColor(), RGB(1, 2, 3));
  EXPECT_EQ(deviceValues(dc, 2), (std::vector<int>{10, 11}));
  EXPECT_EQ(systemColor(dc, 12), RGB(40, 50, 60));
  SelectPalette(dc, first, FALSE);
  EXPECT_EQ(deviceValues(dc, 1), (std::vector<int>{10}));
  EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(0)), RGB(1, 2, 3));
}

TEST_F(PaletteDisplay, BackgroundRealisationMapsToTheNearest) {
  select({{10, 20, 30, PC_NOCOLLAPSE}});
  RealizePalette(dc);
  // Forced to the background: nothing changes, colours map to the nearest
  // system entry (explicit entries still to their own).
  select({{11, 20, 30, PC_NOCOLLAPSE}, {250, 0, 0, 0}, {7, 0, 0, PC_EXPLICIT}, {90, 90, 90, 0}}, TRUE);
  EXPECT_EQ(RealizePalette(dc), 0u);
  EXPECT_EQ(deviceValues(dc, 4), (std::vector<int>{10, 249, 7, 248}));
  EXPECT_EQ(systemColor(dc, 11), RGB(0, 0, 0));
}

TEST_F(PaletteDisplay, EntriesBeyondTheFreeOnesTakeTheNearest) {
  // 240 colours for 236 free entries: the last four take the nearest.
  std::vector<PALETTEENTRY> entries;
  for (int i = 0; i < 240; ++i) entries.push_back({BYTE(i + 1), 0, BYTE(255 - i), PC_NOCOLLAPSE});
  select(entries);
  EXPECT_EQ(RealizePalette(dc), 236u);
  std::vector<int> values = deviceValues(dc, 240);
  for (int i = 0; i < 236; ++i) ASSERT_EQ(values[i], 10 + i);
  EXPECT_EQ(systemColor(dc, 245), RGB(236, 0, 20));
  // (237, 0, 18) is nearest to (236, 0, 20); (240, 0, 15) too.
  EXPECT_EQ(values[236], 245);
  EXPECT_EQ(values[239], 245);
}

TEST_F(PaletteDisplay, DibsMapIndexForIndexWhenColoursAreEqual) {
  // A palette with two entries of one colour, realised; a DIB whose table
  // is the palette's goes index for index, others to the nearest entry.
  select({{10, 20, 30, PC_NOCOLLAPSE}, {10, 20, 30, PC_NOCOLLAPSE}, {200, 0, 0, PC_NOCOLLAPSE}});
  RealizePalette(dc);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[4];
  } info{{sizeof(BITMAPINFOHEADER), 4, 1, 1, 8, BI_RGB, 0, 0, 0, 4, 0},
         {{30, 20, 10, 0}, {30, 20, 10, 0}, {1, 0, 199, 0}, {30, 20, 10, 0}}};
  const uint8_t pixels[4] = {1, 0, 2, 3};  // entry 3: equal to entry 0, but the palette's 3 does not exist
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP bitmap = CreateDIBitmap(dc, &info.header, CBM_INIT, pixels, reinterpret_cast<BITMAPINFO *>(&info),
                                  DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  std::vector<uint8_t> raw(4);
  GetBitmapBits(bitmap, 4, raw.data());
  EXPECT_EQ(raw, (std::vector<uint8_t>{11, 10, 12, 10}));
  // Read back as the palette's indices, with the palette as the table.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } out{{sizeof(BITMAPINFOHEADER), 4, 1, 1, 8, BI_RGB, 0, 0, 0, 0, 0}, {}};
  uint8_t back[4] = {};
  EXPECT_EQ(GetDIBits(dc, bitmap, 0, 1, back, reinterpret_cast<BITMAPINFO *>(&out), DIB_RGB_COLORS), 1);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{1, 0, 2, 0}));
  EXPECT_EQ(out.colors[2].rgbRed, 200);
  // Through a DC with the default palette the values are read as the
  // nearest static colours.
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 1, back, reinterpret_cast<BITMAPINFO *>(&out), DIB_RGB_COLORS), 1);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{0, 0, 13, 0}));
  // SetDIBits writes through the same mapping.
  const uint8_t again[4] = {2, 2, 1, 0};
  EXPECT_EQ(SetDIBits(dc, bitmap, 0, 1, again, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS), 1);
  GetBitmapBits(bitmap, 4, raw.data());
  EXPECT_EQ(raw, (std::vector<uint8_t>{12, 12, 11, 10}));
  DeleteObject(bitmap);
  DeleteDC(screen);
}

TEST_F(PaletteDisplay, APaletteOfTheSystemsOwnStaticColoursMapsToItself) {
  // Static colours as the system reports them, colours given out from 10
  // on, explicit entries above: realised in the foreground, every entry
  // is its own device value, with the light-grey quirk too (the reported
  // grey collapses onto its static entry).
  for (bool quirk : {false, true}) {
    SCOPED_TRACE(quirk ? "quirk" : "no quirk");
    platformTestSetLightGreyQuirk(quirk);
    std::vector<PALETTEENTRY> entries(256);
    GetSystemPaletteEntries(dc, 0, 10, entries.data());
    GetSystemPaletteEntries(dc, 246, 10, entries.data() + 246);
    EXPECT_EQ(entries[7].peRed, quirk ? 191 : 192);
    for (int i = 10; i < 135; ++i) entries[i] = PALETTEENTRY{BYTE(i), BYTE(i * 7), 1, PC_NOCOLLAPSE};
    for (int i = 135; i < 246; ++i) entries[i] = PALETTEENTRY{BYTE(i), 0, 0, PC_EXPLICIT};
    select(entries);
    RealizePalette(dc);
    std::vector<int> values = deviceValues(dc, 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(values[i], i);
  }
}

TEST(PaletteRealisation, OnOtherDisplaysNothingIsRealised) {
  for (PlatformDisplayMode mode : {PLATFORM_DISPLAY_TRUE_COLOR, PLATFORM_DISPLAY_FIXED_4, PLATFORM_DISPLAY_MONO_1}) {
    platformTestReset();
    ASSERT_TRUE(platformTestSetDisplay(mode));
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE palette = makePalette({{10, 20, 30, PC_NOCOLLAPSE}});
    SelectPalette(dc, palette, FALSE);
    EXPECT_EQ(RealizePalette(dc), 0u);
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteObject(palette);
    DeleteDC(dc);
  }
}

// ---- Messages

LRESULT CALLBACK plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

struct Windows {
  HWND main, dialog, foreign;
  Windows() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = plain;
    wc.lpszClassName = "Plain";
    RegisterClassA(&wc);
    main = CreateWindowExA(0, "Plain", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
    dialog = CreateWindowExA(0, "Plain", "dialog", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, main, nullptr, nullptr,
                             nullptr);
    foreign = CreateWindowExA(0, "Plain", "foreign", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
  }
};

// The palette messages logged since the last take, as "window:message:wParam".
std::vector<std::string> paletteMessages(const Windows &w) {
  auto name = [&](HWND h) -> std::string {
    return h == w.main ? "main" : h == w.dialog ? "dialog" : h == w.foreign ? "foreign" : h ? "?" : "none";
  };
  std::vector<std::string> out;
  for (const PlatformTestMessage &m : platformTestTakeMessages()) {
    if (m.message == WM_ACTIVATE) out.push_back(name(m.window) + ":activate:" + (LOWORD(m.wParam) ? "on" : "off"));
    if (m.message == WM_QUERYNEWPALETTE) out.push_back(name(m.window) + ":query");
    if (m.message == WM_PALETTECHANGED)
      out.push_back(name(m.window) + ":changed:" + name(reinterpret_cast<HWND>(m.wParam)));
  }
  return out;
}

UINT realizeIn(HWND window, HPALETTE palette, BOOL background = FALSE) {
  HDC dc = GetDC(window);
  HPALETTE old = SelectPalette(dc, palette, background);
  UINT changed = RealizePalette(dc);
  SelectPalette(dc, old, FALSE);
  ReleaseDC(window, dc);
  return changed;
}

TEST(PaletteMessages, ActivationAsksForTheNewPaletteAndChangesAreBroadcast) {
  ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_PALETTE_8));
  Windows w;
  HPALETTE mine = makePalette({{10, 20, 30, PC_NOCOLLAPSE}});
  HPALETTE theirs = makePalette({{99, 98, 97, PC_NOCOLLAPSE}});
  platformTestLogMessages(true);
  SetActiveWindow(w.dialog);
  EXPECT_EQ(paletteMessages(w), (std::vector<std::string>{"foreign:activate:off", "dialog:activate:on",
                                                          "dialog:query"}));
  // The main window owns the active dialog: its DC realises in the
  // foreground, and every top-level window hears of the change.
  EXPECT_EQ(realizeIn(w.main, mine), 1u);
  std::vector<std::string> changed = paletteMessages(w);
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::string>{"dialog:changed:main", "foreign:changed:main", "main:changed:main"}));
  // The foreign window is outside the chain: the background, no change.
  EXPECT_EQ(realizeIn(w.foreign, theirs), 0u);
  EXPECT_TRUE(paletteMessages(w).empty());
  // Forced to the background, the main window changes nothing either.
  EXPECT_EQ(realizeIn(w.main, theirs, TRUE), 0u);
  EXPECT_TRUE(paletteMessages(w).empty());
  // Once active, the foreign window's palette takes the entries.
  SetActiveWindow(w.foreign);
  EXPECT_EQ(paletteMessages(w), (std::vector<std::string>{"dialog:activate:off", "foreign:activate:on",
                                                          "foreign:query"}));
  EXPECT_EQ(realizeIn(w.foreign, theirs), 1u);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(systemColor(screen, 10), RGB(99, 98, 97));
  ReleaseDC(nullptr, screen);
  changed = paletteMessages(w);
  EXPECT_EQ(changed.size(), 3u);
  for (const std::string &m : changed) EXPECT_NE(m.find(":changed:foreign"), std::string::npos) << m;
  DestroyWindow(w.dialog);
  DestroyWindow(w.main);
  DestroyWindow(w.foreign);
  DeleteObject(mine);
  DeleteObject(theirs);
}

TEST(PaletteMessages, NoPaletteQueryWithoutAPaletteDisplay) {
  Windows w;
  platformTestLogMessages(true);
  SetActiveWindow(w.main);
  EXPECT_EQ(paletteMessages(w), (std::vector<std::string>{"foreign:activate:off", "main:activate:on"}));
  DestroyWindow(w.dialog);
  DestroyWindow(w.main);
  DestroyWindow(w.foreign);
}

}  // namespace
