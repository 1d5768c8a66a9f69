// Statistics for leak checks in tests.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

#include <cstddef>

// Pool statistics for leak checks in tests: strings in use in pool `index`.
size_t vstrCountInPool(int index);
