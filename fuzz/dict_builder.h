// Builds a tree of resource dictionaries from a fuzz input, for the targets
// that load stored objects from arbitrary dictionaries, and runs a target's
// check on it.
//
// The input is a sequence of operations. Each starts with an action byte
// (its low four bits) and, for the actions that set an entry, a byte that
// picks the entry's tag from the target's vocabulary:
//   0-3  an integer from one signed byte
//   4    an integer from two bytes (unsigned, big-endian)
//   5    an integer from four bytes (big-endian)
//   6    opaque bytes: a length byte, then the bytes
//   7    opaque bytes: two length bytes (at most kMaxLongOpaque), then the bytes
//   8    a tag value: a byte picking a name of the vocabulary
//   9    an integer array: a length byte (low six bits), two bytes an element
//   10-12 a new dictionary under the tag, entered (at most kMaxDepth deep)
//   13-15 back to the enclosing dictionary (no tag byte)
// With `extended`, the action is the low five bits, and bit 4 set selects:
//   16   a string: a length byte, then the characters (zeros included)
//   17   a string: two length bytes (at most kMaxLongString), then the
//        characters
//   18   a string of one character repeated: two count bytes (at most
//        kMaxLongString), the character
//   19   a fixed value from four bytes (big-endian)
//   20   an array of strings: a count byte (low four bits), each a length
//        byte and the characters
//   21   an array of dictionaries: a count byte (low three bits, at least
//        one), its first element entered
//   22   the next element of the array of dictionaries entered last (no tag
//        byte; nothing past its end)
//   23-31 back to the enclosing dictionary (no tag byte)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/byte_reader.h"
#include "resource/vresource.h"
#include "runtime/vname.h"
#include "runtime/vring_testing.h"

namespace fuzzdict {

inline constexpr int kMaxDepth = 12;
inline constexpr size_t kMaxLongOpaque = 4096;
inline constexpr size_t kMaxLongString = 20000;

inline void build(vresource root, ByteReader &in, const char *const *vocabulary, size_t words,
                  bool extended = false) {
  vresource stack[kMaxDepth + 1] = {root};
  // For a dictionary entered as an array's element: the array and the
  // element's index (0 for none).
  vresource arrays[kMaxDepth + 1] = {};
  uint32_t elements[kMaxDepth + 1] = {};
  int depth = 0;
  std::vector<uint8_t> bytes;
  std::vector<char> characters;
  auto word = [&] { return vnameInternLiteral(vocabulary[in.byte() % words]); };
  auto string = [&](size_t n) {
    characters.clear();
    for (size_t i = 0; i < n; ++i) characters.push_back(static_cast<char>(in.byte()));
  };
  while (in.more()) {
    int action = in.byte() & (extended ? 31 : 15);
    if (action == 22) {
      if (arrays[depth] && elements[depth] + 1 < vresourceCount(arrays[depth]))
        stack[depth] = vresourceGetElement(arrays[depth], ++elements[depth]);
      continue;
    }
    if ((action >= 13 && action <= 15) || action >= 23) {
      if (depth > 0) --depth;
      continue;
    }
    vresource here = stack[depth];
    const vname *tag = word();
    if (action == 16 || action == 17) {
      size_t n = in.byte();
      if (action == 17) n = (n << 8 | in.byte()) % (kMaxLongString + 1);
      string(n);
      vresourceSetString(here, tag, characters.data(), static_cast<uint32_t>(n));
    } else if (action == 18) {
      size_t n = in.byte();
      n = (n << 8 | in.byte()) % (kMaxLongString + 1);
      characters.assign(n, static_cast<char>(in.byte()));
      vresourceSetString(here, tag, characters.data(), static_cast<uint32_t>(n));
    } else if (action == 19) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | in.byte();
      vresourceSetFixed(here, tag, static_cast<vfixed>(v));
    } else if (action == 20) {
      uint32_t n = in.byte() & 15;
      vresource array = vresourceCreateArray(here, tag, vresSTRING, n);
      for (uint32_t i = 0; i < n; ++i) {
        string(in.byte());
        vresourceSetElementString(array, i, characters.data(), static_cast<uint32_t>(characters.size()));
      }
    } else if (action == 21) {
      uint32_t n = (in.byte() & 7) | 1;
      vresource array = vresourceCreateArray(here, tag, vresDICTIONARY, n);
      for (uint32_t i = 0; i < n; ++i) vresourceCreateArrayElement(array, i, vresDICTIONARY);
      if (depth < kMaxDepth) {
        stack[++depth] = vresourceGetElement(array, 0);
        arrays[depth] = array;
        elements[depth] = 0;
      }
    } else if (action <= 3) {
      vresourceSetInteger(here, tag, static_cast<int8_t>(in.byte()));
    } else if (action == 4) {
      int32_t high = in.byte();
      vresourceSetInteger(here, tag, high << 8 | in.byte());
    } else if (action == 5) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | in.byte();
      vresourceSetInteger(here, tag, static_cast<int32_t>(v));
    } else if (action == 6 || action == 7) {
      size_t n = in.byte();
      if (action == 7) n = (n << 8 | in.byte()) % (kMaxLongOpaque + 1);
      bytes.assign(1, 0);
      for (size_t i = 0; i < n; ++i) bytes.push_back(in.byte());
      vresourceSetOpaque(here, tag, bytes.data() + 1, static_cast<uint32_t>(n));
    } else if (action == 8) {
      vresourceSetTag(here, tag, word());
    } else if (action == 9) {
      uint32_t n = in.byte() & 63;
      vresource array = vresourceCreateArray(here, tag, vresINTEGER, n);
      for (uint32_t i = 0; i < n; ++i) {
        int32_t high = in.byte();
        vresourceSetElementInteger(array, i, high << 8 | in.byte());
      }
    } else if (depth < kMaxDepth) {
      stack[++depth] = vresourceCreate(here, tag, vresDICTIONARY);
      arrays[depth] = 0;
    }
  }
}

// Runs `body(input, output)` on the dictionary built from the input and an
// empty one, both in one file in memory that serves 1000 inputs and then
// starts afresh; aborts when a ring member made during the input outlives it.
// `prepare`, when given, rewrites the built input first. With `twice` the
// body runs once before the count is taken: that pass fills what the process
// keeps once made (a look's regrown stipple, the device values of a colour a
// drawing first uses), and only the second is held to the count. With
// `bodyCounts` the body makes its own passes and holds its last one to the
// count itself, and run takes no count.
template <class Body>
void run(const uint8_t *data, size_t size, const char *const *vocabulary, size_t words, Body body,
         bool extended = false, bool twice = false, void (*prepare)(vresource) = nullptr, bool bodyCounts = false) {
  static vresource file = 0;
  static int runs = 0;
  if (++runs % 1000 == 0) {
    vresourceCloseFile(file);
    file = 0;
  }
  if (!file) file = vresourceCreateScratch();
  unsigned long members = vringCountInUse();
  const vname *input = vnameInternLiteral("input"), *output = vnameInternLiteral("output");
  vresource root = vresourceCreate(file, input, vresDICTIONARY);
  ByteReader in{data, size};
  build(root, in, vocabulary, words, extended);
  if (prepare) prepare(root);
  if (twice) {
    body(root, vresourceCreate(file, output, vresDICTIONARY));
    vresourceRemove(file, output);
    members = vringCountInUse();
  }
  body(root, vresourceCreate(file, output, vresDICTIONARY));
  vresourceRemove(file, input);
  vresourceRemove(file, output);
  if (!bodyCounts && vringCountInUse() != members) std::abort();
}

}  // namespace fuzzdict
