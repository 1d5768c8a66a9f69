// Undo actions and action lists: the perform state machine, the grouping
// order of undo and redo, appending and growth, names, ownership.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resource/objects/vundo.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vscribe.h"

namespace {

// An action that logs its label on every perform and destroy.
typedef struct LoggedAction {
  // Must stay the first member. The tests cast between vundoAction pointers and LoggedAction
  // pointers in both directions, which only works while both records start at the same address.
  vundoAction action;
  char label;
} LoggedAction;

vundoAction *newAction() { return reinterpret_cast<vundoAction *>(vinstanceCreate(vundoGetActionClass())); }
vundoActionList *newList() {
  return reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
}

// Shared by all tests in the process and only ever appended to, so a test clears the log it checks
// right before the step it measures.
std::string performed;
std::string destroyed;

// Keeps at most two classes for the whole process, one with an action name and one without, each
// built on first use. The first name passed sticks: a later call with a different name would still
// get the class that carries the first one.
vclass *loggedClass(const char *actionName) {
  static vclass *named = nullptr;
  static vclass *unnamed = nullptr;
  vclass *&cls = actionName ? named : unnamed;
  if (!cls) {
    cls = vclassSpawn(vundoGetActionClass(), vundoRECORD_SIZE);
    // Each instance needs room for the label behind the base record, so the size is raised before
    // the first instance is created.
    vclassSetInstanceSize(cls, sizeof(LoggedAction));
    vclassSetSlot(cls, vundoSLOT_ACTION_NAME, actionName);
    vclassSetSlot(cls, vundoSLOT_PERFORM, [](vundoAction *action) {
      performed += reinterpret_cast<LoggedAction *>(action)->label;
      // Chains to the base class, which moves the state on. The slot is taken from the base class
      // by name, since the instance's own class would lead straight back into this function.
      vclassGetSlot(vundoGetActionClass(), vundoSLOT_PERFORM)(action);
    });
    vclassSetSlot(cls, vinstanceSLOT_DESTROY, [](vinstance *instance) {
      // The label is read before the base destroy runs, because the record must not be touched
      // after that.
      destroyed += reinterpret_cast<LoggedAction *>(instance)->label;
      vclassGetSlot(vundoGetActionClass(), vinstanceSLOT_DESTROY)(instance);
    });
  }
  return cls;
}

// Done is the default state because a list accepts nothing else. The caller owns the action until
// an append succeeds.
vundoAction *logged(char label, int state = vundoSTATE_DONE, const char *name = nullptr) {
  auto *action = reinterpret_cast<LoggedAction *>(vinstanceCreate(loggedClass(name)));
  action->label = label;
  action->action.state = static_cast<uint8_t>(state);
  return &action->action;
}

// Destroys the list at the end of the scope, and with it the actions appended so far, so tests
// free only those actions a list refused.
struct ListHolder {
  vundoActionList *list = newList();
  ~ListHolder() { vinstanceDestroy(&list->action.instance); }
};

TEST(VundoAction, PerformMovesCreatedToDoneAndThenAlternates) {
  // The values 3 and 255 are no known state, and performing such an action leaves them alone.
  struct Case {
    int from;
    int to;
  } cases[] = {{0, 1}, {1, 2}, {2, 1}, {3, 3}, {255, 255}};
  vundoAction *action = newAction();
  EXPECT_EQ(action->state, vundoSTATE_CREATED);
  for (const Case &c : cases) {
    action->state = static_cast<uint8_t>(c.from);
    vundoActionPerform(action);
    EXPECT_EQ(action->state, c.to) << "from " << c.from;
  }
  vinstanceDestroy(&action->instance);
}

TEST(VundoAction, NameComesFromTheClassOrIsEmpty) {
  vundoAction *plain = newAction();
  vundoAction *unnamed = logged('u');
  vundoAction *typing = logged('t', vundoSTATE_DONE, "Typing");
  EXPECT_STREQ(vundoGetActionName(plain), "");
  EXPECT_STREQ(vundoGetActionName(unnamed), "");
  EXPECT_STREQ(vundoGetActionName(typing), "Typing");
  for (vundoAction *action : {plain, unnamed, typing}) vinstanceDestroy(&action->instance);
}

TEST(VundoActionList, TakesItsNameFromItsClassWhenInitialised) {
  ListHolder plain;
  EXPECT_STREQ(vundoGetActionName(&plain.list->action), "");

  vclass *cls = vclassSpawn(vundoGetActionListClass(), vundoRECORD_SIZE);
  vclassSetSlot(cls, vundoSLOT_ACTION_NAME, "Paste");
  auto *named = reinterpret_cast<vundoActionList *>(vinstanceCreate(cls));
  // Later changes to the class do not rename a list that exists.
  vclassSetSlot(cls, vundoSLOT_ACTION_NAME, "Cut");
  EXPECT_STREQ(vundoGetActionName(&named->action), "Paste");
  vinstanceDestroy(&named->action.instance);
}

TEST(VundoActionList, AppendAcceptsOnlyDoneActions) {
  ListHolder holder;
  for (int state : {vundoSTATE_CREATED, vundoSTATE_UNDONE}) {
    vundoAction *action = logged('x', state);
    EXPECT_EQ(raised([&] { vundoActionListAppend(holder.list, action); }), &vexArgClass) << "state " << state;
    EXPECT_EQ(holder.list->count, 0);
    vinstanceDestroy(&action->instance);  // still the caller's
  }
  EXPECT_EQ(raised([&] { vundoActionListAppend(holder.list, nullptr); }), &vexArgNullClass);
}

TEST(VundoActionList, ArrayGrowsFromFourToEight) {
  ListHolder holder;
  EXPECT_EQ(holder.list->actions, nullptr);
  EXPECT_EQ(holder.list->capacity, 0);
  // The first append allocates 4 places, the fifth doubles them to 8 and the ninth to 16. In
  // between the capacity stands still while the count rises.
  const int expected[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
  for (int i = 0; i < 9; i++) {
    vundoActionListAppend(holder.list, logged(static_cast<char>('a' + i)));
    EXPECT_EQ(holder.list->capacity, expected[i]) << "after " << i + 1;
    EXPECT_EQ(holder.list->count, i + 1);
  }
  // The fifth action, 'a' + 4, has been through the later growth to 16 and must still be at its
  // index.
  EXPECT_EQ(reinterpret_cast<LoggedAction *>(holder.list->actions[4])->label, 'e');
}

// The count is 16 bits wide: a list of 32767 actions refuses one more and
// leaves it the caller's.
TEST(VundoActionList, AFullListRefusesOneMore) {
  ListHolder holder;
  for (int i = 0; i < INT16_MAX; i++) {
    vundoAction *action = newAction();
    action->state = vundoSTATE_DONE;
    vundoActionListAppend(holder.list, action);
  }
  // Doubling from 4 reaches 16384, and the next step would be 32768, one more than the 16-bit
  // count can express. The last growth is therefore held to 32767.
  EXPECT_EQ(holder.list->capacity, INT16_MAX);
  vundoAction *extra = newAction();
  extra->state = vundoSTATE_DONE;
  EXPECT_EQ(raised([&] { vundoActionListAppend(holder.list, extra); }), &vexModuleLimitClass);
  EXPECT_EQ(holder.list->count, INT16_MAX);
  vinstanceDestroy(&extra->instance);
}

// The first perform of a new list only marks it done; from then on it
// undoes backwards and redoes forwards.
TEST(VundoActionList, UndoesBackwardsAndRedoesForwards) {
  ListHolder holder;
  for (char label : {'a', 'b', 'c'}) vundoActionListAppend(holder.list, logged(label));
  vundoAction *list = &holder.list->action;

  performed.clear();
  vundoActionPerform(list);
  EXPECT_EQ(performed, "");
  EXPECT_EQ(list->state, vundoSTATE_DONE);

  // The list is done when the loop starts, so round 0 undoes from the last action to the first,
  // round 1 redoes from the first, and round 2 undoes again.
  const char *expected[] = {"cba", "abc", "cba"};
  const int states[] = {vundoSTATE_UNDONE, vundoSTATE_DONE, vundoSTATE_UNDONE};
  for (int round = 0; round < 3; round++) {
    performed.clear();
    vundoActionPerform(list);
    EXPECT_EQ(performed, expected[round]) << "round " << round;
    EXPECT_EQ(list->state, states[round]);
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(holder.list->actions[i]->state, states[round]);
  }
}

TEST(VundoActionList, NestedListsUndoAsOneAction) {
  ListHolder outer;
  vundoActionList *inner = newList();
  vundoActionListAppend(inner, logged('b'));
  vundoActionListAppend(inner, logged('c'));
  // A list obeys the same rule as a plain action: the outer list takes it only once it is done.
  // This first perform changes the state of the inner list alone and does not run 'b' or 'c'.
  vundoActionPerform(&inner->action);  // done
  vundoActionListAppend(outer.list, logged('a'));
  vundoActionListAppend(outer.list, &inner->action);
  vundoActionListAppend(outer.list, logged('d'));
  vundoActionPerform(&outer.list->action);

  performed.clear();
  vundoActionPerform(&outer.list->action);
  // The outer list walks d, inner, a, and the inner list reverses itself in its turn, giving "d",
  // "cb", "a".
  EXPECT_EQ(performed, "dcba");
  performed.clear();
  vundoActionPerform(&outer.list->action);
  EXPECT_EQ(performed, "abcd");
}

TEST(VundoActionList, RecoversFromEachFailedAllocation) {
  expectRecoversFromEachFailedAllocationForked(
      [] {
        ListHolder holder;
        // Five appends cover both the first allocation of the array and its growth to 8.
        for (int i = 0; i < 5; i++) {
          vundoAction *action = newAction();
          action->state = vundoSTATE_DONE;
          try {
            vundoActionListAppend(holder.list, action);
          } catch (...) {
            // A failed append leaves the action with the caller. Without this destroy it would
            // leak, as the holder frees only what its list contains.
            vinstanceDestroy(&action->instance);
            throw;
          }
        }
        // The first perform marks the list done and the second undoes it, which is why the fifth
        // action must end up undone.
        vundoActionPerform(&holder.list->action);
        vundoActionPerform(&holder.list->action);
        return holder.list->actions[4]->state == vundoSTATE_UNDONE &&
               holder.list->capacity == 8;
      },
      40);
}

TEST(VundoActionList, DestroyFreesItsActionsLastFirst) {
  {
    ListHolder holder;
    for (char label : {'a', 'b', 'c'}) vundoActionListAppend(holder.list, logged(label));
    // Cleared after the appends and just before the scope closes, so the log holds only what the
    // holder's destructor causes.
    destroyed.clear();
  }
  EXPECT_EQ(destroyed, "cba");
}

}  // namespace
