// The text view's observer on recorded invalidations: a typed character
// redraws from just left of it to the right edge of the text and nothing
// below; a joined line redraws from the joined line to the bottom and
// updates the scroll bar; an edit below the view redraws nothing but
// still updates the bar; a selection change inside a change bracket draws
// nothing and reports once. Then fixed-seed random edits, styles, rulers
// and selections on open views in three looks: after each paint the window
// equals a fresh drawing, and every pixel an edit changed lies in the area
// the observer invalidated.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dialog/control/vcontrol.h"
#include "view/tests/textview/texttrack_fixture.h"

namespace {

using namespace texttracktest;

struct Inval {
  vrect rect;
  int flags;
};
std::vector<Inval> &invals() {
  static auto *list = new std::vector<Inval>;
  return *list;
}

// A text view class that writes down every invalidation (slot 65).
vclass *recordingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vtextviewGetClass, 0, 0, "textobserveRecording",
                         vclassSlot(vdialogItemSLOT_INVAL_RECT, [](vdialogItem *item, const vrect *rect, int flags) {
                           invals().push_back({*rect, flags});
                           vclassGetSlot(vtextviewGetClass(), vdialogItemSLOT_INVAL_RECT)(item, rect, flags);
                         }));
}

class TextObserve : public TrackTest {
 protected:
  void SetUp() override {
    TrackTest::SetUp();
    invals().clear();
    codes().clear();
  }
  // A recording view on the characters in an open dialog.
  vtextview *recorded(const std::string &characters, vrect rect = R(10, 10, 200, 100), bool bar = false) {
    d = dialog();
    vtextview *v = vtextviewCreateOfClass(recordingClass());
    vdialogItemSetRect(vtextviewItem(v), &rect);
    if (bar) vtextviewSetVerticalBar(v, 1);
    vdialogAddItem(d, vtextviewItem(v));
    vtext *t = text(characters);
    vtextviewSetText(v, t);
    vtextviewSetSelection(v, selection(t, 0, 0));
    vtextviewSetNotify(v, record);
    vwindowOpen(&d->window);
    SetFocus(nativetest::hwndOf(&d->window));
    settle();
    invals().clear();
    return v;
  }
  static std::string numbered(int count) {
    std::string all;
    for (int i = 1; i <= count; ++i) all += "line " + std::to_string(i) + (i < count ? "\n" : "");
    return all;
  }
};

TEST_F(TextObserve, OneTypedCharacterRedrawsFromJustLeftOfItToTheRightEdgeOnly) {
  vtextview *v = recorded("abcdef\nsecond line\nthird");
  vtext *t = v->text;
  vtextSetSelectionRange(t, v->selection, 3, 3);
  invals().clear();
  vtextTypeChar(t, v->selection, 'X');
  ASSERT_EQ(vtextChangedLine, 1) << "the text relaid only the edited line";
  ASSERT_EQ(invals().size(), 1u);
  const Inval &got = invals()[0];
  const vrect content = *vtextviewGetContentRect(v);
  vrect line;
  _vtextviewGetLineRect(v, 1, 1, &line);
  const int charLeft = content.x - v->scrollX + vtextGetOffsetOfPosition(t, 3);
  EXPECT_EQ(got.flags, 4 | 1);
  EXPECT_LE(got.rect.x, charLeft);
  EXPECT_GE(got.rect.x, charLeft - 4) << "just left of the inserted character";
  EXPECT_EQ(got.rect.x + got.rect.width, content.x + content.width);
  EXPECT_EQ(got.rect.y, line.y);
  EXPECT_EQ(got.rect.height, line.height);
  EXPECT_EQ(_vtextviewObserverDepth(), 0);
  // Two characters at once: the same rectangle with flags 2 | 1.
  invals().clear();
  vtextReplaceSelection(t, v->selection, "YZ", 2);
  ASSERT_FALSE(invals().empty());
  EXPECT_EQ(invals()[0].flags, 2 | 1);
}

TEST_F(TextObserve, JoiningTwoLinesRedrawsFromTheJoinedLineToTheBottomAndUpdatesTheBar) {
  vtextview *v = recorded(numbered(40), R(10, 10, 200, 100), true);
  vtext *t = v->text;
  ASSERT_EQ(vcontrolGetMax(v->verticalBar), 40);
  const int32_t end = vtextGetLineStart(t, 3) - 1;  // the line end of line 2
  vtextSetSelectionRange(t, v->selection, end, end + 1);
  invals().clear();
  vtextDeleteSelection(t, v->selection);
  EXPECT_EQ(vcontrolGetMax(v->verticalBar), 39);
  const vrect content = *vtextviewGetContentRect(v);
  vrect line;
  _vtextviewGetLineRect(v, 2, 2, &line);
  // The union of what was invalidated reaches from line 2's top down to
  // the bottom of the content over its whole width below the line.
  int top = 0, bottom = 1 << 20, right = 0;
  for (const Inval &i : invals()) {
    top = std::max<int>(top, i.rect.y + i.rect.height);
    bottom = std::min<int>(bottom, i.rect.y);
    right = std::max<int>(right, i.rect.x + i.rect.width);
    EXPECT_EQ(i.flags, 4 | 1);
  }
  EXPECT_EQ(top, line.y + line.height);
  EXPECT_LE(bottom, content.y);
  EXPECT_EQ(right, content.x + content.width);
}

TEST_F(TextObserve, AnEditBelowTheViewRedrawsNothingButUpdatesTheBarWhenLinesChange) {
  vtextview *v = recorded(numbered(40), R(10, 10, 200, 100), true);
  vtext *t = v->text;
  vtextSelection *far = selection(t, vtextGetLineStart(t, 30), vtextGetLineStart(t, 30));
  invals().clear();
  vtextReplaceSelection(t, far, "x", 1);
  EXPECT_TRUE(invals().empty());
  EXPECT_EQ(vcontrolGetMax(v->verticalBar), 40);
  vtextReplaceSelection(t, far, "\n\n", 2);
  EXPECT_TRUE(invals().empty());
  EXPECT_EQ(vcontrolGetMax(v->verticalBar), 42);
}

TEST_F(TextObserve, ASelectionChangeInsideABracketDrawsNothingAndReportsOnce) {
  vtextview *v = recorded("one two three");
  codes().clear();
  vtextviewChangeBracket(v, 1);
  settle();
  std::vector<uint32_t> before = dialogtest::clientPixels(&d->window);
  vtextSetSelectionRange(v->text, v->selection, 4, 7);
  EXPECT_EQ(dialogtest::clientPixels(&d->window), before);
  EXPECT_EQ(codes(), (std::vector<int>{5}));
  vtextviewChangeBracket(v, 2);
  EXPECT_TRUE(invals().empty());
}

TEST_F(TextObserve, EditNotificationsNestDeeperThanSixAndUnwind) {
  vtextview *v = recorded("abc\ndef");
  vobject *receiver = &v->observer->observer.object;
  vclass *cls = vobjectClassOf(receiver);
  for (int depth = 1; depth <= 9; ++depth) {
    vclassGetSlot(cls, vtextObserverSLOT_WILL_INSERT)(receiver, depth % 4, 1);
    EXPECT_EQ(_vtextviewObserverDepth(), depth);
  }
  for (int depth = 8; depth >= 0; --depth) {
    vclassGetSlot(cls, vtextObserverSLOT_INSERTED)(receiver, depth % 4, 1);
    EXPECT_EQ(_vtextviewObserverDepth(), depth);
  }
  // A did-notification without its will-notification is ignored.
  vclassGetSlot(cls, vtextObserverSLOT_DELETED)(receiver, 0, -1);
  EXPECT_EQ(_vtextviewObserverDepth(), 0);
}

TEST_F(TextObserve, TheTextsDestructionDetachesTheView) {
  vtextview *v = recorded("abc");
  vtext *t = v->text;
  std::erase(texts, t);
  for (auto &s : selections)
    if (s.first == t) s.first = nullptr;
  std::erase_if(selections, [](const auto &s) { return s.first == nullptr; });
  vtextDestroy(t);
  EXPECT_EQ(v->text, nullptr);
  EXPECT_EQ(v->observer, nullptr);
}

// ---- random edits against a fresh drawing ------------------------------------------------------------

class TextObserveRandom : public TextObserve, public ::testing::WithParamInterface<const char *> {
 protected:
  const char *look() override { return GetParam(); }
};

// The client-area pixels (top row first) that differ.
std::vector<std::pair<int, int>> changedPixels(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b,
                                               int width) {
  std::vector<std::pair<int, int>> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) out.emplace_back(static_cast<int>(i % width), static_cast<int>(i / width));
  return out;
}

TEST_P(TextObserveRandom, AfterEveryPaintTheWindowEqualsAFreshDrawingAndEditsStayInTheirInvalidations) {
  vtextview *v = recorded(numbered(30), R(10, 10, 200, 110), true);
  vtext *t = v->text;
  // Unfocused and without highlight, so that what an edit changes on the
  // screen is only what the observer invalidated.
  vtextviewSetUnfocusHilite(v, vtextviewHILITE_NONE);
  vdialogItemUnfocus(vtextviewItem(v));
  settle();
  vtextStyle *bold = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
  vtextAttributesSetBoolean(&bold->object, vtextGetName(vtextNAME_BOLD), 1);
  bold->flags |= vtextStyleOWNED;
  vtextAddStyle(t, bold);
  vtextRuler *centred = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
  vtextRulerSetJustification(centred, 2);
  centred->flags |= vtextStyleOWNED;
  vtextAddRuler(t, centred);
  vtextSelection *work = selection(t);
  const vrect client = d->window.rect;
  const int width = client.width;
  std::mt19937 random(7);
  auto pick = [&](int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(random() % static_cast<uint32_t>(n + 1)); };
  size_t checked = 0;
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::vector<uint32_t> before = dialogtest::clientPixels(&d->window);
    invals().clear();
    const int op = static_cast<int>(random() % 6);
    // Mostly where the view shows it.
    const int32_t shownEnd = vtextGetLineStart(t, std::min(t->lineCount, v->scrollY + 9));
    const int32_t limit = random() % 4 ? std::max(shownEnd, 1) : t->length;
    int32_t a = pick(limit), b = pick(limit);
    if (a > b) std::swap(a, b);
    bool edit = false;
    switch (op) {
      case 0:
      case 1: {
        static const char *pieces[] = {"x", "wide words", "\n", "a\nb", "tab\there", "  "};
        const char *piece = pieces[random() % 6];
        vtextSetSelectionRange(t, work, a, a);
        vtextReplaceSelection(t, work, piece, static_cast<int32_t>(std::char_traits<char>::length(piece)));
        edit = true;
        break;
      }
      case 2:
        vtextSetSelectionRange(t, work, a, std::min(b, a + 12));
        vtextDeleteSelection(t, work);
        edit = true;
        break;
      case 3:
        vtextApplyStyleToRange(t, a, b, bold);
        break;
      case 4: {
        int32_t line = vtextGetLineOfPosition(t, a);
        vtextApplyRulerToLines(t, line, line, centred);
        break;
      }
      default:
        vtextSetSelectionRange(t, v->selection, a, b);
        break;
    }
    settle();
    std::vector<uint32_t> shown = dialogtest::clientPixels(&d->window);
    if (edit) {
      auto changed = changedPixels(before, shown, width);
      checked += changed.size();
      for (auto [x, row] : changed) {
        const int y = client.height - 1 - row;
        bool inside = false;
        for (const Inval &i : invals())
          inside = inside || (x >= i.rect.x && x < i.rect.x + i.rect.width && y >= i.rect.y &&
                              y < i.rect.y + i.rect.height);
        // The scroll bar follows the line count by itself.
        if (v->verticalBar) {
          const vrect &bar = v->verticalBar->item.rect;
          inside = inside || (x >= bar.x && x < bar.x + bar.width && y >= bar.y && y < bar.y + bar.height);
        }
        ASSERT_TRUE(inside) << "pixel (" << x << ", " << y << ") changed outside the invalidations";
      }
    }
    vrect all = R(0, 0, 2000, 2000);
    vwindowInval(&d->window, &all, 0);
    settle();
    ASSERT_EQ(dialogtest::clientPixels(&d->window), shown) << "op " << op;
  }
  EXPECT_GT(checked, 1000u) << "the edits changed what the view shows";
}

INSTANTIATE_TEST_SUITE_P(Looks, TextObserveRandom, ::testing::Values("motif", "windows", "win95"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
