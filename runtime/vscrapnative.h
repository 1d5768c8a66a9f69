// Native scraps: values kept in memory.
//
// One concrete subclass per scrap kind stores its value in the instance
// (vscrapNativeInteger holds an int32_t, vscrapNativeArray a vector of
// items, ...). A native typeable holder, vscrapNativeTypeable, starts
// without a kind and becomes a scrap of whatever kind is first imported into
// it: its entype looks the kind up in a table from kind classes to native
// classes and makes an instance of that native class its one delegate.
// Containers keep what they are handed as native typeables
// (vscrapMakeNative), whatever storage it came from.
//
// Class tree (slots as in runtime/vscrap.h):
//
//   vscrapBoolean    -> vscrapNativeBoolean    18 set, 19 get
//   vscrapCharacter  -> vscrapNativeCharacter  18, 19
//   vscrapFixed      -> vscrapNativeFixed      18, 19
//   vscrapInteger    -> vscrapNativeInteger    18, 19
//   vscrapFloat      -> vscrapNativeFloat      18, 19
//   vscrapTag        -> vscrapNativeTag        18, 19
//   vscrapString     -> vscrapNativeString     11 init, 12 destroy, 18, 19
//   vscrapBlock      -> vscrapNativeBlock      11, 12, 18 size, 19 setSize, 20 read, 21 write
//   vscrapArray      -> vscrapNativeArray      11, 12, 21 count, 22 setCount, 23 get, 24 set
//   vscrapDictionary -> vscrapNativeDictionary 11, 12, 18 iteratorClass, 19 clear,
//                                              21 get, 22 set, 23 remove
//   vscrapDictionaryIterator -> vscrapNativeDictIterator 13 start, 14 finish,
//                                              15 next, 16 value, 17 key
//   vscrapTypeable   -> vscrapNativeTypeable   11, 12, 13 nextDelegate, 18 entype
//
// Every scalar class also initialises its value (zero, or a null tag), so a
// new scalar reads as zero until set.
//
// Ownership:
// - a native array or dictionary owns its items, a native typeable its
//   delegate; destroying the container destroys them;
// - what set (and add) is handed becomes the container's, on the failure
//   paths too; what get and an iterator's value answer is a new
//   vscrapReference the caller destroys, and it must be destroyed before the
//   container changes or drops the item it points to;
// - a native string owns its text only when its literal flag is 0 (texts
//   of literal and name scribes are kept by pointer, not copied);
// - a native block frees its data only when it owns it.
//
// Widths on this host (runtime/vport.h): the stored values keep their
// documented widths (int32_t booleans, integers and 16.16 fixed values, one
// byte for a character, a double for a float, uint32_t block sizes, offsets,
// counts and array indexes); an array's item vector and the dictionary's
// entries are pointers (8 bytes here).
//
// Every class is global, registered under its own name, and built on first
// use by its getter; the getters of the native classes register each class
// in the kind table as they build it.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vfixed.h"
#include "runtime/vscrap.h"

// ---- instances -------------------------------------------------------------------

typedef struct vscrapNativeBooleanInstance {
  vdelegator delegator;
  int32_t value;  // a non-zero value is kept as it was set, not reduced to 1
} vscrapNativeBooleanInstance;

typedef struct vscrapNativeCharacterInstance {
  vdelegator delegator;
  uint8_t value;  // the low 8 bits of what was set; get answers it zero-extended
} vscrapNativeCharacterInstance;

typedef struct vscrapNativeFixedInstance {
  vdelegator delegator;
  vfixed value;  // 16.16
} vscrapNativeFixedInstance;

typedef struct vscrapNativeIntegerInstance {
  vdelegator delegator;
  int32_t value;
} vscrapNativeIntegerInstance;

typedef struct vscrapNativeFloatInstance {
  vdelegator delegator;
  double value;
} vscrapNativeFloatInstance;

typedef struct vscrapNativeTagInstance {
  vdelegator delegator;
  const vname *value;  // null until set
} vscrapNativeTagInstance;

typedef struct vscrapNativeStringInstance {
  vdelegator delegator;
  // literal 1: zero-terminated text the scrap does not own (a literal or a
  // name); literal 0: an owned counted string (vstr).
  const char *text;
  int literal;
} vscrapNativeStringInstance;

typedef struct vscrapNativeBlockInstance {
  vdelegator delegator;
  void *data;     // null when there is none
  uint32_t size;  // in bytes
  int owns;       // 1 when the scrap allocated the data (and frees it)
} vscrapNativeBlockInstance;

typedef struct vscrapNativeArrayInstance {
  vdelegator delegator;
  // The items (native typeables), and the end of the allocated room. All
  // null while nothing was ever allocated.
  vinstance **begin;
  vinstance **end;
  vinstance **limit;
} vscrapNativeArrayInstance;

typedef struct vscrapNativeDictionaryInstance {
  vdelegator delegator;
  vdict entries;  // names (vnameHash) to native typeables, owned
} vscrapNativeDictionaryInstance;

typedef struct vscrapNativeTypeableInstance {
  vdelegator delegator;
  vinstance *delegate;  // the native scrap it became, owned; null while untyped
} vscrapNativeTypeableInstance;

// ---- classes -----------------------------------------------------------------------

// The typeable holder's class. Building it builds the kind table and every
// native class: array, block, boolean, character, dictionary, fixed,
// integer, float, string, tag.
vclass *vscrapGetNativeTypeableClass(void);

// The native classes; each getter builds its class and registers it in the
// kind table for its kind (unless another native class was registered for
// that kind already).
vclass *vscrapNativeArray(void);
vclass *vscrapNativeBlock(void);
vclass *vscrapNativeBoolean(void);
vclass *vscrapNativeCharacter(void);
vclass *vscrapNativeDictionary(void);
vclass *vscrapNativeFixed(void);
vclass *vscrapNativeInteger(void);
vclass *vscrapNativeFloat(void);
vclass *vscrapNativeString(void);
vclass *vscrapNativeTag(void);
// The iterator class of native dictionaries (built with the dictionary).
vclass *vscrapNativeDictIterator(void);

// Enters (kind class, native class) in the kind table, replacing an earlier
// entry for that kind; builds the typeable class first. Null arguments
// raise Arg/Null.
void vscrapRegisterNativeClass(vclass *kind, vclass *nativeClass);
// The native class registered for the kind, or null.
vclass *vscrapGetNativeClass(vclass *kind);

// ---- making native scraps ---------------------------------------------------------

// A new native typeable with no delegate.
vinstance *vscrapNativeTypeableCreate(void);
// A new empty native array.
vinstance *vscrapNativeArrayCreate(void);
// A new native string set from the scribe, which is consumed (on failure
// too).
vinstance *vscrapNativeStringCreate(vscribe *text);

// A native typeable holding the scrap's value; consumes the scrap. A native
// typeable (or an instance of a subclass) is returned itself. Otherwise the
// scrap is converted into a new native typeable and destroyed. When the
// conversion fails, the scrap and the new typeable are destroyed and the
// conversion's exception propagates. A null scrap raises Arg/Null.
vinstance *vscrapMakeNative(vinstance *scrap);
