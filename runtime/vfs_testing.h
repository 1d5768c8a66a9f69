// Test hooks of the file system.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

// Tests: reseeds the temporary-name generator.
void _vfsSeedTempNames(unsigned long seed);
