// Random values of every kind through encoding and decoding: each row of
// the table fixes the kind at the top and draws the rest (nested arrays
// through compounds, dictionaries, unions, pointers, self-described
// scraps) from seeded random numbers. A value read back into a native
// value is the same value and encodes to the same bytes; where the datatag
// has cells, the value read into allocated cells encodes to them too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/vmem.h"
#include "session/tests/wire/wire_test.h"
#include "session/values/vdatatagcell.h"

namespace {

using namespace wiretest;

// A small deterministic generator (xorshift64*).
struct Rng {
  // Must not become zero: the shifts and exclusive-ors of next() would keep it zero and every
  // number drawn would be 0.
  uint64_t state;
  // The multiplication spreads neighbouring seeds far apart, and the added 1 gives seed 0 a state
  // of 1 instead of 0.
  explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // The shifts update the stored state; the final multiplication goes into the result alone and is
  // not stored.
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  // Gives 0 to n - 1. n must be positive: 0 would divide by zero. The remainder is taken unsigned,
  // so the result is not negative.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // True about once in oneIn draws, so coin(10) is the rarer case and coin(2) an even chance.
  bool coin(int oneIn = 2) { return below(oneIn) == 0; }
};

// A datatag is drawn first, then a value to fit it, from the same generator. Because every draw
// moves that generator on, adding, removing or reordering a draw changes all later values of a
// seed. The members are public because the functions in the rows, which are not members, call
// ofKind.
class RoundTripTest : public WireTest {
 public:
  // ---- datatags ----------------------------------------------------------------

  static bool arrayable(int kind) {
    // Kinds that elementDatatag must not choose. An array of opaque blocks, for one, is refused by
    // the encoder, so letting it through would fail a round trip that has nothing wrong with it.
    return kind != vdatatagOPAQUE && kind != vdatatagLIST && kind != vdatatagARRAY && kind != vdatatagSIZED_ARRAY &&
           kind != vdatatagSIZED_OPAQUE && kind != vdatatagUNION;
  }

  // A random datatag: a primitive one, or below `depth` 3 also a
  // constructed one. `definable` leaves out Dictionary and Union, which
  // have no definition to travel as.
  vdatatag *anyDatatag(Rng &rng, int depth, bool definable = false) {
    int kind;
    // Draws again until the kind is allowed. List is rejected because its values can be encoded
    // only within an argument list. The loop can end at any depth, since allowed primitive kinds
    // are among the draws.
    do {
      // From depth 3 on only primitive kinds are drawn, which is what stops the recursion. Above
      // that, half the draws pick one of the seven constructed kinds; this relies on their numbers
      // following one another from vdatatagPOINTER.
      kind = depth >= 3 || rng.coin(2) ? rng.below(vdatatagPRIMITIVE_COUNT) : vdatatagPOINTER + rng.below(7);
    } while (kind == vdatatagLIST || (definable && (kind == vdatatagDICTIONARY || kind == vdatatagUNION)));
    return ofKind(rng, kind, depth, definable);
  }

  // Makes a datatag of exactly this kind and draws its parts through anyDatatag one level deeper,
  // so the two call each other until the depth limit leaves only primitives.
  vdatatag *ofKind(Rng &rng, int kind, int depth, bool definable = false) {
    if (kind < vdatatagPRIMITIVE_COUNT) return P(kind);
    switch (kind) {
      case vdatatagPOINTER:
        return pointerTo(anyDatatag(rng, depth + 1, definable));
      case vdatatagARRAY:
        return arrayOf(elementDatatag(rng, depth, definable));
      case vdatatagSIZED_ARRAY: {
        vdatatag *array = make(vdatatagSIZED_ARRAY);
        vdatatagSetSizedArrayElement(array, elementDatatag(rng, depth, definable));
        // 0 to 4, so arrays fixed at no elements occur too.
        vdatatagSetSizedArrayCount(array, rng.below(5));
        return array;
      }
      case vdatatagSIZED_OPAQUE:
        return sizedOpaque(rng.below(40));
      case vdatatagDICTIONARY: {
        vdatatag *dictionary = make(vdatatagDICTIONARY);
        // Counts down to 1, so a draw of 3 gives the entries e3, e2 and e1. valueOf looks up e1 to
        // e4 by name, so the names and the upper bound must agree in both places. The definable
        // flag is not passed on, since anyDatatag does not choose a Dictionary when it is set.
        for (int i = rng.below(5); i > 0; --i)
          vdatatagDictSet(dictionary, N(("e" + std::to_string(i)).c_str()), anyDatatag(rng, depth + 1));
        return dictionary;
      }
      case vdatatagCOMPOUND: {
        // A draw of 0 leaves the compound without members, a value that takes no bytes at all.
        vdatatag *compound = make(vdatatagCOMPOUND);
        for (int i = rng.below(5); i > 0; --i)
          vdatataglistAppend(vdatatagGetCompoundMembers(compound), anyDatatag(rng, depth + 1, definable));
        return compound;
      }
      // Any kind not listed above ends up here and becomes a Union, so a new constructed kind
      // needs a case of its own.
      default: {
        vdatatag *choice = make(vdatatagUNION);
        // At least one member, because valueOf draws a member index and cannot draw from none.
        // Three members get the selectors 18, 11 and 4 in that order, so a selector confused with
        // an index does not go unnoticed.
        for (int i = 1 + rng.below(3); i > 0; --i) _vdatatagUnionAppend(choice, anyDatatag(rng, depth + 1), i * 7 - 3);
        return choice;
      }
    }
  }

  vdatatag *elementDatatag(Rng &rng, int depth, bool definable) {
    vdatatag *element;
    // Elements are drawn a level deeper than their array and redrawn until arrayable accepts the
    // kind.
    do element = anyDatatag(rng, depth + 1, definable);
    while (!arrayable(vdatatagGetKind(element)));
    return element;
  }

  // ---- values --------------------------------------------------------------------

  static int32_t integerIn(Rng &rng, int32_t low, int32_t high) {
    // Values on both sides of the limits of one and two bytes, signed and unsigned, where the
    // choice of an encoded size can go wrong.
    static const int32_t edges[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, 32768, -32768, -32769,
                                    65535, 65536, INT32_MIN, INT32_MAX};
    // An edge outside the range is dropped and the even draw below is used instead: for a Byte,
    // 127 is returned but 128 is not.
    if (rng.coin(2)) {
      int32_t edge = edges[rng.below(static_cast<int>(std::size(edges)))];
      if (edge >= low && edge <= high) return edge;
    }
    // Needs 64 bits: for the full range the span is 4294967296, which does not fit in 32.
    int64_t span = static_cast<int64_t>(high) - low + 1;
    return static_cast<int32_t>(low + static_cast<int64_t>(rng.next() % static_cast<uint64_t>(span)));
  }

  static std::string someBytes(Rng &rng, size_t length) {
    std::string text(length, '\0');
    for (char &c : text) c = static_cast<char>(rng.below(256));
    // Covers all 256 byte values, zero included, so the text must be passed along with its length.
    return text;
  }

  static size_t someLength(Rng &rng) {
    // One draw in 20 gives 256 to 555 and one gives 65536 to 65545, lengths that do not fit in one
    // byte and in two. The rest are 0 to 19, which keeps most values small.
    int pick = rng.below(20);
    return pick == 0 ? 256 + rng.below(300) : pick == 1 ? 65536 + rng.below(10) : static_cast<size_t>(rng.below(20));
  }

  static vinstance *nativeText(const std::string &text) {
    return vscrapNativeStringCreate(vscribeSized(text.data(), text.size()));
  }

  // Builds a value that fits the datatag, going down both together. Counts, sizes and selectors
  // must match the datatag exactly, as the encoder refuses a mismatch.
  vinstance *valueOf(Rng &rng, vdatatag *datatag, int depth) {
    // These two are recognised by address ahead of the switch, because their elements describe
    // themselves and follow no element datatag that the kind's own case could use.
    if (datatag == encoded("EncodedArray")) return selfDescribedArray(rng, depth);
    if (datatag == encoded("EncodedDictionary")) return selfDescribedDictionary(rng, depth);
    switch (vdatatagGetKind(datatag)) {
      case vdatatagBOOLEAN:
        return nativeBoolean(rng.coin());
      case vdatatagCHARACTER:
        return nativeCharacter(rng.below(256));
      case vdatatagBYTE:
        return nativeInteger(integerIn(rng, -128, 127));
      case vdatatagUNSIGNED_BYTE:
        return nativeInteger(integerIn(rng, 0, 255));
      case vdatatagSHORT:
        return nativeInteger(integerIn(rng, -32768, 32767));
      case vdatatagUNSIGNED_SHORT:
        return nativeInteger(integerIn(rng, 0, 65535));
      case vdatatagINTEGER:
      case vdatatagUNSIGNED_INTEGER:
        // Both kinds draw from the signed range, so the upper half of the unsigned one appears as
        // negative numbers with the same 32 bits.
        return nativeInteger(integerIn(rng, INT32_MIN, INT32_MAX));
      case vdatatagLONGLONG:
      case vdatatagUNSIGNED_LONGLONG:
        return nativeLonglong(static_cast<int64_t>(rng.next()));
      case vdatatagFIXED:
        return nativeFixed(integerIn(rng, INT32_MIN, INT32_MAX));
      case vdatatagSINGLE_FLOAT:
        // The conversion to float rounds first and dividing by 1024 is then exact, so the number
        // passed on is one that a single float holds without loss.
        return nativeFloat(static_cast<float>(static_cast<int32_t>(rng.next())) / 1024.0f);
      case vdatatagDOUBLE_FLOAT: {
        // Negative zero, infinity and the smallest denormal are values that a careless conversion
        // changes; one draw in three picks from this list.
        static const double edges[] = {0.0, -0.0, std::numeric_limits<double>::infinity(), 1e308, -5e-324};
        return nativeFloat(rng.coin(3) ? edges[rng.below(5)] : static_cast<double>(rng.next()) / 3.0);
      }
      case vdatatagSTRING:
        return nativeText(someBytes(rng, someLength(rng)));
      case vdatatagTAG: {
        static const char *names[] = {"Port", "Help", "a tag", ""};
        // No name at all (one in five) and the empty name are different inputs, and both are
        // drawn.
        return rng.coin(5) ? nativeTag(nullptr) : nativeTag(names[rng.below(4)]);
      }
      case vdatatagOPAQUE: {
        std::string bytes = someBytes(rng, someLength(rng));
        return nativeBlock(Bytes(bytes.begin(), bytes.end()));
      }
      case vdatatagSIZED_OPAQUE: {
        std::string bytes = someBytes(rng, static_cast<size_t>(vdatatagGetSizedOpaqueSize(datatag)));
        return nativeBlock(Bytes(bytes.begin(), bytes.end()));
      }
      case vdatatagDATATAG:
        // Passes definable, because here the datatag is itself the value and its definition has to
        // be written.
        return nativeDatatag(rng.coin(2) ? P(rng.below(vdatatagPRIMITIVE_COUNT)) : anyDatatag(rng, 1, true));
      case vdatatagSCRAP:
        return nativeScrapOf(selfDescribed(rng, depth + 1));
      case vdatatagPOINTER:
        return nativePointer(rng.coin(4) ? nullptr : valueOf(rng, vdatatagGetPointerElement(datatag), depth + 1));
      case vdatatagARRAY: {
        // One array in ten has 300 elements, a count too large for one byte; the others have 0 to
        // 5.
        int count = rng.coin(10) ? 300 : rng.below(6);
        return arrayOfValues(rng, vdatatagGetArrayElement(datatag), count, depth);
      }
      case vdatatagSIZED_ARRAY:
        return arrayOfValues(rng, vdatatagGetSizedArrayElement(datatag), vdatatagGetSizedArrayCount(datatag), depth);
      case vdatatagDICTIONARY: {
        // Clears the flag for the whole value, however deep the dictionary lies, because the order
        // of its entries may differ between two encodings.
        ordered_ = false;
        vinstance *dictionary = nativeDictionary();
        for (int i = 1; i <= 4; ++i) {
          const vname *name = N(("e" + std::to_string(i)).c_str());
          if (vdatatag *entry = vdatatagDictLookup(datatag, name)) put(dictionary, name, valueOf(rng, entry, depth + 1));
        }
        return dictionary;
      }
      case vdatatagCOMPOUND: {
        vinstance *compound = vinstanceCreate(vnatscrapCompound());
        const vdatataglist *members = vdatatagGetCompoundMembers(datatag);
        // Members are added in the order of the datatag's list, as a compound's values are matched
        // to their datatags by position.
        for (uint32_t i = 0; i < vdatataglistCount(members); ++i)
          slot(compound, vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD,
               valueOf(rng, vdatataglistGet(members, i), depth + 1));
        return compound;
      }
      default: {  // Union
        // The cast holds because Union is the one kind meant to reach this branch.
        const auto *members = &reinterpret_cast<vdatatagUnionInstance *>(datatag)->members;
        uint32_t index = static_cast<uint32_t>(rng.below(static_cast<int>(vdatataglistCount(members))));
        // The selector and the value's datatag come from the same index; taking them from
        // different members would make a value the datatag does not describe.
        return nativeUnion(_vdatatagGetUnionSelector(datatag, index),
                           valueOf(rng, vdatataglistGet(members, index), depth + 1));
      }
    }
  }

  vinstance *arrayOfValues(Rng &rng, vdatatag *element, int count, int depth) {
    vinstance *array = vscrapNativeArrayCreate();
    // The count is set before the elements are stored by index; a count of 0 leaves an empty
    // array.
    vscrapArraySetCount(stackOf(array), static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i)
      vscrapArraySetAt(stackOf(array), static_cast<uint32_t>(i), valueOf(rng, element, depth + 1));
    return array;
  }

  // A value that describes itself: a scalar, or arrays and dictionaries of
  // such values, nested scraps, an empty compound.
  vinstance *selfDescribed(Rng &rng, int depth) {
    // Leaves out kinds such as Byte, Short and Single Float. Their native values are made by the
    // same calls as those of Integer and Double Float, so the value alone would not tell which was
    // meant.
    static const int scalars[] = {vdatatagBOOLEAN, vdatatagCHARACTER, vdatatagINTEGER, vdatatagLONGLONG,
                                  vdatatagFIXED,   vdatatagDOUBLE_FLOAT, vdatatagSTRING, vdatatagTAG,
                                  vdatatagOPAQUE,  vdatatagDATATAG};
    // From depth 4 on the pick is 0, a scalar, which ends the nesting. Before that, 1 to 4 choose
    // a composite and 0, 5, 6 and 7 a scalar, an even split.
    int pick = depth >= 4 ? 0 : rng.below(8);
    if (pick == 1) return nativeScrapOf(selfDescribed(rng, depth + 1));
    if (pick == 2) return vinstanceCreate(vnatscrapCompound());
    if (pick == 3) return selfDescribedArray(rng, depth);
    if (pick == 4) return selfDescribedDictionary(rng, depth);
    return valueOf(rng, P(scalars[rng.below(static_cast<int>(std::size(scalars)))]), depth);
  }

  vinstance *selfDescribedArray(Rng &rng, int depth) {
    vinstance *array = vscrapNativeArrayCreate();
    int count = rng.below(5);
    vscrapArraySetCount(stackOf(array), static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i)
      vscrapArraySetAt(stackOf(array), static_cast<uint32_t>(i), selfDescribed(rng, depth + 1));
    return array;
  }

  vinstance *selfDescribedDictionary(Rng &rng, int depth) {
    ordered_ = false;
    vinstance *dictionary = nativeDictionary();
    // 0 to 3 entries, named s3 down to s1, so no name occurs twice.
    for (int i = rng.below(4); i > 0; --i) put(dictionary, ("s" + std::to_string(i)).c_str(), selfDescribed(rng, depth + 1));
    return dictionary;
  }

  // ---- the round trip -------------------------------------------------------------

  void roundTrip(vdatatag *datatag, vinstance *value) {
    // Takes over the value. encode gets a reference, so the original is still there to compare
    // with after the encoding.
    Scrap original(value);
    Bytes bytes = encode(datatag, vscrapReferenceCreate(original.get()));
    Scrap decoded(decode(datatag, bytes));
    EXPECT_TRUE(sameValue(decoded.get(), original.get())) << hex(Bytes(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64)));
    // Encoding the decoded value again catches differences that sameValue might not look at.
    Bytes again = encode(datatag, vscrapReferenceCreate(decoded.get()));
    if (ordered_) {
      EXPECT_TRUE(again == bytes) << "decoded value encodes to other bytes";
    }
    // Comes after the comparison and the second encoding, which may still need the datatags that
    // decoding made for this value.
    _vrepdefReleaseDatatags(decoded.get());
    if (!wiresupport::cellFriendly(datatag, true)) return;
    // Counts the values that got this far; the tests check the total at the end, so that a change
    // to cellFriendly cannot silently skip this half.
    ++intoCells_;
    Bytes fromCells = throughCells(datatag, bytes);
    if (ordered_) {
      EXPECT_TRUE(fromCells == bytes) << "the value read into cells encodes to other bytes";
    }
  }

  // The bytes read into allocated cells (all of them), and the bytes the
  // cells encode to.
  static Bytes throughCells(vdatatag *datatag, const Bytes &bytes) {
    Scrap cells(vdatatagCreateEmptyScrap(datatag));
    void *storage = vdatatagScrapAllocate(cells.stack());
    // Clears the cells so that bytes decoding does not write are not left over from the heap. A
    // Scrap cell is kept as the allocation set it up.
    if (vdatatagGetKind(datatag) != vdatatagSCRAP) std::memset(storage, 0, vdatatagScrapGetSize(cells.stack()));
    Block block(bytes);
    Scrap wire(vrepdefCreateScrap(block.get(), datatag));
    vrepdefDecode(wire.get(), cells.stack());
    // Reading uses up the block, so a size of 0 shows that the decoder took the whole encoding and
    // stopped at its end.
    EXPECT_EQ(vblockGetSize(block.get()), 0u);
    Bytes fromCells = encode(datatag, vscrapReferenceCreate(cells.get()));
    // What the cells hold is freed first and the storage after it, both after the encoding, which
    // still reads from them.
    wiresupport::freeCell(datatag, storage, true);
    vmemFree(storage);
    return fromCells;
  }

  bool ordered_ = true;  // no dictionary: the same value has one encoding
  int intoCells_ = 0;
};

struct Row {
  const char *name;
  // The datatag of the row (its kind at the top); null for an argument list.
  std::function<vdatatag *(RoundTripTest *, Rng &)> datatag;
};

// The rows of the random values: each fixes the kind at the top.
std::vector<Row> valueRows() {
  // The inner function captures the kind by value, since it is called long after kindRow has
  // returned.
  auto kindRow = [](int kind) {
    return [kind](RoundTripTest *test, Rng &rng) { return test->ofKind(rng, kind, 0); };
  };
  // The scalar row draws kinds numbered below vdatatagOPAQUE and so depends on the order of the
  // kinds. The last row has an empty function, which marks it for separate handling.
  return {
      {"scalars", [](RoundTripTest *, Rng &rng) { return P(rng.below(vdatatagOPAQUE)); }},
      {"opaque blocks", kindRow(vdatatagOPAQUE)},
      {"datatags", kindRow(vdatatagDATATAG)},
      {"self-described scraps", kindRow(vdatatagSCRAP)},
      {"pointers", kindRow(vdatatagPOINTER)},
      {"arrays", kindRow(vdatatagARRAY)},
      {"sized arrays", kindRow(vdatatagSIZED_ARRAY)},
      {"sized opaque blocks", kindRow(vdatatagSIZED_OPAQUE)},
      {"dictionaries", kindRow(vdatatagDICTIONARY)},
      {"self-described arrays", [](RoundTripTest *, Rng &) { return encoded("EncodedArray"); }},
      {"self-described dictionaries", [](RoundTripTest *, Rng &) { return encoded("EncodedDictionary"); }},
      {"compounds", kindRow(vdatatagCOMPOUND)},
      {"unions", kindRow(vdatatagUNION)},
      {"argument lists", nullptr},
  };
}

TEST_F(RoundTripTest, RandomValuesOfEveryKind) {
  for (const Row &row : valueRows()) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(testing::Message() << row.name << ", seed " << seed);
      // Every seed starts a generator of its own, so the row and seed in a failure message are
      // enough to repeat that value alone.
      Rng rng(seed);
      // valueOf only ever clears this flag, so without the reset one dictionary would switch off
      // the byte comparison for all later seeds.
      ordered_ = true;
      if (!row.datatag) {
        vdatataglist arguments;
        vdatataglistInit(&arguments);
        vinstance *values = vinstanceCreate(vnatscrapArglist());
        // One to four arguments. Each turn adds a datatag to the list and a matching value to the
        // compound, so both stay in the same order.
        for (int i = 1 + rng.below(4); i > 0; --i) {
          vdatatag *argument = anyDatatag(rng, 1);
          vdatataglistAppend(&arguments, argument);
          slot(values, vscrapGetCompoundClass(), vscrapCompoundSLOT_ADD, valueOf(rng, argument, 1));
        }
        Scrap original(values);
        Bytes bytes = encodeList(&arguments, vscrapReferenceCreate(original.get()));
        Block block(bytes);
        Scrap wire(vrepdefCreateListScrap(block.get(), &arguments));
        Scrap decoded(vscrapNativeTypeableCreate());
        vrepdefDecode(wire.get(), decoded.stack());
        EXPECT_EQ(vblockGetSize(block.get()), 0u);
        EXPECT_TRUE(sameValue(decoded.get(), original.get()));
        _vrepdefReleaseDatatags(decoded.get());
        vdatataglistFree(&arguments);
        // Argument lists skip roundTrip, which works from a single datatag.
        continue;
      }
      vdatatag *datatag = row.datatag(this, rng);
      roundTrip(datatag, valueOf(rng, datatag, 0));
    }
  }
  // 13 rows of 40 seeds give 520 values that go through roundTrip, of which more than 100 must
  // have cells.
  EXPECT_GT(intoCells_, 100) << "too few values went through cells to mean anything";
}

// What decoding the bytes gave: the value, or the refusal, and the bytes
// left unread.
struct Outcome {
  // Exactly one of two cases holds: raised.cls is set and value is null, or cls is null and value
  // belongs to the caller.
  Raised raised;
  vinstance *value = nullptr;
  uint32_t left = 0;
};

Outcome decodeOutcome(vdatatag *datatag, const Bytes &bytes) {
  Outcome got;
  Block block(bytes);
  Scrap wire(vrepdefCreateScrap(block.get(), datatag));
  Scrap native(vscrapNativeTypeableCreate());
  got.raised = raisedRecord([&] { vrepdefDecode(wire.get(), native.stack()); });
  got.left = vblockGetSize(block.get());
  // The value is handed over only on success; after a refusal the scrap keeps what it has and
  // disposes of it on return.
  if (!got.raised.cls) got.value = native.release();
  return got;
}

// Values are written from and read into cells and native scraps directly,
// or through a scrap per item: both roads give the same bytes for every
// value, the same value for every encoding (into native scraps and into
// cells), and the same refusal, or the same value, for encodings cut short
// or with a byte changed.
TEST_F(RoundTripTest, DirectAndConvertedRoadsAgree) {
  // Counts the damaged encodings that still decoded, since only those compare two values.
  int changed = 0;
  for (const Row &row : valueRows()) {
    if (!row.datatag) continue;
    for (uint64_t seed = 1; seed <= 25; ++seed) {
      SCOPED_TRACE(testing::Message() << row.name << ", seed " << seed);
      Rng rng(seed);
      vdatatag *datatag = row.datatag(this, rng);
      Scrap value(valueOf(rng, datatag, 0));
      auto [bytes, convertedBytes] = onBothRoads([&] { return encode(datatag, vscrapReferenceCreate(value.get())); });
      // No check of ordered_ is needed, since both encodings come from the same value object. This
      // is an ASSERT because everything below works from these bytes.
      ASSERT_EQ(hex(bytes), hex(convertedBytes));

      auto [direct, converted] = onBothRoads([&] { return decodeOutcome(datatag, bytes); });
      // Both values get an owner before the ASSERTs, which return from the test at once when they
      // fail.
      Scrap directValue(direct.value), convertedValue(converted.value);
      ASSERT_EQ(direct.raised.cls, nullptr) << direct.raised.message;
      ASSERT_EQ(converted.raised.cls, nullptr) << converted.raised.message;
      EXPECT_TRUE(sameValue(directValue.get(), convertedValue.get()));
      _vrepdefReleaseDatatags(directValue.get());
      _vrepdefReleaseDatatags(convertedValue.get());

      if (wiresupport::cellFriendly(datatag, true)) {
        auto [fromDirect, fromConverted] = onBothRoads([&] { return throughCells(datatag, bytes); });
        EXPECT_EQ(hex(fromDirect), hex(fromConverted)) << "read into cells";
        ++intoCells_;
      }
      vdatatag *element = vdatatagGetKind(datatag) == vdatatagARRAY ? vdatatagGetArrayElement(datatag) : nullptr;
      if (element && wiresupport::cellFriendly(element, false)) {
        // An Array read into out-locations (a count and the element cells),
        // and written again from them.
        auto [fromDirect, fromConverted] = onBothRoads([&] {
          // Decoding fills these two through their addresses: the number of elements, and an
          // element buffer that this function must free.
          int32_t count = 0;
          void *elements = nullptr;
          Scrap bound(vdatatagCreateBoundScrap(datatag, &count, &elements));
          Block block(bytes);
          Scrap wire(vrepdefCreateScrap(block.get(), datatag));
          vrepdefDecode(wire.get(), bound.stack());
          Bytes again = encode(datatag, vdatatagCreateValueScrap(datatag, count, elements));
          size_t size = _vdatatagGetValueSize(element);
          // Elements sit size bytes apart. What each one holds is freed before the buffer, which
          // would otherwise take the last pointers to it along.
          for (int32_t i = 0; i < count; ++i) wiresupport::freeCell(element, static_cast<char *>(elements) + i * size, true);
          vmemFree(elements);
          return again;
        });
        EXPECT_EQ(hex(fromDirect), hex(fromConverted)) << "read into an array's cells";
        EXPECT_EQ(hex(fromDirect), hex(bytes));
        ++intoCells_;
      }

      // An empty encoding, such as that of a compound without members, is skipped: it has no byte
      // to change, and below(0) would divide by zero.
      for (int mutation = 0; mutation < 4 && !bytes.empty(); ++mutation) {
        Bytes bad = bytes;
        size_t at = static_cast<size_t>(rng.below(static_cast<int>(bad.size())));
        // The first mutation keeps the bytes before position at, so at least one byte is lost and
        // possibly all. The other three flip a single bit: 0x14 with bit 0 flipped becomes 0x15.
        if (mutation == 0)
          bad.resize(at);
        else
          bad[at] = static_cast<uint8_t>(bad[at] ^ (1u << rng.below(8)));
        // Damaged bytes may be refused or may still decode to something; either is accepted as
        // long as both roads do the same.
        auto [a, b] = onBothRoads([&] { return decodeOutcome(datatag, bad); });
        Scrap aValue(a.value), bValue(b.value);
        EXPECT_EQ(a.raised.cls, b.raised.cls) << hex(bad) << (a.raised.cls ? a.raised.cls->name : "-") << " "
                                              << (b.raised.cls ? b.raised.cls->name : "-");
        EXPECT_EQ(a.raised.message, b.raised.message);
        // The roads must also stop at the same place, even when they refuse.
        EXPECT_EQ(a.left, b.left);
        if (aValue.get() && bValue.get()) {
          EXPECT_TRUE(sameValue(aValue.get(), bValue.get()));
        }
        _vrepdefReleaseDatatags(aValue.get());
        _vrepdefReleaseDatatags(bValue.get());
        changed += a.raised.cls == nullptr;
      }
    }
  }
  // Without this check, the comparison of values above could be skipped for every mutation and the
  // test would still pass.
  EXPECT_GT(changed, 0) << "no changed encoding decoded: the comparison of values was never made";
  EXPECT_GT(intoCells_, 60) << "too few values went through cells to mean anything";
}

// A primitive's arguments from a caller's values and into a handler's
// out-locations: both roads give the same bytes and the same values.
TEST_F(RoundTripTest, ArgumentListsTakeBothRoadsAlike) {
  vdatataglist signature;
  vdatataglistInit(&signature);
  vdatatag *strings = arrayOf(vdatatagSTRING);
  // Four Shorts in the order of the fields of vrect, so the struct itself can serve as the
  // compound's cells.
  vdatatag *rect = compoundOf(P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT));
  for (vdatatag *argument : {P(vdatatagINTEGER), strings, rect, P(vdatatagBOOLEAN)}) vdatataglistAppend(&signature, argument);
  // Covers a short text, an empty one and one of 300 characters, whose length does not fit in one
  // byte.
  Text names[] = {Text("Topic"), Text(""), Text(std::string(300, 'x').c_str())};
  vstr *texts[] = {names[0].text, names[1].text, names[2].text};
  vrect box{-1, 2, 640, 480};
  // Indexed by the road, so the values in kRoads must be 0 and 1.
  Bytes bytes[2];
  for (int direct : kRoads) {
    SCOPED_TRACE(roadName(direct));
    Road road(direct);
    // Four datatags take five values, because an Array is passed as a count followed by a pointer
    // to its elements. The compound is passed by its address.
    auto packed = vargPack(-7, 3, static_cast<void *>(texts), static_cast<void *>(&box), 1);
    varglist values = packed.list();
    bytes[direct] = encodeList(&signature, vdatatagCreateArgumentEncoder(&signature, &values));

    int32_t number = 0, count = 0, flag = 0;
    vstr **read = nullptr;
    vrect readBox{};
    // The same order as the values, but with locations. The Array gets the address of the count
    // and that of the element pointer, as decoding allocates the elements; the compound is written
    // into readBox directly.
    auto outs = vargPack(&number, &count, static_cast<void *>(&read), static_cast<void *>(&readBox), &flag);
    varglist locations = outs.list();
    Scrap decoder(vdatatagCreateArgumentDecoder(&signature, &locations));
    Block block(bytes[direct]);
    Scrap wire(vrepdefCreateListScrap(block.get(), &signature));
    vrepdefDecode(wire.get(), decoder.stack());
    EXPECT_EQ(vblockGetSize(block.get()), 0u);
    EXPECT_EQ(number, -7);
    // An ASSERT, since the loop below reads three elements and must not run with fewer.
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_STREQ(read[i], texts[i]);
      // The strings read belong to the receiver: each is destroyed here, and the array that holds
      // them is freed after the loop.
      vstrDestroy(read[i]);
    }
    vmemFree(read);
    EXPECT_EQ(std::memcmp(&readBox, &box, sizeof box), 0);
    EXPECT_EQ(flag, 1);
  }
  // Compared after the loop, once both roads have filled their entry.
  EXPECT_EQ(hex(bytes[1]), hex(bytes[0]));
  vdatataglistFree(&signature);
}

}  // namespace
