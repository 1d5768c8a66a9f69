// Chunked storage: the chain of chunks, finding chunks, planning chunk
// boundaries, and the three editing operations (replace, delete, type) with
// the order of their notifications; reading characters back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/vmem.h"
#include "text/vtext.h"
#include "text/vtext_int.h"

namespace {

int32_t lengthLimit = vtextMAX_LENGTH;

// Raises Arg/Range unless 0 <= start <= end <= length.
void checkRange(vtext *text, const vtextSelection *selection) {
  if (!selection || selection->start < 0 || selection->start > selection->end || selection->end > text->length)
    _vexGenerate(&vexArgRangeClass, vexEND);
}

// Copies n characters; nothing for none (either side may then be null).
void copyCharacters(char *to, const char *from, int32_t n) {
  if (n > 0) std::memcpy(to, from, static_cast<size_t>(n));
}

// Room for n characters that are written before they are read: not
// cleared first (a replaced text is megabytes).
std::unique_ptr<char[]> unfilled(int32_t n) { return std::unique_ptr<char[]>(new char[static_cast<size_t>(n)]); }

// A text's array of line starts is built after at least this many
// queries since it last changed.
constexpr int32_t kStartsAfterQueries = 64;

// Inserts at least this long are checked against the text's chunks
// instead of being copied whatever they are.
constexpr int32_t kReadInPlace = 65536;

// Whether any of the n characters lie in one of the text's chunk buffers.
bool liesInText(const vtext *text, const char *characters, int32_t n) {
  const auto from = reinterpret_cast<uintptr_t>(characters), to = from + static_cast<uintptr_t>(n);
  for (const vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) {
    const auto start = reinterpret_cast<uintptr_t>(chunk->characters);
    if (start < to && from < start + static_cast<uintptr_t>(chunk->capacity)) return true;
  }
  return false;
}

void growTo(vtextChunk *chunk, int32_t capacity) {
  if (capacity <= chunk->capacity) return;
  chunk->characters = static_cast<char *>(vmemRealloc(chunk->characters, static_cast<size_t>(capacity)));
  chunk->capacity = capacity;
}

}  // namespace

// The chunks in chain order and two Fenwick trees over their lengths and
// line counts: a look-up and an edit in place inside one chunk cost
// O(log chunks) in contiguous memory. An edit that re-plans a run of
// chunks splices the run's new chunks into the slots (the trees are built
// again from the contiguous arrays); any other change of the chain's shape
// drops the index and the next look-up rebuilds it in one walk.
//
// Beside them, once a text has been asked for enough line starts since it
// last changed, the start of every line in one array: a query is then an
// array index. Every change of a chunk's length or table, and of the
// chain, drops it.
struct vtextChunkIndex {
  int32_t count;
  int32_t capacity;    // slots the arrays have room for (appending fills them)
  int32_t topStep;     // the largest power of two below count, 0 for one chunk
  int32_t totalLines;  // the sum of the line counts
  vtextChunk **chunks;
  int32_t *lengths;     // the length and line count of each chunk the trees hold
  int32_t *lineCounts;
  int32_t *lengthTree;  // 1-based: entry i sums the values of slots i - (i & -i) .. i - 1
  int32_t *lineTree;
  int32_t *lineStarts;  // totalLines entries (from std::malloc), or null
  int32_t startQueries;  // line starts asked for since lineStarts was last dropped
  // The chunk the last look-up found, with the sums before it, or slot -1:
  // walks through consecutive lines or positions (line processing, drawing)
  // find their chunk there or in the next slot.
  int32_t hintSlot;
  int32_t hintStart, hintLinesBefore;
};

namespace {

// The sum of the values of slots 0 .. slot - 1.
int32_t prefix(const int32_t *tree, int32_t slot) {
  int32_t sum = 0;
  for (int32_t i = slot; i > 0; i -= i & -i) sum += tree[i];
  return sum;
}

void add(int32_t *tree, int32_t count, int32_t slot, int32_t delta) {
  for (int32_t i = slot + 1; i <= count; i += i & -i) tree[i] += delta;
}

// The last slot whose prefix is at most value (slot 0 when none); its
// prefix goes to *sum.
int32_t descend(const vtextChunkIndex *index, const int32_t *tree, int32_t value, int32_t *sum) {
  int32_t slot = 0, remaining = value;
  for (int32_t step = index->topStep; step > 0; step >>= 1) {
    int32_t next = slot + step;
    if (next < index->count && tree[next] <= remaining) {
      slot = next;
      remaining -= tree[next];
    }
  }
  *sum = value - remaining;
  return slot;
}

// Forgets the line starts and the last look-up: a chunk's length or
// table, or the chain, changed.
void indexChanged(vtextChunkIndex *index) {
  std::free(index->lineStarts);
  index->lineStarts = nullptr;
  index->startQueries = 0;
  index->hintSlot = -1;
}

// The largest power of two below the count, 0 for one chunk.
int32_t topStepOf(int32_t count) {
  int32_t step = 1;
  while (step * 2 <= count - 1) step *= 2;
  return count > 1 ? step : 0;
}

// Sums the trees again after the slots from `from` on changed, in
// O(count - from): a node up to `from` sums slots before it alone and
// stays; the others are made again from their slots, and those among them
// that are parents of nodes up to `from` (the nodes of from's prefix)
// take those nodes' sums as the full sum would give them.
void sumTreesFrom(vtextChunkIndex *index, int32_t from) {
  const int32_t count = index->count;
  for (int32_t i = from + 1; i <= count; ++i) {
    index->lengthTree[i] = index->lengths[i - 1];
    index->lineTree[i] = index->lineCounts[i - 1];
  }
  auto addToParent = [&](int32_t i) {
    const int32_t parent = i + (i & -i);
    if (parent > count) return;
    index->lengthTree[parent] += index->lengthTree[i];
    index->lineTree[parent] += index->lineTree[i];
  };
  for (int32_t i = from; i > 0; i -= i & -i) addToParent(i);
  for (int32_t i = from + 1; i <= count; ++i) addToParent(i);
}

// Built with room for as many chunks again, so that appending blocks
// extends the index instead of dropping it.
vtextChunkIndex *buildIndex(vtext *text) {
  int32_t count = 0;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) ++count;
  const int32_t capacity = 2 * count + 4;
  const size_t n = static_cast<size_t>(capacity);
  size_t bytes = sizeof(vtextChunkIndex) + sizeof(vtextChunk *) * n + sizeof(int32_t) * (4 * n + 2);
  auto *index = static_cast<vtextChunkIndex *>(vmemAlloc(bytes));
  index->count = count;
  index->capacity = capacity;
  index->topStep = topStepOf(count);
  index->chunks = reinterpret_cast<vtextChunk **>(index + 1);
  index->lengths = reinterpret_cast<int32_t *>(index->chunks + n);
  index->lineCounts = index->lengths + n;
  index->lengthTree = index->lineCounts + n;
  index->lineTree = index->lengthTree + n + 1;
  index->lengthTree[0] = index->lineTree[0] = 0;
  index->lineStarts = nullptr;
  index->startQueries = 0;
  index->hintSlot = -1;
  int32_t slot = 0, start = 0, line = 1;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next, ++slot) {
    chunk->slot = slot;
    chunk->start = start;
    chunk->firstLine = line;
    index->chunks[slot] = chunk;
    index->lengths[slot] = index->lengthTree[slot + 1] = chunk->length;
    index->lineCounts[slot] = index->lineTree[slot + 1] = chunk->lineCount;
    start += chunk->length;
    line += chunk->lineCount;
  }
  index->totalLines = line - 1;
  sumTreesFrom(index, 0);
  return text->chunkIndex = index;
}

vtextChunkIndex *indexOf(vtext *text) { return text->chunkIndex ? text->chunkIndex : buildIndex(text); }

// Puts a chunk linked after the index's last one into the next slot, in
// O(log chunks); the index has room for it.
void appendSlot(vtextChunkIndex *index, vtextChunk *chunk) {
  indexChanged(index);
  const int32_t slot = index->count, node = slot + 1, low = node & -node;
  int32_t start = prefix(index->lengthTree, slot), linesBefore = index->totalLines;
  index->chunks[slot] = chunk;
  index->lengths[slot] = chunk->length;
  index->lineCounts[slot] = chunk->lineCount;
  // The node sums the slots node - low .. slot: the new one and those
  // before it down to node - low.
  index->lengthTree[node] = chunk->length + start - prefix(index->lengthTree, node - low);
  index->lineTree[node] = chunk->lineCount + linesBefore - prefix(index->lineTree, node - low);
  index->count = slot + 1;
  index->topStep = topStepOf(index->count);
  index->totalLines += chunk->lineCount;
  chunk->slot = slot;
  chunk->start = start;
  chunk->firstLine = linesBefore + 1;
}

// Whether the index holds the chunk at the slot the chunk names.
bool holds(const vtextChunkIndex *index, const vtextChunk *chunk) {
  return chunk->slot >= 0 && chunk->slot < index->count && index->chunks[chunk->slot] == chunk;
}

// Whether the index holds the chunk; a chunk whose slot moved when a run
// of chunks before it was spliced is looked for in the slots and told its
// slot again. The search goes outward from the slot it had: a splice moves
// the later chunks by the few slots it added or removed, so walking every
// chunk after an edit near the start costs each of them that distance, not
// its whole place in the text.
bool locate(const vtextChunkIndex *index, vtextChunk *chunk) {
  if (holds(index, chunk)) return true;
  const int32_t count = index->count;
  if (count < 1) return false;
  const int32_t at = std::clamp(chunk->slot, 0, count - 1);
  for (int32_t distance = 0; at - distance >= 0 || at + distance < count; ++distance) {
    for (int32_t slot : {at + distance, at - distance}) {
      if (slot < 0 || slot >= count || index->chunks[slot] != chunk) continue;
      chunk->slot = slot;
      return true;
    }
  }
  return false;
}

// Sets the chunk's slot, start and first line number (each only when it
// differs: a query then leaves the record's cache line clean).
vtextChunk *syncSlot(vtextChunkIndex *index, int32_t slot, int32_t start, int32_t linesBefore) {
  vtextChunk *chunk = index->chunks[slot];
  if (chunk->slot != slot) chunk->slot = slot;
  if (chunk->start != start) chunk->start = start;
  if (chunk->firstLine != linesBefore + 1) chunk->firstLine = linesBefore + 1;
  return chunk;
}

// The slots of the run of chunks first..last, which an edit is about to
// re-plan, as the index holds them; false when there is no index or it
// does not hold them in order (the edit then drops the index).
bool runSlots(vtext *text, vtextChunk *first, vtextChunk *last, int32_t *from, int32_t *to) {
  const vtextChunkIndex *index = text->chunkIndex;
  if (!index || !locate(index, first) || !locate(index, last) || last->slot < first->slot) return false;
  *from = first->slot;
  *to = last->slot;
  return true;
}

// After an edit re-planned the chunks of slots from..to: puts the chunks
// that now lie between the run's neighbours (the chunks of slots from - 1
// and to + 1, which the edit left in the chain) into the run's slots,
// moves the slots after them, and sums the trees again. The index is
// dropped when it has no room for them, or when the slots were unknown
// (`known` false).
void spliceRun(vtext *text, bool known, int32_t from, int32_t to) {
  vtextChunkIndex *index = text->chunkIndex;
  if (!index) return;
  if (!known || from < 0 || to < from || to >= index->count) {
    _vtextChainChanged(text);
    return;
  }
  vtextChunk *const before = from > 0 ? index->chunks[from - 1] : nullptr;
  vtextChunk *const after = to + 1 < index->count ? index->chunks[to + 1] : nullptr;
  vtextChunk *const runStart = before ? before->next : text->firstChunk;
  int32_t made = 0;
  for (vtextChunk *chunk = runStart; chunk != after; chunk = chunk->next) {
    // The chain ended before the neighbour: the index does not describe it.
    if (!chunk) {
      _vtextChainChanged(text);
      return;
    }
    ++made;
  }
  const int32_t replaced = to - from + 1, count = index->count - replaced + made;
  if (count > index->capacity || count < 1) {
    _vtextChainChanged(text);
    return;
  }
  indexChanged(index);
  const size_t moved = static_cast<size_t>(index->count - (to + 1));
  std::memmove(index->chunks + from + made, index->chunks + to + 1, moved * sizeof(vtextChunk *));
  std::memmove(index->lengths + from + made, index->lengths + to + 1, moved * sizeof(int32_t));
  std::memmove(index->lineCounts + from + made, index->lineCounts + to + 1, moved * sizeof(int32_t));
  int32_t slot = from;
  for (vtextChunk *chunk = runStart; chunk != after; chunk = chunk->next, ++slot) {
    index->chunks[slot] = chunk;
    index->lengths[slot] = chunk->length;
    index->lineCounts[slot] = chunk->lineCount;
    chunk->slot = slot;
  }
  index->count = count;
  index->topStep = topStepOf(count);
  sumTreesFrom(index, from);
  index->totalLines = prefix(index->lineTree, count);
  // The run's chunks get their start and first line as a rebuild sets them.
  for (slot = from; slot < from + made; ++slot)
    syncSlot(index, slot, prefix(index->lengthTree, slot), prefix(index->lineTree, slot));
}

// The concatenated characters of the pieces, and the hidden test over them.
struct Sequence {
  const vtextPiece *pieces;
  int32_t count;
  char at(int32_t index) const {
    for (int32_t i = 0; i < count; ++i) {
      if (index < pieces[i].count) return pieces[i].characters[index];
      index -= pieces[i].count;
    }
    return 0;
  }
  int32_t textPosition(int32_t index) const {
    for (int32_t i = 0; i < count; ++i) {
      if (index < pieces[i].count) return pieces[i].start < 0 ? -1 : pieces[i].start + index;
      index -= pieces[i].count;
    }
    return -1;
  }
};

bool isLineEnd(char c) { return c == 10 || c == 13; }

// A line end at the index that is not hidden.
bool breakAt(vtext *text, const Sequence &sequence, int32_t index) {
  if (!isLineEnd(sequence.at(index))) return false;
  int32_t position = sequence.textPosition(index);
  return position < 0 || !_vtextIsHidden(text, position);
}

// A fill made ready: the new chunks that take the plan's later spans, made
// (and the filled chunk grown for the first span) before anything of the
// text changes, so that a refused allocation leaves the text as it was.
// The chunks are freed unless a fill takes them.
struct FillPlan {
  std::vector<vtextChunk *> made;
  FillPlan() = default;
  FillPlan(const FillPlan &) = delete;
  FillPlan &operator=(const FillPlan &) = delete;
  ~FillPlan() {
    for (vtextChunk *c : made) _vtextFreeChunk(c);
  }
};

void prepareFill(vtext *text, vtextChunk *chunk, const char *sequence, const int32_t *boundaries, int32_t count,
                 FillPlan &plan) {
  if (count > 2) plan.made.reserve(static_cast<size_t>(count - 2));
  for (int32_t i = count - 2; i > 0; --i) {
    int32_t from = boundaries[i], size = boundaries[i - 1] - from;
    int32_t capacity = vtextChunkBufferFor(size);
    vmemGuard<char> buffer(static_cast<char *>(vmemAlloc(static_cast<size_t>(capacity))));
    copyCharacters(buffer.get(), sequence + from, size);
    plan.made.push_back(vtextNewChunk(text, nullptr, buffer.get(), size, capacity));
    buffer.release();
  }
  int32_t first = boundaries[count - 2];
  if (chunk->capacity < first) growTo(chunk, vtextChunkBufferFor(first));
}

// Fills the chunk with the first span of the plan and links the prepared
// chunks after it; answers the last chunk of the sequence. Nothing here is
// refused. The index is left to the caller (see unlinkChunk).
vtextChunk *commitFill(vtextChunk *chunk, const char *sequence, const int32_t *boundaries, int32_t count,
                       FillPlan &plan) {
  int32_t first = boundaries[count - 2];
  copyCharacters(chunk->characters, sequence, first);
  chunk->length = first;
  vtextChunk *last = chunk;
  for (vtextChunk *c : plan.made) {
    c->next = last->next;
    c->previous = last;
    if (last->next) last->next->previous = c;
    last->next = c;
    c->start = last->start + last->length;
    last = c;
  }
  plan.made.clear();
  return last;
}

// Unlinks and frees a chunk. Like fill, it leaves the index to the
// caller, which splices the changed run or drops the index; no look-up
// may come in between.
void unlinkChunk(vtext *text, vtextChunk *chunk) {
  if (chunk->previous) chunk->previous->next = chunk->next;
  else text->firstChunk = chunk->next;
  if (chunk->next) chunk->next->previous = chunk->previous;
  _vtextFreeChunk(chunk);
}

bool suspended(const vtext *text) { return (text->mode & vtextMODE_SUSPENDED) != 0; }

void rebuildChunks(vtext *text, vtextChunk *from, vtextChunk *to, const vtextKeptLines *kept = nullptr) {
  if (suspended(text)) return;
  for (vtextChunk *chunk = from;; chunk = chunk->next) {
    if (kept) _vtextRebuildChunkLinesKeeping(text, chunk, kept);
    else _vtextRebuildChunkLines(text, chunk);
    if (chunk == to) break;
  }
}

// Drops the text's index on leaving the scope, unless disarmed (text set
// to null).
struct IndexDropper {
  vtext *text;
  ~IndexDropper() {
    if (text) _vtextChainChanged(text);
  }
};

// Holds a module flag for the length of an operation.
struct FlagHold {
  int32_t &flag;
  int32_t saved;
  FlagHold(int32_t &f, int32_t value) : flag(f), saved(f) { flag = value; }
  ~FlagHold() { flag = saved; }
};

}  // namespace

void _vtextSetLengthLimitForTests(int32_t limit) { lengthLimit = limit > 0 ? limit : vtextMAX_LENGTH; }
int32_t _vtextLengthLimit(void) { return lengthLimit; }


void _vtextChainChanged(vtext *text) {
  if (text->chunkIndex) indexChanged(text->chunkIndex);
  vmemFree(text->chunkIndex);
  text->chunkIndex = nullptr;
}

void _vtextChunkResized(vtext *text, vtextChunk *chunk) {
  vtextChunkIndex *index = text->chunkIndex;
  if (!index) return;
  // The chunk's table changed, if not its length or line count.
  indexChanged(index);
  if (!locate(index, chunk)) {
    _vtextChainChanged(text);
    return;
  }
  int32_t slot = chunk->slot;
  if (int32_t delta = chunk->length - index->lengths[slot]) {
    index->lengths[slot] = chunk->length;
    add(index->lengthTree, index->count, slot, delta);
  }
  if (int32_t delta = chunk->lineCount - index->lineCounts[slot]) {
    index->lineCounts[slot] = chunk->lineCount;
    index->totalLines += delta;
    add(index->lineTree, index->count, slot, delta);
  }
}

int32_t _vtextCountChunkLines(vtext *text) { return indexOf(text)->totalLines; }

int _vtextChunkIndexAgrees(vtext *text) {
  // Compared with the chain as a rebuild would read it, without writing
  // to the chunks (a rebuild would set their slots right).
  const vtextChunkIndex *index = text->chunkIndex;
  if (!index) return 1;
  int32_t slot = 0, start = 0, lines = 0;
  for (const vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next, ++slot) {
    if (slot >= index->count || index->chunks[slot] != chunk || index->lengths[slot] != chunk->length ||
        index->lineCounts[slot] != chunk->lineCount || prefix(index->lengthTree, slot) != start ||
        prefix(index->lineTree, slot) != lines)
      return 0;
    start += chunk->length;
    lines += chunk->lineCount;
  }
  return slot == index->count && index->topStep == topStepOf(slot) && index->totalLines == lines &&
                 prefix(index->lengthTree, slot) == start && prefix(index->lineTree, slot) == lines
             ? 1
             : 0;
}

vtextChunk *_vtextSyncChunk(vtext *text, vtextChunk *chunk) {
  vtextChunkIndex *index = indexOf(text);
  if (!locate(index, chunk)) {
    _vtextChainChanged(text);
    index = indexOf(text);
  }
  int32_t slot = chunk->slot;
  return syncSlot(index, slot, prefix(index->lengthTree, slot), prefix(index->lineTree, slot));
}

vtextChunk *vtextNewChunk(vtext *text, vtextChunk *after, char *buffer, int32_t count, int32_t capacity) {
  vtextChunk *chunk = static_cast<vtextChunk *>(vmemAllocZeroed(sizeof(vtextChunk)));
  vexWITH_HANDLING {
    chunk->lines = static_cast<vtextLineEntry *>(vmemAllocZeroed(sizeof(vtextLineEntry) * 4));
  } vexON_EXCEPTION {
    vmemFree(chunk);
    vexRERAISE();
  } vexEND_HANDLING;
  chunk->lineCapacity = 4;
  chunk->lines[0].offset = 0;
  chunk->lines[1].offset = -1;
  chunk->lineCount = 1;
  chunk->firstLine = 1;
  chunk->characters = buffer;
  chunk->length = count;
  chunk->capacity = capacity;
  chunk->text = text;
  if (after) {
    chunk->start = after->start + after->length;
    chunk->previous = after;
    chunk->next = after->next;
    if (after->next) after->next->previous = chunk;
    after->next = chunk;
    _vtextChainChanged(text);
  }
  return chunk;
}

void _vtextFreeChunk(vtextChunk *chunk) {
  vmemFree(chunk->characters);
  _vtextFreeChunkTags(chunk);
  vmemFree(chunk->lines);
  vmemFree(chunk);
}

namespace {

// The chunk of the hinted slot or the next, when the test accepts it with
// its start and the lines before it (the hint then moves there); null
// otherwise.
template <class Holds>
vtextChunk *hinted(vtextChunkIndex *index, Holds holds) {
  int32_t slot = index->hintSlot;
  if (slot < 0 || slot >= index->count) return nullptr;
  int32_t start = index->hintStart, linesBefore = index->hintLinesBefore;
  if (!holds(slot, start, linesBefore)) {
    start += index->lengths[slot];
    linesBefore += index->lineCounts[slot];
    if (++slot >= index->count || !holds(slot, start, linesBefore)) return nullptr;
    index->hintSlot = slot;
    index->hintStart = start;
    index->hintLinesBefore = linesBefore;
  }
  return syncSlot(index, slot, start, linesBefore);
}

vtextChunk *found(vtextChunkIndex *index, int32_t slot, int32_t start, int32_t linesBefore) {
  index->hintSlot = slot;
  index->hintStart = start;
  index->hintLinesBefore = linesBefore;
  return syncSlot(index, slot, start, linesBefore);
}

}  // namespace

vtextChunk *vtextFindChunk(vtext *text, int32_t position) {
  vtextChunkIndex *index = indexOf(text);
  // The last slot whose start is at most the position: the one holding it
  // when it is inside a chunk (only the last chunk may be empty).
  if (vtextChunk *chunk = hinted(index, [&](int32_t slot, int32_t start, int32_t) {
        return start <= position && position < start + index->lengths[slot];
      }))
    return chunk;
  int32_t start;
  int32_t slot = descend(index, index->lengthTree, position, &start);
  return found(index, slot, start, prefix(index->lineTree, slot));
}

const int32_t *_vtextLineStarts(vtext *text, int32_t *count) {
  vtextChunkIndex *index = indexOf(text);
  const int32_t lines = *count = index->totalLines;
  if (index->lineStarts) return index->lineStarts;
  // Built once the queries since the last change would have walked the
  // trees about as long as building takes: a text that changes between
  // a few queries never builds it.
  if (++index->startQueries < std::max(kStartsAfterQueries, lines / 8) || lines < 1) return nullptr;
  auto *starts = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * static_cast<size_t>(lines)));
  if (!starts) return nullptr;
  // As the look-up reads them: a chunk's start and first line are the sums
  // of the lengths and line counts the index holds before its slot.
  int32_t start = 0, line = 0;
  for (int32_t slot = 0; slot < index->count; ++slot) {
    const vtextChunk *chunk = index->chunks[slot];
    const int32_t count = index->lineCounts[slot];
    for (int32_t i = 0; i < count; ++i) starts[line + i] = start + chunk->lines[i].offset;
    start += index->lengths[slot];
    line += count;
  }
  index->lineStarts = starts;
  return starts;
}

vtextChunk *_vtextFindChunkOfLine(vtext *text, int32_t line) {
  vtextChunkIndex *index = indexOf(text);
  // Likewise: the slot holding the line when one has lines up to it.
  if (vtextChunk *chunk = hinted(index, [&](int32_t slot, int32_t, int32_t linesBefore) {
        return linesBefore < line && line <= linesBefore + index->lineCounts[slot];
      }))
    return chunk;
  int32_t linesBefore;
  int32_t slot = descend(index, index->lineTree, line - 1, &linesBefore);
  return found(index, slot, prefix(index->lengthTree, slot), linesBefore);
}

void vtextFindSelectionChunks(vtext *text, const vtextSelection *selection, vtextChunk **startChunk,
                              vtextChunk **endChunk, int32_t *offset) {
  vtextChunk *first = vtextFindChunk(text, selection->start);
  if (startChunk) *startChunk = first;
  if (offset) *offset = selection->start - first->start;
  if (endChunk) *endChunk = vtextFindChunk(text, selection->end);
}

void vtextAppendBlock(vtext *text, char *buffer, int32_t count, int32_t capacity) {
  if (count < 0 || capacity < count || !buffer) {
    vmemFree(buffer);
    _vexGenerate(&vexArgClass, vexEND);
  }
  if (count > lengthLimit - text->length) {
    vmemFree(buffer);
    _vexGenerate(&vexModuleLimitClass, vexEND);
  }
  // The last chunk through the index, not a walk of the chain: a loader
  // appends thousands of blocks.
  vmemGuard<char> held(buffer);
  vtextChunkIndex *index = text->firstChunk ? indexOf(text) : nullptr;
  vtextChunk *last = index ? index->chunks[index->count - 1] : nullptr;
  if (last && last->length == 0) {
    vmemFree(last->characters);
    last->characters = held.release();
    last->length = count;
    last->capacity = capacity;
    _vtextChunkResized(text, last);
    text->length += count;
    return;
  }
  // Room for one more slot first (a full index is built again with room
  // to spare), so that nothing fails once the chunk is linked.
  if (index && index->count == index->capacity) {
    _vtextChainChanged(text);
    index = indexOf(text);
  }
  vtextChunk *chunk = vtextNewChunk(text, nullptr, buffer, count, capacity);
  held.release();
  if (last) {
    chunk->previous = last;
    last->next = chunk;
    appendSlot(index, chunk);
  } else {
    text->firstChunk = chunk;
    _vtextChainChanged(text);
  }
  text->length += count;
  // Tags starting or ending at the old end now start or end at the new
  // chunk's start, which is where every edit looks for them.
  if (last) _vtextReanchorTagsAtEnd(text, last);
}

int vtextLineEndLength(const char *character, int32_t available) {
  char c = *character;
  if (c != 10 && c != 13) return 0;
  if (available > 1 && (character[1] == 10 || character[1] == 13) && character[1] != c) return 2;
  return 1;
}

int32_t vtextPlanChunks(vtext *text, const vtextPiece *pieces, int32_t pieceCount, int32_t *boundaries,
                        int32_t room) {
  Sequence sequence{pieces, pieceCount};
  int32_t total = 0;
  for (int32_t i = 0; i < pieceCount; ++i) total += pieces[i].count;
  int32_t count = 0;
  auto record = [&](int32_t at) {
    if (count >= room) _vexGenerate(&vexArgRangeClass, vexEND);
    boundaries[count++] = at;
  };
  // A remainder of 0 aims at a whole chunk: a target of 0 would record
  // the cursor twice.
  int32_t target = total % vtextCHUNK_TARGET;
  if (target == 0) target = vtextCHUNK_TARGET;
  int32_t cursor = total;
  for (;;) {
    record(cursor);
    int32_t w = std::max(cursor - target, 0);
    if (w <= target / 8) break;
    int32_t w0 = w;
    while (w < cursor && !breakAt(text, sequence, w)) ++w;
    w = w < cursor ? w + 1 : cursor;
    // Moving back also when the forward move reached the cursor: a short
    // target would otherwise record the cursor again.
    if (target - (w - w0) < target / 4 || w == cursor) {
      w = w0;
      while (w > 0 && !breakAt(text, sequence, w - 1)) --w;
    }
    if (w <= target / 8) break;
    target = vtextCHUNK_TARGET;
    cursor = w;
  }
  record(0);
  return count;
}

const char *vtextGetCharPointer(vtext *text, int32_t position) {
  if (position < 0 || position >= text->length) return "";
  vtextChunk *chunk = vtextFindChunk(text, position);
  return chunk->characters + (position - chunk->start);
}

int32_t vtextCopyRange(vtext *text, int32_t start, int32_t end, char *buffer, int32_t size) {
  vtextClampPosition(text, &start);
  vtextClampPosition(text, &end);
  if (end < start) std::swap(start, end);
  int32_t copied = 0;
  if (start == end || size <= 0) return 0;
  vtextChunk *chunk = vtextFindChunk(text, start);
  // Past the first chunk the copy goes on from each chunk's start.
  for (int32_t from = start - chunk->start; chunk && start < end && copied < size; chunk = chunk->next, from = 0) {
    int32_t n = std::min({chunk->length - from, end - start, size - copied});
    if (n <= 0) continue;
    copyCharacters(buffer + copied, chunk->characters + from, n);
    copied += n;
    start += n;
  }
  return copied;
}

int32_t vtextCopySelectionText(vtext *text, vtextSelection *selection, char *buffer, int32_t size) {
  if (!selection) return vtextCopyRange(text, 0, text->length, buffer, size);
  if (selection->mode == vtextSELECTION_RECTANGULAR) {
    _vtextSetCopyLinePart(buffer, size);
    vtextProcessLines(text, selection, _vtextCopyLinePart, vtextPROCESS_OBSERVE, 0);
    int32_t copied = 0;
    _vtextCopyLinePart(nullptr, 1, nullptr, &copied, nullptr);
    return copied;
  }
  return vtextCopyRange(text, selection->start, selection->end, buffer, size);
}

int vtextClampPosition(vtext *text, int32_t *position) {
  if (*position < 0) return *position = 0, 1;
  if (*position > text->length) return *position = text->length, 1;
  return 0;
}

void vtextJoinChunks(vtext *text, int32_t start, int32_t end) {
  vtextClampPosition(text, &start);
  vtextClampPosition(text, &end);
  vtextChunk *first = vtextFindChunk(text, start), *last = vtextFindChunk(text, end);
  if (first == last) return;
  int32_t total = 0;
  for (vtextChunk *chunk = first;; chunk = chunk->next) {
    total += chunk->length;
    if (chunk == last) break;
  }
  if (first->capacity < total) growTo(first, vtextChunkBufferFor(total));
  vtextEditRuns runs;
  vtextDetachTags(text, &runs, first, last, start, end);
  // The chunk after the joined ones, read before `last` is freed.
  vtextChunk *const after = last->next;
  while (first->next != after) {
    vtextChunk *next = first->next;
    copyCharacters(first->characters + first->length, next->characters, next->length);
    first->length += next->length;
    unlinkChunk(text, next);
  }
  _vtextChainChanged(text);
  // The runs are anchored again before lines are laid out: the layout
  // reads the styles and rulers in force.
  vtextReanchorTags(text, &runs, start, 0);
  rebuildChunks(text, first, first);
  _vtextRenumber(text);
}

// ---- replacing ----------------------------------------------------------------------------

void _vtextReplaceSelectionDefault(vtext *text, vtextSelection *selection, const char *characters, int32_t count) {
  checkRange(text, selection);
  if (count < 0 || (count > 0 && !characters)) _vexGenerate(&vexArgRangeClass, vexEND);
  if (count > lengthLimit - (text->length - selection->length)) _vexGenerate(&vexModuleLimitClass, vexEND);
  vtextModule *module = _vtextModule();
  const int32_t at = selection->start;
  if (selection->length) vtextDeleteSelection(text, selection);
  if (selection->mode == vtextSELECTION_RECTANGULAR && !module->typing) {
    // The characters' lines go into the rectangle's lines, one each.
    std::vector<char> inserted(characters, characters + count);
    _vtextSetInsertLinePart(inserted.data(), count);
    vtextProcessLines(text, selection, _vtextInsertLinePart, vtextPROCESS_COUNT_LINES, 0);
    // After the inserted characters: the end of the last line's part,
    // which padding and the rectangle's other lines put elsewhere than
    // at + count (past the text's end when fewer lines took parts).
    int32_t caret = _vtextInsertedEnd();
    if (caret < 0) caret = at;
    vtextClampPosition(text, &caret);
    vtextSetSelectionRange(text, selection, caret, caret);
    return;
  }
  // The characters may lie in the text itself, which the edit moves: a
  // copy is kept then. A large insert from elsewhere (a whole text
  // replaced) is read where it lies.
  std::vector<char> kept;
  const char *inserted = characters;
  if (count > 0 && (count < kReadInPlace || liesInText(text, characters, count))) {
    kept.assign(characters, characters + count);
    inserted = kept.data();
  }
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_SELECTION_CHANGED)(text, selection, 0);
  vtextAdjustSelections(text, selection, -1, 0);
  FlagHold editing(module->editing, 1);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_WILL_INSERT)(text, at, count);

  vtextChunk *chunk = vtextFindChunk(text, at);
  // Text typed after hidden text at a chunk's start (a block appended after
  // it) becomes hidden too: the two chunks are made one first.
  if (chunk->previous && chunk->start == at && _vtextIsHidden(text, at - 1)) {
    vtextJoinChunks(text, at - 1, at);
    chunk = vtextFindChunk(text, at);
  }
  int32_t offset = at - chunk->start;
  if (chunk->capacity - chunk->length < vtextGROW_SLACK) growTo(chunk, chunk->capacity + vtextGROW_STEP);
  vtextChangedLine = -1;
  _vtextDropLayoutCache(text);
  bool inPlace = chunk->capacity - chunk->length > count;
  int32_t boundaryCount = 0;
  std::vector<int32_t> boundaries;
  if (!inPlace) {
    // Inserted text that becomes hidden stays in one chunk.
    if (_vtextIsHidden(text, at) || (at > 0 && _vtextIsHidden(text, at - 1)) || _vtextHiddenPendingAt(text, at)) {
      inPlace = true;
    } else {
      vtextPiece pieces[3] = {{chunk->characters, offset, chunk->start},
                              {inserted, count, -1},
                              {chunk->characters + offset, chunk->length - offset, at}};
      boundaries.resize(static_cast<size_t>(vtextPlanRoom(chunk->length + count)));
      boundaryCount = vtextPlanChunks(text, pieces, 3, boundaries.data(), static_cast<int32_t>(boundaries.size()));
      inPlace = boundaryCount == 2;
    }
    if (inPlace) growTo(chunk, chunk->capacity + count);
  }
  // Into an empty chunk (a whole text replaced) the characters go as they
  // lie; otherwise joined with the chunk's around them. The new chunks are
  // made before the tags are detached: a refusal changes nothing.
  std::unique_ptr<char[]> sequence;
  const char *joined = inserted;
  FillPlan plan;
  if (!inPlace) {
    if (chunk->length > 0) {
      sequence = unfilled(chunk->length + count);
      copyCharacters(sequence.get(), chunk->characters, offset);
      copyCharacters(sequence.get() + offset, inserted, count);
      std::memcpy(sequence.get() + offset + count, chunk->characters + offset,
                  static_cast<size_t>(chunk->length - offset));
      joined = sequence.get();
    }
    prepareFill(text, chunk, joined, boundaries.data(), boundaryCount, plan);
  }
  int32_t mark = -1;
  vtextEditRuns runs;
  if (inPlace)
    vtextDetachTags(text, &runs, nullptr, nullptr, at, at);
  else
    vtextDetachTags(text, &runs, chunk, chunk, at, at);
  if (inPlace) {
    std::memmove(chunk->characters + offset + count, chunk->characters + offset,
                 static_cast<size_t>(chunk->length - offset));
    copyCharacters(chunk->characters + offset, inserted, count);
    chunk->length += count;
    _vtextChunkResized(text, chunk);
    text->length += count;
    vtextShiftTagRefs(text, at, count, chunk);
    // The runs are anchored again before lines are laid out: the layout
    // reads the styles and rulers in force.
    vtextReanchorTags(text, &runs, at, count);
    if (!suspended(text)) {
      _vtextRepairInsert(text, chunk, at, count);
      mark = vtextChangedLine;
    }
  } else {
    // The chunk's lines before the edited paragraph and after the inserted
    // characters' last line end are taken over by the rebuild.
    vtextKeptLines kept;
    if (!suspended(text)) {
      kept.keepBefore = _vtextParagraphStartOf(text, chunk, offset);
      kept.resumeAfter = at + count;
      kept.delta = count;
      _vtextKeepChunkLines(text, chunk, &kept);
    }
    int32_t from = 0, to = 0;
    const bool known = runSlots(text, chunk, chunk, &from, &to);
    vtextChunk *last = commitFill(chunk, joined, boundaries.data(), boundaryCount, plan);
    spliceRun(text, known, from, to);
    text->length += count;
    vtextReanchorTags(text, &runs, at, count);
    rebuildChunks(text, chunk, last, &kept);
  }
  if (!suspended(text)) _vtextRenumber(text);
  _vtextPlaceSelection(text, selection, at + count, at + count);
  vtextAdjustSelections(text, selection, at, count);
  module->editing = 0;
  vtextChangedLine = mark;
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_INSERTED)(text, at, count);
}

// ---- deleting -----------------------------------------------------------------------------

void _vtextDeleteSelectionDefault(vtext *text, vtextSelection *selection) {
  checkRange(text, selection);
  if (selection->length == 0) return;
  vtextModule *module = _vtextModule();
  const int32_t at = selection->start, end = selection->end, length = selection->length;
  if (selection->mode == vtextSELECTION_RECTANGULAR && !module->typing) {
    vtextProcessLines(text, selection, _vtextDeleteLinePart, 0, 0);
    vtextSetSelectionRange(text, selection, at, at);
    return;
  }
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_SELECTION_CHANGED)(text, selection, 0);
  vtextAdjustSelections(text, selection, -1, 0);
  FlagHold editing(module->editing, 1);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_WILL_DELETE)(text, at, -length);

  vtextChunk *first = vtextFindChunk(text, at), *last = vtextFindChunk(text, end);
  vtextChangedLine = -1;
  _vtextDropLayoutCache(text);
  int32_t mark = -1;
  // Chunks across the range are planned again while the runs are still
  // anchored: the plan keeps hidden text in one chunk. The joined
  // characters and the chunks that take them are made before anything
  // changes: a refused allocation leaves the text as it was.
  std::vector<int32_t> boundaries;
  int32_t boundaryCount = 0;
  std::unique_ptr<char[]> sequence;
  FillPlan plan;
  if (first != last) {
    const int32_t before = at - first->start, from = end - last->start;
    vtextPiece pieces[2] = {{first->characters, before, first->start},
                            {last->characters + from, last->length - from, end}};
    const int32_t total = before + pieces[1].count;
    boundaries.resize(static_cast<size_t>(vtextPlanRoom(total)));
    boundaryCount = vtextPlanChunks(text, pieces, 2, boundaries.data(), static_cast<int32_t>(boundaries.size()));
    sequence = unfilled(total);
    copyCharacters(sequence.get(), pieces[0].characters, before);
    copyCharacters(sequence.get() + before, pieces[1].characters, pieces[1].count);
    prepareFill(text, first, sequence.get(), boundaries.data(), boundaryCount, plan);
  }
  vtextEditRuns runs;
  if (first == last)
    vtextDetachTags(text, &runs, nullptr, nullptr, at, end);
  else
    vtextDetachTags(text, &runs, first, last, at, end);
  if (first == last) {
    int32_t offset = at - first->start;
    int32_t firstIndex = 0, lastIndex = 0;
    if (!suspended(text)) {
      int32_t ignored;
      _vtextParagraphIndices(text, first, _vtextLineIndexOf(first, offset), &firstIndex, &ignored);
      _vtextParagraphIndices(text, first, _vtextLineIndexOf(first, offset + length), &ignored, &lastIndex);
    }
    std::memmove(first->characters + offset, first->characters + offset + length,
                 static_cast<size_t>(first->length - offset - length));
    first->length -= length;
    _vtextChunkResized(text, first);
    text->length -= length;
    vtextShiftTagRefs(text, end, -length, first);
    // The runs are anchored again before lines are laid out: the layout
    // reads the styles and rulers in force.
    vtextReanchorTags(text, &runs, end, -length);
    if (!suspended(text)) {
      _vtextRepairDelete(text, first, at, length, firstIndex, lastIndex, 0);
      mark = vtextChangedLine;
    }
  } else {
    int32_t before = at - first->start;
    // The first chunk's lines before the edited paragraph and the last
    // one's after the deleted range's next line end are taken over by the
    // rebuild.
    vtextKeptLines kept;
    if (!suspended(text)) {
      kept.keepBefore = _vtextParagraphStartOf(text, first, before);
      kept.resumeAfter = at;
      kept.delta = -length;
      _vtextKeepChunkLines(text, first, &kept);
      _vtextKeepChunkLines(text, last, &kept);
    }
    int32_t fromSlot = 0, toSlot = 0;
    const bool known = runSlots(text, first, last, &fromSlot, &toSlot);
    // Should anything raise between the unlinking and the splice, no index
    // names the freed chunks.
    IndexDropper dropper{text};
    // The new chunks go in after the first, ahead of the old run's others,
    // which are then unlinked.
    vtextChunk *filled = commitFill(first, sequence.get(), boundaries.data(), boundaryCount, plan);
    while (filled->next != last) unlinkChunk(text, filled->next);
    unlinkChunk(text, last);
    text->length -= length;
    // Only a last chunk may be empty.
    if (first->length == 0 && first->next) {
      vtextChunk *next = first->next;
      next->start = first->start;
      unlinkChunk(text, first);
      first = filled = next;
    }
    spliceRun(text, known, fromSlot, toSlot);
    dropper.text = nullptr;
    vtextReanchorTags(text, &runs, end, -length);
    rebuildChunks(text, first, filled, &kept);
  }
  if (!suspended(text)) _vtextRenumber(text);
  _vtextPlaceSelection(text, selection, at, at);
  vtextAdjustSelections(text, selection, end, -length);
  module->editing = 0;
  vtextChangedLine = mark;
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_DELETED)(text, at, -length);
}

// ---- typing -------------------------------------------------------------------------------

void _vtextTypeCharDefault(vtext *text, vtextSelection *selection, int character) {
  checkRange(text, selection);
  vtextModule *module = _vtextModule();
  module->typing = 1;
  struct ClearOnExit {
    vtextModule *module;
    ~ClearOnExit() { module->typing = 0; }
  } clear{module};
  char c = static_cast<char>(character);
  if (character == 8 || character == 127) {
    if (selection->length) {
      module->typing = 0;
      vtextDeleteSelection(text, selection);
      return;
    }
    int32_t target = selection->start + (character == 8 ? -1 : 1);
    if (target < 0 || target > text->length) return;
    vtextSelection one;
    vtextInitSelection(text, &one);
    one.start = std::min(target, selection->start);
    one.end = one.start + 1;
    one.length = 1;
    vtextDeleteSelection(text, &one);
    return;
  }
  if (character == 10 && (text->mode & vtextMODE_AUTO_INDENT)) {
    int32_t caret = selection->start;
    vtextChunk *chunk = vtextFindChunk(text, caret);
    const char *characters = chunk->characters;
    int32_t offset = caret - chunk->start, lineStart = offset;
    while (lineStart > 0 && characters[lineStart - 1] != 10) --lineStart;
    int32_t run = lineStart;
    while (run < offset && (characters[run] == ' ' || characters[run] == '\t')) ++run;
    int32_t count = run - lineStart + 1;
    // The whole run of blanks is copied, in the scratch buffer when it
    // fits, else in a block of its own.
    char *scratch = _vtextScratch();
    vmemGuard<char> large(count > vtextSCRATCH_SIZE ? static_cast<char *>(vmemAlloc(static_cast<size_t>(count)))
                                                    : nullptr);
    char *buffer = large.get() ? large.get() : scratch;
    buffer[0] = 10;
    copyCharacters(buffer + 1, characters + lineStart, count - 1);
    vtextReplaceSelection(text, selection, buffer, count);
    return;
  }
  if ((text->mode & vtextMODE_OVERSTRIKE) && *vtextGetCharPointer(text, selection->start) != 10 &&
      selection->end < text->length) {
    if (selection->length == 0) {
      vtextSuspendNotifications();
      struct Resume {
        ~Resume() { vtextResumeNotifications(); }
      } resume;
      vtextSetSelectionRange(text, selection, selection->start, selection->start + 1);
    }
  }
  vtextReplaceSelection(text, selection, &c, 1);
}
