// Controls: the dialog item that holds a bounded integer value (Value in
// Min .. Max - View, with a line step Increment and a page step Page) and
// lets the user change it with the pointer. Toggles, sliders, scroll bars
// and option menus are its subclasses.
//
// The value model clamps and notifies through the setters (slots 113-118);
// vcontrolStoreValue clamps silently. The notifications of Value, Min,
// Max, View, Increment and Page carry "OldValue" and "Value" as pointers to
// int32_t; those of Vertical and Exclusive the names "True" and "False". Range arithmetic is done in 64 bits,
// so Min and Max may lie anywhere in 32 bits.
//
// The tracking engine: at a press the subclass chooses a part (a constant
// vcontrolPart record) under the pointer with slot 107; the engine begins
// tracking, presses the part, auto-repeats it while it is held (one step at
// the press, the next no sooner than 0.2 s later, then one per loop pass,
// pointer motion in the first 0.15 s ignored), ends tracking when the
// pointer leaves the part and begins again when it comes back, and runs the
// part's release handler at the button release. At most one control in the
// process has a repeat pending; closing or destroying it withdraws it.
//
// Class record: the dialog item's words and slots 0-104, the control's own
// operations in slots 105-120.
#pragma once

#include <cstdint>

#include "dialog/item/vdialogitem.h"
#include "resource/vresource.h"
#include "runtime/vevent.h"
#include "runtime/vrect.h"

typedef struct vcontrol vcontrol;

// ---- control flags -------------------------------------------------------------------------------------

enum : uint16_t {
  vcontrolVERTICAL = 0x1,
  vcontrolEXCLUSIVE = 0x2,
  vcontrolRANGE_EMPTY = 0x4,  // Max - View <= Min: the value cannot move
  vcontrolMARKS = 0x8,
  vcontrolTRACKING = 0x10,    // a press is being tracked in the current part
};
// The bits kept in stored controls ("vcontrolFlags").
inline constexpr uint16_t vcontrolFLAGS_STORED = 0xF;
// The bits a copy takes from its source.
inline constexpr uint16_t vcontrolFLAGS_COPIED = 0x1F;

// ---- parts ---------------------------------------------------------------------------------------------

// Part flags.
enum : uint32_t {
  vcontrolPartREPEAT = 0x1,      // auto-repeats while pressed
  vcontrolPartRELEASE = 0x2,     // the release handler runs at the button release
  vcontrolPartCLEAR_ONLY = 0x4,  // at the release tracking is cleared without the end handler
};

// One part of a control, a constant record; any handler may be absent.
typedef struct vcontrolPart {
  uint32_t flags;
  // 1 while the pointer is inside the part; absent: inside the item
  // rectangle.
  int (*inside)(vcontrol *control, vevent *event);
  // Draws the part pressed.
  void (*begin)(vcontrol *control);
  // Draws the part released.
  void (*end)(vcontrol *control);
  // 1 when it changed something the control's action must report.
  int (*press)(vcontrol *control, vevent *event);
  // 1 when the action must be reported.
  int (*release)(vcontrol *control);
} vcontrolPart;

// ---- the instance --------------------------------------------------------------------------------------

struct vcontrol {
  vdialogItem item;
  int32_t value;
  int32_t min;
  int32_t max;
  int16_t view;       // the visible extent: the largest reachable value is Max - View
  int16_t increment;  // the line step
  int16_t page;       // the page step
  uint16_t controlFlags;
  vrect indicator;            // the moving or marking part; the item rectangle by default
  const vcontrolPart *part;   // the part under the pointer while tracking
};

// Attribute numbers (after the dialog item's).
enum : int {
  vcontrolATTRIBUTE_VERTICAL = 20,
  vcontrolATTRIBUTE_EXCLUSIVE = 21,
  vcontrolATTRIBUTE_TOGGLE = 22,
  vcontrolATTRIBUTE_VALUE = 23,
  vcontrolATTRIBUTE_MIN = 24,
  vcontrolATTRIBUTE_MAX = 25,
  vcontrolATTRIBUTE_VIEW = 26,
  vcontrolATTRIBUTE_INCREMENT = 27,
  vcontrolATTRIBUTE_PAGE = 28,
  vcontrolATTRIBUTE_SELECTION = 29,
};

// ---- the class -----------------------------------------------------------------------------------------

inline constexpr int vcontrolRECORD_SIZE = vclassRecordSizeFor(120);

typedef void (*vcontrolFunc)(vcontrol *control);
typedef void (*vcontrolEventFunc)(vcontrol *control, vevent *event);
typedef void (*vcontrolSetFlagFunc)(vcontrol *control, int on);
typedef void (*vcontrolSetIntegerFunc)(vcontrol *control, int32_t value);
typedef vrect *(*vcontrolSetIndicatorRectFunc)(vcontrol *control, const vrect *rect);
typedef void (*vcontrolSetPartFunc)(vcontrol *control, const vcontrolPart *part);

inline constexpr vclassSlotId<105, vcontrolFunc> vcontrolSLOT_RESET_INDICATOR_RECT{};
inline constexpr vclassSlotId<106, vcontrolFunc> vcontrolSLOT_LAYOUT_PARTS{};
inline constexpr vclassSlotId<107, vcontrolEventFunc> vcontrolSLOT_SELECT_PART{};
inline constexpr vclassSlotId<108, vcontrolFunc> vcontrolSLOT_BEGIN_TRACK{};
inline constexpr vclassSlotId<109, vcontrolFunc> vcontrolSLOT_END_TRACK{};
inline constexpr vclassSlotId<110, vcontrolSetFlagFunc> vcontrolSLOT_SET_VERTICAL{};
inline constexpr vclassSlotId<111, vcontrolSetFlagFunc> vcontrolSLOT_SET_EXCLUSIVE{};
inline constexpr vclassSlotId<112, vcontrolSetFlagFunc> vcontrolSLOT_SET_MARKS{};
inline constexpr vclassSlotId<113, vcontrolSetIntegerFunc> vcontrolSLOT_SET_VALUE{};
inline constexpr vclassSlotId<114, vcontrolSetIntegerFunc> vcontrolSLOT_SET_MIN{};
inline constexpr vclassSlotId<115, vcontrolSetIntegerFunc> vcontrolSLOT_SET_MAX{};
inline constexpr vclassSlotId<116, vcontrolSetIntegerFunc> vcontrolSLOT_SET_VIEW{};
inline constexpr vclassSlotId<117, vcontrolSetIntegerFunc> vcontrolSLOT_SET_INCREMENT{};
inline constexpr vclassSlotId<118, vcontrolSetIntegerFunc> vcontrolSLOT_SET_PAGE{};
inline constexpr vclassSlotId<119, vcontrolSetIndicatorRectFunc> vcontrolSLOT_SET_INDICATOR_RECT{};
inline constexpr vclassSlotId<120, vcontrolSetPartFunc> vcontrolSLOT_SET_PART{};

// The class "vcontrol" (built on first use).
vclass *vcontrolGetClass(void);

inline vclass *vcontrolClassOf(const vcontrol *control) { return control->item.object.instance.isa; }
inline vdialogItem *vcontrolItem(vcontrol *control) { return &control->item; }
inline vobject *vcontrolObject(vcontrol *control) { return &control->item.object; }
// 1 when the object is a control (of any control class).
int vcontrolIsControl(const vobject *object);

vcontrol *vcontrolCreate(void);
// A new control of the class (a control class, else Arg).
vcontrol *vcontrolCreateOfClass(vclass *cls);
void vcontrolDestroy(vcontrol *control);
// A stored control (vobjectLoadNew) that must be a control, else Arg and
// what was made is destroyed.
vcontrol *vcontrolLoad(vresource resource);

// ---- slot dispatchers ----------------------------------------------------------------------------------

#define vcontrol_SLOT(c, slot, ...) vclassGetSlot(vcontrolClassOf(c), slot)(c, ##__VA_ARGS__)
inline void vcontrolResetIndicatorRect(vcontrol *c) { vcontrol_SLOT(c, vcontrolSLOT_RESET_INDICATOR_RECT); }
inline void vcontrolLayoutParts(vcontrol *c) { vcontrol_SLOT(c, vcontrolSLOT_LAYOUT_PARTS); }
inline void vcontrolSelectPart(vcontrol *c, vevent *e) { vcontrol_SLOT(c, vcontrolSLOT_SELECT_PART, e); }
inline void vcontrolBeginTrack(vcontrol *c) { vcontrol_SLOT(c, vcontrolSLOT_BEGIN_TRACK); }
inline void vcontrolEndTrack(vcontrol *c) { vcontrol_SLOT(c, vcontrolSLOT_END_TRACK); }
inline void vcontrolSetVertical(vcontrol *c, int on) { vcontrol_SLOT(c, vcontrolSLOT_SET_VERTICAL, on); }
inline void vcontrolSetExclusive(vcontrol *c, int on) { vcontrol_SLOT(c, vcontrolSLOT_SET_EXCLUSIVE, on); }
inline void vcontrolSetMarks(vcontrol *c, int on) { vcontrol_SLOT(c, vcontrolSLOT_SET_MARKS, on); }
inline void vcontrolSetValue(vcontrol *c, int32_t v) { vcontrol_SLOT(c, vcontrolSLOT_SET_VALUE, v); }
inline void vcontrolSetMin(vcontrol *c, int32_t v) { vcontrol_SLOT(c, vcontrolSLOT_SET_MIN, v); }
inline void vcontrolSetMax(vcontrol *c, int32_t v) { vcontrol_SLOT(c, vcontrolSLOT_SET_MAX, v); }
// A View below 0 or above 32767 (it is kept in 16 bits) raises "Range".
inline void vcontrolSetView(vcontrol *c, int32_t v) { vcontrol_SLOT(c, vcontrolSLOT_SET_VIEW, v); }
// An Increment or Page below 0 or above 32767 raises "Arg".
inline void vcontrolSetIncrement(vcontrol *c, int32_t v) { vcontrol_SLOT(c, vcontrolSLOT_SET_INCREMENT, v); }
inline void vcontrolSetPage(vcontrol *c, int32_t v) { vcontrol_SLOT(c, vcontrolSLOT_SET_PAGE, v); }
// Copies the rectangle in; answers the control's indicator rectangle.
inline vrect *vcontrolSetIndicatorRect(vcontrol *c, const vrect *r) {
  return vcontrol_SLOT(c, vcontrolSLOT_SET_INDICATOR_RECT, r);
}
inline void vcontrolSetPart(vcontrol *c, const vcontrolPart *p) { vcontrol_SLOT(c, vcontrolSLOT_SET_PART, p); }
#undef vcontrol_SLOT

// ---- functions -----------------------------------------------------------------------------------------

// Stores max(Min, min(v, Max - View)) without notification or redraw: 1
// when the value changed.
int vcontrolStoreValue(vcontrol *control, int32_t value);
// vcontrolSetValue (Min + Max - View - v): the value counted from the
// other end of the range.
void vcontrolSetValueReversed(vcontrol *control, int32_t value);
// Min + max(0, Max - View - Value).
int32_t vcontrolGetValueReversed(const vcontrol *control);

inline int32_t vcontrolGetValue(const vcontrol *c) { return c->value; }
inline int32_t vcontrolGetMin(const vcontrol *c) { return c->min; }
inline int32_t vcontrolGetMax(const vcontrol *c) { return c->max; }
inline int vcontrolGetView(const vcontrol *c) { return c->view; }
inline int vcontrolGetIncrement(const vcontrol *c) { return c->increment; }
inline int vcontrolGetPage(const vcontrol *c) { return c->page; }
inline uint16_t vcontrolGetFlags(const vcontrol *c) { return c->controlFlags; }
inline int vcontrolIsVertical(const vcontrol *c) { return (c->controlFlags & vcontrolVERTICAL) != 0; }
inline int vcontrolIsExclusive(const vcontrol *c) { return (c->controlFlags & vcontrolEXCLUSIVE) != 0; }
inline int vcontrolIsRangeEmpty(const vcontrol *c) { return (c->controlFlags & vcontrolRANGE_EMPTY) != 0; }
inline int vcontrolHasMarks(const vcontrol *c) { return (c->controlFlags & vcontrolMARKS) != 0; }
inline int vcontrolIsTracking(const vcontrol *c) { return (c->controlFlags & vcontrolTRACKING) != 0; }
inline const vrect *vcontrolGetIndicatorRect(const vcontrol *c) { return &c->indicator; }
inline const vcontrolPart *vcontrolGetPart(const vcontrol *c) { return c->part; }

// The range in 64 bits: Max - View - Min (negative when the range is
// empty) and Value - Min.
inline int64_t vcontrolGetRangeSpan(const vcontrol *c) {
  return static_cast<int64_t>(c->max) - c->view - c->min;
}
inline int64_t vcontrolGetValueOffset(const vcontrol *c) { return static_cast<int64_t>(c->value) - c->min; }

// The control whose auto-repeat is pending, or none.
vcontrol *vcontrolGetRepeatingControl(void);
