// An echo service over channels. It listens on each transport named on the
// command line ("tcp", "udp", "dde"), prints one line "<transport> <port>"
// for each once it listens (the port a client names: a port number, or the
// DDE service name), then "ready", and echoes: every byte a connection
// sends comes back on it, and every datagram goes back to its sender.
// SIGTERM ends it.
//
//   channel_echo [--rcvbuf BYTES] transport...
// --rcvbuf sets the receive buffer of the stream listeners (their accepted
// connections inherit it), which makes a writer's output back up sooner.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/vevent.h"
#include "runtime/vmain.h"
#include "session/channel/vcomm.h"

namespace {

// Echoes what is readable, in pieces no larger than the buffer; reads ask
// for no more than has arrived, so none is left pending.
void echo(vcommChannel *channel) {
  static char buffer[65536];
  while (channel->flags & vcommCHANNEL_OPEN) {
    long available = vcommBytesAvailable(channel);
    if (available <= 0) return;
    if (available > (long)sizeof buffer) available = sizeof buffer;
    long got = vcommRead(channel, buffer, available);
    if (got <= 0) return;
    vcommWrite(channel, buffer, got);
  }
}

int destroyLater(vevent *event) {
  vcommDestroyChannel(reinterpret_cast<vcommChannel *>(event->data));
  return 1;
}

void onEvent(vcommChannel *channel, int event) {
  switch (event) {
    case vcommEVENT_READABLE:
      echo(channel);
      break;
    case vcommEVENT_CLOSED: {
      // Not from inside the driver's own report.
      vevent *later = veventCreate();
      later->callback = destroyLater;
      later->data = reinterpret_cast<vword>(channel);
      veventPost(later);
      break;
    }
    case vcommEVENT_EXCEPTION:
      vexDumpChain(nullptr);
      break;
    default:
      break;
  }
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  long receiveBuffer = 0;
  int listening = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rcvbuf") == 0 && i + 1 < argc) {
      receiveBuffer = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    vcommAddress address;
    vcommInitAddress(&address);
    vcommSetAddressTransport(&address, vnameInternLiteral(argv[i]));
    vcommChannel *listener = vcommListen(&address, onEvent);
    vcommClearAddress(&address);
    if (receiveBuffer > 0 && listener->driver->setOption) listener->driver->setOption(listener, 1, receiveBuffer);
    std::printf("%s %s\n", argv[i], listener->local.port ? listener->local.port : "");
    listening++;
  }
  if (!listening) {
    std::fprintf(stderr, "usage: channel_echo [--rcvbuf BYTES] transport...\n");
    vmainExit(2);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  veventRunMain();
  vmainExit(0);
}
