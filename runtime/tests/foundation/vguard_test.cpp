// The owning guard: what it holds is destroyed exactly once, when the scope
// ends normally or by a raise, never after release(), and reset() destroys
// the object it replaces.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/vex.h"
#include "runtime/vguard.h"

namespace {

// Guards are placed around two plain records, and a shared list of ids shows what was destroyed
// and in which order. destroyRecord only notes the id and leaves the record intact, so a second
// destruction shows up as a second entry. The list is global, so the fixture empties it before
// each test.
struct Record {
  int id;
};

std::vector<int> destroyed;

void destroyRecord(Record *record) { destroyed.push_back(record->id); }

using RecordGuard = vguard<Record, destroyRecord>;

class VguardTest : public ::testing::Test {
 protected:
  void SetUp() override { destroyed.clear(); }
  Record first{1}, second{2};
};

TEST_F(VguardTest, DestroysOnScopeExitAndOnARaise) {
  {
    RecordGuard guard(&first);
    EXPECT_EQ(guard.get(), &first);
    EXPECT_TRUE(destroyed.empty());
  }
  EXPECT_EQ(destroyed, std::vector<int>{1});

  // Unwinding leaves the guard's scope before the handler part is entered, so the list has already
  // grown from {1} to {1, 2} there.
  bool caught = false;
  vexWITH_HANDLING {
    RecordGuard guard(&second);
    _vexGenerate(&vexArgClass, vexSetMessage, "raised inside the guard's scope", vexEND);
  } vexON_EXCEPTION {
    caught = true;
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2})) << "destroyed before the handler runs";
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_TRUE(caught);
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
}

TEST_F(VguardTest, ReleaseGivesTheObjectBackUndestroyed) {
  {
    RecordGuard guard(&first);
    EXPECT_EQ(guard.release(), &first);
    EXPECT_EQ(guard.get(), nullptr);
    EXPECT_FALSE(guard);
  }
  {
    RecordGuard empty;  // an empty guard destroys nothing
  }
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(VguardTest, ResetDestroysTheOldAndAMoveHandsOwnershipOn) {
  {
    RecordGuard guard(&first);
    guard.reset(&second);
    EXPECT_EQ(destroyed, std::vector<int>{1});
    EXPECT_EQ(guard.get(), &second);
    // Both guards end with this scope, `taker` first. Only it still owns `second`, so the list
    // gains a single 2.
    RecordGuard taker(std::move(guard));
    EXPECT_EQ(guard.get(), nullptr);
    EXPECT_EQ(taker.get(), &second);
    EXPECT_EQ(destroyed, std::vector<int>{1});
  }
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2})) << "the moved-from guard destroyed nothing";

  {
    RecordGuard guard(&first);
    guard.reset();
    EXPECT_EQ(guard.get(), nullptr);
  }
  // The final 1 is `first` destroyed a second time, now by reset() without an argument; the
  // emptied guard added nothing at the end of its scope.
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 1}));
}

}  // namespace
