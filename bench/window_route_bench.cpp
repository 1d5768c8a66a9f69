// Event routing through the application's handler table: 1,000,000
// synthetic events per iteration, drags and key downs in turn, each
// dispatched as the window procedure does (veventDispatchNow). A drag goes
// over another window than the one the button went down in, so it is
// retargeted and its coordinates converted, and it takes its mouse binding
// from the application's dictionary; a key down has its key word
// normalised and its selector found in the application's key dictionary.
// The windows' slots only count. Compare with SendMessageRoundTrip, the
// platform message that would carry each event:
//   tools/bench.sh --benchmark_filter='RouteDragsAndKeyDowns|SendMessageRoundTrip'
// The application's user file goes to a scratch home folder, removed at exit.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/scratch_home.h"

#include "resource/objects/vcommand.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"

namespace {

constexpr int kEvents = 1000000;
constexpr uint32_t kKeyWord = 0xFC0D0002;  // Ctrl+Return
constexpr uint16_t kDragModifiers = 0x10;  // the first button held

long drags, keys;
int countDrag(vwindow *, vevent *event) {
  drags += event->binding != nullptr;
  return 1;
}
int countKey(vwindow *, vevent *event) {
  keys += event->binding != nullptr;
  return 1;
}

vclass *countingClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vwindowGetClass, 0, 0, "benchRouteCounting",
                         vclassSlot(vwindowSLOT_HANDLE_DRAG, countDrag),
                         vclassSlot(vwindowSLOT_HANDLE_KEY_DOWN, countKey));
}

vwindow *openAt(int x, int y) {
  vwindow *window = vwindowCreateOfClass(countingClass());
  vrect rect = {static_cast<int16_t>(x), static_cast<int16_t>(y), 200, 100};
  vwindowSetRect(window, &rect);
  vwindowOpen(window);
  return window;
}

void RouteDragsAndKeyDowns(benchmark::State &state) {
  benchhome::use("/tmp/nembra-route-bench-XXXXXX");
  vapplication *application = vapplicationGetCurrent();
  vwindow *pressed = openAt(100, 100);
  vwindow *under = openAt(400, 300);
  vdictSet(application->mouseBindings, reinterpret_cast<const void *>(uintptr_t{kDragModifiers} + 1),
           vnameInternLiteral("Select"));
  vcommandKeyBinding *binding = vcommandCreateKeyBinding();
  vcommandAddKey(binding, static_cast<int>(kKeyWord));
  vcommandRegisterKeys(binding, vnameInternLiteral("Activate"), application->keys);
  vcommandDestroyKeyBinding(binding);

  vevent press;
  veventInitButtonDown(&press);
  press.window = pressed;
  veventDispatchNow(&press);

  vevent drag, key;
  veventInitDrag(&drag);
  veventInitKeyDown(&key);
  drags = keys = 0;
  for (auto _ : state) {
    for (int i = 0; i < kEvents / 2; ++i) {
      drag.window = under;
      drag.binding = nullptr;
      drag.u.pointer.x = i & 127;
      drag.u.pointer.y = 40;
      drag.u.pointer.state = kDragModifiers;
      veventDispatchNow(&drag);
      key.window = under;
      key.binding = nullptr;
      key.u.key.keyWord = static_cast<int32_t>(kKeyWord);
      veventDispatchNow(&key);
    }
  }
  if (drags + keys != static_cast<long>(state.iterations()) * kEvents)
    state.SkipWithError("an event did not arrive with its binding");
  state.SetItemsProcessed(state.iterations() * kEvents);
  veventDestroy(&drag);
  veventDestroy(&key);
  vwindowDestroy(under);
  vwindowDestroy(pressed);
}
BENCHMARK(RouteDragsAndKeyDowns)->Unit(benchmark::kMillisecond);

}  // namespace
