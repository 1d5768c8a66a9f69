// Regions: areas of the plane kept as arrays of non-overlapping rectangles
// with a count, for damaged areas and clip shapes. One sweep combines two
// rectangle lists into union, intersection or difference, always answering
// non-overlapping rectangles merged with their neighbours where they share a
// full edge. The same code serves 16-bit vrect arrays and 16.16 vrectFixed
// arrays.
//
// Region arrays: an empty array is one shared static array (never freed);
// arrays of 1 to 4 rectangles come from a pool of 4-rectangle elements;
// larger ones from the heap. Free every array with the matching free
// function, which ignores the shared empty array.
//
// Marks: vregionCombine gives each list a mark; a point belongs to the
// result when the bitwise OR of the marks of the lists whose rectangles
// contain it equals the wanted mark. So marks (1, 2) wanting 3 intersect,
// (1, 2) wanting 1 give A minus B, (1, 1) wanting 1 unite, and a list
// combined with an empty one under (1, 1, 1) becomes a clean region.
//
// Counts are ints. Allocation, copy and combination raise Arg/Range for a
// negative count and Arg/Null for a null array with a positive count; the
// queries treat a count below 1 as an empty region.
//
// Arrays from the pools belong to the region manager's module data: free
// them before that module shuts down.
#pragma once

#include "runtime/vrect.h"

// A region as its owner holds it: the array and its count.
typedef struct vregion {
  vrect *rects;
  int count;
} vregion;

// Result marks of the common combinations (list A marked 1, list B 2).
enum {
  vregionMARK_A = 1,
  vregionMARK_B = 2,
  vregionMARK_BOTH = 3,
};

// An array of n rectangles, uninitialised; n = 0 answers the shared empty
// array.
vrect *vregionAlloc(int n);
vrect *vregionCopy(const vrect *rects, int n);
void vregionFree(vrect *rects);
// 1 when any rectangle contains the point.
int vregionContainsPoint(const vrect *rects, int n, int x, int y);
// 1 when `rect` shares area with any rectangle of the list; a rectangle of
// no width or height shares none, wherever it lies.
int vregionIntersectsRect(const vrect *rect, const vrect *rects, int n);
// The union of all rectangles; (0, 0, 0, 0) for n <= 0.
void vregionGetBounds(const vrect *rects, int n, vrect *out);
// A new array of the combination's rectangles, its count in *outCount.
// Rectangles of zero or negative size take no part. The result is ordered by
// left edge.
//
// Range: a result rectangle wider or taller than 32767 (a merge of inputs)
// is written as several rectangles. An origin cannot lie beyond 32767, so a
// rectangle holding a point beyond it also holds the row or column from
// 32767 to that point: beyond 32767 on one axis, only the points whose row
// (column) of the result runs on from 32767 can be held, and beyond it on
// both, only those of one rectangle with its corner at (32767, 32767). The
// result keeps all of those and, of the last, the largest such rectangle:
// every point any partition into vrects could keep together.
vrect *vregionCombine(const vrect *rectsA, const vrect *rectsB, int countA, int countB, int markA, int markB,
                      int wantedMark, int *outCount);

// The same for 16.16 arrays (sizes up to 0x7FFFFFFF, coordinates up to
// 0x7FFFFFFF, which takes the place of 32767 above).
vrectFixed *vregionFixedAlloc(int n);
vrectFixed *vregionFixedCopy(const vrectFixed *rects, int n);
void vregionFixedFree(vrectFixed *rects);
int vregionFixedContainsPoint(const vrectFixed *rects, int n, vfixed x, vfixed y);
void vregionFixedGetBounds(const vrectFixed *rects, int n, vrectFixed *out);
vrectFixed *vregionFixedCombine(const vrectFixed *rectsA, const vrectFixed *rectsB, int countA, int countB,
                                int markA, int markB, int wantedMark, int *outCount);
