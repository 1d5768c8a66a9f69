// The other process of the platform's two-process tests. It runs on the
// platform layer alone, on the real clock, and ends with the test: when
// its standard input closes, or when the test process dies.
//
//   peer dde-echo SERVICE [greet]
//       Registers SERVICE; whatever a client pokes on a conversation comes
//       back to it as advise data on each advise loop the client started.
//       With "greet", every loop gets "hello" as soon as it has started.
//       Prints "ready" once registered.
//   peer dde-crossfire OWN OTHER COUNT
//       Registers OWN and prints "ready"; then connects to OTHER (topic
//       "vcomm") and pokes "peer N" COUNT times, while it takes the pokes
//       made to OWN, which must be "test N" in order. Once it has made its
//       pokes and taken COUNT, prints "done FAILED TAKEN BAD" and ends.
//   peer echo-args PATH ARGUMENTS...
//       Writes each argument and a newline to PATH.
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/window.h"

namespace {

DWORD instance = 0;

// dde-echo: bytes to send back, per conversation, and the loops to send on.
std::map<HCONV, std::deque<std::vector<BYTE>>> echoes;
std::map<HCONV, std::vector<HSZ>> loops;
bool echoWaiting = false;
bool greet = false;

// dde-crossfire.
int expected = 0;
int taken = 0;
int bad = 0;

HDDEDATA CALLBACK echoCallback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                               ULONG_PTR, ULONG_PTR) {
  switch (type) {
    case XTYP_CONNECT: return reinterpret_cast<HDDEDATA>(TRUE);
    case XTYP_ADVSTART: {
      // The item handle is lent for the callback: keep one of our own.
      char item[256];
      DdeQueryStringA(instance, hsz2, item, sizeof item, CP_WINANSI);
      loops[conversation].push_back(DdeCreateStringHandleA(instance, item, CP_WINANSI));
      if (greet) {
        echoes[conversation].push_back({'h', 'e', 'l', 'l', 'o'});
        echoWaiting = true;
      }
      return reinterpret_cast<HDDEDATA>(TRUE);
    }
    case XTYP_POKE: {
      std::vector<BYTE> bytes(DdeGetData(data, nullptr, 0, 0));
      DdeGetData(data, bytes.data(), static_cast<DWORD>(bytes.size()), 0);
      echoes[conversation].push_back(std::move(bytes));
      echoWaiting = true;
      return reinterpret_cast<HDDEDATA>(DDE_FACK);
    }
    case XTYP_ADVREQ: {
      auto &queued = echoes[conversation];
      if (queued.empty()) return nullptr;
      std::vector<BYTE> bytes = std::move(queued.front());
      queued.pop_front();
      return DdeCreateDataHandle(instance, bytes.data(), static_cast<DWORD>(bytes.size()), 0, hsz2, format, 0);
    }
    case XTYP_DISCONNECT:
      echoes.erase(conversation);
      loops.erase(conversation);
      return nullptr;
    default: return nullptr;
  }
}

// Sends back what was poked, outside the callbacks.
void echoPending() {
  if (!echoWaiting) return;
  echoWaiting = false;
  HSZ topic = DdeCreateStringHandleA(instance, "vcomm", CP_WINANSI);
  for (auto &entry : loops)
    for (HSZ item : entry.second)
      while (!echoes[entry.first].empty()) {
        size_t before = echoes[entry.first].size();
        DdePostAdvise(instance, topic, item);
        if (echoes[entry.first].size() == before) break;
      }
  DdeFreeStringHandle(instance, topic);
}

HDDEDATA CALLBACK crossfireCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  switch (type) {
    case XTYP_CONNECT: return reinterpret_cast<HDDEDATA>(TRUE);
    case XTYP_POKE: {
      char text[64] = {};
      DdeGetData(data, reinterpret_cast<BYTE *>(text), sizeof text - 1, 0);
      if (std::string(text) != "test " + std::to_string(taken)) ++bad;
      ++taken;
      return reinterpret_cast<HDDEDATA>(DDE_FACK);
    }
    default: return nullptr;
  }
}

void quitOnEndOfInput(int fd, short, void *) {
  char buffer[64];
  if (read(fd, buffer, sizeof buffer) <= 0) {
    platformUnwatchDescriptor(fd);
    PostQuitMessage(0);
  }
}

void say(const std::string &line) {
  std::string text = line + "\n";
  ssize_t ignored = write(1, text.data(), text.size());
  (void)ignored;
}

bool registerService(PFNCALLBACK callback, const char *name) {
  if (DdeInitializeA(&instance, callback, APPCMD_FILTERINITS, 0) != DMLERR_NO_ERROR) return false;
  HSZ service = DdeCreateStringHandleA(instance, name, CP_WINANSI);
  return service && DdeNameService(instance, service, nullptr, DNS_REGISTER);
}

// Dispatches until WM_QUIT, or until `done` says so.
template <typename Done>
void run(Done done) {
  MSG msg;
  while (!done() && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
    echoPending();
  }
}

int echo(const char *service) {
  if (!registerService(echoCallback, service)) return 2;
  say("ready");
  run([] { return false; });
  DdeUninitialize(instance);
  return 0;
}

int crossfire(const char *own, const char *other, int count) {
  expected = count;
  if (!registerService(crossfireCallback, own)) return 2;
  say("ready");
  HSZ service = DdeCreateStringHandleA(instance, other, CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(instance, "vcomm", CP_WINANSI);
  HSZ item = DdeCreateStringHandleA(instance, "poke", CP_WINANSI);
  HCONV conversation = DdeConnect(instance, service, topic, nullptr);
  int failed = conversation ? 0 : count;
  for (int i = 0; conversation && i < count; ++i) {
    std::string text = "peer " + std::to_string(i);
    if (!DdeClientTransaction(reinterpret_cast<BYTE *>(text.data()), static_cast<DWORD>(text.size()), conversation,
                              item, CF_TEXT, XTYP_POKE, 5000, nullptr))
      ++failed;
  }
  run([] { return taken >= expected; });
  say("done " + std::to_string(failed) + " " + std::to_string(taken) + " " + std::to_string(bad));
  DdeUninitialize(instance);
  return 0;
}

int echoArguments(int argc, char **argv) {
  FILE *out = std::fopen(argv[2], "w");
  if (!out) return 2;
  for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  if (mode == "echo-args") return echoArguments(argc, argv);
  // Never outlive the test.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 2;
  platformWatchDescriptor(0, POLLIN, quitOnEndOfInput, nullptr);
  if (mode == "dde-echo") {
    greet = argc > 3 && std::strcmp(argv[3], "greet") == 0;
    return echo(argv[2]);
  }
  if (mode == "dde-crossfire" && argc == 5) return crossfire(argv[2], argv[3], std::atoi(argv[4]));
  return 2;
}
