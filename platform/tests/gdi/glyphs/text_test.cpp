// Fonts and text: enumeration, heights, metrics and their bit conventions,
// extents, where text lands and what it paints. Tests whose name ends in
// WithInstalledFonts read the TrueType files of the set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/tests/gdi/canvas.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

HFONT font(const char *face, int height, int weight = FW_NORMAL, bool italic = false) {
  return CreateFontA(height, 0, 0, 0, weight, italic, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

TEXTMETRICA metricsOf(HDC dc) {
  TEXTMETRICA m{};
  EXPECT_TRUE(GetTextMetricsA(dc, &m));
  return m;
}

std::string faceOf(HDC dc) {
  char name[LF_FACESIZE];
  return GetTextFaceA(dc, sizeof name, name) ? name : "";
}

struct Enumerated {
  std::string face, style;
  LOGFONTA log;
  NEWTEXTMETRICA metrics;
  DWORD type;
};

int CALLBACK collect(const LOGFONTA *log, const TEXTMETRICA *metrics, DWORD type, LPARAM data) {
  auto *out = reinterpret_cast<std::vector<Enumerated> *>(data);
  const auto *full = reinterpret_cast<const ENUMLOGFONTA *>(log);
  out->push_back(Enumerated{log->lfFaceName, reinterpret_cast<const char *>(full->elfStyle), *log,
                            *reinterpret_cast<const NEWTEXTMETRICA *>(metrics), type});
  return 7;
}

std::vector<Enumerated> families(HDC dc, const char *family) {
  std::vector<Enumerated> out;
  int answer = EnumFontFamiliesA(dc, family, collect, reinterpret_cast<LPARAM>(&out));
  EXPECT_EQ(answer, out.empty() ? 1 : 7);
  return out;
}

TEST(Fonts, EnumerationListsFamiliesStylesAndRasterSizesWithInstalledFonts) {
  Canvas canvas(8, 8);
  std::vector<std::string> names;
  for (const Enumerated &e : families(canvas.dc, nullptr)) {
    names.push_back(e.face);
    EXPECT_EQ(e.type, e.face == "System" ? DWORD(RASTER_FONTTYPE) : DWORD(TRUETYPE_FONTTYPE)) << e.face;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Arial", "Courier New", "DejaVu Sans", "DejaVu Sans Mono",
                                             "DejaVu Serif", "System", "Times New Roman"}));
  // The four styles of a family made of four files, two of one with two.
  struct Style {
    std::string name;
    LONG weight;
    bool italic;
    DWORD flags;
  };
  const std::vector<Style> four = {{"Regular", FW_NORMAL, false, NTM_REGULAR},
                                   {"Bold", FW_BOLD, false, NTM_BOLD},
                                   {"Italic", FW_NORMAL, true, NTM_ITALIC},
                                   {"Bold Italic", FW_BOLD, true, NTM_BOLD | NTM_ITALIC}};
  for (const char *family : {"Arial", "Courier New", "Times New Roman", "DejaVu Sans"}) {
    std::vector<Enumerated> styles = families(canvas.dc, family);
    size_t expected = std::string(family) == "DejaVu Sans" ? 2 : 4;
    ASSERT_EQ(styles.size(), expected) << family;
    for (size_t i = 0; i < expected; ++i) {
      const Enumerated &e = styles[i];
      EXPECT_EQ(e.face, family);
      EXPECT_EQ(e.style, four[i].name) << family;
      EXPECT_EQ(e.log.lfWeight, four[i].weight) << family << " " << e.style;
      EXPECT_EQ(e.log.lfItalic != 0, four[i].italic) << family << " " << e.style;
      EXPECT_EQ(e.metrics.ntmFlags, four[i].flags) << family << " " << e.style;
      EXPECT_EQ(e.log.lfHeight, -16) << "described at an em of 16";
      EXPECT_EQ(e.metrics.tmHeight - e.metrics.tmInternalLeading, 16);
      EXPECT_EQ(e.log.lfWidth, e.metrics.tmAveCharWidth);
      // The LOGFONT makes the font it describes. The description loads no
      // glyphs of a proportional face: its widest character is the face's
      // own widest advance, where the font made measures its characters.
      Selected<HFONT> made(canvas.dc, CreateFontIndirectA(&e.log));
      TEXTMETRICA m = metricsOf(canvas.dc);
      TEXTMETRICA described = e.metrics;
      if (std::string(family) == "Courier New")
        EXPECT_EQ(described.tmMaxCharWidth, m.tmMaxCharWidth) << "fixed pitch: the space's advance";
      else
        EXPECT_GE(described.tmMaxCharWidth, described.tmAveCharWidth) << family << " " << e.style;
      described.tmMaxCharWidth = m.tmMaxCharWidth;
      EXPECT_EQ(std::memcmp(&m, &described, sizeof m), 0) << family << " " << e.style;
    }
  }
  EXPECT_TRUE(families(canvas.dc, "Helvetica").empty()) << "substitutes are not enumerated";
  // The raster family at its three cell heights.
  std::vector<Enumerated> sizes;
  EXPECT_EQ(EnumFontsA(canvas.dc, "system", collect, reinterpret_cast<LPARAM>(&sizes)), 7);
  ASSERT_EQ(sizes.size(), 3u);
  const LONG heights[3] = {13, 16, 20};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sizes[i].type, DWORD(RASTER_FONTTYPE));
    EXPECT_EQ(sizes[i].log.lfHeight, heights[i]);
    EXPECT_EQ(sizes[i].metrics.tmHeight, heights[i]);
  }
  // A callback answering 0 stops the enumeration; a bad DC enumerates
  // nothing.
  int calls = 0;
  auto once = [](const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM data) -> int {
    ++*reinterpret_cast<int *>(data);
    return 0;
  };
  EXPECT_EQ(EnumFontFamiliesA(canvas.dc, nullptr, once, reinterpret_cast<LPARAM>(&calls)), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(EnumFontFamiliesA(nullptr, nullptr, once, reinterpret_cast<LPARAM>(&calls)), 0);
  EXPECT_EQ(calls, 1);
}

// The rows of ink "H" leaves when drawn at (0, 0).
int inkHeight(HDC dc) {
  Canvas canvas(64, 64);
  SelectObject(canvas.dc, GetCurrentObject(dc, OBJ_FONT));
  TextOutA(canvas.dc, 0, 0, "H", 1);
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  RECT ink = canvas.inkBox();
  return ink.bottom - ink.top;
}

TEST(Fonts, NegativeHeightsAreEmsAndPositiveOnesCellsWithInstalledFonts) {
  Canvas canvas(8, 8);
  for (const char *face : {"Arial", "Times New Roman", "Courier New", "DejaVu Sans", "DejaVu Serif"}) {
    Selected<HFONT> em16(canvas.dc, font(face, -16));
    TEXTMETRICA m = metricsOf(canvas.dc);
    EXPECT_EQ(m.tmHeight - m.tmInternalLeading, 16) << face;
    EXPECT_EQ(m.tmAscent + m.tmDescent, m.tmHeight) << face;
    int capital = inkHeight(canvas.dc);
    EXPECT_GE(capital, 10) << face << ": a capital takes most of the em";
    EXPECT_LE(capital, 13) << face;
    {
      Selected<HFONT> em32(canvas.dc, font(face, -32));
      int twice = inkHeight(canvas.dc);
      EXPECT_GE(twice, 2 * capital - 2) << face;
      EXPECT_LE(twice, 2 * capital + 2) << face;
    }
    Selected<HFONT> cell(canvas.dc, font(face, 16));
    EXPECT_EQ(metricsOf(canvas.dc).tmHeight, 16) << face;
  }
}

TEST(Fonts, RasterFontsTakeTheirNearestSizeBelow) {
  struct Case {
    int height;
    LONG cell;
  } cases[] = {{13, 13}, {15, 13}, {16, 16}, {-13, 16}, {-12, 13}, {19, 16}, {20, 20}, {100, 20}, {5, 13}, {0, 16}};
  Canvas canvas(8, 8);
  for (const Case &c : cases) {
    Selected<HFONT> f(canvas.dc, font("System", c.height));
    TEXTMETRICA m = metricsOf(canvas.dc);
    EXPECT_EQ(m.tmHeight, c.cell) << c.height;
    EXPECT_EQ(faceOf(canvas.dc), "System");
  }
}

TEST(Fonts, TextMetricsFollowTheBitConventionsWithInstalledFonts) {
  struct Case {
    const char *face;
    int weight;
    bool italic;
    bool fixed, trueType;
    BYTE family;
    const char *drawn;
  } cases[] = {
      {"Arial", FW_NORMAL, false, false, true, FF_SWISS, "Arial"},
      {"courier new", FW_BOLD, true, true, true, FF_MODERN, "Courier New"},
      {"Times New Roman", FW_NORMAL, true, false, true, FF_ROMAN, "Times New Roman"},
      {"DejaVu Sans Mono", FW_BOLD, false, true, true, FF_MODERN, "DejaVu Sans Mono"},
      {"DejaVu Sans", FW_BOLD, true, false, true, FF_SWISS, "DejaVu Sans"},  // italic made here
      {"System", FW_BOLD, true, false, false, FF_SWISS, "System"},           // both made here
      {"Tms Rmn", FW_NORMAL, false, false, true, FF_ROMAN, "Times New Roman"},
      {"No Such Face", FW_NORMAL, false, false, true, FF_SWISS, "Arial"},
  };
  Canvas canvas(8, 8);
  for (const Case &c : cases) {
    Selected<HFONT> f(canvas.dc, font(c.face, -14, c.weight, c.italic));
    TEXTMETRICA m = metricsOf(canvas.dc);
    // Bit 0 set means NOT of fixed pitch.
    EXPECT_EQ((m.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0, !c.fixed) << c.face;
    EXPECT_EQ((m.tmPitchAndFamily & TMPF_TRUETYPE) != 0, c.trueType) << c.face;
    EXPECT_EQ((m.tmPitchAndFamily & TMPF_VECTOR) != 0, c.trueType) << c.face;
    EXPECT_EQ(m.tmPitchAndFamily & TMPF_DEVICE, 0) << c.face;
    EXPECT_EQ(m.tmPitchAndFamily & 0xF0, c.family) << c.face;
    EXPECT_EQ(m.tmWeight, c.weight) << c.face;
    EXPECT_EQ(m.tmItalic != 0, c.italic) << c.face;
    EXPECT_EQ(m.tmFirstChar, 0x20);
    EXPECT_EQ(m.tmLastChar, 0xFF);
    EXPECT_EQ(m.tmDefaultChar, 0x7F);
    EXPECT_EQ(m.tmBreakChar, 0x20);
    EXPECT_EQ(m.tmCharSet, ANSI_CHARSET);
    EXPECT_EQ(m.tmDigitizedAspectX, 96);
    EXPECT_EQ(faceOf(canvas.dc), c.drawn);
    if (c.fixed) {
      EXPECT_EQ(m.tmAveCharWidth, m.tmMaxCharWidth) << c.face;
    }
  }
  // The enumerated LOGFONT has the other convention: FIXED_PITCH is 1.
  for (const Enumerated &e : families(canvas.dc, nullptr))
    EXPECT_EQ((e.log.lfPitchAndFamily & 3) == FIXED_PITCH, e.face == "Courier New" || e.face == "DejaVu Sans Mono")
        << e.face;
}

TEST(Fonts, ExtentsAreSumsOfAdvancesWithInstalledFonts) {
  const char *sample = "Wavy fjord, 0x80: \x80\x99 \x01";
  Canvas canvas(8, 8);
  for (const char *face : {"Arial", "Courier New", "Times New Roman"}) {
    Selected<HFONT> f(canvas.dc, font(face, -15, FW_NORMAL, true));
    int widths[256];
    ASSERT_TRUE(GetCharWidthA(canvas.dc, 0, 255, widths));
    ABC abc[256];
    ASSERT_TRUE(GetCharABCWidthsA(canvas.dc, 0, 255, abc));
    LONG sum = 0;
    for (const char *p = sample; *p; ++p) sum += widths[uint8_t(*p)];
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPointA(canvas.dc, sample, int(std::strlen(sample)), &size));
    EXPECT_EQ(size.cx, sum) << face;
    EXPECT_EQ(size.cy, metricsOf(canvas.dc).tmHeight) << face;
    for (int c = 0; c < 256; ++c) EXPECT_EQ(abc[c].abcA + int(abc[c].abcB) + abc[c].abcC, widths[c]) << face << c;
    EXPECT_EQ(widths[0x01], widths[0x7F]) << "a control byte measures as the default character";
    EXPECT_GT(abc['W'].abcB, 0u);
    EXPECT_EQ(abc[' '].abcB, 0u) << "a space has no ink";
  }
  // A raster font has no ABC widths; made italic, its slant is added once.
  Selected<HFONT> raster(canvas.dc, font("System", 16, FW_NORMAL, true));
  ABC abc;
  EXPECT_FALSE(GetCharABCWidthsA(canvas.dc, 'A', 'A', &abc));
  TEXTMETRICA m = metricsOf(canvas.dc);
  EXPECT_GT(m.tmOverhang, 0);
  int w[2];
  GetCharWidthA(canvas.dc, 'A', 'B', w);
  SIZE size;
  GetTextExtentPointA(canvas.dc, "AB", 2, &size);
  EXPECT_EQ(size.cx, w[0] + w[1] + m.tmOverhang);
  GetTextExtentPointA(canvas.dc, "", 0, &size);
  EXPECT_EQ(size.cx, 0);
  EXPECT_FALSE(GetCharWidthA(canvas.dc, 10, 256, w));
  EXPECT_FALSE(GetCharWidthA(canvas.dc, 66, 65, w));
}

// The fonts of one face at one em share its glyphs' advances, so a font
// must measure the same whether it is the first of its face made or not.
TEST(Fonts, AFontMeasuresTheSameWhicheverOfItsFaceIsMadeFirstWithInstalledFonts) {
  struct Made {
    TEXTMETRICA metrics;
    int widths[256];
    std::string face;
  };
  auto measure = [](HDC dc, const char *face, int height, int weight, bool italic) {
    Selected<HFONT> f(dc, font(face, height, weight, italic));
    Made made{metricsOf(dc), {}, faceOf(dc)};
    EXPECT_TRUE(GetCharWidthA(dc, 0, 255, made.widths));
    return made;
  };
  // Each case's fonts come from one file at one em: the real face and its
  // synthetic styles (the DejaVu families have no italic files).
  const struct {
    const char *face;
    int height, weight;
  } cases[] = {{"DejaVu Sans", -16, FW_NORMAL}, {"DejaVu Sans", -16, FW_BOLD}, {"DejaVu Serif", 21, FW_NORMAL},
               {"DejaVu Sans Mono", -16, FW_NORMAL}, {"DejaVu Sans Mono", -9, FW_BOLD}};
  // Swapping the usual directories finds the same files but opens them
  // anew, so nothing measured before is reused.
  const char *usual = "/usr/share/fonts/truetype/liberation:/usr/share/fonts/truetype/dejavu";
  const char *swapped = "/usr/share/fonts/truetype/dejavu:/usr/share/fonts/truetype/liberation";
  Canvas canvas(8, 8);
  for (const auto &c : cases) {
    platformTestSetFontDirectories(usual);
    Made upright = measure(canvas.dc, c.face, c.height, c.weight, false);
    Made slanted = measure(canvas.dc, c.face, c.height, c.weight, true);
    platformTestSetFontDirectories(swapped);
    measure(canvas.dc, c.face, c.height * 2, c.weight, false);  // the same face at another em
    Made slantedFirst = measure(canvas.dc, c.face, c.height, c.weight, true);
    Made uprightAfter = measure(canvas.dc, c.face, c.height, c.weight, false);
    EXPECT_EQ(slantedFirst.face, c.face);
    for (const Made *m : {&slanted, &slantedFirst, &uprightAfter}) {
      EXPECT_EQ(m->metrics.tmMaxCharWidth, upright.metrics.tmMaxCharWidth) << c.face << " " << c.height;
      EXPECT_EQ(m->metrics.tmAveCharWidth, upright.metrics.tmAveCharWidth) << c.face << " " << c.height;
      EXPECT_EQ(std::memcmp(m->widths, upright.widths, sizeof upright.widths), 0) << c.face << " " << c.height;
    }
    EXPECT_EQ(std::memcmp(&slanted.metrics, &slantedFirst.metrics, sizeof slanted.metrics), 0) << c.face;
    EXPECT_EQ(std::memcmp(&upright.metrics, &uprightAfter.metrics, sizeof upright.metrics), 0) << c.face;
    // The widest character is one of them: the widths are those of the
    // glyphs, not of a guess.
    EXPECT_EQ(*std::max_element(upright.widths + 0x20, upright.widths + 0x100), upright.metrics.tmMaxCharWidth);
  }
}

TEST(Text, CellsBackgroundsAndClippingFollowTheCall) {
  // The raster font: built in, so these pixels never depend on files.
  Canvas canvas(80, 40);
  Selected<HFONT> f(canvas.dc, font("System", 16));
  SIZE size;
  GetTextExtentPointA(canvas.dc, "Hi", 2, &size);
  SetBkColor(canvas.dc, RGB(255, 255, 0));
  SetTextColor(canvas.dc, RGB(0, 0, 255));
  SetROP2(canvas.dc, R2_NOP);  // text does not use the raster operation
  TextOutA(canvas.dc, 5, 4, "Hi", 2);
  RECT cell = canvas.inkBox();
  EXPECT_EQ(cell.left, 5);
  EXPECT_EQ(cell.top, 4);
  EXPECT_EQ(cell.right, 5 + size.cx);
  EXPECT_EQ(cell.bottom, 4 + 16);
  int glyph = canvas.count(RGB(0, 0, 255)), background = canvas.count(RGB(255, 255, 0));
  EXPECT_GT(glyph, 10);
  EXPECT_EQ(glyph + background, size.cx * 16) << "every pixel of the cell is painted once";
  // Transparent: the glyph pixels only, the same ones.
  Canvas transparent(80, 40);
  Selected<HFONT> g(transparent.dc, font("System", 16));
  SetBkMode(transparent.dc, TRANSPARENT);
  SetTextColor(transparent.dc, RGB(0, 0, 255));
  TextOutA(transparent.dc, 5, 4, "Hi", 2);
  EXPECT_EQ(transparent.count(RGB(0, 0, 255)), glyph);
  EXPECT_EQ(transparent.count(kWhite), 80 * 40 - glyph);
  // ExtTextOut: the rectangle filled whatever the mode, the text kept in it.
  Canvas boxed(80, 40);
  Selected<HFONT> h(boxed.dc, font("System", 16));
  SetBkMode(boxed.dc, TRANSPARENT);
  SetBkColor(boxed.dc, RGB(0, 255, 0));
  RECT rect{10, 10, 20, 30};
  ExtTextOutA(boxed.dc, 0, 8, ETO_OPAQUE | ETO_CLIPPED, &rect, "WWWWWW", 6, nullptr);
  RECT ink = boxed.inkBox();
  EXPECT_EQ(ink.left, 10);
  EXPECT_EQ(ink.top, 10);
  EXPECT_EQ(ink.right, 20);
  EXPECT_EQ(ink.bottom, 30);
  EXPECT_GT(boxed.count(kBlack), 0);
  EXPECT_EQ(boxed.count(kBlack) + boxed.count(RGB(0, 255, 0)), 10 * 20);
  // Advances given by the caller.
  Canvas spaced(80, 40);
  Selected<HFONT> k(spaced.dc, font("System", 16));
  const int dx[3] = {20, 20, 20};
  ExtTextOutA(spaced.dc, 0, 0, 0, nullptr, "|||", 3, dx);
  std::string row = spaced.row(8).substr(0, 60);
  size_t first = row.find('#');
  EXPECT_EQ(row.find('#', first + 1), first + 20) << row;
  EXPECT_FALSE(TextOutA(spaced.dc, 0, 0, "x", -1));
  EXPECT_FALSE(TextOutA(nullptr, 0, 0, "x", 1));
}

TEST(Text, MonochromeSurfacesTakeTheNearerOfBlackAndWhite) {
  // White text on black, as a glyph mask is made, and the same glyphs
  // black on white: each pixel of one is the inverse of the other.
  Canvas white(60, 20, true), black(60, 20, true);
  PatBlt(white.dc, 0, 0, 60, 20, BLACKNESS);
  for (HDC dc : {white.dc, black.dc}) {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
  }
  SetTextColor(white.dc, RGB(250, 250, 250));
  SetTextColor(black.dc, RGB(100, 0, 0));
  TextOutA(white.dc, 2, 2, "Mask", 4);
  TextOutA(black.dc, 2, 2, "Mask", 4);
  EXPECT_GT(white.count(kWhite), 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_NE(white.at(x, y), black.at(x, y)) << x << "," << y;
}

TEST(Text, TheWindowsAnsiBytesHaveTheirOwnGlyphs) {
  // 0x80 (the euro sign) and 0x9F are glyphs of their own; the unassigned
  // 0x81 and the control byte 0x01 are the default character.
  auto picture = [](const char *text) {
    Canvas canvas(30, 20);
    SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
    TextOutA(canvas.dc, 2, 2, text, 1);
    std::string rows;
    for (int y = 0; y < 20; ++y) rows += canvas.row(y);
    return rows;
  };
  std::string defaultChar = picture("\x7F");
  EXPECT_EQ(picture("\x81"), defaultChar);
  EXPECT_EQ(picture("\x01"), defaultChar);
  EXPECT_NE(picture("\x80"), defaultChar);
  EXPECT_NE(picture("\x9F"), defaultChar);
  EXPECT_NE(picture("\x80"), picture("\x9F"));
}

TEST(Text, SyntheticStylesWidenAndSlantTheGlyphs) {
  // A vertical bar: made bold it is one pixel wider, made italic its top
  // lies right of its bottom.
  auto bar = [](int weight, bool italic) {
    Canvas canvas(30, 24);
    Selected<HFONT> f(canvas.dc, font("System", 16, weight, italic));
    TextOutA(canvas.dc, 4, 2, "|", 1);
    RECT ink = canvas.inkBox();
    int top = int(canvas.row(ink.top).find('#')), bottom = int(canvas.row(ink.bottom - 1).find('#'));
    return std::make_pair(int(canvas.row(ink.top + 4).rfind('#')) - int(canvas.row(ink.top + 4).find('#')) + 1,
                          top - bottom);
  };
  auto [plainWidth, plainSlant] = bar(FW_NORMAL, false);
  auto [boldWidth, boldSlant] = bar(FW_BOLD, false);
  auto [italicWidth, italicSlant] = bar(FW_NORMAL, true);
  EXPECT_EQ(boldWidth, plainWidth + 1);
  EXPECT_EQ(plainSlant, 0);
  EXPECT_EQ(boldSlant, 0);
  EXPECT_GE(italicSlant, 3);
  EXPECT_EQ(italicWidth, plainWidth);
}

// TrueType text turns by the font's escapement about the cell's top-left
// corner, each glyph rasterised from its turned outline: a quarter turn
// gives the upright ink turned (its box on its side, the ink's pixels as
// many), a turn of 30 degrees keeps the strokes whole (the ink within a
// tenth of the upright text's), an underline turns with the cell. Raster
// fonts ignore the escapement.
TEST(Text, TrueTypeTextTurnsByTheEscapementWithInstalledFonts) {
  struct Ink {
    RECT box;
    int pixels;
  };
  auto draw = [](const char *face, int height, int tenths, bool underline, int x, int y) {
    Canvas canvas(160, 160);
    LOGFONTA log{};
    log.lfHeight = height;
    log.lfEscapement = log.lfOrientation = tenths;
    log.lfWeight = FW_NORMAL;
    log.lfUnderline = underline;
    std::strcpy(log.lfFaceName, face);
    Selected<HFONT> f(canvas.dc, CreateFontIndirectA(&log));
    SetTextColor(canvas.dc, kBlack);
    SetBkMode(canvas.dc, TRANSPARENT);
    TextOutA(canvas.dc, x, y, "Hamburg", 7);
    return Ink{canvas.inkBox(), canvas.count(kBlack)};
  };
  for (bool underline : {false, true}) {
    SCOPED_TRACE(underline ? "underlined" : "plain");
    Ink upright = draw("Arial", -20, 0, underline, 10, 10);
    Ink quarter = draw("Arial", -20, 900, underline, 10, 150);
    Ink thirty = draw("Arial", -20, 300, underline, 10, 100);
    ASSERT_GT(upright.pixels, 100);
    EXPECT_EQ(quarter.box.right - quarter.box.left, upright.box.bottom - upright.box.top);
    EXPECT_EQ(quarter.box.bottom - quarter.box.top, upright.box.right - upright.box.left);
    EXPECT_LE(quarter.box.bottom, 150) << "the text runs up from the corner";
    EXPECT_GE(quarter.box.left, 10) << "the glyphs stand right of the corner's column";
    EXPECT_NEAR(quarter.pixels, upright.pixels, upright.pixels / 50);
    EXPECT_NEAR(thirty.pixels, upright.pixels, upright.pixels / 10);
    EXPECT_GT(thirty.box.bottom - thirty.box.top, upright.box.bottom - upright.box.top + 20);
  }
  Ink raster = draw("System", 16, 900, false, 10, 10), plain = draw("System", 16, 0, false, 10, 10);
  EXPECT_EQ(std::memcmp(&raster.box, &plain.box, sizeof raster.box), 0);
  EXPECT_EQ(raster.pixels, plain.pixels);
}

TEST(Fonts, ObjectsKeepTheirLogfontAndStockFontsAreTheSystemFamily) {
  LOGFONTA asked{};
  asked.lfHeight = -21;
  asked.lfWidth = 9;
  asked.lfEscapement = 900;
  asked.lfWeight = FW_SEMIBOLD;
  asked.lfItalic = 1;
  asked.lfCharSet = SYMBOL_CHARSET;
  asked.lfQuality = PROOF_QUALITY;
  asked.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
  std::strcpy(asked.lfFaceName, "Some Face");
  HFONT made = CreateFontIndirectA(&asked);
  ASSERT_NE(made, nullptr);
  LOGFONTA back{};
  EXPECT_EQ(GetObjectA(made, 0, nullptr), 60);
  EXPECT_EQ(GetObjectA(made, sizeof back, &back), 60);
  EXPECT_EQ(std::memcmp(&back, &asked, sizeof back), 0);
  EXPECT_EQ(GetObjectType(made), DWORD(OBJ_FONT));
  DeleteObject(made);
  // A face name longer than 31 characters is cut; weights beyond 1000 fail.
  HFONT longName = font("An exceedingly long face name that goes on", 12);
  GetObjectA(longName, sizeof back, &back);
  EXPECT_EQ(std::string(back.lfFaceName), "An exceedingly long face name t");
  DeleteObject(longName);
  EXPECT_EQ(font("Arial", 12, 1001), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
  platformTestFailNext("CreateFontA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(font("Arial", 12), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  // The stock fonts.
  Canvas canvas(8, 8);
  struct Stock {
    int object;
    LONG cell;
  } stock[] = {{SYSTEM_FONT, 16}, {DEFAULT_GUI_FONT, 13}, {ANSI_VAR_FONT, 13}, {DEVICE_DEFAULT_FONT, 16}};
  for (const Stock &s : stock) {
    SelectObject(canvas.dc, GetStockObject(s.object));
    EXPECT_EQ(metricsOf(canvas.dc).tmHeight, s.cell) << s.object;
    EXPECT_EQ(faceOf(canvas.dc), "System") << s.object;
  }
  HDC fresh = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetCurrentObject(fresh, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  DeleteDC(fresh);
  // The face name: its size with no buffer, cut to a short one.
  char shortName[4];
  EXPECT_EQ(GetTextFaceA(canvas.dc, 0, nullptr), 7);
  EXPECT_EQ(GetTextFaceA(canvas.dc, sizeof shortName, shortName), 4);
  EXPECT_STREQ(shortName, "Sys");
}

TEST(Fonts, AMissingFontFileIsNamedAndTheFontFallsBack) {
  std::filesystem::create_directory("no-fonts");
  platformTestSetFontDirectories("no-fonts");
  platformTestTakeDebuggerOutput();
  Canvas canvas(8, 8);
  Selected<HFONT> arial(canvas.dc, font("Arial", -12));
  EXPECT_EQ(faceOf(canvas.dc), "System");
  std::string said = platformTestTakeDebuggerOutput();
  EXPECT_NE(said.find("LiberationSans-Regular.ttf is missing"), std::string::npos) << said;
  EXPECT_NE(said.find("no-fonts"), std::string::npos) << said;
  EXPECT_NE(said.find("fonts-liberation"), std::string::npos) << said;
  std::vector<std::string> names;
  for (const Enumerated &e : families(canvas.dc, nullptr)) names.push_back(e.face);
  EXPECT_EQ(names, std::vector<std::string>{"System"});
  EXPECT_EQ(platformTestTakeDebuggerOutput().find("LiberationSans-Regular.ttf"), std::string::npos)
      << "each file is named once";
}

}  // namespace
