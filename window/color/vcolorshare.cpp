// Shared colours: the sorted table that interns RGB values with their
// specs, reference counts, and the per-device data ring.
#include <cstdint>

#include "runtime/varray.h"
#include "runtime/vpool.h"
#include "runtime/vring.h"
#include "window/color/vcolor.h"
#include "window/color/vcolor_int.h"

using namespace vcolorinternal;

namespace {

// Table order: red, green, blue, then the spec's address.
bool lessThan(const vcolor &a, const vcolor &b) {
  for (int i = 0; i < 3; ++i)
    if (a.component[i] != b.component[i]) return a.component[i] < b.component[i];
  return reinterpret_cast<uintptr_t>(a.spec) < reinterpret_cast<uintptr_t>(b.spec);
}

bool sameKey(const vcolor &a, const vcolor &b) {
  return a.spec == b.spec && a.component[0] == b.component[0] && a.component[1] == b.component[1] &&
         a.component[2] == b.component[2];
}

// The index of the first entry not below the key.
int lowerBound(vcolorShared *const *table, const vcolor &key) {
  int low = 0, high = varrayCount(table);
  while (low < high) {
    int middle = low + (high - low) / 2;
    if (lessThan(table[middle]->color, key))
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

void removeFromTable(Module *m, vcolorShared *shared) {
  int n = varrayCount(m->table);
  int i = lowerBound(m->table, shared->color);
  // Keys are unique, so the bisection lands on the record itself.
  if (i < n && m->table[i] == shared)
    varrayDelete(reinterpret_cast<void **>(&m->table), i, 1, 1, sizeof(vcolorShared *));
}

void release(Module *m, vcolorShared *shared) {
  if (shared->count >= vcolorPERMANENT_COUNT) return;
  if (--shared->count > 0) return;
  vring *ring = shared->ring;
  shared->ring = nullptr;
  // At exit the members may be gone already (their module destroyed).
  if (ring && vringIsStarted()) vringDestroy(ring);
  if (!shared->outsideTable) removeFromTable(m, shared);
  if (vpoolContains(m->shared, shared)) vpoolFree(m->shared, shared);
}

vcolorShared *newOutside(const vcolorModel *model) {
  Module *m = module();
  modelIndex(model);
  vcolorShared *shared = static_cast<vcolorShared *>(vpoolAlloc(m->shared));
  vcolorInitModel(&shared->color, model);
  shared->ring = nullptr;
  shared->outsideTable = 1;
  shared->count = 1;
  return shared;
}

}  // namespace

namespace vcolorinternal {

// Every colour in the table is given count 1 and marked outside the table
// before it is released, so the walk never edits the table.
void shutdownShared(Module *m) {
  int n = varrayCount(m->table);
  for (int i = 0; i < n; ++i) {
    vcolorShared *shared = m->table[i];
    shared->count = 1;
    shared->outsideTable = 1;
    release(m, shared);
  }
}

}  // namespace vcolorinternal

vcolorShared *vcolorIntern(const vcolor *colour) {
  Module *m = module();
  vcolor *key = &m->scratch[RGB];
  _vcolorConvert(colour, key, &vcolorModelRGB);
  int i = lowerBound(m->table, *key);
  if (i < varrayCount(m->table) && sameKey(m->table[i]->color, *key)) {
    vcolorRetain(m->table[i]);
    return m->table[i];
  }
  vcolorShared *shared = static_cast<vcolorShared *>(vpoolAlloc(m->shared));
  shared->color = *key;
  shared->ring = nullptr;
  shared->count = 1;
  try {
    varrayInsert(reinterpret_cast<void **>(&m->table), i, &shared, sizeof shared);
  } catch (...) {
    vpoolFree(m->shared, shared);
    throw;
  }
  shared->outsideTable = 0;
  return shared;
}

vcolorShared *vcolorLoadIntern(vresource resource) {
  vcolor loaded;
  vcolorLoadInit(&loaded, resource);
  return vcolorIntern(&loaded);
}

void vcolorRetain(vcolorShared *shared) {
  if (shared->count < vcolorPERMANENT_COUNT) ++shared->count;
}

void vcolorRelease(vcolorShared *shared) { release(module(), shared); }

vcolorShared *vcolorGetBlack(void) { return module()->black; }
vcolorShared *vcolorGetWhite(void) { return module()->white; }

vcolorShared *vcolorCreateShared(void) { return newOutside(&vcolorModelRGB); }
vcolorShared *vcolorCreateSharedModel(const vcolorModel *model) { return newOutside(model); }

vring *vcolorAttachData(vcolorShared *shared, const vringOps *kind) { return vringAttach(&shared->ring, kind, shared); }
