// How a slider draws itself, its focus and its pressed parts in each look.
// Figures are given for a horizontal slider relative to the item's origin
// (u along, v across); a vertical slider exchanges the axes.
//
// Everything is drawn inside the item's rectangle. The thumb is drawn
// opaque and the same wherever it stands, so that a move may copy its
// pixels on the screen: only what lies outside the thumb's picture depends
// on its place, and a move draws that afresh.
#include <algorithm>
#include <cmath>
#include <utility>

#include "dialog/control/vslider.h"
#include "dialog/control/vslider_int.h"
#include "dialog/item/vdialogitemlist.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"

namespace vsliderinternal {

namespace {

// The Windows look's colours: black, light grey and dark grey.
struct Colours {
  // Null until makeColours has run and again after releaseColours, so code that reads them must
  // run after makeColours in the same drawing.
  vcolorShared *black, *light, *dark;
} colours;

// Returns a shared colour that the caller owns: the three made here are kept in `colours` and
// given back by releaseColours. The level is 16 bits per channel, so 0xC000 is three quarters of
// full brightness.
vcolorShared *internGrey(uint16_t level) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, level, level, level);
  return vcolorIntern(&c);
}

void makeColours() {
  // Black stands for all three: they are made together and cleared together, so one test is enough
  // and repeated calls cost nothing.
  if (colours.black) return;
  colours.black = internGrey(0);
  colours.light = internGrey(0xC000);
  colours.dark = internGrey(0x6000);
}

// Each bit is the index of a scheme entry. paletteOf asks for these roles and no others, so a new
// Palette member needs its bit here as well, or it may get nothing but its fallback.
constexpr uint32_t kRoles = (1u << vcolorSchemeFOREGROUND) | (1u << vcolorSchemeBACKGROUND) |
                            (1u << vcolorSchemeSHADOW_TOP) | (1u << vcolorSchemeSHADOW_BOTTOM) |
                            (1u << vcolorSchemeBACKGROUND_DEBOSS) | (1u << vcolorSchemeCOLOR_BORDER) |
                            (1u << vcolorSchemeSHADOW_BOTTOM_DARK);

// The item's colours for drawing (the disabled ones when disabled); a role
// the chain leaves open falls back to the foreground or the background.
struct Palette {
  // Plain pointers that nothing here releases; a palette is built for one drawing and dropped with
  // it.
  vcolorShared *foreground, *background, *top, *bottom, *deboss, *border, *bottomDark;
};

// Asks the item for the roles in kRoles and fills the gaps, so that the drawing code can use any
// member without testing it.
Palette paletteOf(vdialogItem *item) {
  vcolorScheme scheme{};
  vdialogItemDetermineDrawColors(item, kRoles, &scheme);
  auto at = [&](int entry, vcolorShared *fallback) {
    // An entry is read only when its mask bit is set, and a set bit with a null colour still takes
    // the fallback.
    vcolorShared *c = (scheme.mask >> entry) & 1u ? scheme.entries[entry] : nullptr;
    return c ? c : fallback;
  };
  Palette p{};
  // Foreground and background come first because the later fallbacks read them. The last line
  // likewise needs p.bottom: with neither shadow given, bottomDark takes bottom, which has already
  // taken the foreground.
  p.foreground = at(vcolorSchemeFOREGROUND, vcolorGetBlack());
  p.background = at(vcolorSchemeBACKGROUND, vcolorGetWhite());
  p.top = at(vcolorSchemeSHADOW_TOP, p.background);
  p.bottom = at(vcolorSchemeSHADOW_BOTTOM, p.foreground);
  p.deboss = at(vcolorSchemeBACKGROUND_DEBOSS, p.background);
  p.border = at(vcolorSchemeCOLOR_BORDER, p.foreground);
  p.bottomDark = at(vcolorSchemeSHADOW_BOTTOM_DARK, p.bottom);
  return p;
}

void setColour(vcolorShared *c) {
  // A null colour leaves the current one in force, so what follows is drawn in the colour set
  // before.
  if (c) vdrawCurrentOps->setColor(c);
}

void fill(const vrect &r, vcolorShared *c) {
  // Callers compute lengths by subtraction and rely on this test. With the thumb at the very
  // start, cuaPage gives a length of 0 - 1 = -1, and nothing is drawn.
  if (r.width <= 0 || r.height <= 0) return;
  setColour(c);
  vdrawCurrentPathOps->rectFill(&r, 1);
}

void lineWidth(int w) { vdrawCurrentOps->setLineWidth(w); }

// A rectangle in the item's own terms (u along, v across).
vrect at(const Shape &s, int u, int v, int length, int thickness) {
  // The result is in the same coordinates as the item's rectangle, ready for the drawing calls.
  // pointAt does the same for a single point, and the two must exchange the axes alike or outlines
  // and boxes would part on vertical sliders.
  return localRect(s.item, s.vertical, u, v, length, thickness);
}
void pointAt(const Shape &s, int u, int v, int *x, int *y) {
  *x = s.vertical ? s.item.x + v : s.item.x + u;
  *y = s.vertical ? s.item.y + u : s.item.y + v;
}

int itemLength(const Shape &s) { return alongLength(s.item, s.vertical); }
int itemThickness(const Shape &s) { return acrossLength(s.item, s.vertical); }
// The thumb's start and end along, from the item's origin.
int thumbStartU(const Shape &s) { return alongStart(s.thumb, s.vertical) - alongStart(s.item, s.vertical); }
// The end is the first place past the thumb: a start of 60 and a length of 20 give 80. Differences
// of such ends are therefore lengths, with no correction by one.
int thumbEndU(const Shape &s) { return thumbStartU(s) + alongLength(s.thumb, s.vertical); }
int trackStartU(const Shape &s) { return alongStart(s.track, s.vertical) - alongStart(s.item, s.vertical); }
int trackEndU(const Shape &s) { return trackStartU(s) + alongLength(s.track, s.vertical); }

// The thumb split in two halves along the track.
void halves(const Shape &s, const vrect &thumb, vrect out[2]) {
  // An odd length gives its spare pixel to the second half: 11 splits into 5 and 6, the second
  // starting at start + 5, so the halves meet without a gap or an overlap.
  int start = alongStart(thumb, s.vertical), length = alongLength(thumb, s.vertical);
  int across = acrossStart(thumb, s.vertical), thickness = acrossLength(thumb, s.vertical);
  out[0] = alongRect(s.vertical, start, across, length / 2, thickness);
  out[1] = alongRect(s.vertical, start + length / 2, across, length - length / 2, thickness);
}

// An empty thumb is ruled out before the visibility test; the second test skips thumbs that the
// present drawing would not show.
bool thumbVisible(const Shape &s) { return s.thumb.width > 0 && s.thumb.height > 0 && vdrawRectIsVisible(&s.thumb); }

// A filled triangle in item terms.
void triangle(const Shape &s, const int (&points)[6], vcolorShared *c) {
  // The points are three (u, v) pairs. Exchanging the axes for a vertical slider reverses the
  // direction in which the outline runs, which does not matter to a winding fill.
  setColour(c);
  vdrawCurrentPathOps->newPath();
  int x, y;
  pointAt(s, points[0], points[1], &x, &y);
  vdrawCurrentPathOps->moveTo(x, y);
  for (int i = 2; i < 6; i += 2) {
    pointAt(s, points[i], points[i + 1], &x, &y);
    vdrawCurrentPathOps->lineTo(x, y);
  }
  vdrawCurrentPathOps->closePath();
  vdrawCurrentPathOps->fill(vdrawFILL_WINDING);
}

// The glyph is placed at the current point and takes the current colour, so both are set first.
// The coordinates are final ones, not u and v.
void glyphAt(int number, int x, int y, vcolorShared *c) {
  setColour(c);
  vdrawCurrentPathOps->moveTo(x, y);
  vlafShowGlyph(number);
}

// ---- Motif (and the looks without drawing of their own) --------------------------------------------

// The frames stay inside the item: what lies outside it is no item's to
// draw.
void motifFocus(const Shape &s, vcolorShared *c) {
  vrect h[2];
  halves(s, s.thumb, h);
  // With a line width of 1 each half grows by 2 pixels on every side: halves at 10..20 and 20..30
  // become frames at 8..22 and 18..32, which cross in the middle. paintedThumb uses the same
  // growth and must change together with this one.
  int grow = s.lineWidth + 1;
  for (vrect &r : h) vrectInset(&r, -grow, -grow, &r);
  vdrawSaveBracket clip;
  vdrawCurrentPathOps->rectClip(&s.item, 1);
  setColour(c);
  lineWidth(1);
  vdrawFrameRects(h, 2);
  clip.restore();
}

void drawMotif(const Shape &s, const Palette &p) {
  // The item's bevel takes the shadow colours in the opposite order to the thumb's, so the trough
  // looks sunken and the thumb raised. The trough is painted first, over the whole item, and the
  // thumb goes on top. Unlike the other looks, this one draws the thumb without asking thumbShows.
  vdrawBevelRects(&s.item, 1, p.background, p.bottom, p.top);
  if (thumbVisible(s)) {
    vdrawSaveBracket clip;
    vdrawCurrentPathOps->rectClip(&s.thumb, 1);
    vrect h[2];
    halves(s, s.thumb, h);
    vdrawBevelRects(h, 2, nullptr, p.top, p.bottom);
    clip.restore();
  }
  // Comes after the thumb's clip is restored, since the focus frames reach beyond the thumb and
  // would be cut off by it.
  if (s.focusShown) motifFocus(s, p.foreground);
}

// ---- CUA ----------------------------------------------------------------------------------------------

int cuaOffset(const Shape &s) { return s.marks ? 6 : 0; }
vrect cuaGroove(const Shape &s) { return at(s, 0, cuaOffset(s) + 4, itemLength(s) - 20, 9); }
// Both arrows sit at the far end, two pixels past the groove. For a length of 200 the groove
// covers 0..180, the decrement arrow 182..191 and the increment arrow 191..200.
vrect cuaArrow(const Shape &s, bool increment) {
  return at(s, itemLength(s) - (increment ? 9 : 18), cuaOffset(s) + 4, 9, 9);
}
// The groove's inside on one side of the thumb, without its one-pixel edge. With a length of 200
// and a thumb at 60..80 the areas are 1..60 and 80..179. Beside a thumb at either end the length
// can reach zero or less, which fill ignores.
vrect cuaPage(const Shape &s, bool increment) {
  int v = cuaOffset(s) + 5;
  if (!increment) return at(s, 1, v, thumbStartU(s) - 1, 7);
  return at(s, thumbEndU(s), v, itemLength(s) - 21 - thumbEndU(s), 7);
}

void cuaThumb(const Shape &s, const Palette &p, vcolorShared *focusColour) {
  // Tested here because both drawCua and cuaFocus come through this function.
  if (!s.thumbShows || !thumbVisible(s)) return;
  vdrawSaveBracket clip;
  vdrawCurrentPathOps->rectClip(&s.thumb, 1);
  fill(s.thumb, p.background);
  lineWidth(1);
  setColour(p.foreground);
  vdrawFrameRoundRects(&s.thumb, 1, 2);
  vrect inner;
  vrectInset(&s.thumb, 1, 1, &inner);
  vrect h[2];
  halves(s, inner, h);
  vdrawBevelRects(h, 2, nullptr, p.top, p.bottom);
  if (s.focusShown) {
    // The focus mark is 2 pixels along and 4 across, centred on the thumb: for a thumb at 60..80
    // the centre is 70 and the mark covers 69..71.
    int centre = (thumbStartU(s) + thumbEndU(s)) / 2;
    int middle = acrossStart(s.thumb, s.vertical) - acrossStart(s.item, s.vertical) + acrossLength(s.thumb, s.vertical) / 2;
    fill(at(s, centre - 1, middle - 2, 2, 4), focusColour);
  }
  clip.restore();
}

// Frames the groove before drawing the thumb, so that the thumb covers the frame where they cross.
// This is why a focused slider has its thumb drawn again after the normal drawing.
void cuaFocus(const Shape &s, const Palette &p, vcolorShared *c) {
  setColour(c);
  lineWidth(1);
  vrect groove = cuaGroove(s);
  vdrawFrameRects(&groove, 1);
  cuaThumb(s, p, c);
}

void drawCua(const Shape &s, const Palette &p) {
  const int m = cuaOffset(s), length = itemLength(s);
  fill(s.item, p.background);
  vrect groove = cuaGroove(s);
  // The groove's edge is two pixels wide. That leaves 5 of its 9 pixels free, from m + 6 on, which
  // is just where the next fill goes; the width returns to 1 before the arrows.
  lineWidth(2);
  vdrawBevelRects(&groove, 1, nullptr, p.bottom, p.top);
  // The bar runs from the groove's inner start to the thumb's far end, for example 2..80 for a
  // thumb at 60..80. The stretch under the thumb is covered when the thumb is drawn later.
  if (s.thumbShows) fill(at(s, 2, m + 6, thumbEndU(s) - 2, 5), p.foreground);
  lineWidth(1);
  vrect arrows[2] = {cuaArrow(s, false), cuaArrow(s, true)};
  vdrawBevelRects(arrows, 2, p.background, p.top, p.bottom);
  // These repeat the corners of the two cuaArrow boxes, so a change to the arrows' place must be
  // made in both.
  const int u0 = length - 18, u1 = length - 9, v0 = m + 4;
  triangle(s, {u0 + 2, v0 + 4, u0 + 6, v0 + 1, u0 + 6, v0 + 7}, p.foreground);
  triangle(s, {u1 + 6, v0 + 4, u1 + 2, v0 + 1, u1 + 2, v0 + 7}, p.foreground);
  if (s.marks) {
    // A length of 230, a range of 0 to 100, View 0 and Page 10 give 200 x 10 / 100 = 20 pixels.
    // `last` is then 200 / 20 = 10, and eleven ticks stand at 5, 25 and so on up to 205. A spacing
    // of 0, the mark of an unusable range, fails the test and so never reaches the division.
    double spacing = tickSpacing(length, 30, s.min, s.max, s.view, s.page);
    if (spacing > 3.0) {
      int last = static_cast<int>((length - 30) / spacing);
      for (int k = 0; k <= last; ++k) fill(at(s, 5 + static_cast<int>(k * spacing), 0, 1, 6), p.foreground);
    }
  }
  cuaThumb(s, p, p.foreground);
  if (s.focusShown) cuaFocus(s, p, p.foreground);
}

// ---- Open Look ------------------------------------------------------------------------------------------

// The glyph characters: the start anchor, the channel's start, the thumb,
// the channel's end and the end anchor (3-D); the start anchor, the thumb
// and the end anchor (2-D).
struct OpenLookCodes {
  int startAnchor, channelStart, thumb, channelEnd, endAnchor;
};
// A code of -1 means the 2-D look has no such glyph; glyphCharacterAt skips it, so drawOpenLook
// needs no case of its own.
OpenLookCodes openLookCodes(const Shape &s) {
  if (s.threeD) return s.vertical ? OpenLookCodes{83, 82, 84, 80, 79} : OpenLookCodes{64, 63, 77, 66, 65};
  return s.vertical ? OpenLookCodes{181, -1, 84, -1, 180} : OpenLookCodes{173, -1, 77, -1, 174};
}

int openLookTrackV(const Shape &s) { return acrossStart(s.track, s.vertical) - acrossStart(s.item, s.vertical); }

void glyphCharacterAt(const Shape &s, int code, int u, int v, vcolorShared *c) {
  if (code < 0) return;
  int x, y;
  pointAt(s, u, v, &x, &y);
  setColour(c);
  vdrawCurrentPathOps->moveTo(x, y);
  _vlafShowGlyphCharacter(code, 0);
}

// The solid mark inside the thumb, shortened by one pixel along the slider. A horizontal thumb of
// 20 by 11 gives 14 by 5 after the inset, then 13 by 5. The vertical box also moves one pixel left
// and one up. The limit at 0 keeps a very short thumb from giving a negative length.
vrect openLookFocusBox(const Shape &s) {
  vrect box;
  vrectInset(&s.thumb, 3, 3, &box);
  if (s.vertical) {
    box.height = static_cast<int16_t>(std::max(0, box.height - 1));
    box.x = static_cast<int16_t>(box.x - 1);
    box.y = static_cast<int16_t>(box.y + 1);
  } else {
    box.width = static_cast<int16_t>(std::max(0, box.width - 1));
  }
  return box;
}

// Six pixels along by eleven across, starting at v = 2 like the anchor glyphs in drawOpenLook, so
// that the pressed picture falls on the anchor.
vrect openLookAnchor(const Shape &s, bool end) { return at(s, end ? itemLength(s) - 6 : 0, 2, 6, 11); }

void drawOpenLook(const Shape &s, const Palette &p) {
  const int length = itemLength(s), tv = openLookTrackV(s);
  const OpenLookCodes codes = openLookCodes(s);
  const int channelStart = trackStartU(s), channelEnd = trackEndU(s);
  fill(s.item, p.background);
  // The channel: a 5-pixel groove along the middle of the track.
  vrect channel = at(s, channelStart, tv + 5, channelEnd - channelStart, 5);
  lineWidth(1);
  if (s.threeD) {
    vdrawBevelRects(&channel, 1, nullptr, p.bottom, p.top);
  } else {
    setColour(p.foreground);
    vdrawFrameRects(&channel, 1);
  }
  glyphCharacterAt(s, codes.channelStart, channelStart, tv, p.foreground);
  glyphCharacterAt(s, codes.channelEnd, channelEnd - 1, tv, p.foreground);
  if (s.thumbShows) fill(at(s, thumbEndU(s), tv + 6, channelEnd - thumbEndU(s), 3), p.foreground);
  glyphCharacterAt(s, codes.startAnchor, 0, 2, p.foreground);
  glyphCharacterAt(s, codes.endAnchor, length - 6, 2, p.foreground);
  if (s.marks) {
    double spacing = tickSpacing(length, 26, s.min, s.max, s.view, s.page);
    if (spacing > 3.0) {
      int last = static_cast<int>((length - 26) / spacing);
      for (int k = 0; k <= last; ++k) {
        // The offset is cut to whole pixels for each tick from k x spacing, not added up, so
        // rounding errors do not grow along the row.
        vrect tick = at(s, 12 + static_cast<int>(k * spacing), 0, 2, 5);
        if (s.threeD)
          vdrawBevelRects(&tick, 1, nullptr, p.top, p.bottom);
        else
          fill(tick, p.foreground);
      }
    }
  }
  if (s.thumbShows && thumbVisible(s)) {
    vdrawSaveBracket clip;
    vdrawCurrentPathOps->rectClip(&s.thumb, 1);
    // The filled background makes the thumb opaque: without it the channel drawn before would show
    // through, and its pixels could not be copied to another place.
    fill(s.thumb, p.background);
    setColour(p.foreground);
    lineWidth(1);
    vdrawFrameRects(&s.thumb, 1);
    setColour(p.foreground);
    vdrawCurrentPathOps->moveTo(s.thumb.x, s.thumb.y);
    _vlafShowGlyphCharacter(codes.thumb, 0);
    clip.restore();
    if (s.focusShown) fill(openLookFocusBox(s), p.foreground);
  }
}

// ---- Windows --------------------------------------------------------------------------------------------

vrect windowsArrow(const Shape &s, bool increment) {
  // The boxes share a one-pixel border. For a length of 200 the decrement box covers 167..184 and
  // the increment box 183..200, while the groove ends at 168 and so shares column 167 with the
  // first box.
  return at(s, itemLength(s) - (increment ? 17 : 33), 5, 17, 15);
}
int windowsArrowGlyph(const Shape &s, bool increment) {
  if (s.vertical) return increment ? 39 : 40;
  return increment ? 38 : 37;
}
// The 13 pixels across from v = 6 are the 15-pixel groove without its frame, so a pressed page
// area leaves the frame alone.
vrect windowsPage(const Shape &s, bool increment) {
  if (!increment) return at(s, trackStartU(s), 6, thumbStartU(s) - trackStartU(s), 13);
  return at(s, thumbEndU(s), 6, trackEndU(s) - thumbEndU(s), 13);
}

// The arrow glyph centred in the box, moved by (dx, dy).
void windowsArrowGlyph(const Shape &s, const vrect &box, bool increment, int dx, int dy, vcolorShared *c) {
  // The shift is in screen axes for both orientations: (1, -1) is one pixel right and one down, as
  // y grows upwards. When the spare room is odd, the extra pixel falls to the right or on top: a
  // glyph 8 wide in a box of 17 starts 4 pixels in.
  vimage *glyph = vlafGetGlyph(windowsArrowGlyph(s, increment));
  int x = box.x + (box.width - glyph->pixmap.width) / 2 + dx;
  int y = box.y + (box.height - glyph->pixmap.height) / 2 + dy;
  glyphAt(windowsArrowGlyph(s, increment), x, y, c);
}

// Reads colours.dark, so makeColours must have run; drawWindows calls it before anything else.
void windowsBox(const Shape &s, const Palette &p, bool increment) {
  vrect box = windowsArrow(s, increment);
  lineWidth(1);
  setColour(p.border);
  vdrawFrameRects(&box, 1);
  vrect inner;
  vrectInset(&box, 1, 1, &inner);
  vdrawBevelRects(&inner, 1, p.background, p.top, p.bottom);
  if (s.thumbShows) {
    windowsArrowGlyph(s, box, increment, 0, 0, p.foreground);
  } else {
    // Greyed: dark grey, embossed with a white copy in the 3-D look.
    if (s.threeD) windowsArrowGlyph(s, box, increment, 1, -1, vcolorGetWhite());
    windowsArrowGlyph(s, box, increment, 0, 0, colours.dark);
  }
}

// The thumb's focus glyph in the colour given.
void windowsFocusGlyph(const Shape &s, vcolorShared *c) {
  vdrawSaveBracket clip;
  vdrawCurrentPathOps->rectClip(&s.thumb, 1);
  glyphAt(s.vertical ? 47 : 42, s.thumb.x, s.thumb.y, c);
  clip.restore();
}

void drawWindows(vdialogItem *item, const Shape &s, const Palette &p) {
  makeColours();
  const int length = itemLength(s);
  // Around the groove the slider shows the list's background rather than its own. An item without
  // a list, or a list that gives no such colour, keeps the item's background.
  vcolorShared *window = p.background;
  if (item->list) {
    vcolorScheme known{}, out{};
    vdialogItemListDetermineColors(item->list, &known, 1u << vcolorSchemeBACKGROUND, &out);
    if ((out.mask >> vcolorSchemeBACKGROUND) & 1u && out.entries[vcolorSchemeBACKGROUND])
      window = out.entries[vcolorSchemeBACKGROUND];
  }
  fill(s.item, window);
  vrect groove = at(s, 0, 5, length - 32, 15);
  fill(groove, p.background);
  lineWidth(1);
  setColour(p.border);
  vdrawFrameRects(&groove, 1);
  // A shadow two pixels thick at v = 17 and 18, just inside the groove's frame at v = 19. It
  // starts at 1 and is two shorter than the groove, so it does not touch the frame's ends.
  fill(at(s, 1, 5 + 15 - 1 - 2, length - 32 - 2, 2), p.bottom);
  // The boxes follow the groove because they overlap its last column and must have the upper hand
  // there.
  windowsBox(s, p, false);
  windowsBox(s, p, true);
  // Marks: a tick below the groove under each place of the thumb's centre
  // a page apart, when they stand more than 3 pixels apart.
  if (s.marks) {
    // tickSpacing is given the same margin, so spacing and travel agree. A length of 243 gives a
    // travel of 200; at a spacing of 20 the last tick is the tenth after the first, under the
    // thumb's centre at its furthest place.
    const int travel = length - 32 - kWindowsThumbLength;
    double spacing = tickSpacing(length, 32 + kWindowsThumbLength, s.min, s.max, s.view, s.page);
    if (spacing > 3.0) {
      int last = static_cast<int>(travel / spacing);
      for (int k = 0; k <= last; ++k)
        fill(at(s, kWindowsThumbLength / 2 + static_cast<int>(k * spacing), 0, 1, 4), p.foreground);
    }
  }
  if (s.thumbShows && thumbVisible(s)) {
    vdrawSaveBracket clip;
    vdrawCurrentPathOps->rectClip(&s.thumb, 1);
    fill(s.thumb, p.background);
    // The thumb is built from four glyphs with consecutive numbers, one colour each, all at the
    // same corner. The order of `layers` must match that of the glyphs.
    const int first = s.vertical ? 46 : 41;
    vcolorShared *layers[4] = {p.border, p.background, p.top, p.bottom};
    for (int i = 0; i < 4; ++i) glyphAt(first + i, s.thumb.x, s.thumb.y, layers[i]);
    clip.restore();
    if (s.focusShown) windowsFocusGlyph(s, blinkOn() ? p.foreground : p.background);
  }
}

// ---- Win95 ----------------------------------------------------------------------------------------------

vrect win95Groove(const Shape &s) { return s.marks ? at(s, 4, 9, itemLength(s) - 8, 15) : at(s, 4, 14, itemLength(s) - 8, 4); }

// Two nested edges, the inner one pixel in. A rectangle only two pixels thick leaves nothing
// inside, and the second edge is then skipped.
void sunkenTwice(const vrect &r, const Palette &p) {
  vdrawBevelRects(&r, 1, nullptr, p.bottom, p.top);
  vrect inner;
  vrectInset(&r, 1, 1, &inner);
  if (inner.width > 0 && inner.height > 0) vdrawBevelRects(&inner, 1, nullptr, p.bottomDark, p.background);
}

void drawWin95(vdialogItem *item, const Shape &s, const Palette &p) {
  fill(s.item, p.background);
  lineWidth(1);
  if (item->flags & vdialogItemBORDER) sunkenTwice(s.item, p);
  sunkenTwice(win95Groove(s), p);
  if (s.thumbShows && thumbVisible(s)) {
    vdrawSaveBracket clip;
    vdrawCurrentPathOps->rectClip(&s.thumb, 1);
    // The glyph's palette entries 1 to 3 take ShadowTop, Background and
    // ShadowBottomDark: on the face, a raised edge and the glyph's light
    // pixels.
    vdrawBevelRects(&s.thumb, 1, p.background, p.top, p.bottomDark);
    int glyph = s.marks ? (s.vertical ? 132 : 131) : (s.vertical ? 134 : 133);
    glyphAt(glyph, s.thumb.x, s.thumb.y, p.top);
    clip.restore();
  }
  // The frame follows the item, not the thumb, so it is drawn even when the thumb is hidden.
  // drawFocus uses the same inset of 2, so both put it in one place.
  if (s.focusShown) {
    vrect focus;
    vrectInset(&s.item, 2, 2, &focus);
    setColour(p.foreground);
    vlafDrawFocusRects(&focus);
  }
}

}  // namespace

// ---- shared --------------------------------------------------------------------------------------------

Shape shapeOf(vslider *slider) {
  vcontrol *c = vsliderControl(slider);
  vdialogItem *item = &c->item;
  vlafLook *look = vlafGetCurrent();
  Shape s{};
  s.kind = look->kind;
  s.threeD = (look->flags & vlaf3D) != 0;
  s.item = item->rect;
  // Goes through the class slot, so a subclass with its own track is drawn with that track. The
  // thumb is taken as stored in the control and is not worked out again from the value.
  vsliderGetTrackRect(slider, &s.track);
  s.thumb = c->indicator;
  s.vertical = (c->controlFlags & vcontrolVERTICAL) != 0;
  s.marks = (c->controlFlags & vcontrolMARKS) != 0;
  s.thumbShows = vdialogItemIsEnabled(item) && !(c->controlFlags & vcontrolRANGE_EMPTY);
  s.focusShown = vdialogItemIsFocusDisplayed(item) != 0;
  s.min = c->min;
  s.max = c->max;
  s.view = c->view;
  s.page = c->page;
  s.lineWidth = vdialogItemDetermineLineWidth(item);
  return s;
}

vrect paintedThumb(const Shape &shape, const vrect &thumb) {
  // Names the looks that have a case of their own in draw; any other kind is drawn as Motif. A
  // look added to that switch must be added here too, or its thumb would be grown for frames it
  // does not draw.
  bool motif = shape.kind != vlafWINDOWS && shape.kind != vlafOPEN_LOOK && shape.kind != vlafCUA && shape.kind != vlafWIN95;
  vrect grown = thumb, inside;
  // A thumb at the item's very start, 20 long, with a line width of 1 grows to -2..22 and is then
  // cut to 0..22. Such a cut picture differs from the one further along, which is why it cannot
  // simply be copied.
  if (motif && shape.focusShown) vrectInset(&thumb, -(shape.lineWidth + 1), -(shape.lineWidth + 1), &grown);
  // The slider draws inside its rectangle only.
  vrectIntersect(&grown, &shape.item, &inside);
  if (inside.width <= 0 || inside.height <= 0) return {thumb.x, thumb.y, 0, 0};
  return inside;
}

void draw(vslider *slider) {
  vdialogItem *item = vsliderItem(slider);
  Shape s = shapeOf(slider);
  Palette p = paletteOf(item);
  vdrawSaveBracket saved;
  // The clip holds for whichever look draws below. The functions that clip to the thumb nest their
  // own bracket inside it and restore that first.
  vdrawCurrentPathOps->rectClip(&s.item, 1);
  switch (s.kind) {
    case vlafCUA: drawCua(s, p); break;
    case vlafOPEN_LOOK: drawOpenLook(s, p); break;
    case vlafWINDOWS: drawWindows(item, s, p); break;
    case vlafWIN95: drawWin95(item, s, p); break;
    default: drawMotif(s, p); break;
  }
  saved.restore();
}

void drawFocus(vslider *slider) {
  vdialogItem *item = vsliderItem(slider);
  Shape s = shapeOf(slider);
  Palette p = paletteOf(item);
  // The focus is drawn in the colour the caller has set, not in the item's foreground. It is read
  // before any drawing, as the first colour set below would replace it.
  vcolorShared *current = vdrawCurrentState->foreground;
  vdrawSaveBracket saved;
  vdrawCurrentPathOps->rectClip(&s.item, 1);
  switch (s.kind) {
    case vlafCUA: cuaFocus(s, p, current); break;
    case vlafOPEN_LOOK:
      if (s.thumbShows && thumbVisible(s)) fill(openLookFocusBox(s), current);
      break;
    case vlafWINDOWS:
      // In the dark phase of the blink the mark is painted over with the background, so the same
      // call serves to show and to hide it.
      if (s.thumbShows && thumbVisible(s)) windowsFocusGlyph(s, blinkOn() ? current : p.background);
      break;
    case vlafWIN95: {
      vrect focus;
      vrectInset(&s.item, 2, 2, &focus);
      setColour(current);
      vlafDrawFocusRects(&focus);
      break;
    }
    default: motifFocus(s, current); break;
  }
  saved.restore();
}

void drawPressed(vslider *slider, int part) {
  vdialogItem *item = vsliderItem(slider);
  Shape s = shapeOf(slider);
  Palette p = paletteOf(item);
  vcolorShared *current = vdrawCurrentState->foreground;
  // Tells the two directions apart for lines and pages. It is false for the anchors and the thumb,
  // which do not use it.
  bool increment = part == vsliderPART_LINE_INCREMENT || part == vsliderPART_PAGE_INCREMENT;
  vdrawSaveBracket saved;
  vdrawCurrentPathOps->rectClip(&s.item, 1);
  lineWidth(1);
  switch (s.kind) {
    case vlafWINDOWS:
      // A pressed part is not drawn by way of drawWindows, so the colours are made sure of here as
      // well.
      makeColours();
      if (part == vsliderPART_LINE_DECREMENT || part == vsliderPART_LINE_INCREMENT) {
        vrect box = windowsArrow(s, increment);
        setColour(p.border);
        vdrawFrameRects(&box, 1);
        vrect inner;
        vrectInset(&box, 1, 1, &inner);
        vdrawBevelRects(&inner, 1, colours.light, colours.dark, nullptr);
        // The glyph moves one pixel right and down with the pressed face, and stays dark grey when
        // the thumb does not show.
        windowsArrowGlyph(s, box, increment, 1, -1, s.thumbShows ? p.foreground : colours.dark);
      } else if (part == vsliderPART_PAGE_DECREMENT || part == vsliderPART_PAGE_INCREMENT) {
        fill(windowsPage(s, increment), current);
      }
      break;
    case vlafCUA:
      if (part == vsliderPART_LINE_DECREMENT || part == vsliderPART_LINE_INCREMENT) {
        vrect box = cuaArrow(s, increment);
        // The shadows change places against the raised arrow in drawCua, so the button looks
        // pushed in.
        vdrawBevelRects(&box, 1, nullptr, p.bottom, p.background);
      } else if (part == vsliderPART_PAGE_DECREMENT || part == vsliderPART_PAGE_INCREMENT) {
        fill(cuaPage(s, increment), current);
      }
      break;
    case vlafOPEN_LOOK:
      if (part == vsliderPART_START_ANCHOR || part == vsliderPART_END_ANCHOR) {
        vrect box = openLookAnchor(s, part == vsliderPART_END_ANCHOR);
        if (s.threeD)
          vdrawBevelRects(&box, 1, p.deboss, p.bottom, p.top);
        else
          fill(box, p.foreground);
      }
      break;
    default: break;
  }
  saved.restore();
}

// Must cover whatever drawPressed paints for the same part, or traces would stay after the
// release. The page areas depend on where the thumb is at the moment of the call, so one taken
// before a move differs from one taken after it.
vrect pressedArea(vslider *slider, int part) {
  Shape s = shapeOf(slider);
  bool increment = part == vsliderPART_LINE_INCREMENT || part == vsliderPART_PAGE_INCREMENT;
  bool line = part == vsliderPART_LINE_DECREMENT || part == vsliderPART_LINE_INCREMENT;
  bool page = part == vsliderPART_PAGE_DECREMENT || part == vsliderPART_PAGE_INCREMENT;
  switch (s.kind) {
    case vlafWINDOWS:
      if (line) return windowsArrow(s, increment);
      if (page) return windowsPage(s, increment);
      break;
    case vlafCUA:
      if (line) return cuaArrow(s, increment);
      if (page) return cuaPage(s, increment);
      break;
    case vlafOPEN_LOOK:
      // Takes the item's whole thickness, more than the 11 pixels of the pressed box, so the
      // anchor's full strip is repainted.
      if (part == vsliderPART_START_ANCHOR) return at(s, 0, 0, 6, itemThickness(s));
      if (part == vsliderPART_END_ANCHOR) return at(s, itemLength(s) - 6, 0, 6, itemThickness(s));
      break;
    default: break;
  }
  return {0, 0, 0, 0};
}

// Each pointer is set to null before its colour is released. A second call therefore does nothing,
// and a later Windows drawing would make the colours anew.
void releaseColours(void) {
  for (vcolorShared **c : {&colours.black, &colours.light, &colours.dark})
    if (*c) vcolorRelease(std::exchange(*c, nullptr));
}

}  // namespace vsliderinternal
