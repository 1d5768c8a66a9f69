// A bound in real time on what a test waits for from outside its process: a
// peer process, the kernel's sockets. Each test runs in a process of its
// own, and all its waits share one budget counted from the first of them,
// so a test whose awaited event never comes fails with a message well
// before CTest's time limit, however many waits it makes.
//
// While a WaitBound lives, a timer descriptor watched by the message queue
// becomes ready once the budget is spent: WaitMessage, and an event loop
// asleep in it, wake then even when nothing else comes. The waiting code
// looks at expired() after each wake-up and gives up.
#pragma once

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/window.h"

namespace waitbound {

// The real time all waits of this process may use together.
constexpr int kBudgetSeconds = 30;

// When the budget ends (set by the first call).
inline std::chrono::steady_clock::time_point deadline() {
  static const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kBudgetSeconds);
  return end;
}

class WaitBound {
 public:
  // `onExpiry` runs once, from the message queue's look at its descriptors,
  // when the budget runs out while the bound lives.
  explicit WaitBound(std::function<void()> onExpiry = nullptr) : onExpiry_(std::move(onExpiry)) {
    auto left = deadline() - std::chrono::steady_clock::now();
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    if (ns <= 0) {
      expired_ = true;
      return;
    }
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return;  // no bound then, as before
    itimerspec when = {};
    when.it_value.tv_sec = ns / 1000000000;
    when.it_value.tv_nsec = ns % 1000000000;
    timerfd_settime(fd_, 0, &when, nullptr);
    platformWatchDescriptor(fd_, POLLIN, ready, this);
  }
  ~WaitBound() {
    if (fd_ < 0) return;
    platformUnwatchDescriptor(fd_);
    close(fd_);
  }
  WaitBound(const WaitBound &) = delete;
  WaitBound &operator=(const WaitBound &) = delete;

  bool expired() const { return expired_; }

 private:
  static void ready(int fd, short, void *data) {
    auto *bound = static_cast<WaitBound *>(data);
    platformUnwatchDescriptor(fd);
    bound->expired_ = true;
    if (bound->onExpiry_) bound->onExpiry_();
  }

  std::function<void()> onExpiry_;
  int fd_ = -1;
  bool expired_ = false;
};

}  // namespace waitbound
