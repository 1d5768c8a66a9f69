// Showing a topic in a browser window: the history, the command states,
// the title and the Section Popup; and the text view class of browser
// windows, which shows the node text read-only, follows the pointer over
// links with the Hand cursor and follows a link released over.
#include <algorithm>
#include <cstring>

#include "dialog/menu/vmenuitem.h"
#include "helpdoc/vhelpdoctext.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "server/browser/browser.h"
#include "server/browser/browser_int.h"
#include "view/textview/vtextviewedit.h"
#include "window/draw/vdraw.h"
#include "window/native/vwindowmsw.h"

using namespace browserinternal;

namespace {

// Blocks the window for the scope unless it is blocked already.
struct BlockScope {
  // Stays null when the window was already blocked, so of nested scopes just the one that did the
  // blocking lifts it.
  vwindow *window = nullptr;
  explicit BlockScope(vwindow *w) {
    if (vwindowIsBlocked(w)) return;
    vwindowBlock(w);
    window = w;
  }
  ~BlockScope() {
    if (window) vwindowUnblock(window);
  }
  BlockScope(const BlockScope &) = delete;
  BlockScope &operator=(const BlockScope &) = delete;
};

// Appends the topic the window is still on, so it must run before browserShowNode overwrites
// document and nodeIndex. A full array grows by browserHISTORY_TRIM entries until the capacity
// reaches browserHISTORY_LIMIT; from then on the oldest browserHISTORY_TRIM entries are dropped to
// make room.
void record(browserDialog *w) {
  if (w->historyCount == w->historyCapacity) {
    if (w->historyCapacity >= browserHISTORY_LIMIT) {
      // The kept entries slide down to index 0; source and target can overlap, hence memmove.
      std::memmove(w->history, w->history + browserHISTORY_TRIM,
                   sizeof(browserHistoryEntry) * (w->historyCount - browserHISTORY_TRIM));
      w->historyCount -= browserHISTORY_TRIM;
    } else {
      int capacity = w->historyCapacity + browserHISTORY_TRIM;
      w->history = static_cast<browserHistoryEntry *>(vmemRealloc(w->history, sizeof(browserHistoryEntry) * capacity));
      w->historyCapacity = capacity;
    }
  }
  w->history[w->historyCount++] = {w->document, w->nodeIndex};
}

const vname *stateOf(bool enabled) { return enabled ? names().enabled : names().disabled; }


// Reads the window from the menu's window data and the node from the item's data, where
// sectionItem put it. browserSHOW_RECORD puts the topic being left into the history even when
// historyMode is not 0.
void sectionChosen(vmenuItem *item, vevent *) {
  vmenu *menu = item->list ? item->list->owner : nullptr;
  if (!menu) return;
  auto *w = static_cast<browserDialog *>(const_cast<void *>(vmenuWindow(menu)->data));
  auto *node = static_cast<helpdocNode *>(const_cast<void *>(item->data));
  if (!w || !node || !w->document) return;
  browserShowNode(w, w->document, node, browserSHOW_RECORD);
}

vmenuItem *sectionItem(helpdocNode *node) {
  vmenuItem *item = vmenuItemCreateOfClass(vmenuItemGetClass());
  // The guard owns the new item until release(), so a raise while it is being filled in does not
  // leak it.
  vinstanceGuard held(&item->object.instance);
  vmenuItemSetTitle(item, vscribeString(node->title ? node->title : ""));
  vmenuItemSetData(item, node);
  vmenuItemSetNotify(item, sectionChosen);
  held.release();
  return item;
}

}  // namespace

// ---- showing a node ----------------------------------------------------------------------------------

int browserShowNode(browserDialog *w, helpdocDocument *document, helpdocNode *node, int flags) {
  BlockScope blocked(browserWindowOf(w));
  // The range check comes before the subtraction below, which has a meaning just for a node inside
  // the document's array; a null node fails it too. With nodes loaded, &nodes[3] gives index 3.
  if (!document || !document->nodes || node < document->nodes || node >= document->nodes + document->nodeCount)
    _vexGenerate(&vexArgClass, vexSetMessage, "the node is not one of the document's", vexSetProcedureName,
                 "browserShowNode", vexEND);
  const int32_t index = static_cast<int32_t>(node - document->nodes);
  // Asking for the topic already current skips the text, history and popup work, and goes straight
  // on to opening or raising the window.
  if (document != w->document || index != w->nodeIndex) {
    // A window without a document has nothing to go back to. browserSHOW_NO_RECORD wins over
    // browserSHOW_RECORD when both are set; with neither, historyMode 0 records.
    if (w->document && !(flags & browserSHOW_NO_RECORD) && (gModule.historyMode == 0 || (flags & browserSHOW_RECORD)))
      record(w);
    w->document = document;
    w->nodeIndex = index;
    vhelpdocText *text = makeText(document, node);
    if (!text) return 0;
    // The view takes the text over, and setText destroys the one it replaces. Without a view
    // nobody would own the text, so it is destroyed here.
    if (w->helpView)
      vtextviewSetText(&w->helpView->view, &text->text);
    else
      helpdocDestroyNodeText(text);
    // The new text starts with no selection, so there is nothing to copy until notify reports one.
    browserSetCommandState(w, names().copy, names().disabled);
    // In a document of 5 nodes, index 0 disables the previous topic command and index 4 the next
    // topic command; a single node disables both.
    browserSetCommandState(w, names().previousTopic, stateOf(index != 0));
    browserSetCommandState(w, names().nextTopic, stateOf(index != document->nodeCount - 1));
    browserSetCommandState(w, names().goBack, stateOf(w->historyCount != 0));
    browserSetTitle(w, node->title);
    browserFillSectionPopup(w, document, node);
  }
  vwindow *window = browserWindowOf(w);
  if (!vwindowIsOpen(window))
    vwindowOpen(window);
  else if (flags & browserSHOW_RAISE)
    vwindowRaise(window);
  return 1;
}

// Call this while the documents still exist, as freeDocuments does before helpdocClose. Each
// window that refers to one of them loses its topic and history and, if open, is closed; the loop
// ends after a pass that closes nothing.
void browserForgetDocuments(helpdocDocument *const *documents, int count) {
  if (count <= 0) return;
  auto gone = [&](const helpdocDocument *document) {
    return document && std::find(documents, documents + count, document) != documents + count;
  };
  // The text on show counts too: a topic whose text could not be made
  // leaves the one before it on show, not always in the history.
  auto refers = [&](const browserDialog *w) {
    if (gone(w->document)) return true;
    for (int i = 0; i < w->historyCount; ++i)
      if (gone(w->history[i].document)) return true;
    vtext *shown = w->helpView ? vtextviewGetText(&w->helpView->view) : nullptr;
    // The class is checked before the cast, since just a help text has a document field to read.
    return shown && vclassIsSubclass(vtextClassOf(shown), helpdocGetTextClass()) &&
           gone(reinterpret_cast<vhelpdocText *>(shown)->document);
  };
  // What a window showed is forgotten first, so nothing reads it after the
  // close. A window not open (its topic could not be made) only forgets.
  // Closing takes a window out of the list: the next one is looked for
  // from the start again.
  for (bool closed = true; closed;) {
    closed = false;
    browserWindowIterator iterator;
    browserIterateWindows(&iterator);
    while (browserNextWindow(&iterator)) {
      browserDialog *w = iterator.current;
      if (!refers(w)) continue;
      w->document = nullptr;
      w->nodeIndex = -1;
      w->historyCount = 0;
      vwindow *window = browserWindowOf(w);
      if (!vwindowIsOpen(window)) continue;
      // A raise while closing one window is discarded so that the remaining windows are still
      // dealt with.
      vexDiscarding([&] { vwindowClose(window); });
      closed = true;
      break;
    }
  }
  // The hook runs after the windows are done, and also when none of them referred to the
  // documents.
  if (const browserHooks *hooks = browserGetHooks(); hooks && hooks->documentsClosing)
    hooks->documentsClosing(documents, count);
}

// The nodes are loaded first because nodeCount and nodes are relied on right after. A bad index
// returns 0 here, whereas browserShowNode raises for a bad node.
int browserShowNodeIndex(browserDialog *w, helpdocDocument *document, int32_t index, int flags) {
  if (!document) return 0;
  helpdocLoadNodes(document);
  if (document->nodeCount <= 0 || index < 0 || index >= document->nodeCount) return 0;
  return browserShowNode(w, document, &document->nodes[index], flags);
}

// Rebuilds the popup as ancestors, the node itself, then its children, with the node chosen. For
// node C under B under A, with children D and E, the items are A, B, C, D, E, the value is 2 and
// the maximum 4.
void browserFillSectionPopup(browserDialog *w, helpdocDocument *document, helpdocNode *node) {
  if (!w->sectionPopup || !document || !document->nodes) return;
  vmenu *menu = vcontrolOptionMenuGetMenu(w->sectionPopup);
  if (!menu) return;
  // The items go later: one of them may be the item being chosen now.
  for (int i = vmenuGetItemCount(menu) - 1; i >= 0; --i) {
    // Going from the last item to the first keeps the remaining indices valid as items are
    // removed.
    vmenuItem *item = vmenuGetItemAt(menu, i);
    vmenuRemoveItem(menu, item);
    vinstanceDestroyLater(&item->object.instance);
  }
  const int32_t count = document->nodeCount;
  // The node and its ancestors, the top one first; the walk is bounded by
  // the node count whatever the parent links say.
  int position = -1;
  helpdocNode *at = node;
  for (int32_t steps = 0; at && steps < count; ++steps) {
    vmenuItem *item = sectionItem(at);
    vmenuAddItem(menu, item);
    // The climb starts at the node, so each ancestor is moved to the front, pushing the node one
    // place down; position counts along and ends as the node's index.
    vmenuMoveItem(menu, item, 0);
    ++position;
    at = at->parent >= 0 && at->parent < count ? &document->nodes[at->parent] : nullptr;
  }
  int32_t child = node->firstChild;
  // The step limit ends the loop even if the sibling links form a cycle.
  for (int32_t steps = 0; child >= 0 && child < count && steps < count; ++steps) {
    helpdocNode *c = &document->nodes[child];
    vmenuAddItem(menu, sectionItem(c));
    child = c->nextSibling;
  }
  vcontrol *control = vcontrolOptionMenuControl(w->sectionPopup);
  // The maximum is set before the value, so that the value lies within the new range when it is
  // set.
  vcontrolSetMax(control, vmenuGetItemCount(menu) - 1);
  vcontrolSetValue(control, position);
  vobjectSendNotify(vcontrolOptionMenuObject(w->sectionPopup), names().minSize);
  vdialogItemInval(vcontrolOptionMenuItem(w->sectionPopup), 0);
}

// ---- the text view -----------------------------------------------------------------------------------

namespace {

browserTextview *asView(void *object) { return static_cast<browserTextview *>(object); }
vclass *viewSuper() { return vtextviewGetClass(); }
// The cast relies on this view being given node texts and no others; with no text it yields null.
vhelpdocText *nodeText(browserTextview *bv) { return reinterpret_cast<vhelpdocText *>(bv->view.text); }

// The right and bottom edges are outside: x 10 with width 5 covers 10 to 14.
bool inside(const vrect *r, int x, int y) { return x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height; }

void clearViewFields(browserTextview *bv) {
  bv->trackedLink = nullptr;
  bv->highlighted = 0;
  bv->shownCursor = nullptr;
}

void viewInit(vinstance *instance) {
  vclassGetSlot(viewSuper(), vinstanceSLOT_INIT)(instance);
  clearViewFields(asView(instance));
}

// The fields are cleared before the superclass loads, so an override reached from there, such as
// setRect reading shownCursor, does not see leftover memory, and once more afterwards.
void viewLoadInit(vobject *memory, vresource resource) {
  clearViewFields(asView(memory));
  vclassGetSlot(viewSuper(), vobjectSLOT_LOAD_INIT)(memory, resource);
  browserTextview *bv = asView(memory);
  clearViewFields(bv);
  vtextviewSetUnfocusHilite(&bv->view, vtextviewHILITE_NONE);
  vtextviewSetInputEnabled(&bv->view, 0);
}

int32_t contentWidth(vtextview *v) {
  return std::clamp<int32_t>(vtextviewGetContentRect(v)->width, 0, helpdocMAX_UNITS);
}

// The position under a window point inside the text's content, else -1.
int32_t positionAt(vtextview *v, int x, int y) {
  // The point is tested first so that one in the margin is not taken for a nearby position in the
  // text.
  if (!v->text || !inside(vtextviewGetContentRect(v), x, y)) return -1;
  int32_t position = 0;
  vtextviewPositionFromPoint(v, x, y, &position, nullptr);
  return position;
}

void selectRange(vtextview *v, int32_t start, int32_t end) {
  if (v->text && v->selection) vtextSetSelectionRange(v->text, v->selection, start, end);
}

// A press on a link with the configured click count starts tracking: the link is selected as a
// highlight and the superclass is not called, so no ordinary selection begins. Other presses go to
// the superclass.
int buttonDown(vdialogItem *item, vevent *event) {
  browserTextview *bv = asView(item);
  vtextview *v = &bv->view;
  const int x = event->u.pointer.x, y = event->u.pointer.y;
  if (v->text && inside(vtextviewGetContentRect(v), x, y) && event->u.pointer.clickCount == gModule.clickCount) {
    int32_t position = 0;
    vtextviewPositionFromPoint(v, x, y, &position, nullptr);
    if (helpdocLink *link = helpdocFindLink(nodeText(bv), position)) {
      browserSetCursor(bv, gModule.hand);
      // Once set, this sends drag, dragQueued and buttonUp to browserTrackLink instead of the
      // superclass.
      bv->trackedLink = link;
      selectRange(v, link->offset, link->offset + link->length);
      bv->highlighted = 1;
      return 1;
    }
  }
  static const vname *select = vnameInternLiteral("Select");
  static const vname *adjust = vnameInternLiteral("Adjust");
  // Interned names can be compared by pointer. The I-beam stays up during the selection until
  // buttonUp takes it down.
  if (event->binding == select || event->binding == adjust) browserSetCursor(bv, gModule.ibeam);
  return vclassGetSlot(viewSuper(), vdialogItemSLOT_BUTTON_DOWN)(item, event);
}

int drag(vdialogItem *item, vevent *event) {
  browserTextview *bv = asView(item);
  if (!bv->trackedLink) return vclassGetSlot(viewSuper(), vdialogItemSLOT_DRAG)(item, event);
  browserTrackLink(bv, event);
  return 1;
}

int dragQueued(vdialogItem *item, vevent *event) {
  browserTextview *bv = asView(item);
  if (!bv->trackedLink) return vclassGetSlot(viewSuper(), vdialogItemSLOT_DRAG_QUEUED)(item, event);
  browserTrackLink(bv, event);
  return 1;
}

int buttonUp(vdialogItem *item, vevent *event) {
  browserTextview *bv = asView(item);
  browserSetCursor(bv, nullptr);
  if (!bv->trackedLink) return vclassGetSlot(viewSuper(), vdialogItemSLOT_BUTTON_UP)(item, event);
  // Tracks once more with the release point, so highlighted tells whether the pointer was let go
  // over the link, not where the last drag left it.
  browserTrackLink(bv, event);
  helpdocLink *link = bv->trackedLink;
  const bool over = bv->highlighted != 0;
  if (over) {
    vwindow *window = vdialogItemGetWindow(item);
    if (window && browserIsBrowser(window)) {
      // The event's point is relative to the window, so the window's origin is added: a window at
      // 100, 200 and a point 15, 30 give 115, 230.
      const int x = window->rect.x + event->u.pointer.x, y = window->rect.y + event->u.pointer.y;
      // Following the link may replace this view's text (and the link
      // with it): the view forgets the link first.
      bv->trackedLink = nullptr;
      bv->highlighted = 0;
      browserFollowLink(reinterpret_cast<browserDialog *>(window), link, x, y);
    }
  }
  bv->trackedLink = nullptr;
  bv->highlighted = 0;
  return 1;
}

int motion(vdialogItem *item, vevent *event) {
  browserTextview *bv = asView(item);
  vhelpdocText *text = nodeText(bv);
  // With no links to look for, the superclass handles the motion; otherwise the cursor is either
  // the hand or none.
  if (!text || text->linkCount <= 0) return vclassGetSlot(viewSuper(), vdialogItemSLOT_POINTER_MOTION)(item, event);
  const int32_t position = positionAt(&bv->view, event->u.pointer.x, event->u.pointer.y);
  browserSetCursor(bv, position >= 0 && helpdocFindLink(text, position) ? gModule.hand : nullptr);
  return 1;
}

void setRect(vdialogItem *item, const vrect *rect) {
  browserTextview *bv = asView(item);
  // The cursor rectangle was registered for the present text area and browserSetCursor recomputes
  // that area to remove it, so this must come before the size changes.
  if (bv->shownCursor) browserSetCursor(bv, nullptr);
  vclassGetSlot(viewSuper(), vdialogItemSLOT_SET_RECT)(item, rect);
  // The text is laid out again for the new content width, which contentWidth holds between 0 and
  // helpdocMAX_UNITS.
  if (bv->view.text) helpdocSetTextWidth(nodeText(bv), contentWidth(&bv->view));
}

void drawCaret(vtextview *, const vrect *) {}

// The view has no caret to move: Up and Down scroll it a line, as PgUp and
// PgDn scroll it a page.
int issueSelector(vobject *object, int selector, vdict *arguments) {
  if (selector == vdialogItemUP) selector = vtextviewSELECT_SCROLL_UP_LINE;
  else if (selector == vdialogItemDOWN) selector = vtextviewSELECT_SCROLL_DOWN_LINE;
  return vclassGetSlot(viewSuper(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
}

void drawRun(vtextview *v, const char *characters, int32_t count, vtextStyle *style) {
  double x = 0, y = 0;
  // The start of the run is taken before the superclass draws, because drawing the characters
  // moves the current point.
  vdrawGetCurrentPointFloat(&x, &y);
  vclassGetSlot(viewSuper(), vtextviewSLOT_DRAW_RUN_DECORATION)(v, characters, count, style);
  if (!style || vtextStyleGetBoolean(style, helpdocGetDashedUnderlineName()) != 1) return;
  static const float dash[2] = {2.0f, 2.0f};
  // Saving the graphics state keeps the line width and dash pattern from affecting later drawing.
  vdrawCurrentOps->gSave();
  vdrawCurrentOps->setLineWidth(1.0);
  vdrawCurrentOps->setDash(2, dash, 0.0);
  // The line runs backwards from the end of the run to its start, one unit lower in y: a run from
  // 10, 50 to 70, 50 is underlined from 70, 49 to 10, 49.
  vdrawCurrentPathOps->rMoveTo(0, -1);
  vdrawCurrentPathOps->lineToFloat(x, y - 1);
  vdrawCurrentPathOps->stroke();
  vdrawCurrentOps->gRestore();
}

// The view owns its text and selection. Both old pointers are saved before the superclass replaces
// the text, and the old selection is destroyed before the text it belongs to. Setting the same
// text again renews the selection but keeps the text.
void setText(vtextview *v, vtext *text) {
  browserTextview *bv = asView(v);
  vtext *old = v->text;
  vtextSelection *oldSelection = v->selection;
  vclassGetSlot(viewSuper(), vtextviewSLOT_SET_TEXT)(v, text);
  v->selection = nullptr;
  if (old && oldSelection) vtextDestroySelection(old, oldSelection);
  if (old && old != text) helpdocDestroyNodeText(reinterpret_cast<vhelpdocText *>(old));
  // The tracked link may lie in the text just destroyed, so it must not survive the change.
  bv->trackedLink = nullptr;
  bv->highlighted = 0;
  if (text) {
    vtextviewSetSelection(v, vtextCreateSelection(text));
    helpdocSetTextWidth(reinterpret_cast<vhelpdocText *>(text), contentWidth(v));
  }
}

void notify(vtextview *v, vevent *event, int code) {
  if (code == vtextviewNOTIFY_SELECTION) {
    vwindow *window = vdialogItemGetWindow(&v->item);
    if (window && browserIsBrowser(window)) {
      // An empty range, such as start 5 and end 5, counts as no selection and disables Copy.
      const bool some = v->selection && v->selection->end > v->selection->start;
      browserSetCommandState(reinterpret_cast<browserDialog *>(window), names().copy, stateOf(some));
    }
  }
  vclassGetSlot(viewSuper(), vtextviewSLOT_NOTIFY)(v, event, code);
}

}  // namespace

void browserinternal::drawBrowserRun(vtextview *v, const char *characters, int32_t count, vtextStyle *style) {
  drawRun(v, characters, count, style);
}

// Keeps at most one cursor rectangle, recorded in shownCursor; a null cursor just removes it.
// Without an open window nothing changes, shownCursor included, so the record keeps matching what
// was registered.
void browserSetCursor(browserTextview *view, vcursor *cursor) {
  if (cursor == view->shownCursor) return;
  vwindow *window = vdialogItemGetWindow(&view->view.item);
  if (!window || !vwindowIsOpen(window)) return;
  vrect rect;
  vtextviewGetWindowTextRect(&view->view, &rect);
  if (view->shownCursor) vwindowRemoveCursorRect(window, view->shownCursor, &rect);
  if (cursor) vwindowAddCursorRect(window, cursor, &rect);
  view->shownCursor = cursor;
}

void browserTrackLink(browserTextview *view, vevent *event) {
  helpdocLink *link = view->trackedLink;
  if (!link) return;
  vtextview *v = &view->view;
  int32_t position = -1;
  if (v->text) vtextviewPositionFromPoint(v, event->u.pointer.x, event->u.pointer.y, &position, nullptr);
  // The end position counts as over: a link at offset 10 of length 5 accepts 10 to 15. The
  // rectangle test rejects points outside the content that were still given a position within the
  // link.
  const bool over = position >= link->offset && position <= link->offset + link->length &&
                    inside(vtextviewGetContentRect(v), event->u.pointer.x, event->u.pointer.y);
  if (over && !view->highlighted) {
    selectRange(v, link->offset, link->offset + link->length);
    view->highlighted = 1;
  } else if (!over && view->highlighted) {
    // An empty selection at 0 removes the highlight; trackedLink stays set, so moving back over
    // the link highlights it again.
    selectRange(v, 0, 0);
    view->highlighted = 0;
  }
}

namespace browserinternal {

void buildTextviewClasses() {
  Module &m = gModule;
  vclassBuildOnce(&m.textviewClass, vtextviewGetClass, vtextviewRECORD_SIZE, sizeof(browserTextview),
                  "browserTextview", vclassSlot(vinstanceSLOT_INIT, viewInit),
                  vclassSlot(vobjectSLOT_LOAD_INIT, viewLoadInit), vclassSlot(vdialogItemSLOT_BUTTON_DOWN, buttonDown),
                  vclassSlot(vdialogItemSLOT_BUTTON_UP, buttonUp), vclassSlot(vdialogItemSLOT_DRAG, drag),
                  vclassSlot(vdialogItemSLOT_DRAG_QUEUED, dragQueued),
                  vclassSlot(vdialogItemSLOT_POINTER_MOTION, motion), vclassSlot(vdialogItemSLOT_SET_RECT, setRect),
                  vclassSlot(vtextviewSLOT_DRAW_CARET, drawCaret),
                  vclassSlot(vtextviewSLOT_DRAW_RUN_DECORATION, drawRun), vclassSlot(vtextviewSLOT_SET_TEXT, setText),
                  vclassSlot(vtextviewSLOT_NOTIFY, notify), vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector));
  // The view puts its cursors up itself.
  vclassSetSlot(m.textviewClass, vtextviewWORD_IBEAM, static_cast<vcursor *>(nullptr));
  buildPopupTextviewClass();
}

}  // namespace browserinternal

// Turns a raise while making the text into a null result, which browserShowNode answers by
// returning 0 and leaving the view's text as it was.
vhelpdocText *browserinternal::makeText(helpdocDocument *document, helpdocNode *node) {
  vhelpdocText *text = nullptr;
  vexWITH_HANDLING {
    text = helpdocGetNodeText(document, node);
  } vexON_EXCEPTION {
    text = nullptr;
    vexDISCARD();
  } vexEND_HANDLING;
  return text;
}
