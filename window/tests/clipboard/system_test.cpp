// The system clipboard against another program on the desktop's clipboard:
// line ends both ways, delayed rendering, ownership, a clipboard that
// cannot be opened, requests made while another is served, the selection
// clipboard kept in the process, start-up and shutdown.
#include "window/tests/clipboard/clipboard_test.h"

namespace {

using namespace cliptest;

// Appends one zero byte that counts towards the string's size, so comparisons cover the terminator
// too: z("x\r\n") is 4 bytes.
std::string z(const std::string &text) { return text + '\0'; }

class SystemClipboard : public ClipboardTest {};

// A put only promises the text; the conversion shows when another program reads it. An LF gains a
// CR unless one stands directly before it, so "\n\n" becomes two CR LF pairs while "\r\r\n" gains
// nothing. The 300 x's and an LF come out as 303 bytes: 300, CR LF and the zero.
TEST_F(SystemClipboard, TextPutIsWhatAnotherProgramReadsWithCRLFLineEnds) {
  struct Case {
    const char *what;
    std::string put;
    std::string read;  // the block's bytes, its zero included
  } cases[] = {
      {"LF between", "a\nb", z("a\r\nb")},
      {"CR LF kept as it is", "a\r\nb", z("a\r\nb")},
      {"leading LF", "\nx", z("\r\nx")},
      {"trailing LF", "x\n", z("x\r\n")},
      {"LF LF", "\n\n", z("\r\n\r\n")},
      {"a lone final CR", "a\r", z("a\r")},
      {"CR CR LF", "\r\r\n", z("\r\r\n")},
      {"empty text", "", z("")},
      {"beyond one byte of length", std::string(300, 'x') + "\n", z(std::string(300, 'x') + "\r\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put(global, c.put);
    EXPECT_EQ(foreignRead(), c.read);
    // Once rendered, the text is on the desktop's clipboard and the toolkit stops counting itself
    // as owner. Each round of the loop therefore starts with a fresh put.
    EXPECT_FALSE(_vclpbdsysGetSystem()->flags & vclpbdsysFLAG_OWNER);  // rendered
  }
}

// Reading drops a CR only when an LF follows directly, so "\r\r\n" gives "\r\n". The text ends at
// the first zero or at the end of the block, whichever comes first; "ab\r" without a zero must not
// look past its third byte for an LF. The case with an inner zero passes its length of 6, as the
// literal would otherwise be cut at "ab".
TEST_F(SystemClipboard, TextAnotherProgramWroteIsRequestedWithLFLineEnds) {
  struct Case {
    const char *what;
    std::string written;  // exactly these bytes
    std::string requested;
  } cases[] = {
      {"CR LF between", z("x\r\ny"), "x\ny"},
      {"a lone CR stays", z("a\rb\r"), "a\rb\r"},
      {"CR CR LF", z("\r\r\n"), "\r\n"},
      {"leading CR LF", z("\r\nx"), "\nx"},
      {"no final zero", "abc", "abc"},
      {"a final CR LF without a zero", "ab\r\n", "ab\n"},
      {"a CR cut off from its LF by the end", "ab\r", "ab\r"},
      {"stops at the first zero", std::string("ab\0cd\0", 6), "ab"},
      {"a block of 0 bytes", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    foreignWrite(c.written);
    EXPECT_EQ(requested(global), c.requested);
  }
  // No text at all on the clipboard: empty text.
  ASSERT_TRUE(platformTestClipboardWrite(0, nullptr, 0));
  EXPECT_EQ(requested(global), "");
  // Data in a format other than CF_TEXT gets the same answer: a delivery of empty text, not a
  // missing one.
  ASSERT_TRUE(platformTestClipboardWrite(7, "bits", 4));
  EXPECT_EQ(requested(global), "");
}

TEST_F(SystemClipboard, TwoPutsEmptyTheClipboardOnceAndKeepOneOwnership) {
  put(global, "one");
  vinstance *first = _vclpbdsysGetSystem()->clipboard.scrap;
  put(global, "two");
  // The second put finds the toolkit already the owner and only replaces the held scrap. Emptying
  // again would send the clipboard window WM_DESTROYCLIPBOARD, whose handling drops the held text.
  EXPECT_EQ(platformTestClipboardEmptyings(), 1);
  EXPECT_NE(_vclpbdsysGetSystem()->clipboard.scrap, first);
  EXPECT_EQ(GetClipboardOwner(), _vclpbdsysGetWindow());
  // The one format is the CF_TEXT promise, which serves whichever scrap is held when somebody
  // reads.
  EXPECT_EQ(CountClipboardFormats(), 1);
  EXPECT_TRUE(vclipboardHasData(global));
  EXPECT_EQ(foreignRead(), z("two"));
  // Rendered, the toolkit reads the desktop's clipboard again, and a new put
  // empties it again.
  EXPECT_EQ(requested(global), "two");
  put(global, "three");
  EXPECT_EQ(platformTestClipboardEmptyings(), 2);
  EXPECT_EQ(foreignRead(), z("three"));
}

// The held scrap belongs to the system instance, not to the object it was put through, so a second
// object of the global class gets the same text. It arrives with its LF as put, since no trip
// through the desktop's CR LF form is made.
TEST_F(SystemClipboard, WhileItOwnsTheClipboardARequestIsAnsweredWithoutOpeningIt) {
  put(global, "held\nhere");
  platformTestClipboardHold(true);
  // Makes sure the hold really blocks opening; otherwise the deliveries below would prove nothing.
  ASSERT_FALSE(OpenClipboard(nullptr));
  deliveries().clear();
  vclipboardRequest(global);
  vclipboard *other = make(vclipboardGetDefaultGlobalClass());
  vclipboardRequest(other);
  EXPECT_EQ(deliveries(), (std::vector<Delivery>{{global, "held\nhere", true}, {other, "held\nhere", true}}));
  platformTestClipboardHold(false);
  EXPECT_EQ(foreignRead(), z("held\r\nhere"));
}

TEST_F(SystemClipboard, AnotherProgramsWriteTakesTheClipboardAway) {
  put(global, "mine");
  // Logging starts after the put, so the put's own messages stay out of the list.
  platformTestLogMessages(true);
  foreignWrite(z("theirs"));
  // The loss is the only message: "mine" is discarded without ever being rendered. Handling it
  // must clear both the owner flag and the scrap, or later requests would still be answered with
  // the old text.
  EXPECT_EQ(platformTestTakeWindowMessages(_vclpbdsysGetWindow()), std::vector<UINT>{WM_DESTROYCLIPBOARD});
  EXPECT_FALSE(_vclpbdsysGetSystem()->flags & vclpbdsysFLAG_OWNER);
  EXPECT_EQ(_vclpbdsysGetSystem()->clipboard.scrap, nullptr);
  EXPECT_EQ(requested(global), "theirs");
  EXPECT_EQ(foreignRead(), z("theirs"));
}

TEST_F(SystemClipboard, AClipboardHeldOpenRefusesThePutAndDropsTheRequest) {
  foreignWrite(z("before"));
  struct Case {
    const char *what;
    // Each case blocks opening for both the put and the request that follow, which is why the
    // forced failure is set for 2 calls. The release undoes the block before the last checks.
    std::function<void()> block, release;
  } cases[] = {
      {"held by another program", [] { platformTestClipboardHold(true); }, [] { platformTestClipboardHold(false); }},
      {"an OpenClipboard failure", [] { platformTestFailNext("OpenClipboard", 2, ERROR_ACCESS_DENIED); },
       [] { platformTestFailNext("OpenClipboard", 0, 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.block();
    auto [cls, message] = raisedWithMessage([&] { put(global, "refused"); });
    EXPECT_EQ(cls, &vexArgClass);
    EXPECT_EQ(message, "cannot open the clipboard");
    // A refused put must not leave its scrap behind, or it would be held without any promise on
    // the desktop's clipboard.
    EXPECT_EQ(_vclpbdsysGetSystem()->clipboard.scrap, nullptr);
    EXPECT_EQ(requested(global), "<none>");
    c.release();
    // The refused put never got as far as emptying the clipboard, so the other program's text is
    // still there. The dropped request must not stay queued either, or it would be served by a
    // later one.
    EXPECT_EQ(requested(global), "before");
    EXPECT_EQ(_vclpbdsysGetSystem()->queue, nullptr);
  }
}

TEST_F(SystemClipboard, ARenderThatCannotHaveMemoryLeavesThePromiseAndTheText) {
  put(global, "kept");
  platformTestFailNext("GlobalAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  // The render runs inside a window message, so its failure shows only as missing data to the
  // reader. The promise and the owner flag stay, and the next read can try again.
  EXPECT_EQ(foreignRead(), "<none>");
  EXPECT_TRUE(_vclpbdsysGetSystem()->flags & vclpbdsysFLAG_OWNER);
  EXPECT_EQ(requested(global), "kept");
  EXPECT_EQ(foreignRead(), z("kept"));
  // Called directly, the failure is the caller's to see.
  put(global, "again");
  platformTestFailNext("GlobalAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  // The clipboard is closed for both CF_TEXT calls, yet the first raises the memory error:
  // allocation comes before handing the block over. The second call gets its memory and fails at
  // the hand-over.
  EXPECT_EQ(raised([] { _vclpbdsysRenderText(CF_TEXT); }), &vexMemoryAllocClass);
  EXPECT_EQ(raised([] { _vclpbdsysRenderText(CF_TEXT); }), &vexReturnNullClass);  // the clipboard is not open
  EXPECT_EQ(raised([] { _vclpbdsysRenderText(0); }), &vexArgNullClass);
  // The put of "again" emptied the clipboard, so a block counted here would be one that the failed
  // hand-over did not free.
  EXPECT_EQ(platformTestGlobalCount(), 0);
}

// A promise is worth nothing once its window is gone, so shutdown has to render the text before
// the window is destroyed. After that the desktop's clipboard holds the bytes and needs no owner.
TEST_F(SystemClipboard, ShutdownWithPromisedTextLeavesItForOtherPrograms) {
  put(global, "last\nwords");
  // Fetched beforehand, because the system instance is gone after the shutdown.
  HWND window = _vclpbdsysGetWindow();
  _vclpbdsysShutdown();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(_vclpbdsysGetSystem(), nullptr);
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  EXPECT_EQ(foreignRead(), z("last\r\nwords"));
  EXPECT_EQ(raised(vclipboardGetDefaultGlobalClass), &vexModuleStartupClass);
  EXPECT_EQ(raised(vclipboardGetDefaultSelectionClass), &vexModuleStartupClass);
  // Objects made before are left without a dispatcher.
  auto [cls, message] = raisedWithMessage([&] { vclipboardRequest(global); });
  EXPECT_EQ(cls, &vexArgClass);
  EXPECT_EQ(message, "clipboard class has NULL dispatcher");
  // Started again, it works as before.
  vclpbdsysStartup();
  // This object was made before the shutdown and works again without being remade, since start-up
  // gives its class a dispatcher again. The text comes from the desktop's clipboard, with CR LF
  // turned back into LF.
  EXPECT_EQ(requested(global), "last\nwords");
  put(global, "new");
  EXPECT_EQ(foreignRead(), z("new"));
}

TEST_F(SystemClipboard, AStartUpThatCannotMakeItsWindowUndoesItself) {
  // The fixture has the clipboard running already, so it is shut down to let start-up run afresh.
  _vclpbdsysShutdown();
  // The two calls fail at different depths: with CreateWindowExA the window class is already
  // registered when the failure comes.
  for (const char *call : {"RegisterClassA", "CreateWindowExA"}) {
    SCOPED_TRACE(call);
    int windows = platformTestWindowCount();
    platformTestFailNext(call, 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(raised(vclpbdsysStartup), &vexModuleStartupClass);
    EXPECT_EQ(_vclpbdsysGetSystem(), nullptr);
    EXPECT_EQ(_vclpbdsysGetWindow(), nullptr);
    EXPECT_EQ(platformTestWindowCount(), windows);
    EXPECT_EQ(raised(vclipboardGetDefaultGlobalClass), &vexModuleStartupClass);
  }
  // Start-up succeeds after both failures, so nothing they left behind stands in its way.
  vclpbdsysStartup();
  put(global, "up");
  EXPECT_EQ(foreignRead(), z("up"));
}

TEST_F(SystemClipboard, TheSelectionClipboardLeavesTheSystemClipboardUntouched) {
  foreignWrite(z("desktop"));
  // An empty selection answers with empty text and does not fall back to what the desktop holds.
  EXPECT_EQ(requested(selection), "");
  EXPECT_FALSE(vclipboardHasData(selection));
  put(selection, "picked\nwords");
  EXPECT_TRUE(vclipboardHasData(selection));
  EXPECT_EQ(requested(selection), "picked\nwords");
  EXPECT_EQ(platformTestClipboardEmptyings(), 1);  // the foreign write's only
  EXPECT_EQ(foreignRead(), z("desktop"));
  EXPECT_EQ(requested(global), "desktop");
  // Held open by another program, it still answers.
  platformTestClipboardHold(true);
  EXPECT_EQ(requested(selection), "picked\nwords");
  // A global put would raise here, as the clipboard cannot be opened; a selection put never needs
  // it.
  put(selection, "again");
  platformTestClipboardHold(false);
  vclipboardClear(selection);
  EXPECT_FALSE(vclipboardHasData(selection));
  EXPECT_EQ(requested(selection), "");
  EXPECT_EQ(platformTestClipboardEmptyings(), 1);
  EXPECT_EQ(foreignRead(), z("desktop"));
  // And the global clipboard's data is not the selection's.
  put(global, "copied");
  EXPECT_EQ(requested(selection), "");
}

TEST_F(SystemClipboard, HasDataReportsWhetherTheDesktopClipboardHoldsAnything) {
  EXPECT_FALSE(vclipboardHasData(global));
  ASSERT_TRUE(platformTestClipboardWrite(7, "bits", 4));
  EXPECT_TRUE(vclipboardHasData(global));
  vclipboardClear(global);
  EXPECT_TRUE(vclipboardHasData(global));  // clearing drops the toolkit's data only
  put(global, "x");
  vclipboardClear(global);
  // Clearing gives up ownership without emptying the desktop's clipboard, so the CF_TEXT promise
  // is still listed there and can still be asked for.
  EXPECT_FALSE(_vclpbdsysGetSystem()->flags & vclpbdsysFLAG_OWNER);
  EXPECT_EQ(foreignRead(), z(""));  // the promise renders what is held: nothing
}

TEST_F(SystemClipboard, RequestsMadeWhileOneIsServedWaitTheirTurnInOrder) {
  foreignWrite(z("text"));
  vclipboard *second = make(vclipboardGetDefaultGlobalClass());
  vclipboard *third = make(vclipboardGetDefaultGlobalClass());
  int nested = 0;
  afterDelivery() = [&](vclipboard *clipboard) {
    // Counts only deliveries to global, since the first test short-circuits for the others. The
    // first one sees 0 and queues three requests; the second sees 1 and returns. Without the
    // count, the request for global would queue itself again without end.
    if (clipboard != global || nested++) return;
    vclipboardRequest(second);
    vclipboardRequest(third);
    vclipboardRequest(global);
    // Not served yet: they wait for this one to end.
    EXPECT_EQ(deliveries().size(), 1u);
  };
  deliveries().clear();
  vclipboardRequest(global);
  // The single outer request serves all four before it returns, in the order they were made.
  // Requests are not merged per object: global is delivered twice.
  EXPECT_EQ(deliveries(), (std::vector<Delivery>{{global, "text", false},
                                                 {second, "text", false},
                                                 {third, "text", false},
                                                 {global, "text", false}}));
  EXPECT_EQ(_vclpbdsysGetSystem()->queue, nullptr);
}

TEST_F(SystemClipboard, AWaitingRequestOfADestroyedObjectIsWithdrawn) {
  foreignWrite(z("text"));
  vclipboard *gone = make(vclipboardGetDefaultGlobalClass());
  vclipboard *after = make(vclipboardGetDefaultGlobalClass());
  afterDelivery() = [&](vclipboard *clipboard) {
    if (clipboard != global) return;
    vclipboardRequest(gone);
    vclipboardRequest(after);
    // The object dies while its request is still queued. Its destruction must unlink that request,
    // or serving would reach a dead object, and must keep the rest of the queue, so that the one
    // behind it is still served.
    drop(gone);
  };
  deliveries().clear();
  vclipboardRequest(global);
  EXPECT_EQ(deliveries(), (std::vector<Delivery>{{global, "text", false}, {after, "text", false}}));
}

TEST_F(SystemClipboard, RequestsLeftWaitingByARaisingNotifyAreServedByTheNextRequest) {
  foreignWrite(z("text"));
  vclipboard *waiting = make(vclipboardGetDefaultGlobalClass());
  afterDelivery() = [&](vclipboard *clipboard) {
    if (clipboard != global) return;
    afterDelivery() = nullptr;
    vclipboardRequest(waiting);
    _vexGenerate(&vexValueClass, vexSetMessage, "notify failed", vexEND);
  };
  deliveries().clear();
  EXPECT_EQ(raised([&] { vclipboardRequest(global); }), &vexValueClass);
  // The error leaves through the outer request at once, so the waiting one is neither served nor
  // lost.
  EXPECT_EQ(deliveries(), (std::vector<Delivery>{{global, "text", false}}));
  vclipboardRequest(global);
  // The leftover request was queued first and goes first, then the new one. This also shows that
  // the raise did not leave the clipboard marked as busy, which would have queued the new request
  // without serving it.
  EXPECT_EQ(deliveries(), (std::vector<Delivery>{{global, "text", false},
                                                 {waiting, "text", false},
                                                 {global, "text", false}}));
}

TEST_F(SystemClipboard, MisuseRaisesArgWithItsMessage) {
  vclipboard *system = &_vclpbdsysGetSystem()->clipboard;
  vclipboard *silent = make(vclipboardGetDefaultGlobalClass());
  // The field is cleared directly, because the objects from make come with a notify function
  // already set.
  silent->notify = nullptr;
  vclipboard *silentSelection = make(vclipboardGetDefaultSelectionClass());
  silentSelection->notify = nullptr;
  struct Case {
    const char *what;
    std::function<void()> call;
    const vexClass *raised;
    const char *message;
  } cases[] = {
      {"destroying the system instance", [&] { vinstanceDestroy(&system->instance); }, &vexArgClass,
       "cannot destroy system owned clipboards"},
      {"its notify function", [&] { vclipboardSetNotify(system, record); }, &vexArgClass,
       "cannot set notify function on system owned clipboards"},
      {"a request of its own", [&] { vclipboardRequest(system); }, &vexArgClass,
       "clipboard class has NULL dispatcher"},
      {"a request without notify", [&] { vclipboardRequest(silent); }, &vexArgClass,
       "clipboard has undefined notify function"},
      {"a selection request without notify", [&] { vclipboardRequest(silentSelection); }, &vexArgClass,
       "clipboard has undefined notify function"},
      {"a put of null", [&] { vclipboardPut(global, nullptr); }, &vexArgNullClass, "null scrap"},
      {"an interface put of null", [&] { _vclpbdsysPut(system, nullptr); }, &vexArgNullClass, "null scrap"},
      {"a null object's request", [] { _vclpbdsysRequest(nullptr); }, &vexArgNullClass, "null clipboard"},
      {"serving an empty queue", [] { _vclpbdsysServeRequests(_vclpbdsysGetSystem()); }, &vexArgClass,
       "no request to serve"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto [cls, message] = raisedWithMessage(c.call);
    EXPECT_EQ(cls, c.raised);
    EXPECT_EQ(message, c.message);
  }
  // An owned clipboard answers requests from the held scrap without opening anything, so the check
  // for a notify function has to hold on that path too.
  put(global, "owned");  // while the toolkit owns it
  auto [cls, message] = raisedWithMessage([&] { vclipboardRequest(silent); });
  EXPECT_EQ(message, "clipboard has undefined notify function");
  // The refused destroy left the system instance in place. The cast works because the clipboard is
  // the first member of vclpbdsys.
  EXPECT_EQ(_vclpbdsysGetSystem(), reinterpret_cast<vclpbdsys *>(system));
}

TEST_F(SystemClipboard, AnotherToolkitWindowsClipboardMessagesAreNotItsOwn) {
  put(global, "mine");
  HWND window = nativetest::hwndOf(opened(vwindowSTYLE_DEFAULT));
  ASSERT_TRUE(OpenClipboard(window));
  ASSERT_TRUE(EmptyClipboard());  // the clipboard window loses it
  // A null handle promises the format, so a reader makes the system ask this window to render it.
  SetClipboardData(7, nullptr);
  CloseClipboard();
  EXPECT_FALSE(_vclpbdsysGetSystem()->flags & vclpbdsysFLAG_OWNER);
  put(selection, "selected");
  std::string bytes;
  EXPECT_FALSE(platformTestClipboardRead(7, &bytes));  // that window renders nothing
  // The render request went to another window of the same process, and the clipboard code must not
  // answer it with text of its own.
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  // Emptying the clipboard now tells that other window of the loss; the selection's text must
  // survive it.
  foreignWrite(z("theirs"));
  EXPECT_EQ(requested(selection), "selected");
}

TEST_F(SystemClipboard, TheHiddenWindowAndTheClassesAreNamedAndShaped) {
  HWND window = _vclpbdsysGetWindow();
  ASSERT_NE(window, nullptr);
  char title[32] = {};
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, "_vclpbdsysWin");
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetParent(window), nullptr);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(std::vector<LONG>({rect.left, rect.top}), std::vector<LONG>({0, 0}));  // grown to the least frame
  // Masking and comparing with the whole constant demands every bit of the style, not just one of
  // them.
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
  struct Named {
    vclass *cls;
    const char *name;
    vclass *superclass;
  } classes[] = {
      {vclpbdsysGetClass(), "vclpbdsysClass", vclipboardGetClass()},
      {vclipboardGetExtendedClass(), "vclipboardExtendedClass", vclipboardGetClass()},
      {vclipboardGetDefaultSelectionClass(), "vclpbdsysInterfaceSelectionClass", vclipboardGetClass()},
      {vclipboardGetDefaultGlobalClass(), "vclpbdsysInterfaceGlobalClass", vclpbdsysGetInterfaceSelectionClass()},
  };
  for (const Named &c : classes) {
    EXPECT_STREQ(vclassGetName(c.cls), c.name);
    EXPECT_EQ(vclassGetSuperclass(c.cls), c.superclass);
  }
  // The dispatcher slot decides where an object's calls go: global objects share the system
  // instance, selection objects the extended one. This is what keeps their data apart.
  EXPECT_EQ(vclassGetSlot(vclipboardGetDefaultGlobalClass(), vclpbdsysSLOT_DISPATCHER),
            &_vclpbdsysGetSystem()->clipboard);
  EXPECT_EQ(vclassGetSlot(vclipboardGetDefaultSelectionClass(), vclpbdsysSLOT_DISPATCHER), _vclpbdsysGetExtended());
  vclpbdsys *system = _vclpbdsysGetSystem();
  EXPECT_EQ(system->format, CF_TEXT);
  EXPECT_EQ(system->render, _vclpbdsysRenderText);
  // Compared as a whole, so that the owner flag must be off as well before anything is put.
  EXPECT_EQ(system->flags, vclpbdsysFLAG_SYSTEM_OWNED);
}

}  // namespace
