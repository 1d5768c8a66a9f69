// Starting the peer program (peer.cpp) from a test and talking to it over
// its standard streams.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class PeerProcess {
 public:
  // Starts the peer with the arguments; its standard output is read with
  // line(), its standard input closed by finish().
  explicit PeerProcess(const std::vector<std::string> &arguments) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {PLATFORM_PEER};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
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
  ~PeerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }
  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  // The next line the peer printed, without its newline; empty when it
  // ended or said nothing for 20 seconds.
  std::string line() {
    std::string text;
    char c;
    for (;;) {
      pollfd ready = {out_, POLLIN, 0};
      if (poll(&ready, 1, 20000) != 1 || read(out_, &c, 1) != 1 || c == '\n') return text;
      text += c;
    }
  }
  // Closes the peer's input, which ends it, and waits for it: its exit
  // status.
  int finish() {
    close(in_);
    in_ = -1;
    return reap();
  }
  // Kills the peer at once and waits for it.
  void killNow() {
    kill(pid_, SIGKILL);
    reap();
  }
  pid_t pid() const { return pid_; }

 private:
  int reap() {
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};
