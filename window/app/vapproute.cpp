// The application's handler table: which window each pointer, key, window
// and expose event reaches, and with what binding (window/app/vwindowevent.h).
#include <cstdint>

#include "resource/objects/vcommand.h"
#include "resource/objects/vobject.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/app/vwindowevent.h"

namespace {

// The modifier half of a key word keeps these bits: the buttons are cleared.
constexpr uint32_t kKeyModifierMask = 0xFE0F;

bool isOpen(const vwindow *window) { return window && vwindowIsOpen(window); }

// The event goes to `target` from now on, its coordinates converted to it.
void retarget(vevent *event, vwindow *target) {
  if (target == event->window) return;
  if (event->window)
    vwindowTranslateEvent(event->window, target, event);
  else
    event->window = target;  // nothing to convert from
}

// Makes the window's application current; answers the application the
// event is routed for.
vapplication *makeCurrent(vwindow *window) {
  if (vapplication *application = window->application) {
    vapplicationSetCurrent(application);
    return application;
  }
  return vapplicationGetCurrent();
}

// The pointer event's modifier word normalised; its mouse binding, when the
// application's dictionary holds one, becomes the event's binding.
void bindPointer(vapplication *application, vevent *event, uint32_t extra) {
  uint32_t modifiers = _vwindowNormalizeCommandKey(event->u.pointer.state | extra) & 0xFFFF;
  event->u.pointer.state = static_cast<uint16_t>(modifiers);
  if (!application->mouseBindings) return;
  const void *key = reinterpret_cast<const void *>(static_cast<uintptr_t>(modifiers) + 1);
  if (const void *binding = vdictGet(application->mouseBindings, key))
    event->binding = static_cast<const vname *>(binding);
}

// The key event's modifier half normalised (buttons cleared, then the
// command-key rule); the selector bound to the key word, in the
// application's key dictionary or else its class's key map, becomes the
// event's binding and is answered (null when none).
const vname *bindKey(vapplication *application, vevent *event) {
  uint32_t word = static_cast<uint32_t>(event->u.key.keyWord);
  uint32_t modifiers = _vwindowNormalizeCommandKey(word & kKeyModifierMask) & 0xFFFF;
  word = (word & 0xFFFF0000u) | modifiers;
  event->u.key.keyWord = static_cast<int32_t>(word);
  const vname *selector = _vwindowLookupKeyAsEither(word, [application](uint32_t key) -> const vname * {
    const vname *found = nullptr;
    if (application->keys) found = vcommandLookupKey(application->keys, static_cast<int>(key));
    if (!found)
      if (vdict *classKeys = vobjectGetClassKeyMap(vapplicationClassOf(application)))
        found = vcommandLookupKey(classKeys, static_cast<int>(key));
    return found;
  });
  if (selector) event->binding = selector;
  return selector;
}

// The first step of the pointer and key handlers: the grabbing window when
// there is one (raised first when asked), else the event's own window when
// it is open; null when the event is dropped. `grabbed` tells which.
vwindow *firstTarget(vevent *event, bool raiseGrab, bool *grabbed) {
  if (vwindow *grab = vwindowGetGrabWindow()) {
    *grabbed = true;
    if (raiseGrab) vwindowRaise(grab);
    retarget(event, grab);
    return grab;
  }
  *grabbed = false;
  return isOpen(event->window) ? event->window : nullptr;
}

// Without a grab, a drag, button release or key release goes to the window
// the application recorded for its press; null (dropped) when that window
// is no longer open.
vwindow *followPress(vapplication *application, int which, vevent *event, vwindow *target) {
  vwindow *pressed = application->windows[which];
  if (!pressed) return target;
  if (!isOpen(pressed)) return nullptr;
  retarget(event, pressed);
  return pressed;
}

// The target of a drag, button release or key release (`follows`: of one
// that follows its press; motion does not): the grab, else the recorded
// window of the press, else the event's own window; null when dropped. The
// target's application is made current and answered in *application.
vwindow *releaseTarget(vevent *event, int which, bool follows, vapplication **application) {
  bool grabbed;
  vwindow *target = firstTarget(event, false, &grabbed);
  if (!target) return nullptr;
  *application = makeCurrent(target);
  if (grabbed || !follows) return target;
  target = followPress(*application, which, event, target);
  if (target) *application = makeCurrent(target);
  return target;
}

// The window slot each event type ends in.
typedef vwindowHandlerFunc (*SlotOf)(const vclass *cls);
template <auto Slot>
vwindowHandlerFunc slotOf(const vclass *cls) {
  return vclassGetSlot(cls, Slot);
}
constexpr SlotOf kSlots[veventTYPE_COUNT] = {
    nullptr,                                     // plain events are not routed
    slotOf<vwindowSLOT_HANDLE_BUTTON_DOWN>,      // 1
    slotOf<vwindowSLOT_HANDLE_BUTTON_UP>,        // 2
    slotOf<vwindowSLOT_HANDLE_DRAG_QUEUED>,      // 3 drag with more drags queued
    slotOf<vwindowSLOT_HANDLE_DRAG>,             // 4
    slotOf<vwindowSLOT_HANDLE_CONFIGURE>,        // 5 geometry
    slotOf<vwindowSLOT_HANDLE_FOCUS_IN>,         // 6
    slotOf<vwindowSLOT_HANDLE_FOCUS_OUT>,        // 7
    slotOf<vwindowSLOT_HANDLE_KEY_DOWN>,         // 8
    slotOf<vwindowSLOT_HANDLE_KEY_UP>,           // 9
    slotOf<vwindowSLOT_HANDLE_ENTER>,            // 10
    slotOf<vwindowSLOT_HANDLE_LEAVE>,            // 11
    slotOf<vwindowSLOT_HANDLE_STATE>,            // 12
    slotOf<vwindowSLOT_HANDLE_EXPOSE>,           // 13
    slotOf<vwindowSLOT_HANDLE_MOTION>,           // 14 motion without a button
};

// Calls the window's slot for the event's type.
int callSlot(vwindow *window, vevent *event) {
  return kSlots[event->type](vwindowClassOf(window))(window, event);
}

}  // namespace

int _vapplicationHandleWindowEvent(vevent *event) {
  vwindow *window = event->window;
  if (!isOpen(window)) return 0;
  makeCurrent(window);
  return callSlot(window, event);
}

// Expose events follow the window events' rule: their own window, grab or
// not.
int _vapplicationHandleExpose(vevent *event) { return _vapplicationHandleWindowEvent(event); }

int _vapplicationHandleButtonDown(vevent *event) {
  bool grabbed;
  vwindow *target = firstTarget(event, true, &grabbed);
  if (!target) return 0;
  vapplication *application = makeCurrent(target);
  vapplicationSetWindow(application, vapplicationWINDOW_BUTTON, target);
  bindPointer(application, event, 0);
  return callSlot(target, event);
}

int _vapplicationHandlePointer(vevent *event) {
  // Motion without a button stays with the window under the pointer.
  vapplication *application;
  vwindow *target = releaseTarget(event, vapplicationWINDOW_BUTTON, event->type != veventMOTION, &application);
  if (!target) return 0;
  uint32_t released = 0;
  if (event->type == veventBUTTON_UP && event->u.pointer.buttonIndex <= 4)
    released = 0x10u << event->u.pointer.buttonIndex;
  bindPointer(application, event, released);
  return callSlot(target, event);
}

int _vapplicationHandleKeyDown(vevent *event) {
  bool grabbed;
  vwindow *target = firstTarget(event, true, &grabbed);
  if (!target) return 0;
  vapplication *application = makeCurrent(target);
  const vname *selector = bindKey(application, event);
  vapplicationSetWindow(application, vapplicationWINDOW_KEY, target);
  if (int handled = callSlot(target, event)) return handled;
  int result = 0;
  if (selector && _vwindowIssueIfEnabled(&application->object, selector, event, &result)) return result;
  return 0;
}

int _vapplicationHandleKeyUp(vevent *event) {
  vapplication *application;
  vwindow *target = releaseTarget(event, vapplicationWINDOW_KEY, true, &application);
  if (!target) return 0;
  bindKey(application, event);
  return callSlot(target, event);
}

void _vapplicationInstallHandlers(veventHandlerTable *table) {
  veventFunc *h = table->handlers;
  h[veventBUTTON_DOWN] = _vapplicationHandleButtonDown;
  h[veventBUTTON_UP] = h[veventDRAG_STEP] = h[veventDRAG] = h[veventMOTION] = _vapplicationHandlePointer;
  h[veventGEOMETRY] = h[veventFOCUS_IN] = h[veventFOCUS_OUT] = _vapplicationHandleWindowEvent;
  h[veventENTER] = h[veventLEAVE] = h[veventWINDOW_STATE] = _vapplicationHandleWindowEvent;
  h[veventUPDATE] = _vapplicationHandleExpose;
  h[veventKEY_DOWN] = _vapplicationHandleKeyDown;
  h[veventKEY_UP] = _vapplicationHandleKeyUp;
}
