// The drawing engine: 2-D graphics in a stencil-and-paint model with one
// current graphics state, a stack of saved states, and three current tables
// of numbered operations through which every drawing call passes:
//
//   vdrawOps      state operations: save and restore, the matrix,
//                 attributes, clip and path queries, saved paths;
//   vdrawPathOps  path construction in user coordinates and painting;
//   vdrawDriver   primitives in device coordinates (16-bit polygons,
//                 rectangles, ellipse pieces, text, images, clips).
//
// A drawing target becomes current by binding a device (vdrawDevice: a
// target, its driver and its tables) to the current state. A device may
// bring its own operator table and path table; tables are plain structs of
// function pointers in slot order, copied with some slots replaced and
// compared by function identity (a replacement usually calls the default
// first). Callers reach the current tables through vdrawCurrentOps,
// vdrawCurrentPathOps and vdrawCurrentDriver.
//
// States are shared copy-on-write with the saved states: gSave copies
// nothing, the first change after it does. Attribute changes are collected
// as changed bits and reach the driver (syncState) only before a painting
// operation that uses them.
//
// Paths live in device space as 16.16 values: element paths (records of
// moveTo, lineTo, curveTo, closePath, arc and arcTo, each point an offset
// from the one before but the first of a subpath), rectangle lists (clips)
// and 1-bit masks. Offsets add with wrapping 32-bit arithmetic; doubles
// become 16.16 truncated toward zero and saturated (NaN gives 0); device
// rectangles narrowed to 16 bits saturate.
//
// The engine starts on its first use. Failures raise (runtime/vex.h): "Arg"
// and "Range" (under "Arg") for bad values, "No Current Point" (under
// "State", under "Module") for construction without a current point,
// "Unimplemented" (under "Module") for operations a path's kind does not
// allow, "Value" for a corrupt path, "Limit" (under "Module") for a record
// that would be referenced more than 65534 times. Every failure leaves the
// state as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vfixed.h"
#include "runtime/vmatrix.h"
#include "runtime/vport.h"
#include "runtime/vrect.h"
#include "window/color/vcolor.h"
#include "window/font/vfont.h"

typedef struct vimage vimage;
typedef struct vdrawGState vdrawGState;
typedef struct vdrawAttributes vdrawAttributes;
typedef struct vdrawDash vdrawDash;
typedef struct vdrawPath vdrawPath;
typedef struct vdrawSavedPath vdrawSavedPath;
typedef struct vdrawPathIterator vdrawPathIterator;
typedef struct vdrawDevice vdrawDevice;
typedef struct vdrawOps vdrawOps;
typedef struct vdrawPathOps vdrawPathOps;
typedef struct vdrawDriver vdrawDriver;

// A device point of the driver's polygons and polylines.
typedef struct vdrawPoint {
  int16_t x, y;
} vdrawPoint;

extern const vexClass vdrawNoCurrentPointClass;  // Module/State/No Current Point

// ---- attribute values -----------------------------------------------------------------------

enum : int {
  // Transfer modes: the sixteen Boolean combinations of source (the drawing
  // colour) and destination, and two the drivers interpret.
  vdrawMODE_CLEAR = 0,
  vdrawMODE_AND = 1,
  vdrawMODE_AND_REVERSE = 2,
  vdrawMODE_COPY = 3,
  vdrawMODE_AND_INVERTED = 4,
  vdrawMODE_NOOP = 5,
  vdrawMODE_XOR = 6,
  vdrawMODE_OR = 7,
  vdrawMODE_NOR = 8,
  vdrawMODE_EQUIV = 9,
  vdrawMODE_INVERT = 10,
  vdrawMODE_OR_REVERSE = 11,
  vdrawMODE_COPY_INVERTED = 12,
  vdrawMODE_OR_INVERTED = 13,
  vdrawMODE_NAND = 14,
  vdrawMODE_SET = 15,
  vdrawMODE_XOR_HILITE = 16,
  vdrawMODE_XOR_BACKGROUND = 17,
  vdrawMODE_LAST = 17,

  vdrawSTROKE_ADJUST = 0x20,
  vdrawARC_MODE_1 = 0x40,
  vdrawARC_MODE_2 = 0x80,
  vdrawARC_CHORD = 0xC0,
  vdrawJOIN_BEVEL = 0x100,
  vdrawJOIN_ROUND = 0x200,
  vdrawJOIN_MITER = 0x300,
  vdrawCAP_PROJECTING = 0x400,
  vdrawCAP_ROUND = 0x800,
  vdrawCAP_BUTT = 0xC00,

  vdrawFILL_WINDING = 0,
  vdrawFILL_EVEN_ODD = 0x1000,
};

// ---- graphics state -----------------------------------------------------------------------

// vdrawGState flags.
enum : uint16_t {
  vdrawStateMODE_MASK = 0x1F,
  vdrawStateSTROKE_ADJUST = 0x20,
  vdrawStateARC_MASK = 0xC0,
  vdrawStateJOIN_MASK = 0x300,
  vdrawStateCAP_MASK = 0xC00,
  vdrawStateEVEN_ODD = 0x1000,        // the fill rule last used by a fill or clip
  vdrawStateDEFAULT_MATRIX = 0x8000,  // the current matrix is the device's default
};

// Changed bits: attributes changed since the driver last received them.
enum : uint16_t {
  vdrawChangedFOREGROUND = 0x0001,
  vdrawChangedBACKGROUND = 0x0002,
  vdrawChangedARC_MODE = 0x0004,
  vdrawChangedDASH = 0x0008,
  vdrawChangedFONT = 0x0010,
  vdrawChangedTRANSFER_MODE = 0x0020,
  vdrawChangedLINE_CAP = 0x0040,
  vdrawChangedLINE_JOIN = 0x0080,
  vdrawChangedLINE_WIDTH = 0x0100,
  vdrawChangedMITER_LIMIT = 0x0200,
  vdrawChangedPATTERN_ORIGIN = 0x0400,
  vdrawChangedSTROKE_ADJUST = 0x0800,
  vdrawChangedFILL_RULE = 0x1000,
  vdrawChangedCLIP = 0x8000,
  vdrawChangedMATRIX = 0x0118,  // a matrix change: line width, font and dash depend on it
  vdrawChangedALL = 0xFFFF,
};

// What each painting operation sends to the driver before it draws.
enum : uint16_t {
  vdrawSYNC_FILL = 0x9425,    // clip, fill rule, pattern origin, transfer mode, arc mode, foreground
  vdrawSYNC_STROKE = 0x8BE9,  // clip, stroke adjust, miter limit, line width, join, cap, transfer mode, dash, foreground
  vdrawSYNC_TEXT = 0x8031,    // clip, transfer mode, font, foreground
  vdrawSYNC_IMAGE = 0x8021,   // clip, transfer mode, foreground
};

// vdrawAttributes flags.
enum : uint16_t {
  vdrawAttributesINVERSE_STALE = 1,
  vdrawAttributesTEXT_STALE = 2,
};

// The matrix-dependent part of a state, shared by reference count.
struct vdrawAttributes {
  uint16_t flags;
  uint16_t count;
  vmatrix matrix;             // user space to device space
  vmatrix inverse;            // recomputed on demand while INVERSE_STALE
  vmatrixFixed fixed;         // the matrix in 16.16, with its kind flags
  vfont *font;
  vmatrixFixed textMatrix;    // the font's matrix, then the current one; both translation flags set
  vfixed textBaseX, textBaseY;
};

// A dash: the lengths follow the record. One static record without lengths
// stands for no dash.
struct vdrawDash {
  uint16_t count;
  int16_t lengthCount;
  float offset;
  float lengths[];
};

struct vdrawGState {
  uint16_t flags;            // vdrawState...
  uint16_t changed;          // vdrawChanged...
  uint16_t count;            // references: the current state and the stack entries
  int16_t roundedLineWidth;  // floor(lineWidth + 0.5), saturated to 16 bits
  vdrawAttributes *attributes;
  vcolorShared *foreground;
  vcolorShared *background;
  vdrawDash *dash;
  float lineWidth;           // user units
  float miterLimit;
  vfixed flatness;           // device units
  int16_t patternX, patternY;
  vdrawPath *path;           // the current path
  vdrawPath *clip;           // a rectangle list or a mask
  vdrawDevice *device;
};

// ---- paths ----------------------------------------------------------------------------------

enum : uint16_t {
  vdrawPathKIND_MASK = 0x03,
  vdrawPathRECTS = 0,
  vdrawPathMASK = 1,
  vdrawPathELEMENTS = 2,
  vdrawPathCURRENT_POINT = 0x04,  // always set for rectangle lists and masks
  vdrawPathCURVES = 0x08,
  vdrawPathCLOSED = 0x10,
  vdrawPathARCS = 0x20,
  vdrawPathSUBPATHS = 0x40,       // more than one subpath
  vdrawPathFOREIGN_MASK = 0x80,   // the mask image belongs to someone else
  vdrawPathSOURCED_MASK = 0x100,  // a mask drawn from text or an image, again where a use needs more of it
  vdrawPathCOPIED_FLAGS = 0x7C,   // what copies of a path take from it
};

// Element types of path records.
enum : int32_t {
  vdrawElementMOVE_TO = 0,   // 1 record: the point, absolute
  vdrawElementLINE_TO = 1,   // 1 record: offset from the previous point
  vdrawElementCURVE_TO = 2,  // 3 records: each point an offset from the one before
  vdrawElementCLOSE = 3,     // 1 record: offset back to the subpath start
  vdrawElementARC = 4,       // 4 records: centre offset, radii, start and sweep (16.16 degrees), end offset
  vdrawElementARC_TO = 5,    // 4 records: centre offset, radii, corner offset, end offset from the corner
};

typedef struct vdrawPathRecord {
  int32_t type, x, y;
} vdrawPathRecord;

// A path record and its data: element records, or a rectangle count and
// the rectangles, or the mask image. The data area of a pooled path holds 8
// records or 11 rectangles; larger paths are allocated by themselves.
struct vdrawPath {
  uint16_t flags;    // vdrawPath...
  uint16_t count;    // references; the static paths never change theirs
  vrect bounds;      // rectangle lists and masks
  int32_t used;      // records written (element paths); rectangles (lists)
  int32_t capacity;  // records (element paths) or rectangles (lists) of room
  vfixed x, y;       // the current point
  vfixed startX, startY;
  alignas(8) unsigned char data[];
};

inline int vdrawPathKind(const vdrawPath *path) { return path->flags & vdrawPathKIND_MASK; }
inline vdrawPathRecord *vdrawPathRecords(vdrawPath *path) { return reinterpret_cast<vdrawPathRecord *>(path->data); }
inline const vdrawPathRecord *vdrawPathRecords(const vdrawPath *path) {
  return reinterpret_cast<const vdrawPathRecord *>(path->data);
}
// A rectangle list's rectangles; their count is `used`.
inline vrect *vdrawPathRects(vdrawPath *path) { return reinterpret_cast<vrect *>(path->data); }
inline const vrect *vdrawPathRects(const vdrawPath *path) { return reinterpret_cast<const vrect *>(path->data); }
inline vimage *vdrawPathMaskImage(const vdrawPath *path) { return *reinterpret_cast<vimage *const *>(path->data); }

struct vdrawSavedPath {
  vmatrixFixed matrix;  // the current matrix when saved
  vmatrix inverse;      // its inverse then
  vdrawPath *path;      // referenced
};

// Elements as the iterator returns them.
enum : int {
  vdrawIterMOVE_TO = 0,
  vdrawIterLINE_TO = 1,
  vdrawIterCURVE_TO = 2,
  vdrawIterCLOSE = 3,
};

// Allocated by the caller of pathIterBegin. Points are in user units: a
// curve gives its two control points in (x1, y1), (x2, y2); every element
// gives its end point (the pen) in (x3, y3), and moveTo, lineTo and
// closePath also in (x1, y1).
struct vdrawPathIterator {
  vdrawPath *path;  // referenced
  int32_t position; // the next record
  int32_t end;
  int kind;         // vdrawIter...
  double x1, y1, x2, y2, x3, y3;
  int arc;          // 1 while an arc is being returned in pieces
  double centreX, centreY, radiusX, radiusY;  // device units
  vfixed angle, sweep;                        // the next piece's start, what is left
};

// ---- tables ---------------------------------------------------------------------------------

// The operator table: a header word (vdrawOpsHAS_...), then the operations in slot order.
enum : int {
  vdrawOpsINIT_CLIP = 0,
  vdrawOpsINIT_GRAPHICS = 1,
  vdrawOpsINIT_MATRIX = 2,
  vdrawOpsINIT_DEVICE_CLIP = 3,
  vdrawOpsG_RESTORE = 4,
  vdrawOpsG_RESTORE_ALL = 5,
  vdrawOpsG_SAVE = 6,
  vdrawOpsCONCAT = 7,
  vdrawOpsROTATE = 8,
  vdrawOpsSCALE = 9,
  vdrawOpsTRANSLATE = 10,
  vdrawOpsSCALE_TO_DEVICE = 11,
  vdrawOpsSET_COLOR = 12,
  vdrawOpsSET_ARC_MODE = 13,
  vdrawOpsSET_DASH = 14,
  vdrawOpsSET_FLAT = 15,
  vdrawOpsSET_FONT = 16,
  vdrawOpsSET_TRANSFER_MODE = 17,
  vdrawOpsSET_LINE_CAP = 18,
  vdrawOpsSET_LINE_JOIN = 19,
  vdrawOpsSET_LINE_WIDTH = 20,
  vdrawOpsSET_MATRIX = 21,
  vdrawOpsSET_MITER_LIMIT = 22,
  vdrawOpsSET_STROKE_ADJUST = 23,
  vdrawOpsGET_CLIP_RECTS = 24,
  vdrawOpsGET_CLIP_RECTS_FLOAT = 25,
  vdrawOpsCLIP_PATH = 26,
  vdrawOpsFLATTEN_PATH = 27,
  vdrawOpsPATH_ITER_BEGIN = 28,
  vdrawOpsPATH_ITER_NEXT = 29,
  vdrawOpsPATH_ITER_END = 30,
  vdrawOpsGET_PATH_RECTS = 31,
  vdrawOpsGET_PATH_RECTS_FLOAT = 32,
  vdrawOpsREVERSE_PATH = 33,
  vdrawOpsSTROKE_PATH = 34,
  vdrawOpsGET_DEVICE_CLIP_RECTS = 35,
  vdrawOpsGET_DEVICE_CLIP_RECTS_FLOAT = 36,
  vdrawOpsDEVICE_CLIP_PATH = 37,
  vdrawOpsSAVE_PATH = 38,
  vdrawOpsFREE_SAVED_PATH = 39,
  vdrawOpsAPPEND_SAVED_PATH = 40,
  vdrawOpsFILL_SAVED_PATH = 41,
  vdrawOpsSTROKE_SAVED_PATH = 42,
  vdrawOpsSET_BACKGROUND = 43,
  vdrawOpsSET_PATTERN_ORIGIN = 44,
  vdrawOpsSLOT_COUNT = 45,

  vdrawOpsHAS_SET_BACKGROUND = 1,      // slot 43 is present
  vdrawOpsHAS_SET_PATTERN_ORIGIN = 2,  // slot 44 is present
};

struct vdrawOps {
  vword flags;
  void (*initClip)(void);
  void (*initGraphics)(void);
  void (*initMatrix)(void);
  void (*initDeviceClip)(void);
  void (*gRestore)(void);
  void (*gRestoreAll)(void);
  void (*gSave)(void);
  void (*concat)(const vmatrix *matrix);
  void (*rotate)(double degrees);
  void (*scale)(double sx, double sy);
  void (*translate)(double tx, double ty);
  void (*scaleToDevice)(void);
  void (*setColor)(vcolorShared *colour);
  void (*setArcMode)(int mode);
  void (*setDash)(int count, const float *lengths, double offset);
  void (*setFlat)(double flatness);
  void (*setFont)(vfont *font);
  void (*setTransferMode)(int mode);
  void (*setLineCap)(int cap);
  void (*setLineJoin)(int join);
  void (*setLineWidth)(double width);
  void (*setMatrix)(const vmatrix *matrix);
  void (*setMiterLimit)(double limit);
  void (*setStrokeAdjust)(int adjust);
  void (*getClipRects)(const vrect **rects, int *count);
  void (*getClipRectsFloat)(const vrectFloat **rects, int *count);
  void (*clipPath)(void);
  void (*flattenPath)(void);
  void (*pathIterBegin)(vdrawPathIterator *iterator);
  int (*pathIterNext)(vdrawPathIterator *iterator);
  void (*pathIterEnd)(vdrawPathIterator *iterator);
  void (*getPathRects)(const vrect **rects, int *count);
  void (*getPathRectsFloat)(const vrectFloat **rects, int *count);
  void (*reversePath)(void);
  void (*strokePath)(void);
  void (*getDeviceClipRects)(const vrect **rects, int *count);
  void (*getDeviceClipRectsFloat)(const vrectFloat **rects, int *count);
  void (*deviceClipPath)(void);
  vdrawSavedPath *(*savePath)(void);
  void (*freeSavedPath)(vdrawSavedPath *saved);
  void (*appendSavedPath)(vdrawSavedPath *saved);
  void (*fillSavedPath)(vdrawSavedPath *saved, int rule);
  void (*strokeSavedPath)(vdrawSavedPath *saved);
  void (*setBackground)(vcolorShared *colour);
  void (*setPatternOrigin)(int x, int y);
};

// The path-and-paint table: a header word (vdrawPathOpsHAS_SHAPES), the
// operations in slot order, then a zero word. Forms that take integers
// carry the plain name, those that take doubles or float rectangles end in
// "Float".
enum : int {
  vdrawPathOpsDISTANCE_TO_DEVICE = 0,
  vdrawPathOpsDISTANCE_TO_USER = 1,
  vdrawPathOpsPOINT_TO_USER = 2,
  vdrawPathOpsPOINT_TO_DEVICE = 3,
  vdrawPathOpsCLOSE_PATH = 4,
  vdrawPathOpsCURVE_TO = 5,
  vdrawPathOpsLINE_TO = 6,
  vdrawPathOpsLINE_TO_FLOAT = 7,
  vdrawPathOpsMOVE_TO = 8,
  vdrawPathOpsMOVE_TO_FLOAT = 9,
  vdrawPathOpsNEW_PATH = 10,
  vdrawPathOpsR_CURVE_TO = 11,
  vdrawPathOpsR_LINE_TO = 12,
  vdrawPathOpsR_LINE_TO_FLOAT = 13,
  vdrawPathOpsR_MOVE_TO = 14,
  vdrawPathOpsR_MOVE_TO_FLOAT = 15,
  vdrawPathOpsRR_CURVE_TO = 16,
  vdrawPathOpsARC = 17,
  vdrawPathOpsARC_TO = 18,
  vdrawPathOpsCLIP = 19,
  vdrawPathOpsFILL = 20,
  vdrawPathOpsSTROKE = 21,
  vdrawPathOpsDEVICE_CLIP = 22,
  vdrawPathOpsRECT_CLIP = 23,
  vdrawPathOpsRECT_CLIP_FLOAT = 24,
  vdrawPathOpsRECT_FILL = 25,
  vdrawPathOpsRECT_FILL_FLOAT = 26,
  vdrawPathOpsRECT_STROKE = 27,
  vdrawPathOpsRECT_STROKE_FLOAT = 28,
  vdrawPathOpsRECT_DEVICE_CLIP = 29,
  vdrawPathOpsRECT_DEVICE_CLIP_FLOAT = 30,
  vdrawPathOpsWIDTH_SHOW = 31,
  vdrawPathOpsSHOW = 32,
  vdrawPathOpsADVANCE_SHOW = 33,
  vdrawPathOpsIMAGE = 34,
  vdrawPathOpsIMAGE_MASK = 35,
  vdrawPathOpsIMAGE_AT_POINT = 36,
  vdrawPathOpsIMAGE_MASK_AT_POINT = 37,
  vdrawPathOpsCHAR_PATH = 38,
  vdrawPathOpsMASK_PATH = 39,
  vdrawPathOpsMASK_PATH_AT_POINT = 40,
  vdrawPathOpsFILL_CHORDS = 41,
  vdrawPathOpsFILL_PIES = 42,
  vdrawPathOpsSTROKE_ARCS = 43,
  vdrawPathOpsFILL_ROUND_RECTS = 44,
  vdrawPathOpsSTROKE_ROUND_RECTS = 45,
  vdrawPathOpsSLOT_COUNT = 46,

  vdrawPathOpsHAS_SHAPES = 1,  // slots 41-45 are present
};

struct vdrawPathOps {
  vword flags;
  void (*distanceToDevice)(double dx, double dy, double *outDx, double *outDy);
  void (*distanceToUser)(double dx, double dy, double *outDx, double *outDy);
  void (*pointToUser)(double x, double y, double *outX, double *outY);
  void (*pointToDevice)(double x, double y, double *outX, double *outY);
  void (*closePath)(void);
  void (*curveTo)(double x1, double y1, double x2, double y2, double x3, double y3);
  void (*lineTo)(int x, int y);
  void (*lineToFloat)(double x, double y);
  void (*moveTo)(int x, int y);
  void (*moveToFloat)(double x, double y);
  void (*newPath)(void);
  void (*rCurveTo)(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
  void (*rLineTo)(int dx, int dy);
  void (*rLineToFloat)(double dx, double dy);
  void (*rMoveTo)(int dx, int dy);
  void (*rMoveToFloat)(double dx, double dy);
  void (*rrCurveTo)(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
  void (*arc)(double cx, double cy, double r, double angle1, double angle2, int direction);
  void (*arcTo)(double x1, double y1, double x2, double y2, double r, double *xt1, double *yt1, double *xt2,
                double *yt2);
  void (*clip)(int rule);
  void (*fill)(int rule);
  void (*stroke)(void);
  void (*deviceClip)(int rule);
  void (*rectClip)(const vrect *rects, int count);
  void (*rectClipFloat)(const vrectFloat *rects, int count);
  void (*rectFill)(const vrect *rects, int count);
  void (*rectFillFloat)(const vrectFloat *rects, int count);
  void (*rectStroke)(const vrect *rects, int count);
  void (*rectStrokeFloat)(const vrectFloat *rects, int count);
  void (*rectDeviceClip)(const vrect *rects, int count);
  void (*rectDeviceClipFloat)(const vrectFloat *rects, int count);
  void (*widthShow)(double cx, double cy, int character, double ax, double ay, const char *characters, int count);
  void (*show)(const char *characters, int count);
  void (*advanceShow)(const char *characters, int count, const float *advances, int which);
  void (*image)(vimage *image, const vmatrix *matrix);
  void (*imageMask)(vimage *image, const vmatrix *matrix);
  void (*imageAtPoint)(vimage *image);
  void (*imageMaskAtPoint)(vimage *image);
  void (*charPath)(const char *characters, int count);
  void (*maskPath)(vimage *image, const vmatrix *matrix);
  void (*maskPathAtPoint)(vimage *image);
  void (*fillChords)(const vrect *rects, int count, int angle1, int angle2);
  void (*fillPies)(const vrect *rects, int count, int angle1, int angle2);
  void (*strokeArcs)(const vrect *rects, int count, int angle1, int angle2);
  void (*fillRoundRects)(const vrect *rects, int count, int radius);
  void (*strokeRoundRects)(const vrect *rects, int count, int radius);
  vword end;  // 0
};

// The driver: three header words, then the operations in slot order. Every
// operation receives the device's private data first. Angles are 16.16
// degrees, counter-clockwise.
enum : int {
  vdrawDriverOPEN_TARGET = 0,
  vdrawDriverCLOSE_TARGET = 1,
  vdrawDriverACTIVATE = 2,
  vdrawDriverDEACTIVATE = 3,
  vdrawDriverGET_DEVICE_MATRIX = 4,
  vdrawDriverGET_DEVICE_BOUNDS = 5,
  vdrawDriverUPDATE_BOUNDS = 6,
  vdrawDriverSYNC_STATE = 7,
  vdrawDriverSET_CLIP_MASK = 8,
  vdrawDriverFILL_POLYGONS = 9,
  vdrawDriverSTROKE_POLYLINES = 10,
  vdrawDriverSET_CLIP_RECTS = 11,
  vdrawDriverFILL_RECTS = 12,
  vdrawDriverSTROKE_RECTS = 13,
  vdrawDriverFILL_CHORDS = 14,
  vdrawDriverFILL_PIES = 15,
  vdrawDriverSTROKE_ARCS = 16,
  vdrawDriverFILL_ROUND_RECTS = 17,
  vdrawDriverSTROKE_ROUND_RECTS = 18,
  vdrawDriverSHOW_TEXT = 19,
  vdrawDriverDRAW_IMAGE = 20,
  vdrawDriverDRAW_MASKED_IMAGE = 21,
  vdrawDriverSLOT_COUNT = 22,

  // Capability flags (the first header word).
  vdrawDriverRESOLUTION = 0x01,     // one user unit per device pixel by default
  vdrawDriverSTROKE_LEFT = 0x04,    // an adjusted stroke of odd width lands left of its path
  vdrawDriverSTROKE_BELOW = 0x08,   // an adjusted stroke of odd width lands below its path (y up)
  vdrawDriverSTROKE_ADJUST = 0x20,  // strokes are adjusted to whole pixels by default
};

struct vdrawDriver {
  vword flags;     // the capability flags above, and the driver's own
  vword flatness;  // the default flatness, 16.16
  vword dataSize;  // bytes of private data per device
  void (*openTarget)(void *data, void *target, int targetFlags);
  void (*closeTarget)(void *data);
  void (*activate)(void *data);
  void (*deactivate)(void *data);
  // From points (1/72 inch, y up) to device units.
  const vmatrixFixed *(*getDeviceMatrix)(void *data);
  const vrect *(*getDeviceBounds)(void *data);
  void (*updateBounds)(void *data);
  void (*syncState)(void *data, int changed);
  void (*setClipMask)(void *data, vimage *mask, int x, int y);
  void (*fillPolygons)(void *data, const vdrawPoint *points, int count);
  void (*strokePolylines)(void *data, const vdrawPoint *points, int count);
  void (*setClipRects)(void *data, const vrect *rects, int count);
  void (*fillRects)(void *data, const vrect *rects, int count);
  void (*strokeRects)(void *data, const vrect *rects, int count);
  void (*fillChordsDevice)(void *data, const vrect *rects, int count, vfixed start, vfixed sweep);
  void (*fillPiesDevice)(void *data, const vrect *rects, int count, vfixed start, vfixed sweep);
  void (*strokeArcsDevice)(void *data, const vrect *rects, int count, vfixed start, vfixed sweep);
  void (*fillRoundRectsDevice)(void *data, const vrect *rects, int count, int rx, int ry);
  void (*strokeRoundRectsDevice)(void *data, const vrect *rects, int count, int rx, int ry);
  // The text matrix places the text (user to device space).
  void (*showText)(void *data, const char *characters, int count, const vmatrixFixed *textMatrix);
  // The matrix maps device space to image space.
  void (*drawImage)(void *data, vimage *image, const vmatrixFixed *matrix);
  void (*drawMaskedImage)(void *data, vimage *mask, const vmatrixFixed *matrix);
};

// Word offsets of the slots behind each table's header.
inline constexpr size_t vdrawOpsSlotOffset(int slot) { return (1 + (size_t)slot) * sizeof(vword); }
inline constexpr size_t vdrawPathOpsSlotOffset(int slot) { return (1 + (size_t)slot) * sizeof(vword); }
inline constexpr size_t vdrawDriverSlotOffset(int slot) { return (3 + (size_t)slot) * sizeof(vword); }

// ---- devices --------------------------------------------------------------------------------

// Target flags of a device; the other bits belong to its driver.
enum : int {
  vdrawTargetIMAGE = 0x0001,
  vdrawTargetMASK = 0x2000,
  vdrawTargetREPORT_DEVICE_CLIP = 0x4000,  // the device-clip queries report it without applying it
  vdrawTargetDEVICE_CLIP = 0x8000,         // the device clip is intersected with every clip
};

inline constexpr int vdrawDEVICE_INLINE_STATES = 4;
// Devices whose driver needs at most this much private data come from a pool.
inline constexpr size_t vdrawDEVICE_POOLED_DATA = 128;

struct vdrawDevice {
  uint16_t targetFlags;
  void *target;
  const vdrawPathOps *pathOps;  // the override of the default path tables, or null
  const vdrawOps *ops;
  const vdrawDriver *driver;
  vmatrixFixed matrix;          // the driver's device matrix with its scale removed
  vdrawGState **states;         // the states bound to the device
  int32_t stateCount, stateCapacity;
  vdrawGState *inlineStates[vdrawDEVICE_INLINE_STATES];
  alignas(16) unsigned char data[];  // the driver's private data
};

// ---- the current tables ---------------------------------------------------------------------

// Read directly by other managers; null (the state) until the engine starts.
extern vdrawGState *vdrawCurrentState;
extern const vdrawPathOps *vdrawCurrentPathOps;
extern const vdrawOps *vdrawCurrentOps;
extern const vdrawDriver *vdrawCurrentDriver;
// Their addresses, for callers that reach the engine through functions.
vdrawGState **vdrawGetCurrentStateAddress(void);
const vdrawPathOps **vdrawGetCurrentPathOpsAddress(void);
const vdrawOps **vdrawGetCurrentOpsAddress(void);
const vdrawDriver **vdrawGetCurrentDriverAddress(void);

// The default operator table (header 3).
extern const vdrawOps vdrawDefaultOps;
// The driver that draws nothing: no resolution, flatness 1.0, no data; an
// identity device matrix and empty bounds.
extern const vdrawDriver vdrawNullDriver;

// ---- entry points ---------------------------------------------------------------------------

// setBackground and setPatternOrigin through the current operator table
// when its header says they are present, else the defaults.
void vdrawSetBackground(vcolorShared *colour);
void vdrawSetPatternOrigin(int x, int y);
void vdrawGetPatternOrigin(int *x, int *y);
// The lengths are null when the count is not positive.
void vdrawGetDash(int *count, const float **lengths, double *offset);
// The current point in user space; floor(v + 0.5) in the integer form.
void vdrawGetCurrentPointFloat(double *x, double *y);
void vdrawGetCurrentPoint(int *x, int *y);

// Makes the target current for the current state. An override equal to
// the current default path table counts as none.
void vdrawSetDevice(int targetFlags, void *target, const vdrawPathOps *override, const vdrawOps *ops,
                    const vdrawDriver *driver);
void vdrawUseNullDevice(void);
// Through the registered image driver, with the registered flags or the
// given ones; none registered raises Module/Startup.
void vdrawUseImageDevice(vimage *image, int flags);
void vdrawRegisterImageDriver(const vdrawDriver *driver, int flags);

// ---- shapes ------------------------------------------------------------------------------------

// The ovals inscribed in the rectangles (user units), from angle1 to angle2
// in whole degrees counter-clockwise (equal angles: the whole oval), filled
// as chords or pie wedges or stroked as arcs; rounded rectangles of one
// corner radius stroked. Through the current path table's shape slot when
// it has them, else as paths painted between gSave and gRestore.
void vdrawFillChords(const vrect *rects, int count, int angle1, int angle2);
void vdrawFillPies(const vrect *rects, int count, int angle1, int angle2);
void vdrawStrokeArcs(const vrect *rects, int count, int angle1, int angle2);
void vdrawStrokeRoundRects(const vrect *rects, int count, int radius);

// ---- text ---------------------------------------------------------------------------------------

// Shows a scribe's 8-bit characters (the scribe is consumed) through the
// current path table's show slot: in place when they lie ready in memory,
// else copied out first.
void vdrawShowScribe(vscribe *scribe);

// ---- saved states in a scope ---------------------------------------------------------------------

// Restores the state saved when it was made, through the current operator
// table, when the scope ends: by restore() on the way out, or by the
// destructor when an exception unwinds through it (whatever the restore
// raises then is discarded, so the first exception reaches its handler).
class vdrawSaveBracket {
 public:
  vdrawSaveBracket() { vdrawCurrentOps->gSave(); }
  vdrawSaveBracket(const vdrawSaveBracket &) = delete;
  vdrawSaveBracket &operator=(const vdrawSaveBracket &) = delete;
  ~vdrawSaveBracket();
  void restore();

 private:
  bool restored_ = false;
};
