// The program the control socket's tests drive: one window, "Control
// Probe", that shows in its title what reached it (a click's client point,
// a key and whether Ctrl was down, each key also beeping), and a timer that
// opens a second window, "Timer Fired", 5 seconds after the start. Prints
// "ready" once its window is shown; ends with status 0 when the window
// is closed.
#include <cstdio>
#include <string>

#include "platform/process.h"
#include "platform/window.h"

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr UINT kTimerMs = 5000;

LRESULT CALLBACK probeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: {
      std::string title = "Clicked " + std::to_string(int(short(LOWORD(lParam)))) + " " +
                          std::to_string(int(short(HIWORD(lParam))));
      SetWindowTextA(window, title.c_str());
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      std::string title = "Key " + std::to_string(unsigned(wParam));
      if (GetKeyState(VK_CONTROL) < 0) title += " with Ctrl";
      SetWindowTextA(window, title.c_str());
      MessageBeep(0);
      return 0;
    }
    case WM_TIMER:
      KillTimer(window, kTimer);
      CreateWindowExA(0, "ControlProbe", "Timer Fired", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300, 160, 100,
                      nullptr, nullptr, nullptr, nullptr);
      return 0;
    case WM_DESTROY:
      if (GetWindowLongA(window, GWL_USERDATA) == 1) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = probeProcedure;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "ControlProbe";
  if (!RegisterClassA(&windowClass)) return 2;
  HWND main = CreateWindowExA(0, "ControlProbe", "Control Probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 320,
                              200, nullptr, nullptr, instance, nullptr);
  if (!main) return 2;
  SetWindowLongA(main, GWL_USERDATA, 1);
  SetTimer(main, kTimer, kTimerMs, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
