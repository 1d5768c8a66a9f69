// Sliders: the control whose value is shown by a thumb moving along a
// track. The user drags the thumb, presses the track beside it to move by
// a page, presses the arrow buttons (Windows and CUA looks) or the anchors
// (Open Look) to move by a line or to an end, or uses the keyboard
// ("Begin", "End", "Left", "Right", "Up", "Down" and the page selectors).
// A vertical slider's value grows upwards, Min at the bottom.
//
// Each look has its sizes, track, thumb length, parts and drawing; the
// look is read once, when the class is built. The value maps to the
// thumb's place in 64-bit arithmetic, ranges above 2^20 halved before the
// division, and the thumb always lies inside the track. In the Windows
// looks the focused slider's thumb blinks (0.5 s); closing or destroying
// the slider stops the blink.
//
// Class record: the control's words and slots 0-120, the slider's own
// operations in slots 121-123. It adds no instance fields.
#pragma once

#include <cstdint>

#include "dialog/control/vcontrol.h"
#include "resource/vresource.h"
#include "runtime/vrect.h"

typedef struct vslider {
  vcontrol control;
} vslider;

// Part numbers, the index in a look's part tables.
enum : int {
  vsliderPART_START_ANCHOR = 0,
  vsliderPART_LINE_DECREMENT = 1,
  vsliderPART_PAGE_DECREMENT = 2,
  vsliderPART_THUMB = 3,
  vsliderPART_PAGE_INCREMENT = 4,
  vsliderPART_LINE_INCREMENT = 5,
  vsliderPART_END_ANCHOR = 6,
  vsliderPART_COUNT = 7,
};

// ---- the class -----------------------------------------------------------------------------------------

inline constexpr int vsliderRECORD_SIZE = vclassRecordSizeFor(123);

typedef void (*vsliderGetTrackRectFunc)(vslider *slider, vrect *out);
typedef int (*vsliderAdjustLengthFunc)(vslider *slider, int thickness, int trackLength);
typedef void (*vsliderMoveToValueFunc)(vslider *slider, int32_t value);

inline constexpr vclassSlotId<121, vsliderGetTrackRectFunc> vsliderSLOT_GET_TRACK_RECT{};
inline constexpr vclassSlotId<122, vsliderAdjustLengthFunc> vsliderSLOT_ADJUST_LENGTH{};
inline constexpr vclassSlotId<123, vsliderMoveToValueFunc> vsliderSLOT_MOVE_TO_VALUE{};

// The class "vslider" (built on first use).
vclass *vsliderGetClass(void);

inline vclass *vsliderClassOf(const vslider *slider) { return slider->control.item.object.instance.isa; }
inline vcontrol *vsliderControl(vslider *slider) { return &slider->control; }
inline vdialogItem *vsliderItem(vslider *slider) { return &slider->control.item; }
inline vobject *vsliderObject(vslider *slider) { return &slider->control.item.object; }
// 1 when the object is a slider (of any slider class).
int vsliderIsSlider(const vobject *object);

vslider *vsliderCreate(void);
void vsliderDestroy(vslider *slider);
// A stored slider (vobjectLoadNew) that must be a slider, else Arg and
// what was made is destroyed.
vslider *vsliderLoad(vresource resource);

// ---- slot dispatchers ----------------------------------------------------------------------------------

#define vslider_SLOT(s, slot, ...) vclassGetSlot(vsliderClassOf(s), slot)(s, ##__VA_ARGS__)
// The rectangle the thumb travels along (item list coordinates).
inline void vsliderGetTrackRect(vslider *s, vrect *out) { vslider_SLOT(s, vsliderSLOT_GET_TRACK_RECT, out); }
// The thumb's length for a track of that thickness and length.
inline int vsliderAdjustLength(vslider *s, int thickness, int trackLength) {
  return vslider_SLOT(s, vsliderSLOT_ADJUST_LENGTH, thickness, trackLength);
}
// Stores the value (clamped, without notification) and moves the thumb on
// the screen.
inline void vsliderMoveToValue(vslider *s, int32_t value) { vslider_SLOT(s, vsliderSLOT_MOVE_TO_VALUE, value); }
#undef vslider_SLOT

// The thumb: the control's indicator rectangle.
inline const vrect *vsliderGetThumbRect(const vslider *slider) { return &slider->control.indicator; }

// The look's part record of that number for the orientation (the tracking
// engine's current part is one of them).
const vcontrolPart *vsliderGetPart(int vertical, int number);

// The slider the blink timer serves (Windows looks), or none; whether the
// blink shows the focus mark now.
vslider *vsliderGetBlinkingSlider(void);
int vsliderGetBlinkState(void);
