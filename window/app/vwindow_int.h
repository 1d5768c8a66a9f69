// What the window class's files share: the default handler slots (defined
// in vwindowevent.cpp), the registry's entries, and the names.
#pragma once

#include <cstdint>

#include "window/app/vwindow.h"
#include "window/app/vappshared_int.h"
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
  vwindowFunc destroying;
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

// ---- module state (vwindow.cpp) -------------------------------------------------------------

struct Names {
  const vname *data, *title, *cursor, *blockCursor, *icon, *font, *foreground, *foregroundHilite, *background,
      *backgroundHilite, *lineWidth, *rect, *minSize, *maxSize, *style, *flags, *metrics, *space, *close, *print,
      *keys, *key, *classes, *array, *tag, *command, *operand, *dispatch, *enabled, *vwindow;
};
const Names &names(void);

struct Module {
  vclass *cls;
  vdict *attributes;          // class data, the class's once built
  vcommandSpace *space;
  vdict *keyMap;
  struct vpool *extensions;   // vwindowExtension records
  vresource scratch;          // the in-memory file of system colours
  vresource scratchArray;     // its "Array"
  uint32_t scratchUsed;
  vwindowFunc openHook, closeHook, resizeHook, closeRequestHook;
  vwindowChildIterator *walks;  // the child walks in progress, newest first
};
Module &module(void);

// ---- fields (vwindow.cpp) ----------------------------------------------------------------------

// The extension, made when the window has none.
vwindowExtension *extensionOf(vwindow *window);
// Announces (attribute, old value, new value) through the window's slot 30.
void announce(vwindow *window, const vname *attribute, const void *old, const void *value);

// ---- leaders and children (vwindowstate.cpp) ----------------------------------------------------

void addChild(vwindow *leader, vwindow *child);
// Takes the child out of the leader's list (the last child moves into its
// place) and out of every walk over that list; Value when the list lacks it.
void removeChild(vwindow *leader, vwindow *child);
// Arg when `leader` is the window or a window it leads, however deep.
void checkLeader(vwindow *window, vwindow *leader, const char *procedure);

// A walk over a snapshot of the children, finished on every exit.
class ChildWalk {
 public:
  ChildWalk(vwindow *window, bool lastFirst);
  ~ChildWalk();
  ChildWalk(const ChildWalk &) = delete;
  ChildWalk &operator=(const ChildWalk &) = delete;
  // The next child still led by the window, or null.
  vwindow *next();

 private:
  vwindowChildIterator iterator_;
};
template <class Body>
void forEachChild(vwindow *window, bool lastFirst, Body body) {
  if (!window->extension || window->extension->children == window->extension->childrenEnd) return;
  ChildWalk walk(window, lastFirst);
  while (vwindow *child = walk.next()) body(child);
}

// ---- slots of the class build (vwindowstate.cpp) --------------------------------------------------

void open(vwindow *window);
void close(vwindow *window);
void iconify(vwindow *window);
void deiconify(vwindow *window);
void maximize(vwindow *window);
void unmaximize(vwindow *window);
void block(vwindow *window);
void unblock(vwindow *window);
void setFlag2(vwindow *window);
void clearFlag2(vwindow *window);
void lower(vwindow *window);
void raise(vwindow *window);
void inval(vwindow *window, const vrect *rect, int flags);
void scroll(vwindow *window, const vrect *rect, int dx, int dy, int flags);
int expose(vwindow *window, vevent *event);
void notifyEvent(vwindow *window, vevent *event);
void drawBegin(vwindow *window, int targetFlags);
void setNotify(vwindow *window, vwindowNotifyFunc notify);
void setData(vwindow *window, const void *data);
void setTitle(vwindow *window, vscribe *title);
void setCursor(vwindow *window, vcursor *cursor);
void setIcon(vwindow *window, vimage *icon);
void setFont(vwindow *window, vfont *font);
void setForeground(vwindow *window, vcolorShared *colour);
void setBackground(vwindow *window, vcolorShared *colour);
void setSpace(vwindow *window, vcommandSpace *space);
void setStyle(vwindow *window, int style);
void setFlag(vwindow *window, int on);
void setSaveUnder(vwindow *window, int on);
void setModal(vwindow *window, int on);
void setFocusable(vwindow *window, int on);
void setMotion(vwindow *window, int on);
void setRect(vwindow *window, const vrect *rect);
void setMinSize(vwindow *window, int width, int height);
void setMaxSize(vwindow *window, int width, int height);
void setLeader(vwindow *window, vwindow *leader);
// The window's application, which the window hears the destruction of:
// from then on the window reaches no application.
void setApplication(vwindow *window, vapplication *application);
// The window leaves its application: the application's window references
// (slots 93, 92, 91) that name it are cleared, and it no longer hears of
// the application's destruction.
void leaveApplication(vwindow *window);
// Detaches the window's command space: destroyed when owned, else no
// longer observed.
void detachSpace(vwindow *window);

// ---- colours (vwindowcolor.cpp) ----------------------------------------------------------------

void determineColors(vwindow *window, vcolorScheme *known, uint32_t mask, vcolorScheme *out);

}  // namespace vwindowinternal
