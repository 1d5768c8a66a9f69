// The text model: an 8-bit character sequence kept in a chain of storage
// chunks, broken into lines by per-chunk line tables, with selections and
// observers that hear of every change.
//
// Positions are 0-based character offsets over the whole text; line numbers
// count from 1. Insertion and deletion notifications carry the position and
// a count, negative for deletions. Every operation that goes through a slot
// number looks the operation up in the text's own class, so subclasses see
// their overrides used by the text's own algorithms.
//
// Edits require 0 <= start <= end <= length of the selection they work on
// (Arg/Range otherwise, nothing changed); a text holds at most
// vtextMAX_LENGTH characters (Module/Limit past it, nothing changed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/objects/vobject.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vfixed.h"

typedef struct vtext vtext;
typedef struct vtextChunk vtextChunk;
typedef struct vtextChunkIndex vtextChunkIndex;
typedef struct vtextStyle vtextStyle;
typedef struct vtextRuler vtextRuler;
typedef struct vtextGraphic vtextGraphic;
typedef struct vtextObserver vtextObserver;
typedef struct vtextTag vtextTag;
typedef struct vtextStyleRuler vtextStyleRuler;
typedef struct vundoActionList vundoActionList;
typedef struct vfont vfont;

// ---- selections -----------------------------------------------------------------------

enum : uint8_t {
  vtextSELECTION_NORMAL = 0,
  vtextSELECTION_RECTANGULAR = 1,
  vtextSELECTION_UNSUPPORTED = 2,
  vtextSELECTION_EXTENDING = 3,
};

typedef struct vtextSelection {
  int32_t start;
  int32_t end;  // never below start
  int32_t length;
  vtext *text;
  int16_t index;  // in the text's selection table; -1 unregistered
  uint8_t mode;
  int16_t startOffset;  // cached pixel offsets, -1 when not computed
  int16_t endOffset;
} vtextSelection;

// ---- the text ---------------------------------------------------------------------------

enum : uint8_t {
  vtextMODE_AUTO_INDENT = 0x04,
  vtextMODE_OVERSTRIKE = 0x08,
  vtextMODE_SUSPENDED = 0x10,
  vtextMODE_SHOW_HIDDEN = 0x20,
};

struct vtext {
  vobject object;  // class and tag
  uint8_t mode;    // vtextMODE_...
  uint8_t view;    // 0 plain, 1 invisible characters, 2 key codes
  int32_t length;
  int32_t lineCount;  // 1 for an empty text
  vtextChunk *firstChunk;
  vtextRuler *defaultRuler;  // or null: the module default
  vtextStyle *defaultStyle;  // or null: the module default
  uint32_t nextTagSerial;
  uint16_t selectionCount;
  vtextSelection **selections;  // null entries are free
  uint16_t observerCount;
  vtextObserver **observers;  // null entries are free; entry 0 unused
  vtextStyleRuler *styleRuler;  // null until the first style, ruler or run
  vundoActionList *undo;        // pending undo actions, or null; destroyed with the text
  void *owningView;             // set by the view that owns the text
  // The chunks in chain order with their start positions and first line
  // numbers: an edit that re-plans chunks splices its new chunks in; any
  // other change of the chain's shape drops it (null then) and the first
  // look-up after rebuilds it.
  vtextChunkIndex *chunkIndex;
  // Free (null) entries of the two tables, so a full table is not searched.
  int32_t freeSelections;
  int32_t freeObservers;
};

// The line record a query fills.
typedef struct vtextLineInfo {
  int32_t start;
  const char *characters;
  int32_t length;  // including a trailing line end
  int16_t height;
  int16_t descent;
  vfixed startX;
  vfixed endX;
  int32_t startsParagraph;
} vtextLineInfo;

// One entry of the layout buffer.
typedef struct vtextLayoutEntry {
  vfixed x;
  vtextStyle *style;
} vtextLayoutEntry;

// ---- slots ------------------------------------------------------------------------------

typedef void (*vtextReplaceSelectionFunc)(vtext *text, vtextSelection *selection, const char *characters,
                                          int32_t count);
typedef void (*vtextDeleteSelectionFunc)(vtext *text, vtextSelection *selection);
typedef void (*vtextTypeCharFunc)(vtext *text, vtextSelection *selection, int character);
typedef void (*vtextUnimplementedFunc)(vtext *text, ...);
typedef void (*vtextInsertGraphicFunc)(vtext *text, vtextSelection *selection, vtextGraphic *graphic);
typedef int32_t (*vtextGraphicFunc)(vtext *text, void *data, int32_t reserved, int32_t request);
typedef void (*vtextInsertCallbackGraphicFunc)(vtext *text, vtextSelection *selection, vtextGraphicFunc callback,
                                               void *data);
typedef void (*vtextTagFunc)(vtext *text, vtextTag *tag);
typedef void (*vtextStyleRangeFunc)(vtext *text, vtextStyle *style, int32_t start, int32_t end);
typedef void (*vtextSelectionFunc)(vtext *text, vtextSelection *selection);
typedef void (*vtextRulerLinesFunc)(vtext *text, vtextRuler *ruler, int32_t first, int32_t last);
typedef void (*vtextUpdateTagFunc)(vtext *text, vtextTag *tag, int32_t position, int32_t delta);
typedef void (*vtextSetSelectionRangeFunc)(vtext *text, vtextSelection *selection, int32_t start, int32_t end);
typedef void (*vtextSelectLinesFunc)(vtext *text, vtextSelection *selection, int32_t first, int32_t last, int how);
typedef void (*vtextGetParagraphBoundsFunc)(vtext *text, int32_t line, int32_t *first, int32_t *last);
typedef void (*vtextRecalcFunc)(vtext *text);
typedef void (*vtextUpdateRulerFunc)(vtext *text, vtextRuler *ruler);
typedef void (*vtextUpdateStyleFunc)(vtext *text, vtextStyle *style);
typedef void (*vtextNotifyCountFunc)(vtext *text, int32_t position, int32_t count);
typedef void (*vtextNotifyRulerFunc)(vtext *text, vtextRuler *ruler, int32_t first, int32_t last);
typedef void (*vtextNotifyStyleFunc)(vtext *text, vtextStyle *style, int32_t start, int32_t end);
typedef void (*vtextNotifySelectionFunc)(vtext *text, vtextSelection *selection, int phase);
typedef void (*vtextNotifyFunc)(vtext *text);
typedef int (*vtextIsWordCharFunc)(vtext *text, const char *character);
typedef int (*vtextIsBreakCharFunc)(vtext *text, const char *character, int32_t count);
typedef int (*vtextKeepTabHookFunc)(vtext *text, ...);
// Line processing (slot 24): the record every line callback gets.
typedef struct vtextProcessState {
  vtext *text;
  int32_t line;         // the current line, from 1
  int32_t position;     // the current line's start
  int16_t column;       // where the part handed to the callback starts in the line
  int32_t lineCount;    // lines to process, adjusted by each batch replacement
  int32_t lineDelta;    // the change in the text's line count the last batch made
  int32_t lengthDelta;  // output characters less input characters so far
} vtextProcessState;
// (source, its length, output cursor, in: room left / out: characters
// written, state) -> 0 go on, 1 put the output so far into the text and
// offer the line again, 2 or -1 stop. With vtextPROCESS_COUNT_LINES it is
// first called with no source, length 0 and no cursor, and sets the count
// to the number of lines it will produce.
typedef int (*vtextProcessFunc)(const char *source, int32_t length, char *output, int32_t *count,
                                vtextProcessState *state);
typedef void (*vtextProcessLinesFunc)(vtext *text, vtextSelection *selection, vtextProcessFunc callback, int options,
                                      int tabOptions);
typedef vtextLayoutEntry *(*vtextLayoutLineFunc)(vtext *text, void *unused, const char *characters, int32_t *count,
                                                 int32_t position, int continuation);

inline constexpr vclassSlotId<19, vtextReplaceSelectionFunc> vtextSLOT_REPLACE_SELECTION{};
inline constexpr vclassSlotId<20, vtextInsertCallbackGraphicFunc> vtextSLOT_INSERT_CALLBACK_GRAPHIC{};
inline constexpr vclassSlotId<21, vtextInsertGraphicFunc> vtextSLOT_INSERT_GRAPHIC{};
inline constexpr vclassSlotId<22, vtextDeleteSelectionFunc> vtextSLOT_DELETE_SELECTION{};
inline constexpr vclassSlotId<23, vtextTypeCharFunc> vtextSLOT_TYPE_CHAR{};
inline constexpr vclassSlotId<24, vtextProcessLinesFunc> vtextSLOT_PROCESS_LINES{};
inline constexpr vclassSlotId<25, vtextSetSelectionRangeFunc> vtextSLOT_SET_SELECTION_RANGE{};
inline constexpr vclassSlotId<26, vtextSelectLinesFunc> vtextSLOT_SELECT_LINES{};
inline constexpr vclassSlotId<27, vtextGetParagraphBoundsFunc> vtextSLOT_GET_PARAGRAPH_BOUNDS{};
inline constexpr vclassSlotId<28, vtextRecalcFunc> vtextSLOT_RECALC{};
inline constexpr vclassSlotId<29, vtextTagFunc> vtextSLOT_ADD_TAG{};
inline constexpr vclassSlotId<30, vtextTagFunc> vtextSLOT_REMOVE_TAG{};
inline constexpr vclassSlotId<31, vtextUpdateTagFunc> vtextSLOT_UPDATE_TAG_FOR_EDIT{};
inline constexpr vclassSlotId<32, vtextStyleRangeFunc> vtextSLOT_APPLY_STYLE{};
inline constexpr vclassSlotId<33, vtextRulerLinesFunc> vtextSLOT_APPLY_RULER{};
inline constexpr vclassSlotId<34, vtextStyleRangeFunc> vtextSLOT_REMOVE_STYLE{};
inline constexpr vclassSlotId<35, vtextRulerLinesFunc> vtextSLOT_REMOVE_RULER{};
inline constexpr vclassSlotId<36, vtextUpdateRulerFunc> vtextSLOT_UPDATE_RULER{};
inline constexpr vclassSlotId<37, vtextUpdateStyleFunc> vtextSLOT_UPDATE_STYLE{};
inline constexpr vclassSlotId<38, vtextSelectionFunc> vtextSLOT_HIDE_RANGE{};
inline constexpr vclassSlotId<39, vtextSelectionFunc> vtextSLOT_UNHIDE_RANGE{};
inline constexpr vclassSlotId<40, vtextNotifyCountFunc> vtextSLOT_NOTIFY_INSERTED{};
inline constexpr vclassSlotId<41, vtextNotifyCountFunc> vtextSLOT_NOTIFY_DELETED{};
inline constexpr vclassSlotId<42, vtextNotifyCountFunc> vtextSLOT_NOTIFY_WILL_INSERT{};
inline constexpr vclassSlotId<43, vtextNotifyCountFunc> vtextSLOT_NOTIFY_WILL_DELETE{};
inline constexpr vclassSlotId<44, vtextNotifyRulerFunc> vtextSLOT_NOTIFY_RULER_CHANGED{};
inline constexpr vclassSlotId<45, vtextNotifyStyleFunc> vtextSLOT_NOTIFY_STYLE_CHANGED{};
inline constexpr vclassSlotId<46, vtextNotifySelectionFunc> vtextSLOT_NOTIFY_SELECTION_MODE_CHANGED{};
inline constexpr vclassSlotId<47, vtextNotifyFunc> vtextSLOT_NOTIFY_RECALCULATED{};
inline constexpr vclassSlotId<48, vtextNotifySelectionFunc> vtextSLOT_NOTIFY_SELECTION_CHANGED{};
inline constexpr vclassSlotId<49, vtextNotifyFunc> vtextSLOT_NOTIFY_DESTROYED{};
inline constexpr vclassSlotId<50, vtextIsWordCharFunc> vtextSLOT_IS_WORD_CHAR{};
inline constexpr vclassSlotId<51, vtextIsBreakCharFunc> vtextSLOT_IS_BREAK_CHAR{};
inline constexpr vclassSlotId<52, vtextKeepTabHookFunc> vtextSLOT_KEEP_TAB_HOOK{};
inline constexpr vclassSlotId<53, vtextLayoutLineFunc> vtextSLOT_LAYOUT_LINE{};

inline constexpr int vtextRECORD_SIZE = vclassRecordSizeFor(53);

// The most characters a text holds: tag offsets have 28 bits.
inline constexpr int32_t vtextMAX_LENGTH = (1 << 28) - 1;
// The most entries of a selection or observer table.
inline constexpr int32_t vtextMAX_TABLE_ENTRIES = 0xFFFF;
// A selection records its table index in a signed 16-bit field: its table
// holds at most 32768 entries.
inline constexpr int32_t vtextMAX_SELECTIONS = 0x8000;

// ---- exceptions -------------------------------------------------------------------------

extern const vexClass vtextClass;                         // "Text"
extern const vexClass vtextAttributeNotRegisteredClass;   // Text/Attribute Not Registered
extern const vexClass vtextObserverAlreadyRemovedClass;   // Text/Observer Already Removed
extern const vexClass vtextNoAppliedStyleClass;           // Text/No Applied Style
extern const vexClass vtextNoAppliedRulerClass;           // Text/No Applied Ruler

// ---- the module and the class --------------------------------------------------------------

// The text module set-up; safe to call repeatedly.
void vtextInitModule(void);
vclass *vtextGetClass(void);
// The 48 text names, in index order ("Mode" = 0 ... "Full" = 47).
const vname *vtextGetName(int index);
enum : int {
  vtextNAME_FIRST_LINE_INDENT = 10,
  vtextNAME_LEFT_INDENT = 11,
  vtextNAME_RIGHT_INDENT = 12,
  vtextNAME_JUSTIFICATION = 13,
  vtextNAME_ASCENT = 14,
  vtextNAME_DESCENT = 15,
  vtextNAME_WRAP = 16,
  vtextNAME_TABS = 17,
  vtextNAME_TAB_STOP = 18,
  vtextNAME_TAB_TYPE = 19,
  vtextNAME_HIDDEN = 20,
  vtextNAME_RULER = 24,
  vtextNAME_SIZE = 29,
  vtextNAME_BEFORE = 30,
  vtextNAME_AFTER = 31,
  vtextNAME_FONT = 32,
  vtextNAME_COLOR = 33,
  vtextNAME_BOLD = 34,
  vtextNAME_ITALIC = 35,
  vtextNAME_UNDERLINE = 36,
  vtextNAME_STRIKETHRU = 38,
  vtextNAME_SPACING_BEFORE = 39,
  vtextNAME_SPACING_AFTER = 40,
  vtextNAME_TAB_WIDTH = 41,
  vtextNAME_GRAPHIC = 42,
  vtextNAME_ATTRIBUTES = 43,
  vtextNAME_COUNT = 48,
};

// A new empty text of the class (vtextGetClass() or a subclass).
inline vtext *vtextCreate(vclass *cls) { return reinterpret_cast<vtext *>(vinstanceCreate(cls)); }
inline void vtextDestroy(vtext *text) { vinstanceDestroy(&text->object.instance); }

// Slot calls.
inline vclass *vtextClassOf(const vtext *text) { return text->object.instance.isa; }
inline void vtextReplaceSelection(vtext *text, vtextSelection *selection, const char *characters, int32_t count) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_REPLACE_SELECTION)(text, selection, characters, count);
}
inline void vtextDeleteSelection(vtext *text, vtextSelection *selection) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_DELETE_SELECTION)(text, selection);
}
inline void vtextTypeChar(vtext *text, vtextSelection *selection, int character) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_TYPE_CHAR)(text, selection, character);
}
inline void vtextSetSelectionRange(vtext *text, vtextSelection *selection, int32_t start, int32_t end) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_SET_SELECTION_RANGE)(text, selection, start, end);
}
inline void vtextSelectLines(vtext *text, vtextSelection *selection, int32_t first, int32_t last, int how) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_SELECT_LINES)(text, selection, first, last, how);
}
inline void vtextGetParagraphBounds(vtext *text, int32_t line, int32_t *first, int32_t *last) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_GET_PARAGRAPH_BOUNDS)(text, line, first, last);
}
inline void vtextRecalc(vtext *text) { vclassGetSlot(vtextClassOf(text), vtextSLOT_RECALC)(text); }

inline void vtextProcessLines(vtext *text, vtextSelection *selection, vtextProcessFunc callback, int options,
                              int tabOptions) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_PROCESS_LINES)(text, selection, callback, options, tabOptions);
}

// Stores the view, recalculates and announces a style change over nothing.
void vtextSetView(vtext *text, int view);
// Clears the suspended flag and recalculates.
void vtextResumeRecalc(vtext *text);

// ---- storage and reading ----------------------------------------------------------------------

// Appends a block at the end and takes the buffer (from vmemAlloc);
// capacity below count raises Arg (the buffer is then freed). Line tables
// and observers are not touched: the caller recalculates afterwards.
void vtextAppendBlock(vtext *text, char *buffer, int32_t count, int32_t capacity);
// The stored character at the position, or a constant empty string outside
// 0..length-1.
const char *vtextGetCharPointer(vtext *text, int32_t position);
// Copies [start, end) clamped to the text, at most size characters.
int32_t vtextCopyRange(vtext *text, int32_t start, int32_t end, char *buffer, int32_t size);
// The whole text (no selection) or the selection's characters.
int32_t vtextCopySelectionText(vtext *text, vtextSelection *selection, char *buffer, int32_t size);
// 1 when the position had to be clamped to 0..length.
int vtextClampPosition(vtext *text, int32_t *position);
// Makes one chunk of the chunks from that of start to that of end.
void vtextJoinChunks(vtext *text, int32_t start, int32_t end);
// The line-end length at a character: 0, 1, or 2 for CR LF or LF CR when
// `available` allows a second character.
int vtextLineEndLength(const char *character, int32_t available);
// The line-end character of the text (10 until its style-and-ruler record
// says otherwise).
int vtextGetLineEndChar(const vtext *text);

// ---- lines ------------------------------------------------------------------------------------

// The number of the last line the running edit relaid, or -1.
extern int32_t vtextChangedLine;

int32_t vtextGetLineStart(vtext *text, int32_t line);
vfixed vtextGetLineInfo(vtext *text, int32_t line, vtextLineInfo *info);
int32_t vtextGetLinesHeight(vtext *text, int32_t first, int32_t last);
int32_t vtextCountLinesInHeight(vtext *text, int32_t line, int32_t height);
int32_t vtextGetLineOfPosition(vtext *text, int32_t position);
int32_t vtextGetColumn(vtext *text, int32_t position);
int32_t vtextCountSelectionLines(vtext *text, const vtextSelection *selection);
int32_t vtextGetPositionAtOffset(vtext *text, int32_t line, int32_t x, int16_t *index);
int32_t vtextGetOffsetOfPosition(vtext *text, int32_t position);
int32_t vtextGetSelectionStartOffset(vtext *text, vtextSelection *selection);
int32_t vtextGetSelectionEndOffset(vtext *text, vtextSelection *selection);
void vtextRelayoutRange(vtext *text, int32_t start, int32_t end);
void vtextRelayoutSelection(vtext *text, vtextSelection *selection);
// The line metrics the last layout left: ascent, descent, end x.
void vtextGetLastLineMetrics(int16_t *ascent, int16_t *descent, vfixed *endX);

// The images of invisible characters: the line end (10), the blank (32),
// the tab (9); the other non-printing codes (0x00-0x1F, 0x7F-0x81,
// 0x8D-0x90, 0x9D-0x9E) and codes above 255 the other-character image;
// null for every other code (and for negative ones).
typedef struct vimage vimage;
vimage *vtextGetInvisibleImage(int character);
// As vtextGetInvisibleImage; a character without an image there whose
// advance in the font is 0 gets the other-character image.
vimage *vtextGetInvisibleImageAt(int character, vfont *font);
// The image at the index: 0 line end, 1 tab, 2 other, 3 blank (null outside).
vimage *vtextGetInvisibleImageByIndex(int index);

// ---- line processing and search --------------------------------------------------------------
//
// vtextProcessLines walks the lines of a selection (the whole text without
// one), hands each line's selected part to the callback, collects what it
// writes and replaces the processed lines with it in batches. A
// rectangular selection covers the same pixel columns on every line.

enum : int {
  vtextPROCESS_OBSERVE = 0x1,       // no output: the callback only looks (or edits the text itself)
  vtextPROCESS_PLAIN = 0x4,         // a rectangular selection is taken as a plain one
  vtextPROCESS_COUNT_LINES = 0x8,   // the callback gives the number of lines (with a selection)
  vtextPROCESS_COPY_PART = 0x10,    // the part is in the output first; the callback edits it there
  vtextPROCESS_DETAB = 0x20,        // tabs of the part become blanks before the callback sees it
  vtextPROCESS_ENTAB = 0x40,        // blanks of the output become tabs after the callback
  vtextPROCESS_WHOLE_LINES = 0x80,  // the first and last lines are not cut at the selection
  vtextPROCESS_LINE_END = 0x200,    // a line end after the whole output
};
enum : int {
  vtextTABS_LEADING = 0x1,   // only white space at the start of a line is converted
  vtextTABS_NO_QUOTES = 0x2, // quotes do not stop the conversion
  vtextTABS_NO_HOOK = 0x8,   // the keep-tab hook (slot 52) is not asked
};
void _vtextProcessLinesDefault(vtext *text, vtextSelection *selection, vtextProcessFunc callback, int options,
                               int tabOptions);

enum : int {
  vtextSEARCH_FORWARD = 1,
  vtextSEARCH_BACKWARD = 2,
  vtextSEARCH_REGEXP_FORWARD = 3,
  vtextSEARCH_REGEXP_BACKWARD = 4,
};
// Accepts a character (non-zero); `previous` is 0 at the first call, then
// the character tested before (backward: the one after it).
typedef int (*vtextSearchPredicate)(vtext *text, int previous, int character);
// The position of the first match of the pattern (zero-terminated) from
// the position, or -1: odd types forward (from the position to the end),
// even ones backward (before the position); 1 and 2 a literal, 3 and 4 a
// regular expression (one that does not compile gives -1). With a
// predicate the pattern is ignored and the first accepted character found.
// A match lies inside one storage chunk. Forward from past the end or from
// a negative position gives -1; backward from past the end searches from
// the end. With a match buffer of size n > 0, at most n - 1 characters of
// the match and a terminator are written into it.
int32_t vtextSearch(vtext *text, int32_t position, const char *pattern, char *match, int32_t size, int type,
                    vtextSearchPredicate predicate, int caseSensitive);

// ---- selections ---------------------------------------------------------------------------------

vtextSelection *vtextCreateSelection(vtext *text);
void vtextDestroySelection(vtext *text, vtextSelection *selection);
void vtextInitSelection(vtext *text, vtextSelection *selection);
void vtextCopySelection(vtext *text, const vtextSelection *source, vtextSelection *destination);
void vtextInitSelectionCopy(vtext *text, const vtextSelection *source, vtextSelection *destination);
vtextSelection *vtextCloneSelection(vtext *text, const vtextSelection *source);
void vtextSetSelectionMode(vtext *text, vtextSelection *selection, int mode);
void vtextSetSelectionModeQuietly(vtext *text, vtextSelection *selection, int mode);
// Moves the text's other selections for an edit: position -1 announces
// only; delta > 0 an insertion at position; delta < 0 a deletion of the
// -delta characters before position.
void vtextAdjustSelections(vtext *text, vtextSelection *edited, int32_t position, int32_t delta);

// ---- observers -----------------------------------------------------------------------------------

enum : uint32_t { vtextObserverOWNED = 0x1, vtextObserverMUTED = 0x2 };

struct vtextObserver {
  vobject object;
  vobject *data;     // the client the observer serves
  uint32_t flags;    // vtextObserverOWNED, vtextObserverMUTED
  int32_t forward;   // not 0: notifications go to the data object
  vtext *text;       // null while not added
};

inline constexpr int vtextObserverRECORD_SIZE = vclassRecordSizeFor(28);

// Observer slots; the receiver is the observer, or its data object when
// its forward flag is set.
typedef void (*vtextObserverCountFunc)(vobject *receiver, int32_t position, int32_t count);
typedef void (*vtextObserverRulerFunc)(vobject *receiver, vtextRuler *ruler, int32_t first, int32_t last);
typedef void (*vtextObserverStyleFunc)(vobject *receiver, vtextStyle *style, int32_t start, int32_t end);
typedef void (*vtextObserverSelectionFunc)(vobject *receiver, vtextSelection *selection, int phase);
typedef void (*vtextObserverFunc)(vobject *receiver);

inline constexpr vclassSlotId<19, vtextObserverCountFunc> vtextObserverSLOT_INSERTED{};
inline constexpr vclassSlotId<20, vtextObserverCountFunc> vtextObserverSLOT_DELETED{};
inline constexpr vclassSlotId<21, vtextObserverCountFunc> vtextObserverSLOT_WILL_INSERT{};
inline constexpr vclassSlotId<22, vtextObserverCountFunc> vtextObserverSLOT_WILL_DELETE{};
inline constexpr vclassSlotId<23, vtextObserverRulerFunc> vtextObserverSLOT_RULER_CHANGED{};
inline constexpr vclassSlotId<24, vtextObserverStyleFunc> vtextObserverSLOT_STYLE_CHANGED{};
inline constexpr vclassSlotId<25, vtextObserverSelectionFunc> vtextObserverSLOT_SELECTION_MODE_CHANGED{};
inline constexpr vclassSlotId<26, vtextObserverFunc> vtextObserverSLOT_RECALCULATED{};
inline constexpr vclassSlotId<27, vtextObserverSelectionFunc> vtextObserverSLOT_SELECTION_CHANGED{};
inline constexpr vclassSlotId<28, vtextObserverFunc> vtextObserverSLOT_TEXT_DESTROYED{};

vclass *vtextObserverGetClass(void);
void vtextAddObserver(vtext *text, vtextObserver *observer);
// Observer Already Removed when the observer is not in the table.
void vtextRemoveObserver(vtext *text, vtextObserver *observer);
// While above 0 no notification reaches any observer (nested use allowed).
void vtextSuspendNotifications(void);
void vtextResumeNotifications(void);

// ---- attributes, styles, rulers, graphics ------------------------------------------------------------

enum : int {
  vtextATTR_FONT = 1,
  vtextATTR_COLOR = 2,
  vtextATTR_INTEGER = 3,
  vtextATTR_BOOLEAN = 4,
  vtextATTR_FIXED = 5,
  vtextATTR_NAME = 6,
  vtextATTR_OBJECT = 7,
  vtextATTR_DATA = 8,
};

typedef struct vtextAttributeEntry {
  const vname *name;
  int type;
} vtextAttributeEntry;

typedef struct vtextAttributeRegistry {
  int32_t count;
  int32_t capacity;
  vtextAttributeEntry *entries;
} vtextAttributeRegistry;

typedef struct vtextAttributeList {
  int32_t count;
  int32_t capacity;
  const vtextAttributeEntry **names;  // null-terminated
  vword *values;
} vtextAttributeList;

vtextAttributeRegistry *vtextAttributeRegistryCreate(void);
// Arg when the name is registered already.
void vtextAttributeRegister(vtextAttributeRegistry *registry, const vname *name, int type);
// A copy with room for two more.
vtextAttributeRegistry *vtextAttributeRegistryCopy(const vtextAttributeRegistry *registry);
void vtextAttributeRegistryDestroy(vtextAttributeRegistry *registry);
// The type code, 0 when absent.
int vtextAttributeGetType(const vtextAttributeRegistry *registry, const vname *name);

void vtextAttributesInit(vtextAttributeList *list);
void vtextAttributesFree(vtextAttributeList *list);
// The value word, 0 when absent.
vword vtextAttributesGet(const vtextAttributeList *list, const vname *name);
// As vtextAttributesGet, 0x80000000 when absent.
int32_t vtextAttributesGetIntegerValue(const vtextAttributeList *list, const vname *name);
// Stores pointer when not null, else integer; Attribute Not Registered for
// a name the registry does not hold (the list unchanged).
void vtextAttributesSet(const vtextAttributeRegistry *registry, vtextAttributeList *list, const vname *name,
                        const void *pointer, vword integer);
// Arg when absent.
void vtextAttributesRemove(vtextAttributeList *list, const vname *name);
void vtextAttributesCopy(const vtextAttributeList *source, vtextAttributeList *destination);
// The stored form: a dictionary with an entry per attribute, its tag the
// attribute's name: a font or colour resource, an integer, a boolean, a
// fixed value, a tag, or an object's dictionary; a null value as an entry
// without a type (a null value is present: it hides the values of older
// runs). Data words are not written. Loading replaces the list; an entry the registry
// does not hold raises Attribute Not Registered, a "Graphic" that is not a
// graphic raises Arg, and a failed load leaves the list and loads nothing.
// Loaded colours are shared ones (vcolorLoadIntern).
void vtextAttributesLoad(const vtextAttributeRegistry *registry, vtextAttributeList *list, vresource dictionary);
void vtextAttributesStore(const vtextAttributeList *list, vresource dictionary);
void vtextAttributesMerge(const vtextAttributeList *source, vtextAttributeList *destination);
int vtextAttributesEqual(const vtextAttributeList *a, const vtextAttributeList *b);

enum : uint32_t {
  vtextStyleOWNED = 0x1,
  vtextStyleAPPLIED = 0x2,
  vtextStyleQUIET = 0x4,
  vtextStyleOWNS_GRAPHIC = 0x8,
  vtextStyleGRAPHIC = 0x10,
};

// Styles and rulers share their layout.
struct vtextStyle {
  vobject object;
  vtextAttributeList attributes;
  uint32_t flags;
  int32_t index;  // in the text's table, -1 when in none
  vtext *text;    // or null
};
// A tab stop: a 16.16 position and a type.
typedef struct vtextTabStop {
  vfixed position;
  uint8_t type;
} vtextTabStop;

struct vtextRuler {
  vobject object;
  vtextAttributeList attributes;
  uint32_t flags;
  int32_t index;
  vtext *text;
  vfixed lastTab;  // the last stop's position, 0 with none
  uint16_t tabCount;
  uint16_t tabCapacity;
  vtextTabStop *tabs;  // ascending positions
};

typedef void (*vtextSetAttributeFunc)(vobject *object, const vname *name, const void *pointer, vword integer);
inline constexpr vclassSlotId<19, vtextAttributeRegistry *> vtextWORD_REGISTRY{};
inline constexpr vclassSlotId<20, vtextSetAttributeFunc> vtextSLOT_SET_ATTRIBUTE{};
inline constexpr int vtextStyleRECORD_SIZE = vclassRecordSizeFor(22);
inline constexpr int vtextRulerRECORD_SIZE = vclassRecordSizeFor(22);

vclass *vtextStyleGetClass(void);
vclass *vtextRulerGetClass(void);
// Stored styles and rulers: a dictionary naming a class ("Class") loads as
// that class, which must be the style (ruler) class or below it (Arg
// otherwise, nothing left behind); one naming none is read by a new style
// (ruler), in the current form ("Attributes") or the older flat one. A
// ruler's "Tabs" are sorted on load (equal positions keep their order).
// The older forms' "Name" raises Attribute Not Registered unless a
// subclass registers it.
vtextStyle *vtextStyleLoad(vresource resource);
vtextRuler *vtextRulerLoad(vresource resource);
// New copies of the same class.
vtextStyle *vtextStyleCopy(vtextStyle *style);
vtextRuler *vtextRulerCopy(vtextRuler *ruler);
vclass *vtextGraphicGetClass(void);
// Sets an attribute through the object's slot 20.
void vtextSetAttribute(vobject *object, const vname *name, const void *pointer, vword integer);
vtextStyle *vtextGetModuleDefaultStyle(void);
vtextRuler *vtextGetModuleDefaultRuler(void);
// The text's default style's font (the module default's when it has none).
vfont *vtextGetDefaultFont(vtext *text);

// ---- graphics ------------------------------------------------------------------------------
//
// A graphic is a box embedded in a text as one placeholder character whose
// style's "Graphic" points at it; the style's "Ascent" and "Descent" make
// the layout reserve its room. A plain graphic draws as a frame; a callback
// graphic asks its callback (request 0 draw at the current point, 1 width,
// 2 height, 3 descent). Stored form: "Width" and "Height" in 0..32767,
// "Descent" in the 16-bit range (Arg/Range otherwise); the callback, its
// data, the style and the text are not stored. The callback type is with
// the slot types above.

enum : int32_t {
  vtextGraphicDRAW = 0,
  vtextGraphicWIDTH = 1,
  vtextGraphicHEIGHT = 2,
  vtextGraphicDESCENT = 3,
};
enum : uint16_t { vtextGraphicOWNED = 0x1 };  // destroyed with its style
inline constexpr int32_t vtextGraphicMAX_SIZE = 32767;

struct vtextGraphic {
  vobject object;
  vtextGraphicFunc callback;  // null for a plain graphic
  void *data;                 // the callback's client data
  int32_t width;
  int32_t height;  // ascent + descent
  int16_t descent;
  uint16_t flags;     // vtextGraphicOWNED
  vtextStyle *style;  // the style carrying it, null until inserted
  vtext *text;        // the text it is in, null until inserted
};

typedef void (*vtextGraphicDrawFunc)(vtextGraphic *graphic);
inline constexpr vclassSlotId<19, vtextGraphicDrawFunc> vtextGraphicSLOT_DRAW{};
inline constexpr int vtextGraphicRECORD_SIZE = vclassRecordSizeFor(19);

// Slot 19: a plain graphic strokes the frame of its box with its origin at
// the current point; a callback graphic calls its callback with the
// carrying style's "Data", its client data, 0 and request 0.
void vtextGraphicDraw(vtextGraphic *graphic);
// -1 keeps a value; others are checked as the stored form (Arg/Range,
// nothing changed). A new descent or height is written into the carrying
// style's "Descent" and "Ascent" (height less descent).
void vtextGraphicSetSize(vtextGraphic *graphic, int32_t width, int32_t height, int32_t descent);
// Slot 21: the selection's characters (when any) are replaced by one
// placeholder character, selected, carrying a new owned graphic style of
// the text that points at the graphic; the run is fixed. A graphic marked
// vtextGraphicOWNED is then destroyed with that style; when inserting
// fails it stays the caller's.
void vtextInsertGraphic(vtext *text, vtextSelection *selection, vtextGraphic *graphic);
// Slot 20: a new graphic owned by its style, sized by asking the callback
// for the descent, the height and the width, inserted through slot 21.
void vtextInsertCallbackGraphic(vtext *text, vtextSelection *selection, vtextGraphicFunc callback, void *data);

// ---- tags and runs ------------------------------------------------------------------------
//
// A tag is a range anchored in the storage chunks: each end is an offset
// into the chunk holding it while the tag is added to a text, an absolute
// position otherwise. A run is a tag followed by its data (a style or a
// ruler). Runs follow every edit: see vtextUpdateTagForEdit.

enum : uint32_t {
  vtextTagOFFSET_MASK = 0x0FFFFFFF,
  vtextTagSTART = 0x10000000,         // set in every start word
  vtextTagCONTINUATION = 0x20000000,  // set in continuation records
  vtextTagFIXED = 0x40000000,         // never grows at its ends (graphics, input composition)
  vtextTagKEEP_EMPTY = 0x80000000,    // kept when a deletion empties it
};

typedef struct vtextTag {
  uint32_t startWord;
  vtextChunk *startChunk;  // null while not anchored
  uint32_t endWord;
  vtextChunk *endChunk;
  const vname *kind;  // "Style" or "Ruler"
  uint32_t serial;    // 0 while not added
} vtextTag;

typedef struct vtextRun {
  vtextTag tag;
  void *data;  // the vtextStyle or vtextRuler
} vtextRun;

// The two kinds of run.
const vname *vtextStyleKind(void);
const vname *vtextRulerKind(void);

// Clears the tag and marks its start word.
void vtextInitTag(vtextTag *tag);
// Slot 29: anchors the tag and gives it the text's next serial number; a
// tag already added raises State. Slot 30: unanchors it and clears its
// serial number (the caller frees a run and counts it).
void _vtextAddTagDefault(vtext *text, vtextTag *tag);
void _vtextRemoveTagDefault(vtext *text, vtextTag *tag);
void vtextAddTag(vtext *text, vtextTag *tag);
void vtextRemoveTag(vtext *text, vtextTag *tag);
// Re-anchors an added tag at the new range, or sets the positions of one
// not added. For an added tag 0 <= start <= end <= length is required
// (Arg/Range, nothing changed); for any tag start <= end. The chunks under
// the new range of a hidden style run are joined first.
void vtextSetTagRange(vtextTag *tag, int32_t start, int32_t end);
int32_t vtextGetTagStart(const vtextTag *tag);
int32_t vtextGetTagEnd(const vtextTag *tag);
// The place in the chunk's list of the first reference whose offset is at
// least the position's; *chunk found from the position when null. Null
// when the chunk has no list.
void **vtextFindTagRef(vtext *text, int32_t position, vtextChunk **chunk);

// Walks the changes of the active runs of a kind (null: any) from a
// position. The first Next gives the runs active there (start <= p < end),
// each later one moves to the next position where one starts or ends; the
// active runs are sorted newest first; 0 when no change remains.
inline constexpr int vtextRUN_ITERATOR_INLINE = 10;
typedef struct vtextRunIterator {
  vtext *text;
  const vname *kind;
  int32_t position;   // the position of the last change
  vtextChunk *chunk;  // where the walk is
  int32_t index;      // the next reference of the chunk's list
  int32_t count;
  int32_t capacity;
  vtextRun **runs;    // the active runs: the inline array or a heap one
  vtextRun *inlineRuns[vtextRUN_ITERATOR_INLINE];
  int started;
} vtextRunIterator;
void vtextRunIteratorInit(vtextRunIterator *iterator, vtext *text, const vname *kind, int32_t position);
int vtextRunIteratorNext(vtextRunIterator *iterator);
void vtextRunIteratorFree(vtextRunIterator *iterator);

// Visits the runs of a kind (null: any) starting at or after a position,
// in position order.
typedef struct vtextTagIterator {
  vtext *text;
  const vname *kind;
  vtextChunk *chunk;
  int32_t index;
  vtextRun *current;
} vtextTagIterator;
void vtextTagIteratorInit(vtextTagIterator *iterator, vtext *text, const vname *kind, int32_t position);
int vtextTagIteratorNext(vtextTagIterator *iterator);
vtextRun *vtextTagIteratorGet(vtextTagIterator *iterator);

// When position > 0 the runs active at position - 1 (with the flag, only
// those ending at most at limit), then the runs starting in [position,
// limit] in position order. *array has room for capacity entries; a full
// array is replaced by a heap one (the caller frees it when it differs
// from its own) growing by 10.
int32_t vtextCollectTags(vtext *text, const vname *kind, int32_t position, int32_t limit, vtextRun ***array,
                         int32_t capacity, int endsWithin);
// The same into a fresh heap array (null and 0 when none), newest first
// when sorted.
int32_t vtextCollectTagsSorted(vtext *text, const vname *kind, int32_t position, int32_t limit, vtextRun ***array,
                               int endsWithin, int sort);
// A new null-terminated heap array of the runs of the kind, oldest first.
vtextRun **vtextGetStyleTags(vtext *text);
vtextRun **vtextGetRulerTags(vtext *text);

// Slot 31: moves a detached tag for an edit; an insertion passes its point
// and count, a deletion the end of the deleted range and minus its count.
void _vtextUpdateTagForEditDefault(vtext *text, vtextTag *tag, int32_t position, int32_t delta);
// The first line end at or after the position (the length when none), and
// the position after the last line end before it in its chunk (the chunk's
// start when none). Either may be null.
void vtextFindLineEnds(vtext *text, int32_t position, int32_t *start, int32_t *end);

// ---- styles on text -------------------------------------------------------------------------
//
// Style runs (kind "Style") point at styles of the text's table. The range
// forms require 0 <= start <= end <= length (Arg/Range, nothing changed).

typedef vfont *(*vtextDetermineFontFunc)(vtextStyle *style);
typedef void (*vtextStyleUpdateFunc)(vtextStyle *style);
inline constexpr vclassSlotId<21, vtextDetermineFontFunc> vtextStyleSLOT_DETERMINE_FONT{};
inline constexpr vclassSlotId<22, vtextStyleUpdateFunc> vtextStyleSLOT_UPDATE{};

// Appends the style to the text's table (growing by 4); a style already in
// a table raises Arg.
void vtextAddStyle(vtext *text, vtextStyle *style);
// Removes the style's runs (relaid out and announced as removals), then the
// style from the table (the last entry moves into its place); an owned
// style is destroyed. A style not in the table raises Arg.
void vtextDeleteStyle(vtext *text, vtextStyle *style);
int vtextStyleEqual(const vtextStyle *a, const vtextStyle *b);
vtextStyle *vtextFindEqualStyle(vtext *text, const vtextStyle *style);

// Slots 32 and 34: the run primitives. Removing null removes every style
// but graphic styles; removing a given style that has no run in the range
// raises No Applied Style.
void _vtextApplyStyleDefault(vtext *text, vtextStyle *style, int32_t start, int32_t end);
void _vtextRemoveStyleDefault(vtext *text, vtextStyle *style, int32_t start, int32_t end);
void vtextApplyStyle(vtext *text, vtextStyle *style, int32_t start, int32_t end);
void vtextRemoveStyle(vtext *text, vtextStyle *style, int32_t start, int32_t end);
// The primitives, then the range relaid out and the change announced.
void vtextApplyStyleToRange(vtext *text, int32_t start, int32_t end, vtextStyle *style);
void vtextRemoveStyleFromRange(vtext *text, int32_t start, int32_t end, vtextStyle *style);
// A rectangular selection goes line by line through slot 24.
void vtextApplyStyleToSelection(vtext *text, vtextSelection *selection, vtextStyle *style);
void vtextRemoveStyleFromSelection(vtext *text, vtextSelection *selection, vtextStyle *style);
// Slots 38 and 39: a style with "Hidden" "On" applied to or removed from
// the selection.
void _vtextHideRangeDefault(vtext *text, vtextSelection *selection);
void _vtextUnhideRangeDefault(vtext *text, vtextSelection *selection);
// Announces a change of the style: recalculation and slot 45 over the
// whole text, unless quiet or neither applied nor the text's default.
void _vtextStyleChanged(vtext *text, vtextStyle *style);

// The style's font: "Font" (or the default font) derived with "bold",
// "italic" and "size:N" joined by dashes.
vfont *vtextStyleDetermineFont(vtextStyle *style);
// 1 for "On", 0 for any other value, -1 when absent.
int vtextStyleGetBoolean(const vtextStyle *style, const vname *name);
// The value, -1 when absent (so -1 cannot be stored through these helpers).
int32_t vtextAttributesGetInteger(const vobject *object, const vname *name);
// -1 removes (an absent attribute is ignored); otherwise set through slot 20.
void vtextAttributesSetInteger(vobject *object, const vname *name, int32_t value);
void vtextStyleSetInteger(vtextStyle *style, const vname *name, int32_t value);
// -1 removes; 1 sets "On", anything else "Off".
void vtextAttributesSetBoolean(vobject *object, const vname *name, int value);
// A new unowned style merging every style run at the position (the newest
// run's values win), or null when none.
vtextStyle *vtextCreateStyleAt(vtext *text, int32_t position);
void vtextStyleCreateArray(vtextStyle **array, int32_t count);
// Moves a client's range for an edit of delta at position (a deletion
// removed the -delta characters before it); 1 when the deletion swallowed
// the whole range.
int vtextAdjustRangeForEdit(int32_t *start, int32_t *end, int32_t position, int32_t delta);

// ---- rulers on text -------------------------------------------------------------------------
//
// Ruler runs (kind "Ruler") cover whole lines. Line forms require lines
// within 1..line count and first <= last (Arg/Range, nothing changed).

typedef void (*vtextRulerUpdateFunc)(vtextRuler *ruler);
inline constexpr vclassSlotId<21, vtextRulerUpdateFunc> vtextRulerSLOT_UPDATE{};

void vtextAddRuler(vtext *text, vtextRuler *ruler);
// Removes the ruler's runs (relaid out and announced), then the ruler from
// the table; an owned ruler is destroyed. Not in the table: Arg.
void vtextDeleteRuler(vtext *text, vtextRuler *ruler);
int vtextRulerEqual(const vtextRuler *a, const vtextRuler *b);
// The run primitive over [start, end) (checked), without relayout.
void vtextAddRulerRun(vtext *text, vtextRuler *ruler, int32_t start, int32_t end);
// Slots 33 and 35 over lines; removing null removes every ruler; a given
// ruler without a run there raises No Applied Ruler.
void _vtextApplyRulerDefault(vtext *text, vtextRuler *ruler, int32_t first, int32_t last);
void _vtextRemoveRulerDefault(vtext *text, vtextRuler *ruler, int32_t first, int32_t last);
void vtextApplyRuler(vtext *text, vtextRuler *ruler, int32_t first, int32_t last);
void vtextRemoveRuler(vtext *text, vtextRuler *ruler, int32_t first, int32_t last);
// Widened to whole paragraphs, applied, and announced through slot 44.
void vtextApplyRulerToSelection(vtext *text, vtextSelection *selection, vtextRuler *ruler);
void vtextApplyRulerToLines(vtext *text, int32_t first, int32_t last, vtextRuler *ruler);
// A new unowned ruler merging the ruler runs at the line's start (the
// newest run's values win, stops merged in order), or null when none.
vtextRuler *vtextCreateRulerAt(vtext *text, int32_t line);
void _vtextRulerChanged(vtext *text, vtextRuler *ruler);

enum : int {
  vtextTAB_ADD = 1,
  vtextTAB_REMOVE = 2,
  vtextTAB_FIND = 3,
  vtextTAB_CLEAR = 4,
};
// Adds (1 when added), removes the stop exactly at the position (1 when
// removed), finds a stop within 5.0 (its position, its type in *type; 0
// when none), or clears the stops. All but find announce through slot 44
// when a text is given.
vfixed vtextRulerEditTabs(vtext *text, vtextRuler *ruler, vfixed position, int operation, int *type);
int vtextRulerGetBoolean(const vtextRuler *ruler, const vname *name);
// 0 "Left", 1 "Right", 2 "Center", 3 "Full"; -1 removes; others store null.
void vtextRulerSetJustification(vtextRuler *ruler, int justification);
// "Left" 0, "Right" 1, "Center" 2, any other present value 3, absent -1.
int vtextRulerGetJustification(const vtextRuler *ruler);

// Points every run of the old default style (ruler) at the new one (null:
// the module default), makes it the default, destroys the old one when
// owned and in no table, and announces a change of the whole text.
void vtextSetDefaultStyle(vtext *text, vtextStyle *style);
void vtextSetDefaultRuler(vtext *text, vtextRuler *ruler);
// Sets or clears mode bit 0x20; only a real change is announced.
void vtextSetShowHiddenText(vtext *text, int on);
