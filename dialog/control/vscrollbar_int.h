// The scroll bar's geometry, kept apart from the class so that it can be
// computed (and tested) from plain numbers: the track, the thumb's length
// and place, the value a thumb position gives, the hit test and the inside
// tests of every part, the Open Look elevator's proportion indicator and
// the steps of its scroll-bar menu.
//
// Everything is worked out for a horizontal bar; a vertical bar exchanges
// the axes on the way in and out (flip), so "start" is the left end of a
// horizontal bar and the bottom end of a vertical one (y grows upwards).
// Range arithmetic is done in 64 bits.
#pragma once

#include <cstdint>

#include "dialog/control/vcontrol.h"
#include "runtime/vrect.h"

typedef struct vmenu vmenu;

namespace vscrollbarinternal {

// Part numbers, as the slider numbers them.
enum : int {
  kNoPart = -1,
  kStartAnchor = 0,
  kLineDecrement = 1,
  kPageDecrement = 2,
  kThumb = 3,
  kPageIncrement = 4,
  kLineIncrement = 5,
  kEndAnchor = 6,
};

// Open Look measures: anchors, elevator zones, the length below which the
// elevator is abbreviated and below which there are no anchors.
inline constexpr int kAnchor = 6;
inline constexpr int kZone = 15;
inline constexpr int kAbbreviatedLength = 32;
inline constexpr int kFullBelow = 63;
inline constexpr int kAnchorsBelow = 48;
inline constexpr int kIndicatorMin = 55;
// CUA arrow boxes.
inline constexpr int kCuaArrow = 18;
// How far across the track a dragged thumb keeps following.
inline constexpr int kLeash = 50;

struct Range {
  int64_t value, min, max, view;
};

// What the geometry needs of a bar.
struct Shape {
  int kind;         // the look kind
  bool threeD;      // the look's 3-D flag
  bool vertical;
  vrect item;       // the item rectangle
  int lineWidth;    // the item's line width (Motif, CUA)
  int arrowLength;  // Windows and Win95: the arrow glyph's length along the bar
};

// The rectangle with x and y, width and height exchanged.
vrect flip(const vrect &rect);
// The item's length along the bar.
int itemLength(const Shape &shape);

// Open Look: the elevator in full form (and the proportion indicator), and
// the anchors.
bool openLookFull(const Shape &shape);
bool openLookAnchors(const Shape &shape);
int openLookElevatorLength(const Shape &shape);

// The track rectangle of the look (item coordinates).
vrect trackRect(const Shape &shape);
// The thumb length the look asks for on a track of that thickness and
// length (before it is limited to the track).
int adjustLength(const Shape &shape, const Range &range, int thickness, int trackLength);
// The thumb laid out on the track for the value: as long as the look asks
// (at most the track) and placed by the value, always inside the track.
vrect thumbRect(const Shape &shape, const Range &range, const vrect &track);

// The part under the point at a press and the grab offset (the distance
// along the track from the thumb's start to the point).
struct Hit {
  int part;
  int grab;
};
Hit hitTest(const Shape &shape, const vrect &track, const vrect &thumb, int x, int y);
// Whether the point still counts as inside the pressed part.
bool insidePart(const Shape &shape, const vrect &track, const vrect &thumb, int part, int x, int y);

// The arrow boxes just beyond the track's ends, as thick as the track.
vrect arrowRect(const vrect &track, bool vertical, bool increment);

// Open Look: the proportion indicator around the elevator (empty when the
// elevator is abbreviated).
vrect indicatorRect(const Shape &shape, const Range &range, const vrect &elevator);
// The cable: from 8 pixels after the item's start over its length less 16,
// across the track.
vrect cableRect(const Shape &shape);
// The pointer's place after a line or page press of the elevator (along the
// bar, in item coordinates), or -1 when it stays.
int warpAfterLine(const Shape &shape, const vrect &elevator, bool increment);

// The scroll-bar menu's step for a pointer at (x, y): the distance from the
// document's start end of the track, as a share of the track, times View.
int64_t menuStep(const Shape &shape, const Range &range, const vrect &track, int x, int y);

// CUA: the arrow box at an end of the bar (18 long, inside the item's edge).
vrect cuaArrowBox(const Shape &shape, bool increment);

// ---- the class's module state and what the class and its drawing share ---------------------------------
//
// The track of the last hit test, the grab offset and the focus blink are
// the slider's (vsliderinternal::shared).

struct BarState {
  vclass *cls;
  int kind;  // the look kind read when the class was built
  bool threeD;
  vcontrolPart parts[7];
  // Windows: the drag outline is shown around the dragged thumb.
  bool outlineShown;
  // Open Look: the scroll-bar menus (horizontal, vertical) and the mark of
  // a press on "Select".
  vmenu *menus[2];
  bool selectPressed;
};
extern BarState state;

Shape shapeOf(vcontrol *bar);
Range rangeOf(const vcontrol *bar);
bool isOpen(const vcontrol *bar);
// The thumb shows when the bar is enabled and its range is not empty.
bool thumbShows(vcontrol *bar);
vrect unite(const vrect &a, const vrect &b);
vrect grow(const vrect &rect, int by);

// Slots 72 and 73.
void drawBar(vdialogItem *item);
void drawFocus(vdialogItem *item);
// A part drawn pressed (at the begin of tracking) or released (at its end).
void drawPressedPart(vcontrol *bar, int part, bool pressed);

}  // namespace vscrollbarinternal
