// Signatures: what a primitive is called and what it takes and answers.
//
// A signature is a persistent object (resource/objects/vobject.h) whose tag
// is the primitive's name, with the datatag of its result (null: the
// primitive answers nothing) and the ordered list of its argument
// datatags. Services key their primitives by it, statements name and encode
// their requests with it, and the protocol types the values on the wire by
// it. A signature never owns its datatags.
//
// Class "vsignatureClass" (global), below vobjectClass, with the same
// slots: 11 init (no result, no arguments), 12 destroy (frees the list),
// 13 copy, 14 copy-init, 15 load, 16 store, 18 set tag (names it).
//
// Stored form, beside the object's "Class" and "Tag": "ReturnValue", a
// dictionary holding the reference (group and name) of the result datatag,
// absent without result; "Arguments", an array of such dictionaries, one
// per argument, absent without arguments. Storing needs every datatag in a
// named group (Arg/Incomplete Datatag); what was written before a failure
// stays written. Loading resolves each reference through the registered
// groups (Arg/Unknown Datatag).
#pragma once

#include <type_traits>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatataglist.h"

typedef struct vsignature {
  vobject object;          // the class and the tag (the primitive's name)
  vdatatag *result;        // not owned; null: no result
  vdatataglist arguments;  // the argument datatags in order, not owned
} vsignature;

// The class, built on first use (also interns the keys of the stored form).
vclass *vsignatureGetClass(void);
// A new signature without name, result or arguments; destroyed with
// vinstanceDestroy.
inline vsignature *vsignatureCreate(void) {
  return reinterpret_cast<vsignature *>(vinstanceCreate(vsignatureGetClass()));
}
// Names the signature (its tag) through slot 18.
inline void vsignatureSetName(vsignature *signature, const vname *name) { vobjectSetTag(&signature->object, name); }
inline const vname *vsignatureGetName(const vsignature *signature) { return signature->object.tag; }

// Appends each datatag in order up to the first null.
template <class... Datatags>
void vsignatureSetArguments(vsignature *signature, Datatags... datatags) {
  static_assert((std::is_convertible_v<Datatags, vdatatag *> && ...), "arguments are datatags");
  bool ended = false;
  ((ended = ended || !static_cast<vdatatag *>(datatags),
    ended ? void() : vdatataglistAppend(&signature->arguments, datatags)),
   ...);
}

// A datatag reference, written and resolved as vdatatagStoreReference and
// vdatatagLoadReference do.
vdatatag *vsignatureLoadDatatag(vresource dictionary);
void vsignatureStoreDatatag(vdatatag *datatag, vresource dictionary);

// The standard shutdown signature "vkelShutdownService": no arguments, no
// result; made in static storage on the first call and never destroyed.
vsignature *vkelGetShutdownSignature(void);
