// The text model's internal records: chunks and their line tables, the
// module's shared data, and the functions the text's files share with each
// other, their tests and the fuzz target.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/vmem.h"
#include "text/vtext.h"

// One entry of a chunk's line table.
typedef struct vtextLineEntry {
  int32_t offset;  // of the line's first character from the chunk's start
  int16_t ascent;
  int16_t descent;
  vfixed startX;
  vfixed endX;
} vtextLineEntry;

// A storage chunk. Its table holds its lines, then an end entry whose
// offset is the chunk's length, then a terminator whose offset is -1.
//
// `start` and `firstLine` are brought up to date by the look-ups
// (vtextFindChunk, _vtextFindChunkOfLine, _vtextSyncChunk) and by every
// change of the chain's shape; an edit in place leaves them behind in the
// chunks after the edited one, so that typing does not visit every chunk.
// Code that reaches a chunk by walking the chain reads them through
// _vtextChunkStart and _vtextChunkFirstLine.
struct vtextChunk {
  int32_t length;
  int32_t lineCount;
  int32_t start;
  int32_t firstLine;
  int32_t capacity;
  char *characters;
  int32_t tagCount;
  int32_t tagCapacity;
  void **tags;
  vtextChunk *next;
  vtextChunk *previous;
  vtext *text;
  vword spare[2];
  int32_t lineCapacity;
  vtextLineEntry *lines;
  int32_t slot;  // its place in the text's chunk index, while the index holds
};

// The style-and-ruler record.
struct vtextStyleRuler {
  uint16_t styleCount;
  int32_t styleCapacity;
  vtextStyle **styles;
  int32_t styleRunCount;
  void *styleRunPool;
  uint16_t rulerCount;
  int32_t rulerCapacity;
  vtextRuler **rulers;
  int32_t rulerRunCount;
  void *rulerRunPool;
  int32_t lineEnd;
};

// Chunk sizes.
inline constexpr int32_t vtextFIRST_CHUNK_CAPACITY = 256;
inline constexpr int32_t vtextGROW_SLACK = 256;
inline constexpr int32_t vtextGROW_STEP = 512;
inline constexpr int32_t vtextCHUNK_TARGET = 7680;
inline constexpr int32_t vtextCHUNK_MIN_BUFFER = 8192;
inline constexpr int32_t vtextSCRATCH_SIZE = 8192;

// The buffer of a chunk made or refilled by re-chunking.
inline int32_t vtextChunkBufferFor(int32_t size) {
  return size + vtextGROW_STEP > vtextCHUNK_MIN_BUFFER ? size + vtextGROW_STEP : vtextCHUNK_MIN_BUFFER;
}

// The images of invisible characters, in this order: line end, tab, any
// other non-printing character, blank.
inline constexpr int vtextINVISIBLE_COUNT = 4;
typedef struct vimage vimage;
typedef struct vtextRun vtextRun;

// The glyph extremes a layout tracks: the last few values (16.16) that
// were at least as large as the one before, with the offset in the line of
// the character that gave each. `index` is the newest slot (-1 when empty).
inline constexpr int vtextGLYPH_RING_SIZE = 4;
typedef struct vtextGlyphRing {
  vfixed value[vtextGLYPH_RING_SIZE];
  int32_t offset[vtextGLYPH_RING_SIZE];
  int32_t index;
  int32_t count;
} vtextGlyphRing;

// A copy of a short attribute list, to tell whether a list still holds
// what it held (count -1: none taken).
inline constexpr int32_t vtextKEPT_ATTRIBUTES = 16;
typedef struct vtextKeptAttributes {
  int32_t count;
  const vtextAttributeEntry *names[vtextKEPT_ATTRIBUTES];
  vword values[vtextKEPT_ATTRIBUTES];
} vtextKeptAttributes;

// What the last line laid out without style or ruler runs took from the
// text's default style and ruler (see the layout): it serves the next such
// line while the style, the ruler, the scratch style made from them and
// the font layer's metrics are as they were.
typedef struct vtextLineSettings {
  int valid;
  const vtextStyle *style;
  const vtextRuler *ruler;
  vtextStyle *scratch;
  int showHidden;
  uint32_t generation;
  vtextKeptAttributes styleAttributes, rulerAttributes, scratchAttributes;
  // What the ruler gives.
  int64_t tabWidth, rightIndent, leftIndent, firstLineIndent, ascent, descent;
  int hasLeftIndent, wrap, justification;
  // What the scratch style gives, as entering it gave it.
  vfont *font;
  const vtextGraphic *graphic;
  int hidden, trackTops, trackBottoms;
  vfixed fontAscent, fontDescent;
  int64_t styleAscent, styleDescent;  // its part of a line's height
} vtextLineSettings;

// The text module's data of the current module.
typedef struct vtextModule {
  vclass *textClass;
  vtextStyle *defaultStyle;
  vtextRuler *defaultRuler;
  vclass *observerClass;
  vclass *graphicClass;
  vclass *styleClass;
  vclass *rulerClass;
  int32_t layoutCapacity;
  vtextLayoutEntry *layout;
  vtext *cacheText;
  int32_t cachePosition;
  int32_t cacheCount;
  int16_t lineAscent;
  int16_t lineDescent;
  vfixed lineEndX;
  int32_t scratchStyleCount;
  vtextStyle **scratchStyles;
  vtextAttributeRegistry *styleRegistry;
  vtextAttributeRegistry *rulerRegistry;
  int32_t notificationsOff;
  int32_t processing;
  int32_t typing;
  int32_t editing;
  vimage *invisibles[vtextINVISIBLE_COUNT];
  vtextRun *lastStyleRun;  // the style run made last
  // The glyph extremes the last layout met above the font's ascent (tops)
  // and below its descent (bottoms).
  vtextGlyphRing glyphTops;
  vtextGlyphRing glyphBottoms;
  vtextLineSettings lineSettings;
} vtextModule;

vtextModule *_vtextModule(void);
// The process-wide 8192-byte scratch buffer.
char *_vtextScratch(void);
// Drops the layout cache when it names the text.
void _vtextDropLayoutCache(vtext *text);

// Chunks.
vtextChunk *vtextNewChunk(vtext *text, vtextChunk *after, char *buffer, int32_t count, int32_t capacity);
void _vtextFreeChunk(vtextChunk *chunk);
// The last chunk whose start is at most the position (the first for
// positions before it), its start and first line number brought up to date.
vtextChunk *vtextFindChunk(vtext *text, int32_t position);
// The last chunk whose first line number is at most the line, likewise.
vtextChunk *_vtextFindChunkOfLine(vtext *text, int32_t line);
// The start of every line of the chunks' tables (their count goes to
// *lines), when the text was asked for enough line starts since it last
// changed to have made the array; otherwise null. Good until the next
// change of the text.
const int32_t *_vtextLineStarts(vtext *text, int32_t *lines);
void vtextFindSelectionChunks(vtext *text, const vtextSelection *selection, vtextChunk **startChunk,
                              vtextChunk **endChunk, int32_t *offset);
// Brings the chunk's start and first line number up to date; answers it.
vtextChunk *_vtextSyncChunk(vtext *text, vtextChunk *chunk);
inline int32_t _vtextChunkStart(vtext *text, vtextChunk *chunk) { return _vtextSyncChunk(text, chunk)->start; }
inline int32_t _vtextChunkFirstLine(vtext *text, vtextChunk *chunk) { return _vtextSyncChunk(text, chunk)->firstLine; }
// Forgets the chunk index: the chain changed shape.
void _vtextChainChanged(vtext *text);
// Tells the index that the chunk's length or line count changed in place.
void _vtextChunkResized(vtext *text, vtextChunk *chunk);
// The sum of the chunks' line counts.
int32_t _vtextCountChunkLines(vtext *text);
// Whether the text's index (kept through edits) equals one built afresh
// from the chain: slots, lengths, line counts, trees and totals (tests).
// A text without an index agrees.
int _vtextChunkIndexAgrees(vtext *text);
// Lowers the most characters a text may hold (tests); 0 restores it.
void _vtextSetLengthLimitForTests(int32_t limit);
int32_t _vtextLengthLimit(void);

// Planning chunk boundaries over a sequence of pieces.
typedef struct vtextPiece {
  const char *characters;
  int32_t count;
  int32_t start;  // position in the text, -1 for new characters
} vtextPiece;
// The boundaries as offsets into the concatenated sequence, from its end
// back to its start (so boundaries[count - 1] is 0); answers the number of
// boundaries (chunks + 1). `boundaries` has room for `room` entries; more
// raise Arg/Range.
int32_t vtextPlanChunks(vtext *text, const vtextPiece *pieces, int32_t pieceCount, int32_t *boundaries,
                        int32_t room);
// The number of boundaries a plan of `total` characters can make at most.
inline int32_t vtextPlanRoom(int32_t total) { return total / (vtextCHUNK_TARGET / 8) + 4; }

// Lines.
void _vtextRebuildChunkLines(vtext *text, vtextChunk *chunk);

// The lines of the chunks an edit rebuilds, as they were laid out before
// it, so that the rebuild lays out again only the lines the edit touched.
// Whole paragraphs that end with the line end are kept; the rebuild takes
// one over where the same characters start a paragraph before the edited
// paragraph (`keepBefore`, positions unchanged) or past a line end after
// the edit (positions after `resumeAfter`, `delta` on).
struct vtextKeptLines {
  struct Paragraph {
    int32_t start;   // in the text before the edit
    int32_t length;  // its line end included
    int32_t first;   // its first line in `entries`
    int32_t count;   // its lines
  };
  std::vector<Paragraph> paragraphs;  // by start
  std::vector<vtextLineEntry> entries;  // offsets from their paragraph's start
  int32_t keepBefore = 0;
  int32_t resumeAfter = 0;
  int32_t delta = 0;
  // The kept paragraph that starts at the position of the edited text, or
  // null.
  const Paragraph *find(int32_t position) const;
};
// Adds the chunk's kept lines (its start and table up to date).
void _vtextKeepChunkLines(vtext *text, const vtextChunk *chunk, vtextKeptLines *kept);
// The start of the paragraph holding the offset of the chunk (its table up
// to date), as a position in the text.
int32_t _vtextParagraphStartOf(vtext *text, const vtextChunk *chunk, int32_t offset);
// Rebuilds the chunk's table taking over the kept lines that still apply.
void _vtextRebuildChunkLinesKeeping(vtext *text, vtextChunk *chunk, const vtextKeptLines *kept);
// Stores the text's line count after its tables changed (first line
// numbers follow through the chunk index).
inline void _vtextRenumber(vtext *text) { text->lineCount = _vtextCountChunkLines(text); }
// Repairs the chunk's table after an insertion of count at position.
void _vtextRepairInsert(vtext *text, vtextChunk *chunk, int32_t position, int32_t count);
// Repairs the chunk's table after a deletion of count at position; the
// range of old lines is firstLine..lastLine (indices into the table).
void _vtextRepairDelete(vtext *text, vtextChunk *chunk, int32_t position, int32_t count, int32_t firstIndex,
                        int32_t lastIndex, int rulerDetached);
// The index of the chunk's line holding the offset (entries whose offset
// is at most it, less one).
int32_t _vtextLineIndexOf(const vtextChunk *chunk, int32_t offset);
// The first and last line index of the paragraph holding the line index.
void _vtextParagraphIndices(vtext *text, const vtextChunk *chunk, int32_t index, int32_t *first, int32_t *last);
// Whether a style run with "Hidden" "On" covers the character at the position.
int _vtextIsHidden(vtext *text, int32_t position);
// Makes one chunk of the chunks holding the characters [start, end), so
// that hidden text there lies in one chunk (a range ending at a chunk's
// start leaves that chunk alone).
void _vtextJoinChunksUnder(vtext *text, int32_t start, int32_t end);
// Whether the style run's style has "Hidden" "On".
int _vtextRunIsHidden(const vtextRun *run);
// Whether an empty style run with "Hidden" "On" waits at the position: text
// inserted there becomes hidden.
int _vtextHiddenPendingAt(vtext *text, int32_t position);

// The word a list holds for a value of the type: integers and fixed values
// as 32 bits sign-extended, booleans as "On", "Off" or null. Every value
// goes into a list through it, so equal values are equal words.
vword _vtextAttributeWord(int type, vword value);
// The place of the attribute in the list, -1 when absent.
int32_t _vtextAttributesFind(const vtextAttributeList *list, const vname *name);
// Merges the ruler's attributes and tab stops into another (its values win).
void _vtextRulerMerge(const vtextRuler *from, vtextRuler *to);
// The line layout: slot 53's default, and the largest x it stores (x
// 0x3FFFFFFF marks the buffer's end).
vtextLayoutEntry *_vtextLayoutLineDefault(vtext *text, void *unused, const char *characters, int32_t *count,
                                          int32_t position, int continuation);
// What the line tables take of a line's layout through slot 53: its
// character count, its first entry's x and the module's line metrics
// (vtextGetLastLineMetrics). With the default layout the other entries may
// be left unwritten, and the buffer is not kept as the line's layout.
vtextLayoutEntry *_vtextMeasureLine(vtext *text, const char *characters, int32_t *count, int32_t position,
                                    int continuation);
inline constexpr vfixed vtextLAYOUT_MAX_X = 0x3FFFFFFE;
inline constexpr vfixed vtextLAYOUT_END_X = 0x3FFFFFFF;

// Appends a null entry to a table of pointers (its room is its count
// rounded up to a power of two); Module/Limit when it holds `limit` entries.
void _vtextAppendTableEntry(void ***table, uint16_t *count, int32_t limit);

// Notifications through the text's slots.
void _vtextNotifySelection(vtext *text, vtextSelection *selection, int phase);

// Sets a selection's range through slot 25 as an edit places it: exactly,
// whatever its mode.
void _vtextPlaceSelection(vtext *text, vtextSelection *selection, int32_t start, int32_t end);

// The image of invisible characters at the index (0-3) the current module
// loaded at its start, or null (outside, or no module).
vimage *_vtextInvisibleImage(int index);

// Slots 15 and 16: a text loaded from and stored to its dictionary.
void _vtextLoadInit(vobject *memory, vresource dictionary);
void _vtextStore(vobject *object, vresource dictionary);
// Releases everything the text holds (its memory stays): what a failed
// load made goes with it.
void _vtextReleaseContents(vtext *text);

// ---- line processing ------------------------------------------------------------------------
//
// The per-line callbacks of rectangular operations; each keeps its set-up
// until the run it is made for (runs do not nest).
// Slot 32 (apply) or 34 (remove) of the style on each line's part; a part
// without the style to remove is passed over, and the parts that had it
// are counted.
void _vtextSetLinePartStyle(vtextStyle *style);
int32_t _vtextLinePartsStyled(void);
int _vtextApplyStyleToLinePart(const char *source, int32_t length, char *output, int32_t *count,
                               vtextProcessState *state);
int _vtextRemoveStyleFromLinePart(const char *source, int32_t length, char *output, int32_t *count,
                                  vtextProcessState *state);
// Writes nothing, so each part is removed.
int _vtextDeleteLinePart(const char *source, int32_t length, char *output, int32_t *count, vtextProcessState *state);
// Inserts the next line of the characters into each line at the
// rectangle's left edge, padded with blanks up to it; in count mode the
// number of lines of the characters.
void _vtextSetInsertLinePart(const char *characters, int32_t count);
// Where the last part inserted since the set-up ends in the text, -1 when
// none was.
int32_t _vtextInsertedEnd(void);
int _vtextInsertLinePart(const char *source, int32_t length, char *output, int32_t *count, vtextProcessState *state);
// Copies each part into the buffer with a line end after every line but
// the last; asked with no source and a non-zero length, the number copied.
void _vtextSetCopyLinePart(char *buffer, int32_t size);
int _vtextCopyLinePart(const char *source, int32_t length, char *output, int32_t *count, vtextProcessState *state);
// Tab conversions over the layout of the line being processed: the part's
// characters start at `column` of the laid-out line. Expansion writes the
// part with tabs replaced by blanks and answers how many characters it
// wrote, or -1 when they do not fit in `room`. Compression works
// in place from `column` on and answers how many characters it saved.
int32_t _vtextDetabLine(const char *source, int32_t length, char *output, int32_t room, int32_t column,
                        int tabOptions);
int32_t _vtextEntabLine(char *output, int32_t length, int32_t column, int tabOptions);

// Raises Module/Unimplemented (the slots later issues fill).
[[noreturn]] void _vtextUnimplemented(vtext *text, ...);

// ---- tags -------------------------------------------------------------------------------------

// A pass-through entry for a tag spanning a chunk it neither starts nor
// ends in (or starts in but ends beyond): a copy of the end word with the
// continuation bit, its offset the tag's end position less the chunk's
// start (beyond the chunk's length, so it sorts after every local
// reference).
typedef struct vtextContinuation {
  uint32_t word;
  vtextChunk *endChunk;
  vtextTag *tag;
} vtextContinuation;

// The run lists of a chunk start with this many entries and grow by
// vtextTAG_LIST_STEP.
inline constexpr int32_t vtextTAG_LIST_FIRST = 9;
inline constexpr int32_t vtextTAG_LIST_STEP = 8;

// A run of the text's pool for the kind, cleared and counted; freeing
// returns it and counts it off.
vtextRun *_vtextNewRun(vtext *text, const vname *kind);
void _vtextFreeRun(vtext *text, vtextRun *run);
// The text's style-and-ruler record, made on first use.
vtextStyleRuler *_vtextStyleRulerOf(vtext *text);
// Destroys the run pools (the runs' chunk lists go with the chunks).
void _vtextFreeRunPools(vtextStyleRuler *record);
// Returns the continuation records of a chunk's list to their pool.
void _vtextFreeChunkTags(vtextChunk *chunk);

void vtextAnchorTag(vtext *text, vtextTag *tag);
// Anchors again the tags with a start or end reference at the chunk's end
// (after a chunk was appended behind it, their place is the new chunk).
void _vtextReanchorTagsAtEnd(vtext *text, vtextChunk *chunk);
void _vtextRemoveTagInternal(vtext *text, vtextTag *tag);

// How runs follow an edit: collected before the storage changes (and
// unanchored), the chunk's remaining references moved with the characters,
// then each collected run given its new range and anchored again (or
// removed when a deletion emptied it). `rechunk` edits rebuild the chunks
// from `first` to `last`: every run with a reference in them is collected.
typedef struct vtextEditRuns {
  vtextRun **runs;
  int32_t count;
  int32_t capacity;
  int32_t *starts;  // the old positions
  int32_t *ends;
  vtextRun *inlineRuns[10];
} vtextEditRuns;
void vtextDetachTags(vtext *text, vtextEditRuns *runs, vtextChunk *first, vtextChunk *last, int32_t start,
                     int32_t end);
void vtextShiftTagRefs(vtext *text, int32_t position, int32_t delta, vtextChunk *chunk);
void vtextReanchorTags(vtext *text, vtextEditRuns *runs, int32_t position, int32_t delta);
void _vtextFreeEditRuns(vtextEditRuns *runs);

// A style's (ruler's) flag once it has been the default of some text: its
// changes are then looked up in the record of the texts defaults serve
// (the flag stays: the record is the truth, the flag spares free styles
// the look-up).
inline constexpr uint32_t vtextStyleSERVES_DEFAULT = 0x20;
// Every assignment of a text's default style (ruler) goes through these:
// they keep the record of the texts each default serves, so that a change
// of a default that is in no table still reaches its texts.
void _vtextSetDefaultStyleField(vtext *text, vtextStyle *style);
void _vtextSetDefaultRulerField(vtext *text, vtextRuler *ruler);
// Makes a loaded or duplicated style (ruler) the text's default through
// `set`; one the text alone would hold (owned, in no table) is destroyed
// when that fails.
template <class T>
void _vtextTakeDefault(vtext *text, T *object, void (*set)(vtext *, T *)) {
  vexWITH_HANDLING {
    set(text, object);
  } vexON_EXCEPTION {
    if (object && (object->flags & vtextStyleOWNED) && !object->text)
      vexDiscarding([&] { vinstanceDestroy(&object->object.instance); });
    vexRERAISE();
  } vexEND_HANDLING;
}
// Announces a change of a style or ruler to the text whose table holds it
// and to every text whose default it is.
void _vtextAnnounceChange(vobject *object);

// A style's slot 20: sets the attribute (joining the chunks under each of
// its runs first when "Hidden" becomes "On"), then announces the change.
void _vtextStyleSetAttributeDefault(vobject *object, const vname *name, const void *pointer, vword integer);
vfont *_vtextStyleDetermineFontDefault(vtextStyle *style);

// A new run of the kind over [start, end) pointing at the data, added to
// the text (freed again when adding fails).
vtextRun *_vtextAddRun(vtext *text, const vname *kind, void *data, int32_t start, int32_t end);
// Removes the data (null: every style but graphic styles, or every ruler)
// from [start, end) (checked): runs split around the range, cut at either
// end, collapsed when kept empty, else removed. Answers how many runs it
// handled.
int32_t _vtextRemoveRuns(vtext *text, const vname *kind, void *data, int32_t start, int32_t end);

// Slots 21 and 20 of the text class, and the graphic class.
void _vtextInsertGraphicDefault(vtext *text, vtextSelection *selection, vtextGraphic *graphic);
void _vtextInsertCallbackGraphicDefault(vtext *text, vtextSelection *selection, vtextGraphicFunc callback, void *data);
void _vtextBuildGraphicClass(vtextModule *module);

// The stored forms of styles and rulers (their classes' slots 15 and 16).
void _vtextStyleLoadInit(vobject *memory, vresource resource);
void _vtextStyleStore(vobject *object, vresource resource);
void _vtextRulerLoadInit(vobject *memory, vresource resource);
void _vtextRulerStore(vobject *object, vresource resource);

// The justification names by code: 0 "Left", 1 "Right", 2 "Center", 3 "Full".
const vname *_vtextJustificationName(int index);

// The ruler class's init, destroy, copy and slot 20 (tab stops beside the
// attribute list).
void _vtextRulerInit(vinstance *instance);
void _vtextRulerDestroy(vinstance *instance);
void _vtextRulerCopy(vobject *source, vobject *destination);
void _vtextRulerSetAttributeDefault(vobject *object, const vname *name, const void *pointer, vword integer);
// What styles and rulers share of init, destroy and copy.
void _vtextStyleInitShared(vinstance *instance);
void _vtextStyleDestroyShared(vinstance *instance);
void _vtextStyleCopyShared(vobject *source, vobject *destination);

// The text's style and ruler tables: appending (room growing by 4; an
// entry already in a table raises Arg) and removing (the last entry moves
// into the freed place; one not in the table raises Arg).
template <class T>
void _vtextTableAdd(vtext *text, T *entry, uint16_t *count, int32_t *capacity, T ***array) {
  if (!entry || entry->text) _vexGenerate(&vexArgClass, vexEND);
  if (*count == 0xFFFF) _vexGenerate(&vexModuleLimitClass, vexEND);
  if (*count == *capacity) {
    int32_t grown = *capacity + 4;
    *array = static_cast<T **>(vmemRealloc(*array, static_cast<size_t>(grown) * sizeof(T *)));
    *capacity = grown;
  }
  entry->index = *count;
  entry->text = text;
  (*array)[(*count)++] = entry;
}
template <class T>
void _vtextTableCheck(vtext *text, const T *entry, uint16_t count, T *const *array) {
  if (!entry || entry->text != text || entry->index < 0 || entry->index >= count || array[entry->index] != entry)
    _vexGenerate(&vexArgClass, vexEND);
}
template <class T>
void _vtextTableRemove(T *entry, uint16_t *count, T **array) {
  T *last = array[--*count];
  array[entry->index] = last;
  last->index = entry->index;
  array[*count] = nullptr;
  entry->index = -1;
  entry->text = nullptr;
}
