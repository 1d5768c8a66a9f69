// The About dialog (about.h).
#include "server/dialogs/about.h"

#include <string>

#include "dialog/item/vdialogitemlist.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "server/dialogs/helpbuildstamp.h"
#include "server/resource/helpsrv.h"
#include "window/app/vwindow.h"
#include "window/native/vwindowmsw.h"

namespace {

// Null until a dialog has been both loaded and filled, and null again after shut-down.
vdialog *gAbout = nullptr;

void setTitle(vdialog *dialog, const char *tag, const std::string &title) {
  if (vdialogItem *item = helpsrvFindItem(dialog, vnameInternLiteral(tag)))
    vdialogItemSetTitle(item, vscribeString(title.c_str()));
}

}  // namespace

void aboutFillBuildInfo(vdialog *dialog) {
  const helpBuildStamp &stamp = helpBUILD_STAMP;
  setTitle(dialog, "Component", stamp.component);
  setTitle(dialog, "Version", stamp.version);
  setTitle(dialog, "Notice",
           std::string(stamp.notice[0]) + "  " + stamp.notice[1] + "  " + stamp.notice[2]);
  setTitle(dialog, "Build Info", stamp.buildTime);
}

// Closing is not destroying: gAbout keeps the dialog, and the next aboutShow places the same one
// again.
void aboutOK(vdialogItem *item, vevent *event) {
  if (vwindow *window = vdialogItemGetWindow(item)) vwindowClose(window);
}

vdialog *aboutGetDialog(void) {
  if (gAbout) return gAbout;
  vdialog *dialog = helpsrvLoadDialog(vnameInternLiteral("About"));
  try {
    aboutFillBuildInfo(dialog);
    if (vdialogItem *ok = helpsrvFindItem(dialog, vnameInternLiteral("OK"))) vdialogItemSetNotify(ok, aboutOK);
  } catch (...) {
    // Only a finished dialog is kept, so one that could not be filled is destroyed here and the
    // next call loads afresh. Errors from destroying it are dropped, so that the caller gets the
    // first failure.
    vexDiscarding([&] { vdialogDestroy(dialog); });
    throw;
  }
  gAbout = dialog;
  return dialog;
}

void aboutShow(void) {
  vdialog *dialog = aboutGetDialog();
  vwindow *window = vdialogWindow(dialog);
  if (!vwindowIsOpen(window)) vwindowPlace(window, vwindowGetRoot(), 6, 6);
  helpsrvRaiseWindow(window);
}

void aboutShutdown(void) {
  vdialog *dialog = gAbout;
  // Cleared before the destruction, so that nothing run during it can get the dying dialog from
  // gAbout, and a second shut-down finds nothing to do.
  gAbout = nullptr;
  if (dialog) vdialogDestroy(dialog);
}
