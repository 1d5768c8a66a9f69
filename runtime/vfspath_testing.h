// Statistics for leak checks in tests: paths and volumes in use.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

#include <cstddef>

size_t vfsPathCountInUse(void);
size_t vfsVolumeCountInUse(void);
