// Structured scraps: the operations of the block, compound, array and
// dictionary kinds, and the iterators that walk a compound's items.
//
// The four kind classes (vscrap.h) define abstract slots that a storage
// fills in; on top of those slots this file implements, once for every
// storage, copying (copyTo), printing, and an array's and a dictionary's
// clear and add:
//
//   vscrapCompound    18 iteratorClass = vscrapCompoundIterator, 19 clear and
//                     20 add abstract; print "{ item ... }\n"; copyTo clears
//                     the destination and adds every item, or, when the
//                     destination cannot be cleared, converts item by item
//                     into a destination of exactly as many items
//   vscrapArray       18 = vscrapBasicArrayIterator; clear = setCount (0);
//                     add = setCount (count + 1), set (count, item);
//                     print "[ item ... ]\n"; copyTo setCount and set each
//   vscrapDictionary  18 = vscrapDictionaryIterator; clear removes every
//                     name; add stores under a fresh "Anonymous" + six digits
//                     name; print "<\nname:\tvalue ...\n>\n" sorted by name;
//                     copyTo clears and sets each name
//   vscrapBlock       print: each byte "%x"; copyTo through a buffer of at
//                     most 32768 bytes
//
// A compound or dictionary copied into itself (both stacks on one object)
// is left as it is, where clearing the destination first would empty it.
//
// Ownership: every scrap a get or an iterator's value answers is a new
// object the caller destroys; every scrap handed to a set or an add becomes
// the container's, on the failure paths too (a set or add that raises has
// destroyed what it was handed).
//
// Start-up: the kind getters of vscrap.h fill each kind's slots (through
// the _vscrapFill...Kind functions below) as they build the class, before
// any storage can be spawned from it, so every storage inherits the
// operations. vscrapStartStructuredKinds builds the four kinds and the
// iterator classes; every function and getter of this file runs it.
//
// Iterators are instances (not scraps) of the classes below; an iterator
// holds a copy of the compound's delegation stack, not a reference count, so
// the compound must outlive it:
//
//   vscrapIterator            13 start, 14 finish (vclass.h), 15 next
//   vscrapCompoundIterator    16 value
//     vscrapArrayIterator     17 index
//       vscrapBasicArrayIterator   over count/get of any array
//     vscrapDictionaryIterator     17 key
//
// Protocol: vscrapIteratorCreate (class read from the compound's slot 18,
// or vscrapCompoundIteratorCreate); while next answers 1, read value (and
// index or key); vscrapIteratorDestroy. An iterator stands before the first
// item until the first next.
//
// Widths on this host (LP64): array counts and indexes, block sizes, offsets
// and counts are uint32_t; the basic array iterator's position is int32_t
// (-1 before the first item); next answers int (1 or 0). Scraps are
// vinstance pointers, names `const vname *`.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vscrap.h"

// ---- start-up --------------------------------------------------------------------

// Builds the four structured kind classes (filled) and the iterator
// classes; idempotent.
void vscrapStartStructuredKinds(void);
// Called by the getters of vscrap.h on the class they have just built:
// store this file's operations in its slots.
void _vscrapFillBlockKind(vclass *block);
void _vscrapFillCompoundKind(vclass *compound);
void _vscrapFillArrayKind(vclass *array);
void _vscrapFillDictionaryKind(vclass *dictionary);

// ---- iterator classes --------------------------------------------------------------

// The instance of every iterator class starts with this record.
typedef struct vscrapIterator {
  vinstance instance;
  vdelegatorStack stack;  // a copy of the compound's stack, positioned on it
} vscrapIterator;

// The basic array iterator's instance.
typedef struct vscrapBasicArrayIterator {
  vscrapIterator iterator;
  int32_t index;   // -1 before the first item
  uint32_t count;  // read once at start
} vscrapBasicArrayIterator;

typedef int (*vscrapIteratorNextFunc)(vinstance *iterator);            // 1 on an item, else 0
typedef vinstance *(*vscrapIteratorValueFunc)(vinstance *iterator);    // the caller's, or null
typedef uint32_t (*vscrapIteratorIndexFunc)(vinstance *iterator);
typedef const vname *(*vscrapIteratorKeyFunc)(vinstance *iterator);

// Slots 13 start and 14 finish: vscrapIteratorSLOT_START/FINISH (vclass.h).
inline constexpr vclassSlotId<15, vscrapIteratorNextFunc> vscrapIteratorSLOT_NEXT{};
inline constexpr vclassSlotId<16, vscrapIteratorValueFunc> vscrapCompoundIteratorSLOT_VALUE{};
inline constexpr vclassSlotId<17, vscrapIteratorIndexFunc> vscrapArrayIteratorSLOT_INDEX{};
inline constexpr vclassSlotId<17, vscrapIteratorKeyFunc> vscrapDictionaryIteratorSLOT_KEY{};

inline constexpr int vscrapITERATOR_RECORD_SIZE = vclassRecordSizeFor(15);
inline constexpr int vscrapCOMPOUND_ITERATOR_RECORD_SIZE = vclassRecordSizeFor(16);
inline constexpr int vscrapARRAY_ITERATOR_RECORD_SIZE = vclassRecordSizeFor(17);
inline constexpr int vscrapDICTIONARY_ITERATOR_RECORD_SIZE = vclassRecordSizeFor(17);

// Global classes, each registered under its own name and built on first use
// (superclass first). Instance size: sizeof (vscrapIterator), the basic
// array iterator sizeof (vscrapBasicArrayIterator).
// vscrapIterator: start copies the stack, finish does nothing, next answers 0.
vclass *vscrapGetIteratorClass(void);
// value answers null.
vclass *vscrapGetCompoundIteratorClass(void);
// index answers 0.
vclass *vscrapGetArrayIteratorClass(void);
// Walks 0..count-1 of any array through its count and get.
vclass *vscrapGetBasicArrayIteratorClass(void);
// key answers the empty name (the first predefined name).
vclass *vscrapGetDictionaryIteratorClass(void);

// Calls of the iterator slots.
int vscrapIteratorNext(vinstance *iterator);
vinstance *vscrapIteratorValue(vinstance *iterator);  // the caller destroys it
uint32_t vscrapIteratorIndex(vinstance *iterator);    // array iterators
const vname *vscrapIteratorKey(vinstance *iterator);  // dictionary iterators

// An iterator over the first vscrapCompound along the stack, of the class
// its slot 18 names; destroy it with vscrapIteratorDestroy.
vinstance *vscrapCompoundIteratorCreate(vdelegatorStack stack);

// ---- wrappers ----------------------------------------------------------------------
// Each positions a copy of the stack on the first object of its kind
// (Delegator/ClassNotFound when there is none) and calls the slot.

uint32_t vscrapArrayGetCount(vdelegatorStack stack);
void vscrapArraySetCount(vdelegatorStack stack, uint32_t count);
// A new scrap standing for item `index`; the caller destroys it.
vinstance *vscrapArrayGetAt(vdelegatorStack stack, uint32_t index);
// The array takes the scrap, on failure too.
void vscrapArraySetAt(vdelegatorStack stack, uint32_t index, vinstance *scrap);
uint32_t vscrapBlockGetSize(vdelegatorStack stack);

// Dictionary get, set and remove, compound clear and add, and block setSize,
// read and write have no wrappers: position a stack on the compound (or
// block) and call the slot.

// ---- anonymous names ------------------------------------------------------------

// The template of the names a dictionary's add makes: each 'X' becomes a
// decimal digit.
inline constexpr char vscrapANONYMOUS_TEMPLATE[] = "AnonymousXXXXXX";
// After this many tries that all found the name taken, add replaces the
// value under the last name tried.
inline constexpr int vscrapANONYMOUS_TRIES = 9999;

// The copy buffer bound of a block copy, and the piece a block prints at a
// time.
inline constexpr uint32_t vscrapBLOCK_COPY_PIECE = 32768;
inline constexpr uint32_t vscrapBLOCK_PRINT_PIECE = 80;
