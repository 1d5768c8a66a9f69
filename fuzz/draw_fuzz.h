// What the drawing fuzz targets share: the checks that stop the run, the
// exceptions an operation may raise, the shared colours, and the way back to
// the null device after every input with no platform object left behind.
//
//   fuzzdraw::Fixture fixture{"engine", {&vexArgClass, ...}};
//   LLVMFuzzerInitialize: its images and drivers, then fixture.start(red's green, resetMore)
//   LLVMFuzzerTestOneInput: fixture.guarded(...) around each operation, then
//                           fixture.finish(resetMore)
// where resetMore resets what the target's operations change beyond the
// fixture's reset.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "platform/gdi/gdi_testing.h"
#include "runtime/vex.h"
#include "window/color/vcolor.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdraw_int.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vfontmsw_int.h"
#include "window/gdi/vimagemsw.h"
#include "window/gdi/vwindowgdi.h"
#include "window/raster/vimage.h"

namespace fuzzdraw {

class Fixture {
 public:
  // `what` names the target in the message of a failed check; `allowed`
  // are the exception classes an operation may raise (or one below them).
  Fixture(const char *what, std::initializer_list<const vexClass *> allowed) : what_(what) {
    for (const vexClass *cls : allowed)
      if (allowedCount_ < kMostAllowed) allowed_[allowedCount_++] = cls;
  }

  // Black, white and a red whose green is `redGreen`.
  vcolorShared *colours[3] = {};

  void check(bool condition, const char *what) const {
    if (condition) return;
    std::fprintf(stderr, "%s check failed: %s\n", what_, what);
    std::abort();
  }

  // Runs one operation, which may raise only the allowed classes.
  template <class Body>
  void guarded(Body body) const {
    vexWITH_HANDLING {
      body();
    } vexON_EXCEPTION {
      bool expected = false;
      for (int i = 0; i < allowedCount_; ++i) expected = expected || vexFindException(allowed_[i]);
      if (!expected) {
        vexDumpChain(nullptr);
        check(false, "an unexpected exception");
      }
      vexDISCARD();
    } vexEND_HANDLING;
  }

  // The colours made, the engine back on the null device (with the
  // target's own resets, `more`), and the platform objects that exist from
  // here on counted: every input must leave exactly these.
  template <class More>
  void start(uint16_t redGreen, More more) {
    colours[0] = vcolorGetBlack();
    colours[1] = vcolorGetWhite();
    vcolor red;
    vcolorInit(&red);
    vcolorSetRGB(&red, 65535, redGreen, 0);
    colours[2] = vcolorIntern(&red);
    reset(more);
    GetStockObject(WHITE_BRUSH);  // the platform's stock objects exist from here on
    baselineObjects_ = platformTestGdiObjectCount() - keptFonts();
  }

  // Back to the null device with nothing saved, in copy mode with stroke
  // adjust on, and what `more` resets of the target's own.
  template <class More>
  void reset(More more) const {
    guarded([&] {
      _vdrawGRestoreAll();
      vdrawUseNullDevice();
      _vdrawSetTransferMode(vdrawMODE_COPY);
      _vdrawSetStrokeAdjust(vdrawSTROKE_ADJUST);
      more();
    });
  }

  // After an input: reset, and checked to be on the null device with no
  // platform object left behind.
  template <class More>
  void finish(More more) const {
    reset(more);
    check(vdrawCurrentDriver == &vdrawNullDriver, "not back on the null device");
    check(platformTestGdiObjectCount() - keptFonts() == baselineObjects_, "platform objects left behind");
  }

 private:
  // The platform fonts the native font layer keeps: one per size of a face
  // text is first drawn at, held until the process ends.
  static int keptFonts() {
    const vfontmsw::State &fonts = vfontmsw::state();
    int count = 0;
    for (int i = 0; i < fonts.createdCount; ++i) count += fonts.created[i].font != nullptr;
    return count;
  }
  static constexpr int kMostAllowed = 8;
  const char *what_;
  const vexClass *allowed_[kMostAllowed] = {};
  int allowedCount_ = 0;
  int baselineObjects_ = 0;
};

// The device bitmaps a driver leaves with an image as its representations
// given up, its pixel memory current: what the image holds between inputs
// is then the same whatever was drawn into it.
inline void dropNativeBitmaps(vimage *image) {
  vpixmap *pixmap = &image->pixmap;
  vpixmapGetPixels(pixmap);
  vringSetCurrent(vpixmapGetRepresentation(pixmap, &vpixmapPixelsOps));
  for (const vringOps *kind : {&_vimageMSWDdbKind.ring, &_vpixmapMSWDdbKind.ring})
    if (vring *member = vringFind(pixmap->representations, kind)) {
      bool entry = pixmap->representations == member;
      vring *rest = vringRemove(member);
      if (entry) pixmap->representations = rest;
    }
}

// Whether no member of a GDI cache is held (its counter raised): with
// every target closed, none may be.
inline bool noneHeld(const vwindowMSWCache *cache) {
  if (!cache || !cache->entries || cache->head < 0) return true;
  int32_t i = cache->head;
  do {
    if (cache->entries[i].member->counter) return false;
    i = cache->entries[i].next;
  } while (i != cache->head && i >= 0);
  return true;
}

// What drawing leaves behind that an input decides: the idle pooled DCs
// (how many the pool keeps depends on how deeply targets were nested), the
// engine's scratch mask with its device bitmap, and the pens, brushes and
// values the colours drawn in keep in the GDI caches for their next use
// (until evicted), which must be held by nobody once the targets are
// closed.
inline void dropKeptObjects() {
  _vdrawDropScratchMask();
  _vwindowMSWDeleteIdleDCs();
  const vcolorMSWState *colours = _vcolorMSWGetState();
  if (colours && !(noneHeld(colours->penBrushCache) && noneHeld(colours->valueCache))) {
    std::fprintf(stderr, "a colour's native member left held with no target open\n");
    std::abort();
  }
  _vwindowFlushObjectCaches(0);
}

}  // namespace fuzzdraw
