// Small helpers shared by the runtime's tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing.h"
#include "runtime/vclass.h"
#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vscribe.h"

// The class of the exception that `body` raised (discarded afterwards), or
// null when it raised none.
template <class Body>
const vexClass *raised(Body body) {
  const vexClass *got = nullptr;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    got = vexGetCurrentException()->exClass;
    vexDISCARD();
  } vexEND_HANDLING;
  return got;
}

// The class and the error number of the exception that `body` raised
// (discarded afterwards); a null class when it raised none.
template <class Body>
std::pair<const vexClass *, int> raisedWithErrno(Body body) {
  std::pair<const vexClass *, int> got{nullptr, 0};
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    got = {vexGetCurrentException()->exClass, vexGetCurrentException()->errorNumber};
    vexDISCARD();
  } vexEND_HANDLING;
  return got;
}

// The class and message of the exception that `body` raised (discarded
// afterwards); a null class when it raised none.
template <class Body>
std::pair<const vexClass *, std::string> raisedWithMessage(Body body) {
  std::pair<const vexClass *, std::string> got{nullptr, ""};
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    vexException *exception = vexGetCurrentException();
    got = {exception->exClass, exception->message ? exception->message : ""};
    vexDISCARD();
  } vexEND_HANDLING;
  return got;
}

// The chain of the exception that `body` raised, newest record first: each
// record's class and message (discarded afterwards); empty when it raised
// none. `each`, when given, sees every record while the chain is current.
using RaisedChain = std::vector<std::pair<const vexClass *, std::string>>;

template <class Body>
RaisedChain raisedChain(Body body, const std::function<void(vexException *)> &each = nullptr) {
  RaisedChain chain;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    for (vexException *record = vexGetCurrentException(); record; record = record->older) {
      chain.emplace_back(record->exClass, record->message ? record->message : "");
      if (each) each(record);
    }
    vexDISCARD();
  } vexEND_HANDLING;
  return chain;
}

// What reached the caller of a body that raised: the class, the message,
// and how many records the chain holds; {null, "", 0} when nothing raised.
struct Reached {
  const vexClass *cls = nullptr;
  std::string message;
  int records = 0;
};

template <class Body>
Reached reached(Body body) {
  Reached got;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    vexException *first = vexGetCurrentException();
    got.cls = first->exClass;
    got.message = first->message ? first->message : "";
    for (vexException *e = first; e; e = e->older) got.records++;
    vexDISCARD();
  } vexEND_HANDLING;
  return got;
}

// A whole file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A stack over `object` walked to the first object of `cls`.
inline vdelegatorStack stackOnClass(vinstance *object, vclass *cls) {
  vdelegatorStack stack = vdelegatorStackOf(object);
  vdelegatorFindClass(&stack, cls);
  return stack;
}

// Reads a scribe out whole (consuming it), checking that it writes exactly
// the length it announced.
inline std::string drain(vscribe *scribe) {
  size_t length = vscribeByteLength(scribe);
  std::string text(length, '\0');
  char *end = static_cast<char *>(vscribeCopyOut(scribe, text.data()));
  EXPECT_EQ(static_cast<size_t>(end - text.data()), length) << "the scribe wrote other than its length";
  text.resize(static_cast<size_t>(end - text.data()));
  return text;
}

// What `body` printed to the debug stream it is handed (a stream over a
// temporary file, closed also when the body raises).
template <class Body>
std::string printedOn(Body body) {
  struct Closer {
    void operator()(FILE *file) const { std::fclose(file); }
  };
  std::unique_ptr<FILE, Closer> file(std::tmpfile());
  body(vdebugStreamFromFile(file.get()));
  std::fflush(file.get());
  std::rewind(file.get());
  std::string text;
  char buffer[512];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, count);
  return text;
}

// printf into a string (what the platform's %p gives, for expected texts).
inline std::string formatted(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string formatted(const char *pattern, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
  va_end(arguments);
  return buffer;
}

// The exit codes of a child of the two helpers below.
enum : int {
  kRecovered = 0,         // the second run raised nothing and answered true
  kRaisedAgain = 2,       // the second run raised
  kWrongAnswer = 3,       // the second run answered false
  kRaisedUnprovoked = 4,  // the first run raised though no allocation failed
  kNoneFailed = 5,        // recovered, and no allocation failed: the body
                          // makes fewer, so later points fail none either
};

// One child's run: the allocation after `skip` of them fails in the body's
// first run; the second run must raise nothing and answer true.
template <class Body>
[[noreturn]] void runWithAllocationFailing(Body &body, int skip) {
  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
  bool ignored = false;
  const vexClass *first = raised([&] { ignored = body(); });
  const bool failed = !platformTestFaultPending("HeapAlloc");
  platformTestClearFaults();
  bool correct = false;
  const vexClass *again = raised([&] { correct = body(); });
  if (again) std::_Exit(kRaisedAgain);
  if (!correct) std::_Exit(kWrongAnswer);
  std::_Exit(failed ? kRecovered : first ? kRaisedUnprovoked : kNoneFailed);
}

// Runs `body` once in a child process for each of the first `calls` heap
// allocations it makes, with that one allocation failing. Whatever the first
// run raised, a second run in the same child must raise nothing and answer
// true: a manager whose start-up failed part-way starts afresh instead of
// staying broken. The runs stop at the first point past the body's
// allocations. (The child leaves with _Exit, so leaks are not judged here.)
//
// With `forked`, each child is a fork of the test's own process (gtest's
// "fast" death test style) instead of a new run of the test program, which
// makes each failure point several times cheaper. Each child then starts
// from the test's state at the call, so the test must not have started
// anything the body starts, and it must still be single-threaded. The point
// past the body's allocations must then come within `calls`, so a body that
// grows beyond them is noticed.
template <class Body>
void expectRecoversFromEachFailedAllocationIn(Body body, int first, int calls, bool forked, bool reachesPast) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  if (forked) GTEST_FLAG_SET(death_test_style, "fast");
  bool past = false;
  for (int skip = first; skip < calls && !past; ++skip) {
    int code = -1;
    auto recovered = [&code](int status) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return code == kRecovered || code == kNoneFailed;
    };
    EXPECT_EXIT(runWithAllocationFailing(body, skip), recovered, "")
        << "with heap allocation " << skip << " failing (exit code " << code << ")";
    past = code == kNoneFailed;
  }
  if (reachesPast) {
    EXPECT_TRUE(past) << "the body makes more than " << calls << " allocations";
  }
  GTEST_FLAG_SET(death_test_style, style);
}

template <class Body>
void expectRecoversFromEachFailedAllocation(Body body, int calls) {
  expectRecoversFromEachFailedAllocationIn(body, 0, calls, false, false);
}

template <class Body>
void expectRecoversFromEachFailedAllocationForked(Body body, int calls) {
  expectRecoversFromEachFailedAllocationIn(body, 0, calls, true, true);
}

// The forked form for the allocations [first, first + count) only, for a
// body whose failure points take too long for one test: its slices are
// tests of their own, and the last must reach the point past the body's
// allocations.
template <class Body>
void expectRecoversFromFailedAllocationsForkedIn(Body body, int first, int count, bool last) {
  expectRecoversFromEachFailedAllocationIn(body, first, first + count, true, last);
}
