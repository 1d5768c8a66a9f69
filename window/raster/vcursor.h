// Cursors: images with a hot spot, the point of the image that the pointer's
// position stands for. Like every toolkit y coordinate the hot spot's y
// counts upward from the bottom row of the image.
//
// vcursor is a stored object class named "vcursor" below vimage; its record
// holds slots up to 34. Stored form (a dictionary): what every object stores
// ("Class", "Tag"), "Type" the tag "vcursor", "HotX" and "HotY" (integers)
// and "Image", a sub-dictionary holding the image as vimage stores it but
// without "Class". Loading takes the image from "Image" when there is one,
// else from the cursor's own dictionary; a stored hot spot must be present
// and fit 16 signed bits (else "Arg", nothing made).
#pragma once

#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "window/raster/vimage.h"

typedef struct vcursor {
  vimage image;
  int16_t hotX;
  int16_t hotY;  // upward from the bottom of the image
} vcursor;

typedef void (*vcursorSetHotSpotFunc)(vcursor *cursor, int x, int y);
inline constexpr vclassSlotId<34, vcursorSetHotSpotFunc> vcursorSLOT_SET_HOT_SPOT{};
inline constexpr int vcursorRECORD_SIZE = vclassRecordSizeFor(34);

// The class, built on first use.
vclass *vcursorGetClass(void);

inline vclass *vcursorClassOf(const vcursor *cursor) { return cursor->image.pixmap.object.instance.isa; }

// Sets the hot spot through the cursor's class; a coordinate outside 16
// signed bits raises Arg/Range and changes nothing.
inline void vcursorSetHotSpot(vcursor *cursor, int x, int y) {
  vclassGetSlot(vcursorClassOf(cursor), vcursorSLOT_SET_HOT_SPOT)(cursor, x, y);
}
inline int vcursorGetHotX(const vcursor *cursor) { return cursor->hotX; }
inline int vcursorGetHotY(const vcursor *cursor) { return cursor->hotY; }

// A new cursor of the given size and colour count, hot spot (0, 0).
vcursor *vcursorCreate(int width, int height, uint32_t colorCount);

// A new cursor from a stored one: a dictionary naming a class ("Class") is
// loaded as that class, which must be vcursor or below it (another stored
// object is destroyed again and raises Arg, an unknown class "Undefined
// Class", so a field that expects a cursor always gets one); otherwise a
// vcursor is made from the stored form.
vcursor *vcursorLoad(vresource resource);
// The same into uninitialised memory of vcursor's instance size; a stored
// class whose instances are larger is refused.
void vcursorLoadInit(void *memory, vresource resource);
