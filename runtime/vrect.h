// Rectangles at three precisions: 16-bit pixels (vrect), 16.16 fixed point
// (vrectFixed) and single-precision floats (vrectFloat). All share one shape:
// an origin and a size. A rectangle covers x <= px < x + width and
// y <= py < y + height.
//
// Results go to an output rectangle that may be one of the inputs.
//
// Range: arithmetic is done in wide integers and only the stored fields are
// narrow. A result field that does not fit its width is clamped to the
// nearest value that does: vrect coordinates to -32768 .. 32767 and sizes to
// 0 .. 32767; vrectFixed coordinates to the full 32-bit range and sizes to
// 0 .. 0x7FFFFFFF. A wrapped field would put the rectangle somewhere else
// entirely; a clamped one stays as near the true result as the type allows.
// Widths and heights are never negative after any setter.
#pragma once

#include <cstdint>

#include "runtime/vfixed.h"

typedef struct vrect {
  int16_t x, y, width, height;
} vrect;

typedef struct vrectFixed {
  vfixed x, y, width, height;
} vrectFixed;

typedef struct vrectFloat {
  float x, y, width, height;
} vrectFloat;

// Codes of vrectAlignCoordinate and vrectPlace: where a rectangle of size S
// goes against an anchor at P of size A (G is the 25-unit gap).
enum {
  vrectALIGN_BEFORE_APART = 0,         // P - S - G
  vrectALIGN_BEFORE = 1,               // P - S
  vrectALIGN_CENTER_ON_START = 2,      // P - S/2
  vrectALIGN_START = 3,                // P
  vrectALIGN_INSIDE_START = 4,         // P + G
  vrectALIGN_END_AT_MIDDLE = 5,        // P + A/2 - S
  vrectALIGN_CENTER = 6,               // P + A/2 - S/2
  vrectALIGN_AFTER_APART = 8,          // P + A + G
  vrectALIGN_AFTER = 9,                // P + A
  vrectALIGN_CENTER_ON_END = 10,       // P + A - S/2
  vrectALIGN_END = 11,                 // P + A - S
  vrectALIGN_INSIDE_END = 12,          // P + A - S - G
  vrectALIGN_START_AT_MIDDLE = 13,     // P + A/2
  vrectALIGN_CENTER_TOO = 14,          // P + A/2 - S/2 (as 6)
};
inline constexpr int vrectALIGN_GAP = 25;

// The static empty rectangle: one process-wide constant with every field 0,
// which callers pass to mean "no rectangle". Code that gives it a meaning of
// its own (a window's damage) recognises it by its address, not its value.
extern const vrect vrectStaticEmpty;

// A negative width moves x to x + width and makes the width positive; the
// same for y and height.
void vrectSet(int x, int y, int width, int height, vrect *out);
void vrectFixedSet(vfixed x, vfixed y, vfixed width, vfixed height, vrectFixed *out);
// Origin at the smaller coordinate of each axis, size the difference.
void vrectSetFromPoints(int x1, int y1, int x2, int y2, vrect *out);
void vrectFixedSetFromPoints(vfixed x1, vfixed y1, vfixed x2, vfixed y2, vrectFixed *out);

int vrectContainsPoint(const vrect *rect, int x, int y);
int vrectEqual(const vrect *a, const vrect *b);
// 1 when the two overlap; a rectangle of zero size lying strictly inside the
// other counts as overlapping.
int vrectIntersects(const vrect *a, const vrect *b);
// 1 when `inner` starts no earlier and ends no later than `outer` on both axes.
int vrectContainsRect(const vrect *outer, const vrect *inner);

void vrectOffset(const vrect *rect, int dx, int dy, vrect *out);
// Per axis: when twice the inset exceeds the size, the size becomes 0 and the
// origin moves to the middle (origin + size/2, truncated toward zero);
// otherwise the origin moves by the inset and the size shrinks by twice it.
// Negative insets enlarge.
void vrectInset(const vrect *rect, int dx, int dy, vrect *out);
// Larger origin, smaller far edge; a size that would not be positive is 0,
// so disjoint rectangles give zero sizes at the larger origin.
void vrectIntersect(const vrect *a, const vrect *b, vrect *out);
// The smallest rectangle holding both; empty rectangles take part with their
// origins.
void vrectUnion(const vrect *a, const vrect *b, vrect *out);
void vrectFixedUnion(const vrectFixed *a, const vrectFixed *b, vrectFixed *out);
// Size kept; per axis moved back so the far edge does not pass the bounds'
// far edge, then forward so the origin is not before the bounds' origin.
void vrectMoveInside(const vrect *rect, const vrect *bounds, vrect *out);
// vrectMoveInside, then the size cut to the bounds' size.
void vrectFitInside(const vrect *rect, const vrect *bounds, vrect *out);
// x limited to rect.x .. rect.x + width - 1 and y likewise. On an axis of
// size 0 that range is empty and the coordinate becomes the origin.
void vrectClampPoint(int x, int y, const vrect *rect, int *outX, int *outY);
// Size kept; x from vrectAlignCoordinate (horizontal code, width, anchor x,
// anchor width), y likewise with the vertical code.
void vrectPlace(const vrect *rect, const vrect *anchor, int horizontalCode, int verticalCode, vrect *out);
// The position for a code of the table above; code 7, negative codes and
// codes above 14 raise Arg.
int vrectAlignCoordinate(int code, int size, int anchorPosition, int anchorSize);

// Conversions.
void vrectToFloat(const vrect *rect, vrectFloat *out);
// The smallest pixel rectangle covering every pixel the float one touches:
// floor of the origin, ceiling of the far edge, each clamped to 16 bits.
void vrectFromFloat(const vrectFloat *rect, vrect *out);
// Floor of the origin, ceiling of the far edge.
void vrectFromFixed(const vrectFixed *rect, vrect *out);
// Origin and far edge through vfixedFromDouble; a size whose difference
// overflows 32 bits is 0x7FFFFFFF.
void vrectFixedFromFloat(const vrectFloat *rect, vrectFixed *out);
void vrectFixedToFloat(const vrectFixed *rect, vrectFloat *out);
