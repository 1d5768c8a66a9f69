// Interned names and string tables.
//
// A name (`vname`) is an interned string: for each distinct text a table
// holds exactly one stored copy, so names compare by pointer. The text's
// 32-bit hash is stored in the 4 bytes just before the characters, so a
// name-keyed dictionary hashes with one load (vnameHash). Names live as long
// as their table; the global name table lives for the whole process.
//
// Every function that takes a scribe consumes it, on failure too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vport.h"
#include "runtime/vprime.h"

typedef struct vscribe vscribe;

// A name is the address of its first character: `const vname *`.
typedef char vname;

// The hash function of a string table: zero-terminated text to 32 bits.
typedef uint32_t (*vnameHashFunc)(const char *text);

// One storage block of a table: entries are appended at `cursor`.
typedef struct vnameBlock {
  char *start;
  char *cursor;      // where the next entry goes
  size_t remaining;  // bytes left after the cursor
} vnameBlock;

// A string table. Entries (hash, characters, zero, padding to a multiple
// of 4) live in storage blocks; `slots` point at their characters and are
// probed linearly from hash modulo slotCount.
//
// `slotHashes` repeats, for each occupied slot, the hash stored before its
// name (4 more bytes per slot, in the slots' own allocation). A probe
// compares hashes in that array and reads an entry only when the hash
// matches: texts that differ in their last few characters have close hashes
// and fill long runs of neighbouring slots, and reading the entry of every
// slot of such a run, scattered over the storage blocks, would cost a cache
// miss per slot. The array only speeds the probe: where each name goes, and
// so the slot order, is still what linear probing from its hash gives.
typedef struct vnameTable {
  vnameBlock *blocks;  // the descriptor list, newest last
  uint32_t blockCount;
  uint32_t blockCapacity;  // 8 at first, doubling
  vnameHashFunc hash;
  uint32_t slotCount;  // a prime
  const vname **slots;  // null = empty
  uint32_t freeSlots;
  uint32_t minimumFree;  // slotCount / 4 + 1
  uint16_t flags;        // zero
  uint32_t *slotHashes;  // slotCount hashes, slotHashes[i] that of slots[i]
} vnameTable;

// Visits the occupied slots of a table in slot order.
typedef struct vnameTableIterator {
  const vnameTable *table;
  uint32_t index;  // of the current slot, UINT32_MAX before the first
  const vname *name;
} vnameTableIterator;

// ---- the global table --------------------------------------------------------

// The unique name for the scribe's text in the global table, added when
// new. A name scribe answers its own name without a lookup. A scribe of
// 16-bit characters raises Arg.
const vname *vnameIntern(vscribe *scribe);
// vnameIntern of a literal scribe over `text`.
const vname *vnameInternLiteral(const char *text);
// The name for the text, or null when it was never interned; adds nothing.
const vname *vnameFind(vscribe *scribe);
// vnameFind of the `length` characters at `text` (as with any scribe, the
// name ends at a zero among them), without a scribe.
const vname *vnameFindSized(const char *text, size_t length);
// A scribe over a name (flag 32): characters up to the zero.
vscribe *vnameScribe(const vname *name);

// The hash stored before a name. Its signature is that of a dictionary's
// hash function, so name-keyed dictionaries use it directly.
vuword vnameHash(const void *name);
// The string hash: for each byte, h = (h << 4) + byte, then the top four
// bits folded into bits 4-7: h ^= (h >> 28) << 4.
uint32_t vnameHashString(const char *text);
// The global table itself (its slot count, for example).
vnameTable *vnameGetGlobalTable(void);

// ---- further tables ----------------------------------------------------------

// A table record from the table pool, initialised by vnameInitTable.
vnameTable *vnameCreateTable(vnameHashFunc hash);
// 8 storage descriptors, 17 slots, flags zero; a null hash raises Arg/Null.
void vnameInitTable(vnameTable *table, vnameHashFunc hash);
// Frees the storage blocks, the descriptor list and the slots, and the
// record when it came from the table pool.
void vnameDestroyTable(vnameTable *table);
// As vnameIntern and vnameFind on a given table; a name scribe is looked up
// like any text.
const vname *vnameInternIn(vnameTable *table, vscribe *scribe);
const vname *vnameFindIn(vnameTable *table, vscribe *scribe);
// Names held by a table.
uint32_t vnameTableCount(const vnameTable *table);

void vnameInitTableIterator(vnameTableIterator *iterator, const vnameTable *table);
// 1 with the iterator at the next entry (vnameTableIteratorName), 0 at the end.
int vnameNextInTable(vnameTableIterator *iterator);
inline const vname *vnameTableIteratorName(const vnameTableIterator *iterator) { return iterator->name; }

// ---- predefined names ----------------------------------------------------------

// The 153 names interned at start-up, in this order; vnameGetPredefined(i)
// answers name i. The X-macro keeps the texts and the index constants
// (vnameINDEX_Abandon = 1 ...) in one place.
#define vnamePREDEFINED_LIST(X)                                                                      \
  X(Empty, "") X(Abandon, "Abandon") X(About, "About") X(Accelerator, "Accelerator")                   \
  X(Adjust, "Adjust") X(Apply, "Apply") X(Array, "Array") X(Attribute, "Attribute")                    \
  X(Background, "Background") X(BackgroundDeboss, "BackgroundDeboss")                                  \
  X(BackgroundEmboss, "BackgroundEmboss") X(BackgroundHilite, "BackgroundHilite") X(Bits, "Bits")      \
  X(BlockCursor, "BlockCursor") X(Border, "Border") X(Bottom, "Bottom") X(Bounds, "Bounds")            \
  X(Cancel, "Cancel") X(Class, "Class") X(Classes, "Classes") X(Close, "Close") X(Color, "Color")      \
  X(Colors, "Colors") X(Command, "Command") X(Confirm, "Confirm") X(Content, "Content")                 \
  X(CurrentConfirm, "CurrentConfirm") X(Cursor, "Cursor") X(Data, "Data") X(Date, "Date")              \
  X(Default, "Default") X(DefaultFocus, "DefaultFocus") X(Defaults, "Defaults") X(Depth, "Depth")      \
  X(Dialog, "Dialog") X(Dictionary, "Dictionary") X(Direction, "Direction") X(Disable, "Disable")      \
  X(Disabled, "Disabled") X(Dispatch, "Dispatch") X(Document, "Document")                              \
  X(DocumentPath, "DocumentPath") X(Domain, "Domain") X(Down, "Down") X(Drag, "Drag")                  \
  X(Enabled, "Enabled") X(Event, "Event") X(Exclusive, "Exclusive") X(Extend, "Extend")                \
  X(False, "False") X(Flags, "Flags") X(Flat, "Flat") X(Focus, "Focus") X(Font, "Font")                \
  X(Foreground, "Foreground") X(ForegroundHilite, "ForegroundHilite") X(Nembra, "Nembra")              \
  X(Grab, "Grab") X(Height, "Height") X(Help, "Help") X(Horizontal, "Horizontal") X(Hour, "Hour")      \
  X(Icon, "Icon") X(Image, "Image") X(ImageMask, "ImageMask") X(Increment, "Increment")                \
  X(Index, "Index") X(Issue, "Issue") X(Item, "Item") X(ItemCount, "ItemCount")                        \
  X(ItemList, "ItemList") X(Items, "Items") X(Key, "Key") X(Left, "Left") X(Length, "Length")          \
  X(LineWidth, "LineWidth") X(Map, "Map") X(Max, "Max") X(MaxColumn, "MaxColumn")                      \
  X(MaxRow, "MaxRow") X(MaxSize, "MaxSize") X(Menu, "Menu") X(MenuBar, "MenuBar")                      \
  X(MenuList, "MenuList") X(Metrics, "Metrics") X(Min, "Min") X(MinSize, "MinSize")                    \
  X(Minute, "Minute") X(Mnemonic, "Mnemonic") X(Month, "Month") X(Move, "Move") X(Name, "Name")        \
  X(No, "No") X(NumMajor, "NumMajor") X(NumMinor, "NumMinor") X(Objects, "Objects") X(Off, "Off")      \
  X(Offset, "Offset") X(Ok, "Ok") X(OldValue, "OldValue") X(On, "On") X(Open, "Open")                  \
  X(Operand, "Operand") X(Operator, "Operator") X(Page, "Page") X(Paper, "Paper") X(Pairs, "Pairs")    \
  X(Palette, "Palette") X(Preferences, "Preferences") X(Print, "Print") X(Query, "Query")              \
  X(Quit, "Quit") X(Rect, "Rect") X(Rects, "Rects") X(Reset, "Reset") X(Right, "Right")                \
  X(ScrollX, "ScrollX") X(ScrollY, "ScrollY") X(Second, "Second") X(Select, "Select")                  \
  X(Selection, "Selection") X(ShadowBottom, "ShadowBottom") X(ShadowTop, "ShadowTop")                  \
  X(Shown, "Shown") X(Size, "Size") X(Solution, "Solution") X(Space, "Space") X(State, "State")        \
  X(Static, "Static") X(Steps, "Steps") X(Style, "Style") X(SubMenu, "SubMenu")                        \
  X(SystemFont, "SystemFont") X(Tag, "Tag") X(Tags, "Tags") X(Text, "Text") X(TextFlags, "TextFlags")  \
  X(TextView, "TextView") X(TextViewFlags, "TextViewFlags") X(Title, "Title") X(Toggle, "Toggle")      \
  X(Top, "Top") X(Transparency, "Transparency") X(True, "True") X(Type, "Type") X(Up, "Up")            \
  X(Value, "Value") X(Values, "Values") X(Vertical, "Vertical") X(View, "View") X(Width, "Width")      \
  X(Year, "Year") X(Yes, "Yes")

#define vname_INDEX_ENTRY(id, text) vnameINDEX_##id,
enum vnamePredefinedIndex : int { vnamePREDEFINED_LIST(vname_INDEX_ENTRY) vnamePREDEFINED_COUNT };
#undef vname_INDEX_ENTRY
static_assert(vnamePREDEFINED_COUNT == 153, "153 predefined names");

// Predefined name `index` (0 to 152); any other index raises Arg/Range.
const vname *vnameGetPredefined(int index);
// The whole table of 153 names, in index order.
const vname *const *vnameGetPredefinedTable(void);
