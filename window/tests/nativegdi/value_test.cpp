// Native colour values, pens and brushes: what each display makes of a
// colour (references, palette-relative values, patterns with their tiles
// repeated), the XOR colour of two colours, the pen creation rules and
// their fallbacks, caches of 1 and 3, and released colours leaving no
// graphics object behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/tests/colormodel/colormodel_test.h"

namespace {

constexpr uint32_t kRelative = 0x1000000;
// Flags of a pattern value.
constexpr uint16_t kPattern = uint16_t{vcolorMSWVALUE_NOT_INDEX} | uint16_t{vwindowMSWCACHE_OWNS};

// Interned colours released at the end of the test.
class ValueTest : public colortest::Test {
 protected:
  void TearDown() override {
    for (vcolorShared *colour : colours) vcolorRelease(colour);
    colours.clear();
    colortest::Test::TearDown();
  }
  vcolorShared *colour(int red, int green, int blue, uint16_t maxDot) {
    vcolor made = colortest::colourOf(static_cast<uint16_t>(red * 257), static_cast<uint16_t>(green * 257),
                                      static_cast<uint16_t>(blue * 257), 0, maxDot);
    vcolorShared *shared = vcolorIntern(&made);
    colours.push_back(shared);
    return shared;
  }
  // Pooled device contexts stay for reuse: one round of the work first, so
  // that counting objects afterwards counts what colours hold.
  void warmUp() {
    vcolorShared *a = colour(100, 150, 201, 4), *b = colour(255, 0, 0, 64);
    _vcolorMSWUpdateMember(a, &_vcolorMSWPenKind);
    _vcolorMSWXorColor(a, b);
    for (vcolorShared *each : colours) vcolorRelease(each);
    colours.clear();
  }
  // Takes every free palette entry, so no exact colour can be allocated and
  // a dither out of tolerance keeps its pattern.
  static void fillPalette() {
    int start = 0, gap = 0;
    while (_vcolorMSWAllocRange(1, 1, &start, &gap)) {
    }
  }
  static uint32_t valueOf(const vring *member) { return _vcolorMSWValueOf(member); }
  static uint16_t kindFlags(const vring *member) {
    return member->flags & kPattern;
  }
  // The device values of a bitmap, row 0 at the top.
  static std::vector<uint32_t> devicePixels(HBITMAP bitmap) {
    vwindowMSWDib *record = _vwindowMSWDibFromBitmap(bitmap);
    const int width = record->header.biWidth, height = record->header.biHeight;
    std::vector<uint32_t> pixels;
    const int bits = record->header.biBitCount;
    const size_t stride = _vwindowMSWDibStride(bits, width);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Pixels of 1, 4 or 8 bits, the leftmost in the top bits of a byte.
        const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
        const uint8_t byte = record->bits[static_cast<size_t>(height - 1 - y) * stride + bit / 8];
        pixels.push_back(static_cast<uint32_t>(byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
      }
    _vwindowMSWFreeDib(record);
    return pixels;
  }
  std::vector<vcolorShared *> colours;
};

// ---- what each display makes of a colour

TEST_F(ValueTest, TrueColourAlwaysGivesAPlainReference) {
  startOn(PLATFORM_DISPLAY_TRUE_COLOR);
  struct Case {
    int red, green, blue;
    uint16_t maxDot;
  } cases[] = {{255, 0, 0, 64}, {100, 150, 200, 64}, {100, 150, 200, 0}, {1, 2, 3, 16}, {192, 192, 192, 4}};
  for (const Case &c : cases) {
    vring *member = _vcolorMSWUpdateValue(colour(c.red, c.green, c.blue, c.maxDot));
    EXPECT_EQ(valueOf(member), RGB(c.red, c.green, c.blue)) << c.red << "," << c.green << "," << c.blue;
    EXPECT_EQ(kindFlags(member), 0);
  }
}

TEST_F(ValueTest, StaticColourIsPaletteRelativeWhateverItsDither) {
  const vcolorMSWState &s = startOn(PLATFORM_DISPLAY_PALETTE_8);
  // Statics 1 (128, 0, 0) and 249 (255, 0, 0) on the platform's palette.
  for (uint16_t maxDot : {0, 1, 4, 16, 64}) {
    for (int index : {1, 7, 249, 255}) {
      const PALETTEENTRY &e = s.logical->palPalEntry[index];
      vring *member = _vcolorMSWUpdateValue(colour(e.peRed, e.peGreen, e.peBlue, maxDot));
      EXPECT_EQ(valueOf(member), kRelative + static_cast<uint32_t>(index)) << index << " dot " << maxDot;
      EXPECT_EQ(kindFlags(member), 0);
    }
  }
}

TEST_F(ValueTest, UndotheredColourOnAFullPaletteIsAnApproximatedReference) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  fillPalette();
  vring *member = _vcolorMSWUpdateValue(colour(100, 150, 201, 0));
  EXPECT_EQ(valueOf(member), RGB(100, 150, 201));
  EXPECT_EQ(kindFlags(member), vcolorMSWVALUE_NOT_INDEX);
}

// Fixed colours (16 colours, monochrome): one of them is its reference; a
// colour between them is dithered like any other, into a pattern of more
// than one of them, unless its maximum dot dither forbids it (a reference
// the platform draws in the nearest colour).
TEST_F(ValueTest, ColoursBetweenFixedColoursAreDitheredUnlessTheirDotDitherIsZero) {
  for (PlatformDisplayMode mode : {PLATFORM_DISPLAY_FIXED_4, PLATFORM_DISPLAY_MONO_1}) {
    SCOPED_TRACE(mode);
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    startOn(mode);
    vring *member = _vcolorMSWUpdateValue(colour(100, 150, 201, 0));
    EXPECT_EQ(valueOf(member), RGB(100, 150, 201));
    EXPECT_EQ(kindFlags(member), vcolorMSWVALUE_NOT_INDEX);
    vring *own = _vcolorMSWUpdateValue(colour(255, 255, 255, 64));
    EXPECT_EQ(valueOf(own), RGB(255, 255, 255));
    EXPECT_EQ(kindFlags(own), 0);
    for (uint16_t maxDot : {4, 16, 64}) {
      vring *dithered = _vcolorMSWUpdateValue(colour(100, 150, 201, maxDot));
      ASSERT_EQ(kindFlags(dithered), kPattern) << "dot " << maxDot;
      std::vector<uint32_t> pixels = devicePixels(static_cast<HBITMAP>(_vwindowMSWCachedHandle(dithered)));
      EXPECT_GT(std::set<uint32_t>(pixels.begin(), pixels.end()).size(), 1u) << "dot " << maxDot;
    }
  }
}

// A colour between cube colours, dithered in a 2 x 2 tile: the tile is
// repeated over the 8 x 8 bitmap, 15 copies beside the one drawn.
TEST_F(ValueTest, TwoByTwoTileIsRepeatedSixteenTimes) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  fillPalette();
  platformTestLogGdiCalls(true);
  vring *member = _vcolorMSWUpdateValue(colour(100, 150, 201, 4));
  int blits = 0;
  for (const PlatformTestGdiCall &call : platformTestTakeGdiCalls()) blits += call.name == "BitBlt";
  platformTestLogGdiCalls(false);
  ASSERT_EQ(kindFlags(member), kPattern);
  EXPECT_EQ(blits, 15);
  std::vector<uint32_t> pixels = devicePixels(static_cast<HBITMAP>(_vwindowMSWCachedHandle(member)));
  ASSERT_EQ(pixels.size(), 64u);
  bool varied = false;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(pixels[static_cast<size_t>(y * 8 + x)], pixels[static_cast<size_t>((6 + y % 2) * 8 + x % 2)])
          << x << "," << y;
      varied |= pixels[static_cast<size_t>(y * 8 + x)] != pixels[0];
    }
  EXPECT_TRUE(varied) << "a tile of one colour is no dither";
}

// ---- XOR colours

TEST_F(ValueTest, XorOfTwoSolidPaletteColoursIsSolid) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  fillPalette();
  vcolorShared *a = colour(255, 0, 0, 64), *b = colour(0, 0, 255, 64);
  const uint32_t va = valueOf(_vcolorMSWUpdateValue(a)), vb = valueOf(_vcolorMSWUpdateValue(b));
  vring *x = _vcolorMSWXorColor(a, b);
  EXPECT_EQ(x->data, a);
  EXPECT_EQ(vringFind(b->ring, &_vcolorMSWXorKind.ring), x);
  EXPECT_EQ(valueOf(x), kRelative + ((va ^ vb) & 0xFFFF));
  EXPECT_EQ(kindFlags(x), 0);
  EXPECT_EQ(_vcolorMSWUpdateValue(a)->counter, 0) << "locks given back";
}

TEST_F(ValueTest, XorWithAPatternOnEitherSideIsAPattern) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  fillPalette();
  vcolorShared *solid = colour(255, 0, 0, 64), *dithered = colour(100, 150, 201, 4);
  for (bool patternFirst : {false, true}) {
    vcolorShared *a = patternFirst ? dithered : solid, *b = patternFirst ? solid : dithered;
    vring *x = _vcolorMSWXorColor(a, b);
    ASSERT_EQ(kindFlags(x), kPattern);
    std::vector<uint32_t> got = devicePixels(static_cast<HBITMAP>(_vwindowMSWCachedHandle(x)));
    std::vector<uint32_t> pattern =
        devicePixels(static_cast<HBITMAP>(_vwindowMSWCachedHandle(_vcolorMSWUpdateValue(dithered))));
    const uint32_t plain = valueOf(_vcolorMSWUpdateValue(solid)) - kRelative;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], (pattern[i] ^ plain) & 0xFF) << i;
    vringRemove(x);
  }
}

// ---- pens and brushes

// The pen creations of the call log as text: "CreatePen(style,width,colour)"
// and "ExtCreatePen(style,width,brush style,brush colour,count)", numbers
// in hexadecimal, with "=0" after a refused one.
std::string penCalls(const std::vector<PlatformTestGdiCall> &calls) {
  std::string text;
  for (const PlatformTestGdiCall &call : calls) {
    if (call.name != "CreatePen" && call.name != "ExtCreatePen") continue;
    if (!text.empty()) text += ' ';
    text += call.name + '(';
    for (size_t i = 0; i < call.arguments.size(); ++i) {
      char number[24];
      std::snprintf(number, sizeof number, "%s%llx", i ? "," : "", static_cast<unsigned long long>(call.arguments[i]));
      text += number;
    }
    text += call.result ? ")" : ")=0";
  }
  return text;
}

struct PenCase {
  const char *name;
  DWORD style, fallback, width, count;
  bool pattern, allowFallback, refuse;
  const char *calls;  // the pen creations, in order (colour 1e140a)
  int kept;           // the pen the brush keeps: 0 none, 1 CreatePen (LOGPEN), 2 ExtCreatePen (EXTLOGPEN)
};

// Whole styles up to 6 without array or pattern go to CreatePen; others
// to ExtCreatePen (cosmetic and without end-cap or join bits at width 1,
// geometric when wider, with an array or a pattern); a refused one falls
// back to CreatePen only when allowed, with the fallback style when its
// own is above 6.
TEST_F(ValueTest, PenCreationTable) {
  startOn(PLATFORM_DISPLAY_TRUE_COLOR);
  const DWORD dashes[] = {4, 2};
  const PenCase cases[] = {
      {"solid", PS_SOLID, 0, 1, 0, false, false, false, "CreatePen(0,1,1e140a)", 1},
      {"inside frame", PS_INSIDEFRAME, 0, 3, 0, false, false, false, "CreatePen(6,3,1e140a)", 1},
      {"dash wide", PS_DASH, 0, 4, 0, false, false, false, "CreatePen(1,4,1e140a)", 1},
      {"flat cap wide", PS_SOLID | PS_ENDCAP_FLAT, 0, 3, 0, false, false, false, "ExtCreatePen(10200,3,0,1e140a,0)", 2},
      {"flat cap thin", PS_SOLID | PS_ENDCAP_FLAT, 0, 1, 0, false, false, false, "ExtCreatePen(0,1,0,1e140a,0)", 2},
      {"user style", PS_USERSTYLE, 0, 1, 2, false, false, false, "ExtCreatePen(10007,1,0,1e140a,2)", 2},
      {"alternate", PS_ALTERNATE, 0, 1, 0, false, false, false, "ExtCreatePen(8,1,0,1e140a,0)", 2},
      {"pattern", PS_SOLID, 0, 1, 0, true, false, false, "ExtCreatePen(10000,1,3,0,0)", 2},
      {"refused, no fallback", PS_USERSTYLE, PS_DASH, 1, 2, false, false, true, "ExtCreatePen(10007,1,0,1e140a,2)=0",
       0},
      {"refused, fallback style", PS_USERSTYLE, PS_DASH, 1, 2, false, true, true,
       "ExtCreatePen(10007,1,0,1e140a,2)=0 CreatePen(1,1,1e140a)", 1},
      {"refused, own style", PS_DASHDOT | PS_ENDCAP_FLAT, PS_DASH, 3, 0, false, true, true,
       "ExtCreatePen(10203,3,0,1e140a,0)=0 CreatePen(3,3,1e140a)", 1},
      {"pattern refused", PS_SOLID, 0, 1, 0, true, false, true, "ExtCreatePen(10000,1,3,0,0)=0", 0},
  };
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
  for (const PenCase &c : cases) {
    if (c.refuse) platformTestFailNext("ExtCreatePen", 1, ERROR_NOT_ENOUGH_MEMORY);
    platformTestLogGdiCalls(true);
    HPEN pen = _vdrawMSWCreatePen(RGB(10, 20, 30), c.style, c.fallback, c.width, c.count, c.count ? dashes : nullptr,
                                  c.pattern ? bitmap : nullptr, c.allowFallback);
    const std::vector<PlatformTestGdiCall> calls = platformTestTakeGdiCalls();
    platformTestLogGdiCalls(false);
    platformTestClearFaults();
    EXPECT_EQ(penCalls(calls), c.calls) << c.name;
    if (c.kept == 0) {
      EXPECT_EQ(pen, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(pen, nullptr) << c.name;
    EXPECT_EQ(reinterpret_cast<long long>(pen), calls.back().result) << c.name << ": the pen made last is answered";
    // The pen itself is of the kind its creation makes, with a pattern
    // brush when it has a pattern.
    const int size = GetObjectA(pen, 0, nullptr);
    if (c.kept == 1) {
      EXPECT_EQ(size, static_cast<int>(sizeof(LOGPEN))) << c.name;
    } else {
      ASSERT_GE(size, static_cast<int>(offsetof(EXTLOGPEN, elpStyleEntry))) << c.name;
      std::vector<uint8_t> buffer(static_cast<size_t>(size));
      GetObjectA(pen, size, buffer.data());
      const EXTLOGPEN *extended = reinterpret_cast<const EXTLOGPEN *>(buffer.data());
      EXPECT_EQ(extended->elpBrushStyle, static_cast<UINT>(c.pattern ? BS_PATTERN : BS_SOLID)) << c.name;
    }
    DeleteObject(pen);
  }
  DeleteObject(bitmap);
}

TEST_F(ValueTest, PensAndBrushesComeFromTheNativeValue) {
  startOn(PLATFORM_DISPLAY_PALETTE_8);
  fillPalette();
  vcolorShared *solid = colour(255, 0, 0, 64), *dithered = colour(100, 150, 201, 4);
  vring *pen = _vcolorMSWUpdateMember(solid, &_vcolorMSWPenKind);
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(GetObjectType(static_cast<HGDIOBJ>(_vwindowMSWCachedHandle(pen))), static_cast<DWORD>(OBJ_PEN));
  EXPECT_TRUE(pen->flags & vwindowMSWCACHE_OWNS);
  vring *brush = _vcolorMSWUpdateMember(dithered, &_vcolorMSWBrushKind);
  ASSERT_NE(brush, nullptr);
  LOGBRUSH logical{};
  GetObjectA(static_cast<HGDIOBJ>(_vwindowMSWCachedHandle(brush)), sizeof logical, &logical);
  EXPECT_EQ(logical.lbStyle, static_cast<UINT>(BS_PATTERN));
  vring *patternPen = _vcolorMSWUpdateMember(dithered, &_vcolorMSWPenKind);
  ASSERT_NE(patternPen, nullptr);
  EXPECT_EQ(GetObjectA(static_cast<HGDIOBJ>(_vwindowMSWCachedHandle(patternPen)), 0, nullptr) >
                static_cast<int>(sizeof(LOGPEN)),
            true)
      << "a pattern pen is an extended pen";
  // A refused pattern pen fails the pull and leaves the member stale.
  vcolorShared *other = colour(100, 150, 201, 16);
  ASSERT_EQ(kindFlags(_vcolorMSWUpdateValue(other)), kPattern);
  platformTestFailNext("ExtCreatePen", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(_vcolorMSWUpdateMember(other, &_vcolorMSWPenKind), nullptr);
  platformTestClearFaults();
  EXPECT_FALSE(vringIsCurrent(vringFind(other->ring, &_vcolorMSWPenKind.ring)));
}

// Colours released (and members removed) delete everything they made.
TEST_F(ValueTest, ReleasedColoursLeaveNoGraphicsObject) {
  for (PlatformDisplayMode mode : {PLATFORM_DISPLAY_TRUE_COLOR, PLATFORM_DISPLAY_PALETTE_8}) {
    SCOPED_TRACE(mode);
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    startOn(mode);
    fillPalette();
    warmUp();
    const int before = platformTestGdiObjectCount();
    {
      vcolorShared *a = colour(255, 0, 0, 64), *b = colour(100, 150, 201, 4), *c = colour(30, 60, 90, 16);
      for (vcolorShared *each : {a, b, c}) {
        ASSERT_NE(_vcolorMSWUpdateMember(each, &_vcolorMSWPenKind), nullptr);
        ASSERT_NE(_vcolorMSWUpdateMember(each, &_vcolorMSWBrushKind), nullptr);
      }
      _vcolorMSWXorColor(a, b);
      _vcolorMSWXorColor(b, c);
      EXPECT_GT(platformTestGdiObjectCount(), before);
    }
    for (vcolorShared *each : colours) vcolorRelease(each);
    colours.clear();
    EXPECT_EQ(platformTestGdiObjectCount(), before);
  }
}

// With caches of 1 and 3 members are evicted (their objects deleted, their
// current mark cleared) and made again on the next use; locked members stay.
TEST_F(ValueTest, CachedPensAndValuesAreEvictedAndRemade) {
  for (int size : {1, 3}) {
    SCOPED_TRACE(size);
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    vcolorMSWState &s = startOn(PLATFORM_DISPLAY_PALETTE_8);
    _vcolorMSWDestroyCaches();
    s.cacheSize = size;
    _vcolorMSWCreateCaches();
    fillPalette();
    warmUp();
    const int before = platformTestGdiObjectCount();
    std::vector<vring *> pens;
    for (int i = 0; i < 5; ++i) {
      vcolorShared *each = colour(40 + 20 * i, 150, 201, 4);
      vring *pen = _vcolorMSWUpdateMember(each, &_vcolorMSWPenKind);
      ASSERT_NE(pen, nullptr);
      EXPECT_TRUE(pen->flags & vwindowMSWCACHE_CACHED);
      pens.push_back(pen);
    }
    int current = 0;
    for (vring *pen : pens) current += vringIsCurrent(pen);
    EXPECT_EQ(current, size);
    // Pens and values, each cache full: at most 2 x size objects.
    EXPECT_LE(platformTestGdiObjectCount() - before, 2 * size);
    // The first pen is made again.
    EXPECT_EQ(_vcolorMSWUpdateMember(colours[colours.size() - 5], &_vcolorMSWPenKind), pens[0]);
    EXPECT_TRUE(vringIsCurrent(pens[0]));
    for (vcolorShared *each : colours) vcolorRelease(each);
    colours.clear();
    EXPECT_EQ(platformTestGdiObjectCount(), before);
  }
}

}  // namespace
