// What binds the GDI helpers to windows: bitmap DCs that read from a
// bitmap or a window and leave every DC as they found it, and the cache
// broadcast arriving through the window procedure.
#include <gtest/gtest.h>

#include "window/gdi/vwindowgdi_testing.h"
#include "window/tests/gdi/gdi_test.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace nativetest;

HBITMAP selectedBitmap(HDC dc) { return static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP)); }

TEST_F(NativeTest, BitmapDCsOfEveryStateLeaveTheDCsAsTheyFoundThem) {
  vwindowStartup();
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, nullptr);
  HDC target = vwindowCreateMSWDC(1);
  const int inUse = _vwindowMSWTestPoolState().inUse;

  // 0: the bitmap is in no pooled DC: a memory DC is lent and given back.
  vwindowMSWBitmapDC record{};
  _vwindowMSWBitmapDCInit(&record);
  _vwindowMSWBitmapDCSetBitmap(&record, bitmap);
  _vwindowMSWBitmapDCSetTarget(&record, target);
  HDC dc = _vwindowMSWBitmapDCBegin(&record);
  EXPECT_EQ(record.state, vwindowMSW_BITMAP_DC_MEMORY);
  EXPECT_EQ(selectedBitmap(dc), bitmap);
  _vwindowMSWBitmapDCEnd(&record, dc);
  EXPECT_NE(selectedBitmap(dc), bitmap);
  EXPECT_EQ(_vwindowMSWTestPoolState().inUse, inUse);

  // 1: another pooled DC owns it: taken out for the copy, put back after.
  HDC owner = vwindowCreateMSWDC(1);
  HGDIOBJ stock = SelectObject(owner, bitmap);
  vwindowSetMSWDCOwner(owner, bitmap, static_cast<HBITMAP>(stock));
  _vwindowMSWBitmapDCInit(&record);
  _vwindowMSWBitmapDCSetBitmap(&record, bitmap);
  _vwindowMSWBitmapDCSetTarget(&record, target);
  dc = _vwindowMSWBitmapDCBegin(&record);
  EXPECT_EQ(record.state, vwindowMSW_BITMAP_DC_BORROWED);
  EXPECT_EQ(selectedBitmap(dc), bitmap);
  EXPECT_NE(selectedBitmap(owner), bitmap);
  _vwindowMSWBitmapDCEnd(&record, dc);
  EXPECT_EQ(selectedBitmap(owner), bitmap);
  EXPECT_EQ(_vwindowMSWTestPoolState().inUse, inUse + 1);

  // 2: the owning DC is the target itself.
  _vwindowMSWBitmapDCInit(&record);
  _vwindowMSWBitmapDCSetBitmap(&record, bitmap);
  _vwindowMSWBitmapDCSetTarget(&record, owner);
  dc = _vwindowMSWBitmapDCBegin(&record);
  EXPECT_EQ(record.state, vwindowMSW_BITMAP_DC_TARGET);
  EXPECT_EQ(dc, owner);
  _vwindowMSWBitmapDCEnd(&record, dc);
  EXPECT_EQ(selectedBitmap(owner), bitmap);
  EXPECT_EQ(_vwindowMSWTestPoolState().inUse, inUse + 1);

  // 3: a window: its DC is taken and released; an unrealised one raises.
  vwindow *window = opened(vwindowSTYLE_DEFAULT);
  _vwindowMSWBitmapDCInit(&record);
  _vwindowMSWBitmapDCSetWindow(&record, window);
  dc = _vwindowMSWBitmapDCBegin(&record);
  EXPECT_EQ(record.state, vwindowMSW_BITMAP_DC_WINDOW);
  EXPECT_EQ(dc, recordOf(window)->dcs[0]);
  EXPECT_TRUE(recordOf(window)->flags & vwindowMSW_DC0_TAKEN);
  _vwindowMSWBitmapDCEnd(&record, dc);
  EXPECT_FALSE(recordOf(window)->flags & vwindowMSW_DC0_TAKEN);
  _vwindowMSWBitmapDCInit(&record);
  _vwindowMSWBitmapDCSetWindow(&record, make(vwindowSTYLE_DEFAULT));
  EXPECT_EQ(reached([&] { _vwindowMSWBitmapDCBegin(&record); }).cls, &vexArgClass);

  SelectObject(owner, stock);
  vwindowFreeMSWDC(owner);
  vwindowFreeMSWDC(target);
  DeleteObject(bitmap);
}

TEST_F(NativeTest, AnotherProcesssCacheBroadcastFlushesThroughAnyToolkitWindowAndItsOwnIsIgnored) {
  vwindow *open = opened(vwindowSTYLE_DEFAULT);
  vwindow *closed = make(vwindowSTYLE_DEFAULT);
  vwindowRealize(closed);  // realised, never opened
  ASSERT_FALSE(vwindowIsOpen(closed));
  vwindowMSWCache *cache = _vwindowMSWCacheCreate(4, gditest::noteFree);
  gditest::kind.cache = cache;
  const UINT message = vwindowGetMSWCacheMessage();
  const LPARAM own = reinterpret_cast<LPARAM>(hwndOf(vwindowGetRoot()));
  const LPARAM other = own + 4;
  for (vwindow *window : {open, closed}) {
    for (LPARAM from : {own, other}) {
      gditest::members[0] = vring{nullptr, &gditest::kind.ring, nullptr, 0, 0, nullptr};
      _vwindowMSWCacheAdd(cache, &gditest::members[0], nullptr);
      gditest::freed.clear();
      EXPECT_EQ(SendMessageA(hwndOf(window), message, 0, from), 0);
      EXPECT_EQ(gditest::freed.size(), from == own ? 0u : 1u) << vwindowIsOpen(window);
      _vwindowMSWCacheFlush(cache, 0);
    }
  }
  gditest::kind.cache = nullptr;
  _vwindowMSWCacheFlush(cache, 1);
}

}  // namespace
