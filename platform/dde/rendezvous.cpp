// The rendezvous directory of the DDE instances (see rendezvous.h).
#include "platform/dde/rendezvous.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/localsocket.h"

namespace platform::dde {

namespace {

// An endpoint name "<key>-<pid>-<sequence>": its process id, or 0 when the
// name is not one.
pid_t endpointProcess(const char *name) {
  size_t length = std::strlen(name);
  // The shortest name is 16 digits, a dash, a one-digit process id, a dash and a one-digit
  // sequence: 20 characters. Only lower-case digits pass, as serviceKey writes them.
  if (length < 20 || std::strspn(name, "0123456789abcdef") != 16 || name[16] != '-') return 0;
  char *end = nullptr;
  long pid = std::strtol(name + 17, &end, 10);
  if (end == name + 17 || *end != '-' || pid <= 0 || pid > 0x7FFFFFFF) return 0;
  const char *sequence = end + 1;
  if (!*sequence || std::strspn(sequence, "0123456789") != std::strlen(sequence)) return 0;
  return static_cast<pid_t>(pid);
}

// Signal 0 delivers nothing and only tests for the process. EPERM means it exists under another
// user, so only ESRCH counts as gone.
bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Nobody listens: the endpoint is stale. The file is removed only while it
// is still the one that refused, not one made since under the same name.
void removeIfStale(const std::string &path, const struct stat &before) {
  struct stat now;
  if (lstat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino && now.st_dev == before.st_dev)
    unlink(path.c_str());
}

// Answers the connected descriptor, which the caller must close, or -1. The flags are taken from
// errno before close, which may overwrite it.
int attempt(const std::string &path, bool *stale, bool *busy) {
  *stale = false;
  *busy = false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (local::connectTo(fd, path) == 0) return fd;
  *stale = errno == ECONNREFUSED || errno == ECONNRESET;
  *busy = errno == EAGAIN || errno == EWOULDBLOCK;
  close(fd);
  return -1;
}

}  // namespace

// A variable that is set but empty counts as unset, so the next choice applies. Only on success is
// `directory` written, and only on refusal `problem`.
bool rendezvousDirectory(std::string *directory, std::string *problem) {
  std::string path;
  const char *chosen = std::getenv("NEMBRA_DDE_DIR");
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (chosen && *chosen) path = chosen;
  else if (runtime && *runtime) path = std::string(runtime) + "/nembra-dde";
  else path = "/tmp/nembra-dde-" + std::to_string(geteuid());
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto refuse = [&](const std::string &why) {
    *problem = "dde: the rendezvous directory " + path + " " + why;
    return false;
  };
  if (path.empty() || path[0] != '/') return refuse("is not an absolute path");
  // Only the last element is made; its parent must exist. An existing entry is no failure here,
  // but must pass the checks below.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return refuse(std::string("cannot be made: ") + std::strerror(errno));
  struct stat status;
  // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a
  // directory. The trailing slashes had to go first: with one, the link would be followed.
  if (lstat(path.c_str(), &status) != 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) return refuse("is not a directory; refusing to use it");
  if (status.st_uid != geteuid())
    return refuse("belongs to user " + std::to_string(status.st_uid) + ", not to this user (" +
                  std::to_string(geteuid()) + "); refusing to use it");
  if (status.st_mode & (S_IWGRP | S_IWOTH)) return refuse("is writable by other users; refusing to use it");
  *directory = path;
  return true;
}

std::string serviceKey(const std::string &folded) {
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : folded) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char text[17];
  // The zero padding keeps small hashes at 16 digits, the exact width endpointProcess demands.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

int listenForService(const std::string &directory, const std::string &key, unsigned sequence, int backlog,
                     std::string *path) {
  std::string name = key + "-" + std::to_string(getpid()) + "-" + std::to_string(sequence);
  // The leading dot keeps the name out of serviceEndpoints, whose prefix starts with the key,
  // until the socket listens.
  std::string hidden = directory + "/." + name;
  std::string visible = directory + "/" + name;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  unlink(hidden.c_str());  // left by an earlier process of the same id
  // The order matters: renaming before listen would show clients an endpoint that refuses them,
  // and connectEndpoint would then remove it as stale.
  if (local::bindTo(fd, hidden) != 0 || listen(fd, backlog > 0 ? backlog : SOMAXCONN) != 0 ||
      rename(hidden.c_str(), visible.c_str()) != 0) {
    close(fd);
    unlink(hidden.c_str());
    return -1;
  }
  *path = visible;
  return fd;
}

std::vector<std::string> serviceEndpoints(const std::string &directory, const std::string &key) {
  std::vector<std::string> found;
  DIR *dir = opendir(directory.c_str());
  if (!dir) return found;
  std::string prefix = key + "-";
  while (dirent *entry = readdir(dir))
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 && endpointProcess(entry->d_name))
      found.push_back(directory + "/" + entry->d_name);
  closedir(dir);
  // readdir gives no fixed order. The sort compares text, so process 10 comes before process 9.
  std::sort(found.begin(), found.end());
  return found;
}

int connectEndpoint(const std::string &path, bool *busy) {
  bool full = false;
  if (busy) *busy = false;
  struct stat before;
  // The identity is noted before connecting, so that removeIfStale can tell this socket from a
  // successor. Anything that is not a socket is neither connected to nor removed.
  if (lstat(path.c_str(), &before) != 0 || !S_ISSOCK(before.st_mode)) return -1;
  bool stale;
  int fd = attempt(path, &stale, &full);
  if (busy) *busy = full;
  if (stale) removeIfStale(path, before);
  return fd;
}

void sweepStaleEndpoints(const std::string &directory) {
  DIR *dir = opendir(directory.c_str());
  if (!dir) return;
  // Names are gathered first and removed after closedir, so the directory does not change under
  // the listing.
  std::vector<std::string> gone;
  while (dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    // Hidden names count too: a process that ended between bind and rename leaves one.
    bool hidden = name[0] == '.';
    pid_t pid = endpointProcess(hidden ? name + 1 : name);
    if (pid && processGone(pid)) gone.push_back(directory + "/" + name);
  }
  closedir(dir);
  for (const std::string &path : gone) {
    struct stat before;
    if (lstat(path.c_str(), &before) != 0 || !S_ISSOCK(before.st_mode)) continue;
    // A process id can be taken again, even by a process elsewhere that
    // shares the directory: remove only what nobody listens on.
    bool stale, busy;
    int fd = attempt(path, &stale, &busy);
    // The connection was only a probe. Its success means somebody listens, so the file stays.
    if (fd >= 0) close(fd);
    if (stale) removeIfStale(path, before);
  }
}

}  // namespace platform::dde
