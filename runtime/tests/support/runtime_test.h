// Small helpers shared by the runtime's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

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

// Runs `body` once in a fresh child process for each of the first `calls`
// heap allocations it makes, with that one allocation failing. Whatever the
// first run raised, a second run in the same child must raise nothing and
// answer true: a manager whose start-up failed part-way starts afresh
// instead of staying broken. (The child leaves with _Exit, so leaks are not
// judged here.)
template <class Body>
void expectRecoversFromEachFailedAllocation(Body body, int calls) {
  for (int skip = 0; skip < calls; ++skip) {
    EXPECT_EXIT(
        {
          platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
          bool ignored = false;
          raised([&] { ignored = body(); });
          platformTestClearFaults();
          bool correct = false;
          const vexClass *again = raised([&] { correct = body(); });
          std::_Exit(again ? 2 : correct ? 0 : 3);
        },
        testing::ExitedWithCode(0), "")
        << "with heap allocation " << skip << " failing";
  }
}

// As above, but each child is a fork of the test's own process (gtest's
// "fast" death test style) instead of a new run of the test program, which
// makes each failure point several times cheaper. Each child starts from
// the test's state at the call, so the test must not have started anything
// the body starts, and it must still be single-threaded. The last failure
// point must lie past the body's allocations (its first run raises
// nothing), so a body that grows beyond `calls` allocations is noticed.
template <class Body>
void expectRecoversFromEachFailedAllocationForked(Body body, int calls) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  for (int skip = 0; skip < calls; ++skip) {
    const bool last = skip == calls - 1;
    EXPECT_EXIT(
        {
          platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY, skip);
          bool ignored = false;
          const vexClass *first = raised([&] { ignored = body(); });
          platformTestClearFaults();
          bool correct = false;
          const vexClass *again = raised([&] { correct = body(); });
          std::_Exit(again ? 2 : !correct ? 3 : last && first ? 4 : 0);
        },
        testing::ExitedWithCode(0), "")
        << "with heap allocation " << skip << " failing"
        << (last ? " (exit code 4: the body makes more allocations than the bound)" : "");
  }
  GTEST_FLAG_SET(death_test_style, style);
}
