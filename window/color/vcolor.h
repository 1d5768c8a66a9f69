// Colours: device-independent values in three colour models, the shared
// specifications that carry their matching tolerances, and shared colours
// interned in one sorted, reference-counted table.
//
// A colour value (vcolor) is a spec pointer and three unsigned 16-bit
// components. In the RGB model they are red, green, blue; in HLS hue,
// lightness, saturation (hue 0..65535 is one turn); in CMY cyan, magenta,
// yellow. A component c scales to the real c / 65535.0 and a real x back to
// trunc(x * 65535), so every component survives a round trip; these files
// are built without floating-point contraction so that conversions give the
// same bits on every machine.
//
// Specs are interned: a colour never owns its spec, and equal specs are one
// record that lives until the module shuts down.
//
// Shared colours (vcolorShared) are what drawing uses: always RGB, kept in
// one table sorted by red, green, blue and spec, with a 16-bit reference
// count; a count of vcolorPERMANENT_COUNT or more never changes. Black and
// white are permanent from start-up. Per-device data (pixel values, pens,
// brushes) hangs on a shared colour's ring.
//
// The module starts on first use of any entry point and shuts down at
// process exit (_vcolorShutdown); it can start again afterwards.
// Every failure raises (runtime/vex.h): "Arg" for a model that is none of
// the three or a stored value that is not one of the listed ones.
#pragma once

#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vport.h"
#include "runtime/vring.h"

typedef struct vcolor vcolor;
typedef struct vcolorModel vcolorModel;

// Converts `source` into the destination's storage (which may be the
// source itself), setting the destination's spec and components.
typedef void (*vcolorConvertFunc)(const vcolor *source, vcolor *destination);
// Blends `colour` toward `other` in place by `fraction` (0 keeps it).
typedef void (*vcolorBlendFunc)(vcolor *colour, double fraction, const vcolor *other);

typedef struct vcolorConversion {
  const vcolorModel *model;  // the target ("to") or source ("from") model
  vcolorConvertFunc convert;
} vcolorConversion;

// A colour model; the three models are compared by identity.
struct vcolorModel {
  vcolorConversion to[2];    // this model into each other model
  vcolorConversion from[2];  // each other model into this one
  vcolorBlendFunc blend;
};

extern const vcolorModel vcolorModelRGB;
extern const vcolorModel vcolorModelHLS;
extern const vcolorModel vcolorModelCMY;

// Delta types: the low five bits of vcolorSpec::deltaType.
enum : uint16_t {
  vcolorDELTAS_RGB = 0,  // three tolerances, one per component of the model
  vcolorDELTAS_HLS = 1,
  vcolorDELTAS_CMY = 2,
  vcolorDELTA_SINGLE = 16,  // set: only delta 1 counts, for every component
  vcolorDELTA_RGB = 16,
  vcolorDELTA_HLS = 17,
  vcolorDELTA_CMY = 18,
  vcolorDELTA_TYPE_MASK = 0x1F
};

// A delta of this value is not set.
inline constexpr uint16_t vcolorDELTA_UNSET = 0x3FFF;
inline constexpr uint16_t vcolorDEFAULT_MAX_DOT_DITHER = 4;
// A shared colour with this count or more is permanent.
inline constexpr uint16_t vcolorPERMANENT_COUNT = 64000;

// Matching tolerances and the dithering limit of a colour. Never changed
// once interned.
typedef struct vcolorSpec {
  const vcolorModel *model;
  vword reserved;          // 0 in every spec made here; compared when interning
  uint16_t deltaType;      // vcolorDELTA... (low five bits)
  uint16_t maxDotDither;   // largest dither cell a device may use
  uint16_t delta[3];       // vcolorDELTA_UNSET when not set
} vcolorSpec;

struct vcolor {
  const vcolorSpec *spec;  // interned; never owned by the colour
  uint16_t component[3];
};

typedef struct vcolorShared {
  vcolor color;        // always RGB once interned
  vring *ring;         // per-device data, or null
  vword outsideTable;  // 0 while in the shared table
  uint16_t count;      // references; vcolorPERMANENT_COUNT or more: permanent
} vcolorShared;

// ---- values and models ------------------------------------------------------------------

// Black in the default RGB spec (one RGB delta, unset; dither limit 4).
void vcolorInit(vcolor *colour);
// Black in the default spec of the model.
void vcolorInitModel(vcolor *colour, const vcolorModel *model);
// The same on a colour from the colour pool.
vcolor *vcolorCreate(void);
vcolor *vcolorCreateModel(const vcolorModel *model);
// Gives a pooled colour back; a colour embedded elsewhere is left as it is.
void vcolorDestroy(vcolor *colour);
void vcolorCopy(const vcolor *source, vcolor *destination);
void vcolorInitCopy(const vcolor *source, vcolor *destination);

// Converts the colour in place (its spec follows the model).
void vcolorSetModel(vcolor *colour, const vcolorModel *model);
// The conversion behind vcolorSetModel: `destination` (may be `source`)
// becomes `source` in the target model.
void _vcolorConvert(const vcolor *source, vcolor *destination, const vcolorModel *target);

// Set the colour from components of the named model. A colour of another
// model keeps its model and spec and receives the converted components.
void vcolorSetRGB(vcolor *colour, uint16_t red, uint16_t green, uint16_t blue);
void vcolorSetHLS(vcolor *colour, uint16_t hue, uint16_t lightness, uint16_t saturation);
void vcolorSetCMY(vcolor *colour, uint16_t cyan, uint16_t magenta, uint16_t yellow);
void vcolorGetRGB(const vcolor *colour, uint16_t *red, uint16_t *green, uint16_t *blue);
void vcolorGetHLS(const vcolor *colour, uint16_t *hue, uint16_t *lightness, uint16_t *saturation);
void vcolorGetCMY(const vcolor *colour, uint16_t *cyan, uint16_t *magenta, uint16_t *yellow);
uint16_t vcolorGetRed(const vcolor *colour);
uint16_t vcolorGetGreen(const vcolor *colour);
uint16_t vcolorGetBlue(const vcolor *colour);
uint16_t vcolorGetHue(const vcolor *colour);
uint16_t vcolorGetLightness(const vcolor *colour);
uint16_t vcolorGetSaturation(const vcolor *colour);
uint16_t vcolorGetCyan(const vcolor *colour);
uint16_t vcolorGetMagenta(const vcolor *colour);
uint16_t vcolorGetYellow(const vcolor *colour);
// Components as reals, each c / 65535.0.
void vcolorGetRGBReal(const vcolor *colour, double *red, double *green, double *blue);
void vcolorGetHLSReal(const vcolor *colour, double *hue, double *lightness, double *saturation);
// True when the RGB components are equal; specs are ignored.
int vcolorEqual(const vcolor *a, const vcolor *b);

// The scaling every conversion uses.
inline double vcolorComponentToReal(uint16_t component) { return component / 65535.0; }
// trunc(x * 65535), clamped to 0..65535 (NaN gives 0).
uint16_t vcolorComponentFromReal(double x);

// ---- specs ------------------------------------------------------------------------------

// Three deltas of a model: the colour is converted into that model first.
void vcolorSetRGBDeltas(vcolor *colour, uint16_t d1, uint16_t d2, uint16_t d3);
void vcolorSetHLSDeltas(vcolor *colour, uint16_t d1, uint16_t d2, uint16_t d3);
void vcolorSetCMYDeltas(vcolor *colour, uint16_t d1, uint16_t d2, uint16_t d3);
// One delta for every component of a model: converted likewise.
void vcolorSetRGBDelta(vcolor *colour, uint16_t delta);
void vcolorSetHLSDelta(vcolor *colour, uint16_t delta);
void vcolorSetCMYDelta(vcolor *colour, uint16_t delta);
void vcolorSetMaxDotDither(vcolor *colour, uint16_t limit);

// ---- shared colours ---------------------------------------------------------------------

// The shared colour equal to the colour (its RGB value and spec), the caller
// holding one reference.
vcolorShared *vcolorIntern(const vcolor *colour);
// Loads a stored colour and interns it.
vcolorShared *vcolorLoadIntern(vresource resource);
void vcolorRetain(vcolorShared *shared);
// Drops one reference; at 0 the device data is destroyed and the colour
// leaves the table and goes back to its pool.
void vcolorRelease(vcolorShared *shared);
vcolorShared *vcolorGetBlack(void);
vcolorShared *vcolorGetWhite(void);
// A private shared colour outside the table: count 1, black, no ring.
vcolorShared *vcolorCreateShared(void);
vcolorShared *vcolorCreateSharedModel(const vcolorModel *model);
// The ring member with that operations table, added (data = the shared
// colour) and made the ring's entry when absent.
vring *vcolorAttachData(vcolorShared *shared, const vringOps *kind);

// ---- stored form ------------------------------------------------------------------------
//
// A dictionary: "Type" the tag "vcolorSpec", "vcolorClass" the model (0 RGB,
// 1 HLS, 2 CMY), "vcolorComponent1".."3", and when set "vcolorDeltaType"
// with "vcolorDelta1" (single types) or "vcolorDelta1".."3", and
// "vcolorMaxDotDither" when not 4. An older form without "vcolorClass" holds
// an RGB colour and an optional "vcolorRGBDelta". Stored integers are taken
// to 16 bits; a missing component reads as 0, a missing delta as unset.

void vcolorLoadInit(vcolor *colour, vresource resource);
vcolor *vcolorLoad(vresource resource);
// Writes the form above and removes the colour tags it did not write, so a
// stale delta or dither limit never comes back on load.
void vcolorStore(const vcolor *colour, vresource resource);

// ---- module -----------------------------------------------------------------------------

void _vcolorStartup(void);
// Releases every shared colour and frees the specs and pools; the next use
// starts the module afresh.
void _vcolorShutdown(void);
