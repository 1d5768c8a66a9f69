// Changing the system colours. GetSysColor and SystemParametersInfoA are
// declared in platform/windows/metrics.h.
#pragma once

#include "platform/types.h"

// Gives the system colours of `elements` (COLOR_ indices 0-24) the values
// of `values`, then sends WM_SYSCOLORCHANGE (wParam 0, lParam 0) to every
// top-level window. A count of 0 or less, null arrays with a count, or an
// index outside 0-24 fail (FALSE, ERROR_INVALID_PARAMETER) with nothing
// changed and nothing sent. platformTestReset puts the colours back.
BOOL SetSysColors(int count, const int *elements, const COLORREF *values);
