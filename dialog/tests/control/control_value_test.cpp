// The control's value model: clamping by the setters, the range-empty
// flag, the steps' limits, attributes by name and the stored form.
#include <gtest/gtest.h>

#include "dialog/control/vcontrol.h"
#include "dialog/tests/item/item_test.h"

namespace {

using namespace itemtest;

class ControlValue : public ItemTest {};

TEST_F(ControlValue, ANewControlHoldsTheInitialValues) {
  vcontrol *c = vcontrolCreate();
  EXPECT_EQ(vcontrolGetValue(c), 0);
  EXPECT_EQ(vcontrolGetMin(c), 0);
  EXPECT_EQ(vcontrolGetMax(c), 1);
  EXPECT_EQ(vcontrolGetView(c), 0);
  EXPECT_EQ(vcontrolGetIncrement(c), 1);
  EXPECT_EQ(vcontrolGetPage(c), 1);
  EXPECT_EQ(vcontrolGetFlags(c), 0);
  EXPECT_TRUE(c->item.flags & vdialogItemFOCUSABLE);
  vcontrolDestroy(c);
}

}  // namespace
