// What the benchmarks that talk to another process share: one DDE
// rendezvous for the whole run, and raw sockets for measuring beside the
// kernel alone.
#pragma once

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Gives this run a DDE rendezvous of its own (once: the driver keeps the
// folder it started with, and every peer must meet it there).
inline void isolateDde(void) {
  static bool isolated = false;
  if (isolated) return;
  isolated = true;
  static char dir[] = "/tmp/nembra-bench-XXXXXX";
  if (mkdtemp(dir)) setenv("NEMBRA_DDE_DIR", dir, 1);
}

// A connected pair of TCP sockets on the loopback address; false (and
// nothing open) when the kernel refuses one of the steps.
inline bool rawTcpPair(int *client, int *server) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, (sockaddr *)&address, sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (sockaddr *)&address, &length) != 0) {
    close(listener);
    return false;
  }
  *client = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(*client, (sockaddr *)&address, sizeof address) != 0) {
    close(*client);
    close(listener);
    return false;
  }
  *server = accept(listener, nullptr, nullptr);
  close(listener);
  return *server >= 0;
}
