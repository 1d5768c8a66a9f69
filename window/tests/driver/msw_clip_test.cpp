// Clipping in the native driver: clip rectangles from the engine, and a
// clip mask that every primitive paints through, with its golden picture.
#include <functional>

#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

using Rows = std::vector<std::string>;
constexpr uint32_t kInk = 0xFFFFFF;

TEST_F(DriverTest, ClipRectanglesLimitThePainting) {
  vimage *im = image(8, 6, 32);
  drawInto(im);
  const vrect clip[2] = {R(1, 3, 3, 2), R(3, 0, 4, 2)};  // user space, y up
  path()->rectClip(clip, 2);
  setColour(255, 255, 255);
  fillRect(0, 0, 8, 6);
  EXPECT_EQ(rows(im, kInk), (Rows{"........", ".###....", ".###....", "........", "...####.", "...####."}));
}

TEST_F(DriverTest, EveryPrimitivePaintsThroughTheClipMask) {
  vimage *white = image(10, 10, 32);
  vpixmapFill(&white->pixmap, kInk);
  vimage *full = bits({"##########", "##########", "##########", "##########", "##########", "##########",
                       "##########", "##########", "##########", "##########"});
  vimage *mask = bits({"##....", ".##...", "..##..", "...##.", "....##", "#....#"});
  const Rows through = {"..........", "..........", "..........", "..##......", "...##.....",
                        "....##....", ".....##...", "......##..", "..#....#..", ".........."};
  struct Case {
    const char *what;
    std::function<void()> paint;  // over the whole image
  };
  const Case cases[] = {
      {"rectangles", [] { fillRect(0, 0, 10, 10); }},
      {"polygon", [] { fillPolygon({P(-1, -1), P(11, -1), P(11, 11), P(-1, 11)}); }},
      {"wide polyline",
       [] {
         ops()->setLineWidth(12);
         strokePolyline({P(5, -2), P(5, 12)});
       }},
      {"chord",
       [] {
         vrect r = R(-10, -10, 30, 30);
         _vdrawSyncState(vdrawSYNC_FILL);
         driver()->fillChordsDevice(_vdrawEngine.driverData, &r, 1, 0, vfixedFromInt(360));
       }},
      // Figures reaching far beyond the device: what they cover of it is
      // painted all the same.
      {"polygon spanning more than 32767 pixels",
       [] { fillPolygon({P(-30000, -30000), P(30000, -30000), P(30000, 30000), P(-30000, 30000)}); }},
      {"chords, one far beyond the device",
       [] {
         const vrect r[2] = {R(INT16_MIN, INT16_MIN, 10, 10), R(-10, -10, 30, 30)};
         _vdrawSyncState(vdrawSYNC_FILL);
         driver()->fillChordsDevice(_vdrawEngine.driverData, r, 2, 0, vfixedFromInt(360));
       }},
      {"wide polyline whose miters could reach far",
       [] {
         ops()->setLineWidth(12);
         ops()->setMiterLimit(1e6);
         strokePolyline({P(5, -2), P(5, 12)});
       }},
      {"image", [=] { drawImage(white, imageMatrix(white, 0, 0)); }},
      {"scaled image", [=] { drawImage(white, imageMatrix(white, 0, 0, 2, 2)); }},
      {"turned image", [=] { drawImage(white, imageMatrix(white, -9.2, 5, 2, 2, 45)); }},
      {"mask", [=] { drawMask(full, imageMatrix(full, 0, 0)); }},
      {"turned mask", [=] { drawMask(full, imageMatrix(full, 5, -9.2, 2, 2, -45)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vimage *im = image(10, 10, 32);
    drawInto(im);
    driver()->setClipMask(_vdrawEngine.driverData, mask, 2, 3);
    setColour(255, 255, 255);
    c.paint();
    EXPECT_EQ(rows(im, kInk), through);
    // Exclusive-or twice through the mask gives the destination back.
    ops()->setTransferMode(vdrawMODE_XOR);
    c.paint();
    c.paint();
    EXPECT_EQ(rows(im, kInk), through);
  }
}

TEST_F(DriverTest, MasksOfEveryLayoutAreReadAndWrittenAlike) {
  // A 13 x 7 mask drawn as a target, then used as the clip mask and drawn
  // as a mask placed 3 columns left, so that its visible part starts inside
  // a byte: every row padding and row order gives the pixels the default
  // layout gives.
  struct Layout {
    const char *what;
    int pad;
    bool bottomUp;
  };
  const Layout layouts[] = {{"default", 0, false}, {"16-bit rows, bottom-up", 16, true},
                            {"32-bit rows", 32, false}, {"byte rows, bottom-up", 8, true}};
  std::vector<Rows> first;
  for (const Layout &layout : layouts) {
    SCOPED_TRACE(layout.what);
    vimage *mask = bits({"#############", "#...........#", "#.#########.#", "#.#.......#.#", "#.#########.#",
                         "#...........#", "#############"});
    if (layout.pad) vpixmapSetRowPad(&mask->pixmap, layout.pad);
    vpixmapSetRowOrder(&mask->pixmap, layout.bottomUp);
    drawInto(mask, vdrawTargetMASK);
    fillPolygon({P(0, 0), P(9, 7), P(0, 7)});
    Rows drawn = rows(mask, 1);
    vimage *clipped = image(16, 9, 32);
    drawInto(clipped);
    driver()->setClipMask(_vdrawEngine.driverData, mask, 1, 1);
    setColour(255, 255, 255);
    fillRect(0, 0, 16, 9);
    vimage *placed = image(16, 9, 32);
    drawInto(placed);
    setColour(255, 255, 255);
    drawMask(mask, imageMatrix(mask, -3, 1));
    std::vector<Rows> got = {drawn, rows(clipped, kInk), rows(placed, kInk)};
    if (first.empty()) first = got;
    else EXPECT_EQ(got, first);
  }
  EXPECT_EQ(first[0][3], "####......#.#") << "the triangle over the frame";
  EXPECT_EQ(first[1][4], ".####......#.#..") << "the clip one column right, one row down";
  EXPECT_EQ(first[2][4], "#......#.#......") << "the mask three columns left";
}

TEST_F(DriverTest, GoldenClipMask) {
  // The mask: a disc with a hole, drawn into a 1-bit image as a mask target.
  vimage *mask = image(64, 64, 1);
  drawInto(mask, vdrawTargetMASK);
  vrect disc = R(2, 2, 60, 60);
  _vdrawSyncState(vdrawSYNC_FILL);
  driver()->fillChordsDevice(_vdrawEngine.driverData, &disc, 1, 0, vfixedFromInt(360));
  ops()->setTransferMode(vdrawMODE_CLEAR);
  fillRect(26, 26, 12, 12);
  ops()->setTransferMode(vdrawMODE_COPY);

  vimage *gradient = image(16, 16, 32);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &gradient->pixmap);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) raster.ops.setAt(&raster, x, y, uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x80);
  vpixmapCloseRaster(&raster);

  vimage *im = canvas(64, 64, 32, 0x20, 0x20, 0x20);
  driver()->setClipMask(_vdrawEngine.driverData, mask, 0, 0);
  setColour(0xE0, 0xE0, 0xE0);
  for (int x = 0; x < 64; x += 8) fillRect(x, 0, 4, 64);
  drawImage(gradient, imageMatrix(gradient, 30, 4, 2, 2, 20));
  setColour(0xD0, 0x30, 0x30);
  ops()->setLineWidth(7);
  ops()->setLineCap(vdrawCAP_ROUND);
  strokePolyline({P(0, 60), P(60, 10)});
  setColour(0x30, 0x40, 0xD0);
  setFont("family:System-size:13");
  showText("Clip", textMatrix(13, 4, 40));
  expectGoldenImage("driver_clip_mask", im);
  expectGoldenPicture("driver_mask_target", picture(mask));
}

}  // namespace
}  // namespace drivertest
