// Test hooks of the font registry (tests, fuzz targets and benchmarks).
#pragma once

// Frees the whole registry and forgets the registrar, metrics and default
// terms, as if the process had just begun.
void _vfontResetForTests(void);
