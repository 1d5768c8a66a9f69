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
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/dict_builder.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "runtime/vring_testing.h"
#include "window/raster/vpixmap.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const char *const kWords[] = {"Width", "Height", "Depth", "Flags",  "Bits",   "RLE_CompressImage",
                              "Class", "Type",   "Tag",   "vpixmap", "vimage", "vobjectClass"};

template <class Body>
bool refused(Body body) {
  bool raised = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    check(vexFindException(&vexArgClass) || vexFindException(&vexModuleUnimplementedClass));
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  return raised;
}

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

bool walkable(const vpixmap *pixmap) { return pixmap->depth >= 8 || (pixmap->flags & vpixmapPAD_MASK); }

std::vector<uint32_t> values(vpixmap *pixmap) {
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, pixmap);
  std::vector<uint32_t> all(size_t(pixmap->width) * pixmap->height);
  for (uint32_t &v : all) v = raster.ops.getNext(&raster);
  vpixmapCloseRaster(&raster);
  return all;
}

std::vector<uint8_t> memory(vpixmap *pixmap) {
  const uint8_t *pixels = vpixmapGetPixels(pixmap);
  return std::vector<uint8_t>(pixels, pixels + vpixmapGetRowBytes(pixmap) * pixmap->height);
}

void destroy(vpixmap *pixmap) { vinstanceDestroy(&pixmap->object.instance); }

void roundTrip(vresource root, vresource spare) {
  vpixmap *pixmap = nullptr;
  if (refused([&] { pixmap = loadPixmap(root); })) return;
  check(pixmap->width >= 1 && pixmap->height >= 1);
  static const bool depths[33] = {false, true, true, false, true, false, false, false, true, false, false,
                                  false, false, false, false, false, true, false, false, false, false, false,
                                  false, false, true, false, false, false, false, false, false, false, true};
  check(pixmap->depth >= 1 && pixmap->depth <= 32 && depths[pixmap->depth]);
  check((pixmap->flags & ~vpixmapSTORED_FLAGS) == 0);
  if (pixmap->flags & vpixmapFOLLOWS_DEFAULT)
    check((pixmap->flags & vpixmapLAYOUT_MASK) == (vpixmapGetDefaultLayout()->flags & vpixmapLAYOUT_MASK));

  vobjectStore(&pixmap->object, spare);
  vpixmap *again = loadPixmap(spare);
  check(again->width == pixmap->width && again->height == pixmap->height && again->depth == pixmap->depth);
  check(again->flags == pixmap->flags);
  check((again->representations != nullptr) == (pixmap->representations != nullptr));
  if (pixmap->representations) {
    vresource ignored;
    if (vresourceTestGet(spare, vnameInternLiteral("Bits"), &ignored)) {
      check(memory(again) == memory(pixmap));
    } else {
      check(walkable(pixmap));
      std::vector<uint32_t> expected = values(pixmap);
      if (pixmap->depth == 32)
        for (uint32_t &v : expected) v &= 0xFFFFFF;
      check(values(again) == expected);
    }
  }
  destroy(again);
  destroy(pixmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One file in memory serves 1000 inputs, then starts afresh.
  static vresource file = 0;
  static int runs = 0;
  if (++runs % 1000 == 0) {
    vresourceCloseFile(file);
    file = 0;
  }
  if (!file) file = vresourceCreateScratch();
  unsigned long members = vringCountInUse();
  const vname *input = vnameInternLiteral("input"), *output = vnameInternLiteral("output");
  vresource root = vresourceCreate(file, input, vresDICTIONARY);
  ByteReader in{data, size};
  fuzzdict::build(root, in, kWords, sizeof kWords / sizeof kWords[0]);
  roundTrip(root, vresourceCreate(file, output, vresDICTIONARY));
  vresourceRemove(file, input);
  vresourceRemove(file, output);
  check(vringCountInUse() == members);
  return 0;
}
