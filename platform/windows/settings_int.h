// The system colours and fonts as changed by SetSysColors and the test
// hook (settings.cpp), read by the frame's metrics (frame.cpp). Internal to
// platform/windows/.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/types.h"

namespace platform::windows {

// The colour SetSysColors gave the index; false when it gave none.
bool changedSysColor(int index, COLORREF *color);
// The system fonts the test hook changed: 0 icon title, 1 menu, 2 status,
// 3 message; false when it did not change that one.
enum SystemFontKind { kIconTitleFont, kMenuFont, kStatusFont, kMessageFont, kSystemFontKinds };
bool changedSystemFont(SystemFontKind kind, LOGFONTA *font);

}  // namespace platform::windows
