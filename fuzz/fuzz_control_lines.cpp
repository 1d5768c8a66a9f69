// What a client sends to the control socket: the input's first byte says
// which top-level windows the program has (up to three, shown, hidden or
// iconic, one with a title that needs quoting) and how many bytes each
// piece the connection receives holds; the rest is the bytes themselves.
// After each piece the program's queue and the conversation run until
// neither has anything left to do.
//
// Checks:
// - the connection ends (receive fails) exactly when a line is longer than
//   the limit (its '\r' before the '\n' not counted) or more lines wait
//   than a conversation keeps;
// - otherwise every complete line gets its answer: as many final lines
//   ("ok" or "error <why>") as lines sent, nothing left waiting, and no
//   other answer line holds a control character (titles are quoted);
// - a click or key outside any window, an advance of any length, a close
//   of any title leave the program sound.
// A screenshot request is kept but written to a file of the scratch folder
// the target works in (or to a folder that does not exist, for its error).
// fuzz-links: nembra_platform
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/control/control_int.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

#define CHECK(condition)                                                          \
  do {                                                                            \
    if (!(condition)) {                                                           \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

using namespace platform::control;

char folder[] = "/tmp/nembra-fuzz-control-XXXXXX";

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

void makeWindows(uint8_t shape) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = "ControlFuzz";
  CHECK(RegisterClassA(&windowClass));
  static const char *const titles[] = {"Help", "Say \"hi\"\tnow", ""};
  for (int i = 0; i < (shape & 3); ++i) {
    const int state = (shape >> (2 + i)) & 1 ? ((shape >> 5) & 1 ? 2 : 1) : 0;
    HWND window = CreateWindowExA(0, "ControlFuzz", titles[i], WS_OVERLAPPEDWINDOW | (state == 1 ? 0 : WS_VISIBLE),
                                  10 + 40 * i, 20 + 30 * i, 200, 120, nullptr, nullptr, nullptr, nullptr);
    CHECK(window);
    if (state == 2) ShowWindow(window, SW_MINIMIZE);
  }
}

// The screenshot requests of the text written to the scratch folder.
std::string confined(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, (last ? text.size() : end) - start);
    Request request;
    std::string why;
    if (!last && line.size() <= kControlLineMax && parseRequest(line, &request, &why) &&
        request.kind == Request::Screenshot)
      out += std::string("screenshot ") + folder + ((line.size() & 1) ? "/shot.png" : "/missing/shot.png");
    else
      out += line;
    if (last) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// Runs the program's queue and the conversation until neither does
// anything; false when they never settle.
bool settle(Session &session) {
  for (int round = 0; round < 10000; ++round) {
    MSG message;
    bool dispatched = false;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&message);
      dispatched = true;
    }
    if (!session.run() && !dispatched) return true;
  }
  return false;
}

// The connection's own account of a piece: false when a line grows past
// the limit or too many lines wait.
struct LineModel {
  std::string line;
  size_t waiting = 0;
  bool take(std::string_view piece) {
    for (char c : piece) {
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kControlLineMax) return false;
        line.clear();
        if (++waiting > Session::kMaxLinesWaiting) return false;
        continue;
      }
      line += c;
      if (line.size() > kControlLineMax + 1 || (line.size() == kControlLineMax + 1 && c != '\r')) return false;
    }
    return true;
  }
};

size_t finalLines(const std::string &answers) {
  size_t count = 0, start = 0;
  while (start < answers.size()) {
    size_t end = answers.find('\n', start);
    CHECK(end != std::string::npos);  // answers are whole lines
    std::string_view line(answers.data() + start, end - start);
    if (line == "ok" || line.rfind("error ", 0) == 0) {
      ++count;  // an error may repeat what was sent, as it was sent
    } else {
      for (char c : line) CHECK(static_cast<unsigned char>(c) >= 32 && c != 127);
    }
    start = end + 1;
  }
  return count;
}

void removeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

// Screenshots go to a scratch folder of its own, removed at exit.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!mkdtemp(folder)) std::abort();
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  platformTestReset(0);
  makeWindows(data[0]);
  eventsReset();
  const size_t pieceSize = 1 + data[1] % 64 * (data[1] >= 192 ? 97 : 1);
  const std::string text = confined(std::string_view(reinterpret_cast<const char *>(data + 2), size - 2));
  Session session;
  LineModel model;
  for (size_t at = 0; at < text.size(); at += pieceSize) {
    std::string_view piece = std::string_view(text).substr(at, pieceSize);
    const bool fits = model.take(piece);
    CHECK(session.receive(piece.data(), piece.size()) == fits);
    if (!fits) break;  // the connection ends
    CHECK(settle(session));
    CHECK(!session.busy());
    CHECK(finalLines(session.output) == model.waiting);
    model.waiting = 0;
    session.output.clear();
  }
  std::remove((std::string(folder) + "/shot.png").c_str());
  platformTestReset(0);
  return 0;
}
