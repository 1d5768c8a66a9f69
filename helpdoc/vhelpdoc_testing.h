// Test hooks of the help document and document set modules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vfspath.h"

// Open document records.
size_t helpdocCountDocuments(void);
// Sets, entries and held files alive (from the pools, or held open).
size_t helpdsCountSets(void);
size_t helpdsCountEntries(void);
size_t helpdsCountHeldFiles(void);
// Scans this directory for installed help files instead of the "helpdocs"
// directory beside the installation's resource file; null goes back to it.
// The path is copied.
void helpdsSetScanDirectory(const vfsPath *directory);
// Lowers the most characters a node's text may have (past it the build is
// refused); 0 restores it to what a text holds.
void helpdocSetNodeTextLimitForTests(int32_t limit);
