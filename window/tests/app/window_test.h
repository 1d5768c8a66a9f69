// What the window class tests share: the application fixture with the
// window registry at its defaults, windows made and destroyed per test, a
// recording window class that writes down every notification it receives
// (through slot 30, its own or passed down from its leader) and the
// window's events, and the null native module's call log as text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window/app/vwindow.h"
#include "window/app/vwindow_testing.h"
#include "window/app/vwindowhooks.h"
#include "window/tests/app/app_test.h"
#include "window/tests/support/test_font.h"

namespace wintest {

// A notification a recording window received through slot 30. Values
// that live only while it is announced are kept as text: rectangles
// ("x,y wxh") and titles.
struct Note {
  vwindow *window;
  std::string attribute;
  const void *old;
  const void *value;
  std::string oldText, valueText;
};

inline std::string text(const vrect &r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

inline std::vector<Note> &notes() {
  static std::vector<Note> heard;
  return heard;
}

inline void recordNotify(vobject *object, const vname *selector, vdict *notification) {
  Note note{reinterpret_cast<vwindow *>(object), selector ? selector : "(null)",
            vdictGet(notification, N("OldValue")), vdictGet(notification, N("Value")), "", ""};
  auto asText = [&](const void *value) -> std::string {
    if (!value) return "(null)";
    if (note.attribute == "Rect") return text(*static_cast<const vrect *>(value));
    if (note.attribute == "Title") return static_cast<const char *>(value);
    return "";
  };
  note.oldText = asText(note.old);
  note.valueText = asText(note.value);
  notes().push_back(note);
  vclassGetSlot(vwindowGetClass(), vobjectSLOT_NOTIFY)(object, selector, notification);
}

// A subclass of vwindow that records its notifications.
inline vclass *recordingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vwindowGetClass, 0, 0, "wintestRecording",
                         vclassSlot(vobjectSLOT_NOTIFY, recordNotify));
}

// The attributes a window was told about, in order.
inline std::vector<std::string> heardBy(vwindow *window) {
  std::vector<std::string> names;
  for (const Note &note : notes())
    if (note.window == window) names.push_back(note.attribute);
  return names;
}

class WindowTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    _vwindowResetHooks();
    testfont::install();
    startAs("wintest.exe");
    application = vapplicationGetCurrent();
    notes().clear();
  }
  void TearDown() override {
    // Leaders last, so that destroying one never reopens a window of the
    // test's that is about to go.
    for (auto at = made.rbegin(); at != made.rend(); ++at) vwindowDestroy(*at);
    made.clear();
    AppTest::TearDown();
  }

  // A window of the class (vwindow by default), destroyed after the test.
  vwindow *make(vclass *cls = nullptr) {
    made.push_back(vwindowCreateOfClass(cls ? cls : vwindowGetClass()));
    return made.back();
  }
  vwindow *recording() { return make(recordingClass()); }
  // A window the test destroys itself: forgotten here.
  void forget(vwindow *window) { made.erase(std::remove(made.begin(), made.end(), window), made.end()); }

  // The null module's calls as "op name" lines, the window named by its
  // title, numbers after the name.
  static std::vector<std::string> log() {
    std::vector<std::string> lines;
    for (const vwindowNullCall &call : _vwindowNullLog()) {
      std::string line = call.op + " " + (call.window ? call.title : "-");
      for (int number : call.numbers) line += " " + std::to_string(number);
      lines.push_back(line);
    }
    return lines;
  }
  // The lines of the log whose operation is one of `ops`.
  static std::vector<std::string> logOf(std::initializer_list<const char *> ops) {
    std::vector<std::string> lines;
    for (const std::string &line : log())
      for (const char *op : ops)
        if (line.rfind(std::string(op) + " ", 0) == 0) lines.push_back(line);
    return lines;
  }
  static void titled(vwindow *window, const char *title) { vwindowSetTitle(window, vscribeLiteral(title)); }

  // Checks on the null module's call log run only over it.
  static bool overNullModule() { return _vwindowUsesNullModule() != 0; }

  vapplication *application = nullptr;
  std::vector<vwindow *> made;
};

inline vrect R(int x, int y, int width, int height) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width), static_cast<int16_t>(height)};
}
}  // namespace wintest
