// Helpers of the help tests: a home folder of the test's own, the program
// found as "vmarlok", waits on what other processes do to the home folder,
// the attributes of a reference, and the client's hooks recorded.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/tests/support/build_paths.h"
#include "resource/vresource.h"
#include "runtime/vfs.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"
#include "session/help/vhelpclient.h"
#include "session/help/vhelpprocess.h"
#include "runtime/tests/support/runtime_test.h"
#include "session/tests/help/stub/help_recorder.h"
#include "session/tests/protocol/session_wait.h"
#include "session/values/vattrlist.h"
#include "session/values/vdatatagscrap.h"

extern char **environ;

namespace helptest {


inline const vname *N(const char *text) { return vnameInternLiteral(text); }

inline bool exists(const std::string &path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

inline std::string readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The names in a folder, "." and ".." left out.
inline std::set<std::string> namesIn(const std::string &folder) {
  std::set<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

// Waits, in real time, until `done` holds, looking again whenever something
// in the folder changes; false when `ms` pass first.
inline bool awaitFolder(const std::string &folder, const std::function<bool()> &done, int ms = 20000) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return done();
  inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool held = done();
  while (!held) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd ready = {watch, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) > 0) {
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {
      }
    }
    held = done();
  }
  close(watch);
  return held;
}

// Waits, in real time, for the process (not necessarily a child) to end;
// false when `ms` pass first.
inline bool awaitExit(pid_t pid, int ms = 20000) {
  int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (handle < 0) return errno == ESRCH;
  pollfd ended = {handle, POLLIN, 0};
  bool gone = poll(&ended, 1, ms) == 1;
  close(handle);
  return gone;
}

// The attributes of a reference, each as its datatag's kind and its text.
using Attributes = std::map<std::string, std::pair<int, std::string>>;

inline Attributes attributesOf(vinstance *reference) {
  vsession *session = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
  vinstanceGuard copy(vscrapNativeTypeableCreate());
  vscrapConvert(vdelegatorStackOf(reference), vdelegatorStackOf(copy.get()));
  vsessionSetReference(session, copy.release());
  Attributes attributes;
  vattrlistIterator walk;
  vattrlistIterate(&walk, &session->priv->attributes);
  while (vattrlistNext(&walk)) {
    const vname *name = vattrlistIteratorName(&walk);
    vscribeGuard text(vsessionGetAttributeText(session, name));
    attributes[name] = {vdatatagGetKind(vattrlistIteratorDatatag(&walk)),
                                        text ? drain(text.release()) : std::string()};
  }
  vsessionDestroy(session);
  return attributes;
}

// The reference of a service that was never enabled: Name, Title, Platform
// and EngineClass.
inline vinstance *serviceReference() {
  vguard<vservice, vserviceDestroy> service(vserviceCreate());
  return vserviceGetReference(service.get());
}

// How many entries the reference's dictionary has, whatever their datatags.
inline int entryCount(vinstance *reference) {
  vguard<vdatatag, _vdatatagDestroyUngrouped> datatags(vdatatagFromScrap(reference));
  vdatatagIterator walk;
  vdatatagIterInit(&walk, datatags.get());
  int count = 0;
  while (vdatatagIterNext(&walk)) ++count;
  return count;
}

// ---- the client's hooks ----------------------------------------------------------------------

struct Heard {
  std::vector<int32_t> closed;
  std::map<int32_t, uint16_t> outcomes;
  std::vector<int32_t> tocs;
  std::map<int32_t, vsessionStatementStatus> failures;
  std::map<int32_t, const vsignature *> signatures;  // of the outcomes and failures
  std::vector<int> events;  // the session's notifications, where a test listens
  std::vector<std::string> calls;  // "closed <id>" and "outcome <id>" in the order they came
};
inline Heard &heard() {
  static auto *all = new Heard;
  return *all;
}

inline void listenToHooks() {
  static const vhelpclientHooks hooks = {
      [](int32_t id) {
        heard().closed.push_back(id), heard().calls.push_back("closed " + std::to_string(id)), waitCheck();
      },
      [](int32_t id, const vsignature *signature, uint16_t outcome) {
        heard().outcomes[id] = outcome, heard().signatures[id] = signature;
        heard().calls.push_back("outcome " + std::to_string(id)), waitCheck();
      },
      [](int32_t id) { heard().tocs.push_back(id), waitCheck(); },
      [](int32_t id, const vsignature *signature, vsessionStatementStatus status) {
        heard().failures[id] = status, heard().signatures[id] = signature, waitCheck();
      },
  };
  vhelpclientSetHooks(&hooks);
}

// Records the session's notifications before the client's callback sees
// them.
inline void listenToSession(vsession *session) {
  session->notify = [](vsession *s, int *event) {
    heard().events.push_back(*event);
    _vhelpNembraSessionNotify(s, event);
    waitCheck();
  };
}

// ---- a server in this process ------------------------------------------------------------------

// The lines of the recording handlers served in this process.
inline std::vector<std::string> &lines() {
  static auto *all = new std::vector<std::string>;
  return *all;
}

inline bool heardLine(const std::string &line) {
  for (const std::string &one : lines())
    if (one == line) return true;
  return false;
}

// The line of a "Client Info" from this program, which the tests name
// "reader" (its program file is "readerprog"), with the document set.
inline std::string clientInfoLine(const std::string &documentSet) {
  return "client info 256 \"reader\" \"\\opt\\help kit\\bin\" \"" + documentSet + "\" for reader";
}

// ---- help stubs started from a test -------------------------------------------------------------

// The log of the stubs started with `home` as their home, line by line.
inline std::vector<std::string> stubLog(const std::string &home) {
  std::vector<std::string> all;
  std::istringstream text(readBytes(home + "/vmarlok.log"));
  for (std::string line; std::getline(text, line);) all.push_back(line);
  return all;
}
inline bool stubLogged(const std::string &home, const std::string &line) {
  for (const std::string &one : stubLog(home))
    if (one == line) return true;
  return false;
}
// Every stub that started, in order.
inline std::vector<pid_t> stubPids(const std::string &home) {
  std::vector<pid_t> pids;
  for (const std::string &line : stubLog(home))
    if (line.rfind("start ", 0) == 0) pids.push_back(static_cast<pid_t>(std::stol(line.substr(6))));
  return pids;
}
// Waits for the stubs' log to hold the line.
inline bool awaitStubLine(const std::string &home, const std::string &line) {
  return awaitFolder(home, [&] { return stubLogged(home, line); });
}

// Programs started from here report sanitizer findings to files of their
// own in `home`, which endStubs looks at (this process read its options
// long ago); stubs end when this process is gone.
inline void prepareStubs(const std::string &home) {
  for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    std::string options = std::getenv(name) ? std::getenv(name) : "";
    setenv(name, (options + (options.empty() ? "" : ":") + "log_path=" + home + "/sanitizer").c_str(), 1);
  }
  setenv("VMARLOK_STUB_OWNER", std::to_string(getpid()).c_str(), 1);
}

// Ends the stubs still running (they are nobody's children here) and fails
// on what started programs reported.
inline void endStubs(const std::string &home) {
  for (pid_t pid : stubPids(home)) {
    if (kill(pid, 0) != 0) continue;
    kill(pid, SIGKILL);
    awaitExit(pid);
  }
  for (const std::string &name : namesIn(home))
    if (name.rfind("sanitizer", 0) == 0) ADD_FAILURE() << "a started program reported:\n" << readBytes(home + "/" + name);
}

// ---- the fixture -----------------------------------------------------------------------------

class HelpTest : public testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = std::string(here) + "/home";
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    setenv("HOME", home_.c_str(), 1);
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    prepareStubs(home_);
    sesstest::waiting().notified.clear();
    heard() = Heard{};
    lines().clear();
    helprecorder::sink() = [](const std::string &line) {
      lines().push_back(line);
      waitCheck();
    };
    listenToHooks();
    // The client's name is the one it is given, not its program file's.
    platformTestSetModuleFileName("/opt/help kit/bin/readerprog");
    static char program[] = "readerprog";
    static char *arguments[] = {program, nullptr};
    vfsStartup(1, arguments);
  }

  void TearDown() override {
    endStubs(home_);
  }

  // "vmarlok" is looked for in `folder` alone (besides the test program's
  // own folder, which has none).
  void findServerIn(const std::string &folder) { setenv("PATH", folder.c_str(), 1); }
  // "vmarlok" is the help stub.
  void useStub() { setenv("PATH", (std::string(HELP_STUB_DIRECTORY) + ":" + path_).c_str(), 1); }
  // "vmarlok" is a program that starts and publishes nothing.
  void useSilentServer() {
    std::string folder = home_ + "/../silent";
    mkdir(folder.c_str(), 0700);
    symlink("/bin/true", (folder + "/vmarlok").c_str());
    findServerIn(folder);
  }

  const std::string &home() const { return home_; }
  std::string reference() const { return home_ + "/vmarlok.tmp"; }

  std::vector<std::string> stubLog() const { return helptest::stubLog(home_); }
  bool stubLogged(const std::string &line) const { return helptest::stubLogged(home_, line); }
  std::vector<pid_t> stubPids() const { return helptest::stubPids(home_); }
  bool awaitStubLine(const std::string &line) { return helptest::awaitStubLine(home_, line); }

 private:
  std::string home_;
  std::string path_;
};

// Opens a session to what the reference file names, as the client does
// (free-when-closed, the client's callback), and checks that it fails to
// open (event 1) and that the callback deletes the file.
inline void expectStaleEndsInEventOne(const std::string &referencePath) {
  auto *session = reinterpret_cast<vsession *>(vinstanceCreate(vsessionGetClass()));
  vsessionSetReference(session, vhelpprocessReadReference());
  session->flags |= vsessionFLAG_FREE_WHEN_CLOSED;
  listenToSession(session);
  vsessionOpen(session);
  waitUntil([] { return !heard().events.empty(); });
  EXPECT_EQ(heard().events, std::vector<int>{vsessionEVENT_OPEN_FAILED});
  EXPECT_FALSE(exists(referencePath));
}

// The next look at the message queue (inside the first one-second wait of a
// client that started the server) lasts, in real time, until the reference
// file exists: the started program needs real time to publish, which the
// virtual clock would not give it.
inline void holdNextLookUntilPublished(const std::string &home) {
  struct Hold {
    int descriptor;
    std::string home;
  };
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(write(ready[1], "x", 1), 1);
  close(ready[1]);
  auto *hold = new Hold{ready[0], home};
  platformWatchDescriptor(
      ready[0], POLLIN,
      [](int descriptor, short, void *data) {
        auto *held = static_cast<Hold *>(data);
        platformUnwatchDescriptor(descriptor);
        close(descriptor);
        std::string path = held->home + "/vmarlok.tmp";
        EXPECT_TRUE(awaitFolder(held->home, [&] { return exists(path); })) << "no reference file was published";
        delete held;
      },
      hold);
}

}  // namespace helptest
