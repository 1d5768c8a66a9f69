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
  uint16_t ownsBits;    // 0 when made over caller-supplied bits
  uint32_t tableSize;   // bytes of the record's own colour table (0: a display DIB from the pool)
  BITMAPINFOHEADER header;
  RGBQUAD colors[1];    // records made from images only: their table (tableSize bytes)
} vwindowMSWDib;

// A depth's class: 1 below 2, 4 below 5, 24 above 8, else 8.
int _vwindowMSWDepthClass(int depth);
// The row stride of a DIB: ((depth x width + 7) / 8 + 3) / 4 x 4.
size_t _vwindowMSWDibStride(int depth, int width);

vwindowMSWDib *_vwindowMSWNewDib(int depth, int width, int height, uint8_t *bits);
vwindowMSWDib *_vwindowMSWImageDib(uint16_t flags, vimage *image, int width, int height, uint8_t *bits);
void _vwindowMSWFreeDib(vwindowMSWDib *record);
BITMAPINFO *_vwindowMSWFillTemplate(vwindowMSWDib *record);
void _vwindowMSWReleaseTemplate(BITMAPINFO *info);
void _vwindowMSWSetTemplateColor(int index, RGBQUAD colour);
size_t _vwindowMSWTemplateTableSize(void);
void _vwindowMSWFillColorTable(RGBQUAD *table, int depth);
HBITMAP _vwindowMSWDdbFromDib(vwindowMSWDib *record, HDC dc, int mapIndices);
vwindowMSWDib *vwindowGetMSWBitmap(HDC dc, HBITMAP bitmap, int depth, int x, int y, int width, int height);
vwindowMSWDib *_vwindowMSWDibFromBitmap(HBITMAP bitmap);
HBITMAP vwindowCreateMSWCompatibleBitmap(HDC dc, int width, int height);

// The bad-CreateDIBitmap flag (rows sent in chunks of at most 64 KB); set by
// the native window start-up from the system version and preferences.
void _vwindowMSWSetBadCreateDIBitmap(int flag);
int _vwindowMSWBadCreateDIBitmap(void);
// The display depth the native window layer read at start-up (the
// depth class of new display DIBs).
void _vwindowMSWSetDisplayDepth(int depth);
