// Scroll bars: the control a container, text view or list view scrolls
// with, one per scrolled axis. The owner sets Min, Max, View (the visible
// extent), Increment and Page from its content and follows the user's
// changes through the item's action (vdialogItemNotify). The value grows
// upwards in a vertical bar, so views that count from the top use
// vcontrolSetValueReversed and vcontrolGetValueReversed.
//
// A bar is a track with a thumb moving along it, arrow buttons at both
// ends in most looks and per-look thumb sizes: a fixed square thumb in the
// Windows look, a proportional one in Motif and CUA, the Win95 thumb that
// vanishes on a bar no longer than three arrows. In the Open Look look the
// thumb is an elevator with two arrow zones around a drag zone (32 pixels
// and no drag zone on bars shorter than 63), cable anchors at both ends
// (bars of 48 pixels and more), a proportion indicator on the cable and a
// pop-up scroll-bar menu on the "Menu" binding.
//
// Parts are numbered 0 start anchor, 1 line decrement, 2 page decrement,
// 3 thumb, 4 page increment, 5 line increment, 6 end anchor.
//
// Class record: the control's slots 0-120, then 121-123 below. The class
// reads the look once, when it is built; a look other than Windows,
// Motif, Open Look, CUA or Win95 raises State "Unknown vlaf identifier.".
#pragma once

#include <cstdint>

#include "dialog/control/vcontrol.h"
#include "runtime/vrect.h"

inline constexpr int vsliderScrollBarRECORD_SIZE = vclassRecordSizeFor(123);

typedef void (*vsliderScrollBarGetTrackRectFunc)(vcontrol *bar, vrect *out);
typedef int (*vsliderScrollBarAdjustLengthFunc)(vcontrol *bar, int thickness, int trackLength);
typedef void (*vsliderScrollBarMoveToValueFunc)(vcontrol *bar, int32_t value);

// The track rectangle of the look, in the bar's item list coordinates.
inline constexpr vclassSlotId<121, vsliderScrollBarGetTrackRectFunc> vsliderScrollBarSLOT_GET_TRACK_RECT{};
// The thumb length the look asks for on a track of that thickness and length.
inline constexpr vclassSlotId<122, vsliderScrollBarAdjustLengthFunc> vsliderScrollBarSLOT_ADJUST_LENGTH{};
// Stores and shows a new value without any notification, moving the thumb
// on the screen by copying its pixels.
inline constexpr vclassSlotId<123, vsliderScrollBarMoveToValueFunc> vsliderScrollBarSLOT_MOVE_TO_VALUE{};

// The class "vsliderScrollBar", built on first use.
vclass *vsliderScrollBarGetClass(void);
// A new horizontal bar of the class's default size.
vcontrol *vsliderScrollBarCreate(void);
// 1 when the object is a scroll bar.
int vsliderScrollBarIsScrollBar(const vobject *object);

inline void vsliderScrollBarGetTrackRect(vcontrol *bar, vrect *out) {
  vclassGetSlot(vcontrolClassOf(bar), vsliderScrollBarSLOT_GET_TRACK_RECT)(bar, out);
}
inline int vsliderScrollBarAdjustLength(vcontrol *bar, int thickness, int trackLength) {
  return vclassGetSlot(vcontrolClassOf(bar), vsliderScrollBarSLOT_ADJUST_LENGTH)(bar, thickness, trackLength);
}
inline void vsliderScrollBarMoveToValue(vcontrol *bar, int32_t value) {
  vclassGetSlot(vcontrolClassOf(bar), vsliderScrollBarSLOT_MOVE_TO_VALUE)(bar, value);
}

// The Open Look scroll-bar menu of an orientation (made on first use,
// shared by every bar of it, destroyed at module shutdown), or none in
// the other looks.
typedef struct vmenu vmenu;
vmenu *vsliderScrollBarGetMenu(int vertical);
