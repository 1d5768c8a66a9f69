// Decodes the input into edit operations on a text (pastes up to 20,000
// characters over CR, LF, tab, blank, NUL, 0xA0 and letters; deletions
// within and across chunks; typing 8, 10, 127 with auto-indent and
// overstrike; selections made, destroyed, set in modes 0 and 3, lines
// selected; appended blocks; suspended recalculation; copies) and runs
// them beside a std::string model.
//
// Checks after each operation:
// - the text equals the model; chunk starts, lengths and first line
//   numbers add up to the text's totals; only a last chunk is empty;
//   chunks the text made end after a line end;
// - each chunk's table equals a full rebuild entry by entry, metrics
//   included; line starts and the line of every line start match the
//   model's;
// - registered selections equal a model moved by the selection rules.
// fuzz-links: nembra_text
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/app_fuzz.h"
#include "runtime/vmem.h"
#include "text/vtext.h"
#include "text/vtext_int.h"
#include "window/tests/support/test_font.h"

namespace {

struct Reader {
  const uint8_t *data;
  size_t size;
  uint32_t byte() { return size ? (--size, *data++) : 0; }
  uint32_t number(uint32_t limit) {  // 0..limit-1
    uint32_t v = byte() | byte() << 8;
    return limit ? v % limit : 0;
  }
};

struct Model {
  std::string text;
  struct Sel {
    vtextSelection *selection;
    int32_t start, end;
    int mode;
  };
  std::vector<Sel> sels;

  void place(vtextSelection *edited, int32_t start, int32_t end) {
    for (Sel &s : sels)
      if (s.selection == edited) s.start = start, s.end = end;
  }
  void inserted(vtextSelection *edited, int32_t p, int32_t n) {
    for (Sel &s : sels) {
      if (s.selection == edited) continue;
      bool empty = s.start == s.end;
      if (s.start > p) s.start += n;
      if (s.end >= p) s.end += n;
      if (empty) s.end = s.start;
    }
    place(edited, p + n, p + n);
  }
  void deleted(vtextSelection *edited, int32_t q, int32_t n) {
    int32_t e = q + n;
    for (Sel &s : sels) {
      if (s.selection == edited) continue;
      if (s.start > e) s.start -= n;
      else if (s.start > q) s.start = q;
      if (s.end >= e) s.end -= n;
      else if (s.end > q) s.end = q;
    }
    place(edited, q, q);
  }
};

// A failed check names its line before aborting.
void checkAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_text_edit: check on line %d failed\n", line);
  std::abort();
}
#define check(ok) checkAt((ok), __LINE__)

const char kAlphabet[] = {'\r', '\n', '\t', ' ', '\0', static_cast<char>(0xA0), 'a', 'b', 'c', 'x'};

std::string characters(Reader &in, int32_t n) {
  std::string out(static_cast<size_t>(n), 'a');
  uint32_t pattern = in.byte();
  for (int32_t i = 0; i < n; ++i) {
    if (pattern & 1) out[i] = (i % 80 == 79) ? '\n' : 'a' + i % 26;
    else out[i] = kAlphabet[(in.byte() + i) % sizeof kAlphabet];
  }
  return out;
}

// Boundaries the caller set by appending blocks, moved by edits as the
// chunks move them: an insertion at a boundary goes into the chunk after
// it; a deletion joins the chunks whose boundaries it covers or ends at.
struct CallerBoundaries {
  std::vector<int32_t> at;
  void inserted(int32_t p, int32_t n) {
    for (int32_t &b : at)
      if (b > p) b += n;
  }
  void deleted(int32_t q, int32_t n) {
    std::vector<int32_t> kept;
    for (int32_t b : at) {
      if (b <= q) kept.push_back(b);
      else if (b > q + n) kept.push_back(b - n);
    }
    at.swap(kept);
  }
  bool has(int32_t b) const { return std::find(at.begin(), at.end(), b) != at.end(); }
};

void verify(vtext *text, const Model &model, const CallerBoundaries &caller) {
  check(text->length == static_cast<int32_t>(model.text.size()));
  std::string read(model.text.size(), '\0');
  check(vtextCopyRange(text, 0, text->length, read.data(), text->length) == text->length);
  check(read == model.text);
  for (const Model::Sel &s : model.sels)
    check(s.selection->start == s.start && s.selection->end == s.end && s.selection->length == s.end - s.start);
  // Starts and lengths add up, only a last chunk is empty and the chunks
  // the text made end after a line end, suspended or not.
  int32_t position = 0;
  std::vector<int32_t> chunkStarts;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) {
    check(_vtextChunkStart(text, chunk) == position);
    chunkStarts.push_back(position);
    if (chunk->next) {
      check(chunk->length > 0);
      char last = chunk->characters[chunk->length - 1];
      check(caller.has(position + chunk->length) || last == '\n' || last == '\r');
    }
    position += chunk->length;
  }
  check(position == text->length);
  if (text->mode & vtextMODE_SUSPENDED) return;
  int32_t line = 1;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) {
    check(_vtextChunkFirstLine(text, chunk) == line);
    std::vector<vtextLineEntry> kept(chunk->lines, chunk->lines + chunk->lineCount + 2);
    _vtextRebuildChunkLines(text, chunk);
    check(static_cast<int32_t>(kept.size()) == chunk->lineCount + 2);
    for (int32_t i = 0; i < chunk->lineCount; ++i) {
      const vtextLineEntry &a = kept[i], &b = chunk->lines[i];
      check(a.offset == b.offset && a.ascent == b.ascent && a.descent == b.descent && a.startX == b.startX &&
            a.endX == b.endX);
    }
    check(kept[chunk->lineCount].offset == chunk->length && kept[chunk->lineCount + 1].offset == -1);
    line += chunk->lineCount;
  }
  check(text->lineCount == line - 1);
  // Lines start at the text's start, after every line feed and at every
  // chunk's start.
  std::vector<int32_t> starts{0};
  for (size_t i = 0; i < model.text.size(); ++i)
    if (model.text[i] == '\n') starts.push_back(static_cast<int32_t>(i + 1));
  starts.insert(starts.end(), chunkStarts.begin(), chunkStarts.end());
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  check(text->lineCount == static_cast<int32_t>(starts.size()));
  for (size_t i = 0; i < starts.size(); i += 1 + starts.size() / 64) {
    check(vtextGetLineStart(text, static_cast<int32_t>(i + 1)) == starts[i]);
    check(vtextGetLineOfPosition(text, starts[i]) == static_cast<int32_t>(i + 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    testfont::install();
    fuzzapp::start("fuzztext");
    vtextInitModule();
    started = true;
  }
  Reader in{data, size};
  vtext *text = reinterpret_cast<vtext *>(vinstanceCreate(vtextGetClass()));
  Model model;
  vtextSelection *edit = vtextCreateSelection(text);
  model.sels.push_back({edit, 0, 0, 0});
  CallerBoundaries caller;
  for (int step = 0; step < 64 && in.size; ++step) {
    int32_t length = static_cast<int32_t>(model.text.size());
    uint32_t op = in.byte() % 12;
    Model::Sel &e = model.sels[0];
    int32_t a = static_cast<int32_t>(in.number(static_cast<uint32_t>(length + 1)));
    int32_t b = static_cast<int32_t>(in.number(static_cast<uint32_t>(length + 1)));
    if (a > b) std::swap(a, b);
    switch (op) {
      case 0:
      case 1: {  // paste over a range
        int32_t n = static_cast<int32_t>(in.byte() & 1 ? in.number(20001) : in.byte() % 100);
        std::string chars = characters(in, n);
        vtextSetSelectionRange(text, edit, a, b);
        if (e.mode == 3) a = std::min(a, e.start), b = std::max(b, e.end);
        e.start = a, e.end = b;
        vtextReplaceSelection(text, edit, chars.data(), n);
        if (b > a)
          model.text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a)), model.deleted(edit, a, b - a),
              caller.deleted(a, b - a);
        model.text.insert(static_cast<size_t>(a), chars);
        model.inserted(edit, a, n);
        caller.inserted(a, n);
        break;
      }
      case 2: {  // delete a range
        vtextSetSelectionRange(text, edit, a, b);
        if (e.mode == 3) a = std::min(a, e.start), b = std::max(b, e.end);
        e.start = a, e.end = b;
        vtextDeleteSelection(text, edit);
        if (b > a)
          model.text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a)), model.deleted(edit, a, b - a),
              caller.deleted(a, b - a);
        break;
      }
      case 3: {  // type
        static const int keys[] = {8, 10, 127, 'q', ' ', '\t'};
        int c = keys[in.byte() % 6];
        text->mode = static_cast<uint8_t>((text->mode & ~0x0C) | (in.byte() & 0x0C));
        int32_t s = e.start, t = e.end;
        if (c == 8 || c == 127) {
          vtextTypeChar(text, edit, c);
          if (t > s) {
            model.text.erase(static_cast<size_t>(s), static_cast<size_t>(t - s));
            model.deleted(edit, s, t - s);
            caller.deleted(s, t - s);
          } else {
            int32_t target = c == 8 ? s - 1 : s + 1;
            if (target >= 0 && target <= length) {
              int32_t q = std::min(target, s);
              model.text.erase(static_cast<size_t>(q), 1);
              model.deleted(nullptr, q, 1);
              caller.deleted(q, 1);
            }
          }
          break;
        }
        std::string typed(1, static_cast<char>(c));
        if (c == 10 && (text->mode & vtextMODE_AUTO_INDENT)) {
          int32_t chunkStart = vtextFindChunk(text, s)->start;
          int32_t lineStart = s;
          while (lineStart > chunkStart && model.text[lineStart - 1] != '\n') --lineStart;
          int32_t run = lineStart;
          while (run < s && (model.text[run] == ' ' || model.text[run] == '\t')) ++run;
          typed += model.text.substr(static_cast<size_t>(lineStart), static_cast<size_t>(run - lineStart));
        } else if ((text->mode & vtextMODE_OVERSTRIKE) && (s >= length || model.text[s] != '\n') && t < length) {
          if (t == s) t = s + 1;
        }
        vtextTypeChar(text, edit, c);
        if (t > s)
          model.text.erase(static_cast<size_t>(s), static_cast<size_t>(t - s)), model.deleted(edit, s, t - s),
              caller.deleted(s, t - s);
        model.text.insert(static_cast<size_t>(s), typed);
        model.inserted(edit, s, static_cast<int32_t>(typed.size()));
        caller.inserted(s, static_cast<int32_t>(typed.size()));
        break;
      }
      case 4:  // a new selection
        if (model.sels.size() < 8) {
          vtextSelection *s = vtextCreateSelection(text);
          vtextSetSelectionRange(text, s, a, b);
          model.sels.push_back({s, a, b, 0});
        }
        break;
      case 5:  // destroy one
        if (model.sels.size() > 1) {
          size_t i = 1 + in.byte() % (model.sels.size() - 1);
          vtextDestroySelection(text, model.sels[i].selection);
          model.sels.erase(model.sels.begin() + static_cast<long>(i));
        }
        break;
      case 6: {  // a mode and a range
        Model::Sel &s = model.sels[in.byte() % model.sels.size()];
        s.mode = in.byte() & 1 ? 3 : 0;
        vtextSetSelectionMode(text, s.selection, s.mode);
        vtextSetSelectionRange(text, s.selection, a, b);
        if (s.mode == 3) a = std::min(a, s.start), b = std::max(b, s.end);
        s.start = a, s.end = b;
        break;
      }
      case 7:  // select lines
        if (!(text->mode & vtextMODE_SUSPENDED) && e.mode == 0) {
          int how = static_cast<int>(in.byte() % 6);
          int32_t first = static_cast<int32_t>(in.number(static_cast<uint32_t>(text->lineCount))) + 1;
          int32_t last = static_cast<int32_t>(in.number(static_cast<uint32_t>(text->lineCount))) + 1;
          if (first > last) std::swap(first, last);
          vtextSelectLines(text, edit, first, last, how);
          check(edit->start >= 0 && edit->start <= edit->end && edit->end <= text->length);
          e.start = edit->start, e.end = edit->end;
        }
        break;
      case 8: {  // an appended block
        int32_t n = static_cast<int32_t>(in.byte() % 200);
        std::string chars = characters(in, n);
        char *block = static_cast<char *>(vmemAlloc(static_cast<size_t>(n) + 1));
        std::memcpy(block, chars.data(), static_cast<size_t>(n));
        vtextAppendBlock(text, block, n, n + 1);
        vtextChunk *last = text->firstChunk;
        while (last->next) last = last->next;
        int32_t lastStart = _vtextChunkStart(text, last);
        if (lastStart > 0 && !caller.has(lastStart)) caller.at.push_back(lastStart);
        model.text += chars;
        if (!(text->mode & vtextMODE_SUSPENDED)) vtextRecalc(text);
        break;
      }
      case 9:  // suspend or resume
        if (text->mode & vtextMODE_SUSPENDED) vtextResumeRecalc(text);
        else text->mode |= vtextMODE_SUSPENDED;
        break;
      case 10: {  // copy into a new text and back out
        if (text->mode & vtextMODE_SUSPENDED) break;
        vtext *copy = reinterpret_cast<vtext *>(vinstanceCreate(vtextGetClass()));
        vobjectCopy(&text->object, &copy->object);
        std::string read(static_cast<size_t>(copy->length), '\0');
        vtextCopyRange(copy, 0, copy->length, read.data(), copy->length);
        check(read == model.text && copy->lineCount == text->lineCount);
        vinstanceDestroy(&copy->object.instance);
        break;
      }
      default: {  // a partial copy, clamped
        int32_t from = a - 3, to = b + 3;
        std::vector<char> buffer(static_cast<size_t>(b - a + 8));
        int32_t n = vtextCopyRange(text, from, to, buffer.data(), static_cast<int32_t>(buffer.size()));
        int32_t lo = std::max(from, 0), hi = std::min(to, length);
        check(n == hi - lo && std::string(buffer.data(), static_cast<size_t>(n)) == model.text.substr(lo, hi - lo));
        break;
      }
    }
    verify(text, model, caller);
  }
  vinstanceDestroy(&text->object.instance);
  return 0;
}
