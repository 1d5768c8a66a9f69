// Where DDE instances of one user find each other: a directory only that
// user can write, holding one listening sequenced-packet socket per
// registered service name and instance, named
//   <key>-<pid>-<sequence>
// where <key> is 16 hexadecimal digits hashed from the service name (case
// aside), so that the name of any length fits a socket path; a client
// checks the name itself when it initiates. An endpoint only appears under
// that name once it listens (it is bound under a hidden name first, then
// renamed), so a visible endpoint that refuses connections belongs to a
// process that is gone. The directory may lie at any depth: a socket path
// too long for an address is reached through its folder
// (platform/localsocket.h).
#pragma once

#include <string>
#include <vector>

namespace platform::dde {

// The directory, made when missing. False, with the reason, when it cannot
// be made or must not be used (not a directory of this user, writable by
// others).
bool rendezvousDirectory(std::string *directory, std::string *problem);

// The key of a service name given in lower case.
std::string serviceKey(const std::string &folded);

// A listening endpoint (non-blocking, close-on-exec) for the service key,
// holding up to `backlog` connections not yet accepted (0: as many as the
// system allows); -1 on failure. `path` receives its name.
int listenForService(const std::string &directory, const std::string &key, unsigned sequence, int backlog,
                     std::string *path);

// The endpoints registered under the key, in name order.
std::vector<std::string> serviceEndpoints(const std::string &directory, const std::string &key);

// A non-blocking connection to the endpoint, or -1. An endpoint nobody
// listens on any more is removed. `busy`, when given, tells a refusal
// because the endpoint holds all the connections it can until its process
// accepts some (it is alive: try again later) from any other failure.
int connectEndpoint(const std::string &path, bool *busy = nullptr);

// Removes the endpoints whose process is gone.
void sweepStaleEndpoints(const std::string &directory);

}  // namespace platform::dde
