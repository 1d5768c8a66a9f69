// Attribute lists.
#include "session/values/vattrlist.h"

#include <cstdint>

#include "resource/prefs/vnum.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "session/values/vdatatagcell.h"
#include "session/values/vdatatagscrap.h"
#include "session/values/vdatatagscrap_int.h"

namespace {

// A list is two dictionaries under the same names: this one tells how to read the word that the
// other one holds.
vdatatag *datatagOf(const vattrlist *list, const vname *name) { return vdatatagDictLookup(list->datatags, name); }

const void *wordOf(const vattrlist *list, const vname *name) { return vdictGet(&list->values, name); }

// Reals are stored with vdictSetFloat, so they have to be read back through the float accessors
// and not as a word.
bool isReal(int kind) { return kind == vdatatagSINGLE_FLOAT || kind == vdatatagDOUBLE_FLOAT; }

// Frees a value the list owns (a string or a scrap).
void freeOwned(int kind, const void *word) {
  // String and Scrap are the kinds whose words belong to the list. For other kinds, such as
  // Pointer or Tag, nothing is freed here.
  if (!word) return;
  if (kind == vdatatagSTRING) vstrDestroy(static_cast<vstr *>(const_cast<void *>(word)));
  if (kind == vdatatagSCRAP) vinstanceDestroy(static_cast<vinstance *>(const_cast<void *>(word)));
}

// The value scrap converted into a scrap of the datatag bound to `cell`.
void convertToCell(vinstance *value, vdatatag *datatag, void *cell) {
  // The guard destroys the bound scrap on return or on a raise, while the converted value stays in
  // the cell. The cell must be large enough for a value of the datatag.
  vdatatagScrapGuard bound(vdatatagCreateBoundScrap(datatag, cell));
  vscrapConvert(_vdatatagStackOf(value), _vdatatagStackOf(bound.get()));
}

// Step 4 of a set: the value arrives in the form its kind is kept in.
void storeValue(vattrlist *list, const vname *name, vdatatag *datatag, varglist *arguments) {
  int kind = vdatatagGetKind(datatag);
  const vdatatagKindFacts &facts = vdatatagKindFactsOf(kind);
  // The pointer given is the word for the kinds passed by the address of
  // their cell: binding them to a one-word cell would write their whole
  // value (a dictionary record, a compound's members) past it; and a
  // Pointer copied into storage of its own would be kept by no one.
  if (facts.storage == vdatatagStorage::inPlace || kind == vdatatagPOINTER) {
    // The pointer is kept as given, with no copy, and freeOwned does not free it for a Pointer;
    // what it names has to outlive the entry.
    vattrlistSetPointer(list, name, datatag, vargTakePointer(arguments, datatag));
    return;
  }
  vdatatagScrapGuard value(vdatatagCreateValueScrapV(datatag, arguments));
  // A single float needs a cell of its own width. The value is widened to double afterwards, the
  // one form in which vattrlistSetReal keeps reals.
  if (facts.storage == vdatatagStorage::real && facts.width == sizeof(float)) {
    float real = 0;
    convertToCell(value.get(), datatag, &real);
    vattrlistSetReal(list, name, datatag, real);
  } else if (facts.storage == vdatatagStorage::real) {
    double real = 0;
    convertToCell(value.get(), datatag, &real);
    vattrlistSetReal(list, name, datatag, real);
  } else if (kind == vdatatagSCRAP) {
    // The list keeps a native copy of its own, so the scrap built from the arguments can go at the
    // end of this function.
    vdatatagScrapGuard native(vscrapNativeTypeableCreate());
    vscrapConvert(_vdatatagStackOf(value.get()), _vdatatagStackOf(native.get()));
    vattrlistSetPointer(list, name, datatag, native.get());
    // Given up after the entry holds it: if the set raises, the guard still frees the copy.
    native.release();
  } else if (kind <= vdatatagUNSIGNED_INTEGER) {
    // Read back extended by kind, so a Short of -1 stays -1.
    alignas(8) unsigned char cell[8] = {};
    convertToCell(value.get(), datatag, cell);
    // An unsigned 3000000000 is kept as the int32_t -1294967296 with the same bits, and
    // vattrlistGetText casts it back before printing.
    vattrlistSetInteger(list, name, datatag, vdatatagCellGetInteger(kind, cell));
  } else {
    // The remaining kinds fit one word. For a String this is the pointer the conversion leaves in
    // the cell, which the list later frees.
    void *word = nullptr;
    convertToCell(value.get(), datatag, &word);
    vattrlistSetPointer(list, name, datatag, word);
  }
}

[[noreturn]] void raiseMismatched(const char *message, vdatatag *datatag) {
  // Declared noreturn so that the default branches of the switches below can end without returning
  // a value.
  _vdatatagRaiseMismatched(message, datatag);
}

vscribe *scribeOf(const char *text) { return text ? vscribeSized(text, vstrLength(text)) : vscribeLiteral(""); }

}  // namespace

void vattrlistCreate(vattrlist *list) {
  list->datatags = vdatatagCreate(vdatatagDICTIONARY);
  try {
    vdictInit(&list->values, vnameHash);
  } catch (...) {
    // A caller whose create raised has no list to destroy, so the first dictionary is given back
    // here.
    vdatatagDestroy(list->datatags);
    throw;
  }
}

// Does not free the strings and scraps the entries own; vattrlistDestroyEntries does both in the
// right order.
void vattrlistDestroy(vattrlist *list) {
  vdictDestroy(&list->values);
  vdatatagDestroy(list->datatags);
  list->datatags = nullptr;
}

// The entries stay in place and still name the freed values, so afterwards the list is fit for
// being destroyed, not for being read.
void vattrlistFree(vattrlist *list) {
  vattrlistIterator walk;
  vattrlistIterate(&walk, list);
  while (vattrlistNext(&walk)) {
    vdatatag *datatag = vattrlistIteratorDatatag(&walk);
    if (datatag) freeOwned(vdatatagGetKind(datatag), vdictIteratorValue(&walk.entries));
  }
}

void vattrlistDestroyEntries(vattrlist *list) {
  // Must come first: freeing walks the values and looks up their datatags, and the next call
  // destroys both.
  vattrlistFree(list);
  vattrlistDestroy(list);
}

// A shallow copy: strings and scraps are shared with the source, so just one of the two lists may
// free them. The destination is created here and must not already hold a list.
void vattrlistCopy(const vattrlist *source, vattrlist *destination) {
  vattrlistCreate(destination);
  vattrlistIterator walk;
  vattrlistIterate(&walk, source);
  while (vattrlistNext(&walk)) {
    const vname *name = vattrlistIteratorName(&walk);
    vdatatag *datatag = vattrlistIteratorDatatag(&walk);
    // Reals go through the float accessors; the other kinds, integers included, are carried over
    // as the stored word.
    if (datatag && isReal(vdatatagGetKind(datatag)))
      vattrlistSetReal(destination, name, datatag, vdictIteratorFloat(&walk.entries));
    else
      vattrlistSetPointer(destination, name, datatag, vdictIteratorValue(&walk.entries));
  }
}

void vattrlistCopyEntries(const vattrlist *source, vattrlist *destination) {
  // Brings over names, datatags and words; the walk below then replaces the shared strings and
  // scraps with copies, after which each list can free its own.
  vattrlistCopy(source, destination);
  vattrlistIterator walk;
  vattrlistIterate(&walk, source);
  while (vattrlistNext(&walk)) {
    const vname *name = vattrlistIteratorName(&walk);
    vdatatag *datatag = vattrlistIteratorDatatag(&walk);
    const void *word = vdictIteratorValue(&walk.entries);
    // A null string or scrap has nothing to duplicate, and the null already copied is right.
    if (!datatag || !word) continue;
    int kind = vdatatagGetKind(datatag);
    if (kind == vdatatagSTRING) {
      vdictSet(&destination->values, name, vstrCopy(static_cast<const vstr *>(word)));
    } else if (kind == vdatatagSCRAP) {
      vdatatagScrapGuard copy(vscrapNativeTypeableCreate());
      vscrapConvert(_vdatatagStackOf(static_cast<vinstance *>(const_cast<void *>(word))), _vdatatagStackOf(copy.get()));
      vdictSet(&destination->values, name, copy.get());
      copy.release();
    }
  }
}

// The entry keeps the freed word, so the caller must overwrite or clear it next, as
// vattrlistSetFromArgs does.
void vattrlistFreeValue(vattrlist *list, const vname *name) {
  vdatatag *datatag = datatagOf(list, name);
  if (datatag) freeOwned(vdatatagGetKind(datatag), wordOf(list, name));
}

void vattrlistSetFromArgs(vattrlist *list, const vname *name, vdatatag *datatag, varglist *arguments) {
  // The old value goes before the arguments are read, so they must not refer to it, for instance
  // by passing the list's own string back in.
  vattrlistFreeValue(list, name);
  if (!datatag) {
    // A null datatag means removal: the entry is dropped and the arguments are left untaken.
    if (vdictContains(&list->values, name)) vattrlistClear(list, name);
    return;
  }
  // Past this point the old value is gone: an entry whose new value cannot
  // be set is removed rather than left naming freed memory.
  try {
    storeValue(list, name, datatag, arguments);
  } catch (...) {
    // The name may be new, with no entry made before the raise, hence the test.
    if (vdictContains(&list->values, name)) vattrlistClear(list, name);
    throw;
  }
}

// Like the other two setters, this overwrites without freeing. If the name may hold a String or
// Scrap, call vattrlistFreeValue first.
void vattrlistSetInteger(vattrlist *list, const vname *name, vdatatag *datatag, int32_t value) {
  vdictSetInteger(&list->values, name, value);
  vdatatagDictSet(list->datatags, name, datatag);
}

void vattrlistSetReal(vattrlist *list, const vname *name, vdatatag *datatag, double value) {
  vdictSetFloat(&list->values, name, value);
  vdatatagDictSet(list->datatags, name, datatag);
}

// The word is stored as it is. Under a String or Scrap datatag the list takes it over, since
// vattrlistFree will free it.
void vattrlistSetPointer(vattrlist *list, const vname *name, vdatatag *datatag, const void *word) {
  vdictSet(&list->values, name, word);
  vdatatagDictSet(list->datatags, name, datatag);
}

// Drops the entry without freeing its value. The datatag is looked up first because a value may
// stand without one.
void vattrlistClear(vattrlist *list, const vname *name) {
  vdictRemove(&list->values, name);
  if (datatagOf(list, name)) vdatatagDictRemove(list->datatags, name);
}

// The iterator borrows both dictionaries, so the list must outlive the walk. The values drive it,
// and names come from their keys.
void vattrlistIterate(vattrlistIterator *iterator, const vattrlist *list) {
  vdictInitIterator(&iterator->entries, &list->values);
  iterator->datatags = list->datatags;
}

int vattrlistNext(vattrlistIterator *iterator) { return vdictNext(&iterator->entries); }

const vname *vattrlistIteratorName(const vattrlistIterator *iterator) {
  return static_cast<const vname *>(vdictIteratorKey(&iterator->entries));
}

// Looked up by name for the current entry; callers check for null before asking its kind.
vdatatag *vattrlistIteratorDatatag(const vattrlistIterator *iterator) {
  return vdatatagDictLookup(iterator->datatags, vattrlistIteratorName(iterator));
}

vscribe *vattrlistGetText(vattrlist *list, const vname *name) {
  vdatatag *datatag = datatagOf(list, name);
  if (!datatag) return nullptr;
  // Read before the kind is known, but used just by the character and integer branches.
  int32_t integer = vdictGetInteger(&list->values, name);
  switch (vdatatagGetKind(datatag)) {
    case vdatatagCHARACTER:
      // The mask undoes sign extension: a character kept as -23 becomes 233.
      return vscribeRepeat(integer & 0xFF, 1);
    case vdatatagBYTE:
    case vdatatagSHORT:
    case vdatatagINTEGER:
      return vnumPrintInteger(integer, vnumGetDecimalDigits(), vnumGetNormalFormat(), nullptr, 0, -1);
    case vdatatagUNSIGNED_BYTE:
    case vdatatagUNSIGNED_SHORT:
    case vdatatagUNSIGNED_INTEGER:
      return vnumPrintUnsigned(static_cast<uint32_t>(integer), vnumGetDecimalDigits(), vnumGetNormalFormat(), nullptr,
                               0, -1);
    case vdatatagSINGLE_FLOAT:
    case vdatatagDOUBLE_FLOAT:
      return vnumPrintRealDefault(vdictGetFloat(&list->values, name));
    case vdatatagSTRING:
      return scribeOf(static_cast<const char *>(wordOf(list, name)));
    case vdatatagTAG: {
      auto *tag = static_cast<const vname *>(wordOf(list, name));
      return tag ? vnameScribe(tag) : vscribeLiteral("");
    }
    default:
      raiseMismatched("Attribute cannot be scribed", datatag);
  }
}

const vname *vattrlistGetTag(vattrlist *list, const vname *name) {
  vdatatag *datatag = datatagOf(list, name);
  if (!datatag) return nullptr;
  switch (vdatatagGetKind(datatag)) {
    case vdatatagTAG:
      // May be null for an entry that holds a null tag, so a null answer does not prove the name
      // is absent.
      return static_cast<const vname *>(wordOf(list, name));
    case vdatatagSTRING:
      return vnameIntern(scribeOf(static_cast<const char *>(wordOf(list, name))));
    default:
      raiseMismatched("Not a tag", datatag);
  }
}
