// The pool of screen and memory device contexts, the toolkit palette in
// them, and the region helpers.
#include <set>

#include "runtime/vsys.h"
#include "window/tests/gdi/gdi_test.h"

namespace {

// Takes device contexts from a capped pool, gives them back and takes them again, then compares
// handles, per-DC flags and the exist and inUse counts read through test hooks. A DC that is given
// back either stays in the pool for the next request of its kind or is deleted, so exist and inUse
// move separately. Most tests measure leaks against objectsBefore, the GDI object count from
// before the pool was used. The last test leaves the pool and checks the shared region buffer and
// the Win32s fallback.
class Pool : public gditest::Test {};

// The state a pooled DC is handed out in.
void expectFresh(HDC dc) {
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
  // GetClipRgn copies into a region that must already exist, and answers 0 when the DC has no clip
  // region at all. An empty clip region would answer 1 and fail here.
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(dc, clip), 0);
  DeleteObject(clip);
}

TEST_F(Pool, TwelveExistAtOnceAndAThirteenthRequestMakesNothing) {
  std::vector<HDC> dcs;
  for (int i = 0; i < vwindowMSWPOOL_MAX; ++i) {
    HDC dc = vwindowCreateMSWDC(i % 2);
    ASSERT_NE(dc, nullptr);
    // Bit 1 is set on both kinds of DC in use and bit 2 only on memory DCs, so a screen DC reads 1
    // and a memory DC 1 + 2 = 3.
    EXPECT_EQ(_vwindowMSWTestPoolFlags(dc), i % 2 ? 3 : 1) << i;
    expectFresh(dc);
    dcs.push_back(dc);
  }
  EXPECT_EQ(std::set<HDC>(dcs.begin(), dcs.end()).size(), dcs.size());
  EXPECT_EQ(_vwindowMSWTestPoolState().exist, 12);
  EXPECT_EQ(_vwindowMSWTestPoolState().inUse, 12);
  // Counted with the pool full, so a refused request that created a DC before raising would show
  // up as a leaked object.
  int objects = platformTestGdiObjectCount();
  for (int memory : {0, 1}) {
    EXPECT_EQ(raised([&] { vwindowCreateMSWDC(memory); }), &vexValueClass) << memory;
    EXPECT_EQ(platformTestGdiObjectCount(), objects);
    EXPECT_EQ(_vwindowMSWTestPoolState().exist, 12);
  }
  for (HDC dc : dcs) vwindowFreeMSWDC(dc);
  // Giving back twelve deletes while six or more exist: the counts 12 down to 6 delete seven DCs,
  // and the last five stay pooled.
  EXPECT_EQ(platformTestGdiObjectCount(), objectsBefore + 5);
}

TEST_F(Pool, ADcGivenBackIsDeletedFromSixInExistenceAndKeptBelow) {
  struct Case {
    int exist;    // pooled DCs in existence when one is given back
    bool deleted;
  } cases[] = {{6, true}, {5, false}, {7, true}, {1, false}};
  for (const Case &c : cases) {
    // Each case needs an empty pool, so the fixture is restarted by hand inside the framework's
    // own SetUp and TearDown.
    SetUp();
    std::vector<HDC> dcs;
    for (int i = 0; i < c.exist; ++i) dcs.push_back(vwindowCreateMSWDC(0));
    vwindowFreeMSWDC(dcs.back());
    // GetObjectType answers 0 for a handle that no longer names an object, which tells a deleted
    // DC from one kept in the pool.
    EXPECT_EQ(GetObjectType(dcs.back()) == 0, c.deleted) << c.exist;
    EXPECT_EQ(_vwindowMSWTestPoolState().exist, c.deleted ? c.exist - 1 : c.exist) << c.exist;
    EXPECT_EQ(_vwindowMSWTestPoolState().inUse, c.exist - 1) << c.exist;
    // The last DC has already been given back, and giving it back a second time would raise.
    dcs.pop_back();
    for (HDC dc : dcs) vwindowFreeMSWDC(dc);
    TearDown();
    EXPECT_EQ(platformTestGdiObjectCount(), objectsBefore) << c.exist;
  }
}

TEST_F(Pool, AReusedDcIsTheSameKindAndComesBackReset) {
  HDC screen = vwindowCreateMSWDC(0);
  HDC memory = vwindowCreateMSWDC(1);
  // What the last user left in them.
  for (HDC dc : {screen, memory}) {
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(0, 0, 255));
    SetBkMode(dc, OPAQUE);
    SetStretchBltMode(dc, HALFTONE);
    IntersectClipRect(dc, 1, 1, 5, 5);
  }
  vwindowFreeMSWDC(screen);
  vwindowFreeMSWDC(memory);
  EXPECT_EQ(_vwindowMSWTestPoolState().inUse, 0);
  // Asked for in the opposite order to their creation: a pool that handed out its first free entry
  // would return the screen DC here.
  EXPECT_EQ(vwindowCreateMSWDC(1), memory);
  EXPECT_EQ(vwindowCreateMSWDC(0), screen);
  expectFresh(screen);
  expectFresh(memory);
  EXPECT_EQ(_vwindowMSWTestPoolState().exist, 2);
  // Both taken: the next of either kind is a new one.
  HDC third = vwindowCreateMSWDC(0);
  EXPECT_NE(third, screen);
  EXPECT_EQ(_vwindowMSWTestPoolState().exist, 3);
}

TEST_F(Pool, OwnersAreFoundAndForgottenWithTheirDc) {
  HDC dc = vwindowCreateMSWDC(1);
  HDC other = vwindowCreateMSWDC(1);
  int owner = 0, second = 0;
  HBITMAP stock = HBITMAP(GetCurrentObject(dc, OBJ_BITMAP));
  EXPECT_EQ(_vwindowMSWStockBitmap(), nullptr);
  vwindowSetMSWDCOwner(dc, &owner, stock);
  // An arbitrary value that only has to differ from stock; it is recorded as a handle and not
  // drawn with.
  vwindowSetMSWDCOwner(other, &second, reinterpret_cast<HBITMAP>(uintptr_t{0x77}));
  EXPECT_EQ(_vwindowMSWStockBitmap(), stock);  // the first one recorded stays
  EXPECT_EQ(vwindowFindMSWDC(&owner), dc);
  EXPECT_EQ(vwindowFindMSWDC(&second), other);
  EXPECT_EQ(vwindowFindMSWDC(nullptr), nullptr);
  vwindowFreeMSWDC(dc);
  EXPECT_EQ(vwindowFindMSWDC(&owner), nullptr);
  // The same handle comes back to a new user, so the old owner must not be found through it again.
  EXPECT_EQ(vwindowCreateMSWDC(1), dc);
  EXPECT_EQ(vwindowFindMSWDC(&owner), nullptr);
}

TEST_F(Pool, DcsThatAreNotPooledOrNotInUseAreRefused) {
  HDC dc = vwindowCreateMSWDC(0);
  HDC foreign = CreateCompatibleDC(nullptr);
  vwindowFreeMSWDC(dc);
  // One DC that is pooled but free, one the pool never made, and null.
  for (HDC bad : {dc, foreign, HDC(nullptr)}) {
    EXPECT_EQ(raised([&] { vwindowFreeMSWDC(bad); }), &vexArgClass);
    EXPECT_EQ(raised([&] { vwindowSetMSWDCOwner(bad, &bad, nullptr); }), &vexArgClass);
  }
  DeleteDC(foreign);
  _vwindowMSWResetDCs();
  EXPECT_EQ(_vwindowMSWTestPoolState().exist, 0);
  // -1 is the answer for a DC the pool does not know, as opposed to one it holds free.
  EXPECT_EQ(_vwindowMSWTestPoolFlags(dc), -1);
  DeleteDC(dc);
}

// A palette module that notes what it was asked.
HPALETTE installedPalette = nullptr;
// At namespace scope because the hooks are lambdas without captures. Each pair holds the DC and
// the second argument the hook was given.
std::vector<std::pair<HDC, int>> realised;

TEST_F(Pool, TheToolkitPaletteIsSelectedOnceAndRealisedWhenItChanged) {
  HDC without = vwindowCreateMSWDC(0);
  EXPECT_EQ(_vwindowMSWTestPoolFlags(without), 1);
  vwindowFreeMSWDC(without);

  LOGPALETTE log{0x300, 1, {{10, 20, 30, 0}}};
  installedPalette = CreatePalette(&log);
  realised.clear();
  vwindowMSWPaletteHooks hooks{[] { return installedPalette; },
                               [](HDC dc, int always) { realised.emplace_back(dc, always); }};
  vwindowMSWInstallPalette(&hooks);
  EXPECT_EQ(_vwindowMSWToolkitPalette(), installedPalette);
  HDC fresh = vwindowCreateMSWDC(1);
  // Bit 4 is added once the toolkit palette is selected into the DC.
  EXPECT_EQ(_vwindowMSWTestPoolFlags(fresh), 1 | 2 | 4);
  EXPECT_EQ(GetCurrentObject(fresh, OBJ_PAL), installedPalette);
  // The screen DC taken again gets the palette now, once.
  HDC reused = vwindowCreateMSWDC(0);
  EXPECT_EQ(reused, without);
  EXPECT_EQ(_vwindowMSWTestPoolFlags(reused), 1 | 4);
  vwindowFreeMSWDC(reused);
  EXPECT_EQ(vwindowCreateMSWDC(0), reused);
  // The second argument is 1 when the palette has just been selected and 0 when the DC already had
  // it: reused gets 1 on its first return and 0 on the next.
  EXPECT_EQ(realised, (std::vector<std::pair<HDC, int>>{{fresh, 1}, {reused, 1}, {reused, 0}}));
  vwindowMSWInstallPalette(nullptr);
  EXPECT_EQ(_vwindowMSWToolkitPalette(), nullptr);
  vwindowFreeMSWDC(fresh);
  vwindowFreeMSWDC(reused);
  // Empties the pool before the palette is deleted, so that no DC still has it selected.
  _vwindowMSWTestResetGDI();
  DeleteObject(installedPalette);
  EXPECT_EQ(platformTestGdiObjectCount(), objectsBefore);
}

TEST_F(Pool, RegionDataFillsAnExactBufferAndTheBufferOnlyGrows) {
  HRGN region = vwindowCreateMSWRectRgn(10, 20, 50, 60);
  DWORD needed = GetRegionData(region, 0, nullptr);
  ASSERT_GT(needed, sizeof(RGNDATAHEADER));
  auto *buffer = static_cast<RGNDATA *>(_vwindowMSWRegionBuffer(needed));
  // A successful fill answers 1, while the size query with no buffer answers the byte count.
  EXPECT_EQ(vwindowGetMSWRegionData(region, needed, buffer), 1u);
  EXPECT_EQ(buffer->rdh.nCount, 1u);
  EXPECT_EQ(vwindowGetMSWRegionData(region, 0, nullptr), needed);
  EXPECT_EQ(_vwindowMSWRegionBuffer(8), buffer);  // never shrinks
  auto *grown = static_cast<unsigned char *>(_vwindowMSWRegionBuffer(needed + 4096));
  grown[needed + 4095] = 1;  // all of it is there
  DeleteObject(region);

  // A failing call on Win32s asks the auxiliary library when it has one.
  HRGN stale = region;
  // The high bit of the version marks a system other than NT and the low byte is the major
  // version, so only 0x80000003 is Win32s. The first row alone also has an entry to ask, and gets
  // its 77; the others answer the failed call's 0.
  struct Case {
    DWORD version;
    int nt;
    bool entry;
    DWORD answer;
  } cases[] = {
      {0x80000003u, 0, true, 77}, {0x80000003u, 0, false, 0}, {0x00000003u, 1, true, 0}, {0x80000004u, 0, true, 0},
  };
  for (const Case &c : cases) {
    vsysWindowsVersion = c.version;
    vsysIsWindowsNT = c.nt;
    vwindowMSWRegionDataFunc entry = [](HRGN, DWORD, RGNDATA *) -> DWORD { return 77; };
    _vwindowMSWSetWin32sRegionData(c.entry ? entry : nullptr);
    EXPECT_EQ(vwindowGetMSWRegionData(stale, needed, buffer), c.answer) << std::hex << c.version;
  }
}

}  // namespace
