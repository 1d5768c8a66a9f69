// The control socket's requests and answers, apart from the socket itself:
// internal to platform/control/ and its tests.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control/control.h"
#include "platform/control/keys.h"
#include "platform/types.h"

namespace platform::control {

// A title in double quotes, \" \\ and \xNN for a quote, a backslash and
// characters below 32 or 127; and back. Unquoting fails unless the whole
// text is one such string.
std::string quoted(std::string_view text);
bool unquote(std::string_view text, std::string *out);

struct KeyStroke {
  std::vector<UINT> modifiers;  // pressed in this order, released in reverse
  KeyName key{};
};

struct Request {
  enum Kind { Idle, Advance, Screenshot, Windows, Events, Presenting, Click, Key, Close } kind = Idle;
  uint32_t ms = 0;    // Advance
  int x = 0, y = 0;   // Click
  std::string text;   // Screenshot: the path; Close: the title
  KeyStroke keys;     // Key
};
// Parses one line (without its end of line). False with the reason, as the
// "error" answer gives it.
bool parseRequest(std::string_view line, Request *request, std::string *why);

// What the top-level windows did, as the events request lists it: noted at
// every look at the queue by comparing them with the last look.
void noteWindows();
std::vector<std::string> takeEvents();
// Forgets what was noted: the windows there now count as known.
void eventsReset();
// Events kept at most; older ones are dropped first.
inline constexpr size_t kMaxEvents = 10000;

// One client's conversation: request lines in, answer text out. Requests
// run in order; one that waits for the program to be idle holds back those
// after it.
class Session {
 public:
  // Takes bytes received. False when a line is longer than
  // kControlLineMax or too many lines wait: the connection then ends.
  bool receive(const char *data, size_t size);
  // Answers what can be answered now and, for an advance that waits,
  // moves the clock on to the next timer once the program is idle. True
  // when it did anything.
  bool run();
  bool waiting() const { return waiting_; }
  // A request waits, or lines wait to be run.
  bool busy() const { return waiting_ || !lines_.empty(); }
  // The answer text not yet sent.
  std::string output;

  static constexpr size_t kMaxLinesWaiting = 1024;

 private:
  void execute(std::string_view line);
  std::string partial_;
  std::deque<std::string> lines_;
  bool waiting_ = false;
  bool advancing_ = false;
  uint64_t target_ = 0;
};

}  // namespace platform::control

namespace platform::control {

// Opens the socket at `path` (as given, "%p" already replaced) and watches
// it; false with the reason when it cannot. Closes one open before.
bool openAt(const std::string &path, std::string *why);
// Closes the socket and its connection and removes the file.
void closeControl();
// The path "%p" in `spec` makes (the other characters as they are).
std::string expandPath(const std::string &spec, unsigned long processId);

}  // namespace platform::control
