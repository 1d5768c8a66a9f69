// The handle table.
#include "platform/handles_int.h"

#include <deque>
#include <vector>

namespace platform {
namespace {

// The highest index the low 16 bits can hold, so the vector grows to at most 65536 entries, slot 0
// included.
constexpr uint32_t kMaxSlots = 0xFFFF;
constexpr uint32_t kGenerations = 127;

// A null object marks a free slot. The generation outlives the object, so a value kept from an
// earlier use no longer matches once the slot is filled again.
struct Slot {
  std::shared_ptr<HandleObject> object;
  HandleKind kind = HandleKind::None;
  uint8_t generation = 0;  // of the live object; the next one adds 1
};

struct Table {
  std::vector<Slot> slots = std::vector<Slot>(1);  // slot 0 is never used
  std::deque<uint32_t> freed;                      // oldest freed first
  int counts[256] = {};
};

Table &table() {
  static Table *handles = new Table;
  return *handles;
}

// 0x01020003, for example, splits into generation 1, kind 2 (Brush) and index 3. The pointer is
// into the vector, so a handleAdd that grows it leaves the pointer dangling.
Slot *slotOf(uint32_t value) {
  uint32_t index = value & 0xFFFF;
  uint32_t generation = value >> 24;
  Table &t = table();
  if (index == 0 || index >= t.slots.size() || generation == 0 || generation > kGenerations) return nullptr;
  Slot &slot = t.slots[index];
  if (!slot.object || slot.generation != generation ||
      static_cast<uint32_t>(slot.kind) != ((value >> 16) & 0xFF))
    return nullptr;
  return &slot;
}

}  // namespace

uint32_t handleAdd(HandleKind kind, std::shared_ptr<HandleObject> object) {
  Table &t = table();
  uint32_t index;
  if (t.slots.size() <= kMaxSlots) {
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  } else if (!t.freed.empty()) {
    index = t.freed.front();
    t.freed.pop_front();
  } else {
    return 0;
  }
  Slot &slot = t.slots[index];
  // Runs 1 to 127 and then back to 1 (127 % 127 + 1), so a live value never has generation 0 and
  // bit 31 stays clear.
  slot.generation = static_cast<uint8_t>(slot.generation % kGenerations + 1);
  slot.kind = kind;
  slot.object = std::move(object);
  t.counts[static_cast<uint8_t>(kind)]++;
  return static_cast<uint32_t>(slot.generation) << 24 | static_cast<uint32_t>(kind) << 16 | index;
}

HandleObject *handleGet(uint32_t value, HandleKind kind) {
  Slot *slot = slotOf(value);
  return slot && slot->kind == kind ? slot->object.get() : nullptr;
}

std::shared_ptr<HandleObject> handleShared(uint32_t value, HandleKind kind) {
  Slot *slot = slotOf(value);
  return slot && slot->kind == kind ? slot->object : nullptr;
}

HandleObject *handleGetAny(uint32_t value, HandleKind *kind) {
  Slot *slot = slotOf(value);
  if (!slot) return nullptr;
  if (kind) *kind = slot->kind;
  return slot->object.get();
}

bool handleRemove(uint32_t value) {
  Slot *slot = slotOf(value);
  if (!slot) return false;
  Table &t = table();
  // Counted down while the slot still knows its kind; the next line clears it.
  t.counts[static_cast<uint8_t>(slot->kind)]--;
  slot->kind = HandleKind::None;
  // Reset first, so that an object whose destructor looks at the table
  // finds its slot already free.
  std::shared_ptr<HandleObject> object = std::move(slot->object);
  t.freed.push_back(value & 0xFFFF);
  // The destructor may add handles and so move the vector, hence slot is not used from here on.
  object.reset();
  return true;
}

int handleCount(HandleKind kind) { return table().counts[static_cast<uint8_t>(kind)]; }

void handleReset() {
  Table &t = table();
  // Destroy the objects outside the table, so that none sees it half reset.
  std::vector<Slot> old;
  old.swap(t.slots);
  t.slots.resize(1);
  t.freed.clear();
  for (int &count : t.counts) count = 0;
  // Destructors that remove their own old handles now find only the empty slot 0 and are refused,
  // so the zeroed counts don't go negative.
  old.clear();
}

}  // namespace platform
