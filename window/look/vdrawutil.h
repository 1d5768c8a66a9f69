// Drawing utilities: convenience operations over the drawing engine
// (window/draw/vdraw.h) for the toolkit's everyday drawing. Coordinates are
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
// A negative count raises Arg/Range, a null list of a positive count
// Arg/Null; growing the scratch list raises Memory.
#pragma once

#include "runtime/vrect.h"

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
