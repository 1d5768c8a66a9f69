// Groups: containers whose items act through the group and which lay their
// items out without a solution as a grid; exclusive groups, which hold
// controls only and keep one of them at 1.
#include <algorithm>
#include <vector>

#include "dialog/container/vcontainer.h"
#include "dialog/container/vcontainer_int.h"
#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialogitemsub.h"
#include "runtime/vdict.h"

namespace vcontainerinternal {

namespace {

// Turns a plain container into a group by replacing some of its operations, most of which run the
// container's version and then add their own step. These helpers name the class whose version to
// run, since a lookup through the object's own class would find the override again. An item's
// action arrives in vcontainerGroupNotify, which selects the item and then runs the group's
// action. Exclusive groups build on the group's versions and turn a selection notification into
// control values. Without a solution, arrangeGrid places the items.
vclass *containerClass() { return vcontainerGetClass(); }
vclass *groupClass() { return vcontainerGroupGetClass(); }

// "Solution" on the group itself, so that its owner measures it again.
void announceSolution(vcontainer *c) {
  // A group without a solution takes its size from its items, so adding, removing or moving one
  // can change it. With a solution nothing is announced here.
  if (!vdialogItemListGetSolution(&c->content)) announce(c, names().solution, nullptr, nullptr);
}

// ---- group (34, 69, 105-109) ------------------------------------------------------------------------

int groupIssueSelector(vobject *object, int selector, vdict *arguments) {
  vcontainer *c = asContainer(object);
  int steps = 0;
  if (selector == vdialogItemLEFT || selector == vdialogItemUP) steps = -1;
  if (selector == vdialogItemRIGHT || selector == vdialogItemDOWN) steps = 1;
  if (steps) {
    int text = arguments && vdictContains(arguments, names().text) ? 1 : 0;
    vdialogItemListMoveFocus(&c->content, steps, text);
    // In the Windows-like looks the selection follows the focus, so an arrow key in a radio group
    // also switches the button. In the other looks only the focus moves.
    if (windowsLikeLook())
      if (vdialogItem *focused = vdialogItemListGetFocusItem(&c->content)) vcontainerSetSelection(c, focused);
    // The container's answer is dropped here: an arrow selector counts as handled even if the
    // focus had nowhere to go.
    vclassGetSlot(containerClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
    return 1;
  }
  return vclassGetSlot(containerClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
}

// Adds room for the items after the first, as groupDetermineSize measures a single cell. If
// measuredHeight holds its 30 for items 20 high, each further item adds 25, the item and a gap of
// 5, so three items add 50.
void groupNaturalSize(vdialogItem *item, int *width, int *height) {
  vclassGetSlot(containerClass(), vdialogItemSLOT_GET_NATURAL_SIZE)(item, width, height);
  vcontainer *c = asContainer(item);
  int count = vdialogItemListCount(&c->content);
  if (!vdialogItemListGetSolution(&c->content) && count > 1)
    *height += (c->measuredHeight - 5) * (count - 1);
}

void groupAdd(vcontainer *c, vdialogItem *item) {
  vclassGetSlot(containerClass(), vcontainerSLOT_ADD_ITEM)(c, item);
  // This takes the place of the item's earlier action, so whoever wants to react to it must set
  // the action of the group.
  vdialogItemSetNotify(item, vcontainerGroupNotify);
  announceSolution(c);
}

void groupRemove(vcontainer *c, vdialogItem *item) {
  vclassGetSlot(containerClass(), vcontainerSLOT_REMOVE_ITEM)(c, item);
  // An action that was set on the item after it joined is left alone; only the group's own
  // function is taken off.
  if (item->notify == vcontainerGroupNotify) vdialogItemSetNotify(item, nullptr);
  announceSolution(c);
}

void groupMove(vcontainer *c, vdialogItem *item, int index) {
  vclassGetSlot(containerClass(), vcontainerSLOT_MOVE_ITEM)(c, item, index);
  announceSolution(c);
}

void groupArrange(vcontainer *c, const vrect *rect) {
  if (vdialogItemListGetSolution(&c->content)) {
    vclassGetSlot(containerClass(), vcontainerSLOT_ARRANGE)(c, rect);
    return;
  }
  arrangeGrid(c, rect, true);
}

void groupDetermineSize(vcontainer *c, int *width, int *height) {
  if (vdialogItemListGetSolution(&c->content)) {
    vclassGetSlot(containerClass(), vcontainerSLOT_DETERMINE_SIZE)(c, width, height);
    return;
  }
  // Gives the size of one cell, not of the whole grid: the largest minimum width and height plus
  // 10. Items of 80 by 12 and 50 by 20 give 90 by 30, and an empty group gives 10 by 10.
  int widest = 0, highest = 0;
  for (int i = 0; i < vdialogItemListCount(&c->content); ++i) {
    int w = 0, h = 0;
    vdialogItemGetMinSize(vdialogItemListItemAt(&c->content, i), &w, &h);
    widest = std::max(widest, w);
    highest = std::max(highest, h);
  }
  *width = widest + 10;
  *height = highest + 10;
}

// Every item of a loaded group acts through the group.
void groupLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(containerClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vcontainer *c = asContainer(memory);
  for (int i = 0; i < vdialogItemListCount(&c->content); ++i)
    vdialogItemListItemAt(&c->content, i)->notify = vcontainerGroupNotify;
}

// ---- exclusive group (15, 30, 105, 108) ---------------------------------------------------------------

void exclusiveAdd(vcontainer *c, vdialogItem *item) {
  // The test comes before groupAdd, so a refused item never enters the group; fail does not
  // return.
  if (!item || !vcontrolIsControl(&item->object))
    fail(&vexArgClass, "must add controls to exclusive groups", "vcontainerAddItem");
  groupAdd(c, item);
  // A control that arrives with value 1 is switched off, so that it does not stand beside the
  // selected one as a second choice.
  vcontrolSetValue(reinterpret_cast<vcontrol *>(item), 0);
}

void exclusiveNotify(vobject *object, const vname *selector, vdict *notification) {
  vclassGetSlot(groupClass(), vobjectSLOT_NOTIFY)(object, selector, notification);
  if (selector != names().selection || !notification) return;
  vcontainer *c = asContainer(object);
  auto member = [&](const void *value) -> vcontrol * {
    auto *item = static_cast<vdialogItem *>(const_cast<void *>(value));
    // The membership test comes first, so an item that has left the group is turned away before
    // its object is looked at.
    if (!item || vdialogItemListIndexOf(&c->content, item) < 0 || !vcontrolIsControl(&item->object)) return nullptr;
    return reinterpret_cast<vcontrol *>(item);
  };
  // The old item goes to 0 before the new one goes to 1. When both are the same control it
  // therefore ends at 1; the other order would leave it off.
  if (vcontrol *old = member(vdictGet(notification, names().oldValue))) vcontrolSetValue(old, 0);
  if (vcontrol *now = member(vdictGet(notification, names().value))) vcontrolSetValue(now, 1);
}

void exclusiveArrange(vcontainer *c, const vrect *rect) {
  if (vdialogItemListGetSolution(&c->content)) {
    vclassGetSlot(containerClass(), vcontainerSLOT_ARRANGE)(c, rect);
    return;
  }
  arrangeGrid(c, rect, module().spread);
}

// A stored exclusive group holds controls only; the last one whose value
// is not 0 is the selection.
void exclusiveLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(groupClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vcontainer *c = asContainer(memory);
  for (int i = 0; i < vdialogItemListCount(&c->content); ++i) {
    vdialogItem *item = vdialogItemListItemAt(&c->content, i);
    if (!vcontrolIsControl(&item->object)) {
      // Nothing of the refused group is kept: its items, bars and the
      // item's own part go.
      vexDiscarding([&] { vinstanceDestroy(&vdialogItemListObject(&c->content)->instance); });
      for (vcontrol *bar : {c->horizontalBar, c->verticalBar})
        if (bar) vexDiscarding([&] { vcontrolDestroy(bar); });
      // The pointers are cleared before the item's part is released, so the record holds no
      // destroyed bar. All releasing has to precede fail, which does not return.
      c->horizontalBar = c->verticalBar = nullptr;
      vdialogItemReleaseLoaded(&c->item);
      fail(&vexArgClass, "must add controls to exclusive groups", "vcontainerLoad");
    }
    // The field is set directly, without the selection slot, so the controls keep the values they
    // were stored with.
    if (vcontrolGetValue(reinterpret_cast<vcontrol *>(item)) != 0) c->selection = item;
  }
}

}  // namespace

void fillGroupClass(vclass *cls) {
  vclassSetSlot(cls, vobjectSLOT_LOAD_INIT, groupLoadInit);
  vclassSetSlot(cls, vobjectSLOT_ISSUE_SELECTOR, groupIssueSelector);
  vclassSetSlot(cls, vdialogItemSLOT_GET_NATURAL_SIZE, groupNaturalSize);
  vclassSetSlot(cls, vcontainerSLOT_ADD_ITEM, groupAdd);
  vclassSetSlot(cls, vcontainerSLOT_REMOVE_ITEM, groupRemove);
  vclassSetSlot(cls, vcontainerSLOT_MOVE_ITEM, groupMove);
  vclassSetSlot(cls, vcontainerSLOT_ARRANGE, groupArrange);
  vclassSetSlot(cls, vcontainerSLOT_DETERMINE_SIZE, groupDetermineSize);
}

void fillExclusiveGroupClass(vclass *cls) {
  vclassSetSlot(cls, vobjectSLOT_LOAD_INIT, exclusiveLoadInit);
  vclassSetSlot(cls, vobjectSLOT_NOTIFY, exclusiveNotify);
  vclassSetSlot(cls, vcontainerSLOT_ADD_ITEM, exclusiveAdd);
  vclassSetSlot(cls, vcontainerSLOT_ARRANGE, exclusiveArrange);
}

// Columns: as many leading items as fit side by side, fewer while the
// columns (each as wide as its widest item) do not fit; rows from the top
// of the rectangle down, the space left over spread between them.
void arrangeGrid(vcontainer *c, const vrect *r, bool spread) {
  int count = vdialogItemListCount(&c->content);
  if (count == 0) return;
  std::vector<int> widths(count), heights(count);
  for (int i = 0; i < count; ++i)
    vdialogItemGetNaturalSize(vdialogItemListItemAt(&c->content, i), &widths[i], &heights[i]);
  int columns = 0;
  // This first guess only looks at the leading items. With widths 40, 60, 70, 50 and 110 to fill,
  // 40 + 60 fits and 70 more does not, giving two columns.
  for (int sum = 0; columns < count && sum + widths[columns] <= r->width; ++columns) sum += widths[columns];
  // A first item wider than the rectangle gives 0 columns; at least one is needed for the
  // divisions below.
  columns = std::max(columns, 1);
  std::vector<int> columnWidths;
  auto total = [&] {
    columnWidths.assign(columns, 0);
    for (int i = 0; i < count; ++i) columnWidths[i % columns] = std::max(columnWidths[i % columns], widths[i]);
    int sum = 0;
    for (int w : columnWidths) sum += w;
    return sum;
  };
  int totalWidth = total();
  // Later rows can widen a column beyond the first guess. In the example above two columns need 70
  // + 60 = 130, more than 110, so the grid falls back to one column of 70.
  while (columns > 1 && totalWidth > r->width) {
    --columns;
    totalWidth = total();
  }
  // Rounds up so that a short last row counts: 5 items in 2 columns make 3 rows.
  int rows = (count + columns - 1) / columns;
  std::vector<int> rowHeights(rows, 0);
  int totalHeight = 0;
  for (int i = 0; i < count; ++i) rowHeights[i / columns] = std::max(rowHeights[i / columns], heights[i]);
  for (int h : rowHeights) totalHeight += h;
  // When spreading, the free space is split evenly into the gaps and both margins; otherwise half
  // goes before the grid, which stays together in the middle. With 30 free and 2 columns that is
  // 10 everywhere, or 15 at each side. A grid too large for the rectangle gets 0 and starts at its
  // left and top edges.
  int across = std::max(0, (r->width - totalWidth) / (spread ? columns + 1 : 2));
  int down = std::max(0, (r->height - totalHeight) / (spread ? rows + 1 : 2));
  int y = r->y + r->height;
  for (int row = 0; row < rows; ++row) {
    // y starts at the top edge and falls. For two rows of 20 in a height of 100, spreading gives
    // down = 20 and rows at 60 and 20; without it down is 30 and the rows lie at 50 and 30.
    if (spread || row == 0) y -= down;
    y -= rowHeights[row];
    int x = r->x + across;
    for (int column = 0; column < columns; ++column) {
      int index = row * columns + column;
      if (index >= count) break;
      // The item gets the full cell, the column's width and the row's height, not its own natural
      // size.
      vrect cell = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(columnWidths[column]),
                    static_cast<int16_t>(rowHeights[row])};
      vdialogItemSetRect(vdialogItemListItemAt(&c->content, index), &cell);
      x += columnWidths[column] + (spread ? across : 0);
    }
  }
}

}  // namespace vcontainerinternal

using namespace vcontainerinternal;

void vcontainerGroupNotify(vdialogItem *item, vevent *event) {
  // An item outside a list, or in one whose owner is missing or not a container, does nothing
  // here.
  if (!item->list || !item->list->owner) return;
  auto *owner = static_cast<vobject *>(item->list->owner);
  if (!vcontainerIsContainer(owner)) return;
  vcontainer *group = asContainer(owner);
  // The selection is set first, so the group's action already finds the acting item there. If the
  // group's own action is this function too, as for a group inside a group, the outer group then
  // selects the inner one.
  vcontainerSetSelection(group, item);
  vdialogItemNotify(&group->item, event);
}
