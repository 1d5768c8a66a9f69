// The notifications each session of the session tests received; each is
// looked at by waitUntil (runtime/tests/support/wait_until.h), as is every
// other callback of the tests.
#pragma once

#include <map>
#include <vector>

#include "runtime/tests/support/wait_until.h"
#include "session/service/vsession.h"

namespace sesstest {

struct Waiting {
  std::map<vsession *, std::vector<int>> notified;  // events each session reported
};
inline Waiting &waiting() {
  static auto *w = new Waiting;
  return *w;
}

inline void recordNotify(vsession *session, int *event) {
  waiting().notified[session].push_back(*event);
  waitCheck();
}
inline std::vector<int> &notified(vsession *session) { return waiting().notified[session]; }

}  // namespace sesstest
