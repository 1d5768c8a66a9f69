// Command lines through the help server's main, steps 1 to 4, and its
// shut-down: the input split at zero bytes is the argument vector (the
// first piece the program path). An argument starting with "-" or "+" is a
// switch: "version" and "noserver" are kept, any other name is made a name
// no preference has ("x" and the name, its bytes outside letters and
// digits made "_"). Every other argument names a file of the scratch
// folder (fuzz/server_docs_fuzz.h): the file of that name, else one picked
// by its bytes; an empty one stays empty. Each input runs
// helpsrvParseArguments (steps 1 and 2); when it answers that "-version"
// was given, main would print the build stamp and end: the input ends
// there. Otherwise helpsrvStartup (3), helpsrvOpenCommandLineFiles (4, in
// the scratch folder, where an unknown switch left as a file name is
// looked up), main's idle rule, and helpsrvShutdown, twice.
//
// Checks:
// - step 2 answers 1 exactly when the last "-version" or "+version" was
//   "-version"; the arguments left are the program path, the file
//   arguments and the unknown switches, in order;
// - start-up raises nothing; it starts the service and publishes the
//   reference file exactly when the last "-noserver" or "+noserver" was
//   not "-noserver", and makes the idle timer;
// - the documents open last first, one standalone client each with its
//   one window open on the first topic: every document and set given, no
//   text file, folder or missing file, a damaged document at most;
// - main's rule: with no client and a service the idle timer runs; with a
//   client it does not;
// - shut-down leaves nothing: no client, browser window, document, set,
//   help domain or service, no idle timer, no reference file, no file held
//   open, no window, menu, accelerator table or timer more than after the
//   first input; a second shut-down is harmless.
//
// Seed corpus: fuzz/corpus/help_args/.
//
// fuzz-links: nembra_server mkhelpdoc_writer
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/app_fuzz.h"
#include "fuzz/help_fuzz.h"
#include "fuzz/server_docs_fuzz.h"
#include "fuzz/server_fuzz.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "resource/prefs/vpref.h"
#include "runtime/vfsfile_testing.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "runtime/vtimer.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/service/helpsrvmain.h"

namespace {

using namespace fuzzdocs;

// Aborts with the failed check's line, for the finding's report.
void check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

bool isSwitch(const std::string &argument) {
  return !argument.empty() && (argument[0] == '-' || argument[0] == '+');
}

// The argument as the server is given it.
std::string argumentFor(const std::string &raw, int *file) {
  *file = -1;
  if (raw.empty()) return raw;
  if (isSwitch(raw)) {
    std::string name = raw.substr(1);
    if (name == "version" || name == "noserver") return raw;
    for (char &c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return raw.substr(0, 1) + "x" + name;
  }
  for (int i = 0; i < FILE_COUNT; ++i)
    if (raw == kFileNames[i]) *file = i;
  if (*file < 0) {
    uint32_t hash = 0;
    for (char c : raw) hash = hash * 31 + static_cast<unsigned char>(c);
    *file = static_cast<int>(hash % FILE_COUNT);
  }
  return pathOf(*file);
}

bool idleRunning() { return helpsrvGetIdleTimer() && vtimerIsRunning(helpsrvGetIdleTimer()); }

std::string reference() { return std::string(fuzzapp::home) + "/vmarlok.tmp"; }

// The argument vector stays the preference manager's until the next input
// hands it another.
std::vector<std::string> gWords;
std::vector<char *> gVector;

void checkNothingLeft(int openFiles) {
  check(hclientCount() == 0);
  check(browserCountWindows() == 0 && hclientGetSharedWindow() == nullptr);
  check(helpdocCountDocuments() == 0 && helpdsCountSets() == 0);
  check(hdomainCountDomains() == 0 && hdomainCountResultSets() == 0 && hdomainCountResultEntries() == 0);
  check(helpsrvGetService() == nullptr && helpsrvGetIdleTimer() == nullptr);
  check(!std::filesystem::exists(reference()));
  check(vfsFileCountOpen() == openFiles);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  static int openFiles = 0;
  static std::vector<int> objects;
  if (!started) {
    fuzzapp::useSmallScreen();
    fuzzserver::start();
    fuzzdocs::make();
    openFiles = vfsFileCountOpen();
    started = true;
  }

  std::vector<std::string> raw(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) raw.emplace_back();
    else raw.back().push_back(static_cast<char>(data[i]));
  }
  // What the rules give: the switches' last word, the arguments left.
  gWords.assign(1, raw[0]);
  std::vector<std::string> remaining(1, raw[0]);
  int version = 0, noserver = 0, documents = 0, damaged = 0;
  for (size_t i = 1; i < raw.size(); ++i) {
    int file = -1;
    const std::string argument = argumentFor(raw[i], &file);
    gWords.push_back(argument);
    if (argument == "-version" || argument == "+version") {
      version = argument[0] == '-';
    } else if (argument == "-noserver" || argument == "+noserver") {
      noserver = argument[0] == '-';
    } else {
      remaining.push_back(argument);
      if (file >= 0 && alwaysASet(file)) ++documents;
      if (file == CUT || file == OVERWRITTEN) ++damaged;
    }
  }
  gVector.clear();
  for (std::string &word : gWords) gVector.push_back(word.data());
  gVector.push_back(nullptr);

  // Steps 1 and 2, "noserver" back at its stored (empty) value first.
  vprefSetString(vprefGetRoot(), vscribeLiteral("noserver"), vscribeLiteral(""));
  check(helpsrvParseArguments(static_cast<int>(gWords.size()), gVector.data()) == version);
  int count = -1;
  vstr **left = nullptr;
  vprefGetRemainingArguments(&count, &left);
  check(count >= 1 && static_cast<size_t>(count) == remaining.size());
  for (int i = 0; i < count; ++i) check(left[i] && std::string(left[i], vstrLength(left[i])) == remaining[i]);
  if (version) return 0;  // main prints the build stamp and ends here

  // Step 3.
  check(!fuzzhelp::refused(helpsrvStartup));
  check((helpsrvGetService() != nullptr) == !noserver);
  check(std::filesystem::exists(reference()) == !noserver);
  check(helpsrvGetIdleTimer() != nullptr && !idleRunning());

  // Step 4, in the scratch folder.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  check(!fuzzhelp::refused(helpsrvOpenCommandLineFiles));
  std::filesystem::current_path(was);
  const std::vector<hclientContext *> opened = fuzzdocs::clients();
  check(static_cast<int>(opened.size()) >= documents && static_cast<int>(opened.size()) <= documents + damaged);
  for (hclientContext *client : opened) {
    check(client->windowCount == 1 && vwindowIsOpen(browserWindowOf(client->windows[0])));
    check(browserGetWindowId(client->windows[0]) == 0 && client->windows[0]->nodeIndex == 0);
  }
  check(browserCountWindows() == static_cast<int>(opened.size()));

  // Main's rule before its loop.
  if (opened.empty() && helpsrvGetService()) {
    helpsrvCheckIdle();
    check(idleRunning());
  } else {
    check(!idleRunning());
  }

  helpsrvShutdown();
  checkNothingLeft(openFiles);
  helpsrvShutdown();
  checkNothingLeft(openFiles);
  fuzzapp::runOffSpentEvents();
  // Against the first input's end: it makes what the process keeps once
  // made.
  if (objects.empty()) objects = fuzzhelp::platformObjects(false);
  else check(fuzzhelp::platformObjects(false) == objects);
  return 0;
}
