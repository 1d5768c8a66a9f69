// Feeds arbitrary text to the command-line splitter and checks what it made
// of it: the vector ends with a null entry after `count` arguments, every
// argument lies inside the text and after the one before it, only a quoted
// argument holds blanks or tabs, and the arguments are the ones a plain
// second reading of the rules gives.
//
// fuzz-links: nembra_runtime
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vmain.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

// The rules once more, written for clarity rather than in place: double
// quotes group, blanks and tabs separate, there is no escape, and text right
// after a closing quote starts the next argument.
std::vector<std::string> reference(const std::string &text) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < text.size()) {
    std::string argument;
    if (text[i] == '"') {
      size_t close = text.find('"', i + 1);
      if (close == std::string::npos) {
        argument = text.substr(i + 1);
        i = text.size();
      } else {
        argument = text.substr(i + 1, close - i - 1);
        i = close + 1;
        while (i < text.size() && isSeparator(text[i])) ++i;
      }
    } else {
      size_t end = i;
      while (end < text.size() && !isSeparator(text[end])) ++end;
      argument = text.substr(i, end - i);
      i = end;
      if (i < text.size()) {
        ++i;
        while (i < text.size() && isSeparator(text[i])) ++i;
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The splitter reads up to the first zero, as it would a command line.
  char *text = static_cast<char *>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = '\0';
  const std::string original(text);
  const char *end = text + original.size();  // the terminating zero

  int capacity = 8;
  int count = 0;
  char **vector = static_cast<char **>(std::malloc(capacity * sizeof(char *)));
  vmainSplitCommandLine(text, &vector, &count, &capacity);

  check(count >= 0);
  check(count < capacity);
  check(capacity % 8 == 0 && (capacity & (capacity - 1)) == 0);
  check(vector[count] == nullptr);
  check((count == 0) == original.empty());

  std::vector<std::string> expected = reference(original);
  check(expected.size() == (size_t)count);

  const char *previousEnd = nullptr;
  for (int i = 0; i < count; ++i) {
    const char *argument = vector[i];
    check(argument >= text && argument <= end);
    size_t length = std::strlen(argument);
    check(argument + length <= end);
    check(previousEnd == nullptr || argument > previousEnd);
    previousEnd = argument + length;

    size_t offset = (size_t)(argument - text);
    bool quoted = offset > 0 && original[offset - 1] == '"';
    if (!quoted) check(std::strpbrk(argument, " \t") == nullptr);
    // The argument is the original text at that place: splitting only
    // writes zeros after arguments, never inside them.
    check(original.compare(offset, length, argument, length) == 0);
    check(expected[(size_t)i] == argument);
  }

  std::free(vector);
  std::free(text);
  return 0;
}
