// PostScript operators: the text writer every PostScript slot writes
// through (numbers through the toolkit's number format, strings escaped,
// matrices), font names and the font selection, and the operator table, a
// copy of the engine's default one whose replaced slots run the default
// operation and then write the same operation as PostScript.
#include <cmath>
#include <cstring>

#include "resource/prefs/vnum.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/color/vcolor.h"
#include "window/draw/vdraw_int.h"
#include "window/print/vprint_int.h"

namespace vprintps {

// ---- the writer --------------------------------------------------------------------------------

void Writer::flush() {
  // Without a job there is nowhere to send text, so whatever was gathered is discarded and the
  // buffer starts again at its first byte.
  if (!job_ || !used_) {
    used_ = 0;
    return;
  }
  const size_t length = used_;
  // Cleared before the calls below, which may raise: a later flush then starts empty and does not
  // send these bytes a second time. The bytes themselves stay in buffer_ until they are written or
  // copied.
  used_ = 0;
  // Only the class's own raw write gathers: a subclass that writes
  // elsewhere gets each operation's text as it is made.
  if (module.draining || vclassGetSlot(vprintClassOf(job_), vprintSLOT_WRITE_RAW) != psWriteRaw) {
    vprintWriteRaw(job_, buffer_, static_cast<long>(length), 1);
    return;
  }
  // module.pending holds the text of one job at a time, so another job's text goes out before this
  // one's is added.
  if (module.pendingJob && module.pendingJob != job_) drainPending(module.pendingJob);
  // After draining, pendingUsed is 0, so the copy below relies on module.pending being at least as
  // large as a writer's buffer_.
  if (module.pendingUsed + length > sizeof module.pending) drainPending(job_);
  std::memcpy(module.pending + module.pendingUsed, buffer_, length);
  module.pendingUsed += length;
  module.pendingJob = job_;
}

// Sends the gathered text of the given job; does nothing when the pending text belongs to another
// job or when a drain is already running. The owner and length are cleared before the write, so a
// nested call finds nothing to send twice.
void drainPending(vprint *job) {
  if (module.pendingJob != job || module.draining) return;
  const size_t length = module.pendingUsed;
  module.pendingJob = nullptr;
  module.pendingUsed = 0;
  if (!length) return;
  // While this is set, Writer::flush writes straight through. Otherwise text made during the write
  // would be copied over module.pending while its bytes are still being read.
  module.draining = true;
  try {
    vprintWriteRaw(job, module.pending, static_cast<long>(length), 1);
  } catch (...) {
    // Left set, the flag would stop later drains and turn off gathering. The text being written is
    // not put back, since its length was already cleared.
    module.draining = false;
    throw;
  }
  module.draining = false;
}

// Forgets the job's gathered text without writing it. Text pending for a different job is left
// alone.
void dropPending(vprint *job) {
  if (module.pendingJob != job) return;
  module.pendingJob = nullptr;
  module.pendingUsed = 0;
}

// Makes room for a text no longer than buffer_. A flush cannot make room for more than that, which
// is why append handles longer texts apart.
void Writer::room(size_t length) {
  if (used_ + length > sizeof buffer_) flush();
}

void Writer::append(const char *characters, size_t length) {
  // Texts are mostly a few characters: a plain loop beats a library call.
  size_t after = length;
  while (after > 0 && characters[after - 1] != '\n') --after;
  // The column is the number of characters since the last line end: "ab\ncde" gives after = 3 and
  // length 6, so column 3. A text without a line end adds its whole length.
  if (after > 0)
    module.column = length - after;
  else
    module.column += length;
  // A text larger than the whole buffer could not be copied in even after a flush, so it is handed
  // over directly.
  if (length > sizeof buffer_) {
    flush();
    vprintWriteRaw(job_, characters, static_cast<long>(length), 1);
    return;
  }
  room(length);
  std::memcpy(buffer_ + used_, characters, length);
  used_ += length;
}

// Breaks lines between texts, not inside them. The part before the first line end must fit on the
// current line, or a line end goes out first: at 3 columns below kLineLimit, a 4-character text
// moves to a new line. Callers must therefore pass a token that may not be split as one text. At
// column 0 no break is added, even if the text alone exceeds the limit.
Writer &Writer::text(const char *characters, size_t length) {
  if (!job_ || !length) return *this;
  if (characters[0] != '\n' && module.column > 0) {
    const void *lineFeed = std::memchr(characters, '\n', length);
    size_t first = lineFeed ? static_cast<size_t>(static_cast<const char *>(lineFeed) - characters) : length;
    if (module.column + first > kLineLimit) append("\n", 1);
  }
  append(characters, length);
  return *this;
}

Writer &Writer::text(const char *characters) { return text(characters, std::strlen(characters)); }

Writer &Writer::character(char c) { return text(&c, 1); }

namespace {

// A number scribe's characters and a blank.
void appendNumber(Writer &w, vscribe *number) {
  char digits[400];
  vscribeGuard held(number);
  size_t length = vscribeLength(number);
  // At most 399 characters are kept, so the blank that follows still fits in the 400 bytes.
  if (length >= sizeof digits) length = sizeof digits - 1;
  vscribeCopyOutBounded(held.release(), digits, length);
  digits[length] = ' ';
  w.text(digits, length + 1);
}

// PostScript reals are single precision: larger magnitudes would overflow.
constexpr double kLargestReal = 1e37;

// Not-a-number and infinities have no PostScript number syntax and become 0; finite values are
// clamped, so 1e40 becomes 1e37. Writer::matrix also depends on this before narrowing to float,
// where 1e40 would not fit.
double writable(double value) {
  if (!std::isfinite(value)) return 0;
  if (value > kLargestReal) return kLargestReal;
  if (value < -kLargestReal) return -kLargestReal;
  return value;
}

}  // namespace

namespace {

// The texts of the integers a page uses most (coordinates, sizes), each
// made once through the number format and kept for the document: the same
// bytes as formatting it again, without a scribe per number. Kept for one
// digit set and format; a document starts with none.
struct IntegerTexts {
  // The kept values run from -1024 to 3071: the index is value + 1024, from 0 to 4095.
  static constexpr int64_t kLowest = -1024;
  static constexpr int64_t kCount = 4096;
  // The width includes the trailing blank, which leaves 14 characters for the number.
  static constexpr size_t kWidth = 15;
  // The digit set and format the kept texts were made with, compared by address in
  // Writer::integer.
  vnumDigitSet *digits;
  vnumFormat *format;
  uint8_t length[kCount];  // 0: not made yet; kWidth + 1: too long to keep
  char text[kCount][kWidth];
};
IntegerTexts integerTexts;

}  // namespace

void forgetIntegerTexts(void) {
  integerTexts.digits = nullptr;
  integerTexts.format = nullptr;
  // Clearing the lengths is enough: a length of 0 means the characters beside it are not read
  // before they are made again.
  std::memset(integerTexts.length, 0, sizeof integerTexts.length);
}

Writer &Writer::integer(int64_t value) {
  if (!job_) return *this;
  vnumDigitSet *digits = vnumGetDecimalDigits();
  vnumFormat *format = vnumGetNormalFormat();
  // Values outside the kept range are formatted anew at each call. Inside it, 612 for example has
  // index 1636.
  int64_t index = value - IntegerTexts::kLowest;
  if (index < 0 || index >= IntegerTexts::kCount) {
    appendNumber(*this, vnumPrintInteger(value, digits, format, nullptr, 0, -1));
    return *this;
  }
  IntegerTexts &kept = integerTexts;
  // Texts made with another digit set or format would be wrong now, so the whole table is dropped
  // before the new pair is recorded.
  if (kept.digits != digits || kept.format != format) {
    forgetIntegerTexts();
    kept.digits = digits;
    kept.format = format;
  }
  uint8_t &length = kept.length[index];
  // First use of this value. The text is stored with its blank, so a number of 3 characters gets
  // length 4; one of more than 14 gets the mark 16, which later calls recognise without trying to
  // store it again.
  if (length == 0) {
    vscribeGuard number(vnumPrintInteger(value, digits, format, nullptr, 0, -1));
    size_t made = vscribeLength(number.get());
    if (made > IntegerTexts::kWidth - 1) {
      length = IntegerTexts::kWidth + 1;
    } else {
      vscribeCopyOutBounded(number.release(), kept.text[index], made);
      kept.text[index][made] = ' ';
      length = static_cast<uint8_t>(made + 1);
    }
  }
  if (length > IntegerTexts::kWidth) {
    appendNumber(*this, vnumPrintInteger(value, digits, format, nullptr, 0, -1));
    return *this;
  }
  return text(kept.text[index], length);
}

Writer &Writer::real(double value) {
  if (!job_) return *this;
  appendNumber(*this, vnumPrintReal(writable(value), vnumGetDecimalDigits(), vnumGetNormalFormat(), nullptr, 1, 6));
  return *this;
}

// The matrix must not be null; its six numbers are made writable in a copy and the caller's matrix
// stays unchanged.
Writer &Writer::matrix(const vmatrix *m) {
  if (!job_) return *this;
  vmatrix safe = {(float)writable(m->a), (float)writable(m->b),  (float)writable(m->c),
                  (float)writable(m->d), (float)writable(m->tx), (float)writable(m->ty)};
  char formatted[vmatrixFORMAT_SIZE];
  // The pointer returned is to the last character of the text, and the byte after it is
  // overwritten with a blank. For "[1 0 0 1 0 0]" it is at offset 12, and the length written is
  // 14.
  char *close = vmatrixFormat(&safe, formatted);
  close[1] = ' ';
  return text(formatted, static_cast<size_t>(close - formatted) + 2);
}

namespace {

// The escaped text of one byte of a PostScript string: its length (0 for a
// byte that is left out) and characters.
struct Escape {
  uint8_t length;
  char text[4];
};

// The four characters have no terminator, so readers must go by the length. Being constexpr, this
// fills both tables below at compile time.
constexpr Escape escapeOf(unsigned byte) {
  switch (byte) {
    case '\b': return {2, {'\\', 'b'}};
    case '\t': return {2, {'\\', 't'}};
    case '\n': return {2, {'\\', 'n'}};
    case '\f': return {2, {'\\', 'f'}};
    case '\r': return {2, {'\\', 'r'}};
    case '(':
    case ')':
    case '\\': return {2, {'\\', static_cast<char>(byte)}};
    default:
      if (byte >= 0x20 && byte <= 0x7E) return {1, {static_cast<char>(byte)}};
      // These bytes become a backslash and three octal digits: 0xE9 is 233, giving 3, 5 and 1, so
      // \351. What falls through is left out: control characters without a case above, 0x7F to
      // 0x81, 0x8D to 0x90, 0x9D and 0x9E.
      if ((byte >= 0x82 && byte <= 0x8C) || (byte >= 0x91 && byte <= 0x9C) || byte >= 0x9F)
        return {4,
                {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                 static_cast<char>('0' + (byte & 7))}};
      return {0, {}};
  }
}

struct EscapeTable {
  Escape entries[256];
};

constexpr EscapeTable makeEscapes() {
  EscapeTable table{};
  for (unsigned byte = 0; byte < 256; ++byte) table.entries[byte] = escapeOf(byte);
  return table;
}

constexpr EscapeTable kEscapes = makeEscapes();

// Whether a byte is written as itself.
struct PlainTable {
  bool bytes[256];
};

constexpr PlainTable makePlain() {
  PlainTable table{};
  // Length 1 identifies a plain byte, because escapes take 2 or 4 characters and left-out bytes 0.
  for (unsigned byte = 0; byte < 256; ++byte) table.bytes[byte] = escapeOf(byte).length == 1;
  return table;
}

constexpr PlainTable kPlain = makePlain();

}  // namespace

// Answers from the table Writer::string writes by, so the two agree on which bytes are dropped.
bool leftOut(unsigned char byte) { return kEscapes.entries[byte].length == 0; }

Writer &Writer::string(const char *bytes, size_t count) {
  if (!job_) return *this;
  // A line end here is still outside the string and is mere white space. Once "(" is written, an
  // unescaped one would become part of the string, so the rest uses append and not text, which may
  // insert a bare line end.
  if (module.column + 2 > kLineLimit) append("\n", 1);  // room for "(" and a continuation
  append("(", 1);
  // The loop stores into buffer_ directly, past append, so it counts columns in this local and
  // writes the count back at the end.
  size_t column = module.column;
  for (size_t i = 0; i < count; ++i) {
    // The common bytes, written as themselves while the line and the buffer
    // have room.
    size_t room = kLineLimit - 1 > column ? kLineLimit - 1 - column : 0;
    // The run is limited by three things: one column kept free for a backslash, the space left in
    // the buffer and the bytes left in the string.
    if (room > sizeof buffer_ - used_) room = sizeof buffer_ - used_;
    if (room > count - i) room = count - i;
    const size_t start = i;
    while (i < start + room && kPlain.bytes[static_cast<unsigned char>(bytes[i])]) buffer_[used_++] = bytes[i++];
    column += i - start;
    if (i == count) break;
    // Reached by a byte that needs an escape or is left out, and also by a plain byte when the
    // line or buffer is full. The table has an entry for plain bytes too, so the loop moves on by
    // one byte in either case.
    const Escape &escape = kEscapes.entries[static_cast<unsigned char>(bytes[i])];
    // Six bytes cover the worst case: two for a continuation and the four the copy below stores.
    if (used_ + 6 > sizeof buffer_) flush();
    if (column + escape.length >= kLineLimit) {  // a line end escaped: the reader drops both
      buffer_[used_++] = '\\';
      buffer_[used_++] = '\n';
      column = 0;
    }
    // All four characters are copied whatever the length, a fixed-size copy. Only the first
    // `length` of them count; the next write covers the others.
    std::memcpy(buffer_ + used_, escape.text, sizeof escape.text);
    used_ += escape.length;
    column += escape.length;
  }
  module.column = column;
  // With the closing ") " not fitting on this line, the break falls inside the string and must be
  // escaped.
  if (module.column + 2 > kLineLimit) append("\\\n", 2);
  append(") ", 2);
  return *this;
}

// Does nothing at column 0, so repeated calls leave no blank lines.
Writer &Writer::endLine() {
  if (job_ && module.column > 0) append("\n", 1);
  return *this;
}

// The line end after the name leaves the column at 0, so the next operation starts on a fresh
// line.
Writer &Writer::op(const char *name) {
  text(name);
  return character('\n');
}

// The cast holds only while the current drawing state's device has a print job as its target;
// callers must know that it does.
vprint *currentJob(void) { return static_cast<vprint *>(vdrawCurrentState->device->target); }

// Null while module.quiet is above 0, and a Writer without a job ignores what it is given.
vprint *writingJob(void) { return module.quiet > 0 ? nullptr : currentJob(); }

// ---- fonts ---------------------------------------------------------------------------------------

bool fontNameKeeps(unsigned char c) {
  // White space, control characters and PostScript's delimiters would end a name token early. The
  // range test comes first, so strchr is not asked about a zero byte, which it would find at the
  // terminator.
  return c > 0x20 && c < 0x7F && !std::strchr("()<>[]{}/%", c);
}

void freeFontTable(FontTable *table) {
  // Frees the array but not the names in it, which are interned and not owned by the table. The
  // table is empty afterwards and can be filled again.
  vmemFree(table->names);
  *table = FontTable{};
}

namespace {

bool tableHas(const FontTable &table, const vname *name) {
  // Comparing addresses is enough because the names come interned from fontName: equal text means
  // the same pointer.
  for (int32_t i = 0; i < table.count; ++i)
    if (table.names[i] == name) return true;
  return false;
}

// Does not look for duplicates; selectFont tests with tableHas first. The capacity grows 8, 16, 32
// and so on, and is recorded after the reallocation has succeeded.
void tableAdd(FontTable *table, const vname *name) {
  if (table->count == table->capacity) {
    int32_t capacity = table->capacity ? table->capacity * 2 : 8;
    table->names = static_cast<const vname **>(vmemRealloc(table->names, (size_t)capacity * sizeof(const vname *)));
    table->capacity = capacity;
  }
  table->names[table->count++] = name;
}

// The name's lower-case form, interned.
const vname *lowered(const vname *name) {
  size_t length = std::strlen(name);
  // Works on a copy because the name passed in is shared and must not change.
  vstrGuard copy(vstrFromBytes(name, length));
  for (size_t i = 0; i < length; ++i) copy.get()[i] = static_cast<char>(vcharLower(copy.get()[i]));
  return vnameIntern(vscribeSized(copy.get(), length));
}

// Appends the kept bytes of `text`, each word's first letter upper-cased
// and blanks dropped when `capitalise`, to the buffer; answers the new length.
size_t appendKept(char *buffer, size_t used, size_t size, const char *text, bool capitalise) {
  bool wordStart = true;
  for (const char *p = text; *p && used < size; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // A blank is dropped whether or not `capitalise` is set, and marks the next kept character as
    // a word's first: "new century" becomes "NewCentury".
    if (c == ' ') {
      wordStart = true;
      continue;
    }
    // A dropped character does not end the word start, so "(bold" still becomes "Bold". A hyphen
    // is kept and starts no new word: "semi-bold" becomes "Semi-bold".
    if (!fontNameKeeps(c)) continue;
    if (capitalise && wordStart) c = static_cast<unsigned char>(vcharUpper(c));
    wordStart = false;
    buffer[used++] = static_cast<char>(c);
  }
  return used;
}

// The name "printfontdict" gives the font, or null.
const vname *mappedName(vfont *font) {
  vresource dict = module.fontDict;
  if (!dict) return nullptr;
  const vfontFamily *family = font->face->family;
  vresource sub;
  // A dictionary under the font's encoding replaces the outer one entirely: if the family is
  // missing there, the outer dictionary is not tried.
  if (family->encoding && *family->encoding && vresourceTestGet(dict, family->encoding, &sub) &&
      vresourceGetType(sub, nullptr) == vresDICTIONARY)
    dict = sub;
  vresource entry;
  // The lookup is family, then face, both in lower case, so the dictionary's keys must be lower
  // case to match.
  if (!vresourceTestGet(dict, lowered(family->name), &entry) || vresourceGetType(entry, nullptr) != vresDICTIONARY)
    return nullptr;
  const vname *face = lowered(font->face->name);
  if (vresourceGetType(entry, face) != vresSTRING) return nullptr;
  vstr *text = nullptr;
  if (!vresourceTestGetString(entry, face, &text)) return nullptr;
  vstrGuard held(text);
  char kept[kNameLimit];
  // The mapped name keeps its own case but loses characters a name token cannot hold. If nothing
  // is left, the answer is null and fontName composes a name instead.
  size_t length = appendKept(kept, 0, sizeof kept, text, false);
  return length ? vnameIntern(vscribeSized(kept, length)) : nullptr;
}

}  // namespace

const vname *fontName(vfont *font) {
  if (const vname *mapped = mappedName(font)) return mapped;
  char composed[kNameLimit];
  // The family may fill only half the buffer, so the hyphen and at least part of the face fit
  // after it. Family "times roman" with face "bold" gives "TimesRoman-Bold".
  size_t length = appendKept(composed, 0, sizeof composed / 2, font->face->family->name, true);
  composed[length++] = '-';
  length = appendKept(composed, length, sizeof composed, font->face->name, true);
  return vnameIntern(vscribeSized(composed, length));
}

void selectFont(Writer &w, vfont *font) {
  if (!w.job()) return;
  const vname *name = fontName(font);
  // While page fonts are tracked, the page's table decides whether the font is announced, so one
  // the document already knows is announced again if the page's table lacks it.
  FontTable *table = module.pageFontsActive ? &module.pageFonts : &module.documentFonts;
  if (!tableHas(*table, name)) {
    tableAdd(table, name);
    // The document's table also records fonts first met through a page's table, once each.
    if (table != &module.documentFonts && !tableHas(module.documentFonts, name)) tableAdd(&module.documentFonts, name);
    w.text("\n%%IncludeFont: ").text(name).character('\n');
  }
  // Slash, name and blank go out as one text: written apart, a line end could fall between the
  // slash and the name and leave an empty name. fontName answers at most kNameLimit characters, so
  // the two extra bytes suffice.
  char token[kNameLimit + 2];
  size_t length = std::strlen(name);
  token[0] = '/';
  std::memcpy(token + 1, name, length);
  token[length + 1] = ' ';
  w.text(token, length + 2);
  // A font set by point size needs just one number, the matrix's d; others need the whole matrix.
  if (font->flags & vfontPOINT_SIZE)
    w.real(font->matrix->d).op("ssf");
  else
    w.matrix(font->matrix).op("msf");
}

// ---- the operator table ----------------------------------------------------------------------------

namespace {

void psInitClip() {
  slot([] { vdrawDefaultOps.initClip(); }, [](Writer &w) { w.op("initclip"); });
}
void psInitGraphics() {
  slot([] { vdrawDefaultOps.initGraphics(); }, [](Writer &w) { w.op("initgraphics"); });
}
void psInitMatrix() {
  slot([] { vdrawDefaultOps.initMatrix(); }, [](Writer &w) { w.op("initmatrix"); });
}

void psGRestore() {
  // The job is read before the restore, because the restored state may belong to another device.
  // The operator is written only if this table and this job are still current afterwards.
  vprint *before = writingJob();
  quietly([] { vdrawDefaultOps.gRestore(); });
  if (!before || vdrawCurrentOps != &module.ops || currentJob() != before) return;
  Writer w(before);
  w.op("gr").flush();
}

void psGRestoreAll() {
  slot([] { vdrawDefaultOps.gRestoreAll(); }, [](Writer &w) { w.op("grestoreall"); });
}
void psGSave() {
  slot([] { vdrawDefaultOps.gSave(); }, [](Writer &w) { w.op("gs"); });
}
void psConcat(const vmatrix *m) {
  slot([m] { vdrawDefaultOps.concat(m); }, [m](Writer &w) { w.matrix(m).op("concat"); });
}
void psRotate(double degrees) {
  slot([=] { vdrawDefaultOps.rotate(degrees); }, [=](Writer &w) { w.real(degrees).op("rm"); });
}
void psScale(double sx, double sy) {
  slot([=] { vdrawDefaultOps.scale(sx, sy); }, [=](Writer &w) { w.real(sx).real(sy).op("sm"); });
}
void psTranslate(double tx, double ty) {
  slot([=] { vdrawDefaultOps.translate(tx, ty); }, [=](Writer &w) { w.real(tx).real(ty).op("tm"); });
}

// Hue, lightness and saturation as hue, saturation and brightness: the hue
// kept, B = L + S min(L, 1 - L), saturation 2 (1 - L / B), 0 when B is 0.
void hsbOf(const vcolor *colour, double *hue, double *saturation, double *brightness) {
  double lightness, s;
  // Lightness 0.75 with saturation 1 gives brightness 0.75 + 0.25 = 1 and saturation 2 (1 - 0.75)
  // = 0.5. Black has brightness 0, and the test below avoids dividing by it.
  vcolorGetHLSReal(colour, hue, &lightness, &s);
  *brightness = lightness + s * std::fmin(lightness, 1 - lightness);
  *saturation = *brightness > 0 ? 2 * (1 - lightness / *brightness) : 0;
}

void psSetColor(vcolorShared *colour) {
  slot([colour] { vdrawDefaultOps.setColor(colour); },
       [colour](Writer &w) {
         const vcolor *c = &colour->color;
         double a, b, d;
         // Colours given as hue, lightness and saturation go out as hue, saturation and
         // brightness; those of another model, or without a spec, as red, green and blue.
         if (c->spec && c->spec->model == &vcolorModelHLS) {
           hsbOf(c, &a, &b, &d);
           w.real(a).real(b).real(d).op("sethsbcolor");
           return;
         }
         vcolorGetRGBReal(c, &a, &b, &d);
         w.real(a).real(b).real(d).op("sc");
       });
}

void psSetDash(int count, const float *lengths, double offset) {
  slot([=] { vdrawDefaultOps.setDash(count, lengths, offset); },
       [=](Writer &w) {
         w.character('[');
         // A null `lengths` writes an empty array, which PostScript takes as a solid line.
         for (int i = 0; lengths && i < count; ++i) w.real(lengths[i]);
         w.text("] ").real(offset).op("setdash");
       });
}

void psSetFlat(double flatness) {
  slot([=] { vdrawDefaultOps.setFlat(flatness); }, [=](Writer &w) { w.real(flatness).op("setflat"); });
}
void psSetFont(vfont *font) {
  slot([=] { vdrawDefaultOps.setFont(font); }, [=](Writer &w) { selectFont(w, font); });
}
void psSetLineCap(int cap) {
  // PostScript numbers the caps 0 butt, 1 round and 2 projecting square; a value that is neither
  // round nor projecting is written as butt.
  slot([=] { vdrawDefaultOps.setLineCap(cap); },
       [=](Writer &w) { w.integer(cap == vdrawCAP_ROUND ? 1 : cap == vdrawCAP_PROJECTING ? 2 : 0).op("setlinecap"); });
}
void psSetLineJoin(int join) {
  // PostScript numbers the joins 0 miter, 1 round and 2 bevel; other values are written as miter.
  slot([=] { vdrawDefaultOps.setLineJoin(join); },
       [=](Writer &w) { w.integer(join == vdrawJOIN_ROUND ? 1 : join == vdrawJOIN_BEVEL ? 2 : 0).op("setlinejoin"); });
}
void psSetLineWidth(double width) {
  slot([=] { vdrawDefaultOps.setLineWidth(width); }, [=](Writer &w) { w.real(width).op("sw"); });
}
void psSetMatrix(const vmatrix *m) {
  slot([m] { vdrawDefaultOps.setMatrix(m); }, [m](Writer &w) { w.matrix(m).op("setmatrix"); });
}
void psSetMiterLimit(double limit) {
  slot([=] { vdrawDefaultOps.setMiterLimit(limit); }, [=](Writer &w) { w.real(limit).op("setmiterlimit"); });
}
void psClipPath() {
  slot([] { vdrawDefaultOps.clipPath(); }, [](Writer &w) { w.op("clippath"); });
}
void psFlattenPath() {
  slot([] { vdrawDefaultOps.flattenPath(); }, [](Writer &w) { w.op("flattenpath"); });
}
void psReversePath() {
  // Runs the default operation and writes no text, as does psStrokePath.
  slot([] { vdrawDefaultOps.reversePath(); }, [](Writer &) {});
}
void psStrokePath() {
  slot([] { vdrawDefaultOps.strokePath(); }, [](Writer &) {});
}

// The saved path's elements in the current user space: appended to an
// empty path inside a saved state and walked; the state is restored after,
// and nothing of the save and restore is written.
void writeSavedPath(Writer &w, vdrawSavedPath *saved) {
  if (!w.job()) return;
  // The calls below go to the default operations while writing is quiet, so the bracket and the
  // replay add no text; `w` already has its job and still writes the elements.
  quietly([&] {
    vdrawSaveBracket bracket;
    // The saved path is replayed alone. The caller's current path comes back with the restore,
    // which psAppendSavedPath needs because its default operation has just extended that path.
    _vdrawEngine.defaultPathOps->newPath();
    vdrawDefaultOps.appendSavedPath(saved);
    vdrawPathIterator iterator;
    vdrawDefaultOps.pathIterBegin(&iterator);
    // Ends the iteration even if writing or an unknown element kind raises out of the loop.
    struct End {
      vdrawPathIterator *iterator;
      ~End() { vdrawDefaultOps.pathIterEnd(iterator); }
    } end{&iterator};
    while (vdrawDefaultOps.pathIterNext(&iterator)) {
      switch (iterator.kind) {
        case vdrawIterMOVE_TO:
          // The end point of a move, line or curve is in x3 and y3; x1 to y2 are a curve's control
          // points. The operators end in a blank and not a line end, so several elements share a
          // line until the writer breaks it.
          w.real(iterator.x3).real(iterator.y3).text("m ");
          break;
        case vdrawIterLINE_TO:
          w.real(iterator.x3).real(iterator.y3).text("l ");
          break;
        case vdrawIterCURVE_TO:
          w.real(iterator.x1).real(iterator.y1).real(iterator.x2).real(iterator.y2);
          w.real(iterator.x3).real(iterator.y3).text("c ");
          break;
        case vdrawIterCLOSE:
          w.text("z ");
          break;
        default:
          _vexGenerate(&vexReturnClass, vexEND);
      }
    }
    bracket.restore();
  });
}

void psAppendSavedPath(vdrawSavedPath *saved) {
  slot([saved] { vdrawDefaultOps.appendSavedPath(saved); }, [saved](Writer &w) { writeSavedPath(w, saved); });
}
void psFillSavedPath(vdrawSavedPath *saved, int rule) {
  slot([=] { vdrawDefaultOps.fillSavedPath(saved, rule); },
       [=](Writer &w) {
         // The path's elements must come before the operator that paints them.
         writeSavedPath(w, saved);
         w.op(rule == vdrawFILL_EVEN_ODD ? "pF" : "pf");
       });
}
void psStrokeSavedPath(vdrawSavedPath *saved) {
  slot([saved] { vdrawDefaultOps.strokeSavedPath(saved); },
       [saved](Writer &w) {
         writeSavedPath(w, saved);
         w.op("ps");
       });
}

}  // namespace

// The whole table is copied first, so slots not assigned here keep the default operation. The
// replacements call vdrawDefaultOps and not the table being filled, and so do not call themselves.
void fillOps(vdrawOps *t) {
  *t = vdrawDefaultOps;
  t->initClip = psInitClip;
  t->initGraphics = psInitGraphics;
  t->initMatrix = psInitMatrix;
  t->gRestore = psGRestore;
  t->gRestoreAll = psGRestoreAll;
  t->gSave = psGSave;
  t->concat = psConcat;
  t->rotate = psRotate;
  t->scale = psScale;
  t->translate = psTranslate;
  t->setColor = psSetColor;
  t->setDash = psSetDash;
  t->setFlat = psSetFlat;
  t->setFont = psSetFont;
  t->setLineCap = psSetLineCap;
  t->setLineJoin = psSetLineJoin;
  t->setLineWidth = psSetLineWidth;
  t->setMatrix = psSetMatrix;
  t->setMiterLimit = psSetMiterLimit;
  t->clipPath = psClipPath;
  t->flattenPath = psFlattenPath;
  t->reversePath = psReversePath;
  t->strokePath = psStrokePath;
  t->appendSavedPath = psAppendSavedPath;
  t->fillSavedPath = psFillSavedPath;
  t->strokeSavedPath = psStrokeSavedPath;
}

}  // namespace vprintps
