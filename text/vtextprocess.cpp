// Line processing (text slot 24): the lines of a selection, or of the whole
// text, are handed part by part to a callback that may rewrite them; the
// output is collected in a buffer and replaces the processed lines in
// batches. Tabs are expanded into blanks and blanks compressed into tabs
// from the laid-out positions of the characters. Rectangular selections
// (the same pixel columns on every line) are edited, styled and copied
// through the per-line callbacks at the end of this file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vmem.h"
#include "text/vtext_int.h"
#include "window/font/vfont.h"

namespace {

constexpr int32_t kBufferSize = 8192;
constexpr int32_t kTabGrowth = 1024;

// What a run keeps beside the state its callbacks see (one run at a time).
struct Run {
  vtextProcessState state;
  bool lastLine;       // the current line is the last of the run
  bool rectangle;
  int32_t leftX;       // the rectangle's pixel offsets
  int32_t rightX;
  vfixed partX;        // x of the part's first character in the laid-out line
  vfixed blank;        // the advance of a blank in the font at the part's start
};
Run run;

// The callbacks' set-ups.
struct Setups {
  vtextStyle *style;
  int32_t styledParts;  // line parts that had the style removed
  const char *insert;
  int32_t insertCount;
  int32_t insertAt;
  int32_t insertEnd;  // where the last inserted part ends, -1 before one
  char *copy;
  int32_t copySize;
  int32_t copied;
  bool copyStopped;
};
Setups setups;

// Sets a flag for a scope.
struct Hold {
  int32_t &flag;
  int32_t was;
  Hold(int32_t &f, int32_t v) : flag(f), was(f) { f = v; }
  ~Hold() { flag = was; }
};

vtextLayoutEntry *layOut(vtext *text, const char *characters, int32_t *count, int32_t position, int continuation) {
  return vclassGetSlot(vtextClassOf(text), vtextSLOT_LAYOUT_LINE)(text, nullptr, characters, count, position,
                                                                 continuation);
}

// The style in force at entry i of the layout buffer.
vtextStyle *styleAtEntry(const vtextLayoutEntry *layout, int32_t i) {
  for (; i > 0; --i)
    if (layout[i].style) return layout[i].style;
  return layout[0].style;
}

// The advance of a blank in the style's font (the text's default font when
// the style names none).
vfixed blankAdvance(vtext *text, vtextStyle *style) {
  vfont *font = style ? reinterpret_cast<vfont *>(vtextAttributesGet(&style->attributes, vtextGetName(vtextNAME_FONT)))
                      : nullptr;
  if (!font) font = vtextGetDefaultFont(text);
  vfixed x = 0, y = 0;
  if (font) vfontMetrics.stringAdvance(font, " ", 1, &x, &y);
  return x;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where conversion is suspended: after the first non-blank with the
// leading-only option, inside quotes, or for the character after one the
// keep-tab hook asked to keep.
struct TabWalk {
  vtext *text;
  int options;
  bool leadingDone = false;
  bool quoted = false;
  bool keep = false;
  bool suspended() const { return leadingDone || quoted || keep; }
  // After the character at c (with `remaining` characters from it).
  void after(const char *c, int32_t remaining) {
    if ((options & vtextTABS_LEADING) && !isBlank(*c)) leadingDone = true;
    if (!(options & vtextTABS_NO_QUOTES) && (*c == '\'' || *c == '"')) quoted = !quoted;
    keep = false;
    if (!(options & vtextTABS_NO_HOOK) && remaining > 1)
      keep = vclassGetSlot(vtextClassOf(text), vtextSLOT_KEEP_TAB_HOOK)(text, c + 1, remaining - 1) != 0;
  }
};

// ---- the run ------------------------------------------------------------------------------------

struct Buffer {
  std::vector<char> bytes = std::vector<char>(kBufferSize);
  int32_t used = 0;
  int32_t room() const { return static_cast<int32_t>(bytes.size()) - used; }
  char *cursor() { return bytes.data() + used; }
  void grow(int32_t by) {
    if (static_cast<int64_t>(bytes.size()) + by > _vtextLengthLimit())
      _vexGenerate(&vexModuleLimitClass, vexSetMessage, "processed line output too long", vexSetProcedureName,
                   "vtextProcessLines", vexEND);
    bytes.resize(bytes.size() + static_cast<size_t>(by));
  }
  // Appends, growing as needed.
  void put(const char *characters, int32_t count) {
    while (room() < count) grow(std::max<int32_t>(kTabGrowth, count - room()));
    std::memcpy(cursor(), characters, static_cast<size_t>(count));
    used += count;
  }
};

// Replaces [from, to) of the text by the characters through the batch
// selection; answers the change in the text's line count.
int32_t replace(vtext *text, vtextSelection *batch, int32_t from, int32_t to, const char *characters, int32_t count) {
  int32_t before = text->lineCount;
  vtextSetSelectionRange(text, batch, from, to);
  vtextReplaceSelection(text, batch, characters, count);
  return text->lineCount - before;
}

struct Line {
  std::string characters;  // without the line end
  bool lineEnd;
  int32_t start;
  bool startsParagraph;
};

// Reads the line into `line`, whose character buffer is reused from line
// to line.
void readLine(vtext *text, int32_t number, Line &line) {
  vtextLineInfo info;
  vtextGetLineInfo(text, number, &info);
  line.start = info.start;
  line.startsParagraph = info.startsParagraph != 0;
  int32_t n = info.length;
  line.lineEnd = n > 0 && static_cast<unsigned char>(info.characters[n - 1]) ==
                              static_cast<unsigned>(vtextGetLineEndChar(text));
  if (line.lineEnd) --n;
  line.characters.assign(info.characters, static_cast<size_t>(n));
}

// The index of the character at a pixel offset of the laid-out line.
int32_t indexAtOffset(vtext *text, int32_t number, int32_t x, int32_t length) {
  int16_t index = 0;
  int32_t position = vtextGetPositionAtOffset(text, number, x, &index);
  return std::clamp(position - vtextGetLineStart(text, number), 0, length);
}

}  // namespace

void _vtextProcessLinesDefault(vtext *text, vtextSelection *selection, vtextProcessFunc callback, int options,
                               int tabOptions) {
  vtextModule *module = _vtextModule();
  Hold processing(module->processing, 1);
  const bool observe = options & vtextPROCESS_OBSERVE;
  const bool rectangle =
      selection && selection->mode == vtextSELECTION_RECTANGULAR && !(options & vtextPROCESS_PLAIN);
  const bool whole = !selection || (options & vtextPROCESS_WHOLE_LINES);
  vtextProcessState &state = run.state;
  state = vtextProcessState{text, 1, 0, 0, 0, 0, 0};
  run.rectangle = rectangle;

  // The lines and the columns they are cut at.
  int32_t first = 1, last = text->lineCount, startColumn = 0, endColumn = INT32_MAX;
  if (selection) {
    first = vtextGetLineOfPosition(text, selection->start);
    last = first + vtextCountSelectionLines(text, selection) - 1;
    startColumn = selection->start - vtextGetLineStart(text, first);
    endColumn = selection->end - vtextGetLineStart(text, last);
    if (!rectangle && last > first && endColumn == 0) {
      --last;
      endColumn = INT32_MAX;
    }
    if (rectangle) {
      int32_t a = vtextGetSelectionStartOffset(text, selection), b = vtextGetSelectionEndOffset(text, selection);
      run.leftX = std::min(a, b);
      run.rightX = std::max(a, b);
    }
    if ((options & vtextPROCESS_COUNT_LINES) && callback) {
      int32_t lines = 0;
      state.line = first;
      state.position = vtextGetLineStart(text, first);
      callback(nullptr, 0, nullptr, &lines, &state);
      // At most the lines there are; the last is not cut at the
      // selection's end, which lies on another line.
      last = first + std::clamp(lines, 0, text->lineCount - first + 1) - 1;
      endColumn = INT32_MAX;
    }
  }
  vtextSelection *batch = vtextCreateSelection(text);
  struct Destroy {
    vtext *text;
    vtextSelection *selection;
    ~Destroy() { vtextDestroySelection(text, selection); }
  } destroyBatch{text, batch};
  Buffer out;
  if (observe) out.bytes.clear();

  int32_t number = first;
  state.line = first;
  state.position = vtextGetLineStart(text, first);
  state.lineCount = last - first + 1;
  int32_t unreplaced = state.position;  // where the lines not yet replaced start
  bool stopped = false;
  std::string expanded;
  Line line;
  while (number <= last) {
    readLine(text, number, line);
    const int32_t n = static_cast<int32_t>(line.characters.size());
    int32_t a = 0, b = n;
    if (rectangle) {
      a = indexAtOffset(text, number, run.leftX, n);
      b = indexAtOffset(text, number, run.rightX, n);
    }
    if (!whole || rectangle) {
      if (number == first) a = std::clamp(startColumn, 0, n);
      if (number == last && endColumn != INT32_MAX) b = std::clamp(endColumn, 0, n);
    }
    b = std::max(a, b);
    state.line = number;
    state.column = static_cast<int16_t>(a);
    run.lastLine = number == last;
    // The part's x and the blank in its font, for padding and tabs.
    const bool tabs = options & (vtextPROCESS_DETAB | vtextPROCESS_ENTAB);
    if (rectangle || tabs) {
      int32_t count = static_cast<int32_t>(line.characters.size()) + (line.lineEnd ? 1 : 0);
      const char *at = vtextGetCharPointer(text, line.start);
      vtextLayoutEntry *layout = layOut(text, at, &count, line.start, line.startsParagraph ? 0 : 1);
      int32_t index = std::min(a, count);
      run.partX = layout[index].x;
      run.blank = blankAdvance(text, styleAtEntry(layout, index));
    }

    const char *part = line.characters.data() + a;
    int32_t partLength = b - a;
    if (options & vtextPROCESS_DETAB) {
      expanded.resize(static_cast<size_t>(partLength));
      for (;;) {
        int32_t written = _vtextDetabLine(part, partLength, expanded.data(), static_cast<int32_t>(expanded.size()),
                                          a, tabOptions);
        if (written >= 0) {
          expanded.resize(static_cast<size_t>(written));
          break;
        }
        expanded.resize(expanded.size() + kTabGrowth);
      }
      part = expanded.data();
      partLength = static_cast<int32_t>(expanded.size());
    }

    int status = 0;
    int32_t count = 0;
    const int32_t lineStartOut = out.used;
    if (observe) {
      count = partLength;
      if (callback) status = callback(part, partLength, nullptr, &count, &state);
    } else {
      out.put(line.characters.data(), a);
      bool fits = true;
      const char *source = part;
      if ((options & vtextPROCESS_COPY_PART) || !callback) {
        fits = out.room() >= partLength;
        if (fits) {
          std::memmove(out.cursor(), part, static_cast<size_t>(partLength));
          source = out.cursor();
        }
      }
      if (!fits) {
        status = 1;
      } else if (callback) {
        count = out.room();
        status = callback(source, partLength, out.cursor(), &count, &state);
        count = std::clamp(count, 0, out.room());
      } else {
        count = partLength;
      }
    }

    if (status == 1) {
      if (!observe) {
        // The output of the lines before this one goes into the text; this
        // line is offered again, with more room when there was nothing to
        // put in (its output alone does not fit).
        if (lineStartOut == 0) {
          out.used = 0;
          out.grow(static_cast<int32_t>(out.bytes.size()));
          continue;
        }
        int32_t delta =
            replace(text, batch, unreplaced, line.start, out.bytes.data(), lineStartOut);
        unreplaced += lineStartOut;
        state.lineDelta = delta;
        number += delta;
        last += delta;
        state.lineCount += delta;
        out.used = 0;
        if (out.bytes.size() > static_cast<size_t>(kBufferSize)) out.bytes.resize(kBufferSize);
      }
      continue;
    }
    if (status == 2 || status == -1) {
      stopped = true;
      break;
    }

    const int32_t tail = n - b;
    if (!observe) {
      out.used += count;
      if ((options & vtextPROCESS_ENTAB) && count > 0) {
        // The line as it will read, laid out for the x of its characters.
        _vtextDropLayoutCache(text);
        int32_t length = out.used - lineStartOut;
        layOut(text, out.bytes.data() + lineStartOut, &length, line.start, line.startsParagraph ? 0 : 1);
        out.used -= _vtextEntabLine(out.bytes.data() + lineStartOut, out.used - lineStartOut, a, tabOptions);
        _vtextDropLayoutCache(text);
        count = out.used - lineStartOut - a;
      }
      out.put(line.characters.data() + b, tail);
      if (line.lineEnd) {
        char end = static_cast<char>(vtextGetLineEndChar(text));
        out.put(&end, 1);
      }
      state.lengthDelta += (a + count + tail) - n;
      // Past the line's line end when it has one: a wrapped line and one a
      // chunk boundary ends have none, and counting one there put every
      // later line's position one further out (past the text's end at the
      // last lines).
      state.position += a + count + tail + (line.lineEnd ? 1 : 0);
    } else {
      // Past the line's own characters (the part as it was before any tab
      // expansion).
      state.position += n + (line.lineEnd ? 1 : 0);
    }
    ++number;
  }

  if (!observe && !stopped) {
    if (options & vtextPROCESS_LINE_END) {
      char end = static_cast<char>(vtextGetLineEndChar(text));
      out.put(&end, 1);
      state.lengthDelta += 1;
    }
    int32_t to = last < text->lineCount ? vtextGetLineStart(text, last + 1) : text->length;
    if (last < first) to = unreplaced;
    state.lineDelta = replace(text, batch, unreplaced, std::max(unreplaced, to), out.bytes.data(), out.used);
  }
}

// ---- tab conversions ----------------------------------------------------------------------------

int32_t _vtextDetabLine(const char *source, int32_t length, char *output, int32_t room, int32_t column,
                        int tabOptions) {
  const vtextModule *module = _vtextModule();
  const vtextLayoutEntry *layout = module->layout;
  vtext *text = run.state.text;
  TabWalk walk{text, tabOptions};
  int32_t written = 0;
  for (int32_t i = 0; i < length; ++i) {
    const char c = source[i];
    if (c == '\t' && !walk.suspended()) {
      int32_t at = column + i;
      vfixed distance = layout[at + 1].x - layout[at].x;
      vfixed blank = blankAdvance(text, styleAtEntry(layout, at));
      // A blank without width: one blank for the tab.
      int32_t blanks = blank > 0 ? distance / blank : 1;
      if (blanks > 0) {
        if (written + blanks > room) return -1;
        std::memset(output + written, ' ', static_cast<size_t>(blanks));
        written += blanks;
      }
    } else {
      if (written + 1 > room) return -1;
      output[written++] = c;
    }
    walk.after(source + i, length - i);
  }
  return written;
}

int32_t _vtextEntabLine(char *output, int32_t length, int32_t column, int tabOptions) {
  const vtextModule *module = _vtextModule();
  const vtextLayoutEntry *layout = module->layout;
  vtext *text = run.state.text;
  vtextRuler *created = vtextCreateRulerAt(text, run.state.line);
  struct Free {
    vtextRuler *ruler;
    ~Free() {
      if (ruler) vinstanceDestroy(&ruler->object.instance);
    }
  } freeRuler{created};
  vtextRuler *ruler = created ? created
                      : text->defaultRuler ? text->defaultRuler
                                           : vtextGetModuleDefaultRuler();
  vfixed width = static_cast<vfixed>(vtextAttributesGetIntegerValue(&ruler->attributes, vtextGetName(vtextNAME_TAB_WIDTH)));
  // Absent, or no width at all (a stored ruler may say so): the default.
  if (width == static_cast<vfixed>(0x80000000) || width <= 0) width = vfixedFromInt(48);

  TabWalk walk{text, tabOptions};
  int32_t to = column, pending = 0;
  vfixed stop = 0;
  auto flush = [&] {
    std::memset(output + to, ' ', static_cast<size_t>(pending));
    to += pending;
    pending = 0;
  };
  for (int32_t i = column; i < length; ++i) {
    const char c = output[i];
    const vfixed x = layout[i].x, next = layout[i + 1].x;
    if (walk.suspended()) {
      flush();
      output[to++] = c;
    } else if (c == ' ') {
      if (!pending) {
        if (x < ruler->lastTab) {
          int32_t k = 0;
          while (k < ruler->tabCount && ruler->tabs[k].position <= x) ++k;
          stop = k < ruler->tabCount ? ruler->tabs[k].position : ruler->lastTab;
        } else {
          stop = static_cast<vfixed>((static_cast<int64_t>(x) / width + 1) * width);
        }
      }
      if (next == stop) {
        // The blanks so far and this one end at the stop: one tab.
        pending = 0;
        output[to++] = '\t';
      } else if (next < stop) {
        ++pending;
      } else {
        flush();
        output[to++] = c;
      }
    } else if (c == '\t') {
      pending = 0;
      output[to++] = c;
    } else {
      flush();
      output[to++] = c;
    }
    walk.after(output + i, length - i);
  }
  flush();
  return length - to;
}

// ---- per-line callbacks of rectangular operations -------------------------------------------

void _vtextSetLinePartStyle(vtextStyle *style) {
  setups.style = style;
  setups.styledParts = 0;
}

int32_t _vtextLinePartsStyled(void) { return setups.styledParts; }

int _vtextApplyStyleToLinePart(const char *, int32_t length, char *, int32_t *count, vtextProcessState *state) {
  int32_t start = state->position + state->column;
  vclassGetSlot(vtextClassOf(state->text), vtextSLOT_APPLY_STYLE)(state->text, setups.style, start, start + length);
  *count = 0;
  return 0;
}

// A line part without the style is passed over: the rectangle as a whole
// lacks the style only when every part does.
int _vtextRemoveStyleFromLinePart(const char *, int32_t length, char *, int32_t *count, vtextProcessState *state) {
  int32_t start = state->position + state->column;
  vexWITH_HANDLING {
    vclassGetSlot(vtextClassOf(state->text), vtextSLOT_REMOVE_STYLE)(state->text, setups.style, start,
                                                                    start + length);
    ++setups.styledParts;
  } vexON_EXCEPTION {
    if (!vexClassIsSubclass(vexGetCurrentException()->exClass, &vtextNoAppliedStyleClass)) vexRERAISE();
    vexDISCARD();
  } vexEND_HANDLING;
  *count = 0;
  return 0;
}

int _vtextDeleteLinePart(const char *, int32_t, char *, int32_t *count, vtextProcessState *) {
  *count = 0;
  return 0;
}

void _vtextSetInsertLinePart(const char *characters, int32_t count) {
  setups.insert = characters;
  setups.insertCount = count;
  setups.insertAt = 0;
  setups.insertEnd = -1;
}

int32_t _vtextInsertedEnd(void) { return setups.insertEnd; }

int _vtextInsertLinePart(const char *source, int32_t, char *output, int32_t *count, vtextProcessState *state) {
  const char lineEnd = static_cast<char>(vtextGetLineEndChar(state->text));
  const char *characters = setups.insert;
  const int32_t total = setups.insertCount;
  if (!source && !output) {
    // The lines of the characters: a last line without a line end counts.
    int32_t lines = 0;
    for (int32_t i = 0; i < total; ++i)
      if (characters[i] == lineEnd) ++lines;
    if (total > 0 && characters[total - 1] != lineEnd) ++lines;
    *count = lines;
    return 0;
  }
  int32_t from = setups.insertAt, to = from;
  while (to < total && characters[to] != lineEnd) ++to;
  // Blanks up to the rectangle's left edge, by the blank of the line's font.
  vfixed blank = run.blank > 0 ? run.blank : vfixedFromInt(8);
  int64_t gap = static_cast<int64_t>(run.leftX) * 65536 - run.partX;
  int32_t pad = gap > 0 ? static_cast<int32_t>(gap / blank) : 0;
  if (pad + (to - from) > *count) {
    *count = 0;
    return 1;
  }
  std::memset(output, ' ', static_cast<size_t>(pad));
  std::memcpy(output + pad, characters + from, static_cast<size_t>(to - from));
  *count = pad + (to - from);
  setups.insertAt = to < total ? to + 1 : to;
  // The position counts the output of the lines before: it is where the
  // line starts in the text as it will read.
  setups.insertEnd = state->position + state->column + *count;
  return 0;
}

void _vtextSetCopyLinePart(char *buffer, int32_t size) {
  setups.copy = buffer;
  setups.copySize = std::max(size, 0);
  setups.copied = 0;
  setups.copyStopped = false;
}

int _vtextCopyLinePart(const char *source, int32_t length, char *, int32_t *count, vtextProcessState *) {
  if (!source) {
    if (length) *count = setups.copied;
    return 0;
  }
  const int32_t room = setups.copySize - setups.copied;
  const int32_t needed = length + (run.lastLine ? 0 : 1);
  if (needed > room) {
    // What fits, less one character, and stop.
    int32_t fits = std::max(0, std::min(length, room - 1));
    std::memcpy(setups.copy + setups.copied, source, static_cast<size_t>(fits));
    setups.copied += fits;
    setups.copyStopped = true;
    return 2;
  }
  std::memcpy(setups.copy + setups.copied, source, static_cast<size_t>(length));
  setups.copied += length;
  if (!run.lastLine) setups.copy[setups.copied++] = static_cast<char>(vtextGetLineEndChar(run.state.text));
  *count = 0;
  return 0;
}
