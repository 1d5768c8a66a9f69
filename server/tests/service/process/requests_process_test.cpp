// The help service's requests sent by a client process to the real server
// and what it then shows, seen through its control socket: Open File,
// Switch Keyword, Switch Nested Contexts, Open TOC and Close Window, with
// their results and the server's "Close Window" echoes, each over the local
// transport and over tcp.
#include "server/tests/service/process/process_fixture.h"

namespace {

using namespace proctest;

class Requests : public OverTransport {
 protected:
  void SetUp() override {
    OverTransport::SetUp();
    server_ = &startServing(GetParam());
    session_ = openSession();
    ASSERT_NE(session_, nullptr);
  }
  Server &server() { return *server_; }
  vsession *session() { return session_; }
  Lines shown() { return shownWindows(*server_); }
  // The server's window events since the last look.
  Lines events() {
    EXPECT_EQ(server_->control().ask("idle"), Lines{"ok"});
    return server_->control().lines("events");
  }

 private:
  Server *server_ = nullptr;
  vsession *session_ = nullptr;
};

// Open File: a set with flag 0 shows its first topic in a new window of
// its own (titled by the topic alone, no client's) beside the rectangle,
// where it stays once shown (2); flag 1, a missing file, a text file and an
// empty path open nothing (0); a zero rectangle places nothing but still
// shows.
TEST_P(Requests, OpenFile) {
  // On the 800 x 600 screen, y up: the window's frame fits right of the
  // rectangle with their bottoms aligned, 25 pixels apart (the place it
  // once left for its default one). The menu bar that appears with the
  // window grows its frame upwards.
  const vrect rect{10, 20, 100, 100};
  ASSERT_EQ(openFile(session(), 0, here("guide.vhs"), 0, rect), 2);
  Lines windows = shown();
  ASSERT_EQ(titles(windows), Lines{"Intro"}) << server().err();
  Frame frame = frameOf(windows[0]);
  EXPECT_EQ(frame.x, rect.x + rect.width + 25) << windows[0];
  EXPECT_EQ(frame.y + frame.h, 600 - rect.y) << windows[0] << ": the bottoms aligned (y down)";

  struct Case {
    const char *name;
    std::string path;
    int32_t flag;
  };
  const Case nothing[] = {
      {"flag 1", here("guide.vhs"), 1},
      {"a missing file", here("missing.vhs"), 0},
      {"a text file", here("notes.txt"), 0},
      {"no path", "", 0},
  };
  for (const Case &c : nothing) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openFile(session(), 0, c.path, c.flag, rect), 0);
    EXPECT_EQ(titles(shown()), Lines{"Intro"});
  }

  ASSERT_EQ(openFile(session(), 0, here("guide.vhs"), 0, vrect{0, 0, 0, 0}), 2);
  EXPECT_EQ(titles(shown()), (Lines{"Intro", "Intro"}));
  EXPECT_TRUE(echoed().empty());
  EXPECT_EQ(server().err(), "");
}

// Switch Keyword: one match shows the topic (3) with no navigator; several
// show the navigator beside the window (3, then 2 for the same window);
// none answers 0 and shows nothing new.
TEST_P(Requests, SwitchKeyword) {
  ASSERT_EQ(keyword(session(), 1, "one"), 3);
  Lines one = shown();
  ASSERT_EQ(titles(one), Lines{"reader: Intro"}) << server().err();

  ASSERT_EQ(keyword(session(), 2, "printing"), 3);
  Lines several = shown();
  EXPECT_EQ(several.size(), 3u);
  EXPECT_EQ(containing(several, "\"reader: Intro\"").size(), 2u) << "the navigator shows the first match";
  EXPECT_EQ(keyword(session(), 2, "printing"), 2);
  EXPECT_EQ(shown().size(), 3u);

  EXPECT_EQ(keyword(session(), 3, "nothing matches"), 0);
  EXPECT_EQ(keyword(session(), 1, "nothing matches"), 0);
  EXPECT_EQ(withoutHandles(shown()), withoutHandles(several));
  EXPECT_TRUE(echoed().empty());
}

// Switch Nested Contexts: the names joined last to first find "App Dialog
// Item" (3, then 2 for the same window); names that join to no context
// answer 0, and so does an empty list.
TEST_P(Requests, SwitchNestedContexts) {
  ASSERT_EQ(nested(session(), 4, {"item", "dialog", "app"}), 3);
  EXPECT_EQ(titles(shown()), Lines{"reader: App Dialog Item"}) << server().err();
  EXPECT_EQ(nested(session(), 4, {"bogus", "dialog", "app"}), 2);
  EXPECT_EQ(titles(shown()), Lines{"reader: App Dialog"});
  EXPECT_EQ(nested(session(), 5, {"nothing", "here"}), 0);
  EXPECT_EQ(nested(session(), 5, {}), 0);
  EXPECT_EQ(nested(session(), 4, {}), 0);
  EXPECT_EQ(titles(shown()), Lines{"reader: App Dialog"});
}

// Open TOC for a window never shown: its table of contents opens beside
// the client's rectangle, right of it and tops aligned (the rectangle's y
// grows upwards, the screen's downwards), the one window shown; the
// browser window it belongs to is not opened; the client hears it was
// carried out and nothing is echoed.
TEST_P(Requests, OpenTOCOnAnUnshownWindow) {
  const vrect rect{10, 100, 100, 400};
  events();
  openTOC(session(), 6, rect);
  Lines windows = shown();
  ASSERT_EQ(windows.size(), 1u) << server().err();
  EXPECT_EQ(helptest::heard().tocs, std::vector<int32_t>{6});
  EXPECT_TRUE(echoed().empty());
  EXPECT_EQ(titles(windows), Lines{"Table Of Contents"});
  // The dialog's frame is placed: 25 points right of the rectangle, its
  // top at the rectangle's top on the 600-point screen.
  Frame toc = frameOf(windows[0]);
  EXPECT_EQ(toc.x, rect.x + rect.width + 25) << windows[0];
  EXPECT_EQ(toc.y, 600 - (rect.y + rect.height)) << windows[0];

  Lines all = server().control().lines("windows");
  EXPECT_TRUE(containing(all, "\"reader: ").empty()) << testing::PrintToString(all);
  EXPECT_EQ(events(), Lines{"opened \"Table Of Contents\""});
}

// Close Window: the client's request closes the window and the server
// echoes the id back; -1 and 0 close without an echo; an id never used is
// echoed all the same.
TEST_P(Requests, CloseWindowEchoesTheClientsIdsOnly) {
  for (int32_t id : {7, 8, -1, 0}) ASSERT_EQ(keyword(session(), id, "one"), 3) << id;
  ASSERT_EQ(shown().size(), 4u);
  events();

  struct Case {
    int32_t id;
    size_t shownAfter;
    std::vector<int32_t> echoedAfter;
  };
  const Case cases[] = {
      {7, 3, {7}},
      {-1, 2, {7}},
      {9, 2, {7, 9}},
      {0, 2, {7, 9}},  // a new window, closed at once: no echo
      {8, 1, {7, 9, 8}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    closeWindow(session(), c.id);
    if (c.echoedAfter.size() > echoed().size()) {
      EXPECT_TRUE(waitUntil([&] { return echoed().size() == c.echoedAfter.size(); }));
    }
    // What was not echoed by the answer to a later request is not: a
    // keyword that matches nothing is the barrier.
    EXPECT_EQ(keyword(session(), 3, "nothing matches"), 0);
    EXPECT_EQ(echoed(), c.echoedAfter);
    EXPECT_EQ(shown().size(), c.shownAfter);
  }
  EXPECT_EQ(containing(events(), "closed \"reader: Intro\"").size(), 3u);
}

// A user's close (the close box, clicked through the control socket) tells
// the client as the client's own request would: the id echoed for a
// client's window, nothing for -1 and 0. Each window shows a topic of its
// own, so that its title names it; the front one is closed each time.
TEST_P(Requests, TheCloseBoxEchoesTheClientsIdsOnly) {
  ASSERT_EQ(nested(session(), -1, {"dialog", "app"}), 3);
  ASSERT_EQ(nested(session(), 0, {"item", "dialog", "app"}), 3);
  ASSERT_EQ(nested(session(), 7, {"app"}), 3);
  ASSERT_EQ(titles(shown()), (Lines{"reader: App", "reader: App Dialog Item", "reader: App Dialog"}))
      << server().err();
  events();

  struct Case {
    const char *title;
    std::vector<int32_t> echoedAfter;
  };
  const Case cases[] = {
      {"reader: App", {7}},
      {"reader: App Dialog Item", {7}},  // id 0
      {"reader: App Dialog", {7}},       // id -1
  };
  size_t left = std::size(cases);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(server().control().ask(std::string("close \"") + c.title + "\""), Lines{"ok"});
    if (c.echoedAfter.size() > echoed().size()) {
      EXPECT_TRUE(waitUntil([&] { return echoed().size() == c.echoedAfter.size(); }));
    }
    EXPECT_EQ(keyword(session(), 3, "nothing matches"), 0);
    EXPECT_EQ(echoed(), c.echoedAfter);
    EXPECT_EQ(titles(shown()).size(), --left);
    EXPECT_EQ(events(), Lines{std::string("closed \"") + c.title + "\""});
  }
  // The shared window closed by a user is the client's again: the next
  // request for -1 shows it anew.
  EXPECT_EQ(nested(session(), -1, {"app"}), 3);
  EXPECT_EQ(titles(shown()), Lines{"reader: App"});
}

// -1 is one window shared by every request for it; 0 is a new window each
// time.
TEST_P(Requests, MinusOneIsSharedAndZeroIsNewEachTime) {
  ASSERT_EQ(keyword(session(), -1, "one"), 3);
  EXPECT_EQ(nested(session(), -1, {"app"}), 2);
  EXPECT_EQ(titles(shown()), Lines{"reader: App"});
  ASSERT_EQ(keyword(session(), 0, "one"), 3);
  ASSERT_EQ(keyword(session(), 0, "one"), 3);
  EXPECT_EQ(titles(shown()), (Lines{"reader: Intro", "reader: Intro", "reader: App"}));
}

INSTANTIATE_TEST_SUITE_P(Transports, Requests, testing::Values("dde", "tcp"), transportName);

}  // namespace
