// A scope guard for implementations that receive a scribe: every operation
// consumes the scribe it was given exactly once, also when it leaves by an
// exception. The guard destroys the scribe at the end of its scope unless
// release() has taken it back (to be read out, handed on or kept).
#pragma once

#include "runtime/vscribe.h"

struct vscribeGuard {
  vscribe *scribe;
  explicit vscribeGuard(vscribe *held = nullptr) : scribe(held) {}
  vscribeGuard(const vscribeGuard &) = delete;
  vscribeGuard &operator=(const vscribeGuard &) = delete;
  vscribe *release() {
    vscribe *held = scribe;
    scribe = nullptr;
    return held;
  }
  ~vscribeGuard() { vscribeDestroy(scribe); }
};
