// Heap allocation that never answers null: a refusal raises Memory/Alloc or
// Memory/Realloc instead.
#pragma once

#include <cstddef>

#include "runtime/vex.h"
#include "runtime/vguard.h"

// A block of `size` bytes (0 counts as 1), not cleared.
void *vmemAlloc(size_t size);
// A cleared block (0 counts as 1).
void *vmemAllocZeroed(size_t size);
// Resizes keeping the contents (a null block allocates; 0 counts as 1). On
// failure the old block is unchanged and still the caller's.
void *vmemRealloc(void *block, size_t size);
void vmemFree(void *block);
// Holds a heap block, freeing it on every exit unless released.
template <typename T>
using vmemGuard = vguard<T, vmemFree>;

// Argument setters of Memory/Alloc (a size_t) and Memory/Realloc (a block,
// then a size_t).
void _vmemSetRequestedSize(vexException *exception, va_list *arguments);
void _vmemSetBlock(vexException *exception, va_list *arguments);
void _vmemSetReallocSize(vexException *exception, va_list *arguments);
