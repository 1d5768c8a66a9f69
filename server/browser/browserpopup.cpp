// The popup link window: one small window, reused for every popup link,
// showing the link's topic centred on the click and sized to its text, in a
// frame, above the browser window that opened it; any click or key stroke
// in it closes it on release, as does one in any browser window (see
// browser.cpp), iconifying it or closing the browser window.
#include <algorithm>

#include "runtime/vex.h"
#include "runtime/vname.h"
#include "server/browser/browser.h"
#include "server/browser/browser_int.h"
#include "server/resource/helpsrv.h"
#include "window/color/vcolorscheme.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"

using namespace browserinternal;

namespace {

Popup *asPopup(void *object) { return static_cast<Popup *>(object); }
vclass *dialogSuper() { return vdialogGetClass(); }


void popupDestroy(vinstance *instance) {
  if (gModule.popup == &asPopup(instance)->dialog) {
    gModule.popup = nullptr;
    gModule.popupOwner = nullptr;
  }
  vclassGetSlot(dialogSuper(), vinstanceSLOT_DESTROY)(instance);
}

void popupLoadInit(vobject *object, vresource resource) {
  Popup *p = asPopup(object);
  p->helpView = nullptr;
  vclassGetSlot(dialogSuper(), vobjectSLOT_LOAD_INIT)(object, resource);
  p->helpView = nullptr;
  vdialogItemList *list = vdialogGetItemList(&p->dialog);
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (vobjectGetTag(vdialogItemObject(item)) == names().helpView &&
        vclassIsSubclass(vobjectClassOf(vdialogItemObject(item)), gModule.textviewClass)) {
      p->helpView = reinterpret_cast<browserTextview *>(item);
      break;
    }
  }
  // One popup window for the whole module: a later one takes the place.
  gModule.popup = &p->dialog;
}

void popupClose(vwindow *window) {
  Popup *p = asPopup(window);
  if (gModule.popup == &p->dialog) gModule.popupOwner = nullptr;
  if (p->helpView) vtextviewSetText(&p->helpView->view, nullptr);
  vclassGetSlot(dialogSuper(), vwindowSLOT_CLOSE)(window);
}

void popupIconify(vwindow *window) { vwindowClose(window); }

int swallow(vwindow *, vevent *) { return 1; }
int closeOnRelease(vwindow *window, vevent *) {
  vwindowClose(window);
  return 1;
}

// A one-pixel frame of the text's colour along the window's edge, in the
// band the view leaves free, so the popup stands out of the page it covers.
void popupDraw(vwindow *window) {
  vclassGetSlot(dialogSuper(), vwindowSLOT_DRAW)(window);
  vdrawSaveBracket saved;
  const int width = window->rect.width, height = window->rect.height;
  // The band round the view takes the page's colour, so the popup reads as
  // one piece of page inside its frame (the dialog's own ground is the
  // button face in the looks that follow the system colours).
  Popup *p = asPopup(window);
  if (p->helpView) {
    if (vcolorShared *page = vdialogItemDetermineColor(vtextviewItem(&p->helpView->view), vcolorSchemeBACKGROUND)) {
      vdrawCurrentOps->setColor(page);
      const vrect view = *vdialogItemGetRect(vtextviewItem(&p->helpView->view));
      vdrawFillRect(1, 1, width - 2, view.y - 1);
      vdrawFillRect(1, view.y + view.height, width - 2, height - 1 - view.y - view.height);
      vdrawFillRect(1, view.y, view.x - 1, view.height);
      vdrawFillRect(view.x + view.width, view.y, width - 1 - view.x - view.width, view.height);
    }
  }
  if (vcolorShared *foreground = vwindowDetermineColor(window, vcolorSchemeFOREGROUND))
    vdrawCurrentOps->setColor(foreground);
  vdrawFillRect(0, 0, width, 1);
  vdrawFillRect(0, height - 1, width, 1);
  vdrawFillRect(0, 0, 1, height);
  vdrawFillRect(width - 1, 0, 1, height);
}

// In a popup, link runs keep the text's colour and lose their solid
// underline; popup links keep the dashed one.
void popupDrawRun(vtextview *v, const char *characters, int32_t count, vtextStyle *style) {
  if (style) vtextAttributesSetBoolean(&style->object, vtextGetName(vtextNAME_UNDERLINE), 0);
  drawBrowserRun(v, characters, count, style);
}

void popupRunAppearance(vtextview *v, vtextStyle *style) {
  vcolorShared *colour = vdrawCurrentState ? vdrawCurrentState->foreground : nullptr;
  if (colour) vcolorRetain(colour);
  struct Held {
    vcolorShared *colour;
    ~Held() {
      if (colour) vcolorRelease(colour);
    }
  } held{colour};
  vclassGetSlot(gModule.textviewClass, vtextviewSLOT_SET_RUN_APPEARANCE)(v, style);
  if (colour) vdrawCurrentOps->setColor(colour);
}

}  // namespace

namespace browserinternal {

void buildPopupClass() {
  vclassBuildOnce(&gModule.popupClass, vdialogGetClass, vdialogRECORD_SIZE, sizeof(Popup), "popupLinkDialog",
                  vclassSlot(vinstanceSLOT_DESTROY, popupDestroy), vclassSlot(vobjectSLOT_LOAD_INIT, popupLoadInit),
                  vclassSlot(vwindowSLOT_CLOSE, popupClose), vclassSlot(vwindowSLOT_ICONIFY, popupIconify),
                  vclassSlot(vwindowSLOT_DRAW, popupDraw),
                  vclassSlot(vwindowSLOT_HANDLE_BUTTON_DOWN, swallow),
                  vclassSlot(vwindowSLOT_HANDLE_BUTTON_UP, closeOnRelease),
                  vclassSlot(vwindowSLOT_HANDLE_DRAG, swallow), vclassSlot(vwindowSLOT_HANDLE_DRAG_QUEUED, swallow),
                  vclassSlot(vwindowSLOT_HANDLE_KEY_DOWN, swallow),
                  vclassSlot(vwindowSLOT_HANDLE_KEY_UP, closeOnRelease));
}

void buildPopupTextviewClass() {
  vclassBuildOnce(&gModule.popupTextviewClass, gModule.textviewClass, vtextviewRECORD_SIZE, sizeof(browserTextview),
                  "popupTextview", vclassSlot(vtextviewSLOT_DRAW_RUN_DECORATION, popupDrawRun),
                  vclassSlot(vtextviewSLOT_SET_RUN_APPEARANCE, popupRunAppearance));
}

bool closeOpenPopup() {
  if (!gModule.popup || !vwindowIsOpen(&gModule.popup->window)) return false;
  vwindowClose(&gModule.popup->window);
  return true;
}

void closePopupOf(browserDialog *window) {
  if (gModule.popupOwner != window) return;
  gModule.popupOwner = nullptr;
  if (gModule.popup && vwindowIsOpen(&gModule.popup->window)) vwindowClose(&gModule.popup->window);
}

}  // namespace browserinternal

// ---- showing and sizing ------------------------------------------------------------------------------

vdialog *browserGetPopup(void) { return gModule.popup; }
browserDialog *browserGetPopupOwner(void) { return gModule.popupOwner; }

void browserShowPopup(browserDialog *window, helpdocDocument *document, helpdocNode *node, int x, int y) {
  start();
  vhelpdocText *text = makeText(document, node);
  if (!text) return;
  struct TextHeld {
    vhelpdocText *text;
    ~TextHeld() {
      if (text) helpdocDestroyNodeText(text);
    }
  } held{text};
  if (!gModule.popup) {
    vdialog *loaded = helpsrvLoadDialog(names().popupLink);
    if (!vclassIsSubclass(vobjectClassOf(vdialogObject(loaded)), gModule.popupClass)) {
      vdialogDestroy(loaded);
      _vexGenerate(&vexArgClass, vexSetMessage, "the popup window is not a popupLinkDialog", vexSetProcedureName,
                   "browserShowPopup", vexEND);
    }
    gModule.popup = loaded;
  }
  Popup *p = asPopup(gModule.popup);
  if (!p->helpView) return;
  // The popup is owned by the browser window it shows for, so that window
  // never comes up over it; another window's popup is made anew for this
  // one (the owner is fixed while a window shows).
  vwindow *popupWindow = &gModule.popup->window;
  vwindow *owner = browserWindowOf(window);
  if (vwindowGetLeader(popupWindow) != owner) {
    if (vwindowIsOpen(popupWindow)) vwindowClose(popupWindow);
    vwindowSetLeader(popupWindow, owner);
  }
  vtextviewSetText(&p->helpView->view, &held.text->text);
  held.text = nullptr;
  browserSizePopup(gModule.popup);
  vrect rect = *vwindowGetRect(popupWindow);
  rect.x = x - rect.width / 2;
  rect.y = y - rect.height / 2;
  vrect placed;
  vrectMoveInside(&rect, vwindowGetRect(vwindowGetRoot()), &placed);
  vwindowSetPosition(popupWindow, placed.x, placed.y);
  gModule.popupOwner = window;
  vwindowOpen(popupWindow);
}

void browserSizePopup(vdialog *popup) {
  Popup *p = asPopup(popup);
  if (!p->helpView) return;
  vdialogItem *item = vtextviewItem(&p->helpView->view);
  const int screenWidth = vwindowGetRect(vwindowGetRoot())->width;
  const int step = (static_cast<int>(0.6 * screenWidth) - 200) / 4;
  int width = 200, naturalWidth = 0, naturalHeight = 0;
  for (int k = 0; k <= 4; ++k) {
    width = 200 + k * step;
    vrect r = *vdialogItemGetRect(item);
    r.width = width;
    vdialogItemSetRect(item, &r);
    vdialogItemGetNaturalSize(item, &naturalWidth, &naturalHeight);
    if (naturalHeight < 0.4 * width) break;
  }
  width = std::min(width, naturalWidth);
  vwindowSetMinSize(&popup->window, 20, 20);
  vwindowSetSize(&popup->window, width + 8, naturalHeight + 8);
  // The view fills the window inside its 4-pixel frame.
  vrect r = *vdialogItemGetRect(item);
  r.x = 4;
  r.y = 4;
  r.width = width;
  r.height = naturalHeight;
  vdialogItemSetRect(item, &r);
}
