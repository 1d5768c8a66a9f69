// The profile strings: GetProfileStringA over a WIN.INI-format file and the
// seeds the tests (and the registry seed file) add to it.
//
// The file is the one named by platformTestSetWinIni, else by the
// environment variable NEMBRA_WININI. It is read at the first call and read
// again at a later call when it changed (another file, or the same path now
// naming another file, a file of another size or modification or change
// time, or no file any more). Reading it bounds everything: lines up to
// kMaxLine bytes (a longer line is skipped whole), at most kMaxLines lines
// (the rest of the file is not read), and names are kept in hash tables so
// that a large file costs no quadratic work.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform_int.h"
#include "platform/profile_testing.h"
#include "platform/registry.h"
#include "platform/testing.h"

namespace {

constexpr size_t kMaxLine = 64 * 1024;
constexpr size_t kMaxLines = 100000;

// Names compare without regard to case (ASCII letters), as the keys of the
// table are folded.
std::string folded(const char *name) {
  std::string key(name);
  for (char &c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

struct Entry {
  std::string key;
  std::string value;
};

struct Section {
  std::string name;
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> index;

  const Entry *find(const char *key) const {
    auto found = index.find(folded(key));
    return found == index.end() ? nullptr : &entries[found->second];
  }
  // The first entry of a key wins, unless `replace` (a seed set again).
  void add(const std::string &key, const std::string &value, bool replace) {
    auto [at, added] = index.emplace(folded(key.c_str()), entries.size());
    if (added) entries.push_back(Entry{key, value});
    else if (replace) entries[at->second].value = value;
  }
};

// Sections in the order first met; a section met again continues the first.
struct Profile {
  std::vector<Section> sections;
  std::unordered_map<std::string, size_t> index;

  const Section *find(const char *name) const {
    auto found = index.find(folded(name));
    return found == index.end() ? nullptr : &sections[found->second];
  }
  Section &make(const std::string &name) {
    auto [at, added] = index.emplace(folded(name.c_str()), sections.size());
    if (added) sections.push_back(Section{name, {}, {}});
    return sections[at->second];
  }
  void clear() {
    sections.clear();
    index.clear();
  }
};

// What tells one state of the file from another.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  bool operator==(const Identity &other) const {
    if (exists != other.exists) return false;
    if (!exists) return true;
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

struct ProfileState {
  Profile file;   // the WIN.INI file's
  Profile seeds;  // set by platformTestProfileSet and the registry seed file
  bool loaded = false;
  std::string loadedPath;
  Identity loadedIdentity;
  bool hookSet = false;
  std::string hookPath;
};

ProfileState &state() {
  static ProfileState *profile = new ProfileState;
  return *profile;
}

Identity identityOf(const struct stat &status) {
  Identity identity;
  identity.exists = true;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.modified = status.st_mtim;
  identity.changed = status.st_ctim;
  return identity;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string &text, size_t from, size_t to) {
  while (from < to && blank(text[from])) ++from;
  while (to > from && blank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// One line of the file, without its LF. `current` is the section the key
// lines go to (null before the first section, or after an empty name).
void parseLine(std::string &line, Profile &profile, Section *&current) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLine || line.find('\0') != std::string::npos) return;
  std::string text = trimmed(line, 0, line.size());
  if (text.empty() || text[0] == ';') return;
  if (text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return;
    std::string name = trimmed(text, 1, close);
    // An empty name could not be listed (a list ends at an empty name):
    // its keys are dropped with it.
    current = name.empty() ? nullptr : &profile.make(name);
    return;
  }
  size_t equals = text.find('=');
  if (equals == std::string::npos || !current) return;
  std::string key = trimmed(text, 0, equals);
  if (key.empty()) return;
  current->add(key, trimmed(text, equals + 1, text.size()), false);
}

void parseFile(int fd, Profile &profile) {
  std::string line;
  bool tooLong = false;
  size_t lines = 0;
  Section *current = nullptr;
  auto finish = [&] {
    if (!tooLong) parseLine(line, profile, current);
    line.clear();
    tooLong = false;
    ++lines;
  };
  std::vector<char> chunk(64 * 1024);
  while (lines < kMaxLines) {
    ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got && lines < kMaxLines; ++i) {
      char c = chunk[static_cast<size_t>(i)];
      if (c == '\n') {
        finish();
      } else if (!tooLong) {
        // One byte more than a line may hold leaves room for its CR.
        if (line.size() > kMaxLine) {
          tooLong = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line += c;
        }
      }
    }
  }
  if (lines < kMaxLines && (!line.empty() || tooLong)) finish();
}

// Reads the file again when it is not the one read last.
void refresh() {
  ProfileState &s = state();
  std::string path;
  if (s.hookSet) path = s.hookPath;
  else if (const char *named = std::getenv("NEMBRA_WININI")) path = named;
  Identity identity;
  struct stat status;
  int fd = -1;
  if (!path.empty()) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) identity = identityOf(status);
  }
  if (s.loaded && path == s.loadedPath && identity == s.loadedIdentity) {
    if (fd >= 0) close(fd);
    return;
  }
  s.file.clear();
  if (identity.exists) parseFile(fd, s.file);
  if (fd >= 0) close(fd);
  s.loaded = true;
  s.loadedPath = path;
  s.loadedIdentity = identity;
}

// The names of a list, in order: the file's first, then the seeds' that the
// file has not.
template <class Item, class Name>
void collect(const std::vector<Item> &items, Name name, std::vector<const std::string *> &names,
             std::unordered_map<std::string, bool> &seen) {
  for (const Item &item : items) {
    const std::string &text = name(item);
    if (seen.emplace(folded(text.c_str()), true).second) names.push_back(&text);
  }
}

// Writes the names, each ended by a zero, with one more zero at the end. A
// list that does not fit is cut (the last name cut, or left out when a name
// before it already filled the buffer) and still ends in two zeros: the
// answer is then size - 2.
DWORD writeList(const std::vector<const std::string *> &names, LPSTR buffer, DWORD size) {
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  DWORD used = 0;
  for (const std::string *name : names) {
    if (used + name->size() + 2 > size) {
      DWORD room = used < size - 2 ? size - 2 - used : 0;
      std::memcpy(buffer + used, name->data(), room);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + used, name->c_str(), name->size() + 1);
    used += static_cast<DWORD>(name->size() + 1);
  }
  buffer[used] = '\0';
  return used;
}

}  // namespace

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  platform::registrySeed();
  refresh();
  ProfileState &s = state();
  std::vector<const std::string *> names;
  std::unordered_map<std::string, bool> seen;
  if (!section) {
    auto name = [](const Section &item) -> const std::string & { return item.name; };
    collect(s.file.sections, name, names, seen);
    collect(s.seeds.sections, name, names, seen);
    return writeList(names, buffer, size);
  }
  const Section *fromFile = s.file.find(section);
  const Section *fromSeeds = s.seeds.find(section);
  if (!key) {
    auto name = [](const Entry &item) -> const std::string & { return item.key; };
    if (fromFile) collect(fromFile->entries, name, names, seen);
    if (fromSeeds) collect(fromSeeds->entries, name, names, seen);
    return writeList(names, buffer, size);
  }
  const char *value = defaultValue ? defaultValue : "";
  const Entry *entry = fromSeeds ? fromSeeds->find(key) : nullptr;
  if (!entry && fromFile) entry = fromFile->find(key);
  if (entry) value = entry->value.c_str();
  size_t length = std::strlen(value);
  if (length >= size) length = size - 1;
  std::memcpy(buffer, value, length);
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

void platformTestProfileSet(const char *section, const char *key, const char *value) {
  platform::registrySeed();
  if (section && key) platform::profileSeed(section, key, value ? value : "");
}

void platformTestSetWinIni(const char *path) {
  ProfileState &s = state();
  s.hookSet = path != nullptr;
  s.hookPath = path ? path : "";
}

namespace platform {

void profileSeed(const char *section, const char *key, const char *value) {
  if (!*section || !*key) return;
  state().seeds.make(section).add(key, value, true);
}

void profileReset() {
  ProfileState &s = state();
  s.file.clear();
  s.seeds.clear();
  s.loaded = false;
  s.loadedPath.clear();
  s.loadedIdentity = Identity{};
  s.hookSet = false;
  s.hookPath.clear();
}

}  // namespace platform
