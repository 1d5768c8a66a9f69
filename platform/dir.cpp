// The Win32 file-attribute, directory-search and current-directory calls
// over POSIX.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/testing.h"

namespace platform {
// file.cpp
std::string hostPath(const char *path);
// Both are defined in file.cpp and declared here by hand, so the signatures must be kept the same
// in both places.
bool isNetworkPath(const char *path);
}  // namespace platform

namespace {

// The directory part of a host path ("." when there is none).
std::string parentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/a/b/" has become "/a/b" and gives "/a"; "/a" gives "/", and a bare "a" gives ".".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The last element of a host path.
std::string lastElementOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows symbolic links: a link to a directory counts as one, a link to nothing does not.
bool isDirectory(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The Win32 code for a failed host call on `path`: a missing entry whose
// directory exists is "file not found", a missing directory on the way
// "path not found".
DWORD win32Error(int error, const std::string &path) {
  // For "/tmp/x/y" with ENOENT the answer depends on "/tmp/x": file not found when it is a
  // directory, path not found otherwise. This makes a further host call, so errno must be passed
  // in, not read afterwards.
  switch (error) {
    case ENOENT:
      return isDirectory(parentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
      return ERROR_INVALID_NAME;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD attributesOf(const struct stat &status, const std::string &name) {
  DWORD attributes = 0;
  if (S_ISDIR(status.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISREG(status.st_mode)) {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
    // Only the owner's write bit counts, not whether this process could write. Directories are
    // never marked read-only.
    if (!(status.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  }
  // The host's dot convention stands for the hidden attribute; "." fails the length test and ".."
  // is excluded by name.
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is used just when no other bit is set.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Seconds since 1970 as 100 ns units since 1601.
FILETIME fileTime(int64_t seconds) {
  // 11644473600 is the number of seconds from 1601 to 1970. Second 0 gives 116444736000000000
  // ticks, split into high 0x019DB1DE and low 0xD53E8000.
  uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// "*" any run, "?" any one character; everything else as is. Backtracks
// only to the last "*", so the walk stays within name x pattern steps.
bool matches(const char *name, const char *pattern) {
  // By Win32 custom "*.*" means every name, also one without a dot, which the walk below would
  // refuse.
  if (std::strcmp(pattern, "*.*") == 0) return true;
  const char *star = nullptr, *resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      // The star first stands for nothing; on a later mismatch it takes one more character. For
      // "aab" and "*ab", 'b' fails against the second 'a', so the walk resumes there and matches
      // "ab". Letters compare with regard to case.
      star = pattern++;
      resume = name;
    } else if (*pattern && (*pattern == '?' || *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// One directory search: "." and ".." first, then what the host lists.
struct Search {
  std::string directory;
  std::string pattern;
  // A plain pointer that nothing closes by itself: endHostListing must run before a Search is
  // destroyed.
  DIR *dir;    // null once every entry was handed out
  int phase;   // 0 next is ".", 1 next is "..", 2 from the host
};

struct SearchTable {
  std::map<uintptr_t, std::unique_ptr<Search>> searches;
  // Ids count up and are not handed out again, so a closed handle stays unknown instead of naming
  // a later search.
  uintptr_t nextId = 0x10000;
};

SearchTable &searchTable() {
  // The table is never destroyed, so it can still be used while static objects are torn down at
  // exit.
  static SearchTable *table = new SearchTable;
  return *table;
}

void endHostListing(Search &search) {
  if (search.dir) closedir(search.dir);
  search.dir = nullptr;
}

// Fills `data` with the next matching entry; false after the last.
bool nextEntry(Search &search, WIN32_FIND_DATAA *data) {
  // The listing is closed at its end, so every later call falls through to false without touching
  // the host.
  while (search.dir) {
    std::string name;
    // The two dot entries must match the pattern too: "*" gives them, "*.txt" does not.
    if (search.phase < 2) {
      name = search.phase == 0 ? "." : "..";
      ++search.phase;
    } else {
      errno = 0;
      struct dirent *entry = readdir(search.dir);
      if (!entry) {
        endHostListing(search);
        return false;
      }
      name = entry->d_name;
      if (name == "." || name == "..") continue;
    }
    // cFileName holds MAX_PATH bytes with the closing zero, so a longer name is passed over rather
    // than cut into one that does not exist.
    if (name.size() >= MAX_PATH || !matches(name.c_str(), search.pattern.c_str())) continue;
    std::memset(data, 0, sizeof *data);
    std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
    struct stat status;
    std::string full = search.directory == "/" ? "/" + name : search.directory + "/" + name;
    // Links are followed, so a link shows the attributes, times and size of its target.
    if (stat(full.c_str(), &status) == 0) {
      data->dwFileAttributes = attributesOf(status, name);
      // st_ctime is the last change of the file's status, not its creation, which POSIX stat does
      // not give.
      data->ftCreationTime = fileTime(static_cast<int64_t>(status.st_ctime));
      data->ftLastAccessTime = fileTime(static_cast<int64_t>(status.st_atime));
      data->ftLastWriteTime = fileTime(static_cast<int64_t>(status.st_mtime));
      // Only regular files report a size. 5 GiB becomes high 1 and low 0x40000000.
      uint64_t size = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
      data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    } else {
      // A link to nothing still has a name.
      data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    return true;
  }
  return false;
}

// The handle is only a key and is never dereferenced, so a null, closed or invented one simply
// gives null.
Search *findSearch(HANDLE find) {
  auto &searches = searchTable().searches;
  auto it = searches.find(reinterpret_cast<uintptr_t>(find));
  return it == searches.end() ? nullptr : it->second.get();
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (platformFaultHit("GetFileAttributesA")) return INVALID_FILE_ATTRIBUTES;
  if (platform::isNetworkPath(path)) {
    SetLastError(ERROR_BAD_NETPATH);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (!*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string host = platform::hostPath(path);
  struct stat status;
  if (stat(host.c_str(), &status) != 0) {
    SetLastError(win32Error(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  // The name comes from the path as given, not from a link's target, so a dot link counts as
  // hidden.
  return attributesOf(status, lastElementOf(host));
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA *data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (platformFaultHit("FindFirstFileA")) return INVALID_HANDLE_VALUE;
  if (platform::isNetworkPath(pattern)) {
    SetLastError(ERROR_BAD_NETPATH);
    return INVALID_HANDLE_VALUE;
  }
  std::string host = platform::hostPath(pattern);
  auto search = std::make_unique<Search>();
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) {
    search->directory = ".";
    search->pattern = host;
  } else {
    search->directory = slash == 0 ? "/" : host.substr(0, slash);
    search->pattern = host.substr(slash + 1);
  }
  search->dir = opendir(search->directory.c_str());
  if (!search->dir) {
    int error = errno;
    // A missing directory is always path not found here. win32Error alone would say file not found
    // when the directory's own parent exists.
    SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32Error(error, search->directory));
    return INVALID_HANDLE_VALUE;
  }
  search->phase = 0;
  // The first match is sought before a handle exists, so a search without matches leaves nothing
  // for the caller to close.
  if (!nextEntry(*search, data)) {
    endHostListing(*search);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SearchTable &table = searchTable();
  uintptr_t id = table.nextId++;
  table.searches.emplace(id, std::move(search));
  return reinterpret_cast<HANDLE>(id);
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA *data) {
  Search *search = findSearch(find);
  if (!search || !data) {
    // An unknown handle is reported ahead of a null `data`.
    SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (platformFaultHit("FindNextFileA")) return FALSE;
  // The handle outlives the last entry: further calls fail the same way until FindClose drops it.
  if (!nextEntry(*search, data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  Search *search = findSearch(find);
  if (!search) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // This must come before the erase, which frees the Search but not its host listing.
  endHostListing(*search);
  searchTable().searches.erase(reinterpret_cast<uintptr_t>(find));
  return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (platformFaultHit("SetCurrentDirectoryA")) return FALSE;
  if (!*path) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (platform::isNetworkPath(path)) {
    SetLastError(ERROR_BAD_NETPATH);
    return FALSE;
  }
  std::string host = platform::hostPath(path);
  struct stat status;
  // An existing entry of another kind gets its own code, since win32Error would turn chdir's
  // ENOTDIR into path not found. When stat fails, chdir below supplies the error.
  if (stat(host.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // The current directory belongs to the whole process, so relative paths in every thread change
  // with it.
  if (chdir(host.c_str()) != 0) {
    SetLastError(win32Error(errno, host));
    return FALSE;
  }
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  if (platformFaultHit("GetCurrentDirectoryA")) return 0;
  // With a null buffer getcwd allocates the result, so each way out below must free it.
  char *current = getcwd(nullptr, 0);
  if (!current) {
    SetLastError(win32Error(errno, "."));
    return 0;
  }
  size_t length = std::strlen(current);
  // For "/tmp" a size of 4 is too small: the answer is 5, the room needed with the closing zero,
  // and the buffer is untouched. A size of 5 copies and answers 4.
  if (!buffer || length >= size) {
    std::free(current);
    return static_cast<DWORD>(length + 1);
  }
  std::memcpy(buffer, current, length + 1);
  std::free(current);
  return static_cast<DWORD>(length);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  // There is no such directory on this host, so the call always fails; the buffer is emptied for
  // callers that use it without checking the answer.
  if (buffer && size > 0) buffer[0] = '\0';
  SetLastError(ERROR_PATH_NOT_FOUND);
  return 0;
}
