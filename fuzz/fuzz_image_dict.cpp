// Builds an arbitrary resource dictionary from the input (fuzz/dict_builder.h)
// in a file in memory and loads it as a stored image: a named class, the
// current form with or without "Map", or the older tagged form.
//
// Checks:
// - loading raises only Arg exceptions, Module/Unimplemented (a stream for
//   pixels no raster can write) and Module/Limit (masks nested too deeply);
// - a loaded image is an image: a class of vimage or below it, no palette
//   when marked as having none, masks of two colours, owned palettes and
//   masks;
// - stored and loaded again it is the same image: geometry, layout, pixels,
//   colour count, flags, palette colours and masks, to every depth;
// - nothing is left behind: no ring member outlives its image.
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/dict_builder.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vring_testing.h"
#include "window/color/vcolorpalette.h"
#include "window/raster/vimage.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const char *const kWords[] = {"Width",
                              "Height",
                              "Depth",
                              "Flags",
                              "Bits",
                              "RLE_CompressImage",
                              "Class",
                              "Map",
                              "NumColors",
                              "vimageFlags",
                              "Palette",
                              "RGB",
                              "Transparency",
                              "vresourceTAG_IMAGE_WIDTH",
                              "vresourceTAG_IMAGE_HEIGHT",
                              "vresourceTAG_IMAGE_NUMCOLORS",
                              "vresourceTAG_IMAGE_MAP",
                              "vresourceTAG_IMAGE_COLORS",
                              "vresourceTAG_IMAGE_TRANSPARENCY",
                              "vimage",
                              "vpixmap",
                              "vobjectClass"};

template <class Body>
bool refused(Body body) {
  bool raised = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    check(vexFindException(&vexArgClass) || vexFindException(&vexModuleUnimplementedClass) ||
          vexFindException(&vexModuleLimitClass));
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  return raised;
}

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

void valid(const vimage *image) {
  check(vinstanceIsKindOf(&image->pixmap.object.instance, vimageGetClass()));
  if (image->imageFlags & vimageNO_PALETTE) check(!image->palette);
  if (image->palette) check(image->imageFlags & vimagePALETTE_OWNED);
  if (image->mask) {
    check(image->imageFlags & vimageMASK_OWNED);
    check(image->mask->colorCount == 2);
    valid(image->mask);
  }
}

// The same image, `again` having come back from the store of `image` (whose
// pixels were stored raw when the stored pixmap part holds "Bits").
void same(vimage *image, vimage *again, vresource stored) {
  vpixmap *a = &image->pixmap, *b = &again->pixmap;
  check(vobjectClassOf(&a->object) == vobjectClassOf(&b->object));
  check(a->width == b->width && a->height == b->height && a->depth == b->depth && a->flags == b->flags);
  check(image->colorCount == again->colorCount && image->imageFlags == again->imageFlags);
  check((a->representations != nullptr) == (b->representations != nullptr));
  if (a->representations) {
    vresource map = vresourceGet(stored, vnameInternLiteral("Map")), ignored;
    if (vresourceTestGet(map, vnameInternLiteral("Bits"), &ignored)) {
      check(memory(a) == memory(b));
    } else {
      std::vector<uint32_t> expected = values(a);
      if (a->depth == 32)
        for (uint32_t &v : expected) v &= 0xFFFFFF;
      check(values(b) == expected);
    }
  }
  check((image->palette != nullptr) == (again->palette != nullptr));
  if (image->palette) {
    check(image->palette->count == again->palette->count);
    for (int i = 0; i < image->palette->count; ++i)
      check(vcolorEqual(&image->palette->colors[i], &again->palette->colors[i]));
  }
  check((image->mask != nullptr) == (again->mask != nullptr));
  if (image->mask) same(image->mask, again->mask, vresourceGet(stored, vnameInternLiteral("Transparency")));
}

void destroy(vimage *image) { vinstanceDestroy(&image->pixmap.object.instance); }

void roundTrip(vresource root, vresource spare) {
  vimage *image = nullptr;
  if (refused([&] { image = vimageLoad(root); })) return;
  valid(image);
  vobjectStore(&image->pixmap.object, spare);
  vimage *again = vimageLoad(spare);
  same(image, again, spare);
  destroy(again);
  destroy(image);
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
