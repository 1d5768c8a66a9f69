// The native font driver: at start-up it enumerates the installed fonts
// into the font registry (window/font/vfont.h), synthesising the bold and
// italic faces a family lacks, registers the system font as the family
// "system_font" and installs the default font spec; per font it
// creates an HFONT at a whole pixel height and answers the drawing engine's
// metric queries from tables built once, in 16.16 fixed point.
//
// Heights: the platform caps a font's height at 1024 pixels. A font whose
// height would lie above the cap is measured through the instance of the
// largest point size under it, scaled to its own size (so it measures at
// its true size, and a hostile size costs no more than the cap). A font
// that is not a whole point size, or not a plain point size, is measured
// the same way through the instance of the nearest whole size below.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "window/font/vfont.h"

// The driver's metric table: slot 0 null, then maximum advance, font
// bounds, ascent, descent, string advance, string bounds.
extern const vfontMetricTable _vfontMSWDriver;

// One registered size of a face: its point size and cell height (tmHeight).
typedef struct vfontMSWSizeNode {
  int16_t points;
  int16_t cellHeight;
  struct vfontMSWSizeNode *next;
} vfontMSWSizeNode;

// A registered face's native data: the first enumerated font's metrics and
// LOGFONT, its font type, whether it is scalable (TrueType) and its sizes.
typedef struct vfontMSWFace {
  TEXTMETRICA metrics;
  LOGFONTA log;
  int16_t fontType;
  int16_t scalable;
  vfontMSWSizeNode *sizes;
} vfontMSWFace;

// A font's native instance. The three tables hold one entry per character
// from tmFirstChar to tmLastChar: the width table for variable-pitch fonts,
// the ABC tables (A, and A + B) for scalable faces whose widest character
// differs from the average. `owner` is the font the instance was made for:
// a font measured through another's instance finds that one here and
// scales its values.
typedef struct vfontMSWInstance {
  HFONT font;
  TEXTMETRICA metrics;
  int16_t *widths;
  int16_t *abcA;
  int16_t *abcAB;
  vfont *owner;
} vfontMSWInstance;

// The largest pixel height the platform makes a font at.
inline constexpr int vfontMSW_MAX_HEIGHT = 1024;

// Registers the driver, enumerates the fonts, registers the system font and
// installs the default font spec and the metric table; does nothing
// once the driver is registered.
void _vfontMSWStartup(void);
// Level 1's font (the native defaults): start-up, then "font" set in the
// dictionary to "family:system_font-size:" and the system font's point size.
typedef struct vprefDict vprefDict;
void _vfontMSWSetDefaultFontPreference(vprefDict *level);
// The driver's index: negative before start-up.
int _vfontMSWDriverIndex(void);
// The system font's point size (start-up first).
int _vfontMSWSystemPointSize(void);
// The native instance measuring the font (made on first use), and the font
// it belongs to (the font itself, or the one it is scaled from).
vfontMSWInstance *_vfontMSWInstance(vfont *font, vfont **instance);
// The LOGFONT height of a face at a size: a registered raster size's cell
// height, else the negative character height of that many pixels. A font's
// size is its em in the units of the space it is drawn in, and the font the
// drawing driver draws in has its matrix in device pixels, so the size
// becomes pixels here as it stands: the device's resolution has already
// scaled it (a font of n points drawn in points on a device of d dots per
// inch is n x d / 72 pixels), and is not applied a second time.
int _vfontMSWPixelHeight(const vfontMSWFace *face, int points);
const TEXTMETRICA *vfontGetMSWTextMetrics(vfont *font);
// The font's HFONT's LOGFONT (GetObjectA); 1 when read.
int _vfontGetMSWLogFont(vfont *font, LOGFONTA *log);
// The registered font whose face's LOGFONT matches, at the point size the
// LOGFONT measures; null when no face matches.
vfont *_vfontFromMSWLogFont(const LOGFONTA *log);
// Two LOGFONTs of the same face: escapement, orientation and weight equal,
// italic, underline and strike-out as booleans, character set equal, the
// precisions, quality and pitch-and-family equal unless either is 0, face
// names equal (case-sensitive). Height and width are ignored, except by the
// second, which also wants equal heights.
int _vfontMSWSameLogFont(const LOGFONTA *a, const LOGFONTA *b);
int _vfontMSWSameLogFontAndHeight(const LOGFONTA *a, const LOGFONTA *b);
// The system fonts (icon title, menu, message, status) as the native
// preference level records them; null forgets them. Copied.
void _vfontMSWSetSystemLogFonts(const LOGFONTA *fonts);
// 1 when the font's LOGFONT matches system font 0-3 (the recorded ones,
// else the system font object's); 0 for another index or without them.
int vwindowMatchesMSWSystemFont(vfont *font, int index);
// The exit handler: deletes every HFONT made here, frees the tables.
void _vfontMSWShutdown(void);
