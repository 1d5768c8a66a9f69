// Rasters over DIB bits: a temporary pixmap header describes the DIB's
// layout so the pixmap rasters can walk it.
#include "runtime/vclass.h"
#include "window/gdi/vimagemsw.h"

void _vimageMSWOpenRaster(vpixmapRaster *raster, vwindowMSWDib *record, int bottomUp) {
  const int depth = record->header.biBitCount;
  vpixmap *layout = vpixmapCreate(record->header.biWidth, record->header.biHeight < 0 ? -record->header.biHeight : record->header.biHeight, depth);
  vpixmapSetRowPad(layout, 32);
  vpixmapSetByteOrder(layout, depth >= 24);
  vpixmapSetRowOrder(layout, bottomUp);
  _vpixmapInitRaster(raster, layout, record->bits);
}

void _vimageMSWCloseRaster(vpixmapRaster *raster) {
  if (raster->pixmap) vinstanceDestroy(&raster->pixmap->object.instance);
  raster->pixmap = nullptr;
}
