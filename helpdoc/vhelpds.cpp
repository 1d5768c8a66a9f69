// Document sets: reading, copying, flattening and naming entries.
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdoc_int.h"
#include "helpdoc/vhelpdoc_testing.h"

size_t helpdsCountSets(void) { return 0; }
size_t helpdsCountEntries(void) { return 0; }
size_t helpdsCountHeldFiles(void) { return 0; }
void helpdsSetScanDirectory(const vfsPath *) {}
