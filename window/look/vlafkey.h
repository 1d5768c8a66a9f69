// Key names: the text of a key binding for native menus, and the painters
// that show key bindings in the toolkit's own menus (installed by the look
// with vdrawSetKeyBindingPainter).
//
// A key binding word holds the key code in its high 16 bits and the
// modifiers in its low byte: 1 Alt, 2 Ctrl, 4 Shift, 8 the command key.
// Before a binding is shown the bit 8 is replaced by the modifier bits of
// the command key ("commandkey", default 8), so "Cmd+" is shown only while
// that mapping keeps the bit 8.
//
// Key codes are character codes 0-255 and the named keys of
// window/app/vkeycode.h. Keypad digits are named by their digit, function
// keys "F1" to "F35"; a character key by its upper-case form when it is a
// letter, a digit, a digit-like character (superscripts, fractions) or
// punctuation, "Space" for a blank and "Unknown" for anything else; any
// other code is named as code 0 ("Unknown").
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vstr.h"

// The key's name, at most vlafKEY_NAME_SIZE bytes with the terminator.
inline constexpr size_t vlafKEY_NAME_SIZE = 16;
void vlafGetKeyName(uint16_t key, char name[vlafKEY_NAME_SIZE]);

// The binding's text: "Ctrl+", "Cmd+", "Alt+", "Shift+" (in this order,
// each modifier present) and the key's name.
vstr *vlafKeyBindingString(uint32_t binding);
// Shows the key's name at the current point.
void vlafKeyName(uint16_t key);
// The text painter (the Windows, Motif, CUA and Win95 looks): "Cmd+",
// "Ctrl+", "Shift+", "Alt+" (this order) and the key's name.
void _vlafShowKeyBindingText(uint32_t binding);
// The glyph painter (the Open Look and None looks): the key caps of Cmd,
// Ctrl, Shift and Alt (this order), then the key's cap, its name when it
// has no cap, or the upper-case character.
void _vlafShowKeyBindingGlyphs(uint32_t binding);
// Paints the glyph as a mask at the current point and moves right by its
// width plus 1.
void _vlafShowKeyCapGlyph(int glyph);
