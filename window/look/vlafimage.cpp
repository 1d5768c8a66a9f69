// Glyphs, cursors and notice images of the looks, and the shared drawing
// operations.
#include "window/look/vlafimage.h"

#include <cstring>

#include "runtime/vex.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vwindow.h"
#include "window/app/vapp.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"

namespace {

const char *const kCursorNames[vlafCURSOR_COUNT] = {
    "BlockCursor",          "IBeamCursor",     "HelpCursor",          "HorizontalResizeCursor",
    "VerticalResizeCursor", "NWSEResizeCursor", "NESWResizeCursor",    "ColumnResizeCursor",
    "RowResizeCursor",      "OmniResizeCursor", "HorizontalSplitCursor", "VerticalSplitCursor",
    "SelectCursor",         "GrabCursor",      "MoveCursor",          "GoodDropCursor",
    "BadDropCursor"};
const char *const kNoticeNames[vlafNOTICE_COUNT] = {"WarningIcon", "CautionIcon", "InformationIcon", "ActionIcon"};

struct GlyphSet {
  int first;
  const char *name;
};
// By first glyph number, last first.
constexpr GlyphSet kGlyphSets[] = {{117, "Win95"}, {89, "CUA"}, {81, "Open Look"}, {17, "Windows"}, {0, "ISO"}};

vimage *glyphs[vlafGLYPH_COUNT];
vimage *glyphMasks[256];
bool glyphFont;  // the glyph font draws the glyph characters
vfont *glyphFontFont;

void releaseImages(void) {
  for (vimage *&glyph : glyphs)
    if (glyph) vinstanceDestroy(&glyph->pixmap.object.instance), glyph = nullptr;
  for (vimage *&mask : glyphMasks)
    if (mask) vinstanceDestroy(&mask->pixmap.object.instance), mask = nullptr;
}

// The glyph-character painters: the glyph font's character at the current
// point moved up by the offset, or the glyph font's mask there.
void showGlyphFontCharacter(int code, int offset) {
  vfont *previous = vdrawCurrentState->attributes->font;
  const bool select = previous != glyphFontFont;
  if (select) vdrawCurrentOps->setFont(glyphFontFont);
  vdrawCurrentPathOps->rMoveTo(0, offset);
  const char character = (char)code;
  vdrawCurrentPathOps->show(&character, 1);
  if (select) vdrawCurrentOps->setFont(previous);
}

void showGlyphMask(int code, int) {
  code &= 0xFF;
  if (!glyphMasks[code]) {
    vresource masks = vresourceGet(vresourceGet(vapplicationGetToolkitResource(vapplicationGetCurrent(),
                                                                               vnameInternLiteral("vlaf")),
                                                vnameInternLiteral("Open Look")),
                                   vnameInternLiteral("Glyph Masks"));
    glyphMasks[code] = vimageLoad(vresourceGetElement(masks, (uint32_t)code));
  }
  vdrawCurrentPathOps->imageMaskAtPoint(glyphMasks[code]);
}

void setUpThenShow(int code, int offset);
void (*glyphCharacterPainter)(int, int) = setUpThenShow;

void setUpThenShow(int code, int offset) {
  vlafGetCurrent();
  if (glyphCharacterPainter == setUpThenShow) glyphCharacterPainter = showGlyphMask;
  glyphCharacterPainter(code, offset);
}

// The notices a record looked for, so that a missing one is not looked
// for again.
const vlafLook *noticesOf;
unsigned noticesLooked;

vresource vlafDictionary(void) {
  return vapplicationGetToolkitResource(vapplicationGetCurrent(), vnameInternLiteral("vlaf"));
}

// The current colour and line width, put back at the end of the scope.
class Keeper {
 public:
  Keeper() : colour_(vdrawCurrentState->foreground), width_(vdrawCurrentState->lineWidth) {
    if (colour_) vcolorRetain(colour_);
  }
  Keeper(const Keeper &) = delete;
  Keeper &operator=(const Keeper &) = delete;
  ~Keeper() {
    try {
      if (colour_) vdrawCurrentOps->setColor(colour_);
      vdrawCurrentOps->setLineWidth(width_);
    } catch (...) {
    }
    if (colour_) vcolorRelease(colour_);
  }

 private:
  vcolorShared *colour_;
  double width_;
};

// gSave now, gRestore by restore() or when an exception leaves the scope.
class SaveBracket {
 public:
  SaveBracket() { vdrawCurrentOps->gSave(); }
  SaveBracket(const SaveBracket &) = delete;
  SaveBracket &operator=(const SaveBracket &) = delete;
  ~SaveBracket() {
    if (restored_) return;
    try {
      vdrawCurrentOps->gRestore();
    } catch (...) {
    }
  }
  void restore() {
    restored_ = true;
    vdrawCurrentOps->gRestore();
  }

 private:
  bool restored_ = false;
};

int roundFixed(vfixed v) { return (int)(((int64_t)v + 0x8000) >> 16); }

struct Point {
  int x, y;
};

// Fills the polygon in the colour (nothing for a null colour); the
// points' axes are exchanged when `swap` is set.
void fillPolygon(vcolorShared *colour, const Point *points, int count, bool swap = false) {
  if (!colour) return;
  vdrawCurrentOps->setColor(colour);
  vdrawCurrentPathOps->newPath();
  for (int i = 0; i < count; ++i) {
    const int x = swap ? points[i].y : points[i].x, y = swap ? points[i].x : points[i].y;
    if (i == 0)
      vdrawCurrentPathOps->moveTo(x, y);
    else
      vdrawCurrentPathOps->lineTo(x, y);
  }
  vdrawCurrentPathOps->closePath();
  vdrawCurrentPathOps->fill(vdrawFILL_WINDING);
}

void drawArrow(int x, int y, int length, int halfWidth, vcolorShared *c1, vcolorShared *c2, vcolorShared *c3,
               bool vertical) {
  Keeper keep;
  const int lw = vdrawCurrentState->roundedLineWidth;
  const int e = length < 0 ? -lw : lw;
  const int h = 2 * e + e / 2 - 2 * halfWidth;
  // In the horizontal frame; the vertical arrow exchanges the axes.
  const Point one[] = {{x + 2 * e, y}, {x + length, y + halfWidth - e}, {x + length - e, y + halfWidth - e + h}};
  const Point two[] = {{x, y}, {x + 2 * e, y}, {x + length, y + halfWidth - e}, {x + length, y + halfWidth}};
  Point three[6] = {{x, y}};
  const Point moves[] = {{length, -halfWidth}, {0, 2 * halfWidth}, {-e, -e}, {0, h},
                         {3 * e - length, halfWidth - e / 2 - e}};
  for (int i = 0; i < 5; ++i) three[i + 1] = {three[i].x + moves[i].x, three[i].y + moves[i].y};
  fillPolygon(c1, one, 3, vertical);
  fillPolygon(c2, two, 4, vertical);
  fillPolygon(c3, three, 6, vertical);
}

bool windowsLook(void) {
  const vlafKind kind = vlafGetCurrent()->kind;
  return kind == vlafWINDOWS || kind == vlafWIN95;
}

// The focus-frame flag set for the scope.
struct FocusFrame {
  bool set;
  explicit FocusFrame(bool on) : set(on) {
    if (set) _vlafSetFocusFrame(1);
  }
  ~FocusFrame() {
    if (set) _vlafSetFocusFrame(0);
  }
};

}  // namespace

void _vlafLoadImages(void) {
  glyphCharacterPainter = showGlyphMask;
  glyphFont = false;
  if (!vprefGetString(vprefGetRoot(), vscribeLiteral("noglyphfont"))) {
    vwindowOpen(vwindowGetRoot());
    vfont *font = vfontFind(vscribeLiteral("family:open look glyph-size:12"));
    if (font && std::strcmp(font->face->family->name, "open look glyph") == 0 &&
        (int)(font->matrix->a + 0.5) == 12) {
      glyphFont = true;
      glyphFontFont = font;
      glyphCharacterPainter = showGlyphFontCharacter;
    }
  }
  vmoduleAddExitHandler(releaseImages);
}

int _vlafUsesGlyphFont(void) { return glyphFont ? 1 : 0; }

void _vlafShowGlyphCharacter(int code, int offset) { glyphCharacterPainter(code, offset); }

vimage *vlafGetGlyph(int number) {
  if (number < 0 || number >= vlafGLYPH_COUNT) _vexGenerate(&vexArgRangeClass, vexEND);
  if (!glyphs[number]) {
    for (const GlyphSet &set : kGlyphSets) {
      if (number < set.first) continue;
      vresource masks = vresourceGet(vresourceGet(vlafDictionary(), vnameInternLiteral(set.name)),
                                     vnameInternLiteral("Masks"));
      glyphs[number] = vimageLoad(vresourceGetElement(masks, (uint32_t)(number - set.first)));
      break;
    }
  }
  return glyphs[number];
}

void vlafShowGlyph(int number) { vdrawCurrentPathOps->imageMaskAtPoint(vlafGetGlyph(number)); }

vcursor *vlafGetCursor(int index) {
  if (index < 0 || index >= vlafCURSOR_COUNT) _vexGenerate(&vexArgRangeClass, vexEND);
  vlafLook *l = vlafGetCurrent();
  if (!l->cursors[index])
    l->cursors[index] = vcursorLoad(vresourceGet(l->dictionary, vnameInternLiteral(kCursorNames[index])));
  return l->cursors[index];
}

vimage *vlafGetNoticeImage(int index) {
  if (index < 0 || index >= vlafNOTICE_COUNT)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "laf image out of bounds", vexEND);
  vlafLook *l = vlafGetCurrent();
  if (noticesOf != l) noticesOf = l, noticesLooked = 0;
  if (!(noticesLooked & (1u << index))) {
    vresource entry;
    if (vresourceTestGet(l->dictionary, vnameInternLiteral(kNoticeNames[index]), &entry))
      l->notices[index] = vimageLoad(entry);
    noticesLooked |= 1u << index;
  }
  return l->notices[index];
}

void vlafDrawMnemonic(const char *string, int mnemonic) {
  if (!string) _vexGenerate(&vexArgNullClass, vexEND);
  const char *at = std::strchr(string, mnemonic);
  if (!mnemonic || !at) return;
  Keeper keep;
  vdrawCurrentOps->setLineWidth(1);
  vfont *font = vdrawCurrentState->attributes->font;
  const int before = font ? roundFixed(vfontStringWidth(font, string, (size_t)(at - string))) : 0;
  vdrawCurrentPathOps->rMoveTo(before, vlafGetCurrent()->kind == vlafCUA ? -1 : 0);
  vdrawUnderlineString(at, 1, 0);
}

void vlafDrawMnemonicString(const char *string, int mnemonic, const vrect *rect, int flags) {
  if (!string) _vexGenerate(&vexArgNullClass, vexEND);
  const int length = (int)std::strlen(string);
  SaveBracket bracket;
  vdrawMoveToStringInRect(string, length, rect, flags);
  if (mnemonic) {
    double x, y;
    vdrawGetCurrentPointFloat(&x, &y);
    vlafDrawMnemonic(string, mnemonic);
    vdrawCurrentPathOps->moveToFloat(x, y);
  }
  vdrawCurrentPathOps->show(string, length);
  bracket.restore();
}

void vlafDrawBox3D(const vrect *rect, vcolorShared *fill, vcolorShared *top, vcolorShared *bottom) {
  if (!rect) _vexGenerate(&vexArgNullClass, vexEND);
  Keeper keep;
  const vrect bevel = {(int16_t)(rect->x + 1), (int16_t)(rect->y + 1), (int16_t)(rect->width - 2),
                       (int16_t)(rect->height - 2)};
  vdrawBevelRects(&bevel, 1, nullptr, top, bottom);
  if (fill) {
    const int inset = vdrawCurrentState->roundedLineWidth + 1;
    vdrawCurrentOps->setColor(fill);
    vdrawFillRect(rect->x + inset, rect->y + inset, rect->width - 2 * inset, rect->height - 2 * inset);
  }
}

void vlafDrawDiamond(const vrect *rect, vcolorShared *fill, vcolorShared *upper, vcolorShared *lower) {
  if (!rect) _vexGenerate(&vexArgNullClass, vexEND);
  Keeper keep;
  const int x = rect->x, y = rect->y, b = rect->height / 2, w = vdrawCurrentState->roundedLineWidth;
  const Point up[] = {{x, y + b}, {x + b, y + 2 * b}, {x + 2 * b, y + b},
                      {x + 2 * b - w, y + b}, {x + b, y + 2 * b - w}, {x + w, y + b}};
  const Point down[] = {{x, y + b}, {x + b, y}, {x + 2 * b, y + b}, {x + 2 * b - w, y + b}, {x + b, y + w}, {x + w, y + b}};
  const int ix = x + w + 1, inner = b - w - 1;
  const Point middle[] = {{ix, y + b}, {ix + inner, y + b + inner}, {ix + 2 * inner, y + b}, {ix + inner, y + b - inner}};
  fillPolygon(upper, up, 6);
  fillPolygon(lower, down, 6);
  fillPolygon(fill, middle, 4);
}

void vlafDrawHorizontalArrow(int x, int y, int length, int halfWidth, vcolorShared *colour1, vcolorShared *colour2,
                             vcolorShared *colour3) {
  drawArrow(x, y, length, halfWidth, colour1, colour2, colour3, false);
}

void vlafDrawVerticalArrow(int x, int y, int length, int halfWidth, vcolorShared *colour1, vcolorShared *colour2,
                           vcolorShared *colour3) {
  drawArrow(y, x, length, halfWidth, colour1, colour2, colour3, true);
}

void _vlafEnlargeStipple(int width, int height) {
  vimage *stipple = vlafGetGlyph(vlafSTIPPLE_GLYPH);
  // The enlarged stipple is drawn into a copy, which replaces the glyph
  // only when it is complete.
  vobject *copy = vobjectClone(&stipple->pixmap.object);
  vinstanceGuard guard(&copy->instance);
  vimage *enlarged = reinterpret_cast<vimage *>(copy);
  vpixmapSetSize(&enlarged->pixmap, width, height, vpixmapSIZE_FILL, 0);
  SaveBracket bracket;
  vdrawUseImageDevice(enlarged, vdrawTargetMASK);
  const vrect area = {0, 0, (int16_t)width, (int16_t)height};
  vdrawCurrentPathOps->moveTo(0, 0);
  vdrawTileImage(stipple, &area, vdrawImageAtPoint);
  bracket.restore();
  glyphs[vlafSTIPPLE_GLYPH] = reinterpret_cast<vimage *>(guard.release());
  vinstanceDestroy(&stipple->pixmap.object.instance);
}

void vlafDimRect(const vrect *rect) {
  if (!rect) _vexGenerate(&vexArgNullClass, vexEND);
  if (!windowsLook()) return;
  vimage *stipple = vlafGetGlyph(vlafSTIPPLE_GLYPH);
  if (stipple->pixmap.width < rect->width || stipple->pixmap.height < rect->height) {
    _vlafEnlargeStipple(rect->width + (rect->width & 1), rect->height + (rect->height & 1));
    stipple = vlafGetGlyph(vlafSTIPPLE_GLYPH);
  }
  vdrawCurrentPathOps->moveTo(rect->x, rect->y);
  vdrawCurrentPathOps->maskPathAtPoint(stipple);
  vdrawCurrentPathOps->clip(vdrawFILL_WINDING);
  vdrawCurrentPathOps->newPath();
}

void vlafDrawFocusRects(const vrect *rects) {
  FocusFrame flag(windowsLook());
  vdrawFrameRects(rects, 1);
}

void vlafDrawDimmedString(const char *string, int mnemonic, const vrect *rect, int flags, const vcolorScheme *scheme) {
  if (!scheme) _vexGenerate(&vexArgNullClass, vexEND);
  const vlafKind kind = vlafGetCurrent()->kind;
  auto entry = [&](int i) -> vcolorShared * { return (scheme->mask >> i & 1) ? scheme->entries[i] : nullptr; };
  if (kind == vlafWINDOWS) {
    SaveBracket bracket;
    vcolorShared *disabled = entry(1), *background = entry(2);
    vcolorShared *black = vcolorGetBlack();
    if (disabled && vcolorEqual(&disabled->color, &black->color)) {
      vlafDimRect(rect);
    } else if (disabled && background && vcolorEqual(&disabled->color, &background->color)) {
      vlafDimRect(rect);
      vdrawCurrentOps->setColor(black);
    }
    vlafDrawMnemonicString(string, mnemonic, rect, flags);
    bracket.restore();
  } else if (kind == vlafWIN95) {
    Keeper keep;
    if (vcolorShared *top = entry(4)) {
      vdrawCurrentOps->setColor(top);
      const vrect moved = {(int16_t)(rect->x + 1), (int16_t)(rect->y - 1), rect->width, rect->height};
      vlafDrawMnemonicString(string, mnemonic, &moved, flags);
    }
    if (vcolorShared *bottom = entry(6)) vdrawCurrentOps->setColor(bottom);
    vlafDrawMnemonicString(string, mnemonic, rect, flags);
  } else {
    vlafDrawMnemonicString(string, mnemonic, rect, flags);
  }
}
