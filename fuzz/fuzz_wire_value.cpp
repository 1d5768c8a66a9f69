// Decodes arbitrary bytes as a value of a datatag that the first byte
// picks from a table of every kind (nested ones, self-described ones and
// an argument list among them): into a native value, and, where the
// datatag has cells, into cells allocated or bound for it. A refusal is
// fine; a crash, an access out of bounds, a leak or a datatag left behind
// is a finding. A value that decodes and then encodes again must decode
// from its own bytes.
//
// Seed corpus: fuzz/corpus/wire_value/ (the first byte picks the row).
// fuzz-links: nembra_session
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vrect.h"
#include "runtime/vscrapnative.h"
#include "runtime/vstr.h"
#include "session/tests/wire/wire_support.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap.h"
#include "session/wire/vblock.h"
#include "session/wire/vrepdef.h"
#include "session/wire/vrepdef_int.h"

namespace {

// Aborts rather than asserts, so a failed check still ends the run as a crash in builds with
// NDEBUG defined.
void check(bool condition) {
  if (!condition) std::abort();
}

// Answers true only if the body runs to its end: the flag is set after the body, so an exception
// skips it. The exception is discarded here, which makes a refusal an ordinary false for the
// callers.
template <class Body>
bool attempt(Body body) {
  bool returned = false;
  vexWITH_HANDLING {
    body();
    returned = true;
  }
  vexON_EXCEPTION { vexDISCARD(); }
  vexEND_HANDLING;
  return returned;
}

vdelegatorStack stackOf(vinstance *object) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, object);
  return stack;
}

// Takes null, for which it does nothing.
void destroy(vinstance *object) {
  if (object) vinstanceDestroy(object);
}

vdatatag *P(int kind) { return vdatatagGetPrimitive(kind); }

vdatatag *arrayOf(vdatatag *element) {
  vdatatag *array = vdatatagCreate(vdatatagARRAY);
  vdatatagSetArrayElement(array, element);
  return array;
}

vdatatag *pointerTo(vdatatag *element) {
  vdatatag *pointer = vdatatagCreate(vdatatagPOINTER);
  vdatatagSetPointerElement(pointer, element);
  return pointer;
}

// The null after the members ends the variable argument list, so no member may itself be null.
template <class... Members>
vdatatag *compoundOf(Members... members) {
  vdatatag *compound = vdatatagCreate(vdatatagCOMPOUND);
  vdatatagSetCompoundMembers(compound, members..., nullptr);
  return compound;
}

vdatatag *encoded(const char *name) {
  return vdatatagFindInGroup(vdatatagFindGroup(vnameInternLiteral("vrepdef")), vnameInternLiteral(name));
}

// The rows, made once and kept for the process. `arguments` is the row
// that decodes an argument list; `integers` and `smallDictionary` the rows
// decoded into bound out-locations.
struct Table {
  // The input's first byte, modulo the number of rows, is an index into this. Adding, removing or
  // moving a row changes which datatag the existing seeds decode.
  std::vector<vdatatag *> rows;
  vdatataglist arguments;
  // intoCells recognises this row and the next by pointer, so the very same objects must stand in
  // `rows`; an equal datatag made separately would take the general path.
  vdatatag *integers;
  vdatatag *smallDictionary;
};

// Primitive kinds come first, each at the index of its own number; the 22 constructed rows follow,
// then the argument list. So `integers`, the 18th constructed row, is at vdatatagPRIMITIVE_COUNT +
// 17 and the argument list at vdatatagPRIMITIVE_COUNT + 22.
Table *build() {
  _vrepdefScrapGetClass();
  auto *table = new Table;
  std::vector<vdatatag *> &rows = table->rows;
  for (int kind = 0; kind < vdatatagPRIMITIVE_COUNT; ++kind) rows.push_back(P(kind));
  // Four shorts, to fit the vrect that intoCells binds as the location of the third argument.
  vdatatag *rect = compoundOf(P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT));
  table->integers = arrayOf(P(vdatatagINTEGER));
  vdatatag *sized = vdatatagCreate(vdatatagSIZED_ARRAY);
  vdatatagSetSizedArrayElement(sized, P(vdatatagINTEGER));
  vdatatagSetSizedArrayCount(sized, 3);
  vdatatag *opaque = vdatatagCreate(vdatatagSIZED_OPAQUE);
  vdatatagSetSizedOpaqueSize(opaque, 4);
  vdatatag *dictionary = vdatatagCreate(vdatatagDICTIONARY);
  vdatatagDictSet(dictionary, vnameInternLiteral("a"), P(vdatatagINTEGER));
  vdatatagDictSet(dictionary, vnameInternLiteral("b"), P(vdatatagSTRING));
  vdatatagDictSet(dictionary, vnameInternLiteral("c"), table->integers);
  // Of these two entries only "b" is destroyed by hand after a bound decode in intoCells. An entry
  // added here that owns memory needs the same there.
  table->smallDictionary = vdatatagCreate(vdatatagDICTIONARY);
  vdatatagDictSet(table->smallDictionary, vnameInternLiteral("a"), P(vdatatagINTEGER));
  vdatatagDictSet(table->smallDictionary, vnameInternLiteral("b"), P(vdatatagSTRING));
  vdatatag *choice = vdatatagCreate(vdatatagUNION);
  _vdatatagUnionAppend(choice, P(vdatatagINTEGER), 1);
  _vdatatagUnionAppend(choice, P(vdatatagSTRING), 2);
  _vdatatagUnionAppend(choice, table->integers, 3);
  vdatatag *members = compoundOf(P(vdatatagINTEGER), P(vdatatagSTRING), P(vdatatagSHORT));
  vdatatag *nested = vdatatagCreate(vdatatagDICTIONARY);
  vdatatagDictSet(nested, vnameInternLiteral("a"), P(vdatatagINTEGER));
  vdatatag *constructed[] = {arrayOf(P(vdatatagSHORT)),
                             arrayOf(P(vdatatagSTRING)),
                             arrayOf(P(vdatatagSCRAP)),
                             arrayOf(compoundOf(P(vdatatagSTRING), P(vdatatagINTEGER))),
                             sized,
                             opaque,
                             pointerTo(P(vdatatagINTEGER)),
                             pointerTo(P(vdatatagSTRING)),
                             dictionary,
                             members,
                             rect,
                             choice,
                             encoded("EncodedArray"),
                             encoded("EncodedDictionary"),
                             encoded("EncodedCompound"),
                             arrayOf(P(vdatatagDATATAG)),
                             arrayOf(pointerTo(P(vdatatagINTEGER))),
                             table->integers,
                             table->smallDictionary,
                             arrayOf(nested),
                             pointerTo(members),
                             compoundOf(P(vdatatagCHARACTER), P(vdatatagFIXED), P(vdatatagDOUBLE_FLOAT), sized,
                                        P(vdatatagDATATAG))};
  for (vdatatag *datatag : constructed) rows.push_back(datatag);
  // The order must match the locations packed in intoCells. Three datatags take four locations
  // there, because the array uses two: its count and its elements.
  vdatataglistInit(&table->arguments);
  vdatataglistAppend(&table->arguments, P(vdatatagINTEGER));
  vdatataglistAppend(&table->arguments, table->integers);
  vdatataglistAppend(&table->arguments, rect);
  rows.push_back(nullptr);  // the argument list
  return table;
}

// build() must not reach this function, for instance through wireOver: entering the initialisation
// of a local static again while it runs is undefined.
Table &table() {
  static Table *made = build();
  return *made;
}

// A null datatag stands for the argument list, here as in the table's last row.
vinstance *wireOver(vblock *block, vdatatag *datatag) {
  return datatag ? vrepdefCreateScrap(block, datatag) : vrepdefCreateListScrap(block, &table().arguments);
}

// Decodes the bytes into `destination`; false when they were refused.
bool decodeInto(const uint8_t *data, size_t size, vdatatag *datatag, vinstance *destination) {
  vblock block{};
  vblockLend(&block, const_cast<uint8_t *>(data), static_cast<uint32_t>(size));
  vinstance *wire = wireOver(&block, datatag);
  bool decoded = attempt([&] { vrepdefDecode(wire, stackOf(destination)); });
  destroy(wire);
  // Holds after a refusal too, and is tested only once the wire is destroyed. Bytes left over are
  // no failure: a start of 6 with the end at 10 passes for an input of 10 bytes.
  check(block.start <= block.end && block.end == size);  // the end given back
  vblockDestroy(&block);
  return decoded;
}

// A value decoded here that encodes again must decode from those bytes.
void encodesAndDecodesAgain(vdatatag *datatag, vinstance *value) {
  vblock block{nullptr, 0, 0, 0, vblockGROWTH_FACTOR, 2.0f};
  vinstance *wire = wireOver(&block, datatag);
  // Failing to encode is accepted and ends the test quietly; only bytes that were written in full
  // have to decode.
  bool encoded = attempt([&] { vrepdefEncode(stackOf(value), wire); });
  destroy(wire);
  if (encoded) {
    vinstance *again = vscrapNativeTypeableCreate();
    // The encoded bytes begin at `start`, not at the beginning of the block's storage. Only
    // success is checked, not that the two values are equal.
    check(decodeInto(block.data + block.start, vblockGetSize(&block), datatag, again));
    _vrepdefReleaseDatatags(again);
    destroy(again);
  }
  vblockDestroy(&block);
}

// The encoding comes before the release because it still needs the datatags the value refers to.
// They are released before the scrap is destroyed, as they are reached through it.
void intoNative(const uint8_t *data, size_t size, vdatatag *datatag) {
  vinstance *native = vscrapNativeTypeableCreate();
  if (decodeInto(data, size, datatag, native)) {
    encodesAndDecodesAgain(datatag, native);
    _vrepdefReleaseDatatags(native);
  }
  destroy(native);
}

// Picks the destination by row: separate out-locations for the argument list, `integers` and
// `smallDictionary`, allocated cells for the others that can have them. Whether the decode
// succeeded matters only to freeCell; what was bound or allocated is cleaned up either way.
void intoCells(const uint8_t *data, size_t size, vdatatag *datatag) {
  Table &rows = table();
  if (!datatag) {
    int32_t window = 0, count = 0;
    // Null from the start, so that the vmemFree below never gets an uninitialised pointer when the
    // bytes are refused early.
    void *elements = nullptr;
    vrect rect{};
    auto outs = vargPack(&window, &count, &elements, &rect);
    varglist locations = outs.list();
    vinstance *decoder = vdatatagCreateArgumentDecoder(&rows.arguments, &locations);
    decodeInto(data, size, nullptr, decoder);
    destroy(decoder);
    vmemFree(elements);
    return;
  }
  if (datatag == rows.integers) {
    int32_t count = 0;
    void *elements = nullptr;
    vinstance *bound = vdatatagCreateBoundScrap(datatag, &count, &elements);
    decodeInto(data, size, datatag, bound);
    destroy(bound);
    vmemFree(elements);
    return;
  }
  if (datatag == rows.smallDictionary) {
    vdict stored;
    vinstance *bound = vdatatagCreateBoundScrap(datatag, &stored);
    decodeInto(data, size, datatag, bound);
    destroy(bound);
    // The string is looked up through the dictionary, so it must go first. The lookup gives null
    // when no "b" was stored.
    if (auto *text = static_cast<vstr *>(const_cast<void *>(vdictGet(&stored, vnameInternLiteral("b")))))
      vstrDestroy(text);
    vdictDestroy(&stored);
    return;
  }
  if (!wiresupport::cellFriendly(datatag, true)) return;
  vinstance *cells = vdatatagCreateEmptyScrap(datatag);
  void *storage = vdatatagScrapAllocate(stackOf(cells));
  // A refused decode may leave cells unfilled, and freeCell looks at them afterwards; zeros keep
  // it from finding garbage. Cells of kind SCRAP keep what the allocation put there.
  if (vdatatagGetKind(datatag) != vdatatagSCRAP) std::memset(storage, 0, vdatatagScrapGetSize(stackOf(cells)));
  bool decoded = decodeInto(data, size, datatag, cells);
  destroy(cells);
  // Handed the storage itself, so it has to run before the storage is freed.
  wiresupport::freeCell(datatag, storage, decoded);
  vmemFree(storage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Table &rows = table();
  // With n rows, the first bytes 0 and n pick the same row.
  vdatatag *datatag = rows.rows[data[0] % rows.rows.size()];
  // Both passes read the same bytes from the start, since decodeInto sets up a new block each
  // time.
  intoNative(data + 1, size - 1, datatag);
  intoCells(data + 1, size - 1, datatag);
  return 0;
}
