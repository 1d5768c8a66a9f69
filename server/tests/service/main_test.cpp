// The program's main and start-up: "-version" and "-noserver" (ending the
// process), the documents of the command line, the idle timer on the
// virtual clock, the application's commands, help on help, and the order
// of the shut-down.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menubar/vmenubar.h"

#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/prefs/vpref.h"
#include "runtime/vdict.h"
#include "runtime/vname.h"
#include "server/dialogs/about.h"
#include "server/dialogs/opendoc.h"
#include "server/dialogs/toc.h"
#include "server/tests/service/service_fixture.h"
#include "window/app/vhelp.h"
#include "window/native/vwindowmsw.h"

namespace {

using namespace servicetest;
using servertest::N;

// The tests reach the program in two ways. Those that expect the process to end go through runMain
// inside EXPECT_EXIT, which runs it in a child process. The others take the start-up steps one by
// one in the test process: parse where the command line matters, then start, then
// helpsrvOpenCommandLineFiles or helpsrvCheckIdle. runFor then moves the loop on by milliseconds
// of virtual time and gives true while the loop still runs, false once it was asked to stop. A
// test that calls helpsrvShutdown itself clears the fixture's started flag first.
class Main : public ServiceTest {
 protected:
  // Hands the command line (after the program's path) to the preference
  // manager as main's first step does; 1 when "version" is set.
  int parse(std::vector<std::string> arguments) {
    // words and vector outlive this call, because runMain passes the same arguments on to
    // helpsrvMain afterwards.
    words = {"/opt/nembra/vmarlok.exe"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Pointers left from an earlier call refer to strings that have just been replaced, so they go
    // before new ones are taken.
    vector.clear();
    // The pointers lead into the strings' own storage. They may be taken only once words has its
    // final size, since a later insertion could move the strings and leave the pointers dangling.
    for (std::string &word : words) vector.push_back(word.data());
    // The closing null is argv[argc] and is not counted: {"-noserver"} gives a count of 2 and a
    // vector of 3 entries.
    vector.push_back(nullptr);
    return helpsrvParseArguments(static_cast<int>(words.size()), vector.data());
  }
  // For use inside EXPECT_EXIT, as it ends the process it runs in. Should helpsrvMain come back
  // after all, the abort ends the child by a signal, which ExitedWithCode does not accept, so the
  // test fails.
  [[noreturn]] void runMain(std::vector<std::string> arguments) {
    parse(arguments);
    helpsrvMain(static_cast<int>(words.size()), vector.data());
    std::abort();  // main never returns
  }
  // The clients in the order they were made.
  static std::vector<hclientContext *> clients() {
    std::vector<hclientContext *> all;
    hclientIterator iterator;
    // This sets the iterator up without yielding a client: current may be read only after
    // hclientNext has said there is one.
    hclientIterate(&iterator);
    while (hclientNext(&iterator)) all.push_back(iterator.current);
    return all;
  }
};

TEST_F(Main, TheSwitchVersionIsSetOnlyByMinusVersion) {
  struct Case {
    std::vector<std::string> arguments;
    int set;
  };
  // The whole word must match, its minus sign included: "+version" and "version" fail on the sign,
  // "-versions" on the extra letter.
  const Case cases[] = {{{"-version"}, 1}, {{"+version"}, 0}, {{}, 0}, {{"version"}, 0}, {{"-versions"}, 0}};
  for (const Case &c : cases) {
    // The third case has no arguments, so element 0 may not be read for its label.
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    EXPECT_EQ(parse(c.arguments), c.set);
  }
}

TEST_F(Main, MinusVersionPrintsTheSixLinesOfTheBuildStampAndEnds) {
  // EXPECT_EXIT matches the pattern against the child's standard error, so that is where the stamp
  // must appear. With ^ and $ around the six lines, extra output fails the test too. Version and
  // build time may be any text that is not empty and stays on its line.
  EXPECT_EXIT(runMain({"-version"}), testing::ExitedWithCode(0),
              "^Nembra Help Services\n"
              "Copyright \\(c\\) Morvane\\.  All rights reserved\\.  Help for Nembra programs\\.\n"
              "Version: [^\n]+\n"
              "Built: [^\n]+ UTC\n"
              "Platform: Linux\n"
              "Step: BUILD_STEP\n$");
}

TEST_F(Main, NoserverWithoutDocumentsSaysSoAndEnds) {
  EXPECT_EXIT(runMain({"-noserver"}), testing::ExitedWithCode(0),
              "^no doc sets opened and no server started, exiting\\.\n$");
  // The child has its own memory but shares the file system, so a reference file it had left
  // behind would be seen here.
  EXPECT_FALSE(std::filesystem::exists(reference()));
}

// A full disk at start: the reference file cannot be written. The server
// names the file and the system's reason and ends with status 1 (not as a
// second server would, with status 0); the user file's write-back at the
// end fails too, and says so.
TEST_F(Main, AFullDiskAtStartIsNamedAndEndsWithStatus1) {
  // Makes a text match itself inside the pattern: "usr1.vr" becomes "usr1\.vr". Without it the
  // dots of the paths would match any character, and the parentheses of the message would be taken
  // as a group.
  auto quoted = [](std::string text) {
    std::string out;
    for (char c : text) {
      if (std::strchr(".()[]*+?^$|\\{}", c)) out += '\\';
      out += c;
    }
    return out;
  };
  // The storage failure is set up within the statement, so it takes effect in the child alone and
  // the test process goes on with working storage.
  EXPECT_EXIT(
      {
        platformTestFailNext("crtStorage", 1 << 20, ENOSPC);
        runMain({});
      },
      testing::ExitedWithCode(1),
      "^" + quoted("the reference file " + reference() + " could not be written: No space left on device\n" +
                   "no server started, exiting.\n" + "the user file " + home + "/vnembrausr1.vr" +
                   " could not be written (it stays as it was): No space left on device\n") +
          "$");
  EXPECT_FALSE(std::filesystem::exists(reference()));
}

// The last argument opens first; a file that holds no document is passed
// over without a word.
TEST_F(Main, CommandLineDocumentsOpenLastFirstEachInANewWindow) {
  // Three arguments give two clients: guide.vhd, the last, becomes opened[0], notes.txt is passed
  // over, and both.vhs becomes opened[1] with its two documents in one client.
  parse({here("both.vhs"), here("notes.txt"), here("guide.vhd")});
  start();
  helpsrvOpenCommandLineFiles();
  std::vector<hclientContext *> opened = clients();
  // An ASSERT, since the lines below index both entries.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(clienttest::documentNames(opened[0]), std::vector<std::string>{"Service Guide"});
  EXPECT_EQ(clienttest::documentNames(opened[1]), (std::vector<std::string>{"Alpha Guide", "Beta Notes"}));
  for (hclientContext *client : opened) {
    ASSERT_EQ(client->windowCount, 1);
    EXPECT_TRUE(isOpen(client->windows[0]));
    EXPECT_EQ(shownTitle(client->windows[0]), "Intro");
  }
}

// Without a service the last window's close ends the loop.
TEST_F(Main, WithoutAServiceTheLastWindowClosedEndsTheLoop) {
  parse({"-noserver", here("guide.vhd")});
  start();
  helpsrvOpenCommandLineFiles();
  EXPECT_EQ(helpsrvGetService(), nullptr);
  ASSERT_EQ(hclientCount(), 1);
  // True means that the loop was still running after 1000 ms of virtual time.
  EXPECT_TRUE(runFor(1000)) << "a window is open: the loop runs";
  // The window closes at 500 ms of the next run, which asks the loop to
  // stop.
  static bool stopAsked = false;
  // The timer lives on the stack, so it has to fire before the test returns: it is due at 500 ms,
  // and the run below lasts 1000 ms.
  vtimer closing;
  vtimerInit(&closing);
  closing.nanoseconds = 500000000;
  // The callback is a plain function pointer and its lambda can capture nothing. The window
  // therefore travels in the timer's data, and the result comes back through a static variable.
  closing.data = reinterpret_cast<vword>(clients()[0]->windows[0]);
  // The quit flag is read just before and just after the close, inside the loop, which ties the
  // request to stop to this close and to nothing earlier.
  closing.callback = [](vtimer *t) {
    EXPECT_FALSE(veventIsQuitPending());
    vwindowClose(browserWindowOf(reinterpret_cast<browserDialog *>(t->data)));
    stopAsked = veventIsQuitPending();
  };
  vtimerStart(&closing);
  runFor(1000);
  EXPECT_TRUE(stopAsked);
  EXPECT_EQ(hclientCount(), 0);
}

TEST_F(Main, AServerWithAServicePublishesItsReferenceAndRemovesItAtShutDown) {
  start();
  ASSERT_NE(helpsrvGetService(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(reference()));
  static std::vector<std::string> steps;
  // The static list survives the test body, so a repeated run in the same process would otherwise
  // add to the old steps.
  steps.clear();
  static std::string file;
  file = reference();
  // Each step with whether the reference file is still there.
  _helpsrvSetShutdownTrace(
      [](const char *step) { steps.push_back(std::string(step) + (std::filesystem::exists(file) ? " +" : " -")); });
  started = false;
  helpsrvShutdown();
  // The sign changes between "service" and "idle timer": the reference file is still there when
  // the service step is reported and gone by the next report.
  const std::vector<std::string> expected = {"help window +", "clients +",     "events +",
                                             "service +",     "idle timer -",  "bookmarks -",
                                             "preferences -", "about -",       "resources -"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(helpsrvGetService(), nullptr);
  EXPECT_EQ(helpsrvGetIdleTimer(), nullptr);
}

// SIGTERM stops the loop; the shut-down that follows removes the file.
TEST_F(Main, SigtermEndsTheLoopAndTheShutDownRemovesTheFile) {
  start();
  helpsrvCheckIdle();
  ASSERT_TRUE(std::filesystem::exists(reference()));
  // This run comes before the signal on purpose: without a handler in place, SIGTERM would by
  // default kill the test process itself.
  EXPECT_TRUE(runFor(1000)) << "the runtime's signal handling is in place";
  raise(SIGTERM);
  EXPECT_FALSE(runFor(10000));
  started = false;
  helpsrvShutdown();
  EXPECT_FALSE(std::filesystem::exists(reference()));
}

// ---- the idle timer ----------------------------------------------------------------------------

TEST_F(Main, TheIdleTimerEndsTheLoopAfter300SecondsEvenWithAnOpenFileWindow) {
  start();
  helpsrvCheckIdle();  // main's step 5: no document, a service
  ASSERT_TRUE(idleRunning());
  const vrect rect{10, 10, 40, 40};
  ASSERT_EQ(helpsrvOpenFile(nullptr, Path("guide.vhd"), 0, &rect), 2);
  EXPECT_TRUE(idleRunning()) << "Open File does not stop the timer";
  // The countdown began at helpsrvCheckIdle. 299 s leave it just short of its end, and the 2 s
  // below carry it to 301 s, across the limit of 300 s.
  EXPECT_TRUE(runFor(299000));
  EXPECT_TRUE(idleRunning());
  EXPECT_FALSE(runFor(2000)) << "stopped at 300 s";
  EXPECT_FALSE(idleRunning());
  EXPECT_EQ(browserCountWindows(), 1) << "a timeout quits with windows open";
}

TEST_F(Main, AShownTopicStopsTheIdleTimer) {
  start();
  helpsrvCheckIdle();
  // The topic comes 200 s into the countdown. The 400 s run at the end passes the 300 s mark by
  // far, so a timer still running would have stopped the loop.
  EXPECT_TRUE(runFor(200000));
  hclientContext *client = clientOf("guide.vhs");
  Str app("app");
  const vstr *names[] = {app};
  const vrect rect{10, 10, 40, 40};
  ASSERT_EQ(helpsrvSwitchNestedContexts(client, 3, 1, names, &rect), 3);
  EXPECT_FALSE(idleRunning());
  EXPECT_TRUE(runFor(400000));
}

TEST_F(Main, TheLastWindowClosedRestartsTheIdleTimer) {
  start();
  helpsrvCheckIdle();
  hclientContext *client = clientOf("guide.vhs");
  // The server hears of the client's windows through this function; it is set before the first
  // window opens, so that both closes below are reported.
  hclientSetNotify(client, helpsrvClientNotify);
  const vrect rect{10, 10, 40, 40};
  ASSERT_EQ(helpsrvSwitchKeyword(client, 3, "one", &rect), 3);
  // Window 4 gives 3 just as window 3 does, so the result is not the number of the window.
  ASSERT_EQ(helpsrvSwitchKeyword(client, 4, "one", &rect), 3);
  EXPECT_FALSE(idleRunning());
  EXPECT_TRUE(runFor(200000));
  vwindowClose(browserWindowOf(hclientGetWindow(client, 3)));
  EXPECT_FALSE(idleRunning()) << "one window is left";
  vwindowClose(browserWindowOf(hclientGetWindow(client, 4)));
  EXPECT_TRUE(idleRunning());
  // A full 300 s count again from the second close: the time that passed before the topics were
  // shown is not deducted.
  EXPECT_TRUE(runFor(299000));
  EXPECT_FALSE(runFor(2000));
}

// Open TOC shows the table of contents of a client's window but is no
// request for topics: the countdown goes on, as with Open File.
TEST_F(Main, OpenTocLeavesTheIdleTimerRunning) {
  start();
  helpsrvCheckIdle();
  ASSERT_TRUE(idleRunning());
  hclientContext *client = clientOf("guide.vhs");
  const vrect rect{10, 10, 40, 40};
  helpsrvOpenTOC(client, 3, &rect);
  ASSERT_NE(tocGetDialog(), nullptr);
  EXPECT_TRUE(idleRunning());
  EXPECT_TRUE(runFor(299000));
  EXPECT_FALSE(runFor(2000)) << "stopped at 300 s";
}

// Shut-down destroys the idle timer: a running one forgotten would still
// stop the loop 300 s later.
TEST_F(Main, AfterShutDownTheIdleTimerNeverFires) {
  start();
  helpsrvCheckIdle();
  ASSERT_TRUE(idleRunning());
  // 100 s of the countdown are used up, so a timer that survived the shut-down would fire 200 s
  // into the last run.
  EXPECT_TRUE(runFor(100000));
  started = false;
  helpsrvShutdown();
  EXPECT_TRUE(runFor(400000)) << "the loop ran on past 300 s";
}

// ---- the application's commands ---------------------------------------------------------------

TEST_F(Main, OpenDocumentOpensOnlyAPathToADocument) {
  start();
  helpsrvCheckIdle();
  vinstanceGuard command(vinstanceCreate(helpsrvGetAppCommandClass()));
  auto *open = reinterpret_cast<vcommand *>(command.get());
  // One class serves all the application's commands; the selector decides which of them an
  // instance carries out.
  vcommandSetSelector(open, helpsrvCOMMAND_OPEN);
  const vname *documentPath = vnameGetPredefined(vnameINDEX_DocumentPath);

  // With no dictionary of arguments at all, the command has no path and reports 0.
  EXPECT_EQ(vcommandIssue(open, nullptr), 0);
  struct Case {
    const char *name;
    bool present;
    std::string text;
    int result;
  };
  // Each of these must leave no trace: result 0, no client and the idle timer still counting. The
  // first two differ in that the key is missing in one and present with an empty text in the
  // other.
  const Case cases[] = {
      {"no DocumentPath", false, "", 0},
      {"an empty text", true, "", 0},
      {"a text too long to be a path", true, std::string(300, 'a'), 0},
      {"a file that holds no document", true, here("notes.txt"), 0},
      {"a missing file", true, here("missing.vhd"), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vdictGuard arguments(vdictCreate(vnameHash));
    Str text(c.text);
    if (c.present) vdictSet(arguments.get(), documentPath, static_cast<const vstr *>(text));
    EXPECT_EQ(vcommandIssue(open, arguments.get()), c.result);
    EXPECT_EQ(hclientCount(), 0);
    EXPECT_TRUE(idleRunning());
  }

  vdictGuard arguments(vdictCreate(vnameHash));
  Str path(here("guide.vhd"));
  vdictSet(arguments.get(), documentPath, static_cast<const vstr *>(path));
  EXPECT_EQ(vcommandIssue(open, arguments.get()), 1);
  ASSERT_EQ(hclientCount(), 1);
  EXPECT_FALSE(idleRunning()) << "the open command stops the timer";
  EXPECT_EQ(shownTitle(clients()[0]->windows[0]), "Intro");
  vwindow *opened = browserWindowOf(clients()[0]->windows[0]);
  vrect frame;
  // The position is checked on the outer frame, computed from the window's rectangle, because the
  // two can differ by the window's borders.
  _vwindowFrameRect(opened, vwindowGetRect(opened), &frame, 0);
  EXPECT_EQ(std::vector<int>({frame.x, frame.y}), std::vector<int>({25, 0}))
      << "the frame's lower left corner beside the all-zero rectangle";

  // Every command is always available.
  vdictGuard query(vdictCreate(vnameHash));
  EXPECT_EQ(vcommandQuery(open, query.get()), 1);
  // Both sides are pointers and EXPECT_EQ compares the addresses, so this relies on a name having
  // a single address however it is obtained.
  EXPECT_EQ(vdictGet(query.get(), vnameGetPredefined(vnameINDEX_Dispatch)), vnameGetPredefined(vnameINDEX_Enabled));
}

TEST_F(Main, TheApplicationSpaceBindsItsFourCommandsToAppCommands) {
  start();
  vcommandSpace *space = helpsrvLoadCommandSpace(N("Application Space"));
  vinstanceGuard held(&space->object.instance);
  vdict *commands = nullptr;
  vcommandSpaceIterator iterator;
  vcommandSpaceInitIterator(&iterator, space);
  // The space holds entries for several attributes; the dictionary wanted is the one filed under
  // "Command", which maps a command's name to its object.
  while (const vcommandSpaceEntry *entry = vcommandSpaceNextEntry(&iterator))
    if (entry->attribute == N("Command")) commands = entry->dict;
  ASSERT_NE(commands, nullptr);
  // The numbers are the selectors stored in the command objects, the same values that
  // vcommandSetSelector takes.
  const std::pair<const char *, int> expected[] = {{"Open Document", 0}, {"Quit", 1}, {"Help", 2}, {"About", 3}};
  for (const auto &[name, selector] : expected) {
    SCOPED_TRACE(name);
    auto *command = static_cast<const vcommandSelector *>(vdictGet(commands, N(name)));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->command.instance.isa, helpsrvGetAppCommandClass());
    EXPECT_EQ(command->selector, selector);
  }
}

// The browser's File menu (Open..., Quit) and Help menu (Help on Help,
// About) reach the application's commands, enabled, from the window.
TEST_F(Main, TheBrowsersMenusReachTheApplicationsCommands) {
  clienttest::write("@document Using\n@topic 1 welcome Using Help\n@context Browser\nHello.\n", "using.vhd");
  clienttest::write("@set Help Server\n@entry document path " + here("using.vhd") + "\n", "own.vhs");
  // The file name has to agree with the client name set below, so that the server finds this set
  // as its own help; both are in place before start.
  std::filesystem::copy_file(here("own.vhs"), lib + "/vmarlok.vhs");
  vhelpSetClientName(vscribeLiteral("vmarlok"));
  start();
  Path guide("guide.vhd");
  hclientContext *client = helpsrvOpenStandalone(guide, nullptr);
  ASSERT_NE(client, nullptr);
  browserDialog *w = client->windows[0];

  // The items of each menu of the bar, by tag ("-" for a separator).
  std::map<std::string, std::vector<std::string>> menus;
  vdialogItemList *items = vdialogGetItemList(browserDialogOf(w));
  for (int i = 0; i < vdialogItemListCount(items); ++i) {
    vdialogItem *item = vdialogItemListItemAt(items, i);
    // The cast below is valid only for a menu bar, so other items of the window are skipped first.
    if (!vmenubarIsMenubar(vdialogItemObject(item))) continue;
    auto *bar = reinterpret_cast<vmenubar *>(item);
    for (int m = 0; m < vmenubarGetMenuCount(bar); ++m) {
      vmenu *menu = vmenubarGetMenuAt(bar, m);
      std::vector<std::string> &tags = menus[vwindowGetTitle(vmenuWindow(menu))];
      for (int k = 0; k < vmenuGetItemCount(menu); ++k) {
        const vname *tag = vobjectGetTag(vmenuItemObject(vmenuGetItemAt(menu, k)));
        // A separator has no tag, and a std::string must not be built from a null pointer.
        tags.push_back(tag ? tag : "-");
      }
    }
  }
  // A menu that was not found yields an empty list here, so the comparison fails instead of
  // reading a missing entry.
  EXPECT_EQ(menus["File"], (std::vector<std::string>{"New Window", "Open Document", "Preferences", "-", "Close", "Quit"}));
  EXPECT_EQ(menus["Help"], (std::vector<std::string>{"Help on Help", "-", "About"}));
  vobject *window = browserObjectOf(w);
  for (const char *command : {"Open Document", "Quit", "Help on Help", "About"})
    EXPECT_EQ(vobjectQueryCommandAttribute(window, N("Dispatch"), N(command)), N("Enabled")) << command;

  vobjectIssueCommand(window, N("About"), nullptr);
  ASSERT_NE(aboutGetDialog(), nullptr);
  EXPECT_TRUE(vwindowIsOpen(vdialogWindow(aboutGetDialog())));
  vobjectIssueCommand(window, N("Open Document"), nullptr);
  ASSERT_NE(opendocGetDialog(), nullptr);
  EXPECT_TRUE(vwindowIsOpen(vdialogWindow(opendocGetDialog())));
  vobjectIssueCommand(window, N("Help on Help"), nullptr);
  browserDialog *shared = hclientGetSharedWindow();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shownTitle(shared), "Using Help");
  EXPECT_EQ(hclientOfWindow(shared), helpsrvGetHelpOnHelpClient());
  // Quit is measured as a difference in the loop's stop count, so stops counted earlier do not
  // matter.
  const int stops = veventGetMainLoop()->stops;
  vobjectIssueCommand(window, N("Quit"), nullptr);
  EXPECT_EQ(veventGetMainLoop()->stops - stops, 1);
  // The count is put back, so that the stop asked for by Quit does not linger in the main loop.
  veventGetMainLoop()->stops = stops;
}

// ---- help on help -------------------------------------------------------------------------------

TEST_F(Main, HelpOnHelpShowsTheServersOwnHelpAndLeavesTheSharedWindowWhereItIs) {
  std::filesystem::copy_file(here("guide.vhs"), lib + "/vmarlok.vhs");
  vhelpSetClientName(vscribeLiteral("vmarlok"));  // the application's name, as the program's
  start();
  vhelpRoot *help = vhelpGetDefaultWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_STREQ(vclassGetName(vhelpClassOf(help)), "vhsHelpWindow");

  const vrect first{50, 50, 30, 30};
  Str app("app"), appdialog("appdialog");
  vhelpSwitchContext(help, app, &first);
  hclientContext *own = helpsrvGetHelpOnHelpClient();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(clienttest::documentNames(own), std::vector<std::string>{"Service Guide"});
  browserDialog *shared = hclientGetSharedWindow();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shownTitle(shared), "App");
  // A copy, not the pointer: the window's rectangle is live, and the comparison below needs the
  // position from before the second request.
  vrect at = *vwindowGetRect(browserWindowOf(shared));

  // A request from the shared window itself: the window stays.
  vhelpSwitchContext(help, appdialog, &at);
  EXPECT_EQ(shownTitle(shared), "App Dialog");
  const vrect *now = vwindowGetRect(browserWindowOf(shared));
  // Only the corner is compared; the size may change with the topic.
  EXPECT_EQ(std::vector<int>({now->x, now->y}), std::vector<int>({at.x, at.y}));

  // Closing the shared window ends the help-on-help client.
  vwindowClose(browserWindowOf(shared));
  EXPECT_EQ(helpsrvGetHelpOnHelpClient(), nullptr);
  EXPECT_EQ(hclientCount(), 0);
}

}  // namespace
