// Small helpers shared by the runtime's tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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

// A whole file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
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
