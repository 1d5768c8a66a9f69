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
// Parts are numbered as the slider's: 0 start anchor, 1 line decrement,
// 2 page decrement, 3 thumb, 4 page increment, 5 line increment, 6 end
// anchor.
//
// A scroll bar is a slider: its record is the slider's, it adds no
// instance fields, and it shares the slider's module state (the track of
// the last hit test, the grab offset and the focus blink). Its class
// overrides the slider's track rectangle, thumb length and move to a value
// (slots 121-123), so vsliderGetTrackRect, vsliderAdjustLength and
// vsliderMoveToValue on a bar answer the bar's. Keys, the focus blink and
// (except in Open Look) the line, page and thumb presses are the
// slider's. The class reads the look once, when it is built; a look other
// than Windows, Motif, Open Look, CUA or Win95 raises State "Unknown vlaf
// identifier.".
#pragma once

#include "dialog/control/vslider.h"

// The class "vsliderScrollBar", a subclass of "vslider", built on first use.
vclass *vsliderScrollBarGetClass(void);
// A new horizontal bar of the class's default size.
vslider *vsliderScrollBarCreate(void);
// 1 when the object is a scroll bar.
int vsliderScrollBarIsScrollBar(const vobject *object);

// The Open Look scroll-bar menu of an orientation (made on first use,
// shared by every bar of it, destroyed at module shutdown), or none in
// the other looks.
typedef struct vmenu vmenu;
vmenu *vsliderScrollBarGetMenu(int vertical);
