// mksysfont: writes the glyph tables of the built-in raster family "System"
// (platform/gdi/system_font.inc) from a TrueType file, rendered once with
// FreeType's monochrome hinting at the family's three cell heights. The
// tables are kept in the repository; run tools/mksysfont.sh to make them
// again.
//
// Every glyph becomes a cell as high as the font and as wide as its
// advance (widened when its ink reaches outside), ink placed on the
// baseline and clipped to the cell's rows.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/charset_int.h"

namespace {

// Cell height, em height and ascent of each size, in pixels.
struct SizeSpec {
  int height, em, ascent;
};
constexpr SizeSpec kSizes[] = {{13, 11, 10}, {16, 13, 13}, {20, 16, 16}};
constexpr int kFirst = 0x20, kCount = 224;

struct Cell {
  int width = 0;
  std::vector<uint8_t> rows;  // height rows of (width + 7) / 8 bytes
};

bool renderSize(FT_Face face, const SizeSpec &size, std::vector<Cell> &cells) {
  if (FT_Set_Pixel_Sizes(face, 0, size.em)) return false;
  for (int i = 0; i < kCount; ++i) {
    uint32_t code = platform::gdi::unicodeOfByte(static_cast<uint8_t>(kFirst + i));
    FT_UInt index = code == 0x7F ? 0 : FT_Get_Char_Index(face, code);
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO))
      return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap &bitmap = slot->bitmap;
    int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    int shift = std::max(0, -slot->bitmap_left);
    int left = slot->bitmap_left + shift;
    Cell &cell = cells[i];
    cell.width = std::max(advance, left + static_cast<int>(bitmap.width));
    int stride = (cell.width + 7) / 8;
    cell.rows.assign(size_t(stride) * size.height, 0);
    for (unsigned j = 0; j < bitmap.rows; ++j) {
      int row = size.ascent - slot->bitmap_top + static_cast<int>(j);
      if (row < 0 || row >= size.height) continue;
      const uint8_t *from = bitmap.buffer + ptrdiff_t(j) * bitmap.pitch;
      for (unsigned x = 0; x < bitmap.width; ++x) {
        if (!((from[x >> 3] >> (7 - (x & 7))) & 1)) continue;
        int column = left + static_cast<int>(x);
        cell.rows[size_t(row) * stride + (column >> 3)] |= static_cast<uint8_t>(0x80 >> (column & 7));
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mksysfont FONT.ttf OUTPUT.inc\n");
    return 2;
  }
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
    std::fprintf(stderr, "mksysfont: cannot open %s\n", argv[1]);
    return 1;
  }
  FT_Int major, minor, patch;
  FT_Library_Version(library, &major, &minor, &patch);
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line,
                "// The built-in raster family \"System\": cells of the characters 0x20-0xFF at\n"
                "// three heights. Made by tools/mksysfont.sh from %s %s (FreeType %d.%d.%d,\n"
                "// monochrome hinting); do not edit. Included by platform/gdi/system_font.cpp.\n\n",
                face->family_name, face->style_name, major, minor, patch);
  out += line;
  std::string sizes = "const RasterSize kRasterSizes[] = {\n";
  for (size_t s = 0; s < sizeof kSizes / sizeof kSizes[0]; ++s) {
    const SizeSpec &size = kSizes[s];
    std::vector<Cell> cells(kCount);
    if (!renderSize(face, size, cells)) {
      std::fprintf(stderr, "mksysfont: cannot render at %d pixels\n", size.em);
      return 1;
    }
    std::snprintf(line, sizeof line, "const uint8_t kRasterBits%d[] = {", size.height);
    out += line;
    std::string widths, offsets;
    size_t offset = 0;
    int column = 0;
    for (int i = 0; i < kCount; ++i) {
      widths += std::to_string(cells[i].width) + (i + 1 < kCount ? ", " : "");
      offsets += std::to_string(offset) + (i + 1 < kCount ? ", " : "");
      for (uint8_t byte : cells[i].rows) {
        if (column++ % 16 == 0) out += "\n   ";
        std::snprintf(line, sizeof line, " 0x%02X,", byte);
        out += line;
      }
      offset += cells[i].rows.size();
    }
    out += "\n};\n\n";
    std::snprintf(line, sizeof line, "    {%d, %d, %d, kRasterBits%d,\n     {", size.height, size.em, size.ascent,
                  size.height);
    sizes += line + widths + "},\n     {" + offsets + "}},\n";
  }
  out += sizes + "};\n";
  FILE *file = std::fopen(argv[2], "w");
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "mksysfont: cannot write %s\n", argv[2]);
    return 1;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
