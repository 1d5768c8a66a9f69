// Test hooks of the font registry (tests, fuzz targets and benchmarks).
#pragma once

// Frees the whole registry and forgets the registrar, metrics and default
// terms, as if the process had just begun.
void _vfontResetForTests(void);

// The families registered so far, "name:faces" for each in name order,
// separated by spaces, into `buffer` of `size` bytes (cut to fit); asks
// the registrar for none.
void _vfontDescribeRegisteredForTests(char *buffer, int size);
