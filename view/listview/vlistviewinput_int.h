// What the list view's input and observer files share: the module's
// tracking state (the last press, automatic scrolling, type-ahead) and the
// selection steps every gesture and every outside change runs.
#pragma once

#include <cstdint>

#include "view/list/vlist.h"
#include "view/listview/vlistview.h"

namespace vlistviewinput {

// Tracking modes of a press.
enum Mode : int { kNone = 0, kSelect = 1, kAdjust = 2, kExtend = 3, kGrab = 4, kReorder = 5, kIgnore = 6 };

// Sets the module's click count to 0 for its lifetime (restored after, also
// when a raise leaves the scope).
class ClickCountZero {
 public:
  ClickCountZero();
  ~ClickCountZero();
  ClickCountZero(const ClickCountZero &) = delete;
  ClickCountZero &operator=(const ClickCountZero &) = delete;

 private:
  int saved_;
};

// The selection to empty, without announcements (at-least-one included).
void emptySelection(vlistSelection *selection);
// Draws at once the cells that differ between `reference` and `shown`,
// each as `shown` has it.
void drawDifferences(vlistview *view, vlistSelection *reference, vlistSelection *shown);
// The view's selection S changed as `build` changes the working selection
// W (a copy of S first): phase 1, the change, validation, the changed cells
// drawn, W committed into S without announcements, W emptied, phase 3; the
// click count reads 0 meanwhile.
template <class Build>
void changeSelection(vlistview *view, Build build);
// Moves the focus to the cell without the selection following it.
void setFocusQuietly(vlistview *view, int32_t row, int32_t column, bool quiet);
// Clamps the focus cell into the list (0, 0 for an empty one).
void clampFocus(vlistview *view);

// The class's input slots and the observer class.
int buttonDown(vdialogItem *item, vevent *event);
int buttonUp(vdialogItem *item, vevent *event);
int drag(vdialogItem *item, vevent *event);
int keyDown(vdialogItem *item, vevent *event);
int issueSelector(vobject *object, int selector, vdict *arguments);
void focus(vdialogItem *item);
void unfocus(vdialogItem *item);
void scrollTo(vlistview *view, int32_t x, int32_t y);
void moveFocus(vlistview *view, int32_t rowDelta, int32_t columnDelta);
void setFocusCell(vlistview *view, int32_t row, int32_t column);
// Forgets the view in the module's state (close and destroy).
void forget(vlistview *view);
// 1 while a press other than grab scrolling is tracked in the view.
bool showsWorking(const vlistview *view);

template <class Build>
void changeSelection(vlistview *view, Build build) {
  vlist *list = view->list;
  if (!list) return;
  ClickCountZero zero;
  vlistSelection *s = view->selection, *w = view->workingSelection;
  vlistCopySelection(list, s, w);
  vlistviewSelectionChanging(view, vlistviewPHASE_BEGIN);
  build(w);
  vlistviewValidateSelection(view, w);
  drawDifferences(view, s, w);
  vlistCopySelection(list, w, s);
  emptySelection(w);
  vlistviewSelectionChanging(view, vlistviewPHASE_END);
}

}  // namespace vlistviewinput
