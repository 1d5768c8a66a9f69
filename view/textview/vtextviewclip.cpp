// The clipboard side of a text view: the two shared clipboard objects, the
// requests views make for deliveries, the paste handler that inserts what
// arrives, copying a selection to a clipboard, and the undo groups that name
// each edit.
//
// Deliveries are kept apart per request: every request gets a clipboard
// object of its own (of the same class as the shared one) whose receiver
// word names its record, so a delivery always reaches the view that asked,
// in the order the clipboard serves them. A view that dies or attaches
// another text withdraws its requests; a request the clipboard drops (the
// desktop's clipboard could not be opened) is forgotten at once.
#include <utility>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "resource/objects/vundo.h"
#include "text/vtext.h"
#include "view/textview/vtextview.h"
#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewtrack_int.h"
#include "window/app/vclipboard.h"
#include "window/native/vclpbdsys.h"
#include "window/native/vwindowmsw.h"

namespace {

struct Request {
  vclipboard *object;
  vtextview *view;
  Request *next;
};

struct ClipState {
  Request *requests;  // oldest first
  vclass *undoClass;
};
ClipState state;

vclipboard *&shared(int which) {
  vtextviewModule *m = _vtextviewModule();
  return which == _vtextviewCLIP_GLOBAL ? m->globalClipboard : m->selectionClipboard;
}

vclass *clipboardClass(int which) {
  return which == _vtextviewCLIP_GLOBAL ? vclipboardGetDefaultGlobalClass() : vclipboardGetDefaultSelectionClass();
}

// A new clipboard object of the kind with the paste handler, or none while
// the native clipboards are not started.
vclipboard *makeObject(int which);

// Unlinks the record (when still listed); true when it was.
bool unlink(Request *record) {
  for (Request **at = &state.requests; *at; at = &(*at)->next)
    if (*at == record) {
      *at = record->next;
      return true;
    }
  return false;
}

void destroyRequest(Request *record) {
  vclipboard *object = record->object;
  vmemFree(record);
  if (object) vinstanceDestroy(&object->instance);
}

// Whether the system clipboard still holds the object's request in its
// queue (waiting behind the one being served).
bool waiting(vclipboard *object) {
  vclpbdsys *system = _vclpbdsysGetSystem();
  if (!system) return false;
  for (vclpbdsysRequest *record = system->queue; record; record = record->next)
    if (record->requester == object) return true;
  return false;
}

// The receive function of every clipboard object of the views.
void pasteHandler(vclipboard *clipboard, vinstance *scrap) {
  vinstanceGuard data(scrap);
  Request *record = reinterpret_cast<Request *>(clipboard->receiver);
  if (!record || !unlink(record)) return;  // a shared object: nobody asked through it
  struct Retire {
    Request *record;
    ~Retire() { destroyRequest(record); }
  } retire{record};
  if (!record->view || !scrap) return;
  vstrGuard characters(vstrFromScribe(vscrapStringGet(vdelegatorStackOf(scrap)), nullptr));
  size_t length = vstrLength(characters.get());
  if (length > static_cast<size_t>(vtextMAX_LENGTH)) {
    vwindowBeep();
    return;
  }
  _vtextviewInsertAtSelection(record->view, characters.get(), static_cast<int32_t>(length), "Paste");
}

// ---- the view undo action ----------------------------------------------------------------------

struct ViewUndo {
  vundoAction action;
  vtextview *view;
  vundoActionList *list;
};

ViewUndo *asViewUndo(vundoAction *action) { return reinterpret_cast<ViewUndo *>(action); }

void viewUndoInit(vinstance *instance) {
  vclassGetSlot(vundoGetActionClass(), vinstanceSLOT_INIT)(instance);
  ViewUndo *undo = reinterpret_cast<ViewUndo *>(instance);
  undo->view = nullptr;
  undo->list = nullptr;
}

void viewUndoDestroy(vinstance *instance) {
  ViewUndo *undo = reinterpret_cast<ViewUndo *>(instance);
  if (vundoActionList *list = std::exchange(undo->list, nullptr)) vinstanceDestroy(&list->action.instance);
  vclassGetSlot(vundoGetActionClass(), vinstanceSLOT_DESTROY)(instance);
}

const char *viewUndoName(vundoAction *action) {
  vundoActionList *list = asViewUndo(action)->list;
  return list && list->name ? list->name : "";
}

void viewUndoPerform(vundoAction *action) {
  ViewUndo *undo = asViewUndo(action);
  if (undo->list) vundoActionPerform(&undo->list->action);
  vclassGetSlot(vundoGetActionClass(), vundoSLOT_PERFORM)(action);
  if (undo->view && undo->view->text && undo->view->selection) vtextviewScrollToSelection(undo->view, 24);
}

}  // namespace

vclass *_vtextviewGetUndoActionClass(void) {
  return vclassBuildOnce(&state.undoClass, vundoGetActionClass, vundoRECORD_SIZE, sizeof(ViewUndo),
                         "_vtextviewUndoAction", vclassSlot(vinstanceSLOT_INIT, viewUndoInit),
                         vclassSlot(vinstanceSLOT_DESTROY, viewUndoDestroy),
                         vclassSlot(vundoSLOT_GET_ACTION_NAME, viewUndoName),
                         vclassSlot(vundoSLOT_PERFORM, viewUndoPerform));
}

void _vtextviewCloseUndoGroup(vtextview *view, const char *name) {
  vtext *text = view->text;
  if (!text || !text->undo) return;
  vundoActionList *list = std::exchange(text->undo, nullptr);
  list->name = name;
  ViewUndo *undo = reinterpret_cast<ViewUndo *>(vinstanceCreate(_vtextviewGetUndoActionClass()));
  undo->view = view;
  undo->list = list;
  vinstanceGuard held(&undo->action.instance);
  vundoActionPerform(&undo->action);
  // Without a hook the guard destroys the action.
  if (view->undoHook) view->undoHook(view, reinterpret_cast<vundoAction *>(held.release()));
}

int _vtextviewInsertAtSelection(vtextview *view, const char *characters, int32_t count, const char *group) {
  vtext *text = view->text;
  vtextSelection *selection = view->selection;
  if (!text || !selection) return 0;
  bool inserted = false;
  vexWITH_HANDLING {
    vtextReplaceSelection(text, selection, characters, count);
    inserted = true;
  } vexON_EXCEPTION {
    if (vexFindException(&vexModuleLimitClass)) {
      vexDISCARD();
    } else {
      vexRERAISE();
    }
  } vexEND_HANDLING;
  if (!inserted) {
    vwindowBeep();
    return 0;
  }
  _vtextviewCloseUndoGroup(view, group);
  vtextviewScrollToSelection(view, 24);
  return 1;
}

namespace {

vclipboard *makeObject(int which) {
  vclass *cls = nullptr;
  vexWITH_HANDLING {
    cls = clipboardClass(which);
  } vexON_EXCEPTION {
    if (vexFindException(&vexModuleStartupClass)) {
      vexDISCARD();
    } else {
      vexRERAISE();
    }
  } vexEND_HANDLING;
  if (!cls) return nullptr;
  vinstanceGuard made(vinstanceCreate(cls));
  vclipboardSetNotify(reinterpret_cast<vclipboard *>(made.get()), pasteHandler);
  return reinterpret_cast<vclipboard *>(made.release());
}

// The shared object of the kind, made on first use.
vclipboard *sharedObject(int which) {
  if (!shared(which)) shared(which) = makeObject(which);
  return shared(which);
}

}  // namespace

void _vtextviewClipSetUp(void) {
  for (int which : {_vtextviewCLIP_GLOBAL, _vtextviewCLIP_SELECTION}) sharedObject(which);
}

void _vtextviewClipShutdown(void) {
  while (Request *record = state.requests) {
    state.requests = record->next;
    destroyRequest(record);
  }
  for (int which : {_vtextviewCLIP_GLOBAL, _vtextviewCLIP_SELECTION})
    if (vclipboard *object = std::exchange(shared(which), nullptr)) vinstanceDestroy(&object->instance);
}

int32_t _vtextviewCountClipRequests(void) {
  int32_t n = 0;
  for (Request *r = state.requests; r; r = r->next) ++n;
  return n;
}

void _vtextviewClipRequest(vtextview *view, int which) {
  vclipboard *object = makeObject(which);
  if (!object) return;  // no clipboard to ask
  auto *record = static_cast<Request *>(vmemAllocZeroed(sizeof(Request)));
  record->view = view;
  record->object = object;
  record->object->receiver = reinterpret_cast<vword>(record);
  Request **end = &state.requests;
  while (*end) end = &(*end)->next;
  *end = record;
  vclipboardRequest(record->object);
  // Delivered (the handler retired it), waiting its turn, or dropped.
  for (Request *r = state.requests; r; r = r->next)
    if (r == record) {
      if (!waiting(record->object)) {
        unlink(record);
        destroyRequest(record);
      }
      break;
    }
}

void _vtextviewClipForget(vtextview *view) {
  for (Request **at = &state.requests; *at;) {
    Request *record = *at;
    if (record->view != view) {
      at = &record->next;
      continue;
    }
    *at = record->next;
    destroyRequest(record);  // withdraws it from the clipboard's queue
  }
}

void _vtextviewClipCopy(vtextview *view, int which, int32_t start, int32_t end) {
  vtext *text = view->text;
  vclipboard *object = sharedObject(which);
  if (!text || !object) return;
  if (start < 0) start = 0;
  if (end > text->length) end = text->length;
  int32_t count = end > start ? end - start : 0;
  char *buffer = static_cast<char *>(vmemAlloc(static_cast<size_t>(count) + 1));
  struct Free {
    char *buffer;
    ~Free() { vmemFree(buffer); }
  } release{buffer};
  count = vtextCopyRange(text, start, end, buffer, count);
  vclipboardPut(object, vscrapNativeStringCreate(vscribeSized(buffer, static_cast<size_t>(count))));
}
