// Rings of alternative representations of one object. Some members are
// current (up to date); updating a stale member pulls from or pushes to a
// current one.
#pragma once

#include <cstdint>

typedef struct vring vring;

// A member's operations. The first two words are the owner's; the ring uses
// the entries from the third on. Null entries are skipped (a null pull or
// push declines).
typedef struct vringOps {
  const void *reserved0;
  const void *reserved1;
  void (*init)(vring *member);
  void (*destroy)(vring *member);
  // Brings `member` up to date from `current`; non-zero on success.
  int (*pull)(vring *member, vring *current);
  // Brings `stale` up to date from `current`; non-zero on success.
  int (*push)(vring *current, vring *stale);
} vringOps;

// vringFLAG_LIVE: the member stands for something that changes outside the
// ring (a window's contents on the screen); what is brought up to date from
// it is not marked current, so the next update reads it again.
enum : uint16_t { vringFLAG_CURRENT = 1, vringFLAG_LIVE = 0x8000 };

// A member (from the ring pool). The ring is circular through `next`.
struct vring {
  vring *next;
  const vringOps *ops;
  void *data;
  uint16_t flags;    // vringFLAG_CURRENT; bits 1 and up are the member's kind's
  uint16_t counter;  // the owner's
  void *value;       // the member's own word (what it represents: a block, a handle); null when added
};

// Makes the pool of members once; every ring operation that needs it calls it.
void _vringStartup(void);
// Whether the pool of members exists: not before the first ring, nor once
// the module holding it was destroyed (at exit, before the exit handlers
// run, which then must not touch members).
int vringIsStarted(void);
// A new member (counter 0, no flags) appended at the end of `ring` (or a ring
// of one when `ring` is null); its init operation is called. A null ops
// table raises Arg/Null.
vring *vringAdd(vring *ring, const vringOps *ops, void *data);
// The member with that operations table, or null.
vring *vringFind(vring *ring, const vringOps *ops);
// The member of `*ring` with that operations table; when there is none, one
// is added (with `data`) and made the ring's entry (`*ring`).
vring *vringAttach(vring **ring, const vringOps *ops, void *data);
// Calls the member's destroy operation, unlinks it and returns it to the
// pool; answers the rest of the ring (null when it was alone).
vring *vringRemove(vring *member);
// Destroys every member in ring order.
void vringDestroy(vring *ring);
// Makes `member` the only current member.
void vringSetCurrent(vring *member);
// Unless current: for each current member after it in ring order, the
// member's pull (member, current), else the current member's push (current,
// member), stopping at the first success; then marks it current (unless
// the success came from a live member).
void vringUpdate(vring *member);
// Lowers the counter unless it is 0.
void vringDecrementCount(vring *member);
inline int vringIsCurrent(const vring *member) { return (member->flags & vringFLAG_CURRENT) != 0; }
