// Global memory blocks: the memory the clipboard passes between programs.
//
// A block is reached only through its handle: GlobalLock answers its
// address (null for a block of 0 bytes), counting the locks, and
// GlobalUnlock takes one lock off. Every block is movable here, whatever
// the flags say, so nothing may keep its address past the unlock. Blocks
// larger than 256 MiB are refused. A block handed to the clipboard
// (SetClipboardData) is the clipboard's from then on: GlobalFree refuses
// it, and the clipboard frees it when it is emptied.
//
// GlobalAlloc can be made to fail (platformTestFailNext("GlobalAlloc", ...)).
#pragma once

#include <cstddef>

#include "platform/types.h"

typedef HANDLE HGLOBAL;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

#define ERROR_NOT_LOCKED 158L

// A new block of `bytes` bytes (zeros with GMEM_ZEROINIT); null with the
// last error set when it cannot be had (ERROR_INVALID_PARAMETER for flags
// other than those above, ERROR_NOT_ENOUGH_MEMORY).
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's address, its lock count raised; null for a stale handle or a
// block of 0 bytes.
LPVOID GlobalLock(HGLOBAL block);
// Lowers the lock count: TRUE while the block is still locked; FALSE once
// it is unlocked (last error ERROR_SUCCESS), or for a block that was not
// locked (ERROR_NOT_LOCKED) or a stale handle (ERROR_INVALID_HANDLE).
BOOL GlobalUnlock(HGLOBAL block);
// The size given at allocation; 0 for a stale handle.
size_t GlobalSize(HGLOBAL block);
// Null when freed; the handle itself when it is stale or the clipboard's
// (ERROR_INVALID_HANDLE).
HGLOBAL GlobalFree(HGLOBAL block);
