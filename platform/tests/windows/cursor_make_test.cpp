// Cursors and icons made from bits and bitmaps, their destruction, and the
// test hooks that show them: planes, live counts, the cursor drawn over
// screenshots, and the count of drawing calls that reached the screen.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/png.h"
#include "platform/tests/windows/probe.h"

namespace {

// A 32 x 32 picture written as letters is turned into an AND and an XOR plane, given to the
// Windows calls that make cursors and icons, and read back through the test hooks as letters,
// plane PNGs or screen shots. The same letters therefore serve as input and as expected answer.
// The live counts are compared with absolute numbers, so a test has to destroy the handles it
// made, or later counts are off. The last error is likewise shared between calls and is set to 0
// before a call whose error is checked. The helpers check with EXPECT, so a failing hook marks the
// test as failed but still lets it run on with whatever picture it has.
class MadeCursors : public probe::Test {};

// Width and height in pixels; a 1-bit row of it takes exactly 4 bytes, which is why the plane
// arrays hold kSize * 4 bytes and need no row padding.
constexpr int kSize = 32;

// A picture in the hooks' letters ('.' keeps the screen, '#' black, 'o'
// white, '~' inverts): a frame, a white diagonal and an inverted block.
std::vector<std::string> samplePicture() {
  std::vector<std::string> rows(kSize, std::string(kSize, '.'));
  // One index draws all four sides of the frame: rows 2 and 21, columns 0 and 19. The frame starts
  // at row 2, so pixel (0, 0) stays '.' and (0, 2) is '#', the two pixels checked later in the AND
  // plane.
  for (int i = 0; i < 20; ++i) rows[2][i] = rows[21][i] = rows[2 + i][0] = rows[2 + i][19] = '#';
  // Runs from (1, 3) to (17, 19) as (x, y), strictly inside the frame. Being off the main
  // diagonal, it would show a picture whose x and y were swapped.
  for (int i = 3; i < 20; ++i) rows[i][i - 2] = 'o';
  // Covers columns 24 to 30 and rows 24 to 29, leaving a kept margin at the right and bottom
  // edges.
  for (int y = 24; y < 30; ++y)
    for (int x = 24; x < 31; ++x) rows[y][x] = '~';
  return rows;
}

// The two planes of a picture as CreateCursor takes them: 1-bit rows of 4
// bytes, top first, the leftmost pixel in the high bit.
struct Planes {
  // Both planes start zeroed, so a pixel that sets no bit is black.
  unsigned char andBits[kSize * 4] = {};
  unsigned char xorBits[kSize * 4] = {};
};

// Encodes each letter as an (AND, XOR) pair: '.' is (1, 0), '#' is (0, 0), 'o' is (0, 1) and '~'
// is (1, 1). The screen pixel is ANDed with the first and XORed with the second, which gives kept,
// black, white and inverted. `rows` must hold at least kSize rows of kSize letters, as no bounds
// are checked.
Planes planesOf(const std::vector<std::string> &rows) {
  Planes p;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Pixel x = 9 gives 0x80 >> 1 = 0x40, in byte 9 / 8 = 1 of its row.
      unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
      char c = rows[y][x];
      if (c == '.' || c == '~') p.andBits[y * 4 + x / 8] |= bit;
      if (c == 'o' || c == '~') p.xorBits[y * 4 + x / 8] |= bit;
    }
  return p;
}

PlatformTestIcon pictureOf(HANDLE handle) {
  PlatformTestIcon picture;
  EXPECT_TRUE(platformTestIconPicture(handle, &picture));
  return picture;
}

// Goes through a PNG file and back, so the written file is tested along with the plane. The file
// name depends on the plane alone, so each call overwrites the file of the one before; the pixels
// are in memory by then. `hotSpot` may be left out when the caller has no use for it.
platform::gdi::Picture planePicture(HANDLE handle, PlatformTestIconPlane plane, POINT *hotSpot = nullptr) {
  platform::gdi::Picture picture;
  std::string path = plane == PLATFORM_ICON_AND ? "and.png" : "xor.png";
  EXPECT_TRUE(platformTestWriteIconPlanePng(handle, plane, path.c_str(), hotSpot));
  EXPECT_TRUE(platform::gdi::pictureReadPng(path.c_str(), picture));
  return picture;
}

// A bitmap of colours 0x00RRGGBB, rows top first.
HBITMAP colourBitmap(int width, int height, const std::vector<uint32_t> &pixels) {
  // At 32 bits a row has no padding, so the vector can be passed as it is; it must hold width *
  // height values. On little-endian Windows a value 0x00RRGGBB lies in memory as blue, green, red,
  // 0, the order such a bitmap uses.
  return CreateBitmap(width, height, 1, 32, pixels.data());
}

TEST_F(MadeCursors, EveryRoadFromBitsAndBitmapsKeepsThePlanesAndTheHotSpot) {
  std::vector<std::string> rows = samplePicture();
  Planes planes = planesOf(rows);
  // The mask twice as high (AND above XOR), and the two planes apart.
  unsigned char tall[kSize * 8];
  // The first 128 bytes are the AND half and the next 128 the XOR half, so the bitmap's upper 32
  // rows are the AND plane.
  std::memcpy(tall, planes.andBits, sizeof planes.andBits);
  std::memcpy(tall + sizeof planes.andBits, planes.xorBits, sizeof planes.xorBits);
  HBITMAP tallMask = CreateBitmap(kSize, 2 * kSize, 1, 1, tall);
  HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, planes.andBits);
  HBITMAP monoColour = CreateBitmap(kSize, kSize, 1, 1, planes.xorBits);
  ASSERT_TRUE(tallMask && mask && monoColour);
  struct Case {
    const char *road;
    HANDLE handle;
    bool icon;
    POINT hotSpot;
  };
  // The icon is given the hot spot (7, 30) as well, yet is expected to report its centre (16, 16):
  // the given one counts for cursors only.
  ICONINFO cursorInfo{FALSE, 7, 30, mask, monoColour}, iconInfo{TRUE, 7, 30, tallMask, nullptr};
  ICONINFO farInfo{FALSE, 40, 99, mask, monoColour};
  // All six handles are made here, while the bitmaps still exist. A hot spot outside the picture
  // is expected to be moved to the nearest pixel on each axis: (-4, 32) becomes (0, 31), and (40,
  // 99) becomes (31, 31).
  Case cases[] = {
      {"CreateCursor", CreateCursor(nullptr, 3, 12, kSize, kSize, planes.andBits, planes.xorBits), false, {3, 12}},
      {"CreateCursor beyond the picture", CreateCursor(nullptr, -4, 32, kSize, kSize, planes.andBits, planes.xorBits),
       false, {0, 31}},
      {"CreateIcon", CreateIcon(nullptr, kSize, kSize, 1, 1, planes.andBits, planes.xorBits), true, {16, 16}},
      {"CreateIconIndirect cursor", CreateIconIndirect(&cursorInfo), false, {7, 30}},
      {"CreateIconIndirect beyond", CreateIconIndirect(&farInfo), false, {31, 31}},
      {"CreateIconIndirect icon, tall mask", CreateIconIndirect(&iconInfo), true, {16, 16}},
  };
  // The bitmaps were copied: changing and deleting them changes nothing.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ was = SelectObject(dc, mask);
  PatBlt(dc, 0, 0, kSize, kSize, DSTINVERT);
  // A bitmap has to be out of the device context before it is deleted, so the old one goes back in
  // first.
  SelectObject(dc, was);
  DeleteDC(dc);
  DeleteObject(mask);
  DeleteObject(monoColour);
  DeleteObject(tallMask);
  // Four cursors, two from CreateCursor and two from CreateIconIndirect with fIcon FALSE; the two
  // icons are the CreateIcon one and the tall-mask one.
  EXPECT_EQ(platformTestLiveCursorCount(), 4);
  EXPECT_EQ(platformTestLiveIconCount(), 2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.road);
    ASSERT_NE(c.handle, nullptr);
    PlatformTestIcon picture = pictureOf(c.handle);
    EXPECT_EQ(picture.icon, c.icon);
    EXPECT_EQ(picture.hotSpot.x, c.hotSpot.x);
    EXPECT_EQ(picture.hotSpot.y, c.hotSpot.y);
    EXPECT_EQ(picture.rows, rows);
    // Starts at a value no case expects, so a hook that leaves the point unwritten is noticed.
    POINT hot{-1, -1};
    platform::gdi::Picture andPlane = planePicture(c.handle, PLATFORM_ICON_AND, &hot);
    EXPECT_EQ(hot.x, c.hotSpot.x);
    EXPECT_EQ(hot.y, c.hotSpot.y);
    ASSERT_EQ(andPlane.width, kSize);
    ASSERT_EQ(andPlane.height, kSize);
    EXPECT_EQ(andPlane.at(0, 0), 0xFFFFFFu);  // kept
    EXPECT_EQ(andPlane.at(0, 2), 0u);         // the frame
    EXPECT_EQ(planePicture(c.handle, PLATFORM_ICON_XOR).at(1, 3), 0xFFFFFFu);  // the diagonal
  }
  for (const Case &c : cases) EXPECT_TRUE(c.icon ? DestroyIcon(static_cast<HICON>(c.handle)) : DestroyCursor(static_cast<HCURSOR>(c.handle)));
  EXPECT_EQ(platformTestLiveCursorCount(), 0);
  EXPECT_EQ(platformTestLiveIconCount(), 0);
}

TEST_F(MadeCursors, ColourPlanesKeepTheirColoursFromBitsAndFromBitmaps) {
  std::vector<uint32_t> colours(kSize * kSize);
  // Red grows with x and green with y, up to 31 * 8 = 248, which still fits a byte. No two pixels
  // are alike, so swapped axes, flipped rows or exchanged channels would all show: pixel (1, 2) is
  // 0x081040.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) colours[y * kSize + x] = uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40;
  // An all-black picture has an AND plane of zeros, so every pixel is opaque and the colours alone
  // decide what is seen.
  Planes planes = planesOf(std::vector<std::string>(kSize, std::string(kSize, '#')));
  HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, planes.andBits);
  HBITMAP colour = colourBitmap(kSize, kSize, colours);
  ICONINFO info{FALSE, 1, 2, mask, colour};
  // The first handle is an icon and the second a cursor, because `info` has fIcon FALSE; the
  // counts of one each and the casts at the end rely on this order.
  HANDLE made[] = {CreateIcon(nullptr, kSize, kSize, 1, 32, planes.andBits,
                              reinterpret_cast<const BYTE *>(colours.data())),
                   CreateIconIndirect(&info)};
  DeleteObject(colour);
  DeleteObject(mask);
  for (HANDLE handle : made) {
    ASSERT_NE(handle, nullptr);
    platform::gdi::Picture xorPlane = planePicture(handle, PLATFORM_ICON_XOR);
    EXPECT_EQ(xorPlane.pixels, colours);
    platform::gdi::Picture andPlane = planePicture(handle, PLATFORM_ICON_AND);
    EXPECT_EQ(std::count(andPlane.pixels.begin(), andPlane.pixels.end(), 0u), kSize * kSize);
  }
  EXPECT_EQ(platformTestLiveIconCount(), 1);
  EXPECT_EQ(platformTestLiveCursorCount(), 1);
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(made[0])));
  EXPECT_TRUE(DestroyCursor(static_cast<HCURSOR>(made[1])));
}

TEST_F(MadeCursors, SizesOtherThanTheSystemSizeAndMissingPartsAreRefused) {
  unsigned char bits[4 * 40] = {};
  // Each case breaks one thing only: a side one pixel too small or too large, or one plane
  // missing.
  struct Case {
    int width, height;
    const void *andPlane, *xorPlane;
  } cases[] = {
      {31, 32, bits, bits}, {33, 32, bits, bits}, {32, 31, bits, bits},
      {32, 33, bits, bits}, {32, 32, nullptr, bits}, {32, 32, bits, nullptr},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateCursor(nullptr, 0, 0, c.width, c.height, c.andPlane, c.xorPlane), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CreateIcon(nullptr, c.width, c.height, 1, 1, static_cast<const BYTE *>(c.andPlane),
                         static_cast<const BYTE *>(c.xorPlane)),
              nullptr);
  }
  // A depth of device values only on a display that has them.
  EXPECT_EQ(CreateIcon(nullptr, 32, 32, 1, 8, bits, bits), nullptr);
  EXPECT_EQ(CreateIcon(nullptr, 32, 32, 1, 4, bits, bits), nullptr);
  HBITMAP square = CreateBitmap(32, 32, 1, 1, nullptr);
  HBITMAP wide = CreateBitmap(33, 32, 1, 1, nullptr);
  HBITMAP high = CreateBitmap(32, 33, 1, 1, nullptr);
  HBITMAP stale = CreateBitmap(32, 32, 1, 1, nullptr);
  // Deleted after the other three were made, so none of them can have been given its handle value.
  DeleteObject(stale);
  struct Indirect {
    HBITMAP mask, colour;
    DWORD error;
  } indirect[] = {
      {nullptr, square, ERROR_INVALID_PARAMETER}, {square, wide, ERROR_INVALID_PARAMETER},
      {square, high, ERROR_INVALID_PARAMETER},    {wide, square, ERROR_INVALID_PARAMETER},
      {square, nullptr, ERROR_INVALID_PARAMETER},  // without colour the mask is 32 x 64
      {stale, square, ERROR_INVALID_HANDLE},      {square, stale, ERROR_INVALID_HANDLE},
  };
  // The wrong size and the dead handle must be told apart by the error, and the mask and the
  // colour bitmap are each tried in both roles.
  for (const Indirect &c : indirect) {
    ICONINFO info{FALSE, 0, 0, c.mask, c.colour};
    SetLastError(0);
    EXPECT_EQ(CreateIconIndirect(&info), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(CreateIconIndirect(nullptr), nullptr);
  // Neither count can be below zero, so a zero sum means that no refused call left a cursor or an
  // icon behind.
  EXPECT_EQ(platformTestLiveCursorCount() + platformTestLiveIconCount(), 0);
  for (HBITMAP b : {square, wide, high}) DeleteObject(b);
}

TEST_F(MadeCursors, DestroyingAnswersFalseForStaleAndBuiltInHandles) {
  Planes planes = planesOf(samplePicture());
  HCURSOR cursor = CreateCursor(nullptr, 0, 0, kSize, kSize, planes.andBits, planes.xorBits);
  HICON icon = CreateIcon(nullptr, kSize, kSize, 1, 1, planes.andBits, planes.xorBits);
  ASSERT_TRUE(cursor && icon);
  // Either call takes either kind.
  EXPECT_TRUE(DestroyIcon(reinterpret_cast<HICON>(cursor)));
  EXPECT_TRUE(DestroyCursor(reinterpret_cast<HCURSOR>(icon)));
  // After the two calls above, `cursor` is stale. The error for a bad handle follows the function
  // called, not the handle's former kind, so DestroyIcon reports an icon error even for the old
  // cursor. Built-in handles are valid but not the program's to destroy, hence access denied from
  // both.
  struct Case {
    HANDLE handle;
    DWORD cursorError, iconError;
  } cases[] = {
      {cursor, ERROR_INVALID_CURSOR_HANDLE, ERROR_INVALID_ICON_HANDLE},
      {nullptr, ERROR_INVALID_CURSOR_HANDLE, ERROR_INVALID_ICON_HANDLE},
      {GetStockObject(BLACK_BRUSH), ERROR_INVALID_CURSOR_HANDLE, ERROR_INVALID_ICON_HANDLE},
      {LoadCursorA(nullptr, IDC_ARROW), ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {LoadIconA(nullptr, IDI_APPLICATION), ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_FALSE(DestroyCursor(static_cast<HCURSOR>(c.handle)));
    EXPECT_EQ(GetLastError(), c.cursorError);
    SetLastError(0);
    EXPECT_FALSE(DestroyIcon(static_cast<HICON>(c.handle)));
    EXPECT_EQ(GetLastError(), c.iconError);
  }
  // The built-in ones stay.
  PlatformTestIcon arrow;
  EXPECT_TRUE(platformTestIconPicture(LoadCursorA(nullptr, IDC_ARROW), &arrow));
  EXPECT_EQ(platformTestLiveCursorCount() + platformTestLiveIconCount(), 0);
}

TEST_F(MadeCursors, InjectedFailuresMakeNothing) {
  Planes planes = planesOf(samplePicture());
  // All zeros is a valid 32 x 64 mask, both halves black; this test checks whether something is
  // made, not how it looks.
  unsigned char tall[kSize * 8] = {};
  HBITMAP mask = CreateBitmap(kSize, 2 * kSize, 1, 1, tall);
  ICONINFO info{TRUE, 0, 0, mask, nullptr};
  struct Case {
    const char *call;
    // The lambdas capture nothing, so they convert to this plain function pointer; each takes both
    // arguments and ignores the one it has no use for.
    HANDLE (*make)(const Planes &, ICONINFO &);
  } cases[] = {
      {"CreateCursor",
       [](const Planes &p, ICONINFO &) -> HANDLE {
         return CreateCursor(nullptr, 0, 0, kSize, kSize, p.andBits, p.xorBits);
       }},
      {"CreateIcon",
       [](const Planes &p, ICONINFO &) -> HANDLE {
         return CreateIcon(nullptr, kSize, kSize, 1, 1, p.andBits, p.xorBits);
       }},
      {"CreateIconIndirect", [](const Planes &, ICONINFO &i) -> HANDLE { return CreateIconIndirect(&i); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    // Arms one failure for the named call, so the first make must fail with this error and the
    // second, with the same arguments, must succeed.
    platformTestFailNext(c.call, 1, ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    EXPECT_EQ(c.make(planes, info), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(platformTestLiveCursorCount() + platformTestLiveIconCount(), 0);
    HANDLE made = c.make(planes, info);  // the fault is used up
    ASSERT_NE(made, nullptr);
    // DestroyCursor takes icons too, so one call cleans up after all three cases and the next one
    // starts from a count of zero.
    EXPECT_TRUE(DestroyCursor(static_cast<HCURSOR>(made)));
  }
  DeleteObject(mask);
}

// The screen inside `area` as a picture, with the cursor overlay as asked.
platform::gdi::Picture screenShot(const RECT *area, bool overlay) {
  // The overlay is switched on for this one shot and off again before returning, so no caller
  // inherits it. A null `area` shoots the whole screen.
  platformTestSetCursorOverlay(overlay);
  platform::gdi::Picture picture;
  EXPECT_TRUE(platformTestWriteScreenPng(area, "screen.png"));
  EXPECT_TRUE(platform::gdi::pictureReadPng("screen.png", picture));
  platformTestSetCursorOverlay(false);
  return picture;
}

TEST_F(MadeCursors, TheOverlayDrawsTheCurrentCursorAtThePointerAndTheScreenNeverHoldsIt) {
  std::vector<std::string> rows = samplePicture();
  Planes planes = planesOf(rows);
  HCURSOR cursor = CreateCursor(nullptr, 5, 9, kSize, kSize, planes.andBits, planes.xorBits);
  ASSERT_NE(cursor, nullptr);
  // A grey screen, so that kept, black, white and inverted pixels differ.
  HDC screen = GetDC(nullptr);
  HBRUSH grey = CreateSolidBrush(RGB(0x30, 0x60, 0x90));
  HGDIOBJ was = SelectObject(screen, grey);
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  PatBlt(screen, 0, 0, width, height, PATCOPY);
  // The brush must be out of the device context before it is deleted.
  SelectObject(screen, was);
  DeleteObject(grey);
  ReleaseDC(nullptr, screen);
  SetCursor(cursor);
  // The expected pixel of the overlay at the cursor's (x, y).
  auto expected = [&](int x, int y) -> uint32_t {
    switch (rows[y][x]) {
      case '#': return 0;
      case 'o': return 0xFFFFFF;
      case '~': return 0xCF9F6F;
      default: return 0x306090;
    }
  };
  struct Case {
    const char *where;
    POINT pointer;
  } cases[] = {{"inside", {100, 60}}, {"at the top-left corner", {0, 0}}, {"at the bottom-right", {width - 3, height - 2}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    SetCursorPos(c.pointer.x, c.pointer.y);
    RECT area{c.pointer.x - 40, c.pointer.y - 40, c.pointer.x + 40, c.pointer.y + 40};
    // The shot without the overlay is checked to be plain grey everywhere, which shows that the
    // cursor is added to the picture and not drawn on the screen.
    platform::gdi::Picture plain = screenShot(&area, false), shown = screenShot(&area, true);
    ASSERT_EQ(plain.width, shown.width);
    // The shot is cut off at the screen's edge, so its first pixel is not always the corner of
    // `area`. With the pointer at (0, 0) the area starts at -40 but the picture at 0.
    int left = std::max<LONG>(area.left, 0), top = std::max<LONG>(area.top, 0);
    int wrong = 0, covered = 0;
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) {
        wrong += plain.at(x, y) != 0x306090u;
        // The cursor's top-left pixel lies at the pointer minus the hot spot (5, 9). With the
        // pointer at (0, 0), screen pixel (0, 0) shows cursor pixel (5, 9), and the part left of
        // and above it is cut off.
        int cx = left + x - (c.pointer.x - 5), cy = top + y - (c.pointer.y - 9);
        bool under = cx >= 0 && cy >= 0 && cx < kSize && cy < kSize;
        covered += under;
        wrong += shown.at(x, y) != (under ? expected(cx, cy) : 0x306090u);
      }
    EXPECT_EQ(wrong, 0);
    // Guards against an empty comparison: at least one pixel must have been under the cursor.
    EXPECT_GT(covered, 0);
  }
  // A destroyed cursor is drawn no more; the whole screen is shot the same.
  ASSERT_TRUE(DestroyCursor(cursor));
  platform::gdi::Picture whole = screenShot(nullptr, true);
  // The product is widened first, so it is not computed in int and matches the signed type of the
  // count.
  EXPECT_EQ(std::count(whole.pixels.begin(), whole.pixels.end(), 0x306090u), int64_t(width) * height);
}

TEST_F(MadeCursors, OnlyDrawingThatReachesTheScreenIsCounted) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen's device context, because a fresh memory one holds a monochrome bitmap
  // and would give another of that kind.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 10, 10);
  HGDIOBJ was = SelectObject(memory, bitmap);
  int before = platformTestScreenWriteCount();
  struct Case {
    const char *call;
    HDC dc;
    int writes;
  } cases[] = {{"PatBlt on the screen", screen, 1}, {"PatBlt into a bitmap", memory, 0}};
  for (const Case &c : cases) {
    // The hook keeps a running total, so each step compares the difference from its own start.
    int start = platformTestScreenWriteCount();
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 5, 5, WHITENESS));
    EXPECT_EQ(platformTestScreenWriteCount() - start, c.writes) << c.call;
  }
  int start = platformTestScreenWriteCount();
  EXPECT_TRUE(BitBlt(screen, 20, 20, 10, 10, memory, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(memory, 0, 0, 10, 10, screen, 20, 20, SRCCOPY));  // reading it is no write
  // Two copies were made but one write is expected, as only the first has the screen as its
  // destination.
  EXPECT_EQ(platformTestScreenWriteCount() - start, 1);
  EXPECT_GT(platformTestScreenWriteCount(), before);
  SelectObject(memory, was);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

}  // namespace
