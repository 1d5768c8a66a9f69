// The reset of the test hooks: every area back to its start state.
#include "platform/testing.h"

#include "platform/platform_int.h"

namespace {
bool testMode = false;
}

namespace platform {
bool inTestMode() { return testMode; }
}  // namespace platform

void platformTestReset(DWORD startMs) {
  testMode = true;
  platform::windowReset();
  platform::settingsReset();
  platform::liveWindowReset();
  platform::timerReset();
  platform::queueReset();
  platform::registryReset();
  platform::clipboardReset();
  platform::profileReset();
  platform::consoleReset();
  platform::processReset();
  platform::faultReset();
  platform::socketsReset();
  platform::ddeReset();
  platform::moduleReset();
  platform::graphicsReset();
  platform::commdlgReset();
  platform::clockReset(startMs);
  platform::fileReset();
}
