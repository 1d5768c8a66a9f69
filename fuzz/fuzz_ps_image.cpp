// The PostScript image writer on random pixmaps: every depth, row padding,
// byte and row order, palettes of any size (values beyond them included)
// or none, grey and colour output, images and masks.
//
// Checks:
// - "%%BeginData: " with the height plus 1, then the operator line and one
//   line per row: height + 1 lines of data in all;
// - each row has exactly 2 (grey) or 6 (colour) upper-case hexadecimal
//   digits per pixel, or 2 per byte of (width + 7) / 8 for one-bit pixels
//   without colours and masks;
// - "%%EndData" last; rows padded below a byte raise Module/Unimplemented
//   and write nothing.
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/print_fuzz.h"
#include "runtime/vex.h"
#include "window/color/vcolorpalette.h"
#include "window/raster/vimage.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool hexLine(const std::string &line, size_t digits) {
  if (line.size() != digits) return false;
  for (char c : line)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteReader in{data, size};
  const int depths[] = {1, 2, 4, 8, 16, 24, 32};
  const int pads[] = {1, 8, 16, 32};
  int width = 1 + in.byte() % 40, height = 1 + in.byte() % 12;
  int depth = depths[in.byte() % 7];
  uint8_t layout = in.byte();
  uint8_t kind = in.byte();
  int paletteSize = in.byte() | (in.byte() & 1) << 8;
  const bool mask = (kind & 3) == 3;
  const bool colour = kind & 4;
  if (mask) depth = 1;

  vprint *job = fuzzprint::captureJob(colour);
  vimage *image = vimageCreate(width, height, depth >= 32 ? vimageCOUNT_DEPTH_32 : 1u << depth);
  vinstanceGuard held(&image->pixmap.object.instance);
  vpixmapSetRowPad(&image->pixmap, pads[layout & 3]);
  vpixmapSetByteOrder(&image->pixmap, layout & 4);
  vpixmapSetRowOrder(&image->pixmap, layout & 8);
  if (kind & 8) {
    vimageSetNoPalette(image, 1);
  } else if (kind & 16) {
    vcolorPalette *palette = vimageGetPalette(image);
    vcolorPaletteSetCount(palette, static_cast<uint16_t>(paletteSize));
    for (uint16_t i = 0; i < palette->count; ++i)
      vcolorSetRGB(&palette->colors[i], static_cast<uint16_t>(i * 997), static_cast<uint16_t>(i * 31),
                   static_cast<uint16_t>(in.byte() * 257));
  }
  bool fillable = !(depth < 8 && (layout & 3) == 0);
  if (fillable) {
    vpixmapRaster r;
    vpixmapOpenRaster(&r, &image->pixmap);
    for (int i = 0; i < width * height; ++i)
      r.ops.setNext(&r, static_cast<uint32_t>(in.byte()) << 24 | in.byte() << 16 | in.byte() << 8 | in.byte());
    vpixmapCloseRaster(&r);
  }

  fuzzprint::written().clear();
  const vmatrix m = {1, 0, 0, 1, 0, 0};
  const char *op = mask ? "im" : colour ? "ci" : "i";
  const vexClass *raised = nullptr;
  vexWITH_HANDLING {
    vprintps::Writer w(job);
    vprintps::writeImage(w, image, (kind & 32) ? nullptr : &m, op, colour, mask);
    w.flush();
  } vexON_EXCEPTION {
    raised = vexGetCurrentException()->exClass;
    vexDISCARD();
  } vexEND_HANDLING;
  const std::string &text = fuzzprint::written();
  if (!fillable) {
    check(raised == &vexModuleUnimplementedClass && text.empty());
    return 0;
  }
  check(raised == nullptr);

  std::istringstream lines(text);
  std::string line;
  check(std::getline(lines, line) && line.empty());
  check(std::getline(lines, line) && line == "%%BeginData: " + std::to_string(height + 1) + " Hex Lines");
  check(std::getline(lines, line) && line.rfind(std::to_string(width) + " " + std::to_string(height) + " ", 0) == 0);
  const bool hasPalette = image->palette && !(image->imageFlags & vimageNO_PALETTE);
  const bool raw = mask || (depth == 1 && !hasPalette);
  size_t digits = raw ? 2 * ((static_cast<size_t>(width) + 7) / 8) : static_cast<size_t>(width) * (colour ? 6 : 2);
  for (int y = 0; y < height; ++y) check(std::getline(lines, line) && hexLine(line, digits));
  check(std::getline(lines, line) && line == "%%EndData");
  check(!std::getline(lines, line));
  return 0;
}
