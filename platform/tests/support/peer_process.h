// Starting a peer program from a test (the platform's peer.cpp, or any
// other) and talking to it over its standard streams. Every wait for the
// peer has a bound, and a peer never outlives the test process that started
// it, even one that aborted.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/tests/support/build_paths.h"

class PeerProcess {
 public:
  // How long line() waits for a line, and finish() and end() for the
  // peer's exit.
  static constexpr int kWaitMs = 20000;

  // Starts `program` with the arguments; its standard output is read with
  // line(), its standard input closed by finish().
  PeerProcess(const std::string &program, const std::vector<std::string> &arguments) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Killed with its parent; a parent gone already is seen here.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
#ifdef PLATFORM_PEER
  explicit PeerProcess(const std::vector<std::string> &arguments) : PeerProcess(PLATFORM_PEER, arguments) {}
#endif
  ~PeerProcess() {
    killNow();
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }
  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  // The next line the peer printed, without its newline; empty when it
  // ended or said nothing for kWaitMs.
  std::string line() {
    std::string text;
    char c;
    for (;;) {
      pollfd ready = {out_, POLLIN, 0};
      if (poll(&ready, 1, kWaitMs) != 1 || read(out_, &c, 1) != 1 || c == '\n') return text;
      text += c;
    }
  }
  // Closes the peer's input, which ends it, and waits for it.
  int finish() {
    closeInput();
    return wait();
  }
  // Closes the peer's input without waiting (several peers told at once).
  void closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Sends the signal and waits for the peer to end.
  int end(int signal) {
    if (pid_ > 0) kill(pid_, signal);
    return wait();
  }
  // Kills the peer at once and waits for it.
  void killNow() { end(SIGKILL); }
  pid_t pid() const { return pid_; }

  // Waits for the peer to end: its wait status, or -1 when it did not end
  // within kWaitMs (it is killed then).
  int wait() {
    if (pid_ <= 0) return -1;
    pid_t pid = pid_;
    pid_ = -1;
    int status = -1;
    int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (exited < 0) {  // a kernel without process descriptors: no bound
      waitpid(pid, &status, 0);
      return status;
    }
    pollfd gone = {exited, POLLIN, 0};
    bool ended = poll(&gone, 1, kWaitMs) == 1;
    close(exited);
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return ended ? status : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};
