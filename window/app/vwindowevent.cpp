// The default event handler slots of vwindow (68, 69, 71-81; the expose
// slot 70 belongs to the damage code) and the coordinate translation between
// windows.
#include "window/app/vwindowevent.h"

#include <cstdint>

#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "window/app/vwindow.h"
#include "window/app/vwindow_int.h"
#include "window/app/vwindowhooks.h"

using namespace vwindowinternal;

namespace {

// The names the command query compares with, interned once.
struct QueryNames {
  const vname *dispatch, *enabled, *state, *disabled;
};
// The static is built on the first call, so the names are interned when first needed and not
// during program start.
const QueryNames &queryNames() {
  static const QueryNames n = {vnameInternLiteral("Dispatch"), vnameInternLiteral("Enabled"),
                               vnameInternLiteral("State"), vnameInternLiteral("Disabled")};
  return n;
}

// A translated position held in 16 bits: one beyond their range is pinned
// to its edge rather than wrapped to the other side.
int16_t fit16(int value) { return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value); }

void setState(vwindow *window, uint16_t bit, bool on) {
  window->state = static_cast<uint16_t>(on ? window->state | bit : window->state & ~bit);
}

// The children that iconify and deiconify with their leader when the
// native window reports it: those without a native window, or whose native
// window is independent of the leader's.
void childrenFollow(vwindow *window, void (*change)(vwindow *)) {
  // The walk runs over a snapshot and skips children no longer led by the window, so the change
  // may alter the list of children while it is in progress.
  forEachChild(window, false, [change](vwindow *child) {
    if (!child->native || hooks.native.isIndependent(child)) change(child);
  });
}

}  // namespace

// With a command key of 4, modifiers 5 become 9: the 4 goes out, 8 comes in and the 1 stays. With
// a two-bit command key of 6, modifiers 4 hold only part of it and come back unchanged.
uint32_t _vwindowNormalizeCommandKey(uint32_t modifiers) {
  uint32_t command = static_cast<uint32_t>(vprefGetCommandKey());
  // The zero test is needed because every modifier word holds all the bits of 0, so without it 8
  // would be added to each one.
  if (command == 0 || (modifiers & command) != command) return modifiers;
  return (modifiers & ~command) | 8u;
}

uint32_t _vwindowCommandKeyAsPressed(uint32_t keyWord) {
  const uint32_t command = static_cast<uint32_t>(vprefGetCommandKey());
  // A command key of 0 has no bits to put back, so replacing would just lose the 8.
  if (!(keyWord & 8u) || command == 8u || command == 0) return keyWord;
  // Undoes the example above: with a command key of 4, a word whose modifier bits are 9 gets 5.
  // The mask keeps the command key out of the upper 16 bits of the word.
  return (keyWord & ~8u) | (command & 0xFFFFu);
}

int _vwindowIssueIfEnabled(vobject *object, const vname *selector, vevent *event, int *result) {
  const QueryNames &n = queryNames();
  // Names are compared by pointer, which works because both sides are interned. An object that
  // gives no answer for "Dispatch" is refused, while one that gives none for "State" passes the
  // next test.
  if (vobjectQueryCommandAttribute(object, n.dispatch, selector) != n.enabled) return 0;
  if (vobjectQueryCommandAttribute(object, n.state, selector) == n.disabled) return 0;
  *result = vobjectIssueCommand(object, selector, event);
  return 1;
}

// ---- default handler slots ---------------------------------------------------------------------

int _vwindowHandleConfigure(vwindow *window, vevent *event) {
  // Brings the window's rectangle in line with what the event reports. With neither flag set, the
  // rectangle stays as it is and only the notification goes out.
  const veventGeometryFields &g = event->u.geometry;
  if (g.flags & (vwindowMOVED | vwindowRESIZED)) {
    // Copied before either change, because the announcement below needs the old value beside the
    // new one.
    vrect old = window->rect;
    if (g.flags & vwindowMOVED) {
      window->rect.x = g.x;
      window->rect.y = g.y;
    }
    if (g.flags & vwindowRESIZED) {
      window->rect.width = g.width;
      window->rect.height = g.height;
      // The hook runs when position and size are both up to date but before the change is
      // announced.
      if (vwindowFunc resized = vwindowGetResizeHook()) resized(window);
    }
    // A move and a resize in one event make a single announcement.
    announce(window, names().rect, &old, &window->rect);
  }
  vwindowNotifyEvent(window, event);
  return 1;
}

// Records in the window's state bits what the event reports, then notifies. Only a close request
// issues a command.
int _vwindowHandleState(vwindow *window, vevent *event) {
  switch (event->u.windowState) {
    case vwindowSTATE_EVENT_CLOSE_REQUEST:
      if (vwindowFunc request = vwindowGetCloseRequestHook()) request(window);
      vobjectIssueCommand(&window->object, vwindowGetCloseSelector(), event);
      break;
    case vwindowSTATE_EVENT_MAXIMIZED:
    case vwindowSTATE_EVENT_UNMAXIMIZED:
      // Both events share this line: the comparison is true for the first and false for the
      // second, which sets or clears the bit.
      setState(window, vwindowSTATE_MAXIMIZED, event->u.windowState == vwindowSTATE_EVENT_MAXIMIZED);
      break;
    case vwindowSTATE_EVENT_ICONIFIED:
      // The leader's own bit is changed before the children follow, so code run for a child
      // already sees the leader's new state.
      setState(window, vwindowSTATE_ICONIFIED, true);
      childrenFollow(window, vwindowIconify);
      break;
    case vwindowSTATE_EVENT_DEICONIFIED:
      setState(window, vwindowSTATE_ICONIFIED, false);
      childrenFollow(window, vwindowDeiconify);
      break;
    case vwindowSTATE_EVENT_FLAG2_SET:
    case vwindowSTATE_EVENT_FLAG2_CLEARED:
      setState(window, vwindowSTATE_FLAG2, event->u.windowState == vwindowSTATE_EVENT_FLAG2_SET);
      break;
    default:  // 0 (shown) and anything unknown change nothing
      break;
  }
  vwindowNotifyEvent(window, event);
  return 1;
}

// Without an override, enter, leave and focus events are answered 1 with nothing done, while
// buttons, drags, motion and key releases are answered 0.
int _vwindowHandleEnter(vwindow *, vevent *) { return 1; }
int _vwindowHandleLeave(vwindow *, vevent *) { return 1; }
int _vwindowHandleButtonDown(vwindow *, vevent *) { return 0; }
int _vwindowHandleButtonUp(vwindow *, vevent *) { return 0; }
int _vwindowHandleDrag(vwindow *, vevent *) { return 0; }
int _vwindowHandleDragQueued(vwindow *, vevent *) { return 0; }
int _vwindowHandleMotion(vwindow *, vevent *) { return 0; }
int _vwindowHandleFocusIn(vwindow *, vevent *) { return 1; }
int _vwindowHandleFocusOut(vwindow *, vevent *) { return 1; }

// A command found for the key replaces the binding the event came with; when none is found, that
// earlier binding is used.
int _vwindowHandleKeyDown(vwindow *window, vevent *event) {
  if (const vname *selector = vwindowLookupKeyCommand(window, static_cast<uint32_t>(event->u.key.keyWord)))
    event->binding = selector;
  if (!event->binding) return 0;
  int result = 0;
  // A command that was not issued and one that returned 0 both give 0.
  return _vwindowIssueIfEnabled(&window->object, event->binding, event, &result) ? result : 0;
}

int _vwindowHandleKeyUp(vwindow *, vevent *) { return 0; }

// ---- coordinates -----------------------------------------------------------------------------------

void vwindowTranslatePoint(vwindow *from, vwindow *to, int x, int y, int *outX, int *outY) {
  // Goes through the space both rectangles are placed in: x 5 in a window at 100 is 105 there, and
  // 65 in a window at 40. The MDI hook may then correct the result.
  int tx = x + from->rect.x - to->rect.x;
  int ty = y + from->rect.y - to->rect.y;
  _vwindowMDIAdjustPoint(from, to, &tx, &ty);
  *outX = tx;
  *outY = ty;
}

void vwindowTranslateRect(vwindow *from, vwindow *to, const vrect *rect, vrect *out) {
  int x, y;
  vwindowTranslatePoint(from, to, rect->x, rect->y, &x, &y);
  // Working on a copy keeps width and height as they were and lets out point to the same rectangle
  // as rect.
  vrect moved = *rect;
  moved.x = fit16(x);
  moved.y = fit16(y);
  *out = moved;
}

void vwindowTranslateEvent(vwindow *from, vwindow *to, vevent *event) {
  // Every event type gets the new window, including those whose coordinates are left alone below.
  event->window = to;
  int x, y;
  switch (event->type) {
    case veventBUTTON_DOWN:
    case veventBUTTON_UP:
    case veventDRAG_STEP:
    case veventDRAG:
    case veventMOTION:
      vwindowTranslatePoint(from, to, event->u.pointer.x, event->u.pointer.y, &x, &y);
      event->u.pointer.x = x;
      event->u.pointer.y = y;
      break;
    case veventKEY_DOWN:
    case veventKEY_UP:
      vwindowTranslatePoint(from, to, event->u.key.x, event->u.key.y, &x, &y);
      // Key positions are pinned to 16 bits, so 40000 becomes 32767; the pointer positions above
      // are stored without pinning.
      event->u.key.x = fit16(x);
      event->u.key.y = fit16(y);
      break;
    default:
      break;
  }
}
