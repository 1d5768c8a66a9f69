// What the tracking, observer and input tests share: a view shown in an
// open dialog, its text and selection attached, and scripted pointer input
// on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vevent.h"
#include "view/tests/textview/textview_test.h"
#include "view/textview/vtextviewtrack_int.h"
#include "window/tests/native/native_test.h"

namespace texttracktest {

using textviewtest::R;

inline std::string contents(vtext *text) {
  std::string out(static_cast<size_t>(text->length), '\0');
  out.resize(static_cast<size_t>(vtextCopyRange(text, 0, text->length, out.data(), text->length)));
  return out;
}

class TrackTest : public textviewtest::TextviewTest {
 protected:
  // A dialog of that client size at (60, 60), not yet open, destroyed
  // after the test.
  vdialog *dialog(int width = 260, int height = 160) {
    vdialog *d = dialogtest::newDialog(width, height);
    dialogs.push_back(d);
    return d;
  }
  // An open dialog showing a view of the rectangle on the characters, the
  // caret at `caret`.
  vtextview *shown(const std::string &characters, vrect rect = R(10, 10, 200, 100), int32_t caret = 0) {
    d = dialog();
    vtextview *v = view(rect);
    std::erase(views, v);
    vdialogAddItem(d, vtextviewItem(v));
    vtext *t = text(characters);
    vtextviewSetText(v, t);
    vtextviewSetSelection(v, selection(t, caret, caret));
    vwindowOpen(&d->window);
    SetFocus(nativetest::hwndOf(&d->window));
    settle();
    return v;
  }
  static void runFor(long ms) { dialogtest::runMainFor(ms); }
  void moveTo(int x, int y, DWORD time = 0) {
    POINT at = dialogtest::windowToScreen(&d->window, x, y);
    platformTestMouseMove(at.x, at.y, time);
  }
  void press(int x, int y, int button = 0, DWORD time = 0) {
    moveTo(x, y, time);
    platformTestMouseButton(button, true, time);
  }
  static void release(int button = 0, DWORD time = 0) { platformTestMouseButton(button, false, time); }
  void click(int x, int y, int button = 0) {
    press(x, y, button);
    release(button);
    settle();
  }

  vdialog *d = nullptr;
};

}  // namespace texttracktest
