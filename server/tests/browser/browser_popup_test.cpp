// Sizing the popup window to its text on a 1024 x 768 screen: the widths
// tried (200, then four steps of (0.6 x 1024 - 200) / 4 = 103), where a
// short text stops, and the window's size around the view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server/tests/browser/browser_fixture.h"

namespace {

using namespace browsertest;

std::vector<int> &tried() {
  static auto *log = new std::vector<int>;
  return *log;
}
bool &recording() {
  static bool on = false;
  return on;
}
vdialogItemSetRectFunc &originalSetRect() {
  static vdialogItemSetRectFunc original = nullptr;
  return original;
}
void spySetRect(vdialogItem *item, const vrect *rect) {
  if (recording()) tried().push_back(rect->width);
  originalSetRect()(item, rect);
}

std::string longTopic() {
  std::string source = "@document Long\n@topic 1 short Short\nPrinting is simple.\n@topic 1 long Long\n";
  for (int i = 0; i < 400; ++i) source += "word" + std::to_string(i % 10) + " ";
  return source + "\n";
}

class BrowserPopup : public BrowserTest {
 protected:
  void SetUp() override {
    // Read once per process, before the screen is first asked for.
    ::setenv("NEMBRA_SCREEN", "1024x768", 1);
    BrowserTest::SetUp();
    vclass *cls = browserGetPopupTextviewClass();
    if (!originalSetRect()) originalSetRect() = vclassGetSlot(cls, vdialogItemSLOT_SET_RECT);
    vclassSetSlot(cls, vdialogItemSLOT_SET_RECT, spySetRect);
    tried().clear();
  }
  // The widths the sizing tries for the node, and the popup's view.
  std::vector<int> sizing(browserDialog *w, helpdocDocument *d, int node) {
    browserShowPopup(w, d, &d->nodes[node], 500, 400);
    vdialog *popup = browserGetPopup();
    EXPECT_NE(popup, nullptr);
    tried().clear();
    recording() = true;
    browserSizePopup(popup);
    recording() = false;
    std::vector<int> widths = tried();
    // The last set rectangle fits the view into the window.
    if (!widths.empty()) widths.pop_back();
    return widths;
  }
};

TEST_F(BrowserPopup, TheWidthsTriedAndWhereTheyStop) {
  ASSERT_EQ(vwindowGetRect(vwindowGetRoot())->width, 1024);
  helpdocDocument *d = document(longTopic().c_str(), "long");
  browserDialog *w = showing(d, 0);
  const struct {
    const char *what;
    int node;
    std::vector<int> widths;
  } cases[] = {
      {"one line", 0, {200}},
      {"a long text", 1, {200, 303, 406, 509, 612}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sizing(w, d, c.node), c.widths) << c.what;
    vdialog *popup = browserGetPopup();
    int naturalWidth = 0, naturalHeight = 0;
    vdialogItem *view = vtextviewItem(&reinterpret_cast<browserTextview *>(
                                           vdialogItemListItemAt(vdialogGetItemList(popup), 0))
                                           ->view);
    vdialogItemGetNaturalSize(view, &naturalWidth, &naturalHeight);
    const vrect *r = vwindowGetRect(&popup->window);
    EXPECT_LE(r->width, c.widths.back() + 8) << c.what;
    EXPECT_EQ(r->height, naturalHeight + 8) << c.what;
    EXPECT_EQ(vdialogItemGetRect(view)->width, r->width - 8) << c.what;
  }
  // One line is as wide as its text, 200 at most.
  sizing(w, d, 0);
  const vrect *shortRect = vwindowGetRect(&browserGetPopup()->window);
  EXPECT_LT(shortRect->width, 200 + 8);
  EXPECT_GT(shortRect->width, 40);
  // A long text stops widening at the last step and grows in height.
  sizing(w, d, 1);
  const vrect *longRect = vwindowGetRect(&browserGetPopup()->window);
  EXPECT_GT(longRect->width, 509 + 8);
  EXPECT_GE(longRect->height - 8, 0.4 * 612);
}

}  // namespace
