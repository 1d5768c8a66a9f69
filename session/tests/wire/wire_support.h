// What the wire tests and the wire fuzz targets share (no test framework):
// comparing datatags by structure, and the cells a decoded value is read
// into and freeing what they hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vmem.h"
#include "runtime/vstr.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagcell.h"
#include "session/values/vdatatagscrap.h"
#include "session/wire/vrepdef_int.h"

namespace wiresupport {

inline bool named(const vdatatag *datatag) { return datatag->group && datatag->group->name; }

// The same datatag, or, for datatags in no named group, one of the same
// kind, scrap class and structure.
inline bool sameDatatag(vdatatag *left, vdatatag *right) {
  if (left == right) return true;
  if (!left || !right || named(left) || named(right)) return false;
  int kind = vdatatagGetKind(left);
  if (kind != vdatatagGetKind(right) || left->scrapClass != right->scrapClass) return false;
  switch (kind) {
    case vdatatagPOINTER:
      return sameDatatag(vdatatagGetPointerElement(left), vdatatagGetPointerElement(right));
    case vdatatagARRAY:
      return sameDatatag(vdatatagGetArrayElement(left), vdatatagGetArrayElement(right));
    case vdatatagSIZED_ARRAY:
      return vdatatagGetSizedArrayCount(left) == vdatatagGetSizedArrayCount(right) &&
             sameDatatag(vdatatagGetSizedArrayElement(left), vdatatagGetSizedArrayElement(right));
    case vdatatagSIZED_OPAQUE:
      return vdatatagGetSizedOpaqueSize(left) == vdatatagGetSizedOpaqueSize(right);
    case vdatatagCOMPOUND: {
      const vdatataglist *a = vdatatagGetCompoundMembers(left);
      const vdatataglist *b = vdatatagGetCompoundMembers(right);
      if (vdatataglistCount(a) != vdatataglistCount(b)) return false;
      for (uint32_t i = 0; i < vdatataglistCount(a); ++i)
        if (!sameDatatag(vdatataglistGet(a, i), vdatataglistGet(b, i))) return false;
      return true;
    }
    default:
      return false;
  }
}


// Datatags whose cells hold no pointer: nothing to free, and nothing a
// failed decoding can leave half made.
inline bool flat(vdatatag *datatag) {
  int kind = vdatatagGetKind(datatag);
  switch (kind) {
    case vdatatagSIZED_ARRAY:
      return flat(vdatatagGetSizedArrayElement(datatag));
    case vdatatagCOMPOUND: {
      const vdatataglist *members = vdatatagGetCompoundMembers(datatag);
      for (uint32_t i = 0; i < vdatataglistCount(members); ++i)
        if (!flat(vdatataglistGet(members, i))) return false;
      return true;
    }
    default:
      return kind <= vdatatagDOUBLE_FLOAT || kind == vdatatagTAG || kind == vdatatagSIZED_OPAQUE;
  }
}

// Datatags whose values can be read into allocated cells, zeroed, and
// freed again: scalars, Compounds and SizedArrays of them, SizedOpaque; at
// the top also a Scrap, or a Pointer to a flat value. (The cells a Pointer
// makes for its target are not cleared: a target that holds pointers is
// left half made, beyond freeing, when its decoding fails. A Scrap inside
// allocated cells would need a holder there, and an Array has no cell.)
inline bool cellFriendly(vdatatag *datatag, bool top) {
  int kind = vdatatagGetKind(datatag);
  switch (kind) {
    case vdatatagSCRAP:
      return top;
    case vdatatagPOINTER:
      return top && flat(vdatatagGetPointerElement(datatag));
    case vdatatagSIZED_ARRAY:
      return cellFriendly(vdatatagGetSizedArrayElement(datatag), false);
    case vdatatagSIZED_OPAQUE:
      return true;
    case vdatatagCOMPOUND: {
      const vdatataglist *members = vdatatagGetCompoundMembers(datatag);
      for (uint32_t i = 0; i < vdatataglistCount(members); ++i)
        if (!cellFriendly(vdatataglistGet(members, i), false)) return false;
      return true;
    }
    default:
      return kind <= vdatatagTAG || kind == vdatatagDATATAG;
  }
}

// Frees what the cell's value holds (not the cell). After a failed
// decoding the datatags it handed over are gone already: `decoded` 0
// leaves Datatag cells alone.
inline void freeCell(vdatatag *datatag, void *cell, bool decoded) {
  switch (vdatatagGetKind(datatag)) {
    case vdatatagSTRING:
      vstrDestroy(vdatatagCellGet<vstr *>(cell));
      return;
    case vdatatagDATATAG:
      if (decoded) _vdatatagDestroyUngrouped(vdatatagCellGet<vdatatag *>(cell));
      return;
    case vdatatagSCRAP: {
      vinstance *held = vdatatagCellGet<vinstance *>(cell);
      if (decoded) _vrepdefReleaseDatatags(held);
      vinstanceDestroy(held);
      return;
    }
    case vdatatagPOINTER:
      if (void *target = vdatatagCellGet<void *>(cell)) {
        freeCell(vdatatagGetPointerElement(datatag), target, decoded);
        vmemFree(target);
      }
      return;
    case vdatatagSIZED_ARRAY: {
      vdatatag *element = vdatatagGetSizedArrayElement(datatag);
      size_t size = _vdatatagGetValueSize(element);
      for (int32_t i = 0; i < vdatatagGetSizedArrayCount(datatag); ++i)
        freeCell(element, static_cast<char *>(cell) + static_cast<size_t>(i) * size, decoded);
      return;
    }
    case vdatatagCOMPOUND: {
      const vdatataglist *members = vdatatagGetCompoundMembers(datatag);
      size_t offset = 0, size = 0;
      for (uint32_t i = 0; i < vdatataglistCount(members); ++i) {
        vdatatag *member = vdatataglistGet(members, i);
        offset = i ? vdatatagNextOffset(offset, size, vdatatagGetAlignment(member)) : 0;
        size = _vdatatagGetValueSize(member);
        freeCell(member, static_cast<char *>(cell) + offset, decoded);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace wiresupport
