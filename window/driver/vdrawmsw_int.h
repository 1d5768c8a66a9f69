// The native drawing driver's internals, shared by its files and tests:
// the private data of a device, the drawing copy of the image, colours of
// pixel values, raster operations, scratch bitmaps and painting through
// masks.
#pragma once

#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"
#include "runtime/vguard.h"
#include "runtime/vring.h"
#include "window/color/vcolorpalette.h"
#include "window/driver/vdrawmsw.h"
#include "window/gdi/vimagemsw.h"
#include "window/raster/vimage.h"

namespace vdrawmsw {

// ---- graphics handles -----------------------------------------------------------------------

// A graphics object deleted when the scope ends.
template <class H>
using Owned = vguard<std::remove_pointer_t<H>, DeleteObject>;
// A DC deleted when the scope ends.
using OwnedDc = vguard<std::remove_pointer_t<HDC>, DeleteDC>;
// A pooled memory DC given back when the scope ends.
void freePooledDc(HDC dc);
using PooledDc = vguard<std::remove_pointer_t<HDC>, freePooledDc>;

// A pen, brush or font of a DC, which the DC may have selected: when it is
// dropped or replaced the DC first takes the stock object `Stock` in its
// place, then the object is deleted.
template <class H, int Stock>
class DcObject {
 public:
  DcObject() = default;
  DcObject(const DcObject &) = delete;
  DcObject &operator=(const DcObject &) = delete;
  ~DcObject() { reset(); }
  H get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Drops what it holds, then holds `handle`, an object of `dc`.
  void reset(HDC dc = nullptr, H handle = nullptr) {
    if (handle_) {
      SelectObject(dc_, GetStockObject(Stock));
      DeleteObject(handle_);
    }
    dc_ = dc;
    handle_ = handle;
  }

 private:
  HDC dc_ = nullptr;
  H handle_ = nullptr;
};
using DcPen = DcObject<HPEN, NULL_PEN>;
using DcBrush = DcObject<HBRUSH, NULL_BRUSH>;
using DcFont = DcObject<HFONT, SYSTEM_FONT>;

// A memory DC and the bitmap selected into it, owned together: the bitmap
// is taken out, then both are deleted.
class BitmapDc {
 public:
  BitmapDc() = default;
  BitmapDc(const BitmapDc &) = delete;
  BitmapDc &operator=(const BitmapDc &) = delete;
  ~BitmapDc() { reset(); }
  HDC dc() const { return dc_.get(); }
  HBITMAP bitmap() const { return bitmap_.get(); }
  explicit operator bool() const { return dc_.get() != nullptr; }
  // Drops what it holds, then holds the DC and the bitmap, selected into it.
  void reset(HDC dc = nullptr, HBITMAP bitmap = nullptr);
  // Takes the bitmap out of the DC, for a call that wants it unselected.
  void deselect();
  // Puts the bitmap back into the DC after deselect.
  void reselect();
  // Takes the bitmap out of the DC and gives it to the caller; the DC goes.
  HBITMAP release();

 private:
  OwnedDc dc_;
  Owned<HBITMAP> bitmap_;
  HGDIOBJ previous_ = nullptr;
};

// ---- private data ---------------------------------------------------------------------------

// The image's native bitmap the platform draws into (see vdrawmsw.h): its
// member of the pixmap's ring, found again at every call, and the bitmap
// selected into the target's DC during the call.
struct Target {
  vring *member;       // during a call, else null
  HGDIOBJ original;    // what the bitmap replaced in the DC
};

// The widest pen.
inline constexpr double kMaxPenWidth = 1 << 20;

// A device's private data, made by openTarget in the memory the engine
// gives and destroyed by closeTarget, which lets go of every graphics
// handle. The target's DC comes first: the objects selected into it go
// before it. An image target's DC is a memory DC of its own, deleted with
// the data: devices stay open as long as saved states hold them, so they
// take none of the few pooled DCs. A window's or a caller's DC is handed
// back before.
struct Data {
  OwnedDc dc;
  vimage *image;
  int targetFlags;
  bool mask;  // a mask target: every colour paints set bits
  vrect bounds;
  vmatrixFixed matrix;  // getDeviceMatrix's answer
  Target target;
  // The clip: its bounding box, or the clip mask's rectangle; the clip mask
  // is a monochrome bitmap placed at the rectangle's origin.
  vrect clipRect;
  BitmapDc clipMask;
  // The clip rectangles: `clipRect` itself for one (or none), else the
  // copy in `clipCopy`; none with a clip mask. The region made of them,
  // selected into the DC, kept until the clip changes (null when the clip
  // covers the target or is a mask).
  const vrect *clipList;
  int clipCount;
  std::vector<vrect> clipCopy;
  Owned<HRGN> clipRegion;
  // Attributes.
  int mode;  // the transfer mode
  int rop2;
  COLORREF colour;  // the drawing colour; for modes 16 and 17 the combination
  // Modes 16 and 17: the exclusive-or combination of the foreground with
  // the other colour (window/gdi/vcolormsw.h), a member of the other's
  // ring, which the data holds a reference on while the member lives (its
  // counter raised, so no cache frees its value meanwhile).
  vring *xorMember;
  vcolorShared *xorOther;
  DcPen pen;        // the driver's own, made when first needed (null: to be made)
  DcBrush brush;
  int penWidth;     // device pixels; 0 and 1 are one pixel
  DWORD cap, join;  // PS_ENDCAP_..., PS_JOIN_...
  float miterLimit;
  // The style entries: the dash's lengths in device pixels (an odd list
  // written twice over, shifted by the offset); 0: solid. The table grows
  // to the count needed and is never shrunk; a pen of more entries than the
  // platform takes falls back to the cosmetic style.
  int dashCount;
  std::vector<DWORD> dashes;
  bool alternate;   // the dash is one pixel on, one off: a thin pen draws it as the alternate style
  vfont *font;      // the state's font
  // The font text is drawn in: the state's font, or its instance for the
  // font's matrix followed by the current matrix when that differs, made
  // for `fontInUseFor` (the state's font then).
  vfont *fontInUse;
  vfont *fontInUseFor;
  // The platform font the driver selected into the DC (selection bit
  // vdrawMSWSelectedFONT), kept there from one text call to the next; null
  // when text is to select it again. Closing puts the system font back.
  HFONT selectedFont;
  // What the target is: the image (as `image`), the vwindow, or the
  // caller's record of its DC (vdrawmsw.h); null after a failed open.
  void *targetObject;
  // The DC's use: 1 give it back to the window at close, 2 reset it
  // first; 0 leaves it alone. A window's DC records this word's address
  // as its owner, which takes the bits away when the window gives its DCs
  // back itself.
  uintptr_t dcUse;
  // Bits per pixel drawn: 1 for a mask target, else the display's depth.
  int depth;
  // The state's foreground colour, held by a reference, and the colour's
  // native pen and brush members while the DC holds them (their counters
  // raised, so the cache keeps them; window/gdi/vcolormsw.h), else null.
  vcolorShared *foreground;
  vring *penMember, *brushMember;
  // What is to be redone before the next primitive and what the colour
  // is (vdrawMSWState...), and what the driver has put in the DC that
  // closing takes out again (vdrawMSWSelected...).
  uint16_t stateBits, selectionBits;
  COLORREF textColour;    // last given to SetTextColor by text
  int patternX, patternY; // the state's pattern origin, reduced to 0..7
  // The pen's style: the geometric type (0 solid, PS_USERSTYLE with the
  // dash, PS_ALTERNATE) and the cosmetic style a pen falls back to when it
  // cannot be geometric (PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT,
  // PS_DASHDOTDOT, after the count of dash lengths).
  DWORD geometricType;
  int cosmeticStyle;
};

enum : uint16_t {
  vdrawMSWStateOWN_PEN = 0x1,      // the pen in the DC is the driver's own
  vdrawMSWStateOWN_BRUSH = 0x2,    // the brush in the DC is the driver's own
  vdrawMSWStatePEN = 0x4,          // the pen is to be selected again
  vdrawMSWStateBRUSH = 0x8,        // the brush is to be selected again
  vdrawMSWStateTEXT_COLOUR = 0x10, // the text colour is to be set again
  vdrawMSWStateNOT_INDEX = 0x20,   // the colour's native value is not a plain device value
  vdrawMSWStateTHIN_PEN = 0x40,    // a thin pen (stock or the colour's member) may be used
};
enum : uint16_t {
  vdrawMSWSelectedPEN = 0x1,
  vdrawMSWSelectedBRUSH = 0x2,
  vdrawMSWSelectedCLIP = 0x4,
  vdrawMSWSelectedFONT = 0x8,
  vdrawMSWSelectedTEXT_COLOUR = 0x10,
};

// The kinds of target.
inline bool isImageTarget(const Data *d) { return (d->targetFlags & vdrawTargetIMAGE) != 0; }
inline bool isPrinterTarget(const Data *d) {
  return !isImageTarget(d) && (d->targetFlags & vdrawMSWTargetPRINTER) != 0;
}
inline bool isCallerDcTarget(const Data *d) {
  return !isImageTarget(d) && !isPrinterTarget(d) && (d->targetFlags & vdrawMSWTargetCALLER_DC) != 0;
}
inline bool isWindowTarget(const Data *d) { return !isImageTarget(d) && !isPrinterTarget(d) && !isCallerDcTarget(d); }

// Process-wide: the driver's start (by the first openTarget) and its
// shut-down (at module exit; after it closing a window target gives no DC
// back). Tests call the shut-down directly.
void _vdrawMSWShutdown(void);
bool driverShutDown(void);

// The look's focus-frame flag (vdrawMSWSetFocusFrameHook), false when unset.
bool focusFrameSet(void);

inline Data *dataOf(void *data) { return static_cast<Data *>(data); }

// ---- failures and scratch objects -----------------------------------------------------------

// Return/Null with the message, a literal: "No Windows resources (" the
// kind of object ")".
[[noreturn]] void raiseNoResources(const char *message);
// The handle, or the failure above when it is null.
template <class H>
H made(H handle, const char *message) {
  if (!handle) raiseNoResources(message);
  return handle;
}

// A memory DC holding a bitmap of its own (monochrome or colour), cleared
// to 0, for the length of one call.
class Scratch {
 public:
  Scratch(int width, int height, bool mono);
  HDC dc() const { return held_.dc(); }
  HBITMAP bitmap() const { return held_.bitmap(); }
  // A colour scratch's pixels, rows from the top, bytes B G R 0.
  uint8_t *bits() const { return bits_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Takes the bitmap out of the DC, for a call that wants it unselected.
  void deselect() { held_.deselect(); }
  void reselect() { held_.reselect(); }

 private:
  BitmapDc held_;
  uint8_t *bits_ = nullptr;
  int width_, height_;
};

// ---- the target's bitmap --------------------------------------------------------------------

// The image's native bitmap member, brought up to date, its bitmap selected
// into the target's DC: the image's device bitmap, or its 1-bit bitmap for
// a mask target. "Arg" for a mask target deeper than 1 bit and for a
// screen image (a window's contents, which no memory DC can hold).
void beginCall(Data *d);
// The bitmap taken out of the DC and made the image's only current
// representation, so the pixels read afterwards are the drawn ones.
void endCall(Data *d);

// Every drawing call of the driver holds one: the bitmap is made ready
// first and marked as drawn when the call ends, also when it ends by a
// raise.
class Drawing {
 public:
  explicit Drawing(Data *d) : d_(d) { beginCall(d); }
  Drawing(const Drawing &) = delete;
  Drawing &operator=(const Drawing &) = delete;
  ~Drawing() { endCall(d_); }

 private:
  Data *d_;
};

// ---- colours of pixel values ----------------------------------------------------------------

// The colours (0x00RRGGBB) of an image's pixel values and back: the
// native image conversion's map (window/gdi/vimagemsw.h).
using ColourMap = vimagemsw::ColourMap;

// A colour of the engine (16-bit components) as a COLORREF.
COLORREF colorRefOf(const vcolorShared *colour);

// Rectangles of an image are in device orientation: x from the left, y
// counted down from the image's top row (logical row height - 1).
//
// The colours of the image's rectangle as rows of B G R 0 bytes.
void readColours(vimage *image, const vrect &rect, uint8_t *bits, ptrdiff_t stride);
// The rectangle as monochrome rows (the leftmost pixel in the top bit), a
// pixel set for every value that is not 0.
void readBits(vimage *image, const vrect &rect, uint8_t *bits, size_t stride);
// A new monochrome bitmap of the rectangle, as readBits.
HBITMAP monoBitmapOf(vimage *image, const vrect &rect);
// The rectangle into a scratch of its size: colours, or bits as readBits.
void imageIntoScratch(vimage *image, const vrect &rect, Scratch &scratch);

// On the palette display, images move as device values, never as colours:
// the platform maps a colour to the nearest entry of the DC's palette,
// which may be an unused entry standing for another system colour, where
// the image's device bitmap holds the values the colour layer chose
// (dithered). A DeviceCopy of a colour scratch on the palette display puts
// a bitmap of the target's kind into the scratch's DC in place of its
// colours once written, for its scope.
class DeviceCopy {
 public:
  DeviceCopy(Data *d, Scratch &scratch);
  DeviceCopy(const DeviceCopy &) = delete;
  DeviceCopy &operator=(const DeviceCopy &) = delete;
  ~DeviceCopy();
  // A colour scratch on the palette display.
  bool active() const;
  // The image's rectangle (rows from its top) as its device bitmap holds
  // it; false, nothing done, when not active or for an image without one
  // to read (a screen image).
  bool copyImage(vimage *image, const vrect &rect);
  // 8-bit rows of palette entries (from the top, DWORD-aligned) into the
  // bitmap, through the colour table DeviceEntries read with them.
  void setRows(const uint8_t *rows, const RGBQUAD *colours);

 private:
  void select();
  Data *d_;
  Scratch &scratch_;
  Owned<HBITMAP> bitmap_;
  HGDIOBJ previous_ = nullptr;
};
// An image's device values as the indices of the target DC palette's
// entries that stand for them (8-bit rows from the top, DWORD-aligned),
// read from its device bitmap, brought up to date; with the colour table
// that writes them back as the same device values.
struct DeviceEntries {
  std::vector<uint8_t> rows;
  size_t stride = 0;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  // False for an image without a device bitmap to read (a screen image).
  bool read(Data *d, vimage *image);
};
// Whether the target is on the palette display (8-bit device values).
bool paletteTarget(const Data *d);
// A resampled image (imageRects' answers) drawn as device values on the
// palette display; false, nothing drawn, on other targets and for an image
// without a device bitmap to read.
bool resampleDeviceValues(Data *d, vimage *image, const vmatrixFixed *m, vfixed startX, vfixed startY,
                          const vrect &source, const vrect &box);

// ---- raster operations ----------------------------------------------------------------------

// Transfer modes 0 to 17 as binary raster operations (R2_...); modes 16
// and 17 are R2_XORPEN.
int rop2OfMode(int mode);
// The ternary code (bits 16-23 of a ROP) mixing pattern and destination as
// a binary raster operation does.
uint8_t patternRop(int rop2);
// Where a monochrome source is 1, the binary operation of pattern and
// destination; where it is 0, the destination.
uint8_t throughMaskRop(int rop2);
// The transfer mode as an operation of source (image) and destination pixels.
uint8_t sourceRop(int mode);
inline DWORD ropCode(uint8_t ternary) { return DWORD(ternary) << 16; }

// ---- attributes in the DC -------------------------------------------------------------------

// The pen or brush of the current attributes (made when stale) selected
// into the target's DC, with the null brush or pen beside it.
void selectPen(Data *d);
void selectBrush(Data *d);
// Puts the null pen and brush in the DC in place of the colour's members
// and lets go of them (their counters lowered); both are selected again.
void releaseMembers(Data *d);
// A pen of the current width, caps, joins and dash in a colour, or with a
// pattern bitmap when one is given.
HPEN makePen(const Data *d, COLORREF colour, HBITMAP pattern);
// How far an outline of the current pen reaches beyond its points.
int outlineReach(const Data *d);

// ---- painting through masks and the clip ---------------------------------------------------------

// Whether a clip mask is set.
inline bool clipMasked(const Data *d) { return bool(d->clipMask); }

enum class Paint { FILL, OUTLINE };
// Draws a primitive through the clip. `draw(dc)` makes the platform calls
// for the primitive in device coordinates, with the pen or brush `paint`
// asks for selected. Without a clip mask it draws straight into the
// target. With one, only in `box` (device pixels; what the primitive can
// reach): in white into a monochrome scratch whose viewport origin puts
// the box at its corner, which is then painted through together with the
// clip mask.
void drawThroughClip(Data *d, Paint paint, const vrect &box, void (*draw)(HDC dc, const void *context),
                     const void *context);
template <class Draw>
void drawShape(Data *d, Paint paint, const vrect &box, const Draw &draw) {
  drawThroughClip(
      d, paint, box, [](HDC dc, const void *context) { (*static_cast<const Draw *>(context))(dc); }, &draw);
}
// Paints the brush (the transfer mode's mix) where the monochrome bitmap
// of the scratch, placed at the box's origin, is set and the clip allows.
void paintThroughMask(Data *d, Scratch &mask, const vrect &box);
// Paints the brush where the clip mask is set, inside the rectangles.
void paintClipMask(Data *d, const vrect *rects, int count);
// The DC's background colour white for a scope: colour sources drawn on a
// monochrome target then set the bits of their white pixels.
class WhiteBackground {
 public:
  explicit WhiteBackground(HDC dc);
  WhiteBackground(const WhiteBackground &) = delete;
  WhiteBackground &operator=(const WhiteBackground &) = delete;
  ~WhiteBackground();

 private:
  HDC dc_;
  COLORREF background_;
};
// The source (at sx, sy) combined with the target by the ternary operation
// where the monochrome mask (of the rectangle's size, taken out of its DC)
// is set, the target kept where it is clear. Without MaskBlt (the call
// fails) the same pixels come from plain blits: the operation applied to a
// copy of the target, that ANDed with the mask, the target cleared under
// the mask and the two ORed together.
void maskBlt(Data *d, const vrect &rect, HDC source, int sx, int sy, Scratch &mask, uint8_t rop);
// Copies the colour scratch (placed at the box's origin) onto the target
// with the ternary operation, where `coverage` (a monochrome scratch of the
// same size, or null for all of it) is set and the clip allows.
void blitThroughClip(Data *d, Scratch &source, Scratch *coverage, const vrect &box, uint8_t rop);

// ---- the driver's slots, by file ------------------------------------------------------------

// image_clip.cpp
void setClipRects(void *data, const vrect *rects, int count);
void setClipMask(void *data, vimage *mask, int x, int y);
// image_shapes.cpp
void fillPolygons(void *data, const vdrawPoint *points, int count);
void strokePolylines(void *data, const vdrawPoint *points, int count);
void fillRects(void *data, const vrect *rects, int count);
void strokeRects(void *data, const vrect *rects, int count);
void fillChordsDevice(void *data, const vrect *rects, int count, vfixed start, vfixed sweep);
void fillPiesDevice(void *data, const vrect *rects, int count, vfixed start, vfixed sweep);
void strokeArcsDevice(void *data, const vrect *rects, int count, vfixed start, vfixed sweep);
void fillRoundRectsDevice(void *data, const vrect *rects, int count, int rx, int ry);
void strokeRoundRectsDevice(void *data, const vrect *rects, int count, int rx, int ry);
// image_text.cpp
void showText(void *data, const char *characters, int count, const vmatrixFixed *textMatrix);
// image_images.cpp
void drawImage(void *data, vimage *image, const vmatrixFixed *matrix);
void drawMaskedImage(void *data, vimage *mask, const vmatrixFixed *matrix);

// The rectangle of device pixels two rectangles share; empty when none.
vrect intersect(const vrect &a, const vrect &b);
// The device pixels from (left, top) to (right, bottom), right and bottom
// excluded, with each edge first brought within the device's coordinates
// (0 to 32767): a figure reaching far beyond them keeps every pixel of the
// device it covers (an origin and a size clamped apart would move it off).
vrect deviceBox(double left, double top, double right, double bottom);
inline bool isEmpty(const vrect &r) { return r.width <= 0 || r.height <= 0; }
// An affine map of the plane, (x, y) to (a x + c y + tx, b x + d y + ty),
// in doubles: where text cells and images land, to the same bits on every
// machine.
struct Affine {
  double a, b, c, d, tx, ty;
  void map(double x, double y, double *outX, double *outY) const {
    *outX = tx + a * x + c * y;
    *outY = ty + b * x + d * y;
  }
  double determinant() const { return a * d - b * c; }
  // The point the map takes to (x, y); the determinant must not be 0.
  void unmap(double x, double y, double *outX, double *outY) const {
    double rx = x - tx, ry = y - ty, det = determinant();
    *outX = (d * rx - c * ry) / det;
    *outY = (a * ry - b * rx) / det;
  }
};

// ---- images and masks through a matrix (vdrawmswresample.cpp) ----------------------------------

// The whole pixels from (x0, y0) to (x1, y1), right and bottom excluded,
// given in any range: kept within the 16-bit coordinates, empty when the
// edges cross.
vrect spanned(double x0, double y0, double x1, double y1);
// The matrix's kind flags (vmatrixFixed...), worked out from its values.
uint16_t matrixKind(const vmatrixFixed *m);
// Where the image rectangle `source` (image space: origin at the bottom
// left, y up) lands through `m` (device space to image space), within
// `clip`: the device rectangle `dest`, `source` cut to the part it shows,
// and the image point (16.16) under the centre of dest's first pixel.
// A translation (a = 1, d = +-1, no turn) moves whole pixels; any other
// matrix takes the device pixels whose centres fall well inside. False
// when nothing shows.
bool imageRects(const vmatrixFixed *m, vrect *source, const vrect &clip, vrect *dest, vfixed *startX, vfixed *startY);
// The transfer mode's operation on a source and a destination pixel value.
uint32_t pixelOperation(int mode, uint32_t source, uint32_t destination);
// Walks the width x height destination pixels from the start point, the
// source position stepping by (a, b) per column and (c, d) per row, and
// combines each destination pixel whose position falls in the source
// rectangle with the source pixel there by the transfer mode. `colours`
// holds the source rectangle's pixels, rows from its top; `bits` the
// destination's 32-bit rows from the top.
void resample(const vmatrixFixed *m, vfixed startX, vfixed startY, const vrect &source, const uint32_t *colours,
              int mode, uint8_t *bits, ptrdiff_t stride, int width, int height);
// The walk copying 8-bit values: `values` rows (from the top, `valueStride`
// apart) hold the image rectangle `held` (which contains `source`); each
// destination pixel whose position falls in the source takes the value
// there and its bit is set in `coverage` (monochrome rows).
void resampleValues(const vmatrixFixed *m, vfixed startX, vfixed startY, const vrect &source, const vrect &held,
                    const uint8_t *values, size_t valueStride, uint8_t *bits, size_t stride, uint8_t *coverage,
                    size_t coverageStride, int width, int height);
// The same walk over monochrome rows (the leftmost pixel in the top bit)
// holding the image rectangle `held` (which contains `source`): every
// destination bit whose source bit is set is set, the others stay.
void transformMask(const vmatrixFixed *m, vfixed startX, vfixed startY, const vrect &source, const vrect &held,
                   const uint8_t *mask, size_t maskStride, uint8_t *bits, size_t stride, int width, int height);
// transformMask into a monochrome scratch (of the destination's size).
void transformMaskInto(const vmatrixFixed *m, vfixed startX, vfixed startY, const vrect &source, const vrect &held,
                       const uint8_t *mask, size_t maskStride, Scratch &out);
// Rows of monochrome bits, DWORD-aligned, as the platform takes them.
inline size_t monoRowBytes(int width) { return size_t((width + 31) / 32) * 4; }

// ---- the printer road (vdrawmswprint.cpp) ------------------------------------------------------
//
// Printers take no ternary raster operations with a brush: masks are
// painted as filled regions of their set pixels, and images are drawn with
// StretchDIBits in bands, clipped to such a region.

// The printer DC of a print job (vdrawMSWSetPrinterDcHook), null when the
// job has none or no hook is set.
HDC printerDcOf(void *job);

// A monochrome mask read for the printer road: rows from the top, the
// leftmost pixel in the top bit, and the mask pixel under the first pixel
// of the destination (x, y). Pixels outside the mask count as clear.
struct MaskBits {
  const uint8_t *bits;
  size_t stride;
  int width, height;
  int x, y;
};
// A scratch's or the clip mask's monochrome bitmap as rows (MaskBits).
std::vector<uint8_t> monoRowsOf(HDC dc, HBITMAP bitmap, int width, int height);
// The region of the destination rectangle's pixels where both masks are
// set (an absent mask counts as set): identical rows next to each other
// make one band, each run of set pixels in a band one rectangle. Null when
// no pixel is set. `bands`, when given, receives the number of bands.
HRGN maskRegion(const MaskBits *first, const MaskBits *second, const vrect &dest, int *bands = nullptr);
// Paints the current brush (FillRgn) where both masks are set.
void printMask(Data *d, const MaskBits *first, const MaskBits *second, const vrect &dest);
// Draws the source rectangle (rows from the top) of 32-bit colour rows
// (B G R 0, `width` pixels a row, top row first) into the destination
// rectangle, scaled, where both masks are set: StretchDIBits in bands from
// the top, the band halved and tried again when the printer refuses it,
// down to one row; a row refused raises Return/Null "StretchDIBits failed".
void printColours(Data *d, const uint8_t *bits, int width, int height, const vrect &source, const MaskBits *first,
                  const MaskBits *second, const vrect &dest);
// The printer's roads of painting through masks and of images (what
// paintThroughMask, paintClipMask, blitThroughClip and drawImage do on a
// printer).
void printThroughMask(Data *d, Scratch &mask, const vrect &box);
void printClipMask(Data *d, const vrect *rects, int count);
void printScratch(Data *d, Scratch &source, Scratch *coverage, const vrect &box);
void printImage(Data *d, vimage *image, const vmatrixFixed *matrix);
// Tests see every band height StretchDIBits is tried with (null: none).
extern void (*printBandObserver)(int rows);

// A 16.16 value rounded to the nearest whole number, halves up.
inline long roundFixed(vfixed v) { return long((int64_t(v) + 0x8000) >> 16); }

}  // namespace vdrawmsw
