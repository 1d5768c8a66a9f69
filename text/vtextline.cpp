// Line tables: laying out one line, the full rebuild of a chunk's table,
// recalculation, the repair after an edit, paragraph bounds and the line
// queries.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/vmem.h"
#include "text/vtext.h"
#include "text/vtext_int.h"
#include "window/font/vfont.h"

namespace {

// Makes room for `entries` entries in the chunk's table.
void growLines(vtextChunk *chunk, int32_t entries, int32_t step) {
  if (entries <= chunk->lineCapacity) return;
  int32_t capacity = std::max(entries, chunk->lineCapacity + step);
  chunk->lines = static_cast<vtextLineEntry *>(
      vmemRealloc(chunk->lines, sizeof(vtextLineEntry) * static_cast<size_t>(capacity)));
  chunk->lineCapacity = capacity;
}

bool isLastChunk(const vtextChunk *chunk) { return chunk->next == nullptr; }

// Room for the lines of a chunk laid out afresh, reserved at once: lines
// of 40 characters, and the extra empty line.
size_t linesExpected(const vtextChunk *chunk) { return static_cast<size_t>(chunk->length / 40 + 2); }

// Lays out lines of the chunk from `offset` into `out` until a line ends
// with the line-end character past `after`, or the characters run out
// (with the extra empty line at the end of the text). Answers the offset
// where the last line ended.
// With `old` (a repair), it also stops when a line ends at or past `after`
// exactly where an old line whose characters the edit left began, and as
// many lines were made as there were before it: the old lines from there
// on stay as they are.
struct OldLines {
  const vtextChunk *chunk;  // its table still the old one
  int32_t from;             // the first old line relaid
  int32_t at, delta;        // the edit, as `repair` takes it
};
int32_t shiftedOffset(int32_t offset, int32_t at, int32_t delta) {
  return delta >= 0 ? (offset > at ? offset + delta : offset)
                    : (offset >= at ? offset + delta : std::min(offset, at + delta));
}
bool breakUnchanged(const OldLines *old, int32_t ended, size_t made) {
  if (!old) return false;
  int32_t k = old->from + static_cast<int32_t>(made);
  if (k >= old->chunk->lineCount) return false;
  int32_t offset = old->chunk->lines[k].offset;
  // A line that started inside the edit, or right after a deleted range,
  // has other characters (or another character before it) than it had.
  if (offset <= old->at) return false;
  return shiftedOffset(offset, old->at, old->delta) == ended;
}

int32_t layOut(vtext *text, vtextChunk *chunk, int32_t offset, int32_t after, std::vector<vtextLineEntry> &out,
               const OldLines *old = nullptr) {
  vtextModule *module = _vtextModule();
  int lineEnd = vtextGetLineEndChar(text);
  bool extra = false;
  for (;;) {
    int32_t remaining = chunk->length - offset;
    if (remaining == 0) {
      bool wantsExtra = isLastChunk(chunk) && !extra &&
                        (chunk->length == 0 || static_cast<unsigned char>(chunk->characters[chunk->length - 1]) ==
                                                   static_cast<unsigned>(lineEnd));
      if (!wantsExtra) break;
      extra = true;
    }
    int32_t count = remaining;
    vtextLayoutEntry *layout =
        _vtextMeasureLine(text, chunk->characters + offset, &count, chunk->start + offset, offset != 0);
    out.push_back({offset, module->lineAscent, module->lineDescent, layout[0].x, module->lineEndX});
    offset += count;
    if (extra) break;
    // A repair stops after a line end past the edit, except at the chunk's
    // end: there the extra empty line of a text ending in a line end follows.
    if (offset > after && offset < chunk->length &&
        static_cast<unsigned char>(chunk->characters[offset - 1]) == static_cast<unsigned>(lineEnd))
      break;
    if (offset >= after && offset < chunk->length && breakUnchanged(old, offset, out.size())) break;
  }
  return offset;
}

// Replaces the entries [from, to) of the chunk's table by `made`, adds
// delta to the offsets of the entries after them, and sets the end entry
// and terminator.
void splice(vtextChunk *chunk, int32_t from, int32_t to, const std::vector<vtextLineEntry> &made, int32_t delta,
            int32_t step) {
  int32_t made_count = static_cast<int32_t>(made.size());
  int32_t newCount = chunk->lineCount - (to - from) + made_count;
  growLines(chunk, newCount + 2, step);
  std::memmove(chunk->lines + from + made_count, chunk->lines + to,
               sizeof(vtextLineEntry) * static_cast<size_t>(chunk->lineCount - to));
  std::copy(made.begin(), made.end(), chunk->lines + from);
  for (int32_t i = from + made_count; i < newCount; ++i) chunk->lines[i].offset += delta;
  chunk->lineCount = newCount;
  chunk->lines[newCount] = vtextLineEntry{chunk->length, 0, 0, 0, 0};
  chunk->lines[newCount + 1] = vtextLineEntry{-1, 0, 0, 0, 0};
  _vtextChunkResized(chunk->text, chunk);
}

// The changed-line mark of a repair: the last relaid line, or the text's
// line count when lines came or went or a height changed.
void markRepair(vtext *text, vtextChunk *chunk, int32_t from, int32_t replaced, const std::vector<vtextLineEntry> &made,
                const vtextLineEntry *old) {
  bool changed = replaced != static_cast<int32_t>(made.size());
  for (size_t i = 0; !changed && i < made.size(); ++i)
    changed = made[i].ascent + made[i].descent != old[i].ascent + old[i].descent;
  int32_t delta = static_cast<int32_t>(made.size()) - replaced;
  vtextChangedLine = changed ? text->lineCount + delta : chunk->firstLine + from + static_cast<int32_t>(made.size()) - 1;
}

// Relays the chunk's lines from line index `from` after an edit at offset
// `at` of `delta` characters (negative for a deletion), to the end of the
// paragraph the edit leaves.
void repair(vtext *text, vtextChunk *chunk, int32_t from, int32_t at, int32_t delta, int32_t after, bool toParagraphEnd) {
  std::vector<vtextLineEntry> made;
  const OldLines oldLines{chunk, from, at, delta};
  int32_t ended = layOut(text, chunk, chunk->lines[from].offset, after, made, toParagraphEnd ? nullptr : &oldLines);
  // The old lines the new ones replace: those starting (after the shift)
  // before the end of the relaid span; at the chunk's end, all of them.
  int32_t to = from;
  if (ended >= chunk->length) {
    to = chunk->lineCount;
  } else {
    while (to < chunk->lineCount) {
      if (shiftedOffset(chunk->lines[to].offset, at, delta) >= ended) break;
      ++to;
    }
  }
  std::vector<vtextLineEntry> old(chunk->lines + from, chunk->lines + to);
  splice(chunk, from, to, made, delta, 0);
  markRepair(text, chunk, from, to - from, made, old.data());
}

}  // namespace

void vtextGetLastLineMetrics(int16_t *ascent, int16_t *descent, vfixed *endX) {
  vtextModule *module = _vtextModule();
  if (ascent) *ascent = module->lineAscent;
  if (descent) *descent = module->lineDescent;
  if (endX) *endX = module->lineEndX;
}

void _vtextRebuildChunkLines(vtext *text, vtextChunk *chunk) {
  std::vector<vtextLineEntry> made;
  made.reserve(linesExpected(chunk));
  layOut(text, chunk, 0, INT32_MAX, made);
  chunk->lineCount = 0;
  splice(chunk, 0, 0, made, 0, 100);
}

const vtextKeptLines::Paragraph *vtextKeptLines::find(int32_t position) const {
  int32_t old;
  if (position < keepBefore) old = position;
  else if (position > resumeAfter) old = position - delta;
  else return nullptr;
  auto at = std::lower_bound(paragraphs.begin(), paragraphs.end(), old,
                             [](const Paragraph &paragraph, int32_t p) { return paragraph.start < p; });
  return at != paragraphs.end() && at->start == old ? &*at : nullptr;
}

void _vtextKeepChunkLines(vtext *text, const vtextChunk *chunk, vtextKeptLines *kept) {
  const unsigned lineEnd = static_cast<unsigned>(vtextGetLineEndChar(text));
  const char *characters = chunk->characters;
  kept->paragraphs.reserve(kept->paragraphs.size() + static_cast<size_t>(chunk->lineCount));
  kept->entries.reserve(kept->entries.size() + static_cast<size_t>(chunk->lineCount));
  int32_t first = 0;  // the line the current paragraph starts with
  for (int32_t i = 0; i < chunk->lineCount; ++i) {
    const int32_t from = chunk->lines[i].offset, to = chunk->lines[i + 1].offset;
    if (from > 0 && static_cast<unsigned char>(characters[from - 1]) == lineEnd) first = i;
    if (to <= from || to > chunk->length || static_cast<unsigned char>(characters[to - 1]) != lineEnd) continue;
    // Line i ends the paragraph of lines first..i.
    const int32_t start = chunk->lines[first].offset;
    kept->paragraphs.push_back({chunk->start + start, to - start, static_cast<int32_t>(kept->entries.size()), i - first + 1});
    for (int32_t k = first; k <= i; ++k) {
      vtextLineEntry entry = chunk->lines[k];
      entry.offset -= start;
      kept->entries.push_back(entry);
    }
    first = i + 1;
  }
}

int32_t _vtextParagraphStartOf(vtext *text, const vtextChunk *chunk, int32_t offset) {
  int32_t first = 0;
  _vtextParagraphIndices(text, chunk, _vtextLineIndexOf(chunk, offset), &first, nullptr);
  return chunk->start + chunk->lines[first].offset;
}

void _vtextRebuildChunkLinesKeeping(vtext *text, vtextChunk *chunk, const vtextKeptLines *kept) {
  vtextModule *module = _vtextModule();
  const unsigned lineEnd = static_cast<unsigned>(vtextGetLineEndChar(text));
  std::vector<vtextLineEntry> made;
  made.reserve(linesExpected(chunk));
  int32_t offset = 0;
  bool extra = false;
  // As a full rebuild lays the chunk out (layOut), a kept paragraph taken
  // over where its characters start a paragraph again.
  for (;;) {
    const int32_t remaining = chunk->length - offset;
    if (remaining == 0) {
      bool wantsExtra = isLastChunk(chunk) && !extra &&
                        (chunk->length == 0 ||
                         static_cast<unsigned char>(chunk->characters[chunk->length - 1]) == lineEnd);
      if (!wantsExtra) break;
      extra = true;
    }
    if (!extra && offset > 0 && static_cast<unsigned char>(chunk->characters[offset - 1]) == lineEnd) {
      const vtextKeptLines::Paragraph *paragraph = kept->find(chunk->start + offset);
      if (paragraph && paragraph->length <= remaining) {
        // The module's line metrics stay those of the line the layout
        // cache holds.
        for (int32_t k = 0; k < paragraph->count; ++k) {
          vtextLineEntry entry = kept->entries[static_cast<size_t>(paragraph->first + k)];
          entry.offset += offset;
          made.push_back(entry);
        }
        offset += paragraph->length;
        continue;
      }
    }
    int32_t count = remaining;
    vtextLayoutEntry *layout =
        _vtextMeasureLine(text, chunk->characters + offset, &count, chunk->start + offset, offset != 0);
    made.push_back({offset, module->lineAscent, module->lineDescent, layout[0].x, module->lineEndX});
    offset += count;
    if (extra) break;
  }
  chunk->lineCount = 0;
  splice(chunk, 0, 0, made, 0, 100);
}

int32_t _vtextLineIndexOf(const vtextChunk *chunk, int32_t offset) {
  // Entries 0..lineCount-1 in ascending order: the last one at most offset.
  int32_t low = 0, high = chunk->lineCount;
  // The first probe is where the line would be if the chunk's lines were
  // of one length: one or two cache lines instead of a bisection's walk
  // through the table when they are alike, two probes more when not.
  if (high > 1 && chunk->length > 0) {
    int32_t guess = static_cast<int32_t>(static_cast<int64_t>(std::clamp(offset, 0, chunk->length)) * high / chunk->length);
    guess = std::min(guess, high - 1);
    if (chunk->lines[guess].offset > offset) {
      high = guess;
    } else {
      low = guess;
      if (guess + 1 >= high || chunk->lines[guess + 1].offset > offset) return guess;
      low = guess + 1;
    }
  }
  while (high - low > 1) {
    int32_t middle = low + (high - low) / 2;
    if (chunk->lines[middle].offset > offset) high = middle;
    else low = middle;
  }
  return low;
}

void _vtextParagraphIndices(vtext *text, const vtextChunk *chunk, int32_t index, int32_t *first, int32_t *last) {
  char lineEnd = static_cast<char>(vtextGetLineEndChar(text));
  int32_t i = index;
  while (i > 0 && chunk->characters[chunk->lines[i].offset - 1] != lineEnd) --i;
  if (first) *first = i;
  i = index;
  while (i + 1 < chunk->lineCount && chunk->characters[chunk->lines[i + 1].offset - 1] != lineEnd) ++i;
  if (last) *last = i;
}

void _vtextRepairInsert(vtext *text, vtextChunk *chunk, int32_t position, int32_t count) {
  int32_t offset = position - chunk->start;
  int32_t from = _vtextLineIndexOf(chunk, offset);
  char lineEnd = static_cast<char>(vtextGetLineEndChar(text));
  if (from > 0 && chunk->characters[chunk->lines[from].offset - 1] != lineEnd) --from;
  repair(text, chunk, from, offset, count, offset + count, false);
}

void _vtextRepairDelete(vtext *text, vtextChunk *chunk, int32_t position, int32_t count, int32_t firstIndex,
                        int32_t, int rulerDetached) {
  int32_t offset = position - chunk->start;
  // A detached ruler run may change every line of the paragraph.
  repair(text, chunk, firstIndex, offset + count, -count, offset, rulerDetached != 0);
}

void _vtextRecalcDefault(vtext *text) {
  if (text->mode & vtextMODE_SUSPENDED) return;
  _vtextDropLayoutCache(text);
  vtextModule *module = _vtextModule();
  vtextStyle *style = text->defaultStyle ? text->defaultStyle : module->defaultStyle;
  vtextRuler *ruler = text->defaultRuler ? text->defaultRuler : module->defaultRuler;
  if (style && (style->flags & vtextStyleQUIET)) vclassGetSlot(vtextClassOf(text), vtextSLOT_UPDATE_STYLE)(text, style);
  if (ruler && (ruler->flags & vtextStyleQUIET)) vclassGetSlot(vtextClassOf(text), vtextSLOT_UPDATE_RULER)(text, ruler);
  int32_t lines = 0, characters = 0;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) {
    chunk->firstLine = lines + 1;
    chunk->start = characters;
    _vtextRebuildChunkLines(text, chunk);
    lines += chunk->lineCount;
    characters += chunk->length;
  }
  text->length = characters;
  text->lineCount = lines;
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_RECALCULATED)(text);
}

void vtextRelayoutRange(vtext *text, int32_t start, int32_t end) {
  if (text->mode & vtextMODE_SUSPENDED) return;
  vtextClampPosition(text, &start);
  vtextClampPosition(text, &end);
  _vtextDropLayoutCache(text);
  vtextChunk *first = vtextFindChunk(text, std::min(start, end)), *last = vtextFindChunk(text, std::max(start, end));
  // Each chunk's first line number follows the chunks rebuilt before it
  // through the index; the later chunks' follow when they are looked up.
  for (vtextChunk *chunk = first;; chunk = chunk->next) {
    _vtextRebuildChunkLines(text, _vtextSyncChunk(text, chunk));
    if (chunk == last) break;
  }
  _vtextRenumber(text);
}

void vtextRelayoutSelection(vtext *text, vtextSelection *selection) {
  vtextRelayoutRange(text, selection->start, selection->end);
}

void _vtextGetParagraphBoundsDefault(vtext *text, int32_t line, int32_t *first, int32_t *last) {
  if (line < 1 || line > text->lineCount) {
    if (first) *first = -1;
    if (last) *last = -1;
    return;
  }
  vtextChunk *chunk = _vtextFindChunkOfLine(text, line);
  int32_t a, b;
  _vtextParagraphIndices(text, chunk, line - chunk->firstLine, &a, &b);
  if (first) *first = chunk->firstLine + a;
  if (last) *last = chunk->firstLine + b;
}

// ---- queries ----------------------------------------------------------------------------------

int32_t vtextGetLineStart(vtext *text, int32_t line) {
  if (line < 1 || line > text->lineCount) return text->length;
  // The array counts the lines of the chunks' tables, which the text's
  // count follows except while recalculation is suspended.
  int32_t counted = 0;
  if (const int32_t *starts = _vtextLineStarts(text, &counted); starts && line <= counted) return starts[line - 1];
  vtextChunk *chunk = _vtextFindChunkOfLine(text, line);
  return chunk->start + chunk->lines[line - chunk->firstLine].offset;
}

vfixed vtextGetLineInfo(vtext *text, int32_t line, vtextLineInfo *info) {
  std::memset(info, 0, sizeof *info);
  if (line < 1 || line > text->lineCount) {
    info->start = line < 0 ? 0 : text->length;
    return info->start;
  }
  vtextChunk *chunk = _vtextFindChunkOfLine(text, line);
  int32_t index = line - chunk->firstLine;
  const vtextLineEntry &entry = chunk->lines[index];
  info->start = chunk->start + entry.offset;
  info->characters = chunk->characters + entry.offset;
  info->length = chunk->lines[index + 1].offset - entry.offset;
  info->height = static_cast<int16_t>(entry.ascent + entry.descent);
  info->descent = entry.descent;
  info->startX = entry.startX;
  info->endX = entry.endX;
  info->startsParagraph =
      index == 0 || chunk->characters[entry.offset - 1] == static_cast<char>(vtextGetLineEndChar(text));
  return info->startX;
}

int32_t vtextGetLinesHeight(vtext *text, int32_t first, int32_t last) {
  int32_t sum = 0;
  first = std::max(first, 1);
  last = std::min(last, text->lineCount);
  if (first > last) return 0;
  vtextChunk *chunk = _vtextFindChunkOfLine(text, first);
  int32_t chunkFirst = chunk->firstLine;
  for (int32_t line = first; line <= last; ++line) {
    while (line >= chunkFirst + chunk->lineCount) chunkFirst += chunk->lineCount, chunk = chunk->next;
    const vtextLineEntry &entry = chunk->lines[line - chunkFirst];
    sum += entry.ascent + entry.descent;
  }
  return sum;
}

int32_t vtextCountLinesInHeight(vtext *text, int32_t line, int32_t height) {
  if (!text) return 0;
  if (!text->firstChunk) return 1;
  int32_t count = 0, total = 0;
  int32_t step = height >= 0 ? 1 : -1;
  int32_t limit = height >= 0 ? height : -height;
  for (int32_t at = line; at >= 1 && at <= text->lineCount; at += step) {
    total += vtextGetLinesHeight(text, at, at);
    if (total > limit) break;
    ++count;
  }
  return count;
}

int32_t vtextGetLineOfPosition(vtext *text, int32_t position) {
  vtextClampPosition(text, &position);
  vtextChunk *chunk = vtextFindChunk(text, position);
  return chunk->firstLine + _vtextLineIndexOf(chunk, position - chunk->start);
}

int32_t vtextGetColumn(vtext *text, int32_t position) {
  return position - vtextGetLineStart(text, vtextGetLineOfPosition(text, position));
}

int32_t vtextCountSelectionLines(vtext *text, const vtextSelection *selection) {
  if (!text) return 0;
  return vtextGetLineOfPosition(text, selection->end) - vtextGetLineOfPosition(text, selection->start) + 1;
}

namespace {
// Lays out the line; answers its start and fills the character count.
vtextLayoutEntry *layOutLine(vtext *text, int32_t line, int32_t *start, int32_t *count) {
  vtextChunk *chunk = _vtextFindChunkOfLine(text, line);
  int32_t index = line - chunk->firstLine;
  int32_t offset = chunk->lines[index].offset;
  *start = chunk->start + offset;
  *count = chunk->length - offset;
  return vclassGetSlot(vtextClassOf(text), vtextSLOT_LAYOUT_LINE)(text, nullptr, chunk->characters + offset, count,
                                                                  *start, offset != 0);
}
}  // namespace

int32_t vtextGetPositionAtOffset(vtext *text, int32_t line, int32_t x, int16_t *index) {
  if (line < 1 || line > text->lineCount) return text->length;
  int32_t start, count;
  vtextLayoutEntry *layout = layOutLine(text, line, &start, &count);
  if (x == -1) {
    if (index) *index = 0;
    return start;
  }
  int32_t i = 0;
  for (; i < count; ++i) {
    int32_t middle = static_cast<int32_t>(((static_cast<int64_t>(layout[i].x) + layout[i + 1].x) / 2) >> 16);
    if (static_cast<int16_t>(middle) >= static_cast<int16_t>(x)) break;
  }
  if (index) *index = static_cast<int16_t>(i);
  return start + i;
}

int32_t vtextGetOffsetOfPosition(vtext *text, int32_t position) {
  vtextClampPosition(text, &position);
  int32_t line = vtextGetLineOfPosition(text, position);
  int32_t start, count;
  vtextLayoutEntry *layout = layOutLine(text, line, &start, &count);
  int32_t i = std::min(position - start, count);
  return layout[i].x >> 16;
}

int32_t vtextGetSelectionStartOffset(vtext *text, vtextSelection *selection) {
  if (!text) return 0;
  if (selection->startOffset < 0)
    selection->startOffset = static_cast<int16_t>(vtextGetOffsetOfPosition(text, selection->start));
  return selection->startOffset;
}

int32_t vtextGetSelectionEndOffset(vtext *text, vtextSelection *selection) {
  if (!text) return 0;
  if (selection->endOffset < 0)
    selection->endOffset = static_cast<int16_t>(vtextGetOffsetOfPosition(text, selection->end));
  return selection->endOffset;
}
