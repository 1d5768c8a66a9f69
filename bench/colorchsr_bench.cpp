// The colour chooser's toolkit dialog, open and realised in the Win95 look
// (the platform dialog turned off by "nonativecolorchooser"):
// - ColorChooserSliderStep: the first row's slider moved one step in the
//   RGB model, as its notification delivers it (the other rows' gradients
//   rebuilt, the plane refilled when the row is the plane's fixed one, the
//   swatch, wheel item and edit redrawn), then the expose that paints it;
// - ColorChooserWheelDragStep: one drag step of the pointer over the wheel
//   in the HLS model (hue and saturation from the point, the three row
//   gradients rebuilt, swatch and wheel redrawn), then the expose.
// No speed goal: the figures show what one step costs.
//   tools/bench.sh --benchmark_filter='ColorChooser'
// The application's user file goes to a scratch home folder, removed at exit.
#include <benchmark/benchmark.h>

#include "bench/native_window.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "resource/prefs/vpref.h"
#include "runtime/vevent.h"
#include "runtime/vscribe.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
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

void ColorChooserSliderStep(benchmark::State &state) {
  static vcolorchsr *chooser = shown(vcolorchsrRGB);
  int32_t value = 0;
  for (auto _ : state) {
    value = (value + 100) % 10001;
    vcontrolSetValue(chooser->slider[0], value);
    _vcolorchsrSliderMoved(chooser, 0, value);
    expose(chooser);
  }
  state.SetLabel("RGB, first row, plane BG refilled, drawn");
}
BENCHMARK(ColorChooserSliderStep)->Unit(benchmark::kMicrosecond);

void ColorChooserWheelDragStep(benchmark::State &state) {
  static vcolorchsr *chooser = shown(vcolorchsrHLS);
  vdialogItem *wheel = chooser->wheel;
  const int side = wheel->rect.width < wheel->rect.height ? wheel->rect.width : wheel->rect.height;
  const int cx = wheel->rect.x + wheel->rect.width / 2, cy = wheel->rect.y + wheel->rect.height / 2;
  vevent *down = veventCreateButtonDown();
  down->u.pointer.x = static_cast<int16_t>(cx);
  down->u.pointer.y = static_cast<int16_t>(cy);
  vdialogItemButtonDown(wheel, down);
  veventDestroy(down);
  vevent *drag = veventCreateDrag();
  int step = 0;
  for (auto _ : state) {
    // Round the wheel at two thirds of its radius, 10 degrees a step.
    static const int kOffsets[36][2] = {
        {100, 0},  {98, 17},  {94, 34},  {87, 50},  {77, 64},  {64, 77},  {50, 87},  {34, 94},  {17, 98},
        {0, 100},  {-17, 98}, {-34, 94}, {-50, 87}, {-64, 77}, {-77, 64}, {-87, 50}, {-94, 34}, {-98, 17},
        {-100, 0}, {-98, -17}, {-94, -34}, {-87, -50}, {-77, -64}, {-64, -77}, {-50, -87}, {-34, -94}, {-17, -98},
        {0, -100}, {17, -98}, {34, -94}, {50, -87}, {64, -77}, {77, -64}, {87, -50}, {94, -34}, {98, -17}};
    const int *o = kOffsets[step++ % 36];
    drag->u.pointer.x = static_cast<int16_t>(cx + o[0] * side / 300);
    drag->u.pointer.y = static_cast<int16_t>(cy + o[1] * side / 300);
    vdialogItemDrag(wheel, drag);
    expose(chooser);
  }
  veventDestroy(drag);
  state.SetLabel("HLS, round the wheel, drawn");
}
BENCHMARK(ColorChooserWheelDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace
