// Rings: membership, the current members and how a stale member is updated.
#include "runtime/vring.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/vex.h"
#include "runtime/vring_testing.h"

namespace {

// What the operations did, in order.
std::string journal;

// Reads the member's data as a C string, so a member whose operations run must carry text. The
// space ends each entry, which lets a test compare a whole sequence with one string.
void note(const char *what, vring *member) {
  journal += what;
  journal += static_cast<const char *>(member->data);
  journal += ' ';
}

void init(vring *member) { note("init", member); }
void destroy(vring *member) { note("destroy", member); }
// Returning 0 declines, so vringUpdate goes on to ask the current member to push.
int pullNever(vring *member, vring *current) {
  note("pull", member);
  return 0;
}
int pullAlways(vring *member, vring *current) {
  note("pull", member);
  return 1;
}
// Journals the member that gives, not the stale one: "pushB" means B was asked to push.
int pushNever(vring *current, vring *stale) {
  note("push", current);
  return 0;
}
int pushAlways(vring *current, vring *stale) {
  note("push", current);
  return 1;
}

// The four kinds differ in which half of an update succeeds: the member's own pull, the current
// member's push, or neither. kBare has no operations, so the tests using it also show that null
// entries are tolerated.
const vringOps kPulls = {nullptr, nullptr, init, destroy, pullAlways, pushNever};
const vringOps kPushes = {nullptr, nullptr, init, destroy, pullNever, pushAlways};
const vringOps kStubborn = {nullptr, nullptr, init, destroy, pullNever, pushNever};
const vringOps kBare = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class VringTest : public testing::Test {
 protected:
  // The journal is shared by the whole program, so entries left by an earlier test must go before
  // the next one compares.
  void SetUp() override { journal.clear(); }
};

TEST_F(VringTest, AddAppendsAndFindFindsByOperations) {
  vring *a = vringAdd(nullptr, &kPulls, (void *)"A");
  vring *b = vringAdd(a, &kPushes, (void *)"B");
  vring *c = vringAdd(a, &kStubborn, (void *)"C");
  EXPECT_EQ(journal, "initA initB initC ");
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->next, a);
  EXPECT_EQ(b->flags, 0);
  EXPECT_EQ(b->counter, 0);
  EXPECT_EQ(vringFind(a, &kStubborn), c);
  EXPECT_EQ(vringFind(b, &kPulls), a);
  EXPECT_EQ(vringFind(a, &kBare), nullptr);
  EXPECT_EQ(b->value, nullptr);
  b->value = &journal;
  // Removing a member answers the one after it, here c, and closes the gap so that a leads
  // straight to c.
  EXPECT_EQ(vringRemove(b), c);
  EXPECT_EQ(a->next, c);
  // The member's own word starts null also in a member the pool gives again.
  vring *again = vringAdd(a, &kBare, (void *)"D");
  EXPECT_EQ(again->value, nullptr);
  vringRemove(again);
  journal.clear();
  // Destruction starts at the member passed and follows the ring. B and D were removed earlier, so
  // only A and C are journalled.
  vringDestroy(a);
  EXPECT_EQ(journal, "destroyA destroyC ");
  EXPECT_EQ(vringCountInUse(), 0u);
}

TEST_F(VringTest, AttachFindsOrAddsTheKindAsTheRingsEntry) {
  vring *ring = nullptr;
  vring *a = vringAttach(&ring, &kPulls, (void *)"A");
  EXPECT_EQ(ring, a);
  vring *b = vringAttach(&ring, &kPushes, (void *)"B");
  EXPECT_EQ(ring, b) << "a new member is the entry";
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, a);
  journal.clear();
  // The kind is already present, so the new data "X" is dropped and no init runs. The caller gets
  // a, although the ring's entry stays b.
  EXPECT_EQ(vringAttach(&ring, &kPulls, (void *)"X"), a);
  EXPECT_EQ(ring, b) << "finding one changes nothing";
  EXPECT_EQ(journal, "");
  vringDestroy(ring);
}

TEST_F(VringTest, SetCurrentLeavesOneCurrentMember) {
  vring *a = vringAdd(nullptr, &kBare, (void *)"A");
  vring *b = vringAdd(a, &kBare, (void *)"B");
  vring *c = vringAdd(a, &kBare, (void *)"C");
  // No member is current yet and kBare can neither pull nor push, but the update still marks the
  // member current.
  vringUpdate(a);
  vringUpdate(b);
  EXPECT_TRUE(vringIsCurrent(a) && vringIsCurrent(b));
  vringSetCurrent(c);
  EXPECT_FALSE(vringIsCurrent(a));
  EXPECT_FALSE(vringIsCurrent(b));
  EXPECT_TRUE(vringIsCurrent(c));
  vringDestroy(a);
}

TEST_F(VringTest, UpdatePullsThenPushesFromTheCurrentMembersAfterIt) {
  vring *a = vringAdd(nullptr, &kStubborn, (void *)"A");
  vring *b = vringAdd(a, &kStubborn, (void *)"B");
  vring *c = vringAdd(a, &kPushes, (void *)"C");
  vring *d = vringAdd(a, &kPulls, (void *)"D");
  vringSetCurrent(b);
  // The walk from c passes the stale d and a and reaches b, whose push declines like c's own pull.
  // With nobody left to ask, c is marked current anyway.
  vringUpdate(c);  // c is now current too
  journal.clear();
  // a: its own pull declines; b (current) does not push; c pushes.
  vringUpdate(a);
  // For each current member found, the stale one tries to pull first and only then is that member
  // asked to push. The walk meets b, then c, and stops there because c's push succeeds; d is stale
  // and is never asked.
  EXPECT_EQ(journal, "pullA pushB pullA pushC ");
  EXPECT_TRUE(vringIsCurrent(a));
  journal.clear();
  // d pulls from the first current member after it (a).
  vringUpdate(d);
  EXPECT_EQ(journal, "pullD ");
  // A current member is left alone.
  journal.clear();
  vringUpdate(b);
  EXPECT_EQ(journal, "");
  vringDestroy(a);
}

TEST_F(VringTest, UpdateMarksCurrentEvenWhenNothingHelps) {
  vring *a = vringAdd(nullptr, &kStubborn, (void *)"A");
  vring *b = vringAdd(a, &kStubborn, (void *)"B");
  vringSetCurrent(b);
  journal.clear();
  vringUpdate(a);
  EXPECT_EQ(journal, "pullA pushB ");
  EXPECT_TRUE(vringIsCurrent(a));
  EXPECT_TRUE(vringIsCurrent(b));
  vringDestroy(a);
}

// What a live member gave stays stale, so every update reads it again; a
// member brought up to date from an ordinary one is current.
TEST_F(VringTest, UpdateFromALiveMemberLeavesTheMemberStale) {
  vring *live = vringAdd(nullptr, &kPushes, (void *)"L");
  vring *copy = vringAdd(live, &kStubborn, (void *)"C");
  vringSetCurrent(live);
  live->flags |= vringFLAG_LIVE;
  journal.clear();
  vringUpdate(copy);
  vringUpdate(copy);
  EXPECT_EQ(journal, "pullC pushL pullC pushL ");
  EXPECT_FALSE(vringIsCurrent(copy));
  // The complement is computed as an int, so the cast brings it back to the width of the flags.
  live->flags &= static_cast<uint16_t>(~vringFLAG_LIVE);
  journal.clear();
  vringUpdate(copy);
  vringUpdate(copy);
  // Only the first of the two updates does any work: it leaves the copy current, and the second
  // returns at once.
  EXPECT_EQ(journal, "pullC pushL ");
  EXPECT_TRUE(vringIsCurrent(copy));
  vringDestroy(live);
}

TEST_F(VringTest, CounterStopsAtZero) {
  vring *a = vringAdd(nullptr, &kBare, (void *)"A");
  a->counter = 2;
  // Three decrements from 2 give 1, 0 and 0 again; the counter does not wrap below zero.
  vringDecrementCount(a);
  vringDecrementCount(a);
  vringDecrementCount(a);
  EXPECT_EQ(a->counter, 0);
  // Null tells the caller that the last member is gone and no ring remains.
  EXPECT_EQ(vringRemove(a), nullptr);
  EXPECT_EQ(vringCountInUse(), 0u);
}

}  // namespace
