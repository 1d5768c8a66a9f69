// Cursors: the class below vimage, its hot spot, copies and the stored form
// with the image in a sub-dictionary of its own.
#include "window/raster/vcursor.h"

#include <cstdint>

#include "resource/objects/vobject.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "window/raster/vpixmap_int.h"

using namespace vpixmapinternal;

namespace {

// Builds the vcursor class on top of the image class and adds a 16-bit hot spot to what an image
// already does. Its slot functions call the image class's slot first and then handle the two
// coordinates, so pixels, palette and mask stay the image's business. Loading runs from
// vcursorLoad or vcursorLoadInit into cursorLoadInit, and cursorStore writes the dictionary that
// cursorLoadInit reads back. Everything hangs on the class record kept here, which vcursorGetClass
// fills on first use.
vclass *cursorClass = nullptr;

struct CursorNames {
  const vname *image, *hotX, *hotY, *vcursor, *tag, *cls;
};

const CursorNames &cursorNames() {
  static CursorNames n;
  if (!n.image) {
    n.hotX = vnameInternLiteral("HotX");
    n.hotY = vnameInternLiteral("HotY");
    n.vcursor = vnameInternLiteral("vcursor");
    n.tag = vnameInternLiteral("Tag");
    n.cls = vnameInternLiteral("Class");
    // Interned last because n.image is also the sign that the table is filled: if an earlier name
    // raises, the next call starts again instead of returning a half-filled table.
    n.image = vnameInternLiteral("Image");
  }
  return n;
}

vcursor *asCursor(void *object) { return static_cast<vcursor *>(object); }
vclass *imageClass() { return vimageGetClass(); }

bool isCursor(const vobject *object) { return vinstanceIsKindOf(&object->instance, vcursorGetClass()); }

[[noreturn]] void raiseRange(const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetMessage, "cursor hot spot outside 16 bits", vexSetProcedureName, procedure,
               vexEND);
}

bool fits16(int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

void cursorInit(vinstance *instance) {
  vclassGetSlot(imageClass(), vinstanceSLOT_INIT)(instance);
  asCursor(instance)->hotX = 0;
  asCursor(instance)->hotY = 0;
}

// Either side may be a plain image. Then only the image part is copied, since a plain image has no
// room for a hot spot to be written to or read from.
void cursorCopy(vobject *source, vobject *destination) {
  vclassGetSlot(imageClass(), vobjectSLOT_COPY)(source, destination);
  if (!isCursor(destination) || !isCursor(source)) return;
  asCursor(destination)->hotX = asCursor(source)->hotX;
  asCursor(destination)->hotY = asCursor(source)->hotY;
}

// The memory is new, so the coordinates must be written even when the source is a plain image;
// such a copy gets hot spot (0, 0).
vobject *cursorCopyInit(vobject *source, vobject *memory) {
  vclassGetSlot(imageClass(), vobjectSLOT_COPY_INIT)(source, memory);
  asCursor(memory)->hotX = isCursor(source) ? asCursor(source)->hotX : 0;
  asCursor(memory)->hotY = isCursor(source) ? asCursor(source)->hotY : 0;
  return memory;
}

// One coordinate of the stored hot spot: present, an integer, 16 bits.
int16_t storedCoordinate(vresource resource, const vname *tag) {
  int32_t value = 0;
  if (!vresourceTestGetInteger(resource, tag, &value))
    _vexGenerate(&vexArgClass, vexSetMessage, "stored cursor has no hot spot", vexSetProcedureName, "vcursorLoad",
                 vexEND);
  // Checked before the cast, which would otherwise wrap: a stored 40000 would become -25536.
  if (!fits16(value)) raiseRange("vcursorLoad");
  return static_cast<int16_t>(value);
}

void cursorLoadInit(vobject *memory, vresource resource) {
  const CursorNames &n = cursorNames();
  vresource image;
  // Without an "Image" entry the image is read from the cursor's own dictionary; the hot spot
  // comes from the outer dictionary in both cases.
  vresource part = vresourceTestGet(resource, n.image, &image) ? image : resource;
  vclassGetSlot(imageClass(), vobjectSLOT_LOAD_INIT)(memory, part);
  // The image is built: what raises from here on must take it down again.
  ImageGuard building(reinterpret_cast<vimage *>(memory));
  vcursor *cursor = asCursor(memory);
  cursor->hotX = storedCoordinate(resource, n.hotX);
  cursor->hotY = storedCoordinate(resource, n.hotY);
  // The cursor's own tag is the one beside its hot spot.
  const vname *tag = nullptr;
  // With a sub-dictionary the image load was given only the inner entries, so the outer tag
  // replaces what it set. If both are one dictionary there is nothing to replace.
  if (part != resource && vresourceTestGetTag(resource, n.tag, &tag)) memory->tag = tag;
  building.release();
}

void cursorStore(vobject *object, vresource resource) {
  const CursorNames &n = cursorNames();
  vresource image = vresourceMake(resource, n.image);
  vclassGetSlot(imageClass(), vobjectSLOT_STORE)(object, image);
  // The class belongs to the outer dictionary, which the object store below fills; the image part
  // is stored without one.
  vresourceRemoveIfPresent(image, n.cls);
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  vresourceSetTag(resource, names().type, n.vcursor);
  vresourceSetInteger(resource, n.hotX, asCursor(object)->hotX);
  vresourceSetInteger(resource, n.hotY, asCursor(object)->hotY);
}

void cursorSetHotSpot(vcursor *cursor, int x, int y) {
  // Both coordinates are tested before either is written, so a refused call leaves the old hot
  // spot whole.
  if (!fits16(x) || !fits16(y)) raiseRange("vcursorSetHotSpot");
  cursor->hotX = static_cast<int16_t>(x);
  cursor->hotY = static_cast<int16_t>(y);
}

// Gives back the bare memory without running any destroy slot, as fits an instance whose load did
// not finish.
void freeCursorMemory(void *memory) { vclassFreeInstanceMemory(vcursorGetClass(), memory); }

}  // namespace

vclass *vcursorGetClass(void) {
  // No destroy slot is given, because the two coordinates own nothing beyond what the image class
  // releases.
  return vclassBuildOnce(&cursorClass, imageClass, vcursorRECORD_SIZE, sizeof(vcursor), "vcursor",
                         vclassSlot(vinstanceSLOT_INIT, cursorInit), vclassSlot(vobjectSLOT_COPY, cursorCopy),
                         vclassSlot(vobjectSLOT_COPY_INIT, cursorCopyInit),
                         vclassSlot(vobjectSLOT_LOAD_INIT, cursorLoadInit), vclassSlot(vobjectSLOT_STORE, cursorStore),
                         vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
                         vclassSlot(vcursorSLOT_SET_HOT_SPOT, cursorSetHotSpot));
}

vcursor *vcursorCreate(int width, int height, uint32_t colorCount) {
  vinstanceGuard created(vinstanceCreate(vcursorGetClass()));
  vcursor *cursor = asCursor(created.get());
  vpixmapSetSize(&cursor->image.pixmap, width, height, vpixmapSIZE_DROP, 0);
  vimageSetColorCount(&cursor->image, colorCount);
  created.release();
  return cursor;
}

vcursor *vcursorLoad(vresource resource) {
  vclass *cls = vcursorGetClass();
  // A dictionary that names a class is handled here; the code below is for one that names none.
  if (vobject *stored = vobjectLoadIfClassNamed(resource, cls, "stored object is not a cursor", "vcursorLoad"))
    return asCursor(stored);
  // The guard only frees memory. A load that fails halfway takes its image part down itself, in
  // cursorLoadInit.
  vguard<void, freeCursorMemory> memory(vclassAllocInstanceMemory(cls));
  vcursorLoadInit(memory.get(), resource);
  return asCursor(memory.release());
}

void vcursorLoadInit(void *memory, vresource resource) {
  vclass *cls = vcursorGetClass();
  vresource named;
  if (vresourceTestGet(resource, cursorNames().cls, &named)) {
    vobjectLoadIntoClass(memory, cls, resource);
    return;
  }
  auto *object = static_cast<vobject *>(memory);
  // The memory is uninitialised, so the class must be set before the load, which finds its slot
  // through the object.
  object->instance.isa = cls;
  vobjectLoadInit(object, resource);
}
