// Object lists: growth, indexed removal, replacement and moves, the range
// and not-found failures, deep copies, stores and loads in both formats
// (with reopen), and notifications and refreshes passed to the elements.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobjectlist.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vdict.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"

namespace {

using restest::N;

// An attributed element that counts what its list passes on to it.
typedef struct Item {
  // Must stay the first member, as asItem and the vinstance casts reinterpret the same address.
  vobject object;
  // These counters start at 0 however an item comes about: created, copied or loaded. A test can
  // therefore compare them with exact numbers.
  int propagated;
  const vname *propagatedSelector;
  int refreshedAttribute;
  int refreshedAll;
  const void *title;
} Item;

Item *asItem(vobject *object) { return reinterpret_cast<Item *>(object); }

void itemInit(vinstance *instance) {
  vclassGetSlot(vobjectGetAttributedClass(), vinstanceSLOT_INIT)(instance);
  Item *item = reinterpret_cast<Item *>(instance);
  item->propagated = item->refreshedAttribute = item->refreshedAll = 0;
  item->propagatedSelector = nullptr;
  item->title = nullptr;
}
// The superclass copies the object part, tag included. The item's own fields are reset instead of
// copied, so a clone starts without the source's counts and title.
vobject *itemCopyInit(vobject *source, vobject *memory) {
  vclassGetSlot(vobjectGetAttributedClass(), vobjectSLOT_COPY_INIT)(source, memory);
  asItem(memory)->propagated = asItem(memory)->refreshedAttribute = asItem(memory)->refreshedAll = 0;
  asItem(memory)->propagatedSelector = nullptr;
  asItem(memory)->title = nullptr;
  return memory;
}
// Resets the same fields as itemInit, since a load does not go through that function and would
// leave them unset.
void itemLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetAttributedClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  asItem(memory)->propagated = asItem(memory)->refreshedAttribute = asItem(memory)->refreshedAll = 0;
  asItem(memory)->propagatedSelector = nullptr;
  asItem(memory)->title = nullptr;
}
// The number is ignored because "Title" is the only attribute in the class's dictionary.
void itemSetAt(vobject *object, int, const void *value) { asItem(object)->title = value; }
void itemPropagate(vobject *object, const vname *selector, vdict *) {
  asItem(object)->propagated++;
  asItem(object)->propagatedSelector = selector;
}
// Replaces the real refresh with a count: no command space is consulted and no attribute changes.
void itemRefreshAttribute(vobject *object, const vname *) { asItem(object)->refreshedAttribute++; }
void itemRefreshAttributes(vobject *object) { asItem(object)->refreshedAll++; }

vclass *getItemClass() {
  static vclass *cls = [] {
    vclass *c = vclassSpawn(vobjectGetAttributedClass(), vobjectATTRIBUTED_RECORD_SIZE);
    // Makes room for the fields behind the object part; it has to be set before any item is
    // created.
    vclassSetInstanceSize(c, sizeof(Item));
    vclassSetGlobalName(c, vscribeLiteral("testItem"));
    vclassSetSlot(c, vinstanceSLOT_INIT, itemInit);
    vclassSetSlot(c, vobjectSLOT_COPY_INIT, itemCopyInit);
    vclassSetSlot(c, vobjectSLOT_LOAD_INIT, itemLoadInit);
    vclassSetSlot(c, vobjectSLOT_PROPAGATE_NOTIFY, itemPropagate);
    vclassSetSlot(c, vobjectSLOT_REFRESH_ATTRIBUTE, itemRefreshAttribute);
    vclassSetSlot(c, vobjectSLOT_REFRESH_ATTRIBUTES, itemRefreshAttributes);
    vclassSetSlot(c, vobjectSLOT_SET_ATTRIBUTE_AT, itemSetAt);
    vdict *attributes = vdictCreate(vnameHash);
    static const vobjectNamedValue table[] = {{"Title", 1}};
    vobjectAddNamedValues(attributes, table, 1);
    vclassSetSlot(c, vobjectSLOT_ATTRIBUTE_DICT, attributes);
    return c;
  }();
  return cls;
}

// A named subclass of vobjectList (as the item lists of dialogs are).
vclass *getItemListClass() {
  static vclass *cls = [] {
    // Adds no fields, so the inherited instance size is enough. Only the name differs, which is
    // what a stored "Class" tag refers to.
    vclass *c = vclassSpawn(vobjectGetListClass(), vobjectLIST_RECORD_SIZE);
    vclassSetGlobalName(c, vscribeLiteral("testItemList"));
    return c;
  }();
  return cls;
}

// The caller owns the item until a list takes it. The tag setter hands the object back, which lets
// the result be passed straight to an append.
vobject *item(const char *tag) {
  vobject *object = reinterpret_cast<vobject *>(vinstanceCreate(getItemClass()));
  return tag ? vobjectSetTag(object, N(tag)) : object;
}

// With no class given, the list is a plain vobjectList. Lists own their elements, so destroying
// one destroys the items still in it.
vobjectList *newList(vclass *cls = nullptr) {
  return reinterpret_cast<vobjectList *>(vinstanceCreate(cls ? cls : vobjectGetListClass()));
}

// Takes an untyped pointer so that lists, items and lists in local variables can share one call.
// The pointer must address the start of an object.
void destroy(void *object) { vinstanceDestroy(static_cast<vinstance *>(object)); }

// The tags of the elements, "-" for none.
std::string tagsOf(const vobjectList *list) {
  std::string text;
  for (int i = 0; i < vobjectListCount(list); ++i) {
    const vname *tag = vobjectGetTag(vobjectListAt(list, i));
    // Tags are joined without a separator, which is unambiguous for the one-letter tags of listOf
    // but runs longer ones together, such as "firstplain-".
    text += tag ? tag : "-";
  }
  return text;
}

// A list of items tagged by the letters of `tags`.
vobjectList *listOf(const char *tags) {
  vobjectList *list = newList();
  // An empty string gives an empty list, and "abc" gives three items in that order, each tagged
  // with one letter.
  for (const char *at = tags; *at; ++at) vobjectListAppend(list, item(std::string(1, *at).c_str()));
  return list;
}

TEST(ObjectList, RoomStartsAtFourAndDoubles) {
  vobjectList *list = newList();
  EXPECT_EQ(vobjectListCount(list), 0);
  EXPECT_EQ(vobjectListCapacity(list), 4);
  // The capacity after each append. The fifth item does not fit in 4 and doubles the room to 8,
  // and the ninth doubles it to 16.
  const int expected[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
  for (int i = 0; i < 9; ++i) {
    vobjectListAppend(list, item(nullptr));
    EXPECT_EQ(vobjectListCapacity(list), expected[i]) << "after " << i + 1;
  }
  EXPECT_EQ(vobjectListCount(list), 9);
  EXPECT_EQ(vclassGetName(vobjectGetListClass()), N("vobjectList"));
  EXPECT_EQ(vclassGetSuperclass(vobjectGetListClass()), vobjectGetAttributedClass());
  destroy(list);
}

TEST(ObjectList, MovesShiftTheElementsBetween) {
  struct Case {
    int from, to;
    const char *expected;
  };
  // `to` is the index the element has after the move. For 0 to 2, "a" is taken out, "b" and "c"
  // shift down, and "a" lands at 2, giving "bca".
  const Case cases[] = {{0, 2, "bca"}, {2, 0, "cab"}, {1, 1, "abc"}, {0, 1, "bac"}, {2, 1, "acb"}};
  for (const Case &c : cases) {
    vobjectList *list = listOf("abc");
    vobjectListMove(list, c.from, c.to);
    EXPECT_EQ(tagsOf(list), c.expected) << c.from << " to " << c.to;
    destroy(list);
  }
}

TEST(ObjectList, RemovedAndReplacedElementsStayAliveForTheCaller) {
  vobjectList *list = listOf("abc");
  // Fetched before the removal, as the list gives no way to reach the element afterwards.
  vobject *b = vobjectListAt(list, 1);
  vobjectListRemoveAt(list, 1);
  EXPECT_EQ(tagsOf(list), "ac");
  EXPECT_EQ(vobjectGetTag(b), N("b"));  // still alive: the sanitizer would see a use after free

  vobject *a = vobjectListAt(list, 0);
  // The old element at 0 is not destroyed but passes to the caller, which is why `a` was fetched
  // first and is destroyed below.
  vobjectListSetAt(list, 0, b);
  EXPECT_EQ(tagsOf(list), "bc");
  // Gives `b` back to the caller a second time. Without this, destroying both `b` and the list
  // would destroy it twice.
  vobjectListRemove(list, b);
  EXPECT_EQ(tagsOf(list), "c");
  destroy(a);
  destroy(b);

  vobject *first = item("f");
  vobjectListInsert(list, first, 0);
  // An insert at the count is allowed and appends. Starting from "c", the steps give "fc", then
  // "fcl", then "fmcl".
  vobjectListInsert(list, item("l"), 2);
  vobjectListInsert(list, item("m"), 1);
  EXPECT_EQ(tagsOf(list), "fmcl");
  // Taking out "f" leaves "mcl", and index 3 is then the end, so the result is "mclf".
  vobjectListMoveObject(list, first, 3);
  EXPECT_EQ(tagsOf(list), "mclf");
  EXPECT_EQ(vobjectListIndex(list, first), 3);
  EXPECT_EQ(vobjectListIndexOfTag(list, N("c")), 1);
  EXPECT_EQ(vobjectListIndexOfTag(list, N("z")), -1);
  EXPECT_EQ(vobjectListFindTag(list, N("l")), vobjectListAt(list, 2));
  EXPECT_EQ(vobjectListFindTag(list, N("z")), nullptr);
  destroy(list);
}

TEST(ObjectList, IndicesOutsideTheListRaiseRangeAndChangeNothing) {
  vobjectList *list = listOf("abc");
  vobject *stray = item("s");
  struct Case {
    const char *what;
    std::function<void()> call;
  };
  // For three elements the valid indices are 0 to 2, except that an insert also takes 3, the end.
  // So 3 fails in the other calls, but the insert is tried with 4.
  const Case cases[] = {
      {"remove -1", [&] { vobjectListRemoveAt(list, -1); }},
      {"remove 3", [&] { vobjectListRemoveAt(list, 3); }},
      {"set -1", [&] { vobjectListSetAt(list, -1, stray); }},
      {"set 3", [&] { vobjectListSetAt(list, 3, stray); }},
      {"move from 3", [&] { vobjectListMove(list, 3, 0); }},
      {"move to 3", [&] { vobjectListMove(list, 0, 3); }},
      {"move from -1", [&] { vobjectListMove(list, -1, 0); }},
      {"insert at 4", [&] { vobjectListInsert(list, stray, 4); }},
      {"insert at -1", [&] { vobjectListInsert(list, stray, -1); }},
      {"at 3", [&] { vobjectListAt(list, 3); }},
  };
  for (const Case &c : cases) {
    // Checked after each call, because a failing operation must raise before it shifts anything or
    // takes `stray`.
    EXPECT_EQ(raised(c.call), &vexArgRangeClass) << c.what;
    EXPECT_EQ(tagsOf(list), "abc") << c.what;
  }
  // Objects not in the list: Arg.
  EXPECT_EQ(raised([&] { vobjectListRemove(list, stray); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vobjectListMoveObject(list, stray, 0); }), &vexArgClass);
  // Asking for the index of a missing object is not an error and answers -1, unlike removing or
  // moving it.
  EXPECT_EQ(vobjectListIndex(list, stray), -1);
  EXPECT_EQ(tagsOf(list), "abc");
  // None of the failed calls took ownership, so it is still the caller's to destroy.
  destroy(stray);
  destroy(list);
}

TEST(ObjectList, CorrespondingElementsAreCheckedAgainstBothLists) {
  vobjectList *list = listOf("abc");
  vobjectList *other = listOf("xyz");
  vobjectList *shorter = listOf("p");
  vobject *stray = item("s");
  // Pairs elements by position: "c" has index 2 in `list`, so the answer is the element at index 2
  // of `other`.
  EXPECT_EQ(vobjectListGetCorresponding(list, vobjectListAt(list, 2), other), vobjectListAt(other, 2));
  EXPECT_EQ(vobjectListGetCorresponding(list, nullptr, other), nullptr);
  EXPECT_EQ(raised([&] { vobjectListGetCorresponding(list, stray, other); }), &vexArgClass);
  // "b" is found at index 1, but `shorter` has only index 0. The failure is therefore one of
  // range, not of an unknown object.
  EXPECT_EQ(raised([&] { vobjectListGetCorresponding(list, vobjectListAt(list, 1), shorter); }), &vexArgRangeClass);
  EXPECT_EQ(vobjectListGetCorresponding(list, vobjectListAt(list, 0), shorter), vobjectListAt(shorter, 0));
  for (void *object : {static_cast<void *>(list), static_cast<void *>(other), static_cast<void *>(shorter),
                       static_cast<void *>(stray)})
    destroy(object);
}

TEST(ObjectList, CopiesAreDeep) {
  // Five elements, one more than the initial room, so the source's capacity has doubled to 8 while
  // its count is 5.
  vobjectList *source = listOf("abcde");
  vobjectSetTag(&source->object, N("source"));

  auto *clone = reinterpret_cast<vobjectList *>(vobjectClone(&source->object));
  EXPECT_EQ(tagsOf(clone), "abcde");
  EXPECT_EQ(vobjectGetTag(&clone->object), N("source"));
  // A copy gets room for the elements, not the source's spare room: 5 here, although the source
  // has 8.
  EXPECT_EQ(vobjectListCapacity(clone), 5);
  for (int i = 0; i < 5; ++i) {
    // Each element is a new object of the same class; shared elements would be destroyed twice
    // when both lists go.
    EXPECT_NE(vobjectListAt(clone, i), vobjectListAt(source, i));
    EXPECT_EQ(vobjectClassOf(vobjectListAt(clone, i)), getItemClass());
  }

  // Copying over a list destroys what it held; a short array grows to fit.
  vobjectList *destination = listOf("xy");
  vobjectList *small = listOf("");
  vobjectCopy(&source->object, &destination->object);
  EXPECT_EQ(tagsOf(destination), "abcde");
  // The array of 4 was too short for five elements and grew to exactly 5 instead of doubling to 8.
  EXPECT_EQ(vobjectListCapacity(destination), 5);
  vobjectCopy(&small->object, &destination->object);
  EXPECT_EQ(tagsOf(destination), "");
  // The tag is copied even when it is null, so the "source" tag from the previous copy is gone.
  EXPECT_EQ(vobjectGetTag(&destination->object), nullptr);
  // A list copied onto itself keeps its elements.
  vobjectCopy(&source->object, &source->object);
  // A copy that destroyed the destination's elements first would have lost them here, since source
  // and destination are the same list.
  EXPECT_EQ(tagsOf(source), "abcde");

  // Into caller memory: a plain vobjectList even from a subclass.
  vobjectList *sub = newList(getItemListClass());
  vobjectListAppend(sub, item("q"));
  // Left uninitialised on purpose of the call below, which sets up the whole object, its class
  // included.
  vobjectList into;
  EXPECT_EQ(vobjectListCloneInto(sub, &into), &into);
  EXPECT_EQ(vobjectClassOf(&into.object), vobjectGetListClass());
  EXPECT_EQ(tagsOf(&into), "q");
  // One element, yet room for four: the initial capacity is the least a copy gets.
  EXPECT_EQ(vobjectListCapacity(&into), 4);
  auto *subClone = reinterpret_cast<vobjectList *>(vobjectClone(&sub->object));
  // Unlike the clone into caller memory, a clone that allocates its own instance keeps the
  // subclass.
  EXPECT_EQ(vobjectClassOf(&subClone->object), getItemListClass());
  for (void *object : {static_cast<void *>(source), static_cast<void *>(clone), static_cast<void *>(destination),
                       static_cast<void *>(small), static_cast<void *>(sub), static_cast<void *>(&into),
                       static_cast<void *>(subClone)})
    destroy(object);
}

TEST(ObjectList, NotificationsAndRefreshesReachEveryElementAndNestedLists) {
  vobjectList *outer = listOf("ab");
  vobjectList *inner = listOf("c");
  // From here on `outer` owns `inner`, so the single destroy at the end frees both lists and all
  // three items.
  vobjectListAppend(outer, &inner->object);
  vdict *notification = vdictCreate(vnameHash);
  // A notification sent to the list itself reaches the elements as a propagated one. Together with
  // the explicit propagation below, that makes two for each item.
  vobjectNotify(&outer->object, N("Changed"), notification);
  vobjectPropagateNotify(&outer->object, N("Again"), notification);
  for (vobject *element : {vobjectListAt(outer, 0), vobjectListAt(outer, 1), vobjectListAt(inner, 0)}) {
    EXPECT_EQ(asItem(element)->propagated, 2);
    // Holds the selector of the latest call, so this also confirms the order of the two
    // notifications.
    EXPECT_EQ(asItem(element)->propagatedSelector, N("Again"));
  }
  vdictDestroy(notification);

  vobjectRefreshAttribute(&outer->object, N("Title"));
  vobjectRefreshAttributes(&outer->object);
  // Looks at one direct element and the one in the nested list, as the refresh has to pass through
  // `inner` to reach "c".
  for (vobject *element : {vobjectListAt(outer, 0), vobjectListAt(inner, 0)}) {
    EXPECT_EQ(asItem(element)->refreshedAttribute, 1);
    EXPECT_EQ(asItem(element)->refreshedAll, 1);
  }
  destroy(outer);
}

// ---- stored lists --------------------------------------------------------------------------

using restest::Path;

class StoredList : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The default format must be set before the file is created, because it decides how the new
    // file is laid out. The previous value is kept for TearDown, since the setting outlives the
    // test.
    saved = vresourceSetDefaultFormat(static_cast<uint32_t>(GetParam()));
    Path path("lists.res");
    root = vresourceCreateFile(path.path, 0600);
  }
  void TearDown() override {
    vresourceCloseFile(root);
    vresourceSetDefaultFormat(saved);
  }
  // Closes and opens the file again, so that what follows is read from the stored file and not
  // from the state of the first handle.
  void reopen() {
    vresourceCloseFile(root);
    // Drops the closed handle before the open, so `root` does not refer to a closed file if
    // opening raises.
    root = 0;
    Path path("lists.res");
    root = vresourceOpenFile(path.path, vfsOPEN_READ_WRITE);
  }
  uint32_t saved = 0;
  vresource root = 0;
};

TEST_P(StoredList, ElementsComeBackInOrderWithTheirClasses) {
  vobjectList *list = newList(getItemListClass());
  vobjectSetTag(&list->object, N("items"));
  vobjectListAppend(list, item("first"));
  // An element of the base class, which knows a tag but no attributes, shows that a list may mix
  // classes.
  vobjectListAppend(list, vobjectSetTag(reinterpret_cast<vobject *>(vinstanceCreate(vobjectGetClass())), N("plain")));
  vobjectList *nested = listOf("xy");
  vobjectListAppend(list, &nested->object);
  vobjectStore(&list->object, vresourceMake(root, N("list")));
  vobjectList *empty = newList();
  vobjectStore(&empty->object, vresourceMake(root, N("empty")));
  // The originals are gone before anything is loaded, so the loaded lists cannot depend on them.
  destroy(empty);
  destroy(list);

  reopen();
  vresource stored = vresourceGet(root, N("list"));
  EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("testItemList"));
  // The count covers direct elements only; the two items of the nested list are stored within the
  // third entry.
  EXPECT_EQ(vresourceCount(vresourceGet(stored, N("Objects"))), 3u);
  auto *loaded = reinterpret_cast<vobjectList *>(vobjectLoadNew(stored));
  EXPECT_EQ(vobjectClassOf(&loaded->object), getItemListClass());
  EXPECT_EQ(vobjectGetTag(&loaded->object), N("items"));
  ASSERT_EQ(vobjectListCount(loaded), 3);
  EXPECT_EQ(vobjectClassOf(vobjectListAt(loaded, 0)), getItemClass());
  EXPECT_EQ(vobjectClassOf(vobjectListAt(loaded, 1)), vobjectGetClass());
  EXPECT_EQ(vobjectClassOf(vobjectListAt(loaded, 2)), vobjectGetListClass());
  // The trailing "-" is the nested list, which was never given a tag.
  EXPECT_EQ(tagsOf(loaded), "firstplain-");
  EXPECT_EQ(tagsOf(reinterpret_cast<vobjectList *>(vobjectListAt(loaded, 2))), "xy");
  destroy(loaded);

  vresource emptyStored = vresourceGet(root, N("empty"));
  // An empty list still writes its "Objects" array. That matters because a stored list without the
  // array fails to load.
  EXPECT_EQ(vresourceGetType(emptyStored, N("Objects")), vresARRAY);
  EXPECT_EQ(vresourceCount(vresourceGet(emptyStored, N("Objects"))), 0u);
  vobjectList into;
  vobjectListLoadInto(&into, emptyStored);
  EXPECT_EQ(vobjectListCount(&into), 0);
  EXPECT_EQ(vobjectListCapacity(&into), 4);
  destroy(&into);
}

// Runs each StoredList test once with the chunk flag and once with 0, the B-tree format.
INSTANTIATE_TEST_SUITE_P(Formats, StoredList, ::testing::Values(vresourceFLAG_CHUNK, 0),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(info.param ? "Chunk" : "BTree");
                         });

class ListResource : public ::testing::Test {
 protected:
  void SetUp() override {
    // Classes are created on first use, and a stored class name can only be resolved once its
    // class exists. The tests write "testItem" by hand, so the class is made up front.
    getItemClass();
    root = vresourceCreateScratch();
  }
  void TearDown() override { vresourceCloseFile(root); }
  vresource root = 0;
};

TEST_F(ListResource, LoadIntoTakesTheStoredListClassOrAPlainList) {
  // Has no "Class" tag at first, so loading falls back on a plain vobjectList. The same resource
  // is tagged anew for the later cases.
  vresource bare = vresourceMake(root, N("bare"));
  vresource objects = vresourceCreateArray(bare, N("Objects"), vresDICTIONARY, 1);
  vresourceSetTag(vresourceCreateArrayElement(objects, 0, vresDICTIONARY), N("Class"), N("testItem"));
  vobjectList plain;
  vobjectListLoadInto(&plain, bare);
  EXPECT_EQ(vobjectClassOf(&plain.object), vobjectGetListClass());
  ASSERT_EQ(vobjectListCount(&plain), 1);
  EXPECT_EQ(vobjectClassOf(vobjectListAt(&plain, 0)), getItemClass());
  destroy(&plain);

  // Creates the class so that the name stored on the next line can be found.
  getItemListClass();
  vresourceSetTag(bare, N("Class"), N("testItemList"));
  vobjectList sub;
  vobjectListLoadInto(&sub, bare);
  EXPECT_EQ(vobjectClassOf(&sub.object), getItemListClass());
  destroy(&sub);

  // A stored object that is not a list is not loaded where a list belongs.
  vresourceSetTag(bare, N("Class"), N("testItem"));
  // Not destroyed at the end, because the failed load leaves no object in it.
  vobjectList notAList;
  auto [cls, message] = raisedWithMessage([&] { vobjectListLoadInto(&notAList, bare); });
  EXPECT_EQ(cls, &vobjectUndefinedClassClass);
  EXPECT_EQ(message, "resource object's class is not a list class");
}

// A list whose stored form is damaged raises and leaves nothing behind (the
// leak checker watches the elements loaded before the failure).
TEST_F(ListResource, DamagedStoredListsRaiseWithoutLeaking) {
  vresource noObjects = vresourceMake(root, N("no objects"));
  vresourceSetTag(noObjects, N("Class"), N("vobjectList"));
  // Accepts whatever exception the missing "Objects" array causes; only the failure itself is
  // checked.
  EXPECT_NE(raised([&] { vobjectLoadNew(noObjects); }), nullptr);

  vresource badElement = vresourceMake(root, N("bad element"));
  vresourceSetTag(badElement, N("Class"), N("vobjectList"));
  // Elements 0 and 1 are good and element 2 names an unknown class, so the load fails after two
  // items have been created.
  vresource objects = vresourceCreateArray(badElement, N("Objects"), vresDICTIONARY, 3);
  vresourceSetTag(vresourceCreateArrayElement(objects, 0, vresDICTIONARY), N("Class"), N("testItem"));
  vresourceSetTag(vresourceCreateArrayElement(objects, 1, vresDICTIONARY), N("Class"), N("testItem"));
  vresourceSetTag(vresourceCreateArrayElement(objects, 2, vresDICTIONARY), N("Class"), N("testNowhere"));
  // The two items loaded before the failure are destroyed again, and the
  // list's own memory goes back to its pool.
  vobjectList *live = newList();
  vobject *liveItem = item("live");
  // Baselines taken with one list and one item alive, so a leak would raise a count and an element
  // freed once too often would lower it.
  size_t items = vpoolCountInUse(vclassGetInstancePool(getItemClass()));
  size_t lists = vpoolCountInUse(vclassGetInstancePool(vobjectGetListClass()));
  EXPECT_EQ(raised([&] { vobjectLoadNew(badElement); }), &vobjectUndefinedClassClass);
  // This list lives in a local variable, so only its elements come from a pool. After the failure
  // it must not be destroyed.
  vobjectList memory;
  EXPECT_EQ(raised([&] { vobjectListLoadInto(&memory, badElement); }), &vobjectUndefinedClassClass);
  EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(getItemClass())), items);
  EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(vobjectGetListClass())), lists);
  destroy(live);
  destroy(liveItem);
}

// testBigList: a list subclass with a field of its own that its load
// writes, so its instances need more room than a vobjectList.
typedef struct BigList {
  // Must come first, so that a BigList can be used wherever a vobjectList or vobject pointer is
  // expected.
  vobjectList list;
  int extra;
} BigList;

void bigListLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetListClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  // Lies beyond the end of a vobjectList, so this write is only valid in memory of BigList's size.
  reinterpret_cast<BigList *>(memory)->extra = 1;
}

vclass *getBigListClass() {
  static vclass *cls = [] {
    vclass *c = vclassSpawn(vobjectGetListClass(), vobjectLIST_RECORD_SIZE);
    // The load compares this size with that of the memory's class, so it has to state the real
    // size of the struct.
    vclassSetInstanceSize(c, sizeof(BigList));
    vclassSetGlobalName(c, vscribeLiteral("testBigList"));
    vclassSetSlot(c, vobjectSLOT_LOAD_INIT, bigListLoadInit);
    return c;
  }();
  return cls;
}

// Memory that holds a vobjectList takes no stored list class that needs
// more room: a hostile file naming one is refused before the memory is
// written (the sanitizer would see the write past it).
TEST_F(ListResource, LoadIntoRefusesAListClassLargerThanTheMemory) {
  getBigListClass();
  vresource big = vresourceMake(root, N("big"));
  vresourceSetTag(big, N("Class"), N("testBigList"));
  // An empty but present array, so the load cannot fail for a missing "Objects" or a bad element,
  // leaving the class size as the reason.
  vresourceCreateArray(big, N("Objects"), vresDICTIONARY, 0);
  vobjectList memory;
  // Fills the memory with a known pattern. Comparing it with a second block filled alike shows
  // that not a single byte was written, not even the object's header.
  std::memset(&memory, 0x5A, sizeof memory);
  auto [cls, message] = raisedWithMessage([&] { vobjectListLoadInto(&memory, big); });
  EXPECT_EQ(cls, &vobjectUndefinedClassClass);
  EXPECT_EQ(message, "resource object's class is larger than the memory's class");
  vobjectList untouched;
  std::memset(&untouched, 0x5A, sizeof untouched);
  EXPECT_EQ(std::memcmp(&memory, &untouched, sizeof memory), 0);

  // In memory of its own size it loads.
  auto *loaded = reinterpret_cast<BigList *>(vobjectLoadNew(big));
  EXPECT_EQ(vobjectClassOf(&loaded->list.object), getBigListClass());
  // Set by bigListLoadInit, which shows that the subclass's load ran in full.
  EXPECT_EQ(loaded->extra, 1);
  destroy(loaded);
}

// Lists nested `depth` deep under `at` (the outermost has Class
// vobjectList, each holds the next as its only element), the innermost
// holding one item.
void storeNestedLists(vresource at, int depth) {
  // Each round turns `at` into a list and steps into its only element. A depth of 2 writes list,
  // list, item, and a depth of 0 just the item.
  for (int level = 0; level < depth; ++level) {
    vresourceSetTag(at, N("Class"), N("vobjectList"));
    vresource objects = vresourceCreateArray(at, N("Objects"), vresDICTIONARY, 1);
    at = vresourceCreateArrayElement(objects, 0, vresDICTIONARY);
  }
  // The item counts as a level as well, so the stored objects are depth + 1 deep.
  vresourceSetTag(at, N("Class"), N("testItem"));
}

// A hostile file can nest lists without end: loading stops at the depth
// limit with a clear exception, frees what it had loaded, and the next load
// starts from depth 0 again.
TEST_F(ListResource, NestingBeyondTheLoadDepthLimitRaisesAndFreesEverything) {
  vresource deepest = vresourceMake(root, N("deepest allowed"));
  storeNestedLists(deepest, vobjectLOAD_DEPTH_LIMIT - 1);  // with the item: the limit
  vresource tooDeep = vresourceMake(root, N("too deep"));
  // One list more than above: with the item this makes the limit plus one, the smallest depth that
  // must fail.
  storeNestedLists(tooDeep, vobjectLOAD_DEPTH_LIMIT);

  vobjectList *live = newList();
  vobject *liveItem = item("live");
  size_t items = vpoolCountInUse(vclassGetInstancePool(getItemClass()));
  size_t lists = vpoolCountInUse(vclassGetInstancePool(vobjectGetListClass()));
  // The second round repeats everything after a failure. Were the depth not reset when a load
  // raises, the deepest allowed list would fail to load.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto [cls, message] = raisedWithMessage([&] { vobjectLoadNew(tooDeep); });
    EXPECT_EQ(cls, &vexModuleLimitClass);
    EXPECT_EQ(message, "stored objects are nested too deeply");
    vobjectList memory;
    EXPECT_EQ(raised([&] { vobjectListLoadInto(&memory, tooDeep); }), &vexModuleLimitClass);
    // The failure happens at the innermost level, so every list around it has to be released on
    // the way out.
    EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(getItemClass())), items);
    EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(vobjectGetListClass())), lists);

    vobject *loaded = vobjectLoadNew(deepest);
    // Counts the outermost object as 1 and adds one for each step inward. With two lists and an
    // item it would go 1, 2, 3 and stop at the item, the first object that is not a list.
    int depth = 1;
    for (vobject *at = loaded; vobjectClassOf(at) == vobjectGetListClass(); ++depth) {
      ASSERT_EQ(vobjectListCount(reinterpret_cast<vobjectList *>(at)), 1);
      at = vobjectListAt(reinterpret_cast<vobjectList *>(at), 0);
    }
    EXPECT_EQ(depth, vobjectLOAD_DEPTH_LIMIT);
    // One call frees the whole nest, since each list destroys the element it holds.
    destroy(loaded);
  }
  destroy(live);
  destroy(liveItem);
}

TEST(ObjectList, ApplyAttributeDictGivesEachElementTheValueForItsTag) {
  vobjectList *list = listOf("abc");
  // The fourth element has no tag, so no value can be meant for it and its title must stay null.
  vobjectListAppend(list, item(nullptr));
  const char forA[] = "for a", forC[] = "for c";
  vdict *values = vdictCreate(vnameHash);
  vdictSet(values, N("a"), forA);
  vdictSet(values, N("c"), forC);
  vobjectListApplyAttributeDict(list, N("Title"), values);
  // Can go before the titles are checked, because the items hold pointers to the local arrays and
  // not to the dictionary.
  vdictDestroy(values);
  // One entry for each element in list order: "b" has a tag with no value offered, and the last
  // item has no tag.
  const void *expected[] = {forA, nullptr, forC, nullptr};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(asItem(vobjectListAt(list, i))->title, expected[i]) << i;
  destroy(list);
}

}  // namespace

namespace {

// The object classes start on first use; a start that fails part-way (any
// one heap allocation refused) leaves nothing half-made behind, so the next
// call starts them afresh and everything works.
TEST(ObjectStartUp, RecoversFromEachFailedAllocation) {
  // Done outside the function under test, so that the refused allocations fall on the start of the
  // object classes and not on that of the command module.
  vcommandGetSpaceClass();  // the command module is started beforehand
  expectRecoversFromEachFailedAllocationForked(
      [] {
        // The function has to use the classes from their first call on, as it is run to provoke
        // each failure and must then give a correct result.
        vobject *object = reinterpret_cast<vobject *>(vinstanceCreate(vobjectGetAttributedClass()));
        vobjectSetTag(object, vnameInternLiteral("started"));
        int help = vobjectIssueCommand(object, vnameInternLiteral("Help"), nullptr);
        vobjectList *list = reinterpret_cast<vobjectList *>(vinstanceCreate(vobjectGetListClass()));
        // The list now owns the object, so it is not destroyed separately below.
        vobjectListAppend(list, object);
        vobject *clone = vobjectClone(&list->object);
        // Worked out before the clean-up, because it reads the clone's count. "Help" answering 1
        // shows that the command space was built, and the count of 1 that the list class copies
        // its elements.
        bool correct = help == 1 && vobjectListCount(reinterpret_cast<vobjectList *>(clone)) == 1 &&
                       vobjectGetCommandClass() != nullptr;
        vinstanceDestroy(&clone->instance);
        vinstanceDestroy(&list->object.instance);
        return correct;
      },
      20);
}

}  // namespace
