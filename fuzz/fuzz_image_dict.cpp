// Builds an arbitrary resource dictionary from the input (fuzz/dict_builder.h)
// in a file in memory and loads it as a stored image: a named class, the
// current form with or without "Map", or the older tagged form; then as a
// stored cursor ("Image", "HotX", "HotY" of any value or absent) and makes
// its platform cursor.
//
// Checks:
// - loading raises only Arg exceptions, Module/Unimplemented (a stream for
//   pixels no raster can write) and Module/Limit (masks nested too deeply);
// - a loaded image is an image: a class of vimage or below it, no palette
//   when marked as having none, masks of two colours, owned palettes and
//   masks;
// - stored and loaded again it is the same image: geometry, layout, pixels,
//   colour count, flags, palette colours and masks, to every depth;
// - nothing is left behind: no ring member outlives its image;
// - a loaded cursor stores and loads back with its hot spot, its platform
//   cursor and icon are made (or, refused by the platform, absent) without
//   a raise, and destroying the cursor destroys every platform handle.
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>

#include "fuzz/dict_builder.h"
#include "fuzz/pixmap_fuzz.h"
#include "platform/windows/windows_testing.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "window/color/vcolorpalette.h"
#include "window/native/vwindowmswcursor.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"

namespace {

using fuzzpixmap::check;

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
                              "vobjectClass",
                              "Image",
                              "HotX",
                              "HotY",
                              "Type",
                              "vcursor"};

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

// The same image, `again` having come back from the store of `image` into
// `stored`.
void same(vimage *image, vimage *again, vresource stored) {
  check(vobjectClassOf(&image->pixmap.object) == vobjectClassOf(&again->pixmap.object));
  // A cursor (an input may name its class) stores its image under "Image".
  if (vinstanceIsKindOf(&image->pixmap.object.instance, vcursorGetClass()))
    stored = vresourceGet(stored, vnameInternLiteral("Image"));
  fuzzpixmap::samePixmap(&image->pixmap, &again->pixmap, vresourceGet(stored, vnameInternLiteral("Map")));
  check(image->colorCount == again->colorCount && image->imageFlags == again->imageFlags);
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

void imageRoundTrip(vresource root, vresource spare) {
  vimage *image = nullptr;
  if (fuzzpixmap::refused({&vexArgClass, &vexModuleUnimplementedClass, &vexModuleLimitClass},
                          [&] { image = vimageLoad(root); }))
    return;
  valid(image);
  vobjectStore(&image->pixmap.object, spare);
  vimage *again = vimageLoad(spare);
  same(image, again, spare);
  destroy(again);
  destroy(image);
}

void cursorRoundTrip(vresource root, vresource spare) {
  vcursor *cursor = nullptr;
  if (fuzzpixmap::refused({&vexArgClass, &vexModuleUnimplementedClass, &vexModuleLimitClass},
                          [&] { cursor = vcursorLoad(root); }))
    return;
  valid(&cursor->image);
  check(vinstanceIsKindOf(&cursor->image.pixmap.object.instance, vcursorGetClass()));
  vobjectStore(&cursor->image.pixmap.object, spare);
  vcursor *again = vcursorLoad(spare);
  check(vcursorGetHotX(again) == vcursorGetHotX(cursor) && vcursorGetHotY(again) == vcursorGetHotY(cursor));
  destroy(&again->image);
  // The platform cursor, and the icon: it takes the cursor's handle over
  // when the image's ring reaches the cursor before the pixels, else it is
  // made from the pixels. Either way every live handle is one of the two.
  HCURSOR handle = _vwindowMSWCursorHandle(cursor);
  int live = handle ? 1 : 0;
  if (handle) {
    HANDLE icon = _vwindowMSWIconHandle(&cursor->image);
    if (icon && icon != static_cast<HANDLE>(handle)) ++live;
  }
  check(platformTestLiveCursorCount() + platformTestLiveIconCount() == live);
  destroy(&cursor->image);
  check(platformTestLiveCursorCount() + platformTestLiveIconCount() == 0);
}

void roundTrip(vresource root, vresource spare) {
  imageRoundTrip(root, spare);
  cursorRoundTrip(root, spare);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzdict::run(data, size, kWords, sizeof kWords / sizeof kWords[0], roundTrip);
  return 0;
}
