// The platform's handle table: one table for every kind of object a handle
// names (graphics objects, windows, cursors and icons, menus).
// Nothing outside platform/ includes this header.
//
// A handle value is 32 bits and positive:
//   bits 0-15   slot index (1..65535)
//   bits 16-23  kind
//   bits 24-30  generation of the slot (1..127)
// Every use checks the slot, its generation and its kind, so a stale handle
// or a handle of another kind is refused (the caller then fails as Win32
// fails) and never reaches another object. Slots are handed out in a fixed
// order: fresh indexes first, counting up from 1, and only once all 65535
// have been used are freed slots taken again, oldest freed first, with the
// next generation. The same sequence of calls therefore always gives the
// same handle values, and a value comes back only after a long while.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// Kinds. The graphics kinds carry the numbers the object-type query answers.
enum class HandleKind : uint8_t {
  None = 0,
  Pen = 1,
  Brush = 2,
  DC = 3,
  Palette = 5,
  Font = 6,
  Bitmap = 7,
  Region = 8,
  MemoryDC = 10,
  Window = 16,
  Icon = 17,  // cursors and icons alike
  Menu = 18,
  Global = 19,  // global memory blocks
  Accelerator = 20,
};

// Base of every object in the table.
struct HandleObject {
  virtual ~HandleObject() = default;
};

// Adds an object; answers its handle value, or 0 when every slot is taken.
uint32_t handleAdd(HandleKind kind, std::shared_ptr<HandleObject> object);
// The object of a live handle of that kind, else null.
HandleObject *handleGet(uint32_t value, HandleKind kind);
// The same, shared: for a caller that must keep the object alive while it
// calls out (a window procedure may remove the handle).
std::shared_ptr<HandleObject> handleShared(uint32_t value, HandleKind kind);
// The object of a live handle of any kind, with its kind; null when stale.
HandleObject *handleGetAny(uint32_t value, HandleKind *kind);
// Takes the object out of the table (destroying it unless someone still
// holds it); false when the handle is not live.
bool handleRemove(uint32_t value);
// The number of live handles of a kind.
int handleCount(HandleKind kind);
// Empties the table and starts the numbering again.
void handleReset();

inline uint32_t handleValue(const void *handle) {
  uintptr_t raw = reinterpret_cast<uintptr_t>(handle);
  return raw > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(raw);
}
template <typename H>
H handleOfValue(uint32_t value) {
  return reinterpret_cast<H>(static_cast<uintptr_t>(value));
}

}  // namespace platform
