// Helpers shared by the window library's tests.
#pragma once

#include <gtest/gtest.h>

#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vname.h"

namespace wintest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// A resource file in memory whose root is a dictionary; closed at the end
// of the scope.
struct Scratch {
  vresource root = vresourceCreateScratch();
  ~Scratch() { vresourceCloseFile(root); }
  Scratch() = default;
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  // A new dictionary under the tag.
  vresource dict(const char *tag) { return vresourceCreate(root, N(tag), vresDICTIONARY); }
};

}  // namespace wintest
