// Test hooks of the installation lookup.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

#include "runtime/vfspath.h"

// Called with every candidate path vinstFindFile examines, in order (for
// tests; null calls nothing).
typedef void (*vinstCandidateHookFunc)(const vfsPath *candidate);
extern vinstCandidateHookFunc _vinstCandidateHook;
