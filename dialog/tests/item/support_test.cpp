// The shared fixture's conversion of window points (y up from the bottom
// left of the client area) to screen points for scripted input: a click
// there reaches the window at that client pixel.
#include "dialog/tests/item/item_test.h"
#include "platform/windows/windows_testing.h"

namespace {

using namespace itemtest;

class Support : public ItemTest {};

TEST_F(Support, WindowPointsBecomeTheScreenPointsOfTheirPixels) {
  vwindow *w = window(120, 80);
  HWND hwnd = nativetest::hwndOf(w);
  struct Row {
    int x, y;          // window point, y up
    int clientX, clientY;  // the client pixel, y down
  };
  const Row rows[] = {{0, 0, 0, 79}, {119, 79, 119, 0}, {10, 20, 10, 59}};
  for (const Row &row : rows) {
    POINT screen = dialogtest::windowToScreen(w, row.x, row.y);
    EXPECT_EQ(WindowFromPoint(screen), hwnd);
    POINT client = screen;
    ScreenToClient(hwnd, &client);
    EXPECT_EQ(client.x, row.clientX);
    EXPECT_EQ(client.y, row.clientY);
  }
}

}  // namespace
