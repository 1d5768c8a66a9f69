// Test hooks of the preference manager.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

// Runs the manager's module shutdown now (the root destroyed, the argument
// vectors freed) and leaves it ready to start afresh on the next call, as
// if the process had just begun. For test programs that parse several
// command lines in one process.
void _vprefResetForTests(void);
