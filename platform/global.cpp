// Global memory blocks, kept in the handle table so a stale handle is
// refused.
#include <cstring>
#include <memory>
#include <new>

#include "platform/global_int.h"
#include "platform/handles_int.h"
#include "platform/testing.h"

namespace platform {
namespace {

// Keeps memory blocks in the handle table, each with a lock count and a flag for belonging to the
// clipboard. Calls that take a handle resolve it through blockOf first, so a stale one is refused.
// GlobalAlloc and globalMake both create through `add`; once globalAdopt or globalMake has set the
// flag, GlobalFree refuses the block and globalRelease is what removes it.
constexpr size_t kMaxBlock = size_t{256} << 20;

struct Block : HandleObject {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
  int locks = 0;
  bool clipboard = false;  // handed to the clipboard, which frees it
};

Block *blockOf(HGLOBAL handle) {
  return static_cast<Block *>(handleGet(handleValue(handle), HandleKind::Global));
}

HGLOBAL add(size_t size) {
  auto block = std::make_shared<Block>();
  if (size) {
    // The trailing parentheses zero the memory, so GMEM_ZEROINIT needs no code of its own.
    block->data.reset(new (std::nothrow) unsigned char[size]());
    if (!block->data) return nullptr;
  }
  block->size = size;
  uint32_t value = handleAdd(HandleKind::Global, std::move(block));
  return value ? handleOfValue<HGLOBAL>(value) : nullptr;
}

}  // namespace

bool globalAdopt(HGLOBAL handle) {
  Block *block = blockOf(handle);
  // A block already handed over is refused, so it cannot be adopted twice.
  if (!block || block->clipboard) return false;
  block->clipboard = true;
  return true;
}

void globalRelease(HGLOBAL handle) {
  if (Block *block = blockOf(handle); block && block->clipboard) handleRemove(handleValue(handle));
}

HGLOBAL globalMake(const void *bytes, size_t size) {
  if (size > kMaxBlock) return nullptr;
  HGLOBAL handle = add(size);
  if (!handle) return nullptr;
  Block *block = blockOf(handle);
  // An empty block has no data pointer, so the copy is skipped.
  if (size) std::memcpy(block->data.get(), bytes, size);
  block->clipboard = true;
  return handle;
}

bool globalBytes(HGLOBAL handle, std::string *bytes) {
  Block *block = blockOf(handle);
  if (!block) return false;
  bytes->assign(reinterpret_cast<const char *>(block->data.get()), block->size);
  return true;
}

int globalCount() { return handleCount(HandleKind::Global); }

}  // namespace platform

using namespace platform;

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (flags & ~static_cast<UINT>(GMEM_MOVEABLE | GMEM_ZEROINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (platformFaultHit("GlobalAlloc")) return nullptr;
  HGLOBAL handle = bytes <= kMaxBlock ? add(bytes) : nullptr;
  if (!handle) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return handle;
}

LPVOID GlobalLock(HGLOBAL handle) {
  Block *block = blockOf(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // No lock is counted for an empty block, so a GlobalUnlock after this reports ERROR_NOT_LOCKED.
  if (!block->size) return nullptr;
  ++block->locks;
  return block->data.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
  Block *block = blockOf(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!block->locks) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // After two locks, the first unlock returns TRUE and the second FALSE with ERROR_SUCCESS, which
  // tells it from a failure.
  if (--block->locks) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

size_t GlobalSize(HGLOBAL handle) {
  Block *block = blockOf(handle);
  return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  Block *block = blockOf(handle);
  if (!block || block->clipboard) {
    SetLastError(ERROR_INVALID_HANDLE);
    return handle;
  }
  handleRemove(handleValue(handle));
  return nullptr;
}
