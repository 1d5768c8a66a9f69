// The profile strings over a WIN.INI file: the file's syntax and bounds,
// reading it again when it changes, the seeds beside it, and lists and
// values cut to their buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/profile_testing.h"
#include "platform/registry.h"
#include "platform/testing.h"

namespace {

// Writes small profile files into the working directory and reads them back through
// GetProfileStringA, either as one value or as a list of names. The fixture points the platform at
// win.ini through a test hook, while one test goes through the NEMBRA_WININI variable to show
// which source takes precedence. Most tests rewrite a file under a name already read, so they also
// depend on changed contents being noticed. Seeds set by a test lie over the file's entries and
// outlast a new reading of it.
void write(const std::string &path, const std::string &text) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // a test reads it. Binary mode keeps CR LF and zero bytes exactly as given.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string value(const char *section, const char *key, const char *fallback = "<none>") {
  // Larger than the longest line the reader accepts, 65536 bytes, so no value is cut here.
  std::vector<char> buffer(70000);
  DWORD length = GetProfileStringA(section, key, fallback, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::string(buffer.data(), length);
}

// A list as its names joined by "|".
std::string list(const char *section) {
  std::vector<char> buffer(1 << 20);
  DWORD length = GetProfileStringA(section, nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()));
  std::string out;
  // Names lie one after another, each with its own zero. For "k", "long" the length is 7: the
  // first name starts at 0, the second at 2, and the next step lands on 7 and ends the loop.
  for (DWORD at = 0; at < length;) {
    std::string name(buffer.data() + at);
    out += (out.empty() ? "" : "|") + name;
    at += static_cast<DWORD>(name.size() + 1);
  }
  return out;
}

class WinIni : public testing::Test {
 protected:
  // The environment belongs to the whole test process, so a variable left set would reach later
  // tests.
  void TearDown() override { unsetenv("NEMBRA_WININI"); }
  void use(const std::string &text) {
    write("win.ini", text);
    platformTestSetWinIni("win.ini");
  }
};

TEST_F(WinIni, TheFileSyntax) {
  const struct {
    const char *what;
    // A std::string rather than a pointer, because two cases hold a zero byte. They pass the
    // length 14 explicitly; built from the bare literal, the text would end at that zero.
    std::string file;
    const char *section, *key;
    std::string expected;
  } cases[] = {
      {"blanks trimmed around names and values", "[ App ]\n\t key \t=  a value \t\n", "App", "key", "a value"},
      {"names compare without case", "[AppName]\nKeyName=v\n", "appname", "KEYNAME", "v"},
      {"CR LF line ends", "[a]\r\nk=v\r\nl=w\r\n", "a", "l", "w"},
      {"a last line without its end", "[a]\nk=tail", "a", "k", "tail"},
      {"an empty value", "[a]\nk=\n", "a", "k", ""},
      {"a value holding = and ;", "[a]\nk=x=y;z\n", "a", "k", "x=y;z"},
      {"a comment line", "[a]\n;k=c\n  ; k=d\nk=v\n", "a", "k", "v"},
      {"the first of two keys wins", "[a]\nk=1\nK=2\n", "a", "k", "1"},
      {"a section named again continues the first", "[a]\nk=1\n[b]\n[A]\nk=2\nl=3\n", "a", "l", "3"},
      {"... where the first key still wins", "[a]\nk=1\n[b]\n[A]\nk=2\n", "a", "k", "1"},
      {"a key before any section is dropped", "k=v\n[a]\n", "a", "k", "<none>"},
      {"a line without = is dropped", "[a]\nk\n", "a", "k", "<none>"},
      {"an empty key is dropped", "[a]\n=v\n", "a", "", "<none>"},
      {"an empty section name drops its keys", "[a]\n[]\nk=v\n", "a", "k", "<none>"},
      {"an unclosed bracket is no section", "[a]\n[b\nk=v\n", "a", "k", "v"},
      {"text after ] is ignored", "[a] junk\nk=v\n", "a", "k", "v"},
      {"a line holding a zero byte is dropped", std::string("[a]\nk=v\0w\nl=x\n", 14), "a", "k", "<none>"},
      {"... and the next line is read", std::string("[a]\nk=v\0w\nl=x\n", 14), "a", "l", "x"},
      {"a missing section", "[a]\nk=v\n", "b", "k", "<none>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    use(c.file);
    EXPECT_EQ(value(c.section, c.key), c.expected);
  }
}

TEST_F(WinIni, LinesUpTo64KiBAreReadAndLongerOnesSkipped) {
  const std::string key = "k=";
  const struct {
    size_t length;  // of the line, without its end
    const char *end;
    bool read;
  } cases[] = {
      {65536, "\n", true},
      {65536, "\r\n", true},
      {65537, "\n", false},
      {65537, "\r\n", false},
      {1 << 20, "\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.end[0] == '\r' ? " CR LF" : " LF"));
    // The key and "=" count towards the limit: a line of 65536 bytes carries a value of 65534.
    std::string line = key + std::string(c.length - key.size(), 'x');
    use("[a]\n" + line + c.end + "after=1\n");
    EXPECT_EQ(value("a", "k"), c.read ? line.substr(key.size()) : "<none>");
    // Skipping a long line has to stop at its own end, or the next key would be lost with it.
    EXPECT_EQ(value("a", "after"), "1") << "the line after it";
  }
}

TEST_F(WinIni, AtMost100000LinesAreRead) {
  for (size_t lines : {99999u, 100000u}) {
    SCOPED_TRACE(lines);
    std::string text = "[a]\n";
    for (size_t n = 2; n < lines; ++n) text += ";\n";
    text += "last=" + std::to_string(lines) + "\n";
    text += "beyond=1\n";
    use(text);
    EXPECT_EQ(value("a", "last"), std::to_string(lines));
    EXPECT_EQ(value("a", "beyond"), lines < 100000 ? "1" : "<none>") << "line " << lines + 1;
  }
}

TEST_F(WinIni, TheFileIsReadAgainWhenItChanges) {
  setenv("NEMBRA_WININI", "env.ini", 1);
  EXPECT_EQ(value("a", "k"), "<none>") << "no file yet";
  write("env.ini", "[a]\nk=1\n");
  EXPECT_EQ(value("a", "k"), "1") << "a file now";
  write("env.ini", "[a]\nk=22\n");
  EXPECT_EQ(value("a", "k"), "22") << "a longer file";
  write("other.ini", "[a]\nk=3\n");
  // The rename puts a different file under the known name without writing to the old one.
  std::filesystem::rename("other.ini", "env.ini");
  EXPECT_EQ(value("a", "k"), "3") << "another file of the same size under the name";
  write("hook.ini", "[a]\nk=hook\n");
  platformTestSetWinIni("hook.ini");
  EXPECT_EQ(value("a", "k"), "hook") << "the hook's file over the variable";
  platformTestSetWinIni(nullptr);
  EXPECT_EQ(value("a", "k"), "3") << "the variable's again";
  std::filesystem::remove("env.ini");
  EXPECT_EQ(value("a", "k"), "<none>") << "the file is gone";
  write("env.ini", "[a]\nk=4\n");
  platformTestSetWinIni("hook.ini");
  // The variable is still set after the reset, so the answer comes from env.ini, which was
  // rewritten just before.
  platformTestReset();
  EXPECT_EQ(value("a", "k"), "4") << "the reset drops the hook";
}

TEST_F(WinIni, SeedsWinOverTheFileAndListsJoinTheirNames) {
  use("[a]\nk=file\nfileonly=1\n[b]\nx=1\n");
  platformTestProfileSet("A", "K", "seed");
  platformTestProfileSet("a", "seedonly", "2");
  platformTestProfileSet("c", "y", "3");
  EXPECT_EQ(value("a", "k"), "seed");
  EXPECT_EQ(value("a", "fileonly"), "1");
  // The file's names come first in their order, then the names known only from seeds. The key
  // seeded as "K" matches "k" without case and is listed once.
  EXPECT_EQ(list("a"), "k|fileonly|seedonly");
  EXPECT_EQ(list(nullptr), "a|b|c");
  write("win.ini", "[a]\nk=file again\nz=9\n");
  EXPECT_EQ(value("a", "z"), "9") << "the file read again";
  EXPECT_EQ(value("a", "k"), "seed") << "the seeds kept";
}

TEST_F(WinIni, ValuesAndListsAreCutToTheirBuffersAndEnded) {
  use("[a]\nk=abcdef\nlong=" + std::string(1500, 'v') + "\n");
  const struct {
    const char *key;
    DWORD size, answer;
    std::string text;
  } cases[] = {
      {"k", 1, 0, std::string("\0", 1)},
      {"k", 2, 1, std::string("a\0", 2)},
      {"k", 6, 5, std::string("abcde\0", 6)},
      {"k", 7, 6, std::string("abcdef\0", 7)},
      {"long", 1024, 1023, std::string(1023, 'v') + '\0'},
      {nullptr, 5, 3, std::string("k\0l\0\0", 5)},
      {nullptr, 8, 7, std::string("k\0long\0\0", 8)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.key ? c.key : "(list)") + " in " + std::to_string(c.size));
    // One byte more than the call is told about, to catch a write past the end.
    std::string buffer(c.size + 1, '#');
    // A value keeps size - 1 characters. A list cut short needs two zeros, so size 5 leaves "k", a
    // zero and "l", answer 3; size 8 holds it whole and answers 7, leaving out only the last zero.
    EXPECT_EQ(GetProfileStringA("a", c.key, "", buffer.data(), c.size), c.answer);
    EXPECT_EQ(buffer.substr(0, c.size), c.text);
    EXPECT_EQ(buffer[c.size], '#') << "nothing written past the buffer";
  }
  // The cut above applied to that call's buffer only; the stored value is still whole.
  EXPECT_EQ(value("a", "long"), std::string(1500, 'v'));
}

}  // namespace
