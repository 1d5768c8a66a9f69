// Classes, instances and delegators: spawning and copying, naming and the
// registries of modules and of global classes, module shutdown, shared
// instance pools, the depth-first delegation walk and its failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"

namespace {

// A slot added by the test classes below the instance slots.
typedef int (*TestAnswerFunc)(vclass *cls);
// The second template argument gives the slot its function type, so the tests can call what they
// read from it without a cast.
inline constexpr vclassSlotId<13, TestAnswerFunc> testSLOT_ANSWER{};

// The two answers differ, so a result tells whether a class runs the slot it inherited or its own
// override.
int answerOne(vclass *) { return 1; }
int answerTwo(vclass *) { return 2; }

// The class belongs to the module that is current during the call, and its name goes into that
// module's registry. Tests switch modules first to choose the owner.
vclass *spawnNamed(vclass *superclass, int recordSize, const char *name) {
  vclass *cls = vclassSpawn(superclass, recordSize);
  vclassSetName(cls, vscribeLiteral(name));
  return cls;
}

// Looks from the current module: its own registry wins over the global one, so the same name can
// give different classes before and after a module switch.
vclass *find(const char *name) { return vclassFindByName(vscribeLiteral(name)); }

std::string nameOf(const vclass *cls) {
  const vname *name = vclassGetName(cls);
  // A class without a name has a null vname. A vname is otherwise usable as a plain C string.
  return name ? name : "(none)";
}

// The direct subclasses an iterator started now visits, by name.
std::vector<std::string> subclassNames(vclass *cls) {
  std::vector<std::string> names;
  vclassIterator iterator;
  // The iterator shows what the current module may see, so the result depends on which module is
  // current as well as on cls.
  vclassInitSubclassIterator(&iterator, cls);
  while (vclassNextSubclass(&iterator)) names.push_back(nameOf(vclassGetIteratorClass(&iterator)));
  return names;
}

// ---- classes -----------------------------------------------------------------------------

TEST(VclassTest, SpawnInheritsSlotsAndCopyMakesASibling) {
  vclass *instances = vinstanceGetClass();
  // The record ends at the answer slot, 13. The subclass below asks for slot 15 and gets a record
  // of 16, which leaves slots 14 and 15 that this class cannot fill for it.
  vclass *base = spawnNamed(instances, vclassRecordSizeFor(13), "Base");
  vclassSetSlot(base, testSLOT_ANSWER, answerOne);
  vclassSetInstanceSize(base, 3 * sizeof(vword));

  vclass *derived = vclassSpawn(base, vclassRecordSizeFor(15));
  EXPECT_EQ(vclassGetSuperclass(derived), base);
  EXPECT_EQ(vclassGetRecordSize(derived), 16);
  EXPECT_EQ(vclassGetInstanceSize(derived), 3 * sizeof(vword));
  EXPECT_EQ(vclassGetName(derived), nullptr);
  EXPECT_EQ(vclassGetOwner(derived), vmoduleGetCurrent());
  // The slot was copied from the superclass when the class was spawned, so it answers 1 until it
  // is overridden.
  EXPECT_EQ(vclassGetSlot(derived, testSLOT_ANSWER)(derived), 1);
  EXPECT_EQ(vclassGetSlot(derived, vinstanceSLOT_DESTROY), vclassGetSlot(instances, vinstanceSLOT_DESTROY));
  // Slots past the superclass's record start empty.
  EXPECT_EQ(vclassGetSlot(derived, (vclassSlotId<15, TestAnswerFunc>{})), nullptr);
  // Overriding in the subclass leaves the superclass alone.
  vclassSetSlot(derived, testSLOT_ANSWER, answerTwo);
  EXPECT_EQ(vclassGetSlot(base, testSLOT_ANSWER)(base), 1);

  EXPECT_EQ(vclassIsSubclass(derived, derived), 1);
  EXPECT_EQ(vclassIsSubclass(derived, base), 1);
  EXPECT_EQ(vclassIsSubclass(derived, vclassGetRootClass()), 1);
  EXPECT_EQ(vclassIsSubclass(base, derived), 0);

  vdict *dict = vdictCreate(vnameHash);
  // One entry is enough to tell a copied dictionary from a shared or an empty one: the copy must
  // have a different dictionary that still answers this key.
  vdictSet(dict, vnameInternLiteral("key"), "value");
  vclassSetDictionary(derived, dict);
  vclass *copy = vclassCopy(derived);
  EXPECT_EQ(vclassGetSuperclass(copy), base);
  EXPECT_EQ(vclassGetRecordSize(copy), 16);
  // The copy takes the slots of the class it was made from, so it answers 2 as derived does, not 1
  // as their common superclass does.
  EXPECT_EQ(vclassGetSlot(copy, testSLOT_ANSWER)(copy), 2);
  EXPECT_EQ(vclassGetName(copy), nullptr);
  ASSERT_NE(vclassGetDictionary(copy), nullptr);
  EXPECT_NE(vclassGetDictionary(copy), dict);
  EXPECT_STREQ(static_cast<const char *>(vdictGet(vclassGetDictionary(copy), vnameInternLiteral("key"))), "value");
  // A copy is listed under the superclass, after the class it was copied from, and not below that
  // class.
  EXPECT_EQ(vclassGetSubclassCount(base), 2u);
  EXPECT_EQ(vclassGetSubclassStart(base)[0], derived);
  EXPECT_EQ(vclassGetSubclassStart(base)[1], copy);

  // Destroying a class orphans its subclasses and unlists it.
  vclass *grandchild = vclassSpawn(derived, vclassRecordSizeFor(15));
  vclassDestroy(derived);
  // The subclass outlives its superclass with a null link in place of a dangling one, and has to
  // be destroyed separately.
  EXPECT_EQ(vclassGetSuperclass(grandchild), nullptr);
  EXPECT_EQ(vclassGetSubclassCount(base), 1u);
  // With derived gone from index 0, the copy moves down from index 1 to fill the gap.
  EXPECT_EQ(vclassGetSubclassStart(base)[0], copy);
  vclassDestroy(grandchild);
  vclassDestroy(copy);
  vclassDestroy(base);
  EXPECT_EQ(find("Base"), nullptr);
}

TEST(VclassTest, SubclassVectorGrowsAndRemovalMovesTheLastEntry) {
  vclass *base = vclassSpawn(vinstanceGetClass(), vinstanceRECORD_SIZE);
  std::vector<vclass *> children;
  // Nine subclasses, to make the vector grow while it is in use. Entries must keep their creation
  // order through each growth.
  for (int i = 0; i < 9; ++i) children.push_back(vclassSpawn(base, vinstanceRECORD_SIZE));
  ASSERT_EQ(vclassGetSubclassCount(base), 9u);
  EXPECT_GE(vclassGetSubclassLimit(base) - vclassGetSubclassStart(base), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(vclassGetSubclassStart(base)[i], children[i]);
  vclassDestroy(children[2]);
  // Removal fills the gap with the last entry instead of shifting the rest: index 2 now holds
  // children[8], and indexes 0 to 7 remain. Code that holds an index into this vector must not
  // keep it across a removal.
  EXPECT_EQ(vclassGetSubclassStart(base)[2], children[8]);
  EXPECT_EQ(vclassGetSubclassCount(base), 8u);
}

int renames;
// Put into the name-changed slot, it counts how often a class was told of a new name.
void countRename(vclass *) { ++renames; }

TEST(VclassTest, NamingRenamingAndNameChanged) {
  vclass *a = vclassSpawn(vinstanceGetClass(), vinstanceRECORD_SIZE);
  vclass *b = vclassSpawn(vinstanceGetClass(), vinstanceRECORD_SIZE);
  // Only a gets the hook, so b's attempts at naming do not disturb the count.
  vclassSetSlot(a, vclassSLOT_NAME_CHANGED, countRename);
  renames = 0;

  vclassSetName(a, vscribeLiteral("Alpha"));
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(find("Alpha"), a);
  // raised runs the body and gives the class of the exception that left it, or null when there was
  // none.
  EXPECT_EQ(raised([&] { vclassSetName(b, vscribeLiteral("Alpha")); }), &vexArgClass);
  EXPECT_EQ(vclassGetName(b), nullptr);
  // Its own current name is taken too; the old name stays.
  EXPECT_EQ(raised([&] { vclassSetName(a, vscribeLiteral("Alpha")); }), &vexArgClass);
  EXPECT_EQ(nameOf(a), "Alpha");
  // A refused name must not run the hook: the count is still 1, from the first naming.
  EXPECT_EQ(renames, 1);

  vclassSetName(a, vscribeLiteral("Beta"));
  EXPECT_EQ(renames, 2);
  // The pointers are compared, not the characters: the class keeps the interned name, so equal
  // names share one address.
  EXPECT_EQ(vclassGetName(a), vnameInternLiteral("Beta")) << "a name of the global table";
  EXPECT_EQ(find("Beta"), a);
  EXPECT_EQ(find("Alpha"), nullptr);
  // The rename released "Alpha", so b can take now what was refused to it above.
  vclassSetName(b, vscribeLiteral("Alpha"));
  EXPECT_EQ(find("Alpha"), b);

  EXPECT_EQ(find("vclassRoot"), vclassGetRootClass());
  EXPECT_EQ(find("vinstance"), vinstanceGetClass());
  EXPECT_EQ(find("vdelegator"), vdelegatorGetClass());
  EXPECT_EQ(find("nothing of that name"), nullptr);
}

TEST(VclassTest, ModuleClassesAreFoundOnlyInTheirModule) {
  vmodule *main = vmoduleGetCurrent();
  vclass *global = vclassSpawn(vinstanceGetClass(), vinstanceRECORD_SIZE);
  vclassSetGlobalName(global, vscribeLiteral("Shared"));
  // A null owner is what marks a class as global.
  EXPECT_EQ(vclassGetOwner(global), nullptr);
  vclass *mainOnly = spawnNamed(vinstanceGetClass(), vinstanceRECORD_SIZE, "Local");

  // Creating a module also makes it the current one, so the lookups that follow are made from it.
  vmodule *other = vmoduleCreate();
  EXPECT_EQ(vmoduleGetCurrent(), other);
  EXPECT_EQ(find("Shared"), global);
  EXPECT_EQ(find("Local"), nullptr);
  // Each module has its own registry: the same name again is fine here.
  vclass *otherLocal = spawnNamed(global, vinstanceRECORD_SIZE, "Local");
  EXPECT_EQ(vclassGetOwner(otherLocal), other);
  EXPECT_EQ(find("Local"), otherLocal);
  // A class of another module may not be subclassed here.
  vmoduleSetCurrent(main);
  EXPECT_EQ(find("Local"), mainOnly);
  EXPECT_EQ(raised([&] { vclassSpawn(otherLocal, vinstanceRECORD_SIZE); }), &vexArgClass);

  // Made global, the main module's class is found from the other module;
  // given back to a module, it leaves the global registry.
  vclassSetGlobal(mainOnly, 1);
  vmoduleSetCurrent(other);
  EXPECT_EQ(find("Local"), otherLocal);  // the module's own name shadows the global one
  // Renaming frees the name in this module's registry, and the lookup below then reaches the
  // global class that it had hidden.
  vclassSetName(otherLocal, vscribeLiteral("Renamed"));
  EXPECT_EQ(find("Local"), mainOnly);
  // Ownership goes to the module that is current now, not to the one that had the class before it
  // was made global. From here on mainOnly belongs to other.
  vclassSetGlobal(mainOnly, 0);
  EXPECT_EQ(vclassGetOwner(mainOnly), other);
  EXPECT_EQ(find("Local"), mainOnly);
  vmoduleSetCurrent(main);
  // The name has left the global registry and did not return to the main module's, so this module
  // finds nothing.
  EXPECT_EQ(find("Local"), nullptr);
  vmoduleSetCurrent(other);

  // The iterator of the global class sees only what this module may see.
  spawnNamed(global, vinstanceRECORD_SIZE, "Newest");
  // The newest subclass comes first. Both belong to the current module; otherLocal appears under
  // its new name.
  EXPECT_EQ(subclassNames(global), (std::vector<std::string>{"Newest", "Renamed"}));
  vmoduleSetCurrent(main);
  // The two subclasses are still listed by the global class, but they belong to the other module
  // and the iterator skips them.
  EXPECT_EQ(subclassNames(global), std::vector<std::string>{});
  vclass *mainChild = spawnNamed(global, vinstanceRECORD_SIZE, "MainChild");
  EXPECT_EQ(subclassNames(global), std::vector<std::string>{"MainChild"});

  // Shutting the module down destroys its classes, even below global ones,
  // and leaves everything else.
  vclass *globalChild = vclassSpawn(global, vinstanceRECORD_SIZE);
  vclassSetGlobalName(globalChild, vscribeLiteral("GlobalChild"));
  vmoduleSetCurrent(other);
  // A class of the module below a global class that belongs to no module: shut-down has to find it
  // there, not just directly below the classes of the module.
  spawnNamed(globalChild, vinstanceRECORD_SIZE, "BelowGlobalChild");
  vmoduleDestroy(other);
  EXPECT_EQ(vmoduleGetCurrent(), main);
  // Four subclasses were listed; "Renamed" and "Newest" went with their module. The raw count,
  // unlike the iterator, includes classes of other modules, so it shows that they are really gone.
  EXPECT_EQ(vclassGetSubclassCount(global), 2u);
  // The order fits a removal of the newest first: [Renamed, Newest, MainChild, GlobalChild] loses
  // Newest, then Renamed, each gap filled from the end, and becomes [MainChild, GlobalChild], read
  // here from the back.
  EXPECT_EQ(subclassNames(global), (std::vector<std::string>{"GlobalChild", "MainChild"}));
  EXPECT_EQ(vclassGetSubclassCount(globalChild), 0u);
  EXPECT_EQ(find("Shared"), global);
  EXPECT_EQ(find("MainChild"), mainChild);
}

TEST(VclassTest, OwnershipMovesTheNameBetweenRegistries) {
  vmodule *main = vmoduleGetCurrent();
  vmodule *other = vmoduleCreate();
  vclass *moving = spawnNamed(vinstanceGetClass(), vinstanceRECORD_SIZE, "Moving");
  vmoduleSetCurrent(main);
  EXPECT_EQ(find("Moving"), nullptr);
  // Taken over from the other module: out of its registry, into this one's.
  vclassSetGlobal(moving, 0);
  EXPECT_EQ(vclassGetOwner(moving), main);
  EXPECT_EQ(find("Moving"), moving);
  vmoduleSetCurrent(other);
  EXPECT_EQ(find("Moving"), nullptr);
  // The name can be used here again because the take-over removed it from this module's registry.
  vclass *newcomer = spawnNamed(vinstanceGetClass(), vinstanceRECORD_SIZE, "Moving");
  vmoduleSetCurrent(main);
  // The global registry takes the name although the other module has a class of that name, which
  // goes on finding its own.
  vclassSetGlobal(moving, 1);
  // Asking again for the ownership it has changes nothing.
  EXPECT_EQ(raised([&] { vclassSetGlobal(moving, 1); }), nullptr);
  EXPECT_EQ(vclassGetOwner(moving), nullptr);
  vmoduleSetCurrent(other);
  EXPECT_EQ(find("Moving"), newcomer);
  vmoduleDestroy(other);
  // The newcomer died with its module, while the global class of the same name is untouched.
  EXPECT_EQ(find("Moving"), moving);
}

// A registry that cannot grow to take a name: a rename keeps the old name
// and registers nothing; a move to another module's registry leaves the
// class registered, and owned, where it was.
TEST(VclassTest, AFailedRegistrationChangesNoRegistry) {
  vclass *renamed = spawnNamed(vinstanceGetClass(), vinstanceRECORD_SIZE, "Renamed0");
  const vexClass *renameFailure = nullptr;
  std::string tried;
  // When the registry grows is not known here, so each round renames once with the next heap
  // allocation set to fail. A round without a failure adds a filler class, which brings the growth
  // nearer; the bound keeps the loop finite.
  for (int i = 1; i < 64 && !renameFailure; ++i) {
    tried = "Renamed" + std::to_string(i);
    // Only the registry may fail: the name and its scribe are made first.
    vscribe *name = vnameScribe(vnameInternLiteral(tried.c_str()));
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
    renameFailure = raised([&] { vclassSetName(renamed, name); });
    // A rename that needed no memory leaves the fault armed. Without this call it would strike the
    // filler's allocation instead.
    platformTestClearFaults();
    if (!renameFailure) spawnNamed(vinstanceGetClass(), vinstanceRECORD_SIZE, ("Filler" + tried).c_str());
  }
  // Also fails when the rounds ran out before the registry had to grow, since the result is then
  // still null.
  ASSERT_EQ(renameFailure, &vexMemoryAllocClass);
  EXPECT_EQ(find(tried.c_str()), nullptr);
  ASSERT_NE(vclassGetName(renamed), nullptr);
  // After several rounds the old name is the one from the last successful rename, so it is read
  // from the class and not spelled out.
  EXPECT_EQ(find(vclassGetName(renamed)), renamed);
  EXPECT_NE(nameOf(renamed), tried);

  vmodule *main = vmoduleGetCurrent();
  vmodule *other = vmoduleCreate();
  vmoduleSetCurrent(main);
  vclass *mover = spawnNamed(vinstanceGetClass(), vinstanceRECORD_SIZE, "Mover");
  const vexClass *failure = nullptr;
  // The same search for the growth, now in the other module's registry: a filler is added to it
  // each round before mover is moved there.
  for (int fillers = 0; fillers < 64 && !failure; ++fillers) {
    vmoduleSetCurrent(other);
    spawnNamed(vinstanceGetClass(), vinstanceRECORD_SIZE, ("Filler" + std::to_string(fillers)).c_str());
    // Taken over by the other module; its registry grows sooner or later.
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
    failure = raised([&] { vclassSetGlobal(mover, 0); });
    platformTestClearFaults();
    vmoduleSetCurrent(main);
    // With main current again this takes the class back, so the next round starts from the same
    // ownership. After a failure there is nothing to undo.
    if (!failure) vclassSetGlobal(mover, 0);  // and back
  }
  ASSERT_EQ(failure, &vexMemoryAllocClass);
  EXPECT_EQ(vclassGetOwner(mover), main);
  EXPECT_EQ(find("Mover"), mover);
  vmoduleSetCurrent(other);
  EXPECT_EQ(find("Mover"), nullptr);
  vmoduleSetCurrent(main);
}

TEST(VclassTest, SpawnNamedMakesAWholeGlobalClassOrNone) {
  // Four words of instance size, so that the subclasses can show the difference between keeping a
  // size and being given one.
  vclass *parent = vclassSpawnNamed(vinstanceGetClass(), vinstanceRECORD_SIZE, 4 * sizeof(vword), "SpawnParent");
  vclass *named = vclassSpawnNamed(parent, vinstanceRECORD_SIZE, 0, "SpawnNamed");
  EXPECT_EQ(find("SpawnNamed"), named);
  EXPECT_EQ(vclassGetOwner(named), nullptr) << "global";
  EXPECT_EQ(vclassGetInstanceSize(named), 4 * sizeof(vword)) << "the superclass's size is kept";
  vclass *unnamed = vclassSpawnNamed(parent, vinstanceRECORD_SIZE, 6 * sizeof(vword), nullptr);
  EXPECT_EQ(vclassGetName(unnamed), nullptr);
  EXPECT_EQ(vclassGetOwner(unnamed), nullptr) << "global";
  EXPECT_EQ(vclassGetInstanceSize(unnamed), 6 * sizeof(vword));
  // A name registered already: the new class does not stay behind.
  EXPECT_EQ(raised([&] { vclassSpawnNamed(parent, vinstanceRECORD_SIZE, 0, "SpawnNamed"); }), &vexArgClass);
  // The two are named and unnamed. The refused third class had to be taken off the superclass's
  // list again.
  EXPECT_EQ(vclassGetSubclassCount(parent), 2u);
  EXPECT_EQ(find("SpawnNamed"), named);
}

// ---- classes built once into a cache ----------------------------------------------------

// A second slot past the answer, and the record that holds it.
typedef void (*TestNoteFunc)(vclass *cls);
inline constexpr vclassSlotId<14, TestNoteFunc> testSLOT_NOTE{};
// One slot longer than a record that ends at the answer slot, so a class of this size can carry
// both test slots.
constexpr int kNoteRecordSize = vclassRecordSizeFor(14);

// This and noteChild do nothing; the tests compare their addresses to see whether a slot was
// inherited or overridden.
void noteNothing(vclass *) {}
void noteChild(vclass *) {}

int superclassCalls;
// The caches of vclassBuildOnce. They start null, which means not built yet, and keep their class
// from then on.
vclass *onceParent;
vclass *onceChild;

vclass *onceParentClass() {
  // Counts calls of this getter, not builds, so a test can tell whether a build asked for its
  // superclass.
  ++superclassCalls;
  return vclassBuildOnce(&onceParent, vinstanceGetClass, kNoteRecordSize, 4 * sizeof(vword), "OnceParent",
                         vclassSlot(testSLOT_ANSWER, answerOne), vclassSlot(testSLOT_NOTE, noteNothing));
}

TEST(VclassTest, BuildOnceBuildsAWholeClassOnTheFirstCallAndAnswersItAfter) {
  int steps = 0;
  vclass *reachedFromStep = nullptr;
  auto build = [&] {
    // The superclass is passed as a getter, so the parent is built on demand in the middle of the
    // child's build. The arguments after the name are steps run on the new class.
    return vclassBuildOnce(&onceChild, onceParentClass, 0, 0, "OnceChild", vclassSlot(testSLOT_ANSWER, answerTwo),
                           [&](vclass *cls) {
                             ++steps;
                             // Reads the cache, not the argument, to show that code called from a
                             // step and asking for this class would already get it.
                             reachedFromStep = onceChild;
                             EXPECT_EQ(vclassGetSlot(cls, testSLOT_ANSWER), &answerTwo) << "steps run in order";
                           });
  };
  vclass *child = build();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(onceChild, child);
  EXPECT_EQ(reachedFromStep, child) << "the cache holds the class while its steps run";
  EXPECT_EQ(find("OnceChild"), child);
  EXPECT_EQ(find("OnceParent"), onceParent);
  EXPECT_EQ(vclassGetOwner(child), nullptr) << "global";
  EXPECT_EQ(vclassGetSuperclass(child), onceParent);
  EXPECT_EQ(vclassGetRecordSize(child), kNoteRecordSize) << "a record size of 0 takes the superclass's";
  EXPECT_EQ(vclassGetInstanceSize(child), 4 * sizeof(vword)) << "an instance size of 0 keeps the superclass's";
  EXPECT_EQ(vclassGetSlot(child, testSLOT_ANSWER)(child), 2);
  // The child's steps did not set this slot, so it still holds the parent's function.
  EXPECT_EQ(vclassGetSlot(child, testSLOT_NOTE), &noteNothing) << "inherited";

  // Later calls answer the cached class and build nothing: neither the
  // superclass's getter nor a step runs again.
  int callsBefore = superclassCalls;
  EXPECT_EQ(build(), child);
  EXPECT_EQ(onceParentClass(), onceParent);
  // The one extra call is the direct one in the line above; build() found its class in the cache
  // and did not ask for a superclass.
  EXPECT_EQ(superclassCalls, callsBefore + 1);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(vclassGetSubclassCount(onceParent), 1u);

  // An unnamed class is global and found by no name.
  vclass *unnamed = nullptr;
  // Here the superclass is given as a class and not as a getter; both forms are accepted. Without
  // steps the class is complete once spawned.
  vclassBuildOnce(&unnamed, onceParent, kNoteRecordSize, 0, nullptr);
  EXPECT_EQ(vclassGetName(unnamed), nullptr);
  EXPECT_EQ(vclassGetOwner(unnamed), nullptr);
}

// A build that raises at any step leaves nothing behind: the cache is null,
// the superclass lists no new subclass, the name is free, and the next call
// builds the class whole.
TEST(VclassTest, BuildOnceThatRaisesAtAStepLeavesNothingAndTheNextCallBuildsAfresh) {
  vclass *parent = vclassSpawnNamed(vinstanceGetClass(), kNoteRecordSize, sizeof(vinstance), "RaisingParent");
  vclass *taken = vclassSpawnNamed(vinstanceGetClass(), vinstanceRECORD_SIZE, 0, "TakenName");
  // A step that always refuses. It can stand in the step list or be called from another step, as
  // the retry at the end does.
  auto raiseArg = [](vclass *) { _vexGenerate(&vexArgClass, vexSetMessage, "step refused", vexEND); };
  struct Case {
    const char *situation;
    // The cache is a parameter so that the loop can give each case a fresh one and look at it
    // afterwards.
    std::function<vclass *(vclass **cache)> build;
    const vexClass *expected;
  };
  const Case cases[] = {
      {"a superclass getter that raises",
       [&](vclass **cache) {
         // The return type has to be written out: the body only raises, and the lambda would
         // otherwise return void and not pass as a getter.
         auto refused = []() -> vclass * { _vexGenerate(&vexArgClass, vexSetMessage, "no superclass", vexEND); };
         return vclassBuildOnce(cache, refused, 0, 0, "Raising");
       },
       &vexArgClass},
      {"a record shorter than the superclass's",
       [&](vclass **cache) { return vclassBuildOnce(cache, parent, vinstanceRECORD_SIZE, 0, "Raising"); },
       &vexArgRangeClass},
      {"a name registered already",
       [&](vclass **cache) { return vclassBuildOnce(cache, parent, 0, 0, "TakenName"); }, &vexArgClass},
      {"a slot beyond the record",
       [&](vclass **cache) {
         // The record of vinstanceRECORD_SIZE ends before slot 13, so the class is spawned and
         // named before the slot step raises. It hangs below vinstance, not below parent.
         return vclassBuildOnce(cache, vinstanceGetClass, vinstanceRECORD_SIZE, 0, "Raising",
                                vclassSlot(testSLOT_ANSWER, answerTwo));
       },
       &vexArgRangeClass},
      {"a step after the slots",
       [&](vclass **cache) {
         // The answer slot is stored by the time raiseArg runs, so the build is undone from its
         // latest point.
         return vclassBuildOnce(cache, parent, 0, 0, "Raising", vclassSlot(testSLOT_ANSWER, answerTwo), raiseArg);
       },
       &vexArgClass},
  };
  // vinstance has other subclasses already, so the check compares with this count and not with
  // zero.
  const size_t instanceSubclasses = vclassGetSubclassCount(vinstanceGetClass());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.situation);
    vclass *cache = nullptr;
    EXPECT_EQ(raised([&] { c.build(&cache); }), c.expected);
    EXPECT_EQ(cache, nullptr);
    EXPECT_EQ(find("Raising"), nullptr);
    // The refused build must not take the name away from the class that has it.
    EXPECT_EQ(find("TakenName"), taken);
    EXPECT_EQ(vclassGetSubclassCount(parent), 0u);
    EXPECT_EQ(vclassGetSubclassCount(vinstanceGetClass()), instanceSubclasses);
  }
  vclass *cache = nullptr;
  // The same lambda is refused once and then let through, with the cache carried over, so the
  // second call really starts from what the failure left.
  bool refuse = true;
  auto build = [&] {
    return vclassBuildOnce(&cache, parent, 0, 0, "Raising", [&](vclass *cls) {
      if (refuse) raiseArg(cls);
    });
  };
  EXPECT_EQ(raised(build), &vexArgClass);
  refuse = false;
  vclass *built = build();
  EXPECT_EQ(cache, built);
  EXPECT_EQ(find("Raising"), built);
  EXPECT_EQ(vclassGetSubclassCount(parent), 1u);
}

// The same for a heap allocation failing anywhere in the build of a class
// and of its superclass (the records, the subclass vectors, the names and
// their registries, and a step's own allocation): the next call builds both
// whole, each listed once.
TEST(VclassTest, BuildOnceRecoversFromEachFailedAllocation) {
  // The body must return true once its build gets through. It uses the file-wide caches, so a
  // retry meets whatever the failed attempt left in them.
  expectRecoversFromEachFailedAllocationForked(
      [] {
        vclass *child = vclassBuildOnce(&onceChild, onceParentClass, 0, 0, "OnceChild",
                                        vclassSlot(testSLOT_ANSWER, answerTwo),
                                        [](vclass *cls) {
                                          // Allocated and freed at once: its purpose is to give
                                          // the step an allocation that can be made to fail.
                                          vmemFree(vmemAlloc(16));
                                          vclassSetSlot(cls, testSLOT_NOTE, noteChild);
                                        });
        // A subclass count of exactly 1 would catch a child listed twice, once by a failed attempt
        // and once by the retry.
        return child == onceChild && find("OnceChild") == child && find("OnceParent") == onceParent &&
               vclassGetSuperclass(child) == onceParent && vclassGetSubclassCount(onceParent) == 1 &&
               vclassGetSlot(child, testSLOT_ANSWER)(child) == 2 && vclassGetSlot(child, testSLOT_NOTE) == &noteChild;
      },
      40);
}

TEST(VclassTest, ShutdownOfTheMainModuleKeepsGlobalClasses) {
  vclass *global = vclassSpawn(vdelegatorGetClass(), vdelegatorRECORD_SIZE);
  vclassSetGlobalName(global, vscribeLiteral("Survivor"));
  // Owned by the main module though its superclass is global, so the shut-down below must take it
  // and leave the superclass.
  spawnNamed(global, vdelegatorRECORD_SIZE, "Doomed");
  vmoduleDestroy(vmoduleGetMain());
  EXPECT_EQ(find("Survivor"), global);
  EXPECT_EQ(find("Doomed"), nullptr);
  EXPECT_EQ(vclassGetSubclassCount(global), 0u);
  // A fresh main module gets a fresh registry.
  vclass *again = spawnNamed(global, vdelegatorRECORD_SIZE, "Doomed");
  // The registry starts empty, so the doomed name is free, and the surviving global class still
  // works as a superclass.
  EXPECT_EQ(find("Doomed"), again);
}

// A start-up of the class manager that fails part-way (the registries, the
// pool table, the root record or its name) leaves no half-made manager
// behind: the next call makes it whole.
TEST(VclassTest, StartUpFailingPartWayIsMadeAfreshByTheNextCall) {
  expectRecoversFromEachFailedAllocation(
      [] {
        // Spawning needs the class manager, so this is what sets off its start-up. The class is
        // destroyed again so that a repeated run finds nothing left over.
        vclass *cls = vclassSpawn(vdelegatorGetClass(), vdelegatorRECORD_SIZE);
        vclassDestroy(cls);
        vclass *root = vclassGetRootClass();
        // Looks the built-in classes up by name too, since the registration of their names is part
        // of what can fail.
        return root && find("vclassRoot") == root && find("vdelegator") == vdelegatorGetClass();
      },
      30);
}

// ---- the failure table -------------------------------------------------------------------

struct FailureCase {
  const char *situation;
  std::function<void()> body;
  const vexClass *expected;
};

TEST(VclassTest, FailuresRaiseAndChangeNothing) {
  vclass *instances = vinstanceGetClass();
  vmodule *main = vmoduleGetCurrent();
  vmodule *other = vmoduleCreate();
  // Spawned while other is current, which makes it a class the main module may not derive from.
  vclass *foreign = vclassSpawn(instances, vinstanceRECORD_SIZE);
  vmoduleSetCurrent(main);
  vclass *local = spawnNamed(instances, vinstanceRECORD_SIZE, "LocalClass");
  vclass *globalNamed = vclassSpawn(instances, vinstanceRECORD_SIZE);
  vclassSetGlobalName(globalNamed, vscribeLiteral("TakenGlobally"));
  // The global registry has this name already, which a module's class may share. Making this class
  // global later must therefore be refused.
  vclass *sameNameLocal = spawnNamed(instances, vinstanceRECORD_SIZE, "TakenGlobally");
  vclass *globalParent = vclassSpawn(instances, vinstanceRECORD_SIZE);
  vclassSetGlobal(globalParent, 1);
  vclass *globalChild = vclassSpawn(globalParent, vinstanceRECORD_SIZE);
  // Possible only because its superclass became global first. In turn it keeps globalParent from
  // being given to a module, which one of the cases tries.
  vclassSetGlobal(globalChild, 1);
  vclass *orphanedListing = vclassSpawn(instances, vinstanceRECORD_SIZE);
  vdelegatorStack empty;
  vdelegatorInitStack(&empty, nullptr);
  // A top of -1 means no entries, one below the 0 of a stack that holds just its first object.
  empty.top = -1;

  const FailureCase cases[] = {
      {"spawn with a record shorter than the superclass's",
       [&] { vclassSpawn(instances, vinstanceRECORD_SIZE - 1); }, &vexArgRangeClass},
      {"spawn against a superclass of another module", [&] { vclassSpawn(foreign, vinstanceRECORD_SIZE); },
       &vexArgClass},
      {"copy against a superclass of another module",
       [&] {
         // The class can be spawned only where foreign belongs, so the case visits the other
         // module and returns to main before the call under test. The loop checks that main is
         // current afterwards.
         vmoduleSetCurrent(other);
         vclass *below = vclassSpawn(foreign, vinstanceRECORD_SIZE);
         vmoduleSetCurrent(main);
         vclassCopy(below);
       },
       &vexArgClass},
      {"ownership change against a superclass of another module",
       [&] {
         vmoduleSetCurrent(other);
         vclass *below = vclassSpawn(foreign, vinstanceRECORD_SIZE);
         vmoduleSetCurrent(main);
         // Would move the class to the main module while its superclass stays in the other one, a
         // split that is not allowed.
         vclassSetGlobal(below, 0);
       },
       &vexArgClass},
      {"a global class derived from a module's class",
       [&] { vclassSetGlobal(vclassSpawn(local, vinstanceRECORD_SIZE), 1); }, &vexArgClass},
      {"a module's class given a global subclass", [&] { vclassSetGlobal(globalParent, 0); }, &vexArgClass},
      {"naming with a registered name", [&] { vclassSetName(vclassSpawn(local, vinstanceRECORD_SIZE),
                                                            vscribeLiteral("LocalClass")); },
       &vexArgClass},
      {"naming with the class's own name", [&] { vclassSetName(local, vscribeLiteral("LocalClass")); },
       &vexArgClass},
      {"making a class global when the global registry has its name",
       [&] { vclassSetGlobal(sameNameLocal, 1); }, &vexArgClass},
      {"removing a class that its superclass does not list",
       [&] {
         // Unlist it behind the registry's back, as a corrupted vector would.
         vclass **at = vclassGetSubclassStart(instances);
         while (*at != orphanedListing) ++at;
         *at = local;
         // The entry must be put back when the destroy raises: until then local is listed twice
         // and orphanedListing not at all, and the later cases still spawn below instances. The
         // exception is passed on so that raised can report it.
         try {
           vclassDestroy(orphanedListing);
         } catch (...) {
           *at = orphanedListing;
           throw;
         }
       },
       &vexArgClass},
      {"finding a class on an empty stack", [&] { vdelegatorFindClass(&empty, instances); }, &vexArgClass},
      {"a slot beyond the class's record", [&] { vclassGetSlot(instances, vdelegatorSLOT_NEXT_DELEGATE); },
       &vexArgRangeClass},
      {"storing a slot beyond the class's record",
       [&] { vclassSetSlot(vclassGetRootClass(), vinstanceSLOT_INIT, nullptr); },
       &vexArgRangeClass},
      {"an instance of a class with no instance size", [&] { vinstanceCreate(vclassSpawn(instances, 0)); },
       &vexArgRangeClass},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.situation);
    EXPECT_EQ(raised(c.body), c.expected);
    EXPECT_EQ(vmoduleGetCurrent(), main);
  }
  // Nothing changed.
  EXPECT_EQ(find("LocalClass"), local);
  // The refused move took the name out of no registry: main still finds its own class, ahead of
  // the global one of the same name.
  EXPECT_EQ(find("TakenGlobally"), sameNameLocal);
  EXPECT_EQ(vclassGetOwner(sameNameLocal), main);
  EXPECT_EQ(vclassGetOwner(globalParent), nullptr);
  EXPECT_EQ(vclassGetSuperclass(globalChild), globalParent);
  // The unlisted class was not freed: its record still reads.
  EXPECT_EQ(vclassGetSuperclass(orphanedListing), instances);
}

// ---- instances and pools ---------------------------------------------------------------

struct Counted {
  // Must stay the first member: the code below casts between a vinstance pointer and a Counted
  // pointer, which needs both at the same address.
  vinstance instance;
  int value;
};

int initCalls;
int destroyCalls;
// Set by makeCountedClass and read by the two slot functions to reach the superclass's versions.
// It names a fixed class: taking the instance's own superclass would make the functions call
// themselves in a class derived from a counted one, such as wider below.
vclass *countedSuperclass;

void countedInit(vinstance *instance) {
  // The superclass initialises first, so the field set afterwards belongs to an instance that is
  // already set up.
  vclassGetSlot(countedSuperclass, vinstanceSLOT_INIT)(instance);
  reinterpret_cast<Counted *>(instance)->value = 42;
  ++initCalls;
}

void countedDestroy(vinstance *instance) {
  // The reverse of countedInit: the class's own part runs first and the superclass's destroy last.
  ++destroyCalls;
  vclassGetSlot(countedSuperclass, vinstanceSLOT_DESTROY)(instance);
}

vclass *makeCountedClass(const char *name) {
  countedSuperclass = vinstanceGetClass();
  // vclassSetInstanceSize returns its class, which allows the nesting. The size has to be set
  // before an instance is created, since a class without one is refused.
  vclass *cls = vclassSetInstanceSize(vclassSpawn(countedSuperclass, vinstanceRECORD_SIZE), sizeof(Counted));
  vclassSetName(cls, vscribeLiteral(name));
  vclassSetSlot(cls, vinstanceSLOT_INIT, countedInit);
  vclassSetSlot(cls, vinstanceSLOT_DESTROY, countedDestroy);
  return cls;
}

TEST(VclassTest, ClassesOfOneInstanceSizeShareAPool) {
  vclass *first = makeCountedClass("First");
  vclass *second = makeCountedClass("Second");
  // Inherits the counting slots from first, but its instances are 64 bytes larger and so need a
  // pool of their own.
  vclass *wider = vclassSetInstanceSize(vclassSpawn(first, vinstanceRECORD_SIZE), sizeof(Counted) + 64);
  initCalls = destroyCalls = 0;

  vinstance *a = vinstanceCreate(first);
  EXPECT_EQ(a->isa, first);
  EXPECT_EQ(reinterpret_cast<Counted *>(a)->value, 42);
  EXPECT_EQ(initCalls, 1);
  vinstanceDestroy(a);
  EXPECT_EQ(destroyCalls, 1);
  vinstance *b = vinstanceCreate(second);
  EXPECT_EQ(b, a) << "the second class reuses the first one's freed record";
  EXPECT_EQ(vclassGetInstancePool(first), vclassGetInstancePool(second));
  // One record in use is b; a was returned before b was created.
  EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(second)), 1u);

  vinstance *c = vinstanceCreate(wider);
  EXPECT_NE(vclassGetInstancePool(wider), vclassGetInstancePool(first));
  EXPECT_EQ(vclassGetInstancePool(wider)->elementSize, sizeof(Counted) + 64);
  EXPECT_TRUE(vinstanceIsKindOf(c, first));
  // Sharing a pool says nothing about kinship: c descends from first, and second is merely a
  // sibling of that class.
  EXPECT_FALSE(vinstanceIsKindOf(c, second));
  vinstanceDestroy(c);
  vinstanceDestroy(b);
  EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(second)), 0u);
}

TEST(VclassTest, CallerMemoryIsNeverPooled) {
  vclass *cls = makeCountedClass("InPlace");
  // Keeps one pool record in use, so that the count below is 1 if the caller's memory was ignored
  // and differs if it was counted as a return.
  vinstance *pooled = vinstanceCreate(cls);
  vpool *pool = vclassGetInstancePool(cls);
  Counted own;
  vinstance *placed = vinstanceInitInPlace(&own, cls);
  // Initialising in place runs the same init slot as creating does, hence the 42.
  EXPECT_EQ(placed, &own.instance);
  EXPECT_EQ(own.instance.isa, cls);
  EXPECT_EQ(own.value, 42);
  vinstanceDestroy(placed);
  // Handing the memory back directly must be ignored just as the destroy above was: it does not
  // belong to the class's pool.
  vclassFreeInstanceMemory(cls, &own);
  EXPECT_EQ(vpoolCountInUse(pool), 1u);
  // The next instances come from the pool, never from the caller's memory.
  vinstance *next = vinstanceCreate(cls);
  // Two instances are taken, so the caller's memory would show up even if it were second in line.
  vinstance *after = vinstanceCreate(cls);
  EXPECT_NE(next, placed);
  EXPECT_NE(after, placed);
  vinstanceDestroy(after);
  vinstanceDestroy(next);
  vinstanceDestroy(pooled);
}

TEST(VclassTest, DestroyLaterWaitsForTheLoop) {
  vclass *cls = makeCountedClass("Later");
  destroyCalls = 0;
  vinstance *instance = vinstanceCreate(cls);
  vinstanceDestroyLater(instance);
  EXPECT_EQ(destroyCalls, 0);
  ULONGLONG before = GetTickCount64();
  // A loop asked to stop runs its deferred events at once, the clock
  // unmoved.
  veventStopMain();
  veventRunMain();
  EXPECT_EQ(destroyCalls, 1);
  EXPECT_EQ(GetTickCount64() - before, 0u);
  EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(cls)), 0u);
}

TEST(VclassTest, DestroyedBeforeItsDeferredDestructionIsDestroyedOnce) {
  vclass *cls = makeCountedClass("LaterGone");
  destroyCalls = 0;
  vinstance *gone = vinstanceCreate(cls);
  vinstance *kept = vinstanceCreate(cls);
  vinstanceDestroyLater(gone);
  vinstanceDestroyLater(kept);
  // gone is asked for once and then destroyed directly; kept is asked for twice. The direct
  // destroy must cancel the pending event, which would otherwise act on a returned record. The
  // count goes to 1 for gone and to 2 for kept.
  vinstanceDestroyLater(kept);
  vinstanceDestroy(gone);
  EXPECT_EQ(destroyCalls, 1);
  veventStopMain();
  veventRunMain();
  // Only the instance still alive was destroyed by its deferred events,
  // once however often it was asked.
  EXPECT_EQ(destroyCalls, 2);
  EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(cls)), 0u);
}

// ---- delegation ------------------------------------------------------------------------

// A delegator with a fixed list of delegates that notes every question.
struct Node {
  // First member, so one address serves as Node, vdelegator and vinstance; the casts in this part
  // depend on it.
  vdelegator base;
  const char *label;
  Node *delegates[3];
  int count;
};

// The log of the questions: the label of the object asked, a "!" if the flag was set, and a space.
// "P Q! " means P without the flag, then Q with it.
std::string asked;

// Gives the delegate after previous, or the first one when previous is null. For P with Q and R:
// null gives Q, Q gives R, and R gives null, which ends P's list.
vinstance *nodeNext(vinstance *object, vinstance *previous, int flag) {
  Node *node = reinterpret_cast<Node *>(object);
  asked += node->label;
  asked += flag ? "!" : "";
  asked += " ";
  int next = 0;
  if (previous) {
    while (next < node->count && &node->delegates[next]->base.instance != previous) ++next;
    // Steps past the delegate that was found. If previous is not in the list, next is already
    // count and goes beyond it, so the answer is null.
    ++next;
  }
  return next < node->count ? &node->delegates[next]->base.instance : nullptr;
}

vclass *nodeClass() {
  static vclass *cls = nullptr;
  if (!cls) {
    cls = vclassSetInstanceSize(vclassSpawn(vdelegatorGetClass(), vdelegatorRECORD_SIZE), sizeof(Node));
    // Global, because the fixture derives a global class from it, and a global class may not
    // derive from a module's class.
    vclassSetGlobalName(cls, vscribeLiteral("Node"));
    vclassSetSlot(cls, vdelegatorSLOT_NEXT_DELEGATE, nodeNext);
  }
  return cls;
}

void initNode(Node *node, const char *label, vclass *cls = nullptr) {
  // Clears before initialising, since clearing later would wipe out the class pointer. It leaves
  // count at 0, so a node has no delegates until link gives it some.
  std::memset(node, 0, sizeof *node);
  vinstanceInitInPlace(node, cls ? cls : nodeClass());
  node->label = label;
}

void link(Node *node, std::initializer_list<Node *> delegates) {
  // Replaces the former list instead of adding to it. The array has room for three delegates and
  // the loop does not check, so callers must pass no more.
  node->count = 0;
  for (Node *delegate : delegates) node->delegates[node->count++] = delegate;
}

// Usable for Node objects only: the cast is not checked.
std::string labelOf(const vinstance *object) { return reinterpret_cast<const Node *>(object)->label; }

// P with the delegates Q and R; Q with the delegate S. S is of its own
// subclass so that a search can stop there.
class DelegationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target = vclassSpawn(nodeClass(), vdelegatorRECORD_SIZE);
    // The name is needed by the test that compares the printed exception, where it appears as the
    // class that was not found.
    vclassSetGlobalName(target, vscribeLiteral("Target"));
    initNode(&p, "P");
    initNode(&q, "Q");
    initNode(&r, "R");
    initNode(&s, "S", target);
    link(&p, {&q, &r});
    link(&q, {&s});
    // The log is shared by the whole file, so it may still hold questions from before this test.
    asked.clear();
  }
  vclass *target = nullptr;
  Node p, q, r, s;
};

TEST_F(DelegationTest, TheWalkVisitsPQSRDepthFirstThenEnds) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, &p.base.instance);
  // top is the index of the current object; a mark of -1 means that no object has been found yet.
  EXPECT_EQ(stack.top, 0);
  EXPECT_EQ(stack.mark, -1);
  std::string path = labelOf(vdelegatorStackCurrent(&stack));
  std::vector<int> tops{stack.top};
  // Each step asks the current object for its next delegate and pushes it. When there is none, the
  // step pops and asks the object below for the one after. So P gives Q, Q gives S, S and Q have
  // no more, P gives R, and then nothing is left.
  while (vdelegatorStepStack(&stack, 0)) {
    path += labelOf(vdelegatorStackCurrent(&stack));
    tops.push_back(stack.top);
  }
  EXPECT_EQ(path, "PQSR");
  // The depth at each visit: P at 0, Q at 1, S at 2, and R at 1 again, in the place that Q had.
  EXPECT_EQ(tops, (std::vector<int>{0, 1, 2, 1}));
  // The end of the walk leaves the starting object on the stack instead of emptying it.
  EXPECT_EQ(stack.top, 0);
  // Each object is asked for its delegates in order, S and R for none.
  EXPECT_EQ(asked, "P Q S Q P R P ");
  EXPECT_EQ(vdelegatorHasClass(&p.base.instance, target), 1);
  // R is neither of the target class nor has delegates, so its walk ends without a match.
  EXPECT_EQ(vdelegatorHasClass(&r.base.instance, target), 0);
}

TEST_F(DelegationTest, FindClassMarksTheFoundObjectAndTheWalkLeavesItWithTheFlag) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, &p.base.instance);
  EXPECT_EQ(vdelegatorFindClass(&stack, nodeClass()), &p.base.instance) << "the current object is tested first";
  EXPECT_EQ(stack.mark, 0);
  // The stack still stands on P, which is not of this class, so the search goes on to Q and then S
  // at index 2. An object passes if its class is the wanted one or derives from it.
  EXPECT_EQ(vdelegatorFindClass(&stack, target), &s.base.instance);
  EXPECT_EQ(stack.top, 2);
  EXPECT_EQ(stack.mark, 2);
  EXPECT_EQ(vdelegatorStackMarked(&stack), &s.base.instance);
  asked.clear();
  // S is asked for a first delegate of its own without the flag; Q and P,
  // whose delegate at or below the mark the walk leaves, are asked with it,
  // and the mark is lowered each time the walk climbs past it.
  ASSERT_EQ(vdelegatorStepStack(&stack, 0), 1);
  EXPECT_EQ(labelOf(vdelegatorStackCurrent(&stack)), "R");
  EXPECT_EQ(asked, "S Q! P! ");
  // The mark came down from index 2, where S was, to index 1, where Q was left and R stands now.
  EXPECT_EQ(stack.mark, 1);
  asked.clear();
  EXPECT_EQ(vdelegatorStepStack(&stack, 0), 0);
  EXPECT_EQ(asked, "R P! ");
  // P has no delegate after R, so the walk ends, and the mark has followed it down to index 0.
  EXPECT_EQ(stack.mark, 0);

  // The flag of the caller is passed on too.
  vdelegatorInitStack(&stack, &p.base.instance);
  // The stack was just initialised and has no mark, so the "!" below can come only from the
  // caller's argument.
  asked.clear();
  vdelegatorStepStack(&stack, 1);
  EXPECT_EQ(asked, "P! ");
}

TEST_F(DelegationTest, ExhaustionRaisesClassNotFoundWithTheStackAndTheClass) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, &r.base.instance);
  vclass *wanted = target;
  // Filled inside the handler and compared after it: the expected text names the address of the
  // stack kept in the exception record, and the chain has to be printed before it is discarded.
  std::string expected, dump;
  vexWITH_HANDLING {
    vdelegatorFindClass(&stack, wanted);
    ADD_FAILURE() << "nothing raised";
  } vexON_EXCEPTION {
    auto *record = reinterpret_cast<vdelegatorClassNotFoundException *>(
        vexFindException(&vdelegatorClassNotFoundClass));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->base.exClass, &vdelegatorClassNotFoundClass);
    EXPECT_EQ(record->cls, wanted);
    EXPECT_EQ(record->stack.top, 0);
    EXPECT_EQ(record->stack.entries[0], &r.base.instance);
    expected = "\tstack:" +
               formatted("stack %p contains 1 objects: [ %p ]", static_cast<void *>(&record->stack),
                         static_cast<void *>(&r)) +
               "\tclass: Target\n";
    dump = printedOn([](vdebugStream *stream) { vexDumpChain(stream); });
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_NE(dump.find("    error 1: /Delegator/ClassNotFound/\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(expected), std::string::npos) << dump;
  // The caller's stack is left at the exhausted position.
  EXPECT_EQ(stack.top, 0);

  // From P the whole walk is tried before the search gives up.
  vclass *absent = vclassSpawn(nodeClass(), vdelegatorRECORD_SIZE);
  vdelegatorInitStack(&stack, &p.base.instance);
  asked.clear();
  EXPECT_EQ(raised([&] { vdelegatorFindClass(&stack, absent); }), &vdelegatorClassNotFoundClass);
  // The same questions as a full walk by single steps, without a flag, because no object was
  // marked.
  EXPECT_EQ(asked, "P Q S Q P R P ");
  EXPECT_EQ(stack.top, 0);
}

TEST_F(DelegationTest, NextStackCopiesOneStepOnAndLeavesItsDestinationAtTheEnd) {
  vdelegatorStack source;
  vdelegatorStack destination;
  vdelegatorInitStack(&source, &p.base.instance);
  vdelegatorNextStack(&destination, &source);
  // The step is made on the copy, so the source still stands on P and can be used again.
  EXPECT_EQ(source.top, 0);
  EXPECT_EQ(labelOf(vdelegatorStackCurrent(&destination)), "Q");

  vdelegatorInitStack(&source, &r.base.instance);
  // A snapshot of a destination already in use, to show below that a failed call does not
  // overwrite it with a half-made stack.
  vdelegatorStack before = destination;
  // Stays null if nothing is raised, so the check after the handler fails in that case as well.
  const vexClass *got = nullptr;
  vexWITH_HANDLING {
    vdelegatorNextStack(&destination, &source);
  } vexON_EXCEPTION {
    auto *record = reinterpret_cast<vdelegatorClassNotFoundException *>(
        vexFindException(&vdelegatorClassNotFoundClass));
    got = record ? record->base.exClass : nullptr;
    if (record) {
      // A plain step asks for no particular class, so the class reported as not found is the root,
      // from which the others descend.
      EXPECT_EQ(record->cls, vclassGetRootClass());
    }
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_EQ(got, &vdelegatorClassNotFoundClass);
  EXPECT_EQ(std::memcmp(&before, &destination, sizeof before), 0);

  vdelegatorStack copy;
  vdelegatorCopyStack(&copy, &destination);
  // Compares the parts in use and not the bytes: copy was never initialised, and entries above top
  // may differ.
  EXPECT_EQ(copy.top, destination.top);
  EXPECT_EQ(copy.mark, destination.mark);
  EXPECT_EQ(vdelegatorStackCurrent(&copy), vdelegatorStackCurrent(&destination));
}

TEST_F(DelegationTest, TwelveLevelsFitAndTheThirteenthRaisesArgRange) {
  Node chain[13];
  for (int i = 0; i < 13; ++i) initNode(&chain[i], "C");
  // Eleven links join chain[0] to chain[11], twelve objects in all. The first is on the stack from
  // the start, which makes eleven steps.
  for (int i = 0; i < 11; ++i) link(&chain[i], {&chain[i + 1]});
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, &chain[0].base.instance);
  int steps = 0;
  while (vdelegatorStepStack(&stack, 0)) ++steps;
  EXPECT_EQ(steps, 11);

  // Adds a thirteenth object below the deepest one, which the stack has no room for.
  link(&chain[11], {&chain[12]});
  vdelegatorInitStack(&stack, &chain[0].base.instance);
  // These steps fill the stack up to index 11; the next push is the one that must be refused.
  for (int i = 0; i < 11; ++i) ASSERT_EQ(vdelegatorStepStack(&stack, 0), 1);
  vdelegatorStack before = stack;
  EXPECT_EQ(raised([&] { vdelegatorStepStack(&stack, 0); }), &vexArgRangeClass);
  EXPECT_EQ(std::memcmp(&before, &stack, sizeof stack), 0) << "nothing written past the stack";
  // The question itself walks with a stack, so a chain that is too deep raises here too instead of
  // answering 0.
  EXPECT_EQ(raised([&] { vdelegatorHasClass(&chain[0].base.instance, target); }), &vexArgRangeClass);
}

TEST_F(DelegationTest, PrintStackListsThePath) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, &p.base.instance);
  // Leaves P, Q and S on the stack. R is missing from the text because the search stopped before
  // reaching it.
  vdelegatorFindClass(&stack, target);
  std::string text = printedOn([&](vdebugStream *stream) { vdelegatorPrintStack(&stack, stream); });
  // Each address printed is that of an instance, equal to the node's own because the instance lies
  // at its start.
  EXPECT_EQ(text, formatted("stack %p contains 3 objects: [", static_cast<void *>(&stack)) +
                      formatted(" %p  %p  %p ]", static_cast<void *>(&p), static_cast<void *>(&q),
                                static_cast<void *>(&s)));
}

// ---- scrap iterators -------------------------------------------------------------------

struct Iterator {
  vinstance instance;
  vdelegatorStack stack;
  int finished;
};

int finishes;
void iteratorStart(vinstance *iterator, vdelegatorStack *stack) {
  // Takes a copy, so the iterator can walk on without moving the caller's stack and does not
  // depend on its lifetime.
  vdelegatorCopyStack(&reinterpret_cast<Iterator *>(iterator)->stack, stack);
}
void iteratorFinish(vinstance *iterator) { ++finishes; }

TEST_F(DelegationTest, ScrapIteratorsStartWithTheStackAndFinishBeforeDestroy) {
  // The start and finish slots lie beyond the record of vinstance, so the subclass must ask for a
  // longer one before they can be stored.
  vclass *cls = vclassSetInstanceSize(vclassSpawn(vinstanceGetClass(), vclassRecordSizeFor(15)), sizeof(Iterator));
  vclassSetSlot(cls, vscrapIteratorSLOT_START, iteratorStart);
  vclassSetSlot(cls, vscrapIteratorSLOT_FINISH, iteratorFinish);
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, &p.base.instance);
  vdelegatorFindClass(&stack, target);
  finishes = 0;
  vinstance *iterator = vscrapIteratorCreate(cls, stack);
  const Iterator *state = reinterpret_cast<const Iterator *>(iterator);
  // The start slot has run by the time the create returns: the iterator's copy stands on S, where
  // the search left the caller's stack.
  EXPECT_EQ(state->stack.top, 2);
  EXPECT_EQ(vdelegatorStackCurrent(&state->stack), &s.base.instance);
  // Calls the finish slot and then returns the record to its pool, so state must not be read after
  // this.
  vscrapIteratorDestroy(iterator);
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(cls)), 0u);
  // A class whose record ends before the iterator slots is refused.
  EXPECT_EQ(raised([&] { vscrapIteratorCreate(vinstanceGetClass(), stack); }), &vexArgRangeClass);
}

}  // namespace
