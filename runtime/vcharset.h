// Character sets and character tables.
//
// Internal text is 8-bit Windows ANSI (code page 1252 with 0x80, 0x8E and
// 0x9E carrying no character: those bytes, like 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, stand for the Unicode values of the same number). Text crossing into
// the host or into a stored or transmitted format passes through conversion
// scribes that map one set to another a character at a time. Anything
// without an equivalent becomes the target's replacement character: 0xA0
// for the internal set, 0xCA for Mac Roman, a blank for ASCII and JIS X 0201.
//
// Every maker below returns a scribe (runtime/vscribe.h) over the caller's
// text: nothing is read until the scribe is read, so the text must stay valid
// until the scribe is consumed. The scribe's length counts output
// characters; 16-bit Unicode output has a character size of 2.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct vscribe vscribe;

// The host character-set code.
typedef int vcharCodeset;
enum {
  vcharCODESET_ASCII = 0,
  vcharCODESET_LATIN1 = 1,
  vcharCODESET_MAC_ROMAN = 2,
  vcharCODESET_INTERNAL = 3,  // Windows ANSI: host bytes pass through unconverted
  vcharCODESET_UNICODE = 4,
  vcharCODESET_SHIFT_JIS = 5,
  vcharCODESET_EUC_JP = 6,
  vcharCODESET_UTF8 = 7,
  vcharCODESET_GREEK = 8,
  vcharCODESET_COUNT = 9
};

// The replacement character of the internal set.
inline constexpr unsigned char vcharREPLACEMENT = 0xA0;

// ---- start-up and the host code ------------------------------------------

// Selects the character-type locale category from the environment (never the
// numeric one), determines the host code and installs the code query. Called
// on first use by every host accessor; calling it again does nothing.
void vcharStartup(void);

// The code that the current character-type locale names (3 for any name).
vcharCodeset vcharGetLocaleCodeset(void);

// The current host code (starting the manager when needed).
vcharCodeset vcharGetCodeset(void);
vcharCodeset _vcharGetCodeset(void);

// Replaces the host code (tests and embedding programs); returns the old one.
// A code outside 0..8 is accepted here and makes the host dispatch raise
// "Module" "State".
vcharCodeset vcharSetCodeset(vcharCodeset code);

// Host conversion by the current code; a code outside the table raises
// "Module" "State". With code 3 these are plain text scribes.
vscribe *vcharScribeFromHost(const char *text);
vscribe *vcharScribeToHost(const char *text);
vscribe *vcharScribeToHostSized(const char *text, size_t count);

// One character from the host set (codes 0, 1, 2, 4, 5, 6, 8; 3 returns it
// unchanged; 7 and unknown codes raise "Module" "State").
int vcharFromHost(int c);

// ---- conversion scribes ----------------------------------------------------
// "From" makers convert text of the named set to internal text; "To" makers
// convert internal text to the named set. The plain forms read zero-terminated
// text, the Sized forms a counted run (which may contain zero bytes).

vscribe *vcharScribeFromLatin1(const char *text);
vscribe *vcharScribeFromLatin1Sized(const char *text, size_t count);
vscribe *vcharScribeToLatin1(const char *text);
vscribe *vcharScribeToLatin1Sized(const char *text, size_t count);

vscribe *vcharScribeFromMacRoman(const char *text);
vscribe *vcharScribeFromMacRomanSized(const char *text, size_t count);
vscribe *vcharScribeToMacRoman(const char *text);
vscribe *vcharScribeToMacRomanSized(const char *text, size_t count);

vscribe *vcharScribeFromASCII(const char *text);
vscribe *vcharScribeFromASCIISized(const char *text, size_t count);
vscribe *vcharScribeToASCII(const char *text);
vscribe *vcharScribeToASCIISized(const char *text, size_t count);

// 16-bit Unicode: zero-terminated 16-bit text, or a count of 16-bit units.
vscribe *vcharScribeFromUnicode(const uint16_t *text);
vscribe *vcharScribeFromUnicodeSized(const uint16_t *text, size_t count);
vscribe *vcharScribeToUnicode(const char *text);            // character size 2
vscribe *vcharScribeToUnicodeSized(const char *text, size_t count);

// UTF-8. The Sized decoder is an addition of this toolkit for byte runs that
// are not zero-terminated. The encoder's copy bound counts bytes: a character
// whose bytes do not fit ends the output.
vscribe *vcharScribeFromUTF8(const char *text);
vscribe *vcharScribeFromUTF8Sized(const char *text, size_t count);
vscribe *vcharScribeToUTF8(const char *text);
vscribe *vcharScribeToUTF8Sized(const char *text, size_t count);

// ISO 8859-7.
vscribe *vcharScribeFromGreek(const char *text);
vscribe *vcharScribeFromGreekSized(const char *text, size_t count);
vscribe *vcharScribeToGreek(const char *text);
vscribe *vcharScribeToGreekSized(const char *text, size_t count);

// Shift-JIS and EUC-JP (the JIS X 0201 Roman part; double-byte characters
// have no internal equivalent).
vscribe *vcharScribeFromShiftJIS(const char *text);
vscribe *vcharScribeFromShiftJISSized(const char *text, size_t count);
vscribe *vcharScribeToShiftJIS(const char *text);
vscribe *vcharScribeToShiftJISSized(const char *text, size_t count);

vscribe *vcharScribeFromEUCJP(const char *text);
vscribe *vcharScribeFromEUCJPSized(const char *text, size_t count);
vscribe *vcharScribeToEUCJP(const char *text);
vscribe *vcharScribeToEUCJPSized(const char *text, size_t count);

// ---- single characters -----------------------------------------------------
// Each takes and returns a character value (0..255 for 8-bit sets).

int vcharFromASCII(int c);
int vcharFromLatin1(int c);
int vcharFromMacRoman(int c);
int vcharFromUnicode(int u);       // a 16-bit value
int vcharFromGreek(int c);
int vcharFromShiftJIS(int c);      // values above 0xFF give 0xA0
int vcharFromEUCJP(int c);         // 7-bit values unchanged, others 0xA0
int vcharToUnicode(int c);         // the internal character's Unicode value
int _vcharFromJISRoman(int c);
int _vcharToJISRoman(int c);

// Internal to the other single-byte sets, one character (the rules of the
// "To" scribes).
int vcharToASCII(int c);
int vcharToLatin1(int c);
int vcharToMacRoman(int c);
int vcharToGreek(int c);

// ---- character tables ------------------------------------------------------
// 256-entry tables indexed by an internal character (as unsigned char).

const unsigned char *vcharGetUpperTable(void);        // 0x9E and 0xDF unchanged
const unsigned char *vcharGetLowerTable(void);        // 0x8E unchanged
const unsigned char *vcharGetAccentStripTable(void);  // accented Latin letter to base letter
// 256 bits (32 bytes, bit c&7 of byte c>>3) marking the characters whose
// upper case is the two letters "SS": only 0xDF.
const unsigned char *vcharGetTwoLetterUpperBitmap(void);

inline int vcharIsTwoLetterUpper(int c) {
  return (vcharGetTwoLetterUpperBitmap()[(c & 0xFF) >> 3] >> (c & 7)) & 1;
}
inline int vcharUpper(int c) { return vcharGetUpperTable()[c & 0xFF]; }
inline int vcharLower(int c) { return vcharGetLowerTable()[c & 0xFF]; }
inline int vcharStripAccent(int c) { return vcharGetAccentStripTable()[c & 0xFF]; }
// Lower case, then accents stripped: the form compared by folded comparison.
inline int vcharFold(int c) { return vcharStripAccent(vcharLower(c)); }

// The character-class table: one byte of class bits per internal character.
// vcharCLASS_SPACE marks white space: tab, line feed, vertical tab, form
// feed, carriage return and blank (not the no-break space 0xA0).
inline constexpr unsigned char vcharCLASS_SPACE = 0x8;
extern const unsigned char vcharClassTable[256];

// ---- case scribes ------------------------------------------------------------
// Scribes over zero-terminated internal text. Upper case writes "SS" for a
// character marked in the two-letter bitmap (its length counts 2 for it); with
// a copy bound that leaves room for one letter only, "S" alone is written.
// Lower case and the folded form (lower case without accents) keep the
// text's length.
vscribe *vcharScribeUpper(const char *text);
vscribe *vcharScribeLower(const char *text);
vscribe *vcharScribeFolded(const char *text);

// ---- for the conversion kinds of this module -----------------------------------
const uint8_t *_vcharTableFromLatin1(void);
const uint8_t *_vcharTableToLatin1(void);
const uint8_t *_vcharTableFromMacRoman(void);
const uint8_t *_vcharTableToMacRoman(void);
const uint8_t *_vcharTableToASCII(void);
const uint8_t *_vcharTableFromGreek(void);
const uint8_t *_vcharTableToGreek(void);
const uint8_t *_vcharTableFromJISRoman(void);
const uint8_t *_vcharTableToJISRoman(void);
const uint8_t *_vcharTableFolded(void);  // lower case, then accents stripped
const uint16_t *_vcharTableToUnicode(void);
// A Unicode value (any size) to the internal set; 0xA0 without an equivalent.
uint8_t _vcharUnicodeToInternal(uint32_t u);
