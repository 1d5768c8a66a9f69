// Native image conversion: the Windows representations (DIB records and
// device bitmaps) attached to a pixmap's or an image's ring, and the
// conversions between pixel layouts, palettes and device colours.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "window/raster/vimage.h"

#include "window/gdi/vwindowgdi.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/raster/vpixmap.h"

// ---- the six kinds -------------------------------------------------------------------------------
//
// Member flags: 4 for a DIB kind, the record's bits are the pixmap's own
// memory (not freed with it); 8 for a device bitmap kind, the value is a
// window handle whose contents stand for the bitmap (read at every pull).
// Image kinds: a display DIB of device values, a DIB with the image's own
// colour table, a device bitmap of device values, one of static colours
// (cursors and icons; it never writes back). Raw kinds: a DIB and a device
// bitmap of the pixel values unchanged (depth 1 for a 1-bit pixmap).
extern vwindowMSWKindOps _vimageMSWDibKind;
extern vwindowMSWKindOps _vimageMSWPaletteDibKind;
extern vwindowMSWKindOps _vimageMSWDdbKind;
extern vwindowMSWKindOps _vimageMSWStaticDdbKind;
extern vwindowMSWKindOps _vpixmapMSWDibKind;
extern vwindowMSWKindOps _vpixmapMSWDdbKind;

// How a window-bound bitmap (flag 8) reaches its window's contents: the
// native window layer installs the DC of a window handle and its release.
typedef struct vimageMSWWindowHooks {
  HDC (*windowDC)(HWND hwnd);
  void (*releaseDC)(HWND hwnd, HDC dc);
} vimageMSWWindowHooks;
void vimageMSWInstallWindowHooks(const vimageMSWWindowHooks *hooks);
// Binds the image's device bitmap kind to a window (flags 8 and 2, live):
// the image's pixels, and every member brought up to date from it, read
// what the window shows at each update, never an earlier copy.
void _vimageMSWBindWindow(vimage *image, HWND hwnd);
// Writes a display DIB of device values (or a 1-bit DIB of black and
// white) into an image's pixel memory, converting to the image's values.
void _vimageMSWPixelsFromDib(vwindowMSWDib *record, vimage *image, uint8_t *pixels);

// The member's device bitmap or DIB record, made empty once.
HBITMAP _vimageMSWBitmap(vring *member);
vwindowMSWDib *_vimageMSWDib(vring *member);
// Conversions (`shared` out: 1 when the DIB is over the pixmap's memory).
vwindowMSWDib *_vimageMSWPaletteDibFromPixels(uint8_t *pixels, int *shared, vimage *image,
                                               const vcolorPalette *palette, vpixmap *pixmap, int depth);
vwindowMSWDib *_vimageMSWDibFromPixels(uint8_t *pixels, vimage *image, const vcolorPalette *palette, vpixmap *pixmap,
                                       int depth);
HBITMAP _vimageMSWDdbFromPixels(uint8_t *pixels, vimage *image, const vcolorPalette *palette, vpixmap *pixmap,
                                int depth, int isStatic);
vwindowMSWDib *_vpixmapMSWDibFromPixels(uint8_t *pixels, int *shared, vpixmap *pixmap, int depth);
vwindowMSWDib *_vpixmapMSWDibFromBitmap(vring *member, vpixmap *pixmap);
void _vpixmapMSWPixelsFromDib(vwindowMSWDib *record, int depth, uint8_t *pixels, vpixmap *pixmap);
void _vpixmapMSWPixelsFromBitmap(vring *member, int depth, uint8_t *pixels, vpixmap *pixmap);
HBITMAP _vpixmapMSWDdbFromPixels(uint8_t *pixels, vpixmap *pixmap, int depth);

// A raster over a DIB record's bits through a temporary pixmap header of
// the record's width, height and depth: rows padded to 32 bits, wide pixels
// most significant byte first from 24 bits up (least significant first
// below), the given row order (0: row 0 first in memory, as every use
// here). The close frees the header.
void _vimageMSWOpenRaster(vpixmapRaster *raster, vwindowMSWDib *record, int bottomUp);
void _vimageMSWCloseRaster(vpixmapRaster *raster);

namespace vimagemsw {

// The colours (0x00RRGGBB) of an image's pixel values and back: palette
// images by their palette (a value beyond it is black), images without
// palette by the value itself, other images as grey levels of their depth.
class ColourMap {
 public:
  explicit ColourMap(const vimage *image);
  uint32_t colour(uint32_t value) const;
  // The value for a colour: `old` when its colour is the same, else the
  // nearest the image can hold.
  uint32_t value(uint32_t colour, uint32_t old);

 private:
  enum Kind { PALETTE, DIRECT, GREY } kind_;
  int depth_;
  uint32_t maximum_;               // 2^depth - 1 (GREY)
  std::vector<uint32_t> palette_;  // PALETTE
  std::unordered_map<uint32_t, uint32_t> nearest_;
};

}  // namespace vimagemsw
