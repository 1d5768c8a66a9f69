// The menu item list: the class and its life (init, destroy, copy, load,
// store), membership with the native menu kept in step, the default and
// current items, layout in rows, clipping to the screen with scroll
// arrows, drawing, the highlight and pointer tracking with automatic
// scrolling.
#include "dialog/menu/vmenuitemlist.h"

#include <algorithm>
#include <utility>

#include "dialog/menu/vmenuitem_int.h"
#include "dialog/menu/vmenunative.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vdict.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/native/vwindowmsw.h"

namespace vmenuiteminternal {

namespace {

// Filled in by buildListClass on first use; null until then.
constinit vclass *listClass = nullptr;
constexpr int kArrowSize = 10;
// A quarter of a second between steps of slow scrolling.
constexpr long kScrollDelayNs = 250000000;

vclass *superclassOfList() { return vobjectGetListClass(); }
vmenuItemList *asList(void *object) { return static_cast<vmenuItemList *>(object); }
vmenuItem *asItem(void *object) { return static_cast<vmenuItem *>(object); }
int count(const vmenuItemList *list) { return vmenuItemListCount(list); }

// Gives null for an index outside the list. Since -1 stands for no default and no current item,
// callers pass those fields straight in and test only the result.
vmenuItem *itemAt(const vmenuItemList *list, int index) {
  if (index < 0 || index >= count(list)) return nullptr;
  return asItem(list->list.begin[index]);
}

vwindow *windowOf(const vmenuItemList *list) { return list->owner ? vmenuItemMenuWindow(list->owner) : nullptr; }
bool native(const vmenuItemList *list) { return list->owner && shownNatively(list->owner); }

// Stands in when a list has not been laid out. Its count is 0, so height and span give 0 for any
// row and the rectangles come out empty rather than reading through a null layout.
const vmenuItemListGeometry kNoLayout = {};

// The field is cleared before the block is freed. Changes of membership or order call this because
// the row heights are stored by index and would no longer match the items; listLayout builds the
// next layout.
void freeLayout(vmenuItemList *list) {
  if (vmenuItemListGeometry *g = std::exchange(list->layout, nullptr)) vmemFree(g);
}

void setFields(vmenuItemList *list) {
  list->defaultIndex = -1;
  list->currentIndex = -1;
  list->owner = nullptr;
  list->layout = nullptr;
}

// Used when a load fails after the elements were read. Each element leaves the list before it is
// destroyed, and whatever its destruction raises is discarded so the rest are still released and
// the first failure is the one reported.
void releaseItems(vmenuItemList *list) {
  vobjectList *objects = &list->list;
  while (objects->end != objects->begin) {
    vobject *element = *--objects->end;
    vexDiscarding([&] { vinstanceDestroy(&element->instance); });
  }
  vmemFree(objects->begin);
  objects->begin = objects->end = objects->limit = nullptr;
}

// Automatic scrolling's pending step carries the list; it goes with the
// list, and when scrolling stops.
void stopScrolling(vmenuItemList *list) {
  // Without a layout there are no flags to clear, but a step may still be queued, so the
  // withdrawal below runs either way.
  if (list->layout) list->layout->flags = static_cast<int16_t>(list->layout->flags & ~vmenuItemListSCROLL_BITS);
  veventWithdrawData(list);
}

// ---- rows ---------------------------------------------------------------------------------------------

int height(const vmenuItemListGeometry *g, int index) {
  return index >= 0 && index < g->count ? g->rowHeights[index] : 0;
}
// The sum of the heights of rows [from, to).
int span(const vmenuItemListGeometry *g, int from, int to) {
  int sum = 0;
  for (int i = std::max(0, from); i < to && i < g->count; ++i) sum += g->rowHeights[i];
  for (int i = to; i < from && i < g->count; ++i) sum -= g->rowHeights[i];
  return sum;
}
// The y axis points up: visible.y is the bottom edge, and rows go down from this top edge as their
// index grows.
int visibleTop(const vmenuItemListGeometry *g) { return g->visible.y + g->visible.height; }
int rowBottom(const vmenuItemListGeometry *g, int index) { return rowTop(g, index) - height(g, index); }

bool anyItem(const vmenuItemList *list, bool (*test)(vmenuItem *)) {
  for (int i = 0; i < count(list); ++i)
    if (test(itemAt(list, i))) return true;
  return false;
}

// Runs draw with the menu's window as the drawing target and puts the drawing state back
// afterwards. Nothing is drawn for a list without a window or while the window is closed.
void drawing(vmenuItemList *list, auto draw) {
  vwindow *window = windowOf(list);
  if (!window || !vwindowIsOpen(window)) return;
  vdrawSaveBracket saved;
  vwindowDrawBegin(window, 0);
  draw();
  saved.restore();
}

void invalList(vmenuItemList *list) {
  vwindow *window = windowOf(list);
  if (!window || !list->layout) return;
  vrect all = {0, 0, window->rect.width, window->rect.height};
  vwindowInval(window, &all, 0);
}

// ---- scrolling --------------------------------------------------------------------------------------------

// Counts the rows from `first` that fit above the visible bottom.
void countFitting(vmenuItemListGeometry *g) {
  int last = g->firstVisible;
  while (last < g->count && rowBottom(g, last) >= g->visible.y) ++last;
  g->lastVisible = static_cast<int16_t>(last);
  g->bottomRemainder = 0;
}

// Brings n more rows in at the bottom and drops as many at the top as needed to make room. Does
// nothing without a bottom arrow, which is the sign that rows are hidden below.
void scrollDown(vmenuItemList *list, int n) {
  vmenuItemListGeometry *g = list->layout;
  if (!g || !(g->flags & vmenuItemListBOTTOM_ARROW) || n <= 0) return;
  // Rows are about to be hidden above, so the top arrow takes its space first. Only the height
  // shrinks, which lowers the top edge and leaves the bottom where it was.
  if (!(g->flags & vmenuItemListTOP_ARROW)) {
    g->flags |= vmenuItemListTOP_ARROW;
    g->visible.height = clamp16(g->visible.height - vmenuItemListARROW_AREA);
  }
  // One past the last row that must show. With rows of 20, a height of 50, rows 1 and 2 showing
  // and n = 1, wanted is 4; rows 1 to 3 need 60, so first moves to 2, where 40 fits.
  int wanted = std::min(static_cast<int>(g->count), g->lastVisible + n);
  int first = g->firstVisible;
  while (first < wanted - 1 && span(g, first, wanted) > g->visible.height) ++first;
  g->firstVisible = static_cast<int16_t>(first);
  g->topOffset = 0;
  // The last row is now in reach, so the bottom arrow goes and its space returns to the rows.
  // Lowering y and growing the height by the same amount keeps the top edge still.
  if (wanted >= g->count) {
    g->flags = static_cast<int16_t>(g->flags & ~vmenuItemListBOTTOM_ARROW);
    g->visible.y = clamp16(g->visible.y - vmenuItemListARROW_AREA);
    g->visible.height = clamp16(g->visible.height + vmenuItemListARROW_AREA);
  }
  countFitting(g);
  invalList(list);
}

// The mirror of scrollDown: moves the first row back by n, stopping at row 0, and lets the rows at
// the bottom fall out of view.
void scrollUp(vmenuItemList *list, int n) {
  vmenuItemListGeometry *g = list->layout;
  if (!g || !(g->flags & vmenuItemListTOP_ARROW) || n <= 0) return;
  // Rows may now be hidden below, so space for the bottom arrow is reserved by raising the bottom
  // edge; the top edge stays.
  if (!(g->flags & vmenuItemListBOTTOM_ARROW)) {
    g->flags |= vmenuItemListBOTTOM_ARROW;
    g->visible.y = clamp16(g->visible.y + vmenuItemListARROW_AREA);
    g->visible.height = clamp16(g->visible.height - vmenuItemListARROW_AREA);
  }
  int first = std::max(0, g->firstVisible - n);
  g->firstVisible = static_cast<int16_t>(first);
  g->topOffset = 0;
  if (first == 0) {
    g->flags = static_cast<int16_t>(g->flags & ~vmenuItemListTOP_ARROW);
    g->visible.height = clamp16(g->visible.height + vmenuItemListARROW_AREA);
  }
  countFitting(g);
  // The space reserved above turned out not to be needed because the rows reach the end of the
  // list. The arrow is taken away again and the rows are counted anew for the larger area.
  if (g->lastVisible >= g->count && (g->flags & vmenuItemListBOTTOM_ARROW)) {
    g->flags = static_cast<int16_t>(g->flags & ~vmenuItemListBOTTOM_ARROW);
    g->visible.y = clamp16(g->visible.y - vmenuItemListARROW_AREA);
    g->visible.height = clamp16(g->visible.height + vmenuItemListARROW_AREA);
    countFitting(g);
  }
  invalList(list);
}

int scrollStep(vevent *event);

// Queues the next automatic step with the list as the event's data, which is what lets
// stopScrolling and listDestroy withdraw it. Fast scrolling posts it at once, slow scrolling after
// the delay. The event belongs to this function until posting succeeds, so a failed post destroys
// it.
void postScrollStep(vmenuItemList *list) {
  vevent *step = veventCreate();
  step->callback = scrollStep;
  step->data = reinterpret_cast<vword>(list);
  step->priority = veventPRIORITY_UPDATE;
  try {
    if (list->layout->flags & vmenuItemListSCROLL_FAST)
      veventPost(step);
    else
      veventPostDelayed(step, 0, kScrollDelayNs);
  } catch (...) {
    veventDestroy(step);
    throw;
  }
}

// One automatic step: scroll a single row, then queue another as long as the arrow in that
// direction remains. Adding or removing items frees the layout, and a step that finds none simply
// ends the scrolling.
int scrollStep(vevent *event) {
  vmenuItemList *list = asList(reinterpret_cast<void *>(event->data));
  vmenuItemListGeometry *g = list->layout;
  if (!g) return 1;
  if (g->flags & vmenuItemListSCROLL_DOWN) {
    if (!(g->flags & vmenuItemListBOTTOM_ARROW)) {
      stopScrolling(list);
      return 1;
    }
    scrollDown(list, 1);
  } else if (g->flags & vmenuItemListSCROLL_UP) {
    if (!(g->flags & vmenuItemListTOP_ARROW)) {
      stopScrolling(list);
      return 1;
    }
    scrollUp(list, 1);
  } else {
    return 1;
  }
  // Puts the scrolled rows on the screen before the next step is queued, so that fast scrolling
  // shows each step.
  vwindowFlushRequests();
  bool more = (g->flags & vmenuItemListSCROLL_DOWN) ? (g->flags & vmenuItemListBOTTOM_ARROW) != 0
                                                    : (g->flags & vmenuItemListTOP_ARROW) != 0;
  if (more)
    postScrollStep(list);
  else
    g->flags = static_cast<int16_t>(g->flags & ~vmenuItemListSCROLL_BITS);
  return 1;
}

// ---- highlight ---------------------------------------------------------------------------------------------

void drawRow(vmenuItemList *list, int index, bool hilited) {
  vmenuItem *item = itemAt(list, index);
  if (!item || !list->layout) return;
  vrect cell{}, label{};
  vmenuItemListGetItemRect(list, index, &cell, &label);
  drawing(list, [&] {
    if (hilited)
      vmenuItemDrawHilited(item, &cell, &label);
    else
      vmenuItemDrawUnhilited(item, &cell, &label);
  });
}

void removeHighlight(vmenuItemList *list) {
  int old = list->currentIndex;
  if (old < 0) return;
  // Cleared before the repaint, so the row is no longer the current one while it is drawn without
  // its highlight.
  list->currentIndex = -1;
  drawRow(list, old, false);
}

// Moves the highlight to the first selectable item at or after index, going down for a positive
// direction and up otherwise, and wrapping at the ends. An index out of range removes the
// highlight; when nothing is selectable the highlight stays where it is.
void setCurrentIndex(vmenuItemList *list, int index, int direction) {
  stopScrolling(list);
  if (index == list->currentIndex) return;
  int n = count(list);
  if (index < 0 || index >= n) {
    removeHighlight(list);
    return;
  }
  int found = -1;
  int step = direction > 0 ? 1 : -1;
  // Adding n keeps the remainder from going negative: with n = 4, going up from row 0 gives (0 - 1
  // + 4) % 4 = 3. Counting the tries ends the search after one full round.
  for (int tried = 0, at = index; tried < n; ++tried, at = (at + step + n) % n) {
    if (vmenuItemIsSelectable(itemAt(list, at))) {
      found = at;
      break;
    }
  }
  if (found < 0 || found == list->currentIndex) return;
  // The old row is repainted before any scrolling, while the layout still gives the place where
  // its highlight was drawn.
  removeHighlight(list);
  if (vmenuItemListGeometry *g = list->layout) {
    // Scrolls just far enough to show the row. With lastVisible 5 and found 7 the step is 3,
    // making row 7 the last one wanted; upwards, the found row becomes the first visible.
    if (found >= g->lastVisible && (g->flags & vmenuItemListBOTTOM_ARROW)) scrollDown(list, found - g->lastVisible + 1);
    if (found < g->firstVisible && (g->flags & vmenuItemListTOP_ARROW)) scrollUp(list, g->firstVisible - found);
  }
  list->currentIndex = static_cast<int16_t>(found);
  drawRow(list, found, true);
}

// ---- the class slots ---------------------------------------------------------------------------------------

void listInit(vinstance *instance) {
  vclassGetSlot(superclassOfList(), vinstanceSLOT_INIT)(instance);
  setFields(asList(instance));
}

// Pending scroll steps go first, since they point at this list. The native menu is taken down
// while the list and its owner link are still whole, and its failures are discarded so that the
// rest of the destruction runs.
void listDestroy(vinstance *instance) {
  vmenuItemList *list = asList(instance);
  veventWithdrawData(list);
  if (native(list)) vexDiscarding([&] { vmenuNativeDestroy(list->owner, 1); });
  freeLayout(list);
  vclassGetSlot(superclassOfList(), vinstanceSLOT_DESTROY)(instance);
}

// Replaces the items while keeping the destination's owner. The native menu mirrors the old items,
// so its state is saved and the menu destroyed before the copy, then restored from the new items.
// Copying a list onto itself does nothing.
void listCopy(vobject *sourceObject, vobject *destinationObject) {
  if (sourceObject == destinationObject) return;
  vmenuItemList *source = asList(sourceObject);
  vmenuItemList *to = asList(destinationObject);
  vmenu *menu = to->owner;
  bool wasNative = native(to);
  vmenuNativeState saved{};
  if (wasNative) {
    vmenuNativeSaveState(menu, &saved);
    vmenuNativeDestroy(menu, 1);
  }
  stopScrolling(to);
  vclassGetSlot(superclassOfList(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  to->defaultIndex = source->defaultIndex;
  to->currentIndex = source->currentIndex;
  // The old layout measured the replaced items, and the new items must be told which list holds
  // them.
  freeLayout(to);
  for (int i = 0; i < count(to); ++i) vmenuItemSetItemList(itemAt(to, i), to);
  if (wasNative) vmenuNativeRestoreState(menu, &saved);
}

// The new list starts with no owner and no layout of its own. The default and current indices do
// carry over, because the copied items keep their positions.
vobject *listCopyInit(vobject *sourceObject, vobject *memory) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_COPY_INIT)(sourceObject, memory);
  vmenuItemList *list = asList(memory);
  setFields(list);
  list->defaultIndex = asList(sourceObject)->defaultIndex;
  list->currentIndex = asList(sourceObject)->currentIndex;
  for (int i = 0; i < count(list); ++i) vmenuItemSetItemList(itemAt(list, i), list);
  return memory;
}

// Checks what was stored before any item is tied to the list. Every element must be a menu item,
// since the rest of the code casts without checking, and a stored default must lie between -1 and
// count - 1. On failure the loaded items are released and the error passed on.
void listLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vclassGetSlot(superclassOfList(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vmenuItemList *list = asList(memory);
  setFields(list);
  try {
    // Indices are kept in 16 bits, which bounds the number of items here and in listAppend.
    if (count(list) > INT16_MAX) fail(&vexArgRangeClass, "too many menu items", "vmenuItemListLoad");
    for (int i = 0; i < count(list); ++i)
      if (!vmenuItemIsItem(list->list.begin[i]))
        fail(&vexArgClass, "a stored list element is not a menu item", "vmenuItemListLoad");
    int32_t value;
    if (vresourceTestGetInteger(resource, n.defaultName, &value)) {
      if (value < -1 || value >= count(list)) fail(&vexArgRangeClass, "the stored default item is out of range", "vmenuItemListLoad");
      list->defaultIndex = static_cast<int16_t>(value);
    }
  } catch (...) {
    releaseItems(list);
    throw;
  }
  for (int i = 0; i < count(list); ++i) vmenuItemSetItemList(itemAt(list, i), list);
}

void listStore(vobject *object, vresource resource) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_STORE)(object, resource);
  vmenuItemList *list = asList(object);
  // No default is stored as a missing entry, which listLoadInit reads back as -1. Removing it also
  // clears a value left in the resource by an earlier store.
  if (list->defaultIndex >= 0)
    vresourceSetInteger(resource, names().defaultName, list->defaultIndex);
  else
    vresourceRemoveIfPresent(resource, names().defaultName);
}

void listPropagateNotify(vobject *object, const vname *selector, vdict *notification) {
  const Names &n = names();
  // These two concern the list itself and are not handed down. Names are interned, so comparing
  // pointers is enough.
  if (selector == n.defaultName || selector == n.size) return;
  vmenuItemList *list = asList(object);
  for (int i = 0; i < count(list); ++i) vobjectPropagateNotify(list->list.begin[i], selector, notification);
}

// Passes the list's notifications on to the menu that owns it. When the default changes, either
// end may be null, as there may have been no default before or none now.
void listNotify(vobject *object, const vname *selector, vdict *notification) {
  vmenuItemList *list = asList(object);
  const Names &n = names();
  if (selector == n.defaultName) {
    // The old and the new default rows change their look.
    for (const vname *key : {n.oldValue, n.value})
      if (auto *item = static_cast<vmenuItem *>(const_cast<void *>(vdictGet(notification, key)))) vmenuItemInval(item, 0);
  }
  if (list->owner) vobjectObserveNotify(reinterpret_cast<vobject *>(list->owner), selector, notification);
}

void listObserveNotify(vobject *object, const vname *selector, vdict *notification) {
  vclassGetSlot(superclassOfList(), vobjectSLOT_OBSERVE_NOTIFY)(object, selector, notification);
  // An item's change of size changes the whole list, so it is raised again as the list's own
  // notification and reaches the menu through listNotify.
  if (selector == names().size) vobjectNotify(object, selector, notification);
}

// Both checks come before any change, so a refused item leaves the list as it was. The native menu
// is updated last, once the item knows its list; -1 places it at the end.
void listAppend(vobjectList *objects, vobject *object) {
  vmenuItemList *list = asList(objects);
  if (!vmenuItemIsItem(object)) fail(&vexArgClass, "only menu items join a menu item list", "vmenuItemListAppend");
  if (count(list) >= INT16_MAX) fail(&vexArgRangeClass, "the menu item list is full", "vmenuItemListAppend");
  vclassGetSlot(superclassOfList(), vobjectListSLOT_APPEND)(objects, object);
  freeLayout(list);
  vmenuItemSetItemList(asItem(object), list);
  if (native(list)) vmenuNativeInsertMenuItem(list->owner, asItem(object), -1);
}

// Keeps an index on the same item after a removal. When row 2 goes, 5 becomes 4, 1 stays, 2
// becomes -1, and -1 for none stays -1.
int16_t afterRemoval(int16_t index, int removed) {
  if (index == removed) return -1;
  return index > removed ? static_cast<int16_t>(index - 1) : index;
}

void listRemoveAt(vobjectList *objects, int index) {
  vmenuItemList *list = asList(objects);
  vmenuItem *item = itemAt(list, index);
  if (!item) {
    vclassGetSlot(superclassOfList(), vobjectListSLOT_REMOVE_AT)(objects, index);  // raises Range
    return;
  }
  // The native menu and the item's link are dealt with while the item is still in the list. The
  // indices are corrected only after the superclass has removed it, so they are unchanged if that
  // raises.
  stopScrolling(list);
  if (native(list)) vmenuNativeRemoveItem(list->owner, item);
  vmenuItemSetItemList(item, nullptr);
  vclassGetSlot(superclassOfList(), vobjectListSLOT_REMOVE_AT)(objects, index);
  list->defaultIndex = afterRemoval(list->defaultIndex, index);
  list->currentIndex = afterRemoval(list->currentIndex, index);
  freeLayout(list);
}

// Swaps the item in one position. The default and current indices are left alone: they name the
// position, so the new item takes over either role.
void listSetAt(vobjectList *objects, int index, vobject *object) {
  vmenuItemList *list = asList(objects);
  vmenuItem *old = itemAt(list, index);
  if (!old) {
    vclassGetSlot(superclassOfList(), vobjectListSLOT_SET_AT)(objects, index, object);  // raises Range
    return;
  }
  if (!vmenuItemIsItem(object)) fail(&vexArgClass, "only menu items join a menu item list", "vmenuItemListSetAt");
  // Noted once so that the removal and the later insertion in the native menu are done as a pair,
  // both or neither.
  bool shown = native(list);
  if (shown) vmenuNativeRemoveItem(list->owner, old);
  vmenuItemSetItemList(old, nullptr);
  vclassGetSlot(superclassOfList(), vobjectListSLOT_SET_AT)(objects, index, object);
  freeLayout(list);
  vmenuItemSetItemList(asItem(object), list);
  if (shown) vmenuNativeInsertMenuItem(list->owner, asItem(object), index);
}

// Keeps an index on the same item after a move. Moving 1 to 3 turns 1 into 3, 2 into 1 and 3 into
// 2; moving 3 to 1 turns 3 into 1, 1 into 2 and 2 into 3. Rows outside that range keep their
// index.
int16_t afterMove(int16_t index, int from, int to) {
  if (index < 0) return index;
  if (index == from) return static_cast<int16_t>(to);
  if (from < to && index > from && index <= to) return static_cast<int16_t>(index - 1);
  if (to < from && index >= to && index < from) return static_cast<int16_t>(index + 1);
  return index;
}

void listMove(vobjectList *objects, int from, int to) {
  vmenuItemList *list = asList(objects);
  // The move itself comes first: if it raises, the indices and the layout still describe the
  // unchanged list.
  vclassGetSlot(superclassOfList(), vobjectListSLOT_MOVE)(objects, from, to);
  list->defaultIndex = afterMove(list->defaultIndex, from, to);
  list->currentIndex = afterMove(list->currentIndex, from, to);
  if (from != to) {
    freeLayout(list);
    if (native(list)) vmenuNativeMoveItem(list->owner, from, to);
  }
}

// ---- the list's own operations (48-58) ------------------------------------------------------------------------

// The visible rows and the arrows for the screen.
void listOpen(vmenuItemList *list) {
  stopScrolling(list);
  list->currentIndex = -1;
  vmenuItemListGeometry *g = list->layout;
  if (!g) return;
  g->visible = g->full;
  g->firstVisible = 0;
  g->lastVisible = g->count;
  g->topOffset = g->bottomRemainder = 0;
  g->flags = 0;
  vwindow *window = windowOf(list);
  if (!window || g->count == 0) return;
  const vrect &root = vwindowGetRoot()->rect;
  // The screen in the window's own coordinates, so that it can be intersected with the rows'
  // rectangle.
  vrect screen = {clamp16(root.x - window->rect.x), clamp16(root.y - window->rect.y), root.width, root.height};
  vrect visible;
  vrectIntersect(&g->full, &screen, &visible);
  if (visible.width <= 0 || visible.height <= 0) visible = {g->full.x, g->full.y, g->full.width, 0};
  int top = visible.y + visible.height;
  int bottom = visible.y;
  bool arrows = true;
  for (int i = 0; i < g->count; ++i)
    if (g->rowHeights[i] > visible.height - 2 * vmenuItemListARROW_AREA) arrows = false;
  int fullTop = g->full.y + g->full.height;
  // The top edge a row would have if nothing were clipped.
  auto natural = [&](int i) { return fullTop - span(g, 0, i); };
  int first = 0;
  if (arrows) {
    while (first < g->count && natural(first) > top) ++first;
    if (first > 0) {
      g->flags |= vmenuItemListTOP_ARROW;
      top -= vmenuItemListARROW_AREA;
      while (first < g->count - 1 && natural(first) > top) ++first;
    }
    // The rows shown start at the top of what is visible.
    g->topOffset = 0;
  } else {
    while (first < g->count - 1 && natural(first) - g->rowHeights[first] >= top) ++first;
    g->topOffset = clamp16(std::max(0, natural(first) - top));
  }
  g->firstVisible = static_cast<int16_t>(first);
  g->visible = {visible.x, clamp16(bottom), visible.width, clamp16(top - bottom)};
  if (arrows) {
    countFitting(g);
    // The bottom arrow is added only when rows are left over. It takes space from the rows, so
    // they must be counted a second time.
    if (g->lastVisible < g->count) {
      g->flags |= vmenuItemListBOTTOM_ARROW;
      bottom += vmenuItemListARROW_AREA;
      g->visible = {visible.x, clamp16(bottom), visible.width, clamp16(top - bottom)};
      countFitting(g);
    }
  } else {
    int last = first;
    while (last < g->count && rowTop(g, last) > bottom) ++last;
    g->lastVisible = static_cast<int16_t>(last);
    g->bottomRemainder = last > first ? clamp16(std::max(0, bottom - rowBottom(g, last - 1))) : 0;
  }
}

void listClose(vmenuItemList *list) { stopScrolling(list); }

// Draws a scroll arrow filling rect, with its tip on the low edge when down is set and on the high
// edge otherwise. Colours are needed only for the look's own arrow; the plain triangle is filled
// with the current colour.
void drawArrow(const vrect &rect, bool down, vcolorScheme *colours, bool lookArrow) {
  if (lookArrow) {
    vcolorShared *c1 = colours ? colours->entries[vcolorSchemeSHADOW_TOP] : nullptr;
    vcolorShared *c2 = colours ? colours->entries[vcolorSchemeSHADOW_BOTTOM] : nullptr;
    vcolorShared *c3 = colours ? colours->entries[vcolorSchemeBACKGROUND] : nullptr;
    int x = rect.x + rect.width / 2;
    if (down)
      vlafDrawVerticalArrow(x, rect.y, rect.height, rect.width / 2, c1, c2, c3);
    else
      vlafDrawVerticalArrow(x, rect.y + rect.height, -rect.height, rect.width / 2, c1, c2, c3);
    return;
  }
  // From the middle of one edge to the two opposite corners.
  int middle = rect.x + rect.width / 2;
  int tipY = down ? rect.y : rect.y + rect.height;
  int baseY = down ? rect.y + rect.height : rect.y;
  vdrawCurrentPathOps->newPath();
  vdrawCurrentPathOps->moveTo(middle, tipY);
  vdrawCurrentPathOps->lineTo(rect.x, baseY);
  vdrawCurrentPathOps->lineTo(rect.x + rect.width, baseY);
  vdrawCurrentPathOps->closePath();
  vdrawCurrentPathOps->fill(0);
}

// Draws the visible rows and then the scroll arrows into the current drawing target. Each row has
// its own save bracket, so the colours of a disabled item do not carry over to the next.
void listDraw(vmenuItemList *list) {
  vmenuItemListGeometry *g = list->layout;
  if (!g) return;
  vwindow *window = windowOf(list);
  vcolorScheme disabled{};
  if (window) vwindowDetermineColors(window, 0xA, &disabled);
  for (int i = g->firstVisible; i < g->lastVisible && i < count(list); ++i) {
    vmenuItem *item = itemAt(list, i);
    vrect cell{}, label{};
    vmenuItemListGetItemRect(list, i, &cell, &label);
    vdrawSaveBracket saved;
    if (!vmenuItemIsDrawnEnabled(item)) {
      if (disabled.entries[1]) vdrawCurrentOps->setColor(disabled.entries[1]);
      if (disabled.entries[3]) vdrawSetBackground(disabled.entries[3]);
    }
    vmenuItemBeginDraw(item);
    vmenuItemDrawLabel(item, label.x, label.y);
    // The default's button and the highlight go on after the label, and the highlight last, as a
    // row can be both default and current.
    if (i == list->defaultIndex) vmenuItemDrawButton(item, &cell, &label);
    if (i == list->currentIndex) vmenuItemDrawHilited(item, &cell, &label);
    saved.restore();
  }
  if (!(g->flags & (vmenuItemListTOP_ARROW | vmenuItemListBOTTOM_ARROW))) return;
  int kind = lookKind();
  bool lookArrow = kind == vlafMOTIF || kind == vlafOPEN_LOOK;
  vcolorScheme colours{};
  if (lookArrow && window) {
    vwindowDetermineColors(window, kind == vlafMOTIF ? 0x50 : 0x4050, &colours);
    if (kind == vlafMOTIF) colours.entries[14] = nullptr;
  }
  vdrawSaveBracket saved;
  // The arrows lie outside the visible rectangle, in the space scrolling and opening reserved for
  // them, two units away from the rows.
  int top = visibleTop(g);
  if (g->flags & vmenuItemListTOP_ARROW)
    drawArrow({g->titleX, clamp16(top + 2), kArrowSize, kArrowSize}, false, lookArrow ? &colours : nullptr, lookArrow);
  if (g->flags & vmenuItemListBOTTOM_ARROW)
    drawArrow({g->titleX, clamp16(g->visible.y - 2 - kArrowSize), kArrowSize, kArrowSize}, true,
              lookArrow ? &colours : nullptr, lookArrow);
  saved.restore();
}

// Follows the pointer: over a selectable row it highlights it, elsewhere it removes the highlight,
// and beyond an edge with an arrow it starts automatic scrolling. Returns 1 when the list took the
// event and 0 when the pointer is none of its concern.
int listPointerMotion(vmenuItemList *list, vevent *event) {
  vmenuItemListGeometry *g = list->layout;
  if (!g) return 0;
  // Every motion cancels the running scroll; it is started again below if the pointer is still
  // beyond an edge, with the speed for its new distance.
  stopScrolling(list);
  int x = event->u.pointer.x, y = event->u.pointer.y;
  if (vrectContainsPoint(&g->visible, x, y)) {
    for (int i = g->firstVisible; i < g->lastVisible; ++i) {
      // A row owns its bottom edge but not its top, so a point on the border between two rows
      // belongs to the upper one only.
      if (y < rowBottom(g, i) || y >= rowTop(g, i)) continue;
      if (i == list->currentIndex) return 1;
      vmenuItem *item = itemAt(list, i);
      if (item && vmenuItemIsSelectable(item))
        setCurrentIndex(list, i, 0);
      else
        removeHighlight(list);
      return 1;
    }
    removeHighlight(list);
    return 1;
  }
  removeHighlight(list);
  vwindow *window = windowOf(list);
  int width = window ? window->rect.width : g->full.x + g->full.width;
  if (x < 0 || x >= width) return 0;
  int16_t start = 0;
  if (y < g->visible.y && (g->flags & vmenuItemListBOTTOM_ARROW)) {
    start = vmenuItemListSCROLL_DOWN;
    // Fast scrolling begins at the seventh unit beyond the edge on either side. Below, the first
    // unit has a distance of 1, so the test is for more than 6; above, the first has a distance of
    // 0, so it is for at least 6.
    if (g->visible.y - y > 6) start |= vmenuItemListSCROLL_FAST;
  } else if (y >= visibleTop(g) && (g->flags & vmenuItemListTOP_ARROW)) {
    start = vmenuItemListSCROLL_UP;
    if (y - visibleTop(g) >= 6) start |= vmenuItemListSCROLL_FAST;
  }
  if (!start) return 0;
  g->flags |= start;
  postScrollStep(list);
  return 1;
}

// Opens the current item's sub-menu if the item is enabled and its row is in view. Returns 0 when
// there is nothing to open; itemAt gives null when no item is current.
int listOpenSubMenu(vmenuItemList *list, vevent *event) {
  vmenuItemListGeometry *g = list->layout;
  vmenuItem *item = itemAt(list, list->currentIndex);
  if (!item || !vmenuItemIsEnabled(item)) return 0;
  if (g && (list->currentIndex < g->firstVisible || list->currentIndex >= g->lastVisible)) return 0;
  return vmenuItemPopupSubMenu(item, event);
}

// The least room between the titles and the accelerators' column.
constexpr int kAcceleratorGap = 15;

bool itemHasAccelerator(vmenuItem *item) { return vmenuItemGetAccelerator(item) != 0; }

// A cascading item: of the sub-menu kind, or holding a sub-menu.
bool itemHasSubMenu(vmenuItem *item) {
  return vmenuItemGetSubMenu(item) != nullptr || vclassIsSubclass(vmenuItemClassOf(item), vmenuSubMenuItemGetClass());
}

// Measures the items and builds a new layout with three columns: left marks, titles, and
// right-hand text. Each column is as wide as its widest entry. With 20, 100 and 30 and a gap of
// 15, the title column becomes 115 and the full width 165.
void listLayout(vmenuItemList *list, const vmenuFrameMetrics *m) {
  stopScrolling(list);
  int n = count(list);
  int titleColumn = 0, left = m->minLeftColumn, right = m->minRightColumn;
  int rowExtra = m->belowBaseline + m->extra;
  bool anyRight = false;
  // The structure already holds one row height, so n - 1 more are added; an empty list needs none.
  auto *g = static_cast<vmenuItemListGeometry *>(
      vmemAlloc(sizeof(vmenuItemListGeometry) + sizeof(int16_t) * static_cast<size_t>(std::max(0, n - 1))));
  *g = {};
  // Frees the new block if measuring an item raises. The list then still has its previous layout,
  // which is replaced only when the new one is complete.
  struct Free {
    vmenuItemListGeometry *g;
    ~Free() {
      if (g) vmemFree(g);
    }
  } keep{g};
  int total = 0;
  for (int i = 0; i < n; ++i) {
    vmenuItemSize size{};
    vmenuItemGetSize(itemAt(list, i), &size);
    titleColumn = std::max(titleColumn, static_cast<int>(size.titleWidth));
    left = std::max(left, static_cast<int>(size.left));
    right = std::max(right, static_cast<int>(size.right));
    if (size.right > 0) anyRight = true;
    g->rowHeights[i] = clamp16(size.ascent + rowExtra);
    total += g->rowHeights[i];
  }
  int mark = 0;
  switch (lookKind()) {
    case vlafWINDOWS:
      // Room for the sub-menu glyph is half its width rounded up, so a width of 7 gives 4.
      if (anyItem(list, itemHasSubMenu)) mark = (vlafGetGlyph(32)->pixmap.width + 1) / 2;
      break;
    case vlafWIN95:
      if (anyItem(list, itemHasSubMenu)) mark = (vlafGetGlyph(118)->pixmap.width + 1) / 2 + 1;
      break;
    default:
      if (anyRight) mark = kAcceleratorGap;
      break;
  }
  // The accelerators' column starts a gap after the longest title, so a
  // key's text never runs into its item's title.
  if (anyItem(list, itemHasAccelerator)) mark = std::max(mark, kAcceleratorGap);
  titleColumn += mark;
  g->full = {m->left, m->bottom, clamp16(left + titleColumn + right), clamp16(total)};
  g->visible = g->full;
  g->cellX = g->full.x;
  g->cellY = g->full.y;
  g->cellWidth = g->full.width;
  g->rowExtra = clamp16(rowExtra);
  g->titleX = clamp16(m->left + left);
  // Includes the frame's bottom edge, which listGetItemRect takes off again through cellY. A label
  // therefore sits belowBaseline above the bottom of its row.
  g->baselineOffset = clamp16(m->bottom + m->belowBaseline);
  g->titleColumn = clamp16(titleColumn);
  g->firstVisible = 0;
  g->lastVisible = clamp16(n);
  g->count = clamp16(n);
  freeLayout(list);
  list->layout = std::exchange(keep.g, nullptr);
  // Native menus taller than the screen break into columns.
  if ((lookFlags() & vlafNATIVE_MENU_BAR) && native(list)) {
    int screenHeight = vwindowGetRoot()->rect.height;
    bool breaks = total > screenHeight;
    // Breaks set by an earlier layout also count, so that the loop below clears them when the rows
    // now fit.
    for (int i = 0; i < n && !breaks; ++i) breaks = (itemAt(list, i)->flags & vmenuItemCOLUMN_BREAK) != 0;
    if (breaks) {
      int running = 0;
      for (int i = 0; i < n; ++i) {
        int h = list->layout->rowHeights[i];
        // A column needs at least one row, so a row taller than the screen starts no break at the
        // top. With a screen of 600 and rows of 250, the total reaches 500 after two; the third
        // would make 750, so it starts a new column at 250.
        bool starts = running > 0 && running + h > screenHeight;
        vmenuItemSetColumnBreak(itemAt(list, i), starts ? 1 : 0);
        running = starts ? h : running + h;
      }
    }
  }
}

// Gives the whole row as cell and the title's part of it as label; either may be null. Any index
// in the list is accepted, including rows scrolled out of view, and one outside it raises.
void listGetItemRect(vmenuItemList *list, int index, vrect *cell, vrect *label) {
  if (index < 0 || index >= count(list)) fail(&vexArgRangeClass, "no menu item at that index", "vmenuItemListGetItemRect");
  const vmenuItemListGeometry *g = list->layout ? list->layout : &kNoLayout;
  int top = rowTop(g, index);
  int h = height(g, index);
  int bottom = top - h;
  if (cell) *cell = {g->cellX, clamp16(bottom), g->cellWidth, clamp16(h)};
  // Taking rowExtra off the height leaves the item's ascent, since listLayout built the row from
  // those two.
  if (label)
    *label = {g->titleX, clamp16(bottom + g->baselineOffset - g->cellY), g->titleColumn, clamp16(h - g->rowExtra)};
}

// Null passes, because it means no item to both callers.
void checkMember(const vmenuItemList *list, const vmenuItem *item, const char *procedure) {
  if (item && vmenuItemListIndexOf(list, item) < 0) fail(&vexArgClass, "the item is not in the list", procedure);
}

void listSetDefault(vmenuItemList *list, vmenuItem *item) {
  checkMember(list, item, "vmenuItemListSetDefault");
  int index = item ? vmenuItemListIndexOf(list, item) : -1;
  if (index == list->defaultIndex) return;
  // The old default is looked up before the index changes, since the notification needs both items
  // for listNotify to repaint. Setting the same default again sends nothing.
  vmenuItem *old = itemAt(list, list->defaultIndex);
  list->defaultIndex = static_cast<int16_t>(index);
  if (native(list)) vmenuNativeSetDefaultItem(list->owner, item);
  vobjectSendValueNotify(vmenuItemListObject(list), names().defaultName, old, item);
}

// Only records the current item. Nothing is scrolled or repainted, unlike setCurrentIndex.
void listSetCurrent(vmenuItemList *list, vmenuItem *item) {
  checkMember(list, item, "vmenuItemListSetCurrent");
  list->currentIndex = static_cast<int16_t>(item ? vmenuItemListIndexOf(list, item) : -1);
}

void listSetOwner(vmenuItemList *list, vmenu *owner) {
  // The owner is stored before the items are given their list again, so an item that looks through
  // the list finds the new menu.
  list->owner = owner;
  for (int i = 0; i < count(list); ++i) vmenuItemSetItemList(itemAt(list, i), list);
}

vclass *buildListClass() {
  // The names are interned while the class is being built, before the slots that compare selectors
  // can run. The six stored-object functions must be listed in the order init, destroy, copy,
  // copy-init, load, store.
  return vclassBuildOnce(
      &listClass, superclassOfList, vmenuItemListRECORD_SIZE, sizeof(vmenuItemList), "vmenuItemList",
      [](vclass *) { names(); },
      vobjectStoredSlots({listInit, listDestroy, listCopy, listCopyInit, listLoadInit, listStore}),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, listPropagateNotify), vclassSlot(vobjectSLOT_NOTIFY, listNotify),
      vclassSlot(vobjectSLOT_OBSERVE_NOTIFY, listObserveNotify), vclassSlot(vobjectListSLOT_APPEND, listAppend),
      vclassSlot(vobjectListSLOT_REMOVE_AT, listRemoveAt), vclassSlot(vobjectListSLOT_SET_AT, listSetAt),
      vclassSlot(vobjectListSLOT_MOVE, listMove), vclassSlot(vmenuItemListSLOT_OPEN, listOpen),
      vclassSlot(vmenuItemListSLOT_CLOSE, listClose), vclassSlot(vmenuItemListSLOT_DRAW, listDraw),
      vclassSlot(vmenuItemListSLOT_SET_CURRENT_INDEX, setCurrentIndex),
      vclassSlot(vmenuItemListSLOT_POINTER_MOTION, listPointerMotion),
      vclassSlot(vmenuItemListSLOT_OPEN_SUB_MENU, listOpenSubMenu), vclassSlot(vmenuItemListSLOT_LAYOUT, listLayout),
      vclassSlot(vmenuItemListSLOT_GET_ITEM_RECT, listGetItemRect),
      vclassSlot(vmenuItemListSLOT_SET_DEFAULT, listSetDefault),
      vclassSlot(vmenuItemListSLOT_SET_CURRENT, listSetCurrent), vclassSlot(vmenuItemListSLOT_SET_OWNER, listSetOwner));
}

}  // namespace

// With a visible top of 100, rows of 20 and row 2 first, row 4 starts at 60 and the hidden row 1
// at 120.
int rowTop(const vmenuItemListGeometry *g, int index) {
  return visibleTop(g) + g->topOffset - span(g, g->firstVisible, index);
}

}  // namespace vmenuiteminternal

using namespace vmenuiteminternal;

vclass *vmenuItemListGetClass(void) {
  vmenuItemGetClass();
  return buildListClass();
}

vmenuItemList *vmenuItemListInitInPlace(void *memory) {
  return asList(vinstanceInitInPlace(memory, vmenuItemListGetClass()));
}

vmenuItemList *vmenuItemListCopyInPlace(vmenuItemList *source, void *memory) {
  return asList(vobjectCopyIntoClass(&source->list.object, memory, vmenuItemListGetClass()));
}

vmenuItemList *vmenuItemListLoad(void *memory, vresource resource) {
  return asList(vobjectLoadIntoClassOrOwn(memory, vmenuItemListGetClass(), resource));
}

void vmenuItemListDestroyInPlace(vmenuItemList *list) { vinstanceDestroy(&list->list.object.instance); }

vmenuItem *vmenuItemListItemAt(const vmenuItemList *list, int index) { return itemAt(list, index); }

// A null item gives -1, the same as one that is not in the list.
int vmenuItemListIndexOf(const vmenuItemList *list, const vmenuItem *item) {
  return item ? vobjectListIndex(&list->list, &item->object) : -1;
}

vmenuItem *vmenuItemListGetDefaultItem(const vmenuItemList *list) { return itemAt(list, list->defaultIndex); }
vmenuItem *vmenuItemListGetCurrentItem(const vmenuItemList *list) { return itemAt(list, list->currentIndex); }

// The result is not null even before a layout; it belongs to the list and holds until the next
// layout or change of items.
const vmenuItemListGeometry *vmenuItemListGetLayout(const vmenuItemList *list) {
  return list->layout ? list->layout : &kNoLayout;
}

// Chooses where the highlight starts. One look begins at the top row, one with no highlight, and
// the others at the default item or else the top. The direction of 1 moves on to the next
// selectable item if that row cannot be chosen.
void vmenuItemListHighlightInitial(vmenuItemList *list) {
  switch (lookKind()) {
    case vlafWINDOWS:
      vmenuItemListSetCurrentIndex(list, 0, 1);
      break;
    case vlafWIN95:
      removeHighlight(list);
      break;
    default:
      vmenuItemListSetCurrentIndex(list, list->defaultIndex >= 0 ? list->defaultIndex : 0, 1);
      break;
  }
}

// Moves the highlight by n rows for the keyboard. Where the look starts with a highlight and none
// is shown, the first step only shows it.
void vmenuItemListStep(vmenuItemList *list, int n) {
  int total = count(list);
  if (lookKind() == vlafWIN95 || list->currentIndex >= 0) {
    if (total == 0) return;
    // With no current item, 1 leads to row 0 and -1 to the last row. Going past an end lands on
    // the opposite end whatever the distance: of 5 rows, row 1 with n = -3 gives -2 and so row 4.
    int target = list->currentIndex >= 0 ? list->currentIndex + n : (n > 0 ? n - 1 : total + n);
    if (target < 0) target = total - 1;
    if (target >= total) target = 0;
    // Passing n as the direction makes the search skip unselectable items the way the user is
    // moving.
    vmenuItemListSetCurrentIndex(list, target, n);
    return;
  }
  vmenuItemListHighlightInitial(list);
}
