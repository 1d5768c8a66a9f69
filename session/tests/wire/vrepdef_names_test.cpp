// Names read off the wire (Tag values, the keys of self-described
// dictionaries): names the process holds are found without adding any;
// new ones are held to the process's budget, and a value that would pass
// it is refused without adding its name, leaving nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "session/tests/wire/wire_test.h"
#include "session/wire/vrepdef_testing.h"

namespace {

using namespace wiretest;

using PeerNamesTest = WireTest;

const char kTooMany[] = "Too many new names from peers";

Bytes integerEntry(const std::string &key, uint8_t value) {
  return str(key) + Bytes{0x1C} + primitiveRef(vdatatagINTEGER) + Bytes{0x14, value};
}

uint32_t namesHeld() { return vnameTableCount(vnameGetGlobalTable()); }

bool held(const std::string &text) { return vnameFind(vscribeSized(text.data(), text.size())) != nullptr; }

const vname *tagOf(vinstance *value) { return slot(value, vscrapGetTagClass(), vscrapTagSLOT_GET); }

// Leaves room for `count` more new names of `bytes` characters in all.
void allowMore(uint32_t count, uint64_t bytes) {
  _vrepdefSetPeerNameBudget(_vrepdefPeerNameCount() + count, _vrepdefPeerNameBytes() + bytes);
}

// One way a name arrives: the datatag, and the bytes of a value that
// carries the name; `received` checks what decoding gave for it.
struct Carrier {
  const char *name;
  vdatatag *datatag;
  std::function<Bytes(const std::string &)> bytes;
  std::function<void(vinstance *, const std::string &)> received;
};

std::vector<Carrier> carriers() {
  return {
      {"Tag value", P(vdatatagTAG), [](const std::string &name) { return str(name); },
       [](vinstance *value, const std::string &name) { EXPECT_STREQ(tagOf(value), name.c_str()); }},
      {"self-described dictionary key", encoded("EncodedDictionary"),
       [](const std::string &name) { return selfDescribed(integerEntry(name, 7)); },
       [](vinstance *value, const std::string &name) {
         Scrap expected(nativeDictionary());
         put(expected.get(), name.c_str(), nativeInteger(7));
         EXPECT_TRUE(sameValue(value, expected.get()));
       }},
  };
}

struct Budget {
  const char *name;
  uint32_t count;    // room for this many more names
  uint64_t bytes;    // of this many characters in all
  size_t length;     // of each name sent
  int accepted;      // names decoded before the first refusal
};

// A peer sends one distinct new name after another: they decode until the
// budget is used, then every further one is refused, is not added, and the
// process's name table stops growing. What was taken still decodes.
TEST_F(PeerNamesTest, StreamOfNewNamesStopsAtTheBudget) {
  const Budget budgets[] = {
      {"by count", 3, vrepdefPEER_NAME_BYTES_LIMIT, 8, 3},
      {"by characters", 1000, 2500, 1000, 2},
  };
  int round = 0;
  for (const Carrier &carrier : carriers()) {
    for (const Budget &budget : budgets) {
      SCOPED_TRACE(std::string(carrier.name) + ", " + budget.name);
      allowMore(budget.count, budget.bytes);
      const uint32_t countBefore = _vrepdefPeerNameCount();
      std::vector<std::string> sent;
      uint32_t heldAtRefusal = 0;
      for (int i = 0; i < budget.accepted + 4; ++i) {
        std::string name = "peer" + std::to_string(round) + "-" + std::to_string(i);
        name += std::string(budget.length - name.size(), 'x');
        ASSERT_FALSE(held(name));
        if (i < budget.accepted) {
          Scrap value(decode(carrier.datatag, carrier.bytes(name)));
          carrier.received(value.get(), name);
          sent.push_back(name);
          continue;
        }
        if (i == budget.accepted) heldAtRefusal = namesHeld();
        Raised got = decodeFailure(carrier.datatag, carrier.bytes(name));
        EXPECT_EQ(got.cls, &vexModuleLimitClass) << (got.cls ? got.cls->name : "nothing raised");
        EXPECT_EQ(got.message, kTooMany);
        EXPECT_FALSE(held(name));
        EXPECT_EQ(namesHeld(), heldAtRefusal);
      }
      EXPECT_EQ(_vrepdefPeerNameCount(), countBefore + static_cast<uint32_t>(budget.accepted));
      for (const std::string &name : sent) {
        Scrap again(decode(carrier.datatag, carrier.bytes(name)));
        carrier.received(again.get(), name);
      }
      EXPECT_EQ(namesHeld(), heldAtRefusal);
      ++round;
    }
  }
}

// With no room left, names the process already holds decode exactly as
// before and are not counted: predefined names, names the program made,
// names in another character set, a name cut at a zero byte, no name.
TEST_F(PeerNamesTest, KnownNamesDecodeWithoutCounting) {
  N("known-tag");
  N("known-key");
  allowMore(0, 0);
  const uint32_t counted = _vrepdefPeerNameCount();

  struct Known {
    const char *name;
    vdatatag *datatag;
    Bytes bytes;
    std::function<void(vinstance *)> check;
  };
  auto tagIs = [](const char *expected) {
    return [expected](vinstance *value) { EXPECT_EQ(tagOf(value), expected ? N(expected) : nullptr); };
  };
  vdatatag *dictionary = encoded("EncodedDictionary");
  Scrap expectedEntries(nativeDictionary());
  put(expectedEntries.get(), "Width", nativeInteger(1));
  put(expectedEntries.get(), "known-key", nativeInteger(2));
  const Known cases[] = {
      {"predefined tag", P(vdatatagTAG), str("Width"), tagIs("Width")},
      {"tag the program made", P(vdatatagTAG), str("known-tag"), tagIs("known-tag")},
      {"tag in ASCII", P(vdatatagTAG), Bytes{0x44, 0x01, 5} + chars("Width"), tagIs("Width")},
      {"tag cut at a zero", P(vdatatagTAG), Bytes{0x44, 0x03, 10} + chars("Width") + Bytes{0} + chars("more"),
       tagIs("Width")},
      {"no tag", P(vdatatagTAG), {0x44, 0x00, 0x00}, tagIs(nullptr)},
      {"known keys", dictionary, selfDescribed(integerEntry("Width", 1) + integerEntry("known-key", 2)),
       [&](vinstance *value) { EXPECT_TRUE(sameValue(value, expectedEntries.get())); }},
  };
  // The toolkit names its native classes when it first makes them, so the
  // name table is compared over the second pass.
  uint32_t before = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) before = namesHeld();
    for (const Known &c : cases) {
      SCOPED_TRACE(c.name);
      Scrap value(decode(c.datatag, c.bytes));
      c.check(value.get());
    }
  }
  EXPECT_EQ(_vrepdefPeerNameCount(), counted);
  EXPECT_EQ(namesHeld(), before);
}

// A refusal for a new name half way through a value gives back what the
// value had made before it: inline datatags (counted here), and the rest
// (the leak check at exit).
TEST_F(PeerNamesTest, RefusedValueLeavesNothingBehind) {
  allowMore(0, 0);
  Bytes arrayOfShorts = Bytes{0x18, 0x18, 0x50} + str("vdatatagArrayScrap") + primitiveRef(vdatatagSHORT);
  Bytes twoShorts = {0x50, 0x15, 0x02, 0x01, 0x00, 0x02, 0x00};
  vdatatag *datatagThenTag = compoundOf(P(vdatatagDATATAG), P(vdatatagTAG));

  struct Refused {
    const char *name;
    vdatatag *datatag;
    Bytes bytes;
  };
  const Refused cases[] = {
      {"dictionary: a known key of an inline datatag, then a new key", encoded("EncodedDictionary"),
       selfDescribed(str("Width") + Bytes{0x1C} + arrayOfShorts + twoShorts + integerEntry("new-key", 1))},
      {"array: an inline datatag's element, then a new tag", encoded("EncodedArray"),
       Bytes{0x56} + le32(2) + Bytes{0x1C} + arrayOfShorts + twoShorts + Bytes{0x1C} + primitiveRef(vdatatagTAG) +
           str("new-tag")},
      {"an inline datatag value, then a new tag", datatagThenTag, arrayOfShorts + str("new-tag")},
      {"a new tag inside a scrap", P(vdatatagSCRAP), scrapValue(primitiveRef(vdatatagTAG), str("new-tag"))},
  };
  const uint32_t before = namesHeld();
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.name);
    size_t datatags = datatagsInUse();
    Raised got = decodeFailure(c.datatag, c.bytes);
    EXPECT_EQ(got.cls, &vexModuleLimitClass) << (got.cls ? got.cls->name : "nothing raised");
    EXPECT_EQ(got.message, kTooMany);
    EXPECT_EQ(datatagsInUse(), datatags) << "a datatag read off the wire was left";
  }
  EXPECT_EQ(namesHeld(), before);
  EXPECT_FALSE(held("new-key"));
  EXPECT_FALSE(held("new-tag"));
}

}  // namespace
