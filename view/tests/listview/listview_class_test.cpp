// The list view's class: a new view, attaching lists, the option setters,
// the stored form and loading limits.
#include <gtest/gtest.h>

#include "resource/vresource.h"
#include "runtime/vex.h"
#include "view/listview/vlistview.h"
#include "view/tests/listview/listview_test.h"

namespace listviewtest {
namespace {

class ListViewClass : public ListViewTest {};

TEST_F(ListViewClass, NewViewHasItsDefaults) {
  vlistview *v = view();
  EXPECT_EQ(v->attributes, 0x43Du);
  EXPECT_EQ(v->state, 0x31007u);
  EXPECT_EQ(v->list, nullptr);
  EXPECT_EQ(v->redrawMode, 0);
  uint16_t flags = vdialogItemGetFlags(vlistviewItem(v));
  EXPECT_TRUE(flags & vdialogItemBORDER);
  EXPECT_TRUE(flags & vdialogItemFOCUSABLE);
  EXPECT_TRUE(flags & vdialogItemCLICK_FOCUS);
  EXPECT_TRUE(flags & vdialogItemTEXT_FOCUSABLE);
  EXPECT_EQ(v->horizontalBar, nullptr);
  EXPECT_EQ(v->verticalBar, nullptr);
  int32_t w = 0, h = 0;
  vlistviewGetGridSize(v, &w, &h);
  EXPECT_EQ(w, 15);
  EXPECT_EQ(h, 15);
}

}  // namespace
}  // namespace listviewtest
