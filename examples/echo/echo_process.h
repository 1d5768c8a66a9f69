// The echo service in a process of its own, for the programs that talk to
// it (the channel tests and benchmarks): started with its arguments, it
// answers the port of each transport it listens on once it is ready. Any
// program that prints "<transport> <text>" lines and then "ready" (the
// session demo prints its references so) can be run this way.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

class EchoProcess {
 public:
  EchoProcess(const char *program, std::vector<std::string> arguments) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = program;
    std::vector<char *> argv{path.data()};
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // One line "<transport> <port>" for each listener, then "ready".
    FILE *lines = fdopen(out[0], "r");
    char *line = nullptr;
    size_t room = 0;
    while (lines && getline(&line, &room, lines) > 0) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text == "ready") {
        ready_ = true;
        break;
      }
      size_t blank = text.find(' ');
      if (blank != std::string::npos) ports_[text.substr(0, blank)] = text.substr(blank + 1);
    }
    std::free(line);
    if (lines) std::fclose(lines);
  }
  ~EchoProcess() { stop(SIGKILL); }
  EchoProcess(const EchoProcess &) = delete;
  EchoProcess &operator=(const EchoProcess &) = delete;

  bool ready() const { return ready_; }
  // The port the service listens on for the transport ("" when none).
  std::string port(const std::string &transport) const {
    auto found = ports_.find(transport);
    return found == ports_.end() ? "" : found->second;
  }
  // Ends the process with the signal and reaps it.
  void stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool ready_ = false;
  std::map<std::string, std::string> ports_;
};
