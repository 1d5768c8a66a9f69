// The looks' shared drawing through the recording driver: mnemonics, 3-D
// boxes, diamonds and arrows both ways, focus frames with the focus-frame
// flag in the Windows looks, no dimming outside the Windows looks, and the
// bounds of the glyph, cursor and notice indexes.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/settings.h"
#include "platform/windows/settings_testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/prefs/vpref.h"
#include "runtime/vguard.h"
#include "window/app/vapp.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"
#include "window/driver/vdrawmsw.h"
#include "window/look/vlaf.h"
#include "window/look/vlaf_testing.h"
#include "window/look/vlafimage.h"
#include "window/tests/draw/recording_driver.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace nativetest;
using drawtest::Recorder;
using drawtest::RecordTarget;

// The recording driver, its rectangle strokes noting the focus-frame flag.
const vdrawDriver focusNoting = [] {
  vdrawDriver d = drawtest::recordingDriver;
  d.strokeRects = [](void *data, const vrect *r, int count) {
    drawtest::record(data, std::string("strokeRects ") + drawtest::rectsText(r, count) +
                               (vlafFocusFrameIsSet() ? " dotted" : ""));
  };
  return d;
}();

// The recording driver, its text noting where it is shown (whole units)
// and in which colour.
const vdrawDriver colourNoting = [] {
  vdrawDriver d = drawtest::recordingDriver;
  d.showText = [](void *data, const char *characters, int count, const vmatrixFixed *m) {
    uint16_t r, g, b;
    vcolorGetRGB(&vdrawCurrentState->foreground->color, &r, &g, &b);
    char colour[8];
    std::snprintf(colour, sizeof colour, "%02X%02X%02X", r >> 8, g >> 8, b >> 8);
    drawtest::record(data, "showText \"" + std::string(characters, (size_t)count) + "\" at " +
                               std::to_string(m->tx >> 16) + "," + std::to_string(m->ty >> 16) + " " + colour);
  };
  return d;
}();

class LookDrawTest : public NativeTest {
 protected:
  Recorder recorder;
  RecordTarget target{"A", &recorder, {0, 0, 100, 100}, {0, vfixedONE, 0, 0, vfixedONE, 0, 0}};
  vcolorShared *red = nullptr, *blue = nullptr, *green = nullptr;

  void SetUp() override {
    NativeTest::SetUp();
    // The Windows looks draw their stipple into an image.
    vdrawMSWInstallHooks();
    vwindowGetClass();  // its start registers the driver
    vwindowOpen(vwindowGetRoot());
    red = shared(0xFFFF, 0, 0);
    blue = shared(0, 0, 0xFFFF);
    green = shared(0, 0xFFFF, 0);
  }
  void TearDown() override {
    vdrawUseNullDevice();
    for (vcolorShared *c : {red, blue, green}) vcolorRelease(c);
    _vlafResetForTesting();
    NativeTest::TearDown();
  }
  static vcolorShared *shared(uint16_t r, uint16_t g, uint16_t b) {
    vcolor c;
    vcolorInit(&c);
    vcolorSetRGB(&c, r, g, b);
    return vcolorIntern(&c);
  }
  // The look "laf" names, drawing into the recording target in user space
  // equal to device space.
  void lookAndTarget(const char *laf, const vdrawDriver *driver = &focusNoting) {
    vprefSetString(vprefGetRoot(), vscribeLiteral("laf"), vscribeLiteral(laf));
    _vlafResetForTesting();
    vlafGetCurrent();
    vdrawSetDevice(0, &target, nullptr, &vdrawDefaultOps, driver);
    vmatrix identity = {1, 0, 0, 1, 0, 0};
    vdrawCurrentOps->setMatrix(&identity);
    vdrawCurrentOps->setLineWidth(1);
    recorder.take();
  }
  // The painting calls, without the target's name (and the clip masks
  // set when `masks`).
  std::vector<std::string> painted(bool masks = false) {
    std::vector<std::string> kept;
    for (const std::string &call : recorder.take()) {
      std::string what = call.substr(call.find(' ') + 1);
      if (what.rfind("fill", 0) == 0 || what.rfind("stroke", 0) == 0 || what.rfind("show", 0) == 0 ||
          (masks && what.rfind("setClipMask", 0) == 0))
        kept.push_back(what);
    }
    return kept;
  }
  static int widthOf(const char *text, int length) {
    return (int)((vfontStringWidth(vdrawCurrentState->attributes->font, text, length) + 0x8000) >> 16);
  }
};

TEST_F(LookDrawTest, MnemonicsUnderlineTheirFirstOccurrence) {
  for (const char *laf : {"win95", "cua"}) {
    lookAndTarget(laf);
    const int down = std::string(laf) == "cua" ? 1 : 0;
    vdrawCurrentPathOps->moveTo(10, 20);
    vlafDrawMnemonic("Open", 'p');
    const int x = 10 + widthOf("O", 1), y = 19 - down;
    EXPECT_EQ(painted(), std::vector<std::string>{"strokePolylines (" + std::to_string(x) + "," + std::to_string(y) +
                                                  ") (" + std::to_string(x + widthOf("p", 1)) + "," +
                                                  std::to_string(y) + ")"})
        << laf;
    vdrawCurrentPathOps->moveTo(10, 20);
    vlafDrawMnemonic("Open", 'z');
    EXPECT_EQ(painted(), std::vector<std::string>{}) << laf;
  }
  // The string form returns to its start to show the string.
  lookAndTarget("win95");
  const vrect rect = {10, 20, 80, 30};
  vlafDrawMnemonicString("Open", 'p', &rect, 0);
  std::vector<std::string> calls = painted();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].rfind("strokePolylines", 0), 0u);
  EXPECT_EQ(calls[1].rfind("showText \"Open\"", 0), 0u);
}

TEST_F(LookDrawTest, BoxesDiamondsAndArrowsFillTheirBands) {
  lookAndTarget("win95");
  const vrect box = {0, 0, 12, 12};
  vlafDrawBox3D(&box, green, red, blue);
  EXPECT_EQ(painted(), (std::vector<std::string>{"fillRects (1,1,10,1) (10,2,1,9)",
                                                 "fillPolygons (1,1) (1,11) (11,11) (10,10) (2,10) (2,2) (1,1)",
                                                 "fillRects (2,2,8,8)"}));
  const vrect diamond = {0, 0, 10, 10};
  vlafDrawDiamond(&diamond, green, red, blue);
  EXPECT_EQ(painted(), (std::vector<std::string>{
                           "fillPolygons (0,5) (5,10) (10,5) (9,5) (5,9) (1,5) (0,5)",
                           "fillPolygons (0,5) (5,0) (10,5) (9,5) (5,1) (1,5) (0,5)",
                           "fillPolygons (2,5) (5,8) (8,5) (5,2) (2,5)"}));
  vlafDrawDiamond(&diamond, nullptr, red, nullptr);
  EXPECT_EQ(painted().size(), 1u) << "null colours paint nothing";

  // Tip (10, 20), length 8, half-width 4, line width 1: e 1, h -6.
  vlafDrawHorizontalArrow(10, 20, 8, 4, red, green, blue);
  EXPECT_EQ(painted(), (std::vector<std::string>{
                           "fillPolygons (12,20) (18,23) (17,17) (12,20)",
                           "fillPolygons (10,20) (12,20) (18,23) (18,24) (10,20)",
                           "fillPolygons (10,20) (18,16) (18,24) (17,23) (17,17) (12,20) (10,20)"}));
  vlafDrawVerticalArrow(10, 20, 8, 4, red, nullptr, nullptr);
  EXPECT_EQ(painted(), std::vector<std::string>{"fillPolygons (10,22) (13,28) (7,27) (10,22)"}) << "axes exchanged";
  // Pointing left: e is negated with the length (e -1, h -10).
  vlafDrawHorizontalArrow(10, 20, -8, 4, red, nullptr, nullptr);
  EXPECT_EQ(painted(), std::vector<std::string>{"fillPolygons (8,20) (2,25) (3,15) (8,20)"});
}

TEST_F(LookDrawTest, FocusFramesAreDottedInTheWindowsLooksOnly) {
  const vrect rect = {10, 10, 20, 10};
  const struct {
    const char *laf;
    const char *stroke;
  } rows[] = {{"win95", "strokeRects (10,10,19,9) dotted"},
              {"windows", "strokeRects (10,10,19,9) dotted"},
              {"motif", "strokeRects (10,10,19,9)"},
              {"cua", "strokeRects (10,10,19,9)"}};
  for (const auto &row : rows) {
    lookAndTarget(row.laf);
    vlafDrawFocusRects(&rect);
    EXPECT_EQ(painted(), std::vector<std::string>{row.stroke}) << row.laf;
    EXPECT_EQ(vlafFocusFrameIsSet(), 0) << "cleared after the stroke";
  }
}

TEST_F(LookDrawTest, OnlyTheWindowsLooksDim) {
  for (const char *laf : {"motif", "cua", "openlook"}) {
    lookAndTarget(laf);
    const vrect *before;
    int count;
    vdrawCurrentOps->getClipRects(&before, &count);
    const vrect first = before[0];
    const vrect rect = {10, 10, 20, 10};
    vlafDimRect(&rect);
    const vrect *after;
    vdrawCurrentOps->getClipRects(&after, &count);
    EXPECT_EQ(count, 1) << laf;
    EXPECT_EQ(after[0], first) << laf;
    EXPECT_EQ(painted(), std::vector<std::string>{}) << laf;
  }
}

// A wide rectangle, a tall one, then the wide one again: the stipple grows
// to cover both and keeps that size, so alternating shapes (a window's two
// scroll bars) do not make it again on every drawing.
TEST_F(LookDrawTest, TheStippleGrowsToCoverEveryRectangleDimmedAndNeverShrinks) {
  lookAndTarget("win95");
  const struct {
    vrect rect;
    int width, height;
  } rows[] = {{{0, 0, 157, 14}, 158, 40}, {{0, 0, 14, 59}, 158, 60}, {{0, 0, 157, 14}, 158, 60}, {{0, 0, 100, 40}, 158, 60}};
  vimage *kept = nullptr;
  for (const auto &row : rows) {
    vdrawSaveBracket bracket;
    vlafDimRect(&row.rect);
    bracket.restore();
    vimage *stipple = vlafGetGlyph(vlafSTIPPLE_GLYPH);
    EXPECT_EQ(stipple->pixmap.width, row.width) << row.rect.width << "x" << row.rect.height;
    EXPECT_EQ(stipple->pixmap.height, row.height) << row.rect.width << "x" << row.rect.height;
    if (kept) {
      EXPECT_EQ(stipple, kept) << "a rectangle the stipple covers makes no new one";
    }
    if (row.width == 158 && row.height == 60) kept = stipple;
  }
}

// Disabled text: the Windows look dims the rectangle when the disabled
// foreground is black, and dims it and draws black when that colour is the
// background's; Win95 embosses the text in the shadow colours; the other
// looks draw it plainly. The colour in force comes back afterwards.
TEST_F(LookDrawTest, DimmedStringsFollowTheLook) {
  vcolorShared *black = vcolorGetBlack(), *white = vcolorGetWhite();
  struct Scheme {
    vcolorShared *disabled, *background;
  };
  struct Row {
    const char *laf;
    Scheme scheme;
    std::vector<std::string> calls;  // with X and Y the string's place
  };
  const Row rows[] = {
      {"windows", {black, green}, {"setClipMask 10 20", "showText \"Off\" at X,Y 0000FF"}},
      {"windows", {green, green}, {"setClipMask 10 20", "showText \"Off\" at X,Y 000000"}},
      {"windows", {red, green}, {"showText \"Off\" at X,Y 0000FF"}},
      {"win95", {red, green}, {"showText \"Off\" at X+1,Y-1 FFFFFF", "showText \"Off\" at X,Y FF0000"}},
      {"motif", {black, green}, {"showText \"Off\" at X,Y 0000FF"}},
      {"cua", {green, green}, {"showText \"Off\" at X,Y 0000FF"}},
      {"openlook", {black, green}, {"showText \"Off\" at X,Y 0000FF"}},
  };
  const vrect rect = {10, 20, 80, 30};
  for (const Row &row : rows) {
    lookAndTarget(row.laf, &colourNoting);
    vcolorScheme scheme{};
    scheme.mask = 1u << 1 | 1u << 2 | 1u << 4 | 1u << 6;
    scheme.entries[1] = row.scheme.disabled, scheme.entries[2] = row.scheme.background;
    scheme.entries[4] = white, scheme.entries[6] = red;  // ShadowTop, ShadowBottom
    vdrawCurrentOps->setColor(blue);
    vdrawMoveToStringInRect("Off", 3, &rect, 0);
    int x, y;
    vdrawGetCurrentPoint(&x, &y);
    recorder.take();
    vlafDrawDimmedString("Off", 0, &rect, 0, &scheme);
    std::vector<std::string> expected;
    for (std::string call : row.calls) {
      for (auto [from, to] : {std::pair<std::string, int>{"X+1", x + 1}, {"X", x}, {"Y-1", y - 1}, {"Y", y}}) {
        const size_t at = call.find(from + (from[0] == 'X' ? "," : " "));
        if (at != std::string::npos) call.replace(at, from.size(), std::to_string(to));
      }
      expected.push_back(call);
    }
    EXPECT_EQ(painted(true), expected) << row.laf;
    EXPECT_EQ(vdrawCurrentState->foreground, blue) << row.laf << ": the colour comes back";
    const vrect *clip;
    int count;
    vdrawCurrentOps->getClipRects(&clip, &count);
    EXPECT_EQ(count, 1) << row.laf << ": the clip comes back";
  }
}

// A glyph font "open look glyph" at 12 points among the platform's fonts.
vfont *registerGlyphFont() {
  vfontSortFamilies();  // the platform's fonts first
  vfontFamily *family = vfontRegisterFamily(vnameInternLiteral("open look glyph"), nullptr, nullptr, 0, -1);
  return vfontRegisterPointSize(vfontRegisterFace(family, vnameInternLiteral("medium"), -1), 12);
}

// Where the glyph font exists the glyph characters are shown in it, moved
// up by their offset, the current font put back.
TEST_F(LookDrawTest, TheGlyphFontShowsTheGlyphCharactersWhereItExists) {
  vfont *glyphFont = registerGlyphFont();
  lookAndTarget("openlook");
  ASSERT_EQ(_vlafUsesGlyphFont(), 1);
  vfont *previous = vdrawCurrentState->attributes->font;
  ASSERT_NE(previous, glyphFont);
  vdrawCurrentPathOps->moveTo(10, 20);
  _vlafShowGlyphCharacter(46, 7);
  EXPECT_EQ(vdrawCurrentState->attributes->font, previous);
  std::vector<std::string> calls;
  for (const std::string &call : recorder.take())
    if (call.find("drawMaskedImage") != std::string::npos || call.find("showText") != std::string::npos)
      calls.push_back(call.substr(call.find(' ') + 1));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("showText \".\"", 0), 0u) << calls[0] << ": character 46";
  EXPECT_NE(calls[0].find(" 10 27"), std::string::npos) << calls[0] << ": moved up by 7";
}

// With "noglyphfont" the glyph characters are painted from the glyph
// font's masks, "Glyph Masks" of "Open Look", the offset not applied, even
// where the glyph font exists.
TEST_F(LookDrawTest, WithNoGlyphFontTheMasksPaintTheGlyphCharacters) {
  registerGlyphFont();
  vprefSetString(vprefGetRoot(), vscribeLiteral("noglyphfont"), vscribeLiteral("1"));
  lookAndTarget("openlook");
  EXPECT_EQ(_vlafUsesGlyphFont(), 0);
  vdrawCurrentPathOps->moveTo(10, 20);
  _vlafShowGlyphCharacter(46, 7);
  int x, y;
  vdrawGetCurrentPoint(&x, &y);
  EXPECT_EQ(x * 1000 + y, 10020) << "the offset is not applied";
  std::vector<std::string> calls;
  for (const std::string &call : recorder.take())
    if (call.find("drawMaskedImage") != std::string::npos || call.find("showText") != std::string::npos)
      calls.push_back(call.substr(call.find(' ') + 1, 15));
  EXPECT_EQ(calls, std::vector<std::string>{"drawMaskedImage"});
}

// The oval button in the 3-D Open Look look drawn into an image, call
// after call at one size: each call shows its own colours and flags (the
// cached button is drawn again whenever any of them changes), and the
// corners outside the oval keep what was there.
TEST_F(LookDrawTest, OvalButtonsShowTheirOwnColoursAndFlags) {
  lookAndTarget("openlook3d");
  vcolorShared *white = vcolorGetWhite(), *grey = shared(0x8080, 0x8080, 0x8080);
  vinstanceGuard held(reinterpret_cast<vinstance *>(vimageCreate(40, 20, 2)));
  vimage *image = reinterpret_cast<vimage *>(held.get());
  vpixmapSetDepth(&image->pixmap, 32);
  vimageSetNoPalette(image, 1);
  struct Row {
    const char *what;
    int flags;
    vcolorShared *c1, *c2, *c3, *c4;
    vcolorShared *top, *bottom, *middle;  // the light edge, the dark edge, the fill at the middle column
  };
  const Row rows[] = {
      {"plain", 0, red, blue, green, white, red, blue, green},
      {"another light edge", 0, white, blue, green, white, white, blue, green},
      {"another dark edge", 0, white, red, green, white, white, red, green},
      {"flat", vlafOVAL_FLAT, white, red, green, white, green, green, green},
      {"pressed", vlafOVAL_PRESSED, white, red, green, blue, red, white, blue},
  };
  auto rgb = [](vcolorShared *c) {
    uint16_t r, g, b;
    vcolorGetRGB(&c->color, &r, &g, &b);
    return uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | uint32_t(b >> 8);
  };
  for (const Row &row : rows) {
    vdrawCurrentOps->gSave();
    vdrawUseImageDevice(image, 0);
    vdrawCurrentOps->setColor(grey);
    vdrawFillRect(0, 0, 40, 20);
    const vrect button = {0, 0, 40, 20};
    vlafDrawOvalButton(&button, row.flags, row.c1, row.c2, row.c3, row.c4);
    vdrawCurrentOps->gRestore();
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    const uint32_t top = raster.ops.getAt(&raster, 20, 19) & 0xFFFFFF, bottom = raster.ops.getAt(&raster, 20, 1) & 0xFFFFFF,
                   middle = raster.ops.getAt(&raster, 20, 10) & 0xFFFFFF, corner = raster.ops.getAt(&raster, 0, 0) & 0xFFFFFF;
    vpixmapCloseRaster(&raster);
    EXPECT_EQ(top, rgb(row.top)) << row.what;
    EXPECT_EQ(bottom, rgb(row.bottom)) << row.what;
    EXPECT_EQ(middle, rgb(row.middle)) << row.what;
    EXPECT_EQ(corner, rgb(grey)) << row.what << ": outside the oval";
  }
  vcolorRelease(grey);
}

TEST_F(LookDrawTest, NoticeIndexesOutsideTheFourRaise) {
  lookAndTarget("win95");
  for (int index : {4, -1}) {
    auto [exClass, message] = raisedWithMessage([&] { vlafGetNoticeImage(index); });
    EXPECT_EQ(exClass, &vexArgRangeClass) << index;
    EXPECT_EQ(message, "laf image out of bounds") << index;
  }
  for (int index : {17, -1}) EXPECT_EQ(raised([&] { vlafGetCursor(index); }), &vexArgRangeClass) << index;
  for (int index : {148, -1}) EXPECT_EQ(raised([&] { vlafGetGlyph(index); }), &vexArgRangeClass) << index;
}

TEST_F(LookDrawTest, GlyphsComeFromTheirSetsAndTheWindowsLooksEnlargeTheStipple) {
  struct Row {
    const char *laf;
    int width, height;
  } rows[] = {{"motif", 8, 8}, {"win95", 100, 40}, {"windows", 100, 40}};  // the glyph lives for the process
  for (const Row &row : rows) {
    lookAndTarget(row.laf);
    vimage *stipple = vlafGetGlyph(vlafSTIPPLE_GLYPH);
    ASSERT_EQ(stipple->pixmap.width * 1000 + stipple->pixmap.height, row.width * 1000 + row.height) << row.laf;
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &stipple->pixmap);
    int set = 0;
    for (int y = 0; y < row.height; ++y)
      for (int x = 0; x < row.width; ++x) set += (int)raster.ops.getAt(&raster, x, y);
    // Neighbours differ across the whole enlarged pattern.
    EXPECT_NE(raster.ops.getAt(&raster, row.width - 2, row.height - 2), raster.ops.getAt(&raster, row.width - 1, row.height - 2));
    vpixmapCloseRaster(&raster);
    EXPECT_EQ(2 * set, row.width * row.height) << row.laf << ": half the pixels";
  }
  // Glyph 81 is the first of the "Open Look" set, 16 the last key cap.
  vresource vlaf = vapplicationGetToolkitResource(vapplicationGetCurrent(), vnameInternLiteral("vlaf"));
  const struct {
    int glyph;
    const char *set;
    uint32_t element;
  } sources[] = {{81, "Open Look", 0}, {16, "ISO", 16}, {147, "Win95", 30}};
  for (const auto &source : sources) {
    vimage *glyph = vlafGetGlyph(source.glyph);
    EXPECT_EQ(vlafGetGlyph(source.glyph), glyph) << "loaded once";
    vinstanceGuard stored(reinterpret_cast<vinstance *>(vimageLoad(vresourceGetElement(
        vresourceGet(vresourceGet(vlaf, vnameInternLiteral(source.set)), vnameInternLiteral("Masks")), source.element))));
    const vimage *expected = reinterpret_cast<vimage *>(stored.get());
    EXPECT_EQ(glyph->pixmap.width, expected->pixmap.width) << source.glyph;
    EXPECT_EQ(glyph->pixmap.height, expected->pixmap.height) << source.glyph;
    vpixmapRaster a, b;
    vpixmapOpenRaster(&a, &glyph->pixmap);
    vpixmapOpenRaster(&b, const_cast<vpixmap *>(&expected->pixmap));
    int differing = 0;
    for (int y = 0; y < glyph->pixmap.height; ++y)
      for (int x = 0; x < glyph->pixmap.width; ++x) differing += a.ops.getAt(&a, x, y) != b.ops.getAt(&b, x, y);
    vpixmapCloseRaster(&b);
    vpixmapCloseRaster(&a);
    EXPECT_EQ(differing, 0) << source.glyph;
  }
}

TEST_F(LookDrawTest, CursorsAndNoticesAreLoadedOncePerRecord) {
  lookAndTarget("motif");
  vcursor *block = vlafGetCursor(0);
  EXPECT_EQ(vapplicationGetCurrent()->blockCursor, block) << "the looks other than Windows and CUA set it";
  EXPECT_EQ(vlafGetCursor(0), block);
  vimage *information = vlafGetNoticeImage(2);
  ASSERT_NE(information, nullptr);
  EXPECT_EQ(vlafGetNoticeImage(2), information) << "InformationIcon is loaded once";
  EXPECT_EQ(information->pixmap.width, 32);
}

TEST_F(LookDrawTest, TheGlyphPainterShowsKeyCapsAndCharacters) {
  lookAndTarget("openlook");
  auto masks = [&] {
    int n = 0;
    for (const std::string &call : recorder.take()) n += call.find("drawMaskedImage") != std::string::npos;
    return n;
  };
  struct Row {
    uint32_t binding;
    int masks;  // key caps painted
    int advance;
  };
  const int ctrl = vlafGetGlyph(4)->pixmap.width + 1, del = vlafGetGlyph(5)->pixmap.width + 1,
            space = vlafGetGlyph(13)->pixmap.width + 1;
  const Row rows[] = {
      {0xFCFF0002, 2, ctrl + del},                       // Ctrl+Del: two caps
      {0x00200002, 2, ctrl + space},                     // Ctrl+Space
      {uint32_t{'q'} << 16 | 2, 1, ctrl + widthOf("Q", 1)},  // a character as text
      {0xFA410000, 0, widthOf("PgUp", 4)},               // a named key without a cap: its name
  };
  for (const Row &row : rows) {
    vdrawCurrentPathOps->moveTo(10, 50);
    recorder.take();
    vdrawShowKeyBinding(row.binding);
    int x, y;
    vdrawGetCurrentPoint(&x, &y);
    EXPECT_EQ(masks(), row.masks) << std::hex << row.binding;
    EXPECT_EQ(x - 10, row.advance) << std::hex << row.binding;
  }
}

// A 1-bit system bitmap of cells of 13 x 13, four columns and three rows,
// cell k (k = row * 4 + column from the top left) with its column k set.
std::vector<uint16_t> cellBits() {
  std::vector<uint16_t> bits(4 * 39, 0);
  for (int y = 0; y < 39; ++y)
    for (int column = 0; column < 4; ++column) {
      const int x = column * 13 + (y / 13) * 4 + column;
      bits[y * 4 + x / 16] |= (uint16_t)(0x8000 >> (x % 16));
    }
  for (uint16_t &word : bits) word = (uint16_t)(word << 8 | word >> 8);  // bytes in order
  return bits;
}

TEST_F(LookDrawTest, RegisteredSystemBitmapsStandInForTheirGlyphs) {
  const std::vector<uint16_t> cells = cellBits();
  platformTestSetSystemBitmap(32759, 52, 39, 1, cells.data());  // the cells
  const uint16_t blank[16] = {};
  platformTestSetSystemBitmap(32739, 16, 16, 1, blank);  // the menu arrow
  lookAndTarget("win95");
  // Cell origins from the bitmap's bottom: the column set in each cell.
  const struct {
    int glyph, column;
  } rows[] = {{120, 0}, {121, 1}, {123, 3}, {126, 4}, {129, 7}, {124, 10}, {125, 11}, {130, 8}};
  for (const auto &row : rows) {
    vimage *glyph = vlafGetGlyph(row.glyph);
    ASSERT_EQ(glyph->pixmap.width * 100 + glyph->pixmap.height, 1313) << row.glyph;
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &glyph->pixmap);
    const uint32_t marked = raster.ops.getAt(&raster, row.column, 6);
    for (int x = 0; x < 13; ++x)
      if (x != row.column) {
        EXPECT_NE(raster.ops.getAt(&raster, x, 6), marked) << row.glyph << " column " << x;
      }
    vpixmapCloseRaster(&raster);
  }
  // The menu arrow is inverted: the blank bitmap becomes all ink.
  vimage *arrow = vlafGetGlyph(117);
  ASSERT_EQ(arrow->pixmap.width, 16);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &arrow->pixmap);
  EXPECT_NE(raster.ops.getAt(&raster, 3, 3), 0u);
  vpixmapCloseRaster(&raster);
  platformTestSetSystemBitmap(32739, 0, 0, 0, nullptr);
  platformTestSetSystemBitmap(32759, 0, 0, 0, nullptr);
}

// The system glyphs are kept until the Windows colours or settings change,
// whichever message tells it: then they are loaded from the system again.
TEST_F(LookDrawTest, ColourAndSettingChangesReloadTheSystemGlyphs) {
  lookAndTarget("win95");
  opened(vwindowSTYLE_DEFAULT);  // a top-level window hears the broadcasts
  ASSERT_EQ(vlafGetGlyph(117)->pixmap.width, 13) << "no system bitmap: the mask";
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  int round = 0;
  const struct {
    const char *name;
    std::function<void()> change;
  } changes[] = {
      {"WM_SYSCOLORCHANGE",
       [&] {
         const int element = COLOR_BTNFACE;
         const COLORREF value = (++round & 1) ? RGB(1, 2, 3) : face;
         ASSERT_TRUE(SetSysColors(1, &element, &value));
       }},
      {"WM_WININICHANGE",
       [] {
         LOGFONTA menu{};
         menu.lfHeight = -13;
         std::snprintf(menu.lfFaceName, sizeof menu.lfFaceName, "%s", "Liberation Sans");
         PlatformTestSystemFonts fonts;
         fonts.menu = &menu;
         platformTestSetSystemFonts(fonts);
       }},
  };
  const uint16_t blank[16] = {};
  for (const auto &c : changes) {
    platformTestSetSystemBitmap(32739, 16, 16, 1, blank);
    EXPECT_EQ(vlafGetGlyph(117)->pixmap.width, 13) << c.name << ": kept until the settings change";
    c.change();
    EXPECT_EQ(vlafGetGlyph(117)->pixmap.width, 16) << c.name << ": the system's bitmap";
    platformTestSetSystemBitmap(32739, 0, 0, 0, nullptr);
    c.change();
    EXPECT_EQ(vlafGetGlyph(117)->pixmap.width, 13) << c.name << ": withdrawn, the mask again";
  }
}

}  // namespace
