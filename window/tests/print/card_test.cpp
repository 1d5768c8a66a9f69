// The PostScript card: one page of everything the writer makes (paths,
// arcs, curves, dashes, caps and joins, clips, rectangle operators, text in
// two fonts, grey and colour images, image masks, mask paths, an HLS colour
// beside its RGB twin) in grey and colour, full and encapsulated, rendered
// by the outside reader and compared with golden pictures. The goldens
// assume Debian 12's reader; tools/update-golden.sh PostScriptCard makes
// them again.
#include "window/tests/print/print_test.h"

#include <cmath>

#include "platform/tests/gdi/golden.h"
#include "runtime/vcharset.h"
#include "window/raster/vimage.h"

namespace printtest {
namespace {

class CardTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    vresource fonts = scratch.dict("cardfonts");
    mapFont(fonts, "system", "medium", "Courier");
    mapFont(fonts, "times", "roman", "Times-Roman");
    mapFont(fonts, "helvetica", "bold", "Helvetica-Bold");
    mapFont(fonts, "symbol", "medium", "Symbol");
    vprefSetFromResource(vprefGetRoot(), vscribeLiteral("printfontdict"), fonts);
    vfontFamily *times = vfontRegisterFamily(N("times"), nullptr, nullptr, 0, -1);
    vfontFamily *helvetica = vfontRegisterFamily(N("helvetica"), nullptr, nullptr, 0, -1);
    roman = vfontRegisterPointSize(vfontRegisterFace(times, N("roman"), -1), 18);
    bold = vfontRegisterPointSize(vfontRegisterFace(helvetica, N("bold"), -1), 14);
    vfontFamily *symbols = vfontRegisterFamily(N("symbol"), nullptr, nullptr, 0, -1);
    symbol = vfontRegisterPointSize(vfontRegisterFace(symbols, N("medium"), -1), 18);
  }

  vfont *roman = nullptr, *bold = nullptr, *symbol = nullptr;
};

vcolorShared *rgb(uint16_t r, uint16_t g, uint16_t b) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, r, g, b);
  return vcolorIntern(&c);
}

void useColour(vcolorShared *colour) {
  vdrawCurrentOps->setColor(colour);
  vcolorRelease(colour);
}

// An asymmetric picture: a gradient with a bright bar on image row 0 (the
// bottom) and a dark square near the left.
vimage *picture(bool palette) {
  vimage *image = vimageCreate(24, 16, palette ? 256 : vimageCOUNT_DEPTH_32);
  if (palette) {
    vcolorPalette *p = vimageGetPalette(image);
    for (uint16_t i = 0; i < p->count; ++i) vcolorSetRGB(&p->colors[i], i * 257, (255 - i) * 257, (i / 2) * 257);
  } else {
    vimageSetNoPalette(image, 1);
  }
  vpixmapRaster r;
  vpixmapOpenRaster(&r, &image->pixmap);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      uint32_t v = palette ? (uint32_t)(x * 10) : (uint32_t)((x * 10) << 16 | (y * 15) << 8 | 0x40);
      if (y < 3) v = palette ? 250 : 0xFFFF00;
      if (x >= 3 && x < 7 && y >= 8 && y < 12) v = palette ? 0 : 0x000080;
      r.ops.setAt(&r, x, y, v);
    }
  vpixmapCloseRaster(&r);
  vpixmapChanged(&image->pixmap);
  return image;
}

vimage *mask() {
  vimage *image = vimageCreate(16, 16, 2);
  vpixmapRaster r;
  vpixmapOpenRaster(&r, &image->pixmap);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) r.ops.setAt(&r, x, y, (x + y) % 5 == 0 || y == 0 ? 1 : 0);
  vpixmapCloseRaster(&r);
  return image;
}

void destroy(vimage *image) { vinstanceDestroy(&image->pixmap.object.instance); }

void drawCard(vfont *roman, vfont *bold) {
  const vdrawOps *o = vdrawCurrentOps;
  const vdrawPathOps *p = vdrawCurrentPathOps;
  // Rectangle operators and a clip.
  useColour(rgb(0xE000, 0xE000, 0xE000));
  const vrect back[] = {{30, 30, 552, 732}};
  p->rectFill(back, 1);
  useColour(rgb(0, 0, 0));
  const vrectFloat frames[] = {{40.5f, 40.5f, 100, 60}, {160.5f, 40.5f, 100, 60}};
  p->rectStrokeFloat(frames, 2);
  o->gSave();
  const vrect clip[] = {{300, 40, 80, 60}};
  p->rectClip(clip, 1);
  useColour(rgb(0xFFFF, 0, 0));
  p->moveTo(290, 30), p->lineTo(400, 120), p->lineTo(290, 120), p->closePath(), p->fill(vdrawFILL_WINDING);
  o->gRestore();
  // Paths: curves, arcs, caps, joins and dashes.
  o->setLineWidth(8);
  const int caps[] = {vdrawCAP_BUTT, vdrawCAP_ROUND, vdrawCAP_PROJECTING};
  const int joins[] = {vdrawJOIN_MITER, vdrawJOIN_ROUND, vdrawJOIN_BEVEL};
  for (int i = 0; i < 3; ++i) {
    o->setLineCap(caps[i]);
    o->setLineJoin(joins[i]);
    p->moveTo(50 + 60 * i, 140), p->lineTo(70 + 60 * i, 190), p->lineTo(90 + 60 * i, 140), p->stroke();
  }
  o->setLineWidth(2);
  o->setLineCap(vdrawCAP_BUTT);
  const float dash[] = {6, 3};
  o->setDash(2, dash, 0);
  useColour(rgb(0, 0, 0xC000));
  p->moveTo(250, 150), p->curveTo(300, 220, 350, 100, 400, 170), p->stroke();
  o->setDash(0, nullptr, 0);
  p->moveToFloat(480, 160), p->arc(480, 160, 40, 30, 300, 1), p->closePath(), p->stroke();
  p->moveTo(420, 230), p->rCurveTo(20, 40, 60, 40, 80, 0), p->rrCurveTo(10, -20, 20, -20, 30, 0), p->stroke();
  // Even-odd fill of two overlapping squares and a pie from the engine's shapes.
  useColour(rgb(0, 0x8000, 0));
  p->moveTo(60, 230), p->rLineTo(60, 0), p->rLineTo(0, 60), p->rLineTo(-60, 0), p->closePath();
  p->moveTo(90, 260), p->rLineTo(60, 0), p->rLineTo(0, 60), p->rLineTo(-60, 0), p->closePath();
  p->fill(vdrawFILL_EVEN_ODD);
  const vrect oval[] = {{180, 230, 80, 60}};
  vdrawFillPies(oval, 1, 0, 270);
  // An HLS colour beside its RGB twin.
  vcolorShared *hls = vcolorCreateSharedModel(&vcolorModelHLS);
  vcolorSetHLS(&hls->color, 40000, 30000, 50000);
  uint16_t r, g, b;
  vcolorGetRGB(&hls->color, &r, &g, &b);
  useColour(hls);
  const vrect left[] = {{300, 230, 50, 40}};
  p->rectFill(left, 1);
  useColour(rgb(r, g, b));
  const vrect right[] = {{350, 230, 50, 40}};
  p->rectFill(right, 1);
  // Text in two fonts.
  useColour(rgb(0, 0, 0));
  o->setFont(roman);
  p->moveTo(50, 360), vdrawShowScribe(vscribeLiteral("Roman (text) \\ \xE9t\xE9"));
  o->setFont(bold);
  p->moveTo(50, 390), p->widthShow(0, 0, ' ', 1, 0, "Bold words", 10);
  // Images: grey or colour by the table, a palette-less one, a mask, mask paths.
  vimage *withPalette = picture(true), *direct = picture(false), *m = mask();
  const vmatrix place = {1.0f / 3, 0, 0, 1.0f / 3, -(50.0f / 3), -(430.0f / 3)};
  p->image(withPalette, &place);
  p->moveTo(150, 430), o->scale(3, 3), p->imageAtPoint(direct), o->scale(1.0 / 3, 1.0 / 3);
  useColour(rgb(0xC000, 0, 0xC000));
  const vmatrix maskPlace = {0.25f, 0, 0, 0.25f, -62.5f, -125};
  p->imageMask(m, &maskPlace);
  o->gSave();
  p->moveTo(340, 430);
  o->scale(4, 4);
  p->maskPathAtPoint(m);
  o->scale(0.25, 0.25);
  p->fill(vdrawFILL_WINDING);
  o->gRestore();
  o->gSave();
  const vmatrix maskPathPlace = {0.25f, 0, 0, 0.25f, -107.5f, -150};
  p->maskPath(m, &maskPathPlace);
  useColour(rgb(0, 0x8000, 0x8000));
  p->fill(vdrawFILL_WINDING);
  o->gRestore();
  destroy(withPalette), destroy(direct), destroy(m);
}

struct CardCase {
  const char *name;
  bool colour, eps;
};

class CardTable : public CardTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardTable, PostScriptCardMatchesItsGolden) {
  const CardCase &c = GetParam();
  vprint *job = make(captureClass(c.colour));
  if (c.eps) vprintSetOptions(job, vprintPS_COMMENTS);
  captured().clear();
  vprintBeginDoc(job);
  vprintBeginPage(job);
  drawCard(roman, bold);
  vprintEndPage(job);
  vprintEndDoc(job);
  std::string doc = captured();
  EXPECT_EQ(structureFaults(doc), "");
  Reading r = readWithGs(doc, "card.png", c.eps);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  expectGoldenFile(c.name, "card.png");
}

const CardCase kCards[] = {
    {"PostScriptCardGrey", false, false},
    {"PostScriptCardColour", true, false},
    {"PostScriptCardGreyEps", false, true},
    {"PostScriptCardColourEps", true, true},
};

INSTANTIATE_TEST_SUITE_P(Cards, CardTable, ::testing::ValuesIn(kCards),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the toolkit's character set ----------------------------------------------------------

// The bytes the string writer leaves out: they have no character.
bool leftOut(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == 0x80 || c == 0x81 || (c >= 0x8D && c <= 0x90) || c == 0x9D || c == 0x9E;
}

// Internal text as the reader's text device gives it back: UTF-8, the
// bytes without a character left out, the no-break space and the soft
// hyphen as the blank and hyphen whose glyphs print them.
std::string asRead(const std::string &internal) {
  std::string out;
  for (unsigned char c : internal) {
    if (leftOut(c)) continue;
    unsigned u = c == 0xA0 ? ' ' : c == 0xAD ? '-' : static_cast<unsigned>(vcharToUnicode(c));
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// A line without the blanks around it (nor the carriage return the
// reader ends its lines with).
std::string trimmed(const std::string &line) {
  size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(" \r");
  return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// The lines of the reader's text, trimmed, empty ones dropped.
std::vector<std::string> textLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!trimmed(line).empty()) lines.push_back(trimmed(line));
  return lines;
}

// Every code from 0x7F to 0xFF, 16 to a row (0x7F opens the first): the
// string writer's escaped ranges (0x82-0x8C, 0x91-0x9C, 0x9F-0xFF) and the
// bytes it leaves out on both sides of each of their edges.
std::vector<std::string> characterRows() {
  std::vector<std::string> rows;
  for (int code = 0x80; code <= 0xFF; code += 16) {
    std::string row = code == 0x80 ? "\x7F" : "";
    for (int c = code; c < code + 16; ++c) row += static_cast<char>(c);
    rows.push_back(row);
  }
  return rows;
}

TEST_F(CardTest, EveryCharacterAbove127PrintsAsTheScreenShowsIt) {
  const std::vector<std::string> rows = characterRows();
  std::string doc = page([&] {
    const vdrawPathOps *p = vdrawCurrentPathOps;
    vdrawCurrentOps->setFont(roman);
    for (size_t i = 0; i < rows.size(); ++i) {
      p->moveTo(40, static_cast<int16_t>(740 - 40 * i));
      p->show(rows[i].data(), static_cast<int>(rows[i].size()));
    }
    // A font with an encoding of its own keeps it: Greek letters.
    vdrawCurrentOps->setFont(symbol);
    p->moveTo(40, 400), p->show("abgd", 4);
  });
  EXPECT_EQ(structureFaults(doc), "");
  Reading r = readWithGs(doc, "charset.png", false);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  expectGoldenFile("PostScriptCharacterSet", "charset.png");

  std::vector<std::string> expected;
  for (const std::string &row : rows) expected.push_back(trimmed(asRead(row)));
  expected.push_back("\u03B1\u03B2\u03B3\u03B4");
  EXPECT_EQ(textLines(readTextWithGs(doc)), expected);
}

// ---- long strings and long lines ---------------------------------------------------------------

// 100,000 characters: numbered words, so a piece lost, doubled or out of
// order shows.
std::string longText() {
  std::string text;
  char word[16];
  for (int i = 0; text.size() < 100000; ++i) {
    std::snprintf(word, sizeof word, "%05d ", i);
    text += word;
  }
  text.resize(100000);
  return text;
}

struct LongCase {
  const char *name;
  void (*draw)(const std::string &text);
};

const LongCase kLong[] = {
    {"Show", [](const std::string &t) { vdrawCurrentPathOps->show(t.data(), static_cast<int>(t.size())); }},
    {"WidthShow",
     [](const std::string &t) {
       vdrawCurrentPathOps->widthShow(0, 0, ' ', 0, 0, t.data(), static_cast<int>(t.size()));
     }},
    {"XShow",
     [](const std::string &t) {
       std::vector<float> advances(t.size(), 6.0f);
       vdrawCurrentPathOps->advanceShow(t.data(), static_cast<int>(t.size()), advances.data(), 1);
     }},
    {"XYShow",
     [](const std::string &t) {
       std::vector<float> advances(2 * t.size(), 0.0f);
       for (size_t i = 0; i < t.size(); ++i) advances[2 * i] = 6.0f;
       vdrawCurrentPathOps->advanceShow(t.data(), static_cast<int>(t.size()), advances.data(), 3);
     }},
};

class LongTable : public CardTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongTable, HundredThousandCharactersPrintWhole) {
  const std::string text = longText();
  std::string doc = page([&] {
    vdrawCurrentPathOps->moveTo(10, 400);
    GetParam().draw(text);
  });
  EXPECT_EQ(structureFaults(doc), "");
  Reading r = readWithGs(doc, "long%d.png", false);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  std::vector<std::string> lines = textLines(readTextWithGs(doc));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0] == trimmed(text)) << "read back " << lines[0].size();
}

// A path of 2,000 lines (a wave) and images with rows of 1,000 and 2,000 pixels:
// every line of the document within its limit, the rows going on over
// several lines of data, and the page as it was drawn.
TEST_F(CardTest, LongLinesWrapAndPrintTheSame) {
  std::string doc = page(
      [] {
        const vdrawPathOps *p = vdrawCurrentPathOps;
        useColour(rgb(0, 0, 0));
        p->moveToFloat(50, 700);
        for (int i = 1; i <= 2000; ++i) p->lineToFloat(50 + i * 0.25, 700 + 30 * std::sin(i / 50.0));
        p->stroke();
        vimage *wide = vimageCreate(1000, 40, vimageCOUNT_DEPTH_32);
        vimageSetNoPalette(wide, 1);
        vimage *greys = vimageCreate(1000, 40, 256);
        vcolorPalette *palette = vimageGetPalette(greys);
        for (uint16_t i = 0; i < palette->count; ++i) vcolorSetRGB(&palette->colors[i], i * 257, i * 257, i * 257);
        vimage *stripes = vimageCreate(2000, 40, 2);
        vpixmapRaster r[3];
        vpixmapOpenRaster(&r[0], &wide->pixmap), vpixmapOpenRaster(&r[1], &greys->pixmap);
        vpixmapOpenRaster(&r[2], &stripes->pixmap);
        for (int y = 0; y < 40; ++y)
          for (int x = 0; x < 2000; ++x) {
            if (x < 1000) {
              r[0].ops.setAt(&r[0], x, y, (uint32_t)((x / 4) << 16 | (y * 6) << 8 | (x < 500 ? 0xC0 : 0)));
              r[1].ops.setAt(&r[1], x, y, (uint32_t)((x / 4) ^ (y < 20 ? 0 : 0xFF)));
            }
            r[2].ops.setAt(&r[2], x, y, (uint32_t)((x / 40 + y / 10) % 2));
          }
        for (vpixmapRaster &each : r) vpixmapCloseRaster(&each);
        vpixmapChanged(&wide->pixmap), vpixmapChanged(&greys->pixmap), vpixmapChanged(&stripes->pixmap);
        const vmatrix atWide = {2, 0, 0, 2, -100, -1200};  // 500 x 20 points at (50, 600)
        p->image(wide, &atWide);
        const vmatrix atGreys = {2, 0, 0, 2, -100, -1100};  // at (50, 550)
        p->image(greys, &atGreys);
        useColour(rgb(0, 0, 0xC000));
        const vmatrix atStripes = {4, 0, 0, 2, -200, -1000};  // at (50, 500)
        p->imageMask(stripes, &atStripes);
        destroy(wide), destroy(greys), destroy(stripes);
      },
      true);
  EXPECT_EQ(structureFaults(doc), "");
  Reading r = readWithGs(doc, "long-lines.png", false);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  expectGoldenFile("PostScriptLongLines", "long-lines.png");
}

INSTANTIATE_TEST_SUITE_P(Long, LongTable, ::testing::ValuesIn(kLong),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace printtest
