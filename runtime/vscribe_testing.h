// Statistics for leak checks in tests.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

#include <cstddef>

// Pool statistics for leak checks in tests: records and small part lists in
// use.
size_t vscribeCountInUse(void);
size_t vscribeCountPartListsInUse(void);
