// What the slider files share: the geometry of every look as plain
// functions of the item rectangle and the value range (so that the class,
// the drawing and the tests compute one thing one way), the module record
// and the drawing entry points.
#pragma once

#include <cstdint>

#include "dialog/control/vcontrol.h"
#include "runtime/vrect.h"

typedef struct vtimer vtimer;

namespace vsliderinternal {

// ---- along and across ------------------------------------------------------------------------------
//
// A horizontal slider runs along x, a vertical one along y (its value grows
// upwards, as window y does). The helpers read and build rectangles in
// those terms so that one figure serves both orientations.

inline int alongStart(const vrect &r, bool vertical) { return vertical ? r.y : r.x; }
inline int alongLength(const vrect &r, bool vertical) { return vertical ? r.height : r.width; }
inline int acrossStart(const vrect &r, bool vertical) { return vertical ? r.x : r.y; }
inline int acrossLength(const vrect &r, bool vertical) { return vertical ? r.width : r.height; }

// A rectangle from its start and length along the slider and across it.
vrect alongRect(bool vertical, int along, int across, int length, int thickness);
// A rectangle given relative to the item's origin in horizontal terms
// (u along, v across): for a vertical slider the axes are exchanged.
vrect localRect(const vrect &item, bool vertical, int u, int v, int length, int thickness);

// ---- per look ---------------------------------------------------------------------------------------

// The default item size (the class's size for new items) and the minimum
// and natural size, for a horizontal slider; a vertical one swaps them.
void defaultSize(int kind, int *width, int *height);
void minimumSize(int kind, bool marks, int *width, int *height);

// The rectangle the thumb travels along.
vrect trackRect(int kind, const vrect &item, bool vertical, bool marks, int lineWidth);

// The thumb's length for a track of that thickness and length (before it
// is limited to the track's length).
int thumbLength(int kind, int thickness, int trackLength, int32_t min, int32_t max, int32_t view);
// The Windows look's thumb, as long as its glyphs are.
inline constexpr int kWindowsThumbLength = 11;

// ---- value and position -----------------------------------------------------------------------------

// Ranges above this are halved before the divisions.
inline constexpr int64_t kScaleLimit = int64_t{1} << 20;

// Max - View - Min, or 0 when negative (64 bits: any 32-bit Min and Max).
int64_t travelRange(int32_t min, int32_t max, int32_t view);
// The thumb's distance from the track's start for the value, with `room`
// the track's length less the thumb's: always within 0..room.
int thumbOffset(int32_t value, int32_t min, int32_t max, int32_t view, int room);
// The value a thumb at distance `offset` from the track's start stands
// for (the offset taken within 0..room): Min at 0, Max - View at room,
// and between them the value whose thumb lies nearest the offset.
int32_t valueAtOffset(int offset, int room, int32_t min, int32_t max, int32_t view);

// CUA and Open Look tick spacing: (length - margin) x Page / (Max - Min -
// View) as a real number, 0 when Max - Min < View (and when the divisor is
// 0).
double tickSpacing(int length, int margin, int32_t min, int32_t max, int32_t view, int32_t page);

}  // namespace vsliderinternal

typedef struct vslider vslider;

namespace vsliderinternal {

// What the drawing reads of a slider, gathered once per drawing.
struct Shape {
  int kind;
  bool threeD;
  vrect item, track, thumb;
  bool vertical, marks;
  bool thumbShows;  // enabled and the range not empty
  bool focusShown;
  int32_t min, max, view, page;
  int lineWidth;
};
Shape shapeOf(vslider *slider);

// The part of the screen the thumb's picture covers: the thumb, or with
// the Motif focus frames the thumb grown into the item's edge. Only a
// picture that is the thumb alone is the same wherever it stands, and may
// be moved by copying its pixels.
vrect paintedThumb(const Shape &shape, const vrect &thumb);

// The drawing per look (slots 72 and 73).
void draw(vslider *slider);
void drawFocus(vslider *slider);
// A pressed part drawn pressed, and the area its release must repaint
// (empty for parts the look draws no pressed state for).
void drawPressed(vslider *slider, int part);
vrect pressedArea(vslider *slider, int part);

// The Windows look's module colours (black, light and dark grey), made on
// first drawing and released at the module's shutdown.
void releaseColours(void);

// The blink state of the Windows looks' focus mark.
bool blinkOn(void);

// ---- what every slider class shares -------------------------------------------------------------------
//
// One module state serves the slider and its subclasses (the scroll bar):
// only one press is tracked and only one item has the focus at a time.
struct Shared {
  // The track rectangle computed by the last hit test, and the distance
  // along it from the thumb's start to the pointer at the press.
  vrect track;
  int grab;
  // Windows looks: the focus blink timer (0.5 s, repeating, made with the
  // class), the slider it serves and whether the mark shows now.
  vtimer *blink;
  vslider *blinking;
  bool blinkOn;
};
extern Shared shared;

// The slider's presses (a part table's press entries), which a subclass's
// own part tables take as they are: each moves through vsliderMoveToValue,
// so the subclass's override shows the move. The thumb follows the pointer
// from the grab offset of the last hit test.
int pressLineDecrement(vcontrol *c, vevent *e);
int pressLineIncrement(vcontrol *c, vevent *e);
int pressPageDecrement(vcontrol *c, vevent *e);
int pressPageIncrement(vcontrol *c, vevent *e);
int pressThumb(vcontrol *c, vevent *e);

}  // namespace vsliderinternal
