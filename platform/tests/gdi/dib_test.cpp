// Device-independent bitmaps: round trips at every depth, byte order and
// row order, compatible creation, DIB sections, StretchDIBits, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"

namespace {

// A BITMAPINFO with room for 256 colours.
struct Info {
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];

  Info(int width, int height, int bits) : header{}, colors{} {
    // A colours-used count of 0 means the full table for the depth, 2, 16 or 256 entries. A
    // positive height makes the rows bottom-up. The table starts out all black.
    header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, WORD(bits), BI_RGB, 0, 0, 0, 0, 0};
  }
  // The cast works because the header is followed directly by the table, the layout of BITMAPINFO
  // with a longer array.
  BITMAPINFO *get() { return reinterpret_cast<BITMAPINFO *>(this); }
};

// Rows are padded to whole 32-bit units. 33 pixels at 1 bit: (33 + 31) / 32 = 2 units, 8 bytes. 7
// pixels at 24 bits: (168 + 31) / 32 = 6 units, 24 bytes for 21 bytes of pixels.
size_t strideOf(int width, int bits) { return ((size_t(width) * bits + 31) / 32) * 4; }

// Pixel x of a DIB row as a colour 0x00RRGGBB.
uint32_t colourAt(const uint8_t *row, int x, int bits, const RGBQUAD *table) {
  auto entry = [&](int i) { return uint32_t(table[i].rgbRed) << 16 | uint32_t(table[i].rgbGreen) << 8 | table[i].rgbBlue; };
  switch (bits) {
    // The leftmost pixel is the highest bit of its byte: pixel 0 is shifted down by 7, pixel 7 by
    // 0.
    case 1: return entry((row[x / 8] >> (7 - x % 8)) & 1);
    // Two pixels to a byte, the even one in the upper half.
    case 4: return entry((row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
    case 8: return entry(row[x]);
    case 24: return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
    default: return uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 1]) << 8 | row[4 * x];
  }
}

TEST(Dib, RoundTripsAtEveryDepthAndWidth) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  // A fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 random(17);
  const int height = 3;
  for (int bits : {1, 4, 8, 24, 32})
    for (int width : {1, 7, 33, 640}) {
      HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
      // The table this layer writes for the depth: its colours survive a
      // round trip through the colour bitmap exactly.
      Info info(width, height, bits);
      // With null bits the call fills in the header and the colour table without copying pixels.
      // Both transfers below use this table.
      ASSERT_NE(GetDIBits(dc, bitmap, 0, height, nullptr, info.get(), DIB_RGB_COLORS), 0);
      size_t stride = strideOf(width, bits);
      EXPECT_EQ(info.header.biSizeImage, stride * height);
      // The input starts at zero because the 1-bit and 4-bit cases OR their pixels in, and so that
      // its padding is zero. The output starts at 0xEE so that padding left unwritten shows up.
      std::vector<uint8_t> in(stride * height, 0), out(stride * height, 0xEE);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          uint8_t *row = in.data() + y * stride;
          uint32_t v = random();
          switch (bits) {
            case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = uint8_t(v); break;
            case 24: std::memcpy(row + 3 * x, &v, 3); break;
            // Copies three bytes and leaves the fourth at zero, as the bitmap does not keep it;
            // otherwise the byte comparison at 32 bits would fail.
            case 32: std::memcpy(row + 4 * x, &v, 3); break;
          }
        }
      ASSERT_EQ(SetDIBits(dc, bitmap, 0, height, in.data(), info.get(), DIB_RGB_COLORS), height) << bits << "/" << width;
      ASSERT_EQ(GetDIBits(dc, bitmap, 0, height, out.data(), info.get(), DIB_RGB_COLORS), height);
      for (int y = 0; y < height; ++y) {
        const uint8_t *a = in.data() + y * stride, *b = out.data() + y * stride;
        // Compares colours and not indices, so a table holding one colour twice may give back
        // either index.
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(colourAt(a, x, bits, info.colors), colourAt(b, x, bits, info.colors))
              << bits << " bits, width " << width << ", pixel " << x << "," << y;
        if (bits >= 24) {
          ASSERT_EQ(std::memcmp(a, b, stride), 0) << bits << " bits: padding and pixel bytes";
        }
        // Bytes that hold pixels, rounded up: 33 pixels at 1 bit use 5 of the 8 bytes in a row,
        // and the other 3 must be zero.
        size_t used = (size_t(width) * bits + 7) / 8;
        for (size_t i = used; i < stride; ++i) ASSERT_EQ(b[i], 0) << "padding byte " << i;
      }
      DeleteObject(bitmap);
    }
  // A monochrome bitmap keeps 1-bit rows bit for bit.
  HDC memory = CreateCompatibleDC(nullptr);
  // The new memory DC holds the one-bit stock bitmap, so the compatible bitmap is monochrome.
  HBITMAP mono = CreateCompatibleBitmap(memory, 33, 2);
  Info info(33, 2, 1);
  // Entry 0 is still black from the constructor. With black and white in this order a bit passes
  // through unchanged.
  info.colors[1] = RGBQUAD{255, 255, 255, 0};
  // Each row is 8 bytes: 32 pixels in the first four, pixel 32 in the top bit of the fifth, then
  // padding. Unused bits are zero because the whole buffer is compared at the end.
  uint8_t rows[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0x80, 0, 0, 0, 0x01, 0x23, 0x45, 0x67, 0x00, 0, 0, 0};
  uint8_t back[16];
  ASSERT_EQ(SetDIBits(memory, mono, 0, 2, rows, info.get(), DIB_RGB_COLORS), 2);
  ASSERT_EQ(GetDIBits(memory, mono, 0, 2, back, info.get(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(std::memcmp(rows, back, sizeof rows), 0);
  DeleteDC(memory);
  DeleteDC(dc);
}

TEST(Dib, TwentyFourBitPixelsAreBlueGreenRedAndRowsGoBottomUp) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 1, 2);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HBRUSH brush = CreateSolidBrush(RGB(0x11, 0x22, 0x33));
  SelectObject(memory, brush);
  PatBlt(memory, 0, 1, 1, 1, PATCOPY);  // the bottom row
  Info info(1, 2, 24);
  // Two rows of 4 bytes: one pixel of 3 bytes and one byte of padding.
  uint8_t bits[8];
  SelectObject(memory, old);
  ASSERT_EQ(GetDIBits(dc, bitmap, 0, 2, bits, info.get(), DIB_RGB_COLORS), 2);
  const uint8_t firstRow[3] = {0x33, 0x22, 0x11};
  EXPECT_EQ(std::memcmp(bits, firstRow, 3), 0) << "first in memory: the bottom row, bytes B, G, R";
  // Byte 4 begins the second row in memory, the top one, which was not painted and is still black.
  EXPECT_EQ(bits[4], 0);
  // Lines count from the bottom: line 1 is the top row.
  uint8_t top[4] = {0xFF, 0, 0, 0};
  ASSERT_EQ(SetDIBits(dc, bitmap, 1, 1, top, info.get(), DIB_RGB_COLORS), 1);
  SelectObject(memory, bitmap);
  EXPECT_EQ(platformTestGetPixel(memory, 0, 0), RGB(0, 0, 0xFF));
  EXPECT_EQ(platformTestGetPixel(memory, 0, 1), RGB(0x11, 0x22, 0x33));
  // A negative height is top-down.
  Info topDown(1, -2, 24);
  uint8_t rows[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  ASSERT_EQ(SetDIBits(dc, bitmap, 0, 2, rows, topDown.get(), DIB_RGB_COLORS), 2);
  // The first row in memory is now the top one, and its bytes 1, 2, 3 are blue, green, red, so the
  // colour is (3, 2, 1).
  EXPECT_EQ(platformTestGetPixel(memory, 0, 0), RGB(3, 2, 1));
  SelectObject(memory, old);
  DeleteObject(brush);
  DeleteDC(memory);
  DeleteDC(dc);
}

TEST(Dib, HeaderQueryAndRefusedFormats) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 5, 4);
  // A bit count of 0 asks for the bitmap's description alone; the call fills in the header.
  Info query(0, 0, 0);
  ASSERT_NE(GetDIBits(dc, bitmap, 0, 0, nullptr, query.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(query.header.biWidth, 5);
  EXPECT_EQ(query.header.biHeight, 4);
  EXPECT_EQ(query.header.biBitCount, 32);
  // Five pixels at 32 bits make 20 bytes a row, times 4 rows.
  EXPECT_EQ(query.header.biSizeImage, 80u);
  struct Case {
    const char *name;
    LONG width, height;
    WORD bits;
    DWORD compression, used;
    UINT usage;
  } cases[] = {
      {"16 bits", 5, 4, 16, BI_RGB, 0, DIB_RGB_COLORS},  {"compressed", 5, 4, 8, 1, 0, DIB_RGB_COLORS},
      {"zero width", 0, 4, 8, BI_RGB, 0, DIB_RGB_COLORS}, {"zero height", 5, 0, 8, BI_RGB, 0, DIB_RGB_COLORS},
      {"too many colours", 5, 4, 4, BI_RGB, 17, DIB_RGB_COLORS},
      {"palette indices", 5, 4, 8, BI_RGB, 0, DIB_PAL_COLORS},
      {"another width", 6, 4, 24, BI_RGB, 0, DIB_RGB_COLORS},
  };
  std::vector<uint8_t> bits(1024);
  // Each row of the table spoils one thing and is otherwise acceptable; 17 colours, for example,
  // is one more than 4 bits can index.
  for (const Case &c : cases) {
    Info info(c.width, c.height, c.bits);
    info.header.biCompression = c.compression;
    info.header.biClrUsed = c.used;
    SetLastError(0);
    EXPECT_EQ(SetDIBits(dc, bitmap, 0, 4, bits.data(), info.get(), c.usage), 0) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.name;
    // Starts as a non-null value, so finding null afterwards shows that the failed call cleared
    // it.
    void *memory = reinterpret_cast<void *>(1);
    // A width of 6 is wrong only against the 5-wide bitmap and would be valid for a new section,
    // so that case is left out here; the zero-width case is skipped with it.
    if (c.width == 5) {
      EXPECT_EQ(CreateDIBSection(dc, info.get(), c.usage, &memory, nullptr, 0), nullptr) << c.name;
      EXPECT_EQ(memory, nullptr) << c.name;
    }
  }
  // 2^28 pixels: the size alone is refused, although no bits are passed.
  Info huge(1 << 14, 1 << 14, 8);
  EXPECT_EQ(CreateDIBitmap(dc, &huge.header, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
  DeleteDC(dc);
}

TEST(Dib, CreateDIBitmapMakesABitmapOfTheDcsKind) {
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr), memory = CreateCompatibleDC(screen);
  Info info(2, 1, 24);
  // Two pixels take 6 bytes and the row is padded to 8; the last two bytes are the padding.
  uint8_t bits[8] = {0xFF, 0xFF, 0xFF, 0x10, 0x10, 0x10};  // white, dark grey
  for (HDC dc : {screen, memory}) {
    HBITMAP bitmap = CreateDIBitmap(dc, &info.header, CBM_INIT, bits, info.get(), DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);
    BITMAP b{};
    GetObjectA(bitmap, sizeof b, &b);
    EXPECT_EQ(b.bmBitsPixel, dc == screen ? 32 : 1);
    HDC view = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(view, bitmap);
    EXPECT_EQ(platformTestGetPixel(view, 0, 0), RGB(255, 255, 255));
    // The monochrome bitmap has no grey, and the dark grey becomes black there.
    EXPECT_EQ(platformTestGetPixel(view, 1, 0), dc == screen ? RGB(0x10, 0x10, 0x10) : RGB(0, 0, 0));
    SelectObject(view, old);
    DeleteDC(view);
    DeleteObject(bitmap);
  }
  HBITMAP blank = CreateDIBitmap(screen, &info.header, 0, nullptr, nullptr, DIB_RGB_COLORS);
  EXPECT_NE(blank, nullptr) << "without CBM_INIT no bits are needed";
  DeleteDC(memory);
  DeleteDC(screen);
}

TEST(Dib, SectionsShareTheirMemoryWithDrawing) {
  HDC dc = CreateCompatibleDC(nullptr);
  for (int bits : {32, 8, 24}) {
    Info info(3, 2, bits);
    // Makes index i the grey of level i, so an 8-bit index and a 24-bit or 32-bit channel byte
    // read alike in the checks below. The deeper formats do not use the table.
    for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};  // greys
    void *memory = nullptr;
    HBITMAP section = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, &memory, nullptr, 0);
    ASSERT_NE(section, nullptr);
    DIBSECTION description{};
    EXPECT_EQ(GetObjectA(section, sizeof description, &description), int(sizeof description));
    EXPECT_EQ(description.dsBm.bmBits, memory);
    EXPECT_EQ(description.dsBm.bmBitsPixel, bits);
    EXPECT_EQ(description.dsBmih.biHeight, 2);
    uint8_t *row0 = static_cast<uint8_t *>(memory);  // the bottom row
    size_t pixel = bits / 8;
    // Written by the caller, seen by drawing.
    std::memset(row0, 0x40, pixel);
    HGDIOBJ old = SelectObject(dc, section);
    EXPECT_EQ(platformTestGetPixel(dc, 0, 1), RGB(0x40, 0x40, 0x40)) << bits;
    // Drawn, seen by the caller (an 8-bit section holds the nearest grey).
    HBRUSH brush = CreateSolidBrush(RGB(0x81, 0x80, 0x7F));
    SelectObject(dc, brush);
    PatBlt(dc, 2, 1, 1, 1, PATCOPY);
    // The third pixel of the first row in memory, which is the bottom row painted at y = 1; at 24
    // bits it starts at byte 6.
    const uint8_t *drawn = row0 + 2 * pixel;
    if (bits == 8) {
      EXPECT_EQ(drawn[0], 0x80);
    } else {
      EXPECT_EQ(drawn[0], 0x7F);
      EXPECT_EQ(drawn[1], 0x80);
      EXPECT_EQ(drawn[2], 0x81);
    }
    // Puts another brush in place, so that the one made here is no longer selected when it is
    // deleted.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, old);
    DeleteObject(brush);
    DeleteObject(section);
  }
  DeleteDC(dc);
}

// A colour drawn into an indexed section takes the nearest entry of its
// colour table; between entries equally near, the first, whichever it is.
TEST(Dib, AnIndexedSectionTakesTheFirstOfEquallyNearEntries) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(10, 0, 0));  // 10 away from both (0, 0, 0) and (20, 0, 0)
  // Runs with both orders of the two candidates. Index 0 has to win each time, so the position in
  // the table decides, not the darker or lighter colour.
  for (BYTE first : {0, 20}) {
    SCOPED_TRACE(int(first));
    Info info(1, 1, 8);
    // White is far from the drawn colour and keeps the remaining entries out of the contest.
    for (RGBQUAD &entry : info.colors) entry = RGBQUAD{255, 255, 255, 0};
    info.colors[0] = RGBQUAD{0, 0, first, 0};
    // The third member is red, so this is (20, 0, 0) when the first entry is black, and black when
    // the first is (20, 0, 0).
    info.colors[1] = RGBQUAD{0, 0, BYTE(20 - first), 0};
    void *memory = nullptr;
    HBITMAP section = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, &memory, nullptr, 0);
    ASSERT_NE(section, nullptr);
    // Starts on a white entry, so a result of 0 proves that drawing wrote the pixel.
    static_cast<uint8_t *>(memory)[0] = 2;
    HGDIOBJ old = SelectObject(dc, section);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    PatBlt(dc, 0, 0, 1, 1, PATCOPY);
    EXPECT_EQ(static_cast<uint8_t *>(memory)[0], 0);
    SelectObject(dc, oldBrush);
    SelectObject(dc, old);
    DeleteObject(section);
  }
  DeleteObject(brush);
  DeleteDC(dc);
}

// GetBitmapBits of a section answers its rows at the section's own depth,
// the top row first, each padded to 16 bits; here a black 5 x 2 section
// (bottom-up) with its top-left pixel drawn white.
TEST(Dib, SectionBitsComeAtTheSectionsDepthTopRowFirst) {
  HDC dc = CreateCompatibleDC(nullptr);
  struct Case {
    int bits;
    // Five pixels take 1, 3, 5, 15 or 20 bytes, rounded up to 2, 4, 6, 16 or 20. The section's own
    // rows are padded to 4 bytes, so at 1 and 8 bits they are longer: 4 and 8 bytes.
    std::vector<uint8_t> top;  // the whole top row, padding included
  } cases[] = {
      {1, {0x80, 0x00}},
      {4, {0xF0, 0x00, 0x00, 0x00}},
      {8, {0xFF, 0, 0, 0, 0, 0}},
      {24, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {32, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    Info info(5, 2, c.bits);
    int entries = c.bits <= 8 ? 1 << c.bits : 0;
    for (int i = 0; i < entries; ++i) {
      // Spreads the greys from black to white, so the last entry is white: at 4 bits the step is
      // 17 and entry 15 is 255. A white left pixel is thus index 15 in the upper half of the byte,
      // 0xF0.
      BYTE grey = BYTE(i * 255 / (entries - 1));
      info.colors[i] = RGBQUAD{grey, grey, grey, 0};
    }
    void *memory = nullptr;
    HBITMAP section = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, &memory, nullptr, 0);
    ASSERT_NE(section, nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    PatBlt(dc, 0, 0, 1, 1, WHITENESS);
    SelectObject(dc, old);
    LONG rowBytes = LONG(c.top.size());
    ASSERT_EQ(GetBitmapBits(section, 0, nullptr), 2 * rowBytes);
    // Four bytes more than needed, marked 0xEE, to catch writing past the last row.
    std::vector<uint8_t> out(2 * rowBytes + 4, 0xEE);
    ASSERT_EQ(GetBitmapBits(section, LONG(out.size()), out.data()), 2 * rowBytes);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + rowBytes), c.top);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + rowBytes, out.begin() + 2 * rowBytes),
              std::vector<uint8_t>(rowBytes, 0));
    EXPECT_EQ(out[2 * rowBytes], 0xEE) << "nothing past the bitmap";
    // The section's memory is bottom-up: the white pixel in its last row.
    BITMAP description{};
    GetObjectA(section, sizeof description, &description);
    EXPECT_EQ(description.bmBitsPixel, c.bits);
    // With two rows, one row's length into the memory is the last row, the top of the picture. The
    // offset uses the section's own row length, not the shorter one of GetBitmapBits.
    EXPECT_EQ(static_cast<uint8_t *>(memory)[description.bmWidthBytes], c.top[0]);
    DeleteObject(section);
  }
  DeleteDC(dc);
}

TEST(Dib, StretchDIBitsCountsSourceRowsFromTheBottom) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(4, 2, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  Info info(2, 2, 32);
  const uint32_t bits[4] = {0x000001, 0x000002, 0x000003, 0x000004};  // bottom row 1 2, top row 3 4
  // The source rectangle (0, 0, 2, 1) is the bottom row.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 2, 1, bits, info.get(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(platformTestGetPixel(dc, 0, 0), RGB(0, 0, 1));
  EXPECT_EQ(platformTestGetPixel(dc, 3, 1), RGB(0, 0, 2));
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, info.get(), DIB_RGB_COLORS, SRCINVERT), 2);
  // The destination held blue 1 from the previous call, and the top-left source pixel is 3, as the
  // top row comes second in memory; SRCINVERT combines them by exclusive or.
  EXPECT_EQ(platformTestGetPixel(dc, 0, 0), RGB(0, 0, 1 ^ 3));
  // An empty source rectangle draws nothing and gives 0.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 0, 2, bits, info.get(), DIB_RGB_COLORS, SRCCOPY), 0);
  // A negative source height takes the rows below sourceY, upside down
  // (as StretchBlt does): here both rows, the bottom one on top.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 2, 2, -2, bits, info.get(), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(platformTestGetPixel(dc, 0, 0), RGB(0, 0, 1));
  // The top source row, 3 4, lands at the bottom, so its second pixel is at (1, 1).
  EXPECT_EQ(platformTestGetPixel(dc, 1, 1), RGB(0, 0, 4));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
