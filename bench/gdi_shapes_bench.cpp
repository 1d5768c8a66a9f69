// Shapes and text beside cairo with anti-aliasing off, on 640x480 32-bit
// surfaces: random 20-vertex polygons (even-odd), random ellipses, and
// 80-character lines of 12-pixel text in DejaVu Sans (cairo rendering the
// same file through FreeType, monochrome and hinted). Each pair does the
// same work; compare the "Gdi" and "Cairo" lines.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/cairo_target.h"
#include "platform/gdi/gdi.h"

namespace {

// Shape benchmarks generate their polygons or boxes before timing, then draw one per iteration,
// cycling through the set, so both libraries get the same sequence. Text benchmarks draw one fixed
// line per iteration and move down the surface, wrapping near the bottom. Shape rates count shapes
// and text rates count characters. Font and surface setup stays outside the timed loops.
constexpr int kWidth = 640, kHeight = 480, kShapes = 64;
const char *const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Holds a DC with a 32-bit bitmap, a solid brush and no pen, so shapes are filled without an
// outline, as cairo_fill does. The destructor selects stock objects and the old bitmap before
// deleting anything, because a selected object must not be deleted.
struct GdiTarget {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  GdiTarget() {
    SelectObject(dc, brush);
    SelectObject(dc, GetStockObject(NULL_PEN));
  }
  ~GdiTarget() {
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SelectObject(dc, old);
    DeleteObject(brush);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

std::vector<std::vector<POINT>> polygons() {
  // The fixed seed gives the same polygons on every call, so the GDI and cairo runs draw identical
  // vertices.
  std::mt19937 random(20);
  std::vector<std::vector<POINT>> out(kShapes);
  for (auto &polygon : out)
    for (int i = 0; i < 20; ++i)
      polygon.push_back(POINT{LONG(random() % kWidth), LONG(random() % kHeight)});
  return out;
}

std::vector<RECT> ellipses() {
  std::mt19937 random(21);
  std::vector<RECT> out(kShapes);
  for (RECT &r : out) {
    // The limits keep each box on the surface and the remainders below valid: width is 8 to 407,
    // leaving at least 233 for x, and height is 8 to 307, leaving at least 173 for y.
    int w = 8 + int(random() % 400), h = 8 + int(random() % 300);
    int x = int(random() % (kWidth - w)), y = int(random() % (kHeight - h));
    r = RECT{x, y, x + w, y + h};
  }
  return out;
}

void GdiPolygon20(benchmark::State &state) {
  GdiTarget target;
  auto shapes = polygons();
  size_t i = 0;
  for (auto _ : state) {
    // The index wraps after 64 shapes, so a long run repeats the set in the same order.
    const auto &p = shapes[i++ % kShapes];
    Polygon(target.dc, p.data(), int(p.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GdiPolygon20);

void CairoPolygon20(benchmark::State &state) {
  CairoTarget target(kWidth, kHeight);
  cairo_set_fill_rule(target.cr, CAIRO_FILL_RULE_EVEN_ODD);
  auto shapes = polygons();
  size_t i = 0;
  for (auto _ : state) {
    const auto &p = shapes[i++ % kShapes];
    cairo_move_to(target.cr, p[0].x, p[0].y);
    for (size_t k = 1; k < p.size(); ++k) cairo_line_to(target.cr, p[k].x, p[k].y);
    cairo_close_path(target.cr);
    // Filling also clears the current path, so the next polygon starts from an empty one.
    cairo_fill(target.cr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CairoPolygon20);

void GdiEllipse(benchmark::State &state) {
  GdiTarget target;
  auto boxes = ellipses();
  size_t i = 0;
  for (auto _ : state) {
    const RECT &r = boxes[i++ % kShapes];
    Ellipse(target.dc, r.left, r.top, r.right, r.bottom);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GdiEllipse);

void CairoEllipse(benchmark::State &state) {
  CairoTarget target(kWidth, kHeight);
  auto boxes = ellipses();
  size_t i = 0;
  for (auto _ : state) {
    const RECT &r = boxes[i++ % kShapes];
    cairo_save(target.cr);
    // Maps a unit circle onto the box. For left 10 and right 110 the centre is 60 and the
    // horizontal scale 50. Boxes are at least 8 wide and high, so the scale is never zero.
    cairo_translate(target.cr, (r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    cairo_scale(target.cr, (r.right - r.left) / 2.0, (r.bottom - r.top) / 2.0);
    cairo_arc(target.cr, 0, 0, 1, 0, 2 * M_PI);
    // The path was transformed as it was added and is not part of the saved state, so it survives
    // the restore. Without the restore, the transforms would pile up from one iteration to the
    // next.
    cairo_restore(target.cr);
    cairo_fill(target.cr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CairoEllipse);

// Eighty characters of prose, and lines placed down the surface.
const std::string &textLine() {
  static const std::string line =
      "The quick brown fox jumps over the lazy dog while 0123456789 sphinxes of black qu";
  return line;
}

void GdiTextLine(benchmark::State &state) {
  GdiTarget target;
  // A negative height asks for a character height of 12 pixels rather than a cell height, which
  // corresponds to cairo's font size of 12.
  HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, "DejaVu Sans");
  SelectObject(target.dc, font);
  SetBkMode(target.dc, TRANSPARENT);
  const std::string &line = textLine();
  int y = 0;
  for (auto _ : state) {
    TextOutA(target.dc, 4, y, line.data(), int(line.size()));
    // Lines step down by 14 and wrap at 464: after 462 comes 476 % 464 = 12. So y stays at or
    // below 463 and 16 rows remain beneath it.
    y = (y + 14) % (kHeight - 16);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(line.size()));
  SelectObject(target.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}
BENCHMARK(GdiTextLine);

// cairo draws the same face at the same size, monochrome and hinted. With
// `glyphs`, the glyph indexes and positions are worked out once and only
// drawn in the loop; otherwise cairo_show_text lays the text out each time,
// as TextOutA does.
void cairoText(benchmark::State &state, bool glyphs) {
  CairoTarget target(kWidth, kHeight);
  static FT_Library library = nullptr;  // kept for the program's life
  FT_Face face;
  // FreeType calls return nonzero on failure. The library is initialised only while the pointer is
  // null, but a new face is opened on each call.
  if ((!library && FT_Init_FreeType(&library)) || FT_New_Face(library, kFontFile, 0, &face)) {
    state.SkipWithError("no DejaVuSans.ttf");
    return;
  }
  // The face lives as long as cairo's font face does.
  static const cairo_user_data_key_t key{};
  cairo_font_face_t *cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  // Hands the FreeType face to cairo, which may keep its font face cached after this function
  // returns. The callback frees it when cairo lets go, so it must not be freed here. The key is
  // static because cairo identifies user data by the key's address.
  cairo_font_face_set_user_data(cairoFace, &key, face, [](void *f) { FT_Done_Face(static_cast<FT_Face>(f)); });
  cairo_set_font_face(target.cr, cairoFace);
  cairo_set_font_size(target.cr, 12);
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_set_font_options(target.cr, options);
  const std::string &line = textLine();
  cairo_glyph_t *laidOut = nullptr;
  int count = 0;
  // The scaled font reflects the face, size and options set above, so this has to follow them.
  // Cairo allocates the glyph array because the pointer starts out null. Positions are laid out
  // for a baseline at (4, 12).
  cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(target.cr), 4, 12, line.c_str(), int(line.size()),
                                   &laidOut, &count, nullptr, nullptr, nullptr);
  int y = 0;
  for (auto _ : state) {
    if (glyphs) {
      cairo_save(target.cr);
      // Shifting the baseline of 12 down by y puts the glyphs where the other branch draws its
      // text, at y + 12.
      cairo_translate(target.cr, 0, y);
      cairo_show_glyphs(target.cr, laidOut, count);
      cairo_restore(target.cr);
    } else {
      // Cairo places text by its baseline and TextOutA by default by its top, hence the added 12.
      // Showing text also advances the current point, so it is set again for each line.
      cairo_move_to(target.cr, 4, y + 12);
      cairo_show_text(target.cr, line.c_str());
    }
    y = (y + 14) % (kHeight - 16);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(line.size()));
  cairo_glyph_free(laidOut);
  cairo_font_options_destroy(options);
  // Drops only this function's reference; the context holds its own while the face is set on it.
  cairo_font_face_destroy(cairoFace);
}

void CairoTextLine(benchmark::State &state) { cairoText(state, false); }
BENCHMARK(CairoTextLine);

void CairoGlyphLine(benchmark::State &state) { cairoText(state, true); }
BENCHMARK(CairoGlyphLine);

}  // namespace
