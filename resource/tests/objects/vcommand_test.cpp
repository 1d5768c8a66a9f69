// Commands: function, selector and synthetic commands made from tables,
// issued, queried, cloned, stored and loaded in both file formats; the
// selector and pair lists of synthetic commands; key bindings and their
// stored forms; the attribute kinds of command-space values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vdict.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

using restest::N;

using restest::Path;

// A dictionary freed on every exit.
struct Dict {
  // Entries are found by name pointer hashing: N yields the same pointer for the same text, which
  // is also why the tests compare looked-up values with N(...) directly.
  vdict *dict = vdictCreate(vnameHash);
  Dict() = default;
  // A copy would destroy the same dictionary a second time.
  Dict(const Dict &) = delete;
  ~Dict() { vdictDestroy(dict); }
};

// A command freed on every exit.
struct Command {
  vcommand *command;
  explicit Command(vcommand *c) : command(c) {}
  Command(const Command &) = delete;
  ~Command() {
    // A test may destroy the command early and set the pointer to null, as the unnamed class test
    // does; the check keeps this from destroying it again.
    if (command) vinstanceDestroy(&command->instance);
  }
  vcommand *operator->() const { return command; }
  // Lets a Command be passed straight to the vcommand functions; the wrapper still owns the
  // command, so the callee's pointer must not outlive it.
  operator vcommand *() const { return command; }
};

// The cast relies on the instance part standing at the start of the command record, the same part
// that vinstanceDestroy is later given.
vcommand *newCommand(vclass *cls) { return reinterpret_cast<vcommand *>(vinstanceCreate(cls)); }

// Copies the selectors out in list order through the public accessors, so comparisons check the
// order as well and work whether the names sit in the field or in an array.
std::vector<std::string> selectorsOf(const vcommand *command) {
  std::vector<std::string> out;
  for (int i = 0; i < vcommandGetSyntheticSelectorCount(command); ++i)
    out.push_back(vcommandGetSyntheticSelector(command, i));
  return out;
}

// Joins each pair as "name=value" in list order, for example "State=On", so that one comparison
// covers names, values and order.
std::vector<std::string> pairsOf(const vcommand *command) {
  std::vector<std::string> out;
  for (int i = 0; i < vcommandGetSyntheticValueCount(command); ++i) {
    vcommandPair pair = vcommandGetSyntheticValue(command, i);
    out.push_back(std::string(pair.name) + "=" + pair.value);
  }
  return out;
}

// Collects the keys through the iterator, not the record's fields. The end is told by the return
// value and not by the key, so key code 0 is collected like the others.
std::vector<int> keysOf(const vcommandKeyBinding *binding) {
  std::vector<int> out;
  vcommandKeyIterator iterator;
  vcommandInitKeyIterator(&iterator, binding);
  int key;
  while (vcommandNextKey(&iterator, &key)) out.push_back(key);
  return out;
}

// Gives -1 for a selector that is not bound, so a missing entry can be told from a command whose
// number is 0.
int selectorOfEntry(const vdict *commands, const char *selector) {
  const void *command = vdictGet(commands, N(selector));
  return command ? static_cast<const vcommandSelector *>(command)->selector : -1;
}

// ---- function and selector commands -------------------------------------------------

int issued;
vdict *issuedWith;

// Answers 7, which differs from the 1 of a plain command and the 0 of a command without functions,
// so the test can see that the answer is passed through unchanged.
int recordIssue(vcommand *, vdict *arguments) {
  ++issued;
  issuedWith = arguments;
  return 7;
}
// Writes its result into the arguments, the way a query hands data back; the caller then finds
// "State" in the dictionary it passed.
int answerQuery(vcommand *, vdict *arguments) {
  vdictSet(arguments, N("State"), N("On"));
  return 3;
}

TEST(VcommandTest, FunctionDictBindsEachSelectorToACommandCallingItsFunctions) {
  // "Close" has neither function, which sets up the check that a null function answers 0 instead
  // of being called.
  const vcommandFunctionEntry table[] = {{"Open", recordIssue, answerQuery}, {"Close", nullptr, nullptr}};
  vdict *commands = vcommandCreateFunctionDict(vcommandGetFunctionClass(), table, 2);
  ASSERT_EQ(vdictCount(commands), 2u);
  auto *open = static_cast<vcommand *>(const_cast<void *>(vdictGet(commands, N("Open"))));
  auto *close = static_cast<vcommand *>(const_cast<void *>(vdictGet(commands, N("Close"))));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(vinstanceClassOf(&open->instance), vcommandGetFunctionClass());

  Dict arguments;
  issued = 0;
  EXPECT_EQ(vcommandIssue(open, arguments.dict), 7);
  EXPECT_EQ(issued, 1);
  // The function must be given the caller's own dictionary and not a copy, or what a query writes
  // into it would be lost.
  EXPECT_EQ(issuedWith, arguments.dict);
  EXPECT_EQ(vcommandQuery(open, arguments.dict), 3);
  EXPECT_EQ(vdictGet(arguments.dict, N("State")), N("On"));
  // Without functions both answer 0.
  EXPECT_EQ(vcommandIssue(close, arguments.dict), 0);
  EXPECT_EQ(vcommandQuery(close, arguments.dict), 0);
  // The commands belong to the dictionary, so they are not wrapped in Command and must not be used
  // after this.
  vcommandDestroyCommandDict(commands);
}

TEST(VcommandTest, SelectorDictAndTheBaseClassAnswers) {
  // The number 0 is included because it must be stored like the others and not be taken for a
  // missing command.
  const vcommandSelectorEntry table[] = {{"Help", 1}, {"Dump", 2}, {"Zero", 0}};
  vdict *commands = vcommandCreateSelectorDict(vcommandGetSelectorClass(), table, 3);
  for (const vcommandSelectorEntry &row : table) {
    auto *command = static_cast<const vcommandSelector *>(vdictGet(commands, N(row.selector)));
    ASSERT_NE(command, nullptr) << row.selector;
    EXPECT_EQ(command->selector, row.number) << row.selector;
  }
  vcommandDestroyCommandDict(commands);

  // A plain command is always available and always succeeds.
  Command plain(newCommand(vcommandGetClass()));
  Dict arguments;
  EXPECT_EQ(vcommandIssue(plain, arguments.dict), 1);
  EXPECT_EQ(vcommandQuery(plain, arguments.dict), 1);
}

// The module's start-up (classes, kinds, pool) and a first command survive a
// failed allocation at any point and work on the next try.
TEST(VcommandTest, StartUpRecoversFromEachFailedAllocation) {
  expectRecoversFromEachFailedAllocationForked(
      [] {
        const vcommandSelectorEntry table[] = {{"Help", 1}};
        vdict *commands = vcommandCreateSelectorDict(vcommandGetSelectorClass(), table, 1);
        // This reads the dictionary, so it has to be worked out before the dictionary is destroyed
        // below. It touches a bound command, the attribute kinds and the class lookup by name,
        // each of which depends on start-up having finished.
        bool ok = selectorOfEntry(commands, "Help") == 1 && vcommandGetAttributeKind(N("Key")) != nullptr &&
                  vclassFindByName(vscribeLiteral("vcommandSyntheticNameClass")) == vcommandGetSyntheticNameClass();
        vcommandKeyBinding *binding = vcommandCreateKeyBinding();
        vcommandDestroyKeyBinding(binding);
        vcommandDestroyCommandDict(commands);
        return ok;
      },
      60);
}

// ---- synthetic commands: selector and pair lists --------------------------------------

TEST(VcommandTest, SyntheticSelectorsMoveBetweenFieldAndArray) {
  Command command(newCommand(vcommandGetSyntheticClass()));
  // Gives access to the record itself: selectorCount tells how selectors is to be read, with a
  // count of 1 meaning the name in selectors.one and larger counts meaning an array.
  auto *synthetic = reinterpret_cast<vcommandSynthetic *>(command.command);
  const vname *a = N("A"), *b = N("B"), *c = N("C"), *d = N("D");

  // The first name needs no array; adding the second has to move the first one out of the field,
  // which the list "A", "B" below confirms.
  vcommandAddSyntheticSelector(command, a);
  EXPECT_EQ(synthetic->selectorCount, 1);
  EXPECT_EQ(synthetic->selectors.one, a);  // kept in the field
  vcommandAddSyntheticSelector(command, b);
  EXPECT_EQ(selectorsOf(command), (std::vector<std::string>{"A", "B"}));
  const vname *more[] = {c, d};
  vcommandAddSelectors(command, more, 2);
  EXPECT_EQ(selectorsOf(command), (std::vector<std::string>{"A", "B", "C", "D"}));

  // Each match is overwritten by the last item.
  const vname *gone[] = {a};
  vcommandRemoveSelectors(command, gone, 1);
  EXPECT_EQ(selectorsOf(command), (std::vector<std::string>{"D", "B", "C"}));
  const vname *twoGone[] = {d, c};
  // Taking D and C out of D, B, C drops the count from 3 to 1, so the list must also change from
  // the array back to the field.
  vcommandRemoveSelectors(command, twoGone, 2);
  EXPECT_EQ(synthetic->selectorCount, 1);
  EXPECT_EQ(synthetic->selectors.one, b);  // the survivor is back in the field
  vcommandRemoveSelectors(command, twoGone, 2);  // no match changes nothing
  EXPECT_EQ(selectorsOf(command), (std::vector<std::string>{"B"}));
  const vname *last[] = {b};
  vcommandRemoveSelectors(command, last, 1);
  EXPECT_EQ(synthetic->selectorCount, 0);

  // Removing the first of two leaves the second in the field.
  vcommandAddSyntheticSelector(command, a);
  vcommandAddSyntheticSelector(command, b);
  // With two names the list is an array. A is overwritten by the last name, B, and the count falls
  // to 1, so B must end up in the field.
  vcommandRemoveSelectors(command, gone, 1);
  EXPECT_EQ(synthetic->selectorCount, 1);
  EXPECT_EQ(synthetic->selectors.one, b);
}

TEST(VcommandTest, SyntheticPairsMoveBetweenFieldAndArray) {
  Command command(newCommand(vcommandGetSyntheticNameClass()));
  // Pairs follow the same scheme as selectors, with pairCount deciding between pairs.one and an
  // array.
  auto *synthetic = reinterpret_cast<vcommandSynthetic *>(command.command);
  vcommandAddSyntheticValue(command, N("State"), N("On"));
  EXPECT_EQ(synthetic->pairCount, 1);
  EXPECT_EQ(synthetic->pairs.one.name, N("State"));
  const vname *names[] = {N("Title"), N("Name")};
  const vname *values[] = {N("Hello"), N("Fred")};
  // The names and values run in parallel: names[i] is paired with values[i], and the pairs are
  // added after those already there.
  vcommandAddValues(command, names, values, 2);
  EXPECT_EQ(pairsOf(command), (std::vector<std::string>{"State=On", "Title=Hello", "Name=Fred"}));
  const vname *gone[] = {N("State"), N("Name")};
  // Pairs are removed by name alone, whatever their values. Of State, Title and Name this leaves
  // Title, which goes back into the field.
  vcommandRemoveValues(command, gone, 2);
  EXPECT_EQ(synthetic->pairCount, 1);
  EXPECT_EQ(synthetic->pairs.one.name, N("Title"));
  EXPECT_EQ(pairsOf(command), (std::vector<std::string>{"Title=Hello"}));
}

// ---- synthetic commands: issue and query on the issuer ------------------------------

// Function commands bound on a small attributed class record what the
// synthetic command re-issued on the object.
std::vector<std::string> calls;
// The tests set both answers before issuing, to see how the synthetic command combines what its
// selectors return.
int answerFirst = 0;
int answerSecond = 1;

// Records the "State" value found at the moment of the call, or "-" when there is none, which
// shows whether the pairs were written before the selectors were issued.
int firstIssue(vcommand *, vdict *arguments) {
  calls.push_back(std::string("first state=") +
                  (vdictGet(arguments, N("State")) ? static_cast<const char *>(vdictGet(arguments, N("State"))) : "-"));
  return answerFirst;
}
int secondIssue(vcommand *, vdict *) {
  calls.push_back("second");
  return answerSecond;
}
// Leaves a different mark from firstIssue, so a query that wrongly ran the issue function would be
// noticed.
int firstQuery(vcommand *, vdict *) {
  calls.push_back("query first");
  return 0;
}

// Builds the class once, on first use, and returns the same one afterwards. Its command space
// binds "First" and "Second" under the "Command" attribute, and that is where a selector re-issued
// on the object is looked up.
vclass *issuerClass() {
  static vclass *cls = [] {
    vclass *c = vclassSpawn(vobjectGetAttributedClass(), vobjectATTRIBUTED_RECORD_SIZE);
    // The class adds no fields of its own, so its instances are the size of a plain vobject.
    vclassSetInstanceSize(c, sizeof(vobject));
    vclassSetGlobalName(c, vscribeLiteral("testCommandIssuer"));
    vcommandSpace *space = vcommandSpaceCreate();
    const vcommandFunctionEntry table[] = {{"First", firstIssue, firstQuery}, {"Second", secondIssue, nullptr}};
    vcommandSpaceAddDict(space, N("Command"), vcommandCreateFunctionDict(vcommandGetFunctionClass(), table, 2));
    // The space hangs on the class and not on an object, so each Issuer made from it finds the
    // same commands.
    vclassSetSlot(c, vobjectSLOT_COMMAND_SPACE, space);
    return c;
  }();
  return cls;
}

struct Issuer {
  vobject *object = reinterpret_cast<vobject *>(vinstanceCreate(issuerClass()));
  Issuer() = default;
  Issuer(const Issuer &) = delete;
  // Destroys the object alone; the class is kept for the next Issuer.
  ~Issuer() { vinstanceDestroy(&object->instance); }
};

TEST(VcommandTest, SyntheticCommandReissuesItsSelectorsWithItsPairs) {
  Issuer issuer;
  Command command(newCommand(vcommandGetSyntheticNameClass()));
  vcommandAddSyntheticSelector(command, N("First"));
  vcommandAddSyntheticSelector(command, N("Second"));
  vcommandAddSyntheticValue(command, N("State"), N("On"));

  Dict arguments;
  // "Operator" names the object whose commands the selectors are issued on. It is put in the
  // arguments by the caller and is not part of the synthetic command.
  vdictSet(arguments.dict, N("Operator"), issuer.object);
  // Starts with a value that differs from the command's own pair, so the "On" seen later can have
  // come from that pair alone.
  vdictSet(arguments.dict, N("State"), N("Off"));
  calls.clear();
  answerFirst = 0;
  answerSecond = 1;
  // The first answers 0, the second 1: the command answers 1.
  EXPECT_EQ(vcommandIssue(command, arguments.dict), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first state=On", "second"}));
  EXPECT_EQ(vdictGet(arguments.dict, N("State")), N("On"));  // the pair replaced the caller's value

  answerSecond = 0;
  calls.clear();
  EXPECT_EQ(vcommandIssue(command, arguments.dict), 0);
  // Both selectors are issued although the first answered 0: a 0 does not end the run. With 0 and
  // 0 the command answers 0, with 0 and 1 it answered 1.
  EXPECT_EQ(calls.size(), 2u);

  // A query goes to the commands' query operations; "Second" has none.
  calls.clear();
  EXPECT_EQ(vcommandQuery(command, arguments.dict), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"query first"}));
}

TEST(VcommandTest, SyntheticCommandWithOneOrNoSelector) {
  Issuer issuer;
  // Each case gives the selectors to add, the answer expected and the calls that should have been
  // recorded.
  struct Case {
    std::vector<const char *> selectors;
    int expected;
    std::vector<std::string> calls;
  } cases[] = {
      {{}, 1, {}},                                     // issues nothing, succeeds
      {{"First"}, 0, {"first state=Off"}},             // the one selector's answer
      {{"Unbound"}, 0, {}},                            // nothing bound: 0
  };
  for (const Case &c : cases) {
    Command command(newCommand(vcommandGetSyntheticNameClass()));
    for (const char *selector : c.selectors) vcommandAddSyntheticSelector(command, N(selector));
    // The pair uses "Title" and not "State", so the caller's "Off" reaches firstIssue untouched
    // while the check on "Title" still shows that the pairs were written.
    vcommandAddSyntheticValue(command, N("Title"), N("Set"));
    Dict arguments;
    vdictSet(arguments.dict, N("Operator"), issuer.object);
    vdictSet(arguments.dict, N("State"), N("Off"));
    calls.clear();
    answerFirst = 0;
    EXPECT_EQ(vcommandIssue(command, arguments.dict), c.expected) << c.selectors.size();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(vdictGet(arguments.dict, N("Title")), N("Set"));  // the pairs are written in every case
  }

  // Without an "Operator" nothing happens and the answer is 0.
  Command command(newCommand(vcommandGetSyntheticNameClass()));
  vcommandAddSyntheticValue(command, N("Title"), N("Set"));
  Dict arguments;
  EXPECT_EQ(vcommandIssue(command, arguments.dict), 0);
  EXPECT_EQ(vcommandQuery(command, arguments.dict), 0);
  // Unlike the cases above, the pairs are not written either: the caller's dictionary stays empty
  // after both the issue and the query.
  EXPECT_EQ(vdictCount(arguments.dict), 0u);
}

// ---- cloning --------------------------------------------------------------------------

TEST(VcommandTest, CloneCopiesWhatEachClassHolds) {
  Command function(newCommand(vcommandGetFunctionClass()));
  // Sets the issue function and leaves the query unset, so the copy is checked for a function that
  // is there and for one that is null.
  vcommandSetIssueFunction(function, recordIssue);
  Command copy(vcommandClone(function));
  EXPECT_EQ(vinstanceClassOf(&copy->instance), vcommandGetFunctionClass());
  EXPECT_EQ(reinterpret_cast<vcommandFunction *>(copy.command)->issue, recordIssue);
  EXPECT_EQ(reinterpret_cast<vcommandFunction *>(copy.command)->query, nullptr);

  Command selector(newCommand(vcommandGetSelectorClass()));
  vcommandSetSelector(selector, 42);
  Command selectorCopy(vcommandClone(selector));
  EXPECT_EQ(reinterpret_cast<vcommandSelector *>(selectorCopy.command)->selector, 42);

  Command synthetic(newCommand(vcommandGetSyntheticNameClass()));
  // Three selectors put the list in an array, the form in which a shallow copy would share memory
  // with the original; the single pair covers the field form.
  const vname *selectors[] = {N("A"), N("B"), N("C")};
  vcommandAddSelectors(synthetic, selectors, 3);
  vcommandAddSyntheticValue(synthetic, N("State"), N("On"));
  Command syntheticCopy(vcommandClone(synthetic));
  EXPECT_EQ(vinstanceClassOf(&syntheticCopy->instance), vcommandGetSyntheticNameClass());
  EXPECT_EQ(selectorsOf(syntheticCopy), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(pairsOf(syntheticCopy), (std::vector<std::string>{"State=On"}));
  // The copy has its own array.
  const vname *gone[] = {N("A")};
  vcommandRemoveSelectors(synthetic, gone, 1);
  EXPECT_EQ(selectorsOf(syntheticCopy), (std::vector<std::string>{"A", "B", "C"}));
}

// ---- stored commands, in both formats -------------------------------------------------

// A resource file of one format: created, closed and opened again.
class CommandFileTest : public restest::ResourceFileTest {
 protected:
  CommandFileTest() : ResourceFileTest("commands.res") {}
};

TEST_P(CommandFileTest, EveryCommandKindStoresAndLoadsBack) {
  {
    // The commands live in this block alone and are gone before the file is reopened, so what is
    // loaded later can come from nothing but the file.
    Command plain(newCommand(vcommandGetClass()));
    vcommandStore(plain, entry("plain"));
    Command function(newCommand(vcommandGetFunctionClass()));
    vcommandSetIssueFunction(function, recordIssue);
    vcommandStore(function, entry("function"));
    Command selector(newCommand(vcommandGetSelectorClass()));
    // A negative number checks that the sign survives storing and loading.
    vcommandSetSelector(selector, -5);
    vcommandStore(selector, entry("selector"));
    Command none(newCommand(vcommandGetSyntheticClass()));
    vcommandStore(none, entry("none"));
    Command one(newCommand(vcommandGetSyntheticClass()));
    vcommandAddSyntheticSelector(one, N("Open"));
    vcommandStore(one, entry("one"));
    Command named(newCommand(vcommandGetSyntheticNameClass()));
    const vname *selectors[] = {N("Open"), N("Close"), N("Quit")};
    vcommandAddSelectors(named, selectors, 3);
    vcommandAddSyntheticValue(named, N("State"), N("On"));
    vcommandAddSyntheticValue(named, N("Toggle"), N("Off"));
    vcommandStore(named, entry("named"));
  }
  // Entries are fetched again from root after this, since handles taken before belong to the file
  // as it was open then.
  reopen();

  // The stored forms.
  EXPECT_EQ(vresourceGetTag(vresourceGet(root, N("plain")), N("Class")), N("vcommandClass"));
  // The issue function set above leaves no trace: a function pointer would mean nothing to another
  // process, so the class name is all that is stored.
  EXPECT_EQ(vresourceCount(vresourceGet(root, N("function"))), 1u);  // "Class" only
  EXPECT_EQ(vresourceGetInteger(vresourceGet(root, N("selector")), N("Value")), -5);
  EXPECT_EQ(vresourceCount(vresourceGet(root, N("none"))), 1u);  // no "Tags"
  EXPECT_EQ(vresourceGetType(vresourceGet(root, N("one")), N("Tags")), vresTAG);  // a single tag, not an array
  vresource tags = vresourceGet(vresourceGet(root, N("named")), N("Tags"));
  ASSERT_EQ(vresourceGetType(tags, nullptr), vresARRAY);
  EXPECT_EQ(vresourceCount(tags), 3u);
  EXPECT_EQ(vresourceGetElementTag(tags, 2), N("Quit"));
  vresource pairs = vresourceGet(vresourceGet(root, N("named")), N("Pairs"));
  EXPECT_EQ(vresourceGetTag(pairs, N("State")), N("On"));
  EXPECT_EQ(vresourceGetTag(pairs, N("Toggle")), N("Off"));

  // And the commands made from them.
  Command plain(vcommandLoad(vresourceGet(root, N("plain"))));
  EXPECT_EQ(vinstanceClassOf(&plain->instance), vcommandGetClass());
  Command function(vcommandLoad(vresourceGet(root, N("function"))));
  EXPECT_EQ(vinstanceClassOf(&function->instance), vcommandGetFunctionClass());
  Dict arguments;
  EXPECT_EQ(vcommandIssue(function, arguments.dict), 0);  // loaded without functions
  EXPECT_EQ(vcommandQuery(function, arguments.dict), 0);
  Command selector(vcommandLoad(vresourceGet(root, N("selector"))));
  EXPECT_EQ(reinterpret_cast<vcommandSelector *>(selector.command)->selector, -5);
  Command none(vcommandLoad(vresourceGet(root, N("none"))));
  EXPECT_EQ(vcommandGetSyntheticSelectorCount(none), 0);
  Command one(vcommandLoad(vresourceGet(root, N("one"))));
  EXPECT_EQ(selectorsOf(one), (std::vector<std::string>{"Open"}));
  Command named(vcommandLoad(vresourceGet(root, N("named"))));
  EXPECT_EQ(vinstanceClassOf(&named->instance), vcommandGetSyntheticNameClass());
  EXPECT_EQ(selectorsOf(named), (std::vector<std::string>{"Open", "Close", "Quit"}));
  std::vector<std::string> loadedPairs = pairsOf(named);
  // The stored pairs are entries of a dictionary, whose order need not be the order they were
  // added in, so both sides are compared sorted. The selectors are in an array and keep theirs.
  std::sort(loadedPairs.begin(), loadedPairs.end());
  EXPECT_EQ(loadedPairs, (std::vector<std::string>{"State=On", "Toggle=Off"}));
}

TEST_P(CommandFileTest, StoringOverAStoredCommandRemovesWhatItNoLongerHas) {
  // Both commands are stored into this one entry. The first leaves "Class", "Tags" and "Pairs";
  // the second has neither selectors nor pairs, so the last two must be removed or a later load
  // would bring them back.
  vresource stored = entry("command");
  Command full(newCommand(vcommandGetSyntheticNameClass()));
  vcommandAddSyntheticSelector(full, N("Open"));
  vcommandAddSyntheticValue(full, N("State"), N("On"));
  vcommandStore(full, stored);
  Command empty(newCommand(vcommandGetSyntheticNameClass()));
  vcommandStore(empty, stored);
  EXPECT_EQ(vresourceCount(stored), 1u);  // "Class" alone
}

TEST_P(CommandFileTest, LoadingAcceptsTheSingleTagAndTheOneElementArrayAlike) {
  vresource single = entry("single");
  vresourceSetTag(single, N("Class"), N("vcommandSyntheticClass"));
  vresourceSetTag(single, N("Tags"), N("Open"));
  vresource array = entry("array");
  vresourceSetTag(array, N("Class"), N("vcommandSyntheticClass"));
  vresourceSetElementTag(vresourceCreateArray(array, N("Tags"), vresTAG, 1), 0, N("Open"));
  vresource empty = entry("empty");
  vresourceSetTag(empty, N("Class"), N("vcommandSyntheticClass"));
  // An array of no elements must load as no selectors, the same as having no "Tags" entry at all.
  vresourceCreateArray(empty, N("Tags"), vresTAG, 0);
  // "Type" names a class for objects, never for commands; "Pairs" is only
  // read by the name subclass.
  vresource typed = entry("typed");
  vresourceSetTag(typed, N("Class"), N("vcommandSyntheticClass"));
  vresourceSetTag(typed, N("Type"), N("vcommandSyntheticNameClass"));
  vresourceSetTag(vresourceCreate(typed, N("Pairs"), vresDICTIONARY), N("State"), N("On"));
  reopen();

  Command fromSingle(vcommandLoad(vresourceGet(root, N("single"))));
  Command fromArray(vcommandLoad(vresourceGet(root, N("array"))));
  Command fromEmpty(vcommandLoad(vresourceGet(root, N("empty"))));
  Command fromTyped(vcommandLoad(vresourceGet(root, N("typed"))));
  EXPECT_EQ(selectorsOf(fromSingle), (std::vector<std::string>{"Open"}));
  EXPECT_EQ(selectorsOf(fromArray), (std::vector<std::string>{"Open"}));
  // The one-element array is turned into the field form on loading, keeping the rule that a count
  // of 1 means the field.
  EXPECT_EQ(reinterpret_cast<vcommandSynthetic *>(fromArray.command)->selectors.one, N("Open"));
  EXPECT_EQ(vcommandGetSyntheticSelectorCount(fromEmpty), 0);
  EXPECT_EQ(vinstanceClassOf(&fromTyped->instance), vcommandGetSyntheticClass());
  EXPECT_EQ(vcommandGetSyntheticValueCount(fromTyped), 0);
}

TEST_P(CommandFileTest, LoadFailures) {
  // Each entry below breaks one thing, so each failure has one cause. This one has a "Type" but no
  // "Class", and "Type" must not stand in for it.
  vresource noClass = entry("noClass");
  vresourceSetTag(noClass, N("Type"), N("vcommandClass"));
  vresource unknown = entry("unknown");
  vresourceSetTag(unknown, N("Class"), N("noSuchCommandClass"));
  vresource badTags = entry("badTags");
  vresourceSetTag(badTags, N("Class"), N("vcommandSyntheticClass"));
  // "Tags" may be a tag or an array of tags; an integer is neither.
  vresourceSetInteger(badTags, N("Tags"), 3);
  vresource noValue = entry("noValue");
  // A selector command needs its number, and this entry has no "Value".
  vresourceSetTag(noValue, N("Class"), N("vcommandSelectorClass"));
  vresource badPairs = entry("badPairs");
  vresourceSetTag(badPairs, N("Class"), N("vcommandSyntheticNameClass"));
  // Two valid tags make the load build a selector array before it reaches the pair below, whose
  // value is an integer and not a tag.
  const vname *two[] = {N("A"), N("B")};
  vresource tags = vresourceCreateArray(badPairs, N("Tags"), vresTAG, 2);
  for (uint32_t i = 0; i < 2; ++i) vresourceSetElementTag(tags, i, two[i]);
  vresourceSetInteger(vresourceCreate(badPairs, N("Pairs"), vresDICTIONARY), N("State"), 1);

  auto [noClassRaised, noClassMessage] = raisedWithMessage([&] { vcommandLoad(noClass); });
  EXPECT_EQ(noClassRaised, &vobjectUndefinedClassClass);
  EXPECT_EQ(noClassMessage, "command resource has no class tag");

  // The name and the message are kept outside the handler because the exception is discarded at
  // the end of it.
  const vname *className = nullptr;
  std::string message;
  vexWITH_HANDLING {
    vcommandLoad(unknown);
  } vexON_EXCEPTION {
    vexException *exception = vexFindException(&vobjectUndefinedClassClass);
    ASSERT_NE(exception, nullptr);
    message = exception->message;
    className = reinterpret_cast<vobjectUndefinedClassException *>(exception)->className;
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_EQ(message, "command resource's class is not defined");
  EXPECT_EQ(className, N("noSuchCommandClass"));

  EXPECT_EQ(raised([&] { vcommandLoad(badTags); }), &vexArgClass);
  // A class that exists but makes no commands is refused before anything is
  // made of it.
  vresource notCommand = entry("notCommand");
  // vobjectClass can be found by name, so this fails on what kind of class it is and not on the
  // lookup.
  vresourceSetTag(notCommand, N("Class"), N("vobjectClass"));
  EXPECT_EQ(raised([&] { vcommandLoad(notCommand); }), &vobjectUndefinedClassClass);
  EXPECT_NE(raised([&] { vcommandLoad(noValue); }), nullptr);
  // The selectors already loaded go with a failed pair load (the leak check
  // sees it).
  EXPECT_NE(raised([&] { vcommandLoad(badPairs); }), nullptr);
}

TEST_P(CommandFileTest, AnUnnamedCommandClassCannotBeStored) {
  // The spawned class is given no global name. A stored command records its class by name, so
  // there would be nothing to load it back by.
  vclass *unnamed = vclassSpawn(vcommandGetSelectorClass(), vcommandSelectorRECORD_SIZE);
  Command command(newCommand(unnamed));
  vresource stored = entry("unnamed");
  auto [cls, message] = raisedWithMessage([&] { vcommandStore(command, stored); });
  EXPECT_EQ(cls, &vobjectUnnamedClassClass);
  EXPECT_EQ(message, "command classes require a name to store commands");
  // The refusal comes before anything is written, so the entry is not left half filled.
  EXPECT_EQ(vresourceCount(stored), 0u);
  // The command has to go before its class, and the wrapper's destructor would run too late for
  // that. The pointer is then cleared so that the destructor does nothing.
  vinstanceDestroy(&command->instance);
  command.command = nullptr;
  vclassDestroy(unnamed);
}

// ---- key bindings -----------------------------------------------------------------------

struct Binding {
  vcommandKeyBinding *binding;
  // Takes ownership of a binding that was loaded or copied, or makes an empty one when given no
  // argument.
  explicit Binding(vcommandKeyBinding *b = vcommandCreateKeyBinding()) : binding(b) {}
  Binding(const Binding &) = delete;
  ~Binding() { vcommandDestroyKeyBinding(binding); }
};

TEST(VcommandKeyTest, KeysStayInTheRecordUntilTheSecond) {
  Binding b;
  EXPECT_EQ(vcommandGetKeyCount(b.binding), 0);
  EXPECT_TRUE(keysOf(b.binding).empty());
  vcommandAddKey(b.binding, 65);
  EXPECT_EQ(b.binding->count, 1);
  // One key is kept in the record itself, under the same rule as a single selector; from the
  // second key on they are in an array.
  EXPECT_EQ(b.binding->keys.one, 65);
  vcommandAddKey(b.binding, 66);
  // 0 is a real key code and must not be taken for the end of the list.
  const int more[] = {67, 0};
  vcommandAddKeys(b.binding, more, 2);
  EXPECT_EQ(keysOf(b.binding), (std::vector<int>{65, 66, 67, 0}));
  EXPECT_EQ(vcommandGetKey(b.binding, 3), 0);

  Binding copy(vcommandCopyKeyBinding(b.binding));
  EXPECT_EQ(keysOf(copy.binding), keysOf(b.binding));
  // The two bindings must not share an array, since each is destroyed by its own wrapper.
  EXPECT_NE(copy.binding->keys.array, b.binding->keys.array);
}

TEST(VcommandKeyTest, RegisteringUsesKeyCodePlusOne) {
  Binding b;
  const int keys[] = {0, 27, -1};  // -1 would be the null key: left out
  vcommandAddKeys(b.binding, keys, 3);
  // The table's keys are numbers cast to pointers and not names, so it hashes the pointer value.
  vdict *lookup = vdictCreate(vdictHashPointer);
  // Each key is entered as its code plus one, because code 0 would otherwise be the null pointer.
  // So 0 becomes 1, 27 becomes 28, and -1 would become 0 and is skipped.
  vcommandRegisterKeys(b.binding, N("Cancel"), lookup);
  EXPECT_EQ(vdictCount(lookup), 2u);
  EXPECT_EQ(vdictGet(lookup, reinterpret_cast<const void *>(1)), N("Cancel"));  // key code 0
  EXPECT_EQ(vdictGet(lookup, reinterpret_cast<const void *>(28)), N("Cancel"));
  // The lookup takes the plain key code and adds the one itself; callers must not add it.
  EXPECT_EQ(vcommandLookupKey(lookup, 0), N("Cancel"));
  EXPECT_EQ(vcommandLookupKey(lookup, 5), nullptr);
  vdictDestroy(lookup);
}

TEST_P(CommandFileTest, KeyBindingsStoreAsTagIntegerOrArrayAndLoadBack) {
  // The stored type follows the number of keys: a tag for none, an integer for one, an array for
  // more. Key 0 is one key and so an integer, and 300000 shows that codes are not cut to 16 bits.
  struct Case {
    const char *tag;
    std::vector<int> keys;
    vresourceType storedType;
  } cases[] = {
      {"none", {}, vresTAG},
      {"one", {13}, vresINTEGER},
      {"zero", {0}, vresINTEGER},
      {"three", {1, 2, 300000}, vresARRAY},
  };
  for (const Case &c : cases) {
    Binding b;
    vcommandAddKeys(b.binding, c.keys.data(), static_cast<int>(c.keys.size()));
    vcommandStoreKeyBinding(b.binding, vresourceMake(root, N(c.tag)));
  }
  reopen();
  for (const Case &c : cases) {
    vresource stored = vresourceGet(root, N(c.tag));
    EXPECT_EQ(vresourceGetType(stored, nullptr), c.storedType) << c.tag;
    if (c.storedType == vresTAG) {
      EXPECT_EQ(vresourceGetTag(stored, nullptr), N(""));
    }
    Binding loaded(vcommandLoadKeyBinding(stored));
    EXPECT_EQ(keysOf(loaded.binding), c.keys) << c.tag;
  }
  // A one-element array loads as one key kept in the record.
  vresourceSetElementInteger(vresourceCreateArray(root, N("single"), vresINTEGER, 1), 0, 9);
  Binding single(vcommandLoadKeyBinding(vresourceGet(root, N("single"))));
  // As with selectors, an array of one is brought back to the field form on loading.
  EXPECT_EQ(single.binding->count, 1);
  EXPECT_EQ(single.binding->keys.one, 9);
  // Any other type is refused.
  vresourceSetBoolean(root, N("boolean"), 1);
  EXPECT_EQ(raised([&] { vcommandLoadKeyBinding(vresourceGet(root, N("boolean"))); }), &vexArgClass);
}

TEST_P(CommandFileTest, KeyDictLoadsAndInverts) {
  // The dictionary mixes the three stored forms, an integer, an array and a tag for no keys, with
  // a boolean that no binding can be made from.
  vresource keys = entry("keys");
  vresourceSetInteger(keys, N("Open"), 15);
  vresource array = vresourceCreateArray(keys, N("Quit"), vresINTEGER, 2);
  vresourceSetElementInteger(array, 0, 17);
  vresourceSetElementInteger(array, 1, 81);
  vresourceSetTag(keys, N("Help"), N(""));
  vresourceSetBoolean(keys, N("Bad"), 0);
  reopen();

  // A bad entry fails the whole load without leaking what was loaded.
  EXPECT_EQ(raised([&] { vcommandLoadKeyDict(vresourceGet(root, N("keys"))); }), &vexArgClass);
  // With the bad entry gone the same dictionary loads, which shows that the boolean was the sole
  // cause of the failure.
  vresourceRemove(vresourceGet(root, N("keys")), N("Bad"));

  vdict *dict = vcommandLoadKeyDict(vresourceGet(root, N("keys")));
  // The three are commands: "Help" is counted even though it has no keys.
  EXPECT_EQ(vdictCount(dict), 3u);
  EXPECT_EQ(keysOf(static_cast<const vcommandKeyBinding *>(vdictGet(dict, N("Quit")))), (std::vector<int>{17, 81}));
  vdict *lookup = vdictCreate(vdictHashPointer);
  vcommandInvertKeyDict(dict, lookup);
  // Inverting maps keys to command names, so this three is made up differently: one key from
  // "Open", two from "Quit" and none from "Help".
  EXPECT_EQ(vdictCount(lookup), 3u);
  EXPECT_EQ(vcommandLookupKey(lookup, 15), N("Open"));
  EXPECT_EQ(vcommandLookupKey(lookup, 17), N("Quit"));
  EXPECT_EQ(vcommandLookupKey(lookup, 81), N("Quit"));
  vdictDestroy(lookup);
  // The dictionary's bindings go with it, so the ones looked up above must not be wrapped in
  // Binding.
  vcommandDestroyKeyDict(dict);
}

INSTANTIATE_TEST_SUITE_P(Formats, CommandFileTest,
                         ::testing::Values(uint32_t{vresourceFLAG_CHUNK}, uint32_t{0}),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                           // The parameter is the format flag word, so a nonzero value stands for
                           // the chunk format and 0 for the b-tree format.
                           return std::string(info.param ? "Chunk" : "BTree");
                         });

// ---- attribute kinds -----------------------------------------------------------------------

TEST(VcommandKindTest, SixAttributesHaveKindsAndTitlesCopyDeeply) {
  for (const char *attribute : {"State", "Toggle", "Name", "Title", "Command", "Key"})
    EXPECT_NE(vcommandGetAttributeKind(N(attribute)), nullptr) << attribute;
  // An attribute without a kind gives null and raises nothing, so callers have to check.
  EXPECT_EQ(vcommandGetAttributeKind(N("Font")), nullptr);
  // The two attributes share one kind record, so a change to the kind of one changes the other
  // too.
  EXPECT_EQ(vcommandGetAttributeKind(N("State")), vcommandGetAttributeKind(N("Toggle")));

  const vcommandAttributeKind *title = vcommandGetAttributeKind(N("Title"));
  vstr *text = vstrFromScribe(vscribeLiteral("Open..."), nullptr);
  const vstr *copy = static_cast<const vstr *>(title->copy(text));
  EXPECT_NE(copy, text);
  // The length is passed explicitly, so the comparison does not depend on where a terminator
  // stands.
  EXPECT_EQ(std::string(copy, vstrLength(copy)), "Open...");
  // The copy is released through the kind that made it, and the original separately; a title's
  // copy and its source are two strings with two owners.
  title->free(copy);
  vstrDestroy(text);

  const vcommandAttributeKind *name = vcommandGetAttributeKind(N("Name"));
  // A name is copied by returning the same pointer, unlike a title, so there is no second string
  // to free here.
  EXPECT_EQ(name->copy(N("x")), N("x"));
}

}  // namespace
