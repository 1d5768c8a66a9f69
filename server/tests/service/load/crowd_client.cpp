// Many clients of the help server at once from one process: a help session
// for each (the client side of session/help/, made again for every
// client), all of them open together before any asks for a topic.
//
//   crowd_client <count> <folder> [own-sets]
//
// Client i goes by "c<i>" and names "<folder>/guide.vhs" in its Client Info
// ("<folder>/set<i>.vhs" with own-sets). Once every session is open, each
// client asks Switch Keyword "one" for its window i + 1 (a few clients in
// flight at a time) and closes the window again once answered, so that the
// server never shows more than those few windows; every session stays open
// until all were answered. The tally goes to the standard output, one line:
//
//   <count> open at once; answered 3: <n>; answered otherwise: <n>; failed: <n>
//
// and each client not answered 3 gets a line on the error output. Status 0
// when every client was answered 3, 1 when one was not, 2 when the
// sessions could not all be opened or the answers did not come in time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/vevent.h"
#include "runtime/vrect.h"
#include "runtime/vstr.h"
#include "runtime/vtimer.h"
#include "session/help/vhelpclient.h"
#include "session/help/vhelpclient_testing.h"
#include "session/help/vhelpprocess.h"

namespace {

// Clients asking at the same time.
constexpr int kInFlight = 8;
// Real time the whole run may take.
constexpr int kRunSeconds = 1500;

struct Heard {
  std::map<int32_t, int> outcomes;  // by window id
  std::map<int32_t, int> failures;  // by window id: the statement's status
  int sessionsGone = 0;
  bool timedOut = false;
};
Heard &heard() {
  static auto *all = new Heard;
  return *all;
}

void hearHooks() {
  static const vhelpclientHooks hooks = {
      [](int32_t) {},
      [](int32_t id, const vsignature *, uint16_t outcome) {
        heard().outcomes[id] = outcome;
        veventStopMain();
      },
      [](int32_t) {},
      [](int32_t id, const vsignature *, vsessionStatementStatus status) {
        heard().failures[id] = static_cast<int>(status);
        veventStopMain();
      },
  };
  vhelpclientSetHooks(&hooks);
}

void sessionNotify(vsession *session, int *event) {
  int seen = *event;
  _vhelpNembraSessionNotify(session, event);
  if (seen == vsessionEVENT_OPEN_FAILED || seen == vsessionEVENT_CLOSED) heard().sessionsGone++;
  veventStopMain();
}

template <typename Done>
bool runUntil(Done done) {
  while (!done() && !heard().timedOut) veventRunMain();
  return done();
}

void send(vsession *session, vsignature *signature, int32_t id, bool keyword) {
  vsessionStatement *statement = vhelpclientCreateStatement(session, signature, id);
  if (keyword) {
    vstrGuard word(vstrFromBytes("one", 3));
    vrect none{0, 0, 0, 0};
    vsessionStatementSetArguments(statement, id, word.get(), &none);
  } else {
    vsessionStatementSetArguments(statement, id);
  }
  vsessionStatementSend(statement);
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "own-sets") != 0) || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "crowd_client: usage: crowd_client <count> <folder> [own-sets]\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const std::string folder = argv[2];
  const bool ownSets = argc == 4;
  hearHooks();

  vtimer limit;
  vtimerInit(&limit);
  limit.callback = [](vtimer *) {
    heard().timedOut = true;
    veventStopMain();
  };
  limit.seconds = kRunSeconds;
  vtimerStart(&limit);

  // Every session made first: the client forgets the one it made, so the
  // next call makes another.
  std::vector<vsession *> sessions;
  for (int i = 0; i < count; i++) {
    std::string name = "c" + std::to_string(i);
    std::string set = folder + (ownSets ? "/set" + std::to_string(i) + ".vhs" : "/guide.vhs");
    _vhelpclientUseSession(nullptr);
    vsession *session = vhelpclientGetSession(0, name.c_str(), set.c_str());
    if (!session) {
      std::fprintf(stderr, "crowd_client: no session for client %d\n", i);
      return 2;
    }
    session->notify = sessionNotify;
    sessions.push_back(session);
  }
  auto openCount = [&] {
    int open = 0;
    for (vsession *session : sessions) open += (session->flags & vsessionFLAG_OPEN) != 0;
    return open;
  };
  if (!runUntil([&] { return openCount() == count || heard().sessionsGone > 0; }) || heard().sessionsGone > 0) {
    std::fprintf(stderr, "crowd_client: %d of %d sessions open, %d gone%s\n", openCount(), count,
                 heard().sessionsGone, heard().timedOut ? ", out of time" : "");
    return 2;
  }

  // Every client asks once; a few at a time.
  int sent = 0, done = 0;
  auto answered = [&](int32_t id) { return heard().outcomes.count(id) || heard().failures.count(id); };
  std::vector<bool> closed(static_cast<size_t>(count));
  while (done < count && !heard().timedOut && heard().sessionsGone == 0) {
    while (sent < count && sent - done < kInFlight) {
      send(sessions[static_cast<size_t>(sent)], vhelpprocessGetSwitchKeywordSignature(), sent + 1, true);
      sent++;
    }
    veventRunMain();
    for (int i = 0; i < sent; i++) {
      if (closed[static_cast<size_t>(i)] || !answered(i + 1)) continue;
      closed[static_cast<size_t>(i)] = true;
      send(sessions[static_cast<size_t>(i)], vhelpprocessGetCloseWindowSignature(), i + 1, false);
      done++;
    }
  }
  int three = 0, otherwise = 0, failed = 0;
  for (int i = 0; i < count; i++) {
    int32_t id = i + 1;
    if (heard().failures.count(id)) {
      failed++;
      std::fprintf(stderr, "crowd_client: client %d failed with status %d\n", i, heard().failures[id]);
    } else if (heard().outcomes.count(id) && heard().outcomes[id] == 3) {
      three++;
    } else if (heard().outcomes.count(id)) {
      otherwise++;
      std::fprintf(stderr, "crowd_client: client %d answered %d\n", i, heard().outcomes[id]);
    }
  }
  std::printf("%d open at once; answered 3: %d; answered otherwise: %d; failed: %d\n", count, three, otherwise,
              failed);
  std::fflush(stdout);
  if (done < count) {
    std::fprintf(stderr, "crowd_client: %d of %d answered%s\n", done, count,
                 heard().timedOut ? ", out of time" : ", a session was lost");
    return 2;
  }
  return three == count ? 0 : 1;
}
