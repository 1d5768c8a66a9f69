// Glyphs drawn at the layout font's advances (text/tests/layout_font.h).
//
// The layout font only measures: the glyphs come from the platform font the
// native driver realises for the text's font, whose advances are its own
// (a proportional font, unlike the table). Shown in one piece, a string would
// put its glyphs off the cells the layout gave them. install() puts a copy
// of the native drawing driver in place, for windows and for images, whose
// text slot shows each character by itself at the start of its cell: the
// pen's start stepped by the layout font's advance of the characters before
// it, in user space, carried to the device by the text matrix as the
// engine steps its own per-character shows. Every other slot is the native
// driver's. The glyph's baseline is the layout's, so a glyph whose ink is
// no wider than its advance and stays within the ascent and descent (the
// lower-case letters, digits and punctuation of a 12-point font against
// the default 10 pixels, ascent 10, descent 3) is whole inside its cell.
#pragma once

#include "runtime/vmatrix.h"
#include "text/tests/layout_font.h"
#include "window/app/vwindowhooks.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"

namespace layoutglyphs {

// The native driver's text slot, once per character.
inline void showText(void *data, const char *characters, int count, const vmatrixFixed *textMatrix) {
  vfont *font = vdrawCurrentState ? vdrawCurrentState->attributes->font : nullptr;
  if (!font || count <= 1) {
    vdrawMSWDriver.showText(data, characters, count, textMatrix);
    return;
  }
  // The text matrix maps the font's space (the font matrix) onto the
  // device: a user distance goes through the font matrix's inverse first.
  vmatrix fontInverse, text;
  vmatrixInvert(font->matrix, &fontInverse);
  vmatrixFixedToFloat(textMatrix, &text);
  for (int i = 0; i < count; ++i) {
    vfixed userX, userY;
    vfontMetrics.stringAdvance(font, characters, static_cast<size_t>(i), &userX, &userY);
    double fx, fy, dx, dy;
    vmatrixTransformDistance(&fontInverse, vfixedToDouble(userX), vfixedToDouble(userY), &fx, &fy);
    vmatrixTransformDistance(&text, fx, fy, &dx, &dy);
    vmatrixFixed at = *textMatrix;
    at.tx = vfixedFromDouble(vfixedToDouble(textMatrix->tx) + dx);
    at.ty = vfixedFromDouble(vfixedToDouble(textMatrix->ty) + dy);
    vdrawMSWDriver.showText(data, characters + i, 1, &at);
  }
}

inline const vdrawDriver &driver() {
  static const vdrawDriver copy = [] {
    vdrawDriver d = vdrawMSWDriver;
    d.showText = showText;
    return d;
  }();
  return copy;
}

// Windows and images (off-screen drawing included) draw through the copy
// from now on; the layout font's metrics measure.
inline void install() {
  layoutfont::reset();
  vfontSetMetrics(&layoutfont::table);
  vwindowInstallDrawing(
      [](vwindow *window, int flags) { vdrawSetDevice(flags, window, nullptr, &vdrawDefaultOps, &driver()); });
  vwindowInstallImageDriver([] { vdrawRegisterImageDriver(&driver(), vdrawTargetIMAGE); });
}

}  // namespace layoutglyphs
