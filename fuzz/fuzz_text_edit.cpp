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
// With them layout settings (the rulers' wrap, right, left and first-line
// indents, tab width and stops, justification; views 0-2; hidden text
// shown or not; style sizes), rectangular deletions, insertions, copies
// and styling (after which the models are read again from the text),
// searches, and the text stored and loaded back.
//
// Checks after each operation:
// - the text equals the model; chunk starts, lengths and first line
//   numbers add up to the text's totals; only a last chunk is empty;
//   chunks the text made end after a line end;
// - each chunk's table equals a full rebuild entry by entry, metrics
//   included, and each line's entry what a full layout of the line gives
//   (a chunk whose table and whatever its layout reads are as they were
//   at its last comparison is not laid out again); line starts
//   and the line of every line start match the model's;
// - registered selections equal a model moved by the selection rules;
// - the runs equal the run model; the run iterator's active runs at
//   positions equal the model's (start <= p < end, newest first); every
//   chunk's references are sorted, each tag has one start and one end
//   reference and continuation records exactly in the chunks from its
//   start chunk to before its end chunk; hidden text never straddles a
//   chunk boundary; a copy has the same runs in the same order;
// - a line laid out (the layout's cache as the edits left it) equals a
//   fresh layout, consumes what the line table says, ends at a line end,
//   a wrap or the chunk's end, keeps x in bounds and never decreasing, and
//   gives hidden characters no width unless hidden text is shown;
// - a rectangular deletion keeps every line end and takes one contiguous
//   part of each line (without wrap), a rectangle's copy is pieces of the
//   text's lines (a line a chunk boundary or a wrap ends is a line of its
//   own), and neither touches the text before the first line;
// - a literal search equals a scan of the model chunk by chunk, forward
//   and backward, case-sensitive or not, with its match buffer written as
//   its size allows; a regular-expression match lies inside one chunk on
//   the searched side and is the text there ("[bc]+" forward: the first
//   such character and its run within the chunk);
// - stored and loaded back, the text is the same (fuzz/text_fuzz.h).
// fuzz-links: nembra_text
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "fuzz/app_fuzz.h"
#include "fuzz/text_fuzz.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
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

// What a chunk's layout reads, as it stood when its table last equalled a
// full rebuild: its characters and table, and the tag references of it and
// of its neighbours (a line at a chunk's start looks its runs up from
// there) with each tag's words and its run's data and flags.
struct RefKey {
  uint32_t word, startWord, endWord, flags;
  const vtextTag *tag;
  const vname *kind;
  const void *data;
  bool operator==(const RefKey &) const = default;
};
struct ChunkSeen {
  std::string characters;
  std::vector<vtextLineEntry> lines;
  std::vector<RefKey> refs;
};
// The text-wide part: what the layout reads beside the chunk (the view,
// hidden text shown, the defaults, whether runs of a kind exist) and an
// epoch the operations that change styles and rulers in place move on.
struct TextSeen {
  uint8_t mode;
  int view;
  const void *defaultStyle, *defaultRuler;
  uint32_t defaultStyleFlags, defaultRulerFlags;
  int32_t styleRuns, rulerRuns;
  uint32_t epoch;
  bool operator==(const TextSeen &) const = default;
};
struct Verified {
  uint32_t epoch = 0;
  bool valid = false;
  TextSeen text{};
  std::vector<ChunkSeen> chunks;
};

std::vector<RefKey> refsOf(const vtextChunk *chunk) {
  std::vector<RefKey> out;
  for (int32_t i = 0; i < chunk->tagCount; ++i) {
    void *reference = chunk->tags[i];
    const uint32_t word = *static_cast<uint32_t *>(reference);
    const vtextTag *tag = (word & vtextTagCONTINUATION) ? static_cast<vtextContinuation *>(reference)->tag
                          : (word & vtextTagSTART)      ? static_cast<vtextTag *>(reference)
                                                        : reinterpret_cast<vtextTag *>(static_cast<char *>(reference) -
                                                                                       offsetof(vtextTag, endWord));
    RefKey key{word, tag->startWord, tag->endWord, 0, tag, tag->kind, nullptr};
    if (tag->kind == vtextStyleKind() || tag->kind == vtextRulerKind()) {
      key.data = reinterpret_cast<const vtextRun *>(tag)->data;
      if (tag->kind == vtextStyleKind() && key.data) key.flags = static_cast<const vtextStyle *>(key.data)->flags;
      if (tag->kind == vtextRulerKind() && key.data) key.flags = static_cast<const vtextRuler *>(key.data)->flags;
    }
    out.push_back(key);
  }
  return out;
}

void verify(vtext *text, const Model &model, const CallerBoundaries &caller, bool wrapping, Verified &verified) {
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
  // Each chunk's table equals a full rebuild. The layout is a function of
  // what ChunkSeen and TextSeen hold, so a chunk where all of that is as it
  // was when its table last equalled a rebuild would rebuild the same:
  // only the others are rebuilt.
  const vtextStyleRuler *record = text->styleRuler;
  const TextSeen now{static_cast<uint8_t>(text->mode & ~(vtextMODE_AUTO_INDENT | vtextMODE_OVERSTRIKE)),
                     text->view,
                     text->defaultStyle,
                     text->defaultRuler,
                     text->defaultStyle ? text->defaultStyle->flags : 0,
                     text->defaultRuler ? text->defaultRuler->flags : 0,
                     record ? record->styleRunCount : 0,
                     record ? record->rulerRunCount : 0,
                     verified.epoch};
  std::vector<ChunkSeen> seen;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next)
    seen.push_back({std::string(chunk->characters, static_cast<size_t>(chunk->length)),
                    std::vector<vtextLineEntry>(chunk->lines, chunk->lines + chunk->lineCount + 2), refsOf(chunk)});
  const bool sameText = verified.valid && verified.text == now;
  auto sameRefs = [&](size_t k) {
    return k >= seen.size() ? k >= verified.chunks.size()
                            : k < verified.chunks.size() && verified.chunks[k].refs == seen[k].refs;
  };
  auto unchanged = [&](size_t k) {
    if (!sameText || k >= verified.chunks.size()) return false;
    const ChunkSeen &was = verified.chunks[k], &is = seen[k];
    return was.characters == is.characters && was.lines.size() == is.lines.size() &&
           std::memcmp(was.lines.data(), is.lines.data(), is.lines.size() * sizeof(vtextLineEntry)) == 0 &&
           (k == 0 || sameRefs(k - 1)) && sameRefs(k) && sameRefs(k + 1);
  };
  int32_t line = 1;
  size_t k = 0;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next, ++k) {
    check(_vtextChunkFirstLine(text, chunk) == line);
    const std::vector<vtextLineEntry> &kept = seen[k].lines;
    check(kept[chunk->lineCount].offset == chunk->length && kept[chunk->lineCount + 1].offset == -1);
    line += chunk->lineCount;
    if (unchanged(k)) continue;
    _vtextRebuildChunkLines(text, chunk);
    check(static_cast<int32_t>(kept.size()) == chunk->lineCount + 2);
    for (int32_t i = 0; i < chunk->lineCount; ++i) {
      const vtextLineEntry &a = kept[i], &b = chunk->lines[i];
      check(a.offset == b.offset && a.ascent == b.ascent && a.descent == b.descent && a.startX == b.startX &&
            a.endX == b.endX);
      // The tables measure lines without keeping each character's x: what
      // they hold is what a full layout of the line gives.
      _vtextDropLayoutCache(text);
      int32_t count = chunk->length - b.offset;
      const vtextLayoutEntry *layout = vclassGetSlot(vtextClassOf(text), vtextSLOT_LAYOUT_LINE)(
          text, nullptr, chunk->characters + b.offset, &count, chunk->start + b.offset, b.offset != 0);
      int16_t ascent = 0, descent = 0;
      vfixed endX = 0;
      vtextGetLastLineMetrics(&ascent, &descent, &endX);
      check(count == chunk->lines[i + 1].offset - b.offset && layout[0].x == b.startX && endX == b.endX &&
            ascent == b.ascent && descent == b.descent);
    }
    // What the rebuild left, for the next round.
    seen[k].lines.assign(chunk->lines, chunk->lines + chunk->lineCount + 2);
  }
  verified.valid = true;
  verified.text = now;
  verified.chunks = std::move(seen);
  check(text->lineCount == line - 1);
  // Lines start at the text's start, after every line feed and at every
  // chunk's start.
  std::vector<int32_t> starts{0};
  for (size_t i = 0; i < model.text.size(); ++i)
    if (model.text[i] == '\n') starts.push_back(static_cast<int32_t>(i + 1));
  starts.insert(starts.end(), chunkStarts.begin(), chunkStarts.end());
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  if (!wrapping) {
    check(text->lineCount == static_cast<int32_t>(starts.size()));
    for (size_t i = 0; i < starts.size(); i += 1 + starts.size() / 64) {
      check(vtextGetLineStart(text, static_cast<int32_t>(i + 1)) == starts[i]);
      check(vtextGetLineOfPosition(text, starts[i]) == static_cast<int32_t>(i + 1));
    }
    return;
  }
  // Wrapped lines add starts of their own; those of the model stay starts.
  check(text->lineCount >= static_cast<int32_t>(starts.size()));
  for (size_t i = 0; i < starts.size(); i += 1 + starts.size() / 64)
    check(vtextGetLineStart(text, vtextGetLineOfPosition(text, starts[i])) == starts[i]);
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
  std::unordered_map<vtextTag *, Seen> seen;
  auto find = [&](vtextTag *tag) -> Seen & { return seen[tag]; };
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

bool wraps(const vtextRuler *ruler) { return vtextRulerGetBoolean(ruler, vtextGetName(vtextNAME_WRAP)) == 1; }

// The line's chunk and its index in the chunk's table.
vtextChunk *chunkOfLine(vtext *text, int32_t line, int32_t *index) {
  vtextChunk *chunk = text->firstChunk;
  while (chunk->next && _vtextChunkFirstLine(text, chunk->next) <= line) chunk = chunk->next;
  *index = line - _vtextChunkFirstLine(text, chunk);
  return chunk;
}

// Lays the line out (the cache as it stands, then afresh) and checks what
// any layout must give.
void checkLayout(vtext *text, int32_t line, bool wrapping) {
  int32_t index = 0;
  vtextChunk *chunk = chunkOfLine(text, line, &index);
  check(index >= 0 && index < chunk->lineCount);
  const int32_t offset = chunk->lines[index].offset, next = chunk->lines[index + 1].offset;
  const int32_t start = _vtextChunkStart(text, chunk) + offset;
  const char *characters = chunk->characters + offset;
  const int32_t available = chunk->length - offset;
  auto layOut = [&](std::vector<vtextLayoutEntry> &out) {
    int32_t count = available;
    vtextLayoutEntry *entries = vclassGetSlot(vtextClassOf(text), vtextSLOT_LAYOUT_LINE)(
        text, nullptr, characters, &count, start, offset != 0);
    check(count >= 0 && count <= available);
    out.assign(entries, entries + count + 2);
    return count;
  };
  std::vector<vtextLayoutEntry> cached, fresh;
  const int32_t n = layOut(cached);
  int16_t ascent = 0, descent = 0;
  vtextGetLastLineMetrics(&ascent, &descent, nullptr);
  _vtextDropLayoutCache(text);
  check(layOut(fresh) == n);
  int16_t freshAscent = 0, freshDescent = 0;
  vtextGetLastLineMetrics(&freshAscent, &freshDescent, nullptr);
  for (int32_t i = 0; i <= n; ++i) check(cached[i].x == fresh[i].x);
  check(ascent == freshAscent && descent == freshDescent);
  // What the line table holds.
  check(n == next - offset);
  check(n > 0 || available == 0);
  // Where it ends.
  const char lineEnd = static_cast<char>(vtextGetLineEndChar(text));
  for (int32_t i = 0; i + 1 < n; ++i) check(characters[i] != lineEnd);
  check(n == available || characters[n - 1] == lineEnd || wrapping);
  // x in bounds, never decreasing; hidden characters without width.
  check(fresh[n + 1].x == vtextLAYOUT_END_X);
  const bool shown = (text->mode & vtextMODE_SHOW_HIDDEN) != 0;
  const vtextStyle *style = fresh[0].style;
  check(style != nullptr);
  for (int32_t i = 0; i <= n; ++i) {
    check(fresh[i].x >= -vtextLAYOUT_MAX_X && fresh[i].x <= vtextLAYOUT_MAX_X);
    if (i == n) break;
    if (i > 0 && fresh[i].style) style = fresh[i].style;
    check(fresh[i + 1].x >= fresh[i].x);
    if (!shown && hiddenStyle(style)) check(fresh[i + 1].x == fresh[i].x);
  }
}

std::vector<std::string> splitLines(const std::string &characters) {
  std::vector<std::string> lines(1);
  for (char c : characters) {
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

size_t lineStartBefore(const std::string &characters, size_t p) {
  while (p > 0 && characters[p - 1] != '\n') --p;
  return p;
}

// After a rectangular deletion: the same line ends, the text before the
// first line as it was; without wrap each line lost one contiguous part
// (a line a chunk boundary cuts is two lines of the text: not checked).
void checkRectangleDeleted(const std::string &before, const std::string &after, int32_t start,
                           const std::vector<int32_t> &chunks, bool wrapping) {
  const size_t head = lineStartBefore(before, static_cast<size_t>(start));
  check(after.size() <= before.size() && after.compare(0, head, before, 0, head) == 0);
  std::vector<std::string> was = splitLines(before), is = splitLines(after);
  check(was.size() == is.size());
  if (wrapping) return;
  int32_t lineStart = 0;
  for (size_t i = 0; i < was.size(); ++i) {
    const std::string &x = was[i], &y = is[i];
    const int32_t lineEnd = lineStart + static_cast<int32_t>(x.size());
    const bool cut = std::any_of(chunks.begin(), chunks.end(), [&](int32_t c) { return c > lineStart && c <= lineEnd; });
    lineStart = lineEnd + 1;
    if (cut) continue;
    size_t prefix = 0, suffix = 0;
    while (prefix < y.size() && x[prefix] == y[prefix]) ++prefix;
    while (suffix < y.size() && x[x.size() - 1 - suffix] == y[y.size() - 1 - suffix]) ++suffix;
    check(y.size() <= x.size() && prefix + suffix >= y.size());
  }
}

// A rectangle's copy: a piece of each of the text's lines from the
// selection's first line to its last (wrapped lines and lines a chunk
// boundary ends are lines of their own), the first piece from the
// selection's column, a line end between them; every line unless the
// buffer filled; nothing written past what it reports.
void checkRectangleCopied(vtext *text, const std::string &model, const vtextSelection *selection,
                          const std::vector<char> &buffer, int32_t size, int32_t copied) {
  check(copied >= 0 && copied <= size);
  for (size_t i = static_cast<size_t>(copied); i < buffer.size(); ++i) check(buffer[i] == '#');
  std::vector<std::string> pieces = splitLines(std::string(buffer.data(), static_cast<size_t>(copied)));
  const int32_t first = vtextGetLineOfPosition(text, selection->start);
  const int32_t last = vtextGetLineOfPosition(text, selection->end);
  // All of them, unless the next did not fit: then what fits of it less
  // one character (none when the buffer was full) and the copy stops.
  const int32_t count = static_cast<int32_t>(pieces.size());
  check(first <= last && count <= last - first + 1);
  check(count == last - first + 1 || copied >= size - 1);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const int32_t line = first + static_cast<int32_t>(i);
    const int32_t from = vtextGetLineStart(text, line);
    int32_t to = line < text->lineCount ? vtextGetLineStart(text, line + 1) : text->length;
    if (to > from && model[static_cast<size_t>(to - 1)] == '\n') --to;
    const std::string characters = model.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    if (i == 0)
      check(characters.compare(static_cast<size_t>(selection->start - from), pieces[i].size(), pieces[i]) == 0);
    else
      check(characters.find(pieces[i]) != std::string::npos);
  }
}

// The chunk starts of the text, in order.
std::vector<int32_t> chunkStarts(vtext *text) {
  std::vector<int32_t> starts;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) starts.push_back(_vtextChunkStart(text, chunk));
  return starts;
}
// The index of the chunk holding the position (the last one starting at
// or before it).
size_t chunkAt(const std::vector<int32_t> &starts, int32_t p) {
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin()) - 1;
}

// The texts hold no letters but ASCII ones, so folding them is the search's folding.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The literal search as a scan of the model: the first (forward) or last
// (backward) match inside one chunk on the searched side of p.
int32_t scanLiteral(const std::string &model, const std::vector<int32_t> &starts, int32_t p, const std::string &pattern,
                    bool forward, bool caseSensitive) {
  const int32_t length = static_cast<int32_t>(model.size()), m = static_cast<int32_t>(pattern.size());
  if (p < 0 || (forward && p > length)) return -1;
  if (!forward) p = std::min(p, length);
  auto matches = [&](int32_t i) {
    if (chunkAt(starts, i) != chunkAt(starts, i + m - 1)) return false;
    for (int32_t k = 0; k < m; ++k) {
      char x = model[static_cast<size_t>(i + k)], y = pattern[static_cast<size_t>(k)];
      if (caseSensitive ? x != y : foldAscii(x) != foldAscii(y)) return false;
    }
    return true;
  };
  if (forward) {
    for (int32_t i = p; i + m <= length; ++i)
      if (matches(i)) return i;
  } else {
    for (int32_t i = p - m; i >= 0; --i)
      if (matches(i)) return i;
  }
  return -1;
}

void checkSearch(vtext *text, const std::string &model, Reader &in) {
  const std::vector<int32_t> starts = chunkStarts(text);
  const int32_t length = static_cast<int32_t>(model.size());
  const uint32_t how = in.byte();
  int32_t p = static_cast<int32_t>(in.number(static_cast<uint32_t>(length + 3))) - 1;
  if (how & 0x80) p = length + 1 + static_cast<int32_t>(in.byte() % 3);
  const bool forward = how & 1, caseSensitive = how & 2;
  const int32_t size = static_cast<int32_t>(in.byte() % 8);
  std::vector<char> buffer(16, '#');
  if (!(how & 4)) {
    // A literal: a piece of the text (some letters upper-cased) or letters.
    std::string pattern;
    const int32_t m = 1 + static_cast<int32_t>(in.byte() % 4);
    if (length >= m && (how & 8)) {
      pattern = model.substr(in.number(static_cast<uint32_t>(length - m + 1)), static_cast<size_t>(m));
      if (how & 16)
        for (char &c : pattern)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    } else {
      for (int32_t k = 0; k < m; ++k) pattern += "abcx"[in.byte() % 4];
    }
    if (pattern.find('\0') != std::string::npos) return;  // a pattern is zero-terminated
    const int32_t expected = scanLiteral(model, starts, p, pattern, forward, caseSensitive);
    const int32_t got = vtextSearch(text, p, pattern.c_str(), buffer.data(), size,
                                    forward ? vtextSEARCH_FORWARD : vtextSEARCH_BACKWARD, nullptr, caseSensitive);
    check(got == expected);
    const size_t written = got < 0 || size == 0 ? 0 : std::min(pattern.size(), static_cast<size_t>(size - 1)) + 1;
    for (size_t i = 0; i < buffer.size(); ++i) {
      if (i + 1 < written) check(buffer[i] == model[static_cast<size_t>(got) + i]);
      else if (i + 1 == written) check(buffer[i] == '\0');
      else check(buffer[i] == '#');
    }
    return;
  }
  // An expression that matches no NUL and nothing empty, so the buffer's
  // string is the match (up to the buffer's size).
  static const char *const kExpressions[] = {"[bc]+", "a+", "ab*", "c|xa", "[a-c]x*", "^a", "b$", "q[a-z]*"};
  const size_t which = in.byte() % (sizeof kExpressions / sizeof kExpressions[0]);
  std::vector<char> match(64, '#');
  const int32_t got = vtextSearch(text, p, kExpressions[which], match.data(), 64,
                                  forward ? vtextSEARCH_REGEXP_FORWARD : vtextSEARCH_REGEXP_BACKWARD, nullptr,
                                  caseSensitive);
  const int32_t limit = std::min(p, length);
  if (p < 0 || (forward && p > length) || (!forward && limit == 0)) check(got == -1);
  if (got < 0) {
    // "[bc]+" forward finds any b or c after the position.
    if (which == 0 && forward && caseSensitive && p >= 0 && p <= length)
      check(model.find_first_of("bc", static_cast<size_t>(p)) == std::string::npos);
    return;
  }
  const int32_t n = static_cast<int32_t>(std::strlen(match.data()));
  check(n > 0 && got + n <= length && model.compare(static_cast<size_t>(got), static_cast<size_t>(n), match.data()) == 0);
  check(chunkAt(starts, got) == chunkAt(starts, got + n - 1));
  if (forward) check(got >= p);
  else check(got < limit && (n == 63 || got + n <= limit));
  if (which == 0 && forward && caseSensitive) {
    const size_t first = model.find_first_of("bc", static_cast<size_t>(p));
    check(got == static_cast<int32_t>(first));
    // The run of b and c, cut at the chunk's end.
    const size_t chunk = chunkAt(starts, got);
    const int32_t end = chunk + 1 < starts.size() ? starts[chunk + 1] : length;
    int32_t run = got;
    while (run < end && (model[static_cast<size_t>(run)] == 'b' || model[static_cast<size_t>(run)] == 'c')) ++run;
    check(n == std::min(run - got, 63));
  }
}

// Stores the text into a dictionary of a file in memory (one file for
// 1000 round trips) and loads it back: the same text.
void checkRoundTrip(vtext *text) {
  static vresource file = 0;
  static int trips = 0;
  if (++trips % 1000 == 0 && file) {
    vresourceCloseFile(file);
    file = 0;
  }
  if (!file) file = vresourceCreateScratch();
  const vname *tag = vnameInternLiteral("stored");
  vresource dict = vresourceCreate(file, tag, vresDICTIONARY);
  vobjectStore(&text->object, dict);
  vresource ignored;
  const bool asText = vresourceTestGet(dict, vnameGetPredefined(vnameINDEX_Text), &ignored);
  vtext *again = reinterpret_cast<vtext *>(vobjectLoadNew(dict));
  check(vinstanceIsKindOf(&again->object.instance, vtextGetClass()));
  fuzztext::holdsTogether(again);
  fuzztext::same(text, again, asText, true);
  vinstanceDestroy(&again->object.instance);
  vresourceRemove(file, tag);
}

// After an edit the models cannot follow: the text's characters, runs,
// selections and chunk starts become the models.
void readModels(vtext *text, Model &model, CallerBoundaries &caller) {
  model.text = fuzztext::characters(text);
  model.runs.clear();
  for (vtextRun *run : textRuns(text)) model.runs.push_back(asModel(run));
  model.nextSerial = text->nextTagSerial;
  for (Model::Sel &s : model.sels) s.start = s.selection->start, s.end = s.selection->end;
  caller.at.clear();
  for (int32_t start : chunkStarts(text))
    if (start > 0) caller.at.push_back(start);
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
  // Rectangles are edited as plain ranges until something is typed.
  _vtextModule()->typing = 1;
  vtext *text = reinterpret_cast<vtext *>(vinstanceCreate(vtextGetClass()));
  Model model;
  vtextSelection *edit = vtextCreateSelection(text);
  model.sels.push_back({edit, 0, 0, 0});
  CallerBoundaries caller;
  Verified verified;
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
  auto wrapping = [&] { return wraps(rulers[0]) || wraps(rulers[1]); };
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
    uint32_t op = in.byte() % 30;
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
        // The module's default stands in for none on both sides.
        if (old != chosen) model.repoint(ruler, old ? old : standIn, chosen ? chosen : standIn);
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
      case 24: {  // a ruler's layout attribute
        vtextRuler *ruler = rulers[in.byte() & 1];
        const uint32_t which = in.byte() % 8, value = in.byte();
        auto setFixed = [&](int name, int32_t pixels) {
          // A fixed value in a word as every caller passes it: sign-extended.
          vtextSetAttribute(&ruler->object, vtextGetName(name), nullptr, static_cast<vword>(vfixedFromInt(pixels)));
        };
        static const int32_t kRight[] = {0, 1, 15, 40, 100, 30000, -20};
        static const int32_t kLeft[] = {-60, -5, 0, 12, 50, 32000};
        static const int32_t kTabWidth[] = {0, -48, 1, 7, 48, 32000};
        static const int32_t kStops[] = {-20, 5, 20, 40, 60, 100};
        int type = 0;
        switch (which) {
          case 0: vtextAttributesSetBoolean(&ruler->object, vtextGetName(vtextNAME_WRAP), value & 1); break;
          case 1: setFixed(vtextNAME_RIGHT_INDENT, kRight[value % 7]); break;
          case 2: setFixed(vtextNAME_LEFT_INDENT, kLeft[value % 6]); break;
          case 3: setFixed(vtextNAME_FIRST_LINE_INDENT, kLeft[value % 6]); break;
          case 4: setFixed(vtextNAME_TAB_WIDTH, kTabWidth[value % 6]); break;
          case 5: vtextRulerEditTabs(nullptr, ruler, vfixedFromInt(kStops[value % 6]), vtextTAB_ADD, &type); break;
          case 6: vtextRulerEditTabs(nullptr, ruler, 0, vtextTAB_CLEAR, &type); break;
          default: vtextRulerSetJustification(ruler, static_cast<int>(value % 5) - 1); break;
        }
        vtextRecalc(text);
        break;
      }
      case 25: {  // the view, hidden text shown or not, a style's size
        const uint32_t how = in.byte();
        if (how & 1) {
          vtextSetView(text, static_cast<int>(how >> 1) % 3);
        } else if (how & 2) {
          vtextSetShowHiddenText(text, how & 4);
        } else {
          static const int32_t kSizes[] = {-1, 8, 12, 24};
          vtextStyleSetInteger(styles[(how >> 2) % 3], vtextGetName(vtextNAME_SIZE), kSizes[(how >> 4) & 3]);
          vtextRecalc(text);
        }
        break;
      }
      case 26:  // a line laid out
        if (!(text->mode & vtextMODE_SUSPENDED)) {
          const int32_t line = static_cast<int32_t>(in.number(static_cast<uint32_t>(text->lineCount))) + 1;
          checkLayout(text, line, wrapping());
        }
        break;
      case 27:  // a rectangle deleted, replaced, copied or styled
        if (!(text->mode & vtextMODE_SUSPENDED)) {
          const uint32_t how = in.byte();
          const std::string before = model.text;
          _vtextModule()->typing = 0;
          vtextSetSelectionMode(text, edit, vtextSELECTION_RECTANGULAR);
          vtextSetSelectionRange(text, edit, a, b);
          const int32_t start = edit->start;
          switch (how % 4) {
            case 0: {
              const std::vector<int32_t> chunks = chunkStarts(text);
              vtextDeleteSelection(text, edit);
              checkRectangleDeleted(before, fuzztext::characters(text), start, chunks, wrapping());
              break;
            }
            case 1: {
              std::string chars = characters(in, static_cast<int32_t>(in.byte() % 40));
              vtextReplaceSelection(text, edit, chars.data(), static_cast<int32_t>(chars.size()));
              const size_t head = lineStartBefore(before, static_cast<size_t>(start));
              check(fuzztext::characters(text).compare(0, head, before, 0, head) == 0);
              break;
            }
            case 2: {
              const int32_t size = static_cast<int32_t>(in.byte() % 24);
              std::vector<char> buffer(static_cast<size_t>(size) + 8, '#');
              const int32_t copied = vtextCopySelectionText(text, edit, buffer.data(), size);
              checkRectangleCopied(text, model.text, edit, buffer, size, copied);
              break;
            }
            default: {
              vtextStyle *style = styles[(how >> 2) % 3];
              if (how & 0x20)
                vtextApplyStyleToSelection(text, edit, style);
              else
                fuzzpixmap::refused({&vtextNoAppliedStyleClass},
                                    [&] { vtextRemoveStyleFromSelection(text, edit, style); });
              check(fuzztext::characters(text) == before);
              break;
            }
          }
          vtextSetSelectionMode(text, edit, 0);
          e.mode = 0;
          readModels(text, model, caller);
        }
        break;
      case 28:  // a search
        checkSearch(text, model.text, in);
        break;
      case 29:  // stored and loaded back
        checkRoundTrip(text);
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
    // Styles and rulers changed in place (and the defaults) relay lines
    // without touching any chunk's references.
    if (op >= 20 && op <= 25) ++verified.epoch;
    verify(text, model, caller, wrapping(), verified);
    verifyRuns(text, model, in);
  }
  vinstanceDestroy(&text->object.instance);
  return 0;
}
