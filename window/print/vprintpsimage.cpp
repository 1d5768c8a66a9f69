// PostScript image data: the rows of an image in hexadecimal, from image
// row 0 (y = 0 of image space, the first data row the image matrix maps)
// upward whatever the memory order, and the rectangles of a mask's runs.
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "window/color/vcolorpalette.h"
#include "window/print/vprint_int.h"
#include "window/raster/vimage.h"
#include "window/raster/vpixmap.h"

namespace vprintps {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Digits on one line of image data: whole pixels in grey and colour.
constexpr size_t kHexLine = 252;

using RasterGuard = vguard<vpixmapRaster, vpixmapCloseRaster>;

bool hasPalette(const vimage *image) { return image->palette && !(image->imageFlags & vimageNO_PALETTE); }

void hexByte(char *out, unsigned byte) {
  out[0] = kHex[(byte >> 4) & 0xF];
  out[1] = kHex[byte & 0xF];
}

// The digits of one colour: its grey level's high byte (2 digits) or the
// high bytes of red, green and blue (6 digits).
void colourDigits(char *out, uint16_t r, uint16_t g, uint16_t b, bool colour) {
  if (colour) {
    hexByte(out, r >> 8);
    hexByte(out + 2, g >> 8);
    hexByte(out + 4, b >> 8);
    return;
  }
  uint32_t grey = (19595u * r + 38469u * g + 7471u * b) >> 16;
  hexByte(out, grey >> 8);
}

// The digits of every value below `count` (palette entries, or the two
// values a palette-less image of 2 to 8 bits gives colour), looked up once.
struct DigitTable {
  char *digits = nullptr;  // `width` characters per value
  uint32_t count = 0;
  ~DigitTable() { vmemFree(digits); }
};

void buildTable(DigitTable &table, const vimage *image, size_t width, bool colour) {
  if (hasPalette(image)) {
    const vcolorPalette *palette = image->palette;
    table.count = palette->count;
    table.digits = static_cast<char *>(vmemAlloc(table.count * width + 1));
    for (uint32_t i = 0; i < table.count; ++i) {
      uint16_t r, g, b;
      vcolorGetRGB(&palette->colors[i], &r, &g, &b);
      colourDigits(table.digits + i * width, r, g, b, colour);
    }
    return;
  }
  if (image->pixmap.depth > 8) return;
  table.count = 2;
  table.digits = static_cast<char *>(vmemAlloc(2 * width + 1));
  std::memset(table.digits, '0', width);
  std::memset(table.digits + width, 'F', width);
}

}  // namespace

void writeImage(Writer &w, vimage *image, const vmatrix *matrix, const char *op, bool colour, bool mask) {
  if (!w.job()) return;
  vpixmap *pixmap = &image->pixmap;
  // Pixels of one bit without colours are the samples themselves, 1 white;
  // they stay grey (one sample per pixel) whichever table writes them.
  const bool raw = mask || (pixmap->depth == 1 && !hasPalette(image));
  if (raw && colour) {
    colour = false;
    op = std::strcmp(op, "cii") == 0 ? "ii" : "i";
  }
  const int width = pixmap->width, height = pixmap->height;
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, pixmap);  // rows padded below a byte raise here, before any text
  RasterGuard open(&raster);
  if (raw && (vpixmapGetRowPad(pixmap) < 8))
    _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, "unable to pad less than one byte", vexEND);

  const size_t perPixel = colour ? 6 : 2;
  const size_t rowBytes = raw ? (static_cast<size_t>(width) + 7) / 8 : 0;
  const size_t rowDigits = raw ? rowBytes * 2 : static_cast<size_t>(width) * perPixel;
  // A row longer than a line goes on over more lines of kHexLine digits
  // (the reader skips the line ends); the count announced is exact.
  const size_t linesPerRow = rowDigits > kHexLine ? (rowDigits + kHexLine - 1) / kHexLine : 1;

  w.text("\n%%BeginData: ").integer(static_cast<int64_t>(height) * static_cast<int64_t>(linesPerRow) + 1);
  w.text("Hex Lines\n");
  w.integer(width).integer(height);
  if (mask)
    w.text("true ");
  else
    w.text(raw ? "1 " : "8 ");
  if (matrix) w.matrix(matrix);
  w.op(op);

  vmemGuard<char> line(static_cast<char *>(vmemAlloc(rowDigits + linesPerRow)));
  DigitTable table;
  if (!raw) buildTable(table, image, perPixel, colour);
  const bool direct = !raw && !hasPalette(image) && pixmap->depth > 8;

  for (int y = 0; y < height; ++y) {
    char *out = line.get();
    if (raw) {
      const uint8_t *bytes = raster.row0 + raster.stride * y;
      for (size_t i = 0; i < rowBytes; ++i, out += 2) hexByte(out, bytes[i]);
    } else {
      raster.ops.seek(&raster, 0, y);
      for (int x = 0; x < width; ++x, out += perPixel) {
        uint32_t value = raster.ops.getNext(&raster);
        if (direct) {
          uint16_t r, g, b;
          vimagePixelToRGB(value, &r, &g, &b);
          colourDigits(out, r, g, b, colour);
        } else if (value < table.count) {
          std::memcpy(out, table.digits + value * perPixel, perPixel);
        } else {
          std::memset(out, '0', perPixel);  // a value without a colour
        }
      }
    }
    // The line ends, from the last piece back so the digits move once.
    char *row = line.get();
    for (size_t piece = linesPerRow; piece-- > 0;) {
      const size_t begin = piece * kHexLine;
      const size_t end = piece + 1 == linesPerRow ? rowDigits : begin + kHexLine;
      row[end + piece] = '\n';
      if (piece) std::memmove(row + begin + piece, row + begin, end - begin);
    }
    w.text(row, rowDigits + linesPerRow);
  }
  w.text("%%EndData\n");
}

void writeMaskRects(Writer &w, vimage *image) {
  if (!w.job()) return;
  vpixmap *pixmap = &image->pixmap;
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, pixmap);
  RasterGuard open(&raster);
  const int width = pixmap->width, height = pixmap->height;
  int batch = 0;
  for (int y = 0; y < height; ++y) {
    raster.ops.seek(&raster, 0, y);
    int start = -1;
    for (int x = 0; x <= width; ++x) {
      bool set = x < width && (raster.ops.getNext(&raster) & 1);
      if (set && start < 0) start = x;
      if (set || start < 0) continue;
      w.integer(start).integer(y).integer(x - start).integer(1);
      start = -1;
      if (++batch == kRectBatch) {
        w.integer(batch).op("rp");
        batch = 0;
      }
    }
  }
  if (batch) w.integer(batch).op("rp");
}

}  // namespace vprintps
