// ./run.sh's flow on an X display of the test's own (Xvfb, driven with
// xdotool): the help server and the demo client run as the script runs
// them, with DISPLAY set, and what a person sees is checked against the
// server's own screenshot: the X windows mapped are exactly the server's
// shown windows (the client, which shows nothing, maps nothing), at their
// places, drawn as the server's screenshot draws them; here the help window
// alone, before and after a storm of scrolls (wheel clicks, arrow clicks,
// page and arrow keys, drags in the scroll bar). Skipped (not passed) where
// Xvfb cannot start.
//
// The fixture runs the flow up to the point where a person would close the
// help window; each test then acts on the display and closes the window
// through the server's control socket, after which the script shuts the
// server down and must end well. Further checks of the flow on a display
// are further tests of this fixture.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/present/tests/xvfb.h"
#include "platform/tests/gdi/golden.h"

// Last: the X headers' macros would clash with the platform's names.
#include "platform/present/tests/xwindows.h"

extern const char nembraHelpDemoRun[];
extern const char nembraBuildDir[];
extern const char nembraNembractl[];

extern char **environ;

namespace xtest {
// A place as X geometry is written: WxH+X+Y.
std::ostream &operator<<(std::ostream &out, const XPlace &p) {
  return out << p.width << "x" << p.height << "+" << p.x << "+" << p.y;
}
}  // namespace xtest

namespace {

using platform::gdi::Picture;

// The environment with `set` (NAME=value each) in place of what it names.
std::vector<std::string> environmentWith(const std::vector<std::string> &set) {
  std::vector<std::string> out;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string &s : set)
      if (entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0) replaced = true;
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), set.begin(), set.end());
  return out;
}

std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (std::string &s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A line of a child's output, read as it comes; false at the end of its
// output or when nothing comes within the time.
bool readLine(int fd, std::string &pending, std::string *line, int limitMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    size_t newline = pending.find('\n');
    if (newline != std::string::npos) {
      *line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, size_t(n));
  }
}

// Runs a program to its end; its standard output in *out. True when it
// exits 0.
bool run(std::vector<std::string> argv, std::string *out = nullptr) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char *> args = pointers(argv);
  pid_t child;
  int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(fds[0]);
  if (out) *out = text;
  if (spawned != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using Place = xtest::XPlace;


class HelpFlowOnDisplay : public testing::Test {
 protected:
  static constexpr int kScreenWidth = 1024, kScreenHeight = 768;  // the display's, so the screen's
  void SetUp() override {
    if (!xvfb.start(kScreenWidth, kScreenHeight)) GTEST_SKIP() << "Xvfb cannot start here";
    x = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(x, nullptr);
    runFolder = std::string(std::getenv("NEMBRA_TEST_DIR")) + "/run";
    socket = runFolder + "/control.sock";
    startFlow();
  }

  void TearDown() override {
    if (flow > 0) {
      // A test that failed on its way: the script is interrupted, which
      // ends the server and the client.
      kill(flow, SIGTERM);
      int status;
      waitpid(flow, &status, 0);
    }
    if (output >= 0) close(output);
    if (x) XCloseDisplay(x);
  }

  // The script runs up to where a person closes the help window.
  void startFlow() {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> argv = {"/bin/bash", nembraHelpDemoRun, nembraBuildDir, runFolder};
    std::vector<std::string> env = environmentWith(
        {"DISPLAY=" + xvfb.display(), "HELP_DEMO_KEYWORD=glossary", "HELP_DEMO_WAIT=60", "NEMBRA_PRESENT=on"});
    std::vector<char *> args = pointers(argv), envp = pointers(env);
    ASSERT_EQ(posix_spawn(&flow, args[0], &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    output = fds[0];
    std::string line;
    while (readLine(output, pending, &line, 90000)) {
      lines += line + "\n";
      if (line == "close the help window to finish") return;
    }
    FAIL() << "the flow did not come to the help window; its lines:\n" << lines;
  }

  // A request to the server's control socket; its answer's lines.
  std::string control(const std::vector<std::string> &request) {
    std::vector<std::string> argv = {nembraNembractl, "-t", "60", socket};
    argv.insert(argv.end(), request.begin(), request.end());
    std::string answer;
    EXPECT_TRUE(run(argv, &answer)) << request[0] << ": " << answer;
    return answer;
  }

  // The help window as the server lists it: its title and place.
  void helpWindow(std::string *title, Place *place) {
    std::string listing = control({"windows"});
    std::string first = listing.substr(0, listing.find('\n'));
    size_t open = first.find('"'), shut = first.rfind('"');
    ASSERT_NE(open, std::string::npos) << listing;
    *title = first.substr(open + 1, shut - open - 1);
    ASSERT_EQ(std::sscanf(first.c_str() + shut + 1, " %d %d %d %d", &place->x, &place->y, &place->width,
                          &place->height),
              4)
        << first;
  }

  // Every X window mapped on the display.
  std::vector<Place> mapped() { return xtest::mappedTopLevels(x); }

  // The server's shown windows, front first, as the display should show
  // them: the part of each on the screen, windows with none left out.
  std::vector<Place> shownWindows() {
    std::vector<Place> out;
    std::string listing = control({"windows"});
    size_t at = 0;
    while (at < listing.size()) {
      size_t end = listing.find('\n', at);
      std::string line = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? listing.size() : end + 1;
      size_t shut = line.rfind('"');
      Place p;
      char state[16] = {};
      if (shut == std::string::npos ||
          std::sscanf(line.c_str() + shut + 1, " %d %d %d %d %15s", &p.x, &p.y, &p.width, &p.height, state) != 5 ||
          std::strcmp(state, "shown") != 0)
        continue;
      int right = std::min(p.x + p.width, kScreenWidth), bottom = std::min(p.y + p.height, kScreenHeight);
      p.x = std::max(p.x, 0);
      p.y = std::max(p.y, 0);
      p.width = right - p.x;
      p.height = bottom - p.y;
      if (p.width > 0 && p.height > 0) out.push_back(p);
    }
    return out;
  }

  // Pixels of the display and of the platform's screenshot that differ
  // inside the places, once the server is idle; the first in *first.
  int differences(const std::vector<Place> &places, std::string *first) {
    control({"idle"});
    std::string shot = std::string(std::getenv("NEMBRA_TEST_DIR")) + "/screen.png";
    control({"screenshot", shot});
    Picture screen;
    std::string error;
    if (!platform::gdi::pictureReadPng(shot.c_str(), screen, &error)) {
      *first = error;
      return -1;
    }
    int count = 0;
    for (const Place &place : places) {
      XImage *image = XGetImage(x, DefaultRootWindow(x), place.x, place.y, unsigned(place.width),
                                unsigned(place.height), AllPlanes, ZPixmap);
      if (!image) return -1;
      for (int row = 0; row < place.height; ++row)
        for (int column = 0; column < place.width; ++column) {
          uint32_t shown = static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF;
          uint32_t drawn = screen.at(place.x + column, place.y + row);
          if (shown != drawn && count++ == 0)
            *first = "(" + std::to_string(place.x + column) + ", " + std::to_string(place.y + row) + ") shown " +
                     std::to_string(shown) + ", drawn " + std::to_string(drawn);
        }
      XDestroyImage(image);
    }
    return count;
  }

  // The X windows mapped are exactly the server's shown windows, at their
  // places and stacked as the server stacks them (the client, which shows
  // nothing, maps nothing), and the display shows them as the server's
  // screenshot does. Input just given reaches the server a little later
  // than xdotool returns: the comparison is made again, each time after
  // the server is idle, for up to 20 tries.
  void expectTheServersWindowsAsDrawn(const char *when) {
    std::vector<Place> expected = shownWindows();
    std::vector<Place> shown = mapped();
    std::reverse(shown.begin(), shown.end());  // front first, as the server lists them
    EXPECT_EQ(shown, expected) << when << ": the X windows mapped";
    int count = -1;
    std::string first;
    for (int attempt = 0; attempt < 20 && count != 0; ++attempt) count = differences(expected, &first);
    EXPECT_EQ(count, 0) << when << ": first at " << first;
  }

  bool xdotool(std::vector<std::string> args) { return xvfb.xdotool(std::move(args)); }

  // The server's shown windows once `done` holds of them, asked again
  // after the server is idle for up to 50 tries (input given through X
  // reaches the server a little after xdotool returns).
  template <typename Done>
  std::vector<Place> shownWindowsOnce(Done done) {
    std::vector<Place> now;
    for (int attempt = 0; attempt < 50; ++attempt) {
      control({"idle"});
      now = shownWindows();
      if (done(now)) break;
    }
    return now;
  }

  // The part of the server's screenshot inside the place.
  Picture drawnPart(const Place &place) {
    control({"idle"});
    std::string shot = std::string(std::getenv("NEMBRA_TEST_DIR")) + "/screen.png";
    control({"screenshot", shot});
    Picture screen, part;
    std::string error;
    EXPECT_TRUE(platform::gdi::pictureReadPng(shot.c_str(), screen, &error)) << error;
    if (screen.pixels.empty()) return part;
    part.width = place.width;
    part.height = place.height;
    for (int row = 0; row < place.height; ++row)
      for (int column = 0; column < place.width; ++column)
        part.pixels.push_back(screen.at(place.x + column, place.y + row));
    return part;
  }

  // The server's picture of the window at the place against its golden
  // picture. A focused field's caret blinks by the real clock here, so the
  // picture is taken again, for up to 20 tries, until it is the golden one
  // (which holds one of the caret's two looks).
  void expectGoldenWindow(const char *name, const Place &place) {
    Picture golden, drawn;
    bool known = platform::gdi::pictureReadPng((std::string(NEMBRA_GOLDEN_DIR) + "/" + name + ".png").c_str(), golden);
    for (int attempt = 0; attempt < 20; ++attempt) {
      drawn = drawnPart(place);
      if (!known || platform::gdi::picturesEqual(golden, drawn)) break;
    }
    expectGoldenPicture(name, drawn);
  }

  // Closes the help window as a person would (its close box, through the
  // control socket); the script then shuts the server down and ends well.
  void closeAndFinish() {
    std::string title;
    Place place;
    helpWindow(&title, &place);
    control({"close", "\"" + title + "\""});
    std::string line;
    while (readLine(output, pending, &line, 90000)) lines += line + "\n";
    int status = 0;
    waitpid(flow, &status, 0);
    flow = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << lines;
    EXPECT_NE(lines.find("help server: stopped"), std::string::npos) << lines;
    EXPECT_TRUE(mapped().empty()) << "a window stays mapped after the programs ended";
  }

  xtest::Xvfb xvfb;
  Display *x = nullptr;
  std::string runFolder, socket, pending, lines;
  pid_t flow = -1;
  int output = -1;
};

TEST_F(HelpFlowOnDisplay, ShowsExactlyTheHelpWindowAsThePlatformDrawsItBeforeAndAfterAScrollStorm) {
  expectTheServersWindowsAsDrawn("as the window opened");
  std::string title;
  Place w;
  helpWindow(&title, &w);
  EXPECT_EQ(shownWindows(), std::vector<Place>{w}) << "the help window alone";
  auto at = [&](int dx, int dy) {
    return std::vector<std::string>{"mousemove", std::to_string(w.x + dx), std::to_string(w.y + dy)};
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const int barX = w.width - 21, middle = w.height / 2;
  // The wheel over the text, down and up and down again.
  ASSERT_TRUE(xdotool(join(at(w.width / 2, middle), {"click", "--repeat", "4", "5", "click", "--repeat", "2", "4",
                                                      "click", "5"})));
  // The bar's down arrow (its bottom end) clicked in a row, then the page
  // and arrow keys.
  ASSERT_TRUE(xdotool(join(at(barX, w.height - 21), {"click", "--repeat", "6", "1"})));
  ASSERT_TRUE(xdotool({"key", "Prior", "Next", "Up", "Up", "Down", "Prior", "Down", "Next"}));
  // A drag in the bar: from its middle up, down past its end, and back.
  ASSERT_TRUE(xdotool(join(join(at(barX, middle), {"mousedown", "1"}),
                           join(join(at(barX, middle - 60), at(barX, middle + 200)),
                                join(at(barX, middle - 20), {"mouseup", "1"})))));
  ASSERT_TRUE(xdotool(join(at(w.width / 2, middle), {"click", "--repeat", "3", "5"})));
  expectTheServersWindowsAsDrawn("after the scroll storm");
  EXPECT_EQ(shownWindows(), std::vector<Place>{w});
  closeAndFinish();
}

// The keyboard reaches the help window's menus: the command key is Ctrl,
// so Ctrl+T opens the table of contents and Ctrl+F Search, each as an X
// window of its own in front of the help window, drawn as the server draws
// it, its list showing its rows from the first drawing on.
TEST_F(HelpFlowOnDisplay, CtrlTOpensTheTableOfContentsAndCtrlFSearchWithTheirListsDrawn) {
  std::string title;
  Place help;
  helpWindow(&title, &help);
  const struct {
    const char *keys, *golden;
  } kCases[] = {{"ctrl+t", "flow_table_of_contents"}, {"ctrl+f", "flow_search"}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.keys);
    // A click in the help window's text first, as a person gives a window
    // the keyboard: once the dialog in front has closed, the help window
    // has no focused item until one is clicked.
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(help.x + help.width / 2), std::to_string(help.y + help.height / 2), "click",
                         "1", "key", c.keys}));
    std::vector<Place> shown = shownWindowsOnce([](const std::vector<Place> &now) { return now.size() == 2; });
    ASSERT_EQ(shown.size(), 2u) << "the windows shown after " << c.keys;
    EXPECT_EQ(shown[1], help) << "the help window behind the new one";
    expectTheServersWindowsAsDrawn(c.keys);
    expectGoldenWindow(c.golden, shown[0]);
    std::string opened;
    Place front;
    helpWindow(&opened, &front);
    control({"close", "\"" + opened + "\""});
    EXPECT_EQ(shownWindowsOnce([](const std::vector<Place> &now) { return now.size() == 1; }),
              std::vector<Place>{help});
  }
  closeAndFinish();
}

// The help window's bottom right corner dragged: the window grows with the
// pointer and the help view with it, on the display as in the server.
TEST_F(HelpFlowOnDisplay, DraggingTheCornerGrowsTheHelpView) {
  std::string title;
  Place w;
  helpWindow(&title, &w);
  const int growX = 150, growY = 60;
  auto to = [](int px, int py) { return std::vector<std::string>{"mousemove", std::to_string(px), std::to_string(py)}; };
  std::vector<std::string> drag;
  for (const std::vector<std::string> &step :
       {to(w.x + w.width - 2, w.y + w.height - 2), {"mousedown", "1"},
        to(w.x + w.width + growX / 2, w.y + w.height + growY / 2), to(w.x + w.width - 2 + growX, w.y + w.height - 2 + growY),
        {"mouseup", "1"}})
    drag.insert(drag.end(), step.begin(), step.end());
  ASSERT_TRUE(xdotool(drag));
  Place grown{w.x, w.y, w.width + growX, w.height + growY};
  EXPECT_EQ(shownWindowsOnce([&](const std::vector<Place> &now) { return now == std::vector<Place>{grown}; }),
            std::vector<Place>{grown});
  expectTheServersWindowsAsDrawn("after the corner drag");
  expectGoldenWindow("flow_help_window_grown", grown);
  closeAndFinish();
}

}  // namespace
