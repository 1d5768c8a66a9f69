// Window printing: a window's Print command prints the window as the screen
// shows it on one page, its frame copied from the screen and its client
// area drawn again by the window into the job, one screen pixel taking
// 72 / (screen dots per inch) points.
#include "runtime/vex.h"
#include "runtime/vrect.h"
#include "window/app/vwindow.h"
#include "window/app/vwindowhooks.h"
#include "window/color/vcolor.h"
#include "window/draw/vdraw.h"
#include "window/native/vwindowmsw.h"
#include "window/print/vprint_int.h"
#include "window/print/vprintsys.h"
#include "window/raster/vimage.h"

namespace {

vrect rect(int x, int y, int w, int h) {
  return vrect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
}

// Draws a part of the screen (root coordinates) at a point of user space.
void copyScreenPart(const vrect &part, int x, int y) {
  if (part.width <= 0 || part.height <= 0) return;
  vimage *image = vwindowReadImage(vwindowGetRoot(), &part);
  struct Freed {
    vimage *image;
    ~Freed() { vwindowFreeImage(image); }
  } freed{image};
  vdrawCurrentPathOps->moveTo(x, y);
  vdrawCurrentPathOps->imageAtPoint(image);
}

void printWindow(vprint *job, vwindow *window, const vrect &r, const vrect &k, double sx, double sy) {
  vprintBeginDoc(job);
  vprintBeginPage(job);
  const vrectFloat &p = job->page;
  vdrawCurrentOps->translate(p.x, p.y);
  vdrawCurrentOps->scale(sx, sy);
  vdrawCurrentOps->translate(k.x - r.x, k.y - r.y);
  // The frame: the parts of the outer rectangle outside the client area.
  copyScreenPart(rect(r.x, r.y, r.width, k.y - r.y), r.x - k.x, r.y - k.y);
  copyScreenPart(rect(r.x, k.y + k.height, r.width, r.y + r.height - k.y - k.height), r.x - k.x, k.height);
  copyScreenPart(rect(r.x, k.y, k.x - r.x, k.height), r.x - k.x, 0);
  copyScreenPart(rect(k.x + k.width, k.y, r.x + r.width - k.x - k.width, k.height), k.width, 0);
  // The client area, drawn by the window.
  vcolorShared *background = vwindowDetermineColor(window, vcolorSchemeBACKGROUND);
  vdrawCurrentOps->setColor(vwindowDetermineColor(window, vcolorSchemeFOREGROUND));
  vdrawSetBackground(background);
  vdrawCurrentOps->setFont(vwindowDetermineFont(window));
  vdrawCurrentOps->setLineWidth(vwindowDetermineLineWidth(window));
  vrect client = rect(0, 0, k.width, k.height);
  vdrawCurrentOps->gSave();
  vdrawCurrentOps->setColor(background);
  vdrawCurrentPathOps->rectFill(&client, 1);
  vdrawCurrentOps->gRestore();
  vdrawCurrentPathOps->rectClip(&client, 1);
  vwindowDraw(window);
  vprintEndPage(job);
  vprintEndDoc(job);
}

// The Print commands whose dialog is running, innermost first. A window
// that is open owns its dialog, and destroying it cancels the dialog. One
// that is not open may own none, so it can be destroyed while the dialog
// runs; the print routine then answers "Not Open" for it without reading
// the window.
struct PendingPrint {
  vprint *job;
  bool open;
  PendingPrint *next;
};
PendingPrint *pendingPrints;

bool openWhenCommanded(vprint *job) {
  for (PendingPrint *entry = pendingPrints; entry; entry = entry->next)
    if (entry->job == job) return entry->open;
  return true;
}

void printCommand(vwindow *window) {
  vprint *job = vprintCreate(vprintGetClass());
  PendingPrint pending{job, vwindowIsOpen(window) != 0, pendingPrints};
  pendingPrints = &pending;
  struct Withdraw {
    PendingPrint *entry;
    ~Withdraw() {
      for (PendingPrint **at = &pendingPrints; *at; at = &(*at)->next)
        if (*at == entry) {
          *at = entry->next;
          break;
        }
    }
  } withdraw{&pending};
  vexWITH_HANDLING {
    vprintSetOwner(job, window);
    vprintSetPrintCallback(job, _vwindowPrintImage);
    vprintSetData(job, window);
    vprintPrintDialog(job);
  } vexON_EXCEPTION {
    // The print routine schedules the job's end as its last step, so
    // whatever leaves the dialog or the routine ("Not Open" among them)
    // left the job to the command, which must not leave it behind.
    vexDiscarding([job] { vprintDestroy(job); });
    vexRERAISE();
  } vexEND_HANDLING;
}

}  // namespace

void _vwindowPrintImage(vprint *job, int confirmed) {
  if (confirmed) {
    auto *window = static_cast<vwindow *>(job->data);
    if (!openWhenCommanded(job) || !window || !vwindowIsOpen(window)) _vexGenerate(&vexArgNotOpenClass, vexEND);
    double dx = 96, dy = 96;
    vwindowGetScreenResolution(&dx, &dy);
    double sx = 72 / dx, sy = 72 / dy;
    vrect outer, screen;
    vwindowGetScreenRect(window, &outer);
    vwindowGetScreenRect(vwindowGetRoot(), &screen);
    vrect r;
    vrectIntersect(&outer, &screen, &r);
    vrect k;
    vrect client = rect(0, 0, window->rect.width, window->rect.height);
    vwindowTranslateRect(window, vwindowGetRoot(), &client, &k);
    vwindowBlock(window);
    vrectFloat p = job->page;
    vrectFloat placed = {p.x + 18, static_cast<float>(p.y + p.height - r.height * sy - 18),
                         static_cast<float>(r.width * sx), static_cast<float>(r.height * sy)};
    vprintSetPage(job, &placed);
    vexWITH_HANDLING {
      printWindow(job, window, r, k, sx, sy);
    } vexON_EXCEPTION {
      vexDiscarding([job] {
        if (job->flags & vprintPAGE_OPEN) vprintEndPage(job);
      });
      vexDiscarding([job] {
        if (job->flags & vprintDOCUMENT_OPEN) vprintEndDoc(job);
      });
      vwindowBeep();
      vexDISCARD();
    } vexEND_HANDLING;
    vwindowUnblock(window);
  }
  vinstanceDestroyLater(&job->object.instance);
}

void vprintInstallWindowPrinting(void) {
  vwindowInstallPrint(printCommand);
  // The native print class is built with the window class, so that
  // "printclass" finds it by name.
  vwindowClassBuildHooks build = *vwindowGetClassBuild();
  build.buildPrintClass = [] { vprintsysNativeGetClass(); };
  vwindowInstallClassBuild(&build);
}
