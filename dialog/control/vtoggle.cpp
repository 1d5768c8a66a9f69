// The toggle: clicking through the control's tracking, the "Select"
// command, the mark box, sizes and the drawing of every look.
#include "dialog/control/vtoggle.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "runtime/vdict.h"
#include "runtime/vname.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/raster/vimage.h"

namespace {

vcontrol *asToggle(void *object) { return static_cast<vcontrol *>(object); }
vclass *controlClass() { return vcontrolGetClass(); }
// Calls the slot of the base class directly, not through the object's own class. Going through the
// object would send issueSelector back into itself.
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(controlClass(), slot)(args...);
}

int lookKind() { return vlafGetCurrent()->kind; }
bool threeD() { return (vlafGetCurrent()->flags & vlaf3D) != 0; }

// Rounds 16.16 fixed point to the nearest pixel, halves upward: 0x18000 (1.5) gives 2. The sum is
// made in 64 bits, so adding the half cannot overflow near the top of the range.
int pixels(vfixed value) { return static_cast<int>((static_cast<int64_t>(value) + 0x8000) >> 16); }
int fontHeight(vfont *font) { return font ? pixels(vfontGetHeight(font)) : 0; }
int textWidth(vfont *font, const char *text) {
  return font && text ? pixels(vfontStringWidth(font, text, std::strlen(text))) : 0;
}
bool hasTitle(const vcontrol *t) { return t->item.title && t->item.title[0]; }
bool tracking(const vcontrol *t) { return (t->controlFlags & vcontrolTRACKING) != 0; }

// Narrows to 16 bits without clamping, so the arguments must already fit.
vrect rectOf(int x, int y, int w, int h) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
}
// The result can have zero or negative sides when the rectangle is small; fill and frameInside
// test for that before drawing.
vrect inset(const vrect &r, int by) { return rectOf(r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by); }

// The colours the mark draws with: Foreground, Background and the shadows,
// normal and disabled.
inline constexpr uint32_t kMarkColours = 0xFF;

// ---- the look record ------------------------------------------------------------------------------------

struct Look {
  int left;         // left offset of the mark box
  int labelOffset;  // label offset from the item's bottom
  int markWidth, markHeight;
  int gap;     // between mark and label
  int margin;  // label margin c
  int extra;   // label extra d
  bool asIs;   // the mark uses the item's colours as they are, disabled or not
};

// Read afresh at each use, so sizes and drawing follow whichever look is current. A kind without a
// case gives an all-zero record: a mark of no size and a label starting at the item's left edge.
Look lookRecord() {
  int kind = lookKind();
  auto glyphSize = [](int *w, int *h) {
    vimage *g = vlafGetGlyph(61);
    *w = g->pixmap.width;
    *h = g->pixmap.height;
  };
  Look look{};
  switch (kind) {
    case vlafWINDOWS:
      look = {0, 1, 12, 12, 3, 0, 1, false};
      if (threeD()) {
        // The 3-D mark is an image, so its box takes the size of glyph 61 in place of the fixed 12
        // x 12.
        glyphSize(&look.markWidth, &look.markHeight);
        look.asIs = true;
      }
      break;
    case vlafWIN95:
      look = {0, 1, 13, 13, 3, 0, 1, true};
      if (threeD()) glyphSize(&look.markWidth, &look.markHeight);
      break;
    case vlafMOTIF: look = {0, 0, 16, 16, 3, 1, 0, false}; break;
    case vlafOPEN_LOOK: look = {0, 0, 13, 16, 0, 0, 0, false}; break;
    case vlafCUA: look = {0, 0, 14, 14, 3, 2, 0, false}; break;
    default: break;
  }
  return look;
}

// ---- advancing, the mark box ----------------------------------------------------------------------------

int32_t advanced(const vcontrol *t) {
  // Widened to 64 bits so that a value of INT32_MAX can still be stepped and compared with Max.
  int64_t v = static_cast<int64_t>(t->value) + 1;
  // Past Max the value wraps to Min. With Min 0 and Max 1 it goes 0, 1, 0; with Min -1 it goes -1
  // (mixed), 0, 1, -1.
  return v > t->max ? t->min : static_cast<int32_t>(v);
}

// In Open Look without marks the whole item is the indicator, since the push-button face changes
// as a whole. Otherwise the box is centred vertically: a 13-pixel mark in a 20-pixel item starts 3
// above its bottom.
vrect markBox(const vcontrol *t) {
  const vrect &r = t->item.rect;
  if (lookKind() == vlafOPEN_LOOK)
    return (t->controlFlags & vcontrolMARKS) ? rectOf(r.x, r.y + (r.height - 16) / 2, 16, 16) : r;
  Look look = lookRecord();
  return rectOf(r.x, r.y + (r.height - look.markHeight) / 2, look.markWidth, look.markHeight);
}

// Drawing and invalidation work from the stored indicator and do not call markBox, so the stored
// rectangle has to be reset when the item's rectangle, the look or the marks flag changes.
void resetIndicatorRect(vcontrol *t) {
  vrect box = markBox(t);
  vcontrolSetIndicatorRect(t, &box);
}

// Covers just the indicator, so a change of value leaves the label alone.
void invalMark(vcontrol *t) { vdialogItemInvalRect(&t->item, &t->indicator, vdialogItemINVAL_COLOR); }

// ---- parts ----------------------------------------------------------------------------------------------

int advanceOnRelease(vcontrol *t) {
  vcontrolToggleAdvance(t);
  return 1;
}

// Both the press and its end merely invalidate the mark; the drawing then reads the tracking flag
// to choose the pressed or the normal form.
const vcontrolPart kPart = {vcontrolPartRELEASE, nullptr, invalMark, invalMark, nullptr, advanceOnRelease};
// Motif keeps the would-be state it drew while pressed: no end handler runs
// at the release.
const vcontrolPart kMotifPart = {vcontrolPartRELEASE | vcontrolPartCLEAR_ONLY, nullptr, invalMark, invalMark, nullptr,
                                 advanceOnRelease};

// At least 1: with 0 the pressed ring would be inset by nothing and fall on the mark's outer
// frame.
int lineWidthOf(vcontrol *t) { return std::max(1, vdialogItemDetermineLineWidth(&t->item)); }

// Windows 2-D: the pressed frame drawn and erased in place.
void pressedFrame(vcontrol *t, vcolorShared *colour) {
  // The bracket keeps the colour change from reaching the caller. A null colour draws in whatever
  // colour is current, which is how the ring is drawn; passing the background erases it.
  vdrawSaveBracket saved;
  if (colour) vdrawCurrentOps->setColor(colour);
  int lw = lineWidthOf(t);
  // The same ring, one line width inside the box, that windows2DMark draws while tracking, so a
  // full redraw during a press agrees with the one drawn in place.
  vrect inner = inset(t->indicator, lw);
  if (t->controlFlags & vcontrolEXCLUSIVE)
    vdrawFrameArcs(&inner, 1, 0, 0);
  else
    vdrawFrameRects(&inner, 1);
  saved.restore();
}
const vcontrolPart kWindowsPart = {
    vcontrolPartRELEASE,
    nullptr,
    [](vcontrol *t) { pressedFrame(t, nullptr); },
    [](vcontrol *t) { pressedFrame(t, vdrawCurrentState->background); },
    nullptr,
    [](vcontrol *t) {
      // The two handlers above touch nothing but the inner ring, so the whole mark is invalidated
      // here for the new value to appear.
      invalMark(t);
      return advanceOnRelease(t);
    },
};

// The parts are static constants, so the pointer stays valid after the look changes.
const vcontrolPart *partOfLook() {
  switch (lookKind()) {
    case vlafMOTIF: return &kMotifPart;
    case vlafWINDOWS: return threeD() ? &kPart : &kWindowsPart;
    default: return &kPart;
  }
}

// The event's position is not looked at: the toggle is a single part, wherever it is pressed.
void selectPart(vcontrol *t, vevent *) { vcontrolSetPart(t, partOfLook()); }

// ---- sizes (68, 69) -------------------------------------------------------------------------------------

void size(vdialogItem *item, int *width, int *height) {
  vcontrol *t = asToggle(item);
  vfont *font = vdialogItemDetermineFont(item);
  if (lookKind() == vlafOPEN_LOOK) {
    *width = 16;
    *height = 16;
    // Either a title or the marks flag calls for the wider form. A 50-pixel title in a 12-pixel
    // font gives 69 x 16 with marks and 69 x 20 without, the extra 4 being room for the
    // push-button frame. Marks without a title give 19 x 16.
    bool marks = (t->controlFlags & vcontrolMARKS) != 0;
    if (hasTitle(t) || marks) {
      *width = 16 + textWidth(font, item->title) + 3;
      *height = std::max(16, fontHeight(font)) + (marks ? 0 : 4);
    }
    return;
  }
  Look look = lookRecord();
  *width = look.markWidth + look.left;
  *height = look.markHeight;
  // The same terms that labelRect and the label's margins use. In 2-D Windows a 50-pixel title
  // gives 12 + 50 + 3 + 0 + 1 = 66; in Motif it gives 16 + 50 + 3 + 2 + 0 = 71. Without a title
  // the item is just the mark.
  if (hasTitle(t)) {
    *width += textWidth(font, item->title) + look.gap + 2 * look.margin + look.extra;
    *height = std::max(*height, 2 * look.margin + look.extra + fontHeight(font));
  }
}

// ---- drawing --------------------------------------------------------------------------------------------

void fill(const vrect &r, vcolorShared *colour) {
  // Insets of small boxes can arrive here empty or inverted and must draw nothing.
  if (r.width <= 0 || r.height <= 0) return;
  vdrawSaveBracket saved;
  if (colour) vdrawCurrentOps->setColor(colour);
  vdrawCurrentPathOps->rectFill(&r, 1);
  saved.restore();
}

void glyphAt(int number, int x, int y, vcolorShared *colour) {
  vdrawSaveBracket saved;
  if (colour) vdrawCurrentOps->setColor(colour);
  vdrawCurrentPathOps->moveTo(x, y);
  vlafShowGlyph(number);
  saved.restore();
}

// The recoloured glyph images of the Windows 3-D and Win95 looks, drawn
// through their masks.
void imageAt(int number, int x, int y) {
  vdrawCurrentPathOps->moveTo(x, y);
  vdrawImageTransparentAtPoint(vlafGetGlyph(number));
}

// Used where the item should blend into the window around it. Without a window, or when the window
// has no background colour, the current drawing background stands in.
vcolorShared *ownerBackground(vcontrol *t) {
  if (vwindow *window = vdialogItemGetWindow(&t->item))
    if (vcolorShared *c = vwindowDetermineColor(window, vcolorSchemeBACKGROUND)) return c;
  return vdrawCurrentState->background;
}

// A scheme may lack an entry; the mark is then drawn in the current foreground.
vcolorShared *entry(const vcolorScheme &s, int index) {
  vcolorShared *c = s.entries[index];
  return c ? c : vdrawCurrentState->foreground;
}

// One snapshot of the control for the mark painters, so that they need neither the control nor the
// look record.
struct MarkState {
  vrect box;
  int32_t value;
  // While tracking is set the mark is drawn pressed, yet value still holds the old state: the step
  // comes at the release.
  bool tracking, enabled, exclusive;
  int lineWidth;
  // Indexed through entry, which covers missing colours.
  vcolorScheme colours;  // for the mark (disabled variants in place when the look says so)
  vcolorShared *grey;
};

// Draws frame, pressed ring and state in that order. A negative value is the mixed state and shows
// as grey in both shapes.
void windows2DMark(const MarkState &m) {
  vcolorShared *fg = entry(m.colours, vcolorSchemeFOREGROUND);
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(fg);
  int lw = m.lineWidth;
  vrect box = m.box;
  if (m.exclusive) {
    vdrawFrameArcs(&box, 1, 0, 0);
    if (m.tracking) {
      vrect inner = inset(box, lw);
      vdrawFrameArcs(&inner, 1, 0, 0);
    }
    if (m.value) {
      // Leaves a two-pixel gap inside the frame: a 12-pixel box with line width 1 gets a 6-pixel
      // dot.
      vrect dot = inset(box, lw + 2);
      vdrawCurrentOps->setColor(m.value < 0 ? m.grey : fg);
      vdrawFillPies(&dot, 1, 0, 0);
    }
  } else {
    vdrawFrameRects(&box, 1);
    if (m.tracking) {
      vrect inner = inset(box, lw);
      vdrawFrameRects(&inner, 1);
    }
    vrect inner = inset(box, lw);
    if (m.value < 0) {
      fill(inner, m.grey);
    } else if (m.value) {
      // The ends are width - 1 and height - 1 away, so the cross stays within the inner square:
      // for a 12-pixel box with line width 1 it runs from offset 1 to offset 10. Both diagonals
      // form one path, stroked once.
      vdrawCurrentPathOps->moveTo(inner.x, inner.y);
      vdrawCurrentPathOps->lineTo(inner.x + inner.width - 1, inner.y + inner.height - 1);
      vdrawCurrentPathOps->moveTo(inner.x, inner.y + inner.height - 1);
      vdrawCurrentPathOps->lineTo(inner.x + inner.width - 1, inner.y);
      vdrawCurrentPathOps->stroke();
    }
  }
  saved.restore();
}

// The caller passes the state to show, which during a press is the next one and not the stored
// value.
void motifMark(const MarkState &m, int32_t shown) {
  vcolorShared *top = entry(m.colours, vcolorSchemeSHADOW_TOP);
  vcolorShared *bottom = entry(m.colours, vcolorSchemeSHADOW_BOTTOM);
  vcolorShared *fillColour = nullptr;
  // Mixed counts as sunken like on; the two differ in the fill colour. Sunken is made by swapping
  // the two shadow colours.
  bool sunken = shown != 0;
  if (shown < 0) fillColour = m.grey;
  if (shown > 0) fillColour = vdrawCurrentState->foreground;
  if (m.exclusive)
    vlafDrawDiamond(&m.box, fillColour, sunken ? bottom : top, sunken ? top : bottom);
  else
    vlafDrawBox3D(&m.box, fillColour, sunken ? bottom : top, sunken ? top : bottom);
}

void cuaMark(const MarkState &m, const int *glyphs, int count) {
  vcolorShared *fg = entry(m.colours, vcolorSchemeFOREGROUND);
  vcolorShared *top = entry(m.colours, vcolorSchemeSHADOW_TOP);
  vcolorShared *bottom = entry(m.colours, vcolorSchemeSHADOW_BOTTOM);
  // Shifts the check mark by one pixel in x and y while pressed: from (x + 1, y + 1) to (x + 2,
  // y). The glyph numbers are the same in both cases, so this shift and the swapped bevel are what
  // show the press.
  int t = m.tracking ? 1 : 0;
  if (!m.exclusive) {
    vdrawSaveBracket saved;
    vdrawCurrentOps->setColor(fg);
    vdrawFrameRects(&m.box, 1);
    saved.restore();
    vrect bevel = inset(m.box, 1);
    vlafDrawBox3D(&bevel, nullptr, m.tracking ? bottom : top, m.tracking ? top : bottom);
    for (int i = 0; i < count; ++i) glyphAt(glyphs[i], m.box.x + 1 + t, m.box.y + 1 - t, m.value < 0 ? m.grey : fg);
    return;
  }
  // Radio: the ring's shading, its highlight, then the dot in the mark
  // colour.
  for (int i = 0; i < count; ++i) {
    int g = glyphs[i];
    // The role follows from the number: 91 to 94 are the ring's shading, 97 and 98 its highlight,
    // 95 and 96 the dot. New radio glyphs have to fit these ranges or they get the wrong colour.
    vcolorShared *colour = g <= 94 ? bottom : (g >= 97 ? top : (m.value < 0 ? m.grey : fg));
    glyphAt(g, m.box.x, m.box.y, colour);
  }
}

void drawMark(vcontrol *t, const Look &look) {
  MarkState m{};
  m.box = t->indicator;
  m.value = t->value;
  m.tracking = tracking(t);
  m.enabled = vdialogItemIsEnabled(&t->item) != 0;
  m.exclusive = (t->controlFlags & vcontrolEXCLUSIVE) != 0;
  m.lineWidth = lineWidthOf(t);
  // Fetched even when the look uses the draw colours, because the grey below is taken from the
  // disabled variant of the plain scheme.
  vcolorScheme plain{};
  vdialogItemDetermineColors(&t->item, kMarkColours, &plain);
  if (look.asIs)
    m.colours = plain;
  else
    vdialogItemDetermineDrawColors(&t->item, kMarkColours, &m.colours);
  m.grey = plain.entries[vcolorSchemeFOREGROUND | vcolorSchemeDISABLED];
  // The grey falls back to the bottom shadow and, through entry, to the current foreground.
  if (!m.grey) m.grey = entry(plain, vcolorSchemeSHADOW_BOTTOM);
  int glyphs[3];
  int kind = lookKind();
  // The count is 0 for 2-D Windows and Motif, whose marks are drawn with lines and boxes instead
  // of glyphs.
  int count = _vcontrolToggleMarkGlyphs(kind, threeD(), m.value, m.tracking, m.enabled, m.exclusive, glyphs);
  switch (kind) {
    case vlafWINDOWS:
      if (threeD()) {
        for (int i = 0; i < count; ++i) imageAt(glyphs[i], m.box.x, m.box.y);
      } else {
        windows2DMark(m);
      }
      break;
    case vlafWIN95:
      for (int i = 0; i < count; ++i) imageAt(glyphs[i], m.box.x, m.box.y);
      break;
    // Shows what advanced gives, the very value the release will store, so the picture is already
    // right when the button goes up.
    case vlafMOTIF: motifMark(m, m.tracking ? advanced(t) : m.value); break;
    case vlafCUA: cuaMark(m, glyphs, count); break;
    default: break;
  }
}

vrect labelRect(vcontrol *t, const Look &look) {
  const vrect &r = t->item.rect;
  // The label takes what remains to the right of the mark. In Win95 an item at x 10, 100 wide, has
  // its label at 26 with width 84. In a narrow item the width can be zero or less, which drawLabel
  // tests.
  int x = r.x + look.markWidth + look.gap + look.left;
  return rectOf(x, r.y + look.labelOffset, r.x + r.width - x, r.height);
}

void drawLabel(vcontrol *t, const Look &look) {
  if (!hasTitle(t)) return;
  vrect label = labelRect(t, look);
  if (label.width <= 0 || label.height <= 0) return;
  int kind = lookKind();
  if (kind == vlafNONE) {
    vdrawStringInRect(t->item.title, static_cast<int>(std::strlen(t->item.title)), &label, vdrawSTRING_CENTER_Y);
    return;
  }
  if (vdialogItemIsEnabled(&t->item)) {
    vlafDrawMnemonicString(t->item.title, t->item.mnemonic, &label, vdrawSTRING_CENTER_Y);
  } else {
    // The dimmed string takes the whole scheme, not a single colour, so it is looked up just for a
    // disabled item.
    vcolorScheme scheme{};
    vdialogItemDetermineColors(&t->item, kMarkColours, &scheme);
    vlafDrawDimmedString(t->item.title, t->item.mnemonic, &label, vdrawSTRING_CENTER_Y, &scheme);
  }
}

// The dotted frame around the label's text.
vrect focusRect(vcontrol *t, const Look &look) {
  vrect label = labelRect(t, look);
  vfont *font = vdialogItemDetermineFont(&t->item);
  // Fits the text plus 2, cut to the label. With the label at 26 and a 40-pixel text, w is 42 and
  // the frame runs from 25 with width 43, leaving room on both sides of the text.
  int w = std::min<int>(label.width, textWidth(font, t->item.title) + 2);
  int h = std::min<int>(label.height, fontHeight(font) + 2);
  return rectOf(label.x - 1, label.y + (label.height - h) / 2, w + 1, h);
}

void drawFocusFrame(vcontrol *t, const Look &look, bool focused) {
  int kind = lookKind();
  if (kind == vlafNONE || !hasTitle(t)) return;
  // In these looks the frame is taken away by drawing it again in the owner's background, the
  // colour draw fills their items with. In the others losing the focus draws nothing here.
  bool erases = (kind == vlafWINDOWS && threeD()) || kind == vlafWIN95;
  if (!focused && !erases) return;
  vdrawSaveBracket saved;
  if (!focused) vdrawCurrentOps->setColor(ownerBackground(t));
  vrect frame = focusRect(t, look);
  vlafDrawFocusRects(&frame);
  saved.restore();
}

// A frame of that many one-pixel lines inside the rectangle.
void frameInside(const vrect &r, int lines, vcolorShared *colour) {
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(colour);
  // Filled edges: they stay inside the rectangle whatever the line width.
  for (int i = 0; i < lines; ++i) {
    vrect ring = inset(r, i);
    // Stops once the rings have used up the rectangle: a 3 x 3 one has rings of 3 and 1, and the
    // next would be -1.
    if (ring.width <= 0 || ring.height <= 0) break;
    const vrect edges[4] = {rectOf(ring.x, ring.y, ring.width, 1), rectOf(ring.x, ring.y + ring.height - 1, ring.width, 1),
                            rectOf(ring.x, ring.y, 1, ring.height), rectOf(ring.x + ring.width - 1, ring.y, 1, ring.height)};
    vdrawCurrentPathOps->rectFill(edges, 4);
  }
  saved.restore();
}

// ---- Open Look ------------------------------------------------------------------------------------------

void openLookDraw(vcontrol *t) {
  const vrect &r = t->item.rect;
  bool pressed = tracking(t);
  bool marks = (t->controlFlags & vcontrolMARKS) != 0;
  vcolorScheme colours{};
  vdialogItemDetermineDrawColors(&t->item, kMarkColours, &colours);
  vcolorShared *fg = entry(colours, vcolorSchemeFOREGROUND);
  vcolorShared *top = entry(colours, vcolorSchemeSHADOW_TOP);
  vcolorShared *bottom = entry(colours, vcolorSchemeSHADOW_BOTTOM);
  // Without a title there is nothing to put on a push-button face, so such an item is drawn as a
  // check box even when the marks flag is off.
  if (!hasTitle(t) || marks) {
    fill(r, ownerBackground(t));
    // Centres the 13-pixel box: 3 above the bottom in a 20-pixel item. At a height of 14 or less
    // it sits on the bottom.
    int boxY = r.height > 14 ? r.y + (r.height - 13) / 2 : r.y;
    vrect box = rectOf(r.x, boxY, 13, 13);
    if (threeD()) {
      vlafDrawBox3D(&box, nullptr, pressed ? bottom : top, pressed ? top : bottom);
      glyphAt(116, box.x, box.y, fg);
    } else {
      frameInside(box, pressed ? 2 : 1, fg);
    }
    int glyphs[3];
    int count = _vcontrolToggleMarkGlyphs(vlafOPEN_LOOK, threeD(), t->value, pressed, true, false, glyphs);
    for (int i = 0; i < count; ++i) {
      // Two glyphs come back just for a check mark in 3-D. The first is then its shadow, one pixel
      // off in x and y in the bottom colour, and the second is drawn over it.
      bool shadow = count == 2 && i == 0;
      glyphAt(glyphs[i], box.x + (shadow ? 1 : 0), box.y - (shadow ? 1 : 0), shadow ? bottom : fg);
    }
    if (hasTitle(t)) {
      // Starts 16 pixels in, the box and a gap of 3, and reaches to the item's right edge.
      vrect label = rectOf(box.x + box.width + 3, r.y, r.x + r.width - (box.x + box.width + 3), r.height);
      vdrawSaveBracket saved;
      vdrawCurrentOps->setColor(fg);
      vdrawStringInRect(t->item.title, static_cast<int>(std::strlen(t->item.title)), &label, vdrawSTRING_CENTER_Y);
      saved.restore();
    }
    return;
  }
  // The push-button face: a thicker frame when it shows the other state.
  bool shownOn = (t->value != 0) != pressed;
  fill(r, vdrawCurrentState->background);
  // One line for 0 at rest or 1 pressed, two for 1 at rest or 0 pressed. The comparison is with
  // the value itself, so a mixed -1 gets two lines either way.
  int frame = (pressed ? 1 : 0) == t->value ? 1 : 2;
  if (threeD()) {
    vrect face = r;
    for (int i = 0; i < frame; ++i) {
      vlafDrawBox3D(&face, nullptr, shownOn ? bottom : top, shownOn ? top : bottom);
      // Each bevel goes one pixel inside the previous one, which makes the frame thicker without
      // leaving the item.
      face = inset(face, 1);
    }
  } else {
    frameInside(r, frame, fg);
  }
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(fg);
  vdrawStringInRect(t->item.title, static_cast<int>(std::strlen(t->item.title)), &r,
                    vdrawSTRING_CENTER_X | vdrawSTRING_CENTER_Y);
  saved.restore();
}

// The focus arrow at the left, 8 x 8, centred vertically.
void openLookFocus(vcontrol *t, bool focused) {
  const vrect &r = t->item.rect;
  vrect box = rectOf(r.x + 1, r.y + (r.height - 8) / 2, 8, 8);
  // The arrow lies on the button's face, so it is removed by redrawing that area, not by painting
  // it over. The redraw leaves it out because draw asks for the focus again.
  if (!focused) {
    vdialogItemInvalRect(&t->item, &box, vdialogItemINVAL_COLOR);
    return;
  }
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(vdrawCurrentState->foreground);
  vdrawCurrentPathOps->moveTo(box.x, box.y);
  vdrawCurrentPathOps->lineTo(box.x + 8, box.y + 4);
  vdrawCurrentPathOps->lineTo(box.x, box.y + 8);
  vdrawCurrentPathOps->closePath();
  vdrawCurrentPathOps->fill(0);
  saved.restore();
}

// ---- item operations ------------------------------------------------------------------------------------

void draw(vdialogItem *item) {
  vcontrol *t = asToggle(item);
  if (lookKind() == vlafOPEN_LOOK) {
    openLookDraw(t);
    // The arrow belongs to the push-button form alone; this test must match the one in drawFocus,
    // or an arrow could be drawn that is not removed.
    if (vdialogItemIsFocusDisplayed(item) && hasTitle(t) && !(t->controlFlags & vcontrolMARKS))
      openLookFocus(t, true);
    return;
  }
  Look look = lookRecord();
  int kind = lookKind();
  {
    vcolorShared *background = (kind == vlafWIN95 || (kind == vlafWINDOWS && threeD())) ? ownerBackground(t)
                                                                                        : vdrawCurrentState->background;
    // Cleared first, as the mark, label and focus frame are drawn over it.
    fill(item->rect, background);
  }
  {
    // Separate brackets keep colour and position set for the mark from carrying over to the label.
    vdrawSaveBracket saved;
    drawMark(t, look);
    saved.restore();
  }
  {
    vdrawSaveBracket saved;
    drawLabel(t, look);
    saved.restore();
  }
  if (vdialogItemIsFocusDisplayed(item)) drawFocusFrame(t, look, true);
}

// Changes just the focus sign, without drawing the mark and label again.
void drawFocus(vdialogItem *item) {
  vcontrol *t = asToggle(item);
  bool focused = vdialogItemIsFocusDisplayed(item) != 0;
  if (lookKind() == vlafOPEN_LOOK) {
    if (hasTitle(t) && !(t->controlFlags & vcontrolMARKS)) openLookFocus(t, focused);
    return;
  }
  drawFocusFrame(t, lookRecord(), focused);
}

// Selector 3 ("Select", "Confirm", "Abandon"): one click's step, reported
// only when the command carries an event.
int issueSelector(vobject *object, int selector, vdict *arguments) {
  // All other selectors go on to the base class with their arguments unchanged.
  if (selector != vdialogItemSELECT) return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments);
  vcontrol *t = asToggle(object);
  // The value is stepped before the notification, so whoever receives it reads the new state.
  vcontrolToggleAdvance(t);
  invalMark(t);
  if (arguments)
    if (auto *event = static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, vnameInternLiteral("Event")))))
      vdialogItemNotify(&t->item, event);
  return 1;
}

// ---- the class ------------------------------------------------------------------------------------------

struct Module {
  vclass *cls;
} state;

void fillClassData(vclass *cls) {
  // Depends on the look that is current when the class data is filled. A default size has no title
  // to measure, so it is the mark alone.
  Look look = lookRecord();
  vclassSetSlot(cls, vdialogItemWORD_DEFAULT_SIZE, vdialogItemPackPair(look.markWidth + look.left, look.markHeight));
}

vclass *buildClass() {
  // Later calls end here, so the colours below are set once, on the first call.
  if (state.cls) return state.cls;
  vclassBuildOnce(&state.cls, controlClass, 0, 0, "vcontrolToggle", fillClassData,
                  vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector),
                  vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, size), vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, size),
                  vclassSlot(vdialogItemSLOT_DRAW, draw), vclassSlot(vdialogItemSLOT_DRAW_FOCUS, drawFocus),
                  vclassSlot(vcontrolSLOT_RESET_INDICATOR_RECT, resetIndicatorRect),
                  vclassSlot(vcontrolSLOT_SELECT_PART, selectPart));
  // These colours are attached to the class, so it must have been built by now.
  for (int kind : {vlafWINDOWS, vlafWIN95}) {
    vlafSetClassSystemColor(kind, 1, state.cls, vcolorSchemeFOREGROUND, 8);
    vlafSetClassSystemColor(kind, 1, state.cls, vcolorSchemeBACKGROUND, 7);
  }
  vlafSetClassSystemColor(vlafCUA, -1, state.cls, vcolorSchemeBACKGROUND, 31);
  vclassGetSlot(state.cls, vclassSLOT_NAME_CHANGED)(state.cls);
  return state.cls;
}

}  // namespace

// ---- public ---------------------------------------------------------------------------------------------

vclass *vcontrolToggleGetClass(void) { return buildClass(); }

vcontrol *vcontrolToggleCreate(void) { return vcontrolCreateOfClass(vcontrolToggleGetClass()); }

// Subclasses of the toggle count as toggles, and null gives 0. The first call may build the class.
int vcontrolToggleIsToggle(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vcontrolToggleGetClass());
}

// The step shared by a released click and the "Select" command, so both go through the same
// values.
void vcontrolToggleAdvance(vcontrol *toggle) { vcontrolStoreValue(toggle, advanced(toggle)); }

// Writes the glyph numbers in the order they must be drawn and returns how many, at most 3 (a CUA
// radio button that is on). With a result of 0 nothing is written to out.
int _vcontrolToggleMarkGlyphs(int kind, bool is3D, int32_t value, bool pressed, bool enabled, bool exclusive,
                              int out[3]) {
  bool mixed = value < 0, on = value > 0;
  int n = 0;
  switch (kind) {
    case vlafWINDOWS:
      if (!is3D) return 0;
      if (!exclusive) {
        // A disabled mixed box has on false and shares 61 with a disabled empty one. Enabled,
        // mixed is 61 whether pressed or not.
        if (!enabled) out[n++] = on ? 62 : 61;
        else if (mixed) out[n++] = 61;
        else if (on) out[n++] = pressed ? 62 : 60;
        else out[n++] = pressed ? 61 : 59;
      } else {
        if (!enabled) out[n++] = on ? 67 : 66;
        else if (mixed) out[n++] = 66;
        else if (on) out[n++] = pressed ? 67 : 65;
        else out[n++] = pressed ? 66 : 64;
      }
      return n;
    case vlafWIN95:
      if (!exclusive) {
        if (!enabled) out[n++] = mixed ? 125 : on ? 123 : 122;
        else if (mixed) out[n++] = pressed ? 125 : 124;
        else if (on) out[n++] = pressed ? 123 : 121;
        else out[n++] = pressed ? 122 : 120;
      } else {
        // Mixed has no number of its own among the radio images: it uses 130, the one for a
        // disabled button that is on.
        if (!enabled) out[n++] = (on || mixed) ? 130 : 128;
        else if (mixed) out[n++] = 130;
        else if (on) out[n++] = pressed ? 129 : 127;
        else out[n++] = pressed ? 128 : 126;
      }
      return n;
    case vlafCUA:
      if (!exclusive) {
        // An empty box needs no glyph, as cuaMark draws its frame and bevel itself.
        if (on || mixed) {
          out[n++] = 89;
          out[n++] = 90;
        }
      } else if (on || mixed) {
        // Shading, highlight, dot: the dot comes last so that it lies over the ring. The off state
        // below leaves it out.
        out[n++] = pressed ? 93 : 94;
        out[n++] = pressed ? 97 : 98;
        out[n++] = pressed ? 95 : 96;
      } else {
        out[n++] = pressed ? 91 : 92;
        out[n++] = pressed ? 97 : 98;
      }
      return n;
    case vlafOPEN_LOOK:
      // The check mark, over its shadow in the 3-D look, when the shown
      // state (the value, inverted while pressed) is on.
      if ((value != 0) != pressed) {
        // The same glyph twice, shadow first; openLookDraw recognises the shadow by the count of
        // 2. A value of 1 gives no glyph while pressed, a value of 0 does, and a negative value
        // counts as on.
        if (is3D) out[n++] = 118;
        out[n++] = 118;
      }
      return n;
    default:
      return 0;
  }
}
