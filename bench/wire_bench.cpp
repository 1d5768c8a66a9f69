// Encoding and decoding session values: the arguments of "Switch Nested
// Contexts" with 1,000 context names, a dictionary of 100 entries and an
// array of 1,000 self-described scraps. Each encoding runs beside a
// hand-written encoder of the same bytes from plain data (checked equal
// before measuring), which is the floor the general encoder is held to.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vrect.h"
#include "runtime/vscrapcomp.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap.h"
#include "session/values/vsessionscrap.h"
#include "session/wire/vblock.h"
#include "session/wire/vrepdef.h"

namespace {

// Starts a delegator stack at the object and returns it by value. Code that calls a protocol's
// slots must first move the stack to that class with vdelegatorFindClass, as the constructors
// below do; the encoders and decoders are handed the stack as it stands here.
vdelegatorStack stackOf(vinstance *object) {
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, object);
  return stack;
}

vdatatag *P(int kind) { return vdatatagGetPrimitive(kind); }

// ---- the hand-written encoder -----------------------------------------------------------

struct Out {
  std::vector<uint8_t> bytes;
  void byte(uint8_t b) { bytes.push_back(b); }
  // Least significant byte first, and only the low `width` bytes: le(300, 2) appends 0x2C, 0x01.
  // Bits above the width are dropped, so callers choose a width that holds the value.
  void le(uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void raw(const void *data, size_t n) {
    const auto *p = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  // The first byte tells how wide the length is: 0x44 for one byte, 0x45 for two, 0x46 for four. A
  // name of 23 characters gives 44 03 17 and then the text, without a terminating zero; 255 is the
  // last length that fits the short form.
  void string(const char *text, size_t n) {
    if (n < 256) {
      byte(0x44), byte(0x03), byte(static_cast<uint8_t>(n));
    } else if (n <= 65535) {
      byte(0x45), byte(0x03), le(n, 2);
    } else {
      byte(0x46), byte(0x03), le(n, 4);
    }
    raw(text, n);
  }
  void integer(int32_t v) {  // a signed kind
    // Negated in 64 bits, because the most negative int32_t has no positive counterpart in 32.
    int64_t magnitude = v < 0 ? -static_cast<int64_t>(v) : v;
    // The smallest of 1, 2 or 4 bytes, chosen by magnitude, so the ranges are symmetric: -1 is 14
    // FF and 640 is 15 80 02, but -128 has magnitude 128 and takes two bytes, 15 80 FF, although
    // one would hold it.
    int code = magnitude <= 127 ? 0 : magnitude <= 32767 ? 1 : 2;
    byte(static_cast<uint8_t>(0x14 + code));
    le(static_cast<uint32_t>(v), 1u << code);
  }
  // The count's width is coded in the tag as for integers, but the count is unsigned, so one byte
  // reaches 255 and two reach 65535. A count of 1000 gives 51, the element type, E8 03.
  void arrayHeader(uint8_t elementType, uint32_t n) {
    int code = n < 256 ? 0 : n <= 65535 ? 1 : 2;
    byte(static_cast<uint8_t>(0x50 + code)), byte(elementType), le(n, 1u << code);
  }
  // The description that goes ahead of a self-described value: three fixed bytes and the kind's
  // name as a string. "Integer" takes 3 + 3 + 7 = 13 bytes.
  void primitive(const char *kind) {
    byte(0x18), byte(0x1C), byte(0x1C);
    string(kind, std::strlen(kind));
  }
};

// A block reused across iterations, with the protocol's head room.
struct Message {
  vblock block{nullptr, 0, 0, 0, vblockGROWTH_FACTOR, 2.0f};
  Message() { vblockSetOffset(&block, 73); }
  ~Message() { vblockDestroy(&block); }
  // Drops the previous encoding and sets the offset again, so each iteration starts from the same
  // state as the first and the size read after a loop is that of one message.
  void restart() {
    vblockConsumeAll(&block);
    vblockSetOffset(&block, 73);
  }
  // A copy of the content between start and end, which stays valid when the block is restarted or
  // destroyed.
  std::vector<uint8_t> bytes() const { return {block.data + block.start, block.data + block.end}; }
};

// ---- "Switch Nested Contexts" ------------------------------------------------------------------

struct Contexts {
  // Three entries for four C arguments: the array of strings takes two, the count and the pointer
  // to the elements. The values packed in encode and the locations in the decode benchmark must
  // keep this order.
  vdatataglist signature;
  std::vector<vstr *> names;
  vrect rect{10, 20, 640, 480};
  int32_t window = -1;
  Contexts() {
    _vrepdefScrapGetClass();
    vdatatag *strings = vdatatagCreate(vdatatagARRAY);
    vdatatagSetArrayElement(strings, P(vdatatagSTRING));
    vdatatag *helpRect = vdatatagCreate(vdatatagCOMPOUND);
    vdatatagSetCompoundMembers(helpRect, P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT), P(vdatatagSHORT), nullptr);
    vdatataglistInit(&signature);
    vdatataglistAppend(&signature, P(vdatatagINTEGER));
    vdatataglistAppend(&signature, strings);
    vdatataglistAppend(&signature, helpRect);
    for (int i = 0; i < 1000; ++i) {
      std::string name = "Topic.Section." + std::to_string(i) + ".Context";
      names.push_back(vstrFromScribe(vscribeSized(name.data(), name.size()), nullptr));
    }
  }
  void encode(vblock *block) const {
    auto packed = vargPack(window, static_cast<int32_t>(names.size()), static_cast<const void *>(names.data()), &rect);
    varglist values = packed.list();
    vinstance *arguments = vdatatagCreateArgumentEncoder(&signature, &values);
    vinstance *wire = vrepdefCreateListScrap(block, &signature);
    vrepdefEncode(stackOf(arguments), wire);
    vinstanceDestroy(wire);
    vinstanceDestroy(arguments);
  }
  void encodeByHand(Out *out) const {
    out->integer(window);
    // The header says 0x45 for the elements, yet each name, at most 25 characters long, is written
    // with its own 0x44 tag.
    out->arrayHeader(0x45, static_cast<uint32_t>(names.size()));
    for (vstr *name : names) out->string(name, vstrLength(name));
    // The compound has no header of its own, just its four members in order. Each takes its
    // smallest form: 10 and 20 need two bytes with the tag, 640 and 480 three.
    for (int16_t field : {rect.x, rect.y, rect.width, rect.height}) out->integer(field);
  }
};

// Built on first use and kept until the process ends, so the benchmarks share one set of values.
// The benchmark functions ask for it before their loops, which keeps construction out of the
// measured time; dictionary() and scraps() work alike.
Contexts &contexts() {
  static Contexts *made = new Contexts;
  return *made;
}

// Both encoders give the same bytes, or the run is refused.
template <class Case>
bool sameBytes(benchmark::State &state, const Case &c) {
  Message message;
  c.encode(&message.block);
  Out out;
  c.encodeByHand(&out);
  if (message.bytes() == out.bytes) return true;
  // Marking the run as skipped does not leave the calling function, so the caller must return when
  // this answers false.
  state.SkipWithError("the hand-written encoder's bytes differ");
  return false;
}

// Into the out-locations a handler's arguments are bound to.
void BM_WireDecodeSwitchNestedContexts(benchmark::State &state) {
  Contexts &c = contexts();
  Message message;
  c.encode(&message.block);
  std::vector<uint8_t> bytes = message.bytes();
  for (auto _ : state) {
    int32_t window = 0, count = 0;
    vstr **names = nullptr;
    vrect rect{};
    // One location for each argument that encode packs, in the same order; the array fills both
    // count and names.
    auto outs = vargPack(&window, &count, static_cast<void *>(&names), &rect);
    varglist locations = outs.list();
    vinstance *decoder = vdatatagCreateArgumentDecoder(&c.signature, &locations);
    vblock block{};
    // The block borrows the vector's bytes, so the vector must outlive it. A new block each time
    // makes decoding begin at the first byte again.
    vblockLend(&block, bytes.data(), static_cast<uint32_t>(bytes.size()));
    vinstance *wire = vrepdefCreateListScrap(&block, &c.signature);
    vrepdefDecode(wire, stackOf(decoder));
    vinstanceDestroy(wire);
    vinstanceDestroy(decoder);
    // The decoded strings and the array holding them belong to the caller, and are released
    // separately. This happens inside the loop, so its cost is part of the measurement.
    for (int32_t i = 0; i < count; ++i) vstrDestroy(names[i]);
    vmemFree(names);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WireDecodeSwitchNestedContexts);

// ---- a dictionary of 100 entries ---------------------------------------------------------------

struct Dictionary {
  vdatatag *datatag;
  vinstance *value;  // a native dictionary
  struct Entry {
    const vname *name;
    bool text;
    int32_t number;
    std::string string;
  };
  // The hand-written encoder walks this list, so a different order would give different bytes and
  // sameBytes would refuse the run.
  std::vector<Entry> entries;  // in the native dictionary's order
  Dictionary() {
    _vrepdefScrapGetClass();
    datatag = vdatatagCreate(vdatatagDICTIONARY);
    value = vinstanceCreate(vscrapNativeDictionary());
    vdelegatorStack dictionary = stackOf(value);
    vdelegatorFindClass(&dictionary, vscrapGetDictionaryClass());
    // Odd entries are strings and even ones integers, i * 1000. The integers cover the three
    // widths: 0 takes one byte, 2000 to 32000 two, and 34000 upwards four.
    for (int i = 0; i < 100; ++i) {
      const vname *name = vnameInternLiteral(("Attribute" + std::to_string(i)).c_str());
      bool text = i % 2;
      vdatatagDictSet(datatag, name, P(text ? vdatatagSTRING : vdatatagINTEGER));
      vinstance *item;
      if (text) {
        std::string s = "value of attribute " + std::to_string(i);
        item = vscrapNativeStringCreate(vscribeSized(s.data(), s.size()));
      } else {
        item = vinstanceCreate(vscrapNativeInteger());
        vdelegatorStack number = stackOf(item);
        vdelegatorFindClass(&number, vscrapGetIntegerClass());
        // The slot is looked up in the class at the stack's current position, so the
        // vdelegatorFindClass above has to come first.
        vclassGetSlot(vdelegatorStackCurrent(&number)->isa, vscrapIntegerSLOT_SET)(&number, i * 1000);
      }
      vclassGetSlot(vdelegatorStackCurrent(&dictionary)->isa, vscrapDictionarySLOT_SET)(&dictionary, name, item);
    }
    // The order the encoder will meet them in.
    vinstance *items = vscrapCompoundIteratorCreate(stackOf(value));
    while (vscrapIteratorNext(items)) {
      const vname *name = vscrapIteratorKey(items);
      // Skips the nine letters of "Attribute" to recover the number: "Attribute42" gives 42. The
      // kind, number and text are then derived again by the rules of the filling loop, so the two
      // places must change together.
      int i = std::stoi(name + 9);
      entries.push_back({name, i % 2 == 1, i * 1000, "value of attribute " + std::to_string(i)});
    }
    vscrapIteratorDestroy(items);
  }
  void encode(vblock *block) const {
    vinstance *wire = vrepdefCreateScrap(block, datatag);
    vrepdefEncode(stackOf(value), wire);
    vinstanceDestroy(wire);
  }
  void encodeByHand(Out *out) const {
    out->byte(0x60);
    // Remembered as an index, not a pointer, since the vector may move its storage while the
    // entries are appended.
    size_t lengthAt = out->bytes.size();
    out->le(0, 4);
    for (const Entry &entry : entries) {
      out->string(entry.name, std::strlen(entry.name));
      if (entry.text)
        out->string(entry.string.data(), entry.string.size());
      else
        out->integer(entry.number);
    }
    // Counts what follows the length field, leaving out the tag and the four length bytes. The
    // memcpy stores it in the machine's byte order, which agrees with le() on a little-endian
    // machine.
    uint32_t length = static_cast<uint32_t>(out->bytes.size() - lengthAt - 4);
    std::memcpy(out->bytes.data() + lengthAt, &length, 4);
  }
};

Dictionary &dictionary() {
  static Dictionary *made = new Dictionary;
  return *made;
}

// ---- an array of 1,000 scraps ---------------------------------------------------------------------

struct Scraps {
  vdatatag *datatag;
  vinstance *value;  // a native array of scraps, integers and strings by turns
  std::vector<std::string> texts;
  Scraps() {
    _vrepdefScrapGetClass();
    datatag = vdatatagCreate(vdatatagARRAY);
    vdatatagSetArrayElement(datatag, P(vdatatagSCRAP));
    value = vscrapNativeArrayCreate();
    vscrapArraySetCount(stackOf(value), 1000);
    for (uint32_t i = 0; i < 1000; ++i) {
      // Added for integers too, so that texts[i] belongs to element i.
      texts.push_back("item " + std::to_string(i));
      vinstance *item;
      if (i % 2) {
        item = vscrapNativeStringCreate(vscribeSized(texts[i].data(), texts[i].size()));
      } else {
        item = vinstanceCreate(vscrapNativeInteger());
        vdelegatorStack number = stackOf(item);
        vdelegatorFindClass(&number, vscrapGetIntegerClass());
        vclassGetSlot(vdelegatorStackCurrent(&number)->isa, vscrapIntegerSLOT_SET)(&number, static_cast<int32_t>(i));
      }
      // Each item is wrapped in a scrap holder, because the array's elements are declared as
      // scraps and not as integers or strings.
      vinstance *holder = vinstanceCreate(_vnatscrapScrap());
      vdelegatorStack held = stackOf(holder);
      vdelegatorFindClass(&held, vabstractScrap());
      vclassGetSlot(vdelegatorStackCurrent(&held)->isa, vabstractScrapSLOT_SET)(&held, item);
      vscrapArraySetAt(stackOf(value), i, holder);
    }
  }
  void encode(vblock *block) const {
    vinstance *wire = vrepdefCreateScrap(block, datatag);
    vrepdefEncode(stackOf(value), wire);
    vinstanceDestroy(wire);
  }
  void encodeByHand(Out *out) const {
    out->arrayHeader(0x56, 1000);
    for (uint32_t i = 0; i < 1000; ++i) {
      // Unlike a dictionary value, each element carries its length and its kind's name before the
      // value. Element 1, "item 1", has 12 bytes of description and 9 of string, so its length is
      // 21 and the whole element takes 26 bytes.
      out->byte(0x56);
      size_t lengthAt = out->bytes.size();
      out->le(0, 4);
      if (i % 2) {
        out->primitive("String");
        out->string(texts[i].data(), texts[i].size());
      } else {
        out->primitive("Integer");
        out->integer(static_cast<int32_t>(i));
      }
      uint32_t length = static_cast<uint32_t>(out->bytes.size() - lengthAt - 4);
      std::memcpy(out->bytes.data() + lengthAt, &length, 4);
    }
  }
};

Scraps &scraps() {
  static Scraps *made = new Scraps;
  return *made;
}

template <class Case>
void encodeToolkit(benchmark::State &state, const Case &c) {
  // Compared once, before the loop, so the check adds nothing to the measured time.
  if (!sameBytes(state, c)) return;
  Message message;
  for (auto _ : state) {
    message.restart();
    c.encode(&message.block);
    benchmark::DoNotOptimize(message.block.data);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(vblockGetSize(&message.block)));
}

template <class Case>
void encodeByHand(benchmark::State &state, const Case &c) {
  Out out;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so after the first iteration the same bytes fit
    // without another allocation, as befits a floor.
    out.bytes.clear();
    c.encodeByHand(&out);
    benchmark::DoNotOptimize(out.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.bytes.size()));
}

// Into a native value, as a result is read.
template <class Case>
void decodeNative(benchmark::State &state, const Case &c) {
  // The input is encoded once, outside the loop. Case needs a datatag member here, which Contexts
  // lacks: its argument list is decoded by a benchmark of its own.
  Message message;
  c.encode(&message.block);
  std::vector<uint8_t> bytes = message.bytes();
  for (auto _ : state) {
    vblock block{};
    vblockLend(&block, bytes.data(), static_cast<uint32_t>(bytes.size()));
    vinstance *wire = vrepdefCreateScrap(&block, c.datatag);
    vinstance *native = vscrapNativeTypeableCreate();
    vrepdefDecode(wire, stackOf(native));
    vinstanceDestroy(wire);
    vinstanceDestroy(native);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_WireEncodeSwitchNestedContexts(benchmark::State &state) { encodeToolkit(state, contexts()); }
void BM_WireEncodeSwitchNestedContextsByHand(benchmark::State &state) { encodeByHand(state, contexts()); }
BENCHMARK(BM_WireEncodeSwitchNestedContexts);
BENCHMARK(BM_WireEncodeSwitchNestedContextsByHand);

void BM_WireEncodeDictionary100(benchmark::State &state) { encodeToolkit(state, dictionary()); }
void BM_WireEncodeDictionary100ByHand(benchmark::State &state) { encodeByHand(state, dictionary()); }
void BM_WireDecodeDictionary100(benchmark::State &state) { decodeNative(state, dictionary()); }
void BM_WireEncodeArrayOfScraps1000(benchmark::State &state) { encodeToolkit(state, scraps()); }
void BM_WireEncodeArrayOfScraps1000ByHand(benchmark::State &state) { encodeByHand(state, scraps()); }
void BM_WireDecodeArrayOfScraps1000(benchmark::State &state) { decodeNative(state, scraps()); }
BENCHMARK(BM_WireEncodeDictionary100);
BENCHMARK(BM_WireEncodeDictionary100ByHand);
BENCHMARK(BM_WireDecodeDictionary100);
BENCHMARK(BM_WireEncodeArrayOfScraps1000);
BENCHMARK(BM_WireEncodeArrayOfScraps1000ByHand);
BENCHMARK(BM_WireDecodeArrayOfScraps1000);

}  // namespace
