// Sockets in the file system (AF_UNIX) at paths of any length.
//
// A socket's address holds at most 107 bytes of path, and a folder may lie
// deeper than that (a clone of the tree under a long path, a test's
// scratch folder). A path that does not fit is reached through its folder,
// opened for as long as the address is in use: the address names
// "/proc/self/fd/<n>/<name>", which the system resolves as the path
// itself, for bind and connect alike. Only a name of its own too long even
// for that (over 80 bytes) is refused.
//
// Header only: the platform's control socket and DDE rendezvous use it, and
// so do programs that link no library of ours (nembractl) and the tests'
// clients.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::local {

class Address {
 public:
  explicit Address(const std::string &path) {
    address_.sun_family = AF_UNIX;
    if (path.empty() || path.find('\0') != std::string::npos) {
      why_ = EINVAL;
      return;
    }
    if (path.size() < sizeof address_.sun_path) {
      std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
      ok_ = true;
      return;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
      why_ = errno;
      return;
    }
    std::string through = "/proc/self/fd/" + std::to_string(folder_) + "/" + name;
    if (name.empty() || through.size() >= sizeof address_.sun_path) {
      why_ = ENAMETOOLONG;
      return;
    }
    std::memcpy(address_.sun_path, through.c_str(), through.size() + 1);
    ok_ = true;
  }
  ~Address() {
    if (folder_ >= 0) close(folder_);
  }
  Address(const Address &) = delete;
  Address &operator=(const Address &) = delete;

  // False when the path cannot be reached so: why() says why (an errno).
  bool ok() const { return ok_; }
  int why() const { return why_; }
  const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  sockaddr_un address_{};
  int folder_ = -1;
  bool ok_ = false;
  int why_ = 0;
};

// Binds the socket to the path; 0, or -1 with errno set.
inline int bindTo(int fd, const std::string &path) {
  Address address(path);
  if (!address.ok()) {
    errno = address.why();
    return -1;
  }
  return bind(fd, address.get(), address.size());
}

// Connects the socket to the path, again when a signal cuts the call
// short; 0, or -1 with errno set.
inline int connectTo(int fd, const std::string &path) {
  Address address(path);
  if (!address.ok()) {
    errno = address.why();
    return -1;
  }
  int result;
  do result = connect(fd, address.get(), address.size());
  while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace platform::local
