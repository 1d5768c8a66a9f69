// The pointer over a browser window's text, scripted on the virtual clock:
// a click on a link follows it (at the configured click count only),
// dragging off a link and releasing follows nothing and selects nothing,
// dragging over text selects it and shows it, the keys scroll the view,
// the Hand shows over links only; a popup link opens the popup window
// centred on the click and on the screen, which a click, a key or
// iconifying closes, another window's popup link takes over, and closing
// its owner closes; and a node whose text cannot be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpdoc/vhelpdoctext.h"
#include "platform/gdi/gdi_testing.h"
#include "resource/prefs/vpref.h"
#include "server/tests/browser/browser_fixture.h"

namespace {

using namespace browsertest;

class BrowserInput : public BrowserTest {
 protected:
  // The window showing Intro, open and focused.
  browserDialog *intro() {
    if (!guide) guide = alpha();
    browserDialog *w = showing(guide, 0);
    SetFocus(nativetest::hwndOf(browserWindowOf(w)));
    dialogtest::settle();
    return w;
  }
  static vhelpdocText *textOf(browserDialog *w) { return reinterpret_cast<vhelpdocText *>(w->helpView->view.text); }
  // The link of that type in the shown text.
  static helpdocLink *link(browserDialog *w, int type) {
    vhelpdocText *t = textOf(w);
    for (int i = 0; i < t->linkCount; ++i)
      if (t->links[i].linkType == type) return &t->links[i];
    return nullptr;
  }
  // A window point over the character after the position: the last pixel
  // of its line whose nearest boundary is still the position.
  static POINT at(browserDialog *w, int32_t position) {
    vtextview *v = &w->helpView->view;
    const vrect c = *vtextviewGetContentRect(v);
    for (int y = c.y + c.height - 2; y > c.y; y -= 2) {
      for (int x = c.x + 1; x < c.x + c.width; ++x) {
        int32_t p = -1;
        vtextviewPositionFromPoint(v, x, y, &p, nullptr);
        if (p == position + 1) return POINT{x - 1, y};
        if (p > position + 1) break;
      }
    }
    ADD_FAILURE() << "no point shows position " << position;
    return POINT{0, 0};
  }
  static POINT middleOf(browserDialog *w, helpdocLink *l) { return at(w, l->offset + l->length / 2); }
  static void moveTo(browserDialog *w, POINT p) {
    POINT s = dialogtest::windowToScreen(browserWindowOf(w), p.x, p.y);
    platformTestMouseMove(s.x, s.y);
  }
  static void press(browserDialog *w, POINT p) {
    moveTo(w, p);
    platformTestMouseButton(0, true);
  }
  static void release() { platformTestMouseButton(0, false); }
  static void click(browserDialog *w, POINT p) {
    press(w, p);
    release();
    dialogtest::settle();
  }
  static std::pair<int32_t, int32_t> selected(browserDialog *w) {
    vtextSelection *s = w->helpView->view.selection;
    return {s->start, s->end};
  }

  helpdocDocument *guide = nullptr;
};

TEST_F(BrowserInput, AClickOnALinkFollowsItFromTheReleasePoint) {
  browserDialog *w = intro();
  POINT p = middleOf(w, link(w, helpdocLINK));
  click(w, p);
  ASSERT_EQ(followed().size(), 1u);
  EXPECT_EQ(followed()[0].type, helpdocLINK);
  EXPECT_EQ(followed()[0].context, "setup");
  // Screen coordinates: the window's position plus the event's.
  const vrect *r = vwindowGetRect(browserWindowOf(w));
  EXPECT_EQ(followed()[0].x, r->x + p.x);
  EXPECT_EQ(followed()[0].y, r->y + p.y);
  EXPECT_EQ(nodeTitle(w), "Setup");
  EXPECT_EQ(w->historyCount, 1);
  EXPECT_EQ(w->helpView->trackedLink, nullptr);
}

TEST_F(BrowserInput, WithClickCountTwoOneClickSelectsAndADoubleClickFollows) {
  browserSetClickCount(2);
  browserDialog *w = intro();
  helpdocLink *l = link(w, helpdocLINK);
  POINT p = middleOf(w, l);
  click(w, p);
  EXPECT_TRUE(followed().empty());
  EXPECT_EQ(nodeTitle(w), "Intro");
  // The click placed the caret as text does.
  EXPECT_EQ(selected(w).first, selected(w).second);
  dialogtest::runMainFor(1000);

  press(w, p);
  release();
  press(w, p);
  release();
  dialogtest::settle();
  ASSERT_EQ(followed().size(), 1u);
  EXPECT_EQ(followed()[0].context, "setup");
  EXPECT_EQ(nodeTitle(w), "Setup");
}

TEST_F(BrowserInput, DraggingOffALinkAndReleasingFollowsNothingAndSelectsNothing) {
  browserDialog *w = intro();
  helpdocLink *l = link(w, helpdocLINK);
  press(w, middleOf(w, l));
  dialogtest::settle();
  EXPECT_EQ(w->helpView->trackedLink, l);
  EXPECT_EQ(selected(w), std::make_pair(l->offset, l->offset + l->length));
  // Off the link (the first word), then back on, then off again.
  moveTo(w, at(w, 1));
  dialogtest::settle();
  EXPECT_EQ(selected(w), std::make_pair(0, 0));
  moveTo(w, middleOf(w, l));
  dialogtest::settle();
  EXPECT_EQ(selected(w), std::make_pair(l->offset, l->offset + l->length));
  moveTo(w, at(w, 1));
  dialogtest::settle();
  release();
  dialogtest::settle();
  EXPECT_TRUE(followed().empty());
  EXPECT_EQ(nodeTitle(w), "Intro");
  EXPECT_EQ(selected(w), std::make_pair(0, 0));
  EXPECT_EQ(w->helpView->trackedLink, nullptr);
}

TEST_F(BrowserInput, TheHandShowsOverLinksOnly) {
  browserDialog *w = intro();
  const vcursor *hand = nullptr;
  const struct {
    const char *where;
    int32_t position;  // -1: the plain link, -2: the popup link
    bool over;
  } cases[] = {{"the link", -1, true}, {"plain text", 1, false}, {"the popup link", -2, true}, {"more text", 3, false}};
  for (const auto &c : cases) {
    POINT p = c.position == -1   ? middleOf(w, link(w, helpdocLINK))
              : c.position == -2 ? middleOf(w, link(w, helpdocLINK_POPUP))
                                 : at(w, c.position);
    moveTo(w, p);
    dialogtest::settle();
    if (c.over) {
      EXPECT_NE(w->helpView->shownCursor, nullptr) << c.where;
      if (hand) {
        EXPECT_EQ(w->helpView->shownCursor, hand) << c.where;
      }
      hand = w->helpView->shownCursor;
    } else {
      EXPECT_EQ(w->helpView->shownCursor, nullptr) << c.where;
    }
  }
  // A text without links leaves the pointer to the text view.
  issue(w, "Next Topic");
  moveTo(w, at(w, 1));
  dialogtest::settle();
  EXPECT_EQ(w->helpView->shownCursor, nullptr);
}

TEST_F(BrowserInput, APopupLinkOpensThePopupCentredOnTheClick) {
  browserDialog *w = intro();
  POINT p = middleOf(w, link(w, helpdocLINK_POPUP));
  click(w, p);
  ASSERT_EQ(followed().size(), 1u);
  EXPECT_EQ(followed()[0].type, helpdocLINK_POPUP);
  EXPECT_EQ(followed()[0].context, "printing");
  // The browser window stays where it was.
  EXPECT_EQ(nodeTitle(w), "Intro");
  EXPECT_EQ(w->historyCount, 0);
  vdialog *popup = browserGetPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(vwindowIsOpen(&popup->window));
  EXPECT_EQ(browserGetPopupOwner(), w);
  const vrect *r = vwindowGetRect(&popup->window);
  EXPECT_EQ(r->x, followed()[0].x - r->width / 2);
  EXPECT_EQ(r->y, followed()[0].y - r->height / 2);
  EXPECT_LE(r->width, 208);
}

TEST_F(BrowserInput, ThePopupStaysOnTheScreen) {
  helpdocDocument *d = alpha();
  browserDialog *w = showing(d, 0);
  const vrect *screen = vwindowGetRect(vwindowGetRoot());
  const struct {
    int x, y;
  } points[] = {{0, 0}, {screen->width - 1, screen->height - 1}, {-500, 40}, {40, screen->height + 500}};
  for (const auto &at : points) {
    browserShowPopup(w, d, &d->nodes[2], at.x, at.y);
    const vrect *r = vwindowGetRect(&browserGetPopup()->window);
    EXPECT_GE(r->x, 0) << at.x << "," << at.y;
    EXPECT_GE(r->y, 0) << at.x << "," << at.y;
    EXPECT_LE(r->x + r->width, screen->width) << at.x << "," << at.y;
    EXPECT_LE(r->y + r->height, screen->height) << at.x << "," << at.y;
  }
}

// The popup closes at the next click or key stroke wherever it lands: in
// the popup, on its browser outside it, on another browser window, or a
// key typed right after the link's click (the person never focuses the
// popup themselves).
TEST_F(BrowserInput, AnyClickOrKeyOrIconifyingClosesThePopup) {
  enum Way { kClick, kClickOutside, kClickOtherWindow, kKey, kIconify };
  for (Way way : {kClick, kClickOutside, kClickOtherWindow, kKey, kIconify}) {
    SCOPED_TRACE(way);
    // Another window, its left edge showing left of the one in front.
    if (!guide) guide = alpha();
    browserDialog *other = showing(guide, 0);
    vwindowSetPosition(browserWindowOf(other), 0, browserWindowOf(other)->rect.y);
    browserDialog *w = intro();
    click(w, middleOf(w, link(w, helpdocLINK_POPUP)));
    vdialog *popup = browserGetPopup();
    ASSERT_TRUE(popup && vwindowIsOpen(&popup->window));
    vwindow *pw = &popup->window;
    switch (way) {
      case kClick:
      case kClickOutside:
      case kClickOtherWindow: {
        vwindow *in = way == kClick ? pw : browserWindowOf(way == kClickOutside ? w : other);
        POINT s = way == kClick ? dialogtest::windowToScreen(pw, pw->rect.width / 2, pw->rect.height / 2)
                                : dialogtest::windowToScreen(in, 5, in->rect.height - 5);
        ASSERT_EQ(WindowFromPoint(s), nativetest::hwndOf(in));
        platformTestMouseMove(s.x, s.y);
        platformTestMouseButton(0, true);
        dialogtest::settle();
        // The press alone closes nothing in the popup.
        if (way == kClick) {
          EXPECT_TRUE(vwindowIsOpen(pw));
        }
        platformTestMouseButton(0, false);
        break;
      }
      case kKey:
        // The key lands in the browser, which keeps the activation.
        ASSERT_EQ(GetFocus(), nativetest::hwndOf(browserWindowOf(w)));
        platformTestKey('A', true);
        platformTestKey('A', false);
        break;
      case kIconify:
        vwindowIconify(pw);
        break;
    }
    dialogtest::settle();
    EXPECT_FALSE(vwindowIsOpen(pw));
    EXPECT_EQ(browserGetPopupOwner(), nullptr);
    // The browser clicked or typed in has the activation.
    EXPECT_EQ(GetActiveWindow(), nativetest::hwndOf(browserWindowOf(way == kClickOtherWindow ? other : w)));
    vwindowClose(browserWindowOf(w));
    vwindowClose(browserWindowOf(other));
    dialogtest::settle();
  }
}

// Brought forward, the browser never covers its popup; the popup has a
// frame of the text's colour on the white page.
TEST_F(BrowserInput, ThePopupStaysAboveItsBrowserInAFrame) {
  browserDialog *w = intro();
  click(w, middleOf(w, link(w, helpdocLINK_POPUP)));
  vdialog *popup = browserGetPopup();
  ASSERT_TRUE(popup && vwindowIsOpen(&popup->window));
  HWND ph = nativetest::hwndOf(&popup->window), bh = nativetest::hwndOf(browserWindowOf(w));
  RECT r;
  GetWindowRect(ph, &r);
  const POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  EXPECT_EQ(WindowFromPoint(middle), ph);
  SetWindowPos(bh, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  dialogtest::settle();
  EXPECT_EQ(WindowFromPoint(middle), ph);
  // Every pixel of the outermost ring is dark; the one inside it is the page.
  HDC screen = GetDC(nullptr);
  auto at = [&](int x, int y) { return platformTestGetPixel(screen, x, y); };
  for (int x = r.left; x < r.right; x += 7) {
    EXPECT_EQ(at(x, r.top) & 0xffffff, 0u) << x;
    EXPECT_EQ(at(x, r.bottom - 1) & 0xffffff, 0u) << x;
  }
  for (int y = r.top; y < r.bottom; y += 7) {
    EXPECT_EQ(at(r.left, y) & 0xffffff, 0u) << y;
    EXPECT_EQ(at(r.right - 1, y) & 0xffffff, 0u) << y;
  }
  EXPECT_EQ(at(r.left + 2, middle.y) & 0xffffff, 0xffffffu);
  ReleaseDC(nullptr, screen);
}

TEST_F(BrowserInput, AnotherWindowsPopupLinkTakesThePopupAndItsOwnerClosesIt) {
  browserDialog *first = intro();
  click(first, middleOf(first, link(first, helpdocLINK_POPUP)));
  vdialog *popup = browserGetPopup();
  ASSERT_NE(popup, nullptr);

  helpdocDocument *d = first->document;
  browserDialog *second = showing(d, 0);
  browserShowPopup(second, d, &d->nodes[1], 300, 300);
  EXPECT_EQ(browserGetPopup(), popup);
  EXPECT_EQ(browserGetPopupOwner(), second);
  const vrect *r = vwindowGetRect(&popup->window);
  EXPECT_EQ(r->x, 300 - r->width / 2);

  vwindowClose(browserWindowOf(first));
  dialogtest::settle();
  EXPECT_TRUE(vwindowIsOpen(&popup->window));
  vwindowClose(browserWindowOf(second));
  dialogtest::settle();
  EXPECT_FALSE(vwindowIsOpen(&popup->window));
  EXPECT_EQ(browserGetPopupOwner(), nullptr);
}

TEST_F(BrowserInput, ANodeWhoseTextCannotBeMadeIsCurrentAndRecordedButNotShown) {
  helpdocDocument *d = document(kAlpha, "damaged", vfsOPEN_READ_WRITE);
  // Intro's first link loses its context, a value its text needs.
  vresource texts = vresourceGet(vresourceGet(d->resource, helpdocGetTags()->NodeBlock), helpdocGetTags()->NodeTexts);
  vresourceRemove(vresourceGetElement(vresourceGet(vresourceGetElement(texts, 0), helpdocGetTags()->LinkList), 0),
                  helpdocGetTags()->Context);
  browserDialog *w = showing(d, 3);
  vtext *shown = w->helpView->view.text;
  EXPECT_EQ(browserShowNodeIndex(w, d, 0, browserSHOW_RECORD), 0);
  EXPECT_EQ(w->nodeIndex, 0);
  EXPECT_EQ(w->historyCount, 1);
  EXPECT_EQ(w->helpView->view.text, shown);
  // A popup of that node shows nothing.
  browserShowPopup(w, d, &d->nodes[0], 100, 100);
  EXPECT_TRUE(browserGetPopup() == nullptr || !vwindowIsOpen(&browserGetPopup()->window));
}

}  // namespace

namespace {

using namespace browsertest;

using BrowserPopupLinks = BrowserTest;

// The popup draws its links without the solid underline; the browser
// windows' links keep theirs.
TEST_F(BrowserPopupLinks, ThePopupsPlainLinksLeaveTheSharedLinkStyleUnderlined) {
  helpdocDocument *d = alpha();
  browserDialog *w = showing(d, 3);
  const vname *underline = vtextGetName(vtextNAME_UNDERLINE);
  ASSERT_EQ(vtextStyleGetBoolean(helpdocGetLinkStyle(), underline), 1);
  // Intro, which holds a link, drawn in the popup.
  browserShowPopup(w, d, &d->nodes[0], 300, 300);
  dialogtest::settle();
  vrect all = servertest::R(0, 0, 2000, 2000);
  vwindowInval(&browserGetPopup()->window, &all, 0);
  dialogtest::settle();
  EXPECT_EQ(vtextStyleGetBoolean(helpdocGetLinkStyle(), underline), 1);
}

}  // namespace

namespace {

using namespace browsertest;

class BrowserUnderlines : public BrowserInput {
 protected:
  // The rows of the window's pixels across the run (its inner part), from
  // a few rows above the point over it down to a few below.
  struct Rows {
    std::vector<std::vector<uint32_t>> rows;
    uint32_t background;
  };
  static Rows rowsUnder(browserDialog *w, helpdocLink *l) {
    POINT first = at(w, l->offset), last = at(w, l->offset + l->length - 1);
    vwindow *window = browserWindowOf(w);
    std::vector<uint32_t> pixels = dialogtest::clientPixels(window);
    const int width = window->rect.width, height = window->rect.height;
    auto pixel = [&](int x, int y) { return pixels[static_cast<size_t>((height - 1 - y) * width + x)]; };
    Rows out;
    const vrect *content = vtextviewGetContentRect(&w->helpView->view);
    out.background = pixel(content->x + 1, first.y);
    for (int y = first.y - 12; y <= first.y + 4; ++y) {
      std::vector<uint32_t> row;
      for (int x = first.x + 2; x <= last.x - 2; ++x) row.push_back(pixel(x, y));
      out.rows.push_back(row);
    }
    return out;
  }
  // Short dashes with short gaps all along (each drawn run starts its
  // own dash pattern, so the phase may change between runs).
  static bool dashed(const std::vector<uint32_t> &row, uint32_t background) {
    if (row.size() < 12) return false;
    int dashes = 0, ink = 0, gap = 0;
    for (uint32_t p : row) {
      if (p != background) {
        if (ink == 0) ++dashes;
        ++ink, gap = 0;
        if (ink > 6) return false;
      } else {
        ++gap, ink = 0;
        if (gap > 2) return false;
      }
    }
    return dashes >= static_cast<int>(row.size()) / 8;
  }
  static bool solid(const std::vector<uint32_t> &row, uint32_t background) {
    for (uint32_t p : row)
      if (p != row[0]) return false;
    return !row.empty() && row[0] != background;
  }
};

TEST_F(BrowserUnderlines, PopupLinksHaveADashedUnderlineAndLinksASolidOne) {
  browserDialog *w = intro();
  const struct {
    const char *what;
    int type;
    bool dashedRow, solidRow;
  } cases[] = {{"link", helpdocLINK, false, true}, {"popup link", helpdocLINK_POPUP, true, false}};
  for (const auto &c : cases) {
    Rows r = rowsUnder(w, link(w, c.type));
    bool anyDashed = false, anySolid = false;
    for (const auto &row : r.rows) {
      anyDashed = anyDashed || dashed(row, r.background);
      anySolid = anySolid || solid(row, r.background);
    }
    EXPECT_EQ(anyDashed, c.dashedRow) << c.what;
    EXPECT_EQ(anySolid, c.solidRow) << c.what;
  }
}

}  // namespace

namespace {

using namespace browsertest;

// The "Browser" keys reach the commands through the class key map.
TEST_F(BrowserInput, KeysIssueTheBrowserCommands) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeLiteral("control"));
  browserDialog *w = intro();
  const struct {
    const char *what;
    UINT modifier, key;
    int node;
  } cases[] = {
      {"Alt+Right", VK_MENU, VK_RIGHT, 1},
      {"Alt+Right", VK_MENU, VK_RIGHT, 2},
      {"Alt+Left", VK_MENU, VK_LEFT, 1},
      {"Alt+Backspace", VK_MENU, VK_BACK, 2},
  };
  for (const auto &c : cases) {
    platformTestKey(c.modifier, true);
    platformTestKey(c.key, true);
    platformTestKey(c.key, false);
    platformTestKey(c.modifier, false);
    dialogtest::settle();
    EXPECT_EQ(w->nodeIndex, c.node) << c.what;
  }
  platformTestKey(VK_CONTROL, true);
  platformTestKey('W', true);
  platformTestKey('W', false);
  platformTestKey(VK_CONTROL, false);
  dialogtest::settle();
  // Closed, and gone once the event was done.
  EXPECT_FALSE(isLive(w));
}

}  // namespace

namespace {

// The share of dark pixels on the screen over a row band of the window
// between two window points on one line.
double darkShare(browserDialog *w, POINT from, POINT to) {
  POINT a = dialogtest::windowToScreen(browserWindowOf(w), from.x, from.y);
  POINT b = dialogtest::windowToScreen(browserWindowOf(w), to.x, to.y);
  std::vector<uint32_t> pixels = dialogtest::screenPixels(RECT{a.x, a.y - 3, b.x, a.y + 3});
  size_t dark = 0;
  for (uint32_t p : pixels)
    if ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) < 3 * 0x80) ++dark;
  return pixels.empty() ? 0 : double(dark) / double(pixels.size());
}

// The help view takes the keyboard when its window opens and when it is
// pressed, so a drag shows its selection (the view's highlight style when
// it has no focus is none) and the selection can be copied.
TEST_F(BrowserInput, DraggingOverTheTextSelectsItAndShowsTheSelection) {
  browserDialog *w = intro();
  vtextview *v = &w->helpView->view;
  EXPECT_TRUE(v->focused) << "the view has the keyboard from the start";
  const POINT from = at(w, 0), to = at(w, 6);
  EXPECT_LT(darkShare(w, from, to), 0.5);
  press(w, from);
  dialogtest::settle();
  moveTo(w, to);
  dialogtest::settle();
  release();
  dialogtest::settle();
  EXPECT_EQ(selected(w), std::make_pair(0, 6));
  EXPECT_TRUE(v->focused);
  EXPECT_EQ(state(w, "Copy"), "Enabled");
  EXPECT_GT(darkShare(w, from, to), 0.5) << "the selected word is shown inverted";
}

// Up and Down scroll the help view a line, PgDn and PgUp a page: it has no
// caret to move. The wheel scrolls it three lines a click.
TEST_F(BrowserInput, ArrowsPageKeysAndTheWheelScrollTheHelpView) {
  std::string source = "@document Long\n@topic 1 long Long\n";
  for (int i = 1; i <= 80; ++i) source += "Paragraph " + std::to_string(i) + ".\n\n";
  browserDialog *w = showing(document(source.c_str(), "long"), 0);
  SetFocus(nativetest::hwndOf(browserWindowOf(w)));
  dialogtest::settle();
  vtextview *v = &w->helpView->view;
  const int32_t page = vtextCountLinesInHeight(v->text, 1, vtextviewGetContentRect(v)->height);
  ASSERT_GT(page, 3);
  struct Step {
    UINT key;
    int32_t scrollY;
  };
  const Step steps[] = {{VK_NEXT, 1 + page}, {VK_DOWN, 2 + page}, {VK_DOWN, 3 + page},
                        {VK_UP, 2 + page},   {VK_PRIOR, 2},       {VK_UP, 1},
                        {VK_UP, 1}};
  for (const Step &step : steps) {
    platformTestKey(step.key, true, 0, 0, true);
    platformTestKey(step.key, false, 0, 0, true);
    dialogtest::settle();
    EXPECT_EQ(v->scrollY, step.scrollY) << "after key " << step.key;
  }
  EXPECT_EQ(v->selection->start, 0) << "no caret moved";

  // The wheel over the text scrolls it three lines a click.
  moveTo(w, at(w, 0));
  platformTestMouseWheel(-2 * WHEEL_DELTA);
  dialogtest::settle();
  EXPECT_EQ(v->scrollY, 7);
  platformTestMouseWheel(WHEEL_DELTA);
  dialogtest::settle();
  EXPECT_EQ(v->scrollY, 4);
}

}  // namespace
