// Cursors and icons shown natively: two representations of an image's
// pixel ring whose value word is a platform cursor (HCURSOR) or icon
// (HICON), made on demand from the image and its mask at the system cursor
// or icon size.
//
// Member flags: init clears them; flag 2 (vwindowMSWCACHE_BORROWED) marks a
// handle taken over from the other kind (an icon pulled from a cursor or
// the reverse), which only its creator destroys. Push never converts. Pull
// from the pixel memory makes a handle (`_vwindowMSWMakeCursorIcon`); pull
// from the other kind borrows its handle; any other source declines. A
// failed creation declines too, so the member stays stale and the window
// layer falls back to the arrow or wait cursor and the application icon.
#pragma once

#include "platform/win32.h"
#include "window/gdi/vwindowgdi.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"

extern vwindowMSWKindOps _vimageMSWCursorKind;
extern vwindowMSWKindOps _vimageMSWIconKind;

// A cursor (`cursor` non-zero) or icon of width x height from the image:
// an image of another size is padded or cut at its top-left corner (a
// copy; the hot spot, in platform coordinates from the top-left, is used
// as given); a mask's clear pixels show the screen. Null when the platform
// cannot make it.
HANDLE _vwindowMSWMakeCursorIcon(vimage *image, int width, int height, int hotX, int hotY, int cursor);

// The platform handles of a cursor's and an icon image's representations,
// brought up to date (null when none can be made); the lock brings the
// cursor's up to date, raises its counter and answers the member, which
// the unlock lowers again. The native window layer's module table takes
// these.
HCURSOR _vwindowMSWCursorHandle(vcursor *cursor);
HICON _vwindowMSWIconHandle(vimage *image);
void *_vwindowMSWLockCursor(vcursor *cursor, HCURSOR *handle);
void _vwindowMSWUnlockCursor(void *representation);
