// What the DDE tests share: running the message loop and poking text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dde/dde.h"
#include "platform/tests/support/wait_bound.h"
#include "platform/window.h"

// Dispatches every message there is, until the queue stays empty.
inline void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Dispatches, waiting (WaitMessage) whenever the queue is empty, until
// `done`. Answers false, the failure noted, when the test's wait budget ran
// out first.
template <typename Done>
[[nodiscard]] bool pumpUntil(Done done) {
  waitbound::WaitBound bound;
  for (;;) {
    pump();
    if (done()) return true;
    if (bound.expired()) {
      ADD_FAILURE() << "the awaited DDE traffic did not come within " << waitbound::kBudgetSeconds
                    << " s (the test's wait budget)";
      return false;
    }
    WaitMessage();
  }
}

inline HDDEDATA poke(HCONV conversation, HSZ item, const std::string &data, DWORD *result = nullptr) {
  return DdeClientTransaction(reinterpret_cast<BYTE *>(const_cast<char *>(data.data())),
                              static_cast<DWORD>(data.size()), conversation, item, CF_TEXT, XTYP_POKE, 5000, result);
}
