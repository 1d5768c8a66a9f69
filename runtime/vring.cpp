// Rings of representations.
#include "runtime/vring.h"

#include <cstring>
#include <utility>

#include "runtime/vex.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"
#include "runtime/vring_testing.h"

namespace {

// The ring members of the whole process: they belong to objects (images,
// shared colours) that outlive any module but the main one, which takes
// the pool over and destroys it last of all at exit.
vpool *members = nullptr;

vpool *memberPool(void) {
  _vringStartup();
  return members;
}

void checkMember(const vring *member) {
  if (!member) _vexGenerate(&vexArgNullClass, vexSetMessage, "null ring member", vexEND);
}

// The ring links only forward, so finding the member before this one takes a walk all the way
// round. In a ring A, B, C, the predecessor of A is found by passing B and stopping at C, whose
// next is A. A lone member is its own predecessor.
vring *predecessor(vring *member) {
  vring *p = member;
  while (p->next != member) p = p->next;
  return p;
}

}  // namespace

// A pool that already exists makes this a plain return. If the main module cannot take the pool
// over, the pointer is nulled and the pool destroyed before the exception goes on, so a later call
// starts afresh.
void _vringStartup(void) {
  if (members) return;
  members = vpoolCreate(sizeof(vring));
  try {
    vmoduleAdoptPool(vmoduleGetMain(), &members);
  } catch (...) {
    vpoolDestroy(std::exchange(members, nullptr));
    throw;
  }
}

int vringIsStarted(void) { return members != nullptr; }

vring *vringAdd(vring *ring, const vringOps *ops, void *data) {
  if (!ops) _vexGenerate(&vexArgNullClass, vexSetMessage, "null ring operations", vexEND);
  vpool *pool = memberPool();
  vring *member = (vring *)vpoolAlloc(pool);
  member->ops = ops;
  member->data = data;
  member->flags = 0;
  member->counter = 0;
  member->value = nullptr;
  if (ring) {
    // The entry's predecessor is the last member, so linking there appends without moving the
    // entry: adding C to A, B gives A, B, C and back to A.
    vring *last = predecessor(ring);
    member->next = ring;
    last->next = member;
  } else {
    member->next = member;
  }
  if (ops->init) {
    vexWITH_HANDLING {
      ops->init(member);
    } vexON_EXCEPTION {
      // A member whose init failed is not kept.
      if (ring) predecessor(member)->next = ring;
      vpoolFree(pool, member);
      vexRERAISE();
    } vexEND_HANDLING;
  }
  return member;
}

vring *vringFind(vring *ring, const vringOps *ops) {
  if (!ring) return nullptr;
  vring *member = ring;
  do {
    if (member->ops == ops) return member;
    member = member->next;
  } while (member != ring);
  return nullptr;
}

vring *vringAttach(vring **ring, const vringOps *ops, void *data) {
  vring *member = vringFind(*ring, ops);
  if (!member) {
    member = vringAdd(*ring, ops, data);
    *ring = member;
  }
  return member;
}

vring *vringRemove(vring *member) {
  checkMember(member);
  // The destroy operation runs while the member is still linked, and the rest of the ring is read
  // only afterwards. An owner whose entry was this member must store the answer as its new entry.
  if (member->ops->destroy) member->ops->destroy(member);
  vring *rest = member->next == member ? nullptr : member->next;
  if (rest) predecessor(member)->next = rest;
  vpoolFree(memberPool(), member);
  return rest;
}

void vringDestroy(vring *ring) {
  if (!ring) return;
  vpool *pool = memberPool();
  // Open the ring first so the walk ends whatever the destroy operations do.
  vring *last = predecessor(ring);
  last->next = nullptr;
  for (vring *member = ring; member;) {
    // The link is read before the member goes back to the pool, after which its memory may not be
    // touched.
    vring *next = member->next;
    if (member->ops->destroy) member->ops->destroy(member);
    vpoolFree(pool, member);
    member = next;
  }
}

void vringSetCurrent(vring *member) {
  checkMember(member);
  vring *other = member;
  // The pass clears the bit on the given member too, which is then set again below. Masking leaves
  // the other bits, vringFLAG_LIVE among them, as they were.
  do {
    other->flags &= (uint16_t)~vringFLAG_CURRENT;
    other = other->next;
  } while (other != member);
  member->flags |= vringFLAG_CURRENT;
}

void vringUpdate(vring *member) {
  checkMember(member);
  if (vringIsCurrent(member)) return;
  for (vring *current = member->next; current != member; current = current->next) {
    if (!vringIsCurrent(current)) continue;
    // The push is tried only when the pull is null or answered 0.
    const bool done = (member->ops->pull && member->ops->pull(member, current)) ||
                      (current->ops->push && current->ops->push(current, member));
    if (!done) continue;
    if (current->flags & vringFLAG_LIVE) return;
    break;
  }
  member->flags |= vringFLAG_CURRENT;
}

void vringDecrementCount(vring *member) {
  checkMember(member);
  // The counter is 16 bits and unsigned, so lowering it from 0 would wrap to 65535.
  if (member->counter) member->counter--;
}

unsigned long vringCountInUse(void) { return (unsigned long)vpoolCountInUse(memberPool()); }
