// The Open dialog of the browser's File menu: one dialog, its field
// focused; Open hands the field's text to
// the opener and closes on success, beeps and stays on failure; Cancel,
// Escape and the close box close it and give the browser window back the
// activation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing.h"
#include "server/dialogs/opendoc.h"
#include "server/tests/browser/browser_fixture.h"
#include "view/textview/vtextitem.h"

namespace {

using namespace browsertest;

std::vector<std::string> &asked() {
  static auto *log = new std::vector<std::string>;
  return *log;
}
// Opens only "good.vhd".
int recordOpen(const vstr *path) {
  asked().emplace_back(path, vstrLength(path));
  return asked().back() == "good.vhd";
}

class OpenDialog : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    asked().clear();
  }
  void TearDown() override {
    opendocShutdown();
    BrowserTest::TearDown();
  }
  // The dialog shown for a new window showing the document's first topic,
  // active.
  vdialog *shownFor(helpdocDocument *document, browserDialog **owner) {
    *owner = showing(document, 0);
    opendocShow(browserWindowOf(*owner), recordOpen);
    dialogtest::settle();
    vdialog *d = opendocGetDialog();
    SetFocus(nativetest::hwndOf(&d->window));
    dialogtest::settle();
    return d;
  }
  static vtextitem *field(vdialog *d) { return reinterpret_cast<vtextitem *>(vdialogGetFocus(d)); }
  static void key(UINT code) {
    platformTestKey(code, true);
    platformTestKey(code, false);
    dialogtest::settle();
    dialogtest::runMainFor(500);  // the default button's flash
  }
};

TEST_F(OpenDialog, OpenHandsOverTheTypedPathAndClosesOnlyWhenAWindowOpened) {
  browserDialog *owner = nullptr;
  vdialog *d = shownFor(alpha(), &owner);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(vwindowIsOpen(&d->window));
  ASSERT_TRUE(vtextitemIsTextitem(vdialogItemObject(vdialogGetFocus(d)))) << "the field has the focus";

  vtextitemSetString(field(d), "bad.vhd");
  const int beeps = platformTestBeepCount();
  key(VK_RETURN);
  EXPECT_EQ(asked(), std::vector<std::string>{"bad.vhd"});
  EXPECT_EQ(platformTestBeepCount() - beeps, 1);
  EXPECT_TRUE(vwindowIsOpen(&d->window)) << "a path that opens nothing keeps the dialog";

  vtextitemSetString(field(d), "");
  key(VK_RETURN);
  EXPECT_EQ(asked().size(), 1u) << "an empty field asks nothing";
  EXPECT_EQ(platformTestBeepCount() - beeps, 2);

  vtextitemSetString(field(d), "good.vhd");
  key(VK_RETURN);
  EXPECT_EQ(asked().back(), "good.vhd");
  EXPECT_FALSE(vwindowIsOpen(&d->window));

  // Shown again: the same dialog.
  opendocShow(browserWindowOf(owner), recordOpen);
  dialogtest::settle();
  EXPECT_EQ(opendocGetDialog(), d);
  EXPECT_TRUE(vwindowIsOpen(&d->window));
}

TEST_F(OpenDialog, CancelEscapeAndTheCloseBoxGiveTheWindowBackItsActivation) {
  helpdocDocument *document = alpha();
  for (const char *how : {"Cancel", "Escape", "close box"}) {
    SCOPED_TRACE(how);
    browserDialog *owner = nullptr;
    vdialog *d = shownFor(document, &owner);
    ASSERT_EQ(GetActiveWindow(), nativetest::hwndOf(&d->window));
    if (std::string(how) == "Cancel") {
      vobjectIssueCommand(vdialogObject(d), servertest::N("Cancel"), nullptr);
    } else if (std::string(how) == "Escape") {
      key(VK_ESCAPE);
    } else {
      SendMessageA(nativetest::hwndOf(&d->window), WM_CLOSE, 0, 0);
    }
    dialogtest::settle();
    EXPECT_FALSE(vwindowIsOpen(&d->window));
    EXPECT_EQ(GetActiveWindow(), nativetest::hwndOf(browserWindowOf(owner)));
    EXPECT_TRUE(asked().empty());
  }
}

}  // namespace
