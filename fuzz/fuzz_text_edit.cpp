// Decodes the input into edit operations on a text (pastes up to 20,000
// characters over CR, LF, tab, blank, NUL, 0xA0 and letters; deletions
// within and across chunks; typing 8, 10, 127 with auto-indent and
// overstrike; selections made, destroyed, set in modes 0 and 3, lines
// selected; appended blocks; suspended recalculation; copies) and runs
// them beside a std::string model; with them styled operations (styles
// applied and removed, null included; hide and unhide; fixed and
// keep-when-empty runs; rulers on lines and removed; tag ranges set;
// "Hidden" set on an applied style; default style and ruler replaced;
// graphics inserted) beside a model of the runs as absolute intervals with
// their kind, flags and serial number, moved by the rules for runs alone.
//
// Checks after each operation:
// - the text equals the model; chunk starts, lengths and first line
//   numbers add up to the text's totals; only a last chunk is empty;
//   chunks the text made end after a line end;
// - each chunk's table equals a full rebuild entry by entry, metrics
//   included; line starts and the line of every line start match the
//   model's;
// - registered selections equal a model moved by the selection rules;
// - the runs equal the run model; the run iterator's active runs at
//   positions equal the model's (start <= p < end, newest first); every
//   chunk's references are sorted, each tag has one start and one end
//   reference and continuation records exactly in the chunks from its
//   start chunk to before its end chunk; hidden text never straddles a
//   chunk boundary; a copy has the same runs in the same order.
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
#include "runtime/vname.h"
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

// A run as the model sees it: an interval of positions.
struct RunModel {
  bool ruler;
  int32_t s, e;
  bool fixed, keep;
  uint32_t serial;
  void *data;
};

bool lineEnd(char c) { return c == '\n' || c == '\r'; }

struct Model {
  std::string text;
  std::vector<RunModel> runs;
  uint32_t nextSerial = 1;

  RunModel &add(bool ruler, int32_t s, int32_t e, void *data, bool fixed = false, bool keep = false) {
    runs.push_back({ruler, s, e, fixed, keep, nextSerial++, data});
    return runs.back();
  }
  int32_t nextLineEnd(int32_t from) const {
    for (size_t i = static_cast<size_t>(from); i < text.size(); ++i)
      if (lineEnd(text[i])) return static_cast<int32_t>(i);
    return static_cast<int32_t>(text.size());
  }
  // Runs after an insertion of n at p.
  void runsInserted(int32_t p, int32_t n) {
    if (n == 0) return;
    for (RunModel &r : runs) {
      if (r.e < p) continue;
      if (r.s < p && p < r.e) {
        r.e += n;
      } else if (r.s < p && p == r.e) {
        if (!r.fixed) r.e += n;  // the style and ruler rules agree here
      } else if (r.s > p || (r.s == p && p < r.e && r.fixed)) {
        r.s += n, r.e += n;
      } else if (r.fixed) {
        // an empty fixed run at p stays
      } else if (!r.ruler && r.s == p && r.s != r.e) {
        r.s += n, r.e += n;  // text typed at a style run's start is not in it
      } else {
        r.e += n;
      }
    }
  }
  // Runs after a deletion of [q, q + n); the model text is already the new one.
  void runsDeleted(int32_t q, int32_t n) {
    const int32_t a = q + n;
    std::vector<RunModel> kept;
    for (RunModel r : runs) {
      if (r.e < q) {
        kept.push_back(r);
        continue;
      }
      if (r.s > a) {
        r.s -= n, r.e -= n;
        kept.push_back(r);
        continue;
      }
      if (r.s < q && r.e > a) {
        r.e -= n;
      } else if (r.s >= q && r.e <= a) {
        r.s = r.e = q;
      } else if (r.fixed) {
        if (r.e <= a) r.e = q;
        else r.s = r.s < a ? q : r.s - n, r.e -= n;
      } else if (r.ruler) {
        if (r.e > a) {
          r.s = q > 0 && !lineEnd(text[static_cast<size_t>(q - 1)]) ? nextLineEnd(q) : q;
          r.e -= n;
        } else {
          r.e = q != static_cast<int32_t>(text.size()) && !lineEnd(text[static_cast<size_t>(q)]) ? nextLineEnd(q) : q;
        }
      } else if (r.e <= a) {
        r.e = q;
      } else {
        r.s = q, r.e -= n;
      }
      if (r.e < r.s) r.e = r.s;
      if (r.s == r.e && !r.keep) continue;
      kept.push_back(r);
    }
    runs.swap(kept);
  }
  // Removing `data` (null: every run of the kind but those `skip` names)
  // from [start, end): the number of runs handled.
  template <class Skip>
  int removeRuns(bool ruler, void *data, int32_t start, int32_t end, Skip skip) {
    std::vector<size_t> chosen;
    for (size_t i = 0; i < runs.size(); ++i) {
      const RunModel &r = runs[i];
      if (r.ruler != ruler || (data ? r.data != data : skip(r))) continue;
      bool overlaps = start == end ? r.s == start && r.e == start
                                   : (r.s < end && r.e > start) || (r.s == r.e && r.s >= start && r.s <= end);
      if (overlaps) chosen.push_back(i);
    }
    // Runs split around the range get their second part newest first.
    std::sort(chosen.begin(), chosen.end(), [&](size_t x, size_t y) { return runs[x].serial > runs[y].serial; });
    std::vector<bool> gone(runs.size(), false);
    std::vector<RunModel> added;
    for (size_t i : chosen) {
      RunModel &r = runs[i];
      if (r.s < start && r.e > end) {
        added.push_back({r.ruler, end, r.e, false, false, nextSerial++, r.data});
        r.e = start;
      } else if (r.s < start) {
        r.e = start;
      } else if (r.e > end) {
        r.s = end;
      } else if (r.keep) {
        r.s = r.e = start;
      } else {
        gone[i] = true;
      }
    }
    std::vector<RunModel> kept;
    for (size_t i = 0; i < runs.size(); ++i)
      if (!gone[i]) kept.push_back(runs[i]);
    kept.insert(kept.end(), added.begin(), added.end());
    runs.swap(kept);
    return static_cast<int>(chosen.size());
  }
  void repoint(bool ruler, void *from, void *to) {
    if (!from) return;
    for (RunModel &r : runs)
      if (r.ruler == ruler && r.data == from) r.data = to;
  }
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
    runsInserted(p, n);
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
    runsDeleted(q, n);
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

bool hiddenStyle(const void *data) {
  const auto *style = static_cast<const vtextStyle *>(data);
  return vtextAttributesGet(&style->attributes, vnameInternLiteral("Hidden")) ==
         reinterpret_cast<vword>(vnameGetPredefined(vnameINDEX_On));
}

// The text's runs, oldest first.
std::vector<vtextRun *> textRuns(vtext *text) {
  std::vector<vtextRun *> all;
  for (vtextRun **(*get)(vtext *) : {vtextGetStyleTags, vtextGetRulerTags}) {
    vtextRun **runs = get(text);
    for (vtextRun **r = runs; *r; ++r) all.push_back(*r);
    vmemFree(runs);
  }
  std::sort(all.begin(), all.end(), [](vtextRun *x, vtextRun *y) { return x->tag.serial < y->tag.serial; });
  return all;
}

vtextRun *runWithSerial(vtext *text, uint32_t serial) {
  for (vtextRun *run : textRuns(text))
    if (run->tag.serial == serial) return run;
  return nullptr;
}

// The run as the model would hold it.
RunModel asModel(vtextRun *run) {
  const vtextTag &tag = run->tag;
  return {tag.kind == vtextRulerKind(), vtextGetTagStart(&tag), vtextGetTagEnd(&tag),
          (tag.startWord & vtextTagFIXED) != 0, (tag.startWord & vtextTagKEEP_EMPTY) != 0, tag.serial, run->data};
}

bool sameRun(const RunModel &x, const RunModel &y, bool serials) {
  return x.ruler == y.ruler && x.s == y.s && x.e == y.e && x.fixed == y.fixed && x.keep == y.keep &&
         (!serials || x.serial == y.serial);
}

vtextTag *tagOfReference(void *reference) {
  uint32_t word = *static_cast<uint32_t *>(reference);
  if (word & vtextTagCONTINUATION) return static_cast<vtextContinuation *>(reference)->tag;
  if (word & vtextTagSTART) return static_cast<vtextTag *>(reference);
  return reinterpret_cast<vtextTag *>(static_cast<char *>(reference) - offsetof(vtextTag, endWord));
}

void verifyRuns(vtext *text, const Model &model, Reader &in) {
  // The runs, kinds, ranges, flags and serial numbers.
  std::vector<RunModel> expected = model.runs;
  std::sort(expected.begin(), expected.end(), [](const RunModel &x, const RunModel &y) { return x.serial < y.serial; });
  std::vector<vtextRun *> runs = textRuns(text);
  check(runs.size() == expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    RunModel got = asModel(runs[i]);
    check(sameRun(got, expected[i], true) && got.data == expected[i].data);
    check(((runs[i]->tag.startWord ^ runs[i]->tag.endWord) & (vtextTagFIXED | vtextTagKEEP_EMPTY)) == 0);
  }
  if (text->styleRuler) {
    int32_t styles = 0;
    for (const RunModel &r : expected) styles += r.ruler ? 0 : 1;
    check(text->styleRuler->styleRunCount == styles);
    check(text->styleRuler->rulerRunCount == static_cast<int32_t>(expected.size()) - styles);
  } else {
    check(expected.empty());
  }
  // Each chunk's references: sorted; one start and one end reference per
  // tag, in its chunks; continuation records exactly in the chunks from
  // its start chunk to before its end chunk.
  struct Seen {
    int starts = 0, ends = 0, continuations = 0;
  };
  std::vector<std::pair<vtextTag *, Seen>> seen;
  auto find = [&](vtextTag *tag) -> Seen & {
    for (auto &entry : seen)
      if (entry.first == tag) return entry.second;
    seen.push_back({tag, Seen{}});
    return seen.back().second;
  };
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) {
    uint32_t previous = 0;
    for (int32_t i = 0; i < chunk->tagCount; ++i) {
      void *reference = chunk->tags[i];
      const uint32_t word = *static_cast<uint32_t *>(reference), offset = word & vtextTagOFFSET_MASK;
      check(offset >= previous);
      previous = offset;
      vtextTag *tag = tagOfReference(reference);
      Seen &counts = find(tag);
      if (word & vtextTagCONTINUATION) {
        ++counts.continuations;
        check(tag->startChunk != tag->endChunk && chunk != tag->endChunk);
        bool inRange = false;
        for (vtextChunk *c = tag->startChunk; c && c != tag->endChunk; c = c->next) inRange |= c == chunk;
        check(inRange);
        // Its offset sorts it after every local reference; edits in later
        // chunks leave it behind the end, which only moves it further out.
        check(static_cast<int32_t>(offset) >= chunk->length);
      } else if (word & vtextTagSTART) {
        ++counts.starts;
        check(chunk == tag->startChunk);
      } else {
        ++counts.ends;
        check(chunk == tag->endChunk);
      }
    }
    check(chunk->tagCount == 0 || chunk->tags[chunk->tagCount] == nullptr);
  }
  check(seen.size() == runs.size());
  for (vtextRun *run : runs) {
    const Seen &counts = find(&run->tag);
    int spanned = 0;
    for (vtextChunk *c = run->tag.startChunk; c != run->tag.endChunk; c = c->next) ++spanned;
    check(counts.starts == 1 && counts.ends == 1 && counts.continuations == spanned);
  }
  // Hidden text lies in one chunk.
  for (const RunModel &r : expected)
    if (!r.ruler && r.s < r.e && hiddenStyle(r.data)) check(vtextFindChunk(text, r.s) == vtextFindChunk(text, r.e - 1));
  // The runs active at a few positions, newest first.
  for (int k = 0; k < 3; ++k) {
    const int32_t p = static_cast<int32_t>(in.number(static_cast<uint32_t>(text->length + 1)));
    const int which = static_cast<int>(in.byte() % 3);
    const vname *kind = which == 0 ? nullptr : which == 1 ? vtextStyleKind() : vtextRulerKind();
    std::vector<uint32_t> active;
    for (auto r = expected.rbegin(); r != expected.rend(); ++r)
      if ((which == 0 || r->ruler == (which == 2)) && r->s <= p && p < r->e) active.push_back(r->serial);
    vtextRunIterator iterator;
    vtextRunIteratorInit(&iterator, text, kind, p);
    vtextRunIteratorNext(&iterator);
    std::vector<uint32_t> got;
    for (int32_t i = 0; i < iterator.count; ++i) got.push_back(iterator.runs[i]->tag.serial);
    vtextRunIteratorFree(&iterator);
    check(got == active);
  }
}

// A raise the operation may make, as the model predicts it.
template <class Body>
void expectRaise(bool raises, Body body) {
  bool got = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    got = true;
    vexDISCARD();
  } vexEND_HANDLING;
  check(got == raises);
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
  // The text's own styles (plain, bold, italic) and rulers.
  vtextStyle *styles[3];
  vtextRuler *rulers[2];
  for (int i = 0; i < 3; ++i) {
    styles[i] = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
    styles[i]->flags |= vtextStyleOWNED;
    if (i) vtextAttributesSetBoolean(&styles[i]->object, vnameInternLiteral(i == 1 ? "Bold" : "Italic"), 1);
    vtextAddStyle(text, styles[i]);
  }
  for (int i = 0; i < 2; ++i) {
    rulers[i] = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
    rulers[i]->flags |= vtextStyleOWNED;
    vtextRulerSetJustification(rulers[i], i);
    vtextAddRuler(text, rulers[i]);
  }
  const vname *hidden = vnameInternLiteral("Hidden");
  auto isGraphic = [](const RunModel &r) {
    return (static_cast<const vtextStyle *>(r.data)->flags & vtextStyleGRAPHIC) != 0;
  };
  auto none = [](const RunModel &) { return false; };
  // The positions of whole lines as the text's ruler operations take them.
  auto lineRange = [&](int32_t first, int32_t last, bool apply, int32_t *start, int32_t *end) {
    *start = vtextGetLineStart(text, first);
    *end = last >= text->lineCount ? text->length : vtextGetLineStart(text, last + 1);
    if (apply && last < text->lineCount && *end > *start) --*end;
  };
  for (int step = 0; step < 64 && in.size; ++step) {
    int32_t length = static_cast<int32_t>(model.text.size());
    uint32_t op = in.byte() % 24;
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
        // The same runs of each kind in the same order (the style runs are
        // added first), with the copy's styles and rulers of the same index.
        auto byKind = [](vtext *t) {
          std::vector<vtextRun *> runs = textRuns(t);
          std::stable_partition(runs.begin(), runs.end(),
                                [](vtextRun *run) { return run->tag.kind == vtextStyleKind(); });
          return runs;
        };
        std::vector<vtextRun *> from = byKind(text), to = byKind(copy);
        check(from.size() == to.size());
        for (size_t i = 0; i < from.size(); ++i) {
          check(sameRun(asModel(from[i]), asModel(to[i]), false));
          const auto *source = static_cast<const vtextStyle *>(from[i]->data);
          const auto *made = static_cast<const vtextStyle *>(to[i]->data);
          if (source->text == text) check(made->text == copy && made->index == source->index);
        }
        vinstanceDestroy(&copy->object.instance);
        break;
      }
      case 12: {  // a style applied
        vtextStyle *style = styles[in.byte() % 3];
        vtextApplyStyleToRange(text, a, b, style);
        model.add(false, a, b, style);
        break;
      }
      case 13: {  // a style, or every style, removed
        uint32_t which = in.byte() % 4;
        vtextStyle *style = which < 3 ? styles[which] : nullptr;
        int handled = model.removeRuns(false, style, a, b, isGraphic);
        expectRaise(style && !handled, [&] { vtextRemoveStyleFromRange(text, a, b, style); });
        break;
      }
      case 14:  // hidden
        if (e.mode != 1) {
          vclassGetSlot(vtextClassOf(text), vtextSLOT_HIDE_RANGE)(text, edit);
          model.add(false, e.start, e.end, _vtextModule()->lastStyleRun->data);
        }
        break;
      case 15:  // shown again
        if (e.mode != 1) {
          vtextStyle *equal = nullptr;
          for (int32_t i = 0; i < text->styleRuler->styleCount && !equal; ++i) {
            vtextStyle *candidate = text->styleRuler->styles[i];
            if (candidate->attributes.count == 1 && hiddenStyle(candidate)) equal = candidate;
          }
          int handled = equal ? model.removeRuns(false, equal, e.start, e.end, none) : 1;
          expectRaise(!handled, [&] { vclassGetSlot(vtextClassOf(text), vtextSLOT_UNHIDE_RANGE)(text, edit); });
        }
        break;
      case 16: {  // a fixed or kept-when-empty run of either kind
        const uint32_t how = in.byte();
        const bool ruler = how & 1, fixed = how & 2, keep = how & 4;
        void *data = ruler ? static_cast<void *>(rulers[how >> 3 & 1]) : styles[(how >> 3) % 3];
        vtextRun *run = _vtextNewRun(text, ruler ? vtextRulerKind() : vtextStyleKind());
        run->data = data;
        const uint32_t flags = (fixed ? uint32_t{vtextTagFIXED} : 0u) | (keep ? uint32_t{vtextTagKEEP_EMPTY} : 0u);
        run->tag.startWord |= flags;
        run->tag.endWord |= flags;
        vtextSetTagRange(&run->tag, a, b);
        vtextAddTag(text, &run->tag);
        model.add(ruler, a, b, data, fixed, keep);
        // The primitive leaves the lines as they were: lay them out again,
        // as its callers do, since the layout reads the runs.
        vtextRecalc(text);
        break;
      }
      case 17:  // a ruler on lines
      case 18:  // a ruler, or every ruler, off lines
        if (!(text->mode & vtextMODE_SUSPENDED)) {
          int32_t first = static_cast<int32_t>(in.number(static_cast<uint32_t>(text->lineCount))) + 1;
          int32_t last = static_cast<int32_t>(in.number(static_cast<uint32_t>(text->lineCount))) + 1;
          if (first > last) std::swap(first, last);
          uint32_t which = in.byte() % 3;
          vtextRuler *ruler = which < 2 ? rulers[which] : nullptr;
          int32_t start, end;
          lineRange(first, last, op == 17, &start, &end);
          if (op == 17) {
            if (!ruler) ruler = rulers[0];
            vtextApplyRuler(text, ruler, first, last);
            model.add(true, start, end, ruler);
          } else {
            int handled = model.removeRuns(true, ruler, start, end, none);
            expectRaise(ruler && !handled, [&] { vtextRemoveRuler(text, ruler, first, last); });
          }
        }
        break;
      case 19:  // a run's range set, outside the text sometimes
        if (!model.runs.empty()) {
          RunModel &r = model.runs[in.byte() % model.runs.size()];
          int32_t end = b + (in.byte() % 4 == 0 ? 1 : 0);
          vtextRun *run = runWithSerial(text, r.serial);
          check(run != nullptr);
          expectRaise(end > length, [&] { vtextSetTagRange(&run->tag, a, end); });
          if (end <= length) r.s = a, r.e = end;
          vtextRecalc(text);
        }
        break;
      case 20: {  // "Hidden" set on a style that may be applied, or cleared
        vtextStyle *style = styles[in.byte() % 3];
        vtextAttributesSetBoolean(&style->object, hidden, in.byte() & 1);
        // A style whose runs came from the primitive is not marked applied,
        // so the change relays nothing by itself.
        vtextRecalc(text);
        break;
      }
      case 21:  // the default style or ruler replaced (null: the module's)
      case 22: {
        const bool ruler = op == 22;
        const uint32_t which = in.byte() % (ruler ? 3 : 4);
        void *chosen = ruler ? (which < 2 ? static_cast<void *>(rulers[which]) : nullptr)
                             : (which < 3 ? static_cast<void *>(styles[which]) : nullptr);
        void *old = ruler ? static_cast<void *>(text->defaultRuler) : static_cast<void *>(text->defaultStyle);
        void *standIn = ruler ? static_cast<void *>(vtextGetModuleDefaultRuler()) : vtextGetModuleDefaultStyle();
        if (old != chosen) model.repoint(ruler, old, chosen ? chosen : standIn);
        if (ruler)
          vtextSetDefaultRuler(text, static_cast<vtextRuler *>(chosen));
        else
          vtextSetDefaultStyle(text, static_cast<vtextStyle *>(chosen));
        break;
      }
      case 23:  // a graphic in place of the selection
        if (e.mode == 0) {
          auto *graphic = reinterpret_cast<vtextGraphic *>(vinstanceCreate(vtextGraphicGetClass()));
          graphic->flags |= vtextGraphicOWNED;
          int32_t at = e.start, gone = e.end - e.start;
          vtextInsertGraphic(text, edit, graphic);
          if (gone) {
            model.text.erase(static_cast<size_t>(at), static_cast<size_t>(gone));
            model.deleted(edit, at, gone);
            caller.deleted(at, gone);
          }
          model.text.insert(static_cast<size_t>(at), "_");
          model.inserted(edit, at, 1);
          caller.inserted(at, 1);
          model.place(edit, at, at + 1);
          model.add(false, at, at + 1, graphic->style, true, false);
        }
        break;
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
    verifyRuns(text, model, in);
  }
  vinstanceDestroy(&text->object.instance);
  return 0;
}
