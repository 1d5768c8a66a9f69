// Device-independent bitmaps (DIBs): how pixels move between toolkit pixel
// buffers and the platform. Images become DIB bits, DIBs become device
// bitmaps for drawing, and screen areas and device bitmaps are read back
// into DIBs. Display DIBs carry no colour table of their own: they share
// one process-wide bitmap-info template whose table is the toolkit
// palette's, so a palette change updates a single table.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "window/raster/vimage.h"

// Flag bit 0: the pixel values are toolkit palette indices to be replaced
// by their nearest static colours when made into a device bitmap on a
// palette display.
enum : uint16_t { vwindowMSWDIB_MAP_STATIC = 1 };

typedef struct vwindowMSWDib {
  uint8_t *bits;        // rows bottom first, each padded to 4 bytes
  HBITMAP bitmap;       // a device bitmap made from the record, or null
  uint16_t flags;
  uint8_t ownsBits;     // 0 when made over caller-supplied bits
  uint8_t pooled;       // 1: a display DIB from the pool, drawn through the shared template
  uint32_t tableSize;   // bytes of the record's own colour table (0: none)
  BITMAPINFOHEADER header;
  RGBQUAD colors[1];    // records made from images only: their table (tableSize bytes)
} vwindowMSWDib;

// A depth's class: 1 below 2, 4 below 5, 24 above 8, else 8.
int _vwindowMSWDepthClass(int depth);
// The row stride of a DIB: ((depth x width + 7) / 8 + 3) / 4 x 4.
size_t _vwindowMSWDibStride(int depth, int width);

// A display DIB from the pool: a depth other than 1 is raised to at least
// the display's depth class. Without bits, zeroed rows are allocated and
// owned. A width or height outside 1..32767: Arg/Range.
vwindowMSWDib *_vwindowMSWNewDib(int depth, int width, int height, uint8_t *bits);
// A DIB with the image's own colour table (its palette's colours, room for
// 2^depth entries, black beyond the palette) below 24 bits, at the depth
// class of the image's depth.
vwindowMSWDib *_vwindowMSWImageDib(uint16_t flags, vimage *image, int width, int height, uint8_t *bits);
void _vwindowMSWFreeDib(vwindowMSWDib *record);
// The BITMAPINFO to hand GDI for a record: its own header and table, or for
// a display DIB the shared template carrying the record's size, depth and
// bits (entry 1 white for a 1-bit record, the palette's otherwise).
BITMAPINFO *_vwindowMSWFillTemplate(vwindowMSWDib *record);
void _vwindowMSWReleaseTemplate(BITMAPINFO *info);
// One entry of the template's colour table (the toolkit palette changed).
void _vwindowMSWSetTemplateColor(int index, RGBQUAD colour);
// 8 bytes on true colour, else 4 x the palette's entry count (2 entries
// when it has none).
size_t _vwindowMSWTemplateTableSize(void);
void _vwindowMSWFillColorTable(RGBQUAD *table, int depth);
// A device bitmap of the record's pixels (null when CreateDIBitmap fails
// twice). With `mapIndices` on a palette display the palette is realised
// first when changed, and a record flagged vwindowMSWDIB_MAP_STATIC is
// drawn in the nearest static colours of its indices. With the
// bad-CreateDIBitmap flag an image above 0xFFFF bytes goes through a
// compatible bitmap in chunks of whole rows of at most 64 KB.
HBITMAP _vwindowMSWDdbFromDib(vwindowMSWDib *record, HDC dc, int mapIndices);
// A display DIB of the bitmap's pixels, or (bitmap null) of the DC's area
// at (x, y); Return/Null "GetDIBBits failed" with the system error number.
vwindowMSWDib *vwindowGetMSWBitmap(HDC dc, HBITMAP bitmap, int depth, int x, int y, int width, int height);
vwindowMSWDib *_vwindowMSWDibFromBitmap(HBITMAP bitmap);
HBITMAP vwindowCreateMSWCompatibleBitmap(HDC dc, int width, int height);
// Frees the template (the colour layer's shut-down; the next use makes it
// afresh from the palette then current). Pooled records stay valid.
void _vwindowMSWDibShutdown(void);

// The bad-CreateDIBitmap flag (rows sent in chunks of at most 64 KB); set by
// the native window start-up from the system version and preferences.
void _vwindowMSWSetBadCreateDIBitmap(int flag);
int _vwindowMSWBadCreateDIBitmap(void);
// The display depth the native window layer read at start-up (the
// depth class of new display DIBs).
void _vwindowMSWSetDisplayDepth(int depth);
