// What the datatag scrap sources share. Not for use outside session/values.
#pragma once

#include <cstddef>

#include "runtime/vclass.h"
#include "runtime/vguard.h"
#include "session/values/vdatatagscrap.h"

// The shared delegates, by index; null until the base class is built and
// after the exit.
extern vinstance *_vdatatagDelegates[vdatatagDELEGATE_COUNT];

inline void _vdatatagDestroyInstance(vinstance *object) { vinstanceDestroy(object); }
using vdatatagScrapGuard = vguard<vinstance, _vdatatagDestroyInstance>;

inline vdelegatorStack _vdatatagStackOf(vinstance *object) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, object);
  return stack;
}

// The object a slot function acts on: the datatag scrap itself (for the
// scrap classes' slots) or the datatag scrap just below the delegate (for
// the delegates' slots; Arg when there is none).
template <class Instance>
inline Instance *_vdatatagScrapSelf(vdelegatorStack *self) {
  return reinterpret_cast<Instance *>(vdelegatorStackCurrent(self));
}
vdatatagScrap *_vdatatagOwnerScrap(vdelegatorStack *self);
template <class Instance>
inline Instance *_vdatatagScrapOwner(vdelegatorStack *self) {
  return reinterpret_cast<Instance *>(_vdatatagOwnerScrap(self));
}

// The instance of the scalar scraps and of the Pointer scrap: where the
// value's cell is, and the inline cell a value given in a call is kept in.
typedef struct vdatatagScalarScrap {
  vdatatagScrap scrap;
  void *value;
  alignas(8) unsigned char cell[8];
} vdatatagScalarScrap;

// Storage a kind operation is about to use; Arg/Null when the scrap was
// given none.
void *_vdatatagRequireStorage(void *storage);

// The next-delegate slot function of a scrap class whose one delegate is
// the shared delegate of `delegateIndex`.
vdelegatorNextDelegateFunc _vdatatagSharedNext(int delegateIndex);
// The scrap class in *cache, built on the first call: a subclass of
// vdatatagScrapClass with that instance size, then the steps (slot pairs
// and callables, as vclassBuildOnce takes them).
template <class... Slots>
vclass *_vdatatagBuildScrapClass(vclass **cache, const char *name, size_t instanceSize, const Slots &...slots) {
  return vclassBuildOnce(cache, vdatatagScrapClass, vdatatagScrapRECORD_SIZE, instanceSize, name, slots...);
}
// The delegate class in *cache, built on the first call: a subclass of the
// kind class (a class or its getter) with the kind's record, then the steps.
template <class Kind, class... Slots>
vclass *_vdatatagBuildDelegateClass(vclass **cache, const Kind &kind, const char *name, const Slots &...slots) {
  return vclassBuildOnce(cache, kind, 0, sizeof(vdelegator), name, slots...);
}

// The checks and stores of the scalar scraps' set, on a cell: an integer
// of the kind's range (Arg/Range outside it), a real (a SingleFloat within
// the single range, Arg/Range otherwise).
void _vdatatagCellSetInteger(int kind, void *cell, int32_t value);
void _vdatatagCellSetReal(int kind, void *cell, double value);
// The size of the cell of a value of the datatag (its value size), found
// without making a scrap for the kinds of a fixed width.
size_t _vdatatagCellSize(vdatatag *datatag);
// Grows, shrinks or frees a vector of `count` items of `size` bytes kept
// by an Array or Opaque value at the two locations (new items cleared;
// Arg/Range past INT32_MAX items).
void _vdatatagResizeVector(void **itemsLocation, int32_t *countLocation, uint32_t count, size_t size);

// Where a datatag scrap keeps its value, for code that reads and writes
// value cells directly (the value encoding) instead of converting a scrap
// per item: the value's cell for the kinds with one, an Array's count and
// item pointer and its items' cell size, a List's member scraps. A field
// the kind does not use is null (0).
typedef struct _vdatatagPlace {
  vdatatag *datatag;
  void *cell;
  int32_t *count;
  void **items;
  size_t itemSize;
  vinstance **members;
  uint32_t memberCount;
} _vdatatagPlace;
// False (the place untouched) unless the scrap is one of the datatag
// scrap classes of Boolean to Tag, Pointer, Array, SizedArray, Compound or
// List, the class its datatag's kind names, with its storage given.
bool _vdatatagPlaceOf(vinstance *scrap, _vdatatagPlace *place);

// The element count of a SizedArray or Array (or byte count) at hand:
// negative counts raise Arg/Range.
uint32_t _vdatatagCheckedCount(int32_t count);
// count * size, Arg/Range when it does not fit the host.
size_t _vdatatagCheckedProduct(size_t count, size_t size);

// The delegate classes of the constructed kinds (vdatatagscrapbuilt.cpp).
vclass *vdatatagOpaqueDelegate(void);
vclass *vdatatagSizedOpaqueDelegate(void);
vclass *vdatatagDictDelegate(void);
vclass *vdatatagArrayDelegate(void);
vclass *vdatatagSizedArrayDelegate(void);
vclass *vdatatagPointerDelegate(void);
vclass *vdatatagCompoundDelegate(void);
vclass *vdatatagListScrapDelegate(void);
vclass *vdatatagUnionDelegate(void);
vclass *vdatatagMyDelegate(void);
