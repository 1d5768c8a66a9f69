// The pending Menu press that CUA and Win95 pop menus up from on the
// release: it starts disarmed, a release counts only near the press
// (difference below 3 on both axes) and before the limit and the
// double-click interval, a drag more than 2 pixels away cancels it, and a
// zero limit (Win95) skips the distance and time tests.
#include <gtest/gtest.h>

#include "dialog/item/vdialogitem_int.h"
#include "runtime/vevent.h"
#include "window/app/vapp.h"

namespace {

using vdialogiteminternal::MenuPress;

vevent at(int x, int y, int64_t nanoseconds) {
  vevent e{};
  e.u.pointer.x = x;
  e.u.pointer.y = y;
  e.time.seconds = static_cast<int32_t>(nanoseconds / vtimeNANOSECONDS_PER_SECOND);
  e.time.nanoseconds = static_cast<uint32_t>(nanoseconds % vtimeNANOSECONDS_PER_SECOND);
  return e;
}

constexpr int64_t kStart = 5 * int64_t{vtimeNANOSECONDS_PER_SECOND};
constexpr int64_t kLimit = 4 * int64_t{vtimeNANOSECONDS_PER_SECOND};

TEST(MenuPress, ANewRecordIsDisarmedAndCountsNoRelease) {
  MenuPress press;
  EXPECT_TRUE(press.moved);
  EXPECT_FALSE(press.armed);
  vevent release = at(10, 10, kStart);
  EXPECT_FALSE(vdialogiteminternal::menuPressCounts(press, &release, kLimit));
  EXPECT_FALSE(vdialogiteminternal::menuPressCounts(press, &release, 0));
}

TEST(MenuPress, AReleaseCountsNearThePressAndWithinTheLimitAndTheInterval) {
  const int64_t interval = vapplicationGetDoubleClickInterval();
  struct Row {
    int dx, dy;
    int64_t after;
    int64_t limit;
    bool counts;
  } const rows[] = {
      {0, 0, 0, kLimit, true},
      {2, -2, 0, kLimit, true},        {-2, 2, 0, kLimit, true},
      {3, 0, 0, kLimit, false},        {-3, 0, 0, kLimit, false},
      {0, 3, 0, kLimit, false},        {0, -3, 0, kLimit, false},
      {0, 0, interval - 1, kLimit, true},
      {0, 0, interval, kLimit, false},
      // A limit shorter than the interval binds first.
      {0, 0, 99, 100, true},           {0, 0, 100, 100, false},
      // No limit: neither distance nor time matters.
      {50, -50, 100 * kLimit, 0, true},
  };
  for (const Row &row : rows) {
    MenuPress press;
    vevent down = at(20, 30, kStart);
    vdialogiteminternal::armMenuPress(press, &down);
    vevent release = at(20 + row.dx, 30 + row.dy, kStart + row.after);
    EXPECT_EQ(vdialogiteminternal::menuPressCounts(press, &release, row.limit), row.counts)
        << row.dx << "," << row.dy << " after " << row.after << " limit " << row.limit;
  }
}

TEST(MenuPress, ADragMoreThanTwoPixelsAwayCancelsThePress) {
  struct Row {
    int dx, dy;
    bool moved;
  } const rows[] = {{2, 2, false}, {-2, -2, false}, {3, 0, true}, {0, -3, true}};
  for (const Row &row : rows) {
    MenuPress press;
    vevent down = at(20, 30, kStart);
    vdialogiteminternal::armMenuPress(press, &down);
    vevent drag = at(20 + row.dx, 30 + row.dy, kStart);
    EXPECT_EQ(vdialogiteminternal::trackMenuPress(press, &drag), 1);
    EXPECT_EQ(press.moved, row.moved) << row.dx << "," << row.dy;
    // Back at the press, the release still does not count once moved.
    vevent release = at(20, 30, kStart);
    EXPECT_EQ(vdialogiteminternal::menuPressCounts(press, &release, 0), !row.moved);
  }
  // A disarmed record takes no drag.
  MenuPress idle;
  vevent drag = at(0, 0, kStart);
  EXPECT_EQ(vdialogiteminternal::trackMenuPress(idle, &drag), 0);
}

TEST(MenuPress, APopUpDisarmsTheRecord) {
  MenuPress press;
  vevent down = at(0, 0, kStart);
  vdialogiteminternal::armMenuPress(press, &down);
  vdialogiteminternal::disarmMenuPress(press);
  EXPECT_FALSE(vdialogiteminternal::menuPressCounts(press, &down, 0));
}

}  // namespace
