// The engine's painting operations drawn through the native driver: paths
// filled under both rules, clips to paths and the device clip, strokes with
// each cap, join and dash, images placed by a matrix and text placed by
// the test font's metrics, checked against pixels and golden pictures.
// User space is the image's pixels, y up from the bottom-left corner.
#include <cmath>
#include <functional>

#include "window/draw/vdrawutil.h"
#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

using Rows = std::vector<std::string>;

class PaintingTest : public DriverTest {
 protected:
  static void moveTo(double x, double y) { path()->moveToFloat(x, y); }
  static void lineTo(double x, double y) { path()->lineToFloat(x, y); }
  // A closed polygon through the points as a subpath of the current path.
  static void polygon(std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (auto [x, y] : points) {
      if (first) moveTo(x, y);
      else lineTo(x, y);
      first = false;
    }
    path()->closePath();
  }
  static void circle(double x, double y, double r) {
    path()->newPath();
    path()->arc(x, y, r, 0, 360, 1);
  }
  // The matrix from user space to image space that puts the image's
  // bottom-left corner at (x, y), each image pixel s user units wide,
  // turned `degrees` counter-clockwise about that corner.
  static vmatrix placing(double x, double y, double s, double degrees) {
    double r = degrees * 3.141592653589793 / 180, c = std::cos(r), n = std::sin(r);
    vmatrix forward{float(s * c), float(s * n), float(-s * n), float(s * c), float(x), float(y)};
    vmatrix inverse;
    vmatrixInvert(&forward, &inverse);
    return inverse;
  }
};

TEST_F(PaintingTest, GoldenOverlappingSubpathsUnderBothRules) {
  // One path of four subpaths: two squares overlapping, a square inside
  // the second running the other way round, and a pentagram crossing
  // itself. The rule decides the inside of each polygon (the pentagram's
  // centre is inside under non-zero winding, outside under even-odd);
  // subpaths whose rectangles overlap are combined by parity in a mask, so
  // under both rules the overlap of the squares and the inner square are
  // holes.
  vimage *im = canvas(150, 44, 24, 0xF8, 0xF8, 0xF0);
  const int rules[2] = {vdrawFILL_WINDING, vdrawFILL_EVEN_ODD};
  setColour(0x20, 0x50, 0xB0);
  for (int i = 0; i < 2; ++i) {
    double dx = 75 * i;
    path()->newPath();
    polygon({{dx + 4, 4}, {dx + 30, 4}, {dx + 30, 30}, {dx + 4, 30}});
    polygon({{dx + 16, 14}, {dx + 46, 14}, {dx + 46, 40}, {dx + 16, 40}});
    polygon({{dx + 36, 20}, {dx + 36, 34}, {dx + 42, 34}, {dx + 42, 20}});
    polygon({{dx + 60, 40}, {dx + 68, 10}, {dx + 48, 30}, {dx + 72, 30}, {dx + 52, 10}});
    path()->fill(rules[i]);
  }
  const uint32_t ink = 0x2050B0, paper = 0xF8F8F0;
  const auto at = [&](int x, int userY) { return value(im, x, 43 - userY); };
  for (int dx : {0, 75}) {
    EXPECT_EQ(at(dx + 6, 6), ink);
    EXPECT_EQ(at(dx + 20, 20), paper) << "the overlap of the two squares";
    EXPECT_EQ(at(dx + 38, 25), paper) << "the inner square";
  }
  EXPECT_EQ(at(60, 25), ink) << "non-zero winding: the pentagram's centre";
  EXPECT_EQ(at(75 + 60, 25), paper) << "even-odd: the pentagram's centre";
  expectGoldenImage("engine_fill_rules", im);
}

// Edges shared by subpaths or by separate fills: the platform gives a
// pixel whose centre lies on an edge to the polygon on its right or below
// (the top-left rule), so two polygons sharing an edge never both take a
// pixel and never both leave one out. That holds whichever road the engine
// takes: separate polygons (exclusive or, or subpaths that do not overlap),
// or a mask each subpath inverts (subpaths whose rectangles overlap), and
// under both fill rules.
// A frame and a bevel one and two pixels wide keep to their rectangle's
// pixels on every side, the top row included: a rectangle filled with the
// same numbers covers what they paint.
TEST_F(PaintingTest, FramesAndBevelsKeepToTheirRectangle) {
  const vrect r = R(2, 3, 7, 5);  // rows 4 to 8 of a 12-row image, from the top
  const Rows filled = {"............", "............", "............", "............",
                       "..#######...", "..#######...", "..#######...", "..#######...",
                       "..#######...", "............", "............", "............"};
  const struct {
    const char *what;
    int width;
    bool bevel;
  } cases[] = {{"frame, one pixel", 1, false}, {"frame, two pixels", 2, false},
               {"bevel, one pixel", 1, true},  {"bevel, two pixels", 2, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(12, 12, 8, {0x000000, 0xFFFFFF, 0x808080});
    drawInto(im);
    ops()->setLineWidth(c.width);
    vcolorShared *white = colour(255, 255, 255);
    if (c.bevel) {
      vdrawBevelRects(&r, 1, white, white, white);
    } else {
      ops()->setColor(white);
      vdrawFrameRects(&r, 1);
      // What the frame leaves inside, filled: the whole rectangle.
      vrect inside = R(r.x + c.width, r.y + c.width, r.width - 2 * c.width, r.height - 2 * c.width);
      path()->rectFill(&inside, 1);
    }
    vcolorRelease(white);
    EXPECT_EQ(rows(im, 1), filled);
  }
}

TEST_F(PaintingTest, EdgesSharedBySubpathsPaintEachPixelOnce) {
  // A jittered grid of 6 x 6 cells, each cut into two triangles along a
  // diagonal, on a 100 x 100 image; the grid's outline is a square of 84.
  constexpr int kCells = 6, kStep = 14;
  double grid[kCells + 1][kCells + 1][2];
  unsigned seed = 26;
  auto jitter = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return double(int(seed >> 16 & 0x7FFF) % 1001 - 500) / 100;  // -5 .. 5, in hundredths
  };
  for (int j = 0; j <= kCells; ++j)
    for (int i = 0; i <= kCells; ++i) {
      bool edge = i == 0 || j == 0 || i == kCells || j == kCells;
      grid[j][i][0] = 8 + i * kStep + (edge ? 0 : jitter());
      grid[j][i][1] = 8 + j * kStep + (edge ? 0 : jitter());
    }
  auto triangle = [&](int i, int j, bool upper) {
    const double *a = grid[j][i], *b = grid[j][i + 1], *c = grid[j + 1][i + 1], *d = grid[j + 1][i];
    if (upper) polygon({{a[0], a[1]}, {c[0], c[1]}, {d[0], d[1]}});
    else polygon({{a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}});
  };
  struct Road {
    const char *what;
    int mode, rule;
    bool onePath;  // all triangles subpaths of one path, else one fill each
  };
  const Road roads[] = {
      {"copy, one path: through a mask", vdrawMODE_COPY, vdrawFILL_WINDING, true},
      {"copy, one path, even-odd: through a mask", vdrawMODE_COPY, vdrawFILL_EVEN_ODD, true},
      {"exclusive or, one path: polygon by polygon", vdrawMODE_XOR, vdrawFILL_WINDING, true},
      {"exclusive or, one path, even-odd", vdrawMODE_XOR, vdrawFILL_EVEN_ODD, true},
      {"exclusive or, a fill per triangle", vdrawMODE_XOR, vdrawFILL_WINDING, false},
      {"copy, a fill per triangle", vdrawMODE_COPY, vdrawFILL_EVEN_ODD, false},
  };
  std::vector<std::string> square;
  for (int y = 0; y < 100; ++y) {
    bool inside = y >= 100 - 8 - kCells * kStep && y < 100 - 8;
    square.push_back(inside ? std::string(8, '.') + std::string(kCells * kStep, '#') + std::string(8, '.')
                            : std::string(100, '.'));
  }
  for (const Road &road : roads) {
    SCOPED_TRACE(road.what);
    vimage *im = image(100, 100, 8, {0x000000, 0xFFFFFF});
    drawInto(im);
    setColour(255, 255, 255);
    ops()->setTransferMode(road.mode);
    path()->newPath();
    for (int j = 0; j < kCells; ++j)
      for (int i = 0; i < kCells; ++i)
        for (bool upper : {false, true}) {
          triangle(i, j, upper);
          if (!road.onePath) path()->fill(road.rule);
        }
    if (road.onePath) path()->fill(road.rule);
    EXPECT_EQ(rows(im, 1), square);
  }
}

TEST_F(PaintingTest, GoldenClipToACircleThenRectangleFills) {
  // An 8-bit palette image: the clip a circle, then a checkerboard of 100
  // rectangles over the whole image; nothing outside the circle changes.
  vimage *im = image(60, 60, 8, {0xFFFFFF, 0xC03020, 0x2060C0});
  drawInto(im);
  circle(30, 30, 24);
  path()->clip(vdrawFILL_WINDING);
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) {
      if ((i + j) % 2) setColour(0xC0, 0x30, 0x20);
      else setColour(0x20, 0x60, 0xC0);
      fillRect(6 * i, 6 * j, 6, 6);
    }
  EXPECT_EQ(value(im, 1, 1), 0u) << "the corner lies outside the circle";
  EXPECT_EQ(value(im, 58, 58), 0u);
  EXPECT_NE(value(im, 30, 30), 0u);
  EXPECT_EQ(value(im, 30, 7), 1u) << "a row inside the top of the circle";
  EXPECT_EQ(value(im, 30, 5), 0u) << "the row above it is outside";
  expectGoldenImage("engine_clip_circle", im);
}

TEST_F(PaintingTest, GoldenEffectiveClipWithADeviceClip) {
  // The device clip a triangle, the clip a circle over its right edge:
  // fills reach only where both let them, also after the clip is reset to
  // the device clip alone.
  vimage *im = image(64, 48, 32);
  drawInto(im, vdrawTargetDEVICE_CLIP);  // the target takes the device clip
  path()->newPath();
  polygon({{2, 2}, {40, 2}, {2, 46}});
  path()->deviceClip(vdrawFILL_WINDING);
  circle(28, 20, 16);
  path()->clip(vdrawFILL_WINDING);
  setColour(0xF0, 0xD0, 0x40);
  fillRect(0, 0, 64, 48);
  EXPECT_EQ(value(im, 16, 47 - 20), 0xF0D040u) << "inside both";
  EXPECT_EQ(value(im, 40, 47 - 20), 0u) << "inside the circle, beyond the triangle";
  EXPECT_EQ(value(im, 4, 47 - 4), 0u) << "inside the triangle, beyond the circle";
  ops()->initClip();
  setColour(0x40, 0x80, 0xF0);
  fillRect(0, 0, 64, 8);  // a band along the bottom: only the triangle's part
  EXPECT_EQ(value(im, 4, 47 - 4), 0x4080F0u);
  EXPECT_EQ(value(im, 50, 47 - 4), 0u);
  expectGoldenImage("engine_device_clip", im);
}

TEST_F(PaintingTest, GoldenStrokesWithEachCapJoinAndDash) {
  // Rows: butt, round and projecting caps; columns: miter, round and bevel
  // joins; wide solid zigzags above, the same dashed below, and a thin
  // dashed zigzag on top of each.
  vimage *im = canvas(168, 160, 24, 0x18, 0x18, 0x28);
  const int caps[3] = {vdrawCAP_BUTT, vdrawCAP_ROUND, vdrawCAP_PROJECTING};
  const int joins[3] = {vdrawJOIN_MITER, vdrawJOIN_ROUND, vdrawJOIN_BEVEL};
  const float dashes[2] = {9, 6}, wide[2] = {14, 14};  // wide: room for the caps in the gaps
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      for (int dashed = 0; dashed < 2; ++dashed) {
        double x = 12 + 54 * col, y = 160 - 16 - 25 * (row + 3 * dashed);
        ops()->setLineCap(caps[row]);
        ops()->setLineJoin(joins[col]);
        ops()->setLineWidth(8);
        ops()->setDash(dashed ? 2 : 0, dashed ? wide : nullptr, 0);
        auto zigzag = [x, y] {
          path()->newPath();
          moveTo(x, y - 8);
          lineTo(x + 12, y + 6);
          lineTo(x + 24, y - 8);
          lineTo(x + 36, y + 4);
          path()->stroke();
        };
        setColour(0xE0, 0xE0, 0xD0);
        zigzag();
        ops()->setLineWidth(1);
        ops()->setDash(2, dashes, 3);
        setColour(0xE0, 0x40, 0x30);
        zigzag();
      }
  expectGoldenImage("engine_strokes", im);
}

TEST_F(PaintingTest, GoldenImagesPlainScaledAndTurned) {
  // A 10 x 8 palette image, a checkerboard with a black corner, drawn
  // plain, scaled by 2 and 3, and turned by 30 and 90 degrees into a
  // 32-bit image and a 1-bit one.
  vimage *source = image(10, 8, 8, {0xFFFFFF, 0x000000, 0xD02020, 0x80C0F0});
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &source->pixmap);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x)
      raster.ops.setAt(&raster, x, y, x < 3 && y < 3 ? 1u : (x + y) % 2 ? 2u : 3u);
  vpixmapCloseRaster(&raster);

  vimage *colour = canvas(120, 64, 32, 0xF0, 0xF0, 0xF0);
  const struct {
    double x, y, s, degrees;
  } placements[] = {{4, 4, 1, 0}, {20, 4, 2, 0}, {46, 20, 3, 0}, {90, 6, 2, 30}, {24, 40, 1.5, 90}};
  for (const auto &p : placements) {
    vmatrix m = placing(p.x, p.y, p.s, p.degrees);
    path()->image(source, &m);
  }
  EXPECT_EQ(value(colour, 4, 63 - 4), 0u) << "the plain image's bottom-left pixel, black";
  EXPECT_EQ(value(colour, 14, 63 - 4), 0xF0F0F0u) << "one column beyond its right edge";
  EXPECT_EQ(value(colour, 4, 63 - 12), 0xF0F0F0u) << "one row above its top";
  expectGoldenImage("engine_images", colour);

  // On 1 bit the red goes to black and the light blue to white.
  vimage *mono = image(64, 40, 1);
  drawInto(mono);
  setColour(0xFF, 0xFF, 0xFF);
  fillRect(0, 0, 64, 40);
  const struct {
    double x, y, s, degrees;
  } small[] = {{2, 4, 1, 0}, {16, 2, 2, 0}, {42, 6, 1.5, 30}, {62, 22, 1, 90}};
  for (const auto &p : small) {
    vmatrix m = placing(p.x, p.y, p.s, p.degrees);
    path()->image(source, &m);
  }
  expectGoldenImage("engine_images_1bit", mono);
}

TEST_F(PaintingTest, TextPlacedByTheMetricsMeetsTheDrawnGlyphs) {
  // Word by word at the current point, each word starting where the
  // engine's advance of the one before ended: the same pixels as the
  // platform drawing the whole line at once in the font's platform font.
  vimage *im = image(120, 20, 32);
  drawInto(im);
  ops()->setFont(vfontFind(vscribeLiteral("family:System")));
  setColour(255, 255, 255);
  moveTo(3, 6);
  for (const char *word : {"Hello,", " wide", " world!"}) path()->show(word, int(std::strlen(word)));
  // The baseline at user y 6 is device row boundary 20 - 6.
  const char line[] = "Hello, wide world!";
  EXPECT_EQ(values(im), platformText(120, 20, attributes().font, 3, 14, line));
  vfixed dx, dy;
  vfontMetrics.stringAdvance(attributes().font, line, std::strlen(line), &dx, &dy);
  const vdrawPath *p = vdrawCurrentState->path;
  EXPECT_EQ(p->x, vfixedFromInt(3) + dx);
  EXPECT_EQ(p->y, vfixedFromInt(14));
}

TEST_F(PaintingTest, GoldenTextInTheSystemFamily) {
  // An 8-bit image: lines shown at the current point, one of them in
  // pieces, and one whose spaces widthShow widens.
  vimage *im = image(150, 56, 8, {0xFFFFF0, 0x202020, 0x2040A0});
  drawInto(im);
  ops()->setFont(vfontFind(vscribeLiteral("family:System")));
  setColour(0x20, 0x20, 0x20);
  moveTo(4, 42);
  path()->show("The quick brown fox", 19);
  moveTo(4, 26);
  for (const char *piece : {"jumps ", "over ", "the"}) path()->show(piece, int(std::strlen(piece)));
  setColour(0x20, 0x40, 0xA0);
  moveTo(4, 10);
  path()->widthShow(3, 0, ' ', 0, 0, "lazy dog.", 9);
  expectGoldenImage("engine_text_system", im);
}

TEST_F(PaintingTest, GoldenTextWithAnInstalledFontDependsOnTheFontFiles) {
  vimage *im = canvas(160, 40, 24, 0xFF, 0xFF, 0xFF);
  setColour(0x10, 0x30, 0x60);
  ops()->setFont(vfontFind(vscribeLiteral("family:DejaVu Sans-face:medium-size:16")));
  moveTo(4, 22);
  path()->show("Sphinx of black", 15);
  ops()->setFont(vfontFind(vscribeLiteral("family:Times New Roman-face:italic-size:16")));
  moveTo(4, 5);
  path()->show("quartz, judge my vow", 20);
  expectGoldenImage("engine_text_with_installed_fonts", im);
}

}  // namespace
}  // namespace drivertest
