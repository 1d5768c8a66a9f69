// The last error and the injected failures of the test hooks.
#include <cstring>

#include "platform/platform_int.h"
#include "platform/testing.h"

namespace {

DWORD lastError = 0;

// Armed failures live in a fixed table: arming and hitting never allocate.
struct Fault {
  char call[48];
  int skip;
  int count;
  DWORD error;
  bool hit;  // it has made a call fail
};
constexpr int kMaxFaults = 32;
Fault faults[kMaxFaults];
// How many entries are armed: with none, a hit test is one load (it sits on
// every file write and every graphics object made).
int armed = 0;

Fault *findFault(const char *call) {
  for (Fault &fault : faults)
    if (fault.call[0] && std::strcmp(fault.call, call) == 0) return &fault;
  return nullptr;
}

}  // namespace

DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

void platformTestFailNext(const char *call, int count, DWORD error, int skip) {
  if (!call || !*call || std::strlen(call) >= sizeof faults[0].call) return;
  Fault *fault = findFault(call);
  if (count <= 0) {
    if (fault) {
      fault->call[0] = '\0';
      --armed;
    }
    return;
  }
  if (!fault) {
    for (Fault &free : faults)
      if (!free.call[0]) {
        fault = &free;
        break;
      }
    if (!fault) return;
    std::strcpy(fault->call, call);
    ++armed;
  }
  fault->skip = skip > 0 ? skip : 0;
  fault->count = count;
  fault->error = error;
  fault->hit = false;
}

void platformTestClearFaults(void) {
  std::memset(faults, 0, sizeof faults);
  armed = 0;
}

bool platformTestFaultPending(const char *call) {
  Fault *fault = call ? findFault(call) : nullptr;
  return fault && !fault->hit;
}

bool platformFaultHit(const char *call) {
  if (armed == 0) return false;
  Fault *fault = findFault(call);
  if (!fault) return false;
  if (fault->skip > 0) {
    --fault->skip;
    return false;
  }
  DWORD error = fault->error;
  fault->hit = true;
  if (--fault->count <= 0) {
    fault->call[0] = '\0';
    --armed;
  }
  SetLastError(error);
  return true;
}

namespace platform {

void faultReset() {
  platformTestClearFaults();
  lastError = 0;
}

bool equalNoCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

}  // namespace platform
