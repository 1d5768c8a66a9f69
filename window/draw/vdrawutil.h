// Drawing utilities: convenience operations over the drawing engine
// (window/draw/vdraw.h) for the toolkit's everyday drawing: colours from
// components, visibility, bevelled and etched frames, frames kept inside
// their rectangles, strings placed in rectangles, underlines, the key-binding
// painter, images with transparency masks and tiled images. Coordinates are
// 16-bit integers of the current user space (y up).
//
// Frames stay inside their rectangles: each rectangle is first inset by
// half the current line width w (the graphics state's rounded width):
//   - stroke adjustment on: w is at least 1, h = w / 2, the x offset is
//     w - h when the driver has flag 0x4, else h; the y offset w - h when
//     it has flag 0x8, else h;
//   - stroke adjustment off: a = (w + 1) / 2 (at least 1), w becomes 2a
//     and both offsets are a;
// the inset rectangle is (x + dx, y + dy, max(width - w, 0),
// max(height - w, 0)), saturated to 16 bits.
//
// Bevels and etches paint bands of width w around each inset rectangle
// (the shadow frame): the bottom-right band first, then the top-left one,
// mitred at the upper-right and lower-left corners. A frame whose band
// cannot show in the device clip is skipped before any path is built. A
// thin top-left band (w at most 4) is painted as rectangles on a driver
// without the flags 0x10, 0x20 and 0x40, as one polygon per frame on
// others. The current colour is restored afterwards.
//
// A negative count raises Arg/Range, a null list of a positive count
// Arg/Null; growing the scratch lists raises Memory.
#pragma once

#include <cstdint>

#include "runtime/vmatrix.h"
#include "runtime/vrect.h"
#include "window/color/vcolor.h"

typedef struct vimage vimage;

// Painters of the tiling operations and the key-binding painter.
typedef void (*vdrawImagePainter)(vimage *image);
typedef void (*vdrawScaledImagePainter)(vimage *image, const vmatrix *transform);
// A key binding word: key code in the high 16 bits, modifiers in the low
// byte (1 Alt, 2 Ctrl, 4 Shift, 8 command key).
typedef void (*vdrawKeyBindingPainter)(uint32_t binding);

// The drawing colour from 16-bit components of the model, colour-matching
// deltas 511 and a dither limit of 64.
void vdrawSetColorRGB(uint16_t red, uint16_t green, uint16_t blue);
void vdrawSetColorHLS(uint16_t hue, uint16_t lightness, uint16_t saturation);

// True when the rectangle overlaps the device clip.
int vdrawRectIsVisible(const vrect *rect);

// Bevels of width w inside the rectangles: the inset rectangles filled
// first when a fill is given, then the bottom-right band, then the
// top-left one; a null colour paints nothing of its band.
void vdrawBevelRects(const vrect *rects, int count, vcolorShared *fill, vcolorShared *topLeft,
                     vcolorShared *bottomRight);
// Etched grooves: inset by half of max(w, 2), then vdrawEtchShadowRects.
void vdrawEtchRects(const vrect *rects, int count, vcolorShared *colour1, vcolorShared *colour2);
// With h = w / 2 (at least 1) as the line width: the rectangles grown by h
// get colour 1 top-left and colour 2 bottom-right, then those wider and
// taller than h, shrunk by h, the colours exchanged. The line width is
// restored.
void vdrawEtchShadowRects(const vrect *rects, int count, vcolorShared *colour1, vcolorShared *colour2);

// Strokes the rectangles inset by half the line width.
void vdrawFrameRects(const vrect *rects, int count);
// Strokes the arcs (whole degrees, counter-clockwise; equal angles: the
// whole oval) inscribed in the inset rectangles.
void vdrawFrameArcs(const vrect *rects, int count, int angle1, int angle2);
// Strokes rectangles with curved corners of the radius, inset the same way.
void vdrawFrameRoundRects(const vrect *rects, int count, int radius);
// One-rectangle forms of rectFill and vdrawFrameRects.
void vdrawFillRect(int x, int y, int width, int height);
void vdrawFrameRect(int x, int y, int width, int height);

// Flags of the string placements.
enum : int {
  vdrawSTRING_CENTER_X = 1,
  vdrawSTRING_CENTER_Y = 2,
};

// Moves to where the string starts in the rectangle: at its left edge with
// the baseline the font's descent above its bottom, centred by the flags
// when it fits; a string wider or taller than the rectangle clips to it.
void vdrawMoveToStringInRect(const char *string, int length, const vrect *rect, int flags);
// The same and the string shown, between gSave and gRestore.
void vdrawStringInRect(const char *string, int length, const vrect *rect, int flags);
// Underlines the string's width one line width below the current point;
// then shows the string from the current point (showString set) or moves
// to the end of the underline.
void vdrawUnderlineString(const char *string, int length, int showString);

// The key-binding painter: until one is installed, a painter that draws
// nothing. A null painter installs that one again.
void vdrawSetKeyBindingPainter(vdrawKeyBindingPainter painter);
void vdrawShowKeyBinding(uint32_t binding);

// The image scaled into the rectangle (its pixel (0, 0) at the
// rectangle's origin), its set pixels in the current colour, and the image
// at the current point.
void vdrawImage(vimage *image, const vrect *rect);
void vdrawImageMask(vimage *image, const vrect *rect);
void vdrawImageAtPoint(vimage *image);
// Images through their transparency masks: an image without one is painted
// whole; a mask deeper than 1 bit raises Module/Unimplemented "unable to
// render deep transparency".
void vdrawImageTransparent(vimage *image, const vrect *rect);
void vdrawImageTransparentAtPoint(vimage *image);

// Tiles the image over an area of the area's size at the current point,
// the grid aligned to multiples of the image's size in the area's
// coordinates; an image of zero size raises Arg/Range.
void vdrawTileImage(vimage *image, const vrect *area, vdrawImagePainter painter);
// Tiles the area's grid scaled into the destination: the painter gets each
// tile's transform (sx, 0, 0, sy, tx, ty).
void vdrawTileImageScaled(vimage *image, const vrect *area, const vrect *destination,
                          vdrawScaledImagePainter painter);
