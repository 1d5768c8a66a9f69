// Tags and runs: ranges anchored in the storage chunks. Each chunk keeps a
// null-terminated list of references sorted by offset: to a tag's start
// word, to its end word, or to a continuation record for a tag that spans
// the chunk. An edit touches only the references of the chunks it changes.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "text/vtext_int.h"

namespace {

// Continuation records of every text, created on first use.
vpool *continuationPool;

// Moves whenever a reference list or a reference's offset changes, in any
// text: what was learnt of a list under an older value no longer holds.
uint64_t referenceEpoch = 1;

uint32_t offsetOf(const void *reference) { return *static_cast<const uint32_t *>(reference) & vtextTagOFFSET_MASK; }
bool isStart(const void *reference) { return *static_cast<const uint32_t *>(reference) & vtextTagSTART; }
bool isContinuation(const void *reference) {
  return *static_cast<const uint32_t *>(reference) & vtextTagCONTINUATION;
}
vtextTag *tagOf(void *reference) {
  if (isContinuation(reference)) return static_cast<vtextContinuation *>(reference)->tag;
  if (isStart(reference)) return static_cast<vtextTag *>(reference);
  return reinterpret_cast<vtextTag *>(static_cast<char *>(reference) - offsetof(vtextTag, endWord));
}
vtextRun *runOf(void *reference) { return reinterpret_cast<vtextRun *>(tagOf(reference)); }

void setOffset(uint32_t *word, int32_t offset) {
  ++referenceEpoch;
  *word = (*word & ~vtextTagOFFSET_MASK) | (static_cast<uint32_t>(offset) & vtextTagOFFSET_MASK);
}
int32_t wordOffset(uint32_t word) { return static_cast<int32_t>(word & vtextTagOFFSET_MASK); }

[[noreturn]] void raiseState(const char *message) { _vexGenerate(&vexModuleStateClass, vexSetMessage, message, vexEND); }
[[noreturn]] void raiseRange() { _vexGenerate(&vexArgRangeClass, vexEND); }

// Room for `extra` more references and the terminator.
void ensureRoom(vtextChunk *chunk, int32_t extra) {
  int32_t capacity = chunk->tags ? chunk->tagCapacity : vtextTAG_LIST_FIRST;
  while (chunk->tagCount + extra + 1 > capacity) capacity += vtextTAG_LIST_STEP;
  if (chunk->tags && capacity == chunk->tagCapacity) return;
  void **list = static_cast<void **>(vmemRealloc(chunk->tags, static_cast<size_t>(capacity) * sizeof(void *)));
  if (!chunk->tags) list[0] = nullptr;
  chunk->tags = list;
  chunk->tagCapacity = capacity;
}

// The index of the first reference whose offset is at least the offset.
int32_t lowerBound(const vtextChunk *chunk, int32_t offset) {
  int32_t low = 0, high = chunk->tagCount;
  while (low < high) {
    int32_t middle = (low + high) / 2;
    if (static_cast<int32_t>(offsetOf(chunk->tags[middle])) < offset)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}
int32_t upperBound(const vtextChunk *chunk, int32_t offset) {
  int32_t low = 0, high = chunk->tagCount;
  while (low < high) {
    int32_t middle = (low + high) / 2;
    if (static_cast<int32_t>(offsetOf(chunk->tags[middle])) <= offset)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

void insertAt(vtextChunk *chunk, int32_t index, void *reference) {
  ++referenceEpoch;
  std::memmove(chunk->tags + index + 1, chunk->tags + index,
               static_cast<size_t>(chunk->tagCount - index + 1) * sizeof(void *));
  chunk->tags[index] = reference;
  chunk->tagCount++;
}
void removeAt(vtextChunk *chunk, int32_t index) {
  ++referenceEpoch;
  std::memmove(chunk->tags + index, chunk->tags + index + 1,
               static_cast<size_t>(chunk->tagCount - index) * sizeof(void *));
  chunk->tagCount--;
}

// Removes the reference, searched from the place of its offset.
void removeReference(vtextChunk *chunk, void *reference) {
  for (int32_t i = lowerBound(chunk, static_cast<int32_t>(offsetOf(reference))); i < chunk->tagCount; ++i)
    if (chunk->tags[i] == reference) return removeAt(chunk, i);
  raiseState("_vtextRemoveTagInternal -- tag was not properly added.\n");
}

bool kindMatches(const vtextTag *tag, const vname *kind) { return !kind || tag->kind == kind; }

vpool **poolOf(vtextStyleRuler *record, const vname *kind) {
  return reinterpret_cast<vpool **>(kind == vtextRulerKind() ? &record->rulerRunPool : &record->styleRunPool);
}
int32_t *countOf(vtextStyleRuler *record, const vname *kind) {
  return kind == vtextRulerKind() ? &record->rulerRunCount : &record->styleRunCount;
}

// Appends to a growing array of runs that starts as the caller's.
struct RunList {
  vtextRun **array;
  int32_t count;
  int32_t capacity;
  bool own;
  void push(vtextRun *run) {
    if (count == capacity) {
      int32_t grown = capacity + 10;
      auto *bigger = static_cast<vtextRun **>(vmemAlloc(static_cast<size_t>(grown) * sizeof(vtextRun *)));
      if (count) std::memcpy(bigger, array, static_cast<size_t>(count) * sizeof(vtextRun *));
      if (own) vmemFree(array);
      array = bigger;
      capacity = grown;
      own = true;
    }
    array[count++] = run;
  }
};

void sortNewestFirst(vtextRun **runs, int32_t count) {
  std::sort(runs, runs + count, [](const vtextRun *a, const vtextRun *b) { return a->tag.serial > b->tag.serial; });
}

bool isLineEndCharacter(char c) { return c == 10 || c == 13; }

// The character at the position (0 past the end).
char characterAt(vtext *text, int32_t position) { return *vtextGetCharPointer(text, position); }

// The first line end at or after the position, or the length.
int32_t nextLineEnd(vtext *text, int32_t position) {
  int32_t end;
  vtextFindLineEnds(text, position, nullptr, &end);
  return end;
}

}  // namespace

// ---- records ------------------------------------------------------------------------------------

const vname *vtextStyleKind(void) { return vnameGetPredefined(vnameINDEX_Style); }
const vname *vtextRulerKind(void) { return vtextGetName(vtextNAME_RULER); }

void vtextInitTag(vtextTag *tag) {
  std::memset(tag, 0, sizeof *tag);
  tag->startWord = vtextTagSTART;
}

vtextStyleRuler *_vtextStyleRulerOf(vtext *text) {
  if (!text->styleRuler) {
    auto *record = static_cast<vtextStyleRuler *>(vmemAllocZeroed(sizeof(vtextStyleRuler)));
    record->lineEnd = 10;
    text->styleRuler = record;
  }
  return text->styleRuler;
}

vtextRun *_vtextNewRun(vtext *text, const vname *kind) {
  vtextStyleRuler *record = _vtextStyleRulerOf(text);
  vpool **pool = poolOf(record, kind);
  if (!*pool) *pool = vpoolCreate(sizeof(vtextRun));
  auto *run = static_cast<vtextRun *>(vpoolAlloc(*pool));
  std::memset(run, 0, sizeof *run);
  vtextInitTag(&run->tag);
  run->tag.kind = kind;
  ++*countOf(record, kind);
  return run;
}

void _vtextFreeRun(vtext *text, vtextRun *run) {
  vtextStyleRuler *record = text->styleRuler;
  --*countOf(record, run->tag.kind);
  vpoolFree(*poolOf(record, run->tag.kind), run);
}

void _vtextFreeRunPools(vtextStyleRuler *record) {
  if (record->styleRunPool) vpoolDestroy(static_cast<vpool *>(record->styleRunPool));
  if (record->rulerRunPool) vpoolDestroy(static_cast<vpool *>(record->rulerRunPool));
  record->styleRunPool = record->rulerRunPool = nullptr;
  record->styleRunCount = record->rulerRunCount = 0;
}

void _vtextFreeChunkTags(vtextChunk *chunk) {
  ++referenceEpoch;
  for (int32_t i = 0; i < chunk->tagCount; ++i)
    if (isContinuation(chunk->tags[i])) vpoolFree(continuationPool, chunk->tags[i]);
  vmemFree(chunk->tags);
  chunk->tags = nullptr;
  chunk->tagCount = chunk->tagCapacity = 0;
}

// ---- anchoring ----------------------------------------------------------------------------------

void vtextAnchorTag(vtext *text, vtextTag *tag) {
  const int32_t start = wordOffset(tag->startWord), end = wordOffset(tag->endWord);
  vtextChunk *startChunk = vtextFindChunk(text, start);
  const int32_t startBase = startChunk->start;
  vtextChunk *endChunk = vtextFindChunk(text, end);
  const int32_t endBase = endChunk->start;
  for (vtextChunk *chunk = startChunk;; chunk = chunk->next) {
    ensureRoom(chunk, 2);
    if (chunk == endChunk) break;
  }
  const int32_t endOffset = end - endBase, startOffset = start - startBase;
  setOffset(&tag->startWord, startOffset);
  setOffset(&tag->endWord, endOffset);
  // Among references of the same offset the end goes before the last.
  int32_t low = lowerBound(endChunk, endOffset), high = upperBound(endChunk, endOffset);
  insertAt(endChunk, high > low ? high - 1 : low, &tag->endWord);
  insertAt(startChunk, lowerBound(startChunk, startOffset), &tag->startWord);
  if (startChunk != endChunk) {
    if (!continuationPool) continuationPool = vpoolCreate(sizeof(vtextContinuation));
    for (vtextChunk *chunk = startChunk; chunk != endChunk; chunk = chunk->next) {
      auto *record = static_cast<vtextContinuation *>(vpoolAlloc(continuationPool));
      record->word = (tag->endWord & ~vtextTagOFFSET_MASK) | vtextTagCONTINUATION;
      int32_t offset = end - _vtextChunkStart(text, chunk);
      setOffset(&record->word, offset);
      record->endChunk = endChunk;
      record->tag = tag;
      insertAt(chunk, upperBound(chunk, offset), record);
    }
  }
  tag->startChunk = startChunk;
  tag->endChunk = endChunk;
}

void _vtextRemoveTagInternal(vtext *text, vtextTag *tag) {
  vtextChunk *startChunk = tag->startChunk, *endChunk = tag->endChunk;
  if (!startChunk->tags || !endChunk->tags) raiseState("_vtextRemoveTagInternal -- tag was not properly added.\n");
  removeReference(startChunk, &tag->startWord);
  removeReference(endChunk, &tag->endWord);
  for (vtextChunk *chunk = startChunk; chunk != endChunk; chunk = chunk->next) {
    for (int32_t i = chunk->tagCount; i-- > 0;) {
      void *reference = chunk->tags[i];
      if (isContinuation(reference) && static_cast<vtextContinuation *>(reference)->tag == tag) {
        removeAt(chunk, i);
        vpoolFree(continuationPool, reference);
        break;
      }
    }
  }
  setOffset(&tag->startWord, wordOffset(tag->startWord) + _vtextChunkStart(text, startChunk));
  setOffset(&tag->endWord, wordOffset(tag->endWord) + _vtextChunkStart(text, endChunk));
  tag->startChunk = tag->endChunk = nullptr;
}

void _vtextAddTagDefault(vtext *text, vtextTag *tag) {
  if (tag->serial) raiseState("_vtextAddTag -- tag has already been added.\n");
  // Hidden text never straddles a chunk boundary.
  if (tag->kind == vtextStyleKind() && _vtextRunIsHidden(reinterpret_cast<vtextRun *>(tag)))
    _vtextJoinChunksUnder(text, wordOffset(tag->startWord), wordOffset(tag->endWord));
  vtextAnchorTag(text, tag);
  tag->serial = text->nextTagSerial++;
}

void _vtextRemoveTagDefault(vtext *text, vtextTag *tag) {
  if (tag->startChunk || tag->endChunk) _vtextRemoveTagInternal(text, tag);
  tag->serial = 0;
}

void vtextAddTag(vtext *text, vtextTag *tag) { vclassGetSlot(vtextClassOf(text), vtextSLOT_ADD_TAG)(text, tag); }
void vtextRemoveTag(vtext *text, vtextTag *tag) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_REMOVE_TAG)(text, tag);
}

void _vtextReanchorTagsAtEnd(vtext *text, vtextChunk *chunk) {
  std::vector<vtextTag *> moved;
  for (int32_t i = 0; i < chunk->tagCount; ++i) {
    const uint32_t word = *static_cast<uint32_t *>(chunk->tags[i]);
    if ((word & vtextTagCONTINUATION) || wordOffset(word) != chunk->length) continue;
    vtextTag *tag = tagOf(chunk->tags[i]);
    if (std::find(moved.begin(), moved.end(), tag) == moved.end()) moved.push_back(tag);
  }
  for (vtextTag *tag : moved) _vtextRemoveTagInternal(text, tag);
  for (vtextTag *tag : moved) vtextAnchorTag(text, tag);
}

void vtextSetTagRange(vtextTag *tag, int32_t start, int32_t end) {
  if (start < 0 || end < start || end > static_cast<int32_t>(vtextTagOFFSET_MASK)) raiseRange();
  if (!tag->startChunk) {
    setOffset(&tag->startWord, start);
    setOffset(&tag->endWord, end);
    return;
  }
  vtext *text = tag->startChunk->text;
  if (end > text->length) raiseRange();
  // Hidden text never straddles a chunk boundary.
  if (tag->kind == vtextStyleKind() && _vtextRunIsHidden(reinterpret_cast<vtextRun *>(tag)))
    _vtextJoinChunksUnder(text, start, end);
  _vtextRemoveTagInternal(text, tag);
  setOffset(&tag->startWord, start);
  setOffset(&tag->endWord, end);
  vtextAnchorTag(text, tag);
}

int32_t vtextGetTagStart(const vtextTag *tag) {
  int32_t offset = wordOffset(tag->startWord);
  return tag->startChunk ? offset + _vtextChunkStart(tag->startChunk->text, tag->startChunk) : offset;
}

int32_t vtextGetTagEnd(const vtextTag *tag) {
  int32_t offset = wordOffset(tag->endWord);
  return tag->endChunk ? offset + _vtextChunkStart(tag->endChunk->text, tag->endChunk) : offset;
}

void **vtextFindTagRef(vtext *text, int32_t position, vtextChunk **chunk) {
  if (!*chunk) *chunk = vtextFindChunk(text, position);
  vtextChunk *found = *chunk;
  if (!found->tags) return nullptr;
  return found->tags + lowerBound(found, position - _vtextChunkStart(text, found));
}

// ---- iterators ----------------------------------------------------------------------------------

void vtextRunIteratorInit(vtextRunIterator *iterator, vtext *text, const vname *kind, int32_t position) {
  std::memset(iterator, 0, sizeof *iterator);
  iterator->text = text;
  iterator->kind = kind;
  iterator->position = position;
  iterator->runs = iterator->inlineRuns;
  iterator->capacity = vtextRUN_ITERATOR_INLINE;
}

namespace {

void addActive(vtextRunIterator *iterator, vtextRun *run) {
  if (iterator->count == iterator->capacity) {
    int32_t grown = iterator->capacity + vtextRUN_ITERATOR_INLINE;
    auto *bigger = static_cast<vtextRun **>(vmemAlloc(static_cast<size_t>(grown) * sizeof(vtextRun *)));
    std::memcpy(bigger, iterator->runs, static_cast<size_t>(iterator->count) * sizeof(vtextRun *));
    if (iterator->runs != iterator->inlineRuns) vmemFree(iterator->runs);
    iterator->runs = bigger;
    iterator->capacity = grown;
  }
  iterator->runs[iterator->count++] = run;
}

void removeActive(vtextRunIterator *iterator, vtextRun *run) {
  for (int32_t i = 0; i < iterator->count; ++i)
    if (iterator->runs[i] == run) {
      iterator->runs[i] = iterator->runs[--iterator->count];
      return;
    }
}

// The next local reference of the kind from the iterator's place, moving
// on through the chunks; false when none is left.
bool nextReference(vtextRunIterator *iterator, void **reference) {
  while (iterator->chunk) {
    vtextChunk *chunk = iterator->chunk;
    while (chunk->tags && iterator->index < chunk->tagCount) {
      void *candidate = chunk->tags[iterator->index];
      if (isContinuation(candidate)) {
        iterator->index = chunk->tagCount;  // continuation records close the list
        break;
      }
      if (kindMatches(tagOf(candidate), iterator->kind)) {
        *reference = candidate;
        return true;
      }
      ++iterator->index;
    }
    iterator->chunk = chunk->next;
    iterator->index = 0;
  }
  return false;
}

}  // namespace

namespace {

// Where the last iterator of each kind started: its chunk, the offset in
// it, the first reference past that offset and the runs active there.
// Laying out a chunk starts iterators at its lines in order; moving on
// from the last start reads only the references between the two places,
// not every later reference of the chunk. An entry holds while the
// reference epoch it was made in does; a start with more active runs than
// an entry has room for is not kept.
constexpr int32_t kStartRuns = 16;
struct StartPlace {
  const vtext *text;
  const vtextChunk *chunk;
  const vname *kind;
  uint64_t epoch;  // 0: empty
  int32_t offset;
  int32_t index;
  int32_t count;
  vtextRun *runs[kStartRuns];
};
StartPlace startPlaces[3];

StartPlace &startPlaceFor(const vname *kind) {
  if (kind == vtextStyleKind()) return startPlaces[0];
  if (kind == vtextRulerKind()) return startPlaces[1];
  return startPlaces[2];
}

// Whether the tag of a non-start reference in the chunk starts at or
// before the offset. A tag starting in another chunk started in an
// earlier one.
bool startsBy(const vtextTag *tag, const vtextChunk *chunk, int32_t offset, int32_t position) {
  if (tag->startChunk == chunk) return wordOffset(tag->startWord) <= offset;
  return tag->startChunk || vtextGetTagStart(tag) <= position;
}

// The runs of the iterator's kind active at the chunk offset: those that
// start by it and end after it. `index` is the first reference past it.
void collectActive(vtextRunIterator *iterator, vtextChunk *chunk, int32_t offset, int32_t index) {
  const vname *kind = iterator->kind;
  StartPlace &place = startPlaceFor(kind);
  if (place.epoch == referenceEpoch && place.text == iterator->text && place.chunk == chunk &&
      place.kind == kind && place.offset <= offset) {
    for (int32_t i = 0; i < place.count; ++i) addActive(iterator, place.runs[i]);
    // Between the two places runs start and end; a run that does both
    // there ends up out, whichever of its references comes first.
    for (int32_t i = place.index; i < index; ++i)
      if (isStart(chunk->tags[i]) && kindMatches(tagOf(chunk->tags[i]), kind))
        addActive(iterator, runOf(chunk->tags[i]));
    for (int32_t i = place.index; i < index; ++i)
      if (!isStart(chunk->tags[i]) && kindMatches(tagOf(chunk->tags[i]), kind))
        removeActive(iterator, runOf(chunk->tags[i]));
  } else {
    const int32_t position = iterator->position;
    for (int32_t i = index; i < chunk->tagCount; ++i) {
      void *reference = chunk->tags[i];
      if (isStart(reference)) continue;
      vtextTag *tag = tagOf(reference);
      if (!kindMatches(tag, kind) || !startsBy(tag, chunk, offset, position)) continue;
      addActive(iterator, reinterpret_cast<vtextRun *>(tag));
    }
  }
  if (iterator->count > kStartRuns) {
    place.epoch = 0;
    return;
  }
  place.text = iterator->text;
  place.chunk = chunk;
  place.kind = kind;
  place.epoch = referenceEpoch;
  place.offset = offset;
  place.index = index;
  place.count = iterator->count;
  std::memcpy(place.runs, iterator->runs, static_cast<size_t>(iterator->count) * sizeof(vtextRun *));
}

}  // namespace

int vtextRunIteratorNext(vtextRunIterator *iterator) {
  vtext *text = iterator->text;
  if (!iterator->started) {
    iterator->started = 1;
    const int32_t position = iterator->position;
    vtextChunk *chunk = nullptr;
    void **place = vtextFindTagRef(text, position, &chunk);
    iterator->chunk = chunk;
    iterator->index = 0;
    if (place) {
      const int32_t offset = position - _vtextChunkStart(text, chunk);
      int32_t index = static_cast<int32_t>(place - chunk->tags);
      while (index < chunk->tagCount && static_cast<int32_t>(offsetOf(chunk->tags[index])) == offset) ++index;
      iterator->index = index;
      collectActive(iterator, chunk, offset, index);
    }
    sortNewestFirst(iterator->runs, iterator->count);
    return 1;
  }
  void *reference;
  if (!nextReference(iterator, &reference)) return 0;
  vtextChunk *chunk = iterator->chunk;
  const uint32_t offset = offsetOf(reference);
  for (;;) {
    if (isStart(reference))
      addActive(iterator, runOf(reference));
    else
      removeActive(iterator, runOf(reference));
    ++iterator->index;
    if (!nextReference(iterator, &reference) || iterator->chunk != chunk || offsetOf(reference) != offset) break;
  }
  iterator->position = _vtextChunkStart(text, chunk) + static_cast<int32_t>(offset);
  sortNewestFirst(iterator->runs, iterator->count);
  return 1;
}

void vtextRunIteratorFree(vtextRunIterator *iterator) {
  if (iterator->runs != iterator->inlineRuns) vmemFree(iterator->runs);
  iterator->runs = iterator->inlineRuns;
  iterator->count = 0;
}

void vtextTagIteratorInit(vtextTagIterator *iterator, vtext *text, const vname *kind, int32_t position) {
  std::memset(iterator, 0, sizeof *iterator);
  iterator->text = text;
  iterator->kind = kind;
  vtextChunk *chunk = nullptr;
  void **place = vtextFindTagRef(text, position, &chunk);
  iterator->chunk = chunk;
  iterator->index = place ? static_cast<int32_t>(place - chunk->tags) : 0;
}

int vtextTagIteratorNext(vtextTagIterator *iterator) {
  while (vtextChunk *chunk = iterator->chunk) {
    while (chunk->tags && iterator->index < chunk->tagCount) {
      void *reference = chunk->tags[iterator->index++];
      if (isStart(reference) && kindMatches(tagOf(reference), iterator->kind)) {
        iterator->current = runOf(reference);
        return 1;
      }
    }
    iterator->chunk = chunk->next;
    iterator->index = 0;
  }
  iterator->current = nullptr;
  return 0;
}

vtextRun *vtextTagIteratorGet(vtextTagIterator *iterator) { return iterator->current; }

// ---- collecting ---------------------------------------------------------------------------------

int32_t vtextCollectTags(vtext *text, const vname *kind, int32_t position, int32_t limit, vtextRun ***array,
                         int32_t capacity, int endsWithin) {
  RunList list{*array, 0, capacity, false};
  if (position > 0 && endsWithin) {
    // The runs active before the position that end by the limit have their
    // end references at positions position..limit: only those are looked
    // at, so an edit does not read the rest of its chunk's list.
    vtextChunk *chunk = nullptr;
    void **place = vtextFindTagRef(text, position, &chunk);
    for (vtextChunk *c = chunk; c; c = c->next) {
      const int32_t start = _vtextChunkStart(text, c);
      if (start > limit) break;
      int32_t i = c == chunk ? (place ? static_cast<int32_t>(place - c->tags) : c->tagCount) : 0;
      for (; i < c->tagCount; ++i) {
        void *reference = c->tags[i];
        const uint32_t word = *static_cast<uint32_t *>(reference);
        if (start + wordOffset(word) > limit) break;
        if (word & (vtextTagSTART | vtextTagCONTINUATION)) continue;
        vtextTag *tag = tagOf(reference);
        if (kindMatches(tag, kind) && vtextGetTagStart(tag) < position) list.push(runOf(reference));
      }
    }
    // Newest first, as the run iterator gives them.
    sortNewestFirst(list.array, list.count);
  } else if (position > 0) {
    vtextRunIterator iterator;
    vtextRunIteratorInit(&iterator, text, kind, position - 1);
    vtextRunIteratorNext(&iterator);
    for (int32_t i = 0; i < iterator.count; ++i)
      if (!endsWithin || vtextGetTagEnd(&iterator.runs[i]->tag) <= limit) list.push(iterator.runs[i]);
    vtextRunIteratorFree(&iterator);
  }
  vtextTagIterator tags;
  vtextTagIteratorInit(&tags, text, kind, position);
  while (vtextTagIteratorNext(&tags)) {
    vtextRun *run = vtextTagIteratorGet(&tags);
    if (vtextGetTagStart(&run->tag) > limit) break;
    list.push(run);
  }
  *array = list.array;
  return list.count;
}

int32_t vtextCollectTagsSorted(vtext *text, const vname *kind, int32_t position, int32_t limit, vtextRun ***array,
                               int endsWithin, int sort) {
  vmemGuard<vtextRun *> fresh(static_cast<vtextRun **>(vmemAlloc(10 * sizeof(vtextRun *))));
  vtextRun **runs = fresh.get();
  int32_t count = vtextCollectTags(text, kind, position, limit, &runs, 10, endsWithin);
  if (runs != fresh.get()) fresh.reset(runs);
  if (count == 0) {
    *array = nullptr;
    return 0;
  }
  if (sort) sortNewestFirst(runs, count);
  *array = fresh.release();
  return count;
}

namespace {

vtextRun **allRuns(vtext *text, const vname *kind) {
  RunList list{nullptr, 0, 0, true};
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next)
    for (int32_t i = 0; i < chunk->tagCount; ++i)
      if (isStart(chunk->tags[i]) && tagOf(chunk->tags[i])->kind == kind) list.push(runOf(chunk->tags[i]));
  list.push(nullptr);
  std::sort(list.array, list.array + list.count - 1,
            [](const vtextRun *a, const vtextRun *b) { return a->tag.serial < b->tag.serial; });
  return list.array;
}

}  // namespace

vtextRun **vtextGetStyleTags(vtext *text) { return allRuns(text, vtextStyleKind()); }
vtextRun **vtextGetRulerTags(vtext *text) { return allRuns(text, vtextRulerKind()); }

// ---- following edits ----------------------------------------------------------------------------

void vtextFindLineEnds(vtext *text, int32_t position, int32_t *start, int32_t *end) {
  vtextClampPosition(text, &position);
  vtextChunk *chunk = vtextFindChunk(text, position);
  const int32_t base = chunk->start;
  if (start) {
    int32_t offset = position - base;
    while (offset > 0 && !isLineEndCharacter(chunk->characters[offset - 1])) --offset;
    *start = base + offset;
  }
  if (end) {
    int32_t found = text->length;
    int32_t offset = position - base;
    for (vtextChunk *c = chunk; c; c = c->next, offset = 0) {
      const char *characters = c->characters;
      int32_t i = offset;
      while (i < c->length && !isLineEndCharacter(characters[i])) ++i;
      if (i < c->length) {
        found = _vtextChunkStart(text, c) + i;
        break;
      }
    }
    *end = found;
  }
}

void _vtextUpdateTagForEditDefault(vtext *text, vtextTag *tag, int32_t a, int32_t b) {
  const int32_t s = wordOffset(tag->startWord), e = wordOffset(tag->endWord);
  int32_t newStart = s, newEnd = e;
  if (b > 0) {
    if (tag->startWord & vtextTagFIXED) return;
    if (tag->kind == vtextRulerKind()) {
      newEnd = e + b;
    } else if (s == a && s != e) {
      newStart = s + b;
      newEnd = e + b;
    } else {
      newEnd = e + b;
    }
  } else {
    const int32_t q = a + b;
    if (tag->startWord & vtextTagFIXED) {
      if (e <= a) {
        newEnd = q;
      } else {
        newStart = s < a ? q : s + b;
        newEnd = e + b;
      }
    } else if (tag->kind == vtextRulerKind()) {
      if (e > a) {
        newStart = q > 0 && !isLineEndCharacter(characterAt(text, q - 1)) ? nextLineEnd(text, q) : q;
        newEnd = e + b;
      } else {
        newEnd = q != text->length && !isLineEndCharacter(characterAt(text, q)) ? nextLineEnd(text, q) : q;
      }
    } else if (e <= a) {
      newEnd = q;
    } else {
      newStart = q;
      newEnd = e + b;
    }
  }
  setOffset(&tag->startWord, newStart);
  setOffset(&tag->endWord, std::max(newEnd, newStart));
}

void vtextDetachTags(vtext *text, vtextEditRuns *runs, vtextChunk *first, vtextChunk *last, int32_t start,
                     int32_t end) {
  runs->runs = runs->inlineRuns;
  runs->capacity = 10;
  runs->count = 0;
  runs->starts = runs->ends = nullptr;
  if (!text->styleRuler || (text->styleRuler->styleRunCount == 0 && text->styleRuler->rulerRunCount == 0)) return;
  RunList list{runs->inlineRuns, 0, 10, false};
  if (!first) {
    list.count = vtextCollectTags(text, nullptr, start, end, &list.array, 10, 1);
    list.capacity = std::max(list.count, 10);
    list.own = list.array != runs->inlineRuns;
  } else {
    // Every run with a reference in the rebuilt chunks, once: those that
    // start in them, and those from before that reach into the first.
    auto rebuilt = [&](const vtextChunk *chunk) {
      for (vtextChunk *c = first; c != last->next; c = c->next)
        if (c == chunk) return true;
      return false;
    };
    for (vtextChunk *chunk = first; chunk != last->next; chunk = chunk->next)
      for (int32_t i = 0; i < chunk->tagCount; ++i) {
        void *reference = chunk->tags[i];
        vtextTag *tag = tagOf(reference);
        if (isStart(reference) || (chunk == first && !rebuilt(tag->startChunk)))
          list.push(reinterpret_cast<vtextRun *>(tag));
      }
  }
  runs->runs = list.array;
  runs->count = list.count;
  runs->capacity = list.capacity;
  if (!runs->count) return;
  runs->starts = static_cast<int32_t *>(vmemAlloc(2 * static_cast<size_t>(runs->count) * sizeof(int32_t)));
  runs->ends = runs->starts + runs->count;
  for (int32_t i = 0; i < runs->count; ++i) {
    vtextTag *tag = &runs->runs[i]->tag;
    _vtextRemoveTagInternal(text, tag);
    runs->starts[i] = wordOffset(tag->startWord);
    runs->ends[i] = wordOffset(tag->endWord);
  }
}

void vtextShiftTagRefs(vtext *text, int32_t position, int32_t delta, vtextChunk *chunk) {
  if (!chunk->tags) return;
  const int32_t base = _vtextChunkStart(text, chunk);
  if (delta > 0) {
    const int32_t offset = position - base;
    for (int32_t i = lowerBound(chunk, offset); i < chunk->tagCount; ++i) {
      auto *word = static_cast<uint32_t *>(chunk->tags[i]);
      setOffset(word, wordOffset(*word) + delta);
    }
    return;
  }
  const int32_t to = position + delta - base, from = position - base;
  for (int32_t i = lowerBound(chunk, to); i < chunk->tagCount; ++i) {
    auto *word = static_cast<uint32_t *>(chunk->tags[i]);
    int32_t offset = wordOffset(*word);
    setOffset(word, offset > from ? offset + delta : to);
  }
}

void vtextReanchorTags(vtext *text, vtextEditRuns *runs, int32_t p, int32_t n) {
  auto update = vclassGetSlot(vtextClassOf(text), vtextSLOT_UPDATE_TAG_FOR_EDIT);
  for (int32_t i = 0; i < runs->count; ++i) {
    vtextTag *tag = &runs->runs[i]->tag;
    const int32_t s = runs->starts[i], e = runs->ends[i];
    const bool fixed = tag->startWord & vtextTagFIXED;
    auto place = [&](int32_t start, int32_t end) {
      setOffset(&tag->startWord, start);
      setOffset(&tag->endWord, end);
    };
    if (n > 0) {
      if (e < p) {
      } else if (s < p && p < e) {
        place(s, e + n);
      } else if (s < p && p == e) {
        if (!fixed) update(text, tag, p, n);
      } else if (s > p || (s == p && p < e && fixed)) {
        place(s + n, e + n);
      } else {
        update(text, tag, p, n);
      }
    } else if (n < 0) {
      const int32_t q = p + n;
      bool touched = true;
      if (e < q) {
        touched = false;
      } else if (s > p) {
        place(s + n, e + n);
        touched = false;
      } else if (s < q && e > p) {
        place(s, e + n);
      } else if (s >= q && e <= p) {
        place(q, q);
      } else {
        update(text, tag, p, n);
      }
      if (touched && wordOffset(tag->startWord) == wordOffset(tag->endWord) &&
          !(tag->startWord & vtextTagKEEP_EMPTY)) {
        vtextRemoveTag(text, tag);
        _vtextFreeRun(text, runs->runs[i]);
        continue;
      }
    }
    vtextAnchorTag(text, tag);
  }
  _vtextFreeEditRuns(runs);
}

void _vtextFreeEditRuns(vtextEditRuns *runs) {
  if (runs->runs != runs->inlineRuns) vmemFree(runs->runs);
  vmemFree(runs->starts);
  runs->runs = runs->inlineRuns;
  runs->starts = runs->ends = nullptr;
  runs->count = 0;
}
