// Attribute lists: attribute names mapped to values that carry their own
// datatags. Services, sessions and begetters keep their attributes
// ("Transport", "Location", "Port" ...) in one, embedded in their record.
//
// One word per attribute in a name-keyed dictionary, typed by the entry of
// the same name in the list's own Dictionary datatag:
//   Boolean, Character and the integer kinds up to 32 bits: the integer
//     (vdictSetInteger), sign- or zero-extended by kind
//   SingleFloat, DoubleFloat: a single-precision float (vdictSetFloat);
//     real attributes keep single precision also when their datatag is
//     DoubleFloat
//   String: a counted string the list owns
//   Tag: an interned name
//   Scrap: a native scrap the list owns
//   any other kind: the word as given (for Pointer and the kinds whose value
//     lives in its cell, the pointer to the caller's value), not owned
// This is the dictionary a Dictionary datatag scrap reads
// (session/values/vdatatagscrap.h), so a list can be handed on as one scrap.
#pragma once

#include <cstdint>

#include "runtime/vdict.h"
#include "session/values/varg.h"
#include "session/values/vdatatag.h"

typedef struct vscribe vscribe;

typedef struct vattrlist {
  vdict values;        // name -> word (vnameHash)
  vdatatag *datatags;  // a Dictionary datatag, owned: name -> the value's datatag
} vattrlist;

// A walk over the entries that can also look up each entry's datatag.
typedef struct vattrlistIterator {
  vdictIterator entries;
  vdatatag *datatags;
} vattrlistIterator;

// An empty list (a new Dictionary datatag).
void vattrlistCreate(vattrlist *list);
// Frees the dictionary and destroys the datatag; the values are untouched.
void vattrlistDestroy(vattrlist *list);
// Frees the owned values (strings, scraps); the entries stay.
void vattrlistFree(vattrlist *list);
// vattrlistFree, then vattrlistDestroy.
void vattrlistDestroyEntries(vattrlist *list);
// Creates the destination (which must not be initialised) with the
// source's entries: strings and scraps shared with the source.
void vattrlistCopy(const vattrlist *source, vattrlist *destination);
// The same, with the destination's own copies of strings and scraps.
void vattrlistCopyEntries(const vattrlist *source, vattrlist *destination);
// Frees the owned value under the name; the entry stays to be overwritten.
void vattrlistFreeValue(vattrlist *list, const vname *name);
// Sets the attribute from the value arguments of its datatag, freeing the
// value it held; a null datatag removes the attribute. When taking or
// converting the value fails, the attribute is removed and the exception
// passes on.
void vattrlistSetFromArgs(vattrlist *list, const vname *name, vdatatag *datatag, varglist *arguments);
// Store the value and its datatag as given (the list takes a string or a
// scrap given to vattrlistSetPointer).
void vattrlistSetInteger(vattrlist *list, const vname *name, vdatatag *datatag, int32_t value);
void vattrlistSetReal(vattrlist *list, const vname *name, vdatatag *datatag, double value);
void vattrlistSetPointer(vattrlist *list, const vname *name, vdatatag *datatag, const void *word);
// Removes the entry and its datatag (the value is not freed); Arg when the
// name has no entry.
void vattrlistClear(vattrlist *list, const vname *name);

void vattrlistIterate(vattrlistIterator *iterator, const vattrlist *list);
// 1 on an entry (in slot order), 0 when none is left.
int vattrlistNext(vattrlistIterator *iterator);
const vname *vattrlistIteratorName(const vattrlistIterator *iterator);
vdatatag *vattrlistIteratorDatatag(const vattrlistIterator *iterator);

// The value as text (a new scribe), or null when the name has none.
// Boolean and the kinds without a text raise Arg/Mismatched Datatag
// "Attribute cannot be scribed".
vscribe *vattrlistGetText(vattrlist *list, const vname *name);
// A Tag as stored, a String interned; null when the name has none; other
// kinds raise Arg/Mismatched Datatag "Not a tag".
const vname *vattrlistGetTag(vattrlist *list, const vname *name);
