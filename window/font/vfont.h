// Fonts: a registry of families, faces and fonts that the platform fills,
// found by specification strings, and the table of metric functions the
// platform installs.
//
// A specification is a sequence of terms separated by "-", for example
// "family:Times-face:Bold Italic-size:12". A term may start with "~" (it
// then keeps the faces it does not match). Keywords, compared without
// regard to case or accents:
//   family:  the family name (the text up to the next "-", blanks included)
//   face:    a face word; every following blank-separated word up to the
//            next "-" is one more face word, and keywords are not recognised
//            among them
//   size:    or a leading digit: a size in points
//   matrix:  or a leading "[": a matrix in text form, up to the next "]"
//   foundry:, encoding:  the family's other two names
//   device:  a driver index, which must be registered
// A term without a keyword matches any of the family's names or a face word.
// Names are looked up, never added, so a text nobody registered matches no
// face. Finding filters every face by each term in order: a term that would
// leave no face is ignored, and filtering stops once one face is left; the
// platform's default terms then decide among several.
//
// Every driver (at most 32) has one word in each family, face and font for
// its native objects. The registry lives for the process; what a
// specification found once it keeps finding.
//
// Failures raise: Module/Startup "no fonts have been registered" when a font
// is needed and none is; Module/Limit for a 33rd driver; Arg/Range for a
// driver index that is not registered, or a size or matrix that is not
// finite; the number formats' exceptions for a size or device that does not
// read as a number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vfixed.h"
#include "runtime/vmatrix.h"
#include "runtime/vport.h"
#include "runtime/vrect.h"

typedef struct vscribe vscribe;
typedef char vname;
typedef struct vfontFamily vfontFamily;
typedef struct vfontFace vfontFace;
typedef struct vfont vfont;

inline constexpr int vfontMAX_DRIVERS = 32;

enum : uint16_t {
  vfontFamilyFACES_SORTED = 1,
  vfontFamilyFIXED_PITCH = 2,
  vfontFaceSIZES_SORTED = 1,
  vfontPOINT_SIZE = 1,  // a = d, b = c = 0, a not negative: a plain point size
  vfontUPRIGHT = 2,     // b = c = 0 and a, d not negative: no rotation, shear or mirroring
};

// A face name split at blanks, each word interned; shared by the faces of
// one name.
typedef struct vfontWordList {
  uint32_t count;
  const vname **words;
} vfontWordList;

struct vfontFamily {
  const vname *name, *foundry, *encoding;
  uint16_t flags;        // vfontFamily...
  vfontFace **faces;     // varray
  uint32_t driverMask;   // bit d: registered for driver d
  vword *driverWords;    // one per driver slot
};

struct vfontFace {
  const vname *name;
  vfontFamily *family;
  const vfontWordList *words;
  uint16_t flags;        // vfontFaceSIZES_SORTED
  vfont **fonts;         // varray
  uint32_t driverMask;
  vword *driverWords;
};

// A face at one matrix.
struct vfont {
  const vmatrix *matrix;  // interned: equal matrices share one record
  vfontFace *face;
  const vname *spec;      // the canonical specification, made on first request
  vword reserved;         // 0
  uint16_t flags;         // vfontPOINT_SIZE, vfontUPRIGHT
  uint32_t driverMask;
  vword *driverWords;     // the platform's native font per driver
};

// The metric functions. Each fills all its outputs; metrics and advances
// are 16.16 values. Until the platform installs its own, every metric is 0.
typedef struct vfontMetricTable {
  void (*unused)(void);  // slot 0
  void (*maxAdvance)(vfont *font, vfixed *x, vfixed *y);
  void (*bounds)(vfont *font, vrectFixed *rect);
  vfixed (*ascent)(vfont *font);
  vfixed (*descent)(vfont *font);
  void (*stringAdvance)(vfont *font, const char *characters, size_t length, vfixed *x, vfixed *y);
  void (*stringBounds)(vfont *font, const char *characters, size_t length, vrectFixed *rect);
} vfontMetricTable;

// The installed table; other managers call its slots directly.
extern vfontMetricTable vfontMetrics;

typedef void (*vfontRegistrarFunc)(void);
// Registers the platform's family of the name with all its faces, when the
// platform has one.
typedef void (*vfontFamilyFinderFunc)(const char *name);

// ---- for the platform layer ---------------------------------------------------------------

// The function that registers the platform's fonts, called whenever a font
// is needed while none is registered.
void vfontSetRegistrar(vfontRegistrarFunc registrar);
// A new driver index, from 0 in registration order.
int vfontRegisterDriver(void);
// The platform's families registered when first asked for: `one` registers
// a family by name, `all` every family. A find whose first term (the
// default terms' first, for an empty specification) names a family asks
// for that family alone, and needs no other once it is registered; every
// other find, vfontSortFamilies and vfontGetFamilies ask for all, once.
// The families registered before and by `one` must be whole: those
// registered later add no face to them. Each name is asked for once.
void vfontSetFamilyFinder(vfontRegistrarFunc all, vfontFamilyFinderFunc one);
// The registered family of the name (or of the name with its first
// letter's case changed, as a family term matches it) that the driver
// registered (any family when the driver is below 0), after asking the
// family finder for it; null when there is none. The first in sorted order
// when several are.
vfontFamily *vfontFindFamily(const char *name, int driver);
// Copies the table; a null slot keeps the default (zero) function.
void vfontSetMetrics(const vfontMetricTable *table);
// Announces that some font now measures differently than before (a metric
// table whose values changed). Installing a table, setting a driver's font
// or face data and resetting the registry announce it too.
void vfontMetricsChanged(void);
// A number that differs from every earlier one after each announcement:
// metrics a caller remembers for a font are good while it stays the same.
// Read inline: a layout asks for it at every character it measures.
extern uint32_t _vfontMetricsGeneration;
inline uint32_t vfontGetMetricsGeneration(void) { return _vfontMetricsGeneration; }
// Parses the specification (consumed) into the terms that decide among
// faces a find leaves several of. Its names are looked up as it is parsed,
// so it is set after the fonts it names are registered.
void vfontSetDefaultSpec(vscribe *specification);

// A driver below 0 is none; one at or above the driver count raises
// Arg/Range before anything changes. A null foundry or encoding is the empty
// name.
vfontFamily *vfontRegisterFamily(const vname *name, const vname *foundry, const vname *encoding, int fixedPitch,
                                 int driver);
vfontFace *vfontRegisterFace(vfontFamily *family, const vname *name, int driver);
// The face's font at the matrix: its nearest font when that compares equal
// (vmatrixCompare), else a new one.
vfont *vfontRegisterSize(vfontFace *face, const vmatrix *matrix, int driver);
// vfontRegisterSize at [points 0 0 points 0 0], no driver.
vfont *vfontRegisterPointSize(vfontFace *face, double points);
void vfontSetDriverFont(vfont *font, int driver, vword native);
void vfontSetFaceDriverData(vfontFace *face, int driver, vword data);

// Sorts the families (name, foundry, encoding) when needed, calling the
// registrar first when there is none, and answers how many there are.
int vfontSortFamilies(void);
// The families in the order of the last sort.
vfontFamily *const *vfontGetFamilies(void);
// Sorts the family's faces by name when needed; answers how many there are.
int vfontSortFaces(vfontFamily *family);

// ---- for clients ----------------------------------------------------------------------------

// The font for the specification (consumed).
vfont *vfontFind(vscribe *specification);
// The font found for the given specification, "-", and the font's own
// canonical one: the given terms win, the font's fill in.
vfont *vfontDerive(vfont *font, vscribe *specification);
// "family:F-face:W-size:S-encoding:E-foundry:O", or "matrix:[...]" in place
// of the size when the font is not a plain point size; cached in the font.
const vname *vfontGetSpec(vfont *font);
// A font is stored as a tag resource holding its canonical specification.
vfont *vfontLoad(vresource resource);
void vfontStore(vfont *font, vresource resource);

vfixed vfontGetMaxCharWidth(vfont *font);
// Ascent plus descent.
vfixed vfontGetHeight(vfont *font);
vfixed vfontStringWidth(vfont *font, const char *characters, size_t length);
// The advance rounded to whole pixels: (v + 0x8000) >> 16.
void vfontStringAdvance(vfont *font, const char *characters, size_t length, int *x, int *y);
// The advance of a scribe's text (consumed; 8-bit characters), measured in
// place when its characters lie ready in memory.
void vfontScribeAdvanceFixed(vfont *font, vscribe *text, vfixed *x, vfixed *y);
void vfontScribeAdvance(vfont *font, vscribe *text, int *x, int *y);
