// Datatag lists.
#include "session/values/vdatataglist.h"

#include <algorithm>
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "session/values/vdatatag.h"

namespace {

// Implements a growable array of datatag pointers as three pointers into one block: start, end of
// the used part, and limit. Changes of room go through reallocate, which sets all three again, so
// a pointer into the block is stale after any growth.
constexpr size_t firstRoom = 4;

size_t roomOf(const vdatataglist *list) { return static_cast<size_t>(list->limit - list->start); }
size_t countOf(const vdatataglist *list) { return static_cast<size_t>(list->end - list->start); }

// Reallocates the room to exactly n entries, keeping min(count, n) of them.
void reallocate(vdatataglist *list, size_t n) {
  size_t kept = std::min(countOf(list), n);
  // At least one entry is requested even for n of 0, so start is not null while the capacity still
  // counts as 0.
  auto **room = static_cast<vdatatag **>(vmemRealloc(list->start, std::max<size_t>(n, 1) * sizeof(vdatatag *)));
  list->start = room;
  list->end = room + kept;
  list->limit = room + n;
}

}  // namespace

void vdatataglistInit(vdatataglist *list) {
  vdatatagInitModule();
  auto **room = static_cast<vdatatag **>(vmemAlloc(firstRoom * sizeof(vdatatag *)));
  list->start = list->end = room;
  list->limit = room + firstRoom;
}

void vdatataglistFree(vdatataglist *list) {
  vmemFree(list->start);
  list->start = list->end = list->limit = nullptr;
}

// With 6 entries used, asking for 2 gives room for 6; an empty list asking for 2 gets 4.
void vdatataglistReserve(vdatataglist *list, size_t n) { reallocate(list, std::max({n, firstRoom, countOf(list)})); }

void vdatataglistSetCapacity(vdatataglist *list, size_t n) {
  // A freed list has room 0 and a null start, so asking for 0 still allocates.
  if (roomOf(list) != n || !list->start) reallocate(list, n);
}

void vdatataglistAppend(vdatataglist *list, vdatatag *datatag) {
  // Room 4 becomes 8. A list with no room asks for 0, which vdatataglistReserve raises to 4.
  if (list->end == list->limit) vdatataglistReserve(list, roomOf(list) * 2);
  *list->end++ = datatag;
}

vdatatag *vdatataglistGet(const vdatataglist *list, uint32_t i) {
  if (i >= countOf(list))
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "Datatag list index out of range", vexSetProcedureName,
                 "vdatataglistGet", vexEND);
  return list->start[i];
}

uint32_t vdatataglistCount(const vdatataglist *list) { return static_cast<uint32_t>(countOf(list)); }

void vdatataglistCopyInto(const vdatataglist *source, vdatataglist *destination) {
  size_t count = countOf(source);
  if (roomOf(destination) < count) vdatataglistReserve(destination, count);
  // A count of 0 is skipped since start may be null; memmove allows a list to be copied onto
  // itself.
  if (count) std::memmove(destination->start, source->start, count * sizeof(vdatatag *));
  destination->end = destination->start + count;
}

void vdatataglistInitCopy(const vdatataglist *source, vdatataglist *destination) {
  vdatataglistInit(destination);
  try {
    vdatataglistCopyInto(source, destination);
  } catch (...) {
    vdatataglistFree(destination);
    throw;
  }
}
