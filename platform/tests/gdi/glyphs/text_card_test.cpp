// The text card: faces, sizes, real and synthetic bold and italic,
// underline and strike-out, opaque and transparent backgrounds, clipped
// text, XOR text painted through a glyph mask, and the characters 0x80-0xFF,
// compared exactly with its golden picture. It depends on the font files
// and the FreeType of the set-up.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/tests/gdi/canvas.h"
#include "platform/tests/gdi/golden.h"

namespace {

constexpr int kWidth = 400, kHeight = 330;

HFONT font(const char *face, int height, int weight = FW_NORMAL, bool italic = false, bool underline = false,
           bool strikeOut = false) {
  return CreateFontA(height, 0, 0, 0, weight, italic, underline, strikeOut, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

void line(HDC dc, int x, int y, HFONT f, const char *text) {
  Selected<HFONT> selected(dc, f);
  TextOutA(dc, x, y, text, int(std::strlen(text)));
}

// The mixture of pattern (the brush) and destination that R2_XORPEN makes,
// where a monochrome source is set, the destination elsewhere.
DWORD xorThroughMask() {
  DWORD table = 0;
  for (int i = 0; i < 8; ++i) {
    bool p = (i >> 2) & 1, s = (i >> 1) & 1, d = i & 1;
    if (s ? p != d : d) table |= 1u << i;
  }
  return table << 16;
}

void drawCard(HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  line(dc, 4, 2, font("Arial", -12), "Arial 12: The quick brown fox jumps over the lazy dog. 0123");
  line(dc, 4, 18, font("Arial", -16, FW_BOLD), "Arial Bold 16: AVWA fiflj Qgyp");
  line(dc, 4, 38, font("Times New Roman", -16, FW_NORMAL, true), "Times New Roman Italic 16: Quick jumps");
  line(dc, 4, 58, font("Courier New", -13), "Courier New 13: fixed pitch iiiWWW");
  line(dc, 4, 74, font("Courier New", -13, FW_BOLD, true), "Courier New Bold Italic 13");
  line(dc, 4, 92, font("DejaVu Sans", -13, FW_NORMAL, true), "DejaVu Sans, slanted: no italic file");
  line(dc, 4, 110, font("DejaVu Serif", -14, FW_BOLD, true), "DejaVu Serif Bold, slanted");
  line(dc, 4, 130, font("DejaVu Sans Mono", 15), "DejaVu Sans Mono, cell 15");
  line(dc, 4, 150, font("Helvetica", 20), "Helvetica is Arial, cell 20");
  // The raster family at its three sizes, and made bold and italic.
  line(dc, 4, 176, font("System", 13), "System 13");
  line(dc, 80, 176, font("System", 16), "System 16");
  line(dc, 170, 176, font("System", 20), "System 20");
  line(dc, 270, 176, font("System", 16, FW_BOLD, true), "bold italic");
  // Underline and strike-out.
  line(dc, 4, 200, font("Arial", -14, FW_NORMAL, false, true), "Underlined text");
  line(dc, 130, 200, font("Times New Roman", -14, FW_NORMAL, false, false, true), "Struck out");
  line(dc, 240, 200, font("System", 16, FW_NORMAL, false, true, true), "System both");
  // Opaque and transparent over stripes, in colour.
  const uint16_t stripes[8] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
  HBITMAP tile = CreateBitmap(8, 8, 1, 1, stripes);
  {
    Selected<HBRUSH> brush(dc, CreatePatternBrush(tile));
    SetTextColor(dc, RGB(180, 200, 255));
    SetBkColor(dc, RGB(255, 255, 255));
    PatBlt(dc, 0, 220, kWidth, 44, PATCOPY);
  }
  DeleteObject(tile);
  SetTextColor(dc, RGB(160, 0, 0));
  SetBkColor(dc, RGB(255, 255, 128));
  SetBkMode(dc, OPAQUE);
  line(dc, 4, 224, font("Arial", -15), "Opaque: yellow cells");
  SetBkMode(dc, TRANSPARENT);
  line(dc, 200, 224, font("Arial", -15), "Transparent: stripes");
  // XOR text the way the native driver paints through a mask: the string
  // white on black in a monochrome bitmap, blitted with the brush.
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP mask = CreateBitmap(190, 20, 1, 1, nullptr);
  HGDIOBJ oldMask = SelectObject(memory, mask);
  PatBlt(memory, 0, 0, 190, 20, BLACKNESS);
  SetTextColor(memory, RGB(255, 255, 255));
  SetBkMode(memory, TRANSPARENT);
  line(memory, 0, 0, font("Arial", -16, FW_BOLD), "XOR through a mask");
  {
    Selected<HBRUSH> brush(dc, CreateSolidBrush(RGB(0, 255, 255)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    BitBlt(dc, 4, 244, 190, 20, memory, 0, 0, xorThroughMask());
    BitBlt(dc, 200, 244, 190, 20, memory, 0, 0, xorThroughMask());
    BitBlt(dc, 203, 246, 190, 20, memory, 0, 0, xorThroughMask());
  }
  SelectObject(memory, oldMask);
  DeleteObject(mask);
  DeleteDC(memory);
  // The characters 0x80-0x9F (Windows ANSI) and some of 0xA0-0xFF; the
  // bytes no character stands for, and those below 0x20, as the default
  // character.
  SetTextColor(dc, RGB(0, 0, 0));
  line(dc, 4, 270, font("Arial", -13),
       "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"
       " \xA9\xAE\xB1\xBD\xC0\xC9\xD1\xDF\xE0\xE9\xF1\xF7\xFF [\x81\x8D\x01\x7F]");
  line(dc, 4, 288, font("System", 16), "\x80\x84\x85\x8A\x99\x9C\x9F \xA9\xC9\xDF\xE9\xF1 [\x81\x01]");
  // ExtTextOut: an opaque rectangle that also clips.
  SetBkColor(dc, RGB(200, 255, 200));
  RECT box{4, 308, 150, 326};
  {
    Selected<HFONT> f(dc, font("Times New Roman", -18));
    const char *clipped = "Clipped and opaque text running on";
    ExtTextOutA(dc, 10, 306, ETO_OPAQUE | ETO_CLIPPED, &box, clipped, UINT(std::strlen(clipped)), nullptr);
    const int spaced[6] = {14, 14, 14, 14, 14, 14};
    ExtTextOutA(dc, 170, 306, 0, nullptr, "spaced", 6, spaced);
  }
}

TEST(Golden, TextCardWithInstalledFonts) {
  Canvas card(kWidth, kHeight);
  drawCard(card.dc);
  expectGolden("text_card", card.dc, RECT{0, 0, kWidth, kHeight});
  EXPECT_EQ(platformTestGdiObjectCount(), 2) << "only the card's DC and bitmap are left";
}

}  // namespace
