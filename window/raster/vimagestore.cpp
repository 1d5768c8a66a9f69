// The stored forms of an image: the current one (a pixmap part, colour
// count, flags, owned palette and mask), and the older tagged one it is
// still read from.
#include <cstring>

#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "window/raster/vimage.h"
#include "window/raster/vpixmap_int.h"

using namespace vpixmapinternal;

namespace {

const vname *classTag() {
  static const vname *name;
  if (!name) name = vnameInternLiteral("Class");
  return name;
}

// Masks being loaded inside masks: each level is one "Transparency" (or
// older-form transparency) whose image is loading.
int maskDepth = 0;

class MaskLevel {
 public:
  MaskLevel() {
    if (maskDepth >= vimageMASK_DEPTH_LIMIT)
      _vexGenerate(&vexModuleLimitClass, vexSetMessage, "image masks are nested too deeply", vexSetProcedureName,
                   "vimageLoad", vexEND);
    ++maskDepth;
  }
  ~MaskLevel() { --maskDepth; }
  MaskLevel(const MaskLevel &) = delete;
  MaskLevel &operator=(const MaskLevel &) = delete;
};

// Loads the stored mask under `resource` and makes it the image's own; its
// colour count must be 2.
void loadMask(vimage *image, vresource resource) {
  MaskLevel level;
  vinstanceGuard mask(&vimageLoad(resource)->pixmap.object.instance);
  vimageSetMask(image, reinterpret_cast<vimage *>(mask.get()));
  mask.release();
  image->imageFlags |= vimageMASK_OWNED;
}

void freeImageMemory(void *memory) { vclassFreeInstanceMemory(vimageGetClass(), memory); }

// The older tagged form into uninitialised image memory.
void loadOlderForm(void *memory, vresource resource) {
  const Names &n = names();
  uint32_t count = static_cast<uint32_t>(vresourceGetInteger(resource, n.oldNumColors));
  int32_t height = vresourceGetInteger(resource, n.oldHeight);
  int32_t width = vresourceGetInteger(resource, n.oldWidth);
  vimage *image = reinterpret_cast<vimage *>(vinstanceInitInPlace(memory, vimageGetClass()));
  ImageGuard building(image);
  vpixmapSetSize(&image->pixmap, width, height, vpixmapSIZE_DROP, 0);
  vimageSetColorCount(image, count);

  uint32_t length = 0;
  vmemGuard<uint8_t> map(static_cast<uint8_t *>(vresourceGetOpaque(resource, n.oldMap, &length)));
  size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (length < pixels) raiseStored("older image map holds fewer bytes than the image has pixels", "vimageLoad");
  {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    vguard<vpixmapRaster, vpixmapCloseRaster> closing(&raster);
    // The last byte is pixel (0, 0), the one before it the next pixel.
    const uint8_t *byte = map.get() + length;
    for (size_t i = 0; i < pixels; ++i) raster.ops.setNext(&raster, *--byte);
  }

  vcolorPalette *palette = vimageGetPalette(image);
  vresource colours = vresourceGet(resource, n.oldColors);
  if (vresourceCount(colours) / 3 < palette->count)
    raiseStored("older image colour array holds fewer than three components per colour", "vimageLoad");
  for (uint32_t i = 0; i < palette->count; ++i) {
    uint16_t c[3];
    for (uint32_t k = 0; k < 3; ++k)
      c[k] = static_cast<uint16_t>(static_cast<uint32_t>(vresourceGetElementInteger(colours, 3 * i + k)));
    vcolorSetRGB(&palette->colors[i], c[0], c[1], c[2]);
  }
  vresource transparency;
  if (vresourceTestGet(resource, n.oldTransparency, &transparency)) loadMask(image, transparency);
  building.release();
}

}  // namespace

namespace vpixmapinternal {

void imageStore(vobject *object, vresource resource) {
  const Names &n = names();
  vimage *image = reinterpret_cast<vimage *>(object);
  vresource map = vresourceMake(resource, n.map);
  pixmapStore(object, map);
  vresourceRemoveIfPresent(map, classTag());
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  vresourceSetTag(resource, n.type, n.vimageName);
  vresource older;
  if (vresourceTestGet(resource, n.oldNumColors, &older)) {
    for (const vname *tag : {n.oldWidth, n.oldHeight, n.oldNumColors, n.oldMap, n.oldColors, n.oldTransparency})
      vresourceRemoveIfPresent(resource, tag);
  }
  // The pixmap part lives in "Map": a part loaded from the image's own
  // dictionary goes, and so do image flags under "vimageFlags", which
  // would otherwise be read instead of the "Flags" written below.
  for (const vname *tag : {n.width, n.height, n.depth, n.bits, n.rle, n.vimageFlags})
    vresourceRemoveIfPresent(resource, tag);
  vresourceSetInteger(resource, n.numColors, static_cast<int32_t>(image->colorCount));
  vresourceSetInteger(resource, n.flags, image->imageFlags & vimageSTORED_FLAGS);
  if ((image->imageFlags & vimagePALETTE_OWNED) && image->palette)
    vcolorPaletteStore(image->palette, vresourceMake(resource, n.palette));
  else
    vresourceRemoveIfPresent(resource, n.palette);
  if ((image->imageFlags & vimageMASK_OWNED) && image->mask)
    vobjectStore(&image->mask->pixmap.object, vresourceMake(resource, n.transparency));
  else
    vresourceRemoveIfPresent(resource, n.transparency);
}

void imageLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vimage *image = reinterpret_cast<vimage *>(memory);
  image->pixmap.representations = nullptr;
  image->colorCount = 0;
  image->palette = nullptr;
  image->mask = nullptr;
  image->imageFlags = 0;
  vresource part;
  pixmapLoadInit(memory, vresourceTestGet(resource, n.map, &part) ? part : resource);
  ImageGuard building(image);
  uint32_t count = static_cast<uint32_t>(vresourceGetInteger(resource, n.numColors));
  int32_t flags = 0;
  if (!vresourceTestGetInteger(resource, n.vimageFlags, &flags) && !vresourceTestGetInteger(resource, n.flags, &flags))
    flags = 0;
  image->imageFlags = static_cast<uint16_t>(flags & vimageSTORED_FLAGS);
  image->colorCount = (image->imageFlags & vimageNO_PALETTE) ? countForDepth(image->pixmap.depth) : count;
  // An image without a palette keeps none, whatever the dictionary holds.
  vresource stored;
  if (!(image->imageFlags & vimageNO_PALETTE) && vresourceTestGet(resource, n.palette, &stored)) {
    image->palette = vcolorPaletteLoad(stored);
    image->imageFlags |= vimagePALETTE_OWNED;
  }
  if (vresourceTestGet(resource, n.transparency, &stored)) loadMask(image, stored);
  building.release();
}

}  // namespace vpixmapinternal

vimage *vimageLoad(vresource resource) {
  vclass *cls = vimageGetClass();
  if (vobject *stored = vobjectLoadIfClassNamed(resource, cls, "stored object is not an image", "vimageLoad"))
    return reinterpret_cast<vimage *>(stored);
  vguard<void, freeImageMemory> memory(vclassAllocInstanceMemory(cls));
  _vimageLoadInto(memory.get(), resource);
  return static_cast<vimage *>(memory.release());
}

void _vimageLoadInto(void *memory, vresource resource) {
  const Names &n = names();
  vclass *cls = vimageGetClass();
  vresource found;
  if (vresourceTestGet(resource, classTag(), &found)) {
    vobjectLoadIntoClass(memory, cls, resource);
  } else if (vresourceTestGet(resource, n.numColors, &found)) {
    vobject *object = static_cast<vobject *>(memory);
    object->instance.isa = cls;
    vobjectLoadInit(object, resource);
  } else {
    loadOlderForm(memory, resource);
  }
}
