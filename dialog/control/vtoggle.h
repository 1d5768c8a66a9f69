// Toggles: the control the user switches by clicking it or by the "Select"
// command: a check box, a radio button (Exclusive) or, in the Open Look
// look without Marks, a push-button face. The value cycles Min .. Max on
// each click (a two-state box: 0 .. 1; three states: 0 .. 2); -1 shows the
// mixed state. The title is the label; the indicator rectangle is the mark
// box.
//
// Class record: the control's (dialog/control/vcontrol.h), slots 0-120.
#pragma once

#include "dialog/control/vcontrol.h"

// The class "vcontrolToggle" (built on first use; its look record is the
// current look's).
vclass *vcontrolToggleGetClass(void);

vcontrol *vcontrolToggleCreate(void);
// 1 when the object is a toggle (of any toggle class).
int vcontrolToggleIsToggle(const vobject *object);

// One click's step: Value + 1, or Min beyond Max; stored without a
// notification.
void vcontrolToggleAdvance(vcontrol *toggle);

// The glyphs that draw the mark in a look (kind, 3-D or not) for the value,
// whether a press is being tracked, the enabled state and Exclusive,
// bottom first, into `out` (at most 3): their count; 0 for a look that
// draws its mark without glyphs.
int _vcontrolToggleMarkGlyphs(int kind, bool threeD, int32_t value, bool tracking, bool enabled, bool exclusive,
                              int out[3]);
