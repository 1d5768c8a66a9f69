#include <gtest/gtest.h>

#include "dialog/button/vbutton.h"
#include "dialog/tests/item/item_test.h"

namespace {

class ButtonClass : public itemtest::ItemTest {};

TEST_F(ButtonClass, NewButtonIsReleasedAndFocusable) {
  vbutton *b = vbuttonCreate();
  EXPECT_EQ(vbuttonGetFlags(b), 0);
  EXPECT_TRUE(vdialogItemGetFlags(vbuttonItem(b)) & vdialogItemFOCUSABLE);
  vbuttonDestroy(b);
}

}  // namespace
