// The help server program "vmarlok": its main and the steps main takes
// (start-up, the documents of the command line, the loop, shut-down), the
// idle rules that end a server nobody uses, the help service that clients
// reach it by, and the workers that carry out their requests.
//
// Main, in order: (1) the switch "version" is entered and the command line
// handed to the preference manager; (2) "-version" prints the build stamp
// and ends the process; (3) helpsrvStartup; (4) helpsrvOpenCommandLineFiles;
// then, with no client opened, a server without a service ends and one
// with a service starts its idle timer; the main loop runs; helpsrvShutdown;
// the process ends with status 0.
//
// Idle rules: with no browser window left, a server with a service
// (re)starts its 300-second idle timer and one without a service stops its
// main loop. The timer's end stops the loop whatever is open then. Only a
// request that showed topics (Switch Keyword, Switch Nested Contexts, help
// on help) and the application's open command stop the timer; Open File
// and Open TOC never do.
//
// The service is the help protocol's (session/help/vhelpprocess.h) with the
// handlers of this module; the environment variable VMARLOK_TRANSPORT set
// to "tcp" puts it on tcp instead of the local transport, listening on the
// loopback address unless the preference "serviceAddress" names another
// (the reference file says which). A reference file
// where nobody listens (a killed server's) does not keep a new server from
// serving: start-up opens a session to it as a client does and, when that
// fails so, the file goes and this server publishes its own. A server that
// is there but does not answer in time (slow, under load) keeps its file,
// and this one publishes none. The reference file a
// server published never outlives it: it is removed at shut-down, and by
// an exit callback when the process ends otherwise (an uncaught exception).
//
// Window ids: -1 the one shared window, 0 a new window every time, any
// other id the client's window of that id, made on first use. Result
// flags: vhelpRESULT_SUCCEEDED (2) and vhelpRESULT_SHOWN (1), the window
// was not open before and is now.
//
// Every scribe given is consumed; texts, paths and rectangles stay the
// caller's.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vfspath.h"
#include "runtime/vrect.h"
#include "runtime/vstr.h"
#include "server/client/hclient.h"
#include "session/help/vhelpprocess.h"

typedef struct vtimer vtimer;
typedef struct vservice vservice;
typedef struct helpdocNode helpdocNode;

// ---- main and its steps ----------------------------------------------------------------------

// The program's main: never returns; ends the process through vmainExit
// with status 0.
int helpsrvMain(int argc, char **argv);
// Steps 1 and 2 of main: enters the switch "version", parses the arguments
// (the program path first) and answers 1 when "version" is set, else 0.
int helpsrvParseArguments(int argc, char **argv);
// The build stamp, six lines on the toolkit's error stream.
void helpsrvPrintVersion(void);
// Builds the server: icon, help-window and command classes, the
// application's command space, the core images, its title, the browser,
// the user's preferences and bookmarks, the idle timer (not started) and,
// unless "noserver" has a text, the service. A missing resource raises.
void helpsrvStartup(void);
// Opens the documents the preference manager left on the command line,
// the last first, each as a standalone client in a new window.
void helpsrvOpenCommandLineFiles(void);
// Tears the server down: the help window, every client context, the
// queued events, the service and its reference file, the idle timer, the
// dialogs and the tracked resource files, in that order. Safe to call
// again.
void helpsrvShutdown(void);
// Registers every image of "Core Images" under its tag in the shared help
// image dictionary.
void helpsrvLoadCoreImages(void);

// ---- idle ----------------------------------------------------------------------------------------

// Applies the idle rules (a browser window or a client context has gone).
void helpsrvCheckIdle(void);
// The idle timer's callback: stops the main loop.
void helpsrvIdleTimeout(vtimer *timer);
// The idle timer (null before start-up and after shut-down).
vtimer *helpsrvGetIdleTimer(void);
// The idle timer's interval in seconds.
inline constexpr int32_t helpsrvIDLE_SECONDS = 300;

// ---- the service -----------------------------------------------------------------------------

// Starts and publishes the service (start-up calls it unless "noserver"
// is set): none when another server answers at its reference file, or is
// there without answering in time, or when starting fails. VMARLOK_TRANSPORT "tcp" puts it on tcp.
// A reference file that cannot be written (a full disk) is said on the
// error stream, with its path and the system's reason.
void helpsrvStartService(void);
// 1 when the service could not be started for want of its reference file
// (it could not be written), else 0.
int helpsrvServiceFailed(void);
// Removes the reference file and destroys the service, when one runs.
void helpsrvStopService(void);
// The running service, or null.
vservice *helpsrvGetService(void);
// The handlers and session callback the service is made with.
const vhelpprocessServerHooks *helpsrvGetServerHooks(void);

// ---- workers: the requests, without a session ------------------------------------------------------

// Open File: 2 when the file reads as a document set and the flag is 0 (its
// first document's first node then shows in a new window, placed beside
// the rectangle when it is a placement rectangle); 0 when it cannot be
// opened, is no set, or the flag is set (nothing opened).
uint16_t helpsrvOpenFile(hclientContext *client, const vfsPath *path, int32_t flag, const vrect *rect);
// Close Window: closes the client's window of the id (one that did not
// exist is made and closed at once); the client is told as for any window.
void helpsrvCloseWindow(hclientContext *client, int32_t id);
// Open TOC: the table of contents of the client's window of the id, placed
// beside the rectangle when it is a placement rectangle.
void helpsrvOpenTOC(hclientContext *client, int32_t id, const vrect *rect);
// Switch Keyword: the topics of the keyword in the window (the search
// navigator beside it); 0 when the client has no documents or no topic has
// the keyword.
uint16_t helpsrvSwitchKeyword(hclientContext *client, int32_t id, const char *keyword, const vrect *rect);
// Switch Nested Contexts: the node found for the names (see
// helpsrvFindNestedContext) in the window; 0 when none is found.
uint16_t helpsrvSwitchNestedContexts(hclientContext *client, int32_t id, int32_t count, const vstr *const *names,
                                     const vrect *rect);
// Client Info: the client's name, program directory and documents (an
// empty or null set path: none are read). A version other than
// vhelpprocessPROTOCOL_VERSION raises Arg "wrong protocol version" and
// changes nothing.
void helpsrvSetClientInfo(hclientContext *client, int32_t version, const char *name, const char *documentPath,
                          const char *documentSetPath);
// The node of the first key some document of the client knows, trying the
// names joined last to first (names[n-1] + ... + names[0]), then without
// names[0], and so on down to names[n-1] alone; its document in *document.
// Null (and *document null) when none is found or there are no names.
helpdocNode *helpsrvFindNestedContext(hclientContext *client, int32_t count, const vstr *const *names,
                                      helpdocDocument **document);

// ---- clients ---------------------------------------------------------------------------------

// A standalone client for the set or document file: its first document's
// first node shown in a new window, placed beside the rectangle when one is
// given (whatever its size). Null, nothing kept, when the file holds no
// document.
hclientContext *helpsrvOpenStandalone(const vfsPath *path, const vrect *rect);
// The notify functions of session clients and standalone clients.
void helpsrvClientNotify(hclientContext *client, int event, browserDialog *window);
void helpsrvStandaloneNotify(hclientContext *client, int event, browserDialog *window);
// The service's session callback: event 0 makes the session's client
// context, event 2 destroys it.
void helpsrvSessionNotify(vsession *session, int *event);

// ---- the server's classes ----------------------------------------------------------------------

// "appCommand": the application's commands by selector: 0 open the file
// named by the text under DocumentPath of the arguments (1 when a client
// opened, else 0), 1 quit, 2 help on the object under Dialog, 3 About.
vclass *helpsrvGetAppCommandClass(void);
inline constexpr int helpsrvCOMMAND_OPEN = 0;
inline constexpr int helpsrvCOMMAND_QUIT = 1;
inline constexpr int helpsrvCOMMAND_HELP = 2;
inline constexpr int helpsrvCOMMAND_ABOUT = 3;
// "vhsHelpWindow": the help window through which the server's own windows
// ask for help (help on help): its requests show the server's own help
// document in the shared window.
vclass *helpsrvGetHelpWindowClass(void);
// The client context of help on help, or null until the first request.
hclientContext *helpsrvGetHelpOnHelpClient(void);
