// The control socket itself: the file, the one connection served, and the
// hooks into the message loop.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/control/control_int.h"
#include "platform/localsocket.h"
#include "platform/platform_int.h"
#include "platform/testing.h"

namespace platform::control {
namespace {

// Answer text a client leaves unread beyond this ends its connection.
constexpr size_t kMaxUnsent = 16u << 20;

struct Control {
  int listener = -1;
  int client = -1;
  Session *session = nullptr;
  bool clientEnded = false;  // the client sent all it will send
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  bool exitHookSet = false;
  bool termLooked = false;  // guardTerm ran since the socket was opened
};

Control &control() {
  static Control *state = new Control;
  return *state;
}

// The file's path for the SIGTERM handler, which may read only this.
char signalPath[PATH_MAX];
volatile sig_atomic_t signalPathSet = 0;

// Removes the file when it is still the socket made here (another
// program's socket at the same path stays).
void removeFile() {
  Control &c = control();
  if (c.path.empty()) return;
  struct stat st;
  if (lstat(c.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == c.device && st.st_ino == c.inode)
    unlink(c.path.c_str());
  signalPathSet = 0;
  c.path.clear();
}

void removeAtExit() { removeFile(); }

// SIGTERM with nobody else handling it: the file goes, then the process
// ends by the signal as it would have.
void onTerm(int number) {
  if (signalPathSet) unlink(signalPath);
  std::signal(number, SIG_DFL);
  raise(number);
}

// A program whose runtime handles SIGTERM ends through its exit path (and
// the exit callback removes the file); for one that does not, the handler
// above is put in. Asked once, at the loop's first wait, after the
// program's start-up has set up its own handlers (a handler the program
// puts in or takes away later is its own business).
void guardTerm() {
  Control &c = control();
  if (c.termLooked) return;
  c.termLooked = true;
  struct sigaction current;
  if (sigaction(SIGTERM, nullptr, &current) != 0) return;
  if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) return;
  std::signal(SIGTERM, onTerm);
}

void onListener(int, short, void *);
void onClient(int, short, void *);

void closeClient() {
  Control &c = control();
  if (c.client >= 0) {
    platformUnwatchDescriptor(c.client);
    close(c.client);
    c.client = -1;
  }
  delete c.session;
  c.session = nullptr;
  c.clientEnded = false;
  if (c.listener >= 0) platformWatchDescriptor(c.listener, POLLIN, onListener, nullptr);
}

// Sends what the session has to say; waits for the socket to take more
// when it is full.
void flush() {
  Control &c = control();
  if (!c.session) return;
  std::string &out = c.session->output;
  size_t sent = 0;
  while (sent < out.size()) {
    ssize_t n = send(c.client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    closeClient();  // the client went away
    return;
  }
  out.erase(0, sent);
  if (out.size() > kMaxUnsent) {
    closeClient();
    return;
  }
  // A client that has ended its side still gets the answers to what it
  // sent; then the connection closes.
  if (c.clientEnded && out.empty() && !c.session->busy()) {
    closeClient();
    return;
  }
  short events = static_cast<short>((c.clientEnded ? 0 : POLLIN) | (out.empty() ? 0 : POLLOUT));
  if (events)
    platformWatchDescriptor(c.client, events, onClient, nullptr);
  else
    platformUnwatchDescriptor(c.client);
}

void onListener(int, short, void *) {
  Control &c = control();
  if (c.client >= 0) return;
  int client = accept4(c.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (client < 0) return;
  c.client = client;
  c.session = new Session;
  // One connection at a time: the next waits in the backlog.
  platformUnwatchDescriptor(c.listener);
  platformWatchDescriptor(client, POLLIN, onClient, nullptr);
}

void onClient(int, short ready, void *) {
  Control &c = control();
  if (!c.session) return;
  if (ready & POLLERR) {
    closeClient();
    return;
  }
  if (!c.clientEnded && (ready & (POLLIN | POLLHUP))) {
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(c.client, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (!c.session->receive(buffer, static_cast<size_t>(n))) {
          // A line too long, or too many waiting: the lines before it are
          // answered as far as they can be now, then the connection ends.
          c.session->run();
          flush();
          if (c.session) closeClient();
          return;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0) {
        closeClient();  // broken
        return;
      }
      c.clientEnded = true;
      break;
    }
  }
  c.session->run();
  flush();
}

void pass() { noteWindows(); }

// The descriptor a wait of the platform's own polls for the socket: the
// connection served (for what the client sends, and for room to send what
// waits), else the listener.
int descriptor(short *events) {
  Control &c = control();
  if (c.client >= 0) {
    bool unsent = c.session && !c.session->output.empty();
    *events = static_cast<short>((c.clientEnded ? 0 : POLLIN) | (unsent ? POLLOUT : 0));
    return *events ? c.client : -1;
  }
  *events = POLLIN;
  return c.listener;
}

void ready(short revents) {
  Control &c = control();
  if (c.client >= 0) onClient(c.client, revents, nullptr);
  else onListener(c.listener, revents, nullptr);
}

bool wait() {
  guardTerm();
  Control &c = control();
  if (!c.session) return false;
  bool did = c.session->run();
  flush();
  return did;
}

bool fail(std::string *why, const std::string &reason) {
  *why = reason;
  return false;
}

}  // namespace

std::string expandPath(const std::string &spec, unsigned long processId) {
  std::string out;
  for (size_t at = 0; at < spec.size(); ++at) {
    if (spec[at] == '%' && at + 1 < spec.size() && spec[at + 1] == 'p') {
      out += std::to_string(processId);
      ++at;
    } else {
      out += spec[at];
    }
  }
  return out;
}

bool openAt(const std::string &path, std::string *why) {
  closeControl();
  if (path.empty()) return fail(why, "the path is empty");
  if (path.size() >= sizeof signalPath)
    return fail(why, "the path is longer than " + std::to_string(PATH_MAX - 1) + " bytes");
  // A path too long for a socket's address is reached through its folder.
  local::Address address(path);
  if (!address.ok()) return fail(why, std::strerror(address.why()));
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(why, "it is a symbolic link");
    if (!S_ISSOCK(st.st_mode)) return fail(why, "a file that is not a socket is there");
    if (st.st_uid != geteuid()) return fail(why, "another user's socket is there");
    // A socket some program still answers on stays; one nobody answers on
    // was left behind and is replaced.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return fail(why, std::strerror(errno));
    int connected = connect(probe, address.get(), address.size());
    int error = errno;
    close(probe);
    if (connected == 0) return fail(why, "a running program answers on it");
    if (error != ECONNREFUSED) return fail(why, std::strerror(error));
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return fail(why, std::strerror(errno));
  }
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return fail(why, std::strerror(errno));
  // Made 0600 from the start: no moment in which others could connect.
  mode_t mask = umask(0177);
  int bound = bind(listener, address.get(), address.size());
  int error = errno;
  umask(mask);
  if (bound != 0 || listen(listener, 16) != 0) {
    if (bound != 0) errno = error;
    std::string reason = bound != 0 && error == EADDRINUSE ? "something else was made there meanwhile"
                                                           : std::strerror(errno);
    if (bound == 0) unlink(path.c_str());
    close(listener);
    return fail(why, reason);
  }
  Control &c = control();
  if (lstat(path.c_str(), &st) == 0) {
    c.device = st.st_dev;
    c.inode = st.st_ino;
  }
  c.listener = listener;
  c.path = path;
  c.termLooked = false;
  std::memcpy(signalPath, path.c_str(), path.size() + 1);
  signalPathSet = 1;
  if (!c.exitHookSet) {
    c.exitHookSet = true;
    std::atexit(removeAtExit);
  }
  eventsReset();
  controlPass = pass;
  controlWait = wait;
  controlDescriptor = descriptor;
  controlReady = ready;
  platformWatchDescriptor(listener, POLLIN, onListener, nullptr);
  return true;
}

void closeControl() {
  Control &c = control();
  if (c.listener < 0) return;
  closeClient();
  platformUnwatchDescriptor(c.listener);
  close(c.listener);
  c.listener = -1;
  removeFile();
  controlPass = nullptr;
  controlWait = nullptr;
  controlDescriptor = nullptr;
  controlReady = nullptr;
}

}  // namespace platform::control

using namespace platform;

bool platformHoldClockFromEnvironment(void) {
  const char *value = std::getenv("NEMBRA_CLOCK");
  if (!value) return false;
  std::string clock(value);
  for (char &ch : clock) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (clock != "virtual") return false;
  clockHold();
  return true;
}

bool platformControlFromEnvironment(void) {
  const char *spec = std::getenv("NEMBRA_CONTROL");
  if (!spec || !*spec) return false;
  std::string path = control::expandPath(spec, static_cast<unsigned long>(getpid()));
  std::string why;
  if (!control::openAt(path, &why)) {
    std::fprintf(stderr, "platform: the control socket \"%s\" cannot be opened: %s\n", path.c_str(), why.c_str());
    std::exit(1);
  }
  return true;
}
