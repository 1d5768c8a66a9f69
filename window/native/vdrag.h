// Drag feedback: an image that follows the pointer across the whole screen
// while a mouse button is held, and the report of where it was dropped.
//
// While a drag runs it takes over the pointer events of the application
// that was current when it started: that application's handlers for drag
// (type 4), button-up (2) and intermediate drag (3) events are replaced by
// the drag's own and put back into the same application's table when it
// ends. It holds a server grab, and draws straight onto the screen through
// the root window (over every window), saving what lies under the image
// and putting it back, so the screen is left exactly as it was. Every
// write to the screen is clipped at the screen's edges.
//
// A move to a place that overlaps the last one is composed off screen in
// a double buffer and written to the screen in one operation; a jump
// farther than the image puts the saved background back and draws at the
// new place directly. Intermediate drags are skipped: the next drag event
// moves the image.
//
// The release ends the drag: the screen and the handlers are put back,
// then the drop function is called with the window under the pointer (the
// root window when no toolkit window's client area lies there), which is
// blocked during the call unless it is the root window, and then the
// application's own button-up handler receives the release. Destroying the
// drag while it runs ends it the same way without calling the drop
// function, and so does destroying the window it started in or the
// application whose handlers it replaced: the drag ends before either
// goes and keeps no pointer to it. Only one drag runs at a time in the process: a second start
// raises Module/State "only one drag can take place at a time" and the
// running drag goes on.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vrect.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/raster/vimage.h"

typedef struct vdrag vdrag;

// Draws the drag image into the rectangle of the current drawing target
// (the target is clipped to it).
typedef void (*vdragDrawFunc)(vdrag *drag, const vrect *rect);
// The drop at the release: the window the drag started in, the window
// under the pointer, and the release retargeted to it.
typedef void (*vdragDropFunc)(vdrag *drag, vwindow *source, vwindow *target, vevent *event);
// Each move: the window under the pointer and the drag event retargeted
// to it.
typedef void (*vdragMotionFunc)(vdrag *drag, vwindow *source, vwindow *under, vevent *event);

// The saved handlers, in this order.
enum : int { vdragSAVED_DRAG = 0, vdragSAVED_BUTTON_UP = 1, vdragSAVED_DRAG_STEP = 2, vdragSAVED_COUNT = 3 };

// The client sets the draw function, the size, the hot spot and the other
// callbacks before starting; the rest belongs to the drag.
struct vdrag {
  vinstance instance;
  vdragDrawFunc draw;
  vdragDropFunc drop;          // or null
  vdragMotionFunc motion;      // or null
  vwindow *source;             // the window the drag started in; null when no drag runs
  vimage *screen;              // bound to what the root window shows
  vimage *background;          // what lies under the image (width x height)
  vimage *buffer;              // the double buffer (2 width x 2 height)
  int16_t hotX, hotY;          // the pointer's position in the image (y up)
  int32_t width, height;       // the drag image's size
  vrect place;                 // where the image is, in root window coordinates
  veventFunc saved[vdragSAVED_COUNT];
  vword reserved;              // 0
  vapplication *application;   // whose handler table the drag changed; null when no drag runs
};

// The class "vdrag", built on first use: the instance slots only (init 11,
// destroy 12).
vclass *vdragGetDefaultClass(void);

inline vdrag *vdragCreate(void) { return reinterpret_cast<vdrag *>(vinstanceCreate(vdragGetDefaultClass())); }
// Ends the drag first when it is running (no drop).
inline void vdragDestroy(vdrag *drag) { vinstanceDestroy(&drag->instance); }

void vdragSetDrawFunc(vdrag *drag, vdragDrawFunc draw);
inline void vdragSetDropFunc(vdrag *drag, vdragDropFunc drop) { drag->drop = drop; }
inline void vdragSetMotionFunc(vdrag *drag, vdragMotionFunc motion) { drag->motion = motion; }
inline void vdragSetSize(vdrag *drag, int width, int height) {
  drag->width = width;
  drag->height = height;
}
inline void vdragSetHotSpot(vdrag *drag, int x, int y) {
  drag->hotX = static_cast<int16_t>(x);
  drag->hotY = static_cast<int16_t>(y);
}

// Starts dragging from a pointer event: its window and its position. A
// null drag or event, or an event without a window, raises Arg/Null; a
// drag already running raises Module/State. A start that fails on its way
// (no images, no drawing) leaves the handlers, the server grab and the
// screen as they were, with no drag running.
void vdragStart(vdrag *drag, vevent *event);

// The handlers a running drag puts into the application's table: drag
// events move the image, the release ends the drag, intermediate drags
// only answer handled.
int _vdragMotion(vevent *event);
int _vdragEnd(vevent *event);
int _vdragIgnore(vevent *event);
// Ends the drag without a drop: the handlers and the screen put back, the
// server grab released, the images destroyed. A null drag raises Arg/Null;
// a drag that is not the running one is left alone.
void _vdragFinish(vdrag *drag);
