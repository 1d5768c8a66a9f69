// Golden picture of the table of contents in the Windows look, its text
// laid out with the layout font's metrics: the fixture's two documents,
// both chosen, above their topics numbered by their place in the tree,
// the window's topic (Printing) chosen, the open commands enabled.
#include <gtest/gtest.h>

#include "dialog/tests/support/dialog_golden.h"
#include "server/tests/dialogs/toc_fixture.h"
#include "text/tests/layout_glyphs.h"

namespace {

using namespace toctest;

class TocGolden : public TocTest {
 protected:
  void SetUp() override {
    TocTest::SetUp();
    layoutglyphs::install();
  }
};

TEST_F(TocGolden, TheFixtureSetsContents) {
  hclientContext *c = standard();
  indexDialog *d = show(c, showing(c, 1, 0, 2));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(vlistGetRowCount(vlistviewGetList(d->entryList)), 5);
  dialogtest::expectWindowGolden("toc_contents", vdialogWindow(&d->dialog));
}

}  // namespace
