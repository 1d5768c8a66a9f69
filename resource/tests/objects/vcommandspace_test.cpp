// Command spaces: lookup and collection order, the entry room, observers told
// of added, removed and replaced dictionaries, filtering, key collection,
// copying, and the stored form in both file formats.
#include <gtest/gtest.h>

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

// A space destroyed on every exit.
struct Space {
  // This initialiser runs for the default constructor alone. The adopting constructor sets the
  // pointer itself, so no extra space is created and lost.
  vcommandSpace *space = vcommandSpaceCreate();
  Space() = default;
  // Takes ownership of a space made elsewhere, such as one loaded from a resource or cloned into
  // allocated memory. The caller must not destroy it as well.
  explicit Space(vcommandSpace *s) : space(s) {}
  // Two holders of one space would destroy it twice.
  Space(const Space &) = delete;
  ~Space() {
    if (space) vinstanceDestroy(&space->object.instance);
  }
  // Lets a holder be passed straight to the C functions, which keep no ownership of the space.
  operator vcommandSpace *() const { return space; }
  vcommandSpace *operator->() const { return space; }
};

// A name-keyed dictionary the test owns, freed on every exit.
struct Dict {
  // The tests put in names, static text or null, or let the space collect its own values here, so
  // destroying the dictionary without its values is enough.
  vdict *dict = vdictCreate(vnameHash);
  Dict() = default;
  Dict(const Dict &) = delete;
  ~Dict() {
    if (dict) vdictDestroy(dict);
  }
  operator vdict *() const { return dict; }
};

// Builds a dictionary from selector names to commands carrying the given numbers. The caller owns
// it until vcommandSpaceAddDict succeeds; otherwise it has to be freed with
// vcommandDestroyCommandDict.
vdict *selectorCommands(std::initializer_list<vcommandSelectorEntry> rows) {
  return vcommandCreateSelectorDict(vcommandGetSelectorClass(), rows.begin(), static_cast<int>(rows.size()));
}

// Reads through the pointer without a null check, so a missing binding crashes here. Lookups that
// should find nothing are compared with nullptr instead.
int selectorOf(const void *command) { return static_cast<const vcommandSelector *>(command)->selector; }

// Makes a new string on each call, so a dictionary filled with titles carries strings that need
// freeing along with it. Where a space owns the dictionary that is its work; otherwise the test
// does it.
vstr *title(const char *text) { return vstrFromScribe(vscribeString(text), nullptr); }
// Null becomes "<null>", so a title that was not set shows as a readable mismatch instead of a
// crash.
std::string text(const void *value) {
  return value ? std::string(static_cast<const char *>(value)) : std::string("<null>");
}

// ---- a button observing spaces --------------------------------------------------------

enum { TITLE = 1 };

// The vobject must stay the first member: the casts between vinstance, vobject and Button rely on
// all three sharing one address.
typedef struct Button {
  vobject object;
  const void *title;
  // Counts every set, including one that gives the same title again, which the title pointer alone
  // could not show.
  int titleSets;
} Button;

Button *asButton(vobject *object) { return reinterpret_cast<Button *>(object); }

// Runs the inherited initialiser first, then sets the fields this class adds.
void buttonInit(vinstance *instance) {
  vclassGetSlot(vobjectGetAttributedClass(), vinstanceSLOT_INIT)(instance);
  reinterpret_cast<Button *>(instance)->title = nullptr;
  reinterpret_cast<Button *>(instance)->titleSets = 0;
}
// Keeps the pointer it is given, with no copy. A title must therefore outlive its use by the
// button, and tests can compare addresses to see whose string arrived.
void buttonSetAt(vobject *object, int number, const void *value) {
  if (number != TITLE) return;
  asButton(object)->title = value;
  asButton(object)->titleSets++;
}
const void *buttonGetAt(vobject *object, int number) { return number == TITLE ? asButton(object)->title : nullptr; }

// Static storage, because the class command space that binds it lasts for the whole run and its
// dictionary entry is borrowed.
const char classTitle[] = "class title";

// Buttons with a "Title" attribute; the bound class also binds the title
// "class title" to "Open" in its class command space.
vclass *makeButtonClass(const char *name, bool bindsTitle) {
  vclass *c = vclassSpawn(vobjectGetAttributedClass(), vobjectATTRIBUTED_RECORD_SIZE);
  // Must cover the fields added after vobject; with the inherited size, buttonInit would write
  // past the end of the instance.
  vclassSetInstanceSize(c, sizeof(Button));
  vclassSetGlobalName(c, vscribeLiteral(name));
  vclassSetSlot(c, vinstanceSLOT_INIT, buttonInit);
  vclassSetSlot(c, vobjectSLOT_SET_ATTRIBUTE_AT, buttonSetAt);
  vclassSetSlot(c, vobjectSLOT_GET_ATTRIBUTE_AT, buttonGetAt);
  // Maps the name "Title" to the number 1, which is what the set and get slots above receive. A
  // name missing here has no number to pass to them.
  vdict *attributes = vdictCreate(vnameHash);
  static const vobjectNamedValue table[] = {{"Title", TITLE}};
  vobjectAddNamedValues(attributes, table, 1);
  vclassSetSlot(c, vobjectSLOT_ATTRIBUTE_DICT, attributes);
  if (bindsTitle) {
    vcommandSpace *space = vcommandSpaceCreate();
    vdict *titles = vdictCreate(vnameHash);
    vdictSet(titles, N("Open"), classTitle);
    vcommandSpaceAddEntry(space, N("Title"), titles);  // borrowed: lives with the class
    vclassSetSlot(c, vobjectSLOT_COMMAND_SPACE, space);
  }
  return c;
}

// The static local creates the class once, on first use, and keeps it for the run, so its global
// name is registered a single time however many tests ask for it.
vclass *boundButtonClass() {
  static vclass *cls = makeButtonClass("testBoundButton", true);
  return cls;
}
// Sets no command space of its own, so a button of this class has no class title to go back to
// when a space entry is removed.
vclass *plainButtonClass() {
  static vclass *cls = makeButtonClass("testPlainButton", false);
  return cls;
}

// Owns one button of the given class. The tag is the selector under which a space looks up the
// button's values; a null tag leaves it without one.
struct ButtonHolder {
  Button *button;
  ButtonHolder(vclass *cls, const char *tag) : button(reinterpret_cast<Button *>(vinstanceCreate(cls))) {
    vobjectSetTag(&button->object, tag ? N(tag) : nullptr);
  }
  ButtonHolder(const ButtonHolder &) = delete;
  ~ButtonHolder() { vinstanceDestroy(&button->object.instance); }
  vobject *object() const { return &button->object; }
};

// ---- lookup, collection, the entry room --------------------------------------------------

TEST(VcommandSpaceTest, LookupGivesTheFirstBindingAndCollectTheLast) {
  // "Quit" is bound twice under "Command", first to 1 and then to 2. Lookup stops at the first
  // entry in order and gives 1, while collecting goes through all entries and lets a later value
  // overwrite, giving 2.
  Space space;
  vcommandSpaceAddDict(space, N("Command"), selectorCommands({{"Quit", 1}, {"Open", 3}}));
  vcommandSpaceAddDict(space, N("Command"), selectorCommands({{"Quit", 2}}));
  vdict *states = vdictCreate(vnameHash);
  vdictSet(states, N("Quit"), N("On"));
  vcommandSpaceAddDict(space, N("State"), states);

  EXPECT_EQ(selectorOf(vcommandSpaceLookup(space, N("Command"), N("Quit"))), 1);
  EXPECT_EQ(selectorOf(vcommandSpaceLookup(space, N("Command"), N("Open"))), 3);
  EXPECT_EQ(vcommandSpaceLookup(space, N("Command"), N("Close")), nullptr);
  EXPECT_EQ(vcommandSpaceLookup(space, N("State"), N("Quit")), N("On"));
  // No entry has the attribute "Title" at all, whereas "Close" above fails inside existing
  // "Command" entries. Both cases give null.
  EXPECT_EQ(vcommandSpaceLookup(space, N("Title"), N("Quit")), nullptr);

  Dict collected;
  // Collecting turns the question round: for one selector it fills a dictionary from attribute to
  // value. The three entries give two keys, since both "Command" entries share one.
  vcommandSpaceCollect(space, N("Quit"), collected);
  EXPECT_EQ(vdictCount(collected), 2u);
  EXPECT_EQ(selectorOf(vdictGet(collected, N("Command"))), 2);
  EXPECT_EQ(vdictGet(collected, N("State")), N("On"));
}

// A key present with a null value counts as unbound, so the search goes on past the first
// dictionary to the one that has a real value.
TEST(VcommandSpaceTest, NullValuesBindNothing) {
  Space space;
  Dict first, second;
  vdictSet(first, N("Open"), nullptr);
  vdictSet(second, N("Open"), N("Second"));
  vcommandSpaceAddEntry(space, N("Name"), first);
  vcommandSpaceAddEntry(space, N("Name"), second);
  EXPECT_EQ(vcommandSpaceLookup(space, N("Name"), N("Open")), N("Second"));
  Dict collected;
  vcommandSpaceCollect(space, N("Open"), collected);
  EXPECT_EQ(vdictGet(collected, N("Name")), N("Second"));
}

TEST(VcommandSpaceTest, TheFifthEntryMovesAllToAHeapArrayOfEight) {
  Space space;
  Dict dicts[6];
  for (int i = 0; i < 4; ++i) vcommandSpaceAddEntry(space, N("Name"), dicts[i]);
  // The pointer itself tells where the entries are: it equals entryRoom while they fit in the
  // space's built-in array and differs once they are on the heap.
  EXPECT_EQ(space->entries, space->entryRoom);
  vcommandSpaceAddEntry(space, N("Name"), dicts[4]);
  EXPECT_NE(space->entries, space->entryRoom);
  // The limit marks the end of the room, not of the used part: five entries are in use and three
  // places are free.
  EXPECT_EQ(space->entriesLimit - space->entries, 8);
  vcommandSpaceIterator iterator;
  vcommandSpaceInitIterator(&iterator, space);
  // The move to the heap has to keep the order of adding, because lookup depends on it. Flags of 0
  // mean each dictionary is still borrowed.
  for (int i = 0; i < 5; ++i) {
    const vcommandSpaceEntry *entry = vcommandSpaceNextEntry(&iterator);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->dict, dicts[i].dict) << i;
    EXPECT_EQ(entry->flags, 0);
  }
  EXPECT_EQ(vcommandSpaceNextEntry(&iterator), nullptr);

  // Removal moves the last entry into the freed place.
  vcommandSpaceRemoveEntry(space, N("Name"), dicts[1]);
  // The entries 0, 1, 2, 3, 4 become 0, 4, 2, 3. Removal thus does not keep the order, and where
  // two entries bind the same selector it can change which one a lookup finds first.
  EXPECT_EQ(vcommandSpaceEntryCount(space), 4u);
  EXPECT_EQ(space->entries[1].dict, dicts[4].dict);
}

// An entry is identified by attribute and dictionary together, so a match on one of them is not
// enough. The raised helper gives the class of the exception, and the checks at the end show that
// the one entry survived every failed call.
TEST(VcommandSpaceTest, UnknownEntriesAndObserversRaiseArgAndChangeNothing) {
  Space space;
  Dict held, other;
  vcommandSpaceAddEntry(space, N("Name"), held);
  ButtonHolder button(plainButtonClass(), "Open");
  EXPECT_EQ(raised([&] { vcommandSpaceRemoveObserver(space, button.object()); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vcommandSpaceRemoveEntry(space, N("Name"), other); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vcommandSpaceRemoveEntry(space, N("Title"), held); }), &vexArgClass);  // wrong attribute
  // The dictionary to be replaced is the third argument. "other" is not in the space, so the call
  // fails although the replacement "held" is.
  EXPECT_EQ(raised([&] { vcommandSpaceReplaceEntry(space, N("Name"), other, held); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vcommandSpaceAddEntry(space, N("Name"), nullptr); }), &vexArgNullClass);
  // Lookups read every entry's dictionary: none may be replaced by null.
  EXPECT_EQ(raised([&] { vcommandSpaceReplaceEntry(space, N("Name"), held, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(vcommandSpaceLookup(space, N("Name"), N("Open")), nullptr);
  ASSERT_EQ(vcommandSpaceEntryCount(space), 1u);
  EXPECT_EQ(space->entries[0].dict, held.dict);
}

TEST(VcommandSpaceTest, FilterDictReturnsTheGivenDictionaryOrACopyWithoutBoundSelectors) {
  Space space;
  vcommandSpaceAddDict(space, N("Command"), selectorCommands({{"Quit", 1}}));
  vdict *titles = vdictCreate(vnameHash);
  vdictSet(titles, N("Open"), title("Open"));
  vcommandSpaceAddDict(space, N("Title"), titles);

  Dict offered;
  vdictSet(offered, N("Save"), N("x"));
  // The result can be the argument itself, so a caller must compare the two pointers before
  // destroying the result.
  EXPECT_EQ(vcommandSpaceFilterDict(space, N("Title"), offered), offered.dict);  // nothing to remove

  vdictSet(offered, N("Open"), N("y"));
  vdictSet(offered, N("Quit"), N("z"));
  vdict *filtered = vcommandSpaceFilterDict(space, N("Title"), offered);
  // Asserted rather than expected: were it the same dictionary, destroying it below would free it
  // a second time when "offered" goes.
  ASSERT_NE(filtered, offered.dict);
  // Filtering for "Title" takes out what the "Title" entries bind and also what the "Command"
  // entries bind. Of "Save", "Open" and "Quit", the second and third go and "Save" stays.
  EXPECT_EQ(vdictCount(filtered), 1u);
  EXPECT_EQ(vdictGet(filtered, N("Save")), N("x"));
  EXPECT_EQ(vdictCount(offered), 3u);  // the given one is untouched
  vdictDestroy(filtered);

  // Under another attribute only the "Command" bindings are taken out.
  filtered = vcommandSpaceFilterDict(space, N("State"), offered);
  // "Open" is bound under "Title" alone, so it stays when filtering for "State". Three selectors
  // less "Quit" leave two.
  EXPECT_EQ(vdictCount(filtered), 2u);
  EXPECT_FALSE(vdictContains(filtered, N("Quit")));
  vdictDestroy(filtered);
}

TEST(VcommandSpaceTest, CollectKeysLetsALaterEntryWin) {
  Space space;
  // Makes a dictionary that binds one key number to one selector; the space it is added to takes
  // over both dictionary and binding.
  auto keys = [](const char *selector, int key) {
    vdict *dict = vdictCreate(vnameHash);
    vcommandKeyBinding *binding = vcommandCreateKeyBinding();
    vcommandAddKey(binding, key);
    vdictSet(dict, N(selector), binding);
    return dict;
  };
  vcommandSpaceAddDict(space, N("Key"), keys("Open", 15));
  vcommandSpaceAddDict(space, N("Key"), keys("Close", 15));
  vcommandSpaceAddDict(space, N("Key"), keys("Quit", 0));
  // The result runs from key number to selector, the reverse of the stored bindings, so it is
  // hashed by pointer value and not by name.
  vdict *lookup = vdictCreate(vdictHashPointer);
  vcommandSpaceCollectKeys(space, lookup);
  // Three bindings but two different key numbers: 15 goes to "Open" and then to "Close", which
  // replaces it. Number 0 is a key like any other and must not be taken for a missing one.
  EXPECT_EQ(vdictCount(lookup), 2u);
  EXPECT_EQ(vcommandLookupKey(lookup, 15), N("Close"));
  EXPECT_EQ(vcommandLookupKey(lookup, 0), N("Quit"));
  vdictDestroy(lookup);
}

// ---- observers ---------------------------------------------------------------------------

TEST(VcommandSpaceTest, ObserversTakeAnAddedTitleAndRevertWhenItGoes) {
  Space space;
  ButtonHolder bound(boundButtonClass(), "Open");
  ButtonHolder plain(plainButtonClass(), "Open");
  ButtonHolder other(plainButtonClass(), "Close");
  ButtonHolder untagged(plainButtonClass(), nullptr);
  // Four observers cover the cases: tag bound and class title present, tag bound without a class
  // title, a tag the dictionary lacks, and no tag.
  for (ButtonHolder *b : {&bound, &plain, &other, &untagged}) vcommandSpaceAddObserver(space, b->object());
  EXPECT_EQ(vcommandSpaceObserverCount(space), 4u);

  const char newTitle[] = "new title";
  Dict titles;
  vdictSet(titles, N("Open"), newTitle);
  vcommandSpaceAddEntry(space, N("Title"), titles);
  EXPECT_EQ(text(bound.button->title), "new title");
  EXPECT_EQ(text(plain.button->title), "new title");
  // Only the selectors in the added dictionary matter, so a button tagged "Close" is not even set
  // to null.
  EXPECT_EQ(other.button->titleSets, 0);
  EXPECT_EQ(untagged.button->titleSets, 0);

  vcommandSpaceRemoveEntry(space, N("Title"), titles);
  EXPECT_EQ(text(bound.button->title), "class title");  // what its class binds
  EXPECT_EQ(text(plain.button->title), "new title");    // its class binds none: left alone
  EXPECT_EQ(other.button->titleSets, 0);

  // A removed observer hears nothing more.
  vcommandSpaceRemoveObserver(space, plain.object());
  // The button still shows "new title", the same text that is added again, so only the count can
  // tell whether it was told.
  int before = plain.button->titleSets;
  vcommandSpaceAddEntry(space, N("Title"), titles);
  EXPECT_EQ(plain.button->titleSets, before);
  EXPECT_EQ(vcommandSpaceObserverCount(space), 3u);
  EXPECT_NE(space->observers, space->observerRoom);  // the third observer moved them to the heap
  // Locals are destroyed in reverse order, so "titles" goes before the space. Taking the entry out
  // first leaves the space no pointer to a freed dictionary.
  vcommandSpaceRemoveEntry(space, N("Title"), titles);
}

TEST(VcommandSpaceTest, ReplacingRevertsOnlyWhatTheNewDictionaryDoesNotBind) {
  Space space;
  ButtonHolder open(boundButtonClass(), "Open");
  ButtonHolder save(boundButtonClass(), "Save");
  vcommandSpaceAddObserver(space, open.object());
  vcommandSpaceAddObserver(space, save.object());

  // This dictionary and its strings pass to the space, so after the replacement neither button may
  // still show one of the old titles.
  vdict *old = vdictCreate(vnameHash);
  vdictSet(old, N("Open"), title("old open"));
  vdictSet(old, N("Save"), title("old save"));
  vcommandSpaceAddDict(space, N("Title"), old);
  EXPECT_EQ(text(open.button->title), "old open");
  EXPECT_EQ(text(save.button->title), "old save");

  Dict replacement;
  const char newSave[] = "new save";
  vdictSet(replacement, N("Save"), newSave);
  vcommandSpaceReplaceEntry(space, N("Title"), old, replacement);  // frees the owned old one
  // "Open" is missing from the replacement, so that button goes back to its class title. "Save" is
  // in it and takes the new title directly.
  EXPECT_EQ(text(open.button->title), "class title");
  EXPECT_EQ(text(save.button->title), "new save");
  ASSERT_EQ(vcommandSpaceEntryCount(space), 1u);
  EXPECT_EQ(space->entries[0].dict, replacement.dict);
  EXPECT_EQ(space->entries[0].flags & vcommandSpaceENTRY_OWNED, 0);  // a replacement is never owned
  // The replacement is borrowed and is destroyed before the space, so its entry is taken out
  // first.
  vcommandSpaceRemoveEntry(space, N("Title"), replacement);
}

TEST(VcommandSpaceTest, ReplacingAnOwnedDictionaryByItselfLeavesItUnowned) {
  vdict *commands = selectorCommands({{"Quit", 1}});
  {
    Space space;
    vcommandSpaceAddDict(space, N("Command"), commands);
    EXPECT_EQ(space->entries[0].flags & vcommandSpaceENTRY_OWNED, vcommandSpaceENTRY_OWNED);
    // Old and new are the same pointer here. Freeing the old one as an ordinary replacement does
    // would leave the entry pointing at freed memory, so ownership goes back to the caller
    // instead.
    vcommandSpaceReplaceEntry(space, N("Command"), commands, commands);
    EXPECT_EQ(space->entries[0].flags & vcommandSpaceENTRY_OWNED, 0);
  }
  // The space is gone and did not free it: the dictionary is still ours.
  EXPECT_EQ(selectorOf(vdictGet(commands, N("Quit"))), 1);
  vcommandDestroyCommandDict(commands);
}

// A button that refuses every title it is given.
void refusingSetAt(vobject *, int, const void *) {
  // Raising here makes the failure surface in the middle of vcommandSpaceAddDict, after the entry
  // has been put in and while observers are being told.
  _vexGenerate(&vexArgClass, vexSetMessage, "no title wanted", vexEND);
}

// An add that fails leaves no entry and the dictionary the caller's, whether
// the entries could not grow or an observer raised; an earlier entry of the
// same pair stays as it was, borrowed. The caller frees the dictionary and
// the space frees nothing twice (the sanitizers watch).
TEST(VcommandSpaceTest, AFailedAddDictKeepsNoEntryAndLeavesTheDictionaryTheCallers) {
  vdict *commands = selectorCommands({{"Quit", 1}});
  vdict *titles = vdictCreate(vnameHash);
  vdictSet(titles, N("Open"), title("refused"));
  // Gets its own class name and its own setter slot, so the plain button class that other tests
  // share keeps its working setter.
  static vclass *refusing = [] {
    vclass *c = makeButtonClass("testRefusingButton", false);
    vclassSetSlot(c, vobjectSLOT_SET_ATTRIBUTE_AT, refusingSetAt);
    return c;
  }();
  {
    Space space;
    // Borrows the same dictionary under the same attribute that the failing call will use. Undoing
    // that call by searching for the pair could hit this entry, or mark it owned, and the checks
    // below would show it.
    vcommandSpaceAddEntry(space, N("Command"), commands);
    // Fills the rest of the built-in room, so the next add must allocate. The vector constructs
    // its elements in place, which is why Dict can do without a copy constructor.
    std::vector<Dict> fillers(vcommandSpaceENTRY_ROOM - 1);
    for (Dict &filler : fillers) vcommandSpaceAddEntry(space, N("State"), filler);
    ASSERT_EQ(space->entriesEnd, space->entriesLimit) << "the next entry needs memory";
    // Makes the next heap allocation fail, so the entry array cannot grow. The faults are cleared
    // right after the call so that later allocations work again.
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_NE(raised([&] { vcommandSpaceAddDict(space, N("Command"), commands); }), nullptr);
    platformTestClearFaults();
    EXPECT_EQ(vcommandSpaceEntryCount(space), static_cast<size_t>(vcommandSpaceENTRY_ROOM));
    EXPECT_EQ(space->entries[0].flags & vcommandSpaceENTRY_OWNED, 0);

    // The second way to fail: memory is available now, so the entry goes in, and the observer then
    // refuses the title. The entry has to be taken out again before the exception reaches the
    // caller.
    ButtonHolder open(refusing, "Open");
    vcommandSpaceAddObserver(space, open.object());
    EXPECT_EQ(raised([&] { vcommandSpaceAddDict(space, N("Title"), titles); }), &vexArgClass);
    EXPECT_EQ(vcommandSpaceEntryCount(space), static_cast<size_t>(vcommandSpaceENTRY_ROOM));
    for (size_t i = 0; i < vcommandSpaceEntryCount(space); ++i) EXPECT_NE(space->entries[i].dict, titles);
    // The button is destroyed before the space at the end of this block, so it stops observing
    // first.
    vcommandSpaceRemoveObserver(space, open.object());
  }
  // The space is gone by now. Reading the command shows that destroying it freed neither the
  // borrowed dictionary nor the one from the failed add.
  EXPECT_EQ(selectorOf(vdictGet(commands, N("Quit"))), 1);
  vcommandDestroyCommandDict(commands);
  // The string has to go first, because it is reached through the dictionary. The cast is needed
  // since lookups return const pointers.
  vstrDestroy(static_cast<vstr *>(const_cast<void *>(vdictGet(titles, N("Open")))));
  vdictDestroy(titles);
}

// ---- copying -----------------------------------------------------------------------------

// Entries of every kind, owned, plus one borrowed dictionary.
void fill(vcommandSpace *space, vdict *borrowed) {
  // The order fixes the indices the tests use: 0 "Command", 1 "Title", 2 "State", 3 "Key" and 4
  // the borrowed "Name". Five entries also exceed the built-in room, so the space ends up with a
  // heap array.
  vcommandSpaceAddDict(space, N("Command"), selectorCommands({{"Quit", 9}}));
  vdict *titles = vdictCreate(vnameHash);
  vdictSet(titles, N("Open"), title("Open..."));
  vcommandSpaceAddDict(space, N("Title"), titles);
  vdict *states = vdictCreate(vnameHash);
  vdictSet(states, N("Bold"), N("On"));
  vcommandSpaceAddDict(space, N("State"), states);
  vdict *keys = vdictCreate(vnameHash);
  vcommandKeyBinding *binding = vcommandCreateKeyBinding();
  // Two codes for one selector, so copying and storing are tested with a list of keys and not just
  // a single one.
  const int codes[] = {1, 2};
  vcommandAddKeys(binding, codes, 2);
  vdictSet(keys, N("Quit"), binding);
  vcommandSpaceAddDict(space, N("Key"), keys);
  vcommandSpaceAddEntry(space, N("Name"), borrowed);
}

TEST(VcommandSpaceTest, CloneCopiesOwnedDictionariesDeeplyAndSharesBorrowedOnes) {
  Dict borrowed;
  vdictSet(borrowed, N("Open"), N("Opener"));
  Space source;
  fill(source, borrowed);
  ButtonHolder observer(plainButtonClass(), "Open");
  vcommandSpaceAddObserver(source, observer.object());

  // Cloning writes into memory supplied by the caller, which must be large enough for the class of
  // the source. The holder then owns the finished clone.
  void *memory = vclassAllocInstanceMemory(vcommandGetSpaceClass());
  Space copy(vcommandSpaceCloneInto(source, memory));
  // Observers belong to the space they were added to and are not cloned, although the source has
  // one.
  EXPECT_EQ(vcommandSpaceObserverCount(copy), 0u);
  ASSERT_EQ(vcommandSpaceEntryCount(copy), 5u);
  EXPECT_NE(copy->entries, copy->entryRoom);  // five entries: a heap array as the source has
  EXPECT_EQ(copy->entriesLimit - copy->entries, 8);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(copy->entries[i].attribute, source->entries[i].attribute);
    // Ownership is cloned as well: an owned entry owns its new copy, and the borrowed one stays
    // borrowed with the same dictionary pointer.
    EXPECT_EQ(copy->entries[i].flags, source->entries[i].flags);
  }
  EXPECT_NE(copy->entries[0].dict, source->entries[0].dict);
  EXPECT_EQ(copy->entries[4].dict, borrowed.dict);

  const void *command = vcommandSpaceLookup(copy, N("Command"), N("Quit"));
  // Different addresses with the same selector number show that the command itself was copied, not
  // just the dictionary around it. Otherwise both spaces would free one command.
  EXPECT_NE(command, vcommandSpaceLookup(source, N("Command"), N("Quit")));
  EXPECT_EQ(selectorOf(command), 9);
  const void *copiedTitle = vcommandSpaceLookup(copy, N("Title"), N("Open"));
  EXPECT_NE(copiedTitle, vcommandSpaceLookup(source, N("Title"), N("Open")));
  EXPECT_EQ(text(copiedTitle), "Open...");
  // Values under "State" are names, which compare by address, so the copy holds the very same
  // pointer here.
  EXPECT_EQ(vcommandSpaceLookup(copy, N("State"), N("Bold")), N("On"));
  auto *keys = static_cast<const vcommandKeyBinding *>(vcommandSpaceLookup(copy, N("Key"), N("Quit")));
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(vcommandGetKey(keys, 1), 2);
  // The observer is destroyed before the source space, so it is taken off first.
  vcommandSpaceRemoveObserver(source, observer.object());
}

TEST(VcommandSpaceTest, CopyOverASpaceRevertsAndRetellsItsObservers) {
  Space source;
  vdict *titles = vdictCreate(vnameHash);
  vdictSet(titles, N("Save"), title("source save"));
  vcommandSpaceAddDict(source, N("Title"), titles);

  Space destination;
  ButtonHolder open(boundButtonClass(), "Open");
  ButtonHolder save(boundButtonClass(), "Save");
  vcommandSpaceAddObserver(destination, open.object());
  vcommandSpaceAddObserver(destination, save.object());
  vdict *old = vdictCreate(vnameHash);
  vdictSet(old, N("Open"), title("old open"));
  vcommandSpaceAddDict(destination, N("Title"), old);
  EXPECT_EQ(text(open.button->title), "old open");

  // The source is the first argument. The destination's old entries go, its observers stay, and
  // the source's entries are copied in.
  vobjectCopy(&source->object, &destination->object);
  EXPECT_EQ(vcommandSpaceObserverCount(destination), 2u);  // keeps its observers
  EXPECT_EQ(text(open.button->title), "class title");      // reverted
  EXPECT_EQ(text(save.button->title), "source save");      // told of the new entry
  ASSERT_EQ(vcommandSpaceEntryCount(destination), 1u);
  // The source owns its titles, so the destination must have a dictionary of its own.
  EXPECT_NE(destination->entries[0].dict, titles);

  // Copying a space onto itself changes nothing.
  vobjectCopy(&destination->object, &destination->object);
  // A copy drops the destination's old entries first, so copying a space onto itself without a
  // check would lose the very entries it was to copy.
  EXPECT_EQ(vcommandSpaceEntryCount(destination), 1u);
}

// Buttons whose class command space is the space under test, so that what a
// button sees for its tag is looked up in that very space.
vclass *spaceButtonClass() {
  // A separate class, because its command space slot is changed during a test and must not affect
  // the other button classes.
  static vclass *cls = makeButtonClass("testSpaceButton", false);
  return cls;
}

TEST(VcommandSpaceTest, CopyOverASpaceRevertsAgainstTheSpaceWithoutItsOldEntries) {
  Space destination;
  // From here on the button's class lookup leads back to the destination, so any old entry still
  // present during a revert would set a title again and raise the count.
  vclassSetSlot(spaceButtonClass(), vobjectSLOT_COMMAND_SPACE, destination.space);
  ButtonHolder open(spaceButtonClass(), "Open");
  vcommandSpaceAddObserver(destination, open.object());
  // Two owned dictionaries binding the observer's tag: reverting one while
  // the other (or itself) is still in the space, or after freeing it, would
  // look the old titles up again.
  for (const char *name : {"first open", "second open"}) {
    vdict *titles = vdictCreate(vnameHash);
    vdictSet(titles, N("Open"), title(name));
    vcommandSpaceAddDict(destination, N("Title"), titles);
  }
  // One set for each added dictionary, even though lookup still gives the first title.
  EXPECT_EQ(open.button->titleSets, 2);

  Space source;
  vdict *titles = vdictCreate(vnameHash);
  vdictSet(titles, N("Open"), title("source open"));
  vcommandSpaceAddDict(source, N("Title"), titles);
  vobjectCopy(&source->object, &destination->object);
  // Without its old entries the space binds nothing for "Open": the revert
  // sets nothing, and the copied entry sets the source's title.
  EXPECT_EQ(open.button->titleSets, 3);
  EXPECT_EQ(text(open.button->title), "source open");
  // The button shows the destination's copy of the string, so it does not depend on the source
  // staying alive.
  EXPECT_NE(open.button->title, vcommandSpaceLookup(source, N("Title"), N("Open")));
  // The class outlives this test while the destination does not, so the slot must not keep
  // pointing at it.
  vclassSetSlot(spaceButtonClass(), vobjectSLOT_COMMAND_SPACE, static_cast<vcommandSpace *>(nullptr));
}

// ---- stored spaces, in both formats -------------------------------------------------------

class CommandSpaceFileTest : public restest::ResourceFileTest {
 protected:
  CommandSpaceFileTest() : ResourceFileTest("spaces.res") {}
};

TEST_P(CommandSpaceFileTest, OwnedEntriesStoreAndLoadBackWithTheirValues) {
  {
    Dict borrowed;
    vdictSet(borrowed, N("Open"), N("Opener"));
    Space space;
    vobjectSetTag(&space->object, N("menuSpace"));
    fill(space, borrowed);
    vdict *fonts = vdictCreate(vnameHash);  // an attribute without a kind
    vcommandSpaceAddDict(space, N("Font"), fonts);
    // Stored while the space is still alive. The block then destroys it before the file is
    // reopened, so everything checked below comes from the file.
    vobjectStore(&space->object, entry("space"));
  }
  reopen();

  vresource stored = vresourceGet(root, N("space"));
  EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("vcommandSpace"));
  // "Class" names the exact class of the instance and "Type" the kind of object. They agree for a
  // plain space and differ for a subclass.
  EXPECT_EQ(vresourceGetTag(stored, N("Type")), N("vcommandSpace"));
  EXPECT_EQ(vresourceGetTag(stored, N("Tag")), N("menuSpace"));
  vresource array = vresourceGet(stored, N("Dictionary"));
  ASSERT_EQ(vresourceCount(array), 5u);  // the borrowed entry is not stored
  // In the space, "Name" had index 4 and "Font" index 5. Leaving out the borrowed "Name" moves
  // "Font" to element 4, so the array has no gap.
  const char *attributes[] = {"Command", "Title", "State", "Key", "Font"};
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(vresourceGetTag(vresourceGetElement(array, i), N("Attribute")), N(attributes[i])) << i;
  vresource titles = vresourceGet(vresourceGetElement(array, 1), N("Dictionary"));
  EXPECT_EQ(drain(vresourceGetScribe(titles, N("Open"))), "Open...");
  vresource keys = vresourceGet(vresourceGetElement(array, 3), N("Dictionary"));
  // Two key codes are stored as an array.
  EXPECT_EQ(vresourceGetType(keys, N("Quit")), vresARRAY);
  vresource quit = vresourceGet(vresourceGet(vresourceGetElement(array, 0), N("Dictionary")), N("Quit"));
  EXPECT_EQ(vresourceGetTag(quit, N("Class")), N("vcommandSelectorClass"));
  EXPECT_EQ(vresourceGetInteger(quit, N("Value")), 9);

  Space loaded(vcommandSpaceLoadNew(stored));
  EXPECT_EQ(vinstanceClassOf(&loaded->object.instance), vcommandGetSpaceClass());
  EXPECT_EQ(vobjectGetTag(&loaded->object), N("menuSpace"));
  ASSERT_EQ(vcommandSpaceEntryCount(loaded), 5u);
  EXPECT_NE(loaded->entries, loaded->entryRoom);  // five loaded entries: a heap array of five
  // Loading knows the number of entries beforehand and makes exactly that much room, while growing
  // by adding would have given eight.
  EXPECT_EQ(loaded->entriesLimit - loaded->entries, 5);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(loaded->entries[i].attribute, N(attributes[i]));
    // The loader creates the dictionaries itself, so the loaded space owns them all.
    EXPECT_EQ(loaded->entries[i].flags, vcommandSpaceENTRY_OWNED);
  }
  EXPECT_EQ(selectorOf(vcommandSpaceLookup(loaded, N("Command"), N("Quit"))), 9);
  EXPECT_EQ(text(vcommandSpaceLookup(loaded, N("Title"), N("Open"))), "Open...");
  EXPECT_EQ(vcommandSpaceLookup(loaded, N("State"), N("Bold")), N("On"));
  auto *binding = static_cast<const vcommandKeyBinding *>(vcommandSpaceLookup(loaded, N("Key"), N("Quit")));
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(vcommandGetKeyCount(binding), 2);
  // An empty dictionary still counts as an entry and survives storing and loading.
  EXPECT_EQ(vdictCount(loaded->entries[4].dict), 0u);
}

TEST_P(CommandSpaceFileTest, OneOwnedAndOneBorrowedEntryStoreAsOneElement) {
  Dict borrowed;
  {
    Space space;
    // The borrowed entry comes first on purpose: the owned one has index 1 in the space but must
    // become element 0 of an array sized for one.
    vcommandSpaceAddEntry(space, N("Command"), borrowed);
    vcommandSpaceAddDict(space, N("Command"), selectorCommands({{"Quit", 4}}));
    vobjectStore(&space->object, entry("space"));
  }
  reopen();
  vresource stored = vresourceGet(root, N("space"));
  EXPECT_EQ(vresourceCount(vresourceGet(stored, N("Dictionary"))), 1u);
  vresource tag = 0;
  EXPECT_EQ(vresourceTestGet(stored, N("Tag"), &tag), 0);  // an untagged space stores no "Tag"
  Space loaded(vcommandSpaceLoadNew(stored));
  ASSERT_EQ(vcommandSpaceEntryCount(loaded), 1u);
  // A single entry fits the built-in room, so no heap array is made.
  EXPECT_EQ(loaded->entries, loaded->entryRoom);
  EXPECT_EQ(loaded->entries[0].flags, vcommandSpaceENTRY_OWNED);
  EXPECT_EQ(selectorOf(vcommandSpaceLookup(loaded, N("Command"), N("Quit"))), 4);

  // The bare array loads the same way.
  Space fromArray(vcommandSpaceLoadNew(vresourceGet(stored, N("Dictionary"))));
  ASSERT_EQ(vcommandSpaceEntryCount(fromArray), 1u);
  EXPECT_EQ(selectorOf(vcommandSpaceLookup(fromArray, N("Command"), N("Quit"))), 4);
}

// A subclass of the space class: stored with its own class name, loaded
// back as itself.
vclass *derivedSpaceClass() {
  static vclass *cls = [] {
    // The record size is that of the space class, as the subclass adds no slots of its own.
    vclass *c = vclassSpawn(vcommandGetSpaceClass(), vcommandSpaceRECORD_SIZE);
    vclassSetGlobalName(c, vscribeLiteral("testDerivedSpace"));
    return c;
  }();
  return cls;
}

TEST_P(CommandSpaceFileTest, AStoredSubclassLoadsAsItself) {
  {
    // vcommandSpaceCreate would make a plain space, so the instance is created from the subclass
    // and handed to the holder.
    Space space(reinterpret_cast<vcommandSpace *>(vinstanceCreate(derivedSpaceClass())));
    vcommandSpaceAddDict(space, N("Command"), selectorCommands({{"Quit", 4}}));
    vobjectStore(&space->object, entry("space"));
  }
  reopen();
  vresource stored = vresourceGet(root, N("space"));
  EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("testDerivedSpace"));
  EXPECT_EQ(vresourceGetTag(stored, N("Type")), N("vcommandSpace"));
  Space loaded(vcommandSpaceLoadNew(stored));
  EXPECT_EQ(vinstanceClassOf(&loaded->object.instance), derivedSpaceClass());
  EXPECT_EQ(vcommandSpaceEntryCount(loaded), 1u);

  // Into caller memory.
  alignas(16) unsigned char memory[sizeof(vcommandSpace)];
  vcommandSpace *into = vcommandSpaceLoadInto(memory, stored);
  EXPECT_EQ(vinstanceClassOf(&into->object.instance), derivedSpaceClass());
  EXPECT_EQ(vcommandSpaceEntryCount(into), 1u);
  vinstanceDestroy(&into->object.instance);
}

// The same bindings store the same way whatever order they were added in,
// so files stay reproducible.
TEST_P(CommandSpaceFileTest, SelectorsStoreInTheOrderOfTheirNames) {
  // "A" and "L" share a hash slot: added in the two orders they iterate in
  // the two orders.
  const char *orders[2][2] = {{"A", "L"}, {"L", "A"}};
  std::vector<std::string> iterated[2], stored[2];
  for (int k = 0; k < 2; ++k) {
    Space space;
    vdict *states = vdictCreate(vnameHash);
    for (const char *selector : orders[k]) vdictSet(states, N(selector), N("On"));
    // Records the order in which the dictionary itself iterates, before it is handed to the space,
    // to compare with the order found in the file.
    vdictIterator iterator;
    vdictInitIterator(&iterator, states);
    while (vdictNext(&iterator)) iterated[k].push_back(static_cast<const char *>(vdictIteratorKey(&iterator)));
    vcommandSpaceAddDict(space, N("State"), states);
    vobjectStore(&space->object, entry(k ? "two" : "one"));
  }
  ASSERT_NE(iterated[0], iterated[1]);  // otherwise the test shows nothing
  reopen();
  for (int k = 0; k < 2; ++k) {
    // From the outside in: the stored space, its array of entries, element 0, and the dictionary
    // of selectors in that element.
    vresource dict = vresourceGet(vresourceGetElement(vresourceGet(vresourceGet(root, N(k ? "two" : "one")),
                                                                   N("Dictionary")),
                                                      0),
                                  N("Dictionary"));
    for (uint32_t i = 0; i < vresourceCount(dict); ++i) {
      const vname *selector = nullptr;
      vresourceGetNth(dict, i, &selector);
      stored[k].push_back(selector);
    }
  }
  // Checked against the sorted names and not just against each other, since two equal but unsorted
  // results would also match.
  EXPECT_EQ(stored[0], (std::vector<std::string>{"A", "L"}));
  EXPECT_EQ(stored[1], stored[0]);
}

TEST_P(CommandSpaceFileTest, LoadFailuresFreeWhatWasLoaded) {
  // No "Dictionary".
  vresource empty = entry("empty");
  // The resource has a tag but neither entries nor an array, so loading must raise instead of
  // giving an empty space.
  vresourceSetTag(empty, N("Tag"), N("x"));
  EXPECT_NE(raised([&] { vcommandSpaceLoadNew(empty); }), nullptr);

  // A good entry, then an element without "Attribute".
  vresource broken = entry("broken");
  vresource array = vresourceCreateArray(broken, N("Dictionary"), vresDICTIONARY, 2);
  vresource good = vresourceCreateArrayElement(array, 0, vresDICTIONARY);
  vresourceSetTag(good, N("Attribute"), N("Title"));
  vresourceSetString(vresourceCreate(good, N("Dictionary"), vresDICTIONARY), N("Open"), "Open", 4);
  // By the time this empty element fails, the first one has been loaded with its title, so there
  // is something to free on the way out.
  vresourceCreateArrayElement(array, 1, vresDICTIONARY);
  EXPECT_NE(raised([&] { vcommandSpaceLoadNew(broken); }), nullptr);

  // A key binding of the wrong type fails in the kind's load.
  vresource badKey = entry("badKey");
  array = vresourceCreateArray(badKey, N("Dictionary"), vresDICTIONARY, 1);
  good = vresourceCreateArrayElement(array, 0, vresDICTIONARY);
  vresourceSetTag(good, N("Attribute"), N("Key"));
  vresource keys = vresourceCreate(good, N("Dictionary"), vresDICTIONARY);
  // A single integer is a valid key binding; the boolean below is what makes the load fail.
  vresourceSetInteger(keys, N("Open"), 3);
  vresourceSetBoolean(keys, N("Quit"), 1);
  EXPECT_EQ(raised([&] { vcommandSpaceLoadNew(badKey); }), &vexArgClass);

  // "Class" naming something that is not a command space.
  vresource notSpace = entry("notSpace");
  // There is no "Dictionary" here either, yet the error is about the class: the class is checked
  // before the contents are read.
  vresourceSetTag(notSpace, N("Class"), N("vobjectClass"));
  EXPECT_EQ(raised([&] { vcommandSpaceLoadNew(notSpace); }), &vobjectUndefinedClassClass);
}

// An object class that is no command space, counting its loads.
int notSpaceLoads;
void notSpaceLoadInit(vobject *memory, vresource resource) {
  // Counts first and then passes on to the inherited load, so any attempt to load the wrong class
  // leaves a trace.
  ++notSpaceLoads;
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
}
vclass *notSpaceClass() {
  static vclass *cls = [] {
    vclass *c = vclassSpawn(vobjectGetClass(), vobjectRECORD_SIZE);
    vclassSetGlobalName(c, vscribeLiteral("testNotSpace"));
    vclassSetSlot(c, vobjectSLOT_LOAD_INIT, notSpaceLoadInit);
    return c;
  }();
  return cls;
}

// A space subclass whose instances need more room than a plain space.
vclass *largerSpaceClass() {
  static vclass *cls = [] {
    vclass *c = vclassSpawn(vcommandGetSpaceClass(), vcommandSpaceRECORD_SIZE);
    // The 64 extra bytes make an instance too large for a buffer of sizeof(vcommandSpace).
    vclassSetInstanceSize(c, sizeof(vcommandSpace) + 64);
    vclassSetGlobalName(c, vscribeLiteral("testLargerSpace"));
    return c;
  }();
  return cls;
}

// A file names the class to load: one that is not a command space, or one
// that does not fit the caller's memory, is refused before anything is made
// or written.
TEST_P(CommandSpaceFileTest, StoredClassesThatAreNoSpaceOrDoNotFitAreRefused) {
  vresource notSpace = entry("notSpace");
  // Asking for the name through notSpaceClass also creates and registers the class, so the name
  // can be found and the refusal is not due to an unknown class.
  vresourceSetTag(notSpace, N("Class"), vclassGetName(notSpaceClass()));
  // An empty but well-formed array, so nothing except the class can be the reason for a failure.
  vresourceCreateArray(notSpace, N("Dictionary"), vresDICTIONARY, 0);
  vresource larger = entry("larger");
  vresourceSetTag(larger, N("Class"), vclassGetName(largerSpaceClass()));
  vresourceCreateArray(larger, N("Dictionary"), vresDICTIONARY, 0);

  // The counter is global and the test runs once for each file format, so it starts anew here.
  notSpaceLoads = 0;
  alignas(16) unsigned char memory[sizeof(vcommandSpace)];
  EXPECT_EQ(raised([&] { vcommandSpaceLoadNew(notSpace); }), &vobjectUndefinedClassClass);
  EXPECT_EQ(raised([&] { vcommandSpaceLoadInto(memory, notSpace); }), &vobjectUndefinedClassClass);
  // Still zero after both calls: the class was turned down before its load function was ever
  // reached.
  EXPECT_EQ(notSpaceLoads, 0);
  // This class is a command space, so its size alone is the reason. Writing it into the buffer
  // would run past the end of the array.
  EXPECT_EQ(raised([&] { vcommandSpaceLoadInto(memory, larger); }), &vobjectUndefinedClassClass);

  // Loaded anew, the larger subclass gets memory of its own size.
  Space loaded(vcommandSpaceLoadNew(larger));
  EXPECT_EQ(vinstanceClassOf(&loaded->object.instance), largerSpaceClass());
}

// Runs each test of the fixture twice, once with the chunk flag and once with no flags.
INSTANTIATE_TEST_SUITE_P(Formats, CommandSpaceFileTest,
                         ::testing::Values(uint32_t{vresourceFLAG_CHUNK}, uint32_t{0}),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                           // Gives the runs readable names: any nonzero flag value reads "Chunk"
                           // and 0 reads "BTree".
                           return std::string(info.param ? "Chunk" : "BTree");
                         });

}  // namespace
