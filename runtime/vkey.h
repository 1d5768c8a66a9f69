// Names of key modifiers.
#pragma once

enum : unsigned {
  vkeyMODIFIER_ALT = 1,
  vkeyMODIFIER_CONTROL = 2,
  vkeyMODIFIER_SHIFT = 4,
  vkeyMODIFIER_COMMAND = 8,
  vkeyMODIFIER_META = 8,
};

// A list of modifier names separated by ":"; each name is compared whole and
// case-sensitively with "shift", "control", "alt", "command" and "meta". The
// OR of the bits of the names recognised; other names (and a null text) add
// nothing.
unsigned vkeyParseModifiers(const char *text);
