// Heap allocation over the process heap; a refusal raises instead of
// answering null.
#include "runtime/vmem.h"

#include "platform/process.h"

namespace {

size_t atLeastOne(size_t size) { return size ? size : 1; }

[[noreturn]] void raiseAlloc(size_t size) {
  _vexGenerate(&vexMemoryAllocClass, _vmemSetRequestedSize, size, vexEND);
}

}  // namespace

void *vmemAlloc(size_t size) {
  void *block = HeapAlloc(GetProcessHeap(), 0, atLeastOne(size));
  if (!block) raiseAlloc(size);
  return block;
}

void *vmemAllocZeroed(size_t size) {
  void *block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, atLeastOne(size));
  if (!block) raiseAlloc(size);
  return block;
}

void *vmemRealloc(void *block, size_t size) {
  // The heap leaves the old block as it was when it refuses.
  void *moved = block ? HeapReAlloc(GetProcessHeap(), 0, block, atLeastOne(size))
                      : HeapAlloc(GetProcessHeap(), 0, atLeastOne(size));
  if (!moved) _vexGenerate(&vexMemoryReallocClass, _vmemSetBlock, block, _vmemSetReallocSize, size, vexEND);
  return moved;
}

void vmemFree(void *block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}
