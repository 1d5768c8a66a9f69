// The Open dialog (opendoc.h).
#include "server/dialogs/opendoc.h"

#include <utility>

#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "server/browser/browser.h"
#include "server/resource/helpsrv.h"
#include "view/textview/vtextitem.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"

namespace {

// Runs a single Open dialog that is loaded on first showing and kept until shut-down. Each showing
// stores the caller's callback and the browser window before the dialog is raised. The Open and
// Cancel commands and the close box first check that they concern this dialog; a successful Open,
// a Cancel or the close box then ends in closeDialog.
struct Module {
  vdialog *dialog;
  vtextitem *field;
  opendocOpenFunc open;
  browserDialog *beside;  // the browser window it was shown beside, or null
};
constinit Module gModule = {};

const vname *N(const char *text) { return vnameInternLiteral(text); }

// False until the dialog is loaded, and for a command whose "Dialog" entry is another dialog.
bool ours(vdict *arguments) {
  return gModule.dialog && arguments && vdictGet(arguments, N("Dialog")) == gModule.dialog;
}

// Closes the dialog; the browser window it was shown beside, when it is
// still open, is active again (the dialog has no owner to hand it back).
void closeDialog(bool opened) {
  browserDialog *beside = std::exchange(gModule.beside, nullptr);
  vwindowClose(&gModule.dialog->window);
  if (opened || !beside) return;
  // The remembered pointer may name a window that is gone, so it is only compared with the windows
  // that exist now and used once one of them matches.
  browserWindowIterator it;
  browserIterateWindows(&it);
  while (browserNextWindow(&it))
    if (it.current == beside && vwindowIsOpen(browserWindowOf(beside))) helpsrvRaiseWindow(browserWindowOf(beside));
}

int issueOpen(vcommand *, vdict *arguments) {
  if (!ours(arguments)) return 1;
  vstrGuard text(vtextitemGetString(gModule.field));
  // The callback is reached only with text in the field; an empty field, a missing callback or a
  // refusal all beep and leave the dialog open.
  if (gModule.open && text.get() && *text.get() && gModule.open(text.get()))
    closeDialog(true);
  else
    vwindowBeep();
  return 1;
}

int issueCancel(vcommand *, vdict *arguments) {
  if (ours(arguments)) closeDialog(false);
  return 1;
}

// The close box does what Cancel does.
int closeRequest(vdialog *dialog, vevent *) {
  if (dialog == gModule.dialog) closeDialog(false);
  return 1;
}

int queryEnabled(vcommand *, vdict *arguments) {
  if (arguments) vdictSet(arguments, N("Dispatch"), N("Enabled"));
  return 1;
}

vdialog *made() {
  if (gModule.dialog) return gModule.dialog;
  vtextitemGetClass();
  // Until release() the guard destroys the dialog if a step raises. The module is filled in last,
  // so after a failed load the next call starts afresh.
  vinstanceGuard held(reinterpret_cast<vinstance *>(helpsrvLoadDialog(N("Open Document"))));
  auto *dialog = reinterpret_cast<vdialog *>(held.get());
  vdialogItem *field = helpsrvFindItem(dialog, N("Path"));
  if (!field || !vtextitemIsTextitem(vdialogItemObject(field)))
    _vexGenerate(&vexArgClass, vexSetMessage, "the Open dialog lacks its Path field", vexEND);
  static const vcommandFunctionEntry kCommands[] = {
      {"Open", issueOpen, queryEnabled},
      {"Cancel", issueCancel, queryEnabled},
  };
  vinstanceGuard space(&vcommandSpaceCreate()->object.instance);
  vcommandSpaceAddDict(reinterpret_cast<vcommandSpace *>(space.get()), N("Command"),
                       vcommandCreateFunctionDict(vcommandGetFunctionClass(), kCommands, 2));
  vwindowSetSpaceOwned(&dialog->window, reinterpret_cast<vcommandSpace *>(space.release()));
  vdialogSetCloseHook(dialog, closeRequest);
  gModule.field = reinterpret_cast<vtextitem *>(field);
  gModule.dialog = reinterpret_cast<vdialog *>(held.release());
  return gModule.dialog;
}

}  // namespace

void opendocShow(vwindow *beside, opendocOpenFunc open) {
  vdialog *dialog = made();
  gModule.open = open;
  // Only a browser window is remembered for raising later; any other window still serves for the
  // placement below.
  gModule.beside = beside && browserIsBrowser(beside) ? reinterpret_cast<browserDialog *>(beside) : nullptr;
  vwindow *window = &dialog->window;
  if (!vwindowIsOpen(window) && beside) helpsrvPlaceWindow(window, vwindowGetRect(beside));
  helpsrvRaiseWindow(window);
  vdialogSetFocus(dialog, vtextitemItem(gModule.field));
}

vdialog *opendocGetDialog(void) { return gModule.dialog; }

void opendocShutdown(void) {
  vdialog *dialog = std::exchange(gModule.dialog, nullptr);
  // The module is emptied before the dialog is destroyed, so a close request or command arriving
  // meanwhile no longer matches and does nothing.
  gModule = Module{};
  if (dialog) vdialogDestroy(dialog);
}
