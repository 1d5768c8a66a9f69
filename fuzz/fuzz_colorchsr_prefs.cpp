// Builds an arbitrary resource dictionary from the input (fuzz/dict_builder.h,
// strings and arrays of dictionaries included) and makes it the
// application's dictionary of the user file, where the colour chooser keeps
// "vcolorchsr"/"userColors" and reads "namedcolordict"; the chooser's
// module forgets what it read, then a chooser (Win95 look) is made,
// refreshed in each model, shown with its name panel sorted both ways, a
// colour is stored as a user colour, and the platform colour dialog is run
// scripted: the custom part opened, a colour chosen and added to the custom
// colours, OK.
//
// Checks:
// - nothing the user file holds makes the chooser raise: an entry that is
//   not a colour reads as white, entries past 16 are ignored, named colours
//   that are not colours are skipped;
// - a stored user colour leaves "vcolorchsr"/"userColors" an array of 16
//   colours, each of which loads;
// - the scripted run applies the chosen colour (byte x 257), stores it as
//   user colour 0 (the first custom slot the add fills), and leaves no
//   grab;
// - nothing is left behind: no ring member outlives the input (the body
//   runs twice, the second held to the count).
// fuzz-links: nembra_view nembra_dialog
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/dialog_app_fuzz.h"
#include "fuzz/dict_builder.h"
#include "platform/commdlg/commdlg_testing.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/color/vcolor.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const char *const kWords[] = {
    "vcolorchsr",       "userColors",       "namedcolordict",   "vcolorClass",  "vcolorComponent1",
    "vcolorComponent2", "vcolorComponent3", "vcolorDeltaType",  "vcolorDelta1", "vcolorDelta2",
    "vcolorDelta3",     "vcolorRGBDelta",   "vcolorMaxDotDither", "vcolorSpec", "red",
    "Blue",             "sky blue",         "",                 "Preferences",  "vcolorComponent4",
};

const vname *N(const char *text) { return vnameInternLiteral(text); }

void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  fuzzapp::useSmallScreen();
  fuzzapp::startWithDialogs("fuzzcolorchsr");
  vprefSetString(vprefGetRoot(), vscribeLiteral("laf"), vscribeLiteral("win95"));
  vwindowOpen(vwindowGetRoot());
  vcolorchsrGetClass();
}

void clear(vresource dict) {
  while (vresourceCount(dict) > 0) {
    const vname *tag = nullptr;
    vresourceGetNth(dict, 0, &tag);
    vresourceRemove(dict, tag);
  }
}

// What the apply function received.
struct {
  int calls;
  uint16_t r, g, b;
} gApplied;
void noteApply(vcolorchsr *, vcolorShared *colour) {
  gApplied.calls++;
  vcolorGetRGB(&colour->color, &gApplied.r, &gApplied.g, &gApplied.b);
}

uint16_t byteTimes257(uint32_t ref, int shift) { return static_cast<uint16_t>((ref >> shift & 0xFF) * 257); }

void chooseAndStore(vresource input, vresource, uint32_t seed) {
  vresource prefs = vapplicationGetUserPrefDict(vapplicationGetCurrent());
  clear(prefs);
  vresourceCopyTree(input, prefs);
  _vcolorchsrReleaseModuleColors(_vcolorchsrModule());

  vcolorchsr *chooser = nullptr;
  bool raised = false;
  vexWITH_HANDLING {
    chooser = vcolorchsrCreate();
    for (int model = vcolorchsrHLS; model <= vcolorchsrGRAY; ++model) {
      vcolorchsrSetModel(chooser, model);
      vcolorchsrRefresh(chooser);
    }
    vcolorchsrShowPanel(chooser, chooser->panels[vcolorchsrPANEL_NAME]);
    vcolorchsrSetSortOrder(chooser, vcolorchsrSORT_HUE);
    vcolorchsrSetSortOrder(chooser, vcolorchsrSORT_NAME);
    for (int i = 0; i < vcolorchsrUSER_COLORS; ++i) {
      uint16_t r, g, b;
      vcolorGetRGB(vcolorchsrGetUserColor(chooser, i), &r, &g, &b);
    }

    vcolorchsrSetUserColor(chooser, static_cast<int>(seed % vcolorchsrUSER_COLORS), &chooser->current);
    vresource dict, array;
    check(vresourceTestGet(prefs, N("vcolorchsr"), &dict) && vresourceGetType(dict, nullptr) == vresDICTIONARY);
    check(vresourceTestGet(dict, N("userColors"), &array) && vresourceGetType(array, nullptr) == vresARRAY);
    check(vresourceCount(array) == vcolorchsrUSER_COLORS);
    for (uint32_t i = 0; i < vcolorchsrUSER_COLORS; ++i) {
      vcolor loaded;
      vcolorLoadInit(&loaded, vresourceGetElement(array, i));
    }

    // The custom part opened (719), the chosen colour added to the first
    // custom slot (712), OK.
    const COLORREF chosen = seed & 0xFFFFFF;
    platformTestScriptChooseColor(
        {{PlatformTestChooseColorStep::press(719), PlatformTestChooseColorStep::choose(chosen),
          PlatformTestChooseColorStep::press(712), PlatformTestChooseColorStep::ok()}});
    gApplied = {0, 0, 0, 0};
    vcolorchsrSetApplyNotify(chooser, noteApply);
    vcolorchsrOpen(chooser);
    check(platformTestTakeChooseColorRuns().size() == 1);
    check(!vwindowGetGrabWindow());
    check(gApplied.calls == 1 && gApplied.r == byteTimes257(chosen, 0) && gApplied.g == byteTimes257(chosen, 8) &&
          gApplied.b == byteTimes257(chosen, 16));
    uint16_t r, g, b;
    vcolorGetRGB(vcolorchsrGetUserColor(chooser, 0), &r, &g, &b);
    check(r == byteTimes257(chosen, 0) && g == byteTimes257(chosen, 8) && b == byteTimes257(chosen, 16));
  } vexON_EXCEPTION {
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  if (chooser) vcolorchsrDestroy(chooser);
  platformTestScriptChooseColor({});
  check(!raised);
  clear(prefs);
  _vcolorchsrReleaseModuleColors(_vcolorchsrModule());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startOnce();
  uint32_t seed = 0;
  for (size_t i = 0; i < size; ++i) seed = seed * 31 + data[i];
  fuzzdict::run(
      data, size, kWords, sizeof kWords / sizeof kWords[0],
      [seed](vresource input, vresource output) { chooseAndStore(input, output, seed); }, true, true);
  fuzzapp::runOffSpentEvents();
  return 0;
}
