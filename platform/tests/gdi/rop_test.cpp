// Raster operations: every ternary code against a bitwise model on mono
// and colour surfaces, the binary codes, brushes, colour conversion,
// stretching, masks and overlapping blits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"

namespace {

// A memory DC holding its own bitmap (colour or monochrome) of `pixels`
// (COLORREFs, or 0 / 1 for monochrome), rows from the top.
struct Canvas {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  int width, height;
  Canvas(int w, int h, bool mono, const std::vector<uint32_t> &pixels = {}) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(w, h, 1, mono ? 1 : 32, nullptr);
    old = SelectObject(dc, bitmap);
    if (!pixels.empty()) set(pixels, mono);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  void set(const std::vector<uint32_t> &pixels, bool mono) {
    // Through a 32-bit DIB: colour pixels as given, mono as black / white.
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> bits(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
      COLORREF c = mono ? (pixels[i] ? RGB(255, 255, 255) : 0) : pixels[i];
      bits[i] = GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c);
    }
    ASSERT_EQ(SetDIBits(dc, bitmap, 0, height, bits.data(), &info, DIB_RGB_COLORS), height);
  }
  COLORREF at(int x, int y) const { return platformTestGetPixel(dc, x, y); }
};

std::vector<uint32_t> randomPixels(std::mt19937 &random, int count, bool mono) {
  std::vector<uint32_t> out(count);
  for (uint32_t &p : out) p = mono ? random() & 1 : random() & 0xFFFFFF;
  return out;
}

// The ternary code applied bit by bit.
uint32_t ternaryModel(uint8_t rop, uint32_t p, uint32_t s, uint32_t d, int bits) {
  uint32_t out = 0;
  for (int b = 0; b < bits; ++b) {
    int index = int((p >> b) & 1) << 2 | int((s >> b) & 1) << 1 | int((d >> b) & 1);
    out |= uint32_t((rop >> index) & 1) << b;
  }
  return out;
}

class EveryTernaryCode : public testing::TestWithParam<bool> {};

TEST_P(EveryTernaryCode, EqualsTheBitwiseModel) {
  bool mono = GetParam();
  std::mt19937 random(mono ? 7 : 11);
  const int w = 37, h = 5;  // odd width: spans start and end inside bytes
  auto d = randomPixels(random, w * h, mono);
  auto s = randomPixels(random, (w + 2) * (h + 1), mono);
  auto p = randomPixels(random, 64, mono);
  Canvas target(w, h, mono), original(w, h, mono, d), source(w + 2, h + 1, mono, s), tile(8, 8, mono, p);
  HBRUSH brush = CreatePatternBrush(tile.bitmap);
  SelectObject(target.dc, brush);
  SetBrushOrgEx(target.dc, 3, 5, nullptr);
  int bits = mono ? 1 : 24;
  // COLORREF <-> the model's 0x00RRGGBB.
  auto value = [&](COLORREF c) -> uint32_t {
    return mono ? (c == RGB(255, 255, 255)) : (GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
  };
  auto toModel = [&](uint32_t c) { return mono ? c : value(c); };
  for (int rop = 0; rop < 256; ++rop) {
    BitBlt(target.dc, 0, 0, w, h, original.dc, 0, 0, SRCCOPY);
    ASSERT_TRUE(BitBlt(target.dc, 0, 0, w, h, source.dc, 2, 1, DWORD(rop) << 16)) << rop;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t pv = toModel(p[((y - 5) & 7) * 8 + ((x - 3) & 7)]);
        uint32_t sv = toModel(s[(y + 1) * (w + 2) + x + 2]);
        uint32_t dv = toModel(d[y * w + x]);
        ASSERT_EQ(value(target.at(x, y)), ternaryModel(uint8_t(rop), pv, sv, dv, bits))
            << "code 0x" << std::hex << rop << std::dec << " at " << x << "," << y;
      }
  }
  SelectObject(target.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, EveryTernaryCode, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Mono" : "Colour"; });

// The whole-byte roads (mono fills and copies, a solid colour through a
// mono source) against the same model: wide spans with whole bytes inside,
// source and target starting at the same and at different bits of a byte,
// solid brushes, and text and background colours that are black and white
// either way round or other colours (which must not take the road).
TEST(RasterOperation, WholeByteRoadsEqualTheBitwiseModel) {
  struct Road {
    const char *name;
    bool targetMono;
    uint8_t rop;
    int sourceX;  // the target starts at x = 3
    COLORREF brush, text, back;
  } roads[] = {
      {"mono copy, same bit", true, 0xCC, 11, 0, 0, 0},
      {"mono copy, other bit", true, 0xCC, 6, 0, 0, 0},
      {"mono patcopy white", true, 0xF0, 0, RGB(255, 255, 255), 0, 0},
      {"mono patcopy black", true, 0xF0, 0, RGB(0, 0, 0), 0, 0},
      {"mono blackness", true, 0x00, 0, 0, 0, 0},
      {"mono whiteness", true, 0xFF, 0, 0, 0, 0},
      {"paint where source 1 (white)", false, 0xE2, 11, RGB(10, 200, 30), RGB(0, 0, 0), RGB(255, 255, 255)},
      {"paint where source 1 (black)", false, 0xE2, 6, RGB(10, 200, 30), RGB(255, 255, 255), RGB(0, 0, 0)},
      {"paint where source 0", false, 0xB8, 11, RGB(10, 200, 30), RGB(0, 0, 0), RGB(255, 255, 255)},
      {"other colours mix", false, 0xE2, 11, RGB(10, 200, 30), RGB(1, 2, 3), RGB(250, 128, 7)},
  };
  std::mt19937 random(23);
  const int w = 70, h = 4, x0 = 3;
  for (const Road &road : roads) {
    const bool mono = road.targetMono;
    auto d = randomPixels(random, (x0 + w) * h, mono);
    // Runs of equal bits as well as mixed ones, as a mask has.
    std::vector<uint32_t> s((x0 + w + 16) * h);
    for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 16) % 3 == 0 ? 1 : (i / 16) % 3 == 1 ? 0 : random() & 1;
    Canvas target(x0 + w, h, mono, d), source(x0 + w + 16, h, true, s);
    HBRUSH brush = CreateSolidBrush(road.brush);
    SelectObject(target.dc, brush);
    SetTextColor(target.dc, road.text);
    SetBkColor(target.dc, road.back);
    ASSERT_TRUE(BitBlt(target.dc, x0, 0, w, h, source.dc, road.sourceX, 0, DWORD(road.rop) << 16)) << road.name;
    auto model = [&](COLORREF c) -> uint32_t {
      return mono ? (c == RGB(255, 255, 255)) : (GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
    };
    const uint32_t pv = model(mono ? (road.brush == RGB(255, 255, 255) ? RGB(255, 255, 255) : 0) : road.brush);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < x0 + w; ++x) {
        const uint32_t dv = mono ? d[y * (x0 + w) + x] : model(d[y * (x0 + w) + x]);
        if (x < x0) {
          ASSERT_EQ(model(target.at(x, y)), dv) << road.name << " outside at " << x;
          continue;
        }
        const uint32_t bit = s[y * (x0 + w + 16) + road.sourceX + x - x0];
        const uint32_t sv = mono ? bit : model(bit ? road.back : road.text);
        ASSERT_EQ(model(target.at(x, y)), ternaryModel(road.rop, pv, sv, dv, mono ? 1 : 24))
            << road.name << " at " << x << "," << y;
      }
    SelectObject(target.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
  }
}

TEST(RasterOperation, BinaryCodesOfFillRgnEqualTheModel) {
  std::mt19937 random(5);
  const int w = 9, h = 3;
  auto d = randomPixels(random, w * h, false);
  COLORREF pen = RGB(0x5A, 0xC3, 0x0F);
  HBRUSH brush = CreateSolidBrush(pen);
  HRGN region = CreateRectRgn(0, 0, w, h);
  for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
    Canvas c(w, h, false, d);
    SetROP2(c.dc, rop2);
    ASSERT_TRUE(FillRgn(c.dc, region, brush));
    for (int i = 0; i < w * h; ++i) {
      COLORREF got = c.at(i % w, i / w);
      uint32_t expected = 0;
      for (int b = 0; b < 24; ++b) {
        int p = (pen >> b) & 1, dv = (d[i] >> b) & 1;
        expected |= uint32_t(((rop2 - 1) >> (p << 1 | dv)) & 1) << b;
      }
      ASSERT_EQ(got, expected) << "R2 code " << rop2 << " pixel " << i;
    }
  }
}

TEST(RasterOperation, MonochromeAndColourConvertByTheDcColours) {
  const COLORREF text = RGB(10, 20, 30), back = RGB(200, 100, 50);
  struct Case {
    const char *name;
    bool sourceMono, targetMono;
    uint32_t sourcePixel;  // 0 / 1 for monochrome
    COLORREF expected;     // black / white for monochrome targets
  } cases[] = {
      {"mono 0 on colour takes the text colour", true, false, 0, text},
      {"mono 1 on colour takes the background colour", true, false, 1, back},
      {"colour equal to the source background gives 1", false, true, back, RGB(255, 255, 255)},
      {"any other colour gives 0", false, true, RGB(255, 255, 255), RGB(0, 0, 0)},
      {"mono to mono is unchanged", true, true, 1, RGB(255, 255, 255)},
      {"colour to colour is unchanged", false, false, RGB(1, 2, 3), RGB(1, 2, 3)},
  };
  for (const Case &c : cases) {
    Canvas source(1, 1, c.sourceMono, {c.sourcePixel}), target(1, 1, c.targetMono);
    // Monochrome to colour reads the destination's colours, colour to
    // monochrome the source's background.
    SetTextColor(target.dc, text);
    SetBkColor(target.dc, back);
    SetBkColor(source.dc, back);
    SetTextColor(source.dc, RGB(255, 255, 255));
    BitBlt(target.dc, 0, 0, 1, 1, source.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(target.at(0, 0), c.expected) << c.name;
  }
  // Brush colours on monochrome surfaces: the nearer of black and white.
  struct Brush {
    COLORREF color, expected;
  } brushes[] = {{RGB(200, 183, 0), RGB(255, 255, 255)}, {RGB(200, 182, 0), RGB(0, 0, 0)}};
  for (const Brush &b : brushes) {
    Canvas target(1, 1, true);
    HBRUSH brush = CreateSolidBrush(b.color);
    SelectObject(target.dc, brush);
    PatBlt(target.dc, 0, 0, 1, 1, PATCOPY);
    EXPECT_EQ(target.at(0, 0), b.expected) << std::hex << b.color;
    SelectObject(target.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
  }
}

std::string rowOf(const Canvas &c, int y, COLORREF on) {
  std::string out;
  for (int x = 0; x < c.width; ++x) out += c.at(x, y) == on ? '#' : c.at(x, y) == 0 ? '.' : '?';
  return out;
}

TEST(RasterOperation, HatchedBrushesFollowOriginAndBackgroundMode) {
  const COLORREF line = RGB(255, 0, 0), back = RGB(0, 0, 255);
  struct Case {
    int hatch, mode, originX;
    const char *row0, *row1;
  } cases[] = {
      {HS_VERTICAL, TRANSPARENT, 2, "..#.......#.", "..#.......#."},
      {HS_HORIZONTAL, TRANSPARENT, 0, "############", "............"},
      {HS_FDIAGONAL, TRANSPARENT, 0, "#.......#...", ".#.......#.."},
      {HS_BDIAGONAL, TRANSPARENT, 1, "#.......#...", ".......#...."},
      {HS_VERTICAL, OPAQUE, 0, "#???????#???", "#???????#???"},
  };
  for (const Case &c : cases) {
    Canvas target(12, 2, false);
    HBRUSH brush = CreateHatchBrush(c.hatch, line);
    SelectObject(target.dc, brush);
    SetBkMode(target.dc, c.mode);
    SetBkColor(target.dc, back);
    SetBrushOrgEx(target.dc, c.originX, 0, nullptr);
    PatBlt(target.dc, 0, 0, 12, 2, PATCOPY);
    EXPECT_EQ(rowOf(target, 0, line), c.row0) << c.hatch << " " << c.mode;
    EXPECT_EQ(rowOf(target, 1, line), c.row1) << c.hatch << " " << c.mode;
    if (c.mode == OPAQUE) {
      EXPECT_EQ(target.at(1, 0), back);
    }
    SelectObject(target.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
  }
}

TEST(RasterOperation, MonochromePatternTakesTheColoursAtDrawingTime) {
  Canvas tile(2, 1, true, {0, 1});
  HBRUSH brush = CreatePatternBrush(tile.bitmap);
  Canvas target(4, 1, false);
  SelectObject(target.dc, brush);
  SetTextColor(target.dc, RGB(1, 1, 1));
  SetBkColor(target.dc, RGB(2, 2, 2));
  PatBlt(target.dc, 0, 0, 4, 1, PATCOPY);
  EXPECT_EQ(target.at(0, 0), RGB(1, 1, 1));
  EXPECT_EQ(target.at(1, 0), RGB(2, 2, 2));
  EXPECT_EQ(target.at(2, 0), RGB(1, 1, 1)) << "a 2-pixel bitmap repeats across the 8 pixels";
  SetTextColor(target.dc, RGB(3, 3, 3));
  PatBlt(target.dc, 0, 0, 4, 1, PATCOPY);
  EXPECT_EQ(target.at(0, 0), RGB(3, 3, 3));
  // A hollow brush changes nothing; PatBlt refuses codes that read a source.
  SelectObject(target.dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(PatBlt(target.dc, 0, 0, 4, 1, PATINVERT));
  EXPECT_EQ(target.at(0, 0), RGB(3, 3, 3));
  EXPECT_FALSE(PatBlt(target.dc, 0, 0, 4, 1, SRCCOPY));
  DeleteObject(brush);
}

TEST(RasterOperation, StretchTakesTheNearestPixelAndMirrors) {
  Canvas source(3, 1, false, {RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0)});
  Canvas wide(7, 1, false), narrow(2, 1, false);
  auto columns = [](const Canvas &c) {
    std::string out;
    for (int x = 0; x < c.width; ++x) out += char('0' + GetRValue(c.at(x, 0)));
    return out;
  };
  ASSERT_TRUE(StretchBlt(wide.dc, 0, 0, 7, 1, source.dc, 0, 0, 3, 1, SRCCOPY));
  EXPECT_EQ(columns(wide), "1122233");
  ASSERT_TRUE(StretchBlt(wide.dc, 0, 0, 7, 1, source.dc, 3, 0, -3, 1, SRCCOPY));
  EXPECT_EQ(columns(wide), "3322211");
  ASSERT_TRUE(StretchBlt(wide.dc, 7, 0, -7, 1, source.dc, 0, 0, 3, 1, SRCCOPY));
  EXPECT_EQ(columns(wide), "3322211");
  ASSERT_TRUE(StretchBlt(narrow.dc, 0, 0, 2, 1, source.dc, 0, 0, 3, 1, SRCCOPY));
  EXPECT_EQ(columns(narrow), "13");
  // Destination columns whose source lies outside the bitmap are left.
  PatBlt(wide.dc, 0, 0, 7, 1, BLACKNESS);
  ASSERT_TRUE(StretchBlt(wide.dc, 0, 0, 7, 1, source.dc, 1, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(columns(wide), "2230000");
}

TEST(RasterOperation, StretchedRowsAndColumnsMatchTheNearestPixelThroughEveryClipRectangle) {
  // A random 7x5 source stretched into part of a 23x17 target, each target
  // pixel checked against the source pixel nearest its centre (rows and
  // columns that repeat a source row or column among them), inside a clip
  // of four rectangles, two of them side by side in a band one row high,
  // for plain copies and a code that
  // reads the target, from colour and monochrome sources and from the
  // target itself.
  struct Row {
    const char *what;
    int x, y, width, height;                          // destination, negative: mirrored
    int sourceX, sourceY, sourceWidth, sourceHeight;  // in the source
    DWORD rop;
    bool mono, self;
  };
  const Row rows[] = {
      {"enlarged copy", 1, 2, 20, 14, 0, 0, 7, 5, SRCCOPY, false, false},
      {"enlarged and mirrored both ways", 21, 16, -20, -14, 0, 0, 7, 5, SRCCOPY, false, false},
      {"a source part shrunk across, enlarged down", 0, 0, 3, 17, 1, 1, 6, 4, SRCCOPY, false, false},
      {"enlarged exclusive or", 1, 2, 20, 14, 0, 0, 7, 5, SRCINVERT, false, false},
      {"monochrome enlarged", 1, 2, 20, 14, 0, 0, 7, 5, SRCCOPY, true, false},
      {"the target's own corner enlarged", 2, 1, 19, 15, 0, 0, 7, 5, SRCCOPY, false, true},
  };
  // The nearest of n source pixels from `start` for destination pixel i
  // of m, counted from the far end when mirrored.
  auto nearest = [](int i, int m, int start, int n, bool mirrored) {
    int j = int((2 * int64_t(i) + 1) * n / (2 * int64_t(m)));
    return start + (mirrored ? n - 1 - j : j);
  };
  std::mt19937 random(11);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    auto sourcePixels = randomPixels(random, 7 * 5, row.mono);
    auto targetPixels = randomPixels(random, 23 * 17, false);
    Canvas source(7, 5, row.mono, sourcePixels);
    Canvas target(23, 17, false, targetPixels);
    // What the source reads: the source's pixels, or the target's own.
    auto sourceAt = [&](int x, int y) -> COLORREF {
      if (row.self) return targetPixels[size_t(y) * 23 + x];
      uint32_t v = sourcePixels[size_t(y) * 7 + x];
      return row.mono ? (v ? RGB(255, 255, 255) : RGB(0, 0, 0)) : v;
    };
    HRGN clip = CreateRectRgn(0, 0, 9, 17), right = CreateRectRgn(12, 3, 23, 9), thin = CreateRectRgn(10, 10, 23, 11),
         low = CreateRectRgn(14, 11, 20, 16);
    for (HRGN r : {right, thin, low}) CombineRgn(clip, clip, r, RGN_OR);
    auto inClip = [](int x, int y) {
      return x < 9 || (x >= 12 && y >= 3 && y < 9) || (x >= 10 && y == 10) || (x >= 14 && x < 20 && y >= 11 && y < 16);
    };
    SelectClipRgn(target.dc, clip);
    ASSERT_TRUE(StretchBlt(target.dc, row.x, row.y, row.width, row.height, row.self ? target.dc : source.dc,
                           row.sourceX, row.sourceY, row.sourceWidth, row.sourceHeight, row.rop));
    SelectClipRgn(target.dc, nullptr);
    for (HRGN r : {clip, right, thin, low}) DeleteObject(r);

    int left = std::min(row.x, row.x + row.width), top = std::min(row.y, row.y + row.height);
    int w = std::abs(row.width), h = std::abs(row.height);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) {
        COLORREF before = targetPixels[size_t(y) * 23 + x], expected = before;
        if (inClip(x, y) && x >= left && x < left + w && y >= top && y < top + h) {
          COLORREF s = sourceAt(nearest(x - left, w, row.sourceX, row.sourceWidth, row.width < 0),
                                nearest(y - top, h, row.sourceY, row.sourceHeight, row.height < 0));
          expected = row.rop == SRCCOPY ? s : (s ^ before);
        }
        ASSERT_EQ(target.at(x, y), expected) << x << "," << y;
      }
  }
}

TEST(RasterOperation, MaskBltChoosesPerPixelAndRefusesColourMasks) {
  Canvas source(4, 1, false, {RGB(9, 0, 0), RGB(9, 0, 0), RGB(9, 0, 0), RGB(9, 0, 0)});
  Canvas target(4, 1, false, {RGB(1, 0, 0), RGB(1, 0, 0), RGB(1, 0, 0), RGB(1, 0, 0)});
  Canvas mask(3, 1, true, {1, 0, 1});
  ASSERT_TRUE(MaskBlt(target.dc, 0, 0, 4, 1, source.dc, 0, 0, mask.bitmap, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  std::string out;
  for (int x = 0; x < 4; ++x) out += char('0' + GetRValue(target.at(x, 0)));
  EXPECT_EQ(out, "9191") << "the fourth pixel lies beyond the mask: background";
  ASSERT_TRUE(MaskBlt(target.dc, 0, 0, 4, 1, source.dc, 0, 0, mask.bitmap, 1, 0, MAKEROP4(BLACKNESS, WHITENESS)));
  EXPECT_EQ(target.at(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(target.at(1, 0), RGB(0, 0, 0));
  EXPECT_FALSE(MaskBlt(target.dc, 0, 0, 4, 1, source.dc, 0, 0, source.bitmap, 0, 0, SRCCOPY));
}

TEST(RasterOperation, AnInjectedMaskBltFailureDrawsNothingOnce) {
  Canvas source(2, 1, false, {RGB(9, 0, 0), RGB(9, 0, 0)});
  Canvas target(2, 1, false, {RGB(1, 0, 0), RGB(1, 0, 0)});
  Canvas mask(2, 1, true, {1, 1});
  platformTestFailNext("MaskBlt", 1, ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(MaskBlt(target.dc, 0, 0, 2, 1, source.dc, 0, 0, mask.bitmap, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(target.at(0, 0), RGB(1, 0, 0));
  EXPECT_EQ(target.at(1, 0), RGB(1, 0, 0));
  // Armed once: the next call draws.
  EXPECT_TRUE(MaskBlt(target.dc, 0, 0, 2, 1, source.dc, 0, 0, mask.bitmap, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  EXPECT_EQ(target.at(1, 0), RGB(9, 0, 0));
}

TEST(RasterOperation, OverlappingBlitsWithinOneBitmapReadTheOldPixels) {
  std::mt19937 random(3);
  for (bool mono : {false, true}) {
    auto pixels = randomPixels(random, 10 * 6, mono);
    Canvas c(10, 6, mono, pixels);
    // Move everything one down and two right, then one up and one left.
    BitBlt(c.dc, 2, 1, 8, 5, c.dc, 0, 0, SRCCOPY);
    Canvas expected(10, 6, mono, pixels);
    for (int y = 1; y < 6; ++y)
      for (int x = 2; x < 10; ++x) {
        uint32_t v = pixels[(y - 1) * 10 + x - 2];
        ASSERT_EQ(c.at(x, y), mono ? (v ? RGB(255, 255, 255) : 0) : v) << x << "," << y;
      }
    EXPECT_EQ(c.at(0, 0), expected.at(0, 0)) << "outside the destination nothing moved";
  }
}

// A colour copy within one bitmap through a clip of several bands (two
// rectangles side by side, a hole, a lone row) in every direction, near and
// far: every clipped destination pixel gets the old pixel of its source,
// every other pixel stays.
TEST(RasterOperation, OverlappingBlitsThroughAClipOfBandsReadTheOldPixelsInEveryDirection) {
  constexpr int W = 24, H = 16;
  auto inClip = [](int x, int y) {
    const bool a = x >= 1 && x < 9 && y >= 1 && y < 12;    // left block
    const bool b = x >= 11 && x < 22 && y >= 3 && y < 14;  // right block with a hole
    const bool hole = x >= 14 && x < 17 && y >= 6 && y < 9;
    const bool row = x >= 0 && x < 24 && y == 15;  // a lone row
    return a || (b && !hole) || row;
  };
  std::mt19937 random(11);
  for (int dy : {-5, -1, 0, 1, 5})
    for (int dx : {-7, -1, 0, 1, 7}) {
      if (dx == 0 && dy == 0) continue;
      SCOPED_TRACE(testing::Message() << "moved by " << dx << "," << dy);
      const auto pixels = randomPixels(random, W * H, false);
      Canvas c(W, H, false, pixels);
      HRGN clip = CreateRectRgn(1, 1, 9, 12);
      HRGN right = CreateRectRgn(11, 3, 22, 14), hole = CreateRectRgn(14, 6, 17, 9), row = CreateRectRgn(0, 15, 24, 16);
      CombineRgn(right, right, hole, RGN_DIFF);
      CombineRgn(clip, clip, right, RGN_OR);
      CombineRgn(clip, clip, row, RGN_OR);
      SelectClipRgn(c.dc, clip);
      for (HRGN r : {clip, right, hole, row}) DeleteObject(r);
      // The whole bitmap moved by (dx, dy).
      ASSERT_TRUE(BitBlt(c.dc, dx, dy, W, H, c.dc, 0, 0, SRCCOPY));
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int sx = x - dx, sy = y - dy;
          const bool moved = inClip(x, y) && sx >= 0 && sx < W && sy >= 0 && sy < H;
          ASSERT_EQ(c.at(x, y), moved ? pixels[sy * W + sx] : pixels[y * W + x]) << x << "," << y;
        }
    }
}

TEST(RasterOperation, RegionsFillThroughTheViewportAndInvert) {
  Canvas c(6, 2, false);
  SetViewportOrgEx(c.dc, 1, 0, nullptr);
  HRGN region = CreateRectRgn(0, 0, 2, 1);
  ASSERT_TRUE(FillRgn(c.dc, region, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
  ASSERT_TRUE(InvertRgn(c.dc, region));
  ASSERT_TRUE(InvertRgn(c.dc, region));
  SetViewportOrgEx(c.dc, 0, 0, nullptr);
  EXPECT_EQ(rowOf(c, 0, RGB(255, 255, 255)), ".##...");
  SetROP2(c.dc, R2_NOP);
  ASSERT_TRUE(FillRgn(c.dc, region, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(rowOf(c, 0, RGB(255, 255, 255)), ".##...");
}

// A code that does not read the source needs none: no source DC, or a
// source rectangle off the source surface, still paints the destination.
TEST(RasterOperation, CodesThatReadNoSourceNeedNone) {
  Canvas c(4, 1, false), source(2, 1, false), mask(4, 1, true, {1, 0, 1, 0});
  EXPECT_TRUE(BitBlt(c.dc, 0, 0, 4, 1, nullptr, 0, 0, WHITENESS));
  EXPECT_EQ(rowOf(c, 0, RGB(255, 255, 255)), "####");
  EXPECT_TRUE(BitBlt(c.dc, 0, 0, 4, 1, source.dc, 100, 100, DSTINVERT));
  EXPECT_EQ(rowOf(c, 0, RGB(255, 255, 255)), "....");
  EXPECT_TRUE(MaskBlt(c.dc, 0, 0, 4, 1, nullptr, 0, 0, mask.bitmap, 0, 0, MAKEROP4(WHITENESS, BLACKNESS)));
  EXPECT_EQ(rowOf(c, 0, RGB(255, 255, 255)), "#.#.");
  EXPECT_FALSE(BitBlt(c.dc, 0, 0, 4, 1, nullptr, 0, 0, SRCCOPY)) << "a code that reads the source needs one";
}

TEST(RasterOperation, ExtremeCoordinatesNeitherOverflowNorReachTheSurface) {
  Canvas c(4, 4, false), source(4, 4, false, std::vector<uint32_t>(16, RGB(7, 7, 7)));
  const int big = INT32_MAX, small = INT32_MIN;
  EXPECT_TRUE(PatBlt(c.dc, big, big, big, big, WHITENESS));
  EXPECT_TRUE(PatBlt(c.dc, small, small, small, -1, WHITENESS));
  EXPECT_TRUE(BitBlt(c.dc, 0, 0, 4, 4, source.dc, big, small, SRCCOPY));
  EXPECT_TRUE(BitBlt(c.dc, small, 0, small, 4, source.dc, big, 0, SRCCOPY));
  EXPECT_TRUE(StretchBlt(c.dc, 0, 0, big, big, source.dc, small, small, 3, small, SRCCOPY));
  SetViewportOrgEx(c.dc, big, small, nullptr);
  SetBrushOrgEx(c.dc, big, small, nullptr);
  EXPECT_EQ(IntersectClipRect(c.dc, small, small, big, big), NULLREGION);
  EXPECT_TRUE(PatBlt(c.dc, small, small, big, big, WHITENESS));
  HRGN region = CreateRectRgn(small, small, big, big);
  EXPECT_TRUE(InvertRgn(c.dc, region));
  SetViewportOrgEx(c.dc, 0, 0, nullptr);
  SelectClipRgn(c.dc, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(c.at(x, y), RGB(0, 0, 0)) << x << "," << y;
  // Still a working DC: a whole-surface fill reaches every pixel.
  EXPECT_TRUE(PatBlt(c.dc, small / 2, small / 2, big, big, WHITENESS));
  EXPECT_EQ(c.at(3, 3), RGB(255, 255, 255));
}

}  // namespace
