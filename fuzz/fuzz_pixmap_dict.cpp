// Builds an arbitrary resource dictionary from the input (fuzz/dict_builder.h)
// in a file in memory and loads it as a stored pixmap.
//
// Checks:
// - loading raises only Arg exceptions (stored values out of range, lengths
//   that do not match, the resource layer's absent tags and wrong types) and
//   Module/Unimplemented (a stream for pixels no raster can write);
// - a loaded pixmap has a valid geometry and layout, and a pixmap that
//   follows the default layout is in it;
// - stored and loaded again it is the same pixmap: geometry, layout and
//   pixels (the same memory when stored raw; the same values when coded, 32-
//   bit values without their top byte);
// - nothing is left behind: no ring member outlives its pixmap.
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>

#include "fuzz/dict_builder.h"
#include "fuzz/pixmap_fuzz.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "window/raster/vpixmap.h"

namespace {

using fuzzpixmap::check;

const char *const kWords[] = {"Width", "Height", "Depth", "Flags",  "Bits",   "RLE_CompressImage",
                              "Class", "Type",   "Tag",   "vpixmap", "vimage", "vobjectClass"};

void freeMemory(void *memory) { vclassFreeInstanceMemory(vpixmapGetClass(), memory); }

// Through the class's own loader, whatever "Class" says.
vpixmap *loadPixmap(vresource resource) {
  vguard<void, freeMemory> memory(vclassAllocInstanceMemory(vpixmapGetClass()));
  vpixmap *pixmap = static_cast<vpixmap *>(memory.get());
  pixmap->object.instance.isa = vpixmapGetClass();
  vobjectLoadInit(&pixmap->object, resource);
  memory.release();
  return pixmap;
}

void destroy(vpixmap *pixmap) { vinstanceDestroy(&pixmap->object.instance); }

void roundTrip(vresource root, vresource spare) {
  vpixmap *pixmap = nullptr;
  if (fuzzpixmap::refused({&vexArgClass, &vexModuleUnimplementedClass}, [&] { pixmap = loadPixmap(root); })) return;
  check(pixmap->width >= 1 && pixmap->height >= 1);
  int depth = pixmap->depth;
  check(depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32);
  check((pixmap->flags & ~vpixmapSTORED_FLAGS) == 0);
  if (pixmap->flags & vpixmapFOLLOWS_DEFAULT)
    check((pixmap->flags & vpixmapLAYOUT_MASK) == (vpixmapGetDefaultLayout()->flags & vpixmapLAYOUT_MASK));
  vobjectStore(&pixmap->object, spare);
  vpixmap *again = loadPixmap(spare);
  fuzzpixmap::samePixmap(pixmap, again, spare);
  destroy(again);
  destroy(pixmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzdict::run(data, size, kWords, sizeof kWords / sizeof kWords[0], roundTrip);
  return 0;
}
