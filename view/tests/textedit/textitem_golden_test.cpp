// The text items' card, one golden picture per look: a one-line field (an
// underline only under Open Look), a multi-line field with a vertical
// bar, a read-only field without border (its owner's background), and a
// disabled field (the owner's colours under Windows). The texts are laid
// out with the layout font's metrics (every character 10 pixels wide, the
// blank 6, ascent 10, descent 3) at 12 points, so where each character
// lands follows from that table, each glyph drawn at the start of its
// cell. Every field is placed apart from the others and sized so that its
// text shows whole.
#include <string>

#include "dialog/tests/support/dialog_golden.h"
#include "text/tests/layout_glyphs.h"
#include "view/tests/textview/textview_test.h"
#include "view/textview/vtextitem.h"

namespace {

using namespace textviewtest;

class TextitemGolden : public TextviewTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  void SetUp() override {
    TextviewTest::SetUp();
    layoutglyphs::install();
  }

  // Every field in the font of texts without one of their own (12 points,
  // as the text views' card): the item-managed style follows it, and the
  // layout font's table then holds unscaled.
  static vtextitem *placed(vdialog *d, vrect r, const char *characters) {
    vtextitem *i = vtextitemCreate();
    vdialogItemSetFont(vtextitemItem(i), vtextStyleDetermineFont(vtextGetModuleDefaultStyle()));
    vdialogItemSetRect(vtextitemItem(i), &r);
    vtextitemSetString(i, characters);
    vdialogAddItem(d, vtextitemItem(i));
    return i;
  }
};

TEST_P(TextitemGolden, TheCard) {
  vdialog *d = vdialogCreate();
  dialogs.push_back(d);
  vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
  d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
  vrect frame = R(40, 120, 420, 220);
  vwindowSetRect(&d->window, &frame);

  vtextitem *oneLine = placed(d, R(10, 180, 190, 28), "one line");
  vtextitemSetOneLine(oneLine, 1);

  vtextitem *bar = placed(d, R(220, 110, 190, 98), "first line\nsecond line\nthird line\nfourth line\nfifth line");
  vtextviewSetVerticalBar(&bar->view, 1);

  vtextitem *readOnly = placed(d, R(10, 110, 190, 28), "read only");
  vtextitemSetEditable(readOnly, 0);
  vdialogItemSetBorder(vtextitemItem(readOnly), 0);

  vtextitem *disabled = placed(d, R(10, 40, 190, 28), "disabled");
  vtextitemSetEditable(disabled, 0);
  vdialogItemSetBorder(vtextitemItem(disabled), 0);
  vdialogItemDisable(vtextitemItem(disabled));

  vtextitem *plain = placed(d, R(220, 40, 190, 28), "editable");
  (void)plain;

  vwindowOpen(&d->window);
  settle();
  dialogtest::expectWindowGolden((std::string("textitem_") + GetParam().name).c_str(), &d->window);
}

INSTANTIATE_TEST_SUITE_P(Looks, TextitemGolden, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
