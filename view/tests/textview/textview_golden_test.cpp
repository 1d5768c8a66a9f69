// The text views' card, one golden picture per look: a view with both bars
// and Border showing styled runs (underline, strike-through, inverted,
// shown hidden text, a graphic), one showing invisible characters and a
// tab, one showing key codes, selections over a line end in the
// highlight styles 1, 2, 3 and 5, HiliteTo 1 and 2, a disabled view and a
// focused view with its caret. The texts (in their default font, 12
// points) are laid out with the layout font's metrics (every character 10
// pixels wide, the blank 6, ascent 10, descent 3), so where each character
// lands follows from that table, each glyph drawn at the start of its
// cell. Every view is placed apart from the others and sized so that its
// text shows whole.
#include <string>

#include "dialog/tests/support/dialog_golden.h"
#include "text/tests/layout_glyphs.h"
#include "view/tests/textview/textview_test.h"

namespace {

using namespace textviewtest;

class Golden : public TextviewTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  void SetUp() override {
    TextviewTest::SetUp();
    layoutglyphs::install();
  }

  vtextStyle *style(vtext *t, const char *boolean) {
    auto *made = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
    made->flags |= vtextStyleOWNED;
    vtextAttributesSetBoolean(&made->object, N(boolean), 1);
    vtextAddStyle(t, made);
    return made;
  }
  vtextview *placed(vdialog *d, vrect r, vtext *t) {
    vtextview *v = vtextviewCreate();
    vdialogItemSetRect(vtextviewItem(v), &r);
    vtextviewSetText(v, t);
    vdialogAddItem(d, vtextviewItem(v));
    return v;
  }
};

TEST_P(Golden, TheCard) {
  vdialog *d = vdialogCreate();
  dialogs.push_back(d);
  vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
  d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
  vrect frame = R(40, 120, 600, 340);
  vwindowSetRect(&d->window, &frame);

  // Top row: styled runs with both bars, invisibles, key codes.
  vtext *styled = text("under strike\ninvert hidden\npicture: X");
  vtextApplyStyleToRange(styled, 0, 5, style(styled, "Underline"));
  vtextApplyStyleToRange(styled, 6, 12, style(styled, "Strikethru"));
  vtextApplyStyleToRange(styled, 13, 19, style(styled, "Invert"));
  vtextApplyStyleToRange(styled, 20, 26, style(styled, "Hidden"));
  vtextSetShowHiddenText(styled, 1);
  {
    auto *graphic = reinterpret_cast<vtextGraphic *>(vinstanceCreate(vtextGraphicGetClass()));
    vtextGraphicSetSize(graphic, 12, 10, 2);
    graphic->flags |= vtextGraphicOWNED;
    vtextSelection *at = selection(styled, 36, 37);
    vtextInsertGraphic(styled, at, graphic);
  }
  vtextview *bars = placed(d, R(10, 220, 200, 110), styled);
  vtextviewSetHorizontalBar(bars, 1);
  vtextviewSetVerticalBar(bars, 1);

  vtext *invisible = text("a\tb c\nend");
  vtextSetView(invisible, 1);
  placed(d, R(220, 250, 170, 80), invisible);

  vtext *codes = text("hello");
  vtextSetView(codes, 2);
  placed(d, R(400, 250, 190, 80), codes);

  // Middle row: a selection over a line end in styles 1, 2, 3 and 5.
  const int kStyles[] = {1, 2, 3, 5};
  for (int i = 0; i < 4; ++i) {
    vtext *t = text("one two\nthree");
    vtextview *v = placed(d, R(10 + 145 * i, 130, 135, 70), t);
    vtextviewSetUnfocusHilite(v, kStyles[i]);
    vtextviewSetHiliteTo(v, 2);
    vtextviewSetSelection(v, selection(t, 4, 11));
  }

  // Bottom row: HiliteTo 1 and 2, a disabled view with a tab, a focused
  // view with its caret.
  for (int i = 0; i < 2; ++i) {
    vtext *t = text("line one\nline two");
    vtextview *v = placed(d, R(10 + 145 * i, 10, 135, 100), t);
    vtextviewSetUnfocusHilite(v, 1);
    vtextviewSetHiliteTo(v, i + 1);
    vtextviewSetSelection(v, selection(t, 5, 14));
  }
  vtextview *disabled = placed(d, R(300, 10, 135, 100), text("tab\there\noff"));
  vdialogItemDisable(vtextviewItem(disabled));
  // The caret before the blank: the Open Look caret rises above the
  // baseline into the cell after it, which holds no ink there.
  vtext *caretText = text("caret here");
  vtextview *focused = placed(d, R(445, 10, 145, 100), caretText);
  vtextviewSetSelection(focused, selection(caretText, 5, 5));

  vwindowOpen(&d->window);
  settle();
  SetFocus(nativetest::hwndOf(&d->window));
  vdialogItemListFocusNested(vdialogGetItemList(d), vtextviewItem(focused));
  settle();
  ASSERT_EQ(vtextviewGetCaretPhase(focused), 1);
  dialogtest::expectWindowGolden((std::string("textview_card_") + GetParam().name).c_str(), &d->window);
}

INSTANTIATE_TEST_SUITE_P(Looks, Golden, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
