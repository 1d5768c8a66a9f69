// What the window class's files share: the default handler slots (defined
// in vwindowevent.cpp), the registry's entries, and the names.
#pragma once

#include <cstdint>

#include "window/app/vwindow.h"
#include "window/app/vwindowhooks.h"

// ---- default handler slots (vwindowevent.cpp) ---------------------------------------------

int _vwindowHandleConfigure(vwindow *window, vevent *event);     // 68
int _vwindowHandleState(vwindow *window, vevent *event);         // 69
int _vwindowHandleEnter(vwindow *window, vevent *event);         // 71
int _vwindowHandleLeave(vwindow *window, vevent *event);         // 72
int _vwindowHandleButtonDown(vwindow *window, vevent *event);    // 73
int _vwindowHandleButtonUp(vwindow *window, vevent *event);      // 74
int _vwindowHandleDrag(vwindow *window, vevent *event);          // 75
int _vwindowHandleDragQueued(vwindow *window, vevent *event);    // 76
int _vwindowHandleMotion(vwindow *window, vevent *event);        // 77
int _vwindowHandleFocusIn(vwindow *window, vevent *event);       // 78
int _vwindowHandleFocusOut(vwindow *window, vevent *event);      // 79
int _vwindowHandleKeyDown(vwindow *window, vevent *event);       // 80
int _vwindowHandleKeyUp(vwindow *window, vevent *event);         // 81

namespace vwindowinternal {

// ---- the registry (vwindowhooks.cpp) ----------------------------------------------------------

struct Hooks {
  vwindowNativeOps native;
  vwindowGrabWindowFunc grabWindow;
  vwindowIsGrabbingFunc isGrabbing;
  vwindowGrabFunc modalGrab;
  vwindowGrabFunc modalUngrab;
  vwindowKeyDictFunc keyDict;
  vwindowKeyLookupFunc keyLookup;
  vwindowMDIClientMovedFunc mdiClientMoved;
  vwindowMDIAdjustPointFunc mdiAdjustPoint;
  vwindowDrawTargetFunc drawTarget;
  vwindowClassBuildHooks classBuild;
  vwindowFunc print;
  vwindowXorColorsFunc xorColors;
};
extern Hooks hooks;

// ---- the null native module (vwindownull.cpp) ---------------------------------------------------

namespace null {
void startup(void);
int isStarted(void);
void getScreenBounds(vrect *out);
void realize(vwindow *window);
void unrealize(vwindow *window);
void show(vwindow *window);
void hide(vwindow *window);
void minimize(vwindow *window);
void maximize(vwindow *window, const vrect *rect);
void restore(vwindow *window, const vrect *rect);
void move(vwindow *window, int flags);
void raise(vwindow *window);
void lower(vwindow *window);
void notify(vwindow *window, int index);
void dropFocus(vwindow *window);
void refreshCursor(vwindow *window);
void clearDamage(vwindow *window);
int isIndependent(vwindow *window);
void inval(vwindow *window, const vrect *rect, int flags);
void scroll(vwindow *window, const vrect *rect, int dx, int dy, int flags);
int expose(vwindow *window, vevent *event);
int usesWindowDC(vwindow *window);
vwindow *nextWindow(vapplicationWindowIterator *iterator);
}  // namespace null

inline constexpr vwindowNativeOps kNullNative = {
    null::startup,  null::isStarted, null::getScreenBounds, null::realize,       null::unrealize,
    null::show,     null::hide,      null::minimize,        null::maximize,      null::restore,
    null::move,     null::raise,     null::lower,           null::notify,        null::dropFocus,
    null::refreshCursor, null::clearDamage, null::isIndependent, null::inval,    null::scroll,
    null::expose,   null::usesWindowDC, null::nextWindow};

}  // namespace vwindowinternal
