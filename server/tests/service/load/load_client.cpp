// A client of the help server for the load test and the load benchmark:
// one help session (the client side of session/help/) sending a fixed
// script of requests, each answer and each "Close Window" echo checked
// against what the request must give.
//
//   load_client <name> <folder> <requests> [open-file]
//   load_client <name> <folder> <requests> repeat-close|repeat-keyword
//
// <folder> holds "guide.vhs" (the set naming the service guide) and
// "notes.txt" (no document). The client goes by <name>, sends <requests>
// requests (a multiple of kBlock) and ends with status 0 once every one was
// answered as expected; the first mismatch is named on the error output
// ("load_client <name>: request <n> ...") and ends it with status 1.
// "open-file" adds one Open File that opens a window of its own, which
// outlives the session (the caller closes it).
//
// "repeat-close" sends nothing but Close Window for the window 5, never
// shown (the server makes it, closes it and echoes 5), each echo awaited
// before the next request; "repeat-keyword" nothing but Switch Keyword
// "one" for the window 1 (3, then 2 once it is shown). A repeating client
// stops after its first kPause requests and after the last one: it writes
// "paused <n>" on its standard output and goes on once a line comes on its
// standard input (the caller looks at the server meanwhile), its session
// still open.
//
// The script repeats a block of kBlock requests on the client's windows 1
// and 2 and on windows never shown before (fresh ids, the failing
// requests' and an unknown Close Window's), every primitive: Client Info
// (also with a version the server refuses), Switch Keyword, Switch Nested
// Contexts, Open TOC, Open File (failing variants) and Close Window (echoed
// ids, and -1 and 0, which are not echoed). The last block leaves a window
// of id 0 open, which the end of the session must close.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vevent.h"
#include "runtime/vfs.h"
#include "runtime/vguard.h"
#include "runtime/vrect.h"
#include "runtime/vstr.h"
#include "runtime/vtimer.h"
#include "session/help/vhelpclient.h"
#include "session/help/vhelpprocess.h"

namespace {

// Requests in one block of the script.
constexpr int kBlock = 50;
// Steps of a block before the fillers, and after them.
constexpr int kHead = 15, kTail = 5;
// Every how many blocks the requests that make windows come.
constexpr int kFullEvery = 5;
// How long, in real time, one answer may take: a client beyond the
// service's sessions waits for others to end first.
constexpr int kAnswerSeconds = 900;
// How long an expected echo may lag behind the answer it came before.
constexpr int kEchoSeconds = 60;
// A repeating client's first stop.
constexpr int kPause = 1000;

enum class Kind { CLIENT_INFO, KEYWORD, NESTED, OPEN_TOC, OPEN_FILE, CLOSE };

struct Request {
  Kind kind = Kind::KEYWORD;
  int32_t id = 0;
  std::string text;                // keyword, path or (Client Info) document set
  std::vector<std::string> names;  // Switch Nested Contexts
  int32_t number = 0;              // Open File's flag, Client Info's version
  vrect rect{0, 0, 0, 0};
  int expected = 0;                // the outcome; -3 a refusal (status 3); none for the rest
  bool echoed = false;             // the server closes the id on the client
};

// What the client heard.
struct Heard {
  std::vector<int32_t> echoes;
  int32_t answeredId = 0;
  int outcome = -1;
  bool answered = false;
  bool tocOpened = false;
  int32_t failedId = 0;
  int failure = 0;
  bool failed = false;
  bool timedOut = false;
  bool sessionGone = false;
};
Heard &heard() {
  static auto *all = new Heard;
  return *all;
}

void hearHooks() {
  static const vhelpclientHooks hooks = {
      [](int32_t id) {
        heard().echoes.push_back(id);
        veventStopMain();
      },
      [](int32_t id, const vsignature *, uint16_t outcome) {
        heard().answeredId = id, heard().outcome = outcome, heard().answered = true;
        veventStopMain();
      },
      [](int32_t id) {
        heard().answeredId = id, heard().tocOpened = true;
        veventStopMain();
      },
      [](int32_t id, const vsignature *, vsessionStatementStatus status) {
        heard().failedId = id, heard().failure = static_cast<int>(status), heard().failed = true;
        veventStopMain();
      },
  };
  vhelpclientSetHooks(&hooks);
}

// A request the server answers without making or showing a window: a
// keyword no topic has, on the open window 1, or an Open File of no file.
Request filler(int step, const std::string &folder) {
  Request r;
  if (step % 2) {
    r.kind = Kind::KEYWORD, r.id = 1, r.text = "nothing matches", r.expected = 0;
  } else {
    r.kind = Kind::OPEN_FILE, r.text = step % 4 ? folder + "/missing.vhs" : "", r.expected = 0;
  }
  return r;
}

// The request at `index` of the script for a client whose folder is
// `folder`. Window 1 opens with the first block and closes with the last;
// the requests that make windows (failing ones on fresh ids, Open TOC on
// window 2 and its closing, a Close Window of an unknown id, of -1 or of
// 0, a keyword of several topics, whose navigator is a window) or show
// another topic come in every kFullEvery-th block only, fillers in their
// place in the others, so that the load makes windows at a modest rate:
// what the server destroys of them waits until it is idle, which under
// load it seldom is.
Request scriptAt(int index, int total, const std::string &folder, bool openFile) {
  int block = index / kBlock, step = index % kBlock;
  int lastBlock = total / kBlock - 1;
  bool full = block % kFullEvery == 0;
  // Ids never used before: three per block, past the client's own 1 and 2.
  int32_t fresh = 1000 + 3 * block;
  std::string set = folder + "/guide.vhs";
  if (step >= kHead && step < kBlock - kTail) return filler(step, folder);
  if (step >= kBlock - kTail) step = step - (kBlock - kTail) + kHead;
  Request r;
  switch (step) {
    case 0:
      r.kind = Kind::CLIENT_INFO, r.number = vhelpprocessPROTOCOL_VERSION, r.text = set;
      break;
    case 1:  // shown by the first block, there in the others
      r.kind = Kind::KEYWORD, r.id = 1, r.text = "one", r.rect = {10, 20, 100, 150}, r.expected = block ? 2 : 3;
      break;
    case 2:
      if (!full) return filler(step, folder);
      r.kind = Kind::KEYWORD, r.id = 1, r.text = "one", r.expected = 2;
      break;
    case 3:
      if (!full) return filler(step, folder);
      r.kind = Kind::KEYWORD, r.id = 1, r.text = "printing", r.expected = 2;
      break;
    case 4:
      if (!full) return filler(step, folder);
      r.kind = Kind::NESTED, r.id = 1, r.names = {"item", "dialog", "app"}, r.expected = 2;
      break;
    case 5:
      if (!full) return filler(step, folder);
      r.kind = Kind::NESTED, r.id = 1, r.names = {"bogus", "dialog", "app"}, r.expected = 2;
      break;
    case 6:
      if (!full) return filler(step, folder);
      r.kind = Kind::KEYWORD, r.id = fresh, r.text = "nothing matches", r.expected = 0;
      break;
    case 7:
      if (!full) return filler(step, folder);
      r.kind = Kind::NESTED, r.id = fresh + 1, r.names = {"nothing", "here"}, r.expected = 0;
      break;
    case 8:
      if (!full) return filler(step, folder);
      r.kind = Kind::NESTED, r.id = fresh + 1, r.expected = 0;  // no names, and still fresh
      break;
    case 9:
      r.kind = Kind::OPEN_FILE, r.text = set, r.number = 1, r.expected = 0;
      break;
    case 10:
      r.kind = Kind::OPEN_FILE, r.text = folder + "/missing.vhs", r.expected = 0;
      break;
    case 11:
      r.kind = Kind::OPEN_FILE, r.text = folder + "/notes.txt", r.expected = 0;
      break;
    case 12:
      r.kind = Kind::OPEN_FILE, r.text = "", r.expected = 0;
      break;
    case 13:  // refused; the client's settings stay (its keywords are still found)
      r.kind = Kind::CLIENT_INFO, r.number = 255, r.text = "", r.expected = -3;
      break;
    case 14:
      r.kind = Kind::KEYWORD, r.id = 1, r.text = "nothing matches", r.expected = 0;
      break;
    case 15:
      if (!full) return filler(step, folder);
      r.kind = Kind::OPEN_TOC, r.id = 2, r.rect = {300, 200, 100, 100};
      break;
    case 16:
      if (!full) return filler(step, folder);
      r.kind = Kind::CLOSE, r.id = 2, r.echoed = true;
      break;
    case 17:
      if (block != lastBlock) return filler(step, folder);
      r.kind = Kind::CLOSE, r.id = 1, r.echoed = true;
      break;
    case 18:  // an id never used: made, closed and echoed
      if (!full) return filler(step, folder);
      r.kind = Kind::CLOSE, r.id = fresh + 2, r.echoed = true;
      break;
    default:
      if (block == 0 && openFile) {
        r.kind = Kind::OPEN_FILE, r.text = set, r.rect = {10, 120, 100, 150}, r.expected = 2;
      } else if (block == lastBlock) {
        // Left open: the session's end closes it.
        r.kind = Kind::KEYWORD, r.id = 0, r.text = "one", r.expected = 3;
      } else if (!full) {
        return filler(step, folder);
      } else if (block / kFullEvery % 2) {
        r.kind = Kind::CLOSE, r.id = -1;  // the shared window: closed, not echoed
      } else {
        r.kind = Kind::CLOSE, r.id = 0;  // a new window closed at once: not echoed
      }
      break;
  }
  return r;
}

// The request at `index` of a repeating client: Close Window for the
// window 5 or Switch Keyword "one" for the window 1.
Request repeatAt(int index, bool close) {
  Request r;
  if (close) {
    r.kind = Kind::CLOSE, r.id = 5, r.echoed = true;
  } else {
    r.kind = Kind::KEYWORD, r.id = 1, r.text = "one", r.expected = index ? 2 : 3;
  }
  return r;
}

// Says how far the client is and waits for the caller's line.
void pauseAt(int done) {
  std::printf("paused %d\n", done);
  std::fflush(stdout);
  char line[64];
  if (!std::fgets(line, sizeof line, stdin)) return;
}

vsignature *signatureOf(Kind kind) {
  switch (kind) {
    case Kind::CLIENT_INFO: return vhelpprocessGetClientInfoSignature();
    case Kind::KEYWORD: return vhelpprocessGetSwitchKeywordSignature();
    case Kind::NESTED: return vhelpprocessGetSwitchNestedContextsSignature();
    case Kind::OPEN_TOC: return vhelpprocessGetOpenTOCSignature();
    case Kind::OPEN_FILE: return vhelpprocessGetOpenFileSignature();
    case Kind::CLOSE: return vhelpprocessGetCloseWindowSignature();
  }
  return nullptr;
}

vstr *text(const std::string &bytes) { return vstrFromBytes(bytes.data(), bytes.size()); }

void send(vsession *session, const Request &r, const std::string &name) {
  vsessionStatement *statement = vhelpclientCreateStatement(session, signatureOf(r.kind), r.id);
  vrect rect = r.rect;
  switch (r.kind) {
    case Kind::CLIENT_INFO: {
      vstrGuard client(text(name)), directory(text("")), set(text(r.text));
      vsessionStatementSetArguments(statement, r.number, client.get(), directory.get(), set.get());
      break;
    }
    case Kind::KEYWORD: {
      vstrGuard word(text(r.text));
      vsessionStatementSetArguments(statement, r.id, word.get(), &rect);
      break;
    }
    case Kind::NESTED: {
      std::vector<vstrGuard> held;
      std::vector<const vstr *> array;
      for (const std::string &one : r.names) {
        held.emplace_back(text(one));
        array.push_back(held.back().get());
      }
      vsessionStatementSetArguments(statement, r.id, static_cast<int32_t>(array.size()),
                                    array.empty() ? nullptr : array.data(), &rect);
      break;
    }
    case Kind::OPEN_TOC:
      vsessionStatementSetArguments(statement, r.id, &rect);
      break;
    case Kind::OPEN_FILE: {
      vstrGuard path(text(r.text));
      vsessionStatementSetArguments(statement, path.get(), r.number, &rect);
      break;
    }
    case Kind::CLOSE:
      vsessionStatementSetArguments(statement, r.id);
      break;
  }
  vsessionStatementSend(statement);
}

// Runs the loop until `done` holds, the session is gone or the answer is
// overdue.
template <typename Done>
bool runUntil(Done done, int seconds = kAnswerSeconds) {
  vtimer limit;
  vtimerInit(&limit);
  limit.callback = [](vtimer *) {
    heard().timedOut = true;
    veventStopMain();
  };
  limit.seconds = seconds;
  vtimerStart(&limit);
  while (!done() && !heard().timedOut && !heard().sessionGone) veventRunMain();
  vtimerStop(&limit);
  return done();
}

std::string idList(const std::vector<int32_t> &ids) {
  std::string all;
  for (int32_t id : ids) all += (all.empty() ? "" : " ") + std::to_string(id);
  return "[" + all + "]";
}

const char *kindName(Kind kind) {
  switch (kind) {
    case Kind::CLIENT_INFO: return "Client Info";
    case Kind::KEYWORD: return "Switch Keyword";
    case Kind::NESTED: return "Switch Nested Contexts";
    case Kind::OPEN_TOC: return "Open TOC";
    case Kind::OPEN_FILE: return "Open File";
    case Kind::CLOSE: return "Close Window";
  }
  return "?";
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  std::string mode = argc == 5 ? argv[4] : "";
  if (argc < 4 || argc > 5 || (argc == 5 && mode != "open-file" && mode != "repeat-close" && mode != "repeat-keyword")) {
    std::fprintf(stderr,
                 "load_client: usage: load_client <name> <folder> <requests> [open-file|repeat-close|repeat-keyword]\n");
    return 1;
  }
  std::string name = argv[1], folder = argv[2];
  int total = std::atoi(argv[3]);
  bool openFile = mode == "open-file";
  bool repeating = mode.rfind("repeat-", 0) == 0;
  if (total < kBlock || total % kBlock != 0) {
    std::fprintf(stderr, "load_client: the number of requests must be a multiple of %d\n", kBlock);
    return 1;
  }
  std::string who = "load_client " + name + ": ";
  hearHooks();
  vsession *session = vhelpclientGetSession(0, name.c_str(), (folder + "/guide.vhs").c_str());
  if (!session) {
    std::fprintf(stderr, "%sno session to the help server\n", who.c_str());
    return 1;
  }
  session->notify = [](vsession *s, int *event) {
    int seen = *event;
    _vhelpNembraSessionNotify(s, event);
    if (seen == vsessionEVENT_OPEN_FAILED || seen == vsessionEVENT_CLOSED) {
      heard().sessionGone = true;
      veventStopMain();
    }
  };

  std::vector<int32_t> echoes;  // expected so far
  for (int index = 0; index < total; index++) {
    if (repeating && index == kPause) pauseAt(index);
    Request r = repeating ? repeatAt(index, mode == "repeat-close") : scriptAt(index, total, folder, openFile);
    Heard &h = heard();
    h.answered = h.tocOpened = h.failed = false;
    send(session, r, name);
    if (r.echoed) echoes.push_back(r.id);
    std::string what = who + "request " + std::to_string(index) + " (" + kindName(r.kind) + " for " +
                       std::to_string(r.id) + (r.text.empty() ? "" : " \"" + r.text + "\"") + ")";
    bool answers = r.kind == Kind::KEYWORD || r.kind == Kind::NESTED || r.kind == Kind::OPEN_FILE;
    bool ok = true;
    if (answers) {
      ok = runUntil([&] { return h.answered || h.failed; });
    } else if (r.kind == Kind::OPEN_TOC) {
      ok = runUntil([&] { return h.tocOpened || h.failed; });
    } else if (r.expected == -3) {
      ok = runUntil([&] { return h.failed; });
    } else if (repeating && r.echoed) {
      ok = runUntil([&] { return h.echoes.size() >= echoes.size() || h.failed; });
    }
    if (!ok) {
      std::fprintf(stderr, "%s: %s\n", what.c_str(),
                   h.sessionGone ? "the session ended" : "no answer in time");
      return 1;
    }
    if (h.failed && r.expected != -3) {
      std::fprintf(stderr, "%s: failed with status %d\n", what.c_str(), h.failure);
      return 1;
    }
    if (r.expected == -3 && h.failure != vsessionSTATUS_ERROR) {
      std::fprintf(stderr, "%s: status %d, not the refusal 3\n", what.c_str(), h.failure);
      return 1;
    }
    if (answers && (h.answeredId != r.id || h.outcome != r.expected)) {
      std::fprintf(stderr, "%s: answered %d for %d, not %d\n", what.c_str(), h.outcome, h.answeredId, r.expected);
      return 1;
    }
    if (r.kind == Kind::OPEN_TOC && h.answeredId != r.id) {
      std::fprintf(stderr, "%s: the table of contents opened for %d\n", what.c_str(), h.answeredId);
      return 1;
    }
    // The echoes come before the answer to a later request: once one is
    // answered, every echo expected so far must be there, and no other.
    if (answers || r.kind == Kind::OPEN_TOC) {
      runUntil([&] { return h.echoes.size() >= echoes.size(); }, kEchoSeconds);
      h.timedOut = false;
      if (h.echoes != echoes) {
        std::fprintf(stderr, "%s: echoes %s, expected %s\n", what.c_str(), idList(h.echoes).c_str(),
                     idList(echoes).c_str());
        return 1;
      }
    }
  }
  // The script ends with an answered request, after which nothing more may
  // be echoed.
  if (heard().echoes != echoes) {
    std::fprintf(stderr, "%sechoes %s at the end, expected %s\n", who.c_str(), idList(heard().echoes).c_str(),
                 idList(echoes).c_str());
    return 1;
  }
  if (repeating) pauseAt(total);
  std::printf("%s%d requests answered as expected\n", who.c_str(), total);
  return 0;
}
