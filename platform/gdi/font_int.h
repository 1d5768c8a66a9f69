// Fonts: the families, fonts made concrete for drawing, and their glyphs.
// Internal to platform/gdi/ and platform/windows/.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::gdi {

// A glyph as a monochrome bitmap placed against the pen position on the
// baseline: its ink's top-left pixel lies `left` pixels right of the pen
// and `top` rows above the baseline.
struct Glyph {
  int advance = 0;
  int left = 0, top = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> bits;  // height rows of (width + 7) / 8 bytes, leftmost pixel in the top bit
  bool ready = false;
};

// One size of the built-in raster family (the tables are generated, see
// tools/mksysfont.sh): cells of the characters 0x20-0xFF.
struct RasterSize {
  int height, em, ascent;
  const uint8_t *bits;           // each cell: height rows of (width + 7) / 8 bytes
  uint8_t widths[224];
  uint32_t offsets[224];         // into `bits`
};
const RasterSize *rasterSizes(size_t *count);

struct FaceSource;  // where a font's glyphs come from

// A font made concrete: what a LOGFONT resolves to. Made once per distinct
// request and kept for the life of the process.
struct FontInstance {
  TEXTMETRICA metrics{};
  char face[LF_FACESIZE] = {};  // the family drawn
  bool trueType = false;
  // Rows from the top of the cell.
  int underlineTop = 0, underlineHeight = 1, strikeTop = 0, strikeHeight = 1;
  int advances[256] = {};
  std::unique_ptr<FaceSource> source;
  mutable Glyph glyphs[256];

  FontInstance();
  ~FontInstance();
  // The byte a character is drawn and measured as: the default character
  // for those below the first.
  static uint8_t drawn(uint8_t byte) { return byte < 0x20 ? 0x7F : byte; }
  int advance(uint8_t byte) const { return advances[drawn(byte)]; }
  // Rendered on first use.
  const Glyph &glyph(uint8_t byte) const;
  // A TrueType glyph rasterised turned counter-clockwise by the angle whose
  // cosine and sine are given, its pen position (dx, dy) pixels (y down,
  // each below 1) right of and below the pixel corner its `left` and `top`
  // count from; nothing for a raster font. Not kept.
  Glyph turnedGlyph(uint8_t byte, double cosine, double sine, double dx, double dy) const;
};

// The font a LOGFONT asks for.
const FontInstance &fontRealise(const LOGFONTA &log);
// The LOGFONT of a stock font (OEM_FIXED_FONT .. DEFAULT_GUI_FONT).
LOGFONTA stockFontLog(int object);

// What the enumeration calls hand their callback: the metrics of the font
// the LOGFONT makes, but for a proportional TrueType face's widest
// character, which is the face's own widest advance (describing a face
// loads none of its glyphs).
struct FontDescription {
  ENUMLOGFONTA log;
  NEWTEXTMETRICA metrics;
  DWORD type;
};
// One description per family (null), or every face or size of one family.
std::vector<FontDescription> fontDescriptions(const char *family);

// Where the font files are looked for: directories separated by colons,
// null for the usual ones. Fonts made before keep their glyphs.
void fontsSetDirectories(const char *directories);
void fontsReset();

}  // namespace platform::gdi
