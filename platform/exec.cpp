// Starting other programs, and this machine's name.
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_int.h"
#include "platform/process.h"

extern char **environ;

namespace {

// Blanks and tabs separate the words; a word that begins with a double
// quote runs to the next one, blanks included, without the quotes. These
// are the rules main() joins arguments by and the toolkit splits them by,
// so a program gets the arguments the command line was made of.
std::vector<std::string> splitWords(const char *line) {
  std::vector<std::string> words;
  const char *p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return words;
    const char *start = p;
    if (*p == '"') {
      start = ++p;
      while (*p && *p != '"') ++p;
      words.emplace_back(start, p);
      if (*p) ++p;
    } else {
      while (*p && *p != ' ' && *p != '\t') ++p;
      words.emplace_back(start, p);
    }
  }
}

bool endsWithExe(const std::string &name) {
  return name.size() > 4 && platform::equalNoCase(name.c_str() + name.size() - 4, ".exe");
}

// The paths to try for a program name, in order.
std::vector<std::string> candidates(const std::string &name) {
  std::vector<std::string> forms = {name};
  if (endsWithExe(name)) forms.push_back(name.substr(0, name.size() - 4));
  if (name.find('/') != std::string::npos) return forms;
  std::vector<std::string> directories;
  char self[PATH_MAX];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length > 0 && length < sizeof self) {
    std::string path(self, length);
    directories.push_back(path.substr(0, path.find_last_of('/')));
  }
  const char *searchPath = std::getenv("PATH");
  std::string list = searchPath ? searchPath : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = list.find(':', start);
    std::string directory = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    directories.push_back(directory.empty() ? "." : directory);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<std::string> paths;
  for (const std::string &directory : directories)
    for (const std::string &form : forms) paths.push_back(directory + "/" + form);
  return paths;
}

UINT failureOf(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case ENOEXEC:
    case EISDIR: return ERROR_BAD_FORMAT;
    default: return 0;
  }
}

}  // namespace

// Two forks: the middle process starts a new session, forks the program
// and ends at once, so this process reaps it and the program, orphaned,
// belongs to the system. A close-on-exec pipe reports a failed exec.
UINT WinExec(LPCSTR commandLine, UINT show) {
  std::vector<std::string> words = splitWords(commandLine ? commandLine : "");
  if (words.empty() || words[0].empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> paths = candidates(words[0]);
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A program that is nowhere is answered without starting a process (a
  // fork first copies this whole process's mappings), with the answer the
  // tries below would give.
  int missing = ENOENT;
  bool found = false;
  for (const std::string &path : paths) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
      found = true;
      break;
    }
    if (errno != ENOENT || missing == ENOENT) missing = errno;
  }
  if (!found) return failureOf(missing);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 0;
  pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    return 0;
  }
  if (middle == 0) {
    // Only async-signal-safe calls from here on.
    setsid();
    pid_t program = fork();
    if (program != 0) {
      if (program < 0) {
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
      }
      _exit(0);
    }
    int error = ENOENT;
    for (const std::string &path : paths) {
      execve(path.c_str(), argv.data(), environ);
      // A program found but not runnable says more than one not found.
      if (errno != ENOENT || error == ENOENT) error = errno;
    }
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do got = read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == 0) return 33;
  return got == static_cast<ssize_t>(sizeof error) ? failureOf(error) : 0;
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  size_t length = std::strcspn(host, ".");
  if (!buffer || *size <= length) {
    *size = static_cast<DWORD>(length + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, host, length);
  buffer[length] = '\0';
  *size = static_cast<DWORD>(length);
  return TRUE;
}
