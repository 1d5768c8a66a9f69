// Drives dictionaries (under a weak hash, so clusters are long and removals
// shift entries back), arrays and a private string table with operations
// read from the input, checking each against a standard-library model.
//
// fuzz-links: nembra_runtime
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "runtime/varray.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Yields only 0, 1 or 2, so the 256 possible keys share three hash values and nearly every
// insertion collides.
vuword weakHash(const void *key) { return reinterpret_cast<uintptr_t>(key) % 3; }
// The test for an empty text gives it hash 0. fuzzNames makes every character odd, so its other
// texts hash to 1 or 3 only.
uint32_t weakStringHash(const char *text) { return text[0] ? static_cast<unsigned char>(text[0]) % 4 : 0; }

void fuzzDict(ByteReader &in) {
  vdict *dict = vdictCreate(weakHash);
  std::map<uintptr_t, uintptr_t> model;
  for (int step = 0; in.more() && step < 4000; step++) {
    uint8_t op = in.byte();
    // Keys run from 1 to 256, so none is a null pointer.
    uintptr_t k = 1 + in.byte();
    const void *key = reinterpret_cast<const void *>(k);
    switch (op % 4) {
      case 0:
      case 1:
        // The value is the step number, so the latest write to a key can be told from earlier
        // ones. Step 0 stores a null value.
        vdictSet(dict, key, reinterpret_cast<const void *>(static_cast<uintptr_t>(step)));
        model[k] = static_cast<uintptr_t>(step);
        break;
      case 2:
        // Only a key the model holds is removed, which keeps the operation valid.
        if (model.count(k)) {
          vdictRemove(dict, key);
          model.erase(k);
        }
        break;
      case 3:
        // The request is never below twice the entry count. With 10 entries, op 0x83 asks for 20 +
        // 3 = 23.
        if (op & 0x80) vdictResize(dict, static_cast<uint32_t>(model.size() * 2 + (op & 0x3F)));
        break;
    }
    check(vdictCount(dict) == model.size());
  }
  // Sweeps the whole key range, so a lost entry and one that survived its removal both show.
  // Presence is checked apart from the value, because a stored value can be null.
  for (uintptr_t k = 1; k <= 256; k++) {
    auto found = model.find(k);
    const void *got = vdictGet(dict, reinterpret_cast<const void *>(k));
    check(vdictContains(dict, reinterpret_cast<const void *>(k)) == (found != model.end()));
    if (found != model.end()) check(got == reinterpret_cast<const void *>(found->second));
  }
  vdictDestroy(dict);
}

void fuzzArray(ByteReader &in) {
  void *array = varrayCreate(sizeof(uint16_t), 0, in.byte() % 8);
  // The cast to a signed byte also gives zero and negative settings.
  varraySetGrowStep(array, static_cast<int8_t>(in.byte()));
  varraySetShrinkPolicy(array, static_cast<int8_t>(in.byte()));
  std::vector<uint16_t> model;
  for (int step = 0; in.more() && step < 2000; step++) {
    uint8_t op = in.byte();
    // Eight possible values make duplicates common, so removing by value often hits several
    // elements.
    uint16_t value = in.byte() % 8;
    int n = 1 + in.byte() % 4;
    int count = static_cast<int>(model.size());
    switch (op % 5) {
      case 0:
        varrayAppend(&array, &value, sizeof value);
        model.push_back(value);
        break;
      case 1: {
        // An index equal to count is allowed and opens the gap at the end.
        int index = count ? op % (count + 1) : 0;
        uint16_t *gap = static_cast<uint16_t *>(varrayOpenGap(&array, index, n, sizeof value));
        // The whole gap must be written, since the comparison after the step reads every element.
        for (int i = 0; i < n; i++) gap[i] = value;
        model.insert(model.begin() + index, static_cast<size_t>(n), value);
        break;
      }
      case 2:
        if (count >= n) {
          // The guard keeps the divisor at least 1 and the range inside the array: with count 5, n
          // 2 and op 7, the index is 7 % 4 = 3, which deletes the last two elements.
          int index = op % (count - n + 1);
          varrayDelete(&array, index, n, 1, sizeof value);
          model.erase(model.begin() + index, model.begin() + index + n);
        }
        break;
      case 3: {
        int removed = varrayRemoveAll(&array, &value, 1, sizeof value);
        size_t before = model.size();
        std::erase(model, value);
        check(static_cast<size_t>(removed) == before - model.size());
        break;
      }
      case 4:
        if (count >= n) {
          varrayShrinkBy(&array, n, sizeof value);
          model.resize(model.size() - static_cast<size_t>(n));
        }
        break;
    }
    check(varrayCount(array) == static_cast<int>(model.size()));
    check(varrayCapacity(array) >= varrayCount(array));
    check(model.empty() || memcmp(array, model.data(), model.size() * sizeof(uint16_t)) == 0);
  }
  varrayDestroy(array);
}

void fuzzNames(ByteReader &in) {
  vnameTable *table = vnameCreateTable(weakStringHash);
  std::map<std::string, const vname *> model;
  while (in.more()) {
    size_t length = in.byte() % 12;
    std::string text;
    // Setting the low bit rules out zero bytes, which would cut the text short where it is read as
    // a C string.
    for (size_t i = 0; i < length && in.more(); i++) text += static_cast<char>(in.byte() | 1);
    const vname *name = vnameInternIn(table, vscribeSized(text.data(), text.size()));
    check(text == name);
    // For a text seen before, emplace keeps the first pointer, so the check demands that interning
    // again returns the same name.
    auto [where, added] = model.emplace(text, name);
    check(where->second == name);
    (void)added;
  }
  check(vnameTableCount(table) == model.size());
  for (const auto &[text, name] : model) check(vnameFindIn(table, vscribeString(text.c_str())) == name);
  vnameDestroyTable(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first byte selects the test, so an empty input has nothing to run.
  if (size == 0) return 0;
  ByteReader in{data + 1, size - 1};
  vexWITH_HANDLING {
    switch (data[0] % 3) {
      case 0: fuzzDict(in); break;
      case 1: fuzzArray(in); break;
      case 2: fuzzNames(in); break;
    }
  } vexON_EXCEPTION {
    std::abort();  // every operation above is valid: nothing may raise
  } vexEND_HANDLING;
  return 0;
}
