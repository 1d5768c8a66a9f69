// The value formatter: a format text with %-conversions and a list of
// arguments become a scribe.
//
// Nothing is copied while formatting: literal stretches of the format become
// sized scribes over the format text, each conversion a scribe of its own,
// and the result is a compound that keeps the format text alive until it is
// read. The characters are produced when the result is read.
//
// A conversion is written
//   % [flags] [width] [.precision] [l] key
// flags: "-" left-justifies, "+" (vformatFLAG_PLUS), blank
// (vformatFLAG_BLANK), "#" (vformatFLAG_ALTERNATE); width: digits (a leading
// 0 pads with "0") or "*" (the next int argument; negative pads nothing);
// precision: "." and digits or "*" (missing or negative counts as 0; none is
// -1); "l" sets vformatFLAG_LONG. The key selects the conversion in a table
// of 128 keys that other modules extend with vformatRegister. A key without
// a conversion converts nothing: only the "%" is dropped. "%%" gives "%", and
// a "%" ending the format stays.
//
// Built-in keys: s (zero-terminated text; "<null>" for null, or precision
// blanks when a precision is given; at most precision characters), N (a
// name: as s), L (a static literal, at most precision characters; null
// raises Arg/Null), S (a scribe, consumed), c (a character passed as int).
//
// The argument list must match the conversions: missing arguments are not
// detected.
#pragma once

#include <cstdarg>
#include <cstddef>

typedef struct vscribe vscribe;

enum {
  vformatFLAG_PLUS = 1,
  vformatFLAG_BLANK = 2,
  vformatFLAG_ALTERNATE = 4,
  vformatFLAG_LONG = 8
};

// A conversion: called with the flags, the precision (-1 for none), the
// format cursor at the key, the characters left in the format from the key
// on, and the argument cursor. It advances the cursor past its key (and past
// any further characters of the format it consumes, never beyond the
// characters left), takes its arguments from the argument cursor, and
// returns a scribe, which the formatter consumes (null: nothing).
typedef vscribe *(*vformatFunc)(int flags, int precision, const char **cursor, size_t left, va_list *arguments);

// Formats under a static format text.
vscribe *vformatLiteral(const char *format, ...);
// Formats under a format scribe (consumed).
vscribe *vformatScribe(vscribe *format, ...);
// The result takes over the format scribe when its characters lie in memory,
// or else a counted string drained from it. A format scribe of 16-bit
// characters raises Arg (after being consumed).
vscribe *vformatScribeVA(vscribe *format, va_list arguments);

// Installs a conversion for a key from 1 to 127; a later registration of a
// key replaces the earlier one, and a null function switches the key off. Any other key raises Arg "Format function key
// out of valid range".
void vformatRegister(int key, vformatFunc function);
// The conversion installed for a key, or null.
vformatFunc vformatGetFunction(int key);
