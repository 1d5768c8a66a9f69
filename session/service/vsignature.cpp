// Signatures and their stored form; the shutdown signature.
#include "session/service/vsignature.h"

#include <algorithm>
#include <cstdint>

#include "runtime/vname.h"

namespace {

// Implements a persistent object that pairs a result datatag with an ordered list of argument
// datatags, and moves it to and from a resource dictionary. vsignatureGetClass builds the class
// once, installs the slot functions below and interns the two keys that loading and storing share,
// so the class has to exist before either runs. Each slot function also runs the vobject class's
// slot for the inherited part: first when building, copying or storing, last when destroying.
// Destroying frees the list itself and leaves the datatags alone.
vclass *signatureClass = nullptr;
const vname *keyReturnValue = nullptr;
const vname *keyArguments = nullptr;

// Loading reserves room for this many arguments at most at once; a longer
// stored list grows as its references resolve, so a count read from a file
// cannot ask for memory the file does not back.
constexpr uint32_t kLoadReserve = 4096;

vsignature *asSignature(void *object) { return static_cast<vsignature *>(object); }

// The slot comes from vobjectGetClass(), not from the object's own class: there the init slot is
// signatureInit, which would call itself without end.
void superInit(vinstance *object) { vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(object); }

void signatureInit(vinstance *object) {
  superInit(object);
  vsignature *signature = asSignature(object);
  signature->result = nullptr;
  vdatataglistInit(&signature->arguments);
}

void signatureDestroy(vinstance *object) {
  vdatataglistFree(&asSignature(object)->arguments);
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(object);
}

// The destination is already a signature with a live list, so the list is replaced in place. Both
// signatures then point at the same datatags.
void signatureCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, destination);
  vdatataglistCopyInto(&asSignature(source)->arguments, &asSignature(destination)->arguments);
  asSignature(destination)->result = asSignature(source)->result;
}

vobject *signatureCopyInit(vobject *source, vobject *memory) {
  vobject *made = vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY_INIT)(source, memory);
  asSignature(memory)->result = asSignature(source)->result;
  // Unlike signatureCopy, this fills raw memory: there is no earlier list to replace, so the list
  // is initialised and copied in one step.
  vdatataglistInitCopy(&asSignature(source)->arguments, &asSignature(memory)->arguments);
  return made;
}

// Expects result and arguments initialised: a missing key leaves the null result or the empty list
// as it was.
void loadArguments(vsignature *signature, vresource dictionary) {
  vresource stored = 0;
  if (vresourceTestGet(dictionary, keyReturnValue, &stored)) signature->result = vsignatureLoadDatatag(stored);
  if (!vresourceTestGet(dictionary, keyArguments, &stored)) return;
  uint32_t count = vresourceCount(stored);
  // A count of 3 reserves 3, a count of 1000000 reserves 4096; the loop still visits every
  // element.
  vdatataglistSetCapacity(&signature->arguments, std::min(count, kLoadReserve));
  for (uint32_t i = 0; i < count; ++i)
    vdatataglistAppend(&signature->arguments, vsignatureLoadDatatag(vresourceGetElement(stored, i)));
}

void signatureLoadInit(vobject *memory, vresource dictionary) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, dictionary);
  vsignature *signature = asSignature(memory);
  // Both fields are set before loading, because the handler below frees the list however far
  // loading got.
  signature->result = nullptr;
  vdatataglistInit(&signature->arguments);
  try {
    loadArguments(signature, dictionary);
  } catch (...) {
    vdatataglistFree(&signature->arguments);
    throw;
  }
}

void signatureStore(vobject *object, vresource dictionary) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, dictionary);
  vsignature *signature = asSignature(object);
  if (signature->result)
    vsignatureStoreDatatag(signature->result, vresourceCreate(dictionary, keyReturnValue, vresDICTIONARY));
  else
    vresourceRemoveIfPresent(dictionary, keyReturnValue);
  uint32_t count = vdatataglistCount(&signature->arguments);
  if (count == 0) {
    vresourceRemoveIfPresent(dictionary, keyArguments);
    return;
  }
  vresource array = vresourceCreateArray(dictionary, keyArguments, vresDICTIONARY, count);
  for (uint32_t i = 0; i < count; ++i)
    vsignatureStoreDatatag(vdatataglistGet(&signature->arguments, i),
                           vresourceCreateArrayElement(array, i, vresDICTIONARY));
}

}  // namespace

vclass *vsignatureGetClass(void) {
  auto internKeys = [](vclass *) {
    keyReturnValue = vnameInternLiteral("ReturnValue");
    keyArguments = vnameInternLiteral("Arguments");
    vnameInternLiteral("Name");
    vnameInternLiteral("Group");
  };
  return vclassBuildOnce(&signatureClass, vobjectGetClass, vobjectRECORD_SIZE, sizeof(vsignature), "vsignatureClass",
                         internKeys,
                         vobjectStoredSlots({signatureInit, signatureDestroy, signatureCopy, signatureCopyInit,
                                             signatureLoadInit, signatureStore}));
}

vdatatag *vsignatureLoadDatatag(vresource dictionary) { return vdatatagLoadReference(dictionary); }

void vsignatureStoreDatatag(vdatatag *datatag, vresource dictionary) { vdatatagStoreReference(datatag, dictionary); }

vsignature *vkelGetShutdownSignature(void) {
  // Static storage with no destructor: the signature lives until the
  // process ends.
  alignas(vsignature) static unsigned char storage[sizeof(vsignature)];
  static vsignature *shutdown = nullptr;
  if (!shutdown) {
    auto *made = asSignature(vinstanceInitInPlace(storage, vsignatureGetClass()));
    vsignatureSetName(made, vnameInternLiteral("vkelShutdownService"));
    // Set only after naming, so if building or naming raises, the next call starts over.
    shutdown = made;
  }
  return shutdown;
}
