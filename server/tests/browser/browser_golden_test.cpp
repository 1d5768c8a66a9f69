// Golden pictures of the browser window in the Windows look, its text laid
// out with the layout font's metrics (every character 10 pixels wide, the
// blank 6, ascent 10, descent 3) and each glyph drawn at the start of its
// cell: Intro of the guide (a bold run, an italic run, an inline image, a
// link's solid underline and a popup link's dashed one, the Section Popup
// holding Intro with its two children, the menu bar); the same window
// after a click on the link (Setup, its Section Popup one level down); and
// the popup window opened by a click on the popup link, over its owner;
// the sample set's Bookmarks topic, whose image is the server's core
// image "bookmark" (the document carries none of that name).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "dialog/tests/support/dialog_golden.h"
#include "helpdoc/vhelpdoctext.h"
#include "platform/tests/gdi/golden.h"
#include "server/service/helpsrvmain.h"
#include "server/tests/browser/browser_fixture.h"
#include "text/tests/layout_glyphs.h"

namespace {

using namespace browsertest;

// The guide with a picture in Intro and words in both styles.
const char kPictured[] =
    "@document Alpha Guide\n"
    "@image Default pic\n"
    "palette k #000080\n"
    "palette y #f0c000\n"
    "palette . #ffffff\n"
    "kkkkkkkkkkkkkkkk\n"
    "k..............k\n"
    "k.yyyyy........k\n"
    "k.yyyyy........k\n"
    "k.yyyyy..yyyy..k\n"
    "k........yyyy..k\n"
    "k........yyyy..k\n"
    "k..............k\n"
    "kkkkkkkkkkkkkkkk\n"
    "@end\n"
    "@topic 1 intro Intro\n"
    "Welcome to {b Alpha}, the {i short} guide {image pic} to the program.\n"
    "\n"
    "Read {link setup|the setup guide} first.\n"
    "\n"
    "{b  }\n"
    "\n"
    "{b  }\n"
    "\n"
    "{popup printing|a printing note}\n"
    "\n"
    "{b  }\n"
    "\n"
    "{b  }\n"
    "\n"
    "The end.\n"
    "@topic 2 setup Setup\n"
    "Install the program.\n"
    "@topic 2 printing Printing\n"
    "Printing is simple.\n"
    "@topic 1 reference Reference\n"
    "Every option there is.\n";

class BrowserGolden : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    layoutglyphs::install();
  }

  // The window showing Intro, open and focused.
  browserDialog *intro() {
    helpdocDocument *d = document(kPictured, "pictured");
    browserDialog *w = showing(d, 0);
    SetFocus(nativetest::hwndOf(browserWindowOf(w)));
    dialogtest::settle();
    return w;
  }
  // A click (press and release) over the middle of the shown text's first
  // link of that type: at the last pixel of a line whose nearest boundary
  // is still the position before the link's middle character.
  static void clickLink(browserDialog *w, int type) {
    auto *t = reinterpret_cast<vhelpdocText *>(w->helpView->view.text);
    helpdocLink *l = nullptr;
    for (int i = 0; i < t->linkCount && !l; ++i)
      if (t->links[i].linkType == type) l = &t->links[i];
    ASSERT_NE(l, nullptr);
    int32_t position = l->offset + l->length / 2;
    vtextview *v = &w->helpView->view;
    const vrect c = *vtextviewGetContentRect(v);
    for (int y = c.y + c.height - 2; y > c.y; y -= 2) {
      for (int x = c.x + 1; x < c.x + c.width; ++x) {
        int32_t p = -1;
        vtextviewPositionFromPoint(v, x, y, &p, nullptr);
        if (p == position + 1) {
          POINT s = dialogtest::windowToScreen(browserWindowOf(w), x - 1, y);
          platformTestMouseMove(s.x, s.y);
          platformTestMouseButton(0, true);
          platformTestMouseButton(0, false);
          dialogtest::settle();
          return;
        }
        if (p > position + 1) break;
      }
    }
    FAIL() << "no point shows the link";
  }
};

TEST_F(BrowserGolden, IntroThenTheLinkFollowed) {
  browserDialog *w = intro();
  ASSERT_EQ(nodeTitle(w), "Intro");
  dialogtest::expectWindowGolden("browser_intro", browserWindowOf(w));

  clickLink(w, helpdocLINK);
  ASSERT_EQ(nodeTitle(w), "Setup");
  ASSERT_EQ(followed().size(), 1u);
  dialogtest::expectWindowGolden("browser_link_followed", browserWindowOf(w));
}

TEST_F(BrowserGolden, ThePopupOverItsOwner) {
  browserDialog *w = intro();
  clickLink(w, helpdocLINK_POPUP);
  vdialog *popup = browserGetPopup();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(vwindowIsOpen(&popup->window));
  ASSERT_EQ(browserGetPopupOwner(), w);
  // The screen under the owner and the popup together.
  RECT owner{}, over{};
  GetWindowRect(nativetest::hwndOf(browserWindowOf(w)), &owner);
  GetWindowRect(nativetest::hwndOf(&popup->window), &over);
  RECT both{std::min(owner.left, over.left), std::min(owner.top, over.top), std::max(owner.right, over.right),
            std::max(owner.bottom, over.bottom)};
  ASSERT_TRUE(platformTestWriteScreenPng(&both, "browser_popup.actual.png"));
  expectGoldenFile("browser_popup", "browser_popup.actual.png");
}

TEST_F(BrowserGolden, TheSampleBookmarksTopicDrawsTheCoreBookmarkImage) {
  helpsrvLoadCoreImages();
  // The sample document the build wrote, copied into the test's folder.
  const std::string path = root + "/usinghelp.vhd";
  std::filesystem::copy_file(std::string(NEMBRA_TOOLKIT_HOME) + "/lib/helpdocs/usinghelp.vhd", path);
  vfsPathGuard p(vfsPathCreateFromHost(path.c_str()));
  vresource file = vresourceOpenFile(p.get(), vfsOPEN_READ_ONLY);
  files.push_back(file);
  helpdocDocument *d = helpdocOpen(file);
  documents.push_back(d);
  helpdocLoadNodes(d);
  int index = -1;
  for (int i = 0; i < d->nodeCount && index < 0; ++i)
    if (d->nodes[i].title && std::string(d->nodes[i].title, vstrLength(d->nodes[i].title)) == "Bookmarks") index = i;
  ASSERT_GE(index, 0);
  browserDialog *w = showing(d, index);
  ASSERT_EQ(nodeTitle(w), "Bookmarks");
  dialogtest::expectWindowGolden("browser_sample_bookmarks", browserWindowOf(w));
}

}  // namespace
