// The shared helpers' comparison of native values and datatags.
#include "session/tests/wire/wire_test.h"

#include <cmath>
#include <cstring>

#include "runtime/vscrapcomp.h"

namespace wiretest {

namespace {

// The stack over `value` positioned on the first object that has a kind.
vclass *kindOf(vinstance *value, vdelegatorStack *stack) {
  // Objects in front that have no kind are stepped over. The stack is left on the object whose
  // kind is returned, so callers can invoke that kind's slots on it straight away.
  vdelegatorInitStack(stack, value);
  do {
    vinstance *object = vdelegatorStackCurrent(stack);
    if (vclass *kind = object ? vscrapClassGetKind(object->isa) : nullptr) return kind;
  } while (vdelegatorStepStack(stack, 0));
  return nullptr;
}

// The stack is taken by value, so a method that moves it leaves the caller's position alone, and
// one stack serves several calls, as for a union's selector and value.
template <int Index, class Fn, class... Arguments>
auto call(vdelegatorStack stack, vclassSlotId<Index, Fn> slot, Arguments... arguments) {
  return vclassGetSlot(vdelegatorStackCurrent(&stack)->isa, slot)(&stack, arguments...);
}

// Both null, or both values the same.
bool sameTaken(vinstance *left, vinstance *right) {
  // Both sides are owned before the null test, so when one is null the other is still freed.
  Scrap a(left), b(right);
  if (!a.get() || !b.get()) return !a.get() && !b.get();
  return sameValue(a.get(), b.get());
}

// Compares values in iteration order and ignores keys. With 2 items against 3, the third round
// gets 0 from one iterator and nonzero from the other, and the answer is false.
bool sameItems(vdelegatorStack left, vdelegatorStack right) {
  vinstance *a = vscrapCompoundIteratorCreate(left);
  vinstance *b = vscrapCompoundIteratorCreate(right);
  bool same = true;
  for (;;) {
    int more = vscrapIteratorNext(a);
    if (more != vscrapIteratorNext(b)) same = false;
    // Leaves by break rather than return, so that both iterators are destroyed below.
    if (!more || !same) break;
    if (!sameTaken(vscrapIteratorValue(a), vscrapIteratorValue(b))) same = false;
  }
  vscrapIteratorDestroy(a);
  vscrapIteratorDestroy(b);
  return same;
}

uint32_t entryCount(vdelegatorStack dictionary) {
  vinstance *items = vscrapCompoundIteratorCreate(dictionary);
  uint32_t count = 0;
  while (vscrapIteratorNext(items)) ++count;
  vscrapIteratorDestroy(items);
  return count;
}

bool sameEntries(vdelegatorStack left, vdelegatorStack right) {
  // The loop below looks up just the left side's keys. Without equal counts, {a} against {a, b}
  // would pass.
  if (entryCount(left) != entryCount(right)) return false;
  vinstance *items = vscrapCompoundIteratorCreate(left);
  bool same = true;
  while (same && vscrapIteratorNext(items)) {
    const vname *key = vscrapIteratorKey(items);
    same = sameTaken(vscrapIteratorValue(items), call(right, vscrapDictionarySLOT_GET, key));
  }
  vscrapIteratorDestroy(items);
  return same;
}

// The string gets its full size before the read fills it. Comparing two such strings covers length
// and content, zero bytes included.
std::string blockBytes(vdelegatorStack block) {
  uint32_t size = call(block, vscrapBlockSLOT_SIZE);
  std::string bytes(size, '\0');
  call(block, vscrapBlockSLOT_READ, uint32_t{0}, size, static_cast<void *>(bytes.data()));
  return bytes;
}

}  // namespace

// The kinds must be the same class, so an Integer 1 and a Fixed 1 differ.
bool sameValue(vinstance *left, vinstance *right) {
  vdelegatorStack a, b;
  vclass *kind = kindOf(left, &a);
  if (!kind || kind != kindOf(right, &b)) return false;
  if (kind == vscrapGetBooleanClass()) return call(a, vscrapBooleanSLOT_GET) == call(b, vscrapBooleanSLOT_GET);
  if (kind == vscrapGetCharacterClass()) return call(a, vscrapCharacterSLOT_GET) == call(b, vscrapCharacterSLOT_GET);
  if (kind == vscrapGetIntegerClass()) return call(a, vscrapIntegerSLOT_GET) == call(b, vscrapIntegerSLOT_GET);
  if (kind == vscrapGetFixedClass()) return call(a, vscrapFixedSLOT_GET) == call(b, vscrapFixedSLOT_GET);
  if (kind == vscrapGetFloatClass()) {
    double x = call(a, vscrapFloatSLOT_GET), y = call(b, vscrapFloatSLOT_GET);
    // Compares bits, not numbers: a NaN equals a NaN of the same bits, while 0.0 and -0.0 differ,
    // which == would answer the other way round.
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  if (kind == vscrapGetStringClass()) return drain(vscrapStringGet(a)) == drain(vscrapStringGet(b));
  if (kind == vscrapGetTagClass()) return call(a, vscrapTagSLOT_GET) == call(b, vscrapTagSLOT_GET);
  if (kind == vscrapGetBlockClass()) return blockBytes(a) == blockBytes(b);
  if (kind == vabstractLonglong()) return call(a, vabstractLonglongSLOT_GET) == call(b, vabstractLonglongSLOT_GET);
  if (kind == vabstractDatatag()) return wiresupport::sameDatatag(call(a, vabstractDatatagSLOT_GET), call(b, vabstractDatatagSLOT_GET));
  // Pointers are the same when their targets hold the same value, whatever the addresses; two null
  // targets match.
  if (kind == vabstractPointer()) return sameTaken(call(a, vabstractPointerSLOT_GET), call(b, vabstractPointerSLOT_GET));
  if (kind == vabstractScrap()) return sameTaken(call(a, vabstractScrapSLOT_GET), call(b, vabstractScrapSLOT_GET));
  if (kind == vabstractUnion())
    return call(a, vabstractUnionSLOT_GET_SELECTOR) == call(b, vabstractUnionSLOT_GET_SELECTOR) &&
           sameTaken(call(a, vabstractUnionSLOT_GET_VALUE), call(b, vabstractUnionSLOT_GET_VALUE));
  // Comes before the Compound test so that dictionaries are matched by key, whatever the order of
  // their entries.
  if (kind == vscrapGetDictionaryClass()) return sameEntries(a, b);
  if (vclassIsSubclass(kind, vscrapGetCompoundClass())) return sameItems(a, b);
  // A kind not listed above compares as different, even against itself.
  return false;
}

}  // namespace wiretest
