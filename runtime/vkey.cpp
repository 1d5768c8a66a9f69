// Key modifier names.
#include "runtime/vkey.h"

#include <cstring>

namespace {

// Turns a colon-separated list of modifier names into a bit mask by checking each piece against a
// small table.
struct Modifier {
  const char *name;
  unsigned bit;
};

const Modifier kModifiers[] = {
    {"shift", vkeyMODIFIER_SHIFT}, {"control", vkeyMODIFIER_CONTROL}, {"alt", vkeyMODIFIER_ALT},
    {"command", vkeyMODIFIER_COMMAND}, {"meta", vkeyMODIFIER_META},
};

}  // namespace

unsigned vkeyParseModifiers(const char *text) {
  if (!text) return 0;
  unsigned result = 0;
  for (const char *start = text;;) {
    const char *end = strchr(start, ':');
    // The length must match too, so "shift:alt" gives pieces of 5 and 3 characters and the mask 5.
    size_t length = end ? (size_t)(end - start) : strlen(start);
    for (const Modifier &modifier : kModifiers)
      if (strlen(modifier.name) == length && memcmp(modifier.name, start, length) == 0) result |= modifier.bit;
    if (!end) break;
    start = end + 1;
  }
  return result;
}
