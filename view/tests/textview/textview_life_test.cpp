// The view's life: attaching and detaching texts registers and removes its
// observer, the I-beam area follows showing, hiding, enabling and
// disabling, a copy takes the source's fields, text and selection with
// bars of its own, and a line rectangle and a point's position need a text.
#include "view/tests/textview/textview_test.h"
#include "view/textview/vtextview_int.h"

namespace {

using namespace textviewtest;

// Takes views through attaching, showing, moving, copying and destroying, and checks the records
// this leaves on both sides: the text's observer table, and the view's own observer, mode bits and
// rectangles. One text can serve several views, so what a view adds to a text has to go when the
// view lets go of it. A test that destroys a view itself also takes it out of views, so that the
// list keeps no dangling pointer.
class Life : public TextviewTest {};

// Counts only the filled slots, since the table can hold null entries and observerCount alone
// could be too high.
int observers(vtext *t) {
  int n = 0;
  for (int32_t i = 0; i < t->observerCount; ++i)
    if (t->observers[i]) ++n;
  return n;
}

TEST_F(Life, AttachingATextRegistersOneObserver) {
  vtext *a = text("one"), *b = text("two");
  vtextview *v = view();
  // Later counts are compared with this one, so observers the text already has don't matter.
  int before = observers(a);
  vtextviewSetText(v, a);
  EXPECT_EQ(observers(a), before + 1);
  ASSERT_NE(v->observer, nullptr);
  EXPECT_EQ(v->observer->observer.data, vtextviewObject(v));
  EXPECT_EQ(v->observer->observer.forward, 0);
  // Replacing one text by another without detaching first must still take the observer off the old
  // one.
  vtextviewSetText(v, b);
  EXPECT_EQ(observers(a), before);
  EXPECT_EQ(observers(b), before + 1);
  vtextviewSetText(v, nullptr);
  EXPECT_EQ(observers(b), before);
  EXPECT_EQ(v->observer, nullptr);
  // With 0x8000 the observer calls its operations with the view.
  vtextviewSetFlags(v, vtextviewGetFlags(v) | vtextviewOBSERVER_GETS_VIEW);
  // The flag was set while the view had no observer; the one made by this attach carries it as
  // forward 1, where the earlier one had 0.
  vtextviewSetText(v, a);
  EXPECT_EQ(v->observer->observer.forward, 1);
  // Attaching scrolls to the first line.
  EXPECT_EQ(vtextviewGetScrollY(v), 1);
  vtextviewDestroy(v);
  views.clear();
  EXPECT_EQ(observers(a), before);
}

TEST_F(Life, TheIBeamAreaFollowsTheView) {
  vtextview *v = view(R(10, 10, 200, 100));
  show(v);
  const uint32_t registered = vtextviewMODE_CURSOR_REGISTERED;
  EXPECT_TRUE(v->mode & registered);
  vrect area;
  vtextviewGetWindowTextRect(v, &area);
  EXPECT_EQ(v->cursorRect, area);
  vdialogItemHide(vtextviewItem(v));
  EXPECT_FALSE(v->mode & registered);
  vdialogItemShow(vtextviewItem(v));
  EXPECT_TRUE(v->mode & registered);
  // The view is showing again by now, so disabling alone has to drop the registration.
  vdialogItemDisable(vtextviewItem(v));
  EXPECT_FALSE(v->mode & registered);
  vdialogItemEnable(vtextviewItem(v));
  EXPECT_TRUE(v->mode & registered);
  vrect moved = R(20, 20, 150, 80);
  vdialogItemSetRect(vtextviewItem(v), &moved);
  // The expected rectangle is fetched again after the move, so cursorRect must have followed
  // without a hide and show.
  vtextviewGetWindowTextRect(v, &area);
  EXPECT_EQ(v->cursorRect, area);
  vdialogItemClose(vtextviewItem(v));
  EXPECT_FALSE(v->mode & registered);
}

TEST_F(Life, ACopyTakesTheFieldsTextSelectionAndBarsOfItsOwn) {
  vtext *t = lines(30);
  vtextview *source = view(R(10, 10, 200, 100));
  vtextviewSetHorizontalBar(source, 1);
  vtextviewSetVerticalBar(source, 1);
  vtextviewSetText(source, t);
  vtextSelection *s = selection(t, 3, 9);
  vtextviewSetSelection(source, s);
  vtextviewScrollTo(source, 4, 12);
  vtextviewSetMargins(source, 6, 2);
  vtextviewSetFocusHilite(source, 5);
  auto *copy = reinterpret_cast<vtextview *>(vobjectClone(vtextviewObject(source)));
  views.push_back(copy);
  EXPECT_EQ(vtextviewGetText(copy), t);
  // The copy shares the text and the very same selection object; neither is duplicated.
  EXPECT_EQ(vtextviewGetSelection(copy), s);
  EXPECT_EQ(vtextviewGetScrollX(copy), 12);
  EXPECT_EQ(copy->leftMargin, 6);
  EXPECT_EQ(copy->rightMargin, 2);
  EXPECT_EQ(vtextviewGetFocusHilite(copy), 5);
  EXPECT_EQ(*vtextviewGetTextRect(copy), *vtextviewGetTextRect(source));
  ASSERT_NE(vtextviewGetVerticalBar(copy), nullptr);
  EXPECT_NE(vtextviewGetVerticalBar(copy), vtextviewGetVerticalBar(source));
  // Each bar's item data points to the view it belongs to, which for these bars must be the copy
  // and not the source.
  EXPECT_EQ(vdialogItemGetData(&vtextviewGetVerticalBar(copy)->item), copy);
  EXPECT_EQ(vdialogItemGetData(&vtextviewGetHorizontalBar(copy)->item), copy);
  EXPECT_NE(copy->observer, source->observer);
  EXPECT_EQ(copy->offscreen, nullptr);
  EXPECT_EQ(copy->lineCache, nullptr);
  // Destroying the source leaves the copy whole.
  vtextviewDestroy(source);
  std::erase(views, source);
  EXPECT_EQ(vtextviewGetText(copy), t);
  EXPECT_TRUE(vtextviewScrollTo(copy, 10, 0));
}

TEST_F(Life, ALineRectangleNeedsAText) {
  vtextview *v = view();
  vrect r;
  EXPECT_EQ(raised([&] { _vtextviewGetLineRect(v, 1, 1, &r); }), &vtextviewNoTextDataClass);
  vtextviewSetText(v, lines(5));
  vdialogItemSetBorder(vtextviewItem(v), 0);
  _vtextviewGetLineRect(v, 2, 3, &r);
  const vrect *c = vtextviewGetContentRect(v);
  int h = vtextGetLinesHeight(vtextviewGetText(v), 1, 1);
  EXPECT_EQ(r, R(c->x, c->y + c->height - 3 * h, c->width, 2 * h));
  vtextviewSetText(v, nullptr);
}

TEST_F(Life, APositionFromAPointNeedsAText) {
  vtextview *v = view();
  int32_t position = -1, line = -1;
  auto [cls, message] = raisedWithMessage([&] { vtextviewPositionFromPoint(v, 20, 60, &position, &line); });
  EXPECT_EQ(cls, &vexArgClass);
  EXPECT_EQ(message, "this textview has no text\n");
  // The error is raised before either output is written.
  EXPECT_EQ(position, -1);
  // With a text, the first pixel of line 2's band is line 2's start.
  vtextviewSetText(v, lines(5));
  vrect r;
  _vtextviewGetLineRect(v, 2, 2, &r);
  vtextviewPositionFromPoint(v, r.x + 1, r.y + r.height / 2, &position, &line);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(position, 7);  // after "line 1\n"
  vtextviewSetText(v, nullptr);
}

}  // namespace
