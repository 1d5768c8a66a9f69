// Test hooks of the table of primes.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

#include <cstddef>

// How many primes the table holds now (for tests).
size_t vprimeCountKnown(void);
