// A client of the help server that sends without pause until its session
// ends: the traffic under which the process tests ask the server to end.
//
//   flood_client <name> <set> [quiet]
//
// The client goes by <name> with the document set <set>, shows the topic
// of the keyword "one" in its window 1 and prints "serving" once that is
// answered; then it asks for a keyword no topic has, again and again, each
// request sent as soon as the one before is answered (with "quiet" it asks
// nothing more). It ends with status 0 when its session ends (the server
// went), 1 when it cannot start.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/vevent.h"
#include "runtime/vguard.h"
#include "runtime/vrect.h"
#include "runtime/vstr.h"
#include "session/help/vhelpclient.h"
#include "session/help/vhelpprocess.h"

namespace {

struct Heard {
  bool answered = false;
  bool gone = false;
};
Heard heard;

void send(vsession *session, int32_t id, const char *keyword) {
  vsessionStatement *statement = vhelpclientCreateStatement(session, vhelpprocessGetSwitchKeywordSignature(), id);
  vstrGuard word(vstrFromBytes(keyword, std::strlen(keyword)));
  vrect rect{0, 0, 0, 0};
  vsessionStatementSetArguments(statement, id, word.get(), &rect);
  vsessionStatementSend(statement);
}

// Runs the loop until the request is answered (or failed) or the session
// is gone: false for the second.
bool answered() {
  heard.answered = false;
  while (!heard.answered && !heard.gone) veventRunMain();
  return !heard.gone;
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  bool quiet = argc == 4 && std::strcmp(argv[3], "quiet") == 0;
  if (argc != 3 && !quiet) {
    std::fprintf(stderr, "flood_client: usage: flood_client <name> <set> [quiet]\n");
    return 1;
  }
  static const vhelpclientHooks hooks = {
      [](int32_t) {},
      [](int32_t, const vsignature *, uint16_t) {
        heard.answered = true;
        veventStopMain();
      },
      [](int32_t) {},
      [](int32_t, const vsignature *, vsessionStatementStatus) {
        heard.answered = true;
        veventStopMain();
      },
  };
  vhelpclientSetHooks(&hooks);
  vsession *session = vhelpclientGetSession(0, argv[1], argv[2]);
  if (!session) {
    std::fprintf(stderr, "flood_client %s: no session to the help server\n", argv[1]);
    return 1;
  }
  session->notify = [](vsession *s, int *event) {
    int seen = *event;
    _vhelpNembraSessionNotify(s, event);
    if (seen == vsessionEVENT_OPEN_FAILED || seen == vsessionEVENT_CLOSED) {
      heard.gone = true;
      veventStopMain();
    }
  };
  send(session, 1, "one");
  if (!answered()) return 0;
  std::printf("serving\n");
  std::fflush(stdout);
  if (quiet) {
    while (!heard.gone) veventRunMain();
    return 0;
  }
  do send(session, 1, "nothing matches");
  while (answered());
  return 0;
}
