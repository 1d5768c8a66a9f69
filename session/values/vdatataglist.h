// Datatag lists: ordered vectors of datatag pointers.
//
// Signatures keep their argument datatags in one, Compound and Union
// datatags their members, List scraps the datatags of their members. A list
// owns its room, never the datatags. A new list has room for 4 entries and
// none used; appending to a full list doubles its room.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct vdatatag vdatatag;

typedef struct vdatataglist {
  vdatatag **start;  // the room
  vdatatag **end;    // after the last used entry
  vdatatag **limit;  // after the room
} vdatataglist;

// Room for 4, none used; starts the datatag manager when it has not started.
void vdatataglistInit(vdatataglist *list);
// Frees the room (the datatags are not touched); the list is then empty
// with no room, fit to be appended to or initialised again.
void vdatataglistFree(vdatataglist *list);
// Room for n entries, at least 4 and never fewer than the used entries,
// which are kept.
void vdatataglistReserve(vdatataglist *list, size_t n);
// Room for exactly n entries; the used part is cut to n when it was longer.
void vdatataglistSetCapacity(vdatataglist *list, size_t n);
void vdatataglistAppend(vdatataglist *list, vdatatag *datatag);
// Entry i; Arg/Range when i is not below the count (a negative index
// converted to unsigned is not).
vdatatag *vdatataglistGet(const vdatataglist *list, uint32_t i);
uint32_t vdatataglistCount(const vdatataglist *list);
// The destination's entries become the source's (room reserved when short).
void vdatataglistCopyInto(const vdatataglist *source, vdatataglist *destination);
// vdatataglistInit on the destination, then vdatataglistCopyInto.
void vdatataglistInitCopy(const vdatataglist *source, vdatataglist *destination);
