// How a scroll bar draws itself in each look: the box or bevel, the arrows,
// the thumb (or Open Look elevator with its cable, proportion indicator and
// anchors), the focus mark and the pressed part while it is held.
//
// Everything a pressed or focused part looks like is drawn by the bar's
// drawing itself from the bar's state (the part being tracked, the focus,
// the Windows blink and drag outline), so a part that is pressed or
// released, or a focus that comes or goes, only has its area drawn afresh:
// the screen then always equals a fresh drawing of the bar.
#include <algorithm>

#include "dialog/control/vscrollbar.h"
#include "dialog/control/vscrollbar_int.h"
#include "dialog/control/vslider_int.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"

namespace vscrollbarinternal {

namespace {

constexpr uint32_t kColourMask = (1u << vcolorSchemeFOREGROUND) | (1u << vcolorSchemeBACKGROUND) |
                                 (1u << vcolorSchemeSHADOW_TOP) | (1u << vcolorSchemeSHADOW_BOTTOM) |
                                 (1u << vcolorSchemeBACKGROUND_DEBOSS) | (1u << vcolorSchemeCOLOR_BORDER) |
                                 (1u << vcolorSchemeCOLOR_FOCUS) | (1u << vcolorSchemeSHADOW_TOP_DARK) |
                                 (1u << vcolorSchemeSHADOW_BOTTOM_DARK);

struct Colours {
  vcolorShared *foreground, *background, *top, *bottom, *deboss, *border, *focus, *topDark, *bottomDark;
};

Colours coloursOf(vcontrol *c) {
  vcolorScheme s{};
  vdialogItemDetermineDrawColors(&c->item, kColourMask, &s);
  return {s.entries[vcolorSchemeFOREGROUND],   s.entries[vcolorSchemeBACKGROUND],
          s.entries[vcolorSchemeSHADOW_TOP],   s.entries[vcolorSchemeSHADOW_BOTTOM],
          s.entries[vcolorSchemeBACKGROUND_DEBOSS], s.entries[vcolorSchemeCOLOR_BORDER],
          s.entries[vcolorSchemeCOLOR_FOCUS],  s.entries[vcolorSchemeSHADOW_TOP_DARK],
          s.entries[vcolorSchemeSHADOW_BOTTOM_DARK]};
}

bool empty(const vrect &r) { return r.width <= 0 || r.height <= 0; }

void fill(vcolorShared *colour, const vrect &r) {
  if (empty(r)) return;
  if (colour) vdrawCurrentOps->setColor(colour);
  vdrawCurrentPathOps->rectFill(&r, 1);
}

void fillRGB(uint16_t level, const vrect &r) {
  if (empty(r)) return;
  vdrawSetColorRGB(level, level, level);
  vdrawCurrentPathOps->rectFill(&r, 1);
}

void frame(vcolorShared *colour, const vrect &r) {
  if (empty(r)) return;
  if (colour) vdrawCurrentOps->setColor(colour);
  vdrawFrameRects(&r, 1);
}

void bevel(const vrect &r, vcolorShared *fillColour, vcolorShared *topLeft, vcolorShared *bottomRight, int width) {
  if (empty(r)) return;
  vdrawCurrentOps->setLineWidth(width);
  vdrawBevelRects(&r, 1, fillColour, topLeft, bottomRight);
}

vrect inset(const vrect &r, int by) {
  return {static_cast<int16_t>(r.x + by), static_cast<int16_t>(r.y + by), static_cast<int16_t>(r.width - 2 * by),
          static_cast<int16_t>(r.height - 2 * by)};
}

vrect rect(int x, int y, int width, int height) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(std::max(width, 0)),
          static_cast<int16_t>(std::max(height, 0))};
}

// The bar's drawing works in the horizontal frame; `out` turns a
// rectangle of that frame into the bar's own.
struct Frame {
  vcontrol *bar;
  Shape shape;
  vrect item, track, thumb;  // in the horizontal frame
  bool vertical;
  int pressed;  // the part being tracked, or kNoPart
  vrect out(const vrect &r) const { return vertical ? flip(r) : r; }
};

Frame frameOf(vcontrol *c) {
  Frame f{};
  f.bar = c;
  f.shape = shapeOf(c);
  f.vertical = f.shape.vertical;
  const vrect track = trackRect(f.shape);
  f.item = f.vertical ? flip(c->item.rect) : c->item.rect;
  f.track = f.vertical ? flip(track) : track;
  f.thumb = f.vertical ? flip(c->indicator) : c->indicator;
  f.pressed = vcontrolIsTracking(c) && c->part ? static_cast<int>(c->part - state.parts) : kNoPart;
  return f;
}

bool visible(const vrect &r) { return !empty(r) && vdrawRectIsVisible(&r); }

// An arrow glyph scaled into its box: the box's face in light grey, the
// glyph's ink in black over it.
void image(int glyph, const vrect &r) {
  if (empty(r)) return;
  vdrawSetColorRGB(0xC000, 0xC000, 0xC000);
  vdrawCurrentPathOps->rectFill(&r, 1);
  vdrawCurrentOps->setColor(vcolorGetBlack());
  vdrawImageMask(vlafGetGlyph(glyph), &r);
}

// A glyph mask in the current colour, its origin at (x, y).
void glyphAt(int glyph, int x, int y) {
  vdrawCurrentPathOps->moveTo(x, y);
  vlafShowGlyph(glyph);
}

// The page band between the track's start (or the thumb's end) and the
// thumb, in the horizontal frame, over the given part of the thickness.
vrect pageBand(const Frame &f, bool increment, int start, int end, int y, int height) {
  if (!increment) return rect(start, y, f.thumb.x - start, height);
  const int from = f.thumb.x + f.thumb.width;
  return rect(from, y, end - from, height);
}

bool focusShows(vcontrol *c) { return vdialogItemIsFocusDisplayed(&c->item) != 0; }

// ---- Windows and Win95 ------------------------------------------------------------------------------

// Glyph numbers: [vertical][increment][normal, pressed, unavailable].
constexpr int kWindowsArrows[2][2][3] = {{{72, 73, 74}, {75, 76, 77}}, {{69, 70, 71}, {78, 79, 80}}};
constexpr int kWin95Arrows[2][2][3] = {{{138, 139, 140}, {141, 142, 143}}, {{135, 136, 137}, {144, 145, 146}}};

int arrowGlyph(const int (&table)[2][2][3], const Frame &f, bool increment, bool shows) {
  const int part = increment ? kLineIncrement : kLineDecrement;
  const int form = f.pressed == part ? 1 : shows ? 0 : 2;
  return table[f.vertical][increment][form];
}

void windowsFocus(const Frame &f, const Colours &k) {
  if (!focusShows(f.bar) || vcontrolIsTracking(f.bar) || !vsliderinternal::blinkOn()) return;
  const vrect r = f.out(inset(f.thumb, 2));
  if (empty(r)) return;
  vdrawSaveBracket saved;
  vlafDimRect(&r);
  fill(k.bottom, r);
  saved.restore();
}

void drawWindows(const Frame &f, const Colours &k) {
  const bool shows = thumbShows(f.bar);
  const vrect item = f.bar->item.rect;
  if (shows)
    fill(k.background, item);
  else
    fill(vcolorGetWhite(), item);
  vdrawCurrentOps->setLineWidth(1);
  frame(k.border ? k.border : vcolorGetBlack(), item);
  const int g = f.shape.arrowLength;
  image(arrowGlyph(kWindowsArrows, f, false, shows), f.out(rect(f.item.x, f.item.y, g, f.item.height)));
  image(arrowGlyph(kWindowsArrows, f, true, shows),
        f.out(rect(f.item.x + f.item.width - g, f.item.y, g, f.item.height)));
  if (!shows) return;
  if (f.pressed == kPageDecrement || f.pressed == kPageIncrement)
    fill(k.bottom, f.out(pageBand(f, f.pressed == kPageIncrement, f.track.x, f.track.x + f.track.width,
                                  f.track.y + 1, f.track.height - 2)));
  const vrect thumb = f.bar->indicator;
  if (!visible(thumb)) return;
  // A raised bevel less one pixel at the top and right, then a black frame.
  const vrect face = rect(thumb.x, thumb.y, thumb.width - 1, thumb.height - 1);
  fillRGB(0xC000, face);
  bevel(face, nullptr, k.top, k.bottom, 2);
  vdrawCurrentOps->setLineWidth(1);
  frame(vcolorGetBlack(), thumb);
  windowsFocus(f, k);
  if (state.outlineShown && f.pressed == kThumb) {
    vdrawSaveBracket saved;
    const float dash[2] = {1.0f, 1.0f};
    vdrawCurrentOps->setDash(2, dash, 0.0);
    frame(vcolorGetWhite(), thumb);
    saved.restore();
  }
}

void drawWin95(const Frame &f, const Colours &k) {
  const bool shows = thumbShows(f.bar);
  const vrect track = f.out(f.track);
  // A scroll-bar colour equal to the highlight is shown as the highlight
  // and the face in a 50% stipple; any other is filled as it is.
  // A bar too short for its arrows has no track to fill.
  if (!empty(track) && k.top == k.background) {
    fill(k.top, track);
    vdrawSaveBracket saved;
    vlafDimRect(&track);
    fillRGB(0xC000, track);
    saved.restore();
  } else if (!empty(track)) {
    fill(k.background, track);
  }
  // Arrows as long as the glyph, shorter in proportion on a bar shorter
  // than two arrows.
  const int a = std::min(f.shape.arrowLength, f.item.width / 2);
  image(arrowGlyph(kWin95Arrows, f, false, shows), f.out(rect(f.item.x, f.item.y, a, f.item.height)));
  image(arrowGlyph(kWin95Arrows, f, true, shows),
        f.out(rect(f.item.x + f.item.width - a, f.item.y, a, f.item.height)));
  if (!shows) return;
  if (f.pressed == kPageDecrement || f.pressed == kPageIncrement)
    fill(k.bottom, f.out(pageBand(f, f.pressed == kPageIncrement, f.track.x, f.track.x + f.track.width, f.track.y,
                                  f.track.height)));
  const vrect thumb = f.bar->indicator;
  if (!visible(thumb)) return;
  fillRGB(0xC000, thumb);
  bevel(thumb, nullptr, k.topDark, k.bottomDark, 1);
  bevel(inset(thumb, 1), nullptr, k.top, k.bottom, 1);
  windowsFocus(f, k);
}

// ---- Motif ---------------------------------------------------------------------------------------------

void motifArrow(const Frame &f, const Colours &k, bool increment, int lw) {
  const int t = std::max(f.item.height - 2 * lw, 0);
  const int x = increment ? f.item.x + f.item.width - lw - t : f.item.x + lw;
  const vrect box = f.out(rect(x, f.item.y + lw, t, t));
  if (!visible(box) || t < 4) return;
  const bool pressed = f.pressed == (increment ? kLineIncrement : kLineDecrement);
  vcolorShared *light = pressed ? k.bottom : k.top, *dark = pressed ? k.top : k.bottom;
  const int length = t - 2, half = (t - 2) / 2;
  const int tip = increment ? x + t - 1 : x + 1;
  const int middle = f.item.y + lw + t / 2;
  vdrawCurrentOps->setLineWidth(1);
  if (f.vertical)
    vlafDrawVerticalArrow(middle, tip, increment ? -length : length, half, light, dark, k.background);
  else
    vlafDrawHorizontalArrow(tip, middle, increment ? -length : length, half, light, dark, k.background);
}

// The trough is sunken and a shade darker than the face (BackgroundDeboss),
// so the thumb and the arrows, in the face colour, stand out of it.
void drawMotif(const Frame &f, const Colours &k) {
  const int lw = std::max(f.shape.lineWidth, 1);
  bevel(f.bar->item.rect, k.deboss ? k.deboss : k.background, k.bottom, k.top, lw);
  motifArrow(f, k, false, lw);
  motifArrow(f, k, true, lw);
  const vrect thumb = f.bar->indicator;
  if (visible(thumb)) bevel(thumb, k.background, k.top, k.bottom, lw);
  if (focusShows(f.bar)) {
    vdrawCurrentOps->setLineWidth(1);
    frame(k.foreground, grow(thumb, lw + 1));
  }
}

// ---- CUA -----------------------------------------------------------------------------------------------

constexpr uint16_t kCuaGrey = 0xCCCC;

void cuaArrow(const Frame &f, const Colours &k, bool increment) {
  const vrect box = cuaArrowBox(f.shape, increment);
  if (!visible(box)) return;
  const bool pressed = f.pressed == (increment ? kLineIncrement : kLineDecrement);
  fillRGB(kCuaGrey, box);
  bevel(box, nullptr, pressed ? k.bottom : k.top, pressed ? k.top : k.bottom, 1);
  const vcontrol *c = f.bar;
  const bool atEnd = increment ? int64_t{c->value} >= int64_t{c->max} - c->view : c->value == c->min;
  vdrawCurrentOps->setColor(atEnd ? vcolorGetWhite() : vcolorGetBlack());
  // The CUA set's arrows: 101 up, 102 down, 103 left, 104 right.
  const int glyph = f.vertical ? (increment ? 101 : 102) : (increment ? 104 : 103);
  vimage *g = vlafGetGlyph(glyph);
  const int shift = pressed ? 1 : 0;
  glyphAt(glyph, box.x + (box.width - g->pixmap.width) / 2 + shift, box.y + (box.height - g->pixmap.height) / 2 - shift);
}

void drawCua(const Frame &f, const Colours &k) {
  const bool shows = thumbShows(f.bar);
  const int lw = std::max(f.shape.lineWidth, 1);
  const vrect item = f.bar->item.rect;
  if (shows)
    fill(k.background, item);
  else
    fillRGB(kCuaGrey, item);
  bevel(item, nullptr, k.bottom, k.top, lw);
  cuaArrow(f, k, false);
  cuaArrow(f, k, true);
  if (!shows) return;
  if (f.pressed == kPageDecrement || f.pressed == kPageIncrement)
    fill(k.bottom, f.out(pageBand(f, f.pressed == kPageIncrement, f.item.x + 19, f.item.x + f.item.width - 19,
                                  f.track.y + 1, f.track.height - 2)));
  const vrect thumb = f.bar->indicator;
  if (!visible(thumb)) return;
  fillRGB(kCuaGrey, thumb);
  bevel(thumb, nullptr, k.top, k.bottom, 1);
  if (focusShows(f.bar)) {
    vdrawSaveBracket saved;
    const float dash[2] = {1.0f, 1.0f};
    vdrawCurrentOps->setDash(2, dash, 0.0);
    vdrawCurrentOps->setLineWidth(1);
    frame(k.foreground, inset(thumb, 2));
    saved.restore();
  }
}

// ---- Open Look -------------------------------------------------------------------------------------------

// A solid arrow of `size` columns along the bar, its tip at `tip`,
// pointing to the bar's end (or its start), centred across at `middle`.
void triangle(const Frame &f, vcolorShared *colour, int tip, int middle, int size, bool toEnd) {
  if (colour) vdrawCurrentOps->setColor(colour);
  for (int k = 0; k < size; ++k) {
    const vrect column = f.out(rect(toEnd ? tip - k : tip + k, middle - k, 1, 2 * k + 1));
    vdrawCurrentPathOps->rectFill(&column, 1);
  }
}

// The 2-D elevator's glyph code: by orientation, form and pressed zone.
int elevator2D(const Frame &f, bool full) {
  int zone = 0;
  if (f.pressed == kLineDecrement) zone = 1;
  if (full && f.pressed == kThumb) zone = 2;
  if (f.pressed == kLineIncrement) zone = full ? 3 : 2;
  return (f.vertical ? 1 : 10) + (full ? 0 : 4) + zone;
}

void drawOpenLook(const Frame &f, const Colours &k) {
  const vcontrol *c = f.bar;
  const bool full = openLookFull(f.shape);
  const bool shows = thumbShows(f.bar);
  vcolorShared *ink = state.threeD ? k.bottom : k.foreground;
  fill(k.background, c->item.rect);
  fill(ink, cableRect(f.shape));
  const vrect elevator = c->indicator;
  if (full && shows) fill(k.foreground, indicatorRect(f.shape, rangeOf(c), elevator));
  if (openLookAnchors(f.shape)) {
    for (bool end : {false, true}) {
      const vrect a = f.out(rect(end ? f.item.x + f.item.width - kAnchor : f.item.x, f.track.y, kAnchor, f.track.height));
      const bool pressed = f.pressed == (end ? kEndAnchor : kStartAnchor);
      if (state.threeD) {
        bevel(a, pressed ? k.deboss : k.background, pressed ? k.bottom : k.top, pressed ? k.top : k.bottom, 1);
      } else if (pressed) {
        fill(k.foreground, a);
      } else {
        vdrawCurrentOps->setLineWidth(1);
        frame(k.foreground, a);
      }
    }
  }
  if (!shows || !visible(elevator)) return;
  // The elevator's body: a raised box with an arrow in each arrow zone,
  // then the look's glyph characters over it.
  const vrect h = f.thumb;
  fill(k.background, elevator);
  if (state.threeD)
    bevel(elevator, nullptr, k.top, k.bottom, 1);
  else
    frame(k.foreground, elevator);
  const int middle = h.y + h.height / 2;
  triangle(f, k.foreground, h.x + 4, middle, 5, false);
  triangle(f, k.foreground, h.x + (full ? 2 * kZone : kZone) + 10, middle, 5, true);
  if (full) fill(k.foreground, f.out(rect(h.x + kZone + 6, middle - 1, 3, 3)));
  if (state.threeD) {
    const int codes[2][2] = {{full ? 57 : 136, full ? 58 : 137}, {full ? 54 : 133, full ? 55 : 134}};
    vdrawCurrentOps->setColor(k.top);
    vdrawCurrentPathOps->moveTo(elevator.x, elevator.y);
    _vlafShowGlyphCharacter(codes[f.vertical][0], 0);
    vdrawCurrentOps->setColor(k.bottom);
    vdrawCurrentPathOps->moveTo(elevator.x, elevator.y);
    _vlafShowGlyphCharacter(codes[f.vertical][1], 0);
  } else {
    vdrawCurrentOps->setColor(k.foreground);
    vdrawCurrentPathOps->moveTo(elevator.x, elevator.y);
    _vlafShowGlyphCharacter(elevator2D(f, full), 0);
  }
  // A pressed zone is drawn in (3-D) or inverted (2-D): its box filled.
  int from = -1;
  if (f.pressed == kLineDecrement) from = 0;
  if (f.pressed == kThumb && full) from = kZone;
  if (f.pressed == kLineIncrement) from = full ? 2 * kZone : kZone;
  if (from >= 0) {
    vcolorShared *pressed = state.threeD ? (k.deboss ? k.deboss : k.bottom) : k.foreground;
    fill(pressed, f.out(rect(h.x + from + 2, h.y + 2, kZone - 3, h.height - 4)));
    // The zone's arrow stays visible: in the background over the ink.
    vcolorShared *arrow = state.threeD ? k.foreground : k.background;
    if (f.pressed == kLineDecrement) triangle(f, arrow, h.x + 4, middle, 5, false);
    if (f.pressed == kLineIncrement) triangle(f, arrow, h.x + from + 10, middle, 5, true);
  }
  if (full) {
    vdrawCurrentOps->setColor(ink);
    for (int at : {kZone, 2 * kZone}) fill(ink, f.out(rect(f.thumb.x + at, f.thumb.y + 1, 1, f.thumb.height - 2)));
  }
  if (focusShows(f.bar) && state.threeD) {
    const vrect box = full ? rect(f.thumb.x + 17, f.thumb.y + 2, 11, f.thumb.height - 4)
                           : rect(f.thumb.x + (f.thumb.width - 11) / 2, f.thumb.y + 2, 11, f.thumb.height - 4);
    fill(k.focus ? k.focus : k.foreground, f.out(box));
  }
}

}  // namespace

void drawBar(vdialogItem *item) {
  vcontrol *c = reinterpret_cast<vcontrol *>(item);
  vdrawSaveBracket saved;
  const Frame f = frameOf(c);
  const Colours k = coloursOf(c);
  switch (state.kind) {
    case vlafWINDOWS:
      drawWindows(f, k);
      break;
    case vlafWIN95:
      drawWin95(f, k);
      break;
    case vlafCUA:
      drawCua(f, k);
      break;
    case vlafOPEN_LOOK:
      drawOpenLook(f, k);
      break;
    default:
      drawMotif(f, k);
      break;
  }
  saved.restore();
}

// The focus mark is part of the bar's drawing: the area it covers is
// drawn afresh.
void drawFocus(vdialogItem *item) {
  vcontrol *c = reinterpret_cast<vcontrol *>(item);
  const int margin = std::max(vdialogItemDetermineLineWidth(item), 1) + 2;
  const vrect area = grow(c->indicator, margin);
  // Erased too: the Motif mark reaches outside the item.
  vdialogItemInvalRect(item, &area, 0);
}

void drawPressedPart(vcontrol *c, int part, bool pressed) {
  if (part == kThumb && state.kind == vlafWINDOWS) state.outlineShown = pressed;
  vdialogItemInvalRect(&c->item, &c->item.rect, vdialogItemINVAL_COLOR);
}

}  // namespace vscrollbarinternal
