// Native scraps: the in-memory class of every kind, the typeable holder
// that takes on the first kind imported into it, making any scrap native,
// and who owns what (checked by the leak checker and by counting the
// instances that are still alive).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vfixed.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"

namespace {

// Looks the slot up in the class of the object the stack currently stands on, so the caller must
// first place the stack on something that has the slot: vdelegatorStackOf for the scrap itself,
// stackOnClass to reach a kind through a holder or reference. Fn is deduced from the slot id,
// which gives the call its proper signature. Callers pass the same stack again as the first
// argument.
template <int Index, class Fn>
Fn slotAt(const vdelegatorStack &stack, vclassSlotId<Index, Fn> slot) {
  return vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, slot);
}

// Whatever vscrapPrint raises passes through to the caller; the typeable test relies on this to
// see the exception for a holder without a delegate.
std::string printed(vinstance *object) {
  return printedOn([&](vdebugStream *stream) { vscrapPrint(vdelegatorStackOf(object), stream); });
}

// Uses the plain native class, so these instances do not move liveIntegers; countedInteger is the
// counterpart for tests that check ownership. The caller owns the result.
vinstance *nativeInteger(int32_t value) {
  vinstance *object = vinstanceCreate(vscrapNativeInteger());
  vdelegatorStack stack = vdelegatorStackOf(object);
  slotAt(stack, vscrapIntegerSLOT_SET)(&stack, value);
  return object;
}

// The integer value a scrap stands for (through references and holders).
int32_t integerOf(vinstance *object) {
  vdelegatorStack stack = stackOnClass(object, vscrapGetIntegerClass());
  return slotAt(stack, vscrapIntegerSLOT_GET)(&stack);
}

// vscrapStringGet hands out a scribe that has to be consumed; drain does that while copying the
// characters, so the result stays valid after the scrap changes or goes away.
std::string stringOf(vinstance *object) { return drain(vscrapStringGet(vdelegatorStackOf(object))); }

// Reads the record directly with no check of the class, so the argument must be a
// vscrapNativeTypeable instance and not a reference to one. The result is null until the holder
// has taken on a kind, and it still belongs to the holder.
vinstance *delegateOf(vinstance *typeable) {
  return reinterpret_cast<vscrapNativeTypeableInstance *>(typeable)->delegate;
}

// An unchecked view of the array record: begin to end are the items, end to limit is spare room,
// both counted in item pointers. The argument must be the native array itself, not a holder with
// an array delegate.
vscrapNativeArrayInstance *arrayOf(vinstance *object) { return reinterpret_cast<vscrapNativeArrayInstance *>(object); }

// Array and dictionary slots called on a container.
void setCount(vinstance *array, uint32_t count) { vscrapArraySetCount(vdelegatorStackOf(array), count); }

// Returns null for an absent name, otherwise a reference to the stored value. The caller must
// destroy the reference; the stored value stays in the dictionary.
vinstance *dictGet(vinstance *dictionary, const char *name) {
  vdelegatorStack stack = stackOnClass(dictionary, vscrapGetDictionaryClass());
  return slotAt(stack, vscrapDictionarySLOT_GET)(&stack, vnameInternLiteral(name));
}
// The dictionary consumes the scrap, so the caller must not use or destroy it afterwards.
void dictSet(vinstance *dictionary, const char *name, vinstance *scrap) {
  vdelegatorStack stack = stackOnClass(dictionary, vscrapGetDictionaryClass());
  slotAt(stack, vscrapDictionarySLOT_SET)(&stack, vnameInternLiteral(name), scrap);
}
void dictRemove(vinstance *dictionary, const char *name) {
  vdelegatorStack stack = stackOnClass(dictionary, vscrapGetDictionaryClass());
  slotAt(stack, vscrapDictionarySLOT_REMOVE)(&stack, vnameInternLiteral(name));
}

// The names an iterator over the dictionary visits, in its order.
std::vector<std::string> visitedNames(vinstance *dictionary) {
  std::vector<std::string> names;
  // Each key is copied into a std::string as it is visited, so the list outlives the iterator,
  // which has to be destroyed here.
  vinstance *iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(dictionary));
  while (vscrapIteratorNext(iterator)) names.push_back(vscrapIteratorKey(iterator));
  vscrapIteratorDestroy(iterator);
  return names;
}

// Counts the live instances of a native integer class registered for the
// integer kind, so every typeable that takes on the integer kind makes one.
int liveIntegers;

// Built once and then kept for the whole process. Registering it replaces the built-in class for
// the integer kind, and nothing here puts that back, so holders typed as integer after the first
// call get a counted delegate, in later tests as well.
vclass *countedIntegerClass() {
  static vclass *cls;
  if (!cls) {
    cls = vclassSpawn(vscrapNativeInteger(), vscrapSCALAR_RECORD_SIZE);
    vclassSetGlobalName(cls, vscribeLiteral("nativeTest counted integer"));
    // Counts only after the inherited init has returned, so an instance whose init raises is not
    // counted as alive.
    vclassSetSlot(cls, vinstanceSLOT_INIT, [](vinstance *object) {
      vclassGetSlot(vscrapNativeInteger(), vinstanceSLOT_INIT)(object);
      ++liveIntegers;
    });
    // Mirrors init: one step down for each destroy, then the inherited destroy. A leaked instance
    // leaves the total above zero, and one destroyed twice takes it below.
    vclassSetSlot(cls, vinstanceSLOT_DESTROY, [](vinstance *object) {
      --liveIntegers;
      vclassGetSlot(vscrapNativeInteger(), vinstanceSLOT_DESTROY)(object);
    });
    vscrapRegisterNativeClass(vscrapGetIntegerClass(), cls);
  }
  return cls;
}

// Adds one to liveIntegers. The caller owns the scrap until it destroys it or hands it to a call
// that consumes it, such as an array add, a dictionary set or vscrapMakeNative.
vinstance *countedInteger(int32_t value) {
  vinstance *object = vinstanceCreate(countedIntegerClass());
  vdelegatorStack stack = vdelegatorStackOf(object);
  slotAt(stack, vscrapIntegerSLOT_SET)(&stack, value);
  return object;
}

// Every scribe handed out was consumed and every counted integer destroyed
// by the end of the test; the leak checker judges the rest.
class NativeOwnership : public ::testing::Test {
 protected:
  void SetUp() override {
    countedIntegerClass();
    // Taken after the class is built, so scribes used while building it do not enter the
    // comparison in TearDown.
    scribesBefore = vscribeCountInUse();
  }
  void TearDown() override {
    EXPECT_EQ(vscribeCountInUse(), scribesBefore) << "a scribe was not consumed";
    EXPECT_EQ(liveIntegers, 0) << "an integer scrap was leaked or destroyed twice";
  }
  size_t scribesBefore = 0;
};

// ---- the classes --------------------------------------------------------------------------

TEST(NativeClasses, BuildingTheTypeableBuildsAndRegistersEveryNativeClass) {
  // This getter has to come first: the rows below expect to find every native class already built
  // as a result of this one call.
  vclass *typeable = vscrapGetNativeTypeableClass();
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vscrapNativeTypeable")), typeable);
  EXPECT_EQ(vclassGetSuperclass(typeable), vscrapGetTypeableClass());
  EXPECT_EQ(vscrapClassGetKind(typeable), nullptr) << "a holder has a kind only through its delegate";
  // Pairs the getter of each native class with its global name and the getter of the kind it
  // stores.
  struct Row {
    vclass *(*getter)(void);
    const char *name;
    vclass *(*kind)(void);
  };
  const Row rows[] = {
      {vscrapNativeArray, "vscrapNativeArray", vscrapGetArrayClass},
      {vscrapNativeBlock, "vscrapNativeBlock", vscrapGetBlockClass},
      {vscrapNativeBoolean, "vscrapNativeBoolean", vscrapGetBooleanClass},
      {vscrapNativeCharacter, "vscrapNativeCharacter", vscrapGetCharacterClass},
      {vscrapNativeDictionary, "vscrapNativeDictionary", vscrapGetDictionaryClass},
      {vscrapNativeFixed, "vscrapNativeFixed", vscrapGetFixedClass},
      {vscrapNativeInteger, "vscrapNativeInteger", vscrapGetIntegerClass},
      {vscrapNativeFloat, "vscrapNativeFloat", vscrapGetFloatClass},
      {vscrapNativeString, "vscrapNativeString", vscrapGetStringClass},
      {vscrapNativeTag, "vscrapNativeTag", vscrapGetTagClass},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Looked up by name before row.getter() is called, because a getter that built its class on
    // demand would hide that the typeable had not built it.
    vclass *cls = vclassFindByName(vscribeLiteral(row.name));
    ASSERT_NE(cls, nullptr) << "built with the typeable";
    EXPECT_EQ(row.getter(), cls);
    EXPECT_EQ(vclassGetOwner(cls), nullptr);
    EXPECT_EQ(vclassGetSuperclass(cls), row.kind());
    EXPECT_EQ(vscrapClassGetKind(cls), row.kind());
    // For the integer row this holds only while countedIntegerClass has not yet registered its own
    // class in the same process, so this test has to run before the NativeOwnership tests.
    EXPECT_EQ(vscrapGetNativeClass(row.kind()), cls);
  }
  EXPECT_EQ(vscrapGetNativeClass(vscrapGetCompoundClass()), nullptr) << "no native class of its own";
  EXPECT_EQ(vclassGetSuperclass(vscrapNativeDictIterator()), vscrapGetDictionaryIteratorClass());
  // The dictionary brings an iterator class of its own, while the array uses the basic array
  // iterator of the scrap library.
  EXPECT_EQ(vclassGetSlot(vscrapNativeDictionary(), vscrapCompoundSLOT_ITERATOR_CLASS), vscrapNativeDictIterator());
  EXPECT_EQ(vclassGetSlot(vscrapNativeArray(), vscrapCompoundSLOT_ITERATOR_CLASS),
            vscrapGetBasicArrayIteratorClass());
}

// ---- scalars --------------------------------------------------------------------------------

// Each scalar starts at zero, stores what set gives it as the kind says, and
// prints as its kind prints.
TEST(NativeScalars, EachKindStoresGetsAndPrints) {
  {
    vinstance *boolean = vinstanceCreate(vscrapNativeBoolean());
    vdelegatorStack stack = vdelegatorStackOf(boolean);
    EXPECT_EQ(vclassGetSlot(boolean->isa, vscrapBooleanSLOT_GET)(&stack), 0);
    EXPECT_EQ(printed(boolean), "FALSE");
    // Any nonzero value is true and is stored as given, so get answers 2 while print reduces it to
    // TRUE.
    vclassGetSlot(boolean->isa, vscrapBooleanSLOT_SET)(&stack, 2);
    EXPECT_EQ(vclassGetSlot(boolean->isa, vscrapBooleanSLOT_GET)(&stack), 2) << "not reduced to 1";
    EXPECT_EQ(printed(boolean), "TRUE");
    vinstanceDestroy(boolean);
  }
  {
    vinstance *character = vinstanceCreate(vscrapNativeCharacter());
    vdelegatorStack stack = vdelegatorStackOf(character);
    EXPECT_EQ(vclassGetSlot(character->isa, vscrapCharacterSLOT_GET)(&stack), 0);
    // 0x1E9 is 489; only the low byte 0xE9 is kept, and it must come back as 233, not as the -23
    // that a sign-extended char would give.
    vclassGetSlot(character->isa, vscrapCharacterSLOT_SET)(&stack, 0x1E9);
    EXPECT_EQ(vclassGetSlot(character->isa, vscrapCharacterSLOT_GET)(&stack), 0xE9) << "low byte, zero-extended";
    vclassGetSlot(character->isa, vscrapCharacterSLOT_SET)(&stack, 'q');
    EXPECT_EQ(printed(character), "q");
    vinstanceDestroy(character);
  }
  {
    vinstance *fixed = vinstanceCreate(vscrapNativeFixed());
    vdelegatorStack stack = vdelegatorStackOf(fixed);
    EXPECT_EQ(vclassGetSlot(fixed->isa, vscrapFixedSLOT_GET)(&stack), 0);
    // Fixed values count in units of 1/65536, so 98304 / 65536 prints as 1.5.
    vclassGetSlot(fixed->isa, vscrapFixedSLOT_SET)(&stack, 98304);
    EXPECT_EQ(vclassGetSlot(fixed->isa, vscrapFixedSLOT_GET)(&stack), 98304);
    EXPECT_EQ(printed(fixed), "1.5");
    vinstanceDestroy(fixed);
  }
  {
    // The one 32-bit value whose negation does not fit in 32 bits, so printing it by negating
    // first would go wrong.
    vinstance *integer = nativeInteger(INT32_MIN);
    EXPECT_EQ(integerOf(integer), INT32_MIN);
    EXPECT_EQ(printed(integer), "-2147483648");
    vinstanceDestroy(integer);
  }
  {
    vinstance *real = vinstanceCreate(vscrapNativeFloat());
    vdelegatorStack stack = vdelegatorStackOf(real);
    EXPECT_EQ(vclassGetSlot(real->isa, vscrapFloatSLOT_GET)(&stack), 0.0);
    // 0.1 has no exact binary form, and a trip through a 32-bit float would change it; the exact
    // comparison below therefore shows that no narrowing takes place.
    vclassGetSlot(real->isa, vscrapFloatSLOT_SET)(&stack, 0.1);
    EXPECT_EQ(vclassGetSlot(real->isa, vscrapFloatSLOT_GET)(&stack), 0.1) << "kept as a double";
    EXPECT_EQ(printed(real), "0.1");
    vinstanceDestroy(real);
  }
  {
    vinstance *tag = vinstanceCreate(vscrapNativeTag());
    vdelegatorStack stack = vdelegatorStackOf(tag);
    EXPECT_EQ(vclassGetSlot(tag->isa, vscrapTagSLOT_GET)(&stack), nullptr) << "null until set";
    // Names are interned, so the tag can be checked by comparing pointers.
    const vname *name = vnameInternLiteral("Link Color");
    vclassGetSlot(tag->isa, vscrapTagSLOT_SET)(&stack, name);
    EXPECT_EQ(vclassGetSlot(tag->isa, vscrapTagSLOT_GET)(&stack), name);
    EXPECT_EQ(printed(tag), "Link Color");
    vinstanceDestroy(tag);
  }
}

// Every native scalar converts into a fresh holder, which takes on the
// scalar's native class and the same value.
TEST(NativeScalars, EachKindConvertsIntoAHolder) {
  // make returns a new scrap that the loop owns and destroys; prints is the text expected from
  // both the scrap's value and the holder's copy of it.
  struct Row {
    const char *name;
    vinstance *(*make)();
    const char *prints;
  };
  const Row rows[] = {
      {"boolean",
       [] {
         vinstance *object = vinstanceCreate(vscrapNativeBoolean());
         vdelegatorStack stack = vdelegatorStackOf(object);
         // A negative value is nonzero too, so it prints as TRUE.
         vclassGetSlot(object->isa, vscrapBooleanSLOT_SET)(&stack, -3);
         return object;
       },
       "TRUE"},
      {"character",
       [] {
         vinstance *object = vinstanceCreate(vscrapNativeCharacter());
         vdelegatorStack stack = vdelegatorStackOf(object);
         vclassGetSlot(object->isa, vscrapCharacterSLOT_SET)(&stack, 'Z');
         return object;
       },
       "Z"},
      {"fixed",
       [] {
         vinstance *object = vinstanceCreate(vscrapNativeFixed());
         vdelegatorStack stack = vdelegatorStackOf(object);
         // The negative side of the same scale: -98304 / 65536 is -1.5.
         vclassGetSlot(object->isa, vscrapFixedSLOT_SET)(&stack, -98304);
         return object;
       },
       "-1.5"},
      {"integer", [] { return nativeInteger(123456); }, "123456"},
      {"float",
       [] {
         vinstance *object = vinstanceCreate(vscrapNativeFloat());
         vdelegatorStack stack = vdelegatorStackOf(object);
         vclassGetSlot(object->isa, vscrapFloatSLOT_SET)(&stack, 2.25);
         return object;
       },
       "2.25"},
      {"string", [] { return vscrapNativeStringCreate(vscribeString("some text")); }, "some text"},
      {"tag",
       [] {
         vinstance *object = vinstanceCreate(vscrapNativeTag());
         vdelegatorStack stack = vdelegatorStackOf(object);
         vclassGetSlot(object->isa, vscrapTagSLOT_SET)(&stack, vnameInternLiteral("Popup Color"));
         return object;
       },
       "Popup Color"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    vinstance *source = row.make();
    vinstance *holder = vscrapNativeTypeableCreate();
    // Conversion consumes neither side; source and holder both stay with the test, which destroys
    // them one at a time below.
    vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(holder));
    ASSERT_NE(delegateOf(holder), nullptr);
    // The holder's delegate gets the class registered for the kind, which equals the source's
    // class only while the built-in ones are registered. For the integer row this must run before
    // countedIntegerClass replaces that entry.
    EXPECT_EQ(delegateOf(holder)->isa, source->isa);
    EXPECT_EQ(printed(holder), row.prints);
    vinstanceDestroy(source);
    EXPECT_EQ(printed(holder), row.prints) << "the holder keeps its own copy";
    vinstanceDestroy(holder);
  }
}

// ---- strings -----------------------------------------------------------------------------------

TEST_F(NativeOwnership, StringsKeepLiteralsAndOwnCopiesOfEverythingElse) {
  vinstance *object = vscrapNativeStringCreate(vscribeLiteral("literal text"));
  auto *string = reinterpret_cast<vscrapNativeStringInstance *>(object);
  // Kept in a named pointer so that the address stored by the string can be compared with it
  // below.
  static const char *const literal = "literal text";
  vscrapStringSet(vdelegatorStackOf(object), vscribeLiteral(literal));
  EXPECT_EQ(string->text, literal) << "a literal is kept by pointer";
  EXPECT_EQ(string->literal, 1);

  // A text the test owns and will free, unlike a literal. The string has to copy it, because it
  // cannot know how long the caller keeps it.
  vstr *counted = vstrFromScribe(vscribeLiteral("counted text"), nullptr);
  vscrapStringSet(vdelegatorStackOf(object), vscribeString(counted));
  EXPECT_NE(string->text, counted) << "a caller's text is copied";
  EXPECT_EQ(string->literal, 0);
  // Freed before the string is read, so a string that had kept the pointer would now read freed
  // memory.
  vstrDestroy(counted);
  EXPECT_EQ(stringOf(object), "counted text");

  // get hands out a scribe over the stored characters, not a copy of them.
  vscribe *view = vscrapStringGet(vdelegatorStackOf(object));
  // The scribe points into the string's own storage, so it must be drained before the next set
  // replaces that text. Draining also consumes it, which TearDown checks by the scribe count.
  EXPECT_EQ(view->data, string->text);
  EXPECT_EQ(drain(view), "counted text");

  // A longer text replaces the owned one; a name is kept by pointer again.
  vscrapStringSet(vdelegatorStackOf(object), vscribeRepeat('x', 300));
  EXPECT_EQ(stringOf(object), std::string(300, 'x'));
  const vname *name = vnameInternLiteral("a name");
  vscrapStringSet(vdelegatorStackOf(object), vnameScribe(name));
  // The interned name is treated like a literal: the pointer is stored as it is, and literal set
  // to 1 marks the text as not owned by the string.
  EXPECT_EQ(string->text, name);
  EXPECT_EQ(string->literal, 1);
  EXPECT_EQ(printed(object), "a name");
  vinstanceDestroy(object);
}

// A string set from its own text (a scrap converted into itself) reads
// the characters before the text is reused.
TEST_F(NativeOwnership, StringSetFromItsOwnTextKeepsIt) {
  // Runs over a short, a middle and a long text, since the way the owned text is reused may depend
  // on its length.
  for (size_t length : {5u, 40u, 300u}) {
    SCOPED_TRACE(length);
    std::string text(length, 'k');
    // The text comes from a std::string, so the scrap holds its own copy. Converting it into
    // itself then reads from the very buffer that the set is about to replace.
    vinstance *object = vscrapNativeStringCreate(vscribeString(text.c_str()));
    vscrapConvert(vdelegatorStackOf(object), vdelegatorStackOf(object));
    EXPECT_EQ(stringOf(object), text);
    vinstanceDestroy(object);
  }
}

// ---- blocks ----------------------------------------------------------------------------------------

struct BlockSlots {
  // Must stand on a block: vdelegatorStackOf is enough for a native block, while a typeable
  // holding one needs stackOnClass so that the slots are found on its delegate.
  vdelegatorStack stack;
  uint32_t size() { return vscrapBlockGetSize(stack); }
  void setSize(uint32_t n) { slotAt(stack, vscrapBlockSLOT_SET_SIZE)(&stack, n); }
  void read(uint32_t offset, uint32_t count, void *buffer) {
    slotAt(stack, vscrapBlockSLOT_READ)(&stack, offset, count, buffer);
  }
  void write(uint32_t offset, uint32_t count, const void *buffer) {
    slotAt(stack, vscrapBlockSLOT_WRITE)(&stack, offset, count, buffer);
  }
};

TEST(NativeBlocks, SizeReadWriteAndTheirBounds) {
  vinstance *object = vinstanceCreate(vscrapNativeBlock());
  BlockSlots block{vdelegatorStackOf(object)};
  EXPECT_EQ(block.size(), 0u);
  block.setSize(6);
  // Filled with ones beforehand, so that a read which copies nothing cannot pass for one that
  // delivers zeros.
  char zeros[6] = {1, 1, 1, 1, 1, 1};
  block.read(0, 6, zeros);
  EXPECT_EQ(std::string(zeros, 6), std::string(6, '\0')) << "new bytes read as zero";
  block.write(1, 4, "abcd");
  char out[8] = {};
  block.read(0, 6, out);
  // The length is given explicitly because the bytes begin and end with a zero, which would
  // otherwise end the string at once.
  EXPECT_EQ(std::string(out, 6), std::string("\0abcd\0", 6));

  struct Row {
    uint32_t offset, count;
  };
  // With a size of 6: 0+7 runs one byte over, 6+1 starts at the end, and 7+0 is empty but starts
  // past the end. In the last two the sum wraps to 1 in 32 bits, so a plain test of offset + count
  // against the size would let them through.
  const Row outside[] = {{0, 7}, {6, 1}, {7, 0}, {0xFFFFFFFFu, 2}, {2, 0xFFFFFFFFu}};
  for (const Row &row : outside) {
    SCOPED_TRACE(testing::Message() << row.offset << "+" << row.count);
    char buffer[8] = {'=', '=', '=', '=', '=', '=', '=', '='};
    EXPECT_EQ(raised([&] { block.read(row.offset, row.count, buffer); }), &vexArgRangeClass);
    EXPECT_EQ(buffer[0], '=') << "nothing copied";
    EXPECT_EQ(raised([&] { block.write(row.offset, row.count, "zzzzzzzz"); }), &vexArgRangeClass);
  }
  block.read(6, 0, nullptr);  // an empty range at the end is inside
  block.read(0, 6, out);
  EXPECT_EQ(std::string(out, 6), std::string("\0abcd\0", 6)) << "the failed writes changed nothing";

  // Shrinking keeps the leading bytes: of 0, a, b, c, d, 0 the first three remain.
  block.setSize(3);
  EXPECT_EQ(block.size(), 3u);
  block.read(0, 3, out);
  EXPECT_EQ(std::string(out, 3), std::string("\0ab", 3));
  block.setSize(0);
  EXPECT_EQ(block.size(), 0u);
  vinstanceDestroy(object);
}

// A block holding memory it did not allocate refuses to resize it and
// leaves it alone when destroyed.
TEST(NativeBlocks, BorrowedMemoryIsNeitherResizedNorFreed) {
  char borrowed[4] = {'w', 'x', 'y', 'z'};
  vinstance *object = vinstanceCreate(vscrapNativeBlock());
  // The fields are set by hand to make the block stand over the stack buffer. With owns at 0 the
  // bytes can still be read and written, but setSize raises.
  auto *record = reinterpret_cast<vscrapNativeBlockInstance *>(object);
  record->data = borrowed;
  record->size = sizeof borrowed;
  record->owns = 0;
  BlockSlots block{vdelegatorStackOf(object)};
  const vexClass *got = nullptr;
  std::string message;
  // Handled by hand rather than with raised, because the message is wanted as well as the class.
  // It is copied into a string before vexDISCARD lets go of the exception.
  vexWITH_HANDLING {
    block.setSize(8);
  } vexON_EXCEPTION {
    got = vexGetCurrentException()->exClass;
    message = vexGetCurrentException()->message ? vexGetCurrentException()->message : "";
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_EQ(got, &vexArgClass);
  EXPECT_EQ(message, "Scrap doesn't own memory");
  block.write(0, 1, "W");
  EXPECT_EQ(borrowed[0], 'W');
  // A block prints two lowercase hex digits for each byte: W, x, y, z are 57, 78, 79, 7a.
  EXPECT_EQ(printed(object), "5778797a");
  vinstanceDestroy(object);  // the stack buffer must not be freed (the address checker would say)
}

// Any block converts into a typeable, through the copy buffer of at most
// 32768 bytes.
TEST(NativeBlocks, ConvertIntoATypeableCopiesEveryByte) {
  // Chosen around the 32768-byte buffer: nothing at all, a single byte, one full buffer plus 1,
  // and two full buffers plus 5.
  for (uint32_t size : {0u, 1u, 32769u, 65536u + 5u}) {
    SCOPED_TRACE(size);
    vinstance *source = vinstanceCreate(vscrapNativeBlock());
    BlockSlots from{vdelegatorStackOf(source)};
    from.setSize(size);
    std::vector<unsigned char> bytes(size);
    // The low byte of i * 7 repeats every 256 bytes, so i / 256 is added to tell the runs apart.
    // Byte 0 is 0 but byte 32768 is 128, so a second chunk written over the first, or the first
    // chunk copied twice, would show.
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
    // An empty vector may give a null data pointer, so the call is skipped for size 0, as is the
    // read below.
    if (size) from.write(0, size, bytes.data());
    vinstance *typeable = vscrapNativeTypeableCreate();
    vscrapConvert(vdelegatorStackOf(source), vdelegatorStackOf(typeable));
    ASSERT_NE(delegateOf(typeable), nullptr);
    // Holds for size 0 as well: the holder takes on the block kind even when there are no bytes to
    // copy.
    EXPECT_EQ(delegateOf(typeable)->isa, vscrapNativeBlock());
    BlockSlots to{stackOnClass(typeable, vscrapGetBlockClass())};
    ASSERT_EQ(to.size(), size);
    std::vector<unsigned char> copy(size);
    if (size) to.read(0, size, copy.data());
    EXPECT_EQ(copy, bytes);
    vinstanceDestroy(source);
    vinstanceDestroy(typeable);
  }
}

// ---- the typeable holder ---------------------------------------------------------------------

TEST_F(NativeOwnership, TypeableTakesTheFirstKindImportedForLife) {
  vinstance *typeable = vscrapNativeTypeableCreate();
  EXPECT_EQ(raised([&] { printed(typeable); }), &vdelegatorClassNotFoundClass) << "nothing to print yet";
  vinstance *seven = countedInteger(7);
  vscrapConvert(vdelegatorStackOf(seven), vdelegatorStackOf(typeable));
  vinstance *delegate = delegateOf(typeable);
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->isa, countedIntegerClass()) << "the class registered for the kind";
  EXPECT_EQ(integerOf(typeable), 7);
  // One is the scrap seven itself, the other the delegate that the holder made for its copy.
  EXPECT_EQ(liveIntegers, 2);

  vinstance *nine = countedInteger(9);
  vscrapConvert(vdelegatorStackOf(nine), vdelegatorStackOf(typeable));
  EXPECT_EQ(delegateOf(typeable), delegate) << "overwritten, no second delegate";
  EXPECT_EQ(integerOf(typeable), 9);

  vinstance *text = vscrapNativeStringCreate(vscribeLiteral("words"));
  EXPECT_EQ(raised([&] { vscrapConvert(vdelegatorStackOf(text), vdelegatorStackOf(typeable)); }),
            &vscrapCannotConvertClass);
  // Unlike import and conversion, vscrapEntype reports the refusal by returning 0 and raises
  // nothing.
  EXPECT_EQ(vscrapEntype(vdelegatorStackOf(typeable), vscrapGetStringClass()), 0) << "typed for life";
  EXPECT_EQ(integerOf(typeable), 9);
  EXPECT_EQ(printed(typeable), "9");

  // The holder's own import reports the refusal; conversion hides it
  // behind Scrap/CannotConvert.
  std::string message;
  vexWITH_HANDLING {
    vdelegatorStack self = stackOnClass(typeable, vscrapGetConvertibleClass());
    vdelegatorStack from = stackOnClass(text, vscrapGetStringClass());
    slotAt(self, vscrapSLOT_IMPORT)(&self, &from);
  } vexON_EXCEPTION {
    message = vexGetCurrentException()->message ? vexGetCurrentException()->message : "";
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_EQ(message, "Entype failed in Import operation");

  // Three counted integers are alive here: seven, nine and the holder's delegate, which goes with
  // the holder. TearDown then expects zero.
  for (vinstance *object : {seven, nine, text, typeable}) vinstanceDestroy(object);
}

TEST(NativeTypeable, EntypeOnlyForKindsInTheTable) {
  vinstance *typeable = vscrapNativeTypeableCreate();
  // A refused entype leaves the holder untyped, so it can still take on the float kind in the next
  // step.
  EXPECT_EQ(vscrapEntype(vdelegatorStackOf(typeable), vscrapGetCompoundClass()), 0) << "no native class for the kind";
  EXPECT_EQ(delegateOf(typeable), nullptr);
  EXPECT_EQ(vscrapEntype(vdelegatorStackOf(typeable), vscrapGetFloatClass()), 1);
  ASSERT_NE(delegateOf(typeable), nullptr);
  EXPECT_EQ(delegateOf(typeable)->isa, vscrapNativeFloat());
  // Entype creates the delegate without importing anything, so it prints the starting value of its
  // class.
  EXPECT_EQ(printed(typeable), "0");
  vinstanceDestroy(typeable);

  // A kind of another subsystem, registered with its own native class.
  vclass *kind = vclassSpawn(vscrapGetConvertibleClass(), vscrapSCALAR_RECORD_SIZE);
  vclassSetGlobalName(kind, vscribeLiteral("nativeTest kind"));
  vclassSetSlot(kind, vscrapSLOT_KIND, kind);
  vclass *storage = vclassSpawn(kind, vscrapSCALAR_RECORD_SIZE);
  vclassSetGlobalName(storage, vscribeLiteral("nativeTest storage"));
  // The registration stays for the rest of the process, which does no harm to other tests since
  // they never use this kind.
  vscrapRegisterNativeClass(kind, storage);
  EXPECT_EQ(vscrapGetNativeClass(kind), storage);
  typeable = vscrapNativeTypeableCreate();
  EXPECT_EQ(vscrapEntype(vdelegatorStackOf(typeable), kind), 1);
  EXPECT_EQ(delegateOf(typeable)->isa, storage);
  vinstanceDestroy(typeable);
  EXPECT_EQ(raised([&] { vscrapRegisterNativeClass(nullptr, storage); }), &vexArgNullClass);
}

// ---- making scraps native -------------------------------------------------------------------

TEST_F(NativeOwnership, MakeNativeConsumesWhatItIsGiven) {
  vinstance *typeable = vscrapNativeTypeableCreate();
  // Even an untyped holder counts as native, and the same pointer comes back without a copy.
  EXPECT_EQ(vscrapMakeNative(typeable), typeable) << "already native";

  vinstance *integer = countedInteger(-12);
  // From here on integer is gone: only its address may be compared, and only made is left to
  // destroy.
  vinstance *made = vscrapMakeNative(integer);
  EXPECT_NE(made, integer);
  EXPECT_EQ(made->isa, vscrapGetNativeTypeableClass());
  EXPECT_EQ(integerOf(made), -12);
  EXPECT_EQ(liveIntegers, 1) << "the given integer was destroyed, the copy lives";

  // A reference is consumed, its target stays.
  vinstance *copy = vscrapMakeNative(vscrapReferenceCreate(made));
  // The copy reads -12 from a delegate of its own, so there are now two counted integers, one in
  // made and one in copy.
  EXPECT_EQ(integerOf(copy), -12);
  EXPECT_EQ(liveIntegers, 2);

  // Nothing to convert: the scrap and the new holder are both gone.
  EXPECT_EQ(raised([&] { vscrapMakeNative(vscrapReferenceCreate(typeable)); }), &vscrapCannotConvertClass);
  EXPECT_EQ(raised([] { vscrapMakeNative(nullptr); }), &vexArgNullClass);
  // The integer and the references are missing from this list because vscrapMakeNative consumed
  // them.
  for (vinstance *object : {typeable, made, copy}) vinstanceDestroy(object);
}

// ---- arrays ------------------------------------------------------------------------------------

TEST_F(NativeOwnership, ArrayCountGrowsWithEmptyHoldersAndKeepsItsRoom) {
  vinstance *array = vscrapNativeArrayCreate();
  EXPECT_EQ(vscrapArrayGetCount(vdelegatorStackOf(array)), 0u);
  setCount(array, 3);
  ASSERT_EQ(vscrapArrayGetCount(vdelegatorStackOf(array)), 3u);
  for (vinstance **item = arrayOf(array)->begin; item != arrayOf(array)->end; ++item) {
    EXPECT_EQ((*item)->isa, vscrapGetNativeTypeableClass());
    EXPECT_EQ(delegateOf(*item), nullptr) << "untyped";
  }
  // Converting into item 1 through get types only that item.
  vinstance *one = vscrapArrayGetAt(vdelegatorStackOf(array), 1);
  EXPECT_EQ(one->isa, vscrapGetReferenceClass());
  vinstance *five = countedInteger(5);
  vscrapConvert(vdelegatorStackOf(five), vdelegatorStackOf(one));
  vinstanceDestroy(one);
  vinstanceDestroy(five);
  EXPECT_EQ(delegateOf(arrayOf(array)->begin[0]), nullptr);
  EXPECT_EQ(integerOf(arrayOf(array)->begin[1]), 5);
  EXPECT_EQ(delegateOf(arrayOf(array)->begin[2]), nullptr);
  // The scrap five has been destroyed, so the one left is the delegate inside item 1.
  EXPECT_EQ(liveIntegers, 1);

  // Remembered to show that the later count changes do not move the item table.
  vinstance **room = arrayOf(array)->begin;
  setCount(array, 1);
  EXPECT_EQ(vscrapArrayGetCount(vdelegatorStackOf(array)), 1u);
  EXPECT_EQ(liveIntegers, 0) << "item 1 was destroyed";
  EXPECT_EQ(arrayOf(array)->begin, room);
  EXPECT_EQ(arrayOf(array)->limit - arrayOf(array)->begin, 3) << "the room never shrinks";
  // The room is still 3, so growing from 1 to 2 needs no new table, and begin must not change.
  setCount(array, 2);
  EXPECT_EQ(arrayOf(array)->begin, room) << "grown within the room";
  setCount(array, 0);
  EXPECT_EQ(arrayOf(array)->limit - arrayOf(array)->begin, 3);
  vinstanceDestroy(array);
}

TEST_F(NativeOwnership, ArrayAddGrowsExactlyAndOwnsItsItems) {
  vinstance *array = vscrapNativeArrayCreate();
  vdelegatorStack compound = stackOnClass(array, vscrapGetCompoundClass());
  for (int32_t i = 0; i < 4; ++i) {
    // The array consumes each integer: it makes a holder with a counted delegate and destroys the
    // original, so every add raises liveIntegers by just one.
    slotAt(compound, vscrapCompoundSLOT_ADD)(&compound, countedInteger(i * 10));
    EXPECT_EQ(arrayOf(array)->limit, arrayOf(array)->end) << "room for exactly the items";
  }
  EXPECT_EQ(liveIntegers, 4) << "each added scrap was made native and destroyed";
  EXPECT_EQ(printed(array), "[ 0 10 20 30 ]\n");

  // Setting an item from a reference to itself or to another item.
  vscrapArraySetAt(vdelegatorStackOf(array), 2, vscrapArrayGetAt(vdelegatorStackOf(array), 2));
  // Item 0 changes from 0 to a copy of item 3, which is 30. One integer is made and one destroyed,
  // so the total stays at 4.
  vscrapArraySetAt(vdelegatorStackOf(array), 0, vscrapArrayGetAt(vdelegatorStackOf(array), 3));
  EXPECT_EQ(printed(array), "[ 30 10 20 30 ]\n");
  EXPECT_EQ(liveIntegers, 4);

  // Out of range: nothing changes and the handed scrap is consumed.
  vinstance *outside = nullptr;
  // The exception leaves the lambda before the assignment, so outside stays null.
  EXPECT_EQ(raised([&] { outside = vscrapArrayGetAt(vdelegatorStackOf(array), 4); }), &vexArgRangeClass);
  EXPECT_EQ(outside, nullptr);
  // The integer 99 has to be destroyed by the failing call, or the total checked below would be 5.
  EXPECT_EQ(raised([&] { vscrapArraySetAt(vdelegatorStackOf(array), 4, countedInteger(99)); }), &vexArgRangeClass);
  // A scrap that cannot be made native leaves the old item in place.
  vinstance *untyped = vscrapNativeTypeableCreate();
  EXPECT_EQ(raised([&] { vscrapArraySetAt(vdelegatorStackOf(array), 1, vscrapReferenceCreate(untyped)); }),
            &vscrapCannotConvertClass);
  vinstanceDestroy(untyped);
  EXPECT_EQ(printed(array), "[ 30 10 20 30 ]\n");
  EXPECT_EQ(liveIntegers, 4);

  // A whole array converts into a typeable holder as a deep copy.
  vinstance *typeable = vscrapNativeTypeableCreate();
  vscrapConvert(vdelegatorStackOf(array), vdelegatorStackOf(typeable));
  EXPECT_EQ(delegateOf(typeable)->isa, vscrapNativeArray());
  // Four integers in the array and four in the copy, which lets the copy still print in full after
  // the array is destroyed.
  EXPECT_EQ(liveIntegers, 8);
  vinstanceDestroy(array);
  EXPECT_EQ(printed(typeable), "[ 30 10 20 30 ]\n");
  vinstanceDestroy(typeable);
}

// A failed growth keeps the items and the count.
TEST(NativeArrays, FailedGrowthChangesNothing) {
  vinstance *array = vscrapNativeArrayCreate();
  setCount(array, 2);
  vinstance **items = arrayOf(array)->begin;
  // Fails just the next reallocation, the one the item table needs to grow from 2 items to 100000.
  platformTestFailNext("HeapReAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_NE(raised([&] { setCount(array, 100000); }), nullptr);
  platformTestClearFaults();
  EXPECT_EQ(vscrapArrayGetCount(vdelegatorStackOf(array)), 2u);
  EXPECT_EQ(arrayOf(array)->begin, items);
  // skip lets that many allocations succeed before one fails, which moves the failure from the
  // start of the growth to points where some of the new holders already exist.
  for (int skip = 0; skip < 8; ++skip) {
    SCOPED_TRACE(skip);
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
    uint32_t before = vscrapArrayGetCount(vdelegatorStackOf(array));
    const vexClass *got = raised([&] { setCount(array, before + 200); });
    // Cleared before the checks, because a fault that was not reached would otherwise hit a later
    // allocation.
    platformTestClearFaults();
    // Both outcomes are allowed, as the growth may need too few allocations to reach the fault,
    // but a partial one is not. Starting from 2, the count must be either 2 or 202.
    EXPECT_EQ(vscrapArrayGetCount(vdelegatorStackOf(array)), got ? before : before + 200);
  }
  vinstanceDestroy(array);  // the leak checker finds any holder a failed growth lost
}

// ---- dictionaries ------------------------------------------------------------------------------

TEST_F(NativeOwnership, DictionarySetGetRemoveAndIterate) {
  vinstance *dictionary = vinstanceCreate(vscrapNativeDictionary());
  EXPECT_EQ(dictGet(dictionary, "absent"), nullptr);
  dictRemove(dictionary, "absent");  // does nothing
  {
    // Off its entries an iterator answers what the base iterator answers.
    vinstance *iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(dictionary));
    EXPECT_EQ(vscrapIteratorValue(iterator), nullptr) << "before the first next";
    // The dictionary is empty, so the very first step already reports the end.
    EXPECT_EQ(vscrapIteratorNext(iterator), 0);
    EXPECT_EQ(vscrapIteratorNext(iterator), 0) << "exhausted stays exhausted";
    EXPECT_EQ(vscrapIteratorValue(iterator), nullptr);
    EXPECT_STREQ(vscrapIteratorKey(iterator), "");
    vscrapIteratorDestroy(iterator);
  }

  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name = "name " + std::to_string(i);
    names.insert(name);
    vdelegatorStack stack = stackOnClass(dictionary, vscrapGetDictionaryClass());
    // The names are built at run time and so go through vnameIntern with a scribe over the
    // characters instead of the literal form. The dictionary consumes the integer.
    slotAt(stack, vscrapDictionarySLOT_SET)(&stack, vnameIntern(vscribeString(name.c_str())), countedInteger(i));
  }
  EXPECT_EQ(liveIntegers, 20);
  std::vector<std::string> visited = visitedNames(dictionary);
  // The size is checked apart from the names because putting them into a set would hide a name
  // visited twice.
  EXPECT_EQ(visited.size(), 20u);
  // Compared as sets, since the order in which the iterator visits the names is not part of what
  // is tested.
  EXPECT_EQ(std::set<std::string>(visited.begin(), visited.end()), names) << "each name once";

  vinstance *seven = dictGet(dictionary, "name 7");
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->isa, vscrapGetReferenceClass());
  EXPECT_EQ(integerOf(seven), 7);
  vinstanceDestroy(seven);

  // Replacing a value destroys the old one, also when set from itself.
  dictSet(dictionary, "name 3", countedInteger(33));
  // The new value is a reference to the entry being replaced, so it has to be copied before the
  // old value goes. Each of these two sets makes one integer and destroys one, so 20 remain.
  dictSet(dictionary, "name 4", dictGet(dictionary, "name 4"));
  EXPECT_EQ(liveIntegers, 20);
  vinstance *three = dictGet(dictionary, "name 3");
  EXPECT_EQ(integerOf(three), 33);
  vinstanceDestroy(three);
  vinstance *four = dictGet(dictionary, "name 4");
  EXPECT_EQ(integerOf(four), 4);
  vinstanceDestroy(four);

  dictRemove(dictionary, "name 5");
  EXPECT_EQ(liveIntegers, 19);
  EXPECT_EQ(dictGet(dictionary, "name 5"), nullptr);
  visited = visitedNames(dictionary);
  EXPECT_EQ(visited.size(), 19u);
  EXPECT_EQ(std::count(visited.begin(), visited.end(), "name 5"), 0);

  // The iterator's values stand for the stored ones.
  vinstance *iterator = vscrapCompoundIteratorCreate(vdelegatorStackOf(dictionary));
  int seen = 0;
  while (vscrapIteratorNext(iterator)) {
    vinstance *value = vscrapIteratorValue(iterator);
    std::string name = vscrapIteratorKey(iterator);
    // Dropping the 5 characters of "name " leaves the number the entry was stored with, so "name
    // 12" gives 12. Only "name 3" differs, having been replaced by 33 above.
    int expected = name == "name 3" ? 33 : std::stoi(name.substr(5));
    EXPECT_EQ(integerOf(value), expected) << name;
    // Each value handed out by the iterator belongs to the caller, while the stored value stays in
    // the dictionary.
    vinstanceDestroy(value);
    ++seen;
  }
  vscrapIteratorDestroy(iterator);
  EXPECT_EQ(seen, 19);
  vinstanceDestroy(dictionary);
}

TEST_F(NativeOwnership, DictionaryClearCopyAndPrint) {
  vinstance *dictionary = vinstanceCreate(vscrapNativeDictionary());
  dictSet(dictionary, "b", countedInteger(1));
  dictSet(dictionary, "a", vscrapNativeStringCreate(vscribeLiteral("x")));
  vinstance *list = vscrapNativeArrayCreate();
  vdelegatorStack compound = stackOnClass(list, vscrapGetCompoundClass());
  slotAt(compound, vscrapCompoundSLOT_ADD)(&compound, countedInteger(2));
  dictSet(dictionary, "c", list);
  // Entries print sorted by name, although b was stored before a. The nested array ends with a
  // newline of its own, which makes the empty line after c.
  EXPECT_EQ(printed(dictionary), "<\na:\tx\nb:\t1\nc:\t[ 2 ]\n\n>\n");

  // A deep copy into a typeable: the copy owns its own items.
  vinstance *copy = vscrapNativeTypeableCreate();
  vscrapConvert(vdelegatorStackOf(dictionary), vdelegatorStackOf(copy));
  EXPECT_EQ(delegateOf(copy)->isa, vscrapNativeDictionary());
  // The original holds two, the value of b and the item in the list under c, and the copy has its
  // own two. A shared list would give only 3.
  EXPECT_EQ(liveIntegers, 4);

  vdelegatorStack stack = stackOnClass(dictionary, vscrapGetCompoundClass());
  slotAt(stack, vscrapCompoundSLOT_CLEAR)(&stack);
  // Clearing destroys the nested list and its item too, so only the two in the copy are left.
  EXPECT_EQ(liveIntegers, 2);
  EXPECT_TRUE(visitedNames(dictionary).empty());
  EXPECT_EQ(printed(dictionary), "<\n>\n");
  dictSet(dictionary, "after", countedInteger(8));  // usable after clear
  EXPECT_EQ(printed(dictionary), "<\nafter:\t8\n>\n");
  vinstanceDestroy(dictionary);
  // Printed after the original is gone, so nothing in the copy may point into it.
  EXPECT_EQ(printed(copy), "<\na:\tx\nb:\t1\nc:\t[ 2 ]\n\n>\n");
  vinstanceDestroy(copy);
}

// A set whose store fails (the table cannot grow) keeps the old entries
// and destroys the new value.
TEST_F(NativeOwnership, FailedDictionaryStoreKeepsTheEntries) {
  vinstance *dictionary = vinstanceCreate(vscrapNativeDictionary());
  int stored = 0;
  for (int skip = 0; skip < 12; ++skip) {
    SCOPED_TRACE(skip);
    std::string name = "entry " + std::to_string(skip);
    // Interned before the fault is armed, so the failure can only hit making the integer or
    // storing it.
    const vname *key = vnameIntern(vscribeString(name.c_str()));
    vdelegatorStack stack = stackOnClass(dictionary, vscrapGetDictionaryClass());
    // Fails the first, second or third allocation in turn. The table fills up as the loop goes on,
    // so the same position can fall on different steps of a set.
    platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip % 3);
    // The integer is created inside the lambda, so a failure while making it is caught as well; in
    // that case the set is never called.
    const vexClass *got = raised([&] { slotAt(stack, vscrapDictionarySLOT_SET)(&stack, key, countedInteger(skip)); });
    platformTestClearFaults();
    if (!got) ++stored;
    EXPECT_EQ(static_cast<int>(visitedNames(dictionary).size()), stored);
    // A successful set leaves one integer, in the entry, and a failed one must leave none, so the
    // total follows the number of entries in every round.
    EXPECT_EQ(liveIntegers, stored);
  }
  vinstanceDestroy(dictionary);
}

// ---- start-up ---------------------------------------------------------------------------------

// A start-up cut short by a failed allocation completes at the next use
// (the body makes 86 allocations on a fresh start; nearly all of them build
// classes, tables and pools, so every one is a failure point of its own).
TEST(NativeStartup, RecoversFromEachFailedAllocation) {
  expectRecoversFromEachFailedAllocationForked(
      [] {
        vinstance *array = vscrapNativeArrayCreate();
        vinstance *integer = vinstanceCreate(vscrapNativeInteger());
        vdelegatorStack stack = vdelegatorStackOf(integer);
        vclassGetSlot(integer->isa, vscrapIntegerSLOT_SET)(&stack, 41);
        vscrapArraySetCount(vdelegatorStackOf(array), 1);
        // The array consumes integer, so destroying the array is enough to release both.
        vscrapArraySetAt(vdelegatorStackOf(array), 0, integer);
        // The tag kind plays no part in the array work, so asking for it shows that the whole
        // table of native classes was completed and not just the classes used above.
        bool correct = vscrapGetNativeClass(vscrapGetTagClass()) == vscrapNativeTag() && printed(array) == "[ 41 ]\n";
        vinstanceDestroy(array);
        return correct;
      },
      90);
}

}  // namespace
