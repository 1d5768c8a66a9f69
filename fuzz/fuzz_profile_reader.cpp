// Feeds arbitrary bytes to the profile reader as a WIN.INI file and reads
// it back through buffers of 1 to 4,096 bytes: no list or value is written
// past its buffer (each buffer is allocated at its exact size), every
// answer is terminated where it says (a list by two zeros), a value or list
// cut short answers size - 1 or size - 2, and what a small buffer gets is
// the start of what a large one gets.
//
// Input: two bytes of buffer size (1 + the number modulo 4096), then the
// file's bytes.
//
// fuzz-links: nembra_platform
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/profile_testing.h"
#include "platform/registry.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The answer through a buffer of exactly `size` bytes, checked.
std::string read(const char *section, const char *key, DWORD size, bool *cut) {
  std::vector<char> exact(size);
  DWORD length = GetProfileStringA(section, key, "default", exact.data(), size);
  bool list = !section || !key;
  check(length < size);
  check(exact[length] == '\0');
  *cut = list ? size >= 2 && length == size - 2 : length == size - 1;
  if (list && size >= 2) {
    // Two zeros end the list: the last name's and one more (a list that
    // fills the buffer exactly answers size - 1), or, when it was cut, the
    // two after the cut.
    if (*cut) check(exact[length + 1] == '\0');
    else if (length > 0) check(exact[length - 1] == '\0');
  }
  return std::string(exact.data(), length);
}

// The names of a list read whole.
std::vector<std::string> names(const std::string &list) {
  std::vector<std::string> out;
  for (size_t at = 0; at < list.size();) {
    std::string name(list.c_str() + at);
    check(!name.empty());
    out.push_back(name);
    at += name.size() + 1;
  }
  return out;
}

// Two files used in turn, so that every input is read afresh.
const char *nextPath() {
  static std::string paths[2];
  static int turn = 0;
  if (paths[0].empty()) {
    std::string base = "/tmp/fuzz_profile_reader." + std::to_string(getpid());
    paths[0] = base + ".a.ini";
    paths[1] = base + ".b.ini";
  }
  turn ^= 1;
  return paths[turn].c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const DWORD small = 1 + ((static_cast<DWORD>(data[0]) << 8 | data[1]) % 4096);
  const char *path = nextPath();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data + 2), static_cast<std::streamsize>(size - 2));
  }
  platformTestSetWinIni(path);
  // No list or value is longer than the file.
  const DWORD large = static_cast<DWORD>(size) + 2;
  bool cut = false;
  std::string sections = read(nullptr, nullptr, large, &cut);
  check(!cut);
  std::string start = read(nullptr, nullptr, small, &cut);
  check(sections.compare(0, start.size(), start) == 0);
  int walked = 0;
  for (const std::string &section : names(sections)) {
    if (++walked > 8) break;
    std::string keys = read(section.c_str(), nullptr, large, &cut);
    check(!cut);
    std::string keyStart = read(section.c_str(), nullptr, small, &cut);
    check(keys.compare(0, keyStart.size(), keyStart) == 0);
    int keysWalked = 0;
    for (const std::string &key : names(keys)) {
      if (++keysWalked > 16) break;
      std::string value = read(section.c_str(), key.c_str(), large, &cut);
      check(!cut);
      std::string valueStart = read(section.c_str(), key.c_str(), small, &cut);
      check(value.compare(0, valueStart.size(), valueStart) == 0);
      check(valueStart.size() == value.size() || cut);
    }
  }
  platformTestSetWinIni(nullptr);
  std::remove(path);
  return 0;
}
