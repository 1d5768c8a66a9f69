// The registry, held in memory.
//
// Keys form a tree below the four predefined roots; a key keeps its values
// in the order they were first stored. Opened keys are handed out as
// increasing numbers mapped to their key, so a closed or stale handle is
// detected. The seed file named by NEMBRA_PLATFORM_REGISTRY is read on the
// first use after start or after a reset (format in platform/registry.h);
// its profile lines go to the profile's seeds (platform/profile.cpp).
#include "platform/registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_int.h"
#include "platform/testing.h"

namespace {

// Keeps a registry tree in memory and answers open, enumerate and close calls on it. Calls that
// need its content go through registry(), which loads the seed file once before handing out the
// one shared RegistryState; the others use state() and load nothing. Paths are resolved by walk(),
// which goes down one name at a time through child(), and storeValue() puts values into the key it
// reaches. Opening maps a new number to a Key, and keyOfHandle() turns a root constant or such a
// number back into it. registryReset() empties the tree and lets the next use load again.
struct Value {
  std::string name;
  DWORD type;
  std::vector<BYTE> data;
};

// Children are held by pointer so that a Key keeps its address when its parent's list grows; the
// open handles hold bare pointers to keys and rely on this. Keys go away only in registryReset().
struct Key {
  std::string name;
  std::vector<Value> values;
  std::vector<std::unique_ptr<Key>> children;
};

constexpr int kRoots = 4;
constexpr uintptr_t kFirstRoot = 0x80000000u;
constexpr uintptr_t kFirstHandle = 0x10000;

// Limits of the seed file; longer lines are skipped whole.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxLines = 100000;

struct RegistryState {
  Key roots[kRoots];
  std::map<uintptr_t, Key *> open;
  uintptr_t nextHandle = kFirstHandle;
  bool seeded = false;
};

RegistryState &state();

void seedFromFile();

RegistryState &registry() {
  RegistryState &reg = state();
  if (!reg.seeded) {
    // Set before the file is read, so that a call to registry() during loading returns instead of
    // starting over. A missing or unreadable file counts as loaded too and is not tried again
    // before a reset.
    reg.seeded = true;
    seedFromFile();
  }
  return reg;
}

RegistryState &state() {
  static RegistryState *reg = new RegistryState;
  return *reg;
}

Key *rootKey(HKEY root) {
  uintptr_t value = reinterpret_cast<uintptr_t>(root);
  // The roots are consecutive numbers, so the offset is the index: 0x80000002 - 0x80000000 = 2,
  // the third root.
  if (value >= kFirstRoot && value < kFirstRoot + kRoots) return &state().roots[value - kFirstRoot];
  return nullptr;
}

Key *keyOfHandle(HKEY key) {
  if (Key *root = rootKey(key)) return root;
  RegistryState &reg = state();
  auto found = reg.open.find(reinterpret_cast<uintptr_t>(key));
  return found == reg.open.end() ? nullptr : found->second;
}

Key *child(Key *key, const std::string &name, bool create) {
  for (auto &existing : key->children)
    if (platform::equalNoCase(existing->name.c_str(), name.c_str())) return existing.get();
  if (!create) return nullptr;
  key->children.push_back(std::make_unique<Key>());
  key->children.back()->name = name;
  return key->children.back().get();
}

// Walks a "\"-separated path below `key`; a trailing separator is allowed,
// empty names in between are not.
Key *walk(Key *key, const char *path, bool create) {
  if (!path) return key;
  std::string rest = path;
  // One trailing separator is dropped, so "a\b\" walks a, then b. A second one, or one at the
  // start, leaves an empty name and gives null.
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  if (rest.empty()) return key;
  size_t start = 0;
  for (;;) {
    size_t end = rest.find('\\', start);
    std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name.empty() || name.size() > kMaxName) return nullptr;
    key = child(key, name, create);
    if (!key) return nullptr;
    if (end == std::string::npos) return key;
    start = end + 1;
  }
}

// An existing value is overwritten in place: it keeps its position, and so its enumeration index,
// and its first spelling. Null data stores an empty value whatever the size says.
void storeValue(Key *key, const char *name, DWORD type, const void *data, DWORD size) {
  std::string valueName = name ? name : "";
  const BYTE *bytes = static_cast<const BYTE *>(data);
  for (Value &value : key->values)
    if (platform::equalNoCase(value.name.c_str(), valueName.c_str())) {
      value.type = type;
      value.data.assign(bytes, bytes + (bytes ? size : 0));
      return;
    }
  key->values.push_back(Value{valueName, type, std::vector<BYTE>(bytes, bytes + (bytes ? size : 0))});
}

HKEY rootByName(const std::string &name) {
  static const char *const names[][2] = {{"HKEY_CLASSES_ROOT", "HKCR"},
                                         {"HKEY_CURRENT_USER", "HKCU"},
                                         {"HKEY_LOCAL_MACHINE", "HKLM"},
                                         {"HKEY_USERS", "HKU"}};
  for (int i = 0; i < kRoots; ++i)
    if (platform::equalNoCase(name.c_str(), names[i][0]) || platform::equalNoCase(name.c_str(), names[i][1]))
      return reinterpret_cast<HKEY>(kFirstRoot + static_cast<uintptr_t>(i));
  return nullptr;
}

// One seed line; answers false for a line that does not fit the format.
bool seedLine(const std::string &line) {
  static const char kProfile[] = "[profile]";
  size_t first = line.find('|');
  if (first == std::string::npos) return false;
  size_t second = line.find('|', first + 1);
  if (second == std::string::npos) return false;
  std::string where = line.substr(0, first);
  std::string name = line.substr(first + 1, second - first - 1);
  // Just the first two bars separate, so HKCU\Software|Name|a|b stores a|b under Name, with size 4
  // for the three characters and the zero.
  std::string value = line.substr(second + 1);
  if (name.size() > kMaxName) return false;
  // The marker is matched with case, 9 characters at the very start. Such a line must name a key,
  // while a registry line may leave its value name empty.
  if (where.compare(0, sizeof kProfile - 1, kProfile) == 0) {
    std::string section = where.substr(sizeof kProfile - 1);
    if (section.empty() || section.size() > kMaxName || name.empty()) return false;
    platform::profileSeed(section.c_str(), name.c_str(), value.c_str());
    return true;
  }
  size_t slash = where.find('\\');
  HKEY root = rootByName(where.substr(0, slash));
  if (!root) return false;
  Key *key = walk(rootKey(root), slash == std::string::npos ? "" : where.c_str() + slash + 1, true);
  if (!key) return false;
  storeValue(key, name.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
  return true;
}

void seedFromFile() {
  const char *path = std::getenv("NEMBRA_PLATFORM_REGISTRY");
  if (!path || !*path) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string line;
  size_t lines = 0;
  char c;
  bool tooLong = false;
  // Ends a line: blank and comment lines count toward kMaxLines too, and both the text and the
  // tooLong mark start afresh.
  auto finish = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!tooLong && !line.empty() && line[0] != '#') seedLine(line);
    line.clear();
    tooLong = false;
    ++lines;
  };
  while (lines < kMaxLines && in.get(c)) {
    if (c == '\n') {
      finish();
    } else if (line.size() >= kMaxLine) {
      tooLong = true;
    } else if (c == '\0') {
      tooLong = true;  // binary junk: skip the line
    } else {
      line += c;
    }
  }
  if (lines < kMaxLines && (!line.empty() || tooLong)) finish();
}

}  // namespace

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, DWORD access, HKEY *result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (platformFaultHit("RegOpenKeyExA")) return static_cast<LONG>(GetLastError());
  RegistryState &reg = registry();
  Key *base = keyOfHandle(root);
  if (!base) return ERROR_INVALID_HANDLE;
  Key *key = walk(base, subKey, false);
  if (!key) return ERROR_FILE_NOT_FOUND;
  // Each open gets its own number, even for a key already open; a null or empty subKey opens the
  // base key again.
  uintptr_t handle = reg.nextHandle++;
  reg.open[handle] = key;
  *result = reinterpret_cast<HKEY>(handle);
  return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY handle, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
  registry();
  Key *key = keyOfHandle(handle);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value &value = key->values[index];
  LONG status = ERROR_SUCCESS;
  // A name of 4 characters needs 5 bytes: with 4 given, nothing is copied and 5 is reported; with
  // 5, it is copied and 4 is reported. A short name buffer does not stop the part below, so type
  // and data are still answered.
  if (value.name.size() + 1 > *nameSize) {
    *nameSize = static_cast<DWORD>(value.name.size() + 1);
    status = ERROR_MORE_DATA;
  } else {
    std::memcpy(name, value.name.c_str(), value.name.size() + 1);
    *nameSize = static_cast<DWORD>(value.name.size());
  }
  if (type) *type = value.type;
  if (dataSize) {
    DWORD size = static_cast<DWORD>(value.data.size());
    if (data && size > *dataSize) status = ERROR_MORE_DATA;
    else if (data && size) std::memcpy(data, value.data.data(), size);
    *dataSize = size;
  }
  return status;
}

// Roots close successfully and stay usable. A second close of the same number finds no entry and
// fails.
LONG RegCloseKey(HKEY key) {
  if (rootKey(key)) return ERROR_SUCCESS;
  RegistryState &reg = state();
  if (!reg.open.erase(reinterpret_cast<uintptr_t>(key))) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

void platformTestRegistrySetString(HKEY root, const char *subKey, const char *name, const char *value) {
  const char *text = value ? value : "";
  platformTestRegistrySet(root, subKey, name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

void platformTestRegistrySet(HKEY root, const char *subKey, const char *name, DWORD type, const void *data,
                             DWORD size) {
  // Loads the file first; otherwise a later first use would read it over the values stored here.
  registry();
  Key *base = rootKey(root);
  if (!base) return;
  Key *key = walk(base, subKey, true);
  if (key) storeValue(key, name, type, data, size);
}

namespace platform {

// nextHandle is left alone, so numbers given out before the reset are not issued again: after
// 0x10000 was opened, the next open gives 0x10001 and the old one is invalid. The map is emptied
// because its pointers refer to keys just destroyed.
void registryReset() {
  RegistryState &reg = state();
  for (Key &root : reg.roots) {
    root.values.clear();
    root.children.clear();
  }
  reg.open.clear();
  reg.seeded = false;
}

void registrySeed() { registry(); }

}  // namespace platform
