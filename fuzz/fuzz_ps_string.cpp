// The PostScript string writer on arbitrary bytes.
//
// Checks:
// - the text is "(", escaped bytes, ") ": printable ASCII only, but for a
//   line end escaped with a backslash, which the reader drops;
// - no line passes 255 characters, counting the column the string starts
//   at (the input's first byte);
// - its parentheses are balanced once escapes are read;
// - a small PostScript string reader gives back the input less the bytes
//   the writer leaves out (0x00-0x07, 0x0B, 0x0E-0x1F, 0x7F-0x81, 0x8D-0x90,
//   0x9D, 0x9E).
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/print_fuzz.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool dropped(unsigned char c) {
  return c <= 0x07 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x81) ||
         (c >= 0x8D && c <= 0x90) || c == 0x9D || c == 0x9E;
}

// Reads a PostScript string literal from its opening "(" to the matching
// ")"; the text after it must be exactly one blank.
std::string readString(const std::string &text) {
  check(text.size() >= 3 && text[0] == '(' && text.substr(text.size() - 2) == ") ");
  std::string out;
  int depth = 1;
  size_t i = 1;
  for (; i < text.size() && depth > 0; ++i) {
    char c = text[i];
    if (c == '\\') {
      check(i + 1 < text.size());
      char e = text[++i];
      switch (e) {
        case '\n': break;
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case '(': case ')': case '\\': out += e; break;
        default: {
          check(e >= '0' && e <= '3' && i + 2 < text.size());
          int value = 0;
          for (int k = 0; k < 3; ++k, ++i) {
            check(text[i] >= '0' && text[i] <= '7');
            value = value * 8 + (text[i] - '0');
          }
          --i;
          out += static_cast<char>(value);
        }
      }
      continue;
    }
    if (c == '(') depth++;
    if (c == ')' && --depth == 0) break;
    out += c;
  }
  check(depth == 0 && i == text.size() - 2);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vprint *job = fuzzprint::captureJob(false);
  fuzzprint::written().clear();
  const size_t start = size ? data[0] : 0;
  vprintps::module.column = start;
  vprintps::Writer w(job);
  w.string(reinterpret_cast<const char *>(data), size).flush();
  std::string text = fuzzprint::written();
  size_t column = start;
  if (!text.empty() && text[0] == '\n') {  // a string that would not fit its line starts a new one
    check(start + 2 > vprintps::kLineLimit);
    text.erase(0, 1);
    column = 0;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      check(i > 0 && text[i - 1] == '\\');
      column = 0;
      continue;
    }
    check(c >= 0x20 && c <= 0x7E);
    check(++column <= vprintps::kLineLimit);
  }
  check(vprintps::module.column == column);
  std::string expected;
  for (size_t i = 0; i < size; ++i)
    if (!dropped(data[i])) expected += static_cast<char>(data[i]);
  // Parentheses written unescaped are the delimiters alone.
  check(readString(text) == expected);
  return 0;
}
