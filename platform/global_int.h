// What the clipboard needs of the global memory blocks beyond the public
// calls (platform/global.h). Nothing outside platform/ includes this header.
#pragma once

#include <cstddef>
#include <string>

#include "platform/global.h"

namespace platform {

// Makes a live block that is not the clipboard's already the clipboard's;
// false otherwise.
bool globalAdopt(HGLOBAL block);
// Frees a block of the clipboard's (nothing for a stale handle).
void globalRelease(HGLOBAL block);
// A new block of the clipboard's holding those bytes, made as another
// program would make it (no armed failure applies); null when refused.
HGLOBAL globalMake(const void *bytes, size_t size);
// The whole block, GlobalSize bytes; false for a stale handle.
bool globalBytes(HGLOBAL block, std::string *bytes);
// The blocks alive.
int globalCount();

}  // namespace platform
