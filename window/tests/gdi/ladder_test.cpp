// The recovery ladder every GDI creation goes through, and the cache
// message between toolkit processes.
#include <functional>

#include "platform/window.h"
#include "window/tests/gdi/gdi_test.h"

namespace {

using gditest::freed;
using gditest::members;

// What the windows of another toolkit process (here: windows of this one
// that stand for it) received of the cache message.
struct Received {
  HWND window;
  LPARAM lParam;
};
std::vector<Received> received;
UINT cacheMessage = 0;

LRESULT CALLBACK foreignProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == cacheMessage) {
    received.push_back({window, lParam});
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// This process's own windows pass the message on as the window procedure
// does.
LRESULT CALLBACK ownProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (_vwindowMSWCacheMessage(message, lParam)) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

class Ladder : public gditest::Test {
 protected:
  void SetUp() override {
    gditest::Test::SetUp();
    _vwindowMSWResetDCs();
    received.clear();
    cacheMessage = RegisterWindowMessageA("_vwindowMSWDestroyCachedObjects");
    const std::pair<const char *, WNDPROC> classes[] = {{"Foreign", foreignProcedure}, {"Own", ownProcedure}};
    for (auto [name, procedure] : classes) {
      WNDCLASSA windowClass{};
      windowClass.lpfnWndProc = procedure;
      windowClass.lpszClassName = name;
      ASSERT_NE(RegisterClassA(&windowClass), 0);
    }
    root = CreateWindowExA(0, "Own", "root", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    foreign = CreateWindowExA(0, "Foreign", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    _vwindowMSWSetCacheBroadcast(root, cacheMessage);
    // A cached pattern brush of this process, which a flush frees.
    cache = _vwindowMSWCacheCreate(4, nullptr);
    gditest::kind.cache = cache;
    cachedBrush = CreateSolidBrush(RGB(7, 7, 7));
    members[0].flags = vwindowMSWCACHE_OWNS;
    _vwindowMSWCacheSet(cache, &members[0], nullptr, cachedBrush, nullptr, 1, 1, 0);
  }
  void TearDown() override {
    DestroyWindow(root);
    DestroyWindow(foreign);
    UnregisterClassA("Foreign", nullptr);
    UnregisterClassA("Own", nullptr);
    gditest::Test::TearDown();
  }
  bool flushed() const { return GetObjectType(cachedBrush) == 0; }

  HWND root = nullptr, foreign = nullptr;
  vwindowMSWCache *cache = nullptr;
  HBRUSH cachedBrush = nullptr;
};

TEST_F(Ladder, EachFailureClimbsOneStepAndTheThirdRaisesWithTheKind) {
  struct Creation {
    const char *call;  // the platform call made to fail
    const char *kind;
    std::function<HGDIOBJ()> make;
    std::function<void(HGDIOBJ)> drop;
  } creations[] = {
      {"CreateRectRgn", "REGION", [] { return HGDIOBJ(vwindowCreateMSWRectRgn(1, 2, 30, 40)); },
       [](HGDIOBJ made) { DeleteObject(made); }},
      {"CreateDCA", "DC", [] { return HGDIOBJ(vwindowCreateMSWDC(0)); },
       [](HGDIOBJ made) { vwindowFreeMSWDC(HDC(made)); }},
      {"CreateCompatibleDC", "COMPAT_DC", [] { return HGDIOBJ(vwindowCreateMSWDC(1)); },
       [](HGDIOBJ made) { vwindowFreeMSWDC(HDC(made)); }},
  };
  for (const Creation &creation : creations) {
    for (int failures = 0; failures <= 3; ++failures) {
      SCOPED_TRACE(std::string(creation.call) + " failing " + std::to_string(failures));
      TearDown();
      SetUp();
      // The reference screen DC memory DCs are made compatible with, in use
      // so that the request cannot take it.
      HDC reference = creation.kind == std::string("COMPAT_DC") ? vwindowCreateMSWDC(0) : nullptr;
      int objects = platformTestGdiObjectCount();
      vwindowMSWPoolState pool = _vwindowMSWTestPoolState();
      platformTestFailNext(creation.call, failures, ERROR_NOT_ENOUGH_MEMORY);
      HGDIOBJ made = nullptr;
      auto got = raisedWithMessage([&] { made = creation.make(); });
      EXPECT_FALSE(platformTestFaultPending(creation.call));
      // Step 1 flushed this process's caches; step 2 asked the others, with
      // this process's root window as its name; its own windows ignore it.
      EXPECT_EQ(flushed(), failures >= 1);
      ASSERT_EQ(received.size(), failures >= 2 ? 1u : 0u);
      if (failures >= 2) {
        EXPECT_EQ(received[0].window, foreign);
        EXPECT_EQ(received[0].lParam, reinterpret_cast<LPARAM>(root));
      }
      if (failures == 3) {
        EXPECT_EQ(got.first, &vexReturnNullClass);
        EXPECT_EQ(got.second, std::string("No Windows resources (") + creation.kind + ")");
        EXPECT_EQ(made, nullptr);
        // Nothing made, nothing left behind: only the flushed brush is gone.
        EXPECT_EQ(platformTestGdiObjectCount(), objects - 1);
        EXPECT_EQ(_vwindowMSWTestPoolState().exist, pool.exist);
        EXPECT_EQ(_vwindowMSWTestPoolState().inUse, pool.inUse);
      } else {
        EXPECT_EQ(got.first, nullptr);
        EXPECT_NE(made, nullptr);
        creation.drop(made);
      }
      if (reference) vwindowFreeMSWDC(reference);
    }
  }
}

TEST_F(Ladder, ShorterLaddersAnswerNullAndOtherLevelsDoNothing) {
  int attempts = 0;
  auto failing = [&]() -> HBITMAP {
    ++attempts;
    return nullptr;
  };
  // A creation tried twice (as device-independent bitmaps are) ends null,
  // without the raise.
  EXPECT_EQ(raised([&] { EXPECT_EQ(vwindowMSWCreate("DIBITMAP", failing, 2), nullptr); }), nullptr);
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(flushed());
  EXPECT_EQ(received.size(), 1u);
  // A success at the first try runs no step.
  received.clear();
  attempts = 0;
  auto succeeding = [&] {
    ++attempts;
    return CreateSolidBrush(0);
  };
  HBRUSH brush = vwindowMSWCreate("BRUSH", succeeding);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(received.empty());
  DeleteObject(brush);
  for (int level : {-1, 3, 7}) {
    EXPECT_EQ(raised([&] { vwindowFlushCachedObjects(level, "PEN"); }), nullptr);
  }
  EXPECT_TRUE(received.empty());
  // Without the registered message step 2 sends nothing.
  _vwindowMSWSetCacheBroadcast(root, 0);
  vwindowFlushCachedObjects(1, "PEN");
  EXPECT_TRUE(received.empty());
}

TEST_F(Ladder, AnotherProcesssMessageFlushesAndThisProcesssOwnIsIgnored) {
  struct Case {
    bool cache;  // the cache message, else another one
    bool own;    // from this process's root window, else another process's
    int handled;
    bool flushes;
  } cases[] = {{true, true, 1, false}, {true, false, 1, true}, {false, false, 0, false}};
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    LPARAM from = c.own ? reinterpret_cast<LPARAM>(root) : 0x1234;
    EXPECT_EQ(_vwindowMSWCacheMessage(c.cache ? cacheMessage : WM_USER, from), c.handled) << c.cache << c.own;
    EXPECT_EQ(flushed(), c.flushes) << c.cache << c.own;
  }
  // Through the window procedure, as another process's ladder sends it.
  EXPECT_FALSE(flushed());
  SendMessageA(HWND_BROADCAST, cacheMessage, 0, 0x4321);
  EXPECT_TRUE(flushed());
  EXPECT_EQ(received.size(), 1u);
}

}  // namespace
