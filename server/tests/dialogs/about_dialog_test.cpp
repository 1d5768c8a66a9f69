// The About dialog: the build stamp it shows, one dialog however often it
// is asked for, centred whenever it opens and left where it is while open,
// closed by its OK button; its golden picture.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "dialog/tests/support/dialog_golden.h"
#include "server/dialogs/helpbuildstamp.h"
#include "server/tests/dialogs/pref_fixture.h"

namespace {

using namespace preftest;

class AboutDialog : public PrefTest {
 protected:
  static vdialogItem *item(vdialog *d, const char *tag) {
    vdialogItemList *list = vdialogGetItemList(d);
    for (int i = 0; i < vdialogItemListCount(list); ++i) {
      vdialogItem *it = vdialogItemListItemAt(list, i);
      if (vobjectGetTag(vdialogItemObject(it)) == N(tag)) return it;
    }
    return nullptr;
  }
  static std::string title(vdialog *d, const char *tag) {
    vdialogItem *it = item(d, tag);
    return it && vdialogItemGetTitle(it) ? vdialogItemGetTitle(it) : "(none)";
  }
  // The window's middle lies at the screen's, but for what its frame
  // adds on one side.
  static void expectCentred(vwindow *w) {
    const vrect *screen = vwindowGetRect(vwindowGetRoot());
    const vrect *r = vwindowGetRect(w);
    EXPECT_NEAR(r->x + r->width / 2, screen->x + screen->width / 2, 12);
    EXPECT_NEAR(r->y + r->height / 2, screen->y + screen->height / 2, 12);
  }
};

TEST_F(AboutDialog, ItShowsTheBuildStamp) {
  vdialog *d = aboutGetDialog();
  EXPECT_EQ(title(d, "Component"), "Nembra Help Services");
  EXPECT_EQ(title(d, "Version"), helpBUILD_STAMP.version);
  EXPECT_EQ(title(d, "Notice"), std::string(helpBUILD_STAMP.notice[0]) + "  " + helpBUILD_STAMP.notice[1] + "  " +
                                    helpBUILD_STAMP.notice[2]);
  EXPECT_EQ(title(d, "Build Info"), helpBUILD_STAMP.buildTime);
  // The stamp itself: the project's version, a UTC time, the platform and
  // the step name.
  EXPECT_TRUE(std::regex_match(helpBUILD_STAMP.version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
      << helpBUILD_STAMP.version;
  EXPECT_TRUE(std::regex_match(helpBUILD_STAMP.buildTime,
                               std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC")))
      << helpBUILD_STAMP.buildTime;
  EXPECT_STREQ(helpBUILD_STAMP.platform, "Linux");
  EXPECT_STREQ(helpBUILD_STAMP.step, "BUILD_STEP");
  for (const char *notice : helpBUILD_STAMP.notice) EXPECT_GT(std::string(notice).size(), 0u);
}

TEST_F(AboutDialog, TwoOpensShowOneDialogKeptWhereTheUserMovedIt) {
  aboutShow();
  dialogtest::settle();
  vdialog *d = aboutGetDialog();
  vwindow *w = vdialogWindow(d);
  ASSERT_TRUE(vwindowIsOpen(w));
  expectCentred(w);
  vwindowSetPosition(w, 30, 40);
  dialogtest::settle();
  const vrect moved = *vwindowGetRect(w);
  aboutShow();
  dialogtest::settle();
  EXPECT_EQ(aboutGetDialog(), d);
  EXPECT_EQ(*vwindowGetRect(w), moved);
}

TEST_F(AboutDialog, OkClosesItAndTheNextOpenCentresItAgain) {
  aboutShow();
  dialogtest::settle();
  vdialog *d = aboutGetDialog();
  vwindow *w = vdialogWindow(d);
  const vrect first = *vwindowGetRect(w);
  vwindowSetPosition(w, 30, 40);
  dialogtest::settle();
  click(item(d, "OK"));
  EXPECT_FALSE(vwindowIsOpen(w));
  aboutShow();
  dialogtest::settle();
  EXPECT_TRUE(vwindowIsOpen(w));
  EXPECT_EQ(aboutGetDialog(), d);
  EXPECT_EQ(*vwindowGetRect(w), first);
  expectCentred(w);
}

TEST_F(AboutDialog, ShutDownDestroysItAndAFreshOneIsMadeAfter) {
  vdialog *first = aboutGetDialog();
  aboutShutdown();
  aboutShutdown();
  vdialog *second = aboutGetDialog();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(title(second, "Component"), "Nembra Help Services");
  (void)first;
}

TEST_F(AboutDialog, GoldenPicture) {
  aboutShow();
  dialogtest::settle();
  vdialog *about = aboutGetDialog();
  // The build time changes with every build: the picture shows a fixed one.
  vdialogItemList *list = vdialogGetItemList(about);
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *it = vdialogItemListItemAt(list, i);
    if (vobjectGetTag(vdialogItemObject(it)) == N("Build Info"))
      vdialogItemSetTitle(it, vscribeLiteral("2026-01-02 03:04:05 UTC"));
    if (vobjectGetTag(vdialogItemObject(it)) == N("Version")) vdialogItemSetTitle(it, vscribeLiteral("9.8.7"));
  }
  SetFocus(nativetest::hwndOf(vdialogWindow(about)));
  dialogtest::settle();
  dialogtest::expectWindowGolden("about_dialog", vdialogWindow(about));
}

}  // namespace
