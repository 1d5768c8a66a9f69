// Test hooks of the b-tree files: the page cache size, the byte order of a
// file, and making new files in the other byte order.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

#include <cstdint>

#include "resource/btree/vbtree_int.h"

// The page cache's current maximum number of buffers (0 for memory trees).
int32_t vbtreeGetCacheSize(const vbtree *tree);
// The data bytes handed to vbtreePut on the tree since it was opened.
uint64_t vbtreeCountBytesPut(const vbtree *tree);
// Whether the tree's file is in the other byte order.
int vbtreeIsSwapped(const vbtree *tree);
// Writes every later page of the tree in the other byte order: makes
// vbtreeCreate produce files as a machine of the other byte order would.
// Only for tests; 0 restores normal behaviour.
void _vbtreeSetCreateSwapped(int swapped);
