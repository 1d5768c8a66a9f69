// Fonts: the families and their files, fonts made concrete with FreeType
// (monochrome, hinted) or from the built-in raster tables, synthetic bold
// and italic, and the descriptions the enumeration calls hand out.
#include "platform/gdi/font_int.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/gdi/arith_int.h"
#include "platform/gdi/charset_int.h"
#include "platform/platform_int.h"

namespace platform::gdi {

enum Style { kRegular, kBold, kItalic, kBoldItalic };
const char *const kStyleNames[4] = {"Regular", "Bold", "Italic", "Bold Italic"};

struct FaceSource {
  // TrueType: the face, this font's size on it, and the synthetic styles.
  FT_Face face = nullptr;
  FT_Size size = nullptr;
  int boldStrength = 0;  // pixels added to each stroke and advance
  bool slant = false;
  FT_UInt indexes[256] = {};
  int unitsPerEm = 0, cellUnits = 0, averageUnits = 0;
  // Raster: the size, and the synthetic styles.
  const RasterSize *raster = nullptr;
  bool rasterBold = false;
};

namespace {

struct Family {
  const char *name;
  BYTE pitchAndFamily;
  const char *package;
  const char *files[4];  // by Style; null where the family has no such face
  bool raster() const { return package == nullptr; }
};

const Family kFamilies[] = {
    {"Arial",
     VARIABLE_PITCH | FF_SWISS,
     "fonts-liberation",
     {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
      "LiberationSans-BoldItalic.ttf"}},
    {"Courier New",
     FIXED_PITCH | FF_MODERN,
     "fonts-liberation",
     {"LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf",
      "LiberationMono-BoldItalic.ttf"}},
    {"DejaVu Sans", VARIABLE_PITCH | FF_SWISS, "fonts-dejavu-core", {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}},
    {"DejaVu Sans Mono",
     FIXED_PITCH | FF_MODERN,
     "fonts-dejavu-core",
     {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"}},
    {"DejaVu Serif", VARIABLE_PITCH | FF_ROMAN, "fonts-dejavu-core", {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"}},
    {"System", VARIABLE_PITCH | FF_SWISS, nullptr, {}},
    {"Times New Roman",
     VARIABLE_PITCH | FF_ROMAN,
     "fonts-liberation",
     {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf",
      "LiberationSerif-BoldItalic.ttf"}},
};
constexpr size_t kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];
constexpr size_t kArial = 0, kCourier = 1, kSystem = 5, kTimes = 6;

const struct {
  const char *alias;
  size_t family;
} kAliases[] = {
    {"Helvetica", kArial},        {"Helv", kArial},           {"MS Sans Serif", kArial},
    {"Liberation Sans", kArial},  {"Times", kTimes},          {"Tms Rmn", kTimes},
    {"MS Serif", kTimes},         {"Liberation Serif", kTimes}, {"Courier", kCourier},
    {"Liberation Mono", kCourier},
};

const char *const kDefaultDirectories = "/usr/share/fonts/truetype/liberation:/usr/share/fonts/truetype/dejavu";

// Heights are limited so that glyph bitmaps stay of a sane size.
constexpr int kMaxHeight = 1024;
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP;

struct Library {
  FT_Library freetype = nullptr;
  std::string directories = kDefaultDirectories;
  std::map<std::string, FT_Face> faces;  // by file name; null when missing or unreadable
  std::map<std::string, std::unique_ptr<FontInstance>> fonts;
  std::vector<std::unique_ptr<FontInstance>> retired;  // made before a change of directories
  // Hinted advances in pixels by face, em and glyph index: loading a glyph
  // to learn its advance is the costly part of making a font, and the fonts
  // of one face at one em (its synthetic styles among them) share them.
  // Faces are never closed, so their addresses stay unique.
  std::map<std::pair<FT_Face, int>, std::map<FT_UInt, int>> advances;
};

Library &library() {
  static Library *state = new Library;
  return *state;
}

std::vector<std::string> splitDirectories(const std::string &list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

void reportMissing(const std::string &file, const char *package, const char *problem) {
  std::string message = "fonts: the font file " + file + " " + problem + " (looked for in ";
  std::vector<std::string> directories = splitDirectories(library().directories);
  for (size_t i = 0; i < directories.size(); ++i)
    message += (i ? (i + 1 == directories.size() ? " and " : ", ") : "") + directories[i];
  message += std::string("; the package ") + package + " has it)\n";
  OutputDebugStringA(message.c_str());
  if (!inTestMode()) std::fputs(message.c_str(), stderr);
}

// The face of a font file, opened on first use; null (reported once) when
// the file is missing or cannot be read.
FT_Face faceOf(const char *file, const char *package) {
  Library &lib = library();
  auto found = lib.faces.find(file);
  if (found != lib.faces.end()) return found->second;
  FT_Face face = nullptr;
  std::string path;
  for (const std::string &directory : splitDirectories(lib.directories)) {
    std::string candidate = directory + "/" + file;
    if (access(candidate.c_str(), R_OK) == 0) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) {
    reportMissing(file, package, "is missing");
  } else {
    if (!lib.freetype) FT_Init_FreeType(&lib.freetype);
    if (!lib.freetype || FT_New_Face(lib.freetype, path.c_str(), 0, &face) || !FT_IS_SCALABLE(face)) {
      if (face) FT_Done_Face(face);
      face = nullptr;
      reportMissing(file, package, "cannot be read");
    }
  }
  lib.faces[file] = face;
  return face;
}

bool available(size_t family) {
  const Family &f = kFamilies[family];
  return f.raster() || faceOf(f.files[kRegular], f.package);
}

bool hasStyle(size_t family, int style) {
  const Family &f = kFamilies[family];
  return f.files[style] && faceOf(f.files[style], f.package);
}

bool sameName(const char *a, const char *b) { return equalNoCase(a, b); }

// The family a LOGFONT names (or stands for), among those whose files are
// there.
size_t familyOf(const LOGFONTA &log) {
  char name[LF_FACESIZE + 1] = {};
  std::memcpy(name, log.lfFaceName, strnlen(log.lfFaceName, LF_FACESIZE));
  size_t asked = kFamilyCount;
  for (size_t i = 0; i < kFamilyCount && asked == kFamilyCount; ++i)
    if (sameName(name, kFamilies[i].name)) asked = i;
  for (const auto &alias : kAliases)
    if (asked == kFamilyCount && sameName(name, alias.alias)) asked = alias.family;
  if (asked == kFamilyCount) {
    int pitch = log.lfPitchAndFamily & 3, kind = log.lfPitchAndFamily & 0xF0;
    asked = pitch == FIXED_PITCH || kind == FF_MODERN ? kCourier : kind == FF_ROMAN ? kTimes : kArial;
  }
  if (available(asked)) return asked;
  for (size_t i = 0; i < kFamilyCount; ++i)
    if (available(i)) return i;
  return kSystem;
}

// What a LOGFONT asks for, reduced to what changes the font.
struct Request {
  size_t family;
  bool bold, italic, underline, strikeOut;
  int height;  // cell height, or (negative) em height

  std::string key() const {
    char text[64];
    std::snprintf(text, sizeof text, "%zu/%d%d%d%d/%d", family, bold, italic, underline, strikeOut, height);
    return text;
  }
};

// What raster and TrueType fonts fill alike, once their advances are known.
void fillCommonMetrics(FontInstance &font, const Request &request) {
  TEXTMETRICA &m = font.metrics;
  m.tmWeight = request.bold ? FW_BOLD : FW_NORMAL;
  m.tmItalic = request.italic;
  m.tmUnderlined = request.underline;
  m.tmStruckOut = request.strikeOut;
  m.tmFirstChar = 0x20;
  m.tmLastChar = 0xFF;
  m.tmDefaultChar = 0x7F;
  m.tmBreakChar = 0x20;
  m.tmCharSet = ANSI_CHARSET;
  m.tmDigitizedAspectX = m.tmDigitizedAspectY = 96;
  const Family &f = kFamilies[request.family];
  bool fixed = (f.pitchAndFamily & 3) == FIXED_PITCH;
  m.tmPitchAndFamily = static_cast<BYTE>((f.pitchAndFamily & 0xF0) | (fixed ? 0 : TMPF_FIXED_PITCH) |
                                         (font.trueType ? TMPF_VECTOR | TMPF_TRUETYPE : 0));
  std::snprintf(font.face, sizeof font.face, "%s", f.name);
  m.tmMaxCharWidth = 0;
  for (int b = 0x20; b <= 0xFF; ++b) m.tmMaxCharWidth = std::max(m.tmMaxCharWidth, LONG(font.advances[b]));
  for (int b = 0; b < 0x20; ++b) font.advances[b] = font.advances[0x7F];
}

std::unique_ptr<FontInstance> makeRaster(const Request &request) {
  size_t count;
  const RasterSize *sizes = rasterSizes(&count);
  // The largest size not above what is asked, else the smallest.
  const RasterSize *size = &sizes[0];
  for (size_t i = 0; i < count; ++i) {
    int measure = request.height < 0 ? sizes[i].em : sizes[i].height;
    if (measure <= std::abs(request.height)) size = &sizes[i];
  }
  auto font = std::make_unique<FontInstance>();
  FaceSource &source = *font->source;
  source.raster = size;
  source.rasterBold = request.bold;
  source.slant = request.italic;
  TEXTMETRICA &m = font->metrics;
  m.tmHeight = size->height;
  m.tmAscent = size->ascent;
  m.tmDescent = size->height - size->ascent;
  m.tmInternalLeading = size->height - size->em;
  m.tmExternalLeading = 0;
  int extra = request.bold ? 1 : 0;
  for (int b = 0x20; b <= 0xFF; ++b) font->advances[b] = size->widths[b - 0x20] + extra;
  m.tmAveCharWidth = font->advances[uint8_t('x')];
  m.tmOverhang = request.italic ? static_cast<LONG>(floorDiv(size->ascent - 1, 4)) : 0;
  font->underlineTop = std::min(size->ascent + 1, size->height - 1);
  font->strikeTop = size->ascent - (size->em + 2) / 3;
  fillCommonMetrics(*font, request);
  return font;
}

// A TrueType font. Making one loads each character's hinted glyph to learn
// its advance; a font made only to be described (`measure` false) loads
// none but a fixed-pitch family's space, and gives the face's own widest
// advance, scaled, as its widest character.
std::unique_ptr<FontInstance> makeTrueType(const Request &request, bool measure = true) {
  const Family &f = kFamilies[request.family];
  // The real face nearest to the style asked; the rest is synthetic.
  int wanted = (request.bold ? kBold : 0) | (request.italic ? kItalic : 0);
  int style = kRegular;
  for (int candidate : {wanted, wanted & kItalic, wanted & kBold, int(kRegular)})
    if (hasStyle(request.family, candidate)) {
      style = candidate;
      break;
    }
  FT_Face face = faceOf(f.files[style], f.package);
  if (!face) return nullptr;
  auto font = std::make_unique<FontInstance>();
  font->trueType = true;
  FaceSource &source = *font->source;
  source.face = face;
  if (FT_New_Size(face, &source.size) || FT_Activate_Size(source.size)) return nullptr;
  const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const TT_HoriHeader *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  int64_t units = face->units_per_EM;
  int64_t winAscent = os2 ? os2->usWinAscent : face->ascender;
  int64_t winDescent = os2 ? os2->usWinDescent : -face->descender;
  if (winAscent + winDescent <= 0) winAscent = units;
  source.unitsPerEm = static_cast<int>(units);
  source.cellUnits = static_cast<int>(winAscent + winDescent);
  source.averageUnits = os2 ? os2->xAvgCharWidth : static_cast<int>(units / 2);
  TEXTMETRICA &m = font->metrics;
  int em;
  if (request.height > 0) {
    m.tmHeight = request.height;
    em = static_cast<int>(std::max<int64_t>(1, roundDiv(int64_t(request.height) * units, winAscent + winDescent)));
    m.tmAscent = LONG(roundDiv(int64_t(request.height) * winAscent, winAscent + winDescent));
    m.tmDescent = m.tmHeight - m.tmAscent;
  } else {
    em = -request.height;
    m.tmAscent = LONG(ceilDiv(int64_t(em) * winAscent, units));
    m.tmDescent = LONG(ceilDiv(int64_t(em) * std::max<int64_t>(winDescent, 0), units));
    m.tmHeight = m.tmAscent + m.tmDescent;
  }
  m.tmInternalLeading = std::max<LONG>(0, m.tmHeight - em);
  if (hhea) {
    int64_t gap = hhea->Ascender - hhea->Descender + hhea->Line_Gap - (winAscent + winDescent);
    m.tmExternalLeading = gap > 0 ? LONG(roundDiv(gap * em, units)) : 0;
  }
  if (FT_Set_Pixel_Sizes(face, 0, em)) return nullptr;
  source.boldStrength = request.bold && !(style & kBold) ? std::max(1, (em + 8) / 16) : 0;
  source.slant = request.italic && !(style & kItalic);
  // A fixed-pitch family's characters all take the space's advance, so
  // only the space is measured there.
  bool fixed = (f.pitchAndFamily & 3) == FIXED_PITCH;
  std::map<FT_UInt, int> &known = library().advances[{face, em}];
  for (int b = 0x20; b <= 0xFF; ++b) {
    source.indexes[b] = b == 0x7F ? 0 : FT_Get_Char_Index(face, unicodeOfByte(uint8_t(b)));
    if ((fixed || !measure) && b > 0x20) continue;
    auto found = known.find(source.indexes[b]);
    if (found == known.end()) {
      int advance = 0;
      if (!FT_Load_Glyph(face, source.indexes[b], kLoadFlags))
        advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
      found = known.emplace(source.indexes[b], advance).first;
    }
    font->advances[b] = found->second + source.boldStrength;
  }
  if (fixed) std::fill(font->advances + 0x20, font->advances + 0x100, font->advances[0x20]);
  m.tmAveCharWidth =
      fixed ? font->advances[0x20] : LONG(roundDiv(int64_t(source.averageUnits) * em, units)) + source.boldStrength;
  m.tmOverhang = 0;
  // Underline and strike-out, from the face's own positions.
  auto pixels = [&](int64_t v) { return static_cast<int>(std::lround(double(v) * em / double(units))); };
  font->underlineHeight = std::max(1, pixels(face->underline_thickness));
  font->underlineTop = m.tmAscent - pixels(face->underline_position) - font->underlineHeight / 2;
  font->strikeHeight = std::max(1, os2 ? pixels(os2->yStrikeoutSize) : font->underlineHeight);
  font->strikeTop = m.tmAscent - (os2 ? pixels(os2->yStrikeoutPosition) : em / 3);
  fillCommonMetrics(*font, request);
  if (!measure && !fixed && hhea)
    m.tmMaxCharWidth = LONG(roundDiv(int64_t(hhea->advance_Width_Max) * em, units)) + source.boldStrength;
  return font;
}

// A cell of the raster family, bold by drawing it again one pixel right,
// italic by moving each row a quarter pixel per row above the baseline.
void renderRaster(const FaceSource &source, uint8_t byte, Glyph &g) {
  const RasterSize &size = *source.raster;
  int index = byte - 0x20, width = size.widths[index], stride = (width + 7) / 8;
  const uint8_t *cell = size.bits + size.offsets[index];
  auto shift = [&](int row) { return source.slant ? static_cast<int>(floorDiv(size.ascent - 1 - row, 4)) : 0; };
  int lowest = std::min(shift(0), shift(size.height - 1)), highest = std::max(shift(0), shift(size.height - 1));
  int extra = source.rasterBold ? 1 : 0;
  g.left = lowest;
  g.top = size.ascent;
  g.width = width + extra + highest - lowest;
  g.height = size.height;
  int out = (g.width + 7) / 8;
  g.bits.assign(size_t(out) * g.height, 0);
  for (int row = 0; row < size.height; ++row) {
    uint8_t *to = g.bits.data() + size_t(row) * out;
    for (int x = 0; x < width; ++x) {
      if (!((cell[row * stride + (x >> 3)] >> (7 - (x & 7))) & 1)) continue;
      for (int k = 0; k <= extra; ++k) {
        int column = x + k + shift(row) - lowest;
        to[column >> 3] |= static_cast<uint8_t>(0x80 >> (column & 7));
      }
    }
  }
}

// A TrueType glyph: the outline, emboldened and slanted as the font asks,
// then (when `turn` is given) turned by it about the pen position and moved
// by `shift` (26.6 pixels, y up) before it is rasterised, so that turned
// text is drawn from outlines, not from turned bitmaps.
void renderTrueType(const FaceSource &source, uint8_t byte, Glyph &g, const FT_Matrix *turn = nullptr,
                    FT_Vector shift = {0, 0}) {
  FT_Face face = source.face;
  if (FT_Activate_Size(source.size) || FT_Load_Glyph(face, source.indexes[byte], kLoadFlags)) return;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (source.boldStrength) FT_Outline_EmboldenXY(&slot->outline, source.boldStrength * 64, 0);
    if (source.slant) {
      FT_Matrix shear{0x10000, 0x4000, 0, 0x10000};  // x += y / 4
      FT_Outline_Transform(&slot->outline, &shear);
    }
    if (turn) {
      FT_Outline_Transform(&slot->outline, turn);
      FT_Outline_Translate(&slot->outline, shift.x, shift.y);
    }
  } else if (turn) {
    return;  // only outlines turn
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) return;
  const FT_Bitmap &bitmap = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(bitmap.width);
  g.height = static_cast<int>(bitmap.rows);
  int stride = (g.width + 7) / 8;
  g.bits.assign(size_t(stride) * g.height, 0);
  uint8_t last = static_cast<uint8_t>(0xFF << (stride * 8 - g.width));  // no bits past the width
  ptrdiff_t pitch = bitmap.pitch < 0 ? -ptrdiff_t(bitmap.pitch) : bitmap.pitch;
  if (stride == 0 || pitch < stride) return;
  for (int row = 0; row < g.height; ++row) {
    uint8_t *to = g.bits.data() + size_t(row) * stride;
    // Rows run downwards in memory, or upwards when the pitch is negative.
    std::memcpy(to, bitmap.buffer + (bitmap.pitch < 0 ? g.height - 1 - row : row) * pitch, stride);
    to[stride - 1] &= last;
  }
}

}  // namespace

FontInstance::FontInstance() : source(std::make_unique<FaceSource>()) {}

FontInstance::~FontInstance() {
  if (source->size) FT_Done_Size(source->size);
}

// Cuts a glyph's bitmap down to its ink (nothing at all when it has none).
void trimToInk(Glyph &g) {
  int stride = (g.width + 7) / 8;
  auto bit = [&](int x, int y) { return (g.bits[size_t(y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1; };
  int left = g.width, right = -1, top = g.height, bottom = -1;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (bit(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) {
    g.left = g.top = g.width = g.height = 0;
    g.bits.clear();
    return;
  }
  Glyph cut;
  cut.width = right - left + 1;
  cut.height = bottom - top + 1;
  int out = (cut.width + 7) / 8;
  cut.bits.assign(size_t(out) * cut.height, 0);
  for (int y = 0; y < cut.height; ++y)
    for (int x = 0; x < cut.width; ++x)
      if (bit(left + x, top + y)) cut.bits[size_t(y) * out + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  g.left += left;
  g.top -= top;
  g.width = cut.width;
  g.height = cut.height;
  g.bits.swap(cut.bits);
}

const Glyph &FontInstance::glyph(uint8_t byte) const {
  byte = drawn(byte);
  Glyph &g = glyphs[byte];
  if (!g.ready) {
    g.advance = advances[byte];
    if (source->raster) renderRaster(*source, byte, g);
    else renderTrueType(*source, byte, g);
    trimToInk(g);
    g.ready = true;
  }
  return g;
}

Glyph FontInstance::turnedGlyph(uint8_t byte, double cosine, double sine, double dx, double dy) const {
  Glyph g;
  if (!trueType) return g;
  byte = drawn(byte);
  g.advance = advances[byte];
  auto fixed = [](double v) { return static_cast<FT_Fixed>(std::lround(v * 65536.0)); };
  FT_Matrix turn{fixed(cosine), fixed(-sine), fixed(sine), fixed(cosine)};
  renderTrueType(*source, byte, g, &turn, FT_Vector{std::lround(dx * 64.0), std::lround(-dy * 64.0)});
  trimToInk(g);
  g.ready = true;
  return g;
}

const FontInstance &fontRealise(const LOGFONTA &log) {
  Request request;
  request.family = familyOf(log);
  request.bold = log.lfWeight > 550;
  request.italic = log.lfItalic != 0;
  request.underline = log.lfUnderline != 0;
  request.strikeOut = log.lfStrikeOut != 0;
  int64_t height = log.lfHeight == 0 ? 16 : std::clamp<int64_t>(log.lfHeight, -kMaxHeight, kMaxHeight);
  request.height = static_cast<int>(height);
  Library &lib = library();
  std::string key = request.key();
  auto found = lib.fonts.find(key);
  if (found != lib.fonts.end()) return *found->second;
  std::unique_ptr<FontInstance> font;
  if (!kFamilies[request.family].raster()) font = makeTrueType(request);
  if (!font) {  // the raster family, or a face FreeType would not size
    request.family = kSystem;
    font = makeRaster(request);
  }
  return *(lib.fonts[key] = std::move(font));
}

LOGFONTA stockFontLog(int object) {
  LOGFONTA log{};
  bool fixed = object == OEM_FIXED_FONT || object == ANSI_FIXED_FONT || object == SYSTEM_FIXED_FONT;
  bool small = object == DEFAULT_GUI_FONT || object == ANSI_VAR_FONT;
  log.lfHeight = small ? 13 : 16;
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = ANSI_CHARSET;
  log.lfPitchAndFamily = fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS;
  std::snprintf(log.lfFaceName, sizeof log.lfFaceName, "%s", fixed ? "Courier New" : "System");
  return log;
}

std::vector<FontDescription> fontDescriptions(const char *family) {
  std::vector<FontDescription> out;
  auto describe = [&](size_t index, int style, int height) {
    const Family &f = kFamilies[index];
    LOGFONTA log{};
    log.lfHeight = height;
    log.lfWeight = style & kBold ? FW_BOLD : FW_NORMAL;
    log.lfItalic = (style & kItalic) != 0;
    log.lfPitchAndFamily = f.pitchAndFamily;
    std::snprintf(log.lfFaceName, sizeof log.lfFaceName, "%s", f.name);
    // TrueType faces are described without measuring every character:
    // enumerating the families must not load thousands of glyphs.
    std::unique_ptr<FontInstance> described;
    if (!f.raster()) {
      Request request{index, (style & kBold) != 0, (style & kItalic) != 0, false, false, height};
      described = makeTrueType(request, false);
    }
    const FontInstance &font = described ? *described : fontRealise(log);
    FontDescription d{};
    const TEXTMETRICA &m = font.metrics;
    log.lfWidth = m.tmAveCharWidth;
    log.lfCharSet = ANSI_CHARSET;
    log.lfOutPrecision = f.raster() ? OUT_STRING_PRECIS : OUT_STROKE_PRECIS;
    log.lfClipPrecision = CLIP_STROKE_PRECIS;
    log.lfQuality = DRAFT_QUALITY;
    d.log.elfLogFont = log;
    std::string full = std::string(f.name) + (style == kRegular ? "" : std::string(" ") + kStyleNames[style]);
    std::snprintf(reinterpret_cast<char *>(d.log.elfFullName), LF_FULLFACESIZE, "%s", full.c_str());
    std::snprintf(reinterpret_cast<char *>(d.log.elfStyle), LF_FACESIZE, "%s", kStyleNames[style]);
    static_cast<TEXTMETRICA &>(d.metrics) = m;
    d.metrics.ntmFlags = (style & kBold ? NTM_BOLD : 0) | (style & kItalic ? NTM_ITALIC : 0) |
                         (style == kRegular ? NTM_REGULAR : 0);
    const FaceSource &source = *font.source;
    d.metrics.ntmSizeEM = source.raster ? source.raster->em : source.unitsPerEm;
    d.metrics.ntmCellHeight = source.raster ? source.raster->height : source.cellUnits;
    d.metrics.ntmAvgWidth = source.raster ? m.tmAveCharWidth : source.averageUnits;
    d.type = f.raster() ? RASTER_FONTTYPE : TRUETYPE_FONTTYPE;
    out.push_back(d);
  };
  size_t count;
  const RasterSize *sizes = rasterSizes(&count);
  for (size_t i = 0; i < kFamilyCount; ++i) {
    if ((family && !sameName(family, kFamilies[i].name)) || !available(i)) continue;
    if (kFamilies[i].raster()) {
      for (size_t s = 0; s < (family ? count : 1); ++s) describe(i, kRegular, sizes[s].height);
    } else {
      for (int style : {kRegular, kBold, kItalic, kBoldItalic}) {
        if (!hasStyle(i, style)) continue;
        describe(i, style, -16);
        if (!family) break;
      }
    }
  }
  return out;
}

void fontsSetDirectories(const char *directories) {
  Library &lib = library();
  std::string wanted = directories ? directories : kDefaultDirectories;
  if (wanted == lib.directories) return;
  lib.directories = wanted;
  // Fonts already made stay alive for the objects that point at them.
  for (auto &entry : lib.fonts) lib.retired.push_back(std::move(entry.second));
  lib.fonts.clear();
  lib.faces.clear();  // the faces stay open for the fonts already made
}

void fontsReset() { fontsSetDirectories(nullptr); }

}  // namespace platform::gdi
