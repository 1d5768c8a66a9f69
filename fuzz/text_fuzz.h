// What the text fuzz targets check alike: a text holds together (lengths,
// line counts and line tables against a full rebuild, runs inside the
// text), and a text stored and loaded again is the same text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/pixmap_fuzz.h"
#include "runtime/vmem.h"
#include "text/tests/text_shown.h"
#include "text/vtext_int.h"

namespace fuzztext {

using fuzzpixmap::check;

inline std::string characters(vtext *text) {
  std::string out(static_cast<size_t>(text->length), '\0');
  vtextCopyRange(text, 0, text->length, out.data(), text->length);
  return out;
}

inline std::vector<int32_t> chunkLengths(vtext *text) {
  std::vector<int32_t> out;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) out.push_back(chunk->length);
  return out;
}

inline void holdsTogether(vtext *text) {
  int32_t length = 0, lines = 0;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) {
    check(chunk->length > 0 || !chunk->next);
    // An edit leaves the start and first line of the chunks after it
    // behind until they are looked up; the layout reads the start (its
    // styles, and the line it keeps from the last layout by position), so
    // the chunk is brought up to date before its table is rebuilt.
    check(_vtextChunkStart(text, chunk) == length && _vtextChunkFirstLine(text, chunk) == lines + 1);
    length += chunk->length;
    lines += chunk->lineCount;
    check(chunk->lines[chunk->lineCount].offset == chunk->length && chunk->lines[chunk->lineCount + 1].offset == -1);
    std::vector<vtextLineEntry> kept(chunk->lines, chunk->lines + chunk->lineCount + 1);
    _vtextRebuildChunkLines(text, chunk);
    check(static_cast<size_t>(chunk->lineCount) + 1 == kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      const vtextLineEntry &a = kept[i], &b = chunk->lines[i];
      check(a.offset == b.offset);
      if (i + 1 < kept.size())
        check(a.ascent == b.ascent && a.descent == b.descent && a.startX == b.startX && a.endX == b.endX);
    }
  }
  check(length == text->length && lines == text->lineCount);
  for (bool rulers : {false, true}) {
    vmemGuard<vtextRun *> runs(rulers ? vtextGetRulerTags(text) : vtextGetStyleTags(text));
    int32_t count = 0;
    for (vtextRun **run = runs.get(); *run; ++run, ++count) {
      int32_t start = vtextGetTagStart(&(*run)->tag), end = vtextGetTagEnd(&(*run)->tag);
      check(0 <= start && start <= end && end <= text->length);
    }
    const vtextStyleRuler *record = text->styleRuler;
    check(count == (record ? (rulers ? record->rulerRunCount : record->styleRunCount) : 0));
  }
}

// The runs of a kind as (start, end, table index or -1), in serial order.
inline std::vector<int32_t> runsOf(vtext *text, bool rulers) {
  std::vector<int32_t> out;
  vmemGuard<vtextRun *> runs(rulers ? vtextGetRulerTags(text) : vtextGetStyleTags(text));
  std::vector<vtextRun *> sorted;
  for (vtextRun **run = runs.get(); *run; ++run) sorted.push_back(*run);
  std::sort(sorted.begin(), sorted.end(), [](vtextRun *x, vtextRun *y) { return x->tag.serial < y->tag.serial; });
  for (vtextRun *run : sorted) {
    const auto *data = static_cast<const vtextStyle *>(run->data);
    out.push_back(vtextGetTagStart(&run->tag));
    out.push_back(vtextGetTagEnd(&run->tag));
    out.push_back(data && data->text == text ? data->index : -1);
  }
  return out;
}

// Objects loaded again are other objects: of the same class, and a
// graphic of the same size.
inline bool sameObject(vword x, vword y) {
  if (!x || !y) return x == y;
  const auto *a = reinterpret_cast<vobject *>(x), *b = reinterpret_cast<vobject *>(y);
  if (vobjectClassOf(a) != vobjectClassOf(b)) return false;
  if (!vinstanceIsKindOf(&a->instance, vtextGraphicGetClass())) return true;
  const auto *g = reinterpret_cast<const vtextGraphic *>(a), *h = reinterpret_cast<const vtextGraphic *>(b);
  return g->width == h->width && g->height == h->height && g->descent == h->descent;
}

// Equal attributes, null values included, but for data words, which the
// stored form leaves out.
inline bool sameAttributes(const vtextAttributeList &a, const vtextAttributeList &b) {
  auto covered = [](const vtextAttributeList &x, const vtextAttributeList &y) {
    for (int32_t i = 0; i < x.count; ++i) {
      if (x.names[i]->type == vtextATTR_DATA) continue;
      if (_vtextAttributesFind(&y, x.names[i]->name) < 0) return false;
      const vword value = vtextAttributesGet(&y, x.names[i]->name);
      if (x.names[i]->type == vtextATTR_OBJECT ? !sameObject(x.values[i], value) : value != x.values[i]) return false;
    }
    return true;
  };
  return covered(a, b) && covered(b, a);
}

inline bool sameStops(const vtextRuler *a, const vtextRuler *b) {
  if (a->tabCount != b->tabCount || a->lastTab != b->lastTab) return false;
  for (int32_t i = 0; i < a->tabCount; ++i)
    if (a->tabs[i].position != b->tabs[i].position || a->tabs[i].type != b->tabs[i].type) return false;
  return true;
}

// The same shown: the styles and rulers in force everywhere and, when the
// chunks are the same (a chunk boundary ends a line), the laid-out lines.
inline void showsTheSame(vtext *text, vtext *again) {
  const textshown::Shown a = textshown::shown(text), b = textshown::shown(again);
  check(a.styles == b.styles);
  check(a.rulers == b.rulers);
  if (chunkLengths(text) == chunkLengths(again)) check(a.lines == b.lines);
}

// Stored and loaded again, the same text: characters; the same chunks
// (one from "Text"; with `emptyLastAside`, an empty last chunk of either
// aside); mode (but for suspension) and view; equal style and ruler tables and defaults but
// for what the stored form leaves out; the runs in serial order; what it
// shows.
inline void same(vtext *text, vtext *again, bool asText, bool emptyLastAside) {
  check(characters(text) == characters(again));
  std::vector<int32_t> before = chunkLengths(text), after = chunkLengths(again);
  if (emptyLastAside) {
    if (before.size() > 1 && before.back() == 0) before.pop_back();
    if (after.size() > 1 && after.back() == 0) after.pop_back();
  }
  if (asText) {
    check(after.size() == 1);
  } else {
    check(before == after);
  }
  // A load ends by resuming recalculation, so a text stored while
  // suspended comes back resumed.
  check(((text->mode ^ again->mode) & ~vtextMODE_SUSPENDED) == 0 && text->view == again->view);
  const vtextStyleRuler *a = text->styleRuler, *b = again->styleRuler;
  check((a ? a->styleCount : 0) == (b ? b->styleCount : 0) && (a ? a->rulerCount : 0) == (b ? b->rulerCount : 0));
  for (int32_t i = 0; a && i < a->styleCount; ++i) check(sameAttributes(a->styles[i]->attributes, b->styles[i]->attributes));
  for (int32_t i = 0; a && i < a->rulerCount; ++i) check(sameAttributes(a->rulers[i]->attributes, b->rulers[i]->attributes) && sameStops(a->rulers[i], b->rulers[i]));
  check((text->defaultStyle != nullptr) == (again->defaultStyle != nullptr));
  if (text->defaultStyle) {
    check(sameAttributes(text->defaultStyle->attributes, again->defaultStyle->attributes));
    check((text->defaultStyle->text == text) == (again->defaultStyle->text == again));
  }
  check((text->defaultRuler != nullptr) == (again->defaultRuler != nullptr));
  if (text->defaultRuler) {
    check(sameAttributes(text->defaultRuler->attributes, again->defaultRuler->attributes));
    check(sameStops(text->defaultRuler, again->defaultRuler));
    check((text->defaultRuler->text == text) == (again->defaultRuler->text == again));
  }
  check(runsOf(text, false) == runsOf(again, false));
  check(runsOf(text, true) == runsOf(again, true));
  showsTheSame(text, again);
}

}  // namespace fuzztext
