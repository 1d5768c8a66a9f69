// The looks' images and the drawing operations controls of every look
// share: glyphs, cursors and notice images from the "vlaf" dictionary of the
// toolkit's resource file, mnemonics, 3-D boxes, diamonds and arrows,
// dimming, focus frames and disabled text.
//
// Glyphs are numbered 0-147 across five sets of "vlaf": 0-16 "ISO" (key
// caps), 17-80 "Windows", 81-88 "Open Look", 89-116 "CUA", 117-147 "Win95",
// each the element (number - first number of its set) of the set's "Masks"
// array; they are loaded once and kept for the process. Glyph 58 is the 50%
// stipple with which the Windows looks dim.
#pragma once

#include <cstdint>

#include "runtime/vrect.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"

typedef struct vimage vimage;
typedef struct vcursor vcursor;

inline constexpr int vlafGLYPH_COUNT = 148;
inline constexpr int vlafSTIPPLE_GLYPH = 58;

// Module set-up, once per process: chooses the glyph-character painter
// (the glyph font "family:open look glyph-size:12" when it exists and the
// preference "noglyphfont" is not set, else the glyph font's masks, "Glyph
// Masks" of "Open Look") and releases the cached glyphs at exit.
void _vlafLoadImages(void);
// Destroys the cached glyphs, glyph masks and the oval button's images (at
// the module's shutdown, while the representations they gained by being
// drawn can still be released; again at exit, for nothing).
void _vlafReleaseImages(void);
// Whether the glyph font draws the glyph characters.
int _vlafUsesGlyphFont(void);
// Shows the glyph font's character at the current point: the glyph font
// moved up by the offset, or the character's mask (the offset ignored).
void _vlafShowGlyphCharacter(int code, int offset);
// Glyph 58 regrown to width x height: a copy of it, resized and cleared,
// gets the glyph tiled into it and takes its place (the glyph is left as it
// was when that fails).
void _vlafEnlargeStipple(int width, int height);

// Marks the glyphs that stand for system bitmaps for reloading (the
// Windows colours or settings changed).
void _vlafSystemBitmapsChanged(void);

// The glyph (Arg/Range outside 0-147); a missing entry raises the resource
// layer's exception.
vimage *vlafGetGlyph(int number);
// Paints the glyph's set pixels in the current colour at the current point.
void vlafShowGlyph(int number);
// The look's cursor 0-16 ("BlockCursor" ...), loaded once per record.
vcursor *vlafGetCursor(int index);
// The look's notice image 0-3 ("WarningIcon" ...), or null when the look has
// none; others raise Arg/Range "laf image out of bounds".
vimage *vlafGetNoticeImage(int index);

// Underlines the first occurrence of the character in the string drawn at
// the current point (nothing when it does not occur); the current point is
// left at the underline's end.
void vlafDrawMnemonic(const char *string, int mnemonic);
// The string placed in the rectangle (vdrawMoveToStringInRect flags), its
// mnemonic underlined when not 0, and shown; the state is restored.
void vlafDrawMnemonicString(const char *string, int mnemonic, const vrect *rect, int flags);
// A bevel of the line width inside the rectangle inset by 1, the rectangle
// inset by the line width + 1 filled when a fill is given.
void vlafDrawBox3D(const vrect *rect, vcolorShared *fill, vcolorShared *top, vcolorShared *bottom);
// A diamond of half-diagonal height / 2 with its left vertex at (x, y + b):
// upper and lower bands of the line width and the inner fill; null colours
// paint nothing.
void vlafDrawDiamond(const vrect *rect, vcolorShared *fill, vcolorShared *upper, vcolorShared *lower);
// 3-D arrows with the tip at (x, y) and the base at x + length (y + length),
// the sign of the length giving the direction.
void vlafDrawHorizontalArrow(int x, int y, int length, int halfWidth, vcolorShared *colour1, vcolorShared *colour2,
                             vcolorShared *colour3);
void vlafDrawVerticalArrow(int x, int y, int length, int halfWidth, vcolorShared *colour1, vcolorShared *colour2,
                           vcolorShared *colour3);
// Windows looks: clips what is drawn next to the stipple's pixels over the
// rectangle. Other looks: nothing.
void vlafDimRect(const vrect *rect);
// Strokes the frame inside the rectangle; dotted by the native driver in
// the Windows looks.
void vlafDrawFocusRects(const vrect *rects);
// Disabled text: dimmed in the Windows look, embossed in Win95, plain in
// the others.
void vlafDrawDimmedString(const char *string, int mnemonic, const vrect *rect, int flags, const vcolorScheme *scheme);

// Flags of vlafDrawOvalButton.
enum : int {
  vlafOVAL_MENU_MARK = 0x1,
  vlafOVAL_PRESSED = 0x2,  // colours 1 and 2 exchanged, colour 4 the fill
  vlafOVAL_FLAT = 0x4,     // a 3-D look draws the body in the fill colour only
  vlafOVAL_CACHE_KEY = 0x8,
};
// The oval button of the Open Look look in the rectangle, built from the
// glyph font's pieces (ends 9 wide and 20 high, stretched upward for a
// taller button): in a 3-D look colour 1 the light edge, colour 2 the dark
// one, colour 3 the fill; in a 2-D look colour 1 the outline and colour 3
// the fill; colour 4 the menu mark's shadow. The button is drawn into a
// cached image and mask and painted from them through the mask; the cache
// is reused while the size, colours, flags and look are those it was
// drawn for.
void vlafDrawOvalButton(const vrect *rect, int flags, vcolorShared *colour1, vcolorShared *colour2,
                        vcolorShared *colour3, vcolorShared *colour4);
