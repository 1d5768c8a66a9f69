// The text view's class and fields: a new view's defaults.
#include "view/tests/textview/textview_test.h"

namespace {

using namespace textviewtest;

// Reads the fields of the view and its item directly, not through getters; lines count from 1, so
// scrollY 1 with scrollX 0 is the unscrolled position.
TEST_F(TextviewTest, NewViewDefaults) {
  vtextview *v = view();
  EXPECT_EQ(v->scrollY, 1);
  EXPECT_EQ(v->scrollX, 0);
  EXPECT_EQ(v->leftMargin, 10);
  EXPECT_EQ(v->rightMargin, 3);
  EXPECT_EQ(v->flags & vtextviewDEFAULT, vtextviewDEFAULT);
  uint16_t f = v->item.flags;
  EXPECT_TRUE(f & vdialogItemBORDER);
  EXPECT_TRUE(f & vdialogItemFOCUSABLE);
  EXPECT_TRUE(f & vdialogItemCLICK_FOCUS);
  EXPECT_TRUE(f & vdialogItemTEXT_FOCUSABLE);
  EXPECT_EQ(v->scrollBarMargin, 2);
}

}  // namespace
