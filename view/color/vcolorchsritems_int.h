// What the chooser's item and panel files share among themselves: the
// instance layouts of their item classes and the arithmetic behind the
// wheel, the plane, the row gradients, the tolerance panel and the name
// order, kept apart from the drawing so that it can be checked directly.
#pragma once

#include <cstdint>

#include "dialog/container/vcontainer.h"
#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialogitem.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "window/color/vcolor.h"

// The user colours strip: an item with its selected cell.
typedef struct vcolorchsrStrip {
  vdialogItem item;
  int selected;  // 0-15
} vcolorchsrStrip;

inline constexpr int vcolorchsrGRADIENT_COLORS = 30;
inline constexpr int vcolorchsrPLANE_COLORS = 256;

// ---- arithmetic ------------------------------------------------------------------------------------

// Saturation of wheel ring r (0-3): 65535 - r x 16383.75, truncated.
uint16_t _vcolorchsrRingSaturation(int ring);
// Hue of wheel spoke i (0-17): i x 20 degrees as a component, truncated.
uint16_t _vcolorchsrSpokeHue(int spoke);
// Plane palette entry b (0-255) for the plane (19-21) over the current
// colour, whose components of `cmy` (CMY when set, else RGB) fill the
// fixed one; the result is RGB.
void _vcolorchsrPlaneEntry(const vcolor *current, int plane, int cmy, int entry, vcolor *out);
// Gradient palette entry k (0-29) of row 0-2 in the chooser model; the
// result is RGB.
void _vcolorchsrGradientEntry(int model, int row, const vcolor *current, int reform, int entry, vcolor *out);
// The palette entry a gradient column takes: round((c + 1) x 29 / width).
int _vcolorchsrGradientColumnEntry(int column, int width);
// A single distance as three equal deltas, and three deltas as a distance.
uint16_t _vcolorchsrDeltaFromDistance(uint16_t distance);
uint16_t _vcolorchsrDistanceFromDeltas(const uint16_t delta[3]);
// The dither option menu's item for a maximum dither size; `unchanged`
// for a size above 256. And the size an item stands for.
int _vcolorchsrDitherItem(uint16_t maxDither, int unchanged);
uint16_t _vcolorchsrDitherOfItem(int item);
// The order of comparison of two named colours: negative puts `a` first.
int _vcolorchsrCompareNamed(int order, const vcolorchsrNamed *a, const vcolorchsrNamed *b);
// The module's named colours in sort order: row -> index, `count` rows.
const int *_vcolorchsrNameOrder(int order, int *count);
// Reads the user colours from a preference dictionary (missing or
// unreadable entries white, entries past 16 ignored) into `out`.
void _vcolorchsrUserColorsFrom(vresource prefs, vcolor out[vcolorchsrUSER_COLORS]);
// The marker point of the wheel item for the chooser's colour.
void _vcolorchsrWheelSquare(vdialogItem *wheel, vrect *out);

// ---- the classes' helpers ---------------------------------------------------------------------------

// The chooser an item of the chooser belongs to (its data), or null.
inline vcolorchsr *_vcolorchsrOf(vdialogItem *item) {
  return static_cast<vcolorchsr *>(const_cast<void *>(vdialogItemGetData(item)));
}
// Classes made by each file, into the module record.
void _vcolorchsrMakeWheelClass(vcolorchsrModule *module);
void _vcolorchsrMakeStripClass(vcolorchsrModule *module);
void _vcolorchsrMakePanelClasses(vcolorchsrModule *module);
// Sets a component slider's value (0-10000) without notification.
void _vcolorchsrSetSliderValue(vcontrol *slider, int32_t value);
// Writes "%.2f" of the number into the edit.
void _vcolorchsrWriteEdit(vtextitem *edit, double value);
// Reads an edit's number (0 for text that is not a number), clamped to
// 0 .. maximum.
double _vcolorchsrReadEdit(vtextitem *edit, double maximum);
// Rebuilds the strip's cell of a user colour.
void _vcolorchsrInvalUserColor(vcolorchsr *chooser, int index);
// Makes the name panel's rows from the module's named colours.
void _vcolorchsrFillNames(vcolorchsr *chooser);
