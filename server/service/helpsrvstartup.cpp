// The help server's start-up, the idle rules, shut-down, and the two
// classes it registers: appCommand (the application's commands) and
// vhsHelpWindow (help on help).
#include <cstring>
#include <string>
#include <vector>
#include <utility>

#include "helpdoc/vhelpdoc.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vdebug.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vtimer.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/dialogs/about.h"
#include "server/dialogs/bookmark.h"
#include "server/dialogs/dialogs.h"
#include "server/dialogs/helpbuildstamp.h"
#include "server/dialogs/opendoc.h"
#include "server/dialogs/pref.h"
#include "server/resource/helpsrv.h"
#include "server/service/helpsrvmain.h"
#include "server/service/helpsrvmain_testing.h"
#include "server/service/helpsrvstate.h"
#include "window/app/vapp.h"
#include "window/app/vhelp.h"
#include "window/raster/vimage.h"

namespace helpsrvinternal {

// The braces zero the whole record on the first call, so code here can read a null pointer or
// false flag as "not made yet". With no destructor to run, the record stays readable until the
// process ends.
State &state() {
  static State record{};
  return record;
}

}  // namespace helpsrvinternal

using helpsrvinternal::state;

namespace {

const vname *predefined(int index) { return vnameGetPredefined(index); }

// ---- appCommand ----------------------------------------------------------------------------

// The text names a set or document file, opened as a standalone client
// beside the all-zero rectangle: 1 when a window opened.
int openPath(const vstr *text) {
  // Null and empty text both count as nothing to open, before any path is parsed.
  if (!text || !*text) return 0;
  vfsPath *parsed = nullptr;
  // The result is written to a variable outside the lambda, so a failed parse leaves it null and
  // the function returns 0 instead of raising into the caller.
  if (!vexSucceeds([&] { parsed = vfsPathCreateFromScribe(vscribeSized(text, vstrLength(text))); }))
    return 0;
  vfsPathGuard path(parsed);
  const vrect zero{0, 0, 0, 0};
  hclientContext *client = nullptr;
  // The success flag is ignored because the client pointer carries the answer: it stays null both
  // when the open raises and when it yields no client.
  vexSucceeds([&] { client = helpsrvOpenStandalone(path.get(), &zero); });
  if (!client) return 0;
  // A countdown begun while no window was open must end here. If it ran on, helpsrvIdleTimeout
  // would stop the main loop under the window just opened.
  if (vtimer *timer = state().idleTimer; timer && vtimerIsRunning(timer)) vtimerStop(timer);
  return 1;
}

// The window a command was chosen in: the one under Dialog (a menu's), else
// the window of the key event under Event; null for none.
vwindow *commandWindow(vdict *arguments) {
  auto *object = static_cast<vobject *>(const_cast<void *>(vdictGet(arguments, predefined(vnameINDEX_Dialog))));
  // The class is checked before the cast because the object under Dialog need not be a window. If
  // it is not one, the lookup falls through to the event.
  if (object && vclassIsSubclass(vobjectClassOf(object), vwindowGetClass())) return reinterpret_cast<vwindow *>(object);
  auto *event = static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, predefined(vnameINDEX_Event))));
  return event ? event->window : nullptr;
}

// Selector 0: the file the text under DocumentPath names. Without one (the
// browser's File menu and its key) the Open dialog asks for it, beside the
// window the command was chosen in.
int openDocument(vdict *arguments) {
  if (!arguments) return 0;
  const auto *text = static_cast<const vstr *>(vdictGet(arguments, predefined(vnameINDEX_DocumentPath)));
  if (!text) {
    // The dialog is given openPath to call with the chosen text, so nothing has been opened yet
    // and the command reports 0.
    opendocShow(commandWindow(arguments), openPath);
    return 0;
  }
  return openPath(text);
}

int appCommandIssue(vcommand *command, vdict *arguments) {
  // The cast holds because helpsrvGetAppCommandClass builds the class on the selector class with
  // the record and instance sizes of vcommandSelector.
  switch (reinterpret_cast<vcommandSelector *>(command)->selector) {
    case helpsrvCOMMAND_OPEN:
      return openDocument(arguments);
    case helpsrvCOMMAND_QUIT:
      veventStopMain();
      return 1;
    case helpsrvCOMMAND_HELP:
      if (arguments) {
        if (auto *object = static_cast<vobject *>(const_cast<void *>(vdictGet(arguments, predefined(vnameINDEX_Dialog)))))
          vobjectHelp(object);
      }
      return 0;
    case helpsrvCOMMAND_ABOUT:
      aboutShow();
      return 0;
    default:
      return 0;
  }
}

int appCommandQuery(vcommand *, vdict *arguments) {
  // Enabled is stored whatever the selector, so commands of this class are not greyed out one by
  // one. Without a dictionary there is nowhere to put the answer, and the query still returns 1.
  if (arguments) vdictSet(arguments, predefined(vnameINDEX_Dispatch), predefined(vnameINDEX_Enabled));
  return 1;
}

// ---- vhsHelpWindow -------------------------------------------------------------------------

void helpWindowDestroy(vinstance *instance) {
  // The shared pointer is cleared before the superclass frees the instance, and only if it names
  // this one. Otherwise helpWindowShared would go on handing out a destroyed window.
  if (state().helpWindow == reinterpret_cast<vhelpRoot *>(instance)) state().helpWindow = nullptr;
  vclassGetSlot(vhelpGetRootClass(), vinstanceSLOT_DESTROY)(instance);
}

// Made on first request and kept in the state. After helpWindowDestroy clears the field, the next
// request makes a new one.
vhelpRoot *helpWindowShared(void) {
  if (!state().helpWindow)
    state().helpWindow = reinterpret_cast<vhelpRoot *>(vinstanceCreate(helpsrvGetHelpWindowClass()));
  return state().helpWindow;
}

// The help-on-help client, made on first use: the server's own name,
// directory and help document set, applied as a client's Client Info.
hclientContext *helpOnHelpClient() {
  if (hclientContext *client = state().helpOnHelp) return client;
  // Owns the new client until set-up is complete. If a later step raises, the destructor destroys
  // the half-made client, the state stays null and the next call starts afresh. Discarding errors
  // there keeps a second failure from escaping a destructor during unwinding.
  struct Made {
    hclientContext *client = hclientCreate();
    ~Made() {
      if (client) vexDiscarding([&] { hclientDestroy(client); });
    }
  } made;
  const vstr *name = vhelpGetClientName();
  const vfsPath *directory = vfsGetProgramDirectory();
  // A missing directory or help file becomes a null text, which is passed on as such in the client
  // info.
  vstrGuard directoryText(directory ? vfsPathToString(directory) : nullptr);
  vfsPathGuard set(vhelpLocateHelpFile(vscribeString(name)));
  vstrGuard setText(set ? vfsPathToString(set.get()) : nullptr);
  helpsrvSetClientInfo(made.client, vhelpprocessPROTOCOL_VERSION, name, directoryText.get(), setText.get());
  hclientSetNotify(made.client, helpsrvStandaloneNotify);
  // Taking the pointer out of the guard leaves null behind, so its destructor does nothing and the
  // state becomes the holder.
  state().helpOnHelp = std::exchange(made.client, nullptr);
  return state().helpOnHelp;
}

void helpWindowSwitchContexts(vhelpRoot *, const vstr *const *names, int count, const vrect *rect) {
  vrect place = rect ? *rect : vrect{0, 0, 0, 0};
  hclientContext *client = helpOnHelpClient();
  // A help request made from the shared window does not move it.
  browserDialog *shared = hclientGetSharedWindow();
  // Applies only when the shared window is showing this same client. With that window at 100,50
  // sized 600 by 400, a request carrying exactly those four numbers gets the all-zero rectangle,
  // while one differing in any of them is passed on unchanged.
  if (shared && hclientOfWindow(shared) == client) {
    const vrect *at = vwindowGetRect(browserWindowOf(shared));
    if (place.x == at->x && place.y == at->y && place.width == at->width && place.height == at->height)
      place = vrect{0, 0, 0, 0};
  }
  helpsrvSwitchNestedContexts(client, -1, count, names, &place);
}

// ---- idle ------------------------------------------------------------------------------------

void createIdleTimer() {
  // A second call keeps the existing timer, which may already be running. Creation does not start
  // it; startIdleTimer does.
  if (state().idleTimer) return;
  vtimer *timer = vtimerCreate();
  vtimerSetRepeating(timer, 0);
  timer->callback = helpsrvIdleTimeout;
  timer->seconds = helpsrvIDLE_SECONDS;
  timer->nanoseconds = 0;
  state().idleTimer = timer;
}

void startIdleTimer() {
  vtimer *timer = state().idleTimer;
  if (!timer) return;
  // A running timer is stopped first so the wait counts from the latest call. With a 300 second
  // period, a call 200 seconds in puts the end at 500, not 300.
  if (vtimerIsRunning(timer)) vtimerStop(timer);
  vtimerStart(timer);
}

}  // namespace

// ---- the classes ---------------------------------------------------------------------------------

vclass *helpsrvGetAppCommandClass(void) {
  vclass *super = vcommandGetSelectorClass();
  // The built class is cached in the state, so later calls return the same one. The superclass is
  // fetched beforehand and wrapped in a lambda because the builder takes a function, not a class.
  return vclassBuildOnce(&state().appCommandClass, [super] { return super; }, vcommandSelectorRECORD_SIZE,
                         sizeof(vcommandSelector), "appCommand", vclassSlot(vcommandSLOT_ISSUE, appCommandIssue),
                         vclassSlot(vcommandSLOT_QUERY, appCommandQuery));
}

vclass *helpsrvGetHelpWindowClass(void) {
  // Sizes are those of the root help class, as this subclass adds no fields and only replaces
  // three slots. Its own data lives in the shared state instead.
  return vclassBuildOnce(&state().helpWindowClass, vhelpGetRootClass, vhelpRootRECORD_SIZE, sizeof(vhelpRoot),
                         "vhsHelpWindow", vclassSlot(vinstanceSLOT_DESTROY, helpWindowDestroy),
                         vclassSlot(vhelpSLOT_SHARED_WINDOW, helpWindowShared),
                         vclassSlot(vhelpSLOT_SWITCH_CONTEXTS, helpWindowSwitchContexts));
}

// Only reports the client and never makes it, so the result is null until a help-on-help request
// has gone through helpOnHelpClient.
hclientContext *helpsrvGetHelpOnHelpClient(void) { return state().helpOnHelp; }

// ---- main's steps ----------------------------------------------------------------------------------

int helpsrvParseArguments(int argc, char **argv) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("version"), vscribeLiteral(""));
  vprefSetArguments(argc, argv);
  return vprefGetString(vprefGetRoot(), vscribeLiteral("version")) ? 1 : 0;
}

void helpsrvPrintVersion(void) {
  vdebugStream *stream = vdebugGetErrorStream();
  const helpBuildStamp &stamp = helpBUILD_STAMP;
  vdebugFprintf(stream, "%s\n", stamp.component);
  vdebugFprintf(stream, "%s  %s  %s\n", stamp.notice[0], stamp.notice[1], stamp.notice[2]);
  vdebugFprintf(stream, "Version: %s\n", stamp.version);
  vdebugFprintf(stream, "Built: %s\n", stamp.buildTime);
  vdebugFprintf(stream, "Platform: %s\n", stamp.platform);
  vdebugFprintf(stream, "Step: %s\n", stamp.step);
  vdebugFflush(stream);
}

void helpsrvLoadCoreImages(void) {
  vresource images = vresourceGet(helpsrvGetApplicationResource(), vnameInternLiteral("Core Images"));
  uint32_t count = vresourceCount(images);
  for (uint32_t i = 0; i < count; i++) {
    const vname *tag = nullptr;
    // The call also fills in the entry's tag, which becomes the name the image is registered
    // under.
    vresource entry = vresourceGetNth(images, i, &tag);
    helpdocRegisterImage(tag, vimageLoad(entry));
  }
}

void helpsrvStartup(void) {
  helpsrvInstallNativeLayers();
  helpsrvInstallDialogs();
  vapplication *application = vapplicationGetCurrent();
  vresource icon = vresourceGet(helpsrvGetApplicationResource(), vnameInternLiteral("Help Server Icon"));
  vapplicationSetIconOwned(application, vimageLoad(icon));
  vhelpSetDefaultClass(helpsrvGetHelpWindowClass());
  // Called for its effect, with the result dropped: the class has to exist before the command
  // space loaded on the next line can hold commands of it.
  helpsrvGetAppCommandClass();
  vapplicationSetSpaceOwned(application, helpsrvLoadCommandSpace(vnameInternLiteral("Application Space")));
  helpsrvLoadCoreImages();
  vapplicationSetTitle(application, vscribeLiteral("Nembra Help Server"));
  browserGetDialogClass();
  prefLoad();
  bookmarkLoad();
  createIdleTimer();
  // With "noserver" set no service is started, and helpsrvCheckIdle then ends the program as soon
  // as no window is open instead of waiting.
  if (!vprefGetString(vprefGetRoot(), vscribeLiteral("noserver"))) helpsrvStartService();
}

void helpsrvOpenCommandLineFiles(void) {
  int count = 0;
  vstr **arguments = nullptr;
  vprefGetRemainingArguments(&count, &arguments);
  // Showing a document may parse the command line again, which replaces
  // the vector: the paths are taken first.
  std::vector<std::string> paths;
  // Runs from the last argument down to index 1, leaving out index 0. For a vector of program, a,
  // b the files open as b, then a. A null entry becomes an empty string, which the next loop
  // skips.
  for (int i = count - 1; i >= 1; i--) paths.emplace_back(arguments[i] ? arguments[i] : "");
  for (const std::string &text : paths) {
    vfsPath *parsed = nullptr;
    if (text.empty() || !vexSucceeds([&] { parsed = vfsPathCreateFromString(text.c_str()); })) continue;
    vfsPathGuard path(parsed);
    // A file that holds no document, or that fails to load, is passed over
    // without a word.
    vexSucceeds([&] { helpsrvOpenStandalone(path.get(), nullptr); });
  }
}

// Open windows keep the program alive. Without any, a server with a service waits out the idle
// period for further requests, and one without has nothing to wait for and stops at once.
void helpsrvCheckIdle(void) {
  if (browserCountWindows() > 0) return;
  if (state().service) startIdleTimer();
  else veventStopMain();
}

// Does not count windows again, so code that opens one has to stop the timer, as openPath does.
void helpsrvIdleTimeout(vtimer *) { veventStopMain(); }

vtimer *helpsrvGetIdleTimer(void) { return state().idleTimer; }

void _helpsrvSetShutdownTrace(helpsrvShutdownTraceFunc trace) { state().shutdownTrace = trace; }

// Takes things down from the windows inward, naming each step to the trace just before it runs.
// The order matters: windows and clients go while the service, dialogs and resources they may use
// still exist.
void helpsrvShutdown(void) {
  helpsrvinternal::State &s = state();
  auto step = [&](const char *name) {
    if (s.shutdownTrace) s.shutdownTrace(name);
  };
  step("help window");
  if (vhelpRoot *window = s.helpWindow) vhelpDestroy(window);
  step("clients");
  while (hclientCount() > 0) {
    // A new iterator is begun on each pass because destroying a client changes the collection
    // being walked. The break ends the loop if the count is positive but no client is found.
    hclientIterator iterator;
    hclientIterate(&iterator);
    if (!hclientNext(&iterator)) break;
    hclientDestroy(iterator.current);
  }
  step("events");
  veventFlush();
  step("service");
  helpsrvStopService();
  step("idle timer");
  // The field is emptied before the timer is destroyed, so startIdleTimer and openPath find null
  // and leave it alone.
  if (vtimer *timer = std::exchange(s.idleTimer, nullptr)) vtimerDestroy(timer);
  step("bookmarks");
  bookmarkShutdown();
  step("preferences");
  prefShutdown();
  step("about");
  aboutShutdown();
  // Runs under the "about" step, with no name of its own in the trace.
  opendocShutdown();
  step("resources");
  helpsrvCloseTrackedResources();
}
