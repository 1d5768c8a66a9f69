// One card per look drawn on a window through the native driver and read
// back through the screen, compared with its golden picture: bevels,
// etches and frames at line widths 1-4 with stroke adjustment on and off;
// the 3-D box, diamond and the four arrows; a dimmed rectangle and a focus
// frame; dimmed and mnemonic strings; oval buttons plain, pressed, flat and
// with a menu mark; every glyph; key bindings by both painters.
#include <string>

#include "platform/gdi/gdi_testing.h"
#include "resource/prefs/vpref.h"
#include "runtime/vmain.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlaf_testing.h"
#include "window/look/vlafimage.h"
#include "window/look/vlafkey.h"
#include "window/tests/nativedraw/window_card_test.h"

namespace {

using windowcard::colour;
using windowcard::R;
using windowcard::setColour;

constexpr int kWidth = 400, kHeight = 316;

const vdrawPathOps *path() { return vdrawCurrentPathOps; }
const vdrawOps *ops() { return vdrawCurrentOps; }

struct Look {
  const char *name;  // of the golden picture
  const char *laf;
};
const Look kLooks[] = {{"Windows2D", "windows2d"}, {"Windows3D", "windows3d"},   {"Motif", "motif"},
                       {"OpenLook2D", "openlook2d"}, {"OpenLook3D", "openlook3d"}, {"CUA", "cua"},
                       {"Win95", "win95"}};

// The colours of the card.
struct Palette {
  vcolorShared *light, *dark, *face, *mark, *ink, *ground;
  Palette()
      : light(colour(0xFFFFFF)), dark(colour(0x606060)), face(colour(0xC0C0C0)), mark(colour(0x203080)),
        ink(colour(0x000000)), ground(colour(0xE0E0D8)) {}
  ~Palette() {
    for (vcolorShared *c : {light, dark, face, mark, ink, ground}) vcolorRelease(c);
  }
  Palette(const Palette &) = delete;
  Palette &operator=(const Palette &) = delete;
};

// Row 1 (top): bevels, etches and frames of 22 x 16 at line widths 1-4,
// stroke adjustment off (upper line) and on (lower line).
void frames(const Palette &p) {
  for (int adjust = 0; adjust < 2; ++adjust)
    for (int w = 1; w <= 4; ++w) {
      ops()->gSave();
      ops()->setStrokeAdjust(adjust ? vdrawSTROKE_ADJUST : 0);
      ops()->setLineWidth(w);
      const int x = 4 + (w - 1) * 82, y = kHeight - 22 - adjust * 20;
      const vrect bevel = R(x, y, 24, 18), etch = R(x + 27, y, 24, 18), frame = R(x + 54, y, 24, 18);
      vdrawBevelRects(&bevel, 1, p.face, p.light, p.dark);
      vdrawEtchRects(&etch, 1, p.dark, p.light);
      ops()->setColor(p.ink);
      vdrawFrameRects(&frame, 1);
      ops()->gRestore();
    }
}

// Row 2: the 3-D box, the diamond, the four arrows; a dimmed rectangle and
// a focus frame.
void shapes(const Palette &p) {
  const int y = kHeight - 70;
  ops()->setLineWidth(vlafGetCurrent()->lineWidth);
  const vrect box = R(4, y, 26, 24), diamond = R(34, y, 24, 24);
  vlafDrawBox3D(&box, p.face, p.light, p.dark);
  vlafDrawDiamond(&diamond, p.face, p.light, p.dark);
  vlafDrawHorizontalArrow(64, y + 12, 20, 9, p.light, p.face, p.dark);
  vlafDrawHorizontalArrow(112, y + 12, -20, 9, p.light, p.face, p.dark);
  vlafDrawVerticalArrow(128, y, 22, 9, p.light, p.face, p.dark);
  vlafDrawVerticalArrow(150, y + 24, -22, 9, p.light, p.face, p.dark);
  // Dimmed: the stipple's pixels of a filled rectangle.
  ops()->gSave();
  const vrect dim = R(172, y, 40, 24);
  vlafDimRect(&dim);
  ops()->setColor(p.mark);
  vdrawFillRect(dim.x, dim.y, dim.width, dim.height);
  ops()->gRestore();
  ops()->gSave();
  ops()->setColor(p.ink);
  ops()->setLineWidth(1);
  const vrect focus = R(218, y, 50, 24);
  vlafDrawFocusRects(&focus);
  const vrect focus2 = R(274, y + 4, 50, 16);
  vlafDrawFocusRects(&focus2);
  ops()->gRestore();
}

// Row 3: a mnemonic string and dimmed strings against two schemes (the
// disabled foreground black, and equal to the background).
void strings(const Palette &p) {
  const int y = kHeight - 96;
  ops()->gSave();
  ops()->setFont(vfontFind(vscribeLiteral("family:DejaVu Sans-size:12")));
  ops()->setColor(p.ink);
  const vrect plain = R(4, y, 70, 20);
  vlafDrawMnemonicString("Open file", 'f', &plain, 3);
  vcolorScheme black{}, same{};
  black.mask = same.mask = 1u << 1 | 1u << 2 | 1u << 4 | 1u << 6;
  black.entries[1] = p.ink, same.entries[1] = p.ground;
  for (vcolorScheme *s : {&black, &same}) s->entries[2] = p.ground, s->entries[4] = p.light, s->entries[6] = p.dark;
  const vrect first = R(80, y, 110, 20), second = R(196, y, 110, 20);
  ops()->setColor(p.mark);
  vlafDrawDimmedString("Dimmed Save", 'S', &first, 2, &black);
  vlafDrawDimmedString("Dimmed Print", 'P', &second, 2, &same);
  ops()->gRestore();
}

// Row 4: oval buttons plain, pressed, flat, with a menu mark, and a taller
// one.
void ovals(const Palette &p) {
  const int y = kHeight - 126;
  const int flags[] = {0, vlafOVAL_PRESSED, vlafOVAL_FLAT, vlafOVAL_MENU_MARK};
  for (int i = 0; i < 4; ++i) {
    const vrect button = R(4 + i * 62, y, 56, 20);
    vlafDrawOvalButton(&button, flags[i], p.light, p.dark, p.face, p.mark);
  }
  const vrect tall = R(254, y - 6, 56, 26);
  vlafDrawOvalButton(&tall, vlafOVAL_MENU_MARK, p.ink, p.dark, p.face, p.mark);
}

// Rows 5-12: every glyph, 20 to a row on a 16-pixel grid, in order.
void glyphs(const Palette &p) {
  ops()->gSave();
  ops()->setColor(p.ink);
  for (int n = 0; n < vlafGLYPH_COUNT; ++n) {
    // Each in its cell: the Windows looks' stipple is 100 x 40.
    const int x = 4 + (n % 20) * 16, y = kHeight - 146 - (n / 20) * 16;
    ops()->gSave();
    const vrect cell = R(x, y, 15, 15);
    path()->rectClip(&cell, 1);
    path()->moveTo(x, y);
    // The cells drawn as recoloured images are painted through their masks.
    vimage *glyph = vlafGetGlyph(n);
    if (glyph->pixmap.depth == 1)
      vlafShowGlyph(n);
    else
      vdrawImageTransparentAtPoint(glyph);
    ops()->gRestore();
  }
  ops()->gRestore();
}

// The last rows: the same key bindings by the text painter and by the
// glyph painter.
void keys(const Palette &p) {
  ops()->gSave();
  ops()->setFont(vfontFind(vscribeLiteral("family:DejaVu Sans-size:11")));
  ops()->setColor(p.ink);
  const uint32_t bindings[] = {0xFCFF0006, uint32_t{'s'} << 16 | 8, 0xFCC20001, 0x00200002, 0xFA410000};
  for (int painter = 0; painter < 2; ++painter) {
    path()->moveTo(4, 26 - painter * 20);
    for (uint32_t binding : bindings) {
      (painter ? _vlafShowKeyBindingGlyphs : _vlafShowKeyBindingText)(binding);
      path()->rMoveTo(12, 0);
    }
  }
  ops()->gRestore();
}

class LookCard : public windowcard::WindowCardTest, public ::testing::WithParamInterface<Look> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platformTestSetDisplay(PLATFORM_DISPLAY_TRUE_COLOR));
    WindowCardTest::SetUp();
    vwindowGetClass();  // its start registers the driver
    vwindowOpen(vwindowGetRoot());
    vprefSetString(vprefGetRoot(), vscribeLiteral("laf"), vscribeLiteral(GetParam().laf));
    vprefSetString(vprefGetRoot(), vscribeLiteral("noglyphfont"), vscribeLiteral("1"));
    _vlafResetForTesting();
    vlafGetCurrent();
  }
  void TearDown() override {
    _vlafResetForTesting();
    WindowCardTest::TearDown();
  }
};

TEST_P(LookCard, GoldenCardOfTheLook) {
  vwindow *w = window(kWidth, kHeight);
  drawOn(w);
  Palette p;
  ops()->setColor(p.ground);
  const vrect all = R(0, 0, kWidth, kHeight);
  path()->rectFill(&all, 1);
  frames(p);
  shapes(p);
  strings(p);
  ovals(p);
  glyphs(p);
  keys(p);
  vdrawUseNullDevice();
  expectGoldenPicture((std::string("look_card_") + GetParam().name).c_str(), screenPicture(w));
}

// Glyphs and an oval button drawn on a window hold native representations:
// the program still exits cleanly (they are released while the rings that
// hold those are alive).
class LookExitDeathTest : public windowcard::WindowCardTest {};

TEST_F(LookExitDeathTest, AProgramThatDrewGlyphsOnAWindowExitsCleanly) {
  EXPECT_EXIT(
      {
        vwindowGetClass();
        vwindowOpen(vwindowGetRoot());
        vprefSetString(vprefGetRoot(), vscribeLiteral("laf"), vscribeLiteral("openlook3d"));
        drawOn(window(80, 40));
        Palette p;
        glyphs(p);
        ovals(p);
        vdrawUseNullDevice();
        vmainExit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

INSTANTIATE_TEST_SUITE_P(Looks, LookCard, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look> &info) { return std::string(info.param.name); });

}  // namespace
