// The default event handler slots of vwindow and the coordinate
// translation between windows.
#include <cstdint>

#include "runtime/vevent.h"
#include "window/app/vwindow.h"
#include "window/app/vwindow_int.h"
#include "window/app/vwindowhooks.h"

int _vwindowHandleConfigure(vwindow *, vevent *) { return 1; }
int _vwindowHandleState(vwindow *, vevent *) { return 1; }
int _vwindowHandleEnter(vwindow *, vevent *) { return 1; }
int _vwindowHandleLeave(vwindow *, vevent *) { return 1; }
int _vwindowHandleButtonDown(vwindow *, vevent *) { return 0; }
int _vwindowHandleButtonUp(vwindow *, vevent *) { return 0; }
int _vwindowHandleDrag(vwindow *, vevent *) { return 0; }
int _vwindowHandleDragQueued(vwindow *, vevent *) { return 0; }
int _vwindowHandleMotion(vwindow *, vevent *) { return 0; }
int _vwindowHandleFocusIn(vwindow *, vevent *) { return 1; }
int _vwindowHandleFocusOut(vwindow *, vevent *) { return 1; }
int _vwindowHandleKeyDown(vwindow *, vevent *) { return 0; }
int _vwindowHandleKeyUp(vwindow *, vevent *) { return 0; }

void vwindowTranslatePoint(vwindow *from, vwindow *to, int x, int y, int *outX, int *outY) {
  int tx = x + from->rect.x - to->rect.x;
  int ty = y + from->rect.y - to->rect.y;
  _vwindowMDIAdjustPoint(from, to, &tx, &ty);
  *outX = tx;
  *outY = ty;
}

void vwindowTranslateRect(vwindow *from, vwindow *to, const vrect *rect, vrect *out) {
  int x, y;
  vwindowTranslatePoint(from, to, rect->x, rect->y, &x, &y);
  vrect moved = *rect;
  moved.x = static_cast<int16_t>(x);
  moved.y = static_cast<int16_t>(y);
  *out = moved;
}

void vwindowTranslateEvent(vwindow *from, vwindow *to, vevent *event) {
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
      event->u.key.x = static_cast<int16_t>(x);
      event->u.key.y = static_cast<int16_t>(y);
      break;
    default:
      break;
  }
}
