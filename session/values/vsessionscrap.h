// Session value scraps: the scrap kinds that values travelling between
// sessions need beyond the core ones, their native storage, and the engine
// scrap.
//
// Kind classes (global, each storing itself as its kind in slot 15; one
// word per instance):
//
//   vabstractPointer   (vscrapConvertible) 18 set, 19 get: the value pointed
//                      to, as a scrap; get answers a new scrap the caller
//                      destroys, or null; set takes the scrap (null: none)
//   vabstractDatatag   18 set, 19 get: a datatag
//   vabstractLonglong  18 set, 19 get: a signed 64-bit integer
//   vabstractScrap     18 set, 19 get: any scrap (get: a new one, the
//                      caller's; set takes it)
//   vabstractUnion     18 setSelector, 19 getSelector, 20 setValue,
//                      21 getValue: a 32-bit selector and a value scrap
//   vabstractArglist   (vscrapCompound) the arguments of a primitive
//
// Their get and set default to Scrap/Unimplemented; copyTo passes the
// value (the destination's set with self's get; a union's selector first).
// They print as "{* value }" ("{* NULL }"), "{ dump}\n", "[ hi: %d, lo: %d
// ]", "{:: value ::}" and "[ switch (%d) \n value\n]".
//
// Native classes store the values in memory: _vnatscrapPointer,
// _vnatscrapDatatag, _vnatscrapLonglong, _vnatscrapScrap, _vnatscrapUnion,
// and vnatscrapCompound / vnatscrapArglist (a vector of native scraps with
// their iterators vnatscrapCompoundIter / vnatscrapArglistIter). Pointer,
// scrap and union values are always kept as native copies: the setter
// consumes what it is given; get answers a reference.
// _vkelprodefPairNativeScraps registers each kind with its native class, so
// a native typeable takes on any of these kinds.
//
// The engine scrap (vsessionEngineScrapClass, a vscrapTypeable) is what
// engines make for the arguments and the result of a primitive: typed by
// one datatag (mode 0) or a datatag list (mode 1), holding on demand a
// native typeable that takes on the kind of what is imported into it.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "session/values/vdatatag.h"

// ---- slots ----------------------------------------------------------------------

typedef void (*vabstractPointerSetFunc)(vdelegatorStack *self, vinstance *scrap);  // takes it; may be null
typedef vinstance *(*vabstractPointerGetFunc)(vdelegatorStack *self);              // the caller's, or null
typedef void (*vabstractDatatagSetFunc)(vdelegatorStack *self, vdatatag *datatag);
typedef vdatatag *(*vabstractDatatagGetFunc)(vdelegatorStack *self);
typedef void (*vabstractLonglongSetFunc)(vdelegatorStack *self, int64_t value);
typedef int64_t (*vabstractLonglongGetFunc)(vdelegatorStack *self);
typedef void (*vabstractScrapSetFunc)(vdelegatorStack *self, vinstance *scrap);  // takes it
typedef vinstance *(*vabstractScrapGetFunc)(vdelegatorStack *self);              // the caller's
typedef void (*vabstractUnionSetSelectorFunc)(vdelegatorStack *self, int32_t selector);
typedef int32_t (*vabstractUnionGetSelectorFunc)(vdelegatorStack *self);
typedef void (*vabstractUnionSetValueFunc)(vdelegatorStack *self, vinstance *scrap);  // takes it; may be null
typedef vinstance *(*vabstractUnionGetValueFunc)(vdelegatorStack *self);              // the caller's, or null

inline constexpr vclassSlotId<18, vabstractPointerSetFunc> vabstractPointerSLOT_SET{};
inline constexpr vclassSlotId<19, vabstractPointerGetFunc> vabstractPointerSLOT_GET{};
inline constexpr vclassSlotId<18, vabstractDatatagSetFunc> vabstractDatatagSLOT_SET{};
inline constexpr vclassSlotId<19, vabstractDatatagGetFunc> vabstractDatatagSLOT_GET{};
inline constexpr vclassSlotId<18, vabstractLonglongSetFunc> vabstractLonglongSLOT_SET{};
inline constexpr vclassSlotId<19, vabstractLonglongGetFunc> vabstractLonglongSLOT_GET{};
inline constexpr vclassSlotId<18, vabstractScrapSetFunc> vabstractScrapSLOT_SET{};
inline constexpr vclassSlotId<19, vabstractScrapGetFunc> vabstractScrapSLOT_GET{};
inline constexpr vclassSlotId<18, vabstractUnionSetSelectorFunc> vabstractUnionSLOT_SET_SELECTOR{};
inline constexpr vclassSlotId<19, vabstractUnionGetSelectorFunc> vabstractUnionSLOT_GET_SELECTOR{};
inline constexpr vclassSlotId<20, vabstractUnionSetValueFunc> vabstractUnionSLOT_SET_VALUE{};
inline constexpr vclassSlotId<21, vabstractUnionGetValueFunc> vabstractUnionSLOT_GET_VALUE{};

inline constexpr int vabstractSCALAR_RECORD_SIZE = vclassRecordSizeFor(19);
inline constexpr int vabstractUNION_RECORD_SIZE = vclassRecordSizeFor(21);

// The engine scrap: 18 entype (overridden), 19 set single, 20 set list,
// 21 datatag, 22 datatag list.
typedef void (*vsessionEngineScrapSetSingleFunc)(vdelegatorStack *self, vdatatag *datatag);
typedef void (*vsessionEngineScrapSetListFunc)(vdelegatorStack *self, vdatataglist *list);
typedef vdatatag *(*vsessionEngineScrapDatatagFunc)(vdelegatorStack *self);
typedef vdatataglist *(*vsessionEngineScrapListFunc)(vdelegatorStack *self);
inline constexpr vclassSlotId<19, vsessionEngineScrapSetSingleFunc> vsessionEngineScrapSLOT_SET_SINGLE{};
inline constexpr vclassSlotId<20, vsessionEngineScrapSetListFunc> vsessionEngineScrapSLOT_SET_LIST{};
inline constexpr vclassSlotId<21, vsessionEngineScrapDatatagFunc> vsessionEngineScrapSLOT_DATATAG{};
inline constexpr vclassSlotId<22, vsessionEngineScrapListFunc> vsessionEngineScrapSLOT_DATATAG_LIST{};
inline constexpr int vsessionEngineScrapRECORD_SIZE = vclassRecordSizeFor(22);

// ---- instances ----------------------------------------------------------------------

typedef struct _vnatscrapPointerInstance {
  vdelegator delegator;
  vinstance *value;  // a native scrap, owned, or null
} _vnatscrapPointerInstance;

typedef struct _vnatscrapDatatagInstance {
  vdelegator delegator;
  vdatatag *value;  // not owned
} _vnatscrapDatatagInstance;

typedef struct _vnatscrapLonglongInstance {
  vdelegator delegator;
  uint32_t low;
  uint32_t high;
} _vnatscrapLonglongInstance;

typedef struct _vnatscrapScrapInstance {
  vdelegator delegator;
  vinstance *value;  // a native scrap, owned (an empty typeable at first)
} _vnatscrapScrapInstance;

typedef struct _vnatscrapUnionInstance {
  vdelegator delegator;
  int32_t selector;
  vinstance *value;  // a native scrap, owned, or null
} _vnatscrapUnionInstance;

// vnatscrapCompound and vnatscrapArglist.
typedef struct vnatscrapCompoundInstance {
  vdelegator delegator;
  vinstance **begin;  // native scraps, owned; room for 4 at first
  vinstance **end;
  vinstance **limit;
} vnatscrapCompoundInstance;

typedef struct vnatscrapCompoundIterInstance {
  vscrapIterator iterator;
  int32_t index;  // -1 before the first element
} vnatscrapCompoundIterInstance;

typedef struct vsessionEngineScrapInstance {
  vdelegator delegator;
  vinstance *held;   // a native typeable, owned, made on demand
  int32_t mode;      // 0: typed by one datatag; 1: by a datatag list
  const void *type;  // the datatag or the list, not owned
} vsessionEngineScrapInstance;

// ---- classes (global, built on first use by their getters) ------------------------------

vclass *vabstractPointer(void);
vclass *vabstractDatatag(void);
vclass *vabstractLonglong(void);
vclass *vabstractScrap(void);
vclass *vabstractUnion(void);
vclass *vabstractArglist(void);
vclass *_vnatscrapPointer(void);
vclass *_vnatscrapDatatag(void);
vclass *_vnatscrapLonglong(void);
vclass *_vnatscrapScrap(void);
vclass *_vnatscrapUnion(void);
vclass *vnatscrapCompound(void);
vclass *vnatscrapArglist(void);
vclass *vnatscrapCompoundIter(void);
vclass *vnatscrapArglistIter(void);
vclass *vsessionEngineScrapClass(void);

// Registers, once, each of these kinds with its native class (and
// vscrapCompound with vnatscrapCompound).
void _vkelprodefPairNativeScraps(void);

// The get of the first vabstractPointer along the stack: a new scrap the
// caller destroys, or null.
vinstance *vabstractPointerGet(vdelegatorStack stack);
