// The control: its fields, the value setters and their notifications,
// attributes by number, the stored form, and the pointer-tracking engine
// with its auto-repeat on the timer queue.
#include "dialog/control/vcontrol.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

#include "dialog/item/vdialogitemsub.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace {

// Callers carry on below their checks as if this cannot return, and the compiler is told the same,
// so _vexGenerate has to leave by raising.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

// These are interned names, so the code below tells them apart by comparing pointers and not text.
struct Names {
  const vname *flags, *values, *vertical, *exclusive, *toggle, *value, *min, *max, *view, *increment, *page,
      *selection, *rect, *trueName, *falseName, *on, *off, *oldValue;
};

const Names &names() {
  static Names n;
  // The flags entry doubles as the mark that the table is filled. It is assigned last, so a fill
  // cut short by a raise is simply done again at the next call.
  if (!n.flags) {
    n.values = vnameInternLiteral("Values");
    n.vertical = vnameInternLiteral("Vertical");
    n.exclusive = vnameInternLiteral("Exclusive");
    n.toggle = vnameInternLiteral("Toggle");
    n.value = vnameInternLiteral("Value");
    n.min = vnameInternLiteral("Min");
    n.max = vnameInternLiteral("Max");
    n.view = vnameInternLiteral("View");
    n.increment = vnameInternLiteral("Increment");
    n.page = vnameInternLiteral("Page");
    n.selection = vnameInternLiteral("Selection");
    n.rect = vnameInternLiteral("Rect");
    n.trueName = vnameInternLiteral("True");
    n.falseName = vnameInternLiteral("False");
    n.on = vnameInternLiteral("On");
    n.off = vnameInternLiteral("Off");
    n.oldValue = vnameInternLiteral("OldValue");
    n.flags = vnameInternLiteral("vcontrolFlags");
  }
  return n;
}

// Static storage starts this zeroed: no class, no attribute dictionary, nothing pending and a
// deadline of 0, which holds back no drag with a positive event time.
struct Module {
  vclass *cls;
  vdict *attributes;
  // The one control in the process whose auto-repeat is pending, and the
  // time before which drags of a fresh press are ignored.
  vcontrol *repeating;
  // In nanoseconds on the scale of event times. It is shared by all controls and set only when a
  // press arms a repeat.
  int64_t deadline;
} state;

// Stepping: the first repeat 0.2 s after the press, motion ignored for the
// first 0.15 s.
inline constexpr int64_t kMillisecond = 1000000;
inline constexpr int64_t kFirstRepeatDelay = 200 * kMillisecond;
inline constexpr int64_t kMotionDelay = 150 * kMillisecond;
inline constexpr int kRepeatPriority = 63;

// View, Increment and Page are kept in 16 bits.
inline constexpr int32_t kLargestStep = 32767;

vcontrol *asControl(void *object) { return static_cast<vcontrol *>(object); }
vclass *itemClass() { return vdialogItemGetClass(); }
// Calls the dialog item class's own slot, not the slot of the object's class. Going through the
// object's class would lead straight back into the override that is calling.
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(itemClass(), slot)(args...);
}

// The cast comes before the multiplication because 3 seconds are already 3,000,000,000 ns, more
// than a signed 32-bit integer holds.
int64_t nanosecondsOf(const vtime &t) {
  return static_cast<int64_t>(t.seconds) * vtimeNANOSECONDS_PER_SECOND + t.nanoseconds;
}

bool isOpen(const vcontrol *c) { return (c->item.flags & vdialogItemOPEN) != 0; }

// The largest value the setters let the control take: max(Min, Max - View).
int64_t highest(const vcontrol *c) { return std::max<int64_t>(c->min, static_cast<int64_t>(c->max) - c->view); }

// Unlike highest, this compares the raw end with Min. With Min 0, Max 10 and View 10 the end is 0,
// so the range is empty; with View 9 it is 1 and the value can still move.
bool computeRangeEmpty(const vcontrol *c) { return static_cast<int64_t>(c->max) - c->view <= c->min; }

// The notification gets the addresses of this function's parameters, so those pointers are good
// only until the call returns.
void announceInteger(vcontrol *c, const vname *attribute, int32_t old, int32_t now) {
  vobjectSendValueNotify(&c->item.object, attribute, &old, &now);
}

// Clears the pointer only. A step that still fires afterwards finds null in repeatStep and does
// nothing.
void forgetRepeat(vcontrol *c) {
  if (state.repeating == c) state.repeating = nullptr;
}

// ---- value setters (113-118) ---------------------------------------------------------------------------

void setValue(vcontrol *c, int32_t v) {
  // The notification carries the stored value, not the requested one: with Min 0, Max 10 and View
  // 3, a request for 9 stores and announces 7. A request that clamps to the present value is
  // silent.
  int32_t old = c->value;
  if (vcontrolStoreValue(c, v)) announceInteger(c, names().value, old, c->value);
}

// A Min above Max is cut back to Max; Max is not pushed up. Value is lifted to the new Min where
// needed, and only Min is announced, so a listener that mirrors Value must read it again on this
// notification too.
void setMin(vcontrol *c, int32_t v) {
  v = std::min(v, c->max);
  if (v == c->min) return;
  int32_t old = c->min;
  c->min = v;
  if (c->value < v) c->value = v;
  announceInteger(c, names().min, old, v);
}

// Max cannot go below Min. With Min 0, View 3 and Value 7, lowering Max from 10 to 8 gives a top
// of 5 and Value follows to 5; lowering it to 2 gives a top of -1, and Value stops at Min.
void setMax(vcontrol *c, int32_t v) {
  v = std::max(v, c->min);
  if (v == c->max) return;
  int32_t old = c->max;
  c->max = v;
  int64_t top = static_cast<int64_t>(v) - c->view;
  if (c->value > top) c->value = static_cast<int32_t>(std::max<int64_t>(top, c->min));
  announceInteger(c, names().max, old, v);
}

// Both checks come before any store, so a refused View leaves the control as it was.
void setView(vcontrol *c, int32_t v) {
  if (v < 0) fail(&vexArgRangeClass, "a control's View must not be negative", "vcontrolSetView");
  if (v > kLargestStep) fail(&vexArgRangeClass, "a control's View must fit 16 bits", "vcontrolSetView");
  if (v == c->view) return;
  int32_t old = c->view;
  c->view = static_cast<int16_t>(v);
  // A larger View lowers the top of the range just as a smaller Max does, so Value is pulled down
  // in the same way, but not below Min.
  int64_t top = static_cast<int64_t>(c->max) - v;
  if (c->value > top) c->value = static_cast<int32_t>(std::max<int64_t>(top, c->min));
  announceInteger(c, names().view, old, v);
}

// The member pointer lets one body serve Increment and Page. Zero is accepted, and Value is left
// alone because the steps do not bound it.
void setStep(vcontrol *c, int16_t vcontrol::*field, int32_t v, const vname *attribute, const char *procedure) {
  if (v < 0) fail(&vexArgClass, "a control's step must not be negative", procedure);
  if (v > kLargestStep) fail(&vexArgClass, "a control's step must fit 16 bits", procedure);
  if (v == c->*field) return;
  int32_t old = c->*field;
  c->*field = static_cast<int16_t>(v);
  announceInteger(c, attribute, old, v);
}

void setIncrement(vcontrol *c, int32_t v) {
  setStep(c, &vcontrol::increment, v, names().increment, "vcontrolSetIncrement");
}
void setPage(vcontrol *c, int32_t v) { setStep(c, &vcontrol::page, v, names().page, "vcontrolSetPage"); }

// Both sides are reduced to a truth value first, so any non-zero argument means on and repeating
// the current state sends nothing. The bit is changed before the notification, so notify already
// sees the new state.
void setFlagNotifying(vcontrol *c, uint16_t bit, int on, const vname *attribute) {
  if (((c->controlFlags & bit) != 0) == (on != 0)) return;
  if (on)
    c->controlFlags |= bit;
  else
    c->controlFlags &= static_cast<uint16_t>(~bit);
  const Names &n = names();
  vobjectSendValueNotify(&c->item.object, attribute, on ? n.falseName : n.trueName, on ? n.trueName : n.falseName);
}

void setVertical(vcontrol *c, int on) { setFlagNotifying(c, vcontrolVERTICAL, on, names().vertical); }
void setExclusive(vcontrol *c, int on) { setFlagNotifying(c, vcontrolEXCLUSIVE, on, names().exclusive); }

// Marks have no attribute notification, so the repaint is asked for here instead of in notify.
void setMarks(vcontrol *c, int on) {
  if (((c->controlFlags & vcontrolMARKS) != 0) == (on != 0)) return;
  if (on)
    c->controlFlags |= vcontrolMARKS;
  else
    c->controlFlags &= static_cast<uint16_t>(~vcontrolMARKS);
  vdialogItemInval(&c->item, vdialogItemINVAL_COLOR);
}

// ---- the indicator and parts (105-107, 119, 120) -------------------------------------------------------

void resetIndicatorRect(vcontrol *c) { c->indicator = c->item.rect; }
// The base control has no parts to place; a subclass that has them overrides the slot.
void layoutParts(vcontrol *) {}
// With no part chosen, a press is still claimed, but pressPart does nothing and drag and buttonUp
// run no handlers.
void selectPart(vcontrol *c, vevent *) { vcontrolSetPart(c, nullptr); }
// A null rectangle changes nothing and just gives access to the stored one. The result points into
// the control, and writing through it does not repaint.
vrect *setIndicatorRect(vcontrol *c, const vrect *rect) {
  if (rect) c->indicator = *rect;
  return &c->indicator;
}
// The pointer is kept, not the record, so the record must outlive its use by the control.
void setPart(vcontrol *c, const vcontrolPart *part) { c->part = part; }

// Both the old and the new place of the indicator are repainted.
void redrawIndicator(vcontrol *c) {
  // The old place must be invalidated first, because the reset overwrites the rectangle that
  // describes it.
  vdialogItemInvalRect(&c->item, &c->indicator, vdialogItemINVAL_COLOR);
  vcontrolResetIndicatorRect(c);
  vdialogItemInvalRect(&c->item, &c->indicator, vdialogItemINVAL_COLOR);
}

// ---- tracking (78-80, 108, 109) --------------------------------------------------------------------------

void beginTrack(vcontrol *c) {
  // The begin handler runs while the tracking flag is still clear. The flag is then set even
  // without a part or handler, since buttonUp and repeatStep go by it.
  if (c->part && c->part->begin) {
    vdialogItemBeginDraw(&c->item);
    c->part->begin(c);
  }
  c->controlFlags |= vcontrolTRACKING;
}

void endTrack(vcontrol *c) {
  // The mirror of beginTrack: the end handler still sees the control as tracking, and the flag
  // falls afterwards.
  if (c->part && c->part->end) {
    vdialogItemBeginDraw(&c->item);
    c->part->end(c);
  }
  c->controlFlags &= static_cast<uint16_t>(~vcontrolTRACKING);
}

int drag(vdialogItem *item, vevent *event);
int repeatFlush(vevent *event);

// The repeat step: the pending control, when it still tracks, is dragged
// with the event (this class's drag, whatever its subclass), whose press
// arms the next step.
int repeatStep(vevent *event) {
  // The pending mark is cleared before the drag because pressPart arms nothing while one is set;
  // left in place, it would end the repeat after a single step.
  vcontrol *c = std::exchange(state.repeating, nullptr);
  // Once the pointer has left the part or the button is up, tracking is off, so the step is
  // dropped here and the repeat dies out.
  if (c && (c->controlFlags & vcontrolTRACKING)) drag(&c->item, event);
  return 1;
}

// Queued input (and the window's pending drawing) is handled before the
// step: the event goes back on the timer queue at its own time.
int repeatFlush(vevent *event) {
  vwindowFlushRequests();
  // The same event comes round a second time with the other callback. The control stays marked as
  // pending in between, so motion cannot arm another step.
  event->callback = repeatStep;
  veventRepost(event);
  return 1;
}

// Both callbacks count, because the event has been switched to repeatStep by the time it reaches
// pressPart through drag.
bool isRepeatEvent(const vevent *event) {
  return event->callback == repeatStep || event->callback == repeatFlush;
}

void pressPart(vcontrol *c, vevent *event) {
  const vcontrolPart *part = c->part;
  if (!part) return;
  // The action is reported only when the handler says it changed something.
  if (part->press && part->press(c, event)) vdialogItemNotify(&c->item, event);
  // The handler or the action may have set another part, so the part is read again before its
  // flags decide about repeating.
  part = c->part;
  if (!part || !(part->flags & vcontrolPartREPEAT) || state.repeating) return;
  // Taken now because the event may itself become the repeat below, and then its type is
  // overwritten.
  bool pressed = event->type == veventBUTTON_DOWN;
  // The step carries the control as its data, so destroying the control
  // withdraws it; a press's event belongs to its sender and is copied.
  vevent *repeat = isRepeatEvent(event) ? event : veventCopy(event);
  repeat->priority = kRepeatPriority;
  // As a drag step it does not count as a press when it comes back, so later steps are posted at
  // once and do not restart the deadline.
  repeat->type = veventDRAG_STEP;
  repeat->callback = repeatFlush;
  repeat->data = reinterpret_cast<vword>(c);
  state.repeating = c;
  // A press at 10.000 s sets the deadline to 10.150 s and asks for the first step 0.2 s later.
  // Motion at 10.100 s is swallowed by drag, while a step timed at 10.200 s is past the deadline
  // and gets through.
  if (pressed) {
    state.deadline = nanosecondsOf(event->time) + kMotionDelay;
    veventPostDelayed(repeat, 0, kFirstRepeatDelay);
  } else {
    // Reached by a continuing repeat, and by motion that brings the pointer back into the part
    // after the last step has gone: repeating then resumes without the first delay.
    veventPost(repeat);
  }
}

// The right and bottom edges are outside: with x 10 and width 5, columns 10 to 14 count.
bool insideItem(const vcontrol *c, const vevent *event) {
  const vrect &r = c->item.rect;
  int x = event->u.pointer.x, y = event->u.pointer.y;
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The item class is asked first and may take the event for itself; a non-zero answer ends the
// handling here.
int buttonDown(vdialogItem *item, vevent *event) {
  if (super(vdialogItemSLOT_BUTTON_DOWN, item, event)) return 1;
  vcontrol *c = asControl(item);
  // A press that arrives during tracking keeps the current part instead of choosing a new one, so
  // begin is not run twice without an end.
  if (!(c->controlFlags & vcontrolTRACKING)) {
    vcontrolSelectPart(c, event);
    vcontrolBeginTrack(c);
  }
  pressPart(c, event);
  return 1;
}

int drag(vdialogItem *item, vevent *event) {
  if (super(vdialogItemSLOT_DRAG, item, event)) return 1;
  vcontrol *c = asControl(item);
  // No part was chosen at the press, so the drag is not claimed.
  if (!c->part) return 0;
  // Early motion is claimed but has no effect, so a slight movement right after the press does not
  // press the part a second time.
  if (nanosecondsOf(event->time) < state.deadline) return 1;
  bool inside = c->part->inside ? c->part->inside(c, event) != 0 : insideItem(c, event);
  if (inside) {
    if (!(c->controlFlags & vcontrolTRACKING)) vcontrolBeginTrack(c);
    // Motion inside the part runs its press handler as well, which lets a part follow the pointer.
    // A pending step keeps pressPart from arming a second one.
    pressPart(c, event);
  } else if (c->controlFlags & vcontrolTRACKING) {
    // The part itself is kept, so that a pointer coming back can begin tracking it again.
    vcontrolEndTrack(c);
  }
  return 1;
}

int buttonUp(vdialogItem *item, vevent *event) {
  if (super(vdialogItemSLOT_BUTTON_UP, item, event)) return 1;
  vcontrol *c = asControl(item);
  // The pointer had already left the part, so drag has run the end handler. Releasing outside
  // cancels: the release handler is not run, though the event is claimed if there was a part.
  if (!(c->controlFlags & vcontrolTRACKING)) return c->part ? 1 : 0;
  // A pending step is not withdrawn here; with tracking off, repeatStep discards it.
  if (c->part && !(c->part->flags & vcontrolPartCLEAR_ONLY))
    vcontrolEndTrack(c);
  else
    c->controlFlags &= static_cast<uint16_t>(~vcontrolTRACKING);
  // Read after tracking has ended, since the end handler may have changed the part.
  const vcontrolPart *part = c->part;
  if (part && (part->flags & vcontrolPartRELEASE) && part->release) {
    vdialogItemBeginDraw(&c->item);
    if (part->release(c)) vdialogItemNotify(&c->item, event);
  }
  return 1;
}

// ---- attributes by number (27, 28) -----------------------------------------------------------------------

int32_t integerAt(const void *value) { return *static_cast<const int32_t *>(value); }

// The values go through the slot dispatchers, so a subclass's setters apply here too. Names are
// compared by pointer, and anything other than True or On, null included, means off.
void setAttributeAt(vobject *object, int number, const void *value) {
  vcontrol *c = asControl(object);
  const Names &n = names();
  switch (number) {
    case vcontrolATTRIBUTE_VERTICAL: vcontrolSetVertical(c, value == n.trueName); break;
    case vcontrolATTRIBUTE_EXCLUSIVE: vcontrolSetExclusive(c, value == n.trueName); break;
    case vcontrolATTRIBUTE_TOGGLE: vcontrolSetValue(c, value == n.on ? 1 : 0); break;
    // Integers arrive as pointers to int32_t, and a null pointer leaves the field unchanged.
    case vcontrolATTRIBUTE_VALUE: if (value) vcontrolSetValue(c, integerAt(value)); break;
    case vcontrolATTRIBUTE_MIN: if (value) vcontrolSetMin(c, integerAt(value)); break;
    case vcontrolATTRIBUTE_MAX: if (value) vcontrolSetMax(c, integerAt(value)); break;
    case vcontrolATTRIBUTE_VIEW: if (value) vcontrolSetView(c, integerAt(value)); break;
    case vcontrolATTRIBUTE_INCREMENT: if (value) vcontrolSetIncrement(c, integerAt(value)); break;
    case vcontrolATTRIBUTE_PAGE: if (value) vcontrolSetPage(c, integerAt(value)); break;
    // Accepted without effect, and not handed on to the item class.
    case vcontrolATTRIBUTE_SELECTION: break;
    default: super(vobjectSLOT_SET_ATTRIBUTE_AT, object, number, value); break;
  }
}

const void *getAttributeAt(vobject *object, int number) {
  vcontrol *c = asControl(object);
  const Names &n = names();
  switch (number) {
    case vcontrolATTRIBUTE_VERTICAL: return (c->controlFlags & vcontrolVERTICAL) ? n.trueName : n.falseName;
    case vcontrolATTRIBUTE_EXCLUSIVE: return (c->controlFlags & vcontrolEXCLUSIVE) ? n.trueName : n.falseName;
    // Any non-zero Value reads as On, so a control at 7 answers On although setting On stores 1.
    case vcontrolATTRIBUTE_TOGGLE: return c->value ? n.on : n.off;
    // The answer points at the live field, so what it shows changes with the control and it is
    // valid only as long as the control is.
    case vcontrolATTRIBUTE_VALUE: return &c->value;
    case vcontrolATTRIBUTE_MIN: return &c->min;
    case vcontrolATTRIBUTE_MAX: return &c->max;
    // View, Increment and Page are 16-bit fields, so their addresses could not be read as int32_t
    // like those above. They answer null, as does Selection.
    case vcontrolATTRIBUTE_VIEW:
    case vcontrolATTRIBUTE_INCREMENT:
    case vcontrolATTRIBUTE_PAGE:
    case vcontrolATTRIBUTE_SELECTION: return nullptr;
    default: return super(vobjectSLOT_GET_ATTRIBUTE_AT, object, number);
  }
}

// ---- reactions to its own notifications (30) -------------------------------------------------------------

int32_t notifiedInteger(vdict *notification, const vname *key) {
  // A missing entry counts as 0, which makes notify lean towards redrawing.
  const void *at = notification ? vdictGet(notification, key) : nullptr;
  return at ? integerAt(at) : 0;
}

// The setters only store and announce; the visible reaction happens here. The fields already hold
// the new values by then, so this can recompute from them.
void notify(vobject *object, const vname *selector, vdict *notification) {
  super(vobjectSLOT_NOTIFY, object, selector, notification);
  vcontrol *c = asControl(object);
  const Names &n = names();
  if (selector == n.rect) {
    // A closed control can skip this because open resets the indicator anyway.
    if (isOpen(c)) vcontrolResetIndicatorRect(c);
  } else if (selector == n.vertical) {
    // The corner stays and the sides change places: 100 by 20 becomes 20 by 100. The setter
    // announces only real changes, so turning back restores the shape.
    vrect turned = c->item.rect;
    std::swap(turned.width, turned.height);
    vdialogItemSetRect(&c->item, &turned);
  } else if (selector == n.exclusive) {
    vdialogItemInval(&c->item, 0);
  } else if (selector == n.toggle || selector == n.value) {
    if (isOpen(c)) redrawIndicator(c);
  } else if (selector == n.min || selector == n.max || selector == n.view) {
    // The old state has to be read before the flag is overwritten, as the redraw test needs both.
    bool wasEmpty = (c->controlFlags & vcontrolRANGE_EMPTY) != 0;
    bool empty = computeRangeEmpty(c);
    if (empty)
      c->controlFlags |= vcontrolRANGE_EMPTY;
    else
      c->controlFlags &= static_cast<uint16_t>(~vcontrolRANGE_EMPTY);
    // Drawing is skipped only when the range was empty and stays so, for example Min 0 and View 10
    // with Max going from 5 to 8.
    bool redraw = !wasEmpty || !empty;
    // A View going to or from 0 redraws even in an empty range: with Min and Max both 5, changing
    // View from 0 to 3 is such a case.
    if (selector == n.view)
      redraw = redraw || notifiedInteger(notification, n.oldValue) == 0 || notifiedInteger(notification, n.value) == 0;
    if (isOpen(c) && redraw) redrawIndicator(c);
  }
}

// ---- item operations (53, 54) ----------------------------------------------------------------------------

void open(vdialogItem *item) {
  super(vdialogItemSLOT_OPEN, item);
  vcontrolResetIndicatorRect(asControl(item));
}

// A closed control tracks and repeats no more: its pending step is
// withdrawn, and a later release finds nothing to end (it could not draw).
void close(vdialogItem *item) {
  vcontrol *c = asControl(item);
  // A step that belongs to another control must survive this one's closing.
  if (state.repeating == c) {
    forgetRepeat(c);
    // Finds the queued step by its data, which pressPart set to the control.
    veventWithdrawData(c);
  }
  // The bit is cleared directly, because vcontrolEndTrack would run the part's end handler and
  // draw.
  c->controlFlags &= static_cast<uint16_t>(~vcontrolTRACKING);
  super(vdialogItemSLOT_CLOSE, item);
}

// ---- object life (11-16) ---------------------------------------------------------------------------------

void setDefaults(vcontrol *c) {
  // Range 0 to 1 with no View makes a fresh control a two-state toggle, and the cleared
  // range-empty flag agrees with it. The item must be initialised beforehand, since its rectangle
  // is copied below.
  c->value = 0;
  c->min = 0;
  c->max = 1;
  c->view = 0;
  c->increment = 1;
  c->page = 1;
  c->controlFlags = 0;
  c->indicator = c->item.rect;
  c->part = nullptr;
}

void controlInit(vinstance *instance) {
  super(vinstanceSLOT_INIT, instance);
  vcontrol *c = asControl(instance);
  vdialogItemSetFocusable(&c->item, 1);
  setDefaults(c);
}

void controlDestroy(vinstance *instance) {
  // Done before the item is torn down, so the process-wide pointer does not outlive the control.
  forgetRepeat(asControl(instance));
  super(vinstanceSLOT_DESTROY, instance);
}

// A plain field copy without clamping or notification. Both controls then point at the same part
// record.
void copyFields(const vcontrol *from, vcontrol *to) {
  to->value = from->value;
  to->min = from->min;
  to->max = from->max;
  to->view = from->view;
  to->increment = from->increment;
  to->page = from->page;
  to->indicator = from->indicator;
  to->part = from->part;
}

void controlCopy(vobject *sourceObject, vobject *destinationObject) {
  if (sourceObject == destinationObject) return;
  // The item's share is copied first; if that raises, the control's own fields in the destination
  // are still untouched.
  super(vobjectSLOT_COPY, sourceObject, destinationObject);
  const vcontrol *from = asControl(sourceObject);
  vcontrol *to = asControl(destinationObject);
  copyFields(from, to);
  to->controlFlags = static_cast<uint16_t>((to->controlFlags & ~vcontrolFLAGS_COPIED) |
                                           (from->controlFlags & vcontrolFLAGS_COPIED));
}

vobject *controlCopyInit(vobject *source, vobject *memory) {
  // The memory must be a complete control before it can serve as a copy's destination.
  controlInit(&memory->instance);
  try {
    controlCopy(source, memory);
  } catch (...) {
    // The item's part goes; the memory stays the cloner's (the destroy
    // slot would free it too, and the cloner frees it again).
    vexDiscarding([&] { vdialogItemReleaseLoaded(&asControl(memory)->item); });
    throw;
  }
  vcontrol *to = asControl(memory);
  // A new object has no flags worth keeping, so they are replaced outright, where controlCopy
  // merges them.
  to->controlFlags = static_cast<uint16_t>(asControl(source)->controlFlags & vcontrolFLAGS_COPIED);
  return memory;
}

// The six stored values: Value, Min, Max, View, Increment, Page.
enum { kValues = 6 };

// The two marks tell an absent entry from one that holds zeros; whatever is absent keeps its
// default.
struct Stored {
  bool hasFlags = false, hasValues = false;
  uint16_t flags = 0;
  int32_t values[kValues] = {};
};

// Reads and checks the control's own fields before anything is made, so a
// refused load has nothing of the control's to undo.
Stored readStored(vresource resource) {
  Stored s;
  int32_t flags = 0;
  // Bits outside the stored mask are dropped, so a stored 0x15 loads as 0x5 and cannot start a
  // control in the tracking state.
  if (vresourceTestGetInteger(resource, names().flags, &flags)) {
    s.hasFlags = true;
    s.flags = static_cast<uint16_t>(flags & vcontrolFLAGS_STORED);
  }
  vresource stored;
  // A missing array is accepted, and the flags read so far still count.
  if (!vresourceTestGet(resource, names().values, &stored)) return s;
  if (vresourceGetType(stored, nullptr) != vresARRAY || vresourceGetElementType(stored) != vresINTEGER ||
      vresourceCount(stored) != kValues)
    fail(&vexArgClass, "\"Values\" is not an array of 6 integers", "vcontrolLoad");
  int32_t *v = s.values;
  for (uint32_t i = 0; i < kValues; ++i) v[i] = vresourceGetElementInteger(stored, i);
  // The steps raise as their setters do.
  if (v[3] < 0 || v[3] > kLargestStep)
    fail(&vexArgRangeClass, "a stored control's View does not fit 0 .. 32767", "vcontrolLoad");
  if (v[4] < 0 || v[4] > kLargestStep || v[5] < 0 || v[5] > kLargestStep)
    fail(&vexArgClass, "a stored control's step does not fit 0 .. 32767", "vcontrolLoad");
  // Set only after every check has passed.
  s.hasValues = true;
  return s;
}

// The values are taken as stored, without clamping.
void controlLoadInit(vobject *memory, vresource resource) {
  // Must precede the item's own loading, because a refusal here raises while nothing has been
  // built yet.
  Stored s = readStored(resource);
  super(vobjectSLOT_LOAD_INIT, memory, resource);
  vcontrol *c = asControl(memory);
  // Comes after the item is loaded so that the indicator starts as the loaded rectangle.
  setDefaults(c);
  // The range-empty bit is taken from the stored flags, not worked out from the values.
  if (s.hasFlags) c->controlFlags = s.flags;
  if (s.hasValues) {
    c->value = s.values[0];
    c->min = s.values[1];
    c->max = s.values[2];
    // The casts lose nothing, since readStored has refused steps outside 0 to 32767.
    c->view = static_cast<int16_t>(s.values[3]);
    c->increment = static_cast<int16_t>(s.values[4]);
    c->page = static_cast<int16_t>(s.values[5]);
  }
}

void controlStore(vobject *object, vresource resource) {
  const Names &n = names();
  super(vobjectSLOT_STORE, object, resource);
  const vcontrol *c = asControl(object);
  vresourceSetInteger(resource, n.flags, c->controlFlags & vcontrolFLAGS_STORED);
  // An object may be stored over an earlier version of itself, so the old array makes way for the
  // new one of the same name.
  vresourceRemoveIfPresent(resource, n.values);
  vresource values = vresourceCreateArray(resource, n.values, vresINTEGER, kValues);
  // This order is the stored format: readStored checks positions 3 to 5 as View and steps, and
  // controlLoadInit assigns by index.
  const int32_t v[kValues] = {c->value, c->min, c->max, c->view, c->increment, c->page};
  for (uint32_t i = 0; i < kValues; ++i) vresourceSetElementInteger(values, i, v[i]);
}

// ---- the class -------------------------------------------------------------------------------------------

void makeAttributes() {
  if (state.attributes) return;
  // Working on a clone keeps the control's attributes out of the item class's dictionary, and the
  // guard frees it if an addition raises.
  vdictGuard attributes(vdictClone(vobjectGetClassAttributeDict(itemClass())));
  vdictResize(attributes.get(), 60);
  static const vobjectNamedValue kAttributes[] = {
      {"Vertical", vcontrolATTRIBUTE_VERTICAL},   {"Exclusive", vcontrolATTRIBUTE_EXCLUSIVE},
      {"Toggle", vcontrolATTRIBUTE_TOGGLE},       {"Value", vcontrolATTRIBUTE_VALUE},
      {"Min", vcontrolATTRIBUTE_MIN},             {"Max", vcontrolATTRIBUTE_MAX},
      {"View", vcontrolATTRIBUTE_VIEW},           {"Increment", vcontrolATTRIBUTE_INCREMENT},
      {"Page", vcontrolATTRIBUTE_PAGE},           {"Selection", vcontrolATTRIBUTE_SELECTION},
  };
  vobjectAddNamedValues(attributes.get(), kAttributes, static_cast<int>(std::size(kAttributes)));
  // Handed over only when complete, so a failed attempt leaves the pointer null and the next call
  // starts afresh.
  state.attributes = attributes.release();
}

void fillClassData(vclass *cls) { vclassSetSlot(cls, vobjectSLOT_ATTRIBUTE_DICT, state.attributes); }

vclass *buildClass() {
  if (state.cls) return state.cls;
  // Names, item class and attributes are made before the class is built, as fillClassData puts the
  // finished dictionary into its slot.
  names();
  itemClass();
  makeAttributes();
  vclassBuildOnce(
      &state.cls, itemClass, vcontrolRECORD_SIZE, sizeof(vcontrol), "vcontrol", fillClassData,
      vobjectStoredSlots({controlInit, controlDestroy, controlCopy, controlCopyInit, controlLoadInit, controlStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt),
      vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt), vclassSlot(vobjectSLOT_NOTIFY, notify),
      vclassSlot(vdialogItemSLOT_OPEN, open), vclassSlot(vdialogItemSLOT_CLOSE, close),
      vclassSlot(vdialogItemSLOT_BUTTON_DOWN, buttonDown), vclassSlot(vdialogItemSLOT_BUTTON_UP, buttonUp),
      vclassSlot(vdialogItemSLOT_DRAG, drag),
      vclassSlot(vcontrolSLOT_RESET_INDICATOR_RECT, resetIndicatorRect),
      vclassSlot(vcontrolSLOT_LAYOUT_PARTS, layoutParts), vclassSlot(vcontrolSLOT_SELECT_PART, selectPart),
      vclassSlot(vcontrolSLOT_BEGIN_TRACK, beginTrack), vclassSlot(vcontrolSLOT_END_TRACK, endTrack),
      vclassSlot(vcontrolSLOT_SET_VERTICAL, setVertical), vclassSlot(vcontrolSLOT_SET_EXCLUSIVE, setExclusive),
      vclassSlot(vcontrolSLOT_SET_MARKS, setMarks), vclassSlot(vcontrolSLOT_SET_VALUE, setValue),
      vclassSlot(vcontrolSLOT_SET_MIN, setMin), vclassSlot(vcontrolSLOT_SET_MAX, setMax),
      vclassSlot(vcontrolSLOT_SET_VIEW, setView), vclassSlot(vcontrolSLOT_SET_INCREMENT, setIncrement),
      vclassSlot(vcontrolSLOT_SET_PAGE, setPage), vclassSlot(vcontrolSLOT_SET_INDICATOR_RECT, setIndicatorRect),
      vclassSlot(vcontrolSLOT_SET_PART, setPart));
  // Foreground and Background follow the Windows system colours in the
  // Windows and Win95 looks that follow them.
  for (int kind : {vlafWINDOWS, vlafWIN95}) {
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeFOREGROUND, -1);
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeBACKGROUND, -1);
    vlafTrackSystemColors(kind, state.cls);
  }
  // The bindings are preferences of the class's name: the class reads its
  // preferences again.
  vclassGetSlot(state.cls, vclassSLOT_NAME_CHANGED)(state.cls);
  return state.cls;
}

}  // namespace

// ---- public ----------------------------------------------------------------------------------------------

vclass *vcontrolGetClass(void) { return buildClass(); }

int vcontrolIsControl(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vcontrolGetClass());
}

vcontrol *vcontrolCreate(void) { return asControl(vinstanceCreate(vcontrolGetClass())); }

vcontrol *vcontrolCreateOfClass(vclass *cls) {
  // Null is tested first, so it raises the same error as a class of another kind.
  if (!cls || !vclassIsSubclass(cls, vcontrolGetClass()))
    fail(&vexArgClass, "the class is not a control class", "vcontrolCreateOfClass");
  return asControl(vinstanceCreate(cls));
}

void vcontrolDestroy(vcontrol *control) { vinstanceDestroy(&control->item.object.instance); }

vcontrol *vcontrolLoad(vresource resource) {
  return asControl(
      vobjectLoadNewOfClass(resource, vcontrolGetClass(), "the stored object is not a control", "vcontrolLoad"));
}

int vcontrolStoreValue(vcontrol *control, int32_t value) {
  // The upper end is applied first and already is at least Min, so in an empty range the result is
  // Min: with Min 0, Max 10 and View 20, any value becomes 0.
  int64_t clamped = std::max<int64_t>(control->min, std::min<int64_t>(value, highest(control)));
  // The 0 tells setValue that there is nothing to announce.
  if (clamped == control->value) return 0;
  control->value = static_cast<int32_t>(clamped);
  return 1;
}

void vcontrolSetValueReversed(vcontrol *control, int32_t value) {
  // With Min 0, Max 100 and View 10, a reversed 30 becomes 60, and vcontrolGetValueReversed turns
  // 60 back into 30.
  int64_t reversed = static_cast<int64_t>(control->min) + control->max - control->view - value;
  // Beyond 32 bits the setter would clamp to an end anyway.
  reversed = std::clamp<int64_t>(reversed, INT32_MIN, INT32_MAX);
  vcontrolSetValue(control, static_cast<int32_t>(reversed));
}

int32_t vcontrolGetValueReversed(const vcontrol *control) {
  // A Value beyond Max - View, possible after a load or in an empty range, would give a negative
  // rest; it counts as 0 and the answer is Min.
  int64_t rest = std::max<int64_t>(0, static_cast<int64_t>(control->max) - control->view - control->value);
  // Only the upper end needs a cap, because the rest is not negative and the sum cannot fall below
  // Min.
  return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, control->min + rest));
}

vcontrol *vcontrolGetRepeatingControl(void) { return state.repeating; }
