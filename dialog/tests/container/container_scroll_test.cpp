// Scrolling containers: the content origin clamped to the interior, the
// bars following the content bounds, scripted presses on a bar moving the
// origin by the bar's value with the window repainted as a fresh drawing,
// and points and rectangles of nested scrolled contents mapped to the
// window.
#include <gtest/gtest.h>

#include "dialog/tests/container/container_test.h"

namespace {

using namespace containertest;

class Scrolling : public ContainerLooks {
 protected:
  // A bordered, titled container scrolling both ways with two labels in
  // its content, in an open dialog.
  vcontainer *scrolled(vdialog **out, vrect rect = R(20, 20, 160, 110)) {
    vdialog *d = dialog(220, 160);
    vcontainer *c = container(d, rect);
    vdialogItemSetTitle(vcontainerItem(c), vscribeLiteral("Pane"));
    vdialogItemSetBorder(vcontainerItem(c), 1);
    vcontainerSetScrollX(c, 1);
    vcontainerSetScrollY(c, 1);
    for (int i = 0; i < 2; ++i) {
      vdialogItem *label = vdialogItemCreateOfClass(vdialogLabelItemGetClass());
      vdialogItemSetTitle(label, vscribeLiteral(i ? "far" : "near"));
      vrect at = R(10 + 200 * i, 10 + 150 * i, 40, 16);
      vdialogItemSetRect(label, &at);
      vcontainerAddItem(c, label);
    }
    open(d);
    *out = d;
    return c;
  }
};

TEST_P(Scrolling, ANarrowContentKeepsItsOriginAtTheInteriorStart) {
  vdialog *d;
  vcontainer *c = scrolled(&d);
  const vrect in = *vcontainerGetInterior(c);
  ASSERT_GT(in.width, 20);
  ASSERT_GT(in.height, 20);
  // Narrower and lower than the interior: wherever the origin is asked to
  // be, it stays at the interior start.
  for (int dx : {-30, 0, 30}) {
    vrect asked = R(in.x + dx, in.y + dx, in.width - 10, in.height - 10);
    vcontainerSetBounds(c, &asked);
    EXPECT_EQ(vcontainerGetBounds(c)->x, in.x) << dx;
    EXPECT_EQ(vcontainerGetBounds(c)->y, in.y) << dx;
    EXPECT_EQ(vcontrolGetValue(vcontainerGetHorizontalBar(c)), 0);
    EXPECT_EQ(vcontrolGetValue(vcontainerGetVerticalBar(c)), 0);
  }
  // Wider: the origin lies between the interior end minus the extent and
  // the interior start, and the bars say how far it is scrolled.
  const struct {
    int asked, origin;
  } rows[] = {{in.x + 5, in.x}, {in.x - 40, in.x - 40}, {in.x - 400, in.x + in.width - 300}};
  for (const auto &row : rows) {
    vrect asked = R(row.asked, in.y, 300, 260);
    vcontainerSetBounds(c, &asked);
    EXPECT_EQ(vcontainerGetBounds(c)->x, row.origin) << row.asked;
    EXPECT_EQ(vcontainerGetBounds(c)->width, 300);
    vcontrol *bar = vcontainerGetHorizontalBar(c);
    EXPECT_EQ(vcontrolGetMax(bar), 300);
    EXPECT_EQ(vcontrolGetView(bar), in.width);
    EXPECT_EQ(vcontrolGetValue(bar), in.x - row.origin);
  }
  expectFreshDrawing(d);
}

TEST_P(Scrolling, APressOnABarMovesTheOriginByTheBarsValue) {
  vdialog *d;
  vcontainer *c = scrolled(&d);
  const vrect in = *vcontainerGetInterior(c);
  vrect big = R(in.x, in.y, 400, 300);
  vcontainerSetBounds(c, &big);
  settle();
  for (vcontrol *bar : {vcontainerGetHorizontalBar(c), vcontainerGetVerticalBar(c)}) {
    const vrect *r = vdialogItemGetRect(vcontrolItem(bar));
    bool vertical = bar == vcontainerGetVerticalBar(c);
    // Near the end the value grows towards: a page (or line) forward.
    int x = vertical ? r->x + r->width / 2 : r->x + r->width * 3 / 4;
    int y = vertical ? r->y + r->height * 3 / 4 : r->y + r->height / 2;
    int32_t before = vcontrolGetValue(bar);
    click(d, x, y);
    runFor(10);
    int32_t value = vcontrolGetValue(bar);
    EXPECT_GT(value, before) << (vertical ? "vertical" : "horizontal");
    if (vertical)
      EXPECT_EQ(vcontainerGetBounds(c)->y, in.y - value);
    else
      EXPECT_EQ(vcontainerGetBounds(c)->x, in.x - value);
    expectFreshDrawing(d);
  }
}

TEST_P(Scrolling, AHiddenContainerHidesItsItemsAndItsBars) {
  vdialog *d;
  vcontainer *c = scrolled(&d);
  vdialogItem *inner = vcontainerItemAt(c, 0);
  vcontainerSetFocus(c, inner);
  vdialogSetFocus(d, vcontainerItem(c));
  inner->flags |= vdialogItemFOCUSABLE;
  ASSERT_TRUE(vdialogItemIsShown(inner));
  ASSERT_TRUE(vdialogItemIsDisplayed(inner));
  vdialogItemHide(vcontainerItem(c));
  EXPECT_FALSE(vdialogItemIsShown(inner));
  EXPECT_FALSE(vdialogItemIsDisplayed(inner));
  EXPECT_FALSE(vdialogItemIsFocusDisplayed(inner));
  EXPECT_TRUE(inner->flags & vdialogItemSHOWN) << "the item's own flag stays";
  EXPECT_FALSE(vdialogItemIsShown(vcontrolItem(vcontainerGetHorizontalBar(c))));
  expectFreshDrawing(d);
  vdialogItemShow(vcontainerItem(c));
  EXPECT_TRUE(vdialogItemIsDisplayed(inner));
  EXPECT_TRUE(vdialogItemIsShown(vcontrolItem(vcontainerGetVerticalBar(c))));
  expectFreshDrawing(d);
}

TEST_P(Scrolling, AContainerTakenOutDuringAPressOnItsBarLeavesNoGrabBehind) {
  vdialog *d;
  vcontainer *c = scrolled(&d);
  vrect big = R(vcontainerGetInterior(c)->x, vcontainerGetInterior(c)->y, 400, 300);
  vcontainerSetBounds(c, &big);
  const vrect *r = vdialogItemGetRect(vcontrolItem(vcontainerGetHorizontalBar(c)));
  press(d, r->x + r->width * 3 / 4, r->y + r->height / 2);
  settle();
  ASSERT_EQ(d->items.grab, vcontrolItem(vcontainerGetHorizontalBar(c)));
  vdialogRemoveItem(d, vcontainerItem(c));
  EXPECT_EQ(d->items.grab, nullptr);
  vcontainerDestroy(c);
  runFor(300);
  release();
  settle();
  expectFreshDrawing(d);
}

INSTANTIATE_TEST_SUITE_P(Looks, Scrolling, ::testing::ValuesIn(dialogtest::kLooks), lookName);

// ---- nested transforms ------------------------------------------------------------------------------

class Nested : public ContainerTest {};

TEST_F(Nested, PointsAndRectanglesOfTwoScrolledContentsReachTheWindow) {
  vdialog *d = dialog(300, 260);
  vcontainer *outer = container(d, R(10, 10, 260, 220));
  vcontainerSetScrollX(outer, 1);
  vcontainerSetScrollY(outer, 1);
  vcontainer *inner = nested(outer, R(30, 40, 150, 120));
  vcontainerSetScrollX(inner, 1);
  vcontainerSetScrollY(inner, 1);
  vdialogItem *leaf = vdialogItemCreateOfClass(vdialogItemGetClass());
  vcontainerAddItem(inner, leaf);
  open(d);
  const vrect oi = *vcontainerGetInterior(outer);
  const vrect ii = *vcontainerGetInterior(inner);
  // The outer origin is in the dialog's coordinates, the inner one in the
  // outer content's; a point of the inner content lands at point + inner
  // origin + outer origin. Origins past the interior start are clamped.
  const struct {
    int outerX, outerY, innerX, innerY;  // asked, relative to the interior start
    int x, y;                            // a point of the inner content
    int shiftX, shiftY;                  // the origins actually taken, relative to the interiors' starts
  } rows[] = {
      {0, 0, 0, 0, 5, 7, 0, 0},
      {-50, -20, 0, 0, 5, 7, -50, -20},
      {0, 0, -30, -10, 0, 0, -30, -10},
      {-50, -20, -30, -10, 12, 3, -80, -30},
      {40, 40, 25, 25, 12, 3, 0, 0},
  };
  for (const auto &row : rows) {
    vrect ob = R(oi.x + row.outerX, oi.y + row.outerY, 600, 500);
    vcontainerSetBounds(outer, &ob);
    vrect ib = R(ii.x + row.innerX, ii.y + row.innerY, 500, 400);
    vcontainerSetBounds(inner, &ib);
    int wx, wy;
    vdialogItemListTransformPoint(vdialogItemGetItemList(leaf), row.x, row.y, &wx, &wy);
    EXPECT_EQ(wx, row.x + ii.x + oi.x + row.shiftX) << row.outerX << "," << row.innerX;
    EXPECT_EQ(wy, row.y + ii.y + oi.y + row.shiftY) << row.outerY << "," << row.innerY;
    vrect rect = R(row.x, row.y, 9, 4), out;
    vdialogItemListTransformRect(vdialogItemGetItemList(leaf), &rect, &out);
    EXPECT_EQ(out, R(wx, wy, 9, 4));
  }
  // What is visible of the inner content is its interior moved by the
  // outer origin and clipped to the outer interior.
  vrect ob = R(oi.x - 20, oi.y, 600, 500);
  vcontainerSetBounds(outer, &ob);
  vrect visible;
  vdialogItemListGetVisibleRect(vdialogItemGetItemList(leaf), &visible);
  vrect expected, moved = R(ii.x + ob.x, ii.y + ob.y, ii.width, ii.height);
  vrectIntersect(&moved, &oi, &expected);
  EXPECT_EQ(visible, expected);
}

}  // namespace
