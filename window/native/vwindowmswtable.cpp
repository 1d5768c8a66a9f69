// The window table: realised windows by their handle, open addressing with
// linear probing; every lookup and removal looks at each slot at most once.
// The table grows before an insertion would find it full, so it always
// keeps an empty slot except while it is being rebuilt.
#include <cstdint>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vprime.h"
#include "window/native/vwindowmsw_int.h"

namespace vwindowmsw {

namespace {

uint32_t home(const Table &table, HWND hwnd) {
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(hwnd) / 4) % table.size);
}

HWND handleOf(vwindow *window) { return recordOf(window)->hwnd; }

void put(Table &table, vwindow *window) {
  uint32_t at = home(table, handleOf(window));
  while (table.slots[at]) at = (at + 1) % table.size;
  table.slots[at] = window;
  ++table.count;
}

// The slot holding the window of that handle, or size when none does. A
// probe chain never has holes (removal re-enters what follows a freed
// slot), so the search ends at the first empty slot, and after every slot
// was looked at once in a full table.
uint32_t slotOf(const Table &table, HWND hwnd) {
  if (!table.size) return 0;
  uint32_t at = home(table, hwnd);
  for (uint32_t looked = 0; looked < table.size; ++looked, at = (at + 1) % table.size) {
    vwindow *window = table.slots[at];
    if (!window) break;
    if (handleOf(window) == hwnd) return at;
  }
  return table.size;
}

}  // namespace

void tableMake(Table &table, uint32_t size) {
  table.slots = static_cast<vwindow **>(vmemAllocZeroed(size * sizeof(vwindow *)));
  table.size = size;
  table.count = 0;
}

void tableFree(Table &table) {
  vmemFree(table.slots);
  table = {};
}

void tableEnter(Table &table, vwindow *window) {
  if (table.count >= table.size) {
    Table grown{};
    tableMake(grown, vnameNextPrime(2 * table.size));
    for (uint32_t i = 0; i < table.size; ++i)
      if (table.slots[i]) put(grown, table.slots[i]);
    vmemFree(table.slots);
    table = grown;
  }
  put(table, window);
}

vwindow *tableFind(const Table &table, HWND hwnd) {
  if (!table.count) return nullptr;
  uint32_t at = slotOf(table, hwnd);
  return at < table.size ? table.slots[at] : nullptr;
}

void tableRemove(Table &table, vwindow *window) {
  uint32_t at = window->native ? slotOf(table, handleOf(window)) : table.size;
  if (at >= table.size || table.slots[at] != window)
    _vexGenerate(&vexValueClass, vexSetMessage, "unregisterWindow: vwindow is not a valid reference",
                 vexSetProcedureName, "unregisterWindow", vexEND);
  table.slots[at] = nullptr;
  --table.count;
  // Re-enter the windows that follow in the probe chain, so that none is
  // cut off from its home slot by the hole.
  for (uint32_t next = (at + 1) % table.size; table.slots[next]; next = (next + 1) % table.size) {
    vwindow *moved = table.slots[next];
    table.slots[next] = nullptr;
    --table.count;
    put(table, moved);
  }
}

}  // namespace vwindowmsw
