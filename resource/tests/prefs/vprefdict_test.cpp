// Preference values and layered preference dictionaries: lookups through
// resource levels, own entries, the weak cache and the strong chain to the
// root, storing and saving into resource files, the name iterator, and the
// dictionary scrap over a preference dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resource/prefs/vpref.h"
#include "resource/prefs/vpref_testing.h"
#include "resource/prefs/vprefdict.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vpool.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"

namespace {

using restest::N;
using restest::Path;

// ---- scraps ---------------------------------------------------------------------------------

vinstance *nativeInteger(int32_t value) {
  // A slot call takes a delegator stack rather than the bare instance, so one is started on the
  // new scrap to store the value. The caller owns the scrap returned.
  vinstance *scrap = vinstanceCreate(vscrapNativeInteger());
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, scrap);
  vclassGetSlot(scrap->isa, vscrapIntegerSLOT_SET)(&stack, value);
  return scrap;
}

// The integer a scrap stands for; the scrap is destroyed.
int32_t integerOf(vinstance *scrap) {
  // The integer behaviour may sit in a delegate of the scrap and not in the scrap itself. The
  // stack is therefore moved to the instance that has the integer class, and the get slot is taken
  // from that instance. The value is read before the scrap goes.
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, scrap);
  vinstance *integer = vdelegatorFindClass(&stack, vscrapGetIntegerClass());
  int32_t value = vclassGetSlot(integer->isa, vscrapIntegerSLOT_GET)(&stack);
  vinstanceDestroy(scrap);
  return value;
}

// Gives a stack already standing on the dictionary class. The helpers below make a new one for
// each operation, so no stack position carries over from one call to the next.
vdelegatorStack stackOf(vinstance *scrap) { return stackOnClass(scrap, vscrapGetDictionaryClass()); }

// Dictionary scrap operations through the slots.
vinstance *scrapGet(vinstance *scrap, const char *name) {
  // The slot comes from the instance the stack stands on, which need not be the scrap passed in.
  // The result is null when the name is absent or removed, otherwise a scrap the caller has to
  // destroy, as integerOf does.
  vdelegatorStack stack = stackOf(scrap);
  return vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapDictionarySLOT_GET)(&stack, N(name));
}
// The value is handed over: the tests pass a newly made scrap and do not destroy it themselves.
void scrapSet(vinstance *scrap, const char *name, vinstance *value) {
  vdelegatorStack stack = stackOf(scrap);
  vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapDictionarySLOT_SET)(&stack, N(name), value);
}
// Removing works on names that come from the dictionary underneath as well: a later get returns
// null for them, while the dictionary keeps its entry.
void scrapRemove(vinstance *scrap, const char *name) {
  vdelegatorStack stack = stackOf(scrap);
  vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapDictionarySLOT_REMOVE)(&stack, N(name));
}
// Clear is a slot of the compound class, but it is looked up on the same instance that serves the
// dictionary slots.
void scrapClear(vinstance *scrap) {
  vdelegatorStack stack = stackOf(scrap);
  vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, vscrapCompoundSLOT_CLEAR)(&stack);
}

// (name, integer value or INT_MIN for none) in the order the scrap's
// iterator reports them.
std::vector<std::pair<std::string, int32_t>> iterated(vinstance *scrap) {
  // Keys are copied into strings, so the result stays valid once the iterator is destroyed.
  // integerOf destroys each value as it is read. INT_MIN marks a missing value, which keeps it
  // distinct from a stored 0.
  std::vector<std::pair<std::string, int32_t>> seen;
  vinstance *iterator = vscrapCompoundIteratorCreate(stackOf(scrap));
  while (vscrapIteratorNext(iterator)) {
    vinstance *value = vscrapIteratorValue(iterator);
    seen.emplace_back(vscrapIteratorKey(iterator), value ? integerOf(value) : INT_MIN);
  }
  vscrapIteratorDestroy(iterator);
  return seen;
}

// ---- preference objects ---------------------------------------------------------------------

// A reference released at the end of the scope.
struct Ref {
  // The reference passed in is adopted, not added to: a new dictionary with count 1 stays at 1 and
  // goes when the Ref does. Null is allowed, so the result of a failed lookup can be wrapped
  // directly.
  vpref *pref;
  explicit Ref(vpref *held) : pref(held) {}
  ~Ref() {
    if (pref) vprefRelease(pref);
  }
  // A copy would release the same single reference a second time.
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  // The cast does not check anything. It holds only for a preference that is a dictionary, so
  // tests ask vprefIsDict first where the kind is what they are testing.
  vprefDict *dict() const { return reinterpret_cast<vprefDict *>(pref); }
};

// The caller gets the one reference, normally by wrapping it in a Ref. The dictionary starts
// without levels, parent or storage.
vprefDict *newDict() { return reinterpret_cast<vprefDict *>(vinstanceCreate(vprefGetDictClass())); }

// The native scrap is handed to the new preference, and the reference returned is the caller's to
// release.
vpref *newValue(int32_t value) { return &vprefValueCreate(vprefGetValueClass(), nativeInteger(value))->pref; }

// The Ref gives up the creator's reference on return, which leaves the dictionary as the holder of
// the value. Without it each call would leave one instance too many for the check in TearDown.
void setInteger(vprefDict *dict, const char *name, int32_t value) {
  Ref held(newValue(value));
  vprefDictSet(dict, N(name), held.pref);
}

// The integer of the preference of that name, none when absent.
std::optional<int32_t> lookupInteger(vprefDict *dict, const char *name) {
  // The lookup hands out a reference, which the Ref gives back after the return value has been
  // computed. The preference is therefore still alive while its scrap is read and destroyed.
  Ref found(vprefDictLookup(dict, N(name)));
  if (!found.pref) return std::nullopt;
  return integerOf(vprefGetScrap(found.pref));
}

// An entry whose value is null counts as not held, and so does a table that was never made. Tests
// that need to tell a null entry from a missing one use vdictContains instead.
bool tableHolds(const vdict *table, const char *name) { return table && vdictGet(table, N(name)) != nullptr; }

// Levels are dictionaries in a resource file of the test's directory, in
// the format the test is instantiated with; files written are in it too.
class PrefDictTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    // The format has to be chosen before the file is created, since the file takes the default in
    // force at that moment. The old default is kept for TearDown.
    oldFlags = vresourceSetDefaultFormat(GetParam());
    file = vresourceCreateFile(Path("levels.vr").path, 0600);
    // Collects the classes to watch first and counts afterwards, so that classes and inUseAtStart
    // match index by index.
    for (vclass *(*get)(void) : counted) {
      vclass *cls = get();
      classes.push_back(cls);
      // The classes of the values and dictionaries lookups make too.
      vclassIterator subclasses;
      vclassInitSubclassIterator(&subclasses, cls);
      while (vclassNextSubclass(&subclasses)) classes.push_back(vclassGetIteratorClass(&subclasses));
    }
    // Instances may already be in use when a test starts, so later counts are compared with these
    // and not with zero.
    for (vclass *cls : classes) inUseAtStart.push_back(inUse(cls));
  }
  // Instances come from pools, which LeakSanitizer sees as reachable: every
  // reference handed out must have been given back, checked by the pools'
  // counts.
  void TearDown() override {
    // Runs after the test body has returned, when its Ref objects have already released what they
    // held. A count above the start value is then a reference that was never given back.
    for (size_t i = 0; i < classes.size(); ++i)
      EXPECT_EQ(inUse(classes[i]), inUseAtStart[i])
          << "instances of " << (vclassGetName(classes[i]) ? vclassGetName(classes[i]) : "a subclass") << " left";
    if (file) vresourceCloseFile(file);
    // The default format is shared by the whole process, so it is put back for the tests that
    // follow.
    vresourceSetDefaultFormat(oldFlags);
  }
  static size_t inUse(vclass *cls) {
    // A class without an instance pool counts as having nothing in use.
    vpool *pool = vclassGetInstancePool(cls);
    return pool ? vpoolCountInUse(pool) : 0;
  }
  // A dictionary resource with integer entries.
  vresource level(const char *name, std::vector<std::pair<const char *, int32_t>> entries) {
    // Entries are written in the order given. The iterator test depends on that, because a level
    // is reported from its last entry to its first.
    vresource made = vresourceCreate(file, N(name), vresDICTIONARY);
    for (auto &[tag, value] : entries) vresourceSetInteger(made, N(tag), value);
    return made;
  }
  // Builds a tree under the preference manager's root and shuts the manager
  // down: the root goes with everything it holds, also objects that lookups
  // handed out and nobody gave back, each once (the sanitizers see a second
  // destroy). Every object is given back to its pool, and the next root
  // starts empty.
  void shutDownAfter(const std::function<void(vprefDict *root)> &build) {
    // The root is fetched after SetUp took its counts, so it must be gone as well for the counts
    // to match. The test has to fill levels before calling this, as it is pushed before build
    // runs.
    vprefDict *root = vprefGetRoot();
    vprefSetResource(&root->pref, levels);
    build(root);
    // Shuts the manager down while the tree is still standing. Whatever build left behind must go
    // here, since nothing afterwards releases it.
    _vprefResetForTests();
    for (size_t i = 0; i < classes.size(); ++i)
      EXPECT_EQ(inUse(classes[i]), inUseAtStart[i])
          << "instances of " << (vclassGetName(classes[i]) ? vclassGetName(classes[i]) : "a subclass") << " left";
    // Asking for the root again makes a new one. The names tried are ones that the build functions
    // enter or that the levels define, so an entry or level carried over would be found.
    vprefDict *fresh = vprefGetRoot();
    for (const char *name : {"x", "Child", "Keys", "A"}) EXPECT_EQ(vprefDictLookup(fresh, N(name)), nullptr) << name;
    // The fresh root has to go too, otherwise TearDown would count it as left over.
    _vprefResetForTests();
  }
  // Filled by the test body before it calls shutDownAfter, and reused when one test shuts down
  // several trees in turn.
  vresource levels = 0;  // the level of the shut-down tests

  vresource file = 0;
  uint32_t oldFlags = 0;
  // Getters that SetUp calls. The scrap class is among them so that a dictionary scrap nobody
  // destroyed shows up as well as a forgotten preference.
  static constexpr vclass *(*counted[])(void) = {vprefGetValueClass, vprefGetDictClass, vprefGetDictScrapClass};
  // Parallel to inUseAtStart: the same index means the same class in both.
  std::vector<vclass *> classes;
  std::vector<size_t> inUseAtStart;
};

// ---- lookups through levels -----------------------------------------------------------------

TEST_P(PrefDictTest, TheTopLevelAnswersAndPushingALevelAgainMovesItToTheTop) {
  vresource bottom = level("bottom", {{"x", 1}, {"y", 10}});
  vresource top = level("top", {{"x", 2}});
  Ref dict(&newDict()->pref);
  EXPECT_EQ(lookupInteger(dict.dict(), "x"), std::nullopt) << "no levels yet";
  // The level pushed last is looked into first, so x will come from top with 2, while y falls
  // through to bottom with 10.
  vprefSetResource(dict.pref, bottom);
  vprefSetResource(dict.pref, top);
  EXPECT_EQ(lookupInteger(dict.dict(), "x"), 2);
  EXPECT_EQ(lookupInteger(dict.dict(), "y"), 10) << "a name only the lower level has";
  EXPECT_EQ(lookupInteger(dict.dict(), "z"), std::nullopt);

  vprefSetResource(dict.pref, bottom);
  EXPECT_EQ(lookupInteger(dict.dict(), "x"), 1);
  // top points at the last filled slot and not past it, so a difference of 1 means two levels. A
  // second push of bottom as a new entry would give 2.
  ASSERT_EQ(dict.dict()->top - dict.dict()->levels, 1) << "moved, not pushed twice";
  EXPECT_EQ(dict.dict()->levels[0], top);
  EXPECT_EQ(*dict.dict()->top, bottom);

  // Past the first allocation of the stack, a level from the middle moves
  // up and those above it shift down one.
  Ref many(&newDict()->pref);
  std::vector<vresource> pushed;
  for (const char *name : {"l1", "l2", "l3", "l4", "l5", "l6"}) {
    // Each level gives x the digit of its own name, for example 3 for l3, so the value found tells
    // which level answered.
    pushed.push_back(level(name, {{"x", name[1] - '0'}}));
    vprefSetResource(many.pref, pushed.back());
  }
  // Moves l2, so x becomes 2. The stack l1 l2 l3 l4 l5 l6 turns into l1 l3 l4 l5 l6 l2.
  vprefSetResource(many.pref, pushed[1]);
  EXPECT_EQ(lookupInteger(many.dict(), "x"), 2);
  EXPECT_EQ(std::vector<vresource>(many.dict()->levels, many.dict()->top + 1),
            (std::vector<vresource>{pushed[0], pushed[2], pushed[3], pushed[4], pushed[5], pushed[1]}));
}

// A level taken out is looked into no more: its names answer from the
// levels left, cached objects from it are dropped, and nested dictionaries
// lose its sub-dictionary of their name.
TEST_P(PrefDictTest, ALevelTakenOutAnswersNoMoreAndLeavesNoCachedObjectBehind) {
  // Both levels define x and Keys/a with different values. y is in bottom alone, and z and Keys/b
  // in top alone, so each lookup shows which levels are still in use.
  vresource bottom = level("bottom", {{"x", 1}, {"y", 1}});
  vresourceSetInteger(vresourceCreate(bottom, N("Keys"), vresDICTIONARY), N("a"), 1);
  vresource top = level("top", {{"x", 2}, {"z", 2}});
  vresource topKeys = vresourceCreate(top, N("Keys"), vresDICTIONARY);
  vresourceSetInteger(topKeys, N("a"), 2);
  vresourceSetInteger(topKeys, N("b"), 2);
  Ref dict(&newDict()->pref);
  vprefSetResource(dict.pref, bottom);
  vprefSetResource(dict.pref, top);
  // Held across the removal on purpose: the cache is weak, so without this reference its entry for
  // x would be gone before the level is taken out and the check below would prove nothing.
  Ref x(vprefDictLookup(dict.dict(), N("x")));
  Ref keys(vprefDictLookup(dict.dict(), N("Keys")));
  ASSERT_TRUE(vprefIsDict(keys.pref));
  EXPECT_EQ(lookupInteger(keys.dict(), "a"), 2);

  vprefRemoveResource(dict.dict(), top);
  // One level is left, so top and levels point at the same slot.
  EXPECT_EQ(dict.dict()->top - dict.dict()->levels, 0);
  EXPECT_EQ(*dict.dict()->top, bottom);
  EXPECT_FALSE(tableHolds(dict.dict()->cache, "x")) << "a cached object of the level is dropped";
  EXPECT_EQ(lookupInteger(dict.dict(), "x"), 1);
  EXPECT_EQ(lookupInteger(dict.dict(), "z"), std::nullopt);
  // The same nested object is asked as before the removal. It was not rebuilt: its own stack lost
  // the sub-dictionary of top, and a falls back from 2 to 1.
  EXPECT_EQ(lookupInteger(keys.dict(), "a"), 1) << "the nested dictionary lost the level's part";
  EXPECT_EQ(lookupInteger(keys.dict(), "b"), std::nullopt);
  vprefRemoveResource(dict.dict(), top);  // not there any more: nothing happens
  EXPECT_EQ(lookupInteger(dict.dict(), "y"), 1);

  vprefRemoveResource(dict.dict(), bottom);
  // Taking out the last level leaves no stack at all, so code that reads top has to check levels
  // for null first.
  EXPECT_EQ(dict.dict()->levels, nullptr);
  EXPECT_EQ(lookupInteger(dict.dict(), "y"), std::nullopt);
  vprefSetResource(dict.pref, top);
  EXPECT_EQ(lookupInteger(dict.dict(), "x"), 2) << "a stack emptied takes levels again";
}

// Follows one own entry through three pushes. The set value 5 wins over the level below it and
// outlasts a level that does not define x, then gives way to a level that does.
TEST_P(PrefDictTest, ASetValueHoldsUntilALevelThatDefinesTheNameIsPushed) {
  Ref dict(&newDict()->pref);
  vprefSetResource(dict.pref, level("first", {{"x", 1}}));
  setInteger(dict.dict(), "x", 5);
  EXPECT_EQ(lookupInteger(dict.dict(), "x"), 5);
  vprefSetResource(dict.pref, level("unrelated", {{"other", 9}}));
  EXPECT_EQ(lookupInteger(dict.dict(), "x"), 5);
  vprefSetResource(dict.pref, level("overriding", {{"x", 3}}));
  EXPECT_EQ(lookupInteger(dict.dict(), "x"), 3);
  EXPECT_TRUE(vdictContains(dict.dict()->own, N("x"))) << "the entry stays, dropped to null";
  EXPECT_FALSE(tableHolds(dict.dict()->own, "x"));
}

// Uses plain pointers instead of Ref because the test depends on exactly when each reference is
// given back.
TEST_P(PrefDictTest, LookedUpValuesAreCachedWeakly) {
  Ref dict(&newDict()->pref);
  vprefSetResource(dict.pref, level("l", {{"x", 1}}));
  vpref *first = vprefDictLookup(dict.dict(), N("x"));
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(vprefIsDict(first));
  EXPECT_EQ(first->count, 1) << "the cache holds no reference";
  vpref *again = vprefDictLookup(dict.dict(), N("x"));
  EXPECT_EQ(again, first);
  // The second lookup found the cached object and added a reference for its caller, giving 2, so
  // both have to be released.
  EXPECT_EQ(first->count, 2);
  vprefRelease(again);
  vprefRelease(first);
  EXPECT_FALSE(tableHolds(dict.dict()->cache, "x")) << "the last release drops the cache entry";
  Ref fresh(vprefDictLookup(dict.dict(), N("x")));
  // A count of 1 shows that a new lookup starts over with an object whose single reference belongs
  // to the caller.
  EXPECT_EQ(fresh.pref->count, 1);
  EXPECT_TRUE(tableHolds(dict.dict()->cache, "x"));
}

// Objects that outlive their dictionary's interest in them must not reach
// back into it: a value shadowed by a new level, and one replaced by a set,
// are released after the dictionary is gone.
TEST_P(PrefDictTest, ObjectsDroppedFromTheCacheOutliveTheirDictionary) {
  // Released by hand in the middle of the test, so it is not wrapped in a Ref. The objects looked
  // up below are released after it.
  vprefDict *dict = newDict();
  vprefSetResource(&dict->pref, level("low", {{"x", 1}, {"y", 1}, {"Keys", 0}}));
  vresource high = level("high", {{"x", 2}});
  vresourceSetInteger(vresourceCreate(high, N("Keys"), vresDICTIONARY), N("a"), 1);

  vpref *shadowed = vprefDictLookup(dict, N("x"));
  vpref *replaced = vprefDictLookup(dict, N("y"));
  // The new level defines x, so the cached object for x leaves the cache although shadowed still
  // holds it. It defines no y, so that object stays cached until the set on the next line replaces
  // it.
  vprefSetResource(&dict->pref, high);
  setInteger(dict, "y", 7);
  EXPECT_EQ(lookupInteger(dict, "x"), 2);
  EXPECT_EQ(lookupInteger(dict, "y"), 7);
  EXPECT_EQ(integerOf(vprefGetScrap(shadowed)), 1) << "the old object still reads its level";

  vpref *nested = vprefDictLookup(dict, N("Keys"));
  ASSERT_TRUE(vprefIsDict(nested));
  // This is the last reference, so the dictionary is destroyed while three objects that came from
  // it are still held. The nested dictionary loses its parent pointer but keeps its level, which
  // is why a still reads 1.
  vprefRelease(&dict->pref);
  EXPECT_EQ(lookupInteger(reinterpret_cast<vprefDict *>(nested), "a"), 1);
  EXPECT_EQ(reinterpret_cast<vprefDict *>(nested)->parent, nullptr);
  // A last release normally removes the object from its dictionary's cache. That dictionary is
  // gone, so these releases must find the tie already cut.
  vprefRelease(nested);
  vprefRelease(replaced);
  vprefRelease(shadowed);
}

// A nested dictionary gets one level from each parent level whose entry of that name is a
// dictionary, in the parent's order. Here a comes from bottom, c from top, and b is in both, so
// top wins with 2.
TEST_P(PrefDictTest, NestedDictionariesMergeTheLevelsPerName) {
  vresource bottom = level("bottom", {{"x", 1}});
  vresource bottomKeys = vresourceCreate(bottom, N("Keys"), vresDICTIONARY);
  vresourceSetInteger(bottomKeys, N("a"), 1);
  vresourceSetInteger(bottomKeys, N("b"), 1);
  vresource middle = level("middle", {{"Keys", 5}});  // not a dictionary here: skipped by the nesting
  vresource top = level("top", {});
  vresource topKeys = vresourceCreate(top, N("Keys"), vresDICTIONARY);
  vresourceSetInteger(topKeys, N("b"), 2);
  vresourceSetInteger(topKeys, N("c"), 2);

  Ref dict(&newDict()->pref);
  for (vresource each : {bottom, middle, top}) vprefSetResource(dict.pref, each);
  Ref keys(vprefDictLookup(dict.dict(), N("Keys")));
  ASSERT_TRUE(vprefIsDict(keys.pref));
  EXPECT_EQ(keys.dict()->parent, dict.dict());
  // LOOKED_UP marks a dictionary that a lookup made and nothing has changed since. ENTER_PARENT
  // means that it must become an own entry of its parent once it is changed.
  EXPECT_EQ(keys.pref->flags & (vprefFLAG_LOOKED_UP | vprefFLAG_ENTER_PARENT),
            uint32_t{vprefFLAG_LOOKED_UP | vprefFLAG_ENTER_PARENT});
  EXPECT_EQ(lookupInteger(keys.dict(), "a"), 1);
  EXPECT_EQ(lookupInteger(keys.dict(), "b"), 2);
  EXPECT_EQ(lookupInteger(keys.dict(), "c"), 2);
}

// ---- set and the chain to the root ----------------------------------------------------------

TEST_P(PrefDictTest, AValueSetDeepInsideKeepsEveryDictionaryOnTheWayAlive) {
  vresource l = level("l", {});
  vresource a = vresourceCreate(l, N("A"), vresDICTIONARY);
  vresource b = vresourceCreate(a, N("B"), vresDICTIONARY);
  vresourceSetInteger(b, N("x"), 1);
  Ref root(&newDict()->pref);
  vprefSetResource(root.pref, l);

  // Plain pointers that outlive the Refs of the block, kept to check that later lookups return the
  // very same objects.
  vprefDict *outer;
  vprefDict *inner;
  {
    Ref first(vprefDictLookup(root.dict(), N("A")));
    Ref second(vprefDictLookup(first.dict(), N("B")));
    outer = first.dict();
    inner = second.dict();
    // Setting y in the innermost dictionary turns the weak chain into a strong one: inner enters
    // the own table of outer, and outer that of the root. Otherwise y would be lost as soon as the
    // two lookups were released.
    setInteger(inner, "y", 2);
    EXPECT_FALSE(inner->pref.flags & vprefFLAG_LOOKED_UP);
  }
  EXPECT_TRUE(tableHolds(root.dict()->own, "A"));
  EXPECT_FALSE(tableHolds(root.dict()->cache, "A"));
  // The Refs of the block are gone, so outer can be read here only because the root's own table
  // holds it.
  EXPECT_TRUE(tableHolds(outer->own, "B"));
  Ref first(vprefDictLookup(root.dict(), N("A")));
  Ref second(vprefDictLookup(first.dict(), N("B")));
  EXPECT_EQ(first.dict(), outer);
  EXPECT_EQ(second.dict(), inner);
  EXPECT_EQ(lookupInteger(inner, "y"), 2);
  // The level stays in place below the own entries, so x still answers from it beside the new y.
  EXPECT_EQ(lookupInteger(inner, "x"), 1);
}

// Follows the reference counts and parent links through sets of new, identical and replacing
// objects.
TEST_P(PrefDictTest, SettingADictionaryMakesItAChildAndReplacingReleasesTheOldOne) {
  Ref root(&newDict()->pref);
  Ref child(&newDict()->pref);
  vprefDictSet(root.dict(), N("Child"), child.pref);
  // One reference for the creator and one that the set took for the root.
  EXPECT_EQ(child.pref->count, 2);
  EXPECT_EQ(child.dict()->parent, root.dict());
  EXPECT_EQ(child.dict()->name, N("Child"));
  vprefDictSet(root.dict(), N("Child"), child.pref);
  EXPECT_EQ(child.pref->count, 2) << "setting the same object again";
  vpref *value = newValue(4);
  vprefDictSet(root.dict(), N("v"), value);
  vprefRelease(value);
  // The dictionary holds the only reference now. Releasing the old entry before taking the new one
  // would destroy the very object being set, so the order inside the set matters.
  vprefDictSet(root.dict(), N("v"), value);
  EXPECT_EQ(value->count, 1) << "set again while the dictionary holds the only reference";
  EXPECT_EQ(lookupInteger(root.dict(), "v"), 4);
  // Replacing the entry gives back the root's reference, so the count drops from 2 to 1, and
  // clears the parent. The child lives on through its Ref without pointing at a dictionary it no
  // longer belongs to.
  setInteger(root.dict(), "Child", 3);
  EXPECT_EQ(child.pref->count, 1);
  EXPECT_EQ(child.dict()->parent, nullptr);
  EXPECT_EQ(lookupInteger(root.dict(), "Child"), 3);
}

// A level pushed directly on a nested dictionary is a change the parent could not rebuild from its
// own levels, so it has to make the dictionary an own entry, just as setting a value does.
TEST_P(PrefDictTest, ALookedUpDictionaryEntersItsParentWhenItReceivesALevel) {
  vresource l = level("l", {});
  vresourceCreate(l, N("Keys"), vresDICTIONARY);
  vresource extra = level("extra", {{"k", 4}});
  Ref root(&newDict()->pref);
  vprefSetResource(root.pref, l);
  vprefDict *keys;
  {
    Ref found(vprefDictLookup(root.dict(), N("Keys")));
    keys = found.dict();
    vprefSetResource(found.pref, extra);
    EXPECT_FALSE(found.pref->flags & vprefFLAG_ENTER_PARENT);
    // One reference is held by the Ref and one by the root's own table. The flag is cleared
    // because the entering has been done.
    EXPECT_EQ(found.pref->count, 2);
  }
  EXPECT_TRUE(tableHolds(root.dict()->own, "Keys"));
  EXPECT_FALSE(tableHolds(root.dict()->cache, "Keys"));
  Ref again(vprefDictLookup(root.dict(), N("Keys")));
  EXPECT_EQ(again.dict(), keys);
  EXPECT_EQ(lookupInteger(keys, "k"), 4);

  // Levels pushed on the parent from then on reach the own nested
  // dictionary; a level whose entry of that name is no dictionary shadows it.
  vresource later = level("later", {});
  vresourceSetInteger(vresourceCreate(later, N("Keys"), vresDICTIONARY), N("k"), 6);
  vprefSetResource(root.pref, later);
  // The push on the root passed the Keys part of the level on to the own nested dictionary. It
  // lies above extra there, so 6 wins over 4.
  EXPECT_EQ(lookupInteger(keys, "k"), 6);
  vprefSetResource(root.pref, level("flat", {{"Keys", 8}}));
  EXPECT_FALSE(tableHolds(root.dict()->own, "Keys"));
  // The root has let the dictionary go, so reading it here relies on the reference that again
  // still holds.
  EXPECT_EQ(keys->parent, nullptr);
  EXPECT_EQ(lookupInteger(root.dict(), "Keys"), 8);
}

// ---- storing and saving ---------------------------------------------------------------------

TEST_P(PrefDictTest, StoringWritesTheOwnEntriesAndMakesTheResourceTheStorage) {
  {
    // The file is written and closed in this block, then opened again, so the checks below read
    // what was saved and not what is still in memory.
    vresource out = vresourceCreateFile(Path("out.vr").path, 0600);
    Ref dict(&newDict()->pref);
    vprefSetResource(dict.pref, level("l", {{"fromLevel", 1}}));
    setInteger(dict.dict(), "x", 7);
    Ref sub(&newDict()->pref);
    vprefDictSet(dict.dict(), N("Sub"), sub.pref);
    setInteger(sub.dict(), "y", 8);
    // An untyped resource is turned into a dictionary by the store, which the type check after
    // reopening confirms.
    vresource target = vresourceCreate(out, N("prefs"), vresUNTYPED);
    vprefStore(dict.pref, target);
    EXPECT_TRUE(dict.pref->flags & vprefFLAG_STORAGE);
    EXPECT_EQ(dict.dict()->storage, target);
    // Storing the outer dictionary also gives the nested one its storage, so a later save in it
    // has a place to write to.
    EXPECT_TRUE(sub.pref->flags & vprefFLAG_STORAGE);
    vresourceCloseFile(out);
  }
  vresource out = vresourceOpenFile(Path("out.vr").path, vfsOPEN_READ_WRITE);
  vresource prefs = vresourceGet(out, N("prefs"));
  EXPECT_EQ(vresourceGetType(prefs, nullptr), vresDICTIONARY);
  // The two entries are x and Sub. The name fromLevel was found through a level, so it is not
  // copied.
  EXPECT_EQ(vresourceCount(prefs), 2u) << "own entries only";
  EXPECT_EQ(vresourceGetInteger(prefs, N("x")), 7);
  EXPECT_EQ(vresourceGetInteger(vresourceGet(prefs, N("Sub")), N("y")), 8);
  vresourceCloseFile(out);
}

// The name a dictionary is given when it is set into another takes the
// place of the storage it had: it is saved through its new parent.
TEST_P(PrefDictTest, AStoredDictionarySetIntoAnotherIsSavedThroughItsNewParent) {
  Ref parent(&newDict()->pref);
  Ref child(&newDict()->pref);
  // Gives the parent an entry of its own, since a store from a dictionary without any would not
  // take the resource as its storage. The child gets v for the same reason.
  setInteger(parent.dict(), "mark", 0);
  setInteger(child.dict(), "v", 1);
  vresource parentStorage = vresourceCreate(file, N("parent"), vresDICTIONARY);
  vprefStore(parent.pref, parentStorage);
  vprefStore(child.pref, vresourceCreate(file, N("child"), vresDICTIONARY));
  ASSERT_TRUE(child.pref->flags & vprefFLAG_STORAGE);

  vprefDictSet(parent.dict(), N("Moved"), child.pref);
  EXPECT_FALSE(child.pref->flags & vprefFLAG_STORAGE);
  setInteger(child.dict(), "w", 2);
  // The child has no storage of its own any more, so the save goes by its parent and the name it
  // has there, and w ends up under Moved in the parent's storage.
  vprefDictSave(child.dict(), N("w"));
  EXPECT_EQ(vresourceGetInteger(vresourceGet(parentStorage, N("Moved")), N("w")), 2);
}

// A dictionary set into itself or into one below it is refused and nothing
// changes; a save through the tree then ends (it went round for ever).
TEST_P(PrefDictTest, ADictionarySetIntoItsOwnDescendantIsRefused) {
  Ref root(&newDict()->pref);
  Ref child(&newDict()->pref);
  Ref grandchild(&newDict()->pref);
  vprefDictSet(root.dict(), N("Child"), child.pref);
  vprefDictSet(child.dict(), N("Grand"), grandchild.pref);
  vprefStore(root.pref, vresourceCreate(file, N("root"), vresDICTIONARY));
  // Set after the store, so v is not in the file yet and has to get there through the save at the
  // end.
  setInteger(grandchild.dict(), "v", 1);
  struct Case {
    Ref *into;
    // Covers an ancestor two steps up, the direct parent, a dictionary that has a parent set into
    // itself, and the root set into itself.
    Ref *set;
  } cases[] = {{&grandchild, &root}, {&grandchild, &child}, {&child, &child}, {&root, &root}};
  for (const Case &c : cases) {
    EXPECT_EQ(raisedWithMessage([&] { vprefDictSet(c.into->dict(), N("Loop"), c.set->pref); }),
              std::make_pair(&vexArgClass, std::string("A dictionary cannot be set into itself or below itself.")));
    // The refusal has to come before anything is entered, so the name must not be found
    // afterwards.
    Ref looked(vprefDictLookup(c.into->dict(), N("Loop")));
    EXPECT_EQ(looked.pref, nullptr);
  }
  EXPECT_EQ(child.dict()->parent, root.dict());
  EXPECT_EQ(grandchild.dict()->parent, child.dict());
  EXPECT_EQ(root.dict()->parent, nullptr);
  // The save has to climb from the grandchild to the root for its storage, which ends only if the
  // parent links form no loop.
  vprefDictSave(grandchild.dict(), N("v"));
  vresource grand = vresourceGet(vresourceGet(vresourceGet(file, N("root")), N("Child")), N("Grand"));
  EXPECT_EQ(vresourceGetInteger(grand, N("v")), 1);
}

// With nothing of its own to write, the dictionary leaves the target empty and does not take it as
// storage. Other tests enter a value such as mark before storing for that reason.
TEST_P(PrefDictTest, StoringADictionaryWithoutOwnEntriesWritesNothing) {
  Ref dict(&newDict()->pref);
  vprefSetResource(dict.pref, level("l", {{"x", 1}}));
  vresource target = vresourceCreate(file, N("target"), vresDICTIONARY);
  vprefStore(dict.pref, target);
  EXPECT_EQ(vresourceCount(target), 0u);
  EXPECT_FALSE(dict.pref->flags & vprefFLAG_STORAGE);
}

// A save writes the value a name has at the moment, whether it is an own entry or comes from a
// level. A nested dictionary without storage gets one under its parent's, so saving in it builds
// the missing dictionaries in the file.
TEST_P(PrefDictTest, SavingWritesOnePreferenceIntoTheStorageOfItsDictionary) {
  vresource l = level("l", {{"x", 1}});
  vresource keys = vresourceCreate(l, N("Keys"), vresDICTIONARY);
  vresourceSetInteger(keys, N("a"), 1);
  {
    vresource out = vresourceCreateFile(Path("saved.vr").path, 0600);
    Ref root(&newDict()->pref);
    vprefSetResource(root.pref, l);
    setInteger(root.dict(), "mark", 0);
    vprefStore(root.pref, out);  // the root's storage from now on
    // x exists only in the level, so this copies its value 1 into the file, something the store
    // before it did not do.
    vprefDictSave(root.dict(), N("x"));
    {
      Ref nested(vprefDictLookup(root.dict(), N("Keys")));
      setInteger(nested.dict(), "k", 9);
      // k is an own entry and a comes from a level. The first of the two saves has to find storage
      // through the root, the second finds what the first one set up.
      vprefDictSave(nested.dict(), N("k"));
      vprefDictSave(nested.dict(), N("a"));
      EXPECT_TRUE(nested.pref->flags & vprefFLAG_STORAGE);
    }
    EXPECT_TRUE(tableHolds(root.dict()->own, "Keys"));
    vresourceCloseFile(out);
  }
  vresource out = vresourceOpenFile(Path("saved.vr").path, vfsOPEN_READ_WRITE);
  EXPECT_EQ(vresourceGetInteger(out, N("x")), 1);
  vresource saved = vresourceGet(out, N("Keys"));
  EXPECT_EQ(vresourceGetInteger(saved, N("k")), 9);
  EXPECT_EQ(vresourceGetInteger(saved, N("a")), 1);
  vresourceCloseFile(out);
}

// Each case builds its own objects and ends with the call that must raise. The exception class and
// the message are both compared.
TEST_P(PrefDictTest, FailuresRaiseTheirMessages) {
  vresource integer = vresourceCreate(file, N("integer"), vresINTEGER);
  // A null tag sets the value of the integer resource itself and not of an entry in it.
  vresourceSetInteger(integer, nullptr, 3);
  vresource l = level("l", {{"x", 1}});
  struct Case {
    const char *what;
    const vexClass *exClass;
    const char *message;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"a value set twice from resources", &vexArgClass, "Preference Value already set.",
       [&] {
         // Created with a null scrap, the value is unset, which is what makes the first set from a
         // resource legal. Only the second one raises.
         Ref value(&vprefValueCreate(vprefGetValueClass(), nullptr)->pref);
         vprefSetResource(value.pref, integer);
         EXPECT_EQ(value.pref->flags & (vprefFLAG_SET | vprefFLAG_FROM_RESOURCE),
                   uint32_t{vprefFLAG_SET | vprefFLAG_FROM_RESOURCE});
         vprefSetResource(value.pref, integer);
       }},
      {"storing an unset value", &vexArgClass, "Preference Value not set.",
       [&] {
         Ref value(&vprefValueCreate(vprefGetValueClass(), nullptr)->pref);
         vprefStore(value.pref, vresourceCreate(file, N("unset"), vresUNTYPED));
       }},
      {"the scrap of an unset value", &vexArgClass, "Preference Value not set.",
       [&] {
         Ref value(&vprefValueCreate(vprefGetValueClass(), nullptr)->pref);
         vprefGetScrap(value.pref);
       }},
      {"a level that is not a dictionary", &vexArgClass, "resource is not a vresourceDICT.",
       [&] {
         Ref dict(&newDict()->pref);
         vprefSetResource(dict.pref, integer);
       }},
      {"storing into an integer", &vexArgClass, "resource cannot be converted to a vresourceDICT",
       [&] {
         Ref dict(&newDict()->pref);
         // Without an own entry the store would have nothing to write and would not need a
         // dictionary to write into.
         setInteger(dict.dict(), "x", 1);
         vprefStore(dict.pref, integer);
       }},
      {"saving a name nothing has", &vexArgClass, "pref not found.",
       [&] {
         Ref dict(&newDict()->pref);
         vprefSetResource(dict.pref, l);
         vresource storage = vresourceCreate(file, N("storage"), vresDICTIONARY);
         // The own entry lets the store make the resource the storage, so the save fails because
         // the name is missing and not because there is nowhere to write.
         setInteger(dict.dict(), "y", 1);
         vprefStore(dict.pref, storage);
         vprefDictSave(dict.dict(), N("absent"));
       }},
      {"saving under a root without storage", &vexModuleStateClass, "No resource set for root of hierarchy.",
       [&] {
         Ref dict(&newDict()->pref);
         vprefSetResource(dict.pref, l);
         Ref child(&newDict()->pref);
         vprefDictSet(dict.dict(), N("Child"), child.pref);
         setInteger(child.dict(), "z", 1);
         // The child has no storage, so the save climbs to its parent. That is the top of the tree
         // and was never stored, so the search ends there.
         vprefDictSave(child.dict(), N("z"));
       }},
  };
  for (const Case &each : cases) {
    auto [exClass, message] = raisedWithMessage(each.body);
    EXPECT_EQ(exClass, each.exClass) << each.what;
    EXPECT_EQ(message, each.message) << each.what;
  }
  // Depends on the case above that created the storage resource and failed to save absent into it.
  // The variable integer serves only as the output argument here, as the cases that read it are
  // done.
  EXPECT_FALSE(vresourceTestGet(vresourceGet(file, N("storage")), N("absent"), &integer))
      << "a failed save leaves no entry behind";
}

// ---- iterating names ------------------------------------------------------------------------

std::vector<std::string> names(vprefDict *dict) {
  // Walks the whole iterator, copying the names, and also checks its end each time: another step
  // reports nothing more, and asking for a name there raises instead of returning an old one.
  std::vector<std::string> seen;
  vprefDictIterator iterator;
  vprefDictInitIterator(&iterator, dict);
  while (vprefDictIteratorNext(&iterator)) seen.emplace_back(vprefDictIteratorGetName(&iterator));
  EXPECT_EQ(vprefDictIteratorNext(&iterator), 0) << "stays exhausted";
  auto [exClass, message] = raisedWithMessage([&] { vprefDictIteratorGetName(&iterator); });
  EXPECT_EQ(exClass, &vexArgClass);
  EXPECT_EQ(message, "Iteration complete.");
  vprefDictDestroyIterator(&iterator);
  return seen;
}

// The own table gives a, the cache gives b, then high gives e and c without its a, and low gives f
// and d without its b. Names already reported from an earlier source are skipped.
TEST_P(PrefDictTest, TheIteratorReportsEachNameOnceOwnThenCachedThenLevelsFromTheTop) {
  Ref dict(&newDict()->pref);
  vprefSetResource(dict.pref, level("low", {{"b", 1}, {"d", 1}, {"f", 1}}));
  vprefSetResource(dict.pref, level("high", {{"a", 2}, {"c", 2}, {"e", 2}}));
  setInteger(dict.dict(), "a", 3);
  // The reference must last through the iteration, otherwise b would leave the weak cache and be
  // reported among the names of low instead.
  Ref cached(vprefDictLookup(dict.dict(), N("b")));
  EXPECT_EQ(names(dict.dict()), (std::vector<std::string>{"a", "b", "e", "c", "f", "d"}))
      << "each level from its last entry to its first";
  Ref empty(&newDict()->pref);
  EXPECT_EQ(names(empty.dict()), std::vector<std::string>{});
}

// Entering every name while iterating (as loading preferences from the
// environment does) changes the tables being walked.
TEST_P(PrefDictTest, TheIteratorSurvivesSettingEveryNameItReports) {
  Ref dict(&newDict()->pref);
  std::vector<std::pair<const char *, int32_t>> many;
  const char *const tags[] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11", "n12", "n13"};
  for (const char *tag : tags) many.emplace_back(tag, 1);
  vprefSetResource(dict.pref, level("l", many));
  setInteger(dict.dict(), "own", 1);
  // Puts one name in the cache, so the walk passes through the own table, the cache and the level
  // while all of them are in play.
  Ref cached(vprefDictLookup(dict.dict(), N("n3")));

  std::vector<std::string> seen;
  vprefDictIterator iterator;
  vprefDictInitIterator(&iterator, dict.dict());
  while (vprefDictIteratorNext(&iterator)) {
    const vname *name = vprefDictIteratorGetName(&iterator);
    // The name is copied before the set below, which changes the tables the iterator is walking.
    seen.emplace_back(name);
    Ref found(vprefDictIteratorLookup(&iterator));
    EXPECT_NE(found.pref, nullptr) << name;
    // Moves the current name into the own table, which the iterator has already started on. It
    // must neither report the name again from there nor miss one that is still to come.
    setInteger(dict.dict(), name, 2);
  }
  vprefDictDestroyIterator(&iterator);
  // The 14 names of the level and the one own entry make 15.
  EXPECT_EQ(seen.size(), std::size(tags) + 1);
  // Sorting brings equal names together, so comparing neighbours is enough to find a repeated one.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a name reported twice";
  for (const char *tag : tags) EXPECT_EQ(lookupInteger(dict.dict(), tag), 2) << tag;
}

// ---- the dictionary scrap -------------------------------------------------------------------

TEST_P(PrefDictTest, AMirroringDictionaryScrapDelegatesToItsTopLevel) {
  vresource l = level("l", {});
  vresource keys = vresourceCreate(l, N("Keys"), vresDICTIONARY);
  vresourceSetInteger(keys, N("a"), 1);
  Ref root(&newDict()->pref);
  vprefSetResource(root.pref, l);
  Ref nested(vprefDictLookup(root.dict(), N("Keys")));

  // The nested dictionary was made by a lookup, is unchanged and has one level, so its scrap can
  // stand for that level and delegate to its resource.
  vinstance *scrap = vprefGetScrap(nested.pref);
  EXPECT_EQ(nested.pref->count, 2) << "the scrap holds a reference";
  EXPECT_EQ(vresourceFromScrap(scrap), keys);
  // The change is kept in the scrap alone. Delegating to the resource after this would bypass it
  // and show the contents without b.
  scrapSet(scrap, "b", nativeInteger(2));
  EXPECT_EQ(raised([&] { vresourceFromScrap(scrap); }), &vdelegatorClassNotFoundClass)
      << "an overlay ends the delegation";
  vinstanceDestroy(scrap);
  EXPECT_EQ(nested.pref->count, 1);

  // An own entry means the resource no longer shows everything the dictionary holds, so a scrap
  // made from now on must not delegate to it.
  setInteger(nested.dict(), "c", 3);
  scrap = vprefGetScrap(nested.pref);
  EXPECT_EQ(raised([&] { vresourceFromScrap(scrap); }), &vdelegatorClassNotFoundClass)
      << "a dictionary given an entry is no mirror";
  vinstanceDestroy(scrap);
  scrap = vprefGetScrap(root.pref);
  EXPECT_EQ(raised([&] { vresourceFromScrap(scrap); }), &vdelegatorClassNotFoundClass)
      << "a dictionary not made by a lookup";
  vinstanceDestroy(scrap);
}

// Sets and removals stay in the scrap and hide what the dictionary below it has; other names are
// read through to that dictionary.
TEST_P(PrefDictTest, TheScrapReadsThroughAnOverlayOfLocalChanges) {
  Ref dict(&newDict()->pref);
  vprefSetResource(dict.pref, level("l", {{"x", 1}, {"y", 2}, {"z", 3}}));
  vinstance *scrap = vprefGetScrap(dict.pref);

  // A value only the level has: the lookup's reference is gone when get
  // returns, and the scrap still reads.
  vinstance *x = scrapGet(scrap, "x");
  EXPECT_TRUE(tableHolds(dict.dict()->cache, "x")) << "kept alive by the scrap";
  // Destroying the scrap of x gives back the last reference to its preference, which is why the
  // cache entry is gone on the next line.
  EXPECT_EQ(integerOf(x), 1);
  EXPECT_FALSE(tableHolds(dict.dict()->cache, "x"));
  EXPECT_EQ(scrapGet(scrap, "absent"), nullptr);

  scrapSet(scrap, "x", nativeInteger(10));
  // The second set of the same name replaces the first, so x reads 11 and appears once in the
  // iteration.
  scrapSet(scrap, "x", nativeInteger(11));
  scrapSet(scrap, "w", nativeInteger(4));
  scrapRemove(scrap, "y");
  EXPECT_EQ(integerOf(scrapGet(scrap, "x")), 11);
  EXPECT_EQ(scrapGet(scrap, "y"), nullptr) << "removed";
  EXPECT_EQ(integerOf(scrapGet(scrap, "z")), 3);
  EXPECT_EQ(lookupInteger(dict.dict(), "x"), 1) << "the dictionary itself is unchanged";
  EXPECT_EQ(lookupInteger(dict.dict(), "y"), 2);

  auto seen = iterated(scrap);
  ASSERT_EQ(seen.size(), 3u);
  // The order of the two overlay names is not fixed, so just those are sorted. Sorting all three
  // would hide a z that came too early.
  std::sort(seen.begin(), seen.begin() + 2);
  EXPECT_EQ(seen[0], (std::pair<std::string, int32_t>{"w", 4}));
  EXPECT_EQ(seen[1], (std::pair<std::string, int32_t>{"x", 11}));
  EXPECT_EQ(seen[2], (std::pair<std::string, int32_t>{"z", 3})) << "the dictionary's names come last";

  // Drops the local changes and the reference to the dictionary together, so names from below are
  // gone too. The scrap stays usable as an empty dictionary.
  scrapClear(scrap);
  EXPECT_EQ(dict.pref->count, 1) << "clearing lets the dictionary go";
  EXPECT_EQ(scrapGet(scrap, "z"), nullptr);
  EXPECT_TRUE(iterated(scrap).empty());
  scrapSet(scrap, "after", nativeInteger(5));
  EXPECT_EQ(integerOf(scrapGet(scrap, "after")), 5);
  vinstanceDestroy(scrap);
}

// The preference manager's root carries a pinned count: a scrap over it,
// and the iterator of that scrap, take and give back references without
// overflowing the count or freeing the root.
TEST_P(PrefDictTest, APinnedCountIsLeftAloneByReferencesTakenAndGivenBack) {
  vprefDict *root = newDict();
  // Pins a private dictionary to get the behaviour of the manager's root without touching the root
  // itself.
  root->pref.count = vprefCOUNT_PINNED;
  vprefSetResource(&root->pref, level("l", {{"x", 1}}));
  vinstance *scrap = vprefGetScrap(&root->pref);
  EXPECT_EQ(iterated(scrap), (std::vector<std::pair<std::string, int32_t>>{{"x", 1}}));
  vinstanceDestroy(scrap);
  vprefRelease(&root->pref);
  EXPECT_EQ(root->pref.count, vprefCOUNT_PINNED);
  // Releases leave a pinned object alone, so the test unpins it and destroys it directly.
  // Otherwise TearDown would count it as left over.
  root->pref.count = 0;
  vinstanceDestroy(&root->pref.instance);
}

// ---- destroying ---------------------------------------------------------------------------------

// At shut-down the manager's root is destroyed with everything it holds,
// and every object a lookup handed out that was never given back.
TEST_P(PrefDictTest, TheShutDownDestroysEveryHeldObject) {
  // The tree built below mixes objects held by own tables, objects known only to the weak cache,
  // and references dropped without a release, so the shut-down cannot rely on counts reaching
  // zero.
  levels = level("l", {{"x", 1}});
  vresourceCreate(levels, N("Keys"), vresDICTIONARY);
  vresourceCreate(levels, N("Other"), vresDICTIONARY);
  vresource extra = level("extra", {{"k", 1}});
  shutDownAfter([&](vprefDict *root) {
    vprefDictLookup(root, N("x"));  // never given back
    vpref *forgottenKeys = vprefDictLookup(root, N("Keys"));
    vprefSetResource(forgottenKeys, extra);    // now an own entry of the root too
    vprefDictLookup(root, N("Other"));         // only cached; its level stack is on the heap
    vprefDict *child = newDict();
    vprefDictSet(root, N("Child"), &child->pref);
    // From here on the root alone holds the child, which stays alive for the calls below.
    vprefRelease(&child->pref);
    setInteger(child, "v", 1);
    // Grand has two references, the child's and the creator's. Giving back just the child's would
    // leave it at 1 and alive.
    vprefDictSet(child, N("Grand"), &newDict()->pref);  // the creator's reference is never given back
  });
}

// An object that several tables of the tree hold is destroyed once at
// shut-down, and still destroyed.
TEST_P(PrefDictTest, TheShutDownDestroysAnObjectHeldTwiceOnlyOnce) {
  // In each case the Refs are released when build returns, so at shut-down the tables are what
  // still leads to the shared object, by two ways.
  levels = level("l", {{"x", 1}});
  vresourceCreate(levels, N("Keys"), vresDICTIONARY);
  struct Case {
    const char *what;
    std::function<void(vprefDict *root)> build;
  };
  const Case cases[] = {
      {"a value held by two dictionaries",
       [&](vprefDict *root) {
         Ref a(&newDict()->pref), b(&newDict()->pref), value(newValue(1));
         vprefDictSet(root, N("A"), a.pref);
         vprefDictSet(root, N("B"), b.pref);
         // The value ends up with a count of 2, one for each dictionary, and neither of them is
         // its single owner.
         vprefDictSet(a.dict(), N("v"), value.pref);
         vprefDictSet(b.dict(), N("v"), value.pref);
       }},
      {"a dictionary entered under two names",
       [&](vprefDict *root) {
         Ref child(&newDict()->pref);
         vprefDictSet(root, N("A"), child.pref);
         vprefDictSet(root, N("B"), child.pref);
         setInteger(child.dict(), "v", 1);
       }},
      {"a cached value that a child holds",
       [&](vprefDict *root) {
         Ref child(&newDict()->pref), found(vprefDictLookup(root, N("x")));
         vprefDictSet(root, N("Child"), child.pref);
         // The root knows the value through its weak cache as x, while the child holds it strongly
         // as v.
         vprefDictSet(child.dict(), N("v"), found.pref);
       }},
      {"a cached dictionary entered under another name",
       [&](vprefDict *root) {
         Ref keys(vprefDictLookup(root, N("Keys")));
         // The dictionary was made by the lookup of Keys and is now entered as Copy, so the root
         // can reach one object under two names.
         vprefDictSet(root, N("Copy"), keys.pref);
       }},
  };
  for (const Case &each : cases) {
    SCOPED_TRACE(each.what);
    // Each case starts from a new root, because the one before it was shut down. The levels are
    // shared, since they live in the file of the test.
    shutDownAfter(each.build);
  }
}

// Runs each test above once per resource format; the parameter is what SetUp installs as the
// default format.
INSTANTIATE_TEST_SUITE_P(Formats, PrefDictTest, ::testing::Values(0u, uint32_t{vresourceFLAG_CHUNK}),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                           // Ends the test names in BTree for 0 and in Chunk for the flag, so a
                           // failure shows its format.
                           return std::string(info.param ? "Chunk" : "BTree");
                         });

}  // namespace
