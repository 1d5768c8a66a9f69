// Drag feedback: the drag image moved across the screen through the root
// window, with the background under it saved and put back.
#include "window/native/vdrag.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "runtime/vex.h"
#include "window/app/vwindowhooks.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/native/vwindowmsw.h"

namespace {

vclass *dragClass = nullptr;

// The running drag, or null.
vdrag *current = nullptr;

// The event types whose handlers a drag replaces, in the order of the
// saved handlers.
constexpr int kTypes[vdragSAVED_COUNT] = {veventDRAG, veventBUTTON_UP, veventDRAG_STEP};

[[noreturn]] void raise(const vexClass *cls, const char *message, const char *procedure) {
  _vexGenerate(cls, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

vdrag *checked(vdrag *drag, const char *procedure) {
  if (!drag) raise(&vexArgNullClass, "null drag", procedure);
  return drag;
}

void destroyImage(vimage *image) { vinstanceDestroy(&image->pixmap.object.instance); }

int16_t clamp16(long value) { return static_cast<int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX)); }

vrect rectOf(long x, long y, long width, long height) {
  return vrect{clamp16(x), clamp16(y), clamp16(width), clamp16(height)};
}

// The image's place for the pointer at (x, y) of the root window.
vrect placeFor(const vdrag *drag, long x, long y) {
  return rectOf(x - drag->hotX, y - drag->hotY, drag->width, drag->height);
}

bool overlap(const vrect &n, const vrect &o) {
  return n.x + n.width > o.x && o.x + o.width > n.x && n.y + n.height > o.y && o.y + o.height > n.y;
}

vrect unionOf(const vrect &n, const vrect &o) {
  int x = std::min(n.x, o.x), y = std::min(n.y, o.y);
  int right = std::max(n.x + n.width, o.x + o.width), top = std::max(n.y + n.height, o.y + o.height);
  return rectOf(x, y, right - x, top - y);
}

void clipTo(const vrect &rect) { vdrawCurrentPathOps->rectClip(&rect, 1); }

void imageAt(vimage *image, int x, int y) {
  vdrawCurrentPathOps->moveTo(x, y);
  vdrawImageAtPoint(image);
}

// Tiles the image over an area of that size at (x, y), as the screen
// image and the double buffer are laid down.
void tileAt(vimage *image, int x, int y, const vrect &area) {
  vdrawCurrentPathOps->moveTo(x, y);
  vdrawTileImage(image, &area, vdrawImageAtPoint);
}

// Drawing on the root window goes over every window; nothing beyond the
// screen's edges is ever written, so what is put back there later is
// exactly what was read.
void drawOnScreen() {
  vwindow *root = vwindowGetRoot();
  vwindowDrawBegin(root, 0);
  clipTo(vrect{0, 0, root->rect.width, root->rect.height});
}

// The handlers of the drag's application back in its table; the drag no
// longer hears of the application's destruction.
void restoreHandlers(vdrag *drag) {
  vapplication *application = std::exchange(drag->application, nullptr);
  if (!application) return;
  veventFunc *handlers = application->handlers.handlers;
  for (int i = 0; i < vdragSAVED_COUNT; ++i) handlers[kTypes[i]] = std::exchange(drag->saved[i], nullptr);
  vapplicationRemoveLeaveWatch(application, drag);
}

// The drag's application or its source window is being destroyed: the
// running drag ends as if cancelled, before either goes.
void applicationLeaving(vapplication *, void *data) { _vdragFinish(static_cast<vdrag *>(data)); }
void windowDestroying(vwindow *window) {
  if (current && current->source == window) _vdragFinish(current);
}

// What a drag holds beyond the handlers, given back; none of it raises.
void releaseImages(vdrag *drag) {
  for (vimage **image : {&drag->background, &drag->buffer, &drag->screen})
    if (vimage *held = std::exchange(*image, nullptr)) destroyImage(held);
}

// Undoes whatever a failed start or finish did not get to: the handlers,
// the server grab when one is held, the images; no drag runs any more.
// Only called while a raise is on its way.
void abandon(vdrag *drag, bool grabbed) {
  vexDiscarding([&] {
    restoreHandlers(drag);
    releaseImages(drag);
    if (current == drag) current = nullptr;
    drag->source = nullptr;
    if (grabbed && _vwindowMSWServerGrabCount() > 0) vwindowUngrabServer();
  });
}

// A move whose new place overlaps the old one: everything composed in the
// double buffer, the screen written once.
void compose(vdrag *drag, const vrect &n, const vrect &o) {
  vrect u = unionOf(n, o);
  vdrawUseImageDevice(drag->buffer, 0);
  tileAt(drag->screen, 0, 0, u);
  imageAt(drag->background, o.x - u.x, o.y - u.y);
  vdrawUseImageDevice(drag->background, 0);
  imageAt(drag->buffer, u.x - n.x, u.y - n.y);
  vdrawUseImageDevice(drag->buffer, 0);
  vrect inBuffer = rectOf(n.x - u.x, n.y - u.y, drag->width, drag->height);
  clipTo(inBuffer);
  if (drag->draw) drag->draw(drag, &inBuffer);
  drawOnScreen();
  tileAt(drag->buffer, u.x, u.y, vrect{0, 0, u.width, u.height});
}

// A jump: the old place restored on the screen, the new background saved
// and the image drawn there directly.
void jump(vdrag *drag, const vrect &n, const vrect &o) {
  drawOnScreen();
  imageAt(drag->background, o.x, o.y);
  vdrawUseImageDevice(drag->background, 0);
  imageAt(drag->screen, -n.x, -n.y);
  drawOnScreen();
  clipTo(n);
  if (drag->draw) drag->draw(drag, &n);
}

void init(vinstance *instance) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(instance);
  vdrag *drag = reinterpret_cast<vdrag *>(instance);
  std::memset(reinterpret_cast<char *>(drag) + sizeof(vinstance), 0, sizeof(vdrag) - sizeof(vinstance));
}

void destroy(vinstance *instance) {
  vdrag *drag = reinterpret_cast<vdrag *>(instance);
  try {
    _vdragFinish(drag);
  } catch (...) {
    vexDiscarding([&] { vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(instance); });
    throw;
  }
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(instance);
}

}  // namespace

vclass *vdragGetDefaultClass(void) {
  return vclassBuildOnce(&dragClass, vinstanceGetClass, vinstanceRECORD_SIZE, sizeof(vdrag), "vdrag",
                         vclassSlot(vinstanceSLOT_INIT, init), vclassSlot(vinstanceSLOT_DESTROY, destroy));
}

void vdragSetDrawFunc(vdrag *drag, vdragDrawFunc draw) { checked(drag, "vdragSetDrawFunc")->draw = draw; }

void vdragStart(vdrag *drag, vevent *event) {
  checked(drag, "vdragStart");
  if (current)
    raise(&vexModuleStateClass, "only one drag can take place at a time", "vdragStart");
  if (!event) raise(&vexArgNullClass, "null event", "vdragStart");
  vwindow *source = event->window;
  if (!source) raise(&vexArgNullClass, "the event has no window", "vdragStart");
  // The double buffer is twice the image each way, and the screen is tiled
  // into it from up to a screen's extent away: all of that must lie within
  // the drawing layer's 16-bit device coordinates, or part of the buffer
  // would never be written and the screen restored wrong.
  const vrect &screen = vwindowGetRoot()->rect;
  if (int64_t(2) * drag->width + screen.width > 32767 || int64_t(2) * drag->height + screen.height > 32767)
    raise(&vexArgRangeClass, "the image is too large for the double buffer", "vdragStart");
  const int x = event->u.pointer.x, y = event->u.pointer.y;
  current = drag;
  drag->source = source;

  vapplication *application = vapplicationGetCurrent();
  try {
    vapplicationAddLeaveWatch(application, applicationLeaving, drag);
  } catch (...) {
    current = nullptr;
    drag->source = nullptr;
    throw;
  }
  vwindowInstallDestroyWatch(windowDestroying);
  veventFunc *handlers = application->handlers.handlers;
  for (int i = 0; i < vdragSAVED_COUNT; ++i) drag->saved[i] = handlers[kTypes[i]];
  drag->application = application;
  handlers[veventDRAG] = _vdragMotion;
  handlers[veventBUTTON_UP] = _vdragEnd;
  handlers[veventDRAG_STEP] = _vdragIgnore;

  bool grabbed = false;
  try {
    vwindowGrabServer();
    grabbed = true;
    vwindow *root = vwindowGetRoot();
    drag->screen = vwindowCreateScreenImage(root);
    drag->background = vwindowCreateCompatibleImage(drag->width, drag->height);
    drag->buffer = vwindowCreateCompatibleImage(2 * drag->width, 2 * drag->height);
    int rootX, rootY;
    vwindowTranslatePoint(source, root, x, y, &rootX, &rootY);
    drag->place = placeFor(drag, rootX, rootY);
    // Nothing is drawn yet: the first move draws the image.
    vdrawSaveBracket bracket;
    vdrawUseImageDevice(drag->background, 0);
    imageAt(drag->screen, -drag->place.x, -drag->place.y);
    bracket.restore();
  } catch (...) {
    abandon(drag, grabbed);
    throw;
  }
}

int _vdragMotion(vevent *event) {
  vdrag *drag = current;
  if (!drag || !event->window) return 0;
  vwindow *root = vwindowGetRoot();
  vwindowTranslateEvent(event->window, root, event);
  const vrect n = placeFor(drag, event->u.pointer.x, event->u.pointer.y);
  const vrect o = drag->place;
  vdrawSaveBracket bracket;
  if (overlap(n, o))
    compose(drag, n, o);
  else
    jump(drag, n, o);
  drag->place = n;
  bracket.restore();
  vwindow *under = vwindowGetPointerWindow();
  vwindowTranslateEvent(root, under, event);
  if (drag->motion) drag->motion(drag, drag->source, under, event);
  return 1;
}

int _vdragIgnore(vevent *) { return 1; }

int _vdragEnd(vevent *event) {
  vdrag *drag = current;
  if (!drag) return 0;
  vguard<vevent, veventDestroy> copy(veventCopy(event));
  veventFunc buttonUp = drag->saved[vdragSAVED_BUTTON_UP];
  vwindow *source = drag->source;
  vdragDropFunc drop = drag->drop;
  _vdragFinish(drag);
  if (source) {
    vwindow *target = vwindowGetPointerWindow();
    if (event->window)
      vwindowTranslateEvent(event->window, target, event);
    else
      event->window = target;  // no position to convert
    const int x = event->u.pointer.x, y = event->u.pointer.y;
    if (x >= 0 && x < target->rect.width && y >= 0 && y < target->rect.height) {
      const bool block = target != vwindowGetRoot();
      if (block) vwindowBlock(target);
      try {
        if (drop) drop(drag, source, target, event);
      } catch (...) {
        if (block) vexDiscarding([&] { vwindowUnblock(target); });
        throw;
      }
      if (block) vwindowUnblock(target);
    }
  }
  if (buttonUp) buttonUp(copy.get());
  return 1;
}

void _vdragFinish(vdrag *drag) {
  checked(drag, "_vdragFinish");
  if (drag != current) return;
  restoreHandlers(drag);
  try {
    vdrawSaveBracket bracket;
    drawOnScreen();
    imageAt(drag->background, drag->place.x, drag->place.y);
    bracket.restore();
  } catch (...) {
    abandon(drag, true);
    throw;
  }
  releaseImages(drag);
  current = nullptr;
  drag->source = nullptr;
  vwindowUngrabServer();
}
