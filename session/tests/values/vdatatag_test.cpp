// Datatags: the predefined ones, creation, the kind-specific accessors,
// member iteration, the dump, the exception records and the exit.
#include "session/values/vdatatag.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/vmain.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"
#include "session/tests/values/values_test.h"
#include "session/values/vdatatagscrap.h"

namespace {

using namespace valtest;

// Checks datatags from the shared predefined ones to those constructed by kind: how they are
// named, filled, walked, printed and destroyed. Predefined datatags are compared by pointer and
// looked up in tables indexed by kind number. Constructed ones are freed by the Datatag and
// Compound holders, unless they are added to a group, which then destroys them; a datatag must
// have just one of these owners. Refusals are caught in a Raised record, so that class, message
// and argument can still be checked once the exception is discarded. The last test runs a whole
// process exit in a child process.
const char *const kKindNames[] = {
    "Boolean",     "Character",       "Byte",     "UnsignedByte",     "Short",   "UnsignedShort",
    "Integer",     "UnsignedInteger", "Longlong", "UnsignedLonglong", "Fixed",   "SingleFloat",
    "DoubleFloat", "String",          "Tag",      "Opaque",           "Datatag", "List",
    "Scrap"};

// Runs parallel to kKindNames: the entry at an index belongs to the kind of that number. Several
// kinds share a class: 2 to 7, Byte to UnsignedInteger, use the Integer scrap, 8 and 9 the
// Longlong scrap, 11 and 12 the Float scrap. The table holds functions, so a class is fetched only
// when a test calls its entry.
vclass *(*const kScrapClasses[])(void) = {
    vdatatagBooleanScrap, vdatatagCharacterScrap, vdatatagIntegerScrap, vdatatagIntegerScrap,  vdatatagIntegerScrap,
    vdatatagIntegerScrap, vdatatagIntegerScrap,   vdatatagIntegerScrap, vdatatagLonglongScrap, vdatatagLonglongScrap,
    vdatatagFixedScrap,   vdatatagFloatScrap,     vdatatagFloatScrap,   vdatatagStringScrap,   vdatatagTagScrap,
    vdatatagOpaqueScrap,  vdatatagDatatagScrap,   vdatatagListScrap,    vdatatagScrapScrap};

// Collects members until the iterator ends or `most` are seen. The limit makes a walk that never
// ends fail the comparison instead of hanging, and lets a caller stop halfway. The size is tested
// before vdatatagIterNext, so with a limit of 2 the iterator is not moved on a third time. Null
// members are collected too.
std::vector<vdatatag *> membersOf(vdatatagIterator *iterator, int most = 10) {
  std::vector<vdatatag *> seen;
  while (static_cast<int>(seen.size()) < most && vdatatagIterNext(iterator)) seen.push_back(vdatatagIterGet(iterator));
  return seen;
}

TEST(DatatagTest, PredefinedDatatagsAreNamedInTheBuiltinGroup) {
  vdatatagGroup *builtin = vdatatagGetBuiltinGroup();
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(builtin, vdatatagFindGroup(N("vdatatag")));
  // The loop indexes both tables above up to this count, so a new primitive kind needs an entry at
  // the same place in each.
  for (int kind = 0; kind < vdatatagPRIMITIVE_COUNT; ++kind) {
    vdatatag *datatag = vdatatagGetPrimitive(kind);
    ASSERT_NE(datatag, nullptr) << kind;
    // The flags of a fresh datatag hold the bare kind number, with no other bit set.
    EXPECT_EQ(datatag->flags, static_cast<uint32_t>(kind));
    EXPECT_EQ(datatag->name, N(kKindNames[kind]));
    EXPECT_EQ(datatag->group, builtin);
    EXPECT_EQ(vdatatagFindInGroup(builtin, N(kKindNames[kind])), datatag);
    EXPECT_EQ(datatag->scrapClass, kScrapClasses[kind]()) << kKindNames[kind];
    EXPECT_EQ(datatag->instance.isa, vdatatagGetDefaultClass());
  }
}

TEST(DatatagTest, GetPrimitiveAtTheEdges) {
  EXPECT_EQ(vdatatagGetPrimitive(18)->name, N("Scrap"));
  EXPECT_EQ(vdatatagGetPrimitive(19), nullptr);  // Pointer has none
  // Three outcomes meet at this edge: 18 is the last predefined datatag, 19 gives null, and the
  // numbers tried beyond it raise a range error, as -1 does.
  for (int kind : {20, 25, 26, -1}) {
    Raised got = raisedRecord([&] { vdatatagGetPrimitive(kind); });
    EXPECT_EQ(got.cls, &vexArgRangeClass) << kind;
    // raisedRecord turns a null message into an empty string, so this accepts an exception raised
    // without a message.
    EXPECT_EQ(got.message, "") << kind;
  }
}

TEST(DatatagTest, CreateMakesEmptyConstructedDatatags) {
  // Unlike vdatatagGetPrimitive, creation answers a bad kind with null and raises nothing. The
  // primitive kinds 0, 5 and 18 are refused in the same way as -1 and 26, so a primitive is
  // obtained only through vdatatagGetPrimitive.
  for (int kind : {-1, 0, 5, 18, 26}) EXPECT_EQ(vdatatagCreate(kind), nullptr) << kind;
  struct Case {
    int kind;
    vclass *(*datatagClass)(void);
    vclass *(*scrapClass)(void);
    const char *className;
  } cases[] = {
      {vdatatagPOINTER, vdatatagGetPointerClass, vdatatagPointerScrap, "vdatatagPointerClass"},
      {vdatatagARRAY, vdatatagGetArrayClass, vdatatagArrayScrap, "vdatatagArrayClass"},
      {vdatatagSIZED_ARRAY, vdatatagGetSizedArrayClass, vdatatagSizedArrayScrap, "vdatatagSizedArrayClass"},
      {vdatatagSIZED_OPAQUE, vdatatagGetSizedOpaqueClass, vdatatagSizedOpaqueScrap, "vdatatagSizedOpaqueClass"},
      {vdatatagDICTIONARY, vdatatagGetDictClass, vdatatagDictScrap, "_vdatatagDictClass"},
      {vdatatagCOMPOUND, vdatatagGetCompoundClass, vdatatagCompoundScrap, "_vdatatagCompoundClass"},
      {vdatatagUNION, vdatatagGetUnionClass, vdatatagUnionScrap, "_vdatatagUnionClass"},
  };
  for (const Case &c : cases) {
    Datatag made(c.kind);
    ASSERT_NE(made.datatag, nullptr) << c.kind;
    EXPECT_EQ(made->flags, static_cast<uint32_t>(c.kind));
    EXPECT_EQ(made->instance.isa, c.datatagClass());
    EXPECT_EQ(vclassFindByName(vscribeLiteral(c.className)), c.datatagClass());
    EXPECT_EQ(made->scrapClass, c.scrapClass());
    // Group and name stay null until the datatag is added to a group, which sets both.
    EXPECT_EQ(made->group, nullptr);
    EXPECT_EQ(made->name, nullptr);
    vdatatagIterator members;
    vdatatagIterInit(&members, made);
    // The expected vector below holds one null for kinds up to vdatatagSIZED_ARRAY and is empty
    // for the rest. It relies on Pointer, Array and SizedArray being numbered before the other
    // constructed kinds.
    std::vector<vdatatag *> seen = membersOf(&members);
    // Pointer, Array and SizedArray have their (unset) element; the others none.
    EXPECT_EQ(seen, std::vector<vdatatag *>(c.kind <= vdatatagSIZED_ARRAY ? 1 : 0, nullptr)) << c.kind;
  }
}

TEST(DatatagTest, ScrapClassOfPredefinedDatatagsIsFixed) {
  // The call is ignored without an exception. Were it to take effect, it would change a datatag
  // shared by the whole process, and the other tests with it.
  vdatatagSetScrapClass(P(vdatatagINTEGER), vdatatagStringScrap());
  EXPECT_EQ(P(vdatatagINTEGER)->scrapClass, vdatatagIntegerScrap());
  Datatag made(vdatatagCOMPOUND);
  vdatatagSetScrapClass(made, vdatatagMyScrap());
  EXPECT_EQ(made->scrapClass, vdatatagMyScrap());
}

// Every accessor refuses a datatag of another kind with its family's
// message and the datatag, and changes nothing.
TEST(DatatagTest, AccessorsRefuseOtherKinds) {
  // Serves as the wrong kind for all families but Pointer's own, which are given the Integer
  // datatag instead.
  Datatag pointer(vdatatagPOINTER);
  vdatatag *integer = P(vdatatagINTEGER);
  struct Case {
    const char *message;
    std::function<void(vdatatag *)> call;
  } cases[] = {
      {"Pointer function called on non-Pointer datatag", [](vdatatag *d) { vdatatagGetPointerElement(d); }},
      {"Pointer function called on non-Pointer datatag", [](vdatatag *d) { vdatatagSetPointerElement(d, d); }},
      {"Array function called on non-Array datatag", [](vdatatag *d) { vdatatagGetArrayElement(d); }},
      {"Array function called on non-Array datatag", [](vdatatag *d) { vdatatagSetArrayElement(d, d); }},
      {"Sized array function called on non-Sized array datatag", [](vdatatag *d) { vdatatagGetSizedArrayCount(d); }},
      {"Sized array function called on non-Sized array datatag", [](vdatatag *d) { vdatatagSetSizedArrayCount(d, 3); }},
      {"Sized array function called on non-Sized array datatag", [](vdatatag *d) { vdatatagGetSizedArrayElement(d); }},
      {"Sized opaque function called on non-Sized opaque datatag",
       [](vdatatag *d) { vdatatagSetSizedOpaqueSize(d, 3); }},
      {"Dict function called on non-Dict datatag", [](vdatatag *d) { vdatatagDictLookup(d, N("a")); }},
      {"Dict function called on non-Dict datatag", [](vdatatag *d) { vdatatagDictSet(d, N("a"), d); }},
      {"Dict function called on non-Dict datatag", [](vdatatag *d) { vdatatagDictRemove(d, N("a")); }},
      {"Compound function called on non-Compound datatag", [](vdatatag *d) { vdatatagGetCompoundMembers(d); }},
      {"Union function called on non-Union datatag", [](vdatatag *d) { vdatatagGetUnionMember(d, 1); }},
      // Also the selector search, which would otherwise read past the datatag.
      {"Union function called on non-Union datatag", [](vdatatag *d) { vdatatagFindUnionSelector(d, 1); }},
  };
  for (const Case &c : cases) {
    // The first word of the message picks the target, so a new Pointer case must keep that wording
    // or it would be called on a real Pointer datatag, which accepts it.
    vdatatag *target = std::string(c.message).starts_with("Pointer") ? integer : pointer.datatag;
    Raised got = raisedRecord([&] { c.call(target); });
    EXPECT_EQ(got.cls, &vdatatagMismatchedClass) << c.message;
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.argument, target);
  }
  // vdatatagSetArrayElement(d, d) was among the calls made on this datatag; had it written before
  // checking the kind, the element would now be the datatag itself.
  EXPECT_EQ(vdatatagGetPointerElement(pointer), nullptr);
  EXPECT_EQ(integer->flags, static_cast<uint32_t>(vdatatagINTEGER));
}

TEST(DatatagTest, KindAccessorsStoreTheirFields) {
  Datatag sized(vdatatagSIZED_ARRAY), opaque(vdatatagSIZED_OPAQUE), pointer(vdatatagPOINTER), array(vdatatagARRAY);
  // Here the element is set before the count, while the dump test below sets the count first;
  // neither setter depends on the other.
  vdatatagSetSizedArrayElement(sized, P(vdatatagSHORT));
  vdatatagSetSizedArrayCount(sized, 3);
  vdatatagSetSizedOpaqueSize(opaque, 12);
  vdatatagSetPointerElement(pointer, P(vdatatagINTEGER));
  vdatatagSetArrayElement(array, P(vdatatagSTRING));
  EXPECT_EQ(vdatatagGetSizedArrayElement(sized), P(vdatatagSHORT));
  EXPECT_EQ(vdatatagGetSizedArrayCount(sized), 3);
  EXPECT_EQ(vdatatagGetSizedOpaqueSize(opaque), 12);
  EXPECT_EQ(vdatatagGetPointerElement(pointer), P(vdatatagINTEGER));
  EXPECT_EQ(vdatatagGetArrayElement(array), P(vdatatagSTRING));
}

TEST(DatatagTest, DictionaryEntries) {
  Datatag dict(vdatatagDICTIONARY);
  vdatatagDictSet(dict, N("count"), P(vdatatagINTEGER));
  vdatatagDictSet(dict, N("count"), P(vdatatagSHORT));  // replaces
  EXPECT_EQ(vdatatagDictLookup(dict, N("count")), P(vdatatagSHORT));
  EXPECT_EQ(vdatatagDictLookup(dict, N("other")), nullptr);
  // A missing name is an ordinary answer for a lookup, which gives null, but an error for a
  // removal. A null name is refused by lookup and set alike.
  EXPECT_EQ(raised([&] { vdatatagDictLookup(dict, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdatatagDictSet(dict, nullptr, P(0)); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdatatagDictRemove(dict, N("other")); }), &vexArgClass);
  vdatatagDictRemove(dict, N("count"));
  EXPECT_EQ(vdatatagDictLookup(dict, N("count")), nullptr);
}

TEST(DatatagTest, SetCompoundMembersAppendsUpToTheNull) {
  Datatag compound(vdatatagCOMPOUND);
  // The list is fetched once and stays valid while members are added, but its start and end are
  // read again at the end, after the last append.
  vdatataglist *members = vdatatagGetCompoundMembers(compound);
  vdatatagSetCompoundMembers(compound, nullptr);
  EXPECT_EQ(vdatataglistCount(members), 0u);
  vdatatagSetCompoundMembers(compound, P(1), P(2), nullptr);
  vdatatagSetCompoundMembers(compound, P(1), P(2), nullptr);
  // Arguments are read up to the first null, so P(4) is never seen. A call without that null would
  // read past its own arguments.
  vdatatagSetCompoundMembers(compound, P(3), nullptr, P(4));  // stops at the null
  EXPECT_EQ(std::vector<vdatatag *>(members->start, members->end),
            (std::vector<vdatatag *>{P(1), P(2), P(1), P(2), P(3)}));
}

TEST(DatatagTest, UnionSelectorsChooseMembers) {
  Datatag choice(vdatatagUNION);
  _vdatatagUnionAppend(choice, P(vdatatagINTEGER), 5);
  _vdatatagUnionAppend(choice, P(vdatatagSTRING), 7);
  // A second member under selector 5. Searches return the first match, so 5 still finds index 0
  // and Integer, and Short cannot be reached by its selector.
  _vdatatagUnionAppend(choice, P(vdatatagSHORT), 5);
  EXPECT_EQ(vdatatagFindUnionSelector(choice, 5), 0);
  EXPECT_EQ(vdatatagFindUnionSelector(choice, 7), 1);
  EXPECT_EQ(vdatatagFindUnionSelector(choice, 6), -1);
  EXPECT_EQ(vdatatagGetUnionMember(choice, 5), P(vdatatagINTEGER));
  EXPECT_EQ(vdatatagGetUnionMember(choice, 7), P(vdatatagSTRING));
  // An unknown selector gives -1 as an index but null as a member.
  EXPECT_EQ(vdatatagGetUnionMember(choice, 6), nullptr);
  for (int i = 0; i < 6; ++i) _vdatatagUnionAppend(choice, P(0), 100 + i);  // past the first room of 4
  // Three members were there already, at indexes 0 to 2. Selectors 100 to 105 take indexes 3 to 8,
  // so 105 is found at 8.
  EXPECT_EQ(vdatatagFindUnionSelector(choice, 105), 8);
  // With nine members the last index is 8, so 9 is the first one out of range.
  EXPECT_EQ(raised([&] { _vdatatagGetUnionSelector(choice, 9); }), &vexArgRangeClass);
}

TEST(DatatagTest, MemberIteration) {
  vdatatagIterator iterator;
  vdatatagIterInit(&iterator, P(vdatatagINTEGER));
  EXPECT_TRUE(membersOf(&iterator).empty());

  Datatag pointer(vdatatagPOINTER);
  vdatatagIterInit(&iterator, pointer);
  // An unset element still counts as a member: the walk yields one null, not an empty list.
  // Callers must therefore go by the result of vdatatagIterNext, not by a null from
  // vdatatagIterGet.
  EXPECT_EQ(membersOf(&iterator), std::vector<vdatatag *>{nullptr});

  Datatag sized(vdatatagSIZED_ARRAY);
  vdatatagSetSizedArrayElement(sized, P(vdatatagSHORT));
  vdatatagIterInit(&iterator, sized);
  EXPECT_EQ(membersOf(&iterator), std::vector<vdatatag *>{P(vdatatagSHORT)});

  Datatag opaque(vdatatagSIZED_OPAQUE);
  vdatatagIterInit(&iterator, opaque);
  EXPECT_TRUE(membersOf(&iterator).empty());

  Compound compound(P(1), P(2), P(3));
  vdatatagIterInit(&iterator, compound);
  // Stopping after two of three members leaves the iterator in the middle, so the reset that
  // follows has a position to go back from.
  EXPECT_EQ(membersOf(&iterator, 2), (std::vector<vdatatag *>{P(1), P(2)}));
  vdatatagIterReset(&iterator);  // a Compound restarts from its first member
  EXPECT_EQ(membersOf(&iterator), (std::vector<vdatatag *>{P(1), P(2), P(3)}));

  Datatag dict(vdatatagDICTIONARY);
  vdatatagDictSet(dict, N("a"), P(4));
  vdatatagDictSet(dict, N("b"), P(5));
  vdatatagIterInit(&iterator, dict);
  std::vector<vdatatag *> entries = membersOf(&iterator);
  // The entries are compared as a set because the test relies on no particular order of a
  // Dictionary's walk.
  EXPECT_EQ(std::set<vdatatag *>(entries.begin(), entries.end()), (std::set<vdatatag *>{P(4), P(5)}));
  vdatatagIterReset(&iterator);  // a Dictionary's walk is not restarted
  EXPECT_EQ(vdatatagIterNext(&iterator), 0);
}

// The members of a destroyed Compound stay alive (the sanitizer would
// report a use after a free).
TEST(DatatagTest, DestroyingAConstructedDatatagLeavesWhatItRefersTo) {
  // Made without a holder, because the test itself decides the order: the Compound goes first,
  // then the member is written and read, and finally it is destroyed on its own.
  vdatatag *member = vdatatagCreate(vdatatagPOINTER);
  vdatatag *compound = vdatatagCreate(vdatatagCOMPOUND);
  vdatatagSetCompoundMembers(compound, member, P(vdatatagINTEGER), nullptr);
  vdatatagDestroy(compound);
  vdatatagSetPointerElement(member, P(vdatatagSHORT));
  EXPECT_EQ(vdatatagGetPointerElement(member), P(vdatatagSHORT));
  vdatatagDestroy(member);
}

// Returns what the dump writes. The text contains addresses that differ from run to run, so the
// tests build their expected text from the same pointers with formatted.
std::string dumped(vdatatag *datatag) {
  return printedOn([&](vdebugStream *stream) { vdatatagDumpTo(datatag, stream); });
}

TEST(DatatagTest, DumpOfANamedSizedArray) {
  vdatatagGroup *demo = vdatatagCreateGroup();
  vdatatagNameGroup(demo, N("demo"));
  vdatatag *triple = vdatatagCreate(vdatatagSIZED_ARRAY);
  vdatatagSetSizedArrayCount(triple, 3);
  vdatatagSetSizedArrayElement(triple, P(vdatatagINTEGER));
  // Adding gives the datatag its group and name and hands it to the group. Destroying the group
  // below frees it, so it must not sit in a Datatag holder as well.
  vdatatagAddToGroup(demo, N("Triple"), triple);
  EXPECT_EQ(dumped(triple),
            formatted("vdatatag(%p) -- \n   type: SizedArray\n   scrap class: (%p, vdatatagSizedArrayScrap)\n"
                      "   group: (%p, demo)\n   name: Triple\n   count: 3\n   element: %p\n",
                      static_cast<void *>(triple), static_cast<void *>(vdatatagSizedArrayScrap()),
                      static_cast<void *>(demo), static_cast<void *>(P(vdatatagINTEGER))));
  vdatatagDestroyGroup(demo);
}

TEST(DatatagTest, DumpOfEachKindsLines) {
  Datatag pointer(vdatatagPOINTER);
  // Without a scrap class the line shows (NULL) alone, in place of the address and class name.
  vdatatagSetScrapClass(pointer, nullptr);
  EXPECT_EQ(dumped(pointer), formatted("vdatatag(%p) -- \n   type: Pointer\n   scrap class: (NULL)\n"
                                       "   group: (NULL)\n   name: (NULL)\n   element: (NULL)\n",
                                       static_cast<void *>(pointer.datatag)));

  vdatatagGroup unnamed;
  // A group in local storage is paired with vdatatagInitGroup and vdatatagClearGroup rather than
  // create and destroy. The clearing must come before the scope ends, since the group holds the
  // datatag added to it.
  vdatatagInitGroup(&unnamed);
  vdatatag *opaque = vdatatagCreate(vdatatagSIZED_OPAQUE);
  vdatatagSetSizedOpaqueSize(opaque, 16);
  vdatatagAddToGroup(&unnamed, N("block"), opaque);
  std::string text = dumped(opaque);
  // A group without a name prints its address followed by NULL. The size of a SizedOpaque appears
  // under the same label, count, as the length of a SizedArray.
  EXPECT_NE(text.find(formatted("   group: (%p, NULL)\n   name: block\n   count: 16\n", static_cast<void *>(&unnamed))),
            std::string::npos)
      << text;
  vdatatagClearGroup(&unnamed);

  Compound compound(P(1), P(2));
  text = dumped(compound);
  // Only the tail is compared from here on, since the common lines are covered above. Members
  // print as bare addresses, one to a line and in order; they are not dumped in turn.
  EXPECT_TRUE(text.ends_with(formatted("   %p\n   %p\n", static_cast<void *>(P(1)), static_cast<void *>(P(2)))))
      << text;

  Datatag choice(vdatatagUNION);
  _vdatatagUnionAppend(choice, P(6), 3);
  text = dumped(choice);
  // Each member of a Union prints as its selector and address, here 3 and the datatag of kind 6.
  EXPECT_TRUE(text.ends_with(formatted("   (3, %p)\n", static_cast<void *>(P(6))))) << text;

  Datatag dict(vdatatagDICTIONARY);
  vdatatagDictSet(dict, N("Port"), P(vdatatagSTRING));
  text = dumped(dict);
  EXPECT_TRUE(text.ends_with(formatted("   Port: %p\n", static_cast<void *>(P(vdatatagSTRING))))) << text;
}

// The records of the three classes print their argument after Arg's fields.
TEST(DatatagTest, ExceptionRecordsPrintTheirArgument) {
  // Runs the body and returns the printed chain of what it raised. The chain has to be printed
  // before vexDISCARD, while the exception is still current. If nothing is raised the text stays
  // empty and the checks below fail.
  auto chainOf = [](auto body) {
    std::string text;
    vexWITH_HANDLING { body(); }
    vexON_EXCEPTION {
      text = printedOn([](vdebugStream *stream) { vexDumpChain(stream); });
      vexDISCARD();
    }
    vexEND_HANDLING;
    return text;
  };
  // Raised directly, because the argument of this class is a name rather than a datatag, and it
  // prints as a single Name line.
  std::string unknown = chainOf([] {
    _vexGenerate(&vdatatagUnknownClass, vexSetMessage, "Datatag group not found", _vdatatagExceptionSetArg1,
                 N("nowhere"), vexEND);
  });
  EXPECT_TRUE(unknown.ends_with("\tName: nowhere\n")) << unknown;
  std::string mismatched = chainOf([] { vdatatagGetCompoundMembers(P(vdatatagINTEGER)); });
  // The argument here is the refused datatag, so its dump appears within the chain. For a
  // predefined datatag the type and name lines carry the same word.
  EXPECT_NE(mismatched.find("   type: Integer\n"), std::string::npos) << mismatched;
  EXPECT_NE(mismatched.find("   name: Integer\n"), std::string::npos) << mismatched;
  EXPECT_EQ(vexClassIsSubclass(&vdatatagIncompleteClass, &vexArgClass), 1);
}

// At process exit every registered group goes with its datatags, each
// destroyed once: a checker registered before the manager started runs
// after its exit and finds the pools of the default and the Pointer class
// back where they were.
TEST(DatatagTest, ExitDestroysEveryGroupedDatatagOnce) {
  // The child asks to exit with 1, but the checker ends the process itself with 0 or 3. A status
  // of 1 would therefore mean that the checker never ran, and 4 that the datatags were not in
  // place before the exit. The early check expects the default pool to have grown by
  // vdatatagPRIMITIVE_COUNT only, because the added Pointer datatag comes from the other pool. The
  // pools and counts are static so that the handler, which captures nothing, can read them.
  EXPECT_EXIT(
      {
        // One instance made and freed gives each class its pool.
        vinstanceDestroy(vinstanceCreate(vdatatagGetDefaultClass()));
        vinstanceDestroy(vinstanceCreate(vdatatagGetPointerClass()));
        static vpool *defaults = vclassGetInstancePool(vdatatagGetDefaultClass());
        static vpool *pointers = vclassGetInstancePool(vdatatagGetPointerClass());
        static size_t defaultsBefore = vpoolCountInUse(defaults);
        static size_t pointersBefore = vpoolCountInUse(pointers);
        vmoduleAddExitHandler([] {
          // Testing for equality catches both errors: a datatag left alive keeps a count above its
          // start, and one freed twice would take it below. std::_Exit stops at once, without
          // running further handlers.
          std::_Exit(vpoolCountInUse(defaults) == defaultsBefore && vpoolCountInUse(pointers) == pointersBefore ? 0 : 3);
        });
        vdatatagGroup *mine = vdatatagCreateGroup();
        vdatatagNameGroup(mine, N("mine"));
        vdatatagAddToGroup(mine, N("p"), vdatatagCreate(vdatatagPOINTER));
        if (vpoolCountInUse(defaults) != defaultsBefore + vdatatagPRIMITIVE_COUNT) std::_Exit(4);
        vmainExit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
