// The key names of the control socket's key request: the toolkit's names of
// keys, each with the virtual key that makes it.
#pragma once

#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform::control {

// A key as scripts name it and the virtual key that makes it. Modifiers
// are keys too ("Ctrl", "Alt", "Shift").
struct KeyName {
  const char *name;
  UINT vk;
  bool extended;
};
// Every key a script can name. Names compare without regard to case.
const std::vector<KeyName> &keyNames();
const KeyName *findKey(std::string_view name);

}  // namespace platform::control
