// Painting: update regions, window DCs, BeginPaint and EndPaint,
// scrolling. Included by platform/window.h.
//
// A window's update region is the part of its client area that must be
// painted, in client coordinates, with a flag asking for its background to
// be erased first; its frame has a flag of its own. Only what can be seen
// is ever invalid: the region is kept within the window's visible part, so
// a covered or hidden window has nothing to paint until it is uncovered,
// and then exactly what became visible is added. A window whose region is
// not empty (or whose frame needs painting) gets WM_PAINT from the queue.
//
// Window DCs draw on the screen through the window's visible region: a
// client DC from the client area's top-left corner, a window DC (GetWindowDC,
// DCX_WINDOW) from the window's. The region follows the window as it moves
// or is covered, for as long as the DC is held. A class with CS_OWNDC gives
// each window one DC that keeps its attributes and is never given back;
// CS_CLASSDC gives the class one DC, which takes the view of the window of
// the last GetDC; every other DC comes fresh from GetDC and goes with
// ReleaseDC. Window DCs belong to the window system: DeleteDC refuses them,
// and a window's DCs are deleted with the window.
#pragma once

#include "platform/types.h"

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;  // the background still needs erasing (WM_ERASEBKGND answered 0)
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT;

// Adds a client rectangle (null: the whole client area) to the update
// region, asking for erase when `erase`. A null window invalidates every
// window. Answers FALSE only for a window that does not exist.
BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase);
// The same with a region in client coordinates (null: the whole client
// area).
BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
// Takes a client rectangle (null: everything) out of the update region;
// with nothing left the erase flag goes too.
BOOL ValidateRect(HWND window, const RECT *rect);
// The update region's bounding box in client coordinates (all zeros when
// empty); answers whether it is not empty. With `erase`, a pending frame
// repaint and erase are done first (WM_NCPAINT, WM_ERASEBKGND).
BOOL GetUpdateRect(HWND window, RECT *rect, BOOL erase);
// Copies the update region into `region`; answers its type (NULLREGION,
// SIMPLEREGION, COMPLEXREGION) or ERROR. `erase` as for GetUpdateRect.
int GetUpdateRgn(HWND window, HRGN region, BOOL erase);
// Sends WM_PAINT at once when the window needs painting.
BOOL UpdateWindow(HWND window);

// Starts painting: WM_NCPAINT first when the frame needs painting; then
// the update region is taken (the window is valid from here on) and the DC
// (the window's own or class DC, else a fresh one) is clipped to it;
// WM_ERASEBKGND follows when erase was asked for. rcPaint is the region's
// bounding box, fErase whether the erase is still to be done. EndPaint
// gives the DC back (an own or class DC gets its whole view again).
HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);

#define DCX_WINDOW 0x00000001L
#define DCX_CACHE 0x00000002L
#define DCX_CLIPCHILDREN 0x00000008L
#define DCX_CLIPSIBLINGS 0x00000010L
#define DCX_PARENTCLIP 0x00000020L
#define DCX_EXCLUDERGN 0x00000040L
#define DCX_INTERSECTRGN 0x00000080L

// A client DC of the window (its own or class DC when the class has one),
// or with a null window a DC on the whole screen.
HDC GetDC(HWND window);
// DCX_WINDOW: a window DC; DCX_CACHE: a fresh DC even for a class with its
// own DCs; DCX_CLIPCHILDREN: children are left out (as they are anyway for
// WS_CLIPCHILDREN); DCX_INTERSECTRGN / DCX_EXCLUDERGN: limited to, or
// kept out of, `region` (screen coordinates; the caller keeps the region).
// Siblings are always left out.
HDC GetDCEx(HWND window, HRGN region, DWORD flags);
HDC GetWindowDC(HWND window);
// 1 when the DC was the window's (a fresh one is deleted), 0 otherwise.
int ReleaseDC(HWND window, HDC dc);

// Moves the pixels of the scroll rectangle (null: the DC's clip box) by
// (dx, dy), within the clip rectangle (null: the scroll rectangle) and the
// part of the DC that can be drawn. `update` (a region, may be null) and
// `updateRect` (may be null) receive, in logical coordinates, what of the
// clip rectangle's drawable part was not filled by moved pixels: the
// uncovered strips, and the places whose source could not be seen.
BOOL ScrollDC(HDC dc, int dx, int dy, const RECT *scroll, const RECT *clip, HRGN update, RECT *updateRect);

#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004

// ScrollDC over the window's client area (the scroll rectangle null: all
// of it); the update region's part inside the scroll and clip rectangles
// moves with the pixels. With SW_INVALIDATE what ScrollDC reports is
// invalidated (with erase for SW_ERASE). Child windows do not move
// (SW_SCROLLCHILDREN is not supported). Answers the type of the reported
// region, ERROR for a window that does not exist.
int ScrollWindowEx(HWND window, int dx, int dy, const RECT *scroll, const RECT *clip, HRGN update, RECT *updateRect,
                   UINT flags);
