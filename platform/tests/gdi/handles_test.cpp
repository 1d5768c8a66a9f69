// Graphics handles: stale and wrong-kind handles fail cleanly, creation
// calls fail as injected, handle values are deterministic, stock objects,
// deletion of selected objects, object descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/testing.h"

namespace {

// These tests drive the handle calls from outside and judge them by return value, GetLastError and
// platformTestGdiObjectCount(). Last error, armed faults and the table of live objects are state
// shared by the calls, so a test clears or arms them just before the call it checks. Several tests
// leave objects alive, while two end by expecting a count of 0; those two need to start with no
// live objects. This helper turns a handle into a number so that handle values can be compared and
// range-checked.
uintptr_t value(const void *handle) { return reinterpret_cast<uintptr_t>(handle); }

TEST(GdiHandles, StaleAndWrongKindHandlesFailWithoutEffect) {
  HDC dc = CreateCompatibleDC(nullptr);
  HRGN region = CreateRectRgn(0, 0, 4, 4);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // Deleted on purpose while the variable keeps its value: from here on brush is a stale handle.
  ASSERT_TRUE(DeleteObject(brush));
  // The stale brush, and a region passed where a brush or DC belongs.
  SetLastError(0);
  // The DC and region are valid, so the brush alone can cause the refusal.
  EXPECT_FALSE(FillRgn(dc, region, brush));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeleteObject(brush)) << "deleting twice";
  SetLastError(0);
  EXPECT_FALSE(FillRgn(dc, region, reinterpret_cast<HBRUSH>(region)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // SetBkMode returns the previous mode, which is 1 or 2, so 0 can only mean failure.
  EXPECT_EQ(SetBkMode(reinterpret_cast<HDC>(region), OPAQUE), 0);
  EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(uintptr_t(0x7FFFFFFF))), nullptr);
  // Cutting this value to 32 bits would give 0x34567890, so the check must look at the full width
  // of the handle.
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(uintptr_t(0x1234567890))), 0u) << "above 32 bits";
  EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(region)));
  // The region went in as a brush, twice as a DC, and must still be found under its own type.
  EXPECT_EQ(GetObjectType(region), static_cast<DWORD>(OBJ_REGION)) << "the region survived all that";
  DeleteDC(dc);
  SetLastError(0);
  // The DC's handle was valid until the DeleteDC above, so this covers stale DCs as the brush
  // covers stale objects.
  EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, BLACKNESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Runs one script over a table of creation calls: arm a fault, then call four times and expect
// success, failure, failure, success. A new creation call is covered by adding a row whose name
// matches the one the fault is armed for.
TEST(GdiHandles, EveryCreationCallFailsAsInjected) {
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint32_t pixels[16] = {};
  LOGPALETTE palette{0x300, 1, {{1, 2, 3, 0}}};
  LOGBRUSH log{BS_SOLID, 0, 0};
  struct Case {
    const char *call;
    // Returning void * lets one table hold calls that give different handle types.
    std::function<void *()> create;
  } cases[] = {
      {"CreateRectRgn", [] { return CreateRectRgn(0, 0, 1, 1); }},
      {"CreateRoundRectRgn", [] { return CreateRoundRectRgn(0, 0, 9, 9, 3, 3); }},
      {"CreateBitmap", [] { return CreateBitmap(2, 2, 1, 32, nullptr); }},
      {"CreateCompatibleBitmap", [&] { return CreateCompatibleBitmap(screen, 2, 2); }},
      {"CreateCompatibleDC", [&] { return CreateCompatibleDC(screen); }},
      {"CreateDCA", [] { return CreateDCA("DISPLAY", nullptr, nullptr, nullptr); }},
      {"CreateSolidBrush", [] { return CreateSolidBrush(0); }},
      {"CreateHatchBrush", [] { return CreateHatchBrush(HS_CROSS, 0); }},
      {"CreatePatternBrush", [&] { return CreatePatternBrush(bitmap); }},
      {"CreateBrushIndirect", [&] { return CreateBrushIndirect(&log); }},
      {"CreateDIBitmap", [&] { return CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, pixels, &info, DIB_RGB_COLORS); }},
      {"CreateDIBSection", [&] {
         // The call needs somewhere to put the pixel pointer, but the value is not read here.
         void *bits;
         return CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
       }},
      {"CreatePalette", [&] { return CreatePalette(&palette); }},
  };
  for (const Case &c : cases) {
    // Read again for each case, because the objects made by earlier cases are not deleted and stay
    // in the count.
    int before = platformTestGdiObjectCount();
    // The arguments ask for 2 failures after 1 skipped call: call 1 succeeds, calls 2 and 3 fail
    // with the given error, and call 4 succeeds.
    platformTestFailNext(c.call, 2, ERROR_NOT_ENOUGH_MEMORY, 1);
    void *first = c.create();
    EXPECT_NE(first, nullptr) << c.call << ": the skipped call succeeds";
    SetLastError(0);
    EXPECT_EQ(c.create(), nullptr) << c.call;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << c.call;
    EXPECT_EQ(c.create(), nullptr) << c.call;
    // Only the first of the three calls so far made an object, hence one more than before.
    EXPECT_EQ(platformTestGdiObjectCount(), before + 1) << c.call << ": a failing call makes nothing";
    void *again = c.create();
    EXPECT_NE(again, nullptr) << c.call << ": the fault disarmed itself";
  }
}

TEST(GdiHandles, ValuesAreDeterministicTypedAndNotReusedSoon) {
  // Records three handles: a region, a brush, and a region made right after the first was deleted.
  // The brush and the last region stay alive when it returns.
  auto sequence = [] {
    std::vector<uintptr_t> values;
    HRGN a = CreateRectRgn(0, 0, 1, 1);
    HBRUSH b = CreateSolidBrush(0);
    values = {value(a), value(b)};
    DeleteObject(a);
    values.push_back(value(CreateRectRgn(0, 0, 1, 1)));
    return values;
  };
  std::vector<uintptr_t> first = sequence();
  // Clears what the first run left behind; without it the second run would start from a different
  // table and its values could differ.
  platformTestReset(0);
  // Also requires the first run to have started from the state that a reset with 0 gives.
  EXPECT_EQ(sequence(), first) << "the same calls give the same handles after a reset";
  for (uintptr_t v : first) {
    EXPECT_LT(v, uintptr_t(0x80000000)) << "positive 32-bit values";
    EXPECT_NE(v, 0u);
  }
  EXPECT_NE(first[2], first[0]) << "a deleted region's handle is not handed out again at once";
  // The value was noted in the first run, but the object it names now is the brush of the second
  // run, which got the same handle and was not deleted.
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(first[1])), static_cast<DWORD>(OBJ_BRUSH));
}

TEST(GdiHandles, StockObjectsSurviveDeletion) {
  struct Case {
    int index;
    DWORD type;
  } cases[] = {{WHITE_BRUSH, OBJ_BRUSH}, {NULL_BRUSH, OBJ_BRUSH}, {BLACK_PEN, OBJ_PEN}, {NULL_PEN, OBJ_PEN},
               {SYSTEM_FONT, OBJ_FONT}, {DEFAULT_GUI_FONT, OBJ_FONT}, {DEFAULT_PALETTE, OBJ_PAL}};
  for (const Case &c : cases) {
    HGDIOBJ object = GetStockObject(c.index);
    EXPECT_EQ(GetObjectType(object), c.type) << c.index;
    // Deleting a stock object reports success yet does nothing, so the same handle and type must
    // come back afterwards.
    EXPECT_TRUE(DeleteObject(object)) << c.index;
    EXPECT_EQ(GetStockObject(c.index), object) << c.index;
    EXPECT_EQ(GetObjectType(object), c.type) << c.index;
  }
  // The stock numbering has a gap at 9, so this index lies inside the range but names no object.
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(GetStockObject(-1), nullptr);
  // Stock objects do not enter the count, even after they have been fetched.
  EXPECT_EQ(platformTestGdiObjectCount(), 0);
}

TEST(GdiHandles, SelectedObjectsCannotBeDeletedUntilReleased) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  // The previous objects are kept because selecting them back is how the bitmap and brush are
  // released later.
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  SetLastError(0);
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DeleteObject(brush));
  // A saved state holds what it names.
  SaveDC(dc);
  // The brush is no longer current, so the saved state is the one thing still holding it.
  SelectObject(dc, oldBrush);
  EXPECT_FALSE(DeleteObject(brush)) << "held by the saved state";
  // Takes back the newest saved state, which makes the brush current again and ends the saved
  // hold. One more SelectObject is then enough to free it.
  RestoreDC(dc, -1);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
  SelectObject(dc, oldBrush);
  EXPECT_TRUE(DeleteObject(brush));
  // A bitmap is in one DC at a time.
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, bitmap), nullptr);
  // Once the first DC lets go of the bitmap, the same selection that was just refused succeeds.
  SelectObject(dc, oldBitmap);
  EXPECT_NE(SelectObject(other, bitmap), nullptr);
  DeleteDC(other);
  EXPECT_TRUE(DeleteObject(bitmap)) << "DeleteDC lets go of the bitmap";
  DeleteDC(dc);
  EXPECT_EQ(platformTestGdiObjectCount(), 0);
}

TEST(GdiHandles, GetObjectDescribesBitmapsBrushesPensAndPalettes) {
  // Widths chosen to show rounding: 17 pixels of 1 bit need 3 bytes and are padded to 4, as rows
  // are even in length; 5 pixels of 32 bits take exactly 20.
  HBITMAP mono = CreateBitmap(17, 3, 1, 1, nullptr), colour = CreateBitmap(5, 2, 1, 32, nullptr);
  struct Case {
    HBITMAP bitmap;
    LONG widthBytes;
    WORD bits;
  } cases[] = {{mono, 4, 1}, {colour, 20, 32}};
  for (const Case &c : cases) {
    BITMAP b{};
    // With no buffer the call returns the size needed.
    EXPECT_EQ(GetObjectA(c.bitmap, 0, nullptr), int(sizeof(BITMAP)));
    EXPECT_EQ(GetObjectA(c.bitmap, sizeof b, &b), int(sizeof b));
    EXPECT_EQ(b.bmWidthBytes, c.widthBytes);
    EXPECT_EQ(b.bmBitsPixel, c.bits);
    EXPECT_EQ(b.bmPlanes, 1);
    // Only DIB sections expose their pixel memory, and these bitmaps were not made as such.
    EXPECT_EQ(b.bmBits, nullptr);
  }
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(1, 2, 3));
  LOGBRUSH log{};
  EXPECT_EQ(GetObjectA(hatch, sizeof log, &log), int(sizeof log));
  EXPECT_EQ(log.lbStyle, UINT(BS_HATCHED));
  EXPECT_EQ(log.lbColor, RGB(1, 2, 3));
  EXPECT_EQ(log.lbHatch, UINT_PTR(HS_DIAGCROSS));
  LOGPEN pen{};
  EXPECT_EQ(GetObjectA(GetStockObject(WHITE_PEN), sizeof pen, &pen), int(sizeof pen));
  EXPECT_EQ(pen.lopnColor, RGB(255, 255, 255));
  WORD entries = 0;
  // A palette is described by a single WORD, its number of entries.
  EXPECT_EQ(GetObjectA(GetStockObject(DEFAULT_PALETTE), sizeof entries, &entries), int(sizeof entries));
  EXPECT_EQ(entries, 20);
  // A short buffer gets only what fits; regions have no description.
  LONG first = -1;
  // The four bytes hold bmType, the first field, which is 0. Starting from -1 proves that the call
  // wrote it.
  EXPECT_EQ(GetObjectA(colour, sizeof first, &first), int(sizeof first));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(GetObjectA(CreateRectRgn(0, 0, 1, 1), 0, nullptr), 0);
}

}  // namespace
