// Request sequences on the help server's workers, as its sessions carry
// them out, on a server started as the program starts it (its service on
// the local transport, its idle timer running) on the virtual clock.
//
// The input is a run of steps, one byte picking each step and the bytes
// after it its arguments; past the input's end every byte reads as 0.
// Up to four session clients are held at once (a session's start makes a
// client context with the notify function of session clients; its end
// destroys it). The steps: a session's start; Client Info (any version:
// the protocol's, 255, 0, -1 or any word; a name of any bytes; any program
// directory; a set path naming a file of the scratch folder, empty, or a
// name of any bytes in that folder, now and then too long for a path);
// Open File (any flag); Close Window; Open TOC; Switch Keyword (a keyword
// of the documents or of any bytes); Switch Nested Contexts (0..6 names,
// each a context part or any bytes); a session's end; the clock moved on
// (up to past the idle timer's end, which ends the sequence as it ends
// the server); a browser window closed by the user. Ids are -1, 0, small, the largest and
// smallest words or any word; rectangles zero, a placement one, negative,
// huge or any. Files: the three sample documents, a document with the
// contexts "app", "appdialog" and "appdialogitem", a set of them all, a
// damaged document (cut short, and one with bytes overwritten), a text
// file, a folder and a missing path.
//
// Checks, after every step:
// - every result is 0, 2 or 3, and each request's rule holds: 0 for no
//   names, for a client without documents, for Open File with a flag or of
//   a file that is no document; 3 exactly when the id's window was not open
//   before; a result other than 0 leaves the id's window open;
// - failing requests leave no window: the client's window list, the shared
//   window and the live browser windows as they were; Close Window leaves
//   no window of its id and never adds a window;
// - Client Info of another version raises and changes nothing; of the
//   protocol's version, with texts that read, it sets the name; only a
//   replaced set closes windows, those that read its old documents (the
//   set the client has read, given again, changes nothing);
// - every client's window list is sound (each window its own, no id twice,
//   never -1), and the live browser windows are exactly the clients'
//   windows and the shared one;
// - the idle rules: a topic shown stops the timer, Open File and Open TOC
//   leave it as it was, no window left means it runs, and its end closes
//   nothing;
// - at the end every client is destroyed (the sessions' ends, then the
//   standalone ones as shut-down does) and no client, browser window,
//   document, document set, help domain, result set or entry is left, no
//   file is held open, no string more than a first run of every kind of
//   step left, no window, menu, accelerator table or timer more than
//   before, and the idle timer runs again.
//
// Seed corpus: fuzz/corpus/help_requests/.
//
// fuzz-links: nembra_server mkhelpdoc_writer
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/app_fuzz.h"
#include "fuzz/byte_reader.h"
#include "fuzz/help_fuzz.h"
#include "fuzz/server_docs_fuzz.h"
#include "fuzz/server_fuzz.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "resource/vresource.h"
#include "runtime/tests/support/run_main_for.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile_testing.h"
#include "runtime/vfspath.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "runtime/vtimer.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/service/helpsrvmain.h"
#include "session/help/vhelpprocess.h"
#include "window/app/vhelp.h"
#include "window/app/vwindow.h"

namespace {

// Aborts with the failed check's line, for the finding's report.
void check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

constexpr int kSlots = 4;          // session clients held at once
constexpr int kMostSteps = 48;     // steps per input
constexpr int kMostNames = 6;      // names of one Switch Nested Contexts
constexpr size_t kMostText = 40;   // bytes of a text of any bytes

using namespace fuzzdocs;

const char *const kWords[] = {"printing", "one",     "help",   "browser", "links",  "history", "app",
                              "dialog",   "item",    "appdialog", "welcome", "search", "reading", "intro",
                              "",         "Printing", "app dialog"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// ---- reading arguments -----------------------------------------------------------------------------

int32_t word(ByteReader &in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | in.byte();
  return static_cast<int32_t>(value);
}

int32_t readId(ByteReader &in) {
  switch (in.byte() % 9) {
    case 0: return -1;
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 7;
    case 5: return std::numeric_limits<int32_t>::max();
    case 6: return std::numeric_limits<int32_t>::min();
    case 7: return -2;
    default: return word(in);
  }
}

vrect readRect(ByteReader &in) {
  switch (in.byte() % 5) {
    case 0: return {0, 0, 0, 0};
    case 1: return {100, 200, 50, 60};
    case 2: return {-300, -200, -50, -60};
    case 3: return {32767, 32767, 32767, 32767};
    default: {
      // Two reads in sequence: both compilers must read an input alike.
      auto part = [&] {
        const uint16_t high = in.byte();
        return static_cast<int16_t>(static_cast<uint16_t>(high << 8 | in.byte()));
      };
      vrect r;
      r.x = part();
      r.y = part();
      r.width = part();
      r.height = part();
      return r;
    }
  }
}

std::string rawText(ByteReader &in) {
  size_t length = in.byte() % (kMostText + 1);
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(in.byte()));
  return text;
}

// A word of the documents (most bytes) or a text of any bytes.
std::string readWord(ByteReader &in) {
  uint8_t pick = in.byte();
  if (pick < 0xE0) return kWords[pick % kWordCount];
  return rawText(in);
}

// A path text: a file of the folder, empty, or a name of any bytes but
// separators in the folder (now and then one too long for a path).
std::string readPathText(ByteReader &in) {
  uint8_t pick = in.byte();
  if (pick < 0xC0) return folder + kFileNames[pick % FILE_COUNT];
  if (pick < 0xE0) return "";
  std::string text = rawText(in);
  for (char &c : text)
    if (c == '/' || c == '\\' || c == ':' || c == 0) c = '_';
  if (text == "." || text == "..") text = "dots";
  // Every so often too long to be a path.
  if (pick == 0xFF) text.append(300, 'a');
  return folder + text;
}

// ---- state and soundness ---------------------------------------------------------------------------

hclientContext *gSlots[kSlots];

bool isOpen(browserDialog *window) { return window && vwindowIsOpen(browserWindowOf(window)); }

bool idleRunning() { return helpsrvGetIdleTimer() && vtimerIsRunning(helpsrvGetIdleTimer()); }

browserDialog *windowOfId(hclientContext *client, int32_t id) {
  if (id == -1) return hclientGetSharedWindow();
  if (id == 0) return nullptr;
  for (int32_t i = 0; i < client->windowCount; ++i)
    if (browserGetWindowId(client->windows[i]) == id) return client->windows[i];
  return nullptr;
}

// Every client's list sound, and the live windows exactly the clients'
// windows and the shared one.
void checkSound() {
  std::set<browserDialog *> listed;
  const std::vector<hclientContext *> all = fuzzdocs::clients();
  for (hclientContext *client : all) {
    check(client->windowCount >= 0 && client->windowCount <= client->windowCapacity);
    check(client->windowCount == 0 || client->windows != nullptr);
    std::set<int32_t> ids;
    for (int32_t i = 0; i < client->windowCount; ++i) {
      browserDialog *w = client->windows[i];
      check(w != nullptr);
      check(hclientOfWindow(w) == client);
      check(listed.insert(w).second);
      int32_t id = browserGetWindowId(w);
      check(id != -1);
      if (id != 0) check(ids.insert(id).second);
    }
  }
  size_t live = listed.size();
  if (browserDialog *shared = hclientGetSharedWindow()) {
    check(!listed.count(shared));
    hclientContext *owner = hclientOfWindow(shared);
    check(!owner || std::find(all.begin(), all.end(), owner) != all.end());
    ++live;
  }
  check(static_cast<size_t>(browserCountWindows()) == live);
  // No window left: the idle timer runs (the server has its service).
  if (browserCountWindows() == 0) check(idleRunning());
}

struct Before {
  int32_t windowCount;
  int live;
  browserDialog *shared;
  int32_t clientCount;
  bool idle;
  explicit Before(hclientContext *client)
      : windowCount(client ? client->windowCount : 0),
        live(browserCountWindows()),
        shared(hclientGetSharedWindow()),
        clientCount(hclientCount()),
        idle(idleRunning()) {}
  // A failing request leaves every window as it was.
  void unchanged(hclientContext *client) const {
    check(!client || client->windowCount == windowCount);
    check(browserCountWindows() == live);
    check(!shared || hclientGetSharedWindow() == shared);
    check(shared || !hclientGetSharedWindow());
  }
};

hclientContext *slotClient(ByteReader &in) {
  hclientContext *&slot = gSlots[in.byte() % kSlots];
  if (!slot) {
    slot = hclientCreate();
    hclientSetNotify(slot, helpsrvClientNotify);
  }
  return slot;
}

// A switch request's result against its rules.
void checkShown(hclientContext *client, int32_t id, uint16_t result, bool wasOpen, const Before &before) {
  check(result == 0 || result == 2 || result == 3);
  if (result == 0) {
    before.unchanged(client);
    check(idleRunning() == before.idle);
    return;
  }
  check(result == (wasOpen ? 2 : 3));
  check(!idleRunning());
  if (id == 0) {
    check(client->windowCount == before.windowCount + 1);
    check(isOpen(client->windows[client->windowCount - 1]));
  } else {
    browserDialog *window = windowOfId(client, id);
    check(isOpen(window));
    if (id == -1) check(hclientOfWindow(window) == client);
  }
}

// ---- the steps ---------------------------------------------------------------------------------------

void clientInfo(ByteReader &in) {
  hclientContext *client = slotClient(in);
  int32_t version;
  switch (in.byte() % 5) {
    case 0:
    case 1: version = vhelpprocessPROTOCOL_VERSION; break;
    case 2: version = 255; break;
    case 3: version = in.byte() % 2 ? 0 : -1; break;
    default: version = word(in); break;
  }
  const std::string name = in.byte() % 2 ? rawText(in) : "reader";
  const std::string directory = in.byte() % 2 ? rawText(in) : folder;
  const std::string set = readPathText(in);
  const std::string nameBefore = client->name ? std::string(client->name, vstrLength(client->name)) : "";
  const int32_t documentsBefore = hclientGetDocumentCount(client);
  const Before before(client);
  bool sameSet = false;
  if (!set.empty() && client->set && client->docSetPath)
    fuzzhelp::refused([&] {
      vfsPathGuard asked(vfsPathCreateFromString(set.c_str()));
      sameSet = vfsPathCompareMode(asked.get(), client->docSetPath, vfsPathCOMPARE_EXACT) == 0;
    });
  const bool raised = fuzzhelp::refused(
      [&] { helpsrvSetClientInfo(client, version, name.c_str(), directory.c_str(), set.c_str()); });
  if (version != vhelpprocessPROTOCOL_VERSION) check(raised);
  if (raised) {
    const std::string nameAfter = client->name ? std::string(client->name, vstrLength(client->name)) : "";
    check(nameAfter == nameBefore);
    check(hclientGetDocumentCount(client) == documentsBefore);
  } else {
    check(client->name && std::string(client->name, vstrLength(client->name)) == name.c_str());
    if (set.empty() || sameSet) check(hclientGetDocumentCount(client) == documentsBefore);
  }
  // Only a replaced set closes windows (those that read its old documents);
  // the idle timer runs again when that leaves none.
  if (raised || set.empty() || sameSet) before.unchanged(client);
  check(browserCountWindows() <= before.live);
  if (browserCountWindows() == before.live) check(idleRunning() == before.idle);
}

void openFile(ByteReader &in) {
  const int file = in.byte() % FILE_COUNT;
  int32_t flag = 0;
  switch (in.byte() % 4) {
    case 0:
    case 1: flag = 0; break;
    case 2: flag = 1; break;
    default: flag = word(in); break;
  }
  const vrect rect = readRect(in);
  const Before before(nullptr);
  uint16_t result = 0;
  {
    vfsPathGuard path(vfsPathCreateFromHost(pathOf(file).c_str()));
    check(!fuzzhelp::refused([&] { result = helpsrvOpenFile(nullptr, path.get(), flag, &rect); }));
  }
  check(result == 0 || result == 2);
  check(idleRunning() == before.idle);
  if (flag != 0 || neverASet(file)) check(result == 0);
  if (result == 0) {
    before.unchanged(nullptr);
    check(hclientCount() == before.clientCount);
    return;
  }
  // A standalone client with its one window showing the first topic.
  check(hclientCount() == before.clientCount + 1);
  hclientContext *made = fuzzdocs::clients().back();
  check(made->windowCount == 1 && isOpen(made->windows[0]) && browserGetWindowId(made->windows[0]) == 0);
  check(made->windows[0]->nodeIndex == 0);
}

void closeWindow(ByteReader &in) {
  hclientContext *client = slotClient(in);
  const int32_t id = readId(in);
  const Before before(client);
  check(!fuzzhelp::refused([&] { helpsrvCloseWindow(client, id); }));
  check(browserCountWindows() <= before.live);
  check(client->windowCount <= before.windowCount);
  if (id != 0 && id != -1) check(windowOfId(client, id) == nullptr);
  if (id == -1) check(hclientGetSharedWindow() == nullptr);
}

void openTOC(ByteReader &in) {
  hclientContext *client = slotClient(in);
  const int32_t id = readId(in);
  const vrect rect = readRect(in);
  const Before before(client);
  fuzzhelp::refused([&] { helpsrvOpenTOC(client, id, &rect); });
  check(client->windowCount <= before.windowCount + 1);
  check(browserCountWindows() <= before.live + 1);
  check(idleRunning() == before.idle);
}

void switchKeyword(ByteReader &in) {
  hclientContext *client = slotClient(in);
  const int32_t id = readId(in);
  const std::string keyword = readWord(in);
  const vrect rect = readRect(in);
  const bool wasOpen = isOpen(windowOfId(client, id));
  const Before before(client);
  uint16_t result = 0;
  check(!fuzzhelp::refused([&] { result = helpsrvSwitchKeyword(client, id, keyword.c_str(), &rect); }));
  if (hclientGetDocumentCount(client) == 0) check(result == 0);
  checkShown(client, id, result, wasOpen, before);
}

void switchNestedContexts(ByteReader &in) {
  hclientContext *client = slotClient(in);
  const int32_t id = readId(in);
  const int32_t count = in.byte() % (kMostNames + 1);
  std::vector<vstr *> names;
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = readWord(in);
    names.push_back(vstrFromScribe(vscribeSized(name.data(), name.size()), nullptr));
  }
  const vrect rect = readRect(in);
  const bool wasOpen = isOpen(windowOfId(client, id));
  const Before before(client);
  uint16_t result = 0;
  check(!fuzzhelp::refused([&] {
    result = helpsrvSwitchNestedContexts(client, id, count, count ? names.data() : nullptr, &rect);
  }));
  for (vstr *name : names) vstrDestroy(name);
  if (count == 0 || hclientGetDocumentCount(client) == 0) check(result == 0);
  checkShown(client, id, result, wasOpen, before);
}

void sessionEnd(ByteReader &in) {
  hclientContext *&slot = gSlots[in.byte() % kSlots];
  if (!slot) return;
  hclientDestroy(std::exchange(slot, nullptr));
}

// Moves the clock on; false when the idle timer ended the server's loop,
// which closes nothing.
bool advance(ByteReader &in) {
  static const long kSpans[] = {1000, 60000, 199000, 299000, 301000};
  const long span = kSpans[in.byte() % 5];
  const bool idle = idleRunning();
  const int live = browserCountWindows();
  const int32_t clientCount = hclientCount();
  testloop::runMainFor(span);
  check(browserCountWindows() == live && hclientCount() == clientCount);
  return !(idle && !idleRunning());  // the timer's end quits the server
}

void closeByUser(ByteReader &in) {
  std::vector<browserDialog *> open;
  browserWindowIterator iterator;
  browserIterateWindows(&iterator);
  while (browserNextWindow(&iterator))
    if (isOpen(iterator.current)) open.push_back(iterator.current);
  if (open.empty()) return;
  vwindowClose(browserWindowOf(open[in.byte() % open.size()]));
}

// Shut-down's order: the sessions' clients, then every other one.
void endAll() {
  for (hclientContext *&slot : gSlots)
    if (slot) hclientDestroy(std::exchange(slot, nullptr));
  while (hclientCount() > 0) hclientDestroy(fuzzdocs::clients().front());
}

// One input's steps, then the end of every client and the checks that
// nothing is left.
void run(const uint8_t *data, size_t size, int openFiles) {
  check(idleRunning() && hclientCount() == 0);
  ByteReader in{data, size};
  for (int step = 0; step < kMostSteps && in.more(); ++step) {
    bool going = true;
    switch (in.byte() % 10) {
      case 0: slotClient(in); break;
      case 1: clientInfo(in); break;
      case 2: openFile(in); break;
      case 3: closeWindow(in); break;
      case 4: openTOC(in); break;
      case 5: switchKeyword(in); break;
      case 6: switchNestedContexts(in); break;
      case 7: sessionEnd(in); break;
      case 8: going = advance(in); break;
      default: closeByUser(in); break;
    }
    if (!going) break;  // the server has quit: its loop runs no more
    checkSound();
  }
  endAll();
  fuzzapp::runOffSpentEvents();
  check(hclientCount() == 0);
  check(browserCountWindows() == 0 && hclientGetSharedWindow() == nullptr);
  check(helpdocCountDocuments() == 0 && helpdsCountSets() == 0);
  check(hdomainCountDomains() == 0 && hdomainCountResultSets() == 0 && hdomainCountResultEntries() == 0);
  check(vfsFileCountOpen() == openFiles);
  // The server goes on as after its last window closed.
  if (!idleRunning()) helpsrvCheckIdle();
  check(idleRunning());
}

// What the process keeps once made is made by a first run of every kind
// of step: a client of all documents, a keyword shown
// with its navigator, nested contexts, a table of contents, Open File, a
// window closed by the user, the clock moved with windows open (their
// paints), the sessions' ends.
const uint8_t kWarmUp[] = {1, 0, 0, 0, 0, 4, 5, 0, 4, 0, 1, 8, 0, 6, 0, 2, 2, 7, 6, 1, 4, 0, 3, 1, 2, 3,
                           0, 1, 8, 0, 9, 0, 3, 0, 4, 7, 0, 1, 1, 0, 0, 0, 3, 6, 1, 0, 1, 6, 0, 8, 0, 7, 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  static int openFiles = 0;
  static size_t strings = 0;
  static std::vector<int> objects;
  if (!started) {
    fuzzapp::useSmallScreen();
    fuzzserver::start();
    fuzzdocs::make();
    helpsrvStartup();
    check(helpsrvGetService() != nullptr);
    helpsrvCheckIdle();
    openFiles = vfsFileCountOpen();
    run(kWarmUp, sizeof kWarmUp, openFiles);
    strings = fuzzhelp::strings();
    objects = fuzzhelp::platformObjects(false);
    started = true;
  }
  run(data, size, openFiles);
  // No string or platform object more than the warm-up left.
  check(fuzzhelp::strings() == strings);
  check(fuzzhelp::platformObjects(false) == objects);
  return 0;
}
