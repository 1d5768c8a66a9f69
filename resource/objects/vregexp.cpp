// Regular expressions: the vregexp class, the pattern compiler, the
// backtracking matcher and the literal search (sixteen starts at a time
// where the processor compares sixteen bytes at once, else Horspool).
#include "resource/objects/vregexp.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

vclass *regexpClass = nullptr;

const vname *nameRegularExpression = nullptr;
const vname *nameCaseSensitive = nullptr;
const vname *nameDirection = nullptr;
const vname *nameEndOfLineChar = nullptr;

void internNames() {
  if (nameEndOfLineChar) return;
  nameRegularExpression = vnameInternLiteral("RegularExpression");
  nameCaseSensitive = vnameInternLiteral("CaseSensitive");
  nameDirection = vnameInternLiteral("Direction");
  nameEndOfLineChar = vnameInternLiteral("EndOfLineChar");
}

// Program codes.
enum : unsigned char {
  vregexpCODE_RANGE = 1,
  vregexpCODE_END_ALTERNATIVE = 2,
  vregexpCODE_GROUP = 3,
  vregexpCODE_SET = 4,
  vregexpCODE_NEGATED_SET = 5,
  vregexpCODE_STAR = 6,
  vregexpCODE_OPTIONAL = 7,
  vregexpCODE_SET_END = 8,
  vregexpCODE_NEXT_ALTERNATIVE = 9,
  vregexpCODE_END_PROGRAM = 10,
  vregexpCODE_LITERAL = 11,
  vregexpCODE_START_ANCHORED = 12,
  vregexpCODE_END_ANCHORED = 13,
  vregexpCODE_ANY = 15,
  vregexpCODE_BOTH_ANCHORED = 16,
  vregexpCODE_UNANCHORED = 17,
};

// A register keeps at most this many characters of its capture.
constexpr long registerMaxLength = 255;

// The program grows in steps of this many bytes.
constexpr size_t programStep = 24;
constexpr int defaultEndOfLine = 10;

// ---- lower-case mapping -----------------------------------------------------------

constexpr std::array<unsigned char, 256> makeLowerTable() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; c++) table[c] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; c++) table[c] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDE; c++)
    if (c != 0xD7) table[c] = static_cast<unsigned char>(c + 32);
  table[0x8A] = 0x9A;
  table[0x8C] = 0x9C;
  table[0x8E] = 0x9E;
  table[0x9F] = 0xFF;
  return table;
}

constexpr std::array<unsigned char, 256> lowerTable = makeLowerTable();

[[noreturn]] void raiseSyntax() { _vexGenerate(&vexArgClass, vexEND); }

// ---- compiling ------------------------------------------------------------------------

// The program being built: a heap buffer growing in steps of 24 bytes.
struct ProgramBuffer {
  unsigned char *bytes = nullptr;
  size_t length = 0;
  size_t capacity = 0;

  ProgramBuffer() = default;
  ProgramBuffer(const ProgramBuffer &) = delete;
  ProgramBuffer &operator=(const ProgramBuffer &) = delete;
  ~ProgramBuffer() { vmemFree(bytes); }

  void reserve(size_t more) {
    if (length + more <= capacity) return;
    size_t grown = capacity + programStep;
    if (grown < length + more) grown = length + more + programStep;
    bytes = static_cast<unsigned char *>(vmemRealloc(bytes, grown));
    capacity = grown;
  }
  void emit(unsigned char byte) {
    reserve(1);
    bytes[length++] = byte;
  }
  // Appends a copy of its own bytes [from, length).
  void repeat(size_t from) {
    size_t count = length - from;
    reserve(count);
    std::memcpy(bytes + length, bytes + from, count);
    length += count;
  }
  unsigned char *release() {
    unsigned char *result = bytes;
    bytes = nullptr;
    return result;
  }
};

struct PatternReader {
  const unsigned char *text;
  size_t length;
  size_t at = 0;

  bool atEnd() const { return at >= length; }
  unsigned char peek() const { return text[at]; }
  // One character, with escapes; a lone "\" at the end is a syntax error.
  unsigned char character() {
    unsigned char c = text[at++];
    if (c != '\\') return c;
    if (atEnd()) raiseSyntax();
    c = text[at++];
    switch (c) {
      case 'n': return 10;
      case 'r': return 13;
      case 't': return 9;
      default: return c;
    }
  }
};

// Compiles the pattern into `program`; answers the number of alternatives.
int compilePattern(const unsigned char *pattern, size_t length, ProgramBuffer &program) {
  if (length == 0) {
    program.emit(vregexpCODE_END_PROGRAM);
    return 0;
  }
  PatternReader in{pattern, length};
  std::vector<size_t> openGroups;  // placeholders of the groups not closed yet
  int alternatives = 0;
  for (;;) {
    size_t alternativeStart = program.length;
    if (!in.atEnd() && in.peek() == '^') {
      program.emit(vregexpCODE_START_ANCHORED);
      in.at++;
    } else {
      program.emit(vregexpCODE_UNANCHORED);
    }
    while (!in.atEnd()) {
      unsigned char c = in.peek();
      if (c == '$' || c == '|') break;
      if (c == ')') {
        if (openGroups.empty()) break;  // a stray ")": refused below
        in.at++;
        if (in.atEnd() || in.peek() != '@') raiseSyntax();
        in.at++;
        if (in.atEnd() || in.peek() < '0' || in.peek() > '9') raiseSyntax();
        unsigned char n = static_cast<unsigned char>(in.peek() - '0');
        in.at++;
        program.emit(vregexpCODE_GROUP);
        program.emit(n);
        program.bytes[openGroups.back()] = static_cast<unsigned char>(n + 10);
        openGroups.pop_back();
        continue;
      }
      if (c == '(') {
        in.at++;
        program.emit(vregexpCODE_GROUP);
        openGroups.push_back(program.length);
        program.emit(0);
        continue;
      }
      size_t itemStart = program.length;
      if (c == '[') {
        in.at++;
        if (!in.atEnd() && in.peek() == '^') {
          program.emit(vregexpCODE_NEGATED_SET);
          in.at++;
        } else {
          program.emit(vregexpCODE_SET);
        }
        for (;;) {
          if (in.atEnd()) raiseSyntax();
          if (in.peek() == ']') {
            in.at++;
            break;
          }
          unsigned char first = in.character();
          if (!in.atEnd() && in.peek() == '-') {
            in.at++;
            if (in.atEnd()) raiseSyntax();
            unsigned char last = in.character();
            program.emit(vregexpCODE_RANGE);
            program.emit(first);
            program.emit(last);
          } else {
            program.emit(vregexpCODE_LITERAL);
            program.emit(first);
          }
        }
        program.emit(vregexpCODE_SET_END);
      } else if (c == '.') {
        in.at++;
        program.emit(vregexpCODE_ANY);
      } else {
        unsigned char literal = in.character();
        program.emit(vregexpCODE_LITERAL);
        program.emit(literal);
      }
      if (!in.atEnd()) {
        unsigned char q = in.peek();
        if (q == '*') {
          in.at++;
          program.emit(vregexpCODE_STAR);
        } else if (q == '+') {
          in.at++;
          program.repeat(itemStart);
          program.emit(vregexpCODE_STAR);
        } else if (q == '?') {
          in.at++;
          program.emit(vregexpCODE_OPTIONAL);
        }
      }
    }
    if (!openGroups.empty()) raiseSyntax();
    if (!in.atEnd() && in.peek() == '$') {
      in.at++;
      unsigned char &anchor = program.bytes[alternativeStart];
      anchor = anchor == vregexpCODE_UNANCHORED ? vregexpCODE_END_ANCHORED : vregexpCODE_BOTH_ANCHORED;
    }
    program.emit(vregexpCODE_END_ALTERNATIVE);
    if (alternatives == INT16_MAX) _vexGenerate(&vexArgClass, vexSetMessage, "too many alternatives", vexEND);
    alternatives++;
    if (in.atEnd()) {
      program.emit(vregexpCODE_END_PROGRAM);
      return alternatives;
    }
    if (in.peek() != '|') raiseSyntax();
    in.at++;
    program.emit(vregexpCODE_NEXT_ALTERNATIVE);
  }
}

// ---- the matcher ------------------------------------------------------------------------

// The characters one item accepts, decided once per search from the item,
// the case setting and the end-of-line character.
struct CharSet {
  uint64_t bits[4] = {0, 0, 0, 0};
  bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
  void add(unsigned char c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
  void addAll(const CharSet &other) {
    for (int i = 0; i < 4; i++) bits[i] |= other.bits[i];
  }
  int count() const {
    int n = 0;
    for (uint64_t word : bits) n += __builtin_popcountll(word);
    return n;
  }
};

// The one character of a set that holds exactly one, else -1.
int singleMember(const CharSet &set) {
  if (set.count() != 1) return -1;
  for (int c = 0; c < 256; c++)
    if (set.has(static_cast<unsigned char>(c))) return c;
  return -1;
}

enum Quantifier : uint8_t { quantNone, quantStar, quantOptional };

struct Item {
  CharSet accepts;
  Quantifier quantifier = quantNone;
  bool end = false;        // the end of the alternative
  size_t marksBegin = 0;   // group marks before the item: marks[marksBegin, marksEnd)
  size_t marksEnd = 0;
  // From this item on: the characters with which the rest can start, and
  // whether the rest can match no character at all.
  CharSet follow;
  bool restOptional = false;
};

struct Alternative {
  bool startAnchor = false;
  bool endAnchor = false;
  std::vector<Item> items;              // the last one is the end
  std::vector<unsigned char> marks;     // register codes (n + 10 opens, n closes)
  size_t firstQuantified = 0;           // states from this item on may be met twice
  bool hasQuantifier = false;
  int singleStart = -1;                 // the only character that can start a match, or -1
};

struct Settings {
  bool caseSensitive;
  int endOfLine;  // negative: none
};

unsigned char fold(const Settings &settings, unsigned char c) { return settings.caseSensitive ? c : lowerTable[c]; }

bool isEndOfLine(const Settings &settings, unsigned char c) { return settings.endOfLine == c; }

// Decodes one alternative's items from the program at `at`; leaves `at`
// after its end code.
void decodeAlternative(const unsigned char *program, size_t &at, const Settings &settings, Alternative &alternative) {
  unsigned char anchor = program[at++];
  alternative.startAnchor = anchor == vregexpCODE_START_ANCHORED || anchor == vregexpCODE_BOTH_ANCHORED;
  alternative.endAnchor = anchor == vregexpCODE_END_ANCHORED || anchor == vregexpCODE_BOTH_ANCHORED;
  size_t marksBegin = 0;
  for (;;) {
    unsigned char code = program[at++];
    if (code == vregexpCODE_GROUP) {
      alternative.marks.push_back(program[at++]);
      continue;
    }
    Item item;
    item.marksBegin = marksBegin;
    item.marksEnd = alternative.marks.size();
    marksBegin = item.marksEnd;
    if (code == vregexpCODE_END_ALTERNATIVE) {
      item.end = true;
      alternative.items.push_back(item);
      break;
    }
    if (code == vregexpCODE_LITERAL) {
      unsigned char wanted = fold(settings, program[at++]);
      for (int c = 0; c < 256; c++)
        if (fold(settings, static_cast<unsigned char>(c)) == wanted) item.accepts.add(static_cast<unsigned char>(c));
    } else if (code == vregexpCODE_ANY) {
      for (int c = 0; c < 256; c++)
        if (!isEndOfLine(settings, static_cast<unsigned char>(c))) item.accepts.add(static_cast<unsigned char>(c));
    } else {  // a set, plain or negated
      bool negated = code == vregexpCODE_NEGATED_SET;
      CharSet members;
      for (;;) {
        unsigned char member = program[at++];
        if (member == vregexpCODE_SET_END) break;
        if (member == vregexpCODE_LITERAL) {
          unsigned char wanted = fold(settings, program[at++]);
          for (int c = 0; c < 256; c++)
            if (fold(settings, static_cast<unsigned char>(c)) == wanted) members.add(static_cast<unsigned char>(c));
        } else {  // a range
          unsigned char low = fold(settings, program[at]);
          unsigned char high = fold(settings, program[at + 1]);
          at += 2;
          for (int c = 0; c < 256; c++) {
            unsigned char folded = fold(settings, static_cast<unsigned char>(c));
            if (low <= folded && folded <= high) members.add(static_cast<unsigned char>(c));
          }
        }
      }
      for (int c = 0; c < 256; c++) {
        unsigned char u = static_cast<unsigned char>(c);
        bool inSet = members.has(u);
        if (negated ? (!inSet && !isEndOfLine(settings, u)) : inSet) item.accepts.add(u);
      }
    }
    if (program[at] == vregexpCODE_STAR) {
      item.quantifier = quantStar;
      at++;
    } else if (program[at] == vregexpCODE_OPTIONAL) {
      item.quantifier = quantOptional;
      at++;
    }
    if (item.quantifier != quantNone && !alternative.hasQuantifier) {
      alternative.hasQuantifier = true;
      alternative.firstQuantified = alternative.items.size();
    }
    alternative.items.push_back(item);
  }
  // Follow sets, from the end backwards.
  std::vector<Item> &items = alternative.items;
  items.back().restOptional = true;
  for (size_t i = items.size() - 1; i-- > 0;) {
    Item &item = items[i];
    item.follow = item.accepts;
    if (item.quantifier != quantNone) {
      item.follow.addAll(items[i + 1].follow);
      item.restOptional = items[i + 1].restOptional;
    }
  }
  alternative.singleStart = singleMember(items.front().follow);
}

// The captures of one attempt: the start recorded by each opening mark and
// the capture made by each closing mark.
struct Captures {
  long open[vregexpREGISTER_COUNT];
  long start[vregexpREGISTER_COUNT];
  long end[vregexpREGISTER_COUNT];  // -1: not captured

  void clear() {
    for (int i = 0; i < vregexpREGISTER_COUNT; i++) open[i] = start[i] = end[i] = -1;
  }
  void apply(unsigned char mark, long position) {
    if (mark >= 10) {
      open[mark - 10] = position;
    } else {
      start[mark] = open[mark] >= 0 ? open[mark] : position;
      end[mark] = position;
    }
  }
};

struct Match {
  bool found = false;
  long start = 0;
  long length = 0;
  Captures captures;
};

// States (position, item) already explored without success, so that no
// state is explored twice: a state's outcome depends on neither the start
// nor the path that led to it. Rows are positions counted from the side
// where the search begins, so the table grows only as far as the search
// goes.
class Memo {
 public:
  Memo(const Alternative &alternative, long rangeLength, bool backward)
      : enabled_(alternative.hasQuantifier),
        first_(alternative.firstQuantified),
        width_(alternative.items.size() - alternative.firstQuantified),
        rangeLength_(rangeLength),
        backward_(backward) {}

  // True when the state was explored before; marks it explored otherwise.
  bool testAndSet(long position, size_t item) {
    if (!enabled_ || item < first_) return false;
    size_t bit = index(position, item);
    size_t word = bit >> 6;
    if (word >= bits_.size()) bits_.resize(word + 1 > 2 * bits_.size() ? word + 1 : 2 * bits_.size(), 0);
    uint64_t mask = uint64_t{1} << (bit & 63);
    if (bits_[word] & mask) return true;
    bits_[word] |= mask;
    return false;
  }
  bool test(long position, size_t item) const {
    if (!enabled_ || item < first_) return false;
    size_t bit = index(position, item);
    size_t word = bit >> 6;
    return word < bits_.size() && (bits_[word] >> (bit & 63)) & 1;
  }

 private:
  size_t index(long position, size_t item) const {
    size_t row = static_cast<size_t>(backward_ ? rangeLength_ - position : position);
    return row * width_ + (item - first_);
  }

  bool enabled_;
  size_t first_;
  size_t width_;
  long rangeLength_;
  bool backward_;
  std::vector<uint64_t> bits_;
};

struct BacktrackPoint {
  long position;
  size_t item;
};

// One search's view of the range: text[0, length) (for a backward search
// the characters before the origin), the settings, and the backtrack stack
// shared by its attempts.
struct Matcher {
  const unsigned char *text;
  long length;
  Settings settings;
  std::vector<BacktrackPoint> stack;

  bool startHolds(const Alternative &alternative, long position) const {
    return !alternative.startAnchor || position == 0 || isEndOfLine(settings, text[position - 1]);
  }
  bool endHolds(const Alternative &alternative, long position) const {
    return !alternative.endAnchor || position == length || isEndOfLine(settings, text[position]);
  }

  void enter(const Alternative &alternative, size_t item, long position, Captures &captures) const {
    const Item &it = alternative.items[item];
    for (size_t m = it.marksBegin; m < it.marksEnd; m++) captures.apply(alternative.marks[m], position);
  }

  // Matches the alternative from `start` (whose start anchor holds);
  // answers the end of the match or -1.
  long attempt(const Alternative &alternative, long start, Memo &memo, Captures &captures) {
    stack.clear();
    captures.clear();
    long position = start;
    size_t item = 0;
    enter(alternative, item, position, captures);
    const std::vector<Item> &items = alternative.items;
    for (;;) {
      bool failed = false;
      const Item &it = items[item];
      if (memo.testAndSet(position, item)) {
        failed = true;
      } else if (it.end) {
        if (endHolds(alternative, position)) return position;
        failed = true;
      } else if (position < length && it.accepts.has(text[position])) {
        if (it.quantifier == quantNone) {
          position++;
          item++;
          enter(alternative, item, position, captures);
          continue;
        }
        // Greedy: take the character, but remember that what follows could
        // start here instead.
        const Item &next = items[item + 1];
        bool nextCanStart = next.follow.has(text[position]) ||
                            (alternative.endAnchor && next.restOptional && endHolds(alternative, position));
        if (nextCanStart && !memo.test(position, item + 1)) stack.push_back({position, item + 1});
        position++;
        if (it.quantifier == quantOptional) {
          item++;
          enter(alternative, item, position, captures);
        }
        continue;
      } else if (it.quantifier != quantNone) {
        item++;
        enter(alternative, item, position, captures);
        continue;
      } else {
        failed = true;
      }
      if (failed) {
        if (stack.empty()) return -1;
        BacktrackPoint point = stack.back();
        stack.pop_back();
        position = point.position;
        item = point.item;
        enter(alternative, item, position, captures);
      }
    }
  }

  // Attempts `alternative` from `position`; a match found there fills `match`.
  bool matchAt(const Alternative &alternative, long position, Memo &memo, Captures &captures, Match &match) {
    long end = attempt(alternative, position, memo, captures);
    if (end < 0) return false;
    match.found = true;
    match.start = position;
    match.length = end - position;
    match.captures = captures;
    return true;
  }

  // The last attempt when no position suits the first item: the empty
  // match, when the alternative needs no character. `from` is the range
  // start (forward) or the origin (backward), `to` the other end. Forward
  // it is tried at the range start, or at the range end for an alternative
  // anchored only by "$"; backward at the origin. An alternative anchored
  // only by "^" searched backward takes the nearest line start below the
  // origin (the place just below the range lies outside the text), and one
  // anchored at both ends takes the first empty line in the search's
  // direction (tried at one place only it would miss every other empty
  // line): both scan from `from` towards `to` for the first position where
  // the anchors hold.
  bool emptyMatch(const Alternative &alternative, long from, long to, Match &match) const {
    if (!alternative.items.front().restOptional) return false;
    long step = from <= to ? 1 : -1;
    if (step > 0 && alternative.endAnchor && !alternative.startAnchor) from = to;
    for (long position = from;; position += step) {
      if (startHolds(alternative, position) && endHolds(alternative, position)) {
        match.found = true;
        match.start = position;
        match.length = 0;
        match.captures.clear();
        for (unsigned char mark : alternative.marks) match.captures.apply(mark, position);
        return true;
      }
      if (position == to) return false;
    }
  }

  // Whether `position` can start the alternative.
  bool canStart(const Alternative &alternative, long position) const {
    return alternative.items.front().follow.has(text[position]) && startHolds(alternative, position);
  }

  // Forward: start positions from `first` to `last` (inclusive); the range
  // of the empty match ends at `emptyLast`.
  bool matchForward(const Alternative &alternative, long first, long last, long emptyLast, Memo &memo, Match &match) {
    const CharSet &starts = alternative.items.front().follow;
    int single = alternative.singleStart;
    Captures captures;
    for (long position = first; position <= last; position++) {
      if (single >= 0) {
        const void *found = std::memchr(text + position, single, static_cast<size_t>(last - position + 1));
        if (!found) break;
        position = static_cast<const unsigned char *>(found) - text;
      } else if (!starts.has(text[position])) {
        continue;
      }
      if (!startHolds(alternative, position)) continue;
      if (matchAt(alternative, position, memo, captures, match)) return true;
    }
    return emptyMatch(alternative, first, emptyLast, match);
  }

  // Backward: start positions from just before the origin down to the
  // range start, then the empty match from the origin down.
  bool matchBackward(const Alternative &alternative, Memo &memo, Match &match) {
    int single = alternative.singleStart;
    Captures captures;
    for (long position = length - 1; position >= 0; position--) {
      if (single >= 0) {
        const void *found = memrchr(text, single, static_cast<size_t>(position + 1));
        if (!found) break;
        position = static_cast<const unsigned char *>(found) - text;
      }
      if (!canStart(alternative, position)) continue;
      if (matchAt(alternative, position, memo, captures, match)) return true;
    }
    return emptyMatch(alternative, length, 0, match);
  }
};

// Keeps the better of two matches: forward the lower start, backward the
// higher; then the longer.
bool better(const Match &candidate, const Match &kept, bool backward) {
  if (!candidate.found) return false;
  if (!kept.found) return true;
  if (candidate.start != kept.start) return backward ? candidate.start > kept.start : candidate.start < kept.start;
  return candidate.length > kept.length;
}

// ---- object state ------------------------------------------------------------------------

vregexp *asRegexp(vinstance *instance) { return reinterpret_cast<vregexp *>(instance); }

void clearRegisters(vregexp *regexp) {
  for (char *&text : regexp->registers) {
    vmemFree(text);
    text = nullptr;
  }
}

// Frees everything the regexp's own fields hold and nulls them.
void releaseFields(vregexp *regexp) {
  clearRegisters(regexp);
  vstrDestroy(regexp->pattern);
  regexp->pattern = nullptr;
  vmemFree(regexp->program);
  regexp->program = nullptr;
  regexp->programLength = regexp->programCapacity = 0;
}

// Fields before anything is allocated: nothing to free.
void zeroFields(vregexp *regexp) {
  regexp->alternativeCount = 0;
  regexp->direction = 0;
  regexp->caseSensitive = 0;
  regexp->endOfLineChar = defaultEndOfLine;
  regexp->pattern = nullptr;
  regexp->program = nullptr;
  regexp->programLength = regexp->programCapacity = 0;
  for (char *&text : regexp->registers) text = nullptr;
}

// The defaults: empty pattern, a program of only the end code.
void setDefaults(vregexp *regexp) {
  zeroFields(regexp);
  try {
    regexp->pattern = vstrCreate(0);
    regexp->program = static_cast<unsigned char *>(vmemAlloc(programStep));
    regexp->programCapacity = programStep;
    regexp->program[0] = vregexpCODE_END_PROGRAM;
    regexp->programLength = 1;
  } catch (...) {
    releaseFields(regexp);
    throw;
  }
}

// Copies the source's pattern, program and settings into the destination,
// whose fields are free; the registers start empty.
void copyFields(const vregexp *source, vregexp *destination) {
  zeroFields(destination);
  try {
    destination->pattern = vstrCopy(source->pattern);
    destination->program = static_cast<unsigned char *>(vmemAlloc(source->programCapacity));
    std::memcpy(destination->program, source->program, source->programLength);
    destination->programCapacity = source->programCapacity;
    destination->programLength = source->programLength;
  } catch (...) {
    releaseFields(destination);
    throw;
  }
  destination->alternativeCount = source->alternativeCount;
  destination->direction = source->direction;
  destination->caseSensitive = source->caseSensitive;
  destination->endOfLineChar = source->endOfLineChar;
}

// ---- class slots -------------------------------------------------------------------------

void regexpInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  setDefaults(asRegexp(instance));
}

void regexpDestroy(vinstance *instance) {
  releaseFields(asRegexp(instance));
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void regexpCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, destination);
  vregexp *target = reinterpret_cast<vregexp *>(destination);
  vregexp copy;
  copyFields(reinterpret_cast<vregexp *>(source), &copy);
  releaseFields(target);
  copy.object = target->object;
  *target = copy;
}

vobject *regexpCopyInit(vobject *source, vobject *memory) {
  vobject *result = vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY_INIT)(source, memory);
  copyFields(reinterpret_cast<vregexp *>(source), reinterpret_cast<vregexp *>(memory));
  return result;
}

void regexpLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vregexp *regexp = reinterpret_cast<vregexp *>(memory);
  setDefaults(regexp);
  try {
    vregexpLoadAttributes(regexp, resource);
  } catch (...) {
    releaseFields(regexp);
    throw;
  }
}

void regexpStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  internNames();
  vregexp *regexp = reinterpret_cast<vregexp *>(object);
  vresourceSetString(resource, nameRegularExpression, regexp->pattern,
                     static_cast<uint32_t>(vstrLength(regexp->pattern)));
  vresourceSetBoolean(resource, nameCaseSensitive, regexp->caseSensitive);
  vresourceSetInteger(resource, nameDirection, regexp->direction);
  vresourceSetInteger(resource, nameEndOfLineChar, regexp->endOfLineChar);
}

void checkRegexp(const vregexp *regexp, const char *procedure) {
  if (!regexp) _vexGenerate(&vexArgNullClass, vexSetProcedureName, procedure, vexSetArgPosition, 1, vexEND);
}

}  // namespace

vclass *vregexpGetClass(void) {
  return vclassBuildOnce(
      &regexpClass, vobjectGetClass, vobjectRECORD_SIZE, sizeof(vregexp), "vregexp", [](vclass *) { internNames(); },
      vobjectStoredSlots({regexpInit, regexpDestroy, regexpCopy, regexpCopyInit, regexpLoadInit, regexpStore}));
}

vregexp *vregexpCreate(vscribe *pattern) {
  vregexp *regexp;
  try {
    regexp = asRegexp(vinstanceCreate(vregexpGetClass()));
  } catch (...) {
    vscribeDestroy(pattern);
    throw;
  }
  try {
    vregexpSetPattern(regexp, pattern);
  } catch (...) {
    vregexpDestroy(regexp);
    throw;
  }
  return regexp;
}

void vregexpSetPattern(vregexp *regexp, vscribe *pattern) {
  if (!regexp) {
    vscribeDestroy(pattern);
    checkRegexp(regexp, "vregexpSetPattern");
  }
  vstr *text = vstrFromScribe(pattern, nullptr);
  vstrDestroy(regexp->pattern);
  regexp->pattern = text;
  vregexpCompile(regexp);
}

void vregexpCompile(vregexp *regexp) {
  checkRegexp(regexp, "vregexpCompile");
  clearRegisters(regexp);
  // Until the new program is in place the regexp cannot search.
  regexp->alternativeCount = -1;
  ProgramBuffer program;
  program.reserve(programStep);
  int alternatives = compilePattern(reinterpret_cast<const unsigned char *>(regexp->pattern),
                                    vstrLength(regexp->pattern), program);
  vmemFree(regexp->program);
  regexp->programLength = program.length;
  regexp->programCapacity = program.capacity;
  regexp->program = program.release();
  regexp->alternativeCount = static_cast<int16_t>(alternatives);
}

vregexp *vregexpLoad(vresource resource) {
  if (vobject *object = vobjectLoadIfClassNamed(resource, vregexpGetClass(),
                                                "resource object is not a regular expression", "vregexpLoad"))
    return reinterpret_cast<vregexp *>(object);
  vinstanceGuard regexp(vinstanceCreate(vregexpGetClass()));
  vregexpLoadAttributes(asRegexp(regexp.get()), resource);
  return asRegexp(regexp.release());
}

void vregexpLoadAttributes(vregexp *regexp, vresource resource) {
  checkRegexp(regexp, "vregexpLoadAttributes");
  internNames();
  int caseSensitive = vresourceGetBoolean(resource, nameCaseSensitive);
  int32_t direction = vresourceGetInteger(resource, nameDirection);
  int32_t endOfLine = defaultEndOfLine;
  if (!vresourceTestGetInteger(resource, nameEndOfLineChar, &endOfLine)) endOfLine = defaultEndOfLine;
  vscribe *pattern = vresourceGetScribe(resource, nameRegularExpression);
  regexp->caseSensitive = caseSensitive ? 1 : 0;
  regexp->direction = direction ? 1 : 0;
  regexp->endOfLineChar = endOfLine;
  vregexpSetPattern(regexp, pattern);
}

const char *vregexpGetRegister(const vregexp *regexp, int n) {
  checkRegexp(regexp, "vregexpGetRegister");
  if (n < 0 || n >= vregexpREGISTER_COUNT)
    _vexGenerate(&vexArgRangeClass, vexSetProcedureName, "vregexpGetRegister", vexSetArgPosition, 2, vexEND);
  return regexp->registers[n];
}

const char *vregexpSearch(vregexp *regexp, const char *text, long length, long *matchLength) {
  checkRegexp(regexp, "vregexpSearch");
  if (matchLength) *matchLength = -1;
  clearRegisters(regexp);
  bool backward = regexp->direction != 0;
  if (!text) _vexGenerate(&vexArgNullClass, vexSetProcedureName, "vregexpSearch", vexSetArgPosition, 2, vexEND);
  if (length < 0) {
    if (backward || length != -1)
      _vexGenerate(&vexArgRangeClass, vexSetMessage, "the length of a backward search must be given",
                   vexSetProcedureName, "vregexpSearch", vexSetArgPosition, 3, vexEND);
    length = static_cast<long>(std::strlen(text));
  }
  if (regexp->alternativeCount < 0)
    _vexGenerate(&vexArgClass, vexSetMessage, "the pattern did not compile", vexSetProcedureName, "vregexpSearch",
                 vexEND);
  if (regexp->alternativeCount == 0) {
    if (matchLength) *matchLength = 0;
    return text;
  }

  Settings settings{regexp->caseSensitive != 0, regexp->endOfLineChar};
  std::vector<Alternative> alternatives(static_cast<size_t>(regexp->alternativeCount));
  size_t at = 0;
  for (Alternative &alternative : alternatives) {
    decodeAlternative(regexp->program, at, settings, alternative);
    at++;  // the separator, or the end of the program
  }

  const unsigned char *base = reinterpret_cast<const unsigned char *>(backward ? text - length : text);
  Matcher matcher{base, length, settings, {}};
  std::vector<Memo> memos;
  memos.reserve(alternatives.size());
  for (const Alternative &alternative : alternatives) memos.emplace_back(alternative, length, backward);

  Match kept;
  if (backward) {
    for (size_t i = 0; i < alternatives.size(); i++) {
      Match match;
      if (matcher.matchBackward(alternatives[i], memos[i], match) && better(match, kept, true)) kept = match;
    }
  } else if (alternatives.size() == 1) {
    matcher.matchForward(alternatives[0], 0, length - 1, length, memos[0], kept);
  } else {
    // Several alternatives: line by line, so that the leftmost match is
    // found without scanning the whole range once per alternative.
    long lineStart = 0;
    for (;;) {
      long lineEnd = -1;
      if (settings.endOfLine >= 0 && settings.endOfLine < 256 && lineStart < length) {
        const void *found = std::memchr(base + lineStart, settings.endOfLine, static_cast<size_t>(length - lineStart));
        if (found) lineEnd = static_cast<const unsigned char *>(found) - base;
      }
      long last = lineEnd >= 0 ? lineEnd : length - 1;
      long emptyLast = lineEnd >= 0 ? lineEnd : length;
      for (size_t i = 0; i < alternatives.size(); i++) {
        Match match;
        if (matcher.matchForward(alternatives[i], lineStart, last, emptyLast, memos[i], match) &&
            better(match, kept, false))
          kept = match;
      }
      if (kept.found || lineEnd < 0) break;
      lineStart = lineEnd + 1;
    }
  }
  if (!kept.found) return nullptr;

  for (int r = 0; r < vregexpREGISTER_COUNT; r++) {
    if (kept.captures.end[r] < 0) continue;
    long count = kept.captures.end[r] - kept.captures.start[r];
    if (count < 0) count = 0;
    if (count > registerMaxLength) count = registerMaxLength;
    char *capture = static_cast<char *>(vmemAlloc(static_cast<size_t>(count) + 1));
    std::memcpy(capture, base + kept.captures.start[r], static_cast<size_t>(count));
    capture[count] = 0;
    regexp->registers[r] = capture;
  }
  if (matchLength) *matchLength = kept.length;
  return reinterpret_cast<const char *>(base + kept.start);
}

namespace {

// The literal search, once with case folding and once without, so the
// inner loops carry no test of the setting.
template <bool Fold>
unsigned char literalChar(unsigned char c) {
  if constexpr (Fold) return lowerTable[c];
  return c;
}

template <bool Fold>
bool literalEqual(const unsigned char *a, const unsigned char *b, long n) {
  if constexpr (!Fold) return std::memcmp(a, b, static_cast<size_t>(n)) == 0;
  for (long i = 0; i < n; i++)
    if (lowerTable[a[i]] != lowerTable[b[i]]) return false;
  return true;
}

// Horspool over t[0, length) for s of m > 0 characters. Forward, the
// window t[e - m, e) moves up and its last character picks the shift;
// backward, the window t[w, w + m) moves down from the one ending at
// `length` and its first character picks the shift. A window is compared
// whole only when that character matches.
template <bool Fold>
const unsigned char *literalSearch(const unsigned char *t, long length, const unsigned char *s, long m,
                                   bool backward) {
  uint32_t shift[256];
  for (uint32_t &entry : shift) entry = static_cast<uint32_t>(m);
  if (!backward) {
    for (long j = 0; j < m - 1; j++) shift[literalChar<Fold>(s[j])] = static_cast<uint32_t>(m - 1 - j);
    const unsigned char last = literalChar<Fold>(s[m - 1]);
    for (long e = m; e <= length;) {
      const unsigned char c = literalChar<Fold>(t[e - 1]);
      if (c == last && literalEqual<Fold>(t + e - m, s, m - 1)) return t + (e - m);
      e += shift[c];
    }
    return nullptr;
  }
  for (long j = m - 1; j >= 1; j--) shift[literalChar<Fold>(s[j])] = static_cast<uint32_t>(j);
  const unsigned char first = literalChar<Fold>(s[0]);
  for (long w = length - m; w >= 0;) {
    const unsigned char c = literalChar<Fold>(t[w]);
    if (c == first && literalEqual<Fold>(t + w + 1, s + 1, m - 1)) return t + w;
    w -= shift[c];
  }
  return nullptr;
}

#if defined(__SSE2__)
// Case-sensitive, m >= 2: sixteen window starts at a time, kept when both
// their first and last characters match (one comparison of sixteen bytes
// each), then compared whole. Every byte is read once, in order, so the
// search runs at the speed the memory delivers. Forward the lowest start
// of a block is tried first, backward the highest; the starts a block
// cannot hold are tried one by one.
const unsigned char *literalSearchWide(const unsigned char *t, long length, const unsigned char *s, long m,
                                       bool backward) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(s[0])), last = _mm_set1_epi8(static_cast<char>(s[m - 1]));
  auto candidates = [&](long b) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + b));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + b + m - 1));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
  };
  auto matches = [&](long w) { return std::memcmp(t + w + 1, s + 1, static_cast<size_t>(m - 2)) == 0; };
  const long starts = length - m + 1;  // windows start at 0 .. starts - 1
  if (!backward) {
    long b = 0;
    for (; b + 16 <= starts; b += 16)
      for (unsigned mask = candidates(b); mask; mask &= mask - 1) {
        const long w = b + __builtin_ctz(mask);
        if (matches(w)) return t + w;
      }
    for (long w = b; w < starts; w++)
      if (t[w] == s[0] && t[w + m - 1] == s[m - 1] && matches(w)) return t + w;
    return nullptr;
  }
  long b = starts - 16;
  for (; b >= 0; b -= 16)
    for (unsigned mask = candidates(b); mask;) {
      const int bit = 31 - __builtin_clz(mask);
      if (matches(b + bit)) return t + b + bit;
      mask &= ~(1u << bit);
    }
  for (long w = b + 15; w >= 0; w--)
    if (t[w] == s[0] && t[w + m - 1] == s[m - 1] && matches(w)) return t + w;
  return nullptr;
}
#endif

}  // namespace

const char *vregexpSearchLiteral(const char *string, const char *text, long length, int caseSensitive,
                                 int backward) {
  if (!string || !text)
    _vexGenerate(&vexArgNullClass, vexSetProcedureName, "vregexpSearchLiteral", vexSetArgPosition, string ? 2 : 1,
                 vexEND);
  if (length < 0) {
    if (backward || length != -1)
      _vexGenerate(&vexArgRangeClass, vexSetMessage, "the length of a backward search must be given",
                   vexSetProcedureName, "vregexpSearchLiteral", vexSetArgPosition, 3, vexEND);
    length = static_cast<long>(std::strlen(text));
  }
  const auto *s = reinterpret_cast<const unsigned char *>(string);
  const long m = static_cast<long>(std::strlen(string));
  if (m > length) return nullptr;
  // The empty literal matches at the origin.
  if (m == 0) return text;
  // Backward, the characters before the origin are searched.
  const auto *t = reinterpret_cast<const unsigned char *>(backward ? text - length : text);
#if defined(__SSE2__)
  if (caseSensitive && m >= 2) return reinterpret_cast<const char *>(literalSearchWide(t, length, s, m, backward != 0));
#endif
  const unsigned char *found = caseSensitive ? literalSearch<false>(t, length, s, m, backward != 0)
                                             : literalSearch<true>(t, length, s, m, backward != 0);
  return reinterpret_cast<const char *>(found);
}
