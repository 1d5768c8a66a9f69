// Test hook of the chunk files. Included by test programs and by the
// source that defines it; the library's other code never includes it.
#pragma once

// 0 makes every use of a chunk walk its block's chunks from the first (the
// search the chunk-start memos stand for), 1 (the default) lets the memos
// answer, so that a test can compare the two.
void vchunkTestUseStartMemos(int on);

// 1 makes every change rescan its whole run instead of the blocks it
// touched (0, the default), so that a test can compare the two.
void vchunkTestFullRescans(int on);
