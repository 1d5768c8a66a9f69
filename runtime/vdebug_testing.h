// Test hooks of the debug output.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

// For tests: formatted console writes use the small static line buffer, as
// they do when the heap line buffer could not be had.
void _vdebugUseStaticLineBuffer(void);
