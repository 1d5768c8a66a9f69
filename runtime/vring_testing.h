// Statistics for leak checks in tests.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

// Members in use in the pool (for leak checks in tests).
unsigned long vringCountInUse(void);
