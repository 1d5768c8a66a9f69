// Stored spring solutions: round trips of the array form, the older "Steps"
// form, every refusal on both sides of its bound (nothing kept), objects
// loaded by class name, copies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog/layout/vspring.h"
#include "dialog/tests/layout/spring_fixture.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

using namespace springtest;

// Drives the solution calls through resource dictionaries and compares what comes back as plain
// Step vectors. Builders write a dictionary in the array or the older form, the load call turns it
// into a solution or raises a class, and stepsOf reads the result through the public getters, so
// the tests see the normalized steps and not the stored bytes. The refusal table keeps its
// builders as closures and runs each on a fresh dictionary. The loader tests share two global
// counters, which must be reset before the call they measure.
std::vector<Step> stepsOf(const vspringSolution *solution) {
  std::vector<Step> steps;
  for (uint32_t n = 0; n < vspringSolutionGetStepCount(solution); ++n) {
    Step step;
    vspringSolutionGetStep(solution, n, &step.index, &step.length, &step.flags);
    steps.push_back(step);
  }
  return steps;
}

// Reads one stored array directly from the dictionary, bypassing the loader, so a mistake made the
// same way in storing and loading cannot hide in a round trip.
std::vector<int> integers(vresource dict, const char *tag) {
  vresource array = vresourceGet(dict, N(tag));
  std::vector<int> out;
  for (uint32_t n = 0; n < vresourceCount(array); ++n) out.push_back(vresourceGetElementInteger(array, n));
  return out;
}

// Six steps form a horizontal chain and the last two a vertical one, each closed by END. The
// lengths include both ends of the signed 16-bit range, 32767 and -32768. The count of eight
// equals the capacity of a new solution, which the copy test relies on; adding a step here changes
// the capacity expected there.
const std::vector<Step> kRow = {{-1, 10, MEAS}, {0, -3, SPRING | REV}, {0, 32767, FAR}, {1, -32768, 0},
                                {1, 0, FAR | SPRING}, {-1, 0, FAR | END}, {-1, 4, VERT}, {1, 9, VERT | END}};

TEST(SpringStore, ArraysRoundTripAndTheStoreWritesTheCurrentVersion) {
  Scratch scratch;
  Solution loaded(2, kRow);
  EXPECT_EQ(stepsOf(loaded), kRow);
  EXPECT_EQ(vspringSolutionGetItemCount(loaded), 2);
  vresource out = scratch.dict();
  // Plants an older-form step before storing. If the store left it in place, the next load would
  // prefer it to the arrays and kRow would not come back.
  vresourceSetInteger(vresourceCreateArrayElement(vresourceCreateArray(out, N("Steps"), vresDICTIONARY, 1), 0,
                                                  vresDICTIONARY),
                      N("Flags"), 0x400);
  vresourceSetInteger(out, N("Version"), 0x10000);
  vspringSolutionStore(loaded, out);
  EXPECT_EQ(vresourceGetInteger(out, N("Version")), 0x10100);
  EXPECT_EQ(vresourceGetInteger(out, N("ItemCount")), 2);
  // Starts at 0 because the lookup writes its result here; the expected return of 0 means the
  // entry is absent.
  vresource steps = 0;
  EXPECT_EQ(vresourceTestGet(out, N("Steps"), &steps), 0) << "the store removes the older form";
  EXPECT_EQ(vresourceGetTag(out, N("Class")), N("vspringSolution"));
  // Container steps are stored as -1. Flags has no direct check here; the reload below covers it
  // by comparing whole steps.
  EXPECT_EQ(integers(out, "Index"), (std::vector<int>{-1, 0, 0, 1, 1, -1, -1, 1}));
  EXPECT_EQ(integers(out, "Length"), (std::vector<int>{10, -3, 32767, -32768, 0, 0, 4, 9}));
  Solution again(vspringSolutionLoad(out));
  EXPECT_EQ(stepsOf(again), kRow);
  EXPECT_EQ(vspringSolutionGetItemCount(again), 2);
  // An empty solution stores empty arrays and loads back empty.
  Solution empty(vspringSolutionCreate());
  vresource none = scratch.dict();
  vspringSolutionStore(empty, none);
  // Zero steps pass the load although no last step carries END, and the loaded solution still has
  // room for eight.
  Solution emptyAgain(vspringSolutionLoad(none));
  EXPECT_EQ(vspringSolutionGetStepCount(emptyAgain), 0u);
  EXPECT_EQ(vspringSolutionGetItemCount(emptyAgain), 0);
  EXPECT_EQ(emptyAgain.solution->capacity, 8u);
}

// One step of the older form: its dictionary's entries (absent ones left out).
struct OldStep {
  // Presence decides, not the value. With an Index entry the step flags come from Flags; without
  // one, Flags names the item instead and the step ends up with no flags.
  bool hasIndex;
  int index;
  int flags;
  int length;
};

// Writes the item count and the Steps array but no Version, so a caller that wants one sets it
// separately. Called on a dictionary that already holds the array form, it replaces ItemCount and
// leaves the three arrays beside Steps.
void writeOldSteps(vresource dict, int itemCount, const std::vector<OldStep> &steps) {
  vresourceSetInteger(dict, N("ItemCount"), itemCount);
  vresource array = vresourceCreateArray(dict, N("Steps"), vresDICTIONARY, static_cast<uint32_t>(steps.size()));
  for (uint32_t n = 0; n < steps.size(); ++n) {
    vresource step = vresourceCreateArrayElement(array, n, vresDICTIONARY);
    // Writing an Index of 0 would differ from leaving it out: the loader would then stop looking
    // for the item in Flags.
    if (steps[n].hasIndex) vresourceSetInteger(step, N("Index"), steps[n].index);
    vresourceSetInteger(step, N("Flags"), steps[n].flags);
    vresourceSetInteger(step, N("Length"), steps[n].length);
  }
}

TEST(SpringStore, TheOlderStepsFormWinsAndTakesItemsFromItsFlags) {
  Scratch scratch;
  vresource dict = scratch.dict();
  // Arrays for something else beside it, and a version the arrays alone
  // would be refused for.
  writeSteps(dict, 4, {{2, 1, END}});
  vresourceSetInteger(dict, N("Version"), 0xFFFF);
  writeOldSteps(dict, 4,
                {{false, 0, 0x400 | 0x20, 10},  // the container, no step flags
                 {true, 0, 0x1A0, 7},           // flags: the low 8 bits
                 {false, 0, 0x203, 5},          // item 0x203 & 0x1FF = 3
                 {true, -1, FAR | END, 0}});
  // Four steps come back instead of the single array step, which shows that Steps was used. In the
  // first step 0x400 selects the container and the 0x20 beside it is dropped; in the second an
  // index is present, so 0x1A0 keeps its low eight bits, 0xA0. Item 3 fits because the item count
  // is 4.
  Solution solution(vspringSolutionLoad(dict));
  EXPECT_EQ(stepsOf(solution), (std::vector<Step>{{-1, 10, 0}, {0, 7, 0xA0}, {3, 5, 0}, {-1, 0, FAR | END}}));
  // Stored again it is in the array form.
  vresource out = scratch.dict();
  vspringSolutionStore(solution, out);
  Solution again(vspringSolutionLoad(out));
  EXPECT_EQ(stepsOf(again), stepsOf(solution));
}

// Each refusal and its neighbour that loads, as (what the dictionary gets,
// the class raised or null).
struct LoadCase {
  const char *name;
  std::function<void(vresource)> write;
  // Null means the load must succeed. Otherwise this is the exact class expected, compared by
  // address.
  const vexClass *raised;
};

// Captures by copy, since the closure runs from the case table after this function's parameters
// are gone. The same holds for the other builders below.
std::function<void(vresource)> arrays(int itemCount, std::vector<Step> steps) {
  return [=](vresource dict) { writeSteps(dict, itemCount, steps); };
}

// Runs the inner builder first, so the integer set afterwards overrides what that builder wrote,
// such as Version or ItemCount. The tag is held as a bare pointer and must outlive the closure;
// string literals do.
std::function<void(vresource)> withInteger(std::function<void(vresource)> first, const char *tag, int value) {
  return [=](vresource dict) {
    first(dict);
    vresourceSetInteger(dict, N(tag), value);
  };
}

// Resizes one array after all have been written, putting it out of step with the other two. With
// two steps, a size of 1 or 3 gives a mismatch in either direction. The inner builder must have
// created the array.
std::function<void(vresource)> withArrayLength(std::function<void(vresource)> first, const char *tag, uint32_t n) {
  return [=](vresource dict) {
    first(dict);
    vresourceSetArraySize(vresourceGet(dict, N(tag)), n);
  };
}

std::function<void(vresource)> older(int itemCount, std::vector<OldStep> steps) {
  return [=](vresource dict) { writeOldSteps(dict, itemCount, steps); };
}

const std::vector<Step> kOne = {{0, 5, END}};

TEST(SpringStore, LoadRefusalsOnBothSidesOfEachBound) {
  const vexClass *range = &vexArgRangeClass, *arg = &vexArgClass;
  // Rules behind the pairs: an item count runs from 0 to 32767 and a missing one reads as 0; an
  // index must be below the count, so 32766 is the highest possible, while negative ones mean the
  // container and pass even with a count of 0. Lengths are signed 16-bit. END is demanded of the
  // last step, so an earlier END does not help, and an older step without an index can never
  // supply it because its flags are dropped.
  const std::vector<LoadCase> cases = {
      {"item count -1", withInteger(arrays(1, {{-1, 0, END}}), "ItemCount", -1), range},
      {"item count 0", arrays(0, {{-1, 0, END}}), nullptr},
      {"item count 32767", arrays(32767, {{32766, 0, END}}), nullptr},
      {"item count 32768", arrays(32768, {{-1, 0, END}}), range},
      {"no item count: 0 items", [](vresource d) { writeSteps(d, 0, {{-1, 3, END}}); vresourceRemove(d, N("ItemCount")); },
       nullptr},
      {"index at the item count", arrays(1, {{1, 5, END}}), range},
      {"index below the item count", arrays(2, {{1, 5, END}}), nullptr},
      {"index -1", arrays(0, {{-1, 5, END}}), nullptr},
      {"index -32768", arrays(0, {{-32768, 5, END}}), nullptr},
      {"length 32767", arrays(1, {{0, 32767, END}}), nullptr},
      {"length 32768", arrays(1, {{0, 32768, END}}), range},
      {"length -32768", arrays(1, {{0, -32768, END}}), nullptr},
      {"length -32769", arrays(1, {{0, -32769, END}}), range},
      {"last step not a chain end", arrays(1, {{0, 5, END}, {0, 5, FAR}}), range},
      {"only the last step a chain end", arrays(1, {{0, 5, 0}, {0, 5, FAR | END}}), nullptr},
      {"no steps", arrays(1, {}), nullptr},
      {"Length one short", withArrayLength(arrays(1, {{0, 1, 0}, {0, 1, END}}), "Length", 1), range},
      {"Flags one long", withArrayLength(arrays(1, {{0, 1, 0}, {0, 1, END}}), "Flags", 3), range},
      {"Index one long", withArrayLength(arrays(1, {{0, 1, 0}, {0, 1, END}}), "Index", 3), range},
      {"no Index beside the others", [](vresource d) { writeSteps(d, 1, kOne); vresourceRemove(d, N("Index")); },
       range},
      {"version 0xFFFF", withInteger(arrays(1, kOne), "Version", 0xFFFF), arg},
      {"version 0x10000", withInteger(arrays(1, kOne), "Version", 0x10000), nullptr},
      {"no version", [](vresource d) { writeSteps(d, 1, kOne); vresourceRemove(d, N("Version")); }, nullptr},
      {"older form with version 0", withInteger(older(1, {{true, 0, END, 1}}), "Version", 0), nullptr},
      {"older form, last step not a chain end", older(1, {{true, 0, END, 1}, {true, 0, FAR, 1}}), range},
      {"older form, last step without an index", older(1, {{true, 0, END, 1}, {false, 0, 0x400, 1}}), range},
      {"older form, item from flags at the count", older(3, {{false, 0, 3, 1}, {true, -1, END, 0}}), range},
      {"older form, item from flags below the count", older(4, {{false, 0, 3, 1}, {true, -1, END, 0}}), nullptr},
      {"older form, index at the count", older(2, {{true, 2, END, 1}}), range},
      {"older form, length 32768", older(2, {{true, 1, END, 32768}}), range},
  };
  // A new dictionary for each case keeps entries of one case, such as a Version or a leftover
  // Steps array, from deciding the outcome of the next.
  for (const LoadCase &c : cases) {
    Scratch scratch;
    vresource dict = scratch.dict();
    c.write(dict);
    vspringSolution *loaded = nullptr;
    EXPECT_EQ(raised([&] { loaded = vspringSolutionLoad(dict); }), c.raised) << c.name;
    if (c.raised) {
      EXPECT_EQ(loaded, nullptr) << c.name;
      // Through the object loader the refused memory goes back as well.
      vresourceSetTag(dict, N("Class"), N("vspringSolution"));
      EXPECT_EQ(raised([&] { vobjectLoadNew(dict); }), c.raised) << c.name;
    } else {
      // Must be fatal: destroying a null solution raises. It leaves the whole test, so later cases
      // do not run after such a failure.
      ASSERT_NE(loaded, nullptr) << c.name;
      vspringSolutionDestroy(loaded);
    }
  }
}

TEST(SpringStore, StepsMadeInCodeAreCheckedAsLoadedOnes) {
  Solution solution(vspringSolutionCreate());
  const Step steps[] = {{-4, 7, 0x120}, {1, -32768, END}};
  vspringSolutionSetSteps(solution, 2, 2, steps);
  // The same normalization as on loading: -4 becomes -1, and 0x120 is cut to its low eight bits,
  // 0x20.
  const std::vector<Step> kept = {{-1, 7, 0x20}, {1, -32768, END}};
  EXPECT_EQ(stepsOf(solution), kept);
  EXPECT_EQ(vspringSolutionGetItemCount(solution), 2);
  // Refused: an index at the count, a last step that ends no chain, a
  // length past 16 bits, an item count past 32767; nothing changes.
  const Step notEnded[] = {{-4, 7, 0}, {1, 0, 0}};
  const Step longer[] = {{-4, 7, 0}, {1, 32768, END}};
  // The steps are the ones accepted above; lowering the count to 1 puts the last step's index of 1
  // at the count.
  EXPECT_EQ(raised([&] { vspringSolutionSetSteps(solution, 1, 2, steps); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vspringSolutionSetSteps(solution, 2, 2, notEnded); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vspringSolutionSetSteps(solution, 2, 2, longer); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vspringSolutionSetSteps(solution, 32768, 2, steps); }), &vexArgRangeClass);
  // One comparison after all four refusals is enough, since a partial write by any of them would
  // show here unless a later one undid it.
  EXPECT_EQ(stepsOf(solution), kept);
  // The highest count allowed, with no steps: a null pointer is accepted when the step count is 0,
  // and the former steps are replaced by none.
  vspringSolutionSetSteps(solution, 32767, 0, nullptr);
  EXPECT_EQ(vspringSolutionGetStepCount(solution), 0u);
  EXPECT_EQ(vspringSolutionGetItemCount(solution), 32767);
}

TEST(SpringStore, ANegativeIndexLoadsAsTheContainer) {
  // An item count of 1 limits indices from 0 upward, so -9 is not refused; it is kept as -1, the
  // value the getter reports for the container.
  Solution solution(1, {{-9, 5, 0}, {0, 5, END}});
  EXPECT_EQ(stepsOf(solution), (std::vector<Step>{{-1, 5, 0}, {0, 5, END}}));
}

// Two classes for the loader: a subclass of the solution, and another
// stored object class that counts its destroyed instances.
int othersDestroyed = 0;
// File-level counters because the slot functions below capture nothing and have no other way to
// report to the test.
int othersLoaded = 0;

// Overrides no slot, so loading and destroying are inherited from the solution class. The static
// pointer makes repeated calls return the same class, which the test compares by address.
vclass *solutionSubclass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vspringSolutionGetClass, 0, 0, "springTestSolution");
}

// Derives from the base object class, not from the solution, so it is loadable by name but of the
// wrong kind. Both overrides count and then call the base slot; without that call the object would
// not be properly set up or torn down.
vclass *otherClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vobjectGetClass, 0, 0, "springTestOther",
                         vclassSlot(vinstanceSLOT_DESTROY, [](vinstance *instance) {
                           ++othersDestroyed;
                           vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
                         }),
                         vclassSlot(vobjectSLOT_LOAD_INIT, [](vobject *memory, vresource resource) {
                           ++othersLoaded;
                           vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
                         }));
}

TEST(SpringStore, ObjectsLoadedByClassNameMustBeSolutions) {
  // Called for their effect: the loader looks classes up by name, so both have to be built before
  // a dictionary naming them is loaded.
  solutionSubclass();
  otherClass();
  Scratch scratch;
  vresource dict = scratch.dict();
  writeSteps(dict, 1, kOne);
  vresourceSetTag(dict, N("Class"), N("springTestSolution"));
  Solution sub(vspringSolutionLoad(dict));
  EXPECT_EQ(vobjectClassOf(&sub.solution->object), solutionSubclass());
  EXPECT_EQ(stepsOf(sub), kOne);
  // vspringSolutionLoadNew does not look at the class.
  Solution plain(vspringSolutionLoadNew(dict));
  EXPECT_EQ(vobjectClassOf(&plain.solution->object), vspringSolutionGetClass());

  vresourceSetTag(dict, N("Class"), N("springTestOther"));
  othersDestroyed = 0;
  othersLoaded = 0;
  EXPECT_EQ(raised([&] { vspringSolutionLoad(dict); }), &vexArgClass);
  // Refused before anything is made of the other class's form.
  EXPECT_EQ(othersLoaded, 0);
  EXPECT_EQ(othersDestroyed, 0);
  // A name that no class has raises a different class from a known class of the wrong kind, so
  // callers can tell the two apart.
  vresourceSetTag(dict, N("Class"), N("noSuchSpringClass"));
  EXPECT_EQ(raised([&] { vspringSolutionLoad(dict); }), &vobjectUndefinedClassClass);
}

TEST(SpringStore, CopiesDuplicateTheStepsAndTheStaleMarks) {
  Solution source(2, kRow);
  vspringSolutionMarkStale(source, vspringSTALE_MIN_SIZES | vspringSTALE_NATURAL_SIZES);
  // The cast back relies on object standing at the start of vspringSolution.
  Solution copy(reinterpret_cast<vspringSolution *>(vobjectClone(&source.solution->object)));
  EXPECT_EQ(stepsOf(copy), kRow);
  EXPECT_EQ(vspringSolutionGetItemCount(copy), 2);
  EXPECT_EQ(vspringSolutionGetStaleMarks(copy), vspringSTALE_MIN_SIZES | vspringSTALE_NATURAL_SIZES);
  EXPECT_EQ(copy.solution->capacity, 8u);
  // The copy must have arrays of its own; sharing them would let a change to one solution, or its
  // destruction, reach the other.
  EXPECT_NE(copy.solution->indices, source.solution->indices);
  // Copied over a solution with more steps.
  std::vector<Step> long_(12, Step{-1, 1, 0});
  // Without END on the last step the load would refuse these steps.
  long_.back().flags = END;
  Solution big(0, long_);
  EXPECT_EQ(big.solution->capacity, 12u);
  Solution target(vspringSolutionCreate());
  vobjectCopy(&big.solution->object, &target.solution->object);
  EXPECT_EQ(stepsOf(target), long_);
  // The target began with room for 8, so taking 12 steps shows that copying enlarges the
  // destination.
  EXPECT_EQ(target.solution->capacity, 12u);
  // Now the shorter way round: 8 steps over 12. The comparison fails if any of the four surplus
  // steps remain.
  vobjectCopy(&source.solution->object, &target.solution->object);
  EXPECT_EQ(stepsOf(target), kRow);
  // A run clears the stale marks.
  Client client(2);
  arrange(client, source, 100, 100);
  EXPECT_EQ(vspringSolutionGetStaleMarks(source), 0);
}

TEST(SpringStore, ANewSolutionIsEmpty) {
  Solution solution(vspringSolutionCreate());
  EXPECT_EQ(vspringSolutionGetStepCount(solution), 0u);
  EXPECT_EQ(vspringSolutionGetItemCount(solution), 0);
  EXPECT_EQ(solution.solution->capacity, 8u);
  EXPECT_EQ(vspringSolutionGetStaleMarks(solution), 0);
  int index, length, flags;
  // Step 0 is already out of range when the count is 0. The three outputs are left uninitialized
  // and must not be read after the raise.
  EXPECT_EQ(raised([&] { vspringSolutionGetStep(solution, 0, &index, &length, &flags); }), &vexArgRangeClass);
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vspringArrangerClass")), vspringArrangerGetClass());
  // This registered name is also what the store writes under Class, so changing it would break
  // loading of stored solutions by class name.
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vspringSolution")), vspringSolutionGetClass());
}

}  // namespace
