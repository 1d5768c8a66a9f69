// The colour chooser's toolkit dialog, open and realised in the Win95 look
// (the platform dialog turned off by "nonativecolorchooser"):
// - ColorChooserSliderStep: the first row's slider dragged one step in the
//   RGB model (its value from the point, the other rows' gradients rebuilt,
//   the plane refilled when the row is the plane's fixed one, the swatch,
//   wheel item and edit redrawn), then the expose that paints it;
// - ColorChooserWheelDragStep: one drag step of the pointer over the wheel
//   in the HLS model (hue and saturation from the point, the three row
//   gradients rebuilt, swatch and wheel redrawn), then the expose.
// No speed goal: the figures show what one step costs.
//   tools/bench.sh --benchmark_filter='ColorChooser'
// The application's user file goes to a scratch home folder, removed at exit.
#include <benchmark/benchmark.h>

#include "bench/native_window.h"
#include "dialog/item/vdialog.h"
#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialogitem.h"
#include "resource/prefs/vpref.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "view/color/vcolorchsr.h"
#include "window/app/vwindow.h"
#include "window/tests/expose/expose_event.h"

namespace {

// The chooser, open and drawn once, in the model given.
vcolorchsr *shown(int model) {
  static bool started = false;
  if (!started) {
    started = true;
    benchwindow::startWin95("/tmp/nembra-colorchsr-bench-XXXXXX");
    vprefSetString(vprefGetRoot(), vscribeLiteral("nonativecolorchooser"), vscribeLiteral("On"));
  }
  vcolorchsr *chooser = vcolorchsrCreate();
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGB(&colour, 0x8000, 0x4000, 0xC000);
  vcolorchsrSetColor(chooser, &colour);
  vcolorchsrSetModel(chooser, model);
  vcolorchsrOpen(chooser);
  veventProcessPending(0, 0);
  vwindowTestExposeNow(&chooser->confirm.dialog.window);
  return chooser;
}

void expose(vcolorchsr *chooser) { benchmark::DoNotOptimize(vwindowTestExposeNow(&chooser->confirm.dialog.window)); }

// Drags over an item from its centre: a press there, then `step` gives
// each drag's point.
struct Drag {
  vdialogItem *item;
  vevent *event;
  explicit Drag(vdialogItem *dragged) : item(dragged), event(veventCreateDrag()) {
    vevent *down = veventCreateButtonDown();
    down->u.pointer.x = static_cast<int16_t>(item->rect.x + item->rect.width / 2);
    down->u.pointer.y = static_cast<int16_t>(item->rect.y + item->rect.height / 2);
    vdialogItemButtonDown(item, down);
    veventDestroy(down);
  }
  void to(int x, int y) {
    event->u.pointer.x = static_cast<int16_t>(x);
    event->u.pointer.y = static_cast<int16_t>(y);
    vdialogItemDrag(item, event);
  }
};

void ColorChooserSliderStep(benchmark::State &state) {
  static vcolorchsr *chooser = shown(vcolorchsrRGB);
  static Drag drag(vcontrolItem(chooser->slider[0]));
  const vrect r = drag.item->rect;
  int x = 0;
  for (auto _ : state) {
    x = (x + 1) % r.width;
    drag.to(r.x + x, r.y + r.height / 2);
    expose(chooser);
  }
  state.SetLabel("RGB, first row, plane BG refilled, drawn");
}
BENCHMARK(ColorChooserSliderStep)->Unit(benchmark::kMicrosecond);

void ColorChooserWheelDragStep(benchmark::State &state) {
  static vcolorchsr *chooser = shown(vcolorchsrHLS);
  static Drag drag(chooser->wheel);
  const vrect r = drag.item->rect;
  const int side = r.width < r.height ? r.width : r.height;
  const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  // Round the wheel at a third of its side from the centre, 10 degrees a step.
  static const int kOffsets[36][2] = {
      {100, 0},   {98, 17},   {94, 34},   {87, 50},   {77, 64},   {64, 77},   {50, 87},   {34, 94},  {17, 98},
      {0, 100},   {-17, 98},  {-34, 94},  {-50, 87},  {-64, 77},  {-77, 64},  {-87, 50},  {-94, 34}, {-98, 17},
      {-100, 0},  {-98, -17}, {-94, -34}, {-87, -50}, {-77, -64}, {-64, -77}, {-50, -87}, {-34, -94}, {-17, -98},
      {0, -100},  {17, -98},  {34, -94},  {50, -87},  {64, -77},  {77, -64},  {87, -50},  {94, -34}, {98, -17}};
  int step = 0;
  for (auto _ : state) {
    const int *o = kOffsets[step++ % 36];
    drag.to(cx + o[0] * side / 300, cy + o[1] * side / 300);
    expose(chooser);
  }
  state.SetLabel("HLS, round the wheel, drawn");
}
BENCHMARK(ColorChooserWheelDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace
