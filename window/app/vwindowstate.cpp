// The window's states and setters: open, close, iconify, maximize and
// block, each followed by the children; the reopen rule; geometry with its
// limits; leaders and the child list with walks over snapshots of it; the
// other setters (slots 82-101) and the damage and drawing slots.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/app/vwindow_int.h"
#include "window/app/vwindowhooks.h"
#include "window/draw/vdraw.h"

namespace vwindowinternal {

namespace {

// Raises the error and does not come back, so callers such as removeChild and checkLeader carry on
// without a return after it. vexEND closes the variable argument list and must stay last.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  // Tells the compiler that the raise above does not return; if it ever did, what follows would be
  // undefined.
  __builtin_unreachable();
}

// The arithmetic runs in int, hence the cast back to the 16-bit state. Only the given bit changes.
void setBit(vwindow *window, uint16_t bit, bool on) {
  window->state = static_cast<uint16_t>(on ? (window->state | bit) : (window->state & ~bit));
}

// Remembers whether the window was open and closes it; has the native layer
// make a native window still attached anew; makes the change; opens the
// window again when it was open.
template <class Change>
void reopenAround(vwindow *window, Change change) {
  // For an open window the close gives up the native record and the open below makes a new one
  // after the change, so the native window is built from the new value.
  bool wasOpen = vwindowIsOpen(window);
  if (wasOpen) vwindowClose(window);
  // Still attached here means the window had a native record without being open, as vwindowRealize
  // leaves it.
  if (window->native) {
    hooks.native.unrealize(window);
    hooks.native.realize(window);
  }
  change();
  if (wasOpen) vwindowOpen(window);
}

// The upper limit is applied last and so wins if the two limits ever cross. With limits 50 and
// 300, a value of 20 gives 50, 400 gives 300 and -5 gives 50.
int16_t clampSize(int value, int low, int high) {
  if (value < 0) value = 0;
  if (value < low) value = low;
  if (value > high) value = high;
  return static_cast<int16_t>(value);
}

// Cuts an int to 0..vwindowSIZE_MAX before it is narrowed, so a large size is limited and does not
// wrap to a negative one.
int16_t nonNegative(int value) {
  if (value < 0) return 0;
  return static_cast<int16_t>(std::min(value, static_cast<int>(vwindowSIZE_MAX)));
}

// Per axis in 32 bits: the size cut to the bounds' size, the far edge moved
// back inside, then the origin forward inside.
void fitInside(int32_t *origin, int32_t *size, int32_t boundsOrigin, int32_t boundsSize) {
  // The size must be cut first: the origin steps rely on it fitting. With bounds 0 to 1000, origin
  // 900 and size 300 reach 1200, so the origin moves back to 700; a size of 1200 becomes 1000 and
  // the origin ends at 0.
  if (*size > boundsSize) *size = boundsSize;
  if (*origin + *size > boundsOrigin + boundsSize) *origin = boundsOrigin + boundsSize - *size;
  if (*origin < boundsOrigin) *origin = boundsOrigin;
}

// The cast holds only for types that begin with a vinstance, which any object type passed through
// setObject must do.
template <class T>
void destroyObject(T *object) {
  vinstanceDestroy(reinterpret_cast<vinstance *>(object));
}

// Slots 85 and 86: the object is the window's only when it was and it is
// the same object; an owned object replaced goes.
template <class T>
void setObject(vwindow *window, T *vwindowExtension::*field, uint16_t bit, T *value, const vname *attribute) {
  // Ownership is read before the field changes, because the bit describes the old object. Setting
  // the same object again keeps the bit; a different one starts as not owned, and this function
  // never sets the bit.
  vwindowExtension *extension = extensionOf(window);
  T *old = extension->*field;
  bool wasOwned = (window->state & bit) != 0;
  extension->*field = value;
  if (value != old) setBit(window, bit, false);
  announce(window, attribute, old, value);
  // Destroyed only after the announcement, so observers can still look at the old object they are
  // handed.
  if (wasOwned && old && old != value) destroyObject(old);
}

void setColour(vwindow *window, vcolorShared *vwindowExtension::*field, vcolorShared *colour, const vname *attribute) {
  vwindowExtension *extension = extensionOf(window);
  vcolorShared *old = extension->*field;
  if (old == colour) return;
  // The new colour is retained before it is stored, so the window holds its own reference for as
  // long as the field points at it. Null clears the colour and takes no reference.
  if (colour) vcolorRetain(colour);
  extension->*field = colour;
  // The old colour is given back once the observers have seen it.
  struct Release {
    vcolorShared *colour;
    ~Release() {
      if (colour) vcolorRelease(colour);
    }
  } release{old};
  announce(window, attribute, old, colour);
}

}  // namespace

// ---- leaders and children -------------------------------------------------------------------

void addChild(vwindow *leader, vwindow *child) {
  // The list is three pointers into one block: start, end of the used part, end of the room. When
  // the used part reaches the limit the room doubles, so 8 full entries become room for 16.
  vwindowExtension *extension = extensionOf(leader);
  if (extension->childrenEnd == extension->childrenLimit) {
    // The count is taken before the reallocation, since the block may move and both end pointers
    // must then be rebuilt from the new start.
    size_t count = static_cast<size_t>(extension->childrenEnd - extension->children);
    size_t capacity = count ? count * 2 : vwindowCHILDREN_FIRST;
    auto *grown = static_cast<vwindow **>(vmemRealloc(extension->children, capacity * sizeof(vwindow *)));
    extension->children = grown;
    extension->childrenEnd = grown + count;
    extension->childrenLimit = grown + capacity;
  }
  *extension->childrenEnd++ = child;
}

// The last child fills the gap, so order is not kept: removing B from A, B, C, D leaves A, D, C. A
// child that is not in the list raises a value error.
void removeChild(vwindow *leader, vwindow *child) {
  vwindowExtension *extension = leader->extension;
  vwindow **at = extension ? std::find(extension->children, extension->childrenEnd, child) : nullptr;
  if (!extension || at == extension->childrenEnd)
    fail(&vexValueClass, "the leader does not lead the window", "vwindowSetLeader");
  *at = *--extension->childrenEnd;
  // Running walks hold their own copies of the list. The child is blanked in those of this leader,
  // because it may be destroyed next and vwindowNextChild would otherwise read through a dead
  // pointer.
  for (vwindowChildIterator *walk = module().walks; walk; walk = walk->nextWalk) {
    if (walk->leader != leader) continue;
    for (int i = 0; i < walk->count; ++i)
      if (walk->snapshot[i] == child) walk->snapshot[i] = nullptr;
  }
}

// Climbs from the proposed leader through its own leaders. If A leads B and B leads C, making C
// the leader of A climbs C, B, A and raises; a window as its own leader is caught on the first
// step. A null leader passes.
void checkLeader(vwindow *window, vwindow *leader, const char *procedure) {
  for (vwindow *at = leader; at; at = at->leader)
    if (at == window) fail(&vexArgClass, "the leader would lead itself", procedure);
}

// Reverses only the walk's snapshot, so the leader's child list keeps its order. The snapshot is
// null when there are no children.
ChildWalk::ChildWalk(vwindow *window, bool lastFirst) {
  vwindowInitChildIterator(&iterator_, window);
  if (lastFirst && iterator_.snapshot) std::reverse(iterator_.snapshot, iterator_.snapshot + iterator_.count);
}

// Needed when a loop is left early: the module's list of walks points at iterator_, which is about
// to disappear. After a walk that ran to its end this does nothing.
ChildWalk::~ChildWalk() { vwindowFinishChildIterator(&iterator_); }

vwindow *ChildWalk::next() { return vwindowNextChild(&iterator_) ? iterator_.window : nullptr; }

// ---- open, close, iconify, maximize, block -------------------------------------------------------

void open(vwindow *window) {
  // Tested again after the startup, because that call may itself have opened this window when it
  // is the root.
  if (vwindowIsOpen(window)) return;
  vwindowStartup();
  // Starting the window system opens the root window.
  if (vwindowIsOpen(window)) return;
  // A record left by vwindowRealize is kept, but its pending repaint is dropped; otherwise one is
  // made now.
  if (window->native)
    hooks.native.clearDamage(window);
  else
    hooks.native.realize(window);
  // Set before the native show, so that anything the show calls back into finds the window open.
  window->state |= vwindowSTATE_OPEN;
  hooks.native.show(window);
  // Open children are made anew above their leader.
  forEachChild(window, true, [](vwindow *child) {
    // Children that are closed stay closed; opening a leader does not open them.
    if (!vwindowIsOpen(child)) return;
    vwindowClose(child);
    vwindowOpen(child);
  });
  // The grab comes after the show, so a modal window takes over only once it is on screen. close
  // undoes it through vwindowIsGrabbing and not the modal bit.
  if (vwindowIsModal(window)) vwindowModalGrab(window);
  vcommandSpace *space = vwindowGetSpace(window);
  vdict *keys = vwindowGetKeyCommandDict(window);
  if (space && keys) vcommandSpaceCollectKeys(space, keys);
  if (module().openHook) module().openHook(window);
}

void close(vwindow *window) {
  if (!vwindowIsOpen(window)) return;
  // The hook runs first, while the window is still marked open and keeps its native record.
  if (module().closeHook) module().closeHook(window);
  if (vwindowIsGrabbing(window)) vwindowModalUngrab(window);
  // Cleared before the children are closed, so a close of this window from within that walk
  // returns at once. The native record goes last, after those of the children.
  setBit(window, vwindowSTATE_OPEN, false);
  forEachChild(window, false, [](vwindow *child) { vwindowClose(child); });
  if (window->native) {
    hooks.native.hide(window);
    hooks.native.unrealize(window);
  }
}

// The children that iconify and deiconify with their leader: those without
// a native window, or whose native window is independent of the leader's.
bool followsIconify(vwindow *child) { return !child->native || hooks.native.isIndependent(child); }

void iconify(vwindow *window) {
  if (vwindowIsIconified(window)) return;
  // Children go first, while the leader is not yet marked. A child with a dependent native window
  // is passed over, since it goes down with the leader's native window.
  forEachChild(window, false, [](vwindow *child) {
    if (followsIconify(child)) vwindowIconify(child);
  });
  window->state |= vwindowSTATE_ICONIFIED;
  if (window->native) hooks.native.minimize(window);
}

void deiconify(vwindow *window) {
  if (!vwindowIsIconified(window)) return;
  // Old repaint requests are dropped and the state bit is cleared before the native restore;
  // children come back only after their leader, the reverse of iconify.
  if (window->native) hooks.native.clearDamage(window);
  setBit(window, vwindowSTATE_ICONIFIED, false);
  if (window->native) hooks.native.restore(window, &window->rect);
  forEachChild(window, false, [](vwindow *child) {
    if (followsIconify(child)) vwindowDeiconify(child);
  });
}

void maximize(vwindow *window) {
  if (vwindowIsMaximized(window)) return;
  vwindowStartup();
  // Kept for unmaximize. window->rect itself is not changed here; the native layer receives the
  // maximum rectangle separately.
  window->restoreRect = window->rect;
  window->state |= vwindowSTATE_MAXIMIZED;
  // The top edge stays: computed in 32 bits and fitted inside the screen
  // before it is narrowed to 16.
  vrect screen;
  vwindowGetScreenBounds(&screen);
  int32_t x = window->rect.x;
  // The top edge is y plus height. With y 500, height 300 and a maximum height of 600, y becomes
  // 200 and the top stays at 800. With y 100 and height 200 it would be -300, which fitInside
  // raises to 0 on a screen starting at 0.
  int32_t y = int32_t{window->rect.y} + window->rect.height - window->maxSize.height;
  int32_t width = window->maxSize.width;
  int32_t height = window->maxSize.height;
  fitInside(&x, &width, screen.x, screen.width);
  fitInside(&y, &height, screen.y, screen.height);
  vrect maximum{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width),
                static_cast<int16_t>(height)};
  if (window->native) hooks.native.maximize(window, &maximum);
}

void unmaximize(vwindow *window) {
  if (!vwindowIsMaximized(window)) return;
  setBit(window, vwindowSTATE_MAXIMIZED, false);
  // Goes back to the rectangle saved by maximize, whereas deiconify restores to the current one.
  if (window->native) hooks.native.restore(window, &window->restoreRect);
}

void block(vwindow *window) {
  // An already blocked window returns before the walk, so a second call does not reach children
  // added since the first.
  if (vwindowIsBlocked(window)) return;
  forEachChild(window, false, [](vwindow *child) { vwindowBlock(child); });
  // The bit changes before the cursor refresh here and in unblock, so the native layer works from
  // the new state.
  window->state |= vwindowSTATE_BLOCKED;
  if (window->native) hooks.native.refreshCursor(window);
}

void unblock(vwindow *window) {
  if (!vwindowIsBlocked(window)) return;
  setBit(window, vwindowSTATE_BLOCKED, false);
  if (window->native) hooks.native.refreshCursor(window);
  forEachChild(window, false, [](vwindow *child) { vwindowUnblock(child); });
}

void setFlag2(vwindow *window) { window->state |= vwindowSTATE_FLAG2; }
void clearFlag2(vwindow *window) { setBit(window, vwindowSTATE_FLAG2, false); }

void lower(vwindow *window) {
  if (window->native) hooks.native.lower(window);
}
void raise(vwindow *window) {
  if (window->native) hooks.native.raise(window);
}

void inval(vwindow *window, const vrect *rect, int flags) {
  if (window->native) hooks.native.inval(window, rect, flags);
}
void scroll(vwindow *window, const vrect *rect, int dx, int dy, int flags) {
  if (window->native) hooks.native.scroll(window, rect, dx, dy, flags);
}
int expose(vwindow *window, vevent *event) {
  // Without a native record there is nothing to expose, and the answer is 1, the same as the null
  // native module gives.
  if (!window->native) return 1;
  return hooks.native.expose(window, event);
}

void notifyEvent(vwindow *window, vevent *event) {
  // The callback runs first and the tag is read afterwards, so a tag changed by the callback is
  // the one issued as a command.
  if (window->notify) window->notify(window, event);
  if (const vname *tag = window->object.tag) vobjectIssueCommand(&window->object, tag, event);
}

void drawBegin(vwindow *window, int targetFlags) {
  // Only an open window that is not iconified has a surface to draw on. The others draw to the
  // null device, so callers need no test of their own.
  if (vwindowIsOpen(window) && !vwindowIsIconified(window)) {
    int flags = targetFlags;
    if (window->native && hooks.native.usesWindowDC(window)) flags |= 4;
    hooks.drawTarget(window, flags);
  } else {
    vdrawUseNullDevice();
  }
  // Set for the null device as well, and only after the target is chosen, so that these settings
  // go to the device now in use.
  vdrawCurrentOps->setColor(vwindowDetermineColor(window, vcolorSchemeFOREGROUND));
  vdrawSetBackground(vwindowDetermineColor(window, vcolorSchemeBACKGROUND));
  vdrawCurrentOps->setFont(vwindowDetermineFont(window));
  vdrawCurrentOps->setLineWidth(vwindowDetermineLineWidth(window));
}

// ---- setters -------------------------------------------------------------------------------------

void setNotify(vwindow *window, vwindowNotifyFunc notify) { window->notify = notify; }

void setData(vwindow *window, const void *data) {
  const void *old = std::exchange(window->data, data);
  announce(window, names().data, old, data);
}

void setTitle(vwindow *window, vscribe *text) {
  // The shared routine replaces the text; the two lambdas let it record ownership in this window's
  // state bit and announce the change under the window's title name.
  vappinternal::replaceTitle(
      &window->title, (window->state & vwindowSTATE_OWNS_TITLE) != 0, text,
      [&](bool owned) { setBit(window, vwindowSTATE_OWNS_TITLE, owned); },
      [&](const char *old, const char *now) { announce(window, names().title, old, now); });
}

void setCursor(vwindow *window, vcursor *cursor) {
  setObject(window, &vwindowExtension::cursor, vwindowSTATE_OWNS_CURSOR, cursor, names().cursor);
}

void setIcon(vwindow *window, vimage *icon) {
  setObject(window, &vwindowExtension::icon, vwindowSTATE_OWNS_ICON, icon, names().icon);
}

// The window stores the pointer only: it neither retains the font nor destroys the old one.
// Setting the same font announces nothing.
void setFont(vwindow *window, vfont *font) {
  vwindowExtension *extension = extensionOf(window);
  vfont *old = extension->font;
  if (old == font) return;
  extension->font = font;
  announce(window, names().font, old, font);
}

void setForeground(vwindow *window, vcolorShared *colour) {
  setColour(window, &vwindowExtension::foreground, colour, names().foreground);
}

void setBackground(vwindow *window, vcolorShared *colour) {
  setColour(window, &vwindowExtension::background, colour, names().background);
}

void detachSpace(vwindow *window) {
  vwindowExtension *extension = window->extension;
  // The field is emptied before the space is destroyed or released, so the window no longer points
  // at it while that happens. The ownership bit is read first and then cleared even when there is
  // no space.
  vcommandSpace *space = extension ? std::exchange(extension->space, nullptr) : nullptr;
  bool owned = (window->state & vwindowSTATE_OWNS_SPACE) != 0;
  setBit(window, vwindowSTATE_OWNS_SPACE, false);
  if (!space) return;
  if (owned)
    vinstanceDestroy(&space->object.instance);
  else
    vcommandSpaceRemoveObserver(space, &window->object);
}

void setSpace(vwindow *window, vcommandSpace *space) {
  // Setting the space already in place only gives up ownership; it is neither destroyed nor
  // observed a second time.
  if (space == vwindowGetSpace(window)) {
    setBit(window, vwindowSTATE_OWNS_SPACE, false);
    return;
  }
  detachSpace(window);
  if (!space) return;
  vwindowExtension *extension = extensionOf(window);
  vcommandSpaceAddObserver(space, &window->object);
  extension->space = space;
}

void setStyle(vwindow *window, int style) {
  // Only the low 16 bits of the style are kept.
  reopenAround(window, [&] { window->style = static_cast<uint16_t>(style & 0xFFFF); });
}

void setFlag(vwindow *window, int on) { setBit(window, vwindowSTATE_FLAG, on != 0); }
void setSaveUnder(vwindow *window, int on) { setBit(window, vwindowSTATE_SAVE_UNDER, on != 0); }

void setModal(vwindow *window, int on) {
  // open and close handle the grab, so the bit changes between them: making an open window not
  // modal ungrabs it in the close, and the open then takes no grab.
  reopenAround(window, [&] { setBit(window, vwindowSTATE_MODAL, on != 0); });
}

void setFocusable(vwindow *window, int on) {
  bool was = (window->state & vwindowSTATE_FOCUSABLE) != 0;
  // Compared as booleans, so any nonzero value counts as on. Focus is dropped only on a real
  // change to off, after the bit is cleared.
  if (was == (on != 0)) return;
  setBit(window, vwindowSTATE_FOCUSABLE, on != 0);
  if (!on && window->native) hooks.native.dropFocus(window);
}

void setMotion(vwindow *window, int on) { setBit(window, vwindowSTATE_MOTION, on != 0); }

void setRect(vwindow *window, const vrect *rect) {
  // Limits are applied before the comparison. A window at its minimum width of 100 that is asked
  // for 60 is wanted at 100 again, and without any other change nothing is announced or moved.
  vrect wanted = *rect;
  wanted.width = clampSize(rect->width, window->minSize.width, window->maxSize.width);
  wanted.height = clampSize(rect->height, window->minSize.height, window->maxSize.height);
  // A copy, because window->rect is overwritten before observers receive both rectangles. Its
  // address is good only during the announcement.
  const vrect old = window->rect;
  int flags = 0;
  if (wanted.x != old.x || wanted.y != old.y) flags |= vwindowMOVED;
  if (wanted.width != old.width || wanted.height != old.height) flags |= vwindowRESIZED;
  // MDI may add flags even when the rectangle is equal, so a native move can still follow.
  if (window->native) flags |= _vwindowMDIClientMoved(window);
  if (!flags) return;
  window->rect = wanted;
  announce(window, names().rect, &old, &window->rect);
  if (window->native) hooks.native.move(window, flags);
}

void setMinSize(vwindow *window, int width, int height) {
  // A minimum above the maximum is cut to it: 500 asked with a maximum of 400 gives 400. This and
  // the mirrored rule in setMaxSize keep the two limits from crossing.
  vwindowSize minimum{std::min(nonNegative(width), window->maxSize.width),
                      std::min(nonNegative(height), window->maxSize.height)};
  if (minimum.width == window->minSize.width && minimum.height == window->minSize.height) return;
  // The window grows first, while the old minimum still stands; the new one is at most the
  // maximum, so the size is allowed. An axis that is already large enough keeps its size.
  if (window->rect.width < minimum.width || window->rect.height < minimum.height)
    vwindowSetSize(window, std::max(window->rect.width, minimum.width), std::max(window->rect.height, minimum.height));
  window->minSize = minimum;
  vobjectSendNotify(&window->object, names().minSize);
}

void setMaxSize(vwindow *window, int width, int height) {
  vwindowSize maximum{std::max(nonNegative(width), window->minSize.width),
                      std::max(nonNegative(height), window->minSize.height)};
  if (maximum.width == window->maxSize.width && maximum.height == window->maxSize.height) return;
  // Shrinks before the new maximum is stored. The size asked for is never below the minimum,
  // because the maximum was raised to it above.
  if (window->rect.width > maximum.width || window->rect.height > maximum.height)
    vwindowSetSize(window, std::min(window->rect.width, maximum.width), std::min(window->rect.height, maximum.height));
  window->maxSize = maximum;
  vobjectSendNotify(&window->object, names().maxSize);
}

void setLeader(vwindow *window, vwindow *leader) {
  if (leader == window->leader) return;
  // Checked before anything changes, so a refused leader leaves the window with the one it had.
  if (leader) checkLeader(window, leader, "vwindowSetLeader");
  if (window->leader) removeChild(window->leader, window);
  // The window has no leader until addChild has succeeded, so its pointer never names a leader
  // whose list lacks it.
  window->leader = nullptr;
  if (leader) {
    addChild(leader, window);
    window->leader = leader;
  }
}

namespace {

// Clears only those of the application's window entries that name this window; entries held by
// other windows stay.
void forgetWindow(vapplication *application, vwindow *window) {
  static constexpr int kOrder[] = {vapplicationWINDOW_KEY, vapplicationWINDOW_BUTTON, vapplicationWINDOW_RESERVED};
  for (int which : kOrder)
    if (application->windows[which] == window) vapplicationSetWindow(application, which, nullptr);
}

// The application is being destroyed: the window lets go of it.
void applicationLeaving(vapplication *, void *data) { static_cast<vwindow *>(data)->application = nullptr; }

}  // namespace

void leaveApplication(vwindow *window) {
  // The pointer is emptied first, so the calls below already see a window without an application.
  // The watch must be removed, or the application's end would call applicationLeaving with a
  // window that may be gone.
  vapplication *application = std::exchange(window->application, nullptr);
  if (!application) return;
  vapplicationRemoveLeaveWatch(application, window);
  forgetWindow(application, window);
}

void setApplication(vwindow *window, vapplication *application) {
  if (application == window->application) return;
  // The new application is watched before the old one is left, so a failure here leaves the window
  // where it was.
  if (application) vapplicationAddLeaveWatch(application, applicationLeaving, window);
  leaveApplication(window);
  window->application = application;
}

}  // namespace vwindowinternal

using namespace vwindowinternal;

// ---- public --------------------------------------------------------------------------------

void vwindowInvalAll(vwindow *window, int flags) {
  // The rectangle is relative to the window, hence the origin 0, 0 and not the window's position.
  vrect all{0, 0, window->rect.width, window->rect.height};
  vwindowInval(window, &all, flags);
}

// Both coordinates must fit 16 bits, -32768 to 32767; unlike sizes they are narrowed and not
// limited.
void vwindowSetPosition(vwindow *window, int x, int y) {
  vrect rect = window->rect;
  rect.x = static_cast<int16_t>(x);
  rect.y = static_cast<int16_t>(y);
  vwindowSetRect(window, &rect);
}

void vwindowSetSize(vwindow *window, int width, int height) {
  vrect rect = window->rect;
  // Limited here because the fields are 16 bits wide; setRect then applies the window's own
  // minimum and maximum.
  rect.width = nonNegative(width);
  rect.height = nonNegative(height);
  vwindowSetRect(window, &rect);
}

// Goes through the style setter, so an open window is closed and reopened even when the bits were
// already set.
void vwindowAddStyle(vwindow *window, int bits) { vwindowSetStyle(window, window->style | bits); }

void vwindowSetSpaceOwned(vwindow *window, vcommandSpace *space) {
  // The bit must be set after this call, since setSpace clears it whether the space is new or the
  // same. A null space leaves it clear.
  vwindowSetSpace(window, space);
  if (space) window->state |= vwindowSTATE_OWNS_SPACE;
}

void vwindowInitChildIterator(vwindowChildIterator *iterator, vwindow *window) {
  *iterator = {};
  // The walk works on a copy, so children may come and go meanwhile; those added after this point
  // are not visited. The iterator must stay at its address until finished, because the module's
  // list links to it, and must not be initialised again while active.
  iterator->leader = window;
  vwindowExtension *extension = window->extension;
  int count = extension ? static_cast<int>(extension->childrenEnd - extension->children) : 0;
  if (count > 0) {
    // Allocated before the iterator is linked in, so a failed allocation leaves the list of walks
    // as it was.
    iterator->snapshot = static_cast<vwindow **>(vmemAlloc(static_cast<size_t>(count) * sizeof(vwindow *)));
    std::copy(extension->children, extension->childrenEnd, iterator->snapshot);
  }
  iterator->count = count;
  Module &m = module();
  iterator->nextWalk = m.walks;
  m.walks = iterator;
  iterator->active = 1;
}

int vwindowNextChild(vwindowChildIterator *iterator) {
  while (iterator->active && iterator->position < iterator->count) {
    vwindow *child = iterator->snapshot[iterator->position++];
    // Skips entries blanked by removeChild and children that no longer have this leader.
    if (child && child->leader == iterator->leader) {
      iterator->window = child;
      return 1;
    }
  }
  iterator->window = nullptr;
  // Running to the end finishes the walk, so only one left early needs a separate finish. Further
  // calls keep answering 0.
  vwindowFinishChildIterator(iterator);
  return 0;
}

void vwindowFinishChildIterator(vwindowChildIterator *iterator) {
  // Makes a second finish harmless, which ChildWalk's destructor relies on.
  if (!iterator->active) return;
  iterator->active = 0;
  // Searches the whole list, since walks nest and need not finish in the order they began.
  for (vwindowChildIterator **at = &module().walks; *at; at = &(*at)->nextWalk) {
    if (*at == iterator) {
      *at = iterator->nextWalk;
      break;
    }
  }
  vmemFree(std::exchange(iterator->snapshot, nullptr));
  iterator->count = 0;
}

int vwindowGetChildCount(const vwindow *window) {
  const vwindowExtension *extension = window->extension;
  return extension ? static_cast<int>(extension->childrenEnd - extension->children) : 0;
}

// ---- the window system ------------------------------------------------------------------------

void vwindowStartup(void) {
  // Called for its effect, with the answer dropped: the window class comes before the native
  // layer, whose startup opens the root window.
  vwindowGetClass();
  if (!hooks.native.isStarted()) hooks.native.startup();
}

int vwindowIsStarted(void) { return hooks.native.isStarted(); }

void vwindowGetScreenBounds(vrect *out) { hooks.native.getScreenBounds(out); }

// Gives the window a native record without opening it; a later open then keeps that record. A
// second call does nothing.
void vwindowRealize(vwindow *window) {
  if (!window->native) hooks.native.realize(window);
}
