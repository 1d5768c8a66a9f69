// The value formatter and its key table.
#include "runtime/vformat.h"

#include <cstring>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

// The key table: for each key character the index of its conversion in the
// function vector (0: no conversion). The vector starts with room for 16
// entries, entry 0 empty, and grows by 10 when full.
struct FormatData {
  uint16_t keys[128];
  vformatFunc *functions;
  size_t count;     // entries in use, entry 0 included
  size_t capacity;
};

inline constexpr size_t initialFunctions = 16;
inline constexpr size_t functionGrowth = 10;

void **formatSlot;

vscribe *convertString(int, int precision, const char **cursor, size_t, va_list *arguments) {
  (*cursor)++;
  const char *text = va_arg(*arguments, const char *);
  if (!text) return precision >= 0 ? vscribeRepeat(' ', (size_t)precision) : vscribeLiteral("<null>");
  if (precision >= 0) return vscribeSized(text, strnlen(text, (size_t)precision));
  return vscribeString(text);
}

vscribe *convertLiteral(int, int precision, const char **cursor, size_t, va_list *arguments) {
  (*cursor)++;
  const char *text = va_arg(*arguments, const char *);
  if (!text) _vexGenerate(&vexArgNullClass, vexSetMessage, "null literal for %L", vexEND);
  if (precision >= 0) return vscribeSizedLiteral(text, strnlen(text, (size_t)precision));
  return vscribeLiteral(text);
}

vscribe *convertScribe(int, int, const char **cursor, size_t, va_list *arguments) {
  (*cursor)++;
  vscribe *scribe = va_arg(*arguments, vscribe *);
  return scribe ? scribe : vscribeLiteral("<null>");
}

vscribe *convertCharacter(int, int, const char **cursor, size_t, va_list *arguments) {
  (*cursor)++;
  int c = va_arg(*arguments, int);
  return vscribeRepeat(c & 0xFF, 1);
}

void shutdownFormat(void) {
  FormatData *data = (FormatData *)*formatSlot;
  if (data) vmemFree(data->functions);
}

void addFunction(FormatData *data, int key, vformatFunc function) {
  if (data->keys[key]) {
    data->functions[data->keys[key]] = function;
    return;
  }
  if (data->count == data->capacity) {
    size_t capacity = data->capacity + functionGrowth;
    data->functions = (vformatFunc *)vmemRealloc(data->functions, capacity * sizeof(vformatFunc));
    data->capacity = capacity;
  }
  data->functions[data->count] = function;
  data->keys[key] = (uint16_t)data->count;
  data->count++;
}

FormatData *getData(void) {
  if (!formatSlot) formatSlot = vmoduleReserveSlot();
  if (!*formatSlot) {
    vmoduleAllocSlot(formatSlot, sizeof(FormatData));
    FormatData *data = (FormatData *)*formatSlot;
    memset(data, 0, sizeof *data);
    vmoduleAddShutdown(shutdownFormat);
    data->functions = (vformatFunc *)vmemAllocZeroed(initialFunctions * sizeof(vformatFunc));
    data->capacity = initialFunctions;
    data->count = 1;
    addFunction(data, 's', convertString);
    addFunction(data, 'N', convertString);
    addFunction(data, 'L', convertLiteral);
    addFunction(data, 'S', convertScribe);
    addFunction(data, 'c', convertCharacter);
  }
  return (FormatData *)*formatSlot;
}

// ---- the format result ---------------------------------------------------------
// data: the compound of pieces (null when empty); aux: the scribe that holds
// the format text the pieces point into.

void *resultCopy(vscribe *scribe, void *destination, size_t maximum) {
  vscribe *pieces = (vscribe *)scribe->data;
  if (!pieces) return destination;
  scribe->data = nullptr;  // consumed by the copy below
  return vscribeCopyOutBounded(pieces, destination, maximum);
}

size_t resultLength(vscribe *scribe, size_t maximum) {
  vscribe *pieces = (vscribe *)scribe->data;
  return pieces ? vscribeLengthBounded(pieces, maximum) : 0;
}

void resultDestroy(vscribe *scribe) {
  // The pieces first: they point into the format text.
  vscribeDestroy((vscribe *)scribe->data);
  scribe->data = nullptr;
  vscribeDestroy((vscribe *)scribe->aux);
  scribe->aux = nullptr;
}

constexpr vscribeOps resultOps = {resultCopy, resultLength, resultDestroy, 1};

// Ends an argument list however the function that started it is left.
struct ArgumentListEnd {
  va_list *list;
  ~ArgumentListEnd() { va_end(*list); }
};

// Adds a piece to the compound; the piece is consumed whatever happens.
void appendPiece(vscribeGuard &compound, vscribe *piece) {
  if (!piece) return;
  vscribeGuard held(piece);
  vscribe *joined = vscribeAppend(compound.get(), piece);
  compound.release();  // the old compound is part of the joined one
  compound.reset(joined);
  held.release();
}

int takeDigits(const char *&q, const char *end) {
  long value = 0;
  while (q < end && *q >= '0' && *q <= '9') {
    if (value < 0x7FFFFFFF) value = value * 10 + (*q - '0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    q++;
  }
  return (int)value;
}

// Scans the format once and builds the pieces into `compound`.
void buildPieces(FormatData *data, const char *text, size_t size, va_list *arguments, vscribeGuard &compound) {
  const char *end = text + size;
  const char *literal = text;
  const char *p = text;
  while (p < end) {
    if (*p != '%' || p + 1 == end) {  // a "%" ending the format is literal
      p++;
      continue;
    }
    const char *percent = p;
    if (percent > literal) appendPiece(compound, vscribeSized(literal, (size_t)(percent - literal)));
    const char *q = percent + 1;
    if (*q == '%') {  // "%%": the second starts the next literal stretch
      literal = q;
      p = q + 1;
      continue;
    }
    int flags = 0;
    bool leftJustify = false;
    for (; q < end; q++) {
      if (*q == '-') leftJustify = true;
      else if (*q == '+') flags |= vformatFLAG_PLUS;
      else if (*q == ' ') flags |= vformatFLAG_BLANK;
      else if (*q == '#') flags |= vformatFLAG_ALTERNATE;
      else break;
    }
    int width = -1;
    bool zeroPad = false;
    if (q < end && *q == '*') {
      width = va_arg(*arguments, int);
      q++;
    } else if (q < end && *q >= '0' && *q <= '9') {
      zeroPad = *q == '0';
      width = takeDigits(q, end);
    }
    int precision = -1;
    if (q < end && *q == '.') {
      q++;
      if (q < end && *q == '*') {
        precision = va_arg(*arguments, int);
        q++;
      } else {
        precision = takeDigits(q, end);
      }
      if (precision < 0) precision = 0;
    }
    if (q < end && *q == 'l') {
      flags |= vformatFLAG_LONG;
      q++;
    }
    unsigned key = q < end ? (unsigned char)*q : 0;
    vformatFunc function = key < 128 && data->keys[key] ? data->functions[data->keys[key]] : nullptr;
    if (!function) {
      // Nothing converted: only the "%" is dropped; what follows it, the key
      // included, stays in the next literal stretch.
      literal = percent + 1;
      p = q < end ? q + 1 : end;
      continue;
    }
    const char *cursor = q;
    vscribeGuard piece(function(flags, precision, &cursor, (size_t)(end - q), arguments));
    if (cursor <= q) cursor = q + 1;
    if (cursor > end) cursor = end;
    if (piece && width > 0) {
      size_t have = vscribeLengthBounded(piece.get(), (size_t)width);
      if (have < (size_t)width) {
        vscribe *padding = vscribeRepeat(zeroPad ? '0' : ' ', (size_t)width - have);
        if (leftJustify) {
          appendPiece(compound, piece.release());
          appendPiece(compound, padding);
        } else {
          appendPiece(compound, padding);
          appendPiece(compound, piece.release());
        }
      }
    }
    appendPiece(compound, piece.release());
    literal = p = cursor;
  }
  if (end > literal) appendPiece(compound, vscribeSized(literal, (size_t)(end - literal)));
}

}  // namespace

void vformatRegister(int key, vformatFunc function) {
  if (key < 1 || key > 127)
    _vexGenerate(&vexArgClass, vexSetMessage, "Format function key out of valid range", vexEND);
  addFunction(getData(), key, function);
}

vformatFunc vformatGetFunction(int key) {
  if (key < 1 || key > 127) return nullptr;
  FormatData *data = getData();
  return data->keys[key] ? data->functions[data->keys[key]] : nullptr;
}

vscribe *vformatScribeVA(vscribe *format, va_list arguments) {
  vscribeGuard text(format);
  if (!format) _vexGenerate(&vexArgNullClass, vexSetMessage, "null format", vexEND);
  if (format->characterSize != 1)
    _vexGenerate(&vexArgClass, vexSetMessage, "format text must have 8-bit characters", vexEND);
  FormatData *data = getData();

  // Where the format's characters lie: in place when the scribe holds them
  // in memory, otherwise in a counted string drained from it.
  const char *characters;
  size_t size;
  uint16_t flags = format->flags;
  if (flags & (vscribeFLAG_STRING | vscribeFLAG_LITERAL | vscribeFLAG_NAME)) {
    characters = (const char *)format->data;
    size = characters ? strlen(characters) : 0;
  } else if (flags & (vscribeFLAG_SIZED | vscribeFLAG_SIZED_LITERAL)) {
    characters = (const char *)format->data;
    size = characters ? format->length : 0;
  } else if (flags & vscribeFLAG_OWNS_STRING) {
    characters = (const char *)format->data;
    size = characters ? strnlen(characters, format->length) : 0;
  } else {
    vstr *string = vstrFromScribe(text.release(), nullptr);
    text.reset(vstrScribe(string));
    characters = string;
    size = vstrLength(string);
  }

  vscribeGuard compound;
  va_list copy;
  va_copy(copy, arguments);
  ArgumentListEnd listEnd{&copy};
  buildPieces(data, characters, size, &copy, compound);

  vscribe *result = vscribeCreate(&resultOps);
  result->data = compound.release();
  result->aux = text.release();
  return result;
}

vscribe *vformatLiteral(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ArgumentListEnd listEnd{&arguments};
  return vformatScribeVA(vscribeLiteral(format), arguments);
}

vscribe *vformatScribe(vscribe *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ArgumentListEnd listEnd{&arguments};
  return vformatScribeVA(format, arguments);
}
