// Test hooks of the value encoding: the budget of names decoding may add to
// the process's name table, and what it has added so far.
// Included by test programs and fuzz targets, and by the source that
// defines these; the library's other code never includes it.
#pragma once

#include <cstdint>

// Holds later decoding to `count` new names of `bytes` characters in all,
// counted from the process's start (the defaults are
// vrepdefPEER_NAME_COUNT_LIMIT and vrepdefPEER_NAME_BYTES_LIMIT).
void _vrepdefSetPeerNameBudget(uint32_t count, uint64_t bytes);
// The names decoding has added, and their characters.
uint32_t _vrepdefPeerNameCount(void);
uint64_t _vrepdefPeerNameBytes(void);
// Whether values are written from and read into cells and native scraps
// directly (on, the default) or every one through scraps, as tests that
// compare the two ways ask.
void _vrepdefUseDirectPaths(int on);
