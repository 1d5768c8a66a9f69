// Images of what windows show and of native bitmaps: a window's area read
// into a screen-compatible image (printing a window copies its frame this
// way), an image bound to a window whose pixels are read from the screen at
// each use (drag feedback), and images whose pixels come from a loaded
// bitmap on demand.
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vimagemsw.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/native/vwindowmsw_int.h"
#include "window/raster/vimage.h"

using namespace vwindowmsw;

namespace {

[[noreturn]] void raise(const vexClass *cls, const char *message, const char *procedure) {
  _vexGenerate(cls, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

vwindowMSWRecord *openRecord(vwindow *window, const char *procedure) {
  ensureStarted();
  if (!window || !vwindowIsOpen(window) || !recordOf(window) || !recordOf(window)->hwnd)
    raise(&vexArgNotOpenClass, "window is not open", procedure);
  return recordOf(window);
}

void destroyImage(vimage *image) { vinstanceDestroy(&image->pixmap.object.instance); }
using ImageGuard = vguard<vimage, destroyImage>;
void freeDib(vwindowMSWDib *record) { _vwindowMSWFreeDib(record); }
using DibGuard = vguard<vwindowMSWDib, freeDib>;

// The largest side a DIB or a bitmap read from outside may have.
constexpr int kLargestSide = 32767;

// A window DC taken for the scope.
struct WindowDC {
  vwindow *window;
  HDC dc;
  explicit WindowDC(vwindow *w) : window(w), dc(vwindowGetMSWDC(w, 0)) {}
  ~WindowDC() { vwindowReleaseMSWDC(window, dc); }
  WindowDC(const WindowDC &) = delete;
  WindowDC &operator=(const WindowDC &) = delete;
};

}  // namespace

vimage *vwindowReadImage(vwindow *window, const vrect *rect) {
  vwindowMSWRecord *record = openRecord(window, "vwindowReadImage");
  if (rect->width <= 0 || rect->height <= 0)
    raise(&vexArgClass, "the rectangle is empty", "vwindowReadImage");
  // Nothing shows beyond the screen: a larger rectangle asks for memory
  // no window can fill.
  if (rect->width > state().screenWidth || rect->height > state().screenHeight)
    raise(&vexArgRangeClass, "the rectangle is larger than the screen", "vwindowReadImage");
  ImageGuard image(vwindowCreateCompatibleImage(rect->width, rect->height));
  DibGuard dib;
  {
    WindowDC taken(window);
    // Rows count down from the top of what the DC covers: the frame too
    // when it is a whole-window DC.
    int height = window->rect.height;
    if (record->flags & vwindowMSW_WINDOW_DC) height += record->frameTop + record->frameBottom;
    dib.reset(vwindowGetMSWBitmap(taken.dc, nullptr, state().depthClass, rect->x, height - rect->y - rect->height,
                                  rect->width, rect->height));
  }
  vpixmap *pixmap = &image.get()->pixmap;
  vring *pixels = vpixmapGetRepresentation(pixmap, &vpixmapPixelsOps);
  _vimageMSWPixelsFromDib(dib.get(), image.get(), vpixmapGetBufferPixels(pixels));
  vringSetCurrent(pixels);
  return image.release();
}

void vwindowFreeImage(vimage *image) {
  if (image) destroyImage(image);
}

vimage *vwindowCreateScreenImage(vwindow *window) {
  vwindowMSWRecord *record = openRecord(window, "vwindowCreateScreenImage");
  ImageGuard image(vwindowCreateCompatibleImage(window->rect.width, window->rect.height));
  _vimageMSWBindWindow(image.get(), record->hwnd);
  return image.release();
}

vimage *_vwindowMSWImageFromBitmap(HBITMAP bitmap) {
  BITMAP description{};
  if (!bitmap || GetObjectA(bitmap, sizeof description, &description) == 0) return nullptr;
  const int width = description.bmWidth, height = description.bmHeight;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) return nullptr;
  const int bits = description.bmBitsPixel * description.bmPlanes;
  const int depth = bits < 2 ? 1 : bits < 5 ? 4 : bits < 9 ? 8 : 24;
  ImageGuard image(vimageCreate(width, height, 2));
  vpixmap *pixmap = &image.get()->pixmap;
  vpixmapSetDepth(pixmap, depth);
  if (depth == 1 || depth > 8) {
    vimageSetNoPalette(image.get(), 1);
    if (depth == 1) vpixmapSetDepth(pixmap, 1);
  } else {
    giveDevicePalette(image.get(), depth);
  }
  vring *member = vpixmapGetRepresentation(pixmap, &_vimageMSWDdbKind.ring);
  member->value = bitmap;
  vringSetCurrent(member);
  return image.release();
}

vimage *_vwindowMSWLoadBitmapImage(HINSTANCE instance, LPCSTR name) {
  ensureStarted();
  HBITMAP bitmap = LoadBitmapA(instance, name);
  if (!bitmap) return nullptr;
  vimage *image = _vwindowMSWImageFromBitmap(bitmap);
  if (!image) DeleteObject(bitmap);
  return image;
}
