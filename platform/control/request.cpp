// The control socket's requests: parsing, the answers, the key names, and
// the notes of what the top-level windows did.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/control/control_int.h"
#include "platform/platform_int.h"
#include "platform/testing.h"
#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

namespace platform::control {
namespace {

// ---- keys

std::vector<KeyName> *makeKeyNames() {
  // The list is allocated once and never freed, so the pointers findKey hands out stay valid until
  // the process ends. The last field of an entry is the extended flag that pressKeys passes on
  // with the key. "+" is itself a key name, which is why parseKeys can't simply split its text at
  // each '+'.
  auto *names = new std::vector<KeyName>{
      {"Cancel", VK_CANCEL, false},     {"Backspace", VK_BACK, false},   {"Tab", VK_TAB, false},
      {"Clear", VK_CLEAR, false},       {"Return", VK_RETURN, false},    {"Shift", VK_SHIFT, false},
      {"Ctrl", VK_CONTROL, false},      {"Alt", VK_MENU, false},         {"Pause", VK_PAUSE, false},
      {"CapsLock", VK_CAPITAL, false},  {"Escape", VK_ESCAPE, false},    {"Space", VK_SPACE, false},
      {"PgUp", VK_PRIOR, true},         {"PgDn", VK_NEXT, true},         {"End", VK_END, true},
      {"Home", VK_HOME, true},          {"Left", VK_LEFT, true},         {"Up", VK_UP, true},
      {"Right", VK_RIGHT, true},        {"Down", VK_DOWN, true},         {"Select", VK_SELECT, false},
      {"Print", VK_PRINT, false},       {"Execute", VK_EXECUTE, false},  {"Insert", VK_INSERT, true},
      {"Del", VK_DELETE, true},         {"Help", VK_HELP, false},        {"Windows", VK_LWIN, true},
      {"Menu", VK_APPS, true},          {"*", VK_MULTIPLY, false},       {"+", VK_ADD, false},
      {",", VK_SEPARATOR, false},       {"-", VK_SUBTRACT, false},       {".", VK_DECIMAL, false},
      {"/", VK_DIVIDE, true},           {"NumLock", VK_NUMLOCK, false},  {"ScrollLock", VK_SCROLL, false},
  };
  // Letters and digits are their own virtual keys; the digits are the
  // main keyboard's (the keypad's digits have the same names).
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // KeyName keeps only a pointer to its name, so the made names need static storage that outlives
  // this function. Each one is a character and the zero that static initialization leaves after
  // it.
  static char singles[sizeof letters - 1][2];
  // The bound leaves out the terminating zero of letters: its size is 37, so i runs from 0 to 35.
  for (size_t i = 0; i + 1 < sizeof letters; ++i) {
    singles[i][0] = letters[i];
    names->push_back({singles[i], UINT(letters[i]), false});
  }
  // Four bytes hold the longest name, "F24", with its terminating zero.
  static char functions[24][4];
  for (int n = 0; n < 24; ++n) {
    std::snprintf(functions[n], sizeof functions[n], "F%d", n + 1);
    names->push_back({functions[n], UINT(VK_F1 + n), false});
  }
  return names;
}

// ---- quoting

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- numbers

// A whole number written in decimal (a minus sign allowed when `signed_`),
// within [low, high].
bool number(std::string_view text, int64_t low, int64_t high, int64_t *out) {
  // A minus is read whatever the range is, and the range then decides: "-5" for advance becomes -5
  // and fails against a low of 0. A leading '+' is refused as a non-digit.
  size_t at = 0;
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    at = 1;
  }
  // Refuses an empty text and a lone "-". The limit of 12 digits, leading zeros included, keeps
  // the sum below far inside int64_t, so it can't overflow before the range is checked.
  if (at == text.size() || text.size() - at > 12) return false;
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + (text[at] - '0');
  }
  if (negative) value = -value;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// Splits at spaces only, and a run of spaces yields no empty word: "10  20" gives "10" and "20".
// The views point into the caller's text and must not outlive it.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ') ++end;
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Finds the key at the end of the text first, then checks the names before it from left to right
// as modifiers. On failure the stroke may already be partly filled, so a caller must not use it.
bool parseKeys(std::string_view text, KeyStroke *stroke, std::string *why) {
  if (text.empty()) {
    *why = "key needs a key name, modifiers before it joined by '+' (Ctrl+O)";
    return false;
  }
  // The key follows the last '+'; a text ending in '+' names the key "+"
  // (alone, or after a '+' that ends the modifiers: "Ctrl++").
  std::string_view keyName, prefix;
  // For "Ctrl++" the key is "+" and the prefix "Ctrl+", whose own last '+' is the joint and is
  // removed below. "Ctrl+" leaves the prefix "Ctrl" without a joint and fails, "++" leaves an
  // empty modifier name and fails, and "+" alone is the plain key.
  if (text.back() == '+') {
    keyName = text.substr(text.size() - 1);
    prefix = text.substr(0, text.size() - 1);
    if (!prefix.empty()) {
      if (prefix.back() != '+') {
        *why = "key needs a key after the last '+'";
        return false;
      }
      prefix.remove_suffix(1);
      if (prefix.empty()) {
        *why = "an empty name is not a modifier (Ctrl, Alt, Shift)";
        return false;
      }
    }
  } else {
    size_t plus = text.rfind('+');
    keyName = plus == std::string_view::npos ? text : text.substr(plus + 1);
    prefix = plus == std::string_view::npos ? std::string_view() : text.substr(0, plus);
    // A text such as "+O" has an empty prefix, just like "O". It must be refused here, because the
    // loop below would not run and the stray '+' would pass unnoticed.
    if (plus == 0) {
      *why = "an empty name is not a modifier (Ctrl, Alt, Shift)";
      return false;
    }
  }
  const KeyName *key = findKey(keyName);
  if (!key) {
    *why = "unknown key " + std::string(keyName);
    return false;
  }
  stroke->key = *key;
  while (!prefix.empty()) {
    size_t plus = prefix.find('+');
    std::string_view part = prefix.substr(0, plus);
    prefix = plus == std::string_view::npos ? std::string_view() : prefix.substr(plus + 1);
    const KeyName *modifier = findKey(part);
    // An empty part, as in "Ctrl++Shift+O", matches no key name and so ends here too. The test is
    // on the virtual key, so the names follow findKey's disregard for case.
    if (!modifier || (modifier->vk != VK_CONTROL && modifier->vk != VK_MENU && modifier->vk != VK_SHIFT)) {
      *why = (part.empty() ? std::string("an empty name") : std::string(part)) + " is not a modifier (Ctrl, Alt, Shift)";
      return false;
    }
    // Catches a prefix that ends in '+': in "Ctrl++O" the prefix is "Ctrl+", and after "Ctrl"
    // nothing is left although a '+' was found. Without this the loop would end as if the text
    // were "Ctrl+O".
    if (plus != std::string_view::npos && prefix.empty()) {
      *why = "an empty name is not a modifier (Ctrl, Alt, Shift)";
      return false;
    }
    stroke->modifiers.push_back(modifier->vk);
  }
  return true;
}

// ---- what the windows did

struct Seen {
  std::string title;
  RECT rect{};
  bool visible = false;
  bool iconic = false;
};

// What the last look at the windows found, by window id, and the events not yet taken. beeps is
// the beep count already turned into events; started is false until a first look has set the
// baseline.
struct Notes {
  std::unordered_map<uint32_t, Seen> seen;
  std::deque<std::string> events;
  int beeps = 0;
  bool started = false;
};

// Created at first use and never destroyed, so it can still be used while the process exits.
Notes &notes() {
  static Notes *state = new Notes;
  return *state;
}

void addEvent(std::string line) {
  Notes &n = notes();
  n.events.push_back(std::move(line));
  while (n.events.size() > kMaxEvents) n.events.pop_front();
}

bool sameRect(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A snapshot by value: the title is copied, so a "closed" event can still name a window that is
// gone.
Seen seenOf(const windows::Window &window) {
  return Seen{window.text, windows::screenRect(window), window.visible(), window.iconic()};
}

// ---- answers

void answerWindows(std::string &out) {
  for (uint32_t id : windows::state().topLevel) {
    windows::Window *window = windows::peek(id);
    if (!window) continue;
    RECT r = windows::screenRect(*window);
    // Hidden wins over iconic: a window that is both is listed as hidden.
    const char *how = !window->visible() ? "hidden" : window->iconic() ? "iconic" : "shown";
    char line[128];
    std::snprintf(line, sizeof line, " %ld %ld %ld %ld %s\n", long(r.left), long(r.top), long(r.right - r.left),
                  long(r.bottom - r.top), how);
    char handle[24];
    std::snprintf(handle, sizeof handle, "0x%x ", unsigned(id));
    out += handle;
    out += quoted(window->text);
    out += line;
  }
}

// Takes the first visible window with exactly this title, in topLevel order. If that one is iconic
// or has an empty close box the request fails, and later windows with the same title are not
// tried.
bool clickCloseBox(const std::string &title, std::string *why) {
  for (uint32_t id : windows::state().topLevel) {
    windows::Window *window = windows::peek(id);
    if (!window || !window->visible() || window->text != title) continue;
    RECT box = windows::captionBoxes(*window).close;
    if (window->iconic() || box.right <= box.left || box.bottom <= box.top) {
      *why = "the window " + quoted(title) + " has no close box";
      return false;
    }
    RECT frame = windows::screenRect(*window);
    // The box is relative to the window's frame, so its middle is added to the frame's corner:
    // with the frame at 100 and a box from 180 to 200, x is 100 + 190 = 290.
    POINT point{frame.left + (box.left + box.right) / 2, frame.top + (box.top + box.bottom) / 2};
    // The click goes to a screen point, not to a window. If something else lies over the box it
    // would receive the click, so the request fails instead.
    HWND under = WindowFromPoint(point);
    if (windows::idOf(under) != id) {
      *why = "the close box of " + quoted(title) + " is covered";
      return false;
    }
    platformTestClick(point.x, point.y, 0, 0);
    return true;
  }
  *why = "no shown window " + quoted(title);
  return false;
}

void pressKeys(const KeyStroke &stroke) {
  for (UINT vk : stroke.modifiers) platformTestKey(vk, true);
  platformTestKey(stroke.key.vk, true, 0, 0, stroke.key.extended);
  platformTestKey(stroke.key.vk, false, 0, 0, stroke.key.extended);
  for (auto it = stroke.modifiers.rbegin(); it != stroke.modifiers.rend(); ++it) platformTestKey(*it, false);
}

}  // namespace

const std::vector<KeyName> &keyNames() {
  static std::vector<KeyName> *names = makeKeyNames();
  return *names;
}

// Compares the lengths first, since std::equal takes its end from `name` alone and could otherwise
// read past a shorter key name. An empty name matches nothing and gives null.
const KeyName *findKey(std::string_view name) {
  for (const KeyName &key : keyNames())
    if (std::strlen(key.name) == name.size() &&
        std::equal(name.begin(), name.end(), key.name, [](char a, char b) {
          // std::tolower is undefined for negative values other than EOF, which a plain char above
          // 127 can be; hence the casts.
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &key;
  return nullptr;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // As a signed char, a byte above 127 would be negative and count as below 32. Unsigned, such
    // bytes pass through unchanged, so UTF-8 titles stay readable. A tab becomes \x09, and an
    // escaped line feed can't break an answer line in two.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 32 || u == 127) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// Walks the bytes between the outer quotes. On a failure after the first check, out holds the part
// decoded so far.
bool unquote(std::string_view text, std::string *out) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  out->clear();
  for (size_t at = 1; at + 1 < text.size(); ++at) {
    char c = text[at];
    // A bare quote inside means the text is more than one string, as in "a" "b".
    if (c == '"') return false;
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (at + 2 >= text.size()) return false;  // the escape runs into the closing quote
    char next = text[++at];
    if (next == '"' || next == '\\') {
      *out += next;
    } else if (next == 'x' && at + 3 < text.size() && hexDigit(text[at + 1]) >= 0 && hexDigit(text[at + 2]) >= 0) {
      *out += static_cast<char>(hexDigit(text[at + 1]) * 16 + hexDigit(text[at + 2]));
      // `at` stands on the 'x'; this moves it to the second digit, and the loop's own step goes
      // past it. \x41 gives 4 * 16 + 1 = 65, the letter A.
      at += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool parseRequest(std::string_view line, Request *request, std::string *why) {
  *request = Request{};
  line = trimmed(line);
  // Without a space find gives npos, so the verb is the whole line and rest is empty. Verbs must
  // match in case, unlike key names.
  size_t space = line.find(' ');
  std::string_view verb = line.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? std::string_view() : trimmed(line.substr(space + 1));
  if (verb.empty()) {
    *why = "empty request";
    return false;
  }
  static const struct {
    const char *name;
    Request::Kind kind;
  } kBare[] = {{"idle", Request::Idle},
               {"windows", Request::Windows},
               {"events", Request::Events},
               {"presenting", Request::Presenting}};
  for (const auto &bare : kBare) {
    if (verb != bare.name) continue;
    if (!rest.empty()) {
      *why = std::string(verb) + " takes no arguments";
      return false;
    }
    request->kind = bare.kind;
    return true;
  }
  if (verb == "advance") {
    int64_t ms = 0;
    if (!number(rest, 0, 0x7FFFFFFF, &ms)) {
      *why = "advance needs the milliseconds, 0 to 2147483647";
      return false;
    }
    request->kind = Request::Advance;
    request->ms = static_cast<uint32_t>(ms);
    return true;
  }
  if (verb == "screenshot") {
    if (rest.empty()) {
      *why = "screenshot needs a path";
      return false;
    }
    request->kind = Request::Screenshot;
    // The whole rest of the line is the path, so inner spaces belong to it and quotes would be
    // taken literally.
    request->text = std::string(rest);
    return true;
  }
  if (verb == "click") {
    std::vector<std::string_view> args = words(rest);
    int64_t x = 0, y = 0;
    // The range keeps the later casts to int exact. Negative coordinates parse here, but execute
    // refuses them as off the screen.
    if (args.size() != 2 || !number(args[0], -(1 << 20), 1 << 20, &x) || !number(args[1], -(1 << 20), 1 << 20, &y)) {
      *why = "click needs a point: two whole numbers x y";
      return false;
    }
    request->kind = Request::Click;
    request->x = static_cast<int>(x);
    request->y = static_cast<int>(y);
    return true;
  }
  if (verb == "key") {
    if (rest.find(' ') != std::string_view::npos) {
      *why = "key takes one key, modifiers before it joined by '+' (Ctrl+O)";
      return false;
    }
    request->kind = Request::Key;
    return parseKeys(rest, &request->keys, why);
  }
  if (verb == "close") {
    if (!unquote(rest, &request->text)) {
      *why = "close needs a title in double quotes";
      return false;
    }
    request->kind = Request::Close;
    return true;
  }
  *why = "unknown request " + std::string(verb);
  return false;
}

void noteWindows() {
  Notes &n = notes();
  // The first look reports nothing; it only records the windows and the beep count to compare with
  // later.
  if (!n.started) {  // what is there when the notes start counts as known
    n.started = true;
    n.beeps = platformTestBeepCount();
    for (uint32_t id : windows::state().topLevel)
      if (windows::Window *window = windows::peek(id)) n.seen[id] = seenOf(*window);
    return;
  }
  std::vector<uint32_t> &top = windows::state().topLevel;
  for (auto it = n.seen.begin(); it != n.seen.end();) {
    if (std::find(top.begin(), top.end(), it->first) == top.end() || !windows::peek(it->first)) {
      // A window that was hidden at the last look goes without an event, since its closing was
      // already reported or it was never reported as opened.
      if (it->second.visible) addEvent("closed " + quoted(it->second.title));
      it = n.seen.erase(it);
    } else {
      ++it;
    }
  }
  for (uint32_t id : top) {
    windows::Window *window = windows::peek(id);
    if (!window) continue;
    Seen now = seenOf(*window);
    auto found = n.seen.find(id);
    if (found == n.seen.end()) {
      if (now.visible) addEvent("opened " + quoted(now.title));
      n.seen.emplace(id, std::move(now));
      continue;
    }
    Seen &before = found->second;
    // Showing and hiding count as opening and closing. A change of visibility is the only event
    // for that window in this look, and changes to a window that stays hidden are recorded
    // silently.
    if (now.visible != before.visible) {
      addEvent((now.visible ? "opened " : "closed ") + quoted(now.visible ? now.title : before.title));
    } else if (now.visible) {
      if (now.title != before.title) addEvent("retitled " + quoted(now.title));
      // Iconifying or restoring can change the rectangle as well, so a move is reported only when
      // the iconic state stayed the same. A new title is reported besides either.
      if (now.iconic != before.iconic)
        addEvent((now.iconic ? "iconified " : "restored ") + quoted(now.title));
      else if (!sameRect(now.rect, before.rect))
        addEvent("moved " + quoted(now.title));
    }
    before = std::move(now);
  }
  int beeps = platformTestBeepCount();
  for (; n.beeps < beeps; ++n.beeps) addEvent("beep");
  // Also follows the count down if it has dropped below the noted one, so that later beeps are
  // counted from there.
  n.beeps = beeps;
}

std::vector<std::string> takeEvents() {
  // Looks once more, so that changes since the last look are in the answer.
  noteWindows();
  std::vector<std::string> out(notes().events.begin(), notes().events.end());
  notes().events.clear();
  return out;
}

void eventsReset() {
  Notes &n = notes();
  n.seen.clear();
  n.events.clear();
  n.started = false;
  noteWindows();
}

// Bytes may arrive in pieces of any size: an unfinished line stays in partial_ until its '\n'
// comes. Lines are only queued here; run() executes them.
bool Session::receive(const char *data, size_t size) {
  for (size_t at = 0; at < size; ++at) {
    if (data[at] != '\n') {
      partial_ += data[at];
      // Only a '\r' (before the '\n') may go past the limit.
      if (partial_.size() > kControlLineMax && (partial_.size() > kControlLineMax + 1 || data[at] != '\r'))
        return false;
      continue;
    }
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    if (partial_.size() > kControlLineMax) return false;
    lines_.push_back(std::move(partial_));
    // A moved-from string has an unspecified value, so it is emptied before the next line starts.
    partial_.clear();
    if (lines_.size() > kMaxLinesWaiting) return false;
  }
  return true;
}

bool Session::run() {
  bool did = false;
  for (;;) {
    if (waiting_) {
      // The wait ends only when the program is idle; until then the caller has to let it work and
      // call run() again.
      if (!queueIdle()) return did;
      uint64_t now = nowMs();
      if (advancing_ && now < target_) {
        // The clock goes on to the next timer or scripted input due before
        // the end, so each runs at its own time.
        uint64_t next = target_, due = 0;
        // With now at 100, the target at 600, a timer due at 250 and input due at 400, the clock
        // moves 150 to 250. Only times after now count, so the step is never zero.
        if (timerNextDue(&due) && due > now && due < next) next = due;
        if (inputNextDue(&due) && due > now && due < next) next = due;
        if (clockHeld())
          clockAdvanceHeld(next - now);
        else
          platformTestAdvanceClock(static_cast<DWORD>(next - now));
        // Returns after a single step so that the program can handle what came due; the next call
        // waits for idle again before going further.
        return true;
      }
      // Reached for a plain idle at once, and for an advance when the clock has come to the
      // target. This "ok" is the one execute left out.
      waiting_ = advancing_ = false;
      output += "ok\n";
      did = true;
    }
    if (lines_.empty()) return did;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    execute(line);
    did = true;
  }
}

// Appends the whole answer to output, except for idle and advance: they only set waiting_, which
// holds back the lines after them, and run() writes their "ok" later.
void Session::execute(std::string_view line) {
  Request request;
  std::string why;
  if (!parseRequest(line, &request, &why)) {
    output += "error " + why + "\n";
    return;
  }
  auto fail = [&](const std::string &reason) { output += "error " + reason + "\n"; };
  switch (request.kind) {
    case Request::Idle:
      waiting_ = true;
      return;
    case Request::Advance:
      if (!platformTestClockIsVirtual()) return fail("the clock is not held (NEMBRA_CLOCK=virtual)");
      waiting_ = advancing_ = true;
      target_ = nowMs() + request.ms;
      return;
    case Request::Screenshot:
      if (!platformTestWriteScreenPng(nullptr, request.text.c_str()))
        return fail("cannot write the screen to " + request.text);
      break;
    case Request::Windows:
      answerWindows(output);
      break;
    case Request::Events:
      for (const std::string &event : takeEvents()) output += event + "\n";
      break;
    case Request::Presenting:
      output += presentPass ? "yes\n" : "no\n";
      break;
    case Request::Click:
      // The valid points run from 0 to one less than the screen's width and height.
      if (request.x < 0 || request.y < 0 || request.x >= GetSystemMetrics(SM_CXSCREEN) ||
          request.y >= GetSystemMetrics(SM_CYSCREEN))
        return fail("the point is off the screen");
      platformTestClick(request.x, request.y, 0, 0);
      break;
    case Request::Key:
      pressKeys(request.keys);
      break;
    case Request::Close:
      if (!clickCloseBox(request.text, &why)) return fail(why);
      break;
  }
  output += "ok\n";
}

}  // namespace platform::control
