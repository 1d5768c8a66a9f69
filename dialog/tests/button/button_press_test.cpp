// Pressing and releasing in every look: a click reports once and leaves
// what a fresh drawing shows; dragging out and back releases and presses
// without a report; a pressed button ignores a second press and does not
// redraw; the keyboard's Select flashes the button and reports once 20 ms
// later, and closing or destroying the button first withdraws the flash;
// in the looks that scroll the face, press and release move it by exactly
// the press offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/tests/button/button_fixture.h"
#include "runtime/vdict.h"
#include "runtime/vname.h"

namespace {

using namespace buttontest;

// A button class that counts the drawings of its face.
int &faceDrawings() {
  static int count = 0;
  return count;
}
void countingFace(vbutton *b) {
  ++faceDrawings();
  vclassGetSlot(vbuttonGetClass(), vbuttonSLOT_DRAW_FACE)(b);
}
vclass *countingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vbuttonGetClass, 0, 0, "buttontestCountingFace",
                         vclassSlot(vbuttonSLOT_DRAW_FACE, countingFace));
}

// Issues the selector with an event, as a key command does.
void issue(vbutton *b, int selector, vwindow *window) {
  vevent *key = veventCreate();
  key->type = veventKEY_DOWN;
  key->window = window;
  vdict *arguments = vdictCreate(vdictHashPointer);
  vdictSet(arguments, vnameInternLiteral("Event"), key);
  vobjectIssueSelector(vbuttonObject(b), selector, arguments);
  vdictDestroy(arguments);
  veventDestroy(key);
}

TEST_P(ButtonLooks, AClickReportsOnceOnTheReleaseAndLeavesAFreshDrawing) {
  vbutton *ok = button("OK");
  show({ok, button("Cancel")});
  moveTo(centre(ok));
  mouse(true);
  EXPECT_TRUE(vbuttonIsPressed(ok));
  EXPECT_TRUE(actions().empty());
  EXPECT_TRUE(pixels("pressed") == freshPixels()) << "the pressed button differs from a fresh drawing";
  mouse(false);
  EXPECT_FALSE(vbuttonIsPressed(ok));
  EXPECT_EQ(actions(), (std::vector<std::string>{"OK"}));
  EXPECT_TRUE(pixels("released") == freshPixels()) << "the released button differs from a fresh drawing";
}

TEST_P(ButtonLooks, DraggingOutReleasesWithoutAReportAndBackPressesAgain) {
  vbutton *ok = button("OK");
  show({ok});
  moveTo(centre(ok));
  mouse(true);
  moveTo(outside());
  EXPECT_FALSE(vbuttonIsPressed(ok));
  moveTo(centre(ok));
  EXPECT_TRUE(vbuttonIsPressed(ok));
  moveTo(outside());
  mouse(false);
  EXPECT_FALSE(vbuttonIsPressed(ok));
  EXPECT_TRUE(actions().empty()) << "released outside";
  // Back inside before the release: it reports.
  moveTo(centre(ok));
  mouse(true);
  moveTo(outside());
  moveTo(centre(ok));
  mouse(false);
  EXPECT_EQ(actions(), (std::vector<std::string>{"OK"}));
  EXPECT_TRUE(pixels("after") == freshPixels());
}

TEST_P(ButtonLooks, APressedButtonIgnoresASecondPressAndDoesNotRedraw) {
  vbutton *ok = button("OK", countingClass());
  show({ok});
  moveTo(centre(ok));
  mouse(true);
  ASSERT_TRUE(vbuttonIsPressed(ok));
  faceDrawings() = 0;
  std::string before = pixels("before");
  // A second press reaches the item while the first is held.
  vevent *again = veventCreateButtonDown();
  again->u.pointer.x = static_cast<int16_t>(ok->item.rect.x + 2);
  again->u.pointer.y = static_cast<int16_t>(ok->item.rect.y + 2);
  EXPECT_EQ(vdialogItemButtonDown(vbuttonItem(ok), again), 1);
  veventDestroy(again);
  vbuttonPress(ok);
  settle();
  EXPECT_EQ(faceDrawings(), 0) << "an already pressed button redrew";
  EXPECT_TRUE(pixels("again") == before);
  mouse(false);
  EXPECT_EQ(actions(), (std::vector<std::string>{"OK"})) << "one press, one report";
  // Releasing a released button does nothing either.
  faceDrawings() = 0;
  vbuttonRelease(ok);
  settle();
  EXPECT_EQ(faceDrawings(), 0);
}

TEST_P(ButtonLooks, KeyboardSelectReportsOnce20msLaterShownPressedInBetween) {
  vbutton *ok = button("OK");
  show({ok});
  std::string released = pixels("released");
  issue(ok, vdialogItemSELECT, &d->window);
  EXPECT_TRUE(vbuttonIsPressed(ok));
  dialogtest::runMainFor(19);
  EXPECT_TRUE(vbuttonIsPressed(ok));
  EXPECT_TRUE(actions().empty()) << "reported before 20 ms";
  EXPECT_TRUE(pixels("pressed") != released) << "not shown pressed";
  EXPECT_TRUE(pixels("pressed") == freshPixels());
  dialogtest::runMainFor(2);
  EXPECT_FALSE(vbuttonIsPressed(ok));
  EXPECT_EQ(actions(), (std::vector<std::string>{"OK"}));
  dialogtest::runMainFor(200);
  EXPECT_EQ(actions(), (std::vector<std::string>{"OK"})) << "reported more than once";
  settle();
  EXPECT_TRUE(pixels("after") == released);
}

// The flash's step names the button: destroying or closing the button
// first withdraws it (run under the address checker).
TEST_P(ButtonLooks, TheFlashIsWithdrawnWhenTheButtonGoesFirst) {
  vbutton *loose = button("Loose");
  issue(loose, vdialogItemSELECT, nullptr);
  EXPECT_TRUE(vbuttonIsPressed(loose));
  std::erase(this->loose, loose);
  vbuttonDestroy(loose);
  dialogtest::runMainFor(50);
  EXPECT_TRUE(actions().empty());

  vbutton *ok = button("OK");
  show({ok});
  issue(ok, vdialogItemSELECT, &d->window);
  vwindowClose(&d->window);
  EXPECT_FALSE(vbuttonIsPressed(ok)) << "a closed button is left down";
  dialogtest::runMainFor(50);
  EXPECT_TRUE(actions().empty()) << "a closed button reported";

  vwindowOpen(&d->window);
  settle();
  issue(ok, vdialogItemSELECT, &d->window);
  vdialogDestroy(d);
  d = nullptr;
  dialogtest::runMainFor(50);
  EXPECT_TRUE(actions().empty()) << "a destroyed button reported";
}

// The action may end the button: a button class whose action (slot 67)
// destroys its dialog, clicked and flashed (under the address checker).
vdialog *&doomed() {
  static vdialog *d = nullptr;
  return d;
}
void destroyingNotify(vdialogItem *item, vevent *event) {
  heard(item, event);
  vdialogDestroy(doomed());
  doomed() = nullptr;
}
vclass *destroyingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vbuttonGetClass, 0, 0, "buttontestDestroying",
                         vclassSlot(vdialogItemSLOT_NOTIFY, destroyingNotify));
}

TEST_P(ButtonLooks, AnActionThatDestroysTheButtonEndsItsPressOrFlash) {
  for (bool flashed : {false, true}) {
    vbutton *ok = button("OK", destroyingClass());
    show({ok});
    const POINT at = centre(ok);
    doomed() = d;
    d = nullptr;
    if (flashed) {
      issue(ok, vdialogItemSELECT, &doomed()->window);
      dialogtest::runMainFor(30);
    } else {
      click(at);
    }
    EXPECT_EQ(doomed(), nullptr) << (flashed ? "flashed" : "clicked");
    settle();
  }
  EXPECT_EQ(actions(), (std::vector<std::string>{"OK", "OK"}));
}

// ---- the face moves by the press offset --------------------------------------------------------------------

struct Offset {
  const char *laf;
  int offset;
};

class FaceScroll : public ButtonTest, public ::testing::WithParamInterface<Offset> {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    dialogtest::useLook(GetParam().laf);
  }
};

// Pixel (x, y) of the client area (y down from the top).
uint32_t at(const std::vector<uint32_t> &pixels, int width, int x, int y) { return pixels[size_t(y) * width + x]; }

TEST_P(FaceScroll, PressAndReleaseMoveTheFaceByExactlyThePressOffset) {
  const int o = GetParam().offset;
  ASSERT_EQ(vbuttonGetLook()->pressOffset, o);
  vbutton *ok = button("Cancel");
  vdialogItemSetMenu(vbuttonItem(ok), nullptr);
  vrect r = R(40, 60, 100, 40);
  vdialogItemSetRect(vbuttonItem(ok), &r);
  show({ok});
  RECT client{};
  GetClientRect(nativetest::hwndOf(&d->window), &client);
  const int width = client.right, height = client.bottom;
  std::vector<uint32_t> released = dialogtest::clientPixels(&d->window);
  std::string releasedPng = pixels("released");

  vbuttonPress(ok);
  settle();
  std::vector<uint32_t> pressed = dialogtest::clientPixels(&d->window);
  EXPECT_TRUE(pixels("pressed") == freshPixels()) << "the scrolled face differs from a fresh drawing";
  // The title's area (well inside the bevel) moved right and down by o.
  const int left = r.x + 10, right = r.x + r.width - 10;
  const int top = height - (r.y + r.height) + 10, bottom = height - r.y - 10;
  int differing = 0, moved = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      if (at(released, width, x, y) != at(pressed, width, x, y)) ++differing;
      if (at(released, width, x, y) != at(pressed, width, x + o, y + o)) ++moved;
    }
  EXPECT_GT(differing, 0) << "the face did not move";
  EXPECT_EQ(moved, 0) << "the face moved by other than (" << o << ", " << o << ")";

  vbuttonRelease(ok);
  settle();
  EXPECT_TRUE(pixels("again") == releasedPng) << "released, the face is not back in place";
  EXPECT_TRUE(actions().empty());
}

INSTANTIATE_TEST_SUITE_P(Looks, FaceScroll,
                         ::testing::Values(Offset{"windows", 2}, Offset{"windows3d", 2}, Offset{"cua", 2},
                                           Offset{"win95", 1}),
                         [](const ::testing::TestParamInfo<Offset> &info) { return std::string(info.param.laf); });

}  // namespace
