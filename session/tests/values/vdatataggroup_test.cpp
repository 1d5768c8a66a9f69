// Datatag groups: naming and the registry, adding, moving, removing,
// clearing and destroying.
#include <gtest/gtest.h>

#include "runtime/vpool.h"
#include "session/tests/values/values_test.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatag_int.h"

namespace {

using namespace valtest;

// A pooled group destroyed at the end of the scope.
struct Group {
  vdatatagGroup *group = vdatatagCreateGroup();
  explicit Group(const char *name = nullptr) {
    if (name) vdatatagNameGroup(group, N(name));
  }
  ~Group() { vdatatagDestroyGroup(group); }
  Group(const Group &) = delete;
  Group &operator=(const Group &) = delete;
  operator vdatatagGroup *() const { return group; }
  vdatatagGroup *operator->() const { return group; }
};

TEST(DatatagGroupTest, NamingRegistersAndRenamingForgetsTheOldName) {
  Group first("first"), second;
  EXPECT_EQ(vdatatagFindGroup(N("first")), first.group);
  Raised got = raisedRecord([&] { vdatatagNameGroup(second, N("first")); });
  EXPECT_EQ(got.cls, &vexArgClass);
  EXPECT_EQ(got.message, "Datatag group name already in use");
  EXPECT_EQ(second->name, nullptr);
  EXPECT_EQ(vdatatagFindGroup(N("first")), first.group);

  vdatatagNameGroup(second, N("second"));
  EXPECT_EQ(raised([&] { vdatatagNameGroup(second, N("first")); }), &vexArgClass);
  EXPECT_EQ(second->name, N("second"));  // keeps its previous name

  vdatatagNameGroup(first, N("renamed"));
  EXPECT_EQ(vdatatagFindGroup(N("first")), nullptr);
  EXPECT_EQ(vdatatagFindGroup(N("renamed")), first.group);
  EXPECT_EQ(raised([&] { vdatatagNameGroup(first, N("renamed")); }), nullptr);  // its own name: nothing

  vdatatagGroup *unnamed = vdatatagCreateGroup();
  EXPECT_EQ(raised([&] { vdatatagNameGroup(unnamed, nullptr); }), nullptr);  // null to null: nothing
  EXPECT_EQ(raised([&] { vdatatagNameGroup(first, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdatatagFindGroup(nullptr); }), &vexArgNullClass);
  vdatatagDestroyGroup(unnamed);
}

TEST(DatatagGroupTest, AddingMovesADatatagBetweenGroupsAndNames) {
  Group one("one"), two("two");
  vdatatag *datatag = vdatatagCreate(vdatatagPOINTER);
  vdatatagAddToGroup(one, N("a"), datatag);
  EXPECT_EQ(vdatatagFindInGroup(one, N("a")), datatag);

  vdatatagAddToGroup(two, N("b"), datatag);
  EXPECT_EQ(vdatatagFindInGroup(one, N("a")), nullptr);
  EXPECT_EQ(vdatatagFindInGroup(two, N("b")), datatag);
  EXPECT_EQ(datatag->group, two.group);
  EXPECT_EQ(datatag->name, N("b"));

  vdatatagAddToGroup(two, N("c"), datatag);  // a new name in its own group
  EXPECT_EQ(vdatatagFindInGroup(two, N("b")), nullptr);
  EXPECT_EQ(vdatatagFindInGroup(two, N("c")), datatag);

  EXPECT_EQ(raised([&] { vdatatagAddToGroup(two, N("c"), datatag); }), nullptr);  // where it is already
  EXPECT_EQ(raised([&] { vdatatagFindInGroup(two, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdatatagAddToGroup(two, nullptr, datatag); }), &vexArgNullClass);
  EXPECT_EQ(datatag->name, N("c"));
}

TEST(DatatagGroupTest, AddingUnderANameInUseChangesNothing) {
  Group group("g"), other("o");
  vdatatag *first = vdatatagCreate(vdatatagARRAY);
  vdatatag *second = vdatatagCreate(vdatatagARRAY);
  vdatatagAddToGroup(group, N("x"), first);
  vdatatagAddToGroup(other, N("y"), second);
  Raised got = raisedRecord([&] { vdatatagAddToGroup(group, N("x"), second); });
  EXPECT_EQ(got.cls, &vexArgClass);
  EXPECT_EQ(got.message, "Datatag name already in use in group");
  EXPECT_EQ(vdatatagFindInGroup(group, N("x")), first);
  EXPECT_EQ(vdatatagFindInGroup(other, N("y")), second);
  EXPECT_EQ(second->group, other.group);

  vdatatag *loose = vdatatagCreate(vdatatagARRAY);
  EXPECT_EQ(raised([&] { vdatatagAddToGroup(group, N("x"), loose); }), &vexArgClass);
  EXPECT_EQ(loose->group, nullptr);
  vdatatagDestroy(loose);
}

// A removed datatag is the caller's: destroying the group later leaves it.
TEST(DatatagGroupTest, RemovedDatatagsSurviveTheirGroup) {
  vdatatag *kept = vdatatagCreate(vdatatagUNION);
  {
    Group group("g");
    vdatatagAddToGroup(group, N("u"), kept);
    EXPECT_EQ(vdatatagRemoveFromGroup(group, N("nothing")), nullptr);
    EXPECT_EQ(vdatatagRemoveFromGroup(group, N("u")), kept);
    EXPECT_EQ(kept->group, nullptr);
    EXPECT_EQ(kept->name, nullptr);
    EXPECT_EQ(vdatatagFindInGroup(group, N("u")), nullptr);
  }
  EXPECT_EQ(vdatatagGetKind(kept), vdatatagUNION);
  vdatatagDestroy(kept);
}

// Clearing unregisters the group and destroys its datatags (the leak
// checker sees anything left); a second clear does nothing.
TEST(DatatagGroupTest, ClearingAndDestroying) {
  vdatatagGroup local;
  vdatatagInitGroup(&local);
  vdatatagNameGroup(&local, N("local"));
  vdatatagAddToGroup(&local, N("d"), vdatatagCreate(vdatatagDICTIONARY));
  vdatatagAddToGroup(&local, N("c"), vdatatagCreate(vdatatagCOMPOUND));
  vdatatagClearGroup(&local);
  EXPECT_EQ(local.datatags, nullptr);
  EXPECT_EQ(local.name, N("local"));  // the field stays
  EXPECT_EQ(vdatatagFindGroup(N("local")), nullptr);
  vdatatagClearGroup(&local);
  vdatatagDestroyGroup(&local);  // caller storage: not given to the pool

  vdatatagInitGroup(&local);  // fit to be used again, unnamed
  EXPECT_EQ(local.name, nullptr);
  vdatatagNameGroup(&local, N("local"));
  EXPECT_EQ(vdatatagFindGroup(N("local")), &local);
  vdatatagDestroyGroup(&local);

  vdatatagGroup *pooled = vdatatagCreateGroup();
  vdatatagAddToGroup(pooled, N("p"), vdatatagCreate(vdatatagPOINTER));
  vdatatagDestroyGroup(pooled);
  vdatatagGroup *again = vdatatagCreateGroup();
  EXPECT_EQ(again, pooled) << "the record went back to the pool";
  vdatatagDestroyGroup(again);
}

// The manager starts on first use. A start that fails part-way leaves
// nothing half made, so the next use starts it whole: the built-in group
// holds every predefined datatag under its kind's name.
TEST(DatatagGroupTest, FirstUseRecoversFromEachFailedAllocation) {
  // The classes are built first (their recovery is the scrap classes'
  // test), so every failure falls in the manager's own start.
  vdatatagGetDefaultClass();
  for (vclass *(*constructed)(void) : {vdatatagGetPointerClass, vdatatagGetArrayClass, vdatatagGetSizedArrayClass,
                                       vdatatagGetSizedOpaqueClass, vdatatagGetDictClass, vdatatagGetCompoundClass,
                                       vdatatagGetUnionClass})
    constructed();
  _vdatatagBuildScrapClasses();
  // Each test runs in a process of its own; run after others, the manager
  // may be started already.
  if (_vdatatagManager.started) GTEST_SKIP() << "the manager was started by an earlier test of this process";
  expectRecoversFromEachFailedAllocationForked(
      [] {
        vdatatagGroup *builtin = vdatatagGetBuiltinGroup();
        bool whole = builtin != nullptr;
        for (int kind = 0; whole && kind < vdatatagPRIMITIVE_COUNT; ++kind) {
          vdatatag *primitive = vdatatagGetPrimitive(kind);
          whole = primitive && vdatatagGetKind(primitive) == kind && primitive->group == builtin &&
                  vdatatagFindInGroup(builtin, vnameInternLiteral(vdatatagKindName(kind))) == primitive;
        }
        return whole;
      },
      1000);
}

}  // namespace
