// Drag feedback scripted through the platform's pointer: two overlapping
// framed windows with striped client areas, a drag started at a press in
// the front one, moved in small steps, by a jump and past the screen's
// edge, and released. The screen after the release equals the screen
// before it byte for byte; small steps write the screen once; the drop
// reaches the window under the pointer (blocked meanwhile) or the root
// window; the application's own release handler still hears the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"
#include "platform/tests/gdi/golden.h"
#include "platform/windows/windows_testing.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/driver/vdrawmsw.h"
#include "window/native/vdrag.h"
#include "window/tests/native/native_test.h"

namespace {

using nativetest::hwndOf;
using nativetest::pump;
using nativetest::R;


// The whole screen's pixels as the display holds them (32 bits a pixel,
// top row first), read through a DIB section.
std::vector<uint8_t> framebuffer() {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ previous = SelectObject(memory, section);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  std::vector<uint8_t> out(static_cast<const uint8_t *>(bits),
                           static_cast<const uint8_t *>(bits) + size_t(width) * size_t(height) * 4);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(section);
  ReleaseDC(nullptr, screen);
  return out;
}

// Where two framebuffers first differ, "" when they are equal.
std::string firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() != b.size()) return "sizes differ";
  const int width = GetSystemMetrics(SM_CXSCREEN);
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "pixel (" + std::to_string(i / 4 % size_t(width)) + ", " + std::to_string(i / 4 / size_t(width)) + ")";
  return "";
}

// The framebuffer with the rectangle (platform coordinates) blanked, for
// comparing what lies outside it.
std::vector<uint8_t> outside(std::vector<uint8_t> pixels, RECT area) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  for (int y = std::max<int>(area.top, 0); y < std::min<int>(area.bottom, height); ++y)
    for (int x = std::max<int>(area.left, 0); x < std::min<int>(area.right, width); ++x)
      std::memset(&pixels[(size_t(y) * size_t(width) + size_t(x)) * 4], 0, 4);
  return pixels;
}

void fill(HDC dc, int left, int top, int width, int height, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ previous = SelectObject(dc, brush);
  PatBlt(dc, left, top, width, height, PATCOPY);
  SelectObject(dc, previous);
  DeleteObject(brush);
}

// Stripes across the client area and a band down it, so that anything
// put back in the wrong place shows.
void stripe(vwindow *window, COLORREF ground, COLORREF stripes) {
  HWND hwnd = hwndOf(window);
  RECT client;
  GetClientRect(hwnd, &client);
  HDC dc = GetDC(hwnd);
  fill(dc, 0, 0, client.right, client.bottom, ground);
  for (int y = 3; y < client.bottom; y += 11) fill(dc, 0, y, client.right, 4, stripes);
  for (int x = 5; x < client.right; x += 23) fill(dc, x, 0, 2, client.bottom, RGB(250, 250, 250));
  ReleaseDC(hwnd, dc);
}

// The drag image: a red block with a dark frame and a yellow corner at its
// top-left, so its orientation shows.
void drawImage(vdrag *, const vrect *rect) {
  vdrawSetColorRGB(0xC000, 0x1000, 0x1000);
  vdrawCurrentPathOps->rectFill(rect, 1);
  vdrawSetColorRGB(0x2000, 0x2000, 0x4000);
  vdrawFrameRect(rect->x, rect->y, rect->width, rect->height);
  vdrawSetColorRGB(0xFFFF, 0xE000, 0x0000);
  vdrawFillRect(rect->x + 3, rect->y + rect->height - 9, 6, 6);
}

// What the drop function and the application's own release handler saw.
struct Drop {
  vdrag *drag;
  vwindow *source, *target;
  bool blocked;
  int x, y;
};
std::vector<Drop> &drops() {
  static std::vector<Drop> list;
  return list;
}
void recordDrop(vdrag *drag, vwindow *source, vwindow *target, vevent *event) {
  drops().push_back({drag, source, target, vwindowIsBlocked(target) != 0, event->u.pointer.x, event->u.pointer.y});
}

// The window under the pointer at each move.
std::vector<vwindow *> &motions() {
  static std::vector<vwindow *> list;
  return list;
}
void recordMotion(vdrag *, vwindow *, vwindow *under, vevent *event) {
  EXPECT_EQ(event->window, under) << "the move retargeted to the window under the pointer";
  motions().push_back(under);
}

struct Release {
  vwindow *window;
  int type;
  int serverGrabs;  // while it is handled: the drag has ended
};
std::vector<Release> &releases() {
  static std::vector<Release> list;
  return list;
}
veventFunc &applicationButtonUp() {
  static veventFunc handler = nullptr;
  return handler;
}
int hearRelease(vevent *event) {
  releases().push_back({event->window, event->type, _vwindowMSWServerGrabCount()});
  return applicationButtonUp() ? applicationButtonUp()(event) : 0;
}

// The press that starts a drag: the application's own handler first, then
// the drag (once).
veventFunc &applicationButtonDown() {
  static veventFunc handler = nullptr;
  return handler;
}
vdrag *&dragOnPress() {
  static vdrag *drag = nullptr;
  return drag;
}
int pressStartsDrag(vevent *event) {
  int handled = applicationButtonDown() ? applicationButtonDown()(event) : 0;
  if (vdrag *drag = std::exchange(dragOnPress(), nullptr)) vdragStart(drag, event);
  return handled;
}

// A point on the screen (platform coordinates, y down).
struct Point {
  int x, y;
};

class Drag : public nativetest::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    ASSERT_TRUE(platformTestSetDisplay(display));
    vdrawMSWInstallHooks();
    vwindowGetClass();
    drops().clear();
    releases().clear();
    motions().clear();
    // Two framed windows; the back one reaches the screen's left edge.
    back = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, nullptr, R(4, 220, 320, 200));
    front = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, nullptr, R(260, 120, 320, 200));
    pump();
    veventProcessPending(0, 0);
    stripe(back, RGB(40, 120, 200), RGB(20, 60, 100));
    stripe(front, RGB(90, 180, 90), RGB(30, 90, 30));
    vapplication *application = vapplicationGetCurrent();
    veventFunc *handlers = application->handlers.handlers;
    applicationButtonDown() = std::exchange(handlers[veventBUTTON_DOWN], pressStartsDrag);
    applicationButtonUp() = std::exchange(handlers[veventBUTTON_UP], hearRelease);
    std::memcpy(table, handlers, sizeof table);
  }
  void TearDown() override {
    for (vdrag *drag : drags) vdragDestroy(drag);
    drags.clear();
    dragOnPress() = nullptr;
    if (vdrawCurrentState) {
      vdrawCurrentOps->gRestoreAll();
      vdrawUseNullDevice();
    }
    NativeTest::TearDown();
  }

  // A drag of the image, 40 x 30 with the hot spot at (10, 8), destroyed
  // with the test.
  vdrag *make() {
    vdrag *drag = vdragCreate();
    drags.push_back(drag);
    vdragSetDrawFunc(drag, drawImage);
    vdragSetDropFunc(drag, recordDrop);
    vdragSetMotionFunc(drag, recordMotion);
    vdragSetSize(drag, 40, 30);
    vdragSetHotSpot(drag, 10, 8);
    return drag;
  }
  // Pressed at the point: the drag starts there.
  void press(vdrag *drag, Point at) {
    dragOnPress() = drag;
    platformTestMouseMove(at.x, at.y);
    platformTestMouseButton(0, true);
    pump();
    ASSERT_EQ(dragOnPress(), nullptr) << "the press reached the application";
  }
  // Moved there; answers how many drawing calls wrote the screen.
  int moveTo(Point at) {
    int before = platformTestScreenWriteCount();
    platformTestMouseMove(at.x, at.y);
    pump();
    return platformTestScreenWriteCount() - before;
  }
  void release() {
    platformTestMouseButton(0, false);
    pump();
  }
  // The handler table as the application had it before any drag.
  void expectHandlersAsBefore() {
    veventFunc *handlers = vapplicationGetCurrent()->handlers.handlers;
    for (int type = 0; type < veventTYPE_COUNT; ++type) EXPECT_EQ(handlers[type], table[type]) << "type " << type;
  }
  static void expectScreenGolden(const char *name, RECT area) {
    std::string path = std::string(name) + ".actual.png";
    ASSERT_TRUE(platformTestWriteScreenPng(&area, path.c_str()));
    expectGoldenFile(name, path);
  }

  PlatformDisplayMode display = PLATFORM_DISPLAY_TRUE_COLOR;
  vwindow *back = nullptr, *front = nullptr;
  veventFunc table[veventTYPE_COUNT];
  std::vector<vdrag *> drags;
};

// The widest and tallest drag images: the double buffer (twice the image)
// and the screen tiled into it from up to a screen's extent away stay
// within 16-bit device coordinates.
int widestDrag() { return (32767 - vwindowGetRoot()->rect.width) / 2; }
int tallestDrag() { return (32767 - vwindowGetRoot()->rect.height) / 2; }

// The scripted drag: pressed in the front window, two small steps, a jump
// near the screen's left edge, a step past it, a step back into the back
// window and the release there.
TEST_F(Drag, AScriptedDragLeavesTheScreenAsItWasAndDropsOnTheWindowUnderThePointer) {
  const std::vector<uint8_t> before = framebuffer();
  vdrag *drag = make();
  press(drag, {420, 420});
  EXPECT_EQ(_vwindowMSWServerGrabCount(), 1);
  EXPECT_EQ(firstDifference(framebuffer(), before), "") << "nothing is drawn before the first move";

  vwindow *root = vwindowGetRoot();
  struct Move {
    const char *what;
    Point to;
    bool small;
    vwindow *under;
    const char *golden;  // the screen around the places afterwards
    RECT area;
  } moves[] = {
      {"a small step", {426, 416}, true, front, "drag_small_step", {380, 370, 480, 450}},
      {"another small step", {432, 410}, true, front, nullptr, {}},
      {"a jump farther than the image", {20, 300}, false, back, "drag_jump", {0, 250, 480, 450}},
      {"a step past the screen's left edge", {-6, 296}, true, root, nullptr, {}},
      {"a step back into the back window", {12, 300}, true, back, nullptr, {}},
  };
  for (const Move &move : moves) {
    SCOPED_TRACE(move.what);
    motions().clear();
    int writes = moveTo(move.to);
    EXPECT_EQ(motions(), std::vector<vwindow *>{move.under});
    if (move.small)
      EXPECT_EQ(writes, 1) << "composed off the screen, written in one operation";
    else
      EXPECT_GT(writes, 1);
    if (move.golden) expectScreenGolden(move.golden, move.area);
  }
  EXPECT_TRUE(drops().empty());
  release();

  EXPECT_EQ(firstDifference(framebuffer(), before), "");
  ASSERT_EQ(drops().size(), 1u);
  const Drop &drop = drops()[0];
  EXPECT_EQ(drop.drag, drag);
  EXPECT_EQ(drop.source, front);
  EXPECT_EQ(drop.target, back);
  EXPECT_TRUE(drop.blocked) << "the target is blocked during the drop";
  EXPECT_FALSE(vwindowIsBlocked(back));
  // The release in the back window's coordinates (y up): (12, 300) on the
  // screen lies 8 to the right of its client area's left and 80 below its
  // top.
  EXPECT_EQ(drop.x, 8);
  EXPECT_EQ(drop.y, 200 - 120 - 1);
  ASSERT_EQ(releases().size(), 1u) << "the application's own handler still hears the release";
  EXPECT_EQ(releases()[0].type, veventBUTTON_UP);
  EXPECT_EQ(releases()[0].window, front) << "as the release came, to the window of the press";
  EXPECT_EQ(releases()[0].serverGrabs, 0);
  expectHandlersAsBefore();
  EXPECT_EQ(_vwindowMSWServerGrabCount(), 0);
}

// What the screen shows changes during the drag, beside the image: the
// next move composes with what is there now, never with pixels read at an
// earlier move, and the release leaves the change in place.
TEST_F(Drag, AMoveComposesWithWhatTheScreenShowsNow) {
  std::vector<uint8_t> expected = framebuffer();
  press(make(), {420, 420});
  // At (426, 416) the image covers columns 416-455, rows 395-424; the step
  // up and right to (432, 412) covers 422-461, 391-420: the corner of
  // columns 416-421, rows 391-394 is in neither, but written with the
  // union of the two.
  moveTo({426, 416});
  HDC screen = GetDC(nullptr);
  fill(screen, 416, 391, 6, 4, RGB(255, 0, 255));
  ReleaseDC(nullptr, screen);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  for (int y = 391; y < 395; ++y)
    for (int x = 416; x < 422; ++x) {
      uint8_t *pixel = &expected[(size_t(y) * size_t(width) + size_t(x)) * 4];
      pixel[0] = 255;  // blue, green, red
      pixel[1] = 0;
      pixel[2] = 255;
    }
  EXPECT_EQ(moveTo({432, 412}), 1);
  screen = GetDC(nullptr);
  EXPECT_EQ(platformTestGetPixel(screen, 416, 391), RGB(255, 0, 255));
  EXPECT_EQ(platformTestGetPixel(screen, 421, 394), RGB(255, 0, 255));
  ReleaseDC(nullptr, screen);
  release();
  EXPECT_EQ(firstDifference(framebuffer(), expected), "");
}

// The image (40 x 30) overlaps its old place while a step is shorter than
// it each way: such a step is composed off the screen and written once, a
// step as long as the image is a jump that writes more.
TEST_F(Drag, AStepShorterThanTheImageIsComposedAndOneAsLongIsAJump) {
  const std::vector<uint8_t> before = framebuffer();
  press(make(), {420, 420});
  struct Step {
    const char *what;
    int dx, dy;
    bool composed;
  } steps[] = {
      {"39 right", 39, 0, true},           {"40 right", 40, 0, false},
      {"39 left", -39, 0, true},           {"40 left", -40, 0, false},
      {"29 down", 0, 29, true},            {"30 down", 0, 30, false},
      {"29 up", 0, -29, true},             {"30 up", 0, -30, false},
      {"39 right, 29 down", 39, 29, true}, {"40 left, 29 up", -40, -29, false},
      {"39 right, 30 up", 39, -30, false},
  };
  Point at{420, 420};
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    at = {at.x + step.dx, at.y + step.dy};
    int writes = moveTo(at);
    if (step.composed)
      EXPECT_EQ(writes, 1);
    else
      EXPECT_GT(writes, 1);
  }
  release();
  EXPECT_EQ(firstDifference(framebuffer(), before), "");
}

// The largest images whose double buffer (twice their size each way) an
// image still holds: 16383 across, a buffer 32766 wide, and 16383 down.
// They start and finish with the screen as it was; one pixel more is
// refused (StartsThatCannotRunLeaveEverythingAsItWas).
TEST_F(Drag, TheLargestImagesTheDoubleBufferHoldsStartMoveAndFinish) {
  const std::vector<uint8_t> before = framebuffer();
  struct Size {
    const char *what;
    int width, height;
  } sizes[] = {
      {"the widest", widestDrag(), 30},
      {"the tallest", 40, tallestDrag()},
  };
  for (const Size &size : sizes) {
    SCOPED_TRACE(size.what);
    drops().clear();
    vdrag *drag = make();
    vdragSetSize(drag, size.width, size.height);
    press(drag, {420, 420});
    EXPECT_EQ(_vwindowMSWServerGrabCount(), 1) << "the drag runs";
    ASSERT_NE(drag->buffer, nullptr);
    EXPECT_EQ(drag->buffer->pixmap.width, 2 * size.width);
    EXPECT_EQ(drag->buffer->pixmap.height, 2 * size.height);
    EXPECT_EQ(moveTo({424, 418}), 1) << "a small step composes";
    release();
    EXPECT_EQ(drops().size(), 1u);
    EXPECT_EQ(_vwindowMSWServerGrabCount(), 0);
    EXPECT_EQ(firstDifference(framebuffer(), before), "");
    expectHandlersAsBefore();
  }
}

// Moves queued behind one another: the ones with another behind them are
// skipped, the last one moves the image, in one screen write.
TEST_F(Drag, OnlyTheLastOfQueuedMovesMovesTheImage) {
  vdrag *drag = make();
  press(drag, {420, 420});
  int before = platformTestScreenWriteCount();
  platformTestMouseMove(424, 418);
  platformTestMouseMove(428, 416);
  platformTestMouseMove(432, 414);
  pump();
  EXPECT_EQ(platformTestScreenWriteCount() - before, 1);
  EXPECT_EQ(motions().size(), 1u);
  expectScreenGolden("drag_after_queued_moves", {380, 370, 480, 450});
  release();
}

// The same moves on every display mode: the screen is put back exactly
// whatever the screen's pixels hold (palette indices, 16 fixed colours,
// bits).
class DragOnEveryDisplay : public Drag, public testing::WithParamInterface<PlatformDisplayMode> {
 protected:
  void SetUp() override {
    display = GetParam();
    Drag::SetUp();
  }
};

TEST_P(DragOnEveryDisplay, TheScreenIsPutBackExactly) {
  const std::vector<uint8_t> before = framebuffer();
  press(make(), {420, 420});
  const Point path[] = {{426, 416}, {432, 410}, {20, 300}, {-6, 296}, {12, 300}};
  for (const Point &to : path) {
    SCOPED_TRACE(std::to_string(to.x) + ", " + std::to_string(to.y));
    int writes = moveTo(to);
    EXPECT_GE(writes, 1);
    EXPECT_NE(firstDifference(framebuffer(), before), "") << "the image shows";
  }
  release();
  EXPECT_EQ(firstDifference(framebuffer(), before), "");
  ASSERT_EQ(drops().size(), 1u);
  EXPECT_EQ(drops()[0].target, back);
}

std::string displayName(const testing::TestParamInfo<PlatformDisplayMode> &info) {
  static const char *const names[] = {"TrueColour", "Palette8", "Fixed4", "Mono1"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Displays, DragOnEveryDisplay,
                         testing::Values(PLATFORM_DISPLAY_TRUE_COLOR, PLATFORM_DISPLAY_PALETTE_8,
                                         PLATFORM_DISPLAY_FIXED_4, PLATFORM_DISPLAY_MONO_1),
                         displayName);

// Where no toolkit window's client area lies under the pointer (the
// desktop, a title bar), the drop names the root window, which is not
// blocked.
TEST_F(Drag, AReleaseOutsideEveryClientAreaDropsOnTheRootWindowUnblocked) {
  RECT frame;
  GetWindowRect(hwndOf(front), &frame);
  struct Case {
    const char *what;
    Point at;
  } cases[] = {
      {"the desktop", {700, 560}},
      {"the front window's title bar", {440, int(frame.top) + 3}},
  };
  const std::vector<uint8_t> before = framebuffer();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    drops().clear();
    releases().clear();
    vdrag *drag = make();
    press(drag, {420, 420});
    moveTo({424, 418});
    moveTo(c.at);
    release();
    ASSERT_EQ(drops().size(), 1u);
    EXPECT_EQ(drops()[0].target, vwindowGetRoot());
    EXPECT_FALSE(drops()[0].blocked);
    EXPECT_EQ(releases().size(), 1u);
    EXPECT_EQ(firstDifference(framebuffer(), before), "");
  }
  expectHandlersAsBefore();
}

// Destroying the running drag puts the screen and the handlers back and
// reports no drop; the release then reaches the application as usual.
TEST_F(Drag, DestroyingTheDragMidwayRestoresTheScreenWithoutADrop) {
  const std::vector<uint8_t> before = framebuffer();
  vdrag *drag = make();
  press(drag, {420, 420});
  moveTo({426, 416});
  moveTo({300, 200});
  EXPECT_NE(firstDifference(framebuffer(), before), "") << "the image is on the screen";
  drags.clear();
  vdragDestroy(drag);
  EXPECT_EQ(firstDifference(framebuffer(), before), "");
  expectHandlersAsBefore();
  EXPECT_EQ(_vwindowMSWServerGrabCount(), 0);
  EXPECT_EQ(moveTo({310, 210}), 0) << "moves no longer draw";
  release();
  EXPECT_TRUE(drops().empty());
  EXPECT_EQ(releases().size(), 1u);
  EXPECT_EQ(firstDifference(framebuffer(), before), "");
}

// What a drag started from goes while it runs: the window it started in,
// or the application whose handlers it replaced. The drag ends as if
// cancelled before either goes (the screen put back, no drop, the server
// grab released), keeps no pointer to it, and the next drag runs.
TEST_F(Drag, DestroyingTheSourceWindowOrTheApplicationMidwayEndsTheDrag) {
  for (const bool applicationGoes : {false, true}) {
    SCOPED_TRACE(applicationGoes ? "the application goes" : "the source window goes");
    vapplication *first = vapplicationGetCurrent();
    vapplication *second = nullptr;
    if (applicationGoes) {
      second = reinterpret_cast<vapplication *>(vinstanceCreate(vapplicationGetClass()));
      second->handlers.handlers[veventBUTTON_DOWN] = pressStartsDrag;
      vapplicationSetCurrent(second);
    }
    // Near the screen's top right corner, clear of the two windows.
    const vrect &screen = vwindowGetRoot()->rect;
    vwindow *source = opened(vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, nullptr,
                             R(screen.width - 220, screen.height - 80, 200, 50));
    vapplicationSetCurrent(first);
    pump();
    veventProcessPending(0, 0);
    RECT sourceArea;
    GetWindowRect(hwndOf(source), &sourceArea);
    POINT inside{20, 20};
    ClientToScreen(hwndOf(source), &inside);
    const std::vector<uint8_t> before = framebuffer();
    vdrag *drag = make();
    press(drag, {inside.x, inside.y});
    EXPECT_EQ(drag->application, applicationGoes ? second : first);
    moveTo({inside.x + 6, inside.y + 5});
    moveTo({100, 420});
    EXPECT_NE(firstDifference(framebuffer(), before), "") << "the image is on the screen";

    if (applicationGoes) {
      vinstanceDestroy(&second->object.instance);
    } else {
      forget(source);
      vwindowDestroy(source);
    }
    // The window under takes the activation: only its frame is drawn
    // again (as active), its client area is as before.
    RECT activeArea{}, activeClient{};
    if (HWND active = GetActiveWindow()) {
      GetWindowRect(active, &activeArea);
      GetClientRect(active, &activeClient);
      POINT corner{0, 0};
      ClientToScreen(active, &corner);
      activeClient = RECT{corner.x, corner.y, corner.x + activeClient.right, corner.y + activeClient.bottom};
    }
    const std::vector<uint8_t> after = framebuffer();
    EXPECT_EQ(firstDifference(outside(outside(after, sourceArea), activeArea),
                              outside(outside(before, sourceArea), activeArea)),
              "");
    RECT whole{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    auto only = [&](std::vector<uint8_t> pixels, RECT keep) {
      // Everything but `keep` cleared: the screen outside it, band by band.
      pixels = outside(std::move(pixels), RECT{whole.left, whole.top, whole.right, keep.top});
      pixels = outside(std::move(pixels), RECT{whole.left, keep.bottom, whole.right, whole.bottom});
      pixels = outside(std::move(pixels), RECT{whole.left, keep.top, keep.left, keep.bottom});
      return outside(std::move(pixels), RECT{keep.right, keep.top, whole.right, keep.bottom});
    };
    EXPECT_EQ(firstDifference(only(outside(after, sourceArea), activeClient),
                              only(outside(before, sourceArea), activeClient)),
              "");
    EXPECT_EQ(_vwindowMSWServerGrabCount(), 0);
    EXPECT_EQ(drag->source, nullptr);
    EXPECT_EQ(drag->application, nullptr);
    expectHandlersAsBefore();
    EXPECT_EQ(moveTo({110, 424}), 0) << "moves no longer draw";
    release();
    EXPECT_TRUE(drops().empty());

    press(make(), {420, 420});
    moveTo({426, 416});
    release();
    EXPECT_EQ(drops().size(), 1u) << "the next drag runs";
    EXPECT_EQ(_vwindowMSWServerGrabCount(), 0);
    drops().clear();
    releases().clear();
  }
}

// A second start raises and changes nothing: the first drag moves, drops
// and restores as before.
TEST_F(Drag, ASecondStartRaisesWhileTheFirstGoesOn) {
  const std::vector<uint8_t> before = framebuffer();
  vdrag *first = make();
  press(first, {420, 420});
  moveTo({426, 416});
  vdrag *second = make();
  vevent *event = veventCreateButtonDown();
  event->window = back;
  event->u.pointer.x = 50;
  event->u.pointer.y = 50;
  const auto [cls, message] = raisedWithMessage([&] { vdragStart(second, event); });
  veventDestroy(event);
  EXPECT_EQ(cls, &vexModuleStateClass);
  EXPECT_EQ(message, "only one drag can take place at a time");
  EXPECT_EQ(_vwindowMSWServerGrabCount(), 1);
  EXPECT_EQ(moveTo({432, 412}), 1) << "the first drag still moves";
  expectScreenGolden("drag_after_refused_start", {380, 370, 480, 450});
  release();
  ASSERT_EQ(drops().size(), 1u);
  EXPECT_EQ(drops()[0].drag, first);
  EXPECT_EQ(drops()[0].target, front);
  EXPECT_EQ(firstDifference(framebuffer(), before), "");
  expectHandlersAsBefore();
  EXPECT_EQ(_vwindowMSWServerGrabCount(), 0);
}

// The drag puts the handlers back into the application it started in,
// even when another one is current by then.
TEST_F(Drag, TheHandlersGoBackToTheApplicationTheDragStartedIn) {
  vapplication *first = vapplicationGetCurrent();
  vdrag *drag = make();
  press(drag, {420, 420});
  EXPECT_EQ(first->handlers.handlers[veventDRAG], _vdragMotion);
  EXPECT_EQ(first->handlers.handlers[veventBUTTON_UP], _vdragEnd);
  EXPECT_EQ(first->handlers.handlers[veventDRAG_STEP], _vdragIgnore);
  auto *second = reinterpret_cast<vapplication *>(vinstanceCreate(vapplicationGetClass()));
  veventFunc theirs[veventTYPE_COUNT];
  std::memcpy(theirs, second->handlers.handlers, sizeof theirs);
  vapplicationSetCurrent(second);
  drags.clear();
  vdragDestroy(drag);
  for (int type = 0; type < veventTYPE_COUNT; ++type) {
    EXPECT_EQ(second->handlers.handlers[type], theirs[type]) << "type " << type;
    EXPECT_EQ(first->handlers.handlers[type], table[type]) << "type " << type;
  }
  vapplicationSetCurrent(first);
  vinstanceDestroy(&second->object.instance);
  release();
}

// Starts refused before anything changes, and a start that fails on its
// way (the screen cannot be read) undone: handlers, server grab and screen
// as they were, and the next start runs.
TEST_F(Drag, StartsThatCannotRunLeaveEverythingAsItWas) {
  const std::vector<uint8_t> before = framebuffer();
  vdrag *drag = make();
  vevent *event = veventCreateButtonDown();
  event->u.pointer.x = 160;
  event->u.pointer.y = 100;
  auto sized = [&](int width, int height) {
    vdrag *sizedDrag = make();
    vdragSetSize(sizedDrag, width, height);
    return sizedDrag;
  };
  struct Case {
    const char *what;
    vdrag *drag;
    vevent *event;
    vwindow *window;
    const char *fault;  // armed for the start
    const vexClass *raises;
  } cases[] = {
      {"no drag", nullptr, event, front, nullptr, &vexArgNullClass},
      {"no event", drag, nullptr, front, nullptr, &vexArgNullClass},
      {"an event without a window", drag, event, nullptr, nullptr, &vexArgNullClass},
      {"the screen cannot be read", drag, event, front, "CreateCompatibleBitmap", &vexReturnNullClass},
      {"no device context to draw into", drag, event, front, "CreateCompatibleDC", &vexReturnNullClass},
      {"an image too large for the double buffer", sized(20000, 10), event, front, nullptr, &vexArgRangeClass},
      {"an image one pixel too wide for the double buffer", sized(widestDrag() + 1, 10), event, front, nullptr,
       &vexArgRangeClass},
      {"an image one pixel too tall for the double buffer", sized(10, tallestDrag() + 1), event, front, nullptr,
       &vexArgRangeClass},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    event->window = c.window;
    if (c.fault) platformTestFailNext(c.fault, 100, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(raised([&] { vdragStart(c.drag, c.event); }), c.raises);
    platformTestClearFaults();
    expectHandlersAsBefore();
    EXPECT_EQ(_vwindowMSWServerGrabCount(), 0);
    EXPECT_EQ(firstDifference(framebuffer(), before), "");
  }
  EXPECT_EQ(raised([] { _vdragFinish(nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { _vdragFinish(drag); }), nullptr) << "a drag that does not run is left alone";
  event->window = front;
  vdragStart(drag, event);
  veventDestroy(event);
  EXPECT_EQ(_vwindowMSWServerGrabCount(), 1) << "a start after the failed ones runs";
  _vdragFinish(drag);
  EXPECT_EQ(_vwindowMSWServerGrabCount(), 0);
  expectHandlersAsBefore();
}

}  // namespace
