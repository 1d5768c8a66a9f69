// Key names and the text painter of key bindings.
#include "window/look/vlafkey.h"

#include <cstdio>
#include <cstring>

#include "resource/prefs/vpref.h"
#include "runtime/vcharset.h"
#include "runtime/vscribe.h"
#include "window/app/vkeycode.h"
#include "window/draw/vdraw.h"
#include "window/look/vlafimage.h"
#include "window/raster/vimage.h"

namespace {

// One entry of the code-to-name table. The names are string literals, so a pointer returned from
// the table stays valid for the life of the process.
struct NamedKey {
  uint16_t code;
  const char *name;
};

constexpr NamedKey kNamedKeys[] = {
    {vkeyCUT, "Cut"},
    {vkeyCOPY, "Copy"},
    {vkeyPASTE, "Paste"},
    {vkeyFRONT, "Front"},
    {vkeyOPEN, "Open"},
    {vkeyPROPERTIES, "Properties"},
    {vkeyPAGE_UP, "PgUp"},
    {vkeyPAGE_DOWN, "PgDn"},
    {vkeyBACKSPACE, "Backspace"},
    {vkeyTAB, "Tab"},
    {vkeyLINE_FEED, "LineFeed"},
    {vkeyCLEAR, "Clear"},
    {vkeyRETURN, "Return"},
    {vkeyPAUSE, "Pause"},
    {vkeySCROLL_LOCK, "ScrollLock"},
    {vkeySYS_REQ, "SysRq"},
    {vkeyESCAPE, "Escape"},
    {vkeyHOME, "Home"},
    {vkeyLEFT, "Left"},
    {vkeyUP, "Up"},
    {vkeyRIGHT, "Right"},
    {vkeyDOWN, "Down"},
    {vkeyPRIOR, "Prior"},
    {vkeyNEXT, "Next"},
    {vkeyEND, "End"},
    {vkeyBEGIN, "Begin"},
    {vkeySELECT, "Select"},
    {vkeyPRINT, "Print"},
    {vkeyEXECUTE, "Execute"},
    {vkeyINSERT, "Insert"},
    {vkeyUNDO, "Undo"},
    {vkeyREDO, "Redo"},
    {vkeyMENU, "Menu"},
    {vkeyFIND, "Find"},
    {vkeyCANCEL, "Cancel"},
    {vkeyHELP, "Help"},
    {vkeyBREAK, "Break"},
    {vkeyMODE_SWITCH, "ModeSwitch"},
    {vkeyNUM_LOCK, "NumLock"},
    {vkeyENTER, "Enter"},
    {vkeyKEYPAD_F1, "KeypadF1"},
    {vkeyKEYPAD_F2, "KeypadF2"},
    {vkeyKEYPAD_F3, "KeypadF3"},
    {vkeyKEYPAD_F4, "KeypadF4"},
    {vkeyKEYPAD_MULTIPLY, "*"},
    {vkeyKEYPAD_ADD, "+"},
    {vkeyKEYPAD_SEPARATOR, ","},
    {vkeyKEYPAD_SUBTRACT, "-"},
    {vkeyKEYPAD_DECIMAL, "."},
    {vkeyKEYPAD_DIVIDE, "/"},
    {vkeySHIFT_LEFT, "Shift"},
    {vkeySHIFT_RIGHT, "Shift"},
    {vkeyCTRL_LEFT, "Ctrl"},
    {vkeyCTRL_RIGHT, "Ctrl"},
    {vkeyCAPS_LOCK, "CapsLock"},
    {vkeySHIFT_LOCK, "ShiftLock"},
    {vkeyCMD_LEFT, "Cmd"},
    {vkeyCMD_RIGHT, "Cmd"},
    {vkeyCMD_LEFT_2, "Cmd"},
    {vkeyCMD_RIGHT_2, "Cmd"},
    {vkeyALT_LEFT, "Alt"},
    {vkeyALT_RIGHT, "Alt"},
    {vkeyWINDOWS_LEFT, "Windows"},
    {vkeyWINDOWS_RIGHT, "Windows"},
    {vkeyDELETE, "Del"},
};

// Linear search that returns the first match, or null for a code without an entry, which callers
// use to fall through to their other cases. Left and right variants share one name, so a name
// can't be turned back into a code.
const char *namedKey(uint16_t key) {
  for (const NamedKey &k : kNamedKeys)
    if (k.code == key) return k.name;
  return nullptr;
}

// Printable ASCII that is neither a letter, a digit nor a blank.
bool isPunctuation(int c) { return c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && vcharUpper(c) == vcharLower(c); }

// A character counts as a letter when changing its case changes it, so accented letters the
// character set can convert pass as well as A-Z.
bool isLetter(int c) { return vcharUpper(c) != c || vcharLower(c) != c; }

// The digits and the superscripts and fractions that read as digits.
bool isDigitLike(int c) {
  if (c >= '0' && c <= '9') return true;
  // The list is in Latin-1 (superscripts 2, 3 and 1, then the fractions 1/4, 1/2 and 3/4), so each
  // code is converted before it is compared with c.
  for (int latin1 : {0xB2, 0xB3, 0xB9, 0xBC, 0xBD, 0xBE})
    if (c == vcharFromLatin1(latin1)) return true;
  return false;
}

// The modifiers with the command key's bit replaced by its mapping.
unsigned shownModifiers(uint32_t binding) {
  // A binding holds its modifiers in the low byte (1 Alt, 2 Ctrl, 4 Shift, 8 Cmd) and its key in
  // the top 16 bits.
  unsigned modifiers = binding & 0xFF;
  // Bit 8 is cleared before the mapping is merged in. If the preference gives 2, modifiers 0xC
  // become 6 and show as Ctrl and Shift; 0xA becomes 2, so Ctrl shows once.
  if (modifiers & 8) modifiers = (modifiers & ~8u) | (unsigned)vprefGetCommandKey();
  return modifiers;
}

struct Prefix {
  unsigned bit;
  const char *text;
};
// The key caps of the glyph painter.
enum Cap { kAlt = 0, kCmd = 3, kCtrl = 4, kShift = 12, kSpace = 13, kOtherCharacter = 15 };
// The cap number is passed on unchanged as a glyph number, which works because the "ISO" set
// starts at glyph 0.
struct KeyCap {
  uint16_t code;
  int cap;
};
constexpr KeyCap kCaps[] = {
    {vkeyBACKSPACE, 1}, {vkeyCLEAR, 2}, {vkeyDELETE, 5}, {vkeyDOWN, 6},  {vkeyENTER, 7},
    {vkeyLEFT, 9},      {vkeyRETURN, 10}, {vkeyRIGHT, 11}, {vkeyTAB, 14}, {vkeyUP, 16},
};

// The key cap of a key, or -1.
int capOf(uint16_t key) {
  switch (key) {
    case vkeySHIFT_LEFT:
    case vkeySHIFT_RIGHT:
      return kShift;
    case vkeyCTRL_LEFT:
    case vkeyCTRL_RIGHT:
      return kCtrl;
    case vkeyCMD_LEFT:
    case vkeyCMD_RIGHT:
    case vkeyCMD_LEFT_2:
    case vkeyCMD_RIGHT_2:
      return kCmd;
    case vkeyALT_LEFT:
    case vkeyALT_RIGHT:
      return kAlt;
    default:
      break;
  }
  for (const KeyCap &k : kCaps)
    if (k.code == key) return k.cap;
  return -1;
}

// Array order is output order: the string form puts Ctrl first, while the painters put Cmd first
// and Alt last.
constexpr Prefix kStringOrder[] = {{2, "Ctrl+"}, {8, "Cmd+"}, {1, "Alt+"}, {4, "Shift+"}};
constexpr Prefix kPainterOrder[] = {{8, "Cmd+"}, {2, "Ctrl+"}, {4, "Shift+"}, {1, "Alt+"}};

}  // namespace

void vlafGetKeyName(uint16_t key, char name[vlafKEY_NAME_SIZE]) {
  // The table goes first, so a listed code takes its table name even if it would also pass a range
  // or character test below.
  if (const char *named = namedKey(key)) {
    std::snprintf(name, vlafKEY_NAME_SIZE, "%s", named);
    return;
  }
  if (key >= vkeyKEYPAD_0 && key <= vkeyKeypadDigit(9)) {
    std::snprintf(name, vlafKEY_NAME_SIZE, "%d", key - vkeyKEYPAD_0);
    return;
  }
  if (key >= vkeyF1 && key <= vkeyFunction(vkeyFUNCTION_KEYS)) {
    std::snprintf(name, vlafKEY_NAME_SIZE, "F%d", key - vkeyF1 + 1);
    return;
  }
  // Codes above 0xFF become 0 rather than being cut to a byte; otherwise an unnamed 0x141 would
  // pass for 0x41 and be called "A".
  const int c = key <= 0xFF ? key : 0;
  if (isLetter(c) || isDigitLike(c) || isPunctuation(c)) {
    // Letters show in upper case whichever case the binding holds, as on a key cap.
    name[0] = (char)vcharUpper(c);
    name[1] = 0;
  } else if (c == ' ') {
    std::snprintf(name, vlafKEY_NAME_SIZE, "Space");
  } else {
    std::snprintf(name, vlafKEY_NAME_SIZE, "Unknown");
  }
}

// Binding 0x00610006, for example, has modifiers 6 (2 + 4) and key 0x61, giving "Ctrl+Shift+A".
vstr *vlafKeyBindingString(uint32_t binding) {
  const unsigned modifiers = shownModifiers(binding);
  // All four prefixes take 19 characters, which leaves 44 for the key name and one for the
  // terminator; the strcat calls don't check this, so longer prefixes or names need a larger
  // buffer.
  char text[64] = "";
  for (const Prefix &p : kStringOrder)
    if (modifiers & p.bit) std::strcat(text, p.text);
  char name[vlafKEY_NAME_SIZE];
  vlafGetKeyName((uint16_t)(binding >> 16), name);
  std::strcat(text, name);
  return vstrFromBytes(text, std::strlen(text));
}

void vlafKeyName(uint16_t key) {
  char name[vlafKEY_NAME_SIZE];
  vlafGetKeyName(key, name);
  vdrawShowScribe(vscribeSized(name, std::strlen(name)));
}

void _vlafShowKeyCapGlyph(int glyph) {
  vlafShowGlyph(glyph);
  // The move is relative, by the glyph's width plus 1, so whatever is drawn next starts just after
  // this cap.
  vdrawCurrentPathOps->rMoveTo(vlafGetGlyph(glyph)->pixmap.width + 1, 0);
}

void _vlafShowKeyBindingGlyphs(uint32_t binding) {
  const unsigned modifiers = shownModifiers(binding);
  const struct {
    unsigned bit;
    int cap;
  } kModifierCaps[] = {{8, kCmd}, {2, kCtrl}, {4, kShift}, {1, kAlt}};
  for (const auto &m : kModifierCaps)
    if (modifiers & m.bit) _vlafShowKeyCapGlyph(m.cap);
  const uint16_t key = (uint16_t)(binding >> 16);
  const int cap = capOf(key);
  // A key with a cap of its own ends here, so Tab or Return is drawn as a picture and not spelled
  // out.
  if (cap >= 0) {
    _vlafShowKeyCapGlyph(cap);
    return;
  }
  // Keys beyond the character range without a cap, such as Home or F5, are written out as text
  // after the modifier caps.
  if (key > 0xFF && (namedKey(key) || (key >= vkeyKEYPAD_0 && key <= vkeyFunction(vkeyFUNCTION_KEYS)))) {
    vlafKeyName(key);
    return;
  }
  const int c = key <= 0xFF ? key : 0;
  if (isLetter(c) || isDigitLike(c) || isPunctuation(c)) {
    const char upper = (char)vcharUpper(c);
    vdrawCurrentPathOps->show(&upper, 1);
  } else {
    // Space has its own cap; whatever is still unmatched gets the general one, where the text
    // forms say "Unknown".
    _vlafShowKeyCapGlyph(c == ' ' ? kSpace : kOtherCharacter);
  }
}

// Draws the binding in words, modifiers in the same order as the caps, and relies on each show
// leaving the current point at the end of its text.
void _vlafShowKeyBindingText(uint32_t binding) {
  const unsigned modifiers = shownModifiers(binding);
  for (const Prefix &p : kPainterOrder)
    if (modifiers & p.bit) vdrawShowScribe(vscribeLiteral(p.text));
  vlafKeyName((uint16_t)(binding >> 16));
}
