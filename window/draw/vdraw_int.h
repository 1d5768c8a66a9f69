// The drawing engine's internals, shared by its files, the drivers and the
// printing tables of the window library, and the engine's tests.
#pragma once

#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdraw_driver.h"

// ---- engine globals -------------------------------------------------------------------------

struct vdrawEngine {
  bool started;
  bool restoreRunning;  // a device's own gRestore runs inside the default one
  bool maskEnding;      // the restore ending a mask leaves the device's own gRestore out
  void *driverData;     // the current device's private data
  const vdrawPathOps *defaultPathOps;  // chosen by matrix kind and current point
  vdrawPath *deviceClip;
  vdrawGState **stack;  // saved states, oldest first
  int32_t depth, capacity;
  // Scratch arrays that query results and converted rectangles live in
  // until the next drawing call.
  vrect *rects;
  int32_t rectCapacity;
  vrectFloat *floatRects;
  int32_t floatRectCapacity;
  vrect *bounds;  // subpath bounds
  int32_t boundsCapacity;
  const vdrawDriver *imageDriver;
  int imageFlags;
};
extern vdrawEngine _vdrawEngine;

// The current device's bounds: nothing beyond them can be drawn.
inline const vrect *_vdrawDeviceBounds() { return vdrawCurrentDriver->getDeviceBounds(_vdrawEngine.driverData); }

// The kinds of current matrix, from the low 7 bits of its fixed form's
// flags; each kind has its own cheapest exact conversions.
enum vdrawMatrixKind : int {
  vdrawMatrixIDENTITY = 0,     // device = user
  vdrawMatrixTRANSLATION = 1,  // a = d = 1, b = c = 0, some translation
  vdrawMatrixFLIPPED = 2,      // a = 1, d = -1, b = c = 0, any translation
  vdrawMatrixSCALED = 3,       // b = c = 0, any a and d
  vdrawMatrixGENERAL = 4,      // rotation or shear
};
inline constexpr int vdrawMATRIX_KINDS = vdrawMatrixGENERAL + 1;

// The ten default path tables: kind k with a current point at k, without at k + 5.
extern const vdrawPathOps _vdrawDefaultPathOps[2 * vdrawMATRIX_KINDS];

// ---- records ---------------------------------------------------------------------------------

// A 16-bit reference count at this value never changes (the static records).
inline constexpr uint16_t vdrawPERMANENT_COUNT = 0xFFFF;
// Takes one more reference; a count that would reach the permanent value
// raises Module/Limit. _vdrawCanRetain answers whether that would pass.
bool _vdrawCanRetain(uint16_t count);
void _vdrawRetain(uint16_t *count);
// Module/Limit with the message.
[[noreturn]] void _vdrawRaiseLimit(const char *message);
inline constexpr const char *vdrawTOO_MANY_REFERENCES = "drawing record referenced too often";

// ---- state ----------------------------------------------------------------------------------

void _vdrawStartup(void);
// The current state, starting the engine when there is none.
inline vdrawGState *_vdrawState(void) {
  if (!vdrawCurrentState) _vdrawStartup();
  return vdrawCurrentState;
}
// Copy-on-write: a private copy of the current state becomes current.
vdrawGState *_vdrawUnshareState(void);
// The same for the current state's attributes record (the state unshared first).
vdrawAttributes *_vdrawUnshareAttributes(void);
// Sends the changed attributes selected by the mask to the driver.
void _vdrawSyncState(uint16_t mask);
void _vdrawFreeState(vdrawGState *state);

// The default state operations, for tables that call them and for the
// engine's own use. Each is the slot of vdrawDefaultOps of its name.
void _vdrawGSave(void);
void _vdrawGRestore(void);
void _vdrawGRestoreAll(void);
void _vdrawInitGraphics(void);
void _vdrawSetColor(vcolorShared *colour);
void _vdrawSetBackground(vcolorShared *colour);
void _vdrawSetArcMode(int mode);
void _vdrawSetDash(int count, const float *lengths, double offset);
void _vdrawSetFlat(double flatness);
void _vdrawSetFont(vfont *font);
void _vdrawSetTransferMode(int mode);
void _vdrawSetLineCap(int cap);
void _vdrawSetLineJoin(int join);
void _vdrawSetLineWidth(double width);
void _vdrawSetMiterLimit(double limit);
void _vdrawSetStrokeAdjust(int adjust);
void _vdrawSetPatternOrigin(int x, int y);

// ---- matrix and coordinates ---------------------------------------------------------------------

vdrawMatrixKind _vdrawMatrixKind(uint16_t fixedFlags);
inline vdrawMatrixKind _vdrawCurrentKind(void) {
  return _vdrawMatrixKind(vdrawCurrentState->attributes->fixed.flags);
}
// Chooses the default path table and the current one.
void _vdrawSelectPathOps(void);
void _vdrawUpdateInverse(vdrawAttributes *attributes);
void _vdrawUpdateTextMatrix(vdrawAttributes *attributes);
void _vdrawInitMatrix(void);
void _vdrawConcat(const vmatrix *matrix);
void _vdrawRotate(double degrees);
void _vdrawScale(double sx, double sy);
void _vdrawTranslate(double tx, double ty);
void _vdrawScaleToDevice(void);
void _vdrawSetMatrix(const vmatrix *matrix);
// floor(v + 0.5) saturated to 16 or 32 bits; NaN gives 0.
int _vdrawRound16(double v);
int32_t _vdrawRound32(double v);
// (v + 0x8000) >> 16 without overflow.
int32_t _vdrawRoundFixed(vfixed v);
// Integer rectangles into device rectangles for the current matrix kind (0
// to 3), and float rectangles as kind 3; the results go to the engine's
// integer scratch array.
vrect *_vdrawRectsToDevice(const vrect *rects, int count);
vrect *_vdrawRectsFloatToDevice(const vrectFloat *rects, int count);
// Device rectangles back into user rectangles, into the scratch arrays.
void _vdrawRectsToUser(const vrect *device, int count, const vrect **out, int *outCount);
void _vdrawRectsToUserFloat(const vrect *device, int count, const vrectFloat **out, int *outCount);

// Wrapping 32-bit arithmetic of 16.16 positions and offsets.
inline vfixed _vdrawAdd(vfixed a, vfixed b) { return (vfixed)((uint32_t)a + (uint32_t)b); }
inline vfixed _vdrawSub(vfixed a, vfixed b) { return (vfixed)((uint32_t)a - (uint32_t)b); }
inline vfixed _vdrawNeg(vfixed a) { return (vfixed)(0u - (uint32_t)a); }

// ---- paths ----------------------------------------------------------------------------------------

// The Bezier control-point fractions of a 90-degree circular arc.
inline constexpr double vdrawCURVE_C1 = 0.5522847498307935;
inline constexpr double vdrawCURVE_C2 = 0.4477152501692066;
inline constexpr double vdrawSQRT_HALF = 0.7071067811865476;

extern vdrawPath *const _vdrawStaticEmptyPath;  // no records, no current point
extern vdrawPath *const _vdrawStaticClipPath;   // one empty rectangle at 0, 0

void _vdrawStartPaths(void);
// New paths with a reference count of 1.
vdrawPath *_vdrawNewElementPath(int records);
// A count outside 0..32767 raises Arg/Range.
vdrawPath *_vdrawNewRectPath(const vrect *rects, int count);
vdrawPath *_vdrawNewMaskPath(vimage *image, const vrect *rect);
struct vdrawMaskSource;
// A sourced mask path over the rectangle with nothing drawn yet; it takes
// the source over (freed here when the path cannot be made).
vdrawPath *_vdrawNewSourcedMaskPath(const vrect *rect, vdrawMaskSource *source);
// A private copy of an element path with room for `records` records (at least
// its own and 8).
vdrawPath *_vdrawClonePath(const vdrawPath *path, int records);
void _vdrawRetainPath(vdrawPath *path);
void _vdrawReleasePath(vdrawPath *path);
// A private copy of an element path with room for `room` records, at most
// the most a path may hold; needing more than that raises Module/Limit.
vdrawPath *_vdrawGrownCopy(const vdrawPath *path, int64_t needed, int64_t room);
// Makes the current path private with room for `records` more; answers
// where they go. Raises "Unimplemented" for a path that is not an element
// path.
vdrawPathRecord *_vdrawGrowPath(int records);
// Replaces the path a state field holds (references taken and released).
void _vdrawReplacePath(vdrawPath **field, vdrawPath *path);

// Construction in device space (16.16).
void _vdrawMoveTo(vfixed x, vfixed y);
void _vdrawRMoveTo(vfixed dx, vfixed dy);
void _vdrawLineTo(vfixed x, vfixed y);
void _vdrawRLineTo(vfixed dx, vfixed dy);
// Appends only when dx or dy exceeds half a device unit in magnitude.
void _vdrawRLineToIfMoved(vfixed dx, vfixed dy);
void _vdrawCurveTo(vfixed d1x, vfixed d1y, vfixed d2x, vfixed d2y, vfixed d3x, vfixed d3y);
void _vdrawClosePath(void);
void _vdrawAppendArc(vfixed centreX, vfixed centreY, vfixed rx, vfixed ry, vfixed start, vfixed sweep, vfixed endX,
                     vfixed endY);
void _vdrawAppendArcTo(vfixed centreX, vfixed centreY, vfixed rx, vfixed ry, vfixed cornerX, vfixed cornerY,
                       vfixed endX, vfixed endY);
// Moves by whole device units: a rectangle list's rectangles, the bounds,
// an element path's moveTo records.
void _vdrawTranslatePath(vdrawPath *path, int dx, int dy);
// One rectangle per subpath (or the list's rectangles, or the mask's), into
// the engine's bounds scratch or the path itself; never fewer than one.
void _vdrawPathBounds(const vdrawPath *path, const vrect **rects, int *count);
// A saved path in the current matrix, with a reference for the caller.
vdrawPath *_vdrawRealizeSavedPath(const vdrawSavedPath *saved);
// One Bezier piece of an arc of a circle of the radius around the origin,
// turning from `angle` by `piece` (16.16 degrees, a quarter turn at most
// either way): the corner where its end tangents meet, and its end.
void _vdrawArcPiece(int64_t angle, int64_t piece, double radius, double *cornerX, double *cornerY, double *endX,
                    double *endY);
// newPath, then each rectangle as a closed subpath, through the current path table.
void _vdrawRectsPath(const vrect *rects, int count);
void _vdrawRectsPathFloat(const vrectFloat *rects, int count);

// Path-table slots shared by every default table.
void _vdrawClosePathSlot(void);
void _vdrawNewPathSlot(void);
void _vdrawCurveToSlot(double x1, double y1, double x2, double y2, double x3, double y3);
void _vdrawRCurveToSlot(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
void _vdrawRRCurveToSlot(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
void _vdrawArcSlot(double cx, double cy, double r, double angle1, double angle2, int direction);
void _vdrawArcToSlot(double x1, double y1, double x2, double y2, double r, double *xt1, double *yt1,
                     double *xt2, double *yt2);
[[noreturn]] void _vdrawRaiseNoCurrentPoint(void);

// Operator slots of paths.
void _vdrawPathIterBegin(vdrawPathIterator *iterator);
int _vdrawPathIterNext(vdrawPathIterator *iterator);
void _vdrawPathIterEnd(vdrawPathIterator *iterator);
vdrawSavedPath *_vdrawSavePath(void);
void _vdrawFreeSavedPath(vdrawSavedPath *saved);
void _vdrawAppendSavedPath(vdrawSavedPath *saved);

// ---- clips and rectangles ----------------------------------------------------------------------

void _vdrawInitClip(void);
void _vdrawInitDeviceClip(void);
void _vdrawClipPath(void);
void _vdrawDeviceClipPath(void);
void _vdrawGetClipRects(const vrect **rects, int *count);
void _vdrawGetClipRectsFloat(const vrectFloat **rects, int *count);
void _vdrawGetPathRects(const vrect **rects, int *count);
void _vdrawGetPathRectsFloat(const vrectFloat **rects, int *count);
void _vdrawGetDeviceClipRects(const vrect **rects, int *count);
void _vdrawGetDeviceClipRectsFloat(const vrectFloat **rects, int *count);
void _vdrawReversePath(void);
void _vdrawStrokePathSlot(void);
// Gives the effective clip to the driver (state clip and device clip).
void _vdrawSendClip(void);
// Gives one clip to the driver, moved by minus (dx, dy).
void _vdrawSetDriverClip(const vdrawPath *clip, int dx, int dy);
// The device clip becomes the path, whose reference passes to the engine.
void _vdrawSetDeviceClip(vdrawPath *clip);

void _vdrawRectClip(const vrect *rects, int count);
void _vdrawRectClipFloat(const vrectFloat *rects, int count);
void _vdrawRectFill(const vrect *rects, int count);
void _vdrawRectFillFloat(const vrectFloat *rects, int count);
void _vdrawRectStroke(const vrect *rects, int count);
void _vdrawRectStrokeFloat(const vrectFloat *rects, int count);
void _vdrawRectDeviceClip(const vrect *rects, int count);
void _vdrawRectDeviceClipFloat(const vrectFloat *rects, int count);
// Without a current point: fill and stroke do nothing, the clips become
// one empty rectangle.
void _vdrawNoPointClip(int rule);
void _vdrawNoPointFill(int rule);
void _vdrawNoPointStroke(void);
void _vdrawNoPointDeviceClip(int rule);

// Destroys the scratch mask that clips combine into (made again when next
// needed), with whatever representations drawing left on it; only while
// no device clips to it.
void _vdrawDropScratchMask(void);
// The scratch arrays, grown to twice the needed count.
vrect *_vdrawScratchRects(int count);
vrectFloat *_vdrawScratchFloatRects(int count);
vrect *_vdrawScratchBounds(int count);
// A negative count raises Arg/Range, null rectangles with a positive count Arg/Null.
void _vdrawCheckRects(const void *rects, int count);

// ---- devices --------------------------------------------------------------------------------------

// The static default device: no target, the default operator table, the null driver.
extern vdrawDevice *const _vdrawDefaultDevice;
void _vdrawStartDevices(void);
vdrawDevice *_vdrawNewDevice(int targetFlags, void *target, const vdrawPathOps *override, const vdrawOps *ops,
                             const vdrawDriver *driver);
// Loads the globals from the current state's device and selects the path tables.
void _vdrawInstallDevice(void);
void _vdrawDeviceAddState(vdrawDevice *device, vdrawGState *state);
// Removes every entry of the state; the last state to leave closes the
// target and frees the device (never the static one).
void _vdrawDeviceRemoveState(vdrawDevice *device, vdrawGState *state);

// Slots whose operations the engine does not offer.
[[noreturn]] void _vdrawUnimplemented(const char *message);

// ---- flattening and polygons ------------------------------------------------------------------

// The state's flatness as the thresholds of the flatness test: h = f / 2,
// q = h / 2 and h squared.
void _vdrawSetFlatness(void);
// Whether a subdivision point deviating by (dx, dy) (16.16) from a control
// point lies within the thresholds.
int _vdrawIsFlat(int64_t dx, int64_t dy);
// The direction of a 16.16 vector in 16.16 degrees, 0 to 360.
vfixed _vdrawVectorAngle(int64_t dx, int64_t dy);
// A new element path of lines only: curves subdivided, arcs as curves.
// A record type above 5 raises "Value".
vdrawPath *_vdrawFlattenPath(const vdrawPath *path);
// Fill and stroke an element path through the driver's polygons,
// polylines and ellipse pieces.
void _vdrawFillPathPolygons(const vdrawPath *path);
void _vdrawStrokePathPolygons(const vdrawPath *path);
// Operator slot flattenPath.
void _vdrawFlattenPathSlot(void);

// ---- fill, stroke and clip ------------------------------------------------------------------------

// A path's kind; the invalid kind 3 raises "Value".
int _vdrawCheckedPathKind(const vdrawPath *path);
// Paints a path of any kind; fill rules other than 0 and 0x1000 raise "Arg".
void _vdrawFillPath(vdrawPath *path, int rule);
void _vdrawStrokePath(vdrawPath *path);
// The clip that intersects the current path (filled with the rule) with
// the old clip, or with nothing when the old clip is null; a new reference.
vdrawPath *_vdrawClipToPath(int rule, vdrawPath *oldClip);
// One device rectangle per subpath, curves and arcs flattened first; into
// the engine's scratch or the path itself, as _vdrawPathBounds.
void _vdrawPathToRects(const vdrawPath *path, const vrect **rects, int *count);
// 1 when the interiors of two of the rectangles meet.
int _vdrawRectsOverlap(const vrect *rects, int count);
// 1 when one of the rectangles holds the rectangle.
int _vdrawRectsContain(const vrect *rects, int count, const vrect *rect);
// A mask: drawing between begin and end sets bits of the 1-bit image at
// the device positions of the previous target, the image standing at
// `rect`. Begin saves the state and makes the image the target (cleared,
// transfer mode set); end restores the state and the previous target.
void _vdrawBeginMask(vimage *image, const vrect *rect);
void _vdrawEndMask(void);
// The matrix from device positions to positions in a mask placed at
// `rect`; a device matrix that rotates or shears raises "Unimplemented".
void _vdrawMaskMatrix(const vrect *rect, vmatrixFixed *out);

// A mask bracket that ends when the scope ends: by end() on the way out, or
// by the destructor when an exception unwinds through it (whatever ending
// raises then is discarded, so the first exception reaches its handler).
class vdrawMaskBracket {
 public:
  vdrawMaskBracket(vimage *image, const vrect *rect) { _vdrawBeginMask(image, rect); }
  vdrawMaskBracket(const vdrawMaskBracket &) = delete;
  vdrawMaskBracket &operator=(const vdrawMaskBracket &) = delete;
  ~vdrawMaskBracket();
  void end();

 private:
  bool ended_ = false;
};

// Path-table slots clip, fill, stroke and deviceClip, and operator slots
// fillSavedPath and strokeSavedPath.
void _vdrawClipSlot(int rule);
void _vdrawFillSlot(int rule);
void _vdrawStrokeSlot(void);
void _vdrawDeviceClipSlot(int rule);
void _vdrawFillSavedPath(vdrawSavedPath *saved, int rule);
void _vdrawStrokeSavedPath(vdrawSavedPath *saved);

// ---- shapes -------------------------------------------------------------------------------------------

// The shape slots of the default path tables: the driver's ellipse pieces
// and rounded rectangles while the matrix keeps rectangles rectangular,
// paths otherwise.
void _vdrawFillChordsSlot(const vrect *rects, int count, int angle1, int angle2);
void _vdrawFillPiesSlot(const vrect *rects, int count, int angle1, int angle2);
void _vdrawStrokeArcsSlot(const vrect *rects, int count, int angle1, int angle2);
void _vdrawFillRoundRectsSlot(const vrect *rects, int count, int radius);
void _vdrawStrokeRoundRectsSlot(const vrect *rects, int count, int radius);
// newPath, then the arcs of the ovals inscribed in the rectangles, open
// (chord form) or from the centre (pie form), through the current tables.
void _vdrawArcPaths(const vrect *rects, int count, int angle1, int angle2, int pie);
// newPath, then each rectangle with rounded corners of the radius (plain
// rectangles for a radius below 1), through the current tables.
void _vdrawRoundRectPaths(const vrect *rects, int count, int radius);

// ---- text and images (vdrawtext.cpp, vdrawimage.cpp) ----------------------------------------------

// The default text slots: the text is placed by the text matrix at the
// current point, which then moves by the text's advance.
void _vdrawShow(const char *characters, int count);
void _vdrawWidthShow(double cx, double cy, int character, double ax, double ay, const char *characters,
                     int count);
void _vdrawAdvanceShow(const char *characters, int count, const float *advances, int which);
void _vdrawCharPath(const char *characters, int count);
// The default image slots: the driver gets a matrix from device space to
// image space.
void _vdrawImage(vimage *image, const vmatrix *matrix);
void _vdrawImageMask(vimage *image, const vmatrix *matrix);
void _vdrawImageAtPoint(vimage *image);
void _vdrawImageMaskAtPoint(vimage *image);
void _vdrawMaskPath(vimage *image, const vmatrix *matrix);
void _vdrawMaskPathAtPoint(vimage *image);
// Makes the path (whose reference passes to the state) the current path
// and reselects the path tables; when that fails the path is released.
void _vdrawSetCurrentPath(vdrawPath *path);
// A new 1-bit image for a mask of the size; the engine's masks are all made
// here (the testing extent counts them).
vimage *_vdrawNewMaskImage(int width, int height);
// A mask path over the rectangle holding a new 1-bit image of its size,
// which the path owns.
vdrawPath *_vdrawNewOwnedMaskPath(const vrect *rect);

// What a mask path made from text or an image draws again when a use needs
// a part of it that its image does not hold. The image covers only the part
// of the path's bounds that lay on the device where it was drawn, so text
// under a huge scale never makes a mask larger than the device; the same
// path used on a larger target draws that target's part then.
struct vdrawMaskSource {
  vrect drawn;           // the device rectangle the mask image lies at
  int dx, dy;            // how far the path has moved since it was made
  vmatrix matrix;        // user to device space when it was made
  vfixed x, y;           // text: the current point then
  vfont *font;           // text: the font then
  vimage *image;         // an image: a copy the source owns; null for text
  vmatrix imageMatrix;   // an image: user space to image space
  int count;             // text: the characters that follow
  char characters[];
};
inline vdrawMaskSource *vdrawPathMaskSource(const vdrawPath *path) {
  return (path->flags & vdrawPathSOURCED_MASK) ? reinterpret_cast<vdrawMaskSource *const *>(path->data)[1] : nullptr;
}
// The device rectangle a mask path's image lies at: the bounds, or for a
// sourced mask the part drawn so far.
inline const vrect &_vdrawMaskArea(const vdrawPath *path) {
  const vdrawMaskSource *source = vdrawPathMaskSource(path);
  return source ? source->drawn : path->bounds;
}
// Replaces the current path by a mask path over the device rectangle (the
// float one rounded outward) drawn from the source, which the path takes
// over (it is freed here when that fails); the part on the device is drawn
// now. An empty rectangle gives a rectangle list of it and draws nothing.
// Until the end the current path is unchanged.
void _vdrawReplacePathBySourcedMask(const vrectFloat &device, vdrawMaskSource *source);
// A new source of the current matrix with room for the characters; the
// caller fills in the rest.
vdrawMaskSource *_vdrawNewMaskSource(int characters);
// Frees a source that no path has taken.
void _vdrawFreeMaskSource(vdrawMaskSource *source);
// Draws the part of a sourced mask path on the current device that its
// image lacks; nothing for other paths.
void _vdrawCoverMask(vdrawPath *path);
