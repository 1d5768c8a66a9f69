// The process entry of every program: records the argument vector, then
// calls the program's WinMain as the window system would, with the command
// line that follows the program name. With a display at hand the screen
// is shown on it first (platform/present/present.h), unless the clock is
// held; then the control socket is opened when one is asked for
// (platform/control/control.h).
#include "platform/control/control.h"
#include "platform/present/present.h"
#include "platform/process.h"

int main(int argc, char **argv) {
  platformProcessStart(argc, argv);
  if (!platformHoldClockFromEnvironment()) platformPresentFromEnvironment();
  platformControlFromEnvironment();
  return WinMain(GetModuleHandleA(nullptr), nullptr, platformCommandLineTail(), SW_SHOWDEFAULT);
}
